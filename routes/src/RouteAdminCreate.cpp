// The route administrator's create, load and close members.
#include "routes/RouteAdmin.h"

#include "platform/codepage.h"
#include "platform/comrt.h"
#include "platform/oleauto.h"

namespace routes {

// Type picks one of three paths. crt_LoadRouteEx tries a load and creates the route when the load
// fails.
HRESULT RouteAdmin::CreateRoute(BSTR RouteName, LONG Type, LONG bIndirect, BSTR* out) {
    const std::u16string name = FromBstr(RouteName);
    switch (Type) {
        case crt_CreateRoute: return createNewRoute(name, out);
        case crt_LoadRoute: return loadRoute(name, bIndirect, out, false);
        case crt_LoadRouteEx: return loadOrCreateRoute(name, bIndirect, out);
        default: return E_INVALIDARG;
    }
}

HRESULT RouteAdmin::makeObjects(const std::u16string& routeName, const std::u16string& objectsName,
                                IXCanvas* canvas, bool strict, ComPtr<IXRoute>* route,
                                ComPtr<IXObjects>* objects) {
    // With strict set (loadRoute), any result other than S_OK fails, S_FALSE included. Otherwise
    // (createNewRoute) only FAILED codes do. Every failure is reported as E_FAIL; a route created
    // before the objects failed stays in *route.
    auto failed = [strict](HRESULT hr) { return strict ? hr != S_OK : FAILED(hr); };
    HRESULT hr = CreateRouteObject(CLSID_XRoute, route);
    if (failed(hr) || !*route || failed(AttachRouteObject(route->get(), routeName, canvas))) return E_FAIL;
    hr = CreateRouteObject(CLSID_XObjects, objects);
    if (failed(hr) || !*objects || failed(AttachRouteObject(objects->get(), objectsName, canvas))) return E_FAIL;
    return S_OK;
}

HRESULT RouteAdmin::createNewRoute(const std::u16string& requested, BSTR* out) {
    if (const HRESULT bad = StoredNameProblem(requested); bad != S_OK) return bad;
    RouteTransaction tx(connection_);
    if (const HRESULT hr = tx.begin(); FAILED(hr)) return DatabaseRefusal(hr);
    // Refresh runs inside the transaction, before the searches for a free name and identifier.
    Refresh();
    std::u16string name = requested;
    if (name.empty()) {
        // An empty name gets the first free Unnamed_<n>, trying n = 0, 1, 2 and so on. With
        // Unnamed_0 and Unnamed_1 taken, Unnamed_2 is chosen. S_FALSE from findRoute means the
        // name is free; reaching kMaxRouteId is E_INVALIDARG.
        for (LONG n = 0;; ++n) {
            if (n == kMaxRouteId) {
                tx.rollback();
                return E_INVALIDARG;
            }
            const std::u16string candidate = u"Unnamed_" + AnsiToUtf16(std::to_string(n));
            const HRESULT hr = findRoute(candidate);
            if (FAILED(hr)) {
                tx.rollback();
                return hr;
            }
            if (hr == S_FALSE) {
                name = candidate;
                break;
            }
        }
    }
    // A negative value means freeRouteId found no free identifier.
    const LONG k = store_.freeRouteId();
    if (k < 0) {
        tx.rollback();
        return E_FAIL;
    }
    // Both the name and the chosen identifier are checked against the Routes recordset. Either one
    // already present is refused with E_INVALIDARG.
    if (findRoute(name) == S_OK ||
        routes_.find((u"IDRoute = " + AnsiToUtf16(std::to_string(k))).c_str(), 1) == S_OK) {
        tx.rollback();
        return E_INVALIDARG;
    }
    ComPtr<IXRoute> route;
    ComPtr<IXObjects> objects;
    HRESULT stored = E_FAIL;
    // The route and critical-point objects both take the route's name and go on the
    // administrator's canvas.
    bool ok = SUCCEEDED(makeObjects(name, name, canvas_.get(), false, &route, &objects));
    if (ok) {
        route->PutProperty(xrp_OptionValue, optionValue_);
        route->PutProperty(xrp_Reserved15, 0.0);
        route->PutProperty(xrp_Reserved5, 1.0);
        route->PutProperty(xrp_DefaultRadius, defaultRadius_);
        route->PutProperty(xrp_Reserved12, defaultRadius_);
        route->PutProperty(xrp_DefaultDeviation, defaultDeviation_);
        route->PutProperty(xrp_DefaultSpeed, defaultSpeed_);
        route->PutProperty(xrp_DefaultRhumbLine, defaultRhumbLine_);
        objects->LinkRoute(route.get());
        const zl::Variant vname{zl::Bstr(name)};
        // stored keeps the first step that did not return S_OK, so DatabaseRefusal gets that
        // cause. When makeObjects failed, stored is still E_FAIL.
        ok = (stored = routes_.addNew()) == S_OK && (stored = routes_.putValueAt("IDRoute", MakeI4(k), false)) == S_OK &&
             (stored = routes_.putValueAt("NameRoute", *vname.ptr(), false)) == S_OK &&
             (stored = routes_.update()) == S_OK;
    }
    if (!ok) {
        // Nothing of the route stays: the record goes with the transaction.
        if (routes_.get()) routes_.get()->CancelUpdate();
        tx.rollback();
        // The recordset is reopened after the rollback so it no longer holds the cancelled row.
        routes_.close();
        openRoutes();
        return DatabaseRefusal(stored);
    }
    if (const HRESULT committed = tx.commit(); FAILED(committed)) {
        routes_.close();
        openRoutes();
        return DatabaseRefusal(committed);
    }
    // The route joins loaded_ only after the commit, together with the administrator's canvas at
    // that moment.
    loaded_.push_back(LoadedRoute{name, std::move(route), std::move(objects), k, canvas_});
    if (out) *out = ToBstr(name);
    Refresh();
    fire(raa_CreateRoute, name);
    return S_OK;
}

HRESULT RouteAdmin::loadRoute(const std::u16string& name, LONG bIndirect, BSTR* out, bool showOnly) {
    if (name.empty()) return E_INVALIDARG;
    Refresh();
    // A route that is already loaded is not loaded twice. Its name is returned with S_FALSE, which
    // loadOrCreateRoute treats as success.
    if (findLoadedRoute(name) >= 0) {
        if (out) *out = ToBstr(name);
        return S_FALSE;
    }
    if (findRoute(name) != S_OK) return E_FAIL;
    LONG id;
    if (FAILED(readId(&id))) return E_FAIL;
    // Kind is 1.0 when the record's Period reads as non-empty text, otherwise 2.0. It is applied
    // only when showOnly is set.
    double kind = 2.0;
    {
        zl::Variant period;
        std::u16string text;
        if (SUCCEEDED(routes_.getValueAt("Period", period.put())) && VarToText(*period.ptr(), &text) && !text.empty())
            kind = 1.0;
    }
    ComPtr<IXRoute> route;
    ComPtr<IXObjects> objects;
    // strict is true; the critical points are named "<route> CP".
    if (FAILED(makeObjects(name, name + u" CP", canvas_.get(), true, &route, &objects))) return E_FAIL;
    route->PutProperty(xrp_OptionValue, optionValue_);
    route->PutProperty(xrp_Reserved15, 0.0);
    route->PutProperty(xrp_Reserved5, 1.0);
    route->PutProperty(xrp_DefaultRadius, defaultRadius_);
    route->PutProperty(xrp_DefaultDeviation, defaultDeviation_);
    route->PutProperty(xrp_DefaultSpeed, defaultSpeed_);
    if (showOnly) {
        route->PutProperty(xrp_Kind, kind);
        route->PutProperty(xrp_HideRefusal, 0.0);
        route->PutProperty(xrp_Reserved6, 0.0);
    }
    objects->LinkRoute(route.get());
    const PointRules rules = pointRules();
    route->PutProperty(xrp_Reserved7, 0.0);
    // Waypoints load first, then critical points. A failure in either returns E_FAIL with nothing
    // added to loaded_, and the objects go with their ComPtrs.
    if (store_.loadWayPoints(route.get(), id, bIndirect, rules) != S_OK) return E_FAIL;
    route->PutProperty(xrp_Reserved7, 1.0);
    {
        RouteRecordsetWrapper rs;
        if (FAILED(store_.openCriticalPoints(id, bIndirect, &rs)) ||
            RouteStore::loadCriticalPoints(objects.get(), &rs, rules) != S_OK)
            return E_FAIL;
    }
    loaded_.push_back(LoadedRoute{name, std::move(route), std::move(objects), id, canvas_});
    if (out) *out = ToBstr(name);
    fire(raa_LoadRoute, name);
    return S_OK;
}

HRESULT RouteAdmin::loadOrCreateRoute(const std::u16string& name, LONG bIndirect, BSTR* out) {
    // Any failure of the load, an unknown name included, becomes a create under the same name.
    const HRESULT hr = loadRoute(name, bIndirect, out, false);
    if (SUCCEEDED(hr)) return hr;
    return createNewRoute(name, out);
}

void RouteAdmin::removeLoadedRow(size_t row) {
    // An index past the end of loaded_ is ignored.
    if (row >= loaded_.size()) return;
    loaded_[row].route.reset();
    loaded_[row].objects.reset();
    loaded_.erase(loaded_.begin() + long(row));
}

HRESULT RouteAdmin::CloseRoute(VARIANT Index) {
    // An empty index closes every loaded route and fires one close event with an empty name. No
    // canvas is redrawn on this path.
    if (Index.vt == VT_EMPTY) {
        while (!loaded_.empty()) removeLoadedRow(0);
        fire(raa_CloseRoute, std::u16string());
        return S_OK;
    }
    const LONG row = resolveRouteIndex(Index);
    // An index that matches no loaded route is not treated as an error.
    if (row < 0) return S_OK;
    const std::u16string name = loaded_[size_t(row)].name;
    // The canvas is copied before the row goes, so it can still be redrawn afterwards.
    ComPtr<IXCanvas> canvas = loaded_[size_t(row)].canvas;
    removeLoadedRow(size_t(row));
    redrawCanvas(canvas.get());
    canvas.reset();
    fire(raa_CloseRoute, name);
    return S_OK;
}

}  // namespace routes
