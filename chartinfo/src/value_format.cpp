// Attribute value formatting.  See value_format.h.
#include "value_format.h"

#include <cfloat>
#include <cmath>
#include <cstdio>

#include "platform/codepage.h"
#include "platform/oleauto.h"
#include "platform/owners.h"

namespace chartinfo {
namespace {

// Reads a dictionary name in two calls: `len` gives the name's length, then `get` fills a buffer
// one char longer so the terminator fits. A failing length call, a length over 65536 or a failing
// read gives false and leaves `*out` untouched. Example: a length of 5 makes a zeroed buffer of 6;
// if the read writes only four chars, the re-measure cuts the string to 4.
template <class LenFn, class NameFn>
bool TwoStepName(LenFn len, NameFn get, std::string* out) {
    ULONG n = 0;
    if (FAILED(len(&n)) || n > 65536) return false;
    std::string buffer(size_t(n) + 1, '\0');
    if (FAILED(get(ULONG(buffer.size()), buffer.data()))) return false;
    buffer.resize(std::char_traits<char>::length(buffer.c_str()));  // re-measured after the read
    *out = std::move(buffer);
    return true;
}

// Formats one double into a 64-byte stack buffer. snprintf cuts longer output short, so the result
// never exceeds 63 chars. `format` must take exactly one double.
std::string Printf(const char* format, double v) {
    char b[64];
    std::snprintf(b, sizeof b, format, v);
    return b;
}

// A linear membership test of `code` in a short literal list, used for the attribute groups of
// FormatNumber.
bool IsIn(LONG code, std::initializer_list<LONG> list) {
    for (LONG c : list)
        if (c == code) return true;
    return false;
}

// Lines of an array of 8- or 16-bit enumerated values.
std::vector<std::string> ArrayLines(const SAFEARRAY* sa, VARTYPE element, LONG attribute,
                                    const ValueContext& context, bool firstOnly) {
    std::vector<std::string> out;
    // Only a one-dimensional array with data is read; anything else gives no lines. The element
    // count comes from the first bound alone, and the lower bound plays no part.
    if (!sa || sa->cDims != 1 || !sa->pvData) return out;
    const ULONG count = sa->rgsabound[0].cElements;
    for (ULONG i = 0; i < count; ++i) {
        // Any element type other than VT_UI1 is read as 16-bit; callers pass VT_UI1 or VT_UI2
        // after masking off VT_ARRAY.
        const LONG v = element == VT_UI1 ? LONG(static_cast<const BYTE*>(sa->pvData)[i])
                                         : LONG(static_cast<const USHORT*>(sa->pvData)[i]);
        if (v == 0) continue;
        // Without a dictionary each value shows as its number. With one, a value the dictionary
        // cannot name is dropped rather than shown as a number.
        if (!context.dictionary) {
            out.push_back(std::to_string(v));
        } else {
            std::string name;
            if (!DictionaryValueName(context.dictionary, attribute, v, &name)) continue;
            out.push_back(std::move(name));
        }
        // `firstOnly` stops after the first line actually produced, so zeros and unnamed values
        // before it are passed over. Example: elements {0, 3, 5}, with names for 3 and 5, give
        // only the name of 3.
        if (firstOnly) break;
    }
    return out;
}

}  // namespace

// A null dictionary gives false without asking anything. The lambdas capture by reference and run
// only inside TwoStepName.
bool DictionaryValueName(IGeoDatabaseDictionary* d, LONG attribute, LONG value, std::string* name) {
    if (!d) return false;
    return TwoStepName([&](ULONG* n) { return d->GetValueNameLength(attribute, value, n); },
                       [&](ULONG size, char* b) { return d->GetValueName(attribute, value, size, b); }, name);
}

bool DictionaryAttributeName(IGeoDatabaseDictionary* d, LONG attribute, std::string* name) {
    if (!d) return false;
    return TwoStepName([&](ULONG* n) { return d->GetAttributeNameLength(attribute, n); },
                       [&](ULONG size, char* b) { return d->GetAttributeName(attribute, size, b); }, name);
}

bool DictionaryClassName(IGeoDatabaseDictionary* d, LONG classCode, std::string* name) {
    if (!d) return false;
    return TwoStepName([&](ULONG* n) { return d->GetClassNameLength(classCode, n); },
                       [&](ULONG size, char* b) { return d->GetClassName(classCode, size, b); }, name);
}

bool DictionaryClassAcronym(IGeoDatabaseDictionary* d, LONG classCode, std::string* acronym) {
    if (!d) return false;
    return TwoStepName([&](ULONG* n) { return d->GetClassAcronymLength(classCode, n); },
                       [&](ULONG size, char* b) { return d->GetClassAcronym(classCode, size, b); }, acronym);
}

// kTopicOther prints three decimals with no unit; kTopicPelagon and kTopicUnknown both go through
// the attribute table below. kFeet and kFathoms are feet and fathoms per metre, so stored values
// are metres.
std::string FormatNumber(double value, LONG a, const ValueContext& context) {
    if (context.topic == ValueContext::kTopicOther) return Printf("%.3f", value);
    constexpr double kFeet = 3.280839895013123;
    constexpr double kFathoms = 0.5468066491688539;
    // This group honours all three units modes. Example: 10.0 prints as "32.8 ft" in feet mode,
    // "5.4681 fathoms" in fathoms mode and "10.0 m" otherwise.
    if (IsIn(a, {5, 87, 88, 144, 174, 179})) {
        if (context.unitsMode == kUnitsFeet) return Printf("%.1f ft", value * kFeet);
        if (context.unitsMode == kUnitsFathoms) return Printf("%.4f fathoms", value * kFathoms);
        return Printf("%.1f m", value);
    }
    // This group has no fathoms form, so fathoms mode shows feet: 2.0 prints as "6.6 ft" in either
    // mode.
    if (IsIn(a, {90, 95, 97, 98, 99, 100, 101, 127, 180, 181, 182, 183, 186, 401})) {
        if (context.unitsMode == kUnitsFeet || context.unitsMode == kUnitsFathoms)
            return Printf("%.1f ft", value * kFeet);
        return Printf("%.1f m", value);
    }
    if (a == 84) return Printf("%.1f kn", value);
    if (IsIn(a, {91, 177, 178})) return Printf("%.1f M", value);
    if (a == 106) return Printf("%.1f t", value);
    if (IsIn(a, {117, 136, 137, 176})) return Printf("%.2f\xB0", value);  // degree sign of the code page
    if (a == 142) return Printf("%.2f s", value);
    if (IsIn(a, {173, 175})) return Printf("%.1f'", value);
    return Printf("%.3f", value);
}

// Gives false for NaN or infinity and when the cleaned date does not convert; on false `*text` is
// left as it was.
bool FormatFlaggedDate(double date, std::string* text) {
    if (!std::isfinite(date)) return false;
    const double d = std::fabs(date);
    // `s` is the seconds into the day of |date|, and `flags` is the milliseconds of its fraction
    // of a second, rounded. Example: a time of 12:00:00.040 gives flags 40, which is 8 and 32: day
    // and year unknown.
    const double s = (d - std::floor(d)) * 86400.0;
    int flags = int((s - std::floor(s)) * 1000.0 + 0.5);
    // A fraction of 0.9995 s or more rounds to 1000, which is taken as no flags.
    if (flags == 1000) flags = 0;
    // The flags live below the second; they are taken off before the date
    // converts, so that flags of half a second or more do not round it up.
    const double clean = date >= 0 ? date - flags / 86400000.0 : date + flags / 86400000.0;
    SYSTEMTIME st{};
    if (!VariantTimeToSystemTime(clean, &st)) return false;
    char part[32];
    std::string out;
    // With all three date flags set there is no date part at all. Otherwise each unknown field
    // shows as dashes: flags 40 give "--.", the month, then "----".
    if ((flags & (8 | 16 | 32)) != (8 | 16 | 32)) {
        if (flags & 8) out += "--.";
        else { std::snprintf(part, sizeof part, "%02u.", unsigned(st.wDay)); out += part; }
        if (flags & 16) out += "--.";
        else { std::snprintf(part, sizeof part, "%02u.", unsigned(st.wMonth)); out += part; }
        if (flags & 32) out += "----";
        else { std::snprintf(part, sizeof part, "%04u", unsigned(st.wYear)); out += part; }
    }
    // Flag 2 or 4 drops the time. With all date flags and a time flag set, the text is empty but
    // true is still returned; both formatters treat empty text as no value.
    if (!(flags & (2 | 4))) {
        if (!out.empty()) out += "  ";
        std::snprintf(part, sizeof part, "%02u:%02u:%02u", unsigned(st.wHour), unsigned(st.wMinute),
                      unsigned(st.wSecond));
        out += part;
    }
    *text = std::move(out);
    return true;
}

// Each "|", CR and LF ends the current line. So "a|b" gives {"a","b"}, "a\r\nb" gives
// {"a","","b"}, and "|a" begins with an empty line. A trailing separator adds no empty last line,
// and empty text gives no lines.
std::vector<std::u16string> SplitTextValue(std::u16string_view text) {
    std::vector<std::u16string> out;
    std::u16string cur;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == u'|' || c == u'\r' || c == u'\n') {
            out.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(c);
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

// Numbers, dates and names go to `narrow`; only text values go to `wide`. A sentinel value or an
// unlisted type gives no lines at all.
ValueLines FormatValueLines(const VARIANT& v, LONG a, const ValueContext& context) {
    ValueLines out;
    auto line = [&](std::string s) { out.narrow.push_back(std::move(s)); };
    switch (v.vt) {
    // An empty variant shows "Unknown" only when a dictionary reports a type other than text.
    // Empty text attributes, and calls without a dictionary, show nothing.
    case VT_EMPTY: {
        LONG type = 0;
        if (context.dictionary && SUCCEEDED(context.dictionary->GetAttributeType(a, &type)) && type != GDB_ATTR_TEXT)
            line("Unknown");
        break;
    }
    // Each integer and floating case gives no line when the value equals the sentinel tested on
    // its own line.
    case VT_I1: if (v.cVal != 127) line(std::to_string(int(v.cVal))); break;
    case VT_I2: if (v.iVal != 32767) line(std::to_string(v.iVal)); break;
    case VT_I4: if (v.lVal != 32767) line(std::to_string(v.lVal)); break;
    case VT_UI1:
    case VT_UI2: {
        const LONG value = v.vt == VT_UI1 ? LONG(v.bVal) : LONG(v.uiVal);
        std::string name;
        // With a dictionary name, value 0 shows nothing and any other value shows its name.
        // Without a name, 255 for VT_UI1 and 65535 for VT_UI2 show nothing, and other values show
        // their number.
        if (DictionaryValueName(context.dictionary, a, value, &name)) {
            if (value != 0) line(name);
        } else if (!(v.vt == VT_UI1 && value == 255) && !(v.vt == VT_UI2 && value == 65535)) {
            line(std::to_string(value));
        }
        break;
    }
    case VT_UI4: if (v.ulVal != 65535) line(std::to_string(v.ulVal)); break;
    case VT_R4: if (v.fltVal != FLT_MAX) line(FormatNumber(v.fltVal, a, context)); break;
    case VT_R8: if (v.dblVal != DBL_MAX) line(FormatNumber(v.dblVal, a, context)); break;
    case VT_DATE: {
        std::string text;
        // A date with every field flagged formats to empty text and, like a failed conversion,
        // gives no line.
        if (FormatFlaggedDate(v.date, &text) && !text.empty()) line(text);
        break;
    }
    case VT_BSTR: {
        const std::u16string_view text = v.bstrVal ? std::u16string_view(v.bstrVal, SysStringLen(v.bstrVal))
                                                   : std::u16string_view();
        out.wide = SplitTextValue(text);
        break;
    }
    case VT_ARRAY | VT_UI1:
    case VT_ARRAY | VT_UI2:
        out.narrow = ArrayLines(v.parray, VARTYPE(v.vt & ~VT_ARRAY), a, context, false);
        break;
    default: break;
    }
    return out;
}

// Uses the same sentinels as FormatValueLines, but a missing value becomes "<unknown>" instead of
// no line. VT_EMPTY and every unlisted type give an empty string.
std::string FormatValueOneLine(const VARIANT& v, LONG a, const ValueContext& context) {
    static const std::string kUnknown = "<unknown>";
    switch (v.vt) {
    case VT_I1: return v.cVal == 127 ? kUnknown : std::to_string(int(v.cVal));
    case VT_I2: return v.iVal == 32767 ? kUnknown : std::to_string(v.iVal);
    case VT_I4: return v.lVal == 32767 ? kUnknown : std::to_string(v.lVal);
    case VT_UI1:
    case VT_UI2: {
        const LONG value = v.vt == VT_UI1 ? LONG(v.bVal) : LONG(v.uiVal);
        std::string name;
        // An empty dictionary name counts as none, so the number is shown instead. A named value 0
        // still reads as unknown.
        if (DictionaryValueName(context.dictionary, a, value, &name) && !name.empty())
            return value == 0 ? kUnknown : name;
        if ((v.vt == VT_UI1 && value == 255) || (v.vt == VT_UI2 && value == 65535)) return kUnknown;
        return std::to_string(value);
    }
    case VT_UI4: return v.ulVal == 65535 ? kUnknown : std::to_string(v.ulVal);
    case VT_R4: return v.fltVal == FLT_MAX ? kUnknown : FormatNumber(v.fltVal, a, context);
    case VT_R8: return v.dblVal == DBL_MAX ? kUnknown : FormatNumber(v.dblVal, a, context);
    case VT_DATE: {
        std::string text;
        return FormatFlaggedDate(v.date, &text) && !text.empty() ? text : kUnknown;
    }
    case VT_BSTR: {
        const std::u16string_view text = v.bstrVal ? std::u16string_view(v.bstrVal, SysStringLen(v.bstrVal))
                                                   : std::u16string_view();
        // Each separator becomes one "|", so line breaks survive in a single line: "a\r\nb"
        // becomes "a||b".
        std::u16string joined;
        for (size_t i = 0; i < text.size(); ++i) {
            const char16_t c = text[i];
            if (c == u'|' || c == u'\r' || c == u'\n') {
                joined.push_back(u'|');
            } else {
                joined.push_back(c);
            }
        }
        return zl::Utf16ToAnsi(joined);
    }
    case VT_ARRAY | VT_UI1:
    case VT_ARRAY | VT_UI2: {
        // Only the first produced line of the array is kept; an array with nothing to show reads
        // as unknown.
        const std::vector<std::string> first = ArrayLines(v.parray, VARTYPE(v.vt & ~VT_ARRAY), a, context, true);
        return first.empty() ? kUnknown : first.front();
    }
    default: return "";
    }
}

}  // namespace chartinfo
