// What a run takes for its own at a path it noted as made: only what the
// file layer made there for it.  A file another program made there, before
// the note (it made it first, after this run looked and found none) or
// after it, is not the run's, and a failed run's removal leaves it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host.h"
#include "platform/files.h"
#include "platform/handles.h"

namespace {

namespace fs = std::filesystem;

class MadeClaims : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("made-claims-" + std::to_string(::getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }
    std::string Path(const char* leaf) const { return (folder_ / leaf).string(); }
    // Another program's file: written without the file layer, so this
    // process is not told of it.
    static void OtherProgramMakes(const std::string& path) { std::ofstream(path) << "another program's\n"; }

    fs::path folder_;
};

TEST_F(MadeClaims, ANotedPathIsTheRunsOnlyWhereTheFileLayerMadeItsFile) {
    // Made by another program after this run looked, before it noted the path.
    const std::string before = Path("before.arc");
    OtherProgramMakes(before);
    host::NoteMade(before);
    // Noted first, made by another program afterwards.
    const std::string after = Path("after.arc");
    host::NoteMade(after);
    OtherProgramMakes(after);
    // Noted, then made by this run through the file layer.
    const std::string own = Path("own.arc");
    host::NoteMade(own);
    const HANDLE h = CreateFileA(own.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, 0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);

    EXPECT_FALSE(host::MadeByThisRun(before));
    EXPECT_FALSE(host::MadeByThisRun(after));
    EXPECT_TRUE(host::MadeByThisRun(own));

    host::RemoveMade();
    EXPECT_TRUE(fs::exists(before));
    EXPECT_TRUE(fs::exists(after));
    EXPECT_FALSE(fs::exists(own));
}

}  // namespace
