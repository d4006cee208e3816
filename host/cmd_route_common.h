// What the route roads (route-db, route-demo, route-demo-ex, route-controls)
// share: a failed step said on stderr, the route database checked before a
// road opens it, and the output folder, which a failed road removes again
// when the road made it.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "host.h"
#include "routes/RouteDb.h"

namespace routeroad {

// A step that failed, on stderr: "ROAD: WHAT failed: HRESULT ... (meaning)".
// Gives whether the step succeeded.
inline bool Failed(const char* road, const char* what, HRESULT hr) {
    if (SUCCEEDED(hr)) return false;
    std::fprintf(stderr, "chart-host %s: %s failed: %s\n", road, what, host::HResultText(hr).c_str());
    return true;
}

// Why the route database at `path` (typed in UTF-8) cannot be opened, said on
// stderr as "ROAD: the route database PATH cannot be used: REASON"; false
// when it can be.  A path the code page cannot reach has been said already.
inline bool DatabaseRefused(const char* road, const std::string& path) {
    const std::string ansi = host::CodePagePath(path, "the route database");
    if (ansi.empty()) return true;
    const std::string problem = routes::RouteDatabaseProblem(ansi.c_str());
    if (problem.empty()) return false;
    std::fprintf(stderr, "chart-host %s: the route database %s cannot be used: %s\n", road, path.c_str(),
                 problem.c_str());
    return true;
}

// Why `folder` could not be made or written into, as far as can be told
// without making anything: a file where it or one of its folders would be.
inline std::string FolderCannotBe(const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (folder.empty()) return "it names no folder";
    const fs::path path = fs::absolute(fs::path(folder), ec);
    if (ec) return ec.message();
    for (fs::path up = path;; up = up.parent_path()) {
        if (fs::exists(up, ec)) {
            if (fs::is_directory(up, ec)) return "";
            return up == path ? std::string("it is not a folder") : up.string() + " is not a folder";
        }
        if (up == up.parent_path()) return "";
    }
}

// A road's output folder.  It is made when missing; a road that fails
// removes it again, with what the road wrote into it, when the road made it
// (a folder that was there before stays, as it was apart from the road's
// files).
class OutputFolder {
public:
    explicit OutputFolder(std::string path) : path_(std::move(path)) {
        std::error_code ec;
        made_ = !std::filesystem::exists(path_, ec);
        problem_ = host::FolderProblem(path_);
        if (!problem_.empty()) made_ = made_ && std::filesystem::exists(path_, ec);
    }
    ~OutputFolder() {
        if (made_ && !kept_) {
            std::error_code ec;
            std::filesystem::remove_all(path_, ec);
        }
    }
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;

    // Why the folder cannot be written into, "" when it can.
    const std::string& problem() const { return problem_; }
    // The road succeeded: what it made stays.
    int keep(int exitStatus) {
        kept_ = exitStatus == 0;
        return exitStatus;
    }

private:
    std::string path_;
    std::string problem_;
    bool made_ = false;
    bool kept_ = false;
};

// A road over a route database, from its command line "--db PATH --out
// DIR": the output folder and the database are looked at before anything is
// made (a road that makes a missing database, `makesDatabase`, wants only
// its folder to be there), the output folder is made, and road(db, out)
// runs.  A road that fails leaves no output folder and no database it made.
// The exit status.
template <class Road>
int RunRoad(const char* name, const std::vector<std::string>& args, bool makesDatabase, Road&& road) {
    std::string db, out;
    for (size_t i = 0; i + 1 < args.size(); i += 2) {
        if (args[i] == "--db") db = args[i + 1];
        else if (args[i] == "--out") out = args[i + 1];
    }
    if (db.empty() || out.empty()) return host::UsageError(name);
    if (const std::string problem = FolderCannotBe(out); !problem.empty()) return host::CannotWrite(out, problem);
    std::error_code ec;
    const bool fresh = makesDatabase && !std::filesystem::exists(db, ec);
    if (fresh) {
        if (const std::string problem = host::WriteProblem(db); !problem.empty()) {
            std::fprintf(stderr, "chart-host %s: the route database %s cannot be made: %s\n", name, db.c_str(),
                         problem.c_str());
            return 1;
        }
    } else if (DatabaseRefused(name, db)) {
        return 1;
    }
    OutputFolder folder(out);
    if (!folder.problem().empty()) return host::CannotWrite(out, folder.problem());
    const int rc = road(db, out);
    if (rc != 0 && fresh) std::filesystem::remove(db, ec);
    return folder.keep(rc);
}

}  // namespace routeroad
