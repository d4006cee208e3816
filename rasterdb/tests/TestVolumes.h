// Test support: a temporary folder holding generated HCRF volumes.
#pragma once

#include <filesystem>
#include <random>
#include <string>

#include "testsupport/hcrfgen.h"

struct TempFolder {
    TempFolder() {
        std::random_device rd;
        path = std::filesystem::temp_directory_path() / ("hcrf-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(path);
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string sub(const std::string& name) const { return (path / name).string(); }
    std::filesystem::path path;
};

// Volumes of the standard set, written once per test process and removed at its end.
inline const TempFolder& StandardSet() {
    static TempFolder folder;
    static const bool written = [] {
        hcrfgen::WriteStandardSet(folder.path.string());
        return true;
    }();
    (void)written;
    return folder;
}
