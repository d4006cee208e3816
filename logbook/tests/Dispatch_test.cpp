// The log book classes through IDispatch, as a script host calls them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cmath>
#include <string>
#include <vector>

#include "ArchiveClasses.h"
#include "DateRecordsetClass.h"
#include "LogBookClass.h"
#include "TestSupport.h"
#include "logbook/JournalClasses.h"
#include "logbook/LogBookGrid.h"
#include "platform/activex.h"
#include "platform/gdi.h"
#include "platform/guid.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "platform/typelib.h"
#include "testsupport/type_library.h"

using namespace journal_test;

namespace {

// Invokes with the arguments in declaration order.
HRESULT Call(IDispatch* d, DISPID id, WORD flags, std::vector<VARIANT> args, VARIANT* result = nullptr) {
    // IDispatch::Invoke expects the arguments last-first, so the list in declaration order is
    // reversed. The VARIANTs are memberwise copies, so the callers keep ownership of anything they
    // point to.
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPID put = DISPID_PROPERTYPUT;
    // A property put must name its one value DISPID_PROPERTYPUT; other calls pass no named
    // arguments.
    DISPPARAMS p{reversed.data(), flags == DISPATCH_PROPERTYPUT ? &put : nullptr, UINT(reversed.size()),
                 flags == DISPATCH_PROPERTYPUT ? 1u : 0u};
    // The riid must be IID_NULL, which GUID{} is; no exception info or argument-error index is
    // asked for.
    return d->Invoke(id, GUID{}, 0, flags, &p, result, nullptr, nullptr);
}

}  // namespace

TEST(Dispatch, DateRecordsetOpenWithOrWithoutItsDate) {
    TempFolder dir;
    // The object is driven through the IDispatch of its dual interface, as a script host would
    // drive it.
    auto store = logbook::CDateRecordset::MakeObject();
    IDispatch* d = static_cast<IDateRecordset*>(store.get());
    const zl::Variant sql(zl::Bstr::FromAnsi("select * from Logbook"));
    const zl::Variant folder(zl::Bstr::FromAnsi(dir.path()));
    // With two arguments the date is left out, and the call answers S_FALSE, as DayStore::Open
    // does for a date of 0.
    EXPECT_EQ(Call(d, 1, DISPATCH_METHOD, {*sql.ptr(), *folder.ptr()}), S_FALSE);  // no date yet
    EXPECT_EQ(Call(d, 1, DISPATCH_METHOD, {*sql.ptr(), *folder.ptr(), R8(39813.5)}), S_OK);
    zl::Variant count;
    // The count comes back as VT_I4; the day has no files, so it is 0.
    ASSERT_EQ(Call(d, 6, DISPATCH_PROPERTYGET, {}, count.put()), S_OK);
    EXPECT_EQ(count.vt(), VT_I4);
    EXPECT_EQ(count.ptr()->lVal, 0);
    EXPECT_EQ(Call(d, 12, DISPATCH_METHOD, {I4(-5)}), E_FAIL);  // an empty day: nothing to move to
}

TEST(Dispatch, OutValuesByReference) {
    auto book = logbook::CLogBook::MakeObject();
    // -7 marks the doubles as untouched; each VT_BYREF | VT_R8 VARIANT points at one of them.
    double main = -7, view = -7, play = -7;
    VARIANT refs[3];
    for (VARIANT& r : refs) {
        VariantInit(&r);
        r.vt = VT_BYREF | VT_R8;
    }
    refs[0].pdblVal = &main;
    refs[1].pdblVal = &view;
    refs[2].pdblVal = &play;
    // Method 13 takes three doubles by reference.
    EXPECT_EQ(Call(static_cast<ILogBook*>(book.get()), 13, DISPATCH_METHOD, {refs[0], refs[1], refs[2]}), S_OK);
    EXPECT_EQ(main, -7);  // no stores yet: untouched
    // A double passed by value where a reference is expected is a type mismatch.
    EXPECT_EQ(Call(static_cast<ILogBook*>(book.get()), 13, DISPATCH_METHOD, {R8(1), refs[1], refs[2]}),
              DISP_E_TYPEMISMATCH);
    // A mismatch names its argument (DISPPARAMS holds them last-first), and
    // a null reference is one.
    const struct {
        int bad;        // declaration position of the bad argument
        VARIANT value;
    } mismatches[] = {{0, R8(1)}, {1, I4(2)}, {2, [] {
                          VARIANT v;
                          VariantInit(&v);
                          v.vt = VT_BYREF | VT_VARIANT;  // a variable that is no variable
                          return v;
                      }()}};
    for (const auto& m : mismatches) {
        std::vector<VARIANT> args = {refs[0], refs[1], refs[2]};
        // Each case spoils one argument; the other two stay valid references.
        args[size_t(m.bad)] = m.value;
        std::vector<VARIANT> reversed(args.rbegin(), args.rend());
        // Invoke is called directly here so that the argument-error index can be read back.
        DISPPARAMS p{reversed.data(), nullptr, 3, 0};
        UINT argErr = 99;
        main = -7;
        EXPECT_EQ(static_cast<ILogBook*>(book.get())->Invoke(13, GUID{}, 0, DISPATCH_METHOD, &p, nullptr, nullptr,
                                                              &argErr),
                  DISP_E_TYPEMISMATCH)
            << m.bad;
        // The index counts in DISPPARAMS order, last-first: a bad first argument (0) is reported
        // as 2, and a bad third as 0.
        EXPECT_EQ(argErr, UINT(2 - m.bad)) << m.bad;
        EXPECT_EQ(main, -7) << m.bad;  // nothing written
    }

    auto arc = logbook::CLogbookArchiver::MakeObject();
    BSTR name = nullptr;
    VARIANT out;
    VariantInit(&out);
    out.vt = VT_BYREF | VT_BSTR;
    out.pbstrVal = &name;
    // The archiver's method 7 refuses a 0 with E_INVALIDARG and leaves the BSTR it would fill at
    // null.
    EXPECT_EQ(Call(static_cast<ILogbookArchiver*>(arc.get()), 7, DISPATCH_METHOD, {out, I4(0)}), E_INVALIDARG);
    EXPECT_EQ(name, nullptr);
}

// Every class of the deliverable names in its TypeLib value a registered
// library that declares it; unregistering removes the library's key.
TEST(Dispatch, RegisteredClassesPointAtTheirRegisteredTypeLibrary) {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    // The helper registers the Journal server for this test, and Registered() reports how that
    // went.
    zltest::RegisteredServer journal("Journal");
    ASSERT_EQ(journal.Registered(), S_OK);
    for (const zl::ServerClass& c : logbook::ServerClasses()) {
        HKEY key = 0;
        char text[64] = {};
        // The size is one byte short of the buffer, so the zeroed last byte still ends the string
        // if the stored value has no terminator.
        DWORD size = sizeof text - 1;
        ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, ("CLSID\\" + zl::GuidToString(*c.clsid) + "\\TypeLib").c_str(), 0,
                                KEY_READ, &key),
                  ERROR_SUCCESS)
            << c.description;
        // The default value of the TypeLib key is the library's GUID as text.
        RegQueryValueExA(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size);
        RegCloseKey(key);
        GUID libid{};
        ASSERT_TRUE(zl::GuidFromString(text, &libid)) << c.description;
        ComPtr<ITypeLib> library;
        // Version 1.0 of that library must be registered and must declare a coclass with the
        // class's own CLSID.
        ASSERT_EQ(LoadRegTypeLib(libid, 1, 0, 0, library.put()), S_OK) << c.description;
        ComPtr<ITypeInfo> coclass;
        EXPECT_EQ(library->GetTypeInfoOfGuid(*c.clsid, coclass.put()), S_OK) << c.description;
    }
    // Once the server is unregistered, loading the library by its LIBID must fail as not
    // registered.
    ASSERT_EQ(journal.Unregister(), S_OK);
    ComPtr<ITypeLib> gone;
    EXPECT_EQ(LoadRegTypeLib(LIBID_JOURNALLib, 1, 0, 0, gone.put()), TYPE_E_LIBNOTREGISTERED);
    CoUninitialize();
}

// The recorder is a control a form holds without showing it: the frame's
// standard interfaces, no window, and at design time its bounds with its
// name centred.
TEST(Dispatch, RecorderAnswersTheStandardControlInterfacesAndDrawsItsName) {
    auto book = logbook::CLogBook::MakeObject();
    // The pointer returned for IUnknown is the object's identity, and every other interface is
    // compared against it.
    const ComPtr<IUnknown> identity = ComPtr<IUnknown>(static_cast<ILogBook*>(book.get())).as<IUnknown>();
    const IID* list[] = {&IViewObjectEx::iid, &IViewObject2::iid, &IViewObject::iid,
                         &IOleInPlaceObjectWindowless::iid, &IOleInPlaceObject::iid, &IOleWindow::iid,
                         &IOleInPlaceActiveObject::iid, &IOleControl::iid, &IOleObject::iid,
                         &IPersistStreamInit::iid, &IPersist::iid, &IConnectionPointContainer::iid,
                         &IQuickActivate::iid, &IPersistStorage::iid, &IDataObject::iid,
                         &IProvideClassInfo::iid, &IProvideClassInfo2::iid};
    for (const IID* iid : list) {
        ComPtr<IUnknown> p;
        // Each listed interface must be answered and must lead back to the same IUnknown, as COM
        // identity requires.
        ASSERT_EQ(identity->QueryInterface(*iid, p.put_void()), S_OK) << zl::GuidToString(*iid);
        EXPECT_EQ(p.as<IUnknown>().get(), identity.get()) << zl::GuidToString(*iid);
    }
    ComPtr<IOleObject> ole = identity.as<IOleObject>();
    DWORD misc = 0;
    ASSERT_EQ(ole->GetMiscStatus(DVASPECT_CONTENT, &misc), S_OK);
    EXPECT_EQ(misc, 132497u) << "among its bits: invisible at run time";
    CLSID clsid{};
    EXPECT_EQ(ole->GetUserClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_LogBook);
    // In-place activation succeeds with no client site and no parent window.
    EXPECT_EQ(ole->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, nullptr, 0, 0, nullptr), S_OK);
    HWND window = HWND(1);
    // The control is windowless, so asking for its window fails.
    EXPECT_EQ(identity.as<IOleWindow>()->GetWindow(&window), E_FAIL);
    EXPECT_EQ(identity.as<IOleInPlaceObject>()->InPlaceDeactivate(), S_OK);

    constexpr int kW = 240, kH = 60;
    HDC screen = GetDC(0);
    // A memory DC with a screen-compatible bitmap gives a surface whose pixels GetPixel can read
    // back.
    HDC host = CreateCompatibleDC(screen);
    HBITMAP surface = CreateCompatibleBitmap(screen, kW, kH);
    ReleaseDC(0, screen);
    const HGDIOBJ old = SelectObject(host, surface);
    // The surface is painted white, so any drawn pixel differs from RGB(255, 255, 255).
    PatBlt(host, 0, 0, kW, kH, WHITENESS);
    // The bounds are inset 10 by 5 pixels. Their right and bottom are exclusive, so the last drawn
    // column is kW - 11 = 229 and the last drawn row is kH - 6 = 54.
    const RECT bounds{10, 5, kW - 10, kH - 5};
    ASSERT_EQ(identity.as<IViewObject>()->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, 0, host, &bounds, nullptr,
                                               nullptr, 0),
              S_OK);
    const COLORREF white = RGB(255, 255, 255);
    // The bounding rectangle: its corners and edges drawn, outside it nothing.
    for (const POINT p : {POINT{10, 5}, POINT{kW - 11, 5}, POINT{10, kH - 6}, POINT{kW - 11, kH - 6}, POINT{120, 5},
                          POINT{10, 30}})
        EXPECT_NE(GetPixel(host, p.x, p.y), white) << p.x << "," << p.y;
    // (5, 2) lies above and to the left of the bounds.
    EXPECT_EQ(GetPixel(host, 5, 2), white);
    // The text: ink around the middle, as much left of it as right, none near the edges.
    int left = 0, right = 0, edge = 0;
    // Only the inside is scanned, one pixel in from the border on every side: x from 11 to 228, y
    // from 6 to 53.
    for (int y = 6; y < kH - 6; ++y)
        for (int x = 11; x < kW - 11; ++x) {
            if (GetPixel(host, x, y) == white) continue;
            (x < kW / 2 ? left : right)++;
            // Ink within 30 pixels of the left or right side counts as near the edges.
            edge += x < 30 || x >= kW - 30;
        }
    EXPECT_GT(left, 20);
    EXPECT_GT(right, 20);
    // Balanced means a difference under a third of the total: with 60 pixels left and 40 right, 20
    // is under 33.
    EXPECT_LT(std::abs(left - right), (left + right) / 3) << left << " left, " << right << " right";
    EXPECT_EQ(edge, 0);
    // The old bitmap goes back into the DC before the bitmap and the DC are deleted.
    SelectObject(host, old);
    DeleteObject(surface);
    DeleteDC(host);
}

// The server registers the recorder's control keys beside its class.
TEST(Dispatch, RecorderRegistersAsAnInsertableControl) {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    zltest::RegisteredServer journal("Journal");
    ASSERT_EQ(journal.Registered(), S_OK);
    const std::string key = "CLSID\\" + zl::GuidToString(CLSID_LogBook);
    const auto text = [&](const std::string& sub) -> std::string {
        HKEY h = 0;
        if (RegOpenKeyExA(HKEY_CLASSES_ROOT, (key + sub).c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return "<none>";
        char value[4096] = {};
        DWORD size = sizeof value - 1;
        RegQueryValueExA(h, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size);
        RegCloseKey(h);
        return value;
    };
    const std::string server = text("\\InprocServer32");
    EXPECT_NE(server, "<none>");
    // An empty string means the key exists with an empty default value.
    EXPECT_EQ(text("\\Control"), "");
    EXPECT_EQ(text("\\Insertable"), "");
    EXPECT_EQ(text("\\MiscStatus"), "0");
    EXPECT_EQ(text("\\MiscStatus\\1"), "132497");
    // The bitmap entry names the server's own module path, followed by a resource number.
    EXPECT_EQ(text("\\ToolboxBitmap32"), server + ", 102");
    EXPECT_EQ(text("\\Version"), "1.0");
    ASSERT_EQ(journal.Unregister(), S_OK);
    // Unregistering removes the class key itself, not only its values.
    EXPECT_EQ(text(""), "<none>");
    CoUninitialize();
}

// The registered library lists every class and interface of the deliverable
// by name; the duals are marked dual, the event interfaces are plain.
TEST(Dispatch, JournalLibraryDeclaresEveryClassAndInterface) {
    zltest::RegisteredServer server("Journal");
    // Registration must succeed before the library can be looked up by its LIBID.
    ASSERT_EQ(server.Registered(), S_OK);
    using zltest::Declared;
    // Each entry pairs a GUID with the name and the kind the library must declare for it.
    zltest::ExpectLibraryDeclares(
        LIBID_JOURNALLib,
        {{&CLSID_DateRecordset, "DateRecordset", Declared::CoClass},
         {&CLSID_LogBook, "LogBook", Declared::CoClass},
         {&CLSID_LogBookGrid, "LogBookGrid", Declared::CoClass},
         {&CLSID_LogbookConverter, "LogbookConverter", Declared::CoClass},
         {&CLSID_LogbookArchiver, "LogbookArchiver", Declared::CoClass},
         {&CLSID_LogbookHelper, "LogbookHelper", Declared::CoClass},
         {&IDateRecordset::iid, "IDateRecordset", Declared::Dual},
         {&ILogBook::iid, "ILogBook", Declared::Dual},
         {&DIID__ILogBookEvents, "_ILogBookEvents", Declared::DispInterface},
         {&ILogBookGrid::iid, "ILogBookGrid", Declared::Dual},
         {&DIID__ILogBookGridEvents, "_ILogBookGridEvents", Declared::DispInterface},
         {&ILogbookConverter::iid, "ILogbookConverter", Declared::Dual},
         {&DIID__ILogbookConverterEvents, "_ILogbookConverterEvents", Declared::DispInterface},
         {&ILogbookArchiver::iid, "ILogbookArchiver", Declared::Dual},
         {&DIID__ILogbookArchiverEvents, "_ILogbookArchiverEvents", Declared::DispInterface},
         {&ILogbookHelper::iid, "ILogbookHelper", Declared::Dual},
         {&DIID__ILogbookHelperEvents, "_ILogbookHelperEvents", Declared::DispInterface}});
}
