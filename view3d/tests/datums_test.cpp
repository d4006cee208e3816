// Datum and ellipsoid tables, the scene projection against PROJ, and the
// plane-sailing step.
#include <gtest/gtest.h>
#include <proj.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>

#include "Datums.h"

namespace view3d {
namespace {

// Degrees-to-radians factor: the projection and sailing functions take and return angles in
// radians.
constexpr double kDeg = M_PI / 180.0;

TEST(DatumTableTest, LookupsByCode) {
    // One lookup case: the code, the return value FindDatum should give, and on a hit the
    // semi-major axis and inverse flattening it should write.
    struct {
        const char* code;
        int result;
        double a, invF;
    } cases[] = {
        {"W84", 0, 6378137.0, 298.25722356311}, {"EST", 0, 6378137.0, 298.25722356311},
        {"PUK", 0, 6378245.0, 298.3},           {"NAS-C", 0, 6378206.4, 294.9786982},
        {"OGB-M", 0, 6377563.396, 299.3249646}, {"KKJ-2", 0, 6378388.0, 297.0},
        {"EST92", 0, 6378137.0, 298.257222101}, {"SAN-L", 0, 6378160.0, 298.25},
        {"IRL", 0, 6377340.189, 299.3249646},   {"TIL", 0, 6377298.556, 300.8017},
        {"w84", 1, 0, 0},                       {"Inp", 1, 0, 0},
        {"W84 ", 1, 0, 0},                      {"", 1, 0, 0},
    };
    for (const auto& c : cases) {
        // Both outputs start at 1, so a hit that failed to write its values would not match the
        // table.
        double a = 1, f = 1;
        EXPECT_EQ(FindDatum(c.code, a, f), c.result) << c.code;
        if (c.result == 0) {
            EXPECT_EQ(a, c.a) << c.code;
            EXPECT_EQ(f, c.invF) << c.code;
        }
    }
}

// The datum table must hold unique codes of at most 8 characters, each naming an ellipsoid row
// inside the ellipsoid table, apart from exactly one row with a negative ellipsoid.
TEST(DatumTableTest, EveryCodeOnceWithAnEllipsoid) {
    std::set<std::string> codes;
    int without = 0;
    for (int i = 0; i < kDatumCount; ++i) {
        EXPECT_TRUE(codes.insert(kDatumTable[i].code).second) << kDatumTable[i].code;
        EXPECT_LE(std::strlen(kDatumTable[i].code), 8u);
        if (kDatumTable[i].ellipsoid < 0) ++without;
        else EXPECT_LT(kDatumTable[i].ellipsoid, kEllipsoidCount);
    }
    // The one row without an ellipsoid is "Inp"; FindDatum refuses it with 1 further down.
    EXPECT_EQ(without, 1);
    // The datums that charts name most, each with its ellipsoid's values.
    const struct {
        const char* code;
        double a, invF;
    } known[] = {
        {"W84", 6378137.0, 298.25722356311},  // WGS 84: every scene is built on it
        {"W72", 6378135.0, 298.26},           // WGS 72
        {"EUR", 6378388.0, 297.0},            // European 1950: International
        {"NAS", 6378206.4, 294.9786982},      // North American 1927: Clarke 1866
        {"OGB-M", 6377563.396, 299.3249646},  // Ordnance Survey of Great Britain: Airy
        {"TOY", 6377397.155, 299.1528128},    // Tokyo: Bessel 1841
        {"PUK", 6378245.0, 298.3},            // Pulkovo 1942: Krassovsky
    };
    for (const auto& k : known) {
        double a = 0, invF = 0;
        ASSERT_EQ(FindDatum(k.code, a, invF), 0) << k.code;
        EXPECT_EQ(a, k.a) << k.code;
        EXPECT_EQ(invF, k.invF) << k.code;
    }
    double a = 0, invF = 0;
    EXPECT_EQ(FindDatum("Inp", a, invF), 1);  // the row without an ellipsoid
    // Pins two rows of the ellipsoid table to fixed positions, so reordering that table fails
    // here.
    EXPECT_STREQ(kEllipsoidTable[2].code, "WE");
    EXPECT_STREQ(kEllipsoidTable[22].code, "SA");
}

// With a null code FindDatum checks the caller's own values: a must lie in [6300000, 6400000] and
// the inverse flattening in [250, 320], both ends included; NaN fails the comparison and is
// refused.
TEST(DatumTableTest, EllipsoidValuesWithoutCodeAreRangeChecked) {
    struct {
        double a, invF;
        int result;
    } cases[] = {{6300000, 250, 0}, {6400000, 320, 0}, {6299999.9, 300, 1}, {6400000.1, 300, 1},
                 {6378137, 249.9, 1}, {6378137, 320.1, 1}, {std::nan(""), 300, 1}};
    for (const auto& c : cases) {
        double a = c.a, f = c.invF;
        EXPECT_EQ(FindDatum(nullptr, a, f), c.result) << c.a << " " << c.invF;
    }
    // DatumEllipsoid turns a datum code into the semi-major axis and eccentricity; for W84 the
    // eccentricity is checked to twelve decimals.
    double a = 0, e = 0;
    ASSERT_EQ(DatumEllipsoid("W84", 0, 0, a, e), 0);
    EXPECT_NEAR(e, 0.0818191908426, 1e-12);
}

// InitProjection returns 2 for a reference latitude at ±kMaxReferenceLatitude or NaN, 1 for an
// unknown datum or the datum without an ellipsoid, and 0 on success.
TEST(ProjectionTest, SetUpResults) {
    ProjectionRecord r{};
    EXPECT_EQ(InitProjection(kMaxReferenceLatitude, 0, 0, 50000, 1, "W84", 0, 0, r), 2);
    EXPECT_EQ(InitProjection(-kMaxReferenceLatitude, 0, 0, 50000, 1, "W84", 0, 0, r), 2);
    EXPECT_EQ(InitProjection(std::nan(""), 0, 0, 50000, 1, "W84", 0, 0, r), 2);
    EXPECT_EQ(InitProjection(0.5, 0, 0, 50000, 1, "Inp", 0, 0, r), 1);
    EXPECT_EQ(InitProjection(0.5, 0, 0, 50000, 1, "XYZ", 0, 0, r), 1);
    // The failed set-ups leave the record's kind at zero.
    EXPECT_EQ(r.kind, 0);
    // A null code with explicit ellipsoid values succeeds and leaves the datum name empty.
    ASSERT_EQ(InitProjection(0.5, 0, 0, 50000, 1, nullptr, 6378137.0, 298.257223563, r), 0);
    EXPECT_STREQ(r.datum, "");
    ASSERT_EQ(InitProjection(84.99 * kDeg, 0.1, 0.7, 50000, 2, "NAS-C", 0, 0, r), 0);
    EXPECT_EQ(r.kind, kProjectionKindRm);
    EXPECT_EQ(r.kind2, kProjectionKindRm);
    EXPECT_STREQ(r.datum, "NAS-C");
    EXPECT_STREQ(r.datum2, "NAS-C");
    EXPECT_EQ(r.a, 6378206.4);
    // k is plane units per metre of the scale 1:50000 at latitude 0.7 rad: 1000·a·cos φ /
    // (scale·√(1 − e² sin² φ)); the relate argument does not enter it.
    const double es = r.e * std::sin(0.7);
    EXPECT_DOUBLE_EQ(r.k, 1000 * r.a * std::cos(0.7) / (50000 * std::sqrt(1 - es * es)));
    // X0 is the centre longitude of 0.1 rad in the same scaled units.
    EXPECT_DOUBLE_EQ(r.X0, 0.1 * r.k);
    // Qmax bounds the northing at the clamp latitude and is used by the inverse.
    EXPECT_DOUBLE_EQ(r.Qmax, IsometricNorthing(kMaxReferenceLatitude, r));
}

// Reference latitude and longitude, true-scale latitude (all in degrees), scale denominator and
// the relate multiplier.
struct ProjCase {
    double phi0, lambda0, phi1, scale, relate;
};

// ProjectForward measures from the reference point in metres·1000/scale·relate, with y growing
// southward (PROJ's northing difference with its sign flipped); it must agree with PROJ's WGS84
// Mercator with the same true-scale latitude to 1e-6 units.
TEST(ProjectionTest, ForwardMatchesProjMercator) {
    const ProjCase setups[] = {{50, 10, 50, 50000, 1}, {0, -30, 0, 1000000, 1}, {-60, 170, -65, 200000, 2.5},
                               {10, 0, 70, 25000, 0.5}};
    // Offsets in degrees from the reference point, added before projecting.
    const double points[][2] = {{0, 0}, {0.1, 0.2}, {-0.3, 1.5}, {1.0, -2}, {-4, 3}};
    PJ_CONTEXT* ctx = proj_context_create();
    for (const ProjCase& c : setups) {
        const std::string def = "+proj=merc +ellps=WGS84 +lat_ts=" + std::to_string(c.phi1);
        PJ* pj = proj_create(ctx, def.c_str());
        ASSERT_NE(pj, nullptr);
        ProjectionRecord r{};
        ASSERT_EQ(InitProjection(c.phi0 * kDeg, c.lambda0 * kDeg, c.phi1 * kDeg, c.scale, c.relate, "W84", 0, 0, r), 0);
        // PROJ's image of the reference point is subtracted so both sides measure from the same
        // origin.
        const PJ_COORD ref = proj_trans(pj, PJ_FWD, proj_coord(c.lambda0 * kDeg, c.phi0 * kDeg, 0, 0));
        const double unitsPerMetre = 1000.0 / c.scale * c.relate;
        for (const auto& p : points) {
            const Gpoint_t geo{(c.phi0 + p[0]) * kDeg, (c.lambda0 + p[1]) * kDeg};
            PlanePoint plane{};
            ASSERT_EQ(ProjectForward(geo, plane, r), 0);
            const PJ_COORD m = proj_trans(pj, PJ_FWD, proj_coord(geo.lon, geo.lat, 0, 0));
            EXPECT_NEAR(plane.x, (m.xy.x - ref.xy.x) * unitsPerMetre, 1e-6) << def;
            EXPECT_NEAR(plane.y, -(m.xy.y - ref.xy.y) * unitsPerMetre, 1e-6) << def;
        }
        proj_destroy(pj);
    }
    proj_context_destroy(ctx);
}

TEST(ProjectionTest, ReferenceAndOneDegreeEast) {
    ProjectionRecord r{};
    ASSERT_EQ(InitProjection(50 * kDeg, 10 * kDeg, 50 * kDeg, 50000, 1.5, "W84", 0, 0, r), 0);
    PlanePoint p{};
    ASSERT_EQ(ProjectForward({50 * kDeg, 10 * kDeg}, p, r), 0);
    EXPECT_EQ(p.x, 0.0);
    EXPECT_EQ(p.y, 0.0);
    ASSERT_EQ(ProjectForward({50 * kDeg, 11 * kDeg}, p, r), 0);
    // One degree of longitude spans k·R·π/180 plane units, whatever the latitude.
    EXPECT_NEAR(p.x, r.k * r.R * M_PI / 180, 1e-9);
    // The poles and non-finite input cannot be projected.
    EXPECT_EQ(ProjectForward({M_PI / 2, 0}, p, r), 1);
    EXPECT_EQ(ProjectForward({-M_PI / 2, 0}, p, r), 1);
    EXPECT_EQ(ProjectForward({0.1, INFINITY}, p, r), 1);
}

TEST(ProjectionTest, InverseRoundTripsAndClampsAt85) {
    ProjectionRecord r{};
    ASSERT_EQ(InitProjection(40 * kDeg, -20 * kDeg, 45 * kDeg, 50000, 1, "W84", 0, 0, r), 0);
    for (double lat : {-84.9, -60.0, -1.0, 0.0, 0.5, 40.0, 70.0, 84.9})
        for (double lon : {-179.5, -20.0, 0.0, 90.0, 179.9}) {
            PlanePoint p{};
            ASSERT_EQ(ProjectForward({lat * kDeg, lon * kDeg}, p, r), 0);
            Gpoint_t back{};
            ASSERT_EQ(ProjectInverse(p, back, r), 0);
            PlanePoint again{};
            ASSERT_EQ(ProjectForward(back, again, r), 0);
            // Latitude comes back through an iteration, so only y is compared after a second
            // forward pass; longitude is recovered directly to 1e-12.
            EXPECT_NEAR(again.y, p.y, 0.1) << lat << " " << lon;  // the iteration's tolerance: 0.1 plane units
            EXPECT_NEAR(back.lon, lon * kDeg, 1e-12) << lat << " " << lon;
        }
    Gpoint_t g{};
    // Northings far outside the range clamp to ±kMaxReferenceLatitude; a negative y lies north and
    // gives the positive limit, since y grows southward.
    ASSERT_EQ(ProjectInverse({0, -1e12}, g, r), 0);
    EXPECT_NEAR(g.lat, kMaxReferenceLatitude, 1e-6);
    ASSERT_EQ(ProjectInverse({0, 1e12}, g, r), 0);
    EXPECT_NEAR(g.lat, -kMaxReferenceLatitude, 1e-6);
    // Whole turns of easting come back as the same longitude, and the
    // latitude does not depend on the easting.
    const double turn = 2 * M_PI * r.k * r.R;
    PlanePoint p{};
    ASSERT_EQ(ProjectForward({10 * kDeg, 30 * kDeg}, p, r), 0);
    Gpoint_t home{};
    ASSERT_EQ(ProjectInverse(p, home, r), 0);
    for (double turns : {-7.0, -1.0, 1.0, 5.0}) {
        ASSERT_EQ(ProjectInverse({p.x + turns * turn, p.y}, g, r), 0);
        EXPECT_NEAR(g.lon, 30 * kDeg, 1e-9) << turns;
        // Exact equality: the inverse takes latitude from y alone, so added turns of easting
        // cannot disturb it.
        EXPECT_EQ(g.lat, home.lat) << turns;
    }
    // A huge easting ends in a longitude of the one turn (no endless wrap,
    // no NaN), on the centre's latitude.
    ASSERT_EQ(ProjectInverse({1e30, 0}, g, r), 0);
    EXPECT_GT(g.lon, -M_PI);
    EXPECT_LE(g.lon, M_PI);
    EXPECT_NEAR(g.lat, 40 * kDeg, 1e-6);
}

// With a turn of 1000 units, 900 and its copy −100 are equal candidates and the unmoved x is kept;
// one unit more tips it to x − 1000; 2000 comes back as 1000, one turn, not two; y is never
// touched.
TEST(ProjectionTest, NearestWrapKeepsTheEarlierOfEqualCandidates) {
    ProjectionRecord r{};
    r.k = 1000.0 / (2 * M_PI);
    r.R = 1.0;
    struct {
        double x, expected;
    } cases[] = {{900, 900}, {901, -99}, {400, 400}, {-550, 450}, {2000, 1000}};
    for (const auto& c : cases) {
        PlanePoint p{c.x, 300};
        EXPECT_EQ(NearestWrap(p, r), 0);
        EXPECT_DOUBLE_EQ(p.x, c.expected) << c.x;
        EXPECT_EQ(p.y, 300);
    }
}

// 60 nautical miles make one degree of latitude, or of longitude at the equator; latitudes carried
// past a pole fold back into range.
TEST(PlaneSailingTest, Steps) {
    struct {
        double lat, lon, courseDeg, nm;
        int result;
        double toLat, toLon;
    } cases[] = {
        {0, 0, 0, 60, 0, 1, 0},
        {0, 0, 90, 60, 0, 0, 1},
        {10, 5, 180, 600, 0, 0, 5},
        {80, 0, 0, 1200, 0, -80, 0},     // 100 degrees folds to -80
        {-80, 0, 180, 600, 0, -90, 0},   // the south pole stays the south pole
        {0, 0, 0, 21000, 0, -10, 0},     // 350 degrees folds to -10
        {0, 0, 0, 21000.5, 1, 99, 99},
    };
    for (const auto& c : cases) {
        // 99 degrees is a sentinel: it survives only if the step writes nothing.
        Gpoint_t to{99 * kDeg, 99 * kDeg};
        EXPECT_EQ(PlaneSailingStep({c.lat * kDeg, c.lon * kDeg}, to, c.courseDeg * kDeg, c.nm), c.result) << c.lat;
        EXPECT_NEAR(to.lat / kDeg, c.toLat, 1e-9) << c.lat << " " << c.courseDeg;
        // Longitude is compared only where the path has not folded over a pole.
        if (c.toLat != -80 && c.toLat != -90) {
            EXPECT_NEAR(to.lon / kDeg, c.toLon, 1e-9) << c.lat;
        }
    }
}

}  // namespace
}  // namespace view3d
