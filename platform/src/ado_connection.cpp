// The ADO Connection: opening a database by its connection string,
// transactions as nested savepoints, and running commands.
#include "ado_internal.h"
#include "ado_jet.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "platform/faults.h"
#include "platform/files.h"
#include "platform/namedlock.h"

namespace zl::ado::detail {

// ---------------------------------------------------------------------------
// Connection
// ---------------------------------------------------------------------------
// Opens the database a connection string names.
HRESULT OpenDatabase(const std::u16string& connectionString, std::shared_ptr<Database>& out, LONG commandTimeout) {
    std::string provider, source, mode;
    // Read in UTF-8 so that the data source keeps every letter of its path.
    const std::string cs = Utf16ToUtf8(connectionString);
    size_t start = 0;
    while (start <= cs.size()) {
        size_t end = cs.find(';', start);
        if (end == std::string::npos) end = cs.size();
        const std::string part = cs.substr(start, end - start);
        const size_t eq = part.find('=');
        if (eq != std::string::npos) {
            const std::string key = Lower(Trim(part.substr(0, eq)));
            std::string value = Trim(part.substr(eq + 1));
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
                value = value.substr(1, value.size() - 2);
            if (key == "provider") provider = value;
            else if (key == "data source") source = value;
            else if (key == "mode") mode = Lower(value);
        }
        start = end + 1;
    }
    const std::string p = Lower(provider);
    if (!p.empty() && p.find("jet.oledb") == std::string::npos && p.find("ace.oledb") == std::string::npos &&
        p.find("sqlite") == std::string::npos)
        return adErrProviderNotFound;
    if (source.empty()) return E_FAIL;
    const std::string path = zl::ToNativePath(zl::Utf8PathToAnsi(source).c_str());
    auto db = std::make_shared<Database>();
    if (zl::ado_jet::IsJetFile(path)) {
        // A real Jet file: read-only, from an in-memory copy of its tables.
        db->readOnly = true;
        if (sqlite3_open_v2(":memory:", &db->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK ||
            !UseCodePageNoCase(db->db, false) ||
            !zl::ado_jet::CopyJetTables(path, db->db) ||
            sqlite3_exec(db->db, "PRAGMA query_only = ON", nullptr, nullptr, nullptr) != SQLITE_OK)
            return E_FAIL;
        sqlite3_extended_result_codes(db->db, 1);
        out = std::move(db);
        return S_OK;
    }
    db->readOnly = mode.find("write") == std::string::npos && mode.find("read") != std::string::npos;
    // SQLite's locks are the database's: on a file system whose locks other
    // computers do not see (a network share, another user-space file
    // system), two computers' commits would overwrite each other's, so a
    // database there is only read, and its changes answer DB_E_READONLY.
    if (!db->readOnly) {
        const size_t cut = path.find_last_of('/');
        const std::string folder = cut == std::string::npos ? "." : cut == 0 ? "/" : path.substr(0, cut);
        db->readOnly = !UnsharedLocksFileSystem(folder, "locks.remote").empty();
    }
    // So is a file of several names (hard links): a change cut short under
    // one name leaves its journal beside that name alone, where a change
    // under another name neither finds nor takes it back but builds on the
    // half-written file, which the journal, found later under the first
    // name, rolls back over what the second change stored.
    if (struct stat st {}; !db->readOnly && ::stat(path.c_str(), &st) == 0 && st.st_nlink > 1) db->readOnly = true;
    const int flags = (db->readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
    // Jet never creates a database on open: a missing file is an error.
    if (sqlite3_open_v2(path.c_str(), &db->db, flags, FileFaultsVfs()) != SQLITE_OK) return E_FAIL;
    sqlite3_extended_result_codes(db->db, 1);
    // Everything below reads the file, and a database that another process
    // is committing to is locked meanwhile.  The open as a whole waits the
    // command time-out for it: each step waits only what the steps before
    // it left, so a database locked throughout is reported busy after one
    // time-out, not after one per step.
    const int timeoutMs = BusyTimeoutMs(commandTimeout);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const auto waitWhatIsLeft = [&] {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        sqlite3_busy_timeout(db->db, int(std::clamp<std::int64_t>(left.count(), 0, timeoutMs)));
    };
    waitWhatIsLeft();
    if (!UseCodePageNoCase(db->db, !db->readOnly)) return E_FAIL;
    // Reading the schema proves the file is a database at all.
    waitWhatIsLeft();
    if (const int rc = sqlite3_exec(db->db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
        rc != SQLITE_OK)
        return (rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED ? Refused(adErrDatabaseBusy) : E_FAIL;
    // Every later statement waits the whole time-out of its own.
    sqlite3_busy_timeout(db->db, timeoutMs);
    out = std::move(db);
    return S_OK;
}

HRESULT ConnectionImpl::Open(BSTR cs, BSTR, BSTR, LONG) {
    if (db_) return adErrObjectOpen;
    if (cs && SysStringLen(cs)) connectionString_ = FromBstr(cs);
    std::shared_ptr<Database> db;
    HRESULT hr = OpenDatabase(connectionString_, db, commandTimeout_);
    if (FAILED(hr)) return hr;
    db_ = std::move(db);
    return S_OK;
}

// An isolated (serializable) transaction of a writable database takes the
// write lock when it starts, waiting for it up to the command time-out: a
// transaction that read first could not take it later while another process
// writes (SQLite refuses that at once, as waiting could deadlock), so its
// first write would fail.  Other levels start reading only, and let other
// processes write meanwhile.  Inner transactions are savepoints inside it.
HRESULT ConnectionImpl::BeginTrans(LONG* level) {
    if (!db_) return adErrObjectClosed;
    // A transaction takes the database as a writer would: a held read does
    // not stand in for its BEGIN IMMEDIATE.
    EndRead();
    const bool outermost =
        db_->transactionLevel == 0 && sqlite3_get_autocommit(db_->db) && isolation_ >= adXactIsolated;
    // A transaction opened by BEGIN is ended by COMMIT or ROLLBACK, and
    // needs no savepoint of its own (one open through a whole save costs
    // SQLite work at every page it changes).
    if (outermost && !db_->readOnly) {
        const int rc = sqlite3_exec(db_->db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) return (rc & 0xFF) == SQLITE_BUSY ? Refused(adErrDatabaseBusy) : E_FAIL;
    } else if (const std::string savepoint = "SAVEPOINT zl_" + std::to_string(db_->transactionLevel + 1);
               sqlite3_exec(db_->db, savepoint.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        return E_FAIL;
    }
    if (outermost) db_->begunByBegin = !db_->readOnly;
    ++db_->transactionLevel;
    if (level) *level = db_->transactionLevel;
    return S_OK;
}

HRESULT ConnectionImpl::BeginRead() {
    if (!db_) return adErrObjectClosed;
    if (db_->readHeld || db_->transactionLevel > 0 || !sqlite3_get_autocommit(db_->db)) return S_FALSE;
    if (sqlite3_exec(db_->db, "BEGIN DEFERRED", nullptr, nullptr, nullptr) != SQLITE_OK) return E_FAIL;
    db_->readHeld = true;
    return S_OK;
}

HRESULT ConnectionImpl::EndRead() {
    if (!db_ || !db_->readHeld) return S_FALSE;
    db_->readHeld = false;
    // Nothing was written under it: a refused COMMIT ends it by ROLLBACK.
    if (sqlite3_exec(db_->db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK &&
        !sqlite3_get_autocommit(db_->db))
        sqlite3_exec(db_->db, "ROLLBACK", nullptr, nullptr, nullptr);
    return S_OK;
}

HRESULT ConnectionImpl::CommitTrans() {
    if (!db_) return adErrObjectClosed;
    if (db_->transactionLevel == 0) return adErrInTransaction;  // no transaction is active
    if (auto hr = Refused(faults::Check("ado.commit"))) return *hr;
    // The outermost level of a transaction opened by BEGIN ends with COMMIT
    // (it has no savepoint); a refused COMMIT leaves it open.
    const bool whole = db_->transactionLevel == 1 && db_->begunByBegin;
    const std::string sql = whole ? "COMMIT" : "RELEASE zl_" + std::to_string(db_->transactionLevel);
    if (sqlite3_exec(db_->db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        return MapSqliteError(sqlite3_errcode(db_->db), db_->db);
    if (whole) db_->begunByBegin = false;
    --db_->transactionLevel;
    return S_OK;
}

HRESULT ConnectionImpl::RollbackTrans() {
    if (!db_) return adErrObjectClosed;
    if (db_->transactionLevel == 0) return adErrInTransaction;
    const bool whole = db_->transactionLevel == 1 && db_->begunByBegin;
    const std::string name = "zl_" + std::to_string(db_->transactionLevel);
    const std::string sql = whole ? "ROLLBACK" : "ROLLBACK TO " + name + "; RELEASE " + name;
    if (sqlite3_exec(db_->db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return E_FAIL;
    if (whole) db_->begunByBegin = false;
    --db_->transactionLevel;
    return S_OK;
}

// --- Execute ------------------------------------------------------------------

HRESULT ConnectionImpl::ExecuteWithParams(BSTR text, const VARIANT* params, LONG count, VARIANT* affected,
                                          _Recordset** rs) {
    if (rs) *rs = nullptr;
    if (!db_) return adErrObjectClosed;
    if (!text) return adErrInvalidArgument;
    if (count < 0 || (count > 0 && !params)) return adErrInvalidArgument;
    if (auto hr = Refused(faults::Check("ado.execute"))) return *hr;
    const std::string sql = RewriteJetSql(Utf8(text));
    // A command with parameters is run again and again with other values (a
    // page of records after another, a route's points deleted): it stays
    // prepared.  One without is kept out of the cache, whose texts it would
    // crowd out with the literal values it may carry.
    Statement own;
    CachedStatement kept;
    HRESULT hr = count > 0 ? PrepareCached(*db_, sql, kept) : PrepareOne(db_->db, sql, own);
    if (FAILED(hr)) return hr;
    sqlite3_stmt* const stmt = count > 0 ? kept.stmt : own.stmt;
    hr = BindParams(stmt, params, count);
    if (FAILED(hr)) return hr;
    if (sqlite3_column_count(stmt) > 0) {
        auto* r = new RecordsetImpl;
        r->put_CursorLocation(adUseClient);
        r->put_CursorType(adOpenStatic);
        hr = r->OpenFromStatement(db_, sql, stmt, params, count, count > 0);
        if (FAILED(hr) || !rs) {
            r->Release();
            return hr;
        }
        *rs = r;
        if (affected) {
            VariantInit(affected);
            affected->vt = VT_I4;
            affected->lVal = -1;
        }
        return S_OK;
    }
    const int rc = sqlite3_step(stmt);
    if (rc != SQLITE_DONE) return MapSqliteError(rc, db_->db);
    if (affected) {
        VariantInit(affected);
        affected->vt = VT_I4;
        affected->lVal = LONG(sqlite3_changes(db_->db));
    }
    return S_OK;
}

HRESULT ConnectionImpl::ExecuteReader(BSTR text, const VARIANT* params, LONG count, _Recordset** rs) {
    if (!rs) return E_POINTER;
    *rs = nullptr;
    if (!db_) return adErrObjectClosed;
    if (!text) return adErrInvalidArgument;
    if (count < 0 || (count > 0 && !params)) return adErrInvalidArgument;
    if (auto hr = Refused(faults::Check("ado.execute"))) return *hr;
    auto* r = new RecordsetImpl;
    const HRESULT hr = r->OpenReader(db_, RewriteJetSql(Utf8(text)), params, count);
    if (FAILED(hr)) {
        r->Release();
        return hr;
    }
    *rs = r;
    return S_OK;
}

}  // namespace zl::ado::detail
