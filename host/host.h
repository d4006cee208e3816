// chart-host: the stand-in for the host chart application.  Each road is a
// subcommand in a cmd_*.cpp file that registers itself with HostCommand.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/wintypes.h"

namespace host {

using CommandFn = int (*)(const std::vector<std::string>& args);

// A command: its name, its arguments as the usage line shows them, and what
// it does in a few words (the command list and --help show both).
struct HostCommand {
    HostCommand(const char* name, const char* usage, const char* about, CommandFn run);
};

// Writes the usage line of the registered command `name` to stderr
// ("usage: chart-host NAME USAGE") and returns 2, the exit status of a
// command line that is not understood.
int UsageError(const char* name);

// The registered command `name`, or null; the list of every command with its
// usage, as `chart-host --help` prints it.
CommandFn FindCommand(const std::string& name);
void PrintUsage(std::FILE* out);
// "usage: chart-host NAME USAGE" and what the command does, as --help of
// the command prints it.
void PrintCommandUsage(const std::string& name, std::FILE* out);

// A value of an option that cannot be read: "chart-host NAME: OPTION 'VALUE'
// cannot be read; it takes WHAT" on stderr; returns 2, as UsageError.
int BadValue(const char* name, const std::string& option, const std::string& value, const char* what);

// Why the file at `path` cannot be written, "" when it can; a missing folder
// of it is made when makeFolder is set, else it is the reason.  CannotWrite
// says "cannot write PATH: REASON" on stderr and returns 1.
std::string WriteProblem(const std::string& path, bool makeFolder = false);
int CannotWrite(const std::string& path, const std::string& reason);
// The same for a folder that files are written into: made when missing.
std::string FolderProblem(const std::string& folder);

// The code page's form of a path typed in UTF-8, for the components that
// take their paths in the code page: a name the code page cannot hold goes
// by its alias.  Empty, after saying on stderr that WHAT PATH cannot be
// reached, when such a name does not exist (the code page cannot make it).
std::string CodePagePath(const std::string& path, const char* what);

// The same for a text (a name): its code-page form, or empty after saying
// on stderr that WHAT 'TEXT' has letters the code page cannot hold.
std::string CodePageText(const std::string& text, const char* what);

// Why `path` is no folder to read from ("it does not exist", "it is not a
// folder"), "" when it is one.
std::string MissingFolder(const std::string& path);
// Why `path` is no file to read ("it does not exist", "it is a folder"), ""
// when it is one.
std::string MissingFile(const std::string& path);

// Saves the surface of a window, DC or bitmap as PNG; false, said as
// CannotWrite says it, when it cannot.
bool SavePng(DWORD handle, const std::string& path);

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

#define CHART_HOST_COMMAND(id, name, usage, about, fn) \
    static ::host::HostCommand host_command_##id(name, usage, about, fn)
