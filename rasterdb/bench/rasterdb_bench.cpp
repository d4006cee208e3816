// Benchmarks of the raster chart media path: tile decoding beside memcpy of
// the same bytes, the CRC check, loading a chart's tiles, and opening a
// 5,000-chart database over three volumes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "testsupport/hcrfgen.h"
#include "rasterdb/ChartDatabaseEngine.h"
#include "rasterdb/ErrorsCollection.h"
#include "rasterdb/HcrfFields.h"
#include "rasterdb/TileDecoder.h"
#include "rasterdb/VolumeAccess.h"

using namespace toolkit::base;

using namespace rasterdb;

namespace {

// The inputs of one DecodeTile call: the lookup entries and the coded bytes.
struct Stream {
    std::vector<LookupEntry> table;
    std::vector<uint8_t> bytes;
};

// Kinds 0 and 1 are matched exactly; any other value builds the third stream.
Stream Make(int kind) {
    Stream s;
    if (kind == 0) {  // long runs: one code per row
        s.table = {{1, 5, 0, 0, 128}};
        s.bytes.assign(128, 0);
    } else if (kind == 1) {  // a row, then copies of it
        s.table = {{1, 5, 0, 0, 128}, {7, 0, 0, 0, 0}};
        s.bytes = {0, 1, 127};
    } else {  // single pixels, three per code
        s.table = {{6, 1, 2, 3, 0}};
        // 16384 / 3 + 1 = 5462 codes, which at three pixels each gives 16386 pixels and so covers
        // the 16384-byte tile.
        s.bytes.assign(16384 / 3 + 1, 0);
    }
    return s;
}

void BM_DecodeTile(benchmark::State& state) {
    const Stream s = Make(int(state.range(0)));
    // One tile of output, the same 16384 bytes that each iteration is credited with.
    std::vector<uint8_t> out(16384);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            DecodeTile(s.bytes.data(), int(s.bytes.size()), out.data(), s.table.data(), int(s.table.size())));
        // ClobberMemory makes the writes to out count as observed, so the decoding cannot be
        // optimised away.
        benchmark::ClobberMemory();
    }
    // Throughput counts decoded output rather than input bytes, so all three kinds and
    // BM_MemcpyTile are measured in the same units.
    state.SetBytesProcessed(int64_t(state.iterations()) * 16384);
    state.SetLabel(state.range(0) == 0 ? "long runs" : state.range(0) == 1 ? "row copies" : "single pixels");
}
BENCHMARK(BM_DecodeTile)->Arg(0)->Arg(1)->Arg(2);

void BM_MemcpyTile(benchmark::State& state) {
    std::vector<uint8_t> in(16384, 7), out(16384);
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), in.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 16384);
}
BENCHMARK(BM_MemcpyTile);

void BM_Crc32(benchmark::State& state) {
    std::vector<uint8_t> data(1 << 20);
    // The byte keeps only the low 8 bits of i * 131; for example, i = 2 gives 262, stored as 6.
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 131);
    for (auto _ : state) benchmark::DoNotOptimize(Crc32(data.data(), data.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_Crc32);

std::filesystem::path BenchFolder() {
    // The static initialiser generates the volumes once per process, on the first call. remove_all
    // first drops files from an earlier run.
    static std::filesystem::path dir = [] {
        auto p = std::filesystem::temp_directory_path() / "hcrf-bench";
        std::filesystem::remove_all(p);
        // One large chart for tile loading.
        hcrfgen::Volume big;
        big.name = "BIGVOL";
        hcrfgen::DefaultCodes(&big);
        hcrfgen::Chart c = hcrfgen::SampleChart("GB1000", "BIGVOL", 1);
        c.across = 16;
        c.down = 16;
        big.charts.push_back(c);
        hcrfgen::WriteVolume((p / "big").string(), big);
        // 5,000 catalogued charts over three volumes.
        for (int v = 0; v < 3; ++v) {
            hcrfgen::Volume vol;
            vol.name = "VOL" + std::to_string(v);
            hcrfgen::DefaultCodes(&vol);
            // 3 × 1667 = 5001, so the second condition stops the last volume at 1666 charts: 1667
            // + 1667 + 1666 = 5000.
            for (int i = 0; i < 1667 && v * 1667 + i < 5000; ++i) {
                // The IDs run from C10000 to C14999, so none repeats across volumes.
                hcrfgen::Chart ch = hcrfgen::SampleChart("C" + std::to_string(10000 + v * 1667 + i), vol.name, i % 100);
                ch.across = ch.down = 1;
                // These charts are only counted by BM_Open5000Charts and never loaded.
                ch.writeFiles = false;
                vol.charts.push_back(ch);
            }
            hcrfgen::WriteVolume((p / vol.name).string(), vol);
        }
        return p;
    }();
    return dir;
}

void BM_LoadChartTiles(benchmark::State& state) {
    const std::string root = (BenchFolder() / "big").string();
    auto* errors = ErrorsCollection::Create();
    RecordTable volumes;
    volumes.addColumn(TCT_TEXT, "NAME");
    volumes.addColumn(TCT_UNKNOWN, "VOLUME");
    RecordCursor cursor(&volumes);
    auto* v = VolumeAccess::Create();
    v->OpenVolume(root.c_str());
    // setText makes the row, and setInterfaceAt then puts the opened volume into column 1 of that
    // row.
    cursor.setInterfaceAt(1, cursor.setText(0, "big"), v);
    auto* engine = ChartDatabaseEngine::Create(errors);
    engine->OpenVolumes(&cursor);
    int64_t bytes = 0;
    for (auto _ : state) {
        // Each iteration takes one use of the chart before the load and drops it afterwards.
        engine->AddRefChart("GB1000");
        const OwnedArray* tiles = engine->GetTilesData("GB1000", false);
        // SkipWithError does not leave the loop, so the tiles null check is repeated in the loop
        // below.
        if (!tiles) state.SkipWithError("load failed");
        bytes = 0;
        // The total is reset in each iteration, so it holds the record counts of the latest load
        // only.
        for (int i = 0; tiles && i < tiles->count(); ++i) bytes += tiles->getAs<RecordArray>(i)->count();
        engine->ReleaseChart("GB1000");
    }
    // Throughput is that last total multiplied by the iteration count.
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
    engine->Release();
    // Empties the cursor's rows, which hold the volume, before the errors collection is released.
    cursor.removeAll();
    errors->Release();
}
BENCHMARK(BM_LoadChartTiles)->Unit(benchmark::kMillisecond);

void BM_Open5000Charts(benchmark::State& state) {
    // Generates the volumes before the timed loop, so their creation is never measured.
    BenchFolder();
    for (auto _ : state) {
        auto* errors = ErrorsCollection::Create();
        RecordTable volumes;
        volumes.addColumn(TCT_TEXT, "NAME");
        volumes.addColumn(TCT_UNKNOWN, "VOLUME");
        RecordCursor cursor(&volumes);
        for (int i = 0; i < 3; ++i) {
            auto* v = VolumeAccess::Create();
            v->SetEntry("", errors);
            v->OpenVolume((BenchFolder() / ("VOL" + std::to_string(i))).string().c_str());
            cursor.setInterfaceAt(1, cursor.setText(0, "v"), v);
        }
        auto* engine = ChartDatabaseEngine::Create(errors);
        engine->OpenVolumes(&cursor);
        // 5000 is the number of charts that BenchFolder catalogues.
        if (engine->GetChartCount() != 5000) state.SkipWithError("wrong chart count");
        engine->Release();
        cursor.removeAll();
        errors->Release();
    }
}
BENCHMARK(BM_Open5000Charts)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
