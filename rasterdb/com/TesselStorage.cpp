// TesselStorage: the registry layout of raster chart storages, databases
// and volumes, and the database folders.
#include "TesselStorage.h"

#include <cstdio>
#include <cstring>

#include "ComSupport.h"
#include "platform/com_call.h"
#include "platform/owners.h"
#include "toolkit/base/RegistryKeyPath.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/oleauto.h"
#include "rasterdb/Enumerators.h"
#include "rasterdb/HcrfReader.h"

using namespace toolkit::base;

namespace rasterdb {
namespace storage {
namespace {

const char kNameCharacters[] =
    " !'#$%&()+,.-;=@[]{}^_~`0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

RegistryKeyPath BaseKey() { return RegistryKeyPath(HKEY_LOCAL_MACHINE, kStorageBaseKey); }

std::string Join(const std::string& a, const std::string& b) { return a + "\\" + b; }

// A storage names one key below the base key: a separator would address another key.
bool StorageExists(const RegistryKeyPath& base, const std::string& storage) {
    return !storage.empty() && storage.find('\\') == std::string::npos && base.keyExists(storage.c_str());
}

// Databases are only ever made with valid names, so no other name addresses one.
bool DatabaseExists(const RegistryKeyPath& base, const std::string& storage, const std::string& db) {
    return StorageExists(base, storage) && IsValidDatabaseName(db) && base.keyExists(Join(storage, db).c_str());
}

// Deletes the plain files directly inside folder, read-only ones included;
// sub-folders are kept.
void DeleteFolderFiles(const std::string& folder) {
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA((folder + "\\*.*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        const std::string file = Join(folder, data.cFileName);
        SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(file.c_str());
    } while (FindNextFileA(find, &data));
    FindClose(find);
}

}  // namespace

bool IsValidDatabaseName(const std::string& name) {
    if (name.empty()) return false;
    bool dotsOnly = true;
    for (char c : name) {
        if (!std::strchr(kNameCharacters, c) || c == '\0') return false;
        if (c != '.') dotsOnly = false;
    }
    return !dotsOnly;
}

std::string VolumeEntryName(int productType, double issueDate, const char* volumeName) {
    const char* tag = productType == 1 ? "HCRF_A;" : productType == 2 ? "HCRF_B;" : nullptr;
    if (!tag) return {};
    SYSTEMTIME st{};
    char date[16] = "00000000";  // an unreadable issue date
    if (VariantTimeToSystemTime(issueDate + 0.5, &st))
        std::snprintf(date, sizeof date, "%04d%02d%02d", st.wYear, st.wMonth, st.wDay);
    return std::string(tag) + date + ";" + (volumeName ? volumeName : "");
}

std::string DatabaseFolder(const std::string& storage, const std::string& db) {
    const RegistryKeyPath base = BaseKey();
    const std::string folder = TrimTrailingSeparators(base.readString(storage.c_str(), "", "").c_str());
    if (folder.empty()) return {};
    return folder + "\\" + db + "\\";
}

bool IsRootOrEmpty(const std::string& folder) {
    const std::string f = TrimTrailingSeparators(folder);
    if (f.empty()) return true;
    return f.size() == 2 && f[1] == ':';  // a drive root such as "D:"
}

HRESULT CreateDbRegistryEntry(const std::string& storage, const std::string& db) {
    const RegistryKeyPath base = BaseKey();
    if (!StorageExists(base, storage) || !IsValidDatabaseName(db)) return E_INVALIDARG;
    const std::string key = Join(storage, db);
    if (base.keyExists(key.c_str())) return kEntryExists;
    const std::string folder = DatabaseFolder(storage, db);
    if (folder.empty()) return E_INVALIDARG;
    if (!base.writeString(key.c_str(), "", folder.c_str()) ||
        !base.writeString(Join(key, "Volumes").c_str(), "", "")) {
        base.deleteKeyTree(key.c_str());
        return E_FAIL;
    }
    return S_OK;
}

HRESULT RemoveDbRegistryEntry(const std::string& storage, const std::string& db) {
    const RegistryKeyPath base = BaseKey();
    if (!DatabaseExists(base, storage, db)) return E_INVALIDARG;
    base.deleteKeyTree(Join(storage, db).c_str());
    return S_OK;
}

HRESULT ListDatabases(const std::string& storage, std::vector<std::string>* names) {
    const RegistryKeyPath base = BaseKey();
    if (!StorageExists(base, storage)) return E_INVALIDARG;
    for (const StringBuffer& s : base.listSubKeys(storage.c_str())) names->push_back(s.c_str());
    return S_OK;
}

HRESULT CreateVolumeRegistryEntry(const std::string& storage, const std::string& db, const std::string& name,
                                  const std::string& path, LONG force) {
    const RegistryKeyPath base = BaseKey();
    if (!DatabaseExists(base, storage, db)) return E_INVALIDARG;
    const std::string dbKey = Join(storage, db);
    // A volume name becomes a key name: a separator in it would address another key.
    if (name.empty() || name.find('\\') != std::string::npos) return E_INVALIDARG;
    const std::string volumes = Join(dbKey, "Volumes");
    const std::string key = Join(volumes, name);
    if (!force && base.keyExists(key.c_str())) return kEntryExists;
    return base.writeString(key.c_str(), "", path.c_str()) ? S_OK : E_FAIL;
}

HRESULT RemoveVolumeRegistryEntry(const std::string& storage, const std::string& db, const std::string& name) {
    const RegistryKeyPath base = BaseKey();
    if (!DatabaseExists(base, storage, db) || name.empty() || name.find('\\') != std::string::npos)
        return E_INVALIDARG;
    const std::string volumes = Join(Join(storage, db), "Volumes");
    const std::string key = Join(volumes, name);
    if (!base.keyExists(volumes.c_str()) || !base.keyExists(key.c_str())) return E_INVALIDARG;
    base.deleteKeyTree(key.c_str());
    return S_OK;
}

HRESULT ListVolumes(const std::string& storage, const std::string& db, std::vector<std::string>* list) {
    const RegistryKeyPath base = BaseKey();
    if (!DatabaseExists(base, storage, db)) return E_INVALIDARG;
    const std::string volumes = Join(Join(storage, db), "Volumes");
    for (const StringBuffer& s : base.listSubKeys(volumes.c_str())) {
        list->push_back(s.c_str());
        list->push_back(base.readString(Join(volumes, s.c_str()).c_str(), "", "").c_str());
    }
    return S_OK;
}

bool CreateFolderTree(const std::string& path) { return zl::MakeFolderTree(path); }

}  // namespace storage

using namespace storage;

zl::DispTable TesselStorage::DispatchTable() {
    static const zl::DispEntry table[] = {
        {"GetVolumeDescriptionByPath", 3, DISPATCH_METHOD, zl::DispMethod<&TesselStorage::GetVolumeDescriptionByPath>(), "Path"},
        {"CreateDbEntry", 4, DISPATCH_METHOD, zl::DispMethod<&TesselStorage::CreateDbEntry>(), "StorageName,DbName"},
        {"RemoveDbEntry", 5, DISPATCH_METHOD, zl::DispMethod<&TesselStorage::RemoveDbEntry>(), "StorageName,DbName"},
        {"EnumDatabases", 6, DISPATCH_METHOD, zl::DispMethod<&TesselStorage::EnumDatabases>(), "StorageName"},
        {"CreateVolumeEntry", 7, DISPATCH_METHOD, zl::DispMethod<&TesselStorage::CreateVolumeEntry>(), "StorageName,DbName,CDPath,bForce"},
        {"RemoveVolumeEntry", 8, DISPATCH_METHOD, zl::DispMethod<&TesselStorage::RemoveVolumeEntry>(), "StorageName,DbName,VolumeName"},
        {"EnumVolumes", 9, DISPATCH_METHOD, zl::DispMethod<&TesselStorage::EnumVolumes>(), "StorageName,DbName"},
    };
    return table;
}

namespace {

HRESULT HandOut(const std::vector<std::string>& list, IUnknown** out) {
    StringPoolArray names;
    for (const std::string& s : list) names.addText(s.c_str());
    auto* e = StringEnumerator::Create(names);
    if (!e) return E_OUTOFMEMORY;
    *out = e;
    return S_OK;
}

}  // namespace

HRESULT TesselStorage::GetVolumeDescriptionByPath(BSTR Path, VARIANT* pVal) {
    return zl::ComCall([&]() -> HRESULT {
        if (!pVal) return E_POINTER;
        unsigned char record[kVolumeDescriptionSize] = {};
        VolumeDescriptorRecord d{};
        HcrfReader reader;
        const std::string root = zl::BstrPathToAnsi(Path);
        if (root.empty() || FAILED(reader.ReadVolumeDescriptor(root.c_str(), &d))) {
            pVal->vt = VT_EMPTY;
            return S_FALSE;
        }
        std::memcpy(record, &d, sizeof d);
        const uint32_t zz = uint32_t('Z') | uint32_t('Z') << 8;
        if (d.country != zz) {
            LongArray codes;
            StringPoolArray texts;
            if (SUCCEEDED(reader.ReadCodeTables(root.c_str(), 1, &codes, &texts, 0))) {
                const int i = codes.findLong(LONG(d.country));
                const char* text = i >= 0 ? texts.getAt(i) : nullptr;
                if (text) {
                    std::strncpy(reinterpret_cast<char*>(record) + 534, text, 30);
                    record[564] = 0;
                }
            }
        }
        return RecordsToVariant(record, sizeof record, 1, pVal) ? S_OK : E_OUTOFMEMORY;
    });
}

HRESULT TesselStorage::CreateDbEntry(BSTR StorageName, BSTR DbName) {
    return zl::ComCall([&]() -> HRESULT {
        if (zl::BstrView(StorageName).empty() || zl::BstrView(DbName).empty()) return E_INVALIDARG;
        const std::string s = zl::BstrToAnsi(StorageName), db = zl::BstrToAnsi(DbName);
        const HRESULT hr = CreateDbRegistryEntry(s, db);
        if (FAILED(hr)) return hr;
        const std::string folder = RegistryKeyPath(HKEY_LOCAL_MACHINE, kStorageBaseKey)
                                       .readString((s + "\\" + db).c_str(), "", "")
                                       .c_str();
        if (IsRootOrEmpty(folder) || !CreateFolderTree(folder)) {
            RemoveDbRegistryEntry(s, db);
            return E_ACCESSDENIED;
        }
        return S_OK;
    });
}

HRESULT TesselStorage::RemoveDbEntry(BSTR StorageName, BSTR DbName) {
    return zl::ComCall([&]() -> HRESULT {
        if (zl::BstrView(StorageName).empty() || zl::BstrView(DbName).empty()) return E_INVALIDARG;
        const std::string s = zl::BstrToAnsi(StorageName), db = zl::BstrToAnsi(DbName);
        const RegistryKeyPath base(HKEY_LOCAL_MACHINE, kStorageBaseKey);
        if (!DatabaseExists(base, s, db)) return S_OK;
        const std::string folder = base.readString((s + "\\" + db).c_str(), "", "").c_str();
        // Only the folder this storage gives the database is emptied and removed.
        if (!IsRootOrEmpty(folder) && zl::AnsiCompareNoCase(folder, DatabaseFolder(s, db)) == 0) {
            const std::string f = TrimTrailingSeparators(folder);
            DeleteFolderFiles(f);
            RemoveDirectoryA(f.c_str());
        }
        RemoveDbRegistryEntry(s, db);
        return S_OK;
    });
}

HRESULT TesselStorage::EnumDatabases(BSTR StorageName, IUnknown** ppIEnumString) {
    return zl::ComCall([&]() -> HRESULT {
        if (!ppIEnumString) return E_POINTER;
        std::vector<std::string> names;
        const HRESULT hr = ListDatabases(zl::BstrToAnsi(StorageName), &names);
        if (FAILED(hr)) return hr;
        return HandOut(names, ppIEnumString);
    });
}

HRESULT TesselStorage::CreateVolumeEntry(BSTR StorageName, BSTR DbName, BSTR CDPath, LONG bForce,
                                         BSTR* pVolumeName) {
    return zl::ComCall([&]() -> HRESULT {
        if (!pVolumeName) return E_POINTER;
        if (zl::BstrView(StorageName).empty() || zl::BstrView(DbName).empty()) return E_INVALIDARG;
        const std::string root = TrimTrailingSeparators(zl::BstrPathToAnsi(CDPath));
        VolumeDescriptorRecord d{};
        HcrfReader reader;
        const HRESULT hr = reader.ReadVolumeDescriptor(root.c_str(), &d);
        if (FAILED(hr)) return hr;
        char name[sizeof d.name + 1] = {};
        std::memcpy(name, d.name, sizeof d.name);
        const std::string entry = VolumeEntryName(d.productType, d.issueDate, name);
        if (entry.empty()) return E_INVALIDARG;
        const HRESULT created =
            CreateVolumeRegistryEntry(zl::BstrToAnsi(StorageName), zl::BstrToAnsi(DbName), entry, root + "\\", bForce);
        if (FAILED(created)) return created;
        *pVolumeName = zl::Bstr::FromAnsi(entry).Detach();
        return *pVolumeName ? S_OK : E_OUTOFMEMORY;
    });
}

HRESULT TesselStorage::RemoveVolumeEntry(BSTR StorageName, BSTR DbName, BSTR VolumeName) {
    return zl::ComCall([&]() -> HRESULT {
        if (zl::BstrView(StorageName).empty() || zl::BstrView(DbName).empty() || zl::BstrView(VolumeName).empty())
            return E_INVALIDARG;
        return RemoveVolumeRegistryEntry(zl::BstrToAnsi(StorageName), zl::BstrToAnsi(DbName),
                                         zl::BstrToAnsi(VolumeName));
    });
}

HRESULT TesselStorage::EnumVolumes(BSTR StorageName, BSTR DbName, IUnknown** ppIEnumString) {
    return zl::ComCall([&]() -> HRESULT {
        if (!ppIEnumString) return E_POINTER;
        std::vector<std::string> list;
        const HRESULT hr = ListVolumes(zl::BstrToAnsi(StorageName), zl::BstrToAnsi(DbName), &list);
        if (FAILED(hr)) return hr;
        return HandOut(list, ppIEnumString);
    });
}

}  // namespace rasterdb
