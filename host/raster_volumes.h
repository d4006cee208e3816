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

// Each registered volume's name is printed as "volume NAME"; volumes that
// cannot be registered are reported and left out.  The failing step's
// name goes to *step.
HRESULT OpenRasterVolumes(const std::vector<std::string>& volumes, const std::string& storageFolder,
                          const char* databaseName, ComPtr<ITesselDatabase>* database, const char** step);

}  // namespace host
