// The shared frame of the objects that stand for a part of one chart
// (plans and palettes): the chart ID, counted references to the owner, the
// engine and the errors collection, one use of the chart in the engine
// while the object lives, and the member wrapper that checks the out
// pointer and the engine and holds the engine lock.
#pragma once

#include <string>

#include "rasterdb/ChartDatabaseEngine.h"
#include "rasterdb/ErrorsCollection.h"
#include "rasterdb/MethodWrapper.h"

namespace rasterdb {

template <class Owner>
class ChartPart {
public:
    ChartPart(const char* interfaceName, const char* topic) : interface_(interfaceName), topic_(topic) {}
    ~ChartPart() {
        if (errors_) errors_->Release();
        if (engine_) {
            engine_->ReleaseChart(id_.c_str());
            engine_->Release();
        }
        if (owner_) owner_->Release();
    }
    ChartPart(const ChartPart&) = delete;
    ChartPart& operator=(const ChartPart&) = delete;

    void InitPart(const char* id, Owner* owner, ChartDatabaseEngine* engine, ErrorsCollection* errors) {
        id_ = id;
        errors_ = errors;
        if (errors_) errors_->AddRef();
        engine_ = engine;
        if (engine_) {
            engine_->AddRef();
            engine_->AddRefChart(id);
        }
        owner_ = owner;
        if (owner_) owner_->AddRef();
    }

protected:
    const char* id() const { return id_.c_str(); }
    template <class F>
    HRESULT Wrap(const char* method, F&& f) {
        return TesselCall(interface_, method, errors_, topic_, f);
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
            *out = owner_;
            if (owner_) owner_->AddRef();
            return S_OK;
        });
    }

    std::string id_;
    Owner* owner_ = nullptr;
    ChartDatabaseEngine* engine_ = nullptr;
    ErrorsCollection* errors_ = nullptr;

private:
    const char* interface_;
    const char* topic_;
};

}  // namespace rasterdb
