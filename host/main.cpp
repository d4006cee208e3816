// chart-host entry point: dispatches to the registered subcommands.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host.h"

int main(int argc, char** argv) {
    if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "help")) {
        host::PrintUsage(stdout);
        return 0;
    }
    const host::CommandFn run = host::FindCommand(argv[1]);
    if (!run) {
        std::fprintf(stderr, "chart-host: unknown command '%s'\n", argv[1]);
        host::PrintUsage(stderr);
        return 2;
    }
    std::vector<std::string> args(argv + 2, argv + argc);
    return run(args);
}
