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
#include "toolkit/base/ErrorLog.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/handles.h"
#include "platform/oleauto.h"

namespace routes {
using namespace named;

namespace {

// Waypoint keys in the order they are written: column, key, type, format.
// Every row is required: an import stores all of a point's columns or none.
const FieldMapEntry kWayPointKeys[] = {
    {"Lon", "Lat", VT_R8, "%3.6f", 1},
    {"Lat", "Lon", VT_R8, "%3.6f", 1},
    {"Dev", "Dev", VT_I4, "%d", 1},
    {"Pass", "Pass", VT_I4, "%d", 1},
    {"Rturn", "Rturn", VT_I4, "%d", 1},
    {"Speed", "Speed", VT_I4, "%d", 1},
    {"RhumbLine", "RhumbLine", VT_I4, "%d", 1},
    {"StopDuration", "StopDuration", VT_I4, "%d", 1},
    {"Name", "Name", VT_BSTR, "%s", 1},
};
enum { wk_Lat, wk_Lon, wk_Dev, wk_Pass, wk_Rturn, wk_Speed, wk_RhumbLine, wk_StopDuration, wk_Name, wk_Count };
static_assert(std::size(kWayPointKeys) == wk_Count);

const FieldMapEntry kCriticalPointKeys[] = {
    {"Lat", "CPLat", VT_R8, "%3.6f", 1},
    {"Lon", "CPLon", VT_R8, "%3.6f", 1},
    {"DistanceOrTime", "DOT", VT_R8, "%.2f", 1},
    {"Name", "CPName", VT_BSTR, "%s", 1},
};
constexpr LONG kCriticalPointKeyCount = LONG(std::size(kCriticalPointKeys));

// The simulator file takes the old one's place whole: a failed write leaves
// the old file, never a short one.  The export goes on without it, so the
// diagnostic log says why it was not written.  Its steps are the failure
// points "routes.simulator.<step>" (files.h).
void WriteSimulatorFile(const std::string& path, const std::string& bytes) {
    zl::ReplaceOptions options;
    options.faultPrefix = "routes.simulator";
    const DWORD e = zl::ReplaceFileContents(path.c_str(), bytes, options);
    if (e == ERROR_SUCCESS) return;
    const std::string line = "Simulator file " + path + " not written";
    toolkit::base::WriteErrorLog(line.c_str(), HRESULT_FROM_WIN32(e), true, nullptr, true);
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
    const std::string file = zl::BstrPathToAnsi(FileName);
    if (file.empty()) return E_INVALIDARG;
    const LONG r = findRow(name);
    if (r < 0) return E_INVALIDARG;
    const NamedRoute& row = routes_[size_t(r)];

    RouteRecordsetWrapper wp, cp;
    HRESULT hr = store_.openWayPoints(row.id, 0, &wp);
    if (FAILED(hr)) return hr;
    hr = store_.openCriticalPoints(row.id, 0, &cp);
    if (FAILED(hr)) return hr;

    std::vector<ExchangeEntry> entries;
    if (!row.fromPort.empty()) entries.push_back({"FromPort", zl::Utf16ToAnsi(row.fromPort)});
    if (!row.toPort.empty()) entries.push_back({"ToPort", zl::Utf16ToAnsi(row.toPort)});
    char buf[96];
    std::snprintf(buf, sizeof buf, "%.16f", row.startTime);
    entries.push_back({"Departure", buf});

    std::string simulator;
    hr = AppendExchangePoints(wp, cp, kWayPointKeys, wk_Count, kCriticalPointKeys, kCriticalPointKeyCount, &entries,
                              [&](const VARIANT* values) {
                                  double lon = 0, lat = 0;
                                  VarToDouble(values[wk_Lat], &lon);
                                  VarToDouble(values[wk_Lon], &lat);
                                  std::snprintf(buf, sizeof buf, "%d,%3.6f,%3.6f,%d,%d\r\n", 2000, lon, lat, 0, 18);
                                  simulator += buf;
                              });
    if (FAILED(hr)) return hr;

    hr = WriteExchangeSection(file, zl::Utf16ToAnsi(name), entries);
    if (FAILED(hr)) return hr;
    // A simulator file that cannot be written does not fail the export.
    WriteSimulatorFile(SimulatorFileName(file), simulator);
    return S_OK;
}

HRESULT NamedRouteAdmin::Import(BSTR RouteName, BSTR EntryName, BSTR FileName, LONG bIndirect, VARIANT* retVal) {
    if (!initialised_) return E_ACCESSDENIED;
    if (!RouteName || !EntryName) {
        if (!FileName || !retVal) return E_INVALIDARG;
        return ListExchangeSections(zl::BstrPathToAnsi(FileName), retVal);
    }
    return importSection(FromBstr(RouteName), zl::Utf16ToAnsi(FromBstr(EntryName)),
                         zl::BstrPathToAnsi(FileName), bIndirect != 0);
}

HRESULT NamedRouteAdmin::importSection(const std::u16string& routeName, const std::string& entry,
                                       const std::string& file, bool indirect) {
    ExchangeSection s;
    if (const HRESULT loaded = s.load(file, entry); FAILED(loaded)) return loaded;
    if (!s.nonEmpty("Lat1") || !s.nonEmpty("Lon1") || !ExchangeCoordinatesValid(s)) return E_INVALIDARG;
    if (routeName.empty()) return E_INVALIDARG;
    if (const HRESULT bad = StoredNameProblem(routeName); bad != S_OK) return bad;
    if (findRow(routeName) >= 0) return E_ROUTE_EXISTS;
    NamedRoute row;
    row.name = routeName;
    row.fromPort = zl::AnsiToUtf16(s.text("FromPort"));
    row.toPort = zl::AnsiToUtf16(s.text("ToPort"));
    if (indirect) std::swap(row.fromPort, row.toPort);
    row.startTime = s.real("Departure");
    if (row.startTime == 0.0) row.startTime = NowLocal();

    RouteTransaction tx(connection_);
    if (const HRESULT hr = tx.begin(); FAILED(hr)) return DatabaseRefusal(hr);
    if (const HRESULT hr = insertRouteRecord(row.name, row.fromPort, row.toPort, row.startTime, &row.id); FAILED(hr))
        return DatabaseRefusal(hr);
    // A missing whole number: deviation 50, radius 200, the default speed.
    const LONG defaults[wk_Count] = {0, 0, 50, 0, 200, LONG(std::trunc(defSpeed_)), 0, 0, 0};
    const SectionKeys keys{kWayPointKeys, wk_Count, defaults, kCriticalPointKeys, kCriticalPointKeyCount};
    bool storeFailed = false;
    const HRESULT hr = store_.importSectionPoints(s, row.id, indirect, keys, &storeFailed);
    if (FAILED(hr)) return storeFailed ? E_UNEXPECTED : hr;
    if (const HRESULT committed = tx.commit(); FAILED(committed)) return DatabaseRefusal(committed, E_UNEXPECTED);
    routes_.push_back(std::move(row));
    fire(raa_CreateRoute, routeName);
    return S_OK;
}

}  // namespace routes
