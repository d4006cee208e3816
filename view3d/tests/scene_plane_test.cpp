// Scene plane conversions, segment and polygon clipping, triangle normals.
#include <gtest/gtest.h>

#include <cmath>

#include "ScenePlane.h"
#include "SceneFixtures.h"

namespace view3d {
namespace {

using testing::kDeg;

// Boundaries of the clip tests: x runs 0 to 10 and z 0 to 20, as the expected clipped points show.
const SceneRect kRect{0, 0, 10, 20};

struct SegmentCase {
    const char* name;
    ScenePoint p0, p1;
    // Result 1 leaves the segment as it was, 2 means an end was moved onto the border, and 0
    // rejects it; the table expects the same code from both clippers in every case.
    int toRect;  // ClipSegmentToRect
    int inRect;  // ClipSegmentInRect
    ScenePoint q0, q1;
};

TEST(ClipSegmentTest, Table) {
    const SegmentCase cases[] = {
        {"inside", {1, 1}, {9, 19}, 1, 1, {1, 1}, {9, 19}},
        {"on the border", {0, 0}, {0, 20}, 1, 1, {0, 0}, {0, 20}},
        {"crossing x wholly", {-5, 10}, {15, 10}, 2, 2, {0, 10}, {10, 10}},
        {"crossing z wholly", {5, -10}, {5, 30}, 2, 2, {5, 0}, {5, 20}},
        {"leaving through z max", {5, 10}, {5, 25}, 2, 2, {5, 10}, {5, 20}},
        {"diagonal out of x min", {-2, 4}, {2, 8}, 2, 2, {0, 6}, {2, 8}},
        {"both beyond x max", {11, 1}, {12, 5}, 0, 0, {11, 1}, {12, 5}},
        {"past one corner", {-1, 2}, {2, -1}, 2, 2, {0, 1}, {1, 0}},
        {"outside a corner", {-1, 0.5}, {0.5, -1}, 0, 0, {0, -0.5}, {0.5, -1}},
    };
    // Each clipper gets its own copy of the ends, because both write the clipped points back
    // through their arguments.
    for (const auto& c : cases) {
        ScenePoint a = c.p0, b = c.p1;
        EXPECT_EQ(ClipSegmentToRect(a, b, kRect), c.toRect) << c.name;
        ScenePoint a2 = c.p0, b2 = c.p1;
        EXPECT_EQ(ClipSegmentInRect(a2, b2, kRect), c.inRect) << c.name;
        // Ends are compared only for kept segments, so the ends listed for rejected rows are not
        // checked here.
        if (c.toRect != 0) {
            EXPECT_NEAR(a.x, c.q0.x, 1e-12) << c.name;
            EXPECT_NEAR(a.z, c.q0.z, 1e-12) << c.name;
            EXPECT_NEAR(b.x, c.q1.x, 1e-12) << c.name;
            EXPECT_NEAR(b.z, c.q1.z, 1e-12) << c.name;
        }
    }
}

TEST(ClipSegmentTest, RejectionStopsAtTheFirstSideThatFindsBothOutside) {
    // Both points outside z min after x min moved one of them: x min moves
    // (-1, 0.5) onto x = 0 first, then z min rejects; the points show the move.
    ScenePoint a{-1, 0.5}, b{0.5, -1};
    // The segment is rejected even though its first end has already been moved by the x-min side.
    EXPECT_EQ(ClipSegmentToRect(a, b, kRect), 0);
    EXPECT_EQ(a.x, 0.0);
    EXPECT_NEAR(a.z, -0.5, 1e-12);
}

// Clipping (2,2),(14,4),(2,6) at x = 10 cuts the two edges into (14,4), at z about 3.33 and 4.67.
// The triangle becomes a quadrilateral with two points on the border.
TEST(ClipPolygonTest, TrianglesAgainstTheRectangle) {
    ScenePoint work[16], out[16];
    const ScenePoint outside[3] = {{20, 1}, {30, 1}, {25, 5}};
    EXPECT_EQ(ClipPolygonToRect(3, outside, kRect, work, out, 16), 0);
    const ScenePoint inside[3] = {{1, 1}, {5, 1}, {3, 5}};
    ASSERT_EQ(ClipPolygonToRect(3, inside, kRect, work, out, 16), 3);
    // An unclipped triangle comes back in its own order, so the third point is still (3, 5).
    EXPECT_EQ(out[2].z, 5.0);
    const ScenePoint oneBeyond[3] = {{2, 2}, {14, 4}, {2, 6}};
    const int n = ClipPolygonToRect(3, oneBeyond, kRect, work, out, 16);
    ASSERT_EQ(n, 4);
    EXPECT_EQ(PointsInsideRect(n, out, kRect), 1);
    int onBorder = 0;
    for (int i = 0; i < n; ++i) onBorder += out[i].x == 10.0 ? 1 : 0;
    EXPECT_EQ(onBorder, 2);
    EXPECT_EQ(ClipPolygonToRect(3, oneBeyond, kRect, work, out, 4), 0);  // no room for a pass
}

// Cutting the square that spans x from -1 to 1 at x = 0 leaves four points, none of them west of
// the line.
TEST(ClipPolygonTest, OnePassCollapsesRepeatedPoints) {
    const ScenePoint square[4] = {{-1, 1}, {1, 1}, {1, 3}, {-1, 3}};
    ScenePoint out[8];
    const int n = ClipPolygonOnce(4, square, ClipXMin, 0, out);
    ASSERT_EQ(n, 4);
    for (int i = 0; i < n; ++i) EXPECT_GE(out[i].x, 0.0);
    // An empty point list counts as inside.
    EXPECT_EQ(PointsInsideRect(0, nullptr, kRect), 1);
}

// The normal comes back unit length and pointing up for a level triangle.
TEST(TriangleNormalTest, LevelAndDegenerate) {
    // A level cell's fan triangle as the surface assembly orders it: C, N01, N00.
    const double C[3] = {0, 5, 0}, N01[3] = {-1, 5, 1}, N00[3] = {-1, 5, -1};
    double n[3];
    TriangleNormal(C, N01, N00, n);
    EXPECT_DOUBLE_EQ(n[0], 0);
    EXPECT_DOUBLE_EQ(n[1], 1);
    EXPECT_DOUBLE_EQ(n[2], 0);
    // Two equal points leave no area, and every component comes back NaN instead of a zero vector.
    TriangleNormal(C, C, N00, n);
    EXPECT_TRUE(std::isnan(n[0]) && std::isnan(n[1]) && std::isnan(n[2]));
}

TEST(SceneConversionTest, NorthWestCornerIsTheOriginAndPointsGoBack) {
    ProjectionRecord r{};
    // Result 0 means the projection record was set up.
    ASSERT_EQ(InitProjection(50 * kDeg, 10 * kDeg, 50 * kDeg, 50000, 2, "W84", 0, 0, r), 0);
    ScenePoint s{};
    ASSERT_EQ(GeoToScene({50 * kDeg, 10 * kDeg}, s, r), 0);
    EXPECT_EQ(s.x, 0.0);
    EXPECT_EQ(s.z, 0.0);
    ASSERT_EQ(GeoToScene({49.99 * kDeg, 10.01 * kDeg}, s, r), 0);
    EXPECT_GT(s.x, 0);  // southward
    EXPECT_GT(s.z, 0);  // eastward
    // Scene units are chart millimetres: 0.01 degree of longitude at 50 N is about 716 m, 14.3 mm at 1:50,000.
    EXPECT_NEAR(s.z, 14.33, 0.05);
    // The round trip holds latitude to 1e-8 but longitude to 1e-12, so the latitude inverse is the
    // looser one.
    Gpoint_t g{};
    ASSERT_EQ(SceneToGeo(s, g, r), 0);
    EXPECT_NEAR(g.lat, 49.99 * kDeg, 1e-8);
    EXPECT_NEAR(g.lon, 10.01 * kDeg, 1e-12);
    // The pole cannot be placed, and GeoToScene reports that with result 1.
    EXPECT_EQ(GeoToScene({M_PI / 2, 0}, s, r), 1);
}

}  // namespace
}  // namespace view3d
