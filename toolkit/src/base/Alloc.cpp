// Heap access of the base library, with the failure point that the tests use.
#include "toolkit/base/Alloc.h"

#include <cstdlib>

#include "platform/faults.h"

namespace toolkit::base {
namespace {
bool ShouldFail() { return zl::faults::Check("toolkit.alloc").has_value(); }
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

}  // namespace toolkit::base
