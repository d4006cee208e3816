// The projection object's behaviour without COM: set-up and region, point
// and rectangle conversions against PROJ, and the lines metrics checked
// against GeographicLib's own rhumb lines and geodesics.
#include <gtest/gtest.h>

#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/GeodesicLine.hpp>
#include <GeographicLib/Rhumb.hpp>

#include <climits>
#include <cmath>
#include <random>
#include <vector>

#include "geo_projection.h"
#include "geokit/geokit.h"
#include "platform/faults.h"
#include "proj_reference.h"

static bool operator==(const POINT& a, const POINT& b) { return a.x == b.x && a.y == b.y; }

namespace projection {
namespace {

// Arms a failure point for every call from the nth on, until disarmed.
constexpr int kEveryCall = 1 << 20;

TGeoProjectionInit Init(ULONG scale, double latDeg, double lonDeg, LONG wMM = 1000, LONG hMM = 1000, LONG xDpm = 5000,
                        LONG yDpm = 5000) {
    return {scale, {deg2nrm(lonDeg), deg2nrm(latDeg)}, wMM, hMM, xDpm, yDpm};
}

MercatorProjection Make(const TGeoProjectionInit& init) {
    MercatorProjection p;
    EXPECT_EQ(p.PutInit(&init), S_OK);
    return p;
}

struct Metrics {
    TMapMetrics mm;
    Metrics() { TMapMetrics__init(&mm, 0); }
    ~Metrics() { TMapMetrics__clear(&mm); }
    std::vector<std::vector<POINT>> Lines() const {
        std::vector<std::vector<POINT>> out;
        const POINT* p = mm.PC.paPoints;
        for (ULONG i = 0; i < mm.PC.nPolygones; ++i) {
            out.emplace_back(p, p + mm.PC.anPolyPoints[i]);
            p += mm.PC.anPolyPoints[i];
        }
        return out;
    }
};

// Distance in dots from q to the nearest segment of a polyline set.
double DistanceToLines(const std::vector<std::vector<POINT>>& lines, double qx, double qy) {
    double best = INFINITY;
    for (const auto& line : lines)
        for (std::size_t i = 0; i + 1 < line.size(); ++i) {
            const double ax = line[i].x, ay = line[i].y, bx = line[i + 1].x, by = line[i + 1].y;
            const double dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy;
            double t = len2 > 0 ? ((qx - ax) * dx + (qy - ay) * dy) / len2 : 0;
            t = std::clamp(t, 0.0, 1.0);
            best = std::min(best, std::hypot(ax + t * dx - qx, ay + t * dy - qy));
        }
    return best;
}

TEST(GeoProjection, DefaultsConvertAtOnce) {
    MercatorProjection p;
    TGeoProjectionInit init;
    ASSERT_EQ(p.GetInit(&init), S_OK);
    EXPECT_EQ(init.m_dwScale, 1000000u);
    EXPECT_EQ(init.m_xResolutionDPM, 5000);
    GeoRect region;
    p.GetMapRegion(&region);
    EXPECT_NEAR(nrm2deg(region.NE.La), 4.49, 0.01);
    EXPECT_NEAR(nrm2deg(region.SW.La), -4.49, 0.01);
    EXPECT_NEAR(nrm2deg(region.NE.Fi), 4.52, 0.02);  // 500 mm of Mercator map north of the equator
    RECT dots, mm;
    p.GetMapRegionInDots(&dots);
    p.GetMapRegionInMM(&mm);
    EXPECT_NEAR(dots.left, -2500, 2);
    EXPECT_NEAR(dots.right, 2500, 2);
    EXPECT_NEAR(dots.top, -2500, 2);  // the smaller y (south) comes first
    EXPECT_NEAR(dots.bottom, 2500, 2);
    EXPECT_NEAR(mm.left, -500, 1);
    EXPECT_EQ(mm.top, -500);
    EXPECT_EQ(mm.bottom, 500);
    const GeoPoint c{0, 0};
    POINT pt{1, 1};
    ASSERT_EQ(p.Geo2MapPoints(&c, &pt, 1), S_OK);
    EXPECT_EQ(pt.x, 0);
    EXPECT_EQ(pt.y, 0);
    double a = 0, f = 0;
    VARIANT v;
    v.vt = VT_I4;
    EXPECT_EQ(p.GetEllipsoid(&a, &f, &v), S_OK);
    EXPECT_EQ(a, 6378137.0);
    EXPECT_EQ(f, 298.257223563);
    EXPECT_EQ(v.vt, VT_EMPTY);
    EXPECT_EQ(p.GetEllipsoid(nullptr, nullptr, nullptr), S_OK);
}

TEST(GeoProjection, DerivedResolutionsSpan32767Dots) {
    // Maps of at least two metres: the resolution cap of 32,767 dots per metre does not bind.
    for (const TGeoProjectionInit& init : {Init(50000, 54, 10, 4000, 3000, 0, 0), Init(1000000, -30, 150, 2000, 2500, 0, 7)}) {
        const MercatorProjection p = Make(init);
        RECT dots;
        p.GetMapRegionInDots(&dots);
        EXPECT_NEAR(dots.right, 32767, 40);
        EXPECT_NEAR(dots.left, -32767, 40);
        EXPECT_NEAR(dots.bottom, 32767, 40);
        EXPECT_NEAR(dots.top, -32767, 40);
        EXPECT_LE(p.XResolutionDPM(), 32767);
    }
    // A smaller map is capped at 32,767 dots per metre: 500 mm give 16,383 dots.
    RECT dots;
    Make(Init(1000000, 0, 0, 1000, 1000, 0, 0)).GetMapRegionInDots(&dots);
    EXPECT_NEAR(dots.right, 16383, 2);
    // A map no taller than a millimetre's half gives the cap instead of dividing by zero.
    const MercatorProjection flat = Make(Init(50000, 0, 0, 0, 0, 0, 0));
    EXPECT_EQ(flat.XResolutionDPM(), 32767);
    EXPECT_EQ(flat.YResolutionDPM(), 32767);
}

TEST(GeoProjection, PointsAgreeWithProj) {
    struct Case {
        ULONG scale;
        double lat, lon;
    } cases[] = {{1000000, 0, 0}, {50000, 54, 10}, {20000, -33.9, 151.2}, {3000000, 70, -20}, {250000, 10, 179.5},
                 {100000, 85.0, 30}, {100000, 86.0, 30}};
    std::mt19937 rng(3);
    for (const Case& c : cases) {
        const MercatorProjection p = Make(Init(c.scale, c.lat, c.lon, 1000, 1000, 5000, 4000));
        const GeoPoint centre{deg2nrm(c.lon), deg2nrm(c.lat)};
        const ProjMercator proj(nrm2deg(centre.Fi), nrm2deg(centre.La));
        double e0, n0;
        proj.Forward(nrm2deg(centre.Fi), nrm2deg(centre.La), &e0, &n0);
        GeoRect region;
        p.GetMapRegion(&region);
        std::uniform_int_distribution<std::uint32_t> dLa(0, std::uint32_t(region.NE.La) - std::uint32_t(region.SW.La));
        std::uniform_int_distribution<LONG> dFi(region.SW.Fi, region.NE.Fi);
        for (int i = 0; i < 300; ++i) {
            const GeoPoint g{LONG(std::uint32_t(region.SW.La) + dLa(rng)), dFi(rng)};
            POINT pt;
            p.Geo2MapPoints(&g, &pt, 1);
            double e, n;
            proj.Forward(nrm2deg(g.Fi), nrm2deg(g.La), &e, &n);
            ASSERT_NEAR(pt.x, e * 5000 / c.scale, 1.0) << c.lat << " " << c.lon;
            ASSERT_NEAR(pt.y, (n - n0) * 4000 / c.scale, 1.0) << c.lat << " " << c.lon;
            // And back: within the ground size of one dot of PROJ's inverse.
            GeoPoint back;
            p.Map2GeoPoints(&pt, &back, 1);
            double lat, lon;
            proj.Inverse(double(pt.x) * c.scale / 5000.0, double(pt.y) * c.scale / 4000.0 + n0, &lat, &lon);
            EXPECT_NEAR(std::remainder(nrm2deg(back.La) - lon, 360.0), 0.0, 2e-7);  // 2 nrm
            EXPECT_NEAR(nrm2deg(back.Fi), lat, 2e-7);
        }
    }
}

TEST(GeoProjection, FastAndExactPathsAgree) {
    EXPECT_FALSE(Make(Init(100000, 86, 0)).UsesFastPath());
    EXPECT_TRUE(Make(Init(100000, 85, 0)).UsesFastPath());
    EXPECT_TRUE(Make(Init(100000, -85, 0)).UsesFastPath());
    for (double lat : {0.0, 45.0, 85.0, -85.0}) {
        const MercatorProjection p = Make(Init(20000, lat, 0));
        std::mt19937 rng(5);
        std::uniform_int_distribution<LONG> fi(-0x3C7FFFFF, 0x3C7FFFFF);
        for (int i = 0; i < 20000; ++i) {
            const GeoPoint g{LONG(rng()), fi(rng)};
            POINT a, b;
            GeoToMapFast(p.Constants(), g, &a);
            GeoToMapExact(p.Constants(), g, &b);
            ASSERT_EQ(a.x, b.x);
            ASSERT_LE(std::abs(std::int64_t(a.y) - b.y), 1) << lat << " " << g.Fi;
        }
    }
}

TEST(GeoProjection, ArgumentRules) {
    MercatorProjection p;
    GeoPoint g{};
    POINT pt{};
    EXPECT_EQ(p.Geo2MapPoints(nullptr, nullptr, 0), E_POINTER);
    EXPECT_EQ(p.Geo2MapPoints(&g, nullptr, 1), E_POINTER);
    EXPECT_EQ(p.Map2GeoPoints(nullptr, nullptr, 0), S_OK);
    EXPECT_EQ(p.Map2GeoPoints(&pt, nullptr, 1), E_POINTER);
    EXPECT_EQ(p.Geo2MapRects(nullptr, nullptr, 0), S_OK);
    EXPECT_EQ(p.Map2GeoRects(nullptr, nullptr, 1), E_POINTER);
    EXPECT_EQ(p.PutInit(nullptr), E_POINTER);
    EXPECT_EQ(p.GetInit(nullptr), E_POINTER);
    EXPECT_EQ(p.GetCentre(nullptr), E_POINTER);
    EXPECT_EQ(p.GetScale(nullptr), E_POINTER);
    EXPECT_EQ(p.GetMapRegion(nullptr), E_POINTER);
    EXPECT_EQ(p.GetMeridian(0, 0, 1, nullptr), E_POINTER);
    EXPECT_EQ(p.GetLoxodromia(&g, nullptr, nullptr), E_POINTER);
    EXPECT_EQ(p.GetOrtodromia(nullptr, &g, nullptr), E_POINTER);
    // Any values are accepted; a scale of 0 gives meaningless but defined conversions.
    const TGeoProjectionInit zero{0, {0, 0}, -5, -5, 0, 0};
    EXPECT_EQ(p.PutInit(&zero), S_OK);
    const GeoPoint some{deg2nrm(3), deg2nrm(4)};
    EXPECT_EQ(p.Geo2MapPoints(&some, &pt, 1), S_OK);
    EXPECT_EQ(p.Map2GeoPoints(&pt, &g, 1), S_OK);
}

TEST(GeoProjection, Rectangles) {
    const MercatorProjection p = Make(Init(50000, 54, 10));
    const GeoRect g{{deg2nrm(9.9), deg2nrm(53.95)}, {deg2nrm(10.1), deg2nrm(54.05)}};
    RECT r;
    ASSERT_EQ(p.Geo2MapRects(&g, &r, 1), S_OK);
    POINT sw, ne;
    p.Geo2MapPoints(&g.SW, &sw, 1);
    p.Geo2MapPoints(&g.NE, &ne, 1);
    EXPECT_EQ(r.left, sw.x);
    EXPECT_EQ(r.top, sw.y);
    EXPECT_EQ(r.right, ne.x);
    EXPECT_EQ(r.bottom, ne.y);
    // Back: corners in any order, widened by a dot, shrunk by an nrm.
    const RECT swapped{r.right, r.bottom, r.left, r.top};
    GeoRect back;
    ASSERT_EQ(p.Map2GeoRects(&swapped, &back, 1), S_OK);
    GeoPoint wsw, wne;
    MapToGeo(p.Constants(), POINT{r.left - 1, r.top - 1}, &wsw);
    MapToGeo(p.Constants(), POINT{r.right + 1, r.bottom + 1}, &wne);
    EXPECT_EQ(back.SW.La, wsw.La + 1);
    EXPECT_EQ(back.SW.Fi, wsw.Fi + 1);
    EXPECT_EQ(back.NE.La, wne.La - 1);
    EXPECT_EQ(back.NE.Fi, wne.Fi - 1);
    // A rectangle beyond the region's east edge is kept just outside it.
    RECT region;
    p.GetMapRegionInDots(&region);
    const RECT east{region.right + 100, 0, region.right + 200, 10};
    ASSERT_EQ(p.Map2GeoRects(&east, &back, 1), S_OK);
    MapToGeo(p.Constants(), POINT{region.right + 1, 0}, &wne);
    EXPECT_EQ(back.NE.La, wne.La - 1);
}

TEST(GeoProjection, Meridians) {
    const MercatorProjection p = Make(Init(50000, 54, 10));
    GeoRect region;
    RECT dots;
    p.GetMapRegion(&region);
    p.GetMapRegionInDots(&dots);
    Metrics m;
    EXPECT_EQ(p.GetMeridian(deg2nrm(20), region.SW.Fi, region.NE.Fi, &m.mm), S_FALSE);
    EXPECT_EQ(m.mm.egt, egtLines);
    EXPECT_EQ(m.mm.PC.nPolygones, 0u);
    EXPECT_EQ(p.GetMeridian(deg2nrm(10), deg2nrm(60), deg2nrm(61), &m.mm), S_FALSE);  // north of the region
    // From below the region to above it: cut at both edges.
    ASSERT_EQ(p.GetMeridian(deg2nrm(10.05), deg2nrm(50), deg2nrm(58), &m.mm), S_OK);
    const auto lines = m.Lines();
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_EQ(lines[0].size(), 2u);
    EXPECT_NEAR(lines[0][0].y, dots.top, 1);
    EXPECT_NEAR(lines[0][1].y, dots.bottom, 1);
    EXPECT_EQ(lines[0][0].x, lines[0][1].x);
    EXPECT_EQ(m.mm.PC.rcCover.top, lines[0][0].y);
    // Southward: from the north edge down to the point.
    ASSERT_EQ(p.GetMeridian(deg2nrm(10), deg2nrm(58), deg2nrm(54), &m.mm), S_OK);
    EXPECT_NEAR(m.Lines()[0][0].y, dots.bottom, 1);
    EXPECT_EQ(m.Lines()[0][1].y, 0);
}

TEST(GeoProjection, ParallelsAcrossTheAntimeridian) {
    // A region centred on 180 degrees: one piece across it.
    const MercatorProjection across = Make(Init(1000000, 0, 180, 2000, 1000));
    Metrics m;
    ASSERT_EQ(across.GetParallel(0, deg2nrm(175), deg2nrm(-175), &m.mm), S_OK);
    auto lines = m.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_LT(lines[0][0].x, 0);
    EXPECT_GT(lines[0][1].x, 0);
    // Given east to west, the same line runs the other way.
    ASSERT_EQ(across.GetParallel(0, deg2nrm(-175), deg2nrm(175), &m.mm), S_OK);
    EXPECT_GT(m.Lines()[0][0].x, 0);
    // A region of nearly the whole world centred on 0: the arc from 160 east
    // to -160 leaves it at its east edge and comes back at its west edge.
    const MercatorProjection world = Make(Init(30000000, 0, 0, 1300, 1000));
    GeoRect region;
    world.GetMapRegion(&region);
    ASSERT_GT(nrm2deg(region.NE.La), 165);
    ASSERT_LT(nrm2deg(region.NE.La), 177);
    ASSERT_EQ(world.GetParallel(0, deg2nrm(160), deg2nrm(-160), &m.mm), S_OK);
    lines = m.Lines();
    ASSERT_EQ(lines.size(), 2u);
    RECT dots;
    world.GetMapRegionInDots(&dots);
    EXPECT_NEAR(lines[0][1].x, dots.right, 1);
    EXPECT_NEAR(lines[1][0].x, dots.left, 1);
    EXPECT_EQ(world.GetParallel(deg2nrm(89), 0, 1000, &m.mm), S_FALSE);
    EXPECT_EQ(world.GetParallel(0, deg2nrm(177), deg2nrm(178), &m.mm), S_FALSE);  // west end beyond the east edge
}

TEST(GeoProjection, RhumbLinesFollowGeographicLib) {
    const MercatorProjection p = Make(Init(200000, 54, 10));
    GeoRect region;
    p.GetMapRegion(&region);
    Metrics m;
    // Equal latitudes: the same as a parallel.
    const GeoPoint a{deg2nrm(9), deg2nrm(54.1)}, b{deg2nrm(11), deg2nrm(54.1)};
    ASSERT_EQ(p.GetLoxodromia(&a, &b, &m.mm), S_OK);
    Metrics par;
    ASSERT_EQ(p.GetParallel(a.Fi, a.La, b.La, &par.mm), S_OK);
    EXPECT_EQ(m.Lines(), par.Lines());

    // A line from well outside the region through it: clipped at the
    // region's edges and following the loxodrome of GeographicLib.
    const double lat1 = 52.0, lon1 = 7.0, lat2 = 56.0, lon2 = 13.5;
    const GeoPoint s{deg2nrm(lon1), deg2nrm(lat1)}, e{deg2nrm(lon2), deg2nrm(lat2)};
    ASSERT_EQ(p.GetLoxodromia(&s, &e, &m.mm), S_OK);
    const auto lines = m.Lines();
    ASSERT_EQ(lines.size(), 1u);
    RECT dots;
    p.GetMapRegionInDots(&dots);
    for (const POINT& q : lines[0]) {
        const bool onEdge = std::abs(q.x - dots.left) <= 1 || std::abs(q.x - dots.right) <= 1 ||
                            std::abs(q.y - dots.top) <= 1 || std::abs(q.y - dots.bottom) <= 1;
        EXPECT_TRUE(onEdge) << q.x << " " << q.y;
    }
    const GeographicLib::RhumbLine rl =
        GeographicLib::Rhumb::WGS84().Line(nrm2deg(s.Fi), nrm2deg(s.La), [&] {
            double dist, azi;
            GeographicLib::Rhumb::WGS84().Inverse(nrm2deg(s.Fi), nrm2deg(s.La), nrm2deg(e.Fi), nrm2deg(e.La), dist, azi);
            return azi;
        }());
    double total, azi;
    GeographicLib::Rhumb::WGS84().Inverse(nrm2deg(s.Fi), nrm2deg(s.La), nrm2deg(e.Fi), nrm2deg(e.La), total, azi);
    int inside = 0;
    for (int i = 0; i <= 200; ++i) {
        double lat, lon;
        rl.Position(total * i / 200, lat, lon);
        const GeoPoint g{deg2nrm(lon), deg2nrm(lat)};
        if (!cross__GeoPoint_GeoRect(&g, &region)) continue;
        ++inside;
        POINT q;
        p.Geo2MapPoints(&g, &q, 1);
        EXPECT_LE(DistanceToLines(lines, q.x, q.y), 1.5) << lat << " " << lon;
    }
    EXPECT_GT(inside, 10);
    // Wholly outside the region.
    const GeoPoint f1{deg2nrm(30), deg2nrm(10)}, f2{deg2nrm(31), deg2nrm(11)};
    EXPECT_EQ(p.GetLoxodromia(&f1, &f2, &m.mm), S_FALSE);
    EXPECT_EQ(m.mm.PC.nPolygones, 0u);
}

TEST(GeoProjection, GreatCircleWithinFiveMillimetres) {
    // 1:10,000,000 over the North Atlantic: 5 mm of map are 25 dots.
    const MercatorProjection p = Make(Init(10000000, 50, -35, 1000, 1000));
    const GeoPoint a{deg2nrm(-73.8), deg2nrm(40.6)}, b{deg2nrm(2.55), deg2nrm(49.0)};
    Metrics m;
    ASSERT_EQ(p.GetOrtodromia(&a, &b, &m.mm), S_OK);
    const auto lines = m.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_GT(lines[0].size(), 3u);  // links joined into one polyline
    const GeographicLib::GeodesicLine gl = GeographicLib::Geodesic::WGS84().InverseLine(
        nrm2deg(a.Fi), nrm2deg(a.La), nrm2deg(b.Fi), nrm2deg(b.La));
    GeoRect region;
    p.GetMapRegion(&region);
    for (int i = 0; i <= 400; ++i) {
        double lat, lon;
        gl.Position(gl.Distance() * i / 400, lat, lon);
        const GeoPoint g{deg2nrm(lon), deg2nrm(lat)};
        if (!cross__GeoPoint_GeoRect(&g, &region)) continue;
        POINT q;
        p.Geo2MapPoints(&g, &q, 1);
        EXPECT_LE(DistanceToLines(lines, q.x, q.y), 25 + 2) << lat << " " << lon;
    }
    // The same point twice: a chain of one point draws nothing.
    EXPECT_EQ(p.GetOrtodromia(&a, &a, &m.mm), S_FALSE);
    EXPECT_EQ(m.mm.PC.nPolygones, 0u);
    // Allocations failing from the nth on: while Geokit builds the great
    // circle the answer is E_FAIL, once the lines are being allocated it is
    // E_OUTOFMEMORY; either way the metrics are left empty.
    int chainFailures = 0, lineFailures = 0;
    for (int nth = 0;; ++nth) {
        ASSERT_LT(nth, 1000);
        Metrics failed;
        zl::faults::Arm("geokit.alloc", nth, E_OUTOFMEMORY, kEveryCall);
        const HRESULT hr = p.GetOrtodromia(&a, &b, &failed.mm);
        zl::faults::Disarm("geokit.alloc");
        if (hr == S_OK) break;
        if (hr == E_FAIL) {
            EXPECT_EQ(lineFailures, 0) << nth;  // the chain comes first
            ++chainFailures;
        } else {
            EXPECT_EQ(hr, E_OUTOFMEMORY) << nth;
            ++lineFailures;
        }
        EXPECT_EQ(failed.mm.PC.paPoints, nullptr) << nth;
        EXPECT_EQ(failed.mm.PC.nPolygones, 0u) << nth;
    }
    EXPECT_GT(chainFailures, 0);
    EXPECT_GT(lineFailures, 0);
}

TEST(GeoProjection, MeridianOutOfMemoryFreesItsPoints) {
    const MercatorProjection p = Make(Init(50000, 54, 10));
    Metrics m;
    zl::faults::Arm("geokit.alloc", 1, E_OUTOFMEMORY, kEveryCall);  // the points succeed, the polyline fails
    EXPECT_EQ(p.GetMeridian(deg2nrm(10), deg2nrm(53), deg2nrm(55), &m.mm), E_OUTOFMEMORY);
    zl::faults::Disarm("geokit.alloc");
    EXPECT_EQ(m.mm.PC.paPoints, nullptr);
}

}  // namespace
}  // namespace projection
