// The INI route exchange file: one route per section, written and read
// through the private-profile functions in the ANSI code page.
//
// Writing builds the whole section first and replaces it in one step through
// a work copy renamed over the file, so a failed export leaves the old file
// as it was; exporters of one file, in any process, take turns (a lock on
// the file's name), so each keeps the sections of the others.  Reading takes a section's lines once and looks keys up without
// regard to case, as the profile functions do.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "routes/RouteDb.h"

namespace routes {

struct ExchangeEntry {
    std::string key;
    std::string value;
};

// A value as the exchange writes it: converted to the row's type and
// formatted by its format; empty when it does not convert.
std::string FormatExchangeValue(const VARIANT& value, const FieldMapEntry& row);

// The keys of a route section: the record of `routeRecord` (a recordset
// standing on the route's Routes record), then its waypoints and critical
// points read on `connection`.
HRESULT BuildExchangeSection(RouteRecordsetWrapper& routeRecord, RouteConnection& connection, LONG id,
                             std::vector<ExchangeEntry>* out);

// Appends the keys of the waypoint records of wp and the critical-point
// records of cp, "<key><n>" with n from 1, each record's rows in the keys'
// order: a stop belongs to the inner waypoints only, the unnamed row writes
// 0.  Each waypoint's values (in the keys' order) go to onWayPoint when one
// is given.  Both administrators' exports write their points through it.
HRESULT AppendExchangePoints(RouteRecordsetWrapper& wp, RouteRecordsetWrapper& cp, const FieldMapEntry* wayPointKeys,
                             LONG wayPointKeyCount, const FieldMapEntry* criticalPointKeys, LONG criticalPointKeyCount,
                             std::vector<ExchangeEntry>* out,
                             const std::function<void(const VARIANT*)>& onWayPoint = {});

// Replaces the section of the file by the entries (the section moves to the
// end of the file); the file is untouched on failure.
HRESULT WriteExchangeSection(const std::string& fileName, const std::string& section,
                             const std::vector<ExchangeEntry>& entries);

// Retval of the listing: VT_ARRAY | VT_UI1 with the section names, each
// ended by a zero byte, and one more zero byte; VT_EMPTY for none.  Every
// name is listed whole, however many there are: the names are read into
// initialBytes first and into a bigger buffer until they fit.
inline constexpr size_t kExchangeListBytes = 32765;
HRESULT ListExchangeSections(const std::string& fileName, VARIANT* retVal, size_t initialBytes = kExchangeListBytes);

// The buffer a section is read into first; a bigger section is read again
// into a bigger buffer until it fits.
inline constexpr size_t kExchangeSectionBytes = size_t(1) << 16;

// One section read from a file.
class ExchangeSection {
public:
    // S_OK with the section's values, S_FALSE when it has none (or the file
    // none such); ERROR_FILE_TOO_LARGE (as an HRESULT) for a file the
    // settings reader refuses (above its size limit).  A section is read
    // whole whatever its size.
    HRESULT load(const std::string& fileName, const std::string& section,
                 size_t initialBytes = kExchangeSectionBytes);
    bool has(const std::string& key) const;
    // Text (at most 1,022 characters); the default when the key is missing.
    std::string text(const std::string& key, const std::string& def = "") const;
    // The leading decimal (or 0x hexadecimal) number; def when missing or
    // outside the 32-bit range.
    LONG integer(const std::string& key, LONG def) const;
    // Empty or missing: 0.0; otherwise the C conversion.
    double real(const std::string& key) const;
    bool nonEmpty(const std::string& key) const { return !text(key).empty(); }

private:
    std::map<std::string, std::string> values_;  // folded key -> value
};

// True when every coordinate the section's points would store (Lat<n>/Lon<n>
// up to the first gap, CPLat<n>/CPLon<n> likewise) reads as a finite number
// within [-90, 90] for a latitude and [-180, 180] for a longitude (a
// waypoint's Lat<n> being its longitude).  A NaN would be stored as NULL and
// leave a route that can no longer be exported.
bool ExchangeCoordinatesValid(const ExchangeSection& section);

}  // namespace routes
