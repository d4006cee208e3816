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
#include "platform/namedlock.h"
#include "routes/RouteDb.h"

namespace routeroad {

// A step that failed, on stderr: "chart-host ROAD: WHAT failed (HRESULT ...
// (meaning))".  Gives whether the step failed.  A step on a route exchange
// file in `exchangeFolder` (native) names that folder's lock file when the
// lock file is why.
inline bool Failed(const char* what, HRESULT hr, const std::string& exchangeFolder = {}) {
    if (SUCCEEDED(hr)) return false;
    // The exchange file's own lock, held by another program past the wait,
    // comes back as the bare code: said with the lock file and the remedy.
    const std::string lock = exchangeFolder.empty() ? ""
                             : hr == HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION)
                                 ? "another program holds the lock file " + exchangeFolder + "/" +
                                       zl::NamedLock::kFileName + " (the route exchange file is in use); try again " +
                                       "when it ends"
                                 : host::LockFileProblem(exchangeFolder);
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

// How long a road waits for another program that makes or uses its route
// database.
inline constexpr int kDatabaseWaitMs = 30000;

// Takes the lock of the route database at `db` (native) in its folder,
// waiting for another holder up to kDatabaseWaitMs: ERROR_SUCCESS, or
// ERROR_SHARING_VIOLATION when the other held it throughout.  A folder
// where no lock can be taken (one this user may not write, so that no lock
// file can be made there) is used without one, as before: the road's own
// steps say what they cannot do there.
inline DWORD LockDatabase(zl::NamedLock* lock, const std::string& db) {
    const std::filesystem::path path(db);
    const std::string folder = path.has_parent_path() ? path.parent_path().string() : ".";
    const DWORD e = lock->AcquireNative(folder, "route database " + path.filename().string(),
                                        zl::NamedLock::kExclusive, kDatabaseWaitMs);
    return e == ERROR_SHARING_VIOLATION ? e : ERROR_SUCCESS;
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
    // Two roads on one database (two terminals) take turns: it is looked
    // at, made and used under its lock, so that one never finds the other's
    // half-made database nor takes it for its own.
    zl::NamedLock dbLock;
    const DWORD locked = LockDatabase(&dbLock, db);
    // A stop ends the wait for the other program.
    if (locked == ERROR_SHARING_VIOLATION && host::Interrupted())
        return host::Stopped("nothing done: the stop came while another program made or used the route database " +
                             typedDb + "; run the same command again");
    if (locked == ERROR_SHARING_VIOLATION)
        return host::Failure("the route database " + typedDb + " is in use: another program makes or uses it, and "
                             "did not let go of it within " + std::to_string(kDatabaseWaitMs / 1000) +
                             " seconds; try again when it is done");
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
    const int rc = road(db, out);
    // The road's steps each change the database whole; a stop that came
    // during them ends the road after them.
    if (host::Interrupted() && !host::StopSaid())
        return host::Stopped(fresh ? "the route database it made and what it wrote into " + typedOut +
                                         " are removed; run the same command again"
                                   : "what it wrote into " + typedOut + " is removed; the routes it saved in the "
                                     "route database " + typedDb + " before the stop stay there");
    return rc;
}

}  // namespace routeroad
