// Route database access layer (see RouteDb.h).  Every ADO failure is turned
// into its HRESULT; nothing throws out of these operations.
#include "routes/RouteDb.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/codepage.h"
#include "platform/comrt.h"
#include "platform/oleauto.h"
#include "platform/owners.h"
#include "platform/systime.h"

namespace routes {

// *ppv is set to null before creation, so a caller that ignores the HRESULT does not read a stale
// pointer.
HRESULT CreateAdoObject(REFCLSID clsid, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    return CoCreateInstance(clsid, nullptr, CLSCTX_ALL, riid, ppv);
}

// Wraps the text in single quotes and doubles each quote inside it. For example, it's becomes
// 'it''s', which keeps a name inside one SQL literal.
std::u16string QuoteSqlText(const std::u16string& text) {
    std::u16string r;
    r.reserve(text.size() + 2);
    r += u'\'';
    for (char16_t c : text) {
        if (c == u'\'') r += u'\'';
        r += c;
    }
    r += u'\'';
    return r;
}

// Builds a NameRoute equality criterion for a recordset Find or a WHERE clause, with the name
// quoted as above.
std::u16string RouteNameCriterion(const std::u16string& name) { return u"NameRoute = " + QuoteSqlText(name); }

// Rejects an embedded NUL. Pure ASCII passes without conversion. Any other text passes only when
// zl::Utf16ToAnsiExact converts it whole, otherwise E_ROUTE_NAME_NOT_IN_CODE_PAGE.
HRESULT StoredNameProblem(std::u16string_view name) {
    if (name.find(u'\0') != std::u16string_view::npos) return E_INVALIDARG;
    // ASCII is the same in the code page: the usual name needs no conversion.
    if (std::all_of(name.begin(), name.end(), [](char16_t c) { return c < 0x80; })) return S_OK;
    return zl::Utf16ToAnsiExact(name) ? S_OK : E_ROUTE_NAME_NOT_IN_CODE_PAGE;
}

// Differs from StoredNameProblem only in refusing the empty name, which StoredNameProblem accepts
// for optional texts such as ports.
HRESULT RouteNameProblem(std::u16string_view name) { return name.empty() ? E_INVALIDARG : StoredNameProblem(name); }

// ---------------------------------------------------------------------------
VARIANT MakeBstr(const std::u16string& s) {
    // The returned VARIANT owns a newly allocated BSTR, and the caller must clear it. An embedded
    // NUL is copied, because the length is passed explicitly.
    VARIANT r;
    VariantInit(&r);
    r.vt = VT_BSTR;
    r.bstrVal = SysAllocStringLen(s.data(), UINT(s.size()));
    return r;
}
// A null ANSI pointer is treated as the empty text.
VARIANT MakeBstr(const char* ansi) { return MakeBstr(AnsiToUtf16(ansi ? ansi : "")); }

// Local wall-clock time as an OLE automation date; the result is 0 if the conversion fails.
double NowLocal() {
    SYSTEMTIME st;
    GetLocalTime(&st);
    double d = 0;
    SystemTimeToVariantTime(&st, &d);
    return d;
}

// Same as NowLocal but from the UTC clock.
double NowUtc() {
    SYSTEMTIME st;
    GetSystemTime(&st);
    double d = 0;
    SystemTimeToVariantTime(&st, &d);
    return d;
}

// Empty and null values are refused rather than converted to 0, so a missing field is told apart
// from a zero.
bool ConvertToLong(const VARIANT& v, LONG* out) {
    if (v.vt == VT_EMPTY || v.vt == VT_NULL) return false;
    zl::Variant t;
    if (FAILED(VariantChangeType(t.ptr(), &v, 0, VT_I4))) return false;
    *out = t.ptr()->lVal;
    return true;
}
bool ConvertToDouble(const VARIANT& v, double* out) {
    // A VT_I4 is taken directly, skipping the VARIANT copy that the general conversion would make.
    if (v.vt == VT_I4) return *out = v.lVal, true;  // exact, as the conversion would give
    if (v.vt == VT_EMPTY || v.vt == VT_NULL) return false;
    zl::Variant t;
    if (FAILED(VariantChangeType(t.ptr(), &v, 0, VT_R8))) return false;
    *out = t.ptr()->dblVal;
    return true;
}
// Only VT_BSTR counts as text; no other type is converted. A null BSTR reads as the empty text,
// and out may be null to test the type alone.
bool VarToText(const VARIANT& v, std::u16string* out) {
    if (v.vt != VT_BSTR) return false;
    if (out) out->assign(v.bstrVal ? v.bstrVal : u"", v.bstrVal ? SysStringLen(v.bstrVal) : 0);
    return true;
}

// Up to kInPlace values live inside the object; larger counts use the heap. Zeroing sets every vt
// to VT_EMPTY, so clear can run on untouched slots.
VariantArray::VariantArray(size_t n) : v_(n <= kInPlace ? inPlace_ : new VARIANT[n]), n_(n) {
    std::memset(static_cast<void*>(v_), 0, n * sizeof(VARIANT));  // all VT_EMPTY, as VariantInit leaves them
}
// Every value is emptied before the storage is freed; only heap storage is deleted.
VariantArray::~VariantArray() {
    clear();
    if (v_ != inPlace_) delete[] v_;
}
void VariantArray::clear() {
    for (size_t i = 0; i < n_; ++i) Empty(v_[i]);
}
// ---------------------------------------------------------------------------
// RouteConnection

void RouteConnection::release() {
    // The connection is closed before the reference is dropped, so release always ends the session
    // that this object held.
    if (connection) connection->Close();
    connection.reset();
}

// Any previous connection is closed first, so attaching never leaves two open sessions in one
// object.
void RouteConnection::attach(_Connection* c) {
    release();
    connection = ComPtr<_Connection>(c);
}

// The old connection is released up front. Any failing step returns its HRESULT and leaves this
// object with no connection at all.
HRESULT RouteConnection::connect(const char16_t* connectionString, LONG commandTimeout) {
    release();
    ComPtr<_Connection> c;
    if (FAILED(CreateAdoObject(CLSID_AdoConnection, _Connection::iid, c.put_void())) || !c) return E_FAIL;
    const zl::Bstr cs{std::u16string_view(connectionString ? connectionString : u"")};
    HRESULT hr = c->put_ConnectionString(cs.get());
    // The client cursor location is applied only when clientCursor is set, before the connection
    // opens.
    if (SUCCEEDED(hr) && clientCursor) hr = c->put_CursorLocation(adUseClient);
    if (SUCCEEDED(hr)) hr = c->put_CommandTimeout(commandTimeout);
    if (SUCCEEDED(hr)) hr = c->Open(nullptr, nullptr, nullptr, adConnectUnspecified);
    if (FAILED(hr)) return hr;
    attach(c.get());
    return S_OK;
}

HRESULT RouteConnection::execute(const char* sql) {
    if (!connection) return E_FAIL;
    const zl::Bstr text = zl::Bstr::FromAnsi(sql ? sql : "");
    zl::Variant affected;
    ComPtr<_Recordset> rs;
    const HRESULT hr = connection->Execute(text.get(), affected.put(), adCmdText, rs.put());
    // Failures pass through; any success code is reported as S_OK, and the returned recordset is
    // discarded.
    return FAILED(hr) ? hr : S_OK;
}

HRESULT RouteConnection::execute(const char* sql, const VARIANT* values, LONG count, RouteRecordsetWrapper* rs) {
    if (!connection) return E_FAIL;
    const zl::Bstr text = zl::Bstr::FromAnsi(sql ? sql : "");
    zl::Variant affected;
    ComPtr<_Recordset> rows;
    const HRESULT hr = connection->ExecuteWithParams(text.get(), values, count, affected.put(), rows.put());
    if (FAILED(hr)) return hr;
    // When rs is given, the rows are attached to it; a rowset that does not expose _Recordset
    // turns a successful execute into E_FAIL.
    if (rs && !rs->attach(rows.get())) return E_FAIL;
    return S_OK;
}

HRESULT RouteConnection::read(const char* sql, const VARIANT* values, LONG count, RouteRecordsetWrapper* rs) {
    // Unlike execute, read requires a target wrapper.
    if (!connection || !rs) return E_FAIL;
    const zl::Bstr text = zl::Bstr::FromAnsi(sql ? sql : "");
    ComPtr<_Recordset> rows;
    const HRESULT hr = connection->ExecuteReader(text.get(), values, count, rows.put());
    if (FAILED(hr)) return hr;
    return rs->attach(rows.get()) ? S_OK : E_FAIL;
}

HRESULT RouteConnection::beginTrans() {
    if (!connection) return E_FAIL;
    LONG level = 0;
    // The nesting level reported by BeginTrans is discarded.
    const HRESULT hr = connection->BeginTrans(&level);
    return FAILED(hr) ? hr : S_OK;
}
HRESULT RouteConnection::commitTrans() {
    if (!connection) return E_FAIL;
    const HRESULT hr = connection->CommitTrans();
    return FAILED(hr) ? hr : S_OK;
}
HRESULT RouteConnection::rollbackTrans() {
    if (!connection) return E_FAIL;
    const HRESULT hr = connection->RollbackTrans();
    return FAILED(hr) ? hr : S_OK;
}

// Only an exact S_OK counts as begun.
bool RouteConnection::beginRead() { return connection && connection->BeginRead() == S_OK; }
void RouteConnection::endRead() {
    if (connection) connection->EndRead();
}

// ---------------------------------------------------------------------------
// RouteRecordsetWrapper

RouteRecordsetWrapper::RouteRecordsetWrapper(IUnknown* source, bool clientCursor) : clientCursor(clientCursor) {
    // The bookmark is initialised before attach, because release does not touch it.
    VariantInit(&savedBookmark);
    attach(source);
}

RouteRecordsetWrapper::~RouteRecordsetWrapper() {
    release();
    VariantClear(&savedBookmark);
}

// Releasing first drops the column caches of the previous recordset. The result is false, with the
// wrapper left empty, for a null source or one without _Recordset.
bool RouteRecordsetWrapper::attach(IUnknown* source) {
    release();
    if (!source) return false;
    return SUCCEEDED(source->QueryInterface(_Recordset::iid, recordset.put_void())) && recordset;
}

void RouteRecordsetWrapper::takeNextPage(RouteRecordsetWrapper& next) {
    // The column caches of this wrapper are kept while the recordset is replaced; only the saved
    // bookmark is dropped.
    recordset = std::move(next.recordset);
    VariantClear(&savedBookmark);  // a bookmark of the page before
    next.release();
}

// Clears every cache, because column numbers are valid only for the recordset they were read from.
void RouteRecordsetWrapper::release() {
    recordset.reset();
    columns_.clear();
    columnsByAddress_.clear();
    fieldNames_.clear();
    mappedMap_ = nullptr;
    mappedColumns_.clear();
    mappedCovered_ = false;
}

const std::vector<LONG>& RouteRecordsetWrapper::mapColumns(const FieldMapEntry map[], LONG count) {
    // The cached numbers are reused while the same map pointer and count come back. Otherwise each
    // named row is looked up again, and unnamed rows stay -1.
    if (map != mappedMap_ || mappedColumns_.size() != size_t(count)) {
        mappedColumns_.assign(size_t(count), -1);
        // Coverage starts true only with an open recordset and turns false as soon as a named row
        // has no column. For example, WayPointFieldMap's unnamed row does not count against it.
        mappedCovered_ = recordset.get() != nullptr;
        if (recordset)
            for (LONG i = 0; i < count; ++i)
                if (map[i].columnName[0]) {
                    mappedColumns_[size_t(i)] = columnNumber(map[i].columnName);
                    mappedCovered_ = mappedCovered_ && mappedColumns_[size_t(i)] >= 0;
                }
        // Without a recordset no map is remembered, so the next call recomputes.
        mappedMap_ = recordset ? map : nullptr;
    }
    return mappedColumns_;
}

LONG RouteRecordsetWrapper::columnNumber(const char* name) {
    // The first cache compares name pointers, which matches callers that pass the same literal. It
    // holds at most 32 entries, so later names fall through to the map keyed by text.
    for (const auto& [address, number] : columnsByAddress_)
        if (address == name) return number;
    auto it = columns_.find(name);
    if (it != columns_.end()) {
        if (columnsByAddress_.size() < 32) columnsByAddress_.emplace_back(name, it->second);
        return it->second;
    }
    const LONG n = fieldCount();
    // The list of field names is reread only when its size differs from the current field count.
    if (fieldNames_.size() != size_t(std::max<LONG>(n, 0))) {
        // A field whose name cannot be read ends the list: the fields after it
        // are not matched.
        fieldNames_.clear();
        for (LONG i = 0; i < n; ++i) {
            zl::Bstr b;
            if (FAILED(fieldName(i, b.put()))) break;
            fieldNames_.push_back(zl::Utf16ToAnsi(std::u16string(b.view())));
        }
    }
    LONG found = -1;
    const size_t length = std::strlen(name);
    for (size_t i = 0; i < fieldNames_.size() && found < 0; ++i)
        if (fieldNames_[i].size() == length && zl::AnsiCompareNoCase(fieldNames_[i], name) == 0) found = LONG(i);
    // Only hits are cached. An unknown name scans the cached field names again on each call.
    if (found >= 0) columns_.emplace(name, found);
    return found;
}

HRESULT RouteRecordsetWrapper::open(const char* sql, const VARIANT* values, LONG count, const VARIANT& conn,
                                    _Connection* byReference, LONG cursorType) {
    // A fresh recordset is created on each open. The wrapper attaches it only after OpenWithParams
    // succeeds, so a failed open leaves the wrapper as release left it.
    ComPtr<_Recordset> rs;
    if (FAILED(CreateAdoObject(CLSID_AdoRecordset, _Recordset::iid, rs.put_void())) || !rs) return E_FAIL;
    HRESULT hr = S_OK;
    if (clientCursor) hr = rs->put_CursorLocation(adUseClient);
    if (SUCCEEDED(hr) && byReference) hr = rs->putref_ActiveConnection(byReference);
    if (FAILED(hr)) return hr;
    const zl::Variant source{zl::Bstr::FromAnsi(sql ? sql : "")};
    hr = rs->OpenWithParams(*source.ptr(), conn, values, count, cursorType, adLockOptimistic);
    if (FAILED(hr)) return hr;
    attach(rs.get());
    return S_OK;
}

HRESULT RouteRecordsetWrapper::openOnConnection(const char* sql, RouteConnection* connection, LONG cursorType) {
    return openOnConnection(sql, nullptr, 0, connection, cursorType);
}

HRESULT RouteRecordsetWrapper::openOnConnection(const char* sql, const VARIANT* values, LONG count,
                                                RouteConnection* connection, LONG cursorType) {
    // A missing connection returns before release, so the wrapper keeps its current recordset in
    // that case.
    if (!connection || !connection->connection) return E_INVALIDARG;
    release();
    return open(sql, values, count, Missing(), connection->connection.get(), cursorType);
}

HRESULT RouteRecordsetWrapper::openWithConnectionString(const char* sql, const char* connectionString,
                                                        LONG cursorType) {
    release();
    const zl::Variant conn{zl::Bstr::FromAnsi(connectionString ? connectionString : "")};
    return open(sql, nullptr, 0, *conn.ptr(), nullptr, cursorType);
}

HRESULT RouteRecordsetWrapper::checkOpen() { return recordset ? S_OK : E_FAIL; }

HRESULT RouteRecordsetWrapper::close() {
    // Closing keeps the recordset reference, so isOpen still answers true afterwards.
    if (recordset) recordset->Close();
    return S_OK;
}

HRESULT RouteRecordsetWrapper::addNew() {
    if (!recordset) return E_NOINTERFACE;
    // Starts an empty new record; the values are put field by field or in one batch, and update
    // writes them.
    const HRESULT hr = recordset->AddNew(Missing(), Missing());
    return FAILED(hr) ? hr : S_OK;
}

HRESULT RouteRecordsetWrapper::putValueAt(LONG field, VARIANT value, bool chunk) {
    return putValueAt(MakeI4(field), value, chunk);
}
HRESULT RouteRecordsetWrapper::putValueAt(const char* field, VARIANT value, bool chunk) {
    if (!recordset) return E_NOINTERFACE;
    // A field whose column number is known is addressed by number; otherwise the name itself is
    // passed to ADO.
    if (const LONG i = field ? columnNumber(field) : -1; i >= 0) return putValueAt(MakeI4(i), value, chunk);
    const zl::Variant f{zl::Bstr::FromAnsi(field ? field : "")};
    return putValueAt(*f.ptr(), value, chunk);
}
HRESULT RouteRecordsetWrapper::putValueAt(VARIANT fieldId, VARIANT value, bool chunk) {
    if (!recordset) return E_NOINTERFACE;
    HRESULT hr;
    // Only an array value with chunk set is appended through the field's AppendChunk; everything
    // else goes through put_Collect.
    if (chunk && (value.vt & VT_ARRAY)) {
        ComPtr<Fields> fs;
        ComPtr<Field> f;
        hr = recordset->get_Fields(fs.put());
        if (SUCCEEDED(hr)) hr = fs->get_Item(fieldId, f.put());
        if (SUCCEEDED(hr)) hr = f->AppendChunk(value);
    } else {
        hr = recordset->put_Collect(fieldId, value);
    }
    return FAILED(hr) ? hr : S_OK;
}

HRESULT RouteRecordsetWrapper::putValues(const LONG* fields, LONG count, const VARIANT* values, LONG* done) {
    // done is zeroed first, so it reads 0 even when there is no recordset.
    if (done) *done = 0;
    if (!recordset) return E_NOINTERFACE;
    const HRESULT hr = recordset->PutValues(fields, count, values, done);
    return FAILED(hr) ? hr : S_OK;
}

HRESULT RouteRecordsetWrapper::getValueAt(LONG field, VARIANT* out) { return getValueAt(MakeI4(field), out); }
HRESULT RouteRecordsetWrapper::getValueAt(const char* field, VARIANT* out) {
    if (!recordset) return E_NOINTERFACE;
    // A known column is read by number, and an unknown name is passed to ADO by name.
    if (const LONG i = field ? columnNumber(field) : -1; i >= 0) {
        if (!out) return E_INVALIDARG;
        VARIANT index;
        index.vt = VT_I4;
        index.lVal = i;
        out->vt = VT_EMPTY;
        const HRESULT hr = recordset->get_Collect(index, out);
        return FAILED(hr) ? hr : S_OK;
    }
    const zl::Variant f{zl::Bstr::FromAnsi(field ? field : "")};
    return getValueAt(*f.ptr(), out);
}
HRESULT RouteRecordsetWrapper::getValueAt(VARIANT fieldId, VARIANT* out) {
    if (!recordset) return E_NOINTERFACE;
    if (!out) return E_INVALIDARG;
    VariantInit(out);
    const HRESULT hr = recordset->get_Collect(fieldId, out);
    return FAILED(hr) ? hr : S_OK;
}

HRESULT RouteRecordsetWrapper::update() {
    if (!recordset) return E_NOINTERFACE;
    const HRESULT hr = recordset->Update(Missing(), Missing());
    return FAILED(hr) ? hr : S_OK;
}

// Walks every record to count them, then returns to the first record. An empty recordset, whose
// MoveFirst fails, and a MoveNext that fails both give 0.
LONG RouteRecordsetWrapper::recordCount() {
    if (!recordset) return 0;
    if (FAILED(recordset->MoveFirst())) {
        VARIANT_BOOL eof = VARIANT_FALSE;
        recordset->get_EOF(&eof);
        return 0;
    }
    LONG n = 0;
    for (;;) {
        VARIANT_BOOL eof = VARIANT_TRUE;
        if (FAILED(recordset->get_EOF(&eof)) || eof) break;
        if (FAILED(recordset->MoveNext())) return 0;
        ++n;
    }
    recordset->MoveFirst();
    return n;
}

LONG RouteRecordsetWrapper::fieldCount() {
    if (!recordset) return 0;
    ComPtr<Fields> fs;
    LONG n = 0;
    if (FAILED(recordset->get_Fields(fs.put())) || FAILED(fs->get_Count(&n))) return 0;
    return n;
}

HRESULT RouteRecordsetWrapper::deleteCurrent() {
    if (!recordset) return E_NOINTERFACE;
    HRESULT hr = recordset->Delete(adAffectCurrent);
    if (SUCCEEDED(hr)) hr = recordset->Update(Missing(), Missing());
    return FAILED(hr) ? hr : S_OK;
}

HRESULT RouteRecordsetWrapper::requery() {
    if (!recordset) return E_NOINTERFACE;
    const HRESULT hr = recordset->Requery(adOptionUnspecified);
    return FAILED(hr) ? hr : S_OK;
}

// The codes are -1 first, -2 next, -3 last and -4 previous; any other value is a zero-based record
// number. For example, with AbsolutePosition 3, code 5 moves by 5 - 2 = 3 records.
HRESULT RouteRecordsetWrapper::move(LONG code) {
    if (!recordset) return E_NOINTERFACE;
    HRESULT hr;
    switch (code) {
        case -1: hr = recordset->MoveFirst(); break;
        case -2: hr = recordset->MoveNext(); break;
        case -3: hr = recordset->MoveLast(); break;
        case -4: hr = recordset->MovePrevious(); break;
        default: {
            LONG p = 0;
            hr = recordset->get_AbsolutePosition(&p);
            if (FAILED(hr)) break;
            // An unknown, BOF or EOF position is first reset to the first record, which counts as
            // position 1.
            if (p == adPosUnknown || p == adPosBOF || p == adPosEOF) {
                hr = recordset->MoveFirst();
                if (FAILED(hr)) break;
                p = 1;
            }
            const LONG delta = code - (p - 1);
            if (delta != 0) hr = recordset->Move(delta, Missing());
        }
    }
    if (FAILED(hr)) return hr;
    VARIANT_BOOL eof = VARIANT_FALSE;
    hr = recordset->get_EOF(&eof);
    if (FAILED(hr)) return hr;
    // S_FALSE marks a move that ended past the last record.
    return eof ? S_FALSE : S_OK;
}

HRESULT RouteRecordsetWrapper::field(LONG index, Field** out) {
    *out = nullptr;
    if (!recordset) return E_NOINTERFACE;
    if (index < 0 || index >= fieldCount()) return E_INVALIDARG;
    ComPtr<Fields> fs;
    HRESULT hr = recordset->get_Fields(fs.put());
    if (SUCCEEDED(hr)) hr = fs->get_Item(MakeI4(index), out);
    return hr;
}

template <typename T>
HRESULT RouteRecordsetWrapper::fieldProperty(LONG index, T* out, HRESULT (Field::*get)(T*)) {
    if (!recordset) return E_NOINTERFACE;
    if (!out) return E_INVALIDARG;
    ComPtr<Field> f;
    HRESULT hr = field(index, f.put());
    // Calls the given Field getter on the indexed field, so one path serves name, type and defined
    // size.
    if (SUCCEEDED(hr)) hr = (f.get()->*get)(out);
    return FAILED(hr) ? hr : S_OK;
}

HRESULT RouteRecordsetWrapper::fieldName(LONG index, BSTR* name) {
    return fieldProperty(index, name, &Field::get_Name);
}

HRESULT RouteRecordsetWrapper::fieldType(LONG index, LONG* type) {
    return fieldProperty(index, type, &Field::get_Type);
}

VARTYPE AdoTypeToVarType(LONG t) {
    // Any array flag gives a BSTR array. The listed ADO codes share their numbers with VARTYPE and
    // pass through unchanged. Decimal, numeric and DBDate are mapped, and every other type reads
    // as BSTR.
    if (t & adArray) return VARTYPE(VT_BSTR | VT_ARRAY);
    switch (t) {
        case adSmallInt: case adInteger: case adDouble: case adCurrency: case adIDispatch: case adBoolean:
        case adVariant: case adIUnknown: case adTinyInt: case adUnsignedTinyInt: case adUnsignedSmallInt:
        case adUnsignedInt: case adBigInt: case adUnsignedBigInt:
            return VARTYPE(t);
        case adDecimal: return VT_R8;
        case adNumeric: return VT_I4;
        case adDBDate: return VT_DATE;
        default: return VT_BSTR;
    }
}

HRESULT RouteRecordsetWrapper::fieldVarType(LONG index, VARTYPE* type) {
    LONG t = 0;
    const HRESULT hr = fieldType(index, &t);
    if (FAILED(hr)) return hr;
    // The type is read before out is checked, so a null out still costs one field lookup.
    if (!type) return E_INVALIDARG;
    *type = AdoTypeToVarType(t);
    return hr;
}

HRESULT RouteRecordsetWrapper::fieldDefinedSize(LONG index, LONG* size) {
    return fieldProperty(index, size, &Field::get_DefinedSize);
}

HRESULT RouteRecordsetWrapper::find(const char16_t* criteria, LONG mode) {
    if (!criteria) return E_INVALIDARG;
    if (!recordset) return E_NOINTERFACE;
    VARIANT_BOOL eof = VARIANT_FALSE, bof = VARIANT_FALSE;
    HRESULT hr = recordset->get_EOF(&eof);
    if (SUCCEEDED(hr)) hr = recordset->get_BOF(&bof);
    if (FAILED(hr)) return hr;
    // An empty recordset, at both BOF and EOF, finds nothing.
    if (eof && bof) return S_FALSE;
    LONG skip, direction;
    // Mode 1 searches forward from the first record. Mode 2 searches forward past the current
    // record, -1 backward from it, and -2 backward past it.
    switch (mode) {
        case 1: skip = 0; direction = adSearchForward; break;
        case 2: skip = 1; direction = adSearchForward; break;
        case -1: skip = 0; direction = adSearchBackward; break;
        case -2: skip = 1; direction = adSearchBackward; break;
        default: return E_INVALIDARG;
    }
    if (mode == 1) {
        hr = recordset->MoveFirst();
        if (FAILED(hr)) return hr;
    }
    const zl::Bstr c{std::u16string_view(criteria ? criteria : u"")};
    hr = recordset->Find(c.get(), skip, direction, Missing());
    if (FAILED(hr)) return hr;
    hr = recordset->get_EOF(&eof);
    if (SUCCEEDED(hr)) hr = recordset->get_BOF(&bof);
    if (FAILED(hr)) return hr;
    // Find leaves the cursor at EOF or BOF when nothing matches, which is reported as S_FALSE.
    return (eof || bof) ? S_FALSE : S_OK;
}

HRESULT RouteRecordsetWrapper::cancel() {
    if (!recordset) return E_NOINTERFACE;
    const HRESULT hr = recordset->Cancel();
    return FAILED(hr) ? hr : S_OK;
}

// Unlike columnNumber, this compares names exactly, with case, and caches nothing. A field name
// that cannot be read ends the search with -1.
LONG RouteRecordsetWrapper::fieldIndex(const OLECHAR* name) {
    if (!recordset || !name) return -1;
    const LONG n = fieldCount();
    const std::u16string want(name);
    for (LONG i = 0; i < n; ++i) {
        zl::Bstr b;
        if (FAILED(fieldName(i, b.put()))) return -1;
        if (b.get() && want == b.view()) return i;
    }
    return -1;
}

LONG RouteRecordsetWrapper::currentRecord() {
    if (!recordset) return -1;
    LONG p = 0;
    if (FAILED(recordset->get_AbsolutePosition(&p))) return -1;
    // The position is zero-based. ADO's unknown, BOF and EOF positions come back as -2, -3 and -4.
    return p - 1;
}

HRESULT RouteRecordsetWrapper::saveBookmark() {
    if (!recordset) return E_NOINTERFACE;
    // The previous bookmark is freed before the new one is stored.
    VariantClear(&savedBookmark);
    return recordset->get_Bookmark(&savedBookmark);
}

HRESULT RouteRecordsetWrapper::restoreBookmark() {
    // Without a saved bookmark there is nothing to restore, and E_NOINTERFACE is returned.
    if (!recordset || savedBookmark.vt == VT_EMPTY) return E_NOINTERFACE;
    return recordset->put_Bookmark(savedBookmark);
}

bool RouteRecordsetWrapper::fieldIsRowId(LONG index) {
    ComPtr<Field> f;
    LONG attributes = 0;
    // A field that cannot be read counts as no row identifier.
    if (FAILED(field(index, f.put())) || FAILED(f->get_Attributes(&attributes))) return false;
    return (attributes & adFldRowID) != 0;
}

bool RouteRecordsetWrapper::isOpen() { return recordset.get() != nullptr; }

// ---------------------------------------------------------------------------
// Field maps

const FieldMapEntry RouteFieldMap[kRouteFieldCount] = {
    {"NameRoute", "NameRoute", VT_BSTR, "%s", 1},
    {"FromPort", "NameRoute", VT_BSTR, "%s", 0},
    {"ToPort", "NameRoute", VT_BSTR, "%s", 0},
    {"StartTime", "NameRoute", VT_DATE, "%g", 0},
};

// The row order is the order of the values array that readRecordByMap and storeRecordByMap use.
// The fourteenth row, with empty names, is the unnamed row, which reads empty and stores nothing.
const FieldMapEntry WayPointFieldMap[kWayPointFieldCount] = {
    {"Lat", "Lon", VT_R8, "%3.6f", 1},
    {"Lon", "Lat", VT_R8, "%3.6f", 1},
    {"Pass", "Pass", VT_I4, "%d", 1},
    {"Rturn", "Rturn", VT_I4, "%d", 1},
    {"Dev", "Dev", VT_I4, "%d", 1},
    {"Name", "Name", VT_BSTR, "%s", 1},
    {"Speed", "Speed", VT_I4, "%d", 0},
    {"StopDuration", "StopDuration", VT_I4, "%d", 0},
    {"RhumbLine", "RhumbLine", VT_I4, "%d", 0},
    {"DraughtLimit", "DraughtLimit", VT_R8, "%3.6f", 0},
    {"SpeedLimit", "SpeedLimit", VT_I4, "%d", 0},
    {"Flags", "Flags", VT_I4, "%d", 0},
    {"SafeStat", "SafeStat", VT_I4, "%d", 0},
    {"", "", VT_I4, "%d", 0},
    {"AutoDepth", "AutoDepth", VT_R8, "%3.6f", 0},
    {"TideDelta", "TideDelta", VT_R8, "%3.6f", 0},
};

// The short storeRecordByMap sends any map other than WayPointFieldMap, this one included, to the
// IndexCP column.
const FieldMapEntry CriticalPointFieldMap[kCriticalPointFieldCount] = {
    {"Lon", "CPLon", VT_R8, "%3.6f", 1},
    {"Lat", "CPLat", VT_R8, "%3.6f", 1},
    {"DistanceOrTime", "DOT", VT_R8, "%.1f", 0},
    {"Name", "CPName", VT_BSTR, "%s", 0},
};

const FieldMapEntry WayPointPositionMap[kWayPointPositionCount] = {
    {"Lat", "Lon", VT_R8, "%3.6f", 1},
    {"Lon", "Lat", VT_R8, "%3.6f", 1},
    {"IDRoute", "IDRoute", VT_I4, "%d", 1},
    {"IndexWP", "IndexWP", VT_I4, "%d", 1},
};

HRESULT readRecordByMap(VARIANT values[], LONG record, RouteRecordsetWrapper* rs, const FieldMapEntry map[],
                        LONG count) {
    if (!rs || !values || !map) return E_INVALIDARG;
    // A record of -1 reads the current record. Any other value goes through move, and a move that
    // does not return S_OK, including S_FALSE at the end, returns its code with nothing read.
    if (record != -1) {
        const HRESULT hr = rs->move(record);
        if (hr != S_OK) return hr;
    }
    const std::vector<LONG>& columns = rs->mapColumns(map, count);
    _Recordset* const recordset = rs->get();
    // The mapped fields of the record in one call (a route's load reads
    // thousands of records).  A map with a field the recordset lacks (the
    // unnamed row, which reads nothing, aside) takes them through a copy
    // handed over field by field, so that a required field that fails
    // leaves the values after it as they were.
    const bool allMapped = rs->mapCovered();
    if (allMapped) {
        // The values are emptied before GetValues fills them, so earlier contents are freed.
        for (LONG i = 0; i < count; ++i) VariantArray::Empty(values[i]);
        const HRESULT fetched = recordset->GetValues(columns.data(), count, values);
        for (LONG i = 0; i < count; ++i) {
            // Failed, every value is empty: the first required row answers.
            if (FAILED(fetched)) {
                // When the batch fetch fails, the first required row returns its HRESULT. A map
                // with no required row returns S_OK with every value empty.
                if (map[i].required) return fetched;
                continue;
            }
            VARIANT& v = values[i];
            if (v.vt == map[i].valueType) continue;
            // A null or missing value converts to none of the map's types.
            if (v.vt == VT_NULL || v.vt == VT_EMPTY) {
                v.vt = VT_EMPTY;  // owns nothing
                continue;
            }
            VARIANT converted;
            VariantInit(&converted);
            // A value that does not convert is left empty by VariantClear. For example, the text
            // 12.5 becomes the double 12.5 for a VT_R8 row, while non-numeric text becomes empty.
            const HRESULT cv = VariantChangeType(&converted, &v, 0, map[i].valueType);
            VariantClear(&v);
            if (SUCCEEDED(cv)) v = converted;
        }
        return S_OK;
    }
    VariantArray fetchedValues{size_t(count)};
    HRESULT fetched = E_FAIL;
    if (recordset) {
        fetched = recordset->GetValues(columns.data(), count, fetchedValues.data());
    }
    for (LONG i = 0; i < count; ++i) {
        HRESULT hr = adErrItemNotFound;
        VariantArray::Empty(values[i]);
        // Rows with a column take the batch value and the batch result. Named rows without a
        // column are read one at a time by name. The unnamed row reads nothing.
        if (recordset && columns[size_t(i)] >= 0) {
            hr = fetched;
            values[i] = fetchedValues[size_t(i)];
            // Ownership of the value moves to values[i], so the destructor of fetchedValues does
            // not free it.
            fetchedValues[size_t(i)].vt = VT_EMPTY;  // handed over
        } else if (map[i].columnName[0]) {
            hr = rs->getValueAt(map[i].columnName, &values[i]);
        }
        if (FAILED(hr) && map[i].required) return hr;
        // A null or missing value converts to none of the map's types.
        if (values[i].vt == VT_NULL || values[i].vt == VT_EMPTY) {
            values[i].vt = VT_EMPTY;  // owns nothing
            continue;
        }
        if (values[i].vt != map[i].valueType) {
            VARIANT converted;
            VariantInit(&converted);
            const HRESULT cv = VariantChangeType(&converted, &values[i], 0, map[i].valueType);
            VariantClear(&values[i]);
            if (SUCCEEDED(cv)) values[i] = converted;
        }
    }
    return S_OK;
}

HRESULT storeRecordByMap(VARIANT values[], LONG id, LONG index, RouteRecordsetWrapper* rs,
                                     const FieldMapEntry map[], LONG count) {
    // Chooses the index column from the map pointer: IndexWP for WayPointFieldMap, IndexCP for
    // every other map.
    return storeRecordByMap(values, id, map == WayPointFieldMap ? "IndexWP" : "IndexCP", index, rs, map, count);
}

HRESULT storeRecordByMap(VARIANT values[], LONG id, const char* indexColumn, LONG index, RouteRecordsetWrapper* rs,
                         const FieldMapEntry map[], LONG count) {
    if (!rs || !values || !map || !indexColumn) return E_INVALIDARG;
    // addNew comes first; its columns are mapped only after it succeeds.
    HRESULT hr = rs->addNew();
    if (FAILED(hr)) return hr;
    const std::vector<LONG>& columns = rs->mapColumns(map, count);
    // A record whose every value has its field and is no chunk goes in two
    // calls, the identifier and the index, then the map's rows, as one put
    // each would put them (a failing row ends the record only when it is
    // required): a route's save writes thousands of records.
    const LONG keys[2] = {rs->fieldNumber("IDRoute"), rs->fieldNumber(indexColumn)};
    VARTYPE kinds = 0;
    // kinds ORs every value's type, so a single array value anywhere forces the one-put-each path.
    for (LONG i = 0; i < count; ++i) kinds |= values[i].vt;
    const bool whole = keys[0] >= 0 && keys[1] >= 0 && rs->mapCovered() && !(kinds & VT_ARRAY);
    if (whole) {
        // Every named row has its field (the unnamed one's -1 is passed over).
        const VARIANT keyValues[2] = {MakeI4(id), MakeI4(index)};
        // The route identifier and the index are written first, in one call.
        if (FAILED(hr = rs->putValues(keys, 2, keyValues, nullptr))) return hr;
        for (LONG from = 0; from < count;) {
            LONG done = 0;
            hr = rs->putValues(columns.data() + from, count - from, values + from, &done);
            if (SUCCEEDED(hr)) break;
            // done counts the values put before the failing row, so map[from + done] is the row
            // that failed. For example, with count 16 and a failure at row 6, an optional row is
            // skipped and the loop resumes at from = 7.
            if (map[from + done].required) return hr;
            from += done + 1;
        }
        // update writes the new record; until then it exists only in the recordset.
        return rs->update();
    }
    // Otherwise one put each, by name where the recordset has no such field.
    hr = rs->putValueAt("IDRoute", MakeI4(id), false);
    if (SUCCEEDED(hr)) hr = rs->putValueAt(indexColumn, MakeI4(index), false);
    if (FAILED(hr)) return hr;
    for (LONG i = 0; i < count; ++i) {
        if (!map[i].columnName[0]) continue;  // the unnamed row writes nothing
        // Chunk is set here, so an array value is appended through AppendChunk rather than put
        // whole.
        hr = columns[size_t(i)] >= 0 ? rs->putValueAt(columns[size_t(i)], values[i], true)
                                     : rs->putValueAt(map[i].columnName, values[i], true);
        if (FAILED(hr) && map[i].required) return hr;
    }
    return rs->update();
}

}  // namespace routes
