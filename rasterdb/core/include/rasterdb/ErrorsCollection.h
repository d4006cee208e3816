// The errors collection of one raster chart database: a bounded list of
// (topic, code, info) errors shared by every object of the database, with
// each thread's own errors kept in order so that a thread can pop its
// newest error.  At most 1000 errors are kept; trimming the oldest keeps
// every thread's positions pointing at the same errors they were recorded
// for (a trimmed error simply leaves its thread's list).  Notifications go
// out after the table lock is released, so a handler may call back in.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/com.h"
#include "platform/com_ptr.h"
#include "platform/comobject.h"

namespace rasterdb {

// The interface through which the objects of a database hold and feed the collection.
struct IErrorsCollectionInternal : IUnknown {
    ZL_IID(0x7CCA4419, 0x9886, 0x4CFB, 0xB5, 0x6C, 0x87, 0x08, 0xDE, 0x90, 0xC5, 0x44);
    virtual HRESULT ForgetThread() = 0;
    virtual HRESULT AddError(const char* topic, LONG code, const char* info) = 0;
    virtual HRESULT SetNotifyTarget(IUnknown* target) = 0;
};

class ErrorsCollection final : public zl::ComObject<ErrorsCollection, IErrorsCollectionInternal> {
public:
    static constexpr int kCapacity = 1000;
    static constexpr bool kAggregatable = false;

    // A new collection with one reference.
    static ErrorsCollection* Create() { return MakeObject().Detach(); }
    ErrorsCollection() = default;

    HRESULT ForgetThread() override;
    HRESULT AddError(const char* topic, LONG code, const char* info) override;
    HRESULT SetNotifyTarget(IUnknown* target) override;

    // Queries the engine for its notification relay (IEnumString layout).
    void AttachEngine(IUnknown* engine);
    // Skip(index) on the direct target, else on the engine target.
    void Notify(LONG index);

    // The members of the errors-collection interface of the database.
    HRESULT GetErrorsCount(LONG* count);
    HRESULT GetError(LONG index, BSTR* sender, LONG* code, BSTR* info);
    HRESULT GetLastError(BSTR* sender, LONG* code, BSTR* info);
    HRESULT ClearErrors();

    // Plain reads for the engine's own use and for tests.
    struct Entry {
        std::string topic;
        LONG code;
        std::string info;
    };
    std::vector<Entry> Snapshot() const;

private:
    HRESULT FillOut(std::size_t index, BSTR* sender, LONG* code, BSTR* info) const;

    mutable std::recursive_mutex tableLock_;
    std::recursive_mutex notifyLock_;
    // Errors in the order they were added; entry i has the sequence number first_ + i.
    std::deque<Entry> errors_;
    std::uint64_t first_ = 0;
    // Per thread, the sequence numbers of its errors, oldest first.
    std::unordered_map<DWORD, std::vector<std::uint64_t>> threads_;
    ComPtr<IUnknown> direct_;
    ComPtr<IEnumString> engine_;
};

}  // namespace rasterdb
