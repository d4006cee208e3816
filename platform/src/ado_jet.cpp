// Jet files through mdbtools, copied into SQLite for the ADO layer.
#include "ado_jet.h"

#include <glib.h>
// glib before mdbtools: the header wraps glib in extern "C".
#include <mdbtools.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace zl::ado_jet {

namespace {

// A quoted SQL identifier: names from a file never become SQL as they are.
std::string Quote(const char* name) {
    // Doubles each embedded quote and wraps the result in quotes, so a name a"b becomes "a""b" and
    // stays one identifier.
    std::string out = "\"";
    for (const char* p = name; *p; ++p) {
        if (*p == '"') out += '"';
        out += *p;
    }
    return out + "\"";
}

// The declared type written into CREATE TABLE for a Jet column type, so the copy's columns keep
// their Jet meaning through their declared types. Any type not listed becomes TEXT, and CopyTable
// then copies its value as the text mdbtools converted it to.
const char* DeclaredType(int jetType) {
    switch (jetType) {
        case MDB_BOOL: return "BIT";
        case MDB_BYTE: return "BYTE";
        case MDB_INT: return "SMALLINT";
        case MDB_LONGINT: return "LONG";
        case MDB_MONEY: return "CURRENCY";
        case MDB_FLOAT: return "SINGLE";
        case MDB_DOUBLE: return "DOUBLE";
        case MDB_DATETIME: return "DATETIME";
        case MDB_MEMO: return "MEMO";
        case MDB_BINARY:
        case MDB_OLE: return "BLOB";
        default: return "TEXT";
    }
}

// Closes the handle on every return path of CopyJetTables, the early failures included; it stays
// null when mdb_open fails.
struct Closer {
    MdbHandle* mdb = nullptr;
    ~Closer() {
        if (mdb) mdb_close(mdb);
    }
};

// Creates a same-named SQLite table, binds each Jet column to a buffer, then inserts every fetched
// row through one prepared statement. It gives false at the first failing step, and tables copied
// before that stay in db.
bool CopyTable(MdbHandle* mdb, MdbCatalogEntry* entry, sqlite3* db) {
    MdbTableDef* table = mdb_read_table(entry);
    if (!table) return false;
    bool ok = mdb_read_columns(table) != nullptr;
    const unsigned n = table->num_cols;
    // One byte beyond the bind size, so a terminating NUL always fits after the longest bound
    // value.
    std::vector<std::vector<char>> buffers(n, std::vector<char>(mdb->bind_size + 1));
    std::vector<int> lengths(n, 0);
    std::string create = "CREATE TABLE " + Quote(table->name) + " (";
    std::string insert = "INSERT INTO " + Quote(table->name) + " VALUES (";
    // The CREATE and INSERT texts grow in step, one placeholder per column; mdbtools numbers bound
    // columns from 1.
    for (unsigned i = 0; ok && i < n; ++i) {
        auto* col = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, i));
        create += (i ? ", " : "") + Quote(col->name) + " " + DeclaredType(col->col_type);
        insert += i ? ", ?" : "?";
        mdb_bind_column(table, int(i + 1), buffers[i].data(), &lengths[i]);
    }
    create += ")";
    insert += ")";
    sqlite3_stmt* stmt = nullptr;
    // With no columns, "CREATE TABLE t ()" is never run: the table fails and neither statement is
    // executed.
    ok = ok && n > 0 && sqlite3_exec(db, create.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK &&
         sqlite3_prepare_v2(db, insert.c_str(), -1, &stmt, nullptr) == SQLITE_OK;
    if (ok) mdb_rewind_table(table);
    while (ok && mdb_fetch_row(table)) {
        for (unsigned i = 0; i < n; ++i) {
            auto* col = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, i));
            const int at = int(i + 1);
            const int start = col->cur_value_start, len = col->cur_value_len;
            // Raw values lie in the current page; read them only when they fit it.
            const bool raw = len > 0 && start >= 0 && size_t(start) + size_t(len) <= sizeof mdb->pg_buf;
            // A zero length is NULL, except for booleans, which go on to the text branch and are
            // bound as the text in their buffer.
            if (len == 0 && col->col_type != MDB_BOOL) {
                sqlite3_bind_null(stmt, at);
                continue;
            }
            // A fixed-size value of the expected length, else NULL.
            auto fixed = [&](int size, auto bind) {
                if (raw && len == size) {
                    bind();
                } else {
                    sqlite3_bind_null(stmt, at);
                }
            };
            const unsigned char* page = mdb->pg_buf;
            switch (col->col_type) {
                case MDB_DATETIME:
                case MDB_DOUBLE:
                    fixed(8, [&] { sqlite3_bind_double(stmt, at, mdb_get_double(mdb->pg_buf, start)); });
                    break;
                case MDB_FLOAT:
                    fixed(4, [&] { sqlite3_bind_double(stmt, at, mdb_get_single(mdb->pg_buf, start)); });
                    break;
                case MDB_LONGINT:
                    // The signed casts keep negative values negative once widened to 64 bits.
                    fixed(4, [&] { sqlite3_bind_int64(stmt, at, std::int32_t(mdb_get_int32(mdb->pg_buf, start))); });
                    break;
                case MDB_INT:
                    fixed(2, [&] { sqlite3_bind_int64(stmt, at, std::int16_t(mdb_get_int16(mdb->pg_buf, start))); });
                    break;
                // A byte is unsigned, 0 to 255.
                case MDB_BYTE: fixed(1, [&] { sqlite3_bind_int64(stmt, at, page[start]); }); break;
                default: {
                    // Text as mdbtools converted it (UTF-8), bounded by its buffer.
                    const char* text = buffers[i].data();
                    // Forces a terminator, so strnlen stops inside the buffer even when mdbtools
                    // filled it to the end.
                    buffers[i].back() = '\0';
                    // SQLITE_TRANSIENT makes SQLite copy the text, since the next fetch overwrites
                    // the buffer.
                    sqlite3_bind_text(stmt, at, text, int(strnlen(text, buffers[i].size())), SQLITE_TRANSIENT);
                }
            }
        }
        // A failed insert ends the loop with false; the reset lets the next row be bound to the
        // same statement.
        ok = sqlite3_step(stmt) == SQLITE_DONE;
        sqlite3_reset(stmt);
    }
    if (stmt) sqlite3_finalize(stmt);
    mdb_free_tabledef(table);
    return ok;
}

}  // namespace

// The signature takes bytes 4 to 18 of the file, so a file shorter than 19 bytes is never taken
// for Jet.
bool IsJetFile(const std::string& nativePath) {
    std::FILE* f = std::fopen(nativePath.c_str(), "rb");
    if (!f) return false;
    char head[19] = {};
    const bool read = std::fread(head, 1, sizeof head, f) == sizeof head;
    std::fclose(f);
    return read && std::memcmp(head + 4, "Standard Jet DB", 15) == 0;
}

// Copies the tables of the catalog one by one, passing over those whose names begin with MSys, and
// stops at the first table that fails to copy.
bool CopyJetTables(const std::string& nativePath, sqlite3* db) {
    Closer closer;
    closer.mdb = mdb_open(nativePath.c_str(), MDB_NOFLAGS);
    MdbHandle* mdb = closer.mdb;
    if (!mdb || !mdb_read_catalog(mdb, MDB_TABLE)) return false;
    for (unsigned i = 0; i < mdb->num_catalog; ++i) {
        auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
        if (entry->object_type != MDB_TABLE || std::strncmp(entry->object_name, "MSys", 4) == 0) continue;
        if (!CopyTable(mdb, entry, db)) return false;
    }
    return true;
}

}  // namespace zl::ado_jet
