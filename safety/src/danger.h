// Dangers: one chart object found touching the zone, with its distance
// entries (nautical miles, course in radians, nearest first) and bearing
// sectors (nrm); the safety check object's list of the last search's
// dangers; and the enumerator over a snapshot of that list.
//
// Danger objects and distance entries come from two Geokit pools that live
// as long as the library ("CDangerObject", 63 per block, and
// "CDangerObject::CPolar", 255 per block).  Reference counts are
// interlocked; the list and every snapshot carry a Geokit lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <vector>

#include "geokit/geokit.h"
#include "platform/comobject.h"
#include "platform/enumerator.h"
#include "safety/safety.h"

namespace safety {

class CDangerObject final : public IDangerObject {
public:
    struct CPolar {
        CPolar* pNext;
        CPolar* pPrev;
        double distance;  // nautical miles
        double course;    // radians
    };

    // A new danger with one reference, or null when the pool is exhausted.
    static CDangerObject* Create(IGeoObject* object);

    // The search's operations.
    bool AddDistance(double distance, double course);   // false: out of memory
    bool AddSector(LONG first, LONG last);              // false: out of memory
    void ReserveSectors(size_t n);                      // room for n more, when it can be had
    void SetPointIndices(std::vector<ULONG> indices) { indices_ = std::move(indices); hasIndices_ = true; }
    bool HasDistance() const { return first_ != nullptr; }
    double Nearest() const { return first_ ? first_->distance : 0.0; }
    const CPolar* FirstEntry() const { return first_; }
    const std::vector<GeoRect>& Sectors() const { return sectors_; }
    IGeoObject* Object() const { return object_; }

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT get_pIGeoObject(IGeoObject** pp) override;
    HRESULT get_DistanceAndCourse(double* pdbDistance, double* pdbCourse) override;
    HRESULT get_DistancesAndCourses(VARIANT* pv) override;
    HRESULT get_gcvSectors(GeoCover* cover) override;
    HRESULT get_varSectors(VARIANT* pv) override;
    HRESULT get_Property(LONG id, VARIANT* pv) override;

private:
    explicit CDangerObject(IGeoObject* object);
    ~CDangerObject();

    std::atomic<LONG> refs_{1};
    IGeoObject* object_;
    // Kept in one block and made a cover only when asked for: a search adds
    // hundreds of sectors to an outline, one allocation each in a cover.
    std::vector<GeoRect> sectors_;
    CPolar* first_ = nullptr;
    CPolar* last_ = nullptr;
    std::vector<ULONG> indices_;
    bool hasIndices_ = false;
};

// An ordered list of dangers under a Geokit lock (first, last, count).
class DangerLinks {
public:
    DangerLinks();
    ~DangerLinks();
    DangerLinks(const DangerLinks&) = delete;
    DangerLinks& operator=(const DangerLinks&) = delete;

    void Lock() { CriticalSection__lock(lock_); }
    void Unlock() { CriticalSection__unlock(lock_); }
    // Appends with a new reference (false: out of memory).
    bool Append(CDangerObject* d);
    // Inserts in distance order (see the list's rule) with a new reference.
    bool InsertOrdered(CDangerObject* d);
    // Releases every danger and frees every link.
    void Clear();
    // Empties the list, handing over its links to the caller.
    TMDLink* Detach();
    // Releases the dangers of detached links and frees the links.
    static void Release(TMDLink* first);
    // The same for at most `most` of them; the links not yet released.
    static TMDLink* Release(TMDLink* first, size_t most);
    TMDLink* First() const { return first_; }
    ULONG Count() const { return count_; }

private:
    void Link(TMDLink* link, TMDLink* after);
    GeokitCriticalSection* lock_;
    TMDLink* first_ = nullptr;
    TMDLink* last_ = nullptr;
    ULONG count_ = 0;
};

// The safety check object's list of the dangers of its last search.
class DangerList {
public:
    // Under the list's lock: dangers without a distance first in the order
    // found, then by ascending nearest distance, equal ones in the order found.
    bool Insert(CDangerObject* d);
    void Flush();
    // Flush, the dangers kept: they go with DangerLinks::Release.
    TMDLink* TakeAll();
    bool Empty();
    ULONG Count();
    DangerLinks& Links() { return links_; }

private:
    DangerLinks links_;
};

// A snapshot shared by clones of one enumerator.
struct DangerSnapshot {
    DangerLinks links;
    std::atomic<LONG> shares{1};
    GeokitCriticalSection* shareLock = new__CriticalSection();
    ~DangerSnapshot() { del__CriticalSection(shareLock); }
    static DangerSnapshot* Of(DangerList& list);  // null when out of memory
    void AddShare();
    void ReleaseShare();
};

// Skip and Reset are the shared cursor's.
class DangerEnumerator : public zl::EnumCursor<zl::ComObject<DangerEnumerator, IEnumDangerObjects>> {
public:
    static constexpr bool kAggregatable = false;
    // Takes one share of `snapshot`; `position` counts dangers from the first.
    DangerEnumerator(DangerSnapshot* snapshot, std::size_t position);
    ~DangerEnumerator() override;

    HRESULT Next(ULONG requested, IDangerObject** items, ULONG* fetched) override;
    HRESULT Clone(IEnumDangerObjects** pp) override;
    HRESULT get_DistancesAndCourses(VARIANT* pv) override;
    HRESULT get_gcvSectors(GeoCover* cover) override;
    HRESULT get_varSectors(VARIANT* pv) override;

private:
    std::size_t Count() const override { return snapshot_->links.Count(); }
    // The link of the danger at `index` (< Count()); Next asks in rising
    // order, so the walk goes on from the last link found.
    TMDLink* LinkAt(std::size_t index);

    DangerSnapshot* snapshot_;
    TMDLink* walked_ = nullptr;
    std::size_t walkedIndex_ = 0;
};

}  // namespace safety
