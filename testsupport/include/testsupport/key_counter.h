// A child window that counts the key messages (WM_KEYDOWN, WM_KEYUP, WM_CHAR)
// it receives: given the focus inside a control, it shows which keys the
// control's accelerator translation or the host's loop delivered to it.
#pragma once

#include "platform/windows.h"

namespace zltest {

inline LRESULT CountKeyMessages(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_KEYDOWN || message == WM_KEYUP || message == WM_CHAR)
        SetWindowLongPtrA(window, GWLP_USERDATA, GetWindowLongPtrA(window, GWLP_USERDATA) + 1);
    return DefWindowProcA(window, message, wParam, lParam);
}

// A visible 10×10 key counter in parent, its count at zero.
inline HWND MakeKeyCounter(HWND parent) {
    static const bool registered = [] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = &CountKeyMessages;
        wc.lpszClassName = "ZlTestKeyCounter";
        return RegisterClassA(&wc) != 0;
    }();
    (void)registered;
    return CreateWindowExA(0, "ZlTestKeyCounter", "", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, parent, 0, 0, nullptr);
}

inline int KeysCounted(HWND counter) { return int(GetWindowLongPtrA(counter, GWLP_USERDATA)); }
inline void ResetKeyCount(HWND counter) { SetWindowLongPtrA(counter, GWLP_USERDATA, 0); }

}  // namespace zltest
