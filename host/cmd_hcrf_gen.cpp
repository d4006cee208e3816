// chart-host hcrf-gen DIR [--georef]: writes the generated HCRF test volumes (base
// volumes sharing a chart, an update volume, a third-kind volume and
// damaged copies) into DIR.
#include <cstdio>

#include "testsupport/hcrfgen.h"
#include "host.h"

namespace {

int RunHcrfGen(const std::vector<std::string>& args) {
    const bool georef = args.size() == 2 && args[1] == "--georef";
    if (args.size() != 1 && !georef) {
        std::fprintf(stderr, "usage: chart-host hcrf-gen DIR [--georef]\n");
        return 2;
    }
    const auto written = hcrfgen::WriteStandardSet(args[0], georef);
    for (const auto& name : written) std::printf("%s/%s\n", args[0].c_str(), name.c_str());
    return written.empty() ? 1 : 0;
}

}  // namespace

CHART_HOST_COMMAND(hcrf_gen, "hcrf-gen", "DIR [--georef]  write generated HCRF chart volumes (--georef: linear geo-referencing)", RunHcrfGen);
