// HCRF volume generator: writes chart volumes byte for byte in the HCRF
// layout (descriptor, catalogue, code tables, chart headers, plans, notes,
// palettes, run-length tiles with CRC-32 trailers, update indexes) from a
// small description, for tests, benchmarks and the demo.  It shares no
// code with the reader: fields are formatted here, the CRC is its own
// table, and tiles are encoded from an image whose pixels encode their
// position, so a reader can check every pixel it decodes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace hcrfgen {

// A coordinate in thousandths of a minute (signed): the exact unit of the files.
using MilliMinutes = std::int32_t;
struct Vertex {
    MilliMinutes lat, lon;
};
double ToDegrees(MilliMinutes v);

struct CodeEntry {
    std::string code;  // 1 to 3 characters
    std::string text;
};

struct Plan {
    int subPlans = 1;            // 1 to 9
    bool markOnly = false;       // plan 0 only: the seven-separator mark
    std::string title = "Main plan";
    int scale = 50000;
    std::string projection = "MC";  // "MC", "TC", "PG" or anything else
    bool absentSection[4] = {false, true, false, false};  // coefficient sections written as "9..."
    std::vector<Vertex> outline;
    int testPoints = 2;
    int notes = 2;
    int blocks = -1;  // sub-plan blocks written; -1: subPlans
    // Coefficient sets (geo->map local, map->geo local, geo->map WGS, map->geo WGS): a set of
    // 26 values is written for every sub-plan; an empty set gets the generated pattern.
    std::vector<double> coefficients[4];
};

struct Chart {
    std::string id;
    std::string title = "Test chart";
    std::string dataVolume;  // the volume name that holds its files, or "UPDATE"
    int scale = 25000;
    int across = 3, down = 2;        // full-resolution tiles
    int lowAcross = 1, lowDown = 1;  // low-resolution tiles
    int seed = 0;                    // varies the image
    std::vector<Vertex> outline;
    std::vector<Plan> plans;  // plans[0] the main plan; size = plan count + 1
    std::string remarks;      // empty: an empty remarks section
    bool reverseTiles = false;   // index entries and streams written in reverse order
    bool writeFiles = true;      // false: catalogue only
    // Plan pointers of the catalogue: numbers in order (empty: 1 to plan count).
    std::vector<int> pointerNumbers;
    // On an update volume: tiles replaced by the update (update files only).
    std::vector<int> updatedTiles;
    // A picture instead of the generated pattern: colour codes 0 to 15, row
    // by row from the north-west corner, pictureWidth pixels a row (pixels
    // beyond the picture take code 0); `colours` (16 RGB triples, by code)
    // replaces the generated palettes.
    std::vector<std::uint8_t> picture;
    int pictureWidth = 0;
    std::vector<std::array<std::uint8_t, 3>> colours;
};

struct Volume {
    std::string product = "HCRF_A";
    std::string name = "VOLUME01";
    int year = 2003, month = 1, day = 15;
    std::string country = "GB";
    std::string volumeText = "Generated test volume";
    std::vector<Chart> charts;
    std::vector<CodeEntry> codes[7];  // topics 1 to 6
};

// The pixels of a chart image (full resolution; the low raster samples x*6, y*6).
std::uint8_t Pixel(int seed, int x, int y);
// The pixel of an updated tile.
std::uint8_t UpdatedPixel(int seed, int x, int y);

// The standard CRC-32 of bytes (its own table).
std::uint32_t Crc(const void* data, std::size_t length, std::uint32_t crc = 0);

// The three-character group folder of an identifier.
std::string Group(const std::string& id);
// Native path of a chart's files without extension: dir/RASCHTS/grp/ID/ID.
std::string ChartBase(const std::string& dir, const std::string& id);

// The CRCs the catalogue records for a chart: of its tile streams and of
// its merged index.  base: the chart as its base volume holds it; update:
// the tiles an update replaces (empty: none).
struct ChartCrcs {
    std::uint32_t rdf, cif;
};
ChartCrcs MergedCrcs(const Chart& chart, const std::vector<int>& updatedTiles);

// Writes a volume into a native folder (created).  Update volumes (product
// "HCRF_B") write .UPI/.UPR files for charts with updatedTiles and full
// files for charts with writeFiles; the catalogue of an update volume
// records the merged CRCs.  False on a write failure.  Each file is written
// aside and renamed into place, so no name ever holds a short file.
bool WriteVolume(const std::string& dir, const Volume& volume);

// The default code tables (six topics).
void DefaultCodes(Volume* volume);
// A chart with two plans (plan 2 with two sub-plans) and the usual outline.
Chart SampleChart(const std::string& id, const std::string& dataVolume, int seed);

// Gives every plan of the chart linear coefficient sets that map its outline's
// bounding box onto the full raster (north-west corner at pixel (0, 0)).
void GeoReference(Chart* chart);

// The standard set under dir: base volumes A1 and A2 (sharing a chart), an
// update volume B, a third-kind volume Z, and damaged copies of A1.
// Returns the folder names written, all eleven, or none when a volume could
// not be written or damaged whole (the writing stops there; what was
// written before stays for the caller to remove).  geoReferenced: every chart gets
// GeoReference's linear coefficient sets (for drawing by position).
std::vector<std::string> WriteStandardSet(const std::string& dir, bool geoReferenced = false);

// An allocator whose new elements are left as they come (a resize does not
// zero them): a picture's pixels are all written by its reader, and zeroing
// hundreds of megabytes first would be a long step that no stop can enter.
template <class T>
struct LeftAsTheyComeAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = LeftAsTheyComeAllocator<U>;
    };
    LeftAsTheyComeAllocator() = default;
    template <class U>
    LeftAsTheyComeAllocator(const LeftAsTheyComeAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

// An RGB picture, rows from the top, 3 bytes a pixel.
struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t, LeftAsTheyComeAllocator<std::uint8_t>> rgb;
};
// The largest picture made into a chart: its tiles of 128 pixels, and its
// low-resolution tiles of six of them, must fit the header's counts (at most
// 99 low-resolution tiles a side, so 594 tiles of 128 pixels); and the
// picture is held whole while it is made, about 5 bytes a pixel (its RGB
// and its colour codes), so at most kMaxPicturePixels (some 320 MB).
inline constexpr int kMaxPictureSide = 99 * 6 * 128;
inline constexpr std::int64_t kMaxPicturePixels = std::int64_t(8192) * 8192;
// Why a picture of width x height pixels cannot be made into a chart ("" when it can).
std::string PictureSizeProblem(std::int64_t width, std::int64_t height);
// Reads an 8-bit RGB or RGBA PNG file (alpha is dropped); false on failure,
// with *why saying what stands in the way: no PNG file, or a size that
// PictureSizeProblem refuses, found from the file's header before any
// pixel is read or memory for them is taken.  A stop (zl::InterruptRequested)
// ends the reading within a few kilobytes of the file: false then.
bool ReadPng(const std::string& path, Picture* picture, std::string* why = nullptr);
// The picture reduced to the 16 colours a chart palette of these volumes
// holds: the most used colours (on a 5-bit grid), every pixel mapped to the
// nearest of them.  False when a stop came first (looked at every 65536
// pixels), the codes then incomplete.
bool ReduceColours(const Picture& picture, std::vector<std::uint8_t>* codes,
                   std::vector<std::array<std::uint8_t, 3>>* colours);
// A base volume with one chart, ID `id`, that shows the picture between the
// bounds (degrees; south < north, west < east), linearly geo-referenced.
// Empty when the picture is empty or too large for the header's tile counts,
// or when a stop came while it was made.
std::vector<Volume> PictureVolume(const Picture& picture, const std::string& id, double south, double west,
                                  double north, double east);

// Damage helpers (native paths).
bool FlipByte(const std::string& file, std::int64_t offset);  // negative: from the end
bool Truncate(const std::string& file, std::int64_t size);
bool Remove(const std::string& file);
bool Overwrite(const std::string& file, std::int64_t offset, const std::string& bytes);

}  // namespace hcrfgen
