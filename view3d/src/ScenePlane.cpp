// Scene plane conversions, segment and polygon clipping, triangle normals.
#include "ScenePlane.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace view3d {

// Projects forward, moves the result to the nearest longitude wrap, then divides by R; when the
// projection fails it returns 1 and leaves plane untouched.
int GeoToPlane(const Gpoint_t& geo, PlanePoint& plane, const ProjectionRecord& record) {
    PlanePoint p{};
    if (ProjectForward(geo, p, record) != 0) return 1;
    NearestWrap(p, record);
    DivideByRelate(p, plane, record);
    return 0;
}

int GeoToScene(const Gpoint_t& geo, ScenePoint& scene, const ProjectionRecord& record) {
    PlanePoint p{};
    if (GeoToPlane(geo, p, record) != 0) return 1;
    // Plane points are (east, south) and scene points are (x southward, z eastward), so the two
    // values swap places: plane (3, 5) becomes x = 5, z = 3.
    scene = {p.y, p.x};
    return 0;
}

int PlaneToGeo(const PlanePoint& plane, Gpoint_t& geo, const ProjectionRecord& record) {
    PlanePoint p{};
    // Only the division by R is undone before the inverse projection, and no wrap is undone; the
    // inverse projection's result is returned as it is.
    MultiplyByRelate(plane, p, record);
    return ProjectInverse(p, geo, record);
}

int SceneToGeo(const ScenePoint& scene, Gpoint_t& geo, const ProjectionRecord& record) {
    // Swaps back, so z supplies the eastward value and x the southward one.
    return PlaneToGeo(PlanePoint{scene.z, scene.x}, geo, record);
}

int DivideByRelate(const PlanePoint& in, PlanePoint& out, const ProjectionRecord& record) {
    out = {in.x / record.R, in.y / record.R};
    return 0;
}

int MultiplyByRelate(const PlanePoint& in, PlanePoint& out, const ProjectionRecord& record) {
    out = {in.x * record.R, in.y * record.R};
    return 0;
}

namespace {

// One side, written once for both axes: `a` is the tested coordinate, `b`
// the interpolated one; `outside` tells whether a value lies beyond the bound.
template <double ScenePoint::*a, double ScenePoint::*b, class Outside>
int ClipSide(ScenePoint& p0, ScenePoint& p1, double bound, Outside outside) {
    const bool out0 = outside(p0.*a, bound);
    const bool out1 = outside(p1.*a, bound);
    if (out0 && out1) return 0;
    if (!out0 && !out1) return 1;
    // Exactly one point is outside here, so p0.*a and p1.*a differ and the divisor below is never
    // zero.
    if (out0) {
        // Slides p0 along the segment onto the bound. Testing x against bound 0 with p0 = (x −2, z
        // 0) and p1 = (x 2, z 4) gives p0.z = (0 − 2)(0 − 4)/(−2 − 2) + 4 = 2.
        p0.*b = (bound - p1.*a) * (p0.*b - p1.*b) / (p0.*a - p1.*a) + p1.*b;
        p0.*a = bound;
    } else {
        p1.*b = (bound - p0.*a) * (p1.*b - p0.*b) / (p1.*a - p0.*a) + p0.*b;
        p1.*a = bound;
    }
    return 2;
}

// The comparisons are strict, so a value equal to the bound is not outside and border points are
// kept.
constexpr auto kBelow = [](double v, double bound) { return v < bound; };
constexpr auto kAbove = [](double v, double bound) { return v > bound; };

// Each step sees the points as the earlier steps left them. A rejection returns at once, possibly
// after an earlier step has already moved a point.
int ClipSequence(ScenePoint& p0, ScenePoint& p1, const std::pair<ClipMember, double> (&steps)[4]) {
    bool allInside = true;
    for (const auto& [member, bound] : steps) {
        const int r = member(p0, p1, bound);
        if (r == 0) return 0;
        if (r != 1) allInside = false;
    }
    return allInside ? 1 : 2;
}

// Compares the raw bytes, so 0.0 and −0.0 count as different points.
bool SamePoint(const ScenePoint& a, const ScenePoint& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

int ClipXMin(ScenePoint& p0, ScenePoint& p1, double bound) {
    return ClipSide<&ScenePoint::x, &ScenePoint::z>(p0, p1, bound, kBelow);
}
int ClipXMax(ScenePoint& p0, ScenePoint& p1, double bound) {
    return ClipSide<&ScenePoint::x, &ScenePoint::z>(p0, p1, bound, kAbove);
}
int ClipZMin(ScenePoint& p0, ScenePoint& p1, double bound) {
    return ClipSide<&ScenePoint::z, &ScenePoint::x>(p0, p1, bound, kBelow);
}
int ClipZMax(ScenePoint& p0, ScenePoint& p1, double bound) {
    return ClipSide<&ScenePoint::z, &ScenePoint::x>(p0, p1, bound, kAbove);
}

int ClipSegmentToRect(ScenePoint& p0, ScenePoint& p1, const SceneRect& r) {
    const std::pair<ClipMember, double> steps[4] = {
        {ClipXMin, r.xmin}, {ClipZMin, r.zmin}, {ClipXMax, r.xmax}, {ClipZMax, r.zmax}};
    return ClipSequence(p0, p1, steps);
}

int ClipSegmentInRect(ScenePoint& p0, ScenePoint& p1, const SceneRect& r) {
    const std::pair<ClipMember, double> steps[4] = {
        {ClipXMin, r.xmin}, {ClipXMax, r.xmax}, {ClipZMin, r.zmin}, {ClipZMax, r.zmax}};
    return ClipSequence(p0, p1, steps);
}

int PointsInsideRect(int n, const ScenePoint* points, const SceneRect& r) {
    for (int i = 0; i < n; ++i) {
        const ScenePoint& p = points[i];
        if (!(r.xmin <= p.x && p.x <= r.xmax && r.zmin <= p.z && p.z <= r.zmax)) return 0;
    }
    return 1;
}

// Each edge is clipped on copies of its endpoints, and every kept edge writes both of its ends, so
// a vertex on the inner side appears twice (once as an edge's end, once as the next edge's start)
// until the collapse below.
int ClipPolygonOnce(int n, const ScenePoint* points, ClipMember member, double bound, ScenePoint* out) {
    int count = 0;
    for (int i = 0; i < n; ++i) {
        // The edge from the last point to the first comes first.
        ScenePoint p0 = points[(i + n - 1) % n];
        ScenePoint p1 = points[i];
        if (member(p0, p1, bound) == 0) continue;
        out[count++] = p0;
        out[count++] = p1;
    }
    int kept = 0;
    for (int i = 0; i < count; ++i)
        if (kept == 0 || !SamePoint(out[kept - 1], out[i])) out[kept++] = out[i];
    // The polygon is closed, so a last point equal to the first is dropped; a lone point is kept.
    if (kept > 1 && SamePoint(out[kept - 1], out[0])) --kept;
    return kept;
}

int ClipPolygonToRect(int n, const ScenePoint* points, const SceneRect& r, ScenePoint* work, ScenePoint* out,
                      int capacity) {
    if (n <= 0) return 0;
    // A polygon lying wholly inside is copied unchanged, or rejected with 0 when it does not fit
    // in out.
    if (PointsInsideRect(n, points, r)) {
        if (n > capacity) return 0;
        std::memcpy(out, points, sizeof(ScenePoint) * size_t(n));
        return n;
    }
    const std::pair<ClipMember, double> passes[4] = {
        {ClipXMin, r.xmin}, {ClipXMax, r.xmax}, {ClipZMin, r.zmin}, {ClipZMax, r.zmax}};
    // Passes alternate between the two buffers so that the last one ends in out.
    ScenePoint* buffers[2] = {out, work};
    const ScenePoint* in = points;
    int count = n;
    for (int pass = 0; pass < 4; ++pass) {
        // A pass may write twice its input before collapsing, so a triangle with capacity 12 keeps
        // going only while count is at most 6.
        if (2 * count > capacity) return 0;
        // Passes 0 and 2 write into work and passes 1 and 3 into out; the caller's points are only
        // read.
        ScenePoint* target = buffers[pass % 2 == 0 ? 1 : 0];
        count = ClipPolygonOnce(count, in, passes[pass].first, passes[pass].second, target);
        if (count == 0) return 0;
        in = target;
    }
    return count;  // the fourth pass wrote into out
}

// For example, P0 = (1, 0, 0), P1 = (0, 0, 0) and P2 = (0, 0, 1) give u = (1, 0, 0), w = (0, 0,
// −1) and the normal (0, −1, 0).
void TriangleNormal(const double* P0, const double* P1, const double* P2, double* out) {
    const double u[3] = {P0[0] - P1[0], P0[1] - P1[1], P0[2] - P1[2]};
    const double w[3] = {P1[0] - P2[0], P1[1] - P2[1], P1[2] - P2[2]};
    const double n[3] = {w[1] * u[2] - w[2] * u[1], w[2] * u[0] - w[0] * u[2], w[0] * u[1] - w[1] * u[0]};
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (int i = 0; i < 3; ++i) out[i] = n[i] / length;
}

}  // namespace view3d
