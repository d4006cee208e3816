// chart-host: the stand-in for the host chart application.  Each road is a
// subcommand in a cmd_*.cpp file that registers itself with HostCommand.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/wintypes.h"

namespace host {

using CommandFn = int (*)(const std::vector<std::string>& args);

struct HostCommand {
    HostCommand(const char* name, const char* usage, CommandFn run);
};

// Writes the usage line of the registered command `name` to stderr
// ("usage: chart-host NAME USAGE") and returns 2, the exit status of a
// command line that is not understood.
int UsageError(const char* name);

// The registered command `name`, or null; the list of every command with its
// usage, as `chart-host --help` prints it.
CommandFn FindCommand(const std::string& name);
void PrintUsage(std::FILE* out);

// Folder of the chart-host executable, and the build's library folder next to it.
std::string ProgramDir();
std::string LibraryDir();

// Loads an in-process server by name ("Marl", "zltextserver", or a path) and
// calls its DllRegisterServer, as chart-host regsvr does, so that a road also
// runs on a fresh registry store.  The library stays loaded.  A library that
// cannot be loaded is named on stderr with where it was looked for
// (CO_E_DLLNOTFOUND).
HRESULT RegisterServer(const char* library);

// Why a library that a road loads by name (a bare name, or a path in the
// Windows or native form) cannot be loaded: "NAME cannot be loaded: it was
// looked for in FOLDER (as FILE NAMES)"; "" when it loads.
std::string LibraryLoadProblem(const std::string& library);

// An HRESULT as chart-host reports it: its code and what it means,
// "HRESULT 0x80070057 (The parameter is incorrect.)".
std::string HResultText(HRESULT hr);

}  // namespace host

#define CHART_HOST_COMMAND(id, name, usage, fn) static ::host::HostCommand host_command_##id(name, usage, fn)
