// The control window of the route controls (see ControlWindow.h).
#include "ControlWindow.h"

namespace routes {
namespace {

constexpr char kControlClass[] = "ZelmarRouteControl";

bool RegisterControlClass(WNDPROC proc) {
    static const bool registered = [proc] {
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = proc;
        wc.lpszClassName = kControlClass;
        return RegisterClassExA(&wc) != 0;
    }();
    return registered;
}

}  // namespace

// A window still there when the base goes no longer reaches the derived
// handler (already destroyed): it is cut off first.
ControlWindow::~ControlWindow() {
    const HWND w = frame_.window;
    frame_.window = 0;
    if (w != 0 && IsWindow(w)) {
        SetWindowLongPtrA(w, GWLP_USERDATA, 0);
        DestroyWindow(w);
    }
}

LRESULT ControlWindow::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE) {
        const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        auto* self = static_cast<ControlWindow*>(cs->lpCreateParams);
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, LONG_PTR(self));
        if (self) self->frame_.window = hwnd;
    }
    auto* self = reinterpret_cast<ControlWindow*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (self != nullptr) {
        bool handled = false;
        const LRESULT result = self->handleMessage(msg, wParam, lParam, &handled);
        if (msg == WM_NCDESTROY) {
            SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
            if (self->frame_.window == hwnd) self->frame_.window = 0;
        }
        if (handled) return result;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

HWND ControlWindow::CreateControlWindow(HWND parent, const RECT& pos) {
    if (frame_.window != 0) return frame_.window;
    if (!RegisterControlClass(&ControlWindow::WindowProc)) return 0;
    CreateWindowExA(0, kControlClass, "", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, pos.left, pos.top,
                    pos.right - pos.left, pos.bottom - pos.top, parent, 0, 0, this);
    return frame_.window;
}

void ControlWindow::destroyWindow() {
    const HWND w = frame_.window;
    if (w != 0 && IsWindow(w)) DestroyWindow(w);
    frame_.window = 0;
}

}  // namespace routes
