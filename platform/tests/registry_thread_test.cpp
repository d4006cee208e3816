// The registry from several threads of one process: a transaction holds its
// hive against the process's other threads as against other processes, and
// the thread holding it may change the hive meanwhile.
#include "platform/registry.h"

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "temp_folder.h"

namespace {

class RegistryThreads : public ::testing::Test {
protected:
    void SetUp() override { zl::SetRegistryStorePath(folder_.path().c_str()); }
    void TearDown() override { zl::SetRegistryStorePath(nullptr); }
    TempFolder folder_;
};

DWORD Count(zl::RegistryTransaction& t) {
    DWORD type = 0, v = 0;
    std::string data;
    if (t.QueryValue(HKEY_CURRENT_USER, "Count", "n", &type, &data) == ERROR_SUCCESS && data.size() == 4)
        std::memcpy(&v, data.data(), 4);
    return v;
}

// Threads incrementing one counter through transactions, while others
// write beside them with plain calls: no increment is lost, no call fails.
TEST_F(RegistryThreads, IncrementsFromSeveralThreadsAreAllKept) {
    constexpr int kThreads = 4, kEach = 25;
    std::vector<std::thread> threads;
    std::vector<int> failures(kThreads * 2, 0);
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            for (int j = 0; j < kEach; ++j) {
                zl::RegistryTransaction t;
                const DWORD n = Count(t) + 1;
                failures[i] += t.SetValue(HKEY_CURRENT_USER, "Count", "n", REG_DWORD, &n, 4) != ERROR_SUCCESS;
                failures[i] += t.Commit() != ERROR_SUCCESS;
            }
        });
        threads.emplace_back([&, i] {
            HKEY k = 0;
            failures[kThreads + i] +=
                RegCreateKeyExA(HKEY_CURRENT_USER, "Beside", 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr) != 0;
            for (int j = 0; j < kEach; ++j) {
                const std::string name = std::to_string(i) + "-" + std::to_string(j);
                failures[kThreads + i] += RegSetValueExA(k, name.c_str(), 0, REG_DWORD,
                                                         reinterpret_cast<const BYTE*>(&j), 4) != ERROR_SUCCESS;
            }
            RegCloseKey(k);
        });
    }
    for (auto& t : threads) t.join();
    for (int f : failures) EXPECT_EQ(f, 0);
    zl::RegistryTransaction t;
    EXPECT_EQ(Count(t), DWORD(kThreads * kEach));
    HKEY k = 0;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Beside", 0, KEY_READ, &k), ERROR_SUCCESS);
    DWORD values = 0;
    RegQueryInfoKeyA(k, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                     nullptr);
    EXPECT_EQ(values, DWORD(kThreads * kEach));
    RegCloseKey(k);
}

// The thread that holds a hive through its transaction changes it with a
// plain call and opens a second transaction on it: neither waits for the
// first; the first still commits, on top of what the thread did.
TEST_F(RegistryThreads, TheHoldingThreadMayChangeTheHiveMeanwhile) {
    zl::RegistryTransaction outer;
    ASSERT_FALSE(outer.KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Held"));
    ASSERT_EQ(outer.SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Held", "outer", "1"), ERROR_SUCCESS);
    HKEY k = 0;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Plain", 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(k);
    {
        zl::RegistryTransaction inner;
        ASSERT_EQ(inner.SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Held", "inner", "1"), ERROR_SUCCESS);
        ASSERT_EQ(inner.Commit(), ERROR_SUCCESS);
    }
    // Another thread waits for the outer batch.
    std::thread other([] {
        HKEY o = 0;
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Other", 0, nullptr, 0, KEY_WRITE, nullptr, &o, nullptr);
        RegCloseKey(o);
    });
    ASSERT_EQ(outer.Commit(), ERROR_SUCCESS);
    other.join();
    zl::RegistryTransaction t;
    EXPECT_EQ(t.QueryString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Held", "outer"), "1");
    EXPECT_EQ(t.QueryString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Held", "inner"), "1");
    EXPECT_TRUE(t.KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Plain"));
    EXPECT_TRUE(t.KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Other"));
}

}  // namespace
