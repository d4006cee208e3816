// The frame of a windowed ActiveX control, driven by the "AtlAxWin7" host.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/codepage.h"
#include "platform/comrt.h"
#include "platform/connpoint.h"
#include "platform/control_frame.h"
#include "platform/guid.h"
#include "platform/memory_stream.h"
#include "platform/oleauto.h"
#include "platform/registry.h"
#include "platform/typelib.h"
#include "platform/faults.h"
#include "platform/gdi.h"
#include "temp_folder.h"
#include "testsupport/key_counter.h"
#include "testsupport/memory_storage.h"

namespace {

// Empty function whose address is handed to RegisterControlClasses at the registration test as a
// pointer into this module's code.
void ControlFrameTest_dummy() {}

// The three ids below differ only in their first field: the coclass, its event dispatch interface
// and the library that describes both.
constexpr CLSID kClsidFramed{0x5A1E0002, 0x1234, 0x4321, {0x80, 0x01, 0x00, 0x11, 0x22, 0x33, 0x44, 0x66}};
constexpr IID kDiidFramedEvents{0x5A1E0003, 0x1234, 0x4321, {0x80, 0x01, 0x00, 0x11, 0x22, 0x33, 0x44, 0x66}};
constexpr GUID kLibidFramed{0x5A1E0004, 0x1234, 0x4321, {0x80, 0x01, 0x00, 0x11, 0x22, 0x33, 0x44, 0x66}};

// The control's library: its coclass with the event interface as its default source.
const zl::TypeLibInterface kFramedInterfaces[] = {
    {&kDiidFramedEvents, "_FramedEvents", nullptr, zl::InterfaceKind::Dispatch, nullptr},
};
// The coclass names kDiidFramedEvents as its default source, which the class information and quick
// activation tests expect back.
const zl::TypeLibCoClass kFramedCoClasses[] = {
    {&kClsidFramed, "Framed", "Framed Class", nullptr, &kDiidFramedEvents, true},
};
const zl::TypeLibrary kFramedLibrary{&kLibidFramed, "FramedLib", 1, 0, nullptr, kFramedInterfaces, kFramedCoClasses};

// The test control: the OLE object, in-place object and connection point bases come from the
// platform, and this class supplies the class id, the type library, the frame state and the window
// they use.
class FramedControl : public zl::ComObject<FramedControl, zl::OleObjectImpl<FramedControl>,
                                           zl::OleInPlaceObjectImpl<FramedControl>, zl::ConnectionPointContainerImpl> {
public:
    // events_ is a member, so it is constructed before this body runs; registering it here lets
    // FindConnectionPoint and QuickActivate find the kDiidFramedEvents point.
    FramedControl() { AddConnectionPoint(&events_); }
    static const zl::TypeLibrary& TypeLib() { return kFramedLibrary; }
    static const CLSID& ControlClassId() { return kClsidFramed; }
    // Returned by reference, so changes made through it land in this object's own frame_.
    zl::ControlFrameState& Frame() { return frame_; }
    // Counts each window made and creates a child Static of `parent` sized from `pos`: {0,0,30,20}
    // gives a 30 by 20 window at 0,0. No WS_VISIBLE is passed here.
    HWND CreateControlWindow(HWND parent, const RECT& pos) {
        ++created;
        return CreateWindowExA(0, "Static", "framed", WS_CHILD, pos.left, pos.top, pos.right - pos.left,
                               pos.bottom - pos.top, parent, 0, 0, nullptr);
    }
    // Shared by every instance and never reset by the class itself, so SetUp zeroes it before each
    // test.
    static inline int created = 0;
    // Return, Escape, the navigation keys and characters stay with the control.
    HRESULT ControlAccelerator(MSG* msg) { return zl::ForwardControlKeys(msg, {.characters = true}); }

private:
    // Interfaces the bases do not answer are looked up in standard_, which the identity test
    // expects to answer with this object's one IUnknown.
    void* QueryExtraInterface(REFIID riid) override { return standard_.Query(riid); }
    zl::ControlFrameState frame_;
    // Declared after frame_ and before standard_; members are built in this order, so both exist
    // before the constructor body uses events_.
    zl::ConnectionPoint events_{this, kDiidFramedEvents};
    zl::StandardControlInterfaces<FramedControl> standard_{*this};
};

// A host's event sink for the control's (memberless) event interface.
class EventSink final : public zl::ComObject<EventSink, IDispatch> {
public:
    // The event interface has no members, so the type information calls are refused and Invoke
    // accepts anything with S_OK.
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return S_OK; }

private:
    // Answers the control's event IID with its IDispatch, so a query for the source interface on
    // the sink succeeds.
    void* QueryExtraInterface(REFIID riid) override {
        return riid == kDiidFramedEvents ? static_cast<IDispatch*>(this) : nullptr;
    }
};

class ControlFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Apartment-threaded COM must be up before the class object is registered or any instance
        // is created.
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        ComPtr<IClassFactory> factory;
        // The factory builds FramedControl through CreateObject<> and is tied to this module.
        ASSERT_EQ(zl::CreateClassFactory(&FramedControl::CreateObject<>, &zl::ThisModule(), IClassFactory::iid,
                                         factory.put_void()),
                  S_OK);
        // Once registered, CoCreateInstance and the host window resolve kClsidFramed to this
        // factory until TearDown revokes it.
        ASSERT_EQ(zl::RegisterClassObject(kClsidFramed, factory.get()), S_OK);
        // The counter is static, so a count left by an earlier test would break the expected 1 and
        // 2.
        FramedControl::created = 0;
        // Visible 300 by 200 popup that parents every host window and is the parent given to
        // DoVerb.
        parent_ = CreateWindowExA(0, "Static", "", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, 0, 0, 0, nullptr);
    }
    // Runs in reverse of SetUp: the parent and any hosted windows go before the class object is
    // revoked and COM is shut down.
    void TearDown() override {
        DestroyWindow(parent_);
        zl::RevokeClassObject(kClsidFramed);
        CoUninitialize();
    }
    // An "AtlAxWin7" window in parent_ hosting the framed control (by its CLSID text).
    HWND HostFramed(ComPtr<IUnknown>* control) {
        LPOLESTR text = nullptr;
        // StringFromCLSID allocates with the task allocator, so the text is converted to ANSI
        // first and then freed with CoTaskMemFree.
        EXPECT_EQ(StringFromCLSID(kClsidFramed, &text), S_OK);
        const std::string name = zl::Utf16ToAnsi(text);
        CoTaskMemFree(text);
        // The host window's name is the CLSID text, which is how the control to create is named.
        // The host starts at 50 by 40.
        HWND host = CreateWindowExA(0, "AtlAxWin7", name.c_str(), WS_CHILD | WS_VISIBLE, 0, 0, 50, 40, parent_, 0, 0,
                                    nullptr);
        // EXPECT rather than ASSERT, because this helper returns a value; callers check `control`
        // themselves.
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

    // The control window follows the host's client area: resizing the host to 120 by 80 gives the
    // control a 120 by 80 client rectangle.
    MoveWindow(host, 0, 0, 120, 80, TRUE);
    RECT rc{};
    GetClientRect(window, &rc);
    EXPECT_EQ(rc.right, 120);
    EXPECT_EQ(rc.bottom, 80);

    // The style bit is checked rather than IsWindowVisible, because a hidden parent makes
    // IsWindowVisible false for the child whatever its own style.
    ShowWindow(host, SW_HIDE);
    EXPECT_FALSE(GetWindowLongA(window, GWL_STYLE) & WS_VISIBLE);

    auto ole = control.as<IOleObject>();
    CLSID clsid{};
    EXPECT_EQ(ole->GetUserClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, kClsidFramed);
    DWORD misc = 0;
    // Aspect 1 is DVASPECT_CONTENT; the expected value matches the MiscStatus\1 value written by
    // the registration test.
    EXPECT_EQ(ole->GetMiscStatus(1, &misc), S_OK);
    EXPECT_EQ(misc, 131473u);

    // Destroying the host takes the control window with it, and GetWindow then reports E_FAIL.
    DestroyWindow(host);  // closes the control: its window goes with it
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(inPlace->GetWindow(&window), E_FAIL);
    // The object outlives its window and can be activated again.
    RECT pos{0, 0, 30, 20};
    // The object is still alive, so DoVerb with parent_ and a rectangle makes a second window,
    // taking the count to 2.
    EXPECT_EQ(ole->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, nullptr, 0, parent_, &pos), S_OK);
    EXPECT_EQ(FramedControl::created, 2);
    // Closing removes the second window before TearDown destroys parent_.
    EXPECT_EQ(ole->Close(OLECLOSE_NOSAVE), S_OK);
}

// The loop of a host: each message offered to the hosted control first.
int RunHostLoop() {
    // Drains the queue without waiting and counts the messages AtlAxPreTranslateMessage consumed;
    // a consumed message is neither translated nor dispatched.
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
    // One counter sits inside the control window and one directly in parent_, outside any hosted
    // control.
    HWND editor = zltest::MakeKeyCounter(window);
    HWND outside = zltest::MakeKeyCounter(parent_);
    // Focus inside the control window places the posted keys in the hosted control's focus path.
    SetFocus(editor);

    // For a taken key, `arrived` is 1 because the control forwards it once and TranslateMessage
    // never runs, so no WM_CHAR follows. The outside Return is dispatched and also translated,
    // giving 2.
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
        // Counts are cleared per case, so each expectation sees only its own posted message and
        // anything derived from it.
        zltest::ResetKeyCount(c.target);
        ASSERT_TRUE(PostMessageA(c.target, c.message, c.key, 0));
        EXPECT_EQ(RunHostLoop(), c.taken) << c.message << " " << c.key;
        EXPECT_EQ(zltest::KeysCounted(c.target), c.arrived) << c.message << " " << c.key;
    }
    // Not a key: never offered.
    MSG paint{window, WM_PAINT, 0, 0, 0, {}};
    // A message that is not a key is not offered to the control, so this returns false.
    EXPECT_FALSE(AtlAxPreTranslateMessage(&paint));
    DestroyWindow(outside);
    DestroyWindow(host);
}

TEST_F(ControlFrameTest, ActivationWithoutAParentIsRefused) {
    // Made directly, not through the registered factory, so no host has sited it.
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
    // Reset before every attempt, so a refused extent can be recognised by this value remaining.
    const SIZE good{2540, 1270};
    SIZE size = good;
    ASSERT_EQ(control->SetExtent(DVASPECT_CONTENT, &size), S_OK);
    // From the stream: cx, cy as little-endian 32-bit values.
    auto load = [&](SIZE extent) {
        std::vector<BYTE> bytes;
        for (LONG v : {extent.cx, extent.cy})
            for (int i = 0; i < 4; ++i) bytes.push_back(BYTE(uint32_t(v) >> (8 * i)));
        return persist->Load(zl::MemoryStream::MakeObject(std::move(bytes)).get());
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
    // Each case is fed through SetExtent (0), SetContentExtent (1) and a stream Load (2), each
    // starting from `good`.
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
            // A refused extent must leave `good`; an accepted one must read back exactly.
            const SIZE want = c.hr == S_OK ? c.extent : good;
            EXPECT_EQ(now.cx, want.cx) << c.what << " from source " << source;
            EXPECT_EQ(now.cy, want.cy) << c.what << " from source " << source;
        }
    }
}

// A bitmap that cannot be made fails GetData instead of handing back nothing.
// The data is a bitmap of the content on a GDI medium and nothing else; it
// fails without a bitmap.
TEST_F(ControlFrameTest, DataIsABitmapOnlyAndFailsWithoutOne) {
    ComPtr<IOleObject> control;
    ASSERT_EQ(CoCreateInstance(kClsidFramed, nullptr, CLSCTX_INPROC_SERVER, IOleObject::iid, control.put_void()), S_OK);
    SIZE size{2540, 2540};
    ASSERT_EQ(control->SetExtent(DVASPECT_CONTENT, &size), S_OK);
    auto data = control.as<IDataObject>();
    ASSERT_TRUE(data);
    // The only format accepted: CF_BITMAP, content aspect, GDI medium. Each of the three others
    // differs from it in a single field, which selects the error expected.
    FORMATETC format{CF_BITMAP, nullptr, DVASPECT_CONTENT, -1, TYMED_GDI};
    FORMATETC text{CF_TEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    FORMATETC globalBitmap{CF_BITMAP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    FORMATETC icon{CF_BITMAP, nullptr, DVASPECT_ICON, -1, TYMED_GDI};
    STGMEDIUM medium{};
    EXPECT_EQ(data->GetData(&text, &medium), DV_E_FORMATETC);
    EXPECT_EQ(data->QueryGetData(&globalBitmap), DV_E_TYMED);
    EXPECT_EQ(data->QueryGetData(&icon), DV_E_DVASPECT);
    EXPECT_EQ(data->QueryGetData(&format), S_OK);
    // Arms a fault on the bitmap creation point so GetData reports E_OUTOFMEMORY and leaves the
    // medium's handle null.
    zl::faults::Arm("gdi.bitmap", 0);
    EXPECT_EQ(data->GetData(&format, &medium), E_OUTOFMEMORY);
    EXPECT_EQ(medium.hBitmap, HBITMAP(0));
    // Cleared before the next call, so the bitmap is made and the failure moves on to drawing.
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
    auto stream = zl::MemoryStream::MakeObject();
    // The write fault takes part of the data yet reports S_OK, so Save itself must notice the
    // short count.
    zl::faults::Arm("stream.write", 0, S_OK);  // takes half and says nothing
    EXPECT_EQ(persist->Save(stream.get(), TRUE), zl::STG_E_WRITEFAULT);
    zl::faults::Reset();
    // Rewound so the successful save starts at offset 0; the expected size of 8 is two 32-bit
    // values.
    stream->Seek(0, STREAM_SEEK_SET, nullptr);
    EXPECT_EQ(persist->Save(stream.get(), TRUE), S_OK);
    EXPECT_EQ(stream->Bytes().size(), 8u);
}

// Every standard interface answers, each with the control's one identity.
TEST_F(ControlFrameTest, EveryStandardInterfaceAnswersWithTheControlsIdentity) {
    ComPtr<IUnknown> identity;
    ASSERT_EQ(CoCreateInstance(kClsidFramed, nullptr, CLSCTX_INPROC_SERVER, IUnknown::iid, identity.put_void()), S_OK);
    const IID* list[] = {&IViewObjectEx::iid, &IViewObject2::iid, &IViewObject::iid,
                         &IOleInPlaceObjectWindowless::iid, &IOleInPlaceObject::iid, &IOleWindow::iid,
                         &IOleInPlaceActiveObject::iid, &IOleControl::iid, &IOleObject::iid,
                         &IPersistStreamInit::iid, &IPersist::iid, &IConnectionPointContainer::iid,
                         &ISpecifyPropertyPages::iid, &IQuickActivate::iid, &IPersistStorage::iid,
                         &IDataObject::iid, &IProvideClassInfo::iid, &IProvideClassInfo2::iid};
    for (const IID* iid : list) {
        ComPtr<IUnknown> p;
        ASSERT_EQ(identity->QueryInterface(*iid, p.put_void()), S_OK) << zl::GuidToString(*iid);
        // Comparing the IUnknown obtained from each interface with the original checks COM
        // identity, not just that the query succeeded.
        EXPECT_EQ(p.as<IUnknown>().get(), identity.get()) << zl::GuidToString(*iid);
    }
    // Pre-filled with 5 and null, so a result of 0 shows GetPages overwrote the count.
    CAUUID pages{5, nullptr};
    EXPECT_EQ(identity.as<ISpecifyPropertyPages>()->GetPages(&pages), S_OK);
    EXPECT_EQ(pages.cElems, 0u);
}

// The extent is what persists: eight bytes (width, height in HIMETRIC) in a
// stream or in the storage's stream; a short stream changes nothing.
TEST_F(ControlFrameTest, TheExtentPersistsThroughAStreamAndAStorage) {
    ComPtr<IOleObject> ole;
    ASSERT_EQ(CoCreateInstance(kClsidFramed, nullptr, CLSCTX_INPROC_SERVER, IOleObject::iid, ole.put_void()), S_OK);
    const SIZEL extent{1270, 635};
    ASSERT_EQ(ole->SetExtent(DVASPECT_CONTENT, const_cast<SIZEL*>(&extent)), S_OK);
    ComPtr<IPersistStreamInit> persist = ole.as<IPersistStreamInit>();
    CLSID clsid{};
    EXPECT_EQ(persist->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, kClsidFramed);
    // A fresh SetExtent makes the object dirty; Save with TRUE clears it, and another SetExtent
    // sets it again.
    EXPECT_EQ(persist->IsDirty(), S_OK);
    auto stream = zl::MemoryStream::MakeObject();
    ASSERT_EQ(persist->Save(stream.get(), TRUE), S_OK);
    EXPECT_EQ(stream->Bytes(), (std::vector<BYTE>{0xF6, 0x04, 0, 0, 0x7B, 0x02, 0, 0}));
    EXPECT_EQ(persist->IsDirty(), S_FALSE);
    SIZEL other{10, 20};
    ole->SetExtent(DVASPECT_CONTENT, &other);
    EXPECT_EQ(persist->IsDirty(), S_OK);
    stream->Seek(0, STREAM_SEEK_SET, nullptr);
    ASSERT_EQ(persist->Load(stream.get()), S_OK);
    SIZEL back{};
    ole->GetExtent(DVASPECT_CONTENT, &back);
    EXPECT_EQ(std::make_pair(back.cx, back.cy), std::make_pair(extent.cx, extent.cy));

    ole->SetExtent(DVASPECT_CONTENT, &other);
    // Truncated to 5 bytes, fewer than the 8 stored, so Load fails with STG_E_READFAULT and the
    // extent set just before stays.
    stream->SetSize(5);
    stream->Seek(0, STREAM_SEEK_SET, nullptr);
    EXPECT_EQ(persist->Load(stream.get()), zl::STG_E_READFAULT);
    ole->GetExtent(DVASPECT_CONTENT, &back);
    EXPECT_EQ(std::make_pair(back.cx, back.cy), std::make_pair(other.cx, other.cy));

    ole->SetExtent(DVASPECT_CONTENT, const_cast<SIZEL*>(&extent));
    auto storage = testsupport::MemoryStorage::MakeObject();
    ComPtr<IPersistStorage> persistStorage = ole.as<IPersistStorage>();
    // The same eight bytes go through the storage's stream; loading them back undoes the SetExtent
    // made after the save.
    ASSERT_EQ(persistStorage->Save(storage.get(), FALSE), S_OK);
    ole->SetExtent(DVASPECT_CONTENT, &other);
    ASSERT_EQ(persistStorage->Load(storage.get()), S_OK);
    ole->GetExtent(DVASPECT_CONTENT, &back);
    EXPECT_EQ(std::make_pair(back.cx, back.cy), std::make_pair(extent.cx, extent.cy));
}

// The class information comes from the class's library: the coclass and its
// default source interface.
TEST_F(ControlFrameTest, ClassInformationComesFromTheClasssLibrary) {
    ComPtr<IProvideClassInfo2> info;
    ASSERT_EQ(CoCreateInstance(kClsidFramed, nullptr, CLSCTX_INPROC_SERVER, IProvideClassInfo2::iid, info.put_void()),
              S_OK);
    GUID source{};
    EXPECT_EQ(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &source), S_OK);
    EXPECT_EQ(source, kDiidFramedEvents);
    ComPtr<ITypeInfo> coclass;
    ASSERT_EQ(info->GetClassInfo(coclass.put()), S_OK);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(coclass->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->guid, kClsidFramed);
    EXPECT_EQ(attr->typekind, TKIND_COCLASS);
    // The attribute block belongs to the type info and is handed back after use.
    coclass->ReleaseTypeAttr(attr);
}

// Quick activation sites the control, advises the host's sink on the default
// source interface and answers the misc status; the content extent follows.
TEST_F(ControlFrameTest, QuickActivationAdvisesTheSinkAndSetsTheExtent) {
    ComPtr<IQuickActivate> quick;
    ASSERT_EQ(CoCreateInstance(kClsidFramed, nullptr, CLSCTX_INPROC_SERVER, IQuickActivate::iid, quick.put_void()),
              S_OK);
    auto sink = EventSink::MakeObject();
    QACONTAINER container{};
    // Both structures carry their own size; QuickActivate with a null QACONTROL is refused with
    // E_POINTER before anything else.
    container.cbSize = sizeof container;
    container.pUnkEventSink = static_cast<IDispatch*>(sink.get());
    QACONTROL control{};
    control.cbSize = sizeof control;
    EXPECT_EQ(quick->QuickActivate(&container, nullptr), E_POINTER);
    ASSERT_EQ(quick->QuickActivate(&container, &control), S_OK);
    EXPECT_NE(control.dwEventCookie, 0u);
    EXPECT_EQ(control.dwMiscStatus, zl::kControlMiscStatus);
    ComPtr<IConnectionPoint> point;
    ASSERT_EQ(quick.as<IConnectionPointContainer>()->FindConnectionPoint(kDiidFramedEvents, point.put()), S_OK);
    // Unadvise succeeds only for a cookie this point issued, which proves the sink was advised on
    // kDiidFramedEvents.
    EXPECT_EQ(point->Unadvise(control.dwEventCookie), S_OK);  // the sink was advised there
    SIZEL content{1234, 567};
    EXPECT_EQ(quick->SetContentExtent(&content), S_OK);
    SIZEL back{};
    EXPECT_EQ(quick->GetContentExtent(&back), S_OK);
    EXPECT_EQ(std::make_pair(back.cx, back.cy), std::make_pair(content.cx, content.cy));
}

TEST(ControlRegistration, WritesTheControlKeys) {
    TempFolder store;
    // Registry writes go to a store under the temporary folder; the path is reset to null at the
    // end.
    zl::SetRegistryStorePath(store.path().c_str());
    const zl::ControlClass controls[] = {
        {&kClsidFramed, "Test.Framed.1", 101, zl::kControlMiscStatus, true, true, true, "1.0"}};
    // The dummy function's address identifies the module whose path goes into the keys.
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
    // These keys must exist yet carry no default value.
    EXPECT_EQ(value(key + "\\Control"), "<empty>");
    EXPECT_EQ(value(key + "\\Programmable"), "<empty>");
    EXPECT_EQ(value(key + "\\Insertable"), "<empty>");
    EXPECT_EQ(value("Test.Framed.1\\Insertable"), "<empty>");
    EXPECT_EQ(value(key + "\\MiscStatus"), "0");
    EXPECT_EQ(value(key + "\\MiscStatus\\1"), "131473");
    EXPECT_EQ(value(key + "\\Version"), "1.0");
    const std::string bitmap = value(key + "\\ToolboxBitmap32");
    // The toolbox bitmap value ends with the resource number 101 given in the class entry.
    EXPECT_NE(bitmap.find(", 101"), std::string::npos) << bitmap;
    zl::SetRegistryStorePath(nullptr);
}

}  // namespace
