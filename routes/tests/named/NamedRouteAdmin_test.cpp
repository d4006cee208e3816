// The route table: opening a database, route information by index and name,
// renaming, the waypoint recordset, the defaults and the accessors.
#include "Fixture.h"
#include "toolkit/base/RegistryKeyPath.h"

using namespace toolkit::base;

namespace marlextest {
namespace {

using routes::E_ROUTE_EXISTS;

// routes() keeps the order the rows came from the database: id 4 was added first and stays first,
// not sorted by id. An index VT_I4 of 0 therefore addresses "North".
TEST_F(NamedAdminTest, TableMirrorsRoutesInQueryOrder) {
    AddRoute(4, "North", {{10, 20}}, "Kiel", "Oslo", 45000.25);
    AddRoute(1, "South", {});
    ASSERT_EQ(Open(), S_OK);
    ASSERT_EQ(admin_->routes().size(), 2u);
    EXPECT_EQ(admin_->routes()[0].id, 4);
    EXPECT_EQ(admin_->routes()[1].id, 1);
    BSTR name = nullptr, from = nullptr, to = nullptr;
    double start = 0;
    ASSERT_EQ(admin_->GetRouteInfo(V(LONG(0)), &name, &from, &to, &start), S_OK);
    EXPECT_EQ(S(name), "North");
    EXPECT_EQ(S(from), "Kiel");
    EXPECT_EQ(S(to), "Oslo");
    EXPECT_DOUBLE_EQ(start, 45000.25);
    // The returned strings belong to the caller and are freed here.
    SysFreeString(name);
    SysFreeString(from);
    SysFreeString(to);
}

// The first load passes no out pointer and succeeds. A second load of the same name is refused
// with E_ACCESSDENIED while the route is loaded, and after CloseRoute it loads again. The pointer
// returned there is released by the test, leaving one object on the canvas.
TEST_F(NamedAdminTest, NullFileNameLeavesTheObjectClosedAndReleasesLoadedRoutes) {
    AddRoute(0, "North", {{10, 20}});
    ASSERT_EQ(Open(), S_OK);
    ASSERT_EQ(admin_->LoadRoute(B("North"), canvas_.get(), nullptr, nullptr), S_OK);
    ComPtr<IUnknown> route;
    ASSERT_EQ(admin_->LoadRoute(B("North"), canvas_.get(), route.put(), nullptr), E_ACCESSDENIED);
    ASSERT_EQ(admin_->CloseRoute(B("North")), S_OK);
    IUnknown* r = nullptr;
    ASSERT_EQ(admin_->LoadRoute(B("North"), canvas_.get(), &r, nullptr), S_OK);
    r->Release();
    EXPECT_EQ(routeobjects::CanvasObjects(canvas_.get()).size(), 1u);
    // The log is cleared so that any event raised by the closing Initialize would show.
    events_.log.clear();

    // A null file name returns S_FALSE, closes the object, empties the route table and takes the
    // loaded route off the canvas, all without raising an event. Members that need an open
    // database are refused afterwards.
    EXPECT_EQ(admin_->Initialize(nullptr), S_FALSE);
    EXPECT_FALSE(admin_->initialised());
    EXPECT_TRUE(admin_->routes().empty());
    EXPECT_TRUE(routeobjects::CanvasObjects(canvas_.get()).empty());
    EXPECT_TRUE(events_.log.empty());
    LONG n;
    EXPECT_EQ(admin_->GetRoutesCount(&n), E_ACCESSDENIED);
}

TEST_F(NamedAdminTest, UnopenableFileFailsAndStaysClosed) {
    AddRoute(0, "R", {});
    ASSERT_EQ(Open(), S_OK);
    // A file in a directory that does not exist fails with E_FAIL. The routes of the earlier
    // successful open are gone as well.
    B missing(File("none/Routes.mdb"));
    EXPECT_EQ(admin_->Initialize(missing), E_FAIL);  // the connection's own failure
    EXPECT_FALSE(admin_->initialised());
    EXPECT_TRUE(admin_->routes().empty());
    // A database without the route tables opens but cannot be read: the
    // connection stays until the next Initialize, the object uninitialised.
    Exec("drop table Routes");
    EXPECT_EQ(Open(), DB_E_NOTABLE);
    EXPECT_FALSE(admin_->initialised());
    EXPECT_NE(admin_->connection().connection.get(), nullptr);
    B empty("");
    EXPECT_EQ(admin_->Initialize(empty), E_FAIL);  // no file named
}

// A route stored without a name cannot be addressed; it is skipped with a
// line in the diagnostic log, and the rest of the database opens.  Ports and
// start times another program left null read as empty and 0.0.
TEST_F(NamedAdminTest, NamelessRowsAreSkippedAndLoggedNullFieldsReadEmpty) {
    // Writes the scratch directory as the KeyPath value under this registry key; the diagnostic
    // log is then read from error.log in that directory.
    const RegistryKeyPath key(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zelmar");
    ASSERT_TRUE(key.writeString("Pelagonv3\\Enum", "KeyPath", zl::FromNativePath(dir_.c_str()).c_str()));
    // Route 0 has an empty name. Route 3 is inserted with only its id and name, so its ports and
    // start time are null.
    AddRoute(0, "", {{1, 2}});
    Exec("insert into Routes (IDRoute, NameRoute) values (3, 'Bare')");
    AddRoute(5, "Kept", {});
    ASSERT_EQ(Open(), S_OK);
    // Only the two named routes remain, in query order.
    ASSERT_EQ(admin_->routes().size(), 2u);
    EXPECT_EQ(zl::Utf16ToUtf8(admin_->routes()[0].name), "Bare");
    EXPECT_EQ(admin_->routes()[0].fromPort, u"");
    EXPECT_EQ(admin_->routes()[0].startTime, 0.0);
    EXPECT_EQ(zl::Utf16ToUtf8(admin_->routes()[1].name), "Kept");
    const std::string log = ReadFile(File("error.log"));
    // The log line names the skipped route's id and carries the failure code.
    EXPECT_NE(log.find("route 0 has no name"), std::string::npos) << log;
    EXPECT_NE(log.find("HRESULT=0x80070057"), std::string::npos) << log;
}

// Only a VT_I4 value inside 0..count-1, or a BSTR naming a route without regard to case, addresses
// a route. VT_I2, VT_R8, by-reference variants, out-of-range indexes and unknown or empty names
// are all refused with E_INVALIDARG.
TEST_F(NamedAdminTest, RouteInfoByIndexAndName) {
    AddRoute(0, "East", {});
    AddRoute(1, "West", {});
    AddRoute(2, "NORTH", {}, "Tallinn", "Riga");
    ASSERT_EQ(Open(), S_OK);
    struct Case {
        VARTYPE vt;
        LONG index;
        const char* name;
        HRESULT hr;
        const char* found;
    };
    const Case cases[] = {
        {VT_I4, 2, nullptr, S_OK, "NORTH"},   {VT_I2, 2, nullptr, E_INVALIDARG, nullptr},
        {VT_I4, 3, nullptr, E_INVALIDARG, nullptr}, {VT_I4, -1, nullptr, E_INVALIDARG, nullptr},
        {VT_BSTR, 0, "north", S_OK, "NORTH"}, {VT_BSTR, 0, "nowhere", E_INVALIDARG, nullptr},
        {VT_BSTR, 0, "", E_INVALIDARG, nullptr}, {VT_R8, 1, nullptr, E_INVALIDARG, nullptr},
        {VT_I4 | VT_BYREF, 1, nullptr, E_INVALIDARG, nullptr},
    };
    for (const Case& c : cases) {
        V index;
        // The by-reference case points plVal at this local, which lives for one loop pass.
        LONG byRef = c.index;
        index.vt = c.vt;
        if (c.vt == VT_BSTR) index.bstrVal = SysAllocStringLen(zl::Utf8ToUtf16(c.name).data(),
                                                              UINT(zl::Utf8ToUtf16(c.name).size()));
        else if (c.vt == VT_I2) index.iVal = SHORT(c.index);
        else if (c.vt == VT_R8) index.dblVal = c.index;
        else if (c.vt & VT_BYREF) index.plVal = &byRef;
        else index.lVal = c.index;
        BSTR name = nullptr;
        EXPECT_EQ(admin_->GetRouteInfo(index, &name, nullptr, nullptr, nullptr), c.hr) << c.vt << " " << c.index;
        if (c.found) {
            EXPECT_EQ(S(name), c.found);
        }
        SysFreeString(name);
        // The variant's type is reset in the by-reference case, so the variant is left empty and
        // no longer points at the local byRef.
        if (c.vt & VT_BYREF) index.vt = VT_EMPTY;
    }
}

// Before Initialize, each name-taking member below is refused with E_ACCESSDENIED.
TEST_F(NamedAdminTest, MembersBeforeInitializeAndNullPointers) {
    LONG n;
    IUnknown* p;
    BSTR b;
    EXPECT_EQ(admin_->GetRoutesCount(&n), E_ACCESSDENIED);
    EXPECT_EQ(admin_->GetRouteInfo(V(LONG(0)), &b, nullptr, nullptr, nullptr), E_ACCESSDENIED);
    EXPECT_EQ(admin_->PutRouteInfo(V(LONG(0)), nullptr, nullptr, nullptr, 0.0), E_ACCESSDENIED);
    EXPECT_EQ(admin_->GetRouteRecordset(B("A"), 0, &p), E_ACCESSDENIED);
    EXPECT_EQ(admin_->get_Route(B("A"), &p), E_ACCESSDENIED);
    EXPECT_EQ(admin_->get_CriticalPoints(B("A"), &p), E_ACCESSDENIED);
    EXPECT_EQ(admin_->Export(B("A"), B(File("x.ini"))), E_ACCESSDENIED);
    EXPECT_EQ(admin_->Import(B("A"), B("A"), B(File("x.ini")), 0, nullptr), E_ACCESSDENIED);
    // Not tested against the open state: no name is known yet.
    EXPECT_EQ(admin_->IsRouteLoaded(B("A"), &n), E_INVALIDARG);

    AddRoute(0, "A", {});
    ASSERT_EQ(Open(), S_OK);
    // Once open, a null out pointer gives E_POINTER, and a name no route carries gives
    // E_INVALIDARG.
    EXPECT_EQ(admin_->GetRoutesCount(nullptr), E_POINTER);
    EXPECT_EQ(admin_->GetRouteRecordset(B("A"), 0, nullptr), E_POINTER);
    EXPECT_EQ(admin_->IsRouteLoaded(B("A"), nullptr), E_POINTER);
    EXPECT_EQ(admin_->get_Route(B("A"), nullptr), E_POINTER);
    EXPECT_EQ(admin_->get_CriticalPoints(B("A"), nullptr), E_POINTER);
    EXPECT_EQ(admin_->GetRouteRecordset(B("Z"), 0, &p), E_INVALIDARG);
    EXPECT_EQ(admin_->get_Route(B("Z"), &p), E_INVALIDARG);
    // The out pointer is filled with a non-null value first, to show that get_Route overwrites it.
    // For a known route that is not loaded, the call returns S_OK with null; the lowercase "a"
    // shows the name matches without regard to case.
    p = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(admin_->get_Route(B("a"), &p), S_OK);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(admin_->get_CriticalPoints(B("A"), &p), S_OK);
    EXPECT_EQ(p, nullptr);
    // IsRouteLoaded writes 0 for a route that is not loaded, over the 7 set here.
    n = 7;
    EXPECT_EQ(admin_->IsRouteLoaded(B("A"), &n), S_OK);
    EXPECT_EQ(n, 0);
}

TEST_F(NamedAdminTest, RenameByCaseOnlyChangesNothingStoredButReports) {
    AddRoute(0, "North", {});
    ASSERT_EQ(Open(), S_OK);
    // A new name that differs only in case stores nothing, yet RouteInfoChanged still reports the
    // old and new names.
    EXPECT_EQ(admin_->PutRouteInfo(V("north"), B("NORTH"), nullptr, nullptr, 0.0), S_OK);
    EXPECT_EQ(Query("select NameRoute from Routes"), "North");
    EXPECT_EQ(zl::Utf16ToUtf8(admin_->routes()[0].name), "North");
    // Null names and ports with a start of 0.0 leave every stored field as it was, and an event
    // with the unchanged name is still raised.
    EXPECT_EQ(admin_->PutRouteInfo(V(LONG(0)), nullptr, nullptr, nullptr, 0.0), S_OK);
    EXPECT_EQ(Query("select NameRoute, FromPort, ToPort, StartTime from Routes"), "North|A|B|45000.5");
    EXPECT_EQ(events_.log, (std::vector<std::string>{"info North NORTH", "info North North"}));
}

TEST_F(NamedAdminTest, PutRouteInfoStoresAndRefuses) {
    AddRoute(0, "North", {});
    AddRoute(1, "South", {});
    ASSERT_EQ(Open(), S_OK);
    // A port the code page cannot hold would be exported as another one.
    EXPECT_EQ(admin_->PutRouteInfo(V("North"), B("Polar"), B("Tromsø"), B(""), 46000.75),
              routes::E_ROUTE_NAME_NOT_IN_CODE_PAGE);
    // An empty port is stored as empty, unlike a null one, and the start time is replaced.
    EXPECT_EQ(admin_->PutRouteInfo(V("North"), B("Polar"), B("Мурманск"), B(""), 46000.75), S_OK);
    EXPECT_EQ(Query("select NameRoute, FromPort, ToPort, StartTime from Routes where IDRoute = 0"),
              "Polar|Мурманск||46000.75");
    BSTR from = nullptr;
    // The route is now found under its new name, again without regard to case.
    ASSERT_EQ(admin_->GetRouteInfo(V("polar"), nullptr, &from, nullptr, nullptr), S_OK);
    EXPECT_EQ(S(from), "Мурманск");
    SysFreeString(from);
    // Renaming to another route's name, whatever its case, gives E_ROUTE_EXISTS. An empty new name
    // or an unknown route gives E_INVALIDARG.
    EXPECT_EQ(admin_->PutRouteInfo(V("Polar"), B("SOUTH"), nullptr, nullptr, 0.0), E_ROUTE_EXISTS);
    EXPECT_EQ(admin_->PutRouteInfo(V("Polar"), B(""), nullptr, nullptr, 0.0), E_INVALIDARG);
    EXPECT_EQ(admin_->PutRouteInfo(V("Arctic"), B("X"), nullptr, nullptr, 0.0), E_INVALIDARG);
    // A database that refuses the update changes nothing.
    zl::faults::Arm("ado.update", 0);
    // With the first update failing, the rename returns E_FAIL and neither the table nor the
    // database takes the new name.
    EXPECT_EQ(admin_->PutRouteInfo(V("Polar"), B("Boreal"), nullptr, nullptr, 0.0), E_FAIL);
    EXPECT_EQ(zl::Utf16ToUtf8(admin_->routes()[0].name), "Polar");
    EXPECT_EQ(Query("select NameRoute from Routes where IDRoute = 0"), "Polar");
    // Only the one successful rename raised an event; refusals and failures raise none.
    EXPECT_EQ(events_.log, (std::vector<std::string>{"info North Polar"}));
}

// Mode 0 returns the waypoints by ascending IndexWP and mode 1 by descending IndexWP. The loop
// reads each row's IndexWP while move returns S_OK.
TEST_F(NamedAdminTest, WaypointRecordsetInBothOrders) {
    AddRoute(3, "R", {{1, 2, 5}, {3, 4, 6}, {5, 6, 7}});
    ASSERT_EQ(Open(), S_OK);
    for (LONG indirect : {0, 1}) {
        IUnknown* unk = nullptr;
        ASSERT_EQ(admin_->GetRouteRecordset(B("r"), indirect, &unk), S_OK);
        routes::RouteRecordsetWrapper rs(unk);
        unk->Release();
        std::string order;
        for (HRESULT mv = rs.move(-1); mv == S_OK; mv = rs.move(-2)) {
            zl::Variant v;
            rs.getValueAt("IndexWP", v.put());
            LONG i = -1;
            routes::VarToLong(*v.ptr(), &i);
            order += std::to_string(i);
        }
        EXPECT_EQ(order, indirect ? "210" : "012");
    }
}

// Open's four numbers set the default radius, deviation, speed and ort.
TEST_F(NamedAdminTest, PropertiesAndDefaults) {
    AddRoute(0, "R", {{1, 2}});
    ASSERT_EQ(Open(1, 2, 3, 4), S_OK);
    // Property values arrive as text and are parsed; rap_Locate takes any text. A speed that does
    // not parse gives E_INVALIDARG and leaves the speed at 3.
    EXPECT_EQ(admin_->put_Property(rap_Locate, V("anything")), S_OK);
    EXPECT_EQ(admin_->put_Property(rap_Ort, V("7")), S_OK);
    EXPECT_EQ(admin_->put_Property(rap_Rad, V("250.5")), S_OK);
    EXPECT_EQ(admin_->put_Property(rap_Speed, V("fast")), E_INVALIDARG);
    EXPECT_EQ(admin_->defaultOrt(), 7);
    EXPECT_DOUBLE_EQ(admin_->defaultRadius(), 250.5);
    EXPECT_DOUBLE_EQ(admin_->defaultDeviation(), 2);
    EXPECT_DOUBLE_EQ(admin_->defaultSpeed(), 3);

    IUnknown* unk = nullptr;
    ASSERT_EQ(admin_->LoadRoute(B("R"), canvas_.get(), &unk, nullptr), S_OK);
    ComPtr<IUnknown> route(unk);
    unk->Release();
    // Clears the canvas log so that only what SetDefaultProperty does is recorded.
    routeobjects::ClearCanvasLog(canvas_.get());
    // SetDefaultProperty ends by writing the first two values into the loaded route, in the order
    // shown. It then updates and invalidates the canvas and stores the third value as the default
    // speed; the ort set earlier is kept.
    EXPECT_EQ(admin_->SetDefaultProperty(11, 22, 33), S_OK);
    routeobjects::RouteProbe probe;
    ASSERT_TRUE(routeobjects::ProbeRoute(route.get(), &probe));
    const auto& w = probe.propertyWrites;
    ASSERT_GE(w.size(), 2u);
    EXPECT_EQ(w[w.size() - 2], (std::pair<LONG, double>{2, 11.0}));
    EXPECT_EQ(w[w.size() - 1], (std::pair<LONG, double>{1, 22.0}));
    EXPECT_EQ(routeobjects::CanvasLog(canvas_.get()),
              (std::vector<std::string>{"update", "invalidate 0 0 100 100"}));
    EXPECT_DOUBLE_EQ(admin_->defaultSpeed(), 33);
    EXPECT_EQ(admin_->defaultOrt(), 7);
}

}  // namespace
}  // namespace marlextest
