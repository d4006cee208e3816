// Calls a dual interface as a late-bound script host does: members looked up
// by name as the script spells them, script-typed values (VT_I2 numbers,
// VT_R8, numbers as text), variables passed by reference to [out]
// parameters, omitted optional arguments as VT_ERROR/DISP_E_PARAMNOTFOUND.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/com.h"
#include "platform/oleauto.h"
#include "platform/owners.h"
#include "testsupport/script_host.h"

namespace scripthost {

// A script's literal values: the shared ones, and the two this file spells
// its own way.
using zltest::I2;
using zltest::I4;
using zltest::Missing;
using zltest::R8;
inline VARIANT Str(const std::u16string& s) {
    VARIANT r;
    VariantInit(&r);
    r.vt = VT_BSTR;
    r.bstrVal = zl::Bstr(s).Detach();
    return r;
}
inline VARIANT Empty() {
    VARIANT r;
    VariantInit(&r);
    return r;
}
// An object as a script holds it (the call takes its own reference).
inline VARIANT Obj(IUnknown* p) { return zltest::Object(p); }

// A script variable; Ref() passes it by reference.
struct Var {
    VARIANT v;
    Var() { VariantInit(&v); }
    ~Var() { VariantClear(&v); }
    Var(const Var&) = delete;
    VARIANT Ref() {
        VARIANT r;
        VariantInit(&r);
        r.vt = VT_VARIANT | VT_BYREF;
        r.pvarVal = &v;
        return r;
    }
    std::u16string text() const { return v.vt == VT_BSTR && v.bstrVal ? std::u16string(v.bstrVal) : u"<not text>"; }
};

class Script {
public:
    explicit Script(IDispatch* d) : d_(d) {}

    // The DISPID of a member name as written; DISPID_UNKNOWN when unknown.
    DISPID Id(const std::u16string& name) const {
        std::u16string copy = name;
        LPOLESTR names[] = {copy.data()};
        DISPID id = DISPID_UNKNOWN;
        d_->GetIDsOfNames(GUID_NULL, names, 1, 0x400, &id);
        return id;
    }
    // Calls member `name` with the arguments first to last (the call owns
    // them), checking that the name answers `expectedId`.
    HRESULT Call(const std::u16string& name, DISPID expectedId, WORD kind, std::vector<VARIANT> args,
                 VARIANT* result = nullptr) {
        const DISPID id = Id(name);
        EXPECT_EQ(id, expectedId) << zl::Utf16ToUtf8(name);
        std::vector<VARIANT> lastFirst(args.rbegin(), args.rend());
        DISPID put = DISPID_PROPERTYPUT;
        DISPPARAMS p{lastFirst.data(), nullptr, UINT(lastFirst.size()), 0};
        if (kind == DISPATCH_PROPERTYPUT) p.rgdispidNamedArgs = &put, p.cNamedArgs = 1;
        // A script asks for a value of every method call it assigns.
        if (result) VariantClear(result);
        argErr = UINT(-1);
        const HRESULT hr = d_->Invoke(id, GUID_NULL, 0x400, kind, &p, result, nullptr, &argErr);
        for (VARIANT& a : args) VariantClear(&a);
        return hr;
    }

    UINT argErr = UINT(-1);

private:
    IDispatch* d_;
};

}  // namespace scripthost
