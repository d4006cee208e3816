// The COM runtime: apartments, the class table, aggregation, in-process
// servers found through the registry, ProgIDs, registration and unloading.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "helpers/testserver.h"
#include "platform/comobject.h"
#include "platform/comrt.h"
#include "platform/dispatch.h"
#include "platform/guid.h"
#include "platform/module.h"
#include "platform/oleauto.h"
#include "platform/registry.h"

namespace {

// {6A1E0D44-2C3B-4E59-8F70-11A2B3C4D501}
constexpr CLSID kClsidLocal{0x6A1E0D44, 0x2C3B, 0x4E59, {0x8F, 0x70, 0x11, 0xA2, 0xB3, 0xC4, 0xD5, 0x01}};

// Test interface whose only method returns a fixed number, letting tests tell which object
// answered.
struct IPing : IUnknown {
    ZL_IID(0x6A1E0D44, 0x2C3B, 0x4E59, 0x8F, 0x70, 0x11, 0xA2, 0xB3, 0xC4, 0xD5, 0x02);
    virtual LONG Ping() = 0;
};

class Pinger : public zl::ComObject<Pinger, IPing> {
public:
    LONG Ping() override { return 7; }
};

class Lonely : public zl::ComObject<Lonely, IPing> {
public:
    // Setting kAggregatable to false makes CreateObject refuse any outer unknown.
    static constexpr bool kAggregatable = false;
    LONG Ping() override { return 1; }
};

// An outer object that counts its references.
struct Outer : IUnknown {
    // Starts at 1 for the stack object's own reference. Release never deletes, since the object
    // lives on the stack.
    LONG refs = 1;
    // Always refuses, so any QueryInterface delegated here shows E_NOINTERFACE.
    HRESULT QueryInterface(REFIID, void** ppv) override {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ULONG(++refs); }
    ULONG Release() override { return ULONG(--refs); }
};

// A private registry store and an STA for each test.
class ComTest : public ::testing::Test {
protected:
    // Each test gets its own registry store, named by process id and test name, so registrations
    // do not leak between tests or between concurrent runs. The test then enters a single-threaded
    // apartment.
    void SetUp() override {
        store_ = std::filesystem::temp_directory_path() /
                 ("zl-comrt-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(store_);
        zl::SetRegistryStorePath(store_.c_str());
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    }
    // Leaves the apartment before deleting the store it used.
    void TearDown() override {
        CoUninitialize();
        std::filesystem::remove_all(store_);
    }
    // Returns "<no key>" or "<no value>" so tests can compare absence as text. A null name reads
    // the key's default value.
    static std::string ReadValue(const std::string& key, const char* name = nullptr) {
        HKEY k = 0;
        if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return "<no key>";
        char buf[512] = {};
        // The size passed is one less than the buffer, so the zero-filled last byte always
        // terminates the string.
        DWORD size = sizeof buf - 1, type = 0;
        const LONG r = RegQueryValueExA(k, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
        RegCloseKey(k);
        return r == ERROR_SUCCESS ? std::string(buf) : "<no value>";
    }
    static void WriteValue(const std::string& key, const char* value) {
        HKEY k = 0;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr),
                  ERROR_SUCCESS);
        // Writes the default value, with a size that includes the terminating zero.
        RegSetValueExA(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), DWORD(strlen(value) + 1));
        RegCloseKey(k);
    }
    std::filesystem::path store_;
};

// CoInitializeEx and CoUninitialize calls are counted per thread. The second MTA call returns
// S_FALSE and still needs its own CoUninitialize. After the two CoUninitialize calls the thread is
// back to None, so the RPC_E_CHANGED_MODE call was not counted.
TEST(Apartments, ModesRepeatsAndMismatch) {
    EXPECT_EQ(zl::CurrentApartment(), zl::ApartmentKind::None);
    ComPtr<IUnknown> p;
    EXPECT_EQ(CoCreateInstance(kClsidLocal, nullptr, CLSCTX_INPROC_SERVER, IUnknown::iid, p.put_void()),
              CO_E_NOTINITIALIZED);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
    EXPECT_EQ(CoInitialize(nullptr), RPC_E_CHANGED_MODE);
    EXPECT_EQ(zl::CurrentApartment(), zl::ApartmentKind::MultiThreaded);
    CoUninitialize();
    EXPECT_EQ(zl::CurrentApartment(), zl::ApartmentKind::MultiThreaded) << "one initialisation left";
    CoUninitialize();
    EXPECT_EQ(zl::CurrentApartment(), zl::ApartmentKind::None);
    EXPECT_EQ(CoInitialize(nullptr), S_OK) << "a new model after the last uninitialise";
    CoUninitialize();
}

TEST_F(ComTest, ClassTableServesBeforeTheRegistry) {
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(zl::CreateClassFactory(&Pinger::CreateObject<>, &zl::ThisModule(), IClassFactory::iid,
                                     factory.put_void()),
              S_OK);
    // A class object registered in the table is found before any registry lookup.
    ASSERT_EQ(zl::RegisterClassObject(kClsidLocal, factory.get()), S_OK);
    ComPtr<IPing> ping;
    ASSERT_EQ(CoCreateInstance(kClsidLocal, nullptr, CLSCTX_ALL, IPing::iid, ping.put_void()), S_OK);
    EXPECT_EQ(ping->Ping(), 7);
    ComPtr<IDispatch> none;
    // Pinger implements only IPing, plus IUnknown, so IDispatch is refused.
    EXPECT_EQ(ping->QueryInterface(IDispatch::iid, none.put_void()), E_NOINTERFACE);
    // The class table serves in-process requests only, so a local-server request finds nothing.
    EXPECT_EQ(CoCreateInstance(kClsidLocal, nullptr, CLSCTX_LOCAL_SERVER, IPing::iid, ping.put_void()),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(zl::RevokeClassObject(kClsidLocal), S_OK);
    // After revoking, the private registry store has no entry for this CLSID either.
    EXPECT_EQ(CoCreateInstance(kClsidLocal, nullptr, CLSCTX_ALL, IPing::iid, ping.put_void()), REGDB_E_CLASSNOTREG);
}

// Aggregation: with an outer unknown, only IUnknown may be asked for. The inner IUnknown hands out
// IPing, but that interface's reference counting and QueryInterface go to the outer object.
TEST_F(ComTest, AggregationDelegatesToTheOuterUnknown) {
    Outer outer;
    ComPtr<IPing> wrong;
    EXPECT_EQ(Pinger::CreateObject(&outer, IPing::iid, wrong.put_void()), CLASS_E_NOAGGREGATION)
        << "an aggregate must be asked for IUnknown";
    ComPtr<IUnknown> lonely;
    EXPECT_EQ(Lonely::CreateObject(&outer, IUnknown::iid, lonely.put_void()), CLASS_E_NOAGGREGATION);

    IUnknown* inner = nullptr;
    ASSERT_EQ(Pinger::CreateObject(&outer, IUnknown::iid, reinterpret_cast<void**>(&inner)), S_OK);
    IPing* ping = nullptr;
    ASSERT_EQ(inner->QueryInterface(IPing::iid, reinterpret_cast<void**>(&ping)), S_OK);
    EXPECT_EQ(outer.refs, 2) << "interfaces of the aggregate count on the outer object";
    ComPtr<IPing> viaOuter;
    EXPECT_EQ(ping->QueryInterface(IPing::iid, viaOuter.put_void()), E_NOINTERFACE) << "QI goes to the outer";
    ping->Release();
    EXPECT_EQ(outer.refs, 1);
    // Releasing the inner unknown's own reference, its last, returns 0.
    EXPECT_EQ(inner->Release(), 0u);
}

// Registration writes the CLSID key with its name, server path, threading model, ProgIDs and type
// library, plus the ProgID keys that point back.
TEST_F(ComTest, RegisteredServerByClsidAndProgIdThenUnregistered) {
    const HMODULE lib = LoadLibraryA("zltestserver");
    ASSERT_NE(lib, 0u);
    auto reg = reinterpret_cast<PFN_DllRegisterServer>(GetProcAddress(lib, "DllRegisterServer"));
    auto unreg = reinterpret_cast<PFN_DllUnregisterServer>(GetProcAddress(lib, "DllUnregisterServer"));
    ASSERT_TRUE(reg && unreg);
    ASSERT_EQ(reg(), S_OK);

    const std::string clsid = zl::GuidToString(CLSID_TestCalc);
    char path[1024] = {};
    GetModuleFileNameA(lib, path, sizeof path);
    EXPECT_EQ(ReadValue("CLSID\\" + clsid), "TestCalc Class");
    EXPECT_EQ(ReadValue("CLSID\\" + clsid + "\\InprocServer32"), path);
    EXPECT_EQ(ReadValue("CLSID\\" + clsid + "\\InprocServer32", "ThreadingModel"), "Apartment");
    EXPECT_EQ(ReadValue("CLSID\\" + clsid + "\\ProgID"), "ZlTest.Calc.1");
    EXPECT_EQ(ReadValue("CLSID\\" + clsid + "\\VersionIndependentProgID"), "ZlTest.Calc");
    EXPECT_EQ(ReadValue("CLSID\\" + clsid + "\\TypeLib"), zl::GuidToString(LIBID_TestServer));
    EXPECT_EQ(ReadValue("ZlTest.Calc.1\\CLSID"), clsid);
    EXPECT_EQ(ReadValue("ZlTest.Calc\\CurVer"), "ZlTest.Calc.1");
    // The test's own handle is freed here, so later only COM's load keeps the library resident.
    FreeLibrary(lib);

    CLSID found{};
    // The lowercase, version-independent name is found: the lookup ignores case and follows CurVer
    // to the versioned ProgID.
    EXPECT_EQ(CLSIDFromProgID(u"zltest.calc", &found), S_OK);
    EXPECT_EQ(found, CLSID_TestCalc);
    EXPECT_EQ(CLSIDFromProgID(u"ZlTest.Nothing", &found), CO_E_CLASSSTRING);
    LPOLESTR progId = nullptr;
    // Returns the versioned ProgID in memory that the caller frees with CoTaskMemFree.
    ASSERT_EQ(ProgIDFromCLSID(CLSID_TestCalc, &progId), S_OK);
    EXPECT_EQ(std::u16string(progId), u"ZlTest.Calc.1");
    CoTaskMemFree(progId);

    {
        ComPtr<ITestCalc> calc;
        ASSERT_EQ(CoCreateInstance(found, nullptr, CLSCTX_INPROC_SERVER, ITestCalc::iid, calc.put_void()), S_OK);
        LONG sum = 0;
        EXPECT_EQ(calc->Add(2, 40, &sum), S_OK);
        EXPECT_EQ(sum, 42);
        // The library stays loaded while calc is alive. Once the scope ends, CoFreeUnusedLibraries
        // can unload it.
        CoFreeUnusedLibraries();
        EXPECT_NE(GetModuleHandleA("zltestserver"), 0u) << "an object is alive";
    }
    CoFreeUnusedLibraries();
    EXPECT_EQ(GetModuleHandleA("zltestserver"), 0u) << "unloaded once nothing holds it";

    // A ProgID that another class took over survives this server's removal.
    WriteValue("ZlTest.Calc.1\\CLSID", zl::GuidToString(kClsidLocal).c_str());
    // The ProgID key rewritten above now names another class, so unregistering removes the CLSID
    // key and the version-independent ProgID but leaves that key in place.
    const HMODULE again = LoadLibraryA("zltestserver");
    unreg = reinterpret_cast<PFN_DllUnregisterServer>(GetProcAddress(again, "DllUnregisterServer"));
    EXPECT_EQ(unreg(), S_OK);
    FreeLibrary(again);
    EXPECT_EQ(ReadValue("CLSID\\" + clsid), "<no key>");
    EXPECT_EQ(ReadValue("ZlTest.Calc"), "<no key>");
    EXPECT_EQ(ReadValue("ZlTest.Calc.1\\CLSID"), zl::GuidToString(kClsidLocal));
    ComPtr<IUnknown> gone;
    EXPECT_EQ(CoCreateInstance(CLSID_TestCalc, nullptr, CLSCTX_ALL, IUnknown::iid, gone.put_void()),
              REGDB_E_CLASSNOTREG);
}

TEST_F(ComTest, ProgIdFollowsCurVerAndBadServersFail) {
    const std::string clsid = zl::GuidToString(kClsidLocal);
    WriteValue("Local.Thing.2\\CLSID", clsid.c_str());
    WriteValue("Local.Thing\\CurVer", "Local.Thing.2");
    // The two ProgIDs point at each other through CurVer, and the lookup must end instead of
    // looping.
    WriteValue("Loop.A\\CurVer", "Loop.B");
    WriteValue("Loop.B\\CurVer", "Loop.A");
    CLSID found{};
    EXPECT_EQ(CLSIDFromProgID(u"Local.Thing", &found), S_OK);
    EXPECT_EQ(found, kClsidLocal);
    EXPECT_EQ(CLSIDFromProgID(u"Loop.A", &found), CO_E_CLASSSTRING) << "a CurVer loop ends";

    struct Case {
        const char* library;
        HRESULT expected;
    };
    // Each case writes a different server path. An empty path counts as unregistered, a missing
    // file gives CO_E_DLLNOTFOUND, and a library that loads but lacks the export gives
    // CO_E_ERRORINDLL.
    const Case cases[] = {
        {"", REGDB_E_CLASSNOTREG},
        {"/no/such/libnothing.so", CO_E_DLLNOTFOUND},
        {"zltestmod", CO_E_ERRORINDLL},  // a library without DllGetClassObject
    };
    for (const Case& c : cases) {
        WriteValue("CLSID\\" + clsid + "\\InprocServer32", c.library);
        ComPtr<IUnknown> p;
        EXPECT_EQ(CoCreateInstance(kClsidLocal, nullptr, CLSCTX_INPROC_SERVER, IUnknown::iid, p.put_void()),
                  c.expected)
            << c.library;
    }
}

}  // namespace
