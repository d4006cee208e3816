// RouteAdmin: the route administrator's work, as a plain class.  It opens the
// route database, creates, loads, closes, saves and deletes routes, keeps the
// loaded routes as the host's route objects on its canvas, exchanges routes
// as INI files, and reports every change through RouteAdminEvents.  The COM
// class XMarlin is a thin shell over it; its members keep IXMarlin's
// signatures and results.
//
// Route names stay UTF-16 from the caller to the database, so every name the
// caller can spell round-trips; the exchange file alone holds ANSI text.
// Writes run in transactions of the administrator's connection, which nest:
// a failed create, save, store or import leaves the database as it was.
#pragma once

#include <string>
#include <vector>

#include "routes/RouteDb.h"
#include "routes/RouteStore.h"
#include "interfaces/routes.h"
#include "platform/com_ptr.h"
#include "platform/owners.h"

namespace routes {

class RouteAdminRecords;

class RouteAdminEvents {
public:
    virtual void Action(LONG action, const std::u16string& routeName) = 0;
    virtual void RouteInfoChanged(const std::u16string& oldName, const std::u16string& newName) = 0;

protected:
    ~RouteAdminEvents() = default;
};

// One row of the loaded-route table.
struct LoadedRoute {
    std::u16string name;
    ComPtr<IXRoute> route;
    ComPtr<IXObjects> objects;
    LONG id = 0;
    ComPtr<IXCanvas> canvas;
};

// The command time-out of the route administrator's connection, in seconds:
// also the longest its Initialize waits for a database another process
// holds locked before it answers busy (kDefaultRouteCommandTimeout).  One
// setting for the process; tests make it short (0 or less restores it).
inline constexpr LONG kRouteCommandTimeout = kDefaultRouteCommandTimeout;
LONG RouteCommandTimeout();
void SetRouteCommandTimeout(LONG seconds);

inline constexpr HRESULT E_ROUTE_EXISTS = HRESULT(0x80070050u);  // HRESULT_FROM_WIN32(ERROR_FILE_EXISTS)

class RouteAdmin {
public:
    explicit RouteAdmin(RouteAdminEvents* events = nullptr);
    ~RouteAdmin();
    RouteAdmin(const RouteAdmin&) = delete;
    RouteAdmin& operator=(const RouteAdmin&) = delete;

    void setEvents(RouteAdminEvents* events) { events_ = events; }

    // --- IXMarlin
    HRESULT Initialize(BSTR DBFileName, IUnknown* pIXCanvas, double DefRad, double DefDev, double DefSpeed);
    HRESULT GetRoutesInfo(LONG SortFlag, IUnknown** pIXDBRecordset);
    HRESULT CreateRoute(BSTR RouteName, LONG Type, LONG bIndirect, BSTR* _RouteName_);
    HRESULT DeleteRoute(BSTR RouteName);
    HRESULT get_RouteInfo(BSTR RouteName, LONG Flag, BSTR* pVal);
    HRESULT put_RouteInfo(BSTR RouteName, LONG Flag, BSTR newVal);
    HRESULT get_IsLoaded(BSTR RouteName, LONG* pVal);
    HRESULT get_Count(LONG* pVal);
    HRESULT get_Route(VARIANT Index, IUnknown** pVal);
    HRESULT SaveRoute(VARIANT Index, BSTR NameForSave);
    HRESULT CloseRoute(VARIANT Index);
    HRESULT GetRouteBound(VARIANT Index, double* LatMin, double* LatMax, double* LonMin, double* LonMax);
    HRESULT get_OverallCount(LONG* pVal);
    HRESULT SetDefaultProperty(double DefRad, double DefDev, double EconomicSpeed);
    HRESULT get_RouteRecordset(BSTR RouteName, LONG bIndirect, IUnknown** pIXDBRecordset);
    HRESULT LoadVoyage(BSTR RouteName, IUnknown* pCanvas, LONG bIndirect, IUnknown** pVoyage, IUnknown** pEvents);
    HRESULT CloseVoyage();
    HRESULT ReloadVoyage(BSTR RouteName, IUnknown* pCanvas);
    HRESULT get_CriticalPoints(VARIANT Index, IUnknown** pVal);
    HRESULT Export(BSTR RouteName, BSTR FileName);
    HRESULT Import(BSTR RouteName, BSTR EntryName, BSTR FileName, LONG bIndirect, VARIANT* retVal);
    HRESULT GetRouteProperties(BSTR RouteName, BSTR* pDepPort, BSTR* pDestPort, double* pDepDate);
    HRESULT Refresh();
    HRESULT GetName(LONG Index, BSTR* pName);
    HRESULT Import3(VARIANT FileName, VARIANT RouteName);
    HRESULT get_Property(LONG Property, VARIANT Parameter, VARIANT* retVal);
    HRESULT put_Property(LONG Property, VARIANT Parameter, VARIANT Value);
    HRESULT get_RouteInfo2(BSTR RouteName, LONG Flag, VARIANT* pVal);
    HRESULT put_RouteInfo2(BSTR RouteName, LONG Flag, VARIANT newVal);
    HRESULT ViewRoute(BSTR RouteName, IUnknown* pCanvas, LONG bIndirect, IUnknown** ppRoute, IUnknown** ppCPoints);

    // --- IZLScheduleAdmin
    HRESULT get_ScheduleStartTime(BSTR RouteName, double* pStartTime);
    HRESULT put_ScheduleStartTime(BSTR RouteName, double StartTime);

    // --- IControlOption
    HRESULT SetOptionValue(VARIANT Value);

    // --- shared operations
    // Row of the loaded-route table: a VT_BSTR is a name (case ignored), any
    // other value a row number; -1 when none.
    LONG resolveRouteIndex(const VARIANT& index) const;
    LONG findLoadedRoute(const std::u16string& name) const;
    void closeDatabase();
    static void redrawCanvas(IXCanvas* canvas);
    HRESULT moveLinkedPoints(LONG south, LONG west, LONG north, LONG east, LONG targetLat, LONG targetLon);

    // The record layer (RouteAdminRecords.h) over the route store.
    RouteAdminRecords records();
    RouteStore& store() { return store_; }
    // How this administrator moves points: the extra fields travel, nulls
    // read as 0, and the default speed fills a waypoint stored without one.
    PointRules pointRules() const;

    // State a test or the COM shell may read.
    RouteConnection& connection() { return connection_; }
    RouteRecordsetWrapper& routesRecordset() { return routes_; }
    const std::vector<LoadedRoute>& loadedRoutes() const { return loaded_; }
    const std::u16string& connectionString() const { return connectionString_; }
    const std::u16string& databasePath() const { return databasePath_; }
    double defaultRadius() const { return defaultRadius_; }
    double defaultDeviation() const { return defaultDeviation_; }
    double defaultSpeed() const { return defaultSpeed_; }
    LONG optionValue() const { return optionValue_; }
    IXCanvas* canvas() const { return canvas_.get(); }
    void setUserName(const std::u16string& name) { userName_ = name; }
    const std::vector<std::u16string>& linkedRoutes() const { return linkedRoutes_; }

private:
    friend class RouteAdminRecords;
    void fire(LONG action, const std::u16string& name);
    HRESULT openRoutes();
    HRESULT openRoutesList();
    // find mode 1 on the routes recordset by the route-name criterion.
    HRESULT findRoute(const std::u16string& name);
    HRESULT readId(LONG* id);
    HRESULT createNewRoute(const std::u16string& name, BSTR* out);
    HRESULT loadRoute(const std::u16string& name, LONG bIndirect, BSTR* out, bool showOnly);
    HRESULT loadOrCreateRoute(const std::u16string& name, LONG bIndirect, BSTR* out);
    HRESULT makeObjects(const std::u16string& routeName, const std::u16string& objectsName, IXCanvas* canvas,
                        bool strict, ComPtr<IXRoute>* route, ComPtr<IXObjects>* objects);
    void removeLoadedRow(size_t row);
    bool fillRouteObjects(IXRoute* route, IXObjects* objects, const std::u16string& name, LONG bIndirect);
    void refillVoyage(IXRoute* route, IXObjects* objects, LONG bIndirect);
    void redrawRouteCanvas(const std::u16string* name);
    HRESULT showRoute(const std::u16string& name);
    HRESULT hideRoute(const std::u16string& name);
    HRESULT showRoutes(const VARIANT& rect, const VARIANT& projection);
    HRESULT cutRoute(const std::u16string& name, LONG position);
    HRESULT getRouteInfoArray(const VARIANT& parameter, VARIANT* retVal);
    HRESULT putRouteInfoArray(const VARIANT& parameter, const VARIANT& value);
    HRESULT routeObjectFromDatabase(const VARIANT& parameter, VARIANT* retVal);
    HRESULT locateRecord(const VARIANT& parameter, bool notFoundIsFalse);
    HRESULT importSection(const std::u16string& routeName, const std::string& entry, const std::string& file,
                          LONG bIndirect);

    RouteAdminEvents* events_;
    RouteConnection connection_{true};
    RouteStore store_{connection_};
    RouteRecordsetWrapper routes_{nullptr, true};
    RouteRecordsetWrapper routesList_{nullptr, false};
    std::vector<LoadedRoute> loaded_;
    ComPtr<IXCanvas> canvas_;
    double defaultRadius_ = 0.0;
    double defaultDeviation_ = 0.0;
    double defaultSpeed_ = 0.0;
    ComPtr<IXRoute> voyageRoute_;
    ComPtr<IXObjects> voyageObjects_;
    LONG voyageIndirect_ = 0;
    std::u16string voyageName_;
    std::u16string connectionSetting_;  // what rap_ConnectionString set
    std::u16string connectionString_;   // the full string of the last Initialize
    std::u16string databasePath_;
    LONG defaultRhumbLine_ = 0;
    LONG optionValue_ = 0;
    std::u16string userName_;
    std::vector<std::u16string> pendingClose_;
    std::vector<std::u16string> linkedRoutes_;
    zl::Variant toolMode_;
};

// Equality of route names without regard to case (zl::CompareNoCase).
bool SameRouteName(const std::u16string& a, const std::u16string& b);
// A BSTR argument as text (null is the empty text).
std::u16string FromBstr(BSTR b);
// A new BSTR for an [out] argument; the caller frees it.
BSTR ToBstr(const std::u16string& s);

}  // namespace routes
