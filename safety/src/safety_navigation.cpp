// The safety check object.
#include "safety_navigation.h"

#include <climits>

#include "platform/com_call.h"
#include "platform/owners.h"

namespace safety {

// Holds the list's lock for one accessor.
class SafetyNavigation::Locked {
public:
    // Takes the danger list's link lock for as long as the accessor's Locked lives and gives it
    // back when it goes out of scope, so each property accessor below reads or changes settings_
    // and calls FlushList under that one lock.
    explicit Locked(DangerList& list) : list_(list) { list_.Links().Lock(); }
    ~Locked() { list_.Links().Unlock(); }

private:
    DangerList& list_;
};

// The list is flushed before the filter's VARIANT copies are cleared, so nothing from the list is
// left when the settings it was built from go.
SafetyNavigation::~SafetyNavigation() {
    list_.Flush();
    ClearVariantFilter();
}

// VariantClear frees what each VariantCopy in put_dsppFilter made (strings, interface references);
// both vectors are then emptied, so a second call finds nothing to clear.
void SafetyNavigation::ClearVariantFilter() {
    // Kept as plain VARIANTs: the query takes them as one DISPPARAMS array.
    for (VARIANT& v : settings_.variantArgs) VariantClear(&v);
    settings_.variantArgs.clear();
    settings_.variantNamed.clear();
}

// Runs `use` with whether the danger list holds anything, searching first only when needed. A call
// made on the thread that is running this object's search (say, from a filter called by the
// search) asks the running search to keep what it has found so far and answers from the list as it
// stands. Any other call waits on searchLock_, so only one search runs at a time.
HRESULT SafetyNavigation::WithDangers(const std::function<HRESULT(bool found)>& use) {
    if (searchThread_.load() == std::this_thread::get_id()) {
        // Asked from inside this object's own search: searching again would
        // flush and refill the very list the search is filling.
        if (running_) running_->KeepFoundSoFar();
        return use(!list_.Empty());
    }
    // Read before taking the lock: a search that completes while this call waits for the lock
    // moves searches_ past this value.
    const std::uint64_t searchesBefore = searches_.load();
    std::lock_guard<std::mutex> one(searchLock_);
    // A search that ended while this request waited for it answers it too,
    // whatever it found, unless a setting has changed since.
    const bool answered = searches_.load() != searchesBefore && flushes_.load() == flushesAtLastSearch_;
    // Example: callers A and B ask at once; A searches and finds nothing, B waits. When B gets the
    // lock, searches_ has moved and, with no flush since, B answers with the empty result instead
    // of searching again. A list that is not empty is always used as it stands.
    if (!answered && list_.Empty()) {
        searchThread_.store(std::this_thread::get_id());
        // Scope guard: it runs whether FindDangers returns or throws, so the search thread's mark
        // is always cleared. The flush count is recorded before searches_ is raised, and both
        // happen before searchLock_ is released, so a waiter that sees the new search count also
        // sees its flush count.
        struct Done {
            SafetyNavigation& self;
            ~Done() {
                self.searchThread_.store(std::thread::id{});
                self.flushesAtLastSearch_ = self.flushes_.load();
                ++self.searches_;
            }
        } done{*this};
        // running_ lets a call made from inside this search reach the search in progress, as in
        // the first branch above.
        FindDangers(settings_, list_, &running_);
    }
    return use(!list_.Empty());
}

// --- ISafetyNavigation ------------------------------------------------------------

HRESULT SafetyNavigation::get_pIGeoDatabase(IGeoDatabase** pVal) {
    // The database is copied into a ComPtr and detached into *pVal, so the caller gets a reference
    // of its own. No database gives null with S_OK; the IUnknown form further down returns
    // E_NOINTERFACE instead.
    return zl::ComCall([&]() -> HRESULT {
        if (!pVal) return E_POINTER;
        Locked lock(list_);
        *pVal = ComPtr<IGeoDatabase>(settings_.database).Detach();
        return S_OK;
    });
}

// Each setter in this group takes the lock, replaces one setting and calls FlushList, even when
// the new value equals the old one.
HRESULT SafetyNavigation::put_pIGeoDatabase(IGeoDatabase* newVal) {
    return zl::ComCall([&]() -> HRESULT {
        Locked lock(list_);
        settings_.database = ComPtr<IGeoDatabase>(newVal);
        FlushList();
        return S_OK;
    });
}

HRESULT SafetyNavigation::put_hObjectPriorityIndex(LONG newVal) {
    return zl::ComCall([&]() -> HRESULT {
        Locked lock(list_);
        settings_.priorityCookie = newVal;
        FlushList();
        return S_OK;
    });
}

// The filter is cleared first. A null string, a zero-length one, or one whose first character is 0
// leaves it empty; any other string is stored as its ANSI conversion.
HRESULT SafetyNavigation::put_bstrFilter(BSTR newVal) {
    return zl::ComCall([&] {
        Locked lock(list_);
        settings_.semanticsFilter.clear();
        if (newVal && SysStringLen(newVal) > 0 && newVal[0] != 0) settings_.semanticsFilter = zl::BstrToAnsi(newVal);
        FlushList();
    });
}

// The previous filter's copies are cleared before the new one is stored. The arguments are deep
// copies made with VariantCopy. A null rgvarg stores no arguments whatever cArgs says, and the
// named DISPIDs are copied only when their array is given.
HRESULT SafetyNavigation::put_dsppFilter(DISPPARAMS newVal) {
    return zl::ComCall([&] {
        Locked lock(list_);
        ClearVariantFilter();
        if (newVal.rgvarg) {
            settings_.variantArgs.resize(newVal.cArgs);
            for (UINT i = 0; i < newVal.cArgs; ++i) {
                VariantInit(&settings_.variantArgs[i]);
                VariantCopy(&settings_.variantArgs[i], &newVal.rgvarg[i]);
            }
        }
        if (newVal.rgdispidNamedArgs)
            settings_.variantNamed.assign(newVal.rgdispidNamedArgs, newVal.rgdispidNamedArgs + newVal.cNamedArgs);
        FlushList();
    });
}

HRESULT SafetyNavigation::put_pIGeoDatabaseQueryFilter(IGeoDatabaseQueryFilter* newVal) {
    return zl::ComCall([&]() -> HRESULT {
        Locked lock(list_);
        settings_.queryFilter = ComPtr<IGeoDatabaseQueryFilter>(newVal);
        FlushList();
        return S_OK;
    });
}

HRESULT SafetyNavigation::put_pISafetyNavigationFilter(ISafetyNavigationFilter* newVal) {
    return zl::ComCall([&]() -> HRESULT {
        Locked lock(list_);
        settings_.navigationFilter = ComPtr<ISafetyNavigationFilter>(newVal);
        FlushList();
        return S_OK;
    });
}

// The bounds are stored in order whichever comes first: (5000, 100) and (100, 5000) both give
// larger 5000 and smaller 100. The list is flushed only when either stored bound changes.
HRESULT SafetyNavigation::put_ScaleRange(ULONG ulScaleMin, ULONG ulScaleMax) {
    return zl::ComCall([&]() -> HRESULT {
        Locked lock(list_);
        const ULONG larger = std::max(ulScaleMin, ulScaleMax), smaller = std::min(ulScaleMin, ulScaleMax);
        if (larger != settings_.scaleLarger || smaller != settings_.scaleSmaller) {
            settings_.scaleLarger = larger;
            settings_.scaleSmaller = smaller;
            FlushList();
        }
        return S_OK;
    });
}

HRESULT SafetyNavigation::get_gptPosition(GeoPoint* gptPos) {
    return zl::ComCall([&]() -> HRESULT {
        if (!gptPos) return E_POINTER;
        Locked lock(list_);
        *gptPos = settings_.position;
        return S_OK;
    });
}

// Flushes only when La or Fi differs from the stored position; the LONG form further down always
// flushes.
HRESULT SafetyNavigation::put_gptPosition(GeoPoint* gptPos) {
    return zl::ComCall([&]() -> HRESULT {
        if (!gptPos) return E_POINTER;
        Locked lock(list_);
        if (gptPos->La != settings_.position.La || gptPos->Fi != settings_.position.Fi) {
            settings_.position = *gptPos;
            FlushList();
        }
        return S_OK;
    });
}

// The caller's polygon is cleared first. If adding a point fails, the call returns E_OUTOFMEMORY
// and the polygon keeps the points added before that one.
HRESULT SafetyNavigation::get_gpgZone(TGeoPolygone* gpgZone) {
    return zl::ComCall([&]() -> HRESULT {
        if (!gpgZone) return E_POINTER;
        Locked lock(list_);
        TGeoPolygone__clear(gpgZone);
        for (const GeoPoint& p : settings_.zone)
            if (TGeoPolygone__add_GeoPoint(gpgZone, &p) != 0) return E_OUTOFMEMORY;
        return S_OK;
    });
}

// nItem only caps the walk: with nItem 5 but three links, three points are read. Fewer than two
// points is refused before SetZone is reached.
HRESULT SafetyNavigation::put_gpgZone(TGeoPolygone* gpgZone) {
    return zl::ComCall([&]() -> HRESULT {
        if (!gpgZone) return E_POINTER;
        std::vector<GeoPoint> points;
        // The list is walked by its links (at most nItem of them), never by nItem alone.
        for (const TLGeoPoint* p = gpgZone->pFrst; p && points.size() < gpgZone->nItem; p = p->pNext)
            points.push_back({p->La, p->Fi});
        if (points.size() < 2) return E_INVALIDARG;
        return SetZone(std::move(points));
    });
}

// A ring whose last point differs from its first is closed: [A, B, C] becomes [A, B, C, A]. A
// temporary polygon gives the covering box and is cleared at once. The box's extents are 32-bit
// unsigned differences, so a box across the wrap stays small: 0x80000100 minus 0x7FFFFF00 gives
// 0x200. The lock is taken only to store the zone, after all the checks.
HRESULT SafetyNavigation::SetZone(std::vector<GeoPoint> points) {
    return zl::ComCall([&]() -> HRESULT {
        if (!points.empty() && (points.back().La != points.front().La || points.back().Fi != points.front().Fi))
            points.push_back(points.front());
        TGeoPolygone ring{};
        for (const GeoPoint& p : points) TGeoPolygone__add_GeoPoint(&ring, &p);
        GeoRect box{};
        const int failed = TGeoPolygone__calcCover_GeoRect(&ring, &box);
        TGeoPolygone__clear(&ring);
        if (failed) return SAFETY_E_ZONE_TOO_LARGE;
        const DWORD width = std::uint32_t(box.NE.La) - std::uint32_t(box.SW.La);
        const DWORD height = std::uint32_t(box.NE.Fi) - std::uint32_t(box.SW.Fi);
        if (width > kSafetyZoneLimit || height > kSafetyZoneLimit) return SAFETY_E_ZONE_TOO_LARGE;
        Locked lock(list_);
        settings_.zone = std::move(points);
        FlushList();
        return S_OK;
    });
}

// *pp is set to null before any work, so every failure leaves it null. With nothing found the call
// returns E_NOINTERFACE. The snapshot's share is released here only when the enumerator cannot be
// made; otherwise it stays with the enumerator.
HRESULT SafetyNavigation::EnumDangerObjects(IEnumDangerObjects** pp) {
    if (!pp) return E_POINTER;
    *pp = nullptr;
    return zl::ComCall([&]() -> HRESULT {
        return WithDangers([&](bool found) -> HRESULT {
            if (!found) return E_NOINTERFACE;
            DangerSnapshot* snapshot = DangerSnapshot::Of(list_);
            if (!snapshot) return E_OUTOFMEMORY;
            auto e = DangerEnumerator::MakeObject(snapshot, 0);
            if (!e) {
                snapshot->ReleaseShare();
                return E_OUTOFMEMORY;
            }
            *pp = e.Detach();
            return S_OK;
        });
    });
}

// Calls FlushList without taking the list's lock here, unlike the setters.
HRESULT SafetyNavigation::Flush() {
    return zl::ComCall([&]() -> HRESULT {
        FlushList();
        return S_OK;
    });
}

// --- DISafetyNavigation -----------------------------------------------------------------

HRESULT SafetyNavigation::get_pIGeoDatabase(IUnknown** pVal) {
    // Returns E_NOINTERFACE when no database is set; otherwise the caller gets its own reference
    // through the AddRef.
    return zl::ComCall([&]() -> HRESULT {
        if (!pVal) return E_POINTER;
        Locked lock(list_);
        *pVal = settings_.database.get();
        if (!*pVal) return E_NOINTERFACE;
        (*pVal)->AddRef();
        return S_OK;
    });
}

// A null argument goes through and clears the database. An object without IGeoDatabase is refused
// with E_INVALIDARG and leaves the setting as it was.
HRESULT SafetyNavigation::put_pIGeoDatabase(IUnknown* newVal) {
    return zl::ComCall([&]() -> HRESULT {
        ComPtr<IGeoDatabase> db;
        if (newVal && FAILED(newVal->QueryInterface(IID_IGeoDatabase, db.put_void()))) return E_INVALIDARG;
        return put_pIGeoDatabase(db.get());
    });
}

HRESULT SafetyNavigation::put_varFilter(VARIANT) { return E_NOTIMPL; }

HRESULT SafetyNavigation::put_pIGeoDatabaseQueryFilter(IUnknown* newVal) {
    return zl::ComCall([&]() -> HRESULT {
        ComPtr<IGeoDatabaseQueryFilter> f;
        if (newVal && FAILED(newVal->QueryInterface(IID_IGeoDatabaseQueryFilter, f.put_void()))) return E_INVALIDARG;
        return put_pIGeoDatabaseQueryFilter(f.get());
    });
}

HRESULT SafetyNavigation::put_pISafetyNavigationFilter(IUnknown* newVal) {
    return zl::ComCall([&]() -> HRESULT {
        ComPtr<ISafetyNavigationFilter> f;
        if (newVal && FAILED(newVal->QueryInterface(IID_ISafetyNavigationFilter, f.put_void()))) return E_INVALIDARG;
        return put_pISafetyNavigationFilter(f.get());
    });
}

// The casts wrap negative values: -1 becomes 0xFFFFFFFF and is then stored as the larger bound.
HRESULT SafetyNavigation::put_ScaleRange(LONG lScaleMin, LONG lScaleMax) {
    return zl::ComCall([&]() -> HRESULT {
        return put_ScaleRange(ULONG(lScaleMin), ULONG(lScaleMax));
    });
}

HRESULT SafetyNavigation::get_gptPosition(LONG* plFi, LONG* plLa) {
    return zl::ComCall([&]() -> HRESULT {
        if (!plFi || !plLa) return E_POINTER;
        Locked lock(list_);
        *plFi = settings_.position.Fi;
        *plLa = settings_.position.La;
        return S_OK;
    });
}

// GeoPoint holds La before Fi, so the arguments are stored in the reverse of the order they are
// passed.
HRESULT SafetyNavigation::put_gptPosition(LONG lFi, LONG lLa) {
    return zl::ComCall([&]() -> HRESULT {
        Locked lock(list_);
        settings_.position = {lLa, lFi};
        FlushList();
        return S_OK;
    });
}

// An empty zone gives VT_EMPTY with S_OK. Otherwise the result is a VT_I4 vector of La, Fi pairs
// in nrm: a zone of four points gives eight values [La0, Fi0, La1, Fi1, …]. A failed allocation
// leaves VT_ERROR carrying E_OUTOFMEMORY.
HRESULT SafetyNavigation::get_gpgZone(VARIANT* pVal) {
    return zl::ComCall([&]() -> HRESULT {
        if (!pVal) return E_POINTER;
        VariantInit(pVal);
        Locked lock(list_);
        if (settings_.zone.empty()) return S_OK;
        SAFEARRAY* sa = SafeArrayCreateVector(VT_I4, 0, ULONG(2 * settings_.zone.size()));
        if (!sa) {
            pVal->vt = VT_ERROR;
            pVal->scode = E_OUTOFMEMORY;
            return E_OUTOFMEMORY;
        }
        void* data = nullptr;
        SafeArrayAccessData(sa, &data);
        auto* out = static_cast<LONG*>(data);
        for (size_t i = 0; i < settings_.zone.size(); ++i) {
            out[2 * i] = settings_.zone[i].La;
            out[2 * i + 1] = settings_.zone[i].Fi;
        }
        SafeArrayUnaccessData(sa);
        pVal->vt = VT_ARRAY | VT_I4;
        pVal->parray = sa;
        return S_OK;
    });
}

// VT_EMPTY, VT_NULL or an array of zero elements clears the zone. Other values must be a
// one-dimensional array, not by reference: VT_I4 in nrm, or VT_R4 / VT_R8 in radians converted
// with rad2nrm. The element size must match the type and the count must be even; values come in
// La, Fi pairs, so six doubles make three points.
HRESULT SafetyNavigation::put_gpgZone(VARIANT newVal) {
    return zl::ComCall([&]() -> HRESULT {
        const VARTYPE base = newVal.vt & VT_TYPEMASK;
        if (base == VT_EMPTY || base == VT_NULL) {
            Locked lock(list_);
            settings_.zone.clear();
            FlushList();
            return S_OK;
        }
        if (!(newVal.vt & VT_ARRAY) || (newVal.vt & VT_BYREF) || !newVal.parray) return E_INVALIDARG;
        if (base != VT_I4 && base != VT_R4 && base != VT_R8) return E_INVALIDARG;
        SAFEARRAY* sa = newVal.parray;
        const UINT elem = SafeArrayGetElemsize(sa);
        if (SafeArrayGetDim(sa) != 1 || elem != (base == VT_R8 ? 8u : 4u)) return E_INVALIDARG;
        const ULONG count = sa->rgsabound[0].cElements;
        if (count % 2 != 0) return E_INVALIDARG;
        if (count == 0) {
            Locked lock(list_);
            settings_.zone.clear();
            FlushList();
            return S_OK;
        }
        std::vector<GeoPoint> points;
        void* data = nullptr;
        // Only a failure to reach the array's data is turned into E_INVALIDARG here.
        if (FAILED(SafeArrayAccessData(sa, &data))) return E_INVALIDARG;
        for (ULONG i = 0; i + 1 < count; i += 2) {
            if (base == VT_I4) {
                points.push_back({static_cast<LONG*>(data)[i], static_cast<LONG*>(data)[i + 1]});
            } else if (base == VT_R4) {
                points.push_back({rad2nrm(static_cast<float*>(data)[i]), rad2nrm(static_cast<float*>(data)[i + 1])});
            } else {
                points.push_back({rad2nrm(static_cast<double*>(data)[i]), rad2nrm(static_cast<double*>(data)[i + 1])});
            }
        }
        SafeArrayUnaccessData(sa);
        return SetZone(std::move(points));
    });
}

// *pVal is emptied before the search. With nothing found it stays VT_EMPTY and the call returns
// S_FALSE. Otherwise each object in the snapshot is AddRef'd into a VT_UNKNOWN array, so the
// array's references outlive the snapshot.
HRESULT SafetyNavigation::get_DangerObjects(VARIANT* pVal) {
    if (!pVal) return E_POINTER;
    VariantInit(pVal);
    return zl::ComCall([&]() -> HRESULT {
        return WithDangers([&](bool found) -> HRESULT {
            if (!found) return S_FALSE;
            DangerSnapshot* snapshot = DangerSnapshot::Of(list_);
            if (!snapshot) {
                pVal->vt = VT_ERROR;
                pVal->scode = E_OUTOFMEMORY;
                return E_OUTOFMEMORY;
            }
            SAFEARRAY* sa = SafeArrayCreateVector(VT_UNKNOWN, 0, snapshot->links.Count());
            if (sa) {
                void* data = nullptr;
                SafeArrayAccessData(sa, &data);
                auto* items = static_cast<IUnknown**>(data);
                ULONG i = 0;
                for (TMDLink* l = snapshot->links.First(); l; l = l->pNext, ++i) {
                    auto* d = static_cast<CDangerObject*>(l->pItem);
                    d->AddRef();
                    items[i] = d;
                }
                SafeArrayUnaccessData(sa);
            }
            // The share is released whether or not the array could be made; the objects the array
            // holds keep their own references.
            snapshot->ReleaseShare();
            if (!sa) {
                pVal->vt = VT_ERROR;
                pVal->scode = E_OUTOFMEMORY;
                return E_OUTOFMEMORY;
            }
            pVal->vt = VT_ARRAY | VT_UNKNOWN;
            pVal->parray = sa;
            return S_OK;
        });
    });
}

// --- dispatch ---------------------------------------------------------------------------

HRESULT SafetyNavigation::GetPositionThunk(void* self, zl::DispCall& call) {
    // Both variables are checked first: a refused call writes neither.
    HRESULT check = call.Expect(2);
    if (SUCCEEDED(check)) check = call.CheckOut(0, VT_I4);
    if (SUCCEEDED(check)) check = call.CheckOut(1, VT_I4);
    if (FAILED(check)) return check;
    LONG fi = 0, la = 0;
    // The property's own failure returns before either variable is written; fi goes to the first
    // variable and la to the second, matching "plFi,plLa" in the table.
    const HRESULT hr = static_cast<SafetyNavigation*>(self)->get_gptPosition(&fi, &la);
    if (FAILED(hr)) return hr;
    if (HRESULT put = call.PutOut(0, fi); FAILED(put)) return put;
    if (HRESULT put = call.PutOut(1, la); FAILED(put)) return put;
    return hr;
}

// Built once, on the first call. The static_casts choose the overloads that take IUnknown*, LONG
// or VARIANT, so dispatch callers reach the forms that query their argument for the interface or
// swap the position's order. gpgZone's get and put share DISPID 10. The trailing strings name the
// methods' parameters.
zl::DispTable SafetyNavigation::DispatchTable() {
    using S = SafetyNavigation;
    static const zl::DispEntry table[] = {
        {"pIGeoDatabase", 1, DISPATCH_PROPERTYGET,
         zl::DispMethod<static_cast<HRESULT (S::*)(IUnknown**)>(&S::get_pIGeoDatabase)>()},
        {"pIGeoDatabase", 1, DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF,
         zl::DispMethod<static_cast<HRESULT (S::*)(IUnknown*)>(&S::put_pIGeoDatabase)>()},
        {"hObjectPriorityIndex", 2, DISPATCH_PROPERTYPUT, zl::DispMethod<&S::put_hObjectPriorityIndex>()},
        {"bstrFilter", 3, DISPATCH_PROPERTYPUT, zl::DispMethod<&S::put_bstrFilter>()},
        {"varFilter", 4, DISPATCH_PROPERTYPUT, zl::DispMethod<&S::put_varFilter>()},
        {"pIGeoDatabaseQueryFilter", 5, DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF,
         zl::DispMethod<static_cast<HRESULT (S::*)(IUnknown*)>(&S::put_pIGeoDatabaseQueryFilter)>()},
        {"pISafetyNavigationFilter", 6, DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF,
         zl::DispMethod<static_cast<HRESULT (S::*)(IUnknown*)>(&S::put_pISafetyNavigationFilter)>()},
        {"put_ScaleRange", 7, DISPATCH_METHOD, zl::DispMethod<static_cast<HRESULT (S::*)(LONG, LONG)>(&S::put_ScaleRange)>(),
         "lScaleMin,lScaleMax"},
        {"get_gptPosition", 8, DISPATCH_METHOD,
         zl::DispThunkWith<VT_EMPTY, VT_I4 | VT_BYREF, VT_I4 | VT_BYREF>(&S::GetPositionThunk), "plFi,plLa"},
        {"put_gptPosition", 9, DISPATCH_METHOD,
         zl::DispMethod<static_cast<HRESULT (S::*)(LONG, LONG)>(&S::put_gptPosition)>(), "lFi,lLa"},
        {"gpgZone", 10, DISPATCH_PROPERTYGET, zl::DispMethod<static_cast<HRESULT (S::*)(VARIANT*)>(&S::get_gpgZone)>()},
        {"gpgZone", 10, DISPATCH_PROPERTYPUT, zl::DispMethod<static_cast<HRESULT (S::*)(VARIANT)>(&S::put_gpgZone)>()},
        {"DangerObjects", 11, DISPATCH_PROPERTYGET, zl::DispMethod<&S::get_DangerObjects>()},
        {"Flush", 12, DISPATCH_METHOD, zl::DispMethod<&S::Flush>()},
    };
    return table;
}

}  // namespace safety
