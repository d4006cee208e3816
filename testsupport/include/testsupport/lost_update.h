// A detector of lost updates and endless waits, run over a table of stores:
// two writers of one store, each a process that reads what it changes and
// writes it back changed (a counter read as n and set to n+1, a key of its
// own), the first held inside its change at each named step (stopped, as
// Ctrl-Z or a debugger stops it; hung there without being stopped; or held
// while its lock files are removed, as a cleaner of old files removes
// them), the second run beside it in both orders (committing while the
// first is held; held itself between its read and its commit until the
// first has ended).  Whatever each writer was answered, nothing it was
// answered success for may be missing at the end, and no writer may take
// longer than its store's longest wait.
//
// A store is a row (Store): how a writer writes (in a forked child, which
// may itself start a program), how the test tells what was lost, the
// store's lock files, the failure points of its change's steps and those
// its waiters check when they first find the store held (armed in the
// second writer to answer as a wait past its bound, so a case costs no
// wait).  A store of another subsystem joins with a row of its own.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/faults.h"

namespace testsupport {

struct LostUpdateStore {
    const char* name;
    // Makes the store as every case starts from (in the test's process).
    std::function<void()> setup;
    // Writer `who` (0: the held one, 1: the other) reads what it changes,
    // calls `between` after its read and before its commit, and commits;
    // true when it was answered success.  Runs in a forked child.
    std::function<bool(int who, const std::function<void()>& between)> write;
    // What is missing of what was acknowledged ("" when nothing is), read
    // in the test's process once both writers ended.
    std::function<std::string(const bool acknowledged[2])> lost;
    // The lock files a cleaner removes while the first writer holds them.
    std::function<std::vector<std::string>()> lockFiles;
    // The failure points of the steps inside the change (a file
    // replacement's "...open", "...write", "...rename", ...): the first
    // writer is held at each ("" holds it between its read and its commit).
    std::vector<std::string> steps;
    // The failure points a waiter checks when it first finds the store (or
    // a file of it) held.
    std::vector<std::string> waitPoints;
    // The longest any writer may take, waits included.
    int boundMs = 10000;
};

namespace lost_update_detail {

inline bool StoppedOrEnded(pid_t pid, int timeoutMs = 20000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        siginfo_t info{};
        if (::waitid(P_PID, id_t(pid), &info, WEXITED | WSTOPPED | WNOHANG | WNOWAIT) != 0) return false;
        if (info.si_pid == pid) {
            if (info.si_code == CLD_STOPPED) {
                int status = 0;
                ::waitpid(pid, &status, WUNTRACED | WNOHANG);  // its stop taken: a later wait sees its end
            }
            return true;
        }
        ::usleep(1000);
    }
    return false;
}

// The writer's exit: 0 acknowledged, 1 refused, 2 over its bound; -1 when
// it ended otherwise.
inline int Reap(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

inline int Exit(bool acknowledged, std::chrono::steady_clock::time_point start, int boundMs) {
    if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(boundMs)) return 2;
    return acknowledged ? 0 : 1;
}

}  // namespace lost_update_detail

// How the first writer is held.
enum class LostUpdateHold { kStopped, kHung, kLockRemoved };

// Runs one case: the first writer held at `step` as `hold` says, the second
// committing while it is held (`secondFirst`) or held between its read and
// its commit until the first has ended.  Reports what was lost.
inline void RunLostUpdateCase(const LostUpdateStore& store, const std::string& step, LostUpdateHold hold,
                              bool secondFirst) {
    using namespace lost_update_detail;
    using Clock = std::chrono::steady_clock;
    SCOPED_TRACE(std::string(store.name) + ", first held at " + (step.empty() ? "its commit" : step) +
                 (hold == LostUpdateHold::kStopped ? ", stopped" : hold == LostUpdateHold::kHung ? ", hung" : ", its lock files removed") +
                 (secondFirst ? ", the second commits meanwhile" : ", the second commits after it"));
    store.setup();
    // A hung first writer says through `reached` that it hangs, and waits
    // on `hung` until the test lets it go on.
    int hung[2] = {-1, -1}, reached[2] = {-1, -1};
    ASSERT_EQ(::pipe(hung), 0);
    ASSERT_EQ(::pipe(reached), 0);
    const pid_t first = ::fork();
    ASSERT_GE(first, 0);
    if (first == 0) {
        ::close(hung[1]);
        const auto start = Clock::now();
        // A hung holder waits for the test, neither stopped nor ended.
        const auto held = [&] {
            if (hold != LostUpdateHold::kHung) {
                ::raise(SIGSTOP);
                return;
            }
            char c = 'x';
            (void)!::write(reached[1], &c, 1);
            (void)!::read(hung[0], &c, 1);
        };
        if (!step.empty()) zl::faults::ArmStop(step, 0);
        const bool ok = store.write(0, step.empty() ? std::function<void()>(held) : [] {});
        ::_exit(Exit(ok, start, 1 << 30));  // held by the test: no bound of its own
    }
    ::close(hung[0]);
    ::close(reached[1]);
    if (hold == LostUpdateHold::kHung && step.empty()) {
        pollfd hangs{reached[0], POLLIN, 0};
        char c = 0;
        ASSERT_TRUE(::poll(&hangs, 1, 20000) == 1 && ::read(reached[0], &c, 1) == 1) << "the first writer never hung";
    } else {
        ASSERT_TRUE(StoppedOrEnded(first)) << "the first writer never reached its step";
    }
    ::close(reached[0]);
    if (hold == LostUpdateHold::kLockRemoved)
        for (const std::string& file : store.lockFiles()) ::unlink(file.c_str());
    const pid_t second = ::fork();
    ASSERT_GE(second, 0);
    if (second == 0) {
        ::close(hung[1]);
        const auto start = Clock::now();
        // The first is held past any wait: the wait's bound is met at once.
        for (const std::string& point : store.waitPoints) zl::faults::Arm(point, 0, E_FAIL, 1 << 20);
        const bool ok = store.write(1, secondFirst ? std::function<void()>([] {}) : [] { ::raise(SIGSTOP); });
        ::_exit(Exit(ok, start, store.boundMs));
    }
    ASSERT_TRUE(StoppedOrEnded(second)) << "the second writer neither ended nor came to its commit";
    // The first goes on and ends, then the second.
    if (hold == LostUpdateHold::kHung && step.empty()) {
        ASSERT_EQ(::write(hung[1], "x", 1), 1);
    } else {
        ::kill(first, SIGCONT);
    }
    ::close(hung[1]);
    const int firstRc = Reap(first);
    ::kill(second, SIGCONT);
    const int secondRc = Reap(second);
    ASSERT_TRUE(firstRc == 0 || firstRc == 1) << "the first writer ended " << firstRc;
    ASSERT_TRUE(secondRc == 0 || secondRc == 1) << "the second writer ended " << secondRc << " (2: past its bound)";
    const bool acknowledged[2] = {firstRc == 0, secondRc == 0};
    EXPECT_EQ(store.lost(acknowledged), "") << "first answered " << (firstRc == 0 ? "success" : "a refusal")
                                            << ", second " << (secondRc == 0 ? "success" : "a refusal");
}

// Every case of the store: each step, each way of holding the first
// writer (hung only between its read and its commit, where a store's own
// code can hang), both orders of the second.
inline void RunLostUpdateDetector(const LostUpdateStore& store) {
    for (const std::string& step : store.steps)
        for (LostUpdateHold hold : {LostUpdateHold::kStopped, LostUpdateHold::kHung, LostUpdateHold::kLockRemoved}) {
            if (hold == LostUpdateHold::kHung && !step.empty()) continue;
            for (bool secondFirst : {true, false}) RunLostUpdateCase(store, step, hold, secondFirst);
        }
}

}  // namespace testsupport
