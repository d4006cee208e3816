// The ruler's state and drawing. Every halving and eighth truncates toward
// zero; columns are left + dwMulDiv(z - minimum, width, span), so a zero span
// (an empty range) gives Geokit's answer for a zero divisor.
#include "RulerState.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "geokit/geokit.h"
#include "platform/windows.h"

namespace ruler {

const Palette kDefaultPalette = {0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x808000, 0x800080,
                                 0xC0C0C0, 0x808080, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFFFF00,
                                 0xFF00FF, 0xFFFFFF, 0x000000, 0x808080, 0xA4A0A0, 0xF0FBFF};

// A control starts with the default palette and hostColours_ false, so sectors are drawn in the
// system window-text colour until setPalette is called.
RulerState::RulerState() : palette_(kDefaultPalette) {}
// The cover owns its node list, so clearing it here releases the sectors; copying is deleted so
// the list is freed only once.
RulerState::~RulerState() { GeoCover__clear(&sectors_); }

std::vector<Sector> RulerState::sectorList() const {
    std::vector<Sector> list;
    // Each cover node gives one sector from its south-west longitude to its north-east longitude.
    // The latitude extent that setSectors gives every rectangle is dropped.
    for (const LGeoRect* n = sectors_.pFrst; n; n = n->pNext) list.push_back({n->GR.SW.La, n->GR.NE.La});
    return list;
}

// The range keeps its span and places the visir at its middle. Span 0x80000000 with visir 0 gives
// minimum 0xC0000000 and maximum 0x40000000. For an odd span, such as 3 with visir 10, the halving
// truncates: minimum 9, maximum 12.
void RulerState::centreOnVisir(uint32_t span) {
    const uint32_t minimum = uint32_t(visir_) - span / 2;
    min_ = LONG(minimum);
    max_ = LONG(minimum + span);
}

bool RulerState::setVisir(LONG visir) {
    if (visir == visir_) return false;
    visir_ = visir;
    // While centring, a new visir moves the whole range with it. The call still reports a repaint
    // when only the visir moved.
    if (visirInCentre_) centreOnVisir(span());
    return true;
}

bool RulerState::setVisirInCentre(bool on) {
    // Only the flag is stored; the range is not moved here.
    if (on == visirInCentre_) return false;
    visirInCentre_ = on;
    return true;
}

bool RulerState::setBoundaries(LONG minAzimuth, LONG maxAzimuth) {
    LONG newMin = minAzimuth, newMax = maxAzimuth;
    if (visirInCentre_) {
        // The span comes from the requested pair, modulo 2^32. Minimum 0xF0000000 and maximum
        // 0x10000000 give span 0x20000000 across north, and with visir 0 that same pair results.
        // The requested minimum itself is replaced by visir - span/2.
        const uint32_t span = uint32_t(maxAzimuth) - uint32_t(minAzimuth);
        newMin = LONG(uint32_t(visir_) - span / 2);
        newMax = LONG(uint32_t(newMin) + span);
    }
    // Re-applying an unchanged range reports no repaint. This is what put_VisirInCentre relies on
    // when centring is switched off.
    if (newMin == min_ && newMax == max_) return false;
    min_ = newMin;
    max_ = newMax;
    return true;
}

bool RulerState::setMarker(int id, LONG azimuth, bool set) {
    // at throws std::out_of_range for an id outside 0..2; put_Marker rejects such ids before
    // calling.
    Marker& m = markers_.at(size_t(id));
    if (m.azimuth == azimuth && m.set == set) return false;
    // An unset marker keeps whatever azimuth it was given.
    m = {azimuth, set};
    return true;
}

bool RulerState::setSwitchedOn(bool on) {
    if (on == switchedOn_) return false;
    switchedOn_ = on;
    return true;
}

bool RulerState::setSectorsOn(bool on) {
    if (on == sectorsOn_) return false;
    sectorsOn_ = on;
    return true;
}

bool RulerState::setSectors(const std::vector<Sector>& sectors) {
    // Built aside first, so a failed allocation keeps the old sectors.
    GeoCover built{nullptr};
    for (const Sector& s : sectors) {
        // Every sector becomes a rectangle of longitudes from..to with latitudes -1..1, the same
        // latitude band DrawRuler gives the visible range.
        const GeoRect rect{{s.from, -1}, {s.to, 1}};
        // A nonzero result is a failure; the partly built cover is freed and the old one stays
        // untouched.
        if (GeoCover__add_GeoRect(&built, &rect) != 0) {
            GeoCover__clear(&built);
            return false;
        }
    }
    // The old cover is released only after every sector has been added. An empty list leaves built
    // with no nodes, so hasSectors becomes false.
    GeoCover__clear(&sectors_);
    sectors_ = built;
    return true;
}

void RulerState::setPalette(const Palette& palette) {
    palette_ = palette;
    // From now on sectors use palette entry kSectorColour. The visir always uses entry
    // kVisirColour, whether the palette is the default or the host's.
    hostColours_ = true;
}

int TickStep(uint32_t span, int hWidth, int width) {
    // The inner product is the nrm covered by four "H" widths, and times 90 over 2^30 turns it
    // into degrees. Span 0x80000000 (180 degrees), hWidth 10 and width 400 give 0x0CCCCCCC nrm,
    // about 18 degrees, so the step is 20.
    const DWORD t = dwMulDiv(dwMulDiv(span, DWORD(4 * hWidth), DWORD(width)), 90, 0x40000000u);
    for (DWORD step : {1u, 2u, 3u, 4u, 5u, 10u, 15u, 20u, 30u, 45u, 90u})
        if (step >= t) return int(step);
    // When four "H" widths span more than 90 degrees, 90 is used anyway.
    return 90;
}

namespace {

// The drawing context of one repaint.
struct Painter {
    const RulerState& state;
    HDC dc;
    int left;       // left edge of the inner rectangle R
    int width;      // its width, used by both bands
    int a;          // tick length and triangle size
    int g;          // gap below the ticks
    GeoRect range;  // the visible range as a rectangle of longitudes

    bool visible(LONG z) const {
        const GeoPoint p{z, 0};
        // An azimuth is visible when the point at latitude 0 lies in the range rectangle, whose
        // latitudes are -1..1.
        return cross__GeoPoint_GeoRect(&p, &range) != 0;
    }
    int column(LONG z) const {
        // The offset from the minimum is taken modulo 2^32, so a range running through north still
        // gives increasing columns. With minimum 0xC0000000, span 0x80000000 and width 400,
        // azimuth 0 lands at left + 200.
        return left + int(dwMulDiv(uint32_t(z) - uint32_t(state.minimum()), DWORD(width), state.span()));
    }
};

// Windows accepts a system colour index plus one in place of a brush, so nothing is created or
// freed here.
void FillSys(HDC dc, RECT rc, int colour) { FillRect(dc, &rc, HBRUSH(INT_PTR(colour + 1))); }

void FillColour(HDC dc, RECT rc, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &rc, brush);
    DeleteObject(brush);
}

// A one-pixel frame: top and left lines in `topLeft`, right and bottom lines
// (with the top-right and bottom-left corner pixels) in `bottomRight`.
void Frame3d(HDC dc, const RECT& r, int topLeft, int bottomRight) {
    // An empty or inverted rectangle draws nothing.
    if (r.right <= r.left || r.bottom <= r.top) return;
    FillSys(dc, {r.left, r.top, r.right - 1, r.top + 1}, topLeft);
    FillSys(dc, {r.left, r.top, r.left + 1, r.bottom - 1}, topLeft);
    FillSys(dc, {r.right - 1, r.top, r.right, r.bottom}, bottomRight);
    FillSys(dc, {r.left, r.bottom - 1, r.right, r.bottom}, bottomRight);
}

void Shrink(RECT& r) { r = {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}; }

void DrawSectorBand(const Painter& p, RECT band) {
    const RulerState& s = p.state;
    if (s.sectorsOn()) {
        FillSys(p.dc, band, COLOR_WINDOW);
        GeoCover clipped{nullptr};
        // Only the parts of sectors inside the visible range are drawn. clipped is a new cover and
        // is freed below.
        mul__GeoRect_GeoCover(&p.range, &s.sectors(), &clipped);
        const COLORREF colour = s.hostColours() ? s.palette()[kSectorColour] : GetSysColor(COLOR_WINDOWTEXT);
        // With a zero span no sector is drawn, so column never divides by zero here.
        if (s.span() != 0) {
            for (const LGeoRect* n = clipped.pFrst; n; n = n->pNext) {
                int x0 = p.column(n->GR.SW.La), x1 = p.column(n->GR.NE.La);
                // Sectors under 3 pixels wide are widened by one pixel on each side so they stay
                // visible. For example, 100..101 becomes 99..102.
                if (x1 - x0 < 3) {
                    --x0;
                    ++x1;
                }
                FillColour(p.dc, {x0, band.top, x1, band.bottom}, colour);
            }
        }
        GeoCover__clear(&clipped);
    } else {
        FillSys(p.dc, band, COLOR_BTNFACE);
    }
    // Markers are drawn whether or not sectors are on. Each is the outline of a downward triangle
    // a pixels wide and tall, 2 pixels below the band top, drawn with the pen DrawRuler selected.
    for (int id = 0; id < 3; ++id) {
        const Marker& m = s.marker(id);
        if (!m.set || !p.visible(m.azimuth)) continue;
        const int x = p.column(m.azimuth), y0 = band.top + 2;
        const POINT outline[] = {{x, y0 + p.a}, {x + p.a / 2, y0}, {x - p.a / 2, y0}, {x, y0 + p.a}};
        Polyline(p.dc, outline, 4);
    }
    // Three nested one-pixel frames: highlight over shadow, then face, then shadow over highlight.
    Frame3d(p.dc, band, COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW);
    Shrink(band);
    Frame3d(p.dc, band, COLOR_BTNFACE, COLOR_BTNFACE);
    Shrink(band);
    Frame3d(p.dc, band, COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT);
}

void DrawScale(const Painter& p, RECT scale, SIZE h) {
    const RulerState& s = p.state;
    // DrawScale selects its own pen and restores the previous one before returning.
    HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_WINDOWTEXT));
    HGDIOBJ oldPen = SelectObject(p.dc, pen);
    SetTextColor(p.dc, GetSysColor(COLOR_WINDOWTEXT));
    SetBkColor(p.dc, GetSysColor(COLOR_BTNFACE));
    FillSys(p.dc, scale, COLOR_BTNFACE);

    const int step = TickStep(s.span(), h.cx, p.width);
    // All the possible steps divide 360, so the ticks stay evenly spaced across north.
    for (int d = 0; d < 360; d += step) {
        const LONG z = deg2nrm(d);
        if (!p.visible(z)) continue;
        const int x = p.column(z);
        MoveToEx(p.dc, x, scale.top, nullptr);
        LineTo(p.dc, x, scale.top + p.a);
        // A label is drawn only when its tick is at least two "H" widths from each edge, so the
        // centred text fits inside the scale.
        if (scale.left + 2 * h.cx <= x && x <= scale.right - 2 * h.cx) {
            char number[8];
            // snprintf returns the length TextOutA needs; "359" fits easily in the buffer.
            const int n = std::snprintf(number, sizeof number, "%d", d);
            TextOutA(p.dc, x, scale.top + p.a + p.g, number, n);
        }
    }
    // The visir is an upward triangle at the top of the scale, filled with palette entry
    // kVisirColour and outlined in the pen.
    if (p.visible(s.visir())) {
        const int x = p.column(s.visir());
        const POINT triangle[] = {
            {x, scale.top}, {x + p.a / 2, scale.top + p.a}, {x - p.a / 2, scale.top + p.a}, {x, scale.top}};
        HBRUSH brush = CreateSolidBrush(s.palette()[kVisirColour]);
        HGDIOBJ oldBrush = SelectObject(p.dc, brush);
        Polygon(p.dc, triangle, 4);
        SelectObject(p.dc, oldBrush);
        DeleteObject(brush);
    }
    SelectObject(p.dc, oldPen);
    DeleteObject(pen);
}

}  // namespace

void DrawRuler(const RulerState& state, HDC target, const RECT& client, HFONT font) {
    const int w = client.right - client.left, h = client.bottom - client.top;
    // An empty client rectangle creates no GDI objects and draws nothing.
    if (w <= 0 || h <= 0) return;
    HDC dc = CreateCompatibleDC(target);
    HBITMAP bitmap = CreateCompatibleBitmap(target, w, h);
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    SetMapMode(dc, GetMapMode(target));

    // A one-pixel sunken edge round the client rectangle.
    Frame3d(dc, {0, 0, w, h}, COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT);
    const RECT r{1, 1, w - 1, h - 1};

    HGDIOBJ oldFont = SelectObject(dc, font);
    SIZE hSize{};
    // The "H" extent sizes everything. cy 22 gives a = 11 and g = 1, so the scale takes 1 + 22 +
    // 11 = 34 pixels at the bottom and the sector band takes the rest.
    GetTextExtentPoint32A(dc, "H", 1, &hSize);
    // A control narrower than its frame has an inner rectangle of negative
    // width; as a divisor or a factor that would throw columns past the 32-bit
    // range, so its bands are taken as empty.
    Painter p{state, dc, r.left, std::max<int>(r.right - r.left, 0), std::max<int>(hSize.cy / 2, 8), 0, {}};
    p.g = p.a / 8;
    p.range = {{state.minimum(), -1}, {state.maximum(), 1}};
    const int split = r.bottom - (p.g + hSize.cy + p.a);
    const RECT band{r.left, r.top, r.right, split};
    const RECT scale{r.left, split, r.right, r.bottom};

    // The default brush is the null brush, so only the visir triangle, which selects its own
    // brush, is filled.
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_WINDOWTEXT));
    HGDIOBJ oldPen = SelectObject(dc, pen);
    const COLORREF oldText = SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    const COLORREF oldBk = SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    UINT oldAlign;
    if (!state.switchedOn()) {
        oldAlign = SetTextAlign(dc, 0);
        FillSys(dc, r, COLOR_BTNFACE);
        RECT text = r;
        DrawTextA(dc, "NO COURSE", -1, &text, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
    } else {
        oldAlign = SetTextAlign(dc, TA_CENTER | TA_TOP);
        // A band 2 pixels tall or less is skipped, but the scale is still drawn.
        if (band.bottom - band.top > 2) DrawSectorBand(p, band);
        DrawScale(p, scale, hSize);
    }
    // Every selection is restored before the bitmap is copied and the memory context deleted. The
    // pen is deleted only after it has been deselected.
    SetTextAlign(dc, oldAlign);
    SetTextColor(dc, oldText);
    SetBkColor(dc, oldBk);
    SelectObject(dc, oldPen);
    DeleteObject(pen);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldFont);

    BitBlt(target, client.left, client.top, w, h, dc, 0, 0, SRCCOPY);
    SelectObject(dc, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

}  // namespace ruler
