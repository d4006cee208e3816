// Opening raster chart volumes for the host's roads.  See raster_volumes.h.
#include "raster_volumes.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "host.h"
#include "platform/comrt.h"
#include "platform/files.h"
#include "platform/module.h"
#include "platform/own_path.h"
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

// Why the folder `v` is no volume the storage reads ("" when it is one):
// looked at before anything is registered for it.
std::string NoVolume(ITesselStorage* storage, const std::string& v) {
    std::error_code ec;
    if (!std::filesystem::exists(v, ec)) return "it does not exist";
    if (!std::filesystem::is_directory(v, ec)) return "it is not a folder";
    const zl::Bstr cd = zl::Bstr::FromAnsi(zl::FromNativePath(std::filesystem::absolute(v).string().c_str()));
    return ReadsAsVolume(storage, cd) ? "" : "it holds no readable volume descriptor";
}

// A key's default value (HKLM), read as any reader reads: holding nothing.
// Empty when there is none.
std::string DefaultValue(const std::string& key) {
    HKEY k = 0;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return "";
    std::string value(1024, '\0');
    DWORD type = 0, size = DWORD(value.size());
    const LONG rc = RegQueryValueExA(k, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size);
    RegCloseKey(k);
    if (rc != ERROR_SUCCESS || type != REG_SZ) return "";
    value.resize(std::min<size_t>(size, value.size()));
    while (!value.empty() && value.back() == '\0') value.pop_back();
    return value;
}

bool KeyThere(const std::string& key) {
    HKEY k = 0;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
    RegCloseKey(k);
    return true;
}

// The storage's folder (native): beside the registry store that registers
// it, so a private store (a test's) has its own; empty without a store.
std::string StorageFolder() {
    std::string store = zl::RegistryStorePath();
    while (store.size() > 1 && store.back() == '/') store.pop_back();
    return store.empty() ? "" : store + "-raster";
}

// The storage's folder made when missing, as this user's own (the storage
// empties each database's folder in it when it makes the database): "" when
// it is, else why not.
std::string OwnStorageFolder(const std::string& folder) {
    if (folder.empty()) return "there is no registry store to keep it beside";
    zl::OwnPathVerdict v = zl::JudgeOwnPath(folder, zl::PathEnd::kFolder);
    if (v.own && v.missing) {
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return folder + " cannot be made (" + std::string(std::strerror(errno)) + ")";
        v = zl::JudgeOwnPath(folder, zl::PathEnd::kFolder);  // another user may have made it first
    }
    return v.own && !v.missing ? "" : v.why.empty() ? folder + " is gone" : v.why;
}

// The database of a set of volumes, named by their paths (in order of the
// paths, so the order they are given in does not matter): each set has one
// database, and no other set shares it.  FNV-1a (64 bits) of the paths.
std::string DatabaseName(std::vector<std::string> cds) {
    std::sort(cds.begin(), cds.end());
    std::uint64_t hash = 14695981039346656037ull;
    for (const std::string& cd : cds)
        for (unsigned char c : cd + "\n") hash = (hash ^ c) * 1099511628211ull;
    char name[32];
    std::snprintf(name, sizeof name, "Volumes-%016llx", (unsigned long long)hash);
    return name;
}

// The volume names a database lists.
std::vector<std::string> ListedVolumes(ITesselStorage* storage, const zl::Bstr& s, const zl::Bstr& db) {
    std::vector<std::string> names;
    ComPtr<IUnknown> list;
    ComPtr<IEnumString> items;
    if (FAILED(storage->EnumVolumes(s.get(), db.get(), list.put())) || !list ||
        FAILED(list->QueryInterface(IEnumString::iid, items.put_void())))
        return names;
    // Name and path alternate: the names are every other string (BSTRs,
    // the storage's enumerator hands out).
    for (bool isName = true;; isName = !isName) {
        LPOLESTR text = nullptr;
        if (items->Next(1, &text, nullptr) != S_OK || !text) break;
        const zl::Bstr owned = zl::Bstr::Attach(text);
        if (isName) names.push_back(zl::BstrToAnsi(owned.get()));
    }
    return names;
}

// The storage key and its folder (the installation's part), the database
// of these volumes and its volume entries: each written only when it is not
// so already (a registration as it is needs no write).
HRESULT Register(const std::vector<std::string>& volumes, const std::string& databaseName, ITesselStorage* storage) {
    const std::string folder = StorageFolder();
    const std::string databaseKey = kStorageKey + "\\" + databaseName;
    if (DefaultValue(kStorageKey) != zl::FromNativePath(folder.c_str()) || !KeyThere(databaseKey)) {
        // The storage makes the database's folder in its own, and empties it.
        if (const std::string why = OwnStorageFolder(folder); !why.empty()) {
            Failure("the raster storage " + std::string(kStorageName) + " cannot keep its folder " + folder + ": " + why);
            return E_ACCESSDENIED;
        }
        // The key and its folder in one write: a storage is never left without its folder.
        zl::RegistryTransaction batch;
        LONG rc = batch.SetString(HKEY_LOCAL_MACHINE, kStorageKey.c_str(), nullptr, zl::FromNativePath(folder.c_str()).c_str());
        if (rc == ERROR_SUCCESS) rc = batch.Commit();
        if (rc != ERROR_SUCCESS) {
            RegistryFailure("the raster storage " + std::string(kStorageName) + " cannot be registered", rc);
            return HRESULT_FROM_WIN32(rc);
        }
    }
    zl::Bstr s = zl::Bstr::FromUtf8(kStorageName), db = zl::Bstr::FromAnsi(databaseName);
    HRESULT hr = storage->CreateDbEntry(s.get(), db.get());
    if (FAILED(hr) && hr != HRESULT(0x8002802Du)) {
        Failure("the raster database " + databaseName + " cannot be registered", hr);
        return hr;
    }
    HRESULT result = S_OK;
    std::vector<std::string> names;
    for (const std::string& v : volumes) {
        zl::Bstr cd = zl::Bstr::FromAnsi(zl::FromNativePath(std::filesystem::absolute(v).string().c_str())), name;
        // Forced: a volume registered already under its name is written
        // only when its path differs.
        hr = storage->CreateVolumeEntry(s.get(), db.get(), cd.get(), 1, name.put());
        if (FAILED(hr)) {
            // A volume the storage can read that still fails was refused by
            // the store: its error says why.
            if (const std::string why = NoVolume(storage, v); !why.empty())
                Failure("cannot open the volume " + v + ": " + why);
            else
                Failure("the volume " + v + " cannot be registered", hr);
            result = hr;
            continue;
        }
        names.push_back(zl::BstrToAnsi(name.get()));
        std::printf("volume %s\n", name.utf8().c_str());
    }
    if (FAILED(result)) return result;
    // The database holds these volumes only: an entry of a volume whose
    // descriptor has changed since (another volume at its path) goes.
    for (const std::string& listed : ListedVolumes(storage, s, db)) {
        if (std::any_of(names.begin(), names.end(), [&](const std::string& n) { return zl::AnsiCompareNoCase(n, listed) == 0; }))
            continue;
        zl::Bstr stale = zl::Bstr::FromAnsi(listed);
        if (FAILED(hr = storage->RemoveVolumeEntry(s.get(), db.get(), stale.get()))) {
            Failure("the volume entry " + zl::AnsiToUtf8(listed) + " of the raster database " + databaseName +
                        " cannot be removed",
                    hr);
            return hr;
        }
    }
    return S_OK;
}

}  // namespace

HRESULT OpenRasterVolumes(const std::vector<std::string>& volumes, ComPtr<ITesselDatabase>* database,
                          const char** step) {
    HRESULT hr = EnsureRegistered();
    if (FAILED(hr)) return *step = "registering Tessel", hr;
    ComPtr<ITesselStorage> storage;
    if (FAILED(hr = CoCreateInstance(CLSID_TesselStorage, nullptr, CLSCTX_INPROC_SERVER, ITesselStorage::iid,
                                     storage.put_void())))
        return *step = "creating TesselStorage", hr;
    // Folders that hold no volume are said so before anything is registered
    // (or the storage's folder made) for them.
    bool all = true;
    for (const std::string& v : volumes)
        if (const std::string why = NoVolume(storage.get(), v); !why.empty()) {
            Failure("cannot open the volume " + v + ": " + why);
            all = false;
        }
    if (!all) return *step = nullptr, E_INVALIDARG;
    std::vector<std::string> cds;
    for (const std::string& v : volumes) cds.push_back(zl::FromNativePath(std::filesystem::absolute(v).string().c_str()));
    const std::string databaseName = DatabaseName(cds);
    if (FAILED(hr = Register(volumes, databaseName, storage.get()))) return *step = nullptr, hr;
    if (FAILED(hr = CoCreateInstance(CLSID_TesselDatabase, nullptr, CLSCTX_INPROC_SERVER, ITesselDatabase::iid,
                                     database->put_void())))
        return *step = "creating TesselDatabase", hr;
    zl::Bstr s = zl::Bstr::FromUtf8(kStorageName), db = zl::Bstr::FromAnsi(databaseName);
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
