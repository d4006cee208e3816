// The projection server as a host meets it: the library loaded by name, its
// creation exports, class objects, aggregation, unloading rules,
// registration in a private registry store and CoCreateInstance by CLSID
// and ProgID.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "geokit/geokit.h"
#include "interfaces/geoprojection.h"
#include "platform/com_ptr.h"
#include "platform/comrt.h"
#include "platform/module.h"
#include "platform/faults.h"
#include "platform/registry.h"
#include "testsupport/fault_sweep.h"
#include "testsupport/registry_dump.h"
#include "testsupport/sweep_report.h"

namespace {

// Shared by every test through the fixture's static member: the loaded module and its exports,
// looked up once per suite by name.
struct Server {
    HMODULE module = 0;
    PFN_ProjectionCreateInstance createProjection = nullptr;
    PFN_ProjectionCreateInstance createViewport = nullptr;
    PFN_DllGetClassObject getClassObject = nullptr;
    PFN_DllCanUnloadNow canUnloadNow = nullptr;
    PFN_DllRegisterServer registerServer = nullptr;
    PFN_DllUnregisterServer unregisterServer = nullptr;
};

// The library is loaded once per suite in a multithreaded apartment, while each test gets its own
// registry store folder, named by process id and test name, so registrations never leak between
// tests or between processes running at the same time.
class GraticuleServer : public ::testing::Test {
protected:
    // A failed ASSERT here only returns from this function, so SetUp checks the four export
    // pointers again before every test.
    static void SetUpTestSuite() {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        s_.module = LoadLibraryA("Graticule");
        ASSERT_NE(s_.module, 0u) << "libGraticule.so not found";
        auto get = [](const char* name) { return GetProcAddress(s_.module, name); };
        s_.createProjection = reinterpret_cast<PFN_ProjectionCreateInstance>(get("MercatorWGS84_TGeoProjection_CreateInstance"));
        // The decorated 32-bit Windows name resolves to the same export.
        EXPECT_EQ(reinterpret_cast<void*>(get("_MercatorWGS84_TGeoProjection_CreateInstance@8")),
                  reinterpret_cast<void*>(s_.createProjection));
        s_.createViewport = reinterpret_cast<PFN_ProjectionCreateInstance>(get("TMapViewport_CreateInstance"));
        s_.getClassObject = reinterpret_cast<PFN_DllGetClassObject>(get("DllGetClassObject"));
        s_.canUnloadNow = reinterpret_cast<PFN_DllCanUnloadNow>(get("DllCanUnloadNow"));
        s_.registerServer = reinterpret_cast<PFN_DllRegisterServer>(get("DllRegisterServer"));
        s_.unregisterServer = reinterpret_cast<PFN_DllUnregisterServer>(get("DllUnregisterServer"));
    }
    // Undoes SetUpTestSuite in reverse order: the library goes before COM is uninitialised.
    static void TearDownTestSuite() {
        FreeLibrary(s_.module);
        CoUninitialize();
    }
    void SetUp() override {
        ASSERT_TRUE(s_.createProjection && s_.createViewport && s_.getClassObject && s_.canUnloadNow);
        store_ = std::filesystem::temp_directory_path() /
                 ("graticule-reg-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Removing first clears a folder left by an earlier process that was killed and had the
        // same id, so each test starts with an empty store.
        std::filesystem::remove_all(store_);
        std::filesystem::create_directories(store_);
        // Points the registry calls at this folder; it must come after the folder exists.
        zl::SetRegistryStorePath(store_.c_str());
    }
    void TearDown() override { std::filesystem::remove_all(store_); }

    static Server s_;
    std::filesystem::path store_;
};
Server GraticuleServer::s_;

// A new object through a creation export, asked for interface I.
template <class I>
ComPtr<I> Create(PFN_ProjectionCreateInstance create) {
    IUnknown* unk = nullptr;
    ComPtr<I> out;
    if (create(&unk, nullptr) == S_OK) {
        unk->QueryInterface(I::iid, reinterpret_cast<void**>(out.put()));
        unk->Release();
    }
    return out;
}

// An outer object that counts the references its inner object passes to it.
struct CountingOuter : IUnknown {
    // Atomic so the counts stay exact if the inner object calls in from several threads.
    std::atomic<int> addRefs{0}, releases{0};
    // Always refuses, so the inner object can only delegate reference counting to it, never
    // interface requests.
    HRESULT QueryInterface(REFIID, void** ppv) override {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The returned counts are offset by 100, so they never reach zero and the outer object, which
    // lives on the stack, is never treated as freed: two AddRefs return 102, and two Releases
    // return 98.
    ULONG AddRef() override { return ULONG(++addRefs + 100); }
    ULONG Release() override { return ULONG(100 - ++releases); }
};

TEST_F(GraticuleServer, CreationExports) {
    EXPECT_EQ(s_.createViewport(nullptr, nullptr), E_POINTER);
    // Set to a non-null value, so the following query depends on the export having written a real
    // pointer.
    IUnknown* unk = reinterpret_cast<IUnknown*>(0x1);
    ASSERT_EQ(s_.createViewport(&unk, nullptr), S_OK);
    ComPtr<IMapViewport> vp;
    EXPECT_EQ(unk->QueryInterface(IMapViewport::iid, reinterpret_cast<void**>(vp.put())), S_OK);
    ComPtr<IUnknown> marshal;
    // The viewport also answers IMarshal; it is taken here as a plain IUnknown.
    EXPECT_EQ(unk->QueryInterface(IMarshal::iid, reinterpret_cast<void**>(marshal.put())), S_OK);
    // A non-null value, so the check below proves that the refusal nulls the out pointer.
    void* none = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(unk->QueryInterface(IGeoProjection::iid, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    unk->Release();

    ASSERT_EQ(s_.createProjection(&unk, nullptr), S_OK);
    ComPtr<IGeoProjection> proj;
    ASSERT_EQ(unk->QueryInterface(IGeoProjection::iid, reinterpret_cast<void**>(proj.put())), S_OK);
    unk->Release();
    // The default projection is centred on 0,0, so that point maps to x 0.
    const GeoPoint c{0, 0};
    POINT p{9, 9};
    EXPECT_EQ(proj->Geo2MapPoints(&c, &p, 1), S_OK);
    EXPECT_EQ(p.x, 0);
    // Refused even when the values are WGS84's own.
    EXPECT_EQ(proj->set_Ellipsoid(6378137.0, 298.257223563, nullptr), E_NOTIMPL);
}

TEST_F(GraticuleServer, ClassObjectsAndAggregation) {
    ComPtr<IClassFactory> factory;
    // Matches no entry of the server's class list.
    const CLSID unknown{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    EXPECT_EQ(s_.getClassObject(unknown, IClassFactory::iid, reinterpret_cast<void**>(factory.put())),
              CLASS_E_CLASSNOTAVAILABLE);
    // A class object serves IClassFactory, not the class's own interfaces.
    EXPECT_EQ(s_.getClassObject(CLSID_TGeoProjection, IGeoProjection::iid, reinterpret_cast<void**>(factory.put())),
              E_NOINTERFACE);
    ASSERT_EQ(s_.getClassObject(CLSID_TGeoProjection, IClassFactory::iid, reinterpret_cast<void**>(factory.put())), S_OK);

    CountingOuter outer;
    void* out = nullptr;
    // COM's aggregation rule: an outer object may only ask for IUnknown, and the out pointer is
    // nulled on refusal.
    EXPECT_EQ(factory->CreateInstance(&outer, IGeoProjection::iid, &out), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(out, nullptr);
    IUnknown* inner = nullptr;
    // With an outer object, the IUnknown returned is the inner object's own, non-delegating
    // unknown.
    ASSERT_EQ(factory->CreateInstance(&outer, IUnknown::iid, reinterpret_cast<void**>(&inner)), S_OK);
    IGeoProjection* proj = nullptr;
    ASSERT_EQ(inner->QueryInterface(IGeoProjection::iid, reinterpret_cast<void**>(&proj)), S_OK);
    // The query through the inner unknown hands out an interface whose counting is delegated to
    // the outer object.
    EXPECT_EQ(outer.addRefs, 1);  // the interface's reference went to the outer object
    proj->AddRef();
    proj->Release();
    proj->Release();
    EXPECT_EQ(outer.addRefs, 2);
    // One AddRef/Release pair, plus the release of the reference the query took: 1 + 1 = 2 AddRefs
    // and 1 + 1 = 2 Releases.
    EXPECT_EQ(outer.releases, 2);
    // The inner object's own count held only the creation reference, so this release frees it.
    EXPECT_EQ(inner->Release(), 0u);

    // Without an outer object any interface may be asked for.
    ComPtr<IGeoProjection> plain;
    ASSERT_EQ(factory->CreateInstance(nullptr, IGeoProjection::iid, reinterpret_cast<void**>(plain.put())), S_OK);
}

TEST_F(GraticuleServer, UnloadsOnlyWithoutObjectsAndLocks) {
    EXPECT_EQ(s_.canUnloadNow(), S_OK);
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(s_.getClassObject(CLSID_TMapViewport, IUnknown::iid, reinterpret_cast<void**>(factory.put())), S_OK);
    // Holds because DllGetClassObject hands out factories created uncounted.
    EXPECT_EQ(s_.canUnloadNow(), S_OK);  // factories are not objects
    IUnknown* unk = nullptr;
    ASSERT_EQ(s_.createViewport(&unk, nullptr), S_OK);
    EXPECT_EQ(s_.canUnloadNow(), S_FALSE);
    unk->Release();
    EXPECT_EQ(s_.canUnloadNow(), S_OK);
    // Lock and unlock must pair: a single unmatched lock keeps the answer at S_FALSE.
    factory->LockServer(TRUE);
    EXPECT_EQ(s_.canUnloadNow(), S_FALSE);
    factory->LockServer(FALSE);
    EXPECT_EQ(s_.canUnloadNow(), S_OK);
}

// Counts the values under a key and, recursively, under all its subkeys, and returns 0 if the key
// cannot be opened. Enumeration stops at the first failing index, so a name longer than the
// 300-byte buffer ends that count early.
int CountValues(HKEY root, const std::string& key) {
    HKEY h;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return 0;
    int n = 0;
    for (DWORD i = 0;; ++i) {
        char name[300];
        DWORD len = sizeof name;
        if (RegEnumValueA(h, i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        ++n;
    }
    for (DWORD i = 0;; ++i) {
        char name[300];
        DWORD len = sizeof name;
        if (RegEnumKeyExA(h, i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        // Opens the subkey relative to h, which stays open until both loops are done.
        n += CountValues(h, name);
    }
    RegCloseKey(h);
    return n;
}

bool KeyExists(const std::string& key) {
    HKEY h;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
    RegCloseKey(h);
    return true;
}

TEST_F(GraticuleServer, RegistersAndIsCreatedByClsidAndProgId) {
    ASSERT_EQ(s_.registerServer(), S_OK);
    const std::string proj = "CLSID\\{253F1342-4BA6-11D1-D0D3-D1C82DCCDDCF}";
    // The exact total of values over the CLSID key and both ProgID keys, so one entry too many or
    // too few fails the test; the viewport class below must give the same count.
    EXPECT_EQ(CountValues(HKEY_CLASSES_ROOT, proj) + CountValues(HKEY_CLASSES_ROOT, "Zelmar.MercatorWGS84.TGeoProjection") +
                  CountValues(HKEY_CLASSES_ROOT, "Zelmar.MercatorWGS84.TGeoProjection.1"),
              10);
    EXPECT_EQ(CountValues(HKEY_CLASSES_ROOT, "CLSID\\{253F1341-4BA6-11D1-D0D3-D1C82DCCDDCF}") +
                  CountValues(HKEY_CLASSES_ROOT, "Zelmar.TMapViewport") +
                  CountValues(HKEY_CLASSES_ROOT, "Zelmar.TMapViewport.1"),
              10);
    // Zeroed, so the string comparison below reads a terminated string even if the query fails.
    char model[32] = {};
    DWORD size = sizeof model;
    HKEY h;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, (proj + "\\InprocServer32").c_str(), 0, KEY_READ, &h), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExA(h, "ThreadingModel", nullptr, nullptr, reinterpret_cast<BYTE*>(model), &size),
              ERROR_SUCCESS);
    RegCloseKey(h);
    // The threading model comes from the class list entry.
    EXPECT_STREQ(model, "Both");

    ComPtr<IGeoProjection> byClsid;
    // CoCreateInstance finds the class through the registration just written to this test's
    // private store.
    ASSERT_EQ(CoCreateInstance(CLSID_TGeoProjection, nullptr, CLSCTX_INPROC_SERVER, IGeoProjection::iid,
                               reinterpret_cast<void**>(byClsid.put())),
              S_OK);
    // Both the version-dependent and the version-independent ProgID of each class must resolve to
    // a creatable CLSID.
    for (const char16_t* progId : {u"Zelmar.MercatorWGS84.TGeoProjection.1", u"Zelmar.MercatorWGS84.TGeoProjection",
                                   u"Zelmar.TMapViewport", u"Zelmar.TMapViewport.1"}) {
        CLSID clsid;
        ASSERT_EQ(CLSIDFromProgID(progId, &clsid), S_OK);
        ComPtr<IUnknown> obj;
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IUnknown::iid, reinterpret_cast<void**>(obj.put())),
                  S_OK);
    }
    TGeoProjectionInit init{50000, {deg2nrm(10), deg2nrm(54)}, 1000, 1000, 5000, 5000};
    EXPECT_EQ(byClsid->putref_GeoProjectionInit(&init), S_OK);
    ULONG scale = 0;
    byClsid->get_Scale(&scale);
    EXPECT_EQ(scale, 50000u);

    // Another (local) server shares the viewport class: only our part goes.
    const std::string vp = "CLSID\\{253F1341-4BA6-11D1-D0D3-D1C82DCCDDCF}";
    HKEY local;
    // Acts as the other server: once the viewport CLSID has a LocalServer32 key, unregistration
    // must leave the shared keys in place.
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, (vp + "\\LocalServer32").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &local, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(local);
    EXPECT_EQ(s_.unregisterServer(), S_OK);
    EXPECT_FALSE(KeyExists(proj));
    EXPECT_FALSE(KeyExists("Zelmar.MercatorWGS84.TGeoProjection.1"));
    EXPECT_FALSE(KeyExists(vp + "\\InprocServer32"));
    // The viewport keeps its ProgID keys and loses only InprocServer32, while the projection
    // class, which no other server shares, is removed completely.
    EXPECT_TRUE(KeyExists(vp + "\\ProgID"));
    EXPECT_TRUE(KeyExists("Zelmar.TMapViewport.1"));
    EXPECT_EQ(s_.unregisterServer(), S_OK);  // nothing left to remove is no failure
}

// Registering and unregistering, failing at any step of the store (its
// reads and every step of its rewrite) with any error: the export answers
// failure and the store is readable and holds all of the registration or
// none of it; killed at sampled steps, likewise.  The other server's
// entries stay whatever happens.  After a failure, and after the next run
// that follows a failure or a kill, no aside file is left beside the store.
TEST_F(GraticuleServer, RegistrationAndUnregistrationAreWhollyThereOrNot) {
    auto other = [] {
        HKEY k = 0;
        RegCreateKeyExA(HKEY_CLASSES_ROOT, "Other.Class\\CLSID", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
        // The length 4 includes the terminating NUL of the three-character string.
        RegSetValueExA(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>("{1}"), 4);
        RegCloseKey(k);
    };
    // Builds a new store that holds only the other server's class, which every comparison below
    // expects to survive.
    auto fresh = [&] {
        std::filesystem::remove_all(store_);
        std::filesystem::create_directories(store_);
        zl::SetRegistryStorePath(store_.c_str());
        other();
    };
    fresh();
    // The three snapshots are taken with nothing failing and serve as the only acceptable states:
    // none before registration, all after it, removed after unregistration.
    const std::string none = testsupport::RegistryText(HKEY_LOCAL_MACHINE);
    ASSERT_EQ(s_.registerServer(), S_OK);
    const std::string all = testsupport::RegistryText(HKEY_LOCAL_MACHINE);
    ASSERT_EQ(s_.unregisterServer(), S_OK);
    const std::string removed = testsupport::RegistryText(HKEY_LOCAL_MACHINE);  // the empty CLSID key stays
    // Each operation pairs a setup that leads to its "before" state with the run and the expected
    // text after it; the text fields refer to the snapshots above, which outlive the loop.
    const struct {
        const char* what;
        std::function<void()> setup;
        PFN_DllRegisterServer run;
        const std::string& before;
        const std::string& after;
    } operations[] = {
        {"register", fresh, s_.registerServer, none, all},
        {"unregister", [&] { fresh(); ASSERT_EQ(s_.registerServer(), S_OK); }, s_.unregisterServer, all, removed},
    };
    for (const auto& o : operations) {
        HRESULT hr = S_OK;
        // Stores the result in hr, so the sweep callbacks can tell a run that failed from one that
        // succeeded despite the armed failure.
        auto run = [&] { hr = o.run(); };
        // No aside file of the store's rewrite in its folder.
        auto nothingLeft = [&](const std::string& when) {
            EXPECT_EQ(testsupport::LeftBehind({store_.string()}), std::vector<std::string>{}) << o.what << " " << when;
        };
        // The next run, with nothing failing, answers S_OK with the state after and leaves nothing beside the store.
        auto nextRun = [&](const std::string& when) {
            // The path is set again both before the run and before the read, so both work from the
            // store as it was left on disk.
            zl::SetRegistryStorePath(store_.c_str());
            run();
            EXPECT_EQ(hr, S_OK) << o.what << ", the next run " << when;
            zl::SetRegistryStorePath(store_.c_str());
            EXPECT_EQ(testsupport::RegistryText(HKEY_LOCAL_MACHINE), o.after) << o.what << ", the next run " << when;
            nothingLeft("after the next run " + when);
        };
        // Failures are swept twice, once over the registry's own failure points and once over
        // those of the file layer beneath it.
        for (const char* point : {"registry.*", "files.*"}) {
            testsupport::SweepReport report(std::string(o.what) + " (" + point + ")");
            const auto steps = testsupport::SweepFailures(
                point, testsupport::CommonFileErrors(), o.setup, run, [&](int step, HRESULT) {
                    report.Step(step, [&] {
                        const std::string when = std::string(point) + " " + std::to_string(step);
                        zl::SetRegistryStorePath(store_.c_str());  // as the next process reads it
                        const std::string now = testsupport::RegistryText(HKEY_LOCAL_MACHINE);
                        // A step whose failure the operation still reports as success must have
                        // written everything; any failure must leave the state from before.
                        EXPECT_EQ(now, SUCCEEDED(hr) ? o.after : o.before) << o.what << " " << when;
                        nothingLeft(when);
                        nextRun(when);
                    });
                });
            // At least three failing steps per family, so the sweep is known to have reached the
            // operation at all.
            EXPECT_GE(steps.count, 3) << o.what << point;
            // Kills are tried only over the registry failure points; after each one the store must
            // read as wholly before or wholly after.
            if (point == std::string("registry.*")) {
                report.KillAt(point, steps.count, 10, o.setup, run, [&](int step) {
                    zl::SetRegistryStorePath(store_.c_str());
                    const std::string now = testsupport::RegistryText(HKEY_LOCAL_MACHINE);
                    EXPECT_TRUE(now == o.before || now == o.after) << o.what << " killed at " << step;
                    nextRun("killed at " + std::to_string(step));
                });
            }
            report.Print(steps.count);
        }
    }
}

// Both class interfaces are plain custom interfaces that take structures
// and arrays, with no dispatch identifiers: a late-bound script that creates
// the classes by ProgID is told so at once rather than given a dispatch
// table that could not call them.
TEST_F(GraticuleServer, ScriptHostsAreToldThereIsNoDispatchInterface) {
    ASSERT_EQ(s_.registerServer(), S_OK);
    for (const char16_t* progId : {u"Zelmar.MercatorWGS84.TGeoProjection", u"Zelmar.TMapViewport"}) {
        CLSID clsid;
        ASSERT_EQ(CLSIDFromProgID(progId, &clsid), S_OK);
        // A non-null value, so the check below proves that the refusal nulls the out pointer.
        void* dispatch = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IDispatch::iid, &dispatch), E_NOINTERFACE);
        EXPECT_EQ(dispatch, nullptr);
    }
    // Leaves the store as it was, even though TearDown removes the folder anyway.
    EXPECT_EQ(s_.unregisterServer(), S_OK);
}

TEST_F(GraticuleServer, ClonesAreIndependentCopies) {
    ComPtr<IGeoProjection> a = Create<IGeoProjection>(s_.createProjection);
    ASSERT_TRUE(a);
    TGeoProjectionInit init{250000, {deg2nrm(-70), deg2nrm(41)}, 800, 600, 4000, 4000};
    a->putref_GeoProjectionInit(&init);
    // A null out pointer is refused before any copy is made.
    EXPECT_EQ(a->Clone(nullptr), E_POINTER);
    ComPtr<IGeoProjection> b;
    ASSERT_EQ(a->Clone(b.put()), S_OK);
    const GeoPoint pts[3] = {{deg2nrm(-70.2), deg2nrm(41.1)}, {deg2nrm(-69.9), deg2nrm(40.8)}, {deg2nrm(-70), deg2nrm(41)}};
    POINT pa[3], pb[3];
    a->Geo2MapPoints(pts, pa, 3);
    b->Geo2MapPoints(pts, pb, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(pa[i].x, pb[i].x);
        EXPECT_EQ(pa[i].y, pb[i].y);
    }
    // Changing the clone's scale must not change the original, which still reports 250000: the
    // clone holds its own copy of the set-up.
    init.m_dwScale = 1000000;
    b->putref_GeoProjectionInit(&init);
    ULONG scale = 0;
    a->get_Scale(&scale);
    EXPECT_EQ(scale, 250000u);

    ComPtr<IMapViewport> v = Create<IMapViewport>(s_.createViewport);
    ASSERT_TRUE(v);
    // Origin, scale and rotation are all set, so every part of the viewport's transform must carry
    // over to its clone.
    v->put_Origin(320, 240);
    v->put_Scale(0.5, 0.25);
    v->put_RotationDeg(33);
    ComPtr<IMapViewport> w;
    ASSERT_EQ(v->Clone(w.put()), S_OK);
    const POINT in[2] = {{1, 2}, {-1000, 777}};
    POINT ov[2], ow[2];
    v->Map2WinPoints(in, ov, 2);
    w->Map2WinPoints(in, ow, 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(ov[i].x, ow[i].x);
        EXPECT_EQ(ov[i].y, ow[i].y);
    }
}

TEST_F(GraticuleServer, ConvertsFromManyThreadsAtOnce) {
    ComPtr<IGeoProjection> proj = Create<IGeoProjection>(s_.createProjection);
    ASSERT_TRUE(proj);
    TGeoProjectionInit init{100000, {deg2nrm(5), deg2nrm(-20)}, 1000, 1000, 5000, 5000};
    proj->putref_GeoProjectionInit(&init);
    std::vector<GeoPoint> pts;
    // 500 points on a 50 by 10 grid, 0.01 degrees apart in longitude and 0.02 degrees apart in
    // latitude, all near the centre.
    for (int i = 0; i < 500; ++i) pts.push_back({deg2nrm(5 + (i % 50) * 0.01), deg2nrm(-20 + (i / 50) * 0.02)});
    std::vector<POINT> want(pts.size());
    // The expected results are computed on one thread before any other thread starts.
    proj->Geo2MapPoints(pts.data(), want.data(), ULONG(pts.size()));
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    // Four threads of 20 rounds each share the one object.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            // The free-threaded object is used here unmarshalled, as any thread may.
            for (int round = 0; round < 20; ++round) {
                // Each round takes and drops its own reference, so reference counting also runs
                // concurrently with the conversions.
                IGeoProjection* p = proj.get();
                p->AddRef();
                std::vector<POINT> got(pts.size());
                std::vector<GeoPoint> back(pts.size());
                p->Geo2MapPoints(pts.data(), got.data(), ULONG(pts.size()));
                p->Map2GeoPoints(got.data(), back.data(), ULONG(pts.size()));
                for (std::size_t i = 0; i < pts.size(); ++i)
                    if (got[i].x != want[i].x || got[i].y != want[i].y) ++mismatches;
                p->Release();
            }
        });
    for (auto& t : threads) t.join();
    // Any map point that differs from the single-threaded result counts, so one wrong conversion
    // fails the test.
    EXPECT_EQ(mismatches, 0);
}

}  // namespace
