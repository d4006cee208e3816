// Global memory blocks (GlobalAlloc and friends), as the clipboard and
// stream-on-memory callers expect them.  A block is a 32-bit handle in the
// kernel handle table; GlobalLock answers its address, which stays valid
// until GlobalFree (blocks never move, so GMEM_MOVEABLE only records the
// lock count).
#pragma once

#include "platform/wintypes.h"

inline constexpr UINT GMEM_FIXED = 0x0000;
inline constexpr UINT GMEM_MOVEABLE = 0x0002;
inline constexpr UINT GMEM_ZEROINIT = 0x0040;
inline constexpr UINT GMEM_SHARE = 0x2000;
inline constexpr UINT GMEM_DDESHARE = GMEM_SHARE;
inline constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
inline constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;

// 0 with ERROR_NOT_ENOUGH_MEMORY when the block cannot be made.
HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes);
// Grows or shrinks a block, keeping its contents; 0 on failure (the block is unchanged).
HGLOBAL GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT uFlags);
void* GlobalLock(HGLOBAL hMem);   // null for an unknown handle
BOOL GlobalUnlock(HGLOBAL hMem);  // TRUE while locks remain
SIZE_T GlobalSize(HGLOBAL hMem);  // 0 for an unknown handle
HGLOBAL GlobalFree(HGLOBAL hMem); // 0 on success, the handle on failure
// The block whose address GlobalLock answers (for GMEM_FIXED blocks handed
// out as pointers); 0 for an address that is no block's.
HGLOBAL GlobalHandle(const void* pMem);
