// Test support for the COM classes of the raster chart database: a private
// registry store with one storage, and a small set of generated volumes
// whose charts are geo-referenced linearly (so positions, pixels and the
// generator's image can be compared).
#pragma once

#include <string>
#include <vector>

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
        zl::RevokeClassObject(CLSID_TesselStorage);
        CoUninitialize();
        zl::SetRegistryStorePath(nullptr);
    }
    // The databases make their storage through COM: this process serves its class.
    static void ServeStorageClass() {
        ComPtr<IClassFactory> factory;
        if (SUCCEEDED(zl::CreateClassFactory(&rasterdb::TesselStorage::CreateObject, &zl::ThisModule(),
                                             IClassFactory::iid, factory.put_void())))
            zl::RegisterClassObject(CLSID_TesselStorage, factory.get());
    }
    // The Windows form of a folder below the fixture.
    std::string Win(const std::string& name) const { return zl::FromNativePath(folder.sub(name).c_str()); }
    // Registers database "DB" with the given volume folders and, when asked, opens it.
    ComPtr<ITesselDatabase> MakeDatabase(std::initializer_list<const char*> volumes, bool open) const;

    TempFolder folder;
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
