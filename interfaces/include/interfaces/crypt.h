// The outside packer as the log book's archive calls it.
#pragma once

#include "platform/com.h"

// The packer.  The archive calls Compress (method 10) and Decompress (11):
// bytes in, a new one-dimensional SAFEARRAY of bytes out.
inline constexpr CLSID CLSID_Crypt{0x4A344635, 0xA7E7, 0x11D2, {0x88, 0x10, 0x00, 0x10, 0x5A, 0x19, 0x52, 0xAA}};
struct ICrypt : IDispatch {
    ZL_IID(0x4A344634, 0xA7E7, 0x11D2, 0x88, 0x10, 0x00, 0x10, 0x5A, 0x19, 0x52, 0xAA);
    virtual HRESULT Reserved8() = 0;
    virtual HRESULT Reserved9() = 0;
    virtual HRESULT Compress(const BYTE* data, LONG length, SAFEARRAY** result) = 0;
    virtual HRESULT Decompress(const BYTE* data, LONG length, SAFEARRAY** result) = 0;
};
