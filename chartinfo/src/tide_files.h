// Tide data files: the port index "td_num.ntx", the position index
// "td_crd.ntx" and the port data file "td_pnt.dat" of one folder.
//
// The reader opens the three files once (through the platform's file layer,
// so its "files.open" and "files.read" fault points reach it), keeps both indexes in memory and
// "td_pnt.dat" open, and loads one port's header and harmonic constituents
// at a time.  Nothing read from the files is trusted: record counts are
// checked against file sizes, header offsets against the data file, port
// names must end inside their field (an empty name is a name), a port's
// constituent numbers must lie within 0 to 68 (one listed twice gives two
// entries, both summed), and an index record's position must lie
// within 90 degrees of latitude and 180 degrees of longitude.  A damaged port (its index record or its
// data) is reported as not found and the other ports stay usable; an index
// that does not hold the records its size promises refuses the opening.
// Nothing ever reads outside the data.  A port header's own position is not
// checked here: only the sun times need it (see TideEngine).
//
// All numbers in the files are little-endian; positions are whole minutes of
// arc (north and east positive).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "file_reads.h"

namespace chartinfo {

#pragma pack(push, 1)
// One record of both index files (10 bytes, little-endian).
struct TideIndexRecord {
    std::uint16_t reserved;   // not used
    std::int16_t latitude;    // minutes of arc, north positive
    std::int16_t longitude;   // minutes of arc, east positive
    std::int32_t offset;      // byte offset of the port header in "td_pnt.dat" (td_crd.ntx only)
};
static_assert(sizeof(TideIndexRecord) == 10);
static_assert(offsetof(TideIndexRecord, latitude) == 2);
static_assert(offsetof(TideIndexRecord, longitude) == 4);
static_assert(offsetof(TideIndexRecord, offset) == 6);

// Port header in "td_pnt.dat" (46 bytes).
struct TidePortHeader {
    char name[40];            // single-byte text, zero-terminated inside the field
    std::int16_t latitude;    // minutes
    std::int16_t longitude;   // minutes
    std::int8_t zone;         // hours: local time = UT - zone
    std::int8_t count;        // constituent records that follow; 0 or less: none
};
static_assert(sizeof(TidePortHeader) == 46);
static_assert(offsetof(TidePortHeader, latitude) == 40);
static_assert(offsetof(TidePortHeader, zone) == 44);
static_assert(offsetof(TidePortHeader, count) == 45);

// One harmonic constituent of a port (6 bytes).
struct TideConstituentRecord {
    std::int16_t number;       // 0 mean level, 1..68 the rows of the constituent table
    std::uint16_t phase;       // phase lag g, tenths of a degree
    std::uint16_t amplitude;   // amplitude H, millimetres
};
static_assert(sizeof(TideConstituentRecord) == 6);
#pragma pack(pop)

inline constexpr int kTideConstituentCount = 69;    // numbers 0..68
inline constexpr int kMaxTidePorts = 32767;         // the port count is a signed 16-bit number
inline constexpr std::size_t kMaxTideFolderLength = 240;
inline constexpr int kMaxTideLatitude = 90 * 60;    // minutes of arc, either side of the equator
inline constexpr int kMaxTideLongitude = 180 * 60;  // minutes of arc, either side of Greenwich

// Whether a position in minutes lies on the earth (the poles and the
// antimeridian from either side included).
constexpr bool TidePositionValid(int latitude, int longitude) {
    return latitude >= -kMaxTideLatitude && latitude <= kMaxTideLatitude && longitude >= -kMaxTideLongitude &&
           longitude <= kMaxTideLongitude;
}

// The search key of a position: latitude and longitude as unsigned 16-bit
// halves, longitude high, so that ports order by longitude, then latitude.
constexpr std::uint32_t TideKey(std::int16_t latitude, std::int16_t longitude) {
    return std::uint32_t(std::uint16_t(latitude)) + 65536u * std::uint32_t(std::uint16_t(longitude));
}
inline std::uint32_t TideKey(const TideIndexRecord& r) { return TideKey(r.latitude, r.longitude); }

// One entry of a loaded port's constituent list.
struct PortConstituent {
    double V = 0;     // argument, radians
    double u = 0;     // nodal phase correction, radians
    double f = 1;     // nodal amplitude factor
    double g = 0;     // phase lag, radians
    double H = 0;     // amplitude, centimetres
    int number = 0;   // 0..68
};

class TideFiles {
public:
    TideFiles() = default;
    ~TideFiles() { Close(); }
    TideFiles(const TideFiles&) = delete;
    TideFiles& operator=(const TideFiles&) = delete;

    // Opens the three files of a folder (single-byte text; Windows form
    // accepted).  0 on success, -1 when the folder is empty or longer than
    // 240 characters, a file is missing or unreadable, or the indexes do not
    // hold the records their sizes promise.  A failure leaves the reader
    // closed.
    int Open(std::string_view folder);
    void Close();
    bool IsOpen() const { return data_.IsOpen(); }

    int PortCount() const { return int(byNumber_.size()); }
    // Record i of "td_num.ntx"; false when i is outside 0..count-1.
    bool PortRecord(int i, TideIndexRecord* out) const;

    // Finds the port whose position is that of `key` (only latitude and
    // longitude are used) and reads its header and constituents.  False when
    // the position is off the earth or not indexed, or the port's data is
    // damaged (its name unterminated, its constituents beyond the
    // file or out of range); `header` and `list` are
    // then left as they were.
    bool LoadPortConstants(const TideIndexRecord& key, TidePortHeader* header,
                           std::vector<PortConstituent>* list) const;

private:
    bool ReadAt(std::uint64_t offset, void* buffer, std::size_t size) const;

    std::vector<TideIndexRecord> byNumber_;    // "td_num.ntx"
    std::vector<TideIndexRecord> byPosition_;  // "td_crd.ntx", ascending by key
    // "td_pnt.dat" stays open for the life of the reader; a data file of
    // ordinary size is also held in memory, so loading a port costs no
    // system call.
    static constexpr std::uint64_t kMaxCachedData = 64u << 20;
    InputFile data_;
    std::uint64_t dataSize_ = 0;
    std::vector<char> dataCopy_;
};

// The process-wide files shared by every tide object of the library.  The
// first successful opening serves the whole process: once open, later calls
// return true at once whatever their folder.
TideFiles& ProcessTideFiles();
bool OpenProcessTideFilesOnce(std::string_view folder);

}  // namespace chartinfo
