// The scene builder (see SceneBuilder.h).
#include "SceneBuilder.h"


#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "DiagnosticLog.h"
#include "SurfaceAssembly.h"
#include "interfaces/geo.h"
#include "platform/files.h"
#include "platform/interrupt.h"
#include "platform/parallel.h"
#include "platform/workfolder.h"

namespace view3d {

namespace {

constexpr const char* kDatumCode = "W84";
constexpr int64_t kCapacityLimit = 100000000;
constexpr const char* kGridFile = "grid.txt";
constexpr const char* kScratchFile = "t.tmp";
// The soundings are converted on at most this many threads, in parts of
// this many.
constexpr unsigned kConvertThreads = 4;
constexpr int32_t kSoundingsPerPart = 4096;
// Interpolation cells along each side of a block.
constexpr int64_t kBlockCells = 5;

std::mutex& BuildLock() {
    static std::mutex lock;
    return lock;
}

// A private folder for one build's work files, removed with them (the
// platform's work folder): a build whose removal failed (a failing disk) or
// whose process was killed leaves its folder, which the next build removes.
// Only the two work files and the aside files of their replacements are a
// build's own; a folder left with anything else in it stays.
zl::WorkFolder MakeWorkFolder() {
    return zl::WorkFolder("bathyscope-", {kGridFile, kScratchFile, std::string(kGridFile) + ".*.zlpart",
                                          std::string(kScratchFile) + ".*.zlpart"});
}

bool PositiveNumber(double v) { return std::isfinite(v) && v > 0; }

// The build of one scene, step by step; owns the working data.
struct Build {
    ProjectionRecord projection{};
    AreaFrame frame{};
    SoundingList soundings{};
    PolyList landOutlines{};
    ~Build() {
        FreeSceneArray(soundings.items, soundings.count, sizeof(PlaneSounding));
        PolyListFree(landOutlines);
    }
};

int ConvertLand(const SceneInputs& in, const ProjectionRecord& projection, SoundingList& out, PolyList& outlines,
                int& s) {
    int32_t vertex = 0;
    for (int32_t p = 0; p < in.AmLand; ++p) {
        if (PolyListBegin(outlines, kTagPolyline, 0, nullptr) != 0) return 10 + s;
        s = 3;
        for (int32_t v = 0; v < in.LandPntNums[p]; ++v) {
            // More vertices than the host said it passed: refused before reading past its array.
            if (vertex >= in.AmLandPnt) return 14;
            ScenePoint point{};
            if (GeoToScene(in.LandPnts[vertex], point, projection) != 0) return 10 + s;
            s = 4;
            if (PolyListAppend(outlines, 1, &point) != 0) return 14;
            out.items[vertex] = {point.x, point.z, 0.0, 0};
            ++vertex;
            s = 5;
        }
    }
    return 0;
}

}  // namespace

BuildEnvironment DefaultBuildEnvironment() { return {HostProgramFilePath("sp.dll")}; }

int SetUpSceneProjection(const Gr32_Geo_t* Geo, const Garea_t* Garea, ProjectionRecord& projection) {
    if (!Geo || !Garea) return 1;
    // Scale and Relate divide every plane coordinate.
    if (!PositiveNumber(Geo->Scale) || !PositiveNumber(Geo->Relate) || !std::isfinite(Geo->MainLat)) return 1;
    return InitProjection(Garea->nw.lat, Garea->nw.lon, Geo->MainLat, Geo->Scale, Geo->Relate, kDatumCode, 0, 0,
                          projection);
}

int MakeAreaFrame(const ProjectionRecord* projection, const Garea_t* Garea, AreaFrame& frame) {
    if (!projection || !Garea) return 1;
    frame.kind = 0;
    frame.cellSize = kBaseCellSize;
    ScenePoint se{}, nw{};
    if (GeoToScene(Garea->se, se, *projection) != 0) return 2;
    if (GeoToScene(Garea->nw, nw, *projection) != 0) return 2;
    frame.x_nw = nw.x;
    frame.z_nw = nw.z;
    frame.x_se = se.x;
    frame.z_se = se.z;
    frame.mainLatDeg = projection->phi1 * kDegreesPerRadian;
    frame.scale = projection->S;
    return 0;
}

int ConvertSceneInputs(const SceneInputs& in, const AreaFrame& /*frame*/, const ProjectionRecord& projection,
                       SoundingList& soundings, PolyList& landOutlines) {
    soundings = SoundingList{};
    landOutlines = PolyList{};
    int s = 0;
    const bool countsOk = in.AmPnt >= 0 && in.AmLand >= 0 && in.AmLandPnt >= 0 && (in.AmPnt == 0 || in.Pnts) &&
                          (in.AmLand == 0 || in.LandPntNums) && (in.AmLandPnt == 0 || in.LandPnts);
    const int64_t total = int64_t(in.AmPnt) + in.AmLandPnt;
    if (!countsOk || total > std::numeric_limits<int32_t>::max()) return 20;
    if (total > 0) {
        soundings.items = static_cast<PlaneSounding*>(AllocSceneArray(total, sizeof(PlaneSounding), true));
        if (!soundings.items) return 20;
    }
    soundings.count = int32_t(total);
    s = 2;
    const auto fail = [&](int code) {
        FreeSceneArray(soundings.items, soundings.count, sizeof(PlaneSounding));
        soundings = SoundingList{};
        PolyListFree(landOutlines);
        return code;
    };
    if (PolyListInit(in.AmLandPnt, in.AmLand, landOutlines) != 0) return fail(10 + s);
    if (const int r = ConvertLand(in, projection, soundings, landOutlines, s)) return fail(r);
    // The soundings convert each on its own: a few threads take parts of
    // them, and the first that cannot be converted decides the code, as it
    // would one after the other.
    std::atomic<int32_t> firstFailed{in.AmPnt};
    const int32_t parts = (in.AmPnt + kSoundingsPerPart - 1) / kSoundingsPerPart;
    zl::RunParts(size_t(parts), zl::UsableProcessors(kConvertThreads), [&](size_t part) {
        const int32_t end = std::min<int32_t>(in.AmPnt, int32_t(part + 1) * kSoundingsPerPart);
        for (int32_t n = int32_t(part) * kSoundingsPerPart; n < end; ++n) {
            ScenePoint point{};
            if (GeoToScene(in.Pnts[n].Crd, point, projection) != 0) {
                int32_t seen = firstFailed.load(std::memory_order_relaxed);
                while (n < seen && !firstFailed.compare_exchange_weak(seen, n, std::memory_order_relaxed)) {
                }
                return;
            }
            soundings.items[in.AmLandPnt + n] = {point.x, point.z, in.Pnts[n].Depth, in.Pnts[n].Prior};
        }
    });
    const int32_t failed = firstFailed.load(std::memory_order_relaxed);
    if (failed < in.AmPnt) return fail(10 + (failed == 0 ? s : 6));
    return 0;
}

int64_t GridRecordCapacity(const AreaFrame& f) {
    const double g = f.cellSize * kThinningFactor;
    const double ax = std::trunc((f.x_se - f.x_nw) / g + 2.5), az = std::trunc((f.z_se - f.z_nw) / g + 2.5);
    // Either extent negative is refused on its own: two negative factors
    // would otherwise multiply into a positive capacity.
    if (!(ax >= 0 && az >= 0)) return -1;
    double capacity = ax * az;
    // Every handed-over block can write a cell-centre and a node value for
    // each of its 5 x 5 cells, and the last block of a row reaches past the
    // area: room for all of them, so that no block is dropped on reading.
    const double bx = double(LastBlockIndex(f.x_se - f.x_nw, f.cellSize) + 1);
    const double bz = double(LastBlockIndex(f.z_se - f.z_nw, f.cellSize) + 1);
    capacity = std::max(capacity, 2.0 * 25.0 * bx * bz);
    return capacity >= double(kCapacityLimit) ? kCapacityLimit : int64_t(capacity);
}

bool AreaFitsGrid(const AreaFrame& f) {
    const auto fits = [&](double extent) {
        // The grid's cells run from the first block's first cell to the last block's last.
        const int64_t last = LastBlockIndex(extent, f.cellSize);
        return last < 0 || kBlockCells * last + kBlockCells - 1 <= kMaxGridCells;
    };
    return fits(f.x_se - f.x_nw) && fits(f.z_se - f.z_nw);
}

int BuildDepthGrid(const ProjectionRecord& projection, const AreaFrame& frame, SoundingList& soundings,
                   const PolyList& landOutlines, SceneData& scene, const BuildEnvironment& environment) {
    std::memset(static_cast<void*>(&scene), 0, sizeof scene);
    // An area wider than the grid would cost the whole thinning and
    // interpolation (minutes and gigabytes for degrees at harbour scales)
    // before the assembly refused it.
    if (!AreaFitsGrid(frame)) return 11;
    const int kept = ThinSoundings(frame, soundings.count, soundings.items);
    const int64_t capacity = GridRecordCapacity(frame);
    if (capacity < 0 || capacity >= kCapacityLimit) return 11;
    const zl::WorkFolder folder = MakeWorkFolder();
    // The records come from the thread's last build: the work file's reading
    // writes each record that the assembly reads.
    thread_local ScratchBuffer records;
    GridRecord* buffer = nullptr;
    if (capacity > 0) {
        buffer = static_cast<GridRecord*>(records.Get(capacity, sizeof(GridRecord)));
        if (!buffer) return 21;
    }
    int code = 0;
    const int n = folder.ok() && !zl::InterruptRequested() ? InterpolateDepthGrid(frame, kept, soundings.items, capacity, buffer,
                                                     folder.file(kGridFile), environment.libraryPath)
                              : 0;
    if (n == 0 || zl::InterruptRequested()) {
        code = 32;
    } else {
        const SceneRect area{frame.x_nw, frame.z_nw, frame.x_se, frame.z_se};
        const int a = AssembleSurface(n, buffer, landOutlines, area, frame.cellSize, projection, scene);
        if (a != 0) {
            SceneDataFree(scene);
            code = 10 * (10 * a + 1) + 3;
        }
    }
    records.Release();
    if (code != 0) SceneDataFree(scene);
    return code;
}

int BuildScene(int32_t AmPnt, const Gr32_GeoDepPriorPnt_t* Pnts, int32_t AmLand, int32_t AmLandPnt,
               const int32_t* LandPntNums, const Gpoint_t* LandPnts, const Garea_t* Garea, const Gr32_Geo_t* Geo,
               SceneData& scene) {
    return BuildScene(AmPnt, Pnts, AmLand, AmLandPnt, LandPntNums, LandPnts, Garea, Geo, scene,
                      DefaultBuildEnvironment());
}

int BuildScene(int32_t AmPnt, const Gr32_GeoDepPriorPnt_t* Pnts, int32_t AmLand, int32_t AmLandPnt,
               const int32_t* LandPntNums, const Gpoint_t* LandPnts, const Garea_t* Garea, const Gr32_Geo_t* Geo,
               SceneData& scene, const BuildEnvironment& environment) {
    std::lock_guard lock(BuildLock());
    std::memset(static_cast<void*>(&scene), 0, sizeof scene);
    Build b;
    const SceneInputs inputs{AmPnt, Pnts, AmLand, AmLandPnt, LandPntNums, LandPnts};
    // A stop the user asked for (Ctrl-C) ends the build before its next
    // step, as a failure of that step: no scene.
    const auto step = [&](int k, auto&& body) -> int {
        if (zl::InterruptRequested()) return k;
        try {
            const int e = body();
            return e == 0 ? 0 : 10 * e + k;
        } catch (...) {
            return k;
        }
    };
    int code = step(1, [&] { return SetUpSceneProjection(Geo, Garea, b.projection); });
    if (!code) code = step(2, [&] { return MakeAreaFrame(&b.projection, Garea, b.frame); });
    if (!code) code = step(3, [&] { return ConvertSceneInputs(inputs, b.frame, b.projection, b.soundings, b.landOutlines); });
    if (!code)
        code = step(4, [&] { return BuildDepthGrid(b.projection, b.frame, b.soundings, b.landOutlines, scene, environment); });
    if (code != 0) SceneDataFree(scene);
    return code;
}

}  // namespace view3d
