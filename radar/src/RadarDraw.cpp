// Painting the echo cells.  See RadarDraw.h.
#include "RadarDraw.h"

#include <algorithm>
#include <climits>

#include "EchoLibrary.h"
#include "geokit/geokit.h"
#include "platform/windows.h"
#include "interfaces/geo.h"

namespace radar {

namespace {

// The viewport step is optional and maps in place; without it, map coordinates are used as window
// coordinates.
void ToWindow(const DrawParams& p, const GeoPoint* g, POINT* out, ULONG n) {
    p.projection->Geo2MapPoints(g, out, n);
    if (p.viewport) p.viewport->Map2WinPoints(out, out, n);
}

COLORREF RingBackground(int set) { return set == 3 ? 0x808080 : set == 4 ? 0x404040 : 0xFFFFFF; }

}  // namespace

// E.g. a 1920×1080 screen gives h = 1440.
int DrawReach() {
    return 3 * std::max(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)) / 4;
}

void DrawRangeRing(const DrawParams& p, const GeoPoint& centre, double radiusNm) {
    // The self-comparison rejects NaN; a negative radius is not rejected here.
    if (radiusNm == 0 || radiusNm > 1000 || !(radiusNm == radiusNm)) return;
    GeoPoint ring[37];
    // 37 points at 10° steps, the last at 360° repeating the first, so the Polyline closes.
    for (int i = 0; i < 37; ++i) ring[i] = PlaneSailing(centre, i * 10 * kRadiansPerDegree, radiusNm);
    POINT pts[37] = {};
    ToWindow(p, ring, pts, 37);
    // Pen, then background colour, are set and restored in reverse order; the pen is deleted only
    // after the old one is selected back.
    const HPEN pen = CreatePen(PS_DASH, 1, 0x000000);
    if (!pen) return;
    const HGDIOBJ oldPen = SelectObject(p.dc, pen);
    const COLORREF oldBk = SetBkColor(p.dc, RingBackground(p.paletteSet));
    Polyline(p.dc, pts, 37);
    SetBkColor(p.dc, oldBk);
    SelectObject(p.dc, oldPen);
    DeleteObject(pen);
}

HRESULT DrawFrames(const DrawParams& p, const FrameResults& frames) {
    if (!p.dc) return E_INVALIDARG;
    if (!p.projection) return kNotBound;
    const CellArrays& display = frames.Display();
    const FrameHeader& header = frames.Header();
    // With no frame on display the result is S_FALSE, but while the worker runs the selected range
    // is still ringed: around the last antenna, or around own ship if no frame has set one.
    if (header.sweepSize == 0 || display.cells.empty()) {
        if (p.workerRunning) {
            if (frames.HasAntenna()) DrawRangeRing(p, frames.Antenna(), p.selectedRange * kNmPerMetre);
            else if (p.hasOwnPosition) DrawRangeRing(p, p.ownPosition, p.selectedRange * kNmPerMetre);
        }
        return S_FALSE;
    }
    const int h = DrawReach();
    const RECT reach{-h, -h, h, h};
    // This rectangle goes in and out of Map2GeoRects for the reach square; it starts as the full
    // longitude range.
    GeoRect view{{LONG(INT_MIN), -0x40000000}, {LONG(INT_MAX), 0x40000000}};
    p.projection->Map2GeoRects(&reach, &view, 1);
    const GeoPoint antenna = frames.Antenna();
    const double radius = header.range * kNmPerMetre;
    GeoPoint ends[4];
    // The N, E, S and W points at the frame's range bound the coverage; a coverage that does not
    // cross the view returns S_FALSE before anything is painted.
    for (int i = 0; i < 4; ++i) ends[i] = PlaneSailing(antenna, i * kPi / 2, radius);
    const GeoRect coverage = BoundingBox(ends, 4);
    if (!cross__GeoRect_GeoRect(&coverage, &view)) return S_FALSE;
    if (p.visibilityCheck != 0) {
        RECT map{};
        p.projection->Geo2MapRects(&coverage, &map, 1);
        const long long w = std::llabs((long long)map.right - map.left);
        const long long hgt = std::llabs((long long)map.bottom - map.top);
        // With the check on, a coverage no wider or no taller on the map than visibilityLimit (20
        // by default) is not drawn.
        if (w <= (long long)p.visibilityLimit || hgt <= (long long)p.visibilityLimit) return S_FALSE;
    }

    // All three brushes are made before any painting; a failure deletes those already made.
    HBRUSH brushes[3] = {};
    for (int i = 0; i < 3; ++i) {
        brushes[i] = CreateSolidBrush(p.triple[i]);
        if (!brushes[i]) {
            for (HBRUSH b : brushes)
                if (b) DeleteObject(b);
            return S_FALSE;
        }
    }
    const HGDIOBJ oldBrush = SelectObject(p.dc, GetStockObject(NULL_BRUSH));
    const HGDIOBJ oldPen = SelectObject(p.dc, GetStockObject(NULL_PEN));
    const COLORREF oldBk = GetBkColor(p.dc);
    const size_t n = display.cells.size();
    for (size_t i = 0; i < n; ++i) {
        const CellQuad& q = display.cells[i];
        POINT first{};
        ToWindow(p, &q.corner[0], &first, 1);
        // One corner is mapped first as a cheap test; a cell whose first corner falls outside the
        // reach square is skipped without mapping the other four.
        if (first.x < -h || first.x >= h || first.y < -h || first.y >= h) continue;
        const GeoPoint five[5] = {q.corner[0], q.corner[1], q.corner[2], q.corner[3], q.corner[0]};
        POINT pts[5] = {};
        ToWindow(p, five, pts, 5);
        LONG left = pts[0].x, right = pts[0].x, top = pts[0].y, bottom = pts[0].y;
        for (const POINT& pt : pts) {
            left = std::min(left, pt.x);
            right = std::max(right, pt.x);
            top = std::min(top, pt.y);
            bottom = std::max(bottom, pt.y);
        }
        const BYTE cls = display.classes[i];
        // Class 0x20 takes the first colour, 0x40 the second, any other class the third.
        const int k = cls == 0x20 ? 0 : cls == 0x40 ? 1 : 2;
        // Cells over 8 pixels wide or tall are filled polygons. Smaller ones become an opaque
        // rectangle from ExtTextOutA with an empty string, painted in the background colour set
        // just before; e.g. a 5×3 box takes the rectangle path.
        if ((long long)right - left > 8 || (long long)bottom - top > 8) {
            SelectObject(p.dc, brushes[k]);
            Polygon(p.dc, pts, 5);
        } else {
            const RECT box{left, top, right, bottom};
            SetBkColor(p.dc, p.triple[k]);
            ExtTextOutA(p.dc, left, top, ETO_OPAQUE, &box, "", 0, nullptr);
        }
    }
    // The background is restored before the ring, which sets and restores its own.
    SetBkColor(p.dc, oldBk);
    if (p.drawMaxRange) DrawRangeRing(p, antenna, radius);
    SelectObject(p.dc, oldBrush);
    SelectObject(p.dc, oldPen);
    // The brushes are deleted only after the old brush is selected back, so none is still selected
    // when deleted.
    for (HBRUSH b : brushes) DeleteObject(b);
    return S_OK;
}

}  // namespace radar
