// NamedRouteAdmin, route exchange: a route goes out as one section of an INI
// route exchange file (ports, departure, nine keys per waypoint, four per
// critical point) plus a simulator text file of one line per waypoint, and
// comes in from such a section as a new route, forward or reversed.  The
// layout is the one both administrators read; the keys Lat<n> and Lon<n>
// carry the columns Lon and Lat, as stored exchange files hold them.
//
// An export builds the whole section first and replaces it in one step, so a
// failure leaves the file as it was; an import runs in one transaction.
#include <cmath>
#include <cstring>

#include "routes/NamedRouteAdmin.h"
#include "NamedRouteInternal.h"
#include "RouteExchange.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/handles.h"
#include "platform/oleauto.h"

namespace routes {
using namespace named;

namespace {

// Waypoint keys in the order they are written: column, key, type, format.
const FieldMapEntry kWayPointKeys[] = {
    {"Lon", "Lat", VT_R8, "%3.6f", 1},
    {"Lat", "Lon", VT_R8, "%3.6f", 1},
    {"Dev", "Dev", VT_I4, "%d", 0},
    {"Pass", "Pass", VT_I4, "%d", 0},
    {"Rturn", "Rturn", VT_I4, "%d", 0},
    {"Speed", "Speed", VT_I4, "%d", 0},
    {"RhumbLine", "RhumbLine", VT_I4, "%d", 0},
    {"StopDuration", "StopDuration", VT_I4, "%d", 0},
    {"Name", "Name", VT_BSTR, "%s", 0},
};
enum { wk_Lat, wk_Lon, wk_Dev, wk_Pass, wk_Rturn, wk_Speed, wk_RhumbLine, wk_StopDuration, wk_Name, wk_Count };
static_assert(std::size(kWayPointKeys) == wk_Count);

const FieldMapEntry kCriticalPointKeys[] = {
    {"Lat", "CPLat", VT_R8, "%3.6f", 1},
    {"Lon", "CPLon", VT_R8, "%3.6f", 1},
    {"DistanceOrTime", "DOT", VT_R8, "%.2f", 0},
    {"Name", "CPName", VT_BSTR, "%s", 0},
};
constexpr LONG kCriticalPointKeyCount = LONG(std::size(kCriticalPointKeys));

// One record: IDRoute, its index column, then the values of the map's rows.
HRESULT StoreRecord(RouteRecordsetWrapper& rs, LONG id, const char* indexColumn, LONG index,
                    const FieldMapEntry map[], VARIANT values[], LONG count) {
    HRESULT hr = rs.addNew();
    if (SUCCEEDED(hr)) hr = rs.putValueAt("IDRoute", MakeI4(id), false);
    if (SUCCEEDED(hr)) hr = rs.putValueAt(indexColumn, MakeI4(index), false);
    for (LONG i = 0; SUCCEEDED(hr) && i < count; ++i) hr = rs.putValueAt(map[i].columnName, values[i], false);
    if (SUCCEEDED(hr)) hr = rs.update();
    if (FAILED(hr)) rs.get()->CancelUpdate();
    return hr;
}

bool WriteWholeFile(const std::string& path, const std::string& bytes) {
    const HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, 0);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const BOOL ok = WriteFile(h, bytes.data(), DWORD(bytes.size()), &written, nullptr);
    CloseHandle(h);
    return ok && written == bytes.size();
}

}  // namespace

std::string NamedRouteAdmin::SimulatorFileName(const std::string& exchangeFile) {
    const size_t folder = exchangeFile.find_last_of("\\/");
    const size_t dot = exchangeFile.find_last_of('.');
    if (dot != std::string::npos && (folder == std::string::npos || dot > folder))
        return exchangeFile.substr(0, dot + 1) + "sim";
    return exchangeFile + "sim";
}

HRESULT NamedRouteAdmin::Export(BSTR RouteName, BSTR FileName) {
    if (!initialised_) return E_ACCESSDENIED;
    const std::u16string name = FromBstr(RouteName);
    const std::string file = zl::Utf16ToAnsi(FromBstr(FileName));
    if (file.empty()) return E_INVALIDARG;
    const LONG r = findRow(name);
    if (r < 0) return E_INVALIDARG;
    const NamedRoute& row = routes_[size_t(r)];

    RouteRecordsetWrapper wp, cp;
    HRESULT hr = wp.openOnConnection(Sql("select * from WayPoints where IDRoute = %d order by IndexWP", row.id).c_str(),
                                     &connection_, adOpenKeyset);
    if (FAILED(hr)) return hr;
    hr = cp.openOnConnection(Sql("select * from CriticalPoints where IDRoute = %d order by IndexCP", row.id).c_str(),
                             &connection_, adOpenKeyset);
    if (FAILED(hr)) return hr;

    std::vector<ExchangeEntry> entries;
    if (!row.fromPort.empty()) entries.push_back({"FromPort", zl::Utf16ToAnsi(row.fromPort)});
    if (!row.toPort.empty()) entries.push_back({"ToPort", zl::Utf16ToAnsi(row.toPort)});
    char buf[96];
    std::snprintf(buf, sizeof buf, "%.16f", row.startTime);
    entries.push_back({"Departure", buf});

    std::string simulator;
    VariantArray values(wk_Count);
    const LONG n = wp.recordCount();
    for (LONG i = 0; i < n; ++i) {
        hr = readRecordByMap(values.data(), i, &wp, kWayPointKeys, wk_Count);
        if (hr != S_OK) return FAILED(hr) ? hr : E_FAIL;
        const std::string number = std::to_string(i + 1);
        for (int k = 0; k < wk_Count; ++k) {
            std::string value;
            if (k == wk_StopDuration) {
                // A stop belongs to the inner waypoints only.
                LONG stop = 0;
                if (i > 0 && i < n - 1) VarToLong(values[size_t(k)], &stop);
                value = std::to_string(stop);
            } else {
                value = FormatExchangeValue(values[size_t(k)], kWayPointKeys[k]);
            }
            entries.push_back({kWayPointKeys[k].exchangeKey + number, std::move(value)});
        }
        double lon = 0, lat = 0;
        VarToDouble(values[wk_Lat], &lon);
        VarToDouble(values[wk_Lon], &lat);
        std::snprintf(buf, sizeof buf, "%d,%3.6f,%3.6f,%d,%d\r\n", 2000, lon, lat, 0, 18);
        simulator += buf;
    }
    VariantArray cvalues{size_t(kCriticalPointKeyCount)};
    const LONG m = cp.recordCount();
    for (LONG i = 0; i < m; ++i) {
        hr = readRecordByMap(cvalues.data(), i, &cp, kCriticalPointKeys, kCriticalPointKeyCount);
        if (hr != S_OK) return FAILED(hr) ? hr : E_FAIL;
        const std::string number = std::to_string(i + 1);
        for (LONG k = 0; k < kCriticalPointKeyCount; ++k)
            entries.push_back({kCriticalPointKeys[k].exchangeKey + number,
                               FormatExchangeValue(cvalues[size_t(k)], kCriticalPointKeys[k])});
    }

    hr = WriteExchangeSection(file, zl::Utf16ToAnsi(name), entries);
    if (FAILED(hr)) return hr;
    // A simulator file that cannot be written does not fail the export.
    WriteWholeFile(SimulatorFileName(file), simulator);
    return S_OK;
}

HRESULT NamedRouteAdmin::Import(BSTR RouteName, BSTR EntryName, BSTR FileName, LONG bIndirect, VARIANT* retVal) {
    if (!initialised_) return E_ACCESSDENIED;
    if (!RouteName || !EntryName) {
        if (!FileName || !retVal) return E_INVALIDARG;
        return ListExchangeSections(zl::Utf16ToAnsi(FromBstr(FileName)), retVal);
    }
    return importSection(FromBstr(RouteName), zl::Utf16ToAnsi(FromBstr(EntryName)),
                         zl::Utf16ToAnsi(FromBstr(FileName)), bIndirect != 0);
}

HRESULT NamedRouteAdmin::importSection(const std::u16string& routeName, const std::string& entry,
                                       const std::string& file, bool indirect) {
    ExchangeSection s;
    s.load(file, entry);
    if (!s.nonEmpty("Lat1") || !s.nonEmpty("Lon1") || !ExchangeCoordinatesValid(s)) return E_INVALIDARG;
    if (routeName.empty()) return E_INVALIDARG;
    if (findRow(routeName) >= 0) return E_ROUTE_EXISTS;
    NamedRoute row;
    row.name = routeName;
    row.fromPort = zl::AnsiToUtf16(s.text("FromPort"));
    row.toPort = zl::AnsiToUtf16(s.text("ToPort"));
    if (indirect) std::swap(row.fromPort, row.toPort);
    row.startTime = s.real("Departure");
    if (row.startTime == 0.0) row.startTime = NowLocal();

    RouteTransaction tx(connection_);
    if (FAILED(tx.begin())) return E_FAIL;
    HRESULT hr = insertRouteRecord(row.name, row.fromPort, row.toPort, row.startTime, &row.id);
    if (FAILED(hr)) return E_FAIL;
    RouteRecordsetWrapper wp, cp;
    hr = wp.openOnConnection(Sql("select * from WayPoints where IDRoute = %d", row.id).c_str(), &connection_,
                             adOpenKeyset);
    if (SUCCEEDED(hr))
        hr = cp.openOnConnection(Sql("select * from CriticalPoints where IDRoute = %d", row.id).c_str(),
                                 &connection_, adOpenKeyset);
    bool stored = SUCCEEDED(hr);

    // Waypoints: 1, 2, ... forward; reversed, from the last of the unbroken
    // run of Lat<n> keys down to 1.  Either way the first waypoint without
    // both coordinates ends them.
    LONG last = 0;
    if (indirect)
        while (s.nonEmpty("Lat" + std::to_string(last + 1))) ++last;
    VariantArray values(wk_Count);
    const LONG defaults[wk_Count] = {0, 0, 50, 0, 200, LONG(std::trunc(defSpeed_)), 0, 0, 0};
    for (LONG j = 0; stored; ++j) {
        const LONG n = indirect ? last - j : j + 1;
        if (n < 1) break;
        const std::string number = std::to_string(n);
        if (!s.nonEmpty("Lat" + number) || !s.nonEmpty("Lon" + number)) break;
        values.clear();
        for (int k = 0; k < wk_Count; ++k) {
            const std::string key = kWayPointKeys[k].exchangeKey + number;
            if (kWayPointKeys[k].valueType == VT_R8) values[size_t(k)] = MakeR8(s.real(key));
            else if (kWayPointKeys[k].valueType == VT_I4) values[size_t(k)] = MakeI4(s.integer(key, defaults[k]));
            else values[size_t(k)] = MakeBstr(s.text(key).c_str());
        }
        stored = SUCCEEDED(StoreRecord(wp, row.id, "IndexWP", j, kWayPointKeys, values.data(), wk_Count));
    }
    // Critical points keep the file's order.
    VariantArray cvalues{size_t(kCriticalPointKeyCount)};
    for (LONG n = 1; stored; ++n) {
        const std::string number = std::to_string(n);
        if (!s.nonEmpty("CPLat" + number) || !s.nonEmpty("CPLon" + number)) break;
        cvalues.clear();
        for (LONG k = 0; k < kCriticalPointKeyCount; ++k) {
            const std::string key = kCriticalPointKeys[k].exchangeKey + number;
            cvalues[size_t(k)] = kCriticalPointKeys[k].valueType == VT_R8 ? MakeR8(s.real(key))
                                                                           : MakeBstr(s.text(key).c_str());
        }
        stored = SUCCEEDED(
            StoreRecord(cp, row.id, "IndexCP", n - 1, kCriticalPointKeys, cvalues.data(), kCriticalPointKeyCount));
    }
    if (!stored || FAILED(tx.commit())) return FAILED(hr) ? hr : E_UNEXPECTED;
    routes_.push_back(std::move(row));
    fire(raa_CreateRoute, routeName);
    return S_OK;
}

}  // namespace routes
