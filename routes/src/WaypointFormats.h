// What the waypoint list shows and how: the fourteen waypoint column keys
// with their titles, widths and cell kinds, the column description text a
// host chooses them with, the critical-point and stored-route column sets,
// the distance units, and the texts and editor forms of leg distances, leg
// times and critical-point distance/time values.  The schedule shares the
// unit conversion and the number formats.
//
// Units: distances in international nautical miles (1852 m) until shown;
// one statute mile is 1609.344 m and one kilometre 1000 m, so the display
// factors are 1.852 / 1.609344 and 1.852.  Leg times in whole seconds.
// Every format text looked up from the text server is used as a printf
// format only when its conversions match the built-in one (LookupFormat).
#pragma once

#include <string>

#include "toolkit/base/StringBuffer.h"
#include "interfaces/routecontrols.h"

namespace routes {

using toolkit::base::StringBuffer;

inline constexpr char kWPListSection[] = "ZelmarWPList";
inline constexpr char kScheduleSection[] = "ZLSchedule";
inline constexpr int kWaypointKeyCount = 14;
inline constexpr int kColumnTableSize = 20;
inline constexpr int kCriticalColumnCount = 6;

// One entry of a column table: width weight and the grid column that
// shows it (-1: hidden).
struct WPColumn {
    LONG weight = 0;
    LONG position = -1;
};

// The fixed description of one column (waypoint key or critical-point column).
struct ColumnSpec {
    const char* key;       // waypoint key, or the critical-point column's name
    int weight;
    int defaultPosition;   // -1: hidden by default
    int titleNumber;       // text number in section "ZelmarWPList" (0: fixed title)
    const char* title;     // English default
    int kind;              // grid cell kind
    int align;
    const char* mask;      // null: no mask
    int editable;
};

enum WaypointKey : int {
    wk_idx = 0, wk_lat, wk_lon, wk_rad, wk_dev, wk_speed, wk_rl, wk_dis, wk_dtoa, wk_time, wk_name, wk_stop,
    wk_vpt, wk_fuel
};
enum CriticalColumn : int { cc_CP = 0, cc_LAT, cc_LON, cc_DTFlag, cc_DTValue, cc_Remark };

const ColumnSpec& WaypointColumnSpec(int key);       // key 0..13
const ColumnSpec& CriticalColumnSpec(int column);    // column 0..5

// The number of a column key, case ignored; -1 for null, empty or unknown.
int columnKeyIndex(const char* key);

// The waypoint column table of a list: 20 entries and 20 titles.
struct WaypointColumns {
    WPColumn columns[kColumnTableSize];
    StringBuffer titles[kColumnTableSize];

    WaypointColumns() { resetColumns(true); }
    // Every position -1, weights and titles of keys 0..13 from the table;
    // with showDefaults the default positions ("stop" and "fuel" stay hidden).
    void resetColumns(bool showDefaults);
    // Chooses the shown columns from a column description text: S_OK, S_FALSE
    // when the text held no item, E_INVALIDARG for an unknown key (the
    // defaults restored), E_NOTIMPL for a type other than 0.
    HRESULT setColumns(const char* spec, LONG type);
    // The key shown at grid position p, -1 when none (adding stops there).
    int keyAtPosition(int position) const;
};

// Takes the next item ("key,title;") from the front of spec; false when
// the item's key is empty (parsing ends).  Spaces are dropped, ";;" is a
// ';' inside the item, the commas after the key are skipped.
bool nextColumnItem(std::string* spec, std::string* key, std::string* title);

// The display factor of a unit (values other than 1 and 2: 1).
double unitFactor(LONG units);
double convertDistance(double nauticalMiles, LONG units);
// The converted distance truncated toward zero to tenths.
double legDistanceCell(double nauticalMiles, LONG units);
// The "time" cell of a leg at a whole speed in knots (above 0): days,
// hours and minutes, seconds dropped.
StringBuffer legTimeText(double nauticalMiles, LONG speedKnots);

// Critical-point distance/time values: >= 0 a distance (nautical miles),
// < 0 a time (its absolute value in seconds); a zero time is -1e-06.
inline constexpr double kZeroTime = -1e-06;
StringBuffer formatDTValue(double value);
StringBuffer formatDTEdit(double value);
StringBuffer dtEditMask(double value);
// The editor forms read back.  False (and *value untouched) for a text
// that does not have the editor's form.
bool parseDTDistance(const char* text, double* value);
bool parseDTTime(const char* text, double* value);

// Passage (bits 0-1) and fuel (bits 2-3) codes of the passage-and-fuel word.
const char* passageText(int code);  // 1..3; null for 0 and others
const char* fuelText(int code);
// The next code of a pressed passage or fuel cell: 0,1,2,3,1,2,...
int nextFlagCode(int code);
inline constexpr LONG kStopFlag = 0x20;

}  // namespace routes
