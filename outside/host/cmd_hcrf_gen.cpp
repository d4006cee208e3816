// chart-host hcrf-gen DIR: writes the generated HCRF test volumes (base
// volumes sharing a chart, an update volume, a third-kind volume and
// damaged copies) into DIR.
#include <cstdio>

#include "hcrfgen/hcrfgen.h"
#include "host.h"

namespace {

int RunHcrfGen(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: chart-host hcrf-gen DIR\n");
        return 2;
    }
    const auto written = hcrfgen::WriteStandardSet(args[0]);
    for (const auto& name : written) std::printf("%s/%s\n", args[0].c_str(), name.c_str());
    return written.empty() ? 1 : 0;
}

}  // namespace

CHART_HOST_COMMAND(hcrf_gen, "hcrf-gen", "DIR  write generated HCRF chart volumes", RunHcrfGen);
