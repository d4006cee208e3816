// Costs of the base library's hot paths: StringBuffer append and format,
// RecordTable insert (appending and into a sorted column), ordering a
// cursor by a column, and finding rows (binary search in a sorted column
// against a scan of an unsorted one) at 1k, 10k and 100k rows.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <vector>

#include "toolkit/base/RecordTable.h"
#include "toolkit/base/StringBuffer.h"

using namespace toolkit::base;

namespace {

// Each iteration starts from an empty buffer, so the time includes growing it through range(0)
// appends of nine characters each, e.g. 9,000 characters at Arg(1000).
void BM_StringBufferAppend(benchmark::State& state) {
    for (auto _ : state) {
        StringBuffer s;
        for (int i = 0; i < state.range(0); ++i) s.append("waypoint ");
        benchmark::DoNotOptimize(s.c_str());
    }
    // Items are counted as single appends, so the reported rate is per append call rather than per
    // built buffer.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StringBufferAppend)->Arg(10)->Arg(100)->Arg(1000);

// The buffer is created once and reused by every format call, and i changes every argument so no
// two iterations produce the same text.
void BM_StringBufferFormat(benchmark::State& state) {
    StringBuffer s;
    int i = 0;
    for (auto _ : state) {
        ++i;
        s.format("%s %d %08.3f %ld|%-12s|", "Route", i, i * 0.25, long(i) << 20, "Name");
        benchmark::DoNotOptimize(s.c_str());
    }
}
BENCHMARK(BM_StringBufferFormat);

// Uses the same format string and arguments as BM_StringBufferFormat, written into a fixed
// 128-byte stack array, so the two timings compare directly.
void BM_SnprintfReference(benchmark::State& state) {
    char buf[128];
    int i = 0;
    for (auto _ : state) {
        ++i;
        std::snprintf(buf, sizeof buf, "%s %d %08.3f %ld|%-12s|", "Route", i, i * 0.25, long(i) << 20, "Name");
        benchmark::DoNotOptimize(buf);
    }
}
BENCHMARK(BM_SnprintfReference);

// The fixed seed gives every benchmark the same keys for a given n, and the 0x7FFFFFFF mask keeps
// each key within 31 bits and non-negative; repeated keys are not removed.
std::vector<LONG> Keys(int n) {
    std::mt19937 rng(12345);
    std::vector<LONG> keys(static_cast<std::size_t>(n));
    for (auto& k : keys) k = LONG(rng() & 0x7FFFFFFF);
    return keys;
}

// A table of (key, name) rows; the key column kept sorted when asked.
void Fill(RecordTable& t, const std::vector<LONG>& keys, bool sorted) {
    t.addColumns("U,key;T,name");
    // The sorted column is chosen before any row is added, so in the sorted case every insert
    // below goes into the sorted column.
    if (sorted) t.setSortedColumn(0);
    RecordCursor c(&t);
    char name[32];
    for (LONG k : keys) {
        c.addLong(0, k);
        // The name is R followed by the key in eight uppercase hex digits, e.g. key 255 gives
        // R000000FF, which fits easily in 32 bytes.
        std::snprintf(name, sizeof name, "R%08X", unsigned(k));
        c.insertText(1, name);
    }
}

void BM_TableAppendRows(benchmark::State& state) {
    // The keys are generated outside the timed loop, so only building and filling the table is
    // measured.
    const auto keys = Keys(int(state.range(0)));
    for (auto _ : state) {
        RecordTable t;
        Fill(t, keys, false);
        benchmark::DoNotOptimize(t.rowCount());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TableAppendRows)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_TableInsertSorted(benchmark::State& state) {
    const auto keys = Keys(int(state.range(0)));
    for (auto _ : state) {
        RecordTable t;
        Fill(t, keys, true);
        benchmark::DoNotOptimize(t.rowCount());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TableInsertSorted)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_CursorOrderByText(benchmark::State& state) {
    RecordTable t;
    Fill(t, Keys(int(state.range(0))), false);
    RecordCursor c(&t);
    // The table is filled once, before timing starts; each iteration calls orderBy on column 1 of
    // the same cursor again.
    for (auto _ : state) {
        c.orderBy(1);
        benchmark::DoNotOptimize(c.rowOrder());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CursorOrderByText)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_FindSortedValue(benchmark::State& state) {
    const auto keys = Keys(int(state.range(0)));
    RecordTable t;
    Fill(t, keys, true);
    RecordCursor c(&t);
    std::size_t i = 0;
    // i walks the keys in the order they were inserted and wraps around, so every lookup asks for
    // a key that is in the table.
    for (auto _ : state) {
        benchmark::DoNotOptimize(c.findRowByValue(0, keys[i++ % keys.size()]));
    }
}
BENCHMARK(BM_FindSortedValue)->Arg(1000)->Arg(10000)->Arg(100000);

void BM_FindSortedText(benchmark::State& state) {
    const auto keys = Keys(int(state.range(0)));
    RecordTable t;
    // This table holds a single sorted text column, so the lookup below searches the names alone.
    t.addColumns("T,name");
    t.setSortedColumn(0);
    RecordCursor c(&t);
    char name[32];
    for (LONG k : keys) {
        std::snprintf(name, sizeof name, "R%08X", unsigned(k));
        c.addText(0, name);
    }
    std::size_t i = 0;
    for (auto _ : state) {
        std::snprintf(name, sizeof name, "r%08x", unsigned(keys[i++ % keys.size()]));
        benchmark::DoNotOptimize(c.findRowByText(0, name));
    }
}
BENCHMARK(BM_FindSortedText)->Arg(1000)->Arg(10000)->Arg(100000);

void BM_FindUnsortedValue(benchmark::State& state) {
    const auto keys = Keys(int(state.range(0)));
    RecordTable t;
    Fill(t, keys, false);
    RecordCursor c(&t);
    std::size_t i = 0;
    // These are the same lookups as BM_FindSortedValue; the only difference is that Fill got
    // false, so no column is sorted.
    for (auto _ : state) {
        benchmark::DoNotOptimize(c.findRowByValue(0, keys[i++ % keys.size()]));
    }
}
BENCHMARK(BM_FindUnsortedValue)->Arg(1000)->Arg(10000)->Arg(100000);

}  // namespace

BENCHMARK_MAIN();
