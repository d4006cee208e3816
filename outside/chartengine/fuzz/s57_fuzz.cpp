// Fuzz target: the chart engine's reading of a damaged S-57 cell.  GDAL's
// driver under it is fuzzed where it is made; what is ours is the assembly
// on top: edges joined to their nodes, rings and polylines built from the
// linkages (turned, masked, missing), slaves resolved from LNAM references,
// and the description from the identification records.  The cell is handed
// over in GDAL's memory file system, so no file is written.
#include <cstddef>
#include <cstdint>
#include <string>

#include "readers.h"

// GDAL after the platform headers: its TRUE and FALSE are macros.
#include <cpl_vsi.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string kPath = "/vsimem/fuzz/FUZZCELL.000";
    VSILFILE* f = VSIFileFromMemBuffer(kPath.c_str(), const_cast<GByte*>(data), vsi_l_offset(size), /*bTakeOwnership=*/0);
    if (!f) return 0;
    VSIFCloseL(f);
    std::string error;
    auto ds = chartengine::ReadS57Cell(kPath, &error);
    VSIUnlink(kPath.c_str());
    if (!ds) return 0;
    // Every link the reader made must name a feature of the cell, and every
    // chain of a part must hold points.
    for (const chartengine::Feature& f : ds->features) {
        for (const auto& p : f.parts)
            for (const auto& c : p.chains)
                if (c.points.empty()) __builtin_trap();
        for (size_t s : f.slaves) (void)ds->features.at(s).classCode;
        for (size_t m : f.masters) (void)ds->features.at(m).classCode;
    }
    for (const chartengine::Edge& e : ds->edges)
        for (size_t u : e.users) (void)ds->features.at(u).classCode;
    return 0;
}
