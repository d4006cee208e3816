// Test support for the COM classes of the raster chart database: a private
// registry store with one storage, and a small set of generated volumes
// whose charts are geo-referenced linearly (so positions, pixels and the
// generator's image can be compared).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestVolumes.h"
#include "TesselDatabase.h"
#include "TesselStorage.h"
#include "toolkit/base/RegistryKeyPath.h"
#include "platform/com_ptr.h"
#include "platform/comobject.h"
#include "platform/comrt.h"
#include "platform/files.h"
#include "platform/oleauto.h"
#include "platform/owners.h"
#include "platform/registry.h"
#include "testsupport/script_host.h"

inline constexpr const char* kStorage = "TestStorage";

// Folders: base volume "A" (GB1234A, seed 0; GB0002 with an empty main plan, seed 3),
// "D" (a copy of "A" without its plan catalogue), "E" (GB0777: an empty main plan and three
// further plans of one scale, all sharing their test points),
// update volume "B" (tiles 1 and 4 of GB1234A updated), a third-kind volume "Z",
// and "store" (the storage folder).
class TesselFixture {
public:
    TesselFixture() {
        zl::SetRegistryStorePath(folder.sub("registry").c_str());
        CoInitialize(nullptr);
        ServeStorageClass();
        hcrfgen::Volume a;
        a.name = "VOLUME01";
        hcrfgen::DefaultCodes(&a);
        hcrfgen::Chart gb = hcrfgen::SampleChart("GB1234A", "VOLUME01", 0);
        hcrfgen::GeoReference(&gb);
        a.charts.push_back(gb);
        hcrfgen::Chart mark = hcrfgen::SampleChart("GB0002", "VOLUME01", 3);
        mark.plans[0].markOnly = true;
        mark.plans[0].notes = 0;
        hcrfgen::GeoReference(&mark);
        a.charts.push_back(mark);
        hcrfgen::WriteVolume(folder.sub("A"), a);

        hcrfgen::Volume b;
        b.product = "HCRF_B";
        b.name = "UPDATE01";
        b.year = 2004;
        hcrfgen::DefaultCodes(&b);
        hcrfgen::Chart upd = hcrfgen::SampleChart("GB1234A", "UPDATE", 0);
        upd.writeFiles = false;
        upd.updatedTiles = {1, 4};
        b.charts.push_back(upd);
        hcrfgen::WriteVolume(folder.sub("B"), b);

        // "D": a copy of "A" whose plan catalogue is missing; "E": a chart with three plans of one scale.
        hcrfgen::WriteVolume(folder.sub("D"), a);
        hcrfgen::Remove(folder.sub("D") + "/CHARTCAT/Plan.cat");
        hcrfgen::Volume e = a;
        e.name = "EQUAL01";
        hcrfgen::Chart equal = hcrfgen::SampleChart("GB0777", "EQUAL01", 4);
        equal.plans[0].markOnly = true;
        equal.plans[0].notes = 0;
        equal.plans.push_back(equal.plans[1]);
        for (size_t i = 1; i < equal.plans.size(); ++i) equal.plans[i].scale = 7500;
        hcrfgen::GeoReference(&equal);
        e.charts = {equal};
        hcrfgen::WriteVolume(folder.sub("E"), e);

        hcrfgen::Volume z = a;
        z.product = "HCRF_Z";
        z.name = "OTHER01";
        hcrfgen::WriteVolume(folder.sub("Z"), z);

        std::filesystem::create_directories(folder.sub("store"));
        toolkit::base::RegistryKeyPath base(HKEY_LOCAL_MACHINE, "Software\\Zelmar\\HCRFv2\\Enum");
        base.writeString(kStorage, "", Win("store").c_str());
    }
    ~TesselFixture() {
        for (const CLSID* c : served_) zl::RevokeClassObject(*c);
        zl::RevokeClassObject(CLSID_TesselStorage);
        CoUninitialize();
        zl::SetRegistryStorePath(nullptr);
    }
    // The databases make their storage through COM: this process serves its class.
    static void ServeStorageClass() { ServeClass(CLSID_TesselStorage, &rasterdb::TesselStorage::CreateObject); }
    static void ServeClass(REFCLSID clsid, zl::CreateObjectFn create) {
        ComPtr<IClassFactory> factory;
        if (SUCCEEDED(zl::CreateClassFactory(create, &zl::ThisModule(), IClassFactory::iid, factory.put_void())))
            zl::RegisterClassObject(clsid, factory.get());
    }
    // A class a test creates as a host does, by its CLSID (served until the fixture goes).
    template <class I>
    ComPtr<I> CreateServed(const CLSID& clsid, zl::CreateObjectFn create) {
        ServeClass(clsid, create);
        served_.push_back(&clsid);
        ComPtr<I> object;
        CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, I::iid, object.put_void());
        return object;
    }
    // The Windows form of a folder below the fixture.
    std::string Win(const std::string& name) const { return zl::FromNativePath(folder.sub(name).c_str()); }
    // Registers database "DB" with the given volume folders and, when asked, opens it.
    ComPtr<ITesselDatabase> MakeDatabase(std::initializer_list<const char*> volumes, bool open) const;

    TempFolder folder;

private:
    std::vector<const CLSID*> served_;
};

// The elements of a one-dimensional array a VARIANT holds (none for other values).
inline size_t ArrayCount(const zl::Variant& v) {
    const VARIANT* p = v.ptr();
    return (p->vt & VT_ARRAY) && p->parray ? p->parray->rgsabound[0].cElements : 0;
}
inline size_t ArrayElementSize(const zl::Variant& v) {
    const VARIANT* p = v.ptr();
    return (p->vt & VT_ARRAY) && p->parray ? p->parray->cbElements : 0;
}
template <class T>
const T* ArrayData(const zl::Variant& v) {
    return static_cast<const T*>(v.ptr()->parray->pvData);
}

template <class I>
ComPtr<I> As(IUnknown* u) {
    ComPtr<I> p;
    if (u) u->QueryInterface(I::iid, p.put_void());
    return p;
}

inline ComPtr<ITesselDatabase> TesselFixture::MakeDatabase(std::initializer_list<const char*> volumes,
                                                           bool open) const {
    ComPtr<ITesselStorage> storage;
    ComPtr<ITesselDatabase> database;
    if (FAILED(rasterdb::TesselStorage::CreateObject(nullptr, ITesselStorage::iid, storage.put_void()))) return nullptr;
    zl::Bstr s = zl::Bstr::FromAnsi(kStorage), db = zl::Bstr::FromAnsi("DB"), name;
    if (FAILED(storage->CreateDbEntry(s.get(), db.get()))) return nullptr;
    for (const char* v : volumes) {
        const zl::Bstr path = zl::Bstr::FromAnsi(Win(v));
        if (FAILED(storage->CreateVolumeEntry(s.get(), db.get(), path.get(), 0, name.put()))) return nullptr;
    }
    if (FAILED(rasterdb::TesselDatabase::CreateObject(nullptr, ITesselDatabase::iid, database.put_void()))) return nullptr;
    if (open && database->Initialize(s.get(), db.get(), nullptr) != S_OK) return nullptr;
    return database;
}

// One late-bound call of a script table: the member looked up by name (any
// case) against its DISPID, called with the script's arguments; `hr` is the
// member's own result (a failure arrives as DISP_E_EXCEPTION carrying it) and
// `written` checks (or keeps) what the call gave back.
struct ScriptStep {
    IDispatch* object;
    const char* name;
    DISPID id;
    WORD kind;
    std::vector<VARIANT> args;
    HRESULT hr;
    std::function<bool(zltest::ScriptOutcome&)> written = nullptr;
    UINT argErr = 0xFFFF;
};

inline void RunScript(std::vector<ScriptStep>& steps) {
    for (ScriptStep& s : steps) {
        SCOPED_TRACE(s.name);
        ASSERT_EQ(zltest::IdOf(s.object, s.name), s.id);
        zltest::ScriptOutcome o = zltest::ScriptCall(s.object, s.id, s.kind, std::move(s.args));
        EXPECT_EQ(o.hr == DISP_E_EXCEPTION ? o.scode : o.hr, s.hr);
        EXPECT_EQ(o.argErr, s.argErr);
        if (s.written) { EXPECT_TRUE(s.written(o)); }
    }
}

// What a call gave back: text, a number, an object, an array.
inline bool IsText(const VARIANT* v, const std::string& text) {
    return v->vt == VT_BSTR && zl::BstrToUtf8(v->bstrVal) == text;
}
inline bool IsLong(const VARIANT* v, LONG value) { return v->vt == VT_I4 && v->lVal == value; }
inline bool IsObject(const VARIANT* v) { return v->vt == VT_UNKNOWN && v->punkVal; }
inline bool IsArray(const VARIANT* v, VARTYPE vt, size_t count, size_t elementSize) {
    return v->vt == vt && v->parray && v->parray->rgsabound[0].cElements == count &&
           v->parray->cbElements == elementSize;
}
