// TesselPresentation: Draw, its properties and interfaces, and the plan
// clip regions and update outlines it draws with.
#include "TesselPresentation.h"

#include <algorithm>
#include <cstring>

#include "ComSupport.h"
#include "PlanTransform.h"
#include "platform/oleauto.h"
#include "platform/owners.h"
#include "rasterdb/HcrfRecords.h"
#include "rasterdb/MethodWrapper.h"

namespace rasterdb {

namespace {
// Interface name given to every method's error reporting.
constexpr const char* kInterface = "ITesselPresentation";
// A chart description is accepted as a header only when its bytes total exactly this size.
constexpr size_t kHeaderSize = sizeof(ChartHeaderRecord);
constexpr int kRasterPrinter = 2;  // GetDeviceCaps(TECHNOLOGY) of a raster printer

// Restores what the host had selected into the context when Draw leaves.
class ContextGuard {
public:
    // GetClipRgn returns 1 only when the host has a clip region selected. Otherwise the saved
    // handle is dropped, so the destructor selects null and leaves the context unclipped, as it
    // was found.
    explicit ContextGuard(HDC hdc) : hdc_(hdc), saved_(CreateRectRgn(0, 0, 0, 0)) {
        if (saved_ && GetClipRgn(hdc_, saved_) != 1) {
            DeleteObject(saved_);
            saved_ = 0;
        }
    }
    ~ContextGuard() {
        SelectClipRgn(hdc_, saved_);
        if (saved_) DeleteObject(saved_);
    }

private:
    HDC hdc_;
    HRGN saved_;
};

// The header record of a chart, when its description is exactly one.
bool ReadHeader(ITesselChart* chart, ChartHeaderRecord* header) {
    // Copies the header out of the description variant; a failed call, a non-array value or a size
    // mismatch leaves *header untouched and returns false.
    zl::Variant v;
    ArrayView view;
    const bool ok = SUCCEEDED(chart->get_Description(v.put())) && ViewArray(*v.ptr(), &view) &&
                    view.count * view.elementSize == kHeaderSize;
    if (ok) std::memcpy(header, view.data, kHeaderSize);
    return ok;
}

}  // namespace

// Starts in the same state Reset gives: no interfaces, no active plans and default properties.
TesselPresentation::TesselPresentation() { Reset(); }

// Cached regions are GDI objects owned here and must be deleted.
TesselPresentation::~TesselPresentation() { ClearRegionCache(); }

zl::DispTable TesselPresentation::DispatchTable() {
    static const zl::DispEntry table[] = {
        {"Reset", 1, DISPATCH_METHOD, zl::DispMethod<&TesselPresentation::Reset>()},
        {"Draw", 2, DISPATCH_METHOD, zl::DispMethod<&TesselPresentation::Draw>(), "hdc,rcLeft,rcTop,rcRight,rcBottom"},
        {"Property", 3, DISPATCH_PROPERTYGET, zl::DispMethod<&TesselPresentation::get_Property>(), "Index"},
        {"Property", 3, DISPATCH_PROPERTYPUT, zl::DispMethod<&TesselPresentation::put_Property>(), "Index"},
        {"Interface", 4, DISPATCH_PROPERTYGET, zl::DispMethod<&TesselPresentation::get_Interface>(), "Index"},
        {"Interface", 4, DISPATCH_PROPERTYPUT, zl::DispMethod<&TesselPresentation::put_Interface>(), "Index"},
        {"SetActivePlans", 5, DISPATCH_METHOD, zl::DispMethod<&TesselPresentation::SetActivePlans>(), "Indexes"},
    };
    return table;
}

// Deletes each cached region; null slots are left where CachedRegion grew the vector past indices
// not yet built.
void TesselPresentation::ClearRegionCache() {
    for (HRGN r : regions_)
        if (r) DeleteObject(r);
    regions_.clear();
}

// Drops every held interface and cached region and restores the property defaults; slot 0 of
// properties_ is never used, as indices run from 1 to 10.
HRESULT TesselPresentation::Reset() {
    return zl::ComCall(MethodErrors(kInterface, "Reset", nullptr, nullptr), [&] {
        chart_ = nullptr;
        plan_ = nullptr;
        palette_ = nullptr;
        viewport_ = nullptr;
        activePlans_.clear();
        ClearRegionCache();
        const LONG defaults[11] = {0, 0, -1, -1, -1, -1, 6, 0, 0, 0xFF, 1};
        std::copy(defaults, defaults + 11, properties_);
        return S_OK;
    });
}

// Index must be 1 to 10 and is used directly as the array slot. The three on/off properties are
// stored as 0 or 1, so 5 becomes 1; the rest keep the value as given.
HRESULT TesselPresentation::put_Property(LONG Index, LONG newVal) {
    return zl::ComCall(MethodErrors(kInterface, "put_Property", nullptr, nullptr), [&]() -> HRESULT {
        if (Index < 1 || Index > 10) return E_INVALIDARG;
        const bool flag = Index == Tessel_PRES_PROPERTY_LOWRASTER || Index == Tessel_PRES_PROPERTY_UPDATES_HIDE ||
                          Index == Tessel_PRES_PROPERTY_ERAZEBKGND;
        properties_[Index] = flag ? (newVal != 0 ? 1 : 0) : newVal;
        return S_OK;
    });
}

// Indices 1 to 10 read a property. Indices 256 to 511 return a copy of the clip region of plan
// (Index - 256) as a region handle the caller must delete; on that path, the value already in
// *pVal is read as the device context, with 0 meaning window coordinates.
HRESULT TesselPresentation::get_Property(LONG Index, LONG* pVal) {
    return zl::ComCall(MethodErrors(kInterface, "get_Property", nullptr, nullptr), [&]() -> HRESULT {
        if (!pVal) return E_POINTER;
        if (Index >= 1 && Index <= 10) {
            *pVal = properties_[Index];
            return S_OK;
        }
        if (Index < 256 || Index > 511) return E_INVALIDARG;
        const HRGN region = CachedRegionByIndex(HDC(*pVal), Index - 256);
        if (!region) return E_INVALIDARG;
        // A copy is handed out so the cached region stays valid for later draws.
        const HRGN copy = CreateRectRgn(0, 0, 0, 0);
        if (!copy || CombineRgn(copy, region, 0, RGN_COPY) == ERROR) {
            if (copy) DeleteObject(copy);
            return E_INVALIDARG;
        }
        *pVal = LONG(copy);
        return S_OK;
    });
}

// Returns the held interface for the slot, or null with S_OK when that slot is empty; an unknown
// index gives E_INVALIDARG.
HRESULT TesselPresentation::get_Interface(LONG Index, IUnknown** pVal) {
    return zl::ComCall(MethodErrors(kInterface, "get_Interface", nullptr, nullptr), [&]() -> HRESULT {
        if (!pVal) return E_POINTER;
        IUnknown* p = nullptr;
        switch (Index) {
        case Tessel_PRES_INTERFACE_CHART: p = chart_.get(); break;
        case Tessel_PRES_INTERFACE_PLAN: p = plan_.get(); break;
        case Tessel_PRES_INTERFACE_PALETTE: p = palette_.get(); break;
        case Tessel_PRES_INTERFACE_MAPVIEWPORT: p = viewport_.get(); break;
        default: return E_INVALIDARG;
        }
        *pVal = ComPtr<IUnknown>(p).Detach();
        return S_OK;
    });
}

namespace {
template <class I>
HRESULT Hold(ComPtr<I>* slot, IUnknown* value) {
    if (!value) {
        *slot = nullptr;
        return S_OK;
    }
    ComPtr<I> p;
    if (FAILED(value->QueryInterface(I::iid, p.put_void()))) return E_INVALIDARG;
    *slot = p;
    return S_OK;
}
}  // namespace

HRESULT TesselPresentation::put_Interface(LONG Index, IUnknown* newVal) {
    return zl::ComCall(MethodErrors(kInterface, "put_Interface", nullptr, nullptr), [&]() -> HRESULT {
        switch (Index) {
        case Tessel_PRES_INTERFACE_CHART: return Hold(&chart_, newVal);
        case Tessel_PRES_INTERFACE_PLAN: return Hold(&plan_, newVal);
        case Tessel_PRES_INTERFACE_PALETTE: return Hold(&palette_, newVal);
        case Tessel_PRES_INTERFACE_MAPVIEWPORT: return Hold(&viewport_, newVal);
        default: return E_INVALIDARG;
        }
    });
}

// Accepts a single VT_I4 index or an array of them. Any other value, or an array that cannot be
// viewed, leaves the list empty, and the call still succeeds.
HRESULT TesselPresentation::SetActivePlans(VARIANT Indexes) {
    return zl::ComCall(MethodErrors(kInterface, "SetActivePlans", nullptr, nullptr), [&] {
        activePlans_.clear();
        ArrayView view;
        if (Indexes.vt == VT_I4) {
            activePlans_.push_back(Indexes.lVal);
        } else if (Indexes.vt == (VT_ARRAY | VT_I4) && ViewArray(Indexes, &view)) {
            const auto* v = static_cast<const LONG*>(view.data);
            activePlans_.assign(v, v + view.count);
        }
        return S_OK;
    });
}

// --- plan clip regions -------------------------------------------------------------

void TesselPresentation::AddPlanPolygon(std::vector<Polygon>* list, ITesselPlan* plan, LONG sub,
                                        const VARIANT& border) {
    // The border is a flat array of doubles read as latitude, longitude pairs; fewer than three
    // pairs or an odd count adds no polygon.
    ArrayView view;
    if (!ViewArray(border, &view) || view.elementSize != 8 || view.count < 6 || view.count % 2 != 0) return;
    const auto* d = static_cast<const double*>(view.data);
    Polygon polygon;
    const bool low = properties_[Tessel_PRES_PROPERTY_LOWRASTER] != 0;
    for (size_t i = 0; i + 1 < view.count; i += 2) {
        POINT p{0, 0};
        // Local (non-WGS) coefficients are used, and a failed conversion drops the whole polygon
        // rather than leaving a gap in it.
        if (FAILED(plan->Geo2Map(sub, 0, d[i + 1], d[i], &p.x, &p.y))) return;
        // Low-raster pixels are one sixth of full-raster pixels: full pixel 600 becomes 100.
        if (low) {
            p.x /= 6;
            p.y /= 6;
        }
        polygon.push_back(p);
    }
    list->push_back(std::move(polygon));
}

// Adds one polygon per sub-plan border. With failOnCount false, a plan whose sub-plan count cannot
// be read adds nothing and is not an error; an empty main plan reports 0 sub-plans and adds
// nothing either.
HRESULT TesselPresentation::AddPlanSubPlans(std::vector<Polygon>* list, ITesselPlan* plan, bool failOnCount) {
    LONG subs = 0;
    HRESULT hr = plan->get_SubPlansNumber(&subs);
    if (FAILED(hr)) return failOnCount ? hr : S_OK;
    for (LONG s = 0; s < subs; ++s) {
        zl::Variant border;
        hr = plan->get_Metrics(s, border.put());
        if (FAILED(hr)) return hr;
        AddPlanPolygon(list, plan, s, *border.ptr());
    }
    return S_OK;
}

// Fills own with the outlines the region covers, and cut with those it excludes.
HRESULT TesselPresentation::CollectPlanPolygons(ITesselChart* chart, ITesselPlan* plan, std::vector<Polygon>* own,
                                                std::vector<Polygon>* cut) {
    auto planAt = [&](LONG index, ComPtr<ITesselPlan>* out) {
        ComPtr<IUnknown> u;
        return SUCCEEDED(chart->GetPlanByIndex(index, u.put())) && u &&
               SUCCEEDED(u->QueryInterface(ITesselPlan::iid, out->put_void()));
    };
    // Plans are compared by their IUnknown pointers, since COM makes that pointer the identity of
    // an object, whatever interface is held.
    bool same = false;
    if (plan_) {
        ComPtr<IUnknown> a, b;
        plan->QueryInterface(IUnknown::iid, a.put_void());
        plan_->QueryInterface(IUnknown::iid, b.put_void());
        same = a.get() == b.get();
    }
    HRESULT hr;
    // Only the presentation's own plan uses the active-plan list: it is drawn as the union of the
    // listed plans, and indices the chart cannot supply are skipped.
    if (same && !activePlans_.empty()) {
        for (LONG index : activePlans_) {
            ComPtr<ITesselPlan> p;
            if (!planAt(index, &p)) continue;
            if (FAILED(hr = AddPlanSubPlans(own, p.get(), false))) return hr;
        }
    } else if (FAILED(hr = AddPlanSubPlans(own, plan, true))) {
        return hr;
    }
    LONG index = -1, plans = 0;
    // For the main plan, every further plan not in the active list goes to cut, so the main plan's
    // region leaves out their areas.
    if (SUCCEEDED(plan->get_PlanIndex(&index)) && index == 0 && SUCCEEDED(chart->get_PlansNumber(&plans))) {
        for (LONG k = 1; k < plans; ++k) {
            if (std::find(activePlans_.begin(), activePlans_.end(), k) != activePlans_.end()) continue;
            ComPtr<ITesselPlan> p;
            if (!planAt(k, &p)) continue;
            if (FAILED(hr = AddPlanSubPlans(cut, p.get(), false))) return hr;
        }
    }
    return S_OK;
}

namespace {

// What a device context can show, in its window coordinates or (with
// `device`) its device coordinates: its surface as far as the window system
// lets it be seen, whatever clip the host has selected, with a pixel to
// spare on every side.  Regions are cut to it: a plan's outline in a view
// zoomed far out runs across some 2^30 rows, of which the device shows a few.
RECT Reach(HDC hdc, bool device) {
    // SaveDC and RestoreDC around the clip removal keep whatever clip the host selected.
    SaveDC(hdc);
    SelectClipRgn(hdc, 0);
    RECT box{0, 0, 0, 0};
    GetClipBox(hdc, &box);
    RestoreDC(hdc, -1);
    // Corners are converted and then sorted, since a mapping mode may reverse either axis.
    if (device) {
        POINT corners[2] = {{box.left, box.top}, {box.right, box.bottom}};
        LPtoDP(hdc, corners, 2);
        box = {std::min(corners[0].x, corners[1].x), std::min(corners[0].y, corners[1].y),
               std::max(corners[0].x, corners[1].x), std::max(corners[0].y, corners[1].y)};
    }
    // An empty box stays empty instead of growing into a 2 by 2 rectangle.
    if (box.left < box.right && box.top < box.bottom) InflateRect(&box, 1, 1);
    return box;
}

// Closes the ring if needed, moves it to device coordinates when a context is given, and builds an
// alternate-fill region limited to reach; an empty list gives no region.
HRGN PolygonRegion(std::vector<POINT> points, HDC hdc, const RECT& reach) {
    if (points.empty()) return 0;
    if (points.back().x != points.front().x || points.back().y != points.front().y) points.push_back(points.front());
    if (hdc) LPtoDP(hdc, points.data(), int(points.size()));
    return zl::CreatePolygonRgnWithin(points.data(), int(points.size()), ALTERNATE, &reach);
}

}  // namespace

// The region is in hdc's device coordinates, or in window coordinates limited by reach_ when hdc
// is null. Own polygons are joined, cut polygons are removed, and the result is intersected with
// dest; on success the caller owns *region.
HRESULT TesselPresentation::BuildPlanClipRegion(ITesselChart* chart, ITesselPlan* plan, const RECT& dest, HDC hdc,
                                                HRGN* region) {
    *region = 0;
    if (!viewport_) return E_FAIL;
    std::vector<Polygon> own, cut;
    HRESULT hr = CollectPlanPolygons(chart, plan, &own, &cut);
    if (FAILED(hr)) return hr;
    HRGN acc = 0;
    const RECT reach = hdc ? Reach(hdc, true) : reach_;
    auto toRegion = [&](const Polygon& polygon) -> HRGN {
        std::vector<POINT> w(polygon.size());
        // Polygons are held in raster pixels, and the viewport turns them into window coordinates.
        for (size_t i = 0; i < polygon.size(); ++i) viewport_->Map2Win(polygon[i].x, polygon[i].y, &w[i].x, &w[i].y);
        return PolygonRegion(std::move(w), hdc, reach);
    };
    for (size_t i = 0; i < own.size() + cut.size(); ++i) {
        const bool isCut = i >= own.size();
        const HRGN r = toRegion(isCut ? cut[i - own.size()] : own[i]);
        if (!r) {
            if (acc) DeleteObject(acc);
            return E_FAIL;
        }
        // The first own polygon starts the accumulator. Because own polygons come first in the
        // loop, a cut is never applied before the accumulator exists; with no own polygon at all,
        // the result is E_FAIL.
        if (!acc && !isCut) {
            acc = r;
            continue;
        }
        if (acc) CombineRgn(acc, acc, r, isCut ? RGN_DIFF : RGN_OR);
        DeleteObject(r);
    }
    if (!acc) return E_FAIL;
    // dest is given as a closed polygon so that it goes through the same coordinate conversion and
    // limit as the outlines.
    const HRGN rect = PolygonRegion({{dest.left, dest.top}, {dest.right, dest.top}, {dest.right, dest.bottom},
                                     {dest.left, dest.bottom}, {dest.left, dest.top}},
                                    hdc, reach);
    if (!rect) {
        DeleteObject(acc);
        return E_FAIL;
    }
    const int kind = CombineRgn(rect, rect, acc, RGN_AND);
    DeleteObject(acc);
    if (kind == ERROR) {
        DeleteObject(rect);
        return E_FAIL;
    }
    *region = rect;
    return S_OK;
}

// Regions are cached by plan index until the next Draw or Reset and are built with that Draw's
// dest_; the cache keeps ownership of them.
HRGN TesselPresentation::CachedRegion(HDC hdc, LONG planIndex, ITesselPlan* plan) {
    if (planIndex < 0 || !chart_) return 0;
    if (size_t(planIndex) < regions_.size() && regions_[size_t(planIndex)]) return regions_[size_t(planIndex)];
    HRGN region = 0;
    if (FAILED(BuildPlanClipRegion(chart_.get(), plan, dest_, hdc, &region)) || !region) return 0;
    // Growing fills the new slots with null, which later lookups treat as not yet built.
    if (regions_.size() <= size_t(planIndex)) regions_.resize(size_t(planIndex) + 1, 0);
    regions_[size_t(planIndex)] = region;
    return region;
}

HRGN TesselPresentation::CachedRegionOfOwnPlan(HDC hdc) {
    LONG index = -1;
    if (!plan_ || FAILED(plan_->get_PlanIndex(&index))) return 0;
    return CachedRegion(hdc, index, plan_.get());
}

// Looks for a cached region first; otherwise the chart supplies the plan for the index. A negative
// index finds nothing cached and reaches CachedRegion, which refuses it.
HRGN TesselPresentation::CachedRegionByIndex(HDC hdc, LONG planIndex) {
    if (!chart_) return 0;
    if (planIndex >= 0 && size_t(planIndex) < regions_.size() && regions_[size_t(planIndex)])
        return regions_[size_t(planIndex)];
    ComPtr<IUnknown> u;
    ComPtr<ITesselPlan> p;
    if (FAILED(chart_->GetPlanByIndex(planIndex, u.put())) || !u ||
        FAILED(u->QueryInterface(ITesselPlan::iid, p.put_void())))
        return 0;
    return CachedRegion(hdc, planIndex, p.get());
}

// --- update outlines --------------------------------------------------------------------

void TesselPresentation::DrawUpdateOutlines(HDC hdc) {
    // Draws the outlines of groups of tiles that share an update value. The chart must report S_OK
    // and a grid of 4-byte values sized exactly tilesAcross by tilesDown from its header;
    // otherwise nothing is drawn.
    zl::Variant tiles;
    ChartHeaderRecord header;
    ArrayView view;
    const HRESULT hr = chart_->GetUpdatedTiles(tiles.put());
    const bool ok = hr == S_OK && ReadHeader(chart_.get(), &header) && ViewArray(*tiles.ptr(), &view) &&
                    view.elementSize == 4 && header.tilesAcross > 0 && header.tilesDown > 0 &&
                    view.count == size_t(header.tilesAcross) * size_t(header.tilesDown);
    if (!ok) return;
    const LONG* u = static_cast<const LONG*>(view.data);
    const int across = header.tilesAcross, down = header.tilesDown;
    // Pen colour and width come from the properties, and square end caps extend each line past its
    // end points so that the edges join at the corners.
    LOGBRUSH brush{BS_SOLID, COLORREF(properties_[Tessel_PRES_PROPERTY_UPDATES_RECT_COLOR]), 0};
    const HPEN pen = ExtCreatePen(PS_GEOMETRIC | PS_SOLID | PS_ENDCAP_SQUARE,
                                  DWORD(properties_[Tessel_PRES_PROPERTY_UPDATES_RECT_WIDTH]), &brush, 0, nullptr);
    const HGDIOBJ oldPen = SelectObject(hdc, pen);
    const bool low = properties_[Tessel_PRES_PROPERTY_LOWRASTER] != 0;
    auto at = [&](int r, int c) { return u[size_t(r) * size_t(across) + size_t(c)]; };
    for (int r = 0; r < down; ++r) {
        for (int c = 0; c < across; ++c) {
            const LONG v = at(r, c);
            // A tile draws its upper edge when its value differs from the tile above, and its left
            // edge when its value differs from the tile to its left; in the grid's first row or
            // column, a non-zero value counts as different.
            const bool first = r == 0 ? v != 0 : at(r - 1, c) != v;
            const bool left = c == 0 ? v != 0 : at(r, c - 1) != v;
            // Bottom and right edges are drawn only in the grid's last row and column, and only
            // for non-zero tiles; inner ones are drawn as the upper or left edges of the next
            // tile.
            const bool last = r == down - 1 && v != 0;
            const bool right = c == across - 1 && v != 0;
            if (!first && !left && !last && !right) continue;
            // Tiles are 128 full-raster pixels square: row 1, column 2 spans x 256 to 384 and y
            // 128 to 256, or x 42 to 64 and y 21 to 42 in low raster.
            LONG px1 = 128 * c, py1 = 128 * r, px2 = 128 * c + 128, py2 = 128 * r + 128;
            if (low) {
                px1 /= 6;
                py1 /= 6;
                px2 /= 6;
                py2 /= 6;
            }
            LONG x1, y1, x2, y2;
            viewport_->Map2Win(px1, py1, &x1, &y1);
            viewport_->Map2Win(px2, py2, &x2, &y2);
            if (first) {
                MoveToEx(hdc, x1, y1, nullptr);
                LineTo(hdc, x2, y1);
            }
            if (left) {
                MoveToEx(hdc, x1, y2, nullptr);
                LineTo(hdc, x1, y1);
            }
            if (last) {
                MoveToEx(hdc, x2, y2, nullptr);
                LineTo(hdc, x1, y2);
            }
            if (right) {
                MoveToEx(hdc, x2, y1, nullptr);
                LineTo(hdc, x2, y2);
            }
        }
    }
    // Restoring the old pen before deleting the new one keeps the context from holding a deleted
    // object.
    SelectObject(hdc, oldPen);
    if (pen) DeleteObject(pen);
}

// --- drawing ---------------------------------------------------------------------------

namespace {
// An opaque ExtTextOut with an empty string fills rc with the background colour, and the previous
// colour is then put back.
void FillSolid(HDC hdc, const RECT& rc, COLORREF colour) {
    const COLORREF old = SetBkColor(hdc, colour);
    ExtTextOutA(hdc, 0, 0, ETO_OPAQUE, &rc, "", 0, nullptr);
    SetBkColor(hdc, old);
}

// Erases (to black) what the raster will not cover: the window outside the
// rectangle the raster is stretched to and, when the raster is clipped to
// the plan region (device coordinates), the part of that rectangle outside
// the region.  Erasing the whole window first would write every pixel twice.
void EraseAroundRaster(HDC hdc, const RECT& window, const RECT& painted, HRGN clip) {
    // First pass: black everywhere in the window except the painted rectangle.
    SaveDC(hdc);
    ExcludeClipRect(hdc, painted.left, painted.top, painted.right, painted.bottom);
    FillSolid(hdc, window, 0);
    RestoreDC(hdc, -1);
    if (!clip) return;
    SaveDC(hdc);
    // Second pass: black inside the painted rectangle wherever the plan region does not reach,
    // skipped when either clip step leaves nothing.
    if (IntersectClipRect(hdc, painted.left, painted.top, painted.right, painted.bottom) != NULLREGION &&
        ExtSelectClipRgn(hdc, clip, RGN_DIFF) != NULLREGION)
        FillSolid(hdc, painted, 0);
    RestoreDC(hdc, -1);
}

// Bound of the destination rectangle's coordinates: far beyond any device,
// and twice it still fits a LONG.
constexpr int64_t kDrawLimit = int64_t(1) << 29;

// Monochrome 8 by 8 patterns for outside values 4 to 7, one byte per row.
const BYTE kPatterns[4][8] = {
    {0, 0, 0, 0, 0, 0, 0, 0},
    {0x88, 0x00, 0x22, 0x00, 0x88, 0x00, 0x22, 0x00},
    {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55},
    {0xFF, 0xAA, 0xFF, 0xAA, 0xFF, 0xAA, 0xFF, 0xAA},
};
}  // namespace

// Drops the cached regions first, because they depend on the viewport and destination of a single
// draw. An hdc of 0, or an empty or inverted rectangle, gives E_INVALIDARG before anything is
// drawn.
HRESULT TesselPresentation::Draw(LONG hdc, LONG rcLeft, LONG rcTop, LONG rcRight, LONG rcBottom) {
    return zl::ComCall(MethodErrors(kInterface, "Draw", nullptr, nullptr), [&]() -> HRESULT {
        ClearRegionCache();
        if (hdc == 0 || rcLeft >= rcRight || rcTop >= rcBottom) return E_INVALIDARG;
        // The guard's destructor runs after DrawImpl returns, restoring the host's clip whatever
        // path DrawImpl took.
        const ContextGuard guard{HDC(hdc)};
        return DrawImpl(HDC(hdc), RECT{rcLeft, rcTop, rcRight, rcBottom});
    });
}

// Maps window rectangle w to raster pixels, cuts that to the chart or to the host's map clip, and
// fetches those pixels as 8-bit palette indices. It then stretches them into the matching window
// rectangle and adds the plan marking chosen by the outside property.
HRESULT TesselPresentation::DrawImpl(HDC hdc, const RECT& w) {
    const bool erase = properties_[Tessel_PRES_PROPERTY_ERAZEBKGND] != 0;
    // Each failure path blackens the window first when erasing is on.
    auto fail = [&](HRESULT hr) {
        if (erase) FillSolid(hdc, w, 0);
        return hr;
    };
    if (!chart_ || !plan_ || !palette_ || !viewport_) return fail(E_NOINTERFACE);

    zl::Variant paletteValue;
    // A palette that cannot be read blackens the window even when erasing is off.
    if (FAILED(palette_->get_Palette(paletteValue.put()))) {
        FillSolid(hdc, w, 0);
        return E_NOINTERFACE;
    }
    ArrayView pv;
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colours[256];
    } info{};
    // The palette must be exactly 256 four-byte entries, the colour table of an 8-bit DIB; it is
    // copied so that the variant can be released at once.
    const bool paletteOk = ViewArray(*paletteValue.ptr(), &pv) && pv.count == 256 && pv.elementSize == 4;
    if (paletteOk) std::memcpy(info.colours, pv.data, sizeof info.colours);
    paletteValue = zl::Variant();
    if (!paletteOk) return fail(E_NOINTERFACE);

    LONG xa, ya, xb, yb;
    // Window top-left gives (xa, ya) and bottom-right gives (xb, yb). Because window y runs
    // opposite raster y, ya is the larger, so v is ordered left, top, right, bottom in raster
    // pixels.
    if (FAILED(viewport_->Win2Map(w.left, w.top, &xa, &ya)) || FAILED(viewport_->Win2Map(w.right, w.bottom, &xb, &yb)))
        return fail(E_FAIL);
    const RECT v{xa, yb, xb, ya};

    const bool low = properties_[Tessel_PRES_PROPERTY_LOWRASTER] != 0;
    ChartHeaderRecord header;
    // Without a readable header, the raster is taken as 128 by 128 tiles of 128 pixels each.
    LONG across = 128, down = 128;
    if (ReadHeader(chart_.get(), &header)) {
        across = low ? header.lowTilesAcross : header.tilesAcross;
        down = low ? header.lowTilesDown : header.tilesDown;
    }
    RECT r{0, 0, LONG(int64_t(128) * across), LONG(int64_t(128) * down)};
    const LONG* clip = properties_ + Tessel_PRES_PROPERTY_MAPCLIP_LEFT;
    // The map clip replaces the whole extent only when all four values are set (not -1) and
    // ordered.
    if (clip[0] != -1 && clip[1] != -1 && clip[2] != -1 && clip[3] != -1 && clip[0] < clip[2] && clip[1] < clip[3])
        r = RECT{clip[0], clip[1], clip[2], clip[3]};

    const RECT s{std::max(v.left, r.left), std::max(v.top, r.top), std::min(v.right, r.right),
                 std::min(v.bottom, r.bottom)};
    // No overlap between the view and the raster means nothing to draw, reported as S_FALSE.
    if (s.left >= s.right || s.top >= s.bottom) return fail(S_FALSE);

    LONG mul = 1, div = 1;
    viewport_->GetScaleFactor(&mul, &div);
    // k is window units per raster pixel; a zero divisor gives 0, which collapses d onto w's
    // edges.
    const double k = div != 0 ? double(mul) / double(div) : 0.0;
    // The view's corners come saturated from the viewport when the host zooms far
    // out, so the differences are taken wide; D is then kept within a range where
    // its width, height and one-unit margins still fit 32 bits.
    auto shift = [k](LONG from, LONG to) { return int64_t(SaturatingTruncate(double(int64_t(to) - int64_t(from)) * k)); };
    auto edge = [](int64_t v) { return LONG(std::clamp<int64_t>(v, -kDrawLimit, kDrawLimit)); };
    // Each edge of w moves by the raster pixels cut from that side, times k: with k 2, v.left 100
    // and s.left 110, d.left is w.left + 20. The top edge moves by the rows cut below v.bottom,
    // since raster y grows upward in the window.
    const RECT d{edge(w.left + shift(v.left, s.left)), edge(w.top - shift(v.bottom, s.bottom)),
                 edge(w.right + shift(v.right, s.right)), edge(w.bottom - shift(v.top, s.top))};
    dest_ = d;
    // Window-coordinate limit kept for regions built without a device context.
    reach_ = Reach(hdc, false);

    const LONG outside = properties_[Tessel_PRES_PROPERTY_OUTSIDE];
    // Outside 0 uses no region and outside 8 builds its own later, so only the other values fetch
    // the cached region of the presentation's plan.
    const HRGN planRegion = outside != 0 && outside != 8 ? CachedRegionOfOwnPlan(hdc) : 0;

    // A host-given clip rectangle may span more than 32 bits can count; no raster
    // row that wide can be fetched.
    const int64_t wideWidth = int64_t(s.right) - s.left, wideHeight = int64_t(s.bottom) - s.top;
    // The fetched row is widened to a multiple of 4 bytes, the DIB row alignment for 8-bit pixels.
    // From s.left 0, width 10 fetches to 12, and width 8 also fetches to 12, because an exact
    // multiple still gains 4.
    const int64_t wideRight64 = int64_t(s.right) + (4 - wideWidth % 4);
    if (wideWidth > INT32_MAX || wideHeight > INT32_MAX || wideRight64 > INT32_MAX) return fail(S_FALSE);
    const LONG sourceWidth = LONG(wideWidth), sourceHeight = LONG(wideHeight);
    const LONG wideRight = LONG(wideRight64);
    zl::Variant raster;
    if (FAILED(chart_->GetRaster(s.left, s.top, wideRight, s.bottom, low ? 1 : 0,
                                 properties_[Tessel_PRES_PROPERTY_UPDATES_HIDE], raster.put())))
        return fail(S_FALSE);
    ArrayView pixels;
    const LONG rowWidth = wideRight - s.left;
    // Each pixel is one element, so the array must hold exactly rowWidth times sourceHeight
    // values.
    if (!ViewArray(*raster.ptr(), &pixels) || pixels.count != size_t(rowWidth) * size_t(sourceHeight))
        return fail(S_FALSE);
    info.header.biSize = 40;
    info.header.biWidth = rowWidth;
    // A negative height makes the DIB top-down, so the first fetched row is the first bitmap row.
    info.header.biHeight = -sourceHeight;
    info.header.biPlanes = 1;
    info.header.biBitCount = 8;
    info.header.biCompression = BI_RGB;

    // The painted area and the StretchDIBits destination are both d shifted down one unit, so the
    // erase leaves exactly the stretched area.
    if (erase) EraseAroundRaster(hdc, w, RECT{d.left, d.top + 1, d.right, d.bottom + 1}, outside == 1 ? planRegion : 0);
    if (outside == 1 && planRegion) {
        // A plan region with nothing visible leaves no raster to show, and that still counts as
        // success.
        if (SelectClipRgn(hdc, planRegion) == NULLREGION) return S_OK;
    }
    // Only sourceWidth of each padded row is stretched, so the extra columns fetched for alignment
    // are never shown.
    StretchDIBits(hdc, d.left, d.top + 1, d.right - d.left, d.bottom - d.top, 0, 0, sourceWidth, sourceHeight,
                  pixels.data, reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS, SRCCOPY);
    // The pixel array is released before the outline and marking passes.
    raster = zl::Variant();
    if (properties_[Tessel_PRES_PROPERTY_UPDATES_RECT_WIDTH] != 0) DrawUpdateOutlines(hdc);
    // Outside 1 clipped the raster to the plan region, so that clip is removed again here.
    if (outside == 1) {
        SelectClipRgn(hdc, 0);
    } else if (outside == 8) {
        // Outside 8 inverts the part of d that lies outside the plan region, which is built in
        // window coordinates (hdc 0) from the current d.
        const HRGN a = CreateRectRgn(d.left, d.top, d.right, d.bottom);
        HRGN b = 0;
        if (a && SUCCEEDED(BuildPlanClipRegion(chart_.get(), plan_.get(), d, 0, &b)) && b) {
            if (CombineRgn(a, a, b, RGN_DIFF) != NULLREGION) InvertRgn(hdc, a);
        }
        if (a) DeleteObject(a);
        if (b) DeleteObject(b);
    } else if (outside != 0 && planRegion) {
        MarkOutside(hdc, w, d, planRegion, reinterpret_cast<const BYTE*>(info.colours));
    }
    return S_OK;
}

// Covers the part of d, grown by one unit upward and to the right, that lies outside the plan
// region, using the colour of palette entry 0. Outside values 2 and 3 use hatch brushes, and 4 to
// 7 use the pattern bitmaps.
void TesselPresentation::MarkOutside(HDC hdc, const RECT& w, const RECT& d, HRGN clip, const BYTE* palette) {
    const LONG outside = properties_[Tessel_PRES_PROPERTY_OUTSIDE];
    if (outside < 2 || outside > 7) return;
    std::vector<POINT> outline{{d.left, d.top - 1}, {d.right + 1, d.top - 1}, {d.right + 1, d.bottom},
                               {d.left, d.bottom}, {d.left, d.top - 1}};
    LPtoDP(hdc, outline.data(), int(outline.size()));
    const RECT reach = Reach(hdc, true);
    const HRGN f = zl::CreatePolygonRgnWithin(outline.data(), int(outline.size()), ALTERNATE, &reach);
    if (!f) return;
    // Nothing left outside the plan region means nothing to mark.
    if (CombineRgn(f, f, clip, RGN_DIFF) == NULLREGION) {
        DeleteObject(f);
        return;
    }
    // Palette entries are stored as blue, green, red, so the bytes are reversed for RGB.
    const COLORREF c = RGB(palette[2], palette[1], palette[0]);
    const HGDIOBJ nullPen = GetStockObject(NULL_PEN);
    // Hatches are drawn with a null pen and a transparent background, so only the hatch lines
    // change the picture.
    if (outside <= 3) {
        const HBRUSH brush = CreateHatchBrush(outside == 2 ? HS_CROSS : HS_DIAGCROSS, c);
        const HGDIOBJ oldBrush = SelectObject(hdc, brush);
        const HGDIOBJ oldPen = SelectObject(hdc, nullPen);
        const int oldMode = SetBkMode(hdc, TRANSPARENT);
        SelectClipRgn(hdc, f);
        Rectangle(hdc, d.left, d.top - 1, d.right + 1, d.bottom);
        SelectClipRgn(hdc, 0);
        SelectObject(hdc, oldPen);
        SelectObject(hdc, oldBrush);
        SetBkMode(hdc, oldMode);
        DeleteObject(brush);
    } else {
        // CreateBitmap expects each row padded to a 16-bit boundary, so each pattern byte goes in
        // the first byte of its two-byte row.
        BYTE rows[16] = {};  // 1-bit rows padded to 16 bits
        for (int i = 0; i < 8; ++i) rows[2 * i] = kPatterns[outside - 4][i];
        const HBITMAP bitmap = CreateBitmap(8, 8, 1, 1, rows);
        const HBRUSH brush = bitmap ? CreatePatternBrush(bitmap) : 0;
        if (bitmap) DeleteObject(bitmap);
        if (brush) {
            const HGDIOBJ oldBrush = SelectObject(hdc, brush);
            const HGDIOBJ oldPen = SelectObject(hdc, nullPen);
            const int oldRop = GetROP2(hdc);
            const COLORREF oldText = GetTextColor(hdc), oldBk = GetBkColor(hdc);
            SelectClipRgn(hdc, f);
            // With a monochrome pattern brush, the text and background colours give the colours of
            // the bitmap's bits. A first pass, with colours and raster operation chosen by device
            // technology, prepares the area; the final pass then merges the pattern with the
            // palette colour as background.
            if (GetDeviceCaps(hdc, TECHNOLOGY) == kRasterPrinter) {
                SetTextColor(hdc, RGB(0, 0, 0));
                SetBkColor(hdc, RGB(255, 255, 255));
                SetROP2(hdc, R2_MERGEPEN);
                Rectangle(hdc, d.left, d.top - 1, d.right + 1, d.bottom);
                SetROP2(hdc, R2_XORPEN);
                Rectangle(hdc, w.left, w.top, w.right, w.bottom);
            } else {
                SetTextColor(hdc, RGB(255, 255, 255));
                SetBkColor(hdc, RGB(0, 0, 0));
                SetROP2(hdc, R2_MASKPEN);
                Rectangle(hdc, d.left, d.top - 1, d.right + 1, d.bottom);
                SetTextColor(hdc, RGB(0, 0, 0));
            }
            SetBkColor(hdc, c);
            SetROP2(hdc, R2_MERGEPEN);
            Rectangle(hdc, d.left, d.top - 1, d.right + 1, d.bottom);
            // Every context setting changed above is put back before the brush is deleted.
            SelectClipRgn(hdc, 0);
            SetROP2(hdc, oldRop);
            SetTextColor(hdc, oldText);
            SetBkColor(hdc, oldBk);
            SelectObject(hdc, oldPen);
            SelectObject(hdc, oldBrush);
            DeleteObject(brush);
        }
    }
    DeleteObject(f);
}

}  // namespace rasterdb
