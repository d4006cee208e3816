// Threads, events, mutexes, semaphores, waits and the clock.
//
// All kernel synchronisation state sits under the one lock of
// sync_internal.h, so a wait on several objects checks and takes them
// atomically (wait-all takes all or none).  A mutex still owned when its
// owner thread ends is marked abandoned and handed to the next waiter with
// WAIT_ABANDONED.  The clock is the steady clock or, while enabled, the test
// clock; it never runs backwards when the test clock is switched off.
#include <algorithm>
#include <atomic>
#include <functional>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

#include "platform/interrupt.h"
#include "platform/lasterror.h"
#include "platform/threads.h"
#include "sync_internal.h"

namespace zl::sync {

std::mutex& Lock() {
    static std::mutex* m = new std::mutex;  // never destroyed: threads may outlive static destruction
    return *m;
}
// Leaked like Lock(), so WaitUntil and NotifyAll stay usable however late a thread ends.
std::condition_variable& Cond() {
    static std::condition_variable* c = new std::condition_variable;
    return *c;
}

namespace {

// While true, NowMs returns gTestNow as it stands, and WaitUntil blocks with no time bound,
// relying on Advance, Enable or Disable to notify it.
std::atomic<bool> gTestEnabled{false};
// Set only by Enable and moved only by Advance, both under Lock().
std::atomic<ULONGLONG> gTestNow{0};
std::atomic<LONGLONG> gRealOffset{0};  // keeps the clock continuous after Disable
// Count of threads inside the untimed test-clock wait of WaitUntil; TestClock::Waiters reads it.
std::atomic<int> gTestWaiters{0};

// The steady clock's epoch is unspecified, so this value is used only through differences or plus
// gRealOffset.
ULONGLONG SteadyMs() {
    using namespace std::chrono;
    return ULONGLONG(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

// Real time is the steady reading plus gRealOffset, which is zero until the first Disable.
// Example: the test clock at 5000 is disabled when SteadyMs reads 900000, so the offset is -895000
// and the next real reading continues from 5000.
ULONGLONG NowMs() {
    if (gTestEnabled.load()) return gTestNow.load();
    return ULONGLONG(LONGLONG(SteadyMs()) + gRealOffset.load());
}

// INFINITE maps to kNever, which WaitUntil never treats as passed; otherwise, with now at 1000 and
// ms at 250, the deadline is 1250.
ULONGLONG DeadlineAfter(DWORD ms) { return ms == INFINITE ? kNever : NowMs() + ms; }

// A true return means only that the thread woke (notified, spuriously, or at the end of a slice),
// so callers loop and re-check their own condition after each one.
bool WaitUntil(std::unique_lock<std::mutex>& lk, ULONGLONG deadline) {
    const ULONGLONG now = NowMs();
    // The check comes before any waiting, so a caller whose condition is still unmet after the
    // last slice gets false on its next call.
    if (deadline != kNever && now >= deadline) return false;
    // Under the test clock, time moves only through Advance, so the thread waits untimed and the
    // deadline is compared again on the next call.
    if (gTestEnabled.load()) {
        ++gTestWaiters;
        Cond().wait(lk);  // Advance and Disable notify
        --gTestWaiters;
        return true;
    }
    // A bounded slice, so that enabling the test clock mid-wait is noticed.
    ULONGLONG slice = 200;
    // The slice is cut to the time left: with a deadline of 1250 and now at 1180, the wait is 70
    // ms instead of 200.
    if (deadline != kNever && deadline - now < slice) slice = deadline - now;
    Cond().wait_for(lk, std::chrono::milliseconds(slice));
    return true;
}

}  // namespace zl::sync

namespace zl {

// The start time is stored before the flag, so a NowMs that sees the flag set also reads the new
// time. Calling it while already enabled restarts the test time; gRealOffset is untouched. The
// notify wakes real-time waiters so that their next WaitUntil switches to the untimed wait.
void TestClock::Enable(ULONGLONG startMs) {
    std::lock_guard lk(sync::Lock());
    sync::gTestNow = startMs;
    sync::gTestEnabled = true;
    sync::NotifyAll();
}

// The offset makes the first real reading equal the last test time and then grow with the steady
// clock. A call while disabled does nothing.
void TestClock::Disable() {
    std::lock_guard lk(sync::Lock());
    if (!sync::gTestEnabled) return;
    sync::gRealOffset = LONGLONG(sync::gTestNow.load()) - LONGLONG(sync::SteadyMs());
    sync::gTestEnabled = false;
    sync::NotifyAll();
}

bool TestClock::Enabled() { return sync::gTestEnabled.load(); }

int TestClock::Waiters() { return sync::gTestWaiters.load(); }

// Every waiter wakes and compares its deadline again; one whose deadline has now passed gets false
// from its next WaitUntil.
void TestClock::Advance(ULONGLONG ms) {
    std::lock_guard lk(sync::Lock());
    sync::gTestNow += ms;
    sync::NotifyAll();
}

}  // namespace zl

using zl::sync::Waitable;

namespace {

// Ids start at 1 because 0 marks a record without an id and an unowned mutex.
std::atomic<DWORD> gNextThreadId{1};
// GetThreadId resolves this value to the calling thread instead of looking it up in the handle
// table.
constexpr HANDLE kCurrentThreadPseudo = 0xFFFFFFFEu;

class MutexObject;

class ThreadObject;

// Per-thread record: its id, the mutexes it owns (to abandon at exit) and,
// for a thread of CreateThread, its handle's object.  It is the first
// thread-local of such a thread, so it ends last: the queue and the handle's
// signal outlive every other thread-local destructor and apartment release.
struct ThreadState {
    // Stays 0 until CurrentThreadId or CreateThread's start lambda sets it; the destructor does
    // nothing for 0.
    DWORD tid = 0;
    // Makes EndThreadLocked act only once per record.
    bool ended = false;
    std::vector<std::weak_ptr<MutexObject>> owned;  // each at most once, while owned
    std::shared_ptr<ThreadObject> handle;
    // The start routine's return value, copied into the handle's object when the record ends.
    DWORD exitCode = 0;
    ~ThreadState();
};
thread_local ThreadState tState;
// Set as the thread's record ends (the main thread's when exit begins, before
// any static object is destroyed): a mutex taken or let go after that, by a
// static object's destructor, is no longer entered in the ended record.
thread_local bool tStateGone = false;  // trivially destroyed: readable to the thread's last instruction

// The queue is created under Lock(), as every queue call of sync_internal.h requires.
void AssignThreadId(DWORD tid) {
    std::lock_guard lk(zl::sync::Lock());
    tState.tid = tid;
    zl::sync::CreateQueueLocked(tid);
}

// Thread id to the value set by SetThreadPriority; an id with no entry reads as normal, and
// EndThreadLocked erases the entry.
std::map<DWORD, int>& Priorities() {  // under the lock
    static auto* m = new std::map<DWORD, int>;
    return *m;
}

// ---------------------------------------------------------------------------

// A pulse is handed to the threads blocked at that moment by id, so a thread
// that starts waiting later cannot take it from them.
class EventObject : public Waitable {
public:
    EventObject(bool manual, bool initial) : manual_(manual), signaled_(initial) {}
    // A thread sees the event signalled either while it is set or while a pulse named it.
    bool Signaled(DWORD tid) const override {
        return signaled_ || std::find(pulsed_.begin(), pulsed_.end(), tid) != pulsed_.end();
    }
    // An auto-reset event gives up its set state so that one waiter passes; a pulse-only pass
    // removes that thread's entry so it cannot be used twice. Events are never abandoned, so the
    // result is false.
    bool Acquire(DWORD tid) override {
        if (signaled_) {
            if (!manual_) signaled_ = false;
        } else {
            std::erase(pulsed_, tid);
        }
        return false;
    }
    // WaitForMultipleObjects registers only after its first failed check, so a thread that got the
    // event at once is never a pulse target.
    void CountWaiter(DWORD tid, int d) override {
        if (d > 0) {
            waiters_.push_back(tid);
        } else {
            std::erase(waiters_, tid);
            std::erase(pulsed_, tid);  // a pulse not taken is lost
        }
    }
    void Set() { signaled_ = true; }
    // Pending pulses are cleared too, so a pulse not yet taken is withdrawn.
    void Reset() {
        signaled_ = false;
        pulsed_.clear();
    }
    // With waiters [7, 3, 9], a manual event pulses all three and an auto event only 7; either way
    // the event ends unsignalled.
    void Pulse() {
        signaled_ = false;
        pulsed_.clear();
        if (manual_)
            pulsed_ = waiters_;
        else if (!waiters_.empty())
            pulsed_.push_back(waiters_.front());  // the longest waiting
    }

private:
    bool manual_;
    bool signaled_;
    std::vector<DWORD> waiters_;  // threads blocked on it now, in arrival order
    std::vector<DWORD> pulsed_;   // of those, the ones a PulseEvent released
};

// Recursive ownership by thread id; weak_from_this lets the owner's record hold the mutex weakly
// and abandon it at thread end.
class MutexObject : public Waitable, public std::enable_shared_from_this<MutexObject> {
public:
    // Free, or already the caller's, so a re-entry by the owner succeeds.
    bool Signaled(DWORD tid) const override { return owner_ == 0 || owner_ == tid; }
    // tState here is the calling thread's record, so tid must be the caller's own id.
    bool Acquire(DWORD tid) override {
        if (owner_ == tid) {
            ++count_;
            return false;
        }
        owner_ = tid;
        count_ = 1;
        // Entries of mutexes closed while owned would keep their memory.
        if (!tStateGone) {
            std::erase_if(tState.owned, [](const std::weak_ptr<MutexObject>& w) { return w.expired(); });
            tState.owned.push_back(weak_from_this());
        }
        // Clears the abandoned flag, so only the first taker after an abandonment gets
        // WAIT_ABANDONED.
        return std::exchange(abandoned_, false);
    }
    // Called by the owner thread itself.
    bool Release(DWORD tid) {
        // A non-owner gets false, which ReleaseMutex reports as ERROR_NOT_OWNER. With a count of
        // 3, one release leaves 2 and keeps the owner; only reaching 0 frees the mutex and drops
        // its entry (and expired ones) from the owner's record.
        if (owner_ != tid) return false;
        if (--count_ == 0) {
            owner_ = 0;
            if (!tStateGone) {
                std::erase_if(tState.owned, [this](const std::weak_ptr<MutexObject>& w) {
                    auto m = w.lock();
                    return !m || m.get() == this;
                });
            }
        }
        return true;
    }
    void Abandon(DWORD tid) {
        // Ownership goes whatever the recursion count is.
        if (owner_ != tid) return;
        owner_ = 0;
        count_ = 0;
        abandoned_ = true;
    }

private:
    DWORD owner_ = 0;
    DWORD count_ = 0;
    bool abandoned_ = false;
};

class SemaphoreObject : public Waitable {
public:
    // CreateSemaphoreA keeps the count within 0 to max.
    SemaphoreObject(LONG count, LONG max) : count_(count), max_(max) {}
    bool Signaled(DWORD) const override { return count_ > 0; }
    bool Acquire(DWORD) override {
        --count_;
        return false;
    }
    bool Release(LONG n, LONG* previous) {
        // Comparing with max_ - count_ means the sum is never formed past the maximum. Example:
        // count 3, max 5: n = 2 gives 5, while n = 3 fails and leaves the count at 3.
        if (n <= 0 || n > max_ - count_) return false;
        if (previous) *previous = count_;
        count_ += n;
        return true;
    }

private:
    LONG count_;
    LONG max_;
};

// Shared by the handle table and the thread's record; signalled once the record has ended, and
// never reset.
class ThreadObject : public Waitable {
public:
    explicit ThreadObject(DWORD tid) : tid(tid) {}
    bool Signaled(DWORD) const override { return ended; }
    // Taking it changes nothing, so any number of waiters see the ended thread.
    bool Acquire(DWORD) override { return false; }

    const DWORD tid;
    bool ended = false;
    DWORD exitCode = STILL_ACTIVE;
    // 1 under CREATE_SUSPENDED; the new thread waits in its start lambda until ResumeThread brings
    // this to 0.
    DWORD suspendCount = 0;
};

// Runs with the lock held: abandons the mutexes and drops the queue, whose
// remains the caller releases after the lock.
std::shared_ptr<void> EndThreadLocked(ThreadState& st) {
    if (st.ended || st.tid == 0) return nullptr;
    st.ended = true;
    // Abandon acts only where this thread is still the owner.
    for (auto& w : st.owned)
        if (auto m = w.lock()) m->Abandon(st.tid);
    st.owned.clear();
    auto remains = zl::sync::DropQueueLocked(st.tid);
    Priorities().erase(st.tid);
    // Wakes waiters on the abandoned mutexes and on anything else this thread held.
    zl::sync::NotifyAll();
    return remains;
}

// The order matters. The hook runs without Lock(), since it runs window code. The record then ends
// under the lock, and what the queue held is destroyed only once the inner block closes, after the
// lock is released. Only then is the handle signalled, so a thread waiting on it finds the queue's
// calls already gone.
ThreadState::~ThreadState() {
    tStateGone = true;
    if (tid == 0) return;
    if (auto ending = zl::sync::ThreadEndingHook()) ending(tid);  // its windows go while it still runs
    {
        std::shared_ptr<void> remains;
        {
            std::lock_guard lk(zl::sync::Lock());
            remains = EndThreadLocked(*this);
        }
    }  // what the queue held is released before the handle is signalled
    if (handle) {
        std::lock_guard lk(zl::sync::Lock());
        handle->exitCode = exitCode;
        handle->ended = true;
        zl::sync::NotifyAll();
    }
}

// ---------------------------------------------------------------------------
// Named objects of this process.

std::string UpperName(const char* name) {
    // ASCII-only folding, so "Foo" and "FOO" name one object; other bytes stay as they are.
    std::string s(name);
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}

// Weak entries: a name lasts as long as some handle keeps its object alive. An expired entry stays
// in the map and is refilled when the name is created again.
std::map<std::string, std::weak_ptr<zl::KernelObject>>& Names() {  // under the lock
    static auto* m = new std::map<std::string, std::weak_ptr<zl::KernelObject>>;
    return *m;
}

// Creates or opens a named object of type T; `make` builds a new one.
template <class T, class Make>
HANDLE CreateNamed(const char* name, Make make) {
    // An existing object of the same type yields a new handle with ERROR_ALREADY_EXISTS and make
    // is not called, so the new creation arguments are ignored. A name held by another type fails
    // with ERROR_INVALID_HANDLE. The last error is set after InsertHandle, so success leaves
    // ERROR_SUCCESS.
    std::shared_ptr<T> obj;
    DWORD error = ERROR_SUCCESS;
    {
        std::lock_guard lk(zl::sync::Lock());
        if (name && *name) {
            // operator[] inserts an empty slot for a new name, and lock() on it gives null.
            auto& slot = Names()[UpperName(name)];
            if (auto existing = slot.lock()) {
                obj = std::dynamic_pointer_cast<T>(existing);
                if (!obj) {
                    SetLastError(ERROR_INVALID_HANDLE);
                    return 0;
                }
                error = ERROR_ALREADY_EXISTS;
            } else {
                obj = make();
                slot = obj;
            }
        } else {
            obj = make();
        }
    }
    const HANDLE h = zl::InsertHandle(obj);
    SetLastError(error);
    return h;
}

// Never creates. An empty name gives ERROR_INVALID_PARAMETER, a missing or expired one
// ERROR_FILE_NOT_FOUND, and another type ERROR_INVALID_HANDLE.
template <class T>
HANDLE OpenNamed(const char* name) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::shared_ptr<T> obj;
    {
        std::lock_guard lk(zl::sync::Lock());
        auto it = Names().find(UpperName(name));
        auto existing = it == Names().end() ? nullptr : it->second.lock();
        if (!existing) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return 0;
        }
        obj = std::dynamic_pointer_cast<T>(existing);
        if (!obj) {
            SetLastError(ERROR_INVALID_HANDLE);
            return 0;
        }
    }
    return zl::InsertHandle(obj);
}

// Runs f(object) under the lock; FALSE with ERROR_INVALID_HANDLE for a handle
// that is not an open T.
template <class T, class F>
BOOL WithObject(HANDLE h, F f) {
    // The lookup runs outside Lock(); waiters are notified after f whether or not it succeeded.
    auto obj = zl::LookupHandleAs<T>(h);
    if (!obj) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    bool ok;
    {
        std::lock_guard lk(zl::sync::Lock());
        ok = f(*obj);
        zl::sync::NotifyAll();
    }
    return ok ? TRUE : FALSE;
}

std::shared_ptr<ThreadObject> ThreadFromHandle(HANDLE h) {
    auto t = zl::LookupHandleAs<ThreadObject>(h);
    if (!t) SetLastError(ERROR_INVALID_HANDLE);
    return t;
}

}  // namespace

namespace zl::sync {

// The main thread and threads not made by CreateThread get their id on the first call;
// CreateThread's threads have it preset.
DWORD CurrentThreadId() {
    if (tState.tid == 0) AssignThreadId(gNextThreadId++);
    return tState.tid;
}

// Has its own lock apart from Lock().
std::function<void(DWORD)>& ThreadEndingSlot() {  // under HookLock()
    static auto* f = new std::function<void(DWORD)>;
    return *f;
}
std::mutex& HookLock() {
    static auto* m = new std::mutex;
    return *m;
}

void SetThreadEndingHook(std::function<void(DWORD)> hook) {
    std::lock_guard lk(HookLock());
    std::swap(ThreadEndingSlot(), hook);
}

// Returns a copy, so the hook runs without HookLock held and may itself call SetThreadEndingHook.
std::function<void(DWORD)> ThreadEndingHook() {
    std::lock_guard lk(HookLock());
    return ThreadEndingSlot();
}

// Stops at the first handle that is not a Waitable; the entries before it stay filled.
bool ResolveWaitables(DWORD n, const HANDLE* handles, std::shared_ptr<Waitable>* out) {
    for (DWORD i = 0; i < n; ++i) {
        out[i] = LookupHandleAs<Waitable>(handles[i]);
        if (!out[i]) {
            SetLastError(ERROR_INVALID_HANDLE);
            return false;
        }
    }
    return true;
}

bool HasDuplicates(DWORD n, const std::shared_ptr<Waitable>* objs) {
    for (DWORD i = 0; i < n; ++i)
        for (DWORD j = i + 1; j < n; ++j)
            if (objs[i] == objs[j]) return true;
    return false;
}

// Wait-any takes only the lowest signalled index: with objects 1 and 3 signalled it takes object 1
// and returns WAIT_OBJECT_0 + 1. Wait-all checks every object before taking any, so all are taken
// or none.
DWORD TryAcquire(DWORD tid, DWORD n, const std::shared_ptr<Waitable>* objs, bool waitAll) {
    if (!waitAll) {
        for (DWORD i = 0; i < n; ++i)
            if (objs[i]->Signaled(tid)) return (objs[i]->Acquire(tid) ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + i;
        return WAIT_TIMEOUT;
    }
    for (DWORD i = 0; i < n; ++i)
        if (!objs[i]->Signaled(tid)) return WAIT_TIMEOUT;
    DWORD result = WAIT_OBJECT_0;
    for (DWORD i = 0; i < n; ++i)
        if (objs[i]->Acquire(tid) && result == WAIT_OBJECT_0) result = WAIT_ABANDONED_0 + i;
    return result;
}

}  // namespace zl::sync

// ---------------------------------------------------------------------------
// Critical sections

void InitializeCriticalSection(CRITICAL_SECTION* cs) { cs->impl = new std::recursive_mutex; }
// The spin count is ignored.
BOOL InitializeCriticalSectionAndSpinCount(CRITICAL_SECTION* cs, DWORD) {
    InitializeCriticalSection(cs);
    return TRUE;
}
// A recursive mutex, so the owning thread can enter again and must leave once per entry.
void EnterCriticalSection(CRITICAL_SECTION* cs) { static_cast<std::recursive_mutex*>(cs->impl)->lock(); }
BOOL TryEnterCriticalSection(CRITICAL_SECTION* cs) {
    return static_cast<std::recursive_mutex*>(cs->impl)->try_lock() ? TRUE : FALSE;
}
void LeaveCriticalSection(CRITICAL_SECTION* cs) { static_cast<std::recursive_mutex*>(cs->impl)->unlock(); }
void DeleteCriticalSection(CRITICAL_SECTION* cs) {
    delete static_cast<std::recursive_mutex*>(cs->impl);
    cs->impl = nullptr;
}

// ---------------------------------------------------------------------------
// Waits

DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds) {
    if (nCount == 0 || nCount > MAXIMUM_WAIT_OBJECTS || !lpHandles) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    // A fixed array of the largest allowed count, filled only up to nCount.
    std::shared_ptr<Waitable> objs[MAXIMUM_WAIT_OBJECTS];
    if (!zl::sync::ResolveWaitables(nCount, lpHandles, objs)) return WAIT_FAILED;
    // One object would have to be taken twice by a single all-or-none step.
    if (bWaitAll && zl::sync::HasDuplicates(nCount, objs)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    // CurrentThreadId may take Lock() itself, which is not recursive, so it runs before lk.
    const DWORD tid = zl::sync::CurrentThreadId();
    const ULONGLONG deadline = zl::sync::DeadlineAfter(dwMilliseconds);
    std::unique_lock lk(zl::sync::Lock());
    bool counted = false;
    DWORD result;
    for (;;) {
        result = zl::sync::TryAcquire(tid, nCount, objs, bWaitAll != FALSE);
        if (result != WAIT_TIMEOUT) break;
        // Registering only after a failed check keeps a thread that passed at once out of the
        // pulse targets.
        if (!counted) {
            for (DWORD i = 0; i < nCount; ++i) objs[i]->CountWaiter(tid, +1);
            counted = true;
        }
        // On a passed deadline the result stays WAIT_TIMEOUT.
        if (!zl::sync::WaitUntil(lk, deadline)) break;
    }
    if (counted)
        for (DWORD i = 0; i < nCount; ++i) objs[i]->CountWaiter(tid, -1);
    zl::sync::NotifyAll();  // an acquisition may unblock others (wait-all sets)
    return result;
}

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
    return WaitForMultipleObjects(1, &hHandle, FALSE, dwMilliseconds);
}

// ---------------------------------------------------------------------------
// Events, mutexes, semaphores

HANDLE CreateEventA(const void*, BOOL bManualReset, BOOL bInitialState, const char* lpName) {
    // Capturing by reference is fine: make runs inside CreateNamed, before this call returns.
    return CreateNamed<EventObject>(lpName, [&] { return std::make_shared<EventObject>(bManualReset, bInitialState); });
}
HANDLE OpenEventA(DWORD, BOOL, const char* lpName) { return OpenNamed<EventObject>(lpName); }
BOOL SetEvent(HANDLE h) {
    return WithObject<EventObject>(h, [](EventObject& e) {
        e.Set();
        return true;
    });
}
BOOL ResetEvent(HANDLE h) {
    return WithObject<EventObject>(h, [](EventObject& e) {
        e.Reset();
        return true;
    });
}
BOOL PulseEvent(HANDLE h) {
    return WithObject<EventObject>(h, [](EventObject& e) {
        e.Pulse();
        return true;
    });
}

HANDLE CreateMutexA(const void*, BOOL bInitialOwner, const char* lpName) {
    const DWORD tid = zl::sync::CurrentThreadId();
    HANDLE h = CreateNamed<MutexObject>(lpName, [] { return std::make_shared<MutexObject>(); });
    // Initial ownership is taken only for a new mutex; opening an existing one does not take it.
    // GetLastError holds what CreateNamed set.
    if (h && bInitialOwner && GetLastError() != ERROR_ALREADY_EXISTS) {
        auto m = zl::LookupHandleAs<MutexObject>(h);
        std::lock_guard lk(zl::sync::Lock());
        m->Acquire(tid);
    }
    return h;
}
HANDLE OpenMutexA(DWORD, BOOL, const char* lpName) { return OpenNamed<MutexObject>(lpName); }
BOOL ReleaseMutex(HANDLE h) {
    const DWORD tid = zl::sync::CurrentThreadId();
    // A bad handle gives ERROR_INVALID_HANDLE here, so a later failure of WithObject reads as not
    // owning.
    if (!zl::LookupHandleAs<MutexObject>(h)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const BOOL ok = WithObject<MutexObject>(h, [tid](MutexObject& m) { return m.Release(tid); });
    if (!ok) SetLastError(ERROR_NOT_OWNER);
    return ok;
}

HANDLE CreateSemaphoreA(const void*, LONG lInitialCount, LONG lMaximumCount, const char* lpName) {
    if (lMaximumCount <= 0 || lInitialCount < 0 || lInitialCount > lMaximumCount) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return CreateNamed<SemaphoreObject>(
        lpName, [&] { return std::make_shared<SemaphoreObject>(lInitialCount, lMaximumCount); });
}
BOOL ReleaseSemaphore(HANDLE h, LONG lReleaseCount, LONG* lpPreviousCount) {
    if (!zl::LookupHandleAs<SemaphoreObject>(h)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const BOOL ok = WithObject<SemaphoreObject>(
        h, [&](SemaphoreObject& s) { return s.Release(lReleaseCount, lpPreviousCount); });
    if (!ok) SetLastError(ERROR_TOO_MANY_POSTS);
    return ok;
}

// ---------------------------------------------------------------------------
// Threads

HANDLE CreateThread(const void*, SIZE_T, LPTHREAD_START_ROUTINE lpStartAddress, void* lpParameter,
                    DWORD dwCreationFlags, DWORD* lpThreadId) {
    if (!lpStartAddress) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    zl::sync::CurrentThreadId();  // the creator has an id before its child
    // The queue is created here under the lock, before the thread starts, so it exists when
    // CreateThread returns.
    const DWORD tid = gNextThreadId++;
    auto obj = std::make_shared<ThreadObject>(tid);
    {
        std::lock_guard lk(zl::sync::Lock());
        zl::sync::CreateQueueLocked(tid);
        if (dwCreationFlags & CREATE_SUSPENDED) obj->suspendCount = 1;
    }
    const HANDLE h = zl::InsertHandle(obj);
    try {
        const zl::ThreadsStartedHereTakeNoStop noStops;
        std::thread([obj, lpStartAddress, lpParameter] {
            // The first thread-local of the thread: it ends the thread last.
            tState.tid = obj->tid;
            tState.handle = obj;
            {
                // A suspended thread stays here until ResumeThread brings suspendCount to 0 and
                // notifies.
                std::unique_lock lk(zl::sync::Lock());
                while (obj->suspendCount > 0) zl::sync::Cond().wait(lk);
            }
            // ~ThreadState copies this into the handle's object when the thread ends.
            tState.exitCode = lpStartAddress(lpParameter);
        }).detach();
    } catch (const std::system_error&) {
        // The thread never started: the handle and queue are undone, and the queue's remains are
        // freed as the block ends.
        zl::RemoveHandle(h);
        std::shared_ptr<void> remains;
        std::lock_guard lk(zl::sync::Lock());
        remains = zl::sync::DropQueueLocked(tid);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    if (lpThreadId) *lpThreadId = tid;
    return h;
}

// Returns the count before the call, or 0xFFFFFFFF for a bad handle; a count of 0 stays 0.
DWORD ResumeThread(HANDLE hThread) {
    auto t = ThreadFromHandle(hThread);
    if (!t) return 0xFFFFFFFFu;
    std::lock_guard lk(zl::sync::Lock());
    const DWORD previous = t->suspendCount;
    if (t->suspendCount > 0 && --t->suspendCount == 0) zl::sync::NotifyAll();
    return previous;
}

// The value is STILL_ACTIVE until the thread's record has ended.
BOOL GetExitCodeThread(HANDLE hThread, DWORD* lpExitCode) {
    auto t = ThreadFromHandle(hThread);
    if (!t || !lpExitCode) return FALSE;
    std::lock_guard lk(zl::sync::Lock());
    *lpExitCode = t->exitCode;
    return TRUE;
}

DWORD GetThreadId(HANDLE hThread) {
    if (hThread == kCurrentThreadPseudo) return zl::sync::CurrentThreadId();
    auto t = ThreadFromHandle(hThread);
    return t ? t->tid : 0;
}

HANDLE GetCurrentThread() { return kCurrentThreadPseudo; }

BOOL SetThreadPriority(HANDLE hThread, int nPriority) {
    const bool valid = (nPriority >= THREAD_PRIORITY_LOWEST && nPriority <= THREAD_PRIORITY_HIGHEST) ||
                       nPriority == THREAD_PRIORITY_IDLE || nPriority == THREAD_PRIORITY_TIME_CRITICAL;
    if (!valid) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Also accepts the pseudo-handle; a bad handle fails with ERROR_INVALID_HANDLE set by
    // ThreadFromHandle.
    const DWORD tid = GetThreadId(hThread);
    if (!tid) return FALSE;
    std::lock_guard lk(zl::sync::Lock());
    Priorities()[tid] = nPriority;
    return TRUE;
}

int GetThreadPriority(HANDLE hThread) {
    const DWORD tid = GetThreadId(hThread);
    if (!tid) return THREAD_PRIORITY_ERROR_RETURN;
    std::lock_guard lk(zl::sync::Lock());
    auto it = Priorities().find(tid);
    return it == Priorities().end() ? THREAD_PRIORITY_NORMAL : it->second;
}

DWORD GetCurrentThreadId() { return zl::sync::CurrentThreadId(); }
HANDLE GetCurrentProcess() { return HANDLE(0xFFFFFFFFu); }
DWORD GetCurrentProcessId() { return DWORD(::getpid()); }

// Truncated to 32 bits, so it wraps every 2^32 ms.
DWORD GetTickCount() { return DWORD(zl::sync::NowMs()); }
ULONGLONG GetTickCount64() { return zl::sync::NowMs(); }

// Zero yields without taking Lock(). Otherwise each wake goes back into WaitUntil until it reports
// the deadline passed; under the test clock only Advance ends the sleep.
void Sleep(DWORD dwMilliseconds) {
    if (dwMilliseconds == 0) {
        std::this_thread::yield();
        return;
    }
    const ULONGLONG deadline = zl::sync::DeadlineAfter(dwMilliseconds);
    std::unique_lock lk(zl::sync::Lock());
    while (zl::sync::WaitUntil(lk, deadline)) {
    }
}

// ---------------------------------------------------------------------------
// Interlocked operations: the GCC atomic built-ins on the caller's storage.

LONG InterlockedIncrement(volatile LONG* a) { return __atomic_add_fetch(a, 1, __ATOMIC_SEQ_CST); }
LONG InterlockedDecrement(volatile LONG* a) { return __atomic_sub_fetch(a, 1, __ATOMIC_SEQ_CST); }
LONG InterlockedExchange(volatile LONG* t, LONG v) { return __atomic_exchange_n(t, v, __ATOMIC_SEQ_CST); }
// On failure the built-in writes the current value into comparand, and on success comparand
// already held the old value, so the return is always the prior value. Example: *d = 5, comparand
// 5, exchange 9 sets *d to 9 and returns 5; with *d = 4 nothing changes and 4 is returned.
LONG InterlockedCompareExchange(volatile LONG* d, LONG exchange, LONG comparand) {
    __atomic_compare_exchange_n(d, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}
// Returns the value before the addition.
LONG InterlockedExchangeAdd(volatile LONG* a, LONG v) { return __atomic_fetch_add(a, v, __ATOMIC_SEQ_CST); }
void* InterlockedExchangePointer(void* volatile* t, void* v) { return __atomic_exchange_n(t, v, __ATOMIC_SEQ_CST); }
void* InterlockedCompareExchangePointer(void* volatile* d, void* exchange, void* comparand) {
    __atomic_compare_exchange_n(d, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}
