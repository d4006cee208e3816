// Small VARIANT and BSTR helpers of the log book: typed makers, and a
// VARIANT and a BSTR that free themselves.
#pragma once

#include <string>

#include "platform/codepage.h"
#include "platform/oleauto.h"

namespace logbook {

template <class T>
VARIANT MakeVariant(VARTYPE vt, T VARIANT::*field, T value) {
    VARIANT x;
    VariantInit(&x);
    x.vt = vt;
    x.*field = value;
    return x;
}
inline VARIANT VarI4(LONG v) { return MakeVariant(VT_I4, &VARIANT::lVal, v); }
inline VARIANT VarI2(SHORT v) { return MakeVariant(VT_I2, &VARIANT::iVal, v); }
inline VARIANT VarR8(double v) { return MakeVariant(VT_R8, &VARIANT::dblVal, v); }
inline VARIANT VarDate(double v) { return MakeVariant(VT_DATE, &VARIANT::date, v); }
// A VT_BSTR that borrows the text (nobody clears it).
inline VARIANT VarBstrRef(BSTR v) { return MakeVariant(VT_BSTR, &VARIANT::bstrVal, v); }

// A VARIANT that clears itself.
struct ScopedVariant : VARIANT {
    ScopedVariant() { VariantInit(this); }
    ~ScopedVariant() { VariantClear(this); }
    ScopedVariant(const ScopedVariant&) = delete;
    ScopedVariant& operator=(const ScopedVariant&) = delete;
};

// A BSTR made from ANSI text, freed at the end of its scope.
struct ScopedBstr {
    BSTR b;
    explicit ScopedBstr(const std::string& ansi) {
        const std::u16string w = zl::AnsiToUtf16(ansi);
        b = SysAllocStringLen(w.data(), UINT(w.size()));
    }
    ~ScopedBstr() { SysFreeString(b); }
    ScopedBstr(const ScopedBstr&) = delete;
    ScopedBstr& operator=(const ScopedBstr&) = delete;
    operator BSTR() const { return b; }
};

}  // namespace logbook
