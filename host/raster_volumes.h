// The host's part of opening raster chart volumes: Tessel registered when
// its ProgIDs are unknown, the storage "ChartHost" with a database and the
// given volumes registered through TesselStorage (its folder below
// storageFolder), and the database opened through TesselDatabase.
#pragma once

#include <string>
#include <vector>

#include "interfaces/tessel.h"
#include "platform/com_ptr.h"

namespace host {

// Each registered volume's name is printed as "volume NAME"; a volume that
// cannot be opened is named on stderr with the reason, and fails the whole
// (the database holds only the volumes given, never those of an earlier
// run).  The failing step's name goes to *step; null when the failure was
// said already (a volume that cannot be opened, a storage folder that cannot
// be written).
HRESULT OpenRasterVolumes(const std::vector<std::string>& volumes, const std::string& storageFolder,
                          const char* databaseName, ComPtr<ITesselDatabase>* database, const char** step);

}  // namespace host
