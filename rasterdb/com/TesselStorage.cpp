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
#include "platform/registry.h"
#include "rasterdb/Enumerators.h"
#include "rasterdb/HcrfReader.h"

using namespace toolkit::base;

namespace rasterdb {
namespace storage {
namespace {

// The characters a database name may use. Backslash, slash, colon, asterisk, question mark, double
// quote, angle brackets and pipe are absent, so a name can't add a path or key level.
const char kNameCharacters[] =
    " !'#$%&()+,.-;=@[]{}^_~`0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Read-only lookups go through this path; changes go through a RegistryTransaction using Below.
RegistryKeyPath BaseKey() { return RegistryKeyPath(HKEY_LOCAL_MACHINE, kStorageBaseKey); }

// A key below the base key, for a registry batch.
std::string Below(const std::string& sub) { return std::string(kStorageBaseKey) + "\\" + sub; }

// The named value a database key carries when the storage made the
// database's folder itself: only then are the folder's files the
// database's, to be removed with it.  A folder that was there before (left
// over from something else) stays the owner's, whatever it holds later.
constexpr const char* kMadeFolderValue = "MadeFolder";

// The answer when a key was not found: the store's own failure when the
// lookup could not read it, else `otherwise`.
HRESULT NotFound(const zl::RegistryTransaction& batch, HRESULT otherwise) {
    return batch.Failure() ? HRESULT_FROM_WIN32(batch.Failure()) : otherwise;
}

// One change of the registry layout reaches the store whole or not at all.
HRESULT CommitBatch(zl::RegistryTransaction& batch) {
    // Commit returns a Win32 code. ERROR_SUCCESS maps to S_OK and any other code to its HRESULT.
    const LONG e = batch.Commit();
    return e == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(e);
}

// Joins two key or path parts with one backslash: Join("S", "Db") gives "S\Db".
std::string Join(const std::string& a, const std::string& b) { return a + "\\" + b; }

// A storage names one key below the base key: a separator would address another key.
bool StorageExists(const RegistryKeyPath& base, const std::string& storage) {
    return !storage.empty() && storage.find('\\') == std::string::npos && base.keyExists(storage.c_str());
}
bool StorageExists(zl::RegistryTransaction& batch, const std::string& storage) {
    return !storage.empty() && storage.find('\\') == std::string::npos &&
           batch.KeyExists(HKEY_LOCAL_MACHINE, Below(storage).c_str());
}

// Databases are only ever made with valid names, so no other name addresses one.
bool DatabaseExists(const RegistryKeyPath& base, const std::string& storage, const std::string& db) {
    return StorageExists(base, storage) && IsValidDatabaseName(db) && base.keyExists(Join(storage, db).c_str());
}
bool DatabaseExists(zl::RegistryTransaction& batch, const std::string& storage, const std::string& db) {
    return StorageExists(batch, storage) && IsValidDatabaseName(db) &&
           batch.KeyExists(HKEY_LOCAL_MACHINE, Below(Join(storage, db)).c_str());
}

// Takes away the folders a failed registration made (empty ones only).
void RemoveFolders(const std::vector<std::string>& made) {
    // Walks the list from its end. RemoveDirectoryA fails on a folder that still holds anything,
    // so such a folder stays.
    for (auto it = made.rbegin(); it != made.rend(); ++it) RemoveDirectoryA(it->c_str());
}

// Deletes the plain files directly inside folder, read-only ones included;
// sub-folders are kept.
void DeleteFolderFiles(const std::string& folder) {
    WIN32_FIND_DATAA data;
    // Lists every entry of the folder; a folder that can't be listed is left alone.
    HANDLE find = FindFirstFileA((folder + "\\*.*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        const std::string file = Join(folder, data.cFileName);
        // Clearing the attributes first lets DeleteFileA remove read-only files. Failures of
        // either call are ignored.
        SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(file.c_str());
    } while (FindNextFileA(find, &data));
    FindClose(find);
}

}  // namespace

bool IsValidDatabaseName(const std::string& name) {
    // Every character must come from kNameCharacters. A name of dots alone, such as "." or "..",
    // is refused because as a folder part it would name the storage folder or its parent; "a.b"
    // passes.
    if (name.empty()) return false;
    bool dotsOnly = true;
    for (char c : name) {
        if (!std::strchr(kNameCharacters, c) || c == '\0') return false;
        if (c != '.') dotsOnly = false;
    }
    return !dotsOnly;
}

std::string VolumeEntryName(int productType, double issueDate, const char* volumeName) {
    // Product type 1 or 2 picks the tag. Any other type gives an empty name, which
    // CreateVolumeEntry answers with E_INVALIDARG.
    const char* tag = productType == 1 ? "HCRF_A;" : productType == 2 ? "HCRF_B;" : nullptr;
    if (!tag) return {};
    SYSTEMTIME st{};
    char date[16] = "00000000";  // an unreadable issue date
    // The date is read half a day after the stored value. When VariantTimeToSystemTime fails, the
    // eight zeros stay.
    if (VariantTimeToSystemTime(issueDate + 0.5, &st))
        std::snprintf(date, sizeof date, "%04d%02d%02d", st.wYear, st.wMonth, st.wDay);
    // The result is the tag, the date as YYYYMMDD, ";" and the volume name; a null name leaves the
    // last field empty.
    return std::string(tag) + date + ";" + (volumeName ? volumeName : "");
}

std::string DatabaseFolder(const std::string& storage, const std::string& db) {
    zl::RegistryTransaction batch;
    // The fresh batch serves only this one read.
    return DatabaseFolder(batch, storage, db);
}

std::string DatabaseFolder(zl::RegistryTransaction& batch, const std::string& storage, const std::string& db) {
    // The storage key's default value is the storage folder. With trailing separators trimmed and
    // the database appended, "D:\Charts\" and "Main" give "D:\Charts\Main\".
    const std::string folder =
        TrimTrailingSeparators(batch.QueryString(HKEY_LOCAL_MACHINE, Below(storage).c_str(), nullptr).c_str());
    // A storage with no folder value, or one the batch could not read, yields an empty string,
    // which callers treat as having no folder.
    if (folder.empty()) return {};
    return folder + "\\" + db + "\\";
}

bool IsRootOrEmpty(const std::string& folder) {
    const std::string f = TrimTrailingSeparators(folder);
    if (f.empty()) return true;
    // After trimming, "D:\" becomes "D:" and counts as a root; "D:\x" does not.
    return f.size() == 2 && f[1] == ':';  // a drive root such as "D:"
}

HRESULT CreateDbRegistryEntry(const std::string& storage, const std::string& db) {
    zl::RegistryTransaction batch;
    // Without a batch the entry never records a made folder, so RemoveDbEntry keeps that folder's
    // files.
    return CreateDbRegistryEntry(batch, storage, db, false);
}

HRESULT CreateDbRegistryEntry(zl::RegistryTransaction& batch, const std::string& storage, const std::string& db,
                              bool madeFolder) {
    // Storage, name and any existing key are checked before anything is written. A database that
    // is already present gets kEntryExists.
    if (!StorageExists(batch, storage) || !IsValidDatabaseName(db)) return NotFound(batch, E_INVALIDARG);
    const std::string key = Below(Join(storage, db));
    if (batch.KeyExists(HKEY_LOCAL_MACHINE, key.c_str())) return kEntryExists;
    // The entry's default value is the folder the storage gives the database now; RemoveDbEntry
    // compares against it later.
    const std::string folder = DatabaseFolder(batch, storage, db);
    if (folder.empty()) return NotFound(batch, E_INVALIDARG);
    LONG e = batch.SetString(HKEY_LOCAL_MACHINE, key.c_str(), nullptr, folder.c_str());
    // Each write runs only if the previous one succeeded. The first failure is returned and
    // nothing is committed.
    if (e == ERROR_SUCCESS) e = batch.SetString(HKEY_LOCAL_MACHINE, Join(key, "Volumes").c_str(), nullptr, "");
    // MadeFolder is written as "1" only when the caller made the folder; RemoveDbEntry checks for
    // exactly that string.
    if (e == ERROR_SUCCESS && madeFolder) e = batch.SetString(HKEY_LOCAL_MACHINE, key.c_str(), kMadeFolderValue, "1");
    if (e != ERROR_SUCCESS) return HRESULT_FROM_WIN32(e);
    return CommitBatch(batch);
}

HRESULT RemoveDbRegistryEntry(const std::string& storage, const std::string& db) {
    zl::RegistryTransaction batch;
    if (!DatabaseExists(batch, storage, db)) return NotFound(batch, E_INVALIDARG);
    // DeleteTree takes the database's Volumes key and every volume entry with it.
    if (const LONG e = batch.DeleteTree(HKEY_LOCAL_MACHINE, Below(Join(storage, db)).c_str())) return HRESULT_FROM_WIN32(e);
    return CommitBatch(batch);
}

HRESULT ListDatabases(const std::string& storage, std::vector<std::string>* names) {
    const RegistryKeyPath base = BaseKey();
    if (!StorageExists(base, storage)) return E_INVALIDARG;
    // Names are read outside any batch and appended to the list rather than replacing its
    // contents.
    for (const StringBuffer& s : base.listSubKeys(storage.c_str())) names->push_back(s.c_str());
    return S_OK;
}

HRESULT CreateVolumeRegistryEntry(const std::string& storage, const std::string& db, const std::string& name,
                                  const std::string& path, LONG force) {
    zl::RegistryTransaction batch;
    if (!DatabaseExists(batch, storage, db)) return NotFound(batch, E_INVALIDARG);
    // A volume name becomes a key name: a separator in it would address another key.
    if (name.empty() || name.find('\\') != std::string::npos) return E_INVALIDARG;
    // Volume keys sit below the database's Volumes key, as storage\db\Volumes\name.
    const std::string key = Below(Join(Join(Join(storage, db), "Volumes"), name));
    // With force set, an existing volume entry is overwritten with the new path.
    if (!force && batch.KeyExists(HKEY_LOCAL_MACHINE, key.c_str())) return kEntryExists;
    // The "Volumes" key, the volume's key and its path in one write.
    if (const LONG e = batch.SetString(HKEY_LOCAL_MACHINE, key.c_str(), nullptr, path.c_str()))
        return HRESULT_FROM_WIN32(e);
    return CommitBatch(batch);
}

HRESULT RemoveVolumeRegistryEntry(const std::string& storage, const std::string& db, const std::string& name) {
    zl::RegistryTransaction batch;
    if (!DatabaseExists(batch, storage, db) || name.empty() || name.find('\\') != std::string::npos)
        return NotFound(batch, E_INVALIDARG);
    const std::string volumes = Below(Join(Join(storage, db), "Volumes"));
    const std::string key = Join(volumes, name);
    // Both the Volumes key and the volume key must exist. A missing one gives E_INVALIDARG unless
    // the lookup itself failed.
    if (!batch.KeyExists(HKEY_LOCAL_MACHINE, volumes.c_str()) || !batch.KeyExists(HKEY_LOCAL_MACHINE, key.c_str()))
        return NotFound(batch, E_INVALIDARG);
    if (const LONG e = batch.DeleteTree(HKEY_LOCAL_MACHINE, key.c_str())) return HRESULT_FROM_WIN32(e);
    return CommitBatch(batch);
}

HRESULT ListVolumes(const std::string& storage, const std::string& db, std::vector<std::string>* list) {
    const RegistryKeyPath base = BaseKey();
    if (!DatabaseExists(base, storage, db)) return E_INVALIDARG;
    const std::string volumes = Join(Join(storage, db), "Volumes");
    // Each volume adds two strings, its name and then its path (empty when unreadable), so the
    // list holds twice as many strings as volumes.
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

// Copies the strings into a pool and hands out a string enumerator over them. Nothing is written
// to out when creation fails.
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
        // An empty path or an unreadable descriptor gives VT_EMPTY and S_FALSE, not a failure.
        if (root.empty() || FAILED(reader.ReadVolumeDescriptor(root.c_str(), &d))) {
            pVal->vt = VT_EMPTY;
            return S_FALSE;
        }
        std::memcpy(record, &d, sizeof d);
        // The two letters "ZZ" packed with the first letter in the low byte. Only a country code
        // other than this is looked up in the code tables.
        const uint32_t zz = uint32_t('Z') | uint32_t('Z') << 8;
        if (d.country != zz) {
            LongArray codes;
            StringPoolArray texts;
            // A failed code-table read or a code not found leaves the record as copied from the
            // descriptor.
            if (SUCCEEDED(reader.ReadCodeTables(root.c_str(), 1, &codes, &texts, 0))) {
                const int i = codes.findLong(LONG(d.country));
                const char* text = i >= 0 ? texts.getAt(i) : nullptr;
                if (text) {
                    // At most 30 characters go in at offset 534, and offset 564 (534 + 30) is
                    // zeroed so the text ends there even when strncpy wrote no terminator.
                    std::strncpy(reinterpret_cast<char*>(record) + 534, text, 30);
                    record[564] = 0;
                }
            }
        }
        // The buffer goes out as one record of kVolumeDescriptionSize bytes.
        return RecordsToVariant(record, sizeof record, 1, pVal) ? S_OK : E_OUTOFMEMORY;
    });
}

// The folder first, then the registry entry in one batch: a failure at any
// step leaves neither the entry nor a folder the call made, and the entry
// records whether its folder was made here (RemoveDbEntry removes only that).
HRESULT TesselStorage::CreateDbEntry(BSTR StorageName, BSTR DbName) {
    return zl::ComCall([&]() -> HRESULT {
        // Empty BSTRs are refused before any conversion.
        if (zl::BstrView(StorageName).empty() || zl::BstrView(DbName).empty()) return E_INVALIDARG;
        const std::string s = zl::BstrToAnsi(StorageName), db = zl::BstrToAnsi(DbName);
        zl::RegistryTransaction batch;
        if (!StorageExists(batch, s) || !IsValidDatabaseName(db)) return NotFound(batch, E_INVALIDARG);
        if (batch.KeyExists(HKEY_LOCAL_MACHINE, Below(Join(s, db)).c_str())) return kEntryExists;
        // DatabaseFolder ends with a backslash; trimming gives the folder path that the checks and
        // MakeFolderTree work on.
        const std::string folder = TrimTrailingSeparators(DatabaseFolder(batch, s, db).c_str());
        // A storage without a folder, or one whose database folder would be a drive root, gets
        // E_ACCESSDENIED, or the store's own failure if the lookup failed.
        if (IsRootOrEmpty(folder)) return NotFound(batch, E_ACCESSDENIED);
        std::vector<std::string> made;
        const bool existed = zl::IsFolder(folder);
        // MakeFolderTree lists in made each folder it creates, so a partial tree can be taken back
        // on failure.
        if (!existed && !zl::MakeFolderTree(folder, &made)) {
            RemoveFolders(made);
            return E_ACCESSDENIED;
        }
        // The entry records MadeFolder only when the folder did not exist before this call.
        const HRESULT hr = CreateDbRegistryEntry(batch, s, db, !existed);
        // Only folders this call made are taken back; a folder that already existed is not
        // touched.
        if (FAILED(hr)) RemoveFolders(made);
        return hr;
    });
}

// The registry entry goes first, whole; only then the database's folder,
// and only when the storage made it: a folder that was there before keeps
// every file in it.
HRESULT TesselStorage::RemoveDbEntry(BSTR StorageName, BSTR DbName) {
    return zl::ComCall([&]() -> HRESULT {
        if (zl::BstrView(StorageName).empty() || zl::BstrView(DbName).empty()) return E_INVALIDARG;
        const std::string s = zl::BstrToAnsi(StorageName), db = zl::BstrToAnsi(DbName);
        zl::RegistryTransaction batch;
        // A database that isn't there counts as removed and gives S_OK, unless the lookup itself
        // failed.
        if (!DatabaseExists(batch, s, db)) return NotFound(batch, S_OK);
        const std::string key = Below(Join(s, db));
        const std::string folder = batch.QueryString(HKEY_LOCAL_MACHINE, key.c_str(), nullptr);
        const bool madeFolder = batch.QueryString(HKEY_LOCAL_MACHINE, key.c_str(), kMadeFolderValue) == "1";
        // Only the folder this storage gives the database is emptied and removed.
        const bool ours = madeFolder && !IsRootOrEmpty(folder) &&
                          zl::AnsiCompareNoCase(folder, DatabaseFolder(batch, s, db)) == 0;
        if (const LONG e = batch.DeleteTree(HKEY_LOCAL_MACHINE, key.c_str())) return HRESULT_FROM_WIN32(e);
        // Files are deleted only after the registry change is committed, so a failed commit leaves
        // every file in place.
        if (const HRESULT hr = CommitBatch(batch); FAILED(hr)) return hr;
        if (ours) {
            const std::string f = TrimTrailingSeparators(folder);
            // Only plain files are deleted. If sub-folders remain, RemoveDirectoryA fails and the
            // folder stays.
            DeleteFolderFiles(f);
            RemoveDirectoryA(f.c_str());
        }
        return S_OK;
    });
}

HRESULT TesselStorage::EnumDatabases(BSTR StorageName, IUnknown** ppIEnumString) {
    return zl::ComCall([&]() -> HRESULT {
        if (!ppIEnumString) return E_POINTER;
        std::vector<std::string> names;
        // An unknown storage gives E_INVALIDARG.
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
        // The root is trimmed here and stored below with exactly one trailing backslash, as root +
        // "\\".
        const std::string root = TrimTrailingSeparators(zl::BstrPathToAnsi(CDPath));
        VolumeDescriptorRecord d{};
        HcrfReader reader;
        const HRESULT hr = reader.ReadVolumeDescriptor(root.c_str(), &d);
        if (FAILED(hr)) return hr;
        // The descriptor's name field may fill its whole size with no terminator, so it is copied
        // into a zeroed buffer one byte longer.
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
        // Name checks beyond emptiness happen in RemoveVolumeRegistryEntry.
        return RemoveVolumeRegistryEntry(zl::BstrToAnsi(StorageName), zl::BstrToAnsi(DbName),
                                         zl::BstrToAnsi(VolumeName));
    });
}

HRESULT TesselStorage::EnumVolumes(BSTR StorageName, BSTR DbName, IUnknown** ppIEnumString) {
    return zl::ComCall([&]() -> HRESULT {
        if (!ppIEnumString) return E_POINTER;
        std::vector<std::string> list;
        // Names and paths alternate in the enumerated strings.
        const HRESULT hr = ListVolumes(zl::BstrToAnsi(StorageName), zl::BstrToAnsi(DbName), &list);
        if (FAILED(hr)) return hr;
        return HandOut(list, ppIEnumString);
    });
}

}  // namespace rasterdb
