// Argument helpers of the administrators' hand-written dispatch thunks: the
// object arguments and the [out] objects a script passes as variables.
#pragma once

#include "platform/dispatch.h"
#include "platform/owners.h"

namespace routes {

// An object argument: the object a script passed (VT_UNKNOWN, VT_DISPATCH,
// Nothing) or null when it left the argument out or passed an empty value.
inline HRESULT GetObjectArg(zl::DispCall& call, UINT i, IUnknown** out) {
    *out = nullptr;
    if (zl::IsOmitted(call, i)) return S_OK;
    VARIANT* v;
    const HRESULT hr = call.Get(i, VT_UNKNOWN, &v);
    if (SUCCEEDED(hr)) *out = v->punkVal;  // borrowed for the call
    return hr;
}

// An [out] object of argument i.  The member gets a place to write only when
// the caller passed a variable (a by-reference argument); an in/out member
// finds in it the object the variable held on entry.
class ObjectOut {
public:
    ObjectOut(zl::DispCall& call, UINT i, bool inOut = false) {
        VARIANT* raw = call.Raw(i);
        if (raw && (raw->vt & VT_BYREF)) ref_ = raw;
        if (inOut && ref_) value_ = ComPtr<IUnknown>(zl::ObjectIn(ref_)).Detach();
    }
    ~ObjectOut() { ComPtr<IUnknown>::Attach(value_).reset(); }
    ObjectOut(const ObjectOut&) = delete;
    ObjectOut& operator=(const ObjectOut&) = delete;

    IUnknown** place() { return ref_ ? &value_ : nullptr; }
    // The object back into the caller's variable.
    HRESULT write() const { return ref_ ? zl::PutOut(ref_, value_) : S_OK; }

private:
    VARIANT* ref_ = nullptr;
    IUnknown* value_ = nullptr;
};

// Writes the [out] value of argument i when the caller passed a variable for
// it; an argument left out is not written.  A variable of a type the value
// cannot take is a type mismatch: the thunks check every [out] argument with
// CheckOutIfGiven before the member runs, so such a call does nothing.
template <class T>
HRESULT PutOutIfGiven(const zl::DispCall& call, UINT i, T&& value) {
    const VARIANT* raw = call.Raw(i);
    if (!raw || !(raw->vt & VT_BYREF)) return S_OK;
    return call.PutOut(i, std::forward<T>(value));
}

// LoadVoyage and ViewRoute of both administrators: name, canvas, direction
// and two objects written through the script's variables; with InOut the
// member refills the objects those variables already hold.
template <class Admin, HRESULT (Admin::*Member)(BSTR, IUnknown*, LONG, IUnknown**, IUnknown**), bool InOut = false>
HRESULT RouteObjectsThunk(void* self, zl::DispCall& call) {
    if (call.Count() < 3 || call.Count() > 5) return DISP_E_BADPARAMCOUNT;
    BSTR name;
    IUnknown* canvas = nullptr;
    LONG indirect = 0;
    HRESULT hr = call.GetBstr(0, &name);
    if (SUCCEEDED(hr)) hr = GetObjectArg(call, 1, &canvas);
    if (SUCCEEDED(hr)) hr = call.GetLong(2, &indirect);
    if (FAILED(hr)) return hr;
    if (FAILED(hr = call.CheckOutIfGiven(3, VT_UNKNOWN)) || FAILED(hr = call.CheckOutIfGiven(4, VT_UNKNOWN))) return hr;
    ObjectOut route(call, 3, InOut), points(call, 4, InOut);
    hr = (static_cast<Admin*>(self)->*Member)(name, canvas, indirect, route.place(), points.place());
    if (FAILED(hr)) return hr;
    HRESULT put = route.write();
    if (SUCCEEDED(put)) put = points.write();
    return FAILED(put) ? put : hr;
}

}  // namespace routes
