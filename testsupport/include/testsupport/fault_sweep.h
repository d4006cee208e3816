// Walking a failure through every step of an operation, and killing it at
// chosen steps, over the failure points of platform/faults.h.
//
//   // Every file step of the operation fails in turn with a full disk; after
//   // each the store must still read as before or after.
//   const auto steps = testsupport::SweepFailures(
//       "files.*", HRESULT_FROM_WIN32(ERROR_DISK_FULL),
//       [&] { MakeFixture(); },                   // the state before, made anew for each step
//       [&] { result = Operation(); },            // the operation under test
//       [&](int step) { EXPECT_TRUE(Whole()) << "step " << step; });
//   EXPECT_GT(steps.count, 0);
//
//   // The same operation killed at sampled steps in a child process.
//   for (int step : testsupport::SampleSteps(steps.count, 12)) {
//       MakeFixture();
//       EXPECT_EQ(testsupport::KillChildAt("files.*", step, [&] { Operation(); }),
//                 testsupport::ChildEnd::kKilled);
//       EXPECT_TRUE(Whole()) << "killed at step " << step;
//   }
//
// A point name ending in ".*" is a group (every point of that prefix counts
// as a step). The helpers reset the failure registry before and after each
// run; they use no test framework, so any test can call them.
//
// The sanitizer trees, where each step costs many times more, walk a sample:
// the environment variable ZL_SWEEP_MOST_STEPS (which CTest sets there; 0 or
// unset: no limit) caps the steps a sweep fails and the steps SampleSteps
// gives, spread evenly, the first and last among them.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/faults.h"

namespace testsupport {

// The most steps a sweep walks (ZL_SWEEP_MOST_STEPS), or 0 for every step.
inline int SweepMostSteps() {
    const char* v = std::getenv("ZL_SWEEP_MOST_STEPS");
    return v ? std::max(0, std::atoi(v)) : 0;
}

inline std::vector<int> SampleSteps(int count, int most);

struct SweepSteps {
    int count = 0;                // steps the operation took when nothing failed
    std::vector<int> unreached;   // steps armed that the failing run never reached
};

// How many times the operation checks `point` (after `setup`).
inline int CountSteps(const std::string& point, const std::function<void()>& setup, const std::function<void()>& op) {
    zl::faults::Reset();
    setup();
    zl::faults::Watch(point);
    op();
    const int n = zl::faults::Calls(point);
    zl::faults::Reset();
    return n;
}

// For each step of the operation: `setup`, the step armed to fail with
// `hr`, the operation, then `check(step)` with nothing armed any more.
inline SweepSteps SweepFailures(const std::string& point, HRESULT hr, const std::function<void()>& setup,
                                const std::function<void()>& op, const std::function<void(int step)>& check) {
    SweepSteps result;
    result.count = CountSteps(point, setup, op);
    for (int step : SampleSteps(result.count, result.count)) {
        setup();
        zl::faults::Arm(point, step, hr);
        op();
        if (zl::faults::Calls(point) <= step) result.unreached.push_back(step);
        zl::faults::Reset();
        check(step);
    }
    return result;
}

// The same for several errors in turn (a full disk, no access, a device
// error): `check(step, hr)`.
inline SweepSteps SweepFailures(const std::string& point, const std::vector<HRESULT>& errors,
                                const std::function<void()>& setup, const std::function<void()>& op,
                                const std::function<void(int step, HRESULT hr)>& check) {
    SweepSteps all;
    for (HRESULT hr : errors) {
        SweepSteps one = SweepFailures(point, hr, setup, op, [&](int step) { check(step, hr); });
        all.count = one.count;
        all.unreached.insert(all.unreached.end(), one.unreached.begin(), one.unreached.end());
    }
    return all;
}

// SweepFailures over the steps `pick(count)` chooses of the `count` the
// operation takes when nothing fails (EdgeSteps, say), for each error in turn.
inline SweepSteps SweepFailuresAt(const std::string& point, const std::vector<HRESULT>& errors,
                                  const std::function<std::vector<int>(int count)>& pick,
                                  const std::function<void()>& setup, const std::function<void()>& op,
                                  const std::function<void(int step, HRESULT hr)>& check) {
    SweepSteps all;
    all.count = CountSteps(point, setup, op);
    const std::vector<int> steps = pick(all.count);
    for (HRESULT hr : errors) {
        for (int step : steps) {
            setup();
            zl::faults::Arm(point, step, hr);
            op();
            if (zl::faults::Calls(point) <= step) all.unreached.push_back(step);
            zl::faults::Reset();
            check(step, hr);
        }
    }
    return all;
}

// The errors a store meets most: a full disk, no access, a device error.
inline std::vector<HRESULT> CommonFileErrors() {
    return {HRESULT_FROM_WIN32(ERROR_DISK_FULL), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED),
            HRESULT_FROM_WIN32(ERROR_WRITE_FAULT)};
}

// The threads this process runs now (1 when /proc cannot tell).  A
// sanitizer's runtime starts a thread of its own when the process starts its
// first: one is started and joined before the first count, so that counts
// taken before and after a test's threads compare the test's alone.
inline int ThreadsOfThisProcess() {
    static const bool runtimeStarted = [] {
        std::thread([] {}).join();
        return true;
    }();
    (void)runtimeStarted;
    std::error_code ec;
    int n = 0;
    for (std::filesystem::directory_iterator it("/proc/self/task", ec), end; !ec && it != end; it.increment(ec)) ++n;
    return n > 0 ? n : 1;
}

enum class ChildEnd {
    kKilled,    // the step was reached and the child killed there
    kFinished,  // the operation ended before that step (the child exited 0)
    kOther,     // the child could not be started, crashed otherwise or exited non-zero
};

// Runs the operation in a forked child whose `step`-th check of `point`
// kills it with SIGKILL, and waits for it. The child shares nothing with
// the parent after the fork but the files: the parent reads and reopens
// the store afterwards as a process starting after a crash would. Call it
// while this process runs no other threads of its own.
inline ChildEnd KillChildAt(const std::string& point, int step, const std::function<void()>& op) {
    // A thread that was ending (a writer past its handle's signal) may hold
    // a lock at the fork that the child's own threads then never get: give
    // such threads a while to go first. Threads that stay (a test's own
    // long-lived ones) are waited for once, then taken as the process's.
    static int staying = 1;
    int waited = 0;
    while (ThreadsOfThisProcess() > staying && waited < 200) {
        ::usleep(5000);
        ++waited;
    }
    if (waited == 200) staying = ThreadsOfThisProcess();
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) return ChildEnd::kOther;
    if (child == 0) {
        zl::faults::Reset();
        zl::faults::ArmKill(point, step);
        op();
        ::_exit(0);  // no exit handlers or destructors of the parent's objects
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return ChildEnd::kOther;
    }
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return ChildEnd::kKilled;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return ChildEnd::kFinished;
    return ChildEnd::kOther;
}

// Up to `most` steps of [0, count) (no more than SweepMostSteps() where
// that is set), spread evenly, the first and last among them.
inline std::vector<int> SampleSteps(int count, int most) {
    if (const int cap = SweepMostSteps(); cap > 0) most = std::min(most, cap);
    std::vector<int> steps;
    if (count <= 0 || most <= 0) return steps;
    if (count <= most) {
        for (int i = 0; i < count; ++i) steps.push_back(i);
        return steps;
    }
    for (int i = 0; i < most; ++i) {
        const int step = most == 1 ? 0 : int((long long)i * (count - 1) / (most - 1));
        if (steps.empty() || steps.back() != step) steps.push_back(step);
    }
    return steps;
}

// The steps of an operation whose middle is one long run of alike steps (a
// copy's block writes, each the same call on the next block): the first and
// the last `edge`, where the steps of every other kind are, and `spread`
// more spread evenly over the run between them; every step when they are no
// more than that.  The sanitizer trees' cap (SampleSteps) holds here too.
inline std::vector<int> EdgeSteps(int count, int edge, int spread) {
    const int most = 2 * edge + spread;
    if (const int cap = SweepMostSteps(); (cap > 0 && cap < most) || count <= most) return SampleSteps(count, most);
    std::vector<int> steps;
    for (int i = 0; i < edge; ++i) steps.push_back(i);
    const int first = edge, last = count - edge - 1;  // the run between the edges, both ends counted
    for (int i = 1; i <= spread; ++i) steps.push_back(first + int((long long)i * (last - first) / (spread + 1)));
    for (int i = count - edge; i < count; ++i) steps.push_back(i);
    return steps;
}

// The files a store change may leave behind when it fails or is killed and
// that nothing should leave once its next run is done: aside files of a
// replacement ("*.zlpart"), a log book day's change file ("*.lbx") and work
// files ("*.~wr"), found under each folder (its sub-folders too), as paths.
// A folder that does not exist holds none.
inline std::vector<std::string> LeftBehind(const std::vector<std::string>& folders) {
    std::vector<std::string> found;
    auto leftover = [](const std::string& name) {
        auto ends = [&](const char* tail) {
            const size_t n = std::char_traits<char>::length(tail);
            return name.size() >= n && name.compare(name.size() - n, n, tail) == 0;
        };
        return ends(".zlpart") || ends(".lbx") || ends(".~wr");
    };
    for (const std::string& folder : folders) {
        std::error_code ec;
        for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (leftover(name)) found.push_back(it->path().string());
        }
    }
    return found;
}

}  // namespace testsupport
