// The radar overlay (deliverable Radome): the COM class the host creates to
// show radar echoes over its chart, its dual interface IRadome and its
// event interface _IRadomeEvents.
//
// The host gives own ship's position and course (PutOwnPosition), its
// projection and viewport (properties 1 and 2), starts the radar processor
// (Start, with the window the processor works for), receives NewFrame for
// each converted frame and TimeOut when none came in time, and asks the
// overlay to draw into a device context (Draw).  Stop ends the worker;
// releasing the last reference stops a running overlay too.
#pragma once

#include "platform/com.h"

namespace radar {

// Property numbers of IRadome::get_Property / put_Property.
enum RadomeProperty : LONG {
    kPropProjection = 1,        // put: VT_UNKNOWN answering IGeoProjection
    kPropViewport = 2,          // put: VT_UNKNOWN answering IMapViewport
    kPropRanges = 3,            // get: VT_ARRAY|VT_R8 metres
    kPropRangeLabels = 4,       // get: VT_ARRAY|VT_BSTR
    kPropRange = 5,             // VT_R8 metres
    kPropClutter = 6,           // VT_UI4 sea + rain*256 + gain*65536
    kPropRunning = 7,           // get: VT_I4
    kPropAdjustment = 8,        // VT_R8 degrees, -180..180
    kPropAdjustmentRange = 9,   // VT_R8 nautical miles, (-10, 10)
    kPropAdjustmentX = 16,      // VT_R8 metres, (-10, 10)
    kPropAdjustmentY = 17,      // VT_R8 metres, (-10, 10)
    kPropPalette = 18,          // VT_I4 0..2
    kPropDrawMaxRange = 20,     // VT_I4
    kPropCoverage = 21,         // get: VT_ARRAY|VT_R8 S, W, N, E degrees
    kPropPulse = 22,            // get: VT_I4
    kPropTimeOut = 23,          // VT_I4 milliseconds, above 0
    kPropPaletteSet = 24,       // VT_I4 0..4
};

inline constexpr DISPID DISPID_RadomeStart = 1;
inline constexpr DISPID DISPID_RadomeStop = 2;
inline constexpr DISPID DISPID_RadomeProperty = 3;
inline constexpr DISPID DISPID_RadomeGetOwnPosition = 4;
inline constexpr DISPID DISPID_RadomePutOwnPosition = 5;
inline constexpr DISPID DISPID_RadomeDraw = 6;
inline constexpr DISPID DISPID_RadomeFire = 0x60020007;
// _IRadomeEvents
inline constexpr DISPID DISPID_RadomeNewFrame = 1;
inline constexpr DISPID DISPID_RadomeTimeOut = 2;
// The state _Fire gives for TimeOut; any other fires NewFrame.
inline constexpr LONG kRadomeFireTimeOut = 258;

}  // namespace radar

struct IRadome : IDispatch {
    ZL_IID(0xD586A374, 0x3A40, 0x41DB, 0xAD, 0xF7, 0x58, 0xC0, 0x57, 0x7B, 0x35, 0xD2);
    virtual HRESULT Start(LONG hWnd) = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT get_Property(LONG lProperty, VARIANT* pVal) = 0;
    virtual HRESULT put_Property(LONG lProperty, VARIANT newVal) = 0;
    virtual HRESULT GetOwnPosition(double* pLat, double* pLon, double* pCrs) = 0;
    virtual HRESULT PutOwnPosition(double Lat, double Lon, double Crs) = 0;
    virtual HRESULT Draw(LONG hDC) = 0;
    virtual HRESULT _Fire(LONG state) = 0;
};

inline constexpr IID DIID__IRadomeEvents{0x616AE9FB, 0x4073, 0x4E9D, {0xA6, 0xEA, 0x16, 0xAD, 0xD3, 0x93, 0x1D, 0xC3}};
inline constexpr CLSID CLSID_Radome{0x5DDFF19C, 0x1278, 0x4933, {0xB3, 0x7E, 0x87, 0xC0, 0xF3, 0x39, 0x9F, 0x5C}};
inline constexpr GUID LIBID_RADOMELib{0x0471F0B4, 0xB975, 0x48C0, {0x94, 0x6F, 0xD7, 0xA2, 0x1A, 0x75, 0x37, 0x1C}};
inline constexpr const char* kProgIdRadome = "ZLCL.Radome.1";
inline constexpr const char* kProgIdRadomeIndependent = "ZLCL.Radome";
