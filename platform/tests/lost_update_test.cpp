// The lost-update detector (testsupport/lost_update.h) over the platform's
// stores: a registry value (one hive, and two hives committed together)
// and a settings file's keys, each beside a writer held at every step of
// its change, hung, or with its lock files removed.
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/faults.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "temp_folder.h"
#include "testsupport/lost_update.h"

namespace {

class LostUpdates : public ::testing::Test {
protected:
    void TearDown() override {
        zl::faults::Reset();
        zl::SetRegistryStorePath(nullptr);
    }
    void FreshStore() {
        std::filesystem::remove_all(store_);
        std::filesystem::create_directories(store_);
        zl::SetRegistryStorePath(store_.c_str());
    }

    TempFolder folder_;
    const std::string store_ = folder_.path() + "/registry";
};

constexpr const char* kCounter = "SOFTWARE\\Counter";

// The counter of a hive through the store as a fresh reader sees it; -1
// when it cannot be read.
int Counter(HKEY root) {
    DWORD v = 0, size = sizeof v, type = 0;
    HKEY k = 0;
    if (RegOpenKeyExA(root, kCounter, 0, KEY_READ, &k) != ERROR_SUCCESS) return -1;
    const LONG r = RegQueryValueExA(k, "n", nullptr, &type, reinterpret_cast<BYTE*>(&v), &size);
    RegCloseKey(k);
    return r == ERROR_SUCCESS && type == REG_DWORD ? int(v) : -1;
}

// Reads the counter through the transaction and records it one higher.
bool Increment(zl::RegistryTransaction& t, HKEY root) {
    DWORD type = 0, v = 0;
    std::string data;
    if (t.QueryValue(root, kCounter, "n", &type, &data) != ERROR_SUCCESS || data.size() != 4) return false;
    std::memcpy(&v, data.data(), 4);
    ++v;
    return t.SetValue(root, kCounter, "n", REG_DWORD, &v, 4) == ERROR_SUCCESS;
}

std::string CounterLost(HKEY root, const char* hive, const bool acknowledged[2]) {
    const int want = int(acknowledged[0]) + int(acknowledged[1]), n = Counter(root);
    return n == want ? "" : std::string(hive) + " n=" + std::to_string(n) + " after " + std::to_string(want) +
                                " acknowledged increments";
}

const std::vector<std::string> kRegistrySteps = {"",
                                                 "registry.open",
                                                 "registry.write",
                                                 "registry.flush",
                                                 "registry.close",
                                                 "registry.rename"};

TEST_F(LostUpdates, RegistryValue) {
    const testsupport::LostUpdateStore store{
        "a registry value",
        [&] {
            FreshStore();
            const DWORD zero = 0;
            HKEY k = 0;
            ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kCounter, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
                      ERROR_SUCCESS);
            ASSERT_EQ(RegSetValueExA(k, "n", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&zero), 4), ERROR_SUCCESS);
            RegCloseKey(k);
        },
        [](int, const std::function<void()>& between) {
            zl::RegistryTransaction t;
            if (!Increment(t, HKEY_LOCAL_MACHINE)) return false;
            between();
            return t.Commit() == ERROR_SUCCESS;
        },
        [&](const bool acknowledged[2]) {
            zl::SetRegistryStorePath(store_.c_str());
            return CounterLost(HKEY_LOCAL_MACHINE, "HKLM", acknowledged);
        },
        [&] { return std::vector<std::string>{store_ + "/HKLM.lock"}; },
        kRegistrySteps,
        {"registry.wait", "share.wait"}};
    testsupport::RunLostUpdateDetector(store);
}

// One commit of both hives: neither hive may lose an increment, and the
// two may never disagree.
TEST_F(LostUpdates, RegistryValuesOfBothHivesCommittedTogether) {
    const testsupport::LostUpdateStore store{
        "registry values of both hives",
        [&] {
            FreshStore();
            const DWORD zero = 0;
            for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
                HKEY k = 0;
                ASSERT_EQ(RegCreateKeyExA(root, kCounter, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
                          ERROR_SUCCESS);
                ASSERT_EQ(RegSetValueExA(k, "n", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&zero), 4), ERROR_SUCCESS);
                RegCloseKey(k);
            }
        },
        [](int, const std::function<void()>& between) {
            zl::RegistryTransaction machine, user;
            if (!Increment(machine, HKEY_LOCAL_MACHINE) || !Increment(user, HKEY_CURRENT_USER)) return false;
            between();
            return zl::RegistryTransaction::CommitTogether(machine, user) == ERROR_SUCCESS;
        },
        [&](const bool acknowledged[2]) {
            zl::SetRegistryStorePath(store_.c_str());
            return CounterLost(HKEY_LOCAL_MACHINE, "HKLM", acknowledged) +
                   CounterLost(HKEY_CURRENT_USER, "HKCU", acknowledged);
        },
        [&] { return std::vector<std::string>{store_ + "/HKLM.lock", store_ + "/HKCU.lock"}; },
        kRegistrySteps,
        {"registry.wait", "share.wait"}};
    testsupport::RunLostUpdateDetector(store);
}

// Each writer changes a key of its own section, as two programs keep their
// own settings in one file: the file is the lock, so a cleaner removing it
// removes the settings too, and what matters is that no acknowledged key
// goes with a writer that held the removed file.
TEST_F(LostUpdates, SettingsFileKeys) {
    const std::string file = folder_.path() + "/settings.ini";
    const auto section = [](int who) { return "Writer" + std::to_string(who); };
    const testsupport::LostUpdateStore store{
        "a settings file",
        [&] {
            std::filesystem::remove(file);
            ASSERT_TRUE(WritePrivateProfileStringA("Other", "kept", "1", file.c_str()));
        },
        [&](int who, const std::function<void()>& between) {
            const UINT n = GetPrivateProfileIntA(section(who).c_str(), "n", 0, file.c_str());
            between();
            return WritePrivateProfileStringA(section(who).c_str(), "n", std::to_string(n + 1).c_str(), file.c_str()) !=
                   FALSE;
        },
        [&](const bool acknowledged[2]) {
            std::string lost;
            for (int who = 0; who < 2; ++who)
                if (acknowledged[who] && GetPrivateProfileIntA(section(who).c_str(), "n", 0, file.c_str()) != 1)
                    lost += "[" + section(who) + "] n=1 ";
            return lost;
        },
        [&] { return std::vector<std::string>{file}; },
        {"", "profile.open", "profile.write", "profile.flush", "profile.close", "profile.rename"},
        {"profile.wait", "share.wait"}};
    testsupport::RunLostUpdateDetector(store);
}

}  // namespace
