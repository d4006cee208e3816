// chart-host hcrf-gen DIR [--georef]: writes the generated HCRF test volumes (base
// volumes sharing a chart, an update volume, a third-kind volume and
// damaged copies) into DIR.  With --image PNG --bounds S,W,N,E it writes one
// geo-referenced volume whose chart shows the picture (reduced to 16 colours).
#include <cstdio>
#include <string>

#include "testsupport/hcrfgen.h"
#include "host.h"

namespace {

// --image PNG --bounds S,W,N,E: one volume whose chart shows the picture.
int WritePicture(const std::string& dir, const std::string& png, const std::string& bounds) {
    double south = 0, west = 0, north = 0, east = 0;
    char tail = 0;
    if (std::sscanf(bounds.c_str(), "%lf,%lf,%lf,%lf%c", &south, &west, &north, &east, &tail) != 4 ||
        !(south < north) || !(west < east) || south < -90 || north > 90 || west < -180 || east > 180) {
        std::fprintf(stderr, "hcrf-gen: bounds must be S,W,N,E in degrees with S < N and W < E\n");
        return 2;
    }
    hcrfgen::Picture picture;
    if (!hcrfgen::ReadPng(png, &picture)) {
        std::fprintf(stderr, "hcrf-gen: cannot read the picture %s\n", png.c_str());
        return 1;
    }
    const auto volumes = hcrfgen::PictureVolume(picture, "PIC0001", south, west, north, east);
    if (volumes.empty()) {
        std::fprintf(stderr, "hcrf-gen: the picture cannot be made into a chart\n");
        return 1;
    }
    if (!hcrfgen::WriteVolume(dir, volumes[0])) return host::CannotWrite(dir, "the volume cannot be written there");
    std::printf("%s: chart PIC0001, %dx%d pixels, 16 colours\n", dir.c_str(), picture.width, picture.height);
    return 0;
}

int RunHcrfGen(const std::vector<std::string>& args) {
    if (args.empty() || args[0].rfind("--", 0) == 0) return host::UsageError("hcrf-gen");
    if (const std::string problem = host::FolderProblem(args[0]); !problem.empty())
        return host::CannotWrite(args[0], problem);
    if (args.size() == 5 && args[1] == "--image" && args[3] == "--bounds") return WritePicture(args[0], args[2], args[4]);
    if (args.size() == 5 && args[1] == "--bounds" && args[3] == "--image") return WritePicture(args[0], args[4], args[2]);
    const bool georef = args.size() == 2 && args[1] == "--georef";
    if (args.size() != 1 && !georef) return host::UsageError("hcrf-gen");
    const auto written = hcrfgen::WriteStandardSet(args[0], georef);
    for (const auto& name : written) std::printf("%s/%s\n", args[0].c_str(), name.c_str());
    if (written.empty()) return host::CannotWrite(args[0], "no volume could be written there");
    return 0;
}

}  // namespace

CHART_HOST_COMMAND(hcrf_gen, "hcrf-gen",
                   "DIR [--georef | --image PNG --bounds S,W,N,E]",
                   "write generated HCRF chart volumes (--georef: linear geo-referencing; --image: one chart "
                   "showing a picture)", RunHcrfGen);
