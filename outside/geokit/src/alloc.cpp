// Geokit allocation with the failure point "geokit.alloc" (platform/faults.h),
// so that callers' out-of-memory paths can be tested.
#include "alloc.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "geokit/geokit.h"
#include "platform/faults.h"

namespace {
bool AllocationAllowed() { return !zl::faults::Check("geokit.alloc"); }
}  // namespace

namespace geokit {

// malloc and a clear rather than calloc: glibc's calloc passes by its
// per-thread cache of freed blocks and takes the arena each time, and the
// small blocks that come and go here (a projected object's three arrays, a
// list link) are just what that cache serves without it.
void* Allocate(std::size_t n, std::size_t size) {
    if (!AllocationAllowed()) return nullptr;
    if (n == 0 || size == 0) n = size = 1;
    if (n > std::numeric_limits<std::size_t>::max() / size) return nullptr;
    void* p = std::malloc(n * size);
    // Hidden from the compiler, which would make the two one calloc again.
    asm volatile("" : "+r"(p));
    if (p) std::memset(p, 0, n * size);
    return p;
}

void* Reallocate(void* p, std::size_t n, std::size_t size) {
    if (!AllocationAllowed()) return nullptr;
    if (size != 0 && n > std::numeric_limits<std::size_t>::max() / size) return nullptr;
    const std::size_t bytes = n * size;
    return std::realloc(p, bytes == 0 ? 1 : bytes);
}

void Free(void* p) { std::free(p); }

}  // namespace geokit
