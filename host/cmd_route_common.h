// What the route roads (route-demo, route-demo-ex, route-controls) share: a
// failed step said on stderr, the route database and output folder checked
// before a road opens or makes them, and what a road that does not end
// whole takes back.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "host.h"
#include "interfaces/routes.h"
#include "platform/ado.h"
#include "platform/com_ptr.h"
#include "platform/files.h"
#include "platform/oleauto.h"
#include "platform/owners.h"
#include "platform/namedlock.h"
#include "routes/RouteDb.h"

namespace routeroad {

// The route database a road runs on, as the user typed it: the steps'
// refusals name it.
inline std::string& TypedDatabase() {
    static std::string typed;
    return typed;
}

// Thrown by Failed when the route database refused a step for a reason
// that holds for the steps after it too (another program held it past the
// wait; its disk is full): the road ends there (RunRoad answers 1), rather
// than wait as long again at each later step, or fail each for no reason
// it could say.
struct DatabaseRefusedRoad {};

// A step that failed, on stderr: "chart-host ROAD: WHAT failed (HRESULT ...
// (meaning))".  Gives whether the step failed.  A step on the route
// exchange file `exchangeFile` (native) names that file's folder's lock file
// when the lock file is why.  The database's own refusals say what to do
// (another program held the database past the wait: a save under way,
// stopped or hung; the database's disk is full), and then throw
// DatabaseRefusedRoad.
inline bool Failed(const char* what, HRESULT hr, const std::string& exchangeFile = {}) {
    if (SUCCEEDED(hr)) return false;
    const std::filesystem::path file(exchangeFile);
    const std::string exchangeFolder = exchangeFile.empty() ? "" : file.parent_path().string();
    // The exchange file's own lock and the database's come back as one code,
    // ERROR_SHARING_VIOLATION: the one another program still holds is why.
    zl::NamedLock probe;
    const bool exchangeHeld = hr == HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION) && !exchangeFile.empty() &&
                              probe.AcquireNative(exchangeFolder, file.filename().string(), zl::NamedLock::kExclusive,
                                                  0) == ERROR_SHARING_VIOLATION;
    probe.Release();
    std::string why;
    if (exchangeHeld)
        why = "another program holds the lock file " + exchangeFolder + "/" + zl::NamedLock::kFileName +
              " (the route exchange file is in use); try again when it ends";
    else if (hr == adErrDatabaseBusy)
        why = "the route database " + TypedDatabase() + " is in use: another program holds it (a change of it is "
              "under way) and did not let go of it within " + std::to_string(zl::NamedLock::kLongestWaitMs / 1000) +
              " seconds; try again when it ends";
    else if (hr == adErrDiskFull && !exchangeFile.empty())
        // An export or import writes the exchange file (through a copy in the
        // temporary folder) or the database: one of their disks is full.
        why = "a disk is full: that of the route exchange file " + exchangeFile + ", of the temporary folder " +
              zl::NativeTempFolder() + " or of the route database " + TypedDatabase() +
              ": free room on it and run the same command again";
    else if (hr == adErrDiskFull)
        why = "the disk of the route database " + TypedDatabase() +
              " is full: free room on it and run the same command again";
    else if (!exchangeFolder.empty())
        why = host::LockFileProblem(exchangeFolder);
    host::Failure(std::string(what) + " failed" + (why.empty() ? "" : ": " + why), hr);
    if ((hr == adErrDatabaseBusy && !exchangeHeld) || hr == adErrDiskFull) throw DatabaseRefusedRoad{};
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

// The names of the routes the database of `admin` holds.
inline std::vector<std::string> RouteNames(IXMarlin* admin) {
    std::vector<std::string> names;
    ComPtr<IUnknown> list;
    if (FAILED(admin->GetRoutesInfo(rif_RouteName, list.put()))) return names;
    routes::RouteRecordsetWrapper routes(list.get());
    for (HRESULT mv = routes.move(-1); mv == S_OK; mv = routes.move(-2)) {
        zl::Variant name;
        routes.getValueAt("NameRoute", name.put());
        if (name.vt() == VT_BSTR) names.push_back(zl::BstrToUtf8(name.ptr()->bstrVal));
    }
    return names;
}

// A road that does not end whole (a step failed, or a stop came) takes back
// what it stored in its database this run, so that the database is as the
// road found it and the same command run again starts afresh and ends as a
// clean run; main removes the files it made.  `remove` deletes one route by
// name and answers its HRESULT; each of `made` that the database holds
// (`holds`) is removed.  The line said last, true of the database and the
// output folder: the routes taken back (or, named, those that could not
// be), what becomes of the files (`writtenOver`: an exchange file that was
// there before, which keeps what the run wrote into it), and the answer, 130
// after a stop, else 1.
template <class Holds, class Remove>
int TakeBack(const std::vector<std::string>& made, Holds&& holds, Remove&& remove, const std::string& db,
             const std::string& out, const std::string& writtenOver = {}) {
    std::string taken, kept;
    for (const std::string& name : made) {
        if (!holds(name)) continue;
        const HRESULT hr = remove(name);
        std::string& list = SUCCEEDED(hr) ? taken : kept;
        list += (list.empty() ? "\"" : ", \"") + name + "\"";
        if (FAILED(hr)) list += " (" + host::HResultText(hr) + ")";
    }
    std::string what = taken.empty() ? "" : "the routes it stored (" + taken + ") are removed from the route database " +
                                                db + " again";
    if (!kept.empty())
        what += (what.empty() ? "" : ", but ") + std::string("the routes ") + kept + " stay in the route database " +
                db + " (remove them by hand before the same command runs again)";
    if (what.empty()) what = "the route database " + db + " holds nothing of this run";
    what += "; what it made in " + out + " is removed";
    if (!writtenOver.empty()) what += ", but what it wrote into " + writtenOver + " (there before the run) stays";
    if (kept.empty()) what += "; run the same command again to do its work";
    if (host::Interrupted()) return host::Stopped(what);
    host::Failure(what);
    return 1;
}

// How long a road waits for another program that makes or uses its route
// database: as long as every store waits.
inline constexpr int kDatabaseWaitMs = zl::NamedLock::kLongestWaitMs;

// The locks of a route database: one of the name the path reaches (its
// links followed, so that a link and its target meet one lock) and, for a
// database that is there, one of the file itself (its device and inode, so
// that a second hard link of it in the folder meets it too), both in the
// folder of the file the path reaches.  They exclude only the roads; the
// database's own lock, on the file whatever name reached it, keeps every
// other user of it out during a change, for as long (kDatabaseWaitMs).
struct DatabaseLock {
    zl::NamedLock name, file;
    DWORD Verify() const {
        const DWORD e = name.Verify();
        return e || !file.Held() ? e : file.Verify();
    }
    const std::string& Failure() const { return name.Failure().empty() ? file.Failure() : name.Failure(); }
};

// Takes the locks of the route database at `db` (native), waiting for
// another holder up to kDatabaseWaitMs.  "" when taken; else why not, in
// words for "the route database TYPED ...: WHY": in use by another road
// (naming the lock file), or a lock file that cannot be used (a folder, a
// link, one of a folder this user may not write), or a folder on a file
// system whose locks other computers do not see: a road writes routes, and
// it never runs unlocked.
inline std::string LockDatabase(DatabaseLock* lock, const std::string& db) {
    std::error_code ec;
    std::filesystem::path reached = std::filesystem::weakly_canonical(std::filesystem::absolute(db, ec), ec);
    if (ec) reached = db;
    const std::string folder = reached.has_parent_path() ? reached.parent_path().string() : ".";
    const auto take = [&](zl::NamedLock& l, const std::string& name) -> std::string {
        l.KeepToThisComputer();
        const DWORD e = l.AcquireNative(folder, name, zl::NamedLock::kExclusive, kDatabaseWaitMs);
        // A missing folder holds no database, nor can one be made there: the
        // road's own checks say so.
        if (e == ERROR_SUCCESS || e == ERROR_PATH_NOT_FOUND) return "";
        if (e == ERROR_SHARING_VIOLATION)
            return "is in use: another program makes or uses it (" + l.Failure() + ")";
        // A lock file of the wrong kind holds no data: saying so tells the
        // user how to go on.
        const std::string& why = l.Failure();
        const bool wrongFile = why.rfind("the lock file ", 0) == 0 && why.find(" is ") != std::string::npos &&
                               why.find("remove") == std::string::npos;
        return "cannot be locked: " + why +
               (wrongFile ? " (it holds no data: whoever may write its folder may remove it; then run the command "
                            "again)"
                          : "");
    };
    if (std::string problem = take(lock->name, "route database " + reached.filename().string()); !problem.empty())
        return problem;
    struct stat st {};
    if (::stat(reached.c_str(), &st) != 0) return "";
    return take(lock->file, "route database file " + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino));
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
    for (size_t i = 0; i < args.size(); i += 2) {
        if (i + 1 < args.size() && args[i] == "--db") typedDb = args[i + 1];
        else if (i + 1 < args.size() && args[i] == "--out") typedOut = args[i + 1];
        else return host::UsageError(name);  // a word of no option, which no run passes over
    }
    if (typedDb.empty() || typedOut.empty()) return host::UsageError(name);
    std::string db = typedDb, out = typedOut;
    if (!host::TakePaths({&db, &out})) return 1;
    if (const std::string problem = host::FolderBlocked(out); !problem.empty())
        return host::CannotWrite(typedOut, problem);
    // A file that is no route database as it stands (the user's notes, a
    // folder, nothing where the road makes none) is refused before any lock
    // is taken: no lock file is left in a folder that holds no database.
    // What the lock guards is looked at again under it.
    if (std::error_code there; (!makesDatabase || std::filesystem::exists(db, there)) && DatabaseRefused(db, typedDb))
        return 1;
    // Two roads on one database (two terminals) take turns: it is looked
    // at, made and used under its lock, so that one never finds the other's
    // half-made database nor takes it for its own.
    DatabaseLock dbLock;
    if (const std::string problem = LockDatabase(&dbLock, db); !problem.empty()) {
        // A stop ends the wait for the other program.
        if (host::Interrupted())
            return host::Stopped("nothing done: the stop came while another program made or used the route "
                                 "database " + typedDb + "; run the same command again");
        return host::Failure("the route database " + typedDb + " " + problem);
    }
    TypedDatabase() = typedDb;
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
    int rc = 1;
    try {
        rc = road(db, out);
    } catch (const DatabaseRefusedRoad&) {
        // Said by the step that met the holder; a road that had stored
        // something took it back (TakeBack) before it let this go.
    }
    // A lock file removed while the road held it (by hand, or a cleaner of
    // old files) let another road in meanwhile: each step it answered was
    // whole, but the road did not run alone, and says so.
    if (const DWORD e = dbLock.Verify(); e != ERROR_SUCCESS)
        rc = host::Failure("the route database " + typedDb + " was not this command's alone: " + dbLock.Failure() +
                           "; another program may have used it meanwhile, and what each step said it saved is "
                           "there; run it again to be sure");
    // A road that saw the stop took back what it stored and said so
    // (TakeBack); one that ended before it stored anything has only what
    // it made here to lose.
    if (host::Interrupted() && !host::StopSaid())
        return host::Stopped(fresh ? "the route database it made and what it made in " + typedOut +
                                         " are removed; run the same command again"
                                   : "what it made in " + typedOut + " is removed, and the route database " +
                                         typedDb + " holds nothing of this run; run the same command again");
    return rc;
}

}  // namespace routeroad
