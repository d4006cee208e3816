// The frame of a windowed ActiveX control, driven by the "AtlAxWin7" host.
#include <gtest/gtest.h>

#include <string>

#include "platform/codepage.h"
#include "platform/comrt.h"
#include "platform/control_frame.h"
#include "platform/guid.h"
#include "platform/oleauto.h"
#include "platform/registry.h"
#include "platform/faults.h"
#include "platform/gdi.h"
#include "temp_folder.h"
#include "testsupport/memory_stream.h"

namespace {

void ControlFrameTest_dummy() {}

constexpr CLSID kClsidFramed{0x5A1E0002, 0x1234, 0x4321, {0x80, 0x01, 0x00, 0x11, 0x22, 0x33, 0x44, 0x66}};

class FramedControl : public zl::ComObject<FramedControl, zl::OleObjectImpl<FramedControl>,
                                           zl::OleInPlaceObjectImpl<FramedControl>> {
public:
    static const CLSID& ControlClassId() { return kClsidFramed; }
    zl::ControlFrameState& Frame() { return frame_; }
    HWND CreateControlWindow(HWND parent, const RECT& pos) {
        ++created;
        return CreateWindowExA(0, "Static", "framed", WS_CHILD, pos.left, pos.top, pos.right - pos.left,
                               pos.bottom - pos.top, parent, 0, 0, nullptr);
    }
    static inline int created = 0;
    // Return, Escape, the navigation keys and characters stay with the control.
    HRESULT ControlAccelerator(MSG* msg) { return zl::ForwardControlKeys(msg, {.characters = true}); }

private:
    void* QueryExtraInterface(REFIID riid) override { return standard_.Query(riid); }
    zl::ControlFrameState frame_;
    zl::StandardControlInterfaces<FramedControl> standard_{*this};
};

// A window inside the control that keeps the focus and counts the keys it gets.
struct KeyCount {
    static inline int keys = 0;
    static LRESULT Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
        if (m == WM_KEYDOWN || m == WM_KEYUP || m == WM_CHAR) ++keys;
        return DefWindowProcA(h, m, w, l);
    }
};

class ControlFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        ComPtr<IClassFactory> factory;
        ASSERT_EQ(zl::CreateClassFactory(&FramedControl::CreateObject<>, &zl::ThisModule(), IClassFactory::iid,
                                         factory.put_void()),
                  S_OK);
        ASSERT_EQ(zl::RegisterClassObject(kClsidFramed, factory.get()), S_OK);
        FramedControl::created = 0;
        parent_ = CreateWindowExA(0, "Static", "", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, 0, 0, 0, nullptr);
    }
    void TearDown() override {
        DestroyWindow(parent_);
        zl::RevokeClassObject(kClsidFramed);
        CoUninitialize();
    }
    // An "AtlAxWin7" window in parent_ hosting the framed control (by its CLSID text).
    HWND HostFramed(ComPtr<IUnknown>* control) {
        LPOLESTR text = nullptr;
        EXPECT_EQ(StringFromCLSID(kClsidFramed, &text), S_OK);
        const std::string name = zl::Utf16ToAnsi(text);
        CoTaskMemFree(text);
        HWND host = CreateWindowExA(0, "AtlAxWin7", name.c_str(), WS_CHILD | WS_VISIBLE, 0, 0, 50, 40, parent_, 0, 0,
                                    nullptr);
        EXPECT_EQ(AtlAxGetControl(host, control->put()), S_OK);
        return host;
    }
    HWND parent_ = 0;
};

TEST_F(ControlFrameTest, HostActivatesSizesHidesAndClosesTheControlWindow) {
    ASSERT_TRUE(AtlAxWinInit());
    ComPtr<IUnknown> control;
    HWND host = HostFramed(&control);
    ASSERT_TRUE(control);
    auto inPlace = control.as<IOleInPlaceObject>();
    ASSERT_TRUE(inPlace);
    HWND window = 0;
    ASSERT_EQ(inPlace->GetWindow(&window), S_OK);
    EXPECT_EQ(FramedControl::created, 1);
    EXPECT_EQ(GetParent(window), host);
    EXPECT_TRUE(IsWindowVisible(window));

    MoveWindow(host, 0, 0, 120, 80, TRUE);
    RECT rc{};
    GetClientRect(window, &rc);
    EXPECT_EQ(rc.right, 120);
    EXPECT_EQ(rc.bottom, 80);

    ShowWindow(host, SW_HIDE);
    EXPECT_FALSE(GetWindowLongA(window, GWL_STYLE) & WS_VISIBLE);

    auto ole = control.as<IOleObject>();
    CLSID clsid{};
    EXPECT_EQ(ole->GetUserClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, kClsidFramed);
    DWORD misc = 0;
    EXPECT_EQ(ole->GetMiscStatus(1, &misc), S_OK);
    EXPECT_EQ(misc, 131473u);

    DestroyWindow(host);  // closes the control: its window goes with it
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(inPlace->GetWindow(&window), E_FAIL);
    // The object outlives its window and can be activated again.
    RECT pos{0, 0, 30, 20};
    EXPECT_EQ(ole->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, nullptr, 0, parent_, &pos), S_OK);
    EXPECT_EQ(FramedControl::created, 2);
    EXPECT_EQ(ole->Close(OLECLOSE_NOSAVE), S_OK);
}

// The loop of a host: each message offered to the hosted control first.
int RunHostLoop() {
    int taken = 0;
    MSG m{};
    while (PeekMessageA(&m, 0, 0, 0, PM_REMOVE)) {
        if (AtlAxPreTranslateMessage(&m)) {
            ++taken;
            continue;
        }
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
    return taken;
}

TEST_F(ControlFrameTest, KeysPostedInsideAHostedControlGoThroughItsAcceleratorTranslation) {
    ComPtr<IUnknown> control;
    HWND host = HostFramed(&control);
    ASSERT_TRUE(control);
    HWND window = 0;
    ASSERT_EQ(control.as<IOleInPlaceObject>()->GetWindow(&window), S_OK);
    WNDCLASSA wc{};
    wc.lpfnWndProc = &KeyCount::Proc;
    wc.lpszClassName = "KeyCountEditor";
    RegisterClassA(&wc);
    HWND editor = CreateWindowExA(0, "KeyCountEditor", "", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, window, 0, 0, nullptr);
    HWND outside = CreateWindowExA(0, "KeyCountEditor", "", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, parent_, 0, 0, nullptr);
    SetFocus(editor);

    struct Case {
        HWND target;
        UINT message;
        WPARAM key;
        int taken;    // by the control's accelerator translation
        int arrived;  // key messages the window got: once, forwarded or dispatched (and its WM_CHAR)
    } cases[] = {
        {editor, WM_KEYDOWN, VK_RETURN, 1, 1}, {editor, WM_KEYUP, VK_ESCAPE, 1, 1}, {editor, WM_KEYDOWN, VK_DOWN, 1, 1},
        {editor, WM_CHAR, 'a', 1, 1},          {editor, WM_KEYDOWN, VK_F2, 0, 1},    {editor, WM_KEYDOWN, VK_DELETE, 0, 1},
        {outside, WM_KEYDOWN, VK_RETURN, 0, 2},  // in no hosted control: the host's own, translated
    };
    for (const Case& c : cases) {
        KeyCount::keys = 0;
        ASSERT_TRUE(PostMessageA(c.target, c.message, c.key, 0));
        EXPECT_EQ(RunHostLoop(), c.taken) << c.message << " " << c.key;
        EXPECT_EQ(KeyCount::keys, c.arrived) << c.message << " " << c.key;
    }
    // Not a key: never offered.
    MSG paint{window, WM_PAINT, 0, 0, 0, {}};
    EXPECT_FALSE(AtlAxPreTranslateMessage(&paint));
    DestroyWindow(outside);
    DestroyWindow(host);
}

TEST_F(ControlFrameTest, ActivationWithoutAParentIsRefused) {
    auto control = FramedControl::MakeObject();
    ASSERT_TRUE(control);
    auto* ole = static_cast<IOleObject*>(control.get());
    EXPECT_EQ(ole->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, nullptr, 0, 0, nullptr), E_INVALIDARG);
    EXPECT_EQ(ole->DoVerb(99, nullptr, nullptr, 0, parent_, nullptr), E_NOTIMPL);
    EXPECT_EQ(FramedControl::created, 0);
}

// An extent is checked wherever it comes from: the host, quick activation or
// a persisted stream; a refused one leaves the last good extent in place.
TEST_F(ControlFrameTest, NegativeAndAbsurdExtentsAreRefused) {
    ComPtr<IOleObject> control;
    ASSERT_EQ(CoCreateInstance(kClsidFramed, nullptr, CLSCTX_INPROC_SERVER, IOleObject::iid, control.put_void()), S_OK);
    auto quick = control.as<IQuickActivate>();
    auto persist = control.as<IPersistStreamInit>();
    ASSERT_TRUE(quick && persist);
    const SIZE good{2540, 1270};
    SIZE size = good;
    ASSERT_EQ(control->SetExtent(DVASPECT_CONTENT, &size), S_OK);
    // From the stream: cx, cy as little-endian 32-bit values.
    auto load = [&](SIZE extent) {
        auto stream = testsupport::MemoryStream::MakeObject();
        for (LONG v : {extent.cx, extent.cy})
            for (int i = 0; i < 4; ++i) stream->bytes.push_back(BYTE(uint32_t(v) >> (8 * i)));
        return persist->Load(stream.get());
    };
    struct Case {
        const char* what;
        SIZE extent;
        HRESULT hr;
    };
    const Case cases[] = {
        {"negative width", {-1, 100}, E_INVALIDARG},
        {"negative height", {100, -2540}, E_INVALIDARG},
        {"2,147,483,647", {0x7FFFFFFF, 0x7FFFFFFF}, E_INVALIDARG},
        {"400,000 (0.9 GB of bitmap)", {400000, 400000}, E_INVALIDARG},
        {"just beyond the largest", {zl::kMaxControlExtent + 1, 10}, E_INVALIDARG},
        {"empty", {0, 0}, S_OK},
        {"the largest", {zl::kMaxControlExtent, zl::kMaxControlExtent}, S_OK},
    };
    for (const Case& c : cases) {
        for (int source = 0; source < 3; ++source) {
            size = good;
            ASSERT_EQ(control->SetExtent(DVASPECT_CONTENT, &size), S_OK);
            SIZE given = c.extent;
            const HRESULT hr = source == 0   ? control->SetExtent(DVASPECT_CONTENT, &given)
                               : source == 1 ? quick->SetContentExtent(&given)
                                             : load(c.extent);
            EXPECT_EQ(hr, c.hr) << c.what << " from source " << source;
            SIZE now{};
            ASSERT_EQ(control->GetExtent(DVASPECT_CONTENT, &now), S_OK);
            const SIZE want = c.hr == S_OK ? c.extent : good;
            EXPECT_EQ(now.cx, want.cx) << c.what << " from source " << source;
            EXPECT_EQ(now.cy, want.cy) << c.what << " from source " << source;
        }
    }
}

// A bitmap that cannot be made fails GetData instead of handing back nothing.
TEST_F(ControlFrameTest, DataWithoutABitmapFails) {
    ComPtr<IOleObject> control;
    ASSERT_EQ(CoCreateInstance(kClsidFramed, nullptr, CLSCTX_INPROC_SERVER, IOleObject::iid, control.put_void()), S_OK);
    SIZE size{2540, 2540};
    ASSERT_EQ(control->SetExtent(DVASPECT_CONTENT, &size), S_OK);
    auto data = control.as<IDataObject>();
    ASSERT_TRUE(data);
    FORMATETC format{CF_BITMAP, nullptr, DVASPECT_CONTENT, -1, TYMED_GDI};
    STGMEDIUM medium{};
    zl::faults::Arm("gdi.bitmap", 0);
    EXPECT_EQ(data->GetData(&format, &medium), E_OUTOFMEMORY);
    EXPECT_EQ(medium.hBitmap, HBITMAP(0));
    zl::faults::Reset();
    // With the bitmap made, drawing is tried (this control has no window to draw).
    EXPECT_EQ(data->GetData(&format, &medium), VIEW_E_DRAW);
}

// A stream that takes only part of the extent is a write fault.
TEST_F(ControlFrameTest, AShortWriteIsAWriteFault) {
    ComPtr<IPersistStreamInit> persist;
    ASSERT_EQ(CoCreateInstance(kClsidFramed, nullptr, CLSCTX_INPROC_SERVER, IPersistStreamInit::iid,
                               persist.put_void()),
              S_OK);
    auto stream = testsupport::MemoryStream::MakeObject();
    stream->room = 5;
    EXPECT_EQ(persist->Save(stream.get(), TRUE), zl::STG_E_WRITEFAULT);
    stream->room = SIZE_MAX;
    stream->at = 0;
    EXPECT_EQ(persist->Save(stream.get(), TRUE), S_OK);
    EXPECT_EQ(stream->bytes.size(), 8u);
}

TEST(ControlRegistration, WritesTheControlKeys) {
    TempFolder store;
    zl::SetRegistryStorePath(store.path().c_str());
    const zl::ControlClass controls[] = {
        {&kClsidFramed, "Test.Framed.1", 101, zl::kControlMiscStatus, true, true, true, "1.0"}};
    ASSERT_EQ(zl::RegisterControlClasses(controls, reinterpret_cast<const void*>(&ControlFrameTest_dummy)), S_OK);
    auto value = [](const std::string& path) {
        HKEY key = 0;
        if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return std::string("<none>");
        char buf[512] = {};
        DWORD size = sizeof buf - 1, type = 0;
        const LONG r = RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
        RegCloseKey(key);
        return r == ERROR_SUCCESS ? std::string(buf) : std::string("<empty>");
    };
    const std::string key = "CLSID\\" + zl::GuidToString(kClsidFramed);
    EXPECT_EQ(value(key + "\\Control"), "<empty>");
    EXPECT_EQ(value(key + "\\Programmable"), "<empty>");
    EXPECT_EQ(value(key + "\\Insertable"), "<empty>");
    EXPECT_EQ(value("Test.Framed.1\\Insertable"), "<empty>");
    EXPECT_EQ(value(key + "\\MiscStatus"), "0");
    EXPECT_EQ(value(key + "\\MiscStatus\\1"), "131473");
    EXPECT_EQ(value(key + "\\Version"), "1.0");
    const std::string bitmap = value(key + "\\ToolboxBitmap32");
    EXPECT_NE(bitmap.find(", 101"), std::string::npos) << bitmap;
    zl::SetRegistryStorePath(nullptr);
}

}  // namespace
