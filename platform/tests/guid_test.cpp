// GUID text forms and task memory.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>

#include <gtest/gtest.h>

#include "platform/com.h"
#include "platform/guid.h"

// The 38-character text form is braced, dashed and upper-case hex, and the same GUID printed with
// lower-case digits must parse back to an equal value, so parsing ignores case.
TEST(Guid, TextRoundTrips) {
    const GUID g{0x0123ABCD, 0x4567, 0x89EF, {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10}};
    EXPECT_EQ(zl::GuidToString(g), "{0123ABCD-4567-89EF-FEDC-BA9876543210}");
    EXPECT_EQ(zl::GuidToString(IID_IDispatch), "{00020400-0000-0000-C000-000000000046}");
    // Holds the 38 characters plus the terminator, and StringFromGUID2 counts that terminator in
    // what it returns, hence 39.
    OLECHAR buf[39];
    ASSERT_EQ(StringFromGUID2(g, buf, 39), 39);
    EXPECT_EQ(std::u16string(buf), u"{0123ABCD-4567-89EF-FEDC-BA9876543210}");
    // One unit too short for the terminator, so nothing is written and 0 comes back.
    EXPECT_EQ(StringFromGUID2(g, buf, 38), 0);

    GUID back{};
    ASSERT_EQ(CLSIDFromString(buf, &back), S_OK);
    EXPECT_EQ(back, g);
    ASSERT_TRUE(zl::GuidFromString("{0123abcd-4567-89ef-fedc-ba9876543210}", &back));
    EXPECT_EQ(back, g);

    LPOLESTR text = nullptr;
    ASSERT_EQ(StringFromCLSID(g, &text), S_OK);
    EXPECT_EQ(std::u16string(text), std::u16string(buf));
    CoTaskMemFree(text);
    // A null string is accepted and yields GUID_NULL rather than an error.
    ASSERT_EQ(IIDFromString(nullptr, &back), S_OK);
    EXPECT_EQ(back, GUID_NULL);
}

TEST(Guid, RefusesTextThatIsNotAGuid) {
    const char16_t* bad[] = {
        u"",
        u"0123ABCD-4567-89EF-FEDC-BA9876543210",
        u"{0123ABCD-4567-89EF-FEDC-BA9876543210",
        u"{0123ABCD-4567-89EF-FEDC-BA9876543210}x",
        u"{0123ABCD-4567-89EF-FEDCBA9876543210-}",
        u"{0123ABCG-4567-89EF-FEDC-BA9876543210}",
        u"{ 123ABCD-4567-89EF-FEDC-BA9876543210}",
        u"{0123ABCD+4567-89EF-FEDC-BA9876543210}",
        u"Some.ProgID",
    };
    // Each bad string breaks one part of the form: empty, braces missing, trailing text, a dash
    // moved, a non-hex digit, a space, a plus for a dash, or a ProgID.
    for (const char16_t* s : bad) {
        // Seeded with a known value so that any write by a failing parser shows up in the check
        // below.
        GUID g = IID_IUnknown;
        EXPECT_EQ(CLSIDFromString(s, &g), CO_E_CLASSSTRING);
        EXPECT_EQ(IIDFromString(s, &g), CO_E_CLASSSTRING);
        EXPECT_EQ(g, IID_IUnknown);
        // All the test strings are ASCII, so copying unit by unit keeps the text unchanged.
        std::string narrow(s, s + std::char_traits<char16_t>::length(s));
        EXPECT_FALSE(zl::GuidFromString(narrow, &g)) << narrow;
    }
}

// Places text so that it ends where readable memory ends.
template <class Char>
class AtPageEnd {
public:
    // Maps two pages and makes the second inaccessible, then copies the text so its last unit sits
    // right before that page. For example, with 4096-byte pages and 38 chars the text starts at
    // offset 4058, so reading even one unit past the end faults.
    explicit AtPageEnd(std::basic_string_view<Char> text) {
        page_ = size_t(sysconf(_SC_PAGESIZE));
        base_ = static_cast<char*>(mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        mprotect(base_ + page_, page_, PROT_NONE);
        start_ = reinterpret_cast<Char*>(base_ + page_) - text.size();
        std::copy(text.begin(), text.end(), start_);
    }
    // Both pages go together because they came from one mapping.
    ~AtPageEnd() { munmap(base_, 2 * page_); }
    const Char* data() const { return start_; }

private:
    size_t page_;
    char* base_;
    Char* start_;
};

TEST(Guid, ADashWhereADigitBelongsReadsNothingPastTheText) {
    // Dashes where digits belong: a parser that skips dashes as it meets them
    // walks past the 38 characters.
    for (const std::string_view text : {"{A8A00DA0-0DA0-0DA0-0A0D-DA0DA0-0DA0-}", "{A8A00DA0-0DA0-0DA0-0A0D--DA0DA0DA0D0}",
                                        "{A8A00DA0--DA0-0DA0-0A0D-DA0DA0DA0D0-}"}) {
        // Each string has the length of a valid braced GUID, so length alone cannot reject it and
        // only the dash positions are wrong.
        ASSERT_EQ(text.size(), 38u);
        AtPageEnd<char> narrow(text);
        GUID g = IID_IUnknown;
        // The view ends at the inaccessible page, so a parser that reads a 39th char crashes
        // instead of returning false.
        EXPECT_FALSE(zl::GuidFromString(std::string_view(narrow.data(), 38), &g)) << text;
        EXPECT_EQ(g, IID_IUnknown);
        // The wide form ends with its terminator at the end of the memory.
        std::u16string wide(text.begin(), text.end());
        // The wide parser reads up to the terminator, so the terminator is the last unit before
        // the inaccessible page.
        wide.push_back(u'\0');
        AtPageEnd<char16_t> ole(wide);
        EXPECT_EQ(CLSIDFromString(ole.data(), &g), CO_E_CLASSSTRING) << text;
        EXPECT_EQ(g, IID_IUnknown);
    }
}

TEST(TaskMemory, AllocReallocFree) {
    auto* p = static_cast<char*>(CoTaskMemAlloc(4));
    ASSERT_NE(p, nullptr);
    std::memcpy(p, "abc", 4);
    // Growing from 4 to 1000 bytes must keep the first 4, which include the terminator of "abc".
    p = static_cast<char*>(CoTaskMemRealloc(p, 1000));
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p, "abc");
    EXPECT_EQ(CoTaskMemRealloc(p, 0), nullptr);  // frees
    // Freeing null must not crash.
    CoTaskMemFree(nullptr);
}
