// Frame conversion: cells against hand-computed corners, the plane-sailing
// step at its edges, offsets, bounding boxes, palettes and damaged frames.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "FrameBuilder.h"
#include "FrameConversion.h"
#include "geokit/geokit.h"

using radar::CellQuad;
using radar::ConversionInput;
using radar::FrameOutcome;
using radar::FrameResults;
using radar_test::FrameBuilder;

namespace {

void ExpectCorners(const CellQuad& q, const LONG (&expected)[4][2], const char* what) {
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(q.corner[i].La, expected[i][0], 1) << what << " corner " << i << " La";
        EXPECT_NEAR(q.corner[i].Fi, expected[i][1], 1) << what << " corner " << i << " Fi";
    }
}

ConversionInput At(double lat, double lon, double course = 0) {
    ConversionInput in;
    in.latitude = lat;
    in.longitude = lon;
    in.course = course;
    return in;
}

}  // namespace

// Corners worked out by hand from the plane-sailing formulas with
// 0.00054 nautical miles per metre in single precision (0.000539999979082495):
// at the equator, four spokes a turn (cells 2 pi / 3 wide), a spoke at 90
// degrees, cell 2 of 1852 m: a0 = 30 degrees, r = 2c, far edge r + 1.125c.
TEST(RadarConversion, CellsMatchHandComputedCorners) {
    FrameBuilder f(4, 256, 1852.0);
    f.Spoke(1024, {{2, 0x40}});
    FrameResults results;
    ASSERT_EQ(results.Convert(f.Header(), At(0, 0)), FrameOutcome::Converted);
    std::lock_guard<std::mutex> l(results.Lock());
    ASSERT_EQ(results.Display().cells.size(), 1u);
    EXPECT_EQ(results.Display().classes[0], 0x40);
    const LONG equator[4][2] = {{198857, 344430}, {198857, -344430}, {310714, -538172}, {310714, 538172}};
    ExpectCorners(results.Display().cells[0], equator, "equator");
}

// At 60 N 10 E, course 30, Adjustment 10 degrees and Adjustment Range 0.5
// miles, eight spokes a turn, a spoke at 0, cell 5 of 1000 m.
TEST(RadarConversion, CourseAdjustmentsAndLatitudeScaleTheCell) {
    FrameBuilder f(8, 256, 1000.0, 5000.0);
    f.Spoke(0, {{5, 0x20}});
    f.header.pulse = 2;
    ConversionInput in = At(60, 10, 30);
    in.adjustment = 10;
    in.adjustmentRange = 0.5;
    FrameResults results;
    ASSERT_EQ(results.Convert(f.Header(), in), FrameOutcome::Converted);
    std::lock_guard<std::mutex> l(results.Lock());
    const LONG north[4][2] = {{119525629, 716454507},
                              {120500484, 716045507},
                              {120727506, 716086822},
                              {119567581, 716573468}};
    ExpectCorners(results.Display().cells[0], north, "60N");
    // The kept header's range grows by the range offset in metres
    // (1851.8518 per mile, single precision).
    EXPECT_DOUBLE_EQ(results.Header().range, 5000.0 + 0.5 * 1851.851806640625);
    EXPECT_EQ(results.Header().pulse, 2);
    EXPECT_EQ(results.Header().spokes, nullptr);
    EXPECT_NEAR(results.Course(), 30 * radar::kPi / 180, 1e-12);
}

TEST(RadarConversion, AntennaOffsetMovesTheAntenna) {
    FrameBuilder f(4, 256, 10.0);
    f.Spoke(0, {{1, 0x20}});
    ConversionInput in = At(0, 0);
    in.offsetX = 10;
    FrameResults results;
    results.Convert(f.Header(), in);
    std::lock_guard<std::mutex> l(results.Lock());
    // 10 m east: 0.0054 miles, at the equator 0.0054 / 60 degrees of longitude.
    EXPECT_NEAR(results.Antenna().La, deg2nrm(10 * 0.000539999979082495 / 60), 1);
    EXPECT_EQ(results.Antenna().Fi, 0);
}

TEST(RadarConversion, NoPositionKeepsThePreviousCells) {
    FrameBuilder f(4, 256, 10.0);
    f.Spoke(0, {{1, 0x20}, {2, 0x40}});
    FrameResults results;
    ASSERT_EQ(results.Convert(f.Header(), At(10, 10)), FrameOutcome::Converted);
    for (const ConversionInput& in : {At(DBL_MAX, DBL_MAX), At(91, 0), At(0, 180.5), At(NAN, 0)}) {
        EXPECT_EQ(results.Convert(f.Header(), in), FrameOutcome::NoPosition);
        std::lock_guard<std::mutex> l(results.Lock());
        EXPECT_EQ(results.Display().cells.size(), 2u);
    }
}

// A frame without a sweep still replaces the display: its (empty) result
// and its header are what the overlay shows afterwards.
TEST(RadarConversion, SweepOfSizeZeroEmptiesTheDisplay) {
    FrameBuilder full(4, 256, 10.0);
    full.Spoke(0, {{1, 0x20}});
    full.header.pulse = 1;
    FrameResults results;
    results.Convert(full.Header(), At(0, 0));
    FrameBuilder empty(4, 0, 10.0);
    empty.header.pulse = 2;
    EXPECT_EQ(results.Convert(empty.Header(), At(0, 0)), FrameOutcome::NoSweep);
    std::lock_guard<std::mutex> l(results.Lock());
    EXPECT_TRUE(results.Display().cells.empty());
    EXPECT_EQ(results.Header().sweepSize, 0);
    EXPECT_EQ(results.Header().pulse, 2);
    EXPECT_EQ(results.LastPulse(), 1);
    EXPECT_FALSE(results.FrameOnDisplay());
}

TEST(RadarConversion, DamagedFramesAreRefusedWhole) {
    struct Case {
        const char* what;
        void (*damage)(FrameHeader&, std::vector<BYTE>&);
    };
    const Case cases[] = {
        {"no spokes per turn", [](FrameHeader& h, std::vector<BYTE>&) { h.spokesPerRevolution = 0; }},
        {"negative spokes per turn", [](FrameHeader& h, std::vector<BYTE>&) { h.spokesPerRevolution = -4; }},
        {"negative spoke count", [](FrameHeader& h, std::vector<BYTE>&) { h.spokeCount = -1; }},
        {"more spokes than the data holds", [](FrameHeader& h, std::vector<BYTE>&) { h.spokeCount = 2; }},
        {"negative sweep", [](FrameHeader& h, std::vector<BYTE>&) { h.sweepSize = -1; }},
        {"cells beyond the sweep", [](FrameHeader& h, std::vector<BYTE>&) { h.sweepSize = 1; }},
        {"negative cell count", [](FrameHeader&, std::vector<BYTE>& b) { b[0] = 0xFF, b[1] = b[2] = b[3] = 0xFF; }},
        {"cells past the data", [](FrameHeader& h, std::vector<BYTE>&) { h.spokeBytes -= 1; }},
        {"spoke header past the data", [](FrameHeader& h, std::vector<BYTE>&) { h.spokeBytes = 4; }},
        {"no spoke data", [](FrameHeader& h, std::vector<BYTE>&) { h.spokes = nullptr; }},
        {"cell length not a number", [](FrameHeader& h, std::vector<BYTE>&) { h.cellLength = NAN; }},
        {"negative cell length", [](FrameHeader& h, std::vector<BYTE>&) { h.cellLength = -1; }},
    };
    FrameBuilder good(4, 256, 10.0);
    good.Spoke(0, {{1, 0x20}});
    FrameResults results;
    results.Convert(good.Header(), At(0, 0));
    for (const Case& c : cases) {
        FrameBuilder f(4, 256, 10.0);
        f.Spoke(0, {{1, 0x20}, {2, 0x20}});
        f.header.pulse = 9;
        FrameHeader h = f.Header();
        c.damage(h, f.bytes);
        EXPECT_EQ(results.Convert(h, At(0, 0)), FrameOutcome::Damaged) << c.what;
        std::lock_guard<std::mutex> l(results.Lock());
        EXPECT_EQ(results.Display().cells.size(), 1u) << c.what;
        EXPECT_NE(results.Header().pulse, 9) << c.what;
    }
}

// A frame may sweep past a full turn: every spoke it holds is converted.
TEST(RadarConversion, MoreSpokesThanATurnAreAllConverted) {
    FrameBuilder f(4, 256, 10.0);
    for (LONG s = 0; s < 6; ++s) f.Spoke(s * 1024 % 4096, {{1, 0x20}, {2, 0x40}});
    FrameResults results;
    ASSERT_EQ(results.Convert(f.Header(), At(0, 0)), FrameOutcome::Converted);
    std::lock_guard<std::mutex> l(results.Lock());
    EXPECT_EQ(results.Display().cells.size(), 12u);
    EXPECT_EQ(results.Header().spokeCount, 6);
}

TEST(RadarConversion, CountFrameCellsWalksEverySpoke) {
    FrameBuilder f(16, 256, 10.0);
    f.Spoke(0, {{1, 0x20}, {5, 0x40}}).Spoke(256, {}).Spoke(512, {{255, 0x60}});
    EXPECT_EQ(radar::CountFrameCells(f.Header()), 3);
}

TEST(RadarPlaneSailing, StepsAndWrapsAsDocumented) {
    const GeoPoint origin{0, 0};
    // One mile north is one minute of latitude.
    const GeoPoint north = radar::PlaneSailing(origin, 0, 1);
    EXPECT_EQ(north.La, 0);
    EXPECT_EQ(north.Fi, deg2nrm(1.0 / 60));
    // East across the 180-degree meridian.
    const GeoPoint nearDateLine{deg2nrm(179.99), 0};
    const GeoPoint across = radar::PlaneSailing(nearDateLine, radar::kPi / 2, 1.2);
    EXPECT_NEAR(nrm2deg(across.La), 179.99 + 0.02 - 360, 1e-6);
    // Landing exactly on +180 gives the nrm of the same meridian, -2^31.
    const GeoPoint onIt = radar::PlaneSailing(GeoPoint{deg2nrm(179.0), 0}, radar::kPi / 2, 60);
    EXPECT_EQ(onIt.La, LONG(INT_MIN));
    // At a pole the longitude stays and nothing becomes NaN; the latitude
    // never passes 90.
    const GeoPoint pole{deg2nrm(20), 0x40000000};
    const GeoPoint fromPole = radar::PlaneSailing(pole, radar::kPi / 2, 5);
    EXPECT_EQ(fromPole.La, pole.La);
    const GeoPoint over = radar::PlaneSailing(GeoPoint{0, deg2nrm(89.99)}, 0, 60);
    EXPECT_EQ(over.Fi, 0x40000000);
}

TEST(RadarPlaneSailing, OffsetBearings) {
    const double pi = radar::kPi;
    const struct {
        double e, n, bearing;
    } cases[] = {{0, -1, pi},       {0, 1, 0},           {0, 0, 0},           {-1, 0, 3 * pi / 2},
                 {1, 0, pi / 2},    {1, 1, pi / 4},      {1, -1, 3 * pi / 4}, {-1, 1, 7 * pi / 4},
                 {-1, -1, 5 * pi / 4}};
    for (const auto& c : cases)
        EXPECT_NEAR(radar::OffsetBearing(c.e, c.n), c.bearing, 1e-12) << c.e << "," << c.n;
}

TEST(RadarBoundingBox, CompassPointsAndTheDateLine) {
    auto box = [](std::initializer_list<std::pair<double, double>> lonLat) {
        std::vector<GeoPoint> pts;
        for (const auto& p : lonLat) pts.push_back(GeoPoint{deg2nrm(p.first), deg2nrm(p.second)});
        return radar::BoundingBox(pts.data(), int(pts.size()));
    };
    // North, east, south, west of 10 E 50 N.
    const GeoRect r = box({{10, 51}, {11, 50}, {10, 49}, {9, 50}});
    EXPECT_EQ(r.SW.La, deg2nrm(9));
    EXPECT_EQ(r.NE.La, deg2nrm(11));
    EXPECT_EQ(r.SW.Fi, deg2nrm(49));
    EXPECT_EQ(r.NE.Fi, deg2nrm(51));
    // Across 180: the west end lies east of the east end.
    const GeoRect d = box({{180, 1}, {179.5, 0}, {180, -1}, {-179.5, 0}});
    EXPECT_EQ(d.SW.La, deg2nrm(179.5));
    EXPECT_EQ(d.NE.La, deg2nrm(-179.5));
    // A run that goes all the way round.
    const GeoRect all = box({{0, 0}, {120, 0}, {-120, 0}, {0, 0}});
    EXPECT_EQ(all.SW.La, LONG(0x80000000u));
    EXPECT_EQ(all.NE.La, LONG(0x80000000u));
    // One meridian.
    const GeoRect m = box({{5, 1}, {5, 2}});
    EXPECT_EQ(m.SW.La, deg2nrm(5));
    EXPECT_EQ(m.NE.La, deg2nrm(5));
}

TEST(RadarPalette, SetsAndIndices) {
    COLORREF a[3], b[3];
    radar::PaletteColours(0, 1, a);
    radar::PaletteColours(1, 1, b);
    EXPECT_EQ(std::vector<COLORREF>(a, a + 3), std::vector<COLORREF>(b, b + 3));
    EXPECT_EQ(a[0], 0x8060C0u);
    radar::PaletteColours(3, 2, a);
    EXPECT_EQ(std::vector<COLORREF>(a, a + 3), (std::vector<COLORREF>{0x3D3267, 0x3D3E80, 0x213E7B}));
    radar::PaletteColours(4, 0, a);
    EXPECT_EQ(std::vector<COLORREF>(a, a + 3), (std::vector<COLORREF>{0x002000, 0x103000, 0x184000}));
    radar::PaletteColours(2, 7, a);  // an index out of range is palette 0
    EXPECT_EQ(a[2], 0x60FF00u);
}
