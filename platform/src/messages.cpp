// Per-thread message queues, timers, sent calls and message waits.
//
// Queue state lives under the one lock of sync_internal.h, so that
// MsgWaitForMultipleObjects can wait on kernel objects and on its queue at
// once.  Sent calls, timer procedures and window-system hooks run with the
// lock released.  A queue ends with its thread: calls still waiting for it
// fail, and posts to it fail with ERROR_INVALID_THREAD_ID.
#include <algorithm>
#include <deque>
#include <unordered_map>
#include <vector>

#include "platform/lasterror.h"
#include "platform/messages.h"
#include "sync_internal.h"

namespace {

constexpr DWORD ERROR_NOT_ENOUGH_QUOTA = 1816;
constexpr size_t kMaxPosted = 10000;  // as Windows: a runaway poster fails instead of eating memory

struct SentCall {
    std::function<LRESULT()> fn;
    LRESULT result = 0;
    bool done = false;
    bool ok = false;
};

struct Timer {
    HWND hwnd;
    UINT_PTR id;
    UINT elapse;
    TIMERPROC proc;
    ULONGLONG due;
    bool announced;  // QS_TIMER already raised for this due time
};

struct Queue {
    DWORD tid = 0;
    std::deque<MSG> posted;
    bool quit = false;
    int quitCode = 0;
    std::vector<Timer> timers;
    std::deque<std::shared_ptr<SentCall>> sent;
    DWORD changed = 0;  // QS bits arrived since the queue was last read
    DWORD pending = 0;  // QS bits raised by WakeThread, until the synthesize hook finds nothing
    ULONGLONG taken = 0;  // MSG::queued of the last message taken in
};

std::unordered_map<DWORD, std::shared_ptr<Queue>>& Queues() {  // under the lock
    static auto* m = new std::unordered_map<DWORD, std::shared_ptr<Queue>>;
    return *m;
}

std::shared_ptr<Queue> FindLocked(DWORD tid) {
    auto it = Queues().find(tid);
    return it == Queues().end() ? nullptr : it->second;
}

// The calling thread's queue (made with its id).
std::shared_ptr<Queue> SelfQueue() {
    const DWORD tid = zl::sync::CurrentThreadId();
    std::lock_guard lk(zl::sync::Lock());
    auto q = FindLocked(tid);
    if (!q) {
        // Only after the thread's record ended (late thread-exit destructors):
        // an empty queue of its own that nobody can post to or send to.
        q = std::make_shared<Queue>();
        q->tid = tid;
    }
    return q;
}

std::mutex& HooksLock() {
    static auto* m = new std::mutex;
    return *m;
}
zl::WindowHooks& HooksLocked() {
    static auto* h = new zl::WindowHooks;
    return *h;
}
zl::WindowHooks Hooks() {
    std::lock_guard lk(HooksLock());
    return HooksLocked();
}

// Runs the calls sent to q, releasing the lock around each.
void RunSentCalls(Queue& q, std::unique_lock<std::mutex>& lk) {
    while (!q.sent.empty()) {
        auto call = q.sent.front();
        q.sent.pop_front();
        lk.unlock();
        LRESULT result = 0;
        bool ok = true;
        try {
            result = call->fn();
        } catch (...) {
            ok = false;
        }
        call->fn = nullptr;  // what it holds goes now, outside the lock
        lk.lock();
        call->result = result;
        call->ok = ok;
        call->done = true;
        zl::sync::NotifyAll();
    }
}

// Raises QS_TIMER once for each timer that fell due; returns the next due
// time of a timer not yet announced (the waiting deadline).
ULONGLONG AnnounceTimers(Queue& q, ULONGLONG now) {
    ULONGLONG next = zl::sync::kNever;
    for (Timer& t : q.timers) {
        if (t.announced) continue;
        if (t.due <= now) {
            t.announced = true;
            q.changed |= QS_TIMER;
        } else if (t.due < next) {
            next = t.due;
        }
    }
    return next;
}

DWORD InputNowLocked(const Queue& q, ULONGLONG now) {
    DWORD bits = q.pending;
    if (!q.posted.empty() || q.quit) bits |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
    if (!q.sent.empty()) bits |= QS_SENDMESSAGE;
    for (const Timer& t : q.timers)
        if (t.due <= now) bits |= QS_TIMER;
    return bits;
}

// One retrieval pass in the Windows order; false when nothing matches.
bool RetrieveLocked(Queue& q, const zl::MessageFilter& filter, bool remove, MSG* out,
                    std::unique_lock<std::mutex>& lk) {
    RunSentCalls(q, lk);
    q.changed = 0;
    for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
        if (!filter.Matches(*it)) continue;
        *out = *it;
        if (remove) q.posted.erase(it);
        return true;
    }
    if (q.quit) {
        *out = MSG{0, WM_QUIT, WPARAM(q.quitCode), 0, GetTickCount(), {0, 0}, ++q.taken};
        if (remove) q.quit = false;
        return true;
    }
    if (auto synthesize = Hooks().synthesize) {
        lk.unlock();
        MSG m{};
        const bool got = synthesize(q.tid, filter, remove, &m);
        lk.lock();
        if (got) {
            if (m.time == 0) m.time = GetTickCount();
            m.queued = ++q.taken;
            *out = m;
            return true;
        }
    }
    q.pending = 0;  // the window system has nothing more to synthesise
    const ULONGLONG now = zl::sync::NowMs();
    Timer* best = nullptr;
    for (Timer& t : q.timers) {
        if (t.due > now) continue;
        const MSG probe{t.hwnd, WM_TIMER, t.id, LPARAM(t.proc), 0, {0, 0}};
        if (filter.Matches(probe) && (!best || t.due < best->due)) best = &t;
    }
    if (!best) return false;
    *out = MSG{best->hwnd, WM_TIMER, best->id, LPARAM(reinterpret_cast<std::uintptr_t>(best->proc)), DWORD(now),
               {0, 0}, ++q.taken};
    if (remove) {
        best->due = now + best->elapse;
        best->announced = false;
    }
    return true;
}

// atFront: a character made of the key just handed out, which takes the
// key's place (and its MSG::queued).
bool PostLocked(Queue& q, const MSG& msg, bool atFront) {
    if (q.posted.size() >= kMaxPosted) {
        SetLastError(ERROR_NOT_ENOUGH_QUOTA);
        return false;
    }
    if (atFront) {
        q.posted.push_front(msg);
    } else {
        q.posted.push_back(msg);
        q.posted.back().queued = ++q.taken;
    }
    q.changed |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
    zl::sync::NotifyAll();
    return true;
}

// The thread whose queue holds the timers of hwnd (0: the calling thread).
DWORD TimerThread(HWND hwnd) {
    if (hwnd == 0) return zl::sync::CurrentThreadId();
    if (auto windowThread = Hooks().windowThread) return windowThread(hwnd);
    return zl::sync::CurrentThreadId();
}

UINT_PTR gNextTimerId = 1;  // under the lock

}  // namespace

namespace zl::sync {

void CreateQueueLocked(DWORD tid) {
    auto& slot = Queues()[tid];
    if (!slot) {
        slot = std::make_shared<Queue>();
        slot->tid = tid;
    }
}

std::shared_ptr<void> DropQueueLocked(DWORD tid) {
    auto it = Queues().find(tid);
    if (it == Queues().end()) return nullptr;
    std::shared_ptr<Queue> q = std::move(it->second);
    for (auto& call : q->sent) call->done = true;  // ok stays false
    Queues().erase(it);
    NotifyAll();
    return q;
}

}  // namespace zl::sync

namespace zl {

bool MessageFilter::Matches(const MSG& m) const {
    if (hwnd == HWND(-1)) {
        if (m.hwnd != 0) return false;
    } else if (hwnd != 0 && m.hwnd != hwnd) {
        return false;
    }
    if (minMsg == 0 && maxMsg == 0) return true;
    if (minMsg <= maxMsg) return m.message >= minMsg && m.message <= maxMsg;
    return m.message >= minMsg || m.message <= maxMsg;  // an inverted range excludes the gap
}

WindowHooks SetWindowMessageHooks(WindowHooks hooks) {
    std::lock_guard lk(HooksLock());
    std::swap(HooksLocked(), hooks);
    return hooks;  // the old hooks, destroyed by the caller outside the lock
}

bool PostToThread(DWORD threadId, const MSG& msg) {
    MSG m = msg;
    if (m.time == 0) m.time = GetTickCount();
    std::lock_guard lk(sync::Lock());
    auto q = FindLocked(threadId);
    if (!q) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return false;
    }
    return PostLocked(*q, m, false);
}

ULONGLONG QueuedSoFar() {
    auto q = SelfQueue();
    std::lock_guard lk(sync::Lock());
    return q->taken;
}

void WakeThread(DWORD threadId, DWORD qsBits) {
    std::lock_guard lk(sync::Lock());
    if (auto q = FindLocked(threadId)) {
        q->changed |= qsBits;
        q->pending |= qsBits;
        sync::NotifyAll();
    }
}

bool SendToThreadAndWait(DWORD threadId, std::function<LRESULT()> fn, LRESULT* result) {
    auto self = SelfQueue();
    if (threadId == self->tid) {
        try {
            const LRESULT r = fn();
            if (result) *result = r;
            return true;
        } catch (...) {
            return false;
        }
    }
    auto call = std::make_shared<SentCall>();
    call->fn = std::move(fn);
    std::unique_lock lk(sync::Lock());
    auto target = FindLocked(threadId);
    if (!target) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return false;
    }
    target->sent.push_back(call);
    target->changed |= QS_SENDMESSAGE;
    sync::NotifyAll();
    target.reset();
    for (;;) {
        RunSentCalls(*self, lk);
        if (call->done) break;
        sync::Cond().wait(lk);
    }
    if (call->ok && result) *result = call->result;
    return call->ok;
}

bool PostCallToThread(DWORD threadId, std::function<void()> fn) {
    auto call = std::make_shared<SentCall>();
    call->fn = [fn = std::move(fn)]() -> LRESULT {
        fn();
        return 0;
    };
    std::lock_guard lk(sync::Lock());
    auto target = FindLocked(threadId);
    if (!target) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return false;
    }
    target->sent.push_back(std::move(call));
    target->changed |= QS_SENDMESSAGE;
    sync::NotifyAll();
    return true;
}

bool IsThreadAlive(DWORD threadId) {
    std::lock_guard lk(sync::Lock());
    return FindLocked(threadId) != nullptr;
}

void KillWindowTimers(HWND hwnd) {
    std::lock_guard lk(sync::Lock());
    for (auto& [tid, q] : Queues())
        std::erase_if(q->timers, [hwnd](const Timer& t) { return t.hwnd == hwnd; });
}

}  // namespace zl

// ---------------------------------------------------------------------------

BOOL PostThreadMessageA(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam) {
    return zl::PostToThread(idThread, MSG{0, Msg, wParam, lParam, 0, {0, 0}}) ? TRUE : FALSE;
}

void PostQuitMessage(int nExitCode) {
    auto q = SelfQueue();
    std::lock_guard lk(zl::sync::Lock());
    q->quit = true;
    q->quitCode = nExitCode;
    q->changed |= QS_POSTMESSAGE;
    zl::sync::NotifyAll();
}

BOOL GetMessageA(MSG* lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
    if (!lpMsg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    auto q = SelfQueue();
    const zl::MessageFilter filter{hWnd, wMsgFilterMin, wMsgFilterMax};
    std::unique_lock lk(zl::sync::Lock());
    for (;;) {
        if (RetrieveLocked(*q, filter, true, lpMsg, lk)) return lpMsg->message == WM_QUIT ? FALSE : TRUE;
        // Sleep until something arrives or a timer falls due.
        for (;;) {
            const ULONGLONG nextTimer = AnnounceTimers(*q, zl::sync::NowMs());
            if (q->changed != 0 || !q->sent.empty()) break;
            if (!zl::sync::WaitUntil(lk, nextTimer)) break;
        }
    }
}

BOOL PeekMessageA(MSG* lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
    if (!lpMsg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto q = SelfQueue();
    std::unique_lock lk(zl::sync::Lock());
    return RetrieveLocked(*q, zl::MessageFilter{hWnd, wMsgFilterMin, wMsgFilterMax}, (wRemoveMsg & PM_REMOVE) != 0,
                          lpMsg, lk)
               ? TRUE
               : FALSE;
}

BOOL WaitMessage() {
    return MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, 0) == WAIT_OBJECT_0 ? TRUE : FALSE;
}

DWORD MsgWaitForMultipleObjects(DWORD nCount, const HANDLE* pHandles, BOOL fWaitAll, DWORD dwMilliseconds,
                                DWORD dwWakeMask) {
    return MsgWaitForMultipleObjectsEx(nCount, pHandles, dwMilliseconds, dwWakeMask, fWaitAll ? MWMO_WAITALL : 0);
}

DWORD MsgWaitForMultipleObjectsEx(DWORD nCount, const HANDLE* pHandles, DWORD dwMilliseconds, DWORD dwWakeMask,
                                  DWORD dwFlags) {
    if (nCount >= MAXIMUM_WAIT_OBJECTS || (nCount > 0 && !pHandles)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    std::shared_ptr<zl::sync::Waitable> objs[MAXIMUM_WAIT_OBJECTS];
    if (!zl::sync::ResolveWaitables(nCount, pHandles, objs)) return WAIT_FAILED;
    const bool waitAll = (dwFlags & MWMO_WAITALL) != 0 && nCount > 0;
    if (waitAll && zl::sync::HasDuplicates(nCount, objs)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    auto q = SelfQueue();
    const DWORD tid = q->tid;
    const ULONGLONG deadline = zl::sync::DeadlineAfter(dwMilliseconds);
    std::unique_lock lk(zl::sync::Lock());
    if ((dwFlags & MWMO_INPUTAVAILABLE) && (InputNowLocked(*q, zl::sync::NowMs()) & dwWakeMask) && !waitAll)
        return WAIT_OBJECT_0 + nCount;
    bool counted = false;
    DWORD result = WAIT_TIMEOUT;
    for (;;) {
        RunSentCalls(*q, lk);
        const ULONGLONG nextTimer = AnnounceTimers(*q, zl::sync::NowMs());
        const bool input = (q->changed & dwWakeMask) != 0;
        if (waitAll) {
            // Windows' rule: all objects signalled and new input.
            if (input) {
                result = zl::sync::TryAcquire(tid, nCount, objs, true);
                if (result != WAIT_TIMEOUT) break;
            }
        } else {
            if (nCount > 0) {
                result = zl::sync::TryAcquire(tid, nCount, objs, false);
                if (result != WAIT_TIMEOUT) break;
            }
            if (input) {
                result = WAIT_OBJECT_0 + nCount;
                break;
            }
        }
        if (!counted) {
            for (DWORD i = 0; i < nCount; ++i) objs[i]->CountWaiter(tid, +1);
            counted = true;
        }
        const ULONGLONG wakeAt = (dwWakeMask & QS_TIMER) ? std::min(deadline, nextTimer) : deadline;
        if (!zl::sync::WaitUntil(lk, wakeAt) && zl::sync::NowMs() >= deadline) {
            result = WAIT_TIMEOUT;
            break;
        }
    }
    if (counted)
        for (DWORD i = 0; i < nCount; ++i) objs[i]->CountWaiter(tid, -1);
    zl::sync::NotifyAll();
    return result;
}

DWORD GetQueueStatus(UINT flags) {
    auto q = SelfQueue();
    std::lock_guard lk(zl::sync::Lock());
    AnnounceTimers(*q, zl::sync::NowMs());
    const DWORD now = InputNowLocked(*q, zl::sync::NowMs()) & flags;
    const DWORD arrived = q->changed & flags;
    q->changed = 0;
    return (arrived << 16) | now;
}

namespace {

// The characters of one key of the US layout: alone, with Shift, with Ctrl,
// with Ctrl+Shift (-1: none).  Caps Lock shifts letters only.
struct KeyChars {
    int plain, shift, ctrl, ctrlShift;
};

KeyChars UsLayout(UINT vk) {
    constexpr int kNone = -1;
    if (vk >= 'A' && vk <= 'Z') {
        const int code = int(vk - 'A' + 1);  // Ctrl+A..Z: the control codes 0x01..0x1A
        return {int(vk - 'A' + 'a'), int(vk), code, code};
    }
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) return {int('0' + vk - VK_NUMPAD0), kNone, kNone, kNone};
    if (vk >= '0' && vk <= '9') {
        static constexpr char kShifted[] = ")!@#$%^&*(";
        const int shifted = kShifted[vk - '0'];
        if (vk == '2') return {'2', shifted, kNone, 0x00};  // Ctrl+@: NUL
        if (vk == '6') return {'6', shifted, kNone, 0x1E};  // Ctrl+^
        return {int(vk), shifted, kNone, kNone};
    }
    switch (vk) {
        case VK_BACK: return {0x08, 0x08, 0x7F, kNone};
        case VK_TAB: return {'\t', '\t', kNone, kNone};
        case VK_RETURN: return {'\r', '\r', '\n', kNone};
        case VK_ESCAPE: return {0x1B, 0x1B, 0x1B, kNone};
        case VK_SPACE: return {' ', ' ', ' ', kNone};
        case VK_MULTIPLY: return {'*', '*', kNone, kNone};
        case VK_ADD: return {'+', '+', kNone, kNone};
        case VK_SUBTRACT: return {'-', '-', kNone, kNone};
        case VK_DECIMAL: return {'.', kNone, kNone, kNone};
        case VK_DIVIDE: return {'/', '/', kNone, kNone};
        case VK_OEM_1: return {';', ':', kNone, kNone};
        case VK_OEM_PLUS: return {'=', '+', kNone, kNone};
        case VK_OEM_COMMA: return {',', '<', kNone, kNone};
        case VK_OEM_MINUS: return {'-', '_', kNone, 0x1F};
        case VK_OEM_PERIOD: return {'.', '>', kNone, kNone};
        case VK_OEM_2: return {'/', '?', kNone, kNone};
        case VK_OEM_3: return {'`', '~', kNone, kNone};
        case VK_OEM_4: return {'[', '{', 0x1B, kNone};
        case VK_OEM_5:
        case VK_OEM_102: return {'\\', '|', 0x1C, kNone};
        case VK_OEM_6: return {']', '}', 0x1D, kNone};
        case VK_OEM_7: return {'\'', '"', kNone, kNone};
        default: return {kNone, kNone, kNone, kNone};
    }
}

// The character a key gives under the modifiers now down, or -1.  Alt alone
// leaves the character as it is (it becomes WM_SYSCHAR); Ctrl+Alt, which the
// US layout maps to nothing, gives none.
int KeyCharacter(UINT vk) {
    auto keyState = Hooks().keyState;
    auto down = [&](UINT key) { return keyState && keyState(int(key)) < 0; };
    const bool ctrl = down(VK_CONTROL), alt = down(VK_MENU);
    bool shift = down(VK_SHIFT);
    if (ctrl && alt) return -1;
    const KeyChars c = UsLayout(vk);
    if (ctrl) return shift ? c.ctrlShift : c.ctrl;
    if (vk >= 'A' && vk <= 'Z' && keyState && (keyState(int(VK_CAPITAL)) & 1)) shift = !shift;
    return shift ? c.shift : c.plain;
}

}  // namespace

BOOL TranslateMessage(const MSG* lpMsg) {
    if (!lpMsg || (lpMsg->message != WM_KEYDOWN && lpMsg->message != WM_SYSKEYDOWN)) return FALSE;
    const int ch = KeyCharacter(UINT(lpMsg->wParam));
    if (ch < 0) return FALSE;
    const UINT charMsg = lpMsg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR;
    auto q = SelfQueue();
    std::lock_guard lk(zl::sync::Lock());
    return PostLocked(*q, MSG{lpMsg->hwnd, charMsg, WPARAM(ch), lpMsg->lParam, lpMsg->time, lpMsg->pt, lpMsg->queued},
                      true)
               ? TRUE
               : FALSE;
}

LRESULT DispatchMessageA(const MSG* lpMsg) {
    if (!lpMsg) return 0;
    if (lpMsg->message == WM_TIMER && lpMsg->lParam != 0) {
        // Only the procedure of a live timer is called: lParam is not trusted.
        TIMERPROC proc = nullptr;
        {
            auto q = SelfQueue();
            std::lock_guard lk(zl::sync::Lock());
            for (const Timer& t : q->timers)
                if (t.hwnd == lpMsg->hwnd && t.id == lpMsg->wParam &&
                    LPARAM(reinterpret_cast<std::uintptr_t>(t.proc)) == lpMsg->lParam)
                    proc = t.proc;
        }
        if (proc) {
            proc(lpMsg->hwnd, WM_TIMER, lpMsg->wParam, GetTickCount());
            return 0;
        }
    }
    if (lpMsg->hwnd == 0) return 0;
    if (auto dispatch = Hooks().dispatch) return dispatch(*lpMsg);
    return 0;
}

UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc) {
    const DWORD tid = TimerThread(hWnd);
    if (tid == 0) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    uElapse = std::clamp(uElapse, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
    std::lock_guard lk(zl::sync::Lock());
    auto q = FindLocked(tid);
    if (!q) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return 0;
    }
    const ULONGLONG due = zl::sync::NowMs() + uElapse;
    auto existing = std::find_if(q->timers.begin(), q->timers.end(), [&](const Timer& t) {
        return t.hwnd == hWnd && t.id == nIDEvent && (hWnd != 0 || nIDEvent != 0);
    });
    UINT_PTR id = nIDEvent;
    if (existing != q->timers.end()) {
        *existing = Timer{hWnd, id, uElapse, lpTimerFunc, due, false};
    } else {
        if (hWnd == 0) {
            // A fresh id not in use by any thread timer of this queue.
            auto inUse = [&](UINT_PTR candidate) {
                return std::any_of(q->timers.begin(), q->timers.end(),
                                   [&](const Timer& t) { return t.hwnd == 0 && t.id == candidate; });
            };
            do {
                id = gNextTimerId++;
            } while (id == 0 || inUse(id));
        }
        q->timers.push_back(Timer{hWnd, id, uElapse, lpTimerFunc, due, false});
    }
    zl::sync::NotifyAll();  // the owner may need an earlier wake-up
    return hWnd != 0 && id == 0 ? 1 : id;
}

BOOL KillTimer(HWND hWnd, UINT_PTR uIDEvent) {
    const DWORD tid = TimerThread(hWnd);
    std::lock_guard lk(zl::sync::Lock());
    auto q = FindLocked(tid);
    if (!q) return FALSE;
    const auto removed =
        std::erase_if(q->timers, [&](const Timer& t) { return t.hwnd == hWnd && t.id == uIDEvent; });
    return removed ? TRUE : FALSE;
}
