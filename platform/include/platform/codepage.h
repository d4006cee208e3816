// The system's 8-bit text is Windows-1251; BSTRs are UTF-16; Linux sees UTF-8.
// Conversions never fail: what does not map becomes the default character '?'.
// Byte 0x98 (unassigned in 1251) maps to U+0098, so every byte survives a round
// trip; invalid UTF-8 and lone UTF-16 surrogates become U+FFFD.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/wintypes.h"

namespace zl {

std::u16string AnsiToUtf16(std::string_view ansi);
std::string Utf16ToAnsi(std::u16string_view text, bool* usedDefault = nullptr);
std::string AnsiToUtf8(std::string_view ansi);
std::string Utf8ToAnsi(std::string_view utf8, bool* usedDefault = nullptr);
std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view utf8);
// The text in the code page when every character converts and comes back
// unchanged; nothing when one would not (stored, it would read as another).
std::optional<std::string> Utf16ToAnsiExact(std::u16string_view text);
std::optional<std::string> Utf8ToAnsiExact(std::string_view utf8);

// Case folding of the code page through the library's own table (not the locale).
char AnsiToLower(char c);
char AnsiToUpper(char c);
// The text folded to lower case, and a comparison without regard to case
// (<0, 0, >0 by the folded bytes): names in the registry, INI files and paths.
std::string AnsiFold(std::string_view s);
int AnsiCompareNoCase(std::string_view a, std::string_view b);
// The same comparison over UTF-16 and UTF-8 texts: a character of the code
// page folds and orders as its byte does in AnsiCompareNoCase; any other
// character stays as it is and orders after all of them by its code point.
// The database layer registers the UTF-8 form as SQLite's NOCASE collation.
int CompareNoCase(std::u16string_view a, std::u16string_view b);
int Utf8CompareNoCase(std::string_view a, std::string_view b);
// Whether two UTF-8 names are one name without regard to case in every
// script.  A letter matches the other of its pair only where the two map to
// each other one to one by Unicode's simple case mappings ("Göteborg" and
// "GÖTEBORG", "Ελλάδα" and "ΕΛΛΆΔΑ"), never through a mapping that is not:
// dotted capital I and dotless i are neither i nor I, the Kelvin and
// Ångström signs are not k and å, final sigma is not σ, ß is not ẞ (an
// upper-case table that folds those would take another user's file for the
// one named).  Only letters of the Basic Multilingual Plane have pairs, as
// in such tables.  A byte that is no part of valid UTF-8 matches only the
// same byte.  No locale is used.  The path rule finds a name the code page
// cannot hold by it.
bool Utf8EqualNoCase(std::string_view a, std::string_view b);
// The version of that order: a database keeps the version its NOCASE
// indexes were built under and rebuilds them when it differs.  Raise it with
// every change that orders any two texts differently.
inline constexpr int kNoCaseOrderVersion = 1;

}  // namespace zl

inline constexpr UINT CP_ACP = 0;
inline constexpr UINT CP_UTF8 = 65001;
inline constexpr UINT CP_1251 = 1251;

// Win32-style forms for CP_ACP (= 1251), CP_1251 and CP_UTF8 (any other code
// page: ERROR_INVALID_PARAMETER): a return of 0 is failure
// (ERROR_INSUFFICIENT_BUFFER when the output does not fit); an output size of
// 0 asks for the size needed; cbMultiByte/cchWideChar -1 means NUL-terminated
// (the NUL is converted and counted).  flags are accepted and ignored.
int MultiByteToWideChar(UINT codePage, DWORD flags, const char* src, int cbMultiByte, OLECHAR* dst, int cchWideChar);
int WideCharToMultiByte(UINT codePage, DWORD flags, const OLECHAR* src, int cchWideChar, char* dst, int cbMultiByte,
                        const char* defaultChar, BOOL* usedDefaultChar);
