// Sounding thinning and depth interpolation through the outside library.
//
// Soundings are thinned to one per small cell (size g = s / 1.41) with near
// neighbours removed by priority, then handed block by block (5 x 5 cells of
// size s) to the interpolation library, which writes grid values into a work
// file; the file is read back into GridRecords.  Values exchanged with the
// library are in thousandths of scene units, relative to the north-west corner.
//
// Not reentrant: the library's arrays are process-wide (the scene builder
// serialises builds).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace view3d {

#pragma pack(push, 1)
// The build area in scene plane coordinates.
struct AreaFrame {
    uint16_t kind;  // 0 = scene plane coordinates
    double x_nw;
    double x_se;
    double z_nw;
    double z_se;
    double cellSize;    // base cell size s, 4.0 scene units
    double mainLatDeg;  // MainLat in degrees
    double scale;
};
struct PlaneSounding {
    double x;
    double z;
    double Depth;
    int32_t Prior;  // compared as unsigned
};
struct GridRecord {
    int16_t i;
    int16_t j;
    int16_t kind;  // 0 = cell centre, non-zero = node
    double x;
    double z;
    double depth;
};
#pragma pack(pop)
static_assert(sizeof(AreaFrame) == 58 && sizeof(PlaneSounding) == 28 && sizeof(GridRecord) == 30);

struct SoundingList {
    int32_t count;
    PlaneSounding* items;
};

// Base cell size and the thinning cell factor (1 / 1.41).
inline constexpr double kBaseCellSize = 4.0;
inline constexpr double kThinningFactor = 0.7092198581560284;
// Capacity of each octant bucket.
inline constexpr int kBucketCapacity = 3000;

struct BucketEntry {
    double distance;  // squared, thousandths
    int32_t index;
};

// Keeps one sounding per thinning cell and removes near neighbours; the kept
// soundings move to the front (thinning-cell order, absolute coordinates).
// Gives their number; 0 when the cell arrays cannot be had.
int ThinSoundings(const AreaFrame& frame, int32_t count, PlaneSounding* soundings);

// Octant (0..7) of an offset (a along x, b along z) from a block centre.
int OctantOf(double a, double b);

// Shell sort of one bucket by squared distance.
void SortByDistance(int count, BucketEntry* entries);

// Hands the kept soundings to the library at `libraryPath`, block by block,
// then reads `workFile` into at most `capacity` records.  Gives the number of
// records; 0 when the library or one of its entries is missing.
int InterpolateDepthGrid(const AreaFrame& frame, int32_t count, const PlaneSounding* soundings, int64_t capacity,
                         GridRecord* buffer, const std::string& workFile, const std::string& libraryPath);

// Blocks along one axis: trunc(extent / s) div 5 (the blocks run 0 .. this, both included).
int64_t LastBlockIndex(double extent, double cellSize);

// The longest line of a work file (four numbers as the library writes them
// take far less); the file of `capacity` records is at most capacity times
// this many bytes.
inline constexpr size_t kWorkLineLimit = 255;

// Why a work file gave no records although the library wrote one.
enum class WorkFileProblem {
    None,
    Unreadable,  // it cannot be opened, or a read failed (nothing is kept)
    TooLarge,    // more bytes than `capacity` lines can hold: not ours
};

// One line of a work file ("i j k depth") as a record: false when it does not
// give three whole numbers in 32 bits and a finite depth, or its indices lie
// outside 0 .. maxI / maxJ, or its k is not 1 or 2.
bool ParseWorkLine(std::string_view line, const AreaFrame& frame, int64_t maxI, int64_t maxJ, GridRecord& out);

// Reads a work file into records through the platform's file layer (lines
// that ParseWorkLine refuses are skipped).  Gives the number of records
// stored, at most `capacity`; 0 with the problem when there is one.
int64_t ReadWorkFile(const std::string& path, const AreaFrame& frame, int64_t maxI, int64_t maxJ, int64_t capacity,
                     GridRecord* buffer, WorkFileProblem* problem = nullptr);

}  // namespace view3d
