// The outside depth interpolation library "sp.dll" that the 3D view loads
// from the host program's folder for each depth-grid build.
//
// Exports, by ordinal (our loader looks ordinal N up as "Ordinal_N"):
//   1  DepthInterpXBlock: array X of 4040 doubles, directly followed by the
//      eight block parameters (32,320 bytes from the start of X);
//   2  array Y of 4040 doubles;
//   3  array Z of 4040 doubles;
//   4  DepthInterpRoutine, C calling convention.
// The arrays are process-wide: one interpolation runs at a time.
//
// One call hands over the points 1 .. m of X, Y and Z (element 0 is never
// used): X and Y are the point's offsets along the scene's x (southward) and
// z (eastward) axes from the area's north-west corner, Z its depth (metres,
// positive down), coordinates in thousandths of scene units.  The block
// parameters say which 5 x 5 cells to interpolate; m = 0 marks the closing
// call, after which the work file must hold the lines of every block handed
// over since the previous closing call.
//
// Work file: text, one value per line in the form "%d %d %d %lf": i, j, k,
// depth.  i counts interpolation cells along x and j along z from the
// north-west corner; k = 1 is a value at the lattice point (i s, j s), k = 2
// at ((i + 1/2) s, (j + 1/2) s), s being the cell size.  The file name the
// routine receives is a native path (a Windows-form path without a drive is
// the same).
#pragma once

#include <cstddef>

inline constexpr int kDepthInterpArraySize = 4040;
// Points per call: elements 1 .. 4039.
inline constexpr int kDepthInterpMaxPoints = kDepthInterpArraySize - 1;

// Indices of the eight block parameters.
enum DepthInterpParam {
    kDipPointCount = 0,   // m, the points of this call; 0.0 on the closing call
    kDipFirstCellX = 1,   // first cell index of the block along x
    kDipFirstCellZ = 2,   // first cell index along z
    kDipReserved3 = 3,    // 0.0
    kDipReserved4 = 4,    // 0.0
    kDipCellSize = 5,     // s in thousandths of scene units
    kDipCellsX = 6,       // cells of the block along x (5.0)
    kDipCellsZ = 7,       // cells along z (5.0)
    kDipParamCount = 8,
};

struct DepthInterpXBlock {
    double X[kDepthInterpArraySize];
    double Params[kDipParamCount];
};
static_assert(offsetof(DepthInterpXBlock, Params) == 32320);
static_assert(sizeof(DepthInterpXBlock) == 32384);

using DepthInterpRoutine = void (*)(const char* fileName);

inline constexpr unsigned kDepthInterpOrdinalX = 1;
inline constexpr unsigned kDepthInterpOrdinalY = 2;
inline constexpr unsigned kDepthInterpOrdinalZ = 3;
inline constexpr unsigned kDepthInterpOrdinalRoutine = 4;

// The work file's line format, one line per grid value: i, j, k and the depth.
inline constexpr const char* kDepthInterpLineFormat = "%d %d %d %lf";
