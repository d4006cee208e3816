// Soundings from a text file (see soundings_file.h).
#include "testsupport/soundings_file.h"
#include "interfaces/geo.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace testsupport {

namespace {

// Fewer soundings than this shape no surface.
constexpr size_t kFewestSoundings = 4;
// The most of a refused field that a reason quotes.
constexpr size_t kQuotedLength = 40;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// A refused field as a reason quotes it: its first kQuotedLength bytes, a
// control byte as \xNN, so that no byte of a file given by mistake reaches
// the terminal that shows the reason.
std::string Quoted(std::string_view field) {
    std::string out;
    for (const char c : field.substr(0, kQuotedLength)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F) {
            out += c;
            continue;
        }
        char escaped[5];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
        out += escaped;
    }
    return out;
}

std::string_view TrimStart(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    return s;
}

// The next blank-separated field of `rest` ("" when none is left).
std::string_view TakeField(std::string_view& rest) {
    rest = TrimStart(rest);
    size_t end = 0;
    while (end < rest.size() && !IsBlank(rest[end])) ++end;
    const std::string_view field = rest.substr(0, end);
    rest.remove_prefix(end);
    return field;
}

// A finite number that uses every character of the field.
bool ToNumber(std::string_view field, double& value) {
    const std::string text(field);
    char* stop = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &stop);
    return stop == text.c_str() + text.size() && errno != ERANGE && std::isfinite(value);
}

// One sounding line; the reason when it is refused.
std::string ParseLine(std::string_view line, Gr32_GeoDepPriorPnt_t& sounding) {
    static const char* const kNames[3] = {"latitude", "longitude", "depth"};
    double v[3];
    for (int i = 0; i < 3; ++i) {
        const std::string_view field = TakeField(line);
        if (field.empty()) return "not three numbers \"latitude longitude depth\"";
        if (!ToNumber(field, v[i])) return std::string("the ") + kNames[i] + " \"" + Quoted(field) + "\" is not a number";
    }
    if (!TrimStart(line).empty()) return "more than three numbers";
    const double lat = v[0], lon = v[1], depth = v[2];
    if (std::fabs(lat) >= kLatitudeLimit) return "latitude beyond 85 degrees";
    if (std::fabs(lon) > 180) return "longitude beyond 180 degrees";
    if (depth > kDeepestSounding || depth < kHighestDryingHeight) return "depth outside -1000 to 12000 m";
    sounding = {{lat * kRadiansPerDegree, lon * kRadiansPerDegree}, depth, 0};
    return {};
}

void SetArea(ChartDepths& d) {
    d.area = {{-M_PI, M_PI}, {M_PI, -M_PI}};
    for (const auto& s : d.soundings) {
        // The records are packed: their doubles are read by value, never bound to references.
        const double lat = s.Crd.lat, lon = s.Crd.lon;
        d.area.nw.lat = std::max(double(d.area.nw.lat), lat);
        d.area.nw.lon = std::min(double(d.area.nw.lon), lon);
        d.area.se.lat = std::min(double(d.area.se.lat), lat);
        d.area.se.lon = std::max(double(d.area.se.lon), lon);
    }
}

}  // namespace

bool ParseSoundings(std::string_view text, ChartDepths& out, std::string& why) {
    out = ChartDepths{};
    // No text holds a NUL byte: a picture or another binary file, said as
    // such rather than line by line.
    if (text.find('\0') != std::string_view::npos) {
        why = "it is no text (it holds NUL bytes, as a picture or another binary file does); a soundings file holds "
              "lines \"latitude longitude depth\"";
        return false;
    }
    size_t number = 0;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++number;
        const std::string_view content = TrimStart(line);
        if (content.empty() || content.front() == '#') continue;
        Gr32_GeoDepPriorPnt_t sounding{};
        if (std::string problem = ParseLine(content, sounding); !problem.empty()) {
            why = "line " + std::to_string(number) + ": " + problem;
            out = ChartDepths{};
            return false;
        }
        out.soundings.push_back(sounding);
    }
    SetArea(out);
    return true;
}

bool ReadSoundingsFile(const std::string& path, ChartDepths& out, std::string& why) {
    // A folder opens as a stream of no size anyone could read.
    if (std::error_code ec; std::filesystem::is_directory(path, ec)) {
        why = path + " is a folder; name a text of soundings";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        why = "cannot open " + path;
        return false;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0);
    if (size < 0 || !in) {
        why = "cannot read " + path;
        return false;
    }
    if (uint64_t(size) > kSoundingsFileLimit) {
        why = path + " is larger than 32 MiB";
        return false;
    }
    std::string text(size_t(size), '\0');
    if (!in.read(text.data(), size)) {
        why = "cannot read " + path;
        return false;
    }
    if (!ParseSoundings(text, out, why)) {
        why = path + ", " + why;
        return false;
    }
    return true;
}

std::string SceneInputProblem(const ChartDepths& d) {
    if (d.soundings.empty()) return "the area holds no soundings";
    if (d.soundings.size() < kFewestSoundings) return "fewer than 4 soundings: too few to shape a sea floor";
    if (double(d.area.se.lon) - double(d.area.nw.lon) > M_PI)
        return "the soundings span more than 180 degrees of longitude (the area runs east from the westernmost "
               "sounding: soundings on both sides of the 180th meridian make it go round the globe)";
    return {};
}

}  // namespace testsupport
