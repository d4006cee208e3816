// Writer of tide data folders.  See tide_writer.h.
#include "testsupport/tide_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <utility>

#include "platform/codepage.h"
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
void WriteFiles(const std::vector<std::pair<std::string, const std::string*>>& files) {
    std::vector<zl::FileReplacement> out(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string& bytes = *files[i].second;
        if (out[i].BeginNative(files[i].first) != ERROR_SUCCESS ||
            out[i].Write(bytes.data(), bytes.size()) != ERROR_SUCCESS)
            throw std::runtime_error("cannot write " + files[i].first);
    }
    for (size_t i = 0; i < files.size(); ++i)
        if (out[i].Commit() != ERROR_SUCCESS) throw std::runtime_error("cannot write " + files[i].first);
}

}  // namespace

std::vector<Port> ParsePorts(std::istream& in) {
    nlohmann::json doc;
    try {
        in >> doc;
        std::vector<Port> ports;
        const nlohmann::json& list = doc.is_array() ? doc : doc.at("ports");
        for (const auto& p : list) {
            Port port;
            const std::string name = p.at("name").get<std::string>();
            // The files hold single-byte names: a letter they cannot hold
            // is refused, never written as another one.
            const std::optional<std::string> ansi = zl::Utf8ToAnsiExact(name);
            if (!ansi)
                throw std::runtime_error("port name \"" + name + "\" has letters the code page (Windows-1251) cannot hold");
            port.name = *ansi;
            port.latitude = p.at("latitude").get<double>();
            port.longitude = p.at("longitude").get<double>();
            port.zone = p.at("zone").get<int>();
            for (const auto& c : p.at("constituents"))
                port.constituents.push_back(
                    {c.at("number").get<int>(), c.at("amplitude_m").get<double>(), c.at("phase_deg").get<double>()});
            ports.push_back(std::move(port));
        }
        return ports;
    } catch (const nlohmann::json::exception& e) {
        throw std::runtime_error(std::string("bad port list: ") + e.what());
    }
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
        Placed p{Minutes(port.latitude, 90, "latitude"), Minutes(port.longitude, 180, "longitude"),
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
