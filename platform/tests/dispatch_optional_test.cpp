// Optional arguments and object [out] values of hand-written dispatch
// thunks, as a script passes them.
#include <gtest/gtest.h>

#include "platform/comobject.h"
#include "platform/dispatch.h"
#include "platform/oleauto.h"
#include "platform/owners.h"

namespace {

// Returns a VARIANT of the given type with its value cleared by VariantInit; callers fill in the
// matching union member afterwards.
VARIANT Make(VARTYPE vt) {
    VARIANT v;
    VariantInit(&v);
    v.vt = vt;
    return v;
}

// Reads argument 0 of a one- or no-argument call as each optional reader does.
struct Read {
    // The three HRESULTs the readers return, one per reader. The 7 and 7.5 defaults let a test see
    // whether a reader wrote anything.
    HRESULT longHr, doubleHr, bstrHr;
    LONG l = 7;
    double d = 7.5;
    BSTR b = nullptr;
};
// Wraps args as positional arguments with no named ones. With an empty vector, cArgs is 0, so
// argument 0 does not exist at all. All three readers then read the same argument 0 against the
// same call.
Read ReadOptional(std::vector<VARIANT> args) {
    DISPPARAMS p{args.data(), nullptr, UINT(args.size()), 0};
    zl::DispCall call(&p, DISPATCH_METHOD, nullptr, nullptr);
    Read r{};
    r.l = 7, r.d = 7.5;
    r.longHr = zl::GetOptionalLong(call, 0, &r.l);
    r.doubleHr = zl::GetOptionalDouble(call, 0, &r.d);
    BSTR b = nullptr;
    // b starts null, so a null r.b afterwards means the reader left the string unset.
    r.bstrHr = zl::GetOptionalBstr(call, 0, &b);
    r.b = b ? SysAllocString(b) : nullptr;  // the call's copy goes with the call
    return r;
}

// Covers four ways a script leaves an argument out: none passed, VT_ERROR carrying
// DISP_E_PARAMNOTFOUND, VT_EMPTY, and a by-reference VARIANT pointing at VT_EMPTY. Each reader
// must return S_OK and keep the 7, 7.5 and null defaults.
TEST(DispatchOptional, AnOmittedArgumentKeepsTheDefault) {
    VARIANT missing = Make(VT_ERROR);
    missing.scode = DISP_E_PARAMNOTFOUND;
    VARIANT empty = Make(VT_EMPTY);
    VARIANT unset = Make(VT_EMPTY);  // a script's unset variable, passed by reference
    // The readers have to look through this one level of VT_BYREF before they can judge the
    // argument omitted.
    VARIANT byRef = Make(VT_VARIANT | VT_BYREF);
    byRef.pvarVal = &unset;
    for (const std::vector<VARIANT>& args :
         {std::vector<VARIANT>{}, std::vector<VARIANT>{missing}, std::vector<VARIANT>{empty},
          std::vector<VARIANT>{byRef}}) {
        const Read r = ReadOptional(args);
        EXPECT_EQ(r.longHr, S_OK);
        EXPECT_EQ(r.doubleHr, S_OK);
        EXPECT_EQ(r.bstrHr, S_OK);
        EXPECT_EQ(r.l, 7);
        EXPECT_EQ(r.d, 7.5);
        EXPECT_EQ(r.b, nullptr);
    }
}

TEST(DispatchOptional, AGivenArgumentIsConverted) {
    VARIANT text = Make(VT_BSTR);
    // Detach gives the string to the VARIANT, and VariantClear below frees it.
    text.bstrVal = zl::Bstr::FromUtf8("12").Detach();
    const Read r = ReadOptional({text});
    EXPECT_EQ(r.l, 12);
    EXPECT_EQ(r.d, 12.0);
    ASSERT_NE(r.b, nullptr);
    EXPECT_EQ(zl::BstrToUtf8(r.b), "12");
    SysFreeString(r.b);
    VariantClear(&text);
    // Another error code is a value, not an omission: it does not convert.
    VARIANT otherError = Make(VT_ERROR);
    otherError.scode = E_FAIL;
    EXPECT_EQ(ReadOptional({otherError}).doubleHr, DISP_E_TYPEMISMATCH);
}

class Thing : public zl::ComObject<Thing, IDispatch> {
public:
    HRESULT GetTypeInfoCount(UINT* n) override { return *n = 0, S_OK; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
    // Reads the current reference count by taking one reference and returning what Release reports
    // once it is dropped again.
    ULONG Count() {
        AddRef();
        return Release();
    }
};

TEST(DispatchOptional, ObjectsGoThroughReferences) {
    ComPtr<Thing> a = Thing::MakeObject(), b = Thing::MakeObject();
    IUnknown* unk = nullptr;
    IDispatch* disp = nullptr;
    VARIANT slot = Make(VT_EMPTY);
    VARIANT toUnk = Make(VT_UNKNOWN | VT_BYREF), toDisp = Make(VT_DISPATCH | VT_BYREF),
            toSlot = Make(VT_VARIANT | VT_BYREF), toNumber = Make(VT_R8 | VT_BYREF), byValue = Make(VT_I4);
    double number = 0;
    toUnk.ppunkVal = &unk, toDisp.ppdispVal = &disp, toSlot.pvarVal = &slot, toNumber.pdblVal = &number;
    // Every later count is checked relative to this one, which already includes the ComPtr's own
    // reference.
    const ULONG base = a->Count();

    EXPECT_EQ(zl::ObjectIn(&toUnk), nullptr);
    // Each of the three reference kinds takes its own reference on a, giving base + 3 at the check
    // below.
    EXPECT_EQ(zl::PutOut(&toUnk, static_cast<IDispatch*>(a.get())), S_OK);
    EXPECT_EQ(zl::PutOut(&toDisp, static_cast<IDispatch*>(a.get())), S_OK);
    EXPECT_EQ(zl::PutOut(&toSlot, static_cast<IDispatch*>(a.get())), S_OK);
    EXPECT_EQ(a->Count(), base + 3) << "each reference holds its own count";
    EXPECT_EQ(zl::ObjectIn(&toUnk), unk);
    EXPECT_EQ(zl::ObjectIn(&toSlot), slot.punkVal);
    // A VT_VARIANT target stores the object as VT_UNKNOWN, even though an IDispatch* was passed
    // in.
    EXPECT_EQ(slot.vt, VT_UNKNOWN);
    // Writing again releases what the reference held.
    for (VARIANT* ref : {&toUnk, &toDisp, &toSlot}) EXPECT_EQ(zl::PutOut(ref, static_cast<IDispatch*>(b.get())), S_OK);
    // b's counts are compared with a's base, because both objects were made the same way.
    EXPECT_EQ(a->Count(), base);
    EXPECT_EQ(b->Count(), base + 3);
    // The same object written over itself survives.
    EXPECT_EQ(zl::PutOut(&toSlot, slot.punkVal), S_OK);
    EXPECT_EQ(b->Count(), base + 3);
    // A VT_R8 reference, a by-value VT_I4 and a null VARIANT are all refused. ObjectIn reads null
    // from each, and a's count at the next check shows no reference was left behind.
    for (VARIANT* bad : {&toNumber, &byValue, static_cast<VARIANT*>(nullptr)}) {
        EXPECT_EQ(zl::PutOut(bad, static_cast<IDispatch*>(a.get())), DISP_E_TYPEMISMATCH);
        EXPECT_EQ(zl::ObjectIn(bad), nullptr);
    }
    EXPECT_EQ(a->Count(), base);
    // Writing null releases b from unk and leaves unk null.
    EXPECT_EQ(zl::PutOut(&toUnk, nullptr), S_OK);
    EXPECT_EQ(unk, nullptr);
    // disp and slot still hold b. Releasing both brings b back to base.
    if (disp) disp->Release();
    VariantClear(&slot);
    EXPECT_EQ(b->Count(), base);
}

}  // namespace
