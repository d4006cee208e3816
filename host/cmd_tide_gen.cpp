// chart-host tide-gen OUTDIR < ports.json: writes a tide data folder
// (td_num.ntx, td_crd.ntx, td_pnt.dat) from a JSON list of ports.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <stdexcept>

#include "host.h"
#include "testsupport/tide_writer.h"

namespace {

int RunTideGen(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        return host::UsageError("tide-gen");
    }
    try {
        const auto ports = tidegen::ParsePorts(std::cin);
        std::filesystem::create_directories(args[0]);
        tidegen::WriteTideFiles(args[0], ports);
        std::printf("%zu ports written to %s\n", ports.size(), args[0].c_str());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tide-gen: %s\n", e.what());
        return 1;
    }
}

}  // namespace

CHART_HOST_COMMAND(tide_gen, "tide-gen", "OUTDIR < PORTS.JSON",
                   "write a tide data folder from a JSON list of ports", RunTideGen);
