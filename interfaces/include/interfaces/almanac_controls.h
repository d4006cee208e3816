// The visible controls of the Almanac deliverable as the host sees them:
// the tide curve, the tide port list, the safety-contour view and the
// object picture view.  Dual interfaces with the DISPIDs of the Almanac type
// library; each control also answers IHostedControl, the tide curve
// IHostedControlOptions as well.
#pragma once

#include "interfaces/hosted_control.h"
#include "platform/com.h"

inline constexpr CLSID CLSID_TidesWindow{0xCA0DD34D, 0x74AD, 0x11D3, {0xB2, 0x10, 0x00, 0x80, 0xAD, 0xB7, 0x6C, 0xD2}};
inline constexpr IID DIID__ITidesWindowEvents{0xCA0DD34E, 0x74AD, 0x11D3, {0xB2, 0x10, 0x00, 0x80, 0xAD, 0xB7, 0x6C, 0xD2}};
inline constexpr CLSID CLSID_TidesPortList{0xCA0DD34A, 0x74AD, 0x11D3, {0xB2, 0x10, 0x00, 0x80, 0xAD, 0xB7, 0x6C, 0xD2}};
inline constexpr IID DIID__ITidesPortListEvents{0xCA0DD34B, 0x74AD, 0x11D3, {0xB2, 0x10, 0x00, 0x80, 0xAD, 0xB7, 0x6C, 0xD2}};
inline constexpr CLSID CLSID_XContoursView{0xCBE9CFE2, 0x7DC3, 0x11D3, {0xB2, 0x1E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}};
inline constexpr CLSID CLSID_XPICREPView{0xB139352A, 0xB93A, 0x4B55, {0xA2, 0xBB, 0xE5, 0xA7, 0x9B, 0xC1, 0xC3, 0xED}};
inline constexpr IID DIID__IXPICREPViewEvents{0x3D566488, 0x83F9, 0x4A03, {0x9E, 0xDB, 0x4E, 0x8D, 0x75, 0xE6, 0xE5, 0xDC}};

// Options a host gives the controls that have them: an orientation and one
// option value; what each control does with them is its own.
struct IHostedControlOptions : IUnknown {
    ZL_IID(0xFBEEE886, 0xAA3C, 0x479F, 0x97, 0x8D, 0x96, 0x19, 0xEA, 0xE3, 0xFE, 0xBA);
    virtual HRESULT SetOrientation(LONG orientation) = 0;
    virtual HRESULT SetOption(VARIANT option) = 0;
};

// ---------------------------------------------------------------------------
// Tide curve: one port's day over 24 hours with its sun and twilight bands.

enum tagTW_PROPERTY : LONG {
    TW_DRAWTEXT = 1,    // VT_I4 (VT_I2, VT_UI1 accepted): draw the scale and hour labels
    TW_FORMATTEXT = 2,  // VT_BSTR: printf format of the value labels, "%.2f" when empty
};

// DISPIDs 1..4 in order (Property is 4 for both the get and the put).
struct ITidesWindow : IDispatch {
    ZL_IID(0xCA0DD34C, 0x74AD, 0x11D3, 0xB2, 0x10, 0x00, 0x80, 0xAD, 0xB7, 0x6C, 0xD2);
    // A TidesPort (any of its interfaces); null leaves none (S_FALSE).
    virtual HRESULT SetPort(IUnknown* pITidesPort) = 0;
    // Calculates the port's day (step in hours, OLE date) and repaints; always S_OK.
    virtual HRESULT Calculate(double Step, double PredictDate) = 0;
    // Metres; Max 0 takes the port's own extremes.
    virtual HRESULT SetScale(double Max, double Min) = 0;
    virtual HRESULT put_Property(LONG cod, VARIANT value) = 0;
    virtual HRESULT get_Property(LONG cod, VARIANT* value) = 0;
};

// _ITidesWindowEvents::MouseAction(Time as an OLE date, WaveValue in metres).
inline constexpr DISPID DISPID_TidesWindowMouseAction = 1;

// ---------------------------------------------------------------------------
// Tide port list: ports by name, one row each.

struct ITidesPortList : IDispatch {
    ZL_IID(0xCA0DD349, 0x74AD, 0x11D3, 0xB2, 0x10, 0x00, 0x80, 0xAD, 0xB7, 0x6C, 0xD2);
    // VT_UNKNOWN (one port) or VT_ARRAY | VT_UNKNOWN (ports in order); anything else empties the list.
    virtual HRESULT SetPortList(VARIANT PortList) = 0;  // DISPID 1
    // The port of the current row, AddRef'd; S_OK with null when none.
    virtual HRESULT get_Selected(IUnknown** port) = 0;  // DISPID 2
};

// _ITidesPortListEvents::SelectChanged(SelectedPort as VT_DISPATCH).
inline constexpr DISPID DISPID_TidesPortListSelectChanged = 1;

// ---------------------------------------------------------------------------
// Safety-contour view: the host's depth colour bands with their contour values.

struct IXContoursView : IDispatch {
    ZL_IID(0xCBE9CFE1, 0x7DC3, 0x11D3, 0xB2, 0x1E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00);
    // The host's IPresParams and IColorMap (any of their interfaces) and the
    // safety contour in metres.
    virtual HRESULT SetContoursData(IUnknown* pIPresParams, IUnknown* pIColorMap, double SafetyContour) = 0;  // 1
    // The host's HPALETTE.
    virtual HRESULT put_Palette(LONG palette) = 0;  // 2
};

// ---------------------------------------------------------------------------
// Object picture view: one TIFF picture, zoomed and shaded for the colour scheme.

enum tagPRV_PROPERTY : LONG {
    PRV_PICFILENAME = 1,  // VT_BSTR
    PRV_ZOOMPERCENT = 2,  // VT_I4, 100 = actual size
};

struct IXPICREPView : IDispatch {
    ZL_IID(0xA4BD42D8, 0xDAC9, 0x4530, 0x9A, 0x7E, 0x7A, 0xA4, 0x99, 0xA1, 0x8A, 0x7B);
    // Shading -100 (white) .. 100 (black) of a palette index 0..4.
    virtual HRESULT SetPalIdxShading(ULONG ulPal, LONG dShad) = 0;  // DISPID 1
    virtual HRESULT get_Property(LONG Code, VARIANT* value) = 0;   // DISPID 2
    virtual HRESULT put_Property(LONG Code, VARIANT value) = 0;    // DISPID 2
};
