// The route store under both route administrators (see RouteStore.h).
#include "routes/RouteStore.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <vector>

#include "RouteExchange.h"
#include "platform/codepage.h"
#include "platform/comrt.h"
#include "platform/oleauto.h"
#include "platform/owners.h"

namespace routes {

namespace {

// The key a loaded critical point gets: its position as decimal text.
zl::Bstr CriticalPointKey(LONG i) { return zl::Bstr(AnsiToUtf16(std::to_string(i))); }

// The object's result as the rules count it.
HRESULT ObjectResult(HRESULT hr, const PointRules& rules) {
    // With valuesRequired any success counts as S_OK; otherwise only S_OK does. A success other
    // than S_OK that is not accepted becomes E_FAIL, and a failure passes through as it is:
    // S_FALSE gives S_OK under valuesRequired and E_FAIL without it.
    if (rules.valuesRequired ? SUCCEEDED(hr) : hr == S_OK) return S_OK;
    return FAILED(hr) ? hr : E_FAIL;
}

// A point's name as stored: its text, or a null (the empty text when the
// rules say so).
VARIANT StoredName(zl::Bstr&& name, const PointRules& rules) {
    // A null name stays a database null unless nullNameAsEmpty asks for the empty text. Detach
    // hands the name's string to the returned VARIANT, which then owns it.
    if (name.get() || rules.nullNameAsEmpty) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_BSTR;
        v.bstrVal = name.get() ? name.Detach() : SysAllocStringLen(u"", 0);
        return v;
    }
    return MakeNull();
}

// The values of one point of a section, "<key><number>" for each row:
// numbers as the row's type (a missing whole number reads as the row's
// default, or 0), texts as they stand.
void ReadSectionValues(const ExchangeSection& s, const std::string& number, const FieldMapEntry* map, LONG count,
                       const LONG* defaults, VariantArray& v) {
    v.clear();
    for (LONG r = 0; r < count; ++r) {
        const FieldMapEntry& row = map[r];
        const std::string key = row.exchangeKey + number;
        if (row.valueType == VT_I4) v[size_t(r)] = MakeI4(s.integer(key, defaults ? defaults[r] : 0));
        else if (row.valueType == VT_R8) v[size_t(r)] = MakeR8(s.real(key));
        else v[size_t(r)] = MakeBstr(s.text(key).c_str());
    }
}

}  // namespace

// The name is kind, a space, the object's address in decimal, then the route name in angle
// brackets: kind "Route", address 1234 and route "A" give "Route 1234 <A>". The 48-byte buffer
// holds the 20 digits of any 64-bit address with the spaces and the bracket.
std::u16string RouteObjectName(const char* kind, const void* object, const std::u16string& routeName) {
    char number[48];
    // The full address: on a 64-bit build a 32-bit number would not be unique.
    std::snprintf(number, sizeof number, " %" PRIuPTR " <", reinterpret_cast<uintptr_t>(object));
    return AnsiToUtf16(kind) + AnsiToUtf16(number) + routeName + u">";
}

// The Bstr copy of the name lives until Attach returns. The overload below does the same for an
// objects collection.
HRESULT AttachRouteObject(IXRoute* route, const std::u16string& name, IXCanvas* canvas) {
    zl::Bstr b(name);
    return route->Attach(b.get(), canvas);
}

HRESULT AttachRouteObject(IXObjects* objects, const std::u16string& name, IXCanvas* canvas) {
    zl::Bstr b(name);
    return objects->Attach(b.get(), canvas);
}

// ---------------------------------------------------------------------------
// Routes records

LONG RouteStore::freeRouteId() {
    // The union takes every IDRoute used in any of the three tables, so an id still held by
    // leftover point records is not handed out again; the union also drops duplicates.
    RouteRecordsetWrapper rs;
    if (FAILED(rs.openOnConnection("select IDRoute from Routes union select IDRoute from WayPoints union "
                                   "select IDRoute from CriticalPoints",
                                   &connection_, adOpenKeyset)))
        return -1;
    std::vector<LONG> ids;
    const LONG count = rs.recordCount();
    ids.reserve(size_t(std::max<LONG>(count, 0)));
    for (LONG i = 0; i < count; ++i) {
        zl::Variant v;
        LONG id = 0;
        // A failed move or read gives -1 for the whole search. A value that does not convert to a
        // whole number is skipped.
        if (rs.move(i) != S_OK || FAILED(rs.getValueAt("IDRoute", v.put()))) return -1;
        if (VarToLong(*v.ptr(), &id)) ids.push_back(id);
    }
    std::sort(ids.begin(), ids.end());
    // The loop finds the smallest non-negative id not in the sorted list. For {0, 1, 3}, candidate
    // goes 0 to 1 to 2 and stops at 3. Negative ids are passed over. Reaching kMaxRouteId means no
    // id is free, so -1 is returned.
    LONG candidate = 0;
    for (LONG id : ids) {
        if (id < candidate) continue;
        if (id > candidate) break;
        if (++candidate == kMaxRouteId) return -1;
    }
    return candidate;
}

HRESULT RouteStore::insertRoute(const RouteRecord& record, LONG* id) {
    *id = freeRouteId();
    // The id is only computed here, nothing is reserved, so a refused name leaves no trace.
    if (*id < 0 || record.name.empty()) return E_FAIL;
    RouteRecordsetWrapper rs;
    HRESULT hr = rs.openOnConnection("select * from Routes", &connection_, adOpenKeyset);
    if (FAILED(hr)) return hr;
    // Only S_FALSE from find (no route of that name) lets the insert go on. A match or a failed
    // search refuses the route.
    if (rs.find(RouteNameCriterion(record.name).c_str(), 1) != S_FALSE) return E_FAIL;
    auto putText = [&rs](const char* column, const std::u16string& text) {
        zl::Variant v{zl::Bstr(text)};
        return rs.putValueAt(column, *v.ptr(), false);
    };
    hr = rs.addNew();
    if (SUCCEEDED(hr)) hr = rs.putValueAt("IDRoute", MakeI4(*id), false);
    if (SUCCEEDED(hr)) hr = putText("NameRoute", record.name);
    if (SUCCEEDED(hr) && record.fromPort) hr = putText("FromPort", *record.fromPort);
    if (SUCCEEDED(hr) && record.toPort) hr = putText("ToPort", *record.toPort);
    // A start time given as 0.0 stands for the local time of the insert.
    if (SUCCEEDED(hr) && record.startTime)
        hr = rs.putValueAt("StartTime", MakeR8(*record.startTime == 0.0 ? NowLocal() : *record.startTime), false);
    if (SUCCEEDED(hr)) {
        // The ellipsoid and the period are extras: a refusal does not fail the route.
        if (record.ellipsoid) rs.putValueAt("Ellipsoid", MakeI4(*record.ellipsoid), false);
        if (record.period) putText("Period", *record.period);
        hr = rs.update();
    }
    // A failed put or update discards the half-built new record, so the recordset is not left in
    // add mode.
    if (FAILED(hr) && rs.get()) rs.get()->CancelUpdate();
    return hr;
}

// ---------------------------------------------------------------------------
// Point records

HRESULT RouteStore::openWayPoints(LONG id, LONG bIndirect, RouteRecordsetWrapper* rs) {
    const VARIANT route = MakeI4(id);
    // The IndexWP order is reversed when bIndirect is set. The route id is bound to the single
    // parameter.
    const char* sql = bIndirect ? "select * from WayPoints where IDRoute = ? order by IndexWP DESC"
                                : "select * from WayPoints where IDRoute = ? order by IndexWP ASC";
    return rs->openOnConnection(sql, &route, 1, &connection_, adOpenKeyset);
}

HRESULT RouteStore::openCriticalPoints(LONG id, LONG bIndirect, RouteRecordsetWrapper* rs) {
    const VARIANT route = MakeI4(id);
    const char* sql = bIndirect ? "select * from CriticalPoints where IDRoute = ? order by IndexCP DESC"
                                : "select * from CriticalPoints where IDRoute = ? order by IndexCP ASC";
    return rs->openOnConnection(sql, &route, 1, &connection_, adOpenKeyset);
}

// The append recordsets are opened without an order; they serve only to add records for the route.
HRESULT RouteStore::openWayPointsForAppend(LONG id, RouteRecordsetWrapper* rs) {
    const VARIANT route = MakeI4(id);
    return rs->openOnConnection("select * from WayPoints where IDRoute = ?", &route, 1, &connection_, adOpenKeyset);
}

HRESULT RouteStore::openCriticalPointsForAppend(LONG id, RouteRecordsetWrapper* rs) {
    const VARIANT route = MakeI4(id);
    return rs->openOnConnection("select * from CriticalPoints where IDRoute = ?", &route, 1, &connection_,
                                adOpenKeyset);
}

HRESULT RouteStore::deleteWayPoints(LONG id) {
    const VARIANT route = MakeI4(id);
    return connection_.execute("delete from WayPoints where IDRoute = ?", &route, 1);
}

HRESULT RouteStore::deleteCriticalPoints(LONG id) {
    const VARIANT route = MakeI4(id);
    return connection_.execute("delete from CriticalPoints where IDRoute = ?", &route, 1);
}

HRESULT RouteStore::deleteRoute(LONG id) {
    // All three or none (the caller's transaction): a route is never left
    // half deleted.
    HRESULT hr = deleteWayPoints(id);
    // Way points and critical points go before the Routes record, and the first failure stops the
    // rest.
    if (SUCCEEDED(hr)) hr = deleteCriticalPoints(id);
    const VARIANT route = MakeI4(id);
    if (SUCCEEDED(hr)) hr = connection_.execute("delete from Routes where IDRoute = ?", &route, 1);
    return hr;
}

// ---------------------------------------------------------------------------
// Points and objects

static_assert(wpf_TideDelta - wpf_DraughtLimit + 1 == xef_Count, "one map row per extra field");

HRESULT RouteStore::loadWayPoint(IXRoute* route, LONG i, RouteRecordsetWrapper* rs, const PointRules& rules) {
    // Point i is read from record i.
    VariantArray v(kWayPointFieldCount);
    return loadWayPointAt(route, i, i, rs, rules, v);
}

HRESULT RouteStore::loadWayPointAt(IXRoute* route, LONG i, LONG record, RouteRecordsetWrapper* rs,
                                   const PointRules& rules, VariantArray& v) {
    HRESULT hr = readRecordByMap(v.data(), record, rs, WayPointFieldMap, kWayPointFieldCount);
    // A read that is not S_OK, S_FALSE included, fails the point.
    if (hr != S_OK) return FAILED(hr) ? hr : E_FAIL;
    double first = 0, second = 0;
    LONG pass = 0, radius = 0, dev = 0;
    // Every field is converted, even after one fails: a route that may be
    // loaded incomplete keeps what could be read.
    const bool readLat = VarToDouble(v[wpf_Lat], &first);
    const bool readLon = VarToDouble(v[wpf_Lon], &second);
    const bool readPass = VarToLong(v[wpf_Pass], &pass);
    const bool readRadius = VarToLong(v[wpf_Rturn], &radius);
    const bool readDev = VarToLong(v[wpf_Dev], &dev);
    const bool read = readLat && readLon && readPass && readRadius && readDev;
    // When values are not required, a field that does not convert stays 0 and the point is still
    // inserted.
    if (!read && rules.valuesRequired) return E_FAIL;
    if (rules.passMaskedOnLoad) pass &= kStoredPassBits;
    // A name that is not text (a null column) reaches InsertPoint as a null BSTR.
    BSTR name = v[wpf_Name].vt == VT_BSTR ? v[wpf_Name].bstrVal : nullptr;
    hr = ObjectResult(route->InsertPoint(i, first, second, dev, pass, radius, name), rules);
    if (hr != S_OK) return hr;
    LONG speed = 0, rhumb = 0, stop = 0;
    const bool hasSpeed = VarToLong(v[wpf_Speed], &speed);
    const bool hasRhumb = VarToLong(v[wpf_RhumbLine], &rhumb);
    if (rules.valuesRequired && (!hasSpeed || !hasRhumb)) return E_FAIL;
    // A missing or zero speed takes the rules' default speed, truncated: 12.7 becomes 12.
    if (!hasSpeed || speed == 0) speed = LONG(std::trunc(rules.defaultSpeed));
    // The stop duration is not checked even when values are required; one that does not read stays
    // 0.
    VarToLong(v[wpf_StopDuration], &stop);
    route->PutSpeed(i, speed);
    route->PutRhumbLine(i, rhumb);
    route->PutStopDuration(i, stop);
    if (rules.extraFields) {
        // The extra fields are set through properties in order: first the point, then for each
        // field its number and then its value. The value goes to whichever field was selected
        // last. Extra field f sits in column wpf_DraughtLimit + f.
        route->PutProperty(xrp_ExtraPoint, i);
        for (LONG f = xef_DraughtLimit; f < xef_Count; ++f) {
            double d = 0;
            VarToDouble(v[size_t(wpf_DraughtLimit + f)], &d);
            route->PutProperty(xrp_ExtraField, f);
            route->PutProperty(xrp_ExtraValue, d);
        }
    }
    return S_OK;
}

HRESULT RouteStore::storeWayPoint(IXRoute* route, LONG id, LONG i, RouteRecordsetWrapper* rs,
                                  const PointRules& rules, PointRead* read) {
    PointRead own;
    // A point read beforehand by pointNamesProblem is used as it stands. Its GetPoint call and its
    // name check are then not repeated here.
    PointRead& p = read ? *read : own;
    if (!read) p.hr = route->GetPoint(i, &p.first, &p.second, &p.dev, &p.flags, &p.radius, p.name.put(), nullptr);
    HRESULT hr = ObjectResult(p.hr, rules);
    if (hr != S_OK) return hr;
    if (!read)
        if (const HRESULT bad = StoredNameProblem(zl::BstrView(p.name.get())); bad != S_OK) return bad;
    VariantArray v(kWayPointFieldCount);
    v[wpf_Lat] = MakeR8(p.first);
    v[wpf_Lon] = MakeR8(p.second);
    // Only kStoredPassBits of the flags are stored.
    v[wpf_Pass] = MakeI4(p.flags & kStoredPassBits);
    v[wpf_Rturn] = MakeI4(p.radius);
    v[wpf_Dev] = MakeI4(p.dev);
    v[wpf_Name] = StoredName(std::move(p.name), rules);
    LONG speed = 0, rhumb = 0, stop = 0;
    route->GetSpeed(i, &speed);
    route->GetRhumbLine(i, &rhumb);
    route->GetStopDuration(i, &stop);
    v[wpf_Speed] = MakeI4(speed);
    v[wpf_RhumbLine] = MakeI4(rhumb);
    v[wpf_StopDuration] = MakeI4(stop);
    LONG count = kWayPointFieldCount;
    if (rules.extraFields) {
        route->PutProperty(xrp_ExtraPoint, i);
        for (LONG f = xef_DraughtLimit; f < xef_Count; ++f) {
            route->PutProperty(xrp_ExtraField, f);
            double d = 0;
            route->GetProperty(xrp_ExtraValue, &d);
            const int col = wpf_DraughtLimit + f;
            // The column's type decides the stored form: a whole-number column gets the value
            // truncated toward zero, so 3.9 becomes 3 and -3.9 becomes -3.
            v[size_t(col)] = WayPointFieldMap[col].valueType == VT_I4 ? MakeI4(LONG(std::trunc(d))) : MakeR8(d);
        }
    } else {
        count = wpf_DraughtLimit;  // the further fields keep the schema's defaults
    }
    // The record is written for route id with IndexWP set to the point's position i.
    return storeRecordByMap(v.data(), id, "IndexWP", i, rs, WayPointFieldMap, count);
}

HRESULT RouteStore::loadCriticalPoint(IXObjects* objects, LONG i, RouteRecordsetWrapper* rs,
                                      const PointRules& rules) {
    VariantArray v(kCriticalPointFieldCount);
    HRESULT hr = readRecordByMap(v.data(), i, rs, CriticalPointFieldMap, kCriticalPointFieldCount);
    if (hr != S_OK) return FAILED(hr) ? hr : E_FAIL;
    double first = 0, second = 0, dt = 0;
    // Unlike the way point map, the longitude is read into the first coordinate and the latitude
    // into the second, and AddObject takes them in that order.
    const bool readLon = VarToDouble(v[cpf_Lon], &first);
    const bool readLat = VarToDouble(v[cpf_Lat], &second);
    const bool read = readLon && readLat;
    // The distance or time must already be a double in the record. Otherwise it is 0, or the point
    // fails when values are required.
    if (v[cpf_DistanceOrTime].vt == VT_R8) dt = v[cpf_DistanceOrTime].dblVal;
    else if (rules.valuesRequired) return E_FAIL;
    if (!read && rules.valuesRequired) return E_FAIL;
    // The object's key is its position as text, which is the key clearCriticalPoints removes by.
    const zl::Bstr key = CriticalPointKey(i);
    const zl::Bstr type(u"CP");
    BSTR name = v[cpf_Name].vt == VT_BSTR ? v[cpf_Name].bstrVal : nullptr;
    return ObjectResult(objects->AddObject(key.get(), first, second, 0, dt, name, type.get()), rules);
}

HRESULT RouteStore::storeCriticalPoint(IXObjects* objects, LONG id, LONG i, RouteRecordsetWrapper* rs,
                                       const PointRules& rules) {
    double first = 0, second = 0, dt = 0;
    zl::Bstr name;
    // Any result but S_OK: the object has no such point.
    const HRESULT hr = objects->GetObject(i, nullptr, &first, &second, nullptr, &dt, name.put(), nullptr);
    if (hr != S_OK) return FAILED(hr) ? hr : E_FAIL;
    if (const HRESULT bad = StoredNameProblem(zl::BstrView(name.get())); bad != S_OK) return bad;
    VariantArray v(kCriticalPointFieldCount);
    v[cpf_Lon] = MakeR8(first);
    v[cpf_Lat] = MakeR8(second);
    v[cpf_DistanceOrTime] = MakeR8(dt);
    v[cpf_Name] = StoredName(std::move(name), rules);
    return storeRecordByMap(v.data(), id, "IndexCP", i, rs, CriticalPointFieldMap, kCriticalPointFieldCount);
}

// Every point's and object's name must pass StoredNameProblem before anything is stored. When
// points is given, the way points read here are kept for storeWayPoint to reuse. A count that
// cannot be read skips that collection.
HRESULT RouteStore::pointNamesProblem(IXRoute* route, IXObjects* objects, std::vector<PointRead>* points) {
    LONG n = 0;
    if (points) points->clear();
    if (route && SUCCEEDED(route->GetCount(&n))) {
        if (points) points->reserve(size_t(std::max<LONG>(n, 0)));
        PointRead one;
        for (LONG i = 0; i < n; ++i) {
            // Without a vector the single local read is reset and reused for each point.
            PointRead& p = points ? points->emplace_back() : (one = PointRead{});
            p.hr = route->GetPoint(i, &p.first, &p.second, &p.dev, &p.flags, &p.radius, p.name.put(), nullptr);
            // Only a failed GetPoint stops the check; a success such as S_FALSE goes on to the
            // name check, and storeWayPoint judges it later through ObjectResult.
            if (FAILED(p.hr)) return E_FAIL;
            if (const HRESULT bad = StoredNameProblem(zl::BstrView(p.name.get())); bad != S_OK) return bad;
        }
    }
    if (objects && SUCCEEDED(objects->GetCount(&n))) {
        for (LONG i = 0; i < n; ++i) {
            zl::Bstr name;
            double first = 0, second = 0, dt = 0;
            // For objects, any result other than S_OK stops the check.
            if (objects->GetObject(i, nullptr, &first, &second, nullptr, &dt, name.put(), nullptr) != S_OK) return E_FAIL;
            if (const HRESULT bad = StoredNameProblem(zl::BstrView(name.get())); bad != S_OK) return bad;
        }
    }
    return S_OK;
}

HRESULT RouteStore::loadWayPointsFrom(IXRoute* route, RouteRecordsetWrapper* rs, const PointRules& rules) {
    const LONG n = rs->recordCount();
    VariantArray v(kWayPointFieldCount);
    // Record i becomes point i. One value array serves every record, and the first point that is
    // not S_OK stops the load with its result.
    for (LONG i = 0; i < n; ++i)
        if (const HRESULT hr = loadWayPointAt(route, i, i, rs, rules, v); hr != S_OK) return hr;
    return S_OK;
}

HRESULT RouteStore::loadWayPoints(IXRoute* route, LONG id, LONG bIndirect, const PointRules& rules) {
    // Records that share an IndexWP come in the order they were stored.
    const char* sql = bIndirect ? "select * from WayPoints where IDRoute = ? order by IndexWP DESC, rowid DESC"
                                : "select * from WayPoints where IDRoute = ? order by IndexWP ASC, rowid ASC";
    // Every record is read from the same committed state (a save meanwhile
    // cannot mix two routes into one), and the database is locked once.
    struct HeldRead {
        // connection is declared before held, so it is already bound when beginRead is called on
        // it during initialisation. endRead runs only for a read that began.
        RouteConnection& connection;
        const bool held = connection.beginRead();
        ~HeldRead() {
            if (held) connection.endRead();
        }
    } read{connection_};
    // The records are taken one at a time as the reader moves on: a long
    // route is loaded without a copy of all its records held at once.
    RouteRecordsetWrapper records;
    const VARIANT value = MakeI4(id);
    HRESULT hr = connection_.read(sql, &value, 1, &records);
    if (FAILED(hr)) return hr;
    VariantArray v(kWayPointFieldCount);
    // The loop ends with S_OK at the reader's end, and point i is the i-th record in the chosen
    // order.
    for (LONG i = 0;; ++i) {
        VARIANT_BOOL end = VARIANT_TRUE;
        if (FAILED(hr = records.get()->get_EOF(&end))) return hr;
        if (end) return S_OK;
        // -1 stands in for a record index here, since this loop moves the reader itself with
        // MoveNext.
        if ((hr = loadWayPointAt(route, i, -1, &records, rules, v)) != S_OK) return hr;
        if (FAILED(hr = records.get()->MoveNext())) return hr;
    }
}

HRESULT RouteStore::loadCriticalPoints(IXObjects* objects, RouteRecordsetWrapper* rs, const PointRules& rules) {
    const LONG n = rs->recordCount();
    for (LONG i = 0; i < n; ++i)
        if (const HRESULT hr = loadCriticalPoint(objects, i, rs, rules); hr != S_OK) return hr;
    return S_OK;
}

// Keys "0" up to count-1 are removed, the keys loadCriticalPoint gives. The count is read once,
// before anything is removed.
void RouteStore::clearCriticalPoints(IXObjects* objects) {
    LONG count = 0;
    objects->GetCount(&count);
    for (LONG k = 0; k < count; ++k) objects->RemoveByKey(CriticalPointKey(k).get());
}

// ---------------------------------------------------------------------------
// Exchange section

HRESULT RouteStore::importSectionPoints(const ExchangeSection& s, LONG id, bool indirect, const SectionKeys& keys,
                                        bool* storeFailed) {
    // storeFailed tells a failed store of a record apart from a failure to open the recordsets.
    if (storeFailed) *storeFailed = false;
    auto failedStore = [storeFailed] {
        if (storeFailed) *storeFailed = true;
        return E_FAIL;
    };
    RouteRecordsetWrapper wp, cp;
    HRESULT hr = openWayPointsForAppend(id, &wp);
    if (SUCCEEDED(hr)) hr = openCriticalPointsForAppend(id, &cp);
    if (FAILED(hr)) return hr;
    LONG last = 0;
    while (s.nonEmpty("Lat" + std::to_string(last + 1))) ++last;
    VariantArray v{size_t(keys.wayPointCount)};
    for (LONG j = 0; j < last; ++j) {
        // Reversed, the highest-numbered point comes first: with last 3, j = 0 reads number 3 and
        // stores it as IndexWP 0.
        const LONG n = indirect ? last - j : j + 1;
        const std::string number = std::to_string(n);
        // A point with no Lon ends the way points there without an error. The points after it are
        // not imported.
        if (!s.nonEmpty("Lat" + number) || !s.nonEmpty("Lon" + number)) break;
        ReadSectionValues(s, number, keys.wayPoints, keys.wayPointCount, keys.wayPointDefaults, v);
        if (storeRecordByMap(v.data(), id, "IndexWP", j, &wp, keys.wayPoints, keys.wayPointCount) != S_OK)
            return failedStore();
    }
    VariantArray c{size_t(keys.criticalPointCount)};
    // Critical points run from 1 to the first missing CPLat or CPLon, and number n is stored as
    // IndexCP n-1.
    for (LONG n = 1;; ++n) {
        const std::string number = std::to_string(n);
        if (!s.nonEmpty("CPLat" + number) || !s.nonEmpty("CPLon" + number)) break;
        ReadSectionValues(s, number, keys.criticalPoints, keys.criticalPointCount, nullptr, c);
        if (storeRecordByMap(c.data(), id, "IndexCP", n - 1, &cp, keys.criticalPoints, keys.criticalPointCount) !=
            S_OK)
            return failedStore();
    }
    return S_OK;
}

}  // namespace routes
