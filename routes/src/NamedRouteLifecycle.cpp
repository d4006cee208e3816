// NamedRouteAdmin, the route lifecycle: creating, loading, saving (also under
// a new name), closing and deleting routes, showing them, and voyages.  Route
// and critical-points objects are filled from the WayPoints and
// CriticalPoints records of a route, read in IndexWP and IndexCP order
// (reversed on request), and written back from the objects on save.
#include <algorithm>
#include <cmath>

#include "routes/NamedRouteAdmin.h"
#include "NamedRouteInternal.h"
#include "platform/codepage.h"
#include "platform/comrt.h"
#include "platform/oleauto.h"

namespace routes {
using namespace named;

namespace {

// Creates the objects asked for and attaches them to the canvas under their
// names; objects that fail are released.
HRESULT MakeAttached(bool wantRoute, bool wantObjects, const char* routeKind, const char* objectsKind,
                     const std::u16string* fixedName, const std::u16string& routeName, IXCanvas* canvas,
                     ComPtr<IXRoute>* route, ComPtr<IXObjects>* objects) {
    HRESULT hr;
    // Each object is created only when its flag asks for it. Otherwise the ComPtr stays null, and
    // the attach steps below test the pointer, not the flag. An object that was created but fails
    // to attach stays in the caller's ComPtr and goes when that ComPtr does.
    if (wantRoute && FAILED(hr = CreateRouteObject(CLSID_XRoute, route))) return hr;
    if (wantObjects && FAILED(hr = CreateRouteObject(CLSID_XObjects, objects))) return hr;
    // The name is fixedName when one is given; LoadVoyage passes "Voyage <route>" for both
    // objects. Otherwise RouteObjectName builds it from the kind, the object and the route name.
    if (*route &&
        FAILED(hr = AttachRouteObject(route->get(),
                                      fixedName ? *fixedName : RouteObjectName(routeKind, route->get(), routeName),
                                      canvas)))
        return hr;
    if (*objects &&
        FAILED(hr = AttachRouteObject(
                   objects->get(), fixedName ? *fixedName : RouteObjectName(objectsKind, objects->get(), routeName),
                   canvas)))
        return hr;
    return S_OK;
}

// The last calls on a route object that is shown on the canvas.
void ShowRouteObject(IXRoute* route) {
    // LoadRoute and ViewRoute call this only after fillObjects succeeded, so Refresh draws points
    // that are already in place.
    route->PutProperty(xrp_Reserved15, 0.0);
    route->PutProperty(xrp_Reserved16, 0.0);
    route->PutProperty(xrp_Reserved7, 1.0);
    route->Refresh();
}

}  // namespace

// ---------------------------------------------------------------------------
// Adding and filling

PointRules NamedRouteAdmin::pointRules() const {
    // These rules go to every RouteStore load and store call of this class: the administrator's
    // default speed plus three switches, all set to true. RouteAdmin::pointRules sets extraFields
    // instead.
    PointRules rules;
    rules.defaultSpeed = defSpeed_;
    rules.valuesRequired = true;
    rules.passMaskedOnLoad = true;
    rules.nullNameAsEmpty = true;
    return rules;
}

HRESULT NamedRouteAdmin::insertRouteRecord(const std::u16string& name, const std::u16string& fromPort,
                                           const std::u16string& toPort, double startTime, LONG* id) {
    // An empty name, or one findRow already finds in routes_, is refused with E_FAIL before
    // anything is written. SaveRoute reports that refusal as E_ROUTE_EXISTS.
    if (name.empty() || findRow(name) >= 0) return E_FAIL;
    RouteRecord record;
    record.name = name;
    // Ports are always written, so that the record never holds a null port.
    record.fromPort = fromPort;
    record.toPort = toPort;
    record.startTime = startTime;
    // store_.insertRoute writes the record and hands back the new identifier through id.
    // CreateRoute and SaveRoute keep that identifier in their row.
    return store_.insertRoute(record, id);
}

bool NamedRouteAdmin::fillObjects(IXRoute* route, IXObjects* objects, const std::u16string& name, LONG bIndirect,
                                  bool mark, bool clear) {
    // The identifier is looked up by name once. A name that is not found fails before either
    // object is touched.
    const LONG r = findRow(name);
    if (r < 0) return false;
    const LONG id = routes_[size_t(r)].id;
    // The route is filled before the critical points, so a route failure leaves the objects
    // unfilled. Either pointer may be null; a null objects counts as success.
    if (route && !fillRoute(route, id, bIndirect, mark, clear)) return false;
    return !objects || fillCriticalPoints(objects, id, bIndirect, clear);
}

bool NamedRouteAdmin::fillRoute(IXRoute* route, LONG id, LONG bIndirect, bool mark, bool clear) {
    // The waypoints must be readable before anything of the object changes.
    RouteRecordsetWrapper first;
    // This reads at most one WayPoints row, and only a failed query stops here. A route with no
    // waypoints still passes, because only the call's result is tested, not the row count.
    const VARIANT route0 = MakeI4(id);
    if (FAILED(connection_.execute("select IDRoute from WayPoints where IDRoute = ? limit 1", &route0, 1, &first)))
        return false;
    // Clearing comes only after the read has been shown to work, so a database that cannot be read
    // leaves the object's current points. Only ReloadVoyage passes clear as true.
    if (clear) route->Clear();
    route->PutProperty(xrp_Reserved5, 1.0);
    route->PutProperty(xrp_DefaultRadius, defRad_);
    route->PutProperty(xrp_DefaultDeviation, defDev_);
    route->PutProperty(xrp_DefaultSpeed, defSpeed_);
    route->PutProperty(xrp_Kind, 1.0);
    route->PutProperty(xrp_DefaultRhumbLine, double(defOrt_));
    // Reserved7 is held at 0.0 while the points load. It goes back to 1.0 here only when mark is
    // set (LoadVoyage, ReloadVoyage); LoadRoute and ViewRoute pass false and get 1.0 later through
    // ShowRouteObject.
    route->PutProperty(xrp_Reserved7, 0.0);
    // Any result but S_OK counts as failure, S_FALSE included. In that case Reserved7 is left at
    // 0.0.
    if (store_.loadWayPoints(route, id, bIndirect, pointRules()) != S_OK) return false;
    if (mark) route->PutProperty(xrp_Reserved7, 1.0);
    return true;
}

bool NamedRouteAdmin::fillCriticalPoints(IXObjects* objects, LONG id, LONG bIndirect, bool clear) {
    RouteRecordsetWrapper rs;
    // The recordset is opened before the objects are cleared, so a failing open leaves them as
    // they were.
    if (FAILED(store_.openCriticalPoints(id, bIndirect, &rs))) return false;
    if (clear) RouteStore::clearCriticalPoints(objects);
    return RouteStore::loadCriticalPoints(objects, &rs, pointRules()) == S_OK;
}

// ---------------------------------------------------------------------------
// Members

HRESULT NamedRouteAdmin::CreateRoute(BSTR RouteName) {
    const std::u16string name = FromBstr(RouteName);
    // Three checks, in order: an empty name is E_INVALIDARG, StoredNameProblem's verdict is
    // returned unchanged, and a name already in routes_ is E_ROUTE_EXISTS.
    if (name.empty()) return E_INVALIDARG;
    if (const HRESULT bad = StoredNameProblem(name); bad != S_OK) return bad;
    if (findRow(name) >= 0) return E_ROUTE_EXISTS;
    NamedRoute row;
    row.name = name;
    // The start time is the current local time. The ports keep their defaults, and
    // insertRouteRecord writes them as they are.
    row.startTime = NowLocal();
    // The free identifier is chosen and taken under the database's write
    // lock: another process creating a route meanwhile cannot take it too.
    RouteTransaction tx(connection_);
    // A failure of begin, insert or commit goes through DatabaseRefusal and returns before routes_
    // changes.
    if (const HRESULT hr = tx.begin(); FAILED(hr)) return DatabaseRefusal(hr);
    if (const HRESULT hr = insertRouteRecord(name, row.fromPort, row.toPort, row.startTime, &row.id); FAILED(hr))
        return DatabaseRefusal(hr);
    if (const HRESULT hr = tx.commit(); FAILED(hr)) return DatabaseRefusal(hr);
    // The row joins routes_ only after the commit succeeded, so this member never lists a record
    // that was not committed.
    routes_.push_back(std::move(row));
    fire(raa_CreateRoute, name);
    return S_OK;
}

HRESULT NamedRouteAdmin::LoadRoute(BSTR RouteName, IUnknown* pCanvas, IUnknown** ppRoute, IUnknown** ppCPoints) {
    const std::u16string name = FromBstr(RouteName);
    const LONG r = findRow(name);
    // A name that is unknown, or whose row already reports loaded(), is refused with
    // E_ACCESSDENIED. A row therefore holds at most one loaded set of objects.
    if (r < 0 || routes_[size_t(r)].loaded()) return E_ACCESSDENIED;
    if (!pCanvas) return E_INVALIDARG;
    ComPtr<IXCanvas> canvas;
    HRESULT hr = pCanvas->QueryInterface(IXCanvas::iid, canvas.put_void());
    if (FAILED(hr)) return hr;
    ComPtr<IXRoute> route;
    ComPtr<IXObjects> objects;
    // Objects are made only for the out pointers the caller passes. With both null nothing is
    // created, fillObjects only checks the name, and the row still receives the canvas.
    hr = MakeAttached(ppRoute != nullptr, ppCPoints != nullptr, "LoadRoute", "LoadCPoints", nullptr, name,
                      canvas.get(), &route, &objects);
    if (FAILED(hr)) return hr;
    // Points load in stored order (bIndirect 0) without the marker; ShowRouteObject sets Reserved7
    // afterwards.
    if (!fillObjects(route.get(), objects.get(), name, 0, false, false)) return E_FAIL;
    if (route) ShowRouteObject(route.get());
    // Taking a reference into routes_ here is sound because nothing since the findRow above has
    // added to or removed from routes_.
    NamedRoute& row = routes_[size_t(r)];
    row.canvas = canvas;
    row.route = route;
    row.objects = objects;
    // GiveOut gives the caller a reference of its own while the row keeps another. Releasing the
    // caller's copy therefore leaves the route loaded until CloseRoute.
    GiveOut(route.get(), ppRoute);
    GiveOut(objects.get(), ppCPoints);
    fire(raa_LoadRoute, name);
    return S_OK;
}

HRESULT NamedRouteAdmin::savePoints(LONG id, IXRoute* route, IXObjects* objects) {
    // Any point that does not store is E_UNEXPECTED; the caller rolls back.
    const PointRules rules = pointRules();
    HRESULT hr;
    // Each collection is replaced wholesale: its old rows are deleted, then one row is appended
    // for each point, in index order 0..n-1. A null object leaves its table untouched.
    if (route) {
        if (FAILED(hr = store_.deleteWayPoints(id))) return hr;
        RouteRecordsetWrapper rs;
        if (FAILED(hr = store_.openWayPointsForAppend(id, &rs))) return hr;
        LONG n = 0;
        // A count or point that cannot be read becomes E_UNEXPECTED. A failing delete or open
        // passes up its own code.
        if (FAILED(route->GetCount(&n))) return E_UNEXPECTED;
        for (LONG i = 0; i < n; ++i)
            if (FAILED(RouteStore::storeWayPoint(route, id, i, &rs, rules))) return E_UNEXPECTED;
    }
    if (objects) {
        if (FAILED(hr = store_.deleteCriticalPoints(id))) return hr;
        RouteRecordsetWrapper rs;
        if (FAILED(hr = store_.openCriticalPointsForAppend(id, &rs))) return hr;
        LONG n = 0;
        if (FAILED(objects->GetCount(&n))) return E_UNEXPECTED;
        for (LONG i = 0; i < n; ++i)
            if (FAILED(RouteStore::storeCriticalPoint(objects, id, i, &rs, rules))) return E_UNEXPECTED;
    }
    return S_OK;
}

bool NamedRouteAdmin::routeRecordExists(LONG id) {
    RouteRecordsetWrapper rs;
    const VARIANT route = MakeI4(id);
    // A failed query counts as absent. SaveRoute then refuses rather than write points under an
    // identifier it could not confirm.
    return SUCCEEDED(connection_.execute("select IDRoute from Routes where IDRoute = ?", &route, 1, &rs)) &&
           rs.recordCount() > 0;
}

HRESULT NamedRouteAdmin::SaveRoute(BSTR RouteName, BSTR NameForSave) {
    const std::u16string name = FromBstr(RouteName);
    const std::u16string saveAs = FromBstr(NameForSave);
    const LONG r = findRow(name);
    if (r < 0) return E_INVALIDARG;
    // It renames only when the second name is non-empty and differs by SameRouteName, which
    // ignores case. For example, saving "North" as "NORTH" saves in place under the old record.
    const bool renaming = !saveAs.empty() && !SameRouteName(saveAs, name);
    if (renaming) {
        if (const HRESULT bad = StoredNameProblem(saveAs); bad != S_OK) return bad;
    }
    if (renaming && findRow(saveAs) >= 0) return E_ROUTE_EXISTS;
    // old is a reference into routes_. It is read, never changed, and used only until the
    // push_back below.
    const NamedRoute& old = routes_[size_t(r)];
    // A point name that could not be found again whole saves nothing.
    if (const HRESULT bad = RouteStore::pointNamesProblem(old.route.get(), old.objects.get()); bad != S_OK)
        return IsStoredNameProblem(bad) ? bad : E_UNEXPECTED;
    // Saving in place, copy carries only the identifier. A rename also copies the ports and start
    // time; a start time of 0.0 is replaced by the current time.
    NamedRoute copy;
    copy.id = old.id;
    if (renaming) {
        copy.name = saveAs;
        copy.fromPort = old.fromPort;
        copy.toPort = old.toPort;
        copy.startTime = old.startTime == 0.0 ? NowLocal() : old.startTime;
    }
    // The new record, the removal of the old points and the new points form
    // one transaction: a failure leaves the stored route as it was.
    RouteTransaction tx(connection_);
    HRESULT hr = tx.begin();
    if (FAILED(hr)) return DatabaseRefusal(hr);
    // As XMarlin does: a route that another program deleted meanwhile is not
    // saved under its old identifier (its points would be orphans).
    if (!renaming && !routeRecordExists(copy.id)) hr = E_FAIL;
    // Any failure of the insert is reported as E_ROUTE_EXISTS, because insertRouteRecord refuses a
    // duplicate name with the same E_FAIL as other failures.
    if (SUCCEEDED(hr) && renaming &&
        FAILED(insertRouteRecord(copy.name, copy.fromPort, copy.toPort, copy.startTime, &copy.id)))
        hr = E_ROUTE_EXISTS;
    if (SUCCEEDED(hr)) hr = savePoints(copy.id, old.route.get(), old.objects.get());
    // The commit is tried only when every step succeeded. Otherwise hr keeps the first error.
    if (const HRESULT committed = SUCCEEDED(hr) ? tx.commit() : S_OK; FAILED(committed))
        hr = DatabaseRefusal(committed);
    if (FAILED(hr)) return hr;
    // On a rename the objects move to the new row. The old row stays in routes_ without objects,
    // and its record stays in the database. A loaded route is announced closed under the old name,
    // then loaded under the new one.
    if (renaming) {
        routes_.push_back(std::move(copy));
        // The row is fetched again after push_back, which may have moved the elements of routes_
        // and made old invalid.
        NamedRoute& from = routes_[size_t(r)];
        NamedRoute& to = routes_.back();
        const bool moved = from.loaded();
        to.route = std::move(from.route);
        to.objects = std::move(from.objects);
        to.canvas = std::move(from.canvas);
        if (moved) fire(raa_CloseRoute, name);
        fire(raa_CreateRoute, saveAs);
        if (moved) fire(raa_LoadRoute, saveAs);
    }
    // The save event carries the name the points were stored under.
    fire(raa_SaveRoute, renaming ? saveAs : name);
    return S_OK;
}

HRESULT NamedRouteAdmin::CloseRoute(BSTR RouteName) {
    const std::u16string name = FromBstr(RouteName);
    const LONG r = findRow(name);
    if (r < 0) return E_INVALIDARG;
    // The objects go before the redraw so the canvas no longer shows them. Moving the canvas out
    // leaves the row with none. A route that was not loaded still succeeds and fires the event.
    routes_[size_t(r)].route.reset();
    routes_[size_t(r)].objects.reset();
    ComPtr<IXCanvas> canvas = std::move(routes_[size_t(r)].canvas);
    RouteAdmin::redrawCanvas(canvas.get());
    canvas.reset();
    fire(raa_CloseRoute, name);
    return S_OK;
}

HRESULT NamedRouteAdmin::DeleteRoute(BSTR RouteName) {
    const std::u16string name = FromBstr(RouteName);
    const LONG r = findRow(name);
    if (r < 0) return E_INVALIDARG;
    // A loaded route cannot be deleted until CloseRoute has freed its row.
    if (routes_[size_t(r)].loaded()) return E_ACCESSDENIED;
    const LONG id = routes_[size_t(r)].id;
    // All three or none: a route is never left half deleted.
    RouteTransaction tx(connection_);
    HRESULT hr = tx.begin();
    if (SUCCEEDED(hr)) hr = store_.deleteRoute(id);
    if (SUCCEEDED(hr)) hr = tx.commit();
    if (FAILED(hr)) return DatabaseRefusal(hr);
    // The row is erased only after the commit. r is still valid because routes_ did not change in
    // between.
    routes_.erase(routes_.begin() + r);
    fire(raa_RemoveRoute, name);
    return S_OK;
}

HRESULT NamedRouteAdmin::ViewRoute(BSTR RouteName, IUnknown* pCanvas, LONG bIndirect, IUnknown** ppRoute,
                                   IUnknown** ppCPoints) {
    const std::u16string name = FromBstr(RouteName);
    // The out pointers are cleared first, so every failure return leaves them null.
    if (ppRoute) *ppRoute = nullptr;
    if (ppCPoints) *ppCPoints = nullptr;
    ComPtr<IXRoute> route;
    ComPtr<IXObjects> objects;
    // A pCanvas that is null or is not a canvas gives AttachRouteObject a null canvas; LoadRoute
    // refuses such a pCanvas instead.
    const HRESULT hr = MakeAttached(ppRoute != nullptr, ppCPoints != nullptr, "ViewRoute", "ViewCPoints", nullptr,
                                    name, Query<IXCanvas>(pCanvas).get(), &route, &objects);
    if (FAILED(hr)) return hr;
    // bIndirect is passed through, so a view may show the points reversed. The route's row in
    // routes_ is untouched, and the view is not recorded as loaded.
    if (!fillObjects(route.get(), objects.get(), name, bIndirect, false, false)) return E_FAIL;
    if (route) {
        // Kind 2.0 replaces the 1.0 that fillRoute set.
        route->PutProperty(xrp_Kind, 2.0);
        ShowRouteObject(route.get());
    }
    GiveOut(route.get(), ppRoute);
    GiveOut(objects.get(), ppCPoints);
    fire(raa_ViewRoute, name);
    return S_OK;
}

HRESULT NamedRouteAdmin::LoadVoyage(BSTR RouteName, IUnknown* pCanvas, LONG bIndirect, IUnknown** ppVoyage,
                                    IUnknown** ppEvents) {
    const std::u16string name = FromBstr(RouteName);
    if (ppVoyage) *ppVoyage = nullptr;
    if (ppEvents) *ppEvents = nullptr;
    // Both objects share this fixed name instead of names built by RouteObjectName.
    const std::u16string objectName = u"Voyage " + name;
    ComPtr<IXRoute> route;
    ComPtr<IXObjects> objects;
    const HRESULT hr = MakeAttached(ppVoyage != nullptr, ppEvents != nullptr, nullptr, nullptr, &objectName, name,
                                    Query<IXCanvas>(pCanvas).get(), &route, &objects);
    if (FAILED(hr)) return hr;
    // mark is true, so Reserved7 returns to 1.0 as soon as the waypoints have loaded.
    if (!fillObjects(route.get(), objects.get(), name, bIndirect, true, false)) return E_FAIL;
    // The objects are linked only when they exist; a route given out alone stays unlinked.
    if (objects) objects->LinkRoute(route.get());
    GiveOut(route.get(), ppVoyage);
    GiveOut(objects.get(), ppEvents);
    fire(raa_LoadVoyage, name);
    return S_OK;
}

HRESULT NamedRouteAdmin::ReloadVoyage(IUnknown* pVoyage, IUnknown* pEvents, BSTR RouteName, IUnknown* pCanvas,
                                      LONG bIndirect) {
    const std::u16string name = FromBstr(RouteName);
    ComPtr<IXRoute> route = Query<IXRoute>(pVoyage);
    ComPtr<IXObjects> objects = Query<IXObjects>(pEvents);
    // An argument that is given but lacks its interface is refused. A null argument just skips
    // that object.
    if ((pVoyage && !route) || (pEvents && !objects)) return E_INVALIDARG;
    // clear is true here, so the objects' current points are removed before the new ones load, and
    // only after the read has been checked.
    if (!fillObjects(route.get(), objects.get(), name, bIndirect, true, true)) return E_FAIL;
    RouteAdmin::redrawCanvas(Query<IXCanvas>(pCanvas).get());
    fire(raa_ReloadVoyage, name);
    return S_OK;
}

}  // namespace routes
