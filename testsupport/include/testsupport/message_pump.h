// The message pumps of the window and thread tests: the calling thread's queue
// run as a host's loop runs it.
#pragma once

#include <functional>

#include "platform/messages.h"
#include "platform/windows.h"

namespace testsupport {

// Runs what the queue of this thread holds until it is empty, at most `limit`
// messages (a window that keeps posting cannot hang a test).
inline void Pump(int limit = 20000) {
    MSG m{};
    for (int i = 0; i < limit && PeekMessageA(&m, 0, 0, 0, PM_REMOVE); ++i) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
}

// Runs this thread's messages until `done` holds, waiting up to `waitMs`
// for more between rounds, at most `rounds` rounds (about 5 s by default).
// False when `done` still does not hold at the end.
inline bool PumpUntil(const std::function<bool()>& done, int rounds = 500, DWORD waitMs = 10) {
    for (int i = 0; i < rounds; ++i) {
        Pump();
        if (done()) return true;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, waitMs, QS_ALLINPUT);
    }
    Pump();
    return done();
}

// The loop of a test's own message thread: dispatches until WM_QUIT.
inline void RunUntilQuit() {
    MSG m{};
    while (GetMessageA(&m, 0, 0, 0)) DispatchMessageA(&m);
}

}  // namespace testsupport
