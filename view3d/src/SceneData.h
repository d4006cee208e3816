// The scene record: everything the engine needs to draw one built area,
// filled by the scene builder and deep-copied by the engine.
//
// Coordinates are scene plane coordinates (ScenePlane.h): x southward, z
// eastward, heights upward.  Height = maxdep / 2 - depth (mindep is 0), so
// depth 0 and land lie at +range/2 and the deepest value at -range/2.
// Normal triples are (x, vertical, z).
//
// A record is either empty (all zero) or complete.  It owns its five arrays
// and the arrays of its two lists, all from the C heap; 64-bit note: the
// pointer fields are 8 bytes wide, so the record is larger than in the
// 32-bit Windows layout (it is never written to a file).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Datums.h"
#include "ScenePlane.h"

namespace view3d {

struct HeightEntry {
    int32_t known;  // 1 = from the data or the fill passes, 0 = still unknown
    double height;
};

// Tags of runs.
enum PolyTag : int32_t {
    kTagPolyline = 0,   // coast polylines, land outlines
    kTagTriangles = 1,  // separate triangles, three points each
    kTagFan = 2,        // triangle fan
    kTagStrip = 3,      // triangle strip
    kTagConvex = 4,     // a triangle clipped to the grid rectangle (at most 7 points)
};

// A flat store of point runs, each with a count and a tag.
struct PolyList {
    int32_t pointsUsed;
    int32_t runsUsed;
    int32_t* counts;     // points of each run
    int32_t* tags;       // tag of each run
    ScenePoint* points;  // runs one after another
    int32_t pointCapacity;
    int32_t runCapacity;
};

struct SceneData {
    ProjectionRecord projection;
    SceneRect area;  // {x, z of the north-west corner, x, z of the south-east corner}
    int32_t amcol;   // grid cells along x (1..1000)
    int32_t amrow;   // grid cells along z (1..1000)
    double start_x;  // x of node row 0
    double start_y;  // z of node column 0
    double stepx;
    double stepy;
    double maxdep;
    double mindep;
    double depthRange;  // maxdep - mindep
    double xExtent;     // amcol * stepx
    double zExtent;     // amrow * stepy
    double extentSum;   // xExtent + zExtent
    HeightEntry* cellHeights;  // amcol x amrow, cell (i, j) at i * amrow + j
    HeightEntry* nodeHeights;  // (amcol+1) x (amrow+1), node (i, j) at i * (amrow+1) + j
    double* cellNormals;       // a triple per cell
    double* nodeNormals;       // a triple per node
    double* coastNormals;      // a triple per coast point, null when there are none
    PolyList landAreas;
    PolyList coastLines;
};

// Zeroed C-heap block of count elements of `size` bytes; null when the count
// is negative, the product overflows, or the allocation fails (also when the
// failure point "bathyscope.alloc" is armed).  A count of 0 gives null.
void* AllocZeroed(int64_t count, size_t size);
// Same without zeroing (the list arrays).
void* AllocRaw(int64_t count, size_t size);

// The grid arrays of a scene and a build's large working arrays: those given
// back are kept (a few megabytes at most) for the next build, which asks for
// the same sizes when it builds an area of the same size, so that it does
// not fault in fresh pages again (a page fault a page, on some machines as
// long as the rest of the build).  AllocSceneArray answers as AllocZeroed
// (zeroed) or AllocRaw does, with the same failure point; FreeSceneArray
// takes back an array of count x size bytes from either (null is ignored);
// ReleaseKeptSceneArrays frees those kept (a closing view leaves none).
void* AllocSceneArray(int64_t count, size_t size, bool zeroed);
void FreeSceneArray(void* array, int64_t count, size_t size);
void ReleaseKeptSceneArrays();

// A working array that its owner (a thread's, between builds) keeps from one
// use to the next, so that a build does not fault in its large arrays afresh
// each time.  Get answers as AllocRaw does (the same failure point; the
// contents are what the last use left); Release gives back all but a modest
// room.
class ScratchBuffer {
public:
    ScratchBuffer() = default;
    ScratchBuffer(const ScratchBuffer&) = delete;
    ScratchBuffer& operator=(const ScratchBuffer&) = delete;
    ~ScratchBuffer() { std::free(data_); }
    void* Get(int64_t count, size_t size);
    void Release();

private:
    void* data_ = nullptr;
    size_t bytes_ = 0;
};

// List operations: 0 on success, 1 on failure (list unchanged).
int PolyListInit(int32_t pointCapacity, int32_t runCapacity, PolyList& list);
int PolyListBegin(PolyList& list, int32_t tag, int32_t n, const ScenePoint* points);
int PolyListAppend(PolyList& list, int32_t n, const ScenePoint* points);
void PolyListFree(PolyList& list);
int PolyListCopy(const PolyList* source, PolyList* destination);

// Always 0; safe on an empty record.
int SceneDataFree(SceneData& record);
// Deep copy into a destination that holds nothing; 1 (destination empty)
// when either is null or any copy fails, the two lists included.
int SceneDataCopy(const SceneData* source, SceneData* destination);

}  // namespace view3d
