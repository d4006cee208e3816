// The soundings and land areas of a chart database, gathered as a host
// gathers them for the 3D view's NewScene: every sounding (class SOUNDG, 3D
// points, depth in metres) with priority 0, every ring of every land area
// (class LNDARE) as one land polygon, and the area the data sets cover.
// Read through the chart engine's interfaces only.
#pragma once

#include <string>
#include <vector>

#include "interfaces/chartengine.h"
#include "interfaces/bathyscope_records.h"

namespace testsupport {

inline constexpr LONG kClassLndare = 71;
inline constexpr LONG kClassSoundg = 129;

struct ChartDepths {
    std::vector<Gr32_GeoDepPriorPnt_t> soundings;
    std::vector<int32_t> landCounts;
    std::vector<Gpoint_t> landPoints;
    Garea_t area{};  // north-west and south-east corners of the data sets' boundaries
    int dataSets = 0;
};

// Gathers from an initialised database; false when its data sets cannot be listed.
bool GatherChartDepths(IGeoDatabase* database, ChartDepths& out);

// Opens cells ("|"-separated files or folders) in a new database object of
// the chart engine class (created through COM) and gathers; the text says why not.
bool GatherChartDepthsFromCells(const std::string& cells, ChartDepths& out, std::string& why);

}  // namespace testsupport
