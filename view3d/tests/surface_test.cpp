// Depth surface assembly: result codes, heights, gap filling, grid geometry
// and normals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <vector>

#include "SurfaceAssembly.h"
#include "platform/faults.h"

namespace view3d {
namespace {

constexpr double kS = kBaseCellSize;
const SceneRect kArea{0, 0, 40, 40};

GridRecord Record(int i, int j, int kind, double depth) {
    const int k = kind == 0 ? 1 : 2;
    return {int16_t(i), int16_t(j), int16_t(kind), kArea.xmin + (2.0 * i + k - 1) * kS / 2,
            kArea.zmin + (2.0 * j + k - 1) * kS / 2, depth};
}

// Cell-centre and node records for i in 0..imax, j in 0..jmax.
std::vector<GridRecord> Lattice(int imax, int jmax, const std::function<double(int, int)>& depth) {
    std::vector<GridRecord> r;
    for (int i = 0; i <= imax; ++i)
        for (int j = 0; j <= jmax; ++j) {
            r.push_back(Record(i, j, 0, depth(i, j)));
            r.push_back(Record(i, j, 1, depth(i, j)));
        }
    return r;
}

class SurfaceTest : public ::testing::Test {
protected:
    void TearDown() override {
        SceneDataFree(scene);
        PolyListFree(outlines);
        zl::faults::Reset();
    }
    int Assemble(std::vector<GridRecord>& r) {
        return AssembleSurface(int64_t(r.size()), r.data(), outlines, kArea, kS, projection, scene);
    }
    SceneData scene{};
    PolyList outlines{};
    ProjectionRecord projection{};
};

TEST_F(SurfaceTest, ResultCodes) {
    std::vector<GridRecord> none;
    EXPECT_EQ(Assemble(none), kAssembleNoRecords);
    std::vector<GridRecord> cellsOnly = {Record(0, 0, 0, 1), Record(3, 3, 0, 1)};
    EXPECT_EQ(Assemble(cellsOnly), kAssembleNoNodeOrCell);
    std::vector<GridRecord> nodesOnly = {Record(0, 0, 1, 1), Record(3, 3, 1, 1)};
    EXPECT_EQ(Assemble(nodesOnly), kAssembleNoNodeOrCell);
    std::vector<GridRecord> oneColumn = {Record(2, 0, 0, 1), Record(2, 5, 1, 1)};
    EXPECT_EQ(Assemble(oneColumn), kAssembleGridSize);
    std::vector<GridRecord> oneRow = {Record(0, 4, 0, 1), Record(5, 4, 1, 1)};
    EXPECT_EQ(Assemble(oneRow), kAssembleGridSize);
    std::vector<GridRecord> tooWide = {Record(0, 0, 0, 1), Record(1001, 3, 1, 1)};
    EXPECT_EQ(Assemble(tooWide), kAssembleGridSize);
    SceneData zero{};
    EXPECT_EQ(std::memcmp(&scene, &zero, sizeof scene), 0);
}

TEST_F(SurfaceTest, HeightsGeometryAndLevelNormals) {
    auto r = Lattice(5, 4, [](int, int) { return 10.0; });
    ASSERT_EQ(Assemble(r), kAssembleOk);
    EXPECT_EQ(scene.amcol, 5);
    EXPECT_EQ(scene.amrow, 4);
    EXPECT_EQ(scene.maxdep, 10.0);
    EXPECT_EQ(scene.mindep, 0.0);
    EXPECT_DOUBLE_EQ(scene.start_x, kS / 2);  // node 0 is the node record of i = 0
    EXPECT_DOUBLE_EQ(scene.start_y, kS / 2);
    EXPECT_EQ(scene.stepx, kS);
    EXPECT_EQ(scene.xExtent, 5 * kS);
    EXPECT_EQ(scene.extentSum, 9 * kS);
    for (int k = 0; k < 20; ++k) {
        EXPECT_EQ(scene.cellHeights[k].known, 1);
        EXPECT_EQ(scene.cellHeights[k].height, -5.0);  // half - depth
        EXPECT_NEAR(scene.cellNormals[3 * k + 1], 1.0, 1e-12);
        EXPECT_NEAR(scene.cellNormals[3 * k], 0.0, 1e-12);
    }
    for (int k = 0; k < 30; ++k) EXPECT_NEAR(scene.nodeNormals[3 * k + 1], 1.0, 1e-12);
    EXPECT_EQ(scene.coastNormals, nullptr);
}

TEST_F(SurfaceTest, GridOriginDoesNotDependOnTheLineOrder) {
    auto r = Lattice(5, 4, [](int i, int j) { return 2.0 + i + j; });
    ASSERT_EQ(Assemble(r), kAssembleOk);
    const double x = scene.start_x, z = scene.start_y, sx = scene.stepx;
    SceneDataFree(scene);
    // Cell-centre records last for every index: the extremes would be taken from them.
    std::stable_sort(r.begin(), r.end(), [](const GridRecord& a, const GridRecord& b) { return a.kind > b.kind; });
    ASSERT_EQ(Assemble(r), kAssembleOk);
    EXPECT_EQ(scene.start_x, x);
    EXPECT_EQ(scene.start_y, z);
    EXPECT_EQ(scene.stepx, sx);
}

TEST_F(SurfaceTest, DryingHeightsAndDuplicates) {
    auto r = Lattice(3, 3, [](int, int) { return -2.0; });
    ASSERT_EQ(Assemble(r), kAssembleOk);
    EXPECT_EQ(scene.maxdep, DBL_MIN);
    EXPECT_NEAR(scene.cellHeights[0].height, 0.0, 1e-300);
    SceneDataFree(scene);
    // Two records for node (1, 1): the first in the buffer counts.
    auto d = Lattice(3, 3, [](int, int) { return 4.0; });
    d.insert(d.begin(), Record(1, 1, 1, 8.0));
    d.push_back(Record(1, 1, 1, 6.0));
    ASSERT_EQ(Assemble(d), kAssembleOk);
    EXPECT_EQ(scene.nodeHeights[1 * 4 + 1].height, 4.0 - 8.0);
}

TEST_F(SurfaceTest, FillPassesReachTenStepsAndNoFurther) {
    // One known node in the north-west corner of a 30 x 30 grid (a cell
    // record far south-east sets the extent).  Passes run from the last row
    // and column back, so the value creeps forward one step per pass.
    std::vector<GridRecord> r = {Record(0, 0, 1, 5.0), Record(30, 30, 0, 5.0)};
    ASSERT_EQ(Assemble(r), kAssembleOk);
    ASSERT_EQ(scene.amcol, 30);
    const auto node = [&](int i, int j) { return scene.nodeHeights[i * 31 + j]; };
    EXPECT_EQ(node(15, 15).known, 0);
    EXPECT_EQ(node(15, 15).height, scene.maxdep / 2);  // the zero-depth level
    EXPECT_EQ(node(0, 5).known, 1);
    EXPECT_EQ(node(5, 0).known, 1);
    EXPECT_EQ(node(0, 11).known, 0);
    for (int k = 0; k < 31 * 31; ++k) EXPECT_TRUE(std::isfinite(scene.nodeNormals[3 * k + 1]));
}

// Every normal to the bit as the cells give it taken one after the other,
// row by row (a node's sum in its cells' order), on a rough floor of many
// rows (the normals are worked out in bands of rows).
TEST_F(SurfaceTest, NormalsAreThoseOfTheCellsTakenInOrder) {
    auto r = Lattice(70, 23, [](int i, int j) { return 20 + 7 * std::sin(i * 0.7) * std::cos(j * 1.3) + (i * j) % 5; });
    ASSERT_EQ(Assemble(r), kAssembleOk);
    const int cols = scene.amcol, rows = scene.amrow, rows1 = rows + 1;
    ASSERT_EQ(cols, 70);
    std::vector<double> cells(size_t(cols) * rows * 3), nodes(size_t(cols + 1) * rows1 * 3, 0.0);
    std::vector<int> counts(size_t(cols + 1) * rows1, 0);
    const auto h = [&](int a, int b) { return scene.nodeHeights[a * rows1 + b].height; };
    for (int i = 0; i < cols; ++i)
        for (int j = 0; j < rows; ++j) {
            double t[4][3];
            CellTriangleNormals((scene.stepx - cols * scene.stepx) / 2 + i * scene.stepx,
                                (scene.stepy - rows * scene.stepy) / 2 + j * scene.stepy, scene.stepx / 2,
                                scene.stepy / 2, scene.cellHeights[i * rows + j].height, h(i, j), h(i, j + 1),
                                h(i + 1, j), h(i + 1, j + 1), t);
            for (int c = 0; c < 3; ++c) cells[size_t(i * rows + j) * 3 + c] = (t[0][c] + t[1][c] + t[2][c] + t[3][c]) / 4;
            const auto add = [&](int a, int b, int p, int q) {
                for (int c = 0; c < 3; ++c) nodes[size_t(a * rows1 + b) * 3 + c] += t[p][c] + t[q][c];
                counts[size_t(a * rows1 + b)] += 2;
            };
            add(i, j, 3, 0);
            add(i, j + 1, 1, 0);
            add(i + 1, j + 1, 2, 1);
            add(i + 1, j, 3, 2);
        }
    for (size_t k = 0; k < counts.size(); ++k)
        for (int c = 0; c < 3; ++c) nodes[k * 3 + c] /= counts[k];
    for (size_t k = 0; k < cells.size(); ++k) ASSERT_EQ(scene.cellNormals[k], cells[k]) << "cell value " << k;
    for (size_t k = 0; k < nodes.size(); ++k) ASSERT_EQ(scene.nodeNormals[k], nodes[k]) << "node value " << k;
}

TEST_F(SurfaceTest, LandIslandGivesCoastAndNormals) {
    PolyListInit(4, 1, outlines);
    const ScenePoint square[4] = {{8, 8}, {8, 14}, {14, 14}, {14, 8}};
    PolyListBegin(outlines, kTagPolyline, 4, square);
    auto r = Lattice(8, 8, [](int, int) { return 10.0; });
    ASSERT_EQ(Assemble(r), kAssembleOk);
    ASSERT_EQ(scene.coastLines.runsUsed, 1);
    ASSERT_EQ(scene.coastLines.pointsUsed, 5);
    ASSERT_NE(scene.coastNormals, nullptr);
    // The first segment runs from (14, 8) to (8, 8), northward: its wall faces (0, 0, 1).
    EXPECT_NEAR(scene.coastNormals[3], 0.0, 1e-12);
    EXPECT_NEAR(scene.coastNormals[5], 1.0, 1e-12);
    EXPECT_EQ(scene.coastNormals[0], scene.coastNormals[3]);  // point 0 takes point 1's normal
    EXPECT_GT(scene.landAreas.runsUsed, 0);
}

TEST(CoastNormalsTest, ShortPolylinesAndZeroLengthSegments) {
    PolyList coast{};
    PolyListInit(8, 3, coast);
    const ScenePoint one[1] = {{1, 1}};
    const ScenePoint repeated[4] = {{0, 0}, {0, 0}, {0, 5}, {0, 5}};
    PolyListBegin(coast, 0, 1, one);
    PolyListBegin(coast, 0, 4, repeated);
    std::vector<double> n(3 * 5, 0.0);
    CoastNormals(coast, n.data());
    EXPECT_EQ(n[0], 0.0);
    EXPECT_EQ(n[1], 0.0);
    EXPECT_EQ(n[2], 0.0);
    // Segment (0,0)-(0,5) runs eastward: normal (1, 0, 0); the repeats take it.
    for (int p = 1; p < 5; ++p) {
        EXPECT_EQ(n[3 * p], 1.0) << p;
        EXPECT_EQ(n[3 * p + 2], 0.0) << p;
    }
    PolyListFree(coast);
}

TEST_F(SurfaceTest, AllocationFailures) {
    PolyListInit(4, 1, outlines);
    const ScenePoint square[4] = {{8, 8}, {8, 14}, {14, 14}, {14, 8}};
    PolyListBegin(outlines, kTagPolyline, 4, square);
    // Five arrays, then the three lists (two arrays and points each), then the coast normals.
    struct {
        int nth;
        int result;
    } cases[] = {{0, 4}, {4, 4}, {5, 9}, {10, 9}, {13, 9}};
    for (const auto& c : cases) {
        zl::faults::Reset();
        zl::faults::Arm("bathyscope.alloc", c.nth);
        auto r = Lattice(8, 8, [](int, int) { return 10.0; });
        EXPECT_EQ(Assemble(r), c.result) << c.nth;
        SceneData zero{};
        EXPECT_EQ(std::memcmp(&scene, &zero, sizeof scene), 0) << c.nth;
    }
}

}  // namespace
}  // namespace view3d
