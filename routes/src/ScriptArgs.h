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
// cannot take is a type mismatch.
template <class T>
HRESULT PutOutIfGiven(const zl::DispCall& call, UINT i, T&& value) {
    const VARIANT* raw = call.Raw(i);
    if (!raw || !(raw->vt & VT_BYREF)) return S_OK;
    return call.PutOut(i, std::forward<T>(value));
}

}  // namespace routes
