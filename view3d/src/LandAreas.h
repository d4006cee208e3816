// Land areas and coast polylines of one scene, limited to the grid rectangle.
//
// Each land polygon (scene plane points, treated as closed) gives the coast
// polylines along which the walls stand and, through the GLU polygon
// tessellator (odd winding rule; it needs no OpenGL context), triangles,
// fans and strips; ClipLandAreas keeps the primitives inside the grid
// rectangle and cuts the others into convex pieces at its border.
#pragma once

#include "SceneData.h"

namespace view3d {

// Appends the stretches of the polygon inside the rectangle as open
// polylines (tag 0).  Points or polylines beyond the list's capacity are not
// stored (a polyline whose start did not fit receives no points either).
void BuildCoastPolylines(int n, const ScenePoint* vertices, const SceneRect& rect, PolyList& coast);
// Appends the polygon's triangles (tag 1), fans (2) and strips (3).  1 when
// no tessellator can be created, else 0.  A polygon whose vertex copies
// cannot be allocated adds nothing.
int TessellateLand(int n, const ScenePoint* vertices, PolyList& tessellation);
// Copies primitives lying in the rectangle and adds the clipped triangles of
// the others as convex polygons (tag 4).  0, or 1 when the land list is full.
int ClipLandAreas(const PolyList& tessellation, const SceneRect& rect, PolyList& land);

}  // namespace view3d
