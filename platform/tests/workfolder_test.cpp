// Private work folders of runs: made for their user alone, removed with
// their object, and the folders of ended runs removed by the next one.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/workfolder.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;

// TMPDIR set to a test's own folder for as long as the object lives.
class TempDirSet {
public:
    explicit TempDirSet(const std::string& path) {
        if (const char* old = std::getenv("TMPDIR")) old_ = old, had_ = true;
        setenv("TMPDIR", path.c_str(), 1);
    }
    ~TempDirSet() { had_ ? setenv("TMPDIR", old_.c_str(), 1) : unsetenv("TMPDIR"); }

private:
    std::string old_;
    bool had_ = false;
};

std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> all;
    for (const auto& e : fs::recursive_directory_iterator(folder)) all.push_back(e.path().lexically_relative(folder).string());
    std::sort(all.begin(), all.end());
    return all;
}

unsigned Mode(const std::string& path) {
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A child process that makes a work folder with a file in it and then
// waits (live) or is killed (ended, as a killed command); its folder's name.
struct ChildRun {
    pid_t pid = -1;
    std::string name;
};
ChildRun StartRun(const std::string& temp, bool killed) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        zl::WorkFolder work("run-");
        std::ofstream(work.file("copy.txt")) << "records\n";
        fs::create_directory(work.file("sub"));
        std::ofstream(work.file("sub/more.txt")) << "more\n";
        const std::string name = fs::path(work.path()).filename().string() + "\n";
        if (write(pipeFds[1], name.data(), name.size()) < 0) _exit(1);
        if (killed) raise(SIGKILL);
        pause();
        _exit(0);
    }
    close(pipeFds[1]);
    char buf[128] = {};
    const ssize_t n = read(pipeFds[0], buf, sizeof buf - 1);
    close(pipeFds[0]);
    ChildRun run{pid, std::string(buf, n > 0 ? size_t(n) - 1 : 0)};
    if (killed) waitpid(pid, nullptr, 0);
    (void)temp;
    return run;
}

TEST(WorkFolder, IsPrivateAndGoesWithItsObjectTakingOnlyWhatIsItsOwn) {
    TempFolder temp;
    TempDirSet set(temp.path());
    std::string path;
    {
        zl::WorkFolder work("mine-");
        ASSERT_TRUE(work.ok());
        path = work.path();
        EXPECT_EQ(fs::path(path).parent_path().string(), temp.path());
        EXPECT_EQ(fs::path(path).filename().string().rfind("mine-", 0), 0u) << path;
        EXPECT_EQ(Mode(path), 0700u);
        std::ofstream(work.file("a.txt")) << "a";
        fs::create_directories(work.file("deep/er"));
        std::ofstream(work.file("deep/er/b.txt")) << "b";
        fs::create_symlink(temp.path(), work.file("link"));
        // With the folder's own lock file and proof, which go with the folder.
        EXPECT_EQ(Names(temp.path()).size(), 8u);
        EXPECT_TRUE(fs::exists(work.file(".zl-lock")));
        EXPECT_TRUE(fs::is_regular_file(work.file(".zl-work")));
    }
    // The link went, not what it named.
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(fs::is_directory(temp.path()));
    EXPECT_TRUE(Names(temp.path()).empty());

    // A maker that names its files takes those alone.
    {
        zl::WorkFolder work("named-", {"grid.txt", "*.zlpart"});
        ASSERT_TRUE(work.ok());
        path = work.path();
        std::ofstream(work.file("grid.txt")) << "1";
        std::ofstream(work.file("grid.txt.7-0.zlpart")) << "1";
        std::ofstream(work.file("notes.txt")) << "the user's";
    }
    EXPECT_EQ(Names(temp.path()), (std::vector<std::string>{fs::path(path).filename().string(),
                                                            fs::path(path).filename().string() + "/.zl-work",
                                                            fs::path(path).filename().string() + "/notes.txt"}));
}

// The folders of runs that ended (killed, here) go with the next run of
// their prefix; a live run's (another process's or this one's), another
// user's, one holding another user's file, a link, another prefix's, a
// hidden one younger than a minute, and a user's own of a name like a
// run's (without the proof a run gives its folder, or with a copy of one)
// stay.
TEST(WorkFolder, ANewOneRemovesTheFoldersOfEndedRunsOnly) {
    TempFolder temp;
    TempDirSet set(temp.path());
    const std::string t = temp.path() + "/";
    const ChildRun killed1 = StartRun(temp.path(), true);
    ASSERT_FALSE(killed1.name.empty());
    EXPECT_EQ(Mode(t + killed1.name), 0700u);
    EXPECT_TRUE(fs::exists(t + killed1.name + "/sub/more.txt"));
    // The next run removes the killed one's folder.
    const ChildRun killed2 = StartRun(temp.path(), true);
    EXPECT_FALSE(fs::exists(t + killed1.name));
    EXPECT_TRUE(fs::exists(t + killed2.name + "/sub/more.txt"));
    const ChildRun live = StartRun(temp.path(), false);
    ASSERT_FALSE(live.name.empty());
    // A hidden folder between its making and its lock, young and old.
    fs::create_directory(t + ".run-0000aaaa");
    fs::create_directory(t + ".run-0000bbbb");
    std::ofstream(t + ".run-0000bbbb/x") << "x";
    const timespec old[2] = {{std::time(nullptr) - 120, 0}, {std::time(nullptr) - 120, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (t + ".run-0000bbbb").c_str(), old, 0), 0);
    // An old one left empty (killed before its proof) goes; one with
    // something in it but no proof is no run's to take.
    fs::create_directory(t + ".run-0000dddd");
    ASSERT_EQ(utimensat(AT_FDCWD, (t + ".run-0000dddd").c_str(), old, 0), 0);
    fs::create_directory(t + "target-of-link");
    fs::create_directory_symlink(t + "target-of-link", t + "run-link");
    fs::create_directory(t + "other-00000001");
    // The user's folders: named as a run names its own, or close to it, one
    // with a copy of a killed run's proof.
    for (const char* users : {"run-20240601", "run-2024", "run-0000abcdx", ".run-0000cccc"}) {
        fs::create_directory(t + users);
        std::ofstream(t + users + "/day.txt") << "the user's";
    }
    fs::copy_file(t + live.name + "/.zl-work", t + "run-20240601/.zl-work");
    ASSERT_EQ(utimensat(AT_FDCWD, (t + ".run-0000cccc").c_str(), old, 0), 0);
    const std::vector<std::string> users = {".run-0000bbbb", ".run-0000bbbb/x", ".run-0000cccc",
                                            ".run-0000cccc/day.txt", "run-0000abcdx", "run-0000abcdx/day.txt",
                                            "run-2024", "run-2024/day.txt", "run-20240601",
                                            "run-20240601/.zl-work", "run-20240601/day.txt"};
    const bool root = geteuid() == 0;
    if (root) {
        fs::create_directory(t + "run-theirs");
        ASSERT_EQ(chown((t + "run-theirs").c_str(), 65534, 65534), 0);
        fs::create_directory(t + "run-foreign");
        std::ofstream(t + "run-foreign/mine.txt") << "x";
        std::ofstream(t + "run-foreign/theirs.txt") << "x";
        ASSERT_EQ(chown((t + "run-foreign/theirs.txt").c_str(), 65534, 65534), 0);
    }
    {
        zl::WorkFolder first("run-");
        ASSERT_TRUE(first.ok());
        // One of this process's own, live: a second run of the prefix
        // while the first lives.
        zl::WorkFolder second("run-");
        ASSERT_TRUE(second.ok());
        EXPECT_TRUE(fs::is_directory(first.path()));
        std::vector<std::string> expected = {".run-0000aaaa",
                                             fs::path(first.path()).filename().string(),
                                             fs::path(first.path()).filename().string() + "/.zl-lock",
                                             fs::path(first.path()).filename().string() + "/.zl-work",
                                             fs::path(second.path()).filename().string(),
                                             fs::path(second.path()).filename().string() + "/.zl-lock",
                                             fs::path(second.path()).filename().string() + "/.zl-work",
                                             live.name,
                                             live.name + "/.zl-lock",
                                             live.name + "/.zl-work",
                                             live.name + "/copy.txt",
                                             live.name + "/sub",
                                             live.name + "/sub/more.txt",
                                             "other-00000001",
                                             "run-link",
                                             "target-of-link"};
        if (root) {
            expected.insert(expected.end(),
                            {"run-foreign", "run-foreign/mine.txt", "run-foreign/theirs.txt", "run-theirs"});
        }
        expected.insert(expected.end(), users.begin(), users.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Names(temp.path()), expected);
    }
    kill(live.pid, SIGKILL);
    waitpid(live.pid, nullptr, 0);
    { zl::WorkFolder next("run-"); }
    std::vector<std::string> expected = {".run-0000aaaa", "other-00000001", "run-link", "target-of-link"};
    if (root)
        expected.insert(expected.end(), {"run-foreign", "run-foreign/mine.txt", "run-foreign/theirs.txt", "run-theirs"});
    expected.insert(expected.end(), users.begin(), users.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(temp.path()), expected);
}

// An ended run's folder is known by the identity its proof names, the
// inode's birth time with it where the file system keeps one: a proof whose
// device:inode match but whose birth time does not (a folder that was given
// a removed one's inode number, with its proof copied in) is no run's, nor
// is a proof of device:inode alone where the folder has a birth time to
// tell.  Where the file system keeps none, device:inode is all there is.
TEST(WorkFolder, AnEndedRunsProofNamesItsFolderWithTheBirthTime) {
    TempFolder temp;
    TempDirSet set(temp.path());
    const std::string t = temp.path() + "/";
    enum Form { kWhole, kNoBirth, kOtherBirth };
    struct Row {
        const char* name;
        Form form;
    };
    const Row rows[] = {{"run-0000b001", kWhole}, {"run-0000b002", kNoBirth}, {"run-0000b003", kOtherBirth}};
    bool births = false;
    for (const Row& row : rows) {
        const std::string folder = t + row.name;
        ASSERT_TRUE(fs::create_directory(folder));
        zl::FileIdentity id;
        ASSERT_TRUE(zl::IdentityOfNative(folder, &id));
        births = id.birth != 0;
        std::string text = std::string("work folder ") + row.name + " " + std::to_string(id.device) + ":" +
                           std::to_string(id.inode);
        if (row.form == kWhole && births) text += ":" + std::to_string(id.birth);
        if (row.form == kOtherBirth) text += ":" + std::to_string(id.birth + 1);
        std::ofstream(folder + "/.zl-work") << text << "\n";
        std::ofstream(folder + "/day.txt") << "x";
    }
    { zl::WorkFolder next("run-"); }
    std::vector<std::string> expected;
    for (const Row& row : rows) {
        const bool gone = row.form == kWhole || (row.form == kNoBirth && !births);
        if (gone) continue;
        expected.insert(expected.end(),
                        {row.name, std::string(row.name) + "/.zl-work", std::string(row.name) + "/day.txt"});
    }
    EXPECT_EQ(Names(temp.path()), expected) << (births ? "birth times kept" : "no birth times");
}

}  // namespace
