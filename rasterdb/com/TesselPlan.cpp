// TesselPlan: one plan of a raster chart (the main plan 0 or a further
// plan) with its descriptors, borders, test points, coefficient sets and
// notes, the conversions between degrees and full-raster pixels, its scale
// and the test of a rectangle against its coverage.  It reads the engine's
// cells under the engine lock and holds one use of its chart while it lives.
#include <cfloat>
#include <cmath>
#include <string>

#include "TesselLibrary.h"
#include "ComSupport.h"
#include "PlanSearch.h"
#include "PlanTransform.h"
#include "ChartPart.h"
#include "TesselObjects.h"
#include "geokit/geokit.h"
#include "platform/comobject.h"
#include "platform/dispatch.h"
#include "platform/oleauto.h"
#include "platform/owners.h"
#include "rasterdb/ChartDatabaseEngine.h"
#include "rasterdb/ErrorsCollection.h"
#include "rasterdb/MethodWrapper.h"

using namespace toolkit::base;

namespace rasterdb {

namespace {
// Written to both pixel outputs of Geo2Map when no conversion can be done; it is the largest value
// a LONG holds.
constexpr LONG kNoPixel = 0x7FFFFFFF;
}

// Each instance names one plan of one chart by identifier and plan index. Sub-plan arguments
// select a descriptor within that plan, and sub-plan 0 carries the fields used for the plan as a
// whole, such as the scale and the sub-plan count.
class TesselPlan : public zl::ComObject<TesselPlan, zl::DispatchImpl<TesselPlan, ITesselPlan>>,
                   public ChartPart<ITesselChart> {
public:
    static const zl::TypeLibrary& TypeLib() { return TesselLibrary(); }
    TesselPlan() : ChartPart("ITesselPlan", "Plan") {}
    static zl::DispTable DispatchTable();

    // Must run before any member is called; plan_ stays -1 until then, and every engine query
    // passes it.
    void Init(const char* id, LONG plan, ITesselChart* owner, ChartDatabaseEngine* engine, ErrorsCollection* errors) {
        plan_ = plan;
        InitPart(id, owner, engine, errors);
    }

    HRESULT get_Owner(IUnknown** ppOwner) override { return OwnerOut(ppOwner); }
    // Answers from the stored index alone, so it needs neither the engine nor its lock.
    HRESULT get_PlanIndex(LONG* pVal) override {
        return Wrap("get_PlanIndex", [&]() -> HRESULT {
            if (!pVal) return E_POINTER;
            *pVal = plan_;
            return S_OK;
        });
    }
    // The count comes from sub-plan 0's descriptor. An empty main plan reports zero with S_FALSE,
    // which callers that test with FAILED, such as the presentation, treat as success with nothing
    // to outline.
    HRESULT get_SubPlansNumber(LONG* pVal) override {
        return Locked("get_SubPlansNumber", pVal, [&]() -> HRESULT {
            const PlanDescriptionRecord* d = Descriptor(0);
            if (!d) return E_ACCESSDENIED;
            if (EmptyMain(d)) {
                *pVal = 0;
                return S_FALSE;
            }
            *pVal = d->subPlanCount;
            return S_OK;
        });
    }
    HRESULT get_Description(LONG SubPlan, VARIANT* pVal) override {
        return Locked("get_Description", pVal, [&]() -> HRESULT {
            const PlanDescriptionRecord* d = Descriptor(SubPlan);
            if (!d) return E_ACCESSDENIED;
            return RecordsToVariant(d, sizeof *d, 1, pVal) ? S_OK : E_OUTOFMEMORY;
        });
    }
    // For plan 0, MainPlanTest answers first, so an empty main plan gives a VT_NULL result without
    // reaching the engine; the vertices come back as a flat array of doubles.
    HRESULT get_Metrics(LONG SubPlan, VARIANT* pVal) override {
        return Locked("get_Metrics", pVal, [&]() -> HRESULT {
            HRESULT hr;
            if (MainPlanTest(SubPlan, pVal, &hr)) return hr;
            const DoubleArray* v = engine_->GetPlanVertices(id(), plan_, SubPlan);
            if (!v) return E_ACCESSDENIED;
            return DoublesToVariant(static_cast<const double*>(v->at(0)), size_t(v->count()), pVal) ? S_OK
                                                                                                  : E_OUTOFMEMORY;
        });
    }
    HRESULT get_TestPoints(LONG SubPlan, VARIANT* pVal) override {
        return Locked("get_TestPoints", pVal, [&]() -> HRESULT {
            HRESULT hr;
            if (MainPlanTest(SubPlan, pVal, &hr)) return hr;
            const RecordArray* t = engine_->GetPlanTestPoints(id(), plan_, SubPlan);
            if (!t) return E_ACCESSDENIED;
            return RecordsToVariant(t->bytes(), sizeof(TestPointRecord), size_t(t->count()), pVal) ? S_OK
                                                                                                  : E_OUTOFMEMORY;
        });
    }
    // Kind picks one of four coefficient sets (see Coefficients). A set the engine lacks, or one
    // that is empty, gives VT_EMPTY with S_FALSE rather than an error.
    HRESULT get_Coefficients(LONG SubPlan, LONG Kind, VARIANT* pVal) override {
        return Locked("get_Coefficients", pVal, [&]() -> HRESULT {
            HRESULT hr;
            if (MainPlanTest(SubPlan, pVal, &hr)) return hr;
            // The kind is checked only after the main-plan test, so an empty main plan answers
            // S_FALSE even for an invalid Kind.
            if (Kind < 1 || Kind > 4) return E_INVALIDARG;
            const DoubleArray* c = Coefficients(SubPlan, Kind);
            if (!c || c->count() == 0) {
                pVal->vt = VT_EMPTY;
                return S_FALSE;
            }
            return DoublesToVariant(static_cast<const double*>(c->at(0)), size_t(c->count()), pVal) ? S_OK
                                                                                                  : E_OUTOFMEMORY;
        });
    }
    HRESULT GetPlanNotes(VARIANT* pVal) override {
        return Locked("GetPlanNotes", pVal, [&]() -> HRESULT {
            const RecordArray* n = engine_->GetPlanNotes(id(), plan_);
            if (!n) return E_ACCESSDENIED;
            return RecordsToVariant(n->bytes(), sizeof(NoteEntry), size_t(n->count()), pVal) ? S_OK : E_OUTOFMEMORY;
        });
    }
    // Uses a geographic-to-pixel set: kind 3 when bWGS is non-zero, otherwise kind 1. The WGS path
    // also passes the descriptor's latitude and longitude shifts, and the local path passes
    // DBL_MAX in their place. With too few coefficients, both outputs get kNoPixel and the result
    // is S_FALSE.
    HRESULT Geo2Map(LONG SubPlan, LONG bWGS, double Lon, double Lat, LONG* pX, LONG* pY) override {
        return Wrap("Geo2Map", [&]() -> HRESULT {
            if (!pX || !pY) return E_POINTER;
            if (!engine_) return E_NOINTERFACE;
            ScopedLock lock(engine_->GetLock());
            const PlanDescriptionRecord* d = Descriptor(SubPlan);
            // An empty main plan is treated like one without coefficients.
            const DoubleArray* c = d && !EmptyMain(d) ? Coefficients(SubPlan, bWGS ? 3 : 1) : nullptr;
            if (!c || c->count() < kPlanCoefficientCount) {
                *pX = *pY = kNoPixel;
                return S_FALSE;
            }
            // A false return from PlanGeo2Map becomes S_FALSE rather than an error code.
            return PlanGeo2Map(static_cast<const double*>(c->at(0)), bWGS ? d->latitudeShift : DBL_MAX,
                               bWGS ? d->longitudeShift : DBL_MAX, Lon, Lat, pX, pY)
                       ? S_OK
                       : S_FALSE;
        });
    }
    // Mirror of Geo2Map using the pixel-to-geographic sets: kind 4 with bWGS and kind 2 without.
    // Unavailable coefficients give DBL_MAX for both outputs, and a conversion that runs always
    // reports S_OK.
    HRESULT Map2Geo(LONG SubPlan, LONG bWGS, LONG X, LONG Y, double* pLon, double* pLat) override {
        return Wrap("Map2Geo", [&]() -> HRESULT {
            if (!pLon || !pLat) return E_POINTER;
            if (!engine_) return E_NOINTERFACE;
            ScopedLock lock(engine_->GetLock());
            const PlanDescriptionRecord* d = Descriptor(SubPlan);
            const DoubleArray* c = d && !EmptyMain(d) ? Coefficients(SubPlan, bWGS ? 4 : 2) : nullptr;
            if (!c || c->count() < kPlanCoefficientCount) {
                *pLon = *pLat = DBL_MAX;
                return S_FALSE;
            }
            PlanMap2Geo(static_cast<const double*>(c->at(0)), bWGS ? d->latitudeShift : DBL_MAX,
                        bWGS ? d->longitudeShift : DBL_MAX, X, Y, pLon, pLat);
            return S_OK;
        });
    }
    // The scale is read from sub-plan 0's catalogue. An empty main plan has no scale of its own,
    // so the chart is asked for the sibling plans of plan 0 and the first one's descriptor
    // supplies it. If that lookup does not yield a VT_I4 array, the empty main plan's own value is
    // returned.
    HRESULT get_Scale(LONG* pVal) override {
        return Locked("get_Scale", pVal, [&]() -> HRESULT {
            const PlanDescriptionRecord* d = Descriptor(0);
            if (!d) return E_ACCESSDENIED;
            if (EmptyMain(d) && owner_) {
                zl::Variant siblings;
                if (SUCCEEDED(owner_->GetSiblingPlans(0, siblings.put())) && siblings.vt() == (VT_ARRAY | VT_I4)) {
                    ArrayView view;
                    if (ViewArray(*siblings.ptr(), &view) && view.count > 0) {
                        const LONG first = *static_cast<const LONG*>(view.data);
                        d = engine_->GetPlanDescription(id(), first, 0);
                    }
                    // d can be null here only after the first sibling's descriptor lookup has
                    // failed.
                    if (!d) return E_ACCESSDENIED;
                }
            }
            *pVal = d->catalogue.scale;
            return S_OK;
        });
    }
    // S_OK means the rectangle built by SearchArea from the four degree bounds crosses the
    // coverage the engine returns for this plan with sub-plan -1; S_FALSE means it does not.
    HRESULT RectInCover(double South, double West, double North, double East) override {
        return Wrap("RectInCover", [&]() -> HRESULT {
            if (!engine_) return E_NOINTERFACE;
            ScopedLock lock(engine_->GetLock());
            const GeoCover* cover = engine_->GetCoverage(id(), plan_, -1);
            if (!cover) return E_ACCESSDENIED;
            // A rectangle that is not a finite number crosses nothing.
            if (!std::isfinite(South) || !std::isfinite(West) || !std::isfinite(North) || !std::isfinite(East))
                return S_FALSE;
            const GeoRect r = SearchArea(South, West, North, East);
            return cross__GeoCover_GeoRect(cover, &r) ? S_OK : S_FALSE;
        });
    }

private:
    // Descriptor of one sub-plan of this plan; null when the engine has none.
    const PlanDescriptionRecord* Descriptor(LONG sub) { return engine_->GetPlanDescription(id(), plan_, sub); }
    // Only plan 0 can be empty, and only when its catalogue plan number is -1; a further plan is
    // never treated as empty.
    bool EmptyMain(const PlanDescriptionRecord* d) const { return plan_ == 0 && d->catalogue.planNumber == -1; }
    // Plan 0: a missing descriptor or the empty main plan ends the member (true, with its result).
    bool MainPlanTest(LONG sub, VARIANT* out, HRESULT* hr) {
        // Further plans skip this test and go straight to the engine.
        if (plan_ != 0) return false;
        const PlanDescriptionRecord* d = Descriptor(sub);
        if (!d) {
            *hr = E_ACCESSDENIED;
            return true;
        }
        if (EmptyMain(d)) {
            out->vt = VT_NULL;
            *hr = S_FALSE;
            return true;
        }
        return false;
    }
    // Kinds 1 and 2 are the local geographic-to-pixel and pixel-to-geographic sets, and 3 and 4
    // are the same pair for WGS; any other kind gives null.
    const DoubleArray* Coefficients(LONG sub, LONG kind) {
        switch (kind) {
        case 1: return engine_->GetPlanGeo2MapLocal(id(), plan_, sub);
        case 2: return engine_->GetPlanMap2GeoLocal(id(), plan_, sub);
        case 3: return engine_->GetPlanGeo2MapWGS(id(), plan_, sub);
        case 4: return engine_->GetPlanMap2GeoWGS(id(), plan_, sub);
        default: return nullptr;
        }
    }

    // Plan index within the chart: 0 for the main plan, and -1 until Init runs.
    LONG plan_ = -1;
};

namespace {
// Geo2Map and Map2Geo for a late-bound caller: both results go through the
// caller's references or variables, the "no value" results of a conversion
// that cannot be done included.
template <class In, class Out, HRESULT (TesselPlan::*Member)(LONG, LONG, In, In, Out*, Out*)>
HRESULT ConvertThunk(void* self, zl::DispCall& call) {
    // The input argument type follows the member: doubles for Geo2Map's degrees, LONGs for
    // Map2Geo's pixels.
    constexpr VARTYPE kIn = std::is_same_v<In, double> ? VT_R8 : VT_I4;
    // Takes exactly six arguments: sub-plan, WGS flag, two inputs and two by-reference outputs.
    HRESULT hr = call.Expect(6);
    if (FAILED(hr)) return hr;
    LONG sub = 0, wgs = 0;
    VARIANT *a = nullptr, *b = nullptr;
    if (FAILED(hr = call.GetLong(0, &sub)) || FAILED(hr = call.GetLong(1, &wgs)) ||
        FAILED(hr = call.Get(2, kIn, &a)) || FAILED(hr = call.Get(3, kIn, &b)))
        return hr;
    // Both variables are checked before the conversion: a refused call writes neither.
    constexpr VARTYPE kOut = std::is_same_v<Out, double> ? VT_R8 : VT_I4;
    if (FAILED(hr = call.CheckOut(4, kOut)) || FAILED(hr = call.CheckOut(5, kOut))) return hr;
    const In first = kIn == VT_R8 ? In(a->dblVal) : In(a->lVal);
    const In second = kIn == VT_R8 ? In(b->dblVal) : In(b->lVal);
    Out x{}, y{};
    hr = (static_cast<TesselPlan*>(self)->*Member)(sub, wgs, first, second, &x, &y);
    // A failed member leaves the caller's variables untouched, while S_FALSE still writes both
    // results and is returned as it is.
    if (FAILED(hr)) return hr;
    if (HRESULT put = call.PutOut(4, x); FAILED(put)) return put;
    if (HRESULT put = call.PutOut(5, y); FAILED(put)) return put;
    return hr;
}
}  // namespace

// The type library does not describe the plan; late-bound callers find its
// members by name, numbered in the interface's order.
zl::DispTable TesselPlan::DispatchTable() {
    using P = TesselPlan;
    // Identifiers 1 to 12 follow the interface order. The two conversions go through ConvertThunk
    // so that their last two arguments are written back by reference.
    static const zl::DispEntry table[] = {
        {"Owner", 1, DISPATCH_PROPERTYGET, zl::DispMethod<&P::get_Owner>()},
        {"PlanIndex", 2, DISPATCH_PROPERTYGET, zl::DispMethod<&P::get_PlanIndex>()},
        {"SubPlansNumber", 3, DISPATCH_PROPERTYGET, zl::DispMethod<&P::get_SubPlansNumber>()},
        {"Description", 4, DISPATCH_PROPERTYGET, zl::DispMethod<&P::get_Description>(), "SubPlan"},
        {"Metrics", 5, DISPATCH_PROPERTYGET, zl::DispMethod<&P::get_Metrics>(), "SubPlan"},
        {"TestPoints", 6, DISPATCH_PROPERTYGET, zl::DispMethod<&P::get_TestPoints>(), "SubPlan"},
        {"Coefficients", 7, DISPATCH_PROPERTYGET, zl::DispMethod<&P::get_Coefficients>(), "SubPlan,Kind"},
        {"GetPlanNotes", 8, DISPATCH_METHOD, zl::DispMethod<&P::GetPlanNotes>()},
        {"Geo2Map", 9, DISPATCH_METHOD,
         zl::DispThunkWith<VT_EMPTY, VT_I4, VT_I4, VT_R8, VT_R8, VT_BYREF | VT_I4, VT_BYREF | VT_I4>(
             &ConvertThunk<double, LONG, &P::Geo2Map>),
         "SubPlan,bWGS,Lon,Lat,pX,pY"},
        {"Map2Geo", 10, DISPATCH_METHOD,
         zl::DispThunkWith<VT_EMPTY, VT_I4, VT_I4, VT_I4, VT_I4, VT_BYREF | VT_R8, VT_BYREF | VT_R8>(
             &ConvertThunk<LONG, double, &P::Map2Geo>),
         "SubPlan,bWGS,X,Y,pLon,pLat"},
        {"Scale", 11, DISPATCH_PROPERTYGET, zl::DispMethod<&P::get_Scale>()},
        {"RectInCover", 12, DISPATCH_METHOD, zl::DispMethod<&P::RectInCover>(), "South,West,North,East"},
    };
    return table;
}

// A failed allocation gives E_ABORT; otherwise *out holds one reference for the caller.
HRESULT CreatePlanObject(const char* chartId, LONG planIndex, ITesselChart* owner, ChartDatabaseEngine* engine,
                         ErrorsCollection* errors, IUnknown** out) {
    auto object = TesselPlan::MakeObject();
    if (!object) return E_ABORT;
    object->Init(chartId, planIndex, owner, engine, errors);
    *out = static_cast<ITesselPlan*>(object.get());
    (*out)->AddRef();
    return S_OK;
}

}  // namespace rasterdb
