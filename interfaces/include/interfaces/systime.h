// The outside time source as the log book's recorder calls it.
#pragma once

#include "platform/com.h"

// The time source.  The recorder calls GetUTC (method 12) and GetLocal (13).
// Methods 8 to 11 belong to the time source's own users; the stand-in uses
// method 8 to set its clock.
struct ISysTime : IDispatch {
    ZL_IID(0xBBA7510F, 0xCFF4, 0x4089, 0x83, 0x9C, 0x61, 0xCD, 0x7E, 0xDA, 0xC1, 0x47);
    virtual HRESULT SetTime(double utc, double local) = 0;
    virtual HRESULT Reserved9() = 0;
    virtual HRESULT Reserved10() = 0;
    virtual HRESULT Reserved11() = 0;
    virtual HRESULT GetUTC(double* utc) = 0;
    virtual HRESULT GetLocal(double* local) = 0;
};
