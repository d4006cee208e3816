// The ADO Recordset: opening a snapshot, navigation, bookmarks, field values
// and the edits written through to the base table; and its Field objects.
#include <algorithm>
#include <bit>
#include <cctype>
#include <cstring>

#include "ado_internal.h"

#include "platform/faults.h"

namespace zl::ado::detail {

// ---------------------------------------------------------------------------
// Cell store
// ---------------------------------------------------------------------------
namespace {

constexpr size_t kFirstBlock = 64, kLargestBlock = 2048, kKeptBlocks = 32;

// Blocks of the largest size a thread's recordsets let go, for its next
// ones.  Plain data, usable to the thread's very end; the keeper frees them
// when the thread ends, after which blocks are freed as they are let go.
struct KeptBlocks {
    void* block[kKeptBlocks];
    size_t count;
    bool closed;
};
thread_local KeptBlocks kept{};

KeptBlocks& Kept() {
    struct Keeper {
        ~Keeper() {
            for (size_t i = 0; i < kept.count; ++i) ::operator delete(kept.block[i]);
            kept.count = 0;
            kept.closed = true;
        }
    };
    thread_local Keeper keeper;
    (void)keeper;
    return kept;
}

}  // namespace

void CellStore::NewBlock(size_t n) {
    const size_t last = blocks_.empty() ? 0 : blocks_.back().size;
    const size_t size = std::max(n, std::min(last ? last * 2 : kFirstBlock, kLargestBlock));
    KeptBlocks& k = Kept();
    void* p = size == kLargestBlock && k.count > 0 ? k.block[--k.count] : ::operator new(size * sizeof(Cell));
    blocks_.push_back(Block{static_cast<Cell*>(p), size, 0});
}

void CellStore::Clear() {
    for (Block& b : blocks_) {
        std::destroy_n(b.cells, b.used);
        KeptBlocks& k = Kept();
        if (b.size == kLargestBlock && !k.closed && k.count < kKeptBlocks) k.block[k.count++] = b.cells;
        else ::operator delete(b.cells);
    }
    blocks_.clear();
    texts_.release();
}

// ---------------------------------------------------------------------------
// Recordset
// ---------------------------------------------------------------------------
HRESULT RecordsetImpl::putref_ActiveConnection(IUnknown* conn) {
    if (open_) return adErrObjectOpen;
    ConnectionImpl* impl = nullptr;
    if (conn) {
        _Connection* c = nullptr;
        if (FAILED(conn->QueryInterface(_Connection::iid, reinterpret_cast<void**>(&c)))) return adErrInvalidConnection;
        impl = static_cast<ConnectionImpl*>(c);  // only our own connections answer _Connection here
    }
    if (connection_) connection_->Release();
    connection_ = impl;
    connectionString_.clear();
    return S_OK;
}

HRESULT RecordsetImpl::put_ActiveConnection(VARIANT v) {
    if (open_) return adErrObjectOpen;
    if (v.vt == VT_BSTR) {
        if (connection_) connection_->Release();
        connection_ = nullptr;
        connectionString_ = FromBstr(v.bstrVal);
        return S_OK;
    }
    if (v.vt == VT_UNKNOWN || v.vt == VT_DISPATCH) return putref_ActiveConnection(v.punkVal);
    if (IsMissing(v) || v.vt == VT_NULL) return putref_ActiveConnection(nullptr);
    return adErrInvalidArgument;
}

HRESULT RecordsetImpl::get_ActiveConnection(VARIANT* pv) {
    if (!pv) return E_POINTER;
    VariantInit(pv);
    if (connection_) {
        pv->vt = VT_UNKNOWN;
        pv->punkVal = static_cast<_Connection*>(connection_);
        connection_->AddRef();
    } else if (!connectionString_.empty()) {
        pv->vt = VT_BSTR;
        pv->bstrVal = ToBstr(connectionString_);
    }
    return S_OK;
}

namespace {

// Adds "rowid" to a single-table "select" so rows can be written back.
std::string WithRowid(const std::string& sql) {
    const std::string l = Lower(sql);
    size_t p = l.find_first_not_of(" \t\r\n");
    if (p == std::string::npos || l.compare(p, 6, "select") != 0) return {};
    const size_t after = p + 6;
    if (after < l.size() && !std::isspace(static_cast<unsigned char>(l[after]))) return {};
    const std::string rest = Trim(l.substr(after));
    if (rest.rfind("distinct", 0) == 0 || rest.rfind("all ", 0) == 0) return {};
    return sql.substr(0, after) + " rowid AS zl_rowid__," + sql.substr(after);
}

}  // namespace

HRESULT RecordsetImpl::Open(VARIANT source, VARIANT activeConnection, LONG cursorType, LONG lockType, LONG) {
    return OpenWithParams(source, activeConnection, nullptr, 0, cursorType, lockType);
}

HRESULT RecordsetImpl::OpenWithParams(VARIANT source, VARIANT activeConnection, const VARIANT* params, LONG count,
                                      LONG cursorType, LONG lockType) {
    if (open_) return adErrObjectOpen;
    if (count < 0 || (count > 0 && !params)) return adErrInvalidArgument;
    if (!IsMissing(activeConnection)) {
        HRESULT hr = put_ActiveConnection(activeConnection);
        if (FAILED(hr)) return hr;
    }
    if (cursorType != adOpenUnspecified) cursorType_ = cursorType;
    if (lockType != adLockUnspecified) lockType_ = lockType;
    if (source.vt != VT_BSTR) return adErrInvalidArgument;

    std::shared_ptr<Database> db;
    if (connection_) {
        db = connection_->database();
        if (!db) return adErrObjectClosed;
    } else if (!connectionString_.empty()) {
        HRESULT hr = OpenDatabase(connectionString_, db, kDefaultCommandTimeout);
        if (FAILED(hr)) return hr;
    } else {
        return adErrInvalidConnection;
    }
    std::string sql = RewriteJetSql(Utf8(source.bstrVal));
    // A bare table name opens the whole table, as adCmdTable does.
    if (sql.find_first_of(" \t\r\n") == std::string::npos) sql = "SELECT * FROM \"" + sql + "\"";

    // A recordset's query is opened again and again (the rows of a list
    // after each change, a route's records at each load), with or without
    // values: it stays prepared.
    CachedStatement kept;
    const auto prepare = [&](const std::string& text) { return PrepareCached(*db, text, kept); };
    hasRowid_ = false;
    if (lockType_ != adLockReadOnly) {
        const std::string withRowid = WithRowid(sql);
        if (!withRowid.empty() && SUCCEEDED(prepare(withRowid))) {
            hasRowid_ = true;
            sql = withRowid;
        }
    }
    if (!hasRowid_) {
        HRESULT hr = prepare(sql);
        if (FAILED(hr)) return hr;
    }
    sqlite3_stmt* const stmt = kept.stmt;
    if (sqlite3_stmt_readonly(stmt) == 0) return adErrInvalidArgument;  // only queries open a recordset
    HRESULT hr = BindParams(stmt, params, count);
    if (FAILED(hr)) return hr;
    return OpenFromStatement(db, sql, stmt, params, count, true);
}

HRESULT RecordsetImpl::Describe(std::shared_ptr<Database> db, const std::string& sql, sqlite3_stmt* stmt,
                                const VARIANT* params, LONG count, bool kept, int* stepped) {
    ReleaseEditStatement();
    db_ = std::move(db);
    sql_ = sql;
    params_.clear();
    for (LONG i = 0; i < count; ++i) {
        zl::Variant copy;
        const HRESULT hr = VariantCopy(copy.put(), &params[i]);
        if (FAILED(hr)) return hr;
        params_.push_back(std::move(copy));
    }
    columns_.clear();
    putKinds_.clear();
    lastEditColumns_.clear();
    lastEditDirty_.clear();
    lastEditSql_.clear();
    baseTable_.clear();
    // The columns are read after the first step: a statement kept prepared
    // is brought up to the table's columns as they are now by that step.
    *stepped = sqlite3_step(stmt);
    const int first = hasRowid_ ? 1 : 0;
    const int n = sqlite3_column_count(stmt);
    std::string table;
    bool oneTable = hasRowid_;
    // A statement kept prepared has its fields read from it once, and again
    // only after a schema change made the step above prepare it anew.
    const int reprepares = kept ? sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_REPREPARE, 0) : 0;
    const auto memo = kept ? db_->keptColumns.find(stmt) : db_->keptColumns.end();
    if (memo != db_->keptColumns.end() && memo->second.reprepares == reprepares &&
        memo->second.hasRowid == hasRowid_ && memo->second.columns.size() == size_t(std::max(n - first, 0))) {
        columns_ = memo->second.columns;
        table = memo->second.table;
        oneTable = memo->second.oneTable;
    } else {
        for (int i = first; i < n; ++i) {
            Column c;
            const char* name = sqlite3_column_name(stmt, i);
            c.name = Utf8ToUtf16(name ? name : "");
            TypeFromDecl(sqlite3_column_decltype(stmt, i), c.type, c.definedSize);
            const char* t = sqlite3_column_table_name(stmt, i);
            const char* o = sqlite3_column_origin_name(stmt, i);
            if (t && o) {
                if (table.empty()) table = t;
                if (table == t) c.originColumn = o;
                else oneTable = false;
            }
            c.attributes = adFldIsNullable | adFldMayBeNull;
            if (c.type == adLongVarWChar || c.type == adLongVarBinary) c.attributes |= adFldLong;
            columns_.push_back(std::move(c));
        }
        if (kept) db_->keptColumns[stmt] = KeptColumns{reprepares, hasRowid_, columns_, table, oneTable};
    }
    tableColumns_ = 0;
    for (const auto& c : columns_) tableColumns_ += !c.originColumn.empty();
    if (oneTable && !table.empty() && lockType_ != adLockReadOnly && !db_->readOnly) {
        baseTable_ = table;
        for (auto& c : columns_)
            if (!c.originColumn.empty()) c.attributes |= adFldUpdatable;
    }
    return S_OK;
}

HRESULT RecordsetImpl::OpenFromStatement(std::shared_ptr<Database> db, const std::string& sql, sqlite3_stmt* stmt,
                                         const VARIANT* params, LONG count, bool kept) {
    int stepped = SQLITE_DONE;
    HRESULT hr = Describe(std::move(db), sql, stmt, params, count, kept, &stepped);
    if (SUCCEEDED(hr)) hr = Load(stmt, stepped);
    if (FAILED(hr)) {
        db_.reset();
        columns_.clear();
        return hr;
    }
    open_ = true;
    editMode_ = adEditNone;
    edit_.reset();
    sort_.clear();
    return S_OK;
}

HRESULT RecordsetImpl::Load(sqlite3_stmt* stmt, int rc) {
    rows_.clear();
    cells_.Clear();
    const int first = hasRowid_ ? 1 : 0;
    const int n = sqlite3_column_count(stmt);
    for (; rc == SQLITE_ROW; rc = sqlite3_step(stmt)) {
        Row row;
        row.bookmark = nextBookmark_++;
        if (hasRowid_) row.rowid = sqlite3_column_int64(stmt, 0);
        row.cells = cells_.Take(size_t(n - first));
        for (int i = first; i < n; ++i) ReadCell(stmt, i, row.cells[i - first], cells_.texts());
        rows_.push_back(row);
    }
    if (rc != SQLITE_DONE) return MapSqliteError(rc, sqlite3_db_handle(stmt));
    pos_ = rows_.empty() ? -1 : 0;
    currentDeleted_ = false;
    return S_OK;
}

HRESULT RecordsetImpl::OpenReader(std::shared_ptr<Database> db, const std::string& sql, const VARIANT* params,
                                  LONG count) {
    if (open_) return adErrObjectOpen;
    cursorLocation_ = adUseServer;
    cursorType_ = adOpenForwardOnly;
    lockType_ = adLockReadOnly;
    hasRowid_ = false;
    // A query with values stays prepared, as a command run again and again
    // does: the reader takes it out of the database's cache while it steps
    // through it (nobody else may reset it meanwhile) and puts it back when
    // done.
    Statement own;
    if (count > 0) {
        if (const auto it = db->cached.find(sql); it != db->cached.end() && sqlite3_stmt_readonly(it->second)) {
            own.stmt = it->second;
            db->cached.erase(it);
        }
    }
    if (!own.stmt) {
        const HRESULT hr = PrepareOne(db->db, sql, own);
        if (FAILED(hr)) return hr;
    }
    sqlite3_stmt* const stmt = own.stmt;
    if (sqlite3_stmt_readonly(stmt) == 0) {  // only queries give rows
        db->keptColumns.erase(stmt);  // finalized with `own`
        return adErrInvalidArgument;
    }
    HRESULT hr = BindParams(stmt, params, count);
    if (FAILED(hr)) return hr;
    int stepped = SQLITE_DONE;
    hr = Describe(db, sql, stmt, params, count, count > 0, &stepped);
    if (SUCCEEDED(hr) && stepped != SQLITE_ROW && stepped != SQLITE_DONE) hr = MapSqliteError(stepped, db_->db);
    if (FAILED(hr)) {
        db->keptColumns.erase(stmt);  // finalized with `own`
        db_.reset();
        columns_.clear();
        return hr;
    }
    rows_.clear();
    cells_.Clear();
    pos_ = -1;
    liveStmt_ = std::exchange(own.stmt, nullptr);
    liveKept_ = count > 0;
    live_ = true;
    liveEmpty_ = liveEnd_ = stepped != SQLITE_ROW;
    livePos_ = liveEnd_ ? 0 : 1;
    open_ = true;
    editMode_ = adEditNone;
    edit_.reset();
    sort_.clear();
    return S_OK;
}

HRESULT RecordsetImpl::LiveStep() {
    const int rc = sqlite3_step(liveStmt_);
    if (rc == SQLITE_ROW) {
        ++livePos_;
        return S_OK;
    }
    liveEnd_ = true;
    return rc == SQLITE_DONE ? S_OK : MapSqliteError(rc, db_->db);
}

HRESULT RecordsetImpl::LiveRestart() {
    if (!open_) return adErrObjectClosed;
    // The values stay bound across the reset: the same query from its start.
    sqlite3_reset(liveStmt_);
    const int rc = sqlite3_step(liveStmt_);
    liveEmpty_ = liveEnd_ = rc != SQLITE_ROW;
    livePos_ = liveEnd_ ? 0 : 1;
    return rc == SQLITE_ROW || rc == SQLITE_DONE ? S_OK : MapSqliteError(rc, db_->db);
}

void RecordsetImpl::ReleaseLive() {
    if (!liveStmt_) return;
    // A query with values goes back to the cache, unless the same text was
    // prepared there meanwhile (another reader or command of it) or the
    // cache is full.
    GiveBackStatement(db_.get(), sql_, std::exchange(liveStmt_, nullptr), liveKept_);
    live_ = false;
}

inline HRESULT RecordsetImpl::LiveValue(int field, VARIANT* out) const {
    // The value as a snapshot gives it from the cell ReadCell would make of
    // it (CellToVariant): read straight into the VARIANT where that is a
    // number or an ASCII text of its column's own type, through the cell
    // otherwise.
    const LONG type = columns_[size_t(field)].type;
    sqlite3_value* value = sqlite3_column_value(liveStmt_, field);
    switch (sqlite3_value_type(value)) {
        case SQLITE_TEXT:
            if (type == adVarWChar || type == adLongVarWChar) {
                const auto* p = reinterpret_cast<const unsigned char*>(sqlite3_value_text(value));
                const int n = sqlite3_value_bytes(value);
                if (std::all_of(p, p + n, [](unsigned char c) { return c < 0x80; })) {
                    BSTR text = SysAllocStringLen(nullptr, UINT(n));
                    if (!text) return E_OUTOFMEMORY;
                    std::copy(p, p + n, text);
                    out->vt = VT_BSTR;
                    out->bstrVal = text;
                    return S_OK;
                }
            }
            break;
        case SQLITE_INTEGER:
            if (const std::int64_t i = sqlite3_value_int64(value); type == adInteger && i >= INT32_MIN && i <= INT32_MAX) {
                out->vt = VT_I4;
                out->lVal = LONG(i);
                return S_OK;
            }
            break;
        case SQLITE_FLOAT:
            if (type == adDouble || type == adCurrency) {
                out->vt = VT_R8;
                out->dblVal = sqlite3_value_double(value);
                return S_OK;
            }
            break;
        case SQLITE_NULL:
            out->vt = VT_NULL;
            return S_OK;
        default: break;
    }
    Cell cell;
    ReadCell(liveStmt_, field, cell);
    return CellToVariant(cell, type, out);
}

HRESULT RecordsetImpl::Requery(LONG) {
    if (!open_) return adErrObjectClosed;
    if (live_) return LiveRestart();
    HRESULT hr = SaveEdit();
    if (FAILED(hr)) return hr;
    Statement st;
    hr = PrepareOne(db_->db, sql_, st);
    if (FAILED(hr)) return hr;
    std::vector<VARIANT> values;  // views of params_, which keeps ownership
    for (const auto& p : params_) values.push_back(*p.ptr());
    hr = BindParams(st.stmt, values.data(), LONG(values.size()));
    if (FAILED(hr)) return hr;
    hr = Load(st.stmt, sqlite3_step(st.stmt));
    if (SUCCEEDED(hr) && !sort_.empty()) {
        std::u16string sort = sort_;
        BSTR b = ToBstr(sort);
        hr = put_Sort(b);
        SysFreeString(b);
    }
    return hr;
}

HRESULT RecordsetImpl::Resync(LONG affect, LONG) {
    if (!open_) return adErrObjectClosed;
    if (affect != adAffectCurrent && affect != adAffectAll) return adErrInvalidArgument;
    if (baseTable_.empty() || !hasRowid_) return E_NOTIMPL;
    if (affect == adAffectCurrent) {
        if (pos_ < 0 || size_t(pos_) >= rows_.size()) return adErrNoCurrentRecord;
        return ReloadRow(rows_[size_t(pos_)]);
    }
    for (Row& row : rows_) {
        if (!row.rowid) continue;
        if (const HRESULT hr = ReloadRow(row); FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT RecordsetImpl::MoveTo(LONG index, bool absolute) {
    if (!open_) return adErrObjectClosed;
    HRESULT hr = SaveEdit();
    if (FAILED(hr)) return hr;
    if (rows_.empty()) {
        if (absolute) return adErrNoCurrentRecord;
        pos_ = -1;
        return S_OK;
    }
    currentDeleted_ = false;
    pos_ = std::clamp<LONG>(index, -1, LONG(rows_.size()));
    return S_OK;
}

HRESULT RecordsetImpl::Move(LONG n, VARIANT start) {
    if (!open_) return adErrObjectClosed;
    if (live_) {
        if (!IsMissing(start) || n < 0) return adErrFeatureNotAvailable;
        if (n > 0 && AtEof()) return adErrNoCurrentRecord;
        for (; n > 0 && !liveEnd_; --n)
            if (const HRESULT hr = LiveStep(); FAILED(hr)) return hr;
        return S_OK;
    }
    LONG from = pos_;
    if (!IsMissing(start)) {
        from = FindBookmark(start);
        if (from < 0) return adErrInvalidArgument;
    } else if (n != 0 && ((n < 0 && AtBof()) || (n > 0 && AtEof()))) {
        return adErrNoCurrentRecord;
    }
    if (currentDeleted_ && n > 0) --n;  // the deleted record's successor already stands here
    const long long target = static_cast<long long>(from) + n;
    return MoveTo(LONG(std::clamp<long long>(target, -1, LONG(rows_.size()))), false);
}

LONG RecordsetImpl::FindBookmark(const VARIANT& v) const {
    VARIANT d;
    VariantInit(&d);
    if (FAILED(VariantChangeType(&d, &v, 0, VT_R8))) return -1;
    const double b = d.dblVal;
    for (size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].bookmark == b) return LONG(i);
    return -1;
}

int RecordsetImpl::FieldIndex(const VARIANT& index) const {
    if (!open_) return -1;
    if (index.vt == VT_I4)  // the common case, without copies
        return index.lVal >= 0 && size_t(index.lVal) < columns_.size() ? int(index.lVal) : -1;
    VARIANT v;
    VariantInit(&v);
    if (FAILED(VariantCopyInd(&v, &index))) return -1;
    int result = -1;
    if (v.vt == VT_BSTR) {
        const std::u16string name = FromBstr(v.bstrVal);
        for (size_t i = 0; i < columns_.size(); ++i)
            if (CompareNoCase(columns_[i].name, name) == 0) {
                result = int(i);
                break;
            }
    } else {
        VARIANT n;
        VariantInit(&n);
        if (SUCCEEDED(VariantChangeType(&n, &v, 0, VT_I4)) && n.lVal >= 0 && size_t(n.lVal) < columns_.size())
            result = n.lVal;
    }
    VariantClear(&v);
    return result;
}

Row& RecordsetImpl::EditRow() {
    if (!edit_) {
        const Row& current = rows_[size_t(pos_)];
        editCells_.assign(current.cells, current.cells + columns_.size());
        edit_ = Row{current.rowid, current.bookmark, editCells_.data()};
        dirty_.assign(columns_.size(), false);
        editMode_ = adEditInProgress;
    }
    return *edit_;
}

HRESULT RecordsetImpl::GetValue(int field, VARIANT* out) {
    if (!out) return E_POINTER;
    if (!open_) return adErrObjectClosed;
    if (field < 0 || field >= FieldCount()) return adErrItemNotFound;
    if (!HasCurrent()) return adErrNoCurrentRecord;
    if (live_) {
        VariantInit(out);
        return LiveValue(field, out);
    }
    const Row& row = edit_ ? *edit_ : rows_[size_t(pos_)];
    return CellToVariant(row.cells[size_t(field)], columns_[size_t(field)].type, out);
}

HRESULT RecordsetImpl::GetValues(const LONG* fields, LONG count, VARIANT* out) {
    if (count < 0 || (count > 0 && (!fields || !out))) return E_POINTER;
    if (count > 0) std::memset(static_cast<void*>(out), 0, size_t(count) * sizeof(VARIANT));  // VariantInit of each
    if (!open_) return adErrObjectClosed;
    if (!HasCurrent()) return adErrNoCurrentRecord;
    if (live_) {
        // The numbers and nulls of a reader's row, most of what it reads,
        // taken here as LiveValue takes them; the rest through it.
        sqlite3_stmt* const stmt = liveStmt_;
        const Column* const columns = columns_.data();
        const LONG fieldCount = FieldCount();
        for (LONG i = 0; i < count; ++i) {
            const LONG f = fields[i];
            if (f < 0 || f >= fieldCount) continue;
            sqlite3_value* const value = sqlite3_column_value(stmt, int(f));
            const int storage = sqlite3_value_type(value);
            const LONG type = columns[f].type;
            if (storage == SQLITE_FLOAT && (type == adDouble || type == adCurrency)) {
                out[i].vt = VT_R8;
                out[i].dblVal = sqlite3_value_double(value);
                continue;
            }
            if (storage == SQLITE_INTEGER && type == adInteger) {
                if (const std::int64_t n = sqlite3_value_int64(value); n >= INT32_MIN && n <= INT32_MAX) {
                    out[i].vt = VT_I4;
                    out[i].lVal = LONG(n);
                    continue;
                }
            }
            if (storage == SQLITE_NULL) {
                out[i].vt = VT_NULL;
                continue;
            }
            if (const HRESULT hr = LiveValue(int(f), &out[i]); FAILED(hr)) {
                for (LONG k = 0; k < i; ++k) VariantClear(&out[k]);
                return hr;
            }
        }
        return S_OK;
    }
    const Row& row = edit_ ? *edit_ : rows_[size_t(pos_)];
    for (LONG i = 0; i < count; ++i) {
        const LONG f = fields[i];
        if (f < 0 || f >= FieldCount()) continue;
        if (NumberToVariant(row.cells[size_t(f)], columns_[size_t(f)].type, &out[i])) continue;
        if (const HRESULT hr = CellToVariant(row.cells[size_t(f)], columns_[size_t(f)].type, &out[i]); FAILED(hr)) {
            for (LONG k = 0; k < i; ++k) VariantClear(&out[k]);
            return hr;
        }
    }
    return S_OK;
}

HRESULT RecordsetImpl::PutValues(const LONG* fields, LONG count, const VARIANT* values, LONG* done) {
    if (done) *done = 0;
    if (count < 0 || (count > 0 && (!fields || !values))) return E_POINTER;
    // As put_Collect: a number that names no field (or any, closed) is not
    // found; -1 is passed over.
    if (!open_) return count > 0 ? adErrItemNotFound : S_OK;
    // What PutValue checks of the record as a whole holds for every value
    // while an edit is under way.
    const bool editing = edit_ && HasCurrent() && !(db_ && db_->readOnly) && !baseTable_.empty();
    Cell* const cells = editing ? edit_->cells : nullptr;
    const LONG fieldCount = FieldCount();
    if (putKinds_.size() != size_t(fieldCount)) {
        putKinds_.resize(size_t(fieldCount));
        for (size_t f = 0; f < putKinds_.size(); ++f) {
            const Column& c = columns_[f];
            putKinds_[f] = !(c.attributes & adFldUpdatable) ? VT_EMPTY
                           : c.type == adInteger                                                ? VT_I4
                           : c.type == adDouble || c.type == adSingle || c.type == adCurrency ? VT_R8
                                                                                                : VT_EMPTY;
        }
    }
    const VARTYPE* const kinds = putKinds_.data();
    HRESULT hr = S_OK;
    LONG i = 0;
    for (; i < count; ++i) {
        const LONG f = fields[i];
        if (f == -1) continue;
        if (f < 0 || f >= fieldCount) {
            hr = adErrItemNotFound;
            break;
        }
        const VARIANT& v = values[i];
        // A number of its field's own type into the record being edited goes
        // in as PutValue would put it, without the conversion's copies.
        if (cells && v.vt == kinds[f] && v.vt != VT_EMPTY) {
            Cell& cell = cells[f];
            if (v.vt == VT_I4) cell = std::int64_t(v.lVal);
            else cell = v.dblVal;
            dirty_[size_t(f)] = 1;
            continue;
        }
        if (FAILED(hr = PutValue(int(f), v))) break;
    }
    if (done) *done = i;
    return FAILED(hr) ? hr : S_OK;
}

HRESULT RecordsetImpl::PutValue(int field, const VARIANT& value) {
    if (!open_) return adErrObjectClosed;
    if (field < 0 || field >= FieldCount()) return adErrItemNotFound;
    if (!HasCurrent()) return adErrNoCurrentRecord;
    const Column& c = columns_[size_t(field)];
    if (db_ && db_->readOnly) return Refused(DB_E_READONLY);
    if (baseTable_.empty() || !(c.attributes & adFldUpdatable)) return adErrFeatureNotAvailable;
    // A value that cannot be converted leaves the cell as it was, and starts
    // no edit: into an edit under way (a new record's) it converts in place.
    // A new record's cells are the store's, and so are its texts: they go
    // when the rows go, and a save of thousands of records allocates none
    // of them one by one.
    if (edit_) {
        if (const HRESULT hr = VariantToCell(value, c.type, c.definedSize, edit_->cells[size_t(field)],
                                             editMode_ == adEditAdd ? cells_.texts() : nullptr);
            FAILED(hr))
            return hr;
    } else {
        Cell cell;
        if (const HRESULT hr = VariantToCell(value, c.type, c.definedSize, cell); FAILED(hr)) return hr;
        EditRow().cells[size_t(field)] = std::move(cell);
    }
    dirty_[size_t(field)] = true;
    return S_OK;
}

HRESULT RecordsetImpl::AppendChunk(int field, const VARIANT& data) {
    if (!open_) return adErrObjectClosed;
    if (live_) return adErrFeatureNotAvailable;  // a reader changes no row
    if (field < 0 || field >= FieldCount()) return adErrItemNotFound;
    if (!HasCurrent()) return adErrNoCurrentRecord;
    const Column& c = columns_[size_t(field)];
    if (!(c.attributes & adFldLong)) return adErrFeatureNotAvailable;
    Cell chunk;
    HRESULT hr = VariantToCell(data, c.type, 0, chunk);
    if (FAILED(hr)) return hr;
    Row& row = EditRow();
    Cell& cell = row.cells[size_t(field)];
    if (auto* add = std::get_if<Text>(&chunk)) {
        if (auto* s = std::get_if<Text>(&cell)) *s += *add;
        else cell = *add;
    } else if (auto* addb = std::get_if<std::vector<BYTE>>(&chunk)) {
        if (auto* b = std::get_if<std::vector<BYTE>>(&cell)) b->insert(b->end(), addb->begin(), addb->end());
        else cell = *addb;
    }
    dirty_[size_t(field)] = true;
    return S_OK;
}

LONG RecordsetImpl::ActualSize(int field) const {
    if (!HasCurrent() || field < 0 || field >= FieldCount()) return 0;
    Cell read;
    if (live_) ReadCell(liveStmt_, field, read);
    const Cell& c = live_ ? read : (edit_ ? *edit_ : rows_[size_t(pos_)]).cells[size_t(field)];
    if (auto* s = std::get_if<Text>(&c)) return LONG(s->size() * 2);
    if (auto* b = std::get_if<std::vector<BYTE>>(&c)) return LONG(b->size());
    if (std::holds_alternative<std::monostate>(c)) return 0;
    return columns_[size_t(field)].definedSize;
}

HRESULT RecordsetImpl::AddNew(VARIANT fieldList, VARIANT values) {
    if (!open_) return adErrObjectClosed;
    // A database opened only for reading (Mode=Read, or on a share) says so.
    if (db_ && db_->readOnly) return Refused(DB_E_READONLY);
    if (baseTable_.empty()) return adErrFeatureNotAvailable;
    HRESULT hr = SaveEdit();
    if (FAILED(hr)) return hr;
    // The new record's values are put straight into its cells: nobody reads
    // them before it is saved (a reader of the current record reads the
    // edit, and every move, search and sort saves it first), and a record
    // whose adding is cancelled leaves the list.
    Row row;
    row.bookmark = nextBookmark_++;
    row.cells = cells_.Take(columns_.size());
    rows_.push_back(row);
    pos_ = LONG(rows_.size()) - 1;
    currentDeleted_ = false;
    edit_ = row;
    dirty_.assign(columns_.size(), false);
    editMode_ = adEditAdd;
    if (!IsMissing(fieldList)) {
        int i = FieldIndex(fieldList);
        if (i < 0) return adErrItemNotFound;
        hr = PutValue(i, values);
        if (FAILED(hr)) return hr;
        return Update(VARIANT{}, VARIANT{});
    }
    return S_OK;
}

HRESULT RecordsetImpl::Update(VARIANT fields, VARIANT values) {
    if (!open_) return adErrObjectClosed;
    if (!IsMissing(fields)) {
        int i = FieldIndex(fields);
        if (i < 0) return adErrItemNotFound;
        HRESULT hr = PutValue(i, values);
        if (FAILED(hr)) return hr;
    }
    return SaveEdit();
}

static std::string QuoteIdent(const std::string& s) {
    std::string r = "\"";
    for (char c : s) {
        if (c == '"') r += '"';
        r += c;
    }
    return r + "\"";
}

HRESULT RecordsetImpl::ReloadRow(Row& row) {
    std::string sql = "SELECT ";
    for (size_t i = 0; i < columns_.size(); ++i) {
        if (i) sql += ", ";
        sql += columns_[i].originColumn.empty() ? std::string("NULL") : QuoteIdent(columns_[i].originColumn);
    }
    sql += " FROM " + QuoteIdent(baseTable_) + " WHERE rowid = ?";
    CachedStatement st;
    HRESULT hr = PrepareCached(*db_, sql, st);
    if (FAILED(hr)) return hr;
    sqlite3_bind_int64(st.stmt, 1, row.rowid);
    if (sqlite3_step(st.stmt) != SQLITE_ROW) return S_OK;
    for (size_t i = 0; i < columns_.size(); ++i)
        if (!columns_[i].originColumn.empty()) ReadCell(st.stmt, int(i), row.cells[i]);
    return S_OK;
}

// Whether a parameter of the edit's statement holds a value already: a
// number (of the same bits), a null, or a text of the same letters.
inline bool RecordsetImpl::StillBound(int index, const Cell& c) const {
    const Bound& was = bound_[size_t(index - 1)];
    switch (c.index()) {
        case 0: return was.kind == Bound::kNull;
        case 1: return was.kind == Bound::kInteger && was.bits == std::uint64_t(*std::get_if<std::int64_t>(&c));
        case 2: return was.kind == Bound::kReal && was.bits == std::bit_cast<std::uint64_t>(*std::get_if<double>(&c));
        case 3:
            return was.kind == Bound::kText &&
                   std::u16string_view(boundTexts_[size_t(index - 1)].letters) == std::u16string_view(*std::get_if<Text>(&c));
        default: return false;  // a blob: bound again each time
    }
}

// Binds a value of the edit's statement.  A text is bound as UTF-8 kept
// with the parameter while it is bound (SQLite copies none of it).
void RecordsetImpl::BindEditValue(int index, const Cell& c) {
    Bound now;
    int rc;
    if (const auto* text = std::get_if<Text>(&c)) {
        BoundText& kept = boundTexts_[size_t(index - 1)];
        kept.letters.assign(text->data(), text->size());
        kept.utf8 = Utf16ToUtf8(*text);
        rc = sqlite3_bind_text(lastEditStmt_, index, kept.utf8.data(), int(kept.utf8.size()), SQLITE_STATIC);
        now.kind = Bound::kText;
    } else {
        rc = BindCell(lastEditStmt_, index, c);
        if (const auto* i = std::get_if<std::int64_t>(&c)) now = {Bound::kInteger, std::uint64_t(*i)};
        else if (const auto* d = std::get_if<double>(&c)) now = {Bound::kReal, std::bit_cast<std::uint64_t>(*d)};
        else if (!std::holds_alternative<std::monostate>(c)) now.kind = Bound::kUnknown;
    }
    bound_[size_t(index - 1)] = rc == SQLITE_OK ? now : Bound{Bound::kUnknown, 0};
}

HRESULT RecordsetImpl::SaveEdit() {
    if (!edit_) return S_OK;
    const bool adding = editMode_ == adEditAdd;
    if (auto hr = Refused(faults::Check("ado.update"))) return *hr;  // the edit stays pending, as after a refused write
    // Rows added one after the other write the same columns: the statement
    // of the last one is run again as it stands, and the same fields written
    // name the same columns.
    if (!(adding == lastEditAdding_ && !lastEditSql_.empty() && dirty_ == lastEditDirty_)) {
        std::vector<size_t>& written = editColumns_;
        written.clear();
        for (size_t i = 0; i < columns_.size(); ++i)
            if (dirty_[i] && !columns_[i].originColumn.empty()) written.push_back(i);
        if (!(adding == lastEditAdding_ && !lastEditSql_.empty() && written == lastEditColumns_)) {
            ReleaseEditStatement();
            lastEditAdding_ = adding;
            lastEditColumns_ = written;
            lastEditSql_ = EditSql(adding, written);
        }
        lastEditDirty_ = dirty_;
    }
    const std::vector<size_t>& cols = lastEditColumns_;
    const std::string& sql = lastEditSql_;
    const Row* original = nullptr;
    if (!adding)
        for (const Row& r : rows_)
            if (r.bookmark == edit_->bookmark) original = &r;
    if (!sql.empty()) {
        // The statement is reset when done, its values left bound for the
        // next record (see BindEditValue).
        struct Reset {
            sqlite3_stmt* stmt = nullptr;
            ~Reset() {
                if (stmt) sqlite3_reset(stmt);
            }
        } st;
        if (!lastEditStmt_) {
            if (const HRESULT hr = TakeStatement(*db_, sql, &lastEditStmt_); FAILED(hr)) return hr;
            const size_t n = size_t(sqlite3_bind_parameter_count(lastEditStmt_));
            bound_.assign(n, Bound{});  // all unbound: null
            boundTexts_.assign(n, BoundText{});
        }
        st.stmt = lastEditStmt_;
        int k = 1;
        // A value the last record wrote too is left bound.
        for (size_t i : cols) {
            if (!StillBound(k, edit_->cells[i])) BindEditValue(k, edit_->cells[i]);
            ++k;
        }
        if (!adding) {
            BindEditValue(k++, Cell{edit_->rowid});
            for (size_t i : cols) BindEditValue(k++, original ? original->cells[i] : Cell{});
        }
        const int rc = sqlite3_step(st.stmt);
        if (rc != SQLITE_DONE) return MapSqliteError(rc, db_->db);
        if (adding) edit_->rowid = sqlite3_last_insert_rowid(db_->db);
        else if (sqlite3_changes(db_->db) == 0) return DB_E_CONCURRENCYVIOLATION;  // the edit stays pending
    }
    Row saved = *edit_;  // its cells: a new record's own, or editCells_
    edit_.reset();
    editMode_ = adEditNone;
    // Picks up defaults the table filled in, unless every column was written.
    if (adding && cols.size() < tableColumns_) ReloadRow(saved);
    // The edited row is the current one unless the caller moved by bookmark.
    Row* target = nullptr;
    if (pos_ >= 0 && size_t(pos_) < rows_.size() && rows_[size_t(pos_)].bookmark == saved.bookmark) {
        target = &rows_[size_t(pos_)];
    } else {
        for (auto& r : rows_)
            if (r.bookmark == saved.bookmark) {
                target = &r;
                break;
            }
    }
    if (target) {
        target->rowid = saved.rowid;
        // Made anew rather than assigned: a text assigned over one of the
        // store's would be copied into the store, which gives nothing back
        // before the recordset is read again, so a recordset kept open
        // through many edits would grow by every text written.
        if (target->cells != saved.cells)
            for (size_t i = 0; i < columns_.size(); ++i) {
                std::destroy_at(&target->cells[i]);
                std::construct_at(&target->cells[i], std::move(saved.cells[i]));
            }
    }
    return S_OK;
}

void RecordsetImpl::ReleaseEditStatement() {
    GiveBackStatement(db_.get(), lastEditSql_, std::exchange(lastEditStmt_, nullptr));  // unbound before its texts go
    bound_.clear();
    boundTexts_.clear();
}

// The statement that writes an edit of the columns `cols`: an insert of a new
// record, or an update of the record as this copy read it; none when an
// update changes nothing.
std::string RecordsetImpl::EditSql(bool adding, const std::vector<size_t>& cols) const {
    std::string sql;
    if (adding) {
        if (cols.empty()) {
            sql = "INSERT INTO " + QuoteIdent(baseTable_) + " DEFAULT VALUES";
        } else {
            sql = "INSERT INTO " + QuoteIdent(baseTable_) + " (";
            for (size_t k = 0; k < cols.size(); ++k) sql += (k ? ", " : "") + QuoteIdent(columns_[cols[k]].originColumn);
            sql += ") VALUES (";
            for (size_t k = 0; k < cols.size(); ++k) sql += k ? ", ?" : "?";
            sql += ")";
        }
    } else if (!cols.empty()) {
        // As a client cursor does: the row must still hold what this copy read
        // in the columns being changed, or another writer changed it since.
        sql = "UPDATE " + QuoteIdent(baseTable_) + " SET ";
        for (size_t k = 0; k < cols.size(); ++k) sql += (k ? ", " : "") + QuoteIdent(columns_[cols[k]].originColumn) + " = ?";
        sql += " WHERE rowid = ?";
        for (size_t i : cols) sql += " AND " + QuoteIdent(columns_[i].originColumn) + " IS ?";
    }
    return sql;
}

HRESULT RecordsetImpl::CancelUpdate() {
    if (!open_) return adErrObjectClosed;
    if (editMode_ == adEditAdd && edit_) {
        const LONG bm = edit_->bookmark;
        rows_.erase(std::remove_if(rows_.begin(), rows_.end(), [&](const Row& r) { return r.bookmark == bm; }),
                    rows_.end());
        pos_ = rows_.empty() ? -1 : LONG(rows_.size()) - 1;
    }
    edit_.reset();
    editMode_ = adEditNone;
    return S_OK;
}

HRESULT RecordsetImpl::Delete(LONG affect) {
    if (!open_) return adErrObjectClosed;
    if (affect != adAffectCurrent) return adErrFeatureNotAvailable;
    if (db_ && db_->readOnly) return Refused(DB_E_READONLY);
    if (baseTable_.empty()) return adErrFeatureNotAvailable;
    if (!HasCurrent()) return adErrNoCurrentRecord;
    if (editMode_ == adEditAdd) return CancelUpdate();
    edit_.reset();
    editMode_ = adEditNone;
    if (auto hr = Refused(faults::Check("ado.update"))) return *hr;
    Row& row = rows_[size_t(pos_)];
    if (row.rowid) {
        Statement st;
        HRESULT hr = PrepareOne(db_->db, "DELETE FROM " + QuoteIdent(baseTable_) + " WHERE rowid = ?", st);
        if (FAILED(hr)) return hr;
        sqlite3_bind_int64(st.stmt, 1, row.rowid);
        const int rc = sqlite3_step(st.stmt);
        if (rc != SQLITE_DONE) return MapSqliteError(rc, db_->db);
        if (sqlite3_changes(db_->db) == 0) return DB_E_CONCURRENCYVIOLATION;  // deleted by another meanwhile
    }
    rows_.erase(rows_.begin() + pos_);
    currentDeleted_ = true;  // the cursor stays on the deleted record until it moves
    return S_OK;
}

// --- Field / Fields -----------------------------------------------------------

FieldImpl::FieldImpl(RecordsetImpl* rs, int index) : rs_(rs), index_(index) { rs_->AddRef(); }
FieldImpl::~FieldImpl() { rs_->Release(); }
HRESULT FieldImpl::get_Name(BSTR* p) {
    if (!p) return E_POINTER;
    if (!rs_->IsOpen() || index_ >= rs_->FieldCount()) return adErrObjectClosed;
    *p = ToBstr(rs_->column(index_).name);
    return S_OK;
}
HRESULT FieldImpl::get_Type(LONG* p) {
    if (!p) return E_POINTER;
    if (!rs_->IsOpen() || index_ >= rs_->FieldCount()) return adErrObjectClosed;
    *p = rs_->column(index_).type;
    return S_OK;
}
HRESULT FieldImpl::get_DefinedSize(LONG* p) {
    if (!p) return E_POINTER;
    if (!rs_->IsOpen() || index_ >= rs_->FieldCount()) return adErrObjectClosed;
    *p = rs_->column(index_).definedSize;
    return S_OK;
}
HRESULT FieldImpl::get_ActualSize(LONG* p) {
    if (!p) return E_POINTER;
    *p = rs_->ActualSize(index_);
    return S_OK;
}
HRESULT FieldImpl::get_Attributes(LONG* p) {
    if (!p) return E_POINTER;
    if (!rs_->IsOpen() || index_ >= rs_->FieldCount()) return adErrObjectClosed;
    *p = rs_->column(index_).attributes;
    return S_OK;
}
HRESULT FieldImpl::get_Value(VARIANT* pv) { return rs_->GetValue(index_, pv); }
HRESULT FieldImpl::put_Value(VARIANT v) { return rs_->PutValue(index_, v); }
HRESULT FieldImpl::AppendChunk(VARIANT d) { return rs_->AppendChunk(index_, d); }

FieldsImpl::FieldsImpl(RecordsetImpl* rs) : rs_(rs) { rs_->AddRef(); }
FieldsImpl::~FieldsImpl() { rs_->Release(); }
HRESULT FieldsImpl::get_Count(LONG* c) {
    if (!c) return E_POINTER;
    *c = rs_->IsOpen() ? rs_->FieldCount() : 0;
    return S_OK;
}
HRESULT FieldsImpl::get_Item(VARIANT index, Field** pp) {
    if (!pp) return E_POINTER;
    *pp = nullptr;
    const int i = rs_->FieldIndex(index);
    if (i < 0) return adErrItemNotFound;
    *pp = new FieldImpl(rs_, i);
    return S_OK;
}

}  // namespace zl::ado::detail
