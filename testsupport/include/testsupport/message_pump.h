// The message pump of the window tests: runs what the queue of this thread
// holds until it is empty, at most `limit` messages (a window that keeps
// posting cannot hang a test).
#pragma once

#include "platform/messages.h"
#include "platform/windows.h"

namespace testsupport {

inline void Pump(int limit = 20000) {
    MSG m{};
    for (int i = 0; i < limit && PeekMessageA(&m, 0, 0, 0, PM_REMOVE); ++i) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
}

}  // namespace testsupport
