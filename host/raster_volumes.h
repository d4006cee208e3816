// The host's part of opening raster chart volumes: Tessel registered when
// its ProgIDs are unknown, the storage "ChartHost" with a database of the
// given volumes registered through TesselStorage, and the database opened
// through TesselDatabase.
//
// The registration stays, as a registration of regsvr does: a database is
// named by the volumes it holds (their paths), so a run of volumes that
// are registered already finds its database as it needs it and writes
// nothing to the registry (it reads it and goes on, whoever holds the
// store); two runs of other volumes never share one.  The storage's folder
// is one of the user's own beside the registry store ("<store>-raster"),
// where the storage makes each database's (empty) folder.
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
// said already (a volume that cannot be opened, a storage folder that
// cannot be used).
HRESULT OpenRasterVolumes(const std::vector<std::string>& volumes, ComPtr<ITesselDatabase>* database,
                          const char** step);

// What a raster reader's error code (0xKKRRRRRR: KK 1 the base volume, 2 an
// update volume; RRRRRR the reason) means, in words: the code alone names no
// cause.
std::string RasterErrorWords(unsigned code);

// The errors the raster database collected while the road read its volumes
// (a file of a volume it could not read, an update it could not apply),
// each said on stderr: what was drawn or shown without them is not the
// chart the volumes hold.  True when there were none.
bool NoRasterErrors(ITesselDatabase* database);

}  // namespace host
