// Sun and twilight times: day wrapping, polar rules and the calendar.
#include "sun_times.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace chartinfo;

namespace {

// Hours wrap into the day, except that exactly 24.0 stays 24:00; for example, -25.25 + 48 gives
// 22:45, 6.999999 is cut to 6:59, and NaN gives hour -1 with minute 0.
TEST(SunTimesTest, ZoneTimesAreWrappedIntoTheDay) {
    const struct {
        double hours;
        int hour, minute;
    } cases[] = {
        {24.5, 0, 30},   {24.0, 24, 0}, {-0.5, 23, 30}, {-25.25, 22, 45}, {6.999999, 6, 59},
        {12.25, 12, 15}, {0.0, 0, 0},   {48.5, 0, 30},  {std::numeric_limits<double>::quiet_NaN(), -1, 0},
    };
    for (const auto& c : cases) {
        // 99 is preset so that a field left unwritten fails the check.
        std::int16_t hour = 99, minute = 99;
        SplitZoneTime(c.hours, &hour, &minute);
        EXPECT_EQ(hour, c.hour) << c.hours;
        EXPECT_EQ(minute, c.minute) << c.hours;
    }
}

TEST(SunTimesTest, EventsFarFromTheZoneMeridianStayInsideTheDay) {
    // A place near the date line kept on UT: sunrise falls on the evening
    // before in UT, and is shown in the day.
    std::int16_t v[8];
    // Zone 0 at 179 E puts local events about twelve hours from UT.
    SunTimes({2024, 3, 20}, 0.0, 179.0, 0, v);
    for (int i = 0; i < 8; i += 2) {
        EXPECT_GE(v[i], 0) << i;
        EXPECT_LE(v[i], 24) << i;
        EXPECT_GE(v[i + 1], 0);
        EXPECT_LT(v[i + 1], 60);
    }
    // Sunrise at 179 E near the equinox is about 06:00 local mean time, 18:04 UT.
    EXPECT_EQ(v[kSunriseHour], 18);
}

// From the cases: missing events become 00:00 to 23:59 in summer and all zeros otherwise; the
// equator counts as neither hemisphere; and a missing twilight hour takes the sunset hour with
// minute 0.
TEST(SunTimesTest, PolarRules) {
    const struct {
        const char* what;
        std::int16_t in[8];
        double latitude;
        int month;
        std::int16_t out[8];
    } cases[] = {
        {"midnight sun in the north", {-1, 0, -1, 0, -1, 0, -1, 0}, 70, 6, {0, 0, 0, 0, 23, 59, 23, 59}},
        {"polar night in the north", {6, 10, -1, 0, -1, 0, 15, 20}, 70, 12, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"midnight sun in the south", {-1, 0, -1, 0, -1, 0, -1, 0}, -70, 12, {0, 0, 0, 0, 23, 59, 23, 59}},
        {"southern summer reaches March", {-1, 0, -1, 0, -1, 0, -1, 0}, -70, 3, {0, 0, 0, 0, 23, 59, 23, 59}},
        {"northern summer ends with August", {-1, 0, -1, 0, -1, 0, -1, 0}, 70, 9, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"equator belongs to neither hemisphere", {-1, 0, -1, 0, -1, 0, -1, 0}, 0, 6, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"white night: twilight takes the sunset hour", {-1, 0, 3, 35, 22, 41, -1, 0}, 60, 6, {22, 0, 3, 35, 22, 41, 22, 0}},
        {"ordinary day untouched", {5, 1, 5, 40, 18, 20, 18, 59}, 45, 3, {5, 1, 5, 40, 18, 20, 18, 59}},
    };
    for (const auto& c : cases) {
        std::int16_t v[8];
        // ApplyPolarRules changes v in place, so each case starts from a copy of its input.
        std::copy(std::begin(c.in), std::end(c.in), v);
        ApplyPolarRules(v, c.latitude, c.month);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(v[i], c.out[i]) << c.what << ", value " << i;
    }
}

TEST(SunTimesTest, JulianDayNumbers) {
    // Day numbers for 2000-01-01 and for 1996-01-01, the tide epoch used elsewhere.
    EXPECT_EQ(JulianDayNumber({2000, 1, 1}), 2451545);
    EXPECT_EQ(JulianDayNumber({1996, 1, 1}), 2450084);
    EXPECT_EQ(JulianDayNumber({2024, 2, 29}) + 1, JulianDayNumber({2024, 3, 1}));
    EXPECT_EQ(JulianDayNumber({1900, 3, 1}) - JulianDayNumber({1900, 2, 28}), 1);  // 1900 is no leap year
}

}  // namespace
