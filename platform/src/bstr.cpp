// BSTR: length-prefixed UTF-16 strings.
//
// A BSTR points just past a 32-bit byte count and is followed by a NUL code
// unit that the count does not include, so it can be read either as counted
// text (which may hold embedded NULs) or as a NUL-terminated string.  A null
// BSTR is the empty string for every reader here.  Memory comes from malloc;
// a size that would overflow the 32-bit count fails as out of memory.
#include <cstdlib>
#include <cstring>

#include "platform/oleauto.h"

namespace {

// Room for the count, the text and a whole NUL code unit after it (two
// zero bytes even when the byte length is odd).
constexpr std::size_t kOverhead = sizeof(UINT) + 2 * sizeof(OLECHAR);
constexpr UINT kMaxBytes = 0xFFFFFFFFu - 8;

BSTR AllocBytes(const void* src, UINT bytes) {
    if (bytes > kMaxBytes) return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(std::size_t(bytes) + kOverhead));
    if (!block) return nullptr;
    std::memcpy(block, &bytes, sizeof(UINT));
    unsigned char* text = block + sizeof(UINT);
    if (src)
        std::memcpy(text, src, bytes);
    else
        std::memset(text, 0, bytes);
    std::memset(text + bytes, 0, 2 * sizeof(OLECHAR));
    return reinterpret_cast<BSTR>(text);
}

std::size_t Length(const OLECHAR* psz) {
    std::size_t n = 0;
    while (psz[n]) ++n;
    return n;
}

}  // namespace

BSTR SysAllocString(const OLECHAR* psz) {
    if (!psz) return nullptr;
    std::size_t n = Length(psz);
    if (n > kMaxBytes / sizeof(OLECHAR)) return nullptr;
    return AllocBytes(psz, UINT(n * sizeof(OLECHAR)));
}

BSTR SysAllocStringLen(const OLECHAR* pch, UINT cch) {
    if (cch > kMaxBytes / sizeof(OLECHAR)) return nullptr;
    return AllocBytes(pch, cch * UINT(sizeof(OLECHAR)));
}

BSTR SysAllocStringByteLen(const char* psz, UINT len) { return AllocBytes(psz, len); }

INT SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT len) {
    if (!pbstr) return FALSE;
    // The source may lie inside the old string: copy before freeing.
    BSTR fresh = SysAllocStringLen(psz, len);
    if (!fresh) return FALSE;
    SysFreeString(*pbstr);
    *pbstr = fresh;
    return TRUE;
}

INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz) {
    if (!pbstr) return FALSE;
    if (!psz) {
        SysFreeString(*pbstr);
        *pbstr = nullptr;
        return TRUE;
    }
    std::size_t n = Length(psz);
    if (n > kMaxBytes / sizeof(OLECHAR)) return FALSE;
    return SysReAllocStringLen(pbstr, psz, UINT(n));
}

void SysFreeString(BSTR bstr) {
    if (bstr) std::free(reinterpret_cast<unsigned char*>(bstr) - sizeof(UINT));
}

UINT SysStringByteLen(BSTR bstr) {
    if (!bstr) return 0;
    UINT bytes;
    std::memcpy(&bytes, reinterpret_cast<unsigned char*>(bstr) - sizeof(UINT), sizeof(UINT));
    return bytes;
}

UINT SysStringLen(BSTR bstr) { return SysStringByteLen(bstr) / UINT(sizeof(OLECHAR)); }
