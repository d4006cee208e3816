// The Mercator arithmetic: isometric latitude, its table and fast path, the
// inverse and segment clipping, with PROJ as the reference for the table.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <random>

#include "geokit/geokit.h"
#include "mercator.h"
#include "proj_reference.h"

namespace projection {
namespace {

// The inverse by plain bisection over MercatorY: the first latitude t whose
// MercatorY reaches psi, then the nearer of t - 1 and t.
LONG BisectLatitude(double psi) {
    std::int64_t lo = -kNrm90, hi = kNrm90;
    while (lo < hi) {
        const std::int64_t mid = lo + (hi - lo) / 2;
        if (MercatorY(LONG(mid)) < psi)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == -kNrm90) return LONG(lo);
    return LONG(psi - MercatorY(LONG(lo - 1)) < MercatorY(LONG(lo)) - psi ? lo - 1 : lo);
}

TEST(MercatorY, KnownValuesSymmetryAndPoles) {
    EXPECT_EQ(MercatorY(0), 0.0);
    // 45 degrees: the sphere's 0.8813735870195430 less the eccentricity term
    // 0.0047389335849441 (both evaluated to 40 digits outside this code).
    EXPECT_NEAR(MercatorY(0x20000000), 0.8766346534345989, 1e-15);
    for (LONG f : {1, 343377, 343378, 0x20000000, 1073167556, 1073167557, 0x3FFFFFFF})
        EXPECT_EQ(MercatorY(-f), -MercatorY(f)) << f;
    EXPECT_EQ(MercatorY(kNrm90), INFINITY);
    EXPECT_EQ(MercatorY(-kNrm90), -INFINITY);
    EXPECT_EQ(MercatorY(INT_MIN), -INFINITY);
    // The series and the direct formula agree where they meet.
    EXPECT_NEAR(MercatorY(343377), MercatorY(343378) - (MercatorY(343379) - MercatorY(343378)), 1e-15);
    EXPECT_NEAR(MercatorY(1073167557) - MercatorY(1073167556), MercatorY(1073167556) - MercatorY(1073167555), 1e-9);
}

TEST(MercatorY, AgreesWithProj) {
    const ProjMercator proj(0, 0);
    for (double lat : {-85.0, -60.0, -10.0, 0.01, 1.0, 33.3, 66.6, 80.0, 85.0, 89.0, 89.99}) {
        double e, n;
        const LONG f = deg2nrm(lat);
        proj.Forward(nrm2deg(f), 0, &e, &n);
        EXPECT_NEAR(MercatorY(f) * kSemiMajorAxis, n, 1e-6 * std::max(1.0, std::fabs(n) / 1e6)) << lat;
    }
}

TEST(MercatorTable, RuleValuesAndProj) {
    const auto& t = MercatorTable();
    EXPECT_EQ(t[0], 260389);
    EXPECT_EQ(t[kMercatorTableSize - 1], 2146658039);
    const ProjMercator proj(0, 0);
    for (int i = 0; i < kMercatorTableSize; i += 37) {
        double e, n;
        proj.Forward(nrm2deg(LONG((i + 1) << 18)), 0, &e, &n);
        EXPECT_NEAR(t[i], n / kSemiMajorAxis * kNrmPerRadian, 0.51) << i;  // rounded to nearest
    }
}

TEST(FastMercatorY, InterpolatesTheTable) {
    const auto& t = MercatorTable();
    EXPECT_EQ(FastMercatorY(1 << 18), 260389);
    for (int k = 1; k < kMercatorTableSize; ++k) ASSERT_EQ(FastMercatorY(LONG(k) << 18), t[k - 1]) << k;
    EXPECT_EQ(FastMercatorY(0x3C800000), 0x7FFFFFFF);
    EXPECT_EQ(FastMercatorY(-0x3C800000), LONG(0x80000001u));
    EXPECT_EQ(FastMercatorY(0), 0);
    EXPECT_NEAR(FastMercatorY(0x3C7FFFFF), MercatorY(0x3C7FFFFF) * kNrmPerRadian, 8);

    // Error bounds: 1.6 units up to 79 degrees, 8 up to the end of the band.
    std::mt19937 rng(7);
    const LONG deg79 = deg2nrm(79.0);
    std::uniform_int_distribution<LONG> any(-0x3C7FFFFF, 0x3C7FFFFF);
    for (int i = 0; i < 200000; ++i) {
        const LONG f = any(rng);
        const double err = std::fabs(FastMercatorY(f) - MercatorY(f) * kNrmPerRadian);
        ASSERT_LE(err, std::abs(f) <= deg79 ? 1.6 : 8.0) << f;
        ASSERT_EQ(FastMercatorY(-f), -FastMercatorY(f));
    }
}

TEST(MercatorLatitude, MatchesThePlainBisection) {
    std::mt19937 rng(11);
    std::uniform_int_distribution<LONG> lat(-kNrm90 + 1, kNrm90 - 1);
    std::uniform_real_distribution<double> psi(-20, 20);
    std::uniform_int_distribution<LONG> nearPole(kNrm90 - (1 << 21), kNrm90 - 1);
    for (int i = 0; i < 6000; ++i) {
        const LONG f = i % 3 == 2 ? (i % 2 ? 1 : -1) * nearPole(rng) : lat(rng);
        const double y = MercatorY(f);
        const LONG back = MercatorLatitude(y);
        ASSERT_EQ(back, f) << f;  // the whole-nrm inverse
        ASSERT_EQ(back, BisectLatitude(y)) << f;
        const double p = psi(rng);
        ASSERT_EQ(MercatorLatitude(p), BisectLatitude(p)) << p;
    }
    for (double p : {0.0, -0.0, 1e-12, -1e-12, 1e300, -1e300})
        EXPECT_EQ(MercatorLatitude(p), BisectLatitude(p)) << p;
    EXPECT_EQ(MercatorLatitude(INFINITY), kNrm90);
    EXPECT_EQ(MercatorLatitude(-INFINITY), -kNrm90);
    EXPECT_EQ(MercatorLatitude(std::nan("")), 0);
    for (LONG f : {0, 1, -1, 343377, 1073167557, kNrm90 - 1, -kNrm90 + 1})
        EXPECT_LE(std::abs(std::int64_t(MercatorLatitude(MercatorY(f))) - f), 1) << f;
}

TEST(MercatorPoints, PolesAndWrapAround) {
    MercatorConstants k;
    k.centreLa = deg2nrm(170);
    k.xDotsPerNrm = k.yDotsPerNrm = 1e-4;
    k.nrmPerXDot = k.nrmPerYDot = 1e4;
    POINT p;
    GeoToMapExact(k, GeoPoint{deg2nrm(-170), kNrm90}, &p);  // 20 degrees east across 180
    EXPECT_EQ(p.x, RoundSaturate(deg2nrm(20) * 1e-4));
    EXPECT_EQ(p.y, 0x7FFFFFFF);
    GeoToMapFast(k, GeoPoint{0, -kNrm90}, &p);
    EXPECT_EQ(p.y, LONG(0x80000001u));
    GeoPoint g;
    MapToGeo(k, POINT{0, 0x7FFFFFFF}, &g);
    EXPECT_EQ(g.Fi, kNrm90);
    MapToGeo(k, POINT{0, LONG(0x80000001u)}, &g);
    EXPECT_EQ(g.Fi, -kNrm90);
    MapToGeo(k, POINT{INT_MIN, INT_MIN}, &g);
    EXPECT_EQ(g.Fi, -kNrm90);
    // Longitudes wrap into the 32-bit range instead of overflowing.
    MapToGeo(k, POINT{RoundSaturate(deg2nrm(20) * 1e-4), 0}, &g);
    EXPECT_NEAR(nrm2deg(g.La), -170, 1e-3);
    // Far beyond one turn: the longitude is the double result modulo 2^32.
    // (2^31 - 1) x 2^20 is exact, so only the wrap is at work.
    k.nrmPerXDot = 1 << 20;
    MapToGeo(k, POINT{INT_MAX, 0}, &g);
    EXPECT_EQ(g.La, deg2nrm(170) - (1 << 20));
    // 2147483647e12 + deg2nrm(170) rounds to 2147483647002028277760 (a
    // multiple of 2^18), which is 0xA4400000 modulo 2^32.
    k.nrmPerXDot = 1e12;
    MapToGeo(k, POINT{INT_MAX, 0}, &g);
    EXPECT_EQ(g.La, LONG(0xA4400000u));
    EXPECT_EQ(g.Fi, 0);  // y = 0 on a centre at the equator
}

TEST(ClipSegment, CohenSutherland) {
    const ClipRect r{0, 0, 100, 100};
    POINT left[2] = {{-50, 10}, {-10, 90}};
    EXPECT_FALSE(ClipSegment(left, r));
    POINT inside[2] = {{10, 10}, {20, 30}};
    EXPECT_TRUE(ClipSegment(inside, r));
    EXPECT_EQ(inside[1].y, 30);
    POINT diagonal[2] = {{-50, -25}, {150, 75}};  // y = x / 2
    ASSERT_TRUE(ClipSegment(diagonal, r));
    EXPECT_EQ(diagonal[0].x, 0);
    EXPECT_EQ(diagonal[0].y, 0);
    EXPECT_EQ(diagonal[1].x, 100);
    EXPECT_EQ(diagonal[1].y, 50);
    POINT rounding[2] = {{-3, 0}, {3, 1}};  // crosses x = 0 at y = 0.5: to even
    ASSERT_TRUE(ClipSegment(rounding, ClipRect{0, -10, 10, 10}));
    EXPECT_EQ(rounding[0].y, 0);
    POINT corner[2] = {{-10, 50}, {50, 200}};  // passes above the top-left corner
    EXPECT_FALSE(ClipSegment(corner, ClipRect{0, 0, 10, 10}));
    POINT through[2] = {{50, -100}, {50, 300}};
    ASSERT_TRUE(ClipSegment(through, r));
    EXPECT_EQ(through[0].y, 0);
    EXPECT_EQ(through[1].y, 100);
}

}  // namespace
}  // namespace projection
