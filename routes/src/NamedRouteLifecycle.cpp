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

constexpr LONG kMaxId = 0x7FFFFFFF;
// Only the passage and stop bits of a waypoint's flags travel between the
// database and the route object.
constexpr LONG kPassBits = 0x21;

// Name as stored: a text, or null for a database null.
BSTR StoredText(Var& value) {
    if (value.vt == VT_BSTR) return value.bstrVal;
    if (value.vt == VT_NULL || value.vt == VT_EMPTY) return nullptr;
    Var text;
    if (FAILED(VariantChangeType(&text, &value, 0, VT_BSTR))) return nullptr;
    value.clear();
    value.vt = VT_BSTR;
    value.bstrVal = text.bstrVal;
    text.vt = VT_EMPTY;
    return value.bstrVal;
}

bool ReadLong(RouteRecordsetWrapper& rs, const char* column, LONG* out) {
    Var v;
    return SUCCEEDED(rs.getValueAt(column, &v)) && VarToLong(v, out);
}
bool ReadDouble(RouteRecordsetWrapper& rs, const char* column, double* out) {
    Var v;
    return SUCCEEDED(rs.getValueAt(column, &v)) && VarToDouble(v, out);
}

// Creates the objects asked for and attaches them to the canvas under their
// names; objects that fail are released.
HRESULT MakeAttached(bool wantRoute, bool wantObjects, const char* routeKind, const char* objectsKind,
                     const std::u16string* fixedName, const std::u16string& routeName, IXCanvas* canvas,
                     ComPtr<IXRoute>* route, ComPtr<IXObjects>* objects) {
    HRESULT hr;
    if (wantRoute && FAILED(hr = CreateOutside(CLSID_XRoute, route))) return hr;
    if (wantObjects && FAILED(hr = CreateOutside(CLSID_XObjects, objects))) return hr;
    if (*route) {
        OwnedBstr name(fixedName ? *fixedName : ObjectName(routeKind, route->get(), routeName));
        if (FAILED(hr = (*route)->Attach(name.b, canvas))) return hr;
    }
    if (*objects) {
        OwnedBstr name(fixedName ? *fixedName : ObjectName(objectsKind, objects->get(), routeName));
        if (FAILED(hr = (*objects)->Attach(name.b, canvas))) return hr;
    }
    return S_OK;
}

// Adds one record from (column, value) pairs; any failure is E_UNEXPECTED
// and leaves no pending record behind.
HRESULT AddRecord(RouteRecordsetWrapper& rs, std::initializer_list<std::pair<const char*, VARIANT>> fields) {
    HRESULT hr = rs.addNew();
    for (const auto& [column, value] : fields)
        if (SUCCEEDED(hr)) hr = rs.putValueAt(column, value, false);
    if (SUCCEEDED(hr)) hr = rs.update();
    if (FAILED(hr)) {
        rs.get()->CancelUpdate();
        return E_UNEXPECTED;
    }
    return S_OK;
}

// The last calls on a route object that is shown on the canvas.
void ShowRouteObject(IXRoute* route) {
    route->PutProperty(xrp_Reserved15, 0.0);
    route->PutProperty(xrp_Reserved16, 0.0);
    route->PutProperty(xrp_Reserved7, 1.0);
    route->Refresh();
}

}  // namespace

// ---------------------------------------------------------------------------
// Adding and filling

// The lowest identifier that neither a route of the table nor the database
// holds: records skipped on reading keep theirs, and so do points that a
// route deleted by another program left behind, so that a new route never
// takes over a dead route's points.
LONG NamedRouteAdmin::freeId() {
    std::vector<LONG> ids;
    ids.reserve(routes_.size());
    for (const NamedRoute& row : routes_) ids.push_back(row.id);
    RouteRecordsetWrapper rs;
    if (FAILED(rs.openOnConnection("select IDRoute from Routes union select IDRoute from WayPoints union "
                                   "select IDRoute from CriticalPoints",
                                   &connection_, adOpenKeyset)))
        return -1;
    const LONG count = rs.recordCount();
    for (LONG i = 0; i < count; ++i) {
        Var v;
        LONG id = 0;
        if (rs.move(i) != S_OK || FAILED(rs.getValueAt("IDRoute", &v))) return -1;
        if (VarToLong(v, &id)) ids.push_back(id);
    }
    std::sort(ids.begin(), ids.end());
    LONG candidate = 0;
    for (LONG id : ids) {
        if (id < candidate) continue;
        if (id > candidate) break;
        if (candidate == kMaxId) return -1;
        ++candidate;
    }
    return candidate;
}

HRESULT NamedRouteAdmin::insertRouteRecord(const std::u16string& name, const std::u16string& fromPort,
                                           const std::u16string& toPort, double startTime, LONG* id) {
    *id = freeId();
    if (*id < 0 || name.empty() || findRow(name) >= 0) return E_FAIL;
    RouteRecordsetWrapper rs;
    HRESULT hr = rs.openOnConnection("select * from Routes", &connection_, adOpenKeyset);
    if (FAILED(hr)) return hr;
    auto putText = [&rs](const char* column, const std::u16string& text) {
        Var v;
        SetText(v, text);
        return rs.putValueAt(column, v, false);
    };
    hr = rs.addNew();
    if (SUCCEEDED(hr)) hr = rs.putValueAt("IDRoute", MakeI4(*id), false);
    if (SUCCEEDED(hr)) hr = putText("NameRoute", name);
    // Ports are always written, so that the record never holds a null port.
    if (SUCCEEDED(hr)) hr = putText("FromPort", fromPort);
    if (SUCCEEDED(hr)) hr = putText("ToPort", toPort);
    if (SUCCEEDED(hr)) hr = rs.putValueAt("StartTime", MakeR8(startTime), false);
    if (SUCCEEDED(hr)) hr = rs.update();
    if (FAILED(hr)) rs.get()->CancelUpdate();
    return hr;
}

bool NamedRouteAdmin::fillObjects(IXRoute* route, IXObjects* objects, const std::u16string& name, LONG bIndirect,
                                  bool mark, bool clear) {
    const LONG r = findRow(name);
    if (r < 0) return false;
    const LONG id = routes_[size_t(r)].id;
    if (route && !fillRoute(route, id, bIndirect, mark, clear)) return false;
    return !objects || fillCriticalPoints(objects, id, bIndirect, clear);
}

bool NamedRouteAdmin::fillRoute(IXRoute* route, LONG id, LONG bIndirect, bool mark, bool clear) {
    RouteRecordsetWrapper rs;
    if (FAILED(rs.openOnConnection(
            Sql("select * from WayPoints where IDRoute = %d order by IndexWP %s", id, Order(bIndirect)).c_str(),
            &connection_, adOpenKeyset)))
        return false;
    if (clear) route->Clear();
    route->PutProperty(xrp_Reserved5, 1.0);
    route->PutProperty(xrp_DefaultRadius, defRad_);
    route->PutProperty(xrp_DefaultDeviation, defDev_);
    route->PutProperty(xrp_DefaultSpeed, defSpeed_);
    route->PutProperty(xrp_Kind, 1.0);
    route->PutProperty(xrp_DefaultRhumbLine, double(defOrt_));
    route->PutProperty(xrp_Reserved7, 0.0);
    const LONG n = rs.recordCount();
    for (LONG i = 0; i < n; ++i) {
        if (rs.move(i) != S_OK) return false;
        double lat, lon;
        LONG dev, pass, rturn, speed, rhumb, stop = 0;
        Var name;
        if (!ReadDouble(rs, "Lat", &lat) || !ReadDouble(rs, "Lon", &lon) || !ReadLong(rs, "Dev", &dev) ||
            !ReadLong(rs, "Pass", &pass) || !ReadLong(rs, "Rturn", &rturn) || FAILED(rs.getValueAt("Name", &name)))
            return false;
        if (FAILED(route->InsertPoint(i, lat, lon, dev, pass & kPassBits, rturn, StoredText(name)))) return false;
        if (!ReadLong(rs, "Speed", &speed) || !ReadLong(rs, "RhumbLine", &rhumb)) return false;
        if (speed == 0) speed = LONG(std::trunc(defSpeed_));
        route->PutSpeed(i, speed);
        route->PutRhumbLine(i, rhumb);
        if (!ReadLong(rs, "StopDuration", &stop)) stop = 0;
        route->PutStopDuration(i, stop);
    }
    if (mark) route->PutProperty(xrp_Reserved7, 1.0);
    return true;
}

bool NamedRouteAdmin::fillCriticalPoints(IXObjects* objects, LONG id, LONG bIndirect, bool clear) {
    RouteRecordsetWrapper rs;
    if (FAILED(rs.openOnConnection(
            Sql("select * from CriticalPoints where IDRoute = %d order by IndexCP %s", id, Order(bIndirect)).c_str(),
            &connection_, adOpenKeyset)))
        return false;
    if (clear) {
        LONG n = 0;
        objects->GetCount(&n);
        for (LONG k = 0; k < n; ++k) {
            OwnedBstr key(zl::AnsiToUtf16(std::to_string(k)));
            objects->RemoveByKey(key.b);
        }
    }
    OwnedBstr kind(u"CP");
    const LONG n = rs.recordCount();
    for (LONG i = 0; i < n; ++i) {
        if (rs.move(i) != S_OK) return false;
        double lat, lon, dot;
        Var name;
        if (!ReadDouble(rs, "Lat", &lat) || !ReadDouble(rs, "Lon", &lon) || !ReadDouble(rs, "DistanceOrTime", &dot) ||
            FAILED(rs.getValueAt("Name", &name)))
            return false;
        OwnedBstr key(zl::AnsiToUtf16(std::to_string(i)));
        if (FAILED(objects->AddObject(key.b, lon, lat, 0, dot, StoredText(name), kind.b))) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Members

HRESULT NamedRouteAdmin::CreateRoute(BSTR RouteName) {
    const std::u16string name = FromBstr(RouteName);
    if (name.empty()) return E_INVALIDARG;
    if (findRow(name) >= 0) return E_ROUTE_EXISTS;
    NamedRoute row;
    row.name = name;
    row.startTime = NowLocal();
    if (FAILED(insertRouteRecord(name, row.fromPort, row.toPort, row.startTime, &row.id))) return E_FAIL;
    routes_.push_back(std::move(row));
    fire(raa_CreateRoute, name);
    return S_OK;
}

HRESULT NamedRouteAdmin::LoadRoute(BSTR RouteName, IUnknown* pCanvas, IUnknown** ppRoute, IUnknown** ppCPoints) {
    const std::u16string name = FromBstr(RouteName);
    const LONG r = findRow(name);
    if (r < 0 || routes_[size_t(r)].loaded()) return E_ACCESSDENIED;
    if (!pCanvas) return E_INVALIDARG;
    ComPtr<IXCanvas> canvas;
    HRESULT hr = pCanvas->QueryInterface(IXCanvas::iid, canvas.put_void());
    if (FAILED(hr)) return hr;
    ComPtr<IXRoute> route;
    ComPtr<IXObjects> objects;
    hr = MakeAttached(ppRoute != nullptr, ppCPoints != nullptr, "LoadRoute", "LoadCPoints", nullptr, name,
                      canvas.get(), &route, &objects);
    if (FAILED(hr)) return hr;
    if (!fillObjects(route.get(), objects.get(), name, 0, false, false)) return E_FAIL;
    if (route) ShowRouteObject(route.get());
    NamedRoute& row = routes_[size_t(r)];
    row.canvas = canvas;
    row.route = route;
    row.objects = objects;
    GiveOut(route.get(), ppRoute);
    GiveOut(objects.get(), ppCPoints);
    fire(raa_LoadRoute, name);
    return S_OK;
}

HRESULT NamedRouteAdmin::savePoints(LONG id, IXRoute* route, IXObjects* objects) {
    HRESULT hr;
    if (route) {
        if (FAILED(hr = connection_.execute(Sql("delete * from WayPoints where IDRoute=%d", id).c_str()))) return hr;
        RouteRecordsetWrapper rs;
        hr = rs.openOnConnection(Sql("select * from WayPoints where IDRoute = %d", id).c_str(), &connection_,
                                 adOpenKeyset);
        if (FAILED(hr)) return hr;
        LONG n = 0;
        if (FAILED(route->GetCount(&n))) return E_UNEXPECTED;
        for (LONG i = 0; i < n; ++i) {
            double lat = 0, lon = 0;
            LONG dev = 0, pass = 0, rturn = 0, speed = 0, rhumb = 0, stop = 0;
            Var name;
            name.vt = VT_BSTR;  // the point's name, null standing for empty
            if (FAILED(route->GetPoint(i, &lat, &lon, &dev, &pass, &rturn, &name.bstrVal, nullptr)))
                return E_UNEXPECTED;
            route->GetSpeed(i, &speed);
            route->GetRhumbLine(i, &rhumb);
            route->GetStopDuration(i, &stop);
            hr = AddRecord(rs, {{"IDRoute", MakeI4(id)}, {"IndexWP", MakeI4(i)}, {"Lat", MakeR8(lat)},
                                {"Lon", MakeR8(lon)}, {"Dev", MakeI4(dev)}, {"Pass", MakeI4(pass & kPassBits)},
                                {"Rturn", MakeI4(rturn)}, {"Name", name}, {"Speed", MakeI4(speed)},
                                {"RhumbLine", MakeI4(rhumb)}, {"StopDuration", MakeI4(stop)}});
            if (FAILED(hr)) return hr;
        }
    }
    if (objects) {
        if (FAILED(hr = connection_.execute(Sql("delete * from CriticalPoints where IDRoute=%d", id).c_str())))
            return hr;
        RouteRecordsetWrapper rs;
        hr = rs.openOnConnection(Sql("select * from CriticalPoints where IDRoute = %d", id).c_str(), &connection_,
                                 adOpenKeyset);
        if (FAILED(hr)) return hr;
        LONG n = 0;
        if (FAILED(objects->GetCount(&n))) return E_UNEXPECTED;
        for (LONG i = 0; i < n; ++i) {
            double lon = 0, lat = 0, dot = 0;
            Var name;
            name.vt = VT_BSTR;
            if (objects->GetObject(i, nullptr, &lon, &lat, nullptr, &dot, &name.bstrVal, nullptr) != S_OK)
                return E_UNEXPECTED;
            hr = AddRecord(rs, {{"IDRoute", MakeI4(id)}, {"IndexCP", MakeI4(i)}, {"Lat", MakeR8(lat)},
                                {"Lon", MakeR8(lon)}, {"DistanceOrTime", MakeR8(dot)}, {"Name", name}});
            if (FAILED(hr)) return hr;
        }
    }
    return S_OK;
}

bool NamedRouteAdmin::routeRecordExists(LONG id) {
    RouteRecordsetWrapper rs;
    return SUCCEEDED(rs.openOnConnection(Sql("select IDRoute from Routes where IDRoute = %d", id).c_str(), &connection_,
                                         adOpenKeyset)) &&
           rs.recordCount() > 0;
}

HRESULT NamedRouteAdmin::SaveRoute(BSTR RouteName, BSTR NameForSave) {
    const std::u16string name = FromBstr(RouteName);
    const std::u16string saveAs = FromBstr(NameForSave);
    const LONG r = findRow(name);
    if (r < 0) return E_INVALIDARG;
    const bool renaming = !saveAs.empty() && !SameRouteName(saveAs, name);
    if (renaming && findRow(saveAs) >= 0) return E_ROUTE_EXISTS;
    const NamedRoute& old = routes_[size_t(r)];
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
    if (FAILED(tx.begin())) return E_FAIL;
    HRESULT hr = S_OK;
    // As XMarlin does: a route that another program deleted meanwhile is not
    // saved under its old identifier (its points would be orphans).
    if (!renaming && !routeRecordExists(copy.id)) hr = E_FAIL;
    if (SUCCEEDED(hr) && renaming &&
        FAILED(insertRouteRecord(copy.name, copy.fromPort, copy.toPort, copy.startTime, &copy.id)))
        hr = E_ROUTE_EXISTS;
    if (SUCCEEDED(hr)) hr = savePoints(copy.id, old.route.get(), old.objects.get());
    if (SUCCEEDED(hr) && FAILED(tx.commit())) hr = E_FAIL;
    if (FAILED(hr)) return hr;
    if (renaming) {
        routes_.push_back(std::move(copy));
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
    fire(raa_SaveRoute, renaming ? saveAs : name);
    return S_OK;
}

HRESULT NamedRouteAdmin::CloseRoute(BSTR RouteName) {
    const std::u16string name = FromBstr(RouteName);
    const LONG r = findRow(name);
    if (r < 0) return E_INVALIDARG;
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
    if (routes_[size_t(r)].loaded()) return E_ACCESSDENIED;
    const LONG id = routes_[size_t(r)].id;
    // All three or none: a route is never left half deleted.
    RouteTransaction tx(connection_);
    if (FAILED(tx.begin())) return E_FAIL;
    bool ok = true;
    for (const char* sql : {"delete * from Routes where IDRoute=%d", "delete * from WayPoints where IDRoute=%d",
                            "delete * from CriticalPoints where IDRoute=%d"})
        ok = ok && SUCCEEDED(connection_.execute(Sql(sql, id).c_str()));
    if (!ok || FAILED(tx.commit())) return E_FAIL;
    routes_.erase(routes_.begin() + r);
    fire(raa_RemoveRoute, name);
    return S_OK;
}

HRESULT NamedRouteAdmin::ViewRoute(BSTR RouteName, IUnknown* pCanvas, LONG bIndirect, IUnknown** ppRoute,
                                   IUnknown** ppCPoints) {
    const std::u16string name = FromBstr(RouteName);
    if (ppRoute) *ppRoute = nullptr;
    if (ppCPoints) *ppCPoints = nullptr;
    ComPtr<IXRoute> route;
    ComPtr<IXObjects> objects;
    const HRESULT hr = MakeAttached(ppRoute != nullptr, ppCPoints != nullptr, "ViewRoute", "ViewCPoints", nullptr,
                                    name, Query<IXCanvas>(pCanvas).get(), &route, &objects);
    if (FAILED(hr)) return hr;
    if (!fillObjects(route.get(), objects.get(), name, bIndirect, false, false)) return E_FAIL;
    if (route) {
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
    const std::u16string objectName = u"Voyage " + name;
    ComPtr<IXRoute> route;
    ComPtr<IXObjects> objects;
    const HRESULT hr = MakeAttached(ppVoyage != nullptr, ppEvents != nullptr, nullptr, nullptr, &objectName, name,
                                    Query<IXCanvas>(pCanvas).get(), &route, &objects);
    if (FAILED(hr)) return hr;
    if (!fillObjects(route.get(), objects.get(), name, bIndirect, true, false)) return E_FAIL;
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
    if ((pVoyage && !route) || (pEvents && !objects)) return E_INVALIDARG;
    if (!fillObjects(route.get(), objects.get(), name, bIndirect, true, true)) return E_FAIL;
    RouteAdmin::redrawCanvas(Query<IXCanvas>(pCanvas).get());
    fire(raa_ReloadVoyage, name);
    return S_OK;
}

}  // namespace routes
