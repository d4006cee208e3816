// Lines, shapes, rectangle fills and region painting.
//
// Conventions kept from GDI: a line leaves out its last pixel; a cosmetic
// pen (width 0 or 1) is drawn with Bresenham steps and may be dashed (the
// gaps take the background colour in OPAQUE mode); a wider pen is a
// geometric outline (round caps and joins unless ExtCreatePen says
// otherwise) filled by pixel centres.  Rectangle, Ellipse and RoundRect fill
// [left, right) x [top, bottom) — one pixel less on the right and bottom with
// the null pen — and PS_INSIDEFRAME keeps the whole frame inside the box.
// Pen and brush drawing honours SetROP2; FillRect and friends copy.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "gdi_internal.h"

using namespace zl::gdi;

namespace zl::gdi {

namespace {

constexpr double kPi = std::numbers::pi;

// Entries are run lengths in pixels; Pixel draws even-indexed entries and treats odd ones as gaps.
// Styles not listed, such as solid and inside-frame, give an empty pattern, which strokes solid.
std::vector<DWORD> DashPattern(const PenObj& pen) {
    switch (pen.Dash()) {
    case PS_DASH: return {18, 6};
    case PS_DOT: return {3, 3};
    case PS_DASHDOT: return {9, 6, 3, 6};
    case PS_DASHDOTDOT: return {9, 3, 3, 3, 3, 3};
    case PS_ALTERNATE: return {1, 1};
    case PS_USERSTYLE: return pen.userStyle;
    default: return {};
    }
}

// A DC pen takes the DC's current dcPenColor at drawing time rather than the colour stored in the
// pen.
COLORREF PenColor(const DCObj& dc, const PenObj& pen) { return pen.dcPen ? dc.st.dcPenColor : pen.color; }

bool PenVisible(const PenObj& pen) { return pen.Dash() != PS_NULL; }

// Widths 0 and 1 both count as one pixel; IsWide holds only above 1, so both take the cosmetic
// path.
int PenWidth(const PenObj& pen) { return std::max(pen.width, 1); }

bool IsWide(const PenObj& pen) { return pen.width > 1; }

// Cosmetic stroke: one-pixel Bresenham segments with a running dash phase.
class CosmeticStroke {
public:
    // The plotter starts with the pen colour and the DC's rop2; on_ and off_ hold the raw pen and
    // background values that Pixel switches between.
    CosmeticStroke(DCObj& dc, const PenObj& pen)
        : plot_(dc, dc.surface->ToRaw(PenColor(dc, pen)), dc.st.rop2),
          on_(dc.surface->ToRaw(PenColor(dc, pen))),
          off_(dc.surface->ToRaw(dc.st.bkColor)),
          opaqueGaps_(dc.st.bkMode == OPAQUE),
          dash_(DashPattern(pen)) {
        // Zero-length entries are dropped so every stored run is at least 1 and Pixel's decrement
        // never starts from 0; a pattern of only zeros becomes solid.
        dash_.erase(std::remove(dash_.begin(), dash_.end(), 0u), dash_.end());
        if (!dash_.empty()) remaining_ = dash_[0];
    }

    // Advances the dash pattern over `count` pixels that are not drawn.
    void Skip(std::int64_t count) {
        if (dash_.empty() || count <= 0) return;
        std::int64_t period = 0;
        for (DWORD d : dash_) period += d;
        // Reducing by the period bounds the work for huge skips: with {18, 6} (period 24), a skip
        // of 50 walks only 2 pixels.
        count %= period;
        while (count > 0) {
            std::int64_t step = std::min<std::int64_t>(count, remaining_);
            remaining_ -= DWORD(step);
            count -= step;
            if (remaining_ == 0) {
                index_ = (index_ + 1) % dash_.size();
                remaining_ = dash_[index_];
            }
        }
    }

    [[gnu::always_inline]] void Pixel(LONG x, LONG y) {
        if (dash_.empty()) {
            plot_.Plot(x, y);
            return;
        }
        // Even index means dash, odd means gap; gap pixels are plotted in the background colour
        // only in OPAQUE mode.
        bool on = (index_ % 2) == 0;
        if (on || opaqueGaps_) {
            // The plotter's colour is reset for every pixel because dashes and gaps share one
            // plotter.
            plot_.SetRaw(on ? on_ : off_);
            plot_.Plot(x, y);
        }
        // The phase advances for every pixel, plotted or not, so the pattern stays even along the
        // line.
        if (--remaining_ == 0) {
            index_ = (index_ + 1) % dash_.size();
            remaining_ = dash_[index_];
        }
    }

    // From (x0, y0) towards (x1, y1), the last pixel left out.  Only the steps
    // that can land inside `box` (the clip's bounds) are walked; the dash
    // pattern still advances over the others.
    void Segment(POINT a, POINT b, const RECT& box) {
        // Differences are taken in 64 bits so endpoints at opposite LONG extremes cannot overflow.
        std::int64_t dx = std::int64_t(b.x) - a.x, dy = std::int64_t(b.y) - a.y;
        // n steps, i in [0, n), walk from a up to but not including b.
        std::int64_t n = std::max(std::llabs(dx), std::llabs(dy));
        if (n == 0) return;
        // When |dx| equals |dy|, x is taken as the major axis.
        bool xMajor = std::llabs(dx) >= std::llabs(dy);
        // Steps i in [lo, hi) whose major coordinate lies in the box; the minor
        // coordinate is checked per pixel by the plotter.
        std::int64_t major0 = xMajor ? a.x : a.y, dir = (xMajor ? dx : dy) > 0 ? 1 : -1;
        std::int64_t minB = xMajor ? box.left : box.top, maxB = xMajor ? box.right : box.bottom;
        std::int64_t lo = 0, hi = n;
        // Example, dir 1: major0 = -5 with box [0, 100) gives lo = 5 and hi = min(n, 105). With
        // dir -1: major0 = 120 gives lo = 21 (major 99) and hi = min(n, 121), so the last step
        // lands on major 0.
        if (dir > 0) {
            lo = std::max<std::int64_t>(lo, minB - major0);
            hi = std::min<std::int64_t>(hi, maxB - major0);
        } else {
            lo = std::max<std::int64_t>(lo, major0 - (maxB - 1));
            hi = std::min<std::int64_t>(hi, major0 - minB + 1);
        }
        // Every pixel's minor coordinate lies between the ends' own: a segment
        // wholly beside the box plots nothing.
        const std::int64_t minorA = xMajor ? a.y : a.x, minorB = xMajor ? b.y : b.x;
        const std::int64_t minorLo = xMajor ? box.top : box.left, minorHi = xMajor ? box.bottom : box.right;
        // A segment with no step in the box still advances the dash over all n pixels, so the next
        // segment keeps its phase.
        if (hi <= lo || std::max(minorA, minorB) < minorLo || std::min(minorA, minorB) >= minorHi) {
            Skip(n);
            return;
        }
        // Advances the dash over the steps before the box.
        Skip(lo);
        // The minor offset of step i is floor((2 i d + n) / 2n) (i d / n rounded half up),
        // kept as quotient and remainder so each step is one addition.
        std::int64_t minorD = xMajor ? dy : dx, den = 2 * n;
        // Example: dx 10, dy 3 gives n 10, den 20; at lo 0 num is 10, off 0, rem 10. At i = 2 rem
        // reaches 22, wraps to 2 and off becomes 1, matching 0.6 rounded half up.
        std::int64_t num = 2 * lo * minorD + n;
        // Floor division for negative numerators, because C++ division truncates toward zero.
        std::int64_t off = num >= 0 ? num / den : -((-num + den - 1) / den);
        std::int64_t rem = num - off * den;  // in [0, den)
        // Since |2 * minorD| is at most den, each step needs at most one carry or borrow to keep
        // rem in [0, den).
        auto walk = [&](auto&& pixel) {
            for (std::int64_t i = lo; i < hi; ++i) {
                LONG major = LONG(major0 + i * dir);
                if (xMajor) pixel(major, LONG(a.y + off));
                else pixel(LONG(a.x + off), major);
                rem += 2 * minorD;
                if (rem >= den) { rem -= den; ++off; }
                else if (rem < 0) { rem += den; --off; }
            }
        };
        // A solid pen copying onto a one-bit surface under a rectangle clip
        // (masks) sets its bits without the general pixel path.
        if (dash_.empty() && plot_.OneBitCopy()) walk([&](LONG x, LONG y) { plot_.PlotOneBit(x, y); });
        else walk([&](LONG x, LONG y) { Pixel(x, y); });
        // Advances the dash over the steps after the box so the phase carries into the next
        // segment.
        Skip(n - hi);
    }

private:
    Plotter plot_;
    std::uint32_t on_, off_;
    bool opaqueGaps_;
    std::vector<DWORD> dash_;
    // Index of the current run in dash_; remaining_ counts the pixels left in it.
    std::size_t index_ = 0;
    DWORD remaining_ = 0;
};

Region Disk(PtF c, double w, const RECT& within) {
    // Example: centre (10.5, 10.5) and w 3 give l = floor(9.5) = 9 and d = 3, so the disk spans
    // [9, 12), centred on pixel 10.
    LONG l = LONG(std::floor(c.x - w / 2.0 + 0.5)), t = LONG(std::floor(c.y - w / 2.0 + 0.5));
    LONG d = LONG(std::lround(w));
    return Region::EllipseIn(l, t, l + d, t + d, &within);
}

// The outline of a wide pen as one region, so raster operations apply once per pixel.
// Its pieces are made within `within` only (the clip's box): a line that runs
// far beyond the surface costs no more than the rows it can touch.
Region WideStroke(const std::vector<POINT>& pts, bool closed, const PenObj& pen, const RECT& within) {
    double w = PenWidth(pen), h = w / 2.0;
    // Pens not made by ExtCreatePen always get round caps and joins.
    UINT cap = pen.extended ? pen.style & PS_ENDCAP_MASK : PS_ENDCAP_ROUND;
    UINT join = pen.extended ? pen.style & PS_JOIN_MASK : PS_JOIN_ROUND;
    std::vector<PtF> p;
    for (POINT q : pts)
        if (p.empty() || p.back().x != q.x + 0.5 || p.back().y != q.y + 0.5) p.push_back({q.x + 0.5, q.y + 0.5});
    // A closed outline whose last point repeats the first loses the repeat, so the closing segment
    // is not of zero length.
    if (closed && p.size() > 2 && p.front().x == p.back().x && p.front().y == p.back().y) p.pop_back();
    Region out;
    if (p.empty()) return out;
    // A lone point draws a dot only with round caps; flat and square caps give an empty region.
    if (p.size() == 1) return cap == PS_ENDCAP_ROUND ? Disk(p[0], w, within) : out;
    std::size_t segs = closed ? p.size() : p.size() - 1;
    std::vector<std::vector<PtF>> quads;
    // Perpendicular of length h: from (0.5, 0.5) to (10.5, 0.5) with h 2 it is (0, 2).
    auto normal = [&](PtF a, PtF b) {
        double dx = b.x - a.x, dy = b.y - a.y, len = std::hypot(dx, dy);
        return PtF{-dy / len * h, dx / len * h};
    };
    for (std::size_t i = 0; i < segs; ++i) {
        PtF a = p[i], b = p[(i + 1) % p.size()];
        PtF n = normal(a, b);
        double dx = b.x - a.x, dy = b.y - a.y, len = std::hypot(dx, dy);
        PtF e{dx / len * h, dy / len * h};
        bool first = !closed && i == 0, last = !closed && i + 1 == segs;
        // Square caps extend only the open ends of the first and last segments by half the width.
        if (cap == PS_ENDCAP_SQUARE) {
            if (first) a = {a.x - e.x, a.y - e.y};
            if (last) b = {b.x + e.x, b.y + e.y};
        }
        // Each segment becomes a rectangle of full pen width, offset h to either side.
        quads.push_back({{a.x + n.x, a.y + n.y}, {b.x + n.x, b.y + n.y}, {b.x - n.x, b.y - n.y}, {a.x - n.x, a.y - n.y}});
    }
    // Joins between consecutive segments.
    std::size_t joins = closed ? p.size() : p.size() - 2;
    for (std::size_t k = 0; k < joins; ++k) {
        std::size_t i = closed ? k : k + 1;
        PtF prev = p[(i + p.size() - 1) % p.size()], c = p[i], next = p[(i + 1) % p.size()];
        if (join == PS_JOIN_ROUND) {
            out = out.Union(Disk(c, w, within));
            continue;
        }
        PtF n1 = normal(prev, c), n2 = normal(c, next);
        // Both sides get a piece, since which side is outer is not worked out; the bevel is the
        // triangle c, a, b.
        for (int side : {1, -1}) {
            PtF a{c.x + side * n1.x, c.y + side * n1.y}, b{c.x + side * n2.x, c.y + side * n2.y};
            std::vector<PtF> tri{c, a, b};
            if (join == PS_JOIN_MITER) {
                // intersection of the two offset lines
                double d1x = c.x - prev.x, d1y = c.y - prev.y, d2x = next.x - c.x, d2y = next.y - c.y;
                // den is the cross product of the two directions; near zero the segments are
                // collinear and the bevel is kept.
                double den = d1x * d2y - d1y * d2x;
                if (std::fabs(den) > 1e-9) {
                    // Solves a + t * d1 = b + s * d2 for t by crossing both sides with d2.
                    double t = ((b.x - a.x) * d2y - (b.y - a.y) * d2x) / den;
                    PtF m{a.x + t * d1x, a.y + t * d1y};
                    // The miter is kept only when its tip lies within 10 half-widths (5 pen
                    // widths) of the vertex; longer ones stay beveled.
                    if (std::hypot(m.x - c.x, m.y - c.y) <= 10.0 * h) tri = {c, a, m, b};
                }
            }
            quads.push_back(tri);
        }
    }
    // Pieces are filled with WINDING and unioned, so overlaps at joins are painted once under any
    // rop2.
    for (auto& q : quads) out = out.Union(Region::PolygonsFWithin({q}, WINDING, within));
    if (!closed && cap == PS_ENDCAP_ROUND) out = out.Union(Disk(p.front(), w, within)).Union(Disk(p.back(), w, within));
    return out;
}

}  // namespace

void StrokePolyline(DCObj& dc, const POINT* pts, std::size_t n, bool closed) {
    // Nothing is drawn without a surface, a selected pen or points.
    if (!dc.surface || !dc.st.penObj || n == 0) return;
    const PenObj& pen = *dc.st.penObj;
    if (!PenVisible(pen)) return;
    if (IsWide(pen)) {
        FillRegion(dc, WideStroke(std::vector<POINT>(pts, pts + n), closed, pen, dc.Clip().Box()),
                   SolidInk(dc, PenColor(dc, pen)), dc.st.rop2);
        return;
    }
    // One stroke object for the whole polyline, so the dash phase runs on across vertices.
    CosmeticStroke s(dc, pen);
    RECT box = dc.Clip().Box();
    for (std::size_t i = 0; i + 1 < n; ++i) s.Segment(pts[i], pts[i + 1], box);
    // The closing segment also leaves out its last pixel, which is the first point already plotted
    // by the first segment.
    if (closed && n > 1) s.Segment(pts[n - 1], pts[0], box);
}

}  // namespace zl::gdi

namespace {


std::vector<POINT> ToDevice(const DCObj& dc, const POINT* pts, std::size_t n) {
    std::vector<POINT> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = dc.ToDevice(pts[i]);
    return out;
}

RECT DeviceRect(const DCObj& dc, int l, int t, int r, int b) {
    POINT a = dc.ToDevice({l, t}), z = dc.ToDevice({r, b});
    return {std::min(a.x, z.x), std::min(a.y, z.y), std::max(a.x, z.x), std::max(a.y, z.y)};
}

void FillWithBrush(DCObj& dc, const Region& rgn) {
    // No brush or a BS_NULL brush leaves the area untouched.
    if (!dc.st.brushObj || dc.st.brushObj->style == BS_NULL) return;
    FillRegion(dc, rgn, BrushInk(dc, *dc.st.brushObj), dc.st.rop2);
}

std::shared_ptr<BrushObj> BrushFor(HBRUSH h) {
    // Handle values 1 to 31 are taken as a system colour index plus one: handle 6 looks up
    // SysColorBrush(5).
    if (h > 0 && h <= 31) h = SysColorBrush(int(h) - 1);
    return LookupAs<BrushObj>(h);
}

// Shape kinds for Rectangle/Ellipse/RoundRect: outline ring and interior.
enum class Shape { Rect, Ellipse, Round };

// A shape's pixels within the clip's box only: one far larger than the
// surface costs what the surface holds of it.
Region ShapeRegion(Shape k, RECT r, LONG ew, LONG eh, const RECT& within) {
    switch (k) {
    // Only the ellipse and rounded forms are built within the clip's box; a rectangle is built
    // whole.
    case Shape::Rect: return Region(r);
    case Shape::Ellipse: return Region::EllipseIn(r.left, r.top, r.right, r.bottom, &within);
    default: return Region::RoundRectIn(r.left, r.top, r.right, r.bottom, ew, eh, &within);
    }
}

BOOL DrawShape(HDC hdc, Shape kind, int l, int t, int r, int b, int ew, int eh) {
    return WithSurfaceDC(hdc, FALSE, [&](DCObj& dc) {
        RECT box = DeviceRect(dc, l, t, r, b);
        const RECT within = dc.Clip().Box();
        const PenObj& pen = *dc.st.penObj;
        if (!PenVisible(pen)) {
            // With a null pen the brush covers one pixel less on the right and bottom: box (0, 0,
            // 10, 10) fills [0, 9) x [0, 9).
            RECT inner{box.left, box.top, box.right - 1, box.bottom - 1};
            FillWithBrush(dc, ShapeRegion(kind, inner, ew, eh, within));
            return TRUE;
        }
        int w = PenWidth(pen);
        RECT outer = box;
        // A wide pen other than inside-frame is centred on the edge: box (0, 0, 10, 10) with w 4
        // gives outer (-2, -2, 11, 11).
        if (pen.Dash() != PS_INSIDEFRAME && w > 1) {
            outer = {box.left - w / 2, box.top - w / 2, box.right + (w - 1) / 2, box.bottom + (w - 1) / 2};
        }
        // The pen ring is the band w pixels wide between outer and this inner box.
        RECT innerBox{outer.left + w, outer.top + w, outer.right - w, outer.bottom - w};
        Region outerR = ShapeRegion(kind, outer, ew, eh, within);
        // A pen wide enough to cover the box leaves no interior; rounded corners shrink by 2w with
        // the box.
        Region innerR = innerBox.left < innerBox.right && innerBox.top < innerBox.bottom
                            ? ShapeRegion(kind, innerBox, ew - 2 * w, eh - 2 * w, within)
                            : Region();
        // Trims the interior to the outer shape, so the brush never paints outside the outline.
        if (kind == Shape::Ellipse || kind == Shape::Round) innerR = innerR.Intersect(outerR);
        FillWithBrush(dc, innerR);
        // Dashed cosmetic rectangles are stroked as a closed polyline through the last pixels of
        // each edge; dashed ellipses and rounded rectangles take the else branch and get a solid
        // ring.
        bool dashed = !IsWide(pen) && pen.Dash() != PS_SOLID && pen.Dash() != PS_INSIDEFRAME;
        if (dashed && kind == Shape::Rect) {
            StrokePolyline(dc, {{box.left, box.top}, {box.right - 1, box.top}, {box.right - 1, box.bottom - 1},
                                {box.left, box.bottom - 1}}, true);
        } else {
            // The ring is filled in the pen colour with the DC's rop2.
            FillRegion(dc, outerR.Subtract(innerR), SolidInk(dc, PenColor(dc, pen)), dc.st.rop2);
        }
        return TRUE;
    });
}

// Arc family: angles measured counter-clockwise on screen (y grows down).
enum class ArcKind { Arc, Pie, Chord };

// Each pixel of r is tested at its centre; kept pixels are gathered into spans per row and rebuilt
// with FromRows, so the cost grows with r's pixel count.
Region FilterPixels(const Region& r, const std::function<bool(double, double)>& keep) {
    RECT box = r.Box();
    std::vector<std::vector<LONG>> rows(std::size_t(std::max<LONG>(box.bottom - box.top, 0)));
    for (const Band& b : r.Bands())
        for (LONG y = b.top; y < b.bottom; ++y)
            for (std::size_t i = 0; i < b.xs.size(); i += 2)
                for (LONG x = b.xs[i]; x < b.xs[i + 1]; ++x) {
                    if (!keep(x + 0.5, y + 0.5)) continue;
                    auto& row = rows[std::size_t(y - box.top)];
                    // A pixel right after the row's last span extends it instead of starting a new
                    // one.
                    if (!row.empty() && row.back() == x) row.back() = x + 1;
                    else { row.push_back(x); row.push_back(x + 1); }
                }
    return Region::FromRows(box.top, rows);
}

BOOL DrawArc(HDC hdc, ArcKind kind, int l, int t, int r, int b, int xs, int ys, int xe, int ye) {
    return WithSurfaceDC(hdc, FALSE, [&](DCObj& dc) {
        RECT box = DeviceRect(dc, l, t, r, b);
        POINT s = dc.ToDevice({xs, ys}), e = dc.ToDevice({xe, ye});
        // Example: box (0, 0, 100, 50) gives centre (50, 25) and semi-axes 50 and 25.
        double cx = (double(box.left) + box.right) / 2.0, cy = (double(box.top) + box.bottom) / 2.0;
        double a = (double(box.right) - box.left) / 2.0, bb = (double(box.bottom) - box.top) / 2.0;
        if (a <= 0 || bb <= 0) return FALSE;
        // y is negated so angles grow counter-clockwise on screen.
        auto angle = [&](double x, double y) { return std::atan2(-(y - cy), x - cx); };
        double as = angle(s.x, s.y), ae = angle(e.x, e.y);
        bool ccw = dc.st.arcDirection == AD_COUNTERCLOCKWISE;
        auto norm = [](double v) { v = std::fmod(v, 2 * kPi); return v < 0 ? v + 2 * kPi : v; };
        // Span from start to end in the drawing direction, in [0, 2π); equal start and end angles
        // give a full ellipse.
        double span = ccw ? norm(ae - as) : norm(as - ae);
        if (span == 0) span = 2 * kPi;
        auto inArc = [&](double x, double y) {
            // A pixel lies in the arc when its angle from the start, measured the same way, is
            // within span.
            double d = ccw ? norm(angle(x, y) - as) : norm(as - angle(x, y));
            return d <= span;
        };
        auto onEllipse = [&](double ang) {
            double dx = std::cos(ang), dy = -std::sin(ang);
            // k is the ray's length to the ellipse: with semi-axes 50 and 25 at angle 0 it is 50,
            // giving (100, 25) for the box above.
            double k = 1.0 / std::sqrt(dx * dx / (a * a) + dy * dy / (bb * bb));
            return POINT{LONG(std::floor(cx + k * dx)), LONG(std::floor(cy + k * dy))};
        };
        POINT ps = onEllipse(as), pe = onEllipse(ae);
        const PenObj& pen = *dc.st.penObj;
        // With a null pen w is 0 and inner equals outer, so no ring is drawn.
        int w = PenVisible(pen) ? PenWidth(pen) : 0;
        // Only the clip's box of the ellipse is made: an arc far larger than
        // the surface costs what the surface holds of it.
        const RECT within = dc.Clip().Box();
        Region outer = Region::EllipseIn(box.left, box.top, box.right, box.bottom, &within);
        Region inner =
            w ? Region::EllipseIn(box.left + w, box.top + w, box.right - w, box.bottom - w, &within) : outer;
        if (kind == ArcKind::Pie) {
            FillWithBrush(dc, FilterPixels(inner, inArc));
        } else if (kind == ArcKind::Chord) {
            // the side of the chord line away from the centre when the arc is the short one
            double ux = pe.x - ps.x, uy = pe.y - ps.y;
            // Cross product of the chord direction with the offset from the start point's pixel
            // centre; its sign tells the side of the chord line.
            auto side = [&](double x, double y) { return ux * (y - ps.y - 0.5) - uy * (x - ps.x - 0.5); };
            double centreSide = side(cx, cy);
            // An arc longer than a half turn keeps the centre's side, or every arc pixel when the
            // centre is on the line; a shorter one keeps the other side. Pixels on the line pass
            // both tests.
            bool wantCentre = span > kPi;
            FillWithBrush(dc, FilterPixels(inner, [&](double x, double y) {
                double sd = side(x, y);
                return inArc(x, y) && (wantCentre ? (sd * centreSide >= 0 || std::fabs(centreSide) < 1e-9)
                                                  : (sd * centreSide <= 0));
            }));
        }
        if (w) {
            // The pen ring is cut to the angular span, so only the arc itself is outlined.
            FillRegion(dc, FilterPixels(outer.Subtract(inner), inArc), SolidInk(dc, PenColor(dc, pen)), dc.st.rop2);
            POINT c{LONG(std::floor(cx)), LONG(std::floor(cy))};
            // Pie adds radii from the start point to the floored centre to the end point; Chord
            // adds the chord from end to start. Both use the full pen, dashes and width included.
            if (kind == ArcKind::Pie) StrokePolyline(dc, {ps, c, pe}, false);
            if (kind == ArcKind::Chord) StrokePolyline(dc, {pe, ps}, false);
        }
        return TRUE;
    });
}

}  // namespace

COLORREF GetPixel(HDC hdc, int x, int y) {
    return WithSurfaceDC(hdc, CLR_INVALID, [&](DCObj& dc) {
        POINT p = dc.ToDevice({x, y});
        // A point outside the effective clip gives CLR_INVALID without reading the surface.
        if (!dc.Clip().Contains(p.x, p.y)) return CLR_INVALID;
        // Surface coordinates are device coordinates plus the DC's origin.
        return dc.surface->ToColor(dc.surface->Get(p.x + dc.origin.x, p.y + dc.origin.y));
    });
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color) {
    return WithSurfaceDC(hdc, CLR_INVALID, [&](DCObj& dc) {
        POINT p = dc.ToDevice({x, y});
        if (!dc.Clip().Contains(p.x, p.y)) return CLR_INVALID;
        std::uint32_t raw = dc.surface->ToRaw(color);
        dc.surface->Put(p.x + dc.origin.x, p.y + dc.origin.y, raw);
        // Returns the colour as stored, converted to the surface's raw format and back, which can
        // differ from the one asked for.
        return dc.surface->ToColor(raw);
    });
}

BOOL SetPixelV(HDC hdc, int x, int y, COLORREF color) { return SetPixel(hdc, x, y, color) != CLR_INVALID; }

BOOL MoveToEx(HDC hdc, int x, int y, POINT* old) {
    GdiLock lock(GdiMutex());
    auto dc = LookupDC(hdc);
    if (!dc) return FALSE;
    // The current position is kept in logical coordinates and mapped only when drawn from.
    if (old) *old = dc->st.pos;
    dc->st.pos = {x, y};
    return TRUE;
}

BOOL LineTo(HDC hdc, int x, int y) {
    return WithSurfaceDC(hdc, FALSE, [&](DCObj& dc) {
        // Since the last pixel is left out, chained LineTo calls plot each shared endpoint once,
        // which matters under XOR rop2.
        StrokePolyline(dc, {dc.ToDevice(dc.st.pos), dc.ToDevice({x, y})}, false);
        dc.st.pos = {x, y};
        return TRUE;
    });
}

BOOL Polyline(HDC hdc, const POINT* pts, int count) {
    if (!pts || count < 2) return FALSE;
    return WithSurfaceDC(hdc, FALSE, [&](DCObj& dc) {
        StrokePolyline(dc, ToDevice(dc, pts, std::size_t(count)), false);
        return TRUE;
    });
}

BOOL PolylineTo(HDC hdc, const POINT* pts, DWORD count) {
    if (!pts) return FALSE;
    return WithSurfaceDC(hdc, FALSE, [&](DCObj& dc) {
        std::vector<POINT> p{dc.ToDevice(dc.st.pos)};
        for (DWORD i = 0; i < count; ++i) p.push_back(dc.ToDevice(pts[i]));
        StrokePolyline(dc, p, false);
        // The position moves to the last point only when points were given.
        if (count) dc.st.pos = pts[count - 1];
        return TRUE;
    });
}

BOOL PolyPolyline(HDC hdc, const POINT* pts, const DWORD* counts, DWORD polylines) {
    if (!pts || !counts) return FALSE;
    return WithSurfaceDC(hdc, FALSE, [&](DCObj& dc) {
        for (DWORD i = 0; i < polylines; ++i) {
            // A polyline of fewer than two points fails the call, after earlier polylines have
            // already been drawn.
            if (counts[i] < 2) return FALSE;
            StrokePolyline(dc, ToDevice(dc, pts, counts[i]), false);
            pts += counts[i];
        }
        return TRUE;
    });
}

BOOL PolyPolygon(HDC hdc, const POINT* pts, const INT* counts, int polygons) {
    if (!pts || !counts || polygons < 1) return FALSE;
    // Counts are checked before anything is drawn, so a bad ring leaves the surface untouched.
    for (int i = 0; i < polygons; ++i)
        if (counts[i] < 2) return FALSE;
    return WithSurfaceDC(hdc, FALSE, [&](DCObj& dc) {
        // The DC's scratch point buffer and scanner are reused across calls; Clear resets the
        // scanner before the rings are added.
        std::vector<POINT>& device = dc.polygonPoints;
        PolygonScanner& scan = dc.polygonScanner;
        std::size_t total = 0;
        for (int i = 0; i < polygons; ++i) total += std::size_t(counts[i]);
        device.resize(total);
        for (std::size_t k = 0; k < total; ++k) device[k] = dc.ToDevice(pts[k]);
        scan.Clear();
        for (std::size_t i = 0, at = 0; i < std::size_t(polygons); at += std::size_t(counts[i]), ++i)
            scan.AddRing(device.data() + at, std::size_t(counts[i]));
        const Region& clip = dc.Clip();
        const RECT rows = clip.Box();
        if (dc.st.brushObj && dc.st.brushObj->style != BS_NULL) {
            const int mode = dc.st.polyFillMode;
            // With no clip or a rectangle clip, each span is clamped to the clip box's columns and
            // filled directly with the brush and rop2.
            if (clip.Kind() != COMPLEXREGION) {
                // No clip or a rectangle: the rows go straight to the surface, cut to the rectangle.
                const Ink ink = BrushInk(dc, *dc.st.brushObj);
                const int rop2 = dc.st.rop2;
                scan.Scan(
                    mode, &rows,
                    [&](LONG y, const LONG* spans, std::size_t n) {
                        for (std::size_t i = 0; i < n; i += 2)
                            FillDeviceSpan(dc, y, std::max(spans[i], rows.left), std::min(spans[i + 1], rows.right),
                                           ink, rop2);
                    },
                    true);
            } else {
                Region rgn;
                // Cut to the clip when filled, so only the clip's columns count.
                scan.Scan(
                    mode, &rows, [&](LONG y, const LONG* spans, std::size_t n) { rgn.AppendRow(y, spans, n); }, true);
                FillWithBrush(dc, rgn);
            }
        }
        // Outlines are drawn after the fill, each ring closed back to its first point.
        for (std::size_t i = 0, at = 0; i < std::size_t(polygons); at += std::size_t(counts[i]), ++i)
            StrokePolyline(dc, device.data() + at, std::size_t(counts[i]), true);
        return TRUE;
    });
}

BOOL Polygon(HDC hdc, const POINT* pts, int count) { return PolyPolygon(hdc, pts, &count, 1); }

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
    return DrawShape(hdc, Shape::Rect, left, top, right, bottom, 0, 0);
}
BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom) {
    return DrawShape(hdc, Shape::Ellipse, left, top, right, bottom, 0, 0);
}
BOOL RoundRect(HDC hdc, int left, int top, int right, int bottom, int w, int h) {
    return DrawShape(hdc, Shape::Round, left, top, right, bottom, w, h);
}
BOOL Arc(HDC hdc, int l, int t, int r, int b, int xs, int ys, int xe, int ye) {
    return DrawArc(hdc, ArcKind::Arc, l, t, r, b, xs, ys, xe, ye);
}
BOOL Pie(HDC hdc, int l, int t, int r, int b, int xs, int ys, int xe, int ye) {
    return DrawArc(hdc, ArcKind::Pie, l, t, r, b, xs, ys, xe, ye);
}
BOOL Chord(HDC hdc, int l, int t, int r, int b, int xs, int ys, int xe, int ye) {
    return DrawArc(hdc, ArcKind::Chord, l, t, r, b, xs, ys, xe, ye);
}

int FillRect(HDC hdc, const RECT* rc, HBRUSH brush) {
    if (!rc) return 0;
    return WithSurfaceDC(hdc, 0, [&](DCObj& dc) {
        auto b = BrushFor(brush);
        if (!b) return 0;
        if (b->style != BS_NULL)
            FillDeviceRect(dc, DeviceRect(dc, rc->left, rc->top, rc->right, rc->bottom), BrushInk(dc, *b), R2_COPYPEN);
        return 1;
    });
}

int FrameRect(HDC hdc, const RECT* rc, HBRUSH brush) {
    if (!rc) return 0;
    return WithSurfaceDC(hdc, 0, [&](DCObj& dc) {
        auto b = BrushFor(brush);
        if (!b) return 0;
        RECT r = DeviceRect(dc, rc->left, rc->top, rc->right, rc->bottom);
        if (r.left >= r.right || r.top >= r.bottom || b->style == BS_NULL) return 1;
        // The frame is one pixel wide: the rectangle minus itself inset by one on each side.
        Region frame = Region(r).Subtract(Region(RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}));
        FillRegion(dc, frame, BrushInk(dc, *b), R2_COPYPEN);
        return 1;
    });
}

BOOL InvertRect(HDC hdc, const RECT* rc) {
    if (!rc) return FALSE;
    return WithSurfaceDC(hdc, FALSE, [&](DCObj& dc) {
        // R2_NOT inverts the destination, so the ink's colour is not used.
        FillDeviceRect(dc, DeviceRect(dc, rc->left, rc->top, rc->right, rc->bottom), Ink{}, R2_NOT);
        return TRUE;
    });
}

BOOL DrawFocusRect(HDC hdc, const RECT* rc) {
    if (!rc) return FALSE;
    return WithSurfaceDC(hdc, FALSE, [&](DCObj& dc) {
        RECT r = DeviceRect(dc, rc->left, rc->top, rc->right, rc->bottom);
        if (r.left >= r.right || r.top >= r.bottom) return TRUE;
        // every other pixel of the frame inverted (a checkerboard aligned to the device)
        Region frame = Region(r).Subtract(Region(RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}));
        Ink ink;
        ink.pattern = true;
        ink.transparentBg = true;
        for (int i = 0; i < 64; ++i) {
            // An 8x8 checkerboard: fg is set where row plus column is even, and the all-ones
            // pattern XORed there inverts those pixels while transparentBg leaves the rest.
            // Drawing the same rectangle twice restores it.
            ink.fg[std::size_t(i)] = ((i / 8 + i % 8) % 2) == 0;
            ink.pat[std::size_t(i)] = 0xFFFFFFFFu;
        }
        FillRegion(dc, frame, ink, R2_XORPEN);
        return TRUE;
    });
}

namespace {
// A region handle's region moved from logical to device coordinates.
bool DeviceRegion(const DCObj& dc, HRGN rgn, Region* out) {
    auto r = LookupAs<RegionObj>(rgn);
    if (!r) return false;
    *out = r->rgn;
    // Only a translation by dc.Offset() takes the region to device space; no scaling is applied.
    POINT off = dc.Offset();
    out->Offset(off.x, off.y);
    return true;
}
}  // namespace

BOOL FillRgn(HDC hdc, HRGN rgn, HBRUSH brush) {
    return WithSurfaceDC(hdc, FALSE, [&](DCObj& dc) {
        Region dev;
        auto b = BrushFor(brush);
        if (!b || !DeviceRegion(dc, rgn, &dev)) return FALSE;
        // FillRgn copies with the given brush whatever the DC's rop2; PaintRgn below uses the
        // selected brush and rop2.
        if (b->style != BS_NULL) FillRegion(dc, dev, BrushInk(dc, *b), R2_COPYPEN);
        return TRUE;
    });
}

BOOL PaintRgn(HDC hdc, HRGN rgn) {
    return WithSurfaceDC(hdc, FALSE, [&](DCObj& dc) {
        Region dev;
        if (!DeviceRegion(dc, rgn, &dev)) return FALSE;
        FillWithBrush(dc, dev);
        return TRUE;
    });
}

BOOL InvertRgn(HDC hdc, HRGN rgn) {
    return WithSurfaceDC(hdc, FALSE, [&](DCObj& dc) {
        Region dev;
        if (!DeviceRegion(dc, rgn, &dev)) return FALSE;
        FillRegion(dc, dev, Ink{}, R2_NOT);
        return TRUE;
    });
}

BOOL FrameRgn(HDC hdc, HRGN rgn, HBRUSH brush, int w, int h) {
    return WithSurfaceDC(hdc, FALSE, [&](DCObj& dc) {
        auto r = LookupAs<RegionObj>(rgn);
        auto b = BrushFor(brush);
        if (!r || !b || w < 1 || h < 1) return FALSE;
        Region inner = r->rgn;
        // Intersecting the region with itself moved by w to each side and h up and down leaves its
        // interior; region (0, 0, 10, 10) with w 2, h 1 keeps (2, 1, 8, 9), so the frame is 2
        // pixels wide at the sides and 1 at top and bottom.
        for (auto [dx, dy] : {std::pair{w, 0}, std::pair{-w, 0}, std::pair{0, h}, std::pair{0, -h}}) {
            Region shifted = r->rgn;
            shifted.Offset(dx, dy);
            inner = inner.Intersect(shifted);
        }
        Region frame = r->rgn.Subtract(inner);
        POINT off = dc.Offset();
        frame.Offset(off.x, off.y);  // logical to device
        if (b->style != BS_NULL) FillRegion(dc, frame, BrushInk(dc, *b), R2_COPYPEN);
        return TRUE;
    });
}
