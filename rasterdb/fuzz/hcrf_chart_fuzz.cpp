// Fuzz target: a chart's header, plan, notes and palette files behind a
// fixed, valid catalogue record.
#include <cstring>

#include "FuzzVolume.h"
#include "tessel/TesselArrays.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tessel;
    auto parts = fuzzvol::Split(data, size, 5);
    const std::string base = "RASCHTS/012/GB1234A/GB1234A";
    fuzzvol::Write(base + ".hdr", parts[0].first, parts[0].second);
    fuzzvol::Write(base + ".P00", parts[1].first, parts[1].second);
    fuzzvol::Write(base + ".P01", parts[2].first, parts[2].second);
    fuzzvol::Write(base + ".N01", parts[3].first, parts[3].second);
    fuzzvol::Write(base + ".pal", parts[4].first, parts[4].second);
    fuzzvol::Table t;
    const int row = t.cursor.setText(t.reader.Column(ColChartID), "GB1234A");
    auto* cat = new RecordArray(sizeof(CatChartDescription));
    cat->setCount(1);
    CatChartDescription* c = cat->item<CatChartDescription>(0);
    std::strcpy(c->chartId, "GB1234A");
    c->planCount = 1;
    t.cursor.setObjectAt(t.reader.Column(ColCatChDescr), row, cat);
    auto* plans = new RecordArray(sizeof(CatPlanDescription));
    plans->setCount(1);
    t.cursor.setObjectAt(t.reader.Column(ColCatPnDescr), row, plans);
    t.cursor.setLongAt(t.reader.Column(ColPnCreated), row, 0);
    if (SUCCEEDED(t.reader.LoadChartHeader(fuzzvol::Root().c_str(), "GB1234A", row, 1))) {
        t.reader.LoadPlan(row, 0);
        t.reader.LoadPlan(row, 1);
    }
    t.cursor.setTextAt(t.reader.Column(ColChDataPath), row, (fuzzvol::Root() + "/" + base).c_str());
    t.reader.LoadPalettes(row);
    return 0;
}
