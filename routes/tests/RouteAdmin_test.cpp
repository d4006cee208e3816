// The administrator's database road: opening, creating, loading, closing,
// saving, deleting and the route queries.
#include "Fixture.h"

#include "toolkit/base/RegistryKeyPath.h"

using namespace toolkit::base;

namespace marltest {
namespace {

// Initialize with a path that has no database behind it answers E_INVALIDARG, yet it still builds
// the connection string as the provider prefix plus that path.
TEST_F(RouteDbTest, InitializeChoosesPathAndConnectionString) {
    const std::u16string def = u"Provider = Microsoft.Jet.OLEDB.4.0;data source=";
    B none(u"");
    B missing(u"C:\\Data\\Routes.mdb");
    EXPECT_EQ(admin_->Initialize(missing, nullptr, 0, 0, 0), E_INVALIDARG);
    EXPECT_EQ(admin_->connectionString(), def + u"C:\\Data\\Routes.mdb");
    // A second call rebuilds the string instead of appending the path again.
    EXPECT_EQ(admin_->Initialize(missing, nullptr, 0, 0, 0), E_INVALIDARG);
    EXPECT_EQ(admin_->connectionString(), def + u"C:\\Data\\Routes.mdb");

    const RegistryKeyPath key(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zelmar");
    const struct {
        const char* userDb;
        std::u16string path;
    } cases[] = {
        {"D:\\Charts\\User\\user.mdb", u"D:\\Charts\\User\\Routes.mdb"},
        {"D:/Charts/", u"D:/Charts/Routes.mdb"},
        {"user.mdb", u""},
    };
    // Each case writes UserDB and then initializes with an empty path. A file path gives
    // Routes.mdb in that file's folder, and a folder with a trailing separator gives Routes.mdb
    // inside it. A bare file name with no folder gives an empty path.
    for (const auto& c : cases) {
        ASSERT_TRUE(key.writeString("Pelagonv3\\Enum", "UserDB", c.userDb));
        EXPECT_EQ(admin_->Initialize(none, nullptr, 0, 0, 0), E_INVALIDARG) << c.userDb;
        EXPECT_EQ(admin_->connectionString(), def + c.path) << c.userDb;
    }
    // UserDB naming a file in the database's folder opens Routes.mdb there.
    ASSERT_TRUE(key.writeString("Pelagonv3\\Enum", "UserDB", (dir_ / "user.mdb").c_str()));
    // With UserDB naming a file in the fixture's folder, where Routes.mdb exists, the call
    // succeeds and keeps the canvas passed in.
    EXPECT_EQ(admin_->Initialize(none, canvas_.get(), 1, 2, 3), S_OK);
    EXPECT_EQ(admin_->databasePath(), zl::Utf8ToUtf16((dir_ / "Routes.mdb").string()));
    EXPECT_EQ(admin_->canvas(), canvas_.get());

    // The registry's connection string, and the one set through the property.
    ASSERT_TRUE(key.writeString(nullptr, "ConnectionString", "Provider=Microsoft.Jet.OLEDB.4.0;data source="));
    // A ConnectionString value on the key itself replaces the built-in prefix, and Open appends
    // the database path to it.
    EXPECT_EQ(Open(), S_OK);
    EXPECT_EQ(admin_->connectionString(), u"Provider=Microsoft.Jet.OLEDB.4.0;data source=" + zl::Utf8ToUtf16(db_));
    V setting(std::u16string(u"Provider=Microsoft.Jet.OLEDB.4.0; data source=")), empty;
    // A prefix set through rap_ConnectionString takes over from the registry's. The two Opens in a
    // row check that the path is appended once, not once per Open.
    EXPECT_EQ(admin_->put_Property(rap_ConnectionString, setting, empty), S_OK);
    EXPECT_EQ(Open(), S_OK);
    EXPECT_EQ(Open(), S_OK);
    V got;
    EXPECT_EQ(admin_->get_Property(rap_ConnectionString, empty, &got), S_OK);
    EXPECT_EQ(std::u16string(got.bstrVal), u"Provider=Microsoft.Jet.OLEDB.4.0; data source=" + zl::Utf8ToUtf16(db_));
}

// An object that is not a canvas is still accepted: Initialize succeeds but keeps no canvas, and a
// null canvas succeeds as well.
TEST_F(RouteDbTest, InitializeWithoutCanvasInterface) {
    ComPtr<IXRoute> notACanvas = MakeRoute({});
    B path(zl::Utf8ToUtf16(db_));
    EXPECT_EQ(admin_->Initialize(path, notACanvas.get(), 0, 0, 0), S_OK);
    EXPECT_EQ(admin_->canvas(), nullptr);
    EXPECT_EQ(admin_->Initialize(path, nullptr, 0, 0, 0), S_OK);
}

// A created route takes the lowest identifier not yet in Routes. Taken ids 0 1 3 give 2, ids 1 2
// give 0, an empty table gives 0, and ids 0 1 2 give 3.
TEST_F(RouteDbTest, CreatePicksFreeNamesAndIdentifiers) {
    const struct {
        const char* ids;
        LONG expected;
    } cases[] = {{"0 1 3", 2}, {"1 2", 0}, {"", 0}, {"0 1 2", 3}};
    for (const auto& c : cases) {
        Exec("delete from Routes");
        std::istringstream in(c.ids);
        int id;
        while (in >> id) Exec("insert into Routes (NameRoute, IDRoute) values ('Stored" + std::to_string(id) + "', " +
                              std::to_string(id) + ")");
        ASSERT_EQ(Open(), S_OK);
        BSTR name = nullptr;
        B n(u"New");
        ASSERT_EQ(admin_->CreateRoute(n, crt_CreateRoute, 0, &name), S_OK) << c.ids;
        SysFreeString(name);
        EXPECT_EQ(Query("select IDRoute from Routes where NameRoute = 'New'"), std::to_string(c.expected)) << c.ids;
    }
    // With Unnamed_0 and Unnamed_1 taken, an empty name becomes Unnamed_2, the first free suffix.
    // That name is both returned and announced with raa_CreateRoute.
    Exec("insert into Routes (NameRoute, IDRoute) values ('Unnamed_0', 10)");
    Exec("insert into Routes (NameRoute, IDRoute) values ('Unnamed_1', 11)");
    ASSERT_EQ(Open(), S_OK);
    BSTR name = nullptr;
    B empty(u"");
    ASSERT_EQ(admin_->CreateRoute(empty, crt_CreateRoute, 0, &name), S_OK);
    EXPECT_EQ(std::u16string(name), u"Unnamed_2");
    SysFreeString(name);
    EXPECT_EQ(events_.events.back(), (Event{raa_CreateRoute, u"Unnamed_2"}));
}

// Points that a route deleted by another program left behind keep their
// identifier: neither a new route nor a stored route object takes them over.
TEST_F(RouteDbTest, NewRoutesNeverTakeOverLeftoverPoints) {
    // Route 0 exists, while orphan waypoints carry identifier 1 and orphan critical points carry
    // 2. The first identifier free of all three tables is therefore 3.
    Exec("insert into Routes (NameRoute, IDRoute) values ('Kept', 0)");
    Exec("insert into WayPoints (IDRoute, IndexWP, Lat, Lon, Pass, Rturn, Dev, Name) values (1, 0, 5, 6, 0, 0, 0, 'x')");
    Exec("insert into CriticalPoints (IDRoute, IndexCP, Lon, Lat, DistanceOrTime, Name) values (2, 0, 1, 2, 3, 'x')");
    ASSERT_EQ(Open(), S_OK);
    B fresh(u"Fresh");
    ASSERT_EQ(admin_->CreateRoute(fresh, crt_CreateRoute, 0, nullptr), S_OK);
    EXPECT_EQ(Query("select IDRoute from Routes where NameRoute = 'Fresh'"), "3");
    V all;
    ASSERT_EQ(admin_->CloseRoute(all), S_OK);
    // After closing everything, reloading Fresh must not pick up the orphan points of identifiers
    // 1 or 2.
    ASSERT_EQ(admin_->CreateRoute(fresh, crt_LoadRoute, 0, nullptr), S_OK);
    LONG count = -1;
    Loaded(0)->GetCount(&count);
    EXPECT_EQ(count, 0) << "no dead route's points";
    IUnknown* cps = nullptr;
    V first(LONG(0));
    ASSERT_EQ(admin_->get_CriticalPoints(first, &cps), S_OK);
    ComPtr<IXObjects> objects = ComPtr<IUnknown>::Attach(cps).as<IXObjects>();
    count = -1;
    objects->GetCount(&count);
    EXPECT_EQ(count, 0);

    // A route object handed in as a whole gets the next free one.
    ComPtr<IXRoute> route = MakeRoute({{10.0, 55.0}});
    zl::SafeArray info;
    *info.put() = SafeArrayCreateVector(VT_VARIANT, 0, 1);
    VARIANT* e = nullptr;
    ASSERT_EQ(SafeArrayAccessData(info.get(), reinterpret_cast<void**>(&e)), S_OK);
    e[0] = routes::MakeBstr(std::u16string(u"Handed"));
    SafeArrayUnaccessData(info.get());
    V object;
    object.vt = VT_UNKNOWN;
    object.punkVal = route.get();
    route->AddRef();
    V array;
    array.vt = VT_ARRAY | VT_VARIANT;
    array.parray = info.Detach();
    ASSERT_EQ(admin_->put_Property(rap_IXRoute, object, array), S_OK);
    EXPECT_EQ(Query("select IDRoute from Routes where NameRoute = 'Handed'"), "4");
    EXPECT_EQ(Query("select count(*) from WayPoints where IDRoute = 1"), "1");
}

// Stored is written straight into the tables with three waypoints, IndexWP 0 to 2 at Lat 10 to 12,
// and one critical point.
TEST_F(RouteDbTest, CreateLoadAndCloseResults) {
    ASSERT_EQ(Open(), S_OK);
    Exec("insert into Routes (NameRoute, IDRoute) values ('Stored', 4)");
    for (int i = 0; i < 3; ++i)
        Exec("insert into WayPoints (IDRoute, IndexWP, Lat, Lon, Pass, Rturn, Dev, Name) values (4, " +
             std::to_string(i) + ", " + std::to_string(10 + i) + ", 50, 0, 0, 0, 'W" + std::to_string(i) + "')");
    Exec("insert into CriticalPoints (IDRoute, IndexCP, Lon, Lat, DistanceOrTime, Name) values (4, 0, 1, 2, 3.5, 'c')");
    B stored(u"Stored"), nope(u"Nope");
    BSTR out = nullptr;
    // Creating a name that already exists, or passing a mode of 3, is refused with E_INVALIDARG
    // and raises no event. Loading an unknown name fails with E_FAIL.
    EXPECT_EQ(admin_->CreateRoute(stored, crt_CreateRoute, 0, nullptr), E_INVALIDARG);
    EXPECT_EQ(admin_->CreateRoute(stored, 3, 0, nullptr), E_INVALIDARG);
    EXPECT_TRUE(events_.events.empty());
    EXPECT_EQ(admin_->CreateRoute(nope, crt_LoadRoute, 0, nullptr), E_FAIL);
    // A third argument of 1 loads the waypoints in reverse IndexWP order. The load puts both the
    // route and its critical points on the canvas.
    ASSERT_EQ(admin_->CreateRoute(stored, crt_LoadRoute, 1, nullptr), S_OK);
    EXPECT_EQ(events_.events.back(), (Event{raa_LoadRoute, u"Stored"}));
    // Reversed: the highest IndexWP stands at position 0.
    BSTR wpName = nullptr;
    Loaded(0)->GetPoint(0, nullptr, nullptr, nullptr, nullptr, nullptr, &wpName, nullptr);
    EXPECT_EQ(std::u16string(wpName), u"W2");
    SysFreeString(wpName);
    EXPECT_EQ(routeobjects::CanvasObjects(canvas_.get()), (std::vector<std::string>{"Stored", "Stored CP"}));
    events_.events.clear();
    // Loading a name that is already loaded, matched without regard to case, answers S_FALSE,
    // hands back the name as given and raises no event.
    B upper(u"STORED");
    EXPECT_EQ(admin_->CreateRoute(upper, crt_LoadRoute, 0, &out), S_FALSE);
    EXPECT_EQ(std::u16string(out), u"STORED");
    SysFreeString(out);
    EXPECT_TRUE(events_.events.empty());
    // crt_LoadRouteEx with an unknown name creates the route instead of failing, and it announces
    // raa_CreateRoute.
    ASSERT_EQ(admin_->CreateRoute(nope, crt_LoadRouteEx, 0, nullptr), S_OK);
    EXPECT_EQ(events_.events.back(), (Event{raa_CreateRoute, u"Nope"}));
    // A new route's critical points stand under the route's own name.
    EXPECT_EQ(routeobjects::CanvasObjects(canvas_.get()),
              (std::vector<std::string>{"Stored", "Stored CP", "Nope", "Nope"}));

    routeobjects::ClearCanvasLog(canvas_.get());
    // Closing by a lower-case name finds Stored, and the event carries the stored spelling.
    V byName(std::u16string(u"stored"));
    EXPECT_EQ(admin_->CloseRoute(byName), S_OK);
    EXPECT_EQ(events_.events.back(), (Event{raa_CloseRoute, u"Stored"}));
    // The critical points hold their route, so the route goes last.
    const std::vector<std::string> log{"detach Stored CP", "detach Stored", "update", "invalidate 0 0 100 100"};
    EXPECT_EQ(routeobjects::CanvasLog(canvas_.get()), log);
    // An index 7 with no loaded route behind it still answers S_OK but raises nothing.
    V unknown(LONG(7));
    events_.events.clear();
    EXPECT_EQ(admin_->CloseRoute(unknown), S_OK);
    EXPECT_TRUE(events_.events.empty());
    // An empty variant closes every route. Each such call announces raa_CloseRoute with an empty
    // name even when nothing is left to close, and the canvas ends empty.
    V all;
    EXPECT_EQ(admin_->CloseRoute(all), S_OK);
    EXPECT_EQ(admin_->CloseRoute(all), S_OK);
    EXPECT_EQ(events_.events, (std::vector<Event>{{raa_CloseRoute, u""}, {raa_CloseRoute, u""}}));
    EXPECT_TRUE(routeobjects::CanvasObjects(canvas_.get()).empty());
}

// Each fault point is armed at its first hit, so the create fails at that step. ado.update is
// armed afterwards to fail the database write.
TEST_F(RouteDbTest, FailedCreateLeavesNothing) {
    ASSERT_EQ(Open(), S_OK);
    const char* const fails[] = {"routeobjects.createroute", "routeobjects.createobjects",
                                        "routeobjects.attach"};
    for (auto f : fails) {
        zl::faults::Arm(f, 0);
        B n(u"Doomed");
        EXPECT_EQ(admin_->CreateRoute(n, crt_CreateRoute, 0, nullptr), E_FAIL);
    }
    zl::faults::Arm("ado.update", 0);
    B n(u"Doomed");
    EXPECT_EQ(admin_->CreateRoute(n, crt_CreateRoute, 0, nullptr), E_FAIL);
    // After all four failures, no Routes row, loaded route, event or canvas object remains.
    EXPECT_EQ(Query("select count(*) from Routes"), "0");
    EXPECT_TRUE(admin_->loadedRoutes().empty());
    EXPECT_TRUE(events_.events.empty());
    EXPECT_TRUE(routeobjects::CanvasObjects(canvas_.get()).empty());
    // The connection is usable afterwards, outside any transaction.
    EXPECT_EQ(admin_->CreateRoute(n, crt_CreateRoute, 0, nullptr), S_OK);
    EXPECT_EQ(Query("select NameRoute from Routes"), "Doomed");
}

// Puts points (lon, lat, flags) into loaded route `row`.
void Fill(IXRoute* r, const std::vector<std::tuple<double, double, LONG>>& pts) {
    // Point i is inserted at index i and named WP(i+1), with speed 10+i, stop duration i*60 and
    // rhumb-line value i%2. On a route that already has points, the new ones land in front of the
    // old ones.
    for (size_t i = 0; i < pts.size(); ++i) {
        B name(u"WP" + zl::AnsiToUtf16(std::to_string(i + 1)));
        r->InsertPoint(LONG(i), std::get<0>(pts[i]), std::get<1>(pts[i]), 2, std::get<2>(pts[i]), 300, name);
        r->PutSpeed(LONG(i), 10 + LONG(i));
        r->PutStopDuration(LONG(i), LONG(i) * 60);
        r->PutRhumbLine(LONG(i), LONG(i % 2));
    }
}

TEST_F(RouteDbTest, SaveWritesPointsAndLoadsThemBack) {
    ASSERT_EQ(Open(), S_OK);
    B name(u"R");
    ASSERT_EQ(admin_->CreateRoute(name, crt_CreateRoute, 0, nullptr), S_OK);
    // The three points carry flags 6, 5 and 0x25. Point 1's speed is then set to 0.
    Fill(Loaded(0), {{10.25, 59.5, 6}, {11.0, 60.0, 5}, {12.0, 61.0, 0x25}});
    Loaded(0)->PutSpeed(1, 0);
    // The extra-field pairs that follow land on point 2: a speed limit of 7.9 and a tide delta of
    // -0.25.
    Loaded(0)->PutProperty(xrp_ExtraPoint, 2);
    Loaded(0)->PutProperty(xrp_ExtraField, xef_SpeedLimit);
    Loaded(0)->PutProperty(xrp_ExtraValue, 7.9);
    Loaded(0)->PutProperty(xrp_ExtraField, xef_TideDelta);
    Loaded(0)->PutProperty(xrp_ExtraValue, -0.25);
    // The critical point is added directly to the loaded route's objects collection, not through
    // the admin.
    IXObjects* cps = admin_->loadedRoutes()[0].objects.get();
    B cpName(u"bridge"), key(u"k"), type(u"CP");
    cps->AddObject(key, 10.5, 59.7, 0, 3.25, cpName, type);
    V index(LONG(0));
    events_.events.clear();
    // The expected Pass column follows from the flags: 6 is stored as 0, 5 as 1, and 0x25 (37) as
    // 33 (0x21). Of these bits only 0x01 and 0x20 survive. The speed limit 7.9 is stored as 7.
    ASSERT_EQ(admin_->SaveRoute(index, nullptr), S_OK);
    EXPECT_EQ(events_.events, (std::vector<Event>{{raa_SaveRoute, u"R"}}));
    // Lat holds the longitude; flags keep the passage and the stop bit.
    EXPECT_EQ(Query("select IndexWP, Lat, Lon, Pass, Speed, StopDuration, RhumbLine, SpeedLimit, TideDelta, Name "
                    "from WayPoints order by IndexWP"),
              "0|10.25|59.5|0|10|0|0|0|0|WP1;1|11|60|1|0|60|1|0|0|WP2;2|12|61|33|12|120|0|7|-0.25|WP3");
    EXPECT_EQ(Query("select IndexCP, Lon, Lat, DistanceOrTime, Name from CriticalPoints"), "0|10.5|59.7|3.25|bridge");

    V all;
    admin_->CloseRoute(all);
    // After a reload, longitude and latitude come back as written, and point 2's flags read 0x21.
    ASSERT_EQ(admin_->CreateRoute(name, crt_LoadRoute, 0, nullptr), S_OK);
    double lon = 0, lat = 0;
    LONG flags = 0, speed = 0;
    Loaded(0)->GetPoint(0, &lon, &lat, nullptr, &flags, nullptr, nullptr, nullptr);
    EXPECT_EQ(lon, 10.25);
    EXPECT_EQ(lat, 59.5);
    Loaded(0)->GetPoint(2, nullptr, nullptr, nullptr, &flags, nullptr, nullptr, nullptr);
    EXPECT_EQ(flags, 0x21);
    Loaded(0)->GetSpeed(1, &speed);
    EXPECT_EQ(speed, 12);  // a stored 0 loads as the default speed 12.9, truncated
    BSTR k = nullptr;
    // The reloaded critical point's key is its IndexCP, "0", not the "k" given when it was added.
    admin_->loadedRoutes()[0].objects->GetObject(0, &k, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(std::u16string(k), u"0");
    SysFreeString(k);

    // Zero points leave no records; Done 1 becomes 2.
    Exec("update Routes set Done = 1");
    // Deletes from the front until GetCount reports no points.
    while (true) {
        LONG n = 0;
        Loaded(0)->GetCount(&n);
        if (!n) break;
        Loaded(0)->DeletePoint(0);
    }
    ASSERT_EQ(admin_->SaveRoute(index, nullptr), S_OK);
    EXPECT_EQ(Query("select count(*) from WayPoints"), "0");
    EXPECT_EQ(Query("select Done from Routes"), "2");
}

// A long route's records are taken one at a time: every record arrives
// once, in IndexWP order (reversed for an indirect load), also where two
// records share an IndexWP (in the order they were stored).
TEST_F(RouteDbTest, LongRouteLoadsEveryRecordInOrder) {
    ASSERT_EQ(Open(), S_OK);
    // page is 256, so n is 2*256+7 = 519 records, which is two full pages and seven more.
    const LONG page = 256;
    const LONG n = 2 * page + 7;
    Exec("insert into Routes (NameRoute, IDRoute) values ('Long', 4)");
    std::string sql = "insert into WayPoints (IDRoute, IndexWP, Lat, Lon, Pass, Rturn, Dev, Speed, RhumbLine) values ";
    for (LONG i = 0; i < n; ++i) {
        // Records page - 1 and page share IndexWP page - 1 (inserted in that order).
        const LONG index = i < page ? i : i - 1;
        // Lat holds i, so the first value GetPoint returns names the record. Direct loading gives
        // 0 to 518, reversed gives 518 down to 0, and records 255 and 256 share IndexWP 255.
        sql += (i ? ", (4, " : "(4, ") + std::to_string(index) + ", " + std::to_string(i) + ", 1, 0, 0, 0, 10, 0)";
    }
    Exec(sql);
    B name(u"Long");
    V all;
    // Runs once loaded directly (0) and once reversed (1), closing every route between rounds.
    for (LONG indirect : {0, 1}) {
        SCOPED_TRACE(indirect);
        ASSERT_EQ(admin_->CreateRoute(name, crt_LoadRoute, indirect, nullptr), S_OK);
        LONG count = 0;
        Loaded(0)->GetCount(&count);
        ASSERT_EQ(count, n);
        for (LONG k = 0; k < n; ++k) {
            double first = -1;
            Loaded(0)->GetPoint(k, &first, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
            EXPECT_EQ(first, double(indirect ? n - 1 - k : k)) << k;
        }
        admin_->CloseRoute(all);
    }
}

TEST_F(RouteDbTest, SaveUnderOtherNames) {
    ASSERT_EQ(Open(), S_OK);
    // Other has identifier 7, a port, a start time and one waypoint. Mine is created and filled
    // with two points, and index names it in a different case.
    Exec("insert into Routes (NameRoute, FromPort, StartTime, IDRoute) values ('Other', 'Riga', 45000.5, 7)");
    Exec("insert into WayPoints (IDRoute, IndexWP, Lat, Lon, Pass, Rturn, Dev, Name) values (7, 0, 1, 2, 0, 0, 0, 'x')");
    B name(u"Mine");
    ASSERT_EQ(admin_->CreateRoute(name, crt_CreateRoute, 0, nullptr), S_OK);
    Fill(Loaded(0), {{1, 1, 0}, {2, 2, 0}});
    V index(std::u16string(u"mine"));
    events_.events.clear();
    // The name of another stored route: its points are replaced by these, its
    // ports and times stay, and the loaded route keeps its own name.
    B other(u"other");
    EXPECT_EQ(admin_->SaveRoute(index, other), S_OK);
    EXPECT_EQ(events_.events, (std::vector<Event>{{raa_CreateRoute, u"other"}, {raa_SaveRoute, u"other"}}));
    EXPECT_EQ(Query("select IndexWP, Lat, Lon from WayPoints where IDRoute = 7 order by IndexWP"), "0|1|1;1|2|2");
    EXPECT_EQ(Query("select NameRoute, FromPort, StartTime from Routes where IDRoute = 7"), "Other|Riga|45000.5");
    EXPECT_EQ(admin_->loadedRoutes()[0].name, u"Mine");
    events_.events.clear();
    // A new name makes a record without ports.
    B copy(u"Copy");
    ASSERT_EQ(admin_->SaveRoute(index, copy), S_OK);
    EXPECT_EQ(events_.events, (std::vector<Event>{{raa_CreateRoute, u"Copy"}, {raa_SaveRoute, u"Copy"}}));
    EXPECT_EQ(Query("select FromPort, ToPort, Period from Routes where NameRoute = 'Copy'"), "null|null|null");
    EXPECT_EQ(Query("select count(*) from WayPoints w join Routes r on w.IDRoute = r.IDRoute where r.NameRoute = 'Copy'"),
              "2");
    EXPECT_EQ(admin_->loadedRoutes()[0].name, u"Mine");
    // Saving under its own name given explicitly is an ordinary save.
    B mine(u"MINE");
    EXPECT_EQ(admin_->SaveRoute(index, mine), S_OK);
    // An unknown index still counts a save.
    V x(std::u16string(u"X"));
    EXPECT_EQ(admin_->SaveRoute(x, nullptr), S_FALSE);
    // SaveCount rises with every SaveRoute call: other, Copy, MINE and the unknown X make 4.
    EXPECT_EQ(Query("select SaveCount from UserStat"), "4");
}

TEST_F(RouteDbTest, FailedSaveKeepsThePreviousVersion) {
    ASSERT_EQ(Open(), S_OK);
    B name(u"R");
    ASSERT_EQ(admin_->CreateRoute(name, crt_CreateRoute, 0, nullptr), S_OK);
    Fill(Loaded(0), {{1, 1, 0}, {2, 2, 0}, {3, 3, 0}});
    V index(LONG(0));
    // The first save stores three points. The loaded route then loses its first point and gains
    // one at 9,9, so any save that succeeds changes the rows.
    ASSERT_EQ(admin_->SaveRoute(index, nullptr), S_OK);
    const std::string before = Query("select * from WayPoints order by IndexWP");
    Loaded(0)->DeletePoint(0);
    Loaded(0)->InsertPoint(2, 9, 9, 0, 0, 0, nullptr);
    // Each case fails the nth hit of one database step during the save. nth counts from one, while
    // Arm takes the count from zero. Every failure must leave the previous rows in place and raise
    // no event.
    const struct {
        const char* point;
        int nth;
    } cases[] = {{"ado.update", 2},
                 {"ado.update", 3},
                 {"ado.execute", 1},
                 {"ado.execute", 2},
                 {"ado.commit", 1}};
    for (const auto& c : cases) {
        zl::faults::Arm(c.point, c.nth - 1);
        events_.events.clear();
        EXPECT_EQ(admin_->SaveRoute(index, nullptr), E_FAIL) << c.point << ' ' << c.nth;  // the injected failure
        zl::faults::Disarm(c.point);
        EXPECT_EQ(Query("select * from WayPoints order by IndexWP"), before);
        EXPECT_TRUE(events_.events.empty());
    }
    // Failing the second read of a loaded point also keeps the old rows. The save after it
    // succeeds and writes the changed points.
    zl::faults::Arm("routeobjects.getpoint", 1);
    EXPECT_EQ(admin_->SaveRoute(index, nullptr), E_FAIL);
    EXPECT_EQ(Query("select * from WayPoints order by IndexWP"), before);
    ASSERT_EQ(admin_->SaveRoute(index, nullptr), S_OK);
    EXPECT_NE(Query("select * from WayPoints order by IndexWP"), before);
}

// A commit the database refuses fails the call: nothing of it stays, and no
// event announces it.
TEST_F(RouteDbTest, RefusedCommitFailsTheCallAndAnnouncesNothing) {
    ASSERT_EQ(Open(), S_OK);
    B name(u"R");
    events_.events.clear();
    // A commit refused while creating leaves no Routes row, no loaded route and no event.
    zl::faults::Arm("ado.commit", 0);
    EXPECT_EQ(admin_->CreateRoute(name, crt_CreateRoute, 0, nullptr), E_FAIL);
    EXPECT_EQ(Query("select count(*) from Routes"), "0");
    EXPECT_TRUE(admin_->loadedRoutes().empty());
    EXPECT_TRUE(events_.events.empty());

    ASSERT_EQ(admin_->CreateRoute(name, crt_CreateRoute, 0, nullptr), S_OK);
    Fill(Loaded(0), {{1, 1, 0}});
    events_.events.clear();
    V index(LONG(0));
    B copy(u"Copy");
    zl::faults::Arm("ado.commit", 0);  // the record of the copy
    EXPECT_EQ(admin_->SaveRoute(index, copy), E_FAIL);
    zl::faults::Arm("ado.commit", 1);  // the whole save
    EXPECT_EQ(admin_->SaveRoute(index, copy), E_FAIL);
    EXPECT_EQ(Query("select NameRoute from Routes"), "R");
    EXPECT_EQ(Query("select count(*) from WayPoints"), "0");
    EXPECT_TRUE(events_.events.empty());

    // A refused commit during a delete keeps the route both stored and loaded.
    zl::faults::Arm("ado.commit", 0);
    EXPECT_EQ(admin_->DeleteRoute(name), E_FAIL);
    EXPECT_EQ(Query("select count(*) from Routes"), "1");
    EXPECT_EQ(admin_->loadedRoutes().size(), 1u);
    EXPECT_TRUE(events_.events.empty());
}

TEST_F(RouteDbTest, DeleteRemovesRecordsAndRow) {
    ASSERT_EQ(Open(), S_OK);
    B name(u"Gone");
    ASSERT_EQ(admin_->CreateRoute(name, crt_CreateRoute, 0, nullptr), S_OK);
    // Gone is saved with one waypoint, so the tables hold one route and one point.
    Fill(Loaded(0), {{1, 1, 0}});
    V index(LONG(0));
    ASSERT_EQ(admin_->SaveRoute(index, nullptr), S_OK);
    events_.events.clear();
    B unknown(u"Unknown");
    EXPECT_EQ(admin_->DeleteRoute(unknown), E_INVALIDARG);
    // A delete statement that fails (points, critical points, record) takes
    // the whole delete back: reported, announced nowhere, the route kept.
    for (int statement = 0; statement < 3; ++statement) {
        // statement counts from zero in the order points, critical points, record. Reset clears
        // the armed fault before the check that the counts still read 1/1.
        zl::faults::Arm("ado.execute", statement);
        EXPECT_TRUE(FAILED(admin_->DeleteRoute(name))) << statement;
        zl::faults::Reset();
        EXPECT_EQ(Query("select (select count(*) from Routes) || '/' || (select count(*) from WayPoints)"), "1/1")
            << statement;
        EXPECT_EQ(admin_->loadedRoutes().size(), 1u) << statement;
    }
    EXPECT_TRUE(events_.events.empty());
    // Unarmed, the delete succeeds, announces raa_RemoveRoute, unloads the route and empties both
    // tables.
    EXPECT_EQ(admin_->DeleteRoute(name), S_OK);
    EXPECT_EQ(events_.events, (std::vector<Event>{{raa_RemoveRoute, u"Gone"}}));
    EXPECT_TRUE(admin_->loadedRoutes().empty());
    EXPECT_EQ(Query("select (select count(*) from Routes) + (select count(*) from WayPoints)"), "0");
}

TEST_F(RouteDbTest, QueriesByNameAndIndex) {
    ASSERT_EQ(Open(), S_OK);
    // The names cover a digit, an apostrophe, Cyrillic letters, a semicolon and 255 characters.
    // Each must be found again by every by-name member below.
    const std::u16string names[] = {u"2", u"O'Brien", U("Мурманск"), u"a;b", std::u16string(255, u'x')};
    for (const auto& n : names) {
        B b(n);
        ASSERT_EQ(admin_->CreateRoute(b, crt_CreateRoute, 0, nullptr), S_OK);
    }
    for (size_t i = 0; i < std::size(names); ++i) {
        B b(names[i]);
        LONG loaded = 0;
        EXPECT_EQ(admin_->get_IsLoaded(b, &loaded), S_OK);
        EXPECT_EQ(loaded, 1);
        BSTR got = nullptr;
        EXPECT_EQ(admin_->get_RouteInfo(b, rif_RouteName, &got), S_OK);
        SysFreeString(got);
        EXPECT_EQ(admin_->put_ScheduleStartTime(b, 40000.5), S_OK);
        double start = 0;
        EXPECT_EQ(admin_->get_ScheduleStartTime(b, &start), S_OK);
        EXPECT_EQ(start, 40000.5);
    }
    // Lower-case Cyrillic still finds the route, so the name match ignores case beyond ASCII as
    // well.
    B lower(U("мурманск"));
    LONG loaded = 0;
    EXPECT_EQ(admin_->get_IsLoaded(lower, &loaded), S_OK);
    B absent(u"absent");
    EXPECT_EQ(admin_->get_IsLoaded(absent, &loaded), S_FALSE);
    EXPECT_EQ(loaded, 0);
    // For an absent route the start-time getter answers S_OK and leaves its output at 5, while the
    // setter answers S_FALSE.
    double keep = 5;
    EXPECT_EQ(admin_->get_ScheduleStartTime(absent, &keep), S_OK);
    EXPECT_EQ(keep, 5);
    EXPECT_EQ(admin_->put_ScheduleStartTime(absent, 1), S_FALSE);

    LONG count = 0, overall = 0;
    admin_->get_Count(&count);
    admin_->get_OverallCount(&overall);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(overall, 5);
    BSTR n = nullptr;
    // GetName refuses a row below zero, a row equal to the count, and a null output.
    EXPECT_EQ(admin_->GetName(-1, &n), E_INVALIDARG);
    EXPECT_EQ(admin_->GetName(count, &n), E_INVALIDARG);
    EXPECT_EQ(admin_->GetName(1, nullptr), E_INVALIDARG);
    // A text index is a name, a number a row.
    V text2(std::u16string(u"2")), row2(LONG(2));
    // The text "2" finds the route named 2, which was created first and sits at row 0. The number
    // 2 finds row 2, the third route created. Row 9 lies past the five routes and gives S_FALSE.
    IUnknown* r = nullptr;
    ASSERT_EQ(admin_->get_Route(text2, &r), S_OK);
    EXPECT_EQ(r, static_cast<IUnknown*>(Loaded(0)));
    r->Release();
    ASSERT_EQ(admin_->get_Route(row2, &r), S_OK);
    EXPECT_EQ(r, static_cast<IUnknown*>(Loaded(2)));
    r->Release();
    V row9(LONG(9));
    EXPECT_EQ(admin_->get_Route(row9, &r), S_FALSE);
    EXPECT_EQ(admin_->get_CriticalPoints(row2, &r), S_OK);
    r->Release();

    IUnknown* list = nullptr;
    // A field code of 3 is refused with E_INVALIDARG.
    EXPECT_EQ(admin_->GetRoutesInfo(3, &list), E_INVALIDARG);
    // Open already (after the creations): sorted by name whatever the flag.
    ASSERT_EQ(admin_->GetRoutesInfo(rif_RouteFromPort, &list), S_OK);
    routes::RouteRecordsetWrapper w(list);
    list->Release();
    std::u16string order;
    // Collects the first letter of column 0 in each record while move answers S_OK. The expected
    // 2, a, O, x and then the Cyrillic letter shows the names sorted without regard to case, since
    // a comes before O.
    for (HRESULT mv = w.move(-1); mv == S_OK; mv = w.move(-2)) {
        zl::Variant v;
        w.getValueAt(LONG(0), v.put());
        order += std::u16string(v.ptr()->bstrVal, 1);
    }
    EXPECT_EQ(order, u"2aOx" + U("М"));
}

TEST_F(RouteDbTest, BoundsAndRecordsets) {
    ASSERT_EQ(Open(), S_OK);
    B name(u"R");
    ASSERT_EQ(admin_->CreateRoute(name, crt_CreateRoute, 0, nullptr), S_OK);
    V index(LONG(0));
    // Before any point exists the route has no bound: the call answers S_FALSE and sets all four
    // outputs from -1 to 0.
    double a = -1, b = -1, c = -1, d = -1;
    EXPECT_EQ(admin_->GetRouteBound(index, &a, &b, &c, &d), S_FALSE);
    EXPECT_EQ(a + b + c + d, 0.0);
    Fill(Loaded(0), {{20, 10, 0}});
    // The outputs are min lon, max lon, min lat and max lat. A single point at lon 20, lat 10
    // gives 20, 20, 10, 10.
    EXPECT_EQ(admin_->GetRouteBound(index, &a, &b, &c, &d), S_OK);
    EXPECT_EQ(std::vector<double>({a, b, c, d}), std::vector<double>({20, 20, 10, 10}));
    // This Fill inserts at 0 and 1, in front of the earlier point. Lons -5, 30, 20 and lats 12, 8,
    // 10 then give -5, 30, 8, 12.
    Fill(Loaded(0), {{-5, 12, 0}, {30, 8, 0}});
    EXPECT_EQ(admin_->GetRouteBound(index, &a, &b, &c, &d), S_OK);
    EXPECT_EQ(std::vector<double>({a, b, c, d}), std::vector<double>({-5, 30, 8, 12}));
    V nothing(std::u16string(u"nothing"));
    a = 77;
    // An unknown name answers E_INVALIDARG and leaves the outputs untouched.
    EXPECT_EQ(admin_->GetRouteBound(nothing, &a, &b, &c, &d), E_INVALIDARG);
    EXPECT_EQ(a, 77);

    ASSERT_EQ(admin_->SaveRoute(index, nullptr), S_OK);
    IUnknown* rs = nullptr;
    // A null or empty name gives E_POINTER, and an unknown one gives E_INVALIDARG.
    EXPECT_EQ(admin_->get_RouteRecordset(nullptr, 0, &rs), E_POINTER);
    B empty(u"");
    EXPECT_EQ(admin_->get_RouteRecordset(empty, 0, &rs), E_POINTER);
    B unknown(u"unknown");
    EXPECT_EQ(admin_->get_RouteRecordset(unknown, 0, &rs), E_INVALIDARG);
    ASSERT_EQ(admin_->get_RouteRecordset(name, 1, &rs), S_OK);
    routes::RouteRecordsetWrapper w(rs);
    rs->Release();
    std::string names;
    // Reads the Name column of each record while move answers S_OK.
    for (HRESULT mv = w.move(-1); mv == S_OK; mv = w.move(-2)) {
        zl::Variant v;
        w.getValueAt("Name", v.put());
        names += zl::Utf16ToUtf8(v.ptr()->bstrVal) + " ";
    }
    EXPECT_EQ(names, "WP1 WP2 WP1 ");  // -5, 30, then the first fill's 20
}

TEST_F(RouteDbTest, RouteInfoMembers) {
    ASSERT_EQ(Open(), S_OK);
    // R has FromPort Kiel, a null ToPort, CheckFlag 3 and waypoints a and b. S has no waypoints.
    Exec("insert into Routes (NameRoute, FromPort, ToPort, IDRoute, CheckFlag) values ('R', 'Kiel', null, 0, 3)");
    Exec("insert into Routes (NameRoute, IDRoute) values ('S', 1)");
    Exec("insert into WayPoints (IDRoute, IndexWP, Lat, Lon, Pass, Rturn, Dev, Name) values (0, 0, 1, 1, 0, 0, 0, 'a')");
    Exec("insert into WayPoints (IDRoute, IndexWP, Lat, Lon, Pass, Rturn, Dev, Name) values (0, 1, 2, 2, 0, 0, 0, 'b')");
    admin_->Refresh();
    B r(u"R"), s(u"S"), missing(u"missing");
    BSTR v = nullptr;
    EXPECT_EQ(admin_->get_RouteInfo(missing, rif_RouteName, &v), S_FALSE);
    ASSERT_EQ(admin_->get_RouteInfo(r, rif_RouteFromPort, &v), S_OK);
    EXPECT_EQ(std::u16string(v), u"Kiel");
    SysFreeString(v);
    // A null ToPort and an info code of 16 are both refused with E_INVALIDARG.
    EXPECT_EQ(admin_->get_RouteInfo(r, rif_RouteToPort, &v), E_INVALIDARG);
    EXPECT_EQ(admin_->get_RouteInfo(r, 16, &v), E_INVALIDARG);
    V flag;
    ASSERT_EQ(admin_->get_RouteInfo2(r, rif_RouteCheckFlag, &flag), S_OK);
    EXPECT_EQ(flag.lVal, 3);

    B riga(u"Riga");
    // Setting ToPort also renames the route's last waypoint, so b becomes Riga.
    ASSERT_EQ(admin_->put_RouteInfo(r, rif_RouteToPort, riga), S_OK);
    EXPECT_EQ(Query("select ToPort from Routes where IDRoute = 0"), "Riga");
    EXPECT_EQ(Query("select Name from WayPoints order by IndexWP"), "a;Riga");
    // A route without waypoints still changes its port.
    ASSERT_EQ(admin_->put_RouteInfo(s, rif_RouteFromPort, riga), S_OK);
    EXPECT_EQ(events_.events, (std::vector<Event>{{raa_ChangeInfo, u"R"}, {raa_ChangeInfo, u"S"}}));
    events_.events.clear();
    // Of the three refused put_RouteInfo2 calls below, one change event for R is still raised. An
    // unknown route gives E_FAIL, and a LONG value for FromPort gives E_INVALIDARG.
    V value(LONG(1));
    EXPECT_EQ(admin_->put_RouteInfo2(r, 16, value), E_INVALIDARG);
    EXPECT_EQ(admin_->put_RouteInfo2(missing, 16, value), E_FAIL);
    EXPECT_EQ(admin_->put_RouteInfo2(r, rif_RouteFromPort, value), E_INVALIDARG);
    EXPECT_EQ(events_.events, (std::vector<Event>{{raa_ChangeInfo, u"R"}}));
    // Setting CheckFlag to 1 stores it and leaves CheckUser empty.
    ASSERT_EQ(admin_->put_RouteInfo2(r, rif_RouteCheckFlag, value), S_OK);
    EXPECT_EQ(Query("select CheckFlag, CheckUser from Routes where IDRoute = 0"), "1|");

    // Renaming a loaded route renames its loaded entry as well. A rename onto S, a name already
    // taken, fails with E_FAIL.
    ASSERT_EQ(admin_->CreateRoute(r, crt_LoadRoute, 0, nullptr), S_OK);
    B renamed(u"Renamed");
    ASSERT_EQ(admin_->put_RouteInfo(r, rif_RouteName, renamed), S_OK);
    EXPECT_EQ(admin_->loadedRoutes()[0].name, u"Renamed");
    EXPECT_EQ(admin_->put_RouteInfo(renamed, rif_RouteName, s), E_FAIL);  // names stay unique

    BSTR dep = nullptr, dest = nullptr;
    double date = -1;
    EXPECT_EQ(admin_->GetRouteProperties(renamed, &dep, &dest, &date), E_INVALIDARG);  // no StartTime
    Exec("update Routes set StartTime = 40000.25");
    // Once StartTime is set, the departure comes from FromPort and the date from StartTime.
    ASSERT_EQ(admin_->GetRouteProperties(renamed, &dep, &dest, &date), S_OK);
    EXPECT_EQ(std::u16string(dep), u"Kiel");
    EXPECT_EQ(date, 40000.25);
    SysFreeString(dep);
    SysFreeString(dest);
}

}  // namespace
}  // namespace marltest
