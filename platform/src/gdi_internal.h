// Internals of the GDI stand-in shared by its source files and the window
// system: pixel surfaces, banded regions, the GDI object table and device
// contexts.  Nothing here is part of the public interface.
//
// Invariants: every public GDI entry point takes `GdiLock` first; a DC's
// effective clip (`DC::Clip()`) is in DC device coordinates and already lies
// inside the surface; surfaces hold rows top-down unless `bottomUp`.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/gdi.h"

namespace zl::gdi {

std::recursive_mutex& GdiMutex();
using GdiLock = std::lock_guard<std::recursive_mutex>;

// ---------------------------------------------------------------------------
// Surfaces
// ---------------------------------------------------------------------------
// A pixel buffer.  Device values ("raw"): 32 and 24 bpp 0x00RRGGBB, 8 bpp a
// palette index, 1 bpp a bit.
struct Surface {
    int width = 0;
    int height = 0;
    int bpp = 32;
    int stride = 0;
    bool bottomUp = false;
    bool ddb = true;  // device-dependent bitmap (monochrome DDBs use text/background colours in blits)
    std::uint8_t* bits = nullptr;
    std::vector<std::uint8_t> storage;
    std::vector<RGBQUAD> palette;  // 1, 4 and 8 bpp

    static std::shared_ptr<Surface> Make(int width, int height, int bpp, int strideAlign, bool bottomUp);

    std::uint8_t* Row(int y) const { return bits + std::size_t(bottomUp ? height - 1 - y : y) * stride; }
    std::uint32_t Get(int x, int y) const;
    void Put(int x, int y, std::uint32_t raw);
    std::uint32_t ToRaw(COLORREF c) const;    // nearest palette entry for indexed surfaces
    COLORREF ToColor(std::uint32_t raw) const;
    bool Indexed() const { return bpp <= 8; }
    std::uint32_t RawMask() const { return bpp >= 24 ? 0xFFFFFFu : (1u << bpp) - 1; }
};

inline std::uint32_t ColorToRgbRaw(COLORREF c) {
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}
inline COLORREF RgbRawToColor(std::uint32_t v) {
    return ((v >> 16) & 0xFF) | (v & 0xFF00) | ((v & 0xFF) << 16);
}

// ---------------------------------------------------------------------------
// Regions: y-x banded lists of rectangles
// ---------------------------------------------------------------------------
struct Band {
    LONG top;
    LONG bottom;
    std::vector<LONG> xs;  // pairs [x0, x1), sorted, disjoint, not touching
};

struct PtF {
    double x;
    double y;
};

class Region {
public:
    Region() = default;
    explicit Region(const RECT& rc);
    static Region FromRows(LONG top, const std::vector<std::vector<LONG>>& rows);  // one span list per row

    bool Empty() const { return bands_.empty(); }
    int Kind() const;  // NULLREGION, SIMPLEREGION, COMPLEXREGION
    RECT Box() const;
    bool Contains(LONG x, LONG y) const;
    bool Intersects(const RECT& rc) const;
    void Offset(LONG dx, LONG dy);
    std::vector<RECT> Rects() const;
    const std::vector<Band>& Bands() const { return bands_; }
    bool operator==(const Region& o) const;

    static Region Combine(const Region& a, const Region& b, int mode);
    Region Intersect(const Region& o) const { return Combine(*this, o, RGN_AND); }
    Region Subtract(const Region& o) const { return Combine(*this, o, RGN_DIFF); }
    Region Union(const Region& o) const { return Combine(*this, o, RGN_OR); }

    // Fill-rule rasterisation at pixel centres; with `rows`, only the rows
    // [rows->top, rows->bottom) are made (drawing needs no more than its clip).
    static Region Polygons(const std::vector<std::vector<POINT>>& polys, int fillMode, const RECT* rows = nullptr);
    static Region PolygonsF(const std::vector<std::vector<PtF>>& polys, int fillMode, const RECT* rows = nullptr);
    // The same pixels cut to `bounds`: only its rows are scanned and only its
    // columns kept, so a polygon far larger than the bounds costs what its
    // part in them costs.
    static Region PolygonsWithin(const std::vector<std::vector<POINT>>& polys, int fillMode, const RECT& bounds);
    static Region PolygonsFWithin(const std::vector<std::vector<PtF>>& polys, int fillMode, const RECT& bounds);
    // The pixels of the ellipse inscribed in [l, r) x [t, b), and of the
    // rectangle with corners rounded by an ellipse of ew by eh.  With
    // `within`, only its rows are made and only its columns kept, so a shape
    // far larger than it costs what its part in it costs.
    static Region EllipseIn(LONG l, LONG t, LONG r, LONG b, const RECT* within = nullptr);
    static Region RoundRectIn(LONG l, LONG t, LONG r, LONG b, LONG ew, LONG eh, const RECT* within = nullptr);

    // Adds row y (below every band so far) with the span pairs xs[0, n).
    void AppendRow(LONG y, const LONG* xs, std::size_t n);

private:
    void Append(LONG top, LONG bottom, std::vector<LONG> xs);
    std::vector<Band> bands_;
};

// The one polygon rasteriser: fill rule at pixel centres, row by row.  Polygon
// regions append its rows as bands; polygon drawing under a rectangular clip
// writes them straight to the surface, so both give the same pixels by
// construction.  The buffers live on between scans (a scanner kept with a DC
// allocates nothing once it has grown).
class PolygonScanner {
public:
    void Clear() {
        edges_.clear();
        first_ = true;
    }
    // A ring closes by itself; rings of fewer than two points add nothing.
    void AddRing(const POINT* pts, std::size_t n) { AddRingOf(pts, n); }
    void AddRing(const PtF* pts, std::size_t n) { AddRingOf(pts, n); }

    // Calls `row(y, spans, count)` for every row in [rows->top, rows->bottom)
    // (all rows without `rows`) that has pixels; `spans` holds `count` values,
    // pairs [x0, x1) sorted, disjoint and not touching.  With `onlyColumns`
    // the caller keeps only what lies in [rows->left, rows->right): edges
    // wholly left or right of it are then not followed row by row, and spans
    // may differ outside those columns (never inside).
    template <class F>
    void Scan(int fillMode, const RECT* rows, F&& row, bool onlyColumns = false);

private:
    struct Edge {
        double x0, y0, x1, y1;
        double dx, dy;  // x1 - x0, y1 - y0
        int dir;
    };
    struct Cross {  // an active edge and where it crosses the row's centre line
        double x;
        int dir;
        bool fixed;  // wholly outside the columns kept: x stays a stand-in beyond them
        const Edge* e;
    };
    template <class P>
    void AddRingOf(const P* poly, std::size_t n) {
        if (n < 2) return;
        for (std::size_t i = 0; i < n; ++i) {
            const P& a = poly[i];
            const P& b = poly[(i + 1) % n];
            const PtF p{double(a.x), double(a.y)}, q{double(b.x), double(b.y)};
            if (first_) {
                ymin_ = ymax_ = p.y;
                first_ = false;
            }
            ymin_ = std::min({ymin_, p.y, q.y});
            ymax_ = std::max({ymax_, p.y, q.y});
            if (p.y == q.y) continue;
            if (p.y < q.y) edges_.push_back({p.x, p.y, q.x, q.y, q.x - p.x, q.y - p.y, 1});
            else edges_.push_back({q.x, q.y, p.x, p.y, p.x - q.x, p.y - q.y, -1});
        }
    }

    std::vector<Edge> edges_;
    std::vector<std::pair<double, std::uint32_t>> order_;  // (row or top, edge)
    std::vector<std::uint32_t> counts_, keys_;
    std::vector<Cross> active_;
    std::vector<LONG> spans_;
    double ymin_ = 0, ymax_ = 0;
    bool first_ = true;
};

// ceil for the scanner's crossings: the same value as std::ceil (up to the
// sign of a zero, which no caller can see), without a library call.
inline double ScanCeil(double v) {
    if (!(std::fabs(v) < 4503599627370496.0)) return v;  // 2^52 and beyond are whole (NaN stays NaN)
    const double t = double(std::int64_t(v));
    return t < v ? t + 1.0 : t;
}

template <class F>
void PolygonScanner::Scan(int fillMode, const RECT* rows, F&& row, bool onlyColumns) {
    if (edges_.empty()) return;
    double firstRow = std::floor(ymin_), endRow = std::ceil(ymax_);
    if (rows) {
        firstRow = std::max(firstRow, double(rows->top));
        endRow = std::min(endRow, double(rows->bottom));
    }
    if (!(firstRow < endRow)) return;
    // Edges in the order they join: keyed by the first row whose centre line
    // they reach.  Over a modest number of rows that key is found for each
    // edge and the edges are counted into their rows (edges that join below
    // the last row are left out); otherwise they are sorted by their tops.
    order_.clear();
    const double rowCount = endRow - firstRow;
    if (rowCount <= 4.0 * double(edges_.size()) + 4096.0) {
        const LONG first = LONG(firstRow);
        const std::size_t count = std::size_t(rowCount);
        counts_.assign(count + 1, 0);
        keys_.resize(edges_.size());
        for (std::size_t i = 0; i < edges_.size(); ++i) {
            const double y0 = edges_[i].y0;
            // The first row y with y0 <= y + 0.5, from ceil(y0 - 0.5) checked both ways.
            double r = std::min(std::max(ScanCeil(y0 - 0.5), firstRow - 1.0), endRow);
            while (r >= firstRow && y0 <= (r - 1.0) + 0.5) r -= 1.0;
            while (r < endRow && !(y0 <= r + 0.5)) r += 1.0;
            const std::size_t k = r < firstRow ? 0 : r >= endRow ? count : std::size_t(r - firstRow);
            keys_[i] = std::uint32_t(k);
            ++counts_[k];
        }
        std::uint32_t at = 0;
        for (std::uint32_t& c : counts_) at += std::exchange(c, at);
        order_.resize(counts_.back());  // the edges of the rows drawn
        for (std::size_t i = 0; i < edges_.size(); ++i) {
            const std::size_t k = keys_[i];
            if (k == count) continue;  // joins no row drawn
            order_[counts_[k]++] = {double(first) + double(k), std::uint32_t(i)};
        }
    } else {
        for (std::size_t i = 0; i < edges_.size(); ++i) order_.emplace_back(edges_[i].y0, std::uint32_t(i));
        std::sort(order_.begin(), order_.end());
    }
    active_.clear();
    std::size_t next = 0;
    double firstEnd = HUGE_VAL;  // the lowest end of an active edge: no edge leaves before it
    for (LONG y = LONG(firstRow); y < LONG(endRow); ++y) {
        const double yc = y + 0.5;
        while (next < order_.size() && order_[next].first <= yc) {
            const Edge& e = edges_[order_[next].second];
            firstEnd = std::min(firstEnd, e.y1);
            Cross c{0.0, e.dir, false, &e};
            if (onlyColumns && rows) {
                // Every crossing of an edge wholly left of the columns (with a
                // pixel to spare for rounding) begins or ends its spans left of
                // them, as does a stand-in two pixels left; likewise on the right.
                const double lo = std::min(e.x0, e.x1), hi = std::max(e.x0, e.x1);
                if (std::fabs(lo) < 1e12 && std::fabs(hi) < 1e12) {
                    if (hi + 1.0 < double(rows->left)) c = {double(rows->left) - 2.0, e.dir, true, &e};
                    else if (lo - 1.0 >= double(rows->right)) c = {double(rows->right) + 2.0, e.dir, true, &e};
                }
            }
            active_.push_back(c);
            ++next;
        }
        if (firstEnd <= yc) {
            active_.erase(std::remove_if(active_.begin(), active_.end(), [&](const Cross& c) { return c.e->y1 <= yc; }),
                          active_.end());
            firstEnd = HUGE_VAL;
            for (const Cross& c : active_) firstEnd = std::min(firstEnd, c.e->y1);
        }
        if (active_.empty()) {
            if (next == order_.size()) break;  // no edge joins a later row
            continue;
        }
        for (Cross& c : active_) {  // every active edge starts at or above yc
            if (c.fixed) continue;
            const Edge& e = *c.e;
            c.x = e.x0 + (yc - e.y0) * e.dx / e.dy;
        }
        // The crossings in order of (x, direction).  The active edges keep the
        // previous row's order, which is nearly this one: insertion sort.
        for (std::size_t i = 1; i < active_.size(); ++i) {
            const Cross c = active_[i];
            std::size_t j = i;
            for (; j > 0 && (c.x < active_[j - 1].x || (c.x == active_[j - 1].x && c.dir < active_[j - 1].dir)); --j)
                active_[j] = active_[j - 1];
            active_[j] = c;
        }
        spans_.clear();
        int wind = 0;
        for (std::size_t i = 0; i + 1 < active_.size(); ++i) {
            wind += active_[i].dir;
            bool inside = fillMode == WINDING ? wind != 0 : (i % 2) == 0;
            if (!inside) continue;
            // pixel x is in when its centre lies in [xl, xr)
            LONG x0 = LONG(ScanCeil(active_[i].x - 0.5));
            LONG x1 = LONG(ScanCeil(active_[i + 1].x - 0.5));
            if (x1 <= x0) continue;
            if (!spans_.empty() && spans_.back() >= x0) spans_.back() = std::max(spans_.back(), x1);
            else {
                spans_.push_back(x0);
                spans_.push_back(x1);
            }
        }
        if (!spans_.empty()) row(y, spans_.data(), spans_.size());
    }
}

// ---------------------------------------------------------------------------
// Objects
// ---------------------------------------------------------------------------
struct GdiObject {
    explicit GdiObject(DWORD t) : type(t) {}
    virtual ~GdiObject() = default;
    DWORD type;
    bool stock = false;
};

struct PenObj : GdiObject {
    PenObj() : GdiObject(OBJ_PEN) {}
    UINT style = PS_SOLID;  // whole style word (type, caps, joins, dash)
    int width = 1;
    COLORREF color = 0;
    bool extended = false;
    std::vector<DWORD> userStyle;
    bool dcPen = false;  // the DC_PEN stock pen: colour from the DC
    UINT Dash() const { return style & PS_STYLE_MASK; }
};

struct BrushObj : GdiObject {
    BrushObj() : GdiObject(OBJ_BRUSH) {}
    UINT style = BS_SOLID;
    COLORREF color = 0;
    int hatch = 0;
    bool monoPattern = false;                 // 1-bpp pattern: 0 = text colour, 1 = background colour
    std::array<COLORREF, 64> pattern{};       // 8x8, row-major
    std::array<std::uint8_t, 64> patternBits{};
    HBITMAP patternBitmap = 0;
    bool dcBrush = false;
};

class FontFace;  // realised face (gdi_text.cpp)

struct FontObj : GdiObject {
    FontObj() : GdiObject(OBJ_FONT) {}
    LOGFONTA lf{};
    std::shared_ptr<FontFace> face;  // realised on first use
};

struct BitmapObj : GdiObject {
    BitmapObj() : GdiObject(OBJ_BITMAP) {}
    std::shared_ptr<Surface> surface;
    bool dibSection = false;
    BITMAPINFOHEADER header{};
};

struct RegionObj : GdiObject {
    RegionObj() : GdiObject(OBJ_REGION) {}
    Region rgn;
};

struct PaletteObj : GdiObject {
    PaletteObj() : GdiObject(OBJ_PAL) {}
    std::vector<PALETTEENTRY> entries;
};

struct DCState {
    HPEN pen = 0;
    HBRUSH brush = 0;
    HFONT font = 0;
    HBITMAP bitmap = 0;
    HPALETTE palette = 0;
    std::shared_ptr<PenObj> penObj;
    std::shared_ptr<BrushObj> brushObj;
    std::shared_ptr<FontObj> fontObj;
    std::shared_ptr<BitmapObj> bitmapObj;
    COLORREF bkColor = RGB(255, 255, 255);
    COLORREF textColor = RGB(0, 0, 0);
    COLORREF dcBrushColor = RGB(255, 255, 255);
    COLORREF dcPenColor = RGB(0, 0, 0);
    int bkMode = OPAQUE;
    int rop2 = R2_COPYPEN;
    int polyFillMode = ALTERNATE;
    int stretchMode = BLACKONWHITE;
    UINT textAlign = TA_LEFT | TA_TOP;
    int charExtra = 0;
    int arcDirection = AD_COUNTERCLOCKWISE;
    POINT pos{0, 0};
    POINT windowOrg{0, 0};
    POINT viewportOrg{0, 0};
    POINT brushOrg{0, 0};
    std::optional<Region> clip;  // DC device coordinates
};

struct DCObj : GdiObject {
    DCObj() : GdiObject(OBJ_DC) {}
    bool memory = false;
    std::shared_ptr<Surface> surface;
    POINT origin{0, 0};           // device (0,0) on the surface
    std::optional<Region> vis;    // DC device coordinates; none = whole surface
    HWND window = 0;              // window DCs
    DCState st;
    std::vector<DCState> saved;
    // Polygon drawing's buffers, kept with the DC (under the GDI lock) so that
    // drawing many polygons allocates nothing once they have grown.
    std::vector<POINT> polygonPoints;
    PolygonScanner polygonScanner;

    // Effective clip in device coordinates (surface ∩ visible ∩ clip).
    const Region& Clip();
    void Invalidate() { clipValid_ = false; }
    POINT ToDevice(POINT p) const {
        return {p.x - st.windowOrg.x + st.viewportOrg.x, p.y - st.windowOrg.y + st.viewportOrg.y};
    }
    POINT ToLogical(POINT p) const {
        return {p.x + st.windowOrg.x - st.viewportOrg.x, p.y + st.windowOrg.y - st.viewportOrg.y};
    }
    POINT Offset() const { return {st.viewportOrg.x - st.windowOrg.x, st.viewportOrg.y - st.windowOrg.y}; }

private:
    bool clipValid_ = false;
    Region clipCache_;
};

// The table.  Ids are 1 mod 4 so they never equal a window id (2 mod 4) or a
// kernel handle (multiple of 4).
HGDIOBJ Insert(std::shared_ptr<GdiObject> obj);
std::shared_ptr<GdiObject> Lookup(HGDIOBJ h);
template <class T>
std::shared_ptr<T> LookupAs(HGDIOBJ h) {
    return std::dynamic_pointer_cast<T>(Lookup(h));
}
bool Remove(HGDIOBJ h);
// The objects made and not yet deleted (stock objects aside).
size_t CountObjects();
std::shared_ptr<DCObj> LookupDC(HDC h);

// Runs `fn(DCObj&)` under the GDI lock; `fail` when the handle is not a DC
// (or, with needSurface, when the DC has no surface).
template <class R, class F>
R WithDC(HDC hdc, R fail, F fn, bool needSurface = false) {
    GdiLock lock(GdiMutex());
    auto dc = LookupDC(hdc);
    if (!dc || (needSurface && !dc->surface)) return fail;
    return fn(*dc);
}
template <class R, class F>
R WithSurfaceDC(HDC hdc, R fail, F fn) {
    return WithDC(hdc, fail, fn, true);
}

// Builds a DC over a surface (window DCs).  `vis` in device coordinates.
HDC CreateSurfaceDC(std::shared_ptr<Surface> surface, POINT origin, std::optional<Region> vis, HWND window);

// System colour lookup, provided by the window system (for COLOR_xxx + 1 brushes).
HBRUSH SysColorBrush(int index);

// Resolves a COLORREF (palette indices, PALETTERGB) to an RGB colour.
COLORREF ResolveColor(COLORREF c);

// ---------------------------------------------------------------------------
// Rasterisation
// ---------------------------------------------------------------------------
// What a span is painted with, in device values of the target surface.
struct Ink {
    bool pattern = false;
    bool transparentBg = false;            // hatches in TRANSPARENT mode leave gaps alone
    std::uint32_t raw = 0;
    std::array<std::uint32_t, 64> pat{};   // 8x8 raw values
    std::array<std::uint8_t, 64> fg{};     // 1 where the pattern's foreground is
    POINT org{0, 0};                       // brush origin in device coordinates
};

Ink BrushInk(DCObj& dc, const BrushObj& brush);
Ink SolidInk(DCObj& dc, COLORREF c);
std::uint32_t Rop2(int rop2, std::uint32_t pen, std::uint32_t dst, std::uint32_t mask);
std::uint32_t Rop3(DWORD rop, std::uint32_t pat, std::uint32_t src, std::uint32_t dst);

// Fills a region (device coordinates) with an ink, clipped to the DC.
void FillRegion(DCObj& dc, const Region& rgn, const Ink& ink, int rop2);
void FillDeviceRect(DCObj& dc, RECT rc, const Ink& ink, int rop2);
// One span [x0, x1) of device row y that the caller has already clipped.
void FillDeviceSpan(DCObj& dc, LONG y, LONG x0, LONG x1, const Ink& ink, int rop2);

// Pixel plotting with clip test (device coordinates).
class Plotter {
public:
    Plotter(DCObj& dc, std::uint32_t raw, int rop2);
    [[gnu::always_inline]] inline void Plot(LONG x, LONG y);
    void SetRaw(std::uint32_t raw) { raw_ = raw; }
    // A copy onto a one-bit surface under a rectangle clip, and its plot.
    bool OneBitCopy() const { return isSingle_ && rop2_ == R2_COPYPEN && s_.bpp == 1; }
    [[gnu::always_inline]] void PlotOneBit(LONG x, LONG y) {
        if (x < single_.left || x >= single_.right || y < single_.top || y >= single_.bottom) return;
        const int sx = int(x + dc_.origin.x), sy = int(y + dc_.origin.y);
        std::uint8_t& b = s_.Row(sy)[sx >> 3];
        const auto m = std::uint8_t(0x80u >> (sx & 7));
        b = (raw_ & 1) ? std::uint8_t(b | m) : std::uint8_t(b & ~m);
    }

private:
    DCObj& dc_;
    const Region& clip_;
    Surface& s_;
    std::uint32_t raw_;
    int rop2_;
    RECT single_{};
    bool isSingle_ = false;
};

// Inline: strokes call it once per pixel.
[[gnu::always_inline]] inline void Plotter::Plot(LONG x, LONG y) {
    if (isSingle_) {
        if (x < single_.left || x >= single_.right || y < single_.top || y >= single_.bottom) return;
    } else if (!clip_.Contains(x, y)) {
        return;
    }
    const int sx = int(x + dc_.origin.x), sy = int(y + dc_.origin.y);
    if (rop2_ == R2_COPYPEN && s_.bpp == 32) {
        reinterpret_cast<std::uint32_t*>(s_.Row(sy))[sx] = raw_;
    } else if (rop2_ == R2_COPYPEN && s_.bpp == 1) {
        std::uint8_t& b = s_.Row(sy)[sx >> 3];
        const auto m = std::uint8_t(0x80u >> (sx & 7));
        b = (raw_ & 1) ? std::uint8_t(b | m) : std::uint8_t(b & ~m);
    } else if (rop2_ == R2_COPYPEN) {
        s_.Put(sx, sy, raw_);
    } else if (rop2_ != R2_NOP) {
        s_.Put(sx, sy, Rop2(rop2_, raw_, s_.Get(sx, sy), s_.RawMask()));
    }
}

// Stroke helpers (gdi_draw.cpp); points in device coordinates.
void StrokePolyline(DCObj& dc, const POINT* pts, std::size_t n, bool closed);
inline void StrokePolyline(DCObj& dc, const std::vector<POINT>& pts, bool closed) {
    StrokePolyline(dc, pts.data(), pts.size(), closed);
}

// The window system answers which surface (and which part of it) a window id shows.
void SetWindowSurfaceHook(std::function<std::shared_ptr<Surface>(DWORD, RECT*)> hook);

// Font realisation (gdi_text.cpp).
std::shared_ptr<FontFace> RealiseFont(FontObj& font);

}  // namespace zl::gdi
