// OLE Automation data types: VARIANT, SAFEARRAY, DISPPARAMS, EXCEPINFO,
// SYSTEMTIME and FILETIME.  Only the layouts live here; the functions that
// work on them (Sys*, Variant*, SafeArray*, date conversions) are in oleauto.h.
//
// 64-bit note: VARIANT holds pointers, so it is 24 bytes here instead of the
// 16 bytes of 32-bit Windows; nothing stores a VARIANT in a file.
#pragma once

#include "platform/wintypes.h"

// Forward declarations let VARIANT hold IUnknown and IDispatch pointers without including com.h,
// which itself includes this header.
struct IUnknown;
struct IDispatch;

// The low twelve bits (VT_TYPEMASK) name the base type, and VT_ARRAY and VT_BYREF are flags
// combined with it: VT_BYREF | VT_I4 is 0x4003 and means plVal points to a LONG.
enum VARENUM : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_CY = 6,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_DECIMAL = 14,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    VT_VOID = 24,
    VT_HRESULT = 25,
    VT_RECORD = 36,
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
    VT_TYPEMASK = 0x0FFF,
};

// One dimension holds cElements entries starting at index lLbound: lLbound 1 with cElements 3
// gives indices 1 to 3.
struct SAFEARRAYBOUND {
    ULONG cElements;
    LONG lLbound;
};

// fFeatures flags.
inline constexpr USHORT FADF_AUTO = 0x0001;
inline constexpr USHORT FADF_STATIC = 0x0002;
inline constexpr USHORT FADF_EMBEDDED = 0x0004;
inline constexpr USHORT FADF_FIXEDSIZE = 0x0010;
inline constexpr USHORT FADF_RECORD = 0x0020;
inline constexpr USHORT FADF_HAVEIID = 0x0040;
inline constexpr USHORT FADF_HAVEVARTYPE = 0x0080;
inline constexpr USHORT FADF_BSTR = 0x0100;
inline constexpr USHORT FADF_UNKNOWN = 0x0200;
inline constexpr USHORT FADF_DISPATCH = 0x0400;
inline constexpr USHORT FADF_VARIANT = 0x0800;

// The one-element rgsabound is followed in the same allocation by the other cDims - 1 bounds, so
// sizeof(SAFEARRAY) covers only the first. pvData points to the elements, each cbElements bytes
// long.
struct SAFEARRAY {
    USHORT cDims;
    USHORT fFeatures;
    ULONG cbElements;
    ULONG cLocks;
    void* pvData;
    SAFEARRAYBOUND rgsabound[1];  // cDims entries, allocated with the header
};

// Currency is a 64-bit integer counting ten-thousandths, so 1.5 is stored as 15000.
struct CY {
    LONGLONG int64;
};
// The value is the 96-bit integer (Hi32 above Lo64) divided by 10 to the power scale, negated when
// sign is 0x80: Lo64 125 with scale 2 is 1.25.
struct DECIMAL {
    USHORT wReserved;
    BYTE scale;
    BYTE sign;
    ULONG Hi32;
    ULONGLONG Lo64;
};

// vt says which union member holds the value. With VT_BYREF set, one of the pointer members is
// used and points to a value of the base type.
struct VARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        LONGLONG llVal;
        LONG lVal;
        BYTE bVal;
        SHORT iVal;
        FLOAT fltVal;
        DOUBLE dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        CY cyVal;
        DATE date;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        SAFEARRAY* parray;
        BYTE* pbVal;
        SHORT* piVal;
        LONG* plVal;
        LONGLONG* pllVal;
        FLOAT* pfltVal;
        DOUBLE* pdblVal;
        VARIANT_BOOL* pboolVal;
        SCODE* pscode;
        CY* pcyVal;
        DATE* pdate;
        BSTR* pbstrVal;
        IUnknown** ppunkVal;
        IDispatch** ppdispVal;
        SAFEARRAY** pparray;
        VARIANT* pvarVal;
        void* byref;
        CHAR cVal;
        USHORT uiVal;
        ULONG ulVal;
        ULONGLONG ullVal;
        INT intVal;
        UINT uintVal;
        CHAR* pcVal;
        USHORT* puiVal;
        ULONG* pulVal;
        INT* pintVal;
        UINT* puintVal;
    };
};
using VARIANTARG = VARIANT;
using LPVARIANT = VARIANT*;

// The first cNamedArgs entries of rgvarg are named by the DISPIDs in rgdispidNamedArgs. A property
// put names its value with DISPID_PROPERTYPUT.
struct DISPPARAMS {
    VARIANTARG* rgvarg;        // arguments in reverse order
    DISPID* rgdispidNamedArgs;
    UINT cArgs;
    UINT cNamedArgs;
};

// An error is reported by wCode or by scode, not both. When pfnDeferredFillIn is set, the text
// fields are filled only when it is called.
struct EXCEPINFO {
    WORD wCode;
    WORD wReserved;
    BSTR bstrSource;
    BSTR bstrDescription;
    BSTR bstrHelpFile;
    DWORD dwHelpContext;
    void* pvReserved;
    HRESULT (*pfnDeferredFillIn)(EXCEPINFO*);
    SCODE scode;
};

inline constexpr DISPID DISPID_UNKNOWN = -1;
inline constexpr DISPID DISPID_VALUE = 0;
inline constexpr DISPID DISPID_PROPERTYPUT = -3;
inline constexpr DISPID DISPID_NEWENUM = -4;

// Invoke's wFlags may combine these bits, such as DISPATCH_METHOD | DISPATCH_PROPERTYGET for a
// call that can be either.
inline constexpr WORD DISPATCH_METHOD = 0x1;
inline constexpr WORD DISPATCH_PROPERTYGET = 0x2;
inline constexpr WORD DISPATCH_PROPERTYPUT = 0x4;
inline constexpr WORD DISPATCH_PROPERTYPUTREF = 0x8;

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};
// Eight WORDs: the assertion keeps the layout that Win32 callers copy.
static_assert(sizeof(SYSTEMTIME) == 16);

// 100-nanosecond intervals since 1601-01-01 UTC.
struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};
// The 64-bit count is dwHighDateTime shifted left 32 bits, OR'd with dwLowDateTime.
static_assert(sizeof(FILETIME) == 8);
