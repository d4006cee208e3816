// The raster database's one public call: a text report of one HCRF volume,
// read through the media reader as the database reads it (the host's
// hcrf-info prints it).  The engine's own types stay inside rasterdb.
#pragma once

#include <string>

#include "platform/wintypes.h"

namespace rasterdb {

struct VolumeReport {
    HRESULT open = S_OK;   // the result of opening the volume
    std::string contents;  // descriptor, catalogue, charts, plans and code tables; empty when the open failed
    std::string errors;    // one "error: TOPIC 0xCODE INFO" line per error the reader reported
};

// Reads the volume below `volumeRoot` (a Windows-form path to the volume's
// root folder).
VolumeReport ReadVolumeReport(const char* volumeRoot);

}  // namespace rasterdb
