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
#include <atomic>
#include <cstring>
#include <utility>

#include "platform/codepage.h"
#include "platform/globalmem.h"
#include "platform/lasterror.h"
#include "platform/threads.h"
#include "win_internal.h"

using namespace zl::win;

namespace {

struct InputState {
    HWND focus = 0;
    HWND active = 0;
    HWND capture = 0;
    // top-level windows activated, most recent first, each once
    std::vector<HWND> activated;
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
    UINT madeText = 0;  // the text format made from the other one, if any
};

InputState& I() {
    static auto* s = new InputState;
    return *s;
}

constexpr HCURSOR kCursorBase = 0x7F000000u;
// Top-level windows the activation history keeps: far more than a program
// holds open at once (a window that goes leaves it).
constexpr std::size_t kActivationHistory = 256;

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

std::vector<HWND> ActivationHistory() {
    Lock lock(Mutex());
    return I().activated;
}

void ForgetActivation(HWND hwnd) {
    Lock lock(Mutex());
    std::erase(I().activated, hwnd);
}

}  // namespace zl::win

// ---------------------------------------------------------------------------
// Focus, activation, capture
// ---------------------------------------------------------------------------
HWND SetFocus(HWND hwnd) { return zl::win::MoveFocus(hwnd, 0); }

HWND zl::GiveFocusBack(HWND hwnd) { return zl::win::MoveFocus(hwnd, kFocusGivenBack); }

HWND zl::win::MoveFocus(HWND hwnd, LPARAM how) {
    if (hwnd) {
        bool refused = false;
        {
            Lock lock(Mutex());
            auto w = Find(hwnd);
            if (!w || w->thread != GetCurrentThreadId()) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return 0;
            }
            refused = !TakesInput(hwnd);  // a disabled window takes no keys
        }
        if (refused) {
            // Under a box it has it once the box is gone.
            FocusAskedUnderModalLoop(hwnd);
            return 0;
        }
        if (FocusKeptForBox(hwnd)) return 0;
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
    if (hwnd && IsWindow(hwnd) && FocusWindow() == hwnd) SendMessageA(hwnd, WM_SETFOCUS, WPARAM(old), how);
    return old;
}

HWND GetFocus() {
    Lock lock(Mutex());
    HWND f = I().focus;
    auto w = Find(f);
    return w && w->thread == GetCurrentThreadId() ? f : 0;
}

HWND SetActiveWindow(HWND hwnd) { return ActivateWindow(hwnd, WA_ACTIVE); }

HWND zl::win::ActivateWindow(HWND hwnd, WORD how) {
    if (hwnd) {
        hwnd = GetAncestor(hwnd, GA_ROOT);
        if (!hwnd) return 0;
    }
    // What the user worked in, for the activation after a window goes: not
    // a window outside a box that the program activates while the box is
    // up, only one the user clicks or that his input there, given with the
    // box up, activates.
    const bool worked = how == WA_CLICKACTIVE || !hwnd || !OutsideRunningBox(hwnd) || InputAfterBox();
    HWND old;
    {
        Lock lock(Mutex());
        old = I().active;
        if (old == hwnd) return old;
        I().active = hwnd;
        if (hwnd && worked) {
            auto& history = I().activated;
            std::erase(history, hwnd);
            history.insert(history.begin(), hwnd);
            if (history.size() > kActivationHistory) history.pop_back();
        }
        for (HWND h : {old, hwnd})
            if (auto w = Find(h)) w->ncDirty = true;
    }
    if (old && IsWindow(old)) SendMessageA(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), LPARAM(hwnd));
    if (hwnd && IsWindow(hwnd)) {
        SendMessageA(hwnd, WM_ACTIVATE, MAKEWPARAM(how, 0), LPARAM(old));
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
namespace {

bool IsTextFormat(UINT format) { return format == CF_TEXT || format == CF_UNICODETEXT; }

// The other text format's block converted into `format` (CF_TEXT from
// CF_UNICODETEXT or the other way round), up to its terminator or the
// block's end; 0 when there is none to convert.
HANDLE ConvertText(HANDLE from, UINT format) {
    const SIZE_T size = GlobalSize(HGLOBAL(from));
    const void* p = GlobalLock(HGLOBAL(from));
    if (!p) return 0;
    std::string ansi;
    std::u16string wide;
    if (format == CF_UNICODETEXT) {
        const char* a = static_cast<const char*>(p);
        ansi.assign(a, strnlen(a, std::size_t(size)));
        wide = zl::AnsiToUtf16(ansi);
    } else {
        const char16_t* w = static_cast<const char16_t*>(p);
        std::size_t n = 0;
        while (n < std::size_t(size) / 2 && w[n] != 0) ++n;
        wide.assign(w, n);
        ansi = zl::Utf16ToAnsi(wide);
    }
    GlobalUnlock(HGLOBAL(from));
    const SIZE_T bytes = format == CF_UNICODETEXT ? SIZE_T((wide.size() + 1) * 2) : SIZE_T(ansi.size() + 1);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
    void* q = block ? GlobalLock(block) : nullptr;
    if (!q) {
        if (block) GlobalFree(block);
        return 0;
    }
    if (format == CF_UNICODETEXT) std::memcpy(q, wide.data(), wide.size() * 2);
    else std::memcpy(q, ansi.data(), ansi.size());
    GlobalUnlock(block);
    return block;
}

}  // namespace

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
    s.madeText = 0;
    s.clipOwner = s.clipOpener;
    return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE data) {
    Lock lock(Mutex());
    InputState& s = I();
    if (!s.clipOpen || s.clipThread != GetCurrentThreadId() || !data) return 0;
    // Text set anew makes a conversion from the old text stale.
    if (IsTextFormat(format) && s.madeText != 0) {
        auto made = s.clip.find(s.madeText);
        if (made != s.clip.end() && made->second != data) GlobalFree(made->second);
        if (made != s.clip.end()) s.clip.erase(made);
        s.madeText = 0;
    }
    auto it = s.clip.find(format);
    if (it != s.clip.end() && it->second != data) GlobalFree(it->second);
    s.clip[format] = data;
    return data;
}

// A text format the clipboard lacks is made from the other one when asked
// for, and kept with the clipboard's data from then on.
HANDLE GetClipboardData(UINT format) {
    Lock lock(Mutex());
    InputState& s = I();
    if (!s.clipOpen || s.clipThread != GetCurrentThreadId()) return 0;
    auto it = s.clip.find(format);
    if (it != s.clip.end()) return it->second;
    if (!IsTextFormat(format)) return 0;
    auto other = s.clip.find(format == CF_TEXT ? CF_UNICODETEXT : CF_TEXT);
    if (other == s.clip.end()) return 0;
    HANDLE made = ConvertText(other->second, format);
    if (made) {
        s.clip[format] = made;
        s.madeText = format;
    }
    return made;
}

BOOL IsClipboardFormatAvailable(UINT format) {
    Lock lock(Mutex());
    const auto& clip = I().clip;
    if (clip.count(format)) return TRUE;
    return IsTextFormat(format) && (clip.count(CF_TEXT) || clip.count(CF_UNICODETEXT)) ? TRUE : FALSE;
}

HWND GetClipboardOwner() {
    Lock lock(Mutex());
    return I().clipOwner;
}

namespace {
std::atomic<unsigned> gBeeps{0};
}  // namespace

BOOL MessageBeep(UINT) {
    ++gBeeps;
    return TRUE;
}

unsigned zl::MessageBeeps() { return gBeeps.load(); }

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

namespace {

// Keys pressed with Alt held (and Alt itself, and F10) are system keys,
// with the context bit set while Alt is down.
bool SystemKey(UINT vk, bool* alt) {
    *alt = GetKeyState(VK_MENU) < 0;
    return *alt || vk == VK_MENU || vk == VK_F10;
}

}  // namespace

void zl::input::KeyDown(UINT vk) {
    bool repeat = (GetKeyState(int(vk)) & 0x8000) != 0;
    SetKey(vk, true);
    const KeyRoute t = KeyTarget();
    bool alt = false;
    const bool system = SystemKey(vk, &alt) || t.system;
    if (t.hwnd)
        Post(t.hwnd, system ? WM_SYSKEYDOWN : WM_KEYDOWN, vk,
             LPARAM(1 | (repeat ? 0x40000000 : 0) | (alt ? 0x20000000 : 0)));
}

void zl::input::KeyUp(UINT vk) {
    bool alt = false;
    const bool system = SystemKey(vk, &alt);
    SetKey(vk, false);
    const KeyRoute t = KeyTarget();
    if (t.hwnd)
        Post(t.hwnd, system || t.system ? WM_SYSKEYUP : WM_KEYUP, vk,
             LPARAM(1u | 0xC0000000u | (alt ? 0x20000000u : 0u)));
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
