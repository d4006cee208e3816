// The ADO layer's conversions: SQLite's results and errors into ADO's, stored
// cells to and from VARIANTs, declared column types into ADO's data types, and
// the prepared statements a database keeps.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory_resource>
#include <utility>

#include "ado_internal.h"

namespace zl::ado::detail {

// ---------------------------------------------------------------------------
// small helpers
// ---------------------------------------------------------------------------
namespace {

// Text columns declared COLLATE NOCASE (the route database's names) compare
// as Jet compares them: by the code page's comparison without case, Cyrillic
// included, where SQLite's own NOCASE folds ASCII only.
int NoCaseCollation(void*, int lengthA, const void* a, int lengthB, const void* b) {
    return zl::Utf8CompareNoCase(std::string_view(static_cast<const char*>(a), size_t(lengthA)),
                                 std::string_view(static_cast<const char*>(b), size_t(lengthB)));
}

// The first column of the first row of a query; `otherwise` when there is none.
int QueryInt(sqlite3* db, const char* sql, int otherwise) {
    sqlite3_stmt* st = nullptr;
    int value = otherwise;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        value = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    return value;
}

}  // namespace

// The database keeps the version of the order its NOCASE indexes were built
// under (user_version).  Only a writable open of a database with indexes
// built under another order (SQLite's own NOCASE is 0) rebuilds them, in one
// transaction with the new version; every other open writes nothing (a file
// without indexes, an empty one included, stays as it is).  A rebuild that
// fails (another process holds the database) is tried again at the next
// writable open.
bool UseCodePageNoCase(sqlite3* db, bool reindex) {
    if (sqlite3_create_collation(db, "NOCASE", SQLITE_UTF8, nullptr, &NoCaseCollation) != SQLITE_OK) return false;
    if (!reindex || QueryInt(db, "PRAGMA user_version", -1) == zl::kNoCaseOrderVersion ||
        QueryInt(db, "SELECT count(*) FROM sqlite_master WHERE type = 'index'", 0) == 0)
        return true;
    // The rebuild can wait for the next open; it does not hold this one up
    // while another process writes (the caller sets the wait again).
    sqlite3_busy_timeout(db, 0);
    const std::string rebuild = "BEGIN IMMEDIATE; REINDEX NOCASE; PRAGMA user_version = " +
                                std::to_string(zl::kNoCaseOrderVersion) + "; COMMIT";
    if (sqlite3_exec(db, rebuild.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK && !sqlite3_get_autocommit(db))
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return true;
}

// ASCII only, and apart from the locale: the text here is UTF-8 SQL and
// connection strings, searched for keywords; names and values compare
// through the code page's NOCASE collation above.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

namespace {

// The refusals this thread's calls met: how many, and the last.
struct ThreadRefusals {
    unsigned long long count = 0;
    HRESULT last = S_OK;
};
thread_local ThreadRefusals tRefusals;

}  // namespace

HRESULT Refused(HRESULT hr) {
    if (hr == adErrDatabaseBusy || hr == adErrDiskFull || hr == DB_E_READONLY) {
        ++tRefusals.count;
        tRefusals.last = hr;
    }
    return hr;
}

HRESULT MapSqliteError(int rc, sqlite3* db) {
    const char* msg = db ? sqlite3_errmsg(db) : "";
    switch (rc & 0xFF) {
        case SQLITE_CONSTRAINT:
            return DB_E_INTEGRITYVIOLATION;
        case SQLITE_READONLY:
            return Refused(DB_E_READONLY);
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return Refused(adErrDatabaseBusy);
        case SQLITE_FULL:
            return Refused(adErrDiskFull);
        case SQLITE_ERROR:
            return std::strstr(msg, "no such table") ? DB_E_NOTABLE : DB_E_ERRORSINCOMMAND;
        default:
            return E_FAIL;
    }
}

// ---------------------------------------------------------------------------
// prepared statements
// ---------------------------------------------------------------------------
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

HRESULT PrepareCached(Database& d, const std::string& sql, CachedStatement& out) {
    auto it = d.cached.find(sql);
    if (it != d.cached.end()) {
        out.stmt = it->second;
        return S_OK;
    }
    Statement st;
    HRESULT hr = PrepareOne(d.db, sql, st);
    if (FAILED(hr)) return hr;
    if (d.cached.size() >= Database::kCachedStatements) d.clearCache();
    out.stmt = d.cached[sql] = std::exchange(st.stmt, nullptr);
    return S_OK;
}

HRESULT TakeStatement(Database& d, const std::string& sql, sqlite3_stmt** out) {
    *out = nullptr;
    if (const auto it = d.cached.find(sql); it != d.cached.end()) {
        *out = it->second;
        d.cached.erase(it);
        sqlite3_reset(*out);
        sqlite3_clear_bindings(*out);
        return S_OK;
    }
    Statement st;
    const HRESULT hr = PrepareOne(d.db, sql, st);
    if (FAILED(hr)) return hr;
    *out = std::exchange(st.stmt, nullptr);
    return S_OK;
}

void GiveBackStatement(Database* d, const std::string& sql, sqlite3_stmt* stmt, bool keep) {
    if (!stmt) return;
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    if (keep && d && d->cached.size() < Database::kCachedStatements && d->cached.emplace(sql, stmt).second) return;
    if (d) d->keptColumns.erase(stmt);
    sqlite3_finalize(stmt);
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

HRESULT BindParams(sqlite3_stmt* stmt, const VARIANT* params, LONG count) {
    if (count < 0 || (count > 0 && !params)) return adErrInvalidArgument;
    if (sqlite3_bind_parameter_count(stmt) != count) return adErrInvalidArgument;
    for (LONG i = 0; i < count; ++i) {
        const HRESULT hr = BindVariant(stmt, int(i) + 1, params[i]);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

int BindCell(sqlite3_stmt* stmt, int index, const Cell& c) {
    if (auto* i = std::get_if<std::int64_t>(&c)) return sqlite3_bind_int64(stmt, index, *i);
    if (auto* d = std::get_if<double>(&c)) return sqlite3_bind_double(stmt, index, *d);
    if (auto* s = std::get_if<Text>(&c)) {
        const std::string text = Utf16ToUtf8(*s);
        return sqlite3_bind_text(stmt, index, text.data(), int(text.size()), SQLITE_TRANSIENT);
    }
    if (auto* b = std::get_if<std::vector<BYTE>>(&c))
        return sqlite3_bind_blob(stmt, index, b->data(), int(b->size()), SQLITE_TRANSIENT);
    return sqlite3_bind_null(stmt, index);
}

void ReadCell(sqlite3_stmt* stmt, int col, Cell& out, std::pmr::memory_resource* texts) {
    // Built in the cell: a page of records holds thousands of them.  A
    // number is read from the value found once rather than by a second
    // (locking) column call; the statement belongs to this reader alone.
    sqlite3_value* value = sqlite3_column_value(stmt, col);
    switch (sqlite3_value_type(value)) {
        case SQLITE_INTEGER: out.emplace<std::int64_t>(sqlite3_value_int64(value)); return;
        case SQLITE_FLOAT: out.emplace<double>(sqlite3_value_double(value)); return;
        case SQLITE_TEXT: {
            const std::string_view utf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, col)),
                                        size_t(sqlite3_column_bytes(stmt, col)));
            const std::pmr::polymorphic_allocator<char16_t> letters(texts ? texts : std::pmr::get_default_resource());
            // ASCII, most text there is, is widened where it stays.
            if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
                out.emplace<Text>(utf8.begin(), utf8.end(), letters);
            } else {
                const std::u16string wide = Utf8ToUtf16(utf8);
                out.emplace<Text>(wide.data(), wide.size(), letters);
            }
            return;
        }
        case SQLITE_BLOB: {
            const BYTE* p = static_cast<const BYTE*>(sqlite3_column_blob(stmt, col));
            out.emplace<std::vector<BYTE>>(p, p + sqlite3_column_bytes(stmt, col));
            return;
        }
        default: out.emplace<std::monostate>();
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
    if (NumberToVariant(c, type, out)) return S_OK;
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
    } else if (auto* s = std::get_if<Text>(&c)) {
        raw.vt = VT_BSTR;
        raw.bstrVal = SysAllocStringLen(s->data(), UINT(s->size()));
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
        default: want = raw.vt == VT_I8 ? VARTYPE(VT_I4) : raw.vt; break;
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

// Converts a VARIANT put into a field of the given type into a stored cell;
// `out` is assigned only when the conversion succeeds.
HRESULT VariantToCell(const VARIANT& in, LONG type, LONG definedSize, Cell& out, std::pmr::memory_resource* texts) {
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
    // So is a text for a text field: taken as it stands, without the copies
    // a conversion makes.
    if (in.vt == VT_BSTR && (type == adVarWChar || type == adLongVarWChar)) {
        const size_t n = in.bstrVal ? SysStringLen(in.bstrVal) : 0;
        if (definedSize > 0 && n > size_t(definedSize)) return DB_E_DATAOVERFLOW;
        const char16_t* text = in.bstrVal ? in.bstrVal : u"";
        if (auto* s = std::get_if<Text>(&out)) s->assign(text, n);
        else out.emplace<Text>(text, n, Text::allocator_type(texts ? texts : std::pmr::get_default_resource()));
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
            Text s(zl::BstrView(c.bstrVal));
            VariantClear(&c);
            if (definedSize > 0 && s.size() > size_t(definedSize)) return DB_E_DATAOVERFLOW;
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
            out.emplace<Text>(zl::BstrView(v.bstrVal));
            return S_OK;
        default:
            if (FAILED(convert(VT_I8))) return adErrDataConversion;
            out = std::int64_t(c.llVal);
            return S_OK;
    }
}

}  // namespace zl::ado::detail

namespace zl::ado {

RefusalWatch::RefusalWatch() : since_(detail::tRefusals.count) {}

HRESULT RefusalWatch::Answer(HRESULT hr) const {
    return FAILED(hr) && detail::tRefusals.count != since_ ? detail::tRefusals.last : hr;
}

}  // namespace zl::ado
