// The route administrator's database side: opening the database, creating,
// loading, closing, saving and deleting routes, the record layer between the
// host's route objects and the tables, and the route queries.
#include "routes/RouteAdmin.h"

#include <cmath>
#include <cstdio>

#include "toolkit/base/RegistryKeyPath.h"
#include "platform/codepage.h"
#include "platform/comrt.h"
#include "platform/oleauto.h"
#include "platform/systime.h"

namespace routes {

namespace {

constexpr char kRoutesSql[] = "select * from Routes ORDER BY IDRoute";
constexpr char kRoutesListSql[] = "select * from Routes order by  NameRoute ASC";
constexpr char kDefaultConnection[] = "Provider = Microsoft.Jet.OLEDB.4.0;data source=";
constexpr LONG kMaxId = 0x7FFFFFFF;

template <class I>
HRESULT CreateOutside(REFCLSID clsid, ComPtr<I>* out) {
    return CoCreateInstance(clsid, nullptr, CLSCTX_ALL, I::iid, out->put_void());
}

}  // namespace

bool SameRouteName(const std::u16string& a, const std::u16string& b) { return zl::CompareNoCase(a, b) == 0; }

std::u16string FromBstr(BSTR b) { return b ? std::u16string(b, SysStringLen(b)) : std::u16string(); }
BSTR ToBstr(const std::u16string& s) { return SysAllocStringLen(s.data(), UINT(s.size())); }

RouteAdmin::RouteAdmin(RouteAdminEvents* events) : events_(events) {
    toolMode_.vt = VT_I4;
    toolMode_.lVal = 1;
}

RouteAdmin::~RouteAdmin() { closeDatabase(); }

void RouteAdmin::fire(LONG action, const std::u16string& name) {
    if (events_) events_->Action(action, name);
}

HRESULT RouteAdmin::openRoutes() { return routes_.openOnConnection(kRoutesSql, &connection_, adOpenKeyset); }
HRESULT RouteAdmin::openRoutesList() {
    return routesList_.openOnConnection(kRoutesListSql, &connection_, adOpenKeyset);
}

HRESULT RouteAdmin::findRoute(const std::u16string& name) {
    return routes_.find(RouteNameCriterion(name).c_str(), 1);
}

HRESULT RouteAdmin::readId(LONG* id) {
    Var v;
    HRESULT hr = routes_.getValueAt("IDRoute", &v);
    if (FAILED(hr)) return hr;
    return VarToLong(v, id) ? S_OK : E_FAIL;
}

// ---------------------------------------------------------------------------
// Database

void RouteAdmin::closeDatabase() {
    routes_.release();
    routesList_.release();
    connection_.release();
    databasePath_.clear();
    loaded_.clear();
    canvas_.reset();
}

void RouteAdmin::redrawCanvas(IXCanvas* canvas) {
    if (!canvas) return;
    canvas->Update();
    canvas->Invalidate(0.0, 0.0, 100.0, 100.0);
}

HRESULT RouteAdmin::Initialize(BSTR DBFileName, IUnknown* pIXCanvas, double DefRad, double DefDev, double DefSpeed) {
    closeDatabase();
    HRESULT result = S_OK;
    do {
        std::u16string path = FromBstr(DBFileName);
        if (path.empty()) {
            const RegistryKeyPath key(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zelmar");
            const std::string userDb = key.readString("Pelagonv3\\Enum", "UserDB", "").c_str();
            const size_t cut = userDb.find_last_of("\\/");
            if (cut != std::string::npos) path = AnsiToUtf16(userDb.substr(0, cut + 1) + "Routes.mdb");
        }
        databasePath_ = path;
        // The string is rebuilt from its setting each time, so a second
        // Initialize does not append a second path.
        std::u16string base = connectionSetting_;
        if (base.empty()) {
            const RegistryKeyPath key(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zelmar");
            base = AnsiToUtf16(key.readString(nullptr, "ConnectionString", kDefaultConnection).c_str());
        }
        connectionString_ = base + path;
        if (FAILED(connection_.connect(connectionString_.c_str()))) {
            result = E_INVALIDARG;
            break;
        }
        connection_.connection->put_CommandTimeout(300);
        if (FAILED(openRoutes())) {
            result = E_INVALIDARG;
            break;
        }
        if (FAILED(connection_.connection->put_IsolationLevel(adXactIsolated))) {
            result = E_FAIL;
            break;
        }
        canvas_.reset();
        if (pIXCanvas) pIXCanvas->QueryInterface(IXCanvas::iid, canvas_.put_void());
        defaultRadius_ = DefRad;
        defaultDeviation_ = DefDev;
        defaultSpeed_ = DefSpeed;
    } while (false);
    if (FAILED(result)) closeDatabase();
    return result;
}

// ---------------------------------------------------------------------------
// Create, load and close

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
    auto failed = [strict](HRESULT hr) { return strict ? hr != S_OK : FAILED(hr); };
    HRESULT hr = CreateOutside(CLSID_XRoute, route);
    if (failed(hr) || !*route) return E_FAIL;
    {
        Bstr n(routeName);
        if (failed((*route)->Attach(n.b, canvas))) return E_FAIL;
    }
    hr = CreateOutside(CLSID_XObjects, objects);
    if (failed(hr) || !*objects) return E_FAIL;
    Bstr n(objectsName);
    if (failed((*objects)->Attach(n.b, canvas))) return E_FAIL;
    return S_OK;
}

HRESULT RouteAdmin::createNewRoute(const std::u16string& requested, BSTR* out) {
    RouteTransaction tx(connection_);
    if (FAILED(tx.begin())) return E_FAIL;
    Refresh();
    std::u16string name = requested;
    if (name.empty()) {
        for (LONG n = 0;; ++n) {
            if (n == kMaxId) {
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
    // The first identifier from 0 upward missing in the ascending sequence.
    LONG k = 0;
    for (HRESULT mv = routes_.move(-1); mv == S_OK; mv = routes_.move(-2)) {
        LONG id;
        if (FAILED(readId(&id))) {
            tx.rollback();
            return E_FAIL;
        }
        if (id != k) break;
        if (++k == kMaxId) {
            tx.rollback();
            return E_FAIL;
        }
    }
    if (findRoute(name) == S_OK ||
        routes_.find((u"IDRoute = " + AnsiToUtf16(std::to_string(k))).c_str(), 1) == S_OK) {
        tx.rollback();
        return E_INVALIDARG;
    }
    ComPtr<IXRoute> route;
    ComPtr<IXObjects> objects;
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
        Var vname(name);
        ok = routes_.addNew() == S_OK && routes_.putValueAt("IDRoute", MakeI4(k), false) == S_OK &&
             routes_.putValueAt("NameRoute", vname, false) == S_OK && routes_.update() == S_OK;
    }
    if (!ok) {
        // Nothing of the route stays: the record goes with the transaction.
        if (routes_.get()) routes_.get()->CancelUpdate();
        tx.rollback();
        routes_.close();
        openRoutes();
        return E_FAIL;
    }
    if (FAILED(tx.commit())) {
        routes_.close();
        openRoutes();
        return E_FAIL;
    }
    loaded_.push_back(LoadedRoute{name, std::move(route), std::move(objects), k, canvas_});
    if (out) *out = ToBstr(name);
    Refresh();
    fire(raa_CreateRoute, name);
    return S_OK;
}

HRESULT RouteAdmin::loadRoute(const std::u16string& name, LONG bIndirect, BSTR* out, bool showOnly) {
    if (name.empty()) return E_INVALIDARG;
    Refresh();
    if (findLoadedRoute(name) >= 0) {
        if (out) *out = ToBstr(name);
        return S_FALSE;
    }
    if (findRoute(name) != S_OK) return E_FAIL;
    LONG id;
    if (FAILED(readId(&id))) return E_FAIL;
    double kind = 2.0;
    {
        Var period;
        std::u16string text;
        if (SUCCEEDED(routes_.getValueAt("Period", &period)) && VarToText(period, &text) && !text.empty())
            kind = 1.0;
    }
    ComPtr<IXRoute> route;
    ComPtr<IXObjects> objects;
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
    const char* order = bIndirect ? "DESC" : "ASC";
    {
        RouteRecordsetWrapper rs;
        if (FAILED(rs.openOnConnection(
                SqlWithId("select * from WayPoints where IDRoute = %d order by IndexWP %s", id, order).c_str(),
                &connection_, adOpenKeyset)))
            return E_FAIL;
        route->PutProperty(xrp_Reserved7, 0.0);
        const LONG n = rs.recordCount();
        for (LONG i = 0; i < n; ++i)
            if (loadWayPoint(route.get(), i, &rs) != S_OK) return E_FAIL;
        route->PutProperty(xrp_Reserved7, 1.0);
    }
    {
        RouteRecordsetWrapper rs;
        if (FAILED(rs.openOnConnection(
                SqlWithId("select * from CriticalPoints where IDRoute = %d order by IndexCP %s", id, order).c_str(),
                &connection_, adOpenKeyset)))
            return E_FAIL;
        const LONG n = rs.recordCount();
        for (LONG i = 0; i < n; ++i)
            if (loadCriticalPoint(objects.get(), i, &rs) != S_OK) return E_FAIL;
    }
    loaded_.push_back(LoadedRoute{name, std::move(route), std::move(objects), id, canvas_});
    if (out) *out = ToBstr(name);
    fire(raa_LoadRoute, name);
    return S_OK;
}

HRESULT RouteAdmin::loadOrCreateRoute(const std::u16string& name, LONG bIndirect, BSTR* out) {
    const HRESULT hr = loadRoute(name, bIndirect, out, false);
    if (SUCCEEDED(hr)) return hr;
    return createNewRoute(name, out);
}

void RouteAdmin::removeLoadedRow(size_t row) {
    if (row >= loaded_.size()) return;
    loaded_[row].route.reset();
    loaded_[row].objects.reset();
    loaded_.erase(loaded_.begin() + long(row));
}

HRESULT RouteAdmin::CloseRoute(VARIANT Index) {
    if (Index.vt == VT_EMPTY) {
        while (!loaded_.empty()) removeLoadedRow(0);
        fire(raa_CloseRoute, std::u16string());
        return S_OK;
    }
    const LONG row = resolveRouteIndex(Index);
    if (row < 0) return S_OK;
    const std::u16string name = loaded_[size_t(row)].name;
    ComPtr<IXCanvas> canvas = loaded_[size_t(row)].canvas;
    removeLoadedRow(size_t(row));
    redrawCanvas(canvas.get());
    canvas.reset();
    fire(raa_CloseRoute, name);
    return S_OK;
}

// ---------------------------------------------------------------------------
// Record layer

LONG RouteAdmin::FindFreeRouteId(bool* failed) {
    *failed = false;
    {
        RouteRecordsetWrapper rs;
        if (SUCCEEDED(rs.openOnConnection("SELECT TOP 1 a.IdRoute FROM Routes a LEFT JOIN Routes b ON"
                                          "                    (a.IdRoute + 1 = b.IdRoute) WHERE b.IdRoute IS NULL",
                                          &connection_, adOpenKeyset))) {
            Var v;
            LONG id;
            if (rs.move(-1) == S_OK && SUCCEEDED(rs.getValueAt(LONG(0), &v)) && VarToLong(v, &id) && id >= -1 &&
                id < kMaxId - 1)
                return id + 1;
        }
    }
    LONG candidate = 0;
    for (HRESULT mv = routes_.move(-1); mv == S_OK; mv = routes_.move(-2)) {
        LONG id;
        if (FAILED(readId(&id))) {
            *failed = true;
            return -1;
        }
        if (id != candidate) break;
        if (++candidate == kMaxId) {
            *failed = true;
            return -1;
        }
    }
    return candidate;
}

LONG RouteAdmin::storeRouteRecord(const std::u16string& name, const std::u16string* fromPort,
                                  const std::u16string* toPort, double startTime, LONG ellipsoid,
                                  const std::u16string* period) {
    RouteTransaction tx(connection_);
    if (FAILED(tx.begin())) return -1;
    Refresh();
    bool failed = false;
    const LONG id = FindFreeRouteId(&failed);
    bool ok = !failed && findRoute(name) == S_FALSE &&
              routes_.find((u"IDRoute = " + AnsiToUtf16(std::to_string(id))).c_str(), 1) != S_OK;
    if (ok) {
        auto putText = [&](const char* column, const std::u16string& text) {
            Var v(text);
            return routes_.putValueAt(column, v, false) == S_OK;
        };
        ok = routes_.addNew() == S_OK && routes_.putValueAt("IDRoute", MakeI4(id), false) == S_OK &&
             putText("NameRoute", name) && (!fromPort || putText("FromPort", *fromPort)) &&
             (!toPort || putText("ToPort", *toPort)) &&
             routes_.putValueAt("StartTime", MakeR8(startTime == 0.0 ? NowLocal() : startTime), false) == S_OK;
        if (ok) {
            routes_.putValueAt("Ellipsoid", MakeI4(ellipsoid), false);
            if (period) putText("Period", *period);
            ok = routes_.update() == S_OK;
        }
    }
    if (!ok) {
        if (routes_.get()) routes_.get()->CancelUpdate();
        tx.rollback();
        openRoutes();
        return -1;
    }
    if (FAILED(tx.commit())) {
        openRoutes();
        return -1;
    }
    return id;
}

// The passage bit and the stop bit of a waypoint's flags.
constexpr LONG kStoredFlagBits = 0x01 | 0x20;

HRESULT RouteAdmin::storeWayPoint(IXRoute* route, LONG id, LONG i, RouteRecordsetWrapper* rs) {
    double lon = 0, lat = 0;
    LONG dev = 0, flags = 0, radius = 0;
    BSTR name = nullptr;
    HRESULT hr = route->GetPoint(i, &lon, &lat, &dev, &flags, &radius, &name, nullptr);
    if (hr != S_OK) {
        SysFreeString(name);
        return FAILED(hr) ? hr : E_FAIL;
    }
    VariantArray v(kWayPointFieldCount);
    v[wpf_Lat] = MakeR8(lon);
    v[wpf_Lon] = MakeR8(lat);
    v[wpf_Pass] = MakeI4(flags & kStoredFlagBits);
    v[wpf_Rturn] = MakeI4(radius);
    v[wpf_Dev] = MakeI4(dev);
    if (name) {
        v[wpf_Name].vt = VT_BSTR;
        v[wpf_Name].bstrVal = name;
    } else {
        v[wpf_Name] = MakeNull();
    }
    LONG speed = 0, rhumb = 0, stop = 0;
    route->GetSpeed(i, &speed);
    route->GetRhumbLine(i, &rhumb);
    route->GetStopDuration(i, &stop);
    v[wpf_Speed] = MakeI4(speed);
    v[wpf_RhumbLine] = MakeI4(rhumb);
    v[wpf_StopDuration] = MakeI4(stop);
    route->PutProperty(xrp_ExtraPoint, i);
    for (int f = 0; f < 7; ++f) {
        route->PutProperty(xrp_ExtraField, f);
        double d = 0;
        route->GetProperty(xrp_ExtraValue, &d);
        const int col = wpf_DraughtLimit + f;
        v[size_t(col)] = WayPointFieldMap[col].valueType == VT_I4 ? MakeI4(LONG(std::trunc(d))) : MakeR8(d);
    }
    return storeRecordByMap(v.data(), id, i, rs, WayPointFieldMap, kWayPointFieldCount);
}

HRESULT RouteAdmin::storeCriticalPoint(IXObjects* objects, LONG id, LONG i, RouteRecordsetWrapper* rs) {
    double lon = 0, lat = 0, dt = 0;
    BSTR name = nullptr;
    HRESULT hr = objects->GetObject(i, nullptr, &lon, &lat, nullptr, &dt, &name, nullptr);
    if (hr != S_OK) {
        SysFreeString(name);
        return FAILED(hr) ? hr : E_FAIL;
    }
    VariantArray v(kCriticalPointFieldCount);
    v[cpf_Lon] = MakeR8(lon);
    v[cpf_Lat] = MakeR8(lat);
    v[cpf_DistanceOrTime] = MakeR8(dt);
    if (name) {
        v[cpf_Name].vt = VT_BSTR;
        v[cpf_Name].bstrVal = name;
    } else {
        v[cpf_Name] = MakeNull();
    }
    return storeRecordByMap(v.data(), id, i, rs, CriticalPointFieldMap, kCriticalPointFieldCount);
}

HRESULT RouteAdmin::loadWayPoint(IXRoute* route, LONG i, RouteRecordsetWrapper* rs) {
    VariantArray v(kWayPointFieldCount);
    HRESULT hr = readRecordByMap(v.data(), i, rs, WayPointFieldMap, kWayPointFieldCount);
    if (hr != S_OK) return hr;
    double lon = 0, lat = 0;
    LONG pass = 0, radius = 0, dev = 0;
    VarToDouble(v[wpf_Lat], &lon);
    VarToDouble(v[wpf_Lon], &lat);
    VarToLong(v[wpf_Pass], &pass);
    VarToLong(v[wpf_Rturn], &radius);
    VarToLong(v[wpf_Dev], &dev);
    BSTR name = v[wpf_Name].vt == VT_BSTR ? v[wpf_Name].bstrVal : nullptr;
    hr = route->InsertPoint(i, lon, lat, dev, pass, radius, name);
    if (hr != S_OK) return FAILED(hr) ? hr : E_FAIL;
    LONG speed = 0, rhumb = 0, stop = 0;
    if (!VarToLong(v[wpf_Speed], &speed) || speed == 0) speed = LONG(std::trunc(defaultSpeed_));
    VarToLong(v[wpf_RhumbLine], &rhumb);
    VarToLong(v[wpf_StopDuration], &stop);
    route->PutSpeed(i, speed);
    route->PutRhumbLine(i, rhumb);
    route->PutStopDuration(i, stop);
    route->PutProperty(xrp_ExtraPoint, i);
    for (int f = 0; f < 7; ++f) {
        double d = 0;
        VarToDouble(v[size_t(wpf_DraughtLimit + f)], &d);
        route->PutProperty(xrp_ExtraField, f);
        route->PutProperty(xrp_ExtraValue, d);
    }
    return S_OK;
}

HRESULT RouteAdmin::loadCriticalPoint(IXObjects* objects, LONG i, RouteRecordsetWrapper* rs) {
    VariantArray v(kCriticalPointFieldCount);
    HRESULT hr = readRecordByMap(v.data(), i, rs, CriticalPointFieldMap, kCriticalPointFieldCount);
    if (hr != S_OK) return hr;
    double lon = 0, lat = 0, dt = 0;
    VarToDouble(v[cpf_Lon], &lon);
    VarToDouble(v[cpf_Lat], &lat);
    if (v[cpf_DistanceOrTime].vt == VT_R8) dt = v[cpf_DistanceOrTime].dblVal;
    Bstr key(AnsiToUtf16(std::to_string(i)));
    Bstr type(u"CP");
    BSTR name = v[cpf_Name].vt == VT_BSTR ? v[cpf_Name].bstrVal : nullptr;
    return objects->AddObject(key.b, lon, lat, 0, dt, name, type.b);
}

LONG RouteAdmin::reloadRoutePoints(IXRoute* route, IXObjects* objects, LONG id, LONG bIndirect) {
    const char* order = bIndirect ? "DESC" : "ASC";
    RouteRecordsetWrapper rs;
    if (FAILED(rs.openOnConnection(SqlWithId("SELECT * FROM WayPoints WHERE IDRoute = %d ORDER BY IndexWP %s", id, order)
                                       .c_str(),
                                   &connection_, adOpenKeyset)))
        return 0;
    double kept = 0;
    route->GetProperty(xrp_Reserved7, &kept);
    route->Clear();
    route->PutProperty(xrp_Reserved5, 1.0);
    route->PutProperty(xrp_DefaultRadius, defaultRadius_);
    route->PutProperty(xrp_DefaultDeviation, defaultDeviation_);
    route->PutProperty(xrp_Kind, 1.0);
    route->PutProperty(xrp_Reserved7, 0.0);
    const LONG n = rs.recordCount();
    for (LONG i = 0; i < n; ++i)
        if (loadWayPoint(route, i, &rs) != S_OK) break;
    route->PutProperty(xrp_Reserved7, kept);
    if (objects) {
        RouteRecordsetWrapper cp;
        if (SUCCEEDED(cp.openOnConnection(
                SqlWithId("SELECT * FROM CriticalPoints WHERE IDRoute = %d ORDER BY IndexCP %s", id, order).c_str(),
                &connection_, adOpenKeyset))) {
            LONG count = 0;
            objects->GetCount(&count);
            for (LONG k = 0; k < count; ++k) {
                Bstr key(AnsiToUtf16(std::to_string(k)));
                objects->RemoveByKey(key.b);
            }
            const LONG m = cp.recordCount();
            for (LONG i = 0; i < m; ++i) loadCriticalPoint(objects, i, &cp);
        }
    }
    return 1;
}

void RouteAdmin::bumpUserStat() {
    if (!connection_.connection) return;
    SYSTEMTIME st;
    GetSystemTime(&st);
    char day[32];
    std::snprintf(day, sizeof day, "%u/%u/%u", unsigned(st.wMonth), unsigned(st.wDay), unsigned(st.wYear));
    VARIANT params[2] = {MakeBstr(userName_), MakeBstr(day)};
    auto run = [&](const char16_t* sql, _Recordset** rs) {
        BSTR b = SysAllocString(sql);
        Var affected;
        const HRESULT hr = connection_.connection->ExecuteWithParams(b, params, 2, &affected, rs);
        SysFreeString(b);
        return hr;
    };
    LONG count = 0;
    _Recordset* rs = nullptr;
    if (SUCCEEDED(run(u"SELECT COUNT(*) FROM UserStat WHERE UserID = ? AND DT = ?", &rs)) && rs) {
        RouteRecordsetWrapper w(rs);
        rs->Release();
        Var v;
        if (w.move(-1) == S_OK && SUCCEEDED(w.getValueAt(LONG(0), &v))) VarToLong(v, &count);
    }
    if (count > 0)
        run(u"UPDATE UserStat SET SaveCount = SaveCount + 1 WHERE UserID = ? AND DT = ?", nullptr);
    else
        run(u"INSERT INTO UserStat (UserID, DT, SaveCount, EditTime) VALUES (?, ?, 1, 0)", nullptr);
    VariantClear(&params[0]);
    VariantClear(&params[1]);
}

HRESULT RouteAdmin::storeRouteObject(IUnknown* object, VARIANT* info) {
    ComPtr<IXRoute> route;
    if (object) object->QueryInterface(IXRoute::iid, route.put_void());
    SAFEARRAY* sa = nullptr;
    if (info) {
        if (info->vt == (VT_ARRAY | VT_VARIANT)) sa = info->parray;
        else if (info->vt == (VT_ARRAY | VT_VARIANT | VT_BYREF) && info->pparray) sa = *info->pparray;
    }
    LONG lower = 0, upper = -1;
    if (!route || !sa || SafeArrayGetDim(sa) != 1 || SafeArrayGetElemsize(sa) != sizeof(VARIANT) ||
        FAILED(SafeArrayGetLBound(sa, 1, &lower)) || FAILED(SafeArrayGetUBound(sa, 1, &upper)) || upper < lower) {
        bumpUserStat();
        return E_INVALIDARG;
    }
    VARIANT* e = nullptr;
    if (FAILED(SafeArrayAccessData(sa, reinterpret_cast<void**>(&e)))) {
        bumpUserStat();
        return E_INVALIDARG;
    }
    const LONG n = upper - lower + 1;
    auto text = [&](LONG i) {
        std::u16string s;
        if (i < n) VarToText(e[i], &s);
        return s;
    };
    const std::u16string name = text(0), from = text(1), to = text(2), period = text(5);
    double start = 0;
    LONG ellipsoid = 0;
    // Elements 3 and 4 are converted in place in the caller's array.
    auto convert = [&](LONG i, VARTYPE vt) {
        VARIANT c;
        VariantInit(&c);
        const HRESULT hr = VariantChangeType(&c, &e[i], 0, vt);
        VariantClear(&e[i]);
        if (SUCCEEDED(hr)) e[i] = c;
    };
    if (n > 3) convert(3, VT_R8);
    if (n > 3 && e[3].vt == VT_R8) start = e[3].dblVal;
    if (n > 4) convert(4, VT_I4);
    if (n > 4 && e[4].vt == VT_I4) ellipsoid = e[4].lVal;

    RouteTransaction tx(connection_);
    HRESULT hr = tx.begin();
    bool inTrans = SUCCEEDED(hr);
    LONG id = -1;
    if (inTrans) {
        id = storeRouteRecord(name, &from, &to, start, ellipsoid, &period);
        hr = id == -1 ? E_INVALIDARG : S_OK;
    }
    if (SUCCEEDED(hr)) {
        RouteRecordsetWrapper rs;
        hr = rs.openOnConnection(SqlWithId("select * from WayPoints where IDRoute = %d", id).c_str(), &connection_,
                                 adOpenKeyset);
        LONG count = 0;
        if (SUCCEEDED(hr)) hr = route->GetCount(&count);
        for (LONG i = 0; SUCCEEDED(hr) && i < count; ++i) hr = storeWayPoint(route.get(), id, i, &rs);
    }
    if (SUCCEEDED(hr)) hr = tx.commit();
    if (SUCCEEDED(hr)) {
        routes_.close();
        openRoutes();
        openRoutesList();
        fire(raa_CreateRoute, name);
        hr = S_OK;
    } else if (inTrans) {
        tx.rollback();
        openRoutes();
    }
    SafeArrayUnaccessData(sa);
    bumpUserStat();
    return hr;
}

HRESULT RouteAdmin::DeleteRoute(BSTR RouteName) {
    const std::u16string name = FromBstr(RouteName);
    Refresh();
    if (findRoute(name) != S_OK) return E_INVALIDARG;
    Var v;
    HRESULT hr = routes_.getValueAt("IDRoute", &v);
    if (FAILED(hr)) return hr;
    LONG id;
    if (!VarToLong(v, &id)) return DISP_E_TYPEMISMATCH;
    RouteTransaction tx(connection_);
    hr = tx.begin();
    // All three deletes or none: a half-deleted route would leave orphans.
    if (SUCCEEDED(hr)) hr = connection_.execute(SqlWithId("delete from WayPoints where IDRoute=%d", id).c_str());
    if (SUCCEEDED(hr)) hr = connection_.execute(SqlWithId("delete from CriticalPoints where IDRoute=%d", id).c_str());
    if (SUCCEEDED(hr)) hr = connection_.execute(SqlWithId("delete from Routes where IDRoute=%d", id).c_str());
    if (SUCCEEDED(hr)) hr = tx.commit();
    if (FAILED(hr)) {
        tx.rollback();
        Refresh();
        return hr;
    }
    Var byName(name);
    const LONG loadedRow = resolveRouteIndex(byName);
    if (loadedRow >= 0) removeLoadedRow(size_t(loadedRow));
    Refresh();
    fire(raa_RemoveRoute, name);
    return S_OK;
}

// ---------------------------------------------------------------------------
// Save

HRESULT RouteAdmin::SaveRoute(VARIANT Index, BSTR NameForSave) {
    std::u16string saveName = FromBstr(NameForSave);
    const bool given = !saveName.empty();
    HRESULT result = S_OK;
    RouteTransaction tx(connection_);
    const bool inTrans = SUCCEEDED(tx.begin());
    bool created = false;
    Refresh();
    do {
        if (!inTrans) {
            result = E_FAIL;
            break;
        }
        const LONG row = resolveRouteIndex(Index);
        if (row < 0) {
            result = S_FALSE;
            break;
        }
        const LoadedRoute& lr = loaded_[size_t(row)];
        if (!given) saveName = lr.name;
        ComPtr<IXRoute> route = lr.route;
        ComPtr<IXObjects> objects = lr.objects;
        const LONG ownId = lr.id;
        LONG id = -1;
        const HRESULT found = findRoute(saveName);
        if (found == S_OK) {
            if (FAILED(readId(&id))) {
                result = E_FAIL;
                break;
            }
            // Another stored route's points are never overwritten.
            if (given && id != ownId) {
                result = E_ROUTE_EXISTS;
                break;
            }
            Var done;
            if (SUCCEEDED(routes_.getValueAt("Done", &done))) {
                Var b;
                if (SUCCEEDED(VariantChangeType(&b, &done, 0, VT_UI1)) && b.bVal == 1) {
                    routes_.putValueAt("Done", MakeI4(2), false);
                    routes_.update();
                }
            }
        } else if (found == S_FALSE && given) {
            id = storeRouteRecord(saveName, nullptr, nullptr, 0.0, 0, nullptr);
            if (id == -1) {
                result = E_FAIL;
                break;
            }
        } else {
            result = E_FAIL;
            break;
        }
        // A delete that fails would leave the old points beside the new ones.
        if (FAILED(connection_.execute(SqlWithId("DELETE FROM WayPoints WHERE IDRoute=%d", id).c_str())) ||
            FAILED(connection_.execute(SqlWithId("delete from CriticalPoints where IDRoute=%d", id).c_str()))) {
            result = E_FAIL;
            break;
        }
        {
            RouteRecordsetWrapper rs;
            if (FAILED(rs.openOnConnection(SqlWithId("SELECT * FROM WayPoints WHERE IDRoute=%d", id).c_str(),
                                           &connection_, adOpenKeyset)) &&
                FAILED(rs.openOnConnection("select * from WayPoints", &connection_, adOpenKeyset))) {
                result = E_FAIL;
                break;
            }
            LONG n = 0;
            if (!route || FAILED(route->GetCount(&n))) {
                result = E_FAIL;
                break;
            }
            for (LONG i = 0; i < n && result == S_OK; ++i)
                if (storeWayPoint(route.get(), id, i, &rs) != S_OK) result = E_FAIL;
            if (result != S_OK) break;
        }
        if (objects) {
            RouteRecordsetWrapper rs;
            if (SUCCEEDED(rs.openOnConnection(SqlWithId("SELECT * FROM CriticalPoints WHERE IDRoute=%d", id).c_str(),
                                              &connection_, adOpenKeyset))) {
                LONG m = 0;
                objects->GetCount(&m);
                for (LONG i = 0; i < m && result == S_OK; ++i)
                    if (storeCriticalPoint(objects.get(), id, i, &rs) != S_OK) result = E_FAIL;
                if (result != S_OK) break;
            }
        }
        if (given) {
            routes_.close();
            openRoutes();
            openRoutesList();
            created = true;
        }
    } while (false);
    if (result != S_OK && inTrans) {
        tx.rollback();
        routes_.close();
        openRoutes();
        openRoutesList();
    }
    bumpUserStat();
    if (result == S_OK && FAILED(tx.commit())) {
        result = E_FAIL;
        routes_.close();
        openRoutes();
        openRoutesList();
    }
    // Only what the database holds now is announced.
    if (result == S_OK) {
        if (created) fire(raa_CreateRoute, saveName);
        fire(raa_SaveRoute, saveName);
    }
    return result;
}

// ---------------------------------------------------------------------------
// Queries

LONG RouteAdmin::findLoadedRoute(const std::u16string& name) const {
    for (size_t i = 0; i < loaded_.size(); ++i)
        if (SameRouteName(loaded_[i].name, name)) return LONG(i);
    return -1;
}

LONG RouteAdmin::resolveRouteIndex(const VARIANT& index) const {
    if (index.vt == VT_BSTR) return findLoadedRoute(FromBstr(index.bstrVal));
    LONG row;
    if (!VarToLong(index, &row)) return -1;
    return row >= 0 && size_t(row) < loaded_.size() ? row : -1;
}

HRESULT RouteAdmin::GetRoutesInfo(LONG SortFlag, IUnknown** out) {
    if (!out) return E_INVALIDARG;
    const char* column;
    switch (SortFlag) {
        case rif_RouteName: column = "NameRoute"; break;
        case rif_RouteFromPort: column = "FromPort"; break;
        case rif_RouteToPort: column = "ToPort"; break;
        default: return E_INVALIDARG;
    }
    if (!routesList_.isOpen()) {
        const std::string sql = std::string("select * from Routes order by ") + column + " ASC";
        const HRESULT hr = routesList_.openOnConnection(sql.c_str(), &connection_, adOpenKeyset);
        if (FAILED(hr)) return hr;
    }
    *out = routesList_.get();
    (*out)->AddRef();
    return S_OK;
}

HRESULT RouteAdmin::Refresh() {
    openRoutes();
    return openRoutesList();
}

HRESULT RouteAdmin::get_Count(LONG* pVal) {
    if (!pVal) return E_INVALIDARG;
    *pVal = LONG(loaded_.size());
    return S_OK;
}

HRESULT RouteAdmin::get_OverallCount(LONG* pVal) {
    if (!pVal) return E_INVALIDARG;
    *pVal = routes_.recordCount();
    return S_OK;
}

HRESULT RouteAdmin::GetName(LONG Index, BSTR* pName) {
    if (!pName || Index < 0 || size_t(Index) >= loaded_.size()) return E_INVALIDARG;
    *pName = ToBstr(loaded_[size_t(Index)].name);
    return S_OK;
}

HRESULT RouteAdmin::get_IsLoaded(BSTR RouteName, LONG* pVal) {
    const bool loaded = findLoadedRoute(FromBstr(RouteName)) >= 0;
    if (pVal) *pVal = loaded ? 1 : 0;
    return loaded ? S_OK : S_FALSE;
}

namespace {

// Hands out an object of a loaded route's row with a reference added.
HRESULT HandOut(IUnknown* object, IUnknown** pVal) {
    *pVal = object;
    if (!object) return S_FALSE;
    object->AddRef();
    return S_OK;
}

}  // namespace

HRESULT RouteAdmin::get_Route(VARIANT Index, IUnknown** pVal) {
    if (!pVal) return E_INVALIDARG;
    const LONG row = resolveRouteIndex(Index);
    return row < 0 ? S_FALSE : HandOut(loaded_[size_t(row)].route.get(), pVal);
}

HRESULT RouteAdmin::get_CriticalPoints(VARIANT Index, IUnknown** pVal) {
    if (!pVal) return E_INVALIDARG;
    const LONG row = resolveRouteIndex(Index);
    return row < 0 ? S_FALSE : HandOut(loaded_[size_t(row)].objects.get(), pVal);
}

HRESULT RouteAdmin::GetRouteBound(VARIANT Index, double* LatMin, double* LatMax, double* LonMin, double* LonMax) {
    IXRoute* route = nullptr;
    const LONG row = resolveRouteIndex(Index);
    if (row >= 0) route = loaded_[size_t(row)].route.get();
    else if (Index.vt == VT_BSTR && voyageRoute_ && SameRouteName(FromBstr(Index.bstrVal), voyageName_))
        route = voyageRoute_.get();
    if (!route) return E_INVALIDARG;  // nothing to measure: outputs unwritten
    LONG n = 0;
    route->GetCount(&n);
    double a0 = 0, a1 = 0, b0 = 0, b1 = 0;
    for (LONG i = 0; i < n; ++i) {
        double first = 0, second = 0;
        route->GetPoint(i, &first, &second, nullptr, nullptr, nullptr, nullptr, nullptr);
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
    return n == 0 ? S_FALSE : S_OK;
}

HRESULT RouteAdmin::get_RouteRecordset(BSTR RouteName, LONG bIndirect, IUnknown** out) {
    if (!out || !RouteName || SysStringLen(RouteName) == 0) return E_POINTER;
    *out = nullptr;
    if (findRoute(FromBstr(RouteName)) != S_OK) return E_INVALIDARG;
    LONG id;
    if (FAILED(readId(&id))) return E_INVALIDARG;
    RouteRecordsetWrapper rs;
    const HRESULT hr = rs.openOnConnection(
        SqlWithId("SELECT * FROM WayPoints WHERE IDRoute = %d ORDER BY IndexWP %s", id, bIndirect ? "DESC" : "ASC").c_str(),
        &connection_, adOpenKeyset);
    if (FAILED(hr)) return hr;
    *out = rs.get();
    (*out)->AddRef();
    return S_OK;
}

HRESULT RouteAdmin::get_RouteInfo(BSTR RouteName, LONG Flag, BSTR* pVal) {
    const HRESULT found = findRoute(FromBstr(RouteName));
    if (found != S_OK) return found;
    if (!pVal) return E_INVALIDARG;
    if (Flag == rif_RouteName) {
        *pVal = ToBstr(FromBstr(RouteName));
        return S_OK;
    }
    if (Flag != rif_RouteFromPort && Flag != rif_RouteToPort) return E_INVALIDARG;
    Var v;
    std::u16string text;
    if (FAILED(routes_.getValueAt(Flag == rif_RouteFromPort ? "FromPort" : "ToPort", &v)) || !VarToText(v, &text))
        return E_INVALIDARG;
    *pVal = ToBstr(text);
    return S_OK;
}

HRESULT RouteAdmin::get_RouteInfo2(BSTR RouteName, LONG Flag, VARIANT* pVal) {
    if (!pVal) return E_INVALIDARG;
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
    Var v;
    if (FAILED(routes_.getValueAt("CheckFlag", &v)) || v.vt != VT_I4) return E_INVALIDARG;
    *pVal = MakeI4(v.lVal);
    return S_OK;
}

HRESULT RouteAdmin::put_RouteInfo(BSTR RouteName, LONG Flag, BSTR newVal) {
    Refresh();
    const std::u16string name = FromBstr(RouteName), value = FromBstr(newVal);
    if (findRoute(name) != S_OK) return E_FAIL;
    Var text(value);
    if (Flag == rif_RouteName) {
        if (routes_.putValueAt("NameRoute", text, false) != S_OK || routes_.update() != S_OK) {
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
    if (routes_.putValueAt(Flag == rif_RouteFromPort ? "FromPort" : "ToPort", text, false) != S_OK ||
        routes_.update() != S_OK) {
        if (routes_.get()) routes_.get()->CancelUpdate();
        return E_FAIL;
    }
    ComPtr<IUnknown> unk;
    if (SUCCEEDED(get_RouteRecordset(RouteName, 0, unk.put())) && unk) {
        RouteRecordsetWrapper wp(unk.get());
        const LONG n = wp.recordCount();
        if (n > 0 && wp.move(Flag == rif_RouteFromPort ? 0 : n - 1) == S_OK) {
            if (wp.putValueAt("Name", text, false) == S_OK) wp.update();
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
        if (newVal.vt != VT_BSTR) return E_INVALIDARG;
        return put_RouteInfo(RouteName, Flag, newVal.bstrVal);
    }
    if (Flag != rif_RouteCheckFlag) {
        fire(raa_ChangeInfo, name);
        return E_INVALIDARG;
    }
    HRESULT hr = routes_.putValueAt("CheckFlag", newVal, false);
    if (SUCCEEDED(hr)) {
        VARIANT when;
        VariantInit(&when);
        when.vt = VT_DATE;
        when.date = NowLocal();
        hr = routes_.putValueAt("CheckTime", when, false);
    }
    if (SUCCEEDED(hr)) {
        Var user{std::u16string()};
        hr = routes_.putValueAt("CheckUser", user, false);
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
    routes_.requery();
    if (findRoute(FromBstr(RouteName)) != S_OK) return E_INVALIDARG;
    Var start, from, to;
    double date = 0;
    std::u16string fromText, toText;
    if (FAILED(routes_.getValueAt("StartTime", &start)) || !VarToDouble(start, &date) ||
        FAILED(routes_.getValueAt("FromPort", &from)) || !VarToText(from, &fromText) ||
        FAILED(routes_.getValueAt("ToPort", &to)) || !VarToText(to, &toText))
        return E_INVALIDARG;
    if (pDepDate) *pDepDate = date;
    if (pDepPort) *pDepPort = ToBstr(fromText);
    if (pDestPort) *pDestPort = ToBstr(toText);
    return S_OK;
}

HRESULT RouteAdmin::get_ScheduleStartTime(BSTR RouteName, double* pStartTime) {
    if (findRoute(FromBstr(RouteName)) != S_OK) return S_OK;
    Var v;
    double d;
    if (SUCCEEDED(routes_.getValueAt("StartTime", &v)) && VarToDouble(v, &d) && pStartTime) *pStartTime = d;
    return S_OK;
}

HRESULT RouteAdmin::put_ScheduleStartTime(BSTR RouteName, double StartTime) {
    if (findRoute(FromBstr(RouteName)) != S_OK) return S_FALSE;
    HRESULT hr = routes_.putValueAt("StartTime", MakeR8(StartTime), false);
    if (SUCCEEDED(hr)) hr = routes_.update();
    return hr;
}

HRESULT RouteAdmin::SetOptionValue(VARIANT Value) {
    Var v;
    if (FAILED(VariantChangeType(&v, &Value, 0, VT_I4))) return E_INVALIDARG;
    optionValue_ = v.lVal;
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
    voyageRoute_.reset();
    voyageName_.clear();
    voyageObjects_.reset();
    return S_OK;
}

}  // namespace routes
