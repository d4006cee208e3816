// Geokit geometry: angles, rounding, covers, polygons and metrics records.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

#include "geokit/geokit.h"
#include "platform/faults.h"

namespace {

// Arms a failure point for every call from the nth on, until disarmed.
constexpr int kEveryCall = 1 << 20;

// Serves as one degree in the tests; nrm2deg(kDeg) lies within 1e-7 of 1.
constexpr LONG kDeg = 11930465;  // one degree in nrm, truncated

// Arguments come west, south, east, north. GeoRect corners hold La before Fi. Each value goes
// through deg2nrm, so 180 becomes INT_MIN.
GeoRect Rect(double west, double south, double east, double north) {
    return {{deg2nrm(west), deg2nrm(south)}, {deg2nrm(east), deg2nrm(north)}};
}

// Copies the cover's rectangles in list order so tests can index them.
std::vector<GeoRect> Rects(const GeoCover& c) {
    std::vector<GeoRect> out;
    for (const LGeoRect* n = c.pFrst; n; n = n->pNext) out.push_back(n->GR);
    return out;
}

// Frees the cover when the test ends, including when an ASSERT returns early.
struct CoverGuard {
    GeoCover c{nullptr};
    ~CoverGuard() { GeoCover__clear(&c); }
};

// A full circle is 2^32 nrm, so 90 degrees is 2^30. 765 degrees wraps to 45, which is 0x20000000,
// and NaN maps to 0.
TEST(GeokitAngles, ConversionsWrapAndRound) {
    EXPECT_EQ(deg2nrm(90.0), 0x40000000);
    EXPECT_EQ(deg2nrm(-90.0), -0x40000000);
    EXPECT_EQ(deg2nrm(180.0), INT_MIN);   // the 180-degree meridian is -2^31
    EXPECT_EQ(deg2nrm(-180.0), INT_MIN);
    EXPECT_EQ(deg2nrm(190.0), deg2nrm(-170.0));
    EXPECT_EQ(deg2nrm(720.0 + 45.0), 0x20000000);
    EXPECT_EQ(deg2nrm(std::nan("")), 0);
    EXPECT_EQ(rad2nrm(std::numbers::pi / 2), 0x40000000);
    EXPECT_EQ(rad2nrm(2 * std::numbers::pi + 0.5), rad2nrm(0.5));  // wraps modulo 2^32
    EXPECT_EQ(rad2nrm(-std::numbers::pi / 4), -0x20000000);
    EXPECT_DOUBLE_EQ(nrm2deg(0x40000000), 90.0);
    EXPECT_DOUBLE_EQ(nrm2deg(INT_MIN), -180.0);
    EXPECT_DOUBLE_EQ(nrm2rad(0x20000000), std::numbers::pi / 4);
    EXPECT_DOUBLE_EQ(deg2rad(180.0), std::numbers::pi);
    EXPECT_NEAR(nrm2deg(kDeg), 1.0, 1e-7);
}

// Nearest rounds halves to even (2.5 gives 2, 3.5 gives 4, -2.5 gives -2). UP rounds toward plus
// infinity, DOWN toward minus infinity, and TRUNCATE toward zero. Out-of-range values saturate,
// and NaN gives 0.
TEST(GeokitAngles, RoundModes) {
    struct Case {
        double v;
        int mode;
        LONG want;
    } cases[] = {
        {2.5, GK_ROUND_NEAREST, 2},   {3.5, GK_ROUND_NEAREST, 4},  {-2.5, GK_ROUND_NEAREST, -2},
        {2.4, GK_ROUND_NEAREST, 2},   {-2.6, GK_ROUND_NEAREST, -3}, {2.1, GK_ROUND_UP, 3},
        {-2.9, GK_ROUND_UP, -2},      {2.9, GK_ROUND_DOWN, 2},     {-2.1, GK_ROUND_DOWN, -3},
        {-2.9, GK_ROUND_TRUNCATE, -2}, {5.0, GK_ROUND_UP, 5},       {1e12, GK_ROUND_NEAREST, INT_MAX},
        {-1e12, GK_ROUND_NEAREST, INT_MIN}, {INFINITY, GK_ROUND_DOWN, INT_MAX}, {std::nan(""), 0, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(round(c.v, c.mode), c.want) << c.v << " mode " << c.mode;
}

// The product is kept wider than 32 bits. For example, 0x80000000 * 300 / 600 gives 0x40000000,
// where a 32-bit product would have wrapped.
TEST(GeokitAngles, MulDivHasNoOverflowInTheProduct) {
    EXPECT_EQ(dwMulDiv(0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu), 0xFFFFFFFFu);
    EXPECT_EQ(dwMulDiv(0x80000000u, 300, 600), 0x40000000u);
    EXPECT_EQ(dwMulDiv(7, 3, 2), 10u);  // truncated
    EXPECT_EQ(dwMulDiv(5, 5, 0), 0xFFFFFFFFu);
    EXPECT_EQ(dwMulDiv(0xFFFFFFFFu, 4, 2), 0xFFFFFFFFu);  // quotient beyond 32 bits saturates
}

// Adding a cover onto itself grows it from 4 to 8, so only the rectangles present at the start are
// appended. asn is given its own second rectangle, r2, which must survive its own replacement.
TEST(GeokitCover, BuildCopyAndClear) {
    CoverGuard a, b;
    const GeoRect r1 = Rect(0, 0, 1, 1), r2 = Rect(10, 10, 11, 11);
    ASSERT_EQ(GeoCover__add_GeoRect(&a.c, &r1), 0);
    ASSERT_EQ(GeoCover__add_GeoRect(&a.c, &r2), 0);
    ASSERT_EQ(Rects(a.c).size(), 2u);
    EXPECT_EQ(Rects(a.c)[1].NE.La, r2.NE.La);  // appended at the end
    ASSERT_EQ(GeoCover__copy(&b.c, &a.c), 0);
    ASSERT_EQ(GeoCover__add_GeoCover(&b.c, &a.c, 0), 0);
    EXPECT_EQ(Rects(b.c).size(), 4u);
    ASSERT_EQ(GeoCover__add_GeoCover(&b.c, &b.c, 0), 0);  // onto itself
    EXPECT_EQ(Rects(b.c).size(), 8u);
    ASSERT_EQ(GeoCover__asn_GeoRect(&b.c, &b.c.pFrst->pNext->GR), 0);  // a rectangle of the cover itself
    ASSERT_EQ(Rects(b.c).size(), 1u);
    EXPECT_EQ(Rects(b.c)[0].SW.La, r2.SW.La);
    GeoCover__clear(&a.c);
    EXPECT_EQ(a.c.pFrst, nullptr);
}

TEST(GeokitCover, FailedAllocationLeavesCoverIntact) {
    CoverGuard a, b;
    const GeoRect r = Rect(0, 0, 1, 1);
    GeoCover__add_GeoRect(&a.c, &r);
    GeoCover__add_GeoRect(&a.c, &r);
    GeoCover__add_GeoRect(&b.c, &r);
    // Fails every allocation from the second on, so copying two rectangles cannot finish. b must
    // still hold its single old rectangle.
    zl::faults::Arm("geokit.alloc", 1, E_OUTOFMEMORY, kEveryCall);
    EXPECT_NE(GeoCover__copy(&b.c, &a.c), 0);
    zl::faults::Disarm("geokit.alloc");
    EXPECT_EQ(Rects(b.c).size(), 1u);  // the old content stays
}

TEST(GeokitCover, RectangleTestsAcrossTheAntimeridian) {
    // West 170 and east -170 make a 20-degree span that wraps across 180.
    const GeoRect across = Rect(170, -10, -170, 10);  // 20 degrees wide across 180
    const GeoRect east = Rect(175, 0, 179, 5), west = Rect(-179, 0, -175, 5), far = Rect(0, 0, 5, 5);
    // touching shares only the corner at (-170, 10). empty has its north below its south, so it
    // crosses nothing.
    const GeoRect touching = Rect(-170, 10, -160, 20), empty{{0, 10}, {kDeg, 5}};
    EXPECT_TRUE(cross__GeoRect_GeoRect(&across, &east));
    EXPECT_TRUE(cross__GeoRect_GeoRect(&west, &across));
    EXPECT_FALSE(cross__GeoRect_GeoRect(&across, &far));
    EXPECT_TRUE(cross__GeoRect_GeoRect(&across, &touching));  // borders belong to both
    EXPECT_FALSE(cross__GeoRect_GeoRect(&across, &empty));
    EXPECT_FALSE(cross__GeoRect_GeoRect(&across, nullptr));
    // onMeridian at INT_MIN is the 180-degree meridian, inside the span of across. north lies at
    // latitude 11, above its top edge of 10.
    const GeoPoint onMeridian{INT_MIN, 0}, outside{0, 0}, north{deg2nrm(175), deg2nrm(11)};
    EXPECT_TRUE(cross__GeoPoint_GeoRect(&onMeridian, &across));
    EXPECT_FALSE(cross__GeoPoint_GeoRect(&outside, &across));
    EXPECT_FALSE(cross__GeoPoint_GeoRect(&north, &across));

    CoverGuard a, b;
    GeoCover__add_GeoRect(&a.c, &far);
    GeoCover__add_GeoRect(&a.c, &east);
    GeoCover__add_GeoRect(&b.c, &across);
    EXPECT_TRUE(cross__GeoCover_GeoCover(&a.c, &b.c));
    EXPECT_TRUE(cross__GeoCover_GeoRect(&a.c, &across));
    EXPECT_TRUE(include__GeoPoint_GeoCover(&onMeridian, &b.c));
    EXPECT_FALSE(include__GeoPoint_GeoCover(&north, &b.c));
    GeoCover none{nullptr};
    EXPECT_FALSE(cross__GeoCover_GeoCover(&a.c, &none));
}

// Longitude overlaps are [250, 300] and [0, 50], in that order, each with latitudes from 0 to 100,
// where a's -100..100 meets b's 0..200.
TEST(GeokitCover, IntersectionMayHaveTwoPieces) {
    CoverGuard out;
    // Two arcs that meet at both ends: [0, 300] and [250, 50] degrees east.
    const GeoRect a{{0, -100}, {LONG(std::uint32_t(deg2nrm(300))), 100}};
    const GeoRect b{{deg2nrm(250), 0}, {deg2nrm(50), 200}};
    ASSERT_EQ(mul__GeoRect_GeoRect(&a, &b, &out.c), 0);
    std::vector<GeoRect> r = Rects(out.c);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].SW.La, deg2nrm(250));
    EXPECT_EQ(r[0].NE.La, deg2nrm(300));
    EXPECT_EQ(r[1].SW.La, 0);
    EXPECT_EQ(r[1].NE.La, deg2nrm(50));
    EXPECT_EQ(r[0].SW.Fi, 0);
    EXPECT_EQ(r[0].NE.Fi, 100);

    const GeoRect inner = Rect(10, 1, 20, 2), outer = Rect(0, 0, 100, 5);
    // This call replaces the earlier two pieces.
    ASSERT_EQ(mul__GeoRect_GeoRect(&inner, &outer, &out.c), 0);  // replaces the earlier result
    r = Rects(out.c);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].SW.La, inner.SW.La);
    EXPECT_EQ(r[0].NE.La, inner.NE.La);
    const GeoRect apart = Rect(120, 0, 130, 5);
    // No longitude overlap, so the cover is left empty.
    ASSERT_EQ(mul__GeoRect_GeoRect(&inner, &apart, &out.c), 0);
    EXPECT_EQ(out.c.pFrst, nullptr);

    CoverGuard cover;
    GeoCover__add_GeoRect(&cover.c, &inner);
    GeoCover__add_GeoRect(&cover.c, &apart);
    // Only inner overlaps outer, so one piece comes back.
    ASSERT_EQ(mul__GeoRect_GeoCover(&outer, &cover.c, &out.c), 0);
    EXPECT_EQ(Rects(out.c).size(), 1u);
}

// Each case checks the flags and the west and east of the bound. "wide" spans 200 degrees. In
// "whole circle", 0 to -90 eastward spans 270 degrees, -100 to 10 spans 110, and together they
// reach all longitudes.
TEST(GeokitCover, BoundingRectangleAndFlags) {
    struct Case {
        const char* what;
        std::vector<GeoRect> rects;
        DWORD flags;
        double west, east;
    } cases[] = {
        {"one rectangle", {Rect(10, 0, 20, 5)}, GK_COVER_BOUNDED, 10, 20},
        {"overlapping", {Rect(10, 0, 20, 5), Rect(15, -5, 30, 1)}, GK_COVER_BOUNDED, 10, 30},
        {"with a gap", {Rect(10, 0, 20, 5), Rect(40, 0, 50, 5)}, GK_COVER_BOUNDED | GK_COVER_GAPS, 10, 50},
        {"across 180", {Rect(170, 0, 175, 5), Rect(-175, 0, -170, 5)},
         GK_COVER_BOUNDED | GK_COVER_GAPS | GK_COVER_WRAPS, 170, -170},
        {"wide", {Rect(-100, 0, 100, 5)}, GK_COVER_BOUNDED | GK_COVER_WIDE, -100, 100},
        {"whole circle", {Rect(0, 0, -90, 5), Rect(-100, 0, 10, 5)}, GK_COVER_BOUNDED | GK_COVER_WIDE,
         -180, 180},
    };
    for (const Case& c : cases) {
        CoverGuard cover;
        for (const GeoRect& r : c.rects) GeoCover__add_GeoRect(&cover.c, &r);
        GeoRect bound{};
        EXPECT_EQ(GeoCover__calc_GeoRect(&cover.c, &bound), c.flags) << c.what;
        EXPECT_EQ(bound.SW.La, deg2nrm(c.west)) << c.what;
        EXPECT_EQ(bound.NE.La, c.east == 180 ? INT_MAX : deg2nrm(c.east)) << c.what;
    }
    GeoCover empty{nullptr};
    GeoRect untouched{{1, 2}, {3, 4}};
    // An empty cover returns GK_COVER_EMPTY and leaves the bound untouched.
    EXPECT_EQ(GeoCover__calc_GeoRect(&empty, &untouched), GK_COVER_EMPTY);
    EXPECT_EQ(untouched.NE.Fi, 4);
    CoverGuard lat;
    // The south comes from r1 and the north from r2, so each extreme is taken across rectangles.
    const GeoRect r1 = Rect(0, -5, 1, 3), r2 = Rect(0, 2, 1, 7);
    GeoCover__add_GeoRect(&lat.c, &r1);
    GeoCover__add_GeoRect(&lat.c, &r2);
    GeoRect b;
    GeoCover__calc_GeoRect(&lat.c, &b);
    EXPECT_EQ(b.SW.Fi, r1.SW.Fi);
    EXPECT_EQ(b.NE.Fi, r2.NE.Fi);
}

TEST(GeokitPolygon, BoundAndCover) {
    TGeoPolygone poly{nullptr, nullptr, 0};
    GeoRect box;
    EXPECT_NE(TGeoPolygone__calcCover_GeoRect(&poly, &box), 0);
    // A triangle across the 180-degree meridian, given as latitude, longitude in degrees.
    TGeoPolygone__add_Fi_La(&poly, 10, 170, 0);
    TGeoPolygone__add_Fi_La(&poly, 30, -175, 0);
    TGeoPolygone__add_Fi_La(&poly, -5, -160, 0);
    EXPECT_EQ(poly.nItem, 3u);
    // Nodes are linked both ways.
    EXPECT_EQ(poly.pLast->pPrev->pPrev, poly.pFrst);
    ASSERT_EQ(TGeoPolygone__calcCover_GeoRect(&poly, &box), 0);
    // Unwrapped, the longitudes run 170, 185 and 200, so east 200 wraps back to -160.
    EXPECT_EQ(box.SW.La, deg2nrm(170));
    EXPECT_EQ(box.NE.La, deg2nrm(-160));
    EXPECT_EQ(box.SW.Fi, deg2nrm(-5));
    EXPECT_EQ(box.NE.Fi, deg2nrm(30));

    CoverGuard cover;
    // The cover splits the 35 degrees of latitude into 8 bands of 4.375. In the top band, 25.625
    // to 30, the edges run from about 181.7 to 186.9 unwrapped, which is -178.3 to -173.1 degrees.
    // That leaves out 171, the longitude of outsideTriangle.
    ASSERT_EQ(TGeoPolygone__calcCover_GeoCover(&poly, &cover.c, 0, 0), 0);
    ASSERT_FALSE(Rects(cover.c).empty());
    for (const TLGeoPoint* p = poly.pFrst; p; p = p->pNext) {
        const GeoPoint g{p->La, p->Fi};
        EXPECT_TRUE(include__GeoPoint_GeoCover(&g, &cover.c));
    }
    const GeoPoint centroid{deg2nrm(-175), deg2nrm(12)};
    EXPECT_TRUE(include__GeoPoint_GeoCover(&centroid, &cover.c));
    const GeoPoint outsideTriangle{deg2nrm(171), deg2nrm(29)};  // in the box, outside the triangle
    EXPECT_FALSE(include__GeoPoint_GeoCover(&outsideTriangle, &cover.c));
    TGeoPolygone__clear(&poly);
    EXPECT_EQ(poly.nItem, 0u);
    EXPECT_EQ(poly.pFrst, nullptr);

    // A ring around the north pole covers every longitude.
    for (double lon : {0.0, 90.0, 180.0, -90.0}) TGeoPolygone__add_Fi_La(&poly, 80, lon, 0);
    ASSERT_EQ(TGeoPolygone__calcCover_GeoRect(&poly, &box), 0);
    EXPECT_EQ(std::uint32_t(box.NE.La) - std::uint32_t(box.SW.La), 0xFFFFFFFFu);
    TGeoPolygone__clear(&poly);
}

TEST(GeokitMetrics, ReferenceCountedRecords) {
    // new_PMM_PolyPoints sets nPolygones to 2 first, so new_PMM_PolyChains makes 2 polygon records
    // and a pool of 3 chains.
    TMapMetrics* mm = new__TMapMetrics(egtLines);
    ASSERT_NE(mm, nullptr);
    EXPECT_EQ(mm->cRef, 1u);
    ASSERT_NE(new_PMM_PolyPoints(mm, 2), nullptr);
    auto* pts = static_cast<POINT*>(new_PMM_Points(mm, 5));
    ASSERT_NE(pts, nullptr);
    TMapMetrics_TPC_Polygon* polys = new_PMM_PolyChains(mm, 3);
    ASSERT_NE(polys, nullptr);
    EXPECT_EQ(polys[0].nChains, 3u);
    mm->PC.anPolyPoints[0] = 2;
    mm->PC.anPolyPoints[1] = 3;
    const POINT src[5] = {{0, 0}, {10, -5}, {100, 100}, {90, 120}, {80, 70}};
    std::copy(std::begin(src), std::end(src), pts);
    polys[1].aChains = polys[0].aChains + 1;  // second polyline: two chains of the pool
    polys[1].nChains = 2;
    polys[0].nChains = 1;
    polys[0].aChains[0].nPoints = 2;
    polys[1].aChains[0].nPoints = 1;
    polys[1].aChains[1].nPoints = 2;
    // Polygon 0 holds (0,0) and (10,-5). Polygon 1's second chain holds (90,120) and (80,70),
    // giving top 70 and bottom 120. The whole box spans x from 0 to 100 and y from -5 to 120.
    TMapMetrics__calcCover(mm);
    EXPECT_EQ(mm->PC.rcCover.left, 0);
    EXPECT_EQ(mm->PC.rcCover.top, -5);
    EXPECT_EQ(mm->PC.rcCover.right, 100);
    EXPECT_EQ(mm->PC.rcCover.bottom, 120);
    EXPECT_EQ(polys[1].rcCover.left, 80);
    EXPECT_EQ(polys[1].aChains[1].rcCover.top, 70);
    EXPECT_EQ(polys[1].aChains[1].rcCover.bottom, 120);
    EXPECT_EQ(TMapMetrics__AddRef(mm), 2u);
    EXPECT_EQ(TMapMetrics__Release(mm), 1u);
    EXPECT_EQ(TMapMetrics__Release(mm), 0u);  // freed with its arrays (ASan checks)
}

// Boxes of chains, polygons and the whole: chains that leave points of
// their polygon out, reach past its points or hold none, an empty polygon
// (whose box, (0, 0), still counts in the whole), and lines without chains.
TEST(GeokitMetrics, CoversOfChainsPolygonsAndTheWhole) {
    // Polygon 0's fourth point, (1,1), lies in no chain but must still be in its polygon's box.
    // Polygon 2's five-point chain is cut to its one remaining point, (12,11).
    const POINT src[] = {{5, 5}, {-3, 8}, {7, -2}, {1, 1}, {40, 40}, {-9, 30}, {12, 11}};
    const auto box = [](const POINT* p, size_t n) {
        RECT rc{p[0].x, p[0].y, p[0].x, p[0].y};
        for (size_t i = 1; i < n; ++i)
            rc = {std::min(rc.left, p[i].x), std::min(rc.top, p[i].y), std::max(rc.right, p[i].x),
                  std::max(rc.bottom, p[i].y)};
        return rc;
    };
    const auto same = [](const RECT& a, const RECT& b) {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    };
    for (const bool withChains : {true, false}) {
        SCOPED_TRACE(withChains);
        TMapMetrics mm;
        TMapMetrics__init(&mm, egtAreas);
        ASSERT_NE(new_PMM_PolyPoints(&mm, 3), nullptr);
        auto* pts = static_cast<POINT*>(new_PMM_Points(&mm, 7));
        ASSERT_NE(pts, nullptr);
        std::copy(std::begin(src), std::end(src), pts);
        mm.PC.anPolyPoints[0] = 4;  // chains of 1 and 2 points: the fourth point in none
        mm.PC.anPolyPoints[1] = 0;  // empty
        mm.PC.anPolyPoints[2] = 3;  // chains of 0, 2 and 5 points: the last bounded by the polygon
        TMapMetrics_TPC_Chain* chains = nullptr;
        if (withChains) {
            TMapMetrics_TPC_Polygon* polys = new_PMM_PolyChains(&mm, 5);
            ASSERT_NE(polys, nullptr);
            chains = polys[0].aChains;
            // The fields come in order: nChains, aChains, rcCover.
            polys[0] = {2, chains, {}};
            polys[1] = {0, nullptr, {}};
            polys[2] = {3, chains + 2, {}};
            const ULONG counts[] = {1, 2, 0, 2, 5};
            for (int c = 0; c < 5; ++c) chains[c].nPoints = counts[c];
            // Preset so that the test sees the zero box written over it.
            chains[2].rcCover = RECT{9, 9, 9, 9};  // a chain without points gets an empty box
        }
        TMapMetrics__calcCover(&mm);
        RECT whole = box(src, 7);
        // The empty polygon adds (0, 0) to the whole box.
        whole = {std::min<LONG>(whole.left, 0), std::min<LONG>(whole.top, 0), std::max<LONG>(whole.right, 0),
                 std::max<LONG>(whole.bottom, 0)};
        EXPECT_TRUE(same(mm.PC.rcCover, whole));
        if (withChains) {
            EXPECT_TRUE(same(mm.PC.aPolygons[0].rcCover, box(src, 4)));
            EXPECT_TRUE(same(mm.PC.aPolygons[2].rcCover, box(src + 4, 3)));
            EXPECT_TRUE(same(chains[0].rcCover, box(src, 1)));
            EXPECT_TRUE(same(chains[1].rcCover, box(src + 1, 2)));
            EXPECT_TRUE(same(chains[2].rcCover, RECT{0, 0, 0, 0}));
            EXPECT_TRUE(same(chains[3].rcCover, box(src + 4, 2)));
            EXPECT_TRUE(same(chains[4].rcCover, box(src + 6, 1)));
        }
        TMapMetrics__clear(&mm);
    }
}

// Shrinking to 2 polygons and 4 points keeps the first 4 points, so paPoints[3] survives. clear
// keeps egt but drops the arrays and counts.
TEST(GeokitMetrics, CallerRecordsInitClearAndRealloc) {
    TMapMetrics mm;
    TMapMetrics__init(&mm, egtLines);
    EXPECT_EQ(mm.PC.paPoints, nullptr);
    ASSERT_NE(new_PMM_PolyPoints(&mm, 10), nullptr);
    ASSERT_NE(new_PMM_Points(&mm, 40), nullptr);
    mm.PC.anPolyPoints[0] = 2;
    mm.PC.anPolyPoints[1] = 2;
    mm.PC.paPoints[3] = {7, 8};
    ASSERT_EQ(TMapMetrics__realloc(&mm, 2, 4), 0);
    EXPECT_EQ(mm.PC.nPolygones, 2u);
    EXPECT_EQ(mm.PC.paPoints[3].y, 8);
    TMapMetrics__clear(&mm);
    EXPECT_EQ(mm.egt, egtLines);
    EXPECT_EQ(mm.PC.paPoints, nullptr);
    EXPECT_EQ(mm.PC.nPolygones, 0u);

    TMapMetrics m3;
    TMapMetrics__init(&m3, egt3DPoints);
    auto* p3 = static_cast<TMapMetrics_T3D_POINT*>(new_PMM_Points(&m3, 2));
    ASSERT_NE(p3, nullptr);
    p3[0] = {{5, 6}, 1.5};
    p3[1] = {{-5, 16}, 2.5};
    // The 3D cover comes from each point's P only, not its height.
    TMapMetrics__calcCover(&m3);
    EXPECT_EQ(m3.P3D.nPoints, 2u);
    EXPECT_EQ(m3.P3D.rcCover.left, -5);
    EXPECT_EQ(m3.P3D.rcCover.bottom, 16);
    TMapMetrics__clear(&m3);

    TMapMetrics__init(&mm, egtLines);
    // Every allocation fails from the first. The failed new_PMM_Points leaves paPoints null.
    zl::faults::Arm("geokit.alloc", 0, E_OUTOFMEMORY, kEveryCall);
    EXPECT_EQ(new_PMM_Points(&mm, 2), nullptr);
    EXPECT_EQ(new__TMapMetrics(egtPoint), nullptr);
    zl::faults::Disarm("geokit.alloc");
    EXPECT_EQ(mm.PC.paPoints, nullptr);
}

TEST(GeokitServices, PoolLinksAndLock) {
    TTinyObjectAllocator pool{};
    pool.pszName = "TestPool";
    // Objects of 24 bytes, 3 to a block, so ten objects need four blocks.
    ASSERT_EQ(CreateTinyObjectAllocator(&pool, 24, 3, 0), 0);
    std::vector<void*> objs;
    for (int i = 0; i < 10; ++i) {  // several blocks
        void* o = newTinyObject(&pool);
        ASSERT_NE(o, nullptr);
        for (void* other : objs) EXPECT_NE(o, other);
        std::memset(o, 0xAB, 24);
        objs.push_back(o);
    }
    delTinyObject(&pool, objs[4]);
    // The free list hands back the most recently freed object first, zeroed even though the test
    // filled it with 0xAB.
    void* again = newTinyObject(&pool);
    EXPECT_EQ(again, objs[4]);
    EXPECT_EQ(static_cast<unsigned char*>(again)[23], 0);  // handed out zeroed
    // Frees every block, including those still holding live objects.
    DestroyTinyObjectAllocator(&pool);

    TMDLink* link = new__TMDLink();
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->pNext, nullptr);
    EXPECT_EQ(link->pItem, nullptr);
    del__TMDLink(link);

    GeokitCriticalSection* cs = new__CriticalSection();
    ASSERT_NE(cs, nullptr);
    CriticalSection__lock(cs);
    CriticalSection__lock(cs);  // recursive, as a critical section
    CriticalSection__unlock(cs);
    CriticalSection__unlock(cs);
    // Four threads each add 10000 under the lock, so the total must come to exactly 40000.
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                CriticalSection__lock(cs);
                ++counter;
                CriticalSection__unlock(cs);
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 40000);
    del__CriticalSection(cs);
}

}  // namespace
