// The three visible controls of route planning: the routes list
// (ZelmarRoutesList), the waypoint list (ZelmarWPList) and the schedule
// (ZLSchedule), with their dual interfaces, event interfaces and the two
// custom interfaces the waypoint list answers beside them.  Members are in
// DISPID order (DISPIDs in brackets); every method answers an HRESULT.
#pragma once

#include "interfaces/routes.h"

// Distance unit of the waypoint list and the schedule.  Distances are kept
// in nautical miles (1852 m) and converted only for display.
enum tagWPListMeasureUnits : LONG { wpmu_NMiles = 0, wpmu_SMiles = 1, wpmu_KMeters = 2 };

// --- routes list ---------------------------------------------------------------

enum tag_RoutesListAction_ : LONG { rla_Selected = 1, rla_FocusChanged = 2 };

struct IZelmarRoutesList : IDispatch {
    ZL_IID(0x7488F3EF, 0x18B9, 0x11D3, 0x9C, 0x47, 0x00, 0x80, 0xAD, 0xB7, 0x6C, 0xD2);
    virtual HRESULT Initialize(IUnknown* pIXMarlin, LONG bReverse) = 0;  // [1]
    virtual HRESULT get_Selected(BSTR* pVal) = 0;                        // [2]
    virtual HRESULT put_Selected(BSTR newVal) = 0;                       // [2]
    virtual HRESULT get_Reverse(LONG* pVal) = 0;                         // [3]
    virtual HRESULT put_Reverse(LONG newVal) = 0;                        // [3]
    virtual HRESULT Refresh() = 0;                                       // [4]
};
// _IZelmarRoutesListEvents::Action (DISPID 1): action code, route name.
inline constexpr IID DIID__IZelmarRoutesListEvents{
    0x7488F3F1, 0x18B9, 0x11D3, {0x9C, 0x47, 0x00, 0x80, 0xAD, 0xB7, 0x6C, 0xD2}};
inline constexpr CLSID CLSID_ZelmarRoutesList{
    0x7488F3F0, 0x18B9, 0x11D3, {0x9C, 0x47, 0x00, 0x80, 0xAD, 0xB7, 0x6C, 0xD2}};

// --- waypoint list -------------------------------------------------------------

struct IZelmarWPList : IDispatch {
    ZL_IID(0x4DAA4956, 0x1E53, 0x11D3, 0x9C, 0x51, 0x00, 0x80, 0xAD, 0xB7, 0x6C, 0xD2);
    virtual HRESULT AttachRoute(IUnknown* pIXRoute, double EconomicSpeed) = 0;         // [1]
    virtual HRESULT put_Recordset(IUnknown* recordset) = 0;                            // [2]
    virtual HRESULT put_Select(LONG row) = 0;                                          // [3]
    virtual HRESULT get_Select(LONG* row) = 0;                                         // [3]
    virtual HRESULT GetLength(LONG startWP, LONG endWP, double* len) = 0;              // [4]
    virtual HRESULT put_Deviation(double value) = 0;                                   // [5]
    virtual HRESULT SetDefaultPoint(double La, double Fi) = 0;                         // [6]
    virtual HRESULT DeletePoint(LONG Index) = 0;                                       // [7]
    virtual HRESULT put_CriticalPoints(IUnknown* objects) = 0;                         // [8]
    virtual HRESULT Move(LONG lRows) = 0;                                              // [9]
    virtual HRESULT put_Speed(double value) = 0;                                       // [10]
    virtual HRESULT put_Radius(double value) = 0;                                      // [11]
    virtual HRESULT put_RhumbLine(LONG value) = 0;                                     // [12]
    virtual HRESULT GetEstimatedTime(LONG startWP, LONG endWP, double* time) = 0;      // [13]
    virtual HRESULT SetColumns(BSTR FormatStr, LONG Type) = 0;                         // [14]
    virtual HRESULT get_Units(LONG* units) = 0;                                        // [15]
    virtual HRESULT put_Units(LONG units) = 0;                                         // [15]
};
// _IZelmarWPListEvents: SelChange (DISPID 1: long row), GoToPosition
// (DISPID 2: double latitude, double longitude).
inline constexpr IID DIID__IZelmarWPListEvents{
    0x4DAA4958, 0x1E53, 0x11D3, {0x9C, 0x51, 0x00, 0x80, 0xAD, 0xB7, 0x6C, 0xD2}};
inline constexpr CLSID CLSID_ZelmarWPList{0x4DAA4957, 0x1E53, 0x11D3, {0x9C, 0x51, 0x00, 0x80, 0xAD, 0xB7, 0x6C, 0xD2}};

// The table of a list as texts (rows without the list's new-point row).
struct IGridTextSource : IUnknown {
    ZL_IID(0x384D4AB2, 0x7AE4, 0x40EF, 0x97, 0x8B, 0x98, 0xE7, 0x23, 0x48, 0x96, 0x07);
    virtual HRESULT GetRowCount(LONG* rows) = 0;
    virtual HRESULT GetColumnCount(LONG* columns) = 0;
    virtual HRESULT GetCellText(LONG row, LONG column, BSTR* text) = 0;
};

// Attribute access by number.
struct IIndexedAttributes : IUnknown {
    ZL_IID(0x253F130F, 0x4BA6, 0x11D1, 0xD0, 0xD3, 0xD1, 0xC8, 0x2D, 0xCC, 0xDD, 0xCF);
    virtual HRESULT PutAttribute(LONG id, VARIANT value) = 0;
    virtual HRESULT GetAttribute(LONG id, VARIANT* value) = 0;
};

// --- schedule ------------------------------------------------------------------

struct IZLSchedule : IDispatch {
    ZL_IID(0x50629104, 0x727F, 0x11D4, 0x8B, 0x48, 0x00, 0x80, 0x48, 0xC2, 0x19, 0xD3);
    virtual HRESULT Initialize(IUnknown* pIXMarlin) = 0;                               // [1]
    virtual HRESULT Attach(BSTR RouteName) = 0;                                        // [2]
    virtual HRESULT get_AttachedSchedule(BSTR* pRouteName) = 0;                        // [3]
    virtual HRESULT get_IsModified(LONG* pIsModified) = 0;                             // [4]
    virtual HRESULT ShowNamedWP(LONG bShow) = 0;                                       // [5]
    virtual HRESULT get_TotalTime(double* pSeconds, double* pDepartureDate) = 0;       // [6]
    virtual HRESULT get_Count(LONG* PointCount) = 0;                                   // [7]
    virtual HRESULT GetPoint(LONG PointIndex, BSTR* pWPNumber, BSTR* pName, BSTR* pArrival, BSTR* pDeparture,
                             BSTR* pTTG, BSTR* pSpeed, BSTR* pStopDur) = 0;            // [8]
    virtual HRESULT Refresh() = 0;                                                     // [9]
    virtual HRESULT get_Units(LONG* pVal) = 0;                                         // [10]
    virtual HRESULT put_Units(LONG newVal) = 0;                                        // [10]
};
// _IZLScheduleEvents::Changed (DISPID 1), no arguments.
inline constexpr IID DIID__IZLScheduleEvents{
    0x50629106, 0x727F, 0x11D4, {0x8B, 0x48, 0x00, 0x80, 0x48, 0xC2, 0x19, 0xD3}};
inline constexpr CLSID CLSID_ZLSchedule{0x50629105, 0x727F, 0x11D4, {0x8B, 0x48, 0x00, 0x80, 0x48, 0xC2, 0x19, 0xD3}};
