// chart-host tide-gen OUTDIR < ports.json: writes a tide data folder
// (td_num.ntx, td_crd.ntx, td_pnt.dat) from a JSON list of ports.
#include <cstdio>
#include <sstream>
#include <string>
#include <stdexcept>

#include "host.h"
#include "host_support.h"
#include "testsupport/tide_writer.h"

namespace {
namespace tide_gen_road {

int RunTideGen(const std::vector<std::string>& args) {
    if (args.size() != 1 || args[0].rfind("--", 0) == 0) {
        return host::UsageError("tide-gen");
    }
    std::string folder = args[0];
    if (!host::TakePaths({&folder})) return 1;
    // The list is read as it comes (a terminal, a pipe) and the wait for
    // more ends at a stop, before anything is written.
    host::InputLines input("the JSON list of ports");
    std::string json, line;
    int lines = 0;
    while (input.Next(&line)) json += line + "\n", ++lines;
    if (input.NoText()) return host::Failure(input.NoTextSaid("standard input") + "; nothing written");
    if (host::Interrupted() && !input.AtEnd())
        return host::Stopped("nothing written: " + host::UnreadAfter(lines) +
                             ", so the list of ports is not whole; run the same command again");
    try {
        std::istringstream in(json);
        const auto ports = tidegen::ParsePorts(in);
        if (const std::string problem = host::GeneratorFolderProblem(folder, "tide-gen", true); !problem.empty())
            return host::CannotWrite(folder, problem);
        // A port the files cannot hold fails here; the folder made for it
        // goes again with the failure.
        tidegen::WriteTideFiles(folder, ports);
        std::printf("%zu ports written to %s\n", ports.size(), folder.c_str());
        return 0;
    } catch (const std::exception& e) {
        return host::Failure(e.what());
    }
}

}  // namespace tide_gen_road
}  // namespace

CHART_HOST_COMMAND(tide_gen, "tide-gen", "OUTDIR < PORTS.JSON",
                   "write a tide data folder from a JSON list of ports", tide_gen_road::RunTideGen);
