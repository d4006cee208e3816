// Two objects of the host's chart display that the safety-contour view
// reads: the colour map (a colour token to the index of its entry in the
// host's palette) and the presentation parameters (safety depths, the
// colour-band choice).  Declared in no type library: the view calls them by
// their place in the method table, so the slots it never calls are kept as
// placeholders to hold that place.
#pragma once

#include "platform/com.h"

struct IColorMap : IUnknown {
    ZL_IID(0x3FC20122, 0xB784, 0x11D1, 0x8E, 0x21, 0x00, 0xA0, 0x24, 0x13, 0x3A, 0x16);
    // Slots 3..8: members of the host's colour map that this system never calls.
    virtual HRESULT Reserved3() = 0;
    virtual HRESULT Reserved4() = 0;
    virtual HRESULT Reserved5() = 0;
    virtual HRESULT Reserved6() = 0;
    virtual HRESULT Reserved7() = 0;
    virtual HRESULT Reserved8() = 0;
    // Slot 9: the palette index of a colour code.
    virtual HRESULT GetColorIndex(LONG code, SHORT* paletteIndex) = 0;
};

// Parameter indexes of IPresParams that the safety-contour view reads.
inline constexpr LONG PRESPARAM_SHALLOW_CONTOUR = 0;  // VT_R4, metres
inline constexpr LONG PRESPARAM_DEEP_CONTOUR = 2;     // VT_R4, metres
inline constexpr LONG PRESPARAM_THREE_BANDS = 3;      // VT_I4, nonzero: three depth bands instead of five

struct IPresParams : IUnknown {
    ZL_IID(0xB7D212E1, 0x1839, 0x11D3, 0x9C, 0x46, 0x00, 0x80, 0xAD, 0xB7, 0x6C, 0xD2);
    // Slot 3: one parameter by index; the caller clears the VARIANT.
    virtual HRESULT GetParam(LONG index, VARIANT* value) = 0;
};

// Colour codes of the depth bands, shallowest first, and of the contour lines.
inline constexpr LONG COLORCODE_DEPIT = 21;  // intertidal
inline constexpr LONG COLORCODE_DEPVS = 31;  // very shallow
inline constexpr LONG COLORCODE_DEPMS = 30;  // medium shallow
inline constexpr LONG COLORCODE_DEPMD = 29;  // medium deep
inline constexpr LONG COLORCODE_DEPDW = 28;  // deep water
inline constexpr LONG COLORCODE_DEPSC = 2;   // safety contour line
