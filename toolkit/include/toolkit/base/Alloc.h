// Heap access of the base library.  Every block of the base library is taken
// through these three calls so that tests can make an allocation fail on
// purpose (the failure point "toolkit.alloc", platform/faults.h) and check
// that nothing already held is lost.
#pragma once

#include <cstddef>

namespace toolkit::base {

void* Alloc(std::size_t bytes);
// Like realloc: on failure the old block is untouched and null is returned.
void* Realloc(void* block, std::size_t bytes);
void Free(void* block);

}  // namespace toolkit::base
