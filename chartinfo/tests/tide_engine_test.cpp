// Tide engine: point counts, day start, independence of earlier calls and
// of the computer's time zone, and the constituent table.
#include "tide_engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tide_test_util.h"

using namespace chartinfo;

namespace {

TEST(TideEngineTest, PointCounts) {
    const struct {
        double step;
        int count;
    } cases[] = {
        {0.5, 49}, {1, 25}, {24, 2}, {48, 1}, {1.0 / 6, 145}, {0.25, 97}, {7, 4},
        {0, 0}, {-1, 0}, {-48, 0}, {std::numeric_limits<double>::quiet_NaN(), 0},
        {24.0 / 32766, 32767}, {1e-4, 0},  // more than 32767 points are refused
    };
    for (const auto& c : cases) EXPECT_EQ(TidePointCount(c.step), c.count) << c.step;
}

TEST(TideEngineTest, DayStartsAtLocalStandardMidnight) {
    const struct {
        const char* tz;
        TideDate date;
        double hours;  // since 1996-01-01 00:00 UT
    } cases[] = {
        {"UTC0", {1996, 1, 1}, 0},
        {"UTC0", {1996, 1, 2}, 24},
        {"Europe/Moscow", {1996, 1, 2}, 21},       // UT+3 then
        {"Asia/Kolkata", {1996, 1, 2}, 18.5},      // the half hour is kept
        {"Asia/Kolkata", {1995, 12, 31}, -29.5},   // before the epoch
        {"Europe/Berlin", {1996, 7, 1}, 4367},     // summer: standard time, 23:00 UT
        {"America/St_Johns", {1996, 1, 2}, 27.5},  // UT-3:30
    };
    for (const auto& c : cases) {
        tidetest::ScopedTimeZone zone(c.tz);
        double hours = -1;
        ASSERT_TRUE(HoursSinceTideEpoch(c.date, &hours)) << c.tz;
        EXPECT_DOUBLE_EQ(hours, c.hours) << c.tz;
    }
}

class TideEngineFilesTest : public ::testing::Test {
protected:
    void Write(const std::vector<tidegen::Port>& ports) {
        tidegen::WriteTideFiles(dir.path(), ports);
        ASSERT_EQ(files.Open(dir.path()), 0);
    }
    std::vector<float> Predict(int port, TideDate date, double step, std::int16_t* sun = nullptr) {
        TideIndexRecord r{};
        EXPECT_TRUE(files.PortRecord(port, &r));
        TidePortHeader h{};
        std::vector<float> heights;
        std::int16_t ignored[8];
        EXPECT_EQ(engine.PredictTideDay(r, &h, date, step, &heights, sun ? sun : ignored), TidePointCount(step));
        return heights;
    }

    tidetest::TempDir dir;
    TideFiles files;
    TideEngine engine{files};
};

TEST_F(TideEngineFilesTest, RepeatedPredictionsAreIdentical) {
    Write(tidetest::SamplePorts());
    tidetest::ScopedTimeZone zone("UTC0");
    const auto first = Predict(0, {2024, 5, 17}, 0.5);
    Predict(1, {2030, 1, 2}, 0.25);
    EXPECT_EQ(engine.PortCount(), 3);
    EXPECT_EQ(Predict(0, {2024, 5, 17}, 0.5), first);
    // The mean level alone gives a flat line at its height.
    tidegen::Port flat{"Flat", 1, 1, 0, {{0, 1.5, 0}}};
    tidegen::Port below{"Below", 2, 2, 0, {{0, -0.25, 0}}};
    TideFiles other;
    tidetest::TempDir d2;
    tidegen::WriteTideFiles(d2.path(), {flat, below});
    ASSERT_EQ(other.Open(d2.path()), 0);
    TideEngine e2(other);
    for (int port = 0; port < 2; ++port) {
        TideIndexRecord r{};
        ASSERT_TRUE(other.PortRecord(port, &r));
        TidePortHeader h{};
        std::vector<float> heights;
        std::int16_t sun[8];
        ASSERT_EQ(e2.PredictTideDay(r, &h, {2024, 1, 1}, 1, &heights, sun), 25);
        for (float v : heights) EXPECT_FLOAT_EQ(v, port == 0 ? 150.0f : -25.0f);
    }
}

TEST_F(TideEngineFilesTest, PortNotFoundWritesNothing) {
    Write(tidetest::SamplePorts());
    TideIndexRecord key{};
    key.latitude = 7;
    TidePortHeader h{};
    std::vector<float> heights(3, 9.0f);
    std::int16_t sun[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(engine.PredictTideDay(key, &h, {2024, 1, 1}, 1, &heights, sun), -1);
    EXPECT_EQ(heights, std::vector<float>(3, 9.0f));
    EXPECT_EQ(sun[0], 1);
    EXPECT_EQ(sun[7], 8);
}

TEST_F(TideEngineFilesTest, ListOrderDoesNotMatter) {
    // The same constants listed with a tidal constituent first and with the
    // mean level first give the same curve.
    tidegen::Port a{"A", 10, 10, 0, {{29, 1.0, 40}, {0, 2.0, 0}, {15, 0.3, 100}}};
    tidegen::Port b{"B", 20, 20, 0, {{0, 2.0, 0}, {15, 0.3, 100}, {29, 1.0, 40}}};
    Write({a, b});
    tidetest::ScopedTimeZone zone("UTC0");
    const auto ha = Predict(0, {2024, 8, 1}, 1), hb = Predict(1, {2024, 8, 1}, 1);
    ASSERT_EQ(ha.size(), hb.size());
    for (std::size_t i = 0; i < ha.size(); ++i) EXPECT_NEAR(ha[i], hb[i], 1e-3) << i;
}

TEST_F(TideEngineFilesTest, SameInstantSameHeightWhateverTheComputersZone) {
    Write(tidetest::SamplePorts());
    std::vector<float> utc, kolkata, moscow;
    {
        tidetest::ScopedTimeZone zone("UTC0");
        utc = Predict(0, {2024, 3, 1}, 0.5);
    }
    {
        tidetest::ScopedTimeZone zone("Asia/Kolkata");  // 2024-03-02 starts at 18:30 UT on the 1st
        kolkata = Predict(0, {2024, 3, 2}, 0.5);
    }
    {
        tidetest::ScopedTimeZone zone("Europe/Moscow");  // starts at 21:00 UT on the 1st
        moscow = Predict(0, {2024, 3, 2}, 0.5);
    }
    EXPECT_NEAR(kolkata[0], utc[37], 0.05);
    EXPECT_NEAR(kolkata[11], utc[48], 0.05);
    EXPECT_NEAR(moscow[0], utc[42], 0.05);
    EXPECT_NEAR(moscow[6], utc[48], 0.05);
}

TEST_F(TideEngineFilesTest, SunTimesComeWithThePrediction) {
    Write(tidetest::SamplePorts());
    std::int16_t sun[8];
    Predict(1, {2024, 12, 21}, 1, sun);  // 33.75 S, 70.5 W, zone 4
    std::int16_t expected[8];
    SunTimes({2024, 12, 21}, -33.75, -70.5, 4, expected);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(sun[i], expected[i]);
    EXPECT_GE(sun[kSunriseHour], 5);
    EXPECT_LE(sun[kSunriseHour], 7);
}

TEST(ConstituentTableTest, RowsAndCorrections) {
    // 43 and 44 share their Doodson numbers and corrections.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(kConstituentTable[43].d[i], kConstituentTable[44].d[i]);
    TideFiles none;
    TideEngine engine(none);
    engine.SetTime(12345.5);
    EXPECT_EQ(engine.ConstituentState(43).speed, engine.ConstituentState(44).speed);
    EXPECT_EQ(engine.ConstituentState(43).u, engine.ConstituentState(44).u);
    EXPECT_EQ(engine.ConstituentState(43).f, engine.ConstituentState(44).f);
    // Speeds of well-known constituents, degrees per hour.
    const struct {
        int number;
        double speed;
    } speeds[] = {{29, 28.9841042}, {36, 30.0}, {15, 15.0410686}, {8, 13.9430356}, {25, 28.4397295}, {52, 57.9682084}};
    for (const auto& s : speeds)
        EXPECT_NEAR(engine.ConstituentState(s.number).speed * 180 / M_PI, s.speed, 2e-4) << s.number;
    // Mean level: no motion, no correction.
    EXPECT_EQ(engine.ConstituentState(0).speed, 0);
    EXPECT_EQ(engine.ConstituentState(0).f, 1);
    // Compound factors follow their members: M4 carries fM squared, M6 fM cubed.
    const double fM = engine.ConstituentState(29).f;
    EXPECT_NEAR(engine.ConstituentState(52).f, fM * fM, 1e-12);
    EXPECT_NEAR(engine.ConstituentState(64).f, fM * fM * fM, 1e-12);
    // Rows 55 and 66 take fM cubed and fM to the fourth, as their table rows give.
    EXPECT_NEAR(engine.ConstituentState(55).f, fM * fM * fM, 1e-12);
    EXPECT_NEAR(engine.ConstituentState(66).f, fM * fM * fM * fM, 1e-12);
    EXPECT_NE(fM, 1.0);
}

}  // namespace
