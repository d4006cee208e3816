// Converting a full rotation of radar frames into echo cells, in cells per
// second, against a plain copy of the same frame bytes in the same run.
// Ends with a summary of both rates side by side and their ratio.
#include <benchmark/benchmark.h>

#include "testsupport/bench_summary.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "FrameConversion.h"
#include "../tests/FrameBuilder.h"

namespace {

constexpr int kSpokes = 1024;
constexpr int kCellsPerSpoke = 64;
constexpr int kFrames = 16;  // a rotation in 16 frames of 64 spokes

// The rotation as 16 frames, each with 64 spokes of 64 echo cells.
std::vector<radar_test::FrameBuilder>& Rotation() {
    static std::vector<radar_test::FrameBuilder> frames = [] {
        std::vector<radar_test::FrameBuilder> v;
        for (int f = 0; f < kFrames; ++f) {
            radar_test::FrameBuilder b(kSpokes, 256, 14.47, 3704.0);
            for (int s = 0; s < kSpokes / kFrames; ++s) {
                const LONG bearing = LONG((f * (kSpokes / kFrames) + s) * 4);
                const SpokeHeader sh{kCellsPerSpoke, bearing};
                b.Append(&sh, sizeof sh);
                for (int i = 0; i < kCellsPerSpoke; ++i) {
                    const EchoCell cell{WORD(i * 4 + (s & 3)), BYTE(i % 3 == 0 ? 0x20 : 0x40), 0};
                    b.Append(&cell, sizeof cell);
                }
                ++b.header.spokeCount;
            }
            v.push_back(std::move(b));
        }
        return v;
    }();
    return frames;
}

constexpr long long kCells = (long long)kSpokes * kCellsPerSpoke;

void BM_ConvertRotation(benchmark::State& state) {
    radar::FrameResults results;
    radar::ConversionInput in;
    in.latitude = 54.5;
    in.longitude = 10.25;
    in.course = 30;
    in.offsetX = 3;
    auto& frames = Rotation();
    for (auto _ : state) {
        for (auto& f : frames) benchmark::DoNotOptimize(results.Convert(f.Header(), in));
    }
    state.SetItemsProcessed(state.iterations() * kCells);
}

// The reference: the same frame bytes copied, as a consumer that only kept
// the library's frames would do.
void BM_CopyRotation(benchmark::State& state) {
    auto& frames = Rotation();
    std::vector<BYTE> copy;
    for (auto _ : state) {
        for (auto& f : frames) {
            copy.assign(f.bytes.begin(), f.bytes.end());
            benchmark::DoNotOptimize(copy.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * kCells);
}

BENCHMARK(BM_ConvertRotation)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyRotation)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    testsupport::SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double convert = reporter.Rate("BM_ConvertRotation"), copy = reporter.Rate("BM_CopyRotation");
    std::printf("\n%-28s %16s %16s %10s\n", "full rotation (65,536 cells)", "convert (cell/s)", "copy (cell/s)",
                "ratio");
    if (convert > 0 && copy > 0)
        std::printf("%-28s %16.3g %16.3g %9.1fx\n", "", convert, copy, copy / convert);
    benchmark::Shutdown();
    return 0;
}
