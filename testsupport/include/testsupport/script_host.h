// Late-bound calls as a script host makes them: names looked up in any case,
// arguments typed the way a script types them (VT_I2 and VT_R8 numbers,
// numbers as text, VT_BOOL), its variables passed as VT_VARIANT | VT_BYREF to
// [out] parameters, optional arguments left out as VT_ERROR /
// DISP_E_PARAMNOTFOUND, a property put with its DISPID_PROPERTYPUT named
// argument.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/com.h"
#include "platform/oleauto.h"
#include "platform/owners.h"

namespace zltest {

// A script's literal values.
inline VARIANT I2(SHORT v) {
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
inline VARIANT Bool(bool v) {
    VARIANT r;
    VariantInit(&r);
    r.vt = VT_BOOL;
    r.boolVal = v ? VARIANT_TRUE : VARIANT_FALSE;
    return r;
}
inline VARIANT Str(const char* utf8) {
    VARIANT r;
    VariantInit(&r);
    r.vt = VT_BSTR;
    r.bstrVal = zl::Bstr::FromUtf8(utf8).Detach();
    return r;
}
inline VARIANT Object(IUnknown* object) {
    VARIANT r;
    VariantInit(&r);
    r.vt = VT_UNKNOWN;
    r.punkVal = object;
    if (object) object->AddRef();
    return r;
}
// An optional argument the script left out.
inline VARIANT Missing() {
    VARIANT r;
    VariantInit(&r);
    r.vt = VT_ERROR;
    r.scode = DISP_E_PARAMNOTFOUND;
    return r;
}
// A variable of a whole number passed by reference, as a host typed by its
// language passes it (VT_I4 | VT_BYREF): a member writing a text, a double
// or an object through it finds the wrong type.
inline VARIANT LongRef(LONG* variable) {
    VARIANT r;
    VariantInit(&r);
    r.vt = VT_BYREF | VT_I4;
    r.plVal = variable;
    return r;
}
// One of the script's variables, passed by reference (it stays the caller's).
inline VARIANT Ref(VARIANT* variable) {
    VARIANT r;
    VariantInit(&r);
    r.vt = VT_BYREF | VT_VARIANT;
    r.pvarVal = variable;
    return r;
}

struct ScriptOutcome {
    HRESULT hr = E_FAIL;
    zl::Variant result;
    UINT argErr = 0xFFFF;
    SCODE scode = S_OK;  // EXCEPINFO's, when hr is DISP_E_EXCEPTION
};

// The DISPID of `name` (DISPID_UNKNOWN when the object does not know it).
inline DISPID IdOf(IDispatch* object, const char* name) {
    const std::u16string wide = zl::Utf8ToUtf16(name);
    LPOLESTR names[] = {const_cast<LPOLESTR>(wide.c_str())};
    DISPID id = DISPID_UNKNOWN;
    object->GetIDsOfNames(GUID_NULL, names, 1, 0, &id);
    return id;
}

// The DISPIDs of a member and of its parameters named after it, as a script
// host asks for them before a call with named arguments (DISPID_UNKNOWN for
// each name the object does not know).
inline std::vector<DISPID> IdsOf(IDispatch* object, std::initializer_list<const char*> names) {
    std::vector<std::u16string> wide;
    for (const char* n : names) wide.push_back(zl::Utf8ToUtf16(n));
    std::vector<LPOLESTR> pointers;
    for (std::u16string& w : wide) pointers.push_back(w.data());
    std::vector<DISPID> ids(pointers.size(), DISPID_UNKNOWN);
    object->GetIDsOfNames(GUID_NULL, pointers.data(), UINT(pointers.size()), 0, ids.data());
    return ids;
}

// Invokes `id` with the arguments given first-to-last (DISPPARAMS holds them
// last-first); the arguments are cleared afterwards (a variable passed by
// reference stays the caller's).  A property put names its value
// DISPID_PROPERTYPUT; `named` gives named arguments instead: the DISPIDs of
// the first named.size() arguments given.
inline ScriptOutcome ScriptCall(IDispatch* object, DISPID id, WORD flags, std::vector<VARIANT> args,
                                std::vector<DISPID> named = {}) {
    if (named.empty() && (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF))) named = {DISPID_PROPERTYPUT};
    // Named arguments come first in DISPPARAMS, in the order of their DISPIDs.
    std::vector<VARIANT> stored;
    for (size_t i = 0; i < named.size() && i < args.size(); ++i) stored.push_back(args[i]);
    for (size_t i = args.size(); i-- > named.size();) stored.push_back(args[i]);
    if (named.size() == 1 && named[0] == DISPID_PROPERTYPUT && !args.empty()) {
        // The put value is the last argument given.
        stored.clear();
        for (size_t i = args.size(); i-- > 0;) stored.push_back(args[i]);
    }
    DISPPARAMS params{stored.data(), named.empty() ? nullptr : named.data(), UINT(stored.size()), UINT(named.size())};
    ScriptOutcome out;
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO excep{};
    out.hr = object->Invoke(id, GUID_NULL, 0x409, flags, &params, &result, &excep, &out.argErr);
    out.result = zl::Variant::Attach(result);
    if (out.hr == DISP_E_EXCEPTION) {
        out.scode = excep.scode;
        SysFreeString(excep.bstrSource);
        SysFreeString(excep.bstrDescription);
        SysFreeString(excep.bstrHelpFile);
    }
    for (VARIANT& v : stored) VariantClear(&v);
    return out;
}

}  // namespace zltest
