// Fuzz target: a chart's header, plan, notes and palette files of a
// mutated volume, read behind its valid catalogue.
#include "FuzzVolume.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace rasterdb;
    fuzzvol::WriteMutated(data, size, {".hdr", ".P00", ".P01", ".P02", ".N01", ".pal"});
    fuzzvol::Table t;
    if (FAILED(t.reader.ReadChartCatalogue(fuzzvol::Root().c_str(), 1)) || t.table.rowCount() < 1) return 0;
    if (SUCCEEDED(t.reader.LoadChartHeader(fuzzvol::Root().c_str(), "GB1234A", 0, 1)))
        for (int p = 0; p <= 3; ++p) t.reader.LoadPlan(0, p);
    t.reader.LoadPalettes(0);
    return 0;
}
