// Message queues: posting, retrieval order and filters, timers on the test
// clock, message waits, sent calls across threads and the window hooks.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/lasterror.h"
#include "platform/messages.h"
#include "testsupport/message_pump.h"

namespace {

struct TestClockScope {
    TestClockScope() { zl::TestClock::Enable(); }
    ~TestClockScope() { zl::TestClock::Disable(); }
};

// Hooks reset after each test that installs them.
// Stands in for the window system's hooks and puts them back after: the
// window tests of the same process need them.
struct HooksScope {
    // SetWindowMessageHooks returns the hooks it replaced; they are kept in saved and put back by
    // the destructor.
    explicit HooksScope(zl::WindowHooks h) : saved(zl::SetWindowMessageHooks(std::move(h))) {}
    ~HooksScope() { zl::SetWindowMessageHooks(std::move(saved)); }
    zl::WindowHooks saved;
};

// Waits until pred holds, without a deadline: a handshake that never comes
// ends the test at its time-out, a slow one is no fault.
template <class Pred>
bool Eventually(Pred pred) {
    while (!pred()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Always true once pred holds, so the ASSERT around each call serves only to stop a test that
    // never gets here.
    return true;
}

TEST(MessageQueue, PostedOrderFiltersAndQuit) {
    const DWORD me = GetCurrentThreadId();
    // Three messages posted in order: two thread messages around one addressed to window 7.
    ASSERT_TRUE(PostThreadMessageA(me, WM_USER + 1, 1, 10));
    ASSERT_TRUE(zl::PostToThread(me, MSG{7, WM_USER + 2, 2, 20, 0, {0, 0}}));
    ASSERT_TRUE(PostThreadMessageA(me, WM_USER + 3, 3, 30));

    MSG m{};
    struct Case {
        HWND hwnd;
        UINT lo, hi;
        UINT expect;  // 0: nothing
    };
    // Peeks with PM_NOREMOVE, so each case sees the whole queue; HWND(-1) asks for thread messages
    // only, which is why WM_USER + 2, addressed to window 7, is skipped and WM_USER + 3 is found.
    const Case peeks[] = {
        {0, 0, 0, WM_USER + 1},
        {7, 0, 0, WM_USER + 2},                     // that window only
        {HWND(-1), WM_USER + 2, WM_USER + 3, WM_USER + 3},  // thread messages in range
        {9, 0, 0, 0},                               // another window: nothing
    };
    for (const Case& c : peeks) {
        const BOOL got = PeekMessageA(&m, c.hwnd, c.lo, c.hi, PM_NOREMOVE);
        // The hwnd is streamed to say which case failed.
        EXPECT_EQ(got != FALSE, c.expect != 0) << c.hwnd;
        if (got) {
            EXPECT_EQ(m.message, c.expect);
        }
    }
    // Exit code 5 comes back later as WM_QUIT's wParam.
    PostQuitMessage(5);
    ASSERT_TRUE(PeekMessageA(&m, 9, 0, 0, PM_NOREMOVE)) << "WM_QUIT passes any filter";
    EXPECT_EQ(m.message, WM_QUIT);
    // Removing from the middle leaves WM_USER + 1 and WM_USER + 3 in their posted order for
    // GetMessageA.
    ASSERT_TRUE(PeekMessageA(&m, 0, WM_USER + 2, WM_USER + 2, PM_REMOVE));
    EXPECT_EQ(m.hwnd, 7u);
    EXPECT_EQ(m.lParam, 20);
    EXPECT_EQ(GetMessageA(&m, 0, 0, 0), TRUE);
    EXPECT_EQ(m.message, WM_USER + 1u);
    EXPECT_EQ(GetMessageA(&m, 0, 0, 0), TRUE);
    EXPECT_EQ(m.message, WM_USER + 3u);
    // GetMessageA returns FALSE exactly when it retrieves WM_QUIT, which comes only once the
    // posted messages are gone.
    EXPECT_EQ(GetMessageA(&m, 0, 0, 0), FALSE) << "WM_QUIT after the posted messages";
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, 5u);
    EXPECT_FALSE(PeekMessageA(&m, 0, 0, 0, PM_REMOVE)) << "quit consumed";
}

TEST(MessageQueue, PostToEndedOrUnknownThreadFails) {
    DWORD tid = 0;
    // The thread has ended by the time join returns, so tid names a thread without a queue.
    std::thread([&] { tid = GetCurrentThreadId(); }).join();
    EXPECT_FALSE(PostThreadMessageA(tid, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
    // Clears the error so the second check cannot pass on the first call's leftover value.
    SetLastError(0);
    EXPECT_FALSE(PostThreadMessageA(0x7FFFFFF0, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
}

TEST(MessageQueue, GetMessageBlocksUntilAnotherThreadPosts) {
    std::atomic<DWORD> tid{0};
    std::atomic<UINT> got{0};
    std::thread t([&] {
        tid = GetCurrentThreadId();
        MSG m;
        while (GetMessageA(&m, 0, 0, 0)) got = m.message;
    });
    // The id is published by the thread itself, so the post waits until it is known.
    ASSERT_TRUE(Eventually([&] { return tid != 0; }));
    EXPECT_TRUE(PostThreadMessageA(tid, WM_APP + 4, 0, 0));
    ASSERT_TRUE(Eventually([&] { return got == WM_APP + 4; }));
    EXPECT_TRUE(PostThreadMessageA(tid, WM_QUIT, 0, 0));
    t.join();
}

// The characters of the US layout under Shift, Ctrl, Alt and Caps Lock.
TEST(MessageQueue, TranslateMessagePostsCharacters) {
    // One bit per modifier; each case's mods combines them, and the keyState hook below reads them
    // back.
    enum : unsigned { kShift = 1, kCtrl = 2, kAlt = 4, kCaps = 8 };
    struct Case {
        UINT vk;
        unsigned mods;
        int ch;  // -1: none
    };
    const Case cases[] = {
        // letters: case from Shift and Caps Lock; Ctrl gives the control codes
        {'A', 0, 'a'}, {'A', kShift, 'A'}, {'A', kCaps, 'A'}, {'A', kCaps | kShift, 'a'},
        {'A', kCtrl, 0x01}, {'C', kCtrl, 0x03}, {'V', kCtrl, 0x16}, {'X', kCtrl, 0x18}, {'Z', kCtrl, 0x1A},
        {'Z', kCtrl | kShift, 0x1A}, {'A', kCtrl | kCaps, 0x01}, {'A', kAlt, 'a'}, {'A', kCtrl | kAlt, -1},
        // digits: Shift gives the symbols above them, Caps Lock does not
        {'7', 0, '7'}, {'1', kShift, '!'}, {'2', kShift, '@'}, {'0', kShift, ')'}, {'9', kShift, '('},
        {'5', kCaps, '5'}, {'1', kCtrl, -1}, {'2', kCtrl | kShift, 0x00}, {'6', kCtrl | kShift, 0x1E},
        // punctuation
        {VK_OEM_PERIOD, 0, '.'}, {VK_OEM_PERIOD, kShift, '>'}, {VK_OEM_MINUS, 0, '-'}, {VK_OEM_MINUS, kShift, '_'},
        {VK_OEM_MINUS, kCtrl | kShift, 0x1F}, {VK_OEM_COMMA, 0, ','}, {VK_OEM_COMMA, kShift, '<'},
        {VK_OEM_1, 0, ';'}, {VK_OEM_1, kShift, ':'}, {VK_OEM_PLUS, 0, '='}, {VK_OEM_PLUS, kShift, '+'},
        {VK_OEM_2, 0, '/'}, {VK_OEM_2, kShift, '?'}, {VK_OEM_3, 0, '`'}, {VK_OEM_3, kShift, '~'},
        {VK_OEM_4, 0, '['}, {VK_OEM_4, kShift, '{'}, {VK_OEM_4, kCtrl, 0x1B}, {VK_OEM_5, 0, '\\'},
        {VK_OEM_5, kShift, '|'}, {VK_OEM_5, kCtrl, 0x1C}, {VK_OEM_6, 0, ']'}, {VK_OEM_6, kShift, '}'},
        {VK_OEM_6, kCtrl, 0x1D}, {VK_OEM_7, 0, '\''}, {VK_OEM_7, kShift, '"'}, {VK_OEM_102, 0, '\\'},
        {VK_OEM_PERIOD, kCaps, '.'}, {VK_OEM_PERIOD, kCtrl, -1},
        // number pad
        {VK_NUMPAD0 + 3, 0, '3'}, {VK_NUMPAD0 + 3, kCtrl, -1}, {VK_DECIMAL, 0, '.'}, {VK_ADD, 0, '+'},
        {VK_SUBTRACT, 0, '-'}, {VK_MULTIPLY, 0, '*'}, {VK_DIVIDE, 0, '/'},
        // control keys
        {VK_SPACE, 0, ' '}, {VK_SPACE, kCtrl, ' '}, {VK_RETURN, 0, '\r'}, {VK_RETURN, kCtrl, '\n'},
        {VK_BACK, 0, 0x08}, {VK_BACK, kCtrl, 0x7F}, {VK_TAB, kShift, '\t'}, {VK_TAB, kCtrl, -1},
        {VK_ESCAPE, kCtrl, 0x1B},
        // keys without a character
        {VK_SHIFT, kShift, -1}, {VK_CONTROL, kCtrl, -1}, {0x70 /*F1*/, 0, -1}, {0x25 /*left*/, 0, -1},
    };
    for (const Case& c : cases) {
        zl::WindowHooks h;
        // A new hook per case, capturing that case by reference; it is installed only for this
        // iteration by the HooksScope below.
        h.keyState = [&](int vk) -> SHORT {
            // Only Shift, Ctrl and Alt map to a bit; any other key gets 0 and so reads as up.
            const unsigned bit = vk == int(VK_SHIFT)     ? unsigned(kShift)
                                 : vk == int(VK_CONTROL) ? unsigned(kCtrl)
                                 : vk == int(VK_MENU)    ? unsigned(kAlt)
                                                         : 0u;
            // Caps Lock is reported through its toggle bit 1, not as a held key.
            if (vk == int(VK_CAPITAL)) return (c.mods & kCaps) ? 1 : 0;
            // 0xFF80 has the top bit set, so the SHORT is negative, meaning the key is down.
            return (c.mods & bit) ? SHORT(0xFF80) : 0;
        };
        HooksScope hooks(h);
        // A key-down for window 3 with a repeat count of 1; any character produced must be posted
        // to the same window.
        MSG key{3, WM_KEYDOWN, c.vk, 0x1, 0, {0, 0}};
        // Worked example: 'A' under Caps Lock and Shift gives 'a' because the two cancel, while
        // 'A' under Ctrl and Alt gives nothing and TranslateMessage returns FALSE.
        EXPECT_EQ(TranslateMessage(&key) != FALSE, c.ch >= 0) << c.vk << " mods " << c.mods;
        MSG m{};
        const BOOL got = PeekMessageA(&m, 0, 0, 0, PM_REMOVE);
        EXPECT_EQ(got != FALSE, c.ch >= 0) << c.vk << " mods " << c.mods;
        if (got) {
            EXPECT_EQ(m.message, WM_CHAR);
            EXPECT_EQ(int(m.wParam), c.ch) << c.vk << " mods " << c.mods;
            EXPECT_EQ(m.hwnd, 3u);
        }
    }
}

int gTimerProcCalls = 0;
// Counts only WM_TIMER so that DispatchMessageA's calls can be checked against the number of timer
// messages.
void CountingTimerProc(HWND, UINT msg, UINT_PTR, DWORD) {
    if (msg == WM_TIMER) ++gTimerProcCalls;
}

TEST(Timers, ThreadTimerFiresOnThePumpingThreadAndCoalesces) {
    TestClockScope clock;
    gTimerProcCalls = 0;
    // A thread timer: no window, id 0 requested, the id is chosen by the call.
    const UINT_PTR id = SetTimer(0, 0, 100, CountingTimerProc);
    ASSERT_NE(id, 0u);
    MSG m{};
    EXPECT_FALSE(PeekMessageA(&m, 0, 0, 0, PM_REMOVE));
    zl::TestClock::Advance(99);
    EXPECT_FALSE(PeekMessageA(&m, 0, 0, 0, PM_REMOVE));
    // The clock now stands at 449, more than four periods of 100, yet the queue holds a single
    // WM_TIMER.
    zl::TestClock::Advance(350);  // several periods: still one message
    ASSERT_TRUE(PeekMessageA(&m, 0, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_TIMER);
    EXPECT_EQ(m.wParam, id);
    // lParam of the WM_TIMER carries the timer procedure, so dispatching it calls
    // CountingTimerProc once.
    DispatchMessageA(&m);
    EXPECT_EQ(gTimerProcCalls, 1);
    EXPECT_FALSE(PeekMessageA(&m, 0, 0, 0, PM_REMOVE)) << "coalesced, next period counts from removal";

    // Low priority: a posted message comes first even when the timer is due.
    zl::TestClock::Advance(100);
    PostThreadMessageA(GetCurrentThreadId(), WM_USER, 0, 0);
    ASSERT_TRUE(GetMessageA(&m, 0, 0, 0));
    EXPECT_EQ(m.message, WM_USER);
    ASSERT_TRUE(GetMessageA(&m, 0, 0, 0));
    EXPECT_EQ(m.message, WM_TIMER);

    // The first kill succeeds; the second finds no timer with that id.
    EXPECT_TRUE(KillTimer(0, id));
    EXPECT_FALSE(KillTimer(0, id));
    zl::TestClock::Advance(1000);
    EXPECT_FALSE(PeekMessageA(&m, 0, 0, 0, PM_REMOVE));
    // The procedure's address is put in lParam, where DispatchMessageA looks for a timer
    // procedure, so only the killed timer's state can keep it from being called.
    m.lParam = LPARAM(reinterpret_cast<std::uintptr_t>(&CountingTimerProc));
    DispatchMessageA(&m);  // a stale WM_TIMER must not reach the dead timer's procedure
    EXPECT_EQ(gTimerProcCalls, 1);
}

TEST(Timers, GetMessageWakesWhenTheTestClockPassesTheTimer) {
    TestClockScope clock;
    std::atomic<int> timers{0};
    std::atomic<bool> armed{false};
    std::atomic<DWORD> tid{0};
    std::thread t([&] {
        tid = GetCurrentThreadId();
        // No procedure: the WM_TIMER is only counted by the loop.
        SetTimer(0, 0, 1000, nullptr);
        armed = true;
        MSG m;
        while (GetMessageA(&m, 0, 0, 0))
            if (m.message == WM_TIMER) ++timers;
    });
    ASSERT_TRUE(Eventually([&] { return armed.load(); }));
    // Ten real milliseconds pass without a timer, showing that only the test clock drives it.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(timers, 0);
    zl::TestClock::Advance(1000);
    ASSERT_TRUE(Eventually([&] { return timers == 1; }));
    PostThreadMessageA(tid, WM_QUIT, 0, 0);
    t.join();
}

TEST(Timers, WindowTimersKeepTheCallersIdAndWindow) {
    TestClockScope clock;
    std::vector<MSG> dispatched;
    zl::WindowHooks h;
    // Replaces window dispatch: records each message and returns 9, which DispatchMessageA then
    // returns.
    h.dispatch = [&](const MSG& m) -> LRESULT {
        dispatched.push_back(m);
        return 9;
    };
    // Only window 77 belongs to this thread; any other window reads as missing.
    h.windowThread = [](HWND w) -> DWORD { return w == 77 ? GetCurrentThreadId() : 0; };
    HooksScope hooks(h);
    EXPECT_EQ(SetTimer(77, 5, 50, nullptr), 5u);
    // Same window and id: the period becomes 200, counted from this call.
    EXPECT_EQ(SetTimer(77, 5, 200, nullptr), 5u);  // replaces
    EXPECT_EQ(SetTimer(88, 1, 50, nullptr), 0u) << "no such window";
    zl::TestClock::Advance(60);
    MSG m{};
    EXPECT_FALSE(PeekMessageA(&m, 0, 0, 0, PM_REMOVE)) << "the replacement period applies";
    // The clock reaches 60 + 140 = 200, the replacement period, so the timer is now due.
    zl::TestClock::Advance(140);
    EXPECT_FALSE(PeekMessageA(&m, 0, WM_USER, WM_USER, PM_REMOVE)) << "range filter excludes WM_TIMER";
    ASSERT_TRUE(PeekMessageA(&m, 77, WM_TIMER, WM_TIMER, PM_REMOVE));
    EXPECT_EQ(m.hwnd, 77u);
    EXPECT_EQ(m.wParam, 5u);
    EXPECT_EQ(DispatchMessageA(&m), 9);
    ASSERT_EQ(dispatched.size(), 1u);
    // Removes every timer of window 77, so killing id 5 afterwards fails.
    zl::KillWindowTimers(77);
    EXPECT_FALSE(KillTimer(77, 5));
}

TEST(Hooks, SynthesizedMessagesComeAfterPostedBeforeTimers) {
    TestClockScope clock;
    std::atomic<bool> invalid{true};
    zl::WindowHooks h;
    // Offers a WM_PAINT for window 5 while the window is invalid and the filter accepts it;
    // removing it validates the window, so it is offered once.
    h.synthesize = [&](DWORD, const zl::MessageFilter& f, bool remove, MSG* out) {
        MSG paint{5, WM_PAINT, 0, 0, 0, {0, 0}};
        if (!invalid || !f.Matches(paint)) return false;
        *out = paint;
        if (remove) invalid = false;
        return true;
    };
    HooksScope hooks(h);
    // A 10 ms thread timer, due after the clock advances by 10.
    const UINT_PTR timer = SetTimer(0, 0, 10, nullptr);
    zl::TestClock::Advance(10);
    PostThreadMessageA(GetCurrentThreadId(), WM_USER, 0, 0);
    MSG m{};
    // Posted messages first, then the synthesized paint, then the due timer.
    const UINT order[] = {WM_USER, WM_PAINT, WM_TIMER};
    for (UINT expected : order) {
        ASSERT_TRUE(PeekMessageA(&m, 0, 0, 0, PM_REMOVE));
        EXPECT_EQ(m.message, expected);
    }
    EXPECT_NE(m.time, 0u);
    KillTimer(0, timer);
}

TEST(Hooks, ReplacingHooksHandsBackTheOnesReplaced) {
    zl::WindowHooks mine;
    // The high bit of 0xFF80 makes every key read as down.
    mine.keyState = [](int) { return SHORT(0xFF80); };  // every key down
    // before holds the hooks that were in force; putting them back returns mine.
    zl::WindowHooks before = zl::SetWindowMessageHooks(mine);
    zl::WindowHooks back = zl::SetWindowMessageHooks(std::move(before));
    ASSERT_TRUE(back.keyState);
    EXPECT_LT(back.keyState(int(VK_SHIFT)), 0);
    // mine set only keyState, so the returned dispatch hook is empty.
    EXPECT_FALSE(back.dispatch);
    // What was there before is in force again: TranslateMessage of an 'A'
    // gives the window system's (unshifted) letter, not the stand-in's.
    MSG key{3, WM_KEYDOWN, 'A', 0x1, 0, {0, 0}};
    ASSERT_TRUE(TranslateMessage(&key));
    MSG m{};
    ASSERT_TRUE(PeekMessageA(&m, 0, WM_CHAR, WM_CHAR, PM_REMOVE));
    EXPECT_EQ(int(m.wParam), 'a');
}

TEST(MsgWait, WakesOnEventOnPostedMessageAndTimesOut) {
    TestClockScope clock;
    // Auto-reset, so the first wait consumes the signal and it cannot wake a later wait.
    HANDLE ev = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    std::atomic<DWORD> tid{0};
    std::atomic<int> step{0};
    std::vector<DWORD> results;
    std::thread t([&] {
        tid = GetCurrentThreadId();
        MSG m;
        // Makes sure the thread's queue exists before the main thread posts to it.
        PeekMessageA(&m, 0, 0, 0, PM_NOREMOVE);
        for (int i = 0; i < 3; ++i) {
            step = i + 1;
            // Index 0 is the event and WAIT_OBJECT_0 + 1 means input; the 5000 ms deadline is on
            // the test clock.
            results.push_back(MsgWaitForMultipleObjects(1, &ev, FALSE, 5000, QS_ALLINPUT));
            // Empties the queue so a message already read cannot end the next wait.
            while (PeekMessageA(&m, 0, 0, 0, PM_REMOVE)) {
            }
        }
    });
    ASSERT_TRUE(Eventually([&] { return step == 1; }));
    SetEvent(ev);
    ASSERT_TRUE(Eventually([&] { return step == 2; }));
    PostThreadMessageA(tid, WM_USER, 0, 0);
    // The clock moves once the third wait has taken its deadline.
    ASSERT_TRUE(Eventually([&] { return step == 3 && zl::TestClock::Waiters() == 1; }));
    zl::TestClock::Advance(5000);
    t.join();
    EXPECT_EQ(results, (std::vector<DWORD>{WAIT_OBJECT_0, WAIT_OBJECT_0 + 1, WAIT_TIMEOUT}));
    CloseHandle(ev);
}

TEST(MsgWait, MaskAndInputAvailable) {
    MSG m{};
    // Creates the thread's queue before anything is posted to it.
    PeekMessageA(&m, 0, 0, 0, PM_NOREMOVE);
    PostThreadMessageA(GetCurrentThreadId(), WM_USER, 0, 0);
    // QS_TIMER does not cover posted messages, so the zero time-out expires.
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_TIMER), WAIT_TIMEOUT) << "not in the mask";
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_POSTMESSAGE), WAIT_OBJECT_0);
    EXPECT_TRUE(PeekMessageA(&m, 0, WM_USER + 1, WM_USER + 1, PM_NOREMOVE) == FALSE);  // reads the queue
    // The filtered peek marked the queue as read, so QS_ALLINPUT sees nothing new;
    // MWMO_INPUTAVAILABLE below still reports the message that is waiting.
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_ALLINPUT), WAIT_TIMEOUT) << "nothing new";
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(0, nullptr, 0, QS_ALLINPUT, MWMO_INPUTAVAILABLE), WAIT_OBJECT_0);
    // The low word lists the kinds of message now in the queue: only a posted one.
    EXPECT_EQ(GetQueueStatus(QS_ALLINPUT) & 0xFFFF, QS_POSTMESSAGE);
    EXPECT_TRUE(PeekMessageA(&m, 0, 0, 0, PM_REMOVE));
}

TEST(SentCalls, RunOnTargetWhileCallerServesCallbacks) {
    std::atomic<DWORD> ownerTid{0};
    const DWORD callerTid = GetCurrentThreadId();
    std::thread owner([&] {
        ownerTid = GetCurrentThreadId();
        testsupport::RunUntilQuit();
    });
    ASSERT_TRUE(Eventually([&] { return ownerTid != 0; }));
    std::vector<DWORD> trail;
    LRESULT result = 0;
    // Runs the outer lambda on the owner thread; inside it the owner sends back to this thread, so
    // this call has to serve that nested send while it waits: 20 comes back and the result is 20 +
    // 1 = 21.
    ASSERT_TRUE(zl::SendToThreadAndWait(
        ownerTid,
        [&]() -> LRESULT {
            trail.push_back(GetCurrentThreadId());
            // Re-enter the caller, which is blocked in this very call.
            LRESULT inner = 0;
            zl::SendToThreadAndWait(callerTid, [&]() -> LRESULT {
                trail.push_back(GetCurrentThreadId());
                return 20;
            }, &inner);
            return inner + 1;
        },
        &result));
    EXPECT_EQ(result, 21);
    EXPECT_EQ(trail, (std::vector<DWORD>{ownerTid.load(), callerTid}));
    // A call that throws reports failure instead of a result.
    EXPECT_FALSE(zl::SendToThreadAndWait(ownerTid, []() -> LRESULT { throw 1; }));
    PostThreadMessageA(ownerTid, WM_QUIT, 0, 0);
    owner.join();
    EXPECT_FALSE(zl::IsThreadAlive(ownerTid));
    // After the owner has ended, sending to its id fails.
    EXPECT_FALSE(zl::SendToThreadAndWait(ownerTid, [] { return LRESULT(1); })) << "owner gone";
}

TEST(SentCalls, PendingCallFailsWhenTargetEnds) {
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DWORD tid = 0;
    // The target blocks on go without ever pumping, so a call sent to it is never served.
    HANDLE t = CreateThread(
        nullptr, 0, [](void* p) -> DWORD { return WaitForSingleObject(*static_cast<HANDLE*>(p), INFINITE); }, &go, 0,
        &tid);
    // Sets go after 20 ms, letting the target end while the send is still pending.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        SetEvent(go);
    });
    bool ran = false;
    EXPECT_FALSE(zl::SendToThreadAndWait(tid, [&] {
        ran = true;
        return LRESULT(0);
    }));
    // The pending call failed without running.
    EXPECT_FALSE(ran);
    releaser.join();
    WaitForSingleObject(t, INFINITE);
    CloseHandle(t);
    CloseHandle(go);
}

}  // namespace
