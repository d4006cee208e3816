// chart-host entry point: dispatches to the registered subcommands.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "host.h"
#include "platform/interrupt.h"

int main(int argc, char** argv) {
    // Nothing to do is a command line that is not understood: the list goes
    // where a usage error goes, and the status says so to a script.
    if (argc < 2) {
        host::PrintUsage(stderr);
        return 2;
    }
    if (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "help")) {
        // "help COMMAND", "--help COMMAND" and "-h COMMAND" are that command's --help.
        if (argc == 3 && host::FindCommand(argv[2])) {
            host::PrintCommandUsage(argv[2], stdout);
            return 0;
        }
        if (argc > 2) {
            std::fprintf(stderr, "chart-host: help: unknown command '%s'\n", argv[2]);
            host::PrintUsage(stderr);
            return 2;
        }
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
    // Every command answers --help and -h alike, here, before it can read or
    // write anything.
    for (const std::string& a : args)
        if (a == "--help" || a == "-h") {
            host::PrintCommandUsage(argv[1], stdout);
            return 0;
        }
    host::SetRunningCommand(argv[1]);
    // An option of the command's usage given as --opt=value, or without the
    // value it takes, is named before the command reads anything.
    if (host::OptionProblem(argv[1], args)) return 2;
    // No command ends by an exception: what it says is the failure's reason.
    // Ctrl-C and SIGTERM end the command at its next safe point (host.h).
    zl::CatchInterrupts();
    // A later stop ends the command at once, once what it made is removed.
    zl::AtSecondStop(&host::EndAtOnce);
    int rc = 1;
    try {
        rc = run(args);
    } catch (const std::exception& e) {
        host::Failure(e.what());
    } catch (...) {
        host::Failure("failed for a reason it cannot name");
    }
    // A command that a stop reached and that did not say what it left is
    // taken back as far as it can be: nothing it made stays.  One that
    // ended with success had done its work whole when the stop came, and
    // keeps it, as a clean run does.
    if (host::Interrupted() && !host::StopSaid() && rc != 0)
        rc = host::Stopped(std::string(zl::StopEndedAWait() ? "the stop ended its wait for another program (above); "
                                                            : "") +
                           "nothing this run made is kept; run the same command again to do its work");
    // A command that failed leaves nothing it made; one stopped after its
    // work was done keeps it, as a clean run leaves it.
    if (rc != 0 && !(rc == 130 && host::WorkIsDone())) host::RemoveMade();
    host::SayWhatStays();
    host::EndRun();
    // A later stop that came meanwhile ends the process by its signal.
    zl::WaitForLastWords();
    return rc;
}
