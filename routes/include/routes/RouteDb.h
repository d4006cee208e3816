// The route database access layer: RouteConnection (the ADO connection with
// its transactions), RouteRecordsetWrapper (one ADO recordset behind plain
// calls that never throw), the field maps of the Routes, WayPoints and
// CriticalPoints tables, and readRecordByMap.
//
// Every database access of route planning goes through these classes; the
// route administrators, the routes list, the schedule and the waypoint list
// share them.  ADO objects are created by CLSID through the COM runtime.
// Route names reach SQL only as quoted literals with every quote doubled
// (QuoteSqlText); identifiers only as decimal numbers.
#pragma once

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/ado.h"
#include "platform/com_call.h"
#include "platform/codepage.h"
#include "platform/com_ptr.h"
#include "platform/namedlock.h"
#include "platform/oleauto.h"
#include "platform/owners.h"

namespace routes {

// The code page conversions, used throughout route planning.
using zl::AnsiFold;
using zl::AnsiToUtf16;
using zl::Utf16ToAnsi;
using zl::Utf16ToUtf8;

// Creates an ADO object by CLSID (CLSCTX_ALL) through the COM runtime.
HRESULT CreateAdoObject(REFCLSID clsid, REFIID riid, void** ppv);

// 'text' with every single quote doubled: a literal that cannot end early.
std::u16string QuoteSqlText(const std::u16string& text);
// The Find criterion that selects the route named `name`.
std::u16string RouteNameCriterion(const std::u16string& name);

// The names of routes, ports, waypoints and critical points travel as 8-bit
// text of the code page (the routes list, the exchange file's sections and
// values, the host's events through the list), where a NUL ends a text: a
// name the code page cannot hold whole would come back as another one
// ("\u00C5bo" as "?bo", two routes under one shown name), and one holding a
// NUL as its part before the NUL.  Such a name is refused where it would be
// stored, and nothing of the call is stored: S_OK for a name that is stored
// and found again whole, E_INVALIDARG for one holding a NUL,
// E_ROUTE_NAME_NOT_IN_CODE_PAGE for one with letters the code page lacks.
HRESULT StoredNameProblem(std::u16string_view name);
inline constexpr HRESULT E_ROUTE_NAME_NOT_IN_CODE_PAGE =
    HRESULT(0x80070459u);  // HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION)
// StoredNameProblem for a route's own name, which must also not be empty: a
// route under the empty name could not be loaded again (CreateRoute takes ""
// to mean "choose a free name"), so E_INVALIDARG for it.
HRESULT RouteNameProblem(std::u16string_view name);
// Whether hr is one of StoredNameProblem's refusals.
inline bool IsStoredNameProblem(HRESULT hr) { return hr == E_INVALIDARG || hr == E_ROUTE_NAME_NOT_IN_CODE_PAGE; }

class RouteRecordsetWrapper;

// The command time-out of a route connection, in seconds: the longest any
// store of this system waits for another holder (NamedLock), so that a
// program stopped or hung inside its save of the database (which holds the
// database's own lock, on the file whatever name or link reached it) costs
// every other user of the database that long, and then the step answers
// adErrDatabaseBusy.
inline constexpr LONG kDefaultRouteCommandTimeout = zl::NamedLock::kLongestWaitMs / 1000;

// The database's own answer where it says why a step failed in words a user
// can act on (adErrDatabaseBusy: another program holds the database past
// the wait; adErrDiskFull: the database's disk is full; DB_E_READONLY: it
// is only read here, as on a share), else `otherwise`: a member that
// answers one code for every failed step keeps these apart.
inline HRESULT DatabaseRefusal(HRESULT hr, HRESULT otherwise = E_FAIL) {
    return hr == adErrDatabaseBusy || hr == adErrDiskFull || hr == DB_E_READONLY ? hr : otherwise;
}

// A member of a route administrator's COM class: anything thrown becomes its
// HRESULT (zl::ComCall), and a failed member answers the database's own
// refusal met on its way (in use past the wait, disk full, read-only, as
// on a share) rather than the code a step made of it (E_FAIL, a name it
// then could not find): the caller learns the real cause on every call.
template <class Body>
HRESULT AdministratorCall(Body&& body) {
    const zl::ado::RefusalWatch watch;
    return watch.Answer(zl::ComCall(std::forward<Body>(body)));
}

class RouteConnection {
public:
    explicit RouteConnection(bool clientCursor = false) : clientCursor(clientCursor) {}
    ~RouteConnection() { release(); }
    RouteConnection(const RouteConnection&) = delete;
    RouteConnection& operator=(const RouteConnection&) = delete;

    void release();
    void attach(_Connection* c);
    // Replaces the held connection by one opened with the connection string.
    // Opens the connection with its command time-out (seconds) set first,
    // so that the open itself waits that long for a database another
    // connection or process holds locked (adErrDatabaseBusy after it).
    HRESULT connect(const char16_t* connectionString, LONG commandTimeout = kDefaultRouteCommandTimeout);
    // Runs one statement, discarding any rows.
    HRESULT execute(const char* sql);
    // Runs one statement with `count` values bound to its "?" in order; the
    // rows it returns, read-only, go to rs when rs is not null.
    HRESULT execute(const char* sql, const VARIANT* values, LONG count, RouteRecordsetWrapper* rs = nullptr);
    // Runs a query with `count` values bound to its "?" in order; rs holds
    // a reader of its rows (_Connection::ExecuteReader): forward only, each
    // row taken from the database as rs moves to it.
    HRESULT read(const char* sql, const VARIANT* values, LONG count, RouteRecordsetWrapper* rs);
    HRESULT beginTrans();
    HRESULT commitTrans();
    HRESULT rollbackTrans();
    // One read of the database held across the statements run until
    // endRead (see _Connection::BeginRead): true when this call began it.
    bool beginRead();
    void endRead();

    ComPtr<_Connection> connection;
    bool clientCursor;
};

// One transaction on a route connection.  The destructor rolls back what
// was neither committed nor rolled back, so that every early return leaves
// the database as it was; commit() answers the database's HRESULT (a failed
// commit is rolled back too), and callers fire their events only after it
// succeeded.
class RouteTransaction {
public:
    explicit RouteTransaction(RouteConnection& connection) : connection_(connection) {}
    ~RouteTransaction() { rollback(); }
    RouteTransaction(const RouteTransaction&) = delete;
    RouteTransaction& operator=(const RouteTransaction&) = delete;

    [[nodiscard]] HRESULT begin() {
        if (open_) return E_UNEXPECTED;
        const HRESULT hr = connection_.beginTrans();
        open_ = SUCCEEDED(hr);
        return hr;
    }
    [[nodiscard]] HRESULT commit() {
        if (!open_) return E_UNEXPECTED;
        const HRESULT hr = connection_.commitTrans();
        if (FAILED(hr)) connection_.rollbackTrans();
        open_ = false;
        return hr;
    }
    void rollback() {
        if (open_) connection_.rollbackTrans();
        open_ = false;
    }

private:
    RouteConnection& connection_;
    bool open_ = false;
};

struct FieldMapEntry;

// A Find / move result: 0 found (S_OK), 1 not found / at the end (S_FALSE),
// negative on failure.
class RouteRecordsetWrapper {
public:
    explicit RouteRecordsetWrapper(IUnknown* source = nullptr, bool clientCursor = false);
    virtual ~RouteRecordsetWrapper();
    RouteRecordsetWrapper(const RouteRecordsetWrapper&) = delete;
    RouteRecordsetWrapper& operator=(const RouteRecordsetWrapper&) = delete;

    virtual bool attach(IUnknown* source);
    // Holds the recordset `next` holds, another page of the statement whose
    // page this held (the same fields in the same order): the field numbers
    // looked up for the page before stay.
    void takeNextPage(RouteRecordsetWrapper& next);
    virtual void release();
    virtual HRESULT openOnConnection(const char* sql, RouteConnection* connection, LONG cursorType);
    // The same with values bound in order to the statement's "?" (count of them).
    virtual HRESULT openOnConnection(const char* sql, const VARIANT* values, LONG count, RouteConnection* connection,
                                     LONG cursorType);
    virtual HRESULT openWithConnectionString(const char* sql, const char* connectionString, LONG cursorType);
    virtual HRESULT checkOpen();
    virtual HRESULT close();
    virtual HRESULT addNew();
    virtual HRESULT putValueAt(LONG field, VARIANT value, bool chunk);
    virtual HRESULT putValueAt(const char* field, VARIANT value, bool chunk);
    virtual HRESULT putValueAt(VARIANT field, VARIANT value, bool chunk);
    virtual HRESULT getValueAt(LONG field, VARIANT* out);
    virtual HRESULT getValueAt(const char* field, VARIANT* out);
    virtual HRESULT getValueAt(VARIANT field, VARIANT* out);
    virtual HRESULT update();
    virtual LONG recordCount();
    virtual LONG fieldCount();
    virtual HRESULT deleteCurrent();
    virtual HRESULT requery();
    // -1 first, -2 next, -3 last, -4 previous, otherwise a 0-based record.
    virtual HRESULT move(LONG code);
    virtual HRESULT fieldName(LONG field, BSTR* name);
    virtual HRESULT fieldType(LONG field, LONG* type);
    virtual HRESULT fieldVarType(LONG field, VARTYPE* type);
    virtual HRESULT fieldDefinedSize(LONG field, LONG* size);
    // mode 1 first match, 2 next match, -1 current or before, -2 before.
    virtual HRESULT find(const char16_t* criteria, LONG mode);
    virtual HRESULT cancel();
    virtual LONG fieldIndex(const OLECHAR* name);
    virtual LONG currentRecord();
    virtual HRESULT saveBookmark();
    virtual HRESULT restoreBookmark();
    virtual bool fieldIsRowId(LONG field);
    virtual bool isOpen();

    // The held recordset (no reference added).
    _Recordset* get() const { return recordset.get(); }

    // The field number of each row of a field map (-1 for the unnamed row
    // and for a column the recordset lacks), looked up once per held
    // recordset and map: records are read and written a whole table at a time.
    const std::vector<LONG>& mapColumns(const FieldMapEntry map[], LONG count);
    // Whether every named row of the map mapColumns looked up last has a
    // field (the unnamed row reads and writes nothing).
    bool mapCovered() const { return mappedCovered_; }
    // The field number of a column name as putValueAt and getValueAt find
    // it (case ignored, kept per held recordset); -1 when there is none.
    LONG fieldNumber(const char* name) { return recordset && name ? columnNumber(name) : -1; }
    // Puts values[i] into field fields[i] of the current record, in order,
    // as putValueAt(fields[i], values[i], false) would one by one; the first
    // failure ends it and is answered, *done receiving how many were put.
    HRESULT putValues(const LONG* fields, LONG count, const VARIANT* values, LONG* done);

    ComPtr<_Recordset> recordset;
    bool clientCursor;
    VARIANT savedBookmark;

private:
    HRESULT open(const char* sql, const VARIANT* values, LONG count, const VARIANT& connection,
                 _Connection* byReference, LONG cursorType);
    HRESULT field(LONG index, Field** out);
    // One property of the field at index through the Field getter `get`.
    template <typename T>
    HRESULT fieldProperty(LONG index, T* out, HRESULT (Field::*get)(T*));
    // The field number of a column name (case ignored, as ADO matches
    // names), -1 when the recordset has none; kept per held recordset.
    LONG columnNumber(const char* name);

    std::unordered_map<std::string, LONG> columns_;
    // The same by the name's address: the field maps pass the same texts.
    std::vector<std::pair<const char*, LONG>> columnsByAddress_;
    // The recordset's field names in field order, read once for every name
    // looked up rather than field by field for each.
    std::vector<std::string> fieldNames_;
    const FieldMapEntry* mappedMap_ = nullptr;
    std::vector<LONG> mappedColumns_;
    bool mappedCovered_ = false;
};

// The VARTYPE a value of an ADO data type is read as.
VARTYPE AdoTypeToVarType(LONG adoType);

struct FieldMapEntry {
    const char* columnName;
    const char* exchangeKey;
    VARTYPE valueType;
    char formatText[8];
    LONG required;
};

inline constexpr int kRouteFieldCount = 4;
inline constexpr int kWayPointFieldCount = 16;
inline constexpr int kCriticalPointFieldCount = 4;
inline constexpr int kWayPointPositionCount = 4;
extern const FieldMapEntry RouteFieldMap[kRouteFieldCount];
extern const FieldMapEntry WayPointFieldMap[kWayPointFieldCount];
extern const FieldMapEntry CriticalPointFieldMap[kCriticalPointFieldCount];
extern const FieldMapEntry WayPointPositionMap[kWayPointPositionCount];

// Indexes into WayPointFieldMap.
enum WayPointField {
    wpf_Lat, wpf_Lon, wpf_Pass, wpf_Rturn, wpf_Dev, wpf_Name, wpf_Speed, wpf_StopDuration, wpf_RhumbLine,
    wpf_DraughtLimit, wpf_SpeedLimit, wpf_Flags, wpf_SafeStat, wpf_Unnamed, wpf_AutoDepth, wpf_TideDelta,
};
enum CriticalPointField { cpf_Lon, cpf_Lat, cpf_DistanceOrTime, cpf_Name };

// Reads one record (moved to first unless record is -1) into values[count]
// in map order; a value that does not convert (a database null among them)
// becomes VT_EMPTY.
HRESULT readRecordByMap(VARIANT values[], LONG record, RouteRecordsetWrapper* rs, const FieldMapEntry map[],
                        LONG count);

// Adds one record: IDRoute, the index (IndexWP for WayPointFieldMap, else
// IndexCP) and each named map row; a failing required row or Update ends it
// and leaves the new record pending for the caller's rollback.
HRESULT storeRecordByMap(VARIANT values[], LONG id, LONG index, RouteRecordsetWrapper* rs, const FieldMapEntry map[],
                         LONG count);
// The same with the index column named (for maps other than the two tables').
HRESULT storeRecordByMap(VARIANT values[], LONG id, const char* indexColumn, LONG index, RouteRecordsetWrapper* rs,
                         const FieldMapEntry map[], LONG count);

// An array of VARIANTs that clears itself.  A record's worth is held in
// place: one is made for every record read or written.
class VariantArray {
public:
    explicit VariantArray(size_t n);
    ~VariantArray();
    VariantArray(const VariantArray&) = delete;
    VariantArray& operator=(const VariantArray&) = delete;
    VARIANT* data() { return v_; }
    VARIANT& operator[](size_t i) { return v_[i]; }
    void clear();
    // Empties one value (VT_EMPTY after), as clear() empties each.  Plain
    // numbers own nothing: they are emptied without the library call.
    static void Empty(VARIANT& v) {
        switch (v.vt) {
            case VT_EMPTY: break;
            case VT_NULL:
            case VT_I2:
            case VT_I4:
            case VT_R4:
            case VT_R8:
            case VT_DATE:
            case VT_BOOL: v.vt = VT_EMPTY; break;
            default: VariantClear(&v);
        }
    }

private:
    static constexpr size_t kInPlace = 16;
    VARIANT inPlace_[kInPlace];
    VARIANT* v_;
    size_t n_;
};

// Small VARIANT makers (the BSTR ones allocate; the caller clears).
// The number makers are inline: a route's load and save make thousands.
inline VARIANT MakeI4(LONG v) {
    VARIANT r{};  // VT_EMPTY, as VariantInit leaves it
    r.vt = VT_I4;
    r.lVal = v;
    return r;
}
inline VARIANT MakeR8(double v) {
    VARIANT r{};
    r.vt = VT_R8;
    r.dblVal = v;
    return r;
}
VARIANT MakeBstr(const std::u16string& s);
VARIANT MakeBstr(const char* ansi);
inline VARIANT MakeNull() {
    VARIANT r{};
    r.vt = VT_NULL;
    return r;
}
// The missing optional argument (VT_ERROR DISP_E_PARAMNOTFOUND).
inline VARIANT Missing() {
    VARIANT r{};
    r.vt = VT_ERROR;
    r.scode = DISP_E_PARAMNOTFOUND;
    return r;
}

// Conversions of a read value; false when it does not convert (null, empty).
// A value of the wanted type, most of those a route's load reads, is taken
// without a call; the others through the conversion.
bool ConvertToLong(const VARIANT& v, LONG* out);
bool ConvertToDouble(const VARIANT& v, double* out);
inline bool VarToLong(const VARIANT& v, LONG* out) {
    if (v.vt == VT_I4) return *out = v.lVal, true;
    return ConvertToLong(v, out);
}
inline bool VarToDouble(const VARIANT& v, double* out) {
    if (v.vt == VT_R8) return *out = v.dblVal, true;
    return ConvertToDouble(v, out);
}
// True only for a VT_BSTR value (possibly empty).
bool VarToText(const VARIANT& v, std::u16string* out);

// The local time now as an OLE date, as the route rows store their times.
double NowLocal();
// The UTC time now as an OLE date.
double NowUtc();

}  // namespace routes

namespace routes {
// Makes an empty route database (the four tables of Routes.schema.sql) at a
// path in Windows or native form.  Fails when the file exists already (the
// file is not touched); a creation stopped by an error removes what it had
// written and gives the cause (a full disk, a failed write, no access).
HRESULT CreateRouteDatabase(const char* path);
// Why the file at `path` cannot serve as a route database, for a message
// that names the file ("the file does not exist", "the file is not a route
// database", ...); empty when it holds the route tables.  A file another
// program holds (a change under way, stopped or hung) is waited for as
// every user of the database waits (NamedLock::kLongestWaitMs, less when a
// stop comes) and then said in use (*inUse set), never taken for a file
// that is no database.  It changes nothing but a change another program
// left cut short (its journal beside the file), which it takes back as
// every writer's open of the file does, and whose journal it removes (not
// on a share, the failure point "routes.check.remote" answering as one,
// nor for a file of several names, which every user only reads).
std::string RouteDatabaseProblem(const char* path, bool* inUse = nullptr);
const char* RouteDatabaseSchema();
}  // namespace routes
