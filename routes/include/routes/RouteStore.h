// RouteStore: the one route store under both route administrators (XMarlin's
// RouteAdmin and XMarlinEx's NamedRouteAdmin).  It owns nothing of an
// administrator's state: it works on the administrator's connection and
// holds the ways a route reaches the database and comes back from it -
// the search for a free route identifier, the Routes record of a new
// route, the passage of waypoints and critical points between the records
// and the host's route objects, the import of an exchange-file section and
// the creation of the host's route objects.  What differs between the two
// administrators is said by the rules they hand in (PointRules,
// SectionKeys), not by copies of the code.
//
// Coordinates.  The WayPoints column "Lat" holds the route object's FIRST
// coordinate (IXRoute::GetPoint / InsertPoint), which is the longitude, and
// "Lon" the second, the latitude: the names stand the other way round from
// their contents because every route database and exchange file written so
// far holds them so, and the routes list, the waypoint list, the schedule
// and the host read the columns by these names.  A critical-points object
// gives the longitude first too, but its records keep it in the column
// "Lon" (and the latitude in "Lat").  Every point of both administrators
// passes through loadWayPoint/storeWayPoint and loadCriticalPoint/
// storeCriticalPoint below, so this pairing is made in one place.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "interfaces/routes.h"
#include "platform/com_ptr.h"
#include "platform/comrt.h"
#include "platform/owners.h"
#include "routes/RouteDb.h"

namespace routes {

class ExchangeSection;

// How an administrator wants points moved between records and objects.
struct PointRules {
    // The speed a waypoint stored without one (or with 0) gets.
    double defaultSpeed = 0.0;
    // The seven further waypoint fields (DraughtLimit .. TideDelta) travel
    // through the route object's extra-field properties.
    bool extraFields = false;
    // A waypoint whose position, deviation, flags, radius, speed or course
    // kind is null (a critical point whose position or distance is null) is
    // not read; an object's S_FALSE counts as success.  Otherwise a null
    // reads as 0 and only S_OK counts.
    bool valuesRequired = false;
    // Only the passage and stop bits of the stored flags reach the object.
    bool passMaskedOnLoad = false;
    // A point without a name is stored with the empty text, not a null.
    bool nullNameAsEmpty = false;
};

// The key tables of an exchange-file section import: the waypoint rows
// (exchange key, column, type) and each I4 row's value when the key is
// missing, and the critical-point rows.
struct SectionKeys {
    const FieldMapEntry* wayPoints;
    LONG wayPointCount;
    const LONG* wayPointDefaults;  // one per row (used for VT_I4 rows)
    const FieldMapEntry* criticalPoints;
    LONG criticalPointCount;
};

// The Routes record of a new route.  Columns without a value are not
// written (they keep the schema's default).
struct RouteRecord {
    std::u16string name;
    std::optional<std::u16string> fromPort;
    std::optional<std::u16string> toPort;
    std::optional<double> startTime;  // 0.0 is taken as now
    std::optional<LONG> ellipsoid;
    std::optional<std::u16string> period;
};

// The largest route identifier, never given to a route.
inline constexpr LONG kMaxRouteId = 0x7FFFFFFF;
// The passage and stop bits of a waypoint's flags: the only ones stored.
inline constexpr LONG kStoredPassBits = 0x01 | 0x20;

// Creates one of the host's route objects (CLSID_XRoute, CLSID_XObjects).
// In process only: the object is handed the caller's canvas and drawn on
// it, and is called for every point; an object in another process could
// use neither the canvas pointer nor keep up with the per-point calls.
template <class I>
HRESULT CreateRouteObject(REFCLSID clsid, ComPtr<I>* out) {
    return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, I::iid, out->put_void());
}

// The name under which an object goes onto the canvas: "<kind> <number>
// <<route>>", the number being the object's full address, which keeps the
// names of objects alive at the same time unique.
std::u16string RouteObjectName(const char* kind, const void* object, const std::u16string& routeName);

// Attaches an object to a canvas under a name.
HRESULT AttachRouteObject(IXRoute* route, const std::u16string& name, IXCanvas* canvas);
HRESULT AttachRouteObject(IXObjects* objects, const std::u16string& name, IXCanvas* canvas);

class RouteStore {
public:
    explicit RouteStore(RouteConnection& connection) : connection_(connection) {}
    RouteStore(const RouteStore&) = delete;
    RouteStore& operator=(const RouteStore&) = delete;

    RouteConnection& connection() { return connection_; }

    // The lowest route identifier that no record of Routes, WayPoints or
    // CriticalPoints holds: points that a route deleted by another program
    // left behind keep their identifier, so that a new route never takes
    // over a dead route's points.  -1 when the tables cannot be read or
    // every identifier is taken (0x7FFFFFFF is never given).
    LONG freeRouteId();

    // Adds the Routes record of a new route under freeRouteId(); fails when
    // the name is empty or held by another route (case ignored).  Runs in
    // the caller's transaction; *id receives the identifier.
    HRESULT insertRoute(const RouteRecord& record, LONG* id);

    // Opens the waypoint (critical-point) records of a route in IndexWP
    // (IndexCP) order, reversed when bIndirect is non-zero.
    HRESULT openWayPoints(LONG id, LONG bIndirect, RouteRecordsetWrapper* rs);
    HRESULT openCriticalPoints(LONG id, LONG bIndirect, RouteRecordsetWrapper* rs);
    // The same for appending: only the route's records, in no order.
    HRESULT openWayPointsForAppend(LONG id, RouteRecordsetWrapper* rs);
    HRESULT openCriticalPointsForAppend(LONG id, RouteRecordsetWrapper* rs);
    HRESULT deleteWayPoints(LONG id);
    HRESULT deleteCriticalPoints(LONG id);
    // All three tables' records of a route, in the caller's transaction.
    HRESULT deleteRoute(LONG id);

    // A waypoint as the object gave it (GetPoint's answer and values).
    struct PointRead {
        HRESULT hr = S_OK;
        double first = 0, second = 0;
        LONG dev = 0, flags = 0, radius = 0;
        zl::Bstr name;
    };
    // One record <-> one point.  A load reads the record at position i of
    // rs and inserts the point at position i of the object; a store appends
    // the point at position i of the object as record i of route id, from
    // `read` when given (that point as pointNamesProblem read it, its name
    // checked there), which it takes the name of.
    static HRESULT loadWayPoint(IXRoute* route, LONG i, RouteRecordsetWrapper* rs, const PointRules& rules);
    static HRESULT storeWayPoint(IXRoute* route, LONG id, LONG i, RouteRecordsetWrapper* rs, const PointRules& rules,
                                 PointRead* read = nullptr);
    static HRESULT loadCriticalPoint(IXObjects* objects, LONG i, RouteRecordsetWrapper* rs, const PointRules& rules);
    static HRESULT storeCriticalPoint(IXObjects* objects, LONG id, LONG i, RouteRecordsetWrapper* rs,
                                      const PointRules& rules);
    // The refusal (StoredNameProblem) of the first name among the points of
    // the objects (either may be null), S_OK when every name can be stored,
    // E_FAIL when a point cannot be read: a save checks them all before it
    // stores anything.  The stores above refuse such a name too.  With
    // `points`, the route's points are kept there as read, for the store of
    // each (a save of thousands of points reads each once).
    static HRESULT pointNamesProblem(IXRoute* route, IXObjects* objects, std::vector<PointRead>* points = nullptr);
    // Every record of a recordset handed in (rs) into the object, in order;
    // the first failure ends it and is returned (the points read so far
    // stay).  A load by route id goes through the paged loader below.
    static HRESULT loadWayPointsFrom(IXRoute* route, RouteRecordsetWrapper* rs, const PointRules& rules);
    // The waypoint records of route id into the object, in IndexWP order
    // (reversed when bIndirect is non-zero; records sharing an IndexWP in the
    // order they were stored), each taken from the database as it is loaded
    // (a reader, RouteConnection::read), none held beyond it; the first
    // failure ends it and is returned (a query that does not run gives its
    // HRESULT; the points read so far stay).
    HRESULT loadWayPoints(IXRoute* route, LONG id, LONG bIndirect, const PointRules& rules);
    static HRESULT loadCriticalPoints(IXObjects* objects, RouteRecordsetWrapper* rs, const PointRules& rules);
    // Removes the critical points keyed 0 .. count-1 (as loads key them).
    static void clearCriticalPoints(IXObjects* objects);

    // Stores the waypoints and critical points of an exchange section
    // under route id: waypoints 1, 2, ... (reversed when indirect: from the
    // last of the unbroken run of Lat<n> keys down to 1), the first without
    // both coordinates ending them; critical points in the file's order.
    // A recordset that does not open gives its HRESULT; the first point that
    // does not store ends it with E_FAIL and sets *storeFailed.
    HRESULT importSectionPoints(const ExchangeSection& section, LONG id, bool indirect, const SectionKeys& keys,
                                bool* storeFailed = nullptr);

private:
    // values: kWayPointFieldCount of them, reused from record to record.
    static HRESULT loadWayPointAt(IXRoute* route, LONG point, LONG record, RouteRecordsetWrapper* rs,
                                  const PointRules& rules, VariantArray& values);

    RouteConnection& connection_;
};

}  // namespace routes
