// GUID text forms and task memory.
#include <gtest/gtest.h>

#include "platform/com.h"
#include "platform/guid.h"

TEST(Guid, TextRoundTrips) {
    const GUID g{0x0123ABCD, 0x4567, 0x89EF, {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10}};
    EXPECT_EQ(zl::GuidToString(g), "{0123ABCD-4567-89EF-FEDC-BA9876543210}");
    EXPECT_EQ(zl::GuidToString(IID_IDispatch), "{00020400-0000-0000-C000-000000000046}");
    OLECHAR buf[39];
    ASSERT_EQ(StringFromGUID2(g, buf, 39), 39);
    EXPECT_EQ(std::u16string(buf), u"{0123ABCD-4567-89EF-FEDC-BA9876543210}");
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
    for (const char16_t* s : bad) {
        GUID g = IID_IUnknown;
        EXPECT_EQ(CLSIDFromString(s, &g), CO_E_CLASSSTRING);
        EXPECT_EQ(IIDFromString(s, &g), CO_E_CLASSSTRING);
        EXPECT_EQ(g, IID_IUnknown);
        std::string narrow(s, s + std::char_traits<char16_t>::length(s));
        EXPECT_FALSE(zl::GuidFromString(narrow, &g)) << narrow;
    }
}

TEST(TaskMemory, AllocReallocFree) {
    auto* p = static_cast<char*>(CoTaskMemAlloc(4));
    ASSERT_NE(p, nullptr);
    std::memcpy(p, "abc", 4);
    p = static_cast<char*>(CoTaskMemRealloc(p, 1000));
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p, "abc");
    EXPECT_EQ(CoTaskMemRealloc(p, 0), nullptr);  // frees
    CoTaskMemFree(nullptr);
}
