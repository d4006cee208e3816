// Tooltips: a small popup shown when the mouse rests over a component's
// window for more than one second, hidden when the mouse leaves the window
// or a mouse button goes down.
//
// A module-wide 50 ms poll (a thread timer) finds the component under the
// cursor and starts its 20 ms rest timer; the rest timer shows or hides the
// popup.  Just before showing, the owner window receives WM_NOTIFY with code
// 3 (identifier 0xF001), so the owner can still change the text.
#pragma once

#include <string>

#include "platform/windows.h"

namespace toolkit {

inline constexpr UINT_PTR kTooltipNotifyId = 0xF001;
inline constexpr UINT kTooltipNotifyCode = 3;
inline constexpr UINT kTooltipPollMs = 50;
inline constexpr UINT kTooltipRestTimerMs = 20;
inline constexpr DWORD kTooltipDelayMs = 1000;

struct TooltipRecord {
    HWND tipWindow = 0;     // the popup window; 0 until made
    DWORD hoverStart = 0;   // GetTickCount when the rest period began
    UINT_PTR timerId = 0;   // running rest timer, 0 when none
    int x = 0;              // cursor position (screen) at the last show
    int y = 0;
    int width = 0;          // popup size: text size + 6 each
    int height = 0;
    int shown = 0;
    int state = 0;
    std::string text;
    HWND ownerWindow = 0;   // the component window the tooltip belongs to
};

// Name of the popup window class.
inline constexpr const char* kTooltipClassName = "AwtAtl__Tooltip__WindowClass";

// Makes the popup for `record` when it has none (owner window must exist)
// and sets its text.  Returns the popup window (0 when none could be made).
HWND AttachTooltip(TooltipRecord& record, HWND ownerWindow, const char* text);
// Forgets and destroys the popup of a record that is going away.
void DetachTooltip(TooltipRecord& record);

// Number of popups the module-wide registry knows (for checks).
int TooltipRegistryCount();

}  // namespace toolkit
