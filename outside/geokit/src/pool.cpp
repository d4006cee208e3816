// Fixed-size object pools, list links and a recursive lock.
//
// A pool keeps its state in the eight words of the caller's pool record:
// [0] the pool's guard (a heap mutex), [1] the free list, [2] the list of
// blocks, [3] the object size, [4] objects per block, [5] live objects.
// Objects come back zeroed.  A pool may be used from any thread.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

#include "alloc.h"
#include "geokit/geokit.h"

namespace {

enum Word { kGuard, kFree, kBlocks, kSize, kPerBlock, kLive };

std::mutex* Guard(TTinyObjectAllocator* pool) { return reinterpret_cast<std::mutex*>(pool->adwState[kGuard]); }

}  // namespace

struct GeokitCriticalSection {
    std::recursive_mutex mutex;
};

extern "C" {

int CreateTinyObjectAllocator(TTinyObjectAllocator* pool, ULONG objectSize, ULONG objectsPerBlock, int) {
    if (!pool || objectsPerBlock == 0 || Guard(pool)) return 1;
    auto* guard = new (std::nothrow) std::mutex;
    if (!guard) return 1;
    // Every object must hold the free-list link while it is free.
    const std::size_t size = (std::max<std::size_t>(objectSize, sizeof(void*)) + 15) & ~std::size_t(15);
    pool->adwState[kGuard] = reinterpret_cast<DWORD_PTR>(guard);
    pool->adwState[kFree] = 0;
    pool->adwState[kBlocks] = 0;
    pool->adwState[kSize] = size;
    pool->adwState[kPerBlock] = objectsPerBlock;
    pool->adwState[kLive] = 0;
    return 0;
}

void DestroyTinyObjectAllocator(TTinyObjectAllocator* pool) {
    if (!pool || !Guard(pool)) return;
    void* block = reinterpret_cast<void*>(pool->adwState[kBlocks]);
    while (block) {
        void* next = *static_cast<void**>(block);
        geokit::Free(block);
        block = next;
    }
    delete Guard(pool);
    for (DWORD_PTR& w : pool->adwState) w = 0;
}

void* newTinyObject(TTinyObjectAllocator* pool) {
    if (!pool || !Guard(pool)) return nullptr;
    std::lock_guard lock(*Guard(pool));
    const std::size_t size = pool->adwState[kSize];
    if (pool->adwState[kFree] == 0) {
        // A block: one link to the next block (padded to 16), then the objects.
        const std::size_t perBlock = pool->adwState[kPerBlock];
        auto* block = static_cast<unsigned char*>(geokit::Allocate(1, 16 + size * perBlock));
        if (!block) return nullptr;
        *reinterpret_cast<void**>(block) = reinterpret_cast<void*>(pool->adwState[kBlocks]);
        pool->adwState[kBlocks] = reinterpret_cast<DWORD_PTR>(block);
        for (std::size_t i = perBlock; i-- > 0;) {
            unsigned char* obj = block + 16 + i * size;
            *reinterpret_cast<void**>(obj) = reinterpret_cast<void*>(pool->adwState[kFree]);
            pool->adwState[kFree] = reinterpret_cast<DWORD_PTR>(obj);
        }
    }
    auto* obj = reinterpret_cast<unsigned char*>(pool->adwState[kFree]);
    pool->adwState[kFree] = reinterpret_cast<DWORD_PTR>(*reinterpret_cast<void**>(obj));
    ++pool->adwState[kLive];
    std::memset(obj, 0, size);
    return obj;
}

void delTinyObject(TTinyObjectAllocator* pool, void* object) {
    if (!pool || !object || !Guard(pool)) return;
    std::lock_guard lock(*Guard(pool));
    *static_cast<void**>(object) = reinterpret_cast<void*>(pool->adwState[kFree]);
    pool->adwState[kFree] = reinterpret_cast<DWORD_PTR>(object);
    --pool->adwState[kLive];
}

TMDLink* new__TMDLink() { return static_cast<TMDLink*>(geokit::Allocate(1, sizeof(TMDLink))); }
void del__TMDLink(TMDLink* link) { geokit::Free(link); }

GeokitCriticalSection* new__CriticalSection() { return new (std::nothrow) GeokitCriticalSection; }
void del__CriticalSection(GeokitCriticalSection* cs) { delete cs; }
void CriticalSection__lock(GeokitCriticalSection* cs) {
    if (cs) cs->mutex.lock();
}
void CriticalSection__unlock(GeokitCriticalSection* cs) {
    if (cs) cs->mutex.unlock();
}

}  // extern "C"
