// The route administrator's queries: the loaded routes, the routes and
// waypoint recordsets, route information and the schedule's start time.
#include "routes/RouteAdmin.h"

#include "platform/oleauto.h"
#include "platform/owners.h"

namespace routes {

// Linear scan of the loaded routes using SameRouteName; returns the first matching position, or -1
// when nothing matches or nothing is loaded.
LONG RouteAdmin::findLoadedRoute(const std::u16string& name) const {
    for (size_t i = 0; i < loaded_.size(); ++i)
        if (SameRouteName(loaded_[i].name, name)) return LONG(i);
    return -1;
}

// A BSTR variant is looked up by route name; any other variant is converted to a row number and
// range-checked. For example, with three routes loaded, 2 resolves to 2, while 3, -1 or an
// unconvertible variant resolve to -1.
LONG RouteAdmin::resolveRouteIndex(const VARIANT& index) const {
    if (index.vt == VT_BSTR) return findLoadedRoute(FromBstr(index.bstrVal));
    LONG row;
    if (!VarToLong(index, &row)) return -1;
    return row >= 0 && size_t(row) < loaded_.size() ? row : -1;
}

// SortFlag only picks the ORDER BY column while the list is still closed. Once routesList_ is
// open, the existing recordset is returned in its original order whatever SortFlag says. An
// unknown flag is rejected before anything is opened.
HRESULT RouteAdmin::GetRoutesInfo(LONG SortFlag, IUnknown** out) {
    if (!out) return E_INVALIDARG;
    const char* column;
    switch (SortFlag) {
        case rif_RouteName: column = "NameRoute"; break;
        case rif_RouteFromPort: column = "FromPort"; break;
        case rif_RouteToPort: column = "ToPort"; break;
        default: return E_INVALIDARG;
    }
    // The column name comes only from the fixed switch above, never from caller text, so it is
    // safe to concatenate into the SQL.
    if (!routesList_.isOpen()) {
        const std::string sql = std::string("select * from Routes order by ") + column + " ASC";
        const HRESULT hr = routesList_.openOnConnection(sql.c_str(), &connection_, adOpenKeyset);
        if (FAILED(hr)) return hr;
    }
    *out = ComPtr<IUnknown>(routesList_.get()).Detach();
    return S_OK;
}

// The result of openRoutes is ignored; only the reopening of the routes list decides the returned
// code.
HRESULT RouteAdmin::Refresh() {
    openRoutes();
    return openRoutesList();
}

HRESULT RouteAdmin::get_Count(LONG* pVal) {
    if (!pVal) return E_INVALIDARG;
    *pVal = LONG(loaded_.size());
    return S_OK;
}

// Counts every row in the routes recordset, loaded or not, unlike get_Count.
HRESULT RouteAdmin::get_OverallCount(LONG* pVal) {
    if (!pVal) return E_INVALIDARG;
    *pVal = routes_.recordCount();
    return S_OK;
}

HRESULT RouteAdmin::GetName(LONG Index, BSTR* pName) {
    // The index is a position in the loaded list, valid from 0 to get_Count()-1.
    if (!pName || Index < 0 || size_t(Index) >= loaded_.size()) return E_INVALIDARG;
    *pName = ToBstr(loaded_[size_t(Index)].name);
    return S_OK;
}

HRESULT RouteAdmin::get_IsLoaded(BSTR RouteName, LONG* pVal) {
    // Reports absence as S_FALSE with 0 rather than as an error; pVal may be null when only the
    // return code is wanted.
    const bool loaded = findLoadedRoute(FromBstr(RouteName)) >= 0;
    if (pVal) *pVal = loaded ? 1 : 0;
    return loaded ? S_OK : S_FALSE;
}

namespace {

// Hands out an object of a loaded route's row with a reference added.
HRESULT HandOut(IUnknown* object, IUnknown** pVal) {
    *pVal = ComPtr<IUnknown>(object).Detach();
    // A route row without this object yields S_FALSE; pVal must be non-null, which both callers
    // check.
    return object ? S_OK : S_FALSE;
}

}  // namespace

HRESULT RouteAdmin::get_Route(VARIANT Index, IUnknown** pVal) {
    if (!pVal) return E_INVALIDARG;
    const LONG row = resolveRouteIndex(Index);
    // When the index does not resolve, *pVal is left unwritten and S_FALSE is returned.
    return row < 0 ? S_FALSE : HandOut(loaded_[size_t(row)].route.get(), pVal);
}

HRESULT RouteAdmin::get_CriticalPoints(VARIANT Index, IUnknown** pVal) {
    if (!pVal) return E_INVALIDARG;
    const LONG row = resolveRouteIndex(Index);
    return row < 0 ? S_FALSE : HandOut(loaded_[size_t(row)].objects.get(), pVal);
}

// Resolves loaded routes first, then falls back to the open voyage route when a name matches
// voyageName_. The first coordinate of each point feeds the Lat bounds and the second feeds the
// Lon bounds.
HRESULT RouteAdmin::GetRouteBound(VARIANT Index, double* LatMin, double* LatMax, double* LonMin, double* LonMax) {
    IXRoute* route = nullptr;
    const LONG row = resolveRouteIndex(Index);
    if (row >= 0) route = loaded_[size_t(row)].route.get();
    else if (Index.vt == VT_BSTR && voyageRoute_ && SameRouteName(FromBstr(Index.bstrVal), voyageName_))
        route = voyageRoute_.get();
    if (!route) return E_INVALIDARG;  // nothing to measure: outputs unwritten
    LONG n = 0;
    // The return code is not checked; n stays 0 if the count cannot be read, which then gives
    // S_FALSE.
    route->GetCount(&n);
    double a0 = 0, a1 = 0, b0 = 0, b1 = 0;
    for (LONG i = 0; i < n; ++i) {
        double first = 0, second = 0;
        route->GetPoint(i, &first, &second, nullptr, nullptr, nullptr, nullptr, nullptr);
        // The first point seeds all four bounds. For points (10,20) and (5,30), the bounds become
        // LatMin 5, LatMax 10, LonMin 20, LonMax 30.
        if (i == 0) {
            a0 = a1 = first;
            b0 = b1 = second;
        }
        if (first < a0) a0 = first;
        if (first > a1) a1 = first;
        if (second < b0) b0 = second;
        if (second > b1) b1 = second;
    }
    if (LatMin) *LatMin = a0;
    if (LatMax) *LatMax = a1;
    if (LonMin) *LonMin = b0;
    if (LonMax) *LonMax = b1;
    // With no points, all four requested outputs receive 0 and the call returns S_FALSE.
    return n == 0 ? S_FALSE : S_OK;
}

HRESULT RouteAdmin::get_RouteRecordset(BSTR RouteName, LONG bIndirect, IUnknown** out) {
    // A null or empty name is treated like a null pointer. *out is cleared first, so every later
    // failure leaves it null.
    if (!out || !RouteName || SysStringLen(RouteName) == 0) return E_POINTER;
    *out = nullptr;
    // findRoute must succeed before readId, because the id is read only after the route is found.
    if (findRoute(FromBstr(RouteName)) != S_OK) return E_INVALIDARG;
    LONG id;
    if (FAILED(readId(&id))) return E_INVALIDARG;
    RouteRecordsetWrapper rs;
    const HRESULT hr = store_.openWayPoints(id, bIndirect, &rs);
    if (FAILED(hr)) return hr;
    *out = ComPtr<IUnknown>(rs.get()).Detach();
    return S_OK;
}

HRESULT RouteAdmin::get_RouteInfo(BSTR RouteName, LONG Flag, BSTR* pVal) {
    // findRoute's own code, including S_FALSE, is passed straight back before pVal is even
    // checked.
    const HRESULT found = findRoute(FromBstr(RouteName));
    if (found != S_OK) return found;
    if (!pVal) return E_INVALIDARG;
    if (Flag == rif_RouteName) {
        *pVal = ToBstr(FromBstr(RouteName));
        return S_OK;
    }
    if (Flag != rif_RouteFromPort && Flag != rif_RouteToPort) return E_INVALIDARG;
    zl::Variant v;
    std::u16string text;
    if (FAILED(routes_.getValueAt(Flag == rif_RouteFromPort ? "FromPort" : "ToPort", v.put())) ||
        !VarToText(*v.ptr(), &text))
        return E_INVALIDARG;
    *pVal = ToBstr(text);
    return S_OK;
}

HRESULT RouteAdmin::get_RouteInfo2(BSTR RouteName, LONG Flag, VARIANT* pVal) {
    if (!pVal) return E_INVALIDARG;
    // Clearing pVal first means every failure path hands back an empty variant.
    VariantInit(pVal);
    const HRESULT found = findRoute(FromBstr(RouteName));
    if (found != S_OK) return found;
    if (Flag == rif_RouteName || Flag == rif_RouteFromPort || Flag == rif_RouteToPort) {
        BSTR b = nullptr;
        const HRESULT hr = get_RouteInfo(RouteName, Flag, &b);
        if (SUCCEEDED(hr)) {
            pVal->vt = VT_BSTR;
            pVal->bstrVal = b;
        }
        return hr;
    }
    if (Flag != rif_RouteCheckFlag) return E_INVALIDARG;
    zl::Variant v;
    // The check flag is accepted only when it is stored as a 32-bit integer; any other type is an
    // error.
    if (FAILED(routes_.getValueAt("CheckFlag", v.put())) || v.vt() != VT_I4) return E_INVALIDARG;
    *pVal = MakeI4(v.ptr()->lVal);
    return S_OK;
}

HRESULT RouteAdmin::put_RouteInfo(BSTR RouteName, LONG Flag, BSTR newVal) {
    // Refreshed before the lookup so that findRoute sees current data.
    Refresh();
    const std::u16string name = FromBstr(RouteName), value = FromBstr(newVal);
    if (findRoute(name) != S_OK) return E_FAIL;
    const zl::Variant text{zl::Bstr(value)};
    // A name or port that could not be found again whole is not stored.
    if (Flag == rif_RouteFromPort || Flag == rif_RouteToPort)
        if (const HRESULT bad = StoredNameProblem(value); bad != S_OK) return bad;
    if (Flag == rif_RouteName)
        if (const HRESULT bad = RouteNameProblem(value); bad != S_OK) return bad;
    // After a rename, the loaded entry takes the new name so that later lookups by that name find
    // it. The event carries the new name.
    if (Flag == rif_RouteName) {
        if (routes_.putValueAt("NameRoute", *text.ptr(), false) != S_OK || routes_.update() != S_OK) {
            // Discards the pending edit so the recordset is not left mid-update.
            if (routes_.get()) routes_.get()->CancelUpdate();
            return E_FAIL;
        }
        const LONG row = findLoadedRoute(name);
        if (row >= 0) loaded_[size_t(row)].name = value;
        Refresh();
        fire(raa_ChangeInfo, value);
        return S_OK;
    }
    if (Flag != rif_RouteFromPort && Flag != rif_RouteToPort) return E_INVALIDARG;
    if (routes_.putValueAt(Flag == rif_RouteFromPort ? "FromPort" : "ToPort", *text.ptr(), false) != S_OK ||
        routes_.update() != S_OK) {
        if (routes_.get()) routes_.get()->CancelUpdate();
        return E_FAIL;
    }
    // A port change is also copied to the Name of the route's first waypoint (FromPort) or last
    // waypoint (ToPort). For example, with 5 waypoints, ToPort moves to row 4. Failures here do
    // not change the S_OK result.
    ComPtr<IUnknown> unk;
    if (SUCCEEDED(get_RouteRecordset(RouteName, 0, unk.put())) && unk) {
        RouteRecordsetWrapper wp(unk.get());
        const LONG n = wp.recordCount();
        if (n > 0 && wp.move(Flag == rif_RouteFromPort ? 0 : n - 1) == S_OK) {
            if (wp.putValueAt("Name", *text.ptr(), false) == S_OK) wp.update();
        }
    }
    Refresh();
    fire(raa_ChangeInfo, name);
    return S_OK;
}

HRESULT RouteAdmin::put_RouteInfo2(BSTR RouteName, LONG Flag, VARIANT newVal) {
    Refresh();
    const std::u16string name = FromBstr(RouteName);
    if (findRoute(name) != S_OK) return E_FAIL;
    if (Flag == rif_RouteName || Flag == rif_RouteFromPort || Flag == rif_RouteToPort) {
        // The string flags need a BSTR and are handed to put_RouteInfo, which refreshes again.
        if (newVal.vt != VT_BSTR) return E_INVALIDARG;
        return put_RouteInfo(RouteName, Flag, newVal.bstrVal);
    }
    if (Flag != rif_RouteCheckFlag) {
        fire(raa_ChangeInfo, name);
        return E_INVALIDARG;
    }
    // Setting the check flag also stamps CheckTime with the local time and CheckUser with an empty
    // string. All three are written in one update, and any failure cancels the whole edit.
    HRESULT hr = routes_.putValueAt("CheckFlag", newVal, false);
    if (SUCCEEDED(hr)) {
        VARIANT when;
        VariantInit(&when);
        when.vt = VT_DATE;
        when.date = NowLocal();
        hr = routes_.putValueAt("CheckTime", when, false);
    }
    if (SUCCEEDED(hr)) {
        const zl::Variant user{zl::Bstr(std::u16string_view())};
        hr = routes_.putValueAt("CheckUser", *user.ptr(), false);
    }
    if (SUCCEEDED(hr)) hr = routes_.update();
    if (FAILED(hr)) {
        if (routes_.get()) routes_.get()->CancelUpdate();
        return hr;
    }
    fire(raa_ChangeInfo, name);
    return S_OK;
}

HRESULT RouteAdmin::GetRouteProperties(BSTR RouteName, BSTR* pDepPort, BSTR* pDestPort, double* pDepDate) {
    // Requeried first so the values read reflect what is currently stored.
    routes_.requery();
    if (findRoute(FromBstr(RouteName)) != S_OK) return E_INVALIDARG;
    zl::Variant start, from, to;
    double date = 0;
    std::u16string fromText, toText;
    // Outputs are written only after all three fields are read and converted; each output pointer
    // is optional.
    if (FAILED(routes_.getValueAt("StartTime", start.put())) || !VarToDouble(*start.ptr(), &date) ||
        FAILED(routes_.getValueAt("FromPort", from.put())) || !VarToText(*from.ptr(), &fromText) ||
        FAILED(routes_.getValueAt("ToPort", to.put())) || !VarToText(*to.ptr(), &toText))
        return E_INVALIDARG;
    if (pDepDate) *pDepDate = date;
    if (pDepPort) *pDepPort = ToBstr(fromText);
    if (pDestPort) *pDestPort = ToBstr(toText);
    return S_OK;
}

HRESULT RouteAdmin::get_ScheduleStartTime(BSTR RouteName, double* pStartTime) {
    // Always returns S_OK. An unknown route or an unreadable start time just leaves *pStartTime as
    // it was.
    if (findRoute(FromBstr(RouteName)) != S_OK) return S_OK;
    zl::Variant v;
    double d;
    if (SUCCEEDED(routes_.getValueAt("StartTime", v.put())) && VarToDouble(*v.ptr(), &d) && pStartTime)
        *pStartTime = d;
    return S_OK;
}

HRESULT RouteAdmin::put_ScheduleStartTime(BSTR RouteName, double StartTime) {
    // An unknown route gives S_FALSE; otherwise the result of the write and the update is
    // returned.
    if (findRoute(FromBstr(RouteName)) != S_OK) return S_FALSE;
    HRESULT hr = routes_.putValueAt("StartTime", MakeR8(StartTime), false);
    if (SUCCEEDED(hr)) hr = routes_.update();
    return hr;
}

HRESULT RouteAdmin::SetOptionValue(VARIANT Value) {
    zl::Variant v;
    // Any variant convertible to a 32-bit integer is accepted, for example the string "3" becomes
    // 3.
    if (FAILED(VariantChangeType(v.ptr(), &Value, 0, VT_I4))) return E_INVALIDARG;
    optionValue_ = v.ptr()->lVal;
    // The new value is pushed to every loaded route and to the voyage route, and each is updated.
    // The canvas is then invalidated so it redraws.
    for (auto& r : loaded_)
        if (r.route) {
            r.route->PutProperty(xrp_OptionValue, optionValue_);
            r.route->Update();
        }
    if (voyageRoute_) {
        voyageRoute_->PutProperty(xrp_OptionValue, optionValue_);
        voyageRoute_->Update();
    }
    if (canvas_) canvas_->Invalidate(0.0, 0.0, 100.0, 100.0);
    return S_OK;
}

HRESULT RouteAdmin::CloseVoyage() {
    // Clearing voyageName_ too stops GetRouteBound from falling back to the closed voyage.
    voyageRoute_.reset();
    voyageName_.clear();
    voyageObjects_.reset();
    return S_OK;
}

}  // namespace routes

