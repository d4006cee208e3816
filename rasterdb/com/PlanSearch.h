// The best-plan rule of the position search, on its own: candidates are
// offered in order of discovery with their scale denominator and whether
// their coverage holds the vessel; the list holds the best first, then the
// other candidates in order of discovery.  A new best takes the first row,
// so a plan that was best and was then beaten is no longer listed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "interfaces/geo.h"
#include "platform/wintypes.h"

namespace rasterdb {

// The search area of the position members, South, West, North and East in
// degrees, as a rectangle whose longitudes run eastward from West to East
// (across the 180-degree meridian when West lies east of East).  An area
// 360 degrees wide or more is the whole circle of longitude: converted edge
// by edge, 180 W to 180 E would be the one meridian where both meet.  So is
// one whose edges, less than half an nrm unit short of 360 degrees apart,
// round to the same nrm longitude.
GeoRect SearchArea(double south, double west, double north, double east);

struct PlanCandidate {
    std::string chartId;
    LONG planIndex;
};

class PlanSearch {
public:
    explicit PlanSearch(bool haveVessel) : haveVessel_(haveVessel) {}
    void Offer(const PlanCandidate& candidate, uint32_t scale, bool containsVessel);
    bool Found() const { return found_; }
    const std::vector<PlanCandidate>& List() const { return list_; }

private:
    bool haveVessel_;
    bool found_ = false;
    bool vesselInside_ = false;
    uint32_t best_ = 0xFFFFFFFFu;
    std::vector<PlanCandidate> list_;
};

}  // namespace rasterdb
