// The object inspector as the host shows it: created and activated in place
// in a host window (one top-level window for the whole test run).
#pragma once

#include <gtest/gtest.h>

#include "object_inspector.h"
#include "platform/com_ptr.h"
#include "platform/comrt.h"
#include "platform/olectl.h"
#include "platform/windows.h"
#include "testsupport/message_pump.h"

namespace chartinfo {

inline constexpr int kHostWidth = 900, kHostHeight = 640;

inline HWND InspectorHostWindow() {
    static const HRESULT apartment = CoInitialize(nullptr);  // the host's thread is in an apartment
    (void)apartment;
    static const HWND window = CreateWindowExA(0, "Static", "inspector host", WS_POPUP | WS_VISIBLE, 0, 0, kHostWidth,
                                               kHostHeight, 0, 0, 0, nullptr);
    return window;
}

inline ComPtr<ObjectInspector> ActiveInspector() {
    ComPtr<ObjectInspector> inspector;
    EXPECT_EQ(ObjectInspector::CreateObject(nullptr, IXObjectInspector::iid, inspector.put_void()), S_OK);
    ComPtr<IOleObject> ole = inspector.as<IOleObject>();
    const RECT rc{0, 0, kHostWidth, kHostHeight};
    EXPECT_EQ(ole->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, nullptr, 0, InspectorHostWindow(), &rc), S_OK);
    EXPECT_NE(inspector->ControlHwnd(), HWND(0));
    return inspector;
}

}  // namespace chartinfo
