// Soundings from a text file, as `chart-host scene3d --soundings` reads
// them: one sounding per line, "latitude longitude depth" (degrees north
// and east, metres down), separated by blanks.  Blank lines (also a line of
// spaces) and lines whose first character that is not a blank is '#' are
// skipped.  A line with fewer or more than three numbers, a number followed
// by anything else ("5.0xyz"), a latitude at or beyond 85 degrees (the 3D
// view's projection ends there), a longitude beyond 180 degrees or a depth
// outside the seas' range is refused with its line number.  The area is the
// soundings' bounding box.
#pragma once

#include <string>
#include <string_view>

#include "testsupport/chart_depths.h"

namespace testsupport {

// The largest file read (about a million soundings).
inline constexpr size_t kSoundingsFileLimit = 32u << 20;
// Depths in metres: no sea is deeper than 11,000 m, and a drying height is
// far from 1,000 m.
inline constexpr double kDeepestSounding = 12000.0;
inline constexpr double kHighestDryingHeight = -1000.0;
// The 3D view's projection ends at this latitude (degrees, excluded).
inline constexpr double kLatitudeLimit = 85.0;

// Parses the text of a soundings file into `out` (soundings and area);
// false with the reason ("line 7: ...") when it is refused.
bool ParseSoundings(std::string_view text, ChartDepths& out, std::string& why);
// Reads and parses the file; false with the reason.
bool ReadSoundingsFile(const std::string& path, ChartDepths& out, std::string& why);

// Why NewScene cannot build a scene of these soundings, or "" when nothing
// stands against it: an area without soundings, too few soundings to shape
// a surface, or soundings more than 180 degrees of longitude apart (the
// view's area is one west-to-east run of longitudes, so soundings on both
// sides of the 180th meridian span the globe the other way round).
std::string SceneInputProblem(const ChartDepths& depths);

}  // namespace testsupport
