// Dialog windows and the modal loop.
//
// A "#32770" window keeps its DLGPROC in its window data (DWLP_DLGPROC);
// DefDlgProcA asks the procedure first and falls back to DefWindowProcA, as
// Win32 does.  RunModalLoop is the DialogBox loop: the owner is disabled
// while the dialog runs and enabled again before the dialog is destroyed, so
// the owner gets the activation back.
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

INT_PTR zl::RunModalLoop(HWND hwnd) {
    if (!IsWindow(hwnd)) return -1;
    HWND owner = GetWindow(hwnd, GW_OWNER);
    bool disabledOwner = owner && IsWindowEnabled(owner);
    if (disabledOwner) EnableWindow(owner, FALSE);
    ShowWindow(hwnd, SW_SHOW);
    UpdateWindow(hwnd);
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
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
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
