// Building a scene from 50,000 soundings, split by step (thinning,
// interpolation through the depth library stand-in, surface assembly) and
// whole, against GDAL's gridding of the same points at the same resolution
// (a node every 4 scene units): inverse distance to a power over all points
// (what gdal_grid -a invdist does) and over the 40 nearest within 100 units
// (-a invdistnn).  Ends with the times side by side and the ratios, and the
// whole build against invdist timed in turns (testsupport/bench_turns.h),
// and checksums of the interpolated grid and of the whole scene: a change
// meant to be faster only must leave them as they were.
#include <benchmark/benchmark.h>

#include "testsupport/bench_summary.h"
#include "testsupport/bench_turns.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "SceneBuilder.h"
#include "SurfaceAssembly.h"
#include "../tests/SceneFixtures.h"
// After our headers: GDAL defines TRUE and FALSE as macros.
#include <gdal/cpl_conv.h>
#include <gdal/gdal_alg.h>
#include <gdal/gdalgrid.h>

namespace {

using namespace view3d;

// Side of the square sounding fixture handed to MakeScene; main prints kPerSide squared as the
// sounding count.
constexpr int kPerSide = 224;  // 50,176 soundings

// An area of about 1000 x 1000 scene units (50 km at 1:50,000) near 50 N.
struct Prepared {
    // Raw fixture input. BuildOnce and SceneChecksum build from it directly, and the constructor
    // below derives every other field from it.
    testing::SceneInput input = testing::MakeScene(0.7, 0.45, kPerSide);
    // Filled first by the constructor, because MakeAreaFrame and ConvertSceneInputs both read it.
    ProjectionRecord projection{};
    AreaFrame frame{};
    // Converted soundings, left unthinned. BM_Thin and GdalGridding read them, so thinning works
    // on copies.
    SoundingList soundings{};
    PolyList outlines{};
    // Thinned copy of soundings, cut to the count ThinSoundings returns. Only this leading part
    // feeds interpolation.
    std::vector<PlaneSounding> thinned;
    // Output buffer for interpolate(), sized once to GridRecordCapacity(frame). Only its first n
    // entries hold results after a run.
    std::vector<GridRecord> records;
    int64_t capacity = 0;
    // Folder for the interpolation work file grid.txt. It is the mkdtemp folder, or /tmp when
    // mkdtemp fails.
    std::string workFolder;

    // The steps depend on each other in order: projection, then frame, then conversion, then
    // thinning. Each one reads what the earlier steps filled.
    Prepared() {
        SetUpSceneProjection(&input.geo, &input.area, projection);
        MakeAreaFrame(&projection, &input.area, frame);
        // Soundings alone: the remaining counts are zero and their arrays are null, so outlines
        // come out empty.
        const SceneInputs in{int32_t(input.soundings.size()), input.soundings.data(), 0, 0, nullptr, nullptr};
        ConvertSceneInputs(in, frame, projection, soundings, outlines);
        thinned.assign(soundings.items, soundings.items + soundings.count);
        thinned.resize(size_t(ThinSoundings(frame, int32_t(thinned.size()), thinned.data())));
        capacity = GridRecordCapacity(frame);
        records.resize(size_t(capacity));
        // mkdtemp rewrites the trailing XXXXXX in this array and returns null on failure. That is
        // why the array must be writable and why folder holds the real path afterwards.
        char folder[] = "/tmp/view3d-bench-XXXXXX";
        workFolder = mkdtemp(folder) ? folder : "/tmp";
    }
    // Removes the work file before the folder, because removing a folder only succeeds once it is
    // empty.
    ~Prepared() {
        std::free(soundings.items);
        PolyListFree(outlines);
        std::remove((workFolder + "/grid.txt").c_str());
        std::remove(workFolder.c_str());
    }
    // Deletes the previous work file first, so every run writes grid.txt afresh. Returns the
    // record count that callers use as the length of records.
    int interpolate() {
        std::remove((workFolder + "/grid.txt").c_str());
        return InterpolateDepthGrid(frame, int32_t(thinned.size()), thinned.data(), capacity, records.data(),
                                    workFolder + "/grid.txt", DefaultBuildEnvironment().libraryPath);
    }
};

// Function-local static, built on the first call. Each benchmark calls it before its timed loop,
// so setup time never lands in a measurement.
Prepared& Data() {
    static Prepared data;
    return data;
}

// The copy is remade inside the timed loop because thinning needs a fresh unthinned array each
// time. Copy time is therefore part of the figure.
void BM_Thin(benchmark::State& state) {
    Prepared& d = Data();
    std::vector<PlaneSounding> copy;
    for (auto _ : state) {
        copy.assign(d.soundings.items, d.soundings.items + d.soundings.count);
        benchmark::DoNotOptimize(ThinSoundings(d.frame, int32_t(copy.size()), copy.data()));
    }
    state.counters["kept"] = double(d.thinned.size());
}

void BM_Interpolate(benchmark::State& state) {
    Prepared& d = Data();
    int n = 0;
    // Each iteration includes the file removal and the full library round trip. The counter keeps
    // the last run's count.
    for (auto _ : state) n = d.interpolate();
    state.counters["records"] = n;
}

// Interpolates once, untimed. Each iteration then restores the records from original and frees the
// previous scene while timing is paused, so only AssembleSurface is measured on identical input.
void BM_Assemble(benchmark::State& state) {
    Prepared& d = Data();
    const int n = d.interpolate();
    const std::vector<GridRecord> original(d.records.begin(), d.records.begin() + n);
    std::vector<GridRecord> work;
    SceneData scene{};
    const SceneRect area{d.frame.x_nw, d.frame.z_nw, d.frame.x_se, d.frame.z_se};
    for (auto _ : state) {
        state.PauseTiming();
        work = original;
        // On the first iteration this frees the zero-initialised scene; on later ones it frees the
        // previous iteration's output.
        SceneDataFree(scene);
        state.ResumeTiming();
        AssembleSurface(n, work.data(), d.outlines, area, d.frame.cellSize, d.projection, scene);
    }
    // Cells of the last assembled scene, taken before the final free.
    state.counters["cells"] = double(scene.amcol) * scene.amrow;
    SceneDataFree(scene);
}

// FNV-1a over bytes, from `h` on.
uint64_t Fnv(const void* data, size_t n, uint64_t h = 14695981039346656037ull) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t k = 0; k < n; ++k) h = (h ^ bytes[k]) * 1099511628211ull;
    return h;
}

uint64_t Checksum(const GridRecord* records, int count) {
    // A negative count hashes no bytes and returns the starting value.
    return Fnv(records, size_t(std::max(count, 0)) * sizeof(GridRecord));
}

// The whole scene a build makes: its grid, every height with its flag, and
// the cell and node normals.
uint64_t SceneChecksum() {
    // Returns 0 when the build fails, so a failed build shows as a changed checksum.
    const auto& in = Data().input;
    SceneData s{};
    if (BuildScene(int32_t(in.soundings.size()), in.soundings.data(), 0, 0, nullptr, nullptr, &in.area, &in.geo, s) != 0)
        return 0;
    // Nodes sit on cell corners, one more per side: 250 by 250 cells give 251 by 251 nodes.
    const size_t cells = size_t(s.amcol) * size_t(s.amrow), nodes = size_t(s.amcol + 1) * size_t(s.amrow + 1);
    // Dimensions and placement are hashed first, so equal heights on a different grid still change
    // the checksum.
    uint64_t h = Fnv(&s.amcol, sizeof s.amcol);
    h = Fnv(&s.amrow, sizeof s.amrow, h);
    for (const double v : {s.start_x, s.start_y, s.stepx, s.stepy, s.maxdep, s.mindep}) h = Fnv(&v, sizeof v, h);
    for (size_t k = 0; k < cells; ++k) {
        // Hashed field by field rather than as whole records, so any padding in the height record
        // stays out of the hash.
        h = Fnv(&s.cellHeights[k].known, sizeof(int32_t), h);
        h = Fnv(&s.cellHeights[k].height, sizeof(double), h);
    }
    for (size_t k = 0; k < nodes; ++k) {
        h = Fnv(&s.nodeHeights[k].known, sizeof(int32_t), h);
        h = Fnv(&s.nodeHeights[k].height, sizeof(double), h);
    }
    // Three doubles per cell and per node.
    h = Fnv(s.cellNormals, cells * 3 * sizeof(double), h);
    h = Fnv(s.nodeNormals, nodes * 3 * sizeof(double), h);
    SceneDataFree(s);
    return h;
}

// One whole build from the input soundings; false when it failed.
bool BuildOnce() {
    const auto& in = Data().input;
    SceneData scene{};
    // The scene is freed whatever the return code, and only success is reported.
    const int code = BuildScene(int32_t(in.soundings.size()), in.soundings.data(), 0, 0, nullptr, nullptr, &in.area,
                                &in.geo, scene);
    SceneDataFree(scene);
    return code == 0;
}

void BM_BuildScene(benchmark::State& state) {
    for (auto _ : state)
        if (!BuildOnce()) state.SkipWithError("build failed");
}

// GDAL's gridding of the soundings at the scene's resolution.
class GdalGridding {
public:
    // Copies x, z and depth of the unthinned soundings into the separate arrays GDALGridCreate
    // takes. Node counts span the frame inclusively: a span of 1000 at a step of 4 gives 251.
    explicit GdalGridding(const char* algorithm) {
        const Prepared& d = Data();
        for (int32_t k = 0; k < d.soundings.count; ++k) {
            x_.push_back(d.soundings.items[k].x);
            z_.push_back(d.soundings.items[k].z);
            depth_.push_back(d.soundings.items[k].Depth);
        }
        // On success, options_ holds memory allocated by GDAL, which the destructor releases with
        // CPLFree.
        ok_ = ParseAlgorithmAndOptions(algorithm, &alg_, &options_) == CE_None;
        nx_ = GUInt32((d.frame.x_se - d.frame.x_nw) / kStep) + 1;
        nz_ = GUInt32((d.frame.z_se - d.frame.z_nw) / kStep) + 1;
        out_.resize(size_t(nx_) * nz_);
    }
    ~GdalGridding() { CPLFree(options_); }
    GdalGridding(const GdalGridding&) = delete;
    GdalGridding& operator=(const GdalGridding&) = delete;
    bool ok() const { return ok_; }
    double nodes() const { return double(nx_) * nz_; }
    // GDAL samples at pixel centres. Starting the extent half a step before x_nw therefore puts
    // node k at x_nw + k * kStep, which lines the result up with the scene's grid nodes.
    void run() {
        const AreaFrame& f = Data().frame;
        GDALGridCreate(alg_, options_, GUInt32(x_.size()), x_.data(), z_.data(), depth_.data(), f.x_nw - kStep / 2,
                       f.x_nw + (nx_ - 0.5) * kStep, f.z_nw - kStep / 2, f.z_nw + (nz_ - 0.5) * kStep, nx_, nz_,
                       GDT_Float64, out_.data(), nullptr, nullptr);
    }

private:
    static constexpr double kStep = kBaseCellSize;
    std::vector<double> x_, z_, depth_, out_;
    GDALGridAlgorithm alg_{};
    // Owned; freed in the destructor. Copying is deleted so it is never freed twice.
    void* options_ = nullptr;
    bool ok_ = false;
    GUInt32 nx_ = 0, nz_ = 0;
};

// Shared by BM_GdalInvdist and the in-turns timing in main, so both time the same gridding.
constexpr const char* kInvdist = "invdist:power=2:smoothing=0";

// Parses options and copies points once, outside the timed loop. A parse failure skips the
// benchmark with an error.
void GdalGrid(benchmark::State& state, const char* algorithm) {
    GdalGridding grid(algorithm);
    if (!grid.ok()) {
        state.SkipWithError("gdal options");
        return;
    }
    for (auto _ : state) grid.run();
    state.counters["nodes"] = grid.nodes();
}

void BM_GdalInvdist(benchmark::State& state) { GdalGrid(state, kInvdist); }
void BM_GdalInvdistNearest(benchmark::State& state) {
    GdalGrid(state, "invdistnn:power=2:smoothing=0:radius=100:max_points=40");
}

BENCHMARK(BM_Thin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Interpolate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Assemble)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildScene)->Unit(benchmark::kMillisecond);
// Both GDAL benchmarks are fixed to a single iteration.
BENCHMARK(BM_GdalInvdist)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_GdalInvdistNearest)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

// The thread option is set before any benchmark runs, so GDAL gridding stays on one thread
// throughout.
int main(int argc, char** argv) {
    // The build runs on one thread; so does the reference.
    CPLSetConfigOption("GDAL_NUM_THREADS", "1");
    benchmark::Initialize(&argc, argv);
    // Collects each benchmark's time, so main can read results back by name after the run.
    testsupport::SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto get = [&](const char* name) { return reporter.Time(name); };  // milliseconds
    const double build = get("BM_BuildScene"), all = get("BM_GdalInvdist"), nn = get("BM_GdalInvdistNearest");
    std::printf("\n%d soundings, a node every %.0f scene units\n", kPerSide * kPerSide, kBaseCellSize);
    std::printf("%-28s %10s\n", "step", "ms");
    std::printf("%-28s %10.1f\n", "thinning", get("BM_Thin"));
    std::printf("%-28s %10.1f\n", "interpolation (library)", get("BM_Interpolate"));
    std::printf("%-28s %10.1f\n", "surface assembly", get("BM_Assemble"));
    std::printf("%-28s %10.1f\n", "whole build", build);
    std::printf("%-28s %10s %s\n", "reference (one thread)", "ms", "ratio reference / whole build");
    // A ratio is printed only when both times are positive.
    if (build > 0 && all > 0) std::printf("%-28s %10.1f %7.2f\n", "GDAL invdist (all points)", all, all / build);
    if (build > 0 && nn > 0) std::printf("%-28s %10.1f %7.2f\n", "GDAL invdistnn (40, r 100)", nn, nn / build);
    // A second gridding object outside the benchmark framework, timed alternately with whole
    // builds.
    GdalGridding invdist(kInvdist);
    bool built = true;
    if (invdist.ok()) {
        const testsupport::Turns t =
            testsupport::TimeInTurns(7, 1, [&] { invdist.run(); }, [&] { built = BuildOnce() && built; });
        // ours and reference are scaled by 1e3 for printing in ms. The goal line reads met only
        // when the overall ratio is at least 4.0.
        std::printf("in turns, %d rounds: GDAL invdist / whole build %.2fx (rounds %.2f to %.2f; %.1f ms against "
                    "%.1f ms), processor time %.2fx (%.2f to %.2f); goal: 4.00x or more in every run, %s\n",
                    t.rounds, t.ratio, t.lowest, t.highest, t.ours * 1e3, t.reference * 1e3, t.cpuRatio,
                    t.cpuLowest, t.cpuHighest, t.ratio >= 4.0 ? "met" : "NOT met");
    }
    if (!built) std::printf("a build in turns failed\n");
    // Reruns interpolation after all benchmarks, so the grid checksum always comes from a fresh
    // run, whichever benchmarks were selected.
    const int records = Data().interpolate();
    std::printf("grid: %d records, checksum %016llx\n", records,
                static_cast<unsigned long long>(Checksum(Data().records.data(), records)));
    // Made from a separate whole build, not from any benchmarked scene.
    std::printf("scene: checksum %016llx\n", static_cast<unsigned long long>(SceneChecksum()));
    benchmark::Shutdown();
    return 0;
}
