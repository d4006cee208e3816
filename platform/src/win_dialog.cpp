// Dialog windows and the modal loop.
//
// A "#32770" window keeps its DLGPROC in its window data (DWLP_DLGPROC);
// DefDlgProcA asks the procedure first and falls back to DefWindowProcA, as
// Win32 does.  RunModalLoop is the DialogBox loop: the owner is disabled
// while the dialog runs and enabled again before the dialog is destroyed, so
// the owner gets the activation back.  IsDialogMessageA is the dialog
// keyboard interface the modal loop runs every message through.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/commctrl.h"
#include "platform/threads.h"
#include "win_internal.h"

using namespace zl::win;

LRESULT DefDlgProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto proc = reinterpret_cast<DLGPROC>(GetWindowLongPtrA(hwnd, DWLP_DLGPROC));
    if (proc) {
        SetWindowLongPtrA(hwnd, DWLP_MSGRESULT, 0);
        INT_PTR handled = proc(hwnd, msg, wParam, lParam);
        if (handled) {
            switch (msg) {
            case WM_INITDIALOG:
            case WM_CTLCOLORMSGBOX:
            case WM_CTLCOLOREDIT:
            case WM_CTLCOLORLISTBOX:
            case WM_CTLCOLORBTN:
            case WM_CTLCOLORDLG:
            case WM_CTLCOLORSCROLLBAR:
            case WM_CTLCOLORSTATIC:
            case WM_COMPAREITEM: return handled;
            default: return IsWindow(hwnd) ? GetWindowLongPtrA(hwnd, DWLP_MSGRESULT) : 0;
            }
        }
    }
    switch (msg) {
    case WM_CLOSE:
        PostMessageA(hwnd, WM_COMMAND, IDCANCEL, 0);
        return 0;
    case WM_INITDIALOG: return TRUE;
    default: return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}

BOOL EndDialog(HWND hwnd, INT_PTR result) {
    DWORD thread;
    {
        Lock lock(Mutex());
        auto w = Find(hwnd);
        if (!w) return FALSE;
        w->dialogEnded = true;
        w->dialogResult = result;
        thread = w->thread;
    }
    zl::PostToThread(thread, MSG{hwnd, WM_NULL, 0, 0, 0, {0, 0}});  // wakes the modal loop
    return TRUE;
}

HWND zl::CreateDialogWindow(HWND owner, DLGPROC proc, LPARAM param, const RECT& rc, DWORD style, LPCSTR title) {
    HWND hwnd = CreateWindowExA(WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT, "#32770", title,
                                (style & ~WS_VISIBLE) | WS_CLIPCHILDREN, rc.left, rc.top, rc.right - rc.left,
                                rc.bottom - rc.top, owner, 0, 0, nullptr);
    if (!hwnd) return 0;
    SetWindowLongPtrA(hwnd, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(proc));
    SendMessageA(hwnd, WM_INITDIALOG, 0, param);
    if (IsWindow(hwnd) && (style & WS_VISIBLE)) ShowWindow(hwnd, SW_SHOW);
    return IsWindow(hwnd) ? hwnd : 0;
}

namespace {

bool IsPushButton(HWND hwnd) {
    char name[16] = "";
    GetClassNameA(hwnd, name, sizeof name);
    const DWORD type = DWORD(GetWindowLongA(hwnd, GWL_STYLE)) & 0xF;
    return std::strcmp(name, "Button") == 0 && (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON);
}

// The dialog's tab stops in tab order: its children in z-order, walking into
// those that hold controls of their own (WS_EX_CONTROLPARENT).
void CollectTabStops(HWND parent, std::vector<HWND>* stops) {
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        if (!IsWindowVisible(c) || !IsWindowEnabled(c)) continue;
        if (GetWindowLongA(c, GWL_EXSTYLE) & LONG(WS_EX_CONTROLPARENT)) CollectTabStops(c, stops);
        else if (GetWindowLongA(c, GWL_STYLE) & LONG(WS_TABSTOP)) stops->push_back(c);
    }
}

HWND FindDefaultButton(HWND parent) {
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        if (IsPushButton(c) && (DWORD(GetWindowLongA(c, GWL_STYLE)) & 0xF) == BS_DEFPUSHBUTTON) return c;
        if (GetWindowLongA(c, GWL_EXSTYLE) & LONG(WS_EX_CONTROLPARENT))
            if (HWND inner = FindDefaultButton(c)) return inner;
    }
    return 0;
}

// Return presses the push button with the focus, else the dialog's default
// button, else stands for IDOK; a disabled default button only beeps.
void PressDefault(HWND dialog) {
    HWND button = GetFocus();
    if (!button || !IsPushButton(button) || !IsChild(dialog, button)) button = FindDefaultButton(dialog);
    const int id = button ? GetDlgCtrlID(button) : IDOK;
    if (button && !IsWindowEnabled(button)) {
        MessageBeep(0);
        return;
    }
    // A button tells its own parent, as its click would (a page inside the dialog).
    SendMessageA(button ? GetParent(button) : dialog, WM_COMMAND, MAKEWPARAM(WORD(id), BN_CLICKED), LPARAM(button));
}

// Runs Tab, Return or Escape as dialog keys; false for any other message and
// for a key the control with the focus wants for itself.
bool DialogKey(HWND dialog, const MSG& msg) {
    if (msg.message != WM_KEYDOWN) return false;
    const WPARAM key = msg.wParam;
    if (key != VK_TAB && key != VK_RETURN && key != VK_ESCAPE) return false;
    const LRESULT code = SendMessageA(msg.hwnd, WM_GETDLGCODE, key, LPARAM(&msg));
    if ((code & DLGC_WANTALLKEYS) || (key == VK_TAB && (code & DLGC_WANTTAB))) return false;
    if (key == VK_TAB) {
        const HWND focus = GetFocus();
        const HWND from = focus && IsChild(dialog, focus) ? focus : 0;
        if (HWND next = GetNextDlgTabItem(dialog, from, GetKeyState(int(VK_SHIFT)) < 0)) SetFocus(next);
    } else if (key == VK_ESCAPE) {
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(WORD(IDCANCEL), BN_CLICKED), LPARAM(GetDlgItem(dialog, IDCANCEL)));
    } else {
        PressDefault(dialog);
    }
    return true;
}

thread_local std::vector<HWND> tModalDialogs;

}  // namespace

HWND zl::win::RunningModalDialog() {
    while (!tModalDialogs.empty() && !IsWindow(tModalDialogs.back())) tModalDialogs.pop_back();
    return tModalDialogs.empty() ? 0 : tModalDialogs.back();
}

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
    std::vector<HWND> stops;
    CollectTabStops(dialog, &stops);
    if (stops.empty()) return 0;
    const auto at = std::find(stops.begin(), stops.end(), control);
    if (at == stops.end()) return previous ? stops.back() : stops.front();
    const std::size_t i = std::size_t(at - stops.begin()), n = stops.size();
    return stops[previous ? (i + n - 1) % n : (i + 1) % n];
}

BOOL IsDialogMessageA(HWND dialog, MSG* msg) {
    if (!msg || !dialog || !IsWindow(dialog)) return FALSE;
    if (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd)) return FALSE;
    if (DialogKey(dialog, *msg)) return TRUE;
    TranslateMessage(msg);
    DispatchMessageA(msg);
    return TRUE;
}

INT_PTR zl::RunModalLoop(HWND hwnd) {
    if (!IsWindow(hwnd)) return -1;
    HWND owner = GetWindow(hwnd, GW_OWNER);
    bool disabledOwner = owner && IsWindowEnabled(owner);
    if (disabledOwner) EnableWindow(owner, FALSE);
    ShowWindow(hwnd, SW_SHOW);
    const HWND focus = GetFocus();
    if (!focus || !IsChild(hwnd, focus))
        if (HWND first = GetNextDlgTabItem(hwnd, 0, FALSE)) SetFocus(first);
    UpdateWindow(hwnd);
    tModalDialogs.push_back(hwnd);
    auto ended = [hwnd] {
        Lock lock(Mutex());
        auto w = Find(hwnd);
        return !w || w->dialogEnded;
    };
    while (!ended()) {
        MSG m;
        BOOL r = GetMessageA(&m, 0, 0, 0);
        if (r == 0) {
            PostQuitMessage(int(m.wParam));
            break;
        }
        if (IsDialogMessageA(hwnd, &m)) continue;
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
    std::erase(tModalDialogs, hwnd);
    INT_PTR result = -1;
    {
        Lock lock(Mutex());
        auto w = Find(hwnd);
        if (w && w->dialogEnded) result = w->dialogResult;
    }
    if (disabledOwner && IsWindow(owner)) EnableWindow(owner, TRUE);
    if (IsWindow(hwnd)) {
        if (owner && IsWindow(owner) && GetActiveWindow() == hwnd) SetActiveWindow(owner);
        DestroyWindow(hwnd);
    }
    return result;
}
