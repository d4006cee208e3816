// The time source stand-in.
#include "systime/SysTime.h"

#include <mutex>

#include "platform/comobject.h"
#include "platform/dispatch.h"

namespace outside {

namespace {

// Keeps the two times last given to SetTime and answers them through the vtable, or by name
// through IDispatch.
class SysTime : public zl::ComObject<SysTime, zl::DispatchImpl<SysTime, ISysTime>> {
public:
    static zl::DispTable DispatchTable() {
        // Late-bound callers reach the methods under these names with DISPIDs 1, 5 and 6; the
        // reserved slots have no entry.
        static const zl::DispEntry table[] = {
            {"SetTime", 1, DISPATCH_METHOD, zl::DispMethod<&SysTime::SetTime>()},
            {"GetUTC", 5, DISPATCH_METHOD, zl::DispMethod<&SysTime::GetUTC>()},
            {"GetLocal", 6, DISPATCH_METHOD, zl::DispMethod<&SysTime::GetLocal>()},
        };
        return table;
    }
    HRESULT SetTime(double utc, double local) override {
        // The mutex serializes each write against the reads. Each getter reads only one value,
        // though, so two separate getter calls may straddle a SetTime.
        std::lock_guard<std::mutex> l(lock_);
        utc_ = utc;
        local_ = local;
        return S_OK;
    }
    HRESULT Reserved9() override { return E_NOTIMPL; }
    HRESULT Reserved10() override { return E_NOTIMPL; }
    HRESULT Reserved11() override { return E_NOTIMPL; }
    HRESULT GetUTC(double* utc) override {
        // A null out pointer is refused before the lock is taken.
        if (!utc) return E_POINTER;
        std::lock_guard<std::mutex> l(lock_);
        *utc = utc_;
        return S_OK;
    }
    HRESULT GetLocal(double* local) override {
        if (!local) return E_POINTER;
        std::lock_guard<std::mutex> l(lock_);
        *local = local_;
        return S_OK;
    }

private:
    std::mutex lock_;
    double utc_ = 0, local_ = 0;
};

}  // namespace

HRESULT CreateSysTime(IUnknown* outer, REFIID riid, void** ppv) { return SysTime::CreateObject(outer, riid, ppv); }

}  // namespace outside
