// Depth surface assembly: the interpolated grid records and the land
// outlines become a complete scene record (heights, gap filling, grid
// geometry, land areas, coast polylines, surface and coast normals).
// Nothing of the record is written before the final fill, so a failure
// leaves it empty.
#pragma once

#include "DepthGrid.h"
#include "SceneData.h"

namespace view3d {

// Results of AssembleSurface.
enum AssembleResult {
    kAssembleOk = 0,
    kAssembleNoRecords = 1,
    kAssembleNoNodeOrCell = 2,
    kAssembleGridSize = 3,
    kAssembleNoMemory = 4,
    kAssembleNoList = 9,
};
inline constexpr int kMaxGridCells = 1000;
inline constexpr int kFillPasses = 10;

// The grid's origin and steps are those of the node lattice: start_x =
// x_nw + (imin + 1/2) s, stepx = s (likewise along z), whichever kind of
// record holds an extreme index and in whatever order the library wrote them.
// `records` may be modified (negative depths are raised to 0).
int AssembleSurface(int64_t n, GridRecord* records, const PolyList& landOutlines, const SceneRect& area,
                    double cellSize, const ProjectionRecord& projection, SceneData& scene);

// The four fan triangles around a cell centre (northern, eastern, southern,
// western edge) and their unit normals, each a triple (x, vertical, z).
void CellTriangleNormals(double X, double Z, double hx, double hz, double cell, double h00, double h01, double h10,
                         double h11, double out[4][3]);

// The horizontal wall normals of the coast polylines, one triple per point.
// A zero-length segment takes the normal of the nearest proper segment
// before it (or after it at the start of a polyline); a polyline without
// any proper segment keeps zero triples.
void CoastNormals(const PolyList& coast, double* normals);

}  // namespace view3d
