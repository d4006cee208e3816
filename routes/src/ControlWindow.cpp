// The window class of the route controls (see ControlWindow.h).
#include "ControlWindow.h"

namespace routes {
namespace {

const zl::ControlWindowClass kControlClass{"ZelmarRouteControl", CS_DBLCLKS,
                                           WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN};

}  // namespace

ControlWindow::ControlWindow() : zl::ControlWindow(kControlClass) {}

}  // namespace routes
