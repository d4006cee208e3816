// Shared pieces of the common-control stand-ins.
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "platform/commctrl.h"

namespace zl::commctrl {

// WM_COMMAND to the control's parent: identifier in the low word, code in the high word.
void NotifyCommand(HWND control, WORD code);
// WM_NOTIFY to the control's parent; fills hwndFrom and idFrom.
LRESULT NotifyParent(HWND control, NMHDR* header);

// The font a control draws with: the one set through WM_SETFONT, else the GUI font.
inline HGDIOBJ FontOrDefault(HFONT font) {
    return font != 0 ? HGDIOBJ(font) : GetStockObject(DEFAULT_GUI_FONT);
}

// A window's whole text.
inline std::string WindowText(HWND hwnd) {
    const int n = GetWindowTextLengthA(hwnd);
    std::string s(std::size_t(n) + 1, '\0');
    s.resize(std::size_t(std::max(GetWindowTextA(hwnd, s.data(), n + 1), 0)));
    return s;
}

// Copies text into a caller's buffer of `capacity` chars, cut to fit and
// always terminated; a null buffer or a capacity below 1 is left alone.
inline void CopyText(const std::string& text, char* buffer, int capacity) {
    if (buffer == nullptr || capacity <= 0) return;
    const std::size_t n = std::min(text.size(), std::size_t(capacity - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
}

// The state of one control window of a kind, made at WM_NCCREATE and
// dropped at WM_NCDESTROY.  Returns the state for every other message
// (null for a window without one, and for those two messages).  States are
// map nodes, so a pointer stays valid while its window lives.
template <typename State>
State* StateFor(HWND hwnd, UINT msg) {
    static std::mutex mutex;
    static std::map<HWND, State> states;
    std::lock_guard<std::mutex> lock(mutex);
    if (msg == WM_NCCREATE) {
        states[hwnd] = State{};
        return nullptr;
    }
    if (msg == WM_NCDESTROY) {
        states.erase(hwnd);
        return nullptr;
    }
    auto it = states.find(hwnd);
    return it == states.end() ? nullptr : &it->second;
}

WNDPROC ComboWindowProc();
WNDPROC EditWindowProc();
WNDPROC TabWindowProc();
WNDPROC TreeWindowProc();
WNDPROC StaticWindowProc();
WNDPROC ButtonWindowProc();
WNDPROC ProgressWindowProc();

}  // namespace zl::commctrl
