// The route administrator's record layer (see RouteAdminRecords.h) and the
// deletion of a route.
#include "routes/RouteAdminRecords.h"

#include <cstdio>

#include "platform/codepage.h"
#include "platform/oleauto.h"
#include "platform/owners.h"
#include "platform/systime.h"

namespace routes {

// ---------------------------------------------------------------------------
// Record layer

LONG RouteAdminRecords::storeRouteRecord(const std::u16string& name, const std::u16string* fromPort,
                                         const std::u16string* toPort, double startTime, LONG ellipsoid,
                                         const std::u16string* period) {
    // The insert runs in a transaction of its own on the administrator's connection. When that
    // transaction cannot begin, -1 comes back before any record is built.
    RouteTransaction tx(admin_.connection_);
    if (FAILED(tx.begin())) return -1;
    admin_.Refresh();
    RouteRecord record;
    record.name = name;
    // A null port or period pointer leaves that field as the default-constructed RouteRecord holds
    // it.
    if (fromPort) record.fromPort = *fromPort;
    if (toPort) record.toPort = *toPort;
    record.startTime = startTime;
    record.ellipsoid = ellipsoid;
    if (period) record.period = *period;
    // -1 is the failure value. The new identifier is returned only when both the insert and the
    // commit succeed.
    LONG id = -1;
    HRESULT hr = admin_.store_.insertRoute(record, &id);
    if (SUCCEEDED(hr)) hr = tx.commit();
    // The routes recordset follows the table either way.
    admin_.openRoutes();
    return SUCCEEDED(hr) ? id : -1;
}

HRESULT RouteAdminRecords::storeWayPoint(IXRoute* route, LONG id, LONG i, RouteRecordsetWrapper* rs,
                                         RouteStore::PointRead* read) {
    // Forwards to the shared RouteStore code with the administrator's current point rules; read
    // may be null.
    return RouteStore::storeWayPoint(route, id, i, rs, admin_.pointRules(), read);
}

HRESULT RouteAdminRecords::storeCriticalPoint(IXObjects* objects, LONG id, LONG i, RouteRecordsetWrapper* rs) {
    return RouteStore::storeCriticalPoint(objects, id, i, rs, admin_.pointRules());
}

HRESULT RouteAdminRecords::loadWayPoint(IXRoute* route, LONG i, RouteRecordsetWrapper* rs) {
    return RouteStore::loadWayPoint(route, i, rs, admin_.pointRules());
}

HRESULT RouteAdminRecords::loadCriticalPoint(IXObjects* objects, LONG i, RouteRecordsetWrapper* rs) {
    return RouteStore::loadCriticalPoint(objects, i, rs, admin_.pointRules());
}

LONG RouteAdminRecords::reloadRoutePoints(IXRoute* route, IXObjects* objects, LONG id, LONG bIndirect) {
    // The route's xrp_Reserved7 value is kept across Clear, held at 0 while the way points load,
    // and put back afterwards.
    double kept = 0;
    route->GetProperty(xrp_Reserved7, &kept);
    route->Clear();
    route->PutProperty(xrp_Reserved5, 1.0);
    // After Clear, the route takes the administrator's default radius and deviation before any
    // point is read.
    route->PutProperty(xrp_DefaultRadius, admin_.defaultRadius_);
    route->PutProperty(xrp_DefaultDeviation, admin_.defaultDeviation_);
    route->PutProperty(xrp_Kind, 1.0);
    route->PutProperty(xrp_Reserved7, 0.0);
    // The rules are taken once, so the way points and the critical points below are read under the
    // same rules.
    const PointRules rules = admin_.pointRules();
    // A point that cannot be read ends the points; the route stays as read.
    admin_.store_.loadWayPoints(route, id, bIndirect, rules);
    route->PutProperty(xrp_Reserved7, kept);
    // Existing critical points are cleared only after their recordset opens, so a failed open
    // leaves the objects' points as they were.
    if (objects) {
        RouteRecordsetWrapper cp;
        if (SUCCEEDED(admin_.store_.openCriticalPoints(id, bIndirect, &cp))) {
            RouteStore::clearCriticalPoints(objects);
            const LONG m = cp.recordCount();
            for (LONG i = 0; i < m; ++i) RouteStore::loadCriticalPoint(objects, i, &cp, rules);
        }
    }
    // The result is 1 whatever was read; load failures are not reported to the caller.
    return 1;
}

void RouteAdminRecords::bumpUserStat() {
    RouteConnection& connection = admin_.connection_;
    // Without an open connection the count is skipped and nothing is written.
    if (!connection.connection) return;
    SYSTEMTIME st;
    GetSystemTime(&st);
    char day[32];
    // The day key is the UTC date as month/day/year without zero padding, and rows are matched on
    // this exact text.
    std::snprintf(day, sizeof day, "%u/%u/%u", unsigned(st.wMonth), unsigned(st.wDay), unsigned(st.wYear));
    zl::Variant params[2] = {zl::Variant(zl::Bstr(admin_.userName_)), zl::Variant(zl::Bstr::FromAnsi(day))};
    VARIANT args[2] = {*params[0].ptr(), *params[1].ptr()};  // borrowed: params keep them
    // Both statements bind the user name first and the day second, matching the order of the two
    // placeholders in each text.
    auto run = [&](const char16_t* sql, _Recordset** rs) {
        const zl::Bstr text{std::u16string_view(sql)};
        zl::Variant affected;
        return connection.connection->ExecuteWithParams(text.get(), args, 2, affected.put(), rs);
    };
    LONG count = 0;
    ComPtr<_Recordset> rs;
    // count stays 0 when the select fails, yields no recordset or has no first row, so the insert
    // branch runs instead.
    if (SUCCEEDED(run(u"SELECT COUNT(*) FROM UserStat WHERE UserID = ? AND DT = ?", rs.put())) && rs) {
        RouteRecordsetWrapper w(rs.get());
        zl::Variant v;
        if (w.move(-1) == S_OK && SUCCEEDED(w.getValueAt(LONG(0), v.put()))) VarToLong(*v.ptr(), &count);
    }
    // The outcome of the update or insert is ignored, so the statistic never changes the caller's
    // result.
    if (count > 0)
        run(u"UPDATE UserStat SET SaveCount = SaveCount + 1 WHERE UserID = ? AND DT = ?", nullptr);
    else
        run(u"INSERT INTO UserStat (UserID, DT, SaveCount, EditTime) VALUES (?, ?, 1, 0)", nullptr);
}

// Expects an IXRoute and a one-dimensional VARIANT array read as name, from port, to port, start
// time, ellipsoid and period. Every return path calls bumpUserStat before returning.
HRESULT RouteAdminRecords::storeRouteObject(IUnknown* object, VARIANT* info) {
    ComPtr<IXRoute> route;
    if (object) object->QueryInterface(IXRoute::iid, route.put_void());
    SAFEARRAY* sa = nullptr;
    if (info) {
        // The array is accepted either directly or by reference.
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
    // Elements are counted from the start of the data whatever the lower bound is. An index past
    // the end, or an element that is not text, reads as empty text.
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
        zl::Variant c;
        const HRESULT hr = VariantChangeType(c.ptr(), &e[i], 0, vt);
        // The old value is attached so that it is freed when old leaves scope. A failed conversion
        // leaves an empty VARIANT in the caller's array.
        zl::Variant old = zl::Variant::Attach(e[i]);
        e[i] = SUCCEEDED(hr) ? c.Detach() : zl::Variant().Detach();
    };
    if (n > 3) convert(3, VT_R8);
    // start and ellipsoid stay 0 when their elements are missing or do not convert.
    if (n > 3 && e[3].vt == VT_R8) start = e[3].dblVal;
    if (n > 4) convert(4, VT_I4);
    if (n > 4 && e[4].vt == VT_I4) ellipsoid = e[4].lVal;
    // The name, the ports, the period and the points' names are stored as
    // texts of the code page: one that could not be found again whole
    // stores nothing.
    std::vector<RouteStore::PointRead> points;
    // The route's point names are checked first, then the four texts in order. The first result
    // that is not S_OK is returned, and nothing is stored.
    HRESULT hr = RouteStore::pointNamesProblem(route.get(), nullptr, &points);
    for (const std::u16string* text : {&name, &from, &to, &period})
        if (hr == S_OK) hr = StoredNameProblem(*text);
    if (hr != S_OK) {
        SafeArrayUnaccessData(sa);
        bumpUserStat();
        return hr;
    }

    // The route record and its way points are committed together; storeRouteRecord opens its own
    // transaction inside this one.
    RouteTransaction tx(admin_.connection_);
    hr = tx.begin();
    bool inTrans = SUCCEEDED(hr);
    LONG id = -1;
    if (inTrans) {
        id = storeRouteRecord(name, &from, &to, start, ellipsoid, &period);
        // storeRouteRecord's -1 becomes E_INVALIDARG here.
        hr = id == -1 ? E_INVALIDARG : S_OK;
    }
    if (SUCCEEDED(hr)) {
        RouteRecordsetWrapper rs;
        hr = admin_.store_.openWayPointsForAppend(id, &rs);
        LONG count = 0;
        if (SUCCEEDED(hr)) hr = route->GetCount(&count);
        for (LONG i = 0; SUCCEEDED(hr) && i < count; ++i)
            hr = storeWayPoint(route.get(), id, i, &rs, size_t(i) < points.size() ? &points[size_t(i)] : nullptr);
    }
    if (SUCCEEDED(hr)) hr = tx.commit();
    if (SUCCEEDED(hr)) {
        // Only after the commit are the routes recordset and list reopened and the creation
        // announced.
        admin_.routes_.close();
        admin_.openRoutes();
        admin_.openRoutesList();
        admin_.fire(raa_CreateRoute, name);
        hr = S_OK;
    } else if (inTrans) {
        // The rollback runs only when this transaction actually began.
        tx.rollback();
        admin_.openRoutes();
    }
    SafeArrayUnaccessData(sa);
    bumpUserStat();
    return hr;
}

// ---------------------------------------------------------------------------
// Delete

HRESULT RouteAdmin::DeleteRoute(BSTR RouteName) {
    const std::u16string name = FromBstr(RouteName);
    Refresh();
    // findRoute leaves routes_ on the matching record, whose IDRoute is read next. A name that is
    // not found returns E_INVALIDARG.
    if (findRoute(name) != S_OK) return E_INVALIDARG;
    zl::Variant v;
    HRESULT hr = routes_.getValueAt("IDRoute", v.put());
    if (FAILED(hr)) return hr;
    LONG id;
    // An identifier that does not convert to LONG stops the delete before any transaction begins.
    if (!VarToLong(*v.ptr(), &id)) return DISP_E_TYPEMISMATCH;
    RouteTransaction tx(connection_);
    hr = tx.begin();
    if (SUCCEEDED(hr)) hr = store_.deleteRoute(id);
    if (SUCCEEDED(hr)) hr = tx.commit();
    // A failure of begin, delete or commit rolls back, refreshes and returns that HRESULT, and the
    // loaded copy stays in place.
    if (FAILED(hr)) {
        tx.rollback();
        Refresh();
        return hr;
    }
    // The loaded copy is dropped only after the commit; the refresh and the removal event follow.
    const LONG loadedRow = findLoadedRoute(name);
    if (loadedRow >= 0) removeLoadedRow(size_t(loadedRow));
    Refresh();
    fire(raa_RemoveRoute, name);
    return S_OK;
}

}  // namespace routes
