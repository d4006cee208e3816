// RouteAdminRecords: the route administrator's record layer between the
// host's route objects and the route database - the Routes record of a new
// route, the points of a route object and of a critical-points object as
// records and back, the save counter in UserStat and a whole route object
// handed in by the host.  It is a view on one RouteAdmin (a friend of it,
// so that the administrator's state stays private) and does its work
// through the administrator's RouteStore with the administrator's
// PointRules; the create, load, save, exchange and voyage members are
// built on it.
#pragma once

#include <string>

#include "routes/RouteAdmin.h"

namespace routes {

class RouteAdminRecords {
public:
    explicit RouteAdminRecords(RouteAdmin& admin) : admin_(admin) {}

    // A new Routes record (in its own transaction, nested in the caller's);
    // the new IDRoute, or -1.  Null texts are not written; a zero start
    // time is taken as now.
    LONG storeRouteRecord(const std::u16string& name, const std::u16string* fromPort, const std::u16string* toPort,
                          double startTime, LONG ellipsoid, const std::u16string* period);
    HRESULT storeWayPoint(IXRoute* route, LONG id, LONG i, RouteRecordsetWrapper* rs,
                          RouteStore::PointRead* read = nullptr);
    HRESULT storeCriticalPoint(IXObjects* objects, LONG id, LONG i, RouteRecordsetWrapper* rs);
    HRESULT loadWayPoint(IXRoute* route, LONG i, RouteRecordsetWrapper* rs);
    HRESULT loadCriticalPoint(IXObjects* objects, LONG i, RouteRecordsetWrapper* rs);
    // Refills a route object (and its critical points) from the records of
    // route id: 1 when done, 0 when the waypoints could not be read.
    LONG reloadRoutePoints(IXRoute* route, IXObjects* objects, LONG id, LONG bIndirect);
    // Counts one save of the administrator's user today in UserStat.
    void bumpUserStat();
    // The work of put_Property(rap_IXRoute): stores a route object handed
    // in with its route information array as a new route.
    HRESULT storeRouteObject(IUnknown* object, VARIANT* info);

private:
    RouteAdmin& admin_;
};

inline RouteAdminRecords RouteAdmin::records() { return RouteAdminRecords(*this); }

}  // namespace routes
