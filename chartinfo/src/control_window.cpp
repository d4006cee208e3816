// The window half of the Almanac controls.  See control_window.h.
#include "control_window.h"

namespace chartinfo {

namespace {

const zl::ControlWindowClass kControlClass{"AlmanacControlWindow", CS_DBLCLKS, WS_CHILD | WS_VISIBLE, IDC_ARROW};

}  // namespace

ControlWindow::ControlWindow() : zl::ControlWindow(kControlClass) {}

void ControlWindow::Repaint() {
    const HWND hwnd = ControlHwnd();
    if (hwnd == 0) return;
    InvalidateRect(hwnd, nullptr, TRUE);
    UpdateWindow(hwnd);
}

RECT ControlWindow::ClientRect() const {
    RECT rc{0, 0, 0, 0};
    if (const HWND hwnd = ControlHwnd()) GetClientRect(hwnd, &rc);
    return rc;
}

LRESULT ControlWindow::WindowMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool* handled) {
    *handled = true;
    if (msg == WM_PAINT) {
        const HWND hwnd = ControlHwnd();
        PAINTSTRUCT ps{};
        const HDC hdc = BeginPaint(hwnd, &ps);
        if (hdc) {
            RECT client{};
            GetClientRect(hwnd, &client);
            // Nothing may leave a window procedure as an exception: a
            // drawing that fails leaves the window as far as it got.
            try {
                OnDraw(hdc, client);
            } catch (...) {
            }
        }
        EndPaint(hwnd, &ps);
        return 0;
    }
    LRESULT result = 0;
    try {
        if (OnMessage(msg, wParam, lParam, &result)) return result;
    } catch (...) {
        return msg == WM_CREATE ? -1 : 0;  // a control that cannot build its window is not created
    }
    *handled = false;
    return 0;
}

}  // namespace chartinfo
