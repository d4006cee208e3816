// Enumerators and the method-wrapper's exception recorder.
#include "rasterdb/Enumerators.h"

#include "toolkit/base/ErrorLog.h"
#include "platform/com_call.h"
#include "platform/oleauto.h"
#include "platform/owners.h"
#include "rasterdb/MethodWrapper.h"

using namespace toolkit::base;

namespace rasterdb {

// Builds the sink that ComCall reports to. The HRESULT is ignored, and only a non-empty thrown
// message is handled: it writes one log line naming interface and method, then adds a
// kErrorException entry under topic when both errors and topic are given. The lambda copies the
// three char pointers, so those strings must outlive the sink.
zl::ErrorSink MethodErrors(const char* interfaceName, const char* method, IErrorsCollectionInternal* errors,
                           const char* topic) {
    return [=](HRESULT, std::string_view thrown) {
        if (thrown.empty()) return;
        const std::string line =
            std::string("Throw has been generated in process of ") + interfaceName + "::" + method + " method";
        WriteErrorLog(line.c_str(), 0, true, kTesselLog, true);
        if (errors && topic) errors->AddError(topic, kErrorException, nullptr);
    };
}

// --- shared owner ----------------------------------------------------------------

HRESULT EnumeratorBase::SetOwner(IUnknown* owner, IErrorsCollectionInternal* errors) {
    // Replaces both held pointers on every call and always succeeds; Clone calls it on each new
    // copy so the copy reports to the same owner and errors collection.
    owner_ = ComPtr<IUnknown>(owner);
    errors_ = ComPtr<IErrorsCollectionInternal>(errors);
    return S_OK;
}

HRESULT EnumeratorBase::GetOwnerImpl(IUnknown** owner) {
    // A temporary copy of owner_ is detached into *owner, so owner_ keeps its own pointer.
    if (!owner) return E_POINTER;
    *owner = ComPtr<IUnknown>(owner_).Detach();
    return S_OK;
}

// --- objects -----------------------------------------------------------------------

void ObjectEnumerator::AddObject(IUnknown* object) { items_.emplace_back(object); }

HRESULT ObjectEnumerator::get_Owner(IUnknown** owner) {
    return zl::ComCall(MethodErrors("IEnumTesselObjects", "get_Owner", errors_.get(), "EnumObjects"), [&] { return GetOwnerImpl(owner); });
}

// Enumeration consumes the list. Each call pops the front item, so an item is returned at most
// once, and S_FALSE marks exhaustion.
HRESULT ObjectEnumerator::Next(IUnknown** object) {
    return zl::ComCall(MethodErrors("IEnumTesselObjects", "Next", errors_.get(), "EnumObjects"), [&]() -> HRESULT {
        if (!object) return E_POINTER;
        if (items_.empty()) return S_FALSE;
        *object = items_.front().Detach();  // the enumerator's reference passes to the caller
        items_.pop_front();
        return S_OK;
    });
}

// Only the items not yet returned are copied, so the clone starts at the current position. It
// fails with E_ABORT if Create yields null.
HRESULT ObjectEnumerator::Clone(IUnknown** copy) {
    return zl::ComCall(MethodErrors("IEnumTesselObjects", "Clone", errors_.get(), "EnumObjects"), [&]() -> HRESULT {
        if (!copy) return E_POINTER;
        ObjectEnumerator* c = Create();
        if (!c) return E_ABORT;
        c->SetOwner(owner_.get(), errors_.get());
        for (const ComPtr<IUnknown>& u : items_) c->AddObject(u.get());
        *copy = static_cast<IEnumTesselObjects*>(c);
        return S_OK;
    });
}

// --- charts ------------------------------------------------------------------------

void ChartEnumerator::AddRow(const char* chartId, LONG planIndex) { rows_.push_back({chartId ? chartId : "", planIndex}); }

HRESULT ChartEnumerator::get_Owner(IUnknown** owner) {
    return zl::ComCall(MethodErrors("IEnumTesselCharts", "get_Owner", errors_.get(), "EnumCharts"), [&] { return GetOwnerImpl(owner); });
}

// Both out pointers are required. The front row's id comes back as a new BSTR converted from ANSI,
// together with its plan index, and then the row is dropped.
HRESULT ChartEnumerator::Next(BSTR* chartId, LONG* planIndex) {
    return zl::ComCall(MethodErrors("IEnumTesselCharts", "Next", errors_.get(), "EnumCharts"), [&]() -> HRESULT {
        if (!chartId || !planIndex) return E_POINTER;
        if (rows_.empty()) return S_FALSE;
        *chartId = zl::Bstr::FromAnsi(rows_.front().first).Detach();
        *planIndex = rows_.front().second;
        rows_.pop_front();
        return S_OK;
    });
}

HRESULT ChartEnumerator::Clone(IUnknown** copy) {
    return zl::ComCall(MethodErrors("IEnumTesselCharts", "Clone", errors_.get(), "EnumCharts"), [&]() -> HRESULT {
        if (!copy) return E_POINTER;
        ChartEnumerator* c = Create();
        if (!c) return E_ABORT;
        c->SetOwner(owner_.get(), errors_.get());
        // The whole remaining queue is copied, so the clone and the original advance
        // independently.
        c->rows_ = rows_;
        *copy = static_cast<IEnumTesselCharts*>(c);
        return S_OK;
    });
}

// --- names -------------------------------------------------------------------------

StringEnumerator::StringEnumerator(const StringPoolArray& names, std::size_t position)
    : EnumCursor(position), names_(names) {}

// Only one element per call is supported. Zeroing fetched first means every early return reports
// 0. The exhaustion check runs before the celt check, so at the end (pos_ 3, Count 3) any celt
// yields S_FALSE, not E_NOTIMPL.
HRESULT StringEnumerator::Next(ULONG celt, LPOLESTR* rgelt, ULONG* fetched) {
    return zl::ComCall([&]() -> HRESULT {
        if (fetched) *fetched = 0;
        if (pos_ >= Count()) return S_FALSE;
        if (celt != 1) return E_NOTIMPL;
        if (!rgelt) return E_POINTER;
        // Fetch calls back with output slot k and pool index i. A null name becomes an empty BSTR.
        return Fetch(1, fetched, [&](ULONG k, std::size_t i) {
            const char* name = names_.getAt(int(i));
            rgelt[k] = zl::Bstr::FromAnsi(name ? name : "").Detach();
        });
    });
}

HRESULT StringEnumerator::Clone(IEnumString** copy) {
    return zl::ComCall([&]() -> HRESULT {
        if (!copy) return E_POINTER;
        // The copy shares names_ and starts at pos_. It gets no owner or errors collection,
        // matching these methods' sink-less ComCall.
        StringEnumerator* c = MakeObject(names_, pos_).Detach();
        if (!c) return E_OUTOFMEMORY;
        *copy = c;
        return S_OK;
    });
}

}  // namespace rasterdb
