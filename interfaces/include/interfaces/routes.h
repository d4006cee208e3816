// Interfaces of route planning and of the host's route object family.
//
// The route object family (route object, critical-points object, their change
// events, the chart canvas and the route-list notifier) belongs to the host;
// route planning creates and drives it.  The route administrator XMarlin and
// its event and schedule interfaces are route planning's own and are used by
// the routes list, the waypoint list and the schedule controls.
//
// Vtable slots are fixed: the family's dual interfaces keep their methods in
// the slot numbers that callers were built against (IUnknown 0-2, IDispatch
// 3-6), and slots whose methods no caller uses are held by Reserved members
// that answer E_NOTIMPL.  Positions are in degrees, longitude first.
#pragma once

#include "platform/com.h"

// --- the host's route object family ------------------------------------------

struct IXCanvas;

// The route object: the ordered points of one route, drawn on a canvas.
struct IXRoute : IDispatch {
    ZL_IID(0x50F09EF8, 0xE68D, 0x11D2, 0x88, 0xB7, 0x00, 0x80, 0x48, 0xC4, 0x09, 0x61);
    virtual HRESULT Attach(BSTR name, IXCanvas* canvas) = 0;                             // 7
    virtual HRESULT HitTest(LONG reserved1, LONG x, LONG y, LONG reserved2, LONG* result) = 0;  // 8
    virtual HRESULT GetProperty(LONG id, double* value) = 0;                            // 9
    virtual HRESULT PutProperty(LONG id, double value) = 0;                             // 10
    virtual HRESULT Clear() = 0;                                                        // 11
    virtual HRESULT Reserved12() = 0;                                                   // 12
    virtual HRESULT GetCount(LONG* count) = 0;                                          // 13
    virtual HRESULT GetPoint(LONG index, double* longitude, double* latitude, LONG* deviation, LONG* flags,
                             LONG* radius, BSTR* name, double* legLength) = 0;          // 14
    virtual HRESULT PutPoint(LONG index, double longitude, double latitude, LONG deviation, LONG flags,
                             LONG radius, BSTR name) = 0;                               // 15
    virtual HRESULT InsertPoint(LONG index, double longitude, double latitude, LONG deviation, LONG flags,
                                LONG radius, BSTR name) = 0;                            // 16
    virtual HRESULT DeletePoint(LONG index) = 0;                                        // 17
    virtual HRESULT Reserved18() = 0;                                                   // 18
    virtual HRESULT Reserved19() = 0;                                                   // 19
    virtual HRESULT Reserved20() = 0;                                                   // 20
    virtual HRESULT GetName(BSTR* name) = 0;                                            // 21
    virtual HRESULT Update() = 0;                                                       // 22
    virtual HRESULT Reserved23() = 0;                                                   // 23
    virtual HRESULT ResetView(LONG a, LONG b, LONG c, LONG d, LONG e) = 0;              // 24
    virtual HRESULT Reserved25() = 0;                                                   // 25
    virtual HRESULT Reserved26() = 0;                                                   // 26
    virtual HRESULT Reserved27() = 0;                                                   // 27
    virtual HRESULT Reserved28() = 0;                                                   // 28
    virtual HRESULT Reserved29() = 0;                                                   // 29
    virtual HRESULT PutSpeed(LONG index, LONG knots) = 0;                               // 30
    virtual HRESULT GetSpeed(LONG index, LONG* knots) = 0;                              // 31
    virtual HRESULT Refresh() = 0;                                                      // 32
    virtual HRESULT Reserved33() = 0;                                                   // 33
    virtual HRESULT GetStopDuration(LONG index, LONG* seconds) = 0;                     // 34
    virtual HRESULT PutStopDuration(LONG index, LONG seconds) = 0;                      // 35
    virtual HRESULT Notify(LONG code, LONG index) = 0;                                  // 36
    virtual HRESULT Reserved37() = 0;                                                   // 37
    virtual HRESULT GetRhumbLine(LONG index, LONG* flag) = 0;                           // 38
    virtual HRESULT PutRhumbLine(LONG index, LONG flag) = 0;                            // 39
    virtual HRESULT Reserved40() = 0;                                                   // 40
    virtual HRESULT GetPropertyValue(LONG id, VARIANT* value) = 0;                      // 41
};

// The critical-points object: keyed points tied to a route.
struct IXObjects : IDispatch {
    ZL_IID(0xC19566B3, 0x1A7D, 0x11D3, 0x89, 0x24, 0x00, 0x80, 0x48, 0xC4, 0x09, 0x61);
    virtual HRESULT Attach(BSTR name, IXCanvas* canvas) = 0;  // 7
    virtual HRESULT AddObject(BSTR key, double longitude, double latitude, LONG value, double dt, BSTR remark,
                              BSTR type) = 0;                 // 8
    virtual HRESULT Reserved9() = 0;                          // 9
    virtual HRESULT Reserved10() = 0;                         // 10
    virtual HRESULT RemoveByKey(BSTR key) = 0;                // 11
    virtual HRESULT Reserved12() = 0;                         // 12
    virtual HRESULT Reserved13() = 0;                         // 13
    virtual HRESULT Reserved14() = 0;                         // 14
    virtual HRESULT LinkRoute(IXRoute* route) = 0;            // 15
    virtual HRESULT Reserved16() = 0;                         // 16
    virtual HRESULT GetCount(LONG* count) = 0;                // 17
    virtual HRESULT GetObject(LONG index, BSTR* key, double* longitude, double* latitude, LONG* value, double* dt,
                              BSTR* remark, BSTR* type) = 0;  // 18
    virtual HRESULT Reserved19() = 0;                         // 19
    virtual HRESULT PutObject(LONG index, BSTR key, double longitude, double latitude, LONG value, double dt,
                              BSTR remark, BSTR type) = 0;    // 20
    virtual HRESULT DeleteObject(LONG index) = 0;             // 21
};

// The host's chart canvas.
struct IXCanvas : IDispatch {
    ZL_IID(0xF4F828B6, 0xD403, 0x11D2, 0x81, 0xAE, 0x00, 0x80, 0x48, 0xEE, 0x60, 0xF6);
    virtual HRESULT Reserved7() = 0;                                                // 7
    virtual HRESULT Reserved8() = 0;                                                // 8
    virtual HRESULT Reserved9() = 0;                                                // 9
    // The area in per cent of the canvas (0, 0, 100, 100: all of it).
    virtual HRESULT Invalidate(double left, double top, double right, double bottom) = 0;  // 10
    virtual HRESULT Reserved11() = 0;                                               // 11
    virtual HRESULT Reserved12() = 0;                                               // 12
    virtual HRESULT Reserved13() = 0;                                               // 13
    virtual HRESULT Reserved14() = 0;                                               // 14
    virtual HRESULT Reserved15() = 0;                                               // 15
    virtual HRESULT Update() = 0;                                                   // 16
};

// The sink a route-list notifier calls.
struct IRouteListSink : IUnknown {
    ZL_IID(0xB6724E80, 0x98EC, 0x11D2, 0xBD, 0xD3, 0x00, 0x80, 0x48, 0xC4, 0x09, 0x61);
    virtual HRESULT Changed() = 0;   // 3: the notification was signalled
    virtual HRESULT Reserved4() = 0;  // 4
};

// Carries a named notification to every other subscriber of the same name.
struct IRouteListNotifier : IUnknown {
    ZL_IID(0x547A9691, 0x9A60, 0x11D2, 0xBD, 0xD5, 0x00, 0x80, 0x48, 0xC4, 0x09, 0x61);
    virtual HRESULT Subscribe(BSTR name, LONG mode, IUnknown* sink) = 0;  // 3
    virtual HRESULT Signal(LONG mode, LONG reserved) = 0;                 // 4
};

// _IXRouteEvents::Change (code, index), DISPID 1.
inline constexpr IID DIID__IXRouteEvents{0xD31E7CF3, 0x1F0A, 0x11D3, {0x89, 0x29, 0x00, 0x80, 0x48, 0xC4, 0x09, 0x61}};
inline constexpr DISPID DISPID_XRouteChange = 1;
enum XRouteChangeCode : LONG {
    xrc_PointAdded = 1,
    xrc_PointDeleted = 2,
    xrc_PointChanged = 4,
    xrc_RouteChanged = 8,
    xrc_Selected = 128,
};

inline constexpr CLSID CLSID_XRoute{0x50F09EF9, 0xE68D, 0x11D2, {0x88, 0xB7, 0x00, 0x80, 0x48, 0xC4, 0x09, 0x61}};
inline constexpr CLSID CLSID_XObjects{0xC19566B4, 0x1A7D, 0x11D3, {0x89, 0x24, 0x00, 0x80, 0x48, 0xC4, 0x09, 0x61}};
inline constexpr CLSID CLSID_RouteListNotifier{
    0x0BC0E7A6, 0x9A40, 0x11D2, {0xBD, 0xD5, 0x00, 0x80, 0x48, 0xC4, 0x09, 0x61}};

// Route object properties (ids of IXRoute::GetProperty / PutProperty).
enum XRouteProperty : LONG {
    xrp_Length = 0,
    xrp_DefaultDeviation = 1,
    xrp_DefaultRadius = 2,
    xrp_HideRefusal = 3,  // 0.0: the route may be hidden
    xrp_Kind = 4,
    // 5, 6, 7, 12, 15 and 16 are written with the fixed values the route
    // object expects when it is made, loaded or marked; nothing here reads
    // what they do.
    xrp_Reserved5 = 5,
    xrp_Reserved6 = 6,
    xrp_Reserved7 = 7,
    xrp_Reserved12 = 12,
    xrp_DefaultSpeed = 14,
    xrp_Reserved15 = 15,
    xrp_Reserved16 = 16,
    xrp_DefaultRhumbLine = 17,
    xrp_OptionValue = 20,
    xrp_ExtraPoint = 21,   // the point addressed by 23 and 24
    xrp_ExtraField = 23,   // the field selector
    xrp_ExtraValue = 24,   // the selected field of the addressed point
    xrp_Copy = 26,         // GetPropertyValue: a copy of the route object
};

// The extra fields of a route point, selected with xrp_ExtraField.
enum XRouteExtraField : LONG {
    xef_DraughtLimit = 0,
    xef_SpeedLimit = 1,
    xef_Flags = 2,
    xef_SafeStat = 3,  // the passage-and-fuel word
    xef_Unnamed = 4,   // kept in place; no column holds it
    xef_AutoDepth = 5,
    xef_TideDelta = 6,
    xef_Count = 7,
};

// --- route planning -------------------------------------------------------------

enum tag_MarlinAction_ : LONG {
    raa_CreateRoute = 1,
    raa_LoadRoute = 2,
    raa_SaveRoute = 4,
    raa_CloseRoute = 8,
    raa_RemoveRoute = 16,
    raa_ChangeInfo = 32,
    raa_ViewRoute = 64,
    raa_LoadVoyage = 256,
    raa_ReloadVoyage = 512,
    raa_RouteChanged = 1024,
    raa_NotifySend = 2048,
    raa_UpdateRoutesList = 4096,
};

enum tag_CreateRouteType_ : LONG { crt_CreateRoute = 1, crt_LoadRoute = 2, crt_LoadRouteEx = 4 };

enum tag_RouteInfoFlag_ : LONG {
    rif_RouteName = 1,
    rif_RouteFromPort = 2,
    rif_RouteToPort = 4,
    rif_RouteCheckFlag = 8,
};

enum tagMarlinProperty : LONG {
    rap_Ort = 0,
    rap_Rad = 1,
    rap_Dev = 2,
    rap_Speed = 3,
    rap_Canvas = 4,
    rap_IXRoute = 5,
    rap_RouteName = 6,
    rap_ShowRoute = 7,
    rap_HideRoute = 8,
    rap_SetRoute = 9,
    rap_Ellipsoid = 10,
    rap_ShowRoutes = 11,
    rap_Locate = 12,
    rap_Refresh = 13,
    rap_ConnectionString = 14,
    rap_ToolMode = 15,
    rap_OpenForEdit = 16,
    rap_LinkPoints = 17,
    rap_LinkRect = 18,
    rap_ClearLinkRect = 19,
    rap_CutRoute = 20,
    rap_IsExist = 21,
    rap_RouteInfo = 22,
};

// The route administrator (dual; members in DISPID order, DISPIDs in brackets).
struct IXMarlin : IDispatch {
    ZL_IID(0x7BBB8CF6, 0x172F, 0x11D3, 0x9C, 0x45, 0x00, 0x80, 0xAD, 0xB7, 0x6C, 0xD2);
    virtual HRESULT Initialize(BSTR DBFileName, IUnknown* pIXCanvas, double DefRad, double DefDev,
                               double DefSpeed) = 0;                                         // [1]
    virtual HRESULT GetRoutesInfo(LONG SortFlag, IUnknown** pIXDBRecordset) = 0;            // [2]
    virtual HRESULT CreateRoute(BSTR RouteName, LONG Type, LONG bIndirect, BSTR* _RouteName_) = 0;  // [3]
    virtual HRESULT DeleteRoute(BSTR RouteName) = 0;                                        // [4]
    virtual HRESULT get_RouteInfo(BSTR RouteName, LONG Flag, BSTR* pVal) = 0;               // [5]
    virtual HRESULT put_RouteInfo(BSTR RouteName, LONG Flag, BSTR newVal) = 0;              // [5]
    virtual HRESULT get_IsLoaded(BSTR RouteName, LONG* pVal) = 0;                           // [6]
    virtual HRESULT get_Count(LONG* pVal) = 0;                                              // [7]
    virtual HRESULT get_Route(VARIANT Index, IUnknown** pVal) = 0;                          // [8]
    virtual HRESULT SaveRoute(VARIANT Index, BSTR NameForSave) = 0;                         // [9]
    virtual HRESULT CloseRoute(VARIANT Index) = 0;                                          // [10]
    virtual HRESULT GetRouteBound(VARIANT Index, double* LatMin, double* LatMax, double* LonMin,
                                  double* LonMax) = 0;                                      // [11]
    virtual HRESULT get_OverallCount(LONG* pVal) = 0;                                       // [12]
    virtual HRESULT SetDefaultProperty(double DefRad, double DefDev, double EconomicSpeed) = 0;  // [13]
    virtual HRESULT get_RouteRecordset(BSTR RouteName, LONG bIndirect, IUnknown** pIXDBRecordset) = 0;  // [14]
    virtual HRESULT LoadVoyage(BSTR RouteName, IUnknown* pCanvas, LONG bIndirect, IUnknown** pVoyage,
                               IUnknown** pEvents) = 0;                                     // [15]
    virtual HRESULT CloseVoyage() = 0;                                                      // [16]
    virtual HRESULT ReloadVoyage(BSTR RouteName, IUnknown* pCanvas) = 0;                    // [17]
    virtual HRESULT get_CriticalPoints(VARIANT Index, IUnknown** pVal) = 0;                 // [18]
    virtual HRESULT Export(BSTR RouteName, BSTR FileName) = 0;                              // [19]
    virtual HRESULT Import(BSTR RouteName, BSTR EntryName, BSTR FileName, LONG bIndirect,
                           VARIANT* retVal) = 0;                                            // [20]
    virtual HRESULT LoadVisualRoute(BSTR RouteName, IUnknown* pCanvas) = 0;                 // [21]
    virtual HRESULT GetRouteProperties(BSTR RouteName, BSTR* pDepPort, BSTR* pDestPort,
                                       double* pDepDate) = 0;                               // [22]
    virtual HRESULT Refresh() = 0;                                                          // [23]
    virtual HRESULT GetName(LONG Index, BSTR* pName) = 0;                                   // [24]
    virtual HRESULT Export2(BSTR RouteName, BSTR FileName) = 0;                             // [25]
    virtual HRESULT Import2(BSTR RouteName, BSTR FileName) = 0;                             // [26]
    virtual HRESULT Import3(VARIANT FileName, VARIANT RouteName) = 0;                       // [27]
    virtual HRESULT get_Property(LONG Property, VARIANT Parameter, VARIANT* retVal) = 0;    // [28]
    virtual HRESULT put_Property(LONG Property, VARIANT Parameter, VARIANT Value) = 0;      // [28]
    virtual HRESULT Export3(BSTR RouteName, BSTR FileName) = 0;                             // [29]
    virtual HRESULT get_RouteInfo2(BSTR RouteName, LONG Flag, VARIANT* pVal) = 0;           // [30]
    virtual HRESULT put_RouteInfo2(BSTR RouteName, LONG Flag, VARIANT newVal) = 0;          // [30]
    virtual HRESULT ViewRoute(BSTR RouteName, IUnknown* pCanvas, LONG bIndirect, IUnknown** ppRoute,
                              IUnknown** ppCPoints) = 0;                                    // [31]
};

// The schedule's view of an administrator.
struct IZLScheduleAdmin : IUnknown {
    ZL_IID(0xCF606201, 0x72A2, 0x11D4, 0x8B, 0x48, 0x00, 0x80, 0x48, 0xC2, 0x19, 0xD3);
    virtual HRESULT get_ScheduleStartTime(BSTR RouteName, double* pStartTime) = 0;
    virtual HRESULT put_ScheduleStartTime(BSTR RouteName, double StartTime) = 0;
};

// An option word that a host hands to a component (shared by several deliverables).
struct IControlOption : IUnknown {
    ZL_IID(0xFBEEE886, 0xAA3C, 0x479F, 0x97, 0x8D, 0x96, 0x19, 0xEA, 0xE3, 0xFE, 0xBA);
    virtual HRESULT SetOptionFlag(LONG flag) = 0;
    virtual HRESULT SetOptionValue(VARIANT Value) = 0;
};

// _IXMarlinEvents: Action (DISPID 1: action code, route name) and
// RouteInfoChanged (DISPID 2: old name, new name).
inline constexpr IID DIID__IXMarlinEvents{0x7BBB8CF8, 0x172F, 0x11D3, {0x9C, 0x45, 0x00, 0x80, 0xAD, 0xB7, 0x6C, 0xD2}};
inline constexpr DISPID DISPID_XMarlinAction = 1;
inline constexpr DISPID DISPID_XMarlinRouteInfoChanged = 2;

inline constexpr CLSID CLSID_XMarlin{0x7BBB8CF7, 0x172F, 0x11D3, {0x9C, 0x45, 0x00, 0x80, 0xAD, 0xB7, 0x6C, 0xD2}};
inline constexpr GUID LIBID_MarlLib{0x4F5462B1, 0x1986, 0x11D3, {0x9C, 0x49, 0x00, 0x80, 0xAD, 0xB7, 0x6C, 0xD2}};
