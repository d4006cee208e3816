// Small VARIANT makers of the log book, for arguments that own nothing
// (owners of BSTRs and VARIANTs are zl::Bstr and zl::Variant, platform/owners.h).
#pragma once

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

}  // namespace logbook
