// chart-host info: lists the deliverables present in the build.
#include <cstdio>
#include <filesystem>
#include <set>

#include "host.h"

namespace {
namespace info_road {

// The deliverables and the library or program each one is built as.
struct Deliverable {
    const char* name;
    // A path under the library folder; a leading "../" reaches a sibling folder, as Stowage's
    // "../bin/Stowage" does.
    const char* file;
    const char* what;
};
constexpr Deliverable kDeliverables[] = {
    {"Graticule", "libGraticule.so", "Mercator projection and map viewport"},
    {"Marl", "libMarl.so", "route planning"},
    {"Glyphwork", "libGlyphwork.so", "presentation plug-in"},
    {"Procset", "libProcset.so", "predicate plug-in"},
    {"Tessel", "libTessel.so", "raster chart database"},
    {"Warden", "libWarden.so", "navigation safety check"},
    {"Almanac", "libAlmanac.so", "tides and chart information"},
    {"Journal", "libJournal.so", "log book"},
    {"Radome", "libRadome.so", "radar overlay"},
    {"Bathyscope", "libBathyscope.so", "3D bathymetric view"},
    {"Protractor", "libProtractor.so", "course ruler"},
    {"Steward", "libSteward.so", "installation wizard"},
    {"Stowage", "../bin/Stowage", "database registration program"},
};

// Prints one line per entry, marked "built" when its file exists under the library folder, then
// the tally; it refuses any argument and exits 0 however many are missing.
int RunInfo(const std::vector<std::string>& args) {
    if (!args.empty()) return host::UsageError("info");
    namespace fs = std::filesystem;
    const fs::path lib = host::LibraryDir();
    std::printf("library folder: %s\n", lib.c_str());
    int present = 0;
    for (const auto& d : kDeliverables) {
        // Only existence is checked, not that the file loads.
        const bool there = fs::exists(lib / d.file);
        // The bool adds 0 or 1, so present counts the files found.
        present += there;
        // Left-aligned columns of 11 and 8 characters line up the descriptions; a longer name
        // pushes its row out.
        std::printf("  %-11s %-8s %s\n", d.name, there ? "built" : "-", d.what);
    }
    // std::size gives the array's length (13), so the total follows any entry added.
    std::printf("%d of %zu deliverables built\n", present, std::size(kDeliverables));
    return 0;
}

}  // namespace info_road
}  // namespace

CHART_HOST_COMMAND(info, "info", "",
                   "list the deliverables present in the build", info_road::RunInfo);
