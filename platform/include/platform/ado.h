// The ADO-style database layer: Connection and Recordset objects over SQLite.
//
// Callers written against ADO with the Jet provider keep working: the
// connection strings ("Provider=...;data source=C:\...\Routes.mdb"), Jet's
// SQL subset ("SELECT TOP n", "delete * from"), keyset and static recordsets
// with client-side cursors, Find with one "column op literal" criterion,
// Sort, AddNew/Update/Delete/CancelUpdate/Requery, bookmarks and nested
// transactions (savepoints).  A database file keeps its Jet name but is an
// SQLite file; Jet's case-insensitive text comparison is kept by the schema
// (COLLATE NOCASE).
//
// The interfaces are custom (IUnknown-based) with ADO's member names; the
// objects are found by CoCreateInstance under ADO's CLSIDs once
// zl::ado::RegisterClasses has run (the platform does so when it loads).
// ADO errors surface as their HRESULTs (0x800A0xxx) or OLE DB's (0x80040Exx).
#pragma once

#include <string>

#include "platform/com.h"

// --- enumerations (ADO's values) -------------------------------------------
enum CursorLocationEnum : LONG { adUseNone = 1, adUseServer = 2, adUseClient = 3 };
enum CursorTypeEnum : LONG {
    adOpenUnspecified = -1,
    adOpenForwardOnly = 0,
    adOpenKeyset = 1,
    adOpenDynamic = 2,
    adOpenStatic = 3,
};
enum LockTypeEnum : LONG {
    adLockUnspecified = -1,
    adLockReadOnly = 1,
    adLockPessimistic = 2,
    adLockOptimistic = 3,
    adLockBatchOptimistic = 4,
};
enum CommandTypeEnum : LONG {
    adCmdUnspecified = -1,
    adCmdText = 1,
    adCmdTable = 2,
    adCmdStoredProc = 4,
    adCmdUnknown = 8,
};
enum ObjectStateEnum : LONG { adStateClosed = 0, adStateOpen = 1 };
enum SearchDirectionEnum : LONG { adSearchForward = 1, adSearchBackward = -1 };
enum AffectEnum : LONG { adAffectCurrent = 1, adAffectGroup = 2, adAffectAll = 3 };
enum PositionEnum : LONG { adPosUnknown = -1, adPosBOF = -2, adPosEOF = -3 };
enum ConnectOptionEnum : LONG { adConnectUnspecified = -1, adAsyncConnect = 16 };
enum ExecuteOptionEnum : LONG { adOptionUnspecified = -1, adExecuteNoRecords = 128 };
enum IsolationLevelEnum : LONG {
    adXactUnspecified = -1,
    adXactChaos = 16,
    adXactBrowse = 256,
    adXactCursorStability = 4096,
    adXactRepeatableRead = 65536,
    adXactIsolated = 1048576,
};
enum EditModeEnum : LONG { adEditNone = 0, adEditInProgress = 1, adEditAdd = 2, adEditDelete = 4 };
enum FieldAttributeEnum : LONG {
    adFldUpdatable = 0x4,
    adFldFixed = 0x10,
    adFldIsNullable = 0x20,
    adFldMayBeNull = 0x40,
    adFldLong = 0x80,
    adFldRowID = 0x100,
    adFldKeyColumn = 0x8000,
};
enum DataTypeEnum : LONG {
    adEmpty = 0,
    adSmallInt = 2,
    adInteger = 3,
    adSingle = 4,
    adDouble = 5,
    adCurrency = 6,
    adDate = 7,
    adBSTR = 8,
    adIDispatch = 9,
    adError = 10,
    adBoolean = 11,
    adVariant = 12,
    adIUnknown = 13,
    adDecimal = 14,
    adTinyInt = 16,
    adUnsignedTinyInt = 17,
    adUnsignedSmallInt = 18,
    adUnsignedInt = 19,
    adBigInt = 20,
    adUnsignedBigInt = 21,
    adGUID = 72,
    adBinary = 128,
    adChar = 129,
    adWChar = 130,
    adNumeric = 131,
    adDBDate = 133,
    adDBTime = 134,
    adDBTimeStamp = 135,
    adVarChar = 200,
    adLongVarChar = 201,
    adVarWChar = 202,
    adLongVarWChar = 203,
    adVarBinary = 204,
    adLongVarBinary = 205,
    adArray = 0x2000,
};

// --- errors ----------------------------------------------------------------
inline constexpr HRESULT adErrInvalidArgument = HRESULT(0x800A0BB9u);       // 3001
inline constexpr HRESULT adErrNoCurrentRecord = HRESULT(0x800A0BCDu);       // 3021
inline constexpr HRESULT adErrIllegalOperation = HRESULT(0x800A0C93u);      // 3219
inline constexpr HRESULT adErrInTransaction = HRESULT(0x800A0CAEu);         // 3246: also "no transaction is active"
inline constexpr HRESULT adErrFeatureNotAvailable = HRESULT(0x800A0CB3u);   // 3251
inline constexpr HRESULT adErrItemNotFound = HRESULT(0x800A0CC1u);          // 3265
inline constexpr HRESULT adErrDataConversion = HRESULT(0x800A0D5Du);        // 3421
inline constexpr HRESULT adErrObjectClosed = HRESULT(0x800A0E78u);          // 3704
inline constexpr HRESULT adErrObjectOpen = HRESULT(0x800A0E79u);            // 3705
inline constexpr HRESULT adErrProviderNotFound = HRESULT(0x800A0E7Au);      // 3706
inline constexpr HRESULT adErrInvalidConnection = HRESULT(0x800A0E7Du);     // 3709
inline constexpr HRESULT DB_E_ERRORSINCOMMAND = HRESULT(0x80040E14u);
inline constexpr HRESULT DB_E_INTEGRITYVIOLATION = HRESULT(0x80040E2Fu);
inline constexpr HRESULT DB_E_NOTABLE = HRESULT(0x80040E37u);
inline constexpr HRESULT DB_E_DATAOVERFLOW = HRESULT(0x80040E57u);  // a value longer than its column
// "Row cannot be located for updating": Update or Delete found the row changed
// or deleted since the recordset read it.
inline constexpr HRESULT DB_E_CONCURRENCYVIOLATION = HRESULT(0x80040E38u);
// The database is opened read-only: its connection string says so, or it
// lies on a file system whose locks other computers do not see (a share),
// or its file has several names (hard links), whose journals do not meet.
inline constexpr HRESULT DB_E_READONLY = HRESULT(0x80040E94u);
// Another connection or process held the database locked for the whole
// command time-out (HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION)).  Opening a
// connection, a command, a recordset edit or the start of a transaction at
// IsolationLevel adXactIsolated (which takes the write lock as it starts)
// waits up to the connection's CommandTimeout (seconds) for the lock before
// it answers this, and never longer than any lock of this system is waited
// for (NamedLock::kLongestWaitMs, also for ADO's "no limit", 0).
inline constexpr HRESULT adErrDatabaseBusy = HRESULT(0x80070020u);
// The disk (or quota) that holds the database had no room for a write
// (HRESULT_FROM_WIN32(ERROR_DISK_FULL)); nothing of the statement or the
// transaction it ended is stored.
inline constexpr HRESULT adErrDiskFull = HRESULT(0x80070070u);

struct _Recordset;
struct _Connection;

struct Field : IUnknown {
    ZL_IID(0x0000054C, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x6D, 0x2E, 0xA4);
    virtual HRESULT get_Name(BSTR* pbstr) = 0;
    virtual HRESULT get_Type(LONG* pDataType) = 0;
    virtual HRESULT get_DefinedSize(LONG* pl) = 0;
    virtual HRESULT get_ActualSize(LONG* pl) = 0;
    virtual HRESULT get_Attributes(LONG* pl) = 0;
    virtual HRESULT get_Value(VARIANT* pvar) = 0;
    virtual HRESULT put_Value(VARIANT val) = 0;
    virtual HRESULT AppendChunk(VARIANT data) = 0;
};

struct Fields : IUnknown {
    ZL_IID(0x0000054D, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x6D, 0x2E, 0xA4);
    virtual HRESULT get_Count(LONG* c) = 0;
    // Index: a field number (any integer VARIANT) or a name (VT_BSTR, compared without case).
    virtual HRESULT get_Item(VARIANT Index, Field** ppvObject) = 0;
};

struct _Connection : IUnknown {
    ZL_IID(0x00000550, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x6D, 0x2E, 0xA4);
    virtual HRESULT get_ConnectionString(BSTR* pbstr) = 0;
    virtual HRESULT put_ConnectionString(BSTR bstr) = 0;
    virtual HRESULT get_CommandTimeout(LONG* plTimeout) = 0;
    virtual HRESULT put_CommandTimeout(LONG lTimeout) = 0;
    virtual HRESULT get_CursorLocation(LONG* plCursorLoc) = 0;
    virtual HRESULT put_CursorLocation(LONG lCursorLoc) = 0;
    virtual HRESULT get_IsolationLevel(LONG* Level) = 0;
    virtual HRESULT put_IsolationLevel(LONG Level) = 0;
    virtual HRESULT get_State(LONG* plObjState) = 0;
    virtual HRESULT Open(BSTR ConnectionString, BSTR UserID, BSTR Password, LONG Options) = 0;
    virtual HRESULT Close() = 0;
    // Runs one statement; a statement that returns rows gives a read-only
    // recordset when ppiRset is not null.
    virtual HRESULT Execute(BSTR CommandText, VARIANT* RecordsAffected, LONG Options, _Recordset** ppiRset) = 0;
    // The same with positional parameters ("?") bound in order: stands in for
    // an ADO Command with its Parameters collection.
    virtual HRESULT ExecuteWithParams(BSTR CommandText, const VARIANT* params, LONG count, VARIANT* RecordsAffected,
                                      _Recordset** ppiRset) = 0;
    virtual HRESULT BeginTrans(LONG* TransactionLevel) = 0;
    virtual HRESULT CommitTrans() = 0;
    virtual HRESULT RollbackTrans() = 0;
    // Holds one read of the database across the queries run until EndRead,
    // so that a reader taking its records a page at a time sees one committed
    // state throughout and takes the database's read lock once.  S_FALSE
    // (nothing held) inside a transaction, whose reads are one state already.
    // A transaction begun meanwhile ends the held read first.
    virtual HRESULT BeginRead() = 0;
    // Ends the read BeginRead began; nothing when it began none.
    virtual HRESULT EndRead() = 0;
    // Runs a query with positional parameters, as ExecuteWithParams binds
    // them, and gives its rows as a forward-only, read-only recordset that
    // takes each row from the database as it moves to it and holds none: for
    // a reader that takes every row once, in order, whatever their number.
    // It stands on the first row (or at EOF); EOF, BOF, MoveNext, Move
    // forward, MoveFirst (the query run again), Requery, AbsolutePosition,
    // its Fields and their values (get_Collect, GetValues) answer as a
    // recordset's do; what would go back or change a row answers
    // adErrFeatureNotAvailable, and RecordCount is -1.
    virtual HRESULT ExecuteReader(BSTR CommandText, const VARIANT* params, LONG count, _Recordset** ppiRset) = 0;
};

struct _Recordset : IUnknown {
    ZL_IID(0x00000555, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x6D, 0x2E, 0xA4);
    virtual HRESULT get_CursorLocation(LONG* plCursorLoc) = 0;
    virtual HRESULT put_CursorLocation(LONG lCursorLoc) = 0;
    virtual HRESULT get_CursorType(LONG* plCursorType) = 0;
    virtual HRESULT put_CursorType(LONG lCursorType) = 0;
    virtual HRESULT get_LockType(LONG* plLockType) = 0;
    virtual HRESULT put_LockType(LONG lLockType) = 0;
    // The connection as an object (by reference) or as a connection string (VT_BSTR).
    virtual HRESULT putref_ActiveConnection(IUnknown* pconn) = 0;
    virtual HRESULT put_ActiveConnection(VARIANT vConn) = 0;
    virtual HRESULT get_ActiveConnection(VARIANT* pvar) = 0;
    virtual HRESULT get_State(LONG* plObjState) = 0;
    virtual HRESULT get_EditMode(LONG* pl) = 0;
    virtual HRESULT Open(VARIANT Source, VARIANT ActiveConnection, LONG CursorType, LONG LockType, LONG Options) = 0;
    // Open with positional parameters ("?") bound in order, as the connection's
    // ExecuteWithParams binds them, so an updatable recordset never needs a value
    // formatted into its SQL.  Requery binds the same values again.
    virtual HRESULT OpenWithParams(VARIANT Source, VARIANT ActiveConnection, const VARIANT* params, LONG count,
                                   LONG CursorType, LONG LockType) = 0;
    virtual HRESULT Close() = 0;
    virtual HRESULT get_EOF(VARIANT_BOOL* pb) = 0;
    virtual HRESULT get_BOF(VARIANT_BOOL* pb) = 0;
    virtual HRESULT MoveFirst() = 0;
    virtual HRESULT MoveNext() = 0;
    virtual HRESULT MovePrevious() = 0;
    virtual HRESULT MoveLast() = 0;
    // Start: VT_ERROR/EMPTY for the current record, or a bookmark.
    virtual HRESULT Move(LONG NumRecords, VARIANT Start) = 0;
    virtual HRESULT get_AbsolutePosition(LONG* pl) = 0;
    virtual HRESULT put_AbsolutePosition(LONG Position) = 0;
    virtual HRESULT get_Bookmark(VARIANT* pvBookmark) = 0;
    virtual HRESULT put_Bookmark(VARIANT vBookmark) = 0;
    virtual HRESULT get_RecordCount(LONG* pl) = 0;
    virtual HRESULT get_Fields(Fields** ppvObject) = 0;
    virtual HRESULT get_Collect(VARIANT Index, VARIANT* pvar) = 0;
    virtual HRESULT put_Collect(VARIANT Index, VARIANT value) = 0;
    virtual HRESULT AddNew(VARIANT FieldList, VARIANT Values) = 0;
    virtual HRESULT Update(VARIANT Fields, VARIANT Values) = 0;
    virtual HRESULT CancelUpdate() = 0;
    virtual HRESULT Delete(LONG AffectRecords) = 0;
    virtual HRESULT Requery(LONG Options) = 0;
    virtual HRESULT Cancel() = 0;
    virtual HRESULT Find(BSTR Criteria, LONG SkipRecords, LONG SearchDirection, VARIANT Start) = 0;
    virtual HRESULT get_Sort(BSTR* Criteria) = 0;
    virtual HRESULT put_Sort(BSTR Criteria) = 0;
    // Reads the values of the current record (adAffectCurrent) or of every
    // record (adAffectAll) again from the table, as they are now: what other
    // connections and processes committed shows; the records, their order,
    // the bookmarks and the position stay.  A record deleted meanwhile keeps
    // its last values.  ResyncValues is taken as all values.  E_NOTIMPL for a
    // recordset whose records are not rows of one table.
    virtual HRESULT Resync(LONG AffectRecords, LONG ResyncValues) = 0;
    // The values of the current record's fields numbered in `fields` (count
    // of them) into out, each as get_Collect gives it; a number that names
    // no field leaves its value VT_EMPTY.  One call for a record a reader
    // takes whole; fails as get_Collect does when there is no current record
    // (every value then VT_EMPTY).
    virtual HRESULT GetValues(const LONG* fields, LONG count, VARIANT* out) = 0;
    // Puts values[i] into the current record's field numbered fields[i], in
    // order, each as put_Collect with that number puts it (a number -1 is
    // passed over: a value with no field); the first value that fails ends
    // it and its HRESULT is answered, the values before it staying put.
    // *done (when not null) receives how many were put or passed over.  One
    // call for a record a writer fills whole.
    virtual HRESULT PutValues(const LONG* fields, LONG count, const VARIANT* values, LONG* done) = 0;
};

// CLSIDs of the two creatable classes.
inline constexpr CLSID CLSID_AdoConnection{0x00000514, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x6D, 0x2E, 0xA4}};
inline constexpr CLSID CLSID_AdoRecordset{0x00000535, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x6D, 0x2E, 0xA4}};

namespace zl::ado {

HRESULT CreateConnection(_Connection** out);
HRESULT CreateRecordset(_Recordset** out);

// Rewrites Jet's SQL forms that SQLite does not know: "SELECT TOP n ..." and
// "DELETE * FROM".  Exposed for tests.
std::string RewriteJetSql(const std::string& sql);

// Failure points (platform/faults.h): "ado.execute" (Execute), "ado.update"
// (Update and Delete) and "ado.commit" (CommitTrans).  A failing call answers
// the armed HRESULT and changes nothing.

// The database's own refusals met by a thread's calls: adErrDatabaseBusy,
// adErrDiskFull and DB_E_READONLY, however deep the call that met one lay
// and whatever a layer between made of it (a component that answers one
// code for every failed step, or reads a record it then cannot find).  A
// member held across by a watch answers the real cause: Answer(hr) gives,
// for a failed hr, the last refusal met on this thread since the watch
// began, and hr itself otherwise.  Watches nest.
class RefusalWatch {
public:
    RefusalWatch();
    HRESULT Answer(HRESULT hr) const;

private:
    unsigned long long since_;
};

}  // namespace zl::ado
