// Named locks of a folder between threads and processes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "platform/faults.h"
#include "platform/namedlock.h"
#include "temp_folder.h"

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
    // Nothing of the locks is in the folder.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path() + "/log"));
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

}  // namespace
