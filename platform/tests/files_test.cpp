#include "platform/files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "platform/faults.h"
#include "platform/handles.h"
#include "platform/lasterror.h"
#include "platform/memory_stream.h"
#include "platform/profile.h"
#include "temp_folder.h"
#include "testsupport/fault_sweep.h"
#include "testsupport/process.h"

namespace fs = std::filesystem;

namespace {

// A private drive Q: in a temporary folder.
class Files : public ::testing::Test {
protected:
    void SetUp() override { setenv("ZL_DRIVE_Q", root_.c_str(), 1); }
    void TearDown() override {
        zl::faults::Reset();
        unsetenv("ZL_DRIVE_Q");
    }
    void Touch(const std::string& rel, const std::string& content = "") {
        fs::create_directories(fs::path(root_ + "/" + rel).parent_path());
        std::ofstream(root_ + "/" + rel) << content;
    }
    std::string Read(const std::string& rel) {
        std::ifstream in(root_ + "/" + rel);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static HANDLE Open(const char* path, DWORD access, DWORD share, DWORD disposition) {
        return CreateFileA(path, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, 0);
    }
    // What FindFirstFileA and FindNextFileA list for a pattern, in their
    // order (folders end in "/"), or "<error>" when nothing is found.
    static std::vector<std::string> List(const std::string& pattern) {
        std::vector<std::string> names;
        WIN32_FIND_DATAA d;
        HANDLE h = FindFirstFileA(pattern.c_str(), &d);
        if (h == INVALID_HANDLE_VALUE) return std::vector<std::string>{"<" + std::to_string(GetLastError()) + ">"};
        do {
            names.push_back(d.cFileName + std::string((d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? "/" : ""));
        } while (FindNextFileA(h, &d));
        EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
        EXPECT_TRUE(FindClose(h));
        return names;
    }
    TempFolder folder_;
    const std::string& root_ = folder_.path();
};

TEST(Wildcards, FollowWindowsRules) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*", "abc", true},          {"*", "a.b.c", true},         {"*.*", "noext", true},
        {"*.*", "a.txt", true},      {"*.", "noext", true},        {"*.", "a.txt", false},
        {"*.txt", "A.TXT", true},    {"*.txt", "a.txt.bak", false}, {"*.txt", "txt", false},
        {"?.c", "a.c", true},        {"?.c", "ab.c", false},       {"a?c", "abc", true},
        {"a?c", "ac", false},        {"data.*", "data", true},     {"data.*", "DATA.bin", true},
        {"data.*", "database", false}, {"*a*b*", "xxaxxbxx", true}, {"*a*b", "ab_", false},
        {"name", "NAME", true},      {"name.", "name", true},       {"\xCA*", "\xEA\xE0\xF0\xF2\xE0", true},
    };
    for (const auto& c : cases) EXPECT_EQ(zl::MatchWildcard(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST_F(Files, PathsMapByDriveAndResolveCaseInsensitively) {
    Touch("Dir/SubDir/File.TXT");
    Touch("\xD0\x9A\xD0\xB0\xD1\x80\xD1\x82\xD0\xB0.txt");  // Карта.txt (UTF-8 on disk)
    struct Case {
        const char* windows;
        std::string native;
    } cases[] = {
        {"Q:\\Dir\\SubDir\\File.TXT", root_ + "/Dir/SubDir/File.TXT"},
        {"q:/dir/SUBDIR/file.txt", root_ + "/Dir/SubDir/File.TXT"},
        {"Q:\\DIR\\.\\x\\..\\subdir\\FILE.txt", root_ + "/Dir/SubDir/File.TXT"},
        {"Q:\\..\\..\\dir", root_ + "/Dir"},  // ".." stops at the drive root
        {"Q:dir", root_ + "/Dir"},
        {"Q:\\", root_},
        {"Q:\\\xCA\xC0\xD0\xD2\xC0.TXT", root_ + "/\xD0\x9A\xD0\xB0\xD1\x80\xD1\x82\xD0\xB0.txt"},  // КАРТА.TXT
        {"Q:\\DIR\\New.txt", root_ + "/Dir/New.txt"},         // a new leaf keeps its spelling
        {"Q:\\NewDir\\Sub\\f", root_ + "/NewDir/Sub/f"},      // and so does what follows it
        {"\\tmp", "/tmp"},
        {"/tmp/", "/tmp"},
    };
    for (const auto& c : cases) EXPECT_EQ(zl::ToNativePath(c.windows), c.native) << c.windows;
    for (const char* refused : {"\\\\server\\share\\f", "//server/share", "\\\\?\\C:\\x"}) {
        EXPECT_EQ(zl::ToNativePath(refused), "") << refused;
        EXPECT_EQ(GetLastError(), ERROR_BAD_PATHNAME);
    }
    EXPECT_EQ(zl::FromNativePath((root_ + "/Dir/SubDir").c_str()), "Q:\\Dir\\SubDir");
    EXPECT_EQ(zl::FromNativePath(root_.c_str()), "Q:\\");
    EXPECT_EQ(zl::FromNativePath("/usr/lib"), "Z:\\usr\\lib");

    char full[MAX_PATH];
    char* leaf = nullptr;
    EXPECT_EQ(GetFullPathNameA("Q:\\a\\..\\b\\c.txt", sizeof full, full, &leaf), 10u);
    EXPECT_STREQ(full, "Q:\\b\\c.txt");
    EXPECT_STREQ(leaf, "c.txt");
    EXPECT_EQ(GetFullPathNameA("Q:\\a\\b\\c.txt", 5, full, nullptr), 13u);  // size needed, with the NUL
    char cwd[MAX_PATH];
    DWORD n = GetCurrentDirectoryA(sizeof cwd, cwd);
    ASSERT_GT(n, 0u);
    EXPECT_EQ(GetFullPathNameA("x.txt", sizeof full, full, nullptr), n + 6);
    EXPECT_EQ(std::string(full), std::string(cwd) + "\\x.txt");
    EXPECT_EQ(GetCurrentDirectoryA(2, cwd), n + 1);
}

// Names the code page cannot hold (letters outside 1251, bytes that are not
// UTF-8) are reached through their aliases: every call that takes a path
// finds them, listings show them, and the Windows form of a native path gives
// them, so a path round-trips whatever its letters.
TEST_F(Files, NamesTheCodePageCannotHoldGoByTheirAliases) {
    const std::string goteborg = "G\xC3\xB6teborg", oland = "\xC3\x96land.mdb", bytes = "x\xFF\xFE";
    Touch(goteborg + "/" + oland, "route");
    Touch(bytes, "raw");
    Touch(goteborg + "/Kiel.txt", "kiel");
    struct Case {
        std::string name, alias;
    } cases[] = {
        {goteborg, zl::AnsiNameOf(goteborg)},
        {oland, zl::AnsiNameOf(oland)},
        {bytes, zl::AnsiNameOf(bytes)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fixed form: letters that convert, "~", eight hex digits, the extension.
        EXPECT_TRUE(std::all_of(c.alias.begin(), c.alias.end(), [](char ch) { return ch != '?'; })) << c.alias;
        EXPECT_EQ(zl::AnsiNameOf(c.name), c.alias);
        EXPECT_NE(c.alias.find('~'), std::string::npos) << c.alias;
    }
    EXPECT_EQ(cases[0].alias.substr(0, 7), "Gtebor~");
    EXPECT_EQ(cases[1].alias.substr(0, 5), "land~");
    EXPECT_EQ(cases[1].alias.substr(cases[1].alias.size() - 4), ".mdb");
    EXPECT_EQ(zl::AnsiNameOf("Kiel.txt"), "Kiel.txt");
    EXPECT_EQ(zl::AnsiNameOf("\xD0\x9F\xD1\x83\xD1\x82\xD1\x8C"), "\xCF\xF3\xF2\xFC");  // Путь holds

    // Paths through the aliases, in any letter case, reach the real files.
    const std::string viaAlias = "Q:\\" + cases[0].alias + "\\" + cases[1].alias;
    EXPECT_EQ(zl::ToNativePath(viaAlias.c_str()), root_ + "/" + goteborg + "/" + oland);
    EXPECT_EQ(zl::ToNativePath(zl::AnsiFold(viaAlias).c_str()), root_ + "/" + goteborg + "/" + oland);
    HANDLE h = Open(viaAlias.c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    char buf[16] = {};
    DWORD got = 0;
    EXPECT_TRUE(ReadFile(h, buf, sizeof buf, &got, nullptr));
    EXPECT_EQ(std::string(buf, got), "route");
    CloseHandle(h);
    // A new file in a folder known by its alias is made in the real folder.
    h = Open(("Q:\\" + cases[0].alias + "\\New.txt").c_str(), GENERIC_WRITE, 0, CREATE_NEW);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    EXPECT_TRUE(fs::exists(root_ + "/" + goteborg + "/New.txt"));

    // The Windows form of a native path, and the listing, give the aliases.
    EXPECT_EQ(zl::FromNativePath((root_ + "/" + goteborg + "/" + oland).c_str()), viaAlias);
    const std::vector<std::string> listed = List("Q:\\*");
    EXPECT_NE(std::find(listed.begin(), listed.end(), cases[0].alias + "/"), listed.end());
    EXPECT_NE(std::find(listed.begin(), listed.end(), cases[2].alias), listed.end());
    EXPECT_EQ(List("Q:\\" + cases[0].alias + "\\*.mdb"), std::vector<std::string>{cases[1].alias});

    // A path typed in UTF-8 or UTF-16 converts name by name; a name that
    // neither converts nor exists cannot be made through the code page.
    bool unreachable = true;
    EXPECT_EQ(zl::Utf8PathToAnsi(root_ + "/" + goteborg + "/Kiel.txt", &unreachable),
              zl::Utf8ToAnsi(root_) + "/" + cases[0].alias + "/Kiel.txt");
    EXPECT_FALSE(unreachable);
    EXPECT_EQ(zl::Utf16PathToAnsi(zl::Utf8ToUtf16(root_ + "\\" + goteborg + "\\" + oland), &unreachable),
              zl::Utf8ToAnsi(root_) + "\\" + cases[0].alias + "\\" + cases[1].alias);
    EXPECT_FALSE(unreachable);
    zl::Utf8PathToAnsi(root_ + "/" + goteborg + "/\xC3\x84ngelholm.mdb", &unreachable);
    EXPECT_TRUE(unreachable);
    EXPECT_EQ(zl::Utf8PathToAnsi("Q:\\Kiel.txt", &unreachable), "Q:\\Kiel.txt");
    EXPECT_FALSE(unreachable);

    // The current folder among such names is given in its alias form too,
    // and relative paths from it still work.
    const fs::path before = fs::current_path();
    fs::current_path(root_ + "/" + goteborg);
    char cwd[MAX_PATH];
    ASSERT_GT(GetCurrentDirectoryA(sizeof cwd, cwd), 0u);
    EXPECT_EQ(std::string(cwd), "Q:\\" + cases[0].alias);
    EXPECT_NE(GetFileAttributesA((std::string(cwd) + "\\Kiel.txt").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(GetFileAttributesA("Kiel.txt"), INVALID_FILE_ATTRIBUTES);
    fs::current_path(before);
}

TEST_F(Files, RelativeClimbingStopsAtTheDriveRoot) {
    Touch("Dir/f.txt", "inside");
    const std::string before = fs::current_path().string();
    struct Case {
        const char* cwd;  // below the drive root
        const char* relative;
        std::string native;
    } cases[] = {
        {"", "..\\f.txt", root_ + "/f.txt"},
        {"", "..\\..\\..\\Dir\\f.txt", root_ + "/Dir/f.txt"},
        {"Dir", "..\\..\\f.txt", root_ + "/f.txt"},
        {"Dir", "../../../Dir/F.TXT", root_ + "/Dir/f.txt"},
        {"Dir", "..\\x\\..\\..\\f.txt", root_ + "/f.txt"},
    };
    for (const Case& c : cases) {
        fs::current_path(root_ + "/" + c.cwd);
        EXPECT_EQ(zl::ToNativePath(c.relative), c.native) << c.cwd << " " << c.relative;
    }
    fs::current_path(root_);
    HANDLE h = Open("..\\Dir\\f.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    fs::current_path(before);
}

TEST_F(Files, CreateDispositions) {
    struct Case {
        DWORD disposition;
        bool exists;
        bool opens;
        DWORD error;
        std::string contentAfter;  // "-" = no file
    } cases[] = {
        {CREATE_NEW, false, true, ERROR_SUCCESS, ""},
        {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
        {CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
        {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
        {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, "-"},
        {OPEN_EXISTING, true, true, ERROR_SUCCESS, "old"},
        {OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
        {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
        {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, "-"},
        {TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, ""},
    };
    for (const auto& c : cases) {
        fs::remove(root_ + "/f.txt");
        if (c.exists) Touch("f.txt", "old");
        SetLastError(12345);
        HANDLE h = Open("Q:\\f.txt", GENERIC_READ | GENERIC_WRITE, 0, c.disposition);
        SCOPED_TRACE(testing::Message() << "disposition " << c.disposition << " exists " << c.exists);
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens);
        EXPECT_EQ(GetLastError(), c.error);
        if (h != INVALID_HANDLE_VALUE) {
            EXPECT_TRUE(CloseHandle(h));
        }
        EXPECT_EQ(fs::exists(root_ + "/f.txt") ? Read("f.txt") : "-", c.contentAfter);
    }
    EXPECT_EQ(Open("Q:\\missing\\f.txt", GENERIC_READ, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(Open("Q:\\missing\\f.txt", GENERIC_WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(Open("Q:\\", GENERIC_READ, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);  // a folder
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(Files, ShareModesBetweenHandlesOfTheProcess) {
    Touch("s.txt", "x");
    const DWORD R = GENERIC_READ, W = GENERIC_WRITE, SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE;
    struct Case {
        DWORD access1, share1, access2, share2;
        bool secondOpens;
    } cases[] = {
        {W, SR, W, SR | SW, false},        // a second writer needs FILE_SHARE_WRITE from the first
        {W, SR | SW, W, SR | SW, true},
        {R, SR, R, SR, true},
        {R, SR, W, SR, false},
        {R, 0, R, SR | SW, false},         // exclusive
        {W, SR | SW, R, SR, false},        // the second must share the write already granted
        {R, SR | SW, W, SR | SW, true},
        {0, 0, R | W, 0, true},            // an attributes-only handle takes no access
    };
    for (const auto& c : cases) {
        HANDLE a = Open("Q:\\s.txt", c.access1, c.share1, OPEN_EXISTING);
        ASSERT_NE(a, INVALID_HANDLE_VALUE);
        HANDLE b = Open("Q:\\S.TXT", c.access2, c.share2, OPEN_EXISTING);
        EXPECT_EQ(b != INVALID_HANDLE_VALUE, c.secondOpens) << c.access1 << "/" << c.share1 << " then " << c.access2
                                                            << "/" << c.share2;
        if (b == INVALID_HANDLE_VALUE) {
            EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
        } else {
            CloseHandle(b);
        }
        CloseHandle(a);
    }
    HANDLE a = Open("Q:\\s.txt", R, SR, OPEN_EXISTING);
    EXPECT_FALSE(DeleteFileA("Q:\\s.txt"));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_FALSE(MoveFileA("Q:\\s.txt", "Q:\\t.txt"));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    CloseHandle(a);
    a = Open("Q:\\s.txt", R, SR | FILE_SHARE_DELETE, OPEN_EXISTING);
    EXPECT_TRUE(DeleteFileA("Q:\\s.txt"));
    CloseHandle(a);
    EXPECT_TRUE(Open("Q:\\s.txt", W, 0, CREATE_NEW) != INVALID_HANDLE_VALUE);  // the old entry is gone
}

// A file handle held by a child process until the holder goes.
class HeldElsewhere {
public:
    HeldElsewhere(const char* path, DWORD access, DWORD share) {
        int ready[2], done[2];
        if (pipe(ready) != 0 || pipe(done) != 0) return;
        child_ = fork();
        if (child_ == 0) {
            close(ready[0]);
            close(done[1]);
            HANDLE h = CreateFileA(path, access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, 0);
            const char ok = h != INVALID_HANDLE_VALUE ? 'y' : 'n';
            (void)!write(ready[1], &ok, 1);
            char end;
            (void)!read(done[0], &end, 1);  // until the holder closes its end
            _exit(0);
        }
        close(ready[1]);
        close(done[0]);
        done_ = done[1];
        char ok = 0;
        held_ = child_ > 0 && read(ready[0], &ok, 1) == 1 && ok == 'y';
        close(ready[0]);
    }
    ~HeldElsewhere() {
        if (done_ >= 0) close(done_);
        int status = 0;
        if (child_ > 0) waitpid(child_, &status, 0);
    }
    HeldElsewhere(const HeldElsewhere&) = delete;
    HeldElsewhere& operator=(const HeldElsewhere&) = delete;
    bool Held() const { return held_; }

private:
    pid_t child_ = -1;
    int done_ = -1;
    bool held_ = false;
};

// The same share rules hold between processes: a handle held by another
// process refuses an open, a deletion and a rename that its share mode does
// not allow, and the file is untouched by the refused call.
TEST_F(Files, ShareModesHoldAcrossProcesses) {
    Touch("x.txt", "kept");
    const DWORD R = GENERIC_READ, W = GENERIC_WRITE, SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE,
                SD = FILE_SHARE_DELETE;
    struct Case {
        DWORD access1, share1, access2, share2;
        bool secondOpens;
    } cases[] = {
        {R | W, SR | SW, R, SR, false},    // the reader refuses the writer's write
        {R | W, SR | SW, R, SR | SW, true},
        {R, SR, W, SR | SW, false},        // a writer needs FILE_SHARE_WRITE from the reader
        {W, SR | SW, W, SR | SW, true},    // two writers sharing writes
        {W, SR, W, SR | SW, false},
        {R, 0, R, SR | SW, false},         // exclusive
        {R, SR | SW, R | W, SR | SW, true},
    };
    for (const auto& c : cases) {
        const HeldElsewhere other("Q:\\x.txt", c.access1, c.share1);
        ASSERT_TRUE(other.Held());
        HANDLE b = Open("Q:\\X.TXT", c.access2, c.share2, OPEN_EXISTING);
        EXPECT_EQ(b != INVALID_HANDLE_VALUE, c.secondOpens) << c.access1 << "/" << c.share1 << " then " << c.access2
                                                            << "/" << c.share2;
        if (b == INVALID_HANDLE_VALUE) {
            EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
        } else {
            CloseHandle(b);
        }
        // Without FILE_SHARE_DELETE the other process's handle keeps the name.
        EXPECT_FALSE(DeleteFileA("Q:\\x.txt"));
        EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
        EXPECT_FALSE(MoveFileA("Q:\\x.txt", "Q:\\y.txt"));
        EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
        ASSERT_TRUE(std::filesystem::exists(root_ + "/x.txt"));
    }
    // A process that ended leaves nothing behind: the file opens exclusively.
    HANDLE a = Open("Q:\\x.txt", R | W, 0, OPEN_EXISTING);
    ASSERT_NE(a, INVALID_HANDLE_VALUE);
    CloseHandle(a);
    // A holder that shares deletion lets another process delete the file.
    const HeldElsewhere sharing("Q:\\x.txt", R, SR | SW | SD);
    ASSERT_TRUE(sharing.Held());
    EXPECT_TRUE(DeleteFileA("Q:\\x.txt"));
}

TEST_F(Files, ReadWritePointerAndEndOfFile) {
    HANDLE h = Open("Q:\\p.bin", GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(h, "0123456789", 10, &n, nullptr));
    EXPECT_EQ(n, 10u);
    EXPECT_EQ(SetFilePointer(h, -4, nullptr, FILE_END), 6u);
    char buf[16] = {};
    ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
    EXPECT_EQ(std::string(buf, n), "6789");
    ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));  // at the end: success, nothing read
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(SetFilePointer(h, -11, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 10u);  // unchanged by the failed move

    EXPECT_EQ(SetFilePointer(h, 4, nullptr, FILE_BEGIN), 4u);
    ASSERT_TRUE(SetEndOfFile(h));
    EXPECT_EQ(GetFileSize(h, nullptr), 4u);
    LONG high = 1;  // 4 GiB + 2: only the file pointer moves, the file stays small
    EXPECT_EQ(SetFilePointer(h, 2, &high, FILE_BEGIN), 2u);
    EXPECT_EQ(high, 1);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_END), 4u);
    EXPECT_EQ(SetFilePointer(h, 0x7FFFFFFF, nullptr, FILE_CURRENT), 0x80000003u);
    LARGE_INTEGER pos, size;
    pos.QuadPart = 100;
    ASSERT_TRUE(SetFilePointerEx(h, pos, &pos, FILE_BEGIN));
    EXPECT_EQ(pos.QuadPart, 100);
    ASSERT_TRUE(SetEndOfFile(h));  // extends with zeros
    ASSERT_TRUE(GetFileSizeEx(h, &size));
    EXPECT_EQ(size.QuadPart, 100);
    DWORD sizeHigh = 7;
    EXPECT_EQ(GetFileSize(h, &sizeHigh), 100u);
    EXPECT_EQ(sizeHigh, 0u);
    EXPECT_TRUE(FlushFileBuffers(h));
    FILETIME written{};
    EXPECT_TRUE(GetFileTime(h, nullptr, nullptr, &written));
    EXPECT_GT(written.dwHighDateTime, 0x01D00000u);  // after 2015
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_FALSE(ReadFile(h, buf, 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    h = Open("Q:\\p.bin", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    EXPECT_FALSE(WriteFile(h, "x", 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    CloseHandle(h);
}

// Range locks exclude each other between handles (of one process as of
// two), wait when asked to, and end with UnlockFileEx or the handle.
TEST_F(Files, RangeLocksExcludeOtherHandlesUntilReleased) {
    const DWORD RW = GENERIC_READ | GENERIC_WRITE, SRW = FILE_SHARE_READ | FILE_SHARE_WRITE;
    HANDLE a = Open("Q:\\l.bin", RW, SRW, CREATE_ALWAYS);
    HANDLE b = Open("Q:\\l.bin", RW, SRW, OPEN_EXISTING);
    ASSERT_NE(a, INVALID_HANDLE_VALUE);
    ASSERT_NE(b, INVALID_HANDLE_VALUE);
    OVERLAPPED at{};
    at.Offset = 0xFFFFFFFFu;  // beyond the end of the (empty) file
    const DWORD now = LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY;
    ASSERT_TRUE(LockFileEx(a, now, 0, 1, 0, &at));
    EXPECT_FALSE(LockFileEx(b, now, 0, 1, 0, &at));
    EXPECT_EQ(GetLastError(), ERROR_LOCK_VIOLATION);
    EXPECT_FALSE(LockFileEx(b, LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at));  // nor shared
    OVERLAPPED other{};
    other.Offset = 0xFFFFFFFEu;  // a neighbouring byte is free
    EXPECT_TRUE(LockFileEx(b, now, 0, 1, 0, &other));
    EXPECT_TRUE(UnlockFileEx(b, 0, 1, 0, &other));

    // A waiting locker goes on once the holder unlocks.
    std::atomic<bool> got{false};
    std::thread waiter([&] {
        OVERLAPPED w{};
        w.Offset = 0xFFFFFFFFu;
        got = LockFileEx(b, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &w) != FALSE;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(got.load());
    EXPECT_TRUE(UnlockFileEx(a, 0, 1, 0, &at));
    waiter.join();
    EXPECT_TRUE(got.load());
    EXPECT_FALSE(LockFileEx(a, now, 0, 1, 0, &at));

    // Closing the holder's handle releases its locks.
    CloseHandle(b);
    EXPECT_TRUE(LockFileEx(a, now, 0, 1, 0, &at));

    // Another process is refused while the lock is held.
    const pid_t child = fork();
    if (child == 0) {
        HANDLE c = Open("Q:\\l.bin", RW, SRW, OPEN_EXISTING);
        OVERLAPPED w{};
        w.Offset = 0xFFFFFFFFu;
        const bool refused = !LockFileEx(c, now, 0, 1, 0, &w) && GetLastError() == ERROR_LOCK_VIOLATION;
        _exit(refused ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    HANDLE r = Open("Q:\\l.bin", GENERIC_READ, SRW, OPEN_EXISTING);
    EXPECT_FALSE(LockFileEx(r, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &other));  // exclusive needs write access
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(LockFileEx(a, now, 0, 1, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    CloseHandle(r);
    CloseHandle(a);
}

// Another process holds a file while this one copies: as on Windows, a
// holder that shares no reading refuses the copy of its file, and one that
// shares no writing or no deletion refuses a copy over it; neither file
// changes.
TEST_F(Files, CopiesHonourTheShareModesOfOtherProcesses) {
    Touch("source.txt", "new");
    Touch("target.txt", "old");
    const struct {
        const char* held;
        DWORD access, share;
        bool copies;
    } cases[] = {
        {"Q:\\source.txt", GENERIC_READ, 0, false},
        {"Q:\\source.txt", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE, false},
        {"Q:\\source.txt", GENERIC_READ, FILE_SHARE_READ, true},
        {"Q:\\target.txt", GENERIC_READ, 0, false},
        {"Q:\\target.txt", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, false},
        // The copy takes the target's place: a holder that shares writing
        // but no deletion keeps its file, and its later writes with it.
        {"Q:\\target.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, false},
        {"Q:\\target.txt", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, false},
        {"Q:\\target.txt", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
         true},
    };
    for (const auto& c : cases) {
        Touch("target.txt", "old");
        int ready[2], done[2];
        ASSERT_EQ(pipe(ready), 0);
        ASSERT_EQ(pipe(done), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const HANDLE h = Open(c.held, c.access, c.share, OPEN_EXISTING);
            (void)!write(ready[1], h == INVALID_HANDLE_VALUE ? "n" : "y", 1);
            char x;
            (void)!read(done[0], &x, 1);  // held until the parent has tried
            _exit(0);
        }
        char opened = 0;
        ASSERT_EQ(read(ready[0], &opened, 1), 1);
        ASSERT_EQ(opened, 'y') << c.held;
        const BOOL copied = CopyFileA("Q:\\source.txt", "Q:\\target.txt", FALSE);
        const DWORD error = GetLastError();
        (void)!write(done[1], "x", 1);
        waitpid(child, nullptr, 0);
        for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
        EXPECT_EQ(copied != FALSE, c.copies) << c.held << " share " << c.share;
        if (!c.copies) { EXPECT_EQ(error, DWORD(ERROR_SHARING_VIOLATION)) << c.held; }
        EXPECT_EQ(Read("target.txt"), c.copies ? "new" : "old") << c.held;
        EXPECT_EQ(Read("source.txt"), "new");
    }
}

// The documented whole-file lock, ranges up to the share marks, a handle
// locking its own range twice and unlocking what it never locked, with the
// other locker in another process.
TEST_F(Files, RangeLocksFollowWindowsRulesForWholeFilesAndTheirOwnRanges) {
    const DWORD RW = GENERIC_READ | GENERIC_WRITE, SRW = FILE_SHARE_READ | FILE_SHARE_WRITE;
    const DWORD now = LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY;
    zl::FileHandle a(Open("Q:\\w.bin", RW, SRW, CREATE_ALWAYS));
    ASSERT_TRUE(a.IsOpen());
    OVERLAPPED zero{}, high{};
    high.Offset = 0x10;
    high.OffsetHigh = 0x7FFFFFFFu;  // near the end of the offset space
    // Whatever another process tries: true when it could take an exclusive lock of [offset, offset+1).
    auto otherCanLock = [&](DWORD offsetHigh, DWORD offset) {
        const pid_t child = fork();
        if (child == 0) {
            zl::FileHandle c(Open("Q:\\w.bin", RW, SRW, OPEN_EXISTING));
            OVERLAPPED at{};
            at.Offset = offset;
            at.OffsetHigh = offsetHigh;
            _exit(LockFileEx(c.get(), now, 0, 1, 0, &at) ? 0 : GetLastError() == ERROR_LOCK_VIOLATION ? 1 : 2);
        }
        int status = -1;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) < 2) << status;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };

    ASSERT_TRUE(LockFileEx(a.get(), now, 0, MAXDWORD, MAXDWORD, &zero)) << GetLastError();
    EXPECT_FALSE(otherCanLock(0, 0));
    EXPECT_FALSE(otherCanLock(0x7FFFFFFF, 0xFFFFF000u));
    // The same exclusive lock again through the same handle is refused, at once.
    EXPECT_FALSE(LockFileEx(a.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &zero));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_LOCK_VIOLATION));
    EXPECT_FALSE(LockFileEx(a.get(), now, 0, 10, 0, &zero));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_LOCK_VIOLATION));
    // Unlocking names the locked range exactly; a range never locked is no lock.
    EXPECT_FALSE(UnlockFileEx(a.get(), 0, 10, 0, &zero));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_LOCKED));
    EXPECT_TRUE(UnlockFileEx(a.get(), 0, MAXDWORD, MAXDWORD, &zero));
    EXPECT_FALSE(UnlockFileEx(a.get(), 0, MAXDWORD, MAXDWORD, &zero));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_LOCKED));
    EXPECT_TRUE(otherCanLock(0, 0));

    // A range reaching the share marks stops short of them, and the other
    // handles still open and lock as before.
    ASSERT_TRUE(LockFileEx(a.get(), now, 0, MAXDWORD, 0, &high)) << GetLastError();
    EXPECT_FALSE(otherCanLock(0x7FFFFFFF, 0x20));
    EXPECT_TRUE(otherCanLock(0, 5));
    zl::FileHandle b(Open("Q:\\w.bin", GENERIC_READ, SRW, OPEN_EXISTING));
    EXPECT_TRUE(b.IsOpen());
    EXPECT_TRUE(UnlockFileEx(a.get(), 0, MAXDWORD, 0, &high));

    // A shared lock over the handle's own exclusive range: the range stays
    // exclusive until its exclusive lock goes, and takes two unlocks.
    OVERLAPPED four{};
    four.Offset = 4;
    ASSERT_TRUE(LockFileEx(a.get(), now, 0, 8, 0, &four));
    ASSERT_TRUE(LockFileEx(a.get(), LOCKFILE_FAIL_IMMEDIATELY, 0, 8, 0, &four));
    EXPECT_FALSE(otherCanLock(0, 6));
    EXPECT_TRUE(UnlockFileEx(a.get(), 0, 8, 0, &four));  // the exclusive one
    EXPECT_FALSE(otherCanLock(0, 6));                    // the shared one still refuses an exclusive lock
    EXPECT_TRUE(UnlockFileEx(a.get(), 0, 8, 0, &four));
    EXPECT_TRUE(otherCanLock(0, 6));
    EXPECT_FALSE(UnlockFileEx(a.get(), 0, 8, 0, &four));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_LOCKED));
}

// Armed failure points make the nth open, read or write fail with the armed
// error and change nothing; the calls before and after work.
TEST_F(Files, InjectedFailuresHitTheNthCallAndChangeNothing) {
    Touch("f.txt", "abc");
    zl::faults::Arm("files.open", 1, HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
    HANDLE h = Open("Q:\\f.txt", GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    EXPECT_EQ(Open("Q:\\new.txt", GENERIC_WRITE, 0, CREATE_NEW), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(fs::exists(root_ + "/new.txt"));

    h = Open("Q:\\f.txt", GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 7;
    zl::faults::Arm("files.write", 0, HRESULT_FROM_WIN32(ERROR_DISK_FULL));
    EXPECT_FALSE(WriteFile(h, "xyz", 3, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
    EXPECT_EQ(n, 0u);
    char buf[8] = {};
    zl::faults::Arm("files.read", 0, E_FAIL);  // not a Win32 code
    EXPECT_FALSE(ReadFile(h, buf, sizeof buf, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_READ_FAULT);
    ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
    EXPECT_EQ(std::string(buf, n), "abc");
    CloseHandle(h);
}

// Every step of the file layer that changes a store fails through its own
// point with the armed error, before it touches anything.
TEST_F(Files, EachFileStepFailsThroughItsPointAndChangesNothing) {
    const HRESULT full = HRESULT_FROM_WIN32(ERROR_DISK_FULL);
    struct Case {
        const char* point;
        HRESULT hr;
        DWORD expected;
        std::function<BOOL()> step;
        std::function<bool()> unchanged;
    } cases[] = {
        {"files.truncate", full, ERROR_DISK_FULL,
         [] { return zl::FileHandle(Open("Q:\\f.txt", GENERIC_WRITE, 0, CREATE_ALWAYS)).IsOpen(); },
         [&] { return Read("f.txt") == "abc"; }},
        {"files.setsize", E_FAIL, ERROR_WRITE_FAULT,
         [] {
             zl::FileHandle h(Open("Q:\\f.txt", GENERIC_WRITE, 0, OPEN_EXISTING));
             SetFilePointer(h.get(), 1, nullptr, FILE_BEGIN);
             return SetEndOfFile(h.get());
         },
         [&] { return Read("f.txt") == "abc"; }},
        {"files.flush", HRESULT_FROM_WIN32(ERROR_WRITE_FAULT), ERROR_WRITE_FAULT,
         [] {
             zl::FileHandle h(Open("Q:\\f.txt", GENERIC_WRITE, 0, OPEN_EXISTING));
             return FlushFileBuffers(h.get());
         },
         [&] { return Read("f.txt") == "abc"; }},
        {"files.close", HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), ERROR_ACCESS_DENIED,
         [] { return CloseHandle(Open("Q:\\f.txt", GENERIC_READ, 0, OPEN_EXISTING)); },
         // the handle is gone all the same: the file opens without sharing again
         [] { return zl::FileHandle(Open("Q:\\f.txt", GENERIC_WRITE, 0, OPEN_EXISTING)).IsOpen(); }},
        {"files.rename", E_FAIL, ERROR_ACCESS_DENIED, [] { return MoveFileA("Q:\\f.txt", "Q:\\g.txt"); },
         [&] { return Read("f.txt") == "abc" && !fs::exists(root_ + "/g.txt"); }},
        {"files.delete", full, ERROR_DISK_FULL, [] { return DeleteFileA("Q:\\f.txt"); },
         [&] { return Read("f.txt") == "abc"; }},
        {"files.mkdir", E_FAIL, ERROR_ACCESS_DENIED, [] { return CreateDirectoryA("Q:\\d", nullptr); },
         [&] { return !fs::exists(root_ + "/d"); }},
        {"files.rmdir", E_FAIL, ERROR_ACCESS_DENIED, [] { return RemoveDirectoryA("Q:\\e"); },
         [&] { return fs::is_directory(root_ + "/e"); }},
        {"files.open", HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), ERROR_ACCESS_DENIED,
         [] { return CopyFileA("Q:\\f.txt", "Q:\\c.txt", FALSE); },
         [&] { return !fs::exists(root_ + "/c.txt"); }},
    };
    for (const Case& c : cases) {
        Touch("f.txt", "abc");
        fs::create_directories(root_ + "/e");
        zl::faults::Arm(c.point, 0, c.hr);
        SetLastError(0);
        EXPECT_FALSE(c.step()) << c.point;
        EXPECT_EQ(GetLastError(), c.expected) << c.point;
        EXPECT_EQ(zl::faults::Calls(c.point), 1) << c.point;
        zl::faults::Reset();
        EXPECT_TRUE(c.unchanged()) << c.point;
        EXPECT_TRUE(c.step()) << c.point << ": the step works again";
    }
}

// The folder's entries that a replacement may leave (none but these).
std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A file replaced whole: at every failing step, with every error, the call
// fails and the old file stays whole with no aside file left; when it
// answers success the new contents are there.
TEST_F(Files, AReplacementLeavesTheOldFileOrTheNewOneWhole) {
    const std::string oldText(100000, 'o'), newText(150000, 'n');
    for (const bool streamed : {false, true}) {
        DWORD result = 0;
        bool replaced = false;
        const auto steps = testsupport::SweepFailures(
            "files.*", testsupport::CommonFileErrors(), [&] { Touch("r/store.dat", oldText); },
            [&] {
                if (!streamed) {
                    result = zl::ReplaceFileContents("Q:\\r\\store.dat", newText);
                    return;
                }
                zl::FileReplacement r;
                result = r.Begin("Q:\\r\\store.dat");
                // written in pieces, the way a copy streams
                for (size_t at = 0; result == 0 && at < newText.size(); at += 40000)
                    result = r.Write(newText.data() + at, std::min<size_t>(40000, newText.size() - at));
                if (result == 0) result = r.Commit();
                replaced = r.Replaced();
            },
            [&](int step, HRESULT hr) {
                const std::string now = Read("r/store.dat");
                EXPECT_TRUE(now == oldText || now == newText) << step;
                EXPECT_EQ(Entries(root_ + "/r"), std::vector<std::string>{"store.dat"}) << step;
                if (result == 0) {
                    ADD_FAILURE() << "step " << step << " failed unreported";
                } else {
                    EXPECT_EQ(HRESULT_FROM_WIN32(result), hr) << step;
                    // Only the folder's flush comes after the rename.
                    if (now == newText) {
                        EXPECT_TRUE(!streamed || replaced) << step;
                    }
                }
            });
        EXPECT_GE(steps.count, 6) << streamed;  // open, write(s), flush, close, rename, folder flush
        EXPECT_TRUE(steps.unreached.empty());
        zl::faults::Reset();
        Touch("r/store.dat", oldText);
        ASSERT_EQ(zl::ReplaceFileContents("Q:\\r\\store.dat", newText), 0u);
        EXPECT_EQ(Read("r/store.dat"), newText);
    }
}

// A scratch file (a work file read back and removed within its run) is put
// in place whole like any replacement, at every failing step the old file or
// the new one, but without the flushes only a power cut would need.
TEST_F(Files, AScratchReplacementIsWholeWithoutAFlush) {
    const std::string oldText(100000, 'o'), newText(150000, 'n');
    DWORD result = 0;
    const auto op = [&] {
        zl::FileReplacement r;
        result = r.Begin("Q:\\r\\grid.txt", zl::ReplaceOptions{zl::kReplaceScratch});
        if (result == 0) result = r.Write(newText.data(), newText.size());
        if (result == 0) result = r.Commit();
    };
    Touch("r/grid.txt", oldText);
    zl::faults::Watch("files.flush");
    op();
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(zl::faults::Calls("files.flush"), 0);
    zl::faults::Reset();
    EXPECT_EQ(Read("r/grid.txt"), newText);
    const auto steps = testsupport::SweepFailures(
        "files.*", testsupport::CommonFileErrors(), [&] { Touch("r/grid.txt", oldText); }, op,
        [&](int step, HRESULT hr) {
            EXPECT_EQ(Read("r/grid.txt"), oldText) << step;
            EXPECT_EQ(Entries(root_ + "/r"), std::vector<std::string>{"grid.txt"}) << step;
            EXPECT_EQ(HRESULT_FROM_WIN32(result), hr) << step;
        });
    EXPECT_EQ(steps.count, 4);  // open, write, close, rename
    EXPECT_TRUE(steps.unreached.empty());
}

// Killed at any step, a replacement leaves the old file or the new one
// whole under the target's name.
TEST_F(Files, AReplacementKilledAtAnyStepLeavesAWholeFile) {
    const std::string oldText(50000, 'o'), newText(70000, 'n');
    auto op = [&] { zl::ReplaceFileContents("Q:\\store.dat", newText); };
    const int steps = testsupport::CountSteps("files.*", [&] { Touch("store.dat", oldText); }, op);
    ASSERT_GT(steps, 0);
    bool sawOld = false, sawNew = false;
    for (int step = 0; step <= steps; ++step) {
        Touch("store.dat", oldText);
        const auto end = testsupport::KillChildAt("files.*", step, op);
        EXPECT_EQ(end, step < steps ? testsupport::ChildEnd::kKilled : testsupport::ChildEnd::kFinished) << step;
        const std::string now = Read("store.dat");
        EXPECT_TRUE(now == oldText || now == newText) << step;
        (now == oldText ? sawOld : sawNew) = true;
    }
    EXPECT_TRUE(sawOld && sawNew);
}

TEST_F(Files, AReplacementTakesOnlyARegularFilesPlaceAndHonoursItsHolders) {
    Touch("keep.txt", "keep");
    fs::create_directories(root_ + "/folder");
    ASSERT_EQ(::mkfifo((root_ + "/pipe").c_str(), 0600), 0);
    EXPECT_EQ(zl::ReplaceFileContents("Q:\\folder", "x"), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_EQ(zl::ReplaceFileContents("Q:\\pipe", "x"), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_EQ(fs::status(root_ + "/pipe").type(), fs::file_type::fifo);
    EXPECT_EQ(zl::ReplaceFileContents("Q:\\none\\a.txt", "x"), DWORD(ERROR_PATH_NOT_FOUND));

    // A holder that shares no deletion keeps its file, as for MoveFileExA.
    zl::FileHandle held(Open("Q:\\keep.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING));
    EXPECT_EQ(zl::ReplaceFileContents("Q:\\keep.txt", "new"), DWORD(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(Read("keep.txt"), "keep");
    held.Reset(Open("Q:\\keep.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, OPEN_EXISTING));
    EXPECT_EQ(zl::ReplaceFileContents("Q:\\keep.txt", "new"), 0u);
    EXPECT_EQ(Read("keep.txt"), "new");
    held.Close();

    // The old file's permissions stay; no-clobber refuses a file that is there.
    ::chmod((root_ + "/keep.txt").c_str(), 0640);
    EXPECT_EQ(zl::ReplaceFileContents("Q:\\keep.txt", "again"), 0u);
    struct stat st;
    ASSERT_EQ(::stat((root_ + "/keep.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    zl::ReplaceOptions once;
    once.flags = zl::kReplaceNoClobber;
    EXPECT_EQ(zl::ReplaceFileContents("Q:\\keep.txt", "x", once), DWORD(ERROR_FILE_EXISTS));
    EXPECT_EQ(zl::ReplaceFileContents("Q:\\fresh.txt", "x", once), 0u);

    // A writer's failure abandons the replacement; the aside file goes.
    EXPECT_EQ(zl::ReplaceFileContents("Q:\\keep.txt", [](HANDLE) -> DWORD { return ERROR_CANTREAD; }),
              DWORD(ERROR_CANTREAD));
    EXPECT_EQ(Read("keep.txt"), "again");
    EXPECT_EQ(Entries(root_), (std::vector<std::string>{"folder", "fresh.txt", "keep.txt", "pipe"}));
}

// A replacement of a judged file goes in only where the judgement still
// holds at the rename: nothing there for a new file, the very file judged
// for a replacement.  Between Begin and Commit another program puts its own
// file there (or not); what it put there stays.
TEST_F(Files, AJudgedReplacementGoesOnlyOverTheFileJudged) {
    const std::string target = root_ + "/out.txt";
    const struct {
        const char* name;
        bool there;       // a file is there when judged
        const char* meanwhile;  // "": nothing happens; "new": another file takes the name; "gone": it is removed
        DWORD result;
        const char* after;  // what the name holds then ("" for nothing)
    } kCases[] = {
        {"new, nothing meanwhile", false, "", ERROR_SUCCESS, "written"},
        {"new, another saved meanwhile", false, "new", ERROR_FILE_EXISTS, "theirs"},
        {"replaced, nothing meanwhile", true, "", ERROR_SUCCESS, "written"},
        {"replaced, another put in its place", true, "new", ERROR_FILE_EXISTS, "theirs"},
        {"replaced, removed meanwhile", true, "gone", ERROR_FILE_EXISTS, ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        fs::remove(target);
        if (c.there) Touch("out.txt", "judged");
        zl::ReplaceOptions options;
        options.flags = zl::kReplaceJudged;
        if (c.there) {
            ASSERT_TRUE(zl::IdentityOfNative(target, &options.judged));
        }
        zl::FileReplacement r;
        ASSERT_EQ(r.BeginNative(target, options), 0u);
        ASSERT_EQ(r.Write("written", 7), 0u);
        if (std::string_view(c.meanwhile) != "") fs::remove(target);
        if (std::string_view(c.meanwhile) == "new") Touch("out.txt", "theirs");
        EXPECT_EQ(r.Commit(), c.result);
        EXPECT_EQ(fs::exists(target) ? Read("out.txt") : "", c.after);
        EXPECT_EQ(Entries(root_), std::string_view(c.after).empty() ? std::vector<std::string>{}
                                                                    : std::vector<std::string>{"out.txt"});
    }
    // A link is the file judged, not a way through: it is never followed.
    fs::remove(target);
    fs::create_symlink("elsewhere.txt", target);
    zl::ReplaceOptions none;
    none.flags = zl::kReplaceJudged;
    EXPECT_EQ(zl::FileReplacement().BeginNative(target, none), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(fs::exists(root_ + "/elsewhere.txt"));
    fs::remove(target);
}

// A file's identity holds its birth time: a name whose file was removed and
// made again is known as another file even where the inode number comes back.
TEST_F(Files, AFileMadeAgainIsAnotherFileThoughItsInodeNumberReturns) {
    const std::string path = root_ + "/page.png";
    Touch("page.png", "made");
    zl::FileIdentity made;
    ASSERT_TRUE(zl::IdentityOfNative(path, &made));
    bool reused = false;
    for (int attempt = 0; attempt < 20 && !reused; ++attempt) {
        // The birth time is the file system's clock, which moves a tick of a
        // few milliseconds at a time: a file made again within the same tick
        // is not told apart (no user saves a file that fast after a run made
        // it), so the user's file comes a tick later.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        fs::remove(path);
        Touch("page.png", "the user's");
        zl::FileIdentity now;
        ASSERT_TRUE(zl::IdentityOfNative(path, &now));
        EXPECT_NE(now, made);
        reused = now.inode == made.inode;
    }
    if (!reused) GTEST_SKIP() << "this file system did not give the inode number back";
    EXPECT_NE(made.birth, 0) << "the file system keeps no birth time: a reused inode number is not told apart";
}

TEST_F(Files, FindListsMatchesInNameOrder) {
    for (const char* f : {"b.txt", "A.TXT", "c.dat", "noext", "Sub/inner.txt"}) Touch(f, "1234");
    using V = std::vector<std::string>;
    EXPECT_EQ(List("Q:\\*"), (V{"A.TXT", "b.txt", "c.dat", "noext", "Sub/"}));
    EXPECT_EQ(List("Q:\\*.txt"), (V{"A.TXT", "b.txt"}));
    EXPECT_EQ(List("Q:\\*."), (V{"noext", "Sub/"}));
    EXPECT_EQ(List("Q:\\sub\\*"), (V{"./", "../", "inner.txt"}));
    EXPECT_EQ(List("Q:\\SUB\\INNER.TXT"), (V{"inner.txt"}));
    EXPECT_EQ(List("Q:\\*.none"), (V{"<2>"}));
    EXPECT_EQ(List("Q:\\nodir\\*"), (V{"<3>"}));
    WIN32_FIND_DATAA d;
    HANDLE h = FindFirstFileA("Q:\\c.dat", &d);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(d.nFileSizeLow, 4u);
    EXPECT_EQ(d.dwFileAttributes, FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_TRUE(FindClose(h));
    EXPECT_FALSE(FindClose(h));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(Files, FolderMoveCopyAndDelete) {
    EXPECT_TRUE(CreateDirectoryA("Q:\\D", nullptr));
    EXPECT_FALSE(CreateDirectoryA("Q:\\d", nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_FALSE(CreateDirectoryA("Q:\\x\\y", nullptr));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(GetFileAttributesA("Q:\\d"), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(GetFileAttributesA("Q:\\nothing"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    Touch("D/a.txt", "A");
    Touch("b.txt", "B");
    EXPECT_FALSE(RemoveDirectoryA("Q:\\D"));
    EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
    EXPECT_FALSE(MoveFileA("Q:\\b.txt", "Q:\\d\\A.TXT"));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_TRUE(MoveFileExA("Q:\\b.txt", "Q:\\d\\A.TXT", MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(Read("D/a.txt"), "B");
    EXPECT_FALSE(fs::exists(root_ + "/b.txt"));
    EXPECT_TRUE(MoveFileA("Q:\\d\\a.txt", "Q:\\d\\A.txt"));  // a change of case only
    EXPECT_TRUE(fs::exists(root_ + "/D/A.txt"));

    EXPECT_TRUE(CopyFileA("Q:\\d\\a.txt", "Q:\\c.txt", TRUE));
    EXPECT_EQ(Read("c.txt"), "B");
    EXPECT_FALSE(CopyFileA("Q:\\d\\a.txt", "Q:\\c.txt", TRUE));
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    Touch("c.txt", "old");
    EXPECT_TRUE(CopyFileA("Q:\\d\\a.txt", "Q:\\C.TXT", FALSE));
    EXPECT_EQ(Read("c.txt"), "B");
    EXPECT_FALSE(CopyFileA("Q:\\none", "Q:\\c2.txt", FALSE));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    chmod((root_ + "/c.txt").c_str(), 0444);
    EXPECT_EQ(GetFileAttributesA("Q:\\c.txt"), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
    if (geteuid() != 0) {
        EXPECT_FALSE(DeleteFileA("Q:\\c.txt"));
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    }
    chmod((root_ + "/c.txt").c_str(), 0644);
    EXPECT_TRUE(DeleteFileA("Q:\\c.txt"));
    EXPECT_FALSE(DeleteFileA("Q:\\c.txt"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(DeleteFileA("Q:\\D"));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(DeleteFileA("Q:\\d\\a.txt"));
    EXPECT_TRUE(RemoveDirectoryA("Q:\\d"));
}

TEST_F(Files, FolderTreesAreMadeBelowWhatIsThere) {
    Touch("a/file.txt", "x");
    const struct {
        const char* path;
        bool made;
    } cases[] = {
        {"Q:\\a\\b\\c", true},       // two missing levels
        {"Q:\\a\\b\\c\\", true},     // trailing separator, already there
        {"Q:/a/d/e//", true},        // either separator
        {"Q:\\a", true},             // an existing folder
        {"Q:", true},                // the drive
        {"Q:\\a\\file.txt\\f", false},  // a file stands in the path
        {"Q:\\a\\file.txt", false},     // the path is a file
        {"", false},
        {"\\\\", false},
    };
    for (const auto& c : cases) EXPECT_EQ(zl::MakeFolderTree(c.path), c.made) << c.path;
    EXPECT_TRUE(fs::is_directory(root_ + "/a/b/c"));
    EXPECT_TRUE(fs::is_directory(root_ + "/a/d/e"));
    EXPECT_FALSE(fs::exists(root_ + "/a/file.txt/f"));
    EXPECT_EQ(Read("a/file.txt"), "x");
    EXPECT_TRUE(zl::IsFolder("Q:\\a\\b"));
    EXPECT_TRUE(zl::IsFolder("q:\\A\\B\\"));
    EXPECT_FALSE(zl::IsFolder("Q:\\a\\file.txt"));
    EXPECT_FALSE(zl::IsFolder("Q:\\missing"));
    EXPECT_FALSE(zl::IsFolder(""));
    // A folder that cannot be made: the failure point of the file layer is not
    // on folders, so a read-only parent stands for it.
    ASSERT_EQ(chmod((root_ + "/a").c_str(), 0500), 0);
    if (geteuid() != 0) { EXPECT_FALSE(zl::MakeFolderTree("Q:\\a\\g\\h")); }
    chmod((root_ + "/a").c_str(), 0700);
}

TEST_F(Files, AFileHandleOwnerClosesWhatItHolds) {
    Touch("f.txt", "abc");
    auto openCount = [&] {
        // A handle held by the process keeps a second exclusive open out.
        const HANDLE h = Open("Q:\\f.txt", GENERIC_READ, 0, OPEN_EXISTING);
        if (h == INVALID_HANDLE_VALUE) return false;
        CloseHandle(h);
        return true;
    };
    {
        zl::FileHandle held(Open("Q:\\f.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING));
        ASSERT_TRUE(held.IsOpen());
        EXPECT_FALSE(openCount());
        zl::FileHandle moved(std::move(held));
        EXPECT_FALSE(held.IsOpen());
        EXPECT_TRUE(moved.IsOpen());
        EXPECT_FALSE(openCount());
    }
    EXPECT_TRUE(openCount()) << "closed when its owner went";
    zl::FileHandle owner(Open("Q:\\f.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING));
    const HANDLE raw = owner.Release();
    EXPECT_FALSE(owner.IsOpen());
    EXPECT_FALSE(openCount()) << "released, not closed";
    owner.Reset(raw);
    owner.Close();
    EXPECT_TRUE(openCount());
    zl::FileHandle none;
    EXPECT_FALSE(none.IsOpen());
}

TEST_F(Files, TemporaryNames) {
    setenv("TMPDIR", root_.c_str(), 1);
    char path[MAX_PATH];
    DWORD n = GetTempPathA(sizeof path, path);
    EXPECT_EQ(std::string(path), "Q:\\");
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(GetTempPathA(2, path), 4u);
    unsetenv("TMPDIR");

    char name[MAX_PATH];
    UINT u1 = GetTempFileNameA("Q:\\", "zlt-long", 0, name);
    ASSERT_NE(u1, 0u);
    std::string first = name;
    EXPECT_EQ(first.rfind("Q:\\zlt", 0), 0u) << first;
    EXPECT_EQ(first.substr(first.size() - 4), ".TMP");
    EXPECT_EQ(GetFileAttributesA(name), FILE_ATTRIBUTE_ARCHIVE);  // created, empty
    UINT u2 = GetTempFileNameA("Q:\\", "zlt", 0, name);
    EXPECT_NE(u2, u1);
    EXPECT_NE(first, name);
    EXPECT_EQ(GetTempFileNameA("Q:\\", "ab", 0x1F, name), 0x1Fu);
    EXPECT_STREQ(name, "Q:\\ab1F.TMP");
    EXPECT_EQ(GetFileAttributesA(name), INVALID_FILE_ATTRIBUTES);  // a given number creates nothing
}

// ----- several processes, failures and the replacement's own rules -------

// A forked child as a process the test waits for (testsupport/process.h):
// its exit code, -signal, or -1000 when it never ended.
testsupport::Process Forked(pid_t pid) {
    testsupport::Process p;
    p.pid = pid;
    return p;
}

// Another thread of this process is blocked waiting for a range lock.
bool WaitingForARangeLock(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long number = -1;
    std::string fd, command;
    if (!(in >> number >> fd >> command)) return false;
    return number == SYS_fcntl && std::stoul(command, nullptr, 16) == unsigned(F_OFD_SETLKW);
}

// Two threads share one handle: while one waits for a range that another
// handle holds, the other cannot unlock that range from under it; once
// granted the lock is held and is unlocked like any other.
TEST_F(Files, AnUnlockNeverTakesALockAnotherThreadOfTheHandleWaitsFor) {
    const DWORD RW = GENERIC_READ | GENERIC_WRITE, SRW = FILE_SHARE_READ | FILE_SHARE_WRITE;
    const DWORD now = LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY;
    zl::FileHandle shared(Open("Q:\\t.bin", RW, SRW, CREATE_ALWAYS));
    zl::FileHandle other(Open("Q:\\t.bin", RW, SRW, OPEN_EXISTING));
    ASSERT_TRUE(shared.IsOpen() && other.IsOpen());
    for (const bool exclusive : {true, false}) {
        OVERLAPPED at{};
        at.Offset = 100;
        ASSERT_TRUE(LockFileEx(other.get(), now, 0, 10, 0, &at));
        std::atomic<pid_t> tid{0};
        std::atomic<int> granted{-1};
        std::thread waiter([&] {
            tid = static_cast<pid_t>(syscall(SYS_gettid));
            OVERLAPPED w{};
            w.Offset = 100;
            granted = LockFileEx(shared.get(), exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0, 0, 10, 0, &w) ? 1 : 0;
        });
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!(tid != 0 && WaitingForARangeLock(tid)) && std::chrono::steady_clock::now() < end)
            std::this_thread::yield();
        ASSERT_TRUE(WaitingForARangeLock(tid)) << "the waiter never waited";
        EXPECT_FALSE(UnlockFileEx(shared.get(), 0, 10, 0, &at)) << exclusive;
        EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_LOCKED));
        EXPECT_TRUE(UnlockFileEx(other.get(), 0, 10, 0, &at));
        waiter.join();
        EXPECT_EQ(granted, 1);
        EXPECT_FALSE(LockFileEx(other.get(), now, 0, 10, 0, &at)) << "the waiter holds the range";
        EXPECT_TRUE(UnlockFileEx(shared.get(), 0, 10, 0, &at)) << GetLastError();
        EXPECT_TRUE(LockFileEx(other.get(), now, 0, 10, 0, &at)) << "nothing is left locked";
        EXPECT_TRUE(UnlockFileEx(other.get(), 0, 10, 0, &at));
    }
}

// A private folder on another file system than the drive's, or empty when
// there is none to take.
std::string OtherFileSystemFolder(const std::string& than) {
    struct stat a, b;
    if (::stat("/dev/shm", &b) != 0 || ::stat(than.c_str(), &a) != 0 || a.st_dev == b.st_dev) return {};
    char tmpl[] = "/dev/shm/zltestXXXXXX";
    return mkdtemp(tmpl) ? tmpl : "";
}

// A move to another file system copies the file there (contents, last-write
// time, permissions and owner) and deletes the source, and returns.
TEST_F(Files, AMoveToAnotherFileSystemCopiesAndReturns) {
    const std::string there = OtherFileSystemFolder(root_);
    if (there.empty()) GTEST_SKIP() << "no second file system";
    struct Case {
        const char* name;
        bool targetExists;
        std::function<BOOL(const char*, const char*)> move;
    } cases[] = {
        {"MoveFileA", false, [](const char* a, const char* b) { return MoveFileA(a, b); }},
        {"MoveFileExA", true,
         [](const char* a, const char* b) {
             return MoveFileExA(a, b, MOVEFILE_COPY_ALLOWED | MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
         }},
    };
    for (const Case& c : cases) {
        Touch("moved.txt", "contents");
        ::chmod((root_ + "/moved.txt").c_str(), 0751);
        const bool root = ::geteuid() == 0;
        if (root) { ASSERT_EQ(::chown((root_ + "/moved.txt").c_str(), 65534, 65534), 0); }
        const std::string target = there + "/moved.txt";
        if (c.targetExists) std::ofstream(target) << "old";
        testsupport::Process child = Forked(fork());
        ASSERT_GE(child.pid, 0);
        if (child.pid == 0) _exit(c.move("Q:\\moved.txt", target.c_str()) ? 0 : int(GetLastError() & 0x7F) | 0x80);
        const int exit = testsupport::WaitExit(child, 30000);
        ASSERT_NE(exit, -1000) << c.name << " never returned";
        EXPECT_EQ(exit, 0) << c.name;
        EXPECT_FALSE(fs::exists(root_ + "/moved.txt")) << c.name;
        std::ifstream in(target);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "contents") << c.name;
        struct stat st;
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0751u) << c.name;
        if (root) { EXPECT_EQ(st.st_uid, 65534u) << c.name; }
        EXPECT_EQ(Entries(there), std::vector<std::string>{"moved.txt"}) << c.name;
        fs::remove(target);
    }
    fs::remove_all(there);
}

// The aside files of a replacement whose process was killed go with the next
// replacement of the same file (whatever the length of its name); those of
// a writer that lives stay, and so do those of other files.
TEST_F(Files, AsideFilesOfAKilledWriterGoWithTheNextReplacementOfTheFile) {
    const std::string newText(70000, 'n');
    for (const std::string& name : {std::string("store.dat"), std::string(251, 'L') + ".dat"}) {
        fs::remove_all(root_ + "/k");
        Touch("k/" + name, "old");
        Touch("k/other.dat.1-0.zlpart", "another file's");
        const std::string path = "Q:\\k\\" + name;
        // Killed at its first write: the aside file is made, the rename not.
        ASSERT_EQ(testsupport::KillChildAt("files.write", 0, [&] { zl::ReplaceFileContents(path.c_str(), newText); }),
                  testsupport::ChildEnd::kKilled);
        ASSERT_EQ(testsupport::LeftBehind({root_ + "/k"}).size(), 2u) << "the killed writer's aside file";
        ASSERT_EQ(zl::ReplaceFileContents(path.c_str(), "again"), 0u);
        std::vector<std::string> expected{name, "other.dat.1-0.zlpart"};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Entries(root_ + "/k"), expected);
        EXPECT_EQ(Read("k/" + name), "again");
    }

    // A live writer in another process keeps its aside file, and commits.
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    testsupport::Process writer = Forked(fork());
    ASSERT_GE(writer.pid, 0);
    if (writer.pid == 0) {
        zl::FileReplacement r;
        const bool begun = r.Begin("Q:\\k\\store.dat") == 0 && r.Write("child", 5) == 0;
        (void)!write(ready[1], begun ? "y" : "n", 1);
        char x;
        (void)!read(go[0], &x, 1);
        _exit(begun && r.Commit() == 0 ? 0 : 1);
    }
    char begun = 0;
    ASSERT_EQ(read(ready[0], &begun, 1), 1);
    ASSERT_EQ(begun, 'y');
    EXPECT_EQ(zl::ReplaceFileContents("Q:\\k\\store.dat", "parent"), 0u);
    EXPECT_EQ(testsupport::LeftBehind({root_ + "/k"}).size(), 2u) << "the live writer's aside file stays";
    (void)!write(go[1], "x", 1);
    EXPECT_EQ(testsupport::WaitExit(writer, 30000), 0);
    EXPECT_EQ(Read("k/store.dat"), "child");
    for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);

    // An aside file held open for writing stays although the process its
    // name gives is gone (a writer seen from another process id space).
    testsupport::Process gone = Forked(fork());
    if (gone.pid == 0) _exit(0);
    ASSERT_EQ(testsupport::WaitExit(gone, 30000), 0);
    const std::string held = "k/store.dat." + std::to_string(gone.pid) + "-0.zlpart";
    Touch(held, "held");
    {
        const HeldElsewhere holder(("Q:\\" + held).c_str(), GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
        ASSERT_TRUE(holder.Held());
        EXPECT_EQ(zl::ReplaceFileContents("Q:\\k\\store.dat", "1"), 0u);
        EXPECT_TRUE(fs::exists(root_ + "/" + held));
    }
    EXPECT_EQ(zl::ReplaceFileContents("Q:\\k\\store.dat", "2"), 0u);
    EXPECT_FALSE(fs::exists(root_ + "/" + held));
}

// A file a replacement or a copy makes new takes the process's umask, as
// CreateFileA's files do; a replaced file keeps its own mode whole.
TEST_F(Files, NewFilesTakeTheUmaskAndReplacedFilesKeepTheirMode) {
    auto mode = [&](const std::string& rel) {
        struct stat st;
        return ::stat((root_ + "/" + rel).c_str(), &st) == 0 ? st.st_mode & 07777 : 01000000u;
    };
    for (const mode_t mask : {mode_t(077), mode_t(022), mode_t(0)}) {
        const mode_t saved = ::umask(mask);
        fs::remove_all(root_ + "/m");
        fs::create_directories(root_ + "/m");
        Touch("m/source.txt", "s");
        ::chmod((root_ + "/m/source.txt").c_str(), 0754);
        Touch("m/kept.txt", "k");
        ::chmod((root_ + "/m/kept.txt").c_str(), 0664);
        EXPECT_EQ(zl::ReplaceFileContents("Q:\\m\\new.txt", "n"), 0u);
        EXPECT_TRUE(CopyFileA("Q:\\m\\source.txt", "Q:\\m\\copy.txt", TRUE));
        EXPECT_TRUE(WritePrivateProfileStringA("s", "k", "v", "Q:\\m\\new.ini"));
        EXPECT_EQ(zl::ReplaceFileContents("Q:\\m\\kept.txt", "again"), 0u);
        zl::FileHandle(Open("Q:\\m\\created.txt", GENERIC_WRITE, 0, CREATE_NEW));
        ::umask(saved);
        EXPECT_EQ(mode("m/new.txt"), 0666u & ~mask) << std::oct << mask;
        EXPECT_EQ(mode("m/copy.txt"), 0754u & ~mask) << std::oct << mask;
        EXPECT_EQ(mode("m/new.ini"), 0666u & ~mask) << std::oct << mask;
        EXPECT_EQ(mode("m/created.txt"), 0666u & ~mask) << std::oct << mask;
        EXPECT_EQ(mode("m/kept.txt"), 0664u) << std::oct << mask;
    }
}

// Replaced by root, a file of another user stays that user's, with its
// group and mode; a hard link is split as files.h says.
TEST_F(Files, AReplacedFileKeepsItsOwnerAndSplitsAHardLink) {
    Touch("theirs.txt", "old");
    Touch("source.txt", "copied");
    const std::string theirs = root_ + "/theirs.txt";
    ::chmod(theirs.c_str(), 0640);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
        const std::function<bool()> writes[] = {
            [] { return zl::ReplaceFileContents("Q:\\theirs.txt", "new") == 0; },
            [] { return CopyFileA("Q:\\source.txt", "Q:\\theirs.txt", FALSE) != FALSE; },
            [] { return WritePrivateProfileStringA("s", "k", "v", "Q:\\theirs.txt") != FALSE; },
        };
        for (size_t i = 0; i < std::size(writes); ++i) {
            ASSERT_TRUE(writes[i]()) << i;
            struct stat st;
            ASSERT_EQ(::stat(theirs.c_str(), &st), 0);
            EXPECT_EQ(st.st_uid, 65534u) << i;
            EXPECT_EQ(st.st_gid, 65534u) << i;
            if (i == 0) { EXPECT_EQ(st.st_mode & 07777, 0640u); }  // a copy takes its source's
        }
    }
    Touch("first.txt", "old");
    ASSERT_EQ(::link((root_ + "/first.txt").c_str(), (root_ + "/second.txt").c_str()), 0);
    ASSERT_EQ(zl::ReplaceFileContents("Q:\\first.txt", "new"), 0u);
    EXPECT_EQ(Read("first.txt"), "new");
    EXPECT_EQ(Read("second.txt"), "old");
}

// Names up to the file system's limit of 255 bytes are replaced and copied
// onto, in every way a replacement names its aside file, and leave nothing.
TEST_F(Files, NamesUpToTheLimitAreReplacedAndCopiedOnto) {
    std::vector<std::string> names;  // ANSI names; the native ones are as long or longer
    for (const size_t length : {100, 226, 227, 240, 241, 250, 255}) names.push_back(std::string(length - 4, 'n') + ".txt");
    names.push_back(std::string(127, '\xE6'));  // 254 bytes in UTF-8: cut between whole characters
    Touch("source.txt", "copied");
    for (const std::string& name : names) {
        fs::remove_all(root_ + "/l");
        fs::create_directories(root_ + "/l");
        const std::string path = "Q:\\l\\" + name;
        zl::ReplaceOptions serialized;
        serialized.flags = zl::kReplaceSerialized;
        EXPECT_EQ(zl::ReplaceFileContents(path.c_str(), "new"), 0u) << name.size();
        EXPECT_EQ(zl::ReplaceFileContents(path.c_str(), "again"), 0u) << name.size();
        EXPECT_EQ(zl::ReplaceFileContents(path.c_str(), "serialized", serialized), 0u) << name.size();
        EXPECT_TRUE(WritePrivateProfileStringA("s", "k", "v", path.c_str())) << name.size();
        EXPECT_TRUE(CopyFileA("Q:\\source.txt", path.c_str(), FALSE)) << name.size() << " " << GetLastError();
        zl::FileNameLock lock;
        EXPECT_EQ(lock.Acquire(path.c_str()), 0u) << name.size();
        lock.Release();
        // Beside it only the folder's lock file, which the name's lock lives in.
        EXPECT_EQ(Entries(root_ + "/l"), (std::vector<std::string>{zl::NamedLock::kFileName, zl::AnsiToUtf8(name)}))
            << name.size();
        EXPECT_EQ(Read("l/" + zl::AnsiToUtf8(name)), "copied");
    }
}

// A target that is a symbolic link is written through: the file it leads
// to gets the new contents and keeps its mode, the link stays a link.
TEST_F(Files, AReplacementWritesThroughASymbolicLink) {
    Touch("data/real.txt", "old");
    ::chmod((root_ + "/data/real.txt").c_str(), 0640);
    fs::create_symlink(root_ + "/data/real.txt", root_ + "/absolute.lnk");
    fs::create_symlink("data/real.txt", root_ + "/relative.lnk");
    fs::create_symlink("relative.lnk", root_ + "/chain.lnk");
    fs::create_symlink("data/made.txt", root_ + "/dangling.lnk");
    fs::create_symlink("loop2.lnk", root_ + "/loop1.lnk");
    fs::create_symlink("loop1.lnk", root_ + "/loop2.lnk");
    Touch("source.txt", "copied");
    const struct {
        const char* link;
        const char* file;  // what takes the contents
    } cases[] = {
        {"absolute.lnk", "data/real.txt"},
        {"relative.lnk", "data/real.txt"},
        {"chain.lnk", "data/real.txt"},
        {"dangling.lnk", "data/made.txt"},
    };
    for (const auto& c : cases) {
        const std::string path = std::string("Q:\\") + c.link;
        ::chmod((root_ + "/data/real.txt").c_str(), 0640);
        EXPECT_EQ(zl::ReplaceFileContents(path.c_str(), c.link), 0u) << c.link;
        EXPECT_TRUE(fs::is_symlink(root_ + "/" + c.link)) << c.link;
        EXPECT_EQ(Read(c.file), c.link);
        EXPECT_TRUE(WritePrivateProfileStringA("s", "k", c.link, path.c_str())) << c.link;
        EXPECT_TRUE(fs::is_symlink(root_ + "/" + c.link)) << c.link;
        struct stat st;
        ASSERT_EQ(::stat((root_ + "/data/real.txt").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u) << c.link;
        EXPECT_TRUE(CopyFileA("Q:\\source.txt", path.c_str(), FALSE)) << c.link;
        EXPECT_TRUE(fs::is_symlink(root_ + "/" + c.link)) << c.link;
        EXPECT_EQ(Read(c.file), "copied");
    }
    EXPECT_EQ(Entries(root_ + "/data"), (std::vector<std::string>{"made.txt", "real.txt"}));
    EXPECT_EQ(zl::ReplaceFileContents("Q:\\loop1.lnk", "x"), DWORD(ERROR_CANT_RESOLVE_FILENAME));
    EXPECT_TRUE(fs::is_symlink(root_ + "/loop1.lnk"));
    // A writer that asks for it refuses every link, and writes nothing through it.
    zl::ReplaceOptions noLinks;
    noLinks.flags = zl::kReplaceNoLinks;
    EXPECT_EQ(zl::ReplaceFileContents("Q:\\absolute.lnk", "x", noLinks), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(fs::is_symlink(root_ + "/absolute.lnk"));
    EXPECT_EQ(Read("data/real.txt"), "copied");
}

// Read, change and replace under a name lock is one step for every other
// taker, thread or process; the lock leaves nothing behind, also when its
// holder was killed.
TEST_F(Files, ANameLockMakesReadChangeReplaceOneStep) {
    Touch("count.txt", "0");
    auto increment = [&] {
        zl::FileNameLock lock;
        if (lock.Acquire("Q:\\count.txt") != 0) return false;
        const int n = std::stoi(Read("count.txt"));
        return zl::ReplaceFileContents("Q:\\count.txt", std::to_string(n + 1)) == 0;
    };
    constexpr int kProcesses = 4, kRounds = 40;
    std::vector<testsupport::Process> children;
    for (int p = 0; p < kProcesses; ++p) {
        children.push_back(Forked(fork()));
        ASSERT_GE(children.back().pid, 0);
        if (children.back().pid == 0) {
            bool ok = true;
            for (int i = 0; i < kRounds; ++i) ok = increment() && ok;
            _exit(ok ? 0 : 1);
        }
    }
    for (auto& child : children) EXPECT_EQ(testsupport::WaitExit(child, 60000), 0);
    EXPECT_EQ(Read("count.txt"), std::to_string(kProcesses * kRounds));
    EXPECT_EQ(Entries(root_), (std::vector<std::string>{zl::NamedLock::kFileName, "count.txt"}));

    // A holder killed while it holds the lock: nothing of it stays beside
    // the file, and the next taker gets it.
    testsupport::Process killed = Forked(fork());
    if (killed.pid == 0) {
        static zl::FileNameLock lock;
        if (lock.Acquire("Q:\\count.txt") == 0) kill(getpid(), SIGKILL);
        _exit(1);
    }
    ASSERT_EQ(testsupport::WaitExit(killed, 30000), -SIGKILL);
    EXPECT_EQ(Entries(root_), (std::vector<std::string>{zl::NamedLock::kFileName, "count.txt"}));
    EXPECT_TRUE(increment());
    EXPECT_EQ(Entries(root_), (std::vector<std::string>{zl::NamedLock::kFileName, "count.txt"}));
    zl::FileNameLock lock;
    EXPECT_EQ(lock.Acquire("Q:\\none\\x.txt"), DWORD(ERROR_PATH_NOT_FOUND));
}

}  // namespace

// The in-memory stream: a short read answers S_FALSE with what there was,
// seeks move within and past the bytes, a clone moves on its own, and a
// read-only stream refuses writes and sizes.
TEST(MemoryStreamTest, ReadsWritesSeeksAndClones) {
    auto stream = zl::MemoryStream::MakeObject();
    ULONG n = 0;
    ASSERT_EQ(stream->Write("abcdef", 6, &n), S_OK);
    EXPECT_EQ(n, 6u);
    ULONGLONG at = 0;
    ASSERT_EQ(stream->Seek(-4, STREAM_SEEK_END, &at), S_OK);
    EXPECT_EQ(at, 2u);
    char text[8] = {};
    EXPECT_EQ(stream->Read(text, 2, &n), S_OK);
    EXPECT_EQ(std::string(text, n), "cd");
    ComPtr<IStream> clone;
    ASSERT_EQ(stream->Clone(clone.put()), S_OK);
    EXPECT_EQ(stream->Read(text, 8, &n), S_FALSE);
    EXPECT_EQ(std::string(text, n), "ef");
    EXPECT_EQ(clone->Read(text, 1, &n), S_OK);
    EXPECT_EQ(std::string(text, n), "e");
    EXPECT_EQ(stream->Seek(-1, STREAM_SEEK_SET, nullptr), E_INVALIDARG);
    ASSERT_EQ(stream->Seek(2, STREAM_SEEK_CUR, nullptr), S_OK);  // past the end: a write fills the gap
    ASSERT_EQ(stream->Write("g", 1, &n), S_OK);
    EXPECT_EQ(stream->Bytes(), (std::vector<BYTE>{'a', 'b', 'c', 'd', 'e', 'f', 0, 0, 'g'}));
    // Beyond what a LONG offset reaches the medium is full and nothing changes.
    ASSERT_EQ(stream->Seek(LONGLONG(1) << 40, STREAM_SEEK_SET, nullptr), S_OK);
    EXPECT_EQ(stream->Write("h", 1, &n), HRESULT(0x80030070u));
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(stream->SetSize(ULONGLONG(1) << 40), HRESULT(0x80030070u));
    EXPECT_EQ(stream->Bytes().size(), 9u);

    auto stored = zl::MemoryStream::MakeObject(std::vector<BYTE>{1, 2, 3}, true);
    EXPECT_EQ(stored->Write("x", 1, &n), HRESULT(0x80030005u));
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(stored->SetSize(1), HRESULT(0x80030005u));
    zl::faults::Arm("stream.read", 0, E_FAIL);
    EXPECT_EQ(stored->Read(text, 2, &n), E_FAIL);
    EXPECT_EQ(n, 1u);
    zl::faults::Reset();
    EXPECT_EQ(stored->Bytes().size(), 3u);
}

namespace {

// A drive whose folder another user may change is no drive: a path on it
// is refused and no native path is named by its letter; the same folder
// made the user's own serves.  Without ZL_DRIVE_X a drive lies below the
// home folder (HOME's), judged the same way.
TEST_F(Files, ADriveFolderAnotherUserMayChangeIsRefused) {
    TempFolder dir;
    const std::string open = dir.path() + "/open", home = dir.path() + "/user";
    fs::create_directories(open + "/x");
    fs::create_directories(home + "/.zl/drives/y/z");
    ASSERT_EQ(chmod(open.c_str(), 0777), 0);
    ASSERT_EQ(chmod((home + "/.zl").c_str(), 0777), 0);
    const char* was = std::getenv("HOME");
    const std::string savedHome = was ? was : "";
    setenv("ZL_DRIVE_R", open.c_str(), 1);
    setenv("HOME", home.c_str(), 1);
    unsetenv("ZL_DRIVE_Y");
    struct Case {
        const char* path;
        const char* says;  // after the test folder's path
    } refused[] = {
        {"R:\\x", "/open may be written by users other than its owner (mode 0777)"},
        {"Y:\\z", "/user/.zl may be written by users other than its owner (mode 0777)"},
    };
    for (const Case& c : refused) {
        SetLastError(0);
        EXPECT_EQ(zl::ToNativePath(c.path), "") << c.path;
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << c.path;
        EXPECT_EQ(GetFileAttributesA(c.path), INVALID_FILE_ATTRIBUTES) << c.path;
        const std::string why = zl::DriveFolderRefusal(c.path[0]);
        EXPECT_NE(why.find(dir.path() + c.says), std::string::npos) << c.path << ": " << why;
    }
    EXPECT_NE(zl::FromNativePath((open + "/x").c_str()).rfind("R:", 0), 0u) << "a refused drive names no path";
    ASSERT_EQ(chmod(open.c_str(), 0700), 0);
    ASSERT_EQ(chmod((home + "/.zl").c_str(), 0700), 0);
    EXPECT_EQ(zl::ToNativePath("R:\\x"), open + "/x");
    EXPECT_EQ(zl::ToNativePath("Y:\\z"), home + "/.zl/drives/y/z");
    EXPECT_EQ(zl::DriveFolderRefusal('R'), "");
    EXPECT_EQ(zl::FromNativePath((open + "/x").c_str()), "R:\\x");
    unsetenv("ZL_DRIVE_R");
    if (was) setenv("HOME", savedHome.c_str(), 1);
    else unsetenv("HOME");
}

}  // namespace
