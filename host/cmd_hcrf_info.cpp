// chart-host hcrf-info VOLUME: opens one HCRF volume through the media
// reader and prints its descriptor, catalogue, charts, plans and code
// tables, and the errors the reader reported.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "host.h"
#include "raster_volumes.h"
#include "rasterdb/VolumeReport.h"

namespace {
namespace hcrf_info_road {

// The reader's "error: TOPIC 0xCODE INFO" lines with what each reason
// means; the code alone names no cause.
std::string Worded(const std::string& errors) {
    std::string out;
    for (size_t start = 0; start < errors.size();) {
        const size_t end = std::min(errors.find('\n', start), errors.size());
        std::string line = errors.substr(start, end - start);
        start = end + 1;
        const size_t at = line.find(" 0x");
        if (line.rfind("error: ", 0) == 0 && at != std::string::npos && at + 11 <= line.size()) {
            const unsigned code = unsigned(std::stoul(line.substr(at + 3, 8), nullptr, 16));
            line.insert(at + 11, " (" + host::RasterErrorWords(code) + ")");
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + "\n";
    }
    return out;
}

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
        if (std::filesystem::is_directory(path, ec) && !report.errors.empty()) {
            const std::string worded = Worded(report.errors);
            for (size_t start = 0, end = 0; start < worded.size(); start = end + 1) {
                end = worded.find('\n', start);
                host::Failure("the reader reports " + worded.substr(start, end - start));
            }
        }
        return 1;
    }
    std::fputs(report.contents.c_str(), stdout);
    std::fputs(Worded(report.errors).c_str(), stdout);
    if (report.errors.empty()) return 0;
    // A part the reader could not read (damaged, or a read that failed) is
    // missing from what was printed: the volume was not read whole.
    const size_t count = size_t(std::count(report.errors.begin(), report.errors.end(), '\n'));
    return host::Failure("the volume " + path + " was not read whole: the reader reported " +
                         std::to_string(count) + (count == 1 ? " error" : " errors") +
                         ", listed after what it could read");
}

}  // namespace hcrf_info_road
}  // namespace

CHART_HOST_COMMAND(hcrf_info, "hcrf-info", "VOLUME",
                   "print an HCRF volume's descriptor, catalogue and code tables", hcrf_info_road::RunHcrfInfo);
