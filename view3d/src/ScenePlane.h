// Scene plane coordinates and clipping.
//
// A scene point is (x, z) in scene units: x = southing / R, z = easting / R
// from the projection's reference point (the area's north-west corner is
// (0, 0)), so x grows southward and z eastward; scene units are chart
// millimetres at the scene scale.  3D scene points are (x, height, z).
// Rectangles are closed: a point on the border is inside.  Nothing here
// allocates; every operation works on caller-owned values.
#pragma once

#include "Datums.h"

namespace view3d {

struct ScenePoint {
    double x;  // southward
    double z;  // eastward
};

struct SceneRect {
    double xmin, zmin, xmax, zmax;
};

// Forward projection, nearest longitude wrap, then division by R; (east, south).
// 1 when the point cannot be projected, else 0.
int GeoToPlane(const Gpoint_t& geo, PlanePoint& plane, const ProjectionRecord& record);
// GeoToPlane with the two values swapped into (x, z).
int GeoToScene(const Gpoint_t& geo, ScenePoint& scene, const ProjectionRecord& record);
// Plane point (east, south) already divided by R back to geographic; 0.
int PlaneToGeo(const PlanePoint& plane, Gpoint_t& geo, const ProjectionRecord& record);
int SceneToGeo(const ScenePoint& scene, Gpoint_t& geo, const ProjectionRecord& record);
int DivideByRelate(const PlanePoint& in, PlanePoint& out, const ProjectionRecord& record);
int MultiplyByRelate(const PlanePoint& in, PlanePoint& out, const ProjectionRecord& record);

// One side of a rectangle: 0 both points outside (nothing changes), 1 both
// inside (nothing changes), 2 the one outside point was moved onto the bound.
using ClipMember = int (*)(ScenePoint& p0, ScenePoint& p1, double bound);
int ClipXMin(ScenePoint& p0, ScenePoint& p1, double bound);
int ClipXMax(ScenePoint& p0, ScenePoint& p1, double bound);
int ClipZMin(ScenePoint& p0, ScenePoint& p1, double bound);
int ClipZMax(ScenePoint& p0, ScenePoint& p1, double bound);

// Sides in the order x min, z min, x max, z max; 0 rejected, 1 untouched, 2 cut.
int ClipSegmentToRect(ScenePoint& p0, ScenePoint& p1, const SceneRect& rect);
// The same in the order x min, x max, z min, z max.
int ClipSegmentInRect(ScenePoint& p0, ScenePoint& p1, const SceneRect& rect);
// 1 when every point lies in the rectangle (n = 0 gives 1), else 0.
int PointsInsideRect(int n, const ScenePoint* points, const SceneRect& rect);
// Clips the closed polygon against one side; gives the number of points
// written to out (room for 2 n points), runs of equal points collapsed.
int ClipPolygonOnce(int n, const ScenePoint* points, ClipMember member, double bound, ScenePoint* out);
// The polygon clipped to the rectangle in out; work and out hold `capacity`
// points each (12 for a triangle).  0 when nothing is left, or when a pass
// could need more than `capacity` points.
int ClipPolygonToRect(int n, const ScenePoint* points, const SceneRect& rect, ScenePoint* work, ScenePoint* out,
                      int capacity);

// Unit normal w x u of the triangle, u = P0 - P1, w = P1 - P2 (points as
// three doubles each).  The length is not checked: a degenerate triangle
// gives 0/0 components.
void TriangleNormal(const double* P0, const double* P1, const double* P2, double* out);

}  // namespace view3d
