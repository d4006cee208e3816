// A test executable that needs files of the repository's test data names
// them once, at namespace scope:
//   const bool kHasData = testsupport::RequireTestData({testsupport::S58Folder() + "/AA400012/..."});
// When one is missing, the executable names it and ends with a failure
// before any test runs, so no test goes on with what did not open.  (A fatal
// failure in the environment would only skip the tests, and a skip passes.)
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

class RequiredTestData : public ::testing::Environment {
public:
    explicit RequiredTestData(std::vector<std::string> paths) : paths_(std::move(paths)) {}
    void SetUp() override {
        bool missing = false;
        for (const std::string& path : paths_) {
            if (std::filesystem::exists(path)) continue;
            std::fprintf(stderr, "missing test data file %s\n", path.c_str());
            missing = true;
        }
        if (missing) std::exit(1);
    }

private:
    std::vector<std::string> paths_;
};

inline bool RequireTestData(std::vector<std::string> paths) {
    ::testing::AddGlobalTestEnvironment(new RequiredTestData(std::move(paths)));
    return true;
}

}  // namespace testsupport
