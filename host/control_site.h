// A place for one ActiveX control on the host's screen: a top-level frame
// window with an "AtlAxWin7" host window inside it, which creates the
// control by ProgID and activates it in place, as the host application
// does.  Used by the roads that show the Almanac controls.
#pragma once

#include <string>

#include "platform/com_ptr.h"
#include "platform/windows.h"

namespace host {

class ControlSite {
public:
    ControlSite() = default;
    ~ControlSite();
    ControlSite(const ControlSite&) = delete;
    ControlSite& operator=(const ControlSite&) = delete;

    // Creates the frame and the control (client area width x height); the
    // server of the ProgID is registered first when the ProgID is unknown.
    // False with a message on stderr when anything fails.
    bool Create(const char* progId, const char* server, int width, int height);
    // The control's interface I (null when it has none).
    template <class I>
    ComPtr<I> As() const {
        return control_.as<I>();
    }
    // Runs the posted and paint messages of this thread.
    static void Pump();
    // Paints everything now and writes the control's surface as PNG.
    bool Save(const std::string& path);
    HWND hostWindow() const { return host_; }

private:
    HWND frame_ = 0;
    HWND host_ = 0;
    ComPtr<IUnknown> control_;
};

}  // namespace host
