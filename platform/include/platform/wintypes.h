// Fixed-width Windows-style types, HRESULT codes and GUIDs.
//
// Every interface of the system is written against these names so that
// record layouts and interface signatures keep the widths they had on
// 32-bit Windows: LONG/ULONG/DWORD are always 32 bits (never C `long`),
// while WPARAM/LPARAM/LRESULT and pointer-holding fields are pointer-sized.
//
// Handles (windows, device contexts, GDI objects, kernel objects, modules)
// are opaque 32-bit ids into process-wide tables; 0 is the null handle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using INT = std::int32_t;
using UINT = std::uint32_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using BOOL = std::int32_t;
using BOOLEAN = std::uint8_t;
using CHAR = char;
using UCHAR = unsigned char;
using FLOAT = float;
using DOUBLE = double;
using HRESULT = std::int32_t;
using SCODE = std::int32_t;
using COLORREF = std::uint32_t;
using LCID = std::uint32_t;
using DATE = double;                 // OLE date: days since 1899-12-30
using OLECHAR = char16_t;            // UTF-16 code unit
using WCHAR = char16_t;
using BSTR = OLECHAR*;               // length-prefixed UTF-16, see oleauto.h
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using LPSTR = char*;
using LPCSTR = const char*;
using LPVOID = void*;
using LPCVOID = const void*;
using VARIANT_BOOL = std::int16_t;
using VARTYPE = std::uint16_t;
using DISPID = std::int32_t;
using MEMBERID = DISPID;

// Pointer-sized message parameters and results.
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using ULONG_PTR = std::uintptr_t;
using DWORD_PTR = std::uintptr_t;
using SIZE_T = std::size_t;

// Opaque 32-bit handle ids (PORTING: process-wide tables, 0 = null).
using HANDLE = std::uint32_t;
using HWND = std::uint32_t;
using HDC = std::uint32_t;
using HGDIOBJ = std::uint32_t;
using HPEN = std::uint32_t;
using HBRUSH = std::uint32_t;
using HFONT = std::uint32_t;
using HBITMAP = std::uint32_t;
using HRGN = std::uint32_t;
using HPALETTE = std::uint32_t;
using HICON = std::uint32_t;
using HCURSOR = std::uint32_t;
using HMENU = std::uint32_t;
using HINSTANCE = std::uint32_t;
using HMODULE = std::uint32_t;
using HKEY = std::uint32_t;
using HGLOBAL = std::uint32_t;
using HGLRC = std::uint32_t;
// All 32 bits set, so this id is distinct from the null handle 0. A test against one of the two
// never catches the other.
inline constexpr HANDLE INVALID_HANDLE_VALUE = 0xFFFFFFFFu;

// BOOL is a 32-bit int, so any nonzero value reads as true in a condition, but comparing with TRUE
// matches only 1.
inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;
inline constexpr DWORD MAXDWORD = 0xFFFFFFFFu;
// VARIANT_TRUE is -1, with all 16 bits set, unlike BOOL's TRUE of 1. Converting between the two
// must test for nonzero rather than copy the value.
inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

// Coordinates are LONG, always 32 bits, so a POINT, SIZE or RECT keeps the same layout whatever
// the host's `long` is.
struct POINT {
    LONG x;
    LONG y;
};
struct SIZE {
    LONG cx;
    LONG cy;
};
struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
// Guards the layouts: POINT must be exactly two 4-byte fields and RECT four, with no padding.
static_assert(sizeof(POINT) == 8 && sizeof(RECT) == 16);

// Red goes in the low byte, green in the next, blue in the third, and the top byte stays zero. For
// example, RGB(0x12, 0x34, 0x56) gives 0x00563412.
inline constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
    return COLORREF(r) | (COLORREF(g) << 8) | (COLORREF(b) << 16);
}
// Each getter shifts its byte down and truncates to BYTE. For example, GetGValue(0x00563412) gives
// 0x34.
inline constexpr BYTE GetRValue(COLORREF c) { return BYTE(c); }
inline constexpr BYTE GetGValue(COLORREF c) { return BYTE(c >> 8); }
inline constexpr BYTE GetBValue(COLORREF c) { return BYTE(c >> 16); }

// These take a uintptr_t so that a whole WPARAM or LPARAM passes in, but only its low 32 bits are
// read. For example, for 0x12345678 LOWORD gives 0x5678 and HIWORD gives 0x1234.
inline constexpr WORD LOWORD(std::uintptr_t v) { return WORD(v & 0xFFFF); }
inline constexpr WORD HIWORD(std::uintptr_t v) { return WORD((v >> 16) & 0xFFFF); }
inline constexpr BYTE LOBYTE(std::uintptr_t v) { return BYTE(v & 0xFF); }
inline constexpr BYTE HIBYTE(std::uintptr_t v) { return BYTE((v >> 8) & 0xFF); }
// lo fills bits 0-15 and hi fills bits 16-31, so MAKELONG(0x5678, 0x1234) gives 0x12345678.
// MAKELPARAM widens that unsigned DWORD, so a set bit 31 stays positive in a 64-bit LPARAM rather
// than being sign-extended.
inline constexpr DWORD MAKELONG(WORD lo, WORD hi) { return DWORD(lo) | (DWORD(hi) << 16); }
inline constexpr LPARAM MAKELPARAM(WORD lo, WORD hi) { return LPARAM(MAKELONG(lo, hi)); }
inline constexpr WPARAM MAKEWPARAM(WORD lo, WORD hi) { return WPARAM(MAKELONG(lo, hi)); }
// Signed coordinates packed in an LPARAM (mouse messages).
inline constexpr int GET_X_LPARAM(LPARAM lp) { return int(SHORT(LOWORD(std::uintptr_t(lp)))); }
// Casting the word to SHORT before widening keeps negative coordinates: a high word of 0xFFFE
// gives -2, where HIWORD alone would give 65534.
inline constexpr int GET_Y_LPARAM(LPARAM lp) { return int(SHORT(HIWORD(std::uintptr_t(lp)))); }

// ---------------------------------------------------------------------------
// HRESULTs
// ---------------------------------------------------------------------------
inline constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
// The severity bit is bit 31, which makes any failure code negative as a 32-bit int. Every code
// with that bit clear, S_FALSE included, counts as success.
inline constexpr bool FAILED(HRESULT hr) { return hr < 0; }
// The severity goes into bit 31, the facility is shifted to bit 16, and the code is masked to 16
// bits. For example, MAKE_HRESULT(1, FACILITY_ITF, 0x200) gives 0x80040200, which is
// CONNECT_E_NOCONNECTION.
inline constexpr HRESULT MAKE_HRESULT(unsigned sev, unsigned fac, unsigned code) {
    return HRESULT((DWORD(sev) << 31) | (DWORD(fac) << 16) | DWORD(code & 0xFFFF));
}
// The facility is the 13 bits above the code. For example, E_INVALIDARG (0x80070057) has facility
// 7 (FACILITY_WIN32) and code 0x57, which is 87, ERROR_INVALID_PARAMETER.
inline constexpr unsigned HRESULT_FACILITY(HRESULT hr) { return (DWORD(hr) >> 16) & 0x1FFF; }
inline constexpr unsigned HRESULT_CODE(HRESULT hr) { return DWORD(hr) & 0xFFFF; }
inline constexpr unsigned FACILITY_WIN32 = 7;
inline constexpr unsigned FACILITY_ITF = 4;
inline constexpr unsigned FACILITY_DISPATCH = 2;
// A value that is zero or negative as an HRESULT passes through unchanged, so 0 stays S_OK and an
// error that is already an HRESULT is not wrapped twice. Any other value keeps its low 16 bits and
// gains facility 7 and bit 31: ERROR_ACCESS_DENIED (5) becomes 0x80070005, E_ACCESSDENIED.
inline constexpr HRESULT HRESULT_FROM_WIN32(DWORD err) {
    return HRESULT(err) <= 0 ? HRESULT(err) : HRESULT((err & 0xFFFF) | (FACILITY_WIN32 << 16) | 0x80000000u);
}

// S_FALSE passes SUCCEEDED, so code that must tell "done" from "nothing to do" compares with S_OK
// rather than testing SUCCEEDED.
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = HRESULT(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = HRESULT(0x80004002u);
inline constexpr HRESULT E_POINTER = HRESULT(0x80004003u);
inline constexpr HRESULT E_ABORT = HRESULT(0x80004004u);
inline constexpr HRESULT E_FAIL = HRESULT(0x80004005u);
inline constexpr HRESULT E_UNEXPECTED = HRESULT(0x8000FFFFu);
// The 0x8007xxxx codes are HRESULT_FROM_WIN32 of the Win32 codes below, with the same low word.
// For example, E_OUTOFMEMORY carries ERROR_OUTOFMEMORY (14, 0xE) and E_HANDLE carries
// ERROR_INVALID_HANDLE (6).
inline constexpr HRESULT E_ACCESSDENIED = HRESULT(0x80070005u);
inline constexpr HRESULT E_HANDLE = HRESULT(0x80070006u);
inline constexpr HRESULT E_OUTOFMEMORY = HRESULT(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = HRESULT(0x80070057u);
inline constexpr HRESULT OLE_E_BLANK = HRESULT(0x80040007u);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = HRESULT(0x80040110u);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = HRESULT(0x80040111u);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = HRESULT(0x80040154u);
inline constexpr HRESULT REGDB_E_READREGDB = HRESULT(0x80040150u);
inline constexpr HRESULT REGDB_E_WRITEREGDB = HRESULT(0x80040151u);
inline constexpr HRESULT CO_E_NOTINITIALIZED = HRESULT(0x800401F0u);
inline constexpr HRESULT CO_E_CLASSSTRING = HRESULT(0x800401F3u);
inline constexpr HRESULT CO_E_DLLNOTFOUND = HRESULT(0x800401F8u);
inline constexpr HRESULT CO_E_ERRORINDLL = HRESULT(0x800401F9u);
inline constexpr HRESULT RPC_E_CHANGED_MODE = HRESULT(0x80010106u);
inline constexpr HRESULT RPC_E_WRONG_THREAD = HRESULT(0x8001010Eu);
inline constexpr HRESULT RPC_E_DISCONNECTED = HRESULT(0x80010108u);
// These connection errors are interface-facility codes: HRESULT_FACILITY gives FACILITY_ITF (4)
// for each of them.
inline constexpr HRESULT CONNECT_E_NOCONNECTION = HRESULT(0x80040200u);
inline constexpr HRESULT CONNECT_E_ADVISELIMIT = HRESULT(0x80040201u);
inline constexpr HRESULT CONNECT_E_CANNOTCONNECT = HRESULT(0x80040202u);
// Every DISP_E code, and TYPE_E_ELEMENTNOTFOUND, has facility 2, FACILITY_DISPATCH.
inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE = HRESULT(0x80020001u);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = HRESULT(0x80020003u);
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = HRESULT(0x80020004u);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = HRESULT(0x80020005u);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = HRESULT(0x80020006u);
inline constexpr HRESULT DISP_E_NONAMEDARGS = HRESULT(0x80020007u);
inline constexpr HRESULT DISP_E_BADVARTYPE = HRESULT(0x80020008u);
inline constexpr HRESULT DISP_E_EXCEPTION = HRESULT(0x80020009u);
inline constexpr HRESULT DISP_E_OVERFLOW = HRESULT(0x8002000Au);
inline constexpr HRESULT DISP_E_BADINDEX = HRESULT(0x8002000Bu);
inline constexpr HRESULT DISP_E_ARRAYISLOCKED = HRESULT(0x8002000Du);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = HRESULT(0x8002000Eu);
inline constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = HRESULT(0x8002000Fu);
inline constexpr HRESULT DISP_E_DIVBYZERO = HRESULT(0x80020012u);
inline constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = HRESULT(0x8002802Bu);

// Win32 error codes (GetLastError, registry results).
inline constexpr DWORD ERROR_SUCCESS = 0;
// NO_ERROR is the same zero as ERROR_SUCCESS, and HRESULT_FROM_WIN32 maps either one to S_OK.
inline constexpr DWORD NO_ERROR = 0;
inline constexpr DWORD ERROR_INVALID_FUNCTION = 1;
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
inline constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_OUTOFMEMORY = 14;
inline constexpr DWORD ERROR_NO_MORE_FILES = 18;
inline constexpr DWORD ERROR_WRITE_FAULT = 29;
inline constexpr DWORD ERROR_READ_FAULT = 30;
inline constexpr DWORD ERROR_SHARING_VIOLATION = 32;
inline constexpr DWORD ERROR_HANDLE_EOF = 38;
inline constexpr DWORD ERROR_HANDLE_DISK_FULL = 39;
inline constexpr DWORD ERROR_NOT_SUPPORTED = 50;
inline constexpr DWORD ERROR_FILE_EXISTS = 80;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_BROKEN_PIPE = 109;
inline constexpr DWORD ERROR_DISK_FULL = 112;
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr DWORD ERROR_INVALID_NAME = 123;
inline constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
inline constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
inline constexpr DWORD ERROR_DIR_NOT_EMPTY = 145;
inline constexpr DWORD ERROR_BAD_PATHNAME = 161;
inline constexpr DWORD ERROR_ALREADY_EXISTS = 183;
inline constexpr DWORD ERROR_FILE_TOO_LARGE = 223;
inline constexpr DWORD ERROR_MORE_DATA = 234;
// WAIT_TIMEOUT_ERROR (258) and ERROR_TIMEOUT (1460) are different numbers, so a check for one
// time-out does not match the other.
inline constexpr DWORD WAIT_TIMEOUT_ERROR = 258;
inline constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
inline constexpr DWORD ERROR_INVALID_ADDRESS = 487;
inline constexpr DWORD ERROR_ARITHMETIC_OVERFLOW = 534;
inline constexpr DWORD ERROR_OPERATION_ABORTED = 995;
inline constexpr DWORD ERROR_BADDB = 1009;
inline constexpr DWORD ERROR_BADKEY = 1010;
inline constexpr DWORD ERROR_CANTOPEN = 1011;
inline constexpr DWORD ERROR_CANTREAD = 1012;
inline constexpr DWORD ERROR_CANTWRITE = 1013;
inline constexpr DWORD ERROR_KEY_DELETED = 1018;
inline constexpr DWORD ERROR_NO_UNICODE_TRANSLATION = 1113;
inline constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
inline constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410;
inline constexpr DWORD ERROR_CLASS_DOES_NOT_EXIST = 1411;
inline constexpr DWORD ERROR_TIMEOUT = 1460;
inline constexpr DWORD ERROR_CANT_RESOLVE_FILENAME = 1921;
inline constexpr DWORD ERROR_INVALID_DATA = 13;

// ---------------------------------------------------------------------------
// GUIDs
// ---------------------------------------------------------------------------
struct GUID {
    // The fields are one 32-bit value, two 16-bit values and eight bytes, for 16 bytes in all.
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};
// The comparisons below use memcmp over the whole struct. Padding bytes would let two equal GUIDs
// compare unequal, so the struct must be exactly its 16 bytes of fields.
static_assert(sizeof(GUID) == 16);
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

// Equality compares the raw bytes, field by field in memory order.
inline bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }
// The ordering follows the bytes in memory, not the numeric value of Data1. On a little-endian
// host the lowest byte of Data1 decides first. It is still a strict weak ordering consistent with
// ==, so a GUID can serve as a key of an ordered container.
inline bool operator<(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
// These three are names for the same byte comparison, one for each alias of GUID.
inline bool IsEqualGUID(REFGUID a, REFGUID b) { return a == b; }
inline bool IsEqualIID(REFIID a, REFIID b) { return a == b; }
inline bool IsEqualCLSID(REFCLSID a, REFCLSID b) { return a == b; }
inline constexpr GUID GUID_NULL{0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
