// The frame of an ActiveX control: the control's own child window and the
// in-place road (IOleObject, IOleInPlaceObject) by which a host window such
// as "AtlAxWin7" gives the control its place.
//
// A control:
//     class Dial : public zl::Control<Dial, zl::DispatchImpl<Dial, IDial>, IHostedControl> {
//     protected:
//         void OnDraw(HDC hdc, const RECT& client) override;            // WM_PAINT
//         bool OnMessage(UINT msg, WPARAM, LPARAM, LRESULT*) override;  // the rest
//     };
// The window is made by DoVerb (OLEIVERB_INPLACEACTIVATE, _SHOW, _PRIMARY,
// _UIACTIVATE) inside the parent window given there, moved by
// SetObjectRects, hidden by OLEIVERB_HIDE, and destroyed by Close,
// InPlaceDeactivate or the last release.  Messages arrive on the window's
// thread; WM_PAINT reaches OnDraw with a paint DC over the client rectangle.
#pragma once

#include "platform/comobject.h"
#include "platform/olectl.h"
#include "platform/windows.h"

namespace zl {

// The window side of a control: one child window of the platform's control
// class whose messages go to OnMessage.
class ControlWindow {
public:
    ControlWindow() = default;
    virtual ~ControlWindow();
    ControlWindow(const ControlWindow&) = delete;
    ControlWindow& operator=(const ControlWindow&) = delete;

    HWND ControlHwnd() const { return hwnd_; }
    // Creates the window as a visible child of `parent` over `rect`; the
    // control's WM_CREATE handler may still change its styles.  False when a
    // window exists already or the creation fails.
    bool CreateControlWindow(HWND parent, const RECT& rect);
    void DestroyControlWindow();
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
    static LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT Dispatch(UINT msg, WPARAM wParam, LPARAM lParam);

    HWND hwnd_ = 0;
};

template <class Derived, class... Interfaces>
class Control : public ComObject<Derived, Interfaces..., IOleObject, IOleInPlaceObject>, public ControlWindow {
public:
    // ---- IOleObject -------------------------------------------------------
    HRESULT SetClientSite(IOleClientSite* site) override {
        site_ = ComPtr<IOleClientSite>(site);
        return S_OK;
    }
    HRESULT GetClientSite(IOleClientSite** site) override {
        if (!site) return E_POINTER;
        *site = site_.get();
        if (*site) (*site)->AddRef();
        return S_OK;
    }
    HRESULT SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
    HRESULT Close(DWORD) override {
        DestroyControlWindow();
        return S_OK;
    }
    HRESULT SetMoniker(DWORD, IMoniker*) override { return E_NOTIMPL; }
    HRESULT GetMoniker(DWORD, DWORD, IMoniker** m) override {
        if (m) *m = nullptr;
        return E_NOTIMPL;
    }
    HRESULT InitFromData(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
    HRESULT GetClipboardData(DWORD, IDataObject** d) override {
        if (d) *d = nullptr;
        return E_NOTIMPL;
    }
    HRESULT DoVerb(LONG verb, MSG*, IOleClientSite*, LONG, HWND parent, const RECT* pos) override {
        switch (verb) {
        case OLEIVERB_PRIMARY:
        case OLEIVERB_SHOW:
        case OLEIVERB_INPLACEACTIVATE:
        case OLEIVERB_UIACTIVATE:
            if (ControlHwnd() == 0) {
                if (!parent || !pos) return E_INVALIDARG;
                if (!CreateControlWindow(parent, *pos)) return E_FAIL;
            } else if (verb == OLEIVERB_SHOW) {
                ShowWindow(ControlHwnd(), SW_SHOW);
            }
            return S_OK;
        case OLEIVERB_HIDE:
            if (ControlHwnd() != 0) ShowWindow(ControlHwnd(), SW_HIDE);
            return S_OK;
        default: return E_NOTIMPL;
        }
    }
    HRESULT EnumVerbs(IEnumOLEVERB** e) override {
        if (e) *e = nullptr;
        return E_NOTIMPL;
    }
    HRESULT Update() override { return S_OK; }
    HRESULT IsUpToDate() override { return S_OK; }
    HRESULT GetUserClassID(CLSID*) override { return E_NOTIMPL; }
    HRESULT GetUserType(DWORD, LPOLESTR* t) override {
        if (t) *t = nullptr;
        return E_NOTIMPL;
    }
    HRESULT SetExtent(DWORD, SIZE*) override { return E_NOTIMPL; }
    HRESULT GetExtent(DWORD, SIZE*) override { return E_NOTIMPL; }
    HRESULT Advise(IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
    HRESULT Unadvise(DWORD) override { return E_NOTIMPL; }
    HRESULT EnumAdvise(IEnumSTATDATA** e) override {
        if (e) *e = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetMiscStatus(DWORD, DWORD* status) override {
        if (!status) return E_POINTER;
        *status = 0;
        return S_OK;
    }
    HRESULT SetColorScheme(LOGPALETTE*) override { return E_NOTIMPL; }

    // ---- IOleInPlaceObject --------------------------------------------------
    HRESULT GetWindow(HWND* hwnd) override {
        if (!hwnd) return E_POINTER;
        *hwnd = ControlHwnd();
        return *hwnd ? S_OK : E_FAIL;
    }
    HRESULT ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    HRESULT InPlaceDeactivate() override {
        DestroyControlWindow();
        return S_OK;
    }
    HRESULT UIDeactivate() override { return S_OK; }
    HRESULT SetObjectRects(const RECT* pos, const RECT*) override {
        if (!pos) return E_POINTER;
        if (ControlHwnd() != 0)
            MoveWindow(ControlHwnd(), pos->left, pos->top, pos->right - pos->left, pos->bottom - pos->top, TRUE);
        return S_OK;
    }
    HRESULT ReactivateAndUndo() override { return E_NOTIMPL; }

protected:
    void* QueryExtraInterface(REFIID riid) override {
        if (riid == IOleWindow::iid) return static_cast<IOleWindow*>(static_cast<IOleInPlaceObject*>(this));
        return nullptr;
    }
    void FinalRelease() override {
        DestroyControlWindow();
        site_ = nullptr;
    }

private:
    ComPtr<IOleClientSite> site_;
};

}  // namespace zl
