// The 3D view's memory (resident set) over long sequences of window sizes a
// user puts it through (tests/ResizeSequences.h), side by side with the
// reference: a view that drew as many frames at the sequence's last size
// only, which is what a view of that size needs.  Each run is a process of
// its own, so that no run inherits another's heap.  Printed for each
// sequence: the resident set before the view, its peak, at the end, after
// the view is destroyed, and the view's growth to the end as a ratio of
// the reference's (goal: 1.25 or less); and beside them the times of the
// sequence's frames: the median, the worst and the worst as a multiple of
// the median (goal: 4 or less: no frame of a resize freezes the view,
// unless its own pixels explain it: its time a pixel within twice the
// median frame's).
// The same for the frames' processor time (the process's, driver threads
// included), which other loads of the machine move less; and the worst
// frame's pixels and time a pixel against the median frame's, which say how
// much of the worst frame its own size explains (a frame of 133 times the
// median's pixels cannot be drawn in 4 times its time), and the worst frame
// beside a view that stays at that frame's size.
// Each process draws one frame at the sequence's first size before it is
// timed, as a view shown before the user resizes it has.  The frames are
// drawn again with a second process loading the machine (a process that
// keeps one processor busy), and judged the same way.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "SceneEngineImpl.h"
#include "platform/windows.h"
#include "testsupport/bench_summary.h"
#include "testsupport/resident_memory.h"
#include "../tests/ResizeSequences.h"
#include "../tests/SceneFixtures.h"

namespace {

using namespace view3d;

constexpr double kMB = 1024.0 * 1024.0;
constexpr double kGoal = 1.25;
constexpr double kFrameGoal = 4.0;
constexpr double kPixelGoal = 2.0;

struct Figures {
    double before = 0, peak = 0, end = 0, destroyed = 0;  // MB resident
    double medianMs = 0, worstMs = 0;                     // the frames' times
    int worstFrame = -1;
    double medianCpuMs = 0, worstCpuMs = 0;  // the frames' processor time
    double medianPixels = 0, worstPixels = 0;        // the median frame's and the worst frame's
    double medianNsPerPixel = 0, worstNsPerPixel = 0;  // each frame's time over its pixels
};

double CpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double Median(std::vector<double> values) {
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

LRESULT BenchProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

// Draws the frames in this process: the figures.
Figures DrawFrames(const std::vector<std::pair<int, int>>& frames) {
    WNDCLASSA wc{0, BenchProc, 0, 0, 0, 0, 0, HBRUSH(COLOR_BTNFACE + 1), nullptr, "Bathyscope3dMemoryBench"};
    RegisterClassA(&wc);
    HWND window = CreateWindowExA(0, "Bathyscope3dMemoryBench", "3d", WS_POPUP | WS_VISIBLE, 0, 0, 320, 240, 0, 0,
                                  0, nullptr);
    // A chart's worth of soundings: a frame's time is mostly the scene's, as
    // in a user's view.
    testing::SceneInput input = testing::MakeScene(0.7, 0.45, 224);
    Figures f;
    f.before = double(testsupport::ResidentBytes()) / kMB;
    auto engine = std::make_unique<SceneEngine>();
    engine->Create(window, 0);
    if (!engine->NewScene(int32_t(input.soundings.size()), input.soundings.data(), 0, 0, nullptr, nullptr, &input.area,
                          &input.geo, nullptr))
        return {};
    // The frame's time is the view's: the window's own resizing is the host's.
    std::vector<double> ms, cpuMs;
    const auto drawAt = [&](std::pair<int, int> size) {
        SetWindowPos(window, 0, 0, 0, size.first, size.second, SWP_NOMOVE | SWP_NOZORDER);
        const RECT r{0, 0, size.first, size.second};
        const double cpuStart = CpuMs();
        const auto start = std::chrono::steady_clock::now();
        engine->Draw(&r);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        cpuMs.push_back(CpuMs() - cpuStart);
    };
    if (!frames.empty()) drawAt(frames.front());
    ms.clear();
    cpuMs.clear();
    for (const auto& size : frames) {
        drawAt(size);
        f.peak = std::max(f.peak, double(testsupport::ResidentBytes()) / kMB);
    }
    if (!ms.empty()) {
        const auto worst = std::max_element(ms.begin(), ms.end());
        f.worstMs = *worst;
        f.worstFrame = int(worst - ms.begin());
        f.medianMs = Median(ms);
        f.worstCpuMs = *std::max_element(cpuMs.begin(), cpuMs.end());
        f.medianCpuMs = Median(cpuMs);
        std::vector<double> pixels, nsPerPixel;
        for (size_t i = 0; i < frames.size(); ++i) {
            pixels.push_back(double(frames[i].first) * frames[i].second);
            nsPerPixel.push_back(ms[i] * 1e6 / pixels.back());
        }
        f.worstPixels = pixels[size_t(f.worstFrame)];
        f.worstNsPerPixel = nsPerPixel[size_t(f.worstFrame)];
        f.medianPixels = Median(pixels);
        f.medianNsPerPixel = Median(nsPerPixel);
    }
    f.end = double(testsupport::ResidentBytes()) / kMB;
    engine.reset();
    f.destroyed = double(testsupport::ResidentBytes()) / kMB;
    DestroyWindow(window);
    return f;
}

// The figures of the frames drawn in a child process (all 0 when it failed).
Figures InAProcessOfItsOwn(const std::vector<std::pair<int, int>>& frames) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        const Figures f = DrawFrames(frames);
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

const std::vector<testing::ResizeSequence>& Sequences() {
    static const std::vector<testing::ResizeSequence> all = testing::ResizeSequences();
    return all;
}

std::vector<Figures> g_ours(Sequences().size()), g_reference(Sequences().size()), g_loaded(Sequences().size());

// A second process that keeps one processor busy while it lives.
class Loader {
public:
    Loader() : pid_(fork()) {
        if (pid_ == 0) {
            volatile unsigned long spin = 0;
            for (;;) spin = spin + 1;
        }
    }
    Loader(const Loader&) = delete;
    Loader& operator=(const Loader&) = delete;
    ~Loader() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }

private:
    pid_t pid_;
};

void Report(benchmark::State& state, const Figures& f) {
    state.counters["before_MB"] = f.before;
    state.counters["peak_MB"] = f.peak;
    state.counters["end_MB"] = f.end;
    state.counters["destroyed_MB"] = f.destroyed;
    state.counters["median_frame_ms"] = f.medianMs;
    state.counters["worst_frame_ms"] = f.worstMs;
    if (f.peak == 0) state.SkipWithError("the child process failed");
}

void BM_Sequence(benchmark::State& state) {
    const testing::ResizeSequence& s = Sequences()[size_t(state.range(0))];
    for (auto _ : state) g_ours[size_t(state.range(0))] = InAProcessOfItsOwn(s.frames);
    state.SetLabel(s.name);
    Report(state, g_ours[size_t(state.range(0))]);
}

// As many frames, all at the sequence's steady size.
void BM_SteadySizeOnly(benchmark::State& state) {
    const testing::ResizeSequence& s = Sequences()[size_t(state.range(0))];
    const std::vector<std::pair<int, int>> frames(s.frames.size(), s.steady);
    for (auto _ : state) g_reference[size_t(state.range(0))] = InAProcessOfItsOwn(frames);
    state.SetLabel(s.name);
    Report(state, g_reference[size_t(state.range(0))]);
}

// The same frames, with a second process loading the machine.
void BM_SequenceLoaded(benchmark::State& state) {
    const testing::ResizeSequence& s = Sequences()[size_t(state.range(0))];
    for (auto _ : state) {
        Loader loader;
        g_loaded[size_t(state.range(0))] = InAProcessOfItsOwn(s.frames);
    }
    state.SetLabel(s.name);
    Report(state, g_loaded[size_t(state.range(0))]);
}

void EachSequence(benchmark::internal::Benchmark* b) {
    for (size_t i = 0; i < Sequences().size(); ++i) b->Arg(int64_t(i));
}

BENCHMARK(BM_Sequence)->Apply(EachSequence)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_SteadySizeOnly)->Apply(EachSequence)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_SequenceLoaded)->Apply(EachSequence)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Whether the frames met their goal: no frame over kFrameGoal times the
// median, unless its time a pixel is within kPixelGoal times the median's.
bool FramesMet(const Figures& f) {
    return f.worstMs <= kFrameGoal * f.medianMs || f.worstNsPerPixel <= kPixelGoal * f.medianNsPerPixel;
}

void PrintFrames(const char* what, const Figures& f) {
    std::printf("%-48s %s: median %.1f ms, worst %.1f ms (frame %d), worst/median %.1fx (goal %.0fx or less), "
                "%.0f ns a pixel against a median of %.0f: %.1fx (goal %.0fx or less): %s\n",
                "", what, f.medianMs, f.worstMs, f.worstFrame, f.worstMs / std::max(1e-3, f.medianMs), kFrameGoal,
                f.worstNsPerPixel, f.medianNsPerPixel, f.worstNsPerPixel / std::max(1e-3, f.medianNsPerPixel),
                kPixelGoal, FramesMet(f) ? "met" : "NOT met");
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    testsupport::SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("\nresident MB: before / peak / end / destroyed, the sequence beside its steady size only\n");
    bool framesMet = true;
    for (size_t i = 0; i < Sequences().size(); ++i) {
        const Figures& o = g_ours[i];
        const Figures& r = g_reference[i];
        if (o.peak == 0) continue;
        const bool withReference = r.peak != 0;
        const double ratio = (o.end - o.before) / std::max(1.0, r.end - r.before);
        std::printf("%-48s %6.0f %6.0f %6.0f %6.0f | %6.0f %6.0f %6.0f %6.0f", Sequences()[i].name.c_str(), o.before,
                    o.peak, o.end, o.destroyed, r.before, r.peak, r.end, r.destroyed);
        if (withReference)
            std::printf(" | growth ratio %.2fx (goal %.2fx or less) %s, kept after the view: %+.0f MB beside the "
                        "reference's",
                        ratio, kGoal, ratio <= kGoal ? "met" : "NOT met", o.destroyed - r.destroyed);
        std::printf("\n");
        PrintFrames("frames, quiet", o);
        framesMet = framesMet && FramesMet(o);
        if (g_loaded[i].peak != 0) {
            PrintFrames("frames, loaded", g_loaded[i]);
            framesMet = framesMet && FramesMet(g_loaded[i]);
        }
        std::printf("%-48s steady size only: median %.1f ms, worst %.1f ms\n", "", r.medianMs, r.worstMs);
        std::printf("%-48s processor ms: median %.1f, worst %.1f, worst/median %.1fx; the worst frame has %.1fx the "
                    "median frame's pixels, %.0f ns a pixel against a median of %.0f\n",
                    "", o.medianCpuMs, o.worstCpuMs, o.worstCpuMs / std::max(1e-3, o.medianCpuMs),
                    o.worstPixels / std::max(1.0, o.medianPixels), o.worstNsPerPixel, o.medianNsPerPixel);
        // What the worst frame costs beyond its own size: a view that stays
        // at that size, in a process of its own, draws the same frame again.
        if (o.worstFrame >= 0) {
            const std::pair<int, int> size = Sequences()[i].frames[size_t(o.worstFrame)];
            const Figures same = InAProcessOfItsOwn(std::vector<std::pair<int, int>>(3, size));
            if (same.peak != 0)
                std::printf("%-48s the worst frame (%d x %d) against a view staying at its size: %.1f ms against "
                            "%.1f ms, %.1fx\n",
                            "", size.first, size.second, o.worstMs, same.medianMs,
                            o.worstMs / std::max(1e-3, same.medianMs));
        }
    }
    std::printf("frame goal %s in every sequence\n", framesMet ? "met" : "NOT");
    return 0;
}
