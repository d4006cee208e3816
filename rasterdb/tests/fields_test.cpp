// Field parsers, separator search, CRC and chart folder rules.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <string>

#include "testsupport/hcrfgen.h"
#include "rasterdb/HcrfFields.h"

using namespace rasterdb;

namespace {

// Blanks alone read as 0. Blanks around a signed number are accepted. An inner blank, a lone sign,
// trailing letters and values outside int32 are refused. -2147483648 is accepted, while 2147483648
// is one past INT32_MAX and is refused.
TEST(HcrfFields, IntegerField) {
    struct Case {
        const char* text;
        bool ok;
        int32_t value;
    } cases[] = {{"   ", true, 0},    {"1 2", false, 0},  {"-12", true, -12}, {" +7 ", true, 7},
                 {"-", false, 0},    {"12a", false, 0},  {"2147483647", true, 2147483647},
                 {"2147483648", false, 0}, {"-2147483648", true, INT32_MIN}, {"9999999999999", false, 0}};
    for (const Case& c : cases) {
        // The value is seeded with 99 and checked only when the parse succeeds, so what a refused
        // field leaves in it is not tested.
        int32_t v = 99;
        EXPECT_EQ(ParseIntField(c.text, int(std::strlen(c.text)), &v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

// Blanks alone read as 0.0. A leading sign and an exponent of either case are accepted, as is a
// leading "+." form such as "+.5". A second point, a second exponent, a point after the exponent,
// a sign in the middle, letters and an inner blank are all refused.
TEST(HcrfFields, RealField) {
    struct Case {
        const char* text;
        bool ok;
        double value;
    } cases[] = {{"      ", true, 0.0}, {" -1.5 ", true, -1.5}, {"1e3", true, 1000.0}, {"1.5E-2", true, 0.015},
                 {"1.2.3", false, 0}, {"1e2e3", false, 0},       {"1e2.5", false, 0},   {"1-2", false, 0},
                 {"+.5", true, 0.5},   {"abc", false, 0},        {"1 2", false, 0}};
    for (const Case& c : cases) {
        double v = 0;
        EXPECT_EQ(ParseRealField(c.text, int(std::strlen(c.text)), &v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(v, c.value) << c.text;
        }
    }
}

// The first character of a code goes in the low byte, so "GB" gives 0x4247. Surrounding blanks are
// dropped. Four characters give 0.
TEST(HcrfFields, CodeHexAndProduct) {
    EXPECT_EQ(ParseCodeField("  ", 2), 0u);
    EXPECT_EQ(ParseCodeField("GB", 2), 0x4247u);
    EXPECT_EQ(ParseCodeField(" A ", 3), 0x41u);
    EXPECT_EQ(ParseCodeField("ABCD", 4), 0u);
    // ParseHexField takes upper- and lower-case hex digits and refuses a field that contains any
    // other character.
    uint32_t h = 0;
    EXPECT_TRUE(ParseHexField("DEADbeef", 8, &h));
    EXPECT_EQ(h, 0xDEADBEEFu);
    EXPECT_FALSE(ParseHexField("DEADBEEG", 8, &h));
    // The product type ignores case and surrounding blanks. HCRF_A gives 1, HCRF_B 2 and HCRF_Z 3.
    // HCRF_C gives 0.
    EXPECT_EQ(ParseProductType("HCRF_B    ", 10), 2);
    EXPECT_EQ(ParseProductType("  hcrf_b  ", 10), 2);
    EXPECT_EQ(ParseProductType("HCRF_A", 6), 1);
    EXPECT_EQ(ParseProductType("HCRF_Z    ", 10), 3);
    EXPECT_EQ(ParseProductType("HCRF_C    ", 10), 0);
}

// Dates read as day serials counted from 1899-12-30, so 18991230 gives 0 and 20030115 gives 37636.
// February 29 is accepted in 2000 and refused in 2001. Month 13, day 0, a blank and a letter are
// all refused.
TEST(HcrfFields, Dates) {
    double d = 0;
    ASSERT_TRUE(ParseDateField("20030115", 8, &d));
    EXPECT_DOUBLE_EQ(d, 37636.0);  // 15 January 2003
    ASSERT_TRUE(ParseDateField("18991230", 8, &d));
    EXPECT_DOUBLE_EQ(d, 0.0);
    ASSERT_TRUE(ParseDateField("20000229", 8, &d));
    for (const char* bad : {"20010229", "2003 115", "20031301", "20030100", "2003011A"})
        EXPECT_FALSE(ParseDateField(bad, 8, &d)) << bad;
}

// The coordinate needs a sign, then degrees, two digits of minutes and three digits of thousandths
// of a minute. An 8-character field has 2-digit degrees and a 9-character field has 3-digit
// degrees. So "+5030500" gives 50 + 30/60 + 500/60000 degrees.
TEST(HcrfFields, Coordinates) {
    double v = 0;
    ASSERT_TRUE(ParseCoordField("+5030500", 8, &v));
    EXPECT_DOUBLE_EQ(v, 50 + 30 / 60.0 + 500 / 60000.0);
    ASSERT_TRUE(ParseCoordField("-00100000", 9, &v));
    EXPECT_DOUBLE_EQ(v, -1.0);
    // A blank in place of the sign is refused, and so is a blank among the digits.
    EXPECT_FALSE(ParseCoordField(" 5030500", 8, &v));
    EXPECT_FALSE(ParseCoordField("+50 0500", 8, &v));
    // The generator's coordinates read back exactly.
    for (hcrfgen::MilliMinutes mm : {0, 1, 59999, 3000000, -120000, 10799999, -5399999}) {
        // The text is built from a signed count of thousandths of a minute. For example, -120000
        // splits into 2 degrees, 0 minutes and 0 thousandths, giving "-00200000". 10799999 gives
        // "+17959999".
        const std::string text = [&] {
            char buf[32];
            const long long a = mm < 0 ? -(long long)mm : mm;
            std::snprintf(buf, sizeof buf, "%c%03lld%02lld%03lld", mm < 0 ? '-' : '+', a / 60000, (a % 60000) / 1000,
                          a % 1000);
            return std::string(buf);
        }();
        ASSERT_TRUE(ParseCoordField(text.data(), 9, &v));
        EXPECT_DOUBLE_EQ(v, hcrfgen::ToDegrees(mm)) << text;
    }
}

// The NtoM field holds a 4-digit year followed by the number, so "200312345" gives 2003 and 12345.
// An inner blank is refused.
TEST(HcrfFields, NtoMDigitPairAndNumberInId) {
    uint32_t y = 0, n = 0;
    ASSERT_TRUE(ParseNtoMField("200312345", 9, &y, &n));
    EXPECT_EQ(y, 2003u);
    EXPECT_EQ(n, 12345u);
    EXPECT_FALSE(ParseNtoMField("2003 2345", 9, &y, &n));
    uint8_t a = 0, b = 0;
    // The digit pair holds two 3-character numbers, each reduced modulo 256 into a byte. So 999
    // becomes 231 and 300 becomes 44.
    ASSERT_TRUE(ParseDigitPair("  7 99", 6, &a, &b));
    EXPECT_EQ(a, 7);
    EXPECT_EQ(b, 99);
    ASSERT_TRUE(ParseDigitPair("999300", 6, &a, &b));
    EXPECT_EQ(a, 999 % 256);
    EXPECT_EQ(b, 300 % 256);
    EXPECT_FALSE(ParseDigitPair("12x456", 6, &a, &b));
    // ParseNumberInId returns the id's digits as a number: "GB1234A" gives 1234. An id with no
    // digits gives -1, and so does one with two separate digit runs such as "G1B2".
    EXPECT_EQ(ParseNumberInId("GB1234A", 7), 1234);
    EXPECT_EQ(ParseNumberInId("X", 1), -1);
    EXPECT_EQ(ParseNumberInId("G1B2", 4), -1);
    EXPECT_EQ(ParseNumberInId("12345", 5), 12345);
}

// FindSectionEnd returns where the three-byte separator 0B 0D 0A starts, or -1. A separator cut
// off by the end of the buffer counts as absent. In "0B 0B 0D 0A", the full separator starts at 1.
TEST(HcrfFields, SeparatorSearch) {
    const char s[] = "\x0B\x0D\x0A" "abc";
    EXPECT_EQ(FindSectionEnd(s, 6), 0);
    EXPECT_EQ(FindSectionEnd("ab\x0B\x0D\x0A", 5), 2);
    EXPECT_EQ(FindSectionEnd("\x0B\x0D", 2), -1);
    EXPECT_EQ(FindSectionEnd("\x0B\x0B\x0D\x0A", 4), 1);
    EXPECT_EQ(FindSectionEnd("abc\x0B\x0D", 5), -1);  // cut separator
}

TEST(HcrfFields, CrcMatchesAnIndependentTable) {
    // The empty input gives 0. "123456789" gives the standard CRC-32 check value.
    EXPECT_EQ(Crc32("", 0), 0u);
    EXPECT_EQ(Crc32("123456789", 9), 0xCBF43926u);
    std::string data(100000, '\0');
    // 100000 bytes of a varying pattern. The CRC is compared with the generator's own table-driven
    // CRC.
    for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 31 + (i >> 7));
    const uint32_t whole = Crc32(data.data(), data.size());
    EXPECT_EQ(whole, hcrfgen::Crc(data.data(), data.size()));
    // Continuing with Crc32Update from the CRC of the first 777 bytes gives the same value as the
    // CRC of the whole buffer.
    EXPECT_EQ(Crc32Update(Crc32(data.data(), 777), data.data() + 777, data.size() - 777), whole);
}

TEST(HcrfFields, FolderGroupAndSafeIds) {
    // A chart id maps to a three-digit folder group. "GB1234A" gives "012", and ids with no
    // digits, or only a single digit such as "A7", give "000".
    EXPECT_EQ(ChartFolderGroup("GB1234A"), "012");
    EXPECT_EQ(ChartFolderGroup("12345"), "123");
    EXPECT_EQ(ChartFolderGroup("A7"), "000");
    EXPECT_EQ(ChartFolderGroup("X"), "000");
    EXPECT_EQ(ChartFolderGroup("1A2"), "001");
    // Ids are refused when they are empty, are "." or "..", contain a path separator, a drive
    // colon or a tab.
    for (const char* id : {"GB1234A", "A.B", "X"}) EXPECT_TRUE(IsSafeChartId(id)) << id;
    for (const char* id : {"", ".", "..", "A\\B", "A/B", "C:X", "A\tB"}) EXPECT_FALSE(IsSafeChartId(id)) << id;
    // CodeText turns a code back into text, low byte first, so 0x4247 gives "GB". Zero gives empty
    // text, and a full four bytes give four characters.
    EXPECT_EQ(CodeText(0x4247), "GB");
    EXPECT_EQ(CodeText(0), "");
    EXPECT_EQ(CodeText(0x44434241), "ABCD");
}

}  // namespace
