// Arcs of longitude: an eastward run of `length` nrm from `start`, both ends
// included; a length of 2^32 - 1 or more is the whole circle.  Shared by the
// cover and polygon code.
#pragma once

#include <cstdint>

#include "interfaces/geo.h"

namespace geokit {

struct Arc {
    std::uint32_t start;
    std::uint64_t length;  // up to 2^32 - 1 (whole circle)
};

inline Arc LongitudeArc(const GeoRect& r) {
    return {std::uint32_t(r.SW.La), std::uint32_t(std::uint32_t(r.NE.La) - std::uint32_t(r.SW.La))};
}

inline bool ArcHolds(const Arc& a, LONG la) { return std::uint32_t(std::uint32_t(la) - a.start) <= a.length; }

inline bool ArcsMeet(const Arc& a, const Arc& b) {
    return std::uint32_t(b.start - a.start) <= a.length || std::uint32_t(a.start - b.start) <= b.length;
}

inline bool IsEmptyRect(const GeoRect& r) { return r.SW.Fi > r.NE.Fi; }

inline bool RectsMeet(const GeoRect& a, const GeoRect& b) {
    if (IsEmptyRect(a) || IsEmptyRect(b)) return false;
    if (a.NE.Fi < b.SW.Fi || b.NE.Fi < a.SW.Fi) return false;
    return ArcsMeet(LongitudeArc(a), LongitudeArc(b));
}

inline bool RectHolds(const GeoRect& r, const GeoPoint& p) {
    return !IsEmptyRect(r) && p.Fi >= r.SW.Fi && p.Fi <= r.NE.Fi && ArcHolds(LongitudeArc(r), p.La);
}

}  // namespace geokit
