// A stream over bytes in memory: IStream's reads, writes, seeks and size over
// a byte vector (a stored picture handed out whole, a control's saved state).
// A read that finds fewer bytes than asked for answers S_FALSE with what there
// was; a read-only stream refuses writes and new sizes (STG_E_ACCESSDENIED).
// Failure points (faults.h): "stream.read" stops a read half way and answers
// the armed result; "stream.write" takes half of a write and answers it.
// Whoever hands a stream out may ask to hear when its last reference goes
// (a marshalling token never read is dropped then).
#pragma once

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

#include "platform/comobject.h"

namespace zl {

class MemoryStream final : public ComObject<MemoryStream, IStream> {
public:
    MemoryStream() = default;
    explicit MemoryStream(std::vector<BYTE> bytes, bool readOnly = false)
        : bytes_(std::move(bytes)), readOnly_(readOnly) {}
    const std::vector<BYTE>& Bytes() const { return bytes_; }
    void WhenReleased(std::function<void()> released) { released_ = std::move(released); }

    HRESULT Read(void* pv, ULONG cb, ULONG* read) override;
    HRESULT Write(const void* pv, ULONG cb, ULONG* written) override;
    HRESULT Seek(LONGLONG move, DWORD origin, ULONGLONG* newPosition) override;
    HRESULT SetSize(ULONGLONG size) override;
    HRESULT CopyTo(IStream*, ULONGLONG, ULONGLONG*, ULONGLONG*) override { return E_NOTIMPL; }
    HRESULT Commit(DWORD) override { return S_OK; }
    HRESULT Revert() override { return S_OK; }
    HRESULT LockRegion(ULONGLONG, ULONGLONG, DWORD) override { return E_NOTIMPL; }
    HRESULT UnlockRegion(ULONGLONG, ULONGLONG, DWORD) override { return E_NOTIMPL; }
    HRESULT Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
    // A stream of the same bytes at the same position, moving on its own.
    HRESULT Clone(IStream** clone) override;

private:
    void FinalRelease() override {
        if (released_) released_();
    }
    void* QueryExtraInterface(REFIID riid) override {
        return riid == ISequentialStream::iid ? static_cast<ISequentialStream*>(this) : nullptr;
    }

    std::function<void()> released_;
    std::vector<BYTE> bytes_;
    bool readOnly_ = false;
    size_t at_ = 0;
};

}  // namespace zl
