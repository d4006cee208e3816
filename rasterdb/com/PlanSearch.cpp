// The best-plan rule of the position search.
#include "PlanSearch.h"

#include "geokit/geokit.h"

namespace rasterdb {

GeoRect SearchArea(double south, double west, double north, double east) {
    const LONG w = deg2nrm(west), e = deg2nrm(east);
    // Edges less than half an nrm unit short of a whole turn apart round onto
    // one meridian; the area still goes round the globe.  (An area that
    // narrow, not that wide, stays the one meridian it rounds to.)
    const bool wholeCircle = east - west >= 360.0 || (east - west > 180.0 && e == w);
    if (wholeCircle) return {{LONG(0x80000000u), deg2nrm(south)}, {0x7FFFFFFF, deg2nrm(north)}};
    return {{w, deg2nrm(south)}, {e, deg2nrm(north)}};
}

void PlanSearch::Offer(const PlanCandidate& candidate, uint32_t scale, bool containsVessel) {
    bool becomesBest;
    if (!haveVessel_) {
        becomesBest = scale < best_;  // equal scales: the first found stays best
    } else if (!vesselInside_) {
        becomesBest = containsVessel || scale <= best_;  // equal scales: the later one wins
        if (containsVessel) vesselInside_ = true;
    } else {
        becomesBest = containsVessel && scale <= best_;
    }
    if (!becomesBest) {
        list_.push_back(candidate);
        return;
    }
    // The new best takes the first row: the plan it beats leaves the list.
    best_ = scale;
    if (list_.empty())
        list_.push_back(candidate);
    else
        list_.front() = candidate;
    found_ = true;
}

}  // namespace rasterdb
