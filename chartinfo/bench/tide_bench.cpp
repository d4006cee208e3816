// Throughput of the tide engine: one year of heights at 10-minute steps for
// a port with 37 tidal constituents, one day's prediction at a time as the
// port object runs it.  The port comes from port37.json beside this file (or
// the file named by TIDE_BENCH_PORT).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tide_engine.h"
#include "testsupport/tide_writer.h"

namespace {

std::string PortFile() {
    if (const char* p = std::getenv("TIDE_BENCH_PORT")) return p;
    return std::string(ZL_SOURCE_DIR) + "/chartinfo/bench/port37.json";
}

void BM_TideYearAt10Minutes(benchmark::State& state) {
    std::ifstream in(PortFile());
    const auto ports = tidegen::ParsePorts(in);
    const auto dir = std::filesystem::temp_directory_path() / "tide-bench";
    std::filesystem::create_directories(dir);
    tidegen::WriteTideFiles(dir.string(), ports);
    chartinfo::TideFiles files;
    if (files.Open(dir.string()) != 0) {
        state.SkipWithError("cannot open the tide files");
        return;
    }
    chartinfo::TideEngine engine(files);
    chartinfo::TideIndexRecord key{};
    files.PortRecord(0, &key);
    std::vector<float> heights;
    std::int16_t sun[8];
    std::int64_t points = 0;
    static constexpr int kDaysIn2023[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (auto _ : state) {
        for (int month = 1; month <= 12; ++month) {
            for (int day = 1; day <= kDaysIn2023[month - 1]; ++day) {
                chartinfo::TidePortHeader h{};
                const chartinfo::TideDate date{2023, std::uint8_t(month), std::uint8_t(day)};
                const int n = engine.PredictTideDay(key, &h, date, 1.0 / 6.0, &heights, sun);
                points += n - 1;  // the 24:00 point is the next day's 00:00
                benchmark::DoNotOptimize(heights.data());
            }
        }
    }
    state.SetItemsProcessed(points);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_TideYearAt10Minutes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
