// The course ruler control (deliverable Protractor): its dual interface, the
// (empty) event interface and the identifiers of its class and type library.
// Every angle is an nrm (2^31 = 180 degrees); ranges and sectors run
// eastward from their first angle to their second, across north if need be.
#pragma once

#include "platform/com.h"

// {253F134B-4BA6-11D1-D0D3-D1C82DCCDDCF}
inline constexpr CLSID CLSID_ZelmarProtractor{0x253F134B, 0x4BA6, 0x11D1, {0xD0, 0xD3, 0xD1, 0xC8, 0x2D, 0xCC, 0xDD, 0xCF}};
// PROTRACTORLib 1.0
inline constexpr GUID LIBID_PROTRACTORLib{0x253F134C, 0x4BA6, 0x11D1, {0xD0, 0xD3, 0xD1, 0xC8, 0x2D, 0xCC, 0xDD, 0xCF}};
// _IZelmarProtractorEvents: a dispatch interface without members.
inline constexpr IID DIID__IZelmarProtractorEvents{0x253F134E, 0x4BA6, 0x11D1, {0xD0, 0xD3, 0xD1, 0xC8, 0x2D, 0xCC, 0xDD, 0xCF}};

struct IZelmarProtractor : IDispatch {
    ZL_IID(0x253F134D, 0x4BA6, 0x11D1, 0xD0, 0xD3, 0xD1, 0xC8, 0x2D, 0xCC, 0xDD, 0xCF);
    virtual HRESULT get_Visir(LONG* pVal) = 0;                                   // DISPID 1
    virtual HRESULT put_Visir(LONG newVal) = 0;                                  // DISPID 1
    virtual HRESULT get_VisirInCentre(VARIANT_BOOL* pVal) = 0;                   // DISPID 2
    virtual HRESULT put_VisirInCentre(VARIANT_BOOL newVal) = 0;                  // DISPID 2
    virtual HRESULT put_Boundaries(LONG lMinAzimuth, LONG lMaxAzimuth) = 0;      // DISPID 3
    virtual HRESULT get_Boundaries(LONG* plMinAzimuth, LONG* plMaxAzimuth) = 0;  // DISPID 4
    virtual HRESULT put_Marker(LONG idMarker, LONG lAzimuth, VARIANT_BOOL blSet) = 0;        // DISPID 5
    virtual HRESULT get_Marker(LONG idMarker, LONG* plAzimuth, VARIANT_BOOL* pblSet) = 0;    // DISPID 6
    virtual HRESULT get_Sectors(VARIANT* pVal) = 0;                              // DISPID 7
    virtual HRESULT put_Sectors(VARIANT newVal) = 0;                             // DISPID 7
    virtual HRESULT get_blSwitchOn(VARIANT_BOOL* pVal) = 0;                      // DISPID 8
    virtual HRESULT put_blSwitchOn(VARIANT_BOOL newVal) = 0;                     // DISPID 8
    virtual HRESULT get_SectorsOn(VARIANT_BOOL* pVal) = 0;                       // DISPID 9
    virtual HRESULT put_SectorsOn(VARIANT_BOOL newVal) = 0;                      // DISPID 9
};
