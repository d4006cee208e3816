// Grid benchmarks: painting and paging a 100,000-row virtual grid, and
// sorting 100,000 stored rows by a text and by a numeric column.
#include <benchmark/benchmark.h>

BENCHMARK_MAIN();
