// The tide classes of the Almanac deliverable as the host sees them: the
// tide database (ports of a tide data folder) and one tide port (a day's
// heights with sun and twilight times).  Dual interfaces; the DISPIDs are
// those of the Almanac type library.  Positions and heights cross in degrees
// and metres, times as OLE dates.
#pragma once

#include "platform/com.h"

inline constexpr CLSID CLSID_TidesDatabase{0xCA0DD343, 0x74AD, 0x11D3, {0xB2, 0x10, 0x00, 0x80, 0xAD, 0xB7, 0x6C, 0xD2}};
inline constexpr CLSID CLSID_TidesPort{0xCA0DD347, 0x74AD, 0x11D3, {0xB2, 0x10, 0x00, 0x80, 0xAD, 0xB7, 0x6C, 0xD2}};
inline constexpr IID DIID__ITidesDatabaseEvents{0xCA0DD344, 0x74AD, 0x11D3, {0xB2, 0x10, 0x00, 0x80, 0xAD, 0xB7, 0x6C, 0xD2}};
inline constexpr IID DIID__ITidesPortEvents{0xCA0DD348, 0x74AD, 0x11D3, {0xB2, 0x10, 0x00, 0x80, 0xAD, 0xB7, 0x6C, 0xD2}};

// DISPIDs 1..5 in order.
struct ITidesDatabase : IDispatch {
    ZL_IID(0xCA0DD341, 0x74AD, 0x11D3, 0xB2, 0x10, 0x00, 0x80, 0xAD, 0xB7, 0x6C, 0xD2);
    // Opens the tide files of a folder; the first success serves the whole process.
    virtual HRESULT Initialize(BSTR DataFilePath) = 0;
    virtual HRESULT get_NumPorts(LONG* pVal) = 0;
    // Lat and Lon in degrees; Name may be null.
    virtual HRESULT GetPortInfo(LONG PortIndex, double* Lat, double* Lon, BSTR* Name) = 0;
    // A new TidesPort (its IUnknown); S_OK with null for an index past the last port.
    virtual HRESULT GetPort(LONG PortIndex, IUnknown** pITidesPort) = 0;
    // Every port strictly inside the rectangle: VT_ARRAY | VT_UNKNOWN, or VT_EMPTY when none.
    virtual HRESULT GetPorts(double LatMin, double LonMin, double LatMax, double LonMax, VARIANT* PortList) = 0;
};

// DISPIDs 1..16 in order.
struct ITidesPort : IDispatch {
    ZL_IID(0xCA0DD346, 0x74AD, 0x11D3, 0xB2, 0x10, 0x00, 0x80, 0xAD, 0xB7, 0x6C, 0xD2);
    virtual HRESULT get_PortName(BSTR* pVal) = 0;
    virtual HRESULT GetPortPos(double* Lat, double* Lon) = 0;
    // Step in hours; PredictDate an OLE date (its time of day is dropped).
    // Always S_OK: a failed calculation leaves no points.  Fires Calculated.
    virtual HRESULT Calculate(double Step, double PredictDate) = 0;
    virtual HRESULT get_PredictionDate(double* pVal) = 0;
    virtual HRESULT get_NumPoints(LONG* pVal) = 0;
    virtual HRESULT get_WavePoint(LONG Index, double* pVal) = 0;  // metres
    virtual HRESULT get_MaxValueIndex(LONG* pVal) = 0;
    virtual HRESULT get_MinValueIndex(LONG* pVal) = 0;
    virtual HRESULT get_MaxValue(double* pVal) = 0;  // metres
    virtual HRESULT get_MinValue(double* pVal) = 0;  // metres
    virtual HRESULT get_Step(double* pVal) = 0;      // hours
    virtual HRESULT get_SunRise(double* pVal) = 0;   // OLE dates in the port's zone time
    virtual HRESULT get_SunSet(double* pVal) = 0;
    virtual HRESULT get_BeginTwilight(double* pVal) = 0;
    virtual HRESULT get_EndTwilight(double* pVal) = 0;
    virtual HRESULT get_TimeZone(LONG* pVal) = 0;  // hours: local time = UT - TimeZone
};

inline constexpr DISPID DISPID_TidesPortCalculated = 1;  // _ITidesPortEvents::Calculated()
