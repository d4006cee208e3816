// A host's own work after a 3D view was made, drawn and closed in its
// process, beside the same work in a twin process that never had a view:
// the view is a guest, and the host's heap should serve the host as if the
// view had never been there.  The work: blocks made, written and freed one
// after the other, 1 GiB of them (timed), then 64 MiB of them held at once
// and freed (what stays resident) - large ones (8 MiB, a full-HD picture's
// pixels, on the main thread; 2 MiB on a worker) and mid-size ones (512 KiB
// on a worker, and on eight workers at once, 96 MiB each).  Each run is a
// process of its own, the view's and the twin's in turns, several times;
// printed for each work: the median time of each and their ratio (goal: 1.2
// or less), and the resident memory the work leaves beside the twin's
// (goal: within 16 MiB).
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "SceneEngineImpl.h"
#include "platform/windows.h"
#include "testsupport/bench_summary.h"
#include "testsupport/resident_memory.h"
#include "../tests/SceneFixtures.h"

namespace {

using namespace view3d;

constexpr double kMB = 1024.0 * 1024.0;
constexpr double kTimeGoal = 1.2;
constexpr double kResidentGoalMB = 16;
constexpr int kTurns = 3;

struct Work {
    const char* name;
    size_t block;  // bytes
    int workers;   // 0: the main thread
    size_t bytes;  // made, written and freed one block after the other, on each thread
    size_t held;   // then made and held at once, and freed
};

const Work kWorks[] = {
    {"8 MiB blocks on the main thread", size_t(8) << 20, 0, size_t(1) << 30, size_t(64) << 20},
    {"2 MiB blocks on a worker", size_t(2) << 20, 1, size_t(1) << 30, size_t(64) << 20},
    {"512 KiB blocks on a worker", size_t(512) << 10, 1, size_t(1) << 30, size_t(64) << 20},
    {"512 KiB blocks on 8 workers", size_t(512) << 10, 8, size_t(96) << 20, size_t(96) << 20},
};
constexpr size_t kWorkCount = sizeof kWorks / sizeof kWorks[0];

// One thread's share.
void Blocks(const Work& w) {
    for (size_t made = 0; made < w.bytes; made += w.block) {
        void* const b = std::malloc(w.block);
        std::memset(b, int(made >> 20), w.block);
        std::free(b);
    }
    std::vector<void*> held(w.held / w.block);
    for (void*& b : held) {
        b = std::malloc(w.block);
        std::memset(b, 1, w.block);
    }
    for (void* b : held) std::free(b);
}

LRESULT BenchProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

// A view made on a window, given a chart's worth of soundings, drawn as a
// user restores and maximises it a few times, and closed with its window.
bool MakeDrawAndCloseAView() {
    WNDCLASSA wc{0, BenchProc, 0, 0, 0, 0, 0, HBRUSH(COLOR_BTNFACE + 1), nullptr, "Bathyscope3dHostWorkBench"};
    RegisterClassA(&wc);
    HWND window = CreateWindowExA(0, "Bathyscope3dHostWorkBench", "3d", WS_POPUP | WS_VISIBLE, 0, 0, 800, 600, 0, 0,
                                  0, nullptr);
    testing::SceneInput input = testing::MakeScene(0.7, 0.45, 224);
    bool drawn = true;
    {
        SceneEngine engine;
        drawn = engine.Create(window, 0) &&
                engine.NewScene(int32_t(input.soundings.size()), input.soundings.data(), 0, 0, nullptr, nullptr,
                                &input.area, &input.geo, nullptr);
        for (const auto& [width, height] : std::vector<std::pair<int, int>>{
                 {800, 600}, {1920, 1080}, {800, 600}, {1920, 1080}, {1280, 1024}, {800, 600}}) {
            SetWindowPos(window, 0, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER);
            const RECT r{0, 0, width, height};
            drawn = drawn && engine.Draw(&r);
        }
    }
    DestroyWindow(window);
    return drawn;
}

struct Figures {
    double ms = 0;          // the work's time
    double residentMB = 0;  // what the work left resident (after less before)
    bool ok = false;
};

Figures DoWork(const Work& w, bool withView) {
    Figures f;
    if (withView && !MakeDrawAndCloseAView()) return f;
    const double before = double(testsupport::ResidentBytes()) / kMB;
    const auto start = std::chrono::steady_clock::now();
    if (w.workers == 0) {
        Blocks(w);
    } else {
        std::vector<std::thread> threads;
        for (int i = 0; i < w.workers; ++i) threads.emplace_back([&w] { Blocks(w); });
        for (std::thread& t : threads) t.join();
    }
    f.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    f.residentMB = double(testsupport::ResidentBytes()) / kMB - before;
    f.ok = true;
    return f;
}

// The work done in a child process of its own (ok false when it failed).
Figures InAProcessOfItsOwn(const Work& w, bool withView) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        const Figures f = DoWork(w, withView);
        const bool written = write(pipeEnds[1], &f, sizeof f) == ssize_t(sizeof f);
        _exit(written ? 0 : 1);
    }
    close(pipeEnds[1]);
    Figures f;
    if (child < 0 || read(pipeEnds[0], &f, sizeof f) != ssize_t(sizeof f)) f = {};
    close(pipeEnds[0]);
    if (child > 0) waitpid(child, nullptr, 0);
    return f;
}

double Median(std::vector<double> values) {
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

struct Pair {
    Figures view, twin;  // medians over the turns
};
Pair g_pairs[kWorkCount];

void BM_HostWorkAfterAView(benchmark::State& state) {
    const Work& w = kWorks[state.range(0)];
    Pair& p = g_pairs[state.range(0)];
    for (auto _ : state) {
        std::vector<double> viewMs, twinMs, viewMB, twinMB;
        bool ok = true;
        for (int turn = 0; turn < kTurns; ++turn) {
            // Which goes first alternates, so neither always meets the other's leftovers.
            const bool viewFirst = turn % 2 == 0;
            const Figures a = InAProcessOfItsOwn(w, viewFirst), b = InAProcessOfItsOwn(w, !viewFirst);
            const Figures& view = viewFirst ? a : b;
            const Figures& twin = viewFirst ? b : a;
            ok = ok && view.ok && twin.ok;
            viewMs.push_back(view.ms);
            twinMs.push_back(twin.ms);
            viewMB.push_back(view.residentMB);
            twinMB.push_back(twin.residentMB);
        }
        p.view = {Median(viewMs), Median(viewMB), ok};
        p.twin = {Median(twinMs), Median(twinMB), ok};
    }
    state.SetLabel(w.name);
    state.counters["view_ms"] = p.view.ms;
    state.counters["twin_ms"] = p.twin.ms;
    if (!p.view.ok) state.SkipWithError("a child process failed");
}

BENCHMARK(BM_HostWorkAfterAView)->DenseRange(0, int(kWorkCount) - 1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    testsupport::SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("\na host's work after a view was made, drawn and closed, beside a twin process without a view "
                "(medians of %d turns)\n",
                kTurns);
    bool met = true;
    for (size_t i = 0; i < kWorkCount; ++i) {
        const Pair& p = g_pairs[i];
        if (!p.view.ok) continue;
        const double ratio = p.view.ms / std::max(1e-3, p.twin.ms);
        const double kept = p.view.residentMB - p.twin.residentMB;
        const bool timeMet = ratio <= kTimeGoal, residentMet = kept <= kResidentGoalMB;
        met = met && timeMet && residentMet;
        std::printf("%-56s %8.1f ms against %8.1f ms: %.2fx (goal %.1fx or less) %s; resident after the work "
                    "%+.0f MB against %+.0f MB: %+.0f MB (goal %.0f MB or less) %s\n",
                    kWorks[i].name, p.view.ms, p.twin.ms, ratio, kTimeGoal, timeMet ? "met" : "NOT met",
                    p.view.residentMB, p.twin.residentMB, kept, kResidentGoalMB, residentMet ? "met" : "NOT met");
    }
    std::printf("host work goals %s\n", met ? "met in every work" : "NOT met in every work");
    return 0;
}
