/*
 * An in-memory IStream over the byte vector bytes_ with a read/write position at_. Read and Write
 * move at_; Seek may place it past the end, where reads return nothing and a write grows the
 * vector, zero-filling the gap. Size is capped at kLargest. When faults::Check fires, a call moves
 * half its bytes and returns the fault's HRESULT after that partial work.
 */
#include "platform/memory_stream.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/faults.h"

namespace zl {
namespace {
constexpr HRESULT kAccessDenied = HRESULT(0x80030005u);  // STG_E_ACCESSDENIED
constexpr HRESULT kMediumFull = HRESULT(0x80030070u);    // STG_E_MEDIUMFULL
// The largest stream: what a LONG offset reaches.
constexpr size_t kLargest = 0x7FFFFFFF;

// Makes the bytes `size` long; false (nothing changed) when that is beyond
// the largest stream or memory runs out.
bool Resize(std::vector<BYTE>& bytes, size_t size) {
    if (size > kLargest) return false;
    try {
        bytes.resize(size);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}
}

HRESULT MemoryStream::Read(void* pv, ULONG cb, ULONG* read) {
    if (read) *read = 0;
    if (!pv) return E_POINTER;
    // at_ may lie past the end: with size 10 and at_ 12 the inner min gives 10, so 0 bytes are
    // available.
    size_t n = std::min<size_t>(cb, bytes_.size() - std::min(at_, bytes_.size()));
    const auto fault = faults::Check("stream.read");
    if (fault) n /= 2;
    if (n) std::memcpy(pv, bytes_.data() + at_, n);
    at_ += n;
    if (read) *read = ULONG(n);
    if (fault) return *fault;
    // A short read, including one at or past the end, is S_FALSE, not an error.
    return n == cb ? S_OK : S_FALSE;
}

HRESULT MemoryStream::Write(const void* pv, ULONG cb, ULONG* written) {
    if (written) *written = 0;
    if (readOnly_) return kAccessDenied;
    if (!pv && cb) return E_POINTER;
    const auto fault = faults::Check("stream.write");
    if (fault) cb /= 2;
    // The check subtracts instead of adding, so at_ + cb cannot overflow: at_ near kLargest with a
    // large cb fails here.
    if (at_ > kLargest || cb > kLargest - at_) return kMediumFull;
    // The vector only grows here; a write inside the current bytes never shrinks them.
    if (bytes_.size() < at_ + cb && !Resize(bytes_, at_ + cb)) return kMediumFull;
    if (cb) std::memcpy(bytes_.data() + at_, pv, cb);
    at_ += cb;
    if (written) *written = cb;
    return fault ? *fault : S_OK;
}

HRESULT MemoryStream::Seek(LONGLONG move, DWORD origin, ULONGLONG* newPosition) {
    const LONGLONG base = origin == STREAM_SEEK_SET   ? 0
                          : origin == STREAM_SEEK_CUR ? LONGLONG(at_)
                          : origin == STREAM_SEEK_END ? LONGLONG(bytes_.size())
                                                      : -1;
    if (base < 0) return E_INVALIDARG;
    const LONGLONG target = base + move;
    if (target < 0) return E_INVALIDARG;
    // No upper bound is applied, so a far target is kept, and a later Write there reports
    // kMediumFull.
    at_ = size_t(target);  // past the end reads nothing; a write there fills the gap with zeros
    if (newPosition) *newPosition = ULONGLONG(at_);
    return S_OK;
}

HRESULT MemoryStream::SetSize(ULONGLONG size) {
    if (readOnly_) return kAccessDenied;
    return size <= kLargest && Resize(bytes_, size_t(size)) ? S_OK : kMediumFull;
}

HRESULT MemoryStream::Clone(IStream** clone) {
    if (!clone) return E_POINTER;
    auto copy = MemoryStream::MakeObject(bytes_, readOnly_);
    if (!copy) {
        *clone = nullptr;
        return E_OUTOFMEMORY;
    }
    // The clone starts at the same position as this stream.
    copy->at_ = at_;
    *clone = static_cast<IStream*>(copy.Detach());
    return S_OK;
}

}  // namespace zl
