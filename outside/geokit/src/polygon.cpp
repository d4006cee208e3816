// Polygons: chains of positions in a doubly linked list, their bounding box
// and their cover.  Longitudes are unwrapped along the chain (each edge the
// shorter way round), so a polygon across the 180-degree meridian gets a
// bound that crosses it, and one that circles a pole gets every longitude.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "alloc.h"
#include "geokit/geokit.h"

namespace {

constexpr std::int64_t kCircle = std::int64_t(1) << 32;

struct Unwrapped {
    std::int64_t la;  // longitude unwrapped along the chain
    LONG fi;
};

std::vector<Unwrapped> UnwrapRing(const TGeoPolygone& poly) {
    std::vector<Unwrapped> pts;
    pts.reserve(poly.nItem);
    std::int64_t la = 0;
    LONG prev = 0;
    for (const TLGeoPoint* p = poly.pFrst; p; p = p->pNext) {
        if (pts.empty())
            la = p->La;
        else
            la += std::int32_t(std::uint32_t(p->La) - std::uint32_t(prev));
        prev = p->La;
        pts.push_back({la, p->Fi});
    }
    return pts;
}

GeoRect BoundOf(std::int64_t west, std::int64_t east, LONG south, LONG north) {
    if (east - west >= kCircle - 1) return {{LONG(0x80000000u), south}, {0x7FFFFFFF, north}};
    return {{LONG(std::uint32_t(std::uint64_t(west))), south}, {LONG(std::uint32_t(std::uint64_t(east))), north}};
}

}  // namespace

extern "C" {

int TGeoPolygone__add_GeoPoint(TGeoPolygone* poly, const GeoPoint* p) {
    if (!poly || !p) return 1;
    auto* node = static_cast<TLGeoPoint*>(geokit::Allocate(1, sizeof(TLGeoPoint)));
    if (!node) return 1;
    node->La = p->La;
    node->Fi = p->Fi;
    node->pPrev = poly->pLast;
    if (poly->pLast)
        poly->pLast->pNext = node;
    else
        poly->pFrst = node;
    poly->pLast = node;
    ++poly->nItem;
    return 0;
}

int TGeoPolygone__add_Fi_La(TGeoPolygone* poly, double fiDeg, double laDeg, int) {
    const GeoPoint p{deg2nrm(laDeg), deg2nrm(fiDeg)};
    return TGeoPolygone__add_GeoPoint(poly, &p);
}

void TGeoPolygone__clear(TGeoPolygone* poly) {
    if (!poly) return;
    TLGeoPoint* node = poly->pFrst;
    while (node) {
        TLGeoPoint* next = node->pNext;
        geokit::Free(node);
        node = next;
    }
    *poly = TGeoPolygone{nullptr, nullptr, 0};
}

int TGeoPolygone__calcCover_GeoRect(const TGeoPolygone* poly, GeoRect* bound) {
    if (!poly || !poly->pFrst) return 1;
    const std::vector<Unwrapped> pts = UnwrapRing(*poly);
    std::int64_t west = pts[0].la, east = pts[0].la;
    LONG south = pts[0].fi, north = pts[0].fi;
    for (const Unwrapped& p : pts) {
        west = std::min(west, p.la);
        east = std::max(east, p.la);
        south = std::min(south, p.fi);
        north = std::max(north, p.fi);
    }
    // A ring that does not close in longitude circles a pole.
    if (pts.size() > 2 && std::int32_t(std::uint32_t(pts.front().la) - std::uint32_t(pts.back().la)) + pts.back().la !=
                              pts.front().la)
        east = west + kCircle;
    if (bound) *bound = BoundOf(west, east, south, north);
    return 0;
}

int TGeoPolygone__calcCover_GeoCover(const TGeoPolygone* poly, GeoCover* out, int, int) {
    if (!out) return 1;
    GeoCover__clear(out);
    GeoRect box;
    if (TGeoPolygone__calcCover_GeoRect(poly, &box) != 0) return 0;  // no points: empty cover
    const std::vector<Unwrapped> pts = UnwrapRing(*poly);
    const bool aroundPole = std::uint32_t(box.NE.La) - std::uint32_t(box.SW.La) == 0xFFFFFFFFu;
    constexpr int kBands = 8;
    const std::int64_t height = std::int64_t(box.NE.Fi) - box.SW.Fi;
    if (pts.size() < 3 || aroundPole || height < kBands) return GeoCover__add_GeoRect(out, &box);

    // The polygon's part in a latitude band lies between the extreme
    // longitudes of its edges inside that band (edges taken as straight in
    // longitude and latitude).
    for (int band = 0; band < kBands; ++band) {
        const std::int64_t lo = box.SW.Fi + height * band / kBands;
        const std::int64_t hi = box.SW.Fi + height * (band + 1) / kBands;
        bool any = false;
        double west = 0, east = 0;
        auto take = [&](double la) {
            if (!any || la < west) west = la;
            if (!any || la > east) east = la;
            any = true;
        };
        for (std::size_t i = 0; i < pts.size(); ++i) {
            const Unwrapped& a = pts[i];
            Unwrapped b = pts[(i + 1) % pts.size()];
            if (i + 1 == pts.size()) b.la = a.la + std::int32_t(std::uint32_t(b.la) - std::uint32_t(a.la));
            const double fa = a.fi, fb = b.fi;
            const double lowF = std::max<double>(std::min(fa, fb), double(lo));
            const double highF = std::min<double>(std::max(fa, fb), double(hi));
            if (lowF > highF) continue;
            if (fa == fb) {
                take(double(a.la));
                take(double(b.la));
                continue;
            }
            for (double f : {lowF, highF}) take(double(a.la) + (double(b.la) - double(a.la)) * (f - fa) / (fb - fa));
        }
        if (!any) continue;
        const GeoRect r = BoundOf(std::int64_t(std::floor(west)), std::int64_t(std::ceil(east)), LONG(lo), LONG(hi));
        if (GeoCover__add_GeoRect(out, &r) != 0) return 1;
    }
    return 0;
}

}  // extern "C"
