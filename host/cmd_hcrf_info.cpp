// chart-host hcrf-info VOLUME: opens one HCRF volume through the media
// reader and prints its descriptor, catalogue, charts, plans and code
// tables, and the errors the reader reported.
#include <cstdio>
#include <filesystem>
#include <string>

#include "host.h"
#include "rasterdb/VolumeReport.h"

namespace {

int RunHcrfInfo(const std::vector<std::string>& args) {
    if (args.size() != 1 || args[0].rfind("--", 0) == 0) return host::UsageError("hcrf-info");
    std::string path = args[0];
    if (!host::TakePaths({&path})) return 1;
    // The reader takes the code page's form of the path.
    const std::string volume = host::CodePagePath(path, "the volume");
    if (volume.empty()) return 1;
    const rasterdb::VolumeReport report = rasterdb::ReadVolumeReport(volume.c_str());
    if (FAILED(report.open)) {
        // Said in words first: the reader's code alone names no cause.
        std::error_code ec;
        const char* why = !std::filesystem::exists(path, ec)       ? "it does not exist"
                          : !std::filesystem::is_directory(path, ec) ? "it is not a folder (a volume is the folder "
                                                                       "that holds its descriptor)"
                                                                     : "it is no HCRF volume, or its descriptor "
                                                                       "cannot be read";
        host::Failure("cannot open the volume " + path + ": " + why);
        // What the reader found wrong in a folder that is there.
        if (std::filesystem::is_directory(path, ec) && !report.errors.empty())
            std::fprintf(stderr, "the reader reports:\n%s", report.errors.c_str());
        return 1;
    }
    std::fputs(report.contents.c_str(), stdout);
    std::fputs(report.errors.c_str(), stdout);
    return 0;
}

}  // namespace

CHART_HOST_COMMAND(hcrf_info, "hcrf-info", "VOLUME",
                   "print an HCRF volume's descriptor, catalogue and code tables", RunHcrfInfo);
