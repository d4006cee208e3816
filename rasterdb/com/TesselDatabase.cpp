// TesselDatabase: lifecycle, volumes, events, catalogue, dictionary, errors
// and chart lookup of one opened raster chart database.
#include "TesselDatabase.h"

#include <cfloat>
#include <cstdio>
#include <cmath>
#include <cstring>

#include "ComSupport.h"
#include "platform/com_call.h"
#include "platform/comrt.h"
#include "platform/owners.h"
#include "PlanSearch.h"
#include "TesselObjects.h"
#include "TesselStorage.h"
#include "toolkit/base/ErrorLog.h"
#include "toolkit/base/RegistryKeyPath.h"
#include "geokit/geokit.h"
#include "rasterdb/Enumerators.h"
#include "rasterdb/MethodWrapper.h"
#include "rasterdb/VolumeAccess.h"

using namespace toolkit::base;

namespace rasterdb {

namespace {
// Sender name used for errors reported by database members.
constexpr const char* kTopicDatabase = "Database";
constexpr const char* kDatabaseInterface = "ITesselDatabase";

// One use of a chart in the engine for the length of a member.
class ChartUse {
public:
    // AddRefChart returning -1 means no use was taken, and then the destructor releases nothing.
    // The ID is copied so the release does not depend on the caller's buffer.
    ChartUse(ChartDatabaseEngine* engine, const char* id) : engine_(engine), id_(id) {
        taken_ = engine_->AddRefChart(id) != -1;
    }
    ~ChartUse() {
        if (taken_) engine_->ReleaseChart(id_.c_str());
    }
    bool Taken() const { return taken_; }

private:
    ChartDatabaseEngine* engine_;
    std::string id_;
    bool taken_;
};

void LogLine(const char* text) { WriteErrorLog(text, S_OK, true, kTesselLog, true); }

}  // namespace

// The engine's event sink: change and error notifications become events.
// Its reference count is plain; the engine's connection holds the only reference.
class TesselDatabase::EngineSink final : public IEngineEventSink {
public:
    // Holds the database by plain pointer and takes no reference to it.
    explicit EngineSink(TesselDatabase* db) : db_(db) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IUnknown::iid || riid == IEngineEventSink::iid) {
            *ppv = static_cast<IEngineEventSink*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The count starts at 0, so the creator must AddRef before handing the sink out.
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        const ULONG n = --refs_;
        if (n == 0) delete this;
        return n;
    }
    // The engine's argument is not used; every change becomes the same Changed event.
    HRESULT OnDatabaseChanged(LONG) override {
        return zl::ComCall([&]() -> HRESULT {
            db_->FireChanged();
            return S_OK;
        });
    }
    // The engine's error index is forwarded unchanged as the Error event's only argument.
    HRESULT OnError(LONG index) override {
        return zl::ComCall([&]() -> HRESULT {
            db_->FireError(index);
            return S_OK;
        });
    }

private:
    TesselDatabase* db_;
    ULONG refs_ = 0;
};

// The errors collection is made first, so every later step can report into it. The volume table
// gets three columns: name text, path text, and the volume interface. The cursor that walks it is
// then attached.
TesselDatabase::TesselDatabase() : errors_(ComPtr<ErrorsCollection>::Attach(ErrorsCollection::Create())) {
    AddConnectionPoint(&events_);
    // The storage is made through COM by its class, wherever that class is
    // served; without it the volume entries cannot be written (E_ACCESSDENIED later).
    if (FAILED(CoCreateInstance(CLSID_TesselStorage, nullptr, CLSCTX_INPROC_SERVER, ITesselStorage::iid,
                                storage_.put_void())))
        storage_ = nullptr;
    nameCol_ = volumes_.addColumn(TCT_TEXT, "NAME");
    pathCol_ = volumes_.addColumn(TCT_TEXT, "PATH");
    volumeCol_ = volumes_.addColumn(TCT_UNKNOWN, "VOLUME");
    volumeCursor_.attach(&volumes_);
}

// Engine and volumes go first, then every client connection is dropped.
TesselDatabase::~TesselDatabase() {
    ResetDatabase();
    events_.UnadviseAll();
}

// Every database member wrapped this way holds lock_ for its whole body, and errors are reported
// under the member's interface and method names.
template <class F>
HRESULT TesselDatabase::Call(const char* interfaceName, const char* method, F&& f) {
    return zl::ComCall(MethodErrors(interfaceName, method, errors_.get(), kTopicDatabase), [&] {
        ScopedLock lock(lock_);
        return f();
    });
}

zl::DispTable TesselDatabase::DispatchTable() {
    static const zl::DispEntry table[] = {
        {"Initialize", 1, DISPATCH_METHOD, zl::DispMethod<&TesselDatabase::Initialize>(), "StorageName,DbName,Reserved"},
        {"Name", 4, DISPATCH_PROPERTYGET, zl::DispMethod<&TesselDatabase::get_Name>()},
        {"StorageName", 5, DISPATCH_PROPERTYGET, zl::DispMethod<&TesselDatabase::get_StorageName>()},
        {"EnumVolumes", 6, DISPATCH_METHOD, zl::DispMethod<&TesselDatabase::EnumVolumes>()},
        {"GetVolumeByName", 7, DISPATCH_METHOD, zl::DispMethod<&TesselDatabase::GetVolumeByName>(), "VolumeName"},
        {"AttachVolumeByPath", 8, DISPATCH_METHOD, zl::DispMethod<&TesselDatabase::AttachVolumeByPath>(), "CDPath,bForce"},
        {"DetachVolume", 9, DISPATCH_METHOD, zl::DispMethod<&TesselDatabase::DetachVolume>(), "VolumeName"},
        {"InstallVolumeEntry", 10, DISPATCH_METHOD, zl::DispMethod<&TesselDatabase::InstallVolumeEntry>(), "pITesselVolume,EntryName,EntryType"},
        {"UpdateVolumeEntry", 11, DISPATCH_METHOD, zl::DispMethod<&TesselDatabase::UpdateVolumeEntry>(), "pITesselVolume,EntryName,EntryType"},
        {"UninstallVolumeEntry", 12, DISPATCH_METHOD, zl::DispMethod<&TesselDatabase::UninstallVolumeEntry>(), "pITesselVolume,EntryName,EntryType"},
        {"EnumCharts", 13, DISPATCH_METHOD, zl::DispMethod<&TesselDatabase::EnumCharts>()},
        {"GetChartByID", 14, DISPATCH_METHOD, zl::DispMethod<&TesselDatabase::GetChartByID>(), "ChartID"},
        {"GetChartByPosition", 15, DISPATCH_METHOD, zl::DispMethod<&TesselDatabase::GetChartByPosition>(), "Scale,ScaleMin,ScaleMax,South,West,North,East,VesselLat,VesselLon"},
        {"EnumChartsByPosition", 16, DISPATCH_METHOD, zl::DispMethod<&TesselDatabase::EnumChartsByPosition>(), "Scale,ScaleMin,ScaleMax,South,West,North,East,VesselLat,VesselLon"},
    };
    return table;
}

// --- events -------------------------------------------------------------------

void TesselDatabase::FireError(LONG index) {
    // Event 1 carries the error index as a single VT_I4.
    VARIANT arg;
    arg.vt = VT_I4;
    arg.lVal = index;
    events_.FireInvoke(1, &arg, 1);
}

void TesselDatabase::FireChanged() { events_.FireInvoke(2, nullptr, 0); }

// IDispatch arguments are stored last-first, so handlers receive (requested, processed).
void TesselDatabase::FireProgress(LONG requested, LONG processed) {
    VARIANT args[2];  // last-first
    args[0].vt = VT_I4;
    args[0].lVal = processed;
    args[1].vt = VT_I4;
    args[1].lVal = requested;
    events_.FireInvoke(3, args, 2);
}

// --- lifecycle ------------------------------------------------------------------

void TesselDatabase::ResetDatabase() {
    // Errors are detached from the engine before its events are unadvised and the engine is
    // dropped. Each stage has its own try, so a throw in the first stage still empties the volume
    // table.
    ScopedLock lock(lock_);
    try {
        if (engine_) {
            errors_->AttachEngine(nullptr);
            engineEvents_.Unadvise();
            engine_ = nullptr;
        }
    } catch (...) {
        LogLine("Tessel Database Access (final release): unexpected exception");
    }
    try {
        volumeCursor_.removeAll();
        volumeCursor_.attach(&volumes_);
    } catch (...) {
        LogLine("Volume (final release): unexpected exception");
    }
    initialised_ = false;
}

// The third argument is accepted and ignored.
HRESULT TesselDatabase::Initialize(BSTR StorageName, BSTR DbName, BSTR) {
    return Call(kDatabaseInterface, "Initialize", [&] { return InitializeImpl(StorageName, DbName); });
}

HRESULT TesselDatabase::InitializeImpl(BSTR StorageName, BSTR DbName) {
    // An already initialised database is left as it is.
    if (initialised_) return S_FALSE;
    // Clears whatever a previous failed attempt left behind.
    ResetDatabase();
    storageName_ = zl::BstrToAnsi(StorageName);
    dbName_ = zl::BstrToAnsi(DbName);
    // The names are kept even when this check rejects them.
    if (storageName_.empty() || dbName_.empty()) return E_INVALIDARG;
    const RegistryKeyPath base(HKEY_LOCAL_MACHINE, kStorageBaseKey);
    const std::string dbKey = storageName_ + "\\" + dbName_;
    // The storage key and the database key must both exist under the base key, and the database
    // name must pass storage's check.
    if (!base.keyExists(storageName_.c_str()) || !storage::IsValidDatabaseName(dbName_) ||
        !base.keyExists(dbKey.c_str()))
        return E_INVALIDARG;

    engine_ = ComPtr<ChartDatabaseEngine>::Attach(ChartDatabaseEngine::Create(errors_.get()));
    errors_->AttachEngine(engine_.get());
    {
        // The sink is born with count 0. Our AddRef keeps it alive through Advise, and the Release
        // afterwards leaves the connection's reference as the only one.
        auto* sink = new EngineSink(this);
        sink->AddRef();
        engineEvents_.Advise(static_cast<IChartDatabaseEngine*>(engine_.get()), IEngineEventSink::iid, sink);
        sink->Release();
    }

    // Each subkey of Volumes is one volume entry, and its default string value is the volume path.
    const std::string volumesKey = dbKey + "\\Volumes";
    LONG listed = ERROR_SUCCESS;
    const std::vector<StringBuffer> names = base.listSubKeys(volumesKey.c_str(), &listed);
    // A list cut short leaves registered volumes out: the database says so.
    if (listed != LONG(ERROR_SUCCESS)) errors_->AddError("DATABASE", 3, volumesKey.c_str());
    for (const StringBuffer& name : names) {
        const std::string path = base.readString((volumesKey + "\\" + name.c_str()).c_str(), "", "").c_str();
        HRESULT opened;
        // A volume that opens gets a table row. One that does not is reported by entry name and
        // skipped, and initialisation goes on.
        if (ComPtr<VolumeAccess> volume = OpenVolumeEntry(name.c_str(), path, &opened))
            AddVolumeRow(name.c_str(), path, std::move(volume));
        else  // a registered volume left out (its path unreadable, or the volume): the database says so
            errors_->AddError("DATABASE", 3, name.c_str());
    }
    // The engine builds its volumes from the table. On failure, initialised_ stays false and the
    // error is returned.
    const HRESULT hr = engine_->OpenVolumes(&volumeCursor_);
    if (FAILED(hr)) {
        errors_->AddError("DATABASE", 11, nullptr);
        return hr;
    }
    initialised_ = true;
    return S_OK;
}

HRESULT TesselDatabase::get_Name(BSTR* pDbName) {
    return Call(kDatabaseInterface, "get_Name", [&]() -> HRESULT {
        if (!pDbName) return E_POINTER;
        if (!initialised_) return E_ACCESSDENIED;
        *pDbName = zl::Bstr::FromAnsi(dbName_).Detach();
        return S_OK;
    });
}

HRESULT TesselDatabase::get_StorageName(BSTR* pStgName) {
    return Call(kDatabaseInterface, "get_StorageName", [&]() -> HRESULT {
        if (!pStgName) return E_POINTER;
        if (!initialised_) return E_ACCESSDENIED;
        *pStgName = zl::Bstr::FromAnsi(storageName_).Detach();
        return S_OK;
    });
}

// --- volumes --------------------------------------------------------------------

HRESULT TesselDatabase::MakeVolume(VolumeAccess* volume, IUnknown** out) {
    return CreateVolumeObject(Self(), volume, errors_.get(), out);
}

// The entry name and error collection are set before opening. On failure the volume is released
// with the ComPtr, null is returned, and *result holds the open error.
ComPtr<VolumeAccess> TesselDatabase::OpenVolumeEntry(const std::string& entry, const std::string& path,
                                                     HRESULT* result) {
    auto volume = ComPtr<VolumeAccess>::Attach(VolumeAccess::Create());
    volume->SetEntry(entry.c_str(), errors_.get());
    *result = volume->OpenVolume(path.c_str());
    if (FAILED(*result)) return nullptr;
    return volume;
}

// When the table accepts the interface, the reference passes to it. Otherwise the ComPtr releases
// the volume when the function returns.
void TesselDatabase::AddVolumeRow(const std::string& name, const std::string& path, ComPtr<VolumeAccess> volume) {
    volumeCursor_.setText(nameCol_, name.c_str());
    volumeCursor_.setTextAt(pathCol_, -1, path.c_str());
    if (volumeCursor_.setInterfaceAt(volumeCol_, -1, volume.get())) volume.Detach();
}

// Makes one volume object per table row, in row order. If any object cannot be made, the
// enumerator is released: E_OUTOFMEMORY becomes E_ABORT and any other failure becomes
// E_ACCESSDENIED.
HRESULT TesselDatabase::EnumVolumes(IUnknown** ppIEnumTesselObjects) {
    return Call(kDatabaseInterface, "EnumVolumes", [&]() -> HRESULT {
        if (!ppIEnumTesselObjects) return E_POINTER;
        if (!initialised_) return E_ACCESSDENIED;
        auto* e = ObjectEnumerator::Create();
        if (!e) return E_ABORT;
        e->SetOwner(Self(), errors_.get());
        for (int i = 0; i < volumeCursor_.rowCount(); ++i) {
            volumeCursor_.moveTo(i);
            auto* volume = static_cast<VolumeAccess*>(volumeCursor_.getInterface(volumeCol_));
            IUnknown* v = nullptr;
            const HRESULT hr = MakeVolume(volume, &v);
            if (FAILED(hr)) {
                e->Release();
                return hr == E_OUTOFMEMORY ? E_ABORT : E_ACCESSDENIED;
            }
            e->AddObject(v);
            // Drops the reference MakeVolume handed out once the object has been added.
            v->Release();
        }
        *ppIEnumTesselObjects = static_cast<IEnumTesselObjects*>(e);
        return S_OK;
    });
}

HRESULT TesselDatabase::GetVolumeByName(BSTR VolumeName, IUnknown** ppITesselVolume) {
    return Call(kDatabaseInterface, "GetVolumeByName", [&]() -> HRESULT {
        if (!ppITesselVolume) return E_POINTER;
        if (!initialised_) return E_ACCESSDENIED;
        // An unknown name gives E_INVALIDARG.
        const int row = volumeCursor_.findRowByText(nameCol_, zl::BstrToAnsi(VolumeName).c_str());
        if (row < 0 || !volumeCursor_.moveTo(row)) return E_INVALIDARG;
        auto* volume = static_cast<VolumeAccess*>(volumeCursor_.getInterface(volumeCol_));
        const HRESULT hr = MakeVolume(volume, ppITesselVolume);
        if (FAILED(hr)) return hr == E_OUTOFMEMORY ? E_ABORT : E_ACCESSDENIED;
        return S_OK;
    });
}

// A name not in the table is ignored. The extra reference taken before the row is deleted shows,
// when released, whether anything else still holds the volume; a non-zero count is only logged.
void TesselDatabase::DropVolumeRow(const std::string& name) {
    const int row = volumeCursor_.findRowByText(nameCol_, name.c_str());
    if (row < 0 || !volumeCursor_.moveTo(row)) return;
    IUnknown* volume = volumeCursor_.getInterface(volumeCol_);
    if (volume) volume->AddRef();
    volumeCursor_.deleteCurrent();
    if (volume && volume->Release() != 0) {
        char text[512];
        std::snprintf(text, sizeof text, "Volume '%s' (final release): not all referenses were released", name.c_str());
        LogLine(text);
    }
}

HRESULT TesselDatabase::ReopenVolumes() {
    const HRESULT hr = engine_->OpenVolumes(&volumeCursor_);
    if (FAILED(hr)) errors_->AddError("DATABASE", 11, nullptr);
    return hr;
}

HRESULT TesselDatabase::AttachVolumeByPath(BSTR CDPath, LONG bForce, BSTR* pVolumeName) {
    return Call(kDatabaseInterface, "AttachVolumeByPath", [&] { return AttachImpl(CDPath, bForce, pVolumeName); });
}

// Storage registers the entry first and gives its name. The path is reduced to end in a single
// separator, and the volume is opened before the engine lock is taken. A row with the same name is
// then replaced and the engine reopens every volume.
HRESULT TesselDatabase::AttachImpl(BSTR CDPath, LONG bForce, BSTR* pVolumeName) {
    if (!pVolumeName) return E_POINTER;
    if (!initialised_ || !storage_) return E_ACCESSDENIED;
    zl::Bstr name;
    HRESULT hr = storage_->CreateVolumeEntry(zl::Bstr::FromAnsi(storageName_).get(), zl::Bstr::FromAnsi(dbName_).get(),
                                             CDPath, bForce, name.put());
    if (FAILED(hr)) return hr;
    const std::string entry = name.ansi();
    const std::string path = TrimTrailingSeparators(zl::BstrPathToAnsi(CDPath)) + "\\";
    ComPtr<VolumeAccess> volume = OpenVolumeEntry(entry, path, &hr);
    if (!volume) return hr;
    // The engine lock is held from detaching to reopening, so no chart reads the engine while its
    // volumes are detached.
    ScopedLock engineLock(engine_->GetLock());
    engine_->DetachVolumes();
    DropVolumeRow(entry);
    AddVolumeRow(entry, path, std::move(volume));
    hr = ReopenVolumes();
    if (FAILED(hr)) return hr;
    *pVolumeName = zl::Bstr::FromAnsi(entry).Detach();
    FireChanged();
    return S_OK;
}

HRESULT TesselDatabase::DetachVolume(BSTR VolumeName) {
    return Call(kDatabaseInterface, "DetachVolume", [&] { return DetachImpl(VolumeName); });
}

// Storage removes the entry before anything else. If that fails, the engine and the table are
// untouched.
HRESULT TesselDatabase::DetachImpl(BSTR VolumeName) {
    if (!initialised_ || !storage_) return E_ACCESSDENIED;
    ScopedLock engineLock(engine_->GetLock());
    HRESULT hr = storage_->RemoveVolumeEntry(zl::Bstr::FromAnsi(storageName_).get(), zl::Bstr::FromAnsi(dbName_).get(),
                                             VolumeName);
    if (FAILED(hr)) return hr;
    engine_->DetachVolumes();
    // A name with no table row is ignored, and the engine still reopens its volumes.
    DropVolumeRow(zl::BstrToAnsi(VolumeName));
    hr = ReopenVolumes();
    if (FAILED(hr)) return hr;
    FireChanged();
    return S_OK;
}

// --- errors collection ------------------------------------------------------------

HRESULT TesselDatabase::GetErrorsCount(LONG* pCount) {
    // The error members bypass Call: they take no lock and need no Initialize, so errors stay
    // readable after a failed start.
    return zl::ComCall(MethodErrors("ITesselErrorsCollection", "GetErrorsCount", errors_.get(), kTopicDatabase),
                      [&] { return errors_->GetErrorsCount(pCount); });
}
HRESULT TesselDatabase::GetError(LONG Index, BSTR* pSender, LONG* pErrorCode, BSTR* pErrorInfo) {
    return zl::ComCall(MethodErrors("ITesselErrorsCollection", "GetError", errors_.get(), kTopicDatabase),
                      [&] { return errors_->GetError(Index, pSender, pErrorCode, pErrorInfo); });
}
HRESULT TesselDatabase::GetLastError(BSTR* pSender, LONG* pErrorCode, BSTR* pErrorInfo) {
    return zl::ComCall(MethodErrors("ITesselErrorsCollection", "GetLastError", errors_.get(), kTopicDatabase),
                      [&] { return errors_->GetLastError(pSender, pErrorCode, pErrorInfo); });
}
HRESULT TesselDatabase::ClearErrors() {
    return zl::ComCall(MethodErrors("ITesselErrorsCollection", "ClearErrors", errors_.get(), kTopicDatabase),
                      [&] { return errors_->ClearErrors(); });
}

// --- catalogue ------------------------------------------------------------------

namespace {
constexpr const char* kCatalogueInterface = "ITesselCatalogue";
constexpr const char* kDictionaryInterface = "ITesselDictionary";

// The caller receives the enumerator as created; no extra AddRef is made.
HRESULT HandOutNames(const StringPoolArray& names, IUnknown** out) {
    auto* e = StringEnumerator::Create(names);
    if (!e) return E_OUTOFMEMORY;
    *out = e;
    return S_OK;
}
}  // namespace

HRESULT TesselDatabase::EnumCatalogueEntries(IUnknown** ppIEnumString) {
    return Call(kCatalogueInterface, "EnumCatalogueEntries", [&]() -> HRESULT {
        if (!ppIEnumString) return E_POINTER;
        if (!initialised_) return E_ACCESSDENIED;
        StringPoolArray ids;
        engine_->ListChartIDs(&ids);
        return HandOutNames(ids, ppIEnumString);
    });
}

HRESULT TesselDatabase::get_CatChartDescription(BSTR ChartID, VARIANT* pChartDescr) {
    return Call(kCatalogueInterface, "get_CatChartDescription", [&]() -> HRESULT {
        if (!pChartDescr) return E_POINTER;
        if (!initialised_) return E_ACCESSDENIED;
        ScopedLock engineLock(engine_->GetLock());
        const std::string id = zl::BstrToAnsi(ChartID);
        // An ID with row -1 selects the chart by ID. SearchPlans instead passes an empty ID with a
        // row number.
        const CatChartDescription* d = engine_->GetCatChartDescription(id.c_str(), -1);
        if (!d) return E_ACCESSDENIED;
        return RecordsToVariant(d, sizeof *d, 1, pChartDescr) ? S_OK : E_OUTOFMEMORY;
    });
}

HRESULT TesselDatabase::get_CatChartMetrics(BSTR ChartID, VARIANT* pVertexes) {
    return Call(kCatalogueInterface, "get_CatChartMetrics", [&]() -> HRESULT {
        if (!pVertexes) return E_POINTER;
        if (!initialised_) return E_ACCESSDENIED;
        ScopedLock engineLock(engine_->GetLock());
        const DoubleArray* v = engine_->GetCatChartVertices(zl::BstrToAnsi(ChartID).c_str());
        if (!v) return E_ACCESSDENIED;
        return DoublesToVariant(static_cast<const double*>(v->at(0)), size_t(v->count()), pVertexes) ? S_OK
                                                                                                  : E_OUTOFMEMORY;
    });
}

HRESULT TesselDatabase::get_CatNtoMNumbers(BSTR ChartID, VARIANT* pNMNumbers) {
    return Call(kCatalogueInterface, "get_CatNtoMNumbers", [&]() -> HRESULT {
        if (!pNMNumbers) return E_POINTER;
        if (!initialised_) return E_ACCESSDENIED;
        ScopedLock engineLock(engine_->GetLock());
        const RecordArray* a = engine_->GetCatNtoMNumbers(zl::BstrToAnsi(ChartID).c_str());
        if (!a) return E_ACCESSDENIED;
        // The records are handed out as raw bytes: count times element size.
        return BytesToVariant(a->bytes(), size_t(a->count()) * size_t(a->elementSize()), pNMNumbers)
                   ? S_OK
                   : E_OUTOFMEMORY;
    });
}

HRESULT TesselDatabase::get_CatPlanDescription(BSTR ChartID, LONG PlanIndex, VARIANT* pPlanDescr) {
    return Call(kCatalogueInterface, "get_CatPlanDescription", [&]() -> HRESULT {
        if (!pPlanDescr) return E_POINTER;
        if (!initialised_) return E_ACCESSDENIED;
        ScopedLock engineLock(engine_->GetLock());
        const CatPlanDescription* d = engine_->GetCatPlanDescription(zl::BstrToAnsi(ChartID).c_str(), PlanIndex, -1);
        if (!d) return E_ACCESSDENIED;
        return RecordsToVariant(d, sizeof *d, 1, pPlanDescr) ? S_OK : E_OUTOFMEMORY;
    });
}

HRESULT TesselDatabase::get_CatPlanMetrics(BSTR ChartID, LONG PlanIndex, VARIANT* pPlanVertexes) {
    return Call(kCatalogueInterface, "get_CatPlanMetrics", [&]() -> HRESULT {
        if (!pPlanVertexes) return E_POINTER;
        if (!initialised_) return E_ACCESSDENIED;
        ScopedLock engineLock(engine_->GetLock());
        const DoubleArray* v = engine_->GetCatPlanVertices(zl::BstrToAnsi(ChartID).c_str(), PlanIndex);
        if (!v) return E_ACCESSDENIED;
        return DoublesToVariant(static_cast<const double*>(v->at(0)), size_t(v->count()), pPlanVertexes)
                   ? S_OK
                   : E_OUTOFMEMORY;
    });
}

HRESULT TesselDatabase::get_CatNtoMFileName(BSTR ChartID, LONG NtoM_Year, LONG NtoM_Number, BSTR* pFileName) {
    return Call(kCatalogueInterface, "get_CatNtoMFileName", [&]() -> HRESULT {
        if (!pFileName) return E_POINTER;
        if (!initialised_) return E_ACCESSDENIED;
        ScopedLock engineLock(engine_->GetLock());
        IUnknown* u = engine_->GetUpdateVolume(zl::BstrToAnsi(ChartID).c_str());
        VolumeAccess* volume = VolumeAccess::From(u);
        if (!volume) return E_ACCESSDENIED;
        char name[64];
        // Only the last two digits of the year are used, and the number is padded to five digits.
        // For example, 2019 and 42 give "19_00042.txt" in the volume root's TEMP_NM folder.
        std::snprintf(name, sizeof name, "%02d_%05d.txt", int(NtoM_Year % 100), int(NtoM_Number));
        const std::string path = TrimTrailingSeparators(volume->GetRootPath()) + "\\TEMP_NM\\" + name;
        *pFileName = zl::Bstr::FromAnsi(path).Detach();
        return S_OK;
    });
}

// --- dictionary -------------------------------------------------------------------

HRESULT TesselDatabase::get_Codes(LONG Topic, VARIANT* pVal) {
    return Call(kDictionaryInterface, "get_Codes", [&]() -> HRESULT {
        if (!pVal) return E_POINTER;
        if (!initialised_) return E_ACCESSDENIED;
        // Only topics 1 to 6 are looked up; any other topic gives E_ACCESSDENIED.
        const LongArray* codes = Topic >= 1 && Topic <= 6 ? engine_->GetCodes(Topic) : nullptr;
        if (!codes) return E_ACCESSDENIED;
        return LongsToVariant(static_cast<const LONG*>(codes->at(0)), size_t(codes->count()), pVal) ? S_OK
                                                                                                   : E_OUTOFMEMORY;
    });
}

HRESULT TesselDatabase::get_DisplayString(LONG Topic, LONG Code, BSTR* pVal) {
    return Call(kDictionaryInterface, "get_DisplayString", [&]() -> HRESULT {
        if (!pVal) return E_POINTER;
        if (!initialised_) return E_ACCESSDENIED;
        // The code is passed as unsigned, and an empty text counts as an unknown code.
        const std::string text = engine_->GetDisplayString(Topic, uint32_t(Code));
        if (text.empty()) return E_INVALIDARG;
        *pVal = zl::Bstr::FromAnsi(text).Detach();
        return S_OK;
    });
}

HRESULT TesselDatabase::get_ShortcutString(LONG Topic, LONG Code, BSTR* pVal) {
    return Call(kDictionaryInterface, "get_ShortcutString", [&]() -> HRESULT {
        if (!pVal) return E_POINTER;
        if (!initialised_) return E_ACCESSDENIED;
        const std::string text = engine_->GetShortcutString(Topic, uint32_t(Code));
        if (text.empty()) return E_INVALIDARG;
        *pVal = zl::Bstr::FromAnsi(text).Detach();
        return S_OK;
    });
}

// --- chart lookup -----------------------------------------------------------------

HRESULT TesselDatabase::EnumCharts(IUnknown** ppIEnumString) {
    return Call(kDatabaseInterface, "EnumCharts", [&]() -> HRESULT {
        if (!initialised_) return E_ACCESSDENIED;
        StringPoolArray ids;
        // The engine is asked to list charts even when no output pointer is given; that case then
        // returns S_FALSE.
        engine_->EnumAvailableCharts(&ids, this);
        if (!ppIEnumString) return S_FALSE;
        return HandOutNames(ids, ppIEnumString);
    });
}

HRESULT TesselDatabase::GetChartByID(BSTR ChartID, IUnknown** ppITesselChart) {
    return Call(kDatabaseInterface, "GetChartByID", [&]() -> HRESULT {
        if (!ppITesselChart) return E_POINTER;
        if (!initialised_) return E_ACCESSDENIED;
        ScopedLock engineLock(engine_->GetLock());
        const std::string id = zl::BstrToAnsi(ChartID);
        // The chart is prepared, and a use is held while the object is made, so its data stay
        // loaded. A missing header gives E_INVALIDARG.
        if (!engine_->PrepareChart(id.c_str(), -1)) return E_ACCESSDENIED;
        ChartUse use(engine_.get(), id.c_str());
        if (!use.Taken() || !engine_->GetChartHeader(id.c_str())) return E_INVALIDARG;
        return CreateChartObject(id.c_str(), Self(), engine_.get(), errors_.get(), ppITesselChart);
    });
}

// Plan 0 is offered at the chart's scale, and other plans at their catalogue scale. A plan is
// offered when its coverage crosses the area and its scale fits. For example, scale 10000 passes
// ScaleMin 25000 because 30000 ≥ 25000, and passes ScaleMax 50000.
void TesselDatabase::SearchPlans(LONG ScaleMin, LONG ScaleMax, double South, double West, double North, double East,
                                 double VesselLat, double VesselLon, std::vector<PlanCandidate>* list, bool* found) {
    // An area that is not a finite number meets no plan (as a number it would
    // name the chart corner at 0, 0); a vessel position without one is no
    // vessel position.
    if (!std::isfinite(South) || !std::isfinite(West) || !std::isfinite(North) || !std::isfinite(East)) {
        list->clear();
        *found = false;
        return;
    }
    GeoCover area{};
    const GeoRect rect = SearchArea(South, West, North, East);
    GeoCover__add_GeoRect(&area, &rect);
    // DBL_MAX in either coordinate means no vessel position.
    const bool haveVessel =
        VesselLat != DBL_MAX && VesselLon != DBL_MAX && std::isfinite(VesselLat) && std::isfinite(VesselLon);
    const GeoPoint vessel{deg2nrm(VesselLon), deg2nrm(VesselLat)};
    PlanSearch search(haveVessel);
    const LONG rows = engine_->GetChartCount();
    for (LONG i = 0; i < rows; ++i) {
        if (!engine_->PrepareChart("", int(i))) continue;
        const CatChartDescription* chart = engine_->GetCatChartDescription("", int(i));
        if (!chart) continue;
        // The fixed-size ID field is copied into a zeroed buffer one byte longer, so it always
        // ends in a terminator.
        char idText[sizeof chart->chartId + 1] = {};
        std::memcpy(idText, chart->chartId, sizeof chart->chartId);
        // A negative plan count leaves only plan 0 to check.
        const int plans = chart->planCount < 0 ? 0 : chart->planCount;
        for (int j = 0; j <= plans; ++j) {
            uint32_t s;
            if (j == 0) {
                s = uint32_t(chart->scale);
            } else {
                const CatPlanDescription* plan = engine_->GetCatPlanDescription(idText, j, int(i));
                if (!plan) continue;
                s = uint32_t(plan->scale);
            }
            const GeoCover* cover = engine_->GetCoverage(idText, j, int(i));
            if (!cover || !cross__GeoCover_GeoCover(cover, &area)) continue;
            if (!(uint32_t(3u * s) >= uint32_t(ScaleMin) && s <= uint32_t(ScaleMax))) continue;
            // The flag tells the search whether the vessel lies inside this plan's coverage.
            search.Offer({idText, LONG(j)}, s, haveVessel && include__GeoPoint_GeoCover(&vessel, cover));
        }
    }
    // Frees what the area cover collected before the results are copied out.
    GeoCover__clear(&area);
    *list = search.List();
    *found = search.Found();
}

// The first argument, Scale, is ignored. When the search finds nothing, the result is
// E_NOINTERFACE. The first candidate's chart is prepared, and a chart object is made for it. The
// plan object is then created from that chart object.
HRESULT TesselDatabase::GetChartByPosition(LONG, LONG ScaleMin, LONG ScaleMax, double South, double West,
                                           double North, double East, double VesselLat, double VesselLon,
                                           IUnknown** ppITesselPlan) {
    return Call(kDatabaseInterface, "GetChartByPosition", [&]() -> HRESULT {
        if (!ppITesselPlan) return E_POINTER;
        if (!initialised_) return E_ACCESSDENIED;
        ScopedLock engineLock(engine_->GetLock());
        std::vector<PlanCandidate> list;
        bool found = false;
        SearchPlans(ScaleMin, ScaleMax, South, West, North, East, VesselLat, VesselLon, &list, &found);
        if (!found) return E_NOINTERFACE;
        const PlanCandidate& best = list.front();
        if (!engine_->PrepareChart(best.chartId.c_str(), -1)) return E_ACCESSDENIED;
        ChartUse use(engine_.get(), best.chartId.c_str());
        if (!use.Taken() || !engine_->GetChartHeader(best.chartId.c_str())) return E_INVALIDARG;
        ComPtr<IUnknown> chartUnknown;
        HRESULT hr = CreateChartObject(best.chartId.c_str(), Self(), engine_.get(), errors_.get(), chartUnknown.put());
        if (FAILED(hr)) return hr;
        ComPtr<ITesselChart> chart;
        if (FAILED(chartUnknown->QueryInterface(ITesselChart::iid, chart.put_void()))) return E_NOINTERFACE;
        return CreatePlanObject(best.chartId.c_str(), best.planIndex, chart.get(), engine_.get(), errors_.get(),
                                ppITesselPlan);
    });
}

// Every candidate is added in search order. An empty list still gives an enumerator and S_OK. A
// failed enumerator gives E_NOINTERFACE.
HRESULT TesselDatabase::EnumChartsByPosition(LONG, LONG ScaleMin, LONG ScaleMax, double South, double West,
                                             double North, double East, double VesselLat, double VesselLon,
                                             IUnknown** ppIEnumTesselCharts) {
    return Call(kDatabaseInterface, "EnumChartsByPosition", [&]() -> HRESULT {
        if (!ppIEnumTesselCharts) return E_POINTER;
        if (!initialised_) return E_ACCESSDENIED;
        ScopedLock engineLock(engine_->GetLock());
        std::vector<PlanCandidate> list;
        bool found = false;
        SearchPlans(ScaleMin, ScaleMax, South, West, North, East, VesselLat, VesselLon, &list, &found);
        auto* e = ChartEnumerator::Create();
        if (!e) return E_NOINTERFACE;
        e->SetOwner(Self(), errors_.get());
        for (const PlanCandidate& c : list) e->AddRow(c.chartId.c_str(), c.planIndex);
        *ppIEnumTesselCharts = static_cast<IEnumTesselCharts*>(e);
        return S_OK;
    });
}

}  // namespace rasterdb
