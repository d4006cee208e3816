// A private registry store and scratch folder for one test, removed afterwards.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "platform/registry.h"

class PrivateStore : public ::testing::Test {
protected:
    void SetUp() override {
        static std::atomic<int> serial{0};
        dir_ = std::filesystem::temp_directory_path() /
               ("zlbase_" + std::to_string(::getpid()) + "_" + std::to_string(serial++));
        std::filesystem::create_directories(dir_ / "registry");
        std::filesystem::create_directories(dir_ / "files");
        zl::SetRegistryStorePath((dir_ / "registry").c_str());
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    // The scratch folder in Windows form with a trailing backslash.
    std::string folder() const { return (dir_ / "files").string() + "\\"; }
    std::filesystem::path files() const { return dir_ / "files"; }

    std::filesystem::path dir_;
};
