// The host's part of opening raster chart volumes: Tessel registered when
// its ProgIDs are unknown, the storage "ChartHost" with a database and the
// given volumes registered through TesselStorage (the storage's folder a
// temporary one of the road's own), and the database opened through
// TesselDatabase.
#pragma once

#include <string>
#include <vector>

#include "interfaces/tessel.h"
#include "platform/com_ptr.h"
#include "platform/workfolder.h"

namespace host {

// The folder a road's raster database works in: a new private work folder
// (the platform's: one a killed run left goes with the next run), which
// goes, with the database's registration and what the storage made in it,
// when the work folder does.  Declare it before the database, so the
// database is released first.
class RasterWorkFolder {
public:
    RasterWorkFolder();
    ~RasterWorkFolder();
    RasterWorkFolder(const RasterWorkFolder&) = delete;
    RasterWorkFolder& operator=(const RasterWorkFolder&) = delete;

    // Empty when no temporary folder could be made.
    const std::string& Path() const { return folder_.path(); }
    // The database registered in it, to be removed at the end.
    void Registered(ComPtr<ITesselStorage> storage, const std::string& database);
    // Removes the database's registration, then the folder: the removal's
    // result (S_OK when there was nothing to remove), said on stderr when it
    // failed.  A command calls it before it says it is done (a registration
    // left behind would name a folder that is gone); the destructor does it
    // for a command that ends early.  Release the database first.
    HRESULT Remove();

private:
    zl::WorkFolder folder_{"chart-host-raster-"};
    ComPtr<ITesselStorage> storage_;
    std::string database_;
};

// Each registered volume's name is printed as "volume NAME"; a volume that
// cannot be opened is named on stderr with the reason, and fails the whole
// (the database holds only the volumes given, never those of an earlier
// run).  The failing step's name goes to *step; null when the failure was
// said already (a volume that cannot be opened, a work folder that cannot be
// made).
HRESULT OpenRasterVolumes(const std::vector<std::string>& volumes, RasterWorkFolder& work, const char* databaseName,
                          ComPtr<ITesselDatabase>* database, const char** step);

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
