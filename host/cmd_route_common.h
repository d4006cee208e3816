// What the route roads (route-demo, route-demo-ex, route-controls) share: a
// failed step said on stderr, and the route database and output folder
// checked before a road opens or makes them.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "host.h"
#include "routes/RouteDb.h"

namespace routeroad {

// A step that failed, on stderr: "chart-host ROAD: WHAT failed (HRESULT ...
// (meaning))".  Gives whether the step failed.  A step on a route exchange
// file in `exchangeFolder` (native) names that folder's lock file when the
// lock file is why.
inline bool Failed(const char* what, HRESULT hr, const std::string& exchangeFolder = {}) {
    if (SUCCEEDED(hr)) return false;
    const std::string lock = exchangeFolder.empty() ? "" : host::LockFileProblem(exchangeFolder);
    host::Failure(std::string(what) + " failed" + (lock.empty() ? "" : ": " + lock), hr);
    return true;
}

// Why the route database at `path` (native) cannot be opened, said on stderr
// as "ROAD: the route database TYPED cannot be used: REASON"; false when it
// can be.  A path the code page cannot reach has been said already.
inline bool DatabaseRefused(const std::string& path, const std::string& typed) {
    const std::string ansi = host::CodePagePath(path, "the route database");
    if (ansi.empty()) return true;
    const std::string problem = routes::RouteDatabaseProblem(ansi.c_str());
    if (problem.empty()) return false;
    host::Failure("the route database " + typed + " cannot be used: " + problem);
    return true;
}

// A road over a route database, from its command line "--db PATH --out
// DIR": the output folder and the database are looked at before anything is
// made (a road that makes a missing database, `makesDatabase`, wants only
// its folder to be there), the output folder is made (a road that writes
// its exchange files there, `ownFolder`, takes only a folder of its own:
// GeneratorFolderProblem), and road(db, out) runs with both paths native.  A road that fails leaves no output folder
// and no database it made (main removes what was noted as made).  The exit
// status.
template <class Road>
int RunRoad(const char* name, const std::vector<std::string>& args, bool makesDatabase, bool ownFolder, Road&& road) {
    std::string typedDb, typedOut;
    for (size_t i = 0; i + 1 < args.size(); i += 2) {
        if (args[i] == "--db") typedDb = args[i + 1];
        else if (args[i] == "--out") typedOut = args[i + 1];
    }
    if (typedDb.empty() || typedOut.empty()) return host::UsageError(name);
    std::string db = typedDb, out = typedOut;
    if (!host::TakePaths({&db, &out})) return 1;
    if (const std::string problem = host::FolderBlocked(out); !problem.empty())
        return host::CannotWrite(typedOut, problem);
    std::error_code ec;
    const bool fresh = makesDatabase && !std::filesystem::exists(db, ec);
    if (fresh) {
        if (const std::string problem = host::WriteProblem(db); !problem.empty())
            return host::Failure("the route database " + typedDb + " cannot be made: " + problem);
    } else if (DatabaseRefused(db, typedDb)) {
        return 1;
    } else if (access(db.c_str(), W_OK) != 0) {
        // Every road writes routes into its database: one that cannot be
        // written is said so before a step fails without a reason.
        return host::Failure("the route database " + typedDb + " cannot be used: it cannot be written (" +
                             std::strerror(errno) + "), and this command writes routes into it");
    }
    if (const std::string problem = ownFolder ? host::GeneratorFolderProblem(out, name) : host::FolderProblem(out);
        !problem.empty())
        return host::CannotWrite(typedOut, problem);
    if (fresh) host::NoteMade(db);
    return road(db, out);
}

}  // namespace routeroad
