// Table-driven IDispatch: name lookup, member lookup by DISPID and kind, and
// argument access with OLE Automation conversions.
#include "platform/dispatch.h"

#include <string>
#include <string_view>

#include "platform/codepage.h"
#include "platform/oleauto.h"

namespace zl {

DispCall::DispCall(DISPPARAMS* params, WORD flags, VARIANT* result, UINT* argErr)
    : params_(params), count_(params && params->rgvarg ? params->cArgs : 0), flags_(flags), result_(result),
      argErr_(argErr) {}

DispCall::~DispCall() {
    for (VARIANT& v : slots_) VariantClear(&v);
}

HRESULT DispCall::Expect(UINT n) const { return count_ == n ? S_OK : DISP_E_BADPARAMCOUNT; }

VARIANT* DispCall::Slot() {
    VARIANT& v = slots_.emplace_back();
    VariantInit(&v);
    return &v;
}

HRESULT DispCall::GetVariant(UINT i, VARIANT** value) {
    if (i >= count_) return DISP_E_PARAMNOTFOUND;
    VARIANT* v = Slot();
    const HRESULT hr = VariantCopyInd(v, &params_->rgvarg[Index(i)]);
    if (FAILED(hr)) {
        if (argErr_) *argErr_ = Index(i);
        return DISP_E_TYPEMISMATCH;
    }
    *value = v;
    return S_OK;
}

HRESULT DispCall::Get(UINT i, VARTYPE vt, VARIANT** value) {
    if (i >= count_) return DISP_E_PARAMNOTFOUND;
    const VARIANT& src = params_->rgvarg[Index(i)];
    VARIANT* v = Slot();
    HRESULT hr = VariantCopyInd(v, &src);
    if (SUCCEEDED(hr) && v->vt != vt) hr = VariantChangeType(v, v, 0, vt);
    if (FAILED(hr)) {
        if (argErr_) *argErr_ = Index(i);
        return hr == DISP_E_OVERFLOW ? DISP_E_OVERFLOW : DISP_E_TYPEMISMATCH;
    }
    *value = v;
    return S_OK;
}

namespace {
template <class T>
HRESULT GetAs(DispCall& call, UINT i, VARTYPE vt, T VARIANT::*field, T* out) {
    VARIANT* v;
    const HRESULT hr = call.Get(i, vt, &v);
    if (SUCCEEDED(hr)) *out = v->*field;
    return hr;
}
}  // namespace

HRESULT DispCall::GetLong(UINT i, LONG* out) { return GetAs(*this, i, VT_I4, &VARIANT::lVal, out); }
HRESULT DispCall::GetDouble(UINT i, double* out) { return GetAs(*this, i, VT_R8, &VARIANT::dblVal, out); }
HRESULT DispCall::GetBool(UINT i, VARIANT_BOOL* out) { return GetAs(*this, i, VT_BOOL, &VARIANT::boolVal, out); }
HRESULT DispCall::GetBstr(UINT i, BSTR* out) { return GetAs(*this, i, VT_BSTR, &VARIANT::bstrVal, out); }
HRESULT DispCall::GetDispatch(UINT i, IDispatch** out) {
    return GetAs(*this, i, VT_DISPATCH, &VARIANT::pdispVal, out);
}

HRESULT DispCall::PutOut(UINT i, double value) const { return zl::PutOut(Raw(i), value); }
HRESULT DispCall::PutOut(UINT i, Bstr value) const { return zl::PutOut(Raw(i), std::move(value)); }
HRESULT DispCall::PutOut(UINT i, IUnknown* value) const { return zl::PutOut(Raw(i), value); }

HRESULT PutOut(VARIANT* ref, double value) {
    if (!ref || !(ref->vt & VT_BYREF) || !ref->byref) return DISP_E_TYPEMISMATCH;
    switch (ref->vt & ~VT_BYREF) {
        case VT_R8: *ref->pdblVal = value; return S_OK;
        case VT_DATE: *ref->pdate = value; return S_OK;
        case VT_VARIANT:
            VariantClear(ref->pvarVal);
            ref->pvarVal->vt = VT_R8;
            ref->pvarVal->dblVal = value;
            return S_OK;
        default: return DISP_E_TYPEMISMATCH;
    }
}

HRESULT PutOut(VARIANT* ref, Bstr value) {
    if (!ref || !(ref->vt & VT_BYREF) || !ref->byref) return DISP_E_TYPEMISMATCH;
    switch (ref->vt & ~VT_BYREF) {
        case VT_BSTR:
            SysFreeString(*ref->pbstrVal);
            *ref->pbstrVal = value.Detach();
            return S_OK;
        case VT_VARIANT:
            VariantClear(ref->pvarVal);
            ref->pvarVal->vt = VT_BSTR;
            ref->pvarVal->bstrVal = value.Detach();
            return S_OK;
        default: return DISP_E_TYPEMISMATCH;
    }
}

HRESULT PutOut(VARIANT* ref, IUnknown* value) {
    if (!ref || !(ref->vt & VT_BYREF) || !ref->byref) return DISP_E_TYPEMISMATCH;
    switch (ref->vt & ~VT_BYREF) {
        case VT_UNKNOWN:
            if (value) value->AddRef();
            if (*ref->ppunkVal) (*ref->ppunkVal)->Release();
            *ref->ppunkVal = value;
            return S_OK;
        case VT_VARIANT:
            if (value) value->AddRef();
            VariantClear(ref->pvarVal);
            ref->pvarVal->vt = VT_UNKNOWN;
            ref->pvarVal->punkVal = value;
            return S_OK;
        default: return DISP_E_TYPEMISMATCH;
    }
}

namespace disp_detail {
void DiscardResult(VARIANT* v) { VariantClear(v); }
void InitResult(VARIANT* v) { VariantInit(v); }
}  // namespace disp_detail

namespace {

// The entry a name stands for: of the entries under that name (a property's
// get and put), the first that names its parameters.
const DispEntry* FindByName(DispTable table, const std::string& name) {
    const DispEntry* found = nullptr;
    for (const DispEntry& e : table) {
        if (AnsiCompareNoCase(name, e.name) != 0) continue;
        if (e.params) return &e;
        if (!found) found = &e;
    }
    return found;
}

// The position of `name` among the comma-separated `params`; DISPID_UNKNOWN when absent.
DISPID ParamIndex(const char* params, const std::string& name) {
    if (!params) return DISPID_UNKNOWN;
    std::string_view rest(params);
    for (DISPID index = 0;; ++index) {
        const size_t comma = rest.find(',');
        if (AnsiCompareNoCase(name, std::string(rest.substr(0, comma))) == 0) return index;
        if (comma == std::string_view::npos) return DISPID_UNKNOWN;
        rest.remove_prefix(comma + 1);
    }
}

}  // namespace

HRESULT DispatchGetIDsOfNames(DispTable table, REFIID riid, LPOLESTR* names, UINT count, DISPID* ids) {
    if (riid != GUID_NULL) return DISP_E_UNKNOWNINTERFACE;
    if (count == 0) return S_OK;
    if (!names || !ids) return E_POINTER;
    for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    if (!names[0]) return DISP_E_UNKNOWNNAME;
    const DispEntry* entry = FindByName(table, Utf16ToAnsi(std::u16string_view(names[0])));
    if (!entry) return DISP_E_UNKNOWNNAME;
    ids[0] = entry->id;
    bool all = true;
    for (UINT i = 1; i < count; ++i) {
        if (names[i]) ids[i] = ParamIndex(entry->params, Utf16ToAnsi(std::u16string_view(names[i])));
        all = all && ids[i] != DISPID_UNKNOWN;
    }
    return all ? S_OK : DISP_E_UNKNOWNNAME;
}

HRESULT DispatchInvoke(DispTable table, void* self, DISPID id, REFIID riid, WORD flags, DISPPARAMS* params,
                       VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr) {
    if (riid != GUID_NULL) return DISP_E_UNKNOWNINTERFACE;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    if (!params) params = &none;
    if (params->cArgs > 0 && !params->rgvarg) return E_INVALIDARG;
    const DispEntry* entry = nullptr;
    bool known = false;
    for (const DispEntry& e : table) {
        if (e.id != id) continue;
        known = true;
        if (e.flags & flags) {
            entry = &e;
            break;
        }
    }
    if (!known || !entry || !entry->thunk) return DISP_E_MEMBERNOTFOUND;
    if (params->cNamedArgs > 0) {
        const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
        if (!put || params->cNamedArgs != 1 || !params->rgdispidNamedArgs ||
            params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
            return DISP_E_NONAMEDARGS;
    }
    if (result) VariantInit(result);
    const bool wantsResult = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) == 0;
    DispCall call(params, flags, wantsResult ? result : nullptr, argErr);
    HRESULT hr;
    try {
        hr = entry->thunk(self, call);
    } catch (...) {
        hr = E_UNEXPECTED;
    }
    if (FAILED(hr) && HRESULT_FACILITY(hr) != FACILITY_DISPATCH && excepInfo) {
        // A failure of the member itself, as OLE Automation reports it.
        *excepInfo = EXCEPINFO{};
        excepInfo->scode = hr;
        return DISP_E_EXCEPTION;
    }
    return hr;
}

}  // namespace zl
