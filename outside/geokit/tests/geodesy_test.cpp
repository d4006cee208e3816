// Geokit geodesy against GeographicLib's own command-line solvers (GeodSolve
// for geodesics, RhumbSolve for rhumb lines), run on positions given here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "geokit/geokit.h"

namespace {

// Runs a solver on one input line and returns the numbers it prints.
std::vector<double> Solve(const std::string& tool, const std::string& input) {
    const std::string cmd = "echo '" + input + "' | " + tool + " -p 9 2>/dev/null";
    FILE* f = popen(cmd.c_str(), "r");
    std::vector<double> out;
    if (!f) return out;
    double v;
    while (std::fscanf(f, "%lf", &v) == 1) out.push_back(v);
    pclose(f);
    return out;
}

bool HaveSolvers() { return Solve("GeodSolve -i", "0 0 1 1").size() == 3; }

std::string Fmt(double lat1, double lon1, double lat2, double lon2) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "%.12f %.12f %.12f %.12f", lat1, lon1, lat2, lon2);
    return buf;
}

GeoPoint P(double lat, double lon) { return {deg2nrm(lon), deg2nrm(lat)}; }

struct Pair {
    double lat1, lon1, lat2, lon2;
};
const Pair kPairs[] = {
    {40.6, -73.8, 49.0166, 2.55},     // across an ocean
    {-33.9, 151.2, 37.6, -122.4},     // across the 180-degree meridian
    {59.9, 10.7, 60.1, 11.0},         // short
    {0.0, 0.0, 0.0, 90.0},            // along the equator
    {-70.0, -60.0, 70.0, 120.0},      // nearly antipodal
    {51.0, 179.5, 51.2, -179.5},      // a short leg over 180
};

TEST(GeokitGeodesy, InverseMatchesGeodSolveAndRhumbSolve) {
    if (!HaveSolvers()) GTEST_SKIP() << "GeographicLib solvers not installed";
    for (const Pair& c : kPairs) {
        // Use the positions as the layer sees them (whole nrm).
        const GeoPoint a = P(c.lat1, c.lon1), b = P(c.lat2, c.lon2);
        const std::string in = Fmt(nrm2deg(a.Fi), nrm2deg(a.La), nrm2deg(b.Fi), nrm2deg(b.La));
        const std::vector<double> g = Solve("GeodSolve -i", in);  // azi1 azi2 s12
        const std::vector<double> r = Solve("RhumbSolve -i", in); // azi12 s12 S12
        ASSERT_EQ(g.size(), 3u);
        ASSERT_GE(r.size(), 2u);
        double d = -1, course = -1;
        ASSERT_EQ(InvPosComputation(&a, &b, &d, &course, 0), 0);
        EXPECT_NEAR(d, g[2] / 1852.0, 1e-6) << in;
        EXPECT_NEAR(course, std::fmod(g[0] * std::numbers::pi / 180 + 2 * std::numbers::pi, 2 * std::numbers::pi), 1e-9)
            << in;
        ASSERT_EQ(RL_InvPosComputation(&a, &b, &d, &course), 0);
        EXPECT_NEAR(d, r[1] / 1852.0, 1e-6) << in;
        EXPECT_NEAR(course, std::fmod(r[0] * std::numbers::pi / 180 + 2 * std::numbers::pi, 2 * std::numbers::pi), 1e-9)
            << in;
    }
}

TEST(GeokitGeodesy, DirectMatchesSolvers) {
    if (!HaveSolvers()) GTEST_SKIP() << "GeographicLib solvers not installed";
    struct Case {
        double lat, lon, course, nm;
    } cases[] = {{40.6, -73.8, 51.0, 3000.0}, {-10.0, 175.0, 100.0, 600.0}, {60.0, 5.0, 315.0, 12.5}};
    for (const Case& c : cases) {
        const GeoPoint from = P(c.lat, c.lon);
        char in[160];
        std::snprintf(in, sizeof in, "%.12f %.12f %.9f %.6f", nrm2deg(from.Fi), nrm2deg(from.La), c.course, c.nm * 1852);
        for (int rhumb = 0; rhumb < 2; ++rhumb) {
            const std::vector<double> s = Solve(rhumb ? "RhumbSolve" : "GeodSolve", in);
            ASSERT_GE(s.size(), 2u);
            GeoPoint to{};
            ASSERT_EQ(DirPosComputation(&from, &to, c.course, c.nm, rhumb), 0);
            EXPECT_NEAR(nrm2deg(to.Fi), s[0], 1e-7) << in << " rhumb " << rhumb;
            EXPECT_NEAR(std::remainder(nrm2deg(to.La) - s[1], 360.0), 0.0, 1e-7) << in << " rhumb " << rhumb;
        }
    }
}

TEST(GeokitGeodesy, SingularPlaces) {
    const GeoPoint a = P(12.0, 34.0);
    double d = -1, c = -1;
    ASSERT_EQ(InvPosComputation(&a, &a, &d, &c, 0), 0);
    EXPECT_EQ(d, 0.0);
    EXPECT_EQ(c, 0.0);
    ASSERT_EQ(RL_InvPosComputation(&a, &a, &d, nullptr), 0);
    EXPECT_EQ(d, 0.0);
    const GeoPoint pole{0, 0x40000000}, equator{0, 0};
    ASSERT_EQ(InvPosComputation(&equator, &pole, &d, &c, 0), 0);
    EXPECT_NEAR(d, 10001965.729 / 1852.0, 1e-3);  // quarter meridian of WGS 84
    EXPECT_NEAR(c, 0.0, 1e-12);
    // A refusal leaves the out point as it was.
    GeoPoint to{12345, -6789};
    EXPECT_NE(DirPosComputation(&a, &to, NAN, 10, 0), 0);
    EXPECT_EQ(to.La, 12345);
    EXPECT_EQ(to.Fi, -6789);
    EXPECT_NE(DirPosComputation(&a, &to, 0.0, 20000.0, 1), 0);  // a rhumb line north through the pole
    EXPECT_EQ(to.La, 12345);
    EXPECT_EQ(to.Fi, -6789);
    EXPECT_NE(InvPosComputation(nullptr, &a, &d, &c, 0), 0);
}

// Largest distance (nm) from the geodesic's points to the rhumb-line chain,
// sampled along each link.
double ChainDeviation(const TGeoPolygone& poly, const GeoPoint& a, const GeoPoint& b) {
    double worst = 0;
    for (const TLGeoPoint* p = poly.pFrst; p && p->pNext; p = p->pNext) {
        const GeoPoint s{p->La, p->Fi}, e{p->pNext->La, p->pNext->Fi};
        double len, course;
        RL_InvPosComputation(&s, &e, &len, &course);
        for (double f : {0.25, 0.5, 0.75}) {
            GeoPoint onRhumb{};
            DirPosComputation(&s, &onRhumb, course * 180 / std::numbers::pi, len * f, 1);
            // Distance from that point to the geodesic: the smallest of a few
            // distances to points of the geodesic through a and b.
            double total, startCourse;
            InvPosComputation(&a, &b, &total, &startCourse, 0);
            double best = 1e9;
            for (int k = 0; k <= 4000; ++k) {
                GeoPoint g{};
                DirPosComputation(&a, &g, startCourse * 180 / std::numbers::pi, total * k / 4000, 0);
                double dd;
                InvPosComputation(&g, &onRhumb, &dd, nullptr, 0);
                best = std::min(best, dd);
            }
            worst = std::max(worst, best);
        }
    }
    return worst;
}

TEST(GeokitGeodesy, GreatCircleChainStaysWithinTolerance) {
    const GeoPoint a = P(40.6, -73.8), b = P(49.0166, 2.55);
    TGeoPolygone coarse{nullptr, nullptr, 0}, fine{nullptr, nullptr, 0};
    ASSERT_EQ(getOrtodromia_GeoPoint_GeoPoint(&a, &b, 10.0, &coarse), 0);
    ASSERT_EQ(getOrtodromia_GeoPoint_GeoPoint(&a, &b, 0.5, &fine), 0);
    EXPECT_EQ(coarse.pFrst->La, a.La);  // the ends are the given points
    EXPECT_EQ(coarse.pLast->Fi, b.Fi);
    EXPECT_GT(coarse.nItem, 2u);
    EXPECT_GT(fine.nItem, coarse.nItem);
    EXPECT_LE(ChainDeviation(coarse, a, b), 10.0 * 1.05);
    // Consecutive points lie along the geodesic in order.
    double prev = -1;
    for (const TLGeoPoint* p = fine.pFrst; p; p = p->pNext) {
        const GeoPoint g{p->La, p->Fi};
        double d;
        InvPosComputation(&a, &g, &d, nullptr, 0);
        EXPECT_GT(d, prev);
        prev = d;
    }
    TGeoPolygone__clear(&coarse);
    TGeoPolygone__clear(&fine);

    TGeoPolygone one{nullptr, nullptr, 0};
    ASSERT_EQ(getOrtodromia_GeoPoint_GeoPoint(&a, &a, 1.0, &one), 0);
    EXPECT_EQ(one.nItem, 1u);
    EXPECT_NE(getOrtodromia_GeoPoint_GeoPoint(&a, &b, 0.0, &one), 0);
    EXPECT_EQ(one.nItem, 0u);
    TGeoPolygone__clear(&one);
}

}  // namespace
