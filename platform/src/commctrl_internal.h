// Shared pieces of the common-control stand-ins.
#pragma once

#include "platform/commctrl.h"

namespace zl::commctrl {

// WM_COMMAND to the control's parent: identifier in the low word, code in the high word.
void NotifyCommand(HWND control, WORD code);
// WM_NOTIFY to the control's parent; fills hwndFrom and idFrom.
LRESULT NotifyParent(HWND control, NMHDR* header);

WNDPROC ComboWindowProc();
WNDPROC EditWindowProc();
WNDPROC TabWindowProc();
WNDPROC TreeWindowProc();

}  // namespace zl::commctrl
