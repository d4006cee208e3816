// chart-host hcrf-gen DIR [--georef]: writes the eleven generated HCRF test
// volumes (base volumes sharing a chart, an update volume, a third-kind
// volume and seven damaged copies) into DIR, a folder of its own.  With --image PNG --bounds S,W,N,E it writes one
// geo-referenced volume whose chart shows the picture (reduced to 16 colours).
#include <cstdio>
#include <string>

#include "testsupport/hcrfgen.h"
#include "host.h"
#include "platform/lasterror.h"

namespace {
namespace hcrf_gen_road {

// A write that failed, with the file layer's reason (a full disk, a
// read-only folder) when it left one.
int WriteFailure(const std::string& dir, const std::string& what) {
    // A stop ends the writing before its next file: main removes what this
    // run made, and the same command writes the set again.
    if (host::Interrupted())
        return host::Stopped("the volumes are not written whole: what this run made in " + dir +
                             " is removed; run the same command again to write them");
    const DWORD error = GetLastError();
    if (error == ERROR_SUCCESS) return host::CannotWrite(dir, what);
    return host::Failure("cannot write " + dir + ": " + what, HRESULT_FROM_WIN32(error));
}

// --image PNG --bounds S,W,N,E: one volume whose chart shows the picture.
int WritePicture(const std::string& dir, std::string png, const std::string& bounds) {
    double south = 0, west = 0, north = 0, east = 0;
    char tail = 0;
    if (std::sscanf(bounds.c_str(), "%lf,%lf,%lf,%lf%c", &south, &west, &north, &east, &tail) != 4 ||
        !(south < north) || !(west < east) || south < -90 || north > 90 || west < -180 || east > 180) {
        return host::BadValue("hcrf-gen", "--bounds", bounds, "S,W,N,E in degrees with S < N and W < E");
    }
    if (!host::TakePaths({&png})) return 1;
    hcrfgen::Picture picture;
    if (const std::string problem = host::MissingFile(png); !problem.empty())
        return host::Failure("cannot read the picture " + png + ": " + problem);
    // A large picture takes seconds to read and to reduce to its colours:
    // both look at the stop as they go, and end there with nothing written.
    const auto stopped = [&](const char* step) {
        return host::Stopped("the picture " + png + " was not " + step + "; nothing is written; run the same command "
                             "again to write the volume");
    };
    if (std::string why; !hcrfgen::ReadPng(png, &picture, &why))
        return host::Interrupted() ? stopped("read whole") : host::Failure("cannot read the picture " + png + ": " + why);
    const auto volumes = hcrfgen::PictureVolume(picture, "PIC0001", south, west, north, east);
    if (volumes.empty() && host::Interrupted()) return stopped("made into a chart");
    if (volumes.empty()) return host::Failure("the picture " + png + " cannot be made into a chart");
    // The volume's folder is made only once there is a volume to write.
    if (const std::string problem = host::GeneratorFolderProblem(dir, "hcrf-gen"); !problem.empty()) return host::CannotWrite(dir, problem);
    SetLastError(ERROR_SUCCESS);
    if (!hcrfgen::WriteVolume(dir, volumes[0])) return WriteFailure(dir, "the volume cannot be written there");
    std::printf("%s: chart PIC0001, %dx%d pixels, 16 colours\n", dir.c_str(), picture.width, picture.height);
    return 0;
}

int RunHcrfGen(const std::vector<std::string>& args) {
    if (args.empty() || args[0].rfind("--", 0) == 0) return host::UsageError("hcrf-gen");
    const bool picture = args.size() == 5 && ((args[1] == "--image" && args[3] == "--bounds") ||
                                              (args[1] == "--bounds" && args[3] == "--image"));
    const bool georef = args.size() == 2 && args[1] == "--georef";
    if (args.size() != 1 && !georef && !picture) return host::UsageError("hcrf-gen");
    std::string dir = args[0];
    if (!host::TakePaths({&dir})) return 1;
    if (picture) return args[1] == "--image" ? WritePicture(dir, args[2], args[4]) : WritePicture(dir, args[4], args[2]);
    if (const std::string problem = host::GeneratorFolderProblem(dir, "hcrf-gen"); !problem.empty()) return host::CannotWrite(dir, problem);
    // The set is listed only once it is whole; a part of it is no set (the
    // volumes written before the failure go with it).
    SetLastError(ERROR_SUCCESS);
    const auto written = hcrfgen::WriteStandardSet(dir, georef);
    if (written.empty()) return WriteFailure(dir, "the volumes cannot be written there");
    for (const auto& name : written) std::printf("%s/%s\n", dir.c_str(), name.c_str());
    return 0;
}

}  // namespace hcrf_gen_road
}  // namespace

CHART_HOST_COMMAND(hcrf_gen, "hcrf-gen",
                   "DIR [--georef | --image PNG --bounds S,W,N,E]",
                   "write generated HCRF chart volumes into a folder of its own (new, empty, or made by hcrf-gen "
                   "before): eleven volumes, A1, A2, B, Z and seven copies of A1 each deliberately damaged as test "
                   "volumes (--georef: linear geo-referencing); or --image: one volume with one chart showing a "
                   "picture", hcrf_gen_road::RunHcrfGen);
