// IHostedControl: the custom interface between the host and every visible
// control of the system.  The host hands a control its palette (a VARIANT
// holding a one-dimensional SAFEARRAY of exactly 20 COLORREFs, lower bound
// 0), two host parameters and three OLE fonts, and asks for the control's
// preferred size in pixels.  Declared in no type library.
#pragma once

#include "platform/com.h"
#include "platform/olectl.h"
#include "platform/oleauto.h"

struct IHostedControl : IUnknown {
    ZL_IID(0x859EB5E1, 0x14F9, 0x11D3, 0xA3, 0x7D, 0x00, 0x80, 0x48, 0xC3, 0x6A, 0x02);
    // VT_ARRAY (optionally with VT_BYREF) of 20 four-byte colour values;
    // E_INVALIDARG for anything without VT_ARRAY.
    virtual HRESULT SetColors(VARIANT colors) = 0;
    virtual HRESULT SetHostParams(LONG first, LONG second) = 0;
    virtual HRESULT SetFonts(IFont* first, IFont* second, IFont* third) = 0;
    virtual HRESULT GetPreferredSize(LONG* cx, LONG* cy) = 0;
};
