// Column keys, units and value formats of the waypoint list (see
// WaypointFormats.h).
#include "WaypointFormats.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "toolkit/base/TextLookup.h"
#include "toolkit/grid.h"

using namespace toolkit::base;

namespace routes {
namespace {

// Holds the column tables of the waypoint and critical-point lists, turns a column specification
// into a position and title per key, and formats or reads back the values the lists and the
// schedule show. setColumns first hides every column, then walks the specification with
// nextColumnItem and gives each known key the next position; an unknown key or an empty result
// restores the default layout. Distances arrive in nautical miles and are scaled by unitFactor
// only for display. A distance/time value carries its kind in its sign: zero or above is a
// distance in nm, below zero is minus a time in seconds.
constexpr char kLatMask[] = "DD\xB0MM.mmm'$";
constexpr char kLonMask[] = "DDD\xB0MM.mmm'$";

// Indexed by key number through columnKeyIndex, resetColumns and keyAtPosition, so an entry's
// place in this array is its key. "stop" and "fuel" carry -1 where the others carry a position, so
// resetColumns(true) leaves them hidden.
const ColumnSpec kWaypointColumns[kWaypointKeyCount] = {
    {"idx", 5, 0, 2, "WP", toolkit::kCellLong, 4, nullptr, 0},
    {"lat", 12, 1, 5, "LAT", toolkit::kCellLatitude, 1, kLatMask, 1},
    {"lon", 12, 2, 6, "LON", toolkit::kCellLongitude, 1, kLonMask, 1},
    {"rad", 5, 3, 7, "Radius", toolkit::kCellLong, 1, nullptr, 1},
    {"dev", 5, 4, 8, "Dev", toolkit::kCellLong, 1, nullptr, 1},
    {"speed", 5, 5, 9, "Speed", toolkit::kCellLong, 1, nullptr, 1},
    {"rl", 7, 6, 10, "Rhumb L", toolkit::kCellBool, 0x44, nullptr, 1},
    {"dis", 10, 7, 11, "Distance (Nm)", toolkit::kCellDouble, 1, nullptr, 0},
    {"dtoa", 11, 8, 12, "DTA (Nm)", toolkit::kCellDouble, 1, nullptr, 0},
    {"time", 11, 9, 13, "Time", toolkit::kCellText, 1, nullptr, 0},
    {"name", 17, 10, 3, "Name", toolkit::kCellText, 1, "", 1},
    {"stop", 5, -1, 15, "Bus Stop", toolkit::kCellBool, 0x44, nullptr, 1},
    {"vpt", 11, 11, 22, "In Port", toolkit::kCellText, 0x44, "", 1},
    // Text 23 is "Distance (mi)" (the statute-mile titles of the list and
    // the schedule); the fuel title is fixed, as the fuel codes' texts are.
    {"fuel", 11, -1, 0, "Fuel", toolkit::kCellText, 0x44, "", 1},
};

const ColumnSpec kCriticalColumns[kCriticalColumnCount] = {
    {"CP", 5, 0, 16, "CP", toolkit::kCellLong, 4, nullptr, 0},
    {"LAT", 15, 1, 5, "LAT", toolkit::kCellLatitude, 1, kLatMask, 1},
    {"LON", 15, 2, 6, "LON", toolkit::kCellLongitude, 1, kLonMask, 1},
    {"D/T Flag", 5, 3, 19, "D/T", toolkit::kCellBool, 0x44, nullptr, 1},
    {"D/T Value", 15, 4, 20, "Distance/Time", toolkit::kCellText, 1, nullptr, 1},
    {"Remark", 45, 5, 21, "Remark", toolkit::kCellText, 1, "", 1},
};

// Statute mile 1609.344 m, nautical mile 1852 m.
constexpr double kStatuteMilesPerNm = 1852.0 / 1609.344;
constexpr double kKilometresPerNm = 1.852;

// The format comes from LookupFormat for the section and number, with the built-in format passed
// along, so the arguments must fit the conversions of whichever text it returns.
StringBuffer Formatted(const char* section, LONG number, const char* format, auto... args) {
    StringBuffer out;
    out.format(LookupFormat(section, number, format), args...);
    return out;
}

bool Digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

const ColumnSpec& WaypointColumnSpec(int key) { return kWaypointColumns[key]; }
const ColumnSpec& CriticalColumnSpec(int column) { return kCriticalColumns[column]; }

// Matches without regard to case; a null or empty key gives -1 like an unknown one.
int columnKeyIndex(const char* key) {
    if (key == nullptr || *key == 0) return -1;
    for (int i = 0; i < kWaypointKeyCount; ++i)
        if (compareNoCase(key, kWaypointColumns[i].key) == 0) return i;
    return -1;
}

// Every position goes to -1 first, so after resetColumns(false) a key the specification leaves out
// stays hidden. A title number of 0 keeps the built-in title without a lookup.
void WaypointColumns::resetColumns(bool showDefaults) {
    for (auto& c : columns) c.position = -1;
    for (int i = 0; i < kWaypointKeyCount; ++i) {
        const ColumnSpec& s = kWaypointColumns[i];
        columns[i].weight = s.weight;
        titles[i] = s.titleNumber != 0 ? LookupText(kWPListSection, s.titleNumber, s.title) : s.title;
        if (showDefaults) columns[i].position = s.defaultPosition;
    }
}

// Takes one item off the front of spec. Blanks are dropped anywhere, ";;" gives a literal ';', and
// a single ';' ends the item and is consumed. For example, "name,,Port;;s;dis" yields key "name"
// and title "Port;s" and leaves "dis". An empty key returns false, so an empty item such as "lat;
// ;lon" stops the walk and "lon" is never read.
bool nextColumnItem(std::string* spec, std::string* key, std::string* title) {
    std::string item;
    size_t i = 0;
    for (; i < spec->size(); ++i) {
        const char c = (*spec)[i];
        if (c == ' ') continue;
        if (c == ';') {
            if (i + 1 < spec->size() && (*spec)[i + 1] == ';') {
                item.push_back(';');
                ++i;
                continue;
            }
            ++i;
            break;
        }
        item.push_back(c);
    }
    spec->erase(0, i);
    const size_t comma = item.find(',');
    *key = item.substr(0, comma);
    title->clear();
    if (comma != std::string::npos) {
        size_t t = comma;
        while (t < item.size() && item[t] == ',') ++t;
        *title = item.substr(t);
    }
    return !key->empty();
}

// Positions count every item, duplicates included: "lat;lat;lon" puts lat at 0 and lon at 2 and
// leaves position 1 empty. Only the first occurrence of a key sets its title. Any type other than
// 0 is refused.
HRESULT WaypointColumns::setColumns(const char* spec, LONG type) {
    if (type != 0) return E_NOTIMPL;
    std::string text = spec != nullptr ? spec : "";
    if (text.empty()) {
        resetColumns(true);
        return S_OK;
    }
    resetColumns(false);
    int p = 0;
    std::string key, title;
    while (nextColumnItem(&text, &key, &title)) {
        const int k = columnKeyIndex(key.c_str());
        if (k < 0) {
            resetColumns(true);
            return E_INVALIDARG;
        }
        if (columns[k].position < 0) {
            columns[k].position = p;
            if (!title.empty()) titles[k] = title.c_str();
        }
        ++p;
    }
    // Reached for a specification of only blanks or separators, such as ";".
    if (p == 0) {
        resetColumns(true);
        return S_FALSE;
    }
    return S_OK;
}

int WaypointColumns::keyAtPosition(int position) const {
    for (int k = 0; k < kWaypointKeyCount; ++k)
        if (columns[k].position == position) return k;
    return -1;
}

double unitFactor(LONG units) {
    return units == wpmu_SMiles ? kStatuteMilesPerNm : units == wpmu_KMeters ? kKilometresPerNm : 1.0;
}

double convertDistance(double nauticalMiles, LONG units) { return nauticalMiles * unitFactor(units); }

// Tenths are cut, not rounded: 1.29 nm in nautical miles gives 12.9 tenths, which is cut to 12 and
// shows as 1.2.
double legDistanceCell(double nauticalMiles, LONG units) {
    // A tiny allowance keeps 10 km from showing as 9.9 through the binary
    // form of the factor; it is far below the tenth shown.
    return std::trunc(convertDistance(nauticalMiles, units) * 10.0 + 1e-9) * 0.1;
}

// Seconds are cut, not rounded, and are not shown. For example, 25 nm at 10 knots gives 9000 s,
// which shows as "2h 30m". A result beyond 9e15 s shows as 0m.
StringBuffer legTimeText(double nauticalMiles, LONG speedKnots) {
    if (speedKnots <= 0) speedKnots = 10;  // callers replace a zero speed first
    const double t = std::trunc(nauticalMiles / speedKnots * 3600.0);
    const long long s = t > 9e15 ? 0 : (long long)t;
    const int d = int(s / 86400), h = int(s % 86400 / 3600), m = int(s % 3600 / 60);
    if (d != 0) return Formatted(kScheduleSection, 10, "%dd %dh %dm", d, h, m);
    if (h != 0) return Formatted(kScheduleSection, 11, "%dh %dm", h, m);
    return Formatted(kScheduleSection, 22, "%dm", m);
}

// For a negative value the hours are taken modulo 100 so they keep two digits: -363600 (101 hours)
// shows as "01h 00m 00s".
StringBuffer formatDTValue(double value) {
    if (value >= 0) return Formatted(kScheduleSection, 19, "%.3f nm", value);
    const double a = std::fabs(value);
    const long long n = a > 9e15 ? 0 : (long long)std::trunc(a);
    return Formatted(kScheduleSection, 20, "%02dh %02dm %02ds", int(n % 360000 / 3600), int(n % 3600 / 60),
                     int(n % 60));
}

// The distance is zero-padded to ten characters, so 12.5 becomes "000012.500 nm". dtEditMask then
// turns that into "999999.999 nm".
StringBuffer formatDTEdit(double value) {
    if (value >= 0) return Formatted(kScheduleSection, 21, "%010.3f nm", value);
    return formatDTValue(value);
}

StringBuffer dtEditMask(double value) {
    if (value < 0) return StringBuffer("99h 99m 99s");
    StringBuffer mask = formatDTEdit(value);
    for (int i = 0; i < mask.length(); ++i)
        if (Digit(mask.charAt(i))) mask.setCharAt(i, '9');
    return mask;
}

// Needs one to nine whole digits, then an optional fraction, then a blank. What follows the blank
// is not checked, so "000012.500 nm" reads as 12.5.
bool parseDTDistance(const char* text, double* value) {
    if (text == nullptr) return false;
    const char* p = text;
    double whole = 0;
    int digits = 0;
    for (; Digit(*p); ++p, ++digits) whole = whole * 10 + (*p - '0');
    if (digits == 0 || digits > 9) return false;
    double fraction = 0, scale = 0.1;
    if (*p == '.') {
        for (++p; Digit(*p); ++p, scale *= 0.1) fraction += (*p - '0') * scale;
    }
    if (*p != ' ') return false;  // the editor form always holds the blank before the unit
    *value = whole + fraction;
    return true;
}

// Reads the "HHh MMm SSs" form by fixed offsets. The hours are not limited, and the result is
// negative to match formatDTValue: "01h 30m 00s" gives -5400.
bool parseDTTime(const char* text, double* value) {
    if (text == nullptr || std::strlen(text) < 11) return false;
    for (int i : {0, 1, 4, 5, 8, 9})
        if (!Digit(text[i])) return false;
    auto two = [&](int at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); };
    const int h = two(0), m = two(4), s = two(8);
    if (m > 59 || s > 59) return false;
    *value = -double(h * 3600 + m * 60 + s);
    return true;
}

// Only codes 1 to 3 have a text; any other code gives null.
const char* passageText(int code) {
    static const char* const texts[] = {nullptr, "Sea Passage", "Outward", "Inward"};
    return code >= 1 && code <= 3 ? texts[code] : nullptr;
}

const char* fuelText(int code) {
    static const char* const texts[] = {nullptr, "Gas", "Oil", "Diesel"};
    return code >= 1 && code <= 3 ? texts[code] : nullptr;
}

// Cycles 1→2→3→1. Any code outside 1 to 3, including 0 and negatives, moves to 1.
int nextFlagCode(int code) {
    const int next = code + 1;
    return next >= 4 || next < 1 ? 1 : next;
}

}  // namespace routes
