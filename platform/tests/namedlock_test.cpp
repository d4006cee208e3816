// Named locks of a folder between threads and processes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "platform/faults.h"
#include "platform/files.h"
#include "platform/namedlock.h"
#include "temp_folder.h"
#include "testsupport/fault_sweep.h"
#include "testsupport/odd_files.h"
#include "testsupport/process.h"

namespace {

using zl::NamedLock;

// The result of taking the name on another thread, not waiting.
DWORD TryElsewhere(const std::string& folder, const std::string& name, NamedLock::Mode mode) {
    DWORD e = 0;
    std::thread([&] {
        NamedLock other;
        e = other.Acquire(folder, name, mode, 0);
    }).join();
    return e;
}

TEST(NamedLock, ModesExcludeAsTheyShouldAcrossThreadsAndSpellings) {
    TempFolder dir;
    std::filesystem::create_directory(dir.path() + "/log");
    std::filesystem::create_directory_symlink(dir.path() + "/log", dir.path() + "/link");
    struct Case {
        NamedLock::Mode held, asked;
        const char* askedName;
        const char* askedFolder;
        DWORD expected;
    } cases[] = {
        {NamedLock::kExclusive, NamedLock::kExclusive, "day 20240603", "/log", ERROR_SHARING_VIOLATION},
        {NamedLock::kExclusive, NamedLock::kShared, "day 20240603", "/log", ERROR_SHARING_VIOLATION},
        {NamedLock::kShared, NamedLock::kExclusive, "day 20240603", "/log", ERROR_SHARING_VIOLATION},
        {NamedLock::kShared, NamedLock::kShared, "day 20240603", "/log", ERROR_SUCCESS},
        // The folder by another path, the name in other letter case.
        {NamedLock::kExclusive, NamedLock::kShared, "DAY 20240603", "/link/", ERROR_SHARING_VIOLATION},
        // Another name, another folder.
        {NamedLock::kExclusive, NamedLock::kExclusive, "day 20240604", "/log", ERROR_SUCCESS},
        {NamedLock::kExclusive, NamedLock::kExclusive, "day 20240603", "", ERROR_SUCCESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.askedName) + " in '" + c.askedFolder + "'");
        NamedLock held;
        ASSERT_EQ(held.Acquire(dir.path() + "/log", "day 20240603", c.held, 0), ERROR_SUCCESS);
        EXPECT_EQ(TryElsewhere(dir.path() + c.askedFolder, c.askedName, c.asked), c.expected);
        held.Release();
        EXPECT_EQ(TryElsewhere(dir.path() + c.askedFolder, c.askedName, c.asked), ERROR_SUCCESS);
    }
    NamedLock none;
    EXPECT_EQ(none.Acquire(dir.path() + "/missing", "x", NamedLock::kShared, 0), ERROR_PATH_NOT_FOUND);
    // The locks live in the folder: its one lock file, empty.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path() + "/log")) names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{NamedLock::kFileName});
    EXPECT_EQ(std::filesystem::file_size(dir.path() + "/log/" + NamedLock::kFileName), 0u);
}

TEST(NamedLock, TheHoldingThreadNestsAndAConversionKeepsOthersOut) {
    TempFolder dir;
    NamedLock outer, inner;
    ASSERT_EQ(outer.Acquire(dir.path(), "a", NamedLock::kExclusive, 0), ERROR_SUCCESS);
    ASSERT_EQ(inner.Acquire(dir.path(), "a", NamedLock::kShared, 0), ERROR_SUCCESS);
    inner.Release();
    // The outer hold is still there.
    EXPECT_EQ(TryElsewhere(dir.path(), "a", NamedLock::kShared), ERROR_SHARING_VIOLATION);
    // Down to shared: readers come in, writers stay out.
    ASSERT_EQ(outer.Convert(NamedLock::kShared, 0), ERROR_SUCCESS);
    EXPECT_EQ(TryElsewhere(dir.path(), "a", NamedLock::kShared), ERROR_SUCCESS);
    EXPECT_EQ(TryElsewhere(dir.path(), "a", NamedLock::kExclusive), ERROR_SHARING_VIOLATION);
    // Up again only while no one else holds it.
    NamedLock reader;
    ASSERT_EQ(reader.Acquire(dir.path(), "a", NamedLock::kShared, 0), ERROR_SUCCESS);
    EXPECT_EQ(outer.Convert(NamedLock::kExclusive, 0), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(outer.HeldMode(), NamedLock::kShared);
    reader.Release();
    EXPECT_EQ(outer.Convert(NamedLock::kExclusive, 0), ERROR_SUCCESS);
    EXPECT_EQ(TryElsewhere(dir.path(), "a", NamedLock::kShared), ERROR_SHARING_VIOLATION);
}

TEST(NamedLock, AWaiterGetsTheNameWhenItsHolderLetsGo) {
    TempFolder dir;
    NamedLock holder;
    ASSERT_EQ(holder.Acquire(dir.path(), "a", NamedLock::kExclusive, 0), ERROR_SUCCESS);
    // A waiter that checks the wait point first is stopped there by a
    // failure armed on it: it answers at once, as after a wait in vain.
    zl::faults::Arm("locks.wait", 0);
    DWORD refused = 0;
    std::thread([&] {
        NamedLock other;
        refused = other.Acquire(dir.path(), "a", NamedLock::kExclusive, 60000);
    }).join();
    EXPECT_EQ(refused, ERROR_SHARING_VIOLATION);
    zl::faults::Reset();
    zl::faults::Watch("locks.wait");
    DWORD got = 1;
    std::thread waiter([&] {
        NamedLock w;
        got = w.Acquire(dir.path(), "a", NamedLock::kExclusive, 60000);
    });
    while (zl::faults::Calls("locks.wait") == 0) std::this_thread::yield();
    holder.Release();
    waiter.join();
    zl::faults::Reset();
    EXPECT_EQ(got, ERROR_SUCCESS);
}

TEST(NamedLock, AHoldEndsWithItsProcess) {
    TempFolder dir;
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        NamedLock held;
        const char ok = held.Acquire(dir.path(), "a", NamedLock::kExclusive, 0) == ERROR_SUCCESS ? '1' : '0';
        (void)!write(ready[1], &ok, 1);
        for (;;) pause();
    }
    close(ready[1]);
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    close(ready[0]);
    EXPECT_EQ(ok, '1');
    NamedLock mine;
    EXPECT_EQ(mine.Acquire(dir.path(), "a", NamedLock::kShared, 0), ERROR_SHARING_VIOLATION);
    kill(child, SIGKILL);
    int st = 0;
    ASSERT_EQ(waitpid(child, &st, 0), child);
    EXPECT_EQ(mine.Acquire(dir.path(), "a", NamedLock::kExclusive, 0), ERROR_SUCCESS);
}

// What another user's process (uid 65534) gets: the body's result, run in
// a child that has become that user.
int AsNobody(const std::function<int()>& body) {
    return testsupport::RunTogether(1, [&](int) {
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) return 100;
        return body();
    })[0];
}

std::string LockFile(const std::string& folder) { return folder + "/" + NamedLock::kFileName; }

// A folder of that user (uid 65534) in the test's folder, with the mode;
// empty when it cannot be made so.
std::string UsersFolder(const TempFolder& dir, const std::string& name, mode_t mode) {
    const std::string folder = dir.path() + "/" + name;
    std::filesystem::create_directory(folder);
    if (chmod(dir.path().c_str(), 0755) != 0 || chown(folder.c_str(), 65534, 65534) != 0 ||
        chmod(folder.c_str(), mode) != 0)
        return {};
    return folder;
}

// Whatever stands at the lock file's name that is no regular file is
// refused, for every mode, saying what it is and how to go on, and never
// followed: the link's target is not made.
TEST(NamedLock, ALockFileThatIsNoRegularFileIsRefusedAndNeverFollowed) {
    TempFolder dir;
    const std::string target = dir.path() + "/made-through-the-link";
    int n = 0;
    for (const testsupport::OddFile& c : testsupport::OddFiles(target)) {
        SCOPED_TRACE(c.what);
        const std::string folder = dir.path() + "/" + std::to_string(n++);
        std::filesystem::create_directory(folder);
        ASSERT_TRUE(c.make(LockFile(folder)));
        for (NamedLock::Mode mode : {NamedLock::kShared, NamedLock::kExclusive}) {
            NamedLock lock;
            EXPECT_EQ(lock.Acquire(folder, "day 20240603", mode, 0), ERROR_ACCESS_DENIED);
            EXPECT_FALSE(lock.Held());
            // What it is, and how to go on.
            EXPECT_EQ(lock.Failure().rfind("the lock file " + LockFile(folder) + " is " + c.what + ", which locks "
                                           "nothing: remove it", 0), 0u) << lock.Failure();
            EXPECT_NE(lock.Failure().find("the next one makes the lock file anew"), std::string::npos);
        }
        EXPECT_FALSE(std::filesystem::exists(target));
    }
}

// Made by root in another user's folder, the lock file is that user's,
// with the folder's permission bits: its owner still changes the folder's
// stores.  A user who may only read the folder holds its names shared
// (the file open for reading) but never exclusively, even owning the lock
// file; a read-only folder without a lock file is read unlocked.
TEST(NamedLock, WhoMayHoldFollowsWhoMayWriteTheFolder) {
    TempFolder dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const std::string users = dir.path() + "/users", roots = dir.path() + "/roots", bare = dir.path() + "/bare";
    for (const std::string& f : {users, roots, bare}) std::filesystem::create_directory(f);
    ASSERT_EQ(chown(users.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(users.c_str(), 0750), 0);
    ASSERT_EQ(chmod(roots.c_str(), 0755), 0);
    ASSERT_EQ(chmod(bare.c_str(), 0755), 0);
    {
        NamedLock root;
        ASSERT_EQ(root.Acquire(users, "a", NamedLock::kExclusive, 0), ERROR_SUCCESS);
        ASSERT_EQ(root.Acquire(roots, "a", NamedLock::kExclusive, 0), ERROR_SUCCESS);
    }
    struct stat made{};
    ASSERT_EQ(stat(LockFile(users).c_str(), &made), 0);
    EXPECT_EQ(made.st_uid, 65534u);
    EXPECT_EQ(made.st_gid, 65534u);
    EXPECT_EQ(made.st_mode & 07777, 0640u);
    ASSERT_EQ(stat(LockFile(roots).c_str(), &made), 0);
    EXPECT_EQ(made.st_mode & 07777, 0644u);

    // Codes: 0 as expected, else the step that went otherwise.
    EXPECT_EQ(AsNobody([&] {
                  NamedLock own, shared, exclusive, unlocked, refused;
                  if (own.Acquire(users, "a", NamedLock::kExclusive, 0) != ERROR_SUCCESS || !own.Held()) return 1;
                  if (shared.Acquire(roots, "a", NamedLock::kShared, 0) != ERROR_SUCCESS || !shared.Held()) return 2;
                  if (exclusive.Acquire(roots, "b", NamedLock::kExclusive, 0) != ERROR_ACCESS_DENIED) return 3;
                  if (exclusive.Failure().find("cannot be written") == std::string::npos) return 4;
                  if (shared.Convert(NamedLock::kExclusive, 0) != ERROR_ACCESS_DENIED) return 5;
                  if (unlocked.Acquire(bare, "a", NamedLock::kShared, 0) != ERROR_SUCCESS || unlocked.Held()) return 6;
                  if (refused.Acquire(bare, "a", NamedLock::kExclusive, 0) != ERROR_ACCESS_DENIED) return 7;
                  return 0;
              }),
              0);
    EXPECT_FALSE(std::filesystem::exists(LockFile(bare)));

    // A lock file of another owner in a folder that user cannot write gives
    // its owner no exclusive hold either.
    ASSERT_EQ(chown(LockFile(roots).c_str(), 65534, 65534), 0);
    EXPECT_EQ(AsNobody([&] {
                  NamedLock lock;
                  return lock.Acquire(roots, "a", NamedLock::kExclusive, 0) == ERROR_ACCESS_DENIED ? 0 : 1;
              }),
              0);
}

// What the folder holds besides the lock file: strays of its making.
std::vector<std::string> Others(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().filename() != NamedLock::kFileName) names.push_back(e.path().filename().string());
    return names;
}

// The file made an hour ago, as a sweep finds a stray of a making long
// after the kill that left it.
void Age(const std::string& path) {
    const struct timespec hourAgo[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), hourAgo, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Made by root in a user's folder, the lock file gets its name only once
// it is the user's with the folder's bits: a step of its making that
// fails, by whichever road (unnamed and linked through /proc, linked by
// itself, made under a name of its own), leaves no lock file and no file
// of the making, and says why; a kill at any step leaves it whole or not
// there, so the folder's owner always holds its names afterwards.
TEST(NamedLock, TheLockFileGetsItsNameOnlyWhole) {
    TempFolder dir;
    const std::string folder = UsersFolder(dir, "users", 0750);
    ASSERT_NE(folder, "");
    auto whole = [&] {
        struct stat made{};
        return stat(LockFile(folder).c_str(), &made) == 0 && made.st_uid == 65534u && made.st_gid == 65534u &&
               (made.st_mode & 07777) == 0640u;
    };
    auto ownerHolds = [&] {
        return AsNobody([&] {
            NamedLock own;
            return own.Acquire(folder, "a", NamedLock::kExclusive, 0) == ERROR_SUCCESS ? 0 : 1;
        });
    };
    struct Case {
        std::vector<std::string> failing;
        const char* said;  // empty: made whole all the same
    };
    const Case cases[] = {
        {{"locks.make.owner"}, "cannot be made: Operation not permitted"},
        {{"locks.make.mode"}, "cannot be made: Operation not permitted"},
        {{"locks.make.link"}, ""},  // no /proc: root links the open file by itself
        {{"locks.make.unnamed"}, ""},
        {{"locks.make.unnamed", "locks.make.owner"}, "cannot be made: Operation not permitted"},
        {{"locks.make.unnamed", "locks.make.mode"}, "cannot be made: Operation not permitted"},
        {{"locks.make.unnamed", "locks.make.link"}, "cannot be made: Input/output error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing.back() + " of " + std::to_string(c.failing.size()));
        std::filesystem::remove(LockFile(folder));
        for (const std::string& point : c.failing) zl::faults::Arm(point, 0);
        NamedLock lock;
        const DWORD e = lock.Acquire(folder, "a", NamedLock::kExclusive, 0);
        zl::faults::Reset();
        if (*c.said) {
            EXPECT_NE(e, ERROR_SUCCESS);
            EXPECT_NE(lock.Failure().find(c.said), std::string::npos) << lock.Failure();
            EXPECT_FALSE(std::filesystem::exists(LockFile(folder)));
        } else {
            EXPECT_EQ(e, ERROR_SUCCESS) << lock.Failure();
            EXPECT_TRUE(whole());
        }
        EXPECT_TRUE(Others(folder).empty());
        lock.Release();
        EXPECT_EQ(ownerHolds(), 0);
        EXPECT_TRUE(whole());
    }
    // Killed at each step of either road: whole or not there (the road
    // under a name of its own may leave that name, never the lock file's;
    // found minutes later, the next holder that makes the lock file removes
    // it).
    for (const bool named : {false, true}) {
        int killed = 0;
        for (int step = 0;; ++step) {
            SCOPED_TRACE((named ? "named, step " : "unnamed, step ") + std::to_string(step));
            std::filesystem::remove(LockFile(folder));
            const testsupport::ChildEnd end = testsupport::KillChildAt("locks.make.*", step, [&] {
                if (named) zl::faults::Arm("locks.make.unnamed", 0, E_FAIL);
                NamedLock lock;
                lock.Acquire(folder, "a", NamedLock::kExclusive, 0);
            });
            ASSERT_NE(end, testsupport::ChildEnd::kOther);
            killed += end == testsupport::ChildEnd::kKilled;
            EXPECT_TRUE(!std::filesystem::exists(LockFile(folder)) || whole());
            for (const std::string& stray : Others(folder)) Age(folder + "/" + stray);
            EXPECT_EQ(ownerHolds(), 0);
            EXPECT_EQ(Others(folder), std::vector<std::string>());
            if (end == testsupport::ChildEnd::kFinished) break;
        }
        EXPECT_GE(killed, 3);
    }
}

// A pid that no process has now: a child's that ended.
pid_t EndedPid() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    int st = 0;
    waitpid(child, &st, 0);
    return child;
}

// A sweep of what killed makings of the lock file left removes only files
// of the making's own name that no one can be making still: not a fresh
// one, nor one whose maker is alive here, nor one a maker holds (a maker of
// another pid namespace, whose pid is no process here: a maker stopped
// inside its making, its file renamed to an ended pid), nor anything of
// another name or kind.  A second name of the lock file, left by a kill
// after it was linked, goes with the next hold; the lock file stays.
TEST(NamedLock, ASweepRemovesOnlyStraysOfMakingsNoOneCanBeMakingStill) {
    TempFolder dir;
    const std::string folder = dir.path(), ended = std::to_string(EndedPid());
    const std::string stray = LockFile(folder) + "." + ended;
    // A maker stopped before it links its file, under a name of its own.
    const pid_t maker = fork();
    if (maker == 0) {
        zl::faults::Arm("locks.make.unnamed", 0, E_FAIL);
        zl::faults::ArmStop("locks.make.link", 0);
        NamedLock lock;
        _exit(lock.Acquire(folder, "a", NamedLock::kExclusive, 0) == ERROR_SUCCESS ? 0 : 1);
    }
    int st = 0;
    ASSERT_EQ(waitpid(maker, &st, WUNTRACED), maker);
    ASSERT_TRUE(WIFSTOPPED(st));
    const std::vector<std::string> making = Others(folder);
    ASSERT_EQ(making.size(), 1u);
    const std::string held = stray + ".9.new";
    ASSERT_EQ(rename((folder + "/" + making[0]).c_str(), held.c_str()), 0);
    // A making's file is empty, with its own bits (0600) or the folder's.
    struct stat folderStat{};
    ASSERT_EQ(stat(folder.c_str(), &folderStat), 0);
    const mode_t folderBits = folderStat.st_mode & 0666;
    struct Case {
        std::string name;
        enum { kFile, kFolder, kLink } kind;
        bool old, goes;
        const char* data = "";  // a user's file named like a stray holds something
        mode_t bits = 0600;
    } cases[] = {
        {stray + ".1.new", Case::kFile, true, true},
        {stray + ".2.new", Case::kFile, false, false},
        {LockFile(folder) + "." + std::to_string(getpid()) + ".3.new", Case::kFile, true, false},
        {stray + ".4.new~", Case::kFile, true, false},
        {stray + ".x.new", Case::kFile, true, false},
        {LockFile(folder) + ".0.5.new", Case::kFile, true, false},
        {LockFile(folder) + ".0" + ended + ".6.new", Case::kFile, true, false},
        {stray + ".7.new", Case::kFolder, true, false},
        {stray + ".8.new", Case::kLink, true, false},
        {held, Case::kFile, true, false},
        {stray + ".11.new", Case::kFile, true, true, "", folderBits},
        {stray + ".12.new", Case::kFile, true, false, "a user's notes"},
        {stray + ".13.new", Case::kFile, true, false, "", mode_t(folderBits == 0644 ? 0640 : 0644)},
        {stray + ".14.new", Case::kFile, true, false, "", 0700},
    };
    for (const Case& c : cases) {
        if (c.kind == Case::kFile && c.name != held) {
            std::ofstream(c.name) << c.data;
            ASSERT_EQ(chmod(c.name.c_str(), c.bits), 0);
        }
        if (c.kind == Case::kFolder) std::filesystem::create_directory(c.name);
        if (c.kind == Case::kLink) std::filesystem::create_symlink(stray + ".1.new", c.name);
        if (c.old) Age(c.name);
    }
    {
        NamedLock lock;
        ASSERT_EQ(lock.Acquire(folder, "a", NamedLock::kExclusive, 0), ERROR_SUCCESS) << lock.Failure();
    }
    for (const Case& c : cases)
        EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(c.name)), !c.goes) << c.name;
    // The stopped maker goes on to hold the lock file made meanwhile.
    ASSERT_EQ(rename(held.c_str(), (folder + "/" + making[0]).c_str()), 0);
    kill(maker, SIGCONT);
    ASSERT_EQ(waitpid(maker, &st, 0), maker);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    EXPECT_FALSE(std::filesystem::exists(folder + "/" + making[0]));

    const std::string second = stray + ".10.new";
    ASSERT_EQ(link(LockFile(folder).c_str(), second.c_str()), 0);
    Age(second);
    {
        NamedLock lock;
        ASSERT_EQ(lock.Acquire(folder, "a", NamedLock::kExclusive, 0), ERROR_SUCCESS) << lock.Failure();
    }
    EXPECT_FALSE(std::filesystem::exists(second));
    EXPECT_TRUE(std::filesystem::exists(LockFile(folder)));
    // A stray left beside a lock file that exists (its making lost the race
    // to another) goes with the next process's first hold.
    const std::string beside = stray + ".15.new";
    std::ofstream(beside).flush();
    ASSERT_EQ(chmod(beside.c_str(), 0600), 0);
    Age(beside);
    const pid_t next = fork();
    if (next == 0) {
        NamedLock lock;
        _exit(lock.Acquire(folder, "a", NamedLock::kExclusive, 0) == ERROR_SUCCESS ? 0 : 1);
    }
    ASSERT_EQ(waitpid(next, &st, 0), next);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    EXPECT_FALSE(std::filesystem::exists(beside));
    // Two more names of the lock file under stray names: a making leaves at
    // most one, so neither is provably its own, and both stay.
    const std::string third = stray + ".16.new", fourth = stray + ".17.new";
    ASSERT_EQ(link(LockFile(folder).c_str(), third.c_str()), 0);
    ASSERT_EQ(link(LockFile(folder).c_str(), fourth.c_str()), 0);
    Age(third);
    {
        NamedLock lock;
        ASSERT_EQ(lock.Acquire(folder, "a", NamedLock::kExclusive, 0), ERROR_SUCCESS) << lock.Failure();
    }
    EXPECT_TRUE(std::filesystem::exists(third));
    EXPECT_TRUE(std::filesystem::exists(fourth));
    EXPECT_TRUE(std::filesystem::exists(LockFile(folder)));
}

// A lock file its folder's users can no longer open for writing (made
// before the folder was shared with its group): its owner opens it up to
// the folder's bits and holds names; another user who may write the
// folder is told how to go on.
TEST(NamedLock, ALockFileItsUsersCannotOpenSaysHowToGoOn) {
    TempFolder dir;
    const std::string folder = UsersFolder(dir, "shared", 0700);
    ASSERT_NE(folder, "");
    {
        NamedLock first;
        ASSERT_EQ(first.Acquire(folder, "a", NamedLock::kExclusive, 0), ERROR_SUCCESS);
    }
    struct stat made{};
    ASSERT_EQ(stat(LockFile(folder).c_str(), &made), 0);
    EXPECT_EQ(made.st_mode & 07777, 0600u);
    // Shared with everyone later; root's own lock file stands for another
    // user's file that the folder's owner cannot open up.
    ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
    ASSERT_EQ(chown(LockFile(folder).c_str(), 0, 0), 0);
    EXPECT_EQ(AsNobody([&] {
                  NamedLock lock;
                  lock.Acquire(folder, "a", NamedLock::kExclusive, 0);
                  const std::string& w = lock.Failure();
                  return w.find("cannot be opened for writing: Permission denied") != std::string::npos &&
                                 w.find("mode 0600") != std::string::npos &&
                                 w.find("it holds no data: remove it") != std::string::npos
                             ? 0
                             : 1;
              }),
              0);
    // Its owner opens it up to the folder's bits.
    ASSERT_EQ(chown(LockFile(folder).c_str(), 65534, 65534), 0);
    EXPECT_EQ(AsNobody([&] {
                  NamedLock lock;
                  return lock.Acquire(folder, "a", NamedLock::kExclusive, 0) == ERROR_SUCCESS ? 0 : 1;
              }),
              0);
    ASSERT_EQ(stat(LockFile(folder).c_str(), &made), 0);
    EXPECT_EQ(made.st_mode & 07777, 0666u);
}

// A lock file removed while held: the next taker makes a new one and holds
// the name there; the first holder's Verify says its hold is no longer the
// folder's lock, and a taker that meets the removal between its open and
// its lock takes the new file.
TEST(NamedLock, ALockFileRemovedWhileHeldIsToldByVerify) {
    TempFolder dir;
    NamedLock first;
    ASSERT_EQ(first.Acquire(dir.path(), "a", NamedLock::kExclusive, 0), ERROR_SUCCESS);
    EXPECT_EQ(first.Verify(), ERROR_SUCCESS);
    ASSERT_EQ(unlink(LockFile(dir.path()).c_str()), 0);
    EXPECT_EQ(first.Verify(), ERROR_NOT_LOCKED);
    EXPECT_EQ(first.Failure(), "the lock file " + LockFile(dir.path()) +
                                   " was removed while this program held it: another program may hold the store now");
    DWORD second = 1, secondVerified = 1;
    std::thread([&] {
        NamedLock other;
        second = other.Acquire(dir.path(), "a", NamedLock::kExclusive, 0);
        secondVerified = other.Verify();
    }).join();
    EXPECT_EQ(second, ERROR_SUCCESS);
    EXPECT_EQ(secondVerified, ERROR_SUCCESS);
    EXPECT_EQ(first.Verify(), ERROR_NOT_LOCKED);
    // The holder's thread no longer nests in its lost hold: it takes the
    // name on the new file, where another holder keeps it out.
    NamedLock other;
    ASSERT_EQ(other.Acquire(dir.path(), "a", NamedLock::kExclusive, 0), ERROR_SUCCESS);
    EXPECT_EQ(TryElsewhere(dir.path(), "a", NamedLock::kShared), ERROR_SHARING_VIOLATION);
    NamedLock inner;
    ASSERT_EQ(inner.Acquire(dir.path(), "a", NamedLock::kShared, 0), ERROR_SUCCESS);
    EXPECT_EQ(inner.Verify(), ERROR_SUCCESS);
}

}  // namespace
