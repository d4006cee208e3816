// The schedule control on the administrator XMarlin: initialisation and
// attaching, the shown rows as texts, edits typed at the keyboard, the
// cells that refuse an edit, units, administrator events, column widths,
// and the waypoint list and schedule on one route object.
#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/Rhumb.hpp>

#include <fstream>
#include <iterator>

#include "ControlFixture.h"
#include "interfaces/marlinex.h"
#include "toolkit/base/RegistryKeyPath.h"
#include "platform/files.h"
#include "platform/systime.h"

namespace routestest {
namespace {

using routes::formatDateTime;

constexpr double kStart = 46174.0 + 8.0 / 24;  // 1 June 2026 08:00

const std::vector<Wp> kFive = {
    {"Bergen", 60.39, 5.32, 0, 12}, {"Korsfjord", 60.15, 5.05, 1, 12}, {"", 60.12, 4.95, 1, 14},
    {"Utsira", 59.30, 4.70, 0, 14}, {"Stavanger", 58.97, 5.73, 1, 12},
};

class ScheduleTest : public ControlTest {
protected:
    ComPtr<IZLSchedule> schedule;
    ComPtr<IXRoute> route;
    std::u16string name;
    EventLog log;

    void Open(bool loaded = true, bool window = true) {
        name = MakeRoute("Schedule route", kFive, &route);
        ComPtr<IZLScheduleAdmin> admin;
        xmarlin->QueryInterface(IZLScheduleAdmin::iid, admin.put_void());
        B n(name);
        ASSERT_EQ(admin->put_ScheduleStartTime(n, kStart), S_OK);
        if (!loaded) {
            ASSERT_EQ(Save(name), S_OK);
            ASSERT_EQ(Close(name), S_OK);
            route.reset();
        }
        schedule = Make<IZLSchedule>(&routes::CreateZLSchedule, RECT{0, 0, 1000, 300}, window);
        log.connect(schedule.get(), DIID__IZLScheduleEvents);
        ASSERT_EQ(schedule->Initialize(xmarlin.get()), S_OK);
        ASSERT_EQ(schedule->Attach(n), S_OK);
    }
    std::vector<std::string> Row(LONG k) {
        BSTR t[7] = {};
        EXPECT_EQ(schedule->GetPoint(k, &t[0], &t[1], &t[2], &t[3], &t[4], &t[5], &t[6]), S_OK);
        std::vector<std::string> out;
        for (BSTR b : t) out.push_back(zl::BstrToUtf8(b)), SysFreeString(b);
        return out;
    }
    routes::ScheduleModel& Model() { return *routes::ScheduleModelOf(schedule.get()); }
};

TEST_F(ScheduleTest, EditorKeysAndCharactersStayWithTheSchedule) {
    schedule = Make<IZLSchedule>(&routes::CreateZLSchedule, RECT{0, 0, 600, 300});
    const struct {
        UINT message;
        WPARAM key;
        HRESULT hr;
    } keys[] = {{WM_KEYDOWN, VK_RETURN, S_OK},    {WM_KEYUP, VK_ESCAPE, S_OK},     {WM_KEYDOWN, VK_END, S_OK},
                {WM_KEYDOWN, VK_RIGHT, S_OK},     {WM_CHAR, '7', S_OK},           {WM_KEYDOWN, VK_INSERT, S_FALSE},
                {WM_KEYDOWN, VK_DELETE, S_FALSE}, {WM_KEYDOWN, VK_TAB, S_FALSE}};
    for (const auto& k : keys) {
        bool arrived = false;
        EXPECT_EQ(OfferKey(schedule.get(), k.message, k.key, &arrived), k.hr) << k.message << " " << k.key;
        EXPECT_EQ(arrived, k.hr == S_OK) << k.message << " " << k.key;
    }
}

TEST_F(ScheduleTest, InitialiseAndAttachResults) {
    schedule = Make<IZLSchedule>(&routes::CreateZLSchedule, RECT{0, 0, 600, 300});
    B nothing(u"");
    EXPECT_EQ(schedule->Attach(nothing), E_ACCESSDENIED);
    EXPECT_EQ(schedule->Initialize(nullptr), S_FALSE);
    EXPECT_EQ(schedule->Initialize(canvas_.get()), E_NOINTERFACE);
    EXPECT_EQ(schedule->Initialize(xmarlin.get()), S_OK);
    EXPECT_EQ(schedule->Attach(nothing), S_FALSE);
    LONG count = -1;
    EXPECT_EQ(schedule->get_Count(&count), S_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(schedule->get_Count(nullptr), E_INVALIDARG);
    double seconds = -1;
    EXPECT_EQ(schedule->get_TotalTime(&seconds, nullptr), S_FALSE);
    EXPECT_EQ(seconds, 0.0);
    EXPECT_EQ(schedule->ShowNamedWP(1), S_FALSE);
}

// A schedule of a route without points departs now, in UTC whatever the
// local zone.
TEST_F(ScheduleTest, AnEmptyScheduleDepartsNowInUtc) {
    const char* oldZone = std::getenv("TZ");
    const std::string kept = oldZone ? oldZone : "";
    setenv("TZ", "JST-9", 1);
    tzset();
    ComPtr<IXRoute> empty;
    const std::u16string emptyName = MakeRoute("Empty route", {}, &empty);
    schedule = Make<IZLSchedule>(&routes::CreateZLSchedule, RECT{0, 0, 1000, 300});
    ASSERT_EQ(schedule->Initialize(xmarlin.get()), S_OK);
    ASSERT_EQ(schedule->Attach(B(emptyName)), S_OK);
    double seconds = -1, departure = 0;
    EXPECT_EQ(schedule->get_TotalTime(&seconds, &departure), S_OK);
    SYSTEMTIME st;
    GetSystemTime(&st);
    double utc = 0;
    SystemTimeToVariantTime(&st, &utc);
    if (oldZone) setenv("TZ", kept.c_str(), 1);
    else unsetenv("TZ");
    tzset();
    EXPECT_EQ(seconds, 0.0);
    EXPECT_NEAR(departure, utc, 60.0 / 86400) << "nine hours off: local time";
}

TEST_F(ScheduleTest, ShownRowsOfALoadedRoute) {
    Open();
    LONG count = 0;
    schedule->get_Count(&count);
    ASSERT_EQ(count, 5);
    const auto first = Row(0);
    EXPECT_EQ(first[0], "1");
    EXPECT_EQ(first[1], "Bergen");
    EXPECT_EQ(first[2], "");
    EXPECT_EQ(first[3], "01-06-2026   08:00");
    EXPECT_EQ(Row(2)[1], "No name");
    EXPECT_EQ(Row(4)[3], "");  // no departure from the last waypoint
    BSTR t = nullptr;
    EXPECT_EQ(schedule->GetPoint(5, &t, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), E_INVALIDARG);
    // Distances against GeographicLib, by each leg's own kind of line.
    toolkit::cXGrid* g = Grid(schedule.get());
    for (int i = 0; i + 1 < 5; ++i) {
        double s12 = 0, azi1 = 0, azi2 = 0;
        if (kFive[i].rhumb)
            GeographicLib::Rhumb::WGS84().Inverse(kFive[i].lat, kFive[i].lon, kFive[i + 1].lat, kFive[i + 1].lon, s12,
                                                  azi1);
        else
            GeographicLib::Geodesic::WGS84().Inverse(kFive[i].lat, kFive[i].lon, kFive[i + 1].lat, kFive[i + 1].lon,
                                                     s12, azi1, azi2);
        char expected[32];
        std::snprintf(expected, sizeof expected, "%.1f", std::trunc(s12 / 1852.0 * 10) / 10);
        EXPECT_EQ(Cell(g, 6, i), expected) << i;
    }
    double seconds = 0, departure = 0;
    EXPECT_EQ(schedule->get_TotalTime(&seconds, &departure), S_OK);
    EXPECT_NEAR(departure, kStart, 1e-9);
    LONG modified = 1;
    schedule->get_IsModified(&modified);
    EXPECT_EQ(modified, 0);
}

TEST_F(ScheduleTest, TypedDepartureStopAndSpeed) {
    Open();
    toolkit::cXGrid* g = Grid(schedule.get());
    const std::string arrival = Cell(g, 2, 2);
    // Departure of row 2 typed 18:30 the same day.
    ClickCell(g, 3, 2);
    ASSERT_TRUE(g->editOpen());
    EXPECT_STREQ(g->editMask().c_str(), "99-99-9999   99:99");
    TypeOver("010620261830");
    EXPECT_EQ(Cell(g, 3, 2), "01-06-2026   18:30");
    EXPECT_EQ(Cell(g, 2, 2), arrival);
    LONG stop = 0;
    route->GetStopDuration(2, &stop);
    EXPECT_EQ(stop, Model().stop(2));
    EXPECT_NEAR(Model().departure(2) - Model().arrival(2), stop / 86400.0, 1e-9);
    EXPECT_FALSE(log.events.empty());
    LONG modified = 0;
    schedule->get_IsModified(&modified);
    EXPECT_EQ(modified, 1);
    // The stop editor opens with the full form; 00d 01h 30m stores 5400 seconds.
    ClickCell(g, 4, 1);
    ASSERT_TRUE(g->editOpen());
    EXPECT_STREQ(g->pendingValue().text.c_str(), "00d 00h 00m");
    TypeOver("000130");
    route->GetStopDuration(1, &stop);
    EXPECT_EQ(stop, 5400);
    EXPECT_EQ(Cell(g, 4, 1), "1h 30m");
    // Speeds: 200 and 0 change nothing, 9 goes to the route object.
    for (const char* typed : {"200", "0", "9"}) {
        ClickCell(g, 5, 1);
        TypeEnter(typed);
    }
    LONG speed = 0;
    route->GetSpeed(1, &speed);
    EXPECT_EQ(speed, 9);
    EXPECT_EQ(Cell(g, 5, 1), "9");
    // A text that is not a date is dropped.
    ClickCell(g, 3, 3);
    const std::string before = Cell(g, 3, 3);
    zl::input::Key(VK_ESCAPE);
    Pump();
    EXPECT_EQ(Cell(g, 3, 3), before);
}

// A stop the editor accepted stays editable: the largest stop it takes
// shows as "103d 4h" and opens again as the text that was typed.
TEST_F(ScheduleTest, TheLargestStopCanBeEditedAgain) {
    Open();
    toolkit::cXGrid* g = Grid(schedule.get());
    ClickCell(g, 4, 1);
    ASSERT_TRUE(g->editOpen());
    TypeOver("999999");
    EXPECT_EQ(Cell(g, 4, 1), "103d 4h");
    ClickCell(g, 4, 1);
    ASSERT_TRUE(g->editOpen());
    EXPECT_STREQ(g->pendingValue().text.c_str(), "99d 99h 99m");
    TypeOver("000130");
    LONG stop = 0;
    route->GetStopDuration(1, &stop);
    EXPECT_EQ(stop, 5400);
    EXPECT_EQ(Cell(g, 4, 1), "1h 30m");
}

// Typing over a selection of the stop editor keeps its picture, so the
// edit is taken: "12d 14h 56m", "12d 1" selected, '7' gives "70d 04h 56m".
TEST_F(ScheduleTest, TypingOverASelectedStopKeepsTheEdit) {
    Open();
    toolkit::cXGrid* g = Grid(schedule.get());
    ClickCell(g, 4, 1);
    ASSERT_TRUE(g->editOpen());
    TypeOver("121456");
    ClickCell(g, 4, 1);
    ASSERT_TRUE(g->editOpen());
    ASSERT_STREQ(g->pendingValue().text.c_str(), "12d 14h 56m");
    zl::input::Key(VK_HOME);
    for (int i = 0; i < 3; ++i) zl::input::Key(VK_RIGHT);
    zl::input::KeyDown(VK_SHIFT);
    zl::input::Key(VK_HOME);
    zl::input::KeyUp(VK_SHIFT);
    zl::input::Chars("7");
    zl::input::Key(VK_RETURN);
    Pump();
    LONG stop = 0;
    route->GetStopDuration(1, &stop);
    EXPECT_EQ(stop, ((70 * 24 + 4) * 60 + 56) * 60);
}

// A departure whose stop no route point can hold (more than 2,147,483,647 s
// after its arrival) is refused with a line in the diagnostic log; the stop,
// the route's start and the earlier rows stay, also after a Refresh.  The
// largest stop that fits is still taken.
TEST_F(ScheduleTest, ADepartureWhoseStopCannotBeHeldIsRefused) {
    const toolkit::base::RegistryKeyPath key(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zelmar");
    ASSERT_TRUE(key.writeString("Pelagonv3\\Enum", "KeyPath", zl::FromNativePath(dir_.c_str()).c_str()));
    Open();
    toolkit::cXGrid* g = Grid(schedule.get());
    const std::vector<std::string> before[] = {Row(0), Row(1), Row(2)};
    LONG stop = -1;
    route->GetStopDuration(2, &stop);
    ClickCell(g, 3, 2);
    ASSERT_TRUE(g->editOpen());
    TypeOver("060220990000");
    EXPECT_EQ(Row(2), before[2]);
    LONG after = -1;
    route->GetStopDuration(2, &after);
    EXPECT_EQ(after, stop);
    ASSERT_EQ(schedule->Refresh(), S_OK);
    for (LONG k = 0; k < 3; ++k) EXPECT_EQ(Row(k), before[k]) << k;
    EXPECT_EQ(Model().departure(0), kStart);
    std::ifstream f(dir_ / "error.log", std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_NE(log.find("departure 06-02-2099   00:00 of point 3 refused"), std::string::npos) << log;
    // 24855 days after the arrival still fits.
    const double arrival = Model().arrival(2);
    ClickCell(g, 3, 2);
    ASSERT_TRUE(g->editOpen());
    std::string digits;
    for (char c : std::string(routes::formatDateTime(std::floor((arrival + 24855) * 1440) / 1440).c_str()))
        if (c >= '0' && c <= '9') digits += c;
    TypeOver(digits);
    route->GetStopDuration(2, &after);
    EXPECT_GT(after, 2147000000);
    EXPECT_EQ(Model().departure(0), kStart);
}

// The mouse resting over a cell shows that cell's text in the tooltip.
TEST_F(ScheduleTest, TooltipShowsTheCellUnderTheCursor) {
    Open();
    toolkit::cXGrid* g = Grid(schedule.get());
    const RECT cell = g->getCellRect(1, 0);
    RestMouse(g->getWindow(), (cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2);
    EXPECT_EQ(g->tooltip().text, "Bergen");
}

TEST_F(ScheduleTest, CellsThatRefuseAnEdit) {
    Open();
    toolkit::cXGrid* g = Grid(schedule.get());
    struct Case {
        int column, row;
        bool editable;
    } cases[] = {
        {0, 1, false}, {1, 1, false}, {6, 1, false}, {7, 1, false}, {2, 0, false}, {4, 0, false}, {5, 4, false},
        {3, 4, false}, {4, 4, false}, {2, 1, true},  {3, 0, true},  {4, 1, true},  {5, 0, true},  {2, 4, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(g->startEdit(c.column, c.row), c.editable) << c.column << "," << c.row;
        g->endEdit(false);
    }
    ASSERT_EQ(schedule->ShowNamedWP(1), S_OK);
    EXPECT_FALSE(g->startEdit(5, 0));
    g->endEdit(false);
    LONG count = 0;
    schedule->get_Count(&count);
    EXPECT_EQ(count, 4);  // the unnamed waypoint is hidden
    EXPECT_EQ(Cell(g, 0, 2), "3");
}

TEST_F(ScheduleTest, UnitsWidthsAndAdministratorEvents) {
    Open();
    toolkit::cXGrid* g = Grid(schedule.get());
    const std::string arrival = Cell(g, 2, 3);
    const double nm = std::stod(Cell(g, 6, 0));
    ASSERT_EQ(schedule->put_Units(wpmu_KMeters), S_OK);
    EXPECT_STREQ(g->getColumnAlias(6).c_str(), "Distance (km)");
    EXPECT_NEAR(std::stod(Cell(g, 6, 0)), nm * 1.852, 0.2);
    EXPECT_EQ(Cell(g, 2, 3), arrival);
    LONG units = 0;
    schedule->get_Units(&units);
    EXPECT_EQ(units, wpmu_KMeters);
    // Widths: weights of the grid's width, the last column the rest minus 1.
    const RECT client = toolkit::ClientRectOf(g->getWindow());
    const int w = client.right - client.left;
    const int weights[] = {5, 15, 18, 18, 15, 7, 9};
    int sum = 0;
    for (int c = 0; c < 7; ++c) {
        EXPECT_EQ(g->getColumnWidth(c), w * weights[c] / 100) << c;
        sum += g->getColumnWidth(c);
    }
    EXPECT_EQ(g->getColumnWidth(7), w - sum - 1);
    // The administrator closes the route: rows stay; deletes it: the grid empties.
    ASSERT_EQ(Save(name), S_OK);
    ASSERT_EQ(Close(name), S_OK);
    LONG count = 0;
    schedule->get_Count(&count);
    EXPECT_EQ(count, 5);
    B n(name);
    ASSERT_EQ(xmarlin->DeleteRoute(n), S_OK);
    schedule->get_Count(&count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(g->getRowCount(), 0);
}

// A route that is not loaded comes from its records: no legs, so the times
// follow from the start time and the stops alone.
TEST_F(ScheduleTest, StoredRouteWithoutRouteObject) {
    Open(false);
    LONG count = 0;
    schedule->get_Count(&count);
    ASSERT_EQ(count, 5);
    for (LONG k = 1; k < 5; ++k) EXPECT_EQ(Row(k)[2], "01-06-2026   08:00") << k;
    EXPECT_EQ(schedule->Refresh(), S_FALSE);
}

// The name-addressed administrator: the stored route's rows and start
// time come through it, and its loading of the route gives the schedule
// the route object, whose legs a Refresh then reads.
TEST_F(ScheduleTest, FollowsTheNameAddressedAdministrator) {
    Open(false);
    schedule.reset();
    ComPtr<IXMarlinEx> ex;
    ASSERT_EQ(CoCreateInstance(CLSID_XMarlinEx, nullptr, CLSCTX_ALL, IXMarlinEx::iid, ex.put_void()), S_OK);
    ASSERT_EQ(ex->Initialize(B(U(db_.c_str())), 100.0, 5.0, 12.0, 0), S_OK);
    auto viaEx = Make<IZLSchedule>(&routes::CreateZLSchedule, RECT{0, 0, 1000, 300});
    EventLog changes;
    changes.connect(viaEx.get(), DIID__IZLScheduleEvents);
    ASSERT_EQ(viaEx->Initialize(ex.get()), S_OK);
    ASSERT_EQ(viaEx->Attach(B(name)), S_OK);
    LONG count = 0;
    viaEx->get_Count(&count);
    ASSERT_EQ(count, 5);
    BSTR departure = nullptr, arrival = nullptr;
    ASSERT_EQ(viaEx->GetPoint(0, nullptr, nullptr, nullptr, &departure, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(zl::BstrToUtf8(departure), "01-06-2026   08:00") << "the stored start time";
    SysFreeString(departure);
    EXPECT_EQ(viaEx->Refresh(), S_FALSE) << "no route object yet";

    ComPtr<IUnknown> loaded, points;
    ASSERT_EQ(ex->LoadRoute(B(name), canvas_.get(), loaded.put(), points.put()), S_OK);
    EXPECT_EQ(changes.events, (std::vector<std::string>{"#1"}));
    EXPECT_EQ(viaEx->Refresh(), S_OK);
    ASSERT_EQ(viaEx->GetPoint(1, nullptr, nullptr, &arrival, nullptr, nullptr, nullptr, nullptr), S_OK);
    EXPECT_NE(zl::BstrToUtf8(arrival), "01-06-2026   08:00") << "the first leg takes time";
    SysFreeString(arrival);
    // A change of the route object that the schedule does not know is still reported.
    changes.events.clear();
    ASSERT_EQ(loaded.as<IXRoute>()->Notify(64, 0), S_OK);
    EXPECT_EQ(changes.events, (std::vector<std::string>{"#1"}));
}

// Before the window exists a loaded route leaves the table empty; Refresh
// after the window came fills it.
TEST_F(ScheduleTest, AttachBeforeTheWindow) {
    Open(true, false);
    LONG count = -1;
    schedule->get_Count(&count);
    EXPECT_EQ(count, 0);
    ComPtr<IOleObject> ole;
    schedule->QueryInterface(IOleObject::iid, ole.put_void());
    RECT rc{0, 0, 800, 300};
    ASSERT_EQ(ole->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, nullptr, 0, host, &rc), S_OK);
    EXPECT_EQ(schedule->Refresh(), S_OK);
    schedule->get_Count(&count);
    EXPECT_EQ(count, 5);
}

// Used to lose a waypoint: the list wrote a stop into the new point inside
// the route's added event, so the schedule heard of a change at that index
// before it heard of the addition and overwrote the wrong row.
TEST_F(ScheduleTest, InsertKeyInTheWaypointListReachesTheSchedule) {
    Open();
    auto list = Make<IZelmarWPList>(&routes::CreateZelmarWPList, RECT{0, 300, 1000, 600});
    ASSERT_EQ(list->AttachRoute(route.get(), 12.0), S_OK);
    toolkit::cXGrid* g = Grid(list.get());
    ClickCell(g, 0, 3);
    zl::input::Key(VK_ESCAPE);
    zl::input::Key(VK_INSERT);
    Pump();
    LONG count = 0;
    schedule->get_Count(&count);
    ASSERT_EQ(count, 6);
    const char* names[] = {"Bergen", "Korsfjord", "No name", "No name", "Utsira", "Stavanger"};
    for (LONG k = 0; k < 6; ++k) EXPECT_EQ(Row(k)[1], names[k]) << k;
    EXPECT_EQ(Row(3)[5], "12");
    EXPECT_EQ(Row(4)[5], "14");
}

}  // namespace
}  // namespace routestest
