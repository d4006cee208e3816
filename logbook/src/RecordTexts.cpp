// Vocabulary tables and record texts.
#include "RecordTexts.h"

#include <cmath>
#include <cstdio>

#include "toolkit/base/StringBuffer.h"
#include "toolkit/base/TextLookup.h"

using namespace toolkit::base;

namespace logbook {

namespace {

// id is the value stored in a record, name the English default, and translation the text number
// looked up in the table's section.
struct Word {
    LONG id;
    const char* name;
    LONG translation;
};

constexpr Word kClasses[] = {{0, "System", 1}, {1, "Track", 2}, {2, "Voyage", 3}, {3, "ARPA", 4},
                             {4, "User", 5},   {5, "Sonar", 6}, {6, "AIS", 7}};
constexpr Word kLevels[] = {{0, "Information", 1}, {1, "Warning", 2}, {2, "Alarm", 3}};
// The lookup is by id, not by position, so the order of the entries does not matter. An id that is
// absent, such as 30, shows as "Unknown".
constexpr Word kTypes[] = {
    {1, "POS", 1},
    {2, "SEC POS", 2},
    {3, "Bad Course Begin", 3},
    {4, "Bad Course End", 4},
    {5, "Ext Dev Begin", 5},
    {6, "Ext Dev End", 6},
    {7, "Turn Begin", 7},
    {8, "Turn End", 8},
    {9, "Leg Changed", 9},
    {10, "Voyage Begin", 10},
    {11, "Voyage End", 11},
    {12, "WOP WARN", 12},
    {13, "WOP ACK", 13},
    {14, "New Target", 14},
    {15, "Target is tracked", 15},
    {16, "Target is lost", 16},
    {17, "Target pos", 17},
    {18, "CONFIG", 18},
    {19, "CHART", 19},
    {0, "LOG BOOK", 20},
    {20, "ROUTE PLAN", 21},
    {21, "MOB", 22},
    {22, "MOB Removed", 23},
    {23, "FIX", 24},
    {24, "FIX Removed", 25},
    {25, "Compass,LOG", 26},
    {26, "Chart Under Pos.", 27},
    {27, "Chart Scale and Angle", 28},
    {28, "Palette was changed", 29},
    {29, "User Remark", 30},
    {31, "Sensor Data", 32},
};

// A linear search over the table; any id not found gives text 1 of section "CLBGrid".
template <size_t N>
std::string NameOf(const Word (&table)[N], const char* section, LONG id) {
    for (const Word& w : table)
        if (w.id == id) return LookupText(section, w.translation, w.name);
    return LookupText("CLBGrid", 1, "Unknown");
}

std::string Text(LONG number, const char* defaultText) { return LookupText("LogBook", number, defaultText); }

}  // namespace

std::string ClassName(LONG id) { return NameOf(kClasses, "AliasClasses", id); }
std::string LevelName(LONG id) { return NameOf(kLevels, "AliasLevels", id); }
std::string TypeName(LONG id) { return NameOf(kTypes, "AliasTypes", id); }

bool CarriesCourseSpeed(LONG type) {
    // Only the low byte decides, so 0x101 counts as type 1.
    switch (type & 0xFF) {
        case 1: case 2: case 14: case 15: case 16: case 17: case 25: return true;
        default: return false;
    }
}
// Type 21 carries a position but no course or speed.
bool CarriesPosition(LONG type) { return CarriesCourseSpeed(type) || (type & 0xFF) == 21; }

std::string FormatPosition(double lat, double lon) {
    // The negated range test also sends NaN to the empty text.
    if (!(lon >= -kMaxLongitude && lon <= kMaxLongitude && lat >= -kMaxLatitude && lat <= kMaxLatitude)) return {};
    const char latLetter = lat > 0 ? 'N' : 'S';
    const char lonLetter = lon > 0 ? 'E' : 'W';
    const double alat = std::fabs(lat), alon = std::fabs(lon);
    // Degrees come from the floor of the absolute value and minutes from the rest times 60: 54.5
    // gives 054 and 30.000.
    const int latDeg = int(std::floor(alat)), lonDeg = int(std::floor(alon));
    char buf[64];
    std::snprintf(buf, sizeof buf, "%c %03d\xB0%06.3f'  %c %03d\xB0%06.3f'  ", latLetter, latDeg,
                  (alat - latDeg) * 60, lonLetter, lonDeg, (alon - lonDeg) * 60);
    // This overwrites the first of the three latitude digits (always '0' within ±90), so "N 054…"
    // shows as "N  54…".
    buf[2] = ' ';
    return buf;
}

std::string FormatCourseSpeed(double course, double speed) {
    if (!(course >= -kMaxCourse && course <= kMaxCourse && speed >= 0 && speed <= kMaxSpeed)) return {};
    // 360 and 0 are shown alike as 0.
    if (course == 360) course = 0;
    StringBuffer out;
    out.format(LookupFormat("LogBook", 14, "%1.1f\xB0  %1.1f Kn"), course, speed);
    return out.c_str();
}

std::string FormatRecordText(LONG type, double d1, double d2, double d3, double d4, const std::string& remark) {
    switch (type & 0xFF) {
        case 0: return remark;
        case 1:
        // The position is built as FormatPosition(d2, d1), latitude first, and each part is empty
        // when out of range.
        case 25: return Text(3, "Position ") + FormatPosition(d2, d1) + FormatCourseSpeed(d3, d4);
        case 2: return Text(4, "Secondary Position ") + FormatPosition(d2, d1) + FormatCourseSpeed(d3, d4);
        case 14:
        case 15:
        case 16:
        case 17:
            return remark + Text(5, ";Target N") + remark + Text(6, " pos=") + FormatPosition(d2, d1) +
                   FormatCourseSpeed(d3, d4);
        case 21: return remark + "   " + FormatPosition(d2, d1);
        case 22: return remark + " removed";
        case 27: {
            // An angle outside [0, 360) is shown as 0.
            const double angle = d2 >= 0 && d2 < 360 ? d2 : 0;
            StringBuffer out;
            out.format(LookupFormat("LogBook", 15, "Scale 1:%.1f Angle %.1f"), d1, angle);
            return out.c_str();
        }
        // Any other type gives an empty text, whatever the remark.
        default: return {};
    }
}

}  // namespace logbook
