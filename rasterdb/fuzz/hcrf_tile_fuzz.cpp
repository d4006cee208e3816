// Fuzz target: the tile index and tile file of a 2 x 2 grid, and the tile
// decoder over every stream loaded with a lookup table taken from the input.
#include <cstring>

#include "FuzzVolume.h"
#include "tessel/TesselArrays.h"
#include "tessel/TileDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tessel;
    auto parts = fuzzvol::Split(data, size, 3);
    const std::string base = fuzzvol::Root() + "/chart";
    fuzzvol::Write("chart.CHI", parts[0].first, parts[0].second);
    fuzzvol::Write("chart.CHR", parts[1].first, parts[1].second);
    fuzzvol::Table t;
    const int row = t.cursor.setText(t.reader.Column(ColChartID), "X1");
    auto* h = new RecordArray(sizeof(ChartHeaderRecord));
    h->setCount(1);
    h->item<ChartHeaderRecord>(0)->tilesAcross = 2;
    h->item<ChartHeaderRecord>(0)->tilesDown = 2;
    t.cursor.setObjectAt(t.reader.Column(ColChDescr), row, h);
    t.cursor.setTextAt(t.reader.Column(ColChDataPath), row, base.c_str());
    std::vector<LookupEntry> table;
    for (size_t i = 0; i + 6 <= parts[2].second && table.size() < 256; i += 6) {
        LookupEntry e;
        std::memcpy(&e, parts[2].first + i, 6);
        table.push_back(e);
    }
    std::vector<uint8_t> px(16384);
    if (SUCCEEDED(t.reader.LoadRaster(row, false))) {
        const void* v = t.table.getValue(t.reader.Column(ColRChTilesData), row);
        TableObject* o = nullptr;
        if (v) std::memcpy(&o, v, sizeof o);
        if (auto* tiles = dynamic_cast<OwnedArray*>(o))
            for (int i = 0; i < tiles->count(); ++i)
                if (auto* s = tiles->getAs<RecordArray>(i))
                    DecodeTile(s->bytes(), s->count(), px.data(), table.data(), int(table.size()));
    }
    DecodeTile(parts[1].first, int(parts[1].second), px.data(), table.data(), int(table.size()));
    return 0;
}
