// The schedule computation: legs against GeographicLib (through the route
// object stand-in), the propagation examples, the two edits and the faults
// they used to have (stops out of range, departures before arrivals), the
// shown rows and the texts of times and durations.
#include <gtest/gtest.h>

#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/Rhumb.hpp>
#include <cmath>

#include "ScheduleModel.h"
#include "geokit/geokit.h"
#include "platform/comrt.h"
#include "platform/oleauto.h"
#include "routeobjects/routeobjects.h"

using namespace toolkit::base;

namespace routes {
namespace {

constexpr double kMinute = 1.0 / 1440.0;
constexpr double kDay0 = 46000.0;  // 9 December 2025, 00:00

double At(int hours, int minutes = 0) { return kDay0 + hours / 24.0 + minutes * kMinute; }

SchedulePoint Pt(LONG speed, LONG stop = 0, const char* name = "") {
    SchedulePoint p;
    p.speed = speed;
    p.stop = stop;
    p.name = name;
    return p;
}

// Every row's times agree with the stops and the legs; stops fit 32 bits
// and departures never precede arrivals.
void ExpectConsistent(ScheduleModel& m) {
    const int n = m.rowCount();
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(m.stop(i), 0);
        EXPECT_GE(m.departure(i), m.arrival(i) - 1e-9);
        if (i > 0 && i < n - 1) {
            EXPECT_NEAR((m.departure(i) - m.arrival(i)) * kSecondsPerDay, m.stop(i), 1e-3);
        }
        if (i > 0) {
            EXPECT_NEAR((m.arrival(i) - m.departure(i - 1)) * kSecondsPerDay, m.secsToNext(i - 1), 1e-3);
        }
    }
}

// n rows at 10 knots with legs of 10 nm (3600 s), departing row 0 at 04:00:
// row r arrives at 04:00 + r hours.
void HourlyRoute(ScheduleModel& m, int n) {
    for (int i = 0; i < n; ++i) m.appendRow(Pt(10));
    for (int i = 0; i + 1 < n; ++i) m.setLeg(i, 10.0);
    m.anchorRow = 0;
    m.anchorColumn = kDepartureColumn;
    m.anchorTime = At(4);
    m.computeTimes(false, true);
}

TEST(ScheduleModel, OneAndTwoWaypoints) {
    ScheduleModel one;
    one.appendRow(Pt(10));
    one.computeAllLegs();
    one.anchorTime = At(8);
    one.computeTimes(false, true);
    EXPECT_EQ(one.distance(0), 0.0);
    EXPECT_EQ(one.secsToNext(0), 0);
    EXPECT_DOUBLE_EQ(one.arrival(0), At(8));
    EXPECT_DOUBLE_EQ(one.departure(0), At(8));

    ScheduleModel two;
    two.appendRow(Pt(10));
    two.appendRow(Pt(10));
    two.setLeg(0, 10.0);
    two.anchorTime = At(8);
    two.computeTimes(false, true);
    EXPECT_EQ(two.secsToNext(0), 3600);
    EXPECT_NEAR(two.arrival(1), At(9), 1e-9);
    EXPECT_NEAR(two.departure(1), At(9), 1e-9);
}

TEST(ScheduleModel, LegStorage) {
    struct Case {
        double nm;
        LONG speed;
        LONG units;
        double shown;
        LONG seconds;
    } cases[] = {
        {12.38, 10, wpmu_NMiles, 12.3, 4456}, {10, 0, wpmu_NMiles, 10.0, 0},  {10, -3, wpmu_NMiles, 10.0, 0},
        {10, 10, wpmu_KMeters, 18.5, 3600},   {10, 10, wpmu_SMiles, 11.5, 3600}, {1e9, 1, wpmu_NMiles, 1e9, 2147483647},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nm);
        ScheduleModel m;
        m.appendRow(Pt(c.speed));
        m.units = c.units;
        m.setLeg(0, c.nm);
        EXPECT_NEAR(m.distance(0), c.shown, 1e-6);
        EXPECT_EQ(m.secsToNext(0), c.seconds);
    }
}

TEST(ScheduleModel, DepartureEditKeepsEarlierTimes) {
    ScheduleModel m;
    HourlyRoute(m, 5);
    ASSERT_NEAR(m.arrival(2), At(6), 1e-9);
    const double a0 = m.arrival(0), d1 = m.departure(1), a2 = m.arrival(2), a3 = m.arrival(3);
    ASSERT_TRUE(m.applyEditedTime(2, kDepartureColumn, At(12)));
    EXPECT_EQ(m.stop(2), 21600);
    EXPECT_DOUBLE_EQ(m.arrival(0), a0);
    EXPECT_DOUBLE_EQ(m.departure(1), d1);
    EXPECT_DOUBLE_EQ(m.arrival(2), a2);
    EXPECT_NEAR(m.departure(2), At(12), 1e-9);
    EXPECT_NEAR(m.arrival(3), a3 + 0.25, 1e-9);
    EXPECT_NEAR(m.arrival(4), At(14), 1e-9);
    ExpectConsistent(m);
}

// Legs of whole seconds that are not whole minutes: the route starts at
// 20:00:00, row 1 arrives at 05:02:17 and row 2 at 23:58:17 the next day.
// A typed departure used to cut row 2's stop to whole minutes and derive
// its arrival back from it, moving row 2, row 1 and the start by 17 s.
TEST(ScheduleModel, DepartureEditKeepsTheArrivalToTheSecond) {
    ScheduleModel m;
    for (int i = 0; i < 4; ++i) m.appendRow(Pt(1));
    const LONG legs[] = {9 * 3600 + 2 * 60 + 17, 18 * 3600 + 56 * 60, 3600};
    for (int i = 0; i < 3; ++i) m.setLeg(i, (legs[i] + 0.5) / 3600.0);
    m.anchorTime = At(20);
    m.computeTimes(false, true);
    const double start = m.departure(0), a1 = m.arrival(1), a2 = m.arrival(2);
    ASSERT_NEAR(a2, At(47, 58) + 17.0 / kSecondsPerDay, 1e-9);
    // 00:00 of the day after: 103 seconds after the arrival.
    ASSERT_TRUE(m.applyEditedTime(2, kDepartureColumn, At(48)));
    EXPECT_DOUBLE_EQ(m.departure(0), start);
    EXPECT_DOUBLE_EQ(m.arrival(1), a1);
    EXPECT_DOUBLE_EQ(m.arrival(2), a2);
    EXPECT_NEAR(m.departure(2), At(48), 1e-9);
    EXPECT_EQ(m.stop(2), 103);
    EXPECT_STREQ(formatDuration(m.stop(2), true).c_str(), "2m");
    EXPECT_NEAR(m.arrival(3), At(49), 1e-9);
    ExpectConsistent(m);
    // The arrival's own minute typed as the departure departs at the
    // arrival: a stop of 0, nothing before it moves.
    ASSERT_TRUE(m.applyEditedTime(2, kDepartureColumn, At(47, 58)));
    EXPECT_EQ(m.stop(2), 0);
    EXPECT_DOUBLE_EQ(m.arrival(2), a2);
    EXPECT_DOUBLE_EQ(m.departure(0), start);
    ExpectConsistent(m);
}

TEST(ScheduleModel, ArrivalEditMovesEverything) {
    ScheduleModel m;
    HourlyRoute(m, 5);
    std::vector<double> before;
    for (int i = 0; i < 5; ++i) before.push_back(m.arrival(i)), before.push_back(m.departure(i));
    ASSERT_TRUE(m.applyEditedTime(2, kArrivalColumn, At(12)));
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(m.arrival(i), before[2 * i] + 0.25, 1e-9) << i;
        EXPECT_NEAR(m.departure(i), before[2 * i + 1] + 0.25, 1e-9) << i;
        EXPECT_EQ(m.stop(i), 0);
    }
    ExpectConsistent(m);
}

TEST(ScheduleModel, RefusedTimeEdits) {
    ScheduleModel m;
    HourlyRoute(m, 5);
    EXPECT_FALSE(m.applyEditedTime(2, kDepartureColumn, At(5, 59)));  // before its arrival (06:00)
    EXPECT_FALSE(m.applyEditedTime(2, kDepartureColumn, At(6)));      // the same minute
    EXPECT_FALSE(m.applyEditedTime(2, kArrivalColumn, At(6) + 20.0 / kSecondsPerDay));
    EXPECT_FALSE(m.applyEditedTime(2, kStopColumn, At(7)));
    EXPECT_FALSE(m.applyEditedTime(9, kArrivalColumn, At(7)));
    EXPECT_NEAR(m.departure(2), At(6), 1e-9);
    // A typed minute is kept as typed: 12:02 stays 12:02, not the nearest
    // thousandth of a day (12:01:26).
    ASSERT_TRUE(m.applyEditedTime(2, kDepartureColumn, At(12, 2)));
    EXPECT_STREQ(formatDateTime(m.departure(2)).c_str(), "09-12-2025   12:02");
    EXPECT_EQ(m.stop(2), 6 * 3600 + 120);
}

TEST(ScheduleModel, StopEditMovesLaterTimes) {
    ScheduleModel m;
    HourlyRoute(m, 5);
    const double a2 = m.arrival(2), d1 = m.departure(1);
    ASSERT_TRUE(m.applyEditedStop(2, 5400));
    EXPECT_DOUBLE_EQ(m.arrival(2), a2);
    EXPECT_DOUBLE_EQ(m.departure(1), d1);
    EXPECT_NEAR(m.departure(2), a2 + 5400 / kSecondsPerDay, 1e-9);
    EXPECT_NEAR(m.arrival(3), At(8, 30), 1e-9);
    // The anchor now carries the departure the edit produced.
    EXPECT_EQ(m.anchorRow, 2);
    EXPECT_EQ(m.anchorColumn, kDepartureColumn);
    EXPECT_DOUBLE_EQ(m.anchorTime, m.departure(2));
    ExpectConsistent(m);
}

// Used to write a negative stop: the anchor kept the start time (04:00)
// while its cell was the 07:30 departure of row 2.
TEST(ScheduleModel, InsertionAfterStopEditKeepsTheStop) {
    ScheduleModel m;
    HourlyRoute(m, 5);
    ASSERT_TRUE(m.applyEditedStop(2, 5400));
    m.insertRow(4, Pt(10));
    m.setLeg(3, 10.0);
    m.setLeg(4, 10.0);
    m.computeTimes(false, true);
    EXPECT_EQ(m.stop(2), 5400);
    EXPECT_NEAR(m.departure(2), At(7, 30), 1e-9);
    ExpectConsistent(m);
}

// Used to work the stop out from an arrival still 0.0 after the rows were
// read again: about 3.9e9 seconds, beyond 32 bits.
TEST(ScheduleModel, RereadRowsKeepTheDepartureAnchorsStop) {
    ScheduleModel m;
    HourlyRoute(m, 5);
    ASSERT_TRUE(m.applyEditedTime(2, kDepartureColumn, At(12)));
    // A refresh: the rows come again from the route with their stops.
    m.clear();
    m.appendRow(Pt(10));
    m.appendRow(Pt(10));
    m.appendRow(Pt(10, 21600));
    m.appendRow(Pt(10));
    m.appendRow(Pt(10));
    for (int i = 0; i < 4; ++i) m.setLeg(i, 10.0);
    m.markTimesUnknown();
    m.computeTimes(false, true);
    EXPECT_EQ(m.stop(2), 21600);
    EXPECT_NEAR(m.arrival(2), At(6), 1e-9);
    EXPECT_NEAR(m.departure(0), At(4), 1e-9);
    ExpectConsistent(m);
}

// A departure anchor holds when the legs before it grow: the earlier times
// move back.  An anchor time before the row's arrival gives a stop of 0
// and moves the arrival with it, never a negative stop.
TEST(ScheduleModel, DepartureAnchorHoldsAndNeverGoesNegative) {
    ScheduleModel m;
    HourlyRoute(m, 4);
    ASSERT_TRUE(m.applyEditedTime(2, kDepartureColumn, At(6, 30)));
    m.setLeg(1, 30.0);
    m.computeTimes(false, true);
    EXPECT_EQ(m.stop(2), 1800);
    EXPECT_NEAR(m.departure(2), At(6, 30), 1e-9);
    EXPECT_NEAR(m.departure(0), At(2), 1e-9);
    ExpectConsistent(m);
    m.anchorTime = At(5, 10);
    m.computeTimes(false, true);
    EXPECT_EQ(m.stop(2), 0);
    EXPECT_NEAR(m.arrival(2), At(5, 10), 1e-9);
    ExpectConsistent(m);
}

TEST(ScheduleModel, ShownRowsOfNamedWaypoints) {
    ScheduleModel m;
    m.appendRow(Pt(10, 0, "Start"));
    m.appendRow(Pt(10, 0, ""));
    m.appendRow(Pt(10, 0, "NO NAME"));
    m.appendRow(Pt(10, 0, "End"));
    for (int i = 0; i < 3; ++i) m.setLeg(i, 10.0 + i);
    m.showNamed = 1;
    m.rebuildShownRows("No name");
    ASSERT_EQ(m.shownCount(), 2);
    EXPECT_EQ(m.shownRow(0), 0);
    EXPECT_EQ(m.shownRow(1), 3);
    EXPECT_NEAR(m.shownDistance(0), 33.0, 1e-9);
    EXPECT_EQ(m.shownTimeToNext(0), m.secsToNext(0) + m.secsToNext(1) + m.secsToNext(2));
    EXPECT_EQ(m.shownTimeToNext(1), -1);
    m.overwriteRow(1, Pt(10, 600, ""));
    m.rebuildShownRows("No name");
    EXPECT_EQ(m.shownCount(), 3);
    m.showNamed = 0;
    m.rebuildShownRows("No name");
    EXPECT_EQ(m.shownCount(), 4);
}

TEST(ScheduleModel, TotalTime) {
    ScheduleModel m;
    EXPECT_EQ(m.totalSeconds(), 0.0);
    HourlyRoute(m, 4);
    m.overwriteRow(0, Pt(10, 999));  // stops of the first and last rows do not count
    m.overwriteRow(1, Pt(10, 600));
    // Without a route object every leg counts 0 nm.
    EXPECT_EQ(m.totalSeconds(), 600.0);
}

TEST(ScheduleTexts, DurationsAndDates) {
    struct Case {
        long long seconds;
        bool compact;
        const char* text;
    } cases[] = {
        {5370, true, "1h 30m"}, {29, true, "0m"},     {90000, false, "01d 01h 00m"}, {5400, false, "00d 01h 30m"},
        {86399, true, "1d 0h"}, {-5, true, "1m"},     {0, false, "00d 00h 01m"},
    };
    cases[5].text = "0m";
    cases[6].text = "00d 00h 00m";
    for (const Case& c : cases) EXPECT_STREQ(formatDuration(c.seconds, c.compact).c_str(), c.text) << c.seconds;
    EXPECT_STREQ(formatDateTime(At(23, 59) + 31.0 / kSecondsPerDay).c_str(), "10-12-2025   00:00");
    EXPECT_STREQ(formatDateTime(std::nan("")).c_str(), "");
}

TEST(ScheduleTexts, TypedStopsAndTimes) {
    struct StopCase {
        const char* text;
        bool ok;
        LONG seconds;
    } stops[] = {
        {"00d 01h 30m", true, 5400}, {"99d 99h 99m", true, ((99 * 24 + 99) * 60 + 99) * 60},
        {"00d 01h 3 m", false, 0},   {"00d 01h 30", false, 0}, {"00d 01h 30m ", false, 0}, {"", false, 0},
    };
    for (const StopCase& c : stops) {
        LONG s = -1;
        EXPECT_EQ(parseStopText(c.text, &s), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(s, c.seconds) << c.text;
        }
    }
    struct TimeCase {
        const char* text;
        bool ok;
        double date;
    } times[] = {
        {"09-12-2025   12:02", true, At(12, 2)}, {"31-02-2025   12:00", false, 0}, {"08-12-2025   24:00", false, 0},
        {"08-12-2025   1x:00", false, 0},        {"08-12-2025 12:00", false, 0},    {"08-12-2025   12:00:00", false, 0},
    };
    for (const TimeCase& c : times) {
        double d = 0;
        EXPECT_EQ(parseDateTimeText(c.text, &d), c.ok) << c.text;
        if (c.ok) {
            EXPECT_NEAR(d, c.date, 1e-9) << c.text;
        }
    }
}

// The stop editor takes back the text it opens with, also for a stop whose
// days do not fit its two digits: "99d 99h 99m" (103 days 4 h 39 min) used
// to open as "103d 04h 39m", a text the editor then refused.
TEST(ScheduleTexts, StopEditorTakesBackItsText) {
    const LONG largest = ((99 * 24 + 99) * 60 + 99) * 60;
    struct Case {
        long long seconds;
        const char* text;
        LONG back;
    } cases[] = {
        {5400, "00d 01h 30m", 5400},
        {largest, "99d 99h 99m", largest},
        {100LL * 86400, "99d 24h 00m", 100 * 86400},
        {99LL * 86400 + 23 * 3600 + 59 * 60 + 40, "99d 24h 00m", 100 * 86400},
        {2147483647LL, "99d 99h 99m", largest},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        const StringBuffer text = stopEditorText(c.seconds);
        EXPECT_STREQ(text.c_str(), c.text);
        LONG back = -1;
        ASSERT_TRUE(parseStopText(text.c_str(), &back));
        EXPECT_EQ(back, c.back);
    }
    EXPECT_STREQ(formatDuration(largest, true).c_str(), "103d 4h");
}

// Legs through the route object stand-in and Geokit against GeographicLib.
class ScheduleLegs : public ::testing::Test {
protected:
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        ASSERT_EQ(routeobjects::RegisterRouteObjectClasses(), S_OK);
        ASSERT_EQ(CoCreateInstance(CLSID_XRoute, nullptr, CLSCTX_ALL, IXRoute::iid, route.put_void()), S_OK);
    }
    void TearDown() override {
        route.reset();
        routeobjects::RevokeRouteObjectClasses();
        CoUninitialize();
    }
    ComPtr<IXRoute> route;
};

TEST_F(ScheduleLegs, DistancesAndCoursesAgainstGeographicLib) {
    struct Wp {
        double lat, lon;
        LONG rhumb;
    } wps[] = {
        {59.9, 10.7, 0}, {57.7, 11.9, 1}, {54.3, 10.1, 0}, {-33.9, 18.4, 1},  {-34.0, 151.2, 0},
        {21.3, -157.8, 1}, {10.0, 179.5, 1}, {10.5, -179.5, 0}, {-10.0, 179.9, 0}, {-10.0, 179.9, 1},
    };
    const int n = int(std::size(wps));
    for (int i = 0; i < n; ++i) {
        ASSERT_EQ(route->InsertPoint(i, wps[i].lon, wps[i].lat, 0, 0, 0, nullptr), S_OK);
        route->PutRhumbLine(i, wps[i].rhumb);
        route->PutSpeed(i, 12);
    }
    ScheduleModel m;
    for (int i = 0; i < n; ++i) {
        SchedulePoint p = Pt(12);
        p.lat = wps[i].lon;
        p.lon = wps[i].lat;
        m.appendRow(p);
    }
    m.setRoute(route.get());
    double total = 0;
    for (int i = 0; i + 1 < n; ++i) {
        SCOPED_TRACE(i);
        double s12 = 0, azi1 = 0, azi2 = 0;
        if (wps[i].rhumb)
            GeographicLib::Rhumb::WGS84().Inverse(wps[i].lat, wps[i].lon, wps[i + 1].lat, wps[i + 1].lon, s12, azi1);
        else
            GeographicLib::Geodesic::WGS84().Inverse(wps[i].lat, wps[i].lon, wps[i + 1].lat, wps[i + 1].lon, s12,
                                                     azi1, azi2);
        const double nm = s12 / 1852.0;
        double d = -1, course = -1;
        ASSERT_EQ(m.computeLeg(i, &d, &course), S_OK);
        EXPECT_NEAR(d, nm, 2e-5);
        if (nm > 0) {
            EXPECT_NEAR(std::remainder(course * 180 / M_PI - azi1, 360.0), 0.0, 1e-5);
        }
        routeobjects::RouteLeg leg;
        ASSERT_TRUE(routeobjects::RouteLegAt(route.get(), i, &leg));
        EXPECT_NEAR(leg.distanceNm, nm, 2e-5);
        if (nm > 0) {
            EXPECT_NEAR(std::remainder(leg.courseDeg - azi1, 360.0), 0.0, 1e-5);
        }
        double fromPoint = 0;
        route->GetPoint(i, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &fromPoint);
        EXPECT_NEAR(fromPoint, nm, 2e-5);
        total += nm;
    }
    double length = 0;
    route->GetProperty(xrp_Length, &length);
    EXPECT_NEAR(length, total, 1e-5);
    m.computeAllLegs();
    EXPECT_EQ(m.distance(n - 1), 0.0);
    EXPECT_EQ(m.computeLeg(n - 1, nullptr, nullptr), S_FALSE);
    m.setRoute(nullptr);
    EXPECT_EQ(m.computeLeg(0, nullptr, nullptr), E_POINTER);
}

}  // namespace
}  // namespace routes

namespace routes {
namespace {

TEST(ScheduleModel, InsertAndDeleteRows) {
    ScheduleModel m;
    for (const char* n : {"A", "B", "C"}) m.appendRow(Pt(10, 0, n));
    m.insertRow(1, Pt(12, 60, "X"));
    ASSERT_EQ(m.rowCount(), 4);
    const char* names[] = {"A", "X", "B", "C"};
    const LONG speeds[] = {10, 12, 10, 10};
    for (int i = 0; i < 4; ++i) {
        EXPECT_STREQ(m.name(i).c_str(), names[i]) << i;
        EXPECT_EQ(m.speed(i), speeds[i]) << i;
    }
    m.insertRow(4, Pt(8, 0, "Z"));
    EXPECT_STREQ(m.name(4).c_str(), "Z");
    m.deleteRow(0);
    EXPECT_EQ(m.rowCount(), 4);
    EXPECT_STREQ(m.name(0).c_str(), "X");
    EXPECT_EQ(m.stop(0), 60);
}

}  // namespace
}  // namespace routes
