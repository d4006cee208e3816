// The packed records of the HCRF chart media as the reader hands them on:
// descriptor, catalogue, header, plan, notes, palette, lookup and tile-index
// records.  These layouts cross the Tessel interfaces as raw bytes, so each
// is packed, little-endian, with its size and key offsets asserted.  Dates
// are OLE automation dates; DBL_MAX stands for "no value".
#pragma once

#include <cfloat>
#include <cstddef>
#include <cstdint>

#include "platform/wintypes.h"

namespace rasterdb {

inline constexpr double kNoValue = DBL_MAX;

#pragma pack(push, 1)

// Readme.cdv, 534 bytes.
struct VolumeDescriptorRecord {
    uint32_t country;
    char name[11];
    double issueDate;
    int32_t productType;
    char shortText[6];
    char volumeText[501];
};
static_assert(sizeof(VolumeDescriptorRecord) == 534);
static_assert(offsetof(VolumeDescriptorRecord, issueDate) == 15);
static_assert(offsetof(VolumeDescriptorRecord, volumeText) == 33);

// The 35-byte description of a framed file (notes and palette files).
struct FileDescriptionRecord {
    uint32_t code;
    char chartId[9];
    double firstDate;
    double secondDate;
    char edition[6];
};
static_assert(sizeof(FileDescriptionRecord) == 35);

// Chart.cat chart record, 183 bytes.
struct CatChartDescription {
    uint32_t code;
    char chartId[9];
    double date1, date2, date3, date4;
    char shortText[6];
    char title[101];
    uint32_t ntomYear;
    uint32_t ntomNumber;
    int32_t planCount;
    char dataVolume[11];
    int32_t scale;
    uint32_t code2;
};
static_assert(sizeof(CatChartDescription) == 183);
static_assert(offsetof(CatChartDescription, planCount) == 160);
static_assert(offsetof(CatChartDescription, dataVolume) == 164);
static_assert(offsetof(CatChartDescription, code2) == 179);

// Plan.cat plan record, 134 bytes.
struct CatPlanDescription {
    uint32_t code;
    char chartId[9];
    double date;
    int32_t planNumber;
    int32_t scale;
    uint32_t code2;
    char title[101];
};
static_assert(sizeof(CatPlanDescription) == 134);
static_assert(offsetof(CatPlanDescription, title) == 33);

// Chart header record, 756 bytes.
struct ChartHeaderRecord {
    CatChartDescription catalogue;
    double headerDate;
    char edition[6];
    uint32_t ntomYear;
    uint32_t ntomNumber;
    uint32_t code1;
    uint32_t code2;
    int32_t int1;
    int32_t int2;
    int32_t int3;
    int32_t int4;
    double real1;
    int32_t tilesAcross;
    int32_t tilesDown;
    int32_t lowTilesAcross;
    int32_t lowTilesDown;
    char remarks[501];
    uint8_t digitPair1;
    uint8_t digitPair2;
};
static_assert(sizeof(ChartHeaderRecord) == 756);
static_assert(offsetof(ChartHeaderRecord, tilesAcross) == 237);
static_assert(offsetof(ChartHeaderRecord, lowTilesDown) == 249);
static_assert(offsetof(ChartHeaderRecord, remarks) == 253);

// Sub-plan description, 320 bytes.
struct PlanDescriptionRecord {
    CatPlanDescription catalogue;
    double frameDate1;
    double frameDate2;
    int32_t frameNumber;
    char edition[6];
    int32_t subPlanIndex;
    int32_t subPlanCount;
    uint32_t projection;
    char text[31];
    double real1;
    double real2;
    uint8_t projectionParameters[52];
    uint32_t code3;
    uint8_t byte218;
    uint32_t code4;
    uint32_t code5;
    uint32_t code6;
    double latitudeShift;
    double longitudeShift;
    double real3;
    double real4;
};
static_assert(sizeof(PlanDescriptionRecord) == 320);
static_assert(offsetof(PlanDescriptionRecord, subPlanIndex) == 160);
static_assert(offsetof(PlanDescriptionRecord, projection) == 168);
static_assert(offsetof(PlanDescriptionRecord, projectionParameters) == 219);
static_assert(offsetof(PlanDescriptionRecord, code3) == 271);
static_assert(offsetof(PlanDescriptionRecord, latitudeShift) == 288);

struct NoteEntry {
    uint32_t noteType;
    int32_t values[4];
    int32_t digit;
};
static_assert(sizeof(NoteEntry) == 24);

struct TestPointRecord {
    double latitude;
    double longitude;
    int32_t first;
    int32_t second;
};
static_assert(sizeof(TestPointRecord) == 24);

struct LookupEntry {
    uint8_t kind;
    uint8_t colour1;
    uint8_t colour2;
    uint8_t colour3;
    uint16_t count;
};
static_assert(sizeof(LookupEntry) == 6);

// Tile table element: where tile i's code stream lies in its tile file.
struct TileInfo {
    uint16_t length;
    uint16_t zero;
    uint32_t offset;
};
static_assert(sizeof(TileInfo) == 8);

struct RgbQuad {
    uint8_t blue, green, red, reserved;
};
static_assert(sizeof(RgbQuad) == 4);

#pragma pack(pop)

inline constexpr int kTileSide = 128;
inline constexpr int kTilePixels = kTileSide * kTileSide;
inline constexpr int kMaxTilesPerSide = 256;

}  // namespace rasterdb
