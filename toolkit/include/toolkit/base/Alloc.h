// Heap access of the base library.  Every block of the base library is taken
// through these three calls so that tests can make an allocation fail on
// purpose and check that nothing already held is lost.
#pragma once

#include <cstddef>

namespace toolkit::base {

void* Alloc(std::size_t bytes);
// Like realloc: on failure the old block is untouched and null is returned.
void* Realloc(void* block, std::size_t bytes);
void Free(void* block);

namespace testing {
// The n-th allocation from now (1 = the next one) fails; 0 switches failures
// off.  Counted process-wide; meant for single-threaded tests.
void FailAllocation(int n);
}  // namespace testing

}  // namespace toolkit::base
