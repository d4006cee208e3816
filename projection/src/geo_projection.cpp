// MercatorProjection: set-up of the conversion constants and region, the
// point and rectangle conversions, and the lines metrics (meridians,
// parallels, rhumb lines and great circles) clipped to the region.
#include "geo_projection.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "geokit/geokit.h"

namespace projection {

namespace {

// Tolerance of a great circle's rhumb-line chain: 5 mm of map at the scale,
// in nautical miles.
constexpr double kChainToleranceNmPerScale = 2.6999999997840002e-6;

// The larger of the two factors that bring the region to +-32,767 dots.
LONG DerivedResolution(std::int64_t halfExtentMM) {
    // Returns dots per metre, since 32767000 is 32,767 dots times 1000 mm per metre; a half extent
    // of 2000 mm gives 16383, and 2 m at that resolution is 32,766 dots, while any half extent of
    // 1000 mm or less is capped at 32767, as is a non-positive one.
    if (halfExtentMM <= 0) return 32767;
    return LONG(std::min<std::int64_t>(32767, 32767000 / halfExtentMM));
}

// Unsigned subtraction wraps modulo 2^32, which gives the eastward distance from `from`, so a
// region that crosses the antimeridian still tests as one interval [0, Offset(NE, SW)].
std::uint32_t Offset(LONG la, LONG from) { return std::uint32_t(la) - std::uint32_t(from); }

// Owns a temporary lines metrics for a single link and frees its arrays when it leaves scope,
// including on early returns.
struct ScratchMetrics {
    TMapMetrics mm;
    ScratchMetrics() { TMapMetrics__init(&mm, egtLines); }
    ~ScratchMetrics() { TMapMetrics__clear(&mm); }
};

struct ScratchPolygon {
    TGeoPolygone poly{nullptr, nullptr, 0};
    ~ScratchPolygon() { TGeoPolygone__clear(&poly); }
};

}  // namespace

// Fills in the derived constants and the region at construction, just as PutInit does, so a
// default object converts consistently.
MercatorProjection::MercatorProjection() { RecalcMetrics(); }

// The steps depend on each other in order: step 5 needs the region width from step 3, step 6 needs
// the resolutions, and step 9 needs the latitudes from step 7.
void MercatorProjection::RecalcMetrics() {
    const LONG la0 = centre_.La, fi0 = centre_.Fi;
    // 1. Radii of curvature at the centre, in map metres per radian.
    const double phi0 = nrm2rad(fi0);
    const double sinPhi = std::sin(phi0);
    // w is 1/sqrt(1 - e² sin²φ); the meridian radius a(1-e²)w³ and the parallel radius a·w·cos φ,
    // divided by the scale, give metres of map per radian.
    const double w = 1 / std::sqrt(1 - kEccentricity2 * sinPhi * sinPhi);
    yMetresPerRadian_ = w * w * w * kSemiMajorTimesOneMinusE2 / scale_;
    xMetresPerRadian_ = w * std::cos(phi0) * kSemiMajorAxis / scale_;

    // 2. Longitudes of the region (a half width beyond the 32-bit range saturates).
    const double halfWidthNrm = ((xSizeMM_ + 1) / 2) * 0.001 / xMetresPerRadian_ * kNrmPerRadian;
    // A NaN half width, e.g. from a zero scale, becomes 0; a clamped value keeps the later cast
    // within LONG's range.
    const LONG halfWidth = std::isnan(halfWidthNrm) ? 0 : LONG(std::clamp(halfWidthNrm, 0.0, 2147483647.0));
    // The wrapping unsigned arithmetic lets the region cross the antimeridian; SW.La may then be
    // numerically larger than NE.La.
    mapRegion_.SW.La = LONG(std::uint32_t(la0) - std::uint32_t(halfWidth));
    mapRegion_.NE.La = LONG(std::uint32_t(la0) + std::uint32_t(halfWidth));

    // 3, 4. The region in millimetres of map.
    const LONG m = (ySizeMM_ + 1) / 2;
    const double mmPerNrm = xMetresPerRadian_ * kRadiansPerNrm * 1000;
    mapRegionInMM_ = {RoundSaturate(LongitudeDelta(mapRegion_.SW.La, la0) * mmPerNrm), -m,
                      RoundSaturate(LongitudeDelta(mapRegion_.NE.La, la0) * mmPerNrm), m};

    // 5. Resolutions derived so that the region spans +-32,767 dots; the
    // height's half extent along the meridian is m millimetres of map.
    if (xResolutionDPM_ < 1 || yResolutionDPM_ < 1) {
        xResolutionDPM_ = DerivedResolution(std::max<std::int64_t>(-std::int64_t(mapRegionInMM_.left), mapRegionInMM_.right));
        yResolutionDPM_ = DerivedResolution(m);
    }

    // 6. Both axes use the parallel's radius: the projection is conformal.
    k_.centreLa = la0;
    k_.xDotsPerNrm = xResolutionDPM_ * xMetresPerRadian_ * kRadiansPerNrm;
    k_.yDotsPerNrm = yResolutionDPM_ * xMetresPerRadian_ * kRadiansPerNrm;
    // The inverse factors are stored so that map-to-geo conversion can multiply instead of divide.
    k_.nrmPerXDot = 1 / k_.xDotsPerNrm;
    k_.nrmPerYDot = 1 / k_.yDotsPerNrm;

    // 7. Latitudes of the region.
    k_.centreY = MercatorY(fi0);
    // Millimetres to metres, then divided by the parallel's radius, gives the half height in
    // Mercator ordinate radians; MercatorLatitude converts the ends back to latitudes.
    const double halfHeightPsi = m * 0.001 / xMetresPerRadian_;
    mapRegion_.SW.Fi = MercatorLatitude(k_.centreY - halfHeightPsi);
    mapRegion_.NE.Fi = MercatorLatitude(k_.centreY + halfHeightPsi);

    // 8. The fast path serves centres within the table's band.
    k_.fastPath = fi0 >= -kFastLimit && fi0 <= kFastLimit;
    // Outside the fast band the rounded centre ordinate is not computed, and a fixed value is
    // stored in its place.
    k_.centreYNrm = k_.fastPath ? RoundSaturate(k_.centreY * kNrmPerRadian) : LONG(0x80000000u);

    // 9. The whole dots inside the region.
    const double yDotsPerRadian = k_.yDotsPerNrm * kNrmPerRadian;
    // top is taken from the southern edge, so map y grows northward and top is less than bottom.
    // Left and top round up and right and bottom round down, so a dot half outside is excluded.
    mapRegionInDots_.left = round(LongitudeDelta(mapRegion_.SW.La, la0) * k_.xDotsPerNrm, GK_ROUND_UP);
    mapRegionInDots_.top = round((MercatorY(mapRegion_.SW.Fi) - k_.centreY) * yDotsPerRadian, GK_ROUND_UP);
    mapRegionInDots_.right = round(LongitudeDelta(mapRegion_.NE.La, la0) * k_.xDotsPerNrm, GK_ROUND_DOWN);
    mapRegionInDots_.bottom = round((MercatorY(mapRegion_.NE.Fi) - k_.centreY) * yDotsPerRadian, GK_ROUND_DOWN);
}

HRESULT MercatorProjection::GetInit(TGeoProjectionInit* init) const {
    if (!init) return E_POINTER;
    *init = {scale_, centre_, xSizeMM_, ySizeMM_, xResolutionDPM_, yResolutionDPM_};
    return S_OK;
}

HRESULT MercatorProjection::PutInit(const TGeoProjectionInit* init) {
    if (!init) return E_POINTER;
    scale_ = init->m_dwScale;
    centre_ = init->m_gpCentre;
    xSizeMM_ = init->m_xSizeMM;
    ySizeMM_ = init->m_ySizeMM;
    xResolutionDPM_ = init->m_xResolutionDPM;
    yResolutionDPM_ = init->m_yResolutionDPM;
    RecalcMetrics();
    return S_OK;
}

HRESULT MercatorProjection::GetCentre(GeoPoint* centre) const {
    if (!centre) return E_POINTER;
    *centre = centre_;
    return S_OK;
}

HRESULT MercatorProjection::GetScale(ULONG* scale) const {
    if (!scale) return E_POINTER;
    *scale = scale_;
    return S_OK;
}

HRESULT MercatorProjection::GetMapRegion(GeoRect* region) const {
    if (!region) return E_POINTER;
    *region = mapRegion_;
    return S_OK;
}

HRESULT MercatorProjection::GetMapRegionInDots(RECT* region) const {
    if (!region) return E_POINTER;
    *region = mapRegionInDots_;
    return S_OK;
}

HRESULT MercatorProjection::GetMapRegionInMM(RECT* region) const {
    if (!region) return E_POINTER;
    *region = mapRegionInMM_;
    return S_OK;
}

HRESULT MercatorProjection::Geo2MapPoints(const GeoPoint* pgp, POINT* ppt, ULONG n) const {
    if (!pgp || !ppt) return E_POINTER;
    if (k_.fastPath)
        for (ULONG i = 0; i < n; ++i) GeoToMapFast(k_, pgp[i], &ppt[i]);
    else
        for (ULONG i = 0; i < n; ++i) GeoToMapExact(k_, pgp[i], &ppt[i]);
    return S_OK;
}

HRESULT MercatorProjection::Map2GeoPoints(const POINT* ppt, GeoPoint* pgp, ULONG n) const {
    // An empty call succeeds even with null arrays, since the count is tested before the pointers.
    if (n == 0) return S_OK;
    if (!ppt || !pgp) return E_POINTER;
    for (ULONG i = 0; i < n; ++i) {
        const POINT q = ppt[i];  // the arrays may be one
        MapToGeo(k_, q, &pgp[i]);
    }
    return S_OK;
}

HRESULT MercatorProjection::Geo2MapRects(const GeoRect* pgr, RECT* prc, ULONG n) const {
    if (n == 0) return S_OK;
    if (!pgr || !prc) return E_POINTER;
    for (ULONG i = 0; i < n; ++i) {
        // The whole rectangle is read before its output is written, so the two arrays may share
        // storage.
        const GeoRect g = pgr[i];
        POINT sw, ne;
        GeoToMap(g.SW, &sw);
        GeoToMap(g.NE, &ne);
        // The south-west corner becomes left and top and the north-east corner becomes right and
        // bottom, the same layout as mapRegionInDots_.
        prc[i] = {sw.x, sw.y, ne.x, ne.y};
    }
    return S_OK;
}

namespace {
// Widens [lo, hi] by one dot and keeps it within [l, r] (or just outside it).
void WidenWithin(LONG& lo, LONG& hi, LONG l, LONG r) {
    std::int64_t nlo, nhi;
    if (hi > l && lo < r) {
        nlo = lo > l ? std::int64_t(lo) - 1 : l;
        nhi = hi < r ? std::int64_t(hi) + 1 : r;
    } else if (hi > l) {
        nlo = r;
        nhi = std::int64_t(r) + 1;
    } else {
        nlo = std::int64_t(l) - 1;
        nhi = l;
    }
    auto sat = [](std::int64_t v) { return LONG(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX)); };
    lo = sat(nlo);
    hi = sat(nhi);
}
}  // namespace

HRESULT MercatorProjection::Map2GeoRects(const RECT* prc, GeoRect* pgr, ULONG n) const {
    if (n == 0) return S_OK;
    if (!prc || !pgr) return E_POINTER;
    for (ULONG i = 0; i < n; ++i) {
        const RECT rc = prc[i];
        // Corners may come in either order; sorting makes x1 ≤ x2 and y1 ≤ y2 before widening.
        LONG x1 = std::min(rc.left, rc.right), x2 = std::max(rc.left, rc.right);
        LONG y1 = std::min(rc.top, rc.bottom), y2 = std::max(rc.top, rc.bottom);
        WidenWithin(x1, x2, mapRegionInDots_.left, mapRegionInDots_.right);
        WidenWithin(y1, y2, mapRegionInDots_.top, mapRegionInDots_.bottom);
        GeoPoint sw, ne;
        MapToGeo(k_, POINT{x1, y1}, &sw);
        MapToGeo(k_, POINT{x2, y2}, &ne);
        // The result is pulled in by one unit on each side; the unsigned addition on La wraps
        // across the antimeridian just as the region does.
        pgr[i] = {{LONG(std::uint32_t(sw.La) + 1), sw.Fi + 1}, {LONG(std::uint32_t(ne.La) - 1), ne.Fi - 1}};
    }
    return S_OK;
}

// Reserves two points per piece and sets every piece's count to 2; if the counts cannot be made,
// the points are freed again so pmm is not left half-allocated. The caller fills in the points.
HRESULT MercatorProjection::StartLines(TMapMetrics* pmm, ULONG nPieces) {
    if (!new_PMM_Points(pmm, 2 * nPieces)) return E_OUTOFMEMORY;
    ULONG* counts = new_PMM_PolyPoints(pmm, nPieces);
    if (!counts) {
        del_PMM_Points(pmm);
        return E_OUTOFMEMORY;
    }
    std::fill(counts, counts + nPieces, 2u);
    return S_OK;
}

// ends holds nPieces consecutive start and end pairs, converted straight into the metrics' point
// array before the cover is computed.
HRESULT MercatorProjection::WriteGeoPieces(const GeoPoint* ends, ULONG nPieces, TMapMetrics* pmm) const {
    if (const HRESULT hr = StartLines(pmm, nPieces); FAILED(hr)) return hr;
    Geo2MapPoints(ends, pmm->PC.paPoints, 2 * nPieces);
    TMapMetrics__calcCover(pmm);
    return S_OK;
}

HRESULT MercatorProjection::GetMeridian(LONG la, LONG fiS, LONG fiN, TMapMetrics* pmm) const {
    if (!pmm) return E_POINTER;
    // Clearing first means every early S_FALSE return leaves an empty lines metrics.
    TMapMetrics__clear(pmm);
    pmm->egt = egtLines;
    // The longitude is outside the region when its eastward offset from the west edge exceeds the
    // region's width.
    if (Offset(la, mapRegion_.SW.La) > Offset(mapRegion_.NE.La, mapRegion_.SW.La)) return S_FALSE;
    const LONG s = mapRegion_.SW.Fi, nn = mapRegion_.NE.Fi;
    LONG from;
    // Both ends are clamped into [s, nn] and the caller's direction is kept. With s = 100 and nn =
    // 200: 50 to 150 gives 100 to 150, 250 to 150 gives 200 to 150, and 50 to 20 is wholly south,
    // so the result is S_FALSE.
    if (fiS < s) {
        if (fiN < s) return S_FALSE;
        from = s;
    } else if (fiS > nn) {
        if (fiN > nn) return S_FALSE;
        from = nn;
    } else {
        from = fiS;
    }
    const LONG to = fiN >= s ? std::min(fiN, nn) : s;
    const GeoPoint ends[2] = {{la, from}, {la, to}};
    return WriteGeoPieces(ends, 1, pmm);
}

HRESULT MercatorProjection::GetParallel(LONG fi, LONG laW, LONG laE, TMapMetrics* pmm) const {
    if (!pmm) return E_POINTER;
    TMapMetrics__clear(pmm);
    pmm->egt = egtLines;
    if (fi < mapRegion_.SW.Fi || fi > mapRegion_.NE.Fi) return S_FALSE;
    // Orders the ends so that laW is the western one, taking the shorter way round; the swap is
    // undone at the end.
    const bool exchanged = LongitudeDelta(laW, laE) > 0;
    if (exchanged) std::swap(laW, laE);
    const LONG west = mapRegion_.SW.La, east = mapRegion_.NE.La;
    // Offsets are eastward from the region's west edge, so a longitude lies inside exactly when
    // its offset is at most d.
    const std::uint32_t w = Offset(laW, west), e = Offset(laE, west), d = Offset(east, west);
    GeoPoint ends[4];
    ULONG pieces = 0;
    auto piece = [&](LONG a, LONG b) {
        ends[2 * pieces] = {a, fi};
        ends[2 * pieces + 1] = {b, fi};
        ++pieces;
    };
    // e ≥ w: the line does not wrap past the west edge, so it is either wholly east of the region
    // (w ≥ d) or one piece cut at the east edge.
    if (e >= w) {
        if (w >= d) return S_FALSE;
        piece(laW, e <= d ? laE : east);
    } else if (e < d) {
        if (w <= d) {
            piece(laW, east);
            piece(west, laE);
        } else {
            piece(west, laE);
        }
    } else {
        // e ≥ d with the line wrapping: it spans the whole region.
        piece(west, east);
    }
    if (exchanged) std::reverse(ends, ends + 2 * pieces);  // the line runs as the caller gave it
    return WriteGeoPieces(ends, pieces, pmm);
}

HRESULT MercatorProjection::GetLoxodromia(const GeoPoint* p1, const GeoPoint* p2, TMapMetrics* pmm) const {
    if (!p1 || !p2 || !pmm) return E_POINTER;
    // Equal longitudes, including equal points, go to the meridian case and equal latitudes to the
    // parallel case, which also handle wrapping.
    if (p1->La == p2->La) return GetMeridian(p1->La, p1->Fi, p2->Fi, pmm);
    if (p1->Fi == p2->Fi) return GetParallel(p1->Fi, p1->La, p2->La, pmm);
    TMapMetrics__clear(pmm);
    pmm->egt = egtLines;

    // The line's bounding rectangle; it runs the shorter way round.
    const bool firstIsWest = LongitudeDelta(p1->La, p2->La) <= 0;
    const LONG westLa = firstIsWest ? p1->La : p2->La, eastLa = firstIsWest ? p2->La : p1->La;
    GeoRect box{{westLa, std::min(p1->Fi, p2->Fi)}, {eastLa, std::max(p1->Fi, p2->Fi)}};
    // A line whose bounding box misses the region returns at once.
    if (!cross__GeoRect_GeoRect(&box, &mapRegion_)) return S_FALSE;

    // Shift every longitude so that the line's east end is 0: nothing wraps.
    auto shift = [eastLa](LONG la) { return LongitudeDelta(la, eastLa); };
    const GeoPoint a{shift(p1->La), p1->Fi}, b{shift(p2->La), p2->Fi};
    box.SW.La = shift(box.SW.La);
    box.NE.La = 0;
    GeoRect region = mapRegion_;
    region.SW.La = shift(region.SW.La);
    region.NE.La = shift(region.NE.La);
    GeoCover cover{nullptr};
    // A non-zero result is taken as a failed allocation; the partial cover is freed before
    // returning.
    if (mul__GeoRect_GeoRect(&box, &region, &cover) != 0) {
        GeoCover__clear(&cover);
        return E_OUTOFMEMORY;
    }
    std::vector<GeoRect> rects;
    GeoRect bound;
    const DWORD flags = GeoCover__calc_GeoRect(&cover, &bound);
    // A single bounded rectangle with neither flag replaces the cover's pieces; otherwise the line
    // is clipped against each piece separately.
    if ((flags & GK_COVER_BOUNDED) && !(flags & (GK_COVER_GAPS | GK_COVER_WIDE)))
        rects.push_back(bound);
    else
        for (const LGeoRect* n = cover.pFrst; n; n = n->pNext) rects.push_back(n->GR);
    GeoCover__clear(&cover);

    // In the plane of (longitude, map y) the rhumb line is straight.
    const POINT pa = LineProjectPoint(k_, a), pb = LineProjectPoint(k_, b);
    std::vector<POINT> kept;
    for (const GeoRect& r : rects) {
        const POINT sw = LineProjectPoint(k_, r.SW), ne = LineProjectPoint(k_, r.NE);
        POINT seg[2] = {pa, pb};
        // Each clipped segment adds one start and end pair, so kept always has an even size.
        if (ClipSegment(seg, ClipRect{sw.x, sw.y, ne.x, ne.y})) kept.insert(kept.end(), seg, seg + 2);
    }
    if (kept.empty()) return S_FALSE;
    const ULONG pieces = ULONG(kept.size() / 2);
    if (const HRESULT hr = StartLines(pmm, pieces); FAILED(hr)) return hr;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        // Undoes the shift with wrapping addition and converts the longitude to map x; y is
        // already map y.
        const LONG la = LONG(std::uint32_t(kept[i].x) + std::uint32_t(eastLa));
        pmm->PC.paPoints[i] = {MapX(k_, la), kept[i].y};
    }
    TMapMetrics__calcCover(pmm);
    return S_OK;
}

HRESULT MercatorProjection::GetOrtodromia(const GeoPoint* p1, const GeoPoint* p2, TMapMetrics* pmm) const {
    if (!p1 || !p2 || !pmm) return E_POINTER;
    TMapMetrics__clear(pmm);
    pmm->egt = egtLines;
    ScratchPolygon chain;
    // The tolerance grows with the scale: at 50,000, 5 mm of map is 250 m of ground. A non-zero
    // result becomes E_FAIL, and ScratchPolygon frees the chain in every case.
    if (getOrtodromia_GeoPoint_GeoPoint(p1, p2, scale_ * kChainToleranceNmPerScale, &chain.poly) != 0) return E_FAIL;
    if (chain.poly.nItem == 0) return S_FALSE;
    const ULONG links = chain.poly.nItem - 1;
    // Room for the worst case: every link in two pieces of two points.
    if (links > 0 && FAILED(StartLines(pmm, 2 * links))) return E_OUTOFMEMORY;

    ULONG nPolys = 0, nPoints = 0;
    bool open = false;  // the last polyline may be extended
    // Points at most one dot apart on both axes count as continuous; the 64-bit difference cannot
    // overflow.
    auto near = [](const POINT& a, const POINT& b) { return std::abs(std::int64_t(a.x) - b.x) <= 1 && std::abs(std::int64_t(a.y) - b.y) <= 1; };
    for (const TLGeoPoint* p = chain.poly.pFrst; p && p->pNext; p = p->pNext) {
        const GeoPoint from{p->La, p->Fi}, to{p->pNext->La, p->pNext->Fi};
        ScratchMetrics link;
        const HRESULT hr = GetLoxodromia(&from, &to, &link.mm);
        if (FAILED(hr)) {
            TMapMetrics__clear(pmm);
            return hr;
        }
        // An invisible link breaks the chain, so the next visible piece starts a new polyline.
        if (hr == S_FALSE) {
            open = false;
            continue;
        }
        const POINT* pts = link.mm.PC.paPoints;
        for (ULONG piece = 0; piece < link.mm.PC.nPolygones; ++piece) {
            const POINT& start = pts[2 * piece];
            const POINT& end = pts[2 * piece + 1];
            // Only a link's first piece may extend the previous polyline; its start is then
            // dropped as a duplicate and only its end is appended.
            if (piece == 0 && open && near(start, pmm->PC.paPoints[nPoints - 1])) {
                pmm->PC.paPoints[nPoints++] = end;
                ++pmm->PC.anPolyPoints[nPolys - 1];
            } else {
                pmm->PC.paPoints[nPoints++] = start;
                pmm->PC.paPoints[nPoints++] = end;
                pmm->PC.anPolyPoints[nPolys++] = 2;
            }
            open = true;
        }
    }
    if (nPolys == 0) {
        TMapMetrics__clear(pmm);
        return S_FALSE;
    }
    // Shrinks the worst-case arrays to the counts actually used; on failure the metrics are
    // cleared.
    if (TMapMetrics__realloc(pmm, nPolys, nPoints) != 0) {
        TMapMetrics__clear(pmm);
        return E_OUTOFMEMORY;
    }
    TMapMetrics__calcCover(pmm);
    return S_OK;
}

// Always S_OK; null outputs are skipped.
HRESULT MercatorProjection::GetEllipsoid(double* semiMajorAxis, double* inverseFlattening, VARIANT* addition) const {
    if (semiMajorAxis) *semiMajorAxis = kSemiMajorAxis;
    if (inverseFlattening) *inverseFlattening = kInverseFlattening;
    if (addition) addition->vt = VT_EMPTY;  // as VariantInit
    return S_OK;
}

}  // namespace projection
