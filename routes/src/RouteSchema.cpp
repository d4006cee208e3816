// The empty route database: an installation ships Routes.mdb with the four
// route tables; this makes one from the schema text.
#include <sqlite3.h>

#include "routes/RouteDb.h"
#include "platform/files.h"

namespace routes {

const char* RouteDatabaseSchema() {
    static const char* const text =
#include "RoutesSchema.inc"
        ;
    return text;
}

HRESULT CreateRouteDatabase(const char* path) {
    if (!path || !*path) return E_INVALIDARG;
    const std::string native = zl::ToNativePath(path);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(native.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXCLUSIVE,
                        nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return E_FAIL;
    }
    // A file that already holds tables is not ours to change.
    sqlite3_stmt* st = nullptr;
    bool empty = false;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
        empty = sqlite3_column_int(st, 0) == 0;
    sqlite3_finalize(st);
    const bool ok = empty && sqlite3_exec(db, RouteDatabaseSchema(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok ? S_OK : HRESULT_FROM_WIN32(ERROR_FILE_EXISTS);
}

}  // namespace routes
