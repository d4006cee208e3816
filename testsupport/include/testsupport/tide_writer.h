// Writer of tide data folders for tests and demos: a list of ports with
// their harmonic constants becomes "td_num.ntx", "td_crd.ntx" and
// "td_pnt.dat" laid out byte for byte as the tide reader expects them.  It is
// written apart from the reader on purpose, so that a fault in one is not
// copied into the other.
#pragma once

#include <istream>
#include <string>
#include <vector>

namespace tidegen {

struct Constituent {
    int number = 0;          // 0 mean level, 1..68 the constituent table
    double amplitude_m = 0;  // metres; a negative amplitude is written as its size with the phase turned by 180
    double phase_deg = 0;    // phase lag, degrees
};

struct Port {
    std::string name;        // single-byte (1251) text of at most 39 bytes; JSON names are UTF-8
    double latitude = 0;     // degrees, north positive
    double longitude = 0;    // degrees, east positive
    int zone = 0;            // hours: local time = UT - zone
    std::vector<Constituent> constituents;
};

// Reads a JSON array (or an object whose "ports" member is one) of
// {name, latitude, longitude, zone, constituents: [{number, amplitude_m, phase_deg}]}.
// Throws std::runtime_error with a readable message on malformed input: the
// port and member that is missing or of the wrong kind, and a latitude
// outside -90..90 degrees, a longitude outside -180..180, a zone outside
// -14..12 hours (the world's clocks) or a constituent number outside 0..68,
// with its value and range.
std::vector<Port> ParsePorts(std::istream& json);

// Writes the three files into `folder` (which must exist).  Throws
// std::runtime_error when a value does not fit its field or a file cannot be
// written.  Each file is written aside and renamed into place once all
// three are written: a failure never leaves a short file under a name, and
// one while writing leaves the folder as it was.
void WriteTideFiles(const std::string& folder, const std::vector<Port>& ports);

}  // namespace tidegen
