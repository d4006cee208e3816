// Helpers of the control tests: a top-level host window, in-place activation
// of a control inside it, pixel probes, an event sink and a tide port whose
// day is given by the test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_port.h"
#include "platform/comobject.h"
#include "platform/dispatch.h"
#include "platform/faults.h"
#include "platform/oleauto.h"
#include "platform/olectl.h"
#include "platform/windows.h"
#include "testsupport/message_pump.h"

namespace ctltest {

using testsupport::Pump;

// A top-level window the controls are activated in.
class HostWindow {
public:
    HostWindow(int width, int height) {
        static bool registered = [] {
            WNDCLASSA wc{};
            wc.lpfnWndProc = &DefWindowProcA;
            wc.lpszClassName = "AlmanacTestHost";
            wc.hbrBackground = HBRUSH(COLOR_WINDOW + 1);
            return RegisterClassA(&wc) != 0;
        }();
        (void)registered;
        hwnd = CreateWindowExA(0, "AlmanacTestHost", "host", WS_POPUP | WS_VISIBLE, 0, 0, width, height, 0, 0, 0,
                               nullptr);
    }
    ~HostWindow() { DestroyWindow(hwnd); }
    HWND hwnd = 0;
};

// Activates a control in place over `rect` of the host and returns its window.
template <class T>
HWND Activate(T* control, HWND host, RECT rect) {
    EXPECT_EQ(control->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, nullptr, 0, host, &rect), S_OK);
    HWND hwnd = 0;
    control->GetWindow(&hwnd);
    Pump();
    return hwnd;
}

inline COLORREF Probe(HWND hwnd, int x, int y) {
    const HDC dc = GetDC(hwnd);
    const COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(hwnd, dc);
    return c;
}

// Counts the events of one dispatch interface and keeps their arguments (first argument first).
class Sink : public zl::ComObject<Sink, IDispatch> {
public:
    struct Call {
        DISPID id;
        std::vector<double> numbers;
        IDispatch* dispatch = nullptr;  // not held
    };
    std::vector<Call> calls;
    HRESULT GetTypeInfoCount(UINT* n) override {
        *n = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT*, EXCEPINFO*, UINT*) override {
        Call c{id, {}, nullptr};
        for (UINT i = p ? p->cArgs : 0; i-- > 0;) {
            const VARIANT& v = p->rgvarg[i];
            if (v.vt == VT_R8) c.numbers.push_back(v.dblVal);
            if (v.vt == VT_DISPATCH) c.dispatch = v.pdispVal;
        }
        calls.push_back(c);
        return S_OK;
    }
};

// Advises a sink on the control's only connection point.
inline DWORD Advise(IUnknown* control, IUnknown* sink, REFIID events) {
    ComPtr<IConnectionPointContainer> cpc = ComPtr<IUnknown>(control).as<IConnectionPointContainer>();
    ComPtr<IConnectionPoint> cp;
    EXPECT_EQ(cpc->FindConnectionPoint(events, cp.put()), S_OK);
    DWORD cookie = 0;
    EXPECT_EQ(cp->Advise(sink, &cookie), S_OK);
    return cookie;
}

// An OLE font of the fixed-metric test face ("ZL Fixed Test"): cells of
// 16 x 8 pixels at 12 points, descent 4.
inline ComPtr<IFont> TestFont() {
    std::u16string face = u"ZL Fixed Test";
    FONTDESC d{sizeof(FONTDESC), face.data(), CY{12 * 10000}, FW_NORMAL, DEFAULT_CHARSET, FALSE, FALSE, FALSE};
    ComPtr<IFont> font;
    OleCreateFontIndirect(&d, IFont::iid, font.put_void());
    return font;
}

}  // namespace ctltest
