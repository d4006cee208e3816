// Handle ids of one kind.  Ids are handed out increasing by 4 and not reused
// until the 32-bit space wraps, so a stale handle does not silently reach a
// new object.  Each kind keeps its own residue mod 4, so no handle of one kind
// is ever taken for another: kernel objects 0, GDI objects 1, windows 2, and
// icons and menus 3.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/handles.h"

namespace zl {

class HandleIds {
public:
    explicit constexpr HandleIds(std::uint32_t first) : first_(first), next_(first) {}
    // The next id not in use (inUse(id) answers whether it is).
    template <class InUse>
    std::uint32_t Take(InUse inUse) {
        std::uint32_t id;
        do {
            id = next_;
            next_ += 4;
            if (next_ >= 0xFFFFFFF0u) next_ = first_;
        } while (inUse(id));
        return id;
    }

private:
    std::uint32_t first_;
    std::uint32_t next_;
};

// Icons and menus: a table of their own, so CloseHandle never reaches one
// and they never take a kernel object's id.
HANDLE InsertUserHandle(std::shared_ptr<KernelObject> object);
std::shared_ptr<KernelObject> LookupUserHandle(HANDLE h);
bool RemoveUserHandle(HANDLE h);
size_t CountUserHandles();

}  // namespace zl
