// Mercator arithmetic on WGS 84: the exact isometric latitude with series
// where the direct formulas lose precision, the table of the fast path, its
// inverse and segment clipping.  See mercator.h for units and guarantees.
#include "mercator.h"

#include <algorithm>

namespace projection {

namespace {

constexpr LONG kSeriesLimit = 343377;        // below about 0.029 degrees: series for ln((1-s)/(1+s))
constexpr LONG kPoleSeries = 1073167557;     // from about 0.048 degrees short of the pole
constexpr double kSmallH = 0.0005023338630961664;

// ln((1 - x) / (1 + x)) for small x.
inline double LnRatioSeries(double x) {
    const double x2 = x * x;
    return -2 * x * (1 + (x2 / 3) * (1 + 0.6 * x2));
}

std::array<std::int32_t, kMercatorTableSize> BuildTable() {
    std::array<std::int32_t, kMercatorTableSize> t{};
    for (int i = 0; i < kMercatorTableSize; ++i) t[i] = RoundSaturate(MercatorY(LONG((i + 1) << 18)) * kNrmPerRadian);
    return t;
}

// Conformal latitude chi (radians) to geodetic latitude (radians), by the
// series in e^2 to the eighth power (good to about 1e-15 radians).
double GeodeticFromConformal(double chi) {
    constexpr double e2 = kEccentricity2, e4 = e2 * e2, e6 = e4 * e2, e8 = e4 * e4;
    constexpr double c2 = e2 / 2 + 5 * e4 / 24 + e6 / 12 + 13 * e8 / 360;
    constexpr double c4 = 7 * e4 / 48 + 29 * e6 / 240 + 811 * e8 / 11520;
    constexpr double c6 = 7 * e6 / 120 + 81 * e8 / 1120;
    constexpr double c8 = 4279 * e8 / 161280;
    const double s2 = std::sin(2 * chi), c2x = std::cos(2 * chi);
    const double s4 = 2 * s2 * c2x;
    const double c4x = c2x * c2x - s2 * s2;
    const double s6 = s4 * c2x + c4x * s2;
    const double s8 = 2 * s4 * c4x;
    return chi + c2 * s2 + c4 * s4 + c6 * s6 + c8 * s8;
}

// Of t - 1 and t (MercatorY(t - 1) < psi <= MercatorY(t)), the one whose
// isometric latitude is nearer psi; ties go to t.
LONG NearestOfThreshold(std::int64_t t, double psi) {
    if (t <= -kNrm90) return -kNrm90;
    if (t > kNrm90) return kNrm90;
    const double above = MercatorY(LONG(t)) - psi, below = psi - MercatorY(LONG(t - 1));
    return LONG(below < above ? t - 1 : t);
}

}  // namespace

const std::array<std::int32_t, kMercatorTableSize>& MercatorTable() {
    static const std::array<std::int32_t, kMercatorTableSize> table = BuildTable();
    return table;
}

double MercatorY(LONG fi) {
    const std::uint32_t m = fi < 0 ? 0u - std::uint32_t(fi) : std::uint32_t(fi);
    if (m >= std::uint32_t(kNrm90)) return fi < 0 ? -INFINITY : INFINITY;
    double s, l1;
    if (m < std::uint32_t(kPoleSeries)) {
        s = std::sin(m * kRadiansPerNrm);
        l1 = m > std::uint32_t(kSeriesLimit) ? std::log((1 - s) / (1 + s)) : LnRatioSeries(s);
    } else {
        const double d = (std::uint32_t(kNrm90) - m) * (std::numbers::pi / 4294967296.0);  // half the co-latitude
        const double d2 = d * d;
        s = 1 - 2 * d2 * (1 - d2 / 3);
        l1 = std::log(d2 * (1 + (2.0 / 3.0) * d2 * (1 + (17.0 / 30.0) * d2)));
    }
    const double h = kEccentricity * s;
    const double l2 = h > kSmallH ? std::log((1 - h) / (1 + h)) : LnRatioSeries(h);
    const double psi = (kEccentricity * l2 - l1) / 2;
    return fi < 0 ? -psi : psi;
}

LONG FastMercatorY(LONG fi) {
    const std::uint32_t m = fi < 0 ? 0u - std::uint32_t(fi) : std::uint32_t(fi);
    const std::uint32_t b = m >> 18;
    if (b >= std::uint32_t(kMercatorTableSize)) return fi < 0 ? kMapSouthPole : kMapNorthPole;
    const std::int32_t* t = MercatorTable().data();
    std::int64_t base, forward, backward, x;
    if (b == 0) {
        base = 0;
        forward = t[0];
        backward = -std::int64_t(t[0]);
        x = m;
    } else {
        base = t[b - 1];
        forward = std::int64_t(t[b]) - t[b - 1];
        backward = (b == 1 ? 0 : std::int64_t(t[b - 2])) - t[b - 1];
        x = m & 0x3FFFF;
    }
    const std::int64_t g = (forward + backward) * x;
    const std::int64_t h = (forward - backward) << 18;
    const std::int64_t product = (g + h) * x;
    const std::int32_t u = std::int32_t(product >> 32) >> 5;  // bits 32..63, then / 32
    const std::int64_t y = base + u;
    return LONG(fi < 0 ? -y : y);
}

LONG MercatorLatitude(double psi) {
    if (std::isnan(psi)) return 0;
    if (psi == -INFINITY) return -kNrm90;
    if (psi == INFINITY) return kNrm90;
    // The latitude from a closed form, then the exact threshold t: the
    // smallest nrm whose MercatorY reaches psi.
    const double chi = std::atan(std::sinh(psi));
    double f = GeodeticFromConformal(chi) * kNrmPerRadian;
    f = std::clamp(f, double(-kNrm90), double(kNrm90));
    // Short of the last 0.048 degrees before a pole the estimate is good to
    // about 0.002 nrm: unless it lies near the middle between two whole nrm,
    // its nearest whole nrm is the answer.
    const double whole = std::floor(f), frac = f - whole;
    if (std::fabs(frac - 0.5) > 0.01 && std::fabs(f) < kPoleSeries) return LONG(frac < 0.5 ? whole : whole + 1);
    std::int64_t t = std::int64_t(std::ceil(f));
    if (t > kNrm90) t = kNrm90;
    // Walk to the threshold; the estimate is within a fraction of an nrm.
    while (t > -kNrm90 && MercatorY(LONG(t - 1)) >= psi) --t;
    while (t < kNrm90 && MercatorY(LONG(t)) < psi) ++t;  // MercatorY(2^30) is infinite
    return NearestOfThreshold(t, psi);
}

LONG RoundWrap(double v) {
    if (!std::isfinite(v)) return 0;
    double r = std::nearbyint(v);
    if (r < -2147483648.0 || r >= 2147483648.0) {
        r = std::fmod(r, 4294967296.0);
        if (r < 0) r += 4294967296.0;
    }
    return LONG(std::uint32_t(std::int64_t(r)));
}

bool MapToGeo(const MercatorConstants& k, const POINT& q, GeoPoint* out) {
    out->La = RoundWrap(q.x * k.nrmPerXDot + k.centreLa);
    if (q.y <= -0x7FFFFFFF)
        out->Fi = -kNrm90;
    else if (q.y == 0x7FFFFFFF)
        out->Fi = kNrm90;
    else
        out->Fi = MercatorLatitude(q.y * k.nrmPerYDot * kRadiansPerNrm + k.centreY);
    return true;
}

POINT LineProjectPoint(const MercatorConstants& k, const GeoPoint& p) {
    POINT out{p.La, 0};
    if (k.fastPath && p.Fi >= -kFastLimit && p.Fi <= kFastLimit)
        out.y = RoundSaturate(double(std::int64_t(FastMercatorY(p.Fi)) - k.centreYNrm) * k.yDotsPerNrm);
    else
        out.y = RoundSaturate((MercatorY(p.Fi) - k.centreY) * k.yDotsPerNrm * kNrmPerRadian);
    return out;
}

namespace {
enum : int { kLeft = 1, kRight = 2, kAbove = 4, kBelow = 8 };

LONG RoundExtended(long double v) {
    const long double r = std::nearbyintl(v);
    if (!(r > -2147483648.0L)) return std::isnan(r) ? 0 : std::numeric_limits<LONG>::min();
    if (r >= 2147483647.0L) return std::numeric_limits<LONG>::max();
    return LONG(r);
}

int OutCode(const POINT& p, const ClipRect& r) {
    int c = 0;
    if (p.x < r.left) c |= kLeft;
    if (p.x > r.right) c |= kRight;
    if (p.y < r.bottom) c |= kBelow;
    if (p.y > r.top) c |= kAbove;
    return c;
}
}  // namespace

bool ClipSegment(POINT seg[2], const ClipRect& r) {
    int c0 = OutCode(seg[0], r), c1 = OutCode(seg[1], r);
    // Each move puts one coordinate on a border for good, so a point moves
    // at most four times; the bound only guards against a broken rectangle.
    for (int moves = 0; (c0 | c1) != 0; ++moves) {
        if ((c0 & c1) != 0 || moves > 8) return false;
        const int which = c0 != 0 ? 0 : 1;
        const int code = which == 0 ? c0 : c1;
        POINT& p = seg[which];
        const POINT& o = seg[1 - which];
        const long double x0 = p.x, y0 = p.y, x1 = o.x, y1 = o.y;
        if (code & kLeft) {
            p.y = RoundExtended(y0 + (y1 - y0) * (r.left - x0) / (x1 - x0));
            p.x = r.left;
        } else if (code & kRight) {
            p.y = RoundExtended(y0 + (y1 - y0) * (r.right - x0) / (x1 - x0));
            p.x = r.right;
        } else if (code & kBelow) {
            p.x = RoundExtended(x0 + (x1 - x0) * (r.bottom - y0) / (y1 - y0));
            p.y = r.bottom;
        } else {
            p.x = RoundExtended(x0 + (x1 - x0) * (r.top - y0) / (y1 - y0));
            p.y = r.top;
        }
        (which == 0 ? c0 : c1) = OutCode(p, r);
    }
    return true;
}

}  // namespace projection
