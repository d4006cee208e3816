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

}  // namespace zl
