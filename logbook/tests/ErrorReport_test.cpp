#include "ErrorReport.h"

#include <gtest/gtest.h>

#include <regex>

#include "DayStore.h"
#include "TestSupport.h"
#include "toolkit/base/RegistryKeyPath.h"
#include "platform/lasterror.h"

using namespace journal_test;

namespace {

void SetSwitch(DWORD value) {
    HKEY key = 0;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zelmar", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              0);
    RegSetValueExA(key, "LogZLCL", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
    RegCloseKey(key);
}

class ErrorReport : public ::testing::Test {
protected:
    void TearDown() override {
        HKEY key = 0;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zelmar", 0, KEY_ALL_ACCESS, &key) == 0) {
            RegDeleteValueA(key, "LogZLCL");
            RegDeleteValueA(key, "LogFileZLCL");
            RegCloseKey(key);
        }
        logbook::SetErrorBoxHandler(nullptr);
    }
    TempFolder dir;
};

}  // namespace

TEST_F(ErrorReport, NothingWithoutTheSwitchAndTheThreadMark) {
    logbook::DayStore s;
    SetLastError(0);
    EXPECT_EQ(s.Move(0), E_FAIL);  // not open
    EXPECT_EQ(GetLastError(), 0x20000000u);
    // An Open that fails in a nested step reports there and again above.
    const size_t before = s.Errors().Errors().size();
    EXPECT_EQ(s.Open("select * from Logbook", dir.file("missing"), 45000), E_FAIL);
    EXPECT_EQ(s.Errors().Errors().size(), before + 1);
    EXPECT_EQ(s.Errors().Errors().back(), (std::pair<HRESULT, DWORD>(E_FAIL, 0)));
}

TEST_F(ErrorReport, LogLineGoesToTheNamedFile) {
    RegistryKeyPath zelmar(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(zelmar.writeString(nullptr, "LogFileZLCL", "journal.log"));
    ASSERT_TRUE(zelmar.writeString("Pelagonv3\\Enum", "KeyPath", (dir.path() + "\\").c_str()));
    EXPECT_EQ(logbook::GetErrorLogPath(), dir.path() + "\\journal.log");
    SetSwitch(1);
    logbook::DayStore s;
    EXPECT_EQ(s.Move(0), E_FAIL);
    const std::string line = ReadAll(dir.file("journal.log"));
    EXPECT_TRUE(std::regex_match(line, std::regex("Error: \\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d file:CDateRecordset\\.cpp "
                                                  "CDateRecordset::Move line:\\d+ code:20000000 text:'' "
                                                  "hres:0x80004005\n")))
        << line;
    // A full path is taken as it is.
    ASSERT_TRUE(zelmar.writeString(nullptr, "LogFileZLCL", dir.file("other.log").c_str()));
    EXPECT_EQ(logbook::GetErrorLogPath(), dir.file("other.log"));
}

TEST_F(ErrorReport, BoxRetriesAndIgnores) {
    SetSwitch(4);
    std::vector<int> answers = {logbook::IDRETRY, logbook::IDABORT};
    std::vector<std::string> boxes;
    logbook::SetErrorBoxHandler([&](const std::string& text, const char* caption, unsigned style) {
        EXPECT_STREQ(caption, "ZLCL Error");
        EXPECT_EQ(style, 0x42012u);
        boxes.push_back(text);
        const int a = answers.front();
        answers.erase(answers.begin());
        return a;
    });
    logbook::DayStore s;
    EXPECT_EQ(s.Move(0), E_FAIL);  // Retry runs it again, the failure persists, Abort
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].rfind("CDateRecordset.cpp CDateRecordset::Move line:", 0), 0u) << boxes[0];
    answers = {logbook::IDIGNORE};
    EXPECT_EQ(s.Move(0), S_OK);  // Ignore makes it succeed
}
