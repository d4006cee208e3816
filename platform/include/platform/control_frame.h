// The frame of a windowed ActiveX control: what a host (the "AtlAxWin7"
// window, see olectl.h) needs to site a control, activate it in place and
// size, show, hide and close it. A control class lists the two mixins among
// its interfaces and keeps one ControlFrameState:
//
//     class Ruler : public zl::ComObject<Ruler, zl::DispatchImpl<Ruler, IRuler>, IHostedControl,
//                                        zl::OleObjectImpl<Ruler>, zl::OleInPlaceObjectImpl<Ruler>> {
//     public:
//         static const CLSID& ControlClassId();                   // GetUserClassID
//         zl::ControlFrameState& Frame();                         // the state below
//         HWND CreateControlWindow(HWND parent, const RECT& pos);  // the control's own window
//     };
//
// In-place activation (DoVerb OLEIVERB_INPLACEACTIVATE, UIACTIVATE, SHOW or
// PRIMARY) creates the control's window once, as a child of the host window
// at `pos`, and shows it; OLEIVERB_HIDE hides it; SetObjectRects moves it;
// Close and InPlaceDeactivate destroy it (the control object lives on and can
// be activated again). The control is never windowless. Members a host of
// this system never calls answer E_NOTIMPL.
//
// ControlWindow below is the usual holder of that state and maker of the
// window: a control derives from it and answers the window's messages.
#pragma once

#include "platform/com_ptr.h"
#include "platform/comobject.h"
#include "platform/olectl.h"
#include "platform/windows.h"

namespace zl {

struct ControlFrameState {
    ComPtr<IOleClientSite> site;
    HWND window = 0;  // the control's own window; 0 while not active in place
    HWND parent = 0;  // the host window it was activated in
    RECT pos{};       // the position in the parent's client coordinates
    SIZE extent{};    // the extent the host set (HIMETRIC), handed back as given
};

namespace detail {
template <class Derived>
void DestroyControlWindow(Derived& d) {
    ControlFrameState& f = d.Frame();
    if (HWND w = f.window) {
        f.window = 0;
        DestroyWindow(w);
    }
}

template <class Derived>
HRESULT ActivateInPlace(Derived& d, HWND parent, const RECT* pos) {
    ControlFrameState& f = d.Frame();
    if (pos) f.pos = *pos;
    if (!f.window || !IsWindow(f.window)) {
        if (!parent) return E_INVALIDARG;
        f.parent = parent;
        f.window = d.CreateControlWindow(parent, f.pos);
        if (!f.window) return E_FAIL;
    } else if (pos) {
        MoveWindow(f.window, f.pos.left, f.pos.top, f.pos.right - f.pos.left, f.pos.bottom - f.pos.top, TRUE);
    }
    ShowWindow(f.window, SW_SHOW);
    return S_OK;
}
}  // namespace detail

template <class Derived>
class OleObjectImpl : public IOleObject {
public:
    HRESULT SetClientSite(IOleClientSite* site) override {
        self().Frame().site = ComPtr<IOleClientSite>(site);
        return S_OK;
    }
    HRESULT GetClientSite(IOleClientSite** site) override {
        if (!site) return E_POINTER;
        *site = ComPtr<IOleClientSite>(self().Frame().site).Detach();
        return S_OK;
    }
    HRESULT SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
    HRESULT Close(DWORD) override {
        detail::DestroyControlWindow(self());
        return S_OK;
    }
    HRESULT SetMoniker(DWORD, IMoniker*) override { return E_NOTIMPL; }
    HRESULT GetMoniker(DWORD, DWORD, IMoniker** moniker) override {
        if (moniker) *moniker = nullptr;
        return E_NOTIMPL;
    }
    HRESULT InitFromData(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
    HRESULT GetClipboardData(DWORD, IDataObject** data) override {
        if (data) *data = nullptr;
        return E_NOTIMPL;
    }
    HRESULT DoVerb(LONG verb, MSG*, IOleClientSite* site, LONG, HWND parent, const RECT* pos) override {
        if (site && !self().Frame().site) self().Frame().site = ComPtr<IOleClientSite>(site);
        switch (verb) {
        case OLEIVERB_PRIMARY:
        case OLEIVERB_SHOW:
        case OLEIVERB_INPLACEACTIVATE:
        case OLEIVERB_UIACTIVATE: return detail::ActivateInPlace(self(), parent, pos);
        case OLEIVERB_HIDE:
            if (self().Frame().window) ShowWindow(self().Frame().window, SW_HIDE);
            return S_OK;
        default: return E_NOTIMPL;
        }
    }
    HRESULT EnumVerbs(IEnumOLEVERB** verbs) override {
        if (verbs) *verbs = nullptr;
        return E_NOTIMPL;
    }
    HRESULT Update() override { return S_OK; }
    HRESULT IsUpToDate() override { return S_OK; }
    HRESULT GetUserClassID(CLSID* clsid) override {
        if (!clsid) return E_POINTER;
        *clsid = Derived::ControlClassId();
        return S_OK;
    }
    HRESULT GetUserType(DWORD, LPOLESTR* type) override {
        if (type) *type = nullptr;
        return E_NOTIMPL;
    }
    HRESULT SetExtent(DWORD, SIZE* size) override {
        if (!size) return E_POINTER;
        self().Frame().extent = *size;
        return S_OK;
    }
    HRESULT GetExtent(DWORD, SIZE* size) override {
        if (!size) return E_POINTER;
        *size = self().Frame().extent;
        return S_OK;
    }
    HRESULT Advise(IAdviseSink*, DWORD* connection) override {
        if (connection) *connection = 0;
        return E_NOTIMPL;
    }
    HRESULT Unadvise(DWORD) override { return E_NOTIMPL; }
    HRESULT EnumAdvise(IEnumSTATDATA** e) override {
        if (e) *e = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetMiscStatus(DWORD, DWORD* status) override {
        if (!status) return E_POINTER;
        *status = kControlMiscStatus;
        return S_OK;
    }
    HRESULT SetColorScheme(LOGPALETTE*) override { return E_NOTIMPL; }

private:
    Derived& self() { return static_cast<Derived&>(*this); }
};

template <class Derived>
class OleInPlaceObjectImpl : public IOleInPlaceObject {
public:
    HRESULT GetWindow(HWND* hwnd) override {
        if (!hwnd) return E_POINTER;
        *hwnd = self().Frame().window;
        return *hwnd ? S_OK : E_FAIL;
    }
    HRESULT ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    HRESULT InPlaceDeactivate() override {
        detail::DestroyControlWindow(self());
        return S_OK;
    }
    HRESULT UIDeactivate() override { return S_OK; }
    HRESULT SetObjectRects(const RECT* pos, const RECT*) override {
        if (!pos) return E_POINTER;
        ControlFrameState& f = self().Frame();
        f.pos = *pos;
        if (f.window) MoveWindow(f.window, pos->left, pos->top, pos->right - pos->left, pos->bottom - pos->top, TRUE);
        return S_OK;
    }
    HRESULT ReactivateAndUndo() override { return E_NOTIMPL; }

private:
    Derived& self() { return static_cast<Derived&>(*this); }
};

// How a family of controls' windows look: a window class of their own,
// registered on first use.
struct ControlWindowClass {
    const char* name;
    UINT classStyle = CS_DBLCLKS;
    DWORD windowStyle = WS_CHILD | WS_VISIBLE;
    LPCSTR cursor = nullptr;  // a system cursor (IDC_ARROW) or none
};

// The window half of a control: holds the ControlFrameState, makes the
// control's window (the frame's CreateControlWindow) and hands its messages to
// WindowMessage, from WM_NCCREATE on; after WM_NCDESTROY the window no longer
// reaches the control. Runs on the host's user-interface thread.
class ControlWindow {
public:
    explicit ControlWindow(const ControlWindowClass& cls) : class_(cls) {}
    // A window still there when the base goes no longer reaches the derived
    // handler (already destroyed): it is cut off first. A derived control
    // destroys its window itself while its handler can still run.
    virtual ~ControlWindow();
    ControlWindow(const ControlWindow&) = delete;
    ControlWindow& operator=(const ControlWindow&) = delete;

    ControlFrameState& Frame() { return frame_; }
    // The control's window; 0 while there is none.
    HWND ControlHwnd() const { return frame_.window; }
    // Makes the window as a child of parent at pos (the one there is when it
    // already exists); 0 when that failed.
    HWND CreateControlWindow(HWND parent, const RECT& pos);
    // Destroys the window; its messages still reach the control meanwhile.
    void DestroyControlWindow();

protected:
    // A message of the control's window; *handled false passes it to DefWindowProc.
    virtual LRESULT WindowMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool* handled) = 0;

private:
    static LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

    const ControlWindowClass& class_;
    ControlFrameState frame_;
};

}  // namespace zl
