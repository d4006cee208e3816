// Tests of LookupText over the registered text server stand-in: defaults,
// retries after failures, the shared buffer, cutting, release and formats.
#include "toolkit/base/TextLookup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "TestStore.h"
#include "interfaces/textserver.h"
#include "platform/com_ptr.h"
#include "platform/comrt.h"
#include "platform/owners.h"
#include "platform/faults.h"
#include "platform/module.h"

using namespace toolkit::base;

namespace {

class TextLookupTest : public PrivateStore {
protected:
    void SetUp() override {
        PrivateStore::SetUp();
        // COM is initialized before the server library is loaded and registered. TearDown pairs it
        // with CoUninitialize and frees the library only after that.
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        // ZL_BUILD_DIR must be set. The ASSERT stops the test here rather than loading a library
        // from a meaningless path.
        const char* build = std::getenv("ZL_BUILD_DIR");
        ASSERT_NE(build, nullptr);
        const std::string lib = std::string(build) + "/lib/libzltextserver.so";
        module_ = LoadLibraryA(lib.c_str());
        ASSERT_NE(module_, 0u);
        // DllRegisterServer records the server's class, so CoCreateInstance and LookupText can
        // create it. ServerMissing undoes this with DllUnregisterServer.
        auto reg = reinterpret_cast<PFN_DllRegisterServer>(GetProcAddress(module_, "DllRegisterServer"));
        ASSERT_NE(reg, nullptr);
        ASSERT_EQ(reg(), S_OK);
        // The server is pointed at the store's folder, while the table itself is written under
        // files(). The last argument 1 overwrites any earlier value.
        setenv("ZL_TEXT_FOLDER", folder().c_str(), 1);
        // The file on disk is "marlin.csv" but the table is named "Marlin.csv". The lookups in
        // every test still find it, so the name is matched without regard to case.
        std::ofstream f(files() / "marlin.csv", std::ios::binary);
        // Each line is "section;number;text" ending in CRLF. The edge cases are a comment line, an
        // escaped \n with a ';' inside the text (3), an empty text (4), a number that is not a
        // number (x), two printf formats, and a 300-character text.
        f << "# route texts\r\n"
          << "ZelmarRoutesList;2;\xD0\x9C\xD0\xB0\xD1\x80\xD1\x88\xD1\x80\xD1\x83\xD1\x82\r\n"  // UTF-8
          << "ZelmarRoutesList;3;Two;parts\\nline\r\n"
          << "ZelmarRoutesList;4;\r\n"
          << "ZelmarRoutesList;x;not a number\r\n"
          << "ZLSchedule;1;Leg %d of %d\r\n"
          << "ZLSchedule;2;Leg %s\r\n"
          << "Long;1;" << std::string(300, 'L') << "\r\n";
        // Closing flushes the whole table before SetTextTable names it, so the server never reads
        // a part-written file.
        f.close();
        SetTextTable("Marlin.csv", "Marlin");
    }
    // The server is released before the table is cleared and the fault points are reset. COM is
    // shut down before the library holding the server's code is freed.
    void TearDown() override {
        ReleaseTextServer();
        SetTextTable(nullptr, nullptr);
        zl::faults::Reset();
        unsetenv("ZL_TEXT_FOLDER");
        CoUninitialize();
        FreeLibrary(module_);
        PrivateStore::TearDown();
    }
    HMODULE module_ = 0;
};

// The cases show that the section matches without regard to case, and that "\\n" in the table
// becomes a newline while the second ';' stays in the text. An empty table text and a missing
// number both give the default, and a null default gives "". Entry 2 comes back not as the table's
// UTF-8 bytes but as the bytes expected here.
TEST_F(TextLookupTest, TranslationsAndDefaults) {
    struct Case {
        const char* section;
        LONG number;
        const char* def;
        const char* expect;
    } cases[] = {
        {"ZelmarRoutesList", 2, "Route Name", "\xCC\xE0\xF0\xF8\xF0\xF3\xF2"},
        {"zelmarroutesList", 3, "x", "Two;parts\nline"},
        {"ZelmarRoutesList", 4, "Empty in table", "Empty in table"},
        {"ZelmarRoutesList", 9, "Missing", "Missing"},
        {"Other", 2, nullptr, ""},
    };
    for (const auto& c : cases) EXPECT_STREQ(LookupText(c.section, c.number, c.def), c.expect) << c.number;
    // After a successful lookup the server stays held, and later lookups reuse it.
    EXPECT_TRUE(HoldsTextServer());
}

// Every lookup returns the same buffer, so the second call overwrites the first text. A caller
// must copy a result before the next lookup.
TEST_F(TextLookupTest, OneBufferCutTo255) {
    const char* first = LookupText("ZelmarRoutesList", 9, "first");
    const char* second = LookupText("ZelmarRoutesList", 9, "second");
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, "second");
    // The 300 'L's of the table come back cut to 255.
    EXPECT_EQ(std::string(LookupText("Long", 1, "")), std::string(255, 'L'));
    // Long;2 is not in the table, so the 400-character default is used, and it is cut to 255 as
    // well.
    EXPECT_EQ(std::string(LookupText("Long", 2, std::string(400, 'd').c_str())), std::string(255, 'd'));
}

TEST_F(TextLookupTest, FailuresFallBackAndAreRetried) {
    // The open point is armed to fail with E_FAIL. The lookup falls back to its default and holds
    // no server, so the failure is not kept.
    zl::faults::Arm("textserver.open", 0, E_FAIL, 100);
    EXPECT_STREQ(LookupText("ZelmarRoutesList", 2, "Route Name"), "Route Name");
    EXPECT_FALSE(HoldsTextServer());
    zl::faults::Disarm("textserver.open");
    // After disarming, the next lookup opens the server again and translates.
    EXPECT_STREQ(LookupText("ZelmarRoutesList", 2, "Route Name"), "\xCC\xE0\xF0\xF8\xF0\xF3\xF2");
    EXPECT_TRUE(HoldsTextServer());

    // A failing text request on a held server also gives the default.
    zl::faults::Arm("textserver.gettext", 0, E_FAIL, 100);
    EXPECT_STREQ(LookupText("ZelmarRoutesList", 2, "Route Name"), "Route Name");
    zl::faults::Disarm("textserver.gettext");

    ReleaseTextServer();
    EXPECT_FALSE(HoldsTextServer());
    // The table file is deleted after the release. The next lookup cannot open a server, gives the
    // default and again holds none.
    std::filesystem::remove(files() / "marlin.csv");
    EXPECT_STREQ(LookupText("ZelmarRoutesList", 2, "Route Name"), "Route Name");  // no table
    EXPECT_FALSE(HoldsTextServer());

    // With no table named at all, the default is still returned.
    SetTextTable(nullptr, nullptr);
    EXPECT_STREQ(LookupText("ZelmarRoutesList", 2, "No table named"), "No table named");
}

// Inside a scope each text is asked of the server once, whatever the
// lookups nested in it; another text (another default too) is asked, and
// after the outermost scope every lookup asks again.
TEST_F(TextLookupTest, AScopeAsksTheServerOnceForEachText) {
    const char* const translated = "\xCC\xE0\xF0\xF8\xF0\xF3\xF2";
    {
        const TextLookupScope outer;
        // This first question inside the outer scope reaches the server, and its answer is kept
        // for the scope.
        EXPECT_STREQ(LookupText("ZelmarRoutesList", 2, "Route Name"), translated);
        zl::faults::Arm("textserver.gettext", 0, E_FAIL, 100);  // any question asked from here fails
        {
            const TextLookupScope inner;
            EXPECT_STREQ(LookupText("ZelmarRoutesList", 2, "Route Name"), translated);
        }
        EXPECT_STREQ(LookupText("ZelmarRoutesList", 2, "Route Name"), translated);
        // A different default counts as a different text. It is asked, the armed point fails it,
        // and the default comes back.
        EXPECT_STREQ(LookupText("ZelmarRoutesList", 2, "Other default"), "Other default");
        EXPECT_STREQ(LookupText("ZelmarRoutesList", 3, "x"), "x");
        EXPECT_STREQ(LookupFormat("ZLSchedule", 1, "Leg %d/%d"), "Leg %d/%d");
    }
    // Once the outermost scope has ended, the lookup asks again. The point is still armed, so only
    // the default is left.
    EXPECT_STREQ(LookupText("ZelmarRoutesList", 2, "Route Name"), "Route Name");
    zl::faults::Disarm("textserver.gettext");
    EXPECT_STREQ(LookupText("ZelmarRoutesList", 2, "Route Name"), translated);
    // Thousands of lookups of three texts inside a scope ask three questions.
    zl::faults::Watch("textserver.gettext");
    {
        const TextLookupScope rows;
        for (int i = 0; i < 3000; ++i) {
            // With i % 2, the loop looks up numbers 2 and 3 of ZelmarRoutesList plus ZLSchedule 1.
            // That is 6000 lookups but only three distinct texts, hence the 3 calls expected
            // below.
            LookupText("ZelmarRoutesList", 2 + i % 2, "Route Name");
            LookupText("ZLSchedule", 1, "Leg %d/%d");
        }
    }
    EXPECT_EQ(zl::faults::Calls("textserver.gettext"), 3);
    zl::faults::Disarm("textserver.gettext");
    const TextLookupScope again;
    // Disarmed, and in a new scope, the table format "Leg %d of %d" is used because its
    // conversions match the default's.
    EXPECT_STREQ(LookupFormat("ZLSchedule", 1, "Leg %d/%d"), "Leg %d of %d");
}

// A table that is no text (a binary file, a table saved as UTF-16) is
// refused by the server as such, whatever texts its bytes might hold, and
// every lookup gives its default.
TEST_F(TextLookupTest, TableThatIsNoTextGivesDefaults) {
    const std::string lines = "ZelmarRoutesList;2;Route\r\n";
    std::string utf16;
    // Following each character with a NUL gives little-endian UTF-16 for these ASCII characters.
    // The "\xFF\xFE" prefix marks that byte order.
    for (char c : lines) utf16 += std::string{c, '\0'};
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"a picture", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)},
        {"a table saved as UTF-16", "\xFF\xFE" + utf16},
        {"a NUL after a whole piece of text", std::string(70000, '#') + "\n" + lines + '\0'},
    };
    for (const auto& c : cases) {
        // The server is released so that the lookup below reopens the file just rewritten.
        ReleaseTextServer();
        // The temporary stream writes the bytes and closes at the end of the statement, before the
        // server opens the file.
        std::ofstream(files() / "marlin.csv", std::ios::binary) << c.bytes;
        ComPtr<ILocalizedTextServer> server;
        ASSERT_EQ(CoCreateInstance(CLSID_LocalizedTextServer, nullptr, CLSCTX_INPROC_SERVER, ILocalizedTextServer::iid,
                                   server.put_void()),
                  S_OK);
        // Opened directly, the server reports LocalizedTextServer_E_NOTTEXT instead of reading any
        // texts from these bytes.
        EXPECT_EQ(server->Open(0, zl::Bstr::FromAnsi("Marlin.csv").get(), zl::Bstr::FromAnsi("Marlin").get()),
                  LocalizedTextServer_E_NOTTEXT)
            << c.what;
        EXPECT_STREQ(LookupText("ZelmarRoutesList", 2, "Route Name"), "Route Name") << c.what;
        EXPECT_FALSE(HoldsTextServer()) << c.what;
    }
}

TEST_F(TextLookupTest, ServerMissing) {
    // Unregistering the class makes creating the server fail. The lookup gives its default and
    // holds nothing.
    auto unreg = reinterpret_cast<PFN_DllUnregisterServer>(GetProcAddress(module_, "DllUnregisterServer"));
    ASSERT_EQ(unreg(), S_OK);
    EXPECT_STREQ(LookupText("ZelmarRoutesList", 2, "Route Name"), "Route Name");
    EXPECT_FALSE(HoldsTextServer());
}

TEST_F(TextLookupTest, FormatsOnlyWithMatchingConversions) {
    EXPECT_STREQ(LookupFormat("ZLSchedule", 1, "Leg %d/%d"), "Leg %d of %d");
    // LookupFormat uses the table's format only when its conversions match those of the default.
    EXPECT_STREQ(LookupFormat("ZLSchedule", 2, "Leg %d"), "Leg %d");  // %s would read an int as a pointer
    struct Case {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"%d items", "%5i things", true},  {"%s %d", "%d %s", false},     {"%ld", "%d", false},
        {"%*d", "%d", false},              {"100%% %x", "%X !", true},    {"%n", "%n", false},
        {"no conversions", "", true},      {"%.2f", "%g", true},          {"%", "%d", false},
    };
    for (const auto& c : cases) EXPECT_EQ(SameConversions(c.a, c.b), c.same) << c.a << " | " << c.b;
}

}  // namespace
