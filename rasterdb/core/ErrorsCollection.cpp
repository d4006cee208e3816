// Errors collection.  Errors are numbered by a running sequence; a row
// index is sequence - first_.  Dropping the oldest errors advances first_,
// so positions kept per thread never point at another thread's error.
#include "rasterdb/ErrorsCollection.h"

#include "platform/oleauto.h"
#include "platform/owners.h"
#include "platform/threads.h"

namespace rasterdb {

// Only the calling thread's list of positions is dropped. Its errors stay in the table, but
// GetLastError on this thread returns S_FALSE until the thread adds another error.
HRESULT ErrorsCollection::ForgetThread() {
    std::lock_guard<std::recursive_mutex> g(tableLock_);
    threads_.erase(GetCurrentThreadId());
    return S_OK;
}

// The new error's row index goes to the notify target, not to the caller. Example: with first_ at
// 10 and two errors kept, the push makes three, so the new error gets sequence 12 and row index 2.
HRESULT ErrorsCollection::AddError(const char* topic, LONG code, const char* info) {
    LONG index;
    {
        std::lock_guard<std::recursive_mutex> g(tableLock_);
        // The oldest errors go first. Each one dropped advances first_ by one, so the sequence
        // numbers of the errors that remain do not change.
        while (errors_.size() >= std::size_t(kCapacity)) {
            errors_.pop_front();
            ++first_;
        }
        // A null topic or info is stored as an empty string.
        errors_.push_back({topic ? topic : "", code, info ? info : ""});
        const std::uint64_t seq = first_ + errors_.size() - 1;
        index = LONG(errors_.size() - 1);
        // A thread seen for the first time gets an empty list here.
        auto& mine = threads_[GetCurrentThreadId()];
        // Forget positions of errors that are gone, so the list stays bounded.
        std::size_t gone = 0;
        while (gone < mine.size() && mine[gone] < first_) ++gone;
        // Sequences are pushed in rising order, so the stale ones form a prefix, and erasing that
        // prefix keeps the list sorted.
        if (gone) mine.erase(mine.begin(), mine.begin() + std::ptrdiff_t(gone));
        mine.push_back(seq);
    }
    // Called after tableLock_ is released, so only notifyLock_ is held while the target runs.
    Notify(index);
    return S_OK;
}

// A direct target takes precedence over the engine in Notify. Passing null clears it.
HRESULT ErrorsCollection::SetNotifyTarget(IUnknown* target) {
    std::lock_guard<std::recursive_mutex> g(notifyLock_);
    direct_ = ComPtr<IUnknown>(target);
    return S_OK;
}

void ErrorsCollection::AttachEngine(IUnknown* engine) {
    std::lock_guard<std::recursive_mutex> g(notifyLock_);
    engine_ = nullptr;
    if (engine && FAILED(engine->QueryInterface(IEnumString::iid, engine_.put_void()))) engine_ = nullptr;
}

// The index reaches Skip converted to ULONG, so the -1 from ClearErrors arrives as the largest
// ULONG.
void ErrorsCollection::Notify(LONG index) {
    std::lock_guard<std::recursive_mutex> g(notifyLock_);
    // The direct target is used through the same layout as the relay.
    IEnumString* target = direct_ ? reinterpret_cast<IEnumString*>(direct_.get()) : engine_.get();
    if (target) target->Skip(ULONG(index));
}

HRESULT ErrorsCollection::GetErrorsCount(LONG* count) {
    if (!count) return E_POINTER;
    std::lock_guard<std::recursive_mutex> g(tableLock_);
    *count = LONG(errors_.size());
    return S_OK;
}

// The caller holds tableLock_ and has already checked i. Each out pointer is optional, and the
// caller owns the returned BSTRs.
HRESULT ErrorsCollection::FillOut(std::size_t i, BSTR* sender, LONG* code, BSTR* info) const {
    const Entry& e = errors_[i];
    if (sender) *sender = zl::Bstr::FromAnsi(e.topic).Detach();
    if (code) *code = e.code;
    if (info) *info = zl::Bstr::FromAnsi(e.info).Detach();
    return S_OK;
}

HRESULT ErrorsCollection::GetError(LONG index, BSTR* sender, LONG* code, BSTR* info) {
    std::lock_guard<std::recursive_mutex> g(tableLock_);
    if (index < 0 || std::size_t(index) >= errors_.size()) return E_INVALIDARG;
    return FillOut(std::size_t(index), sender, code, info);
}

// Each call consumes the calling thread's newest recorded position, so repeated calls step back
// through its errors newest first. Positions of errors dropped since then are discarded on the
// way. Example: list {12, 15} with first_ 14 returns sequence 15 (row 1); the next call discards
// 12 and returns S_FALSE.
HRESULT ErrorsCollection::GetLastError(BSTR* sender, LONG* code, BSTR* info) {
    std::lock_guard<std::recursive_mutex> g(tableLock_);
    auto it = threads_.find(GetCurrentThreadId());
    if (it == threads_.end()) return S_FALSE;
    auto& mine = it->second;
    while (!mine.empty()) {
        const std::uint64_t seq = mine.back();
        mine.pop_back();
        if (seq >= first_ && seq - first_ < errors_.size()) return FillOut(std::size_t(seq - first_), sender, code, info);
    }
    return S_FALSE;
}

HRESULT ErrorsCollection::ClearErrors() {
    {
        std::lock_guard<std::recursive_mutex> g(tableLock_);
        // first_ moves past the cleared errors, so later sequences never repeat earlier ones.
        first_ += errors_.size();
        errors_.clear();
        threads_.clear();
    }
    Notify(-1);
    return S_OK;
}

std::vector<ErrorsCollection::Entry> ErrorsCollection::Snapshot() const {
    std::lock_guard<std::recursive_mutex> g(tableLock_);
    return {errors_.begin(), errors_.end()};
}

}  // namespace rasterdb
