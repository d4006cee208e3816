// Small scene inputs shared by the 3D view tests: an area near 50 degrees
// north at 1:50,000, soundings on a jittered lattice with a depth that grows
// eastward and southward, and a square island.
#pragma once

#include <cmath>
#include <numbers>
#include <vector>

#include "interfaces/bathyscope_records.h"

namespace view3d::testing {

inline constexpr double kDeg = std::numbers::pi / 180.0;

struct SceneInput {
    Garea_t area{};
    Gr32_Geo_t geo{};
    std::vector<Gr32_GeoDepPriorPnt_t> soundings;
    std::vector<int32_t> landCounts;
    std::vector<Gpoint_t> landPoints;
};

// The depth the fixture soundings sample (metres): 5 m in the north-west,
// 45 m in the south-east.
inline double FixtureDepth(double lat, double lon, const Garea_t& a) {
    const double south = (a.nw.lat - lat) / (a.nw.lat - a.se.lat);
    const double east = (lon - a.nw.lon) / (a.se.lon - a.nw.lon);
    return 5.0 + 20.0 * south + 20.0 * east;
}

// An area of widthDeg x heightDeg degrees with its north-west corner at
// (50 N, 10 E), `perSide` x `perSide` soundings.
inline SceneInput MakeScene(double widthDeg, double heightDeg, int perSide) {
    SceneInput in;
    in.area.nw = {50.0 * kDeg, 10.0 * kDeg};
    in.area.se = {(50.0 - heightDeg) * kDeg, (10.0 + widthDeg) * kDeg};
    in.geo = {50000.0, 50.0 * kDeg, 1.0};
    unsigned seed = 12345;
    const auto jitter = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return double((seed >> 8) % 1000) / 1000.0 - 0.5;
    };
    for (int r = 0; r < perSide; ++r)
        for (int c = 0; c < perSide; ++c) {
            const double lat = in.area.nw.lat - (r + 0.5 + 0.4 * jitter()) / perSide * (in.area.nw.lat - in.area.se.lat);
            const double lon = in.area.nw.lon + (c + 0.5 + 0.4 * jitter()) / perSide * (in.area.se.lon - in.area.nw.lon);
            in.soundings.push_back({{lat, lon}, FixtureDepth(lat, lon, in.area), 0});
        }
    return in;
}

// A square island of `sizeDeg` degrees whose north-west corner lies at the
// given fractions of the area (south, east).
inline void AddIsland(SceneInput& in, double south, double east, double sizeDeg) {
    const double lat = in.area.nw.lat - south * (in.area.nw.lat - in.area.se.lat);
    const double lon = in.area.nw.lon + east * (in.area.se.lon - in.area.nw.lon);
    const double d = sizeDeg * kDeg;
    in.landCounts.push_back(4);
    in.landPoints.push_back({lat, lon});
    in.landPoints.push_back({lat, lon + d});
    in.landPoints.push_back({lat - d, lon + d});
    in.landPoints.push_back({lat - d, lon});
}

}  // namespace view3d::testing
