// Focus, activation, capture, keyboard and mouse state, the caret, cursors,
// the clipboard and the input that tests inject.
//
// There is one input state for the process, as for one user at one screen:
// one focus window, one active window, one capture window, one key state
// table and one cursor position.  GetFocus answers the focus window only on
// the thread that owns it, as on Windows.  Injected input is posted to the
// target window's queue in the order Windows produces it.
#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "platform/lasterror.h"
#include "platform/threads.h"
#include "win_internal.h"

using namespace zl::win;

namespace {

struct InputState {
    HWND focus = 0;
    HWND active = 0;
    HWND capture = 0;
    std::array<BYTE, 256> keys{};
    POINT cursorPos{0, 0};
    // double-click history
    HWND lastDownWindow = 0;
    UINT lastDownMsg = 0;
    DWORD lastDownTime = 0;
    POINT lastDownPos{0, 0};
    bool lastWasDouble = false;
    // caret
    HWND caretWindow = 0;
    POINT caretPos{0, 0};
    int caretHidden = 1;
    // cursor
    HCURSOR cursor = 0;
    int cursorCount = 0;
    // clipboard
    bool clipOpen = false;
    DWORD clipThread = 0;
    HWND clipOpener = 0;
    HWND clipOwner = 0;
    std::map<UINT, HANDLE> clip;
};

InputState& I() {
    static auto* s = new InputState;
    return *s;
}

constexpr HCURSOR kCursorBase = 0x7F000000u;

}  // namespace

namespace zl::win {

HWND FocusWindow() {
    Lock lock(Mutex());
    return I().focus;
}

void SetFocusWindow(HWND hwnd) {
    Lock lock(Mutex());
    I().focus = hwnd;
}

HWND CaptureWindow() {
    Lock lock(Mutex());
    return I().capture;
}

bool TakesInput(HWND hwnd) {
    Lock lock(Mutex());
    auto w = Find(hwnd);
    if (!w) return false;
    for (; w; w = w->parent ? Find(w->parent) : nullptr)
        if (w->style & WS_DISABLED) return false;
    return true;
}

void ClearCapture() {
    Lock lock(Mutex());
    I().capture = 0;
}

}  // namespace zl::win

// ---------------------------------------------------------------------------
// Focus, activation, capture
// ---------------------------------------------------------------------------
HWND SetFocus(HWND hwnd) {
    if (hwnd) {
        Lock lock(Mutex());
        auto w = Find(hwnd);
        if (!w || w->thread != GetCurrentThreadId()) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        if (!TakesInput(hwnd)) return 0;  // a disabled window takes no keys
    }
    HWND old = FocusWindow();
    if (old == hwnd) return old;
    if (hwnd) {
        HWND root = GetAncestor(hwnd, GA_ROOT);
        if (root && GetActiveWindow() != root) SetActiveWindow(root);
        old = FocusWindow();
        if (old == hwnd) return old;
    }
    SetFocusWindow(hwnd);
    if (old && IsWindow(old)) SendMessageA(old, WM_KILLFOCUS, WPARAM(hwnd), 0);
    if (hwnd && IsWindow(hwnd) && FocusWindow() == hwnd) SendMessageA(hwnd, WM_SETFOCUS, WPARAM(old), 0);
    return old;
}

HWND GetFocus() {
    Lock lock(Mutex());
    HWND f = I().focus;
    auto w = Find(f);
    return w && w->thread == GetCurrentThreadId() ? f : 0;
}

HWND SetActiveWindow(HWND hwnd) {
    if (hwnd) {
        hwnd = GetAncestor(hwnd, GA_ROOT);
        if (!hwnd) return 0;
    }
    HWND old;
    {
        Lock lock(Mutex());
        old = I().active;
        if (old == hwnd) return old;
        I().active = hwnd;
        for (HWND h : {old, hwnd})
            if (auto w = Find(h)) w->ncDirty = true;
    }
    if (old && IsWindow(old)) SendMessageA(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), LPARAM(hwnd));
    if (hwnd && IsWindow(hwnd)) {
        SendMessageA(hwnd, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0), LPARAM(old));
    } else {
        HWND focus = FocusWindow();
        if (focus) SetFocus(0);
    }
    return old;
}

HWND GetActiveWindow() {
    Lock lock(Mutex());
    return Find(I().active) ? I().active : 0;
}

HWND GetForegroundWindow() { return GetActiveWindow(); }
BOOL SetForegroundWindow(HWND hwnd) {
    if (!IsWindow(hwnd)) return FALSE;
    SetActiveWindow(hwnd);
    return TRUE;
}

HWND SetCapture(HWND hwnd) {
    HWND old;
    {
        Lock lock(Mutex());
        if (hwnd && !Find(hwnd)) return 0;
        old = I().capture;
        I().capture = hwnd;
    }
    if (old && old != hwnd && IsWindow(old)) SendMessageA(old, WM_CAPTURECHANGED, 0, LPARAM(hwnd));
    return old;
}

BOOL ReleaseCapture() {
    HWND old;
    {
        Lock lock(Mutex());
        old = I().capture;
        I().capture = 0;
    }
    if (old && IsWindow(old)) SendMessageA(old, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

HWND GetCapture() {
    Lock lock(Mutex());
    return Find(I().capture) ? I().capture : 0;
}

// ---------------------------------------------------------------------------
// Key and mouse state
// ---------------------------------------------------------------------------
SHORT GetKeyState(int vk) {
    if (vk < 0 || vk > 255) return 0;
    Lock lock(Mutex());
    BYTE k = I().keys[std::size_t(vk)];
    return SHORT(((k & 0x80) ? 0xFF80 : 0) | (k & 1));
}

SHORT GetAsyncKeyState(int vk) {
    if (vk < 0 || vk > 255) return 0;
    Lock lock(Mutex());
    return (I().keys[std::size_t(vk)] & 0x80) ? SHORT(0x8000) : 0;
}

BOOL GetKeyboardState(BYTE* state) {
    if (!state) return FALSE;
    Lock lock(Mutex());
    std::memcpy(state, I().keys.data(), 256);
    return TRUE;
}

BOOL GetCursorPos(POINT* pt) {
    if (!pt) return FALSE;
    Lock lock(Mutex());
    *pt = I().cursorPos;
    return TRUE;
}

BOOL SetCursorPos(int x, int y) {
    Lock lock(Mutex());
    I().cursorPos = {std::clamp(x, 0, GetSystemMetrics(SM_CXSCREEN) - 1),
                     std::clamp(y, 0, GetSystemMetrics(SM_CYSCREEN) - 1)};
    return TRUE;
}

UINT GetDoubleClickTime() { return 500; }

// ---------------------------------------------------------------------------
// Caret
// ---------------------------------------------------------------------------
BOOL CreateCaret(HWND hwnd, HBITMAP, int, int) {
    Lock lock(Mutex());
    if (!Find(hwnd)) return FALSE;
    I().caretWindow = hwnd;
    I().caretHidden = 1;
    I().caretPos = {0, 0};
    return TRUE;
}
BOOL DestroyCaret() {
    Lock lock(Mutex());
    I().caretWindow = 0;
    return TRUE;
}
BOOL ShowCaret(HWND hwnd) {
    Lock lock(Mutex());
    if (!I().caretWindow || (hwnd && hwnd != I().caretWindow)) return FALSE;
    if (I().caretHidden > 0) --I().caretHidden;
    return TRUE;
}
BOOL HideCaret(HWND hwnd) {
    Lock lock(Mutex());
    if (!I().caretWindow || (hwnd && hwnd != I().caretWindow)) return FALSE;
    ++I().caretHidden;
    return TRUE;
}
BOOL SetCaretPos(int x, int y) {
    Lock lock(Mutex());
    if (!I().caretWindow) return FALSE;
    I().caretPos = {x, y};
    return TRUE;
}
BOOL GetCaretPos(POINT* pt) {
    if (!pt) return FALSE;
    Lock lock(Mutex());
    *pt = I().caretPos;
    return TRUE;
}
UINT GetCaretBlinkTime() { return 530; }

// ---------------------------------------------------------------------------
// Cursors and icons
// ---------------------------------------------------------------------------
HCURSOR LoadCursorA(HINSTANCE, LPCSTR name) {
    if (!name) return 0;
    if (IS_INTRESOURCE(name)) return kCursorBase | HCURSOR(ULONG_PTR(name));
    std::uint32_t h = 2166136261u;  // named cursor resources get a stable id of their name
    for (const char* p = name; *p; ++p) h = (h ^ std::uint8_t(*p)) * 16777619u;
    return kCursorBase | 0x10000 | (h & 0xFFFF);
}
HICON LoadIconA(HINSTANCE hInstance, LPCSTR name) { return HICON(LoadCursorA(hInstance, name)); }
HCURSOR SetCursor(HCURSOR cursor) {
    Lock lock(Mutex());
    if (!I().cursor) I().cursor = kCursorBase | 32512;
    return std::exchange(I().cursor, cursor);
}
HCURSOR GetCursor() {
    Lock lock(Mutex());
    return I().cursor ? I().cursor : (kCursorBase | 32512);
}
BOOL DestroyCursor(HCURSOR) { return TRUE; }
int ShowCursor(BOOL show) {
    Lock lock(Mutex());
    return show ? ++I().cursorCount : --I().cursorCount;
}

// ---------------------------------------------------------------------------
// Clipboard
// ---------------------------------------------------------------------------
BOOL OpenClipboard(HWND owner) {
    Lock lock(Mutex());
    InputState& s = I();
    if (s.clipOpen && s.clipThread != GetCurrentThreadId()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    s.clipOpen = true;
    s.clipThread = GetCurrentThreadId();
    s.clipOpener = owner;
    return TRUE;
}

BOOL CloseClipboard() {
    Lock lock(Mutex());
    if (!I().clipOpen || I().clipThread != GetCurrentThreadId()) return FALSE;
    I().clipOpen = false;
    return TRUE;
}

BOOL EmptyClipboard() {
    Lock lock(Mutex());
    InputState& s = I();
    if (!s.clipOpen || s.clipThread != GetCurrentThreadId()) return FALSE;
    for (auto& [fmt, h] : s.clip) GlobalFree(h);
    s.clip.clear();
    s.clipOwner = s.clipOpener;
    return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE data) {
    Lock lock(Mutex());
    InputState& s = I();
    if (!s.clipOpen || s.clipThread != GetCurrentThreadId() || !data) return 0;
    auto it = s.clip.find(format);
    if (it != s.clip.end() && it->second != data) GlobalFree(it->second);
    s.clip[format] = data;
    return data;
}

HANDLE GetClipboardData(UINT format) {
    Lock lock(Mutex());
    InputState& s = I();
    if (!s.clipOpen || s.clipThread != GetCurrentThreadId()) return 0;
    auto it = s.clip.find(format);
    return it == s.clip.end() ? 0 : it->second;
}

BOOL IsClipboardFormatAvailable(UINT format) {
    Lock lock(Mutex());
    return I().clip.count(format) ? TRUE : FALSE;
}

HWND GetClipboardOwner() {
    Lock lock(Mutex());
    return I().clipOwner;
}

BOOL MessageBeep(UINT) { return TRUE; }

// ---------------------------------------------------------------------------
// Injected input
// ---------------------------------------------------------------------------
void zl::PumpMessages() {
    MSG m;
    while (PeekMessageA(&m, 0, 0, 0, PM_REMOVE)) {
        if (m.message == WM_QUIT) {
            PostQuitMessage(int(m.wParam));
            break;
        }
        const HWND dialog = RunningModalDialog();
        if (dialog && IsDialogMessageA(dialog, &m)) continue;
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
}

namespace {

using zl::input::Button;

void Post(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    DWORD thread = GetWindowThreadProcessId(hwnd, nullptr);
    if (!thread) return;
    POINT pt;
    GetCursorPos(&pt);
    zl::PostToThread(thread, MSG{hwnd, msg, wParam, lParam, 0, pt});
    if (thread == GetCurrentThreadId()) zl::PumpMessages();
}

WPARAM MouseFlags() {
    Lock lock(Mutex());
    const auto& k = I().keys;
    WPARAM f = 0;
    if (k[VK_LBUTTON] & 0x80) f |= MK_LBUTTON;
    if (k[VK_RBUTTON] & 0x80) f |= MK_RBUTTON;
    if (k[VK_MBUTTON] & 0x80) f |= MK_MBUTTON;
    if (k[VK_SHIFT] & 0x80) f |= MK_SHIFT;
    if (k[VK_CONTROL] & 0x80) f |= MK_CONTROL;
    return f;
}

LPARAM Coords(POINT p) { return MAKELPARAM(WORD(SHORT(p.x)), WORD(SHORT(p.y))); }

// Where a mouse message goes: the window, its point (client coordinates, or
// screen coordinates for a non-client message) and the hit-test code.
struct MouseRoute {
    HWND hwnd = 0;
    POINT pt{0, 0};
    LRESULT hit = HTCLIENT;
    bool captured = false;
};

// Moves the cursor to a client point of `ref` and finds the window that gets the mouse message.
MouseRoute RouteMouse(HWND ref, int x, int y) {
    MouseRoute r;
    POINT screen{x, y};
    if (!ClientToScreen(ref, &screen)) return r;
    {
        Lock lock(Mutex());
        I().cursorPos = screen;
    }
    HWND capture = GetCapture();
    r.captured = capture != 0;
    r.hwnd = capture ? capture : WindowFromPoint(screen);
    // A point over a disabled window reaches nobody (WindowFromPoint already
    // passes over disabled children to their parent).
    if (!r.hwnd || (!capture && !TakesInput(r.hwnd))) {
        r.hwnd = 0;
        return r;
    }
    if (!capture) r.hit = SendMessageA(r.hwnd, WM_NCHITTEST, 0, Coords(screen));
    if (r.hit == HTCLIENT || r.hit <= HTNOWHERE) {
        r.hit = HTCLIENT;
        r.pt = screen;
        ScreenToClient(r.hwnd, &r.pt);
    } else {
        r.pt = screen;
    }
    return r;
}

// Posts a client mouse message, or its non-client form for a frame or scroll-bar point.
// Without capture the window is first asked to set the cursor, as Windows does.
void PostMouse(const MouseRoute& r, UINT clientMsg) {
    if (!r.captured) SendMessageA(r.hwnd, WM_SETCURSOR, WPARAM(r.hwnd), MAKELPARAM(WORD(r.hit), WORD(clientMsg)));
    if (r.hit == HTCLIENT) Post(r.hwnd, clientMsg, MouseFlags(), Coords(r.pt));
    else Post(r.hwnd, clientMsg - WM_MOUSEMOVE + WM_NCMOUSEMOVE, WPARAM(r.hit), Coords(r.pt));
}

void SetKey(UINT vk, bool down) {
    Lock lock(Mutex());
    BYTE& k = I().keys[vk & 0xFF];
    if (down) {
        if (!(k & 0x80)) k ^= 1;
        k |= 0x80;
    } else {
        k &= BYTE(~0x80);
    }
    // The generic modifier keys follow their left-hand keys.
    if (vk == VK_LSHIFT || vk == VK_RSHIFT) I().keys[VK_SHIFT] = k;
    if (vk == VK_LCONTROL || vk == VK_RCONTROL) I().keys[VK_CONTROL] = k;
}

UINT ButtonVk(Button b) { return b == Button::Left ? VK_LBUTTON : b == Button::Right ? VK_RBUTTON : VK_MBUTTON; }
UINT DownMsg(Button b) { return b == Button::Left ? WM_LBUTTONDOWN : b == Button::Right ? WM_RBUTTONDOWN : WM_MBUTTONDOWN; }

// Where a key goes: the focus window; with no focus window, the active
// window, which then hears system keys (WM_SYSKEYDOWN/WM_SYSKEYUP), as on
// Windows.  A disabled focus or active window gets nothing.
struct KeyRoute {
    HWND hwnd = 0;
    bool system = false;
};

KeyRoute KeyTarget() {
    HWND focus, active;
    {
        Lock lock(Mutex());
        focus = Find(I().focus) ? I().focus : 0;
        active = Find(I().active) ? I().active : 0;
    }
    if (focus) return {TakesInput(focus) ? focus : 0, false};
    if (active && TakesInput(active)) return {active, true};
    return {};
}

}  // namespace

void zl::input::MoveTo(HWND hwnd, int x, int y) {
    MouseRoute r = RouteMouse(hwnd, x, y);
    if (r.hwnd) PostMouse(r, WM_MOUSEMOVE);
}

void zl::input::Press(HWND hwnd, int x, int y, Button button) {
    MouseRoute r = RouteMouse(hwnd, x, y);
    if (!r.hwnd) return;
    PostMouse(r, WM_MOUSEMOVE);
    SetKey(ButtonVk(button), true);
    UINT msg = DownMsg(button);
    {
        Lock lock(Mutex());
        InputState& s = I();
        auto w = Find(r.hwnd);
        bool dblClass = w && w->cls && (w->cls->wc.style & CS_DBLCLKS);
        DWORD now = GetTickCount();
        POINT pos = s.cursorPos;
        bool near = std::abs(pos.x - s.lastDownPos.x) <= GetSystemMetrics(SM_CXDOUBLECLK) / 2 &&
                    std::abs(pos.y - s.lastDownPos.y) <= GetSystemMetrics(SM_CYDOUBLECLK) / 2;
        bool isDouble = !s.lastWasDouble && s.lastDownWindow == r.hwnd && s.lastDownMsg == msg &&
                        now - s.lastDownTime <= GetDoubleClickTime() && near && dblClass;
        s.lastDownWindow = r.hwnd;
        s.lastDownMsg = msg;
        s.lastDownTime = now;
        s.lastDownPos = pos;
        s.lastWasDouble = isDouble;
        if (isDouble) msg += 2;  // WM_xBUTTONDBLCLK
    }
    PostMouse(r, msg);
}

void zl::input::Release(HWND hwnd, int x, int y, Button button) {
    MouseRoute r = RouteMouse(hwnd, x, y);
    SetKey(ButtonVk(button), false);
    if (r.hwnd) PostMouse(r, DownMsg(button) + 1);
}

void zl::input::Click(HWND hwnd, int x, int y, Button button) {
    Press(hwnd, x, y, button);
    Release(hwnd, x, y, button);
}

void zl::input::DoubleClick(HWND hwnd, int x, int y, Button button) {
    {
        Lock lock(Mutex());
        I().lastDownWindow = 0;  // the pair starts fresh
    }
    Click(hwnd, x, y, button);
    Click(hwnd, x, y, button);
}

void zl::input::Drag(HWND hwnd, int x0, int y0, int x1, int y1, int steps, Button button) {
    Press(hwnd, x0, y0, button);
    steps = std::max(steps, 1);
    for (int i = 1; i <= steps; ++i) MoveTo(hwnd, x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps);
    Release(hwnd, x1, y1, button);
}

void zl::input::Wheel(HWND hwnd, int x, int y, int delta) {
    HWND t = RouteMouse(hwnd, x, y).hwnd;
    HWND focus = KeyTarget().hwnd;
    if (focus) t = focus;
    if (!t) return;
    POINT screen;
    GetCursorPos(&screen);
    Post(t, WM_MOUSEWHEEL, MAKEWPARAM(WORD(MouseFlags()), WORD(SHORT(delta))), Coords(screen));
}

void zl::input::KeyDown(UINT vk) {
    bool repeat = (GetKeyState(int(vk)) & 0x8000) != 0;
    SetKey(vk, true);
    const KeyRoute t = KeyTarget();
    if (t.hwnd) Post(t.hwnd, t.system ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, LPARAM(1 | (repeat ? 0x40000000 : 0)));
}

void zl::input::KeyUp(UINT vk) {
    SetKey(vk, false);
    const KeyRoute t = KeyTarget();
    if (t.hwnd) Post(t.hwnd, t.system ? WM_SYSKEYUP : WM_KEYUP, vk, LPARAM(1u | 0xC0000000u));
}

void zl::input::Key(UINT vk) {
    KeyDown(vk);
    KeyUp(vk);
}

void zl::input::Chars(const std::string& ansi) {
    for (char ch : ansi) {
        const KeyRoute t = KeyTarget();
        if (t.hwnd) Post(t.hwnd, t.system ? WM_SYSCHAR : WM_CHAR, WPARAM(std::uint8_t(ch)), 1);
    }
}

void zl::input::Reset() {
    Lock lock(Mutex());
    I().keys.fill(0);
    I().lastDownWindow = 0;
    I().lastWasDouble = false;
}
