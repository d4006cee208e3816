// Writer of tide data folders.  See tide_writer.h.
#include "testsupport/tide_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <climits>
#include <optional>
#include <stdexcept>
#include <utility>

#include "platform/codepage.h"
#include "platform/errortext.h"
#include "platform/files.h"

namespace tidegen {

namespace {

void Put16(std::string& out, int v) {
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}
void Put32(std::string& out, std::int64_t v) {
    for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xFF);
}

int Minutes(double degrees, double limit, const char* what) {
    if (!(std::fabs(degrees) <= limit)) throw std::runtime_error(std::string(what) + " out of range");
    return int(std::lround(degrees * 60.0));
}

struct Placed {
    int latitude, longitude;  // minutes
    std::int64_t offset;
};

std::uint32_t Key(const Placed& p) { return std::uint32_t(std::uint16_t(p.latitude)) | (std::uint32_t(std::uint16_t(p.longitude)) << 16); }

std::string IndexRecord(const Placed& p) {
    std::string r;
    Put16(r, 0);
    Put16(r, p.latitude);
    Put16(r, p.longitude);
    Put32(r, p.offset);
    return r;
}

// The three files are written aside first and renamed into place only when
// all of them are written (platform/files.h): a failure while writing leaves
// the folder as it was, and no name ever holds a short file.
// Why `file` was not written, in words: a full disk (or quota) is named
// with the folder whose disk it is and what to do, any other error by its
// text.
[[noreturn]] void CannotWrite(const std::string& file, DWORD error) {
    if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) {
        const size_t cut = file.find_last_of('/');
        const std::string folder = cut == std::string::npos ? "." : cut == 0 ? "/" : file.substr(0, cut);
        throw std::runtime_error("cannot write " + file + ": the disk of " + folder +
                                 " is full: free room on it and run the same command again");
    }
    throw std::runtime_error("cannot write " + file + " (" + zl::ErrorText(HRESULT_FROM_WIN32(error)) + ")");
}

void WriteFiles(const std::vector<std::pair<std::string, const std::string*>>& files) {
    std::vector<zl::FileReplacement> out(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string& bytes = *files[i].second;
        DWORD e = out[i].BeginNative(files[i].first);
        if (e == ERROR_SUCCESS) e = out[i].Write(bytes.data(), bytes.size());
        if (e != ERROR_SUCCESS) CannotWrite(files[i].first, e);
    }
    for (size_t i = 0; i < files.size(); ++i)
        if (const DWORD e = out[i].Commit(); e != ERROR_SUCCESS) CannotWrite(files[i].first, e);
}

}  // namespace

namespace {

using Json = nlohmann::json;

// The highest constituent number: 0 is the mean level, 1 to 68 the rows of
// the prediction's constituent table.
constexpr int kLastConstituent = 68;

// A member of a port or constituent object, named with where it is missing
// or of the wrong kind, never with the JSON library's own words.
const Json& Member(const Json& object, const char* key, const std::string& where) {
    if (!object.is_object()) throw std::runtime_error("bad port list: " + where + " is no JSON object");
    const auto it = object.find(key);
    if (it == object.end()) throw std::runtime_error("bad port list: " + where + " has no \"" + key + "\"");
    return *it;
}

double Number(const Json& object, const char* key, const std::string& where) {
    const Json& v = Member(object, key, where);
    if (!v.is_number()) throw std::runtime_error("bad port list: \"" + std::string(key) + "\" of " + where + " is no number");
    return v.get<double>();
}

// A whole number within [lowest, highest]; one out of it is named with the range.
int Whole(const Json& object, const char* key, const std::string& where, int lowest, int highest) {
    const Json& v = Member(object, key, where);
    const std::string named = "\"" + std::string(key) + "\" of " + where;
    if (!v.is_number_integer()) throw std::runtime_error("bad port list: " + named + " is no whole number");
    const std::int64_t n = v.is_number_unsigned() && v.get<std::uint64_t>() > std::uint64_t(INT64_MAX)
                               ? INT64_MAX
                               : v.get<std::int64_t>();
    if (n < lowest || n > highest)
        throw std::runtime_error("bad port list: " + named + " is " + v.dump() + "; it takes " +
                                 std::to_string(lowest) + " to " + std::to_string(highest));
    return int(n);
}

// A number within [lowest, highest] of the unit; one out of it is named with the range.
double Within(const Json& object, const char* key, const std::string& where, double lowest, double highest,
              const char* unit) {
    const double v = Number(object, key, where);
    if (v >= lowest && v <= highest) return v;
    char range[64];
    std::snprintf(range, sizeof range, "%g to %g %s", lowest, highest, unit);
    throw std::runtime_error("bad port list: \"" + std::string(key) + "\" of " + where + " is " +
                             Member(object, key, where).dump() + "; it takes " + range);
}

// The zones of the world's clocks, as a port's zone counts them (local time
// = UT minus the zone): UT+14 to UT-12.  The sun times shift an event by the
// zone and fold it into one day, so a zone beyond these would show a
// sunset before its sunrise, though the file's byte would hold it.
constexpr int kEarliestZone = -14, kLatestZone = 12;

}  // namespace

std::vector<Port> ParsePorts(std::istream& in) {
    Json doc;
    try {
        in >> doc;
    } catch (const Json::parse_error& e) {
        throw std::runtime_error("bad port list: it is no JSON text (byte " + std::to_string(e.byte) + ")");
    }
    const Json& list = doc.is_array() ? doc : Member(doc, "ports", "the port list");
    if (!list.is_array()) throw std::runtime_error("bad port list: \"ports\" is no JSON array");
    std::vector<Port> ports;
    for (size_t i = 0; i < list.size(); ++i) {
        const Json& p = list[i];
        std::string where = "port " + std::to_string(i + 1);
        const Json& nameValue = Member(p, "name", where);
        if (!nameValue.is_string()) throw std::runtime_error("bad port list: \"name\" of " + where + " is no text");
        const std::string name = nameValue.get<std::string>();
        // The files end a name at a NUL: the port would lose the rest.
        if (name.find('\0') != std::string::npos)
            throw std::runtime_error("bad port list: \"name\" of " + where + " holds a NUL character, which a port "
                                     "name cannot hold");
        where += " (\"" + name + "\")";
        Port port;
        // The files hold single-byte names: a letter they cannot hold
        // is refused, never written as another one.
        const std::optional<std::string> ansi = zl::Utf8ToAnsiExact(name);
        if (!ansi)
            throw std::runtime_error("port name \"" + name + "\" has letters the code page (Windows-1251) cannot hold");
        port.name = *ansi;
        port.latitude = Within(p, "latitude", where, -90, 90, "degrees");
        port.longitude = Within(p, "longitude", where, -180, 180, "degrees");
        port.zone = Whole(p, "zone", where, kEarliestZone, kLatestZone);
        const Json& constituents = Member(p, "constituents", where);
        if (!constituents.is_array())
            throw std::runtime_error("bad port list: \"constituents\" of " + where + " is no JSON array");
        for (size_t k = 0; k < constituents.size(); ++k) {
            const std::string at = "constituent " + std::to_string(k + 1) + " of " + where;
            const Json& c = constituents[k];
            // A number the prediction has no row for would make a port no
            // reader can load.
            const int number = Whole(c, "number", at, 0, kLastConstituent);
            port.constituents.push_back({number, Number(c, "amplitude_m", at), Number(c, "phase_deg", at)});
        }
        ports.push_back(std::move(port));
    }
    return ports;
}

void WriteTideFiles(const std::string& folder, const std::vector<Port>& ports) {
    if (ports.size() > 32767) throw std::runtime_error("too many ports");
    std::string data;
    std::vector<Placed> placed;
    for (const Port& port : ports) {
        if (port.name.size() > 39)
            throw std::runtime_error("port name longer than 39 bytes: " + zl::AnsiToUtf8(port.name));
        if (port.zone < -128 || port.zone > 127) throw std::runtime_error("zone out of range");
        if (port.constituents.size() > 69) throw std::runtime_error("more than 69 constituents");
        const std::string named = "port \"" + zl::AnsiToUtf8(port.name) + "\": ";
        Placed p{Minutes(port.latitude, 90, (named + "latitude").c_str()),
                 Minutes(port.longitude, 180, (named + "longitude").c_str()),
                 std::int64_t(data.size())};
        placed.push_back(p);
        std::string name = port.name;
        name.resize(40, '\0');
        data += name;
        Put16(data, p.latitude);
        Put16(data, p.longitude);
        data += char(std::int8_t(port.zone));
        data += char(std::int8_t(port.constituents.size()));
        for (const Constituent& c : port.constituents) {
            double amplitude = c.amplitude_m, phase = c.phase_deg;
            if (amplitude < 0) {
                amplitude = -amplitude;
                phase += 180.0;
            }
            const long mm = std::lround(amplitude * 1000.0);
            if (mm > 65535) throw std::runtime_error("amplitude too large");
            long tenths = std::lround(std::fmod(phase, 360.0) * 10.0);
            tenths = ((tenths % 3600) + 3600) % 3600;
            Put16(data, c.number);
            Put16(data, int(tenths));
            Put16(data, int(mm));
        }
    }
    if (data.size() > 0x7FFFFFFF) throw std::runtime_error("port data too large");

    std::string byNumber, byPosition;
    for (const Placed& p : placed) byNumber += IndexRecord(p);
    std::vector<Placed> sorted = placed;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Placed& a, const Placed& b) { return Key(a) < Key(b); });
    for (const Placed& p : sorted) byPosition += IndexRecord(p);

    const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    WriteFiles({{base + "td_num.ntx", &byNumber}, {base + "td_crd.ntx", &byPosition}, {base + "td_pnt.dat", &data}});
}

}  // namespace tidegen
