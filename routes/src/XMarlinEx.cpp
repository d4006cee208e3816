// XMarlinEx: the COM class of the name-addressed route administrator in the
// server libMarl.  The class is a shell over NamedRouteAdmin: every member
// hands its call on through AdministratorCall (anything thrown becomes its
// HRESULT, a failure the database's own refusal met on the way), and fires the events NamedRouteAdmin reports through the
// _IXMarlinEvents connection point, synchronously, to every sink.
//
// It is also a control a form holds without showing it: the frame's stock
// control interfaces, with no window and nothing drawn.
//
// The dispatch table holds every member; those with several [out] objects or
// texts (GetRouteInfo, LoadRoute, ViewRoute, LoadVoyage) have thunks that
// write through the caller's variables.
#include "MarlLibrary.h"
#include "XMarlinEx.h"

#include "MarlinEvents.h"
#include "ScriptArgs.h"
#include "routes/NamedRouteAdmin.h"
#include "platform/com_call.h"
#include "platform/comobject.h"
#include "platform/connpoint.h"
#include "platform/control_frame.h"
#include "platform/dispatch.h"
#include "platform/oleauto.h"

namespace routes {
namespace {

// Besides IXMarlinEx and the connection point container, the OLE object and in-place object
// templates are instantiated with this class, which supplies Frame, ControlClassId and
// kInvisibleAtRunTime for them.
class XMarlinEx final
    : public zl::ComObject<XMarlinEx, zl::DispatchImpl<XMarlinEx, IXMarlinEx>, zl::ConnectionPointContainerImpl,
                           zl::OleObjectImpl<XMarlinEx>, zl::OleInPlaceObjectImpl<XMarlinEx>> {
public:
    static const zl::TypeLibrary& TypeLib() { return MarlLibrary(); }
    static constexpr bool kInvisibleAtRunTime = true;

    // Same wiring as XMarlin: the connection point is registered before any sink can advise, and
    // firer_ is already built when admin_ receives it.
    XMarlinEx() {
        AddConnectionPoint(&events_);
        admin_.setEvents(&firer_);
    }
    ~XMarlinEx() override {
        // The close step runs with no sink left to hear it.
        events_.UnadviseAll();
        // firer_ is destroyed before admin_, members going in reverse order of declaration, so the
        // pointer is cleared to keep anything admin_ reports during its own destruction from
        // reaching it.
        admin_.setEvents(nullptr);
    }

    static zl::DispTable DispatchTable();
    static const CLSID& ControlClassId() { return CLSID_XMarlinEx; }
    zl::ControlFrameState& Frame() { return frame_; }
    // Interfaces not in the ComObject list are looked up in standard_, which holds the frame's
    // stock control interfaces.
    void* QueryExtraInterface(REFIID riid) override { return standard_.Query(riid); }

    // Receives all five values filled in; the defaults for omitted arguments come from
    // InitializeThunk, not from here.
    HRESULT Initialize(BSTR a, double b, double c, double d, LONG e) override {
        return AdministratorCall([&] { return admin_.Initialize(a, b, c, d, e); });
    }
    HRESULT SetDefaultProperty(double a, double b, double c) override {
        return AdministratorCall([&] { return admin_.SetDefaultProperty(a, b, c); });
    }
    HRESULT put_Property(LONG a, VARIANT b) override { return AdministratorCall([&] { return admin_.put_Property(a, b); }); }
    HRESULT GetRoutesCount(LONG* a) override { return AdministratorCall([&] { return admin_.GetRoutesCount(a); }); }
    HRESULT GetRouteInfo(VARIANT a, BSTR* b, BSTR* c, BSTR* d, double* e) override {
        return AdministratorCall([&] { return admin_.GetRouteInfo(a, b, c, d, e); });
    }
    HRESULT PutRouteInfo(VARIANT a, BSTR b, BSTR c, BSTR d, double e) override {
        return AdministratorCall([&] { return admin_.PutRouteInfo(a, b, c, d, e); });
    }
    HRESULT GetRouteRecordset(BSTR a, LONG b, IUnknown** c) override {
        return AdministratorCall([&] { return admin_.GetRouteRecordset(a, b, c); });
    }
    // Takes only the name; routes in this class are addressed by name, where XMarlin's Route,
    // SaveRoute and CloseRoute take a VARIANT index.
    HRESULT CreateRoute(BSTR a) override { return AdministratorCall([&] { return admin_.CreateRoute(a); }); }
    HRESULT IsRouteLoaded(BSTR a, LONG* b) override { return AdministratorCall([&] { return admin_.IsRouteLoaded(a, b); }); }
    HRESULT LoadRoute(BSTR a, IUnknown* b, IUnknown** c, IUnknown** d) override {
        return AdministratorCall([&] { return admin_.LoadRoute(a, b, c, d); });
    }
    HRESULT SaveRoute(BSTR a, BSTR b) override { return AdministratorCall([&] { return admin_.SaveRoute(a, b); }); }
    HRESULT CloseRoute(BSTR a) override { return AdministratorCall([&] { return admin_.CloseRoute(a); }); }
    HRESULT DeleteRoute(BSTR a) override { return AdministratorCall([&] { return admin_.DeleteRoute(a); }); }
    HRESULT get_Route(BSTR a, IUnknown** b) override { return AdministratorCall([&] { return admin_.get_Route(a, b); }); }
    HRESULT get_CriticalPoints(BSTR a, IUnknown** b) override {
        return AdministratorCall([&] { return admin_.get_CriticalPoints(a, b); });
    }
    HRESULT ViewRoute(BSTR a, IUnknown* b, LONG c, IUnknown** d, IUnknown** e) override {
        return AdministratorCall([&] { return admin_.ViewRoute(a, b, c, d, e); });
    }
    HRESULT LoadVoyage(BSTR a, IUnknown* b, LONG c, IUnknown** d, IUnknown** e) override {
        return AdministratorCall([&] { return admin_.LoadVoyage(a, b, c, d, e); });
    }
    HRESULT ReloadVoyage(IUnknown* a, IUnknown* b, BSTR c, IUnknown* d, LONG e) override {
        return AdministratorCall([&] { return admin_.ReloadVoyage(a, b, c, d, e); });
    }
    HRESULT Export(BSTR a, BSTR b) override { return AdministratorCall([&] { return admin_.Export(a, b); }); }
    HRESULT Import(BSTR a, BSTR b, BSTR c, LONG d, VARIANT* e) override {
        return AdministratorCall([&] { return admin_.Import(a, b, c, d, e); });
    }

private:
    // Declared first, so it is destroyed last, after firer_ and events_.
    NamedRouteAdmin admin_;
    zl::ConnectionPoint events_{this, DIID__IXMarlinEvents};
    MarlinEventFirer firer_{&events_};
    // The frame state the OLE templates reach through Frame().
    zl::ControlFrameState frame_;
    // Built last, from a reference to the object itself; every member declared before it is ready
    // by then.
    zl::StandardControlInterfaces<XMarlinEx> standard_{*this};
};

// Initialize takes its four defaults as optional arguments: one left out
// (or passed empty) keeps its default.
HRESULT InitializeThunk(void* self, zl::DispCall& call) {
    // One to five arguments: the file name is required and the rest are positional, so to give
    // DefSpeed alone the caller passes DefRad and DefDev empty. For example ("a.db", 120) yields
    // rad 120, dev 50, speed 18 and ort 0.
    if (call.Count() < 1 || call.Count() > 5) return DISP_E_BADPARAMCOUNT;
    BSTR file;
    // These defaults must stay equal to the texts in the Initialize entry of the dispatch table,
    // which shows them to callers.
    double rad = 100.0, dev = 50.0, speed = 18.0;
    LONG ort = 0;
    HRESULT hr = call.GetBstr(0, &file);
    if (SUCCEEDED(hr)) hr = zl::GetOptionalDouble(call, 1, &rad);
    if (SUCCEEDED(hr)) hr = zl::GetOptionalDouble(call, 2, &dev);
    if (SUCCEEDED(hr)) hr = zl::GetOptionalDouble(call, 3, &speed);
    if (SUCCEEDED(hr)) hr = zl::GetOptionalLong(call, 4, &ort);
    if (FAILED(hr)) return hr;
    return static_cast<XMarlinEx*>(self)->Initialize(file, rad, dev, speed, ort);
}

// The members with several [out] values write each through the variable the
// caller passed for it; one left out is not written.
HRESULT GetRouteInfoThunk(void* self, zl::DispCall& call) {
    // The index is required and up to four outputs follow, arguments 1 to 3 texts and argument 4 a
    // double; each is type-checked before the administrator runs, so a mistyped variable fails
    // first.
    if (call.Count() < 1 || call.Count() > 5) return DISP_E_BADPARAMCOUNT;
    VARIANT* index;
    HRESULT hr = call.GetVariant(0, &index);
    for (UINT i = 1; i <= 4 && SUCCEEDED(hr); ++i) hr = call.CheckOutIfGiven(i, i == 4 ? VT_R8 : VT_BSTR);
    if (FAILED(hr)) return hr;
    // Outputs are collected here and copied out only after a successful call, so a failure leaves
    // the caller's variables as they were.
    zl::Bstr texts[3];
    double start = 0;
    hr = static_cast<XMarlinEx*>(self)->GetRouteInfo(*index, texts[0].put(), texts[1].put(), texts[2].put(), &start);
    if (FAILED(hr)) return hr;
    HRESULT put = S_OK;
    // Writes stop at the first failure; texts already written stay written.
    for (UINT i = 0; i < 3 && SUCCEEDED(put); ++i) put = PutOutIfGiven(call, i + 1, std::move(texts[i]));
    if (SUCCEEDED(put)) put = PutOutIfGiven(call, 4, start);
    // A write failure outranks the call's own code; otherwise that code, S_FALSE included, is
    // returned.
    return FAILED(put) ? put : hr;
}

HRESULT LoadRouteThunk(void* self, zl::DispCall& call) {
    // Name and canvas are required; the route and critical-point outputs are optional objects
    // passed by reference.
    if (call.Count() < 2 || call.Count() > 4) return DISP_E_BADPARAMCOUNT;
    BSTR name;
    IUnknown* canvas = nullptr;
    HRESULT hr = call.GetBstr(0, &name);
    if (SUCCEEDED(hr)) hr = GetObjectArg(call, 1, &canvas);
    if (SUCCEEDED(hr)) hr = call.CheckOutIfGiven(2, VT_UNKNOWN);
    if (SUCCEEDED(hr)) hr = call.CheckOutIfGiven(3, VT_UNKNOWN);
    if (FAILED(hr)) return hr;
    // Each ObjectOut is bound to its argument position: place() is the slot the administrator
    // fills and write() hands it to the caller's variable.
    ObjectOut route(call, 2), points(call, 3);
    hr = static_cast<XMarlinEx*>(self)->LoadRoute(name, canvas, route.place(), points.place());
    // On failure neither object is written back.
    if (FAILED(hr)) return hr;
    HRESULT put = route.write();
    if (SUCCEEDED(put)) put = points.write();
    return FAILED(put) ? put : hr;
}

// Initialize has its own thunk for the defaults, GetRouteInfo and LoadRoute their own for outputs,
// and ViewRoute and LoadVoyage share RouteObjectsThunk without the third template argument
// XMarlin's ViewRoute entry gives; the rest bind members directly through DispMethod.
zl::DispTable XMarlinEx::DispatchTable() {
    // A function-local static built on the first call; each later call returns the same entries.
    static const zl::DispEntry table[] = {
        {"Initialize", 1, DISPATCH_METHOD,
         zl::DispThunkWith<VT_EMPTY, VT_BSTR, VT_R8, VT_R8, VT_R8, VT_I4>(&InitializeThunk),
         "DBFileName,DefRad=100.0,DefDev=50.0,DefSpeed=18.0,DefOrt=0"},
        {"SetDefaultProperty", 2, DISPATCH_METHOD, zl::DispMethod<&XMarlinEx::SetDefaultProperty>(),
         "DefRad,DefDev,DefSpeed"},
        {"Property", 3, DISPATCH_PROPERTYPUT, zl::DispMethod<&XMarlinEx::put_Property>(), "Property"},
        {"GetRoutesCount", 4, DISPATCH_METHOD, zl::DispMethod<&XMarlinEx::GetRoutesCount>()},
        {"GetRouteInfo", 5, DISPATCH_METHOD,
         zl::DispThunkWith<VT_EMPTY, VT_VARIANT, VT_BSTR | VT_BYREF, VT_BSTR | VT_BYREF, VT_BSTR | VT_BYREF,
                           VT_R8 | VT_BYREF>(&GetRouteInfoThunk),
         "Index,pRouteName,pFromPort,pToPort,pStartTime"},
        {"PutRouteInfo", 6, DISPATCH_METHOD, zl::DispMethod<&XMarlinEx::PutRouteInfo>(),
         "Index,RouteName,FromPort,ToPort,StartTime"},
        {"GetRouteRecordset", 7, DISPATCH_METHOD, zl::DispMethod<&XMarlinEx::GetRouteRecordset>(),
         "RouteName,bIndirect"},
        {"CreateRoute", 8, DISPATCH_METHOD, zl::DispMethod<&XMarlinEx::CreateRoute>(), "RouteName"},
        {"IsRouteLoaded", 9, DISPATCH_METHOD, zl::DispMethod<&XMarlinEx::IsRouteLoaded>(), "RouteName"},
        {"LoadRoute", 10, DISPATCH_METHOD,
         zl::DispThunkWith<VT_EMPTY, VT_BSTR, VT_UNKNOWN, VT_UNKNOWN | VT_BYREF, VT_UNKNOWN | VT_BYREF>(
             &LoadRouteThunk),
         "RouteName,pCanvas,ppRoute,ppCPoints"},
        {"SaveRoute", 11, DISPATCH_METHOD, zl::DispMethod<&XMarlinEx::SaveRoute>(), "RouteName,NameForSave"},
        {"CloseRoute", 12, DISPATCH_METHOD, zl::DispMethod<&XMarlinEx::CloseRoute>(), "RouteName"},
        {"DeleteRoute", 13, DISPATCH_METHOD, zl::DispMethod<&XMarlinEx::DeleteRoute>(), "RouteName"},
        {"Route", 14, DISPATCH_PROPERTYGET, zl::DispMethod<&XMarlinEx::get_Route>(), "RouteName"},
        {"CriticalPoints", 15, DISPATCH_PROPERTYGET, zl::DispMethod<&XMarlinEx::get_CriticalPoints>(), "RouteName"},
        {"ViewRoute", 16, DISPATCH_METHOD,
         zl::DispThunkWith<VT_EMPTY, VT_BSTR, VT_UNKNOWN, VT_I4, VT_UNKNOWN | VT_BYREF, VT_UNKNOWN | VT_BYREF>(
             &RouteObjectsThunk<XMarlinEx, &XMarlinEx::ViewRoute>),
         "RouteName,pCanvas,bIndirect,ppRoute,ppCPoints"},
        {"LoadVoyage", 17, DISPATCH_METHOD,
         zl::DispThunkWith<VT_EMPTY, VT_BSTR, VT_UNKNOWN, VT_I4, VT_UNKNOWN | VT_BYREF, VT_UNKNOWN | VT_BYREF>(
             &RouteObjectsThunk<XMarlinEx, &XMarlinEx::LoadVoyage>),
         "RouteName,pCanvas,bIndirect,ppVoyage,ppEvents"},
        {"ReloadVoyage", 18, DISPATCH_METHOD, zl::DispMethod<&XMarlinEx::ReloadVoyage>(),
         "pVoyage,pEvents,RouteName,pCanvas,bIndirect"},
        {"Export", 19, DISPATCH_METHOD, zl::DispMethod<&XMarlinEx::Export>(), "RouteName,FileName"},
        {"Import", 20, DISPATCH_METHOD, zl::DispMethod<&XMarlinEx::Import>(), "RouteName,EntryName,FileName,bIndirect"},
    };
    return table;
}

}  // namespace

// The creation entry for the class list; the class itself is visible only in this file.
HRESULT CreateXMarlinEx(IUnknown* outer, REFIID riid, void** ppv) { return XMarlinEx::CreateObject(outer, riid, ppv); }
// The same array the object dispatches through.
zl::DispTable XMarlinExDispatchTable() { return XMarlinEx::DispatchTable(); }

}  // namespace routes
