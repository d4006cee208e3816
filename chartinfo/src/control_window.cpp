// The window half of the Almanac controls.  See control_window.h.
#include "control_window.h"

#include <mutex>

namespace chartinfo {

namespace {

constexpr char kControlClass[] = "AlmanacControlWindow";

}  // namespace

ControlWindow::~ControlWindow() {
    // The derived control is gone by now: the window must not reach it.
    if (hwnd_ != 0) {
        SetWindowLongPtrA(hwnd_, GWLP_USERDATA, 0);
        const HWND h = hwnd_;
        hwnd_ = 0;
        frame_.window = 0;
        DestroyWindow(h);
    }
}

void ControlWindow::DestroyOwnWindow() {
    frame_.window = 0;
    if (hwnd_ != 0) DestroyWindow(hwnd_);  // WM_NCDESTROY clears hwnd_
}

HWND ControlWindow::CreateControlWindow(HWND parent, const RECT& rect) {
    if (hwnd_ != 0) return 0;
    static std::once_flag once;
    std::call_once(once, [] {
        WNDCLASSA wc{};
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = &ControlWindow::WindowProc;
        wc.hCursor = LoadCursorA(0, IDC_ARROW);
        wc.lpszClassName = kControlClass;
        RegisterClassA(&wc);
    });
    const HWND h = CreateWindowExA(0, kControlClass, "", WS_CHILD | WS_VISIBLE, rect.left, rect.top,
                                   rect.right - rect.left, rect.bottom - rect.top, parent, 0, 0, this);
    return h != 0 && hwnd_ == h ? h : 0;
}

void ControlWindow::Repaint() {
    if (hwnd_ == 0) return;
    InvalidateRect(hwnd_, nullptr, TRUE);
    UpdateWindow(hwnd_);
}

RECT ControlWindow::ClientRect() const {
    RECT rc{0, 0, 0, 0};
    if (hwnd_ != 0) GetClientRect(hwnd_, &rc);
    return rc;
}

LRESULT ControlWindow::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE) {
        auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        auto* self = static_cast<ControlWindow*>(cs->lpCreateParams);
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        if (self) self->hwnd_ = hwnd;
    }
    auto* self = reinterpret_cast<ControlWindow*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (!self) return DefWindowProcA(hwnd, msg, wParam, lParam);
    if (msg == WM_NCDESTROY) {
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
        self->hwnd_ = 0;
        if (self->frame_.window == hwnd) self->frame_.window = 0;
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
    return self->Dispatch(msg, wParam, lParam);
}

LRESULT ControlWindow::Dispatch(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps{};
        const HDC hdc = BeginPaint(hwnd_, &ps);
        if (hdc) {
            RECT client{};
            GetClientRect(hwnd_, &client);
            // Nothing may leave a window procedure as an exception: a
            // drawing that fails leaves the window as far as it got.
            try {
                OnDraw(hdc, client);
            } catch (...) {
            }
        }
        EndPaint(hwnd_, &ps);
        return 0;
    }
    LRESULT result = 0;
    try {
        if (OnMessage(msg, wParam, lParam, &result)) return result;
    } catch (...) {
        return msg == WM_CREATE ? -1 : 0;  // a control that cannot build its window is not created
    }
    return DefWindowProcA(hwnd_, msg, wParam, lParam);
}

}  // namespace chartinfo
