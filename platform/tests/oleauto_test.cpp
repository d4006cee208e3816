// BSTR, VARIANT and VariantChangeType.
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "platform/com.h"
#include "platform/oleauto.h"
#include "platform/owners.h"

namespace {

// Text reads exactly SysStringLen(b) code units rather than stopping at the first nul, so embedded
// nuls survive; a null BSTR becomes the empty string, since SysStringLen(nullptr) is 0.
std::u16string Text(BSTR b) { return std::u16string(b ? b : u"", SysStringLen(b)); }

// Str assigns a new VT_BSTR Variant built from s to v and returns v, so a converter call can take
// it inline.
zl::Variant& Str(zl::Variant& v, const char16_t* s) {
    v = zl::Variant(zl::Bstr(s));
    return v;
}

// A counted object; optionally an IDispatch whose default property is a number.
struct Counted : IDispatch {
    // refs starts at 1 for the stack object itself; tests read it directly to check that every
    // AddRef made by a copy or query is matched by a Release.
    ULONG refs = 1;
    // Only when dispatch is set does QueryInterface answer IID_IDispatch; a plain Counted answers
    // IID_IUnknown alone, which is what makes conversion to VT_DISPATCH fail with E_NOINTERFACE.
    bool dispatch = false;
    // value is what Invoke hands back, as VT_R8, for a property get of the default member.
    double value = 0;
    // Both accepted interfaces return the same pointer and call AddRef, so each successful query
    // adds exactly one to refs.
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || (dispatch && riid == IID_IDispatch)) {
            *ppv = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    // Release only decrements and never frees, because every Counted in these tests lives on the
    // stack.
    ULONG Release() override { return --refs; }
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    // Only DISPID_VALUE with DISPATCH_PROPERTYGET set succeeds; any other member or a method call
    // gets DISP_E_MEMBERNOTFOUND and leaves result untouched.
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result, EXCEPINFO*, UINT*) override {
        if (id != DISPID_VALUE || !(flags & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
        result->vt = VT_R8;
        result->dblVal = value;
        return S_OK;
    }
};

}  // namespace

TEST(Bstr, LengthsCountCodeUnitsAndKeepEmbeddedNuls) {
    const char16_t raw[] = {u'a', 0, u'b', u'c'};
    // Four code units with a nul at index 1, so the length must come from the count, not from a
    // terminator.
    BSTR b = SysAllocStringLen(raw, 4);
    EXPECT_EQ(SysStringLen(b), 4u);
    // Byte length is two bytes per code unit: 4 units give 8 bytes.
    EXPECT_EQ(SysStringByteLen(b), 8u);
    EXPECT_EQ(Text(b), std::u16string(raw, 4));
    EXPECT_EQ(b[4], 0);  // terminated past the counted text

    // Three bytes are less than two code units, so SysStringLen reports 1 (3 / 2 rounded down),
    // and memcmp checks that the bytes are followed by two zero bytes.
    BSTR odd = SysAllocStringByteLen("xyz", 3);
    EXPECT_EQ(SysStringByteLen(odd), 3u);
    EXPECT_EQ(SysStringLen(odd), 1u);
    EXPECT_EQ(std::memcmp(odd, "xyz\0\0", 5), 0);

    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    // A null source with a length allocates that many zeroed units instead of returning null,
    // unlike SysAllocString(nullptr) just above.
    BSTR blank = SysAllocStringLen(nullptr, 3);  // room only, zeroed
    EXPECT_EQ(SysStringLen(blank), 3u);
    EXPECT_EQ(blank[0], 0);
    EXPECT_EQ(SysAllocStringByteLen(nullptr, 0xFFFFFFFFu), nullptr);  // size overflow refused

    // Reallocation from a part of itself.
    ASSERT_TRUE(SysReAllocString(&b, b + 2));
    EXPECT_EQ(Text(b), u"bc");
    ASSERT_TRUE(SysReAllocStringLen(&b, u"hello", 2));
    EXPECT_EQ(Text(b), u"he");
    for (BSTR s : {b, odd, blank}) SysFreeString(s);
    SysFreeString(nullptr);
}

TEST(Variant, CopyOwnsStringsArraysAndReferences) {
    // refs goes from 1 to 2 with the AddRef for a's reference, then to 3 when VariantCopy gives b
    // its own reference; clearing both drops it back to 1.
    Counted obj;
    zl::Variant a, b;
    a.ptr()->vt = VT_UNKNOWN;
    a.ptr()->punkVal = &obj;
    obj.AddRef();
    ASSERT_EQ(VariantCopy(b.ptr(), a.ptr()), S_OK);
    EXPECT_EQ(obj.refs, 3u);
    VariantClear(b.ptr());
    VariantClear(a.ptr());
    EXPECT_EQ(obj.refs, 1u);
    EXPECT_EQ(a.ptr()->vt, VT_EMPTY);

    Str(a, u"text");
    ASSERT_EQ(VariantCopy(b.ptr(), a.ptr()), S_OK);
    // The copy gets a BSTR of its own rather than sharing a's pointer.
    EXPECT_NE(b.ptr()->bstrVal, a.ptr()->bstrVal);
    EXPECT_EQ(Text(b.ptr()->bstrVal), u"text");

    VariantClear(a.ptr());
    a.ptr()->vt = VT_ARRAY | VT_BSTR;
    // A one-element BSTR vector; SafeArrayPutElement stores its own copy of s, which is why s can
    // be freed right after the put.
    a.ptr()->parray = SafeArrayCreateVector(VT_BSTR, 0, 1);
    LONG i0 = 0;
    BSTR s = SysAllocString(u"elem");
    SafeArrayPutElement(a.ptr()->parray, &i0, s);
    SysFreeString(s);
    ASSERT_EQ(VariantCopy(b.ptr(), a.ptr()), S_OK);
    // The array itself is duplicated, and SafeArrayGetElement returns yet another copy of the
    // element, which the test frees.
    ASSERT_NE(b.ptr()->parray, a.ptr()->parray);
    BSTR got = nullptr;
    ASSERT_EQ(SafeArrayGetElement(b.ptr()->parray, &i0, &got), S_OK);
    EXPECT_EQ(Text(got), u"elem");
    SysFreeString(got);

    // An array of raw records (no element type) is copied and cleared like any array.
    zl::Variant records;
    SAFEARRAY* raw = nullptr;
    ASSERT_EQ(SafeArrayAllocDescriptor(1, &raw), S_OK);
    // Seven-byte elements, three of them, with vt VT_ARRAY and no element-type bits: the copy must
    // work from cbElements alone.
    raw->cbElements = 7;
    raw->rgsabound[0].cElements = 3;
    ASSERT_EQ(SafeArrayAllocData(raw), S_OK);
    records.ptr()->vt = VT_ARRAY;
    records.ptr()->parray = raw;
    zl::Variant recordsCopy;
    ASSERT_EQ(VariantCopy(recordsCopy.ptr(), records.ptr()), S_OK);
    EXPECT_EQ(recordsCopy.ptr()->parray->cbElements, 7u);
    EXPECT_EQ(VariantClear(records.ptr()), S_OK);
    EXPECT_EQ(VariantClear(recordsCopy.ptr()), S_OK);

    zl::Variant bad;
    // Both VariantCopy and VariantClear refuse this vt with DISP_E_BADVARTYPE, so vt is then set
    // back to VT_EMPTY and bad no longer holds the refused type.
    bad.ptr()->vt = 99;
    EXPECT_EQ(VariantCopy(b.ptr(), bad.ptr()), DISP_E_BADVARTYPE);
    EXPECT_EQ(VariantClear(bad.ptr()), DISP_E_BADVARTYPE);
    bad.ptr()->vt = VT_EMPTY;

    // An array that is locked cannot be cleared away.
    SafeArrayLock(a.ptr()->parray);
    // a still holds the one-element BSTR array; while it is locked the clear is refused, and it is
    // unlocked again so a can be cleared later.
    EXPECT_EQ(VariantClear(a.ptr()), DISP_E_ARRAYISLOCKED);
    SafeArrayUnlock(a.ptr()->parray);
}

TEST(Variant, CopyIndReadsThroughReferences) {
    LONG n = 42;
    BSTR s = SysAllocString(u"by ref");
    zl::Variant inner;
    inner.ptr()->vt = VT_R8;
    inner.ptr()->dblVal = 2.5;
    struct Case {
        VARTYPE vt;
        void* ref;
    } cases[] = {{VT_I4, &n}, {VT_BSTR, &s}, {VT_VARIANT, inner.ptr()}};
    for (const Case& c : cases) {
        zl::Variant src, dst;
        src.ptr()->vt = VT_BYREF | c.vt;
        src.ptr()->byref = c.ref;
        // Streaming c.vt names the failing case in the message.
        ASSERT_EQ(VariantCopyInd(dst.ptr(), src.ptr()), S_OK) << c.vt;
        EXPECT_FALSE(dst.ptr()->vt & VT_BYREF);
        // vt is reset so src no longer refers to n, s or inner, which it never owned, when it goes
        // out of scope.
        src.ptr()->vt = VT_EMPTY;
    }
    zl::Variant src, dst;
    src.ptr()->vt = VT_BYREF | VT_BSTR;
    src.ptr()->pbstrVal = &s;
    ASSERT_EQ(VariantCopyInd(dst.ptr(), src.ptr()), S_OK);
    EXPECT_EQ(dst.ptr()->vt, VT_BSTR);
    // Dereferencing copies the string into a new BSTR instead of taking over s.
    EXPECT_NE(dst.ptr()->bstrVal, s);
    EXPECT_EQ(Text(dst.ptr()->bstrVal), u"by ref");
    // In place: the reference becomes an owned copy.
    ASSERT_EQ(VariantCopyInd(src.ptr(), src.ptr()), S_OK);
    EXPECT_EQ(src.ptr()->vt, VT_BSTR);
    EXPECT_NE(src.ptr()->bstrVal, s);
    // s is freed only here, since neither copy took it over.
    SysFreeString(s);
}

TEST(VariantChangeType, NumbersRoundHalfToEvenAndOverflow) {
    struct Case {
        double value;
        VARTYPE to;
        HRESULT hr;
        LONGLONG expect;
    } cases[] = {
        {2.5, VT_I4, S_OK, 2},           {3.5, VT_I4, S_OK, 4},
        {-2.5, VT_I4, S_OK, -2},         {-3.5, VT_I4, S_OK, -4},
        {0.5, VT_I2, S_OK, 0},           {1.5, VT_UI1, S_OK, 2},
        {2.4999, VT_I4, S_OK, 2},        {-0.4, VT_UI1, S_OK, 0},
        {254.5, VT_UI1, S_OK, 254},      {255.5, VT_UI1, DISP_E_OVERFLOW, 0},
        {-1, VT_UI1, DISP_E_OVERFLOW, 0}, {32767.4, VT_I2, S_OK, 32767},
        {32767.5, VT_I2, DISP_E_OVERFLOW, 0},
        {-2147483648.0, VT_I4, S_OK, -2147483648LL},
        {2147483647.5, VT_I4, DISP_E_OVERFLOW, 0},
        {-2147483648.5, VT_I4, S_OK, -2147483648LL},
        {4294967295.0, VT_UI4, S_OK, 4294967295LL},
        {-129, VT_I1, DISP_E_OVERFLOW, 0},
        {9.3e18, VT_I8, DISP_E_OVERFLOW, 0},
        {NAN, VT_I4, DISP_E_OVERFLOW, 0},
    };
    for (const Case& c : cases) {
        zl::Variant src, dst, asI8;
        src.ptr()->vt = VT_R8;
        src.ptr()->dblVal = c.value;
        // Flags 0, so each case only tests rounding and range checks.
        HRESULT hr = VariantChangeType(dst.ptr(), src.ptr(), 0, c.to);
        EXPECT_EQ(hr, c.hr) << c.value << " to " << c.to;
        if (hr != S_OK) {
            // A failed conversion must leave the destination as it was, still VT_EMPTY.
            EXPECT_EQ(dst.ptr()->vt, VT_EMPTY);  // untouched
            continue;
        }
        ASSERT_EQ(dst.ptr()->vt, c.to);
        // Reading the result back through VT_I8 lets one LONGLONG column check every target width.
        ASSERT_EQ(VariantChangeType(asI8.ptr(), dst.ptr(), 0, VT_I8), S_OK);
        EXPECT_EQ(asI8.ptr()->llVal, c.expect) << c.value;
    }

    // Integer to integer, real and currency.
    zl::Variant big, out;
    // 70000 exceeds VT_I2's 32767, so that conversion overflows; as currency it is scaled by 10000
    // to 700000000.
    big.ptr()->vt = VT_I8;
    big.ptr()->llVal = 70000;
    EXPECT_EQ(VariantChangeType(out.ptr(), big.ptr(), 0, VT_I2), DISP_E_OVERFLOW);
    ASSERT_EQ(VariantChangeType(out.ptr(), big.ptr(), 0, VT_CY), S_OK);
    EXPECT_EQ(out.ptr()->cyVal.int64, 700000000);
    big.ptr()->vt = VT_UI4;
    // 0xFFFFFFFF is 4294967295, above INT32_MAX, but a double holds it exactly.
    big.ptr()->ulVal = 0xFFFFFFFFu;
    EXPECT_EQ(VariantChangeType(out.ptr(), big.ptr(), 0, VT_I4), DISP_E_OVERFLOW);
    ASSERT_EQ(VariantChangeType(out.ptr(), big.ptr(), 0, VT_R8), S_OK);
    EXPECT_EQ(out.ptr()->dblVal, 4294967295.0);
    big.ptr()->vt = VT_R8;
    // 1e300 lies outside both the float range and the date range.
    big.ptr()->dblVal = 1e300;
    EXPECT_EQ(VariantChangeType(out.ptr(), big.ptr(), 0, VT_R4), DISP_E_OVERFLOW);
    EXPECT_EQ(VariantChangeType(out.ptr(), big.ptr(), 0, VT_DATE), DISP_E_OVERFLOW);
    // 1.23456 scaled by 10000 is 12345.6, which rounds to 12346 currency units.
    big.ptr()->dblVal = 1.23456;
    ASSERT_EQ(VariantChangeType(out.ptr(), big.ptr(), 0, VT_CY), S_OK);
    EXPECT_EQ(out.ptr()->cyVal.int64, 12346);
}

TEST(VariantChangeType, TextToNumbers) {
    struct Case {
        const char16_t* text;
        VARTYPE to;
        HRESULT hr;
        double expect;
    } cases[] = {
        {u"1.5", VT_R8, S_OK, 1.5},
        {u"  -42 \t", VT_I4, S_OK, -42},
        {u"+7", VT_I2, S_OK, 7},
        {u"2.5", VT_I4, S_OK, 2},
        {u"1e3", VT_I4, S_OK, 1000},
        {u"-1.25E-2", VT_R8, S_OK, -0.0125},
        {u".5", VT_R8, S_OK, 0.5},
        {u"5.", VT_R8, S_OK, 5},
        {u"9223372036854775807", VT_I8, S_OK, 9223372036854775807.0},
        {u"40000", VT_I2, DISP_E_OVERFLOW, 0},
        {u"-1", VT_UI4, DISP_E_OVERFLOW, 0},
        {u"1e999", VT_R8, DISP_E_OVERFLOW, 0},
        {u"-123.4e400", VT_R8, DISP_E_OVERFLOW, 0},
        {u"1e-999", VT_R8, S_OK, 0},
        {u"0.000e999", VT_R8, S_OK, 0},
        {u"", VT_I4, DISP_E_TYPEMISMATCH, 0},
        {u"   ", VT_R8, DISP_E_TYPEMISMATCH, 0},
        {u"1,5", VT_R8, DISP_E_TYPEMISMATCH, 0},
        {u"12abc", VT_I4, DISP_E_TYPEMISMATCH, 0},
        {u"1 2", VT_I4, DISP_E_TYPEMISMATCH, 0},
        {u"e5", VT_R8, DISP_E_TYPEMISMATCH, 0},
        {u"1e", VT_R8, DISP_E_TYPEMISMATCH, 0},
        {u"--1", VT_I4, DISP_E_TYPEMISMATCH, 0},
        {u"\u0661", VT_I4, DISP_E_TYPEMISMATCH, 0},  // a non-Latin digit
        {u"True", VT_I4, DISP_E_TYPEMISMATCH, 0},
    };
    for (const Case& c : cases) {
        zl::Variant src, dst;
        Str(src, c.text);
        HRESULT hr = VariantChangeType(dst.ptr(), src.ptr(), 0, c.to);
        // The label narrows each code unit to char only for the failure message.
        EXPECT_EQ(hr, c.hr) << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
        if (hr != S_OK) continue;
        zl::Variant r8;
        // Every success is read back as VT_R8 so one double column checks all target types.
        ASSERT_EQ(VariantChangeType(r8.ptr(), dst.ptr(), 0, VT_R8), S_OK);
        EXPECT_DOUBLE_EQ(r8.ptr()->dblVal, c.expect);
    }
    // Exact 64-bit integers are not squeezed through a double.
    zl::Variant src, dst;
    // INT64_MIN has no positive counterpart, so it can be exact only if parsing does not go
    // through a double.
    Str(src, u"-9223372036854775808");
    ASSERT_EQ(VariantChangeType(dst.ptr(), src.ptr(), 0, VT_I8), S_OK);
    EXPECT_EQ(dst.ptr()->llVal, INT64_MIN);
    Str(src, u"18446744073709551615");
    ASSERT_EQ(VariantChangeType(dst.ptr(), src.ptr(), 0, VT_UI8), S_OK);
    EXPECT_EQ(dst.ptr()->ullVal, UINT64_MAX);
    // A null BSTR is the empty text.
    VariantClear(src.ptr());
    src.ptr()->vt = VT_BSTR;
    // This expects the same type mismatch as the u"" case above.
    EXPECT_EQ(VariantChangeType(dst.ptr(), src.ptr(), 0, VT_I4), DISP_E_TYPEMISMATCH);
}

TEST(VariantChangeType, TextToCurrencyIsExact) {
    struct Case {
        const char16_t* text;
        HRESULT hr;
        LONGLONG units;  // of 1/10000
    } cases[] = {
        {u"0.00015", S_OK, 2},  // half to even, on the decimal digits
        {u"0.00025", S_OK, 2},
        {u"0.000250001", S_OK, 3},
        {u"-0.00015", S_OK, -2},
        {u"0.00005", S_OK, 0},
        {u"0.00001", S_OK, 0},
        {u"1.1", S_OK, 11000},
        {u"0.3", S_OK, 3000},
        {u"123456789.1234", S_OK, 1234567891234},
        {u"922337203685477.5807", S_OK, INT64_MAX},
        {u"-922337203685477.5808", S_OK, INT64_MIN},
        {u"922337203685477.5808", DISP_E_OVERFLOW, 0},
        {u"922337203685477.58074", S_OK, INT64_MAX},
        {u"1e14", S_OK, 1000000000000000000},
        {u"1e15", DISP_E_OVERFLOW, 0},
        {u"15e-5", S_OK, 2},
        {u"0.0000e999", S_OK, 0},
        {u"1e-999", S_OK, 0},
        {u"000000000000000000000000001.5", S_OK, 15000},
        {u"1e99999999", DISP_E_OVERFLOW, 0},
        {u"1.2.3", DISP_E_TYPEMISMATCH, 0},
    };
    for (const Case& c : cases) {
        zl::Variant src, dst;
        Str(src, c.text);
        // The label narrows the text to char only for failure messages.
        const std::string label(c.text, c.text + std::char_traits<char16_t>::length(c.text));
        // Currency is a 64-bit count of ten-thousandths, so each expected value is the text times
        // 10000, rounded half to even on the decimal digits.
        EXPECT_EQ(VariantChangeType(dst.ptr(), src.ptr(), 0, VT_CY), c.hr) << label;
        if (c.hr == S_OK) {
            EXPECT_EQ(dst.ptr()->cyVal.int64, c.units) << label;
        }
    }
}

TEST(VariantChangeType, ValuesToText) {
    struct Case {
        VARTYPE vt;
        double value;
        USHORT flags;
        const char16_t* expect;
    } cases[] = {
        {VT_R8, 1.5, 0, u"1.5"},
        {VT_R8, -0.1, 0, u"-0.1"},
        {VT_R8, 1e20, 0, u"1E+20"},
        {VT_R8, 1.0 / 3, 0, u"0.333333333333333"},
        {VT_R8, 123456789012345.0, 0, u"123456789012345"},
        {VT_R8, 0.0, 0, u"0"},
        {VT_R8, -0.0, 0, u"0"},
        {VT_R4, 0.1, 0, u"0.1"},
        {VT_I4, -2147483648.0, 0, u"-2147483648"},
        {VT_UI1, 255, 0, u"255"},
        {VT_BOOL, -1, 0, u"-1"},
        {VT_BOOL, 0, 0, u"0"},
        {VT_BOOL, -1, VARIANT_ALPHABOOL, u"True"},
        {VT_BOOL, 0, VARIANT_ALPHABOOL, u"False"},
        {VT_CY, 1.5, 0, u"1.5"},
        {VT_CY, -0.0001, 0, u"-0.0001"},
        {VT_CY, 100, 0, u"100"},
    };
    for (const Case& c : cases) {
        zl::Variant src, typed, dst;
        src.ptr()->vt = VT_R8;
        src.ptr()->dblVal = c.value;
        if (c.vt == VT_BOOL) {
            // Booleans are built directly from -1 or 0 so that boolVal holds exactly VARIANT_TRUE
            // or VARIANT_FALSE.
            typed.ptr()->vt = VT_BOOL;
            typed.ptr()->boolVal = VARIANT_BOOL(c.value);
        } else {
            // Other types first reach c.vt from VT_R8, so the text step starts from the typed
            // value; VT_R4 0.1 must still print as "0.1".
            ASSERT_EQ(VariantChangeType(typed.ptr(), src.ptr(), 0, c.vt), S_OK);
        }
        // Only the bool cases pass VARIANT_ALPHABOOL, which turns -1 and 0 into "True" and
        // "False".
        ASSERT_EQ(VariantChangeType(dst.ptr(), typed.ptr(), c.flags, VT_BSTR), S_OK);
        EXPECT_EQ(Text(dst.ptr()->bstrVal), c.expect) << c.value;
    }
}

TEST(VariantChangeType, BoolEmptyNullAndObjects) {
    zl::Variant src, dst;
    // Booleans: -1/0 both ways; text "True"/"False" in any case or a number.
    struct TextCase {
        const char16_t* text;
        HRESULT hr;
        VARIANT_BOOL expect;
    } texts[] = {{u"True", S_OK, VARIANT_TRUE}, {u" false ", S_OK, VARIANT_FALSE}, {u"TRUE", S_OK, VARIANT_TRUE},
                 {u"0", S_OK, VARIANT_FALSE},   {u"-3.5", S_OK, VARIANT_TRUE},    {u"yes", DISP_E_TYPEMISMATCH, 0}};
    for (const TextCase& c : texts) {
        Str(src, c.text);
        // dst is cleared each round so a failed case cannot be checked against the previous
        // result.
        VariantClear(dst.ptr());
        EXPECT_EQ(VariantChangeType(dst.ptr(), src.ptr(), 0, VT_BOOL), c.hr);
        if (c.hr == S_OK) {
            EXPECT_EQ(dst.ptr()->boolVal, c.expect);
        }
    }
    VariantClear(src.ptr());
    src.ptr()->vt = VT_I2;
    src.ptr()->iVal = 7;
    // Any nonzero number becomes VARIANT_TRUE (-1), and converting that back to VT_I4 gives -1,
    // not 7.
    ASSERT_EQ(VariantChangeType(dst.ptr(), src.ptr(), 0, VT_BOOL), S_OK);
    EXPECT_EQ(dst.ptr()->boolVal, VARIANT_TRUE);
    // dst is the source and src the destination here, converted while src still holds the VT_I2.
    ASSERT_EQ(VariantChangeType(src.ptr(), dst.ptr(), 0, VT_I4), S_OK);  // in place too
    EXPECT_EQ(src.ptr()->lVal, -1);

    // EMPTY is zero or empty text; NULL converts to nothing but NULL.
    VariantClear(src.ptr());
    // src is VT_EMPTY after the clear: every numeric or date target becomes zero and VT_BSTR an
    // empty string.
    for (VARTYPE to : {VT_I4, VT_R8, VT_BOOL, VT_DATE, VT_BSTR}) {
        ASSERT_EQ(VariantChangeType(dst.ptr(), src.ptr(), 0, to), S_OK) << to;
        if (to == VT_BSTR) {
            EXPECT_EQ(SysStringLen(dst.ptr()->bstrVal), 0u);
        } else {
            // llVal spans all eight bytes of the union, so zero there covers I4, BOOL and the
            // all-zero-bit double of R8 and DATE.
            EXPECT_EQ(dst.ptr()->llVal, 0);
        }
    }
    src.ptr()->vt = VT_NULL;
    for (VARTYPE to : {VT_I4, VT_BSTR, VT_BOOL}) EXPECT_EQ(VariantChangeType(dst.ptr(), src.ptr(), 0, to), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(VariantChangeType(dst.ptr(), src.ptr(), 0, VT_NULL), S_OK);
    // An unknown target type is refused as DISP_E_BADVARTYPE, not as a mismatch.
    EXPECT_EQ(VariantChangeType(dst.ptr(), src.ptr(), 0, 0x7777), DISP_E_BADVARTYPE);

    // Objects: another interface by QueryInterface, a value by the default property.
    Counted obj;
    obj.dispatch = true;
    // Converting to a number calls the default property, and 3.5 rounds half to even to 4.
    obj.value = 3.5;
    src.ptr()->vt = VT_DISPATCH;
    src.ptr()->pdispVal = &obj;
    // refs is now 2: the stack reference plus src's.
    obj.AddRef();
    ASSERT_EQ(VariantChangeType(dst.ptr(), src.ptr(), 0, VT_I4), S_OK);
    EXPECT_EQ(dst.ptr()->lVal, 4);
    // VARIANT_NOVALUEPROP forbids the default-property call, so an object cannot become a number.
    EXPECT_EQ(VariantChangeType(dst.ptr(), src.ptr(), VARIANT_NOVALUEPROP, VT_I4), DISP_E_TYPEMISMATCH);
    ASSERT_EQ(VariantChangeType(dst.ptr(), src.ptr(), 0, VT_UNKNOWN), S_OK);
    // The QueryInterface for VT_UNKNOWN added dst's reference: 3.
    EXPECT_EQ(obj.refs, 3u);
    VariantClear(dst.ptr());
    VariantClear(src.ptr());
    EXPECT_EQ(obj.refs, 1u);
    Counted plain;
    src.ptr()->vt = VT_UNKNOWN;
    src.ptr()->punkVal = &plain;
    plain.AddRef();
    // plain has dispatch false, so QueryInterface for IID_IDispatch fails and that error is
    // returned unchanged.
    EXPECT_EQ(VariantChangeType(dst.ptr(), src.ptr(), 0, VT_DISPATCH), E_NOINTERFACE);
    EXPECT_EQ(VariantChangeType(dst.ptr(), src.ptr(), 0, VT_I4), DISP_E_TYPEMISMATCH);
    VariantClear(src.ptr());
    // Both failed conversions left no extra reference behind.
    EXPECT_EQ(plain.refs, 1u);
}

TEST(VariantChangeType, ReadsByrefSourcesWithoutChangingThem) {
    double d = 6.5;
    zl::Variant src, dst;
    src.ptr()->vt = VT_BYREF | VT_R8;
    src.ptr()->pdblVal = &d;
    ASSERT_EQ(VariantChangeType(dst.ptr(), src.ptr(), 0, VT_I4), S_OK);
    EXPECT_EQ(dst.ptr()->lVal, 6);
    EXPECT_EQ(src.ptr()->vt, VT_BYREF | VT_R8);
    // A byref target type is refused: conversion only produces owned values.
    EXPECT_EQ(VariantChangeType(dst.ptr(), src.ptr(), 0, VT_BYREF | VT_I4), DISP_E_TYPEMISMATCH);
    // In place from a byref source, src becomes an owned BSTR and the referenced double stays 6.5.
    ASSERT_EQ(VariantChangeType(src.ptr(), src.ptr(), 0, VT_BSTR), S_OK);
    EXPECT_EQ(Text(src.ptr()->bstrVal), u"6.5");
    EXPECT_EQ(d, 6.5);
}
