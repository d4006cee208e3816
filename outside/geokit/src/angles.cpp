// Angle conversions, rounding by mode and the wide multiply-divide.
// nrm values wrap modulo 2^32: the conversions reduce the angle first, so
// any finite input gives a defined result (NaN and infinities give 0).
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include "geokit/geokit.h"
#include "interfaces/geo.h"

namespace {
constexpr double kNrmPerDegree = 2147483648.0 / 180.0;
constexpr double kNrmPerRadian = 2147483648.0 / std::numbers::pi;
constexpr double kTwo32 = 4294967296.0;

// Wraps a value in nrm (any finite double) to the signed 32-bit circle.
LONG WrapNrm(double nrm) {
    if (!std::isfinite(nrm)) return 0;
    double r = std::nearbyint(nrm);
    if (r < -2147483648.0 || r >= 2147483648.0) {
        r = std::fmod(r, kTwo32);  // exact for integers
        if (r < 0) r += kTwo32;
    }
    const auto u = static_cast<std::uint32_t>(static_cast<std::int64_t>(r));
    return static_cast<LONG>(u);
}
}  // namespace

LONG round(double value, int mode) {
    double r;
    switch (mode & 0xC00) {
        case GK_ROUND_DOWN: r = std::floor(value); break;
        case GK_ROUND_UP: r = std::ceil(value); break;
        case GK_ROUND_TRUNCATE: r = std::trunc(value); break;
        default: r = std::nearbyint(value); break;
    }
    if (std::isnan(r)) return 0;
    if (r <= -2147483648.0) return std::numeric_limits<LONG>::min();
    if (r >= 2147483647.0) return std::numeric_limits<LONG>::max();
    return static_cast<LONG>(r);
}

extern "C" {

LONG deg2nrm(double degrees) { return WrapNrm(degrees * kNrmPerDegree); }
double nrm2deg(LONG nrm) { return nrm / kNrmPerDegree; }
LONG rad2nrm(double radians) { return WrapNrm(radians * kNrmPerRadian); }
double nrm2rad(LONG nrm) { return nrm / kNrmPerRadian; }
double deg2rad(double degrees) { return degrees * kRadiansPerDegree; }

DWORD dwMulDiv(DWORD a, DWORD b, DWORD c) {
    if (c == 0) return 0xFFFFFFFFu;
    const std::uint64_t q = std::uint64_t(a) * b / c;
    return q > 0xFFFFFFFFu ? 0xFFFFFFFFu : DWORD(q);
}

}  // extern "C"
