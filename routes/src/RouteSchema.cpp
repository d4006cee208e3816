// The empty route database: an installation ships Routes.mdb with the four
// route tables; this makes one from the schema text.
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "routes/RouteDb.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/handles.h"
#include "platform/interrupt.h"
#include "platform/lasterror.h"
#include "platform/namedlock.h"

namespace routes {

const char* RouteDatabaseSchema() {
    static const char* const text =
#include "RoutesSchema.inc"
        ;
    return text;
}

namespace {

// The Win32 code of a database error that stopped the creation.
DWORD CreationError(int sqliteCode) {
    switch (sqliteCode & 0xFF) {
        case SQLITE_FULL: return ERROR_DISK_FULL;
        case SQLITE_PERM:
        case SQLITE_READONLY:
        case SQLITE_CANTOPEN: return ERROR_ACCESS_DENIED;
        case SQLITE_NOMEM: return ERROR_NOT_ENOUGH_MEMORY;
        default: return ERROR_WRITE_FAULT;
    }
}

// The check waits for another holder of the file as every user of the
// database waits (NamedLock::kLongestWaitMs), and no longer once a stop
// came.
int WaitWhileBusy(void* deadline, int) {
    if (std::chrono::steady_clock::now() >= *static_cast<std::chrono::steady_clock::time_point*>(deadline)) return 0;
    return zl::PauseUnlessStopped(std::chrono::milliseconds(20)) ? 1 : 0;
}

}  // namespace

std::string RouteDatabaseProblem(const char* path, bool* inUse) {
    if (inUse) *inUse = false;
    if (!path || !*path) return "no file was named";
    const std::string native = zl::ToNativePath(path);
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) return "the file does not exist";
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return "it is a folder, not a route database";
    // A change that was cut short (a kill) leaves its journal beside the
    // file, which a reader alone cannot undo, and could not read past: the
    // check opens the file as its writers do, where it may change it, so
    // that the change is taken back as any writer's open takes it back and
    // no journal is left (on a share, or of a file of several names, the
    // file is only read, as everywhere).
    const size_t cut = native.find_last_of('/');
    const std::string folder = cut == std::string::npos ? "." : cut == 0 ? "/" : native.substr(0, cut);
    struct stat file {};
    const bool writes = ::access(native.c_str(), W_OK) == 0 && ::stat(native.c_str(), &file) == 0 &&
                        file.st_nlink == 1 && zl::UnsharedLocksFileSystem(folder, "routes.check.remote").empty();
    sqlite3* db = nullptr;
    sqlite3_stmt* st = nullptr;
    int tables = -1;
    int rc = sqlite3_open_v2(native.c_str(), &db, writes ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY, nullptr);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(zl::NamedLock::kLongestWaitMs);
    if (rc == SQLITE_OK) sqlite3_busy_handler(db, &WaitWhileBusy, &deadline);
    if (rc == SQLITE_OK)
        rc = sqlite3_prepare_v2(db,
                                "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN "
                                "('Routes', 'WayPoints', 'CriticalPoints')",
                                -1, &st, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) tables = sqlite3_column_int(st, 0);
    const std::string why = rc == SQLITE_ROW || !db ? std::string() : sqlite3_errmsg(db);
    sqlite3_finalize(st);
    // A journal the read did not take back is another program's change
    // under way, or was never hot: a change killed before its commit began
    // leaves it, the file unchanged, and only the next change of the file
    // by that name would remove it.  Under the file's exclusive lock, taken
    // only where no one holds the file (without waiting), no change is
    // under way: it goes.
    if (rc == SQLITE_ROW && writes && std::filesystem::exists(native + "-journal") &&
        sqlite3_busy_handler(db, nullptr, nullptr) == SQLITE_OK &&
        sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK) {
        std::error_code ec;
        std::filesystem::remove(native + "-journal", ec);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    sqlite3_close(db);
    if (rc == SQLITE_ROW) return tables == 3 ? std::string() : "the file is not a route database";
    switch (rc & 0xFF) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            if (inUse) *inUse = true;
            return "it is in use: another program holds it (a change of it is under way) and did not let go of it "
                   "within " +
                   std::to_string(zl::NamedLock::kLongestWaitMs / 1000) + " seconds; try again when it ends";
        case SQLITE_NOTADB: return "the file is not a route database";
        default:
            return "the file cannot be read (" + (why.empty() ? "error " + std::to_string(rc) : why) + ")";
    }
}

HRESULT CreateRouteDatabase(const char* path) {
    if (!path || !*path) return E_INVALIDARG;
    // An existing file, a route database or not, is never changed.
    if (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES) return HRESULT_FROM_WIN32(ERROR_FILE_EXISTS);
    // The database is made in memory and written beside its name, flushed,
    // and only then given the name, which the rename takes only while no
    // file holds it: the name holds a whole route database or nothing,
    // whenever the process is stopped or killed, and two creators of one
    // name never both succeed.
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, RouteDatabaseSchema(), nullptr, nullptr, nullptr);
    // Its indexes are empty, so they are in the code page's order already:
    // the first open of the new file has nothing to rebuild (a rebuild waits
    // for any other writer of the file).
    const std::string version = "PRAGMA user_version = " + std::to_string(zl::kNoCaseOrderVersion);
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, version.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK && db) rc = sqlite3_extended_errcode(db);
    sqlite3_int64 size = 0;
    unsigned char* image = rc == SQLITE_OK ? sqlite3_serialize(db, "main", &size, 0) : nullptr;
    if (rc == SQLITE_OK && !image) rc = SQLITE_NOMEM;
    sqlite3_close(db);
    if (rc != SQLITE_OK) return HRESULT_FROM_WIN32(CreationError(rc));
    DWORD written = ERROR_SUCCESS;
    {
        zl::FileReplacement file;
        written = file.Begin(path, {zl::kReplaceNoClobber});
        if (written == ERROR_SUCCESS) written = file.Write(image, size_t(size));
        if (written == ERROR_SUCCESS) written = file.Commit();
        // Only the folder's flush failed: the whole database is under its name.
        if (file.Replaced()) written = ERROR_SUCCESS;
    }
    sqlite3_free(image);
    return written == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(written);
}

}  // namespace routes
