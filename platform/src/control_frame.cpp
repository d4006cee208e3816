// The window half of a control (see control_frame.h).
#include "platform/control_frame.h"

#include <cstring>
#include <mutex>
#include <set>
#include <string>

namespace zl {
namespace {

// Registers each class name at most once per process, and the mutex keeps two threads from
// registering at once. A failed registration is not remembered, so a later call tries again.
bool RegisterControlClass(const ControlWindowClass& cls, WNDPROC proc) {
    static std::mutex lock;
    static std::set<std::string> registered;
    std::lock_guard g(lock);
    if (registered.count(cls.name)) return true;
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.style = cls.classStyle;
    wc.lpfnWndProc = proc;
    if (cls.cursor) wc.hCursor = LoadCursorA(0, cls.cursor);
    wc.lpszClassName = cls.name;
    if (RegisterClassExA(&wc) == 0) return false;
    registered.insert(cls.name);
    return true;
}

}  // namespace

ControlWindow::~ControlWindow() {
    const HWND w = frame_.window;
    // frame_.window is cleared first so WM_NCDESTROY finds no handle to match.
    frame_.window = 0;
    if (w != 0 && IsWindow(w)) {
        // The user-data pointer is cleared before DestroyWindow, so messages sent during
        // destruction go to DefWindowProcA instead of this object.
        SetWindowLongPtrA(w, GWLP_USERDATA, 0);
        DestroyWindow(w);
    }
}

LRESULT ControlWindow::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // WM_NCCREATE carries the object passed as the last argument of CreateWindowExA. Storing it in
    // GWLP_USERDATA lets later messages find it, and frame_.window is valid before CreateWindowExA
    // returns.
    if (msg == WM_NCCREATE) {
        const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        auto* self = static_cast<ControlWindow*>(cs->lpCreateParams);
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, LONG_PTR(self));
        if (self) self->frame_.window = hwnd;
    }
    auto* self = reinterpret_cast<ControlWindow*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (self == nullptr) return DefWindowProcA(hwnd, msg, wParam, lParam);
    // WM_NCDESTROY is the window's last message. Detaching here means a window destroyed from
    // outside leaves frame_.window at 0 and no dangling user data.
    if (msg == WM_NCDESTROY) {
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
        if (self->frame_.window == hwnd) self->frame_.window = 0;
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
    bool handled = false;
    const LRESULT result = self->WindowMessage(msg, wParam, lParam, &handled);
    return handled ? result : DefWindowProcA(hwnd, msg, wParam, lParam);
}

namespace {

bool IsDialogWindow(HWND hwnd) {
    char name[16] = "";
    // "#32770" is the system dialog class name, and the 16-byte buffer holds it.
    return hwnd && GetClassNameA(hwnd, name, sizeof name) > 0 && std::strcmp(name, "#32770") == 0;
}

// The outermost of the dialogs nested around `hwnd` (a page inside a wizard
// gives the wizard), or 0 outside any.
HWND OutermostDialog(HWND hwnd) {
    HWND dialog = 0;
    // A non-dialog parent above a dialog ends the walk, so only the unbroken run of dialogs around
    // hwnd counts.
    for (HWND w = hwnd; w; w = GetParent(w)) {
        if (IsDialogWindow(w)) dialog = w;
        else if (dialog) break;
    }
    return dialog;
}

}  // namespace

HRESULT ForwardControlKeys(const MSG* msg, ControlKeys keys) {
    if (!msg) return S_FALSE;
    const WPARAM key = msg->wParam;
    // Tab, Enter and Escape go first to the outermost dialog so it can move focus or press its
    // buttons. A copy is passed because IsDialogMessageA takes a non-const MSG.
    if (keys.dialogKeys && msg->message == WM_KEYDOWN && (key == VK_TAB || key == VK_RETURN || key == VK_ESCAPE)) {
        MSG copy = *msg;
        if (HWND dialog = OutermostDialog(msg->hwnd); dialog && IsDialogMessageA(dialog, &copy)) return S_OK;
    }
    bool kept = false;
    // The control keeps Enter, Escape, Page Up through the arrow keys, Insert and Delete when
    // asked, and characters when asked. It sends each kept message to the focused window; anything
    // else returns S_FALSE for the host to handle.
    if (msg->message == WM_KEYDOWN || msg->message == WM_KEYUP)
        kept = key == VK_RETURN || key == VK_ESCAPE || (key >= VK_PRIOR && key <= VK_DOWN) ||
               (keys.insertDelete && (key == VK_INSERT || key == VK_DELETE));
    else if (msg->message == WM_CHAR)
        kept = keys.characters;
    if (!kept) return S_FALSE;
    if (const HWND focus = GetFocus()) SendMessageA(focus, msg->message, msg->wParam, msg->lParam);
    return S_OK;
}

// An existing window is returned as is. The result is read from frame_.window, which is set during
// WM_NCCREATE and cleared on WM_NCDESTROY, so a window that was not created yields 0.
HWND ControlWindow::CreateControlWindow(HWND parent, const RECT& pos) {
    if (frame_.window != 0) return frame_.window;
    if (!RegisterControlClass(class_, &ControlWindow::WindowProc)) return 0;
    CreateWindowExA(0, class_.name, "", class_.windowStyle, pos.left, pos.top, pos.right - pos.left,
                    pos.bottom - pos.top, parent, 0, 0, this);
    return frame_.window;
}

void ControlWindow::DestroyControlWindow() {
    const HWND w = frame_.window;
    if (w != 0 && IsWindow(w)) DestroyWindow(w);
    // Normally WM_NCDESTROY has already cleared frame_.window; this also clears a handle that is
    // no longer a window.
    frame_.window = 0;
}

}  // namespace zl
