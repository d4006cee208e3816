// Shared fixture of the toolkit tests: a visible top-level host window on
// the headless window system, a message pump, and a component that records
// the events it receives.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "platform/gdi.h"
#include "platform/messages.h"
#include "platform/windows.h"
#include "testsupport/message_pump.h"
#include "toolkit/component.h"
#include "toolkit/container.h"

namespace toolkit::testing {

inline LRESULT HostProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// Registers a window class of the tests once (later calls find it).
inline bool RegisterTestClass(const char* name, WNDPROC proc) {
    WNDCLASSEXA known{};
    known.cbSize = sizeof known;
    if (GetClassInfoExA(0, name, &known)) return true;
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = proc;
    wc.lpszClassName = name;
    wc.hbrBackground = HBRUSH(COLOR_BTNFACE + 1);
    return RegisterClassExA(&wc) != 0;
}

using testsupport::Pump;

class HostWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(RegisterTestClass("ToolkitTestHost", HostProc));
        host = CreateWindowExA(0, "ToolkitTestHost", "host", WS_POPUP | WS_VISIBLE, kHostX, kHostY, 400, 300, 0, 0,
                               0, nullptr);
        ASSERT_NE(host, 0u);
        Pump();
    }
    void TearDown() override {
        if (IsWindow(host)) DestroyWindow(host);
        Pump();
    }

    static constexpr int kHostX = 100;
    static constexpr int kHostY = 80;
    HWND host = 0;
};

// Records every event type it sees, answering from a per-type table.
class Recorder : public cXComponent {
public:
    int processEvent(ToolkitEvent* e) override {
        if (e != nullptr) {
            types.push_back(e->type);
            events.push_back(*e);
        }
        return cXComponent::processEvent(e);
    }
    int action(ToolkitEvent*) override { return ++actions, actionResult; }
    int mouseDown(ToolkitEvent* e, int, int) override {
        e->consumed = consumeMouseDown;
        return mouseDownResult;
    }
    int keyDown(ToolkitEvent*, int) override { return keyResult; }

    std::vector<int> types;
    std::vector<ToolkitEvent> events;
    int actions = 0;
    int actionResult = 0;
    int consumeMouseDown = 0;
    int mouseDownResult = 0;
    int keyResult = 0;
};

}  // namespace toolkit::testing
