// Building a scene from 50,000 soundings, split by step (thinning,
// interpolation through the depth library stand-in, surface assembly) and
// whole, against GDAL's gridding of the same points at the same resolution
// (a node every 4 scene units): inverse distance to a power over all points
// (what gdal_grid -a invdist does) and over the 40 nearest within 100 units
// (-a invdistnn).  Ends with the times side by side and the ratios.
#include <benchmark/benchmark.h>

#include "testsupport/bench_summary.h"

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

constexpr int kPerSide = 224;  // 50,176 soundings

// An area of about 1000 x 1000 scene units (50 km at 1:50,000) near 50 N.
struct Prepared {
    testing::SceneInput input = testing::MakeScene(0.7, 0.45, kPerSide);
    ProjectionRecord projection{};
    AreaFrame frame{};
    SoundingList soundings{};
    PolyList outlines{};
    std::vector<PlaneSounding> thinned;
    std::vector<GridRecord> records;
    int64_t capacity = 0;
    std::string workFolder;

    Prepared() {
        SetUpSceneProjection(&input.geo, &input.area, projection);
        MakeAreaFrame(&projection, &input.area, frame);
        const SceneInputs in{int32_t(input.soundings.size()), input.soundings.data(), 0, 0, nullptr, nullptr};
        ConvertSceneInputs(in, frame, projection, soundings, outlines);
        thinned.assign(soundings.items, soundings.items + soundings.count);
        thinned.resize(size_t(ThinSoundings(frame, int32_t(thinned.size()), thinned.data())));
        capacity = GridRecordCapacity(frame);
        records.resize(size_t(capacity));
        char folder[] = "/tmp/view3d-bench-XXXXXX";
        workFolder = mkdtemp(folder) ? folder : "/tmp";
    }
    ~Prepared() {
        std::free(soundings.items);
        PolyListFree(outlines);
        std::remove((workFolder + "/grid.txt").c_str());
        std::remove(workFolder.c_str());
    }
    int interpolate() {
        std::remove((workFolder + "/grid.txt").c_str());
        return InterpolateDepthGrid(frame, int32_t(thinned.size()), thinned.data(), capacity, records.data(),
                                    workFolder + "/grid.txt", DefaultBuildEnvironment().libraryPath);
    }
};

Prepared& Data() {
    static Prepared data;
    return data;
}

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
    for (auto _ : state) n = d.interpolate();
    state.counters["records"] = n;
}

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
        SceneDataFree(scene);
        state.ResumeTiming();
        AssembleSurface(n, work.data(), d.outlines, area, d.frame.cellSize, d.projection, scene);
    }
    state.counters["cells"] = double(scene.amcol) * scene.amrow;
    SceneDataFree(scene);
}

void BM_BuildScene(benchmark::State& state) {
    Prepared& d = Data();
    const auto& in = d.input;
    for (auto _ : state) {
        SceneData scene{};
        const int code = BuildScene(int32_t(in.soundings.size()), in.soundings.data(), 0, 0, nullptr, nullptr,
                                    &in.area, &in.geo, scene);
        if (code != 0) state.SkipWithError("build failed");
        SceneDataFree(scene);
    }
}

void GdalGrid(benchmark::State& state, const char* algorithm) {
    Prepared& d = Data();
    std::vector<double> x, z, depth;
    for (int32_t k = 0; k < d.soundings.count; ++k) {
        x.push_back(d.soundings.items[k].x);
        z.push_back(d.soundings.items[k].z);
        depth.push_back(d.soundings.items[k].Depth);
    }
    GDALGridAlgorithm alg;
    void* options = nullptr;
    if (ParseAlgorithmAndOptions(algorithm, &alg, &options) != CE_None) {
        state.SkipWithError("gdal options");
        return;
    }
    const double step = kBaseCellSize;
    const GUInt32 nx = GUInt32((d.frame.x_se - d.frame.x_nw) / step) + 1;
    const GUInt32 nz = GUInt32((d.frame.z_se - d.frame.z_nw) / step) + 1;
    std::vector<double> out(size_t(nx) * nz);
    for (auto _ : state) {
        GDALGridCreate(alg, options, GUInt32(x.size()), x.data(), z.data(), depth.data(), d.frame.x_nw - step / 2,
                       d.frame.x_nw + (nx - 0.5) * step, d.frame.z_nw - step / 2, d.frame.z_nw + (nz - 0.5) * step,
                       nx, nz, GDT_Float64, out.data(), nullptr, nullptr);
    }
    state.counters["nodes"] = double(nx) * nz;
    CPLFree(options);
}

void BM_GdalInvdist(benchmark::State& state) { GdalGrid(state, "invdist:power=2:smoothing=0"); }
void BM_GdalInvdistNearest(benchmark::State& state) {
    GdalGrid(state, "invdistnn:power=2:smoothing=0:radius=100:max_points=40");
}

BENCHMARK(BM_Thin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Interpolate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Assemble)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildScene)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GdalInvdist)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_GdalInvdistNearest)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    // The build runs on one thread; so does the reference.
    CPLSetConfigOption("GDAL_NUM_THREADS", "1");
    benchmark::Initialize(&argc, argv);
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
    if (build > 0 && all > 0) std::printf("%-28s %10.1f %7.2f\n", "GDAL invdist (all points)", all, all / build);
    if (build > 0 && nn > 0) std::printf("%-28s %10.1f %7.2f\n", "GDAL invdistnn (40, r 100)", nn, nn / build);
    benchmark::Shutdown();
    return 0;
}
