// TesselChart: one raster chart of an opened database.  It keeps no chart
// data of its own: every member reads the engine's cells for its chart ID
// under the engine lock.  Its own work: the plan, palette and volume
// objects it makes, the pixels of any raster rectangle decoded tile by
// tile, the updated tiles, the plan under a pixel (through the sub-plan
// regions, built once and kept), and the sibling plans that stand in for
// an empty main plan.  While it lives it holds one use of its chart in the
// engine, so the chart's loaded data stay.
#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "TesselLibrary.h"
#include "ComSupport.h"
#include "platform/owners.h"
#include "PlanTransform.h"
#include "ChartPart.h"
#include "TesselObjects.h"
#include "platform/comobject.h"
#include "platform/connpoint.h"
#include "platform/dispatch.h"
#include "platform/gdi.h"
#include "rasterdb/ChartDatabaseEngine.h"
#include "rasterdb/ErrorsCollection.h"
#include "rasterdb/MethodWrapper.h"
#include "rasterdb/TileDecoder.h"
#include "rasterdb/VolumeAccess.h"

using namespace toolkit::base;

namespace rasterdb {

namespace {
// Sender name given to ChartPart and to the errors this chart adds for tiles it cannot decode.
constexpr const char* kTopicChart = "Chart";
// The most bytes one array of the raster can hold (its element count is a
// signed 32-bit value); a larger rectangle cannot be allocated.
constexpr long long kMaxRasterBytes = 0x7FFFFFFF;

// Plan 0 whose catalogue plan number is -1 is the empty main plan: it has no metrics or region,
// and SiblingPlans offers other plans in its place. Any other index, including plan 0 with another
// number, counts as a real plan.
bool IsEmptyMainPlan(const PlanDescriptionRecord* d, LONG plan) { return plan == 0 && d->catalogue.planNumber == -1; }
}  // namespace

// Its connection-point container has no points: the chart fires no events.
class TesselChart : public zl::ComObject<TesselChart, zl::DispatchImpl<TesselChart, ITesselChart>,
                                         zl::ConnectionPointContainerImpl>,
                    public ChartPart<ITesselDatabase> {
public:
    static const zl::TypeLibrary& TypeLib() { return TesselLibrary(); }
    TesselChart() : ChartPart("ITesselChart", kTopicChart) {}
    // Each cached plan region is a GDI object this chart made in PlanRegion and owns; rows whose
    // region was never built hold 0 and are skipped.
    ~TesselChart() override {
        for (const PlanRow& r : plans_)
            if (r.region) DeleteObject(r.region);
    }
    static zl::DispTable DispatchTable();

    // InitPart must run first because BuildPlanTable reads the engine and the chart ID that it
    // stores.
    void Init(const char* id, ITesselDatabase* owner, ChartDatabaseEngine* engine, ErrorsCollection* errors) {
        InitPart(id, owner, engine, errors);
        BuildPlanTable();
    }

    HRESULT get_Owner(IUnknown** ppOwner) override { return OwnerOut(ppOwner); }
    // Reads only the stored ID, so it goes through Wrap and not Locked.
    HRESULT get_ChartID(BSTR* pVal) override {
        return Wrap("get_ChartID", [&]() -> HRESULT {
            if (!pVal) return E_POINTER;
            *pVal = zl::Bstr::FromAnsi(id_).Detach();
            return S_OK;
        });
    }
    // The chart header is copied into the variant as a single record of sizeof bytes. A chart
    // whose header is gone gives E_ACCESSDENIED.
    HRESULT get_Description(VARIANT* pVal) override {
        return Locked("get_Description", pVal, [&]() -> HRESULT {
            const ChartHeaderRecord* h = engine_->GetChartHeader(id());
            if (!h) return E_ACCESSDENIED;
            return RecordsToVariant(h, sizeof *h, 1, pVal) ? S_OK : E_OUTOFMEMORY;
        });
    }
    // The empty main plan has no outline, so it answers VT_NULL with S_FALSE. Any other chart
    // hands out its catalogue vertices as one array of doubles.
    HRESULT get_Metrics(VARIANT* pVal) override {
        return Locked("get_Metrics", pVal, [&]() -> HRESULT {
            const PlanDescriptionRecord* d = engine_->GetPlanDescription(id(), 0, 0);
            if (!d) return E_ACCESSDENIED;
            if (IsEmptyMainPlan(d, 0)) {
                pVal->vt = VT_NULL;
                return S_FALSE;
            }
            const DoubleArray* v = engine_->GetCatChartVertices(id());
            if (!v) return E_ACCESSDENIED;
            return DoublesToVariant(static_cast<const double*>(v->at(0)), size_t(v->count()), pVal) ? S_OK
                                                                                                  : E_OUTOFMEMORY;
        });
    }
    // Counts plan 0 as well as the catalogue's planCount numbered plans. For example, planCount 3
    // gives 4, and indices 0 to 3 are the range PlanByIndex accepts.
    HRESULT get_PlansNumber(LONG* pVal) override {
        return Locked("get_PlansNumber", pVal, [&]() -> HRESULT {
            const ChartHeaderRecord* h = engine_->GetChartHeader(id());
            if (!h) return E_ACCESSDENIED;
            *pVal = h->catalogue.planCount + 1;
            return S_OK;
        });
    }
    HRESULT GetPlanByIndex(LONG PlanIndex, IUnknown** ppPlan) override {
        return Locked("GetPlanByIndex", ppPlan, [&] { return PlanByIndex(PlanIndex, ppPlan); });
    }
    HRESULT get_PalettesNumber(LONG* pVal) override {
        return Locked("get_PalettesNumber", pVal, [&]() -> HRESULT {
            *pVal = engine_->GetPaletteCount(id());
            return S_OK;
        });
    }
    HRESULT GetPaletteByIndex(LONG PaletteIndex, IUnknown** ppPalette) override {
        return Locked("GetPaletteByIndex", ppPalette, [&] { return PaletteByIndex(PaletteIndex, ppPalette); });
    }
    // A linear scan hands out the first palette whose type matches. When no palette matches, the
    // result is E_INVALIDARG.
    HRESULT GetPaletteByType(LONG PaletteType, IUnknown** ppPalette) override {
        return Locked("GetPaletteByType", ppPalette, [&]() -> HRESULT {
            const LONG n = engine_->GetPaletteCount(id());
            for (LONG i = 0; i < n; ++i)
                if (engine_->GetPaletteType(id(), int(i)) == PaletteType) return PaletteByIndex(i, ppPalette);
            return E_INVALIDARG;
        });
    }
    HRESULT GetRaster(LONG Left, LONG Top, LONG Right, LONG Bottom, LONG bLowRaster, LONG bHideUpdates,
                      VARIANT* pVal) override {
        return Locked("GetRaster", pVal, [&] { return ComposeRaster(Left, Top, Right, Bottom, bLowRaster, bHideUpdates, pVal); });
    }
    // A zero flag picks the chart's own volume and any other value picks its update volume. With
    // no such volume it returns S_FALSE and makes no object. Any failure to create the object
    // becomes E_ABORT.
    HRESULT GetVolume(LONG bUpdateVolume, IUnknown** ppVolume) override {
        return Locked("GetVolume", ppVolume, [&]() -> HRESULT {
            IUnknown* u = bUpdateVolume == 0 ? engine_->GetChartVolume(id()) : engine_->GetUpdateVolume(id());
            VolumeAccess* volume = VolumeAccess::From(u);
            if (!volume) return S_FALSE;
            const HRESULT hr = CreateVolumeObject(owner_.get(), volume, errors_.get(), ppVolume);
            return FAILED(hr) ? E_ABORT : S_OK;
        });
    }
    HRESULT GetSiblingPlans(LONG PlanIndex, VARIANT* pVal) override {
        return Locked("GetSiblingPlans", pVal, [&] { return SiblingPlans(PlanIndex, pVal); });
    }
    // Builds one LONG flag per tile, 1 where that tile is updated, indexed row by row as
    // ComposeRaster indexes tiles. For example, 4 tiles across and 3 down give 12 flags, and the
    // tile at column 1, row 2 sits at index 9. A missing set, an empty set, or a header without a
    // tile grid gives VT_EMPTY with S_FALSE.
    HRESULT GetUpdatedTiles(VARIANT* pVal) override {
        return Locked("GetUpdatedTiles", pVal, [&]() -> HRESULT {
            const ChartHeaderRecord* h = engine_->GetChartHeader(id());
            const BitSet* bits = h ? engine_->GetUpdatedTiles(id()) : nullptr;
            if (!bits || bits->count() == 0 || h->tilesAcross <= 0 || h->tilesDown <= 0) {
                pVal->vt = VT_EMPTY;
                return S_FALSE;
            }
            const int n = h->tilesAcross * h->tilesDown;
            std::vector<LONG> flags(static_cast<size_t>(n), 0);
            for (int i = 0; i < n; ++i) flags[size_t(i)] = bits->test(i) ? 1 : 0;
            return LongsToVariant(flags.data(), flags.size(), pVal) ? S_OK : E_OUTOFMEMORY;
        });
    }
    HRESULT GetPlanByPoint(LONG X, LONG Y, LONG* pPlanIndex, LONG* pSubPlanIndex) override {
        return Locked("GetPlanByPoint", pPlanIndex, [&]() -> HRESULT {
            // Rows are scanned from last to first, so where regions overlap, the higher plan or
            // sub-plan number wins. A row whose region cannot be built is passed over, and the
            // next call tries to build it again.
            for (int row = int(plans_.size()) - 1; row >= 0; --row) {
                HRGN region = 0;
                if (FAILED(PlanRegion(row, &region))) continue;
                if (!PtInRegion(region, X, Y)) continue;
                *pPlanIndex = plans_[size_t(row)].plan;
                if (pSubPlanIndex) *pSubPlanIndex = plans_[size_t(row)].sub;
                return S_OK;
            }
            return S_FALSE;
        });
    }

private:
    // One row per sub-plan. The region is 0 until PlanRegion builds it; after that the row owns it
    // until the destructor.
    struct PlanRow {
        LONG plan;
        LONG sub;
        HRGN region;
    };

    ITesselChart* Self() { return static_cast<ITesselChart*>(this); }

    // Init is not called through Locked, so this takes the engine lock itself. Rows are added in
    // plan order 0 to planCount, then in sub-plan order, and the empty main plan gets none. No
    // region is built here.
    void BuildPlanTable() {
        if (!engine_) return;
        ScopedLock lock(engine_->GetLock());
        const ChartHeaderRecord* h = engine_->GetChartHeader(id());
        if (!h) return;
        const int highest = h->catalogue.planCount;
        for (int p = 0; p <= highest; ++p) {
            const PlanDescriptionRecord* d = engine_->GetPlanDescription(id(), p, 0);
            if (!d || IsEmptyMainPlan(d, p)) continue;
            for (int s = 0; s < d->subPlanCount; ++s) plans_.push_back({p, s, 0});
        }
    }

    // Builds the region on first use and returns the cached one after that. A failed build stores
    // nothing, so a later call starts over.
    HRESULT PlanRegion(int row, HRGN* out) {
        if (row < 0 || row >= int(plans_.size())) return E_INVALIDARG;
        PlanRow& r = plans_[size_t(row)];
        if (r.region) {
            *out = r.region;
            return S_OK;
        }
        const PlanDescriptionRecord* d = engine_->GetPlanDescription(id(), r.plan, r.sub);
        const DoubleArray* v = engine_->GetPlanVertices(id(), r.plan, r.sub);
        const DoubleArray* c = engine_->GetPlanGeo2MapLocal(id(), r.plan, r.sub);
        // The local Geo2Map set needs its full 26 coefficients (kPlanCoefficientCount) before any
        // vertex is transformed.
        if (!d || !v || !c || c->count() < 26 || IsEmptyMainPlan(d, r.plan)) return E_ACCESSDENIED;
        const double* coeff = static_cast<const double*>(c->at(0));
        std::vector<POINT> points;
        // Vertices come as (latitude, longitude) pairs, and a trailing odd value is ignored. For
        // example, 7 doubles make 3 points.
        for (int i = 0; i + 1 < v->count(); i += 2) {
            const double lat = *static_cast<const double*>(v->at(i));
            const double lon = *static_cast<const double*>(v->at(i + 1));
            POINT p;
            // No shift is applied, because DBL_MAX is passed for both shifts.
            if (!PlanGeo2Map(coeff, DBL_MAX, DBL_MAX, lon, lat, &p.x, &p.y)) return E_FAIL;  // a border without a place
            points.push_back(p);
        }
        // The outline is closed by repeating the first point when the last point differs from it.
        if (!points.empty() && (points.back().x != points.front().x || points.back().y != points.front().y))
            points.push_back(points.front());
        // An outline with no points at all gives no region and E_FAIL.
        const HRGN region = points.empty() ? 0 : CreatePolygonRgn(points.data(), int(points.size()), ALTERNATE);
        if (!region) return E_FAIL;
        r.region = region;
        *out = region;
        return S_OK;
    }

    // An index is valid from 0 to planCount, and only when sub-plan 0 has a description.
    // E_OUTOFMEMORY from creation is reported as E_ABORT, and every other result passes through.
    HRESULT PlanByIndex(LONG index, IUnknown** out) {
        const ChartHeaderRecord* h = engine_->GetChartHeader(id());
        if (!h) return E_ACCESSDENIED;
        if (index < 0 || index > h->catalogue.planCount || !engine_->GetPlanDescription(id(), index, 0))
            return E_INVALIDARG;
        const HRESULT hr = CreatePlanObject(id(), index, Self(), engine_.get(), errors_.get(), out);
        return hr == E_OUTOFMEMORY ? E_ABORT : hr;
    }

    HRESULT PaletteByIndex(LONG index, IUnknown** out) {
        if (index < 0 || index >= engine_->GetPaletteCount(id())) return E_INVALIDARG;
        const HRESULT hr = CreatePaletteObject(id(), index, Self(), engine_.get(), errors_.get(), out);
        return hr == E_OUTOFMEMORY ? E_ABORT : hr;
    }

    // The stream of one tile; null when missing.
    static const RecordArray* Stream(const OwnedArray* data, int tile) {
        // An index outside the stored streams gives null, and the tile is then reported as not
        // decodable.
        return tile >= 0 && tile < data->count() ? data->getAs<RecordArray>(tile) : nullptr;
    }

    // Copies the half-open pixel rectangle [left, right) × [top, bottom) of the full or low raster
    // into one byte array. Tiles are decoded one by one into tile_. Every early return leaves *out
    // as the caller gave it.
    HRESULT ComposeRaster(LONG left, LONG top, LONG right, LONG bottom, LONG low, LONG hideUpdates, VARIANT* out) {
        const bool isLow = low != 0;
        const ChartHeaderRecord* h = engine_->GetChartHeader(id());
        const OwnedArray* tiles = engine_->GetTilesData(id(), isLow);
        const RecordArray* lookup = engine_->GetRunLengthLookup(id(), isLow);
        if (!h || !tiles || !lookup) return E_ACCESSDENIED;
        const int across = isLow ? h->lowTilesAcross : h->tilesAcross;
        const int down = isLow ? h->lowTilesDown : h->tilesDown;
        // Rejecting an empty or inverted rectangle here also keeps height above zero for the
        // division below.
        if (left >= right || top >= bottom) return E_INVALIDARG;
        const long long width = (long long)right - left, height = (long long)bottom - top;
        // Compares by division so the product cannot overflow. For example, a height of 65536
        // allows a width of up to 32767.
        if (width > kMaxRasterBytes / height) return E_ACCESSDENIED;
        // The tile streams must fill exactly the across × down grid, because tiles are indexed as
        // r × across + c.
        if (across <= 0 || down <= 0 || tiles->count() != across * down) return E_ACCESSDENIED;
        const OwnedArray* upTiles = isLow ? nullptr : engine_->GetUpdateTilesData(id());
        const BitSet* updated = isLow ? nullptr : engine_->GetUpdatedTiles(id());
        // Update tiles apply only to the full raster, only when not hidden, and only when the
        // update streams cover the same grid.
        const bool useUpdates = !hideUpdates && upTiles && updated && upTiles->count() == across * down;

        zl::Variant result;
        if (!BytesToVariant(nullptr, size_t(width * height), result.ptr())) return E_ACCESSDENIED;
        auto* pixels = static_cast<BYTE*>(result.ptr()->parray->pvData);
        const auto* table = static_cast<const LookupEntry*>(lookup->at(0));
        // The tile span comes from dividing by kTileSide and clamping to the grid. right = 3 ×
        // kTileSide gives column 3, whose overlap is empty and is skipped below.
        const int c0 = left / kTileSide < 0 ? 0 : left / kTileSide;
        const int r0 = top / kTileSide < 0 ? 0 : top / kTileSide;
        const int c1 = right / kTileSide > across - 1 ? across - 1 : right / kTileSide;
        const int r1 = bottom / kTileSide > down - 1 ? down - 1 : bottom / kTileSide;
        for (int r = r0; r <= r1; ++r) {
            for (int c = c0; c <= c1; ++c) {
                const long long tx0 = (long long)c * kTileSide, ty0 = (long long)r * kTileSide;
                const long long x0 = std::max<long long>(left, tx0), x1 = std::min<long long>(right, tx0 + kTileSide);
                const long long y0 = std::max<long long>(top, ty0), y1 = std::min<long long>(bottom, ty0 + kTileSide);
                // Skips tiles that only touch the rectangle's edge, such as a tile that starts
                // exactly at right.
                if (x0 >= x1 || y0 >= y1) continue;
                const int t = r * across + c;
                // The update stream replaces the base stream only for tiles whose bit is set.
                const bool isUpdate = useUpdates && updated->test(t);
                const RecordArray* stream = Stream(isUpdate ? upTiles : tiles, t);
                const bool decoded =
                    stream && table &&
                    DecodeTile(stream->bytes(), stream->count(), tile_, table, lookup->count()) == S_OK;
                // A tile that cannot be decoded is reported and its pixels are left as allocated.
                // The other tiles are still copied, and the call still returns S_OK.
                if (!decoded) {
                    ReportTile(c, r, isUpdate);
                    continue;
                }
                for (long long y = y0; y < y1; ++y) {
                    // Output rows run bottom-up: pixel row top lands in the last output row. For
                    // example, with height 10, row top + 2 goes to output row 7.
                    BYTE* dst = pixels + width * (height - 1 - (y - top)) + (x0 - left);
                    std::memcpy(dst, tile_ + (y - ty0) * kTileSide + (x0 - tx0), size_t(x1 - x0));
                }
            }
        }
        // This is reached only after every tile has been handled, so a failed call never clears
        // the caller's variant.
        zl::Variant previous = zl::Variant::Attach(*out);  // what the caller passed in goes
        *out = result.Detach();
        return S_OK;
    }

    // The info text is the chart ID with the zero-padded column and row. For example, column 5,
    // row 12 gives "ID:[005:012]". An update tile always gets the first code; a base tile's code
    // depends on the engine's volume kind.
    void ReportTile(int column, int row, bool update) {
        if (!errors_) return;
        char info[64];
        std::snprintf(info, sizeof info, "%s:[%03d:%03d]", id(), column, row);
        const LONG code = update ? LONG(0x02000007) : engine_->GetVolumeKind(id()) ? LONG(0x01000007) : LONG(0x02000007);
        errors_->AddError(kTopicChart, code, info);
    }

    // True when any test point of any sub-plan of plan a equals, in both fields, any test point of
    // any sub-plan of plan b. Sub-plans without test points are skipped.
    bool PlansShareTestPoint(int a, int b) {
        const PlanDescriptionRecord* da = engine_->GetPlanDescription(id(), a, 0);
        const PlanDescriptionRecord* db = engine_->GetPlanDescription(id(), b, 0);
        if (!da || !db) return false;
        const int na = da->subPlanCount, nb = db->subPlanCount;
        for (int i = 0; i < na; ++i) {
            const RecordArray* ta = engine_->GetPlanTestPoints(id(), a, i);
            if (!ta) continue;
            for (int j = 0; j < nb; ++j) {
                const RecordArray* tb = engine_->GetPlanTestPoints(id(), b, j);
                if (!tb) continue;
                for (int p = 0; p < ta->count(); ++p)
                    for (int q = 0; q < tb->count(); ++q) {
                        const auto* x = ta->item<TestPointRecord>(p);
                        const auto* y = tb->item<TestPointRecord>(q);
                        if (x->first == y->first && x->second == y->second) return true;
                    }
            }
        }
        return false;
    }

    // A real plan is its own answer, given as one VT_I4. For the empty main plan, plans 1 and up
    // are grouped by catalogue scale in the order they are first seen. The first group holding a
    // pair that shares a test point gives the list. For example, if plans 1, 2 and 3 share a scale
    // and 1 and 3 share a point, the list starts {1, 3}, and 2 joins if it shares a point with
    // either.
    HRESULT SiblingPlans(LONG p, VARIANT* out) {
        const ChartHeaderRecord* h = engine_->GetChartHeader(id());
        if (!h) return E_ACCESSDENIED;
        const int highest = h->catalogue.planCount;
        const PlanDescriptionRecord* d = p >= 0 && p <= highest ? engine_->GetPlanDescription(id(), p, 0) : nullptr;
        if (!d) return E_INVALIDARG;
        if (!IsEmptyMainPlan(d, p)) {
            out->vt = VT_I4;
            out->lVal = p;
            return S_OK;
        }
        struct Group {
            int32_t scale;
            std::vector<int> plans;
        };
        std::vector<Group> groups;
        for (int q = 1; q <= highest; ++q) {
            const PlanDescriptionRecord* dq = engine_->GetPlanDescription(id(), q, 0);
            if (!dq) continue;
            auto it = std::find_if(groups.begin(), groups.end(),
                                   [&](const Group& g) { return g.scale == dq->catalogue.scale; });
            if (it == groups.end()) it = groups.insert(groups.end(), Group{dq->catalogue.scale, {}});
            it->plans.push_back(q);
        }
        for (const Group& g : groups) {
            // A scale held by one plan alone can form no pair.
            if (g.plans.size() < 2) continue;
            std::vector<LONG> result;
            // Stopping on a non-empty result ends the outer loop too, since the break leaves only
            // the inner one.
            for (size_t i = 0; i < g.plans.size() && result.empty(); ++i)
                for (size_t j = i + 1; j < g.plans.size(); ++j)
                    if (PlansShareTestPoint(g.plans[i], g.plans[j])) {
                        result = {g.plans[i], g.plans[j]};
                        break;
                    }
            if (result.empty()) continue;
            // Each remaining plan is checked once, in group order, against every plan already in
            // the list at that moment. A plan that links only to a plan added after it is left
            // out.
            for (int q : g.plans) {
                if (std::find(result.begin(), result.end(), q) != result.end()) continue;
                const size_t n = result.size();
                for (size_t k = 0; k < n; ++k)
                    if (PlansShareTestPoint(int(result[k]), q)) {
                        result.push_back(q);
                        break;
                    }
            }
            return LongsToVariant(result.data(), result.size(), out) ? S_OK : E_OUTOFMEMORY;
        }
        out->vt = VT_NULL;
        return S_FALSE;
    }

    // Ordered by plan, then sub-plan; GetPlanByPoint relies on this order for its priority.
    std::vector<PlanRow> plans_;
    // One decoded tile, reused for every tile of each ComposeRaster call.
    BYTE tile_[kTilePixels];
};

namespace {
// GetPlanByPoint for a late-bound caller: the plan index goes through the
// third argument and, when the caller gives a fourth, the sub-plan index
// through it; a point no plan covers leaves both untouched.
HRESULT PlanByPointThunk(void* self, zl::DispCall& call) {
    // The sub-plan argument is optional, so three or four arguments are accepted.
    if (call.Count() != 3 && call.Count() != 4) return DISP_E_BADPARAMCOUNT;
    LONG x = 0, y = 0;
    HRESULT hr;
    if (FAILED(hr = call.GetLong(0, &x)) || FAILED(hr = call.GetLong(1, &y))) return hr;
    const VARIANT* sub = call.Raw(3);
    // A fourth argument that is the missing-parameter marker counts as no argument.
    const bool wantsSub = sub && !(sub->vt == VT_ERROR && sub->scode == DISP_E_PARAMNOTFOUND);
    // Both variables are checked before the lookup: a refused call writes neither.
    if (FAILED(hr = call.CheckOut(2, VT_I4)) || (wantsSub && FAILED(hr = call.CheckOut(3, VT_I4)))) return hr;
    LONG plan = 0, subPlan = 0;
    // The sub-plan pointer is passed only when the caller asked for it.
    hr = static_cast<TesselChart*>(self)->GetPlanByPoint(x, y, &plan, wantsSub ? &subPlan : nullptr);
    // S_FALSE (no plan under the point) and failures return before either output is written.
    if (hr != S_OK) return hr;
    if (HRESULT put = call.PutOut(2, plan); FAILED(put)) return put;
    if (wantsSub)
        if (HRESULT put = call.PutOut(3, subPlan); FAILED(put)) return put;
    return hr;
}
}  // namespace

// The type library does not describe the chart; late-bound callers find its
// members by name, numbered in the interface's order.
zl::DispTable TesselChart::DispatchTable() {
    using C = TesselChart;
    // GetPlanByPoint goes through a thunk because its last by-reference argument is optional. The
    // "?" in its name list marks that argument.
    static const zl::DispEntry table[] = {
        {"Owner", 1, DISPATCH_PROPERTYGET, zl::DispMethod<&C::get_Owner>()},
        {"Description", 2, DISPATCH_PROPERTYGET, zl::DispMethod<&C::get_Description>()},
        {"Metrics", 3, DISPATCH_PROPERTYGET, zl::DispMethod<&C::get_Metrics>()},
        {"PlansNumber", 4, DISPATCH_PROPERTYGET, zl::DispMethod<&C::get_PlansNumber>()},
        {"GetPlanByIndex", 5, DISPATCH_METHOD, zl::DispMethod<&C::GetPlanByIndex>(), "PlanIndex"},
        {"PalettesNumber", 6, DISPATCH_PROPERTYGET, zl::DispMethod<&C::get_PalettesNumber>()},
        {"GetPaletteByIndex", 7, DISPATCH_METHOD, zl::DispMethod<&C::GetPaletteByIndex>(), "PaletteIndex"},
        {"GetPaletteByType", 8, DISPATCH_METHOD, zl::DispMethod<&C::GetPaletteByType>(), "PaletteType"},
        {"GetRaster", 9, DISPATCH_METHOD, zl::DispMethod<&C::GetRaster>(),
         "Left,Top,Right,Bottom,bLowRaster,bHideUpdates"},
        {"GetVolume", 10, DISPATCH_METHOD, zl::DispMethod<&C::GetVolume>(), "bUpdateVolume"},
        {"GetSiblingPlans", 11, DISPATCH_METHOD, zl::DispMethod<&C::GetSiblingPlans>(), "PlanIndex"},
        {"GetUpdatedTiles", 12, DISPATCH_METHOD, zl::DispMethod<&C::GetUpdatedTiles>()},
        {"GetPlanByPoint", 13, DISPATCH_METHOD,
         zl::DispThunkWith<VT_EMPTY, VT_I4, VT_I4, VT_BYREF | VT_I4, VT_BYREF | VT_I4>(&PlanByPointThunk),
         "X,Y,pPlanIndex,pSubPlanIndex?"},
        {"ChartID", 14, DISPATCH_PROPERTYGET, zl::DispMethod<&C::get_ChartID>()},
    };
    return table;
}

// The chart is initialised before it is handed out. The caller gets its own reference, while the
// local owner's reference goes when the function returns. A failed MakeObject gives E_ABORT.
HRESULT CreateChartObject(const char* chartId, ITesselDatabase* owner, ChartDatabaseEngine* engine,
                          ErrorsCollection* errors, IUnknown** out) {
    auto object = TesselChart::MakeObject();
    if (!object) return E_ABORT;
    object->Init(chartId, owner, engine, errors);
    *out = static_cast<ITesselChart*>(object.get());
    (*out)->AddRef();
    return S_OK;
}

}  // namespace rasterdb
