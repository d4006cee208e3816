// The arithmetic of the Mercator projection on the WGS 84 ellipsoid.
//
// Latitudes and longitudes are nrm (interfaces/geo.h); the isometric
// latitude psi ("Mercator ordinate") is in radians, or in nrm units
// (radians x 2^31 / pi) on the fast path.  Map coordinates are dots
// relative to the projection centre, x eastward, y northward.
//
// Guarantees: every function is pure, defined for every input and never
// overflows: results are computed in doubles and saturated to the 32-bit
// range; longitudes wrap modulo 2^32.  The fast path reads a table of 3,872
// isometric latitudes (step 2^18 nrm up to 85.078 degrees) with quadratic
// interpolation in integers and is within 8 nrm units of the exact form.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include "interfaces/geo.h"

namespace projection {

// WGS 84.
inline constexpr double kSemiMajorAxis = 6378137.0;                // metres
inline constexpr double kInverseFlattening = 298.257223563;
inline constexpr double kEccentricity = 0.0818191908426215;
inline constexpr double kEccentricity2 = 0.006694379990141317;
inline constexpr double kSemiMajorTimesOneMinusE2 = 6335439.3272928195;  // a (1 - e^2), metres

inline constexpr double kRadiansPerNrm = std::numbers::pi / 2147483648.0;
inline constexpr double kNrmPerRadian = 2147483648.0 / std::numbers::pi;
inline constexpr LONG kNrm90 = 0x40000000;

inline constexpr int kMercatorTableSize = 3872;
inline constexpr LONG kFastLimit = 0x3C7FFFFF;  // largest |Fi| of the fast path (85.078 degrees)
inline constexpr LONG kMapNorthPole = 0x7FFFFFFF;
inline constexpr LONG kMapSouthPole = LONG(0x80000001u);

// Entry i: round(MercatorY((i + 1) x 2^18) x 2^31 / pi).
const std::array<std::int32_t, kMercatorTableSize>& MercatorTable();

// Isometric latitude in radians of a latitude in nrm; +-infinity at and beyond the poles.
double MercatorY(LONG fi);
// The same in nrm units from the table; 0x7FFFFFFF (0x80000001 south) beyond the fast band.
LONG FastMercatorY(LONG fi);
// The latitude (nrm) whose MercatorY is nearest psi (radians): the inverse
// to the whole nrm, so MercatorLatitude(MercatorY(f)) == f.  +-infinity give
// the poles, NaN gives 0.
LONG MercatorLatitude(double psi);

// The conversion constants a projection sets up (see TGeoProjection).
struct MercatorConstants {
    LONG centreLa = 0;          // nrm
    double xDotsPerNrm = 0;     // map dots per nrm of longitude
    double yDotsPerNrm = 0;     // map dots per nrm of isometric latitude
    double nrmPerXDot = 0;
    double nrmPerYDot = 0;
    double centreY = 0;         // MercatorY of the centre latitude, radians
    LONG centreYNrm = 0;        // centreY in nrm units; only meaningful when fastPath
    bool fastPath = true;       // the centre lies within the fast band
};

// Rounds to nearest (ties to even) and saturates to the 32-bit range; NaN gives 0.
inline LONG RoundSaturate(double v) {
    const double r = std::nearbyint(v);
    if (!(r > -2147483648.0)) return std::isnan(r) ? 0 : std::numeric_limits<LONG>::min();
    if (r >= 2147483647.0) return std::numeric_limits<LONG>::max();
    return LONG(r);
}

// Rounds to nearest and wraps modulo 2^32 (a longitude); non-finite gives 0.
LONG RoundWrap(double v);

// Signed difference of two longitudes with wrap-around, in nrm.
inline LONG LongitudeDelta(LONG la, LONG from) { return LONG(std::uint32_t(la) - std::uint32_t(from)); }

inline LONG MapX(const MercatorConstants& k, LONG la) { return RoundSaturate(LongitudeDelta(la, k.centreLa) * k.xDotsPerNrm); }

inline LONG ExactMapY(const MercatorConstants& k, LONG fi) {
    if (fi <= -kNrm90) return kMapSouthPole;
    if (fi >= kNrm90) return kMapNorthPole;
    return RoundSaturate((MercatorY(fi) - k.centreY) * k.yDotsPerNrm * kNrmPerRadian);
}

inline bool GeoToMapExact(const MercatorConstants& k, const GeoPoint& p, POINT* out) {
    out->x = MapX(k, p.La);
    out->y = ExactMapY(k, p.Fi);
    return true;
}

inline bool GeoToMapFast(const MercatorConstants& k, const GeoPoint& p, POINT* out) {
    out->x = MapX(k, p.La);
    if (p.Fi >= -kFastLimit && p.Fi <= kFastLimit)
        out->y = RoundSaturate(double(std::int64_t(FastMercatorY(p.Fi)) - k.centreYNrm) * k.yDotsPerNrm);
    else
        out->y = ExactMapY(k, p.Fi);
    return true;
}

bool MapToGeo(const MercatorConstants& k, const POINT& q, GeoPoint* out);

// The form used to clip lines: x = the longitude unchanged, y = map dots
// (no pole limits: lines are formed only inside the map region).
POINT LineProjectPoint(const MercatorConstants& k, const GeoPoint& p);

// A clipping rectangle with y growing upward.
struct ClipRect {
    LONG left, bottom, right, top;
};
// Cohen-Sutherland: clips seg[0]-seg[1] in place; true when a part remains.
bool ClipSegment(POINT seg[2], const ClipRect& r);

}  // namespace projection
