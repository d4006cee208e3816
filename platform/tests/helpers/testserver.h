// The interface and identifiers of the small in-process server that the COM
// runtime tests register and create.
#pragma once

#include "platform/com.h"

// {0F6B1C52-8E1D-4B7A-9C33-5D2A7E90B101}
inline constexpr CLSID CLSID_TestCalc{0x0F6B1C52, 0x8E1D, 0x4B7A, {0x9C, 0x33, 0x5D, 0x2A, 0x7E, 0x90, 0xB1, 0x01}};
// {0F6B1C52-8E1D-4B7A-9C33-5D2A7E90B102}
inline constexpr GUID LIBID_TestServer{0x0F6B1C52, 0x8E1D, 0x4B7A, {0x9C, 0x33, 0x5D, 0x2A, 0x7E, 0x90, 0xB1, 0x02}};

struct ITestCalc : IDispatch {
    // {0F6B1C52-8E1D-4B7A-9C33-5D2A7E90B103}
    ZL_IID(0x0F6B1C52, 0x8E1D, 0x4B7A, 0x9C, 0x33, 0x5D, 0x2A, 0x7E, 0x90, 0xB1, 0x03);
    virtual HRESULT Add(LONG a, LONG b, LONG* sum) = 0;  // DISPID 1
    // value halved when `half` is true, else doubled.
    virtual HRESULT Scale(LONG value, VARIANT_BOOL half, LONG* result) = 0;  // DISPID 2
};
