// Shared pieces of the common-control stand-ins.
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/codepage.h"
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

// The height of a line of text in the control's font.
inline int FontHeight(HWND hwnd, HFONT font) {
    HDC dc = GetDC(hwnd);
    HGDIOBJ old = SelectObject(dc, FontOrDefault(font));
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
    return tm.tmHeight;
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

// Calls `hook` for every window the window system forgets, after its
// WM_NCDESTROY, whatever its procedure did with that message.
// The first item after `after` (from the start for -1, wrapping round) that
// equals `text` or, unless `exact`, begins with it, without regard to case;
// -1 (LB_ERR and CB_ERR) when none does.
inline int FindItem(const std::vector<std::string>& items, int after, const char* text, bool exact) {
    const int n = int(items.size());
    if (n == 0 || text == nullptr) return -1;
    const std::size_t len = std::strlen(text);
    for (int k = 1; k <= n; ++k) {
        const int i = ((after < 0 ? -1 : after) + k) % n;
        const std::string& item = items[std::size_t(i)];
        if (exact ? zl::AnsiCompareNoCase(item, text) == 0
                  : (item.size() >= len && zl::AnsiCompareNoCase(std::string_view(item).substr(0, len), text) == 0))
            return i;
    }
    return -1;
}

void AddWindowGoneHook(void (*hook)(HWND));

template <typename State>
struct StateTable {
    std::mutex mutex;
    std::map<HWND, State> states;
};

// The table of one kind of control; a window's state leaves it when the
// window goes, also when a replaced procedure kept WM_NCDESTROY from the
// control's own.
template <typename State>
StateTable<State>& StatesOf() {
    static StateTable<State>* table = [] {
        auto* t = new StateTable<State>;  // lives as long as the windows it serves
        AddWindowGoneHook([](HWND gone) {
            StateTable<State>& all = StatesOf<State>();
            std::lock_guard<std::mutex> lock(all.mutex);
            all.states.erase(gone);
        });
        return t;
    }();
    return *table;
}

// The state of one control window of a kind, made at WM_NCCREATE and
// dropped at WM_NCDESTROY (or when the window goes).  Returns the state for
// every other message (null for a window without one, and for those two
// messages).  States are map nodes, so a pointer stays valid while its
// window lives.
template <typename State>
State* StateFor(HWND hwnd, UINT msg) {
    StateTable<State>& table = StatesOf<State>();
    std::lock_guard<std::mutex> lock(table.mutex);
    if (msg == WM_NCCREATE) {
        table.states[hwnd] = State{};
        return nullptr;
    }
    if (msg == WM_NCDESTROY) {
        table.states.erase(hwnd);
        return nullptr;
    }
    auto it = table.states.find(hwnd);
    return it == table.states.end() ? nullptr : &it->second;
}

// How many windows of a kind hold a state.
template <typename State>
std::size_t StateCount() {
    StateTable<State>& table = StatesOf<State>();
    std::lock_guard<std::mutex> lock(table.mutex);
    return table.states.size();
}

WNDPROC ComboWindowProc();
WNDPROC DroppedListWindowProc();
WNDPROC EditWindowProc();
// Edit controls holding a state.
std::size_t EditStateCount();
WNDPROC ListWindowProc();
WNDPROC TabWindowProc();
WNDPROC TreeWindowProc();
WNDPROC StaticWindowProc();
WNDPROC ButtonWindowProc();
WNDPROC ProgressWindowProc();

}  // namespace zl::commctrl
