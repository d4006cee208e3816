// A stop the user asks for (Ctrl-C, SIGINT, or SIGTERM): a program that
// catches it goes on to its next safe point, where it checks
// InterruptRequested() and ends there with its stores whole, instead of
// dying inside a step.  Long steps of the components that a user can cancel
// on Windows (the shell's file copy, a long build or generation) check it
// between their parts and end as cancelled.
//
// Waits see the stop: a pause between two tries of a lock (WaitWhileHeld,
// the registry's hives) and a read of input that may block (a terminal, a
// pipe, a FIFO no one has opened yet) end at once when it comes, through
// the helpers below, so that no command sits in a wait after Ctrl-C.
//
// The first signal (of either kind) asks for the stop; any later one (a
// second Ctrl-C, or `kill` after Ctrl-C, or SIGINT after a service
// manager's SIGTERM) asks that the program end at once, for a user whose
// program waits where it cannot check: the handler only marks it and wakes
// the program's last words (AtSecondStop), which run on a thread of their
// own while the program's threads go on, and end the process by that
// signal, as the system's default would (a shell says 130 or 143), once
// they are said.  A signal never cuts them short: further ones change
// nothing (SIGKILL does, as it does any program).  Two stops that come
// together (both sent while the program was held, say) are the first and
// the later at once: no thread sees the first without the other.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>

namespace zl {

// Installs the handlers; a process calls it once, before it starts work.
// Without it InterruptRequested() stays false and the helpers below wait as
// plain calls do.
void CatchInterrupts();
// Whether SIGINT or SIGTERM came since CatchInterrupts (safe from any thread).
bool InterruptRequested();
// The signal that asked for the stop (SIGINT, SIGTERM), 0 when none did.
int InterruptSignal();

// What a later stop signal does before it ends the process: `lastWords`
// runs on a thread of its own, with no bound of time, while the program's
// threads go on (the handler takes nothing from the thread it came to, so
// no lock that thread holds is held for ever); then the process ends by
// that signal, unless the last words answer false (the program has ended
// its work and said its last line already, and ends by itself).  For the
// removal of what a run made: the program's own removal, when one is under
// way, is left to end rather than cut (the last words wait for it, as they
// would for any lock of the program's).  Called once, after CatchInterrupts.
void AtSecondStop(bool (*lastWords)());
// Whether a later stop signal came (the last words are said, or being
// said), and which one (0 when none came).
bool SecondStopCame();
int SecondStopSignal();
// For the program's own end: when a later stop signal came, waits for the
// last words to be said (for ever when they end the process); else
// returns at once.
void WaitForLastWords();

// While one lives, the threads its maker starts take no stop signal: they
// start with SIGINT and SIGTERM blocked.  The platform starts its own so
// (RunParts, CreateThread, the last words' thread), and so is a library
// that starts threads for us called: stops go to the program's main
// thread, which handles two that came together one after the other before
// it goes on, where a helper that took one could still be on its way to
// its handler when the program reached a safe point.
class ThreadsStartedHereTakeNoStop {
public:
    ThreadsStartedHereTakeNoStop();
    ~ThreadsStartedHereTakeNoStop();
    ThreadsStartedHereTakeNoStop(const ThreadsStartedHereTakeNoStop&) = delete;
    ThreadsStartedHereTakeNoStop& operator=(const ThreadsStartedHereTakeNoStop&) = delete;

private:
    sigset_t before_;
};

// Whether a stop ended a wait of this process (a pause, a read, an open
// above) before it was over: what that wait was for (another program's
// lock, input) was never had, so the failure its caller then said is the
// stop's, not the other program's.
bool StopEndedAWait();

// Sleeps for `pause`, less when the stop comes; false when a stop was asked
// for (before or during the pause), true when the whole pause passed.
bool PauseUnlessStopped(std::chrono::microseconds pause);

// Reads up to `size` bytes of `fd` once it has any (or is at its end),
// waiting for them only until a stop comes: the bytes read, 0 at the end of
// the input, -1 with errno set; ECANCELED when the stop came first (nothing
// is read then, so the bytes stay for whoever reads next).  A descriptor
// opened without O_NONBLOCK is read as it is; one with it is waited for.
ssize_t ReadUnlessStopped(int fd, void* buffer, std::size_t size);

// Opens a file (native path) for reading without waiting in the opening: a
// FIFO that no program has opened for writing yet is opened at once, and
// the wait for its first writer is the first ReadUnlessStopped's, which a
// stop ends.  The descriptor (close-on-exec, blocking), or -1 with errno.
int OpenToReadUnlessStopped(const std::string& nativePath);

}  // namespace zl
