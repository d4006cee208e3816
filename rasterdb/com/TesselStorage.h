// TesselStorage: registration of raster chart storages, databases and
// volumes below HKLM "Software\Zelmar\HCRFv2\Enum", the database folders,
// and the description of a volume found at a path.  It keeps no state
// between calls.  Folder safety: a database folder is only ever the
// storage folder plus the database name; creating an entry deletes no
// file, and removing one empties and removes only that folder, and only when
// the storage made it (a folder that was there before is left with all its
// files), never a folder named by an empty value or a drive root.  Every
// change of the registry layout is one registry transaction: an entry is
// there whole or not at all.
#pragma once

#include <string>
#include <vector>

#include "TesselLibrary.h"
#include "interfaces/tessel.h"
#include "platform/comobject.h"
#include "platform/dispatch.h"
#include "platform/registry.h"

namespace rasterdb {

inline constexpr HRESULT kEntryExists = HRESULT(0x8002802Du);
inline constexpr const char* kStorageBaseKey = "Software\\Zelmar\\HCRFv2\\Enum";

// The record GetVolumeDescriptionByPath returns: the descriptor and the country name.
inline constexpr std::size_t kVolumeDescriptionSize = 565;

// The registry and folder operations, usable without COM.
namespace storage {
bool IsValidDatabaseName(const std::string& name);
// "HCRF_A;" / "HCRF_B;" + yyyymmdd + ";" + volume name; empty for other product types.
std::string VolumeEntryName(int productType, double issueDate, const char* volumeName);
HRESULT CreateDbRegistryEntry(const std::string& storage, const std::string& db);
// The same into a batch of the caller's (committed here); `madeFolder`: the
// caller made the database's folder, which then goes with the database.
HRESULT CreateDbRegistryEntry(zl::RegistryTransaction& batch, const std::string& storage, const std::string& db,
                              bool madeFolder);
HRESULT RemoveDbRegistryEntry(const std::string& storage, const std::string& db);
HRESULT ListDatabases(const std::string& storage, std::vector<std::string>* names);
HRESULT CreateVolumeRegistryEntry(const std::string& storage, const std::string& db, const std::string& name,
                                  const std::string& path, LONG force);
HRESULT RemoveVolumeRegistryEntry(const std::string& storage, const std::string& db, const std::string& name);
// name, path, name, path, ...
HRESULT ListVolumes(const std::string& storage, const std::string& db, std::vector<std::string>* list);
// The folder the storage gives a database (with a trailing backslash); empty without a storage folder.
std::string DatabaseFolder(const std::string& storage, const std::string& db);
std::string DatabaseFolder(zl::RegistryTransaction& batch, const std::string& storage, const std::string& db);
bool CreateFolderTree(const std::string& path);
bool IsRootOrEmpty(const std::string& folder);
}  // namespace storage

class TesselStorage : public zl::ComObject<TesselStorage, zl::DispatchImpl<TesselStorage, ITesselStorage>> {
public:
    static const zl::TypeLibrary& TypeLib() { return TesselLibrary(); }
    static zl::DispTable DispatchTable();

    HRESULT GetVolumeDescriptionByPath(BSTR Path, VARIANT* pVal) override;
    HRESULT CreateDbEntry(BSTR StorageName, BSTR DbName) override;
    HRESULT RemoveDbEntry(BSTR StorageName, BSTR DbName) override;
    HRESULT EnumDatabases(BSTR StorageName, IUnknown** ppIEnumString) override;
    HRESULT CreateVolumeEntry(BSTR StorageName, BSTR DbName, BSTR CDPath, LONG bForce, BSTR* pVolumeName) override;
    HRESULT RemoveVolumeEntry(BSTR StorageName, BSTR DbName, BSTR VolumeName) override;
    HRESULT EnumVolumes(BSTR StorageName, BSTR DbName, IUnknown** ppIEnumString) override;
};

}  // namespace rasterdb
