// The frame of the route controls as windowed ActiveX controls: the
// control window (a window class of its own whose messages reach the
// control's handleMessage) and the OLE in-place interfaces through which a
// host window places it (IOleObject: client site, DoVerb, Close;
// IOleInPlaceObject: window and rectangles).
//
// A control derives from ControlWindow and lists OleObjectImpl and
// InPlaceObjectImpl among the interfaces of its zl::ComObject; both reach
// the window through controlFrame(), which the control answers with itself.  The window is
// made at in-place activation (or by createWindow, for a host that gives a
// parent window itself) and destroyed at Close, at InPlaceDeactivate and
// with the control.  Everything runs on the host's user-interface thread.
#pragma once

#include "platform/com_ptr.h"
#include "platform/olectl.h"
#include "platform/windows.h"

namespace marl {

// MiscStatus of the three controls (recompose on resize, can't link,
// insideout, activate when visible, set client site first).
inline constexpr DWORD kControlMiscStatus = 131473;

class ControlWindow {
public:
    ControlWindow() = default;
    virtual ~ControlWindow();
    ControlWindow(const ControlWindow&) = delete;
    ControlWindow& operator=(const ControlWindow&) = delete;

    HWND window() const { return window_; }
    // Makes the control window as a visible child of parent at rect; true
    // when the window exists afterwards.
    bool createWindow(HWND parent, const RECT& rect);
    void destroyWindow();

    // A message of the control window; *handled false passes it to DefWindowProc.
    virtual LRESULT handleMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool* handled) = 0;

private:
    static LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    HWND window_ = 0;
};

class OleObjectImpl : public IOleObject {
public:

    HRESULT SetClientSite(IOleClientSite* site) override;
    HRESULT GetClientSite(IOleClientSite** site) override;
    HRESULT SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
    HRESULT Close(DWORD saveOption) override;
    HRESULT SetMoniker(DWORD, IMoniker*) override { return E_NOTIMPL; }
    HRESULT GetMoniker(DWORD, DWORD, IMoniker** moniker) override;
    HRESULT InitFromData(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
    HRESULT GetClipboardData(DWORD, IDataObject** data) override;
    HRESULT DoVerb(LONG verb, MSG* msg, IOleClientSite* site, LONG index, HWND parent, const RECT* pos) override;
    HRESULT EnumVerbs(IEnumOLEVERB** verbs) override;
    HRESULT Update() override { return S_OK; }
    HRESULT IsUpToDate() override { return S_OK; }
    HRESULT GetUserClassID(CLSID*) override { return E_NOTIMPL; }
    HRESULT GetUserType(DWORD, LPOLESTR*) override { return E_NOTIMPL; }
    HRESULT SetExtent(DWORD, SIZE*) override { return E_NOTIMPL; }
    HRESULT GetExtent(DWORD, SIZE*) override { return E_NOTIMPL; }
    HRESULT Advise(IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
    HRESULT Unadvise(DWORD) override { return E_NOTIMPL; }
    HRESULT EnumAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }
    HRESULT GetMiscStatus(DWORD aspect, DWORD* status) override;
    HRESULT SetColorScheme(LOGPALETTE*) override { return E_NOTIMPL; }

protected:
    // The control's window side.
    virtual ControlWindow* controlFrame() = 0;

private:
    ComPtr<IOleClientSite> site_;
};

class InPlaceObjectImpl : public IOleInPlaceObject {
public:

    HRESULT GetWindow(HWND* hwnd) override;
    HRESULT ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    HRESULT InPlaceDeactivate() override;
    HRESULT UIDeactivate() override { return S_OK; }
    HRESULT SetObjectRects(const RECT* pos, const RECT* clip) override;
    HRESULT ReactivateAndUndo() override { return E_NOTIMPL; }

protected:
    virtual ControlWindow* controlFrame() = 0;
};

}  // namespace marl
