// Stops go to the program's main thread, and two that come together are
// seen together: no thread finds the first one alone.
#include "platform/interrupt.h"
#include "platform/parallel.h"
#include "platform/threads.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Whether the calling thread takes SIGINT and SIGTERM (has neither blocked).
bool TakesStops() {
    sigset_t mask;
    // A null new set with SIG_BLOCK changes nothing and only reads the current mask.
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    return !sigismember(&mask, SIGINT) && !sigismember(&mask, SIGTERM);
}

DWORD RecordStops(void* into) {
    static_cast<std::atomic<int>*>(into)->store(TakesStops() ? 1 : 0);
    return 0;
}

// Each start returns 1 if its new thread takes stops, 0 if it doesn't, -1 if nothing was recorded,
// and -2 if the thread was not started. Starting a thread must not change the mask of the thread
// that started it.
TEST(Stops, ThreadsThePlatformStartsTakeNone) {
    ASSERT_TRUE(TakesStops());
    const std::vector<std::pair<std::string, std::function<int()>>> starts = {
        {"a helper of RunParts",
         [] {
             // Each part waits for the other, so the helper runs one.
             std::atomic<int> helperTakes{-1}, started{0};
             zl::RunParts(2, 2, [&](size_t, unsigned worker) {
                 started.fetch_add(1);
                 while (started.load() < 2) std::this_thread::yield();
                 // Worker 0 is the calling thread, so only a helper's mask is recorded.
                 if (worker != 0) helperTakes.store(TakesStops() ? 1 : 0);
             });
             return helperTakes.load();
         }},
        {"a thread of CreateThread",
         [] {
             std::atomic<int> takes{-1};
             HANDLE t = CreateThread(nullptr, 0, RecordStops, &takes, 0, nullptr);
             if (!t) return -2;
             WaitForSingleObject(t, INFINITE);
             CloseHandle(t);
             return takes.load();
         }},
        {"a thread a library starts under the guard",
         [] {
             std::atomic<int> takes{-1};
             // While this guard lives, threads started on this thread must come up with both stops
             // blocked.
             const zl::ThreadsStartedHereTakeNoStop noStops;
             std::thread([&] { takes.store(TakesStops() ? 1 : 0); }).join();
             return takes.load();
         }},
    };
    for (const auto& [what, start] : starts) {
        const int takes = start();
        EXPECT_NE(takes, 1) << what << " takes stop signals";
        EXPECT_NE(takes, -2) << what << " was not started";
        EXPECT_TRUE(TakesStops()) << "the thread that started " << what << " no longer takes stops";
    }
}

bool SayNothing() { return true; }

// In a child: helpers spin until the stop is asked for, and each that
// finds it without the later stop writes a byte to `report`; the caller
// holds the process (SIGSTOP) once they spin.  Never returns: the later
// stop ends it.
[[noreturn]] void SpinUntilStopped(int report) {
    zl::CatchInterrupts();
    zl::AtSecondStop(&SayNothing);
    // Worker 0 waits until all three workers have counted themselves, then stops the whole
    // process. This way the parent sends both signals while every thread is already spinning.
    constexpr unsigned kThreads = 3;
    std::atomic<unsigned> spinning{0};
    zl::RunParts(kThreads, kThreads, [&](size_t, unsigned worker) {
        spinning.fetch_add(1);
        if (worker == 0) {
            while (spinning.load() < kThreads) {
            }
            raise(SIGSTOP);
        }
        // Busy-waits so that each thread checks the flag continually rather than sleeping through
        // the moment it is set.
        while (!zl::InterruptRequested()) {
        }
        // A thread that sees the first stop without the second reports it with one byte.
        if (!zl::SecondStopCame()) {
            const char alone = 'A';
            [[maybe_unused]] const ssize_t wrote = ::write(report, &alone, 1);
        }
        // Waits here for the later stop to end the process.
        for (;;) ::pause();
    });
    // Reached only if RunParts returns. _exit keeps the forked child out of the test framework
    // inherited from the parent.
    _exit(2);
}

TEST(Stops, TwoSentWhileHeldAreSeenTogether) {
    constexpr int kTries = 10;
    // Both signal orders are tried, ten times each.
    for (const auto& [first, second] : {std::pair{SIGINT, SIGTERM}, std::pair{SIGTERM, SIGINT}}) {
        for (int attempt = 0; attempt < kTries; ++attempt) {
            int report[2];
            ASSERT_EQ(::pipe(report), 0);
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                ::close(report[0]);
                SpinUntilStopped(report[1]);
            }
            ::close(report[1]);
            int status = 0;
            // WUNTRACED returns as soon as the child has stopped itself, so both signals arrive
            // while it is held.
            ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
            ASSERT_TRUE(WIFSTOPPED(status)) << "status " << status;
            ::kill(child, first);
            ::kill(child, second);
            ::kill(child, SIGCONT);
            do
                ASSERT_EQ(::waitpid(child, &status, 0), child);
            while (!WIFEXITED(status) && !WIFSIGNALED(status));
            char bytes[8];
            // Returns 0 at end of file when no thread wrote. Any byte means some thread went on
            // with the first stop alone.
            const ssize_t alone = ::read(report[0], bytes, sizeof bytes);
            ::close(report[0]);
            const std::string sent = std::string(sigabbrev_np(first)) + " then " + sigabbrev_np(second);
            EXPECT_EQ(alone, 0) << sent << ": a thread went on with the first stop alone";
            // The second stop must kill the process. Status 2 would mean RunParts returned
            // instead.
            ASSERT_TRUE(WIFSIGNALED(status)) << sent << ": the later stop did not end the process (status "
                                             << status << ")";
            EXPECT_TRUE(WTERMSIG(status) == SIGINT || WTERMSIG(status) == SIGTERM) << sent;
        }
    }
}

}  // namespace
