// Loading libraries by name over dlopen.  Names and paths are ANSI, Windows
// form accepted.  GetProcAddress takes a name, or an ordinal in the low word
// of a pointer-sized value (MAKEINTRESOURCE-style): ordinal N is looked up as
// the exported symbol "Ordinal_N".  A stdcall-decorated name "_Name@8" that
// is not exported as such is looked up as "Name".
//
// Which file LoadLibraryA opens:
// - A name with a folder (a separator or a drive) is mapped by the path rule
//   of files.h and opened as is; when it ends in ".dll", "lib<stem>.so" and
//   "<stem>.so" in the same folder are tried next.
// - A bare name drops a ".dll" ending and tries, in order, in the host
//   program's folder and then in its library folder ("<program folder>/../lib",
//   where the build puts every library): the name itself when it has another
//   extension, "lib<stem>.so", "<stem>.so" (file names matched without regard
//   to case); then the same names through the dynamic linker's search path
//   (LD_LIBRARY_PATH, the run path, the system folders).
// Module handles are 32-bit ids of a table of their own; loading one library
// twice gives the same handle and needs two FreeLibrary calls.
// GetModuleFileNameA answers the Windows form of the path (files.h), and
// truncates to nSize-1 characters with ERROR_INSUFFICIENT_BUFFER as Windows does.
#pragma once

#include <cstdint>
#include <string>

#include "platform/wintypes.h"

using FARPROC = void (*)();

HMODULE LoadLibraryA(const char* lpLibFileName);
BOOL FreeLibrary(HMODULE hLibModule);
FARPROC GetProcAddress(HMODULE hModule, const char* lpProcName);
// Full path of a loaded module; null module: the host program.  Returns the length copied.
DWORD GetModuleFileNameA(HMODULE hModule, char* lpFilename, DWORD nSize);
HMODULE GetModuleHandleA(const char* lpModuleName);

// Declared by both windows.h and module.h, as each may be included alone.
#ifndef ZL_MAKEINTRESOURCEA_DECLARED
#define ZL_MAKEINTRESOURCEA_DECLARED
inline const char* MAKEINTRESOURCEA(WORD ordinal) { return reinterpret_cast<const char*>(std::uintptr_t(ordinal)); }
#endif

namespace zl {
// The module that contains the given address (for a library asking its own path).
HMODULE ModuleFromAddress(const void* address);

// LoadLibraryA for a library a store names (the registry's class entries),
// which must be this user's own: of the name rule's files only those with
// a folder are tried (the name's own, or a bare name's in the program's and
// its library folder; the dynamic linker's search path is not, since its
// folders are not judged), and the first that exists is opened only when
// no user but this one and root can replace it (platform/own_path.h: the
// file, and every folder and link on the way to it).  One another user
// could replace is not opened, nor is any file after it: 0 with
// ERROR_ACCESS_DENIED, *refusal (and LastLibraryRefusal) saying which
// file and why.
HMODULE LoadOwnLibrary(const char* name, std::string* refusal = nullptr);
// The words of this thread's last refusal by LoadOwnLibrary; empty when
// there was none.
std::string LastLibraryRefusal();
}  // namespace zl
