// Stand-ins of the host chart display's colour map (IColorMap) and
// presentation parameters (IPresParams), and of the palette the colour map
// indexes.  Deterministic; failures are injected through the fault points
// "colormap.getcolorindex" and "presparams.getparam".
#pragma once

#include "interfaces/presentation_params.h"
#include "platform/gdi.h"

namespace outside {

// The values the presentation parameters answer.
struct PresParamsValues {
    float shallowContour = 2.0f;  // index 0, VT_R4
    float safetyContour = 10.0f;  // index 1, VT_R4
    float deepContour = 30.0f;    // index 2, VT_R4
    LONG threeBands = 0;          // index 3, VT_I4
};

// A presentation-parameters object (one reference); other indexes answer E_INVALIDARG.
HRESULT CreatePresParams(const PresParamsValues& values, REFIID riid, void** ppv);

// A colour map (one reference) over the chart palette: each colour code
// 0..kChartColourCodes - 1 has the entry kChartPaletteBase + code; other
// codes answer E_INVALIDARG.
inline constexpr LONG kChartColourCodes = 40;
inline constexpr SHORT kChartPaletteBase = 20;
HRESULT CreateColorMap(REFIID riid, void** ppv);

// A new palette of the day colour scheme: the 20 static colours, then one
// entry per colour code (depth bands in shades of blue and green, contour
// lines grey, the rest mid grey).  The caller deletes it.
HPALETTE CreateChartPalette();
// The colour the chart palette gives a colour code (black for other codes).
COLORREF ChartColour(LONG code);

}  // namespace outside
