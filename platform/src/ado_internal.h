// Internals of the ADO-style layer shared by its source files: the cells of
// a snapshot and their conversions, the database a connection shares with the
// recordsets opened on it, and the Connection, Recordset and Field objects.
#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <memory_resource>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "platform/ado.h"
#include "platform/codepage.h"
#include "platform/namedlock.h"
#include "platform/dispatch.h"
#include "platform/oleauto.h"
#include "platform/owners.h"

namespace zl::ado::detail {

// ---------------------------------------------------------------------------
// small helpers
// ---------------------------------------------------------------------------
inline std::u16string FromBstr(BSTR b) { return b ? std::u16string(b, SysStringLen(b)) : std::u16string(); }
inline std::string Utf8(BSTR b) { return Utf16ToUtf8(FromBstr(b)); }
inline BSTR ToBstr(const std::u16string& s) { return SysAllocStringLen(s.data(), UINT(s.size())); }

bool UseCodePageNoCase(sqlite3* db, bool reindex);
std::string Lower(std::string s);
std::string Trim(const std::string& s);
inline bool IsMissing(const VARIANT& v) { return v.vt == VT_EMPTY || v.vt == VT_ERROR; }
HRESULT MapSqliteError(int rc, sqlite3* db);
// hr, noted for this thread's RefusalWatch when it is one of the database's
// own refusals (busy, disk full, read-only); every such answer of the layer
// passes through it.
HRESULT Refused(HRESULT hr);
inline std::optional<HRESULT> Refused(std::optional<HRESULT> hr) {
    if (hr) Refused(*hr);
    return hr;
}
// ADO's default CommandTimeout, in seconds.
constexpr LONG kDefaultCommandTimeout = 30;
// SQLite's lock wait for an ADO CommandTimeout in seconds.  No wait of this
// system passes NamedLock::kLongestWaitMs: a holder stopped inside its
// transaction (Ctrl-Z, a debugger) or hung would otherwise keep every other
// program polling the file's lock for the whole time-out (ADO's "no limit",
// 0, included), so a longer time-out waits that long, and the statement is
// then answered adErrDatabaseBusy.
inline int BusyTimeoutMs(LONG seconds) {
    return seconds <= 0 || seconds >= NamedLock::kLongestWaitMs / 1000 ? NamedLock::kLongestWaitMs
                                                                       : int(seconds) * 1000;
}

// A cell of a snapshot row.  A text read from the database takes its letters
// from its recordset's CellStore, any other from the heap.
using Text = std::pmr::u16string;
using Cell = std::variant<std::monostate, std::int64_t, double, Text, std::vector<BYTE>>;

// A field of a recordset: the column of its statement's rows.
struct Column {
    std::u16string name;
    std::string originColumn;  // column of the base table; empty when computed
    LONG type = adVariant;
    LONG definedSize = 0;
    LONG attributes = 0;
};

// The fields of the rows of a statement kept prepared, as the last recordset
// opened on it read them from the statement, with what they were read for.
struct KeptColumns {
    int reprepares = 0;   // the statement's re-prepare count then: a schema change re-prepares it
    bool hasRowid = false;
    std::vector<Column> columns;
    std::string table;    // the base table of the columns
    bool oneTable = false;
};

// ---------------------------------------------------------------------------
// the database shared by a connection and the recordsets opened on it
// ---------------------------------------------------------------------------
struct Database {
    sqlite3* db = nullptr;
    bool readOnly = false;
    LONG transactionLevel = 0;
    // The outermost transaction was opened by BEGIN IMMEDIATE (and ends with
    // COMMIT or ROLLBACK), not by its savepoint.
    bool begunByBegin = false;
    // A read held by BeginRead (a deferred BEGIN that only reads).
    bool readHeld = false;
    // Statements that recordset edits run again and again (one insert or
    // reload per added row), kept prepared by their text, at most
    // kCachedStatements of them (a full cache is emptied).
    static constexpr size_t kCachedStatements = 64;
    std::map<std::string, sqlite3_stmt*> cached;
    // The fields of the cached statements' rows: a statement run for page
    // after page of records describes the same fields each time.
    std::map<sqlite3_stmt*, KeptColumns> keptColumns;
    void clearCache() {
        for (auto& [sql, st] : cached) sqlite3_finalize(st);
        cached.clear();
        keptColumns.clear();
    }
    ~Database() {
        clearCache();
        if (db) sqlite3_close_v2(db);
    }
};

struct Statement {
    sqlite3_stmt* stmt = nullptr;
    ~Statement() {
        if (stmt) sqlite3_finalize(stmt);
    }
};

HRESULT PrepareOne(sqlite3* db, const std::string& sql, Statement& out);

// A prepared statement from the database's cache, reset and unbound when
// the holder goes.
struct CachedStatement {
    sqlite3_stmt* stmt = nullptr;
    ~CachedStatement() {
        if (stmt) {
            sqlite3_reset(stmt);
            sqlite3_clear_bindings(stmt);
        }
    }
};

HRESULT PrepareCached(Database& d, const std::string& sql, CachedStatement& out);
// A statement held by one user alone while it binds and steps it again and
// again: taken out of the database's cache (or prepared when the cache has
// none of that text), its values unbound; GiveBackStatement resets it and
// puts it back, unless the same text was cached meanwhile or the cache is
// full (or `keep` is false), when it is finalized.
HRESULT TakeStatement(Database& d, const std::string& sql, sqlite3_stmt** out);
void GiveBackStatement(Database* d, const std::string& sql, sqlite3_stmt* stmt, bool keep = true);
HRESULT BindVariant(sqlite3_stmt* stmt, int index, const VARIANT& value);
// Binds every "?" of the statement in order; the count must match the statement's.
HRESULT BindParams(sqlite3_stmt* stmt, const VARIANT* params, LONG count);
int BindCell(sqlite3_stmt* stmt, int index, const Cell& c);  // SQLite's result
// A text is taken from `texts` (a CellStore's), or from the heap when null.
void ReadCell(sqlite3_stmt* stmt, int col, Cell& out, std::pmr::memory_resource* texts = nullptr);
void TypeFromDecl(const char* decl, LONG& type, LONG& size);
HRESULT CellToVariant(const Cell& c, LONG type, VARIANT* out);
// A number stored as its column declares it, handed over at once into `out`
// (which owns nothing); false for every other cell, `out` left as it was.
inline bool NumberToVariant(const Cell& c, LONG type, VARIANT* out) {
    if (const auto* i = std::get_if<std::int64_t>(&c); i && type == adInteger && *i >= INT32_MIN && *i <= INT32_MAX) {
        out->vt = VT_I4;
        out->lVal = LONG(*i);
        return true;
    }
    if (const auto* d = std::get_if<double>(&c); d && (type == adDouble || type == adCurrency)) {
        out->vt = VT_R8;
        out->dblVal = *d;
        return true;
    }
    return false;
}
// A text made anew is taken from `texts` (a CellStore's), or from the heap when null.
HRESULT VariantToCell(const VARIANT& in, LONG type, LONG definedSize, Cell& out,
                      std::pmr::memory_resource* texts = nullptr);

// ---------------------------------------------------------------------------
// reference counting base
// ---------------------------------------------------------------------------
template <class... Itfs>
class Object : public Itfs... {
public:
    virtual ~Object() = default;
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid == IUnknown::iid) {
            *ppv = static_cast<IUnknown*>(static_cast<First*>(this));
        } else {
            (void)((riid == Itfs::iid ? (*ppv = static_cast<Itfs*>(this), true) : false) || ...);
        }
        if (!*ppv) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        const ULONG n = --refs_;
        if (n == 0) delete this;
        return n;
    }

private:
    using First = std::tuple_element_t<0, std::tuple<Itfs...>>;
    std::atomic<ULONG> refs_{1};
};

class ConnectionImpl;
class RecordsetImpl;

// The recordset, its fields and each field answer IDispatch for what a
// script uses of them (ado_dispatch.cpp): a recordset's EOF, BOF,
// MoveFirst, MoveNext, MovePrevious, MoveLast, RecordCount and Fields (its
// default member, by index or name), the fields' Count and Item (default),
// and a field's Name and Value (default).
class FieldImpl final : public Object<Field, DispatchImpl<FieldImpl, IDispatch>> {
public:
    static DispTable DispatchTable();
    FieldImpl(RecordsetImpl* rs, int index);
    ~FieldImpl() override;
    HRESULT get_Name(BSTR* pbstr) override;
    HRESULT get_Type(LONG* p) override;
    HRESULT get_DefinedSize(LONG* p) override;
    HRESULT get_ActualSize(LONG* p) override;
    HRESULT get_Attributes(LONG* p) override;
    HRESULT get_Value(VARIANT* pvar) override;
    HRESULT put_Value(VARIANT val) override;
    HRESULT AppendChunk(VARIANT data) override;

private:
    RecordsetImpl* rs_;
    int index_;
};

class FieldsImpl final : public Object<Fields, DispatchImpl<FieldsImpl, IDispatch>> {
public:
    static DispTable DispatchTable();
    explicit FieldsImpl(RecordsetImpl* rs);
    ~FieldsImpl() override;
    HRESULT get_Count(LONG* c) override;
    HRESULT get_Item(VARIANT Index, Field** ppvObject) override;

private:
    RecordsetImpl* rs_;
};

// ---------------------------------------------------------------------------
// Connection
// ---------------------------------------------------------------------------
class ConnectionImpl final : public Object<_Connection> {
public:
    HRESULT get_ConnectionString(BSTR* p) override {
        if (!p) return E_POINTER;
        *p = ToBstr(connectionString_);
        return S_OK;
    }
    HRESULT put_ConnectionString(BSTR b) override {
        if (db_) return adErrObjectOpen;
        connectionString_ = FromBstr(b);
        return S_OK;
    }
    HRESULT get_CommandTimeout(LONG* p) override {
        if (!p) return E_POINTER;
        *p = commandTimeout_;
        return S_OK;
    }
    HRESULT put_CommandTimeout(LONG t) override {
        if (t < 0) return adErrInvalidArgument;
        commandTimeout_ = t;
        if (db_) sqlite3_busy_timeout(db_->db, BusyTimeoutMs(t));
        return S_OK;
    }
    HRESULT get_CursorLocation(LONG* p) override {
        if (!p) return E_POINTER;
        *p = cursorLocation_;
        return S_OK;
    }
    HRESULT put_CursorLocation(LONG l) override {
        if (l != adUseClient && l != adUseServer && l != adUseNone) return adErrInvalidArgument;
        cursorLocation_ = l;
        return S_OK;
    }
    HRESULT get_IsolationLevel(LONG* p) override {
        if (!p) return E_POINTER;
        *p = isolation_;
        return S_OK;
    }
    HRESULT put_IsolationLevel(LONG l) override {
        // SQLite transactions are always serializable; every level is
        // accepted.  adXactIsolated also takes the write lock when a
        // transaction starts (see BeginTrans).
        isolation_ = l;
        return S_OK;
    }
    HRESULT get_State(LONG* p) override {
        if (!p) return E_POINTER;
        *p = db_ ? adStateOpen : adStateClosed;
        return S_OK;
    }
    HRESULT Open(BSTR cs, BSTR, BSTR, LONG) override;
    HRESULT Close() override {
        if (!db_) return adErrObjectClosed;
        db_.reset();
        return S_OK;
    }
    HRESULT Execute(BSTR text, VARIANT* affected, LONG /*options*/, _Recordset** rs) override {
        return ExecuteWithParams(text, nullptr, 0, affected, rs);
    }
    HRESULT ExecuteWithParams(BSTR text, const VARIANT* params, LONG count, VARIANT* affected,
                              _Recordset** rs) override;
    HRESULT ExecuteReader(BSTR text, const VARIANT* params, LONG count, _Recordset** rs) override;
    HRESULT BeginTrans(LONG* level) override;
    HRESULT CommitTrans() override;
    HRESULT BeginRead() override;
    HRESULT EndRead() override;
    HRESULT RollbackTrans() override;

    std::shared_ptr<Database> database() const { return db_; }

private:
    std::u16string connectionString_;
    LONG commandTimeout_ = kDefaultCommandTimeout;
    LONG cursorLocation_ = adUseServer;
    LONG isolation_ = adXactCursorStability;
    std::shared_ptr<Database> db_;
};

// Opens the database a connection string names, waiting up to
// commandTimeout seconds (see BusyTimeoutMs) while another connection or
// process holds it locked.
HRESULT OpenDatabase(const std::u16string& connectionString, std::shared_ptr<Database>& out, LONG commandTimeout);
// The name of the SQLite file layer whose write steps check the failure
// points "dbfile.*" (ado_file_faults.cpp); null when it cannot be had.
const char* FileFaultsVfs();

// ---------------------------------------------------------------------------
// Recordset
// ---------------------------------------------------------------------------
struct Row {
    std::int64_t rowid = 0;  // 0 for a row that is not (yet) in the table
    LONG bookmark = 0;
    Cell* cells = nullptr;  // one per column, in the recordset's CellStore (or its edit buffer)
};

// The cells of a recordset's rows, handed out a row at a time from blocks
// that never move, and the letters of their texts: a page of records is
// read with a few allocations rather than some for every row, and a row's
// cells stay where they are while the recordset holds them.  The blocks
// grow up to a size kept below the allocator's mapped-memory threshold, and
// blocks of that size are kept for the thread's next recordsets when this
// one lets them go (see ado_recordset.cpp): a save or load then writes into
// memory the one before warmed, where memory new to the process is faulted
// in page by page.  Copies of cells (an edit's) take their texts from the
// heap, and so do the texts an edit writes into a row (the store gives
// nothing back before the recordset is read again).
class CellStore {
public:
    CellStore() = default;
    CellStore(const CellStore&) = delete;
    CellStore& operator=(const CellStore&) = delete;
    ~CellStore() { Clear(); }
    std::pmr::memory_resource* texts() { return &texts_; }
    Cell* Take(size_t n) {
        if (n == 0) return nullptr;
        if (blocks_.empty() || blocks_.back().used + n > blocks_.back().size) NewBlock(n);
        Block& b = blocks_.back();
        Cell* cells = b.cells + b.used;
        std::uninitialized_value_construct_n(cells, n);
        b.used += n;
        return cells;
    }
    void Clear();

private:
    struct Block {
        Cell* cells;  // `used` of `size` made
        size_t size, used;
    };
    void NewBlock(size_t n);
    std::pmr::monotonic_buffer_resource texts_;  // outlives the cells, declared first
    std::vector<Block> blocks_;
};

class RecordsetImpl final : public Object<_Recordset, DispatchImpl<RecordsetImpl, IDispatch>> {
public:
    static DispTable DispatchTable();
    ~RecordsetImpl() override {
        ReleaseLive();
        ReleaseEditStatement();
        if (connection_) connection_->Release();
    }
    // --- properties
    HRESULT get_CursorLocation(LONG* p) override { return Get(p, cursorLocation_); }
    HRESULT put_CursorLocation(LONG l) override {
        if (open_) return adErrObjectOpen;
        cursorLocation_ = l;
        return S_OK;
    }
    HRESULT get_CursorType(LONG* p) override { return Get(p, cursorType_); }
    HRESULT put_CursorType(LONG l) override {
        if (open_) return adErrObjectOpen;
        cursorType_ = l;
        return S_OK;
    }
    HRESULT get_LockType(LONG* p) override { return Get(p, lockType_); }
    HRESULT put_LockType(LONG l) override {
        if (open_) return adErrObjectOpen;
        lockType_ = l;
        return S_OK;
    }
    HRESULT putref_ActiveConnection(IUnknown* conn) override;
    HRESULT put_ActiveConnection(VARIANT v) override;
    HRESULT get_ActiveConnection(VARIANT* pvar) override;
    HRESULT get_State(LONG* p) override { return Get(p, LONG(open_ ? adStateOpen : adStateClosed)); }
    HRESULT get_EditMode(LONG* p) override { return Get(p, editMode_); }
    HRESULT Open(VARIANT Source, VARIANT ActiveConnection, LONG CursorType, LONG LockType, LONG Options) override;
    HRESULT OpenWithParams(VARIANT Source, VARIANT ActiveConnection, const VARIANT* params, LONG count,
                           LONG CursorType, LONG LockType) override;
    HRESULT Close() override {
        if (!open_) return adErrObjectClosed;
        ReleaseLive();
        ReleaseEditStatement();
        open_ = false;
        rows_.clear();
        cells_.Clear();
        columns_.clear();
        db_.reset();
        params_.clear();
        editMode_ = adEditNone;
        return S_OK;
    }
    // --- navigation
    HRESULT get_EOF(VARIANT_BOOL* pb) override {
        if (!pb) return E_POINTER;
        if (!open_) return adErrObjectClosed;
        *pb = AtEof() ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT get_BOF(VARIANT_BOOL* pb) override {
        if (!pb) return E_POINTER;
        if (!open_) return adErrObjectClosed;
        *pb = AtBof() ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT MoveFirst() override {
        if (live_) return LiveRestart();
        return MoveTo(0, true);
    }
    HRESULT MoveLast() override {
        if (live_) return adErrFeatureNotAvailable;  // a reader goes forward only
        return MoveTo(LONG(rows_.size()) - 1, true);
    }
    HRESULT MoveNext() override {
        if (!open_) return adErrObjectClosed;
        if (AtEof()) return adErrNoCurrentRecord;
        if (live_) return LiveStep();
        return MoveTo(currentDeleted_ ? pos_ : pos_ + 1, false);
    }
    HRESULT MovePrevious() override {
        if (!open_) return adErrObjectClosed;
        if (live_) return adErrFeatureNotAvailable;
        if (AtBof()) return adErrNoCurrentRecord;
        return MoveTo(pos_ - 1, false);
    }
    HRESULT Move(LONG n, VARIANT start) override;
    HRESULT get_AbsolutePosition(LONG* p) override {
        if (!p) return E_POINTER;
        if (!open_) return adErrObjectClosed;
        if (live_) *p = liveEmpty_ ? adPosUnknown : liveEnd_ ? adPosEOF : livePos_;
        else if (rows_.empty()) *p = adPosUnknown;
        else if (AtBof()) *p = adPosBOF;
        else if (AtEof()) *p = adPosEOF;
        else *p = pos_ + 1;
        return S_OK;
    }
    HRESULT put_AbsolutePosition(LONG position) override {
        if (!open_) return adErrObjectClosed;
        if (live_) return adErrFeatureNotAvailable;
        if (position < 1 || size_t(position) > rows_.size()) return adErrInvalidArgument;
        return MoveTo(position - 1, true);
    }
    HRESULT get_Bookmark(VARIANT* pv) override {
        if (!pv) return E_POINTER;
        if (!open_) return adErrObjectClosed;
        if (live_) return adErrFeatureNotAvailable;  // a reader keeps no record to come back to
        if (!HasCurrent()) return adErrNoCurrentRecord;
        VariantInit(pv);
        pv->vt = VT_R8;  // Jet bookmarks are doubles
        pv->dblVal = rows_[size_t(pos_)].bookmark;
        return S_OK;
    }
    HRESULT put_Bookmark(VARIANT v) override {
        if (!open_) return adErrObjectClosed;
        if (live_) return adErrFeatureNotAvailable;
        LONG index = FindBookmark(v);
        if (index < 0) return adErrInvalidArgument;
        return MoveTo(index, true);
    }
    HRESULT get_RecordCount(LONG* p) override {
        if (!p) return E_POINTER;
        if (!open_) return adErrObjectClosed;
        *p = live_ || (cursorType_ == adOpenForwardOnly && cursorLocation_ != adUseClient) ? -1 : LONG(rows_.size());
        return S_OK;
    }
    HRESULT get_Fields(Fields** pp) override {
        if (!pp) return E_POINTER;
        *pp = new FieldsImpl(this);
        return S_OK;
    }
    HRESULT get_Collect(VARIANT index, VARIANT* pv) override {
        int i = FieldIndex(index);
        if (i < 0) return adErrItemNotFound;
        return GetValue(i, pv);
    }
    HRESULT GetValues(const LONG* fields, LONG count, VARIANT* out) override;
    HRESULT PutValues(const LONG* fields, LONG count, const VARIANT* values, LONG* done) override;
    HRESULT put_Collect(VARIANT index, VARIANT value) override {
        int i = FieldIndex(index);
        if (i < 0) return adErrItemNotFound;
        return PutValue(i, value);
    }
    // --- editing
    HRESULT AddNew(VARIANT fieldList, VARIANT values) override;
    HRESULT Update(VARIANT fields, VARIANT values) override;
    HRESULT CancelUpdate() override;
    HRESULT Delete(LONG affect) override;
    HRESULT Requery(LONG) override;
    HRESULT Resync(LONG affect, LONG values) override;
    HRESULT Cancel() override { return S_OK; }
    HRESULT Find(BSTR criteria, LONG skip, LONG direction, VARIANT start) override;
    HRESULT get_Sort(BSTR* p) override {
        if (!p) return E_POINTER;
        *p = ToBstr(sort_);
        return S_OK;
    }
    HRESULT put_Sort(BSTR criteria) override;

    // --- used by fields and the connection
    // A reader (_Connection::ExecuteReader): the rows of the query are taken
    // from its statement as the recordset moves forward, none held.
    HRESULT OpenReader(std::shared_ptr<Database> db, const std::string& sql, const VARIANT* params, LONG count);
    // Takes the statement's fields after its first step (*stepped), and the
    // base table its edits are written to; kept: the statement is one of the
    // database's cache (its fields are remembered with it).
    HRESULT Describe(std::shared_ptr<Database> db, const std::string& sql, sqlite3_stmt* stmt, const VARIANT* params,
                     LONG count, bool kept, int* stepped);
    // params: the values bound to stmt, kept so that Requery can bind them again.
    HRESULT OpenFromStatement(std::shared_ptr<Database> db, const std::string& sql, sqlite3_stmt* stmt,
                              const VARIANT* params, LONG count, bool kept);
    int FieldCount() const { return int(columns_.size()); }
    const Column& column(int i) const { return columns_[size_t(i)]; }
    bool IsOpen() const { return open_; }
    int FieldIndex(const VARIANT& index) const;
    HRESULT GetValue(int field, VARIANT* out);
    HRESULT PutValue(int field, const VARIANT& value);
    HRESULT AppendChunk(int field, const VARIANT& data);
    LONG ActualSize(int field) const;

private:
    static HRESULT Get(LONG* p, LONG v) {
        if (!p) return E_POINTER;
        *p = v;
        return S_OK;
    }
    bool AtBof() const { return live_ ? liveEmpty_ : rows_.empty() || pos_ < 0; }
    bool AtEof() const { return live_ ? liveEnd_ : rows_.empty() || (pos_ >= LONG(rows_.size()) && !currentDeleted_); }
    bool HasCurrent() const {
        if (live_) return !liveEnd_;
        return !rows_.empty() && pos_ >= 0 && pos_ < LONG(rows_.size()) && !currentDeleted_;
    }
    // The reader's steps: the next row, the query run again from its first
    // row, a field of the row it stands on (as a snapshot's cell of the same
    // value would give it), and its statement let go.
    HRESULT LiveStep();
    HRESULT LiveRestart();
    HRESULT LiveValue(int field, VARIANT* out) const;
    void ReleaseLive();
    HRESULT MoveTo(LONG index, bool absolute);
    HRESULT SaveEdit();
    std::string EditSql(bool adding, const std::vector<size_t>& cols) const;
    // Reads the rows from the step that gave `rc` on.
    HRESULT Load(sqlite3_stmt* stmt, int rc);
    LONG FindBookmark(const VARIANT& v) const;
    Row& EditRow();
    HRESULT ReloadRow(Row& row);

    // The statement text of the last saved edit and what it was built for,
    // and the statement prepared for it, this recordset's alone (out of the
    // database's cache) until the text changes or the recordset closes,
    // with the value bound to each of its parameters as it stands: a value
    // the next edit writes again is left bound.
    struct Bound {
        enum Kind : unsigned char { kNull, kInteger, kReal, kText, kUnknown } kind = kNull;
        std::uint64_t bits = 0;  // the integer's, or the real's
    };
    struct BoundText {
        std::u16string letters;  // the text bound (kText), as the record had it
        std::string utf8;        // and as bound: SQLite reads it from here
    };
    bool lastEditAdding_ = false;
    std::vector<size_t> lastEditColumns_;
    std::vector<unsigned char> lastEditDirty_;  // the fields written that named them
    std::string lastEditSql_;
    sqlite3_stmt* lastEditStmt_ = nullptr;
    std::vector<Bound> bound_;
    std::vector<BoundText> boundTexts_;
    void ReleaseEditStatement();
    bool StillBound(int index, const Cell& c) const;
    void BindEditValue(int index, const Cell& c);
    // The columns that are columns of the base table (originColumn set).
    size_t tableColumns_ = 0;
    std::vector<size_t> editColumns_;  // the columns of the edit being saved

    bool open_ = false;
    LONG cursorLocation_ = adUseServer;
    LONG cursorType_ = adOpenForwardOnly;
    LONG lockType_ = adLockReadOnly;
    LONG editMode_ = adEditNone;
    ConnectionImpl* connection_ = nullptr;  // counted reference, when opened on an object
    std::u16string connectionString_;
    std::shared_ptr<Database> db_;
    std::string sql_;         // the statement as run (after the Jet rewrite)
    std::vector<zl::Variant> params_;  // bound to sql_'s "?" in order
    std::string baseTable_;   // empty: read-only
    bool hasRowid_ = false;
    std::vector<Column> columns_;
    std::vector<Row> rows_;
    CellStore cells_;  // the cells of rows_
    LONG pos_ = -1;
    bool currentDeleted_ = false;
    // The edit of the current row, its cells in editCells_, or of a new row,
    // in its own cells.
    std::optional<Row> edit_;
    std::vector<Cell> editCells_;
    std::vector<unsigned char> dirty_;  // one flag a field: written by the edit
    // The type of value PutValues puts straight into each field's cell
    // (VT_I4, VT_R8), VT_EMPTY for none; made again when the fields change.
    std::vector<VARTYPE> putKinds_;
    LONG nextBookmark_ = 1;
    std::u16string sort_;
    // A reader's statement and where it stands.
    bool live_ = false;
    sqlite3_stmt* liveStmt_ = nullptr;  // owned while the reader lives
    bool liveKept_ = false;             // taken from (and given back to) the cache
    LONG livePos_ = 0;  // 1-based number of the row it stands on
    bool liveEnd_ = true, liveEmpty_ = true;
};

}  // namespace zl::ado::detail
