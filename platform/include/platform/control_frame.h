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
// be activated again). Members a host of this system never calls answer
// E_NOTIMPL.
//
// A control that is invisible at run time declares
// `static constexpr bool kInvisibleAtRunTime = true;` and has no
// CreateControlWindow: in-place activation succeeds without a window,
// GetWindow answers E_FAIL, IViewObject::Draw draws nothing and the misc
// status adds kOleMiscInvisibleAtRunTime.
//
// ControlWindow below is the usual holder of that state and maker of the
// window: a control derives from it and answers the window's messages.
#pragma once

#include <memory>

#include "platform/activex.h"
#include "platform/com_ptr.h"
#include "platform/comobject.h"
#include "platform/olectl.h"
#include "platform/typelib.h"
#include "platform/windows.h"

namespace zl {

// The largest extent a control takes on either side (HIMETRIC): 200,000 is
// about 2 m, 7,559 pixels, beyond any screen; larger ones, and negative ones,
// are refused with E_INVALIDARG wherever they come from.
inline constexpr LONG kMaxControlExtent = 200000;
inline bool IsSaneExtent(const SIZE& size) {
    return size.cx >= 0 && size.cy >= 0 && size.cx <= kMaxControlExtent && size.cy <= kMaxControlExtent;
}

struct ControlFrameState {
    ComPtr<IOleClientSite> site;
    HWND window = 0;  // the control's own window; 0 while not active in place
    HWND parent = 0;  // the host window it was activated in
    RECT pos{};       // the position in the parent's client coordinates
    SIZE extent{};    // the extent the host set (HIMETRIC), handed back as given
};

template <class Derived>
concept InvisibleAtRunTime = requires { requires Derived::kInvisibleAtRunTime; };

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
    if constexpr (InvisibleAtRunTime<Derived>) {
        if (parent) f.parent = parent;
        return S_OK;
    } else {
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
        if (!IsSaneExtent(*size)) return E_INVALIDARG;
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
        if constexpr (InvisibleAtRunTime<Derived>) *status |= kOleMiscInvisibleAtRunTime;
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

// ---------------------------------------------------------------------------
// The standard interfaces of a full ActiveX control, built once for every
// control. A control keeps a zl::StandardControlInterfaces<Derived> and
// answers the rest of its QueryInterface from it:
//
//     zl::StandardControlInterfaces<Ruler> standard_{*this};
//     void* QueryExtraInterface(REFIID riid) override { return standard_.Query(riid); }
//
// It answers, in this order, IViewObjectEx, IViewObject2, IViewObject,
// IOleInPlaceObjectWindowless, IOleWindow (the control's IOleInPlaceObject),
// IOleInPlaceActiveObject, IOleControl, IPersistStreamInit, IPersist,
// ISpecifyPropertyPages, IQuickActivate, IPersistStorage, IDataObject,
// IProvideClassInfo and IProvideClassInfo2 (the interfaces the control's own
// bases answer are found before these):
// - IViewObject::Draw draws the content aspect through the control's own
//   drawing function, `void DrawControl(HDC dc, const RECT& bounds)`, into
//   the caller's device context at `bounds`; a control without one has its
//   window's surface copied (stretched) there; a control invisible at run
//   time draws nothing and succeeds. SetAdvise keeps one sink.
//   GetExtent answers the extent the host set (HIMETRIC).
// - The windowless in-place interface is answered but no control takes
//   window messages through it: OnWindowMessage answers S_FALSE.
// - IOleInPlaceActiveObject::TranslateAccelerator hands the key message to
//   `HRESULT ControlAccelerator(MSG*)` when the control has one (S_OK: taken),
//   else answers S_FALSE.
// - Persistence saves and loads the extent, two little-endian 32-bit values
//   (cx, cy in HIMETRIC), in the stream or in the storage's "Contents"
//   stream; a short stream fails with STG_E_READFAULT and an extent out of
//   range (IsSaneExtent) with E_INVALIDARG, and neither changes anything; a
//   short write is STG_E_WRITEFAULT.
//   IsDirty: S_OK while the extent differs from the one last saved or loaded.
// - ISpecifyPropertyPages answers an empty list.
// - IQuickActivate::QuickActivate sets the client site, the view advise sink
//   and advises the event sink on the connection point of the class's
//   default source interface (its cookie in dwEventCookie), and answers the
//   misc and view status; Set/GetContentExtent set and read the extent.
// - IDataObject renders the content aspect as a bitmap (CF_BITMAP on
//   TYMED_GDI) at the extent's size in pixels (96 per inch; the window's
//   size while the extent is empty; E_OUTOFMEMORY when the bitmap cannot be
//   made), drawn as by IViewObject::Draw; other
//   formats DV_E_FORMATETC, other media DV_E_TYMED, other aspects
//   DV_E_DVASPECT; no data advise (OLE_E_ADVISENOTSUPPORTED).
// - IProvideClassInfo hands out the coclass's type info from the class's
//   type library (the class's TypeLib()); GetGUID the default source interface named there.

inline constexpr HRESULT STG_E_READFAULT = HRESULT(0x8003001Eu);
inline constexpr HRESULT STG_E_WRITEFAULT = HRESULT(0x8003001Du);

// What the standard interfaces ask of their control.
class StandardControlOwner {
public:
    virtual IUnknown* Identity() = 0;
    virtual ControlFrameState& State() = 0;
    virtual IOleObject* OleObject() = 0;
    virtual IOleInPlaceObject* InPlaceObject() = 0;
    virtual const CLSID& ClassId() = 0;
    virtual HRESULT ClassTypeInfo(ITypeInfo** info) = 0;
    // Draws the content into dc at bounds; false when it cannot.
    virtual bool DrawContent(HDC dc, const RECT& bounds) = 0;
    virtual HRESULT Accelerator(MSG* msg) = 0;

protected:
    ~StandardControlOwner() = default;
};

class ControlInterfaces {
public:
    explicit ControlInterfaces(StandardControlOwner& owner);
    ~ControlInterfaces();
    ControlInterfaces(const ControlInterfaces&) = delete;
    ControlInterfaces& operator=(const ControlInterfaces&) = delete;
    // The interface for riid (not AddRef'd), or null.
    void* Query(REFIID riid);

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

// The keys a control with in-place editors keeps from its host's
// accelerators: key-down and key-up of Return, Escape and the page, end,
// home and arrow keys, with Insert and Delete and every WM_CHAR where asked.
// A control made of dialogs asks for the dialog keys: Tab, Shift+Tab, Return
// and Escape pressed inside its dialogs run as IsDialogMessageA runs them.
struct ControlKeys {
    bool insertDelete = false;
    bool characters = false;
    bool dialogKeys = false;
};
// A key message the control keeps is sent unchanged to the window that has
// the focus (a dialog key goes to the outermost dialog around the window it
// was pressed in): S_OK (taken); S_FALSE leaves the message to the host.
HRESULT ForwardControlKeys(const MSG* msg, ControlKeys keys);

// Copies a control window's surface into dc at bounds (stretched); false
// without a window.
bool CopyWindowContent(HWND window, HDC dc, const RECT& bounds);

template <class Derived>
class StandardControlInterfaces final : public StandardControlOwner {
public:
    explicit StandardControlInterfaces(Derived& control) : control_(control), interfaces_(*this) {}
    void* Query(REFIID riid) { return interfaces_.Query(riid); }

private:
    IUnknown* Identity() override { return control_.ControllingUnknown(); }
    ControlFrameState& State() override { return control_.Frame(); }
    IOleObject* OleObject() override { return static_cast<IOleObject*>(&control_); }
    IOleInPlaceObject* InPlaceObject() override { return static_cast<IOleInPlaceObject*>(&control_); }
    const CLSID& ClassId() override { return Derived::ControlClassId(); }
    HRESULT ClassTypeInfo(ITypeInfo** info) override {
        if constexpr (HasTypeLibrary<Derived>)
            return GetLibraryTypeInfo(Derived::TypeLib(), Derived::ControlClassId(), &ThisModule(), info);
        else
            return E_NOTIMPL;
    }
    bool DrawContent(HDC dc, const RECT& bounds) override {
        if constexpr (requires { control_.DrawControl(dc, bounds); }) {
            control_.DrawControl(dc, bounds);
            return true;
        } else if constexpr (InvisibleAtRunTime<Derived>) {
            return true;
        } else {
            return CopyWindowContent(control_.Frame().window, dc, bounds);
        }
    }
    HRESULT Accelerator(MSG* msg) override {
        if constexpr (requires { control_.ControlAccelerator(msg); })
            return control_.ControlAccelerator(msg);
        else
            return S_FALSE;
    }

    Derived& control_;
    ControlInterfaces interfaces_;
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
