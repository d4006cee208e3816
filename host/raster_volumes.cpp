// Opening raster chart volumes for the host's roads.  See raster_volumes.h.
#include "raster_volumes.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "host.h"
#include "platform/comrt.h"
#include "platform/files.h"
#include "platform/module.h"
#include "platform/owners.h"
#include "platform/registry.h"

namespace host {
namespace {

constexpr const char* kStorageName = "ChartHost";
const std::string kStorageKey = std::string("Software\\Zelmar\\HCRFv2\\Enum\\") + kStorageName;

HRESULT EnsureRegistered() {
    CLSID clsid{};
    if (SUCCEEDED(CLSIDFromProgID(u"Tessel.TesselDatabase", &clsid))) return S_OK;
    return host::RegisterServer("Tessel");
}

// Whether the storage reads a volume descriptor at `cd` (S_FALSE: none there).
bool ReadsAsVolume(ITesselStorage* storage, const zl::Bstr& cd) {
    zl::Variant description;
    return storage->GetVolumeDescriptionByPath(cd.get(), description.put()) == S_OK;
}

// Storage key and folder (the installation's part), database and volume entries.
HRESULT Register(const std::vector<std::string>& volumes, const char* databaseName, ITesselStorage* storage,
                 const std::string& storageFolder) {
    // The key and its folder in one write: a storage is never left without its folder.
    const std::string folder = zl::FromNativePath(storageFolder.c_str());
    zl::RegistryTransaction batch;
    LONG rc = batch.SetString(HKEY_LOCAL_MACHINE, kStorageKey.c_str(), nullptr, folder.c_str());
    if (rc == ERROR_SUCCESS) rc = batch.Commit();
    if (rc != ERROR_SUCCESS) {
        RegistryFailure("the raster storage " + std::string(kStorageName) + " cannot be registered", rc);
        return HRESULT_FROM_WIN32(rc);
    }
    // The database holds the volumes of this run only: what an earlier run
    // registered is dropped first.
    zl::Bstr s = zl::Bstr::FromUtf8(kStorageName), db = zl::Bstr::FromUtf8(databaseName);
    storage->RemoveDbEntry(s.get(), db.get());
    HRESULT hr = storage->CreateDbEntry(s.get(), db.get());
    if (FAILED(hr) && hr != HRESULT(0x8002802Du)) {
        Failure("the work database " + std::string(databaseName) + " cannot be registered", hr);
        return hr;
    }
    HRESULT result = S_OK;
    for (const std::string& v : volumes) {
        zl::Bstr cd = zl::Bstr::FromAnsi(zl::FromNativePath(std::filesystem::absolute(v).string().c_str())), name;
        hr = storage->CreateVolumeEntry(s.get(), db.get(), cd.get(), 1, name.put());
        if (FAILED(hr)) {
            std::error_code ec;
            // A volume the storage can read that still fails was refused by
            // the store: its error says why.
            const char* why = !std::filesystem::exists(v, ec)        ? "it does not exist"
                              : !std::filesystem::is_directory(v, ec) ? "it is not a folder"
                              : !ReadsAsVolume(storage, cd)            ? "it holds no readable volume descriptor"
                                                                      : nullptr;
            if (why) Failure("cannot open the volume " + v + ": " + why);
            else Failure("the volume " + v + " cannot be registered", hr);
            result = hr;
            continue;
        }
        std::printf("volume %s\n", name.utf8().c_str());
    }
    return result;
}

}  // namespace

RasterWorkFolder::RasterWorkFolder() = default;

RasterWorkFolder::~RasterWorkFolder() { Remove(); }

HRESULT RasterWorkFolder::Remove() {
    HRESULT hr = S_OK;
    if (storage_) {
        zl::Bstr s = zl::Bstr::FromUtf8(kStorageName), db = zl::Bstr::FromUtf8(database_);
        hr = storage_->RemoveDbEntry(s.get(), db.get());
        storage_ = nullptr;
        if (FAILED(hr))
            Failure("the work database " + database_ + " cannot be removed from the registry; it stays registered, "
                    "naming a folder that is gone",
                    hr);
        // The storage's key goes too while it names this run's folder and
        // holds no database: one that another run pointed elsewhere since,
        // or gave a database, is that run's.
        zl::RegistryTransaction batch;
        std::vector<std::string> databases;
        const std::string folder = zl::FromNativePath(folder_.path().c_str());
        if (!folder_.path().empty() && batch.QueryString(HKEY_LOCAL_MACHINE, kStorageKey.c_str(), nullptr) == folder &&
            batch.SubKeys(HKEY_LOCAL_MACHINE, kStorageKey.c_str(), &databases) == ERROR_SUCCESS && databases.empty()) {
            LONG rc = batch.DeleteKey(HKEY_LOCAL_MACHINE, kStorageKey.c_str());
            if (rc == ERROR_SUCCESS) rc = batch.Commit();
            if (rc != ERROR_SUCCESS) {
                RegistryFailure("the raster storage " + std::string(kStorageName) +
                                    " cannot be removed from the registry; it stays registered, naming a folder that "
                                    "is gone",
                                rc);
                if (SUCCEEDED(hr)) hr = HRESULT_FROM_WIN32(rc);
            }
        }
    }
    folder_.Remove();
    return hr;
}

void RasterWorkFolder::Registered(ComPtr<ITesselStorage> storage, const std::string& database) {
    storage_ = std::move(storage);
    database_ = database;
}

HRESULT OpenRasterVolumes(const std::vector<std::string>& volumes, RasterWorkFolder& work, const char* databaseName,
                          ComPtr<ITesselDatabase>* database, const char** step) {
    HRESULT hr = EnsureRegistered();
    if (FAILED(hr)) return *step = "registering Tessel", hr;
    ComPtr<ITesselStorage> storage;
    if (FAILED(hr = CoCreateInstance(CLSID_TesselStorage, nullptr, CLSCTX_INPROC_SERVER, ITesselStorage::iid,
                                     storage.put_void())))
        return *step = "creating TesselStorage", hr;
    if (work.Path().empty()) {
        Failure("no temporary folder can be made for the raster database");
        return *step = nullptr, E_ACCESSDENIED;
    }
    work.Registered(storage, databaseName);
    if (FAILED(hr = Register(volumes, databaseName, storage.get(), work.Path()))) return *step = nullptr, hr;
    if (FAILED(hr = CoCreateInstance(CLSID_TesselDatabase, nullptr, CLSCTX_INPROC_SERVER, ITesselDatabase::iid,
                                     database->put_void())))
        return *step = "creating TesselDatabase", hr;
    zl::Bstr s = zl::Bstr::FromUtf8(kStorageName), db = zl::Bstr::FromUtf8(databaseName);
    if (FAILED(hr = (*database)->Initialize(s.get(), db.get(), nullptr))) return *step = "Initialize", hr;
    return S_OK;
}

std::string RasterErrorWords(unsigned code) {
    const unsigned reason = code & 0xFFFFFF;
    const char* kind = (code >> 24) == 1 ? "the base volume: " : (code >> 24) == 2 ? "an update volume: " : "";
    const char* why = reason == 3      ? "a file of the volume is missing, too short or not as it should be"
                      : reason == 5    ? "a tile's checksum does not match its data"
                      : reason == 6    ? "an update cannot be applied to its chart"
                      : reason == 0x1D ? "the chart's header cannot be read"
                      : reason == 0x23 ? "the volume does not match its descriptor or catalogue"
                                       : "the reader gave no more than this code";
    return std::string(kind) + why;
}

bool NoRasterErrors(ITesselDatabase* database) {
    ComPtr<ITesselErrorsCollection> errors;
    LONG count = 0;
    if (FAILED(database->QueryInterface(ITesselErrorsCollection::iid, errors.put_void())) ||
        FAILED(errors->GetErrorsCount(&count)) || count <= 0)
        return true;
    for (LONG i = 0; i < count; ++i) {
        zl::Bstr sender, info;
        LONG code = 0;
        if (FAILED(errors->GetError(i, sender.put(), &code, info.put()))) continue;
        char number[16];
        std::snprintf(number, sizeof number, "0x%08X", unsigned(code));
        // The database's own errors are of its registered volumes, not of a volume's files.
        const std::string words = sender.utf8() == "DATABASE"
                                      ? "a volume registered for the database could not be listed or opened"
                                      : RasterErrorWords(unsigned(code));
        std::string line =
            "the raster database could not read all of the volumes: " + sender.utf8() + " " + number + " (" + words + ")";
        if (!info.empty()) line += " " + info.utf8();
        Failure(line);
    }
    return false;
}

}  // namespace host
