// Small helpers shared by the log book tests: a private temporary folder,
// VARIANT makers and file reading (owners of BSTRs and VARIANTs: zl::Bstr,
// zl::Variant).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "logbook/Variants.h"
#include "platform/oleauto.h"
#include "platform/owners.h"
#include "platform/registry.h"

namespace journal_test {

// Every test process gets a private registry store, removed at its end.
class PrivateRegistry : public ::testing::Environment {
public:
    void SetUp() override {
        char tmpl[] = "/tmp/journal_registryXXXXXX";
        path_ = mkdtemp(tmpl);
        zl::SetRegistryStorePath(path_.c_str());
    }
    void TearDown() override { std::filesystem::remove_all(path_); }

private:
    std::string path_;
};
inline ::testing::Environment* const kPrivateRegistry = ::testing::AddGlobalTestEnvironment(new PrivateRegistry);

class TempFolder {
public:
    // A new folder in `base`.
    explicit TempFolder(const std::string& base = "/tmp") {
        std::string tmpl = base + "/journal_testXXXXXX";
        path_ = mkdtemp(tmpl.data());
    }
    ~TempFolder() { std::filesystem::remove_all(path_); }
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
inline void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline VARIANT I4(LONG v) { return logbook::VarI4(v); }
inline VARIANT I2(SHORT v) { return logbook::VarI2(v); }
inline VARIANT R8(double v) { return logbook::VarR8(v); }
inline VARIANT Date(double v) { return logbook::VarDate(v); }

}  // namespace journal_test
