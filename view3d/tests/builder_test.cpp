// The scene builder: whole builds, and each failure code of the four steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "DiagnosticLog.h"
#include "SceneBuilder.h"
#include "SceneFixtures.h"
#include "platform/faults.h"

namespace view3d {
namespace {

using testing::kDeg;
using testing::MakeScene;
using testing::SceneInput;

int Build(const SceneInput& in, SceneData& scene, const BuildEnvironment& env = DefaultBuildEnvironment()) {
    return BuildScene(int32_t(in.soundings.size()), in.soundings.data(), int32_t(in.landCounts.size()),
                      int32_t(in.landPoints.size()), in.landCounts.data(), in.landPoints.data(), &in.area, &in.geo,
                      scene, env);
}

bool IsEmpty(const SceneData& s) {
    SceneData zero{};
    return std::memcmp(&s, &zero, sizeof s) == 0;
}

class SceneBuilderTest : public ::testing::Test {
protected:
    void TearDown() override { zl::faults::Reset(); }
};

TEST_F(SceneBuilderTest, BuildsAGridFromSoundings) {
    SceneInput in = MakeScene(0.05, 0.03, 30);
    testing::AddIsland(in, 0.4, 0.4, 0.005);
    SceneData scene{};
    ASSERT_EQ(Build(in, scene), 0);
    EXPECT_GT(scene.amcol, 5);
    EXPECT_GT(scene.amrow, 5);
    EXPECT_EQ(scene.stepx, 4.0);
    EXPECT_EQ(scene.stepy, 4.0);
    EXPECT_EQ(scene.mindep, 0.0);
    EXPECT_NEAR(scene.maxdep, 45.0, 3.0);
    EXPECT_DOUBLE_EQ(scene.depthRange, scene.maxdep);
    EXPECT_DOUBLE_EQ(scene.extentSum, scene.amcol * 4.0 + scene.amrow * 4.0);
    EXPECT_EQ(scene.projection.kind, kProjectionKindRm);
    EXPECT_STREQ(scene.projection.datum, "W84");
    EXPECT_EQ(scene.area.xmin, 0.0);
    EXPECT_EQ(scene.area.zmin, 0.0);
    EXPECT_GT(scene.landAreas.runsUsed, 0);
    EXPECT_EQ(scene.coastLines.runsUsed, 1);
    EXPECT_EQ(scene.coastLines.counts[0], 5);
    ASSERT_NE(scene.coastNormals, nullptr);
    // Every cell is known and the heights follow the depth: north-west shallow, south-east deep.
    int unknown = 0;
    for (int k = 0; k < scene.amcol * scene.amrow; ++k) unknown += scene.cellHeights[k].known ? 0 : 1;
    EXPECT_EQ(unknown, 0);
    const double half = scene.maxdep / 2;
    const auto cellDepth = [&](int i, int j) { return half - scene.cellHeights[i * scene.amrow + j].height; };
    EXPECT_LT(cellDepth(2, 2), cellDepth(scene.amcol - 3, scene.amrow - 3));
    SceneDataFree(scene);
}

TEST_F(SceneBuilderTest, WorkFilesStayInAPrivateFolderAndGo) {
    const SceneInput in = MakeScene(0.02, 0.02, 10);
    const auto cwd = std::filesystem::current_path();
    SceneData scene{};
    ASSERT_EQ(Build(in, scene), 0);
    EXPECT_FALSE(std::filesystem::exists(cwd / "grid.txt"));
    EXPECT_FALSE(std::filesystem::exists(cwd / "t.tmp"));
    SceneDataFree(scene);
}

struct CodeCase {
    const char* name;
    void (*change)(SceneInput&);
    int code;
};

TEST_F(SceneBuilderTest, FailureCodesByStep) {
    const CodeCase cases[] = {
        {"north-west beyond 85 N", [](SceneInput& in) { in.area.nw.lat = 85.5 * kDeg; }, 21},
        {"north-west beyond 85 S", [](SceneInput& in) { in.area.nw.lat = -85.5 * kDeg; }, 21},
        {"exactly 85 degrees is refused", [](SceneInput& in) { in.area.nw.lat = kMaxReferenceLatitude; }, 21},
        {"scale zero", [](SceneInput& in) { in.geo.Scale = 0; }, 11},
        {"relate not a number", [](SceneInput& in) { in.geo.Relate = std::nan(""); }, 11},
        {"south-east at the pole", [](SceneInput& in) { in.area.se.lat = -90 * kDeg; }, 22},
        {"sounding at the pole", [](SceneInput& in) { in.soundings[3].Crd.lat = 90 * kDeg; }, 163},
        {"south-east north-west of the north-west corner",
         [](SceneInput& in) { std::swap(in.area.nw, in.area.se); in.area.nw.lat = 49.9 * kDeg; }, 114},
        {"both extents negative", [](SceneInput& in) {
             in.area.se = {in.area.nw.lat + 0.02 * kDeg, in.area.nw.lon - 0.02 * kDeg}; }, 114},
        {"no soundings, no land", [](SceneInput& in) { in.soundings.clear(); }, 324},
        {"land counts above the vertex count", [](SceneInput& in) {
             testing::AddIsland(in, 0.5, 0.5, 0.002); in.landCounts[0] = 5; }, 143},
        {"land vertex at the pole", [](SceneInput& in) {
             testing::AddIsland(in, 0.5, 0.5, 0.002); in.landPoints[0].lat = 90 * kDeg; }, 133},
        {"second land vertex at the pole", [](SceneInput& in) {
             testing::AddIsland(in, 0.5, 0.5, 0.002); in.landPoints[1].lat = 90 * kDeg; }, 153},
    };
    for (const CodeCase& c : cases) {
        SceneInput in = MakeScene(0.02, 0.02, 10);
        c.change(in);
        SceneData scene{};
        EXPECT_EQ(Build(in, scene), c.code) << c.name;
        EXPECT_TRUE(IsEmpty(scene)) << c.name;
    }
}

// Of several soundings that cannot be converted the first decides the code,
// wherever the others lie (the soundings convert in parts on a few threads):
// the very first is refused with the sub-step before any sounding.
TEST_F(SceneBuilderTest, TheFirstUnconvertibleSoundingDecidesTheCode) {
    struct Case {
        std::vector<size_t> poles;
        int code;
    };
    const Case cases[] = {{{0}, 123}, {{4900 - 1}, 163}, {{4096}, 163}, {{4900 - 1, 4096, 17}, 163},
                          {{4900 - 1, 0}, 123}};
    for (const Case& c : cases) {
        SceneInput in = MakeScene(0.02, 0.02, 70);
        ASSERT_EQ(in.soundings.size(), 4900u);
        for (const size_t n : c.poles) in.soundings[n].Crd.lat = 90 * kDeg;
        SceneData scene{};
        EXPECT_EQ(Build(in, scene), c.code) << c.poles.front();
        EXPECT_TRUE(IsEmpty(scene));
    }
}

// The scale at which the area's larger side spans `units` scene units.
double ScaleForExtent(const SceneInput& in, double units) {
    ProjectionRecord projection{};
    AreaFrame frame{};
    EXPECT_EQ(SetUpSceneProjection(&in.geo, &in.area, projection), 0);
    EXPECT_EQ(MakeAreaFrame(&projection, &in.area, frame), 0);
    const double extent = std::max(frame.x_se - frame.x_nw, frame.z_se - frame.z_nw);
    return in.geo.Scale * extent / units;
}

// Whether the grid can hold the area follows from the area and the scale,
// before a sounding is thinned: an area too large costs no more than one
// whose extent is negative.  999 cells (200 blocks) fit; 1004 do not.
TEST_F(SceneBuilderTest, AnAreaTooLargeForTheGridIsRefusedBeforeThinning) {
    SceneInput refusedEarly = MakeScene(0.02, 0.02, 10);
    std::swap(refusedEarly.area.nw, refusedEarly.area.se);
    refusedEarly.area.nw.lat = 49.9 * kDeg;
    SceneData scene{};
    zl::faults::Reset();
    ASSERT_EQ(Build(refusedEarly, scene), 114);
    const int allocationsBeforeThinning = zl::faults::Calls("bathyscope.alloc");
    struct {
        double units;
        int code;
    } cases[] = {{3990, 0}, {4010, 114}, {1e6, 114}};
    for (const auto& c : cases) {
        SceneInput in = MakeScene(0.2, 0.2, 40);
        in.geo.Scale = ScaleForExtent(in, c.units);
        zl::faults::Reset();
        EXPECT_EQ(Build(in, scene), c.code) << c.units;
        if (c.code != 0) {
            EXPECT_TRUE(IsEmpty(scene)) << c.units;
            EXPECT_EQ(zl::faults::Calls("bathyscope.alloc"), allocationsBeforeThinning) << c.units;
        } else {
            EXPECT_LE(std::max(scene.amcol, scene.amrow), 1000) << c.units;
            EXPECT_GE(std::max(scene.amcol, scene.amrow), 990) << c.units;
        }
        SceneDataFree(scene);
    }
}

TEST_F(SceneBuilderTest, MissingArgumentsAndLibrary) {
    const SceneInput in = MakeScene(0.02, 0.02, 10);
    SceneData scene{};
    EXPECT_EQ(BuildScene(int32_t(in.soundings.size()), in.soundings.data(), 0, 0, nullptr, nullptr, &in.area,
                         nullptr, scene), 11);
    EXPECT_EQ(BuildScene(-1, in.soundings.data(), 0, 0, nullptr, nullptr, &in.area, &in.geo, scene), 203);
    EXPECT_EQ(Build(in, scene, BuildEnvironment{HostProgramFilePath("no-such-library.dll")}), 324);
    EXPECT_TRUE(IsEmpty(scene));
}

TEST_F(SceneBuilderTest, AllocationFailuresByStep) {
    SceneInput in = MakeScene(0.02, 0.02, 10);
    testing::AddIsland(in, 0.5, 0.5, 0.002);
    // The allocations in build order: sounding list, land counts, tags and
    // points, thinning cells (none kept: no block reaches the library),
    // grid records, then the surface arrays.
    struct {
        int nth;
        int code;
    } cases[] = {{0, 203}, {1, 123}, {2, 123}, {3, 123}, {4, 324}, {5, 214}, {6, 4134}};
    for (const auto& c : cases) {
        zl::faults::Reset();
        zl::faults::Arm("bathyscope.alloc", c.nth);
        SceneData scene{};
        EXPECT_EQ(Build(in, scene), c.code) << c.nth;
        EXPECT_TRUE(IsEmpty(scene));
    }
}

}  // namespace
}  // namespace view3d

namespace view3d {
namespace {

TEST(GridCapacityTest, RoomForEveryBlockAndNoPositiveProductOfNegatives) {
    struct {
        double x, z;
        int64_t capacity;
    } cases[] = {
        // 20 x 20 units: 2 x 2 blocks of 5 x 5 cells, 2 values each, beyond the 9 x 9 of the thinning rule.
        {20, 20, 200},
        {400, 400, 22050},  // 21 x 21 blocks (0 .. 20) of 50 values; the thinning rule gives 143 x 143
        {-10, 20, -1},
        {-10, -10, -1},
        {0, 0, 50},
    };
    for (const auto& c : cases) {
        const AreaFrame f{0, 0.0, c.x, 0.0, c.z, kBaseCellSize, 50, 50000};
        EXPECT_EQ(GridRecordCapacity(f), c.capacity) << c.x << " x " << c.z;
    }
}

}  // namespace
}  // namespace view3d
