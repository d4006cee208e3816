// Tests of StringBuffer: editing bounds, formatting widths and growth,
// case folding, the tokenizer, dates and allocation failure.
#include "toolkit/base/StringBuffer.h"

#include <tuple>
#include <gtest/gtest.h>

#include <vector>

#include <cstdlib>
#include <string>

#include "toolkit/base/Alloc.h"
#include "platform/faults.h"
#include "platform/oleauto.h"

using namespace toolkit::base;

namespace {

TEST(StringBuffer, ConstructorsAndAssign) {
    EXPECT_STREQ(StringBuffer("abc").c_str(), "abc");
    // A null pointer gives the empty text. The int and double overloads format their value.
    EXPECT_STREQ(StringBuffer(static_cast<const char*>(nullptr)).c_str(), "");
    EXPECT_STREQ(StringBuffer(-42).c_str(), "-42");
    EXPECT_STREQ(StringBuffer(2.5).c_str(), "2.5");
    // Wide text is narrowed to one byte per character.
    EXPECT_STREQ(StringBuffer(u"\u0416\u0436x").c_str(), "\xC6\xE6x");
    StringBuffer empty;
    // A default buffer holds no storage, and a copy of it holds none either.
    EXPECT_EQ(empty.text(), nullptr);
    StringBuffer copy(empty);
    EXPECT_EQ(copy.text(), nullptr);

    StringBuffer s;
    s.assign("hello world", 5);
    EXPECT_STREQ(s.c_str(), "hello");
    EXPECT_EQ(s.length(), 5);
    s.assign("ab", 10);  // n beyond the text: stops at its zero
    EXPECT_EQ(s.length(), 2);
    // The capacity counts the terminating zero, so two characters need at least 3.
    EXPECT_GE(s.capacity(), 3);
}

TEST(StringBuffer, CopyLeavesTokenizerBehind) {
    StringBuffer a("x;y");
    a.setDelimiters(";");
    a.nextToken();
    StringBuffer b(a);
    // The copy takes only the text, so its token count and position start from zero.
    EXPECT_EQ(b.countTokens(), 0);  // no delimiter set was copied
    EXPECT_EQ(b.tokenPosition(), 0);
}

TEST(StringBuffer, EditingBounds) {
    StringBuffer s("abcdef");
    s.insert(7, "x");  // beyond the length: nothing
    // A negative position is ignored, just as one past the length is, while inserting at exactly
    // the length appends.
    s.insert(-1, "x");
    EXPECT_STREQ(s.c_str(), "abcdef");
    s.insert(6, "gh");
    EXPECT_STREQ(s.c_str(), "abcdefgh");
    s.insertChar(0, '>');
    // Inserting a zero character is ignored, since it would cut the text.
    s.insertChar(3, 0);
    EXPECT_STREQ(s.c_str(), ">abcdefgh");
    // Removal covers from up to but not including to, so positions 1 and 2 go.
    s.remove(1, 3);
    EXPECT_STREQ(s.c_str(), ">cdefgh");
    s.remove(3, 3);  // from == to
    // An end past the length makes the whole call do nothing, not clamp.
    s.remove(2, 99);
    EXPECT_STREQ(s.c_str(), ">cdefgh");
    s.truncate(s.length());
    EXPECT_STREQ(s.c_str(), ">cdefgh");
    s.truncate(-1);
    EXPECT_EQ(s.length(), 7);
    EXPECT_FALSE(s.setCharAt(s.length(), 'z'));
    // Writing a zero inside the text shortens it, and the length follows: ">cdefgh" becomes ">cd".
    EXPECT_TRUE(s.setCharAt(3, 0));
    EXPECT_STREQ(s.c_str(), ">cd");
    EXPECT_EQ(s.length(), 3);
    EXPECT_EQ(s.charAt(3), 0);
    // Reading out of range, whether negative or at the length, gives 0.
    EXPECT_EQ(s.charAt(-1), 0);
}

TEST(StringBuffer, AppendFromItsOwnText) {
    StringBuffer s("abc");
    s.append(s.c_str());
    EXPECT_STREQ(s.c_str(), "abcabc");
    // s.c_str()+4 points to "bc" in "abcabc", so the insert must read its source before the text
    // moves: "abc" + "bc" + "abc".
    s.insert(3, s.c_str() + 4);
    EXPECT_STREQ(s.c_str(), "abcbcabc");
    s.format("%s-%s", s.c_str(), s.c_str());
    EXPECT_STREQ(s.c_str(), "abcbcabc-abcbcabc");
    // Offset 9 skips "abcbcabc-" and leaves the second copy.
    s.assign(s.c_str() + 9);
    EXPECT_STREQ(s.c_str(), "abcbcabc");
}

TEST(StringBuffer, CutAndTrim) {
    struct Case {
        const char* text;
        char c;
        int mode;
        bool drop;
        const char* expect;
    } cases[] = {
        {"a.b.c", '.', 0, true, "a"},   {"a.b.c", '.', 1, true, "a.b"}, {"a.b.c", '.', 1, false, "a.b."},
        {"a.b.c", '.', 0, false, "a.b.c"}, {"abc", '.', 1, true, "abc"}, {"a.b", '.', 2, true, "a.b"},
    };
    // In the table, mode 0 cuts at the first '.' and mode 1 at the last, and drop false keeps the
    // '.' for mode 1. Mode 0 without drop, mode 2, and a character that is not present all leave
    // the text unchanged.
    for (const auto& c : cases) {
        StringBuffer s(c.text);
        s.cutAtChar(c.c, c.mode, c.drop);
        EXPECT_STREQ(s.c_str(), c.expect) << c.text << " mode " << c.mode << " drop " << c.drop;
    }
    StringBuffer t("\\\\path\\\\");
    // Each trim removes the whole run of the character and returns the buffer, so the calls chain.
    EXPECT_STREQ(t.trimLeft('\\').trimRight('\\').c_str(), "path");
    StringBuffer all("xxx");
    // Trimming every character leaves the empty text.
    EXPECT_STREQ(all.trimRight('x').c_str(), "");
}

// The Windows length modifiers, wide-text conversions and a null text are
// tested on purpose; the compiler's printf checks do not know them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wformat-overflow"  // gcc only
#endif
#pragma GCC diagnostic ignored "-Wformat-extra-args"

TEST(StringBuffer, FormatFollowsArgumentWidths) {
    StringBuffer s;
    long big = 0x123456789L;
    std::size_t sz = 5000000000u;
    long long ll = -9000000000LL;
    // Each conversion reads the width its modifier names: 0x123456789 is 4886718345, and %hhu
    // reads 250 from a single byte.
    EXPECT_TRUE(s.format("%ld|%zu|%lld|%d|%hd|%hhu", big, sz, ll, 7, short(-3), (unsigned char)250));
    EXPECT_STREQ(s.c_str(), "4886718345|5000000000|-9000000000|7|-3|250");
    s.format("%I64d %I32d %Iu", ll, 12, std::size_t(99));
    EXPECT_STREQ(s.c_str(), "-9000000000 12 99");
    // Precision 3 keeps "abc" and width 10 adds 7 spaces in front of it.
    s.format("%10.3s|", "abcdef");
    EXPECT_STREQ(s.c_str(), "       abc|");
    s.format("%-*d|%.*f", 5, 42, 2, 3.14159);
    EXPECT_STREQ(s.c_str(), "42   |3.14");
    s.format("%s", static_cast<const char*>(nullptr));
    EXPECT_STREQ(s.c_str(), "(null)");
    s.format("100%% %c", 'x');
    EXPECT_STREQ(s.c_str(), "100% x");
}

TEST(StringBuffer, FormatWideTextAndRefusedConversions) {
    StringBuffer s;
    const OLECHAR* w = u"\u041C\u043E\u0440\u0435";
    // Both %S and %ls take OLECHAR text and narrow it the same way as the constructor does.
    s.format("%S=%ls", static_cast<const void*>(w), static_cast<const void*>(w));  // NOLINT
    EXPECT_STREQ(s.c_str(), "\xCC\xEE\xF0\xE5=\xCC\xEE\xF0\xE5");
    const OLECHAR unterminated[2] = {u'a', u'b'};
    // Precision limits how far the unterminated array is read: 2 characters for %.2S, and 1
    // character padded to width 5 for %5.1ls.
    s.format("%.2S|%5.1ls|", static_cast<const void*>(unterminated), static_cast<const void*>(unterminated));
    EXPECT_STREQ(s.c_str(), "ab|    a|");
    int n = -1;
    s.format("ab%n|%y|", &n);
    EXPECT_EQ(n, -1);  // nothing written through the pointer
    // %n is not carried out, and the unknown %y is copied literally.
    EXPECT_STREQ(s.c_str(), "ab|%y|");
    StringBuffer keep("kept");
    // A null format returns false and leaves the old text in place.
    EXPECT_FALSE(keep.format(nullptr));
    EXPECT_STREQ(keep.c_str(), "kept");
}

#pragma GCC diagnostic pop

TEST(StringBuffer, FormatLargeValuesGrowWithoutOverrun) {
    StringBuffer s;
    s.format("%f", 1e300);
    // 1e300 printed with %f gives 301 digits, a point and six decimals, so 308 characters, beyond
    // any small first buffer.
    EXPECT_EQ(s.length(), 301 + 7);  // 301 integer digits, '.', six decimals
    EXPECT_EQ(s.c_str()[s.length()], 0);
    std::string long_text(5000, 'q');
    s.format("[%s]", long_text.c_str());
    EXPECT_EQ(s.length(), 5002);
    s.format("%0*d", 3000, 1);
    // Zero padding to width 3000 must grow the buffer to the full width.
    EXPECT_EQ(s.length(), 3000);
}

TEST(StringBuffer, CaseFoldedComparison) {
    StringBuffer s("abc");
    // equals compares without case, for high bytes as well as ASCII.
    EXPECT_TRUE(s.equals("ABC"));
    EXPECT_TRUE(StringBuffer("\xE9").equals("\xC9"));
    EXPECT_TRUE(StringBuffer("\xB8\x9A\x9C").equals("\xA8\x8A\x8C"));
    // A buffer with no text does not equal even the empty text.
    EXPECT_FALSE(StringBuffer().equals(""));
    EXPECT_EQ(StringBuffer("ab").compareN("ab", 5), -1);
    EXPECT_EQ(compareNoCaseN("ab", "ABc", 2), 0);
    EXPECT_EQ(compareNoCaseN("abc", "ab", 3), 1);
    EXPECT_EQ(compareNoCase("a", "B"), -1);
    EXPECT_EQ(compareNoCase("b", "A"), 1);
    EXPECT_EQ(compareNoCase("\xFF", "\xDF"), 0);
    // The word matches when the prefix is followed by a space, the delimiter or the end. "Newark"
    // goes on with 'a', so it compares greater.
    EXPECT_EQ(compareNoCaseWord("new", "New York", 3, ';'), 0);
    EXPECT_EQ(compareNoCaseWord("new", "Newark", 3, ';'), 1);
    EXPECT_EQ(compareNoCaseWord("new", "new;x", 3, ';'), 0);
    EXPECT_EQ(compareNoCaseWord("new", "new", 3, 0), 0);
}

TEST(StringBuffer, NumbersAndDigits) {
    struct Case {
        const char* text;
        bool numeric;
        int value;
    } cases[] = {{"12.7", true, 12}, {"-5", false, 0}, {"", false, 0}, {"3.5", true, 3}, {"007", true, 7}};
    for (const auto& c : cases) {
        StringBuffer s(c.text);
        EXPECT_EQ(s.isNumeric(), c.numeric) << c.text;
        EXPECT_EQ(s.toInt(), c.value) << c.text;
    }
    // isDigits accepts the empty text, while isDigitText needs at least one digit and refuses
    // null.
    EXPECT_TRUE(isDigits(""));
    EXPECT_FALSE(isDigitText(""));
    EXPECT_FALSE(isDigitText(nullptr));
    EXPECT_TRUE(isDigitText("0123"));
    EXPECT_FALSE(isDigits("1.0"));
}

TEST(StringBuffer, Tokenizer) {
    StringBuffer s("a,,b");
    s.setDelimiters(",");
    // Runs of delimiters collapse, so "a,,b" yields only "a" and "b", and after that the empty
    // text at position 4, the length.
    EXPECT_STREQ(s.nextToken().c_str(), "a");
    EXPECT_STREQ(s.nextToken().c_str(), "b");
    EXPECT_STREQ(s.nextToken().c_str(), "");
    EXPECT_EQ(s.tokenPosition(), 4);
    EXPECT_STREQ(s.nextToken().c_str(), "");

    StringBuffer q("x \"a b\" y");
    // The second set marks quotes, and a quoted run keeps its space and its quotes in a single
    // token.
    q.setDelimiters(" ", "\"");
    EXPECT_EQ(q.countTokens(), 3);
    EXPECT_STREQ(q.nextToken().c_str(), "x");
    EXPECT_STREQ(q.nextToken().c_str(), "\"a b\"");
    EXPECT_STREQ(q.nextToken().c_str(), "y");

    // An empty delimiter set changes nothing: the old sets stay in use.
    q.assign("p \"q r\"");
    q.setDelimiters("");
    EXPECT_STREQ(q.nextToken().c_str(), "p");
    EXPECT_STREQ(q.nextToken().c_str(), "\"q r\"");

    StringBuffer t("1;2;3;4");
    t.setDelimiters(";");
    // nextToken(3) skips ahead to the third token. Asking for two more when only one is left gives
    // the empty text without moving, so nextToken(1) still finds "4".
    EXPECT_STREQ(t.nextToken(3).c_str(), "3");
    EXPECT_STREQ(t.nextToken(2).c_str(), "");  // runs out: position stays
    EXPECT_STREQ(t.nextToken(1).c_str(), "4");

    StringBuffer none("whole text");
    EXPECT_EQ(none.countTokens(), 0);
    // With no delimiters set there are no tokens to count, and nextToken returns the whole text.
    EXPECT_STREQ(none.nextToken().c_str(), "whole text");
}

TEST(StringBuffer, FileName) {
    // Both backslash and slash end a folder, and text with neither is returned whole.
    EXPECT_STREQ(StringBuffer::fileName("C:\\a\\b.txt").c_str(), "b.txt");
    EXPECT_STREQ(StringBuffer::fileName("a/b/c").c_str(), "c");
    EXPECT_STREQ(StringBuffer::fileName("plain").c_str(), "plain");
}

TEST(StringBuffer, Dates) {
    SYSTEMTIME st{};
    st.wYear = 2004;
    st.wMonth = 3;
    st.wDay = 5;
    st.wHour = 14;
    st.wMinute = 7;
    st.wSecond = 9;
    DATE d = 0;
    ASSERT_TRUE(SystemTimeToVariantTime(&st, &d));
    // The date pattern comes first, then the time pattern, so the trailing space in "HH:mm:ss "
    // stays at the end.
    StringBuffer s(d, "dd.MM.yyyy", "HH:mm:ss ");
    EXPECT_STREQ(s.c_str(), "05.03.2004 14:07:09 ");
    s.setDateTime(d, "d MMM yy 'at'", "h:mm tt");
    // Quoted 'at' is copied literally, MMM gives the short month name and tt gives the day half.
    EXPECT_STREQ(s.c_str(), "5 Mar 04 at 14:07 PM");

    // "yyyy" pads early years to four digits; "yy" keeps two.
    for (const auto& [year, four, two] : {std::tuple{999, "0999", "99"}, std::tuple{105, "0105", "05"}}) {
        SYSTEMTIME early{};
        early.wYear = WORD(year);
        early.wMonth = 1;
        early.wDay = 2;
        DATE e = 0;
        ASSERT_TRUE(SystemTimeToVariantTime(&early, &e));
        EXPECT_STREQ(StringBuffer(e, "yyyy", nullptr).c_str(), four);
        s.setDateTime(e, "dd.MM.yy", nullptr);
        // Only the first 8 characters are compared, which is the "dd.MM.yy" part.
        EXPECT_EQ(std::string(s.c_str()).substr(0, 8), std::string("02.01.") + two);
    }

    StringBuffer t("Time: ");
    t.setDateTime(d, nullptr, "HH:mm");
    EXPECT_STREQ(t.c_str(), "Time: 14:07");

    StringBuffer bad("x");
    // An out-of-range date fails and clears the buffer, instead of keeping its old text.
    EXPECT_FALSE(bad.setDateTime(1e12, "dd.MM.yyyy", nullptr));
    EXPECT_STREQ(bad.c_str(), "");

    setenv("TZ", "UTC", 1);
    tzset();
    StringBuffer now(0.0, "dd.MM.yyyy", "HH:mm:ss");
    // The value is not fixed, so only the shape is checked: 10 date characters, a space, then 8
    // time characters, 19 in all.
    ASSERT_EQ(now.length(), 19);
    EXPECT_EQ(now.charAt(2), '.');
    EXPECT_EQ(now.charAt(10), ' ');
    EXPECT_EQ(now.charAt(13), ':');
}

// Whichever allocation of nextToken fails, no token is lost: a failed call
// gives the empty text and the next call reads the same token.
TEST(StringBuffer, FailedTokenAllocationKeepsThePosition) {
    for (int nth = 0; nth < 4; ++nth) {
        SCOPED_TRACE(nth);
        StringBuffer s("a,b");
        s.setDelimiters(",", nullptr);
        std::vector<std::string> seen;
        // The fault point is armed with nth, so each pass makes a different allocation fail.
        zl::faults::Arm("toolkit.alloc", nth);
        for (int i = 0; i < 3; ++i) {
            const StringBuffer t = s.nextToken(1);
            // A failed call gives null or empty text and is not recorded. The three calls still
            // have to yield "a" then "b".
            if (t.c_str() != nullptr && *t.c_str() != 0) seen.push_back(t.c_str());
        }
        zl::faults::Disarm("toolkit.alloc");
        EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
    }
}

TEST(StringBuffer, FailedAllocationKeepsText) {
    StringBuffer s("keep me");
    const int cap = s.capacity();
    // The first allocation fails, so the text and the capacity must stay exactly as they were.
    zl::faults::Arm("toolkit.alloc", 0);
    s.append(" and this much longer text that needs a new block");
    EXPECT_STREQ(s.c_str(), "keep me");
    EXPECT_EQ(s.capacity(), cap);
    zl::faults::Arm("toolkit.alloc", 0);
    EXPECT_FALSE(s.format("%s", std::string(2000, 'x').c_str()));
    EXPECT_STREQ(s.c_str(), "keep me");
    zl::faults::Disarm("toolkit.alloc");
    // A fill of 0x7FFFFFFF cannot be allocated, so it returns null and keeps the text.
    EXPECT_EQ(s.fill(0x7FFFFFFF), nullptr);
    EXPECT_STREQ(s.c_str(), "keep me");
    // fill returns the buffer's own storage, filled with spaces to the length asked for.
    EXPECT_EQ(s.fill(3), s.data());
    EXPECT_STREQ(s.c_str(), "   ");
}

}  // namespace
