// Several processes on one registry store and on one settings file, round
// after round for as long as ZL_STRESS_SECONDS says (a few seconds in every
// test run), each round checked: every batch whole, every count exact,
// every acknowledged key kept.  Each test ends with one summary line,
// "STRESS <name>: rounds=… checks=… failures=…".
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/com_call.h"

#include "platform/files.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "temp_folder.h"
#include "testsupport/fault_sweep.h"
#include "testsupport/process.h"

namespace {

using Clock = std::chrono::steady_clock;

// Runs `body(index)` in `n` forked processes that start together; the
// number of those that ended with exit code 0.
int RunTogether(int n, const std::function<int(int)>& body) {
    int ok = 0;
    for (int code : testsupport::RunTogether(n, body)) ok += code == 0;
    return ok;
}

DWORD ReadCount(zl::RegistryTransaction& t, const char* key, const char* name) {
    DWORD type = 0, v = 0;
    std::string data;
    if (t.QueryValue(HKEY_CURRENT_USER, key, name, &type, &data) == ERROR_SUCCESS && data.size() == 4)
        std::memcpy(&v, data.data(), 4);
    return v;
}

// Writers increment a counter and, in the same batch, its mirror in another
// key and a log of who made it; a reader checks, in its own transactions,
// that counter and mirror always agree.  After each round the counter is
// exactly the number of batches made.
TEST(StoreStress, RegistryReadModifyWriteFromSeveralProcesses) {
    TempFolder folder;
    zl::SetRegistryStorePath(folder.path().c_str());
    constexpr int kWriters = 4, kEach = 25;
    const auto end = Clock::now() + std::chrono::seconds(testsupport::StressSeconds());
    int rounds = 0, checks = 0, failures = 0;
    while (Clock::now() < end || rounds == 0) {
        ++rounds;
        const int done = RunTogether(kWriters + 1, [&](int index) {
            if (index == kWriters) {  // the reader
                for (int i = 0; i < kEach * 2; ++i) {
                    zl::RegistryTransaction t;
                    if (ReadCount(t, "Stress\\Count", "n") != ReadCount(t, "Stress\\Mirror", "n")) return 1;
                }
                return 0;
            }
            for (int i = 0; i < kEach; ++i) {
                zl::RegistryTransaction t;
                const DWORD n = ReadCount(t, "Stress\\Count", "n") + 1;
                const std::string who = std::to_string(index) + "-" + std::to_string(i);
                if (t.SetValue(HKEY_CURRENT_USER, "Stress\\Count", "n", REG_DWORD, &n, 4) ||
                    t.SetValue(HKEY_CURRENT_USER, "Stress\\Mirror", "n", REG_DWORD, &n, 4) ||
                    t.SetString(HKEY_CURRENT_USER, "Stress\\Log", std::to_string(n).c_str(), who.c_str()) ||
                    t.Commit())
                    return 2;
            }
            return 0;
        });
        ++checks;
        failures += done != kWriters + 1;
        zl::SetRegistryStorePath(folder.path().c_str());  // as a fresh process reads it
        zl::RegistryTransaction t;
        const DWORD expected = DWORD(rounds * kWriters * kEach);
        const DWORD n = ReadCount(t, "Stress\\Count", "n"), mirror = ReadCount(t, "Stress\\Mirror", "n");
        std::vector<std::string> log;
        t.SubKeys(HKEY_CURRENT_USER, "Stress", &log);
        DWORD type = 0;
        std::string last;
        checks += 3;
        failures += n != expected;
        failures += mirror != expected;
        // Every batch whole: one log entry for every count, none twice.
        failures += t.QueryValue(HKEY_CURRENT_USER, "Stress\\Log", std::to_string(expected).c_str(), &type, &last) !=
                    ERROR_SUCCESS;
        HKEY k = 0;
        DWORD values = 0;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, "Stress\\Log", 0, KEY_READ, &k) == ERROR_SUCCESS) {
            RegQueryInfoKeyA(k, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                             nullptr, nullptr);
            RegCloseKey(k);
        }
        ++checks;
        failures += values != expected;
        if (failures) break;
    }
    std::printf("STRESS registry-read-modify-write: rounds=%d checks=%d failures=%d\n", rounds, checks, failures);
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(testsupport::LeftBehind({folder.path()}), std::vector<std::string>{});
    zl::SetRegistryStorePath(nullptr);
}

DWORD ReadCounter(HKEY root) {
    HKEY k = 0;
    DWORD v = 0, size = 4;
    if (RegOpenKeyExA(root, "Both", 0, KEY_READ, &k) != ERROR_SUCCESS) return ~0u;
    if (RegQueryValueExA(k, "n", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size) != ERROR_SUCCESS) v = ~0u;
    RegCloseKey(k);
    return v;
}

// Committers in other processes raise one counter in HKLM and HKCU
// together (CommitTogether); a reader process reads both within each call
// into a component (CallScope), as a component reads a setting of each
// hive, with a little work of its own between the two: every call sees
// both hives of one commit.  After each round both counters are the number
// of commits made.
TEST(StoreStress, ACallReadsBothHivesOfOneCommit) {
    TempFolder folder;
    zl::SetRegistryStorePath(folder.path().c_str());
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        const DWORD zero = 0;
        HKEY k = 0;
        ASSERT_EQ(RegCreateKeyExA(root, "Both", 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr), ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExA(k, "n", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&zero), 4), ERROR_SUCCESS);
        RegCloseKey(k);
    }
    constexpr int kCommitters = 3, kEach = 40;
    const auto end = Clock::now() + std::chrono::seconds(testsupport::StressSeconds());
    int rounds = 0, failures = 0;
    long long calls = 0, checks = 0;
    while (Clock::now() < end || rounds == 0) {
        ++rounds;
        const DWORD target = DWORD(rounds * kCommitters * kEach);
        // The reader tells how many calls it made through a pipe.
        int made[2];
        ASSERT_EQ(pipe(made), 0);
        const std::vector<int> codes = testsupport::RunTogether(kCommitters + 1, [&](int index) {
            close(made[0]);
            if (index == kCommitters) {  // the reader, until the last commit is seen
                const auto giveUp = Clock::now() + std::chrono::seconds(60);
                for (long long n = 1;; ++n) {
                    DWORD machine = 0, user = 0;
                    {
                        zl::CallScope call;
                        machine = ReadCounter(HKEY_LOCAL_MACHINE);
                        std::this_thread::sleep_for(std::chrono::microseconds(50));
                        user = ReadCounter(HKEY_CURRENT_USER);
                    }
                    if (machine != user) {
                        std::fprintf(stderr, "call %lld: HKLM %u, HKCU %u\n", n, machine, user);
                        return 1;
                    }
                    if (machine == target || Clock::now() > giveUp) {
                        (void)!write(made[1], &n, sizeof n);
                        return machine == target ? 0 : 2;
                    }
                }
            }
            for (int i = 0; i < kEach; ++i) {
                zl::RegistryTransaction machine, user;
                std::string m, u;
                machine.QueryValue(HKEY_LOCAL_MACHINE, "Both", "n", nullptr, &m);
                user.QueryValue(HKEY_CURRENT_USER, "Both", "n", nullptr, &u);
                if (m.size() != 4 || m != u) return 3;
                DWORD v = 0;
                std::memcpy(&v, m.data(), 4);
                ++v;
                if (machine.SetValue(HKEY_LOCAL_MACHINE, "Both", "n", REG_DWORD, &v, 4) ||
                    user.SetValue(HKEY_CURRENT_USER, "Both", "n", REG_DWORD, &v, 4) ||
                    zl::RegistryTransaction::CommitTogether(machine, user))
                    return 4;
            }
            return 0;
        });
        close(made[1]);
        long long n = 0;
        if (read(made[0], &n, sizeof n) == sizeof n) calls += n;
        close(made[0]);
        for (int code : codes) failures += code != 0;
        checks += kCommitters + 1;
        zl::SetRegistryStorePath(folder.path().c_str());  // as a fresh process reads it
        checks += 2;
        failures += ReadCounter(HKEY_LOCAL_MACHINE) != target;
        failures += ReadCounter(HKEY_CURRENT_USER) != target;
        if (failures) break;
    }
    std::printf("STRESS registry-both-hives-in-one-call: rounds=%d commits=%d calls=%lld checks=%lld failures=%d\n",
                rounds, rounds * kCommitters * kEach, calls, checks, failures);
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(testsupport::LeftBehind({folder.path()}), std::vector<std::string>{});
    zl::SetRegistryStorePath(nullptr);
}

// Writers of one settings file, each its own keys, every other round in a
// folder that cannot be listed (run by root, the writers run as another
// user, whom the mode binds): every key a writer was answered success for
// is in the file, and no aside file is left.
TEST(StoreStress, SettingsFileWritersFromSeveralProcesses) {
    TempFolder folder;
    ASSERT_EQ(::chmod(folder.path().c_str(), 0711), 0);
    constexpr int kWriters = 4, kKeys = 40;
    const auto end = Clock::now() + std::chrono::seconds(testsupport::StressSeconds());
    int rounds = 0, checks = 0, failures = 0;
    while (Clock::now() < end || rounds == 0) {
        ++rounds;
        const bool unlisted = rounds % 2 == 0;
        const std::string dir = folder.path() + "/r" + std::to_string(rounds);
        ASSERT_EQ(::mkdir(dir.c_str(), 0777), 0);
        ASSERT_EQ(::chmod(dir.c_str(), unlisted ? 0333 : 0777), 0);
        const std::string file = zl::FromNativePath((dir + "/Shared.ini").c_str());
        // Each writer reports the keys it was answered success for, one byte each.
        int acks[2];
        ASSERT_EQ(pipe(acks), 0);
        RunTogether(kWriters, [&](int index) {
            close(acks[0]);
            if (unlisted && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 90;
            for (int k = 0; k < kKeys; ++k) {
                const std::string key = "W" + std::to_string(index) + "K" + std::to_string(k);
                if (WritePrivateProfileStringA("Shared", key.c_str(), std::to_string(k).c_str(), file.c_str())) {
                    const unsigned char ack[2] = {static_cast<unsigned char>(index), static_cast<unsigned char>(k)};
                    (void)!write(acks[1], ack, 2);
                }
            }
            return 0;
        });
        close(acks[1]);
        ::chmod(dir.c_str(), 0700);
        unsigned char ack[2];
        int acknowledged = 0;
        while (read(acks[0], ack, 2) == 2) {
            ++acknowledged;
            ++checks;
            const std::string key = "W" + std::to_string(ack[0]) + "K" + std::to_string(ack[1]);
            failures += GetPrivateProfileIntA("Shared", key.c_str(), -1, file.c_str()) != UINT(ack[1]);
        }
        close(acks[0]);
        checks += 2;
        failures += acknowledged != kWriters * kKeys;  // nothing refused either
        failures += !testsupport::LeftBehind({dir}).empty();
        if (failures) break;
    }
    std::printf("STRESS settings-file-writers: rounds=%d checks=%d failures=%d\n", rounds, checks, failures);
    EXPECT_EQ(failures, 0);
}

}  // namespace
