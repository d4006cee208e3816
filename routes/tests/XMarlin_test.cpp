// XMarlin through COM: registration of libMarl, creation by ProgID, the
// interface map, events to every sink, IDispatch, IControlOption and the
// road of a route request end to end.
#include <sqlite3.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <set>

#include "Fixture.h"
#include "ScriptHost.h"
#include "XMarlin.h"
#include "platform/namedlock.h"
#include "platform/comobject.h"
#include "platform/errortext.h"
#include "platform/module.h"
#include "interfaces/marlinex.h"
#include "interfaces/routecontrols.h"
#include "testsupport/type_library.h"

namespace marltest {
namespace {

// Records the events it receives (Action; RouteInfoChanged as old and new
// name); answers a failure when told to.
struct Sink {
    // One entry per Action event, in the order the events arrive: the action code (first event
    // argument) and the route name (second).
    std::vector<Event> events;
    // One entry per RouteInfoChanged event whose two arguments are both strings, stored as (old
    // name, new name).
    std::vector<std::pair<std::u16string, std::u16string>> renames;
    // When set, every event is answered with E_FAIL. This lets a test check that one sink's
    // failure does not keep an event from the sinks advised after it.
    bool fail = false;
    ComPtr<IDispatch> dispatch;
    // The lambda captures `this`, so a Sink must stay at one address while its dispatch object can
    // still be called. The tests hold each Sink in a unique_ptr or as a local object and never
    // copy or move it.
    Sink() {
        routeobjects::CreateEventSink(
            [this](DISPID id, DISPPARAMS* p) {
                // DISPPARAMS holds the arguments last first: rgvarg[1] is the action code and
                // rgvarg[0] the name. The Action branch does not check the argument types. The
                // rename branch below does.
                if (id == DISPID_XMarlinAction && p->cArgs == 2)
                    events.push_back({p->rgvarg[1].lVal, std::u16string(p->rgvarg[0].bstrVal)});
                // rgvarg[1] is the first event argument (the old name) and rgvarg[0] the second
                // (the new name), so the pair is stored as (old, new).
                if (id == DISPID_XMarlinRouteInfoChanged && p->cArgs == 2 && p->rgvarg[0].vt == VT_BSTR &&
                    p->rgvarg[1].vt == VT_BSTR)
                    renames.emplace_back(p->rgvarg[1].bstrVal, p->rgvarg[0].bstrVal);
                return fail ? E_FAIL : S_OK;
            },
            dispatch.put());
    }
};

// Each test starts with the route library registered and loaded, an XMarlin made through its
// ProgID, and the fixture's Sink advised on the event connection point. The database file (db_)
// and canvas (canvas_) come from RouteDbTest, and this fixture only uses them.
class XMarlinCom : public RouteDbTest {
protected:
    // Order matters here. The base fixture comes first because OpenCom needs its database path and
    // canvas. The library must be registered before the ProgID resolves. The object must exist
    // before a sink can be advised on it.
    void SetUp() override {
        RouteDbTest::SetUp();
        lib_ = LoadAndRegisterMarl();
        // A zero module handle means loading or registering failed. No later step can work without
        // it, so the test stops here.
        ASSERT_NE(lib_, 0u);
        CLSID clsid{};
        // The ProgID must resolve to the same CLSID the headers declare, so creation by name and
        // creation by CLSID reach the same class.
        ASSERT_EQ(CLSIDFromProgID(u"Marl.XMarlin", &clsid), S_OK);
        EXPECT_EQ(clsid, CLSID_XMarlin);
        ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IXMarlin::iid, x_.put_void()), S_OK);
        sink_ = std::make_unique<Sink>();
        // The cookie goes into cookies_ so that TearDown can disconnect this sink.
        Advise(sink_->dispatch.get());
    }
    // Teardown runs in reverse order. Sinks are disconnected while the object still lives, the
    // object is released before FreeLibrary so its code is not unloaded under it, and then the
    // base fixture is torn down.
    void TearDown() override {
        for (auto [cp, cookie] : cookies_) cp->Unadvise(cookie);
        cookies_.clear();
        x_.reset();
        FreeLibrary(lib_);
        RouteDbTest::TearDown();
    }
    // Connects a sink to the _IXMarlinEvents connection point and records (point, cookie) for
    // TearDown. A failed ASSERT here only returns from this helper, and the calling test goes on.
    void Advise(IDispatch* sink) {
        ComPtr<IConnectionPoint> cp;
        ASSERT_EQ(x_.as<IConnectionPointContainer>()->FindConnectionPoint(DIID__IXMarlinEvents, cp.put()), S_OK);
        DWORD cookie = 0;
        ASSERT_EQ(cp->Advise(sink, &cookie), S_OK);
        cookies_.emplace_back(cp, cookie);
    }
    // Opens the object on the fixture's database and canvas. The three numbers fill the parameters
    // the type library names DefRad, DefDev and DefSpeed (see
    // NamesTheParametersOfTheAdministrator).
    HRESULT OpenCom() {
        B path(zl::Utf8ToUtf16(db_));
        return x_->Initialize(path, canvas_.get(), 500, 5, 12);
    }

    // The name-addressed administrator by its ProgID, through IDispatch, not
    // yet opened.
    void CreateNamed(ComPtr<IDispatch>* ex) {
        // The second administrator has a ProgID under a different prefix. It is asked for
        // IDispatch only, so tests drive it with script-style calls. Because ASSERT only leaves
        // this helper, callers wrap it in ASSERT_NO_FATAL_FAILURE.
        CLSID clsid{};
        ASSERT_EQ(CLSIDFromProgID(u"ZLCL.XMarlinEx", &clsid), S_OK);
        ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDispatch, ex->put_void()), S_OK);
    }

    // Handle returned by LoadAndRegisterMarl, freed in TearDown after x_ is released.
    HMODULE lib_ = 0;
    ComPtr<IXMarlin> x_;
    std::unique_ptr<Sink> sink_;
    // Every connection the fixture made, so TearDown can call Unadvise on each one.
    std::vector<std::pair<ComPtr<IConnectionPoint>, DWORD>> cookies_;
};

TEST_F(XMarlinCom, InterfaceMapAndDeclaredMembers) {
    // QueryInterface must succeed for each interface in the map; a null ComPtr from as<> fails the
    // check.
    EXPECT_TRUE(x_.as<IDispatch>());
    EXPECT_TRUE(x_.as<IZLScheduleAdmin>());
    EXPECT_TRUE(x_.as<IControlOption>());
    B any(u"x");
    // Members that are declared but not implemented answer E_NOTIMPL through the vtable...
    EXPECT_EQ(x_->LoadVisualRoute(any, nullptr), E_NOTIMPL);
    EXPECT_EQ(x_->Export2(any, any), E_NOTIMPL);
    EXPECT_EQ(x_->Import2(any, any), E_NOTIMPL);
    EXPECT_EQ(x_->Export3(any, any), E_NOTIMPL);
    ComPtr<IDispatch> d = x_.as<IDispatch>();
    // ...and through Invoke under their DISPIDs (21, 25, 26 and 29). EveryMemberAsAScriptCallsIt
    // pairs these with LoadVisualRoute, export2, IMPORT2 and Export3.
    for (DISPID id : {21, 25, 26, 29}) {
        VARIANT arg;
        VariantInit(&arg);
        // DISPPARAMS is {rgvarg, rgdispidNamedArgs, cArgs, cNamedArgs}: one empty positional
        // argument and no named ones.
        DISPPARAMS p{&arg, nullptr, 1, 0};
        EXPECT_EQ(d->Invoke(id, GUID_NULL, 0x400, DISPATCH_METHOD, &p, nullptr, nullptr, nullptr), E_NOTIMPL) << id;
    }
    // Members by name through IDispatch.
    ASSERT_EQ(OpenCom(), S_OK);
    // The name is given in lower case and still resolves, which shows that name lookup ignores
    // case.
    LPOLESTR names[] = {const_cast<LPOLESTR>(u"createroute")};
    DISPID id = 0;
    ASSERT_EQ(d->GetIDsOfNames(GUID_NULL, names, 1, 0x400, &id), S_OK);
    // DISPID 3 is CreateRoute, the same number the script tests and the type library listing use.
    EXPECT_EQ(id, 3);
    // The name comes back through the fourth argument, a by-reference BSTR.
    VARIANT args[4];
    args[3] = routes::MakeBstr(std::u16string(u"ByDispatch"));
    args[2] = routes::MakeI4(crt_CreateRoute);
    args[1] = routes::MakeI4(0);
    BSTR created = nullptr;
    // VT_BSTR | VT_BYREF makes the callee write the new route's name into `created`, which the
    // caller then owns.
    args[0].vt = VT_BSTR | VT_BYREF;
    args[0].pbstrVal = &created;
    DISPPARAMS p{args, nullptr, 4, 0};
    V result;
    ASSERT_EQ(d->Invoke(3, GUID_NULL, 0x400, DISPATCH_METHOD, &p, &result, nullptr, nullptr), S_OK);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(std::u16string(created), u"ByDispatch");
    // A VARIANT passed for the return value stays VT_EMPTY because the method has no [retval].
    EXPECT_EQ(result.vt, VT_EMPTY) << "CreateRoute has no return value";
    // The caller frees the BSTR it received and the BSTR it made for args[3]. The two VT_I4
    // arguments own nothing.
    SysFreeString(created);
    VariantClear(&args[3]);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    V count;
    // DISPID 7 is Count, read as a property with no arguments. It gives 1 after the single route
    // made above.
    ASSERT_EQ(d->Invoke(7, GUID_NULL, 0x400, DISPATCH_PROPERTYGET, &none, &count, nullptr, nullptr), S_OK);
    EXPECT_EQ(count.lVal, 1);
}

// A route name the code page cannot hold whole would come back from the
// routes list, and every other 8-bit path, as another name ("?bo" for
// "\u00C5bo" and "\u00D6bo" alike) that opens nothing: such a name is refused,
// with its own code, wherever a route is made or renamed, and nothing is
// stored or announced.  Names the code page holds (Cyrillic) are taken whole.
TEST_F(XMarlinCom, RouteNamesTheCodePageCannotHoldAreRefused) {
    ASSERT_EQ(OpenCom(), S_OK);
    B keep(u"Keep");
    // Keep is the route every case exports from, imports from, saves and renames, so it has to
    // exist first.
    ASSERT_EQ(x_->CreateRoute(keep, crt_CreateRoute, 0, nullptr), S_OK);
    B file(zl::Utf8ToUtf16(File("names.ini")));
    // A waypoint row is written straight into the table before Export copies Keep into the file
    // that the Import cases read.
    Exec("insert into WayPoints values (0, 0, 1, 2, 0, 1, 1, 'w', 10, 0, 0, 0, 0, 0, 0, 0, 0)");
    ASSERT_EQ(x_->Export(keep, file), S_OK);
    const HRESULT refused = routes::E_ROUTE_NAME_NOT_IN_CODE_PAGE;
    // The refusal has its own error text, and that text has to mention the code page.
    EXPECT_NE(zl::ErrorText(refused).find("code page"), std::string::npos) << zl::ErrorText(refused);
    const struct {
        std::u16string name;
        HRESULT hr;
    } cases[] = {
        {u"\u00C5bo", refused}, {u"\u00D6bo", refused}, {u"\u5317\u6D77", refused}, {u"G\u00F6teborg", refused},
        {u"\u041F\u0443\u0442\u044C", S_OK},
    };
    // For each name, every way of making or renaming a route is tried. The first four names must
    // be refused with the same code; the Cyrillic name must go through.
    for (const auto& c : cases) {
        SCOPED_TRACE(zl::Utf16ToUtf8(c.name));
        sink_->events.clear();
        // Snapshot of the stored route names, compared at the end of a refused case.
        const std::string before = Query("select NameRoute from Routes order by IDRoute");
        // Each path gets its own suffix (I, R, S, and 3 for Import3), so an accepted case makes
        // distinct routes.
        B made(c.name), imported(c.name + u"I"), renamed(c.name + u"R"), saved(c.name + u"S");
        EXPECT_EQ(x_->CreateRoute(made, crt_CreateRoute, 0, nullptr), c.hr);
        // When the name is accepted, loading the route that was just made answers S_FALSE. When it
        // is refused, the load is refused with the same code.
        EXPECT_EQ(x_->CreateRoute(made, crt_LoadRouteEx, 0, nullptr), c.hr == S_OK ? S_FALSE : c.hr);
        V untouched;
        EXPECT_EQ(x_->Import(imported, keep, file, 0, &untouched), c.hr);
        V coordinates;
        coordinates.vt = VT_ARRAY | VT_R8;
        // Two doubles left as created: a valid coordinate array for Import3, so only the name can
        // cause a refusal.
        coordinates.parray = SafeArrayCreateVector(VT_R8, 0, 2);
        EXPECT_EQ(x_->Import3(coordinates, V(c.name + u"3")), c.hr);
        V index(std::u16string(u"Keep"));
        EXPECT_EQ(x_->SaveRoute(index, saved), c.hr);
        // Renaming Keep under the tested name has to follow the same rule.
        EXPECT_EQ(x_->put_RouteInfo(keep, rif_RouteName, renamed), c.hr);
        if (c.hr == S_OK) {
            // An accepted rename is undone at once, so Keep keeps its name for the cases that
            // follow.
            EXPECT_EQ(x_->put_RouteInfo(renamed, rif_RouteName, keep), S_OK);
            LONG count = 0;
            EXPECT_EQ(x_->get_OverallCount(&count), S_OK);
            // Five routes: Keep plus the four made under the Cyrillic name. The renamed route is
            // Keep under its old name again.
            EXPECT_EQ(count, 5);  // Keep, and the route made, imported, made from coordinates and saved
            // Each route made under the accepted name can be found again by that name, which shows
            // it was stored whole.
            for (const std::u16string& name : {c.name, c.name + u"I", c.name + u"3", c.name + u"S"}) {
                V found;
                EXPECT_EQ(x_->get_RouteInfo2(B(name), rif_RouteName, &found), S_OK) << zl::Utf16ToUtf8(name);
            }
            continue;
        }
        // The rename through the record's fields.
        V row;
        // The route record comes back as a VARIANT array whose element 0 is the name. Replacing
        // that element and writing the record back is another way to rename a route.
        ASSERT_EQ(x_->get_Property(rap_RouteInfo, V(std::u16string(u"Keep")), &row), S_OK);
        VARIANT* fields = static_cast<VARIANT*>(row.parray->pvData);
        // The old BSTR is cleared first so that overwriting the element does not leak it.
        VariantClear(&fields[0]);
        fields[0] = routes::MakeBstr(c.name + u"F");
        EXPECT_EQ(x_->put_Property(rap_RouteInfo, V(std::u16string(u"Keep")), row), refused);
        // A refused case must leave the stored names unchanged.
        EXPECT_EQ(Query("select NameRoute from Routes order by IDRoute"), before);
        // No event of any kind is sent for a refused case. `renames` is never cleared between
        // cases, so this check also covers every earlier case.
        EXPECT_TRUE(sink_->events.empty());
        EXPECT_TRUE(sink_->renames.empty());
    }
}

TEST_F(XMarlinCom, EventsReachEverySinkWhateverTheyAnswer) {
    // Two extra sinks. The first answers every event with E_FAIL, and the second only records.
    auto failing = std::make_unique<Sink>();
    failing->fail = true;
    auto second = std::make_unique<Sink>();
    // The failing sink connects first.
    for (auto [cp, cookie] : cookies_) cp->Unadvise(cookie);
    cookies_.clear();
    Advise(failing->dispatch.get());
    Advise(second->dispatch.get());
    ASSERT_EQ(OpenCom(), S_OK);
    B name(u"R");
    EXPECT_EQ(x_->CreateRoute(name, crt_CreateRoute, 0, nullptr), S_OK);
    // Both sinks get the same single event. The failing answer of the first does not keep the
    // event from reaching the second.
    EXPECT_EQ(failing->events, (std::vector<Event>{{raa_CreateRoute, u"R"}}));
    EXPECT_EQ(second->events, (std::vector<Event>{{raa_CreateRoute, u"R"}}));
    // A rename through the record's fields: RouteInfoChanged (old, new).
    V row;
    // The record is read by the route's name and must be an array of VARIANTs before element 0
    // (the name) is replaced.
    ASSERT_EQ(x_->get_Property(rap_RouteInfo, V(std::u16string(u"R")), &row), S_OK);
    ASSERT_EQ(row.vt, VT_ARRAY | VT_VARIANT);
    VARIANT* fields = static_cast<VARIANT*>(row.parray->pvData);
    VariantClear(&fields[0]);
    fields[0] = routes::MakeBstr(std::u16string(u"R2"));
    EXPECT_EQ(x_->put_Property(rap_RouteInfo, V(std::u16string(u"R")), row), S_OK);
    const std::vector<std::pair<std::u16string, std::u16string>> renamed{{u"R", u"R2"}};
    // The rename through the record reaches both sinks as one RouteInfoChanged, given as (old,
    // new).
    EXPECT_EQ(failing->renames, renamed);
    EXPECT_EQ(second->renames, renamed);
}

TEST_F(XMarlinCom, OptionValueReachesEveryRoute) {
    ASSERT_EQ(OpenCom(), S_OK);
    B a(u"A"), b(u"B");
    x_->CreateRoute(a, crt_CreateRoute, 0, nullptr);
    x_->CreateRoute(b, crt_CreateRoute, 0, nullptr);
    ComPtr<IControlOption> option = x_.as<IControlOption>();
    // Text that is not a number is refused with E_INVALIDARG.
    V bad(std::u16string(u"three"));
    EXPECT_EQ(option->SetOptionValue(bad), E_INVALIDARG);
    // The canvas log is cleared after the refused call, so the final check sees only what the
    // accepted option value does.
    routeobjects::ClearCanvasLog(canvas_.get());
    V three(std::u16string(u"3"));
    // The numeric text "3" is accepted and reaches each route as the double 3.0.
    EXPECT_EQ(option->SetOptionValue(three), S_OK);
    EXPECT_EQ(option->SetOptionFlag(7), S_OK);
    // Both loaded routes, by index 0 and 1. The last property written to each must be the option
    // value, and each must have been updated once.
    for (int row = 0; row < 2; ++row) {
        V index{LONG(row)};
        ComPtr<IUnknown> r;
        ASSERT_EQ(x_->get_Route(index, r.put()), S_OK);
        routeobjects::RouteProbe probe;
        ASSERT_TRUE(routeobjects::ProbeRoute(r.get(), &probe));
        EXPECT_EQ(probe.propertyWrites.back(), (std::pair<LONG, double>(xrp_OptionValue, 3.0)));
        EXPECT_EQ(probe.updates, 1);
    }
    // One invalidation is logged for the whole canvas, not one per route.
    EXPECT_EQ(routeobjects::CanvasLog(canvas_.get()), std::vector<std::string>{"invalidate 0 0 100 100"});
}

TEST_F(XMarlinCom, DestructionReleasesRoutesSilently) {
    ASSERT_EQ(OpenCom(), S_OK);
    B a(u"A");
    x_->CreateRoute(a, crt_CreateRoute, 0, nullptr);
    // Events from creating route A are dropped, so any event seen later can only come from
    // destruction.
    sink_->events.clear();
    // The fixture's connections are dropped and the same sink is advised again. This new cookie is
    // not added to cookies_, so TearDown does not try to unadvise on a released object.
    for (auto [cp, cookie] : cookies_) cp->Unadvise(cookie);
    cookies_.clear();
    ComPtr<IConnectionPoint> cp;
    x_.as<IConnectionPointContainer>()->FindConnectionPoint(DIID__IXMarlinEvents, cp.put());
    DWORD cookie = 0;
    cp->Advise(sink_->dispatch.get(), &cookie);
    // The connection point is released first, so the x_.reset() that follows releases the object
    // itself while the sink is still connected.
    cp.reset();
    x_.reset();
    // Destroying the object releases its routes without sending any event to the still-connected
    // sink.
    EXPECT_TRUE(sink_->events.empty());
    // No drawing object is left on the canvas.
    EXPECT_TRUE(routeobjects::CanvasObjects(canvas_.get()).empty());
}

TEST_F(XMarlinCom, RoadOfOneRouteRequest) {
    ASSERT_EQ(OpenCom(), S_OK);
    B name(u"Kiel - Riga");
    BSTR created = nullptr;
    // The [out] name is requested here and freed at once; only the call's result matters.
    ASSERT_EQ(x_->CreateRoute(name, crt_CreateRoute, 0, &created), S_OK);
    SysFreeString(created);
    V index(std::u16string(u"Kiel - Riga"));
    ComPtr<IUnknown> unk;
    ASSERT_EQ(x_->get_Route(index, unk.put()), S_OK);
    ComPtr<IXRoute> route = unk.as<IXRoute>();
    for (LONG i = 0; i < 8; ++i) {
        B wp(u"W" + zl::AnsiToUtf16(std::to_string(i)));
        // Point i has latitude 10 + i, longitude 54 + i*0.25, pass 0x21 at i = 4 and 1 elsewhere,
        // and stop 1800 at i = 4 and 0 elsewhere. Rhumb-line flags alternate 0 and 1.
        ASSERT_EQ(route->InsertPoint(i, 10 + i, 54 + i * 0.25, 5, i == 4 ? 0x21 : 1, 500, wp), S_OK);
        route->PutRhumbLine(i, i % 2);
        route->PutStopDuration(i, i == 4 ? 1800 : 0);
    }
    // No new name is given, so the route is saved under its own name.
    ASSERT_EQ(x_->SaveRoute(index, nullptr), S_OK);
    B renamed(u"Kiel - Riga (spring)");
    ASSERT_EQ(x_->put_RouteInfo(name, rif_RouteName, renamed), S_OK);
    B file(zl::Utf8ToUtf16(File("routes.ini")));
    // The route is exported under its new name, so the file section carries that name.
    ASSERT_EQ(x_->Export(renamed, file), S_OK);
    B back(u"Riga - Kiel");
    // The section is imported as "Riga - Kiel" with bIndirect 1. The final WayPoints query shows
    // that this reverses the point order.
    ASSERT_EQ(x_->Import(back, renamed, file, 1, nullptr), S_OK);
    // Four events in this order: create, save, rename (sent under the new name) and the import's
    // create. Export sends none.
    EXPECT_EQ(sink_->events, (std::vector<Event>{{raa_CreateRoute, u"Kiel - Riga"},
                                                  {raa_SaveRoute, u"Kiel - Riga"},
                                                  {raa_ChangeInfo, u"Kiel - Riga (spring)"},
                                                  {raa_CreateRoute, u"Riga - Kiel"}}));
    ComPtr<IUnknown> list;
    ASSERT_EQ(x_->GetRoutesInfo(rif_RouteName, list.put()), S_OK);
    routes::RouteRecordsetWrapper rs(list.get());
    std::u16string names;
    // Walks the route list while move answers S_OK, appending field 0 (the name) of each row and a
    // ';'.
    for (HRESULT mv = rs.move(-1); mv == S_OK; mv = rs.move(-2)) {
        zl::Variant v;
        rs.getValueAt(LONG(0), v.put());
        names += std::u16string(v.ptr()->bstrVal) + u";";
    }
    // The old name "Kiel - Riga" is gone, and the renamed route and the import are listed.
    EXPECT_EQ(names, u"Kiel - Riga (spring);Riga - Kiel;");
    // Point i = 4 (latitude 10 + 4 = 14, pass 0x21 = 33, stop 1800) of the 8 ends up at index 7 -
    // 4 = 3 of the reversed import, with its pass and stop duration kept.
    EXPECT_EQ(Query("select w.Lat, w.Pass, w.StopDuration from WayPoints w join Routes r on w.IDRoute = r.IDRoute "
                    "where r.NameRoute = 'Riga - Kiel' and w.IndexWP = 3"),
              "14|33|1800");
    double start = -1;
    // The schedule interface on the same object gives the imported route a start time.
    EXPECT_EQ(x_.as<IZLScheduleAdmin>()->get_ScheduleStartTime(back, &start), S_OK);
    EXPECT_GT(start, 40000.0);  // no Departure in the file: stored as the time of the import
}

// Import3 as a script calls it: the coordinates in a variable passed by
// reference (an array of doubles, or a script's Array(...) of VARIANTs
// holding numbers), or an array given directly.  A variable with an empty
// array makes the route without points, answers S_FALSE and tells no sink;
// a variable fills the waypoint's other columns with 0; an array holding
// anything but numbers is refused before anything is made.
TEST_F(XMarlinCom, Import3TakesTheCoordinatesAsAScriptPassesThem) {
    using namespace scripthost;
    ASSERT_EQ(OpenCom(), S_OK);
    Script s(x_.as<IDispatch>().get());
    // Builds a VT_R8 SAFEARRAY by writing straight into pvData; the test needs no lock on the new
    // array.
    const auto doubles = [](std::vector<double> values) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_ARRAY | VT_R8;
        v.parray = SafeArrayCreateVector(VT_R8, 0, ULONG(values.size()));
        for (size_t i = 0; i < values.size(); ++i) static_cast<double*>(v.parray->pvData)[i] = values[i];
        return v;
    };
    // Array(...) of a script: VARIANTs, numbers typed as the script typed them.
    const auto scriptArray = [](std::vector<VARIANT> values) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_ARRAY | VT_VARIANT;
        v.parray = SafeArrayCreateVector(VT_VARIANT, 0, ULONG(values.size()));
        for (size_t i = 0; i < values.size(); ++i) static_cast<VARIANT*>(v.parray->pvData)[i] = values[i];
        return v;
    };
    const struct Case {
        const char16_t* route;
        bool byReference;
        VARIANT array;
        HRESULT hr;
        // Pairs in the coordinate arrays are (longitude, latitude). For example, {10, 54, ...}
        // stores Lat 54 and Lon 10 for the first point.
        const char* stored;  // "count|Lat,Lon,Pass,StopDuration,DraughtLimit of the first point"; "-": no route
        bool event;
    } cases[] = {
        {u"VarDoubles", true, doubles({10, 54, 11, 55, 12, 56, 13, 57}), S_OK, "4|54|10|0|0|0", true},
        {u"VarScript", true, scriptArray({R8(10.5), I2(54), Str(u"x")}), E_INVALIDARG, "-", false},
        {u"VarNumbers", true, scriptArray({R8(10.5), I2(54), I4(11), R8(55.25)}), S_OK, "2|54|10.5|0|0|0", true},
        {u"VarEmpty", true, doubles({}), S_FALSE, "0", false},
        {u"VarEmptyScript", true, scriptArray({}), S_FALSE, "0", false},
        {u"Direct", false, scriptArray({R8(1), R8(2), R8(3)}), S_OK, "1|2|1|0|0|null", true},
        {u"DirectText", false, scriptArray({Str(u"1"), Str(u"2")}), E_INVALIDARG, "-", false},
        {u"DirectLongs", false, [] {
             VARIANT v;
             VariantInit(&v);
             v.vt = VT_ARRAY | VT_I4;
             v.parray = SafeArrayCreateVector(VT_I4, 0, 2);
             return v;
         }(), E_INVALIDARG, "-", false},
    };
    for (const Case& c : cases) {
        sink_->events.clear();
        // The Var owns the array. Ref() gives a by-reference VARIANT pointing at it, the way a
        // script passes a variable.
        Var variable;
        variable.v = c.array;
        VARIANT given = variable.Ref();
        // For a direct pass the array value itself is handed over, and the variable is reset so it
        // no longer also holds that array.
        if (!c.byReference) {
            given = variable.v;
            VariantInit(&variable.v);
        }
        // DISPID 27 is Import3. The type library names its first parameter FileName, but it takes
        // the coordinates here, and the route name second.
        EXPECT_EQ(s.Call(u"import3", 27, DISPATCH_METHOD, {given, Str(c.route)}), c.hr) << zl::Utf16ToUtf8(c.route);
        const std::string name = zl::Utf16ToUtf8(c.route);
        // A left join with grouping gives "0" for a route with no points and no row at all when
        // the route does not exist. The next line turns that missing row into "-".
        std::string stored = Query("select count(w.IndexWP) from Routes r left join WayPoints w on w.IDRoute = "
                                   "r.IDRoute where r.NameRoute = '" + name + "' group by r.IDRoute");
        if (stored.empty()) stored = "-";
        // The first point is read only when the route exists and has points.
        if (stored != "-" && stored != "0")
            stored += "|" + Query("select w.Lat, w.Lon, w.Pass, w.StopDuration, w.DraughtLimit from WayPoints w join "
                                  "Routes r on w.IDRoute = r.IDRoute where r.NameRoute = '" + name +
                                  "' and w.IndexWP = 0");
        EXPECT_EQ(stored, c.stored) << name;
        // A sink hears the import only when the call answered S_OK; S_FALSE and refusals send
        // nothing.
        EXPECT_EQ(sink_->events.size(), c.event ? 1u : 0u) << name;
    }
}

// The recordsets handed out answer a script: it counts, walks and reads them
// by field index and name.
TEST_F(XMarlinCom, ARecordsetHandedOutIsWalkedByAScript) {
    using namespace scripthost;
    ASSERT_EQ(OpenCom(), S_OK);
    Script s(x_.as<IDispatch>().get());
    Var coordinates;
    coordinates.v.vt = VT_ARRAY | VT_R8;
    coordinates.v.parray = SafeArrayCreateVector(VT_R8, 0, 4);
    const double values[] = {10, 54, 11, 55};
    for (int i = 0; i < 4; ++i) static_cast<double*>(coordinates.v.parray->pvData)[i] = values[i];
    // Four doubles make a route of two points, (Lat 54, Lon 10) and (Lat 55, Lon 11).
    ASSERT_EQ(s.Call(u"Import3", 27, DISPATCH_METHOD, {coordinates.Ref(), Str(u"Walked")}), S_OK);
    V result;
    // DISPID 14 is RouteRecordset, read as a property with the route name and 0 for bIndirect.
    ASSERT_EQ(s.Call(u"RouteRecordset", 14, DISPATCH_PROPERTYGET, {Str(u"Walked"), I2(0)}, &result), S_OK);
    ASSERT_TRUE(result.vt == VT_UNKNOWN || result.vt == VT_DISPATCH);
    ComPtr<IDispatch> rs = ComPtr<IUnknown>(result.punkVal).as<IDispatch>();
    ASSERT_TRUE(rs) << "the recordset answers IDispatch";
    // rs.<name>(args) as a script writes it; the value comes back.
    const auto get = [](IDispatch* d, const char* name, std::vector<VARIANT> args = {}) {
        const DISPID id = zltest::IdOf(d, name);
        EXPECT_NE(id, DISPID_UNKNOWN) << name;
        zltest::ScriptOutcome o = zltest::ScriptCall(d, id, DISPATCH_PROPERTYGET | DISPATCH_METHOD, std::move(args));
        EXPECT_EQ(o.hr, S_OK) << name;
        return o;
    };
    // Converts a result to a double and gives -1 when it cannot be converted, so a failed read
    // never looks like a count.
    const auto number = [](const zltest::ScriptOutcome& o) {
        V d;
        return SUCCEEDED(VariantChangeType(&d, o.result.ptr(), 0, VT_R8)) ? d.dblVal : -1.0;
    };
    const auto object = [](const zltest::ScriptOutcome& o) {
        return o.result.vt() == VT_DISPATCH ? ComPtr<IDispatch>(o.result.ptr()->pdispVal) : ComPtr<IDispatch>();
    };
    // Names are asked for in mixed case throughout; recordcount gives the two points.
    EXPECT_EQ(number(get(rs.get(), "recordcount")), 2);
    get(rs.get(), "MoveFirst");
    // After MoveFirst the recordset is not at BOF, since it holds rows.
    EXPECT_EQ(number(get(rs.get(), "bof")), 0);
    ComPtr<IDispatch> fields = object(get(rs.get(), "Fields"));
    ASSERT_TRUE(fields);
    const double columns = number(get(fields.get(), "Count"));
    EXPECT_GE(columns, 4);
    // Fields.item(0) gives a field object whose NAME is text.
    ComPtr<IDispatch> first = object(get(fields.get(), "item", {I2(0)}));
    ASSERT_TRUE(first);
    EXPECT_EQ(get(first.get(), "NAME").result.vt(), VT_BSTR);
    std::vector<double> lats;
    // The guard caps the walk at five steps, so a recordset that never reaches EOF still ends the
    // loop. A missing "lat" field ends it too.
    for (int guard = 0; guard < 5 && number(get(rs.get(), "EOF")) == 0; ++guard) {
        ComPtr<IDispatch> lat = object(get(rs.get(), "fields", {Str(u"lat")}));
        if (!lat) break;
        lats.push_back(number(get(lat.get(), "Value")));
        get(rs.get(), "MoveNext");
    }
    // The latitudes come back in point order, and EOF is set after the last MoveNext.
    EXPECT_EQ(lats, (std::vector<double>{54, 55}));
    EXPECT_NE(number(get(rs.get(), "EOF")), 0);
}

// Every member of IXMarlin called as a script calls it: names in any case,
// VT_I2 and text numbers, variables for the [out] values, an omitted
// optional argument.  One script session, step by step.
TEST_F(XMarlinCom, EveryMemberAsAScriptCallsIt) {
    using namespace scripthost;
    Script s(x_.as<IDispatch>().get());
    Var created, bounds[4], depPort, destPort, voyage, voyageEvents, view, viewPoints;
    V result;
    const std::u16string file = zl::Utf8ToUtf16(File("script.ini"));
    // Reads the shared `result` as text, giving a marker when it holds no BSTR.
    const auto text = [&] { return result.vt == VT_BSTR ? std::u16string(result.bstrVal) : u"<not text>"; };
    const auto number = [&] {
        V d;
        return SUCCEEDED(VariantChangeType(&d, &result, 0, VT_R8)) ? d.dblVal : -1.0;
    };
    // Returns the object pointer held by a VARIANT, without an AddRef, or null if it holds no
    // object.
    const auto object = [](const VARIANT& v) { return v.vt == VT_UNKNOWN || v.vt == VT_DISPATCH ? v.punkVal : nullptr; };

    // Initialize in lower case, with the speed given as text "12" and the two other numbers as I2
    // and R8.
    ASSERT_EQ(s.Call(u"initialize", 1, DISPATCH_METHOD,
                     {Str(zl::Utf8ToUtf16(db_)), Obj(canvas_.get()), I2(500), R8(5), Str(u"12")}),
              S_OK);
    ASSERT_EQ(s.Call(u"CREATEROUTE", 3, DISPATCH_METHOD, {Str(u"A"), I2(crt_CreateRoute), I2(0), created.Ref()}),
              S_OK);
    EXPECT_EQ(created.text(), u"A");
    // CreateRoute with the type as text "1" and the fourth ([out]) argument left out.
    ASSERT_EQ(s.Call(u"CreateRoute", 3, DISPATCH_METHOD, {Str(u"Spare"), Str(u"1"), I2(0)}), S_OK)
        << "the [out] name is optional";
    // DISPID 8 is Route, read as a property by name. It gives an object that answers IXRoute.
    ASSERT_EQ(s.Call(u"route", 8, DISPATCH_PROPERTYGET, {Str(u"A")}, &result), S_OK);
    ComPtr<IXRoute> route = ComPtr<IUnknown>(object(result)).as<IXRoute>();
    ASSERT_TRUE(route);
    for (LONG i = 0; i < 3; ++i) {
        B wp(u"W");
        // Points i = 0..2 get latitudes 10, 11, 12 and longitudes 54, 53, 52.
        ASSERT_EQ(route->InsertPoint(i, 10 + i, 54 - i, 5, 1, 500, wp), S_OK);
    }
    ASSERT_EQ(s.Call(u"getroutebound", 11, DISPATCH_METHOD,
                     {Str(u"A"), bounds[0].Ref(), bounds[1].Ref(), bounds[2].Ref(), bounds[3].Ref()}),
              S_OK);
    std::vector<double> got;
    for (Var& b : bounds) got.push_back(b.v.vt == VT_R8 ? b.v.dblVal : -1);
    // The bounds are LatMin, LatMax, LonMin, LonMax: 10 and 12 from the latitudes, 52 and 54 from
    // the longitudes.
    EXPECT_EQ(got, (std::vector<double>{10, 12, 52, 54}));
    EXPECT_EQ(s.Call(u"SaveRoute", 9, DISPATCH_METHOD, {Str(u"A"), Missing()}), S_OK)
        << "NameForSave left out: saved under its own name";
    // The route at index 0 (A) is saved as B, which makes a stored route B with A's three points.
    EXPECT_EQ(s.Call(u"SaveRoute", 9, DISPATCH_METHOD, {I2(0), Str(u"B")}), S_OK);
    EXPECT_EQ(s.Call(u"RouteInfo", 5, DISPATCH_PROPERTYPUT, {Str(u"A"), I2(rif_RouteFromPort), Str(u"Kiel")}), S_OK);
    // The flag given as text reads back the port just written.
    ASSERT_EQ(s.Call(u"routeinfo", 5, DISPATCH_PROPERTYGET, {Str(u"A"), Str(u"2")}, &result), S_OK);
    EXPECT_EQ(text(), u"Kiel");
    EXPECT_EQ(s.Call(u"RouteInfo2", 30, DISPATCH_PROPERTYPUT, {Str(u"A"), I2(rif_RouteToPort), Str(u"Riga")}), S_OK);
    ASSERT_EQ(s.Call(u"ROUTEINFO2", 30, DISPATCH_PROPERTYGET, {Str(u"A"), I2(rif_RouteToPort)}, &result), S_OK);
    EXPECT_EQ(text(), u"Riga");
    // The start time is written straight into the table, so GetRouteProperties has a known
    // departure to return.
    Exec("update Routes set StartTime = 45000.5 where NameRoute = 'A'");
    ASSERT_EQ(s.Call(u"GetRouteProperties", 22, DISPATCH_METHOD, {Str(u"A"), depPort.Ref(), destPort.Ref()}, &result),
              S_OK);
    EXPECT_EQ(depPort.text(), u"Kiel");
    EXPECT_EQ(destPort.text(), u"Riga");
    EXPECT_EQ(number(), 45000.5) << "the departure date is the return value";
    ASSERT_EQ(s.Call(u"isloaded", 6, DISPATCH_PROPERTYGET, {Str(u"A")}, &result), S_OK);
    // A is loaded, so IsLoaded gives 1.
    EXPECT_EQ(number(), 1);
    ASSERT_EQ(s.Call(u"count", 7, DISPATCH_PROPERTYGET, {}, &result), S_OK);
    // Two routes are loaded (A and Spare), while OverallCount counts the three stored ones (A,
    // Spare, B).
    EXPECT_EQ(number(), 2);
    ASSERT_EQ(s.Call(u"OverallCount", 12, DISPATCH_PROPERTYGET, {}, &result), S_OK);
    EXPECT_EQ(number(), 3);
    // The index is given as text "0".
    ASSERT_EQ(s.Call(u"GetName", 24, DISPATCH_METHOD, {Str(u"0")}, &result), S_OK);
    EXPECT_EQ(text(), u"A");
    EXPECT_EQ(s.Call(u"getroutesinfo", 2, DISPATCH_METHOD, {I2(rif_RouteName)}, &result), S_OK);
    EXPECT_TRUE(object(result));
    EXPECT_EQ(s.Call(u"RouteRecordset", 14, DISPATCH_PROPERTYGET, {Str(u"A"), I2(0)}, &result), S_OK);
    EXPECT_TRUE(object(result));
    EXPECT_EQ(s.Call(u"CriticalPoints", 18, DISPATCH_PROPERTYGET, {I2(0)}, &result), S_OK);
    EXPECT_TRUE(object(result));
    // Arguments as I2, text and R8, each converted to the type declared for its parameter.
    EXPECT_EQ(s.Call(u"SetDefaultProperty", 13, DISPATCH_METHOD, {I2(100), Str(u"2.5"), R8(11)}), S_OK);
    // A property put with an Empty parameter.
    EXPECT_EQ(s.Call(u"Property", 28, DISPATCH_PROPERTYPUT, {I2(rap_Ort), Empty(), I2(1)}), S_OK);
    // rap_RouteName at index 0 gives A.
    ASSERT_EQ(s.Call(u"property", 28, DISPATCH_PROPERTYGET, {I2(rap_RouteName), I2(0)}, &result), S_OK);
    EXPECT_EQ(text(), u"A");
    // A route object stored whole, handed over as a script holds an object.
    {
        VARIANT held;
        VariantInit(&held);
        held.vt = VT_DISPATCH;
        // QueryInterface writes an AddRef'd IDispatch into the VARIANT, which is how a script
        // holds an object.
        ASSERT_EQ(route->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&held.pdispVal)), S_OK);
        VARIANT info;
        VariantInit(&info);
        info.vt = VT_ARRAY | VT_VARIANT;
        // A one-element information array carries only the name under which the object is stored.
        info.parray = SafeArrayCreateVector(VT_VARIANT, 0, 1);
        static_cast<VARIANT*>(info.parray->pvData)[0] = Str(u"Whole");
        // rap_IXRoute stores the route object with its three points under "Whole", as the final
        // queries confirm.
        EXPECT_EQ(s.Call(u"Property", 28, DISPATCH_PROPERTYPUT, {I2(rap_IXRoute), held, info}), S_OK);
    }

    // The voyage and a route view hand their objects back through the variables.
    ASSERT_EQ(s.Call(u"LoadVoyage", 15, DISPATCH_METHOD,
                     {Str(u"B"), Empty(), I2(0), voyage.Ref(), voyageEvents.Ref()}),
              S_OK);
    EXPECT_TRUE(ComPtr<IUnknown>(object(voyage.v)).as<IXRoute>());
    EXPECT_TRUE(ComPtr<IUnknown>(object(voyageEvents.v)).as<IXObjects>());
    EXPECT_EQ(s.Call(u"reloadvoyage", 17, DISPATCH_METHOD, {Str(u"B"), Obj(canvas_.get())}), S_OK);
    EXPECT_EQ(s.Call(u"CloseVoyage", 16, DISPATCH_METHOD, {}), S_OK);
    // The view of B, which holds A's three points (saved at DISPID 9 above), comes back through
    // `view` and `viewPoints`.
    ASSERT_EQ(s.Call(u"viewroute", 31, DISPATCH_METHOD,
                     {Str(u"B"), Obj(canvas_.get()), I2(1), view.Ref(), viewPoints.Ref()}),
              S_OK);
    IUnknown* const firstView = object(view.v);
    ASSERT_TRUE(ComPtr<IUnknown>(firstView).as<IXRoute>());
    LONG points = 0;
    ComPtr<IUnknown>(firstView).as<IXRoute>()->GetCount(&points);
    EXPECT_EQ(points, 3);
    EXPECT_TRUE(ComPtr<IUnknown>(object(viewPoints.v)).as<IXObjects>());
    // Viewing A into the same variables reuses the view object already held, as the next check
    // shows.
    ASSERT_EQ(s.Call(u"ViewRoute", 31, DISPATCH_METHOD,
                     {Str(u"A"), Obj(canvas_.get()), I2(0), view.Ref(), viewPoints.Ref()}),
              S_OK);
    EXPECT_EQ(object(view.v), firstView) << "the view held by the variable is filled again";

    EXPECT_EQ(s.Call(u"export", 19, DISPATCH_METHOD, {Str(u"A"), Str(file)}), S_OK);
    // Import makes route C from the section A was exported to; C is deleted a few lines below.
    EXPECT_EQ(s.Call(u"Import", 20, DISPATCH_METHOD, {Str(u"C"), Str(u"A"), Str(file), I2(0)}, &result), S_OK);
    // An Empty coordinate argument answers S_OK and makes no route: D is not in the final list.
    EXPECT_EQ(s.Call(u"Import3", 27, DISPATCH_METHOD, {Empty(), Str(u"D")}), S_OK) << "no coordinates: nothing stored";
    EXPECT_EQ(s.Call(u"refresh", 23, DISPATCH_METHOD, {}), S_OK);
    EXPECT_EQ(s.Call(u"CloseRoute", 10, DISPATCH_METHOD, {Str(u"A")}), S_OK);
    EXPECT_EQ(s.Call(u"DeleteRoute", 4, DISPATCH_METHOD, {Str(u"C")}), S_OK);
    // The members that are not implemented answer E_NOTIMPL through a script too, with their names
    // in any case.
    for (const auto& [name, id] : std::vector<std::pair<std::u16string, DISPID>>{
             {u"LoadVisualRoute", 21}, {u"export2", 25}, {u"IMPORT2", 26}, {u"Export3", 29}})
        EXPECT_EQ(s.Call(name, id, DISPATCH_METHOD, {Str(u"x"), Str(u"y")}), E_NOTIMPL);
    // The final set of stored routes: A and Spare as made, B saved from A, and Whole stored from
    // the route object. C was deleted and D never made.
    EXPECT_EQ(Query("select NameRoute from Routes order by NameRoute"), "A;B;Spare;Whole");
    EXPECT_EQ(Query("select count(*) from WayPoints w join Routes r on w.IDRoute = r.IDRoute "
                    "where NameRoute = 'Whole'"),
              "3");
}

// The first row (rows end with ';') where two query results differ, both
// versions; empty when they are equal.  Keeps the report of a long route short.
std::string FirstDifference(const std::string& a, const std::string& b) {
    // i ends at the first position where the two strings differ, or at the end of the shorter one.
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    // Equal strings give an empty report.
    if (i == a.size() && i == b.size()) return "";
    // Finds the ';' that closes the last common row, so the report starts at the beginning of the
    // differing row. For "1|x;2|y;" against "1|x;2|z;", i = 6, the ';' is at 3 and start = 4.
    const size_t from = a.rfind(';', i == 0 ? 0 : i - 1);
    const size_t start = from == std::string::npos ? 0 : from + 1;
    // Each string is cut from start to its next ';' after i, or to its end. The example gives "2|y
    // / 2|z".
    return a.substr(start, a.find(';', i) - start) + " / " + b.substr(start, b.find(';', i) - start);
}

// Routes of every size come back whole through an exchange file: an import
// reads its section whatever its size, and the listing names every section
// whole, also when the names fill the first buffer to one byte short (from
// about 1,000 waypoints on, such reads used to overrun the profile reader's
// list copy and abort the process).
TEST_F(XMarlinCom, BigRoutesAndLongListsRoundTripThroughTheExchangeFile) {
    // Two route sizes, each stored directly under the name Big<count> with IDRoute equal to the
    // count.
    const int counts[] = {1500, 10000};
    for (int count : counts) {
        const std::string id = std::to_string(count);
        Exec("insert into Routes (NameRoute, IDRoute) values ('Big" + id + "', " + id + ")");
        // A recursive CTE writes one waypoint per i from 0 to count - 1. Latitude is (i % 3600)/20
        // - 90 and longitude i/100 - 50; for i = 1500 that gives -15 and -35.
        Exec("insert into WayPoints with recursive n(i) as (select 0 union all select i + 1 from n where i < " +
             std::to_string(count - 1) + ") select " + id +
             ", i, (i % 3600) / 20.0 - 90, i / 100.0 - 50, i % 2, 200, 5, 'W' || i, i % 30, 0, i % 2, "
             "0, 0, 0, 0, 0, 0 from n");
    }
    ASSERT_EQ(OpenCom(), S_OK);
    const std::string ini = File("big.ini");
    B file(zl::Utf8ToUtf16(ini));
    // The exchange keeps six decimals of a coordinate.
    const char* points = "select w.IndexWP, round(w.Lat, 6), round(w.Lon, 6), w.Pass, w.Name, w.Speed, w.RhumbLine "
                         "from WayPoints w "
                         "join Routes r on w.IDRoute = r.IDRoute where r.NameRoute = '%s' order by w.IndexWP";
    // Both routes are exported to the same file, one section each, and each is imported again as
    // <name>Copy.
    for (int count : counts) {
        const std::string name = "Big" + std::to_string(count);
        SCOPED_TRACE(name);
        B route(zl::Utf8ToUtf16(name)), copy(zl::Utf8ToUtf16(name + "Copy"));
        ASSERT_EQ(x_->Export(route, file), S_OK);
        V untouched;
        ASSERT_EQ(x_->Import(copy, route, file, 0, &untouched), S_OK);
        char q1[512], q2[512];
        std::snprintf(q1, sizeof q1, points, name.c_str());
        std::snprintf(q2, sizeof q2, points, (name + "Copy").c_str());
        // The copy's points must match the original's row for row, after rounding to the six
        // decimals the exchange keeps. The first difference is reported as copy / original.
        EXPECT_EQ(FirstDifference(Query(q2), Query(q1)), "") << "copy, then original";
        // The copy has exactly as many points as the original.
        EXPECT_EQ(Query(std::string("select count(*) from (") + q2 + ")"), std::to_string(count));
    }

    // 327 names of 99 letters and one of 63 fill the listing's first buffer
    // (32,765 bytes) to one byte short; two more follow.
    std::string text, expected;
    // Each name becomes a section in the file and, followed by a NUL, an entry in the expected
    // listing.
    auto add = [&](const std::string& name) {
        text += "[" + name + "]\r\nk=1\r\n";
        expected += name + '\0';
    };
    // 100 + i gives three digits, and 96 'n's bring each name to 99 letters. 327 such entries of
    // 100 bytes (with NUL) take 32,700 bytes.
    for (int i = 0; i < 327; ++i) add(std::to_string(100 + i) + std::string(96, 'n'));
    // A 63-letter name adds 64 bytes, for 32,764 in all: one short of the 32,765 of the first
    // buffer.
    add(std::string(63, 'm'));
    add("Last");
    // Then a short name, and a 40,000-letter name longer than the whole first buffer.
    add(std::string(40000, 'x'));
    // The listing ends with an extra NUL after the last name's own.
    expected += '\0';
    std::ofstream(File("names.ini"), std::ios::binary) << text;
    B names(zl::Utf8ToUtf16(File("names.ini")));
    V list;
    // Import with no route names answers the file's section list as a byte array of the
    // NUL-separated names.
    ASSERT_EQ(x_->Import(nullptr, nullptr, names, 0, &list), S_OK);
    ASSERT_EQ(list.vt, VT_ARRAY | VT_UI1);
    // The listing is compared byte for byte, over the number of elements the array holds.
    EXPECT_EQ(std::string(static_cast<const char*>(list.parray->pvData), list.parray->rgsabound[0].cElements),
              expected);
}

// While another process holds the route database locked, Initialize waits
// the administrator's command time-out for it, once, and then answers busy:
// the open used to wait once for each of its steps (twice the time-out).  A
// writer that leaves the file readable holds nothing up.  The class is made
// from the code this test links, whose time-out the test shortens.
TEST_F(RouteDbTest, InitializeWaitsForALockedDatabaseOneTimeOut) {
    constexpr LONG kSeconds = 2;
    // This changes the administrator's command time-out for every instance made afterwards. It is
    // reset at the end of the test.
    routes::SetRouteCommandTimeout(kSeconds);
    const struct {
        const char* lock;
        HRESULT hr;
    } cases[] = {
        {"BEGIN EXCLUSIVE", adErrDatabaseBusy},
        {"BEGIN IMMEDIATE; INSERT INTO Routes (IDRoute, NameRoute) VALUES (7, 'Held')", S_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lock);
        sqlite3* other = nullptr;
        // A second connection of its own takes the lock and holds it during the Initialize below.
        ASSERT_EQ(sqlite3_open(db_.c_str(), &other), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other, c.lock, nullptr, nullptr, nullptr), SQLITE_OK);
        ComPtr<IDispatch> x;
        // The class is created from the linked code without registration, because this test runs
        // on the base fixture.
        ASSERT_EQ(routes::CreateXMarlin(nullptr, IID_IDispatch, x.put_void()), S_OK);
        scripthost::Script s(x.get());
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(s.Call(u"Initialize", 1, DISPATCH_METHOD,
                         {scripthost::Str(zl::Utf8ToUtf16(db_)), scripthost::Obj(canvas_.get()), zltest::I2(500),
                          zltest::R8(5), zltest::R8(12)}),
                  c.hr);
        // Only an upper bound is checked: one time-out of 2 seconds is allowed, and the waits of
        // two steps (4 seconds) are not.
        const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(waited, 2 * kSeconds) << "waited more than once the time-out";
        // The other connection's transaction is ended and closed, so the next case starts
        // unlocked.
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(other);
    }
    // Setting 0 restores the built-in time-out, as the next line checks.
    routes::SetRouteCommandTimeout(0);
    EXPECT_EQ(routes::RouteCommandTimeout(), routes::kRouteCommandTimeout);
}

// What one administrator exports, both import.  The profile reader takes
// files up to 16 MiB; an export that would make a bigger file is refused
// before anything is written (the file keeps its other routes byte for byte,
// no work file and no simulator file are left), where it used to answer S_OK
// with a file neither administrator could import.  A big route that fits
// goes out and comes back through either administrator.
TEST_F(XMarlinCom, AnExportEitherAdministratorCannotImportIsRefused) {
    using namespace scripthost;
    // Waypoint names of 250 letters make a section of about 2 MiB.
    Exec("insert into Routes (NameRoute, IDRoute) values ('Large', 1)");
    // 5000 points, each with a 250-letter name. hex(zeroblob(125)) gives 250 zeros, which become
    // 'n's, and substr cuts 'W' || i || ... to 250 letters.
    Exec("insert into WayPoints with recursive n(i) as (select 0 union all select i + 1 from n where i < 4999) "
         "select 1, i, i / 1000.0, 50 + i / 1000.0, 0, 200, 5, "
         "substr('W' || i || replace(hex(zeroblob(125)), '0', 'n'), 1, 250), 10, 0, 0, 0, 0, 0, 0, 0, 0 from n");
    ASSERT_EQ(OpenCom(), S_OK);
    ComPtr<IDispatch> ex;
    ASSERT_NO_FATAL_FAILURE(CreateNamed(&ex));
    Script marlin(x_.as<IDispatch>().get()), named(ex.get());
    // The second administrator is opened on the same database, with only the file name.
    ASSERT_EQ(named.Call(u"Initialize", 1, DISPATCH_METHOD, {Str(zl::Utf8ToUtf16(db_))}), S_OK);
    // Another route's section of 15 MiB, which the route joins.
    std::string kept = "[Other]\r\nLat1=1.000000\r\nLon1=2.000000\r\n";
    // The other section grows in lines of about 1,000 bytes until the file is at least 15 MiB (15
    // << 20 bytes), so the route's section would push it past the reader's limit.
    for (int i = 0; kept.size() < (15u << 20); ++i) kept += "Name" + std::to_string(i) + "=" + std::string(1000, 'o') + "\r\n";
    const struct {
        Script* admin;
        const char* file;
        std::u16string copy;
    } admins[] = {{&marlin, "marlin.ini", u"M"}, {&named, "named.ini", u"N"}};
    // The same checks run once through each administrator, each with its own file and its own copy
    // prefix.
    for (const auto& a : admins) {
        SCOPED_TRACE(a.file);
        const std::string path = File(a.file);
        std::ofstream(path, std::ios::binary) << kept;
        const std::u16string file = zl::Utf8ToUtf16(path);
        // The export is refused with ERROR_FILE_TOO_LARGE.
        EXPECT_EQ(a.admin->Call(u"Export", 19, DISPATCH_METHOD, {Str(u"Large"), Str(file)}),
                  HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE));
        std::ifstream in(path, std::ios::binary);
        // The refused export leaves the existing file byte for byte as written.
        EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == kept) << "the file changed";
        std::set<std::string> names;
        // Every name left in the test folder, to check that no work or simulator file remains.
        for (const auto& e : std::filesystem::directory_iterator(dir_)) names.insert(e.path().filename().string());
        // Beside them only the folder's lock file, which the file's lock lives in.
        EXPECT_EQ(names, (std::set<std::string>{"Routes.mdb", "registry", a.file, zl::NamedLock::kFileName}))
            << "a work or simulator file";
        // With the big file gone, the same route makes a file that fits.
        std::filesystem::remove(path);

        EXPECT_EQ(a.admin->Call(u"Export", 19, DISPATCH_METHOD, {Str(u"Large"), Str(file)}), S_OK);
        V ignored;
        // Each administrator imports the file under its own copy name (prefix plus 1 or 2), and
        // each copy must have all 5000 points.
        EXPECT_EQ(marlin.Call(u"Import", 20, DISPATCH_METHOD, {Str(a.copy + u"1"), Str(u"Large"), Str(file), I2(0)},
                              &ignored),
                  S_OK);
        EXPECT_EQ(named.Call(u"Import", 20, DISPATCH_METHOD, {Str(a.copy + u"2"), Str(u"Large"), Str(file), I2(0)},
                             &ignored),
                  S_OK);
        for (const std::u16string& made : {a.copy + u"1", a.copy + u"2"})
            EXPECT_EQ(Query("select count(*) from WayPoints w join Routes r on w.IDRoute = r.IDRoute "
                            "where NameRoute = '" + zl::Utf16ToUtf8(made) + "'"),
                      "5000");
        // Exchange and simulator files are removed, so the next administrator's folder check sees
        // only its own file.
        for (const auto& e : std::filesystem::directory_iterator(dir_))
            if (e.path().extension() == ".ini" || e.path().extension() == ".sim") std::filesystem::remove(e.path());
    }
}

// One rule for every name of a route, its ports, its waypoints and its
// critical points, in both administrators: a name that could not be stored
// and found again whole - letters the code page cannot hold (exported as
// "?hus" before), or a NUL (which cut "A" & Chr(0) & "B" to "A" on every
// 8-bit path, two such routes showing under one name) - is refused where it
// would be stored, the route names' way, and nothing of the call is stored
// or announced.  Cyrillic names are stored and exported whole.
TEST_F(XMarlinCom, NamesThatCannotComeBackWholeAreRefusedWhereverTheyAreStored) {
    using namespace scripthost;
    // Keep is written with both ports and one waypoint named Kiel, so it has a route name, port
    // names and a waypoint name to replace.
    Exec("insert into Routes (NameRoute, IDRoute, FromPort, ToPort) values ('Keep', 0, 'Kiel', 'Riga')");
    Exec("insert into WayPoints values (0, 0, 10, 54, 0, 200, 5, 'Kiel', 10, 0, 0, 0, 0, 0, 0, 0, 0)");
    ASSERT_EQ(OpenCom(), S_OK);
    const std::u16string file = zl::Utf8ToUtf16(File("names.ini"));
    // Keep's section is exported here so the Import calls below have a section to read.
    ASSERT_EQ(x_->Export(B(u"Keep"), B(file)), S_OK);
    ComPtr<IDispatch> ex;
    ASSERT_NO_FATAL_FAILURE(CreateNamed(&ex));
    // The second administrator gets its own sink. Its cookie joins cookies_, so TearDown
    // disconnects it.
    Sink exSink;
    {
        ComPtr<IConnectionPoint> cp;
        ASSERT_EQ(ex.as<IConnectionPointContainer>()->FindConnectionPoint(DIID__IXMarlinEvents, cp.put()), S_OK);
        DWORD cookie = 0;
        ASSERT_EQ(cp->Advise(exSink.dispatch.get(), &cookie), S_OK);
        cookies_.emplace_back(cp, cookie);
    }
    Script marlin(x_.as<IDispatch>().get()), named(ex.get());
    ASSERT_EQ(named.Call(u"Initialize", 1, DISPATCH_METHOD, {Str(zl::Utf8ToUtf16(db_))}), S_OK);
    // Both administrators hold Keep loaded, with a route object of their own.
    V held, heldPoints;
    // Each administrator loads Keep and holds route objects of its own, used below to give
    // waypoints and critical points bad names.
    ASSERT_EQ(marlin.Call(u"CreateRoute", 3, DISPATCH_METHOD, {Str(u"Keep"), I2(crt_LoadRoute), I2(0)}), S_OK);
    ASSERT_EQ(marlin.Call(u"Route", 8, DISPATCH_PROPERTYGET, {Str(u"Keep")}, &held), S_OK);
    ASSERT_EQ(marlin.Call(u"CriticalPoints", 18, DISPATCH_PROPERTYGET, {Str(u"Keep")}, &heldPoints), S_OK);
    Var exRoute, exPoints;
    ASSERT_EQ(named.Call(u"LoadRoute", 10, DISPATCH_METHOD,
                         {Str(u"Keep"), Obj(canvas_.get()), exRoute.Ref(), exPoints.Ref()}),
              S_OK);
    ComPtr<IXRoute> route = ComPtr<IUnknown>(held.punkVal).as<IXRoute>(),
                    exRouteObject = ComPtr<IUnknown>(exRoute.v.punkVal).as<IXRoute>();
    ComPtr<IXObjects> points = ComPtr<IUnknown>(heldPoints.punkVal).as<IXObjects>();
    ASSERT_TRUE(route && exRouteObject && points);
    // A route information array: name, from, to (and a start time).
    const auto info = [](const std::u16string& name, const std::u16string& from, const std::u16string& to) {
        VARIANT a;
        VariantInit(&a);
        a.vt = VT_ARRAY | VT_VARIANT;
        a.parray = SafeArrayCreateVector(VT_VARIANT, 0, 3);
        VARIANT* e = static_cast<VARIANT*>(a.parray->pvData);
        e[0] = Str(name);
        e[1] = Str(from);
        e[2] = Str(to);
        return a;
    };
    // Two doubles left as created, so Import3 can only fail on the name.
    const auto coordinates = [] {
        VARIANT a;
        VariantInit(&a);
        a.vt = VT_ARRAY | VT_R8;
        a.parray = SafeArrayCreateVector(VT_R8, 0, 2);
        return a;
    };
    // Routes, waypoint names and critical-point names in one string; it must be the same after
    // each refused name.
    const auto stored = [&] {
        return Query("select IDRoute, NameRoute, FromPort, ToPort from Routes order by IDRoute") + " / " +
               Query("select IDRoute, Name from WayPoints order by IDRoute, IndexWP") + " / " +
               Query("select IDRoute, Name from CriticalPoints order by IDRoute, IndexCP");
    };
    const HRESULT notInCodePage = routes::E_ROUTE_NAME_NOT_IN_CODE_PAGE;
    const struct {
        std::u16string text;
        HRESULT hr;
    } names[] = {
        {std::u16string(u"A\0B", 3), E_INVALIDARG},
        {u"\u00C5rhus", notInCodePage},
        {u"\u00C5land", notInCodePage},
    };
    // For each name, every place that stores a route name, a port or a point name is tried through
    // both administrators.
    for (const auto& n : names) {
        SCOPED_TRACE(zl::Utf16ToUtf8(n.text));
        const std::u16string& t = n.text;
        const std::string before = stored();
        sink_->events.clear();
        sink_->renames.clear();
        exSink.events.clear();
        V ignored;
        // Route names.
        EXPECT_EQ(marlin.Call(u"CreateRoute", 3, DISPATCH_METHOD, {Str(t), I2(crt_CreateRoute), I2(0)}), n.hr);
        EXPECT_EQ(marlin.Call(u"CreateRoute", 3, DISPATCH_METHOD, {Str(t), I2(crt_LoadRouteEx), I2(0)}), n.hr);
        EXPECT_EQ(marlin.Call(u"SaveRoute", 9, DISPATCH_METHOD, {Str(u"Keep"), Str(t)}), n.hr);
        EXPECT_EQ(marlin.Call(u"RouteInfo", 5, DISPATCH_PROPERTYPUT, {Str(u"Keep"), I2(rif_RouteName), Str(t)}), n.hr);
        EXPECT_EQ(marlin.Call(u"RouteInfo2", 30, DISPATCH_PROPERTYPUT, {Str(u"Keep"), I2(rif_RouteName), Str(t)}),
                  n.hr);
        EXPECT_EQ(marlin.Call(u"Import", 20, DISPATCH_METHOD, {Str(t), Str(u"Keep"), Str(file), I2(0)}, &ignored),
                  n.hr);
        EXPECT_EQ(marlin.Call(u"Import3", 27, DISPATCH_METHOD, {coordinates(), Str(t)}), n.hr);
        EXPECT_EQ(marlin.Call(u"Property", 28, DISPATCH_PROPERTYPUT,
                              {I2(rap_RouteInfo), Str(u"Keep"), info(t, u"Kiel", u"Riga")}),
                  n.hr);
        EXPECT_EQ(marlin.Call(u"Property", 28, DISPATCH_PROPERTYPUT,
                              {I2(rap_IXRoute), Obj(route.get()), info(t, u"Kiel", u"Riga")}),
                  n.hr);
        // The second administrator uses other DISPIDs for the same work (CreateRoute 8,
        // PutRouteInfo 6, SaveRoute 11).
        EXPECT_EQ(named.Call(u"CreateRoute", 8, DISPATCH_METHOD, {Str(t)}), n.hr);
        EXPECT_EQ(named.Call(u"PutRouteInfo", 6, DISPATCH_METHOD, {Str(u"Keep"), Str(t), Str(u"Kiel"), Str(u"Riga"), R8(0)}),
                  n.hr);
        EXPECT_EQ(named.Call(u"SaveRoute", 11, DISPATCH_METHOD, {Str(u"Keep"), Str(t)}), n.hr);
        EXPECT_EQ(named.Call(u"Import", 20, DISPATCH_METHOD, {Str(t), Str(u"Keep"), Str(file), I2(0)}, &ignored), n.hr);
        // Ports.
        for (LONG flag : {rif_RouteFromPort, rif_RouteToPort}) {
            // SHORT makes the flag fit the I2 a script passes.
            EXPECT_EQ(marlin.Call(u"RouteInfo", 5, DISPATCH_PROPERTYPUT, {Str(u"Keep"), I2(SHORT(flag)), Str(t)}), n.hr);
            EXPECT_EQ(marlin.Call(u"RouteInfo2", 30, DISPATCH_PROPERTYPUT, {Str(u"Keep"), I2(SHORT(flag)), Str(t)}), n.hr);
        }
        EXPECT_EQ(marlin.Call(u"Property", 28, DISPATCH_PROPERTYPUT,
                              {I2(rap_RouteInfo), Str(u"Keep"), info(u"Keep", t, u"Riga")}),
                  n.hr);
        EXPECT_EQ(marlin.Call(u"Property", 28, DISPATCH_PROPERTYPUT,
                              {I2(rap_IXRoute), Obj(route.get()), info(u"Fresh", u"Kiel", t)}),
                  n.hr);
        EXPECT_EQ(named.Call(u"PutRouteInfo", 6, DISPATCH_METHOD, {Str(u"Keep"), Str(u"Keep"), Str(t), Str(u"Riga"), R8(0)}),
                  n.hr);
        EXPECT_EQ(named.Call(u"PutRouteInfo", 6, DISPATCH_METHOD, {Str(u"Keep"), Str(u"Keep"), Str(u"Kiel"), Str(t), R8(0)}),
                  n.hr);
        // Waypoint and critical-point names, as the host's route objects hold them.
        const B pointName(t);
        // The bad name is given to a new point in both held route objects; only the save that
        // follows must be refused.
        ASSERT_EQ(route->InsertPoint(1, 11, 55, 5, 0, 200, pointName), S_OK);
        ASSERT_EQ(exRouteObject->InsertPoint(1, 11, 55, 5, 0, 200, pointName), S_OK);
        EXPECT_EQ(marlin.Call(u"SaveRoute", 9, DISPATCH_METHOD, {Str(u"Keep"), Missing()}), n.hr);
        EXPECT_EQ(marlin.Call(u"Property", 28, DISPATCH_PROPERTYPUT,
                              {I2(rap_IXRoute), Obj(route.get()), info(u"Fresh", u"Kiel", u"Riga")}),
                  n.hr);
        EXPECT_EQ(named.Call(u"SaveRoute", 11, DISPATCH_METHOD, {Str(u"Keep"), Str(u"Keep")}), n.hr);
        // The point is removed again, so the next checks start from Keep's own points.
        route->DeletePoint(1);
        exRouteObject->DeletePoint(1);
        // A critical point under the bad name, added to the held collection; saving must refuse
        // it, and it is removed afterwards.
        ASSERT_EQ(points->AddObject(B(u"cp"), 11, 55, 0, 2.0, pointName, B(u"CP")), S_OK);
        EXPECT_EQ(marlin.Call(u"SaveRoute", 9, DISPATCH_METHOD, {Str(u"Keep"), Missing()}), n.hr);
        points->RemoveByKey(B(u"cp"));

        // After all these calls nothing is stored, and neither administrator's sink has heard
        // anything.
        EXPECT_EQ(stored(), before) << "nothing is stored";
        EXPECT_TRUE(sink_->events.empty());
        EXPECT_TRUE(sink_->renames.empty());
        EXPECT_TRUE(exSink.events.empty());
    }

    // Names the code page holds go everywhere whole.
    const std::u16string riga = u"\u0420\u0438\u0433\u0430";
    // A Cyrillic port and waypoint name are stored, exported and imported through the other
    // administrator.
    EXPECT_EQ(marlin.Call(u"RouteInfo", 5, DISPATCH_PROPERTYPUT, {Str(u"Keep"), I2(rif_RouteToPort), Str(riga)}), S_OK);
    ASSERT_EQ(route->InsertPoint(1, 11, 55, 5, 0, 200, B(riga)), S_OK);
    EXPECT_EQ(marlin.Call(u"SaveRoute", 9, DISPATCH_METHOD, {Str(u"Keep"), Missing()}), S_OK);
    EXPECT_EQ(marlin.Call(u"Export", 19, DISPATCH_METHOD, {Str(u"Keep"), Str(file)}), S_OK);
    V ignored;
    EXPECT_EQ(named.Call(u"Import", 20, DISPATCH_METHOD, {Str(u"Copy"), Str(u"Keep"), Str(file), I2(0)}, &ignored), S_OK);
    // Two rows of the copy (ToPort|Name): Keep's Kiel waypoint and the new Cyrillic one, each with
    // the Cyrillic port.
    EXPECT_EQ(Query("select r.ToPort, w.Name from Routes r join WayPoints w on w.IDRoute = r.IDRoute "
                    "where r.NameRoute = 'Copy' order by w.IndexWP"),
              "\u0420\u0438\u0433\u0430|Kiel;\u0420\u0438\u0433\u0430|\u0420\u0438\u0433\u0430");
}

// A route cannot be renamed, imported or given its record under the empty
// name, through either administrator as a script calls them: it would be
// stored under a name CreateRoute then refuses to load.  The empty port
// stays a port like any other.
TEST_F(XMarlinCom, AnEmptyRouteNameIsRefusedWhereverARouteIsNamed) {
    using namespace scripthost;
    Exec("insert into Routes (NameRoute, IDRoute, FromPort, ToPort) values ('Keep', 0, 'Kiel', 'Riga')");
    Exec("insert into WayPoints values (0, 0, 10, 54, 0, 200, 5, 'Kiel', 10, 0, 0, 0, 0, 0, 0, 0, 0)");
    ASSERT_EQ(OpenCom(), S_OK);
    const std::u16string file = zl::Utf8ToUtf16(File("empty.ini"));
    ASSERT_EQ(x_->Export(B(u"Keep"), B(file)), S_OK);
    ComPtr<IDispatch> ex;
    ASSERT_NO_FATAL_FAILURE(CreateNamed(&ex));
    Script marlin(x_.as<IDispatch>().get()), named(ex.get());
    ASSERT_EQ(named.Call(u"Initialize", 1, DISPATCH_METHOD, {Str(zl::Utf8ToUtf16(db_))}), S_OK);
    // Record array with the name and from port chosen by the caller and the to port fixed as Riga.
    const auto info = [](const std::u16string& name, const std::u16string& from) {
        VARIANT a;
        VariantInit(&a);
        a.vt = VT_ARRAY | VT_VARIANT;
        a.parray = SafeArrayCreateVector(VT_VARIANT, 0, 3);
        VARIANT* e = static_cast<VARIANT*>(a.parray->pvData);
        e[0] = Str(name);
        e[1] = Str(from);
        e[2] = Str(u"Riga");
        return a;
    };
    const auto coordinates = [] {
        VARIANT a;
        VariantInit(&a);
        a.vt = VT_ARRAY | VT_R8;
        a.parray = SafeArrayCreateVector(VT_R8, 0, 2);
        return a;
    };
    // Only the Routes table: every refused call here is about route names and ports.
    const auto stored = [&] {
        return Query("select IDRoute, NameRoute, FromPort, ToPort from Routes order by IDRoute");
    };
    const std::string before = stored();
    V ignored;
    const struct {
        const char* call;
        // std::function holds the lambdas, whose types differ, in one array.
        std::function<HRESULT()> run;
    } refused[] = {
        {"RouteInfo",
         [&] { return marlin.Call(u"RouteInfo", 5, DISPATCH_PROPERTYPUT, {Str(u"Keep"), I2(rif_RouteName), Str(u"")}); }},
        {"RouteInfo2",
         [&] { return marlin.Call(u"RouteInfo2", 30, DISPATCH_PROPERTYPUT, {Str(u"Keep"), I2(rif_RouteName), Str(u"")}); }},
        {"Property rap_RouteInfo",
         [&] { return marlin.Call(u"Property", 28, DISPATCH_PROPERTYPUT, {I2(rap_RouteInfo), Str(u"Keep"), info(u"", u"Kiel")}); }},
        {"Import",
         [&] { return marlin.Call(u"Import", 20, DISPATCH_METHOD, {Str(u""), Str(u"Keep"), Str(file), I2(0)}, &ignored); }},
        {"Import3", [&] { return marlin.Call(u"Import3", 27, DISPATCH_METHOD, {coordinates(), Str(u"")}); }},
        {"XMarlinEx PutRouteInfo",
         [&] { return named.Call(u"PutRouteInfo", 6, DISPATCH_METHOD, {Str(u"Keep"), Str(u""), Str(u"Kiel"), Str(u"Riga"), R8(0)}); }},
        {"XMarlinEx Import",
         [&] { return named.Call(u"Import", 20, DISPATCH_METHOD, {Str(u""), Str(u"Keep"), Str(file), I2(0)}, &ignored); }},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.call);
        sink_->events.clear();
        sink_->renames.clear();
        // Each path that names a route refuses the empty name with E_INVALIDARG, stores nothing
        // and sends no event.
        EXPECT_EQ(r.run(), E_INVALIDARG);
        EXPECT_EQ(stored(), before) << "nothing is stored";
        EXPECT_TRUE(sink_->events.empty());
        EXPECT_TRUE(sink_->renames.empty());
    }
    V created;
    // Keep can still be loaded under its name after all the refusals.
    EXPECT_EQ(marlin.Call(u"CreateRoute", 3, DISPATCH_METHOD, {Str(u"Keep"), I2(crt_LoadRoute), I2(0)}), S_OK)
        << "the route is still found under its name";
    // The empty port is no name of a route.
    EXPECT_EQ(marlin.Call(u"RouteInfo", 5, DISPATCH_PROPERTYPUT, {Str(u"Keep"), I2(rif_RouteFromPort), Str(u"")}), S_OK);
    EXPECT_EQ(marlin.Call(u"Property", 28, DISPATCH_PROPERTYPUT, {I2(rap_RouteInfo), Str(u"Keep"), info(u"Keep", u"")}),
              S_OK);
    // Keep now has an empty from port and keeps Riga as its to port.
    EXPECT_EQ(stored(), "0|Keep||Riga");
}

// A call refused for a variable of the wrong type passed to one of its
// [out] arguments names that argument (puArgErr, the caller's DISPPARAMS
// index), does nothing and writes none of its other [out] variables: the
// members used to run, write the variables before the wrong one, and fail
// after (an object variable failed without naming it).
TEST_F(XMarlinCom, AWrongTypedOutVariableIsNamedAndNothingIsDone) {
    using namespace scripthost;
    // Keep has ports and a start time, so a member that ran by mistake would have values to write
    // into the variables.
    Exec("insert into Routes (NameRoute, IDRoute, FromPort, ToPort, StartTime) values ('Keep', 0, 'Kiel', 'Riga', 1)");
    Exec("insert into WayPoints values (0, 0, 10, 54, 0, 200, 5, 'Kiel', 10, 0, 0, 0, 0, 0, 0, 0, 0)");
    ASSERT_EQ(OpenCom(), S_OK);
    ComPtr<IDispatch> ex;
    ASSERT_NO_FATAL_FAILURE(CreateNamed(&ex));
    Script marlin(x_.as<IDispatch>().get()), named(ex.get());
    ASSERT_EQ(named.Call(u"Initialize", 1, DISPATCH_METHOD, {Str(zl::Utf8ToUtf16(db_))}), S_OK);
    // Keep is loaded in the first administrator before the calls.
    ASSERT_EQ(marlin.Call(u"CreateRoute", 3, DISPATCH_METHOD, {Str(u"Keep"), I2(crt_LoadRoute), I2(0)}), S_OK);
    // Passed by LongRef where an object or text variable is expected; it must stay 7.
    LONG number = 7;  // the wrongly typed variable
    Var a, b, c;
    const struct {
        Script* admin;
        const char16_t* member;
        DISPID id;
        std::vector<VARIANT> args;
        // Arguments are stored last first, so the index counts from the end. For GetRouteBound the
        // LongRef is the fourth of five, which gives DISPPARAMS index 5 - 1 - 3 = 1.
        UINT namedArgument;  // its DISPPARAMS index (the arguments stand last first)
    } calls[] = {
        {&marlin, u"GetRouteProperties", 22, {Str(u"Keep"), a.Ref(), zltest::LongRef(&number)}, 0},
        {&marlin, u"GetRouteBound", 11, {Str(u"Keep"), a.Ref(), b.Ref(), zltest::LongRef(&number), c.Ref()}, 1},
        {&marlin, u"CreateRoute", 3, {Str(u"New"), I2(crt_CreateRoute), I2(0), zltest::LongRef(&number)}, 0},
        {&marlin, u"ViewRoute", 31, {Str(u"Keep"), Obj(canvas_.get()), I2(0), a.Ref(), zltest::LongRef(&number)}, 0},
        {&marlin, u"LoadVoyage", 15, {Str(u"Keep"), Obj(canvas_.get()), I2(0), a.Ref(), zltest::LongRef(&number)}, 0},
        {&named, u"GetRouteInfo", 5, {I2(0), a.Ref(), b.Ref(), zltest::LongRef(&number), c.Ref()}, 1},
        {&named, u"LoadRoute", 10, {Str(u"Keep"), Obj(canvas_.get()), a.Ref(), zltest::LongRef(&number)}, 0},
        {&named, u"ViewRoute", 16, {Str(u"Keep"), Obj(canvas_.get()), I2(0), a.Ref(), zltest::LongRef(&number)}, 0},
    };
    for (const auto& call : calls) {
        SCOPED_TRACE(zl::Utf16ToUtf8(call.member));
        sink_->events.clear();
        const std::string before = Query("select NameRoute from Routes order by IDRoute");
        V result;
        // Each call answers DISP_E_TYPEMISMATCH and names the wrongly typed argument through the
        // script's argErr.
        EXPECT_EQ(call.admin->Call(call.member, call.id, DISPATCH_METHOD, call.args, &result), DISP_E_TYPEMISMATCH);
        EXPECT_EQ(call.admin->argErr, call.namedArgument);
        // None of the other variables is written, and the long keeps its value.
        for (const Var* v : {&a, &b, &c}) EXPECT_EQ(v->v.vt, VT_EMPTY) << "a variable was written";
        EXPECT_EQ(number, 7);
        // No route is stored and no event is sent, even by CreateRoute.
        EXPECT_EQ(Query("select NameRoute from Routes order by IDRoute"), before);
        EXPECT_TRUE(sink_->events.empty());
    }
    V loaded;
    // IsRouteLoaded in the second administrator gives 0: its refused LoadRoute did not load Keep.
    EXPECT_EQ(named.Call(u"IsRouteLoaded", 9, DISPATCH_METHOD, {Str(u"Keep")}, &loaded), S_OK);
    EXPECT_EQ(loaded.lVal, 0) << "the refused LoadRoute loaded the route";
}

}  // namespace
// The registered library lists every class and interface of the deliverable
// by name; the duals are marked dual, the event interfaces are plain.
TEST(MarlLibrary, DeclaresEveryClassAndInterface) {
    // The server is registered for the test, and registration must succeed before the library can
    // be checked.
    zltest::RegisteredServer server("Marl");
    ASSERT_EQ(server.Registered(), S_OK);
    using zltest::Declared;
    // Each CLSID or IID must appear under its name and kind: coclass, dual interface, or
    // dispinterface for events.
    zltest::ExpectLibraryDeclares(
        LIBID_MarlLib,
        {{&CLSID_XMarlin, "XMarlin", Declared::CoClass},
         {&CLSID_XMarlinEx, "XMarlinEx", Declared::CoClass},
         {&CLSID_ZelmarRoutesList, "ZelmarRoutesList", Declared::CoClass},
         {&CLSID_ZelmarWPList, "ZelmarWPList", Declared::CoClass},
         {&CLSID_ZLSchedule, "ZLSchedule", Declared::CoClass},
         {&IXMarlin::iid, "IXMarlin", Declared::Dual},
         {&DIID__IXMarlinEvents, "_IXMarlinEvents", Declared::DispInterface},
         {&IXMarlinEx::iid, "IXMarlinEx", Declared::Dual},
         {&IZelmarRoutesList::iid, "IZelmarRoutesList", Declared::Dual},
         {&DIID__IZelmarRoutesListEvents, "_IZelmarRoutesListEvents", Declared::DispInterface},
         {&IZelmarWPList::iid, "IZelmarWPList", Declared::Dual},
         {&DIID__IZelmarWPListEvents, "_IZelmarWPListEvents", Declared::DispInterface},
         {&IZLSchedule::iid, "IZLSchedule", Declared::Dual},
         {&DIID__IZLScheduleEvents, "_IZLScheduleEvents", Declared::DispInterface}});
}

}  // namespace marltest

namespace marltest {

// The registered library names every parameter of IXMarlin a caller passes,
// in declaration order ([out, retval] values aside), and a late-bound
// caller may pass them by those names.
TEST(MarlLibrary, NamesTheParametersOfTheAdministrator) {
    zltest::RegisteredServer server("Marl");
    ASSERT_EQ(server.Registered(), S_OK);
    ComPtr<ITypeLib> lib;
    // The registered type library, version 1.1.
    ASSERT_EQ(LoadRegTypeLib(LIBID_MarlLib, 1, 1, 0, lib.put()), S_OK);
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(lib->GetTypeInfoOfGuid(IXMarlin::iid, info.put()), S_OK);
    // For each DISPID, the member name followed by its parameter names in declaration order. The
    // DISPIDs that answer E_NOTIMPL (21, 25, 26, 29) are not listed.
    const std::pair<DISPID, std::string> members[] = {
        {1, "Initialize DBFileName pIXCanvas DefRad DefDev DefSpeed"},
        {2, "GetRoutesInfo SortFlag"},
        {3, "CreateRoute RouteName Type bIndirect _RouteName_"},
        {4, "DeleteRoute RouteName"},
        {5, "RouteInfo RouteName Flag"},
        {6, "IsLoaded RouteName"},
        {7, "Count"},
        {8, "Route Index"},
        {9, "SaveRoute Index NameForSave"},
        {10, "CloseRoute Index"},
        {11, "GetRouteBound Index LatMin LatMax LonMin LonMax"},
        {12, "OverallCount"},
        {13, "SetDefaultProperty DefRad DefDev EconomicSpeed"},
        {14, "RouteRecordset RouteName bIndirect"},
        {15, "LoadVoyage RouteName pCanvas bIndirect pVoyage pEvents"},
        {16, "CloseVoyage"},
        {17, "ReloadVoyage RouteName pCanvas"},
        {18, "CriticalPoints Index"},
        {19, "Export RouteName FileName"},
        {20, "Import RouteName EntryName FileName bIndirect"},
        {22, "GetRouteProperties RouteName pDepPort pDestPort"},
        {23, "Refresh"},
        {24, "GetName Index"},
        {27, "Import3 FileName RouteName"},
        {28, "Property Property Parameter"},
        {30, "RouteInfo2 RouteName Flag"},
        {31, "ViewRoute RouteName pCanvas bIndirect ppRoute ppCPoints"},
    };
    for (const auto& [id, expected] : members) {
        BSTR names[8] = {};
        UINT got = 0;
        // GetNames writes the member name and then the parameter names, up to 8, and reports how
        // many it wrote.
        ASSERT_EQ(info->GetNames(id, names, 8, &got), S_OK) << id;
        std::string joined;
        for (UINT i = 0; i < got; ++i) {
            joined += (i ? " " : "") + zl::BstrToUtf8(names[i]);
            // Every name returned is a BSTR the caller frees.
            SysFreeString(names[i]);
        }
        EXPECT_EQ(joined, expected) << id;
    }

    // A call by parameter names, given in another order than declared.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    {
        ComPtr<IDispatch> x;
        ASSERT_EQ(CoCreateInstance(CLSID_XMarlin, nullptr, CLSCTX_ALL, IID_IDispatch, x.put_void()), S_OK);
        OLECHAR member[] = u"Property", parameter[] = u"parameter", property[] = u"PROPERTY";
        LPOLESTR asked[] = {member, parameter, property};
        DISPID ids[3] = {};
        // The member name and the two parameter names in other cases: the member resolves to 28
        // and the parameters to their positions, Parameter 1 and Property 0.
        ASSERT_EQ(x->GetIDsOfNames(GUID_NULL, asked, 3, 0x400, ids), S_OK);
        EXPECT_EQ(std::vector<DISPID>(ids, ids + 3), (std::vector<DISPID>{28, 1, 0}));
        // Property(Parameter:="Provider=Test;", Property:=rap_ConnectionString) = Empty
        VARIANT args[3] = {{}, scripthost::Str(u"Provider=Test;"), zltest::I2(rap_ConnectionString)};
        // The assigned value is named DISPID_PROPERTYPUT, as a property put requires, and the two
        // arguments follow in the order Parameter, Property, not as declared.
        DISPID named[3] = {DISPID_PROPERTYPUT, 1, 0};
        // All three arguments are named (cNamedArgs 3).
        DISPPARAMS p{args, named, 3, 3};
        EXPECT_EQ(x->Invoke(28, GUID_NULL, 0x400, DISPATCH_PROPERTYPUT, &p, nullptr, nullptr, nullptr), S_OK);
        // Only args[1] holds a BSTR to free; the I2 and the Empty own nothing.
        VariantClear(&args[1]);
        V got, none;
        // The connection string written through named arguments reads back through the vtable.
        ASSERT_EQ(x.as<IXMarlin>()->get_Property(rap_ConnectionString, none, &got), S_OK);
        ASSERT_EQ(got.vt, VT_BSTR);
        EXPECT_EQ(std::u16string(got.bstrVal), u"Provider=Test;");
    }
    CoUninitialize();
}

}  // namespace marltest
