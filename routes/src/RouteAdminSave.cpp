// The route administrator's save member.
#include "routes/RouteAdminRecords.h"

#include "platform/oleauto.h"
#include "platform/owners.h"

namespace routes {

// Index picks a loaded route. An empty NameForSave saves under the loaded route's own name, while
// a given name may create a new stored route.
HRESULT RouteAdmin::SaveRoute(VARIANT Index, BSTR NameForSave) {
    std::u16string saveName = FromBstr(NameForSave);
    const bool given = !saveName.empty();
    // The name is checked before any transaction begins, so this return skips the user statistic.
    if (const HRESULT bad = StoredNameProblem(saveName); bad != S_OK) return bad;
    HRESULT result = S_OK;
    RouteTransaction tx(connection_);
    const HRESULT begun = tx.begin();
    const bool inTrans = SUCCEEDED(begun);
    bool created = false;
    Refresh();
    // Each failure breaks out of this single pass to the shared rollback below.
    do {
        if (!inTrans) {
            result = DatabaseRefusal(begun);
            break;
        }
        const LONG row = resolveRouteIndex(Index);
        if (row < 0) {
            // An index that resolves to no loaded row returns S_FALSE, after the rollback and the
            // statistic have run.
            result = S_FALSE;
            break;
        }
        const LoadedRoute& lr = loaded_[size_t(row)];
        if (!given) saveName = lr.name;
        ComPtr<IXRoute> route = lr.route;
        ComPtr<IXObjects> objects = lr.objects;
        // A point name that could not be found again whole saves nothing.
        std::vector<RouteStore::PointRead> points;
        if (const HRESULT bad = RouteStore::pointNamesProblem(route.get(), objects.get(), &points); bad != S_OK) {
            result = bad;
            break;
        }
        LONG id = -1;
        // S_OK means the name is stored and routes_ sits on it; S_FALSE means it is absent. An
        // absent name creates a record only when the caller gave it; otherwise the result is
        // E_FAIL.
        const HRESULT found = findRoute(saveName);
        if (found == S_OK) {
            if (FAILED(readId(&id))) {
                result = E_FAIL;
                break;
            }
            // A name for the save that another stored route holds: the caller
            // asked for that route by name, and its points are replaced by
            // these (its ports and times stay).
            zl::Variant done;
            if (SUCCEEDED(routes_.getValueAt("Done", done.put()))) {
                zl::Variant b;
                // A Done value of 1 on the existing record is rewritten as 2 and updated at once.
                if (SUCCEEDED(VariantChangeType(b.ptr(), done.ptr(), 0, VT_UI1)) && b.ptr()->bVal == 1) {
                    routes_.putValueAt("Done", MakeI4(2), false);
                    routes_.update();
                }
            }
        } else if (found == S_FALSE && given) {
            // The new record carries only the name: null ports and period, start time 0 and
            // ellipsoid 0.
            id = records().storeRouteRecord(saveName, nullptr, nullptr, 0.0, 0, nullptr);
            if (id == -1) {
                result = E_FAIL;
                break;
            }
        } else {
            result = E_FAIL;
            break;
        }
        // A delete that fails would leave the old points beside the new ones.
        if (FAILED(store_.deleteWayPoints(id)) || FAILED(store_.deleteCriticalPoints(id))) {
            result = E_FAIL;
            break;
        }
        {
            RouteRecordsetWrapper rs;
            // When the append view cannot open, the whole WayPoints table is opened instead.
            if (FAILED(store_.openWayPointsForAppend(id, &rs)) &&
                FAILED(rs.openOnConnection("select * from WayPoints", &connection_, adOpenKeyset))) {
                result = E_FAIL;
                break;
            }
            LONG n = 0;
            if (!route || FAILED(route->GetCount(&n))) {
                result = E_FAIL;
                break;
            }
            // The first point that does not store with S_OK ends the loop and the save.
            for (LONG i = 0; i < n && result == S_OK; ++i)
                if (records().storeWayPoint(route.get(), id, i, &rs,
                                            size_t(i) < points.size() ? &points[size_t(i)] : nullptr) != S_OK)
                    result = E_FAIL;
            if (result != S_OK) break;
        }
        if (objects) {
            RouteRecordsetWrapper rs;
            // Critical points are skipped, without failing the save, when their recordset cannot
            // open.
            if (SUCCEEDED(store_.openCriticalPointsForAppend(id, &rs))) {
                LONG m = 0;
                objects->GetCount(&m);
                for (LONG i = 0; i < m && result == S_OK; ++i)
                    if (records().storeCriticalPoint(objects.get(), id, i, &rs) != S_OK) result = E_FAIL;
                if (result != S_OK) break;
            }
        }
        // created is set whenever a name was given, also when that name held an existing route, so
        // both events then fire.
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
    records().bumpUserStat();
    // The commit runs only for a successful save. A failed commit is mapped by DatabaseRefusal,
    // and the lists are reopened.
    if (const HRESULT committed = result == S_OK ? tx.commit() : S_OK; FAILED(committed)) {
        result = DatabaseRefusal(committed);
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

}  // namespace routes
