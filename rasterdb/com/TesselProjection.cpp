// TesselProjection: sub-plan choice and the plan polynomials per row.
#include "TesselProjection.h"

#include <cfloat>
#include <cstddef>
#include <cstring>

#include "ComSupport.h"
#include "PlanTransform.h"
#include "platform/com_ptr.h"
#include "platform/gdi.h"
#include "platform/oleauto.h"
#include "platform/owners.h"
#include "rasterdb/HcrfRecords.h"
#include "rasterdb/MethodWrapper.h"

namespace rasterdb {


namespace {
// The interface name that MethodErrors reports, together with each method's name, when a call
// fails.
constexpr const char* kInterface = "ITesselProjection";
// The largest LONG. Geo2Map writes it to both outputs when neither a row nor the fallback can
// convert the point.
constexpr LONG kNoPixel = 0x7FFFFFFF;
}  // namespace

// Releases the cached region handles together with the rows.
TesselProjection::~TesselProjection() { ClearTable(); }

zl::DispTable TesselProjection::DispatchTable() {
    using P = TesselProjection;
    // Dispatch ids 1 to 4. Geo2Map and Map2Geo go through TwoInTwoOut with explicit types: two
    // doubles in and two LONG pointers out, or the reverse.
    static const zl::DispEntry table[] = {
        {"Attach", 1, DISPATCH_METHOD, zl::DispMethod<&TesselProjection::Attach>(), "pITesselPlan,bWGS,bLocal"},
        {"ModifyTransformation", 2, DISPATCH_METHOD, zl::DispMethod<&TesselProjection::ModifyTransformation>(),
         "bWGS,bLocal"},
        {"Geo2Map", 3, DISPATCH_METHOD,
         zl::DispThunkWith<VT_EMPTY, VT_R8, VT_R8, VT_BYREF | VT_I4, VT_BYREF | VT_I4>(
             &TwoInTwoOut<P, double, LONG, &P::Geo2Map>),
         "Lon,Lat,pX,pY"},
        {"Map2Geo", 4, DISPATCH_METHOD,
         zl::DispThunkWith<VT_EMPTY, VT_I4, VT_I4, VT_BYREF | VT_R8, VT_BYREF | VT_R8>(
             &TwoInTwoOut<P, LONG, double, &P::Map2Geo>),
         "X,Y,pLon,pLat"},
    };
    return table;
}

// Each row owns its region handle, so every handle is deleted before the vector drops the rows,
// their coefficient sets and their plan pointers.
void TesselProjection::ClearTable() {
    for (Row& r : rows_)
        if (r.region) DeleteObject(r.region);
    rows_.clear();
}

HRESULT TesselProjection::Attach(IUnknown* pITesselPlan, LONG bWGS, LONG bLocal) {
    // ComCall runs AttachImpl with the error context of this interface and method.
    return zl::ComCall(MethodErrors(kInterface, "Attach", nullptr, nullptr), [&] { return AttachImpl(pITesselPlan, bWGS, bLocal); });
}

HRESULT TesselProjection::AttachImpl(IUnknown* unknown, LONG wgs, LONG local) {
    // The old table is dropped before anything else. An Attach that fails or gets no plan leaves
    // no rows, and every conversion then takes the fallback path.
    ClearTable();
    // A null plan leaves the table empty and keeps the previous wgs_, local_ and tolerance_.
    if (!unknown) return S_OK;
    wgs_ = wgs;
    local_ = local;
    // Pixel half-width of the square that RowHolds tests in its tolerant pass. For a point at
    // (100, 100), the rectangle runs from (80, 80) to (120, 120).
    tolerance_ = 20;
    ComPtr<ITesselPlan> plan;
    HRESULT hr = unknown->QueryInterface(ITesselPlan::iid, plan.put_void());
    if (FAILED(hr)) return hr;
    LONG index = 0;
    if (FAILED(hr = plan->get_PlanIndex(&index))) return hr;
    ComPtr<IUnknown> owner;
    if (FAILED(hr = plan->get_Owner(owner.put()))) return hr;
    if (!owner) return E_NOINTERFACE;
    ComPtr<ITesselChart> chart;
    if (FAILED(hr = owner->QueryInterface(ITesselChart::iid, chart.put_void()))) return hr;
    zl::Variant siblings;
    // The chart names the plans that share this plan's index. A single VT_I4 and a VT_I4 array are
    // both accepted; any other type yields no rows.
    if (FAILED(hr = chart->GetSiblingPlans(index, siblings.put()))) return hr;
    std::vector<LONG> indexes;
    ArrayView view;
    if (siblings.vt() == VT_I4) {
        indexes.push_back(siblings.ptr()->lVal);
    } else if (siblings.vt() == (VT_ARRAY | VT_I4) && ViewArray(*siblings.ptr(), &view)) {
        const auto* v = static_cast<const LONG*>(view.data);
        indexes.assign(v, v + view.count);
    }
    for (LONG i : indexes) {
        ComPtr<IUnknown> u;
        ComPtr<ITesselPlan> p;
        // A sibling that can't be fetched or isn't a plan is skipped. A plan that can't report its
        // sub-plan count ends the whole Attach with E_NOINTERFACE.
        if (FAILED(chart->GetPlanByIndex(i, u.put())) || !u ||
            FAILED(u->QueryInterface(ITesselPlan::iid, p.put_void())))
            continue;
        LONG subs = 0;
        if (FAILED(p->get_SubPlansNumber(&subs))) return E_NOINTERFACE;
        for (LONG s = 0; s < subs; ++s) {
            zl::Variant d;
            if (FAILED(p->get_Description(s, d.put()))) continue;
            ArrayView dv;
            // Only a description whose byte size is exactly one PlanDescriptionRecord gives a row;
            // any other is skipped silently.
            if (!ViewArray(*d.ptr(), &dv) || dv.count * dv.elementSize != sizeof(PlanDescriptionRecord)) continue;
            // Coefficient sets start empty and the region null, so both are fetched on first use.
            // The DBL_MAX shifts are overwritten just below.
            Row row{p, s, {}, 0, DBL_MAX, DBL_MAX};
            const char* record = static_cast<const char*>(dv.data);
            // Copying by field offset reads the doubles whatever the alignment of the array data.
            std::memcpy(&row.shiftNS, record + offsetof(PlanDescriptionRecord, latitudeShift), sizeof(double));
            std::memcpy(&row.shiftEW, record + offsetof(PlanDescriptionRecord, longitudeShift), sizeof(double));
            rows_.push_back(std::move(row));
        }
    }
    // An attach that yields no row at all reports E_NOINTERFACE.
    return rows_.empty() ? E_NOINTERFACE : S_OK;
}

HRESULT TesselProjection::ModifyTransformation(LONG bWGS, LONG bLocal) {
    return zl::ComCall(MethodErrors(kInterface, "ModifyTransformation", nullptr, nullptr), [&] {
        // Only switches which passes Geo2Map and Map2Geo try; the table and its cached sets stay.
        wgs_ = bWGS;
        local_ = bLocal;
        return S_OK;
    });
}

// Fetches a set lazily. get_Coefficients takes the column as set + 1, so set 2 (geo->map WGS) asks
// for column 3.
HRESULT TesselProjection::RowCoefficients(int row, int set, const double** coefficients) {
    if (row < 0 || row >= int(rows_.size()) || set < 0 || set > 3) return E_INVALIDARG;
    Row& r = rows_[size_t(row)];
    if (r.sets[size_t(set)].empty()) {
        zl::Variant v;
        const HRESULT hr = r.plan->get_Coefficients(r.sub, set + 1, v.put());
        // Any result other than S_OK, S_FALSE included, is returned as is. RowGeo2Map and
        // RowMap2Geo turn a non-failing one into E_FAIL.
        if (hr != S_OK) return hr;
        ArrayView view;
        // An array that is not exactly kPlanCoefficientCount 8-byte elements leaves the set empty.
        // The call then fails with E_FAIL, and the next call fetches again.
        if (ViewArray(*v.ptr(), &view) && view.elementSize == 8 && view.count == kPlanCoefficientCount) {
            const auto* d = static_cast<const double*>(view.data);
            r.sets[size_t(set)].assign(d, d + kPlanCoefficientCount);
        }
        if (r.sets[size_t(set)].empty()) return E_FAIL;
    }
    *coefficients = r.sets[size_t(set)].data();
    return S_OK;
}

HRESULT TesselProjection::RowGeo2Map(int row, bool wgs, double lon, double lat, LONG* x, LONG* y) {
    if (!x || !y) return E_POINTER;
    const double* c = nullptr;
    // Set 2 for WGS, set 0 for local. The bounds check on row happens in RowCoefficients.
    const HRESULT hr = RowCoefficients(row, wgs ? 2 : 0, &c);
    if (hr != S_OK) return FAILED(hr) ? hr : E_FAIL;
    const Row& r = rows_[size_t(row)];
    // Only WGS sets get the row's shifts; local sets pass DBL_MAX in their place.
    return PlanGeo2Map(c, wgs ? r.shiftNS : DBL_MAX, wgs ? r.shiftEW : DBL_MAX, lon, lat, x, y) ? S_OK : E_FAIL;
}

HRESULT TesselProjection::RowMap2Geo(int row, bool wgs, LONG x, LONG y, double* lon, double* lat) {
    if (!lon || !lat) return E_POINTER;
    const double* c = nullptr;
    const HRESULT hr = RowCoefficients(row, wgs ? 3 : 1, &c);
    if (hr != S_OK) return FAILED(hr) ? hr : E_FAIL;
    const Row& r = rows_[size_t(row)];
    // PlanMap2Geo returns nothing to check, so once the coefficients are found this conversion
    // reports S_OK.
    PlanMap2Geo(c, wgs ? r.shiftNS : DBL_MAX, wgs ? r.shiftEW : DBL_MAX, x, y, lon, lat);
    return S_OK;
}

// The region is the sub-plan's border in pixels. It is built once and kept in the row until
// ClearTable.
HRESULT TesselProjection::RowRegion(int row, HRGN* region) {
    if (row < 0 || row >= int(rows_.size())) return E_INVALIDARG;
    Row& r = rows_[size_t(row)];
    if (r.region) {
        *region = r.region;
        return S_OK;
    }
    zl::Variant v;
    HRESULT hr = r.plan->get_Metrics(r.sub, v.put());
    if (hr != S_OK) return hr;
    ArrayView view;
    // The metrics must be whole pairs of doubles, at least three pairs; anything else gives
    // E_ACCESSDENIED.
    if (!ViewArray(*v.ptr(), &view) || view.elementSize != 8 || view.count < 6 || view.count % 2 != 0)
        return E_ACCESSDENIED;
    const auto* d = static_cast<const double*>(view.data);
    std::vector<POINT> points;
    // Each pair is latitude then longitude: d[i + 1] goes in as lon and d[i] as lat, always
    // through the local set.
    for (size_t i = 0; i + 1 < view.count; i += 2) {
        POINT p;
        hr = RowGeo2Map(row, false, d[i + 1], d[i], &p.x, &p.y);
        if (FAILED(hr)) return hr;
        points.push_back(p);
    }
    // The polygon is closed explicitly when its last point differs from its first, so three
    // corners become four points.
    if (points.back().x != points.front().x || points.back().y != points.front().y) points.push_back(points.front());
    r.region = CreatePolygonRgn(points.data(), int(points.size()), ALTERNATE);
    if (!r.region) return E_FAIL;
    *region = r.region;
    return S_OK;
}

bool TesselProjection::RowHolds(int row, LONG x, LONG y, bool tolerant) {
    HRGN region = 0;
    if (FAILED(RowRegion(row, &region))) return false;
    // The exact pass tests the single pixel.
    if (!tolerant) return PtInRegion(region, x, y) != 0;
    const LONG t = tolerance_;
    // The sums are formed in 64 bits before being narrowed back to LONG.
    const RECT square{LONG(int64_t(x) - t), LONG(int64_t(y) - t), LONG(int64_t(x) + t), LONG(int64_t(y) + t)};
    return RectInRegion(region, &square) != 0;
}

HRESULT TesselProjection::Geo2Map(double Lon, double Lat, LONG* pX, LONG* pY) {
    return zl::ComCall(MethodErrors(kInterface, "Geo2Map", nullptr, nullptr), [&]() -> HRESULT {
        if (!pX || !pY) return E_POINTER;
        // Up to four rounds, in order: WGS exact, WGS tolerant, local exact, local tolerant. A
        // zero flag skips both rounds of its pass, and a tolerance below 1 skips the tolerant
        // rounds.
        for (int pass = 0; pass < 2; ++pass) {
            const bool wgs = pass == 0;
            if (!(wgs ? wgs_ : local_)) continue;
            for (int tolerant = 0; tolerant < 2; ++tolerant) {
                if (tolerant && tolerance_ < 1) break;
                for (int row = 0; row < RowCount(); ++row) {
                    LONG x, y;
                    // Each row converts with its own set, and the result is kept only if the pixel
                    // lies in that row's border. Overlapping sub-plans therefore resolve to the
                    // first row that holds the point.
                    if (FAILED(RowGeo2Map(row, wgs, Lon, Lat, &x, &y))) continue;
                    if (!RowHolds(row, x, y, tolerant != 0)) continue;
                    *pX = x;
                    *pY = y;
                    return S_OK;
                }
            }
        }
        // When no row holds the point, the first row's WGS set and then its local set may still
        // give a pixel, but the call answers S_FALSE. With no rows both attempts fail and kNoPixel
        // is written.
        bool done = wgs_ && SUCCEEDED(RowGeo2Map(0, true, Lon, Lat, pX, pY));
        if (!done) done = local_ && SUCCEEDED(RowGeo2Map(0, false, Lon, Lat, pX, pY));
        if (!done) *pX = *pY = kNoPixel;
        return S_FALSE;
    });
}

HRESULT TesselProjection::Map2Geo(LONG X, LONG Y, double* pLon, double* pLat) {
    return zl::ComCall(MethodErrors(kInterface, "Map2Geo", nullptr, nullptr), [&]() -> HRESULT {
        if (!pLon || !pLat) return E_POINTER;
        for (int pass = 0; pass < 2; ++pass) {
            const bool wgs = pass == 0;
            if (!(wgs ? wgs_ : local_)) continue;
            for (int tolerant = 0; tolerant < 2; ++tolerant) {
                if (tolerant && tolerance_ < 1) break;
                for (int row = 0; row < RowCount(); ++row) {
                    // Here the pixel is tested before converting, since the regions are already in
                    // pixels.
                    if (!RowHolds(row, X, Y, tolerant != 0)) continue;
                    if (FAILED(RowMap2Geo(row, wgs, X, Y, pLon, pLat))) continue;
                    return S_OK;
                }
            }
        }
        bool done = wgs_ && SUCCEEDED(RowMap2Geo(0, true, X, Y, pLon, pLat));
        if (!done) done = local_ && SUCCEEDED(RowMap2Geo(0, false, X, Y, pLon, pLat));
        // DBL_MAX in both outputs marks no result; the call still returns S_FALSE.
        if (!done) *pLon = *pLat = DBL_MAX;
        return S_FALSE;
    });
}

}  // namespace rasterdb
