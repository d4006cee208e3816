// The route administrator's database side: the shared helpers of its
// members and the opening of the database.  Its other members are spread
// over RouteAdminCreate.cpp (create, load and close), RouteAdminRecords.cpp
// (the record layer), RouteAdminSave.cpp (save), RouteAdminQueries.cpp (the
// route queries) and RouteAdminProps.cpp (properties, exchange, voyages,
// display).
#include "routes/RouteAdmin.h"

#include <atomic>

#include "toolkit/base/RegistryKeyPath.h"
#include "platform/codepage.h"
#include "platform/oleauto.h"

using namespace toolkit::base;

namespace routes {

namespace {

constexpr char kRoutesSql[] = "select * from Routes ORDER BY IDRoute";
constexpr char kRoutesListSql[] = "select * from Routes order by  NameRoute ASC";
constexpr char kDefaultConnection[] = "Provider = Microsoft.Jet.OLEDB.4.0;data source=";
std::atomic<LONG> commandTimeout{kRouteCommandTimeout};

}  // namespace

LONG RouteCommandTimeout() { return commandTimeout.load(); }
void SetRouteCommandTimeout(LONG seconds) { commandTimeout.store(seconds > 0 ? seconds : kRouteCommandTimeout); }

bool SameRouteName(const std::u16string& a, const std::u16string& b) { return zl::CompareNoCase(a, b) == 0; }

std::u16string FromBstr(BSTR b) { return std::u16string(zl::BstrView(b)); }
BSTR ToBstr(const std::u16string& s) { return zl::Bstr(s).Detach(); }

RouteAdmin::RouteAdmin(RouteAdminEvents* events) : events_(events), toolMode_(LONG(1)) {}

RouteAdmin::~RouteAdmin() { closeDatabase(); }

PointRules RouteAdmin::pointRules() const {
    PointRules rules;
    rules.defaultSpeed = defaultSpeed_;
    rules.extraFields = true;
    return rules;
}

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
    zl::Variant v;
    HRESULT hr = routes_.getValueAt("IDRoute", v.put());
    if (FAILED(hr)) return hr;
    return VarToLong(*v.ptr(), id) ? S_OK : E_FAIL;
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
        // A database that another process holds locked is waited for up to
        // the command time-out, and then reported busy, not as a bad name.
        HRESULT hr = connection_.connect(connectionString_.c_str(), RouteCommandTimeout());
        if (SUCCEEDED(hr)) hr = openRoutes();
        if (FAILED(hr)) {
            result = hr == adErrDatabaseBusy ? hr : E_INVALIDARG;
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

}  // namespace routes
