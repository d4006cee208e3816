// ADO-style Connection and Recordset over SQLite.
//
// Recordsets are client-side snapshots: Open runs the query once and keeps
// the rows in memory; navigation, Find and Sort work on that copy, and
// AddNew/Update/Delete write through to the table the rows came from,
// addressed by SQLite's rowid (so a recordset is updatable only when all its
// columns come from one table).  Text crosses as UTF-16 BSTRs and is stored
// as UTF-8.  Statements are prepared one at a time; a command text holding a
// second statement is refused, so a value spliced into SQL can never run a
// statement of its own.
#include "platform/ado.h"

#include "ado_jet.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <tuple>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <utility>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/codepage.h"
#include "platform/comrt.h"
#include "platform/faults.h"
#include "platform/files.h"
#include "platform/oleauto.h"

namespace zl::ado {
namespace {

// ---------------------------------------------------------------------------
// small helpers
// ---------------------------------------------------------------------------
std::u16string FromBstr(BSTR b) { return b ? std::u16string(b, SysStringLen(b)) : std::u16string(); }
std::string Utf8(BSTR b) { return Utf16ToUtf8(FromBstr(b)); }
BSTR ToBstr(const std::u16string& s) { return SysAllocStringLen(s.data(), UINT(s.size())); }

// Text columns declared COLLATE NOCASE (the route database's names) compare
// as Jet compares them: by the code page's comparison without case, Cyrillic
// included, where SQLite's own NOCASE folds ASCII only.  Indexes written under
// SQLite's NOCASE are rebuilt when the file can be written (a failure leaves
// them, as a busy database would).
int NoCaseCollation(void*, int lengthA, const void* a, int lengthB, const void* b) {
    return zl::Utf8CompareNoCase(std::string_view(static_cast<const char*>(a), size_t(lengthA)),
                                 std::string_view(static_cast<const char*>(b), size_t(lengthB)));
}

bool UseCodePageNoCase(sqlite3* db, bool reindex) {
    if (sqlite3_create_collation(db, "NOCASE", SQLITE_UTF8, nullptr, &NoCaseCollation) != SQLITE_OK) return false;
    if (reindex) sqlite3_exec(db, "REINDEX NOCASE", nullptr, nullptr, nullptr);
    return true;
}

std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

bool IsMissing(const VARIANT& v) { return v.vt == VT_EMPTY || v.vt == VT_ERROR; }

HRESULT MapSqliteError(int rc, sqlite3* db) {
    const char* msg = db ? sqlite3_errmsg(db) : "";
    switch (rc & 0xFF) {
        case SQLITE_CONSTRAINT:
            return DB_E_INTEGRITYVIOLATION;
        case SQLITE_READONLY:
            return DB_E_READONLY;
        case SQLITE_ERROR:
            return std::strstr(msg, "no such table") ? DB_E_NOTABLE : DB_E_ERRORSINCOMMAND;
        default:
            return E_FAIL;
    }
}

// A cell of a snapshot row.
using Cell = std::variant<std::monostate, std::int64_t, double, std::u16string, std::vector<BYTE>>;

// ---------------------------------------------------------------------------
// the database shared by a connection and the recordsets opened on it
// ---------------------------------------------------------------------------
struct Database {
    sqlite3* db = nullptr;
    bool readOnly = false;
    LONG transactionLevel = 0;
    // Statements that recordset edits run again and again (one insert or
    // reload per added row), kept prepared by their text.
    std::map<std::string, sqlite3_stmt*> cached;
    void clearCache() {
        for (auto& [sql, st] : cached) sqlite3_finalize(st);
        cached.clear();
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

// Prepares exactly one statement; anything but blanks or a ';' after it is refused.
HRESULT PrepareOne(sqlite3* db, const std::string& sql, Statement& out) {
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.c_str(), int(sql.size()), &out.stmt, &tail);
    if (rc != SQLITE_OK) return MapSqliteError(rc, db);
    if (!out.stmt) return DB_E_ERRORSINCOMMAND;  // empty text
    for (; tail && *tail; ++tail)
        if (!std::isspace(static_cast<unsigned char>(*tail)) && *tail != ';') return DB_E_ERRORSINCOMMAND;
    return S_OK;
}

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

HRESULT PrepareCached(Database& d, const std::string& sql, CachedStatement& out) {
    auto it = d.cached.find(sql);
    if (it != d.cached.end()) {
        out.stmt = it->second;
        return S_OK;
    }
    Statement st;
    HRESULT hr = PrepareOne(d.db, sql, st);
    if (FAILED(hr)) return hr;
    if (d.cached.size() >= 64) d.clearCache();
    out.stmt = d.cached[sql] = std::exchange(st.stmt, nullptr);
    return S_OK;
}

HRESULT BindVariant(sqlite3_stmt* stmt, int index, const VARIANT& value) {
    VARIANT v;
    VariantInit(&v);
    HRESULT hr = VariantCopyInd(&v, &value);
    if (FAILED(hr)) return hr;
    int rc = SQLITE_OK;
    switch (v.vt) {
        case VT_EMPTY:
        case VT_NULL:
            rc = sqlite3_bind_null(stmt, index);
            break;
        case VT_I1: rc = sqlite3_bind_int64(stmt, index, v.cVal); break;
        case VT_I2: rc = sqlite3_bind_int64(stmt, index, v.iVal); break;
        case VT_I4:
        case VT_INT: rc = sqlite3_bind_int64(stmt, index, v.lVal); break;
        case VT_I8: rc = sqlite3_bind_int64(stmt, index, v.llVal); break;
        case VT_UI1: rc = sqlite3_bind_int64(stmt, index, v.bVal); break;
        case VT_UI2: rc = sqlite3_bind_int64(stmt, index, v.uiVal); break;
        case VT_UI4:
        case VT_UINT: rc = sqlite3_bind_int64(stmt, index, v.ulVal); break;
        case VT_BOOL: rc = sqlite3_bind_int64(stmt, index, v.boolVal ? -1 : 0); break;
        case VT_R4: rc = sqlite3_bind_double(stmt, index, v.fltVal); break;
        case VT_R8: rc = sqlite3_bind_double(stmt, index, v.dblVal); break;
        case VT_DATE: rc = sqlite3_bind_double(stmt, index, v.date); break;
        case VT_BSTR: {
            const std::string text = Utf8(v.bstrVal);
            rc = sqlite3_bind_text(stmt, index, text.data(), int(text.size()), SQLITE_TRANSIENT);
            break;
        }
        default:
            VariantClear(&v);
            return DISP_E_TYPEMISMATCH;
    }
    VariantClear(&v);
    return rc == SQLITE_OK ? S_OK : E_FAIL;
}

void BindCell(sqlite3_stmt* stmt, int index, const Cell& c) {
    if (auto* i = std::get_if<std::int64_t>(&c))
        sqlite3_bind_int64(stmt, index, *i);
    else if (auto* d = std::get_if<double>(&c))
        sqlite3_bind_double(stmt, index, *d);
    else if (auto* s = std::get_if<std::u16string>(&c)) {
        const std::string text = Utf16ToUtf8(*s);
        sqlite3_bind_text(stmt, index, text.data(), int(text.size()), SQLITE_TRANSIENT);
    } else if (auto* b = std::get_if<std::vector<BYTE>>(&c))
        sqlite3_bind_blob(stmt, index, b->data(), int(b->size()), SQLITE_TRANSIENT);
    else
        sqlite3_bind_null(stmt, index);
}

Cell ReadCell(sqlite3_stmt* stmt, int col) {
    // Numbers are read from the cell found once rather than by a second
    // (locking) column call; the statement belongs to this reader alone.
    sqlite3_value* value = sqlite3_column_value(stmt, col);
    switch (sqlite3_value_type(value)) {
        case SQLITE_INTEGER:
            return std::int64_t(sqlite3_value_int64(value));
        case SQLITE_FLOAT:
            return sqlite3_value_double(value);
        case SQLITE_TEXT: {
            const char* t = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
            return Utf8ToUtf16(std::string_view(t, size_t(sqlite3_column_bytes(stmt, col))));
        }
        case SQLITE_BLOB: {
            const BYTE* p = static_cast<const BYTE*>(sqlite3_column_blob(stmt, col));
            return std::vector<BYTE>(p, p + sqlite3_column_bytes(stmt, col));
        }
        default:
            return std::monostate{};
    }
}

// Maps a declared column type to ADO's data type and defined size.
void TypeFromDecl(const char* decl, LONG& type, LONG& size) {
    const std::string d = Lower(decl ? decl : "");
    auto has = [&](const char* w) { return d.find(w) != std::string::npos; };
    size = 0;
    if (d.empty()) {
        type = adVariant;
    } else if (has("memo") || has("longtext") || has("clob")) {
        type = adLongVarWChar;
        size = 536870910;
    } else if (has("char") || has("text") || has("string")) {
        type = adVarWChar;
        size = 255;
        const size_t open = d.find('(');
        if (open != std::string::npos) size = LONG(std::strtol(d.c_str() + open + 1, nullptr, 10));
    } else if (has("bigint") || has("int64")) {
        type = adBigInt;
        size = 8;
    } else if (has("smallint") || has("short")) {
        type = adSmallInt;
        size = 2;
    } else if (has("tinyint") || has("byte")) {
        type = adUnsignedTinyInt;
        size = 1;
    } else if (has("bit") || has("bool") || has("yesno")) {
        type = adBoolean;
        size = 2;
    } else if (has("int") || has("long") || has("counter") || has("autoincrement")) {
        type = adInteger;
        size = 4;
    } else if (has("date") || has("time")) {
        type = adDate;
        size = 8;
    } else if (has("currency") || has("money")) {
        type = adCurrency;
        size = 8;
    } else if (has("single")) {
        type = adSingle;
        size = 4;
    } else if (has("real") || has("double") || has("float") || has("numeric") || has("decimal")) {
        type = adDouble;
        size = 8;
    } else if (has("blob") || has("binary") || has("ole")) {
        type = adLongVarBinary;
        size = 1073741823;
    } else {
        type = adVariant;
    }
}

// Converts a stored cell into the VARIANT of the field's type.
HRESULT CellToVariant(const Cell& c, LONG type, VARIANT* out) {
    VariantInit(out);
    // A number stored as its column declares it is handed over at once.
    if (const auto* i = std::get_if<std::int64_t>(&c); i && type == adInteger && *i >= INT32_MIN && *i <= INT32_MAX) {
        out->vt = VT_I4;
        out->lVal = LONG(*i);
        return S_OK;
    }
    if (const auto* d = std::get_if<double>(&c); d && (type == adDouble || type == adCurrency)) {
        out->vt = VT_R8;
        out->dblVal = *d;
        return S_OK;
    }
    if (std::holds_alternative<std::monostate>(c)) {
        out->vt = VT_NULL;
        return S_OK;
    }
    VARIANT raw;
    VariantInit(&raw);
    if (auto* i = std::get_if<std::int64_t>(&c)) {
        raw.vt = VT_I8;
        raw.llVal = *i;
    } else if (auto* d = std::get_if<double>(&c)) {
        raw.vt = VT_R8;
        raw.dblVal = *d;
    } else if (auto* s = std::get_if<std::u16string>(&c)) {
        raw.vt = VT_BSTR;
        raw.bstrVal = ToBstr(*s);
    } else if (auto* b = std::get_if<std::vector<BYTE>>(&c)) {
        SAFEARRAY* sa = SafeArrayCreateVector(VT_UI1, 0, ULONG(b->size()));
        if (!sa) return E_OUTOFMEMORY;
        void* data = nullptr;
        SafeArrayAccessData(sa, &data);
        if (!b->empty()) std::memcpy(data, b->data(), b->size());
        SafeArrayUnaccessData(sa);
        out->vt = VT_ARRAY | VT_UI1;
        out->parray = sa;
        return S_OK;
    }
    VARTYPE want;
    switch (type) {
        case adSmallInt: want = VT_I2; break;
        case adInteger: want = VT_I4; break;
        case adBigInt: want = VT_I8; break;
        case adUnsignedTinyInt: want = VT_UI1; break;
        case adBoolean: want = VT_BOOL; break;
        case adSingle: want = VT_R4; break;
        case adDouble:
        case adCurrency: want = VT_R8; break;
        case adDate: want = VT_DATE; break;
        case adVarWChar:
        case adLongVarWChar: want = VT_BSTR; break;
        default: want = raw.vt == VT_I8 ? VT_I4 : raw.vt; break;
    }
    // The stored value has the column's type already: handed over as it is.
    if (raw.vt == want) {
        *out = raw;
        return S_OK;
    }
    if (raw.vt == VT_I8 && want == VT_I4 && raw.llVal >= INT32_MIN && raw.llVal <= INT32_MAX) {
        out->vt = VT_I4;
        out->lVal = LONG(raw.llVal);
        return S_OK;
    }
    // Values a column was declared for but stored with another affinity keep
    // their own type rather than failing the read.
    if (FAILED(VariantChangeType(out, &raw, 0, want))) {
        VariantClear(out);
        if (raw.vt == VT_I8 && raw.llVal >= INT32_MIN && raw.llVal <= INT32_MAX) {
            out->vt = VT_I4;
            out->lVal = LONG(raw.llVal);
        } else {
            VariantCopy(out, &raw);
        }
    }
    VariantClear(&raw);
    return S_OK;
}

// Converts a VARIANT put into a field of the given type into a stored cell.
HRESULT VariantToCell(const VARIANT& in, LONG type, LONG definedSize, Cell& out) {
    // A number that has the field's type already needs neither copy nor
    // conversion (the common case when a whole table is written).
    if (in.vt == VT_I4 && type == adInteger) {
        out = std::int64_t(in.lVal);
        return S_OK;
    }
    if (in.vt == VT_R8 && (type == adDouble || type == adSingle || type == adCurrency)) {
        out = in.dblVal;
        return S_OK;
    }
    VARIANT v;
    VariantInit(&v);
    HRESULT hr = VariantCopyInd(&v, &in);
    if (FAILED(hr)) return hr;
    struct Clear {
        VARIANT* v;
        ~Clear() { VariantClear(v); }
    } clear{&v};
    if (v.vt == VT_EMPTY || v.vt == VT_NULL) {
        out = std::monostate{};
        return S_OK;
    }
    if (v.vt == (VT_ARRAY | VT_UI1)) {
        void* data = nullptr;
        SafeArrayAccessData(v.parray, &data);
        const ULONG n = v.parray->rgsabound[0].cElements;
        out = std::vector<BYTE>(static_cast<BYTE*>(data), static_cast<BYTE*>(data) + n);
        SafeArrayUnaccessData(v.parray);
        return S_OK;
    }
    VARIANT c;
    VariantInit(&c);
    auto convert = [&](VARTYPE vt) { return VariantChangeType(&c, &v, 0, vt); };
    switch (type) {
        case adSmallInt:
            if (FAILED(convert(VT_I2))) return adErrDataConversion;
            out = std::int64_t(c.iVal);
            return S_OK;
        case adInteger:
            if (FAILED(convert(VT_I4))) return adErrDataConversion;
            out = std::int64_t(c.lVal);
            return S_OK;
        case adBigInt:
            if (FAILED(convert(VT_I8))) return adErrDataConversion;
            out = std::int64_t(c.llVal);
            return S_OK;
        case adUnsignedTinyInt:
            if (FAILED(convert(VT_UI1))) return adErrDataConversion;
            out = std::int64_t(c.bVal);
            return S_OK;
        case adBoolean:
            if (FAILED(convert(VT_BOOL))) return adErrDataConversion;
            out = std::int64_t(c.boolVal ? -1 : 0);
            return S_OK;
        case adSingle:
        case adDouble:
        case adCurrency:
            if (FAILED(convert(VT_R8))) return adErrDataConversion;
            out = c.dblVal;
            return S_OK;
        case adDate:
            if (FAILED(convert(VT_DATE))) return adErrDataConversion;
            out = c.date;
            return S_OK;
        case adVarWChar:
        case adLongVarWChar: {
            if (FAILED(convert(VT_BSTR))) return adErrDataConversion;
            std::u16string s = FromBstr(c.bstrVal);
            VariantClear(&c);
            if (definedSize > 0 && s.size() > size_t(definedSize)) return HRESULT(0x80040E57u);  // too long
            out = std::move(s);
            return S_OK;
        }
        default:
            break;
    }
    // Untyped column: keep the value's own kind.
    switch (v.vt) {
        case VT_R4:
        case VT_R8:
        case VT_DATE:
        case VT_CY:
            if (FAILED(convert(VT_R8))) return adErrDataConversion;
            out = c.dblVal;
            return S_OK;
        case VT_BSTR:
            out = FromBstr(v.bstrVal);
            return S_OK;
        default:
            if (FAILED(convert(VT_I8))) return adErrDataConversion;
            out = std::int64_t(c.llVal);
            return S_OK;
    }
}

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

struct Column {
    std::u16string name;
    std::string originColumn;  // column of the base table; empty when computed
    LONG type = adVariant;
    LONG definedSize = 0;
    LONG attributes = 0;
};

class FieldImpl final : public Object<Field> {
public:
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

class FieldsImpl final : public Object<Fields> {
public:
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
        if (db_) sqlite3_busy_timeout(db_->db, t > 2000000 ? INT32_MAX : int(t) * 1000);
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
        // SQLite transactions are always serializable; every level is accepted.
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
    HRESULT BeginTrans(LONG* level) override;
    HRESULT CommitTrans() override;
    HRESULT RollbackTrans() override;

    std::shared_ptr<Database> database() const { return db_; }

private:
    std::u16string connectionString_;
    LONG commandTimeout_ = 30;
    LONG cursorLocation_ = adUseServer;
    LONG isolation_ = adXactCursorStability;
    std::shared_ptr<Database> db_;
};

// Opens the database a connection string names.
HRESULT OpenDatabase(const std::u16string& connectionString, std::shared_ptr<Database>& out) {
    std::string provider, source, mode;
    const std::string cs = Utf16ToAnsi(connectionString);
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
    const std::string path = zl::ToNativePath(source.c_str());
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
    const int flags = (db->readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
    // Jet never creates a database on open: a missing file is an error.
    if (sqlite3_open_v2(path.c_str(), &db->db, flags, nullptr) != SQLITE_OK) return E_FAIL;
    if (!UseCodePageNoCase(db->db, !db->readOnly)) return E_FAIL;
    // Reading the schema proves the file is a database at all.
    if (sqlite3_exec(db->db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK)
        return E_FAIL;
    sqlite3_extended_result_codes(db->db, 1);
    out = std::move(db);
    return S_OK;
}

HRESULT ConnectionImpl::Open(BSTR cs, BSTR, BSTR, LONG) {
    if (db_) return adErrObjectOpen;
    if (cs && SysStringLen(cs)) connectionString_ = FromBstr(cs);
    std::shared_ptr<Database> db;
    HRESULT hr = OpenDatabase(connectionString_, db);
    if (FAILED(hr)) return hr;
    db_ = std::move(db);
    put_CommandTimeout(commandTimeout_);
    return S_OK;
}

HRESULT ConnectionImpl::BeginTrans(LONG* level) {
    if (!db_) return adErrObjectClosed;
    const std::string sql = "SAVEPOINT zl_" + std::to_string(db_->transactionLevel + 1);
    if (sqlite3_exec(db_->db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return E_FAIL;
    ++db_->transactionLevel;
    if (level) *level = db_->transactionLevel;
    return S_OK;
}

HRESULT ConnectionImpl::CommitTrans() {
    if (!db_) return adErrObjectClosed;
    if (db_->transactionLevel == 0) return HRESULT(0x800A0CAEu);  // no transaction is active
    if (auto hr = faults::Check("ado.commit")) return *hr;
    const std::string sql = "RELEASE zl_" + std::to_string(db_->transactionLevel);
    if (sqlite3_exec(db_->db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        return MapSqliteError(sqlite3_errcode(db_->db), db_->db);
    --db_->transactionLevel;
    return S_OK;
}

HRESULT ConnectionImpl::RollbackTrans() {
    if (!db_) return adErrObjectClosed;
    if (db_->transactionLevel == 0) return HRESULT(0x800A0CAEu);
    const std::string name = "zl_" + std::to_string(db_->transactionLevel);
    const std::string sql = "ROLLBACK TO " + name + "; RELEASE " + name;
    if (sqlite3_exec(db_->db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return E_FAIL;
    --db_->transactionLevel;
    return S_OK;
}

// ---------------------------------------------------------------------------
// Recordset
// ---------------------------------------------------------------------------
struct Row {
    std::int64_t rowid = 0;  // 0 for a row that is not (yet) in the table
    LONG bookmark = 0;
    std::vector<Cell> cells;
};

class RecordsetImpl final : public Object<_Recordset> {
public:
    ~RecordsetImpl() override {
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
    HRESULT Close() override {
        if (!open_) return adErrObjectClosed;
        open_ = false;
        rows_.clear();
        columns_.clear();
        db_.reset();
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
    HRESULT MoveFirst() override { return MoveTo(0, true); }
    HRESULT MoveLast() override { return MoveTo(LONG(rows_.size()) - 1, true); }
    HRESULT MoveNext() override {
        if (!open_) return adErrObjectClosed;
        if (AtEof()) return adErrNoCurrentRecord;
        return MoveTo(currentDeleted_ ? pos_ : pos_ + 1, false);
    }
    HRESULT MovePrevious() override {
        if (!open_) return adErrObjectClosed;
        if (AtBof()) return adErrNoCurrentRecord;
        return MoveTo(pos_ - 1, false);
    }
    HRESULT Move(LONG n, VARIANT start) override;
    HRESULT get_AbsolutePosition(LONG* p) override {
        if (!p) return E_POINTER;
        if (!open_) return adErrObjectClosed;
        if (rows_.empty()) *p = adPosUnknown;
        else if (AtBof()) *p = adPosBOF;
        else if (AtEof()) *p = adPosEOF;
        else *p = pos_ + 1;
        return S_OK;
    }
    HRESULT put_AbsolutePosition(LONG position) override {
        if (!open_) return adErrObjectClosed;
        if (position < 1 || size_t(position) > rows_.size()) return adErrInvalidArgument;
        return MoveTo(position - 1, true);
    }
    HRESULT get_Bookmark(VARIANT* pv) override {
        if (!pv) return E_POINTER;
        if (!open_) return adErrObjectClosed;
        if (!HasCurrent()) return adErrNoCurrentRecord;
        VariantInit(pv);
        pv->vt = VT_R8;  // Jet bookmarks are doubles
        pv->dblVal = rows_[size_t(pos_)].bookmark;
        return S_OK;
    }
    HRESULT put_Bookmark(VARIANT v) override {
        if (!open_) return adErrObjectClosed;
        LONG index = FindBookmark(v);
        if (index < 0) return adErrInvalidArgument;
        return MoveTo(index, true);
    }
    HRESULT get_RecordCount(LONG* p) override {
        if (!p) return E_POINTER;
        if (!open_) return adErrObjectClosed;
        *p = cursorType_ == adOpenForwardOnly && cursorLocation_ != adUseClient ? -1 : LONG(rows_.size());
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
    HRESULT Cancel() override { return S_OK; }
    HRESULT Find(BSTR criteria, LONG skip, LONG direction, VARIANT start) override;
    HRESULT get_Sort(BSTR* p) override {
        if (!p) return E_POINTER;
        *p = ToBstr(sort_);
        return S_OK;
    }
    HRESULT put_Sort(BSTR criteria) override;

    // --- used by fields and the connection
    HRESULT OpenFromStatement(std::shared_ptr<Database> db, const std::string& sql, sqlite3_stmt* stmt);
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
    bool AtBof() const { return rows_.empty() || pos_ < 0; }
    bool AtEof() const { return rows_.empty() || (pos_ >= LONG(rows_.size()) && !currentDeleted_); }
    bool HasCurrent() const { return !rows_.empty() && pos_ >= 0 && pos_ < LONG(rows_.size()) && !currentDeleted_; }
    HRESULT MoveTo(LONG index, bool absolute);
    HRESULT SaveEdit();
    HRESULT Load(sqlite3_stmt* stmt);
    LONG FindBookmark(const VARIANT& v) const;
    Row& EditRow();
    HRESULT ReloadRow(Row& row);

    // The statement text of the last saved edit and what it was built for.
    bool lastEditAdding_ = false;
    std::vector<size_t> lastEditColumns_;
    std::string lastEditSql_;

    bool open_ = false;
    LONG cursorLocation_ = adUseServer;
    LONG cursorType_ = adOpenForwardOnly;
    LONG lockType_ = adLockReadOnly;
    LONG editMode_ = adEditNone;
    ConnectionImpl* connection_ = nullptr;  // counted reference, when opened on an object
    std::u16string connectionString_;
    std::shared_ptr<Database> db_;
    std::string sql_;         // the statement as run (after the Jet rewrite)
    std::string baseTable_;   // empty: read-only
    bool hasRowid_ = false;
    std::vector<Column> columns_;
    std::vector<Row> rows_;
    LONG pos_ = -1;
    bool currentDeleted_ = false;
    std::optional<Row> edit_;  // the edit buffer of the current (or new) row
    std::vector<bool> dirty_;
    LONG nextBookmark_ = 1;
    std::u16string sort_;
};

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

HRESULT RecordsetImpl::Open(VARIANT source, VARIANT activeConnection, LONG cursorType, LONG lockType, LONG) {
    if (open_) return adErrObjectOpen;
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
        HRESULT hr = OpenDatabase(connectionString_, db);
        if (FAILED(hr)) return hr;
    } else {
        return adErrInvalidConnection;
    }
    std::string sql = RewriteJetSql(Utf8(source.bstrVal));
    // A bare table name opens the whole table, as adCmdTable does.
    if (sql.find_first_of(" \t\r\n") == std::string::npos) sql = "SELECT * FROM \"" + sql + "\"";

    Statement st;
    hasRowid_ = false;
    if (lockType_ != adLockReadOnly) {
        const std::string withRowid = WithRowid(sql);
        if (!withRowid.empty() && SUCCEEDED(PrepareOne(db->db, withRowid, st))) {
            hasRowid_ = true;
            sql = withRowid;
        }
    }
    if (!hasRowid_) {
        HRESULT hr = PrepareOne(db->db, sql, st);
        if (FAILED(hr)) return hr;
    }
    if (sqlite3_stmt_readonly(st.stmt) == 0) return adErrInvalidArgument;  // only queries open a recordset
    return OpenFromStatement(db, sql, st.stmt);
}

HRESULT RecordsetImpl::OpenFromStatement(std::shared_ptr<Database> db, const std::string& sql, sqlite3_stmt* stmt) {
    db_ = std::move(db);
    sql_ = sql;
    columns_.clear();
    lastEditColumns_.clear();
    lastEditSql_.clear();
    baseTable_.clear();
    const int first = hasRowid_ ? 1 : 0;
    const int n = sqlite3_column_count(stmt);
    std::string table;
    bool oneTable = hasRowid_;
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
    if (oneTable && !table.empty() && lockType_ != adLockReadOnly && !db_->readOnly) {
        baseTable_ = table;
        for (auto& c : columns_)
            if (!c.originColumn.empty()) c.attributes |= adFldUpdatable;
    }
    HRESULT hr = Load(stmt);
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

HRESULT RecordsetImpl::Load(sqlite3_stmt* stmt) {
    rows_.clear();
    const int first = hasRowid_ ? 1 : 0;
    const int n = sqlite3_column_count(stmt);
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        Row row;
        row.bookmark = nextBookmark_++;
        if (hasRowid_) row.rowid = sqlite3_column_int64(stmt, 0);
        row.cells.reserve(size_t(n - first));
        for (int i = first; i < n; ++i) row.cells.push_back(ReadCell(stmt, i));
        rows_.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) return MapSqliteError(rc, sqlite3_db_handle(stmt));
    pos_ = rows_.empty() ? -1 : 0;
    currentDeleted_ = false;
    return S_OK;
}

HRESULT RecordsetImpl::Requery(LONG) {
    if (!open_) return adErrObjectClosed;
    HRESULT hr = SaveEdit();
    if (FAILED(hr)) return hr;
    Statement st;
    hr = PrepareOne(db_->db, sql_, st);
    if (FAILED(hr)) return hr;
    hr = Load(st.stmt);
    if (SUCCEEDED(hr) && !sort_.empty()) {
        std::u16string sort = sort_;
        BSTR b = ToBstr(sort);
        hr = put_Sort(b);
        SysFreeString(b);
    }
    return hr;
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
        edit_ = rows_[size_t(pos_)];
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
    const Row& row = edit_ ? *edit_ : rows_[size_t(pos_)];
    return CellToVariant(row.cells[size_t(field)], columns_[size_t(field)].type, out);
}

HRESULT RecordsetImpl::PutValue(int field, const VARIANT& value) {
    if (!open_) return adErrObjectClosed;
    if (field < 0 || field >= FieldCount()) return adErrItemNotFound;
    if (!HasCurrent()) return adErrNoCurrentRecord;
    const Column& c = columns_[size_t(field)];
    if (baseTable_.empty() || !(c.attributes & adFldUpdatable)) return adErrFeatureNotAvailable;
    Cell cell;
    HRESULT hr = VariantToCell(value, c.type, c.definedSize, cell);
    if (FAILED(hr)) return hr;
    Row& row = EditRow();
    row.cells[size_t(field)] = std::move(cell);
    dirty_[size_t(field)] = true;
    return S_OK;
}

HRESULT RecordsetImpl::AppendChunk(int field, const VARIANT& data) {
    if (!open_) return adErrObjectClosed;
    if (field < 0 || field >= FieldCount()) return adErrItemNotFound;
    if (!HasCurrent()) return adErrNoCurrentRecord;
    const Column& c = columns_[size_t(field)];
    if (!(c.attributes & adFldLong)) return adErrFeatureNotAvailable;
    Cell chunk;
    HRESULT hr = VariantToCell(data, c.type, 0, chunk);
    if (FAILED(hr)) return hr;
    Row& row = EditRow();
    Cell& cell = row.cells[size_t(field)];
    if (auto* add = std::get_if<std::u16string>(&chunk)) {
        if (auto* s = std::get_if<std::u16string>(&cell)) *s += *add;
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
    const Row& row = edit_ ? *edit_ : rows_[size_t(pos_)];
    const Cell& c = row.cells[size_t(field)];
    if (auto* s = std::get_if<std::u16string>(&c)) return LONG(s->size() * 2);
    if (auto* b = std::get_if<std::vector<BYTE>>(&c)) return LONG(b->size());
    if (std::holds_alternative<std::monostate>(c)) return 0;
    return columns_[size_t(field)].definedSize;
}

HRESULT RecordsetImpl::AddNew(VARIANT fieldList, VARIANT values) {
    if (!open_) return adErrObjectClosed;
    if (baseTable_.empty()) return adErrFeatureNotAvailable;
    HRESULT hr = SaveEdit();
    if (FAILED(hr)) return hr;
    Row row;
    row.bookmark = nextBookmark_++;
    row.cells.assign(columns_.size(), std::monostate{});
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
        if (!columns_[i].originColumn.empty()) row.cells[i] = ReadCell(st.stmt, int(i));
    return S_OK;
}

HRESULT RecordsetImpl::SaveEdit() {
    if (!edit_) return S_OK;
    const bool adding = editMode_ == adEditAdd;
    std::vector<size_t> cols;
    for (size_t i = 0; i < columns_.size(); ++i)
        if (dirty_[i] && !columns_[i].originColumn.empty()) cols.push_back(i);
    if (auto hr = faults::Check("ado.update")) return *hr;  // the edit stays pending, as after a refused write
    std::string sql;
    // Rows added one after the other write the same columns: the text of the
    // last statement is reused.
    if (adding == lastEditAdding_ && !lastEditSql_.empty() && cols == lastEditColumns_) {
        sql = lastEditSql_;
    } else if (adding) {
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
    const Row* original = nullptr;
    if (!adding)
        for (const Row& r : rows_)
            if (r.bookmark == edit_->bookmark) original = &r;
    lastEditAdding_ = adding;
    lastEditColumns_ = cols;
    lastEditSql_ = sql;
    if (!sql.empty()) {
        CachedStatement st;
        HRESULT hr = PrepareCached(*db_, sql, st);
        if (FAILED(hr)) return hr;
        int k = 1;
        for (size_t i : cols) BindCell(st.stmt, k++, edit_->cells[i]);
        if (!adding) {
            sqlite3_bind_int64(st.stmt, k++, edit_->rowid);
            for (size_t i : cols) BindCell(st.stmt, k++, original ? original->cells[i] : Cell{});
        }
        const int rc = sqlite3_step(st.stmt);
        if (rc != SQLITE_DONE) return MapSqliteError(rc, db_->db);
        if (adding) edit_->rowid = sqlite3_last_insert_rowid(db_->db);
        else if (sqlite3_changes(db_->db) == 0) return DB_E_CONCURRENCYVIOLATION;  // the edit stays pending
    }
    Row saved = std::move(*edit_);
    edit_.reset();
    editMode_ = adEditNone;
    // Picks up defaults the table filled in, unless every column was written.
    size_t tableColumns = 0;
    for (const auto& c : columns_) tableColumns += !c.originColumn.empty();
    if (adding && cols.size() < tableColumns) ReloadRow(saved);
    // The edited row is the current one unless the caller moved by bookmark.
    if (pos_ >= 0 && size_t(pos_) < rows_.size() && rows_[size_t(pos_)].bookmark == saved.bookmark) {
        rows_[size_t(pos_)] = std::move(saved);
        return S_OK;
    }
    for (auto& r : rows_)
        if (r.bookmark == saved.bookmark) {
            r = std::move(saved);
            break;
        }
    return S_OK;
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
    if (baseTable_.empty()) return adErrFeatureNotAvailable;
    if (!HasCurrent()) return adErrNoCurrentRecord;
    if (editMode_ == adEditAdd) return CancelUpdate();
    edit_.reset();
    editMode_ = adEditNone;
    if (auto hr = faults::Check("ado.update")) return *hr;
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

// --- Find and Sort ----------------------------------------------------------

struct Criterion {
    int field = -1;
    std::string op;
    Cell literal;
    bool isDate = false;
};

// Parses "column op literal": op is =, <>, <, >, <=, >= or LIKE; the literal
// is a quoted text ('' inside stands for '), a #date#, or a number.
HRESULT ParseCriterion(const RecordsetImpl& rs, const std::u16string& text, Criterion& out) {
    size_t i = 0;
    auto skip = [&] {
        while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
    };
    skip();
    std::u16string name;
    if (i < text.size() && text[i] == u'[') {
        const size_t close = text.find(u']', i);
        if (close == std::u16string::npos) return adErrInvalidArgument;
        name = text.substr(i + 1, close - i - 1);
        i = close + 1;
    } else {
        while (i < text.size() && text[i] != u' ' && text[i] != u'=' && text[i] != u'<' && text[i] != u'>')
            name += text[i++];
    }
    skip();
    std::string op;
    while (i < text.size() && (text[i] == u'=' || text[i] == u'<' || text[i] == u'>')) op += char(text[i++]);
    if (op.empty() && text.size() >= i + 4) {
        if (zl::CompareNoCase(text.substr(i, 4), u"like") == 0) {
            op = "like";
            i += 4;
        }
    }
    if (op != "=" && op != "<>" && op != "<" && op != ">" && op != "<=" && op != ">=" && op != "like")
        return adErrInvalidArgument;
    skip();
    if (i >= text.size()) return adErrInvalidArgument;
    if (text[i] == u'\'' || text[i] == u'"') {
        const char16_t q = text[i++];
        std::u16string lit;
        for (;;) {
            if (i >= text.size()) return adErrInvalidArgument;
            if (text[i] == q) {
                if (i + 1 < text.size() && text[i + 1] == q) {
                    lit += q;
                    i += 2;
                    continue;
                }
                ++i;
                break;
            }
            lit += text[i++];
        }
        out.literal = lit;
    } else if (text[i] == u'#') {
        const size_t close = text.find(u'#', i + 1);
        if (close == std::u16string::npos) return adErrInvalidArgument;
        const std::u16string lit = text.substr(i + 1, close - i - 1);
        VARIANT s, d;
        VariantInit(&s);
        VariantInit(&d);
        s.vt = VT_BSTR;
        s.bstrVal = ToBstr(lit);
        HRESULT hr = VariantChangeType(&d, &s, 0, VT_DATE);
        VariantClear(&s);
        if (FAILED(hr)) return adErrInvalidArgument;
        out.literal = d.date;
        out.isDate = true;
        i = close + 1;
    } else {
        std::u16string lit;
        while (i < text.size() && text[i] != u' ') lit += text[i++];
        const std::string n = Utf16ToUtf8(lit);
        char* end = nullptr;
        const double v = std::strtod(n.c_str(), &end);
        if (end == n.c_str() || *end) return adErrInvalidArgument;
        out.literal = v;
    }
    skip();
    if (i != text.size()) return adErrInvalidArgument;
    VARIANT idx;
    VariantInit(&idx);
    idx.vt = VT_BSTR;
    idx.bstrVal = ToBstr(name);
    out.field = rs.FieldIndex(idx);
    VariantClear(&idx);
    if (out.field < 0) return adErrItemNotFound;
    out.op = op;
    return S_OK;
}

bool LikeMatch(const std::u16string& s, size_t si, const std::u16string& p, size_t pi) {
    for (; pi < p.size(); ++pi, ++si) {
        const char16_t c = p[pi];
        if (c == u'*' || c == u'%') {
            for (size_t k = si; k <= s.size(); ++k)
                if (LikeMatch(s, k, p, pi + 1)) return true;
            return false;
        }
        if (si >= s.size()) return false;
        if (c != u'?' && c != u'_' && zl::CompareNoCase(std::u16string_view(&c, 1), std::u16string_view(&s[si], 1)) != 0) return false;
    }
    return si == s.size();
}

// Compares a stored cell with a criterion; null never matches.
bool Matches(const Cell& cell, const Criterion& c) {
    if (std::holds_alternative<std::monostate>(cell)) return false;
    int cmp;
    if (auto* lit = std::get_if<std::u16string>(&c.literal)) {
        std::u16string value;
        if (auto* s = std::get_if<std::u16string>(&cell)) value = *s;
        else if (auto* i = std::get_if<std::int64_t>(&cell)) value = Utf8ToUtf16(std::to_string(*i));
        else return false;
        if (c.op == "like") return LikeMatch(value, 0, *lit, 0);
        cmp = CompareNoCase(value, *lit);
    } else {
        double value;
        if (auto* i = std::get_if<std::int64_t>(&cell)) value = double(*i);
        else if (auto* d = std::get_if<double>(&cell)) value = *d;
        else if (auto* s = std::get_if<std::u16string>(&cell)) {
            const std::string t = Utf16ToUtf8(*s);
            char* end = nullptr;
            value = std::strtod(t.c_str(), &end);
            if (end == t.c_str()) return false;
        } else return false;
        const double literal = std::get<double>(c.literal);
        cmp = value < literal ? -1 : (value > literal ? 1 : 0);
        if (c.op == "like") return cmp == 0;
    }
    if (c.op == "=") return cmp == 0;
    if (c.op == "<>") return cmp != 0;
    if (c.op == "<") return cmp < 0;
    if (c.op == ">") return cmp > 0;
    if (c.op == "<=") return cmp <= 0;
    return cmp >= 0;
}

HRESULT RecordsetImpl::Find(BSTR criteria, LONG skip, LONG direction, VARIANT start) {
    if (!open_) return adErrObjectClosed;
    if (!criteria) return adErrInvalidArgument;
    if (direction != adSearchForward && direction != adSearchBackward) return adErrInvalidArgument;
    if (skip < 0) return adErrInvalidArgument;
    Criterion c;
    HRESULT hr = ParseCriterion(*this, FromBstr(criteria), c);
    if (FAILED(hr)) return hr;
    hr = SaveEdit();
    if (FAILED(hr)) return hr;
    LONG from = pos_;
    if (!IsMissing(start)) {
        from = FindBookmark(start);
        if (from < 0) return adErrInvalidArgument;
    } else if (!HasCurrent() && !currentDeleted_) {
        return adErrNoCurrentRecord;
    }
    const LONG n = LONG(rows_.size());
    currentDeleted_ = false;
    if (direction == adSearchForward) {
        for (long long i = static_cast<long long>(from) + skip; i < n; ++i)
            if (i >= 0 && Matches(rows_[size_t(i)].cells[size_t(c.field)], c)) {
                pos_ = LONG(i);
                return S_OK;
            }
        pos_ = n;  // not found: at the end
    } else {
        for (long long i = static_cast<long long>(from) - skip; i >= 0; --i)
            if (i < n && Matches(rows_[size_t(i)].cells[size_t(c.field)], c)) {
                pos_ = LONG(i);
                return S_OK;
            }
        pos_ = -1;  // not found: before the start
    }
    return S_OK;
}

HRESULT RecordsetImpl::put_Sort(BSTR criteria) {
    if (!open_) return adErrObjectClosed;
    HRESULT hr = SaveEdit();
    if (FAILED(hr)) return hr;
    const std::u16string text = FromBstr(criteria);
    struct Key {
        int field;
        bool descending;
    };
    std::vector<Key> keys;
    size_t startPos = 0;
    while (startPos < text.size()) {
        size_t end = text.find(u',', startPos);
        if (end == std::u16string::npos) end = text.size();
        std::string part = Trim(Utf16ToUtf8(text.substr(startPos, end - startPos)));
        startPos = end + 1;
        if (part.empty()) continue;
        bool desc = false;
        const std::string l = Lower(part);
        if (l.size() > 5 && l.compare(l.size() - 5, 5, " desc") == 0) {
            desc = true;
            part = Trim(part.substr(0, part.size() - 5));
        } else if (l.size() > 4 && l.compare(l.size() - 4, 4, " asc") == 0) {
            part = Trim(part.substr(0, part.size() - 4));
        }
        if (part.size() >= 2 && part.front() == '[' && part.back() == ']') part = part.substr(1, part.size() - 2);
        VARIANT idx;
        VariantInit(&idx);
        idx.vt = VT_BSTR;
        idx.bstrVal = ToBstr(Utf8ToUtf16(part));
        const int f = FieldIndex(idx);
        VariantClear(&idx);
        if (f < 0) return adErrItemNotFound;
        keys.push_back({f, desc});
    }
    auto rank = [](const Cell& c) { return int(c.index()); };
    auto less = [&](const Row& a, const Row& b) {
        for (const Key& k : keys) {
            const Cell& x = a.cells[size_t(k.field)];
            const Cell& y = b.cells[size_t(k.field)];
            int cmp = 0;
            const bool xn = std::holds_alternative<std::int64_t>(x) || std::holds_alternative<double>(x);
            const bool yn = std::holds_alternative<std::int64_t>(y) || std::holds_alternative<double>(y);
            if (xn && yn) {
                const double dx = std::holds_alternative<double>(x) ? std::get<double>(x) : double(std::get<std::int64_t>(x));
                const double dy = std::holds_alternative<double>(y) ? std::get<double>(y) : double(std::get<std::int64_t>(y));
                cmp = dx < dy ? -1 : (dx > dy ? 1 : 0);
            } else if (std::holds_alternative<std::u16string>(x) && std::holds_alternative<std::u16string>(y)) {
                cmp = CompareNoCase(std::get<std::u16string>(x), std::get<std::u16string>(y));
            } else {
                cmp = rank(x) < rank(y) ? -1 : (rank(x) > rank(y) ? 1 : 0);  // nulls first
            }
            if (cmp != 0) return k.descending ? cmp > 0 : cmp < 0;
        }
        return false;
    };
    std::stable_sort(rows_.begin(), rows_.end(), less);
    sort_ = text;
    pos_ = rows_.empty() ? -1 : 0;
    currentDeleted_ = false;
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

// --- Execute ------------------------------------------------------------------

HRESULT ConnectionImpl::ExecuteWithParams(BSTR text, const VARIANT* params, LONG count, VARIANT* affected,
                                          _Recordset** rs) {
    if (rs) *rs = nullptr;
    if (!db_) return adErrObjectClosed;
    if (!text) return adErrInvalidArgument;
    if (count < 0 || (count > 0 && !params)) return adErrInvalidArgument;
    if (auto hr = faults::Check("ado.execute")) return *hr;
    const std::string sql = RewriteJetSql(Utf8(text));
    Statement st;
    HRESULT hr = PrepareOne(db_->db, sql, st);
    if (FAILED(hr)) return hr;
    if (sqlite3_bind_parameter_count(st.stmt) != count) return adErrInvalidArgument;
    for (LONG i = 0; i < count; ++i) {
        hr = BindVariant(st.stmt, int(i) + 1, params[i]);
        if (FAILED(hr)) return hr;
    }
    if (sqlite3_column_count(st.stmt) > 0) {
        auto* r = new RecordsetImpl;
        r->put_CursorLocation(adUseClient);
        r->put_CursorType(adOpenStatic);
        hr = r->OpenFromStatement(db_, sql, st.stmt);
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
    const int rc = sqlite3_step(st.stmt);
    if (rc != SQLITE_DONE) return MapSqliteError(rc, db_->db);
    if (affected) {
        VariantInit(affected);
        affected->vt = VT_I4;
        affected->lVal = LONG(sqlite3_changes(db_->db));
    }
    return S_OK;
}

}  // namespace

// ---------------------------------------------------------------------------
// public entry points
// ---------------------------------------------------------------------------
std::string RewriteJetSql(const std::string& sql) {
    const std::string l = Lower(sql);
    size_t p = l.find_first_not_of(" \t\r\n");
    if (p == std::string::npos) return sql;
    // "DELETE * FROM t" -> "DELETE FROM t"
    if (l.compare(p, 6, "delete") == 0) {
        size_t q = l.find_first_not_of(" \t\r\n", p + 6);
        if (q != std::string::npos && l[q] == '*') {
            size_t r = l.find_first_not_of(" \t\r\n", q + 1);
            if (r != std::string::npos && l.compare(r, 4, "from") == 0) return sql.substr(0, p + 6) + " " + sql.substr(r);
        }
        return sql;
    }
    // "SELECT [DISTINCT] TOP n rest" -> "SELECT [DISTINCT] rest LIMIT n"
    if (l.compare(p, 6, "select") == 0) {
        size_t q = l.find_first_not_of(" \t\r\n", p + 6);
        if (q == std::string::npos) return sql;
        if (l.compare(q, 9, "distinct ") == 0) q = l.find_first_not_of(" \t\r\n", q + 8);
        if (q == std::string::npos || l.compare(q, 4, "top ") != 0) return sql;
        size_t n = l.find_first_not_of(" \t\r\n", q + 3);
        size_t e = n;
        while (e < l.size() && std::isdigit(static_cast<unsigned char>(l[e]))) ++e;
        if (e == n) return sql;
        const std::string count = sql.substr(n, e - n);
        std::string rest = sql.substr(0, q) + Trim(sql.substr(e));
        while (!rest.empty() && (rest.back() == ';' || std::isspace(static_cast<unsigned char>(rest.back()))))
            rest.pop_back();
        return rest + " LIMIT " + count;
    }
    return sql;
}

HRESULT CreateConnection(_Connection** out) {
    if (!out) return E_POINTER;
    *out = new ConnectionImpl;
    return S_OK;
}

HRESULT CreateRecordset(_Recordset** out) {
    if (!out) return E_POINTER;
    *out = new RecordsetImpl;
    return S_OK;
}

namespace {

// Class factory of the two creatable classes; lives as long as the process.
class Factory final : public IClassFactory {
public:
    explicit Factory(bool connection) : connection_(connection) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IUnknown::iid || riid == IClassFactory::iid) {
            *ppv = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        IUnknown* object = nullptr;
        if (connection_) {
            _Connection* c = nullptr;
            CreateConnection(&c);
            object = c;
        } else {
            _Recordset* r = nullptr;
            CreateRecordset(&r);
            object = r;
        }
        const HRESULT hr = object->QueryInterface(riid, ppv);
        object->Release();
        return hr;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    bool connection_;
};

// The classes are part of the platform, so they are in the class table from
// the moment the platform is loaded.
struct Registration {
    Registration() {
        static Factory connection(true), recordset(false);
        zl::RegisterClassObject(CLSID_AdoConnection, &connection);
        zl::RegisterClassObject(CLSID_AdoRecordset, &recordset);
    }
} g_registration;

}  // namespace

}  // namespace zl::ado
