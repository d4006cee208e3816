// Process-wide kernel-object handle table.  Ids are handed out increasing
// (multiples of 4, as Windows does) and not reused until the 32-bit space
// wraps, so a stale handle does not silently reach a new object.
#include "platform/handles.h"

#include <mutex>
#include <unordered_map>

#include "platform/lasterror.h"

namespace zl {
namespace {

struct Table {
    std::mutex lock;
    std::unordered_map<HANDLE, std::shared_ptr<KernelObject>> objects;
    HANDLE next = 4;
};

Table& TheTable() {
    static Table* table = new Table;  // never destroyed: handles may be closed during exit
    return *table;
}

}  // namespace

HANDLE InsertHandle(std::shared_ptr<KernelObject> object) {
    Table& t = TheTable();
    std::lock_guard guard(t.lock);
    HANDLE h;
    do {
        h = t.next;
        t.next += 4;
        if (t.next == 0 || t.next >= 0xFFFFFFF0u) t.next = 4;
    } while (t.objects.count(h));
    t.objects.emplace(h, std::move(object));
    return h;
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE h) {
    Table& t = TheTable();
    std::lock_guard guard(t.lock);
    auto it = t.objects.find(h);
    return it == t.objects.end() ? nullptr : it->second;
}

bool RemoveHandle(HANDLE h) {
    std::shared_ptr<KernelObject> object;
    {
        Table& t = TheTable();
        std::lock_guard guard(t.lock);
        auto it = t.objects.find(h);
        if (it == t.objects.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return false;
        }
        object = std::move(it->second);
        t.objects.erase(it);
    }
    object->OnClose();
    return true;
}

}  // namespace zl

BOOL CloseHandle(HANDLE hObject) { return zl::RemoveHandle(hObject) ? TRUE : FALSE; }
