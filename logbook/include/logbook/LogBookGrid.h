// The log book grid control (LogBookGrid, in the type library JOURNALLib):
// an ActiveX control that lists the records of the recorder's view store.
// The host activates it in a window, connects it to a running recorder with
// Initialize, and asks for a day with Open; the rows come with the
// recorder's Recordset event and are refreshed on its Changed events at the
// refresh interval.  Besides its dual interface it answers IHostedControl,
// IHostedControlOptions (the date picture) and IHostedGridData (row and
// column counts and cell texts).
#pragma once

#include "interfaces/hosted_control.h"
#include "platform/com.h"

inline constexpr CLSID CLSID_LogBookGrid{0xF844A324, 0x5D3C, 0x11D3, {0x99, 0x9A, 0x00, 0x60, 0x08, 0x69, 0x83, 0x63}};
inline constexpr IID DIID__ILogBookGridEvents{
    0x4E6156D8, 0x5C93, 0x11D3, {0x99, 0x9A, 0x00, 0x60, 0x08, 0x69, 0x83, 0x63}};
inline constexpr const char* kProgIdLogBookGrid = "ZLCLBook.LogBookGrid.1";

// Properties of ILogBookGrid::get_Property.
inline constexpr LONG kLogBookGridRemarkUnderMouse = 1;  // 1 and 2
inline constexpr LONG kLogBookGridWindow = 3;

struct ILogBookGrid : IDispatch {
    ZL_IID(0xF844A323, 0x5D3C, 0x11D3, 0x99, 0x9A, 0x00, 0x60, 0x08, 0x69, 0x83, 0x63);
    virtual HRESULT Open(BSTR SQL, double dblDateStamp) = 0;
    virtual HRESULT Requery() = 0;
    virtual HRESULT Initialize(IUnknown* punk) = 0;
    virtual HRESULT put_RefreshInterval(LONG seconds) = 0;
    virtual HRESULT get_RefreshInterval(LONG* pIntervalSec) = 0;
    virtual HRESULT GetPosition(double* Latitude, double* Longitude) = 0;
    virtual HRESULT get_Track(VARIANT* retVal) = 0;
    virtual HRESULT put_Property(LONG Property, VARIANT value) = 0;
    virtual HRESULT get_Property(LONG Property, VARIANT* retVal) = 0;
};

struct IHostedControlOptions : IUnknown {
    ZL_IID(0xFBEEE886, 0xAA3C, 0x479F, 0x97, 0x8D, 0x96, 0x19, 0xEA, 0xE3, 0xFE, 0xBA);
    virtual HRESULT SetOrientation(LONG orientation) = 0;
    virtual HRESULT SetOption(VARIANT option) = 0;
};

struct IHostedGridData : IUnknown {
    ZL_IID(0x384D4AB2, 0x7AE4, 0x40EF, 0x97, 0x8D, 0x98, 0xE7, 0x23, 0x48, 0x96, 0x07);
    virtual HRESULT GetRowCount(LONG* count) = 0;
    virtual HRESULT GetColumnCount(LONG* count) = 0;
    virtual HRESULT GetCellText(LONG row, LONG column, BSTR* text) = 0;
};
