// Painting the echo cells of the last frame and the range ring into a
// device context through the host's projection and viewport.
#pragma once

#include "FrameConversion.h"
#include "interfaces/geoprojection.h"
#include "platform/gdi.h"

namespace radar {

struct DrawParams {
    HDC dc = 0;
    IGeoProjection* projection = nullptr;
    IMapViewport* viewport = nullptr;  // optional
    bool workerRunning = false;
    double selectedRange = 0;  // metres (the ViewRecord's range)
    bool drawMaxRange = true;
    int paletteSet = 0;
    DWORD visibilityCheck = 1;
    DWORD visibilityLimit = 20;
    COLORREF triple[3] = {};
    // Where the ring goes while no frame has placed an antenna: own ship.
    bool hasOwnPosition = false;
    GeoPoint ownPosition{};
};

// Draws the display cells of `frames`, whose lock the caller holds.
// E_INVALIDARG without a device context, 0x80040007 without a projection,
// S_FALSE when nothing was drawn (no frame, out of view, too small on the
// map, a brush that cannot be made), else S_OK.
HRESULT DrawFrames(const DrawParams& p, const FrameResults& frames);

// The dashed range ring of radius `radiusNm` around `centre`; nothing for
// a radius of 0 or above 1000 nautical miles.
void DrawRangeRing(const DrawParams& p, const GeoPoint& centre, double radiusNm);

// The half-size h of the square (-h, -h)-(h, h) around the map origin that
// a drawing covers: three quarters of the larger screen dimension.
int DrawReach();

}  // namespace radar
