// What the route controls share of their window and hosting: the window (the
// platform's control window, with a window class of the route controls),
// the toolkit container at its root whose notifications go to the control,
// and IHostedControl of the controls whose grid fills that container.
// Everything runs on the host's user-interface thread.
#pragma once

#include "interfaces/hosted_control.h"
#include "platform/com_call.h"
#include "platform/control_frame.h"
#include "platform/windows.h"
#include "toolkit/container.h"

namespace routes {

class ControlWindow : public zl::ControlWindow {
public:
    ControlWindow();
};

// The root container of a route control: the toolkit events of its children
// go to the control's onBodyEvent first (a result below 0 passes them on).
template <class Control>
class ControlBody final : public toolkit::Container {
public:
    explicit ControlBody(Control* owner) : owner_(owner) {}
    int processEvent(toolkit::ToolkitEvent* e) override {
        const int handled = owner_->onBodyEvent(e);
        return handled >= 0 ? handled : toolkit::Container::processEvent(e);
    }
    // The body draws in the control's window, having none of its own, so its
    // redrawing alone holds nothing back: the grid would draw (and scroll)
    // every row and cell of a long fill as it is made.  Its children's
    // redrawing goes with it: off at the first of nested calls, on again at
    // the last, which has each child repainted once.
    int setRedraw(int on) override {
        if (on == 0) {
            if (quiet_++ == 0) setChildrenRedraw(0);
        } else if (quiet_ > 0 && --quiet_ == 0) {
            setChildrenRedraw(1);
        }
        return toolkit::Container::setRedraw(on);
    }

private:
    void setChildrenRedraw(int on) {
        for (int i = 0; i < childCount(); ++i)
            if (toolkit::cXComponent* child = childAt(i)) child->setRedraw(on);
    }

    Control* owner_;
    int quiet_ = 0;
};

// IHostedControl of a control whose grid fills its body: the colours go to the
// toolkit's palette and the body, the font to the body, after which the
// control lays its grid's columns out again. Control keeps `body_` (a
// ControlBody) and `layoutColumns()`, and lets this class reach them.
template <class Control>
class GridHostedControl : public IHostedControl {
public:
    HRESULT SetColors(VARIANT colors) override {
        if ((colors.vt & VT_ARRAY) == 0) return E_INVALIDARG;
        return zl::ComCall([&] {
            self().body_->setPaletteVariant(colors);
            if (const HWND w = self().ControlHwnd()) InvalidateRect(w, nullptr, TRUE);
        });
    }
    HRESULT SetHostParams(LONG, LONG) override { return S_OK; }
    HRESULT SetFonts(IFont*, IFont* font, IFont*) override {
        return zl::ComCall([&] {
            self().body_->setOleFont(font);
            self().layoutColumns();
        });
    }
    HRESULT GetPreferredSize(LONG* cx, LONG* cy) override {
        if (!cx || !cy) return E_POINTER;
        *cx = 300;
        *cy = 200;
        return S_OK;
    }

private:
    Control& self() { return static_cast<Control&>(*this); }
};

}  // namespace routes
