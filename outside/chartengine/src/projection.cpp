// Objects in a projection's dots (IGeoObject::CreateProjection) and their
// geographic geometry array (IGeoObject::get_Metrics).
//
// Lines and areas keep every edge as one chain, so the caller sees which
// parts are shared edges and which are no real boundary; nothing is clipped
// (the caller's rectangle only decides S_OK or S_FALSE), so measurements on
// the geometry are not bent by a cut.  S_OK means the outline meets the
// rectangle: a box that reaches it is only the first, quick test, since a
// long or bent object's box covers much that the object does not.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "geokit/geokit.h"
#include "objects.h"
#include "platform/faults.h"
#include "platform/oleauto.h"

namespace chartengine {
namespace {

bool PointIn(const POINT& p, const RECT* rc) {
    return !rc || (p.x >= rc->left && p.x <= rc->right && p.y >= rc->top && p.y <= rc->bottom);
}

bool CoverMeets(const RECT& c, const RECT& rc) {
    return c.left <= rc.right && rc.left <= c.right && c.top <= rc.bottom && rc.top <= c.bottom;
}

// Which side of the line a->b the point p lies on (1 left, -1 right, 0 on
// it), exactly: the coordinates' differences need 33 bits, their products 66.
int Side(const POINT& a, const POINT& b, LONG px, LONG py) {
    const __int128 cross = __int128(std::int64_t(b.x) - a.x) * (std::int64_t(py) - a.y) -
                           __int128(std::int64_t(b.y) - a.y) * (std::int64_t(px) - a.x);
    return (cross > 0) - (cross < 0);
}

// Whether the segment a-b crosses or touches the closed rectangle: their
// boxes overlap and the rectangle's corners do not all lie strictly on one
// side of the segment's line.
bool SegmentMeets(const POINT& a, const POINT& b, const RECT& rc) {
    const RECT box{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
    if (!CoverMeets(box, rc)) return false;
    const int sides = Side(a, b, rc.left, rc.top) + Side(a, b, rc.right, rc.top) + Side(a, b, rc.left, rc.bottom) +
                      Side(a, b, rc.right, rc.bottom);
    return sides > -4 && sides < 4;
}

// Whether a segment of any polyline or ring meets the rectangle (a ring's
// closing segment included).
bool OutlineMeets(const TMapMetrics& mm, const RECT& rc) {
    const POINT* p = mm.PC.paPoints;
    for (ULONG i = 0; i < mm.PC.nPolygones; p += mm.PC.anPolyPoints[i++]) {
        const ULONG n = mm.PC.anPolyPoints[i];
        if (n == 0) continue;
        for (ULONG k = 0; k + 1 < n; ++k)
            if (SegmentMeets(p[k], p[k + 1], rc)) return true;
        if (SegmentMeets(p[n - 1], mm.egt == egtAreas ? p[0] : p[n - 1], rc)) return true;
    }
    return false;
}

// Whether the point lies inside the area by the alternate rule over all its
// rings, so that a hole's inside is outside.
bool InsideArea(const TMapMetrics& mm, LONG x, LONG y) {
    bool inside = false;
    const POINT* p = mm.PC.paPoints;
    for (ULONG i = 0; i < mm.PC.nPolygones; p += mm.PC.anPolyPoints[i++]) {
        const ULONG n = mm.PC.anPolyPoints[i];
        for (ULONG k = 0, j = n - 1; k < n; j = k++) {
            const POINT& a = p[j];
            const POINT& b = p[k];
            if ((a.y > y) == (b.y > y)) continue;
            // Crossing to the right of the point: the point lies on the side
            // of the edge that faces west for its direction of travel.
            if (Side(a, b, x, y) == (b.y > a.y ? 1 : -1)) inside = !inside;
        }
    }
    return inside;
}

// Whether the projected outline meets the rectangle: a segment crossing or
// touching it (which covers a vertex inside it), or, for an area, the
// rectangle lying wholly inside; with no segment meeting it, one corner
// tells for the whole rectangle.
bool ObjectMeets(const TMapMetrics& mm, const RECT* rc) {
    if (!rc) return true;
    if (!CoverMeets(mm.PC.rcCover, *rc)) return false;
    if (OutlineMeets(mm, *rc)) return true;
    return mm.egt == egtAreas && InsideArea(mm, rc->left, rc->top);
}

HRESULT ProjectPoints(IGeoProjection* projection, const std::vector<GeoPoint>& geo, POINT* out) {
    if (geo.empty()) return S_OK;
    return projection->Geo2MapPoints(geo.data(), out, ULONG(geo.size()));
}

HRESULT ProjectParts(const DataSetModel& ds, const std::vector<Part>& parts, LONG egt, IGeoProjection* projection,
                     const RECT* rc, TMapMetrics* mm) {
    size_t points = 0, chains = 0;
    for (const Part& p : parts) {
        chains += p.chains.size();
        for (const Chain& c : p.chains) points += c.points.size();
    }
    TMapMetrics__init(mm, egt);
    if (!new_PMM_PolyPoints(mm, ULONG(parts.size())) || !new_PMM_Points(mm, ULONG(points)) ||
        !new_PMM_PolyChains(mm, ULONG(chains))) {
        TMapMetrics__clear(mm);
        return E_OUTOFMEMORY;
    }
    TMapMetrics_TPC_Chain* pool = mm->PC.aPolygons[0].aChains;
    size_t chainAt = 0;
    POINT* dots = mm->PC.paPoints;
    for (size_t i = 0; i < parts.size(); ++i) {
        TMapMetrics_TPC_Polygon& poly = mm->PC.aPolygons[i];
        poly.aChains = pool + chainAt;
        poly.nChains = ULONG(parts[i].chains.size());
        ULONG count = 0;
        for (const Chain& c : parts[i].chains) {
            TMapMetrics_TPC_Chain& out = pool[chainAt++];
            out = TMapMetrics_TPC_Chain{};
            out.nPoints = ULONG(c.points.size());
            out.dwFlags = c.flags;
            out.abReserved[0] = c.quality;
            if (c.edge) {
                const GUID id = ds.EdgeGuid(c.edge);
                std::memcpy(out.id, &id, sizeof id);
            }
            // Each chain's points straight from the model into the dots,
            // with no copy gathered first.
            if (const HRESULT hr = ProjectPoints(projection, c.points, dots); FAILED(hr)) {
                TMapMetrics__clear(mm);
                return hr;
            }
            dots += c.points.size();
            count += ULONG(c.points.size());
        }
        mm->PC.anPolyPoints[i] = count;
    }
    TMapMetrics__calcCover(mm);
    if (!ObjectMeets(*mm, rc)) {
        TMapMetrics__clear(mm);
        return S_FALSE;
    }
    // Callers must not rely on the box: an engine need not fill it.
    if (zl::faults::Check("chartengine.object.cover")) mm->PC.rcCover = RECT{};
    return S_OK;
}

HRESULT Project3D(const Feature& f, IGeoProjection* projection, const RECT* rc, TMapMetrics* mm) {
    TMapMetrics__init(mm, egt3DPoints);
    const ULONG n = ULONG(f.points3d.size());
    if (!new_PMM_Points(mm, n)) return E_OUTOFMEMORY;
    std::vector<GeoPoint> geo(n);
    std::vector<POINT> dots(n);
    for (ULONG i = 0; i < n; ++i) geo[i] = f.points3d[i].p;
    const HRESULT hr = ProjectPoints(projection, geo, dots.data());
    if (FAILED(hr)) {
        TMapMetrics__clear(mm);
        return hr;
    }
    bool any = false;
    for (ULONG i = 0; i < n; ++i) {
        mm->P3D.paPoints[i].P = dots[i];
        mm->P3D.paPoints[i].Z = f.points3d[i].z;
        any = any || PointIn(dots[i], rc);
    }
    TMapMetrics__calcCover(mm);
    if (!any) {
        TMapMetrics__clear(mm);
        return S_FALSE;
    }
    return S_OK;
}

// Little-endian 32-bit words of the geometry array.
class WordWriter {
public:
    void Word(std::uint32_t w) {
        for (int i = 0; i < 4; ++i) bytes_.push_back(BYTE(w >> (8 * i)));
    }
    void Point(const GeoPoint& p) {
        Word(std::uint32_t(p.La));
        Word(std::uint32_t(p.Fi));
    }
    void Double(double d) {
        BYTE b[8];
        std::memcpy(b, &d, 8);
        bytes_.insert(bytes_.end(), b, b + 8);
    }
    void Header(std::uint32_t dimension, LONG egt, const GeoRect& bounds, std::uint32_t n) {
        Word(dimension);
        Word(std::uint32_t(egt));
        Point(bounds.SW);
        Point(bounds.NE);
        for (int i = 0; i < 4; ++i) Word(0);
        Word(n);
    }
    SAFEARRAY* Array() const {
        SAFEARRAY* sa = SafeArrayCreateVector(VT_UI1, 0, ULONG(bytes_.size()));
        if (!sa) return nullptr;
        void* data = nullptr;
        SafeArrayAccessData(sa, &data);
        std::memcpy(data, bytes_.data(), bytes_.size());
        SafeArrayUnaccessData(sa);
        return sa;
    }

private:
    std::vector<BYTE> bytes_;
};

}  // namespace

HRESULT ProjectFeature(const DataSetModel& ds, const Feature& f, IGeoProjection* projection, const RECT* rc,
                       TMapMetrics* mm) {
    if (!projection || !mm) return E_POINTER;
    switch (f.metricsType) {
        case egtPoint: {
            TMapMetrics__init(mm, egtPoint);
            POINT p{};
            const HRESULT hr = projection->Geo2MapPoints(&f.point, &p, 1);
            if (FAILED(hr)) return hr;
            if (!PointIn(p, rc)) return S_FALSE;
            mm->P.P = p;
            mm->P.abReserved[0] = f.pointQuality;
            return S_OK;
        }
        case egt3DPoints:
            return Project3D(f, projection, rc, mm);
        case egtLines:
        case egtAreas:
            return ProjectParts(ds, f.parts, f.metricsType, projection, rc, mm);
        default:
            return E_FAIL;
    }
}

HRESULT ProjectEdge(const DataSetModel& ds, const Edge& e, IGeoProjection* projection, const RECT* rc,
                    TMapMetrics* mm) {
    if (!projection || !mm) return E_POINTER;
    Chain c;
    c.points = e.points;
    c.edge = e.rcid;
    c.quality = e.quality;
    return ProjectParts(ds, {Part{{c}}}, egtLines, projection, rc, mm);
}

SAFEARRAY* MetricsArray(const Feature& f) {
    WordWriter w;
    switch (f.metricsType) {
        case egtPoint:
            w.Header(0, egtPoint, f.bounds, 1);
            w.Point(f.point);
            break;
        case egt3DPoints:
            w.Header(2, egt3DPoints, f.bounds, std::uint32_t(f.points3d.size()));
            for (const Point3D& p : f.points3d) {
                w.Point(p.p);
                w.Double(p.z);
            }
            break;
        default: {
            w.Header(0, f.metricsType, f.bounds, std::uint32_t(f.parts.size()));
            for (const Part& p : f.parts) {
                std::uint32_t n = 0;
                for (const Chain& c : p.chains) n += std::uint32_t(c.points.size());
                w.Word(n);
            }
            for (const Part& p : f.parts)
                for (const Chain& c : p.chains)
                    for (const GeoPoint& g : c.points) w.Point(g);
            break;
        }
    }
    return w.Array();
}

SAFEARRAY* EdgeMetricsArray(const Edge& e) {
    Feature f;
    f.metricsType = egtLines;
    Chain c;
    c.points = e.points;
    f.parts.push_back(Part{{c}});
    f.bounds = FeatureBounds(f);
    return MetricsArray(f);
}

}  // namespace chartengine
