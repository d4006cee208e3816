// chart-host hcrf-info VOLUME: opens one HCRF volume through the media
// reader and prints its descriptor, catalogue, charts, plans and code
// tables, and the errors the reader reported.
#include <cstdio>
#include <string>

#include "host.h"
#include "rasterdb/VolumeReport.h"

namespace {

int RunHcrfInfo(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: chart-host hcrf-info VOLUME\n");
        return 2;
    }
    const rasterdb::VolumeReport report = rasterdb::ReadVolumeReport(args[0].c_str());
    if (FAILED(report.open)) std::printf("open failed: %s\n", host::HResultText(report.open).c_str());
    std::fputs(report.contents.c_str(), stdout);
    std::fputs(report.errors.c_str(), stdout);
    return FAILED(report.open) ? 1 : 0;
}

}  // namespace

CHART_HOST_COMMAND(hcrf_info, "hcrf-info", "VOLUME  print an HCRF volume's descriptor, catalogue and code tables",
                   RunHcrfInfo);
