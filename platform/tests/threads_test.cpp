// Waits, events, mutexes, semaphores, threads and the test clock.
#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <thread>

#include "platform/lasterror.h"
#include "platform/messages.h"
#include "platform/threads.h"

namespace {

// Enables the test clock for one test and restores real time after it.
struct TestClockScope {
    // Enable and Disable sit in a constructor and destructor, so an ASSERT that returns early
    // still restores real time and no later test runs on the test clock.
    TestClockScope() { zl::TestClock::Enable(); }
    ~TestClockScope() { zl::TestClock::Disable(); }
};

// Waits until pred holds; for handshakes with threads.  No deadline: how
// long a loaded machine takes is no fault, and a handshake that never comes
// ends the test at its time-out.
template <class Pred>
bool Eventually(Pred pred) {
    while (!pred()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Always true; the return value only lets callers wrap the wait in ASSERT_TRUE, and a
    // handshake that never comes blocks here until the runner's time-out.
    return true;
}

TEST(Waits, WaitAnyAndAllOnTwoEvents) {
    HANDLE a = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE b = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE both[] = {a, b};
    // With neither event set, both the zero poll and the 5 ms wait report WAIT_TIMEOUT rather than
    // WAIT_FAILED.
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 5), WAIT_TIMEOUT);  // short real time-out
    SetEvent(b);
    // Wait-any reports the index of the signalled handle: b is at index 1, hence WAIT_OBJECT_0 +
    // 1. Both events are manual-reset, so this wait leaves b set for the checks that follow.
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0 + 1);
    // Wait-all needs every handle signalled; a is still reset, so it times out.
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_TIMEOUT);
    SetEvent(a);
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0);  // lowest index wins
    // Both are set, so wait-all completes at once and INFINITE cannot block here.
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, INFINITE), WAIT_OBJECT_0);
    CloseHandle(a);
    CloseHandle(b);
}

TEST(Waits, WaitAllTakesAllOrNothing) {
    HANDLE ev = CreateEventA(nullptr, FALSE, TRUE, nullptr);  // auto-reset, set
    HANDLE sem = CreateSemaphoreA(nullptr, 0, 1, nullptr);
    HANDLE both[] = {ev, sem};
    // The semaphore starts at count 0, so the pair can never be satisfied together while the event
    // is set.
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_OBJECT_0) << "the failed wait-all must not consume the event";
    CloseHandle(ev);
    CloseHandle(sem);
}

TEST(Waits, BadArgumentsFail) {
    HANDLE ev = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    // The second entry is not a handle this process opened, and the wait fails as a whole even
    // though ev at index 0 is signalled.
    HANDLE bad[] = {ev, 0x7777770u};
    EXPECT_EQ(WaitForMultipleObjects(2, bad, FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // A count of zero fails with ERROR_INVALID_PARAMETER, a different code from the bad-handle
    // case above.
    EXPECT_EQ(WaitForMultipleObjects(0, bad, FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // One handle twice in a wait-all set.
    HANDLE twice[] = {ev, ev};
    // The previous call already left ERROR_INVALID_PARAMETER, so clearing it first shows that the
    // next call sets that code itself.
    SetLastError(0);
    EXPECT_EQ(WaitForMultipleObjects(2, twice, TRUE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // The message-aware wait refuses the duplicated wait-all set in the same way; its last error
    // is not checked.
    EXPECT_EQ(MsgWaitForMultipleObjects(2, twice, TRUE, 0, QS_ALLINPUT), WAIT_FAILED);
    EXPECT_EQ(WaitForMultipleObjects(2, twice, FALSE, 0), WAIT_OBJECT_0) << "wait-any may hold it twice";
    CloseHandle(ev);
    EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_FAILED) << "closed handle";
}

TEST(Events, AutoResetReleasesOneWaiterPerSet) {
    HANDLE ev = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    std::atomic<int> woken{0};
    auto waiter = [&] {
        if (WaitForSingleObject(ev, INFINITE) == WAIT_OBJECT_0) ++woken;
    };
    // Both threads block on the unset auto-reset event.
    std::thread t1(waiter), t2(waiter);
    SetEvent(ev);
    // Eventually waits for the first wake; the 20 ms pause after it gives a wrongly released
    // second waiter time to show up as woken == 2.
    ASSERT_TRUE(Eventually([&] { return woken == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(woken, 1) << "one set, one waiter";
    // The second set releases the remaining waiter, so both joins return.
    SetEvent(ev);
    t1.join();
    t2.join();
    EXPECT_EQ(woken, 2);
    EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_TIMEOUT) << "auto-reset after release";
    // Set and then reset with no waiter present: ResetEvent clears the signal, so the poll below
    // times out.
    SetEvent(ev);
    ResetEvent(ev);
    EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_TIMEOUT);
    CloseHandle(ev);
}

TEST(Events, PulseReleasesOnlyCurrentWaiters) {
    // The test clock counts the threads blocked in a wait: the pulse comes
    // once the waiter is blocked, however long it takes to get there.
    TestClockScope clock;
    HANDLE ev = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::atomic<int> woken{0};
    std::thread t([&] {
        if (WaitForSingleObject(ev, INFINITE) == WAIT_OBJECT_0) ++woken;
    });
    // Waiters() == 1 means t is already inside WaitForSingleObject; a pulse sent earlier would
    // find no waiter and t would block forever.
    ASSERT_TRUE(Eventually([] { return zl::TestClock::Waiters() == 1; }));
    PulseEvent(ev);
    t.join();
    EXPECT_EQ(woken, 1);
    EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_TIMEOUT) << "pulse leaves the event reset";
    CloseHandle(ev);
}

TEST(Events, APulseIsNotTakenByALaterWaiter) {
    TestClockScope clock;  // counts the blocked waiters; no time-out runs out meanwhile
    // The same check runs once for an auto-reset event and once for a manual-reset one.
    for (BOOL manual : {FALSE, TRUE}) {
        HANDLE ev = CreateEventA(nullptr, manual, FALSE, nullptr);
        // gate stays reset until after the pulse, so the wait-all on {ev, gate} cannot complete
        // from the pulse alone.
        HANDLE gate = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        // The waiter blocks on the pair, so the pulse stays unclaimed while
        // the late waiter tries.
        std::atomic<bool> started{false};
        std::atomic<DWORD> waited{0};
        std::thread t([&] {
            HANDLE pair[] = {ev, gate};
            started = true;
            waited = WaitForMultipleObjects(2, pair, TRUE, 5000);
        });
        // started confirms that the blocked waiter being counted is t, now inside its wait-all on
        // the pair.
        ASSERT_TRUE(Eventually([&] { return started.load() && zl::TestClock::Waiters() == 1; }));
        PulseEvent(ev);
        // The main thread polls right after the pulse: for either reset kind the pulse is not left
        // pending for this later waiter.
        EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_TIMEOUT) << "manual " << manual;
        // Setting gate and then ev lets t's wait-all complete, and it reports WAIT_OBJECT_0 for
        // all objects signalled.
        SetEvent(gate);
        SetEvent(ev);
        t.join();
        EXPECT_EQ(waited, WAIT_OBJECT_0);
        CloseHandle(ev);
        CloseHandle(gate);
    }
}

TEST(Events, NamedEventsAreSharedWithinTheProcess) {
    // The name is not yet in use, and the create sets the last error to ERROR_SUCCESS, which the
    // next line checks.
    HANDLE a = CreateEventA(nullptr, TRUE, FALSE, "Local\\PlatformTestEvent");
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    // Names are matched without regard to case: the lower-case spelling opens the same event,
    // reports ERROR_ALREADY_EXISTS and hands out a new handle value.
    HANDLE b = CreateEventA(nullptr, TRUE, FALSE, "local\\platformtestevent");
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    ASSERT_NE(b, 0u);
    EXPECT_NE(a, b);
    HANDLE c = OpenEventA(EVENT_ALL_ACCESS, FALSE, "Local\\PlatformTestEvent");
    ASSERT_NE(c, 0u);
    // Setting the event through c signals a, so all three handles refer to one event.
    SetEvent(c);
    EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_OBJECT_0);
    EXPECT_EQ(CreateMutexA(nullptr, FALSE, "Local\\PlatformTestEvent"), 0u) << "name held by another kind";
    // When the name belongs to an event, creating a mutex under it returns 0 with
    // ERROR_INVALID_HANDLE, not ERROR_ALREADY_EXISTS.
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    CloseHandle(a);
    CloseHandle(b);
    CloseHandle(c);
    EXPECT_EQ(OpenEventA(EVENT_ALL_ACCESS, FALSE, "Local\\PlatformTestEvent"), 0u) << "gone with its last handle";
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(Mutexes, RecursiveOwnershipAndRelease) {
    // Created already owned by this thread, so the wait below re-enters it and the mutex is then
    // held twice.
    HANDLE m = CreateMutexA(nullptr, TRUE, nullptr);
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);  // owner re-enters
    std::atomic<DWORD> other{0};
    // Each check from another thread runs in a short-lived std::thread, because a wait by the
    // owner would only re-enter.
    std::thread([&] { other = WaitForSingleObject(m, 0); }).join();
    EXPECT_EQ(other, WAIT_TIMEOUT);
    // other holds 1 on success or else the last error, so one comparison covers both outcomes.
    std::thread([&] { other = ReleaseMutex(m) ? 1 : GetLastError(); }).join();
    EXPECT_EQ(other, ERROR_NOT_OWNER);
    // Releases one of the two holds; the mutex stays owned.
    EXPECT_TRUE(ReleaseMutex(m));
    std::thread([&] { other = WaitForSingleObject(m, 0); }).join();
    EXPECT_EQ(other, WAIT_TIMEOUT) << "still held once";
    EXPECT_TRUE(ReleaseMutex(m));
    // After the second release this thread owns nothing, so a third release fails just like one
    // from a foreign thread.
    EXPECT_FALSE(ReleaseMutex(m));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_OWNER));
    CloseHandle(m);
}

TEST(Mutexes, OwnershipKeepsNoMemoryOnceReleasedOrClosed) {
    HANDLE m = CreateMutexA(nullptr, FALSE, nullptr);
    ASSERT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);  // first growth of the owned list
    ReleaseMutex(m);
    // Measured after that first acquire, so one-time growth is excluded and only memory kept per
    // acquire and release cycle would count.
    const size_t before = mallinfo2().uordblks;
    for (int i = 0; i < 100000; ++i) {
        WaitForSingleObject(m, 0);
        ReleaseMutex(m);
    }
    for (int i = 0; i < 20000; ++i) {  // closed while owned
        // Each mutex is created owned and closed without ReleaseMutex, so whatever records its
        // ownership has to go with the handle.
        HANDLE owned = CreateMutexA(nullptr, TRUE, nullptr);
        CloseHandle(owned);
    }
    const size_t after = mallinfo2().uordblks;
    // The 256 KiB slack allows for allocator bookkeeping; anything kept per cycle would pile up
    // over the 120000 cycles.
    EXPECT_LT(after, before + 256 * 1024) << "grew by " << (after - before) << " bytes";
    CloseHandle(m);
}

// Takes the mutex and returns without releasing it, so the thread ends as its owner; the exit code
// 7 is never checked.
DWORD TakeMutexAndEnd(void* p) {
    WaitForSingleObject(*static_cast<HANDLE*>(p), INFINITE);
    return 7;
}

TEST(Mutexes, OwnerEndingAbandonsTheMutex) {
    HANDLE m = CreateMutexA(nullptr, FALSE, nullptr);
    HANDLE t = CreateThread(nullptr, 0, TakeMutexAndEnd, &m, 0, nullptr);
    // Waiting for the thread first makes sure the owner has ended before the mutex is examined.
    ASSERT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
    HANDLE pair[] = {t, m};
    // t is signalled and m is abandoned, so wait-all reports WAIT_ABANDONED_0 plus m's index 1,
    // and the caller now owns m.
    EXPECT_EQ(WaitForMultipleObjects(2, pair, TRUE, 0), WAIT_ABANDONED_0 + 1);
    // Ownership came with the abandoned wait, so this release succeeds.
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0) << "abandonment is reported once";
    ReleaseMutex(m);
    CloseHandle(t);
    CloseHandle(m);
}

// Blocks until go is set, so the test can inspect the thread while it still runs; the return value
// 42 becomes its exit code.
DWORD WaitForEventThenReturn(void* p) {
    WaitForSingleObject(*static_cast<HANDLE*>(p), INFINITE);
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL);
    return 42;
}

TEST(Threads, ExitCodeAndHandleSignal) {
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DWORD tid = 0;
    HANDLE t = CreateThread(nullptr, 0, WaitForEventThenReturn, &go, 0, &tid);
    ASSERT_NE(t, 0u);
    EXPECT_NE(tid, GetCurrentThreadId());
    EXPECT_EQ(GetThreadId(t), tid);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(t, &code));
    // GetExitCodeThread reports STILL_ACTIVE while the thread is running.
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(SetThreadPriority(t, THREAD_PRIORITY_LOWEST));
    EXPECT_EQ(GetThreadPriority(t), THREAD_PRIORITY_LOWEST);
    SetLastError(0);
    // The call rejects this priority value and fails with ERROR_INVALID_PARAMETER; SetLastError(0)
    // above shows that the code comes from this call.
    EXPECT_FALSE(SetThreadPriority(t, 5));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    SetEvent(go);
    EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(GetExitCodeThread(t, &code));
    // The thread function's return value is the exit code.
    EXPECT_EQ(code, 42u);
    CloseHandle(t);
    CloseHandle(go);
}

TEST(Threads, SuspendedThreadStartsOnResume) {
    std::atomic<bool> ran{false};
    HANDLE t = CreateThread(
        nullptr, 0,
        [](void* p) -> DWORD {
            *static_cast<std::atomic<bool>*>(p) = true;
            return 0;
        },
        &ran, CREATE_SUSPENDED, nullptr);
    // 10 ms of real time, in which a thread that had started would have set ran.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(ran);
    // ResumeThread returns the previous suspend count, 1 from CREATE_SUSPENDED, and dropping it to
    // 0 lets the thread start.
    EXPECT_EQ(ResumeThread(t), 1u);
    EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(ran);
    CloseHandle(t);
}

TEST(Threads, IdsAreSmallAndStable) {
    const DWORD me = GetCurrentThreadId();
    EXPECT_EQ(GetCurrentThreadId(), me);
    EXPECT_LT(me, 10000u);
    DWORD other = 0;
    std::thread([&] { other = GetCurrentThreadId(); }).join();
    EXPECT_NE(other, me);
    EXPECT_NE(other, 0u);
}

TEST(TestClockTest, WaitsAndSleepsFollowTheTestClock) {
    TestClockScope clock;
    // t0 is read from the test clock, so the final difference is exactly the total time advanced.
    const DWORD t0 = GetTickCount();
    HANDLE ev = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::atomic<DWORD> result{0xDEAD};
    std::atomic<bool> slept{false};
    // A 15000 ms wait on an event nobody sets, so only the clock can end it, with WAIT_TIMEOUT.
    std::thread waiter([&] { result = WaitForSingleObject(ev, 15000); });
    std::thread sleeper([&] {
        Sleep(500);
        slept = true;
    });
    // Both take their deadlines from the test clock before it moves.
    ASSERT_TRUE(Eventually([] { return zl::TestClock::Waiters() == 2; }));
    // 20 ms of real time pass while the test clock stands still.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(result, 0xDEADu) << "no real time passes on the test clock";
    EXPECT_FALSE(slept);
    // 499 leaves the sleeper 1 ms short of its 500 ms deadline; the Advance(1) below reaches it
    // exactly.
    zl::TestClock::Advance(499);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(slept);
    zl::TestClock::Advance(1);
    ASSERT_TRUE(Eventually([&] { return slept.load(); }));
    // 500 + 14499 = 14999, one short of the waiter's 15000 ms deadline; the next Advance(1) makes
    // it time out.
    zl::TestClock::Advance(14499);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(result, 0xDEADu);
    zl::TestClock::Advance(1);
    waiter.join();
    sleeper.join();
    EXPECT_EQ(result, WAIT_TIMEOUT);
    // The total advanced is 499 + 1 + 14499 + 1 = 15000.
    EXPECT_EQ(GetTickCount() - t0, 15000u);
    CloseHandle(ev);
}

TEST(TestClockTest, ClockStaysMonotonicWhenDisabled) {
    // Starts 16 ticks below 2^32, so a small advance crosses the 32-bit limit.
    zl::TestClock::Enable(0xFFFFFFF0ull);
    EXPECT_EQ(GetTickCount(), 0xFFFFFFF0u);
    zl::TestClock::Advance(0x20);
    // 0xFFFFFFF0 + 0x20 = 0x100000010, and the 32-bit count keeps only the low part, 0x10.
    EXPECT_EQ(GetTickCount(), 0x10u) << "32-bit tick count wraps";
    // The 64-bit count keeps the full value, and after Disable the real clock must not read lower
    // than it.
    const ULONGLONG before = GetTickCount64();
    zl::TestClock::Disable();
    EXPECT_GE(GetTickCount64(), before);
}

TEST(CriticalSections, RecursiveAndExclusive) {
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    EnterCriticalSection(&cs);
    // The owning thread re-enters, which raises its hold to two.
    EXPECT_TRUE(TryEnterCriticalSection(&cs));
    std::atomic<BOOL> other{TRUE};
    // Another thread cannot enter while the section is held.
    std::thread([&] { other = TryEnterCriticalSection(&cs); }).join();
    EXPECT_FALSE(other);
    // Two leaves match the two enters; only then can another thread take the section.
    LeaveCriticalSection(&cs);
    LeaveCriticalSection(&cs);
    std::thread([&] {
        other = TryEnterCriticalSection(&cs);
        // The thread leaves what it took, so DeleteCriticalSection is given a free section.
        if (other) LeaveCriticalSection(&cs);
    }).join();
    EXPECT_TRUE(other);
    DeleteCriticalSection(&cs);
}

TEST(Interlocked, ReturnsWindowsValues) {
    volatile LONG v = 5;
    // Increment and decrement return the new value; exchange and exchange-add return the old one
    // (9, before adding 3 makes 12).
    EXPECT_EQ(InterlockedIncrement(&v), 6);
    EXPECT_EQ(InterlockedDecrement(&v), 5);
    EXPECT_EQ(InterlockedExchange(&v, 9), 5);
    EXPECT_EQ(InterlockedExchangeAdd(&v, 3), 9);
    EXPECT_EQ(InterlockedCompareExchange(&v, 1, 0), 12) << "no exchange when different";
    // The comparand 12 matches, so v becomes 1 and the old value 12 is returned.
    EXPECT_EQ(InterlockedCompareExchange(&v, 1, 12), 12);
    EXPECT_EQ(v, 1);
    volatile LONG counter = 0;
    std::thread ts[4];
    for (auto& t : ts)
        t = std::thread([&] {
            for (int i = 0; i < 10000; ++i) InterlockedIncrement(&counter);
        });
    for (auto& t : ts) t.join();
    // 4 threads x 10000 increments; any lost update would leave less than 40000.
    EXPECT_EQ(counter, 40000);
}

}  // namespace
