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
#include "testsupport/script_host.h"

namespace scripttest {

// A script's literal values, as every script test spells them.
using zltest::I2;
using zltest::I4;
using zltest::Missing;
using zltest::R8;
using zltest::Ref;
inline VARIANT Str(const std::string& utf8) { return zltest::Str(utf8.c_str()); }
// An object, or Nothing; the argument holds its own reference.
inline VARIANT Unk(IUnknown* p) { return zltest::Object(p); }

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
// back as it is; argErr, when given, receives the argument a refusal names.
inline HRESULT Invoke(IDispatch* d, DISPID id, WORD flags, std::vector<VARIANT> args, VARIANT* result = nullptr,
                      UINT* argErr = nullptr) {
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPID put = DISPID_PROPERTYPUT;
    const bool isPut = (flags & DISPATCH_PROPERTYPUT) != 0;
    DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), isPut ? &put : nullptr, UINT(reversed.size()),
                      isPut ? 1u : 0u};
    if (result) VariantClear(result);
    const HRESULT hr = d->Invoke(id, GUID_NULL, 0x400, flags, &params, result, nullptr, argErr);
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
