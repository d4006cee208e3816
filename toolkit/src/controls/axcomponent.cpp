// AXComponent: the host window is made with the control's CLSID text as its
// window name, from which the host window creates the control; the
// component keeps the control's interface and its IHostedControl, and
// releases both when the host window goes.
#include "toolkit/axcomponent.h"

#include <string>

#include "platform/codepage.h"
#include "platform/comrt.h"
#include "platform/guid.h"

namespace toolkit {

// AtlAxWinInit registers ATL's control-hosting window classes, which create needs before it can
// make the host window.
AXComponent::AXComponent(const CLSID& clsid, const IID& controlIid, DWORD controlId)
    : clsid_(clsid), controlIid_(controlIid), controlId_(controlId) {
    AtlAxWinInit();
}

AXComponent::~AXComponent() {
    // The window is destroyed only while the handle still names a live window; zeroing it
    // afterwards keeps the other methods from using a dead handle.
    if (hostWindow_ != 0 && IsWindow(hostWindow_)) DestroyWindow(hostWindow_);
    hostWindow_ = 0;
    release();
}

void AXComponent::release() {
    // After the reset, setOleFont and setColors find no hosted control and do nothing.
    hostedControl_.reset();
    control_.reset();
}

// Returns 0 only when no host window is made (no parent, no CLSID text, or window creation
// failed). Once the window exists it returns 1, even if the control or its interface could not be
// had, and then control_ and hostedControl_ stay empty.
int AXComponent::create(HWND parentWindow) {
    if (parentWindow == 0) return 0;
    LPOLESTR text = nullptr;
    if (FAILED(StringFromCLSID(clsid_, &text)) || text == nullptr) return 0;
    std::u16string wide(text);
    CoTaskMemFree(text);
    // A CLSID in braces is 38 characters long, so it is left whole.
    if (wide.size() > 40) wide.resize(40);
    const std::string name = zl::Utf16ToAnsi(wide);
    // The window is made with zero size, and setBounds, moveWindow or deferBounds place it later.
    // controlId_ goes in as the child id, so the parent's notifications carry it.
    hostWindow_ = CreateWindowExA(0, "AtlAxWin7", name.c_str(), WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 0, 0,
                                  parentWindow, HMENU(ULONG_PTR(controlId_)), 0, nullptr);
    if (hostWindow_ == 0) return 0;
    ComPtr<IUnknown> unknown;
    if (FAILED(AtlAxGetControl(hostWindow_, unknown.put())) || !unknown) return 1;
    // The control as the interface asked for (an IUnknown-derived pointer).
    if (FAILED(unknown->QueryInterface(controlIid_, control_.put_void()))) control_.reset();
    if (!control_) return 1;
    // setOleFont and setColors reach the control only through this pointer.
    hostedControl_ = control_.as<IHostedControl>();
    return 1;
}

// The control is released only when a live window was destroyed; hostWindow_ is zeroed either way,
// and the call always returns 1.
int AXComponent::destroyWindow() {
    if (hostWindow_ != 0 && IsWindow(hostWindow_)) {
        DestroyWindow(hostWindow_);
        release();
    }
    hostWindow_ = 0;
    return 1;
}

// ShowWindow is called only on a change: visible with flag 0 hides the window, and hidden with a
// nonzero flag shows it. Returns 0 only when there is no host window.
int AXComponent::setVisible(int flag) {
    if (hostWindow_ == 0) return 0;
    const bool visible = (GetWindowLongA(hostWindow_, GWL_STYLE) & LONG(WS_VISIBLE)) != 0;
    if (visible && flag != 0) return 1;
    if (visible || flag != 0) ShowWindow(hostWindow_, flag != 0 ? SW_SHOW : SW_HIDE);
    return 1;
}

int AXComponent::setBounds(int x, int y, int cx, int cy, int forceMove, int redrawFlag) {
    const RECT old = bounds_;
    bounds_ = RECT{x, y, x + cx, y + cy};
    if (hostWindow_ == 0) return 0;
    UINT flags = SWP_NOZORDER;
    // With old bounds at (10,10) and a new x,y of (10,10), SWP_NOMOVE is set, so only the size
    // changes unless forceMove is given.
    if (!forceMove && x == old.left && y == old.top) flags |= SWP_NOMOVE;
    if (!redrawFlag) flags |= SWP_NOREDRAW;
    return SetWindowPos(hostWindow_, 0, x, y, cx, cy, flags);
}

void AXComponent::deferBounds(HDWP* batch, int x, int y, int cx, int cy, int) {
    // Layouts place children through deferred bounds: the host window is
    // this component's window and is placed like any other.
    if (hostWindow_ == 0 || !IsWindow(hostWindow_)) return;
    // With a live batch the move is queued, and moveWindow below also moves the window at once.
    if (batch != nullptr && *batch != 0) {
        UINT flags = SWP_NOZORDER;
        if (x == bounds_.left && y == bounds_.top) flags |= SWP_NOMOVE;
        *batch = DeferWindowPos(*batch, hostWindow_, 0, x, y, cx, cy, flags);
    }
    moveWindow(x, y, cx, cy, 1);
    bounds_ = RECT{x, y, x + cx, y + cy};
}

int AXComponent::moveWindow(int x, int y, int cx, int cy, int repaintFlag) {
    if (hostWindow_ == 0) return 0;
    bounds_ = RECT{x, y, x + cx, y + cy};
    return MoveWindow(hostWindow_, x, y, cx, cy, repaintFlag);
}

void AXComponent::setOleFont(IFont* font) {
    if (hostedControl_) hostedControl_->SetFonts(font, font, font);
}

void AXComponent::setColors(VARIANT colors) {
    if (hostedControl_) hostedControl_->SetColors(colors);
}

// Returns 0 without drawing when there is no window or redrawOn_ is off.
int AXComponent::redraw(const RECT* rect, HRGN region, UINT flags) {
    return hostWindow_ != 0 && redrawOn_ ? RedrawWindow(hostWindow_, rect, region, flags) : 0;
}

// Returns 1 even when nothing was invalidated.
int AXComponent::repaint() {
    if (hostWindow_ != 0 && redrawOn_) InvalidateRect(hostWindow_, nullptr, TRUE);
    return 1;
}

}  // namespace toolkit
