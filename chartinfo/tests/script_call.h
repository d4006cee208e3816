// Calls through IDispatch as a script makes them: the member's DISPID looked
// up by name, arguments in declaration order as VARIANTs of the script's own
// types (small integers as VT_I2, texts as VT_BSTR, variables by reference,
// an omitted optional as VT_ERROR DISP_E_PARAMNOTFOUND), a property put with
// its value as the DISPID_PROPERTYPUT named argument.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com_ptr.h"
#include "platform/oleauto.h"
#include "platform/owners.h"
#include "platform/codepage.h"

namespace scripttest {

inline VARIANT I2(short v) {
    VARIANT r;
    VariantInit(&r);
    r.vt = VT_I2;
    r.iVal = v;
    return r;
}
inline VARIANT I4(LONG v) {
    VARIANT r;
    VariantInit(&r);
    r.vt = VT_I4;
    r.lVal = v;
    return r;
}
inline VARIANT R8(double v) {
    VARIANT r;
    VariantInit(&r);
    r.vt = VT_R8;
    r.dblVal = v;
    return r;
}
inline VARIANT Str(const std::string& utf8) {
    VARIANT r;
    VariantInit(&r);
    r.vt = VT_BSTR;
    r.bstrVal = zl::Bstr::FromUtf8(utf8).Detach();
    return r;
}
// An object, or Nothing; the argument holds its own reference.
inline VARIANT Unk(IUnknown* p) {
    VARIANT r;
    VariantInit(&r);
    r.vt = VT_UNKNOWN;
    r.punkVal = p;
    if (p) p->AddRef();
    return r;
}
inline VARIANT Missing() {
    VARIANT r;
    VariantInit(&r);
    r.vt = VT_ERROR;
    r.scode = DISP_E_PARAMNOTFOUND;
    return r;
}
// A script's variable passed by reference.
inline VARIANT Ref(VARIANT* variable) {
    VARIANT r;
    VariantInit(&r);
    r.vt = VT_BYREF | VT_VARIANT;
    r.pvarVal = variable;
    return r;
}

// The DISPID the object gives a name; DISPID_UNKNOWN when it knows none.
inline DISPID IdOf(IDispatch* d, const std::u16string& name) {
    std::u16string text = name;
    LPOLESTR names[] = {text.data()};
    DISPID id = DISPID_UNKNOWN;
    if (FAILED(d->GetIDsOfNames(GUID_NULL, names, 1, 0x400, &id))) return DISPID_UNKNOWN;
    return id;
}

// Invokes member `id` with `args` (declaration order; by-value ones are
// cleared afterwards).  Without an EXCEPINFO a member's own failure comes
// back as it is.
inline HRESULT Invoke(IDispatch* d, DISPID id, WORD flags, std::vector<VARIANT> args, VARIANT* result = nullptr) {
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPID put = DISPID_PROPERTYPUT;
    const bool isPut = (flags & DISPATCH_PROPERTYPUT) != 0;
    DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), isPut ? &put : nullptr, UINT(reversed.size()),
                      isPut ? 1u : 0u};
    if (result) VariantClear(result);
    const HRESULT hr = d->Invoke(id, GUID_NULL, 0x400, flags, &params, result, nullptr, nullptr);
    for (VARIANT& v : reversed) VariantClear(&v);
    return hr;
}

// One member of a dual interface as a script reaches it: its name (in any
// case), DISPID and kind, the arguments of one call and the HRESULT it gives.
struct Member {
    std::u16string name;
    DISPID id;
    WORD flags;
    std::vector<VARIANT> args;
    HRESULT expected;
};

// Each member is found by its name and answers its DISPID as expected; the
// result of each call is handed to `check` (row index, result).
template <class Check>
void InvokeEach(IDispatch* d, std::vector<Member> members, Check check) {
    for (size_t i = 0; i < members.size(); ++i) {
        Member& m = members[i];
        SCOPED_TRACE(zl::Utf16ToUtf8(m.name));
        EXPECT_EQ(IdOf(d, m.name), m.id);
        zl::Variant result;
        const HRESULT hr = Invoke(d, m.id, m.flags, std::move(m.args), result.ptr());
        EXPECT_EQ(hr, m.expected);
        check(i, result.ptr());
    }
}

}  // namespace scripttest
