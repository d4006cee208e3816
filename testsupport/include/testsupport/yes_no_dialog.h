// A dialog of a program's own that asks the user Yes or No, for the tests
// of what a modal dialog does with the windows around it and with input
// typed before it came (beside the message boxes, which the platform makes).
#pragma once

#include <cstdint>
#include <functional>

#include "platform/windows.h"

namespace testsupport {

// Its procedure: a button ends it with the button's identifier (IDOK to IDNO).
inline INT_PTR YesNoDialogProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM) {
    if (msg == WM_INITDIALOG) return TRUE;
    if (msg == WM_COMMAND && LOWORD(wParam) >= IDOK && LOWORD(wParam) <= IDNO) {
        EndDialog(dialog, LOWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

// Runs "Discard the changes?" with the buttons Yes and No (the default, with
// the focus) modally, owned by `owner`, or, for 0, by nothing and modal to
// the thread as a box owned by nothing is.  `shown` is given the dialog
// before its loop runs: what it posts, the loop dispatches.  The dialog's
// answer (IDYES, IDNO, or what else EndDialog was given); -1 when the dialog
// cannot be made.
inline int RunYesNoDialog(HWND owner, const std::function<void(HWND dialog)>& shown) {
    const HWND dialog = zl::CreateDialogWindow(owner, YesNoDialogProc, 0, RECT{160, 120, 460, 260},
                                               WS_POPUP | WS_CAPTION, "Discard the changes?");
    if (dialog == 0) return -1;
    auto button = [dialog](const char* text, DWORD style, int id, int x) {
        return CreateWindowExA(0, "Button", text, WS_CHILD | WS_VISIBLE | WS_TABSTOP | style, x, 100, 80, 25, dialog,
                               HMENU(std::intptr_t(id)), 0, nullptr);
    };
    button("Yes", BS_PUSHBUTTON, IDYES, 10);
    const HWND no = button("No", BS_DEFPUSHBUTTON, IDNO, 100);
    if (shown) shown(dialog);
    return int(zl::RunModalLoop(dialog, no, owner != 0 ? zl::ModalScope::kOwner : zl::ModalScope::kThread));
}

}  // namespace testsupport
