// The process heap as the system sees it.  The C library keeps memory that
// was freed for later allocations of its own (in each thread's arena, and
// in the main heap below blocks still in use), so a program that freed a
// large working set can go on holding it; this gives back what it can.
#pragma once

#include <malloc.h>

namespace zl {

// Returns the heap's free pages to the system, in every arena.  Costs a walk
// of the free lists: call it after a large working set was freed, not in a
// tight loop.
inline void GiveBackFreeHeap() { malloc_trim(0); }

}  // namespace zl
