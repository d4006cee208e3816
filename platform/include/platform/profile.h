// Private profile (INI) files with Win32 names, arguments and results.
//
// The file is ANSI (Windows-1251) text; its path follows the rule of files.h
// (a name without a folder is taken from the current directory).  Section and
// key names are compared without regard to case; names and values are trimmed
// of surrounding blanks, and a value wrapped in matching quotes ('"' or '\'')
// loses them.  Lines starting with ';' are comments; lines before the first
// section and lines without '=' are kept but never read as keys.  Where a
// section appears twice, its first occurrence is the one read and written.
//
// Buffers follow the Win32 rules: a value or default is cut to nSize-1
// characters (the return value is then nSize-1); a double-NUL list (section
// names, key names, a section's lines) that does not fit is cut after the
// last whole entry that fits and ends with two NULs (the return value is
// then nSize-2).  Writing rewrites the whole file with CR LF line ends,
// keeping every other line, comment and the order as they were, through a
// temporary file renamed over the old one, so a failed write loses nothing.
// Files above 16 MiB are refused (ERROR_FILE_TOO_LARGE) by reads and writes
// alike: a write that would make one fails and leaves the file as it was.
//
// Writers of one file, in every process, take their turns through a lock
// on the file itself, waiting for another at most ten seconds
// (ERROR_SHARING_VIOLATION then, nothing written; the failure point
// "profile.wait", checked when a writer first finds the file held, answers
// as a hold past the wait, or stops the writer where it starts waiting).  A writer whose file was
// removed or replaced by hand while it held it writes nothing either
// (ERROR_SHARING_VIOLATION): the next writer may have written the name
// since.  A file on a file system whose locks other computers may not see
// (a network share or another user-space file system: namedlock.h's
// UnsharedLocksFileSystem; the failure point "profile.remote" answers as
// one) is read but never written (ERROR_NOT_SUPPORTED): writers on two
// computers would each lose the other's keys.
#pragma once

#include "platform/wintypes.h"

// Null section: the list of section names; null key: the list of the
// section's keys; missing key or file: the default (null = "").
DWORD GetPrivateProfileStringA(const char* lpAppName, const char* lpKeyName, const char* lpDefault,
                               char* lpReturnedString, DWORD nSize, const char* lpFileName);
// Decimal with an optional sign, or hexadecimal after "0x"; the leading
// digits count ("12ab" = 12, "abc" = 0); missing key or file: the default.
UINT GetPrivateProfileIntA(const char* lpAppName, const char* lpKeyName, INT nDefault, const char* lpFileName);
DWORD GetPrivateProfileSectionNamesA(char* lpszReturnBuffer, DWORD nSize, const char* lpFileName);
// The section's "key=value" lines as a double-NUL list.
DWORD GetPrivateProfileSectionA(const char* lpAppName, char* lpReturnedString, DWORD nSize, const char* lpFileName);
// Null key deletes the section, null value deletes the key; creates the file.
BOOL WritePrivateProfileStringA(const char* lpAppName, const char* lpKeyName, const char* lpString,
                                const char* lpFileName);
// Replaces the section's keys by the "key=value" entries of a double-NUL
// list; null deletes the section.
BOOL WritePrivateProfileSectionA(const char* lpAppName, const char* lpString, const char* lpFileName);
