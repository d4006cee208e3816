// The scene builder: from the host's soundings, land polygons, area and
// scale to a complete scene record, in four numbered steps.
//
// Result 0 on success; otherwise 10 x e + k for the step k (1..4) that gave
// the inner result e, or k alone when something inside step k failed without
// a result of its own.  After a failure the record is empty, every working
// list is released, the work files are gone and the interpolation library
// is not loaded.  The host's arrays are never modified.
//
// Builds are serialised by a process-wide lock (the interpolation library's
// arrays are process-wide); each build keeps its work files in a private
// temporary folder that it removes at the end, and removes those that
// earlier builds could not remove or left when their process was killed.
#pragma once

#include <string>

#include "DepthGrid.h"
#include "SceneData.h"
#include "interfaces/bathyscope_records.h"

namespace view3d {

// Where the interpolation library is found; by default "sp.dll" in the host
// program's folder.
struct BuildEnvironment {
    std::string libraryPath;
};
BuildEnvironment DefaultBuildEnvironment();

int BuildScene(int32_t AmPnt, const Gr32_GeoDepPriorPnt_t* Pnts, int32_t AmLand, int32_t AmLandPnt,
               const int32_t* LandPntNums, const Gpoint_t* LandPnts, const Garea_t* Garea, const Gr32_Geo_t* Geo,
               SceneData& scene);
int BuildScene(int32_t AmPnt, const Gr32_GeoDepPriorPnt_t* Pnts, int32_t AmLand, int32_t AmLandPnt,
               const int32_t* LandPntNums, const Gpoint_t* LandPnts, const Garea_t* Garea, const Gr32_Geo_t* Geo,
               SceneData& scene, const BuildEnvironment& environment);

// The steps, for tests and benchmarks.
// 0, 1 (Geo or Garea missing, Scale or Relate not a positive number, datum
// refused) or 2 (|latitude of Garea.nw| >= 85 degrees).
int SetUpSceneProjection(const Gr32_Geo_t* Geo, const Garea_t* Garea, ProjectionRecord& projection);
// 0, 1 (argument missing) or 2 (a corner cannot be projected).
int MakeAreaFrame(const ProjectionRecord* projection, const Garea_t* Garea, AreaFrame& frame);

struct SceneInputs {
    int32_t AmPnt;
    const Gr32_GeoDepPriorPnt_t* Pnts;
    int32_t AmLand;
    int32_t AmLandPnt;
    const int32_t* LandPntNums;
    const Gpoint_t* LandPnts;
};
// 0 or the step's inner code (20, 12, 10 + s, 14); on failure both lists are released.
int ConvertSceneInputs(const SceneInputs& in, const AreaFrame& frame, const ProjectionRecord& projection,
                       SoundingList& soundings, PolyList& landOutlines);
// Grid record capacity for the area: room for a cell-centre and a node
// record per thinning cell with a margin, and at least for every cell of
// every block; -1 when an extent is negative or not a number.
int64_t GridRecordCapacity(const AreaFrame& frame);
// Whether the grid can hold the area at its scale: the cells that the
// area's blocks lay out (5 per block, the last block's cells included) span
// at most kMaxGridCells along each axis.
bool AreaFitsGrid(const AreaFrame& frame);
// 0 or the step's inner code (11, 21, 32, 10 x (10 x a + 1) + 3); 11 also
// for an area the grid cannot hold, decided before any thinning.
int BuildDepthGrid(const ProjectionRecord& projection, const AreaFrame& frame, SoundingList& soundings,
                   const PolyList& landOutlines, SceneData& scene, const BuildEnvironment& environment);

}  // namespace view3d
