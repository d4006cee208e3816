// Coast polylines, land tessellation through GLU and clipping of the land
// primitives to the grid rectangle, checked by the area they cover.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "LandAreas.h"

namespace view3d {
namespace {

// Half the absolute cross product of b - a and c - a in the x-z plane, so winding does not matter.
// For (10, 10), (10, 30), (30, 30): 0 * 20 - 20 * 20 = -400, which gives 200.
double TriangleArea(const ScenePoint& a, const ScenePoint& b, const ScenePoint& c) {
    return std::fabs((b.x - a.x) * (c.z - a.z) - (c.x - a.x) * (b.z - a.z)) / 2;
}

// Area covered by the runs of a land list (tags 1 to 4).
double CoveredArea(const PolyList& l) {
    double area = 0;
    int offset = 0;
    // Runs lie back to back in `points`, so each run starts where the counts of the earlier runs
    // end. A tag other than the four below adds nothing.
    for (int r = 0; r < l.runsUsed; ++r) {
        const ScenePoint* p = l.points + offset;
        const int n = l.counts[r];
        offset += n;
        switch (l.tags[r]) {
            case kTagTriangles:
                // Each three points make a separate triangle, and a last group of one or two
                // points is dropped.
                for (int t = 0; t + 2 < n; t += 3) area += TriangleArea(p[t], p[t + 1], p[t + 2]);
                break;
            case kTagFan:
                for (int i = 1; i + 1 < n; ++i) area += TriangleArea(p[0], p[i], p[i + 1]);
                break;
            case kTagStrip:
                for (int i = 0; i + 2 < n; ++i) area += TriangleArea(p[i], p[i + 1], p[i + 2]);
                break;
            case kTagConvex:
                // A convex run is split into a fan from its first point, the same as kTagFan.
                for (int i = 1; i + 1 < n; ++i) area += TriangleArea(p[0], p[i], p[i + 1]);
                break;
        }
    }
    return area;
}

// Capacities grow with the vertex count n: 2n points and 2n runs for the coast, 50n points and 5n
// runs for each of the other two lists.
struct Land {
    PolyList coast{}, tess{}, land{};
    explicit Land(int n) {
        PolyListInit(2 * n, 2 * n, coast);
        PolyListInit(50 * n, 5 * n, tess);
        PolyListInit(50 * n, 5 * n, land);
    }
    ~Land() {
        PolyListFree(coast);
        PolyListFree(tess);
        PolyListFree(land);
    }
    // ClipLandAreas reads the tessellation, so it must run after TessellateLand. The coast is
    // built from the polygon alone.
    void add(const std::vector<ScenePoint>& polygon, const SceneRect& rect) {
        BuildCoastPolylines(int(polygon.size()), polygon.data(), rect, coast);
        TessellateLand(int(polygon.size()), polygon.data(), tess);
        ClipLandAreas(tess, rect, land);
    }
    // Copies run r of the coast, after skipping the points of every earlier run.
    std::vector<ScenePoint> run(int r) const {
        int offset = 0;
        for (int k = 0; k < r; ++k) offset += coast.counts[k];
        return {coast.points + offset, coast.points + offset + coast.counts[r]};
    }
};

const SceneRect kGrid{0, 0, 100, 100};

TEST(LandTest, SquareIslandInside) {
    Land l(4);
    l.add({{10, 10}, {10, 30}, {30, 30}, {30, 10}}, kGrid);
    ASSERT_EQ(l.coast.runsUsed, 1);
    const auto run = l.run(0);
    ASSERT_EQ(run.size(), 5u);
    EXPECT_EQ(run[0].x, 30.0);  // begins and ends with the last vertex
    EXPECT_EQ(run[0].z, 10.0);
    EXPECT_EQ(run[4].x, 30.0);
    EXPECT_EQ(run[4].z, 10.0);
    // A 20 x 20 square wholly inside the grid keeps all 400 of its area.
    EXPECT_NEAR(CoveredArea(l.land), 400.0, 1e-9);
    // A polygon wholly inside gives no convex runs, only tags up to kTagStrip.
    for (int r = 0; r < l.land.runsUsed; ++r) EXPECT_LE(l.land.tags[r], kTagStrip);
}

TEST(LandTest, IslandCutByTheEasternBorder) {
    Land l(4);
    // 60..80 x 80..120, reaching past z max; its last vertex (80, 80) lies inside.
    l.add({{60, 80}, {60, 120}, {80, 120}, {80, 80}}, kGrid);
    // Only the part 60..80 x 80..100 lies inside the grid: 20 x 20 = 400.
    EXPECT_NEAR(CoveredArea(l.land), 20.0 * 20.0, 1e-9);
    bool convex = false;
    for (int r = 0; r < l.land.runsUsed; ++r) convex |= l.land.tags[r] == kTagConvex;
    EXPECT_TRUE(convex);
    // Clipping cuts every land point at the grid's z max.
    for (int k = 0; k < l.land.pointsUsed; ++k) EXPECT_LE(l.land.points[k].z, 100.0);
    ASSERT_EQ(l.coast.runsUsed, 2);  // split at the last vertex, which lies inside
    const auto first = l.run(0), last = l.run(1);
    EXPECT_EQ(first.front().x, 80.0);
    EXPECT_EQ(first.front().z, 80.0);
    EXPECT_EQ(first.back().z, 100.0);  // leaves through the border
    EXPECT_EQ(last.front().z, 100.0);  // comes back through it
    EXPECT_EQ(last.back().x, 80.0);
    EXPECT_EQ(last.back().z, 80.0);
}

TEST(LandTest, LastVertexOutsideGivesOnePolylineFromBorderToBorder) {
    Land l(4);
    l.add({{60, 80}, {80, 80}, {80, 120}, {60, 120}}, kGrid);
    ASSERT_EQ(l.coast.runsUsed, 1);
    const auto run = l.run(0);
    EXPECT_EQ(run.front().z, 100.0);
    // Both ends of the single polyline lie on the border z = 100.
    EXPECT_EQ(run.back().z, 100.0);
    EXPECT_EQ(run.size(), 4u);
}

TEST(LandTest, PolygonOutsideGivesNothing) {
    Land l(3);
    l.add({{200, 200}, {200, 220}, {220, 200}}, kGrid);
    EXPECT_EQ(l.coast.runsUsed, 0);
    EXPECT_EQ(l.land.runsUsed, 0);
    // The tessellation covers the polygon wherever it lies; only clipping drops it.
    EXPECT_GT(l.tess.runsUsed, 0);
}

TEST(LandTest, SelfCrossingOutlineByTheOddRule) {
    Land l(4);
    // A bow tie: two triangles of area 100 each meeting at (20, 20); the crossing needs the combine callback.
    l.add({{10, 10}, {30, 30}, {30, 10}, {10, 30}}, kGrid);
    // Each half, e.g. (10, 10), (20, 20), (10, 30), has a base of 20 and a height of 10, so an
    // area of 100; the two give 200.
    EXPECT_NEAR(CoveredArea(l.land), 200.0, 1e-9);
}

TEST(LandTest, FullTessellationListKeepsWhatItReceived) {
    PolyList tess{};
    // Room for only 3 points and 1 run, fewer than a square's triangles need.
    PolyListInit(3, 1, tess);
    const std::vector<ScenePoint> square = {{10, 10}, {10, 30}, {30, 30}, {30, 10}};
    // On overflow the call returns 0, and the list keeps what fits within its capacity.
    EXPECT_EQ(TessellateLand(4, square.data(), tess), 0);
    EXPECT_LE(tess.pointsUsed, 3);
    EXPECT_EQ(tess.runsUsed, 1);
    PolyListFree(tess);
}

}  // namespace
}  // namespace view3d
