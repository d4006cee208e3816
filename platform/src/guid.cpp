// GUID text forms and COM task memory.
//
// Reading is strict: exactly "{8-4-4-4-12}" hex digits, so a registry value
// or setting that only looks like a GUID is refused instead of half-read.
#include "platform/guid.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t kTextLength = 38;

int HexValue(char16_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Parses 38 code units (already checked to be that long) by fixed
// positions: the braces and dashes where they belong, a hex digit at every
// other place, nothing read outside the 38.
template <class Char>
bool Parse(const Char* s, GUID* out) {
    // Where each of the 16 bytes starts.
    static constexpr std::size_t kBytes[16] = {1, 3, 5, 7, 10, 12, 15, 17, 20, 22, 25, 27, 29, 31, 33, 35};
    if (s[0] != '{' || s[9] != '-' || s[14] != '-' || s[19] != '-' || s[24] != '-' || s[37] != '}') return false;
    BYTE bytes[16];
    for (std::size_t i = 0; i < 16; ++i) {
        const int hi = HexValue(char16_t(s[kBytes[i]])), lo = HexValue(char16_t(s[kBytes[i] + 1]));
        if (hi < 0 || lo < 0) return false;
        bytes[i] = BYTE(hi << 4 | lo);
    }
    GUID g;
    g.Data1 = DWORD(bytes[0]) << 24 | DWORD(bytes[1]) << 16 | DWORD(bytes[2]) << 8 | bytes[3];
    g.Data2 = WORD(bytes[4] << 8 | bytes[5]);
    g.Data3 = WORD(bytes[6] << 8 | bytes[7]);
    std::memcpy(g.Data4, bytes + 8, 8);
    *out = g;
    return true;
}

HRESULT FromOleString(LPCOLESTR s, GUID* out) {
    if (!out) return E_INVALIDARG;
    if (!s) {
        *out = GUID_NULL;
        return S_OK;
    }
    std::size_t n = 0;
    while (n <= kTextLength && s[n]) ++n;
    return n == kTextLength && Parse(s, out) ? S_OK : CO_E_CLASSSTRING;
}

HRESULT ToTaskString(REFGUID g, LPOLESTR* out) {
    if (!out) return E_INVALIDARG;
    *out = static_cast<LPOLESTR>(CoTaskMemAlloc((kTextLength + 1) * sizeof(OLECHAR)));
    if (!*out) return E_OUTOFMEMORY;
    StringFromGUID2(g, *out, int(kTextLength + 1));
    return S_OK;
}

}  // namespace

std::string zl::GuidToString(const GUID& g) {
    char buf[kTextLength + 1];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return buf;
}

bool zl::GuidFromString(std::string_view text, GUID* guid) {
    return guid && text.size() == kTextLength && Parse(text.data(), guid);
}

int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax) {
    if (!lpsz || cchMax < int(kTextLength + 1)) return 0;
    std::string s = zl::GuidToString(rguid);
    for (std::size_t i = 0; i <= kTextLength; ++i) lpsz[i] = OLECHAR(s.c_str()[i]);
    return int(kTextLength + 1);
}

HRESULT StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz) { return ToTaskString(rclsid, lplpsz); }
HRESULT StringFromIID(REFIID riid, LPOLESTR* lplpsz) { return ToTaskString(riid, lplpsz); }
HRESULT CLSIDFromString(LPCOLESTR lpsz, CLSID* pclsid) { return FromOleString(lpsz, pclsid); }
HRESULT IIDFromString(LPCOLESTR lpsz, IID* lpiid) { return FromOleString(lpsz, lpiid); }

void* CoTaskMemAlloc(SIZE_T cb) { return std::malloc(cb ? cb : 1); }
void* CoTaskMemRealloc(void* pv, SIZE_T cb) {
    if (pv && cb == 0) {  // shrinking to nothing frees
        std::free(pv);
        return nullptr;
    }
    return std::realloc(pv, cb ? cb : 1);
}
void CoTaskMemFree(void* pv) { std::free(pv); }
