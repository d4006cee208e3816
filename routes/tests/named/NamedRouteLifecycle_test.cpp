// Creating, loading, saving, closing, deleting and showing routes, and
// voyages: what reaches the database, the route objects, the canvas and the
// event sink, and in which order.
#include <cmath>

#include "Fixture.h"
#include "platform/oleauto.h"
#include "platform/faults.h"
#include "platform/systime.h"

namespace marlextest {
namespace {

using routes::E_ROUTE_EXISTS;
using Writes = std::vector<std::pair<LONG, double>>;

// A null pointer gives an empty result without any call, and a failed query leaves it empty too,
// so callers test the returned pointer rather than an HRESULT.
ComPtr<IXRoute> AsRoute(IUnknown* unk) {
    ComPtr<IXRoute> r;
    if (unk) unk->QueryInterface(IXRoute::iid, r.put_void());
    return r;
}

// The points of a route object as "lat,lon,dev,pass,rturn,name,speed,rhumb,stop" lines.
std::vector<std::string> Points(IXRoute* r) {
    // Reads each point with GetPoint and then fetches speed, rhumb line and stop duration by
    // separate calls, so one line shows everything a save writes for that point.
    std::vector<std::string> out;
    LONG n = 0;
    r->GetCount(&n);
    for (LONG i = 0; i < n; ++i) {
        double a = 0, b = 0;
        LONG dev = 0, pass = 0, rturn = 0, speed = 0, rhumb = 0, stop = 0;
        BSTR name = nullptr;
        // The trailing null skips the last output that GetPoint can return; the Points format does
        // not include it.
        r->GetPoint(i, &a, &b, &dev, &pass, &rturn, &name, nullptr);
        r->GetSpeed(i, &speed);
        r->GetRhumbLine(i, &rhumb);
        r->GetStopDuration(i, &stop);
        // snprintf truncates a line that would pass 160 bytes, so very long point names are cut
        // short in the comparison.
        char buf[160];
        std::snprintf(buf, sizeof buf, "%g,%g,%d,%d,%d,%s,%d,%d,%d", a, b, int(dev), int(pass), int(rturn),
                      S(name).c_str(), int(speed), int(rhumb), int(stop));
        // The name is freed only after S has copied it into the formatted line.
        SysFreeString(name);
        out.push_back(buf);
    }
    return out;
}

TEST_F(NamedAdminTest, CreateRouteAddsAnEmptyRouteThatReopens) {
    // Identifiers 0, 1 and 3 are taken, which leaves 2 as the first free one for the route created
    // below.
    AddRoute(0, "NORTH", {});
    AddRoute(1, "B", {});
    AddRoute(3, "D", {});
    ASSERT_EQ(Open(), S_OK);
    // Names are matched without regard to case, so "North" clashes with the stored "NORTH".
    EXPECT_EQ(admin_->CreateRoute(B("North")), E_ROUTE_EXISTS);
    EXPECT_EQ(admin_->CreateRoute(B("")), E_INVALIDARG);
    EXPECT_EQ(admin_->CreateRoute(nullptr), E_INVALIDARG);
    double before = 0, after = 0;
    SYSTEMTIME st;
    GetLocalTime(&st);
    // Variant time counts days, so the 1.0 / 86400 used below allows one second of slack on either
    // side of the creation time.
    SystemTimeToVariantTime(&st, &before);
    ASSERT_EQ(admin_->CreateRoute(B("Fresh")), S_OK);
    GetLocalTime(&st);
    SystemTimeToVariantTime(&st, &after);
    // Code 1 announces a creation and carries the name as the caller gave it.
    EXPECT_EQ(events_.log, (std::vector<std::string>{"1 Fresh"}));
    BSTR from = nullptr, to = nullptr;
    double start = 0;
    ASSERT_EQ(admin_->GetRouteInfo(V("fresh"), nullptr, &from, &to, &start), S_OK);
    EXPECT_EQ(S(from), "");
    EXPECT_EQ(S(to), "");
    EXPECT_GE(start, before - 1.0 / 86400);
    EXPECT_LE(start, after + 1.0 / 86400);
    SysFreeString(from);
    SysFreeString(to);
    // The first free identifier; ports stored as empty texts, not nulls.
    EXPECT_EQ(Query("select IDRoute, FromPort, ToPort from Routes where NameRoute = 'Fresh'"), "2||");
    // Reopening reads the database again; the three stored routes plus "Fresh" make four.
    ASSERT_EQ(Open(), S_OK);
    EXPECT_EQ(admin_->routes().size(), 4u);
}

TEST_F(NamedAdminTest, FirstRouteOfAnEmptyDatabaseGetsIdZero) {
    ASSERT_EQ(Open(), S_OK);
    ASSERT_EQ(admin_->CreateRoute(B("One")), S_OK);
    EXPECT_EQ(Query("select IDRoute from Routes"), "0");
    // Without a database nothing can be added.
    admin_->closeDatabase();
    EXPECT_EQ(admin_->CreateRoute(B("Two")), E_FAIL);
}

// Both administrators store and read points through the one route store: a
// route object's first coordinate goes into the column Lat, a critical
// point's first into the column Lon, whichever administrator wrote them.
TEST_F(NamedAdminTest, BothAdministratorsPairCoordinatesAndColumnsAlike) {
    // Uses the other fixture's administrator on the same database, so rows written by one are read
    // back by the other.
    routes::RouteAdmin& index = *marltest::RouteDbTest::admin_;
    ASSERT_EQ(marltest::RouteDbTest::Open(), S_OK);
    marltest::B both(u"Both");
    ASSERT_EQ(index.CreateRoute(both, crt_CreateRoute, 0, nullptr), S_OK);
    IXRoute* route = index.loadedRoutes().at(0).route.get();
    IXObjects* objects = index.loadedRoutes().at(0).objects.get();
    // The arguments after the index follow the Points order: 10.25 is the first coordinate, then
    // dev 3, pass 1 and rturn 400.
    ASSERT_EQ(route->InsertPoint(0, 10.25, 59.5, 3, 1, 400, B("Wp")), S_OK);
    ASSERT_EQ(objects->AddObject(B("0"), 10.5, 59.75, 0, 2.5, B("Cp"), B("CP")), S_OK);
    V byName("Both");
    ASSERT_EQ(index.SaveRoute(byName, nullptr), S_OK);
    EXPECT_EQ(Query("select Lat, Lon from WayPoints"), "10.25|59.5");
    EXPECT_EQ(Query("select Lon, Lat from CriticalPoints"), "10.5|59.75");

    ASSERT_EQ(Open(), S_OK);
    IUnknown* unkRoute = nullptr;
    IUnknown* unkPoints = nullptr;
    ASSERT_EQ(admin_->LoadRoute(B("Both"), canvas_.get(), &unkRoute, &unkPoints), S_OK);
    ComPtr<IXRoute> named = AsRoute(unkRoute);
    // Attach takes over the reference from LoadRoute, so unkPoints is not released by hand, while
    // unkRoute is released because AsRoute took a reference of its own.
    ComPtr<IXObjects> namedPoints = ComPtr<IUnknown>::Attach(unkPoints).as<IXObjects>();
    unkRoute->Release();
    // Stored without a speed: the default speed fills it.
    EXPECT_EQ(Points(named.get()), (std::vector<std::string>{"10.25,59.5,3,1,400,Wp,18,0,0"}));
    double first = 0, second = 0;
    ASSERT_EQ(namedPoints->GetObject(0, nullptr, &first, &second, nullptr, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(first, 10.5);
    EXPECT_EQ(second, 59.75);
    // Saving under "Back" writes a copy whose waypoints and critical points are checked by the
    // join below.
    ASSERT_EQ(admin_->SaveRoute(B("Both"), B("Back")), S_OK);
    EXPECT_EQ(Query("select w.Lat, w.Lon, c.Lon, c.Lat from WayPoints w, CriticalPoints c, Routes r "
                    "where r.NameRoute = 'Back' and w.IDRoute = r.IDRoute and c.IDRoute = r.IDRoute"),
              "10.25|59.5|10.5|59.75");
}

TEST_F(NamedAdminTest, IdentifiersStillHeldInTheDatabaseAreNotReused) {
    // Route 0 has no name (skipped on reading); points of a deleted route 1 remain.
    Exec("insert into Routes (NameRoute, FromPort, ToPort, IDRoute) values ('', 'a', 'b', 0)");
    AddRoute(1, "Gone", {{1, 2, 0}});
    // Leaves a critical point under identifier 2 with no route row, so 2 counts as taken as well.
    AddCriticalPoint(2, 0, 5, 6, 7, "orphan");
    // The Routes row of 1 goes, but its waypoint stays; together with 0 and 2 this forces the new
    // routes to take 3 and 4.
    Exec("delete from Routes where IDRoute = 1");
    ASSERT_EQ(Open(), S_OK);
    EXPECT_EQ(admin_->routes().size(), 0u);
    for (const char* name : {"First", "Second"}) ASSERT_EQ(admin_->CreateRoute(B(name)), S_OK) << name;
    EXPECT_EQ(Query("select IDRoute from Routes where NameRoute <> '' order by IDRoute"), "3;4");
    IUnknown* unk = nullptr;
    ASSERT_EQ(admin_->LoadRoute(B("First"), canvas_.get(), &unk, nullptr), S_OK);
    ComPtr<IXRoute> route = AsRoute(unk);
    unk->Release();
    LONG count = -1;
    route->GetCount(&count);
    // Route 3 reuses no old identifier, so it cannot pick up leftover waypoints and loads with
    // none.
    EXPECT_EQ(count, 0) << "no dead route's points";
}

TEST_F(NamedAdminTest, ARouteNamedWithABracketIsSavedAndLoadedButNotExported) {
    ASSERT_EQ(Open(), S_OK);
    ASSERT_EQ(admin_->CreateRoute(B("Kiel ] Riga")), S_OK);
    IUnknown* unk = nullptr;
    ASSERT_EQ(admin_->LoadRoute(B("Kiel ] Riga"), canvas_.get(), &unk, nullptr), S_OK);
    ComPtr<IXRoute> route = AsRoute(unk);
    unk->Release();
    // A null name for each inserted point; the save and the count below still work.
    B none(nullptr);
    ASSERT_EQ(route->InsertPoint(0, 7.5, 8.5, 1, 0, 2, none), S_OK);
    ASSERT_EQ(route->InsertPoint(1, 7.6, 8.6, 1, 0, 2, none), S_OK);
    ASSERT_EQ(admin_->SaveRoute(B("Kiel ] Riga"), nullptr), S_OK);
    EXPECT_EQ(Query("select count(*) from WayPoints w join Routes r on w.IDRoute = r.IDRoute "
                    "where r.NameRoute = 'Kiel ] Riga'"),
              "2");
    const std::string ini = File("out.ini");
    // The database takes a name with "]", but Export refuses it with E_INVALIDARG.
    EXPECT_EQ(admin_->Export(B("Kiel ] Riga"), B(ini)), E_INVALIDARG);  // refused, not a crash
}

TEST_F(NamedAdminTest, SavingARouteDeletedByAnotherProgramFails) {
    AddRoute(0, "A", {{1, 2, 0}, {3, 4, 10}});
    ASSERT_EQ(Open(), S_OK);
    IUnknown* unk = nullptr;
    ASSERT_EQ(admin_->LoadRoute(B("A"), canvas_.get(), &unk, nullptr), S_OK);
    unk->Release();
    // Removes the route row and its points behind the administrator's back while the route stays
    // loaded.
    for (const char* table : {"Routes", "WayPoints"}) Exec(std::string("delete from ") + table);
    EXPECT_EQ(admin_->SaveRoute(B("A"), nullptr), E_FAIL);
    // The failed save must not write points under an identifier that no longer has a route row.
    EXPECT_EQ(Query("select count(*) from WayPoints"), "0") << "no orphan points";
    // A failure in one save leaves the administrator able to go on; the new route is the only row.
    ASSERT_EQ(admin_->CreateRoute(B("Next")), S_OK);
    EXPECT_EQ(Query("select count(*) from Routes"), "1");
}

TEST_F(NamedAdminTest, LoadRouteFillsObjectsInOrderAndKeepsThem) {
    // From the expected lines, each tuple lists lat, lon, speed, stop, pass, dev, rturn, rhumb,
    // name; pass 0x23 comes back as 0x23 & 0x21 = 33.
    AddRoute(0, "North", {{10.5, 20.25, 0, 5, 0x23, 7, 300, 1, "A"}, {11, 21, 9, 6, 0, 8, 400, 0, "B"}});
    // Critical points are added out of index order so the check can show they come back ordered by
    // index.
    AddCriticalPoint(0, 1, 12, 22, 3.5, "second");
    AddCriticalPoint(0, 0, 11, 21, 1.25, "first");
    // The default speed 18.9 reaches a speed-0 waypoint truncated to 18, and the four values
    // reappear as writes 2=100, 1=50, 14=18.9 and 17=3 below.
    ASSERT_EQ(Open(100, 50, 18.9, 3), S_OK);
    IUnknown *unkRoute = nullptr, *unkObjects = nullptr;
    ASSERT_EQ(admin_->LoadRoute(B("north"), canvas_.get(), &unkRoute, &unkObjects), S_OK);
    ComPtr<IXRoute> route = AsRoute(unkRoute);
    ComPtr<IXObjects> objects;
    unkObjects->QueryInterface(IXObjects::iid, objects.put_void());
    // The out references are released because the ComPtrs above hold references of their own.
    unkRoute->Release();
    unkObjects->Release();
    // Speed 0 takes the default speed truncated; only pass bits 0x21 travel.
    EXPECT_EQ(Points(route.get()), (std::vector<std::string>{"10.5,20.25,7,33,300,A,18,1,5",
                                                             "11,21,8,0,400,B,9,0,6"}));
    routeobjects::RouteProbe probe;
    ASSERT_TRUE(routeobjects::ProbeRoute(route.get(), &probe));
    // Checks the exact sequence and order of property writes a load makes, followed by a single
    // refresh.
    EXPECT_EQ(probe.propertyWrites, (Writes{{5, 1}, {2, 100}, {1, 50}, {14, 18.9}, {4, 1}, {17, 3}, {7, 0},
                                            {15, 0}, {16, 0}, {7, 1}}));
    EXPECT_EQ(probe.refreshes, 1);
    LONG n = 0;
    objects->GetCount(&n);
    ASSERT_EQ(n, 2);
    BSTR key = nullptr, remark = nullptr, type = nullptr;
    double lon = 0, lat = 0, dot = 0;
    objects->GetObject(0, &key, &lon, &lat, nullptr, &dot, &remark, &type);
    EXPECT_EQ(S(key) + " " + S(remark) + " " + S(type), "0 first CP");
    EXPECT_EQ(lon, 21);  // the critical-points object takes longitude first
    EXPECT_EQ(lat, 11);
    EXPECT_EQ(dot, 1.25);
    SysFreeString(key);
    SysFreeString(remark);
    SysFreeString(type);

    // A load leaves exactly two objects on the canvas: the route, then the critical points.
    const auto names = routeobjects::CanvasObjects(canvas_.get());
    ASSERT_EQ(names.size(), 2u);
    // The canvas name holds the route object's address and the name as the caller typed it,
    // "north", not the stored "North".
    EXPECT_EQ(names[0], "LoadRoute " + std::to_string(reinterpret_cast<uintptr_t>(route.get())) + " <north>");
    EXPECT_EQ(names[1].rfind("LoadCPoints ", 0), 0u);
    LONG loaded = 0;
    EXPECT_EQ(admin_->IsRouteLoaded(B("NORTH"), &loaded), S_OK);
    EXPECT_EQ(loaded, 1);
    IUnknown* held = nullptr;
    // get_Route returns the very object LoadRoute returned, not a copy.
    ASSERT_EQ(admin_->get_Route(B("North"), &held), S_OK);
    EXPECT_EQ(AsRoute(held).get(), route.get());
    held->Release();
    // One event with code 2 for the load, carrying the caller's spelling.
    EXPECT_EQ(events_.log, (std::vector<std::string>{"2 north"}));
}

TEST_F(NamedAdminTest, LoadRouteRefusals) {
    AddRoute(0, "R", {{1, 2}});
    ASSERT_EQ(Open(), S_OK);
    ComPtr<IUnknown> notCanvas;
    // An XObjects instance is a valid COM object but not a canvas, which yields E_NOINTERFACE
    // below.
    ASSERT_EQ(CoCreateInstance(CLSID_XObjects, nullptr, CLSCTX_ALL, IUnknown::iid, notCanvas.put_void()), S_OK);
    IUnknown* out = nullptr;
    // An unknown name gives E_ACCESSDENIED here, where other members answer E_INVALIDARG or
    // E_FAIL.
    EXPECT_EQ(admin_->LoadRoute(B("Z"), canvas_.get(), &out, nullptr), E_ACCESSDENIED);
    EXPECT_EQ(admin_->LoadRoute(B("R"), nullptr, &out, nullptr), E_INVALIDARG);
    EXPECT_EQ(admin_->LoadRoute(B("R"), notCanvas.get(), &out, nullptr), E_NOINTERFACE);
    // A failed creation or attach passes its own HRESULT on; a failed fill is E_FAIL.
    const struct {
        const char* fail;
        HRESULT hr;
    } cases[] = {{"routeobjects.createroute", E_OUTOFMEMORY},
                 {"routeobjects.createobjects", E_OUTOFMEMORY},
                 {"routeobjects.attach", E_OUTOFMEMORY},
                 {"routeobjects.insertpoint", E_FAIL}};
    for (const auto& [fail, hr] : cases) {
        // Arms the named step to fail at once with E_OUTOFMEMORY; insertpoint's failure still
        // surfaces as E_FAIL.
        zl::faults::Arm(fail, 0, E_OUTOFMEMORY);
        IUnknown* objects = nullptr;
        EXPECT_EQ(admin_->LoadRoute(B("R"), canvas_.get(), &out, &objects), hr) << fail;
        // After any of these failures the out pointer stays null, the route is not marked loaded
        // and nothing is left on the canvas.
        EXPECT_EQ(out, nullptr);
        EXPECT_FALSE(admin_->routes()[0].loaded());
        EXPECT_TRUE(routeobjects::CanvasObjects(canvas_.get()).empty());
        // Reset clears the armed fault before the next case, so only one step fails per call.
        zl::faults::Reset();
    }
    // No failed load sends an event.
    EXPECT_TRUE(events_.log.empty());
}

// Only the canvas is kept, and that is enough to count as loaded.
TEST_F(NamedAdminTest, LoadWithoutObjectsStillMarksLoaded) {
    AddRoute(0, "R", {{1, 2}});
    ASSERT_EQ(Open(), S_OK);
    ASSERT_EQ(admin_->LoadRoute(B("R"), canvas_.get(), nullptr, nullptr), S_OK);
    EXPECT_TRUE(admin_->routes()[0].loaded());
    // A loaded route can be neither deleted nor loaded a second time; both refusals are
    // E_ACCESSDENIED.
    EXPECT_EQ(admin_->DeleteRoute(B("R")), E_ACCESSDENIED);
    EXPECT_EQ(admin_->LoadRoute(B("R"), canvas_.get(), nullptr, nullptr), E_ACCESSDENIED);
    ASSERT_EQ(admin_->CloseRoute(B("R")), S_OK);
    EXPECT_EQ(admin_->DeleteRoute(B("R")), S_OK);
    // Codes 2, 8 and 16 stand for load, close and delete, one event each; the refused calls send
    // none.
    EXPECT_EQ(events_.log, (std::vector<std::string>{"2 R", "8 R", "16 R"}));
}

TEST_F(NamedAdminTest, CloseRouteReleasesObjectsAndRefreshesTheCanvas) {
    AddRoute(0, "R", {{1, 2}});
    ASSERT_EQ(Open(), S_OK);
    IUnknown* out = nullptr;
    ASSERT_EQ(admin_->LoadRoute(B("R"), canvas_.get(), &out, nullptr), S_OK);
    out->Release();
    // Clearing the log leaves only what CloseRoute does to the canvas.
    routeobjects::ClearCanvasLog(canvas_.get());
    ASSERT_EQ(admin_->CloseRoute(B("r")), S_OK);
    const auto log = routeobjects::CanvasLog(canvas_.get());
    // Close detaches the route's canvas object, then updates and invalidates the area from 0,0 to
    // 100,100, in that order.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].rfind("detach LoadRoute", 0), 0u);
    EXPECT_EQ(log[1], "update");
    EXPECT_EQ(log[2], "invalidate 0 0 100 100");
    EXPECT_FALSE(admin_->routes()[0].loaded());
    // Closing a route that is not loaded is no error and still reports.
    EXPECT_EQ(admin_->CloseRoute(B("R")), S_OK);
    EXPECT_EQ(admin_->CloseRoute(B("Z")), E_INVALIDARG);
    // Each close reports with the caller's spelling, even when the route was not loaded; an
    // unknown name reports nothing.
    EXPECT_EQ(events_.log, (std::vector<std::string>{"2 R", "8 r", "8 R"}));
}

TEST_F(NamedAdminTest, SaveRouteWritesTheObjectsPoints) {
    // The third field is the speed: speed 0 is stored as 18, the default 18.9 truncated, and 10
    // stays 10.
    AddRoute(0, "A", {{1, 2, 0}, {3, 4, 10}});
    AddCriticalPoint(0, 0, 5, 6, 7, "cp");
    ASSERT_EQ(Open(100, 50, 18.9), S_OK);
    IUnknown *unk = nullptr, *unkObjects = nullptr;
    ASSERT_EQ(admin_->LoadRoute(B("A"), canvas_.get(), &unk, &unkObjects), S_OK);
    ComPtr<IXRoute> route = AsRoute(unk);
    ComPtr<IXObjects> objects;
    unkObjects->QueryInterface(IXObjects::iid, objects.put_void());
    unk->Release();
    unkObjects->Release();
    B name(nullptr);
    // Index 2 appends after the two loaded points; pass 0x23 is stored as 33, as in the load test.
    ASSERT_EQ(route->InsertPoint(2, 7.5, 8.5, 1, 0x23, 2, name), S_OK);
    route->PutSpeed(2, 11);
    route->PutStopDuration(2, 60);
    route->PutRhumbLine(2, 1);
    B key("9"), remark("added"), type("CP");
    // Stored with Lat 8.5 and Lon 9.5, so a critical point's first coordinate goes into Lon.
    objects->AddObject(key, 9.5, 8.5, 0, 2.5, remark, type);
    // Saving under the same name in other letters keeps the name.
    ASSERT_EQ(admin_->SaveRoute(B("A"), B("a")), S_OK);
    EXPECT_EQ(Query("select IndexWP, Lat, Lon, Dev, Pass, Rturn, Name, Speed, RhumbLine, StopDuration from WayPoints "
                    "order by IndexWP"),
              "0|1|2|50|0|200|W|18|0|0;1|3|4|50|0|200|W|10|0|0;2|7.5|8.5|1|33|2||11|1|60");
    EXPECT_EQ(Query("select IndexCP, Lat, Lon, DistanceOrTime, Name from CriticalPoints order by IndexCP"),
              "0|5|6|7|cp;1|8.5|9.5|2.5|added");
    // The save reports with the stored name "A", not the "a" it was given.
    EXPECT_EQ(events_.log.back(), "4 A");
    // Saving a name that is not stored gives E_INVALIDARG.
    EXPECT_EQ(admin_->SaveRoute(B("Z"), nullptr), E_INVALIDARG);
}

TEST_F(NamedAdminTest, SaveUnderNewNameMovesTheObjectsAndReportsInOrder) {
    AddRoute(0, "A", {{1, 2}, {3, 4}}, "Kiel", "Oslo", 45001.5);
    AddRoute(1, "Taken", {});
    ASSERT_EQ(Open(), S_OK);
    IUnknown* unk = nullptr;
    ASSERT_EQ(admin_->LoadRoute(B("A"), canvas_.get(), &unk, nullptr), S_OK);
    ComPtr<IXRoute> route = AsRoute(unk);
    unk->Release();
    // Clearing the log leaves only the events of the two saves below.
    events_.log.clear();
    // "TAKEN" clashes with "Taken" regardless of case; the refused save sends no event.
    EXPECT_EQ(admin_->SaveRoute(B("A"), B("TAKEN")), E_ROUTE_EXISTS);
    ASSERT_EQ(admin_->SaveRoute(B("A"), B("B")), S_OK);
    // A save under a new name closes A, creates B, loads B and saves B, and reports each step in
    // that order.
    EXPECT_EQ(events_.log, (std::vector<std::string>{"8 A", "1 B", "2 B", "4 B"}));
    // B takes the first free identifier, 2, and carries A's ports and start time.
    EXPECT_EQ(Query("select IDRoute, FromPort, ToPort, StartTime from Routes where NameRoute = 'B'"),
              "2|Kiel|Oslo|45001.5");
    // A keeps its points under 0, and B's copy sits under 2.
    EXPECT_EQ(Query("select IDRoute, IndexWP, Lat from WayPoints order by IDRoute, IndexWP"),
              "0|0|1;0|1|3;2|0|1;2|1|3");
    LONG loaded = -1;
    admin_->IsRouteLoaded(B("A"), &loaded);
    EXPECT_EQ(loaded, 0);
    admin_->IsRouteLoaded(B("B"), &loaded);
    EXPECT_EQ(loaded, 1);
    IUnknown* held = nullptr;
    ASSERT_EQ(admin_->get_Route(B("B"), &held), S_OK);
    // The object loaded as A is now held as B, so the caller's pointer stays valid.
    EXPECT_EQ(AsRoute(held).get(), route.get());
    held->Release();
}

TEST_F(NamedAdminTest, SavingANotLoadedRouteKeepsItsPoints) {
    AddRoute(0, "A", {{1, 2}});
    ASSERT_EQ(Open(), S_OK);
    // A route that is not loaded is saved from its stored record, so its waypoints stay.
    ASSERT_EQ(admin_->SaveRoute(B("A"), nullptr), S_OK);
    EXPECT_EQ(Query("select IDRoute, Lat from WayPoints"), "0|1");
    // Under a new name only the Routes fields travel.
    ASSERT_EQ(admin_->SaveRoute(B("A"), B("Copy")), S_OK);
    EXPECT_EQ(Query("select IDRoute, Lat from WayPoints"), "0|1");
    // Neither save of a route that is not loaded sends load or close events.
    EXPECT_EQ(events_.log, (std::vector<std::string>{"4 A", "1 Copy", "4 Copy"}));
}

// A save that fails half-way leaves the stored route as it was, keeps the
// objects where they were and reports nothing.
TEST_F(NamedAdminTest, FailedSaveChangesNothing) {
    AddRoute(0, "A", {{1, 2}, {3, 4}, {5, 6}});
    ASSERT_EQ(Open(), S_OK);
    IUnknown* unk = nullptr;
    ASSERT_EQ(admin_->LoadRoute(B("A"), canvas_.get(), &unk, nullptr), S_OK);
    ComPtr<IXRoute> route = AsRoute(unk);
    unk->Release();
    // Removing a point makes any successful save change WayPoints, so the snapshot below reveals a
    // partial write.
    route->DeletePoint(0);
    events_.log.clear();
    const std::string before = Query("select * from WayPoints order by IndexWP");
    struct Case {
        const char* point;
        int nth;
        const char* saveAs;
        HRESULT hr;
    };
    const Case cases[] = {
        {"ado.update", 2, nullptr, E_UNEXPECTED},
        {"ado.update", 3, "B", E_UNEXPECTED},
        {"ado.update", 1, "B", E_ROUTE_EXISTS},
        {"ado.execute", 1, nullptr, E_FAIL},
        {"ado.commit", 1, "B", E_FAIL},
    };
    for (const Case& c : cases) {
        // nth counts from one, and Arm receives nth - 1.
        zl::faults::Arm(c.point, c.nth - 1);
        EXPECT_EQ(admin_->SaveRoute(B("A"), B(c.saveAs)), c.hr) << c.point << " " << c.nth;
        // Disarming after each case means the checks below and the next case run without a fault.
        zl::faults::Disarm(c.point);
        EXPECT_EQ(Query("select * from WayPoints order by IndexWP"), before);
        EXPECT_EQ(Query("select count(*) from Routes"), "1");
        EXPECT_EQ(admin_->routes().size(), 1u);
        // A failed save under a new name leaves no extra row, no second entry and the route still
        // loaded.
        EXPECT_TRUE(admin_->routes()[0].loaded());
    }
    // A failure while reading the route object's points is reported as E_UNEXPECTED and still
    // writes nothing.
    zl::faults::Arm("routeobjects.getpoint", 1);
    EXPECT_EQ(admin_->SaveRoute(B("A"), nullptr), E_UNEXPECTED);
    EXPECT_EQ(Query("select * from WayPoints order by IndexWP"), before);
    EXPECT_TRUE(events_.log.empty());
}

TEST_F(NamedAdminTest, DeleteRouteRemovesEverythingOrNothing) {
    AddRoute(0, "A", {{1, 2}});
    AddCriticalPoint(0, 0, 1, 2, 3, "c");
    AddRoute(1, "B", {{5, 6}});
    ASSERT_EQ(Open(), S_OK);
    // Each of the first three execute calls fails in turn, and every time all three tables keep
    // their rows.
    for (int nth : {1, 2, 3}) {
        zl::faults::Arm("ado.execute", nth - 1);
        // "a" finds "A" regardless of case.
        EXPECT_EQ(admin_->DeleteRoute(B("a")), E_FAIL);
        zl::faults::Disarm("ado.execute");
        EXPECT_EQ(Query("select count(*) from Routes"), "2");
        EXPECT_EQ(Query("select count(*) from WayPoints"), "2");
        EXPECT_EQ(Query("select count(*) from CriticalPoints"), "1");
        EXPECT_EQ(admin_->routes().size(), 2u);
    }
    EXPECT_EQ(admin_->DeleteRoute(B("Z")), E_INVALIDARG);
    ASSERT_EQ(admin_->DeleteRoute(B("a")), S_OK);
    // Only route 1 and its waypoint remain; A's critical point goes along with it.
    EXPECT_EQ(Query("select IDRoute from Routes"), "1");
    EXPECT_EQ(Query("select IDRoute from WayPoints"), "1");
    EXPECT_EQ(Query("select count(*) from CriticalPoints"), "0");
    ASSERT_EQ(admin_->routes().size(), 1u);
    // One event with code 16 and the name as the caller typed it; failed deletes send none.
    EXPECT_EQ(events_.log, (std::vector<std::string>{"16 a"}));
}

TEST_F(NamedAdminTest, ViewRouteReversedIsNotKept) {
    AddRoute(0, "R", {{1, 2}, {3, 4}, {5, 6}});
    AddCriticalPoint(0, 0, 1, 1, 0, "first");
    AddCriticalPoint(0, 1, 2, 2, 0, "last");
    ASSERT_EQ(Open(), S_OK);
    IUnknown *unk = nullptr, *unkObjects = nullptr;
    // The flag 1 shows the route reversed: the last waypoint and the last critical point come
    // first.
    ASSERT_EQ(admin_->ViewRoute(B("R"), canvas_.get(), 1, &unk, &unkObjects), S_OK);
    ComPtr<IXRoute> route = AsRoute(unk);
    ComPtr<IXObjects> objects;
    unkObjects->QueryInterface(IXObjects::iid, objects.put_void());
    unk->Release();
    unkObjects->Release();
    const auto points = Points(route.get());
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[0].substr(0, 4), "5,6,");
    BSTR remark = nullptr;
    objects->GetObject(0, nullptr, nullptr, nullptr, nullptr, nullptr, &remark, nullptr);
    EXPECT_EQ(S(remark), "last");
    SysFreeString(remark);
    routeobjects::RouteProbe probe;
    ASSERT_TRUE(routeobjects::ProbeRoute(route.get(), &probe));
    // Only the last four writes are checked; here property 4 receives 2, where a load wrote 1.
    const Writes tail(probe.propertyWrites.end() - 4, probe.propertyWrites.end());
    EXPECT_EQ(tail, (Writes{{4, 2}, {15, 0}, {16, 0}, {7, 1}}));
    const auto names = routeobjects::CanvasObjects(canvas_.get());
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0].rfind("ViewRoute ", 0), 0u);
    EXPECT_EQ(names[1].rfind("ViewCPoints ", 0), 0u);
    // A view neither marks the route loaded nor keeps its objects.
    EXPECT_FALSE(admin_->routes()[0].loaded());
    IUnknown* none = nullptr;
    // An unknown name gives E_FAIL and leaves the out pointer null.
    EXPECT_EQ(admin_->ViewRoute(B("Z"), canvas_.get(), 0, &none, nullptr), E_FAIL);
    EXPECT_EQ(none, nullptr);
    // A view reports code 64.
    EXPECT_EQ(events_.log, (std::vector<std::string>{"64 R"}));
}

TEST_F(NamedAdminTest, VoyageLoadsAndReloads) {
    AddRoute(0, "R", {{1, 2}, {3, 4}});
    AddCriticalPoint(0, 0, 1, 1, 0, "c0");
    ASSERT_EQ(Open(), S_OK);
    // Without an events object only the route object is made.
    IUnknown *unk = nullptr, *unkEvents = nullptr;
    // With no events out pointer, the canvas holds just the one voyage object.
    ASSERT_EQ(admin_->LoadVoyage(B("R"), canvas_.get(), 0, &unk, nullptr), S_OK);
    EXPECT_EQ(routeobjects::CanvasObjects(canvas_.get()), (std::vector<std::string>{"Voyage R"}));
    unk->Release();
    ASSERT_EQ(admin_->LoadVoyage(B("R"), canvas_.get(), 0, &unk, &unkEvents), S_OK);
    ComPtr<IXRoute> route = AsRoute(unk);
    ComPtr<IXObjects> objects;
    unkEvents->QueryInterface(IXObjects::iid, objects.put_void());
    routeobjects::RouteProbe probe;
    ASSERT_TRUE(routeobjects::ProbeRoute(route.get(), &probe));
    EXPECT_EQ(probe.propertyWrites.back(), (std::pair<LONG, double>{7, 1}));
    // A voyage does not mark the route loaded.
    EXPECT_FALSE(admin_->routes()[0].loaded());

    // Adds a third waypoint (9,9) and a second critical point behind the administrator, so the
    // reload must read the database again.
    Exec("insert into WayPoints (IDRoute, IndexWP, Lat, Lon, Dev, Pass, Rturn, Name, Speed, RhumbLine, StopDuration) "
         "values (0, 2, 9, 9, 1, 0, 1, 'new', 5, 0, 0)");
    AddCriticalPoint(0, 1, 2, 2, 0, "c1");
    routeobjects::ClearCanvasLog(canvas_.get());
    // Reloading reversed puts the new last point (9,9) first and fills the existing objects in
    // place.
    ASSERT_EQ(admin_->ReloadVoyage(unk, unkEvents, B("R"), canvas_.get(), 1), S_OK);
    const auto points = Points(route.get());
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[0].substr(0, 4), "9,9,");
    LONG n = 0;
    objects->GetCount(&n);
    EXPECT_EQ(n, 2);
    // A reload only updates and invalidates the canvas; it attaches no new objects.
    EXPECT_EQ(routeobjects::CanvasLog(canvas_.get()),
              (std::vector<std::string>{"update", "invalidate 0 0 100 100"}));
    // Passing the events object where the route should be gives E_INVALIDARG, and an unknown name
    // gives E_FAIL.
    EXPECT_EQ(admin_->ReloadVoyage(unkEvents, nullptr, B("R"), nullptr, 0), E_INVALIDARG);
    EXPECT_EQ(admin_->ReloadVoyage(unk, nullptr, B("Z"), nullptr, 0), E_FAIL);
    unk->Release();
    unkEvents->Release();
    // Each load reports 256 and the successful reload 512; the refused reloads send nothing.
    EXPECT_EQ(events_.log, (std::vector<std::string>{"256 R", "256 R", "512 R"}));
}

}  // namespace
}  // namespace marlextest
