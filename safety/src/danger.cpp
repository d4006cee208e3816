// Danger objects, the danger list, snapshots and the enumerator.
#include "danger.h"

#include <algorithm>
#include <new>

#include "platform/com_call.h"
#include "platform/oleauto.h"

namespace safety {
namespace {

// The two pools of the library, made at load and destroyed at unload.
struct Pools {
    // Blocks for CDangerObject: Create draws from this pool and Release hands the block back, so a
    // danger is never freed with delete.
    TTinyObjectAllocator objects{{}, "CDangerObject"};
    // Blocks for the distance entries of every danger: AddDistance draws from this pool and the
    // destructor returns each entry.
    TTinyObjectAllocator polars{{}, "CDangerObject::CPolar"};
    Pools() {
        CreateTinyObjectAllocator(&objects, sizeof(CDangerObject), 63, 0);
        CreateTinyObjectAllocator(&polars, sizeof(CDangerObject::CPolar), 255, 0);
    }
    ~Pools() {
        // Torn down in the reverse order of construction.
        DestroyTinyObjectAllocator(&polars);
        DestroyTinyObjectAllocator(&objects);
    }
};

// A function-local static, so the pools exist before the first danger is made, whichever code asks
// first; kPoolsMade forces the call at load.
Pools& ThePools() {
    static Pools pools;
    return pools;
}

// Made when the library is loaded, as the pools' lifetime requires.
[[maybe_unused]] const bool kPoolsMade = (ThePools(), true);

// Copies the values into a new zero-based VT_R8 vector; null when the array cannot be made, which
// SetArray turns into E_OUTOFMEMORY.
SAFEARRAY* DoubleArray(const std::vector<double>& values) {
    SAFEARRAY* sa = SafeArrayCreateVector(VT_R8, 0, ULONG(values.size()));
    if (!sa) return nullptr;
    void* data = nullptr;
    SafeArrayAccessData(sa, &data);
    std::copy(values.begin(), values.end(), static_cast<double*>(data));
    SafeArrayUnaccessData(sa);
    return sa;
}

// The variant takes the array; a null array leaves pv as VT_ERROR carrying E_OUTOFMEMORY, so the
// failure shows in both the variant and the result.
HRESULT SetArray(VARIANT* pv, VARTYPE vt, SAFEARRAY* sa) {
    if (!sa) {
        pv->vt = VT_ERROR;
        pv->scode = E_OUTOFMEMORY;
        return E_OUTOFMEMORY;
    }
    pv->vt = VARTYPE(VT_ARRAY | vt);
    pv->parray = sa;
    return S_OK;
}

// Each sector's first and last bearing, in turn.
HRESULT BearingsVariant(const std::vector<LONG>& values, VARIANT* pv) {
    // No sectors: S_FALSE, and pv is left as the caller initialized it.
    if (values.empty()) return S_FALSE;
    SAFEARRAY* sa = SafeArrayCreateVector(VT_I4, 0, ULONG(values.size()));
    if (sa) {
        void* data = nullptr;
        SafeArrayAccessData(sa, &data);
        std::copy(values.begin(), values.end(), static_cast<LONG*>(data));
        SafeArrayUnaccessData(sa);
    }
    return SetArray(pv, VT_I4, sa);
}

// Flattens a linked cover into first, last pairs: two sectors give four LONGs, first1, last1,
// first2, last2.
HRESULT SectorsVariant(const GeoCover& sectors, VARIANT* pv) {
    std::vector<LONG> values;
    for (const LGeoRect* r = sectors.pFrst; r; r = r->pNext) {
        values.push_back(r->GR.SW.La);
        values.push_back(r->GR.NE.La);
    }
    return BearingsVariant(values, pv);
}

// Appends copies of the sectors to the list that ends at `*tail` and moves
// `*tail` past them (nonzero: out of memory; those added so far stay).
int AppendSectors(const std::vector<GeoRect>& sectors, LGeoRect*** tail) {
    // Each sector becomes a one-node cover whose node is spliced at the tail, so the list keeps
    // the vector's order.
    for (const GeoRect& r : sectors) {
        GeoCover one{nullptr};
        // On failure the nodes linked so far stay in the list; the caller decides whether to clear
        // them.
        if (GeoCover__add_GeoRect(&one, &r) != 0) return 1;
        **tail = one.pFrst;
        *tail = &one.pFrst->pNext;
    }
    return 0;
}

}  // namespace

// --- CDangerObject ----------------------------------------------------------------

CDangerObject* CDangerObject::Create(IGeoObject* object) {
    // Placement new into a pooled block; Release undoes it by calling the destructor and then
    // returning the block.
    void* memory = newTinyObject(&ThePools().objects);
    if (!memory) return nullptr;
    return new (memory) CDangerObject(object);
}

// The chart object is referenced and the module locked for the danger's whole life; the destructor
// undoes both.
CDangerObject::CDangerObject(IGeoObject* object) : object_(object) {
    if (object_) object_->AddRef();
    zl::ThisModule().Lock();
}

CDangerObject::~CDangerObject() {
    // Saves next before each entry's block goes back to the pool.
    for (CPolar* p = first_; p;) {
        CPolar* next = p->pNext;
        delTinyObject(&ThePools().polars, p);
        p = next;
    }
    if (object_) object_->Release();
    zl::ThisModule().Unlock();
}

HRESULT CDangerObject::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IUnknown::iid || riid == IDangerObject::iid) {
        *ppv = static_cast<IDangerObject*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

// fetch_add returns the old count, so one is added: the first AddRef from 0 returns 1.
ULONG CDangerObject::AddRef() { return ULONG(refs_.fetch_add(1) + 1); }

ULONG CDangerObject::Release() {
    // The old count minus one is what remains; at 0 the danger destroys itself and gives its block
    // back.
    const LONG left = refs_.fetch_sub(1) - 1;
    if (left == 0) {
        this->~CDangerObject();
        delTinyObject(&ThePools().objects, this);
    }
    return ULONG(left);
}

// Keeps entries ascending. With 1.0, 2.0, 2.0 present, adding 2.0 stops at the last entry (not
// greater) and goes behind both; adding 1.5 passes both 2.0s and lands after 1.0. An exhausted
// pool returns false and leaves the list unchanged.
bool CDangerObject::AddDistance(double distance, double course) {
    auto* e = static_cast<CPolar*>(newTinyObject(&ThePools().polars));
    if (!e) return false;
    e->distance = distance;
    e->course = course;
    // Walk back past every entry farther away; an equal one stays in front.
    CPolar* at = last_;
    while (at && at->distance > distance) at = at->pPrev;
    // A null at means the new entry is the nearest and becomes first_.
    e->pPrev = at;
    e->pNext = at ? at->pNext : first_;
    if (e->pNext) e->pNext->pPrev = e;
    else last_ = e;
    if (at) at->pNext = e;
    else first_ = e;
    return true;
}

// Stored as the header's sector shape: SW.La first bearing, NE.La last, Fi -1 and +1; a failed
// allocation is returned as false instead of thrown.
bool CDangerObject::AddSector(LONG first, LONG last) {
    try {
        sectors_.push_back({{first, -1}, {last, 1}});
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void CDangerObject::ReserveSectors(size_t n) {
    if (sectors_.capacity() - sectors_.size() >= n) return;
    try {
        sectors_.reserve(sectors_.size() + n);
    } catch (const std::bad_alloc&) {
        // Each AddSector asks on its own.
    }
}

HRESULT CDangerObject::get_pIGeoObject(IGeoObject** pp) {
    return zl::ComCall([&]() -> HRESULT {
        // *pp is written even when object_ is null, so the caller gets null together with
        // E_NOINTERFACE.
        if (!pp) return E_POINTER;
        *pp = object_;
        if (!object_) return E_NOINTERFACE;
        object_->AddRef();
        return S_OK;
    });
}

// first_ is the nearest because AddDistance keeps entries ascending; no entries gives 0, 0 and
// S_FALSE.
HRESULT CDangerObject::get_DistanceAndCourse(double* pdbDistance, double* pdbCourse) {
    return zl::ComCall([&]() -> HRESULT {
        if (!pdbDistance || !pdbCourse) return E_POINTER;
        *pdbDistance = first_ ? first_->distance : 0.0;
        *pdbCourse = first_ ? first_->course : 0.0;
        return first_ ? S_OK : S_FALSE;
    });
}

// Pairs in list order: entries (1.2, a) and (3.4, b) give 1.2, a, 3.4, b.
HRESULT CDangerObject::get_DistancesAndCourses(VARIANT* pv) {
    return zl::ComCall([&]() -> HRESULT {
        if (!pv) return E_POINTER;
        VariantInit(pv);
        std::vector<double> values;
        for (const CPolar* p = first_; p; p = p->pNext) {
            values.push_back(p->distance);
            values.push_back(p->course);
        }
        if (values.empty()) return S_FALSE;
        return SetArray(pv, VT_R8, DoubleArray(values));
    });
}

// The copy is built before the caller's cover is cleared, so on out of memory the caller's cover
// is untouched and the partial copy freed.
HRESULT CDangerObject::get_gcvSectors(GeoCover* cover) {
    return zl::ComCall([&]() -> HRESULT {
        if (!cover) return E_POINTER;
        GeoCover copy{nullptr};
        LGeoRect** tail = &copy.pFrst;
        if (AppendSectors(sectors_, &tail) != 0) {
            GeoCover__clear(&copy);
            return E_OUTOFMEMORY;
        }
        GeoCover__clear(cover);
        *cover = copy;
        return S_OK;
    });
}

HRESULT CDangerObject::get_varSectors(VARIANT* pv) {
    return zl::ComCall([&]() -> HRESULT {
        if (!pv) return E_POINTER;
        VariantInit(pv);
        std::vector<LONG> values;
        values.reserve(2 * sectors_.size());
        for (const GeoRect& r : sectors_) {
            values.push_back(r.SW.La);
            values.push_back(r.NE.La);
        }
        return BearingsVariant(values, pv);
    });
}

// Only property 1 is known; other ids give VT_EMPTY and S_FALSE. No indices set gives VT_NULL; an
// empty index list gives an empty VT_UI4 array without copying.
HRESULT CDangerObject::get_Property(LONG id, VARIANT* pv) {
    return zl::ComCall([&]() -> HRESULT {
        if (!pv) return E_POINTER;
        VariantInit(pv);
        if (id != 1) return S_FALSE;
        if (!hasIndices_) {
            pv->vt = VT_NULL;
            return S_FALSE;
        }
        SAFEARRAY* sa = SafeArrayCreateVector(VT_UI4, 0, ULONG(indices_.size()));
        if (sa && !indices_.empty()) {
            void* data = nullptr;
            SafeArrayAccessData(sa, &data);
            std::copy(indices_.begin(), indices_.end(), static_cast<ULONG*>(data));
            SafeArrayUnaccessData(sa);
        }
        return SetArray(pv, VT_UI4, sa);
    });
}

// --- lists ---------------------------------------------------------------------------

DangerLinks::DangerLinks() : lock_(new__CriticalSection()) {}

// Every danger is released before the lock is deleted.
DangerLinks::~DangerLinks() {
    Clear();
    del__CriticalSection(lock_);
}

// Splices link after `after`, or at the head when it is null, keeping first_, last_ and the count
// in step.
void DangerLinks::Link(TMDLink* link, TMDLink* after) {
    link->pPrev = after;
    link->pNext = after ? after->pNext : first_;
    if (link->pNext) link->pNext->pPrev = link;
    else last_ = link;
    if (after) after->pNext = link;
    else first_ = link;
    ++count_;
}

// The list owns one reference per link, given back by Release.
bool DangerLinks::Append(CDangerObject* d) {
    TMDLink* link = new__TMDLink();
    if (!link) return false;
    d->AddRef();
    link->pItem = d;
    Link(link, last_);
    return true;
}

// Walks back from the tail. Inserting 2.0 into 1.0, 3.0: 3.0 is passed, 1.0 <= 2.0 stops, giving
// 1.0, 2.0, 3.0; an equal distance goes behind those present. An unmeasured tail stops the walk at
// once; an unmeasured danger passes every measured one.
bool DangerLinks::InsertOrdered(CDangerObject* d) {
    TMDLink* link = new__TMDLink();
    if (!link) return false;
    d->AddRef();
    link->pItem = d;
    TMDLink* at = last_;
    while (at) {
        auto* other = static_cast<CDangerObject*>(at->pItem);
        if (!other->HasDistance()) break;
        if (d->HasDistance() && other->Nearest() <= d->Nearest()) break;
        at = at->pPrev;
    }
    Link(link, at);
    return true;
}

// The list is emptied first, so it is consistent before any danger is released.
void DangerLinks::Clear() { Release(Detach()); }

TMDLink* DangerLinks::Detach() {
    TMDLink* first = first_;
    first_ = last_ = nullptr;
    count_ = 0;
    return first;
}

void DangerLinks::Release(TMDLink* first) {
    while (first) first = Release(first, size_t(-1));
}

// Releases at most `most` links from first and returns the first one left, null at the end; the
// one-argument form passes no limit.
TMDLink* DangerLinks::Release(TMDLink* first, size_t most) {
    TMDLink* l = first;
    for (; l && most > 0; --most) {
        TMDLink* next = l->pNext;
        static_cast<CDangerObject*>(l->pItem)->Release();
        del__TMDLink(l);
        l = next;
    }
    return l;
}

bool DangerList::Insert(CDangerObject* d) {
    links_.Lock();
    const bool ok = links_.InsertOrdered(d);
    links_.Unlock();
    return ok;
}

// The dangers are let go of outside the lock: the last reference to one
// releases its chart object, which is the chart engine's code.
void DangerList::Flush() { DangerLinks::Release(TakeAll()); }

// Only the chain is taken under the lock; the caller releases it.
TMDLink* DangerList::TakeAll() {
    links_.Lock();
    TMDLink* first = links_.Detach();
    links_.Unlock();
    return first;
}

// Goes through Count, so it takes the lock too.
bool DangerList::Empty() { return Count() == 0; }

ULONG DangerList::Count() {
    links_.Lock();
    const ULONG n = links_.Count();
    links_.Unlock();
    return n;
}

// Copies the links under the list's lock, each with its own reference, so the snapshot outlives a
// later Flush of the list; a failed append deletes the partial snapshot and returns null.
DangerSnapshot* DangerSnapshot::Of(DangerList& list) {
    auto* s = new (std::nothrow) DangerSnapshot;
    if (!s) return nullptr;
    bool ok = true;
    list.Links().Lock();
    for (TMDLink* l = list.Links().First(); l && ok; l = l->pNext)
        ok = s->links.Append(static_cast<CDangerObject*>(l->pItem));
    list.Links().Unlock();
    if (!ok) {
        delete s;
        return nullptr;
    }
    return s;
}

void DangerSnapshot::AddShare() {
    CriticalSection__lock(shareLock);
    ++shares;
    CriticalSection__unlock(shareLock);
}

// The count is read under the lock, but the snapshot is deleted only after unlocking, because the
// lock belongs to it.
void DangerSnapshot::ReleaseShare() {
    CriticalSection__lock(shareLock);
    const LONG left = --shares;
    CriticalSection__unlock(shareLock);
    if (left == 0) delete this;
}

// --- enumerator -----------------------------------------------------------------------

DangerEnumerator::DangerEnumerator(DangerSnapshot* snapshot, std::size_t position)
    : EnumCursor(position), snapshot_(snapshot) {}

// Each enumerator holds one share; the last one to go deletes the snapshot.
DangerEnumerator::~DangerEnumerator() { snapshot_->ReleaseShare(); }

// Keeps the last link walked: reading forward continues from it one step at a time; an earlier
// index restarts from the head.
TMDLink* DangerEnumerator::LinkAt(std::size_t index) {
    if (!walked_ || walkedIndex_ > index) {
        walked_ = snapshot_->links.First();
        walkedIndex_ = 0;
    }
    for (; walkedIndex_ < index; ++walkedIndex_) walked_ = walked_->pNext;
    return walked_;
}

HRESULT DangerEnumerator::Next(ULONG requested, IDangerObject** items, ULONG* fetched) {
    return zl::ComCall([&]() -> HRESULT {
        // Zero requested gives S_FALSE before the items pointer is checked.
        if (requested == 0) {
            if (fetched) *fetched = 0;
            return S_FALSE;
        }
        if (!items) return E_POINTER;
        // fetched may be null only when a single item is asked for.
        if (!fetched && requested > 1) return E_POINTER;
        return Fetch(requested, fetched, [&](ULONG k, std::size_t i) {
            auto* d = static_cast<CDangerObject*>(LinkAt(i)->pItem);
            // The reference is the caller's.
            d->AddRef();
            items[k] = d;
        });
    });
}

HRESULT DangerEnumerator::Clone(IEnumDangerObjects** pp) {
    return zl::ComCall([&]() -> HRESULT {
        if (!pp) return E_POINTER;
        *pp = nullptr;
        // The share is taken before the clone exists and given back if it cannot be made, so the
        // shares match the living enumerators.
        snapshot_->AddShare();
        auto clone = DangerEnumerator::MakeObject(snapshot_, pos_);
        if (!clone) {
            snapshot_->ReleaseShare();
            return E_OUTOFMEMORY;
        }
        *pp = clone.Detach();
        return S_OK;
    });
}

// Merges every danger's entries by insertion. Dangers holding (2, a) and then (1, b), (2, c) give
// 1, b, 2, a, 2, c: equal distances keep the order they were met.
HRESULT DangerEnumerator::get_DistancesAndCourses(VARIANT* pv) {
    return zl::ComCall([&]() -> HRESULT {
        if (!pv) return E_POINTER;
        VariantInit(pv);
        struct Entry {
            double d, c;
        };
        std::vector<Entry> merged;
        for (TMDLink* l = snapshot_->links.First(); l; l = l->pNext) {
            const auto* danger = static_cast<CDangerObject*>(l->pItem);
            for (const CDangerObject::CPolar* p = danger->FirstEntry(); p; p = p->pNext) {
                // Behind every equal entry: the first larger one is the place.
                auto at = std::upper_bound(merged.begin(), merged.end(), p->distance,
                                           [](double v, const Entry& e) { return v < e.d; });
                merged.insert(at, {p->distance, p->course});
            }
        }
        if (merged.empty()) return S_FALSE;
        std::vector<double> values;
        for (const Entry& e : merged) {
            values.push_back(e.d);
            values.push_back(e.c);
        }
        return SetArray(pv, VT_R8, DoubleArray(values));
    });
}

// Clears the caller's cover and appends each danger's sectors in list order; on out of memory the
// sectors appended so far remain.
HRESULT DangerEnumerator::get_gcvSectors(GeoCover* cover) {
    return zl::ComCall([&]() -> HRESULT {
        if (!cover) return E_POINTER;
        GeoCover__clear(cover);
        LGeoRect** tail = &cover->pFrst;
        for (TMDLink* l = snapshot_->links.First(); l; l = l->pNext)
            if (AppendSectors(static_cast<CDangerObject*>(l->pItem)->Sectors(), &tail) != 0) return E_OUTOFMEMORY;
        return S_OK;
    });
}

// A failed gather gives S_FALSE, and the temporary cover is cleared either way.
HRESULT DangerEnumerator::get_varSectors(VARIANT* pv) {
    return zl::ComCall([&]() -> HRESULT {
        if (!pv) return E_POINTER;
        VariantInit(pv);
        GeoCover all{};
        const HRESULT hr = get_gcvSectors(&all);
        const HRESULT result = SUCCEEDED(hr) ? SectorsVariant(all, pv) : S_FALSE;
        GeoCover__clear(&all);
        return result;
    });
}

}  // namespace safety
