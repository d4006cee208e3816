// Fuzz target: the tile indexes, tile files and lookup tables of a mutated
// chart, and the tile decoder over every stream that loads.
#include <cstring>

#include "FuzzVolume.h"
#include "rasterdb/TesselArrays.h"
#include "rasterdb/TileDecoder.h"

using namespace toolkit::base;

namespace {
// Decodes each tile stream held in row 0 of the chart table, using the lookup table from the same
// row. The two columns are passed in because the full and low-resolution rasters keep their data
// in different columns.
void DecodeAll(fuzzvol::Table& t, int dataColumn, int lookupColumn) {
    using namespace rasterdb;
    auto object = [&](int column) {
        // The cell holds the object's pointer as raw bytes, so memcpy reads it out. An empty cell
        // gives null.
        const void* v = t.table.getValue(t.reader.Column(column), 0);
        TableObject* o = nullptr;
        if (v) std::memcpy(&o, v, sizeof o);
        return o;
    };
    // dynamic_cast turns an object of the wrong type into null, and a missing tile array or lookup
    // table ends the call quietly.
    auto* tiles = dynamic_cast<OwnedArray*>(object(dataColumn));
    auto* lookup = dynamic_cast<RecordArray*>(object(lookupColumn));
    if (!tiles || !lookup) return;
    std::vector<uint8_t> px(16384);
    // A tile entry that is not a RecordArray is skipped. One 16384-byte buffer is reused for every
    // tile.
    for (int i = 0; i < tiles->count(); ++i)
        if (auto* s = tiles->getAs<RecordArray>(i))
            DecodeTile(s->bytes(), s->count(), px.data(), lookup->item<LookupEntry>(0), lookup->count());
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace rasterdb;
    // Only the tile indexes, tile files, lookup files and palette are mutated, so the catalogue
    // and chart header stay readable.
    fuzzvol::WriteMutated(data, size, {".CHI", ".CHR", ".LOI", ".LOR", ".pal"});
    fuzzvol::Table t;
    // A failed catalogue, or one with no rows, ends the run before any chart file is read.
    if (FAILED(t.reader.ReadChartCatalogue(fuzzvol::Root().c_str(), 1)) || t.table.rowCount() < 1) return 0;
    if (FAILED(t.reader.LoadChartHeader(fuzzvol::Root().c_str(), "GB1234A", 0, 1))) return 0;
    t.reader.LoadPalettes(0);
    // The full raster (false) and the low-resolution raster (true) each load and decode on their
    // own, so a failure in one does not stop the other.
    if (SUCCEEDED(t.reader.LoadRaster(0, false))) DecodeAll(t, ColRChTilesData, ColCHRLookup);
    if (SUCCEEDED(t.reader.LoadRaster(0, true))) DecodeAll(t, ColLRChTilesData, ColLORLookup);
    return 0;
}
