// The "AtlAxWin7" host window and the OLE font object.
#include <gtest/gtest.h>

#include <vector>

#include "platform/codepage.h"
#include "platform/com_ptr.h"
#include "platform/comobject.h"
#include "platform/comrt.h"
#include "platform/guid.h"
#include "platform/oleauto.h"
#include "platform/olectl.h"

namespace {

constexpr CLSID kClsidFake{0x5A1E0001, 0x1234, 0x4321, {0x80, 0x01, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55}};

// A control that records how its host drives it.
class FakeControl : public zl::ComObject<FakeControl, IOleObject, IOleInPlaceObject> {
public:
    // Static storage shared by every FakeControl instance, so a test can still read what the host
    // did after the control has been released; SetUp clears the verb list before each test.
    static std::vector<LONG>& Verbs() {
        static std::vector<LONG> v;
        return v;
    }
    // Holds the last rectangle passed by in-place activation or SetObjectRects; SetUp does not
    // reset it, so a test reads it only after the host has set it.
    static RECT& Rects() {
        static RECT r;
        return r;
    }
    // Counts Close calls across all instances; SetUp sets it back to zero.
    static int& Closed() {
        static int c;
        return c;
    }
    HRESULT SetClientSite(IOleClientSite* site) override {
        site_ = site;
        return S_OK;
    }
    HRESULT GetClientSite(IOleClientSite**) override { return E_NOTIMPL; }
    HRESULT SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
    HRESULT Close(DWORD) override {
        ++Closed();
        return S_OK;
    }
    HRESULT SetMoniker(DWORD, IMoniker*) override { return E_NOTIMPL; }
    HRESULT GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
    HRESULT InitFromData(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
    HRESULT GetClipboardData(DWORD, IDataObject**) override { return E_NOTIMPL; }
    // Records every verb in call order; only in-place activation captures the parent window and
    // position, which GetWindow and Rects later report.
    HRESULT DoVerb(LONG verb, MSG*, IOleClientSite*, LONG, HWND parent, const RECT* pos) override {
        Verbs().push_back(verb);
        if (verb == OLEIVERB_INPLACEACTIVATE) {
            parent_ = parent;
            if (pos) Rects() = *pos;
        }
        return S_OK;
    }
    HRESULT EnumVerbs(IEnumOLEVERB**) override { return E_NOTIMPL; }
    HRESULT Update() override { return S_OK; }
    HRESULT IsUpToDate() override { return S_OK; }
    HRESULT GetUserClassID(CLSID* c) override {
        *c = kClsidFake;
        return S_OK;
    }
    HRESULT GetUserType(DWORD, LPOLESTR*) override { return E_NOTIMPL; }
    HRESULT SetExtent(DWORD, SIZE*) override { return E_NOTIMPL; }
    HRESULT GetExtent(DWORD, SIZE*) override { return E_NOTIMPL; }
    HRESULT Advise(IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
    HRESULT Unadvise(DWORD) override { return E_NOTIMPL; }
    HRESULT EnumAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }
    HRESULT GetMiscStatus(DWORD, DWORD*) override { return E_NOTIMPL; }
    HRESULT SetColorScheme(LOGPALETTE*) override { return E_NOTIMPL; }
    // Reports the parent captured during in-place activation, or 0 if the control was never
    // activated in place.
    HRESULT GetWindow(HWND* h) override {
        *h = parent_;
        return S_OK;
    }
    HRESULT ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    HRESULT InPlaceDeactivate() override { return S_OK; }
    HRESULT UIDeactivate() override { return S_OK; }
    // The host calls this when it is resized, so the test reads the new size from the right and
    // bottom of pos.
    HRESULT SetObjectRects(const RECT* pos, const RECT*) override {
        Rects() = *pos;
        return S_OK;
    }
    HRESULT ReactivateAndUndo() override { return E_NOTIMPL; }

private:
    IOleClientSite* site_ = nullptr;
    HWND parent_ = 0;
};

class AxHostTest : public ::testing::Test {
protected:
    // COM is initialized before the factory is registered, so creating an object by kClsidFake
    // inside the host finds FakeControl.
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        ComPtr<IClassFactory> factory;
        ASSERT_EQ(zl::CreateClassFactory(&FakeControl::CreateObject<>, &zl::ThisModule(), IClassFactory::iid,
                                         factory.put_void()),
                  S_OK);
        ASSERT_EQ(zl::RegisterClassObject(kClsidFake, factory.get()), S_OK);
        FakeControl::Verbs().clear();
        FakeControl::Closed() = 0;
        // Visible 300 by 200 popup that owns the host child windows in each test.
        parent_ = CreateWindowExA(0, "Static", "", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, 0, 0, 0, nullptr);
    }
    // Runs SetUp in reverse; DestroyWindow also destroys the child host windows, so their controls
    // go away before the class object is revoked and COM is shut down.
    void TearDown() override {
        DestroyWindow(parent_);
        zl::RevokeClassObject(kClsidFake);
        CoUninitialize();
    }
    HWND parent_ = 0;
};

TEST_F(AxHostTest, HostCreatesActivatesSizesAndReleasesTheControl) {
    ASSERT_TRUE(AtlAxWinInit());
    LPOLESTR text = nullptr;
    // StringFromCLSID allocates the text with the COM task allocator, hence CoTaskMemFree; it is
    // converted to ANSI because the window is created with the A function.
    ASSERT_EQ(StringFromCLSID(kClsidFake, &text), S_OK);
    std::string name = zl::Utf16ToAnsi(text);
    CoTaskMemFree(text);
    // Created with zero size so that the later MoveWindow is what produces the size check.
    HWND host = CreateWindowExA(0, "AtlAxWin7", name.c_str(), WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 0, 0,
                                parent_, HMENU(9), 0, nullptr);
    ASSERT_TRUE(IsWindow(host));
    ComPtr<IUnknown> control;
    ASSERT_EQ(AtlAxGetControl(host, control.put()), S_OK);
    ComPtr<IOleObject> ole;
    EXPECT_EQ(control->QueryInterface(IOleObject::iid, ole.put_void()), S_OK);
    ASSERT_FALSE(FakeControl::Verbs().empty());
    // The first verb must be in-place activation, before any hide.
    EXPECT_EQ(FakeControl::Verbs().front(), OLEIVERB_INPLACEACTIVATE);
    // The test expects the rectangle in the host's own client coordinates, so a 120 by 80 window
    // gives right 120 and bottom 80 whatever the 10,10 offset.
    MoveWindow(host, 10, 10, 120, 80, TRUE);
    EXPECT_EQ(FakeControl::Rects().right, 120);
    EXPECT_EQ(FakeControl::Rects().bottom, 80);
    ShowWindow(host, SW_HIDE);
    // Hiding the host window must send OLEIVERB_HIDE as the latest verb.
    EXPECT_EQ(FakeControl::Verbs().back(), OLEIVERB_HIDE);
    DestroyWindow(host);
    // Destroying the host closes the control exactly once, and the dead handle then yields E_FAIL.
    EXPECT_EQ(FakeControl::Closed(), 1);
    EXPECT_EQ(AtlAxGetControl(host, control.put()), E_FAIL);
}

TEST_F(AxHostTest, UnknownClassLeavesAnEmptyHost) {
    // A well-formed but unregistered CLSID still creates the window; it just holds no control, and
    // the out pointer stays null.
    HWND host = CreateWindowExA(0, "AtlAxWin7", "{00000000-0000-0000-0000-0000000000AB}", WS_CHILD, 0, 0, 10, 10,
                                parent_, 0, 0, nullptr);
    ASSERT_TRUE(IsWindow(host));
    IUnknown* none = nullptr;
    EXPECT_EQ(AtlAxGetControl(host, &none), E_FAIL);
    EXPECT_EQ(none, nullptr);
    // Text that is not a CLSID at all also still creates a window rather than failing creation.
    HWND bad = CreateWindowExA(0, "AtlAxWin7", "not a class", WS_CHILD, 0, 0, 10, 10, parent_, 0, 0, nullptr);
    EXPECT_TRUE(IsWindow(bad));
}

TEST(OleFont, FontObjectYieldsAGdiFontOfItsSize) {
    // CY is fixed point scaled by 10000, so this is 12 points; the trailing flags set italic on,
    // underline and strikethrough off.
    FONTDESC d{sizeof(FONTDESC), const_cast<LPOLESTR>(u"ZL Fixed Test"), CY{12 * 10000}, FW_BOLD, DEFAULT_CHARSET,
               TRUE, FALSE, FALSE};
    ComPtr<IFont> font;
    ASSERT_EQ(OleCreateFontIndirect(&d, IFont::iid, font.put_void()), S_OK);
    HFONT h = 0;
    ASSERT_EQ(font->get_hFont(&h), S_OK);
    LOGFONTA lf{};
    ASSERT_EQ(GetObjectA(h, sizeof lf, &lf), int(sizeof lf));
    EXPECT_EQ(lf.lfHeight, -16);  // 12 points at 96 dots per inch
    EXPECT_EQ(lf.lfWeight, FW_BOLD);
    EXPECT_EQ(lf.lfItalic, 1);
    EXPECT_STREQ(lf.lfFaceName, "ZL Fixed Test");
    BOOL bold = FALSE;
    font->get_Bold(&bold);
    EXPECT_TRUE(bold);
    ComPtr<IFont> copy;
    ASSERT_EQ(font->Clone(copy.put()), S_OK);
    // A clone compares equal until one attribute differs; after italic is cleared on the copy
    // only, IsEqual gives S_FALSE.
    EXPECT_EQ(font->IsEqual(copy.get()), S_OK);
    copy->put_Italic(FALSE);
    EXPECT_EQ(font->IsEqual(copy.get()), S_FALSE);
    // A changed attribute gives a new GDI font.
    font->put_Size(CY{24 * 10000});
    // 24 points at 96 dots per inch is 24 * 96 / 72 = 32 pixels, stored as -32 so it means
    // character height.
    HFONT h2 = 0;
    font->get_hFont(&h2);
    GetObjectA(h2, sizeof lf, &lf);
    EXPECT_EQ(lf.lfHeight, -32);
    IDispatch* notThere = nullptr;
    // The font object answers for IFont but refuses IDispatch.
    EXPECT_EQ(font->QueryInterface(IDispatch::iid, reinterpret_cast<void**>(&notThere)), E_NOINTERFACE);
}

}  // namespace
