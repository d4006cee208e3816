// The waypoint list: rows, legs against GeographicLib, units and widths,
// the route events, edits at the keyboard and mouse (new point, name, stop
// box, passage), the Insert key's midpoint, the whole-route values, moving
// and deleting, and the stored-route mode with its lengths, times and
// attributes.
#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/Rhumb.hpp>

#include <malloc.h>

#include <algorithm>

#include "ControlFixture.h"
#include "platform/faults.h"
#include "platform/typelib.h"
#include "toolkit/edit2.h"

namespace routestest {
namespace {

using namespace routes;

class WPListTest : public ControlTest {
protected:
    ComPtr<IZelmarWPList> list;
    toolkit::cXGrid* g = nullptr;
    EventLog log;

    void MakeList(RECT rc = RECT{0, 0, 1000, 400}) {
        list = Make<IZelmarWPList>(&CreateZelmarWPList, rc);
        g = Grid(list.get());
        log.connect(list.get(), DIID__IZelmarWPListEvents);
    }
    ComPtr<IXRoute> Standalone(const std::vector<Wp>& wps) {
        ComPtr<IXRoute> r;
        CoCreateInstance(CLSID_XRoute, nullptr, CLSCTX_ALL, IXRoute::iid, r.put_void());
        for (LONG i = 0; i < LONG(wps.size()); ++i) {
            B name(U(wps[i].name));
            r->InsertPoint(i, wps[i].lon, wps[i].lat, 0, 0, 100, wps[i].name[0] ? BSTR(name) : nullptr);
            r->PutRhumbLine(i, wps[i].rhumb);
            r->PutSpeed(i, wps[i].speed);
        }
        return r;
    }
    int Col(const char* title) { return g->findColumn(title); }
};

double ReferenceNm(const Wp& a, const Wp& b) {
    double s12 = 0, azi1 = 0, azi2 = 0;
    if (a.rhumb) GeographicLib::Rhumb::WGS84().Inverse(a.lat, a.lon, b.lat, b.lon, s12, azi1);
    else GeographicLib::Geodesic::WGS84().Inverse(a.lat, a.lon, b.lat, b.lon, s12, azi1, azi2);
    return s12 / 1852.0;
}

const std::vector<Wp> kThree = {{"Apia", -13.8, -171.8, 1, 0}, {"", -17.5, 177.4, 0, 12}, {"Suva", -18.1, 178.4, 0, 9}};

// A control made in a process that never loaded its server still describes
// itself: the class names its own type library.
TEST_F(WPListTest, DescribesItselfFromItsOwnLibrary) {
    MakeList();
    ComPtr<IDispatch> dispatch = list.as<IDispatch>();
    UINT count = 0;
    ASSERT_EQ(dispatch->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(dispatch->GetTypeInfo(0, 0, info.put()), S_OK);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->guid, IZelmarWPList::iid);
    info->ReleaseTypeAttr(attr);
}

TEST_F(WPListTest, RowsLegsAndDistancesToArrival) {
    MakeList();
    auto route = Standalone(kThree);
    EXPECT_EQ(list->AttachRoute(route.get(), 12.7), S_OK);
    ASSERT_EQ(g->getRowCount(), 4);
    const int dis = Col("Distance (Nm)"), dtoa = Col("DTA (Nm)"), time = Col("Time"), name = Col("Name");
    for (int r = 0; r < 3; ++r) EXPECT_EQ(g->getCellLong(0, r), r + 1);
    EXPECT_EQ(Cell(g, name, 1), "No name");
    // Across the antimeridian, a rhumb line then a great circle.
    const double legs[2] = {ReferenceNm(kThree[0], kThree[1]), ReferenceNm(kThree[1], kThree[2])};
    for (int r = 0; r < 2; ++r) EXPECT_NEAR(g->getCellDouble(dis, r), std::trunc(legs[r] * 10) / 10, 1e-9) << r;
    EXPECT_NEAR(g->getCellDouble(dtoa, 0), std::trunc((legs[0] + legs[1]) * 10) / 10, 1e-9);
    EXPECT_NEAR(g->getCellDouble(dtoa, 1), std::trunc(legs[1] * 10) / 10, 1e-9);
    EXPECT_EQ(g->getCellDouble(dtoa, 2), 0.0);
    // Speed 0 at the first point: the economic speed 12.7 counts as 12 knots.
    EXPECT_STREQ(Cell(g, time, 0).c_str(), legTimeText(legs[0], 12).c_str());
    EXPECT_STREQ(Cell(g, time, 1).c_str(), legTimeText(legs[1], 12).c_str());
    // Text source: the points without the new-point row; bool cells as + and -.
    ComPtr<IGridTextSource> text = list.as<IGridTextSource>();
    LONG rows = 0;
    text->GetRowCount(&rows);
    EXPECT_EQ(rows, 3);
    BSTR cell = nullptr;
    text->GetCellText(0, Col("Rhumb L"), &cell);
    EXPECT_EQ(zl::BstrToUtf8(cell), "+");
    SysFreeString(cell);
    // Kilometres: the shown columns retitled, the distance by 1.852.
    ASSERT_EQ(list->put_Units(wpmu_KMeters), S_OK);
    EXPECT_STREQ(g->getColumnAlias(dis).c_str(), "Distance (km)");
    EXPECT_STREQ(g->getColumnAlias(dtoa).c_str(), "DTA (km)");
    EXPECT_NEAR(g->getCellDouble(dis, 1), std::trunc(legs[1] * 1.852 * 10) / 10, 1e-9);
    // A null route empties the rows and keeps the columns; economic speed 0 counts as 10.
    EXPECT_EQ(list->AttachRoute(nullptr, 0), S_OK);
    EXPECT_EQ(g->getRowCount(), 0);
    EXPECT_GT(g->getColumnCount(), 10);
}

TEST_F(WPListTest, ColumnsWidthsAndAccess) {
    B spec(u"idx;name");
    auto before = Make<IZelmarWPList>(&CreateZelmarWPList, RECT{}, false);
    EXPECT_EQ(before->AttachRoute(nullptr, 10), E_ACCESSDENIED);
    LONG row = 0;
    EXPECT_EQ(before->get_Select(&row), E_ACCESSDENIED);
    MakeList(RECT{0, 0, 440, 300});
    ASSERT_EQ(list->SetColumns(spec, 0), S_OK);
    auto route = Standalone(kThree);
    list->AttachRoute(route.get(), 10);
    ASSERT_EQ(g->getColumnCount(), 2);
    const RECT b = g->bounds();
    const int w = b.right - b.left;
    EXPECT_EQ(g->getColumnWidth(0), 5 * w / 22);
    EXPECT_EQ(g->getColumnWidth(1), w - g->getColumnWidth(0) - 1);
    if (w == 440) {
        EXPECT_EQ(g->getColumnWidth(0), 100);
    }
    LONG units = -1;
    EXPECT_EQ(list->get_Units(&units), S_OK);
    EXPECT_EQ(units, wpmu_NMiles);
    EXPECT_EQ(list->get_Units(nullptr), E_POINTER);
}

TEST_F(WPListTest, RouteEvents) {
    MakeList();
    auto route = Standalone({{"A", 50, 0}, {"B", 50, 1}, {"C", 50, 2}, {"D", 50, 3}, {"E", 50, 4}});
    list->AttachRoute(route.get(), 10);
    ASSERT_EQ(g->getRowCount(), 6);
    route->Notify(xrc_PointDeleted, 5);  // the new-point row: nothing
    EXPECT_EQ(g->getRowCount(), 6);
    ASSERT_EQ(route->DeletePoint(2), S_OK);
    ASSERT_EQ(g->getRowCount(), 5);
    EXPECT_EQ(g->getCellLong(0, 2), 3);
    EXPECT_EQ(g->getCellLong(0, 3), 4);
    EXPECT_EQ(Cell(g, Col("Name"), 2), "D");
    // A point moved elsewhere (on the chart): its row and both legs follow.
    ASSERT_EQ(route->PutPoint(1, 2.0, 51.0, 0, 0, 100, B(u"B")), S_OK);
    EXPECT_NEAR(g->getCellDouble(Col("LON"), 1), 2.0, 1e-9);
    EXPECT_NEAR(g->getCellDouble(Col("Distance (Nm)"), 0), std::trunc(ReferenceNm({"", 50, 0}, {"", 51, 2}) * 10) / 10,
                1e-9);
    ASSERT_EQ(route->InsertPoint(4, 5.0, 50.0, 0, 0, 100, B(u"F")), S_OK);
    ASSERT_EQ(g->getRowCount(), 6);
    EXPECT_EQ(Cell(g, Col("Name"), 4), "F");
    EXPECT_EQ(g->getCellLong(0, 4), 5);
}

TEST_F(WPListTest, NewPointNameStopAndPassage) {
    B spec(u"idx;lat;lon;speed;dis;name;stop;vpt");
    MakeList();
    list->SetColumns(spec, 0);
    list->SetDefaultPoint(61.0, 4.5);  // latitude first
    auto route = Standalone({});
    list->AttachRoute(route.get(), 11);
    ASSERT_EQ(g->getRowCount(), 1);
    // The latitude editor of an empty route starts at the default point's latitude; the point
    // made keeps the default longitude.
    ClickCell(g, 1, 0);
    ASSERT_TRUE(g->editOpen());
    EXPECT_NEAR(g->textEditor()->getValue(), 61.0, 1e-9);
    TypeOver("6030000N");
    LONG n = 0;
    route->GetCount(&n);
    ASSERT_EQ(n, 1);
    double lon = 0, lat = 0;
    BSTR name = nullptr;
    route->GetPoint(0, &lon, &lat, nullptr, nullptr, nullptr, &name, nullptr);
    EXPECT_NEAR(lat, 60.5, 1e-9);
    EXPECT_NEAR(lon, 4.5, 1e-9);
    EXPECT_EQ(zl::BstrToUtf8(name), "No name");
    SysFreeString(name);
    LONG speed = 0;
    route->GetSpeed(0, &speed);
    EXPECT_EQ(speed, 11);
    ASSERT_EQ(g->getRowCount(), 2);
    // The speed of the last point and every cell but lat/lon of the new-point row refuse an edit.
    EXPECT_FALSE(g->startEdit(3, 0));
    EXPECT_FALSE(g->startEdit(5, 1));
    g->endEdit(false);
    // A name typed.
    ClickCell(g, 5, 0);
    ASSERT_TRUE(g->editOpen());
    TypeEnter("Hellisoy");
    route->GetPoint(0, nullptr, nullptr, nullptr, nullptr, nullptr, &name, nullptr);
    EXPECT_EQ(zl::BstrToUtf8(name), "Hellisoy");
    SysFreeString(name);
    // The stop box sets and clears bit 5, and shows it.
    LONG flags = 0;
    ClickCell(g, 6, 0);
    route->GetPoint(0, nullptr, nullptr, nullptr, &flags, nullptr, nullptr, nullptr);
    EXPECT_EQ(flags & kStopFlag, kStopFlag);
    EXPECT_EQ(g->getCellLong(6, 0), 1);
    ClickCell(g, 6, 0);
    route->GetPoint(0, nullptr, nullptr, nullptr, &flags, nullptr, nullptr, nullptr);
    EXPECT_EQ(flags & kStopFlag, 0);
    EXPECT_EQ(g->getCellLong(6, 0), 0);
    list->AttachRoute(route.get(), 11);
    EXPECT_EQ(g->getCellLong(6, 0), 0);
    ClickCell(g, 6, 0);
    list->AttachRoute(route.get(), 11);  // rows built again show the stored flag
    EXPECT_EQ(g->getCellLong(6, 0), 1);
    // Presses on the current passage cell: Sea Passage, Outward, Inward, Sea Passage.
    std::string seen;
    ClickCell(g, 7, 0);
    for (int i = 0; i < 4; ++i) {
        ClickCell(g, 7, 0);
        seen += Cell(g, 7, 0) + "|";
    }
    EXPECT_EQ(seen, "Sea Passage|Outward|Inward|Sea Passage|");
    route->PutProperty(xrp_ExtraPoint, 0);
    route->PutProperty(xrp_ExtraField, xef_SafeStat);
    double word = 0;
    route->GetProperty(xrp_ExtraValue, &word);
    EXPECT_EQ(int(word) & 3, 1);
}

TEST_F(WPListTest, InsertKeyMidpoints) {
    MakeList();
    auto route = Standalone({{"A", 49, 9}, {"B", 50, 10}, {"C", 51, 12}, {"D", 10, 179.5}, {"E", 12, -179.5}});
    list->AttachRoute(route.get(), 13);
    struct Case {
        int row;
        double lon, lat;
    } cases[] = {{2, 11.0, 50.5}, {5, -180.0, 11.0}};  // rows after the first insertion
    for (const Case& c : cases) {
        ClickCell(g, 0, c.row);
        zl::input::Key(VK_ESCAPE);
        zl::input::Key(VK_INSERT);
        Pump();
        double lon = 0, lat = 0;
        route->GetPoint(c.row, &lon, &lat, nullptr, nullptr, nullptr, nullptr, nullptr);
        EXPECT_NEAR(lon, c.lon, 1e-9) << c.row;
        EXPECT_NEAR(lat, c.lat, 1e-9) << c.row;
        LONG speed = 0;
        route->GetSpeed(c.row, &speed);
        EXPECT_EQ(speed, 13);
    }
    EXPECT_EQ(g->getRowCount(), 8);
}

TEST_F(WPListTest, WholeRouteValuesMoveAndDelete) {
    MakeList();
    auto route = Standalone({{"A", 50, 0}, {"B", 50, 1}, {"C", 50, 2}});
    EXPECT_EQ(list->put_Speed(12), E_NOINTERFACE);
    list->AttachRoute(route.get(), 10);
    EXPECT_EQ(list->put_Speed(0), E_INVALIDARG);
    EXPECT_EQ(list->put_Speed(-3), E_INVALIDARG);
    // Below one knot: every point gets 0 knots.
    ASSERT_EQ(list->put_Speed(0.5), S_OK);
    for (LONG i = 0; i < 3; ++i) {
        LONG speed = -1;
        route->GetSpeed(i, &speed);
        EXPECT_EQ(speed, 0) << i;
    }
    EXPECT_EQ(list->put_Radius(-1), E_INVALIDARG);
    ASSERT_EQ(list->put_Speed(12.9), S_OK);
    ASSERT_EQ(list->put_Radius(250.7), S_OK);
    ASSERT_EQ(list->put_RhumbLine(5), S_OK);
    for (LONG i = 0; i < 3; ++i) {
        LONG speed = 0, rhumb = 0, radius = 0;
        route->GetSpeed(i, &speed);
        route->GetRhumbLine(i, &rhumb);
        route->GetPoint(i, nullptr, nullptr, nullptr, nullptr, &radius, nullptr, nullptr);
        EXPECT_EQ(speed, 12);
        EXPECT_EQ(rhumb, 1);
        EXPECT_EQ(radius, 250);
    }
    // Move: not past either end; a move of 0 swaps a point with itself; from
    // the new-point row there is no point to read; swapping rows 0 and 1.
    ASSERT_EQ(list->put_Select(2), S_OK);
    EXPECT_EQ(list->Move(1), S_FALSE);
    ASSERT_EQ(list->put_Select(3), S_OK);
    EXPECT_EQ(list->Move(-1), E_FAIL);
    EXPECT_EQ(Cell(g, Col("Name"), 2), "C");
    ASSERT_EQ(list->put_Select(0), S_OK);
    EXPECT_EQ(list->Move(-1), S_FALSE);
    EXPECT_EQ(list->Move(0), S_OK);
    EXPECT_EQ(Cell(g, Col("Name"), 0), "A");
    EXPECT_EQ(list->Move(1), S_OK);
    EXPECT_EQ(Cell(g, Col("Name"), 0), "B");
    EXPECT_EQ(Cell(g, Col("Name"), 1), "A");
    LONG row = -1;
    list->get_Select(&row);
    EXPECT_EQ(row, 1);
    EXPECT_EQ(list->DeletePoint(3), E_FAIL);  // the new-point row
    EXPECT_EQ(list->DeletePoint(0), S_OK);
    EXPECT_EQ(g->getRowCount(), 3);
    EXPECT_EQ(Cell(g, Col("Name"), 0), "A");
    double len = 0;
    EXPECT_EQ(list->GetLength(0, -1, &len), E_NOINTERFACE);
    EXPECT_EQ(list->GetLength(0, -1, nullptr), E_POINTER);
}

// Work on every row (a whole-route value, the units) draws nothing of the
// grid while it runs, however it nests: the route's events of each point
// it changes find the grid's redrawing off; it is on again afterwards, and
// the grid then shows the rows as they are.
TEST_F(WPListTest, WorkOnEveryRowDrawsTheGridOnceWhenItIsDone) {
    MakeList();
    auto route = Standalone({{"A", 50, 0}, {"B", 50, 1}, {"C", 50, 2}});
    ASSERT_EQ(list->AttachRoute(route.get(), 10), S_OK);
    Pump();
    std::vector<bool> drawing;
    ComPtr<IDispatch> sink;
    routeobjects::CreateEventSink(
        [&](DISPID, DISPPARAMS*) {
            drawing.push_back(g->redrawOn() != 0 || IsWindowVisible(g->getWindow()));
            return S_OK;
        },
        sink.put());
    ComPtr<IConnectionPointContainer> cpc;
    ComPtr<IConnectionPoint> point;
    route->QueryInterface(IConnectionPointContainer::iid, cpc.put_void());
    ASSERT_EQ(cpc->FindConnectionPoint(DIID__IXRouteEvents, point.put()), S_OK);
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(sink.get(), &cookie), S_OK);
    ASSERT_EQ(list->put_Speed(14), S_OK);
    ASSERT_EQ(list->put_Radius(300), S_OK);
    point->Unadvise(cookie);
    EXPECT_GE(drawing.size(), 6u);  // a change of each point for each value
    EXPECT_EQ(std::count(drawing.begin(), drawing.end(), true), 0);
    EXPECT_EQ(g->redrawOn(), 1);
    EXPECT_TRUE(IsWindowVisible(g->getWindow()));
    ASSERT_EQ(list->put_Units(wpmu_KMeters), S_OK);
    EXPECT_EQ(g->redrawOn(), 1);
    EXPECT_TRUE(IsWindowVisible(g->getWindow()));
    Pump();
    EXPECT_EQ(Cell(g, Col("Speed"), 2), "14");
    EXPECT_EQ(Cell(g, Col("Radius"), 1), "300");
}

// Speed 0 typed in a point's row is a speed like any other: the route takes
// it and the cell shows it.  An economic speed below one knot gives new points
// 0 knots, whose leg time is reckoned at 10.  A double click on column 0 goes
// to the point.
TEST_F(WPListTest, SpeedsBelowOneKnotAndGoToPosition) {
    MakeList();
    auto route = Standalone({{"A", 50, 1, 0, 9}, {"B", 51, 2, 0, 9}, {"C", 52, 3}});
    list->AttachRoute(route.get(), 0.5);
    const int speed = Col("Speed");
    ClickCell(g, speed, 0);
    ASSERT_TRUE(g->editOpen());
    TypeEnter("0");
    LONG knots = -1;
    route->GetSpeed(0, &knots);
    EXPECT_EQ(knots, 0);
    EXPECT_EQ(g->getCellLong(speed, 0), 0);
    ClickCell(g, Col("LAT"), 3);
    ASSERT_TRUE(g->editOpen());
    TypeOver("5300000N");
    LONG count = 0;
    route->GetCount(&count);
    ASSERT_EQ(count, 4);
    knots = -1;
    route->GetSpeed(3, &knots);
    EXPECT_EQ(knots, 0) << "the economic speed 0.5, truncated";
    EXPECT_STREQ(Cell(g, Col("Time"), 2).c_str(), legTimeText(ReferenceNm({"", 52, 3}, {"", 53, 3}), 10).c_str());
    log.events.clear();
    ClickCell(g, 0, 1, true);
    ASSERT_FALSE(log.events.empty());
    EXPECT_EQ(log.events.back(), "#2");  // GoToPosition carries doubles
    EXPECT_EQ(log.events.front(), "#1 1");
}

// The mouse resting over a cell shows that cell's text in the tooltip.
TEST_F(WPListTest, TooltipShowsTheCellUnderTheCursor) {
    MakeList();
    ComPtr<IXRoute> route = Standalone(kThree);
    ASSERT_EQ(list->AttachRoute(route.get(), 12.7), S_OK);
    const int name = Col("Name");
    const RECT cell = g->getCellRect(name, 2);
    RestMouse(g->getWindow(), (cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2);
    EXPECT_EQ(g->tooltip().text, "Suva");
}

TEST_F(WPListTest, CriticalPoints) {
    MakeList();
    ComPtr<IXObjects> objects;
    ASSERT_EQ(CoCreateInstance(CLSID_XObjects, nullptr, CLSCTX_ALL, IXObjects::iid, objects.put_void()), S_OK);
    objects->AddObject(B(u"0"), 5.0, 60.0, 0, 12.5, B(u"pilot"), B(u"CP"));
    objects->AddObject(B(u"1"), 5.5, 59.5, 0, -3725, B(u""), B(u"CP"));
    EXPECT_EQ(list->put_CriticalPoints(nullptr), S_OK);
    ASSERT_EQ(list->put_CriticalPoints(objects.get()), S_OK);
    ASSERT_EQ(g->getRowCount(), 3);
    EXPECT_EQ(Cell(g, cc_DTValue, 0), "12.500 nm");
    EXPECT_EQ(Cell(g, cc_DTValue, 1), "01h 02m 05s");
    EXPECT_EQ(g->getCellLong(cc_DTFlag, 0), 1);
    EXPECT_EQ(Cell(g, cc_Remark, 0), "pilot");
    // Clearing the D/T flag of 12.5 nm makes it a time of 12 seconds.
    ClickCell(g, cc_DTFlag, 0);
    double dt = 0;
    objects->GetObject(0, nullptr, nullptr, nullptr, nullptr, &dt, nullptr, nullptr);
    EXPECT_EQ(dt, -12.5);
    EXPECT_EQ(Cell(g, cc_DTValue, 0), "00h 00m 12s");
    // The D/T value editor of a time: its text under its mask, read back.
    ClickCell(g, cc_DTValue, 1);
    ASSERT_TRUE(g->editOpen());
    EXPECT_STREQ(g->pendingValue().text.c_str(), "01h 02m 05s");
    EXPECT_STREQ(g->editMask().c_str(), "99h 99m 99s");
    TypeOver("020000");
    objects->GetObject(1, nullptr, nullptr, nullptr, nullptr, &dt, nullptr, nullptr);
    EXPECT_EQ(dt, -7200);
    EXPECT_EQ(Cell(g, cc_DTValue, 1), "02h 00m 00s");
    // A distance edited to 0 stays a distance, stored as 0 and shown as one.
    ClickCell(g, cc_DTFlag, 0);
    EXPECT_EQ(Cell(g, cc_DTValue, 0), "12.500 nm");
    ClickCell(g, cc_DTValue, 0);
    ASSERT_TRUE(g->editOpen());
    EXPECT_STREQ(g->editMask().c_str(), "999999.999 nm");
    TypeOver("000000000");
    objects->GetObject(0, nullptr, nullptr, nullptr, nullptr, &dt, nullptr, nullptr);
    EXPECT_EQ(dt, 0.0);
    EXPECT_EQ(Cell(g, cc_DTValue, 0), "0.000 nm");
    EXPECT_EQ(g->getCellLong(cc_DTFlag, 0), 1);
    // Only LAT and LON of the new-point row may be edited.
    EXPECT_FALSE(g->startEdit(cc_Remark, 2));
    g->endEdit(false);
    EXPECT_EQ(list->DeletePoint(0), S_OK);
    EXPECT_EQ(g->getRowCount(), 2);
    EXPECT_EQ(g->getCellLong(cc_CP, 0), 1);
}

// Moving a critical point reads both points first: when the second cannot
// be read, the first one's strings used to be lost at every try.
TEST_F(WPListTest, MoveThatCannotReadTheSecondPointKeepsNoStrings) {
    MakeList();
    ComPtr<IXObjects> objects;
    ASSERT_EQ(CoCreateInstance(CLSID_XObjects, nullptr, CLSCTX_ALL, IXObjects::iid, objects.put_void()), S_OK);
    objects->AddObject(B(u"0"), 5.0, 60.0, 0, 12.5, B(u"a remark long enough to count"), B(u"CP"));
    objects->AddObject(B(u"1"), 5.5, 59.5, 0, 3.0, B(u"another"), B(u"CP"));
    ASSERT_EQ(list->put_CriticalPoints(objects.get()), S_OK);
    g->selectCell(0, 0, true);
    auto tryMove = [&] {
        zl::faults::Arm("routeobjects.getobject", 1);
        EXPECT_EQ(list->Move(1), S_FALSE);
        zl::faults::Reset();
    };
    tryMove();  // settles what a first call allocates once
    const size_t before = mallinfo2().uordblks;
    constexpr int kTries = 2000;
    for (int i = 0; i < kTries; ++i) tryMove();
    // Each lost pair of strings held well over 64 bytes: 2,000 of them over 128 KiB.
    EXPECT_LT(mallinfo2().uordblks, before + 16 * 1024);
    double dt = 0;
    objects->GetObject(0, nullptr, nullptr, nullptr, nullptr, &dt, nullptr, nullptr);
    EXPECT_EQ(dt, 12.5);  // nothing moved
}

// Stored-route mode: every record a row, the lengths, the time and the attributes.
TEST_F(WPListTest, StoredRoute) {
    MakeList();
    const std::vector<Wp> wps = {{"One", 50, 0, 0, 10}, {"", 50.1666, 0, 0, 10, 1800}, {"Three", 50.5, 0.5, 1, 0}};
    const std::u16string name = MakeRoute("Stored", wps);
    ASSERT_EQ(Save(name), S_OK);
    Exec("update WayPoints set SafeStat = 6 where IndexWP = 0");
    ComPtr<IUnknown> records;
    B n(name);
    ASSERT_EQ(xmarlin->get_RouteRecordset(n, 0, records.put()), S_OK);
    EXPECT_EQ(list->put_Recordset(nullptr), E_INVALIDARG);
    ASSERT_EQ(list->put_Recordset(records.get()), S_OK);
    ASSERT_EQ(g->getRowCount(), 3);  // every record, no new-point row
    EXPECT_EQ(g->getCellLong(0, 2), 3);
    EXPECT_EQ(Cell(g, 1, 1), "No name");
    EXPECT_EQ(Cell(g, 1, 2), "Three");
    const double leg1 = ReferenceNm({"", 50, 0}, {"", 50.1666, 0});
    const double leg2 = ReferenceNm({"", 50.1666, 0}, {"", 50.5, 0.5});  // great circle whatever RhumbLine says
    double len = -1;
    EXPECT_EQ(list->GetLength(0, -1, &len), S_OK);
    EXPECT_NEAR(len, leg1 + leg2, 1e-4);
    EXPECT_EQ(list->GetLength(1, 1, &len), S_OK);
    EXPECT_EQ(len, 0.0);
    double days = -1;
    EXPECT_EQ(list->GetEstimatedTime(0, 1, &days), S_OK);
    EXPECT_NEAR(days, (leg1 * 3600.0 / 10 + 1800) / 86400.0, 1e-6);
    // A record at speed 0 at the end of a leg: the leg takes no time, the stop counts.
    EXPECT_EQ(list->GetEstimatedTime(1, 2, &days), S_OK);
    EXPECT_NEAR(days, 0.0, 1e-9);
    EXPECT_EQ(list->GetEstimatedTime(0, -1, nullptr), E_POINTER);
    // Attributes of record 0.
    ComPtr<IIndexedAttributes> attributes = list.as<IIndexedAttributes>();
    marltest::V zero(LONG(0));
    ASSERT_EQ(attributes->PutAttribute(1, zero), S_OK);
    VARIANT v;
    VariantInit(&v);
    EXPECT_EQ(attributes->GetAttribute(9, &v), S_OK);
    EXPECT_EQ(v.lVal, 2);
    EXPECT_EQ(attributes->GetAttribute(11, &v), S_OK);
    EXPECT_EQ(v.lVal, 1);
    EXPECT_EQ(attributes->GetAttribute(0, &v), S_OK);
    EXPECT_EQ(v.lVal, 3);
    EXPECT_EQ(attributes->GetAttribute(1, &v), E_INVALIDARG);
    EXPECT_EQ(attributes->GetAttribute(3, &v), S_OK);
    EXPECT_EQ(zl::BstrToUtf8(v.bstrVal), "One");
    VariantClear(&v);
    EXPECT_EQ(attributes->GetAttribute(3, nullptr), E_INVALIDARG);
    // A name typed into the Name column is written to the record.
    ClickCell(g, 1, 2);
    ASSERT_TRUE(g->editOpen());
    TypeEnter("Tre");
    EXPECT_EQ(Query("select Name from WayPoints where IndexWP = 2"), "Tre");
    // A route object attached: the stored-route answers go.
    auto route = Standalone({{"A", 1, 1}});
    list->AttachRoute(route.get(), 10);
    EXPECT_EQ(list->GetLength(0, -1, &len), E_NOINTERFACE);
    EXPECT_EQ(list->GetEstimatedTime(0, -1, &days), OLE_E_BLANK);
}

}  // namespace
}  // namespace routestest
