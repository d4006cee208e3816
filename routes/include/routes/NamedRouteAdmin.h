// NamedRouteAdmin: the work of the name-addressed route administrator
// XMarlinEx as a plain class.  It opens a route database by file name, keeps
// a table of every route of that database (the route table), loads routes
// onto the host's canvas as route and critical-points objects, views them,
// saves, renames, closes and deletes them, loads them as voyages, and
// exchanges them with INI route files and simulator text files.  Changes are
// reported through RouteAdminEvents, synchronously, inside the member that
// causes them.  The COM class XMarlinEx is a thin shell over it.
//
// Guarantees beyond the member results:
// - a name is never stored empty, so every database it writes reopens; a
//   stored route without a name is skipped on opening and logged;
// - saving, deleting and importing run in one transaction each: a failure
//   leaves the database and the route table as they were;
// - route names reach the database only as field values; SQL names routes
//   by their numeric identifier.
#pragma once

#include <string>
#include <vector>

#include "routes/RouteAdmin.h"
#include "routes/RouteDb.h"
#include "routes/RouteStore.h"
#include "interfaces/marlinex.h"
#include "platform/com_ptr.h"

namespace routes {

// One row of the route table.
struct NamedRoute {
    LONG id = 0;
    std::u16string name;
    std::u16string fromPort;
    std::u16string toPort;
    double startTime = 0.0;
    ComPtr<IXRoute> route;      // the loaded route's objects and canvas,
    ComPtr<IXObjects> objects;  // or null while the route is not loaded
    ComPtr<IXCanvas> canvas;
    bool loaded() const { return route || objects || canvas; }
};

class NamedRouteAdmin {
public:
    explicit NamedRouteAdmin(RouteAdminEvents* events = nullptr);
    ~NamedRouteAdmin();
    NamedRouteAdmin(const NamedRouteAdmin&) = delete;
    NamedRouteAdmin& operator=(const NamedRouteAdmin&) = delete;

    void setEvents(RouteAdminEvents* events) { events_ = events; }

    // --- database, route table and defaults
    HRESULT Initialize(BSTR DBFileName, double DefRad = 100.0, double DefDev = 50.0, double DefSpeed = 18.0,
                       LONG DefOrt = 0);
    HRESULT SetDefaultProperty(double DefRad, double DefDev, double DefSpeed);
    HRESULT put_Property(LONG Property, const VARIANT& value);
    HRESULT GetRoutesCount(LONG* pCount);
    HRESULT GetRouteInfo(const VARIANT& Index, BSTR* pRouteName, BSTR* pFromPort, BSTR* pToPort,
                         double* pStartTime);
    HRESULT PutRouteInfo(const VARIANT& Index, BSTR RouteName, BSTR FromPort, BSTR ToPort, double StartTime);
    HRESULT GetRouteRecordset(BSTR RouteName, LONG bIndirect, IUnknown** pRecordset);
    HRESULT IsRouteLoaded(BSTR RouteName, LONG* bLoaded);
    HRESULT get_Route(BSTR RouteName, IUnknown** pVal);
    HRESULT get_CriticalPoints(BSTR RouteName, IUnknown** pVal);

    // --- route lifecycle
    HRESULT CreateRoute(BSTR RouteName);
    HRESULT LoadRoute(BSTR RouteName, IUnknown* pCanvas, IUnknown** ppRoute, IUnknown** ppCPoints);
    HRESULT SaveRoute(BSTR RouteName, BSTR NameForSave);
    HRESULT CloseRoute(BSTR RouteName);
    HRESULT DeleteRoute(BSTR RouteName);
    HRESULT ViewRoute(BSTR RouteName, IUnknown* pCanvas, LONG bIndirect, IUnknown** ppRoute, IUnknown** ppCPoints);
    HRESULT LoadVoyage(BSTR RouteName, IUnknown* pCanvas, LONG bIndirect, IUnknown** ppVoyage, IUnknown** ppEvents);
    HRESULT ReloadVoyage(IUnknown* pVoyage, IUnknown* pEvents, BSTR RouteName, IUnknown* pCanvas, LONG bIndirect);

    // --- route exchange
    HRESULT Export(BSTR RouteName, BSTR FileName);
    HRESULT Import(BSTR RouteName, BSTR EntryName, BSTR FileName, LONG bIndirect, VARIANT* retVal);

    // The close step: not initialised, no connection, no rows (the loaded
    // objects released); no event.
    void closeDatabase();

    // State a test or the COM shell may read.
    bool initialised() const { return initialised_; }
    const std::vector<NamedRoute>& routes() const { return routes_; }
    RouteConnection& connection() { return connection_; }
    double defaultRadius() const { return defRad_; }
    double defaultDeviation() const { return defDev_; }
    double defaultSpeed() const { return defSpeed_; }
    LONG defaultOrt() const { return defOrt_; }

    // The simulator file that goes with an exchange file: the path cut after
    // the last "." of its file name, with "sim" appended.
    static std::string SimulatorFileName(const std::string& exchangeFile);

private:
    void fire(LONG action, const std::u16string& name);
    // First row whose name equals `name` ignoring case; -1 when none.
    LONG findRow(const std::u16string& name) const;
    LONG rowOfIndex(const VARIANT& index) const;
    HRESULT reloadTable();
    HRESULT updateRouteRecord(LONG row, const std::u16string* name, const std::u16string* fromPort,
                              const std::u16string* toPort, double startTime);
    // Inserts the Routes record of a new route (inside the caller's
    // transaction when there is one); the route table is not changed.
    HRESULT insertRouteRecord(const std::u16string& name, const std::u16string& fromPort,
                              const std::u16string& toPort, double startTime, LONG* id);
    bool routeRecordExists(LONG id);
    // How this administrator moves points: only a point's own columns
    // travel, a null value fails the read, only the passage and stop bits
    // are read back, and a point without a name is stored with the empty text.
    PointRules pointRules() const;
    HRESULT savePoints(LONG id, IXRoute* route, IXObjects* objects);
    bool fillObjects(IXRoute* route, IXObjects* objects, const std::u16string& name, LONG bIndirect, bool mark,
                     bool clear);
    bool fillRoute(IXRoute* route, LONG id, LONG bIndirect, bool mark, bool clear);
    bool fillCriticalPoints(IXObjects* objects, LONG id, LONG bIndirect, bool clear);
    HRESULT importSection(const std::u16string& routeName, const std::string& entry, const std::string& file,
                          bool indirect);

    RouteAdminEvents* events_;
    bool initialised_ = false;
    RouteConnection connection_{false};
    RouteStore store_{connection_};
    std::vector<NamedRoute> routes_;
    double defRad_ = 0.0;
    double defDev_ = 0.0;
    double defSpeed_ = 0.0;
    LONG defOrt_ = 0;
};

}  // namespace routes
