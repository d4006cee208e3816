// The route object stand-ins: points, properties, extra fields, events,
// canvas placement, copies, the notifier and injected failures.
#include <gtest/gtest.h>

#include "platform/comrt.h"
#include "platform/faults.h"
#include "platform/oleauto.h"
#include "platform/com_ptr.h"
#include "platform/dispatch.h"
#include "platform/comobject.h"
#include "routeobjects/routeobjects.h"

namespace {

// Records the (code, index) of each _IXRouteEvents::Change.
struct ChangeLog {
    // Entries arrive in call order: the first of each pair is the change code and the second is
    // the point index.
    std::vector<std::pair<LONG, LONG>> events;
    // Owns the dispatch sink; its callback captures this, so a ChangeLog must stay where it was
    // built and outlive every Advise made with the sink.
    ComPtr<IDispatch> sink;
    ChangeLog() {
        routeobjects::CreateEventSink(
            [this](DISPID id, DISPPARAMS* p) {
                // IDispatch passes arguments last-first, so rgvarg[1] is the first argument (the
                // code) and rgvarg[0] is the second (the index). Calls with any other DISPID or
                // argument count are dropped but still answered S_OK.
                if (id == DISPID_XRouteChange && p->cArgs == 2) events.emplace_back(p->rgvarg[1].lVal, p->rgvarg[0].lVal);
                return S_OK;
            },
            sink.put());
    }
};

// Every test runs in a single-threaded apartment with the route classes registered; TearDown
// undoes both in reverse order.
class RouteObjects : public ::testing::Test {
protected:
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        ASSERT_EQ(routeobjects::RegisterRouteObjectClasses(), S_OK);
    }
    void TearDown() override {
        // Clears any armed fault before the classes go away, so a counter left by one test cannot
        // fail a call in the next.
        zl::faults::Reset();
        routeobjects::RevokeRouteObjectClasses();
        CoUninitialize();
    }
    // Uses EXPECT rather than ASSERT because gtest's ASSERT can only return from void functions;
    // if creation fails, the caller gets an empty pointer.
    ComPtr<IXRoute> NewRoute() {
        ComPtr<IXRoute> r;
        EXPECT_EQ(CoCreateInstance(CLSID_XRoute, nullptr, CLSCTX_ALL, IXRoute::iid, r.put_void()), S_OK);
        return r;
    }
};

TEST_F(RouteObjects, PointsPropertiesAndEventsInSlotOrder) {
    auto route = NewRoute();
    ChangeLog sink;
    ComPtr<IConnectionPointContainer> cpc = route.as<IConnectionPointContainer>();
    ComPtr<IConnectionPoint> cp;
    ASSERT_EQ(cpc->FindConnectionPoint(DIID__IXRouteEvents, cp.put()), S_OK);
    DWORD cookie = 0;
    ASSERT_EQ(cp->Advise(sink.sink.get(), &cookie), S_OK);

    BSTR a = SysAllocString(u"A");
    EXPECT_EQ(route->InsertPoint(0, 10.25, 59.5, 3, 0x21, 400, a), S_OK);
    EXPECT_EQ(route->InsertPoint(1, 11.0, 60.0, 0, 0, 0, nullptr), S_OK);
    // With two points the valid insert positions are 0 to 2, so 3 is refused; the expected list
    // shows it raises no event.
    EXPECT_EQ(route->InsertPoint(3, 1, 1, 0, 0, 0, nullptr), E_INVALIDARG);
    EXPECT_EQ(route->PutSpeed(1, 14), S_OK);
    EXPECT_EQ(route->Notify(8, 1), S_OK);
    EXPECT_EQ(route->DeletePoint(0), S_OK);
    SysFreeString(a);
    // Traced: the two inserts give {1,0} and {1,1}, the refused insert adds nothing, PutSpeed on
    // point 1 gives {4,1}, Notify forwards its arguments as {8,1}, and DeletePoint(0) gives {2,0}.
    const std::vector<std::pair<LONG, LONG>> expected{{1, 0}, {1, 1}, {4, 1}, {8, 1}, {2, 0}};
    EXPECT_EQ(sink.events, expected);

    LONG n = 0, speed = 0;
    route->GetCount(&n);
    // After point 0 is deleted, the former point 1, whose speed was set to 14, sits at position 0.
    route->GetSpeed(0, &speed);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(speed, 14);
    // Extra fields through properties 21, 23, 24.
    route->PutProperty(xrp_ExtraPoint, 0);
    route->PutProperty(xrp_ExtraField, 6);
    route->PutProperty(xrp_ExtraValue, 2.5);
    // Switching to field 0 and reading shows that an unwritten field reads as 0.0 rather than
    // failing; switching back to 6 shows that 2.5 was kept for that field.
    route->PutProperty(xrp_ExtraField, 0);
    double v = -1;
    route->GetProperty(xrp_ExtraValue, &v);
    EXPECT_EQ(v, 0.0);
    route->PutProperty(xrp_ExtraField, 6);
    route->GetProperty(xrp_ExtraValue, &v);
    EXPECT_EQ(v, 2.5);
    // The reserved slots answer E_NOTIMPL.
    EXPECT_EQ(route->Reserved12(), E_NOTIMPL);
    EXPECT_EQ(route->Reserved40(), E_NOTIMPL);
    // Unadvise runs while the route and the ChangeLog are both still alive.
    cp->Unadvise(cookie);
}

// The extra fields of the point property 21 names stay that point's while
// points come and go before it and after it: property 21 addresses the
// position, and a point no longer there refuses.
TEST_F(RouteObjects, ExtraFieldsFollowThePositionAsPointsComeAndGo) {
    auto route = NewRoute();
    for (LONG i = 0; i < 3; ++i) ASSERT_EQ(route->InsertPoint(i, i, i, 0, 0, 0, nullptr), S_OK);
    // Both lambdas set the point and field on every call, and get leaves them set to its point and
    // field 2; the later direct reads depend on that.
    const auto put = [&](LONG point, double value) {
        route->PutProperty(xrp_ExtraPoint, point);
        route->PutProperty(xrp_ExtraField, 2);
        return route->PutProperty(xrp_ExtraValue, value);
    };
    const auto get = [&](LONG point) {
        double v = -1;
        route->PutProperty(xrp_ExtraPoint, point);
        route->PutProperty(xrp_ExtraField, 2);
        return SUCCEEDED(route->GetProperty(xrp_ExtraValue, &v)) ? v : -1.0;
    };
    // Field 2 of points 0, 1 and 2 now holds 10, 11 and 12.
    for (LONG i = 0; i < 3; ++i) ASSERT_EQ(put(i, 10 + i), S_OK);
    // The selection is made before the insert, so the read below checks that it stays on position
    // 1 rather than following the point it first named.
    route->PutProperty(xrp_ExtraPoint, 1);
    route->PutProperty(xrp_ExtraField, 2);
    ASSERT_EQ(route->InsertPoint(0, 9, 9, 0, 0, 0, nullptr), S_OK);  // position 1 is now the old point 0
    double v = -1;
    ASSERT_EQ(route->GetProperty(xrp_ExtraValue, &v), S_OK);
    EXPECT_EQ(v, 10.0);
    // The points are now new, old 0, old 1, old 2: the new point at 0 reads 0.0, and old point 2,
    // now at position 3, reads 12.
    EXPECT_EQ(get(0), 0.0);
    EXPECT_EQ(get(3), 12.0);
    // get(3) moved the selected point to 3; setting it back to 1 keeps field 2 selected.
    route->PutProperty(xrp_ExtraPoint, 1);
    ASSERT_EQ(route->GetProperty(xrp_ExtraValue, &v), S_OK);
    EXPECT_EQ(v, 10.0);
    ASSERT_EQ(route->DeletePoint(1), S_OK);  // position 1 is now the old point 1
    ASSERT_EQ(route->GetProperty(xrp_ExtraValue, &v), S_OK);
    EXPECT_EQ(v, 11.0);
    // The points were new, old 1, old 2; deleting position 2 leaves two points, so position 2 no
    // longer exists and the read is refused.
    ASSERT_EQ(route->DeletePoint(2), S_OK);
    route->PutProperty(xrp_ExtraPoint, 2);
    EXPECT_EQ(route->GetProperty(xrp_ExtraValue, &v), E_INVALIDARG);
    route->PutProperty(xrp_ExtraPoint, 1);
    // After Clear even position 1 is gone, so writing is refused as well.
    ASSERT_EQ(route->Clear(), S_OK);
    EXPECT_EQ(route->PutProperty(xrp_ExtraValue, 1.0), E_INVALIDARG);
    // A copy addresses its own points.
    for (LONG i = 0; i < 2; ++i) ASSERT_EQ(route->InsertPoint(i, i, i, 0, 0, 0, nullptr), S_OK);
    ASSERT_EQ(put(1, 5), S_OK);
    zl::Variant copy;
    // The copy comes back as a VARIANT holding an IUnknown that answers IXRoute.
    ASSERT_EQ(route->GetPropertyValue(xrp_Copy, copy.put()), S_OK);
    ComPtr<IXRoute> twin;
    ASSERT_EQ(copy.ptr()->punkVal->QueryInterface(IXRoute::iid, twin.put_void()), S_OK);
    // The twin writes without choosing a point or field, so the test expects it to carry over
    // point 1 and field 2 from the original. The original still reading 5 shows the twin keeps its
    // own values.
    ASSERT_EQ(twin->PutProperty(xrp_ExtraValue, 6), S_OK);
    EXPECT_EQ(get(1), 5.0);
    twin->PutProperty(xrp_ExtraPoint, 1);
    ASSERT_EQ(twin->GetProperty(xrp_ExtraValue, &v), S_OK);
    EXPECT_EQ(v, 6.0);
}

// The canvas outlives the route's scope, so its log shows what the route does when released.
TEST_F(RouteObjects, CanvasRecordsAttachAndRelease) {
    ComPtr<IXCanvas> canvas;
    ASSERT_EQ(routeobjects::CreateRecordingCanvas(canvas.put()), S_OK);
    {
        auto route = NewRoute();
        BSTR n = SysAllocString(u"North Sea");
        route->Attach(n, canvas.get());
        // The name is freed right after Attach yet reported later, so the route keeps its own
        // copy.
        SysFreeString(n);
        EXPECT_EQ(routeobjects::CanvasObjects(canvas.get()), std::vector<std::string>{"North Sea"});
        // The copy holds the points and stands nowhere.
        route->InsertPoint(0, 1, 2, 0, 0, 0, nullptr);
        // This is a raw VARIANT, so VariantClear is needed to release the copy's reference.
        VARIANT copy;
        ASSERT_EQ(route->GetPropertyValue(xrp_Copy, &copy), S_OK);
        ComPtr<IXRoute> c;
        copy.punkVal->QueryInterface(IXRoute::iid, c.put_void());
        LONG count = 0;
        c->GetCount(&count);
        EXPECT_EQ(count, 1);
        VariantClear(&copy);
    }
    // Releasing the route at the end of the scope detaches it from the canvas. The log holds a
    // single attach, so the copy never attached anywhere.
    EXPECT_TRUE(routeobjects::CanvasObjects(canvas.get()).empty());
    canvas->Invalidate(0, 0, 100, 100);
    const std::vector<std::string> log{"attach North Sea", "detach North Sea", "invalidate 0 0 100 100"};
    EXPECT_EQ(routeobjects::CanvasLog(canvas.get()), log);
}

TEST_F(RouteObjects, InjectedFailuresHitTheNthCall) {
    // The count is the number of calls let through first: with 1, the first creation succeeds and
    // the second fails with E_FAIL.
    zl::faults::Arm("routeobjects.createroute", 1);
    ComPtr<IXRoute> a, b;
    EXPECT_EQ(CoCreateInstance(CLSID_XRoute, nullptr, CLSCTX_ALL, IXRoute::iid, a.put_void()), S_OK);
    EXPECT_EQ(CoCreateInstance(CLSID_XRoute, nullptr, CLSCTX_ALL, IXRoute::iid, b.put_void()), E_FAIL);
    // With 0 the very next GetPoint fails; the call after it succeeds, so an armed fault fires
    // once.
    zl::faults::Arm("routeobjects.getpoint", 0);
    a->InsertPoint(0, 1, 2, 0, 0, 0, nullptr);
    double lon;
    // Only the longitude is asked for; the other outputs are passed as null.
    EXPECT_EQ(a->GetPoint(0, &lon, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), E_FAIL);
    EXPECT_EQ(a->GetPoint(0, &lon, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), S_OK);
}

// Counts Changed calls so the test can see which subscribers were reached.
class ListSink final : public zl::ComObject<ListSink, IRouteListSink> {
public:
    HRESULT Changed() override { return ++calls, S_OK; }
    HRESULT Reserved4() override { return S_OK; }
    int calls = 0;
};

TEST_F(RouteObjects, NotifierReachesOtherSubscribersOfTheName) {
    ComPtr<IRouteListNotifier> n1, n2, n3;
    for (auto* n : {&n1, &n2, &n3})
        ASSERT_EQ(CoCreateInstance(CLSID_RouteListNotifier, nullptr, CLSCTX_ALL, IRouteListNotifier::iid, n->put_void()),
                  S_OK);
    auto s1 = ListSink::MakeObject(), s2 = ListSink::MakeObject(), s3 = ListSink::MakeObject();
    BSTR name = SysAllocString(u"RouteList changed"), other = SysAllocString(u"other");
    // static_cast picks the object's IRouteListSink base.
    n1->Subscribe(name, 1, static_cast<IRouteListSink*>(s1.get()));
    n2->Subscribe(name, 1, static_cast<IRouteListSink*>(s2.get()));
    n3->Subscribe(other, 1, static_cast<IRouteListSink*>(s3.get()));
    // The signal reaches s2, which subscribed to the same name through another notifier. It
    // reaches neither s1, the signalling notifier's own subscriber, nor s3, which subscribed to
    // another name.
    n1->Signal(1, 0);
    EXPECT_EQ(s1->calls, 0);
    EXPECT_EQ(s2->calls, 1);
    EXPECT_EQ(s3->calls, 0);
    SysFreeString(name);
    SysFreeString(other);
}

}  // namespace
