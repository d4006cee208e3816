// Frame time of the 50,000-sounding scene at 1280 x 1024 on Mesa's software
// rasteriser (OSMesa), and a scene build plus its first frame.  Prints the
// renderer's name with the results.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include "SceneEngineImpl.h"
#include "platform/windows.h"
#include "../tests/SceneFixtures.h"

namespace {

using namespace view3d;

// The benchmark draws at 1280 by 1024.
constexpr int kWidth = 1280, kHeight = 1024;

LRESULT BenchProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

// The input, popup window and engine are built once and shared by both benchmarks and main.
struct Stage {
    testing::SceneInput input = testing::MakeScene(0.7, 0.45, 224);
    HWND window = 0;
    std::unique_ptr<SceneEngine> engine;
    Stage() {
        WNDCLASSA wc{0, BenchProc, 0, 0, 0, 0, 0, HBRUSH(COLOR_BTNFACE + 1), nullptr, "Bathyscope3dBench"};
        RegisterClassA(&wc);
        window = CreateWindowExA(0, "Bathyscope3dBench", "3d", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight, 0, 0, 0,
                                 nullptr);
        engine = std::make_unique<SceneEngine>();
        engine->Create(window, 0);
        const Gr32_Color_t zero{220, 240, 255}, deep{0, 30, 120};
        // The surface runs from a pale colour at zero depth to a dark blue at depth, and the
        // gradient is set before any scene is built.
        engine->SetSurfaceColorGradient(&zero, &deep, 16);
    }
    int Build() {
        // This returns NewScene's result, which callers treat as 0 on failure.
        return engine->NewScene(int32_t(input.soundings.size()), input.soundings.data(), 0, 0, nullptr, nullptr,
                                &input.area, &input.geo, nullptr);
    }
};

Stage& TheStage() {
    // The stage is a function-local static, built on its first call.
    static Stage stage;
    return stage;
}

const RECT kRect{0, 0, kWidth, kHeight};

void BM_Frame(benchmark::State& state) {
    Stage& s = TheStage();
    // A scene is built only when none exists yet. If building fails, SkipWithError keeps the timed
    // loop from running.
    if (!s.engine->HasScene() && !s.Build()) state.SkipWithError("no scene");
    for (auto _ : state) s.engine->Draw(&kRect);
    state.SetLabel(GlRendererName());
}

void BM_BuildAndFirstFrame(benchmark::State& state) {
    Stage& s = TheStage();
    for (auto _ : state) {
        // Every iteration rebuilds the scene on the same engine and draws its first frame, three
        // times in all as registered below.
        if (!s.Build()) state.SkipWithError("no scene");
        s.engine->Draw(&kRect);
    }
    state.SetLabel(GlRendererName());
}

BENCHMARK(BM_Frame)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BuildAndFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The stage is built here, before any benchmark, so creating the window and engine stays out
    // of the timings.
    TheStage();
    std::printf("renderer: %s, %d x %d, %zu soundings\n", GlRendererName(), kWidth, kHeight,
                TheStage().input.soundings.size());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
