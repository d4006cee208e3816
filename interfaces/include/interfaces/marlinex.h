// The name-addressed route administrator XMarlinEx: its dual interface
// IXMarlinEx and its class.  It fires _IXMarlinEvents (routes.h), as XMarlin
// does, and the schedule control accepts it as its administrator.
#pragma once

#include "interfaces/routes.h"

// Every member addresses a route by its name (DISPIDs in brackets).
struct IXMarlinEx : IDispatch {
    // The interface identifier that callers pass to QueryInterface to reach these members.
    ZL_IID(0x8350F0D4, 0xF4AA, 0x406E, 0xA8, 0xEA, 0xE6, 0x5E, 0x0F, 0x48, 0x59, 0x17);
    // Takes the same three defaults as SetDefaultProperty, plus a database file name and a LONG
    // DefOrt.
    virtual HRESULT Initialize(BSTR DBFileName, double DefRad, double DefDev, double DefSpeed,
                               LONG DefOrt) = 0;                                               // [1]
    virtual HRESULT SetDefaultProperty(double DefRad, double DefDev, double DefSpeed) = 0;    // [2]
    // Picks the property by number and carries its value in a VARIANT, so one member serves values
    // of any type.
    virtual HRESULT put_Property(LONG Property, VARIANT value) = 0;                           // [3]
    virtual HRESULT GetRoutesCount(LONG* pCount) = 0;                                         // [4]
    // Index is a VARIANT, so the route need not be chosen by a plain number; PutRouteInfo writes
    // back the same four fields.
    virtual HRESULT GetRouteInfo(VARIANT Index, BSTR* pRouteName, BSTR* pFromPort, BSTR* pToPort,
                                 double* pStartTime) = 0;                                     // [5]
    virtual HRESULT PutRouteInfo(VARIANT Index, BSTR RouteName, BSTR FromPort, BSTR ToPort,
                                 double StartTime) = 0;                                       // [6]
    // The recordset comes back as a bare IUnknown; by COM rules the caller queries it for the
    // interface it needs and releases it.
    virtual HRESULT GetRouteRecordset(BSTR RouteName, LONG bIndirect, IUnknown** pRecordset) = 0;  // [7]
    virtual HRESULT CreateRoute(BSTR RouteName) = 0;                                          // [8]
    virtual HRESULT IsRouteLoaded(BSTR RouteName, LONG* bLoaded) = 0;                         // [9]
    // Returns two objects through out pointers, a route and its critical points, drawn against the
    // given canvas.
    virtual HRESULT LoadRoute(BSTR RouteName, IUnknown* pCanvas, IUnknown** ppRoute,
                              IUnknown** ppCPoints) = 0;                                      // [10]
    // NameForSave is a second name, apart from the name that selects the route.
    virtual HRESULT SaveRoute(BSTR RouteName, BSTR NameForSave) = 0;                          // [11]
    virtual HRESULT CloseRoute(BSTR RouteName) = 0;                                           // [12]
    virtual HRESULT DeleteRoute(BSTR RouteName) = 0;                                          // [13]
    virtual HRESULT get_Route(BSTR RouteName, IUnknown** pVal) = 0;                           // [14]
    virtual HRESULT get_CriticalPoints(BSTR RouteName, IUnknown** pVal) = 0;                  // [15]
    // Same outputs as LoadRoute, with the bIndirect flag added.
    virtual HRESULT ViewRoute(BSTR RouteName, IUnknown* pCanvas, LONG bIndirect, IUnknown** ppRoute,
                              IUnknown** ppCPoints) = 0;                                      // [16]
    virtual HRESULT LoadVoyage(BSTR RouteName, IUnknown* pCanvas, LONG bIndirect, IUnknown** ppVoyage,
                               IUnknown** ppEvents) = 0;                                      // [17]
    // Takes back the voyage and events objects that LoadVoyage hands out, together with a route
    // name, canvas and flag.
    virtual HRESULT ReloadVoyage(IUnknown* pVoyage, IUnknown* pEvents, BSTR RouteName, IUnknown* pCanvas,
                                 LONG bIndirect) = 0;                                         // [18]
    virtual HRESULT Export(BSTR RouteName, BSTR FileName) = 0;                                // [19]
    // Unlike Export, it returns a result in a VARIANT as well as the HRESULT.
    virtual HRESULT Import(BSTR RouteName, BSTR EntryName, BSTR FileName, LONG bIndirect,
                           VARIANT* retVal) = 0;                                              // [20]
};

// The class identifier used to create the administrator object.
inline constexpr CLSID CLSID_XMarlinEx{0xDB233BEB, 0xDF10, 0x4FCE, {0x9E, 0xAA, 0xD2, 0xE2, 0x49, 0x1C, 0x33, 0x17}};
