// A stream over a byte vector, enough for a control's persistence: Read and
// Write at `at`, which a test sets back to 0 to read what was written.
// `room` bounds what Write takes in all (a full medium: a short write).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/comobject.h"

namespace testsupport {

class MemoryStream final : public zl::ComObject<MemoryStream, IStream> {
public:
    std::vector<BYTE> bytes;
    size_t at = 0;
    size_t room = SIZE_MAX;
    HRESULT Read(void* pv, ULONG cb, ULONG* read) override {
        const ULONG n = ULONG(std::min<size_t>(cb, bytes.size() - std::min(at, bytes.size())));
        if (n) std::memcpy(pv, bytes.data() + at, n);
        at += n;
        if (read) *read = n;
        return S_OK;
    }
    HRESULT Write(const void* pv, ULONG cb, ULONG* written) override {
        cb = ULONG(std::min<size_t>(cb, room));
        room -= cb;
        if (bytes.size() < at + cb) bytes.resize(at + cb);
        std::memcpy(bytes.data() + at, pv, cb);
        at += cb;
        if (written) *written = cb;
        return S_OK;
    }
    HRESULT Seek(LONGLONG, DWORD, ULONGLONG*) override { return E_NOTIMPL; }
    HRESULT SetSize(ULONGLONG) override { return E_NOTIMPL; }
    HRESULT CopyTo(IStream*, ULONGLONG, ULONGLONG*, ULONGLONG*) override { return E_NOTIMPL; }
    HRESULT Commit(DWORD) override { return S_OK; }
    HRESULT Revert() override { return E_NOTIMPL; }
    HRESULT LockRegion(ULONGLONG, ULONGLONG, DWORD) override { return E_NOTIMPL; }
    HRESULT UnlockRegion(ULONGLONG, ULONGLONG, DWORD) override { return E_NOTIMPL; }
    HRESULT Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
    HRESULT Clone(IStream**) override { return E_NOTIMPL; }
};

}  // namespace testsupport
