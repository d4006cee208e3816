// The log book classes through IDispatch, as a script host calls them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ArchiveClasses.h"
#include "DateRecordsetClass.h"
#include "LogBookClass.h"
#include "TestSupport.h"
#include "logbook/JournalClasses.h"
#include "platform/guid.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "platform/typelib.h"

using namespace journal_test;

namespace {

// Invokes with the arguments in declaration order.
HRESULT Call(IDispatch* d, DISPID id, WORD flags, std::vector<VARIANT> args, VARIANT* result = nullptr) {
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS p{reversed.data(), flags == DISPATCH_PROPERTYPUT ? &put : nullptr, UINT(reversed.size()),
                 flags == DISPATCH_PROPERTYPUT ? 1u : 0u};
    return d->Invoke(id, GUID{}, 0, flags, &p, result, nullptr, nullptr);
}

}  // namespace

TEST(Dispatch, DateRecordsetOpenWithOrWithoutItsDate) {
    TempFolder dir;
    auto store = logbook::CDateRecordset::MakeObject();
    IDispatch* d = static_cast<IDateRecordset*>(store.get());
    const zl::Variant sql(zl::Bstr::FromAnsi("select * from Logbook"));
    const zl::Variant folder(zl::Bstr::FromAnsi(dir.path()));
    EXPECT_EQ(Call(d, 1, DISPATCH_METHOD, {*sql.ptr(), *folder.ptr()}), S_FALSE);  // no date yet
    EXPECT_EQ(Call(d, 1, DISPATCH_METHOD, {*sql.ptr(), *folder.ptr(), R8(39813.5)}), S_OK);
    zl::Variant count;
    ASSERT_EQ(Call(d, 6, DISPATCH_PROPERTYGET, {}, count.put()), S_OK);
    EXPECT_EQ(count.vt(), VT_I4);
    EXPECT_EQ(count.ptr()->lVal, 0);
    EXPECT_EQ(Call(d, 12, DISPATCH_METHOD, {I4(-5)}), E_FAIL);  // an empty day: nothing to move to
}

TEST(Dispatch, OutValuesByReference) {
    auto book = logbook::CLogBook::MakeObject();
    double main = -7, view = -7, play = -7;
    VARIANT refs[3];
    for (VARIANT& r : refs) {
        VariantInit(&r);
        r.vt = VT_BYREF | VT_R8;
    }
    refs[0].pdblVal = &main;
    refs[1].pdblVal = &view;
    refs[2].pdblVal = &play;
    EXPECT_EQ(Call(static_cast<ILogBook*>(book.get()), 13, DISPATCH_METHOD, {refs[0], refs[1], refs[2]}), S_OK);
    EXPECT_EQ(main, -7);  // no stores yet: untouched
    EXPECT_EQ(Call(static_cast<ILogBook*>(book.get()), 13, DISPATCH_METHOD, {R8(1), refs[1], refs[2]}),
              DISP_E_TYPEMISMATCH);

    auto arc = logbook::CLogbookArchiver::MakeObject();
    BSTR name = nullptr;
    VARIANT out;
    VariantInit(&out);
    out.vt = VT_BYREF | VT_BSTR;
    out.pbstrVal = &name;
    EXPECT_EQ(Call(static_cast<ILogbookArchiver*>(arc.get()), 7, DISPATCH_METHOD, {out, I4(0)}), E_INVALIDARG);
    EXPECT_EQ(name, nullptr);
}

// Every class of the deliverable names in its TypeLib value a registered
// library that declares it; unregistering removes the library's key.
TEST(Dispatch, RegisteredClassesPointAtTheirRegisteredTypeLibrary) {
    TempFolder store;
    zl::SetRegistryStorePath(store.path().c_str());
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    const std::string lib = std::string(std::getenv("ZL_BUILD_DIR")) + "/lib/libJournal.so";
    HMODULE module = LoadLibraryA(lib.c_str());
    ASSERT_NE(module, HMODULE(0)) << lib;
    auto reg = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllRegisterServer"));
    auto unreg = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllUnregisterServer"));
    ASSERT_EQ(reg(), S_OK);
    for (const zl::ServerClass& c : logbook::ServerClasses()) {
        HKEY key = 0;
        char text[64] = {};
        DWORD size = sizeof text - 1;
        ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, ("CLSID\\" + zl::GuidToString(*c.clsid) + "\\TypeLib").c_str(), 0,
                                KEY_READ, &key),
                  ERROR_SUCCESS)
            << c.description;
        RegQueryValueExA(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size);
        RegCloseKey(key);
        GUID libid{};
        ASSERT_TRUE(zl::GuidFromString(text, &libid)) << c.description;
        ComPtr<ITypeLib> library;
        ASSERT_EQ(LoadRegTypeLib(libid, 1, 0, 0, library.put()), S_OK) << c.description;
        ComPtr<ITypeInfo> coclass;
        EXPECT_EQ(library->GetTypeInfoOfGuid(*c.clsid, coclass.put()), S_OK) << c.description;
    }
    ASSERT_EQ(unreg(), S_OK);
    ComPtr<ITypeLib> gone;
    EXPECT_EQ(LoadRegTypeLib(LIBID_JOURNALLib, 1, 0, 0, gone.put()), TYPE_E_LIBNOTREGISTERED);
    CoUninitialize();
    zl::SetRegistryStorePath(nullptr);
}
