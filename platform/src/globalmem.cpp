// Global memory blocks in the kernel handle table.  Each block owns a
// vector; the address GlobalLock answers stays put until the block is freed
// or reallocated.
#include "platform/globalmem.h"

#include <map>
#include <mutex>
#include <vector>

#include "platform/handles.h"
#include "platform/lasterror.h"

namespace {

struct GlobalBlock : zl::KernelObject {
    std::mutex lock;
    std::vector<unsigned char> bytes;
    int locks = 0;
};

// Block addresses, for GlobalHandle.
struct AddressIndex {
    std::mutex lock;
    std::map<const void*, HGLOBAL> handles;
};
// Never destroyed, on purpose: a block may be freed by a static object's
// destructor, after exit destroyed what exit destroys.
AddressIndex& Addresses() {
    static auto* const index = new AddressIndex;
    return *index;
}
void IndexAddress(const void* address, HGLOBAL h) {
    std::lock_guard guard(Addresses().lock);
    Addresses().handles[address] = h;
}
void DropAddress(HGLOBAL h) {
    std::lock_guard guard(Addresses().lock);
    std::erase_if(Addresses().handles, [h](const auto& entry) { return entry.second == h; });
}

}  // namespace

HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes) {
    if (dwBytes > (SIZE_T(1) << 31)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    (void)uFlags;  // blocks are always zero-filled: harmless for callers that did not ask for it
    auto block = std::make_shared<GlobalBlock>();
    block->bytes.assign(dwBytes ? dwBytes : 1, 0);
    block->bytes.resize(dwBytes);
    const HGLOBAL h = zl::InsertHandle(block);
    if (h) IndexAddress(block->bytes.data(), h);
    return h;
}

HGLOBAL GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT) {
    auto block = zl::LookupHandleAs<GlobalBlock>(hMem);
    if (!block || dwBytes > (SIZE_T(1) << 31)) {
        SetLastError(block ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_HANDLE);
        return 0;
    }
    std::lock_guard guard(block->lock);
    block->bytes.resize(dwBytes);
    DropAddress(hMem);
    IndexAddress(block->bytes.data(), hMem);
    return hMem;
}

void* GlobalLock(HGLOBAL hMem) {
    auto block = zl::LookupHandleAs<GlobalBlock>(hMem);
    if (!block) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    std::lock_guard guard(block->lock);
    ++block->locks;
    if (block->bytes.capacity() == 0) block->bytes.reserve(1);
    return block->bytes.data();
}

BOOL GlobalUnlock(HGLOBAL hMem) {
    auto block = zl::LookupHandleAs<GlobalBlock>(hMem);
    if (!block) return FALSE;
    std::lock_guard guard(block->lock);
    if (block->locks > 0) --block->locks;
    if (block->locks == 0) SetLastError(NO_ERROR);
    return block->locks > 0 ? TRUE : FALSE;
}

SIZE_T GlobalSize(HGLOBAL hMem) {
    auto block = zl::LookupHandleAs<GlobalBlock>(hMem);
    if (!block) return 0;
    std::lock_guard guard(block->lock);
    return block->bytes.size();
}

HGLOBAL GlobalFree(HGLOBAL hMem) {
    if (!zl::LookupHandleAs<GlobalBlock>(hMem)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return hMem;
    }
    DropAddress(hMem);
    zl::RemoveHandle(hMem);
    return 0;
}

HGLOBAL GlobalHandle(const void* pMem) {
    std::lock_guard guard(Addresses().lock);
    const auto it = Addresses().handles.find(pMem);
    return it == Addresses().handles.end() ? 0 : it->second;
}
