// Point-run lists and the scene record's free and copy.
#include <gtest/gtest.h>

#include <cstring>

#include "SceneData.h"
#include "platform/faults.h"

namespace view3d {
namespace {

class SceneDataTest : public ::testing::Test {
protected:
    // Armed allocation faults are cleared after every test, so a failure point set in one test
    // cannot fire in the next.
    void TearDown() override { zl::faults::Reset(); }
};

// Compares every byte against a value-initialized record, so a freed or failed copy must be zeroed
// throughout, not merely hold null pointers.
bool IsEmpty(const SceneData& s) {
    SceneData zero{};
    return std::memcmp(&s, &zero, sizeof s) == 0;
}

TEST_F(SceneDataTest, ListCapacitiesRefuseWithoutChange) {
    PolyList l{};
    ASSERT_EQ(PolyListInit(4, 2, l), 0);
    const ScenePoint p[3] = {{1, 2}, {3, 4}, {5, 6}};
    EXPECT_EQ(PolyListAppend(l, 1, p), 1);  // no run yet
    ASSERT_EQ(PolyListBegin(l, 0, 0, nullptr), 0);
    ASSERT_EQ(PolyListAppend(l, 3, p), 0);
    // Three points are used and 2 more would exceed the capacity of 4, so the append is refused;
    // the counts checked below show nothing changed.
    EXPECT_EQ(PolyListAppend(l, 2, p), 1);
    EXPECT_EQ(PolyListBegin(l, 1, 2, p), 1);
    // Takes the last free point slot with p[0], which is why points[3].x is 1 afterwards.
    ASSERT_EQ(PolyListBegin(l, 1, 1, p), 0);
    EXPECT_EQ(PolyListBegin(l, 1, 0, nullptr), 1);  // runs full
    EXPECT_EQ(l.pointsUsed, 4);
    EXPECT_EQ(l.runsUsed, 2);
    EXPECT_EQ(l.counts[0], 3);
    EXPECT_EQ(l.tags[1], 1);
    EXPECT_EQ(l.points[3].x, 1.0);
    PolyListFree(l);
    // A negative capacity is refused, and the list freed just above keeps its null arrays.
    EXPECT_EQ(PolyListInit(-1, 2, l), 1);
    EXPECT_EQ(l.counts, nullptr);
}

TEST_F(SceneDataTest, ListCopyOfRunsWithoutPoints) {
    PolyList l{}, copy{};
    // With a point capacity of 0, the copy gets count and tag arrays but a null point array, and
    // copying from a null source fails.
    ASSERT_EQ(PolyListInit(0, 3, l), 0);
    ASSERT_EQ(PolyListBegin(l, 2, 0, nullptr), 0);
    ASSERT_EQ(PolyListCopy(&l, &copy), 0);
    EXPECT_NE(copy.counts, nullptr);
    EXPECT_NE(copy.tags, nullptr);
    EXPECT_EQ(copy.points, nullptr);
    EXPECT_EQ(copy.runCapacity, 3);
    EXPECT_EQ(PolyListCopy(nullptr, &copy), 1);
    PolyListFree(copy);
    PolyListFree(l);
}

// A small complete record: 2 x 1 cells, one coast polyline of two points.
void MakeRecord(SceneData& s) {
    // The sizes follow the 2 x 1 grid: 2 cells, 3 x 2 = 6 nodes, and three doubles per normal,
    // giving 6 and 18; the coast normals take three for each of the two points.
    s = SceneData{};
    s.amcol = 2;
    s.amrow = 1;
    s.cellHeights = static_cast<HeightEntry*>(AllocZeroed(2, sizeof(HeightEntry)));
    s.nodeHeights = static_cast<HeightEntry*>(AllocZeroed(6, sizeof(HeightEntry)));
    s.cellNormals = static_cast<double*>(AllocZeroed(6, sizeof(double)));
    s.nodeNormals = static_cast<double*>(AllocZeroed(18, sizeof(double)));
    s.nodeHeights[5] = {1, 7.5};
    const ScenePoint p[2] = {{0, 0}, {1, 1}};
    PolyListInit(2, 1, s.coastLines);
    PolyListBegin(s.coastLines, 0, 2, p);
    PolyListInit(3, 1, s.landAreas);
    PolyListBegin(s.landAreas, 1, 2, p);
    s.coastNormals = static_cast<double*>(AllocZeroed(6, sizeof(double)));
    s.coastNormals[3] = 0.5;
}

TEST_F(SceneDataTest, CopyIsDeepAndFreeClears) {
    SceneData s{}, copy{};
    MakeRecord(s);
    ASSERT_EQ(SceneDataCopy(&s, &copy), 0);
    EXPECT_NE(copy.nodeHeights, s.nodeHeights);
    EXPECT_EQ(copy.nodeHeights[5].height, 7.5);
    EXPECT_NE(copy.coastNormals, s.coastNormals);
    EXPECT_EQ(copy.coastNormals[3], 0.5);
    EXPECT_NE(copy.landAreas.points, s.landAreas.points);
    EXPECT_EQ(copy.landAreas.points[1].z, 1.0);
    // Freeing twice returns 0 both times, and the record stays all zero between the calls.
    EXPECT_EQ(SceneDataFree(copy), 0);
    EXPECT_TRUE(IsEmpty(copy));
    EXPECT_EQ(SceneDataFree(copy), 0);
    SceneDataFree(s);
}

TEST_F(SceneDataTest, CopyWithoutCoastKeepsANullNormalPointer) {
    SceneData s{}, copy{};
    MakeRecord(s);
    // With the coast removed, the copy must keep the normals null rather than allocate them.
    PolyListFree(s.coastLines);
    std::free(s.coastNormals);
    s.coastNormals = nullptr;
    ASSERT_EQ(SceneDataCopy(&s, &copy), 0);
    EXPECT_EQ(copy.coastNormals, nullptr);
    SceneDataFree(copy);
    SceneDataFree(s);
}

TEST_F(SceneDataTest, EveryFailedAllocationLeavesTheCopyEmpty) {
    // Four arrays, two lists of three arrays each, the coast normals: 11 allocations.
    SceneData s{};
    MakeRecord(s);
    // Each pass makes the nth of the 11 allocations fail; the copy must report 1 and leave no
    // partly filled fields behind.
    for (int nth = 0; nth < 11; ++nth) {
        zl::faults::Reset();
        zl::faults::Arm("bathyscope.alloc", nth);
        SceneData copy{};
        EXPECT_EQ(SceneDataCopy(&s, &copy), 1) << nth;
        EXPECT_TRUE(IsEmpty(copy)) << nth;
    }
    EXPECT_EQ(SceneDataCopy(nullptr, &s), 1);
    SceneDataFree(s);
}

// An array given back serves the next request of its size alone, zeroed
// when zeroes are asked for; the failure point refuses even then.
TEST_F(SceneDataTest, ArraysGivenBackServeTheNextOfTheirSize) {
    // Empties the kept arrays first, so that the first allocation is fresh.
    ReleaseKeptSceneArrays();
    constexpr int64_t kCount = 3000;
    auto* first = static_cast<double*>(AllocSceneArray(kCount, sizeof(double), false));
    ASSERT_NE(first, nullptr);
    for (int64_t k = 0; k < kCount; ++k) first[k] = -1.5;
    FreeSceneArray(first, kCount, sizeof(double));

    // A request for 2999 elements does not take the kept 3000-element array, because only an exact
    // size matches.
    auto* other = static_cast<double*>(AllocSceneArray(kCount - 1, sizeof(double), true));
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, first);
    for (int64_t k = 0; k < kCount - 1; ++k) ASSERT_EQ(other[k], 0.0) << k;

    // The failure point is checked before reuse, so the kept array is still held for the next
    // request.
    zl::faults::Arm("bathyscope.alloc", 0);
    EXPECT_EQ(AllocSceneArray(kCount, sizeof(double), true), nullptr);
    zl::faults::Reset();

    // Now the same pointer comes back, and its earlier -1.5 values have been zeroed as requested.
    auto* again = static_cast<double*>(AllocSceneArray(kCount, sizeof(double), true));
    EXPECT_EQ(again, first);
    ASSERT_NE(again, nullptr);
    for (int64_t k = 0; k < kCount; ++k) ASSERT_EQ(again[k], 0.0) << k;
    FreeSceneArray(again, kCount, sizeof(double));
    FreeSceneArray(other, kCount - 1, sizeof(double));
    // Giving back a null pointer is accepted.
    FreeSceneArray(nullptr, kCount, sizeof(double));
    ReleaseKeptSceneArrays();
}

}  // namespace
}  // namespace view3d
