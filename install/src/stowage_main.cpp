// Stowage: the registration program.  Its dialog is a window of the headless
// window system, which no one sees and no one can close: shown here, it would
// wait for ever.  So the program says how a user registers a database on this
// system and ends; chart-host stowage drives the same dialog with the folder
// and name given on its command line.
#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kUsage =
    "usage: Stowage [--help]\n"
    "Stowage registers a chart database folder under a name.  Its dialog cannot be shown on this\n"
    "system (the window system is headless: no one could see or close it); register a database with\n"
    "  chart-host stowage --name NAME --folder DIR [--cache] [--replace]\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    std::fputs(kUsage, stderr);
    return argc == 1 ? 1 : 2;
}
