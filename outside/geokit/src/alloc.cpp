// Geokit allocation with the failure point "geokit.alloc" (platform/faults.h),
// so that callers' out-of-memory paths can be tested.
#include "alloc.h"

#include <cstdlib>
#include <limits>

#include "geokit/geokit.h"
#include "platform/faults.h"

namespace {
bool AllocationAllowed() { return !zl::faults::Check("geokit.alloc"); }
}  // namespace

namespace geokit {

void* Allocate(std::size_t n, std::size_t size) {
    if (!AllocationAllowed()) return nullptr;
    if (n == 0 || size == 0) return std::calloc(1, 1);
    return std::calloc(n, size);
}

void* Reallocate(void* p, std::size_t n, std::size_t size) {
    if (!AllocationAllowed()) return nullptr;
    if (size != 0 && n > std::numeric_limits<std::size_t>::max() / size) return nullptr;
    const std::size_t bytes = n * size;
    return std::realloc(p, bytes == 0 ? 1 : bytes);
}

void Free(void* p) { std::free(p); }

}  // namespace geokit
