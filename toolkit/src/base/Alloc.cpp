// Heap access of the base library, with the failure hook that the tests use.
#include "toolkit/base/Alloc.h"

#include <atomic>
#include <cstdlib>

namespace toolkit::base {
namespace {
std::atomic<int> g_failCountdown{0};

bool ShouldFail() {
    int n = g_failCountdown.load(std::memory_order_relaxed);
    while (n > 0) {
        if (g_failCountdown.compare_exchange_weak(n, n - 1, std::memory_order_relaxed)) return n == 1;
    }
    return false;
}
}  // namespace

void* Alloc(std::size_t bytes) {
    if (ShouldFail()) return nullptr;
    return std::malloc(bytes ? bytes : 1);
}

void* Realloc(void* block, std::size_t bytes) {
    if (ShouldFail()) return nullptr;
    return std::realloc(block, bytes ? bytes : 1);
}

void Free(void* block) { std::free(block); }

namespace testing {
void FailAllocation(int n) { g_failCountdown.store(n < 0 ? 0 : n, std::memory_order_relaxed); }
}  // namespace testing

}  // namespace toolkit::base
