// The overlay's traced calls: a failure raised inside is traced and answered
// E_FAIL, while running out of memory reaches the COM boundary as
// E_OUTOFMEMORY (and is traced as well).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include "Settings.h"
#include "platform/com_call.h"
#include "platform/files.h"
#include "platform/registry.h"

namespace {

// A fixture giving each test an empty folder named by the process ID. The registry store and the
// KeyPath value both point at that folder, so error.log is written where Log() reads it.
class TracedCallTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process ID keeps parallel test processes apart, and remove_all clears anything a
        // crashed earlier run left behind.
        folder_ = std::filesystem::temp_directory_path() / ("radar-settings-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        // This call comes before the registry writes below, because those writes go into the store
        // it names.
        zl::SetRegistryStorePath(folder_.c_str());
        // The diagnostic log goes to the test's folder.
        HKEY key = 0;
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zelmar\\Pelagonv3\\Enum", 0, nullptr, 0, KEY_ALL_ACCESS,
                        nullptr, &key, nullptr);
        const std::string where = zl::FromNativePath(folder_.c_str());
        RegSetValueExA(key, "KeyPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(where.c_str()),
                       DWORD(where.size() + 1));
        RegCloseKey(key);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    // Reads the whole log as bytes. If the file is missing, the result is empty, so a search in it
    // counts as "not traced".
    std::string Log() const {
        std::ifstream in(folder_ / "error.log", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::filesystem::path folder_;
};

TEST_F(TracedCallTest, NoMemoryReachesTheComBoundary) {
    // Each row gives a body that returns or throws, the HRESULT expected at the COM boundary, and
    // whether the trace line should appear.
    const struct {
        const char* what;
        HRESULT (*body)();
        HRESULT expected;
        bool traced;
    } cases[] = {
        {"returned", [] { return S_FALSE; }, S_FALSE, false},
        {"returned failure", []() -> HRESULT { return E_INVALIDARG; }, E_INVALIDARG, false},
        {"no memory", []() -> HRESULT { throw std::bad_alloc(); }, E_OUTOFMEMORY, true},
        {"other failure", []() -> HRESULT { throw std::runtime_error("registry"); }, E_FAIL, true},
    };
    for (const auto& c : cases) {
        // Removing the log before each case stops a trace from the previous case from counting for
        // this one.
        std::filesystem::remove(folder_ / "error.log");
        // ComCall wraps TracedCall, so a bad_alloc that TracedCall passes on is turned into
        // E_OUTOFMEMORY at the boundary.
        EXPECT_EQ(zl::ComCall([&] { return radar::TracedCall("CRadome::put_Property Echo_RANGE", c.body); }),
                  c.expected)
            << c.what;
        // A failure that is returned (E_INVALIDARG) is expected untraced; only thrown failures
        // leave this line in the log.
        EXPECT_EQ(Log().find(" CRadome::put_Property Echo_RANGE\r\n") != std::string::npos, c.traced) << c.what;
    }
}

}  // namespace
