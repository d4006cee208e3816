// Column specifications, units, leg and D/T value texts, flag codes and the
// leg crossing test of the waypoint list, as tables of cases.
#include <gtest/gtest.h>

#include <string>

#include "LegCrossing.h"
#include "WaypointFormats.h"
#include "geokit/geokit.h"

namespace routes {
namespace {

// Each case gives a column specification, the HRESULT setColumns must return, the column keys then
// shown from left to right, and the titles to check.
struct SpecCase {
    const char* spec;
    HRESULT result;
    std::vector<std::string> shown;  // keys in grid order
    // Column key and the title it must carry afterwards; keys not listed here are not checked.
    std::vector<std::pair<int, std::string>> titles;
};

// Walks grid positions from 0 until keyAtPosition returns a negative key and maps each key to its
// key text, so the result lists the visible columns in the order they appear.
std::vector<std::string> Shown(const WaypointColumns& c) {
    std::vector<std::string> keys;
    for (int p = 0;; ++p) {
        const int k = c.keyAtPosition(p);
        if (k < 0) break;
        keys.push_back(WaypointColumnSpec(k).key);
    }
    return keys;
}

// The twelve columns shown before any specification is set; every refused or blank specification
// below expects exactly this list, so a refusal leaves the defaults in place.
const std::vector<std::string> kDefaults = {"idx", "lat", "lon", "rad", "dev", "speed", "rl",
                                            "dis", "dtoa", "time", "name", "vpt"};

TEST(WaypointColumns, Specifications) {
    // Keys match without regard to case, and a comma separates a key from its title. A doubled ";"
    // inside a title stands for one ";" ("WP;;Name" becomes "WP;Name"), and spaces in a title are
    // dropped. Outside a title, a doubled separator makes the whole specification invalid. An
    // unknown key is also refused, while one trailing ";" is accepted. Extra commas before a title
    // are skipped.
    const SpecCase cases[] = {
        {"", S_OK, kDefaults, {}},
        {"   ", S_FALSE, kDefaults, {}},
        {"LAT;Lon;NAME", S_OK, {"lat", "lon", "name"}, {}},
        {"lat,Latitude;lon;name,WP;;Name", S_OK, {"lat", "lon", "name"}, {{wk_lat, "Latitude"}, {wk_name, "WP;Name"}}},
        {"name,Point name", S_OK, {"name"}, {{wk_name, "Pointname"}}},
        {"lat;lon;nmae", E_INVALIDARG, kDefaults, {}},
        {"lat;;x", E_INVALIDARG, kDefaults, {}},
        {"lat;;", E_INVALIDARG, kDefaults, {}},
        {"lat;", S_OK, {"lat"}, {}},
        {"lat;;;lon", E_INVALIDARG, kDefaults, {}},
        // A repeated key holds a position of its own: every key after it is hidden.
        {"lat;lat;lon", S_OK, {"lat"}, {}},
        {"idx,,,No.;stop;fuel", S_OK, {"idx", "stop", "fuel"}, {{wk_idx, "No."}}},
    };
    // A fresh WaypointColumns for each case, so each result is measured against the defaults and
    // not against the previous case.
    for (const SpecCase& c : cases) {
        SCOPED_TRACE(c.spec);
        WaypointColumns columns;
        EXPECT_EQ(columns.setColumns(c.spec, 0), c.result);
        EXPECT_EQ(Shown(columns), c.shown);
        for (const auto& [key, title] : c.titles) EXPECT_STREQ(columns.titles[key].c_str(), title.c_str());
    }
    WaypointColumns columns;
    // Any mode other than 0 is refused with E_NOTIMPL and leaves the default columns.
    EXPECT_EQ(columns.setColumns("lat", 1), E_NOTIMPL);
    EXPECT_EQ(Shown(columns), kDefaults);
    // A null key name gives -1, and the lookup ignores case: "Fuel" finds wk_fuel.
    EXPECT_EQ(columnKeyIndex(nullptr), -1);
    EXPECT_EQ(columnKeyIndex("Fuel"), wk_fuel);
}

// legDistanceCell converts nautical miles into the chosen unit and cuts the result down to tenths:
// 0.99 nm shows 0.9 and 12.38 shows 12.3. In statute miles, 10 nm is 11.507, shown as 11.5, and in
// kilometres it is 18.52, shown as 18.5. An unknown unit code such as 7 leaves the value in
// nautical miles.
TEST(WaypointUnits, ConversionsAndTenths) {
    struct Case {
        double nm;
        LONG units;
        double shown;
    } cases[] = {
        {10, wpmu_NMiles, 10.0}, {10, wpmu_SMiles, 11.5}, {10, wpmu_KMeters, 18.5}, {0.99, wpmu_NMiles, 0.9},
        {12.38, wpmu_NMiles, 12.3}, {1, 7, 1.0},   {100, wpmu_KMeters, 185.2}, {0, wpmu_SMiles, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nm);
        EXPECT_NEAR(legDistanceCell(c.nm, c.units), c.shown, 1e-9);
    }
    // One nautical mile is 1852 m and one statute mile is 1609.344 m, which gives the statute
    // factor; the kilometre factor is 1.852.
    EXPECT_NEAR(convertDistance(1, wpmu_SMiles), 1852.0 / 1609.344, 1e-12);
    EXPECT_DOUBLE_EQ(convertDistance(1, wpmu_KMeters), 1.852);
}

// The time is distance divided by knots, in hours. 3599 nm at 3600 kn is just under one hour and
// shows "59m", so minutes are cut, not rounded. Under an hour only minutes are shown, hours appear
// from one hour on, and days from 24 hours on: 90000 / 3600 = 25 h gives "1d 1h 0m".
TEST(WaypointTexts, LegTimesAndDTValues) {
    struct TimeCase {
        double nm;
        LONG knots;
        const char* text;
    } times[] = {
        {3599, 3600, "59m"}, {90000, 3600, "1d 1h 0m"}, {15, 10, "1h 30m"}, {0, 10, "0m"}, {10, 1, "10h 0m"},
    };
    for (const TimeCase& c : times) EXPECT_STREQ(legTimeText(c.nm, c.knots).c_str(), c.text);

    // A positive D/T value is a distance: three decimals and " nm". The edit text pads it to six
    // integer digits so that it fits the mask.
    EXPECT_STREQ(formatDTValue(12.5).c_str(), "12.500 nm");
    EXPECT_STREQ(formatDTEdit(12.5).c_str(), "000012.500 nm");
    EXPECT_STREQ(dtEditMask(12.5).c_str(), "999999.999 nm");
    // A negative value is a time in seconds: 3725 s = 3600 + 120 + 5 gives 01h 02m 05s, and -12.5
    // drops its fraction to 12s.
    EXPECT_STREQ(formatDTValue(-3725).c_str(), "01h 02m 05s");
    EXPECT_STREQ(formatDTValue(-12.5).c_str(), "00h 00m 12s");
    EXPECT_STREQ(formatDTValue(kZeroTime).c_str(), "00h 00m 00s");
    EXPECT_STREQ(dtEditMask(-1).c_str(), "99h 99m 99s");

    // The edit text of a time parses back to the same negative number of seconds, so time and
    // distance stay apart through the editor.
    double v = 0;
    EXPECT_TRUE(parseDTTime(formatDTEdit(-3725).c_str(), &v));
    EXPECT_DOUBLE_EQ(v, -3725);
    EXPECT_TRUE(parseDTDistance("000012.500 nm", &v));
    EXPECT_DOUBLE_EQ(v, 12.5);
    // Forms the editor never gives are refused, not read as numbers.
    for (const char* bad : {"", "12.5", "ab.500 nm", "0000000000012.5 nm"}) EXPECT_FALSE(parseDTDistance(bad, &v)) << bad;
    // A time needs all three fields with digits, and minutes above 59 are refused.
    for (const char* bad : {"", "01h 02m", "0xh 02m 05s", "01h 75m 05s"}) EXPECT_FALSE(parseDTTime(bad, &v)) << bad;
}

// Starting from 0, nextFlagCode cycles through three codes whose passage texts repeat in this
// order. Code 0 has no passage text, so it is never reached again once the cycle has started.
TEST(WaypointFlags, PassageAndFuelCodes) {
    int code = 0;
    std::string seen;
    for (int i = 0; i < 5; ++i) {
        code = nextFlagCode(code);
        seen += passageText(code);
        seen += "|";
    }
    EXPECT_EQ(seen, "Sea Passage|Outward|Inward|Sea Passage|Outward|");
    EXPECT_EQ(passageText(0), nullptr);
    EXPECT_STREQ(fuelText(3), "Diesel");
}

// Takes latitude first but builds each corner as (longitude, latitude) in deg2nrm units, the order
// GeoRect and legCrossesRect use.
GeoRect Rect(double lat1, double lon1, double lat2, double lon2) {
    return {{deg2nrm(lon1), deg2nrm(lat1)}, {deg2nrm(lon2), deg2nrm(lat2)}};
}

// "past the corner" has a bounding box that overlaps the rectangle while the leg itself misses it,
// so the test goes beyond comparing bounds. The last two legs run from 179 to -178, which is taken
// as the short way eastward across 180.
TEST(LegCrossing, Cases) {
    struct Case {
        const char* what;
        double lat1, lon1, lat2, lon2;
        GeoRect rect;
        bool crosses;
    } cases[] = {
        {"bounds apart", 0, 0, 1, 1, Rect(10, 10, 11, 11), false},
        {"through the middle", 50, 9, 52, 13, Rect(50.5, 10, 51.5, 12), true},
        {"end inside", 50.8, 11, 60, 20, Rect(50.5, 10, 51.5, 12), true},
        {"past the corner", 49, 11.5, 51, 14, Rect(50.5, 10, 51.5, 12), false},
        {"across 180 into a box east of it", 10, 179, 10, -178, Rect(9, -179.5, 11, -179), true},
        {"across 180 past a box", 10, 179, 12, -178, Rect(8, -179.8, 9, -179.5), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Longitude comes before latitude for each end, matching Rect.
        EXPECT_EQ(legCrossesRect(deg2nrm(c.lon1), deg2nrm(c.lat1), deg2nrm(c.lon2), deg2nrm(c.lat2), c.rect),
                  c.crosses);
    }
}

}  // namespace
}  // namespace routes
