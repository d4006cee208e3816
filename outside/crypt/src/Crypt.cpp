// The packer stand-in.
#include "crypt/Crypt.h"

#include <zlib.h>

#include <cstring>
#include <vector>

#include "platform/comobject.h"
#include "platform/dispatch.h"
#include "platform/faults.h"
#include "platform/oleauto.h"

namespace outside {

namespace {

// Copies the bytes into a new one-dimensional VT_UI1 array with lower bound 0; on any failure
// *result is not touched, so the caller's earlier null stays.
HRESULT ToArray(const std::vector<Bytef>& bytes, SAFEARRAY** result) {
    SAFEARRAY* sa = SafeArrayCreateVector(VT_UI1, 0, ULONG(bytes.size()));
    if (!sa) return E_OUTOFMEMORY;
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(sa, &data))) {
        SafeArrayDestroy(sa);
        return E_FAIL;
    }
    // An empty input still yields a valid zero-length array.
    if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
    SafeArrayUnaccessData(sa);
    *result = sa;
    return S_OK;
}

class Crypt : public zl::ComObject<Crypt, zl::DispatchImpl<Crypt, ICrypt>> {
public:
    static zl::DispTable DispatchTable() { return {}; }
    HRESULT Reserved8() override { return E_NOTIMPL; }
    HRESULT Reserved9() override { return E_NOTIMPL; }

    HRESULT Compress(const BYTE* data, LONG length, SAFEARRAY** result) override {
        // Length 0 with null data is allowed and packs to a zero length prefix followed by zlib's
        // stream of nothing.
        if (!result || length < 0 || (length && !data)) return E_INVALIDARG;
        *result = nullptr;
        if (auto hr = zl::faults::Check("crypt.compress")) return *hr;
        // compressBound is zlib's worst case for this input, so compress2 has room; the vector is
        // cut to the real size afterwards.
        uLongf size = compressBound(uLong(length));
        std::vector<Bytef> out(4 + size);
        const std::uint32_t n = std::uint32_t(length);
        // The length prefix goes in host byte order, the same way Decompress reads it back.
        std::memcpy(out.data(), &n, 4);
        if (compress2(out.data() + 4, &size, data, uLong(length), Z_BEST_SPEED) != Z_OK) return E_FAIL;
        out.resize(4 + size);
        return ToArray(out, result);
    }

    HRESULT Decompress(const BYTE* data, LONG length, SAFEARRAY** result) override {
        // Fewer than 4 bytes cannot hold the length prefix.
        if (!result || length < 4 || !data) return E_INVALIDARG;
        *result = nullptr;
        if (auto hr = zl::faults::Check("crypt.decompress")) return *hr;
        std::uint32_t n = 0;
        std::memcpy(&n, data, 4);
        // A day file never reaches 2 GB; a larger stated size is damage.
        if (n > 0x7FFFFFFFu) return E_FAIL;
        // zlib cannot expand more than about 1032:1; a stated size beyond
        // that is damage, and must not make us allocate it.
        if (std::uint64_t(n) > std::uint64_t(length) * 1100 + 64) return E_FAIL;
        // The extra byte keeps the buffer non-empty when the stated size is 0; with 10 packed
        // bytes, the checks above let n reach at most 10*1100+64 = 11064.
        std::vector<Bytef> out(std::size_t(n) + 1);
        uLongf size = n;
        // uncompress writes at most n bytes, so a stream holding more fails, and one holding fewer
        // leaves size below n; both answer E_FAIL.
        if (uncompress(out.data(), &size, data + 4, uLong(length - 4)) != Z_OK || size != n) return E_FAIL;
        out.resize(n);
        return ToArray(out, result);
    }
};

}  // namespace

HRESULT CreateCrypt(IUnknown* outer, REFIID riid, void** ppv) { return Crypt::CreateObject(outer, riid, ppv); }

}  // namespace outside
