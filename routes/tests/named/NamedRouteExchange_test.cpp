// Route exchange: the bytes of the exchange section and the simulator file,
// importing forward and reversed with the defaults of missing keys, the
// section list, refusals, and files passed between both administrators.
#include "Fixture.h"
#include "routes/RouteAdmin.h"
#include "platform/profile.h"
#include "platform/faults.h"

namespace marlextest {
namespace {

using routes::E_ROUTE_EXISTS;

// Binary mode keeps the given "\r\n" endings as they are.
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
}

class ExchangeTest : public NamedAdminTest {
protected:
    // Three waypoints, the first at latitude 10.5 and longitude 20.25, with
    // stops 5, 6 and 7, and two critical points.
    void AddSample(int id = 0, const char* name = "R1") {
        // Wp fields run lat, lon, speed, stop, pass, dev, rturn, rhumb, name. The first point's
        // pass 0x21 is 33 in decimal, as the export writes it.
        AddRoute(id, name,
                 {{10.5, 20.25, 12, 5, 0x21, 5, 300, 1, "Start"}, {11, 21, 0, 6, 0, 6, 310, 0, "Mid"},
                  {12.125, -5, 14, 7, 1, 7, 320, 1, "End"}},
                 "Kiel", "Oslo", 45000.5);
        AddCriticalPoint(id, 0, 10.75, 20.5, 1.5, "Buoy");
        AddCriticalPoint(id, 1, 11.5, 21.5, 2.125, "Light");
    }
    // Rows come back in the form the expectations use: fields joined by "|", rows by ";", ordered
    // by IndexWP.
    std::string Waypoints(int id) {
        return Query("select IndexWP, Lat, Lon, Dev, Pass, Rturn, Name, Speed, RhumbLine, StopDuration from WayPoints "
                     "where IDRoute = " + std::to_string(id) + " order by IndexWP");
    }
    std::string CriticalPoints(int id) {
        return Query("select IndexCP, Lat, Lon, DistanceOrTime, Name from CriticalPoints where IDRoute = " +
                     std::to_string(id) + " order by IndexCP");
    }
    // Gives -1 when no route in the table has the name.
    LONG IdOf(const char* name) {
        for (const auto& r : admin_->routes())
            if (zl::Utf16ToUtf8(r.name) == name) return r.id;
        return -1;
    }
};

// The section takes the name exactly as passed ("r1"), and lines end in "\r\n". Each waypoint's
// Lat key holds the stored longitude and its Lon key the stored latitude, while critical points
// keep their order. The first and last stop durations are written as 0 and the middle one as
// stored. DOT has two decimals, so 2.125 becomes 2.12. The simulator file gets one line per
// waypoint, carrying the same pair as the Lat and Lon keys.
TEST_F(ExchangeTest, ExportWritesTheSectionAndTheSimulatorFile) {
    AddSample();
    ASSERT_EQ(Open(), S_OK);
    const std::string ini = File("route.ini");
    ASSERT_EQ(admin_->Export(B("r1"), B(ini)), S_OK);
    EXPECT_EQ(ReadFile(ini),
              "[r1]\r\n"
              "FromPort=Kiel\r\nToPort=Oslo\r\nDeparture=45000.5000000000000000\r\n"
              "Lat1=20.250000\r\nLon1=10.500000\r\nDev1=5\r\nPass1=33\r\nRturn1=300\r\nSpeed1=12\r\nRhumbLine1=1\r\n"
              "StopDuration1=0\r\nName1=Start\r\n"
              "Lat2=21.000000\r\nLon2=11.000000\r\nDev2=6\r\nPass2=0\r\nRturn2=310\r\nSpeed2=0\r\nRhumbLine2=0\r\n"
              "StopDuration2=6\r\nName2=Mid\r\n"
              "Lat3=-5.000000\r\nLon3=12.125000\r\nDev3=7\r\nPass3=1\r\nRturn3=320\r\nSpeed3=14\r\nRhumbLine3=1\r\n"
              "StopDuration3=0\r\nName3=End\r\n"
              "CPLat1=10.750000\r\nCPLon1=20.500000\r\nDOT1=1.50\r\nCPName1=Buoy\r\n"
              "CPLat2=11.500000\r\nCPLon2=21.500000\r\nDOT2=2.12\r\nCPName2=Light\r\n");
    EXPECT_EQ(ReadFile(File("route.sim")),
              "2000,20.250000,10.500000,0,18\r\n2000,21.000000,11.000000,0,18\r\n2000,-5.000000,12.125000,0,18\r\n");
}

// Points go out in index order, whatever order the table returns them in.
TEST_F(ExchangeTest, ExportFollowsTheIndexOrder) {
    // Without the indexes the table hands the rows out as they were added.
    Exec("drop index WayPointsByRoute");
    // Waypoints and critical points are inserted in index order 2, 0, 1, each with a coordinate
    // equal to its index. This shows which index each written row came from.
    Exec("drop index CriticalPointsByRoute");
    AddRoute(0, "R", {});
    for (int i : {2, 0, 1}) {
        Exec("insert into WayPoints (IDRoute, IndexWP, Lat, Lon, Dev, Pass, Rturn, Name, Speed, RhumbLine, "
             "StopDuration) values (0, " + std::to_string(i) + ", " + std::to_string(i) + ", 0, 0, 0, 0, 'w', 0, 0, 0)");
        AddCriticalPoint(0, i, i, 0, 0, ("c" + std::to_string(i)).c_str());
    }
    ASSERT_EQ(Open(), S_OK);
    ASSERT_EQ(admin_->Export(B("R"), B(File("order.ini"))), S_OK);
    EXPECT_EQ(ReadFile(File("order.sim")), "2000,0.000000,0.000000,0,18\r\n2000,0.000000,1.000000,0,18\r\n"
                                           "2000,0.000000,2.000000,0,18\r\n");
    const std::string text = ReadFile(File("order.ini"));
    // Critical points are numbered from 1 in index order: c0 is point 1, followed directly by
    // point 2 with coordinate 1.
    EXPECT_NE(text.find("CPName1=c0\r\nCPLat2=1.000000"), std::string::npos) << text;
}

TEST_F(ExchangeTest, ExportReplacesItsSectionAndKeepsOthers) {
    AddSample();
    AddRoute(1, "Short", {{1, 2}});
    ASSERT_EQ(Open(), S_OK);
    const std::string ini = File("route.ini");
    WriteText(ini, "[Other]\r\nA=1\r\n");
    // Exporting into a file that already has another section adds this one and leaves [Other] as
    // it was.
    ASSERT_EQ(admin_->Export(B("R1"), B(ini)), S_OK);
    // The same section again, now holding a shorter route.
    ASSERT_EQ(admin_->PutRouteInfo(V("R1"), B("Old"), nullptr, nullptr, 0.0), S_OK);
    // After the two renames, "R1" names the one-point route, so the second export writes a shorter
    // route into the same section.
    ASSERT_EQ(admin_->PutRouteInfo(V("Short"), B("R1"), nullptr, nullptr, 0.0), S_OK);
    ASSERT_EQ(admin_->Export(B("R1"), B(ini)), S_OK);
    const std::string text = ReadFile(ini);
    // The section appears once and has no Lat2 left, so it was replaced whole rather than merged.
    // "[R1]\r\n" is 6 characters, so the ports follow the header directly.
    EXPECT_EQ(text.find("[R1]"), text.rfind("[R1]"));
    EXPECT_NE(text.find("[Other]\r\nA=1\r\n"), std::string::npos);
    EXPECT_EQ(text.find("Lat2="), std::string::npos);
    EXPECT_EQ(text.find("FromPort=A\r\nToPort=B\r\n"), text.find("[R1]") + 6);
}

TEST_F(ExchangeTest, SimulatorFileNames) {
    using routes::NamedRouteAdmin;
    // The extension after the last dot of the final path part becomes "sim". When that part has no
    // dot, as in "route", "sim" is appended without one, even if a directory name has a dot. A
    // trailing dot gives ".sim".
    EXPECT_EQ(NamedRouteAdmin::SimulatorFileName("route.ini"), "route.sim");
    EXPECT_EQ(NamedRouteAdmin::SimulatorFileName("C:\\a.b\\route"), "C:\\a.b\\routesim");
    EXPECT_EQ(NamedRouteAdmin::SimulatorFileName("a.b/route"), "a.b/routesim");
    EXPECT_EQ(NamedRouteAdmin::SimulatorFileName("x/route.v2.ini"), "x/route.v2.sim");
    EXPECT_EQ(NamedRouteAdmin::SimulatorFileName("route."), "route.sim");

    AddSample();
    ASSERT_EQ(Open(), S_OK);
    std::filesystem::create_directories(dir_ / "a.b");
    ASSERT_EQ(admin_->Export(B("R1"), B(File("a.b/route"))), S_OK);
    // The export writes its simulator file at the derived path, inside the directory with a dot in
    // its name.
    EXPECT_TRUE(std::filesystem::exists(dir_ / "a.b" / "routesim"));
}

// Nothing is written for a route that is not there or a file not named.
TEST_F(ExchangeTest, ExportRefusalsLeaveFilesAlone) {
    AddSample();
    ASSERT_EQ(Open(), S_OK);
    const std::string ini = File("route.ini");
    WriteText(File("route.sim"), "kept\r\n");
    // An unknown route fails before any file is touched: the existing .sim keeps its text and no
    // .ini is created.
    EXPECT_EQ(admin_->Export(B("Nowhere"), B(ini)), E_INVALIDARG);
    EXPECT_EQ(ReadFile(File("route.sim")), "kept\r\n");
    EXPECT_FALSE(std::filesystem::exists(ini));
    // An empty or null file name is refused as well.
    EXPECT_EQ(admin_->Export(B("R1"), B("")), E_INVALIDARG);
    EXPECT_EQ(admin_->Export(B("R1"), nullptr), E_INVALIDARG);
}

TEST_F(ExchangeTest, ImportRoundTripKeepsTheColumns) {
    AddSample();
    ASSERT_EQ(Open(), S_OK);
    const std::string ini = File("route.ini");
    ASSERT_EQ(admin_->Export(B("R1"), B(ini)), S_OK);
    // When an entry is named, the output variant is not used and keeps its value.
    V untouched(LONG(123));
    ASSERT_EQ(admin_->Import(B("Copy"), B("R1"), B(ini), 0, &untouched), S_OK);
    EXPECT_EQ(untouched.vt, VT_I4);
    EXPECT_EQ(untouched.lVal, 123);
    const LONG id = IdOf("Copy");
    ASSERT_GE(id, 0);
    // Stops at the ends come back as 0; everything else as it was.
    EXPECT_EQ(Waypoints(id), "0|10.5|20.25|5|33|300|Start|12|1|0;1|11|21|6|0|310|Mid|0|0|6;"
                             "2|12.125|-5|7|1|320|End|14|1|0");
    // DOT was written with two decimals, so 2.125 comes back as 2.12.
    EXPECT_EQ(CriticalPoints(id), "0|10.75|20.5|1.5|Buoy;1|11.5|21.5|2.12|Light");
    EXPECT_EQ(Query("select FromPort, ToPort, StartTime from Routes where IDRoute = " + std::to_string(id)),
              "Kiel|Oslo|45000.5");
    // The import raises one Action event for the new route and leaves it unloaded.
    EXPECT_EQ(events_.log, (std::vector<std::string>{"1 Copy"}));
    EXPECT_FALSE(admin_->routes().back().loaded());
}

TEST_F(ExchangeTest, ImportReversedSwapsPortsAndWaypointsOnly) {
    AddSample();
    ASSERT_EQ(Open(), S_OK);
    const std::string ini = File("route.ini");
    ASSERT_EQ(admin_->Export(B("R1"), B(ini)), S_OK);
    // Mode 1 swaps the ports and reverses the waypoint order, each waypoint keeping its own
    // fields. The critical points stay as they were.
    ASSERT_EQ(admin_->Import(B("Back"), B("R1"), B(ini), 1, nullptr), S_OK);
    const LONG id = IdOf("Back");
    EXPECT_EQ(Query("select FromPort, ToPort from Routes where IDRoute = " + std::to_string(id)), "Oslo|Kiel");
    EXPECT_EQ(Waypoints(id), "0|12.125|-5|7|1|320|End|14|1|0;1|11|21|6|0|310|Mid|0|0|6;"
                             "2|10.5|20.25|5|33|300|Start|12|1|0");
    EXPECT_EQ(CriticalPoints(id), "0|10.75|20.5|1.5|Buoy;1|11.5|21.5|2.12|Light");
}

TEST_F(ExchangeTest, ImportDefaultsAndBrokenRuns) {
    // The defaults of missing keys come from these values. The bare waypoint shows deviation 50
    // and speed 18 from 18.9, along with the Lat/Lon swap and empty ports.
    ASSERT_EQ(Open(100, 50, 18.9), S_OK);
    const std::string ini = File("in.ini");
    WriteText(ini,
              "[Bare]\r\nLat1=20\r\nLon1=10\r\n"
              "[Gap]\r\nLat1=1\r\nLon1=2\r\nLat2=3\r\nLon2=4\r\nLat3=5\r\n"
              "[NoStart]\r\nLat2=1\r\nLon2=1\r\n"
              "[NaN]\r\nLat1=1\r\nLon1=2\r\nLat2=nan\r\nLon2=2\r\n"
              "[Far]\r\nLat1=1\r\nLon1=2\r\nCPLat1=1\r\nCPLon1=180.5\r\n");
    ASSERT_EQ(admin_->Import(B("Bare"), B("bare"), B(ini), 0, nullptr), S_OK);
    EXPECT_EQ(Waypoints(IdOf("Bare")), "0|10|20|50|0|200||18|0|0");
    EXPECT_EQ(Query("select FromPort, ToPort from Routes where NameRoute = 'Bare'"), "|");
    // Forward import stops at the first point that lacks a coordinate: Lat3 has no Lon3, so two
    // points are kept.
    ASSERT_EQ(admin_->Import(B("GapF"), B("Gap"), B(ini), 0, nullptr), S_OK);
    EXPECT_EQ(Query("select count(*) from WayPoints where IDRoute = " + std::to_string(IdOf("GapF"))), "2");
    // Reversed, the count of three ends at once on the missing Lon3.
    ASSERT_EQ(admin_->Import(B("GapR"), B("Gap"), B(ini), 1, nullptr), S_OK);
    EXPECT_EQ(Query("select count(*) from WayPoints where IDRoute = " + std::to_string(IdOf("GapR"))), "0");

    struct Case {
        const char* route;
        const char* entry;
        std::string file;
        HRESULT hr;
    };
    // A section without point 1, a coordinate that is not finite or is out of range (a critical
    // longitude of 180.5), a missing section and a missing file are all E_INVALIDARG. A name
    // already used in any case is E_ROUTE_EXISTS, and an empty route name is refused too.
    const Case cases[] = {
        {"X", "NoStart", ini, E_INVALIDARG},
        {"X", "NaN", ini, E_INVALIDARG},  // a coordinate that is not finite, or out of range
        {"X", "Far", ini, E_INVALIDARG},
        {"X", "Missing", ini, E_INVALIDARG},
        {"X", "Bare", File("none.ini"), E_INVALIDARG},
        {"BARE", "Bare", ini, E_ROUTE_EXISTS},
        {"", "Bare", ini, E_INVALIDARG},
    };
    for (const Case& c : cases) EXPECT_EQ(admin_->Import(B(c.route), B(c.entry), B(c.file), 0, nullptr), c.hr) << c.entry;
    // Only Bare, GapF and GapR were created; no refused import adds a route.
    EXPECT_EQ(admin_->routes().size(), 3u);
}

TEST_F(ExchangeTest, FailedImportLeavesNoRoute) {
    AddSample();
    ASSERT_EQ(Open(), S_OK);
    const std::string ini = File("route.ini");
    ASSERT_EQ(admin_->Export(B("R1"), B(ini)), S_OK);
    // The update fault is armed at three points of the import. A failure at the first point
    // returns E_FAIL and the later ones E_UNEXPECTED. After each, the database and the table hold
    // only the sample route, so a partly written route is removed.
    for (int nth : {1, 3, 5}) {
        zl::faults::Arm("ado.update", nth - 1);
        EXPECT_EQ(admin_->Import(B("Copy"), B("R1"), B(ini), 0, nullptr), nth == 1 ? E_FAIL : E_UNEXPECTED);
        zl::faults::Disarm("ado.update");
        EXPECT_EQ(Query("select count(*) from Routes"), "1");
        EXPECT_EQ(Query("select count(*) from WayPoints"), "3");
        EXPECT_EQ(Query("select count(*) from CriticalPoints"), "2");
        EXPECT_EQ(admin_->routes().size(), 1u);
    }
    // No failed import raises an event.
    EXPECT_TRUE(events_.log.empty());
}

TEST_F(ExchangeTest, SectionList) {
    ASSERT_EQ(Open(), S_OK);
    const std::string ini = File("list.ini");
    WriteText(ini, "[A]\r\nk=1\r\n[BC]\r\n");
    V list;
    // With no entry named, Import returns the section names as a zero-based byte array. Each name
    // ends in a zero byte and one more zero byte ends the list: "A\0BC\0\0" is 6 bytes, upper
    // bound 5. No route is created.
    ASSERT_EQ(admin_->Import(B("Route"), nullptr, B(ini), 0, &list), S_OK);
    ASSERT_EQ(list.vt, VT_ARRAY | VT_UI1);
    LONG lo = -1, hi = -1;
    SafeArrayGetLBound(list.parray, 1, &lo);
    SafeArrayGetUBound(list.parray, 1, &hi);
    EXPECT_EQ(lo, 0);
    ASSERT_EQ(hi, 5);
    void* data = nullptr;
    SafeArrayAccessData(list.parray, &data);
    EXPECT_EQ(std::string(static_cast<char*>(data), 6), std::string("A\0BC\0\0", 6));
    SafeArrayUnaccessData(list.parray);
    EXPECT_TRUE(admin_->routes().empty());

    V none;
    WriteText(File("empty.ini"), "");
    // An empty or missing file gives S_OK with an empty variant. A missing file name, or a list
    // request without an output variant, is E_INVALIDARG.
    EXPECT_EQ(admin_->Import(nullptr, B("A"), B(File("empty.ini")), 0, &none), S_OK);
    EXPECT_EQ(none.vt, VT_EMPTY);
    EXPECT_EQ(admin_->Import(nullptr, nullptr, B(File("missing.ini")), 0, &none), S_OK);
    EXPECT_EQ(none.vt, VT_EMPTY);
    EXPECT_EQ(admin_->Import(nullptr, nullptr, nullptr, 0, &none), E_INVALIDARG);
    EXPECT_EQ(admin_->Import(nullptr, nullptr, B(ini), 0, nullptr), E_INVALIDARG);
}

// Both administrators read each other's exchange files: what one exports
// the other imports with the same coordinates in the same columns.
TEST_F(ExchangeTest, FilesPassBetweenBothAdministrators) {
    const std::string otherDb = File("Other.mdb");
    // A second database held by the index-addressed RouteAdmin, which builds the route that this
    // administrator then imports.
    ASSERT_EQ(routes::CreateRouteDatabase(otherDb.c_str()), S_OK);
    routes::RouteAdmin index;
    B otherPath(otherDb);
    ASSERT_EQ(index.Initialize(otherPath, canvas_.get(), 500, 5, 12), S_OK);
    BSTR created = nullptr;
    ASSERT_EQ(index.CreateRoute(B("Kiel - Riga"), crt_CreateRoute, 0, &created), S_OK);
    SysFreeString(created);
    IXRoute* route = index.loadedRoutes().at(0).route.get();
    const struct {
        double a, b;
        LONG flags, speed, stop, rhumb;
        const char* name;
    } points[] = {{10.15, 54.33, 1, 10, 0, 1, "Kiel"}, {12, 54.4, 0x21, 14, 1800, 0, "Gedser"},
                  {24.1, 57, 1, 8, 0, 1, "Riga"}};
    for (LONG i = 0; i < 3; ++i) {
        // The first coordinate given to InsertPoint arrives as Lat after import, and the second as
        // Lon.
        ASSERT_EQ(route->InsertPoint(i, points[i].a, points[i].b, 5, points[i].flags, 500, B(points[i].name)), S_OK);
        route->PutSpeed(i, points[i].speed);
        route->PutStopDuration(i, points[i].stop);
        route->PutRhumbLine(i, points[i].rhumb);
    }
    IXObjects* objects = index.loadedRoutes().at(0).objects.get();
    // This critical point's coordinates arrive in the other order: 11.5 is read back as Lon and
    // 54.5 as Lat.
    ASSERT_EQ(objects->AddObject(B("0"), 11.5, 54.5, 0, 3.5, B("Fehmarn"), B("CP")), S_OK);
    V byName("Kiel - Riga");
    // The route is saved first so that the export reads the points from the database.
    ASSERT_EQ(index.SaveRoute(byName, nullptr), S_OK);
    const std::string fromIndex = File("from-index.ini");
    ASSERT_EQ(index.Export(B("Kiel - Riga"), B(fromIndex)), S_OK);

    ASSERT_EQ(Open(), S_OK);
    ASSERT_EQ(admin_->Import(B("Imported"), B("Kiel - Riga"), B(fromIndex), 0, nullptr), S_OK);
    const LONG id = IdOf("Imported");
    EXPECT_EQ(Waypoints(id), "0|10.15|54.33|5|1|500|Kiel|10|1|0;1|12|54.4|5|33|500|Gedser|14|0|1800;"
                             "2|24.1|57|5|1|500|Riga|8|1|0");
    EXPECT_EQ(CriticalPoints(id), "0|54.5|11.5|3.5|Fehmarn");

    // And back: this administrator's file read by the other one.
    const std::string fromNamed = File("from-named.ini");
    ASSERT_EQ(admin_->Export(B("Imported"), B(fromNamed)), S_OK);
    // The return trip imports this administrator's export into the other database. Its waypoint
    // rows are read there directly and must match the first import.
    ASSERT_EQ(index.Import(B("Returned"), B("Imported"), B(fromNamed), 0, nullptr), S_OK);
    routes::RouteConnection c;
    ASSERT_EQ(c.connect((u"Provider=Microsoft.Jet.OLEDB.4.0;data source=" + zl::Utf8ToUtf16(otherDb)).c_str()), S_OK);
    routes::RouteRecordsetWrapper rs;
    ASSERT_EQ(rs.openOnConnection("select w.IndexWP, w.Lat, w.Lon, w.Dev, w.Pass, w.Rturn, w.Name, w.Speed, "
                                  "w.RhumbLine, w.StopDuration from WayPoints w, Routes r where r.IDRoute = w.IDRoute "
                                  "and r.NameRoute = 'Returned' order by w.IndexWP",
                                  &c, adOpenKeyset),
              S_OK);
    std::string rows;
    for (HRESULT mv = rs.move(-1); mv == S_OK; mv = rs.move(-2)) {
        if (!rows.empty()) rows += ";";
        for (LONG f = 0; f < rs.fieldCount(); ++f) {
            zl::Variant v, t;
            rs.getValueAt(f, v.put());
            // Each field is turned into text so that it compares in the same form as Query gives.
            VariantChangeType(t.ptr(), v.ptr(), 0, VT_BSTR);
            rows += (f ? "|" : "") + S(t.ptr()->bstrVal);
        }
    }
    EXPECT_EQ(rows, "0|10.15|54.33|5|1|500|Kiel|10|1|0;1|12|54.4|5|33|500|Gedser|14|0|1800;"
                    "2|24.1|57|5|1|500|Riga|8|1|0");
}

}  // namespace
}  // namespace marlextest
