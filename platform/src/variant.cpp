// VARIANT: initialisation, ownership and type conversion as OLE Automation does.
//
// Ownership: a VARIANT owns its BSTR, its array (destroyed with it) and one
// reference on its interface pointer; BYREF forms own nothing.  Copies are
// deep (strings and arrays duplicated, interfaces AddRef'd).
//
// Conversion (VariantChangeType) follows OLE's rules with the en-US locale
// (LCID 0x0409) as the one and only locale:
//  - BYREF sources are read through their pointer; the source is left as it
//    was and the destination keeps its old value when a conversion fails, so
//    converting in place is safe.
//  - Reals become integers by rounding half to even; values outside the
//    target's range give DISP_E_OVERFLOW.
//  - EMPTY converts to 0, false or ""; NULL converts only to NULL (or EMPTY).
//  - BOOL is -1/0; as text "-1"/"0", or "True"/"False" with VARIANT_ALPHABOOL
//    or VARIANT_LOCALBOOL.  Text converts to BOOL from "True"/"False" (any
//    case) or from a number (non-zero is true).
//  - Numbers as text: an optional sign, digits with an optional "." fraction
//    and an optional exponent, blanks allowed around; no thousands separators
//    or currency marks.  Reals are written with 15 (R8) or 7 (R4) significant
//    digits ("1.5", "1E+20").  Bad text gives DISP_E_TYPEMISMATCH.
//  - Dates as text: written "M/D/YYYY h:mm:ss AM" with the time left out at
//    midnight and the date left out on day 0 (1899-12-30); read in that form
//    (seconds, AM/PM and either part optional) or as ISO "YYYY-MM-DD[ HH:MM[:SS]]"
//    (also with "T").
//  - An object converts to another interface by QueryInterface, and to a
//    value through its default (DISPID_VALUE) property unless
//    VARIANT_NOVALUEPROP is given.
// VT_DECIMAL and VT_RECORD are not supported (DISP_E_BADVARTYPE).
#include <cctype>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "platform/codepage.h"
#include "platform/com.h"
#include "platform/oleauto.h"
#include "oleauto_internal.h"

namespace {

bool IsScalarType(VARTYPE t) {
    switch (t) {
        case VT_I2:
        case VT_I4:
        case VT_R4:
        case VT_R8:
        case VT_CY:
        case VT_DATE:
        case VT_BSTR:
        case VT_DISPATCH:
        case VT_ERROR:
        case VT_BOOL:
        case VT_UNKNOWN:
        case VT_I1:
        case VT_UI1:
        case VT_UI2:
        case VT_UI4:
        case VT_I8:
        case VT_UI8:
        case VT_INT:
        case VT_UINT:
            return true;
        default:
            return false;
    }
}

bool IsValidVt(VARTYPE vt) {
    if (vt & ~(VT_TYPEMASK | VT_ARRAY | VT_BYREF)) return false;
    VARTYPE base = vt & VT_TYPEMASK;
    if (vt == VT_EMPTY || vt == VT_NULL) return true;
    // An array with no element type holds raw records (elements of any size).
    if (vt == VT_ARRAY) return true;
    if (vt & (VT_ARRAY | VT_BYREF)) return IsScalarType(base) || base == VT_VARIANT;
    return IsScalarType(base);
}

BSTR CopyBstr(BSTR s) {
    return s ? SysAllocStringByteLen(reinterpret_cast<const char*>(s), SysStringByteLen(s)) : nullptr;
}

// Takes what `v` refers to (a shallow, non-owning value) and makes `v` own a
// copy of it.
HRESULT OwnValue(VARIANT* v) {
    if (v->vt & VT_ARRAY) {
        SAFEARRAY* copy = nullptr;
        HRESULT hr = SafeArrayCopy(v->parray, &copy);
        v->parray = copy;
        if (FAILED(hr)) v->vt = VT_EMPTY;
        return hr;
    }
    switch (v->vt) {
        case VT_BSTR:
            if (v->bstrVal && !(v->bstrVal = CopyBstr(v->bstrVal))) {
                v->vt = VT_EMPTY;
                return E_OUTOFMEMORY;
            }
            break;
        case VT_UNKNOWN:
        case VT_DISPATCH:
            if (v->punkVal) v->punkVal->AddRef();
            break;
        default:
            break;
    }
    return S_OK;
}

// An owning, non-BYREF copy of `src` in `out` (which holds nothing).
HRESULT Deref(const VARIANT* src, VARIANT* out) {
    VariantInit(out);
    if (!(src->vt & VT_BYREF)) {
        *out = *src;
        return OwnValue(out);
    }
    VARTYPE vt = src->vt & ~VT_BYREF;
    if (!src->byref) return E_POINTER;
    if (vt == VT_VARIANT) {
        const VARIANT* inner = src->pvarVal;
        if (inner->vt & VT_BYREF) return E_INVALIDARG;
        return Deref(inner, out);
    }
    VARIANT v;
    VariantInit(&v);
    v.vt = vt;
    if (vt & VT_ARRAY)
        v.parray = *src->pparray;
    else
        std::memcpy(&v.llVal, src->byref, zl::oleauto::ValueSize(vt));
    HRESULT hr = OwnValue(&v);
    if (SUCCEEDED(hr)) *out = v;
    return hr;
}

// ---------------------------------------------------------------------------
// Numbers
// ---------------------------------------------------------------------------
struct Number {
    enum Kind { Int, UInt, Real } kind = Int;
    LONGLONG i = 0;
    ULONGLONG u = 0;
    double d = 0;
};

double AsReal(const Number& n) {
    return n.kind == Number::Int ? double(n.i) : n.kind == Number::UInt ? double(n.u) : n.d;
}

bool NumberOf(const VARIANT& v, Number* n) {
    switch (v.vt) {
        case VT_EMPTY: n->kind = Number::Int; n->i = 0; return true;
        case VT_I1: n->kind = Number::Int; n->i = v.cVal; return true;
        case VT_I2: n->kind = Number::Int; n->i = v.iVal; return true;
        case VT_I4: n->kind = Number::Int; n->i = v.lVal; return true;
        case VT_INT: n->kind = Number::Int; n->i = v.intVal; return true;
        case VT_I8: n->kind = Number::Int; n->i = v.llVal; return true;
        case VT_BOOL: n->kind = Number::Int; n->i = v.boolVal; return true;
        case VT_UI1: n->kind = Number::UInt; n->u = v.bVal; return true;
        case VT_UI2: n->kind = Number::UInt; n->u = v.uiVal; return true;
        case VT_UI4: n->kind = Number::UInt; n->u = v.ulVal; return true;
        case VT_UINT: n->kind = Number::UInt; n->u = v.uintVal; return true;
        case VT_UI8: n->kind = Number::UInt; n->u = v.ullVal; return true;
        case VT_R4: n->kind = Number::Real; n->d = v.fltVal; return true;
        case VT_R8: n->kind = Number::Real; n->d = v.dblVal; return true;
        case VT_DATE: n->kind = Number::Real; n->d = v.date; return true;
        case VT_CY: n->kind = Number::Real; n->d = double(v.cyVal.int64) / 10000.0; return true;
        default: return false;
    }
}

// The integer a number becomes (half to even), within [lo, hi].
HRESULT ToInteger(const Number& n, LONGLONG lo, ULONGLONG hi, bool* negative, ULONGLONG* magnitude) {
    if (n.kind == Number::Int) {
        if (n.i < lo || (n.i > 0 && ULONGLONG(n.i) > hi)) return DISP_E_OVERFLOW;
        *negative = n.i < 0;
        *magnitude = n.i < 0 ? ULONGLONG(0) - ULONGLONG(n.i) : ULONGLONG(n.i);
        return S_OK;
    }
    if (n.kind == Number::UInt) {
        if (n.u > hi) return DISP_E_OVERFLOW;
        *negative = false;
        *magnitude = n.u;
        return S_OK;
    }
    double r = std::nearbyint(n.d);  // the default rounding mode: half to even
    // 2^63 and 2^64 are exact doubles; hi + 1 may not be, so compare with care.
    double hiPlusOne = hi == std::numeric_limits<ULONGLONG>::max() ? 18446744073709551616.0 : double(hi) + 1.0;
    if (!(r >= double(lo) && r < hiPlusOne)) return DISP_E_OVERFLOW;
    *negative = r < 0;
    *magnitude = ULONGLONG(r < 0 ? -r : r);
    return S_OK;
}

template <class T>
HRESULT StoreInteger(const Number& n, T* out) {
    bool neg;
    ULONGLONG mag;
    HRESULT hr = ToInteger(n, LONGLONG(std::numeric_limits<T>::min()), ULONGLONG(std::numeric_limits<T>::max()),
                           &neg, &mag);
    if (SUCCEEDED(hr)) *out = neg ? T(LONGLONG(0 - mag)) : T(mag);
    return hr;
}

constexpr double kFirstDate = -657435.0;  // exclusive: 100-01-01 with any time
constexpr double kPastLastDate = 2958466.0;

HRESULT StoreNumber(const Number& n, VARTYPE vt, VARIANT* out) {
    out->vt = vt;
    switch (vt) {
        case VT_I1: return StoreInteger(n, &out->cVal);
        case VT_I2: return StoreInteger(n, &out->iVal);
        case VT_I4: return StoreInteger(n, &out->lVal);
        case VT_INT: return StoreInteger(n, &out->intVal);
        case VT_I8: return StoreInteger(n, &out->llVal);
        case VT_UI1: return StoreInteger(n, &out->bVal);
        case VT_UI2: return StoreInteger(n, &out->uiVal);
        case VT_UI4: return StoreInteger(n, &out->ulVal);
        case VT_UINT: return StoreInteger(n, &out->uintVal);
        case VT_UI8: return StoreInteger(n, &out->ullVal);
        case VT_R4: {
            double d = AsReal(n);
            if (std::fabs(d) > FLT_MAX && !std::isinf(d)) return DISP_E_OVERFLOW;
            out->fltVal = float(d);
            return S_OK;
        }
        case VT_R8: out->dblVal = AsReal(n); return S_OK;
        case VT_DATE: {
            double d = AsReal(n);
            if (!(d > kFirstDate && d < kPastLastDate)) return DISP_E_OVERFLOW;
            out->date = d;
            return S_OK;
        }
        case VT_BOOL: {
            bool nonzero = n.kind == Number::Int ? n.i != 0 : n.kind == Number::UInt ? n.u != 0 : n.d != 0;
            out->boolVal = nonzero ? VARIANT_TRUE : VARIANT_FALSE;
            return S_OK;
        }
        case VT_CY: {
            // Currency is a 64-bit count of 1/10000 units.
            if (n.kind == Number::Int)
                return __builtin_mul_overflow(n.i, 10000LL, &out->cyVal.int64) ? DISP_E_OVERFLOW : S_OK;
            if (n.kind == Number::UInt) {
                if (n.u > ULONGLONG(std::numeric_limits<LONGLONG>::max() / 10000)) return DISP_E_OVERFLOW;
                out->cyVal.int64 = LONGLONG(n.u) * 10000;
                return S_OK;
            }
            Number scaled;
            scaled.kind = Number::Real;
            scaled.d = n.d * 10000.0;
            return StoreInteger(scaled, &out->cyVal.int64);
        }
        default: return DISP_E_TYPEMISMATCH;
    }
}

// ---------------------------------------------------------------------------
// Text
// ---------------------------------------------------------------------------
BSTR BstrFromAscii(std::string_view s) {
    std::u16string w(s.begin(), s.end());
    return SysAllocStringLen(w.data(), UINT(w.size()));
}

// The text of a BSTR when it is plain ASCII with the blanks around removed.
bool AsciiTrimmed(BSTR b, std::string* out) {
    UINT n = SysStringLen(b);
    out->clear();
    for (UINT i = 0; i < n; ++i) {
        if (b[i] == 0 || b[i] > 0x7E) return false;
        out->push_back(char(b[i]));
    }
    std::size_t first = out->find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        out->clear();
        return true;
    }
    std::size_t last = out->find_last_not_of(" \t\r\n");
    *out = out->substr(first, last - first + 1);
    return true;
}

bool IEquals(std::string_view a, std::string_view b) { return zl::AnsiCompareNoCase(a, b) == 0; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Roughly the power of ten of a number's leading digit: only its sign is
// used, to tell a number too large for a double from one too small.
long DecimalExponent(std::string_view s) {
    long lead = 0;  // digits before the point, after leading zeros; negative: zeros after the point
    std::size_t i = 0;
    while (i < s.size() && s[i] == '0') ++i;
    if (i < s.size() && IsDigit(s[i])) {
        while (i < s.size() && IsDigit(s[i])) ++i, ++lead;
    } else if (i < s.size() && s[i] == '.') {
        for (++i; i < s.size() && s[i] == '0'; ++i) --lead;
    }
    std::size_t e = s.find_first_of("eE");
    long exp = 0;
    if (e != std::string_view::npos) {
        std::size_t j = e + 1;
        bool neg = j < s.size() && s[j] == '-';
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
        for (; j < s.size() && exp < 100000; ++j) exp = exp * 10 + (s[j] - '0');
        if (neg) exp = -exp;
    }
    return lead + exp;
}

// sign? digits ("." digits)? (e sign? digits)?, at least one mantissa digit.
bool ParseNumber(std::string_view s, Number* n) {
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    std::size_t mantissaStart = i, digits = 0;
    while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
    bool integral = true;
    if (i < s.size() && s[i] == '.') {
        integral = false;
        ++i;
        while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        integral = false;
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t expDigits = 0;
        while (i < s.size() && IsDigit(s[i])) ++i, ++expDigits;
        if (expDigits == 0) return false;
    }
    if (i != s.size()) return false;
    std::string_view body = s.substr(mantissaStart);
    if (integral) {
        ULONGLONG mag;
        auto r = std::from_chars(body.data(), body.data() + body.size(), mag);
        if (r.ec == std::errc()) {
            if (!negative) {
                n->kind = Number::UInt;
                n->u = mag;
                return true;
            }
            if (mag <= ULONGLONG(std::numeric_limits<LONGLONG>::max()) + 1) {
                n->kind = Number::Int;
                n->i = LONGLONG(0 - mag);
                return true;
            }
        }
    }
    double d = 0;
    auto r = std::from_chars(body.data(), body.data() + body.size(), d);
    if (r.ec == std::errc::result_out_of_range) d = DecimalExponent(body) > 0 ? HUGE_VAL : 0.0;
    else if (r.ec != std::errc()) return false;
    n->kind = Number::Real;
    n->d = negative ? -d : d;
    return true;
}

// A small cursor over date text.
struct Cursor {
    std::string_view s;
    std::size_t i = 0;
    bool Done() const { return i == s.size(); }
    bool Eat(char c) {
        if (i < s.size() && s[i] == c) return ++i, true;
        return false;
    }
    void Blanks() {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    }
    bool Int(int minDigits, int maxDigits, unsigned* v) {
        int n = 0;
        *v = 0;
        while (i < s.size() && IsDigit(s[i]) && n < maxDigits) *v = *v * 10 + unsigned(s[i++] - '0'), ++n;
        return n >= minDigits && !(i < s.size() && IsDigit(s[i]));
    }
    bool Word(std::string_view w) {
        if (s.size() - i >= w.size() && IEquals(s.substr(i, w.size()), w)) return i += w.size(), true;
        return false;
    }
};

// h:mm[:ss][ AM|PM] (12-hour with the marker, else 24-hour).
bool ParseTime(Cursor& c, SYSTEMTIME* st) {
    unsigned h, m, sec = 0;
    if (!c.Int(1, 2, &h) || !c.Eat(':') || !c.Int(2, 2, &m)) return false;
    if (c.Eat(':') && !c.Int(2, 2, &sec)) return false;
    c.Blanks();
    bool am = c.Word("AM"), pm = !am && c.Word("PM");
    if (am || pm) {
        if (h < 1 || h > 12) return false;
        h = h % 12 + (pm ? 12 : 0);
    }
    st->wHour = WORD(h);
    st->wMinute = WORD(m);
    st->wSecond = WORD(sec);
    return h < 24 && m < 60 && sec < 60;
}

bool ParseDate(std::string_view text, double* out) {
    if (text.empty()) return false;
    SYSTEMTIME st{1899, 12, 0, 30, 0, 0, 0, 0};
    Cursor c{text};
    unsigned a, b, y;
    std::size_t start = c.i;
    if (c.Int(4, 4, &y) && c.Eat('-')) {
        if (!c.Int(2, 2, &a) || !c.Eat('-') || !c.Int(2, 2, &b)) return false;
        st.wYear = WORD(y), st.wMonth = WORD(a), st.wDay = WORD(b);
        if (!c.Done()) {
            if (!c.Eat('T')) {
                if (!c.Eat(' ')) return false;
                c.Blanks();
            }
            if (!ParseTime(c, &st)) return false;
        }
    } else {
        c.i = start;
        bool haveDate = c.Int(1, 2, &a) && c.Eat('/');
        if (haveDate) {
            if (!c.Int(1, 2, &b) || !c.Eat('/') || !c.Int(3, 4, &y)) return false;
            st.wYear = WORD(y), st.wMonth = WORD(a), st.wDay = WORD(b);
            c.Blanks();
        } else {
            c.i = start;
        }
        if (!c.Done() && !ParseTime(c, &st)) return false;
    }
    c.Blanks();
    return c.Done() && SystemTimeToVariantTime(&st, out);
}

std::string DateText(double date) {
    SYSTEMTIME st;
    if (!VariantTimeToSystemTime(date, &st)) return {};
    bool showDate = !(st.wYear == 1899 && st.wMonth == 12 && st.wDay == 30);
    bool showTime = !showDate || st.wHour || st.wMinute || st.wSecond;
    char buf[48];
    int n = 0;
    if (showDate) n = std::snprintf(buf, sizeof buf, "%u/%u/%u", st.wMonth, st.wDay, st.wYear);
    if (showTime) {
        unsigned h12 = st.wHour % 12 == 0 ? 12 : st.wHour % 12;
        std::snprintf(buf + n, sizeof buf - n, "%s%u:%02u:%02u %s", showDate ? " " : "", h12, st.wMinute, st.wSecond,
                      st.wHour < 12 ? "AM" : "PM");
    }
    return buf;
}

std::string RealText(double d, int digits) {
    if (d == 0) return "0";
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.*G", digits, d);
    return buf;
}

std::string CurrencyText(LONGLONG cy) {
    bool negative = cy < 0;
    ULONGLONG mag = negative ? ULONGLONG(0) - ULONGLONG(cy) : ULONGLONG(cy);
    std::string s = std::to_string(mag / 10000);
    if (unsigned frac = unsigned(mag % 10000)) {
        char buf[8];
        std::snprintf(buf, sizeof buf, ".%04u", frac);
        std::string f = buf;
        s += f.substr(0, f.find_last_not_of('0') + 1);
    }
    return negative ? "-" + s : s;
}

HRESULT ToText(const VARIANT& v, USHORT flags, VARIANT* out) {
    std::string s;
    switch (v.vt) {
        case VT_EMPTY: break;
        case VT_BOOL:
            if (flags & (VARIANT_ALPHABOOL | VARIANT_LOCALBOOL))
                s = v.boolVal ? "True" : "False";
            else
                s = v.boolVal ? "-1" : "0";
            break;
        case VT_R4: s = RealText(v.fltVal, 7); break;
        case VT_R8: s = RealText(v.dblVal, 15); break;
        case VT_DATE:
            s = DateText(v.date);
            if (s.empty()) return DISP_E_OVERFLOW;
            break;
        case VT_CY: s = CurrencyText(v.cyVal.int64); break;
        default: {
            Number n;
            if (!NumberOf(v, &n)) return DISP_E_TYPEMISMATCH;
            s = n.kind == Number::Int ? std::to_string(n.i) : std::to_string(n.u);
        }
    }
    BSTR b = BstrFromAscii(s);
    if (!b) return E_OUTOFMEMORY;
    out->vt = VT_BSTR;
    out->bstrVal = b;
    return S_OK;
}

// Decimal text to currency without a double between: the digits scaled by
// 10^4 exactly, rounded half to even on the digits dropped.  The text has
// passed ParseNumber's syntax.
HRESULT CurrencyFromText(std::string_view s, LONGLONG* out) {
    std::size_t i = 0;
    bool negative = false;
    if (s[i] == '+' || s[i] == '-') negative = s[i++] == '-';
    std::string digits;
    long pointShift = 0;  // digits after the point
    bool afterPoint = false;
    for (; i < s.size() && (IsDigit(s[i]) || s[i] == '.'); ++i) {
        if (s[i] == '.') {
            afterPoint = true;
            continue;
        }
        digits.push_back(s[i]);
        pointShift += afterPoint;
    }
    long exponent = 0;
    if (i < s.size()) {  // e[sign]digits
        ++i;
        bool expNegative = false;
        if (s[i] == '+' || s[i] == '-') expNegative = s[i++] == '-';
        for (; i < s.size(); ++i)
            if (exponent < 100000) exponent = exponent * 10 + (s[i] - '0');
        if (expNegative) exponent = -exponent;
    }
    const std::size_t lead = digits.find_first_not_of('0');
    if (lead == std::string::npos) {
        *out = 0;
        return S_OK;
    }
    digits.erase(0, lead);
    const long shift = exponent - pointShift + 4;  // value * 10^4 = digits * 10^shift
    const long kept = long(digits.size()) + shift;  // digits left of the cut
    if (kept > 20) return DISP_E_OVERFLOW;
    unsigned __int128 mag = 0;
    for (long k = 0; k < kept; ++k) mag = mag * 10 + unsigned(k < long(digits.size()) ? digits[std::size_t(k)] - '0' : 0);
    if (kept >= 0 && kept < long(digits.size())) {  // with kept < 0 all is below half a unit
        const int first = digits[std::size_t(kept)] - '0';
        const bool rest = digits.find_first_not_of('0', std::size_t(kept) + 1) != std::string::npos;
        if (first > 5 || (first == 5 && (rest || (mag & 1) != 0))) ++mag;
    }
    const unsigned __int128 limit = static_cast<unsigned __int128>(std::numeric_limits<LONGLONG>::max()) + (negative ? 1 : 0);
    if (mag > limit) return DISP_E_OVERFLOW;
    *out = negative ? LONGLONG(0 - ULONGLONG(mag)) : LONGLONG(ULONGLONG(mag));
    return S_OK;
}

HRESULT FromText(BSTR b, VARTYPE vt, VARIANT* out) {
    std::string s;
    if (!AsciiTrimmed(b, &s)) return DISP_E_TYPEMISMATCH;
    if (vt == VT_DATE) {
        double d;
        if (!ParseDate(s, &d)) return DISP_E_TYPEMISMATCH;
        out->vt = VT_DATE;
        out->date = d;
        return S_OK;
    }
    if (vt == VT_BOOL && (IEquals(s, "True") || IEquals(s, "False"))) {
        out->vt = VT_BOOL;
        out->boolVal = IEquals(s, "True") ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    Number n;
    if (!ParseNumber(s, &n)) return DISP_E_TYPEMISMATCH;
    if (vt == VT_CY) {
        out->vt = VT_CY;
        return CurrencyFromText(s, &out->cyVal.int64);
    }
    if (n.kind == Number::Real && std::isinf(n.d)) return DISP_E_OVERFLOW;
    return StoreNumber(n, vt, out);
}

HRESULT Convert(const VARIANT& src, USHORT flags, VARTYPE vt, VARIANT* out, int depth);

// An object's default property, converted.
HRESULT FromObject(const VARIANT& src, USHORT flags, VARTYPE vt, VARIANT* out, int depth) {
    IUnknown* unk = src.punkVal;
    if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
        void* p = nullptr;
        if (unk) {
            HRESULT hr = unk->QueryInterface(vt == VT_UNKNOWN ? IID_IUnknown : IID_IDispatch, &p);
            if (FAILED(hr)) return hr;
        }
        out->vt = vt;
        out->byref = p;
        return S_OK;
    }
    if (!unk || (flags & VARIANT_NOVALUEPROP) || depth > 0) return DISP_E_TYPEMISMATCH;
    IDispatch* disp = nullptr;
    if (FAILED(unk->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&disp))) || !disp)
        return DISP_E_TYPEMISMATCH;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT value;
    VariantInit(&value);
    HRESULT hr = disp->Invoke(DISPID_VALUE, GUID_NULL, 0x0409, DISPATCH_PROPERTYGET, &none, &value, nullptr, nullptr);
    disp->Release();
    if (FAILED(hr)) return DISP_E_TYPEMISMATCH;
    if (value.vt == vt) {
        *out = value;
        return S_OK;
    }
    hr = Convert(value, flags, vt, out, depth + 1);
    VariantClear(&value);
    return hr;
}

// Converts a non-BYREF value of another type; `out` receives an owned value.
HRESULT Convert(const VARIANT& src, USHORT flags, VARTYPE vt, VARIANT* out, int depth) {
    if (vt == VT_EMPTY) return S_OK;
    if (vt == VT_NULL) {
        if (src.vt != VT_EMPTY && src.vt != VT_NULL) return DISP_E_TYPEMISMATCH;
        out->vt = VT_NULL;
        return S_OK;
    }
    if (src.vt == VT_NULL || (src.vt & VT_ARRAY) || src.vt == VT_ERROR || vt == VT_ERROR) return DISP_E_TYPEMISMATCH;
    if (src.vt == VT_UNKNOWN || src.vt == VT_DISPATCH) return FromObject(src, flags, vt, out, depth);
    if (vt == VT_UNKNOWN || vt == VT_DISPATCH) return DISP_E_TYPEMISMATCH;
    if (vt == VT_BSTR) return ToText(src, flags, out);
    if (src.vt == VT_BSTR) return FromText(src.bstrVal, vt, out);
    Number n;
    if (!NumberOf(src, &n)) return DISP_E_TYPEMISMATCH;
    return StoreNumber(n, vt, out);
}

}  // namespace

void VariantInit(VARIANTARG* pvarg) {
    if (!pvarg) return;
    std::memset(pvarg, 0, sizeof *pvarg);
    pvarg->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANTARG* pvarg) {
    if (!pvarg) return E_INVALIDARG;
    VARTYPE vt = pvarg->vt;
    if (!IsValidVt(vt)) return DISP_E_BADVARTYPE;
    if (!(vt & VT_BYREF)) {
        if (vt & VT_ARRAY) {
            HRESULT hr = SafeArrayDestroy(pvarg->parray);
            if (FAILED(hr)) return hr;
        } else if (vt == VT_BSTR) {
            SysFreeString(pvarg->bstrVal);
        } else if ((vt == VT_UNKNOWN || vt == VT_DISPATCH) && pvarg->punkVal) {
            pvarg->punkVal->Release();
        }
    }
    VariantInit(pvarg);
    return S_OK;
}

HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc) {
    if (!pvargDest || !pvargSrc) return E_INVALIDARG;
    if (!IsValidVt(pvargSrc->vt)) return DISP_E_BADVARTYPE;
    if (pvargDest == pvargSrc) return S_OK;
    HRESULT hr = VariantClear(pvargDest);
    if (FAILED(hr)) return hr;
    VARIANT v = *pvargSrc;
    if (!(v.vt & VT_BYREF)) {
        hr = OwnValue(&v);
        if (FAILED(hr)) return hr;
    }
    *pvargDest = v;
    return S_OK;
}

HRESULT VariantCopyInd(VARIANT* pvarDest, const VARIANTARG* pvargSrc) {
    if (!pvarDest || !pvargSrc) return E_INVALIDARG;
    if (!IsValidVt(pvargSrc->vt)) return DISP_E_BADVARTYPE;
    VARIANT v;
    HRESULT hr = Deref(pvargSrc, &v);
    if (FAILED(hr)) return hr;
    hr = VariantClear(pvarDest);
    if (FAILED(hr)) {
        VariantClear(&v);
        return hr;
    }
    *pvarDest = v;
    return S_OK;
}

HRESULT VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags, VARTYPE vt) {
    if (!pvargDest || !pvarSrc) return E_INVALIDARG;
    if (!IsValidVt(pvarSrc->vt)) return DISP_E_BADVARTYPE;
    if (!IsValidVt(vt)) return DISP_E_BADVARTYPE;
    if (vt & VT_BYREF) return DISP_E_TYPEMISMATCH;
    VARIANT value;
    HRESULT hr = Deref(pvarSrc, &value);
    if (FAILED(hr)) return hr;
    VARIANT result;
    VariantInit(&result);
    if (value.vt == vt) {
        result = value;
    } else {
        hr = (vt & VT_ARRAY) ? DISP_E_TYPEMISMATCH : Convert(value, wFlags, vt, &result, 0);
        VariantClear(&value);
        if (FAILED(hr)) {
            VariantClear(&result);
            return hr;
        }
    }
    hr = VariantClear(pvargDest);
    if (FAILED(hr)) {
        VariantClear(&result);
        return hr;
    }
    *pvargDest = result;
    return S_OK;
}
