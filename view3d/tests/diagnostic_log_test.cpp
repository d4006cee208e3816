// The diagnostic log file and the host-program path helpers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "DiagnosticLog.h"
#include "platform/files.h"
#include "platform/handles.h"

namespace view3d {
namespace {

namespace fs = std::filesystem;

// Converts a backslash path from the helpers under test into the native form, so std::filesystem
// can check the files they name.
std::string Native(const std::string& windowsPath) { return zl::ToNativePath(windowsPath.c_str()); }

// Truncates first, so the file holds exactly n bytes afterwards; the tests use it to put a log at,
// or one byte past, the size limit.
void WriteBytes(const fs::path& path, size_t n) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << std::string(n, 'x');
}

class DiagnosticLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the trailing XXXXXX in place, so it needs the string's own writable
        // buffer; each test gets a fresh folder, removed whole in TearDown.
        std::string t = (fs::temp_directory_path() / "view3d-log-XXXXXX").string();
        ASSERT_NE(mkdtemp(t.data()), nullptr);
        dir = t;
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(DiagnosticLogTest, PrepareCreatesKeepsOrRecreatesBySize) {
    const fs::path log = dir / "Dn.log";
    PrepareDiagnosticLog(log.string());
    ASSERT_TRUE(fs::exists(log));
    EXPECT_EQ(fs::file_size(log), 0u);
    // One byte over kDiagnosticLogLimit makes Prepare empty the log; a log of exactly the limit,
    // two steps on, is kept as it is.
    WriteBytes(log, size_t(kDiagnosticLogLimit) + 1);
    PrepareDiagnosticLog(log.string());
    EXPECT_EQ(fs::file_size(log), 0u);
    WriteBytes(log, size_t(kDiagnosticLogLimit));
    PrepareDiagnosticLog(log.string());
    EXPECT_EQ(fs::file_size(log), size_t(kDiagnosticLogLimit));
    PrepareDiagnosticLog((dir / "missing-folder" / "Dn.log").string());  // cannot be created: nothing happens
    // Not even the missing parent folder is made.
    EXPECT_FALSE(fs::exists(dir / "missing-folder"));
}

// The log lies in a work folder of its own, not beside the program: a
// "Dn.log" there is not the engines' and stays as it is.
TEST_F(DiagnosticLogTest, EnginesShareOneLogAndTheLastClosesIt) {
    const fs::path beside = Native(HostProgramFilePath("Dn.log"));
    // Whatever was beside the program before opening, present or absent, must be the same
    // afterwards.
    const bool besideBefore = fs::exists(beside);
    ASSERT_EQ(OpenDiagnosticLog(), 1);
    const std::string expected = DiagnosticLogPath();
    const fs::path log = Native(expected);
    EXPECT_EQ(log.filename(), "Dn.log");
    // rfind from position 0 is a starts-with test: the log's folder name begins with the prefix,
    // and that folder sits directly in the temp folder.
    EXPECT_EQ(log.parent_path().filename().string().rfind("bathyscope-log-", 0), 0u) << log;
    EXPECT_EQ(log.parent_path().parent_path(), fs::path(zl::NativeTempFolder()));
    ASSERT_TRUE(fs::exists(log));
    EXPECT_EQ(fs::exists(beside), besideBefore);
    WriteBytes(log, 1000);
    EXPECT_EQ(ClearDiagnosticLog(), 1);
    EXPECT_EQ(fs::file_size(log), 0u);
    // A second engine takes nothing over: closing the first leaves the log working.
    ASSERT_EQ(OpenDiagnosticLog(), 1);
    // Opens are counted: closing one of two returns 0 and keeps both the path and the file.
    EXPECT_EQ(CloseDiagnosticLog(), 0);
    EXPECT_EQ(DiagnosticLogPath(), expected);
    WriteBytes(log, 10);
    EXPECT_EQ(ClearDiagnosticLog(), 1);
    EXPECT_EQ(fs::file_size(log), 0u);
    // The last close takes the log and its folder away.
    EXPECT_EQ(CloseDiagnosticLog(), 0);
    EXPECT_EQ(DiagnosticLogPath(), "");
    EXPECT_FALSE(fs::exists(log.parent_path()));
    // Closing once more than opened returns 1.
    EXPECT_EQ(CloseDiagnosticLog(), 1);
    EXPECT_EQ(ClearDiagnosticLog(), 1);  // no log: nothing happens
}

TEST(HostPathTest, Table) {
    struct {
        const char* program;
        const char* file;
        const char* expected;
    } cases[] = {
        {"C:\\Nav\\host.exe", "sp.dll", "C:\\Nav\\sp.dll"},
        {"C:\\host.exe", "Dn.log", "C:\\Dn.log"},
        {"host.exe", "sp.dll", "sp.dll"},
    };
    // The file takes the place of everything after the program's last backslash; a program path
    // with no backslash yields the file name alone.
    for (const auto& c : cases) EXPECT_EQ(ProgramFilePath(c.program, c.file), c.expected) << c.program;
    EXPECT_EQ(EnsureTrailingBackslash(""), "");
    EXPECT_EQ(EnsureTrailingBackslash("C:\\a\\"), "C:\\a\\");
    EXPECT_EQ(EnsureTrailingBackslash("C:\\a"), "C:\\a\\");
    const std::string folder = HostProgramFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '\\');
    EXPECT_TRUE(fs::exists(Native(folder)));
}

TEST_F(DiagnosticLogTest, SeekOrigins) {
    const fs::path path = dir / "f.bin";
    WriteBytes(path, 10);
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, 0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Origin 2 moves to the end (offset 10 for 10 bytes) and origin 0 to the start, each returning
    // 0; origin 1 and a closed handle return 1.
    EXPECT_EQ(SeekFileStartOrEnd(h, 2), 0);
    // A zero move from FILE_CURRENT reads the position without changing it.
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 10u);
    EXPECT_EQ(SeekFileStartOrEnd(h, 0), 0);
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 0u);
    EXPECT_EQ(SeekFileStartOrEnd(h, 1), 1);
    CloseHandle(h);
    EXPECT_EQ(SeekFileStartOrEnd(h, 0), 1);
}

}  // namespace
}  // namespace view3d
