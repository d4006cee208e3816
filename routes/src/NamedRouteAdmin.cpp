// NamedRouteAdmin, its database side: opening the database, the route table
// mirrored from the Routes table, the default route properties, route
// information by index or name, the waypoint recordset and the accessors of
// loaded routes.
#include "routes/NamedRouteAdmin.h"

#include <algorithm>

#include "NamedRouteInternal.h"
#include "toolkit/base/ErrorLog.h"
#include "platform/codepage.h"
#include "platform/comrt.h"
#include "platform/oleauto.h"
#include "platform/owners.h"
#include "platform/systime.h"

using namespace toolkit::base;

namespace routes {
using namespace named;

namespace {
// Initialize appends the database file name to this prefix to form the connection string for the
// Jet OLE DB provider.
constexpr char16_t kConnectionPrefix[] = u"Provider = Microsoft.Jet.OLEDB.4.0;data source=";
}  // namespace

// events may be null; fire and PutRouteInfo then report nothing.
NamedRouteAdmin::NamedRouteAdmin(RouteAdminEvents* events) : events_(events) {}

NamedRouteAdmin::~NamedRouteAdmin() { closeDatabase(); }

void NamedRouteAdmin::fire(LONG action, const std::u16string& name) {
    if (events_) events_->Action(action, name);
}

void NamedRouteAdmin::closeDatabase() {
    // This is cleared first, so every member that checks it answers E_ACCESSDENIED from here on,
    // including during the destruction of the rows below.
    initialised_ = false;
    connection_.release();
    // Rows go one by one so that a route object released here may call back
    // into a table that is still whole.
    std::vector<NamedRoute> rows;
    rows.swap(routes_);
    rows.clear();
}

// A linear search that returns the first row whose name SameRouteName matches, or -1 when none
// does.
LONG NamedRouteAdmin::findRow(const std::u16string& name) const {
    for (size_t i = 0; i < routes_.size(); ++i)
        if (SameRouteName(routes_[i].name, name)) return LONG(i);
    return -1;
}

LONG NamedRouteAdmin::rowOfIndex(const VARIANT& index) const {
    // Only VT_I4 and VT_BSTR are read. A number must name an existing row (with 3 routes, 0 to 2,
    // so 3 gives -1), and any other type, by reference or not, gives -1.
    if (index.vt == VT_I4) return index.lVal >= 0 && size_t(index.lVal) < routes_.size() ? index.lVal : -1;
    if (index.vt == VT_BSTR) return findRow(FromBstr(index.bstrVal));
    return -1;
}

// ---------------------------------------------------------------------------
// Opening

HRESULT NamedRouteAdmin::Initialize(BSTR DBFileName, double DefRad, double DefDev, double DefSpeed, LONG DefOrt) {
    // Closing first means a second Initialize drops the old table and connection even when the new
    // connection then fails.
    closeDatabase();
    // A null file name leaves the object closed and uninitialised, but the result is S_FALSE
    // rather than an error.
    if (!DBFileName) return S_FALSE;
    const std::u16string connectionString = kConnectionPrefix + FromBstr(DBFileName);
    HRESULT hr = connection_.connect(connectionString.c_str(), RouteCommandTimeout());
    if (FAILED(hr)) return hr;
    // Its transactions take the write lock when they start, so that two
    // processes saving at once wait for each other instead of failing.
    hr = connection_.connection->put_IsolationLevel(adXactIsolated);
    if (FAILED(hr)) return hr;
    // A reload that fails leaves the object uninitialised, with its
    // connection and the routes read before the failing record; the next
    // Initialize (or the end of the object) closes them.
    hr = reloadTable();
    if (FAILED(hr)) return hr;
    // The defaults are stored only once the table has loaded; after a failure the earlier values
    // remain.
    defRad_ = DefRad;
    defDev_ = DefDev;
    defSpeed_ = DefSpeed;
    defOrt_ = DefOrt;
    initialised_ = true;
    return S_OK;
}

HRESULT NamedRouteAdmin::reloadTable() {
    if (!connection_.connection) return E_NOINTERFACE;
    RouteRecordsetWrapper rs;
    HRESULT hr = rs.openOnConnection("select * from Routes", &connection_, adOpenKeyset);
    if (FAILED(hr)) return hr;
    // The old rows are dropped only after the recordset has opened, so a failed open keeps the
    // table that was there.
    routes_.clear();
    const LONG count = rs.recordCount();
    for (LONG i = 0; i < count; ++i) {
        hr = rs.move(i);
        // A move that answers anything but S_OK stops the reload; a code that is not a failure is
        // turned into E_FAIL.
        if (hr != S_OK) return FAILED(hr) ? hr : E_FAIL;
        zl::Variant id, name, from, to, start;
        // The chain stops at the first column that cannot be read, and hr then holds that column's
        // error.
        if (FAILED(hr = rs.getValueAt("IDRoute", id.put())) || FAILED(hr = rs.getValueAt("NameRoute", name.put())) ||
            FAILED(hr = rs.getValueAt("FromPort", from.put())) || FAILED(hr = rs.getValueAt("ToPort", to.put())) ||
            FAILED(hr = rs.getValueAt("StartTime", start.put())))
            return hr;
        NamedRoute row;
        // A row whose IDRoute does not convert to a whole number stops the whole reload, unlike a
        // row without a name, which is only skipped.
        if (!VarToLong(*id.ptr(), &row.id)) return DISP_E_TYPEMISMATCH;
        zl::Variant text;
        // A NULL name leaves text empty, so the route is skipped below; any other value must
        // convert to text.
        if (name.vt() != VT_NULL && FAILED(hr = VariantChangeType(text.ptr(), name.ptr(), 0, VT_BSTR))) return hr;
        VarToText(*text.ptr(), &row.name);
        if (row.name.empty()) {
            // A route that no member could address; the rest of the
            // database stays usable.
            char line[96];
            std::snprintf(line, sizeof line, "XMarlinEx: route %d has no name and is skipped", int(row.id));
            WriteErrorLog(line, E_INVALIDARG, true, nullptr, true);
            continue;
        }
        // Ports and start time that another program left empty read as
        // empty texts and 0.0.
        for (auto [value, out] : {std::pair{&from, &row.fromPort}, std::pair{&to, &row.toPort}}) {
            if (value->vt() == VT_NULL || value->vt() == VT_EMPTY) continue;
            if (FAILED(hr = VariantChangeType(text.put(), value->ptr(), 0, VT_BSTR))) return hr;
            VarToText(*text.ptr(), out);
        }
        if (start.vt() != VT_NULL && start.vt() != VT_EMPTY) {
            zl::Variant d;
            if (FAILED(hr = VariantChangeType(d.ptr(), start.ptr(), 0, VT_R8))) return hr;
            // A date converts to VT_R8 as an OLE Automation day number.
            row.startTime = d.ptr()->dblVal;
        }
        routes_.push_back(std::move(row));
    }
    return S_OK;
}

// ---------------------------------------------------------------------------
// Defaults

HRESULT NamedRouteAdmin::SetDefaultProperty(double DefRad, double DefDev, double DefSpeed) {
    // Only rows with a route object receive the new radius and deviation, and only those with a
    // canvas are redrawn. The speed is kept for later imports, and the orientation default stays
    // as it was.
    defRad_ = DefRad;
    defDev_ = DefDev;
    defSpeed_ = DefSpeed;
    for (const NamedRoute& row : routes_) {
        if (!row.route) continue;
        row.route->PutProperty(xrp_DefaultRadius, DefRad);
        row.route->PutProperty(xrp_DefaultDeviation, DefDev);
        if (row.canvas) RouteAdmin::redrawCanvas(row.canvas.get());
    }
    return S_OK;
}

HRESULT NamedRouteAdmin::put_Property(LONG Property, const VARIANT& value) {
    // A property outside rap_Ort to rap_Speed is ignored, and the call still answers S_OK.
    if (Property < rap_Ort || Property > rap_Speed) return S_OK;
    zl::Variant v;
    // rap_Ort is read as a whole number and the others as doubles; a value that does not convert
    // leaves every default unchanged.
    if (FAILED(VariantChangeType(v.ptr(), &value, 0, Property == rap_Ort ? VT_I4 : VT_R8))) return E_INVALIDARG;
    switch (Property) {
        case rap_Ort: defOrt_ = v.ptr()->lVal; break;
        case rap_Rad: defRad_ = v.ptr()->dblVal; break;
        case rap_Dev: defDev_ = v.ptr()->dblVal; break;
        // Every property in range that is not Ort, Rad or Dev sets the speed.
        default: defSpeed_ = v.ptr()->dblVal; break;
    }
    return S_OK;
}

// ---------------------------------------------------------------------------
// Route information

HRESULT NamedRouteAdmin::GetRoutesCount(LONG* pCount) {
    // Initialisation is checked before the pointer, so an uninitialised object answers
    // E_ACCESSDENIED even when the pointer is null.
    if (!initialised_) return E_ACCESSDENIED;
    if (!pCount) return E_POINTER;
    *pCount = LONG(routes_.size());
    return S_OK;
}

HRESULT NamedRouteAdmin::GetRouteInfo(const VARIANT& Index, BSTR* pRouteName, BSTR* pFromPort, BSTR* pToPort,
                                      double* pStartTime) {
    if (!initialised_) return E_ACCESSDENIED;
    const LONG r = rowOfIndex(Index);
    if (r < 0) return E_INVALIDARG;
    const NamedRoute& row = routes_[size_t(r)];
    // Each out-parameter is optional: a null pointer skips that field.
    if (pRouteName) *pRouteName = ToBstr(row.name);
    if (pFromPort) *pFromPort = ToBstr(row.fromPort);
    if (pToPort) *pToPort = ToBstr(row.toPort);
    if (pStartTime) *pStartTime = row.startTime;
    return S_OK;
}

HRESULT NamedRouteAdmin::PutRouteInfo(const VARIANT& Index, BSTR RouteName, BSTR FromPort, BSTR ToPort,
                                      double StartTime) {
    if (!initialised_) return E_ACCESSDENIED;
    const LONG r = rowOfIndex(Index);
    if (r < 0) return E_INVALIDARG;
    // The id and the old name are copied before the update, which may rewrite the row's name; the
    // event needs the old name.
    const LONG id = routes_[size_t(r)].id;
    const std::u16string oldName = routes_[size_t(r)].name;
    std::u16string newName, from, to;
    // A null BSTR leaves that field unchanged; an empty name is refused, but empty ports are
    // allowed.
    if (RouteName) {
        newName = FromBstr(RouteName);
        // A route without a name could not be found again.
        if (newName.empty()) return E_INVALIDARG;
        if (const HRESULT bad = StoredNameProblem(newName); bad != S_OK) return bad;
        const LONG other = findRow(newName);
        // Another row with the same name blocks the rename; a match with this same row, such as a
        // change of letter case only, does not.
        if (other >= 0 && routes_[size_t(other)].id != id) return E_ROUTE_EXISTS;
    }
    if (FromPort) from = FromBstr(FromPort);
    if (ToPort) to = FromBstr(ToPort);
    for (const std::u16string* port : {&from, &to})
        if (const HRESULT bad = StoredNameProblem(*port); bad != S_OK) return bad;
    // Every database failure reaches the caller as E_FAIL, and no event is fired.
    if (FAILED(updateRouteRecord(r, RouteName ? &newName : nullptr, FromPort ? &from : nullptr,
                                 ToPort ? &to : nullptr, StartTime)))
        return E_FAIL;
    // The event fires for every successful change, including one of the ports or the start time
    // alone; without a new name, both names passed are the old one.
    if (events_) events_->RouteInfoChanged(oldName, RouteName ? newName : oldName);
    return S_OK;
}

HRESULT NamedRouteAdmin::updateRouteRecord(LONG r, const std::u16string* name, const std::u16string* fromPort,
                                           const std::u16string* toPort, double startTime) {
    NamedRoute& row = routes_[size_t(r)];
    // A change of letter case only is no change of the name.
    const bool rename = name && !SameRouteName(*name, row.name);
    RouteRecordsetWrapper rs;
    HRESULT hr = rs.openOnConnection("select * from Routes", &connection_, adOpenKeyset);
    if (FAILED(hr)) return hr;
    // The record is found again by its id in a fresh keyset recordset; any answer from find other
    // than S_OK becomes E_FAIL.
    hr = rs.find(zl::AnsiToUtf16("IDRoute = " + std::to_string(row.id)).c_str(), 1);
    if (hr != S_OK) return FAILED(hr) ? hr : E_FAIL;
    auto putText = [&rs](const char* column, const std::u16string& text) {
        const zl::Variant v{zl::Bstr(text)};
        return rs.putValueAt(column, *v.ptr(), false);
    };
    if (rename) hr = putText("NameRoute", *name);
    if (SUCCEEDED(hr) && fromPort) hr = putText("FromPort", *fromPort);
    if (SUCCEEDED(hr) && toPort) hr = putText("ToPort", *toPort);
    // A start time of 0.0 means "leave it as it is", so 0.0 itself can never be stored this way.
    if (SUCCEEDED(hr) && startTime != 0.0) hr = rs.putValueAt("StartTime", MakeR8(startTime), false);
    if (SUCCEEDED(hr)) hr = rs.update();
    if (FAILED(hr)) {
        // Cancelling drops the values already put on the record, so no half-changed record is left
        // pending.
        rs.get()->CancelUpdate();
        return hr;
    }
    // The row in memory changes only after the database update has succeeded, which keeps the two
    // in step.
    if (rename) row.name = *name;
    if (fromPort) row.fromPort = *fromPort;
    if (toPort) row.toPort = *toPort;
    if (startTime != 0.0) row.startTime = startTime;
    return S_OK;
}

HRESULT NamedRouteAdmin::GetRouteRecordset(BSTR RouteName, LONG bIndirect, IUnknown** pRecordset) {
    if (!initialised_) return E_ACCESSDENIED;
    // The route is looked up before the out-pointer is checked, so an unknown name answers
    // E_INVALIDARG even when the pointer is null.
    const LONG r = findRow(FromBstr(RouteName));
    if (r < 0) return E_INVALIDARG;
    if (!pRecordset) return E_POINTER;
    *pRecordset = nullptr;
    RouteRecordsetWrapper rs;
    const HRESULT hr = store_.openWayPoints(routes_[size_t(r)].id, bIndirect, &rs);
    if (FAILED(hr)) return hr;
    GiveOut(rs.get(), pRecordset);
    return S_OK;
}

// ---------------------------------------------------------------------------
// Loaded routes

HRESULT NamedRouteAdmin::IsRouteLoaded(BSTR RouteName, LONG* bLoaded) {
    // Unlike its neighbours, this member does not check initialisation; it answers from whatever
    // rows the table holds.
    const LONG r = findRow(FromBstr(RouteName));
    if (r < 0) return E_INVALIDARG;
    if (!bLoaded) return E_POINTER;
    *bLoaded = routes_[size_t(r)].loaded() ? 1 : 0;
    return S_OK;
}

HRESULT NamedRouteAdmin::get_Route(BSTR RouteName, IUnknown** pVal) {
    if (!initialised_) return E_ACCESSDENIED;
    const LONG r = findRow(FromBstr(RouteName));
    if (r < 0) return E_INVALIDARG;
    if (!pVal) return E_POINTER;
    // No check is made here that the route is loaded; the row's route pointer goes to GiveOut as
    // it stands, and IsRouteLoaded can tell the caller beforehand.
    GiveOut(routes_[size_t(r)].route.get(), pVal);
    return S_OK;
}

HRESULT NamedRouteAdmin::get_CriticalPoints(BSTR RouteName, IUnknown** pVal) {
    if (!initialised_) return E_ACCESSDENIED;
    const LONG r = findRow(FromBstr(RouteName));
    if (r < 0) return E_INVALIDARG;
    if (!pVal) return E_POINTER;
    GiveOut(routes_[size_t(r)].objects.get(), pVal);
    return S_OK;
}

}  // namespace routes
