// IUnknown for the platform's own small COM objects (factories, enumerators,
// streams): an interlocked count starting at one, QueryInterface answering
// IUnknown, I and each of Also, and deletion of Derived at zero.
#pragma once

#include <atomic>

#include "platform/com.h"

namespace zl {

template <class Derived, class I, class... Also>
class SimpleUnknown : public I {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid != IUnknown::iid && riid != I::iid && ((riid != Also::iid) && ...)) return E_NOINTERFACE;
        AddRef();
        *ppv = static_cast<I*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return ULONG(refs_.fetch_add(1) + 1); }
    ULONG Release() override {
        const LONG left = refs_.fetch_sub(1) - 1;
        if (left == 0) delete static_cast<Derived*>(this);
        return ULONG(left);
    }

private:
    std::atomic<LONG> refs_{1};
};

}  // namespace zl
