// English system texts for HRESULTs and Win32 error codes, for diagnostics.
//
// The texts are the usual English ones of the system; FormatMessageA ends
// them with CR LF as the system does.  Only system messages are supported
// (FORMAT_MESSAGE_FROM_SYSTEM); the texts hold no inserts, so
// FORMAT_MESSAGE_IGNORE_INSERTS changes nothing.
#pragma once

#include <string>

#include "platform/wintypes.h"

namespace zl {
// The text without its line end, or "Unknown error 0x%08X" for a code with no text.
std::string ErrorText(HRESULT hr);
}  // namespace zl

// Local memory: only fixed blocks, addressed directly (the handle is the pointer).
using HLOCAL = void*;
inline constexpr UINT LMEM_FIXED = 0x0000;
inline constexpr UINT LMEM_ZEROINIT = 0x0040;
inline constexpr UINT LPTR = LMEM_FIXED | LMEM_ZEROINIT;
HLOCAL LocalAlloc(UINT uFlags, SIZE_T uBytes);
HLOCAL LocalFree(HLOCAL hMem);  // null on success

inline constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x00000100;
inline constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
inline constexpr DWORD FORMAT_MESSAGE_FROM_STRING = 0x00000400;
inline constexpr DWORD FORMAT_MESSAGE_FROM_HMODULE = 0x00000800;
inline constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;
inline constexpr DWORD FORMAT_MESSAGE_ARGUMENT_ARRAY = 0x00002000;
inline constexpr DWORD FORMAT_MESSAGE_MAX_WIDTH_MASK = 0x000000FF;
inline constexpr DWORD ERROR_MR_MID_NOT_FOUND = 317;

// System messages only.  With FORMAT_MESSAGE_ALLOCATE_BUFFER, lpBuffer is
// really a char** that receives a LocalAlloc'd text (nSize = minimum size).
// Answers the characters written without the NUL, or 0 with the last error
// set: ERROR_MR_MID_NOT_FOUND for an unknown code, ERROR_INSUFFICIENT_BUFFER,
// ERROR_INVALID_PARAMETER for unsupported flags.  Arguments must be null.
DWORD FormatMessageA(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId, LPSTR lpBuffer,
                     DWORD nSize, void* Arguments);
