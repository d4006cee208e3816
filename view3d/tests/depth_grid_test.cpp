// Thinning, the octant search, the exchange with the interpolation library
// (captured by a recording library), the work file, and the stand-in
// library's surface: its values against a direct computation, and no steps
// along block edges.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "DepthGrid.h"
#include "DiagnosticLog.h"
#include "SceneBuilder.h"
#include "helpers/sprecord.h"
#include "platform/faults.h"
#include "platform/module.h"
#include "testsupport/fault_sweep.h"
#include "testsupport/one_processor.h"
#include "testsupport/sweep_report.h"

namespace view3d {
namespace {

namespace fs = std::filesystem;

// The same scattered values on every run: a linear congruential sequence
// in [0, 1).
struct Scatter {
    uint32_t seed;
    double operator()() {
        seed = seed * 1664525u + 1013904223u;
        return double(seed >> 8) / double(1u << 24);
    }
};

class TempDir {
public:
    TempDir() {
        std::string t = (fs::temp_directory_path() / "view3d-test-XXXXXX").string();
        if (mkdtemp(t.data())) path = t;
    }
    ~TempDir() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    std::string file(const std::string& name) const { return path + "/" + name; }
    std::string path;
};

AreaFrame Frame(double xExtent, double zExtent) {
    return AreaFrame{0, 0.0, xExtent, 0.0, zExtent, kBaseCellSize, 50.0, 50000.0};
}

TEST(OctantTest, Table) {
    struct {
        double a, b;
        int octant;
    } cases[] = {
        {0, 0, 2},  {1, 0, 0},   {1, 1, 0},   {1, 2, 1},   {0, 1, 2},  {-1, 1, 2},  {-2, 1, 3},
        {-1, 0, 3}, {-2, -1, 4}, {-1, -1, 5}, {0, -1, 5},  {1, -1, 6}, {1, -2, 6},  {2, -1, 7},
    };
    for (const auto& c : cases) EXPECT_EQ(OctantOf(c.a, c.b), c.octant) << c.a << "," << c.b;
}

TEST(SortByDistanceTest, SortsAndKeepsTheIndicesWithTheirDistances) {
    for (int count : {0, 1, 2, 3, 7, 100}) {
        std::vector<BucketEntry> e;
        for (int i = 0; i < count; ++i) e.push_back({double((i * 37) % 11), i});
        SortByDistance(count, e.data());
        for (int i = 1; i < count; ++i) EXPECT_LE(e[i - 1].distance, e[i].distance) << count;
        for (const auto& x : e) EXPECT_EQ(x.distance, double((x.index * 37) % 11));
    }
}

struct ThinCase {
    const char* name;
    std::vector<PlaneSounding> in;
    std::vector<PlaneSounding> kept;
};

TEST(ThinSoundingsTest, Table) {
    // Thinning cells are 2.8369 units; the interior starts at row and column 1.
    const ThinCase cases[] = {
        // 3.9 units apart in the adjacent cells (1, 1) and (1, 2).
        {"lower priority removed", {{5.0, 3.0, 10, 1}, {5.0, 6.9, 12, 2}}, {{5.0, 6.9, 12, 2}}},
        {"tie keeps the visited cell", {{5.0, 3.0, 10, 2}, {5.0, 6.9, 12, 2}}, {{5.0, 3.0, 10, 2}}},
        {"far enough apart", {{5.0, 3.0, 10, 1}, {5.0, 7.5, 12, 2}}, {{5.0, 3.0, 10, 1}, {5.0, 7.5, 12, 2}}},
        {"prior -1 outranks", {{5.0, 3.0, 10, -1}, {5.0, 6.9, 12, 7}}, {{5.0, 3.0, 10, -1}}},
        {"same cell: shallower wins", {{5.0, 5.0, 10, 0}, {5.2, 5.2, 8, 0}}, {{5.2, 5.2, 8, 0}}},
        {"same cell: higher priority wins", {{5.0, 5.0, 10, 3}, {5.2, 5.2, 8, 0}}, {{5.0, 5.0, 10, 3}}},
        {"priority 0 at 1e10 never enters", {{5.0, 5.0, 1e10, 0}}, {}},
        {"outside and NaN dropped", {{-0.1, 5, 1, 0}, {5, 99.99, 1, 0}, {NAN, 5, 1, 0}}, {}},
    };
    for (const auto& c : cases) {
        std::vector<PlaneSounding> s = c.in;
        const int n = ThinSoundings(Frame(100, 100), int(s.size()), s.data());
        ASSERT_EQ(n, int(c.kept.size())) << c.name;
        for (int k = 0; k < n; ++k) {
            EXPECT_NEAR(+s[k].x, +c.kept[k].x, 1e-12) << c.name;
            EXPECT_NEAR(+s[k].z, +c.kept[k].z, 1e-12) << c.name;
            EXPECT_EQ(+s[k].Depth, +c.kept[k].Depth) << c.name;
            EXPECT_EQ(+s[k].Prior, +c.kept[k].Prior) << c.name;
        }
    }
    std::vector<PlaneSounding> none = {{5, 5, 1, 0}};
    EXPECT_EQ(ThinSoundings(Frame(-10, 100), 1, none.data()), 0);
}

// The recording library, kept loaded by the test so that its record survives the builder's unload.
class RecordingLibrary {
public:
    RecordingLibrary() : path_(HostProgramFilePath("libview3d_sprecord.so")) {
        module_ = LoadLibraryA(path_.c_str());
        if (!module_) return;
        call = reinterpret_cast<SpRecordedCallFn>(GetProcAddress(module_, "SpRecordedCall"));
        count = reinterpret_cast<SpRecordedCountFn>(GetProcAddress(module_, "SpRecordedCount"));
        reset = reinterpret_cast<SpResetRecordFn>(GetProcAddress(module_, "SpResetRecord"));
        reset();
    }
    ~RecordingLibrary() {
        if (module_) FreeLibrary(module_);
    }
    const std::string& path() const { return path_; }
    SpRecordedCallFn call = nullptr;
    SpRecordedCountFn count = nullptr;
    SpResetRecordFn reset = nullptr;

private:
    std::string path_;
    HMODULE module_ = 0;
};

TEST(InterpolateDepthGridTest, HandsBlocksOverAsTheLayoutSays) {
    RecordingLibrary rec;
    ASSERT_NE(rec.call, nullptr);
    TempDir dir;
    // A 40 x 30 unit area: blocks bx 0..2 (trunc(40/4) div 5 = 2), bz 0..1.
    const AreaFrame f{0, 100.0, 140.0, 200.0, 230.0, kBaseCellSize, 50.0, 50000.0};
    // Four soundings around block (0, 0)'s centre (10, 10 from the corner), one far away.
    const std::vector<PlaneSounding> s = {
        {108, 208, 1.5, 0}, {112, 208, 2.5, 0}, {112, 212, 3.5, 0}, {108, 212, 4.5, 0}, {139, 229, 9, 0}};
    std::vector<GridRecord> buffer(1000);
    const int n = InterpolateDepthGrid(f, int(s.size()), s.data(), 1000, buffer.data(), dir.file("grid.txt"),
                                       rec.path());
    // Every block finds the four (radius grows to 400 units) plus the far one: 6 blocks and the closing call.
    ASSERT_EQ(rec.count(), 7);
    const RecordedCall* first = rec.call(0);
    EXPECT_EQ(first->params[kDipPointCount], 5.0);
    EXPECT_EQ(first->params[kDipFirstCellX], 0.0);
    EXPECT_EQ(first->params[kDipFirstCellZ], 0.0);
    EXPECT_EQ(first->params[kDipCellSize], 0.004);
    EXPECT_EQ(first->params[kDipCellsX], 5.0);
    EXPECT_EQ(first->params[kDipCellsZ], 5.0);
    // Points in octant order, thousandths from the north-west corner: the
    // centre is (0.01, 0.01); (0.012, 0.012) lies in octant 0.
    ASSERT_EQ(first->points.size(), 5u);
    EXPECT_DOUBLE_EQ(first->points[0].x, 0.012);
    EXPECT_DOUBLE_EQ(first->points[0].z, 0.012);
    EXPECT_EQ(first->points[0].depth, 3.5);
    const RecordedCall* second = rec.call(1);
    EXPECT_EQ(second->params[kDipFirstCellX], 0.0);
    EXPECT_EQ(second->params[kDipFirstCellZ], 5.0);
    const RecordedCall* closing = rec.call(6);
    EXPECT_EQ(closing->params[kDipPointCount], 0.0);
    EXPECT_EQ(closing->params[kDipFirstCellX], 10.0);  // the last block's values stay
    EXPECT_EQ(closing->params[kDipFirstCellZ], 5.0);
    // 6 blocks x 25 cells x 2 values, in file order, positions from the indices.
    ASSERT_EQ(n, 300);
    EXPECT_EQ(+buffer[0].i, 0);
    EXPECT_EQ(+buffer[0].kind, 0);
    EXPECT_EQ(+buffer[1].kind, 1);
    EXPECT_DOUBLE_EQ(+buffer[1].x, 102.0);
    EXPECT_DOUBLE_EQ(+buffer[1].z, 202.0);
}

TEST(InterpolateDepthGridTest, FewSoundingsReachNoBlockAndOnlyTheClosingCallIsMade) {
    RecordingLibrary rec;
    TempDir dir;
    const std::vector<PlaneSounding> s = {{8, 8, 1, 0}, {12, 8, 2, 0}, {12, 12, 3, 0}};
    std::vector<GridRecord> buffer(10);
    EXPECT_EQ(InterpolateDepthGrid(Frame(40, 40), 3, s.data(), 10, buffer.data(), dir.file("grid.txt"), rec.path()), 0);
    ASSERT_EQ(rec.count(), 1);
    EXPECT_EQ(rec.call(0)->params[kDipPointCount], 0.0);
    EXPECT_EQ(InterpolateDepthGrid(Frame(40, 40), 0, nullptr, 10, buffer.data(), dir.file("grid.txt"), rec.path()), 0);
    EXPECT_EQ(rec.count(), 2);
}

TEST(InterpolateDepthGridTest, DenseOctantsTakeMoreAndStayWithinTheArrays) {
    RecordingLibrary rec;
    TempDir dir;
    // 200 x 200 soundings one unit apart around one block: every octant is
    // dense, so takes double while the last taken lies within 31.6 units.
    std::vector<PlaneSounding> s;
    for (int i = 0; i < 200; ++i)
        for (int j = 0; j < 200; ++j) s.push_back({double(i) * 0.2, double(j) * 0.2, 1.0, 0});
    std::vector<GridRecord> buffer(100);
    InterpolateDepthGrid(Frame(19, 19), int(s.size()), s.data(), 100, buffer.data(), dir.file("grid.txt"), rec.path());
    ASSERT_GE(rec.count(), 2);
    const size_t m = rec.call(0)->points.size();
    EXPECT_GT(m, 40u);
    EXPECT_LE(m, size_t(kDepthInterpMaxPoints));
}

// What the search hands the library for each block, found the plain way:
// every sounding in array order into octant buckets that keep their nearest
// kBucketCapacity, the radius doubling until seven octants hold data, each
// bucket shell-sorted and taken from the front.
std::vector<std::vector<RecordedPoint>> PlainSearch(const AreaFrame& f, const std::vector<PlaneSounding>& s) {
    std::vector<std::vector<RecordedPoint>> calls;
    const double sk = f.cellSize / 1000.0;
    const int64_t lastX = LastBlockIndex(f.x_se - f.x_nw, f.cellSize), lastZ = LastBlockIndex(f.z_se - f.z_nw, f.cellSize);
    const auto farther = [](const BucketEntry& l, const BucketEntry& r) { return l.distance < r.distance; };
    for (int64_t bx = 0; bx <= lastX; ++bx)
        for (int64_t bz = 0; bz <= lastZ; ++bz) {
            const double cx = (5 * bx + 2.5) * sk, cz = (5 * bz + 2.5) * sk;
            std::array<std::vector<BucketEntry>, 8> buckets;
            for (double q = 0.0025;; q *= 2) {
                for (auto& b : buckets) b.clear();
                for (int n = 0; n < int(s.size()); ++n) {
                    const double a = (s[size_t(n)].x - f.x_nw) / 1000.0 - cx, b = (s[size_t(n)].z - f.z_nw) / 1000.0 - cz;
                    const double d = a * a + b * b;
                    if (!(d < q)) continue;
                    auto& bucket = buckets[size_t(OctantOf(a, b))];
                    if (int(bucket.size()) < kBucketCapacity) {
                        bucket.push_back({d, n});
                        if (int(bucket.size()) == kBucketCapacity) std::make_heap(bucket.begin(), bucket.end(), farther);
                    } else if (d < bucket.front().distance) {
                        std::pop_heap(bucket.begin(), bucket.end(), farther);
                        bucket.back() = {d, n};
                        std::push_heap(bucket.begin(), bucket.end(), farther);
                    }
                }
                const auto filled = std::count_if(buckets.begin(), buckets.end(), [](const auto& b) { return !b.empty(); });
                if (filled >= 7 || !(q < 0.1)) break;
            }
            std::vector<RecordedPoint> points;
            for (auto& b : buckets) {
                SortByDistance(int(b.size()), b.data());
                int limit = 5, taken = 0;
                for (size_t e = 0; e < b.size() && taken < limit && int(points.size()) < kDepthInterpMaxPoints; ++e) {
                    const PlaneSounding& p = s[size_t(b[e].index)];
                    points.push_back({(p.x - f.x_nw) / 1000.0, (p.z - f.z_nw) / 1000.0, p.Depth});
                    if (++taken == limit && b[e].distance < 0.001 && e + 1 < b.size()) limit *= 2;
                }
            }
            if (points.size() >= 4) calls.push_back(points);
        }
    return calls;
}

// The search through position bins and partial sorting hands over exactly
// what the plain search does, in the same order: soundings on a lattice
// (many at equal distances, where the unstable shell sort decides), the
// same jittered, and so dense that buckets fill.
TEST(InterpolateDepthGridTest, TheSearchHandsOverWhatAPlainScanDoes) {
    RecordingLibrary rec;
    ASSERT_NE(rec.call, nullptr);
    TempDir dir;
    Scatter scatter{777};
    const auto jitter = [&scatter] { return scatter() - 0.5; };
    struct Case {
        const char* name;
        AreaFrame frame;
        std::vector<PlaneSounding> soundings;
    };
    std::vector<Case> cases = {{"lattice", Frame(120, 80), {}}, {"jittered", Frame(120, 80), {}},
                               {"dense", Frame(19, 19), {}}};
    // Block centres lie 10 units into a block of 20; the lattice's offsets
    // from them are odd, so (5, 5) and (7, 1) tie in octant 0, and more.
    for (int i = 0; i < 60; ++i)
        for (int j = 0; j < 40; ++j) {
            const double depth = 1.0 + (i * 7 + j * 3) % 11;
            cases[0].soundings.push_back({i * 2.0 + 1.0, j * 2.0 + 1.0, depth, 0});
            cases[1].soundings.push_back({i * 2.0 + 1.0 + jitter(), j * 2.0 + 1.0 + jitter(), depth, 0});
        }
    // Some 5,000 soundings in every octant of the one block: more than a bucket holds.
    for (int i = 0; i < 200; ++i)
        for (int j = 0; j < 200; ++j) cases[2].soundings.push_back({i * 0.1, j * 0.1, 1.0 + (i + j) % 5, 0});
    for (const Case& c : cases) {
        rec.reset();
        std::vector<GridRecord> buffer(10);
        InterpolateDepthGrid(c.frame, int(c.soundings.size()), c.soundings.data(), 10, buffer.data(),
                             dir.file("grid.txt"), rec.path());
        const auto expected = PlainSearch(c.frame, c.soundings);
        ASSERT_EQ(rec.count(), int(expected.size()) + 1) << c.name;
        for (size_t k = 0; k < expected.size(); ++k) {
            const RecordedCall* call = rec.call(int(k));
            ASSERT_EQ(call->points.size(), expected[k].size()) << c.name << " block " << k;
            for (size_t p = 0; p < expected[k].size(); ++p) {
                EXPECT_EQ(call->points[p].x, expected[k][p].x) << c.name << " block " << k << " point " << p;
                EXPECT_EQ(call->points[p].z, expected[k][p].z) << c.name << " block " << k << " point " << p;
                EXPECT_EQ(call->points[p].depth, expected[k][p].depth) << c.name << " block " << k << " point " << p;
            }
        }
    }
}

TEST(InterpolateDepthGridTest, MissingLibraryOrEntries) {
    TempDir dir;
    std::vector<GridRecord> buffer(10);
    const std::vector<PlaneSounding> s = {{8, 8, 1, 0}};
    EXPECT_EQ(InterpolateDepthGrid(Frame(40, 40), 1, s.data(), 10, buffer.data(), dir.file("grid.txt"),
                                   HostProgramFilePath("missing.dll")), 0);
    // A library without the four ordinals.
    EXPECT_EQ(InterpolateDepthGrid(Frame(40, 40), 1, s.data(), 10, buffer.data(), dir.file("grid.txt"),
                                   "/usr/lib/x86_64-linux-gnu/libGLU.so.1"), 0);
}

TEST(WorkFileTest, LinesAreCheckedAndReadingStopsAtCapacity) {
    TempDir dir;
    std::ofstream(dir.file("grid.txt")) << "0 0 1 5.5\n"
                                           "garbage\n"
                                           "1 2 2 -3.25\n"
                                           "-1 0 1 1.0\n"      // negative index
                                           "70000 0 1 1.0\n"   // beyond the layout
                                           "3 3 3 1.0\n"       // unknown kind
                                           "4 4 1 nan\n"
                                           "5 5 2 7\n"
                                           "6 6 1 8\n";
    const AreaFrame f{0, 10.0, 50.0, 20.0, 60.0, kBaseCellSize, 0, 0};
    std::vector<GridRecord> buffer(10);
    ASSERT_EQ(ReadWorkFile(dir.file("grid.txt"), f, 50, 50, 10, buffer.data()), 4);
    EXPECT_EQ(+buffer[0].kind, 0);
    EXPECT_DOUBLE_EQ(+buffer[0].x, 10.0);
    EXPECT_EQ(+buffer[1].i, 1);
    EXPECT_EQ(+buffer[1].j, 2);
    EXPECT_EQ(+buffer[1].kind, 1);
    EXPECT_DOUBLE_EQ(+buffer[1].x, 10.0 + 3 * 2.0);
    EXPECT_DOUBLE_EQ(+buffer[1].z, 20.0 + 5 * 2.0);
    EXPECT_EQ(+buffer[1].depth, -3.25);
    EXPECT_EQ(ReadWorkFile(dir.file("grid.txt"), f, 50, 50, 3, buffer.data()), 3);
    EXPECT_EQ(ReadWorkFile(dir.file("none.txt"), f, 50, 50, 3, buffer.data()), 0);
}

// The library writes the work file through the platform's file layer and
// puts it under its name whole: a run whose write or open fails leaves no
// file, so the grid read back is empty rather than one with holes.
// Depths in every form the C library reads give its value, and lines are
// the same whether they lie within one read of the file or across two.
TEST(WorkFileTest, DepthFormsAndLinesAcrossReads) {
    TempDir dir;
    const char* depths[] = {"5.5", "-3.25", "7", "-0", "5.", ".5", "+2.5", "1e3", "0x1p3", "2.5xyz",
                            "0.1000000000000000055511151231257827", "123456789.123456789", "1e400", "1e-400",
                            "inf", "nan", "-", ".", "-0.000000", "-12.345678", "123456789012345",
                            "1234567890123456", "0.000000000000001", "99999999.9999999", "9007199254.740993", "-.5",
                            "007.125"};
    std::string text, expected;
    std::vector<std::pair<int, double>> kept;
    const auto add = [&](const std::string& line) { text += line + "\n"; };
    // Filler up to just before the first read's end: the first depth line runs across it.
    while (text.size() < 65536 - 4) add("x");
    int i = 0;
    for (const char* d : depths) {
        add(std::to_string(i) + " 0 1 " + d);
        char* end = nullptr;
        errno = 0;
        const double v = std::strtod(d, &end);
        if (end != d && errno != ERANGE && std::isfinite(v)) kept.push_back({i, v});
        ++i;
    }
    // At the length limit and one beyond, the longer one across the second read's end.
    while (text.size() < 2 * 65536 - 100) add("x");
    add(std::string("40 0 1 1.5") + std::string(kWorkLineLimit - 10, ' '));
    add(std::string("41 0 1 1.5") + std::string(kWorkLineLimit - 9, ' '));
    kept.push_back({40, 1.5});
    std::ofstream(dir.file("grid.txt"), std::ios::binary) << text << "42 0 2 4.25";  // no newline at the end
    kept.push_back({42, 4.25});
    const AreaFrame f{0, 0.0, 200.0, 0.0, 200.0, kBaseCellSize, 0, 0};
    // Room for as many lines as the file's size allows.
    std::vector<GridRecord> buffer(1000);
    ASSERT_EQ(ReadWorkFile(dir.file("grid.txt"), f, 50, 50, 1000, buffer.data()), int64_t(kept.size()));
    for (size_t k = 0; k < kept.size(); ++k) {
        EXPECT_EQ(+buffer[k].i, kept[k].first);
        EXPECT_EQ(+buffer[k].depth, kept[k].second) << "line " << kept[k].first;
    }
}

TEST(InterpolateDepthGridTest, TheLibrarysWritesGoThroughThePlatform) {
    TempDir dir;
    const AreaFrame f{0, 100.0, 140.0, 200.0, 230.0, kBaseCellSize, 50.0, 50000.0};
    const std::vector<PlaneSounding> s = {
        {108, 208, 1.5, 0}, {112, 208, 2.5, 0}, {112, 212, 3.5, 0}, {108, 212, 4.5, 0}, {139, 229, 9, 0}};
    const std::string library = HostProgramFilePath("sp.dll");
    std::vector<GridRecord> buffer(1000);
    const auto build = [&] {
        return InterpolateDepthGrid(f, int(s.size()), s.data(), 1000, buffer.data(), dir.file("grid.txt"), library);
    };
    zl::faults::Watch("files.write");
    ASSERT_EQ(build(), 300);  // 6 blocks x 25 cells x 2 values
    const int writes = zl::faults::Calls("files.write");
    ASSERT_GT(writes, 0);
    // The last write failing, after any before it went through.
    zl::faults::Arm("files.write", writes - 1);
    EXPECT_EQ(build(), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.file("grid.txt")));
    zl::faults::Reset();
    zl::faults::Arm("files.open", 0, E_ACCESSDENIED, 100);
    EXPECT_EQ(build(), 0);
    zl::faults::Reset();
}

// Numbers beyond 32 bits are refused, never wrapped into a valid index.
TEST(WorkFileTest, LinesOutOfRangeAreRefused) {
    const AreaFrame f{0, 10.0, 50.0, 20.0, 60.0, kBaseCellSize, 0, 0};
    const struct {
        const char* line;
        bool kept;
    } cases[] = {
        {"3 4 1 2.5", true},
        {"  3\t4 2 2.5  \r", true},
        {"4294967299 4 1 2.5", false},  // 2^32 + 3: wraps to 3 in 32 bits
        {"3 -4294967292 1 2.5", false},
        {"3 4 4294967297 2.5", false},  // wraps to k = 1
        {"3 4 1 1e999", false},
        {"3 4 1", false},
        {"3x 4 1 2.5", false},
        {"", false},
    };
    for (const auto& c : cases) {
        GridRecord r{};
        EXPECT_EQ(ParseWorkLine(c.line, f, 50, 50, r), c.kept) << c.line;
    }
}

// Lines in the library's own form are read in one pass: each gives the
// indices and the depth the general reading gives it (the decimal's nearest
// double, as strtod reads it), and a line a little off that form is still
// read the general way, or refused as before.
TEST(WorkFileTest, LinesInTheLibrarysFormReadAsTheGeneralReadingDoes) {
    const AreaFrame f{0, 0.0, 4000.0, 0.0, 4000.0, kBaseCellSize, 0, 0};
    const auto expectLine = [&](const std::string& line, bool kept, int i, int j, int k, double depth) {
        GridRecord r{};
        ASSERT_EQ(ParseWorkLine(line, f, 1000, 1000, r), kept) << line;
        if (!kept) return;
        EXPECT_EQ(+r.i, i) << line;
        EXPECT_EQ(+r.j, j) << line;
        EXPECT_EQ(+r.kind, k - 1) << line;
        EXPECT_EQ(std::signbit(r.depth), std::signbit(depth)) << line;
        EXPECT_EQ(+r.depth, depth) << line;
    };
    const struct {
        const char* line;
        bool kept;
        int i, j, k;
        double depth;
    } cases[] = {
        {"0 0 1 0.000000", true, 0, 0, 1, 0.0},
        {"7 8 2 -0.000000", true, 7, 8, 2, -0.0},
        {"007 0008 2 012.500000", true, 7, 8, 2, 12.5},
        {"999 1000 1 999999999.999999", true, 999, 1000, 1, 999999999.999999},
        {"3 4 1 1234567890.123456", true, 3, 4, 1, 1234567890.123456},  // ten whole digits: the general way
        {"3 4 1 2.5000000", true, 3, 4, 1, 2.5},                           // seven decimals
        {"3 4 1 2.50000", true, 3, 4, 1, 2.5},                             // five decimals
        {"3 4 1 2.500000 ", true, 3, 4, 1, 2.5},                           // a blank after the depth
        {"3 4 1 .500000", true, 3, 4, 1, 0.5},
        {"3  4 1 2.500000", true, 3, 4, 1, 2.5},  // two blanks
        {"1001 4 1 2.500000", false, 0, 0, 0, 0},  // beyond the largest i
        {"3 4 3 2.500000", false, 0, 0, 0, 0},
        {"3 4 1 2.5x0000", true, 3, 4, 1, 2.5},  // what strtod reads of it
        {"3 4 1 -x.500000", false, 0, 0, 0, 0},
        {"1234567890 4 1 2.500000", false, 0, 0, 0, 0},
    };
    for (const auto& c : cases) expectLine(c.line, c.kept, c.i, c.j, c.k, c.depth);
    // Depths as the library writes them, over the magnitudes it meets and
    // beyond: each is the value strtod gives the same text.
    uint64_t state = 0x9E3779B97F4A7C15ull;
    for (int n = 0; n < 20000; ++n) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const double magnitude = std::ldexp(double(state >> 11) / double(1ull << 53), int(state % 31) - 1);
        const double v = (state >> 63 ? -1 : 1) * magnitude;
        char line[64];
        std::snprintf(line, sizeof line, "%d %d %d %.6f", n % 1000, n / 1000, 1 + n % 2, v);
        expectLine(line, true, n % 1000, n / 1000, 1 + n % 2, std::strtod(std::strrchr(line, ' ') + 1, nullptr));
    }
}

// The work file goes through the platform's file layer: a failed open or
// read gives no records (never a grid with holes); a file larger than the
// capacity's lines can be is refused unread.
TEST(WorkFileTest, FailuresAndTheSizeCap) {
    TempDir dir;
    {
        std::ofstream out(dir.file("grid.txt"));
        for (int n = 0; n < 5000; ++n) out << n % 40 << " " << n / 40 % 40 << " 1 " << n << ".5\n";
    }
    const AreaFrame f{0, 10.0, 50.0, 20.0, 60.0, kBaseCellSize, 0, 0};
    std::vector<GridRecord> buffer(5000);
    WorkFileProblem problem;
    EXPECT_EQ(ReadWorkFile(dir.file("grid.txt"), f, 50, 50, 5000, buffer.data(), &problem), 5000);
    EXPECT_EQ(problem, WorkFileProblem::None);
    const struct {
        const char* point;
        int nth;
    } faults[] = {{"files.open", 0}, {"files.read", 0}, {"files.read", 1}};
    for (const auto& c : faults) {
        zl::faults::Arm(c.point, c.nth);
        EXPECT_EQ(ReadWorkFile(dir.file("grid.txt"), f, 50, 50, 5000, buffer.data(), &problem), 0) << c.point;
        EXPECT_EQ(problem, WorkFileProblem::Unreadable) << c.point << " " << c.nth;
        zl::faults::Reset();
    }
    // 5000 lines cannot be the file of 100 records.
    EXPECT_EQ(ReadWorkFile(dir.file("grid.txt"), f, 50, 50, 100, buffer.data(), &problem), 0);
    EXPECT_EQ(problem, WorkFileProblem::TooLarge);
    EXPECT_EQ(ReadWorkFile(dir.file("none.txt"), f, 50, 50, 100, buffer.data(), &problem), 0);
    EXPECT_EQ(problem, WorkFileProblem::Unreadable);
}

// The stand-in depth library, loaded as the builder loads it.
struct DepthLibrary {
    DepthLibrary() {
        lib = LoadLibraryA(HostProgramFilePath("sp.dll").c_str());
        if (!lib) return;
        xb = reinterpret_cast<DepthInterpXBlock*>(GetProcAddress(lib, MAKEINTRESOURCEA(1)));
        y = reinterpret_cast<double*>(GetProcAddress(lib, MAKEINTRESOURCEA(2)));
        z = reinterpret_cast<double*>(GetProcAddress(lib, MAKEINTRESOURCEA(3)));
        routine = reinterpret_cast<DepthInterpRoutine>(GetProcAddress(lib, MAKEINTRESOURCEA(4)));
    }
    ~DepthLibrary() {
        if (lib) FreeLibrary(lib);
    }
    bool ok() const { return xb && y && z && routine; }

    HMODULE lib = 0;
    DepthInterpXBlock* xb = nullptr;
    double* y = nullptr;
    double* z = nullptr;
    DepthInterpRoutine routine = nullptr;
};

struct LibraryCall {
    int i0, j0;  // first cell of the 5 x 5 block
    std::vector<std::array<double, 3>> points;  // x, z, depth (thousandths)
};

// The library's values of one run, by (i, j, k).
std::map<std::tuple<int, int, int>, double> RunLibrary(const std::vector<LibraryCall>& calls, double s,
                                                       const std::string& file) {
    std::map<std::tuple<int, int, int>, double> values;
    DepthLibrary lib;
    if (!lib.ok()) return values;
    for (const LibraryCall& c : calls) {
        for (size_t p = 0; p < c.points.size(); ++p) {
            lib.xb->X[p + 1] = c.points[p][0];
            lib.y[p + 1] = c.points[p][1];
            lib.z[p + 1] = c.points[p][2];
        }
        const double params[kDipParamCount] = {double(c.points.size()), double(c.i0), double(c.j0), 0, 0, s, 5, 5};
        std::copy(std::begin(params), std::end(params), lib.xb->Params);
        lib.routine(file.c_str());
    }
    lib.xb->Params[kDipPointCount] = 0;
    lib.routine(file.c_str());
    std::ifstream grid(file);
    int i, j, k;
    double depth;
    while (grid >> i >> j >> k >> depth) values[{i, j, k}] = depth;
    return values;
}

// What the library promises, computed directly in long double over every
// distinct point of the run: weights ((R - d) / (R d))^2 inside R, R being
// the distance to the point's 16th nearest other point (the farthest when
// fewer), widened for each block's point nearest the middle of the block's
// lattice (the first of equals) to reach the block's farthest lattice point
// plus one cell; a point on the target gives its own depth.
long double PromisedValue(const std::vector<LibraryCall>& calls, double s, long double x, long double z) {
    std::vector<std::array<double, 3>> points;
    std::vector<long double> cover;
    for (const LibraryCall& c : calls) {
        const long double xs[] = {c.i0 * (long double)s, (c.i0 + 4.5L) * s};
        const long double zs[] = {c.j0 * (long double)s, (c.j0 + 4.5L) * s};
        const long double cx = (xs[0] + xs[1]) / 2, cz = (zs[0] + zs[1]) / 2;
        size_t nearest = 0;
        long double nearestDistance = INFINITY;
        for (const auto& p : c.points) {
            auto at = std::find(points.begin(), points.end(), p);
            if (at == points.end()) {
                points.push_back(p);
                cover.push_back(0);
                at = points.end() - 1;
            }
            const long double d = std::hypot(p[0] - cx, p[1] - cz);
            if (d < nearestDistance) {
                nearestDistance = d;
                nearest = size_t(at - points.begin());
            }
        }
        long double farthest = 0;
        for (const long double px : xs)
            for (const long double pz : zs)
                farthest = std::max(farthest, std::hypot(points[nearest][0] - px, points[nearest][1] - pz));
        cover[nearest] = std::max(cover[nearest], farthest + s);
    }
    long double weighted = 0, weights = 0;
    for (size_t p = 0; p < points.size(); ++p) {
        std::vector<long double> others;
        for (size_t q = 0; q < points.size(); ++q)
            if (q != p) others.push_back(std::hypot(points[q][0] - points[p][0], points[q][1] - points[p][1]));
        std::sort(others.begin(), others.end());
        const long double neighbour = others.empty() ? 0 : others[std::min<size_t>(others.size(), 16) - 1];
        const long double radius = std::max(neighbour, cover[p]);
        const long double d = std::hypot(points[p][0] - x, points[p][1] - z);
        if (d == 0) return points[p][2];
        if (d >= radius) continue;
        const long double w = (radius - d) / (radius * d) * ((radius - d) / (radius * d));
        weighted += w * points[p][2];
        weights += w;
    }
    return weighted / weights;
}

// Scattered points over two blocks side by side (cell size 0.004) on a
// sloping, undulating floor.
std::vector<std::array<double, 3>> ScatteredPoints(uint32_t seed, int count) {
    std::vector<std::array<double, 3>> points;
    Scatter next{seed};
    for (int n = 0; n < count; ++n) {
        const double x = next() * 0.024 - 0.002;
        const double z = next() * 0.044 - 0.002;
        points.push_back({x, z, 3.0 + 400 * x + std::sin(200 * z)});
    }
    return points;
}

// Every value of every handed-over block is the promised surface over all
// points of the run, whichever block's call brought them.
TEST(DepthLibraryTest, ValuesAreOneSurfaceOverAllPointsOfTheRun) {
    TempDir dir;
    const double s = 0.004;
    const auto scattered = ScatteredPoints(7, 40);
    const auto Nearest = [](std::vector<std::array<double, 3>> points, double x, double z, size_t n) {
        std::stable_sort(points.begin(), points.end(), [&](const auto& p, const auto& q) {
            return std::hypot(p[0] - x, p[1] - z) < std::hypot(q[0] - x, q[1] - z);
        });
        points.resize(n);
        return points;
    };
    // Points on a square lattice: their distances tie in fours and eights,
    // so a point's sixteenth neighbour lies among equals.
    const auto Lattice = [](int side, double step, double first) {
        std::vector<std::array<double, 3>> points;
        for (int r = 0; r < side; ++r)
            for (int c = 0; c < side; ++c)
                points.push_back({first + r * step, first + c * step, 2.0 + 100 * r * step + 50 * c * step});
        return points;
    };
    const std::array<double, 3> a{0.011, 0.009, 4.0}, b{0.021, 0.013, 6.5}, c{0.019, 0.024, 5.0},
        d{0.006, 0.017, 3.25}, e{0.014, 0.030, 7.0}, f{0.027, 0.035, 9.5}, g{0.009, 0.041, 2.0};
    const struct {
        const char* name;
        double s;
        std::vector<LibraryCall> calls;
    } cases[] = {
        {"twelve points around one block of cell size 1",
         1.0,
         {{10, 5, {{9.3, 4.1, 12.0}, {11.7, 6.2, 15.5}, {13.1, 8.8, 11.0}, {10.2, 9.6, 18.25},
                   {14.9, 5.0, 9.5}, {12.4, 3.3, 14.0}, {8.1, 7.7, 16.0}, {15.6, 9.9, 13.0},
                   {11.0, 11.0, 20}, {13.3, 6.6, 10.5}, {9.9, 5.5, 17.0}, {16.2, 3.9, 8.0}}}}},
        {"neighbouring blocks handing over partly the same points",
         s,
         {{0, 0, {a, b, c, d, e}}, {0, 5, {c, d, e, f, g}}}},
        {"three blocks, a far point reaching only through the block that took it",
         s,
         {{0, 0, {a, b, c, d}}, {5, 0, {a, b, c, {0.031, 0.002, 12.0}}}, {0, 5, {c, d, e, f}}}},
        {"forty scattered points, each block handed the thirty nearest its middle",
         s,
         {{0, 0, Nearest(scattered, 0.009, 0.009, 30)}, {0, 5, Nearest(scattered, 0.009, 0.029, 30)}}},
        {"thirty-six points on a square lattice", s, {{0, 0, Lattice(6, 0.003, 0.0013)}}},
        {"a point on a lattice point, and one position with two depths (the first counts)",
         s,
         {{0, 0, {{2 * s, 3 * s, 7.25}, a, b, c}}, {0, 5, {{2 * s, 7 * s, 1.5}, {2 * s, 7 * s, 8.5}, d, e, f}}}},
    };
    for (const auto& t : cases) {
        const auto values = RunLibrary(t.calls, t.s, dir.file("grid.txt"));
        EXPECT_EQ(values.size(), t.calls.size() * 50) << t.name;
        for (const auto& [key, depth] : values) {
            const auto [i, j, k] = key;
            const long double offset = k == 2 ? 0.5L : 0.0L;
            const long double expected = PromisedValue(t.calls, t.s, (i + offset) * t.s, (j + offset) * t.s);
            EXPECT_NEAR(depth, double(expected), 1e-6) << t.name << ": " << i << "," << j << "," << k;
        }
    }
    // The point on a lattice point and the first depth of a shared position.
    const auto exact = RunLibrary(cases[5].calls, s, dir.file("grid.txt"));
    EXPECT_EQ((exact.at({2, 3, 1})), 7.25);
    EXPECT_EQ((exact.at({2, 7, 1})), 1.5);
}

// Each depth goes into the work file as "%lf" writes it: six decimals of the
// exact value rounded to nearest, a tie to even, a minus kept on a negative
// that rounds to zero.  Points on the lattice give their own depths there.
TEST(DepthLibraryTest, DepthsAreWrittenAsPrintfWritesThem) {
    TempDir dir;
    const double depths[] = {0.0078125,   -0.0078125, 0.0234375,  2.5e-7,       -2.5e-7,      -1e-9,
                             5e-7,        4.999999999e-7, 1234.5678905, -3.0000005,  999999999.5, 1e9,
                             1e15,        -0.0,       0.0,        7.25,         0.1,          123456.7890125,
                             4.0000004999, 12.3456785, -99.9999995, 1.0 / 3,     2.0 / 3,      31.999999500000001};
    LibraryCall call{0, 0, {}};
    for (size_t n = 0; n < std::size(depths) && n < 25; ++n)
        call.points.push_back({double(n / 5), double(n % 5), depths[n]});
    RunLibrary({call}, 1.0, dir.file("grid.txt"));
    std::ifstream grid(dir.file("grid.txt"));
    std::set<std::string> lines;
    for (std::string line; std::getline(grid, line);) lines.insert(line);
    for (size_t n = 0; n < call.points.size(); ++n) {
        char expected[400];
        std::snprintf(expected, sizeof expected, "%d %d %d %lf", int(n / 5), int(n % 5), 1, depths[n]);
        EXPECT_EQ(lines.count(expected), 1u) << expected;
    }
}

// The library's work file of a run, as the builder reads it after the
// closing call: a file step failing at any step of the run (full disk, no
// access, device error) leaves the run's whole file under the name or no
// file at all; a kill at any step leaves the file of the run before or the
// whole new one.  Never part of a grid under the name, nor another name
// beside it but a replacement's aside file, and that not after a failure
// nor after the next run that follows a failure or a kill.
TEST(DepthLibraryTest, ARunFailingOrKilledAtAnyStepLeavesItsWholeFileOrNone) {
    TempDir dir;
    const double s = 0.004;
    const auto scattered = ScatteredPoints(11, 40);
    const std::vector<LibraryCall> calls = {{0, 0, {scattered.begin(), scattered.begin() + 25}},
                                            {0, 5, {scattered.begin() + 15, scattered.end()}}};
    const std::string name = dir.file("grid.txt");
    const auto read = [&]() -> std::optional<std::string> {
        std::ifstream f(name, std::ios::binary);
        if (!f) return std::nullopt;
        std::stringstream text;
        text << f.rdbuf();
        return text.str();
    };
    const std::string earlier = "1 1 1 3.000000\n";
    const auto setup = [&] {
        fs::remove_all(dir.path);
        fs::create_directories(dir.path);
        std::ofstream(name, std::ios::binary) << earlier;
    };
    const auto op = [&] { RunLibrary(calls, s, name); };
    setup();
    op();
    const std::optional<std::string> whole = read();
    ASSERT_TRUE(whole && whole->size() > earlier.size());
    const auto strays = [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir.path)) {
            const std::string n = e.path().filename().string();
            if (n != "grid.txt" && !n.ends_with(".zlpart")) names.push_back(n);
        }
        return names;
    };
    // No aside file of the library's replacement beside the work file.
    const auto nothingLeft = [&](const std::string& when) {
        EXPECT_EQ(testsupport::LeftBehind({dir.path}), std::vector<std::string>{}) << when;
    };
    // The next run, with nothing failing, leaves its whole file and nothing beside it.
    const auto nextRun = [&](const std::string& when) {
        op();
        EXPECT_TRUE(read() == whole) << "the next run, " << when;
        nothingLeft("after the next run, " + when);
        EXPECT_TRUE(strays().empty()) << "after the next run, " << when;
    };
    testsupport::SweepReport report("depth library work file");
    const auto steps = testsupport::SweepFailures(
        "files.*", testsupport::CommonFileErrors(), setup, op, [&](int step, HRESULT hr) {
            report.Step(step, [&] {
                const std::optional<std::string> got = read();
                EXPECT_TRUE(!got || got == whole)
                    << "step " << step << ", error " << std::hex << hr << ": " << std::dec << got->size() << " bytes";
                EXPECT_TRUE(strays().empty()) << "step " << step;
                EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), {}), got ? 1 : 0) << "step " << step;
                nothingLeft("step " + std::to_string(step));
                nextRun("step " + std::to_string(step));
            });
        });
    ASSERT_GT(steps.count, 0) << "the library's writes go through the file layer";
    EXPECT_TRUE(steps.unreached.empty());
    report.KillAt("files.*", steps.count, 12, setup, op, [&](int step) {
        const std::optional<std::string> got = read();
        EXPECT_TRUE(got == earlier || got == whole) << "killed at step " << step;
        EXPECT_TRUE(strays().empty()) << "killed at step " << step;
        nextRun("killed at step " + std::to_string(step));
    });
    report.Print(steps.count);
}

// A smooth sloping sea floor sounded at scattered places: across the edge
// between two blocks the surface steps no more than between neighbouring
// cells inside a block.  Each block's search finds other soundings, so a
// surface made per block from its own soundings steps at every edge.
TEST(InterpolateDepthGridTest, NoStepsAcrossBlockEdgesOnASlopingFloor) {
    TempDir dir;
    const AreaFrame f = Frame(200.0, 200.0);
    std::vector<PlaneSounding> soundings;
    Scatter next{12345u};
    for (int n = 0; n < 700; ++n) {
        const double x = next() * 200.0, z = next() * 200.0;
        soundings.push_back({x, z, 5.0 + 0.05 * x + 0.03 * z, 0});
    }
    const int kept = ThinSoundings(f, int(soundings.size()), soundings.data());
    std::vector<GridRecord> buffer(size_t(GridRecordCapacity(f)));
    const int n = InterpolateDepthGrid(f, kept, soundings.data(), int(buffer.size()), buffer.data(),
                                       dir.file("grid.txt"), HostProgramFilePath("sp.dll"));
    ASSERT_GT(n, 0);
    std::map<std::pair<int, int>, double> centre;
    // Cell centres within the sounded area (the last blocks reach beyond it).
    for (int r = 0; r < n; ++r) {
        const GridRecord& g = buffer[size_t(r)];
        if (g.kind == 0 && g.i < 50 && g.j < 50) centre[{g.i, g.j}] = g.depth;
    }
    double inside = 0, across = 0;
    int acrossPairs = 0;
    for (const auto& [at, depth] : centre) {
        const auto [i, j] = at;
        for (const auto& [ni, nj] : {std::pair{i + 1, j}, std::pair{i, j + 1}}) {
            const auto other = centre.find({ni, nj});
            if (other == centre.end()) continue;
            const double step = std::fabs(other->second - depth);
            const bool edge = (ni != i && ni % 5 == 0) || (nj != j && nj % 5 == 0);
            (edge ? across : inside) = std::max(edge ? across : inside, step);
            acrossPairs += edge;
        }
    }
    ASSERT_EQ(acrossPairs, 900);  // nine block edges each way, 50 pairs each
    EXPECT_LE(across, inside) << "largest step across block edges " << across << ", inside blocks " << inside;
}

// The blocks' searches and the library's values are worked out on as many
// threads as the processors allow: the work file is the same byte for byte
// when the build may use one processor only, over more blocks than are
// worked out at a time.
TEST(InterpolateDepthGridTest, TheWorkFileIsTheSameOnOneProcessorAsOnAll) {
    TempDir dir;
    const AreaFrame f = Frame(1400.0, 1320.0);  // 71 x 67 blocks
    std::vector<PlaneSounding> soundings;
    Scatter next{4242u};
    for (int n = 0; n < 6000; ++n) {
        const double x = next() * 1400.0, z = next() * 1320.0;
        soundings.push_back({x, z, 5.0 + 0.01 * x + 0.02 * z + next(), 0});
    }
    const int kept = ThinSoundings(f, int(soundings.size()), soundings.data());
    const auto build = [&](const std::string& name) {
        std::vector<GridRecord> buffer(size_t(GridRecordCapacity(f)));
        EXPECT_GT(InterpolateDepthGrid(f, kept, soundings.data(), int(buffer.size()), buffer.data(),
                                       dir.file(name), HostProgramFilePath("sp.dll")),
                  0);
        std::ifstream in(dir.file(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string all = build("all.txt");
    std::string single;
    {
        const testsupport::OneProcessor one;
        ASSERT_TRUE(one.held());
        single = build("one.txt");
    }
    EXPECT_GT(all.size(), size_t(4096 * 50 * 20));
    EXPECT_TRUE(all == single) << all.size() << " bytes on all processors, " << single.size() << " on one";
}

}  // namespace
}  // namespace view3d
