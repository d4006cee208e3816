// What the route roads (route-demo, route-demo-ex, route-controls) share: a
// failed step said on stderr, the route database and output folder checked
// before a road opens or makes them, and what a road that does not end
// whole takes back.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "host.h"
#include "interfaces/routes.h"
#include "platform/ado.h"
#include "platform/com_ptr.h"
#include "platform/comrt.h"
#include "platform/files.h"
#include "platform/oleauto.h"
#include "platform/owners.h"
#include "platform/namedlock.h"
#include "route_record.h"
#include "routes/RouteDb.h"
#include "routeobjects/routeobjects.h"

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

// Why the route database TYPED could not be had, in the words every road
// says it: another program held it past the wait.
inline std::string InUseWords(const std::string& typed) {
    return "the route database " + typed + " is in use: another program holds it (a change of it is under way) and "
           "did not let go of it within " + std::to_string(zl::NamedLock::kLongestWaitMs / 1000) +
           " seconds; try again when it ends";
}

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
        why = InUseWords(TypedDatabase());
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

// Why the route database at `path` (native) cannot be used, said on stderr
// as "ROAD: the route database TYPED cannot be used: REASON" (or that it is
// in use, when another program held it past the wait; or that the stop
// came during that wait); false when it can be.  A path the code page
// cannot reach has been said already.
inline bool DatabaseRefused(const std::string& path, const std::string& typed) {
    const std::string ansi = host::CodePagePath(path, "the route database");
    if (ansi.empty()) return true;
    bool inUse = false;
    const std::string problem = routes::RouteDatabaseProblem(ansi.c_str(), &inUse);
    if (problem.empty()) return false;
    if (inUse && host::Interrupted())
        host::Stopped("nothing done: the stop came while another program held the route database " + typed +
                      "; run the same command again");
    else if (inUse)
        host::Failure(InUseWords(typed));
    else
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

// "A", "A and B", "A, B and C", each quoted.
inline std::string NameList(const std::vector<std::string>& names) {
    std::string list;
    for (size_t i = 0; i < names.size(); ++i)
        list += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + ("\"" + names[i] + "\"");
    return list;
}

// Why the route database TYPED refused a take-back, in words.
inline std::string TakeBackCause(HRESULT hr, const std::string& typed) {
    if (hr == adErrDatabaseBusy) return InUseWords(typed);
    if (hr == adErrDiskFull) return "the disk of the route database " + typed + " is full";
    if (hr == DB_E_READONLY) return "the route database " + typed + " is only read here (a share, or read-only)";
    return host::HResultText(hr);
}

// What an earlier run of the command left in its record (it was stopped,
// killed or failed before it could take it back) is taken back before the
// road runs, and said on stdout: its routes, and the route exchange files it
// made (a killed run could not remove them); what another program changed
// since stays, and is said too.  False, said on stderr, when a route of the
// earlier run could not be taken back: the road does not run beside it.
inline bool TakeBackLeftovers(Record& record, const std::string& db) {
    for (const std::string& file : record.TakeBackFiles())
        std::printf("an earlier run of this command made %s and did not end whole: removed\n", file.c_str());
    const TakeBackOutcome o = record.TakeBack();
    if (!o.removed.empty())
        std::printf("an earlier run of this command stored %s in the route database %s and did not end whole: "
                    "taken back\n",
                    NameList(o.removed).c_str(), db.c_str());
    if (!o.changed.empty())
        std::printf("%s, which an earlier run of this command stored in the route database %s, %s: another program "
                    "changed %s since\n",
                    NameList(o.changed).c_str(), db.c_str(), o.changed.size() == 1 ? "stays" : "stay",
                    o.changed.size() == 1 ? "it" : "them");
    if (o.kept.empty()) return true;
    std::vector<std::string> names;
    for (const auto& [name, hr] : o.kept) names.push_back(name);
    host::Failure("the route database " + db + " still holds " + NameList(names) + ", which an earlier run of this "
                  "command stored and did not take back, and which cannot be removed now (" +
                  TakeBackCause(o.kept.front().second, db) + "); run the same command again when it can be: it "
                  "takes them back first");
    return false;
}

// A road that does not end whole (a step failed, or a stop came) takes back
// what its record lists, so that the database holds of the run only what
// cannot be taken back now, and the same command run again takes that back
// first and ends as a clean run.  Said last, read back from the database:
// the routes of this run that stay, by name, or none; those another
// program changed meanwhile, which stay as it left them; what becomes of
// the files (main removes those the run made in `out`; an exchange file
// there before keeps what the run wrote into it); the answer, 130 after a
// stop, else 1.
inline int TakeBackAndSay(Record& record, const std::string& db, const std::string& out) {
    const TakeBackOutcome o = record.TakeBack();
    std::vector<std::string> kept;
    for (const auto& [name, hr] : o.kept) kept.push_back(name);
    std::string what;
    if (kept.empty()) {
        what = "the route database " + db + " holds no route of this run";
        if (!o.removed.empty())
            what += ": " + NameList(o.removed) + (o.removed.size() == 1 ? " is" : " are") + " removed again";
    } else {
        const HRESULT cause = o.kept.front().second;
        what = "the route database " + db + " still holds " + NameList(kept) + " of this run" +
               (FAILED(cause) ? ", which cannot be removed now (" + TakeBackCause(cause, db) + ")" : "");
        if (!o.removed.empty())
            what += "; " + NameList(o.removed) + (o.removed.size() == 1 ? " is" : " are") + " removed again";
    }
    if (!o.changed.empty())
        what += "; " + NameList(o.changed) + (o.changed.size() == 1 ? " stays as another program changed it"
                                                                     : " stay as another program changed them") +
                " since this run stored " + (o.changed.size() == 1 ? "it" : "them");
    if (FAILED(o.unread))
        what += " (as the take-back answered: the database could not be read back afterwards, " +
                TakeBackCause(o.unread, db) + ")";
    what += "; what it made in " + out + " is removed";
    if (!record.writtenOver.empty())
        what += ", but what it wrote into " + record.writtenOver + " (there before the run) stays";
    what += kept.empty() ? "; run the same command again to do its work"
                         : "; run the same command again when the database can be changed: it takes them back first";
    if (host::Interrupted()) return host::Stopped(what);
    host::Failure(what);
    return 1;
}

// One step of a road that may store routes (`makes`, new ones) or change
// the run's own (`changes`): recorded before it runs, read back into the
// record after it, its answer said by `say` (a step done on stdout, one
// that failed on stderr).  Whether it was done; a step that could not be
// recorded is not taken, and said so.  A database refusal that ends the
// road (DatabaseRefusedRoad, thrown by `say`) passes on once the record
// holds what the step left.
template <class Call, class Say>
bool StoringStep(Record& record, const std::vector<std::string>& makes, const std::vector<std::string>& changes,
                 Call&& call, Say&& say) {
    if (!record.Before(makes, changes)) return false;
    const HRESULT hr = call();
    record.After(SUCCEEDED(hr));
    return say(hr);
}

// The apartment and the route object classes a road works in, for as long
// as it runs (also when a database refusal ends it early).
struct RoadApartment {
    RoadApartment() {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        routeobjects::RegisterRouteObjectClasses();
    }
    ~RoadApartment() {
        routeobjects::RevokeRouteObjectClasses();
        CoUninitialize();
    }
    RoadApartment(const RoadApartment&) = delete;
    RoadApartment& operator=(const RoadApartment&) = delete;
};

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
// The path `db` (native) reaches, its links followed: the file the roads
// lock, and the database a road's record is for.
inline std::filesystem::path Reached(const std::string& db) {
    std::error_code ec;
    std::filesystem::path reached = std::filesystem::weakly_canonical(std::filesystem::absolute(db, ec), ec);
    return ec ? std::filesystem::path(db) : reached;
}

inline std::string LockDatabase(DatabaseLock* lock, const std::string& db) {
    const std::filesystem::path reached = Reached(db);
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
// GeneratorFolderProblem), the road's record of what it stores is opened
// beside the database and what an earlier run of the command left in it
// is taken back,
// and road(db, out, record) runs with both paths native, bracketing each
// step that stores with the record.  A road that does not end whole (it
// answers non-zero, the database refused a step, or a stop came) takes
// back what its record lists and says so last (TakeBackAndSay); main
// removes what was noted as made (a database it made goes whole).  The
// exit status.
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
    // A file of several names (hard links) is only read, by every user of
    // it (the data layer): a road, which writes, is refused before it locks.
    if (struct stat st {}; ::stat(db.c_str(), &st) == 0 && st.st_nlink > 1)
        return host::Failure("the route database " + typedDb + " cannot be used: its file has " +
                             std::to_string(st.st_nlink) + " names (hard links), and a change of it cut short under "
                             "one name could not be taken back under another, so it is only read; this command "
                             "writes routes into it");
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
    Record record;
    if (const std::string problem = record.Open(name, Reached(db).string()); !problem.empty())
        return host::Failure("the route database " + typedDb + " " + problem);
    if ((record.HasRoutes() || record.HasFiles()) && !TakeBackLeftovers(record, db)) return 1;
    int rc = 1;
    try {
        rc = road(db, out, record);
    } catch (const DatabaseRefusedRoad&) {
        // Said by the step that met the holder; what it stored goes below.
    }
    // A lock file removed while the road held it (by hand, or a cleaner of
    // old files) let another road in meanwhile: each step it answered was
    // whole, but the road did not run alone, and says so; what it stored
    // stays, as each step said.
    if (const DWORD e = dbLock.Verify(); e != ERROR_SUCCESS) {
        record.Forget();
        return host::Failure("the route database " + typedDb + " was not this command's alone: " + dbLock.Failure() +
                             "; another program may have used it meanwhile, and what each step said it saved is "
                             "there; run it again to be sure");
    }
    if (rc == 0 && !host::Interrupted()) {
        // Ended whole: what it stored is its work.
        record.Forget();
        return 0;
    }
    if (fresh) {
        // The database it made goes whole, with what it made in its folder.
        record.Forget();
        record.Close();
        if (host::Interrupted())
            return host::Stopped("the route database it made and what it made in " + typedOut +
                                 " are removed; run the same command again");
        return rc == 0 ? 1 : rc;
    }
    // A road refused before its first store has said why, and has only what
    // it made here to lose.
    if (record.Touched() || record.HasRoutes() || host::Interrupted()) return TakeBackAndSay(record, db, out);
    return rc == 0 ? 1 : rc;
}

}  // namespace routeroad
