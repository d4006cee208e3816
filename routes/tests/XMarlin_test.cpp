// XMarlin through COM: registration of libMarl, creation by ProgID, the
// interface map, events to every sink, IDispatch, IControlOption and the
// road of a route request end to end.
#include "Fixture.h"
#include "platform/comobject.h"
#include "platform/module.h"
#include "interfaces/marlinex.h"
#include "interfaces/routecontrols.h"
#include "testsupport/type_library.h"

namespace marltest {
namespace {

// Records the Action events it receives; answers a failure when told to.
struct Sink {
    std::vector<Event> events;
    bool fail = false;
    ComPtr<IDispatch> dispatch;
    Sink() {
        routeobjects::CreateEventSink(
            [this](DISPID id, DISPPARAMS* p) {
                if (id == DISPID_XMarlinAction && p->cArgs == 2)
                    events.push_back({p->rgvarg[1].lVal, std::u16string(p->rgvarg[0].bstrVal)});
                return fail ? E_FAIL : S_OK;
            },
            dispatch.put());
    }
};

class XMarlinCom : public RouteDbTest {
protected:
    void SetUp() override {
        RouteDbTest::SetUp();
        lib_ = LoadAndRegisterMarl();
        ASSERT_NE(lib_, 0u);
        CLSID clsid{};
        ASSERT_EQ(CLSIDFromProgID(u"Marl.XMarlin", &clsid), S_OK);
        EXPECT_EQ(clsid, CLSID_XMarlin);
        ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IXMarlin::iid, x_.put_void()), S_OK);
        sink_ = std::make_unique<Sink>();
        Advise(sink_->dispatch.get());
    }
    void TearDown() override {
        for (auto [cp, cookie] : cookies_) cp->Unadvise(cookie);
        cookies_.clear();
        x_.reset();
        FreeLibrary(lib_);
        RouteDbTest::TearDown();
    }
    void Advise(IDispatch* sink) {
        ComPtr<IConnectionPoint> cp;
        ASSERT_EQ(x_.as<IConnectionPointContainer>()->FindConnectionPoint(DIID__IXMarlinEvents, cp.put()), S_OK);
        DWORD cookie = 0;
        ASSERT_EQ(cp->Advise(sink, &cookie), S_OK);
        cookies_.emplace_back(cp, cookie);
    }
    HRESULT OpenCom() {
        B path(zl::Utf8ToUtf16(db_));
        return x_->Initialize(path, canvas_.get(), 500, 5, 12);
    }

    HMODULE lib_ = 0;
    ComPtr<IXMarlin> x_;
    std::unique_ptr<Sink> sink_;
    std::vector<std::pair<ComPtr<IConnectionPoint>, DWORD>> cookies_;
};

TEST_F(XMarlinCom, InterfaceMapAndDeclaredMembers) {
    EXPECT_TRUE(x_.as<IDispatch>());
    EXPECT_TRUE(x_.as<IZLScheduleAdmin>());
    EXPECT_TRUE(x_.as<IControlOption>());
    B any(u"x");
    EXPECT_EQ(x_->LoadVisualRoute(any, nullptr), E_NOTIMPL);
    EXPECT_EQ(x_->Export2(any, any), E_NOTIMPL);
    EXPECT_EQ(x_->Import2(any, any), E_NOTIMPL);
    EXPECT_EQ(x_->Export3(any, any), E_NOTIMPL);
    ComPtr<IDispatch> d = x_.as<IDispatch>();
    for (DISPID id : {21, 25, 26, 29}) {
        VARIANT arg;
        VariantInit(&arg);
        DISPPARAMS p{&arg, nullptr, 1, 0};
        EXPECT_EQ(d->Invoke(id, GUID_NULL, 0x400, DISPATCH_METHOD, &p, nullptr, nullptr, nullptr), E_NOTIMPL) << id;
    }
    // Members by name through IDispatch.
    ASSERT_EQ(OpenCom(), S_OK);
    LPOLESTR names[] = {const_cast<LPOLESTR>(u"createroute")};
    DISPID id = 0;
    ASSERT_EQ(d->GetIDsOfNames(GUID_NULL, names, 1, 0x400, &id), S_OK);
    EXPECT_EQ(id, 3);
    VARIANT args[3];
    args[2] = routes::MakeBstr(std::u16string(u"ByDispatch"));
    args[1] = routes::MakeI4(crt_CreateRoute);
    args[0] = routes::MakeI4(0);
    DISPPARAMS p{args, nullptr, 3, 0};
    V result;
    ASSERT_EQ(d->Invoke(3, GUID_NULL, 0x400, DISPATCH_METHOD, &p, &result, nullptr, nullptr), S_OK);
    EXPECT_EQ(std::u16string(result.bstrVal), u"ByDispatch");
    VariantClear(&args[2]);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    V count;
    ASSERT_EQ(d->Invoke(7, GUID_NULL, 0x400, DISPATCH_PROPERTYGET, &none, &count, nullptr, nullptr), S_OK);
    EXPECT_EQ(count.lVal, 1);
}

TEST_F(XMarlinCom, EventsReachEverySinkWhateverTheyAnswer) {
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
    EXPECT_EQ(failing->events, (std::vector<Event>{{raa_CreateRoute, u"R"}}));
    EXPECT_EQ(second->events, (std::vector<Event>{{raa_CreateRoute, u"R"}}));
}

TEST_F(XMarlinCom, OptionValueReachesEveryRoute) {
    ASSERT_EQ(OpenCom(), S_OK);
    B a(u"A"), b(u"B");
    x_->CreateRoute(a, crt_CreateRoute, 0, nullptr);
    x_->CreateRoute(b, crt_CreateRoute, 0, nullptr);
    ComPtr<IControlOption> option = x_.as<IControlOption>();
    V bad(std::u16string(u"three"));
    EXPECT_EQ(option->SetOptionValue(bad), E_INVALIDARG);
    routeobjects::ClearCanvasLog(canvas_.get());
    V three(std::u16string(u"3"));
    EXPECT_EQ(option->SetOptionValue(three), S_OK);
    EXPECT_EQ(option->SetOptionFlag(7), S_OK);
    for (int row = 0; row < 2; ++row) {
        V index{LONG(row)};
        ComPtr<IUnknown> r;
        ASSERT_EQ(x_->get_Route(index, r.put()), S_OK);
        routeobjects::RouteProbe probe;
        ASSERT_TRUE(routeobjects::ProbeRoute(r.get(), &probe));
        EXPECT_EQ(probe.propertyWrites.back(), (std::pair<LONG, double>(xrp_OptionValue, 3.0)));
        EXPECT_EQ(probe.updates, 1);
    }
    EXPECT_EQ(routeobjects::CanvasLog(canvas_.get()), std::vector<std::string>{"invalidate 0 0 100 100"});
}

TEST_F(XMarlinCom, DestructionReleasesRoutesSilently) {
    ASSERT_EQ(OpenCom(), S_OK);
    B a(u"A");
    x_->CreateRoute(a, crt_CreateRoute, 0, nullptr);
    sink_->events.clear();
    for (auto [cp, cookie] : cookies_) cp->Unadvise(cookie);
    cookies_.clear();
    ComPtr<IConnectionPoint> cp;
    x_.as<IConnectionPointContainer>()->FindConnectionPoint(DIID__IXMarlinEvents, cp.put());
    DWORD cookie = 0;
    cp->Advise(sink_->dispatch.get(), &cookie);
    cp.reset();
    x_.reset();
    EXPECT_TRUE(sink_->events.empty());
    EXPECT_TRUE(routeobjects::CanvasObjects(canvas_.get()).empty());
}

TEST_F(XMarlinCom, RoadOfOneRouteRequest) {
    ASSERT_EQ(OpenCom(), S_OK);
    B name(u"Kiel - Riga");
    BSTR created = nullptr;
    ASSERT_EQ(x_->CreateRoute(name, crt_CreateRoute, 0, &created), S_OK);
    SysFreeString(created);
    V index(std::u16string(u"Kiel - Riga"));
    ComPtr<IUnknown> unk;
    ASSERT_EQ(x_->get_Route(index, unk.put()), S_OK);
    ComPtr<IXRoute> route = unk.as<IXRoute>();
    for (LONG i = 0; i < 8; ++i) {
        B wp(u"W" + zl::AnsiToUtf16(std::to_string(i)));
        ASSERT_EQ(route->InsertPoint(i, 10 + i, 54 + i * 0.25, 5, i == 4 ? 0x21 : 1, 500, wp), S_OK);
        route->PutRhumbLine(i, i % 2);
        route->PutStopDuration(i, i == 4 ? 1800 : 0);
    }
    ASSERT_EQ(x_->SaveRoute(index, nullptr), S_OK);
    B renamed(u"Kiel - Riga (spring)");
    ASSERT_EQ(x_->put_RouteInfo(name, rif_RouteName, renamed), S_OK);
    B file(zl::Utf8ToUtf16(File("routes.ini")));
    ASSERT_EQ(x_->Export(renamed, file), S_OK);
    B back(u"Riga - Kiel");
    ASSERT_EQ(x_->Import(back, renamed, file, 1, nullptr), S_OK);
    EXPECT_EQ(sink_->events, (std::vector<Event>{{raa_CreateRoute, u"Kiel - Riga"},
                                                  {raa_SaveRoute, u"Kiel - Riga"},
                                                  {raa_ChangeInfo, u"Kiel - Riga (spring)"},
                                                  {raa_CreateRoute, u"Riga - Kiel"}}));
    ComPtr<IUnknown> list;
    ASSERT_EQ(x_->GetRoutesInfo(rif_RouteName, list.put()), S_OK);
    routes::RouteRecordsetWrapper rs(list.get());
    std::u16string names;
    for (HRESULT mv = rs.move(-1); mv == S_OK; mv = rs.move(-2)) {
        zl::Variant v;
        rs.getValueAt(LONG(0), v.put());
        names += std::u16string(v.ptr()->bstrVal) + u";";
    }
    EXPECT_EQ(names, u"Kiel - Riga (spring);Riga - Kiel;");
    EXPECT_EQ(Query("select w.Lat, w.Pass, w.StopDuration from WayPoints w join Routes r on w.IDRoute = r.IDRoute "
                    "where r.NameRoute = 'Riga - Kiel' and w.IndexWP = 3"),
              "14|33|1800");
    double start = -1;
    EXPECT_EQ(x_.as<IZLScheduleAdmin>()->get_ScheduleStartTime(back, &start), S_OK);
    EXPECT_GT(start, 40000.0);  // no Departure in the file: stored as the time of the import
}

}  // namespace
// The registered library lists every class and interface of the deliverable
// by name; the duals are marked dual, the event interfaces are plain.
TEST(MarlLibrary, DeclaresEveryClassAndInterface) {
    zltest::RegisteredServer server("Marl");
    ASSERT_EQ(server.Registered(), S_OK);
    using zltest::Declared;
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
