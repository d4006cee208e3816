// The host's place for one ActiveX control.  See control_site.h.
#include "control_site.h"

#include <cstdio>

#include "host.h"
#include "host_support.h"
#include "platform/codepage.h"
#include "platform/comrt.h"
#include "platform/olectl.h"

namespace host {

namespace {

// The frame window class hands every message to the default handling; the frame only holds the
// host window.
LRESULT FrameProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

}  // namespace

ControlSite::~ControlSite() {
    // The control's interface is released before DestroyWindow, which also destroys the child host
    // window that holds the control.
    control_ = nullptr;
    if (frame_) DestroyWindow(frame_);
}

bool ControlSite::Create(const char* progId, const char* server, int width, int height) {
    CLSID clsid{};
    const std::u16string wide = zl::Utf8ToUtf16(progId);
    // An unknown ProgID has its server library registered first; the CLSID itself is not used
    // further.
    if (FAILED(CLSIDFromProgID(wide.c_str(), &clsid))) {
        const HRESULT hr = RegisterServer(server);
        if (FAILED(hr)) {
            Failure(std::string("cannot register ") + server, hr);
            return false;
        }
    }
    // The class is registered once per process; a failed registration is not retried and shows up
    // as a failed CreateWindowExA below.
    static const bool registered = [] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = &FrameProc;
        wc.lpszClassName = "ChartHostFrame";
        wc.hbrBackground = HBRUSH(COLOR_BTNFACE + 1);
        return RegisterClassA(&wc) != 0;
    }();
    (void)registered;
    // Needed before an "AtlAxWin7" window can be made; that window creates the control named by
    // its text, progId.
    AtlAxWinInit();
    frame_ = CreateWindowExA(0, "ChartHostFrame", progId, WS_POPUP | WS_VISIBLE, 0, 0, width, height, 0, 0, 0,
                             nullptr);
    // host_ stays 0 when the frame failed, so the check below covers both windows.
    host_ = frame_ ? CreateWindowExA(0, "AtlAxWin7", progId, WS_CHILD | WS_VISIBLE, 0, 0, width, height, frame_, 0,
                                     0, nullptr)
                   : 0;
    if (!host_ || FAILED(AtlAxGetControl(host_, control_.put()))) {
        Failure(std::string("cannot create the control ") + progId);
        return false;
    }
    // Lets the control's posted and paint messages run before the caller uses it.
    Pump();
    return true;
}

void ControlSite::Pump() { PumpMessages(10000); }

bool ControlSite::Save(const std::string& path) {
    // Paints the frame and the control at once, then pumps what the control posted, so SavePng
    // reads a current surface.
    RedrawWindow(frame_, nullptr, 0, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    Pump();
    if (!SavePng(host_, path)) return false;
    std::printf("wrote %s\n", path.c_str());
    return true;
}

}  // namespace host
