// Covers: sets of GeoRects in a singly linked list, and the rectangle tests.
// Every rectangle's longitudes are an eastward arc (see arc.h), so all tests
// are exact across the 180-degree meridian.
#include <algorithm>
#include <vector>

#include "alloc.h"
#include "arc.h"
#include "geokit/geokit.h"

using geokit::Arc;

namespace {

// Allocate returns zeroed memory, so the new node's pNext is already null and it can go straight
// onto a list's end. Null when allocation fails, including when the failure point fires.
LGeoRect* NewNode(const GeoRect& r) {
    auto* node = static_cast<LGeoRect*>(geokit::Allocate(1, sizeof(LGeoRect)));
    if (node) node->GR = r;
    return node;
}

// Walks the whole list to its terminating null link, so each append costs time linear in the
// cover's length. For an empty cover the result is &cover->pFrst.
LGeoRect** TailLink(GeoCover* cover) {
    LGeoRect** link = &cover->pFrst;
    while (*link) link = &(*link)->pNext;
    return link;
}

// Appends copies of src's rectangles to the list ending at *tail; on failure
// the rectangles added so far stay.
int AppendCopies(LGeoRect** tail, const LGeoRect* src) {
    // tail moves to each new node's pNext, which is null, so the list stays terminated even when a
    // later allocation fails.
    for (; src; src = src->pNext) {
        LGeoRect* node = NewNode(src->GR);
        if (!node) return 1;
        *tail = node;
        tail = &node->pNext;
    }
    return 0;
}

// The pieces that two rectangles share (0, 1 or 2), appended to out.
int AppendIntersection(const GeoRect& a, const GeoRect& b, GeoCover* out) {
    // Example of two pieces: a starts at 0 with length 3000000000, and b starts at 2500000000 with
    // length 2000000000, so b wraps past 2^32. ba = 2500000000 gives {2500000000, 500000000}. ab =
    // 1794967296 gives {0, 205032704}.
    if (!geokit::RectsMeet(a, b)) return 0;
    const LONG south = std::max(a.SW.Fi, b.SW.Fi);
    const LONG north = std::min(a.NE.Fi, b.NE.Fi);
    const Arc aa = geokit::LongitudeArc(a), bb = geokit::LongitudeArc(b);
    Arc pieces[2];
    int n = 0;
    const std::uint64_t ba = std::uint32_t(bb.start - aa.start);
    if (ba <= aa.length) pieces[n++] = {bb.start, std::min(aa.length - ba, bb.length)};
    const std::uint64_t ab = std::uint32_t(aa.start - bb.start);
    // When both arcs start at the same point, ba and ab are both 0 and both tests pass. The n == 1
    // && ab == 0 check keeps that one shared piece from being added twice.
    if (ab <= bb.length && !(n == 1 && ab == 0)) pieces[n++] = {aa.start, std::min(bb.length - ab, aa.length)};
    LGeoRect** tail = TailLink(out);
    for (int i = 0; i < n; ++i) {
        // The east border is start + length reduced through uint32, so a piece that crosses 2^32
        // comes out with SW.La > NE.La.
        const GeoRect r{{LONG(pieces[i].start), south}, {LONG(std::uint32_t(pieces[i].start + pieces[i].length)), north}};
        LGeoRect* node = NewNode(r);
        // Pieces appended before a failed allocation stay in out.
        if (!node) return 1;
        *tail = node;
        tail = &node->pNext;
    }
    return 0;
}

}  // namespace

extern "C" {

int GeoCover__add_GeoRect(GeoCover* cover, const GeoRect* rect) {
    if (!cover || !rect) return 1;
    LGeoRect* node = NewNode(*rect);
    if (!node) return 1;
    *TailLink(cover) = node;
    return 0;
}

int GeoCover__add_GeoCover(GeoCover* dst, const GeoCover* src, int) {
    if (!dst || !src) return 1;
    // Appending a list to itself while walking it would keep reaching the nodes just added, and
    // the walk would never end.
    if (dst == src) {  // doubling a cover onto itself: copy first
        GeoCover copy{nullptr};
        if (GeoCover__copy(&copy, src) != 0) return 1;
        *TailLink(dst) = copy.pFrst;
        return 0;
    }
    return AppendCopies(TailLink(dst), src->pFrst);
}

int GeoCover__asn_GeoRect(GeoCover* cover, const GeoRect* rect) {
    if (!cover || !rect) return 1;
    const GeoRect r = *rect;  // rect may live in the cover
    GeoCover__clear(cover);
    return GeoCover__add_GeoRect(cover, &r);
}

// The copy is built apart from dst, so a failed allocation leaves dst as it was.
int GeoCover__copy(GeoCover* dst, const GeoCover* src) {
    if (!dst || !src) return 1;
    if (dst == src) return 0;
    GeoCover copy{nullptr};
    const int rc = AppendCopies(&copy.pFrst, src->pFrst);
    if (rc != 0) {
        GeoCover__clear(&copy);
        return rc;
    }
    GeoCover__clear(dst);
    dst->pFrst = copy.pFrst;
    return 0;
}

void GeoCover__clear(GeoCover* cover) {
    if (!cover) return;
    LGeoRect* node = cover->pFrst;
    while (node) {
        LGeoRect* next = node->pNext;
        geokit::Free(node);
        node = next;
    }
    cover->pFrst = nullptr;
}

// Empty rectangles are skipped. south and north take their first values from the first non-empty
// rectangle.
DWORD GeoCover__calc_GeoRect(const GeoCover* cover, GeoRect* bound) {
    if (!cover) return GK_COVER_EMPTY;
    std::vector<Arc> arcs;
    LONG south = 0, north = 0;
    for (const LGeoRect* n = cover->pFrst; n; n = n->pNext) {
        if (geokit::IsEmptyRect(n->GR)) continue;
        if (arcs.empty() || n->GR.SW.Fi < south) south = n->GR.SW.Fi;
        if (arcs.empty() || n->GR.NE.Fi > north) north = n->GR.NE.Fi;
        arcs.push_back(geokit::LongitudeArc(n->GR));
    }
    if (arcs.empty()) return GK_COVER_EMPTY;

    // Merge the arcs on the circle and find the widest gap between them; the
    // bound is the circle without that gap.
    std::sort(arcs.begin(), arcs.end(), [](const Arc& a, const Arc& b) { return a.start < b.start; });
    std::vector<Arc> merged;  // unwrapped: start in [0, 2^32), end = start + length may pass 2^32
    for (const Arc& a : arcs) {
        // Both ends of an arc are included, so an arc that starts one nrm after the previous end
        // still continues it. The +1 merges such arcs.
        if (!merged.empty() && a.start <= merged.back().start + merged.back().length + 1) {
            Arc& m = merged.back();
            m.length = std::max(m.start + m.length, std::uint64_t(a.start) + a.length) - m.start;
        } else {
            merged.push_back(a);
        }
    }
    const std::uint64_t kCircle = std::uint64_t(1) << 32;
    // The last arc may run past 2^32 into the first ones.
    while (merged.size() > 1 && merged.back().start + merged.back().length + 1 >= kCircle + merged.front().start) {
        Arc& last = merged.back();
        const Arc first = merged.front();
        last.length = std::max(last.start + last.length, kCircle + first.start + first.length) - last.start;
        merged.erase(merged.begin());
    }
    DWORD flags = GK_COVER_BOUNDED;
    GeoRect r{};
    r.SW.Fi = south;
    r.NE.Fi = north;
    // The merged arcs hold the whole circle, so the bound takes every longitude from -2^31 to 2^31
    // - 1.
    if (merged.size() == 1 && merged[0].length >= kCircle - 1) {
        r.SW.La = LONG(0x80000000u);
        r.NE.La = 0x7FFFFFFF;
        flags |= GK_COVER_WIDE;
    } else {
        // Widest gap: between the end of arc i and the start of arc i + 1.
        std::size_t best = 0;
        std::uint64_t bestGap = 0;
        for (std::size_t i = 0; i < merged.size(); ++i) {
            const Arc& a = merged[i];
            const Arc& b = merged[(i + 1) % merged.size()];
            const std::uint64_t end = a.start + a.length;
            std::uint64_t nextStart = b.start;
            if (nextStart <= end) nextStart += kCircle;
            // gap counts the nrm strictly between two arcs. Example: arcs {0, 100} and {1000, 100}
            // give 899 after the first arc and 2^32 - 1101 after the second. The second gap wins,
            // so the bound runs from 0 to 1100.
            const std::uint64_t gap = nextStart - end - 1;
            if (i == 0 || gap > bestGap) {
                bestGap = gap;
                best = i;
            }
        }
        const Arc& west = merged[(best + 1) % merged.size()];
        const Arc& east = merged[best];
        r.SW.La = LONG(std::uint32_t(west.start));
        r.NE.La = LONG(std::uint32_t(east.start + east.length));
        // span equals NE.La - SW.La as an eastward count; in the example it is 1100.
        const std::uint64_t span = kCircle - 1 - bestGap;
        if (merged.size() > 1) flags |= GK_COVER_GAPS;
        if (span >= (std::uint64_t(1) << 31)) flags |= GK_COVER_WIDE;
    }
    if (r.SW.La > r.NE.La) flags |= GK_COVER_WRAPS;
    // Callers may pass a null bound and read only the flags.
    if (bound) *bound = r;
    return flags;
}

// The result is built before out is cleared, so a or b may point into out. On a failed allocation
// out holds the pieces made so far.
int mul__GeoRect_GeoRect(const GeoRect* a, const GeoRect* b, GeoCover* out) {
    if (!out) return 1;
    GeoCover result{nullptr};
    int rc = 0;
    if (a && b) rc = AppendIntersection(*a, *b, &result);
    GeoCover__clear(out);
    out->pFrst = result.pFrst;
    return rc;
}

int mul__GeoRect_GeoCover(const GeoRect* rect, const GeoCover* cover, GeoCover* out) {
    if (!out) return 1;
    GeoCover result{nullptr};
    int rc = 0;
    if (rect && cover)
        for (const LGeoRect* n = cover->pFrst; n && rc == 0; n = n->pNext) rc = AppendIntersection(*rect, n->GR, &result);
    GeoCover__clear(out);
    out->pFrst = result.pFrst;
    return rc;
}

int cross__GeoRect_GeoRect(const GeoRect* a, const GeoRect* b) { return a && b && geokit::RectsMeet(*a, *b); }

int cross__GeoPoint_GeoRect(const GeoPoint* p, const GeoRect* r) { return p && r && geokit::RectHolds(*r, *p); }

int cross__GeoCover_GeoRect(const GeoCover* cover, const GeoRect* r) {
    if (!cover || !r) return 0;
    for (const LGeoRect* n = cover->pFrst; n; n = n->pNext)
        if (geokit::RectsMeet(n->GR, *r)) return 1;
    return 0;
}

// Every rectangle of a is tested against every rectangle of b, so the cost is the product of the
// two lengths.
int cross__GeoCover_GeoCover(const GeoCover* a, const GeoCover* b) {
    if (!a || !b) return 0;
    for (const LGeoRect* n = a->pFrst; n; n = n->pNext)
        if (cross__GeoCover_GeoRect(b, &n->GR)) return 1;
    return 0;
}

int include__GeoPoint_GeoCover(const GeoPoint* p, const GeoCover* cover) {
    if (!p || !cover) return 0;
    for (const LGeoRect* n = cover->pFrst; n; n = n->pNext)
        if (geokit::RectHolds(n->GR, *p)) return 1;
    return 0;
}

}  // extern "C"
