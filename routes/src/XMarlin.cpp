// XMarlin: the COM class of the route administrator and the in-process
// server libMarl.  The class is a shell: every member hands its call to
// RouteAdmin through AdministratorCall (anything thrown becomes its
// HRESULT, a failure the database's own refusal met on the way) and fires
// the events RouteAdmin reports through the _IXMarlinEvents
// connection point, synchronously, to every sink.
#include "MarlinEvents.h"
#include "RouteControls.h"
#include "ScriptArgs.h"
#include "routes/RouteAdmin.h"
#include "XMarlin.h"
#include "MarlLibrary.h"
#include "platform/com_call.h"
#include "platform/comobject.h"
#include "platform/connpoint.h"
#include "platform/dispatch.h"
#include "platform/oleauto.h"
#include "platform/owners.h"

namespace routes {
namespace {

// The dispatch table below lists IXMarlin members only, so the IZLScheduleAdmin and IControlOption
// members cannot be called by name through IDispatch on this object.
class XMarlin final : public zl::ComObject<XMarlin, zl::DispatchImpl<XMarlin, IXMarlin>,
                                           zl::ConnectionPointContainerImpl, IZLScheduleAdmin, IControlOption> {
public:
    // Both COM classes of libMarl take their type information from this one library object.
    static const zl::TypeLibrary& TypeLib() { return MarlLibrary(); }
    XMarlin() {
        // Registering the connection point makes the container enumerate it and find it by
        // DIID__IXMarlinEvents; sinks can only advise once it is registered.
        AddConnectionPoint(&events_);
        // All members are built before the body runs, so firer_, which already refers to events_,
        // is ready when admin_ receives it; from here on each event the administrator raises goes
        // to the advised sinks.
        admin_.setEvents(&firer_);
    }
    // Sinks are released before the members are destroyed, so no connection outlives the object's
    // teardown.
    ~XMarlin() override { events_.UnadviseAll(); }

    // Defined below, after the thunks it names; the dispatch layer uses it to turn names and
    // DISPIDs into calls.
    static zl::DispTable DispatchTable();

    // IXMarlin
    HRESULT Initialize(BSTR a, IUnknown* b, double c, double d, double e) override {
        // The lambda captures the arguments by reference and runs at once inside
        // AdministratorCall, so nothing it refers to outlives the call; every forwarding member
        // below follows this pattern.
        return AdministratorCall([&] { return admin_.Initialize(a, b, c, d, e); });
    }
    HRESULT GetRoutesInfo(LONG a, IUnknown** b) override {
        return AdministratorCall([&] { return admin_.GetRoutesInfo(a, b); });
    }
    HRESULT CreateRoute(BSTR a, LONG b, LONG c, BSTR* d) override {
        return AdministratorCall([&] { return admin_.CreateRoute(a, b, c, d); });
    }
    HRESULT DeleteRoute(BSTR a) override {
        return AdministratorCall([&] { return admin_.DeleteRoute(a); });
    }
    HRESULT get_RouteInfo(BSTR a, LONG b, BSTR* c) override {
        return AdministratorCall([&] { return admin_.get_RouteInfo(a, b, c); });
    }
    HRESULT put_RouteInfo(BSTR a, LONG b, BSTR c) override {
        return AdministratorCall([&] { return admin_.put_RouteInfo(a, b, c); });
    }
    HRESULT get_IsLoaded(BSTR a, LONG* b) override {
        return AdministratorCall([&] { return admin_.get_IsLoaded(a, b); });
    }
    HRESULT get_Count(LONG* a) override {
        return AdministratorCall([&] { return admin_.get_Count(a); });
    }
    HRESULT get_Route(VARIANT a, IUnknown** b) override {
        return AdministratorCall([&] { return admin_.get_Route(a, b); });
    }
    HRESULT SaveRoute(VARIANT a, BSTR b) override {
        return AdministratorCall([&] { return admin_.SaveRoute(a, b); });
    }
    HRESULT CloseRoute(VARIANT a) override {
        return AdministratorCall([&] { return admin_.CloseRoute(a); });
    }
    HRESULT GetRouteBound(VARIANT a, double* b, double* c, double* d, double* e) override {
        return AdministratorCall([&] { return admin_.GetRouteBound(a, b, c, d, e); });
    }
    HRESULT get_OverallCount(LONG* a) override {
        return AdministratorCall([&] { return admin_.get_OverallCount(a); });
    }
    HRESULT SetDefaultProperty(double a, double b, double c) override {
        return AdministratorCall([&] { return admin_.SetDefaultProperty(a, b, c); });
    }
    HRESULT get_RouteRecordset(BSTR a, LONG b, IUnknown** c) override {
        return AdministratorCall([&] { return admin_.get_RouteRecordset(a, b, c); });
    }
    HRESULT LoadVoyage(BSTR a, IUnknown* b, LONG c, IUnknown** d, IUnknown** e) override {
        return AdministratorCall([&] { return admin_.LoadVoyage(a, b, c, d, e); });
    }
    HRESULT CloseVoyage() override {
        return AdministratorCall([&] { return admin_.CloseVoyage(); });
    }
    HRESULT ReloadVoyage(BSTR a, IUnknown* b) override {
        return AdministratorCall([&] { return admin_.ReloadVoyage(a, b); });
    }
    HRESULT get_CriticalPoints(VARIANT a, IUnknown** b) override {
        return AdministratorCall([&] { return admin_.get_CriticalPoints(a, b); });
    }
    HRESULT Export(BSTR a, BSTR b) override {
        return AdministratorCall([&] { return admin_.Export(a, b); });
    }
    HRESULT Import(BSTR a, BSTR b, BSTR c, LONG d, VARIANT* e) override {
        return AdministratorCall([&] { return admin_.Import(a, b, c, d, e); });
    }
    HRESULT LoadVisualRoute(BSTR, IUnknown*) override {
        // LoadVisualRoute, Export2, Import2 and Export3 ignore their arguments and answer
        // E_NOTIMPL through ComCall; their dispatch entries use NotImplThunk, so a script gets the
        // same code without reaching these members.
        return zl::ComCall([] { return E_NOTIMPL; });
    }
    HRESULT GetRouteProperties(BSTR a, BSTR* b, BSTR* c, double* d) override {
        return AdministratorCall([&] { return admin_.GetRouteProperties(a, b, c, d); });
    }
    HRESULT Refresh() override {
        return AdministratorCall([&] { return admin_.Refresh(); });
    }
    HRESULT GetName(LONG a, BSTR* b) override {
        return AdministratorCall([&] { return admin_.GetName(a, b); });
    }
    HRESULT Export2(BSTR, BSTR) override {
        return zl::ComCall([] { return E_NOTIMPL; });
    }
    HRESULT Import2(BSTR, BSTR) override {
        return zl::ComCall([] { return E_NOTIMPL; });
    }
    HRESULT Import3(VARIANT a, VARIANT b) override {
        return AdministratorCall([&] { return admin_.Import3(a, b); });
    }
    HRESULT get_Property(LONG a, VARIANT b, VARIANT* c) override {
        return AdministratorCall([&] { return admin_.get_Property(a, b, c); });
    }
    HRESULT put_Property(LONG a, VARIANT b, VARIANT c) override {
        return AdministratorCall([&] { return admin_.put_Property(a, b, c); });
    }
    HRESULT Export3(BSTR, BSTR) override {
        return zl::ComCall([] { return E_NOTIMPL; });
    }
    HRESULT get_RouteInfo2(BSTR a, LONG b, VARIANT* c) override {
        return AdministratorCall([&] { return admin_.get_RouteInfo2(a, b, c); });
    }
    HRESULT put_RouteInfo2(BSTR a, LONG b, VARIANT c) override {
        return AdministratorCall([&] { return admin_.put_RouteInfo2(a, b, c); });
    }
    HRESULT ViewRoute(BSTR a, IUnknown* b, LONG c, IUnknown** d, IUnknown** e) override {
        return AdministratorCall([&] { return admin_.ViewRoute(a, b, c, d, e); });
    }

    // IZLScheduleAdmin
    HRESULT get_ScheduleStartTime(BSTR a, double* b) override {
        return AdministratorCall([&] { return admin_.get_ScheduleStartTime(a, b); });
    }
    HRESULT put_ScheduleStartTime(BSTR a, double b) override {
        return AdministratorCall([&] { return admin_.put_ScheduleStartTime(a, b); });
    }

    // IControlOption
    HRESULT SetOptionFlag(LONG) override {
        // Any flag is accepted and nothing is stored; of the two option members only
        // SetOptionValue reaches the administrator.
        return zl::ComCall([] { return S_OK; });
    }
    HRESULT SetOptionValue(VARIANT v) override {
        return AdministratorCall([&] { return admin_.SetOptionValue(v); });
    }

private:
    // Declared first, so it is built before events_ and firer_ and destroyed after them.
    RouteAdmin admin_;
    // Tied to this object as its container and to the event interface id the container advertises.
    zl::ConnectionPoint events_{this, DIID__IXMarlinEvents};
    // Must follow events_ in declaration order, since it is built from events_'s address and
    // members are built in the order they are declared.
    MarlinEventFirer firer_{&events_};
};

// Members with [out] arguments, optional arguments or ignored arguments get
// thunks of their own.  An [out] value goes through the variable the caller
// passed for it; a caller that left it out gets nothing written.
HRESULT NotImplThunk(void*, zl::DispCall&) { return E_NOTIMPL; }

// Serves DISPID 3: three in-arguments and an optional fourth that, when given, must be a BSTR
// variable passed by reference; fewer than three or more than four gives DISP_E_BADPARAMCOUNT.
HRESULT CreateRouteThunk(void* self, zl::DispCall& call) {
    if (call.Count() < 3 || call.Count() > 4) return DISP_E_BADPARAMCOUNT;
    BSTR name;
    LONG type, indirect;
    HRESULT hr = call.GetBstr(0, &name);
    if (SUCCEEDED(hr)) hr = call.GetLong(1, &type);
    if (SUCCEEDED(hr)) hr = call.GetLong(2, &indirect);
    // The out variable's type is checked before CreateRoute runs, so a wrongly typed variable
    // fails the call before the administrator is reached.
    if (SUCCEEDED(hr)) hr = call.CheckOutIfGiven(3, VT_BSTR);
    if (FAILED(hr)) return hr;
    zl::Bstr out;
    hr = static_cast<XMarlin*>(self)->CreateRoute(name, type, indirect, out.put());
    // Only S_OK and S_FALSE write the name back; any other success code is returned with the
    // variable untouched, and a failed write replaces the create result.
    if (hr == S_OK || hr == S_FALSE) {
        if (const HRESULT put = PutOutIfGiven(call, 3, std::move(out)); FAILED(put)) return put;
    }
    return hr;
}

HRESULT SaveRouteThunk(void* self, zl::DispCall& call) {
    if (call.Count() < 1 || call.Count() > 2) return DISP_E_BADPARAMCOUNT;
    VARIANT* index;
    HRESULT hr = call.GetVariant(0, &index);
    if (FAILED(hr)) return hr;
    // Stays null when argument 1 is absent, and SaveRoute receives the null.
    BSTR name = nullptr;  // absent: the route's own name
    if (FAILED(hr = zl::GetOptionalBstr(call, 1, &name))) return hr;
    // The index is handed on as a variant, its interpretation left to RouteAdmin.
    return static_cast<XMarlin*>(self)->SaveRoute(*index, name);
}

// Import3 tells an array given directly from one in a variable passed by
// reference (a script's way), so the coordinates reach it as passed.
HRESULT Import3Thunk(void* self, zl::DispCall& call) {
    // Exactly two arguments are accepted; Expect fails the call for any other count.
    if (HRESULT hr = call.Expect(2); FAILED(hr)) return hr;
    VARIANT* routeName;
    if (HRESULT hr = call.GetVariant(1, &routeName); FAILED(hr)) return hr;
    // Raw(0) keeps argument 0 as it arrived, by-reference flag included, while the route name goes
    // through GetVariant like other variant arguments.
    return static_cast<XMarlin*>(self)->Import3(*call.Raw(0), *routeName);
}

HRESULT GetRouteBoundThunk(void* self, zl::DispCall& call) {
    // The index is required and the four bounds optional, so one to five arguments; each bound
    // given must be a double variable passed by reference.
    if (call.Count() < 1 || call.Count() > 5) return DISP_E_BADPARAMCOUNT;
    VARIANT* index;
    HRESULT hr = call.GetVariant(0, &index);
    // The loop stops at the first failed check, and the FAILED test below returns that code,
    // whether it came from the index or a bound.
    for (UINT i = 1; i <= 4 && SUCCEEDED(hr); ++i) hr = call.CheckOutIfGiven(i, VT_R8);
    if (FAILED(hr)) return hr;
    // Zeroed so that, on success, a bound RouteAdmin leaves unset is written back as 0.
    double bounds[4] = {};
    hr = static_cast<XMarlin*>(self)->GetRouteBound(*index, &bounds[0], &bounds[1], &bounds[2], &bounds[3]);
    if (FAILED(hr)) return hr;  // nothing measured: the variables stay as they are
    // Bounds go out in the order LatMin, LatMax, LonMin, LonMax, arguments 1 to 4; a failed write
    // returns at once, the earlier variables already written and the later ones unchanged.
    for (UINT i = 0; i < 4; ++i) {
        if (const HRESULT put = PutOutIfGiven(call, i + 1, bounds[i]); FAILED(put)) return put;
    }
    return hr;
}

HRESULT GetRoutePropertiesThunk(void* self, zl::DispCall& call) {
    // The route name is required and the two port texts optional, so one to three arguments; the
    // date goes back as the call's return value, not through an argument.
    if (call.Count() < 1 || call.Count() > 3) return DISP_E_BADPARAMCOUNT;
    BSTR name;
    HRESULT hr = call.GetBstr(0, &name);
    if (SUCCEEDED(hr)) hr = call.CheckOutIfGiven(1, VT_BSTR);
    if (SUCCEEDED(hr)) hr = call.CheckOutIfGiven(2, VT_BSTR);
    if (FAILED(hr)) return hr;
    zl::Bstr departure, destination;
    double date = 0;
    hr = static_cast<XMarlin*>(self)->GetRouteProperties(name, departure.put(), destination.put(), &date);
    if (FAILED(hr)) return hr;
    HRESULT put = PutOutIfGiven(call, 1, std::move(departure));
    if (SUCCEEDED(put)) put = PutOutIfGiven(call, 2, std::move(destination));
    if (FAILED(put)) return put;
    // Result() is null when the caller asked for no return value, and the date is then dropped;
    // VariantInit sets the result empty before it is made a double, matching the VT_R8 return type
    // of the table entry.
    if (call.Result()) {
        VariantInit(call.Result());
        call.Result()->vt = VT_R8;
        call.Result()->dblVal = date;
    }
    return hr;
}

// Each entry gives the script name, DISPID, invocation kind, invoker and argument names;
// RouteInfo, Property and RouteInfo2 each have a get and a put entry sharing one name and DISPID.
// In DispThunkWith the first type is the return type and the rest the argument types, as
// GetRouteProperties with VT_R8 first shows.
zl::DispTable XMarlin::DispatchTable() {
    // A function-local static, built on the first call; every later call returns the same entries,
    // and the array lives for the whole program, so a table referring to it stays valid.
    static const zl::DispEntry table[] = {
        {"Initialize", 1, DISPATCH_METHOD, zl::DispMethod<&XMarlin::Initialize>(),
         "DBFileName,pIXCanvas,DefRad,DefDev,DefSpeed"},
        {"GetRoutesInfo", 2, DISPATCH_METHOD, zl::DispMethod<&XMarlin::GetRoutesInfo>(),
         "SortFlag"},
        {"CreateRoute", 3, DISPATCH_METHOD,
         zl::DispThunkWith<VT_EMPTY, VT_BSTR, VT_I4, VT_I4, VT_BSTR | VT_BYREF>(&CreateRouteThunk),
         "RouteName,Type,bIndirect,_RouteName_"},
        {"DeleteRoute", 4, DISPATCH_METHOD, zl::DispMethod<&XMarlin::DeleteRoute>(),
         "RouteName"},
        {"RouteInfo", 5, DISPATCH_PROPERTYGET, zl::DispMethod<&XMarlin::get_RouteInfo>(),
         "RouteName,Flag"},
        {"RouteInfo", 5, DISPATCH_PROPERTYPUT, zl::DispMethod<&XMarlin::put_RouteInfo>(),
         "RouteName,Flag"},
        {"IsLoaded", 6, DISPATCH_PROPERTYGET, zl::DispMethod<&XMarlin::get_IsLoaded>(),
         "RouteName"},
        {"Count", 7, DISPATCH_PROPERTYGET, zl::DispMethod<&XMarlin::get_Count>()},
        {"Route", 8, DISPATCH_PROPERTYGET, zl::DispMethod<&XMarlin::get_Route>(),
         "Index"},
        {"SaveRoute", 9, DISPATCH_METHOD, zl::DispThunkWith<VT_EMPTY, VT_VARIANT, VT_BSTR>(&SaveRouteThunk),
         "Index,NameForSave?"},
        {"CloseRoute", 10, DISPATCH_METHOD, zl::DispMethod<&XMarlin::CloseRoute>(),
         "Index"},
        {"GetRouteBound", 11, DISPATCH_METHOD,
         zl::DispThunkWith<VT_EMPTY, VT_VARIANT, VT_R8 | VT_BYREF, VT_R8 | VT_BYREF, VT_R8 | VT_BYREF,
                           VT_R8 | VT_BYREF>(&GetRouteBoundThunk),
         "Index,LatMin,LatMax,LonMin,LonMax"},
        {"OverallCount", 12, DISPATCH_PROPERTYGET, zl::DispMethod<&XMarlin::get_OverallCount>()},
        {"SetDefaultProperty", 13, DISPATCH_METHOD, zl::DispMethod<&XMarlin::SetDefaultProperty>(),
         "DefRad,DefDev,EconomicSpeed"},
        {"RouteRecordset", 14, DISPATCH_PROPERTYGET, zl::DispMethod<&XMarlin::get_RouteRecordset>(),
         "RouteName,bIndirect"},
        {"LoadVoyage", 15, DISPATCH_METHOD,
         zl::DispThunkWith<VT_EMPTY, VT_BSTR, VT_UNKNOWN, VT_I4, VT_UNKNOWN | VT_BYREF, VT_UNKNOWN | VT_BYREF>(
             &RouteObjectsThunk<XMarlin, &XMarlin::LoadVoyage>),
         "RouteName,pCanvas,bIndirect,pVoyage,pEvents?"},
        {"CloseVoyage", 16, DISPATCH_METHOD, zl::DispMethod<&XMarlin::CloseVoyage>()},
        {"ReloadVoyage", 17, DISPATCH_METHOD, zl::DispMethod<&XMarlin::ReloadVoyage>(),
         "RouteName,pCanvas"},
        {"CriticalPoints", 18, DISPATCH_PROPERTYGET, zl::DispMethod<&XMarlin::get_CriticalPoints>(),
         "Index"},
        {"Export", 19, DISPATCH_METHOD, zl::DispMethod<&XMarlin::Export>(),
         "RouteName,FileName"},
        {"Import", 20, DISPATCH_METHOD, zl::DispMethod<&XMarlin::Import>(),
         "RouteName,EntryName,FileName,bIndirect"},
        {"LoadVisualRoute", 21, DISPATCH_METHOD, zl::DispThunkWith<VT_EMPTY>(&NotImplThunk)},
        {"GetRouteProperties", 22, DISPATCH_METHOD,
         zl::DispThunkWith<VT_R8, VT_BSTR, VT_BSTR | VT_BYREF, VT_BSTR | VT_BYREF>(&GetRoutePropertiesThunk),
         "RouteName,pDepPort,pDestPort"},
        {"Refresh", 23, DISPATCH_METHOD, zl::DispMethod<&XMarlin::Refresh>()},
        {"GetName", 24, DISPATCH_METHOD, zl::DispMethod<&XMarlin::GetName>(),
         "Index"},
        {"Export2", 25, DISPATCH_METHOD, zl::DispThunkWith<VT_EMPTY>(&NotImplThunk)},
        {"Import2", 26, DISPATCH_METHOD, zl::DispThunkWith<VT_EMPTY>(&NotImplThunk)},
        {"Import3", 27, DISPATCH_METHOD, zl::DispThunkWith<VT_EMPTY, VT_VARIANT, VT_VARIANT>(&Import3Thunk),
         "FileName,RouteName"},
        {"Property", 28, DISPATCH_PROPERTYGET, zl::DispMethod<&XMarlin::get_Property>(),
         "Property,Parameter"},
        {"Property", 28, DISPATCH_PROPERTYPUT, zl::DispMethod<&XMarlin::put_Property>(),
         "Property,Parameter"},
        {"Export3", 29, DISPATCH_METHOD, zl::DispThunkWith<VT_EMPTY>(&NotImplThunk)},
        {"RouteInfo2", 30, DISPATCH_PROPERTYGET, zl::DispMethod<&XMarlin::get_RouteInfo2>(),
         "RouteName,Flag"},
        {"RouteInfo2", 30, DISPATCH_PROPERTYPUT, zl::DispMethod<&XMarlin::put_RouteInfo2>(),
         "RouteName,Flag"},
        {"ViewRoute", 31, DISPATCH_METHOD,
         zl::DispThunkWith<VT_EMPTY, VT_BSTR, VT_UNKNOWN, VT_I4, VT_UNKNOWN | VT_BYREF, VT_UNKNOWN | VT_BYREF>(
             &RouteObjectsThunk<XMarlin, &XMarlin::ViewRoute, true>),
         "RouteName,pCanvas,bIndirect,ppRoute,ppCPoints"},
    };
    return table;
}

}  // namespace

// The only way to make an XMarlin from outside this file, since the class sits in an unnamed
// namespace; outer, riid and ppv go to CreateObject unchanged.
HRESULT CreateXMarlin(IUnknown* outer, REFIID riid, void** ppv) { return XMarlin::CreateObject(outer, riid, ppv); }
// Returns the very array XMarlin dispatches through, so type information and calls cannot
// disagree.
zl::DispTable XMarlinDispatchTable() { return XMarlin::DispatchTable(); }

}  // namespace routes
