// The empty route database: an installation ships Routes.mdb with the four
// route tables; this makes one from the schema text.
#include <sqlite3.h>

#include "routes/RouteDb.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/handles.h"
#include "platform/lasterror.h"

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

}  // namespace

std::string RouteDatabaseProblem(const char* path) {
    if (!path || !*path) return "no file was named";
    const std::string native = zl::ToNativePath(path);
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) return "the file does not exist";
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return "it is a folder, not a route database";
    sqlite3* db = nullptr;
    sqlite3_stmt* st = nullptr;
    int tables = -1;
    const int opened = sqlite3_open_v2(native.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    if (opened == SQLITE_OK &&
        sqlite3_prepare_v2(db,
                           "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN "
                           "('Routes', 'WayPoints', 'CriticalPoints')",
                           -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
        tables = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    if (opened != SQLITE_OK) return "the file cannot be opened";
    return tables == 3 ? std::string() : "the file is not a route database";
}

HRESULT CreateRouteDatabase(const char* path) {
    if (!path || !*path) return E_INVALIDARG;
    const std::string native = zl::ToNativePath(path);
    // The file is made exclusively: an existing file, a route database or
    // not, is never changed.
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, 0);
    if (file == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(GetLastError());
    CloseHandle(file);
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(native.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, RouteDatabaseSchema(), nullptr, nullptr, nullptr);
    // Its indexes are empty, so they are in the code page's order already:
    // the first open of the new file has nothing to rebuild (a rebuild waits
    // for any other writer of the file).
    const std::string version = "PRAGMA user_version = " + std::to_string(zl::kNoCaseOrderVersion);
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, version.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK && db) rc = sqlite3_extended_errcode(db);
    sqlite3_close(db);
    if (rc == SQLITE_OK) return S_OK;
    // What was not finished goes: a half-made file would later read as a
    // database of no routes, or stand in the way of the next try.
    DeleteFileA((native + "-journal").c_str());
    DeleteFileA(path);
    return HRESULT_FROM_WIN32(CreationError(rc));
}

}  // namespace routes
