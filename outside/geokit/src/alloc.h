// Geokit's one allocation path, so that tests can make it fail on purpose.
#pragma once

#include <cstddef>

namespace geokit {
// calloc-like: zeroed memory of n * size bytes, null on overflow, on failure
// or when the failure hook says so.
void* Allocate(std::size_t n, std::size_t size);
void* Reallocate(void* p, std::size_t n, std::size_t size);  // new bytes are not zeroed
void Free(void* p);
}  // namespace geokit
