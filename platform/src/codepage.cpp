// Code page conversions: Windows-1251 (the system's ANSI text) through a
// built-in table, UTF-16 (BSTRs) and UTF-8 (what Linux sees).
//
// Guarantees: every conversion is total.  A 1251 byte always has a UTF-16
// form (0x98, unassigned in the code page, maps to U+0098 so that every byte
// survives a round trip); a UTF-16 unit with no 1251 form becomes '?' (or the
// caller's default character); invalid UTF-8 and lone surrogates become
// U+FFFD.  Case folding uses the code page's own pairs, never the C locale;
// names in any script match by the one-to-one pairs of case_pairs.h.
#include "platform/codepage.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "case_pairs.h"
#include "platform/lasterror.h"

namespace zl {
namespace {

// UTF-16 of the bytes 0x80..0xBF; 0xC0..0xFF are U+0410..U+044F.
constexpr char16_t kHigh[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
};

// Upper/lower pairs of the code page outside ASCII and 0xC0..0xFF.
constexpr unsigned char kCasePairs[][2] = {
    {0x80, 0x90}, {0x81, 0x83}, {0x8A, 0x9A}, {0x8C, 0x9C}, {0x8D, 0x9D}, {0x8E, 0x9E}, {0x8F, 0x9F},
    {0xA1, 0xA2}, {0xA3, 0xBC}, {0xA5, 0xB4}, {0xA8, 0xB8}, {0xAA, 0xBA}, {0xAF, 0xBF}, {0xB2, 0xB3},
    {0xBD, 0xBE},
};

struct Tables {
    std::array<char16_t, 256> toWide{};
    std::array<unsigned char, 65536> fromWide{};  // 0 = no mapping (except for U+0000)
    std::array<unsigned char, 256> lower{};
    std::array<unsigned char, 256> upper{};

    Tables() {
        for (int b = 0; b < 256; ++b) {
            char16_t w = b < 0x80 ? char16_t(b) : b < 0xC0 ? kHigh[b - 0x80] : char16_t(0x0410 + (b - 0xC0));
            toWide[b] = w;
            fromWide[w] = static_cast<unsigned char>(b);
            lower[b] = upper[b] = static_cast<unsigned char>(b);
        }
        auto pair = [this](int up, int low) {
            lower[up] = static_cast<unsigned char>(low);
            upper[low] = static_cast<unsigned char>(up);
        };
        for (int c = 'A'; c <= 'Z'; ++c) pair(c, c + 32);
        for (int c = 0xC0; c <= 0xDF; ++c) pair(c, c + 32);
        for (auto& p : kCasePairs) pair(p[0], p[1]);
    }
};

const Tables& T() {
    static const Tables tables;
    return tables;
}

char AnsiFromUnit(char32_t cp, char defaultChar, bool& usedDefault) {
    if (cp == 0) return 0;
    if (cp < 0x10000) {
        unsigned char b = T().fromWide[cp];
        if (b != 0) return static_cast<char>(b);
    }
    usedDefault = true;
    return defaultChar;
}

// Decodes one code point from UTF-8 at s[i], advancing i; invalid input
// consumes one byte and yields U+FFFD.
char32_t DecodeUtf8(std::string_view s, size_t& i) {
    auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int len = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 0;
    if (len == 0 || b0 > 0xF4 || i + len > s.size()) {
        ++i;
        return 0xFFFD;
    }
    char32_t cp = b0 & (0x7F >> len);
    for (int k = 1; k < len; ++k) {
        auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    static constexpr char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return 0xFFFD;
    }
    i += len;
    return cp;
}

// Decodes one code point from UTF-16; a lone surrogate yields U+FFFD.
char32_t DecodeUtf16(std::u16string_view s, size_t& i) {
    char16_t u = s[i++];
    if (u < 0xD800 || u > 0xDFFF) return u;
    if (u <= 0xDBFF && i < s.size() && s[i] >= 0xDC00 && s[i] <= 0xDFFF) {
        char32_t cp = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (s[i] - 0xDC00);
        ++i;
        return cp;
    }
    return 0xFFFD;
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

void AppendUtf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out += static_cast<char16_t>(cp);
    } else {
        cp -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (cp >> 10));
        out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
}

std::string Utf16ToAnsiWith(std::u16string_view text, char defaultChar, bool& usedDefault) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) out += AnsiFromUnit(DecodeUtf16(text, i), defaultChar, usedDefault);
    return out;
}

}  // namespace

std::u16string AnsiToUtf16(std::string_view ansi) {
    std::u16string out;
    out.reserve(ansi.size());
    for (char c : ansi) out += T().toWide[static_cast<unsigned char>(c)];
    return out;
}

std::string Utf16ToAnsi(std::u16string_view text, bool* usedDefault) {
    bool used = false;
    std::string out = Utf16ToAnsiWith(text, '?', used);
    if (usedDefault) *usedDefault = used;
    return out;
}

std::optional<std::string> Utf16ToAnsiExact(std::u16string_view text) {
    bool used = false;
    std::string out = Utf16ToAnsi(text, &used);
    if (used || AnsiToUtf16(out) != text) return std::nullopt;
    return out;
}

std::optional<std::string> Utf8ToAnsiExact(std::string_view utf8) {
    bool used = false;
    std::string out = Utf8ToAnsi(utf8, &used);
    if (used || AnsiToUtf8(out) != utf8) return std::nullopt;
    return out;
}

std::string AnsiToUtf8(std::string_view ansi) {
    std::string out;
    out.reserve(ansi.size());
    for (char c : ansi) AppendUtf8(out, T().toWide[static_cast<unsigned char>(c)]);
    return out;
}

std::string Utf8ToAnsi(std::string_view utf8, bool* usedDefault) {
    bool used = false;
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) out += AnsiFromUnit(DecodeUtf8(utf8, i), '?', used);
    if (usedDefault) *usedDefault = used;
    return out;
}

// Both directions copy a leading run of ASCII, most text there is, as it
// stands: it is the same in either form.
std::string Utf16ToUtf8(std::u16string_view text) {
    size_t i = 0;
    while (i < text.size() && text[i] < 0x80) ++i;
    std::string out(text.begin(), text.begin() + std::ptrdiff_t(i));
    if (i == text.size()) return out;
    out.reserve(text.size() + 8);
    while (i < text.size()) AppendUtf8(out, DecodeUtf16(text, i));
    return out;
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
    size_t i = 0;
    while (i < utf8.size() && static_cast<unsigned char>(utf8[i]) < 0x80) ++i;
    std::u16string out(utf8.begin(), utf8.begin() + std::ptrdiff_t(i));
    if (i == utf8.size()) return out;
    out.reserve(utf8.size());
    while (i < utf8.size()) AppendUtf16(out, DecodeUtf8(utf8, i));
    return out;
}

char AnsiToLower(char c) { return static_cast<char>(T().lower[static_cast<unsigned char>(c)]); }
char AnsiToUpper(char c) { return static_cast<char>(T().upper[static_cast<unsigned char>(c)]); }

std::string AnsiFold(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = AnsiToLower(c);
    return out;
}

int AnsiCompareNoCase(std::string_view a, std::string_view b) {
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        auto x = static_cast<unsigned char>(AnsiToLower(a[i]));
        auto y = static_cast<unsigned char>(AnsiToLower(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

namespace {

// The order of one character in the comparison without case.
char32_t NoCaseKey(char32_t cp) {
    if (cp == 0) return 0;
    if (cp < 0x10000) {
        if (const unsigned char b = T().fromWide[cp]; b != 0) return T().lower[b];
    }
    return 0x100 + cp;
}

}  // namespace

int CompareNoCase(std::u16string_view a, std::u16string_view b) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        const char32_t x = NoCaseKey(a[i]), y = NoCaseKey(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

namespace {

// The capital that each UTF-16 unit stands for in a name: a letter of one of
// the one-to-one pairs of case_pairs.h by its pair's capital, every other
// unit by itself.
struct NameCapitals {
    std::array<char16_t, 0x10000> of{};

    NameCapitals() {
        for (size_t c = 0; c < of.size(); ++c) of[c] = char16_t(c);
        for (const case_pairs::Run& run : case_pairs::kRuns) {
            for (unsigned k = 0; k < run.count; ++k) {
                const unsigned capital = run.capital + k * run.step;
                of[capital + (int(run.small) - int(run.capital))] = char16_t(capital);
            }
        }
    }
};

// Each byte that is no part of valid UTF-8 stands for itself in a name,
// apart from every character: above the last code point.
constexpr char32_t kLoneByte = 0x110000;

// One unit of a name as names are matched, advancing i: a character of
// valid UTF-8 by its capital (or itself), a byte outside valid UTF-8 by
// kLoneByte + the byte (a U+FFFD written in the name is that character).
char32_t NameKey(std::string_view s, size_t& i) {
    static const NameCapitals capitals;
    const size_t at = i;
    const char32_t cp = DecodeUtf8(s, i);
    if (cp == 0xFFFD && i == at + 1) return kLoneByte + static_cast<unsigned char>(s[at]);
    return cp < capitals.of.size() ? capitals.of[cp] : cp;
}

}  // namespace

bool Utf8EqualNoCase(std::string_view a, std::string_view b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size())
        if (NameKey(a, i) != NameKey(b, j)) return false;
    return i == a.size() && j == b.size();
}

int Utf8CompareNoCase(std::string_view a, std::string_view b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const char32_t x = NoCaseKey(DecodeUtf8(a, i)), y = NoCaseKey(DecodeUtf8(b, j));
        if (x != y) return x < y ? -1 : 1;
    }
    const bool endA = i == a.size(), endB = j == b.size();
    return endA && endB ? 0 : endA ? -1 : 1;
}

}  // namespace zl

namespace {

bool KnownCodePage(UINT cp) { return cp == CP_ACP || cp == CP_1251 || cp == CP_UTF8; }

// Copies a converted text into the caller's buffer with the Win32 size rules.
template <class Ch>
int Deliver(const std::basic_string<Ch>& text, Ch* dst, int capacity) {
    if (text.size() > 0x7FFFFFFF) {
        SetLastError(ERROR_ARITHMETIC_OVERFLOW);
        return 0;
    }
    int needed = static_cast<int>(text.size());
    if (capacity == 0) return needed;
    if (needed > capacity) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::copy(text.begin(), text.end(), dst);
    return needed;
}

}  // namespace

int MultiByteToWideChar(UINT codePage, DWORD /*flags*/, const char* src, int cbMultiByte, OLECHAR* dst,
                        int cchWideChar) {
    if (!KnownCodePage(codePage) || !src || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 ||
        (cchWideChar > 0 && !dst)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // With -1 the terminating NUL is converted and counted too.
    std::string_view in = cbMultiByte == -1 ? std::string_view(src, std::strlen(src) + 1)
                                            : std::string_view(src, static_cast<size_t>(cbMultiByte));
    std::u16string out = codePage == CP_UTF8 ? zl::Utf8ToUtf16(in) : zl::AnsiToUtf16(in);
    return Deliver(out, dst, cchWideChar);
}

int WideCharToMultiByte(UINT codePage, DWORD /*flags*/, const OLECHAR* src, int cchWideChar, char* dst,
                        int cbMultiByte, const char* defaultChar, BOOL* usedDefaultChar) {
    if (!KnownCodePage(codePage) || !src || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 ||
        (cbMultiByte > 0 && !dst)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t n = 0;
    if (cchWideChar == -1) {
        while (src[n]) ++n;
        ++n;
    } else {
        n = static_cast<size_t>(cchWideChar);
    }
    std::u16string_view in(src, n);
    std::string out;
    bool used = false;
    if (codePage == CP_UTF8) {
        out = zl::Utf16ToUtf8(in);
    } else {
        out = zl::Utf16ToAnsiWith(in, defaultChar ? *defaultChar : '?', used);
    }
    if (usedDefaultChar) *usedDefaultChar = used ? TRUE : FALSE;
    return Deliver(out, dst, cbMultiByte);
}
