// The shared frame of the objects that stand for a part of one chart
// (plans and palettes): the chart ID, counted references to the owner, the
// engine and the errors collection, one use of the chart in the engine
// while the object lives, and the member wrapper that checks the out
// pointer and the engine and holds the engine lock.
#pragma once

#include <string>

#include "platform/com_ptr.h"
#include "rasterdb/ChartDatabaseEngine.h"
#include "rasterdb/ErrorsCollection.h"
#include "rasterdb/MethodWrapper.h"

namespace rasterdb {

using toolkit::base::ScopedLock;

template <class Owner>
class ChartPart {
public:
    ChartPart(const char* interfaceName, const char* topic) : interface_(interfaceName), topic_(topic) {}
    ~ChartPart() {
        errors_ = nullptr;
        if (engine_) {
            engine_->ReleaseChart(id_.c_str());
            engine_ = nullptr;
        }
    }
    ChartPart(const ChartPart&) = delete;
    ChartPart& operator=(const ChartPart&) = delete;

    void InitPart(const char* id, Owner* owner, ChartDatabaseEngine* engine, ErrorsCollection* errors) {
        id_ = id;
        errors_ = ComPtr<ErrorsCollection>(errors);
        engine_ = ComPtr<ChartDatabaseEngine>(engine);
        if (engine_) engine_->AddRefChart(id);
        owner_ = ComPtr<Owner>(owner);
    }

protected:
    const char* id() const { return id_.c_str(); }
    template <class F>
    HRESULT Wrap(const char* method, F&& f) {
        return zl::ComCall(MethodErrors(interface_, method, errors_.get(), topic_), f);
    }
    // E_POINTER for a null out pointer, E_NOINTERFACE without an engine, then f under the engine lock.
    template <class P, class F>
    HRESULT Locked(const char* method, P* out, F&& f) {
        return Wrap(method, [&]() -> HRESULT {
            if (!out) return E_POINTER;
            if (!engine_) return E_NOINTERFACE;
            ScopedLock lock(engine_->GetLock());
            return f();
        });
    }
    HRESULT OwnerOut(IUnknown** out) {
        return Wrap("get_Owner", [&]() -> HRESULT {
            if (!out) return E_POINTER;
            *out = ComPtr<Owner>(owner_).Detach();
            return S_OK;
        });
    }

    std::string id_;
    ComPtr<Owner> owner_;
    ComPtr<ChartDatabaseEngine> engine_;
    ComPtr<ErrorsCollection> errors_;

private:
    const char* interface_;
    const char* topic_;
};

}  // namespace rasterdb
