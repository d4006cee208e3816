#include "platform/registry.h"
#include "platform/com_call.h"
#include "platform/faults.h"
#include "platform/namedlock.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "temp_folder.h"
#include "testsupport/fault_sweep.h"
#include "testsupport/lock_wait.h"
#include "testsupport/odd_files.h"
#include "testsupport/process.h"
#include "testsupport/registry_dump.h"

namespace {

// A forked child that is to wait for a hive this test holds stops where it
// starts waiting (StopAtHiveWait); the test lets it go on into its wait.
void StopAtHiveWait() { zl::faults::ArmStop("registry.wait", 0); }
bool EndedOrWaitingForLock(pid_t pid) { return testsupport::WaitEndedOrStoppedToWait(pid); }

// Stops a forked child at the step its code marks with raise(SIGSTOP).
bool WaitStopped(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, WUNTRACED) == pid && WIFSTOPPED(status);
}

// A forked child inside its transaction on HKLM (SOFTWARE\App v set to
// "holder"), stopped there as Ctrl-Z stops a program; let go on, it commits
// and exits 0.  -1 when it did not stop.
pid_t StoppedHolderOfHklm() {
    const pid_t holder = fork();
    if (holder == 0) {
        zl::RegistryTransaction t;
        if (t.SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\App", "v", "holder") != ERROR_SUCCESS) _exit(100);
        raise(SIGSTOP);
        _exit(t.Commit() == ERROR_SUCCESS ? 0 : 1);
    }
    return holder > 0 && WaitStopped(holder) ? holder : -1;
}

int ExitCode(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1000;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

class Registry : public ::testing::Test {
protected:
    void SetUp() override { zl::SetRegistryStorePath(dir_.c_str()); }
    void TearDown() override {
        zl::faults::Reset();
        zl::SetRegistryStorePath(nullptr);
    }
    // Forgets what this process has cached, as a fresh process would.
    void Reopen() { zl::SetRegistryStorePath(dir_.c_str()); }

    static HKEY Create(HKEY root, const char* path) {
        HKEY k = 0;
        EXPECT_EQ(RegCreateKeyExA(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), ERROR_SUCCESS);
        return k;
    }
    static void SetString(HKEY k, const char* name, const char* value) {
        ASSERT_EQ(RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), DWORD(strlen(value) + 1)),
                  ERROR_SUCCESS);
    }
    static DWORD ValueCount(HKEY k) {
        DWORD values = 0;
        EXPECT_EQ(RegQueryInfoKeyA(k, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                                   nullptr, nullptr),
                  ERROR_SUCCESS);
        return values;
    }
    static std::string GetString(HKEY k, const char* name, LONG* result = nullptr) {
        char buf[256] = {};
        DWORD size = sizeof buf, type = 0;
        LONG r = RegQueryValueExA(k, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
        if (result) *result = r;
        return r == ERROR_SUCCESS ? std::string(buf) : std::string("<") + std::to_string(r) + ">";
    }

    TempFolder folder_;
    const std::string& dir_ = folder_.path();
};

TEST_F(Registry, ValuesOfEveryTypeComeBackWithTheirSizes) {
    HKEY k = Create(HKEY_CURRENT_USER, "Software\\Test");
    DWORD dw = 0x12345678;
    ULONGLONG qw = 0x1122334455667788ull;
    const BYTE bin[] = {0, 1, 2, 0xFF};
    struct Case {
        const char* name;
        DWORD type;
        std::string in;
        std::string out;
    } cases[] = {
        {"Str", REG_SZ, std::string("abc\0", 4), std::string("abc\0", 4)},
        {"NoNul", REG_SZ, "abc", std::string("abc\0", 4)},  // terminator added
        {"Empty", REG_SZ, "", std::string("\0", 1)},
        {"Exp", REG_EXPAND_SZ, "%TEMP%", std::string("%TEMP%\0", 7)},
        {"Multi", REG_MULTI_SZ, std::string("a\0bc\0\0", 6), std::string("a\0bc\0\0", 6)},
        {"MultiShort", REG_MULTI_SZ, std::string("a", 1), std::string("a\0\0", 3)},
        {"Dw", REG_DWORD, std::string(reinterpret_cast<char*>(&dw), 4), std::string(reinterpret_cast<char*>(&dw), 4)},
        {"Qw", REG_QWORD, std::string(reinterpret_cast<char*>(&qw), 8), std::string(reinterpret_cast<char*>(&qw), 8)},
        {"Bin", REG_BINARY, std::string(reinterpret_cast<const char*>(bin), 4),
         std::string(reinterpret_cast<const char*>(bin), 4)},
        {"", REG_SZ, "default", std::string("default\0", 8)},
    };
    for (const auto& c : cases)
        ASSERT_EQ(RegSetValueExA(k, c.name, 0, c.type, reinterpret_cast<const BYTE*>(c.in.data()), DWORD(c.in.size())),
                  ERROR_SUCCESS);
    Reopen();
    for (const auto& c : cases) {
        DWORD type = 0, size = 0;
        ASSERT_EQ(RegQueryValueExA(k, c.name, nullptr, &type, nullptr, &size), ERROR_SUCCESS) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
        EXPECT_EQ(size, c.out.size()) << c.name;
        std::string buf(size, 'x');
        ASSERT_EQ(RegQueryValueExA(k, c.name, nullptr, nullptr, reinterpret_cast<BYTE*>(buf.data()), &size),
                  ERROR_SUCCESS);
        EXPECT_EQ(buf, c.out) << c.name;
        if (size > 0) {
            DWORD small = size - 1;
            EXPECT_EQ(RegQueryValueExA(k, c.name, nullptr, nullptr, reinterpret_cast<BYTE*>(buf.data()), &small),
                      ERROR_MORE_DATA);
            EXPECT_EQ(small, size);
        }
    }
    EXPECT_EQ(GetString(k, nullptr), "default");
    LONG r;
    GetString(k, "Missing", &r);
    EXPECT_EQ(r, LONG(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(RegDeleteValueA(k, "str"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueA(k, "Str"), ERROR_FILE_NOT_FOUND);
    RegCloseKey(k);
}

TEST_F(Registry, NamesAreCaseInsensitiveAndKeepTheirCase) {
    HKEY k = Create(HKEY_LOCAL_MACHINE, "Software\\\xCA\xEB\xFE\xF7");  // Ключ
    SetString(k, "Name", "one");
    RegCloseKey(k);
    HKEY k2 = 0;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\\xEA\xcb\xDE\xD7", 0, KEY_READ, &k2), ERROR_SUCCESS);
    EXPECT_EQ(GetString(k2, "NAME"), "one");
    SetString(k2, "nAmE", "two");  // replaces, keeps one value
    EXPECT_EQ(ValueCount(k2), 1u);
    HKEY sw = 0;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software", 0, KEY_READ, &sw), ERROR_SUCCESS);
    char name[32];
    DWORD cch = sizeof name;
    ASSERT_EQ(RegEnumKeyExA(sw, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_STREQ(name, "\xCA\xEB\xFE\xF7");
    EXPECT_EQ(cch, 4u);
    DWORD disposition = 0;
    HKEY again = 0;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\\xCA\xCB\xDE\xD7", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &again, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    for (HKEY h : {k2, sw, again}) RegCloseKey(h);
}

TEST_F(Registry, EnumerationIsSortedAndReportsShortBuffers) {
    HKEY k = Create(HKEY_CURRENT_USER, "Enum");
    for (const char* n : {"beta", "Alpha", "gamma", "ALPHA2"}) RegCloseKey(Create(k, n));
    for (const char* n : {"z", "B", "a"}) SetString(k, n, n);
    std::vector<std::string> keys, values;
    char name[64];
    DWORD cch;
    for (DWORD i = 0;; ++i) {
        cch = sizeof name;
        LONG r = RegEnumKeyExA(k, i, name, &cch, nullptr, nullptr, nullptr, nullptr);
        if (r == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(r, ERROR_SUCCESS);
        keys.push_back(name);
    }
    for (DWORD i = 0;; ++i) {
        cch = sizeof name;
        DWORD type, size = 0;
        LONG r = RegEnumValueA(k, i, name, &cch, nullptr, &type, nullptr, &size);
        if (r == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(r, ERROR_SUCCESS);
        EXPECT_EQ(type, REG_SZ);
        EXPECT_EQ(size, 2u);
        values.push_back(name);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"Alpha", "ALPHA2", "beta", "gamma"}));
    EXPECT_EQ(values, (std::vector<std::string>{"a", "B", "z"}));
    cch = 5;  // "ALPHA2" needs 7 with its NUL
    EXPECT_EQ(RegEnumKeyExA(k, 1, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    DWORD subKeys, maxSub, nValues, maxName, maxData;
    ASSERT_EQ(RegQueryInfoKeyA(k, nullptr, nullptr, nullptr, &subKeys, &maxSub, nullptr, &nValues, &maxName, &maxData,
                               nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(std::vector<DWORD>({subKeys, maxSub, nValues, maxName, maxData}), std::vector<DWORD>({4, 6, 3, 1, 2}));
    RegCloseKey(k);
}

TEST_F(Registry, DeletionAndHandleErrors) {
    HKEY parent = Create(HKEY_CURRENT_USER, "Del\\Parent");
    HKEY child = Create(parent, "Child\\Grandchild");
    SetString(child, "v", "x");
    EXPECT_EQ(RegDeleteKeyA(parent, "Child"), ERROR_ACCESS_DENIED);  // has a sub-key
    EXPECT_EQ(RegDeleteKeyA(parent, "Nope"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKeyA(parent, "Child\\Grandchild"), ERROR_SUCCESS);
    LONG r;
    GetString(child, "v", &r);
    EXPECT_EQ(r, LONG(ERROR_KEY_DELETED));
    EXPECT_EQ(RegSetValueExA(child, "v", 0, REG_SZ, reinterpret_cast<const BYTE*>("y"), 2), ERROR_KEY_DELETED);
    EXPECT_EQ(RegCloseKey(child), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(child), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegQueryValueExA(child, "v", nullptr, nullptr, nullptr, nullptr), ERROR_INVALID_HANDLE);

    RegCloseKey(Create(parent, "A\\B\\C"));
    SetString(parent, "keep", "1");
    EXPECT_EQ(RegDeleteTreeA(parent, "a"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteTreeA(parent, "a"), ERROR_FILE_NOT_FOUND);
    RegCloseKey(Create(parent, "X\\Y"));
    EXPECT_EQ(RegDeleteTreeA(parent, nullptr), ERROR_SUCCESS);  // contents only
    DWORD subKeys = 9, values = 9;
    ASSERT_EQ(RegQueryInfoKeyA(parent, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr,
                               nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subKeys + values, 0u);
    HKEY missing = 0;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Del\\Nope", 0, KEY_READ, &missing), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, ""), ERROR_ACCESS_DENIED);
    RegCloseKey(parent);
}

TEST_F(Registry, AHandleToADeletedKeyNeverReadsItsSuccessor) {
    HKEY parent = Create(HKEY_CURRENT_USER, "Gone\\Parent");
    HKEY own = Create(HKEY_CURRENT_USER, "Gone\\Parent\\Key");
    HKEY below = Create(parent, "Key\\Below");
    HKEY viaTree = Create(parent, "Tree\\Leaf");
    EXPECT_EQ(RegDeleteTreeA(parent, "key"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteTreeA(parent, nullptr), ERROR_SUCCESS);  // contents only: the parent stays
    // Keys of the same names again, with other values.
    RegCloseKey(Create(parent, "Key\\Below"));
    RegCloseKey(Create(parent, "Tree\\Leaf"));
    HKEY fresh = Create(parent, "Key");
    SetString(fresh, "v", "new");
    for (HKEY h : {own, below, viaTree}) {
        LONG r;
        GetString(h, "v", &r);
        EXPECT_EQ(r, LONG(ERROR_KEY_DELETED));
        EXPECT_EQ(RegSetValueExA(h, "w", 0, REG_SZ, reinterpret_cast<const BYTE*>("y"), 2), ERROR_KEY_DELETED);
        HKEY sub = 0;
        EXPECT_EQ(RegOpenKeyExA(h, "Below", 0, KEY_READ, &sub), ERROR_KEY_DELETED);
        EXPECT_EQ(RegCloseKey(h), ERROR_SUCCESS);
    }
    LONG r;
    EXPECT_EQ(GetString(fresh, "v", &r), "new");
    EXPECT_EQ(RegSetValueExA(parent, "still", 0, REG_SZ, reinterpret_cast<const BYTE*>("y"), 2), ERROR_SUCCESS);
    RegCloseKey(fresh);
    RegCloseKey(parent);
}

TEST_F(Registry, ClassesRootIsTheMachineClassesKey) {
    HKEY missing = 0;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "CLSID", 0, KEY_READ, &missing), ERROR_FILE_NOT_FOUND);
    HKEY k = Create(HKEY_CLASSES_ROOT, "CLSID\\{1}");
    SetString(k, nullptr, "Thing");
    RegCloseKey(k);
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Classes\\clsid\\{1}", 0, KEY_READ, &k), ERROR_SUCCESS);
    EXPECT_EQ(GetString(k, ""), "Thing");
    RegCloseKey(k);
    char name[16];
    DWORD cch = sizeof name;
    ASSERT_EQ(RegEnumKeyExA(HKEY_LOCAL_MACHINE, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_STREQ(name, "SOFTWARE");
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Classes\\CLSID", 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, AFailedWriteLeavesTheStoreUnchanged) {
    HKEY k = Create(HKEY_CURRENT_USER, "Fail");
    SetString(k, "a", "old");
    zl::faults::Arm("registry.write", 1);
    SetString(k, "b", "fine");
    EXPECT_EQ(RegSetValueExA(k, "a", 0, REG_SZ, reinterpret_cast<const BYTE*>("new"), 4), ERROR_CANTWRITE);
    EXPECT_EQ(GetString(k, "a"), "old");
    Reopen();
    EXPECT_EQ(GetString(k, "a"), "old");
    EXPECT_EQ(GetString(k, "b"), "fine");
    SetString(k, "a", "new");  // the fault fired once only
    EXPECT_EQ(GetString(k, "a"), "new");
    RegCloseKey(k);
}

// A full disk is answered as itself by every kind of write, so a caller can
// say so; any other failure of the file layer, and a store on a network
// share, stays ERROR_CANTWRITE.  The store is as it was each time.
TEST_F(Registry, AFullDiskIsAnsweredAsSuchAndOtherFailuresAsCantWrite) {
    struct Case {
        const char* point;
        HRESULT injected;
        LONG answer;
    } cases[] = {
        {"files.write", HRESULT_FROM_WIN32(ERROR_DISK_FULL), ERROR_DISK_FULL},
        {"files.open", HRESULT_FROM_WIN32(ERROR_DISK_FULL), ERROR_DISK_FULL},
        {"registry.rename", HRESULT_FROM_WIN32(ERROR_HANDLE_DISK_FULL), ERROR_HANDLE_DISK_FULL},
        {"files.write", E_FAIL, ERROR_CANTWRITE},
        {"files.write", HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), ERROR_CANTWRITE},
        // A store on a network share, whose locks other computers may not see.
        {"registry.remote", E_FAIL, ERROR_CANTWRITE},
    };
    HKEY k = Create(HKEY_CURRENT_USER, "Full");
    SetString(k, "a", "old");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.point) + " " + std::to_string(c.answer));
        const auto set = [&](const char* value) {
            return RegSetValueExA(k, "a", 0, REG_SZ, reinterpret_cast<const BYTE*>(value), DWORD(std::strlen(value) + 1));
        };
        zl::faults::Arm(c.point, 0, c.injected);
        EXPECT_EQ(set("new"), c.answer);
        zl::faults::Arm(c.point, 0, c.injected);
        zl::RegistryTransaction batch;
        ASSERT_EQ(batch.SetString(HKEY_CURRENT_USER, "Full", "a", "batch"), ERROR_SUCCESS);
        EXPECT_EQ(batch.Commit(), c.answer) << "Commit";
        zl::RegistryTransaction machine, user;
        ASSERT_EQ(machine.SetString(HKEY_LOCAL_MACHINE, "Full", "a", "both"), ERROR_SUCCESS);
        ASSERT_EQ(user.SetString(HKEY_CURRENT_USER, "Full", "a", "both"), ERROR_SUCCESS);
        zl::faults::Arm(c.point, 0, c.injected);
        EXPECT_EQ(zl::RegistryTransaction::CommitTogether(machine, user), c.answer) << "CommitTogether";
        zl::faults::Reset();
        Reopen();
        EXPECT_EQ(GetString(k, "a"), "old");
        HKEY m = 0;
        EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Full", 0, KEY_READ, &m), ERROR_FILE_NOT_FOUND);
    }
    RegCloseKey(k);
}

TEST_F(Registry, ADamagedHiveIsReportedAndNeverOverwritten) {
    HKEY k = Create(HKEY_CURRENT_USER, "Damaged");
    SetString(k, "a", "1");
    RegCloseKey(k);
    std::string path = dir_ + "/HKCU.hive";
    auto size = std::filesystem::file_size(path);
    std::filesystem::resize_file(path, size - 3);
    Reopen();
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Damaged", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_BADDB);
    EXPECT_EQ(std::filesystem::file_size(path), size - 3);
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Other", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);  // the other hive is unaffected
    RegCloseKey(k);
}

// A hive file that is a symbolic link (a store kept elsewhere) is read and
// written through the link, which stays a link.
TEST_F(Registry, AHiveThatIsALinkIsWrittenThroughIt) {
    HKEY k = Create(HKEY_CURRENT_USER, "Linked");
    SetString(k, "a", "1");
    RegCloseKey(k);
    const std::string hive = dir_ + "/HKCU.hive", real = dir_ + "/elsewhere/user.hive";
    std::filesystem::create_directories(dir_ + "/elsewhere");
    std::filesystem::rename(hive, real);
    std::filesystem::create_symlink("elsewhere/user.hive", hive);
    Reopen();
    k = Create(HKEY_CURRENT_USER, "Linked");
    EXPECT_EQ(GetString(k, "a"), "1");
    EXPECT_EQ(RegSetValueExA(k, "b", 0, REG_SZ, reinterpret_cast<const BYTE*>("2"), 2), ERROR_SUCCESS);
    RegCloseKey(k);
    EXPECT_TRUE(std::filesystem::is_symlink(hive));
    Reopen();
    k = Create(HKEY_CURRENT_USER, "Linked");
    EXPECT_EQ(GetString(k, "a") + GetString(k, "b"), "12");
    RegCloseKey(k);
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir_ + "/elsewhere")) left.push_back(e.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"user.hive"});
}

// Two processes add values to one key at the same time: every value lands.
TEST_F(Registry, ConcurrentWritersInTwoProcessesLoseNothing) {
    RegCloseKey(Create(HKEY_CURRENT_USER, "Shared"));
    constexpr int kPerProcess = 60;
    pid_t pids[2];
    for (int p = 0; p < 2; ++p) {
        pids[p] = fork();
        ASSERT_GE(pids[p], 0);
        if (pids[p] == 0) {
            HKEY k = 0;
            if (RegOpenKeyExA(HKEY_CURRENT_USER, "Shared", 0, KEY_ALL_ACCESS, &k) != ERROR_SUCCESS) _exit(2);
            for (int i = 0; i < kPerProcess; ++i) {
                std::string name = "p" + std::to_string(p) + "_" + std::to_string(i);
                if (RegSetValueExA(k, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&i), 4) != 0)
                    _exit(3);
            }
            _exit(0);
        }
    }
    for (pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    HKEY k = 0;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Shared", 0, KEY_READ, &k), ERROR_SUCCESS);
    EXPECT_EQ(ValueCount(k), 2u * kPerProcess);
    RegCloseKey(k);
}

// A writer killed half-way through writing the new hive leaves the old one.
TEST_F(Registry, AProcessKilledMidWriteLeavesTheOldState) {
    HKEY k = Create(HKEY_CURRENT_USER, "Crash");
    SetString(k, "a", "old");
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        zl::faults::ArmKill("registry.write", 0);
        RegSetValueExA(k, "a", 0, REG_SZ, reinterpret_cast<const BYTE*>("new"), 4);
        _exit(0);  // not reached
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    Reopen();
    EXPECT_EQ(GetString(k, "a"), "old");
    SetString(k, "a", "after");  // the store keeps working
    Reopen();
    EXPECT_EQ(GetString(k, "a"), "after");
    RegCloseKey(k);
}

// Killed at an arbitrary moment of a stream of writes: the hive still loads
// and holds a prefix of the values written.
TEST_F(Registry, AProcessKilledAtRandomLeavesAReadableStore) {
    RegCloseKey(Create(HKEY_CURRENT_USER, "Stream"));
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        HKEY k = 0;
        RegOpenKeyExA(HKEY_CURRENT_USER, "Stream", 0, KEY_ALL_ACCESS, &k);
        for (int i = 0;; ++i) {
            std::string name = "v" + std::to_string(100000 + i);
            RegSetValueExA(k, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&i), 4);
            if (i == 5) (void)!write(ready[1], "x", 1);
        }
    }
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    usleep(20000);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    Reopen();
    HKEY k = 0;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Stream", 0, KEY_READ, &k), ERROR_SUCCESS);
    DWORD values = ValueCount(k);
    EXPECT_GE(values, 6u);
    char name[32];
    DWORD cch = sizeof name, type = 0, data = 0, size = 4;
    ASSERT_EQ(RegEnumValueA(k, values - 1, name, &cch, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(data, values - 1);  // the newest value is the last one written: nothing in between lost
    RegCloseKey(k);
}

// A transaction reads its own changes, and the store sees none of them
// until Commit writes them all at once.
TEST_F(Registry, ATransactionIsSeenWholeAfterCommitAndNotBefore) {
    HKEY k = Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Old");
    SetString(k, "v", "1");
    RegCloseKey(Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Old\\Sub"));
    zl::RegistryTransaction t;
    EXPECT_EQ(t.SetString(HKEY_CLASSES_ROOT, "CLSID\\{X}\\InprocServer32", "ThreadingModel", "Both"), ERROR_SUCCESS);
    EXPECT_EQ(t.SetString(HKEY_CLASSES_ROOT, "CLSID\\{X}", nullptr, "Described"), ERROR_SUCCESS);
    EXPECT_EQ(t.DeleteKey(k, nullptr), ERROR_ACCESS_DENIED);  // it has a sub-key
    EXPECT_EQ(t.DeleteTree(k, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(t.DeleteTree(HKEY_LOCAL_MACHINE, "SOFTWARE\\Missing"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(t.DeleteValue(HKEY_CLASSES_ROOT, "CLSID\\{X}", "none"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(t.SetString(HKEY_CURRENT_USER, "Other", nullptr, "x"), ERROR_INVALID_PARAMETER);  // one hive
    EXPECT_EQ(t.Size(), 3u);
    // Its own reads see the batch …
    EXPECT_EQ(t.QueryString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\CLSID\\{x}", nullptr), "Described");
    EXPECT_FALSE(t.KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Old"));
    std::vector<std::string> names;
    EXPECT_EQ(t.SubKeys(HKEY_LOCAL_MACHINE, "SOFTWARE", &names), ERROR_SUCCESS);
    EXPECT_EQ(names, (std::vector<std::string>{"Classes"}));
    // … the store does not.
    HKEY probe = 0;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "CLSID\\{X}", 0, KEY_READ, &probe), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(GetString(k, "v"), "1");
    // Another process's change tried meanwhile waits for the batch and then
    // stays beside it: once made, it finds the batch there.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        StopAtHiveWait();
        HKEY c = 0, probe = 0;
        if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Meanwhile", 0, nullptr, 0, KEY_WRITE, nullptr, &c,
                            nullptr) != ERROR_SUCCESS)
            _exit(1);
        _exit(RegOpenKeyExA(HKEY_CLASSES_ROOT, "CLSID\\{X}", 0, KEY_READ, &probe) == ERROR_SUCCESS ? 0 : 2);
    }
    ASSERT_TRUE(EndedOrWaitingForLock(child));

    ASSERT_EQ(t.Commit(), ERROR_SUCCESS);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(t.Size(), 0u);
    Reopen();
    EXPECT_EQ(GetString(k, "v"), "<" + std::to_string(ERROR_KEY_DELETED) + ">");  // the handle's key went
    ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "CLSID\\{X}\\InprocServer32", 0, KEY_READ, &probe), ERROR_SUCCESS);
    EXPECT_EQ(GetString(probe, "ThreadingModel"), "Both");
    RegCloseKey(probe);
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Old", 0, KEY_READ, &probe), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Meanwhile", 0, KEY_READ, &probe), ERROR_SUCCESS);
    RegCloseKey(probe);
    RegCloseKey(k);
}

// A commit that fails at any step of the hive's rewrite answers the error
// and leaves the store as it was; killed at any step it leaves the store
// readable with the batch wholly there or not at all.
TEST_F(Registry, ACommitFailingOrKilledAtAnyStepIsAllOrNothing) {
    auto setup = [&] {
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        Reopen();
        HKEY k = Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\App");
        SetString(k, "keep", "1");
        SetString(k, "gone", "2");
        RegCloseKey(k);
    };
    setup();
    const std::string before = testsupport::RegistryText(HKEY_LOCAL_MACHINE);
    LONG result = ERROR_SUCCESS;
    auto op = [&] {
        zl::RegistryTransaction t;
        for (int i = 0; i < 10; ++i)
            if ((result = t.SetString(HKEY_LOCAL_MACHINE, ("SOFTWARE\\App\\K" + std::to_string(i)).c_str(), "v",
                                      "x")) != ERROR_SUCCESS)
                return;
        if ((result = t.DeleteValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\App", "gone")) != ERROR_SUCCESS) return;
        result = t.Commit();
    };
    op();
    ASSERT_EQ(result, ERROR_SUCCESS);
    const std::string after = testsupport::RegistryText(HKEY_LOCAL_MACHINE);
    ASSERT_NE(before, after);

    for (const char* point : {"files.*", "registry.*"}) {
        const auto steps = testsupport::SweepFailures(point, testsupport::CommonFileErrors(), setup, op,
                                                      [&](int step, HRESULT) {
                                                          Reopen();
                                                          const std::string now = testsupport::RegistryText(HKEY_LOCAL_MACHINE);
                                                          // Only the folder's flush follows the rename: the
                                                          // batch is in every reader's view then, and answered so.
                                                          EXPECT_EQ(now, result == ERROR_SUCCESS ? after : before)
                                                              << point << step;
                                                          // A failure this process lived through leaves no aside file.
                                                          EXPECT_EQ(testsupport::LeftBehind({dir_}),
                                                                    std::vector<std::string>{})
                                                              << point << step;
                                                      });
        EXPECT_GE(steps.count, 5) << point;
        EXPECT_TRUE(steps.unreached.empty()) << point;
    }
    const int steps = testsupport::CountSteps("registry.*", setup, op);
    bool sawBefore = false, sawAfter = false;
    for (int step = 0; step <= steps; ++step) {
        setup();
        testsupport::KillChildAt("registry.*", step, op);
        Reopen();
        const std::string now = testsupport::RegistryText(HKEY_LOCAL_MACHINE);
        EXPECT_TRUE(now == before || now == after) << step << ": " << now;
        (now == before ? sawBefore : sawAfter) = true;
        SetString(HKEY_LOCAL_MACHINE, "later", "1");  // the store still takes writes
        EXPECT_EQ(testsupport::LeftBehind({dir_}), std::vector<std::string>{}) << step;  // its next write took up the aside file
    }
    EXPECT_TRUE(sawBefore && sawAfter);
}

// A transaction held between its reads and its commit while another
// process changes what it read: the other change waits for the batch (or
// the batch fails whole), so the store ends as if one had run after the
// other, never with the batch's decision made on a state that was gone.
// (The batch is stopped: another transaction meeting it reads without the
// hive and waits only at its commit, where it finds what it read changed
// by the batch and is refused whole, writing nothing.)
TEST_F(Registry, ATransactionsReadsStillHoldWhenItCommits) {
    auto counter = [] {
        HKEY k = 0;
        DWORD v = 0, size = 4, type = 0;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Count", 0, KEY_READ, &k) != ERROR_SUCCESS) return -1;
        const LONG r = RegQueryValueExA(k, "n", nullptr, &type, reinterpret_cast<BYTE*>(&v), &size);
        RegCloseKey(k);
        return r == ERROR_SUCCESS ? int(v) : -1;
    };
    auto increment = [](zl::RegistryTransaction& t) -> int {
        DWORD type = 0, v = 0;
        std::string data;
        if (t.QueryValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Count", "n", &type, &data) != ERROR_SUCCESS || data.size() != 4)
            return int(ERROR_INVALID_DATA);
        std::memcpy(&v, data.data(), 4);
        ++v;
        return int(t.SetValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Count", "n", REG_DWORD, &v, 4));
    };
    struct Case {
        const char* name;
        std::function<void()> setup;
        std::function<int(zl::RegistryTransaction&)> record;  // the batch: what it reads and decides
        std::function<bool()> other;                           // the other process's change
        std::function<void(bool committed, bool otherCommitted)> check;
        bool otherReadsFirst;  // refused when the batch changed what it read
    };
    const Case cases[] = {
        {"read-modify-write of a counter",
         [&] {
             const DWORD zero = 0;
             HKEY k = Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Count");
             ASSERT_EQ(RegSetValueExA(k, "n", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&zero), 4), ERROR_SUCCESS);
             RegCloseKey(k);
         },
         increment,
         [&] {
             zl::RegistryTransaction t;
             return increment(t) == ERROR_SUCCESS && t.Commit() == ERROR_SUCCESS;
         },
         [&](bool committed, bool otherCommitted) { EXPECT_EQ(counter(), int(committed) + int(otherCommitted)); },
         true},
        {"deletion of a key the other process gives a sub-key",
         [&] {
             HKEY k = Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Doomed");
             SetString(k, "v", "old");
             RegCloseKey(k);
         },
         [](zl::RegistryTransaction& t) -> int {
             if (const LONG r = t.DeleteKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Doomed")) return int(r);
             return int(t.SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Beside", "v", "batch"));
         },
         [] {
             HKEY c = 0;
             return RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Doomed\\Sub", 0, nullptr, 0, KEY_WRITE, nullptr, &c,
                                    nullptr) == ERROR_SUCCESS;
         },
         [&](bool committed, bool) {
             HKEY k = 0;
             ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Doomed\\Sub", 0, KEY_READ, &k), ERROR_SUCCESS);
             RegCloseKey(k);
             ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Doomed", 0, KEY_READ, &k), ERROR_SUCCESS);
             // Committed: the key went, and the sub-key came after into a new key.
             // Not committed: nothing of the batch is there.
             LONG r = ERROR_SUCCESS;
             GetString(k, "v", &r);
             EXPECT_EQ(r, committed ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS);
             RegCloseKey(k);
             const LONG beside = RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Beside", 0, KEY_READ, &k);
             EXPECT_EQ(beside, committed ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
             if (beside == ERROR_SUCCESS) RegCloseKey(k);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        Reopen();
        c.setup();
        const pid_t batch = fork();
        ASSERT_GE(batch, 0);
        if (batch == 0) {
            zl::RegistryTransaction t;
            if (c.record(t) != ERROR_SUCCESS) _exit(100);
            raise(SIGSTOP);  // between what it read and its commit
            _exit(t.Commit() == ERROR_SUCCESS ? 0 : 1);
        }
        ASSERT_TRUE(WaitStopped(batch));
        const pid_t other = fork();
        ASSERT_GE(other, 0);
        if (other == 0) {
            Reopen();
            StopAtHiveWait();
            _exit(c.other() ? 0 : 1);
        }
        ASSERT_TRUE(EndedOrWaitingForLock(other));
        kill(batch, SIGCONT);
        const int committed = ExitCode(batch);
        ASSERT_TRUE(committed == 0 || committed == 1) << committed;
        const int otherRc = ExitCode(other);
        if (c.otherReadsFirst) {
            EXPECT_TRUE(otherRc == 0 || otherRc == 1) << otherRc;
        } else {
            EXPECT_EQ(otherRc, 0);
        }
        Reopen();
        c.check(committed == 0, otherRc == 0);
        // With the batch holding the store, the other change simply waits.
        EXPECT_EQ(committed, 0);
    }
}

// Every kind of writer of a hive that a stopped process holds (its
// transaction open: Ctrl-Z, a debugger) is refused with
// ERROR_SHARING_VIOLATION once the wait is over ("registry.wait" armed to
// fail: the wait ends at once; chart-host's stowage test waits it out) and
// writes nothing; readers go on; the holder is named.  Continued, the
// holder commits whole and the writers get in again.
TEST_F(Registry, AWriterOfAHiveAStoppedProcessHoldsIsRefusedAndWritesNothing) {
    HKEY k = Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\App");
    SetString(k, "v", "old");
    RegCloseKey(k);
    const pid_t holder = StoppedHolderOfHklm();
    ASSERT_GT(holder, 0);
    EXPECT_STREQ(zl::RegistryHiveHeld(), "HKLM");
    struct Writer {
        const char* what;
        std::function<LONG()> write;
    };
    const Writer writers[] = {
        {"RegSetValueExA", [] {
             HKEY app = 0;
             if (const LONG r = RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\App", 0, KEY_WRITE, &app)) return r;
             const LONG r = RegSetValueExA(app, "v", 0, REG_SZ, reinterpret_cast<const BYTE*>("other"), 6);
             RegCloseKey(app);
             return r;
         }},
        {"RegCreateKeyExA under HKCR", [] {
             HKEY c = 0;
             const LONG r = RegCreateKeyExA(HKEY_CLASSES_ROOT, "Other.ProgID", 0, nullptr, 0, KEY_WRITE, nullptr, &c,
                                            nullptr);
             if (r == ERROR_SUCCESS) RegCloseKey(c);
             return r;
         }},
        {"a transaction", [] {
             zl::RegistryTransaction t;
             if (t.QueryString(HKEY_LOCAL_MACHINE, "SOFTWARE\\App", "v").empty()) return LONG(-1);  // reads go on
             if (const LONG refused = t.Failure()) return refused;
             t.SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\App", "v", "other");
             return t.Commit();
         }},
        {"a commit of both hives", [] {
             zl::RegistryTransaction machine, user;
             machine.SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\App", "v", "other");
             user.SetString(HKEY_CURRENT_USER, "SOFTWARE\\App", "v", "other");
             return zl::RegistryTransaction::CommitTogether(machine, user);
         }},
    };
    const std::string before = testsupport::RegistryText(HKEY_LOCAL_MACHINE) + testsupport::RegistryText(HKEY_CURRENT_USER);
    for (const Writer& w : writers) {
        zl::faults::Arm("registry.wait", 0);
        EXPECT_EQ(w.write(), ERROR_SHARING_VIOLATION) << w.what;
        zl::faults::Reset();
        Reopen();
        EXPECT_EQ(testsupport::RegistryText(HKEY_LOCAL_MACHINE) + testsupport::RegistryText(HKEY_CURRENT_USER), before)
            << w.what;
    }
    kill(holder, SIGCONT);
    EXPECT_EQ(ExitCode(holder), 0);
    EXPECT_EQ(zl::RegistryHiveHeld(), nullptr);
    Reopen();
    k = 0;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\App", 0, KEY_READ, &k), ERROR_SUCCESS);
    EXPECT_EQ(GetString(k, "v"), "holder");
    RegCloseKey(k);
    for (const Writer& w : writers) EXPECT_EQ(w.write(), ERROR_SUCCESS) << w.what;
}

// Beside a stopped holder of HKLM (not armed to cut any wait short, so a
// wait would last its ten seconds), what would write nothing ends at once
// with success: a value set to what it holds, a key made that is there, a
// value deleted that is gone, a transaction whose batch is there already
// (a registration done before); a transaction that reads the changed
// value and would write waits once, at its commit, then is refused.  And
// a transaction whose first call is refused by a wait (armed to fail)
// waits at none of its later calls.
TEST_F(Registry, WhatWouldWriteNothingEndsAtOnceBesideAStoppedHolder) {
    HKEY k = Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\CLSID\\{1}\\InprocServer32");
    SetString(k, "", "/lib/one.so");
    SetString(k, "ThreadingModel", "Both");
    RegCloseKey(k);
    const pid_t holder = StoppedHolderOfHklm();
    ASSERT_GT(holder, 0);
    using Clock = std::chrono::steady_clock;
    const auto seconds = [](Clock::time_point since) {
        return std::chrono::duration<double>(Clock::now() - since).count();
    };
    struct Case {
        const char* what;
        std::function<LONG()> write;
    };
    const Case atOnce[] = {
        {"RegSetValueExA of the value it holds", [] {
             HKEY key = 0;
             if (const LONG r = RegOpenKeyExA(HKEY_CLASSES_ROOT, "CLSID\\{1}\\InprocServer32", 0, KEY_WRITE, &key))
                 return r;
             const LONG r = RegSetValueExA(key, "ThreadingModel", 0, REG_SZ, reinterpret_cast<const BYTE*>("Both"), 5);
             RegCloseKey(key);
             return r;
         }},
        {"RegCreateKeyExA of a key there", [] {
             HKEY key = 0;
             DWORD disposition = 0;
             const LONG r = RegCreateKeyExA(HKEY_CLASSES_ROOT, "CLSID\\{1}", 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                                            &disposition);
             if (r == ERROR_SUCCESS) RegCloseKey(key);
             return r == ERROR_SUCCESS && disposition != REG_OPENED_EXISTING_KEY ? LONG(-1) : r;
         }},
        {"RegDeleteValueA of a value gone", [] {
             HKEY key = 0;
             if (const LONG r = RegOpenKeyExA(HKEY_CLASSES_ROOT, "CLSID\\{1}", 0, KEY_WRITE, &key)) return r;
             const LONG r = RegDeleteValueA(key, "never there");
             RegCloseKey(key);
             return r == ERROR_FILE_NOT_FOUND ? LONG(ERROR_SUCCESS) : r;
         }},
        {"a registration there already", [] {
             zl::RegistryTransaction t;
             t.SetString(HKEY_CLASSES_ROOT, "CLSID\\{1}\\InprocServer32", nullptr, "/lib/one.so");
             t.SetString(HKEY_CLASSES_ROOT, "CLSID\\{1}\\InprocServer32", "ThreadingModel", "Both");
             return t.Commit();
         }},
    };
    const std::string before = testsupport::RegistryText(HKEY_LOCAL_MACHINE);
    for (const Case& c : atOnce) {
        const auto start = Clock::now();
        EXPECT_EQ(c.write(), ERROR_SUCCESS) << c.what;
        EXPECT_LT(seconds(start), 3.0) << c.what << " waited for the stopped holder";
    }
    {
        // Reads, would write: one wait (cut short), at its commit.
        zl::RegistryTransaction t;
        const auto start = Clock::now();
        EXPECT_EQ(t.QueryString(HKEY_CLASSES_ROOT, "CLSID\\{1}\\InprocServer32", "ThreadingModel"), "Both");
        t.SetString(HKEY_CLASSES_ROOT, "CLSID\\{1}\\InprocServer32", "ThreadingModel", "Apartment");
        EXPECT_LT(seconds(start), 3.0) << "the transaction waited before its commit";
        zl::faults::Arm("registry.wait", 0);
        EXPECT_EQ(t.Commit(), ERROR_SHARING_VIOLATION);
        zl::faults::Reset();
    }
    {
        // A running (not stopped) holder of HKCU; a transaction refused at
        // its first call by the wait (cut short, as one past its ten
        // seconds) does not wait again at its later calls.
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t running = fork();
        ASSERT_GE(running, 0);
        if (running == 0) {
            zl::RegistryTransaction t;
            if (t.SetString(HKEY_CURRENT_USER, "SOFTWARE\\App", "v", "running") != ERROR_SUCCESS) _exit(100);
            if (write(ready[1], "x", 1) != 1) _exit(101);
            pause();
            _exit(0);
        }
        char x = 0;
        ASSERT_EQ(read(ready[0], &x, 1), 1);
        zl::RegistryTransaction t;
        zl::faults::Arm("registry.wait", 0);
        const auto start = Clock::now();
        EXPECT_EQ(t.QueryString(HKEY_CURRENT_USER, "SOFTWARE\\App", "v"), "");
        zl::faults::Reset();
        for (int i = 0; i < 3; ++i)
            t.SetString(HKEY_CURRENT_USER, "SOFTWARE\\App", ("v" + std::to_string(i)).c_str(), "x");
        EXPECT_EQ(t.Commit(), ERROR_SHARING_VIOLATION);
        EXPECT_LT(seconds(start), 3.0) << "a later call of the refused transaction waited";
        kill(running, SIGKILL);
        ExitCode(running);
        close(ready[0]);
        close(ready[1]);
    }
    Reopen();
    EXPECT_EQ(testsupport::RegistryText(HKEY_LOCAL_MACHINE), before);
    kill(holder, SIGCONT);
    EXPECT_EQ(ExitCode(holder), 0);
}

// Four processes, each incrementing one counter a hundred times through
// transactions, at once: not one increment is lost.
TEST_F(Registry, FourProcessesIncrementingOneCounterLoseNoIncrement) {
    constexpr int kProcesses = 4, kEach = 100;
    {
        const DWORD zero = 0;
        HKEY k = Create(HKEY_CURRENT_USER, "Count");
        ASSERT_EQ(RegSetValueExA(k, "n", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&zero), 4), ERROR_SUCCESS);
        RegCloseKey(k);
    }
    const std::vector<int> codes = testsupport::RunTogether(kProcesses, [&](int) {
        for (int i = 0; i < kEach; ++i) {
            zl::RegistryTransaction t;
            DWORD type = 0, v = 0;
            std::string data;
            if (t.QueryValue(HKEY_CURRENT_USER, "Count", "n", &type, &data) != ERROR_SUCCESS || data.size() != 4)
                return 3;
            std::memcpy(&v, data.data(), 4);
            ++v;
            if (t.SetValue(HKEY_CURRENT_USER, "Count", "n", REG_DWORD, &v, 4) != ERROR_SUCCESS) return 4;
            if (t.Commit() != ERROR_SUCCESS) return 5;
        }
        return 0;
    });
    for (int code : codes) EXPECT_EQ(code, 0);
    Reopen();
    HKEY k = 0;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Count", 0, KEY_READ, &k), ERROR_SUCCESS);
    DWORD v = 0, size = 4;
    ASSERT_EQ(RegQueryValueExA(k, "n", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size), ERROR_SUCCESS);
    EXPECT_EQ(v, DWORD(kProcesses * kEach));
    RegCloseKey(k);
}

// A handle open in this process on a key another process deleted answers
// ERROR_KEY_DELETED to every call, also when a key of the same name was
// made again meanwhile: it never reads or writes its successor.
TEST_F(Registry, AHandleToAKeyAnotherProcessDeletedAnswersKeyDeleted) {
    struct Case {
        const char* name;
        std::function<void()> other;  // run in another process
        bool remade;                  // whether SOFTWARE\P\K exists again afterwards
    };
    auto remake = [] {
        HKEY k = 0;
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\P\\K", 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr);
        RegSetValueExA(k, "v", 0, REG_SZ, reinterpret_cast<const BYTE*>("2"), 2);
        RegCloseKey(k);
    };
    const Case cases[] = {
        {"deleted", [] { RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\P\\K"); }, false},
        {"deleted and made again", [&] { RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\P\\K"); remake(); }, true},
        {"its parent deleted, both made again", [&] { RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE\\P"); remake(); }, true},
        {"its parent emptied, made again",
         [&] {
             HKEY p = 0;
             RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\P", 0, KEY_ALL_ACCESS, &p);
             RegDeleteTreeA(p, nullptr);
             RegCloseKey(p);
             remake();
         },
         true},
        {"deleted and made again in one batch",
         [] {
             zl::RegistryTransaction t;
             t.DeleteTree(HKEY_LOCAL_MACHINE, "SOFTWARE\\P\\K");
             t.SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\P\\K", "v", "2");
             t.Commit();
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        Reopen();
        HKEY k = Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\P\\K");
        SetString(k, "v", "1");
        ASSERT_EQ(GetString(k, "v"), "1");
        const pid_t other = fork();
        ASSERT_GE(other, 0);
        if (other == 0) {
            c.other();
            _exit(0);
        }
        ASSERT_EQ(ExitCode(other), 0);
        const std::string deleted = "<" + std::to_string(ERROR_KEY_DELETED) + ">";
        EXPECT_EQ(GetString(k, "v"), deleted);
        EXPECT_EQ(RegSetValueExA(k, "w", 0, REG_SZ, reinterpret_cast<const BYTE*>("x"), 2), ERROR_KEY_DELETED);
        char name[16];
        DWORD cch = sizeof name;
        EXPECT_EQ(RegEnumValueA(k, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
        HKEY sub = 0;
        EXPECT_EQ(RegCreateKeyExA(k, "Sub", 0, nullptr, 0, KEY_WRITE, nullptr, &sub, nullptr), ERROR_KEY_DELETED);
        zl::RegistryTransaction t;
        EXPECT_EQ(t.SetString(k, nullptr, "w", "x"), ERROR_KEY_DELETED);
        t.Abandon();
        RegCloseKey(k);
        // The successor is untouched.
        HKEY now = 0;
        const LONG r = RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\P\\K", 0, KEY_READ, &now);
        ASSERT_EQ(r, c.remade ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
        if (r == ERROR_SUCCESS) {
            EXPECT_EQ(GetString(now, "v"), "2");
            EXPECT_EQ(ValueCount(now), 1u);
            EXPECT_EQ(RegOpenKeyExA(now, "Sub", 0, KEY_READ, &sub), ERROR_FILE_NOT_FOUND);
            RegCloseKey(now);
        }
    }
}

// A store written before keys carried ids is read as it is; its keys get
// ids as they are made again, and a handle tells a key made again from the
// one it was opened on.
TEST_F(Registry, AStoreOfTheFirstFormatKeepsWorking) {
    std::string file("ZLREG01\n", 8);
    auto u32 = [&](uint32_t v) { file.append(reinterpret_cast<const char*>(&v), 4); };
    auto text = [&](const std::string& t) { u32(uint32_t(t.size())); file += t; };
    u32(7), u32(0);               // generation
    text(""), u32(0), u32(1);     // the root: no values, one sub-key
    text("App"), u32(1);          // "App" with one value
    text("v"), u32(REG_SZ), text(std::string("old", 4));
    u32(0);                       // no sub-keys
    file += "END\n";
    {
        std::ofstream out(dir_ + "/HKLM.hive", std::ios::binary);
        out << file;
    }
    Reopen();
    HKEY k = 0;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "App", 0, KEY_ALL_ACCESS, &k), ERROR_SUCCESS);
    EXPECT_EQ(GetString(k, "v"), "old");
    const pid_t other = fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, "App");
        HKEY c = 0;
        _exit(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "App", 0, nullptr, 0, KEY_WRITE, nullptr, &c, nullptr));
    }
    ASSERT_EQ(ExitCode(other), 0);
    EXPECT_EQ(GetString(k, "v"), "<" + std::to_string(ERROR_KEY_DELETED) + ">");
    RegCloseKey(k);
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "App", 0, KEY_ALL_ACCESS, &k), ERROR_SUCCESS);
    SetString(k, "v", "new");
    Reopen();
    EXPECT_EQ(GetString(k, "v"), "new");
    RegCloseKey(k);
}

// What another process writes is read at once by a process that has the
// hive cached, round after round, also after a writer was killed half-way
// through its write (and then with the store left as it was).
TEST_F(Registry, AnotherProcesssWriteIsReadAtOnce) {
    HKEY k = Create(HKEY_CURRENT_USER, "Seen");
    SetString(k, "v", "0");
    auto inChild = [](const std::function<void()>& f) {
        const pid_t pid = fork();
        if (pid == 0) {
            f();
            _exit(0);
        }
        return pid;
    };
    for (int round = 1; round <= 40; ++round) {
        ASSERT_EQ(GetString(k, "v"), std::to_string(round - 1));  // cached
        const std::string value = std::to_string(round);
        const bool killed = round % 4 == 0;
        if (killed) {  // a writer dies as it writes: nothing changes, and the next writer is seen
            const pid_t dead = inChild([&] {
                zl::faults::ArmKill("registry.write", 0);
                RegSetValueExA(k, "v", 0, REG_SZ, reinterpret_cast<const BYTE*>("dead"), 5);
            });
            EXPECT_EQ(ExitCode(dead), -SIGKILL);
            EXPECT_EQ(GetString(k, "v"), std::to_string(round - 1));
        }
        const pid_t writer = inChild([&] {
            RegSetValueExA(k, "v", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), DWORD(value.size() + 1));
        });
        ASSERT_EQ(ExitCode(writer), 0);
        EXPECT_EQ(GetString(k, "v"), value) << round;
    }
    RegCloseKey(k);
}

// Within one call into a component plain reads check the store once; a
// transaction there checks afresh, and the next call reads what another
// process wrote during the last one.
TEST_F(Registry, ACallSeesEveryChangeMadeBeforeIt) {
    HKEY k = Create(HKEY_CURRENT_USER, "Call");
    SetString(k, "v", "1");
    auto writeInChild = [&](const char* value) {
        const pid_t pid = fork();
        if (pid == 0)
            _exit(RegSetValueExA(k, "v", 0, REG_SZ, reinterpret_cast<const BYTE*>(value), DWORD(strlen(value) + 1)));
        return ExitCode(pid);
    };
    EXPECT_EQ(zl::ComCall([&] {
                  EXPECT_EQ(GetString(k, "v"), "1");
                  EXPECT_EQ(writeInChild("2"), 0);
                  zl::RegistryTransaction t;
                  EXPECT_EQ(t.QueryString(HKEY_CURRENT_USER, "Call", "v"), "2");
                  t.Abandon();
                  EXPECT_EQ(writeInChild("3"), 0);
              }),
              S_OK);
    EXPECT_EQ(zl::ComCall([&] { EXPECT_EQ(GetString(k, "v"), "3"); }), S_OK);
    EXPECT_EQ(writeInChild("4"), 0);
    EXPECT_EQ(GetString(k, "v"), "4");  // outside any call every read checks
    RegCloseKey(k);
}

// A batch of each hive committed together reaches the store whole: failing
// at any step of it the commit answers whether it was made and the store
// holds both batches or neither; killed at any step, a process reading the
// store next sees both or neither, and so does every reader after the next
// write (to either hive) has finished what the killed commit left.
TEST_F(Registry, TwoHivesCommittedTogetherAreBothOrNeitherFailingOrKilledAtAnyStep) {
    auto setup = [&] {
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        Reopen();
        HKEY k = Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\App");
        SetString(k, "machine", "old");
        RegCloseKey(k);
        k = Create(HKEY_CURRENT_USER, "SOFTWARE\\App");
        SetString(k, "user", "old");
        RegCloseKey(k);
    };
    const auto both = [] {
        return testsupport::RegistryText(HKEY_LOCAL_MACHINE, "SOFTWARE") + "\n" +
               testsupport::RegistryText(HKEY_CURRENT_USER, "SOFTWARE");
    };
    setup();
    const std::string before = both();
    LONG result = ERROR_SUCCESS;
    auto op = [&] {
        zl::RegistryTransaction machine, user;
        if ((result = machine.SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\App", "machine", "new")) != ERROR_SUCCESS ||
            (result = machine.DeleteTree(HKEY_LOCAL_MACHINE, "SOFTWARE\\Gone")) != ERROR_FILE_NOT_FOUND ||
            (result = user.SetString(HKEY_CURRENT_USER, "SOFTWARE\\App\\Last", nullptr, "C:\\x")) != ERROR_SUCCESS)
            return;
        result = zl::RegistryTransaction::CommitTogether(machine, user);
    };
    op();
    ASSERT_EQ(result, ERROR_SUCCESS);
    const std::string after = both();
    ASSERT_NE(before, after);
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/both.commit"));

    // Two batches of one hive are no commit of both.
    {
        zl::RegistryTransaction a, b;
        a.SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\A", "v", "1");
        b.SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\B", "v", "1");
        EXPECT_EQ(zl::RegistryTransaction::CommitTogether(a, b), ERROR_INVALID_PARAMETER);
        EXPECT_EQ(both(), after);
    }

    for (const char* point : {"files.*", "registry.*"}) {
        const auto steps = testsupport::SweepFailures(point, testsupport::CommonFileErrors(), setup, op,
                                                      [&](int step, HRESULT) {
                                                          // This process, then the next one.
                                                          const std::string& want = result == ERROR_SUCCESS ? after : before;
                                                          EXPECT_EQ(both(), want) << point << " " << step;
                                                          Reopen();
                                                          EXPECT_EQ(both(), want) << point << " " << step;
                                                      });
        EXPECT_GE(steps.count, 10) << point;
        EXPECT_TRUE(steps.unreached.empty()) << point;
    }
    const int steps = testsupport::CountSteps("registry.*", setup, op);
    bool sawBefore = false, sawAfter = false;
    int unfinished = 0;  // kills that left the commit to the next writer
    for (int step = 0; step <= steps; ++step) {
        setup();
        testsupport::KillChildAt("registry.*", step, op);
        unfinished += std::filesystem::exists(dir_ + "/both.commit") ? 1 : 0;
        Reopen();
        const std::string now = both();
        EXPECT_TRUE(now == before || now == after) << step << ": " << now;
        (now == before ? sawBefore : sawAfter) = true;
        // The next write, to either hive, finishes what the killed commit
        // left: what it committed stays in both hives' files.
        HKEY k = Create(step % 2 ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE, "SOFTWARE\\Later");
        SetString(k, "v", "1");
        RegCloseKey(k);
        EXPECT_FALSE(std::filesystem::exists(dir_ + "/both.commit")) << step;
        Reopen();
        const std::string later = both();
        zl::RegistryTransaction drop;
        EXPECT_EQ(drop.DeleteTree(step % 2 ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE, "SOFTWARE\\Later"), ERROR_SUCCESS);
        EXPECT_EQ(drop.Commit(), ERROR_SUCCESS);
        EXPECT_EQ(both(), now) << step << ": the next write lost what the killed commit made";
    }
    EXPECT_TRUE(sawBefore && sawAfter);
    EXPECT_GT(unfinished, 0);
}

// A process that read both hives before another was killed in the middle
// of a commit of both sees the commit (its journal stands), and sees it
// still once a third process has finished it and taken the journal away:
// the kept-open hive files and the once-per-call check notice a journal
// that comes and goes.
TEST_F(Registry, AReaderThatReadBeforeSeesACommitOfBothLeftStandingAndItsEnd) {
    auto setup = [&] {
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        Reopen();
        HKEY k = Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\App");
        SetString(k, "v", "old");
        RegCloseKey(k);
        k = Create(HKEY_CURRENT_USER, "SOFTWARE\\App");
        SetString(k, "v", "old");
        RegCloseKey(k);
    };
    auto op = [] {
        zl::RegistryTransaction machine, user;
        machine.SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\App", "v", "new");
        user.SetString(HKEY_CURRENT_USER, "SOFTWARE\\App", "v", "new");
        zl::RegistryTransaction::CommitTogether(machine, user);
    };
    auto read = [](HKEY root) {
        HKEY k = 0;
        if (RegOpenKeyExA(root, "SOFTWARE\\App", 0, KEY_READ, &k) != ERROR_SUCCESS) return std::string("?");
        LONG missing = ERROR_SUCCESS;
        std::string w = GetString(k, "w", &missing);
        std::string v = GetString(k, "v") + "/" + (missing == ERROR_SUCCESS ? w : "");
        RegCloseKey(k);
        return v;
    };
    const int steps = testsupport::CountSteps("registry.*", setup, op);
    int standing = 0;
    for (int step = 0; step <= steps; ++step) {
        setup();
        ASSERT_EQ(read(HKEY_LOCAL_MACHINE), "old/");  // both read and kept
        ASSERT_EQ(read(HKEY_CURRENT_USER), "old/");
        testsupport::KillChildAt("registry.*", step, op);
        if (!std::filesystem::exists(dir_ + "/both.commit")) continue;
        ++standing;
        EXPECT_EQ(zl::ComCall([&] {
                      EXPECT_EQ(read(HKEY_LOCAL_MACHINE), "new/") << step;
                      EXPECT_EQ(read(HKEY_CURRENT_USER), "new/") << step;
                  }),
                  S_OK);
        // Another process writes one hive: it finishes the commit first.
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            zl::SetRegistryStorePath(dir_.c_str());
            HKEY k = 0;
            if (RegOpenKeyExA(step % 2 ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE, "SOFTWARE\\App", 0, KEY_WRITE, &k) !=
                    ERROR_SUCCESS ||
                RegSetValueExA(k, "w", 0, REG_SZ, reinterpret_cast<const BYTE*>("1"), 2) != ERROR_SUCCESS)
                _exit(1);
            _exit(0);
        }
        ASSERT_EQ(ExitCode(pid), 0);
        EXPECT_FALSE(std::filesystem::exists(dir_ + "/both.commit")) << step;
        EXPECT_EQ(zl::ComCall([&] {
                      EXPECT_EQ(read(HKEY_LOCAL_MACHINE), step % 2 ? "new/" : "new/1") << step;
                      EXPECT_EQ(read(HKEY_CURRENT_USER), step % 2 ? "new/1" : "new/") << step;
                  }),
                  S_OK);
    }
    EXPECT_GT(standing, 0);
}

// Several processes commit both hives together at once, some making their
// HKCU batch's first call before their HKLM one's (the order holds are not
// waited for in): nobody waits for anybody for ever, every commit of both
// that answers success is there whole, and those begun in the fixed order
// all succeed.
TEST_F(Registry, CommitsOfBothHivesInSeveralProcessesNeitherDeadlockNorMix) {
    constexpr int kProcesses = 4, kEach = 40;
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        const DWORD zero = 0;
        HKEY k = Create(root, "Count");
        ASSERT_EQ(RegSetValueExA(k, "n", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&zero), 4), ERROR_SUCCESS);
        RegCloseKey(k);
    }
    const std::vector<int> codes = testsupport::RunTogether(kProcesses, [&](int p) {
        const bool inOrder = p % 2 == 0;
        int made = 0;
        for (int i = 0; i < kEach; ++i) {
            zl::RegistryTransaction machine, user;
            std::string m, u;
            if (inOrder) {
                machine.QueryValue(HKEY_LOCAL_MACHINE, "Count", "n", nullptr, &m);
                user.QueryValue(HKEY_CURRENT_USER, "Count", "n", nullptr, &u);
            } else {
                user.QueryValue(HKEY_CURRENT_USER, "Count", "n", nullptr, &u);
                machine.QueryValue(HKEY_LOCAL_MACHINE, "Count", "n", nullptr, &m);
            }
            if (m.size() != 4 || u.size() != 4) return 201;
            if (m != u) return 202;  // a commit of both seen half
            DWORD v = 0;
            std::memcpy(&v, m.data(), 4);
            ++v;
            if (machine.SetValue(HKEY_LOCAL_MACHINE, "Count", "n", REG_DWORD, &v, 4) != ERROR_SUCCESS ||
                user.SetValue(HKEY_CURRENT_USER, "Count", "n", REG_DWORD, &v, 4) != ERROR_SUCCESS)
                return 203;
            const LONG r = zl::RegistryTransaction::CommitTogether(machine, user);
            if (r == ERROR_SUCCESS) ++made;
            else if (inOrder || r != ERROR_CANTWRITE) return 204;
        }
        return made;
    });
    int made = 0;
    for (int p = 0; p < kProcesses; ++p) {
        const int code = codes[p];
        EXPECT_TRUE(code >= 0 && code <= kEach) << p << ": " << code;
        if (p % 2 == 0) { EXPECT_EQ(code, kEach) << p; }
        made += code;
    }
    Reopen();
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        HKEY k = 0;
        ASSERT_EQ(RegOpenKeyExA(root, "Count", 0, KEY_READ, &k), ERROR_SUCCESS);
        DWORD v = 0, size = 4;
        ASSERT_EQ(RegQueryValueExA(k, "n", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size), ERROR_SUCCESS);
        EXPECT_EQ(v, DWORD(made));
        RegCloseKey(k);
    }
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/both.commit"));
}

}  // namespace

// A hive's lock file that is no regular file (a link, a FIFO, a folder) is
// never followed nor taken: every change of the hive is refused and writes
// nothing, reads go on, the link's target is never made, and the words
// that the host gives name the lock file and say how to go on.
TEST_F(Registry, AHiveLockThatIsNoFileIsRefusedAndNeverFollowed) {
    HKEY k = Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\App");
    SetString(k, "v", "old");
    RegCloseKey(k);
    const std::string lock = dir_ + "/HKLM.lock", target = dir_ + "/made-through-the-link";
    for (const testsupport::OddFile& c : testsupport::OddFiles(target)) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(lock);
        ASSERT_TRUE(c.make(lock));
        HKEY app = 0;
        ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\App", 0, KEY_ALL_ACCESS, &app), ERROR_SUCCESS);
        EXPECT_EQ(RegSetValueExA(app, "v", 0, REG_SZ, reinterpret_cast<const BYTE*>("new"), 4), ERROR_CANTWRITE);
        EXPECT_EQ(GetString(app, "v"), "old");
        RegCloseKey(app);
        zl::RegistryTransaction t;
        EXPECT_EQ(t.QueryString(HKEY_LOCAL_MACHINE, "SOFTWARE\\App", "v"), "old");
        t.SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\App", "v", "new");
        EXPECT_EQ(t.Commit(), ERROR_CANTWRITE);
        Reopen();
        EXPECT_EQ(testsupport::RegistryText(HKEY_LOCAL_MACHINE).find("new"), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(target));
        const std::string said = zl::LockFileNoFile(lock);
        EXPECT_EQ(said.rfind("the lock file " + lock + " is " + c.what + ", which locks nothing: remove it", 0), 0u)
            << said;
        std::filesystem::remove(lock);
    }
}

namespace {

// A store whose folder another user may change is neither read nor
// written, and none of its files is made; one of the user's own, made in a
// sticky folder (/tmp) too, is used.  Table: the folder as laid out, the
// store below it, whether it serves, and what a refusal names.
TEST_F(Registry, OnlyAStoreOfTheUsersOwnIsReadOrWritten) {
    namespace fs = std::filesystem;
    struct Case {
        const char* folder;  // made with `mode` below the test folder ("" none)
        mode_t mode;
        const char* store;   // below the test folder
        bool serves;
        const char* says;
        bool rootOnly;
    } cases[] = {
        {"mine", 0700, "mine", true, "", false},
        {"sticky", 01777, "sticky/new", true, "", false},
        {"open", 0777, "open", false, "/open may be written by users other than its owner (mode 0777)", false},
        {"open2", 0777, "open2/new", false, "/open2 may be written by users other than its owner (mode 0777)", false},
        {"group", 0775, "group", false, "(mode 0775)", false},
        {"sticky2", 01777, "sticky2", false, "(mode 1777)", false},
        {"theirs", 0700, "theirs", false, "/theirs belongs to user nobody (uid 65534)", true},
    };
    for (const Case& c : cases) {
        if (c.rootOnly && geteuid() != 0) continue;
        const std::string folder = dir_ + "/" + c.folder, store = dir_ + "/" + c.store;
        ASSERT_TRUE(fs::create_directory(folder)) << c.folder;
        ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
        if (c.rootOnly) {
            ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
        }
        zl::SetRegistryStorePath(store.c_str());
        HKEY k = 0;
        const LONG made = RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Own", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                          &k, nullptr);
        if (made == ERROR_SUCCESS) RegCloseKey(k);
        const LONG read = RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Own", 0, KEY_READ, &k);
        if (read == ERROR_SUCCESS) RegCloseKey(k);
        zl::RegistryTransaction t;
        const LONG batched = t.SetString(HKEY_CURRENT_USER, "Software\\Own", "v", "x");
        const LONG committed = batched == ERROR_SUCCESS ? t.Commit() : batched;
        const std::string refusal = zl::RegistryStoreRefusal();
        if (c.serves) {
            EXPECT_EQ(made, ERROR_SUCCESS) << c.store;
            EXPECT_EQ(read, ERROR_SUCCESS) << c.store;
            EXPECT_EQ(committed, ERROR_SUCCESS) << c.store;
            EXPECT_EQ(refusal, "") << c.store;
            struct stat st {};
            EXPECT_EQ(stat(store.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, c.store == std::string(c.folder) ? c.mode : mode_t(0700)) << c.store;
        } else {
            EXPECT_EQ(made, ERROR_ACCESS_DENIED) << c.store;
            EXPECT_EQ(read, ERROR_ACCESS_DENIED) << c.store;
            EXPECT_NE(committed, ERROR_SUCCESS) << c.store;
            EXPECT_EQ(zl::RegistryHiveHeld(), nullptr);
            const std::string said = c.says[0] == '/' ? dir_ + c.says : c.says;
            EXPECT_NE(refusal.find(said), std::string::npos) << c.store << ": " << refusal;
            // Nothing of a store was made there: no folder, hive or lock file.
            EXPECT_TRUE(fs::is_empty(folder)) << c.store;
        }
    }
}

}  // namespace
