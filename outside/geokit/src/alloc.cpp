// Geokit allocation with a failure hook: Geokit_FailAllocationsAfter(n) lets
// n more allocations succeed and then makes every one fail, so that callers'
// out-of-memory paths can be tested.  The hook is process-wide and atomic.
#include "alloc.h"

#include <atomic>
#include <cstdlib>
#include <limits>

#include "geokit/geokit.h"

namespace {
std::atomic<int> g_allocationsLeft{-1};  // negative: never fail

bool AllocationAllowed() {
    int left = g_allocationsLeft.load(std::memory_order_relaxed);
    while (left >= 0) {
        if (left == 0) return false;
        if (g_allocationsLeft.compare_exchange_weak(left, left - 1)) return true;
    }
    return true;
}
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

extern "C" void Geokit_FailAllocationsAfter(int calls) { g_allocationsLeft.store(calls < 0 ? -1 : calls); }
