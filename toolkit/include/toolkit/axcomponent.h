// AXComponent: a toolkit component that hosts an ActiveX control in an
// "AtlAxWin7" host window, so the control takes part in toolkit layouts and
// receives the toolkit's palette and font changes through IHostedControl.
// A control without IHostedControl is hosted all the same and simply hears
// of no palette or font change.
#pragma once

#include "interfaces/hosted_control.h"
#include "platform/com_ptr.h"
#include "toolkit/component.h"

namespace toolkit {

class AXComponent : public cXComponent {
public:
    AXComponent(const CLSID& clsid, const IID& controlIid, DWORD controlId);
    ~AXComponent() override;

    const ClassRecord* getClass() const override { return classRecord(ClassId::AXComponent); }
    HWND getWindow() const override { return hostWindow_; }
    int isCreated() const override { return hostWindow_ != 0 && IsWindow(hostWindow_) ? 1 : 0; }
    int isVisible() const override { return hostWindow_ != 0 ? IsWindowVisible(hostWindow_) : 0; }
    int create(HWND parentWindow) override;
    int destroyWindow() override;
    int setVisible(int flag) override;
    int requestFocus() override { return 0; }
    int setBounds(int x, int y, int cx, int cy, int forceMove, int redraw) override;
    int moveWindow(int x, int y, int cx, int cy, int repaint) override;
    void deferBounds(HDWP* batch, int x, int y, int cx, int cy, int unused) override;
    void setOleFont(IFont* font) override;
    bool setFontHandle(HFONT) override { return true; }
    LONG getStyle() const override { return hostWindow_ != 0 ? GetWindowLongA(hostWindow_, GWL_STYLE) : 0; }
    int redraw(const RECT* rect, HRGN region, UINT flags) override;
    int repaint() override;
    void setColors(VARIANT colors) override;

    // The hosted control (queried for the interface given), not AddRef'd; null when none.
    IUnknown* control() const { return control_.get(); }
    IHostedControl* hostedControl() const { return hostedControl_.get(); }

private:
    void release();

    ComPtr<IUnknown> control_;
    ComPtr<IHostedControl> hostedControl_;
    HWND hostWindow_ = 0;
    CLSID clsid_;
    IID controlIid_;
    DWORD controlId_;
};

}  // namespace toolkit
