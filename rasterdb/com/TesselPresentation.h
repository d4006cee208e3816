// TesselPresentation: draws a chart plan into a device context.  The host
// hands it the chart, the plan, a palette and a TesselMapViewport, sets its
// properties and calls Draw with a window rectangle: Draw fetches the
// visible raster from the chart, stretches it through the palette as an
// 8-bit bitmap by the viewport's scale, outlines updated tiles and treats
// what lies outside the plan (clip, hatch, pattern or invert) through the
// plan's clip region.  Regions are cached per plan index for one drawing.
// Whatever Draw selects into the context (pens, brushes, modes, colours,
// clip region) is restored when it returns, the host's clip region included.
#pragma once

#include <vector>

#include "TesselLibrary.h"
#include "interfaces/tessel.h"
#include "platform/com_ptr.h"
#include "platform/comobject.h"
#include "platform/dispatch.h"
#include "platform/gdi.h"

namespace rasterdb {

class TesselPresentation
    : public zl::ComObject<TesselPresentation, zl::DispatchImpl<TesselPresentation, ITesselPresentation>> {
public:
    static const zl::TypeLibrary& TypeLib() { return TesselLibrary(); }
    TesselPresentation();
    ~TesselPresentation() override;
    static zl::DispTable DispatchTable();

    HRESULT Reset() override;
    HRESULT Draw(LONG hdc, LONG rcLeft, LONG rcTop, LONG rcRight, LONG rcBottom) override;
    HRESULT get_Property(LONG Index, LONG* pVal) override;
    HRESULT put_Property(LONG Index, LONG newVal) override;
    HRESULT get_Interface(LONG Index, IUnknown** pVal) override;
    HRESULT put_Interface(LONG Index, IUnknown* newVal) override;
    HRESULT SetActivePlans(VARIANT Indexes) override;

    // A polygon in raster pixels.
    using Polygon = std::vector<POINT>;
    HRESULT CollectPlanPolygons(ITesselChart* chart, ITesselPlan* plan, std::vector<Polygon>* own,
                                std::vector<Polygon>* cut);
    // A new region (the caller's) of the plan clipped to dest, in window or (with hdc) device coordinates.
    // It is also cut to what the device can show (without hdc, the device of the last Draw), so a view
    // zoomed far out costs no more than the device's rows.
    HRESULT BuildPlanClipRegion(ITesselChart* chart, ITesselPlan* plan, const RECT& dest, HDC hdc, HRGN* region);

private:
    HRESULT DrawImpl(HDC hdc, const RECT& window);
    void ClearRegionCache();
    void AddPlanPolygon(std::vector<Polygon>* list, ITesselPlan* plan, LONG sub, const VARIANT& border);
    HRESULT AddPlanSubPlans(std::vector<Polygon>* list, ITesselPlan* plan, bool failOnCount);
    HRGN CachedRegion(HDC hdc, LONG planIndex, ITesselPlan* plan);
    HRGN CachedRegionOfOwnPlan(HDC hdc);
    HRGN CachedRegionByIndex(HDC hdc, LONG planIndex);
    void DrawUpdateOutlines(HDC hdc);
    void MarkOutside(HDC hdc, const RECT& window, const RECT& dest, HRGN clip, const BYTE* palette);

    ComPtr<ITesselChart> chart_;
    ComPtr<ITesselPlan> plan_;
    ComPtr<ITesselPalette> palette_;
    ComPtr<ITesselMapViewport> viewport_;
    LONG properties_[11] = {};
    std::vector<LONG> activePlans_;
    RECT dest_{0, 0, 0, 0};
    RECT reach_{0, 0, 0, 0};  // what the last Draw's device could show, in window coordinates
    std::vector<HRGN> regions_;
};

}  // namespace rasterdb
