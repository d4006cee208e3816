#include "platform/codepage.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <locale.h>

#include <cwctype>
#include <string>
#include <utility>

#include "platform/lasterror.h"

namespace {

// glibc's iconv is an independent reference for the code page table.
std::u16string IconvToUtf16(const std::string& in) {
    iconv_t cd = iconv_open("UTF-16LE", "CP1251");
    if (cd == reinterpret_cast<iconv_t>(-1)) return u"<no iconv>";
    std::string out(in.size() * 4, '\0');
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = out.data();
    size_t dstLeft = out.size();
    size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1)) return u"<iconv failed>";
    std::u16string w((out.size() - dstLeft) / 2, u'\0');
    std::memcpy(w.data(), out.data(), w.size() * 2);
    return w;
}

}  // namespace

TEST(CodePage, EveryByteRoundTripsAndMatchesTheReferenceTable) {
    std::string all;
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    std::u16string wide = zl::AnsiToUtf16(all);
    ASSERT_EQ(wide.size(), all.size());
    bool usedDefault = true;
    EXPECT_EQ(zl::Utf16ToAnsi(wide, &usedDefault), all);
    EXPECT_FALSE(usedDefault);
    EXPECT_EQ(zl::Utf8ToAnsi(zl::AnsiToUtf8(all)), all);

    std::string assigned;  // 0x98 is unassigned: the reference has no mapping for it
    for (char c : all)
        if (static_cast<unsigned char>(c) != 0x98) assigned += c;
    EXPECT_EQ(zl::AnsiToUtf16(assigned), IconvToUtf16(assigned));
    EXPECT_EQ(wide[0x98 - 1], u'\u0098');
}

TEST(CodePage, UnmappableAndInvalidInput) {
    struct Case {
        std::string utf8;
        std::string ansi;
        bool usedDefault;
    } cases[] = {
        {"plain", "plain", false},
        {"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", "\xCF\xF0\xE8\xE2\xE5\xF2", false},  // Привет
        {"\xE2\x84\x96 \xE2\x82\xAC", "\xB9 \x88", false},                                       // № €
        {"\xE4\xB8\xAD", "?", true},                                                             // CJK
        {"\xF0\x9F\x98\x80", "?", true},                                                         // astral
        {"a\xFFz", "a?z", true},                                                                 // invalid byte
        {"\xC0\xAF", "??", true},                                                                // overlong
        {"\xED\xA0\x80", "???", true},                                                           // surrogate
        {"\xE2\x82", "??", true},                                                                // truncated
    };
    for (const auto& c : cases) {
        bool used = !c.usedDefault;
        EXPECT_EQ(zl::Utf8ToAnsi(c.utf8, &used), c.ansi) << c.utf8;
        EXPECT_EQ(used, c.usedDefault) << c.utf8;
    }
    EXPECT_EQ(zl::Utf8ToUtf16("a\xFFz"), u"a\uFFFDz");
    EXPECT_EQ(zl::Utf16ToUtf8(std::u16string(1, u'\xD800') + u"x"), "\xEF\xBF\xBDx");
    EXPECT_EQ(zl::Utf16ToUtf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
    EXPECT_EQ(zl::Utf8ToUtf16("\xF0\x9F\x98\x80"), u"\U0001F600");
    // A run of ASCII, then other text: both parts survive in either direction.
    EXPECT_EQ(zl::Utf8ToUtf16("Leg 7 \xD0\x9C\xF0\x9F\x98\x80 end"), u"Leg 7 \u041C\U0001F600 end");
    EXPECT_EQ(zl::Utf16ToUtf8(u"Leg 7 \u041C\U0001F600 end"), "Leg 7 \xD0\x9C\xF0\x9F\x98\x80 end");
    EXPECT_EQ(zl::Utf16ToUtf8(u"ab\xDC00"), "ab\xEF\xBF\xBD");
}

TEST(CodePage, CaseFoldingFollowsTheCodePage) {
    const char* pairs[][2] = {
        {"A", "a"}, {"Z", "z"}, {"\xC0", "\xE0"}, {"\xDF", "\xFF"}, {"\xA8", "\xB8"},  // Ё ё
        {"\x80", "\x90"}, {"\xA5", "\xB4"}, {"\xB2", "\xB3"}, {"\xAF", "\xBF"},          // Ђ ђ, Ґ ґ, І і, Ї ї
    };
    for (auto& p : pairs) {
        EXPECT_EQ(zl::AnsiToLower(p[0][0]), p[1][0]);
        EXPECT_EQ(zl::AnsiToUpper(p[1][0]), p[0][0]);
    }
    for (char c : {'1', '_', '\x98', '\xB9', '\xA0'}) {  // no case: unchanged
        EXPECT_EQ(zl::AnsiToLower(c), c);
        EXPECT_EQ(zl::AnsiToUpper(c), c);
    }
    EXPECT_EQ(zl::AnsiCompareNoCase("\xCA\xEB\xFE\xF7", "\xEA\xCB\xDE\xD7"), 0);  // Ключ / кЛЮЧ
    EXPECT_LT(zl::AnsiCompareNoCase("abc", "ABD"), 0);
    EXPECT_LT(zl::AnsiCompareNoCase("ab", "AB\xC0"), 0);
}

// The comparison without case gives one answer for a text in the code page,
// in UTF-16 and in UTF-8; characters outside the code page keep their case
// and order after it.
TEST(CodePage, OneComparisonWithoutCaseInEveryForm) {
    const struct {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"\xEC\xE0\xF0\xF8\xF0\xF3\xF2", "\xCC\xC0\xD0\xD8\xD0\xD3\xD2", 0},  // маршрут / МАРШРУТ
        {"\xB8\xA2\xB4", "\xA8\xA1\xA5", 0},                                // ёўґ / ЁЎҐ
        {"abc", "ABD", -1},
        {"ab", "AB\xC0", -1},
        {"\xFF", "\xB8", 1},  // я after ё, as their bytes
        {"z", "\xE0", -1},
    };
    const auto sign = [](int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; };
    for (const auto& c : cases) {
        EXPECT_EQ(sign(zl::AnsiCompareNoCase(c.a, c.b)), c.sign) << c.a;
        EXPECT_EQ(sign(zl::CompareNoCase(zl::AnsiToUtf16(c.a), zl::AnsiToUtf16(c.b))), c.sign) << c.a;
        EXPECT_EQ(sign(zl::Utf8CompareNoCase(zl::AnsiToUtf8(c.a), zl::AnsiToUtf8(c.b))), c.sign) << c.a;
    }
    EXPECT_NE(zl::CompareNoCase(u"\u03C9", u"\u03A9"), 0);               // ω / Ω
    EXPECT_LT(zl::Utf8CompareNoCase("\xD1\x8F", "\xCE\xA9"), 0);        // я before Ω
    EXPECT_LT(zl::Utf8CompareNoCase("\xD1\x8F", "\xD1\x8F!"), 0);       // a prefix first
}

// Names match without case only through pairs of letters that map to each
// other one to one: never through a letter whose mapping leads into another
// pair (the user's "izmir.txt" is not "İzmir.txt"), nor through bytes that
// are no UTF-8.
TEST(CodePage, NamesMatchWithoutCaseOnlyThroughOneToOnePairs) {
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"Kiel.txt", "KIEL.TXT", true},
        {"G\u00F6teborg", "G\u00D6TEBORG", true},
        {"\u00E5land", "\u00C5LAND", true},
        {"\u0142\u00F3d\u017A", "\u0141\u00D3D\u0179", true},                      // łódź / ŁÓDŹ
        {"\u0395\u03BB\u03BB\u03AC\u03B4\u03B1", "\u0395\u039B\u039B\u0386\u0394\u0391", true},  // Ελλάδα / ΕΛΛΆΔΑ
        {"\u03C3", "\u03A3", true},                                              // σ / Σ
        {"\u041F\u0443\u0442\u044C", "\u043F\u0423\u0422\u042C", true},          // Путь / пУТЬ
        {"\u01C6", "\u01C4", true},                                              // ǆ / Ǆ
        {"\u10D0", "\u1C90", true},                                              // Georgian
        {"\uAB70", "\u13A0", true},                                              // Cherokee
        {"\u0130zmir", "izmir", false},                                          // dotted capital I
        {"\u0130zmir", "Izmir", false},
        {"\u0131zmir", "Izmir", false},                                          // dotless i
        {"\u0131zmir", "izmir", false},
        {"\u212Aelvin", "kelvin", false},                                        // Kelvin sign
        {"\u212Aelvin", "Kelvin", false},
        {"\u212Bland", "\u00E5land", false},                                     // Ångström sign
        {"\u212Bland", "\u00C5land", false},
        {"\u2126", "\u03C9", false},                                             // ohm sign / ω
        {"\u03C2", "\u03C3", false},                                             // final sigma / σ
        {"\u03C2", "\u03A3", false},
        {"stra\u00DFe", "STRA\u1E9EE", false},                                   // ß / ẞ
        {"stra\u00DFe", "STRASSE", false},
        {"\u017F", "s", false},                                                  // long s
        {"\u00B5", "\u03BC", false},                                             // micro sign / μ
        {"\u00B5", "\u039C", false},
        {"\u01C5", "\u01C6", false},                                             // ǅ / ǆ
        {"\u01C5", "\u01C4", false},
        {"\U00010400", "\U00010428", false},  // outside the Basic Multilingual Plane
        {"r\xE9sum\xE9", "r\xE8sum\xE8", false},  // Latin-1 bytes: each only itself
        {"r\xE9sum\xE9", "R\xE9SUM\xE9", true},
        {"\xE9", "\xC9", false},
        {"\xE9", "\u00E9", false},
        {"\xE9", "\uFFFD", false},
        {"\xC0\xAF", "/", false},  // an overlong form
        {"\xED\xA0\x80", "\xED\xA0\x80", true},
        {"ab", "abc", false},
        {"", "", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zl::Utf8EqualNoCase(c.a, c.b), c.same) << c.a << " / " << c.b;
        EXPECT_EQ(zl::Utf8EqualNoCase(c.b, c.a), c.same) << c.b << " / " << c.a;
    }
}

// For every letter of the Basic Multilingual Plane, against the C library's
// Unicode tables as an independent reference: a letter matches its simple
// upper or lower case form exactly when that form maps back to it.  And a
// name of the code page matches as the code page's own comparison says.
TEST(CodePage, NameMatchingAgreesWithTheSimpleCaseMappings) {
    const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    ASSERT_NE(unicode, locale_t(0));
    int pairs = 0;
    for (char32_t c = 1; c < 0x10000; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        const std::string name = zl::Utf16ToUtf8(std::u16string(1, char16_t(c)));
        using Map = wint_t (*)(wint_t, locale_t);
        for (const auto& [to, back] : {std::pair<Map, Map>{towlower_l, towupper_l}, {towupper_l, towlower_l}}) {
            const auto other = char32_t(to(wint_t(c), unicode));
            if (other == c || other >= 0x10000) continue;
            const bool oneToOne = char32_t(back(wint_t(other), unicode)) == c;
            pairs += oneToOne;
            EXPECT_EQ(zl::Utf8EqualNoCase(name, zl::Utf16ToUtf8(std::u16string(1, char16_t(other)))), oneToOne)
                << std::hex << "U+" << unsigned(c) << " / U+" << unsigned(other);
        }
    }
    freelocale(unicode);
    EXPECT_GT(pairs, 2000);
    for (int x = 1; x < 256; ++x) {
        for (int y = 1; y < 256; ++y) {
            const std::string a(1, char(x)), b(1, char(y));
            EXPECT_EQ(zl::Utf8EqualNoCase(zl::AnsiToUtf8(a), zl::AnsiToUtf8(b)), zl::AnsiCompareNoCase(a, b) == 0)
                << x << " " << y;
        }
    }
}

TEST(CodePage, Win32FormsReportSizesAndShortBuffers) {
    // Size query, NUL-terminated input counts the NUL.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "\xCF\xF0", -1, nullptr, 0), 3);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xD0\x9F", 2, nullptr, 0), 1);
    OLECHAR w[8];
    EXPECT_EQ(MultiByteToWideChar(CP_1251, 0, "\xCF\xF0", -1, w, 8), 3);
    EXPECT_EQ(std::u16string(w), u"\u041F\u0440");
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abcd", -1, w, 4), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(MultiByteToWideChar(437, 0, "a", 1, w, 8), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    char a[8];
    BOOL used = TRUE;
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\u041F\u4E2D", -1, nullptr, 0, nullptr, nullptr), 3);
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\u041F\u4E2D", -1, a, 8, "#", &used), 3);
    EXPECT_STREQ(a, "\xCF#");
    EXPECT_EQ(used, TRUE);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u041F", 1, a, 8, nullptr, &used), 2);
    EXPECT_EQ(used, FALSE);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u041F", 1, a, 1, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}
