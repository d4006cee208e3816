// Map metrics records: their arrays, their covers and the reference count of
// records made by new__TMapMetrics.  The polygon records and the chain pool
// are one block (polygons first), so freeing the polygons frees the chains
// whatever the caller did with the aChains pointers.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "alloc.h"
#include "geokit/geokit.h"

namespace {

// Lines and areas share the PC member, while egt3DPoints uses P3D. clear, calcCover and realloc
// test this before touching PC, so other kinds leave PC alone there.
bool HasPolylines(const TMapMetrics* mm) { return mm->egt == egtLines || mm->egt == egtAreas; }

// Grows a box one point at a time. The any flag keeps the first point from being merged with the
// zero box it starts from. If nothing is added, rc stays {0, 0, 0, 0}. Example: adding (5, 5) and
// then (-3, 8) gives left -3, top 5, right 5, bottom 8.
struct Bounds {
    bool any = false;
    RECT rc{0, 0, 0, 0};
    void Add(const POINT& p) {
        if (!any) {
            rc = {p.x, p.y, p.x, p.y};
            any = true;
            return;
        }
        rc.left = std::min(rc.left, p.x);
        rc.right = std::max(rc.right, p.x);
        rc.top = std::min(rc.top, p.y);
        rc.bottom = std::max(rc.bottom, p.y);
    }
    // Adds a box by its two corners. This assumes left <= right and top <= bottom, as boxes from
    // BoxOf always are.
    void Add(const RECT& r) {
        Add(POINT{r.left, r.top});
        Add(POINT{r.right, r.bottom});
    }
};

// The box of the points [p, end), p < end.
RECT BoxOf(const POINT* p, const POINT* end) {
    // Seeds the box with the first point, so the range must hold at least one point. calcCover
    // checks n or at < end before it calls this.
    RECT rc{p->x, p->y, p->x, p->y};
    for (++p; p < end; ++p) {
        rc.left = std::min(rc.left, p->x);
        rc.right = std::max(rc.right, p->x);
        rc.top = std::min(rc.top, p->y);
        rc.bottom = std::max(rc.bottom, p->y);
    }
    return rc;
}

}  // namespace

extern "C" {

// The record starts with one reference, held by the caller. On allocation failure the caller gets
// null and no count.
TMapMetrics* new__TMapMetrics(LONG egt) {
    auto* mm = static_cast<TMapMetrics*>(geokit::Allocate(1, sizeof(TMapMetrics)));
    if (!mm) return nullptr;
    mm->egt = egt;
    mm->cRef = 1;
    return mm;
}

// atomic_ref keeps concurrent AddRef and Release calls on one record from losing counts. The new
// count is returned, for example 1 becomes 2.
ULONG TMapMetrics__AddRef(TMapMetrics* mm) {
    if (!mm) return 0;
    return std::atomic_ref<ULONG>(mm->cRef).fetch_add(1) + 1;
}

// At zero the arrays are freed first, then the record itself through geokit::Free. That fits
// records from new__TMapMetrics, not ones a caller set up with TMapMetrics__init.
ULONG TMapMetrics__Release(TMapMetrics* mm) {
    if (!mm) return 0;
    const ULONG left = std::atomic_ref<ULONG>(mm->cRef).fetch_sub(1) - 1;
    if (left == 0) {
        TMapMetrics__clear(mm);
        geokit::Free(mm);
    }
    return left;
}

// Zeroes the whole record, cRef and array pointers included, without freeing them. A record that
// already holds arrays needs TMapMetrics__clear first.
void TMapMetrics__init(TMapMetrics* mm, LONG egt) {
    if (!mm) return;
    std::memset(mm, 0, sizeof(*mm));
    mm->egt = egt;
}

// Frees aPolygons as one block, which also frees its chain pool. Then it zeroes everything from P
// to the end, keeping egt.
void TMapMetrics__clear(TMapMetrics* mm) {
    if (!mm) return;
    if (mm->egt == egt3DPoints) {
        geokit::Free(mm->P3D.paPoints);
    } else if (HasPolylines(mm)) {
        geokit::Free(mm->PC.paPoints);
        geokit::Free(mm->PC.anPolyPoints);
        geokit::Free(mm->PC.aPolygons);
    }
    std::memset(&mm->P, 0, sizeof(TMapMetrics) - offsetof(TMapMetrics, P));
}

// For polylines it walks paPoints once, taking anPolyPoints[i] points for each polygon in turn.
// The counts must therefore not add up to more points than paPoints holds.
void TMapMetrics__calcCover(TMapMetrics* mm) {
    if (!mm) return;
    if (mm->egt == egt3DPoints) {
        Bounds b;
        for (ULONG i = 0; mm->P3D.paPoints && i < mm->P3D.nPoints; ++i) b.Add(mm->P3D.paPoints[i].P);
        mm->P3D.rcCover = b.rc;
        return;
    }
    if (!HasPolylines(mm)) return;
    TMapMetrics_TPC& pc = mm->PC;
    Bounds all;
    if (pc.paPoints && pc.anPolyPoints) {
        const POINT* pt = pc.paPoints;
        for (ULONG i = 0; i < pc.nPolygones; ++i) {
            const POINT* const end = pt + pc.anPolyPoints[i];
            if (pt == end) {
                // An empty polygon still puts (0, 0) into the whole box.
                all.Add(RECT{0, 0, 0, 0});  // an empty polygon's box, as it stands
                continue;
            }
            // One pass over the points: each chain's box, and the polygon's
            // as the union of its chains' and of the points after them.
            // Chains split the polygon's points in order; a chain reaching
            // past the polygon's points is bounded by what is there.
            TMapMetrics_TPC_Polygon* const pg = pc.aPolygons ? &pc.aPolygons[i] : nullptr;
            const POINT* at = pt;
            Bounds poly;
            for (ULONG c = 0; pg && pg->aChains && c < pg->nChains; ++c) {
                // A chain count is cut to the points left in its polygon. For counts 0, 2 and 5
                // over 3 points, the chains get 0, 2 and 1 points.
                const ULONG n = std::min<ULONG>(pg->aChains[c].nPoints, ULONG(end - at));
                // A chain without points gets {0, 0, 0, 0}, replacing any old box, but it does not
                // widen the polygon's box.
                const RECT box = n ? BoxOf(at, at + n) : RECT{0, 0, 0, 0};
                pg->aChains[c].rcCover = box;
                if (n) poly.Add(box);
                at += n;
            }
            // Points after the last chain still count toward the polygon's box.
            if (at < end) poly.Add(BoxOf(at, end));
            if (pg) pg->rcCover = poly.rc;
            all.Add(poly.rc);
            pt = end;
        }
    }
    pc.rcCover = all.rc;
}

// Any polygon records are dropped at the end, so chains must be built again with
// new_PMM_PolyChains after a resize.
int TMapMetrics__realloc(TMapMetrics* mm, ULONG nPolygones, ULONG nPoints) {
    if (!mm || !HasPolylines(mm)) return 1;
    TMapMetrics_TPC& pc = mm->PC;
    auto* counts = static_cast<ULONG*>(geokit::Reallocate(pc.anPolyPoints, nPolygones, sizeof(ULONG)));
    if (!counts) return 1;
    // Only the counts added by growing are zeroed, so existing counts are kept. Growing from 2 to
    // 5 zeroes entries 2 to 4. When there was no array before, entries are zeroed from 0.
    for (ULONG i = pc.anPolyPoints ? pc.nPolygones : 0; i < nPolygones; ++i) counts[i] = 0;
    pc.anPolyPoints = counts;
    pc.nPolygones = nPolygones;
    auto* points = static_cast<POINT*>(geokit::Reallocate(pc.paPoints, nPoints, sizeof(POINT)));
    if (!points) return 1;
    pc.paPoints = points;
    if (pc.aPolygons) {  // polygons no longer match the polylines
        geokit::Free(pc.aPolygons);
        pc.aPolygons = nullptr;
    }
    return 0;
}

// Replaces the point array without copying the old points. Only egt3DPoints records a count.
// Polyline counts live in anPolyPoints.
void* new_PMM_Points(TMapMetrics* mm, ULONG n) {
    if (!mm) return nullptr;
    if (mm->egt == egt3DPoints) {
        auto* pts = static_cast<TMapMetrics_T3D_POINT*>(geokit::Allocate(n, sizeof(TMapMetrics_T3D_POINT)));
        if (!pts) return nullptr;
        geokit::Free(mm->P3D.paPoints);
        mm->P3D.paPoints = pts;
        mm->P3D.nPoints = n;
        return pts;
    }
    auto* pts = static_cast<POINT*>(geokit::Allocate(n, sizeof(POINT)));
    if (!pts) return nullptr;
    geokit::Free(mm->PC.paPoints);
    mm->PC.paPoints = pts;
    return pts;
}

// Sets nPolygones to n, so call this before new_PMM_PolyChains, which sizes its polygon records
// from it.
ULONG* new_PMM_PolyPoints(TMapMetrics* mm, ULONG n) {
    if (!mm) return nullptr;
    auto* counts = static_cast<ULONG*>(geokit::Allocate(n, sizeof(ULONG)));
    if (!counts) return nullptr;
    geokit::Free(mm->PC.anPolyPoints);
    mm->PC.anPolyPoints = counts;
    mm->PC.nPolygones = n;
    return counts;
}

// Makes one block: max(nPolygones, 1) polygon records, followed by n chains. With 3 polygons and 5
// chains, that is 3 records and then the pool of 5. Only polygons[0] is given the whole pool; the
// caller spreads chains over the other records.
TMapMetrics_TPC_Polygon* new_PMM_PolyChains(TMapMetrics* mm, ULONG n) {
    if (!mm) return nullptr;
    const ULONG polys = std::max<ULONG>(mm->PC.nPolygones, 1);
    const std::size_t bytes = polys * sizeof(TMapMetrics_TPC_Polygon) + std::size_t(n) * sizeof(TMapMetrics_TPC_Chain);
    void* block = geokit::Allocate(1, bytes);
    if (!block) return nullptr;
    auto* polygons = static_cast<TMapMetrics_TPC_Polygon*>(block);
    auto* chains = reinterpret_cast<TMapMetrics_TPC_Chain*>(polygons + polys);
    polygons[0].nChains = n;
    polygons[0].aChains = n ? chains : nullptr;
    geokit::Free(mm->PC.aPolygons);
    mm->PC.aPolygons = polygons;
    return polygons;
}

void del_PMM_Points(TMapMetrics* mm) {
    if (!mm) return;
    if (mm->egt == egt3DPoints) {
        geokit::Free(mm->P3D.paPoints);
        mm->P3D.paPoints = nullptr;
        mm->P3D.nPoints = 0;
    } else {
        geokit::Free(mm->PC.paPoints);
        mm->PC.paPoints = nullptr;
    }
}

}  // extern "C"
