// The control window and the OLE in-place interfaces of the route controls
// (see ControlFrame.h).
#include "ControlFrame.h"

namespace marl {
namespace {

constexpr char kControlClass[] = "ZelmarRouteControl";

bool RegisterControlClass(WNDPROC proc) {
    // The static local is initialised only once, so the window class is registered once with the
    // proc of the first call. A failed registration is cached and never tried again.
    static const bool registered = [proc] {
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = proc;
        wc.lpszClassName = kControlClass;
        return RegisterClassExA(&wc) != 0;
    }();
    return registered;
}

}  // namespace

// A derived control destroys its window in its own destructor; one left
// here no longer reaches the (already destroyed) handler.
ControlWindow::~ControlWindow() {
    // GWLP_USERDATA is cleared first, so the messages that DestroyWindow sends find no object and
    // go to DefWindowProcA.
    if (window_ != 0 && IsWindow(window_)) {
        SetWindowLongPtrA(window_, GWLP_USERDATA, 0);
        DestroyWindow(window_);
    }
}

LRESULT ControlWindow::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // WM_NCCREATE carries the this pointer passed to CreateWindowExA. Any message before it finds
    // no object and falls to DefWindowProcA.
    if (msg == WM_NCCREATE) {
        const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        auto* self = static_cast<ControlWindow*>(cs->lpCreateParams);
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, LONG_PTR(self));
        // window_ is set during CreateWindowExA itself, which is why createWindow tests window_
        // rather than the returned handle.
        if (self) self->window_ = hwnd;
    }
    auto* self = reinterpret_cast<ControlWindow*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (self != nullptr) {
        bool handled = false;
        const LRESULT result = self->handleMessage(msg, wParam, lParam, &handled);
        // After WM_NCDESTROY no further message may reach the object. Clearing window_ also lets
        // createWindow make a new window later.
        if (msg == WM_NCDESTROY) {
            SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
            self->window_ = 0;
        }
        if (handled) return result;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

bool ControlWindow::createWindow(HWND parent, const RECT& rect) {
    // An existing window is kept as it is: it is neither moved nor resized to rect.
    if (window_ != 0) return true;
    if (!RegisterControlClass(&ControlWindow::WindowProc)) return false;
    CreateWindowExA(0, kControlClass, "", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, rect.left, rect.top,
                    rect.right - rect.left, rect.bottom - rect.top, parent, 0, 0, this);
    return window_ != 0;
}

void ControlWindow::destroyWindow() {
    // The IsWindow check tolerates a window that was already destroyed elsewhere; window_ is
    // cleared either way.
    if (window_ != 0 && IsWindow(window_)) DestroyWindow(window_);
    window_ = 0;
}

// ---------------------------------------------------------------------------
HRESULT OleObjectImpl::SetClientSite(IOleClientSite* site) {
    // A new site replaces the previous one, and a null site clears it.
    site_ = ComPtr<IOleClientSite>(site);
    return S_OK;
}

HRESULT OleObjectImpl::GetClientSite(IOleClientSite** site) {
    if (!site) return E_POINTER;
    *site = site_.get();
    if (*site) (*site)->AddRef();
    return S_OK;
}

HRESULT OleObjectImpl::Close(DWORD) {
    controlFrame()->destroyWindow();
    return S_OK;
}

HRESULT OleObjectImpl::GetMoniker(DWORD, DWORD, IMoniker** moniker) {
    if (moniker) *moniker = nullptr;
    return E_NOTIMPL;
}

HRESULT OleObjectImpl::GetClipboardData(DWORD, IDataObject** data) {
    if (data) *data = nullptr;
    return E_NOTIMPL;
}

HRESULT OleObjectImpl::DoVerb(LONG verb, MSG*, IOleClientSite* site, LONG, HWND parent, const RECT* pos) {
    // A site passed to DoVerb is kept only when SetClientSite has not already set one.
    if (site && !site_) site_ = ComPtr<IOleClientSite>(site);
    switch (verb) {
        case OLEIVERB_PRIMARY:
        case OLEIVERB_SHOW:
        case OLEIVERB_INPLACEACTIVATE:
        case OLEIVERB_UIACTIVATE: {
            // The activation verbs create the window only once. Later calls only show it and
            // ignore pos.
            if (controlFrame()->window() == 0) {
                if (parent == 0) return E_INVALIDARG;
                RECT r{0, 0, 0, 0};
                // Without pos the window starts as an empty rectangle at 0,0 until SetObjectRects
                // sizes it.
                if (pos) r = *pos;
                if (!controlFrame()->createWindow(parent, r)) return E_FAIL;
            }
            ShowWindow(controlFrame()->window(), SW_SHOW);
            return S_OK;
        }
        case OLEIVERB_HIDE:
            if (controlFrame()->window() != 0) ShowWindow(controlFrame()->window(), SW_HIDE);
            return S_OK;
        // Every other verb, including the negative ones not listed, answers E_NOTIMPL.
        default: return E_NOTIMPL;
    }
}

HRESULT OleObjectImpl::EnumVerbs(IEnumOLEVERB** verbs) {
    if (verbs) *verbs = nullptr;
    return E_NOTIMPL;
}

HRESULT OleObjectImpl::GetMiscStatus(DWORD, DWORD* status) {
    if (!status) return E_POINTER;
    *status = kControlMiscStatus;
    return S_OK;
}

// ---------------------------------------------------------------------------
HRESULT InPlaceObjectImpl::GetWindow(HWND* hwnd) {
    if (!hwnd) return E_POINTER;
    *hwnd = controlFrame()->window();
    // Before activation, or after Close or InPlaceDeactivate, there is no window and the answer is
    // E_FAIL.
    return *hwnd != 0 ? S_OK : E_FAIL;
}

HRESULT InPlaceObjectImpl::InPlaceDeactivate() {
    // The next activating DoVerb creates the window again.
    controlFrame()->destroyWindow();
    return S_OK;
}

HRESULT InPlaceObjectImpl::SetObjectRects(const RECT* pos, const RECT*) {
    if (!pos) return E_POINTER;
    // Without a window the rectangle is dropped and the call still succeeds; it is not remembered
    // for a later creation.
    if (controlFrame()->window() != 0)
        MoveWindow(controlFrame()->window(), pos->left, pos->top, pos->right - pos->left, pos->bottom - pos->top, TRUE);
    return S_OK;
}

}  // namespace marl
