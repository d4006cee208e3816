// Regions as y-x banded rectangle lists, and the Win32 region and rectangle calls.
//
// A region is a list of bands sorted by y, each band a sorted list of
// disjoint x spans; bands never overlap and two adjacent bands with equal
// spans are merged, so equal pixel sets have equal representations (EqualRgn
// compares lists).  Every boolean operation runs one sweep over the y
// breakpoints of both operands.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "gdi_internal.h"
#include "platform/lasterror.h"

namespace zl::gdi {

// An empty or inverted rectangle gives the empty region, with no bands, so Kind reports
// NULLREGION.
Region::Region(const RECT& rc) {
    if (rc.left < rc.right && rc.top < rc.bottom) bands_.push_back({rc.top, rc.bottom, {rc.left, rc.right}});
}

// Bands must be appended in rising y. A band that starts where the last one ends and has the same
// spans extends it instead, and an empty span list leaves a gap; this keeps the merged form that
// operator== relies on.
void Region::Append(LONG top, LONG bottom, std::vector<LONG> xs) {
    if (xs.empty() || top >= bottom) return;
    if (!bands_.empty() && bands_.back().bottom == top && bands_.back().xs == xs) {
        bands_.back().bottom = bottom;
        return;
    }
    bands_.push_back({top, bottom, std::move(xs)});
}

// Row i covers y = top + i, and runs of identical rows collapse into one band through Append.
Region Region::FromRows(LONG top, const std::vector<std::vector<LONG>>& rows) {
    Region r;
    for (std::size_t i = 0; i < rows.size(); ++i) r.Append(top + LONG(i), top + LONG(i) + 1, rows[i]);
    return r;
}

// A region is simple only as one band holding a single span.
int Region::Kind() const {
    if (bands_.empty()) return NULLREGION;
    return bands_.size() == 1 && bands_[0].xs.size() == 2 ? SIMPLEREGION : COMPLEXREGION;
}

// Bands are sorted, so top and bottom come from the first and last bands. Each band's spans are
// sorted, so its first and last values are its left and right, and only those are scanned.
RECT Region::Box() const {
    if (bands_.empty()) return {0, 0, 0, 0};
    RECT rc{bands_[0].xs.front(), bands_.front().top, bands_[0].xs.back(), bands_.back().bottom};
    for (const Band& b : bands_) {
        rc.left = std::min(rc.left, b.xs.front());
        rc.right = std::max(rc.right, b.xs.back());
    }
    return rc;
}

// upper_bound finds the first band whose bottom lies below y. With bands [0, 5) and [8, 10), y = 6
// finds [8, 10) and then fails the top test. Spans are half-open, so an x equal to a span's end is
// outside.
bool Region::Contains(LONG x, LONG y) const {
    auto it = std::upper_bound(bands_.begin(), bands_.end(), y, [](LONG v, const Band& b) { return v < b.bottom; });
    if (it == bands_.end() || y < it->top) return false;
    for (std::size_t i = 0; i < it->xs.size(); i += 2)
        if (x >= it->xs[i] && x < it->xs[i + 1]) return true;
    return false;
}

// An empty rectangle never intersects. Otherwise any span overlapping it on both half-open axes
// answers true.
bool Region::Intersects(const RECT& rc) const {
    if (rc.left >= rc.right || rc.top >= rc.bottom) return false;
    for (const Band& b : bands_) {
        if (b.bottom <= rc.top || b.top >= rc.bottom) continue;
        for (std::size_t i = 0; i < b.xs.size(); i += 2)
            if (b.xs[i] < rc.right && b.xs[i + 1] > rc.left) return true;
    }
    return false;
}

// Shifting every edge by the same amount keeps the order and the merged form.
void Region::Offset(LONG dx, LONG dy) {
    for (Band& b : bands_) {
        b.top += dy;
        b.bottom += dy;
        for (LONG& x : b.xs) x += dx;
    }
}

// There is one rectangle per span, band by band from the top and left to right within a band.
std::vector<RECT> Region::Rects() const {
    std::vector<RECT> out;
    for (const Band& b : bands_)
        for (std::size_t i = 0; i < b.xs.size(); i += 2) out.push_back({b.xs[i], b.top, b.xs[i + 1], b.bottom});
    return out;
}

bool Region::operator==(const Region& o) const {
    if (bands_.size() != o.bands_.size()) return false;
    for (std::size_t i = 0; i < bands_.size(); ++i)
        if (bands_[i].top != o.bands_[i].top || bands_[i].bottom != o.bands_[i].bottom || bands_[i].xs != o.bands_[i].xs)
            return false;
    return true;
}

namespace {

// Unknown modes keep a's membership; Combine handles RGN_COPY before reaching here.
bool Apply(int mode, bool a, bool b) {
    switch (mode) {
    case RGN_AND: return a && b;
    case RGN_OR: return a || b;
    case RGN_XOR: return a != b;
    case RGN_DIFF: return a && !b;
    default: return a;
    }
}

// Combines two span lists with a boolean operation.
std::vector<LONG> CombineSpans(const std::vector<LONG>* a, const std::vector<LONG>* b, int mode) {
    // A null list stands for a region with no band on these rows. The sweep visits each distinct x
    // once and emits an edge wherever the combined membership changes: A = {0, 10} and B = {5, 15}
    // give {5, 10} under RGN_AND and {0, 5, 10, 15} under RGN_XOR.
    static const std::vector<LONG> none;
    const std::vector<LONG>& A = a ? *a : none;
    const std::vector<LONG>& B = b ? *b : none;
    std::vector<LONG> out;
    std::size_t i = 0, j = 0;
    bool inA = false, inB = false, inOut = false;
    while (i < A.size() || j < B.size()) {
        LONG x;
        if (j >= B.size() || (i < A.size() && A[i] <= B[j])) x = A[i];
        else x = B[j];
        // A value that appears twice, as where one span ends and the next begins, toggles twice
        // and leaves membership as it was.
        while (i < A.size() && A[i] == x) { inA = !inA; ++i; }
        while (j < B.size() && B[j] == x) { inB = !inB; ++j; }
        bool now = Apply(mode, inA, inB);
        if (now != inOut) {
            if (!now && !out.empty() && out.back() == x) out.pop_back();  // empty span
            else out.push_back(x);
            inOut = now;
        }
    }
    return out;
}

}  // namespace

// The y edges of both regions cut the plane into slabs with no edge inside, so in each slab each
// operand is either one band or absent. For a = [0, 10) x [0, 10) and b = [5, 15) x [5, 15) under
// RGN_AND, the edges 0, 5, 10, 15 give three slabs. Only [5, 10) keeps spans, {5, 10}, and Append
// drops the empty ones.
Region Region::Combine(const Region& a, const Region& b, int mode) {
    if (mode == RGN_COPY) return a;
    // The band edges of each region come in order already: merge them.
    std::vector<LONG> ya, yb, ys;
    ya.reserve(a.bands_.size() * 2);
    yb.reserve(b.bands_.size() * 2);
    for (const Band& bd : a.bands_) { ya.push_back(bd.top); ya.push_back(bd.bottom); }
    for (const Band& bd : b.bands_) { yb.push_back(bd.top); yb.push_back(bd.bottom); }
    ys.resize(ya.size() + yb.size());
    std::merge(ya.begin(), ya.end(), yb.begin(), yb.end(), ys.begin());
    // Duplicate edges are removed so that no slab has zero height.
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    Region out;
    std::size_t ia = 0, ib = 0;
    // ia and ib only move forward, because slabs and bands both rise in y, so the sweep is linear
    // in the band count.
    for (std::size_t k = 0; k + 1 < ys.size(); ++k) {
        LONG y0 = ys[k], y1 = ys[k + 1];
        while (ia < a.bands_.size() && a.bands_[ia].bottom <= y0) ++ia;
        while (ib < b.bands_.size() && b.bands_[ib].bottom <= y0) ++ib;
        // A band that starts below y0 means this slab lies in a gap of that region.
        const std::vector<LONG>* sa = ia < a.bands_.size() && a.bands_[ia].top <= y0 ? &a.bands_[ia].xs : nullptr;
        const std::vector<LONG>* sb = ib < b.bands_.size() && b.bands_[ib].top <= y0 ? &b.bands_[ib].xs : nullptr;
        // With neither operand present, every mode gives no spans, so the slab is skipped.
        if (!sa && !sb) continue;
        out.Append(y0, y1, CombineSpans(sa, sb, mode));
    }
    return out;
}

namespace {

// The scanner's rows as a region; with `cut`, only the rows of *rows are
// scanned and every span is cut to its columns.
template <class P>
Region ScanToRegion(const std::vector<std::vector<P>>& polys, int fillMode, const RECT* rows, bool cut = false) {
    // rows is dereferenced when cut is set, so a cut needs bounds. AppendRow merges only with the
    // last band, so rows must arrive in rising y.
    PolygonScanner scan;
    for (const auto& poly : polys) scan.AddRing(poly.data(), poly.size());
    Region out;
    std::vector<LONG> kept;
    scan.Scan(
        fillMode, rows,
        [&](LONG y, const LONG* spans, std::size_t n) {
            if (!cut) {
                out.AppendRow(y, spans, n);
                return;
            }
            kept.clear();
            // Each span is clipped to the columns of rows. Spans lying wholly outside are dropped,
            // and a row left empty adds nothing.
            for (std::size_t i = 0; i < n; i += 2) {
                const LONG x0 = std::max(spans[i], rows->left), x1 = std::min(spans[i + 1], rows->right);
                if (x0 < x1) {
                    kept.push_back(x0);
                    kept.push_back(x1);
                }
            }
            out.AppendRow(y, kept.data(), kept.size());
        },
        cut);
    return out;
}

}  // namespace

// A row directly under the last band with identical spans lengthens that band by one. Otherwise it
// starts a new one-row band.
void Region::AppendRow(LONG y, const LONG* xs, std::size_t n) {
    if (n == 0) return;
    if (!bands_.empty() && bands_.back().bottom == y && bands_.back().xs.size() == n &&
        std::equal(xs, xs + n, bands_.back().xs.begin())) {
        bands_.back().bottom = y + 1;
        return;
    }
    bands_.push_back({y, y + 1, std::vector<LONG>(xs, xs + n)});
}

Region Region::Polygons(const std::vector<std::vector<POINT>>& polys, int fillMode, const RECT* rows) {
    return ScanToRegion(polys, fillMode, rows);
}

Region Region::PolygonsF(const std::vector<std::vector<PtF>>& polys, int fillMode, const RECT* rows) {
    return ScanToRegion(polys, fillMode, rows);
}

// Unlike Polygons, the bounds here also cut every span to their columns.
Region Region::PolygonsWithin(const std::vector<std::vector<POINT>>& polys, int fillMode, const RECT& bounds) {
    return ScanToRegion(polys, fillMode, &bounds, true);
}

Region Region::PolygonsFWithin(const std::vector<std::vector<PtF>>& polys, int fillMode, const RECT& bounds) {
    return ScanToRegion(polys, fillMode, &bounds, true);
}

namespace {

// Row y's pixels [*x0, *x1) of the ellipse inscribed in [l, r) x [t, b)
// (ordered, at least one pixel each way): those whose centres lie inside,
// or the centre column for a row too thin to hold one.  False for none.
bool EllipseRow(LONG l, LONG t, LONG r, LONG b, LONG y, LONG* x0, LONG* x1) {
    // A pixel belongs when its centre (x + 0.5, y + 0.5) lies in the ellipse. dy is the row
    // centre's distance from cy in radii, hw is the half-width there, and the ceil and floor pick
    // the columns whose centres fall inside cx ± hw. For the 0..10 square, row 0 has dy = -0.9 and
    // hw ≈ 2.18, and gives [3, 7).
    const double cx = (double(l) + r) / 2.0, cy = (double(t) + b) / 2.0;
    const double a = (double(r) - l) / 2.0, bb = (double(b) - t) / 2.0;
    const double dy = (y + 0.5 - cy) / bb;
    const double k = 1.0 - dy * dy;
    if (k < 0) return false;
    const double hw = a * std::sqrt(k);
    double f0 = std::max(std::ceil(cx - hw - 0.5), double(l)), f1 = std::min(std::floor(cx + hw - 0.5) + 1, double(r));
    if (f1 <= f0) {  // thin ellipses keep their centre column
        // floor(cx) is the column whose span holds the centre; for l = 0, r = 1 it is 0.
        f0 = std::floor(cx - 0.5 + 0.5);
        f1 = f0 + 1;
        if (f0 < l || f1 > r) return false;
    }
    *x0 = LONG(f0);
    *x1 = LONG(f1);
    return true;
}

// The rows [top, bottom) of a shape that `within` (when given) keeps.
void RowsWithin(LONG t, LONG b, const RECT* within, LONG* top, LONG* bottom) {
    *top = within ? std::max(t, within->top) : t;
    *bottom = within ? std::min(b, within->bottom) : b;
}

// Appends row y with the spans of `xs` (pairs, in any order, may touch or
// overlap), cut to the columns of `within` when given.
void AppendSpans(Region* out, LONG y, std::vector<LONG> xs, const RECT* within) {
    // Spans are clipped, sorted by start and merged where they overlap or touch, so {2, 5} and {5,
    // 8} become {2, 8}. Touching spans must be joined, or one pixel set could have two band lists
    // and operator== would tell them apart.
    std::vector<std::pair<LONG, LONG>> spans;
    for (std::size_t i = 0; i + 1 < xs.size(); i += 2) {
        const LONG x0 = within ? std::max(xs[i], within->left) : xs[i];
        const LONG x1 = within ? std::min(xs[i + 1], within->right) : xs[i + 1];
        if (x0 < x1) spans.emplace_back(x0, x1);
    }
    std::sort(spans.begin(), spans.end());
    std::vector<LONG> merged;
    for (const auto& [x0, x1] : spans) {
        if (!merged.empty() && x0 <= merged.back()) merged.back() = std::max(merged.back(), x1);
        else merged.insert(merged.end(), {x0, x1});
    }
    out->AppendRow(y, merged.data(), merged.size());
}

}  // namespace

// Corners may come in either order. A box under one pixel in either direction is empty, and the
// subtraction is done in double so it cannot overflow as LONG might.
Region Region::EllipseIn(LONG l, LONG t, LONG r, LONG b, const RECT* within) {
    if (r < l) std::swap(l, r);
    if (b < t) std::swap(t, b);
    Region out;
    if (double(r) - l < 1 || double(b) - t < 1) return out;
    LONG top, bottom;
    RowsWithin(t, b, within, &top, &bottom);
    for (LONG y = top; y < bottom; ++y) {
        LONG x0, x1;
        if (EllipseRow(l, t, r, b, y, &x0, &x1)) AppendSpans(&out, y, {x0, x1}, within);
    }
    return out;
}

// Four corner quarters of one ellipse of ew by eh, joined by straight sides,
// made row by row.
Region Region::RoundRectIn(LONG l, LONG t, LONG r, LONG b, LONG ew, LONG eh, const RECT* within) {
    if (r < l) std::swap(l, r);
    if (b < t) std::swap(t, b);
    // Corner sizes are taken as absolute values and capped at the box size. This is done in 64
    // bits, so neither abs of the lowest LONG nor r - l can overflow.
    ew = LONG(std::min<std::int64_t>(std::abs(std::int64_t(ew)), std::int64_t(r) - l));
    eh = LONG(std::min<std::int64_t>(std::abs(std::int64_t(eh)), std::int64_t(b) - t));
    // Corners under two pixels in either direction leave the plain rectangle, cut to within; an
    // empty cut gives the empty region.
    if (ew < 2 || eh < 2) {
        const RECT all{l, t, r, b};
        RECT kept = all;
        if (within && !IntersectRect(&kept, &all, within)) return Region();
        return Region(kept);
    }
    // Rows from sideTop up to sideBottom are full width. Rows above read the corner ellipse's row
    // y, and rows below read its row y - down, so row b - 1 reads row t + eh - 1, the ellipse's
    // last row.
    const LONG hx = ew / 2, hy = eh / 2;
    // The corner ellipse's rows map to the box's: its top half to the top
    // rows, its bottom half to the bottom rows; its left half stays at the
    // left edge and its right half moves to the right edge.
    const std::int64_t down = std::int64_t(b) - t - eh, across = std::int64_t(r) - l - ew;
    const LONG sideTop = t + hy, sideBottom = LONG(b - (eh - hy));
    Region out;
    LONG top, bottom;
    RowsWithin(t, b, within, &top, &bottom);
    for (LONG y = top; y < bottom; ++y) {
        if (y >= sideTop && y < sideBottom) {
            AppendSpans(&out, y, {l, r}, within);
            continue;
        }
        // The straight top and bottom sides between the corners.
        std::vector<LONG> xs{l + hx, LONG(r - (ew - hx))};
        const LONG ey = y < sideTop ? y : LONG(y - down);
        LONG x0, x1;
        // For the box 0..20 x 0..10 with ew = eh = 6: hx = 3 and across = 14. Row 0 of the corner
        // ellipse is [1, 5), split into [1, 3) on the left and [3, 5), moved to [17, 19) on the
        // right. Together with the straight side [3, 17), the row merges to [1, 19).
        if (EllipseRow(l, t, l + ew, t + eh, ey, &x0, &x1)) {
            const LONG left0 = x0, left1 = std::min(x1, l + hx);
            const LONG right0 = std::max(x0, l + hx), right1 = std::min(x1, l + ew);
            if (left0 < left1) xs.insert(xs.end(), {left0, left1});
            if (right0 < right1) xs.insert(xs.end(), {LONG(right0 + across), LONG(right1 + across)});
        }
        AppendSpans(&out, y, std::move(xs), within);
    }
    return out;
}

}  // namespace zl::gdi

// ---------------------------------------------------------------------------
// Win32 region calls
// ---------------------------------------------------------------------------
using namespace zl::gdi;

namespace {

std::shared_ptr<RegionObj> Rgn(HRGN h) { return LookupAs<RegionObj>(h); }

// Every caller here holds the GDI lock when it is called.
HRGN NewRegion(Region r) {
    auto obj = std::make_shared<RegionObj>();
    obj->rgn = std::move(r);
    return Insert(obj);
}

// Corners given in either order yield the same rectangle.
RECT Ordered(int l, int t, int r, int b) {
    return {std::min(l, r), std::min(t, b), std::max(l, r), std::max(t, b)};
}

}  // namespace

// An empty rectangle still yields a handle, to an empty region.
HRGN CreateRectRgn(int left, int top, int right, int bottom) {
    GdiLock lock(GdiMutex());
    return NewRegion(Region(Ordered(left, top, right, bottom)));
}

// A null rectangle fails with 0 and sets no last error.
HRGN CreateRectRgnIndirect(const RECT* rc) {
    if (!rc) return 0;
    return CreateRectRgn(rc->left, rc->top, rc->right, rc->bottom);
}

HRGN CreateEllipticRgn(int left, int top, int right, int bottom) {
    GdiLock lock(GdiMutex());
    return NewRegion(Region::EllipseIn(left, top, right, bottom));
}

HRGN CreateEllipticRgnIndirect(const RECT* rc) {
    if (!rc) return 0;
    return CreateEllipticRgn(rc->left, rc->top, rc->right, rc->bottom);
}

HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int w, int h) {
    GdiLock lock(GdiMutex());
    return NewRegion(Region::RoundRectIn(left, top, right, bottom, w, h));
}

// The address of count serves as a one-entry counts array.
HRGN CreatePolygonRgn(const POINT* pts, int count, int fillMode) {
    if (!pts || count < 0) return 0;
    return CreatePolyPolygonRgn(pts, &count, 1, fillMode);
}

namespace {

// The rings of a poly-polygon call, or false (last error set) for bad arguments.
bool Rings(const POINT* pts, const INT* counts, int polygons, int fillMode, std::vector<std::vector<POINT>>* polys) {
    // Points are taken consecutively, counts[i] per ring, so pts must hold their sum. A negative
    // count fails.
    if (!pts || !counts || polygons < 0 || (fillMode != ALTERNATE && fillMode != WINDING)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    for (int i = 0; i < polygons; ++i) {
        if (counts[i] < 0) return false;
        polys->emplace_back(pts, pts + counts[i]);
        pts += counts[i];
    }
    return true;
}

}  // namespace

HRGN CreatePolyPolygonRgn(const POINT* pts, const INT* counts, int polygons, int fillMode) {
    std::vector<std::vector<POINT>> polys;
    if (!Rings(pts, counts, polygons, fillMode, &polys)) return 0;
    GdiLock lock(GdiMutex());
    return NewRegion(Region::Polygons(polys, fillMode));
}

namespace zl {

// Unlike CreatePolyPolygonRgn, the bounds are required here, and the region keeps only the pixels
// inside them.
HRGN CreatePolyPolygonRgnWithin(const POINT* pts, const INT* counts, int polygons, int fillMode, const RECT* bounds) {
    if (!bounds) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::vector<std::vector<POINT>> polys;
    if (!Rings(pts, counts, polygons, fillMode, &polys)) return 0;
    GdiLock lock(GdiMutex());
    return NewRegion(Region::PolygonsWithin(polys, fillMode, *bounds));
}

HRGN CreatePolygonRgnWithin(const POINT* pts, int count, int fillMode, const RECT* bounds) {
    if (!pts || count < 0) return 0;
    return CreatePolyPolygonRgnWithin(pts, &count, 1, fillMode, bounds);
}

}  // namespace zl

// RGN_COPY leaves src2 unread. Combine builds its result before it is assigned, so dest may be
// src1 or src2. The new kind is returned.
int CombineRgn(HRGN dest, HRGN src1, HRGN src2, int mode) {
    GdiLock lock(GdiMutex());
    auto d = Rgn(dest), a = Rgn(src1);
    if (!d || !a || mode < RGN_AND || mode > RGN_COPY) return ERROR;
    if (mode == RGN_COPY) {
        d->rgn = a->rgn;
    } else {
        auto b = Rgn(src2);
        if (!b) return ERROR;
        d->rgn = Region::Combine(a->rgn, b->rgn, mode);
    }
    return d->rgn.Kind();
}

BOOL SetRectRgn(HRGN rgn, int left, int top, int right, int bottom) {
    GdiLock lock(GdiMutex());
    auto r = Rgn(rgn);
    if (!r) return FALSE;
    r->rgn = Region(Ordered(left, top, right, bottom));
    return TRUE;
}

int OffsetRgn(HRGN rgn, int dx, int dy) {
    GdiLock lock(GdiMutex());
    auto r = Rgn(rgn);
    if (!r) return ERROR;
    r->rgn.Offset(dx, dy);
    return r->rgn.Kind();
}

// An empty region reports a zero rectangle and NULLREGION.
int GetRgnBox(HRGN rgn, RECT* rc) {
    GdiLock lock(GdiMutex());
    auto r = Rgn(rgn);
    if (!r || !rc) return ERROR;
    *rc = r->rgn.Box();
    return r->rgn.Kind();
}

BOOL PtInRegion(HRGN rgn, int x, int y) {
    GdiLock lock(GdiMutex());
    auto r = Rgn(rgn);
    return r && r->rgn.Contains(x, y) ? TRUE : FALSE;
}

BOOL RectInRegion(HRGN rgn, const RECT* rc) {
    GdiLock lock(GdiMutex());
    auto r = Rgn(rgn);
    if (!r || !rc) return FALSE;
    return r->rgn.Intersects(Ordered(rc->left, rc->top, rc->right, rc->bottom)) ? TRUE : FALSE;
}

BOOL EqualRgn(HRGN a, HRGN b) {
    GdiLock lock(GdiMutex());
    auto ra = Rgn(a), rb = Rgn(b);
    if (!ra || !rb) return ERROR;
    return ra->rgn == rb->rgn ? TRUE : FALSE;
}

// The size needed is a header plus one RECT per span, in Rects order. Without a buffer, or with
// one too small, only that size is returned. On success the same size is returned after the copy.
DWORD GetRegionData(HRGN rgn, DWORD size, RGNDATA* data) {
    GdiLock lock(GdiMutex());
    auto r = Rgn(rgn);
    if (!r) return 0;
    std::vector<RECT> rects = r->rgn.Rects();
    DWORD needed = DWORD(sizeof(RGNDATAHEADER) + rects.size() * sizeof(RECT));
    if (!data || size < needed) return needed;
    data->rdh.dwSize = sizeof(RGNDATAHEADER);
    data->rdh.iType = RDH_RECTANGLES;
    data->rdh.nCount = DWORD(rects.size());
    data->rdh.nRgnSize = DWORD(rects.size() * sizeof(RECT));
    data->rdh.rcBound = r->rgn.Box();
    if (!rects.empty()) std::memcpy(data->Buffer, rects.data(), rects.size() * sizeof(RECT));
    return needed;
}

// ---------------------------------------------------------------------------
// Rectangles
// ---------------------------------------------------------------------------
BOOL SetRect(RECT* rc, int left, int top, int right, int bottom) {
    if (!rc) return FALSE;
    *rc = {left, top, right, bottom};
    return TRUE;
}
BOOL SetRectEmpty(RECT* rc) { return SetRect(rc, 0, 0, 0, 0); }
BOOL CopyRect(RECT* dst, const RECT* src) {
    if (!dst || !src) return FALSE;
    *dst = *src;
    return TRUE;
}
// A null pointer counts as empty.
BOOL IsRectEmpty(const RECT* rc) { return !rc || rc->left >= rc->right || rc->top >= rc->bottom; }
// Right and bottom edges are outside, as in the region tests.
BOOL PtInRect(const RECT* rc, POINT pt) {
    return rc && pt.x >= rc->left && pt.x < rc->right && pt.y >= rc->top && pt.y < rc->bottom;
}
BOOL OffsetRect(RECT* rc, int dx, int dy) {
    if (!rc) return FALSE;
    rc->left += dx; rc->right += dx; rc->top += dy; rc->bottom += dy;
    return TRUE;
}
BOOL InflateRect(RECT* rc, int dx, int dy) {
    if (!rc) return FALSE;
    rc->left -= dx; rc->right += dx; rc->top -= dy; rc->bottom += dy;
    return TRUE;
}
// An empty overlap zeroes dst and returns FALSE.
BOOL IntersectRect(RECT* dst, const RECT* a, const RECT* b) {
    if (!dst || !a || !b) return FALSE;
    RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
           std::min(a->bottom, b->bottom)};
    if (IsRectEmpty(&r)) {
        *dst = {0, 0, 0, 0};
        return FALSE;
    }
    *dst = r;
    return TRUE;
}
BOOL UnionRect(RECT* dst, const RECT* a, const RECT* b) {
    if (!dst || !a || !b) return FALSE;
    // Empty inputs are ignored; two empty inputs give a zero rectangle and FALSE.
    if (IsRectEmpty(a)) { *dst = IsRectEmpty(b) ? RECT{0, 0, 0, 0} : *b; return !IsRectEmpty(dst); }
    if (IsRectEmpty(b)) { *dst = *a; return TRUE; }
    *dst = {std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
            std::max(a->bottom, b->bottom)};
    return TRUE;
}
// a shrinks only when the overlap covers its full height or width and reaches one of its sides;
// any other overlap leaves a whole. For a = {0, 0, 10, 10} and b = {5, -5, 20, 20}, the overlap
// {5, 0, 10, 10} spans the full height and reaches the right side, so dst is {0, 0, 5, 10}. Full
// cover empties a and returns FALSE.
BOOL SubtractRect(RECT* dst, const RECT* a, const RECT* b) {
    if (!dst || !a || !b) return FALSE;
    RECT r = *a, i;
    if (IntersectRect(&i, a, b)) {
        if (i.top == r.top && i.bottom == r.bottom) {
            if (i.left == r.left) r.left = i.right;
            else if (i.right == r.right) r.right = i.left;
        } else if (i.left == r.left && i.right == r.right) {
            if (i.top == r.top) r.top = i.bottom;
            else if (i.bottom == r.bottom) r.bottom = i.top;
        }
    }
    *dst = r;
    return !IsRectEmpty(&r);
}
BOOL EqualRect(const RECT* a, const RECT* b) {
    return a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}
// The product is formed in 64 bits, so it cannot overflow. A zero denominator, or a quotient
// outside int, gives -1. A negative denominator moves its sign to v, and then d / 2 is added
// before truncating: 7 * 1 / 2 gives (7 + 1) / 2 = 4, and -7 * 1 / 2 gives -4.
int MulDiv(int number, int numerator, int denominator) {
    if (denominator == 0) return -1;
    std::int64_t v = std::int64_t(number) * numerator, d = denominator;
    if (d < 0) { v = -v; d = -d; }
    std::int64_t q = v >= 0 ? (v + d / 2) / d : -((-v + d / 2) / d);  // halves round away from zero
    if (q > INT32_MAX || q < INT32_MIN) return -1;
    return int(q);
}
