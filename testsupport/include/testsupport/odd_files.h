// Things that are no regular file, for tests of code that must refuse one
// where it expects a regular file (never following, opening or making
// through it): each with what it is in words and its maker at a path.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

struct OddFile {
    const char* what;  // "a symbolic link", "a FIFO", "a folder"
    std::function<bool(const std::string& at)> make;  // false when it could not be made
};

// The link points at `linkTarget`, which a test checks is never made.
inline std::vector<OddFile> OddFiles(const std::string& linkTarget) {
    return {
        {"a symbolic link",
         [linkTarget](const std::string& at) {
             std::error_code ec;
             std::filesystem::create_symlink(linkTarget, at, ec);
             return !ec;
         }},
        {"a FIFO", [](const std::string& at) { return ::mkfifo(at.c_str(), 0666) == 0; }},
        {"a folder", [](const std::string& at) { return std::filesystem::create_directory(at); }},
    };
}

}  // namespace testsupport
