// Fuzz target: the volume descriptor, chart pointer list, chart and plan
// catalogues and a code table.
#include "FuzzVolume.h"

#include "base/ValueArray.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto parts = fuzzvol::Split(data, size, 5);
    fuzzvol::Write("Readme.cdv", parts[0].first, parts[0].second);
    fuzzvol::Write("CHARTCAT/Chart.ptr", parts[1].first, parts[1].second);
    fuzzvol::Write("CHARTCAT/Chart.cat", parts[2].first, parts[2].second);
    fuzzvol::Write("CHARTCAT/Plan.cat", parts[3].first, parts[3].second);
    fuzzvol::Write("MISC/Country.tab", parts[4].first, parts[4].second);
    fuzzvol::Table t;
    tessel::VolumeDescriptorRecord d{};
    t.reader.ReadVolumeDescriptor(fuzzvol::Root().c_str(), &d);
    t.reader.ReadChartCatalogue(fuzzvol::Root().c_str(), 1);
    LongArray codes;
    StringPoolArray texts;
    t.reader.ReadCodeTables(fuzzvol::Root().c_str(), 1, &codes, &texts, 0);
    return 0;
}
