// What a route road (route-demo, route-demo-ex, route-controls) stored in its
// route database, kept as it stores it, so that what it stored is taken
// back by the identity the database gave it, and only while it is as the
// road left it.
//
// Where it lives: beside the database, in the file ".NAME.COMMAND-routes"
// (NAME the database file's name as the path reaches it, COMMAND the
// road's), in the folder where the roads' lock of that database lives:
// every run of the command on that database finds it, whatever output
// folder it is given, and only a run holding the roads' lock of the
// database reads or writes it, so two runs never share one (runs through
// hard links in other folders keep records of their own).  In the database
// it would be a table the installation's database does not have; in the
// output folder, a file two runs on two databases would share.  It lasts
// while a run is under way, and after one that could not take back what it
// stored, until the same command takes that back.
//
// How it is kept: before a step that may store or change a route, the
// record says so (the route by its name, or by the identity it has), and
// is made durable before the step runs; after the step it holds what the
// database gave (the route's identifier) and a digest of everything the
// route holds then (its Routes record, its waypoints and critical points),
// read back on a connection of the record's own.  A route whose step was
// cut short (a kill, a second stop, a failed write of the record after
// it) is taken back as the step may have left it: found by its
// identifier, or for a step that makes it, by its name.  The file is
// written in place, alternating between two slots of a size set when it
// is made (so a full disk never refuses an update), each slot whole or
// known torn by its checksum.
//
// How it is used: RunRoad opens it before the road, takes back what an
// earlier run of the same command left (and says so), hands it to the
// road, which brackets each storing step with Before/After, and after a
// road that did not end whole takes back what it lists (TakeBack): in one
// transaction of its own connection, each route whose identity and digest
// are as recorded (or, for a step cut short, whatever it holds) is
// deleted with its points; every other route stays, whoever stored it.
// The outcome is then read back from the database for the road's last line.
// It also lists the route exchange files the road makes anew (MakingFile,
// MadeFile), each by its identity: a run that ends removes them itself
// when it does not end whole (host::NoteMade), and what a killed run left
// the next run removes (TakeBackFiles), while each is still the file it
// made, before it writes its own.
#pragma once

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/wintypes.h"
#include "routes/RouteDb.h"

namespace routeroad {

// What became of the routes a take-back looked for, read back afterwards.
struct TakeBackOutcome {
    // Removed from the database (or found gone).
    std::vector<std::string> removed;
    // Of this run, and still in the database: name and why they stay (the
    // database's answer to the take-back; S_OK when it came back meanwhile).
    std::vector<std::pair<std::string, HRESULT>> kept;
    // Changed by another program since this run left them (or their
    // identifier now holds another route): they stay, as that program
    // left them, and are no longer this run's.
    std::vector<std::string> changed;
    // The database could not be read back afterwards: why (the outcome
    // above is then what the take-back's own transaction answered).
    HRESULT unread = S_OK;
};

class Record {
public:
    Record() = default;
    ~Record();
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;

    // Opens the record of `command` beside the route database at `db`
    // (native, as reached; the roads' lock of it held), making it when there
    // is none, and holds it for the run.  "" when done; else why not, in
    // words for "the route database X WHY" ("is in use: ...", "cannot be
    // used: ...").
    std::string Open(const std::string& command, const std::string& db);
    const std::string& Path() const { return path_; }

    // Whether the record lists routes (an earlier run's, when just opened).
    bool HasRoutes() const { return !routes_.empty(); }
    // Whether it lists files (an earlier run's, when just opened).
    bool HasFiles() const { return !files_.empty(); }

    // Before a step that stores the new routes `makes` or changes (or
    // deletes) this run's routes `changes`: recorded, durably, before the
    // step runs.  False, said on stderr, when it cannot be: the step must
    // not run.
    bool Before(const std::vector<std::string>& makes, const std::vector<std::string>& changes = {});
    // After it, `done` telling whether it answered success: a new route
    // that was not made is dropped; every other is read back and recorded
    // as the database holds it (a route gone is dropped).  A route that
    // cannot be read back stays recorded as the step may have left it.
    void After(bool done);
    // Whether a step was recorded this run (Before was called).
    bool Touched() const { return touched_; }

    // Takes back every route the record lists as this run (or an earlier
    // one) left it, in one transaction of the record's own connection, and
    // reads back what became of each; the record then lists those that
    // stay of the run's.  A database that is gone takes nothing back.
    TakeBackOutcome TakeBack();
    // Before a step that makes the file at `path` (native), where nothing
    // is: recorded, durably (false, said on stderr, when it cannot be: the
    // step must not run).  After it, the file's identity, or nothing when
    // the step made none (what is there then is another program's).
    bool MakingFile(const std::string& path);
    void MadeFile(const std::string& path);
    // The files an earlier run made and left (a kill, a second stop) are
    // removed while each is still the file it made (one whose making was
    // cut short before it took its name is not there): their paths.
    std::vector<std::string> TakeBackFiles();

    // The run ended whole: the routes it stored and the files it made are
    // its work, and the record goes.
    void Forget();
    // Ends the record: the file goes when it lists no route, and stays for
    // the same command's next run otherwise.  The connection is closed.
    void Close();

    // An exchange file that was there before the run and that its export
    // wrote into (it keeps what the run wrote): said in the last line.
    std::string writtenOver;

private:
    struct Route {
        LONG id = -1;          // the identifier the database gave it; -1 while not known
        std::string name;      // as the database holds it (UTF-8)
        std::string digest;    // of what it held when last read back; "" while a step is cut short
        bool pending = false;  // a step that may change it has begun and not been read back
        bool makes = false;    // that step makes it (it may not exist)
    };
    struct File {
        std::string path;
        zl::FileIdentity identity;  // none while its step is cut short
    };
    struct Seen {
        bool found = false;
        LONG id = -1;
        std::string name, digest;
    };

    HRESULT Connect();
    HRESULT Read(const Route& route, Seen* seen);
    static bool Ours(const Route& r, const Seen& s);
    bool Write();
    Route* Find(const std::string& name);
    // Ends the watches (host::WatchMaking) of the files it lists.
    void EndWatches();

    std::string command_, path_, db_;
    std::vector<Route> routes_;
    std::vector<File> files_;
    std::vector<size_t> step_;  // the routes the current step may touch
    int fd_ = -1;
    int writeError_ = 0;
    unsigned long long sequence_ = 0;
    bool touched_ = false;
    routes::RouteConnection connection_;
    bool apartment_ = false;
};

}  // namespace routeroad
