// The window half of the Almanac controls, over the platform's control
// frame (IOleObject, IOleInPlaceObject): one child window of the
// deliverable's control class per control, whose messages go to the
// control's OnMessage and whose paint requests go to its OnDraw.
//
//     class Dial : public AlmanacControl<Dial, zl::DispatchImpl<Dial, IDial>, IHostedControl> {
//     public:
//         static const CLSID& ControlClassId();
//     protected:
//         void OnDraw(HDC hdc, const RECT& client) override;
//         bool OnMessage(UINT msg, WPARAM, LPARAM, LRESULT*) override;
//     };
#pragma once

#include <optional>

#include "almanac_library.h"
#include "platform/comobject.h"
#include "platform/control_frame.h"
#include "platform/windows.h"

namespace chartinfo {

class ControlWindow : public zl::ControlWindow {
public:
    ControlWindow();

    // Invalidates the whole client area and paints it now (nothing without a window).
    void Repaint();
    // Client rectangle of the window (empty without one).
    RECT ClientRect() const;

protected:
    // Drawing of WM_PAINT over the client rectangle.
    virtual void OnDraw(HDC hdc, const RECT& client) = 0;
    // Every other message; true when handled, with the result in *result.
    virtual bool OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
        (void)msg, (void)wParam, (void)lParam, (void)result;
        return false;
    }
private:
    LRESULT WindowMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool* handled) final;
};

// A COM class that is an Almanac control: its interfaces, the frame's two
// OLE interfaces and the window half; the window goes before the object.
template <class Derived, class... Interfaces>
class AlmanacControl : public zl::ComObject<Derived, Interfaces..., zl::OleObjectImpl<Derived>,
                                            zl::OleInPlaceObjectImpl<Derived>>,
                       public ControlWindow {
public:
    static const zl::TypeLibrary& TypeLib() { return AlmanacLibrary(); }

protected:
    void FinalRelease() override { DestroyControlWindow(); }  // while the control is still whole
    // Made on the first query: while this base is built, the control is not
    // yet a Derived, and no reference to one may be taken.
    void* QueryExtraInterface(REFIID riid) override {
        if (!standard_) standard_.emplace(static_cast<Derived&>(*this));
        return standard_->Query(riid);
    }

private:
    std::optional<zl::StandardControlInterfaces<Derived>> standard_;
};

}  // namespace chartinfo
