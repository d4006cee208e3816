#include "platform/registry.h"
#include "platform/faults.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "temp_folder.h"
#include "testsupport/fault_sweep.h"
#include "testsupport/registry_dump.h"

namespace {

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
    // Another process's change made meanwhile stays beside the batch.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        HKEY c = 0;
        _exit(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Meanwhile", 0, nullptr, 0, KEY_WRITE, nullptr, &c,
                              nullptr) == ERROR_SUCCESS ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    ASSERT_EQ(t.Commit(), ERROR_SUCCESS);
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
    }
    EXPECT_TRUE(sawBefore && sawAfter);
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

}  // namespace
