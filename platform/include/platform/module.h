// Loading libraries by name over dlopen.  Names and paths are ANSI, Windows
// form accepted.  GetProcAddress takes a name, or an ordinal in the low word
// of a pointer-sized value (MAKEINTRESOURCE-style): ordinal N is looked up as
// the exported symbol "Ordinal_N".
#pragma once

#include "platform/wintypes.h"

using FARPROC = void (*)();

HMODULE LoadLibraryA(const char* lpLibFileName);
BOOL FreeLibrary(HMODULE hLibModule);
FARPROC GetProcAddress(HMODULE hModule, const char* lpProcName);
// Full path of a loaded module; null module: the host program.  Returns the length copied.
DWORD GetModuleFileNameA(HMODULE hModule, char* lpFilename, DWORD nSize);
HMODULE GetModuleHandleA(const char* lpModuleName);

inline const char* MAKEINTRESOURCEA(WORD ordinal) { return reinterpret_cast<const char*>(std::uintptr_t(ordinal)); }

namespace zl {
// The module that contains the given address (for a library asking its own path).
HMODULE ModuleFromAddress(const void* address);
}  // namespace zl
