// Per-thread message queues, timers and message waits.
//
// Every thread has a queue, made when the thread first uses a message call or
// when CreateThread starts it (so a new thread can be posted to at once).
// Retrieval follows the Windows order: sent calls from other threads are run
// first (they never appear as messages), then posted messages in order, then
// WM_QUIT once the posted messages are gone, then messages the window system
// synthesises (WM_PAINT and the like), then WM_TIMER.  WM_TIMER is generated
// only while the queue is read: a timer that fell due several times since the
// last read yields one message, and the next period counts from its removal.
// Time-outs and timers follow the clock of threads.h (zl::TestClock in tests).
//
// The window system lives above this layer and plugs in through
// zl::SetWindowMessageHooks; without hooks, window messages are queued and
// retrieved but DispatchMessageA only runs timer procedures.
#pragma once

#include <functional>

#include "platform/threads.h"

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;  // GetTickCount when posted (or when a WM_TIMER was generated)
    POINT pt;
    // Where the message stands in its thread's queue (no Win32 field): a
    // number that rises with each message the queue takes in (a posted one
    // when posted, a synthesised one or WM_TIMER when handed out), so that
    // whatever came before a moment can be told from what came after even
    // within one millisecond.  A character TranslateMessage makes has its
    // key's; 0: the message never went through a queue.
    ULONGLONG queued = 0;
};
using LPMSG = MSG*;

inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_CHAR = 0x0102;
inline constexpr UINT WM_SYSKEYDOWN = 0x0104;
inline constexpr UINT WM_SYSCHAR = 0x0106;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_USER = 0x0400;
inline constexpr UINT WM_APP = 0x8000;

inline constexpr UINT PM_NOREMOVE = 0x0000;
inline constexpr UINT PM_REMOVE = 0x0001;
inline constexpr UINT PM_NOYIELD = 0x0002;

// Queue status bits (wake masks of MsgWaitForMultipleObjects).
inline constexpr DWORD QS_KEY = 0x0001;
inline constexpr DWORD QS_MOUSEMOVE = 0x0002;
inline constexpr DWORD QS_MOUSEBUTTON = 0x0004;
inline constexpr DWORD QS_POSTMESSAGE = 0x0008;
inline constexpr DWORD QS_TIMER = 0x0010;
inline constexpr DWORD QS_PAINT = 0x0020;
inline constexpr DWORD QS_SENDMESSAGE = 0x0040;
inline constexpr DWORD QS_HOTKEY = 0x0080;
inline constexpr DWORD QS_ALLPOSTMESSAGE = 0x0100;
inline constexpr DWORD QS_MOUSE = QS_MOUSEMOVE | QS_MOUSEBUTTON;
inline constexpr DWORD QS_INPUT = QS_MOUSE | QS_KEY;
inline constexpr DWORD QS_ALLEVENTS = QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY;
inline constexpr DWORD QS_ALLINPUT = QS_ALLEVENTS | QS_SENDMESSAGE;

inline constexpr DWORD MWMO_WAITALL = 0x0001;
inline constexpr DWORD MWMO_ALERTABLE = 0x0002;
inline constexpr DWORD MWMO_INPUTAVAILABLE = 0x0004;

// Virtual keys that TranslateMessage turns into characters, and the
// modifiers it reads.
inline constexpr UINT VK_BACK = 0x08;
inline constexpr UINT VK_TAB = 0x09;
inline constexpr UINT VK_RETURN = 0x0D;
inline constexpr UINT VK_SHIFT = 0x10;
inline constexpr UINT VK_CONTROL = 0x11;
inline constexpr UINT VK_MENU = 0x12;
inline constexpr UINT VK_CAPITAL = 0x14;
inline constexpr UINT VK_ESCAPE = 0x1B;
inline constexpr UINT VK_SPACE = 0x20;
inline constexpr UINT VK_NUMPAD0 = 0x60;
inline constexpr UINT VK_MULTIPLY = 0x6A, VK_ADD = 0x6B, VK_SUBTRACT = 0x6D, VK_DECIMAL = 0x6E, VK_DIVIDE = 0x6F;
inline constexpr UINT VK_OEM_1 = 0xBA, VK_OEM_PLUS = 0xBB, VK_OEM_COMMA = 0xBC, VK_OEM_MINUS = 0xBD,
                      VK_OEM_PERIOD = 0xBE, VK_OEM_2 = 0xBF, VK_OEM_3 = 0xC0, VK_OEM_4 = 0xDB, VK_OEM_5 = 0xDC,
                      VK_OEM_6 = 0xDD, VK_OEM_7 = 0xDE, VK_OEM_102 = 0xE2;

using TIMERPROC = void (*)(HWND hwnd, UINT uMsg, UINT_PTR idEvent, DWORD dwTime);
inline constexpr UINT USER_TIMER_MINIMUM = 10;
inline constexpr UINT USER_TIMER_MAXIMUM = 0x7FFFFFFF;

// Posts to a thread's queue (hwnd 0).  FALSE with ERROR_INVALID_THREAD_ID when
// the thread does not exist or has ended.
BOOL PostThreadMessageA(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam);
// Makes the calling thread's queue return WM_QUIT (wParam = exit code) once
// its posted messages are read.
void PostQuitMessage(int nExitCode);

// Waits for a message.  Filters: hWnd 0 = any; (HWND)-1 = thread messages
// only; otherwise that window's messages.  wMsgFilterMin/Max 0/0 = any,
// otherwise an inclusive range.  WM_QUIT is returned whatever the filter.
// Returns 0 for WM_QUIT, else nonzero.
BOOL GetMessageA(MSG* lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
// As GetMessageA without waiting; FALSE when nothing matches.  PM_REMOVE
// takes the message off the queue (a WM_QUIT peeked with PM_REMOVE clears the
// quit request).
BOOL PeekMessageA(MSG* lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg);
// Waits until the queue holds something new since it was last read.
BOOL WaitMessage();
// WM_KEYDOWN of a printable key (letters, digits, space, Return, Backspace,
// Tab, Escape, the number pad) posts the WM_CHAR at the head of the queue.
// Letters are lower case unless the window system reports Shift down.
BOOL TranslateMessage(const MSG* lpMsg);
// WM_TIMER carrying a TIMERPROC of a live timer calls it; otherwise a message
// with a window goes to the window system's dispatch hook.  Thread messages
// (hwnd 0) are not dispatched and return 0.
LRESULT DispatchMessageA(const MSG* lpMsg);

// hWnd 0: a thread timer of the calling thread; nIDEvent is ignored and a new
// id returned.  Otherwise a timer of the window (on the window's thread): the
// id is the caller's, an existing (hWnd, id) timer is replaced, and the result
// is nonzero.  Elapse is clamped to [USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM].
UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc);
BOOL KillTimer(HWND hWnd, UINT_PTR uIDEvent);

// Waits for the handles (as WaitForMultipleObjects) or for input of the kinds
// in dwWakeMask arriving in the calling thread's queue since it was last read
// (MWMO_INPUTAVAILABLE: any such input already there).  Returns
// WAIT_OBJECT_0 + nCount for input.  Calls sent from other threads are run
// while waiting, whatever the mask.
DWORD MsgWaitForMultipleObjects(DWORD nCount, const HANDLE* pHandles, BOOL fWaitAll, DWORD dwMilliseconds,
                                DWORD dwWakeMask);
DWORD MsgWaitForMultipleObjectsEx(DWORD nCount, const HANDLE* pHandles, DWORD dwMilliseconds, DWORD dwWakeMask,
                                  DWORD dwFlags);
// Low word: kinds of input in the queue now; high word: kinds arrived since
// the queue was last read.
DWORD GetQueueStatus(UINT flags);

namespace zl {

// A retrieval filter as GetMessageA/PeekMessageA received it.
struct MessageFilter {
    HWND hwnd;    // 0 any, (HWND)-1 thread messages only, else this window
    UINT minMsg;  // 0/0: any message
    UINT maxMsg;
    bool Matches(const MSG& m) const;
};

// How the window system plugs into the queues.  Every hook is optional.  Hooks
// are called without any queue lock held, on the thread that reads the queue
// (or, for windowThread, the thread calling SetTimer/KillTimer).
struct WindowHooks {
    // DispatchMessageA of a message with hwnd != 0 (and no timer procedure):
    // runs the window procedure and returns its result.
    std::function<LRESULT(const MSG&)> dispatch;
    // Asked when the queue of `threadId` has no posted message matching the
    // filter (and no WM_QUIT is due), before timers: fill *msg with a
    // synthesised message (WM_PAINT for an invalid window, …) and return true.
    // With remove == false the state must stay so that the same message can be
    // synthesised again.  msg->time is filled in by the queue when left 0.
    std::function<bool(DWORD threadId, const MessageFilter& filter, bool remove, MSG* msg)> synthesize;
    // The thread that owns a window, or 0 when the window does not exist.
    // Window timers live on that thread.  Without the hook: the calling thread.
    std::function<DWORD(HWND)> windowThread;
    // GetKeyState of the window system: TranslateMessage reads Shift, Ctrl,
    // Alt and the Caps Lock toggle through it.  Without the hook no modifier
    // is down.
    std::function<SHORT(int vk)> keyState;
};
// Installs the hooks for the whole process and hands back the ones they
// replace, so that whoever stands in for the window system for a while can
// put the window system's own back.
WindowHooks SetWindowMessageHooks(WindowHooks hooks);

// PostMessage for the window system: appends msg to the thread's queue
// (msg.time is set when 0, msg.queued always).  False when the thread has no
// live queue.
bool PostToThread(DWORD threadId, const MSG& msg);
// The MSG::queued of the last message the calling thread's queue took in: a
// message it hands out later with a higher one came after this call.
ULONGLONG QueuedSoFar();
// Tells a thread's queue that input of the kinds in qsBits (QS_PAINT, …)
// became available, waking GetMessage/WaitMessage/MsgWait* there; the next
// retrieval then asks the synthesize hook again.
void WakeThread(DWORD threadId, DWORD qsBits = QS_PAINT);
// Runs fn on thread `threadId` and returns its result through *result.  The
// target runs it inside its next GetMessageA/PeekMessageA/WaitMessage/
// MsgWait*/SendToThreadAndWait call (sent calls go first).  While waiting, the
// calling thread runs calls sent to it, so the target may call back into it.
// On the calling thread itself fn runs directly.  False (fn not run, or not
// finished) when the target thread does not exist or ends before running it;
// an exception from fn is caught and reported as false.
bool SendToThreadAndWait(DWORD threadId, std::function<LRESULT()> fn, LRESULT* result = nullptr);
// Queues fn to run on thread `threadId` like a sent call, without waiting
// for it.  False when the thread has no live queue; a call still queued when
// the thread ends is destroyed unrun (on that thread, outside any lock).
bool PostCallToThread(DWORD threadId, std::function<void()> fn);
// True when the thread exists and has a live queue.
bool IsThreadAlive(DWORD threadId);
// Removes every timer of a window (the window system calls it when a window
// is destroyed).
void KillWindowTimers(HWND hwnd);

}  // namespace zl
