// The window side of the route controls: a window class of their own whose
// messages reach the control's handleMessage, and the state of the
// platform's ActiveX control frame (zl::OleObjectImpl and
// zl::OleInPlaceObjectImpl, which a control lists among its interfaces and
// which make and destroy this window at in-place activation and Close).
// Everything runs on the host's user-interface thread.
#pragma once

#include "platform/control_frame.h"
#include "platform/windows.h"

namespace routes {

class ControlWindow {
public:
    ControlWindow() = default;
    virtual ~ControlWindow();
    ControlWindow(const ControlWindow&) = delete;
    ControlWindow& operator=(const ControlWindow&) = delete;

    // The control frame's state; its window is the control window.
    zl::ControlFrameState& Frame() { return frame_; }
    HWND window() const { return frame_.window; }
    // Makes the control window as a visible child of parent at pos (the
    // frame's CreateControlWindow); 0 when that failed.
    HWND CreateControlWindow(HWND parent, const RECT& pos);
    // Destroys the window (a derived control calls this in its destructor,
    // while its handler can still run).
    void destroyWindow();

    // A message of the control window; *handled false passes it to DefWindowProc.
    virtual LRESULT handleMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool* handled) = 0;

private:
    static LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    zl::ControlFrameState frame_;
};

}  // namespace routes
