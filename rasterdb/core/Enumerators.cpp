// Enumerators and the method-wrapper's exception report.
#include "rasterdb/Enumerators.h"


#include "platform/codepage.h"
#include "platform/oleauto.h"
#include "rasterdb/MethodWrapper.h"

namespace rasterdb {

namespace {
BSTR AnsiBstr(const char* text) {
    const std::u16string w = zl::AnsiToUtf16(text ? text : "");
    return SysAllocStringLen(w.data(), UINT(w.size()));
}
}  // namespace

HRESULT ReportMethodException(const char* interfaceName, const char* method, IErrorsCollectionInternal* errors,
                              const char* topic) {
    const std::string line =
        std::string("Throw has been generated in process of ") + interfaceName + "::" + method + " method";
    WriteErrorLog(line.c_str(), 0, true, kTesselLog, true);
    if (errors && topic) errors->AddError(topic, kErrorException, nullptr);
    return E_UNEXPECTED;
}

// --- shared owner ----------------------------------------------------------------

EnumeratorBase::~EnumeratorBase() {
    if (owner_) owner_->Release();
    if (errors_) errors_->Release();
}

HRESULT EnumeratorBase::SetOwner(IUnknown* owner, IErrorsCollectionInternal* errors) {
    if (owner) owner->AddRef();
    if (errors) errors->AddRef();
    if (owner_) owner_->Release();
    if (errors_) errors_->Release();
    owner_ = owner;
    errors_ = errors;
    return S_OK;
}

HRESULT EnumeratorBase::GetOwnerImpl(IUnknown** owner) {
    if (!owner) return E_POINTER;
    *owner = owner_;
    if (owner_) owner_->AddRef();
    return S_OK;
}

// --- objects -----------------------------------------------------------------------

ObjectEnumerator::~ObjectEnumerator() {
    for (IUnknown* u : items_)
        if (u) u->Release();
}

void ObjectEnumerator::AddObject(IUnknown* object) {
    if (object) object->AddRef();
    items_.push_back(object);
}

HRESULT ObjectEnumerator::get_Owner(IUnknown** owner) {
    return TesselCall("IEnumTesselObjects", "get_Owner", errors_, "EnumObjects", [&] { return GetOwnerImpl(owner); });
}

HRESULT ObjectEnumerator::Next(IUnknown** object) {
    return TesselCall("IEnumTesselObjects", "Next", errors_, "EnumObjects", [&]() -> HRESULT {
        if (!object) return E_POINTER;
        if (items_.empty()) return S_FALSE;
        *object = items_.front();  // the enumerator's reference passes to the caller
        items_.pop_front();
        return S_OK;
    });
}

HRESULT ObjectEnumerator::Clone(IUnknown** copy) {
    return TesselCall("IEnumTesselObjects", "Clone", errors_, "EnumObjects", [&]() -> HRESULT {
        if (!copy) return E_POINTER;
        ObjectEnumerator* c = Create();
        if (!c) return E_ABORT;
        c->SetOwner(owner_, errors_);
        for (IUnknown* u : items_) c->AddObject(u);
        *copy = static_cast<IEnumTesselObjects*>(c);
        return S_OK;
    });
}

// --- charts ------------------------------------------------------------------------

void ChartEnumerator::AddRow(const char* chartId, LONG planIndex) { rows_.push_back({chartId ? chartId : "", planIndex}); }

HRESULT ChartEnumerator::get_Owner(IUnknown** owner) {
    return TesselCall("IEnumTesselCharts", "get_Owner", errors_, "EnumCharts", [&] { return GetOwnerImpl(owner); });
}

HRESULT ChartEnumerator::Next(BSTR* chartId, LONG* planIndex) {
    return TesselCall("IEnumTesselCharts", "Next", errors_, "EnumCharts", [&]() -> HRESULT {
        if (!chartId || !planIndex) return E_POINTER;
        if (rows_.empty()) return S_FALSE;
        *chartId = AnsiBstr(rows_.front().first.c_str());
        *planIndex = rows_.front().second;
        rows_.pop_front();
        return S_OK;
    });
}

HRESULT ChartEnumerator::Clone(IUnknown** copy) {
    return TesselCall("IEnumTesselCharts", "Clone", errors_, "EnumCharts", [&]() -> HRESULT {
        if (!copy) return E_POINTER;
        ChartEnumerator* c = Create();
        if (!c) return E_ABORT;
        c->SetOwner(owner_, errors_);
        c->rows_ = rows_;
        *copy = static_cast<IEnumTesselCharts*>(c);
        return S_OK;
    });
}

// --- names -------------------------------------------------------------------------

StringEnumerator::StringEnumerator(const StringPoolArray& names, int position) : names_(names), position_(position) {}

HRESULT StringEnumerator::Next(ULONG celt, LPOLESTR* rgelt, ULONG* fetched) {
    if (fetched) *fetched = 0;
    if (position_ >= names_.count()) return S_FALSE;
    if (celt != 1) return E_NOTIMPL;
    if (!rgelt) return E_POINTER;
    rgelt[0] = AnsiBstr(names_.getAt(position_));
    if (fetched) *fetched = 1;
    ++position_;
    return S_OK;
}

HRESULT StringEnumerator::Skip(ULONG n) {
    const std::int64_t p = std::int64_t(position_) + n;
    position_ = p > names_.count() ? names_.count() : int(p);
    return S_OK;
}

HRESULT StringEnumerator::Reset() {
    position_ = 0;
    return S_OK;
}

HRESULT StringEnumerator::Clone(IEnumString** copy) {
    if (!copy) return E_POINTER;
    StringEnumerator* c = MakeObject(names_, position_).Detach();
    if (!c) return E_OUTOFMEMORY;
    *copy = c;
    return S_OK;
}

}  // namespace rasterdb
