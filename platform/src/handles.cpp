// Process-wide handle tables: kernel objects (multiples of 4, as Windows
// hands them out) and icons and menus (3 mod 4), each with its own ids.
#include "platform/handles.h"

#include <mutex>
#include <unordered_map>

#include "handle_ids_internal.h"
#include "platform/lasterror.h"

namespace zl {
namespace {

// Each table has one mutex over a map from handle to object and its own id source. Insert, lookup,
// count and remove all hold that mutex, so concurrent callers see one consistent map.
class Table {
public:
    explicit Table(std::uint32_t first) : ids_(first) {}
    HANDLE Insert(std::shared_ptr<KernelObject> object) {
        std::lock_guard guard(lock_);
        // The id is taken while the lock is held, and any id still in the map is skipped. Two
        // inserts can never get the same handle, and a wrapped counter never hands out a live one.
        const HANDLE h = ids_.Take([&](HANDLE id) { return objects_.count(id) != 0; });
        objects_.emplace(h, std::move(object));
        return h;
    }
    std::shared_ptr<KernelObject> Lookup(HANDLE h) {
        std::lock_guard guard(lock_);
        auto it = objects_.find(h);
        return it == objects_.end() ? nullptr : it->second;
    }
    size_t Count() {
        std::lock_guard guard(lock_);
        return objects_.size();
    }
    bool Remove(HANDLE h) {
        std::shared_ptr<KernelObject> object;
        {
            std::lock_guard guard(lock_);
            auto it = objects_.find(h);
            if (it == objects_.end()) {
                SetLastError(ERROR_INVALID_HANDLE);
                return false;
            }
            // The object is moved out and erased under the lock, but OnClose runs after the lock
            // is released. OnClose may then call back into this table (for example to close other
            // handles) without blocking on the non-recursive mutex.
            object = std::move(it->second);
            objects_.erase(it);
        }
        object->OnClose();
        return true;
    }

private:
    std::mutex lock_;
    std::unordered_map<HANDLE, std::shared_ptr<KernelObject>> objects_;
    HandleIds ids_;
};

// Never destroyed: handles may be closed during exit.
Table& Kernel() {
    // The first id sets the residue mod 4 that every later id keeps: 4 gives 4, 8, 12… for kernel
    // objects, and 0x30003 gives 3 mod 4 for icons and menus.
    static Table* table = new Table(4);
    return *table;
}
Table& User() {
    static Table* table = new Table(0x30003);
    return *table;
}

}  // namespace

HANDLE InsertHandle(std::shared_ptr<KernelObject> object) { return Kernel().Insert(std::move(object)); }
std::shared_ptr<KernelObject> LookupHandle(HANDLE h) { return Kernel().Lookup(h); }
bool RemoveHandle(HANDLE h) { return Kernel().Remove(h); }

HANDLE InsertUserHandle(std::shared_ptr<KernelObject> object) { return User().Insert(std::move(object)); }
std::shared_ptr<KernelObject> LookupUserHandle(HANDLE h) { return User().Lookup(h); }
bool RemoveUserHandle(HANDLE h) { return User().Remove(h); }
size_t CountUserHandles() { return User().Count(); }

}  // namespace zl

BOOL CloseHandle(HANDLE hObject) {
    // The object is looked up before removal so that this reference keeps it alive after Remove
    // and OnClose. A nonzero CloseResult then fails the call even though the handle is already
    // gone.
    const std::shared_ptr<zl::KernelObject> object = zl::LookupHandle(hObject);
    if (!zl::RemoveHandle(hObject)) return FALSE;
    if (const DWORD e = object ? object->CloseResult() : 0) {
        SetLastError(e);
        return FALSE;
    }
    return TRUE;
}
