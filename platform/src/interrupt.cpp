// The stop's flag, and the pipe that wakes every wait on it: the handler
// writes one byte that is never read, so the pipe stays readable from the
// stop on and every poll that includes it, in any thread, returns at once.
#include "platform/interrupt.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

namespace zl {
namespace {

std::atomic<int> g_signal{0};
std::atomic<int> g_wake{-1};  // the read end of the stop's pipe, -1 before CatchInterrupts
int g_wakeWrite = -1;
static_assert(std::atomic<int>::is_always_lock_free, "read and set from a signal handler");

std::atomic<int> g_lastWordsWrite{-1};  // the pipe that wakes the last words' thread
// The later stop signal that ends the process (the first of them), 0 before one came.
std::atomic<int> g_endSignal{0};
// The last words are said and chose not to end the process.
std::atomic<bool> g_lastWordsSaid{false};

// The default action of `signal` from now on.
void DefaultFor(int signal) {
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
}

// SIGINT and SIGTERM, the two stops.
sigset_t Stops() {
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    return stops;
}

// Every wait on the stop's pipe is woken.
void WakeWaits() {
    const char byte = 1;
    if (g_wakeWrite >= 0) {
        [[maybe_unused]] const ssize_t wrote = ::write(g_wakeWrite, &byte, 1);
    }
}

// The later stop `signal`, marked: the last words are woken, once, and end
// the process when they are said; without any, it ends now (the raised
// signal, blocked while a stop's handler runs, comes as it returns).
void EndBy(int signal) {
    const char byte = 1;
    if (const int lastWords = g_lastWordsWrite.load(); lastWords >= 0) {
        [[maybe_unused]] const ssize_t wrote = ::write(lastWords, &byte, 1);
    } else {
        DefaultFor(signal);
        raise(signal);
    }
}

// Async-signal-safe: atomics, sigpending, sigaction, raise and write(2)
// only.  The thread the signal came to goes on at once, whatever it holds.
void OnInterrupt(int signal) {
    const int saved = errno;
    const int other = signal == SIGINT ? SIGTERM : SIGINT;
    sigset_t waiting;
    int none = 0;
    if (g_endSignal.load() == signal) {
        // Taken as the later stop already, by the first one's handler.
    } else if (g_signal.load() == 0 && sigpending(&waiting) == 0 && sigismember(&waiting, other) == 1 &&
               g_endSignal.compare_exchange_strong(none, other)) {
        // Both stops came before the program went on (sent while it was
        // held, or one right after the other): the one still waiting is the
        // later, and is marked before the first, so that no thread finds the
        // first stop alone and goes on to a safe point as if it were.
        if (none = 0; g_signal.compare_exchange_strong(none, signal)) WakeWaits();
        EndBy(other);
    } else if (none = 0; g_signal.compare_exchange_strong(none, signal)) {
        WakeWaits();
    } else if (none = 0; g_endSignal.compare_exchange_strong(none, signal)) {
        EndBy(signal);
    }
    errno = saved;
}

std::atomic<bool> g_waitEnded{false};  // StopEndedAWait

// The answer of a wait that the stop ended.
int EndedByStop() {
    g_waitEnded.store(true);
    errno = ECANCELED;
    return -1;
}

// Polls `fd` for `events` (fd < 0: nothing but the stop) until it is ready,
// the stop comes or `timeout` (null: none) passes: 1 ready, 0 timed out,
// -1 with errno (ECANCELED: the stop).
int PollUnlessStopped(int fd, short events, const timespec* timeout) {
    for (;;) {
        if (InterruptRequested()) return EndedByStop();
        pollfd fds[2] = {{fd, events, 0}, {g_wake.load(), POLLIN, 0}};
        const int n = ::ppoll(fds, 2, timeout, nullptr);
        if (n < 0 && errno == EINTR) {
            // The handler ran in this thread: a stop now, or another signal.
            if (timeout) return InterruptRequested() ? EndedByStop() : 0;
            continue;
        }
        if (n < 0) return -1;
        if (fds[1].revents || InterruptRequested()) return EndedByStop();
        return n > 0 ? 1 : 0;
    }
}

}  // namespace

void CatchInterrupts() {
    int ends[2];
    if (g_wake.load() < 0 && ::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
        g_wakeWrite = ends[1];
        g_wake.store(ends[0]);
    }
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    // Neither stop comes while the handler runs: one that is waiting then
    // shows in sigpending (which answers only blocked signals).
    action.sa_mask = Stops();
    // Interrupted calls go on (a write half done is finished, not failed);
    // the waits that must see the stop poll its pipe (above).
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

ThreadsStartedHereTakeNoStop::ThreadsStartedHereTakeNoStop() {
    const sigset_t stops = Stops();
    pthread_sigmask(SIG_BLOCK, &stops, &before_);
}

ThreadsStartedHereTakeNoStop::~ThreadsStartedHereTakeNoStop() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

void AtSecondStop(bool (*lastWords)()) {
    int ends[2];
    if (!lastWords || g_lastWordsWrite.load() >= 0 || ::pipe2(ends, O_CLOEXEC) != 0) return;
    // The thread takes no stop signal itself: the handler runs on the
    // program's threads, and this one only waits for its byte.
    {
        const ThreadsStartedHereTakeNoStop noStops;
        std::thread([lastWords, wake = ends[0]] {
            char byte = 0;
            while (::read(wake, &byte, 1) < 0 && errno == EINTR) {
            }
            if (!lastWords()) {
                g_lastWordsSaid.store(true);
                return;
            }
            // The process ends by the signal: unblocked on this thread, the
            // raised one is delivered here at once.
            const int signal = g_endSignal.load();
            DefaultFor(signal);
            raise(signal);
            sigset_t only;
            sigemptyset(&only);
            sigaddset(&only, signal);
            pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
            for (;;) ::pause();
        }).detach();
    }
    g_lastWordsWrite.store(ends[1]);
}

bool SecondStopCame() { return g_endSignal.load() != 0; }

int SecondStopSignal() { return g_endSignal.load(); }

void WaitForLastWords() {
    if (!SecondStopCame() || g_lastWordsWrite.load() < 0) return;
    constexpr long kPollNs = 1000000;
    while (!g_lastWordsSaid.load()) {
        const timespec pause{0, kPollNs};
        nanosleep(&pause, nullptr);
    }
}

bool InterruptRequested() { return g_signal.load() != 0; }

bool StopEndedAWait() { return g_waitEnded.load(); }

int InterruptSignal() { return g_signal.load(); }

bool PauseUnlessStopped(std::chrono::microseconds pause) {
    const auto end = std::chrono::steady_clock::now() + pause;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return InterruptRequested() ? EndedByStop() == 0 : true;
        const timespec wait{time_t(left.count() / 1000000000), long(left.count() % 1000000000)};
        if (PollUnlessStopped(-1, 0, &wait) < 0 && errno == ECANCELED) return false;
    }
}

ssize_t ReadUnlessStopped(int fd, void* buffer, std::size_t size) {
    for (;;) {
        if (PollUnlessStopped(fd, POLLIN, nullptr) < 0) return -1;
        const ssize_t got = ::read(fd, buffer, size);
        // Another reader took the bytes first, or a FIFO opened without
        // waiting has had no writer yet: wait again.
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        return got;
    }
}

int OpenToReadUnlessStopped(const std::string& nativePath) {
    const int fd = ::open(nativePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
        const int saved = errno;
        ::close(fd);
        return errno = saved, -1;
    }
    return fd;
}

}  // namespace zl
