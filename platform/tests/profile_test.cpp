/*
 * Tests the settings-file functions (GetPrivateProfileStringA, GetPrivateProfileIntA, the section
 * and section-name lists, WritePrivateProfileStringA and WritePrivateProfileSectionA) against one
 * file in a temporary folder. The Profile fixture hands each test the file's path in the form
 * those functions take, plus helpers that write and read the raw bytes by the native path, so a
 * test can set the file text exactly and compare the whole file after a write. The tests cover
 * read and list rules, buffer limits, rewrites that keep unrelated lines, refused names, writers
 * in several processes, failures and kills injected at each file step, and the "profile.remote"
 * fault.
 */
#include "platform/profile.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/lasterror.h"
#include "platform/faults.h"
#include "temp_folder.h"
#include "testsupport/fault_sweep.h"
#include "testsupport/process.h"

namespace {

class Profile : public ::testing::Test {
protected:
    // The functions under test get the converted path in file_, while Write and Contents open the
    // native path under dir_ directly, so the raw checks never pass through the code being tested.
    void SetUp() override { file_ = zl::FromNativePath((dir_ + "/Test.ini").c_str()); }
    void Write(const std::string& text) { std::ofstream(dir_ + "/Test.ini", std::ios::binary) << text; }
    std::string Contents() {
        std::ifstream in(dir_ + "/Test.ini", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    TempFolder folder_;
    // A reference into folder_, so it must stay declared after folder_: members are built in
    // declaration order, and folder_ has to exist before its path is taken.
    const std::string& dir_ = folder_.path();
    std::string file_;
};

// One line per rule: a comment, a key before any section, blanks round a name and value, quotes,
// an empty value, numbers, a section name with blanks, a line with no '=', and a second section
// matching "General" but for case, whose Name the reads never return.
const char* kSample =
    "; comment\r\n"
    "orphan=ignored\r\n"
    "[General]\r\n"
    "  Name = Chart One  \r\n"
    "Quoted=\"  padded  \"\r\n"
    "Single='x'\r\n"
    "Empty=\r\n"
    "Number=42\r\n"
    "Neg=-17\r\n"
    "Hex=0x1F\r\n"
    "Lead=12abc\r\n"
    "Word=abc\r\n"
    "[ Other ]\n"  // a line end without CR reads the same
    "key=v\r\n"
    "NoEquals\r\n"
    "[general]\r\n"
    "Name=second\r\n";

TEST_F(Profile, ReadsValuesWithWindowsRules) {
    Write(kSample);
    struct Case {
        const char* section;
        const char* key;
        const char* def;
        DWORD size;
        const char* expect;
        DWORD result;
    } cases[] = {
        {"general", "name", "d", 64, "Chart One", 9},
        {" GENERAL ", " NAME ", "d", 64, "Chart One", 9},
        {"General", "Quoted", "d", 64, "  padded  ", 10},
        {"General", "Single", "d", 64, "x", 1},
        {"General", "Empty", "d", 64, "", 0},
        {"General", "Missing", "def  ", 64, "def", 3},  // trailing blanks of the default go
        {"General", "Missing", nullptr, 64, "", 0},
        {"General", "orphan", "d", 64, "d", 1},          // before any section: not a key
        {"General", "NoEquals", "d", 64, "d", 1},
        {"Nowhere", "Name", "d", 64, "d", 1},
        {"Other", "KEY", "d", 64, "v", 1},
        {"General", "Name", "d", 5, "Char", 4},          // cut to nSize-1
        {"General", "Missing", "default", 4, "def", 3},
    };
    // Filling the buffer with 'x' first makes a missing terminator show up as a failed
    // EXPECT_STREQ instead of passing by chance.
    for (const auto& c : cases) {
        char buf[64];
        std::memset(buf, 'x', sizeof buf);
        // The answer counts the characters copied, without the NUL: with nSize 5, "Chart One"
        // becomes "Char" and 4.
        DWORD r = GetPrivateProfileStringA(c.section, c.key, c.def, buf, c.size, file_.c_str());
        EXPECT_EQ(r, c.result) << c.section << "/" << c.key;
        EXPECT_STREQ(buf, c.expect) << c.section << "/" << c.key;
    }
    struct IntCase {
        const char* key;
        UINT expect;
    } ints[] = {{"Number", 42}, {"Neg", UINT(-17)}, {"Hex", 31}, {"Lead", 12}, {"Word", 0}, {"Empty", 0}, {"None", 7}};
    // Digits are read up to the first non-digit ("12abc" gives 12, "0x1F" gives 31); a key with no
    // digits or an empty value gives 0, and only a missing key gives the default 7. -17 comes back
    // wrapped into the UINT.
    for (const auto& c : ints) EXPECT_EQ(GetPrivateProfileIntA("General", c.key, 7, file_.c_str()), c.expect) << c.key;
    char buf[8] = "x";
    // With no file at all, reads still answer the default: "dflt" and 4 characters, or -3.
    std::string missing = zl::FromNativePath((dir_ + "/none.ini").c_str());
    EXPECT_EQ(GetPrivateProfileStringA("a", "b", "dflt", buf, sizeof buf, missing.c_str()), 4u);
    EXPECT_EQ(GetPrivateProfileIntA("a", "b", -3, missing.c_str()), UINT(-3));
}

TEST_F(Profile, ListsSectionsKeysAndLines) {
    Write(kSample);
    char buf[256];
    // The count a list call returns leaves out the closing NUL, so r + 1 bytes hold the whole
    // answer: "General\0Other\0" is 14 bytes, 15 with it.
    auto list = [&](DWORD r) { return std::string(buf, r + 1); };  // the entries and the closing NUL
    EXPECT_EQ(list(GetPrivateProfileSectionNamesA(buf, sizeof buf, file_.c_str())), std::string("General\0Other\0\0", 15));
    EXPECT_EQ(list(GetPrivateProfileStringA(nullptr, nullptr, "d", buf, sizeof buf, file_.c_str())),
              std::string("General\0Other\0\0", 15));
    EXPECT_EQ(list(GetPrivateProfileStringA("other", nullptr, "d", buf, sizeof buf, file_.c_str())),
              std::string("key\0\0", 5));
    EXPECT_EQ(list(GetPrivateProfileSectionA("Other", buf, sizeof buf, file_.c_str())), std::string("key=v\0\0", 7));
    EXPECT_EQ(GetPrivateProfileSectionA("General", buf, sizeof buf, file_.c_str()), 100u);
    EXPECT_EQ(std::string(buf, 16), std::string("Name=Chart One\0Q", 16));
    // Too small: cut, ended with two NULs, nSize-2 returned.
    EXPECT_EQ(GetPrivateProfileSectionNamesA(buf, 10, file_.c_str()), 8u);
    EXPECT_EQ(std::string(buf, 10), std::string("General\0\0\0", 10));
    // With 12 bytes the next name is cut mid-way ("Ot") rather than left out, and the answer is
    // again nSize - 2 = 10.
    EXPECT_EQ(GetPrivateProfileSectionNamesA(buf, 12, file_.c_str()), 10u);
    EXPECT_EQ(std::string(buf, 12), std::string("General\0Ot\0\0", 12));
    // A key list of a missing section answers 0 and an empty list; the default "d" is not used for
    // lists.
    EXPECT_EQ(GetPrivateProfileStringA("Nowhere", nullptr, "d", buf, sizeof buf, file_.c_str()), 0u);
    EXPECT_EQ(buf[0], '\0');
}

// Every buffer size from 1 to past the whole list, for each kind of list:
// nothing is written past nSize, the answer ends with two NULs, and a list
// that fits comes back whole.  A list that fills the buffer to one byte
// short (its last entry's NUL at nSize - 2) used to copy "-1" bytes.
TEST_F(Profile, ListsNeverWritePastTheBuffer) {
    // Sections [BC] and [DEF] have no keys but still appear in the section-name list.
    Write("[A]\r\nk=1\r\nkk=2\r\n[BC]\r\n[DEF]\r\n");
    const struct {
        const char* what;
        std::string whole;
        std::function<DWORD(char*, DWORD)> read;
    } lists[] = {
        {"section names", std::string("A\0BC\0DEF\0", 9),
         [&](char* b, DWORD n) { return GetPrivateProfileSectionNamesA(b, n, file_.c_str()); }},
        {"keys", std::string("k\0kk\0", 5),
         [&](char* b, DWORD n) { return GetPrivateProfileStringA("A", nullptr, "", b, n, file_.c_str()); }},
        {"lines", std::string("k=1\0kk=2\0", 9),
         [&](char* b, DWORD n) { return GetPrivateProfileSectionA("A", b, n, file_.c_str()); }},
    };
    // The 8 guard bytes after the buffer show any write past nSize.
    constexpr char kGuard = '\x7F';
    for (const auto& list : lists) {
        // Sizes run 3 past the list's length so the last few cases are lists that fit whole.
        for (DWORD size = 1; size <= list.whole.size() + 3; ++size) {
            SCOPED_TRACE(std::string(list.what) + ", buffer " + std::to_string(size));
            std::vector<char> buf(size + 8, kGuard);
            const DWORD got = list.read(buf.data(), size);
            EXPECT_EQ(std::string(buf.data() + size, 8), std::string(8, kGuard));
            // A buffer of one byte has no room for two NULs, and 0 is answered.
            if (size == 1) {
                EXPECT_EQ(got, 0u);
                continue;
            }
            // A list fits once the buffer holds it and its closing NUL: the section names (9
            // bytes) first fit at size 10.
            if (list.whole.size() + 1 <= size) {
                EXPECT_EQ(got, list.whole.size());
                EXPECT_EQ(std::string(buf.data(), got + 1), list.whole + '\0');
            } else {
                // Otherwise the answer is nSize - 2, with the list's first nSize - 2 bytes
                // followed by two NULs.
                EXPECT_EQ(got, size - 2);
                EXPECT_EQ(buf[size - 2], '\0');
                EXPECT_EQ(buf[size - 1], '\0');
                EXPECT_EQ(std::string(buf.data(), size - 2), list.whole.substr(0, size - 2));
            }
        }
    }
}

TEST_F(Profile, WritesKeepTheRestOfTheFile) {
    struct Step {
        const char* section;
        const char* key;
        const char* value;
        const char* after;
    } steps[] = {
        {"Main", "A", "1", "[Main]\r\nA=1\r\n"},  // creates the file
        {"main", "a", "2", "[Main]\r\na=2\r\n"},
        {"Main", "B", "x y", "[Main]\r\na=2\r\nB=x y\r\n"},
        {"Next", "C", "3", "[Main]\r\na=2\r\nB=x y\r\n[Next]\r\nC=3\r\n"},
        {"MAIN", "a", nullptr, "[Main]\r\nB=x y\r\n[Next]\r\nC=3\r\n"},
        {"Main", "missing", nullptr, "[Main]\r\nB=x y\r\n[Next]\r\nC=3\r\n"},
        {"main", nullptr, nullptr, "[Next]\r\nC=3\r\n"},
    };
    // Each step's expected text is the whole file: a matching section keeps the case it was
    // written with ("Main"), the key takes the case of the newest write ("a=2"), a null value
    // deletes the key and a null key deletes the section.
    for (const auto& s : steps) {
        EXPECT_TRUE(WritePrivateProfileStringA(s.section, s.key, s.value, file_.c_str()));
        EXPECT_EQ(Contents(), s.after);
    }

    // The file uses bare LF line ends; after any write every line comes back ended with CR LF.
    Write("; head\n[S]\nk=1\n; about k\n\n[T]\nz=0\n");
    EXPECT_TRUE(WritePrivateProfileStringA("S", "new", "v", file_.c_str()));
    // The new key goes after the section's last key, before the comment and blank line that follow
    // it.
    EXPECT_EQ(Contents(), "; head\r\n[S]\r\nk=1\r\nnew=v\r\n; about k\r\n\r\n[T]\r\nz=0\r\n");
    const char entries[] = "p=1\0q=2\0";
    // The double-NUL entries replace the key lines of [S] (matched without case) while its comment
    // lines stay.
    EXPECT_TRUE(WritePrivateProfileSectionA("s", entries, file_.c_str()));
    EXPECT_EQ(Contents(), "; head\r\n[S]\r\np=1\r\nq=2\r\n; about k\r\n\r\n[T]\r\nz=0\r\n");
    // Null entries delete [T] and its lines, but the blank line before it stays with the lines
    // above.
    EXPECT_TRUE(WritePrivateProfileSectionA("T", nullptr, file_.c_str()));
    EXPECT_EQ(Contents(), "; head\r\n[S]\r\np=1\r\nq=2\r\n; about k\r\n\r\n");

    // A line break would forge a section: refused, file untouched.
    SetLastError(0);
    // A CR or LF in a value or key would start a new line in the file, so the write answers FALSE
    // with ERROR_INVALID_PARAMETER.
    EXPECT_FALSE(WritePrivateProfileStringA("S", "k", "x\r\n[Evil]", file_.c_str()));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    SetLastError(0);
    EXPECT_FALSE(WritePrivateProfileStringA("S", "k\n", "x", file_.c_str()));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(Contents(), "; head\r\n[S]\r\np=1\r\nq=2\r\n; about k\r\n\r\n");
    std::string noFolder = zl::FromNativePath((dir_ + "/nope/x.ini").c_str());
    SetLastError(0);
    // A file whose folder is missing gives ERROR_PATH_NOT_FOUND, and no folder is created for it.
    EXPECT_FALSE(WritePrivateProfileStringA("S", "k", "v", noFolder.c_str()));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
}

TEST_F(Profile, NamesThatCannotBeWrittenAsGivenAreRefused) {
    Write("[S]\r\nk=1\r\n");
    const char entries[] = "p=1\0";
    struct Case {
        const char* section;
        const char* key;
    } refused[] = {{"Route ]1", "k"}, {"]", "k"}, {"S", "a=b"}, {"S", "[x"}, {"S", ";x"}, {"S\r", "k"}};
    for (const Case& c : refused) {
        SetLastError(0);
        EXPECT_FALSE(WritePrivateProfileStringA(c.section, c.key, "v", file_.c_str())) << c.section << " " << c.key;
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    }
    EXPECT_FALSE(WritePrivateProfileSectionA("Route ]1", entries, file_.c_str()));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(Contents(), "[S]\r\nk=1\r\n");
    // Other punctuation is written and read back as given.
    EXPECT_TRUE(WritePrivateProfileSectionA("Route [1", entries, file_.c_str()));
    char buf[16];
    EXPECT_EQ(GetPrivateProfileStringA("Route [1", "p", "", buf, sizeof buf, file_.c_str()), 1u);
    EXPECT_STREQ(buf, "1");
}

// Four forked children write 60 distinct keys each into one section, every value 1, so the summed
// reads reach 240 only if no writer's rewrite dropped another's key.
TEST_F(Profile, WritersInSeveralProcessesLoseNoKey) {
    constexpr int kProcesses = 4, kKeys = 60;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            bool ok = true;
            for (int k = 0; k < kKeys; ++k) {
                const std::string key = "P" + std::to_string(p) + "K" + std::to_string(k);
                ok = WritePrivateProfileStringA("Shared", key.c_str(), "1", file_.c_str()) && ok;
            }
            // _exit leaves the child without running the exit handlers and destructors it
            // inherited from the parent.
            _exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    int found = 0;
    for (int p = 0; p < kProcesses; ++p)
        for (int k = 0; k < kKeys; ++k) {
            const std::string key = "P" + std::to_string(p) + "K" + std::to_string(k);
            found += GetPrivateProfileIntA("Shared", key.c_str(), 0, file_.c_str());
        }
    EXPECT_EQ(found, kProcesses * kKeys);
}

// A settings write failing at any step of the file, with any error, answers
// failure and leaves the old file whole; killed at any step it leaves the
// old file or the new one, and no aside file piles up.
TEST_F(Profile, AWriteFailingOrKilledAtAnyStepKeepsTheFileWhole) {
    std::string old;
    for (int i = 0; i < 200; ++i) old += "key" + std::to_string(i) + "=value " + std::to_string(i) + "\r\n";
    // Two hundred keys make the file big enough that the write goes through several file steps.
    old = "[Section]\r\n" + old;
    BOOL ok = FALSE;
    auto setup = [&] { Write(old); };
    auto op = [&] { ok = WritePrivateProfileStringA("Section", "key100", "changed", file_.c_str()); };
    setup();
    op();
    ASSERT_TRUE(ok);
    const std::string fresh = Contents();
    ASSERT_NE(fresh, old);
    auto entries = [&] {
        return std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator());
    };
    const auto steps = testsupport::SweepFailures(
        "files.*", testsupport::CommonFileErrors(), setup, op, [&](int step, HRESULT) {
            // ok holds what op answered, so a write that answered success must show the new text
            // and a failure the old.
            EXPECT_EQ(Contents(), ok ? fresh : old) << step;
            // A single entry, Test.ini, means no aside file was left after the failure.
            EXPECT_EQ(entries(), 1) << step;
        });
    EXPECT_GE(steps.count, 6);
    bool sawOld = false, sawNew = false;
    // Steps run 0 to count inclusive, so the kill also lands after the last counted step.
    for (int step = 0; step <= steps.count; ++step) {
        setup();
        testsupport::KillChildAt("files.*", step, op);
        const std::string now = Contents();
        EXPECT_TRUE(now == old || now == fresh) << step;
        (now == old ? sawOld : sawNew) = true;
        // Two entries are allowed here, since a killed writer can leave an aside file behind.
        EXPECT_LE(entries(), 2) << step;  // at most the aside file the killed writer left
    }
    EXPECT_TRUE(sawOld && sawNew);
    setup();
    op();
    EXPECT_TRUE(ok);
    EXPECT_EQ(entries(), 1);  // the next writer takes the left-over aside file's place
}

// Writers of one file in a folder they may write but not list (mode 0333)
// still take turns: no writer removes another's aside file, every write is
// answered success and every key written is there.  (Run by root, the
// writers run as another user, whom the mode binds.)
TEST_F(Profile, WritersInAFolderThatCannotBeListedLoseNoKey) {
    constexpr int kProcesses = 4, kKeys = 150;
    const std::string folder = dir_ + "/unlisted";
    // 0711 on the test folder lets another user pass through it to the inner folder without
    // listing it.
    ASSERT_EQ(::chmod(dir_.c_str(), 0711), 0);
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    // 0333 gives write and search but no read, so the writers can make files in the folder but
    // cannot list it.
    ASSERT_EQ(::chmod(folder.c_str(), 0333), 0);
    const std::string file = zl::FromNativePath((folder + "/Shared.ini").c_str());
    const std::vector<int> codes = testsupport::RunTogether(kProcesses, [&](int p) {
        // Root would list the folder whatever its mode.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 90;
        int failed = 0;
        for (int k = 0; k < kKeys; ++k) {
            const std::string key = "P" + std::to_string(p) + "K" + std::to_string(k);
            failed += !WritePrivateProfileStringA("Shared", key.c_str(), "1", file.c_str());
        }
        return failed > 0 ? 1 : 0;
    });
    for (int code : codes) EXPECT_EQ(code, 0);
    int found = 0;
    for (int p = 0; p < kProcesses; ++p)
        for (int k = 0; k < kKeys; ++k) {
            const std::string key = "P" + std::to_string(p) + "K" + std::to_string(k);
            found += GetPrivateProfileIntA("Shared", key.c_str(), 0, file.c_str());
        }
    EXPECT_EQ(found, kProcesses * kKeys);
    ::chmod(folder.c_str(), 0700);
    EXPECT_EQ(testsupport::LeftBehind({folder}), std::vector<std::string>{});
}

// A write that changes nothing in a file that does not exist leaves no file.
TEST_F(Profile, AWriteThatChangesNothingMakesNoFile) {
    // Deleting a key and then a section of a file that does not exist both answer TRUE.
    EXPECT_TRUE(WritePrivateProfileStringA("S", "k", nullptr, file_.c_str()));
    EXPECT_TRUE(WritePrivateProfileStringA("S", nullptr, nullptr, file_.c_str()));
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/Test.ini"));
    // No entries at all: neither the settings file nor any aside or lock file was made.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator()), 0);
}

// On a file system whose locks other computers may not see (a share:
// "profile.remote" answers as one), every kind of write is refused with
// ERROR_NOT_SUPPORTED and leaves the file as it was; reads go on.
TEST_F(Profile, ASettingsFileOnAShareIsReadButNeverChanged) {
    Write(kSample);
    struct Change {
        const char* what;
        std::function<BOOL()> write;
    };
    const Change changes[] = {
        {"a key set", [&] { return WritePrivateProfileStringA("General", "Name", "new", file_.c_str()); }},
        {"a key deleted", [&] { return WritePrivateProfileStringA("General", "Number", nullptr, file_.c_str()); }},
        {"a section deleted", [&] { return WritePrivateProfileStringA("Other", nullptr, nullptr, file_.c_str()); }},
        {"a section written", [&] { return WritePrivateProfileSectionA("New", "a=1\0", file_.c_str()); }},
    };
    for (const Change& c : changes) {
        // Armed before each write and reset after it, so Contents() runs unarmed and shows the
        // file unchanged.
        zl::faults::Arm("profile.remote", 0);
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(c.write()) << c.what;
        EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_SUPPORTED)) << c.what;
        zl::faults::Reset();
        EXPECT_EQ(Contents(), kSample) << c.what;
    }
    // Reads go on while the fault is armed: GetPrivateProfileIntA still returns 42.
    zl::faults::Arm("profile.remote", 0, E_FAIL, 10);
    EXPECT_EQ(GetPrivateProfileIntA("General", "Number", 0, file_.c_str()), 42u);
    zl::faults::Reset();
}

}  // namespace
