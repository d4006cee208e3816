// The log book's vocabulary (names of classes, levels and types) and the
// texts it builds from a record for people: position, course and speed,
// and the record text by type.  All texts are ANSI; every user-visible text
// comes from the text server with the English default built in, and a
// translated format is used only when its conversions match the default's.
#pragma once

#include <string>

#include "platform/wintypes.h"

namespace logbook {

std::string ClassName(LONG id);
std::string LevelName(LONG id);
std::string TypeName(LONG id);
// What a record's texts show of its data (degrees, knots): beyond these a
// position or a course and speed shows as nothing.
inline constexpr double kMaxLatitude = 90, kMaxLongitude = 360, kMaxCourse = 360, kMaxSpeed = 1000;
// Whether a record of the type carries a position (Data2 latitude, Data1
// longitude), and a course and speed with it (Data3, Data4).
bool CarriesPosition(LONG type);
bool CarriesCourseSpeed(LONG type);
std::string FormatPosition(double lat, double lon);
std::string FormatCourseSpeed(double course, double speed);
// remark as ANSI text.
std::string FormatRecordText(LONG type, double d1, double d2, double d3, double d4, const std::string& remark);

}  // namespace logbook
