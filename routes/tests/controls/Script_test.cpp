// The three route controls as a late-bound script drives them: made by
// ProgID, every member of the dual interface looked up by name in any case,
// called with script-typed values (VT_I2, VT_R8, numbers as text, VT_BOOL
// flags), [out] values written through the script's variables, optional
// ones left out, and the outcome read back; and what a host hands every
// control it holds (colours, parameters, the size it asks for).
#include <limits>

#include "ControlFixture.h"
#include "../ScriptHost.h"
#include "interfaces/hosted_control.h"
#include "platform/typelib.h"
#include "toolkit/palette.h"

namespace routestest {
namespace {

using namespace scripthost;
using zltest::Bool;

// Adds two readers of a VARIANT result to the control fixture. A result of the wrong kind comes
// back as a marker value that no test expects, so a wrong type fails the comparison instead of
// being read as garbage.
class ControlScripts : public ControlTest {
protected:
    // Returns the string only for a VT_BSTR with a non-null pointer, and "<not text>" otherwise.
    // Tests compare [out] values against this marker with EXPECT_NE to prove that text was
    // written.
    static std::u16string Text(const VARIANT& v) {
        return v.vt == VT_BSTR && v.bstrVal ? std::u16string(v.bstrVal) : u"<not text>";
    }
    // Converts through VariantChangeType to VT_R8, so VT_I2, VT_I4, VT_BOOL and numeric text all
    // read as doubles. A VT_BSTR "2" reads as 2.0, and a failed conversion gives -12345.0.
    static double Number(const VARIANT& v) {
        VARIANT d;
        VariantInit(&d);
        return SUCCEEDED(VariantChangeType(&d, &v, 0, VT_R8)) ? d.dblVal : -12345.0;
    }
};

TEST_F(ControlScripts, RoutesListEveryMemberAsAScriptCallsIt) {
    StoreRoutes({"Alpha", "Bravo"});
    // The list is created from its ProgID. Every call after this one goes through IDispatch, and
    // member names are written in a different letter case each time to show that lookup ignores
    // case.
    auto list = MakeByProgId<IZelmarRoutesList>(u"Marl.ZelmarRoutesList", RECT{0, 0, 600, 200});
    ASSERT_TRUE(list);
    toolkit::cXGrid* g = Grid(list.get());
    ASSERT_NE(g, nullptr);
    Script s(list.as<IDispatch>().get());
    Var result;

    // The canvas is an object but not an administrator. The routes list answers E_INVALIDARG here,
    // where the schedule answers E_NOINTERFACE for the same object.
    EXPECT_EQ(s.Call(u"INITIALIZE", 1, DISPATCH_METHOD, {Obj(canvas_.get()), I2(0)}), E_INVALIDARG)
        << "an object that is no administrator";
    // The second argument is a script's VT_BOOL True. Its effect is read back through the reverse
    // property and the port column that follows.
    ASSERT_EQ(s.Call(u"initialize", 1, DISPATCH_METHOD, {Obj(xmarlin.get()), Bool(true)}), S_OK);
    ASSERT_EQ(s.Call(u"reverse", 3, DISPATCH_PROPERTYGET, {}, &result.v), S_OK);
    EXPECT_NE(Number(result.v), 0.0) << "a script's True reverses the list";
    // The same row shows "Alpha to" while reversed and "Alpha from" once reversal is off.
    EXPECT_EQ(Cell(g, 1, 0), "Alpha to");
    // The text "0" is coerced to a number and turns reversal off. The getter then returns it as
    // VT_I4 0.
    ASSERT_EQ(s.Call(u"Reverse", 3, DISPATCH_PROPERTYPUT, {Str(u"0")}), S_OK);
    ASSERT_EQ(s.Call(u"REVERSE", 3, DISPATCH_PROPERTYGET, {}, &result.v), S_OK);
    EXPECT_EQ(result.v.vt, VT_I4);
    EXPECT_EQ(Number(result.v), 0.0);
    EXPECT_EQ(Cell(g, 1, 0), "Alpha from");
    // "backwards" has no numeric value, so the put fails with a type mismatch. argErr 0 points at
    // the only argument.
    EXPECT_EQ(s.Call(u"Reverse", 3, DISPATCH_PROPERTYPUT, {Str(u"backwards")}), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(s.argErr, 0u);

    ASSERT_EQ(s.Call(u"selected", 2, DISPATCH_PROPERTYGET, {}, &result.v), S_OK);
    EXPECT_EQ(Text(result.v), u"Alpha");
    // The lower-case "bravo" selects the route stored as "Bravo", so selection by name ignores
    // case.
    EXPECT_EQ(s.Call(u"Selected", 2, DISPATCH_PROPERTYPUT, {Str(u"bravo")}), S_OK);
    ASSERT_EQ(s.Call(u"SELECTED", 2, DISPATCH_PROPERTYGET, {}, &result.v), S_OK);
    EXPECT_EQ(Text(result.v), u"Bravo");

    // The change is made in the stored records behind the control. The grid shows "Oslo" only
    // after refresh re-reads them.
    Exec("update Routes set FromPort = 'Oslo' where NameRoute = 'Alpha'");
    EXPECT_EQ(s.Call(u"refresh", 4, DISPATCH_METHOD, {}), S_OK);
    EXPECT_EQ(Cell(g, 1, 0), "Oslo");
}

TEST_F(ControlScripts, WaypointListEveryMemberAsAScriptCallsIt) {
    auto list = MakeByProgId<IZelmarWPList>(u"Marl.ZelmarWPList", RECT{0, 0, 1000, 400});
    ASSERT_TRUE(list);
    toolkit::cXGrid* g = Grid(list.get());
    ASSERT_NE(g, nullptr);
    Script s(list.as<IDispatch>().get());
    Var result;

    // With a VT_I2 1 as the second argument the call is not implemented. A text that is not a
    // number is a type mismatch, and the text "0" is taken.
    EXPECT_EQ(s.Call(u"SetColumns", 14, DISPATCH_METHOD, {Str(u"idx"), I2(1)}), E_NOTIMPL);
    EXPECT_EQ(s.Call(u"SetColumns", 14, DISPATCH_METHOD, {Str(u"idx"), Str(u"first")}), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(s.argErr, 0u) << "the second argument, last-first";
    // The seven ';'-separated entries give the grid seven columns. "name,Waypoint" makes the name
    // column findable as "Waypoint".
    ASSERT_EQ(s.Call(u"setcolumns", 14, DISPATCH_METHOD, {Str(u"idx;name,Waypoint;speed;rad;dev;rl;dis"), Str(u"0")}),
              S_OK);
    // Latitude comes first, as text, and longitude second, as VT_I2. The first point the Insert
    // key adds to an empty route lands at 61.5, 4.0.
    ASSERT_EQ(s.Call(u"SETDEFAULTPOINT", 6, DISPATCH_METHOD, {Str(u"61.5"), I2(4)}), S_OK);

    // An empty route: the Insert key puts its first point at the default point.
    ComPtr<IXRoute> route;
    ASSERT_EQ(CoCreateInstance(CLSID_XRoute, nullptr, CLSCTX_ALL, IXRoute::iid, route.put_void()), S_OK);
    // The 11 passed here is the speed given to points that the list itself adds.
    ASSERT_EQ(s.Call(u"attachroute", 1, DISPATCH_METHOD, {Obj(route.get()), I2(11)}), S_OK);
    ASSERT_EQ(g->getColumnCount(), 7);
    EXPECT_GE(g->findColumn("Waypoint"), 0);
    // Escape drops any edit the click may have opened, so Insert acts on the list.
    ClickCell(g, 0, 0);
    zl::input::Key(VK_ESCAPE);
    zl::input::Key(VK_INSERT);
    Pump();
    LONG count = 0;
    route->GetCount(&count);
    ASSERT_EQ(count, 1);
    double lon = 0, lat = 0;
    route->GetPoint(0, &lon, &lat, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(lon, 4.0);
    EXPECT_EQ(lat, 61.5);
    LONG speed = 0;
    route->GetSpeed(0, &speed);
    EXPECT_EQ(speed, 11) << "the economic speed";
    // These points are inserted on the route object directly. The list follows the route's events:
    // three points plus the new-point row make four rows.
    for (LONG i = 1; i < 3; ++i) {
        B name(i == 1 ? u"B" : u"C");
        route->InsertPoint(i, 4.0 + i, 61.5, 0, 0, 100, name);
    }
    ASSERT_EQ(g->getRowCount(), 4);

    // "-1" selects the new-point row, which reads back as index 3, the row count minus one.
    ASSERT_EQ(s.Call(u"Select", 3, DISPATCH_PROPERTYPUT, {Str(u"-1")}), S_OK);
    ASSERT_EQ(s.Call(u"select", 3, DISPATCH_PROPERTYGET, {}, &result.v), S_OK);
    EXPECT_EQ(result.v.vt, VT_I4);
    EXPECT_EQ(Number(result.v), 3.0) << "-1: the new-point row";
    ASSERT_EQ(s.Call(u"SELECT", 3, DISPATCH_PROPERTYPUT, {I2(1)}), S_OK);
    // With B selected at index 1, move "1" takes it to index 2.
    ASSERT_EQ(s.Call(u"move", 9, DISPATCH_METHOD, {Str(u"1")}), S_OK);
    BSTR moved = nullptr;
    route->GetPoint(2, nullptr, nullptr, nullptr, nullptr, nullptr, &moved, nullptr);
    EXPECT_EQ(zl::BstrToUtf8(moved), "B");
    SysFreeString(moved);

    // Each put uses another script type (text, VT_I2, VT_R8, VT_BOOL). The loop shows that every
    // value reached all three points, not only the selected one.
    ASSERT_EQ(s.Call(u"Speed", 10, DISPATCH_PROPERTYPUT, {Str(u"9")}), S_OK);
    ASSERT_EQ(s.Call(u"radius", 11, DISPATCH_PROPERTYPUT, {I2(250)}), S_OK);
    ASSERT_EQ(s.Call(u"Deviation", 5, DISPATCH_PROPERTYPUT, {R8(3)}), S_OK);
    ASSERT_EQ(s.Call(u"RhumbLine", 12, DISPATCH_PROPERTYPUT, {Bool(true)}), S_OK);
    for (LONG i = 0; i < 3; ++i) {
        LONG dev = 0, radius = 0, rhumb = 0;
        route->GetPoint(i, nullptr, nullptr, &dev, nullptr, &radius, nullptr, nullptr);
        route->GetSpeed(i, &speed);
        route->GetRhumbLine(i, &rhumb);
        EXPECT_EQ(std::vector<LONG>({speed, radius, dev, rhumb}), std::vector<LONG>({9, 250, 3, 1})) << i;
    }
    // Units 2 gives the same "Distance (km)" caption that wpmu_KMeters gives on the schedule.
    ASSERT_EQ(s.Call(u"Units", 15, DISPATCH_PROPERTYPUT, {Str(u"2")}), S_OK);
    ASSERT_EQ(s.Call(u"units", 15, DISPATCH_PROPERTYGET, {}, &result.v), S_OK);
    EXPECT_EQ(Number(result.v), 2.0);
    EXPECT_STREQ(g->getColumnAlias(6).c_str(), "Distance (km)");
    ASSERT_EQ(s.Call(u"DeletePoint", 7, DISPATCH_METHOD, {I2(0)}), S_OK);
    route->GetCount(&count);
    EXPECT_EQ(count, 2);
    // In route-object mode the length query has no records to read and answers E_NOINTERFACE.
    EXPECT_EQ(s.Call(u"GetLength", 4, DISPATCH_METHOD, {I2(0), I2(-1)}, &result.v), E_NOINTERFACE)
        << "a route object holds no stored records";

    // Stored-route mode: lengths and times of the records.
    const std::u16string stored = MakeRoute("Stored", {{"One", 50, 0, 0, 10}, {"Two", 50.1666, 0, 0, 10, 1800}});
    // Saving creates the records. Putting their recordset switches the list to stored-route mode,
    // which shows exactly the two points and no new-point row.
    ASSERT_EQ(Save(stored), S_OK);
    ComPtr<IUnknown> records;
    ASSERT_EQ(xmarlin->get_RouteRecordset(B(stored), 0, records.put()), S_OK);
    ASSERT_EQ(s.Call(u"recordset", 2, DISPATCH_PROPERTYPUT, {Obj(records.get())}), S_OK);
    EXPECT_EQ(g->getRowCount(), 2);
    // The single leg spans 0.1666 degrees of latitude, about ten minutes of arc, so roughly 10 nm.
    ASSERT_EQ(s.Call(u"getlength", 4, DISPATCH_METHOD, {Str(u"0"), I2(-1)}, &result.v), S_OK);
    const double nm = Number(result.v);
    EXPECT_NEAR(nm, 10.0, 0.1);
    // The result is in days: the leg at 10 knots plus the 1800 given with the second point, over
    // 86400. For 10 nm that is (3600 + 1800) / 86400 = 0.0625.
    ASSERT_EQ(s.Call(u"GETESTIMATEDTIME", 13, DISPATCH_METHOD, {I2(0), R8(-1)}, &result.v), S_OK);
    EXPECT_NEAR(Number(result.v), (nm * 3600 / 10 + 1800) / 86400, 1e-9);

    // Critical-point mode.
    ComPtr<IXObjects> objects;
    // Putting one critical object switches the list to its third mode, showing that object and a
    // new-point row.
    ASSERT_EQ(CoCreateInstance(CLSID_XObjects, nullptr, CLSCTX_ALL, IXObjects::iid, objects.put_void()), S_OK);
    objects->AddObject(B(u"0"), 5.0, 60.0, 0, 12.5, B(u"pilot"), B(u"CP"));
    ASSERT_EQ(s.Call(u"CriticalPoints", 8, DISPATCH_PROPERTYPUT, {Obj(objects.get())}), S_OK);
    EXPECT_EQ(g->getRowCount(), 2) << "one point and the new-point row";
}

// Numbers a script hands the waypoint list for its whole-number columns
// (speed in knots, turn radius, deviation, the economic speed) are refused
// when the column cannot hold them, and nothing changes; the largest whole
// number it holds is taken.  A route object's own default radius and
// deviation and its passage-and-fuel word, read back as doubles, count as
// unreadable (0) when no whole number of the column could hold them.
TEST_F(ControlScripts, WaypointListRefusesNumbersItsColumnsCannotHold) {
    auto list = MakeByProgId<IZelmarWPList>(u"Marl.ZelmarWPList", RECT{0, 0, 1000, 400});
    ASSERT_TRUE(list);
    toolkit::cXGrid* g = Grid(list.get());
    ASSERT_NE(g, nullptr);
    Script s(list.as<IDispatch>().get());
    // The LAT column is included so that a point can be typed into the new-point row at the end of
    // the test.
    ASSERT_EQ(s.Call(u"SetColumns", 14, DISPATCH_METHOD, {Str(u"idx;lat;lon;rad;dev;speed;name;vpt"), I2(0)}), S_OK);
    ComPtr<IXRoute> route;
    ASSERT_EQ(CoCreateInstance(CLSID_XRoute, nullptr, CLSCTX_ALL, IXRoute::iid, route.put_void()), S_OK);
    // Baseline: both points have deviation 3, radius 100 and speed 9, which the lambda below reads
    // back as six LONGs.
    for (LONG i = 0; i < 2; ++i) {
        B name(i == 0 ? u"A" : u"B");
        ASSERT_EQ(route->InsertPoint(i, 4.0 + i, 61.5, 3, 0, 100, name), S_OK);
        ASSERT_EQ(route->PutSpeed(i, 9), S_OK);
    }
    ASSERT_EQ(s.Call(u"AttachRoute", 1, DISPATCH_METHOD, {Obj(route.get()), I2(11)}), S_OK);
    const auto points = [&] {
        std::vector<LONG> r;
        for (LONG i = 0; i < 2; ++i) {
            LONG dev = 0, radius = 0, speed = 0;
            route->GetPoint(i, nullptr, nullptr, &dev, nullptr, &radius, nullptr, nullptr);
            route->GetSpeed(i, &speed);
            r.insert(r.end(), {speed, radius, dev});
        }
        return r;
    };
    const std::vector<LONG> before = points();
    ASSERT_EQ(before, (std::vector<LONG>{9, 100, 3, 9, 100, 3}));
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    // Values from just past LONG max (2147483648) up to 1e300, both infinities, NaN, and values
    // below LONG min. Each must be refused before anything is written.
    const double refused[] = {3e9, 2147483648.0, 1e10, 1e300, inf, -inf, nan, -3e9};
    const struct {
        const char16_t* name;
        DISPID id;
    } puts[] = {{u"Speed", 10}, {u"Radius", 11}, {u"Deviation", 5}};
    // For each of the three putters, every refused value returns E_INVALIDARG and leaves all six
    // stored numbers as they were.
    for (const auto& m : puts)
        for (double v : refused) {
            SCOPED_TRACE(::testing::Message() << zl::Utf16ToUtf8(m.name) << " " << v);
            EXPECT_EQ(s.Call(m.name, m.id, DISPATCH_PROPERTYPUT, {R8(v)}), E_INVALIDARG);
            EXPECT_EQ(points(), before);
        }
    for (double v : refused) {
        if (v < 0) continue;  // a negative economic speed means the default
        SCOPED_TRACE(v);
        // A refused economic speed also keeps the list's three rows: two points and the new-point
        // row.
        EXPECT_EQ(s.Call(u"AttachRoute", 1, DISPATCH_METHOD, {Obj(route.get()), R8(v)}), E_INVALIDARG);
        EXPECT_EQ(g->getRowCount(), 3) << "the list keeps what it showed";
    }
    // The largest whole number each column holds.
    const double most = 2147483647.75;
    for (const auto& m : puts) EXPECT_EQ(s.Call(m.name, m.id, DISPATCH_PROPERTYPUT, {R8(most)}), S_OK);
    EXPECT_EQ(points(), std::vector<LONG>(6, 2147483647));
    ASSERT_EQ(s.Call(u"AttachRoute", 1, DISPATCH_METHOD, {Obj(route.get()), R8(most)}), S_OK);

    // The route's own defaults and flag word beyond a LONG: a new point
    // takes radius and deviation 0, and the passage cell stays empty.
    ASSERT_EQ(route->PutProperty(xrp_DefaultRadius, 1e10), S_OK);
    ASSERT_EQ(route->PutProperty(xrp_DefaultDeviation, -inf), S_OK);
    ASSERT_EQ(route->PutProperty(xrp_ExtraPoint, 0), S_OK);
    ASSERT_EQ(route->PutProperty(xrp_ExtraField, double(xef_SafeStat)), S_OK);
    ASSERT_EQ(route->PutProperty(xrp_ExtraValue, 1e300), S_OK);
    // Reattaching reads those values again. The passage cell of row 0 stays empty, and the point
    // typed into the new-point row gets radius 0 and deviation 0.
    ASSERT_EQ(s.Call(u"AttachRoute", 1, DISPATCH_METHOD, {Obj(route.get()), I2(11)}), S_OK);
    ASSERT_GE(g->findColumn("In Port"), 0);
    EXPECT_STREQ(g->getCellText(g->findColumn("In Port"), 0).c_str(), "");
    ClickCell(g, g->findColumn("LAT"), 2);
    ASSERT_TRUE(g->editOpen());
    TypeOver("6300000N");
    LONG count = 0, dev = -1, radius = -1;
    route->GetCount(&count);
    ASSERT_EQ(count, 3);
    route->GetPoint(2, nullptr, nullptr, &dev, nullptr, &radius, nullptr, nullptr);
    EXPECT_EQ(radius, 0);
    EXPECT_EQ(dev, 0);
}

// The type library describes the members that write through several
// [out] values with their types and parameter names.
void ExpectMember(ITypeInfo* info, MEMBERID id, INVOKEKIND kind, VARTYPE result, const std::vector<VARTYPE>& params,
                  const std::string& names) {
    // Only the function count is needed from the type attributes, so they are released before the
    // descriptions are walked.
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    const WORD functions = attr->cFuncs;
    info->ReleaseTypeAttr(attr);
    for (UINT f = 0; f < functions; ++f) {
        FUNCDESC* fd = nullptr;
        ASSERT_EQ(info->GetFuncDesc(f, &fd), S_OK);
        // A property's get and put share one member id, so both the id and the invoke kind must
        // match.
        if (fd->memid != id || fd->invkind != kind) {
            info->ReleaseFuncDesc(fd);
            continue;
        }
        EXPECT_EQ(fd->elemdescFunc.tdesc.vt, result) << id;
        std::vector<VARTYPE> got;
        for (SHORT i = 0; i < fd->cParams; ++i) got.push_back(fd->lprgelemdescParam[i].tdesc.vt);
        EXPECT_EQ(got, params) << id;
        info->ReleaseFuncDesc(fd);
        // GetNames returns the member's name followed by its parameter names, at most ten. They
        // are joined with single spaces for one comparison.
        BSTR all[10] = {};
        UINT count = 0;
        ASSERT_EQ(info->GetNames(id, all, 10, &count), S_OK);
        std::string joined;
        for (UINT i = 0; i < count; ++i) joined += (i ? " " : "") + zl::BstrToUtf8(all[i]), SysFreeString(all[i]);
        EXPECT_EQ(joined, names);
        // The first match ends the search. Falling out of the loop means no function had this id
        // and kind.
        return;
    }
    ADD_FAILURE() << "no member " << id;
}

TEST_F(ControlScripts, ScheduleEveryMemberAsAScriptCallsIt) {
    constexpr double kStart = 46174.0 + 8.0 / 24;  // 1 June 2026 08:00
    ComPtr<IXRoute> route;
    const std::u16string name =
        MakeRoute("Scripted", {{"Bergen", 60.39, 5.32}, {"Korsfjord", 60.15, 5.05}, {"", 60.12, 4.95}}, &route);
    ComPtr<IZLScheduleAdmin> admin;
    ASSERT_EQ(xmarlin->QueryInterface(IZLScheduleAdmin::iid, admin.put_void()), S_OK);
    ASSERT_EQ(admin->put_ScheduleStartTime(B(name), kStart), S_OK);
    auto schedule = MakeByProgId<IZLSchedule>(u"ZLCL.ZLSchedule", RECT{0, 0, 1000, 300});
    ASSERT_TRUE(schedule);
    ComPtr<IDispatch> disp = schedule.as<IDispatch>();
    Script s(disp.get());
    Var result;

    // As with the direct call, Attach before Initialize is refused with E_ACCESSDENIED.
    EXPECT_EQ(s.Call(u"Attach", 2, DISPATCH_METHOD, {Str(name)}), E_ACCESSDENIED) << "no administrator yet";
    ASSERT_EQ(s.Call(u"initialize", 1, DISPATCH_METHOD, {Obj(xmarlin.get())}), S_OK);
    ASSERT_EQ(s.Call(u"ATTACH", 2, DISPATCH_METHOD, {Str(name)}), S_OK);
    // The attached-schedule property returns the name given to Attach.
    ASSERT_EQ(s.Call(u"attachedschedule", 3, DISPATCH_PROPERTYGET, {}, &result.v), S_OK);
    EXPECT_EQ(Text(result.v), name);
    ASSERT_EQ(s.Call(u"Count", 7, DISPATCH_PROPERTYGET, {}, &result.v), S_OK);
    EXPECT_EQ(Number(result.v), 3.0);
    ASSERT_EQ(s.Call(u"IsModified", 4, DISPATCH_PROPERTYGET, {}, &result.v), S_OK);
    EXPECT_EQ(result.v.vt, VT_I4);
    EXPECT_EQ(Number(result.v), 0.0);

    // Every text of a row through the script's variables; a variable left
    // out stays the script's own.
    Var wp, wpName, arrival, departure, ttg, speed, stop;
    // The row index is passed as text, and all seven texts come back through VT_BYREF variables.
    ASSERT_EQ(s.Call(u"GetPoint", 8, DISPATCH_METHOD,
                     {Str(u"0"), wp.Ref(), wpName.Ref(), arrival.Ref(), departure.Ref(), ttg.Ref(), speed.Ref(),
                      stop.Ref()}),
              S_OK);
    // The first row has no arrival, and its departure is the start time set through the
    // administrator.
    EXPECT_EQ(std::vector<std::u16string>({wp.text(), wpName.text(), arrival.text(), departure.text(), speed.text()}),
              std::vector<std::u16string>({u"1", u"Bergen", u"", u"01-06-2026   08:00", u"10"}));
    EXPECT_NE(ttg.text(), u"<not text>");
    EXPECT_NE(stop.text(), u"<not text>");
    Var second;
    // Missing() skips the waypoint-number slot, so the next variable receives the name.
    ASSERT_EQ(s.Call(u"getpoint", 8, DISPATCH_METHOD, {I2(1), Missing(), second.Ref()}), S_OK);
    EXPECT_EQ(second.text(), u"Korsfjord");
    // Index 3 is one past the last of three rows, so the call is refused.
    EXPECT_EQ(s.Call(u"GETPOINT", 8, DISPATCH_METHOD, {R8(3), wp.Ref()}), E_INVALIDARG);
    EXPECT_EQ(wp.text(), u"1") << "a refused row writes nothing";

    Var departs;
    // The optional departure date is written through the variable as VT_R8 holding the start time.
    // The result is the total time in seconds.
    ASSERT_EQ(s.Call(u"TotalTime", 6, DISPATCH_PROPERTYGET, {departs.Ref()}, &result.v), S_OK);
    const double seconds = Number(result.v);
    EXPECT_GT(seconds, 0.0);
    EXPECT_EQ(departs.v.vt, VT_R8);
    EXPECT_NEAR(Number(departs.v), kStart, 1e-9);
    // Leaving the date out, or passing Missing(), yields the same seconds.
    ASSERT_EQ(s.Call(u"totaltime", 6, DISPATCH_PROPERTYGET, {}, &result.v), S_OK) << "the departure date left out";
    EXPECT_EQ(Number(result.v), seconds);
    ASSERT_EQ(s.Call(u"totaltime", 6, DISPATCH_PROPERTYGET, {Missing()}, &result.v), S_OK);
    EXPECT_EQ(Number(result.v), seconds);

    ASSERT_EQ(s.Call(u"ShowNamedWP", 5, DISPATCH_METHOD, {Bool(true)}), S_OK);
    ASSERT_EQ(s.Call(u"count", 7, DISPATCH_PROPERTYGET, {}, &result.v), S_OK);
    EXPECT_EQ(Number(result.v), 3.0) << "the unnamed waypoint is the last";
    ASSERT_EQ(s.Call(u"Units", 10, DISPATCH_PROPERTYPUT, {Str(u"2")}), S_OK);
    ASSERT_EQ(s.Call(u"UNITS", 10, DISPATCH_PROPERTYGET, {}, &result.v), S_OK);
    EXPECT_EQ(Number(result.v), 2.0);
    toolkit::cXGrid* g = Grid(schedule.get());
    ASSERT_NE(g, nullptr);
    EXPECT_STREQ(g->getColumnAlias(6).c_str(), "Distance (km)");

    // A point added on the chart: the schedule is modified; Refresh re-reads the route.
    route->InsertPoint(3, 4.7, 59.3, 0, 0, 100, B(u"Utsira"));
    Pump();
    ASSERT_EQ(s.Call(u"ismodified", 4, DISPATCH_PROPERTYGET, {}, &result.v), S_OK);
    EXPECT_EQ(Number(result.v), 1.0);
    ASSERT_EQ(s.Call(u"Refresh", 9, DISPATCH_METHOD, {}), S_OK);
    ASSERT_EQ(s.Call(u"Count", 7, DISPATCH_PROPERTYGET, {}, &result.v), S_OK);
    // There are four points now, and the unnamed third one, no longer last, is hidden by
    // ShowNamedWP.
    EXPECT_EQ(Number(result.v), 3.0) << "Bergen, Korsfjord and the last, Utsira";

    ComPtr<ITypeInfo> info;
    ASSERT_EQ(disp->GetTypeInfo(0, 0, info.put()), S_OK);
    ASSERT_TRUE(info);
    // TotalTime's optional argument is a by-reference double. GetPoint takes a VT_I4 index and
    // seven by-reference BSTRs, named in that order.
    ExpectMember(info.get(), 6, INVOKE_PROPERTYGET, VT_R8, {VT_R8 | VT_BYREF}, "TotalTime pDepartureDate");
    ExpectMember(info.get(), 8, INVOKE_FUNC, VT_VOID,
                 {VT_I4, VT_BSTR | VT_BYREF, VT_BSTR | VT_BYREF, VT_BSTR | VT_BYREF, VT_BSTR | VT_BYREF,
                  VT_BSTR | VT_BYREF, VT_BSTR | VT_BYREF, VT_BSTR | VT_BYREF},
                 "GetPoint PointIndex pWPNumber pName pArrival pDeparture pTTG pSpeed pStopDur");
}

// What a host gives every control it holds: the colours (an array of the
// palette; anything else refused, and by the routes list an array its grid
// does not take), its parameters, and the size it asks for.
TEST_F(ControlScripts, HostColoursParametersAndPreferredSize) {
    struct Case {
        const char16_t* progId;
        // This is the expected result for a three-entry array: the routes list refuses it, the
        // other two accept it.
        HRESULT shortArray;
        LONG cx, cy;  // 0: computed from the font
    } cases[] = {{u"Marl.ZelmarRoutesList", E_INVALIDARG, 0, 0},
                 {u"Marl.ZelmarWPList", S_OK, 300, 200},
                 {u"ZLCL.ZLSchedule", S_OK, 300, 200}};
    // Fills a VT_I4 vector whose entry i is the toolkit colour of index i.
    auto palette = [](LONG size) {
        SAFEARRAY* a = SafeArrayCreateVector(VT_I4, 0, ULONG(size));
        for (LONG i = 0; i < size; ++i) {
            LONG v = LONG(toolkit::GetToolkitColor(int(i)));
            SafeArrayPutElement(a, &i, &v);
        }
        return a;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(zl::Utf16ToUtf8(c.progId));
        auto control = MakeByProgId<IUnknown>(c.progId, RECT{0, 0, 400, 300});
        ASSERT_TRUE(control);
        ComPtr<IHostedControl> hosted = control.as<IHostedControl>();
        ASSERT_TRUE(hosted);
        VARIANT colors;
        VariantInit(&colors);
        colors.vt = VT_I4;
        // A single VT_I4 rather than an array is refused by every control.
        EXPECT_EQ(hosted->SetColors(colors), E_INVALIDARG);
        SAFEARRAY* whole = palette(toolkit::kPaletteSize);
        SAFEARRAY* three = palette(3);
        colors.vt = VT_ARRAY | VT_I4;
        colors.parray = whole;
        EXPECT_EQ(hosted->SetColors(colors), S_OK);
        // The same array passed by reference through pparray is also accepted.
        colors.vt = VT_ARRAY | VT_I4 | VT_BYREF;
        colors.pparray = &whole;
        EXPECT_EQ(hosted->SetColors(colors), S_OK) << "by reference";
        colors.vt = VT_ARRAY | VT_I4;
        colors.parray = three;
        EXPECT_EQ(hosted->SetColors(colors), c.shortArray);
        // The test keeps ownership of both arrays and destroys them after the calls.
        SafeArrayDestroy(whole);
        SafeArrayDestroy(three);
        EXPECT_EQ(hosted->SetHostParams(1, 2), S_OK);
        LONG cx = 0, cy = 0;
        EXPECT_EQ(hosted->GetPreferredSize(&cx, &cy), S_OK);
        // A zero size means the routes list computes its size from the font, so only the other two
        // are compared.
        if (c.cx) {
            EXPECT_EQ(cx, c.cx);
            EXPECT_EQ(cy, c.cy);
        }
        // Every control rejects a null height pointer with E_POINTER.
        EXPECT_EQ(hosted->GetPreferredSize(&cx, nullptr), E_POINTER);
    }
}

}  // namespace
}  // namespace routestest
