// Shared inside the platform library: the one lock and condition that every
// wait and every message queue use, the clock, and the parts of the thread
// records that the message queues need.
//
// One process-wide lock keeps waits on several objects (and on a queue plus
// objects, as MsgWaitForMultipleObjects does) simple and free of lock-order
// faults; every state change notifies all waiters, which re-check their
// conditions.  User code (sent calls, hooks, timer procedures) never runs
// with the lock held.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/handles.h"

namespace zl::sync {

std::mutex& Lock();
std::condition_variable& Cond();
inline void NotifyAll() { Cond().notify_all(); }

inline constexpr ULONGLONG kNever = ~ULONGLONG(0);
// Milliseconds on the clock (test clock when enabled).
ULONGLONG NowMs();
// Deadline on the clock for a time-out in ms (INFINITE: kNever).
ULONGLONG DeadlineAfter(DWORD ms);
// Blocks on Cond() until notified, the deadline passes, or a short slice of
// real time ends; false once the deadline has passed (checked before waiting).
bool WaitUntil(std::unique_lock<std::mutex>& lk, ULONGLONG deadline);

// A kernel object that waits can be made on.  Both calls are made with
// Lock() held, by the waiting thread `tid`.
class Waitable : public KernelObject {
public:
    virtual bool Signaled(DWORD tid) const = 0;
    // Takes the object for `tid`; true when it was an abandoned mutex.
    virtual bool Acquire(DWORD tid) = 0;
    // A waiter starts (+1) or stops (-1) blocking on the object.
    virtual void CountWaiter(DWORD /*tid*/, int) {}
};

// The waiting core of WaitForMultipleObjects and MsgWaitForMultipleObjects:
// resolves the handles; returns false (last error set) for a bad handle.
bool ResolveWaitables(DWORD n, const HANDLE* handles, std::shared_ptr<Waitable>* out);
// True when two of the objects are one (a wait-all on them is refused).
bool HasDuplicates(DWORD n, const std::shared_ptr<Waitable>* objs);
// With Lock() held: checks and, when satisfied, acquires.  Returns
// WAIT_OBJECT_0 + i, WAIT_ABANDONED_0 + i, or WAIT_TIMEOUT when not satisfied.
DWORD TryAcquire(DWORD tid, DWORD n, const std::shared_ptr<Waitable>* objs, bool waitAll);

// Thread identity (threads.cpp); the first call on a thread gives it an id
// and a message queue.
DWORD CurrentThreadId();
// Called on a thread at its end, before its queue drops (the window system
// destroys the thread's windows there).
void SetThreadEndingHook(std::function<void(DWORD)> hook);
std::function<void(DWORD)> ThreadEndingHook();
// Message queues (messages.cpp), with Lock() held.
void CreateQueueLocked(DWORD tid);
// Returns what the queue still held (calls not run); the caller lets it go
// after releasing Lock(), since destroying a call may run user code.
std::shared_ptr<void> DropQueueLocked(DWORD tid);

}  // namespace zl::sync
