// The COM face of the log book deliverable (Journal): its classes, their
// dual interfaces and event interfaces, in the member order of the type
// library JOURNALLib.  The two outside interfaces it calls (the packer
// ICrypt and the time source ISysTime) are declared in interfaces/.
//
// Every member returns an HRESULT; "long" of the type library is LONG.
#pragma once

#include "interfaces/crypt.h"
#include "interfaces/systime.h"
#include "platform/com.h"

// Type library JOURNALLib.
inline constexpr GUID LIBID_JOURNALLib{0xDC1B1D43, 0x5C52, 0x11D3, {0x99, 0x9A, 0x00, 0x60, 0x08, 0x69, 0x83, 0x63}};

inline constexpr CLSID CLSID_DateRecordset{0x85A05416, 0xB014, 0x4064, {0xA5, 0x41, 0x8E, 0x66, 0xAF, 0x65, 0x88, 0x50}};
// CLSID_LogBook, LIBID_JOURNALLib, ILogBook's IID and DIID__ILogBookEvents share every field but
// the first, which runs DC1B1D43, DC1B1D50, DC1B1D51 and DC1B1D52.
inline constexpr CLSID CLSID_LogBook{0xDC1B1D51, 0x5C52, 0x11D3, {0x99, 0x9A, 0x00, 0x60, 0x08, 0x69, 0x83, 0x63}};
inline constexpr CLSID CLSID_LogbookConverter{
    0x262DF397, 0x91D4, 0x43A4, {0x97, 0xBB, 0x1E, 0xC6, 0x63, 0x7E, 0x83, 0xFE}};
inline constexpr CLSID CLSID_LogbookArchiver{
    0x1FDFCE21, 0xD43A, 0x4BB2, {0xA8, 0x3B, 0x0A, 0xC9, 0xA2, 0x6F, 0xFB, 0xFD}};
inline constexpr CLSID CLSID_LogbookHelper{0xE305684C, 0xB5A9, 0x4DA5, {0x90, 0xE6, 0xEE, 0xE5, 0x6E, 0x0A, 0x13, 0xF9}};

// Event interfaces (dispatch only).
inline constexpr IID DIID__ILogBookEvents{0xDC1B1D52, 0x5C52, 0x11D3, {0x99, 0x9A, 0x00, 0x60, 0x08, 0x69, 0x83, 0x63}};
inline constexpr IID DIID__ILogbookConverterEvents{
    0xAAF3F981, 0xA578, 0x4C5B, {0x95, 0x5B, 0x16, 0x63, 0xAD, 0xF8, 0x1F, 0x96}};
inline constexpr IID DIID__ILogbookArchiverEvents{
    0x055A0826, 0xEEC5, 0x4E20, {0x99, 0xA1, 0x7F, 0xE6, 0x42, 0x28, 0x33, 0x8D}};
inline constexpr IID DIID__ILogbookHelperEvents{
    0x61726DCE, 0x2466, 0x47CC, {0x8E, 0xBA, 0x42, 0xED, 0xC4, 0xE3, 0xF7, 0xD6}};

// DISPIDs of the events.
inline constexpr DISPID DISPID_LogBookRecordset = 1;
inline constexpr DISPID DISPID_LogBookChanged = 2;
inline constexpr DISPID DISPID_LogBookPlayBackStep = 3;
inline constexpr DISPID DISPID_LogBookLastLog = 4;
// DISPID_Progress reuses the value 1; DISPIDs are looked up per dispatch interface, so it only has
// to be distinct within its own event interface.
inline constexpr DISPID DISPID_Progress = 1;
// The recorder's hidden member through which its writer thread fires events.
inline constexpr DISPID DISPID_LogBookFire = 0x60020010;

// Members follow IDispatch's seven slots, so Open is slot 7 and each later member is one more;
// callers reach members by position, so a reorder or an insertion shifts every member after it.
struct IDateRecordset : IDispatch {
    ZL_IID(0xA4DDD6C7, 0x2186, 0x4FA8, 0x88, 0xF6, 0x34, 0xB5, 0xCE, 0x1E, 0xCD, 0xCA);
    virtual HRESULT Open(BSTR bstrSQL, BSTR bstrPath, double dblDateStamp) = 0;
    virtual HRESULT Close() = 0;
    virtual HRESULT Requery() = 0;
    virtual HRESULT get_IsOpened(LONG* pVal) = 0;
    virtual HRESULT get_DateStamp(double* pVal) = 0;
    virtual HRESULT put_DateStamp(double newVal) = 0;
    virtual HRESULT get_RecordsCount(LONG* pVal) = 0;
    virtual HRESULT AddNew() = 0;
    virtual HRESULT PutValue(VARIANT Field, VARIANT Value) = 0;
    virtual HRESULT Update() = 0;
    virtual HRESULT CancelUpdate() = 0;
    virtual HRESULT GetValue(VARIANT Field, VARIANT* pValue) = 0;
    virtual HRESULT Move(LONG nNumRecord) = 0;
    virtual HRESULT MoveFirst() = 0;
    virtual HRESULT MoveLast() = 0;
    virtual HRESULT MoveNext() = 0;
    virtual HRESULT MovePrevious() = 0;
    // GetBOF and GetBeginOfFile, like GetEOF and IsEndOfFile below, each hold a slot of their own;
    // dropping one as a duplicate moves every later member.
    virtual HRESULT GetBOF(LONG* pbIsBOF) = 0;
    virtual HRESULT GetBeginOfFile(LONG* pbIsBOF) = 0;
    virtual HRESULT GetEOF(LONG* pbIsEOF) = 0;
    virtual HRESULT IsEndOfFile(LONG* pbIsEOF) = 0;
    virtual HRESULT RemoveAll() = 0;
    virtual HRESULT get_WriteAndFlush(LONG* pVal) = 0;
    virtual HRESULT put_WriteAndFlush(LONG newVal) = 0;
};

// tagPBCommand
enum tagPBCommand : LONG {
    // The enumeration's LONG base matches PlayBackCommand's LONG parameter; the commands run from
    // 1 to 7 and none is 0.
    PBPlay = 1,
    PBStop = 2,
    PBIsPlaying = 3,
    PBToEnd = 4,
    PBToBegin = 5,
    PBStepForward = 6,
    PBStepBackward = 7,
};

struct ILogBook : IDispatch {
    ZL_IID(0xDC1B1D50, 0x5C52, 0x11D3, 0x99, 0x9A, 0x00, 0x60, 0x08, 0x69, 0x83, 0x63);
    virtual HRESULT Start(BSTR LogBook) = 0;
    virtual HRESULT Stop() = 0;
    // The first three parameters and the four doubles carry the names of DayRecord's Class, Level,
    // Type and Data1 to Data4 fields.
    virtual HRESULT Add(LONG Class, LONG Level, LONG Type, double Data1, double Data2, double Data3, double Data4,
                        BSTR Remark) = 0;
    // AdjustTime and TimeZone have setters only, with no matching getters in this interface.
    virtual HRESULT put_AdjustTime(double newVal) = 0;
    virtual HRESULT put_TimeZone(LONG newVal) = 0;
    virtual HRESULT OpenRecordset(BSTR SQL, double dblDateStamp) = 0;
    virtual HRESULT PlayBackStart(double dateFrom, double dateTo, double IntervalSec) = 0;
    virtual HRESULT PlayBackStop() = 0;
    virtual HRESULT PlayBackCommand(LONG Command) = 0;
    // Takes a plain IUnknown pointer; the recorder benchmark passes its ISysTime object here.
    virtual HRESULT put_ISysTime(IUnknown* newVal) = 0;
    virtual HRESULT Move2Archive(BSTR SQL) = 0;
    virtual HRESULT get_DateStamp(double* pVal) = 0;
    virtual HRESULT put_DateStamp(double newVal) = 0;
    virtual HRESULT GetDateStamps(double* pMain, double* pView, double* pPlay) = 0;
    virtual HRESULT ExportToTxt(BSTR FileName) = 0;
    virtual HRESULT ImportFromTxt(BSTR FileName) = 0;
    // Counting from Start at slot 7, _Fire is slot 23, the last of the interface.
    virtual HRESULT _Fire(LONG Type, IUnknown* punk) = 0;
};

struct ILogbookConverter : IDispatch {
    ZL_IID(0xC47132C3, 0xA430, 0x45A5, 0x87, 0x0A, 0xB4, 0x5A, 0x94, 0x7D, 0x8C, 0xB8);
    // bOverwrite is a LONG flag; get_ErrorString and get_ErrorRecordNumber follow as separate
    // getters.
    virtual HRESULT Convert(BSTR bstrSourceFile, BSTR bstrDestFolder, LONG bOverwrite) = 0;
    virtual HRESULT get_ErrorString(BSTR* pVal) = 0;
    virtual HRESULT get_ErrorRecordNumber(LONG* pVal) = 0;
};

struct ILogbookArchiver : IDispatch {
    ZL_IID(0x2F7E5144, 0x0D35, 0x4E1D, 0x9C, 0xB2, 0x97, 0xE8, 0x41, 0x70, 0x6F, 0x07);
    virtual HRESULT Open(BSTR bstrFileName, BSTR bstrLogbookPath) = 0;
    virtual HRESULT Close() = 0;
    // Add, Extract and Delete each take their names as a single BSTR, and Add and Extract also
    // take a LONG flag.
    virtual HRESULT Add(BSTR bstrNames, LONG bDelete) = 0;
    virtual HRESULT Extract(BSTR bstrNames, LONG bDelete) = 0;
    virtual HRESULT Delete(BSTR bstrNames) = 0;
    virtual HRESULT GetNames(BSTR* bstrNames) = 0;
    // Here the output pointer comes before the index, the reverse of ILogbookHelper's
    // GetDateStringByIndex and GetDateStampByIndex.
    virtual HRESULT GetNameByIndex(BSTR* pbstrName, LONG nIndex) = 0;
    virtual HRESULT Flush() = 0;
    virtual HRESULT get_ErrorCode(LONG* pVal) = 0;
    virtual HRESULT get_IsOpen(LONG* pVal) = 0;
    virtual HRESULT get_ErrorString(BSTR* pVal) = 0;
    virtual HRESULT get_Size(LONG* pVal) = 0;
    // The setter comes before the getter here, while ILogbookHelper declares get_SortMode first;
    // each order fixes the slots of its own interface.
    virtual HRESULT put_SortMode(LONG newVal) = 0;
    virtual HRESULT get_SortMode(LONG* pVal) = 0;
};

struct ILogbookHelper : IDispatch {
    ZL_IID(0xCCDCC40A, 0x71F5, 0x4BCB, 0xB4, 0xF8, 0xF1, 0x87, 0x8A, 0x1D, 0xFD, 0x37);
    virtual HRESULT Open(BSTR bstrPath) = 0;
    // GenNameByDateStamp and GenDateStampByName convert in opposite directions between a date
    // stamp and a name.
    virtual HRESULT GenNameByDateStamp(double dblTime, BSTR* pbstrName) = 0;
    virtual HRESULT GenDateStampByName(BSTR bstrName, double* pdblDateStamp) = 0;
    virtual HRESULT GetDateStringByIndex(LONG nIndex, BSTR* pbstrDateString) = 0;
    virtual HRESULT GetDateStampByIndex(LONG nIndex, double* pdblDateStamp) = 0;
    virtual HRESULT GetDateStrings(BSTR* pbstrDateStrings) = 0;
    virtual HRESULT Refresh() = 0;
    virtual HRESULT Close() = 0;
    virtual HRESULT get_Size(LONG* pVal) = 0;
    virtual HRESULT get_SortMode(LONG* pVal) = 0;
    virtual HRESULT put_SortMode(LONG newVal) = 0;
    // Delete sits last, after the sort-mode pair, unlike in ILogbookArchiver, where it comes
    // before the name getters.
    virtual HRESULT Delete(BSTR bstrNames) = 0;
};
