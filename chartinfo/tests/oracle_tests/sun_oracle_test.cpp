// Sun and twilight times against an ephemeris library.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "oracle_util.h"
#include "sun_times.h"

using namespace chartinfo;

namespace {

// One place and day for both predictors; zone counts hours west of Greenwich, so 37.6 E gives
// lround(-2.507) = -3 and 74 W gives 5.
struct Case {
    TideDate date;
    double latitude, longitude;
    int zone;
};

// Zero-padded date that the script reads and that failure messages repeat; 16 bytes hold a
// four-digit-year date and its terminator.
std::string DateText(TideDate d) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.year, d.month, d.day);
    return text;
}

// Runs the ephemeris script over the cases; each result holds four values
// in minutes after local midnight, NaN for an event that does not happen.
bool Reference(const std::vector<Case>& cases, std::vector<std::array<double, 4>>* out, std::string* error) {
    // All cases go out in one JSON array, so the script runs once per test.
    nlohmann::json job = nlohmann::json::array();
    for (const Case& c : cases)
        job.push_back({{"date", DateText(c.date)}, {"lat", c.latitude}, {"lon", c.longitude}, {"zone", c.zone}});
    std::string output;
    if (!tidetest::RunWithInput(tidetest::SourceDir() + "/chartinfo/tests/oracle/sun_times.py", job.dump(), &output)) {
        *error = output;
        return false;
    }
    // The answer is read as whitespace-separated words, four per case in case order.
    std::istringstream lines(output);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        std::array<double, 4> values;
        for (double& v : values) {
            std::string word;
            lines >> word;
            v = word == "none" ? NAN : std::stod(word);
        }
        out->push_back(values);
    }
    // The result is false once a read has failed; words beyond the last case are not checked.
    return bool(lines);
}

class SunOracleTest : public ::testing::Test {
protected:
    // Stops each test before any comparison when the script's Python module cannot be imported.
    void SetUp() override {
        ASSERT_EQ(std::system("/usr/bin/python3 -c 'import ephem' 2>/dev/null"), 0)
            << "python3-ephem is not installed (scripts/packages.txt)";
    }
};

TEST_F(SunOracleTest, WithinTwoMinutesUpToLatitude60) {
    std::vector<Case> cases;
    const TideDate dates[] = {{2024, 3, 20}, {2024, 6, 21}, {2024, 9, 23}, {2024, 12, 21}, {2025, 2, 7}};
    // 5 dates by 6 latitudes by 5 longitudes gives 150 cases and 600 events; for example, 170 W
    // gives zone lround(11.33) = 11.
    for (TideDate d : dates)
        for (double lat : {-55.0, -33.5, 0.0, 12.0, 41.3, 59.9})
            for (double lon : {-170.0, -74.0, 0.0, 37.6, 151.2})
                cases.push_back({d, lat, lon, int(std::lround(-lon / 15))});
    std::vector<std::array<double, 4>> reference;
    std::string error;
    ASSERT_TRUE(Reference(cases, &reference, &error)) << error;

    int compared = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        std::int16_t v[8];
        // v holds four events as hour and minute pairs; an hour of -1 marks an event that does not
        // happen.
        SunTimes(c.date, c.latitude, c.longitude, c.zone, v);
        for (int e = 0; e < 4; ++e) {
            const std::string where = DateText(c.date) + " lat " + std::to_string(c.latitude) + " lon " +
                                      std::to_string(c.longitude) + " event " + std::to_string(e);
            if (std::isnan(reference[i][e])) {
                EXPECT_EQ(v[2 * e], -1) << where;
                continue;
            }
            ASSERT_NE(v[2 * e], -1) << where;
            // Minutes are cut, not rounded: ours may lie up to a minute earlier.
            const double ours = v[2 * e] * 60 + v[2 * e + 1] + 0.5;
            EXPECT_NEAR(ours, reference[i][e], 2.0) << where;
            ++compared;
        }
    }
    // At least 500 of the 600 events must have been checked against a time rather than a NaN.
    EXPECT_GT(compared, 500);
}

TEST_F(SunOracleTest, PolarRulesAtLatitude70) {
    const std::vector<Case> cases = {
        {{2024, 6, 21}, 70, 25, -2},   // midnight sun
        {{2024, 12, 21}, 70, 25, -2},  // polar night
        {{2024, 12, 21}, -70, 25, -2},
        {{2024, 6, 21}, -70, 25, -2},
    };
    std::vector<std::array<double, 4>> reference;
    std::string error;
    ASSERT_TRUE(Reference(cases, &reference, &error)) << error;
    const std::int16_t summer[8] = {0, 0, 0, 0, 23, 59, 23, 59};
    const std::int16_t winter[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // Events 1 and 2 must be missing in the reference, or the polar rules would not apply.
        ASSERT_TRUE(std::isnan(reference[i][1]) && std::isnan(reference[i][2])) << "the sun neither rises nor sets";
        std::int16_t v[8];
        SunTimes(c.date, c.latitude, c.longitude, c.zone, v);
        EXPECT_EQ(v[kSunriseHour], -1);
        EXPECT_EQ(v[kSunsetHour], -1);
        ApplyPolarRules(v, c.latitude, c.date.month);
        // Summer is north in June or south in December; for -70 in December, false equals false,
        // which gives summer.
        const bool isSummer = (c.latitude > 0) == (c.date.month == 6);
        for (int k = 0; k < 8; ++k) EXPECT_EQ(v[k], isSummer ? summer[k] : winter[k]) << i << " value " << k;
    }
}

}  // namespace
