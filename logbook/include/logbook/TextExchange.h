// The log book's "|"-separated text exchange: one record a line,
// Class|Level|Type|UTC|LOC|Data1|Data2|Data3|Data4|Remark, dates as
// "yyyy-MM-dd HH:mm:ss".  Parsing keeps empty fields in their places and
// refuses a line whose dates cannot be read.
#pragma once

#include <string>

#include "platform/wintypes.h"

struct IDateRecordset;

namespace logbook {

struct TextRecord {
    LONG cls = 0, level = 0, type = 0;
    double utc = 0, loc = 0;
    double data[4] = {0, 0, 0, 0};
    std::string remark;
};

// One line (without its line end) into a record; false when the LOC field
// is missing or does not name a valid date and time.  A UTC field that does
// not becomes the largest double.
bool ParseTextLine(const std::string& line, TextRecord* out);
// The date field: "yyyy-MM-dd HH:mm:ss" (at least 19 characters; further
// numbers ignored); false when it is not a valid date.
bool ParseTextDate(const std::string& field, double* date);
// Why the data fields of a line cannot stand in its record ("" when they
// can), naming the field: one that is given and is no decimal number (the
// exchange would read "nan" or "12 kn" as 0), or, for a record that carries
// a position, a latitude, longitude, course or speed beyond what its
// record's text shows (latitude -90 to 90, longitude and course -360 to 360
// degrees, speed 0 to 1000 knots).
std::string DataFieldProblem(const std::string& line);
// The line as the export writes it (with its "\n").
std::string FormatTextLine(const TextRecord& r);

// The records of an open store, from its first, as the lines the recorder's
// export writes (code-page text): S_OK, S_FALSE when the store has no
// record, E_FAIL when a record cannot be read (*text then holds nothing
// to write).  A store opened only to be read is thus exported without a
// recorder, which would add its own opening and closing records to the day.
HRESULT ExportText(IDateRecordset* store, std::string* text);

}  // namespace logbook
