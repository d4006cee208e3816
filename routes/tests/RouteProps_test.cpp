// The property members, voyages and route views, and the display and cut of
// routes.
#include "Fixture.h"
#include "geokit/geokit.h"
#include "interfaces/geoprojection.h"
#include "platform/comobject.h"

namespace marltest {
namespace {

// Fixture for the property tests: each test begins with the route database open. Store, CloseAll
// and PointCount build and inspect routes only through admin_, so each test sees the admin's own
// loading, saving and event behaviour.
class Props : public RouteDbTest {
protected:
    void SetUp() override {
        RouteDbTest::SetUp();
        // A failed Open stops SetUp here, and gtest then skips the test body rather than running
        // it against a closed database.
        ASSERT_EQ(Open(), S_OK);
    }
    // Stores a route with points (lon, lat) under a name.
    void Store(const std::u16string& name, const std::vector<std::pair<double, double>>& points,
               const char* from = "Kiel") {
        B b(name);
        ASSERT_EQ(admin_->CreateRoute(b, crt_CreateRoute, 0, nullptr), S_OK);
        // The newly created route is taken to be the last entry of loadedRoutes, so the points
        // below go into the route just made.
        const size_t row = admin_->loadedRoutes().size() - 1;
        // Point i is inserted at index i, so stored IndexWP values follow the order of the vector:
        // 0, 1, 2 and so on.
        for (size_t i = 0; i < points.size(); ++i)
            admin_->loadedRoutes()[row].route->InsertPoint(LONG(i), points[i].first, points[i].second, 0, 0, 0,
                                                           nullptr);
        V index{LONG(row)};
        // The route is saved first so that its Routes row exists before put_RouteInfo writes the
        // from-port by name; cuts later copy this port to the second half.
        ASSERT_EQ(admin_->SaveRoute(index, nullptr), S_OK);
        B port(zl::Utf8ToUtf16(from));
        ASSERT_EQ(admin_->put_RouteInfo(b, rif_RouteFromPort, port), S_OK);
    }
    void CloseAll() {
        V all;
        // An unset argument is passed to CloseRoute; the tests rely on it leaving no route loaded.
        admin_->CloseRoute(all);
    }
    // Answers -1 if GetCount leaves the count untouched.
    LONG PointCount(IUnknown* r) {
        LONG n = -1;
        ComPtr<IXRoute> route;
        r->QueryInterface(IXRoute::iid, route.put_void());
        route->GetCount(&n);
        return n;
    }
};

TEST_F(Props, SimpleProperties) {
    V empty, ret;
    // A null result pointer is refused before the property id is looked at.
    EXPECT_EQ(admin_->get_Property(rap_Ort, empty, nullptr), E_INVALIDARG);
    // Known ids that have nothing to read, and unknown ids such as 99 and -1, all answer S_OK with
    // an empty value instead of an error.
    for (LONG p : {LONG(rap_Ort), LONG(rap_Rad), LONG(rap_ShowRoute), LONG(99), LONG(-1)}) {
        EXPECT_EQ(admin_->get_Property(p, empty, &ret), S_OK) << p;
        EXPECT_EQ(ret.vt, VT_EMPTY) << p;
    }
    V big(LONG(500));
    EXPECT_EQ(admin_->put_Property(rap_Rad, empty, big), S_OK);
    // Writing to an unknown id is accepted and must not disturb the radius just set to 500.
    EXPECT_EQ(admin_->put_Property(99, empty, big), S_OK);
    EXPECT_EQ(admin_->defaultRadius(), 500);
    Store(u"A", {{1, 1}});
    // The log is cleared so that only the drawing caused by SetDefaultProperty is compared below.
    routeobjects::ClearCanvasLog(canvas_.get());
    // The third argument, 99, does not become the default speed, which still reads 12.9. The new
    // radius reaches the already loaded route A, and the canvas gets one update and one
    // invalidate.
    EXPECT_EQ(admin_->SetDefaultProperty(250.0, 7.0, 99.0), S_OK);
    EXPECT_EQ(admin_->defaultRadius(), 250.0);
    EXPECT_EQ(admin_->defaultDeviation(), 7.0);
    EXPECT_EQ(admin_->defaultSpeed(), 12.9);
    double radius = 0;
    Loaded(0)->GetProperty(xrp_DefaultRadius, &radius);
    EXPECT_EQ(radius, 250.0);
    EXPECT_EQ(routeobjects::CanvasLog(canvas_.get()), (std::vector<std::string>{"update", "invalidate 0 0 100 100"}));

    // ToolMode takes its value from the first argument as text: "1" is accepted and reads back as
    // VT_BOOL, while "x" is not a number and is refused.
    V text(std::u16string(u"1")), notNumber(std::u16string(u"x"));
    EXPECT_EQ(admin_->put_Property(rap_ToolMode, text, empty), S_OK);
    EXPECT_EQ(admin_->get_Property(rap_ToolMode, empty, &ret), S_OK);
    EXPECT_EQ(ret.vt, VT_BOOL);
    EXPECT_EQ(admin_->put_Property(rap_ToolMode, notNumber, empty), E_INVALIDARG);
    EXPECT_EQ(admin_->put_Property(rap_Ort, empty, notNumber), E_INVALIDARG);
    V emptyText(std::u16string(u""));
    // OpenForEdit refuses empty text but takes "1".
    EXPECT_EQ(admin_->put_Property(rap_OpenForEdit, emptyText, empty), E_INVALIDARG);
    EXPECT_EQ(admin_->put_Property(rap_OpenForEdit, text, empty), S_OK);

    V canvasValue;
    ASSERT_EQ(admin_->get_Property(rap_Canvas, empty, &canvasValue), S_OK);
    EXPECT_EQ(canvasValue.vt, VT_UNKNOWN);
    // A VT_UNKNOWN with a null pointer is how the canvas is removed; afterwards canvas() is null.
    V none;
    none.vt = VT_UNKNOWN;
    none.punkVal = nullptr;
    EXPECT_EQ(admin_->put_Property(rap_Canvas, empty, none), S_OK);
    EXPECT_EQ(admin_->canvas(), nullptr);
}

TEST_F(Props, RecordFieldsAndExistence) {
    Store(u"A", {{1, 1}});
    Store(u"B", {{2, 2}});
    V a(std::u16string(u"A")), unknown(std::u16string(u"Z")), two(LONG(2)), ret;
    V value(LONG(2));
    // The Ellipsoid column is written to the Routes row named by the first argument. Neither an
    // unknown name nor the number 2 selects a route for this property.
    EXPECT_EQ(admin_->put_Property(rap_Ellipsoid, a, value), S_OK);
    EXPECT_EQ(Query("select NameRoute, Ellipsoid from Routes where NameRoute = 'A'"), "A|2");
    EXPECT_EQ(admin_->put_Property(rap_Ellipsoid, unknown, value), E_INVALIDARG);
    EXPECT_EQ(admin_->put_Property(rap_Ellipsoid, two, value), E_INVALIDARG);

    V b(std::u16string(u"b"));
    // The lookup of "b" finds the route stored as "B", so existence checks ignore letter case. An
    // unknown name answers S_FALSE with 0.
    ASSERT_EQ(admin_->get_Property(rap_IsExist, b, &ret), S_OK);
    EXPECT_EQ(ret.lVal, 1);
    ret.clear();
    EXPECT_EQ(admin_->get_Property(rap_IsExist, unknown, &ret), S_FALSE);
    EXPECT_EQ(ret.lVal, 0);
    ret.clear();
    V one(LONG(1));
    // The number 1 selects the second stored route, B.
    ASSERT_EQ(admin_->get_Property(rap_RouteName, one, &ret), S_OK);
    EXPECT_EQ(std::u16string(ret.bstrVal), u"B");
    ret.clear();

    // RouteInfo reads as an array of name, from-port, to-port and start time; an unset to-port
    // comes back as VT_NULL.
    ASSERT_EQ(admin_->get_Property(rap_RouteInfo, a, &ret), S_OK);
    ASSERT_EQ(ret.vt, VT_ARRAY | VT_VARIANT);
    VARIANT* e = static_cast<VARIANT*>(ret.parray->pvData);
    EXPECT_EQ(std::u16string(e[0].bstrVal), u"A");
    EXPECT_EQ(std::u16string(e[1].bstrVal), u"Kiel");
    EXPECT_EQ(e[2].vt, VT_NULL);
    // A StartTime of the wrong type is skipped; the other three are written.
    VariantClear(&e[0]);
    e[0] = routes::MakeBstr(std::u16string(u"A2"));
    VariantClear(&e[2]);
    e[2] = routes::MakeBstr(std::u16string(u"Riga"));
    VariantClear(&e[3]);
    e[3] = routes::MakeR8(1.0);
    // Only the rename made by the next call should be recorded.
    events_.renames.clear();
    ASSERT_EQ(admin_->put_Property(rap_RouteInfo, a, ret), S_OK);
    EXPECT_EQ(Query("select NameRoute, ToPort, StartTime from Routes where NameRoute = 'A2'"), "A2|Riga|null");
    EXPECT_EQ(events_.renames, (std::vector<std::pair<std::u16string, std::u16string>>{{u"A", u"A2"}}));
    // Renaming to another route's name is refused, with no event.
    VariantClear(&e[0]);
    e[0] = routes::MakeBstr(std::u16string(u"B"));
    V a2(std::u16string(u"A2"));
    // The refusal leaves the rename count at one, so no event is fired for a failed rename.
    EXPECT_EQ(admin_->put_Property(rap_RouteInfo, a2, ret), routes::E_ROUTE_EXISTS);
    EXPECT_EQ(events_.renames.size(), 1u);
    // An unknown route answers S_FALSE, while a value that is not an array is refused as an
    // argument.
    EXPECT_EQ(admin_->put_Property(rap_RouteInfo, unknown, ret), S_FALSE);
    EXPECT_EQ(admin_->put_Property(rap_RouteInfo, a2, value), E_INVALIDARG);

    // Names differing only in the case of Cyrillic letters are one name: the
    // database's unique index refuses the second, as it refuses "B" above.
    VariantClear(&e[0]);
    e[0] = routes::MakeBstr(U("маршрут"));
    ASSERT_EQ(admin_->put_Property(rap_RouteInfo, a2, ret), S_OK);
    VariantClear(&e[0]);
    e[0] = routes::MakeBstr(U("МАРШРУТ"));
    V b2(std::u16string(u"B"));
    EXPECT_EQ(admin_->put_Property(rap_RouteInfo, b2, ret), routes::E_ROUTE_EXISTS);
    // The rows keep their IDRoute order: A's row now carries the Cyrillic name, and B's row is
    // unchanged.
    EXPECT_EQ(Query("select NameRoute from Routes order by IDRoute"), "маршрут;B");
    // Two renames are recorded: A to A2, then A2 to the Cyrillic name.
    EXPECT_EQ(events_.renames.size(), 2u);
}

TEST_F(Props, RouteObjectsInAndOut) {
    // The route exists only in memory; it is neither stored nor loaded.
    ComPtr<IXRoute> route = MakeRoute({{10.25, 59.5}, {11, 60}, {12, 61}});
    B cpName(u"cp"), key(u"0"), type(u"CP");
    // Info array layout: name, from-port, to-port, start time.
    SAFEARRAY* sa = SafeArrayCreateVector(VT_VARIANT, 0, 4);
    VARIANT* e = static_cast<VARIANT*>(sa->pvData);
    e[0] = routes::MakeBstr(std::u16string(u"Stored"));
    e[1] = routes::MakeBstr(std::u16string(u"Kiel"));
    e[2] = routes::MakeI4(5);  // not a text: an empty port
    e[3] = routes::MakeBstr(std::u16string(u"0"));
    V info;
    info.vt = VT_ARRAY | VT_VARIANT;
    info.parray = sa;
    V object;
    object.vt = VT_UNKNOWN;
    object.punkVal = route.get();
    route->AddRef();
    events_.events.clear();
    // Storing an outside route object writes its Routes row and all three WayPoints and fires a
    // single CreateRoute event, but does not add the route to the loaded routes.
    ASSERT_EQ(admin_->put_Property(rap_IXRoute, object, info), S_OK);
    EXPECT_EQ(e[3].vt, VT_R8);  // converted in place
    EXPECT_EQ(events_.events, (std::vector<Event>{{raa_CreateRoute, u"Stored"}}));
    EXPECT_EQ(Query("select FromPort, ToPort, StartTime > 40000 from Routes"), "Kiel||1");
    EXPECT_EQ(Query("select IndexWP, Lat, Lon from WayPoints order by IndexWP"), "0|10.25|59.5;1|11|60;2|12|61");
    EXPECT_TRUE(admin_->loadedRoutes().empty());
    // The info argument must be an array; passing the route object again is refused.
    EXPECT_EQ(admin_->put_Property(rap_IXRoute, object, object), E_INVALIDARG);
    // A duplicate name stores nothing, nor does a name that is no text (the
    // empty text, which names no route).
    EXPECT_EQ(admin_->put_Property(rap_IXRoute, object, info), E_INVALIDARG);
    VariantClear(&e[0]);
    e[0] = routes::MakeI4(1);
    EXPECT_EQ(admin_->put_Property(rap_IXRoute, object, info), E_INVALIDARG);
    EXPECT_EQ(Query("select count(*) from Routes"), "1");
    EXPECT_EQ(Query("select count(*) from WayPoints"), "3");

    V name(std::u16string(u"Stored")), ret;
    // Reading by name builds a fresh route object from the database, holding the three stored
    // points, without loading it.
    ASSERT_EQ(admin_->get_Property(rap_IXRoute, name, &ret), S_OK);
    ASSERT_EQ(ret.vt, VT_UNKNOWN);
    EXPECT_EQ(PointCount(ret.punkVal), 3);
    EXPECT_TRUE(admin_->loadedRoutes().empty());
    V missing(std::u16string(u"missing")), ret2;
    // An unknown name here is an argument error, unlike RouteInfo, which answers S_FALSE.
    EXPECT_EQ(admin_->get_Property(rap_IXRoute, missing, &ret2), E_INVALIDARG);
}

TEST_F(Props, LocateSetRouteAndLinkedPoints) {
    Store(u"A", {{10, 20}, {30, 40}});
    Store(u"B", {{-5, 20}});
    V ret, empty;
    // x goes in the low 16 bits and y in the high 16 bits. Here -5 becomes 0xFFFB, so the value is
    // (20 << 16) | 0xFFFB = 1376251.
    const LONG xy = LONG((uint32_t(20) << 16) | uint16_t(int16_t(-5)));
    V where(xy);
    ASSERT_EQ(admin_->get_Property(rap_Locate, where, &ret), S_OK);
    EXPECT_EQ(std::u16string(ret.bstrVal), u"B");
    routeobjects::RouteProbe probe;
    // The probe shows the point reached Loaded(0) unpacked again as x -5, y 20, so the sign of the
    // low word survives.
    routeobjects::ProbeRoute(Loaded(0), &probe);
    EXPECT_EQ(probe.lastHitX, -5);
    EXPECT_EQ(probe.lastHitY, 20);
    // LONG(1) is x 1, y 0; no route lies there, so the call answers ERROR_FILE_NOT_FOUND as an
    // HRESULT.
    V nowhere(LONG(1));
    ret.clear();
    EXPECT_EQ(admin_->get_Property(rap_Locate, nowhere, &ret), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));

    V row9(LONG(9)), row0(LONG(0)), notRoute, other;
    notRoute.vt = VT_UNKNOWN;
    notRoute.punkVal = canvas_.get();
    canvas_->AddRef();
    // Row 9 is past the two loaded routes, so it is refused whatever the object is.
    EXPECT_EQ(admin_->put_Property(rap_SetRoute, row9, notRoute), E_INVALIDARG);
    IXRoute* before = Loaded(0);
    // For a valid row, an object that is not a route is accepted with S_OK but leaves the loaded
    // route in place.
    EXPECT_EQ(admin_->put_Property(rap_SetRoute, row0, notRoute), S_OK);
    EXPECT_EQ(Loaded(0), before);

    // A rectangle round (10, 20) moves that point of A to (12, 22) and saves A.
    SAFEARRAY* sa = SafeArrayCreateVector(VT_I4, 0, 6);
    LONG* v = static_cast<LONG*>(sa->pvData);
    const double rect[6] = {19, 9, 21, 11, 22, 12};  // S, W, N, E, target lat, target lon
    // All six corners and targets are passed through deg2nrm as VT_I4 values, in the order of the
    // comment above.
    for (int i = 0; i < 6; ++i) v[i] = deg2nrm(rect[i]);
    V arr;
    arr.vt = VT_ARRAY | VT_I4;
    arr.parray = sa;
    EXPECT_EQ(admin_->put_Property(rap_LinkRect, arr, empty), S_OK);
    EXPECT_EQ(admin_->linkedRoutes(), std::vector<std::u16string>{u"A"});
    // LinkPoints applies the pending move to each linked route, saves it and empties the list.
    // Only A's first point changes.
    EXPECT_EQ(admin_->put_Property(rap_LinkPoints, empty, empty), S_OK);
    EXPECT_TRUE(admin_->linkedRoutes().empty());
    EXPECT_EQ(Query("select round(Lat, 6), round(Lon, 6) from WayPoints w join Routes r on w.IDRoute = r.IDRoute "
                    "where NameRoute = 'A' order by IndexWP"),
              "12|22;30|40");
    // A rectangle without points moves nothing; a wrong array does nothing.
    for (int i = 0; i < 4; ++i) v[i] = deg2nrm(80 + i);
    EXPECT_EQ(admin_->put_Property(rap_LinkRect, arr, empty), S_OK);
    EXPECT_TRUE(admin_->linkedRoutes().empty());
    V three;
    three.vt = VT_ARRAY | VT_I4;
    three.parray = SafeArrayCreateVector(VT_I4, 0, 3);
    EXPECT_EQ(admin_->put_Property(rap_LinkRect, three, empty), S_OK);
}

TEST_F(Props, VoyagesAndViews) {
    Store(u"North Sea", {{1, 50}, {2, 51}, {3, 52}});
    // The route is closed so that the voyage is not also among the loaded routes.
    CloseAll();
    events_.events.clear();
    B name(u"North Sea");
    IUnknown *voyage = nullptr, *cps = nullptr;
    // Even with no canvas passed, two voyage objects appear on the fixture's canvas. The call
    // hands back the route and a second object, which the caller must release.
    ASSERT_EQ(admin_->LoadVoyage(name, nullptr, 0, &voyage, &cps), S_OK);
    EXPECT_EQ(PointCount(voyage), 3);
    EXPECT_EQ(routeobjects::CanvasObjects(canvas_.get()),
              (std::vector<std::string>{"Voyage North Sea", "Voyage North Sea"}));
    // A null name is refused.
    EXPECT_EQ(admin_->LoadVoyage(nullptr, nullptr, 0, &voyage, nullptr), E_INVALIDARG);
    // ReloadVoyage refills from the database.
    Exec("delete from WayPoints where IndexWP = 2");
    EXPECT_EQ(admin_->ReloadVoyage(name, nullptr), S_OK);
    // Reload refills the same voyage object in place: the pointer held since LoadVoyage now counts
    // two points.
    EXPECT_EQ(PointCount(voyage), 2);
    V idx(std::u16string(u"north sea"));
    double a, b, c, d;
    // The route is found under the lower-case name "north sea".
    EXPECT_EQ(admin_->GetRouteBound(idx, &a, &b, &c, &d), S_OK);
    // The voyage is never shown or hidden by name.
    V nameArg(std::u16string(u"North Sea")), empty;
    // ShowRoute answers S_OK for the voyage's name but loads nothing, and HideRoute answers
    // S_FALSE.
    EXPECT_EQ(admin_->put_Property(rap_ShowRoute, nameArg, empty), S_OK);
    EXPECT_TRUE(admin_->loadedRoutes().empty());
    EXPECT_EQ(admin_->put_Property(rap_HideRoute, nameArg, empty), S_FALSE);
    // A second voyage replaces the first.
    Store(u"Baltic", {{20, 55}});
    CloseAll();
    B baltic(u"Baltic");
    IUnknown *voyage2 = nullptr;
    ASSERT_EQ(admin_->LoadVoyage(baltic, canvas_.get(), 0, &voyage2, nullptr), S_OK);
    // After Baltic replaces the voyage, North Sea is no longer the voyage, so reloading it answers
    // S_FALSE.
    EXPECT_EQ(admin_->ReloadVoyage(name, nullptr), S_FALSE);
    // The out parameters each handed over a reference, released here.
    voyage->Release();
    cps->Release();
    voyage2->Release();
    EXPECT_EQ(routeobjects::CanvasObjects(canvas_.get()), (std::vector<std::string>{"Voyage Baltic", "Voyage Baltic"}));
    EXPECT_EQ(admin_->CloseVoyage(), S_OK);
    EXPECT_TRUE(routeobjects::CanvasObjects(canvas_.get()).empty());

    // Views: filled once, refilled with the caller's objects.
    events_.events.clear();
    IUnknown *view = nullptr, *viewCps = nullptr;
    // With flag 1 the view lists points by descending IndexWP. After the delete, the points are
    // (1, 50) and (2, 51), so point 0 has lon 2.
    ASSERT_EQ(admin_->ViewRoute(name, canvas_.get(), 1, &view, &viewCps), S_OK);
    ComPtr<IXRoute> viewRoute;
    view->QueryInterface(IXRoute::iid, viewRoute.put_void());
    double lon = 0;
    viewRoute->GetPoint(0, &lon, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(lon, 2);  // descending IndexWP
    routeobjects::RouteProbe first;
    routeobjects::ProbeRoute(view, &first);
    IUnknown* sameView = view;
    // A second call for the same name hands back the same object without refilling it; the refresh
    // count is unchanged, yet each call fires a ViewRoute event.
    ASSERT_EQ(admin_->ViewRoute(name, canvas_.get(), 0, &view, &viewCps), S_OK);
    EXPECT_EQ(view, sameView);
    routeobjects::RouteProbe second;
    routeobjects::ProbeRoute(view, &second);
    EXPECT_EQ(second.refreshes, first.refreshes);
    EXPECT_EQ(events_.events, (std::vector<Event>{{raa_ViewRoute, u"North Sea"}, {raa_ViewRoute, u"North Sea"}}));
    EXPECT_EQ(routeobjects::CanvasObjects(canvas_.get()).size(), 2u);
    B missing(u"missing");
    IUnknown* none = nullptr;
    // An unknown name answers E_FAIL, and a null out pointer answers E_INVALIDARG; neither fires
    // an event, so the count stays at two.
    EXPECT_EQ(admin_->ViewRoute(missing, nullptr, 0, &none, nullptr), E_FAIL);
    EXPECT_EQ(admin_->ViewRoute(missing, nullptr, 0, nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(events_.events.size(), 2u);
    view->Release();
    viewCps->Release();
}

TEST_F(Props, HideShowAndCut) {
    Store(u"R_1", {{1, 1}});
    Store(u"R_2", {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}}, "Gdansk");
    V r2(std::u16string(u"R_2")), r1(std::u16string(u"R_1")), empty;
    // R_2 refuses to be hidden: HideRoute answers S_FALSE and both routes stay loaded.
    Loaded(1)->PutProperty(xrp_HideRefusal, 1.0);
    EXPECT_EQ(admin_->put_Property(rap_HideRoute, r2, empty), S_FALSE);
    EXPECT_EQ(admin_->loadedRoutes().size(), 2u);
    EXPECT_EQ(admin_->put_Property(rap_HideRoute, r1, empty), S_OK);
    EXPECT_EQ(admin_->loadedRoutes().size(), 1u);
    // A shown route is appended after the routes already loaded and has Kind 2.
    EXPECT_EQ(admin_->put_Property(rap_ShowRoute, r1, empty), S_OK);
    EXPECT_EQ(admin_->loadedRoutes().back().name, u"R_1");
    double kind = 0;
    admin_->loadedRoutes().back().route->GetProperty(xrp_Kind, &kind);
    EXPECT_EQ(kind, 2.0);
    V missing(std::u16string(u"missing"));
    EXPECT_EQ(admin_->put_Property(rap_ShowRoute, missing, empty), S_FALSE);

    V six(LONG(6)), three(LONG(3));
    // Cutting R_2 at 6, past its last index of 5, and cutting the single-point R_1 both answer
    // S_FALSE and change nothing.
    EXPECT_EQ(admin_->put_Property(rap_CutRoute, r2, six), S_FALSE);
    EXPECT_EQ(admin_->put_Property(rap_CutRoute, r1, three), S_FALSE);  // one point only
    // With R_1 hidden and shown again, R_2 is now Loaded(0). The cut at 3 keeps points 0 to 3,
    // four in all. Points 3, 4 and 5 are stored as the new route R_3 with indexes 0 to 2, so point
    // 3 belongs to both routes.
    ASSERT_EQ(admin_->put_Property(rap_CutRoute, r2, three), S_OK);
    EXPECT_EQ(PointCount(Loaded(0)), 4);
    EXPECT_EQ(Query("select w.IndexWP, w.Lat from WayPoints w join Routes r on w.IDRoute = r.IDRoute "
                    "where r.NameRoute = 'R_3' order by IndexWP"),
              "0|3;1|4;2|5");
    // The second half takes R_2's from-port and is itself loaded.
    EXPECT_EQ(Query("select FromPort from Routes where NameRoute = 'R_3'"), "Gdansk");
    EXPECT_GE(admin_->findLoadedRoute(u"R_3"), 0);
    // The stored R_2 keeps its points until it is saved.
    EXPECT_EQ(Query("select count(*) from WayPoints w join Routes r on w.IDRoute = r.IDRoute where NameRoute = 'R_2'"),
              "6");
}

// A cut that cannot store its second half answers E_FAIL and leaves the
// loaded route with every point it had, names and all: the next save
// stores the route whole (or refuses it for the same reason), never the
// first half alone.
TEST_F(Props, ARefusedCutLeavesTheLoadedRouteAsItWas) {
    // One case per way the store of the second half can fail.
    struct Case {
        const char* route;          // "X_1": its second half would be "X_2"
        const char* pointName;      // of the last point (UTF-8)
        const char* fault;          // armed for the store's write
    };
    const Case cases[] = {
        {"P_1", "G\xc3\xb6teborg", nullptr},  // a point name the code page cannot hold
        {"Q_1", "Ystad", "ado.update"},       // a database write that fails
        {"S_1", "Ystad", "ado.commit"},       // a commit that fails
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.route);
        // Each case starts with no route loaded, so the route it stores is the last loaded entry.
        CloseAll();
        const std::u16string route = zl::Utf8ToUtf16(c.route);
        Store(route, {{0, 0}, {1, 1}, {2, 2}, {3, 3}});
        IXRoute* loaded = Loaded(admin_->loadedRoutes().size() - 1);
        B last(zl::Utf8ToUtf16(c.pointName));
        // Only the name of point 3 changes; its coordinates stay at (3, 3).
        ASSERT_EQ(loaded->PutPoint(3, 3, 3, 0, 0, 0, last), S_OK);
        V name(route), one(LONG(1));
        // The fault is reset straight after the cut, so the later SaveRoute runs without it.
        if (c.fault) zl::faults::Arm(c.fault, 0);
        // A cut at 1 would keep points 0 and 1 and store points 1 to 3 as the second half.
        EXPECT_EQ(admin_->put_Property(rap_CutRoute, name, one), E_FAIL);
        zl::faults::Reset();
        ASSERT_EQ(PointCount(loaded), 4);
        zl::Bstr kept;
        double lon = 0, lat = 0;
        LONG dev = 0, flags = 0, radius = 0;
        ASSERT_EQ(loaded->GetPoint(3, &lon, &lat, &dev, &flags, &radius, kept.put(), nullptr), S_OK);
        EXPECT_EQ(kept.utf8(), c.pointName);
        EXPECT_EQ(lat, 3);
        // The second half's name is the route's first letter followed by "_2", for example "Q_2"
        // for "Q_1".
        const std::string half = std::string(c.route).substr(0, 1) + "_2";
        EXPECT_EQ(Query("select count(*) from Routes where NameRoute = '" + half + "'"), "0");
        // Only the database-fault cases save again. With the fault cleared, the whole four-point
        // route is stored, showing that nothing of the first half alone was kept.
        if (c.fault) {
            V index{LONG(admin_->loadedRoutes().size() - 1)};
            ASSERT_EQ(admin_->SaveRoute(index, nullptr), S_OK);
            EXPECT_EQ(Query("select count(*) from WayPoints w join Routes r on w.IDRoute = r.IDRoute "
                            "where r.NameRoute = '" + std::string(c.route) + "'"),
                      "4");
        }
    }
}

// Answers IGeoProjection for the type check of the rectangle display; never called.
class FakeProjection final : public zl::ComObject<FakeProjection, IDispatch> {
public:
    // Reports no type information; every other IDispatch call answers E_NOTIMPL.
    HRESULT GetTypeInfoCount(UINT* n) override { return *n = 0, S_OK; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }

protected:
    // Only IID_IGeoProjection is answered, with the IDispatch pointer, which is enough for the
    // admin's type check of the projection.
    void* QueryExtraInterface(REFIID riid) override {
        return riid == IID_IGeoProjection ? static_cast<IDispatch*>(this) : nullptr;
    }
};

TEST_F(Props, ShowRoutesCrossingARectangle) {
    Store(u"Inside", {{10, 50}, {11, 51}});
    Store(u"Across", {{5, 50.5}, {15, 50.5}});     // no point inside, the leg crosses
    Store(u"Outside", {{30, 10}, {31, 11}});
    Store(u"Stubborn", {{40, 40}});
    Store(u"Lone", {{10.5, 50.5}});  // inside, but a single point has no leg to cross
    // Stubborn, at index 3, refuses hiding, so it stays loaded through every call below.
    Loaded(3)->PutProperty(xrp_HideRefusal, 1.0);
    auto projection = FakeProjection::MakeObject();
    V proj;
    proj.vt = VT_UNKNOWN;
    proj.punkVal = static_cast<IDispatch*>(projection.get());
    projection->AddRef();
    V small;
    small.vt = VT_ARRAY | VT_R8;
    small.parray = SafeArrayCreateVector(VT_R8, 0, 3);
    // The three-element array is refused, yet every route that could be hidden is already gone, so
    // hiding happens before the array is checked.
    EXPECT_EQ(admin_->put_Property(rap_ShowRoutes, small, proj), E_INVALIDARG);
    ASSERT_EQ(admin_->loadedRoutes().size(), 1u);  // only the one that refused
    V rect;
    rect.vt = VT_ARRAY | VT_R8;
    rect.parray = SafeArrayCreateVector(VT_R8, 0, 4);
    double* d = static_cast<double*>(rect.parray->pvData);
    // Latitude runs from 49.5 to 51.5 and longitude from 9.5 to 11.5. Inside has both of its
    // points there, and Across's leg at 50.5 passes from 5 to 15 through the box. Outside lies far
    // away, and Lone is inside but has only one point.
    d[0] = 49.5, d[1] = 9.5, d[2] = 51.5, d[3] = 11.5;  // S, W, N, E
    ASSERT_EQ(admin_->put_Property(rap_ShowRoutes, rect, proj), S_OK);
    std::vector<std::u16string> shown;
    for (const auto& r : admin_->loadedRoutes()) shown.push_back(r.name);
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (std::vector<std::u16string>{u"Across", u"Inside", u"Stubborn"}));
    // A rectangle crossed by no route leaves only the route that refused hiding.
    d[0] = -80, d[1] = -170, d[2] = -79, d[3] = -169;
    ASSERT_EQ(admin_->put_Property(rap_ShowRoutes, rect, proj), S_OK);
    EXPECT_EQ(admin_->loadedRoutes().size(), 1u);
}

}  // namespace
}  // namespace marltest
