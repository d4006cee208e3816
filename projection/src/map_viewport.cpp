// ViewportTransform: integer window/map conversions, the continued-fraction
// scale and the rotation in 2^30 fixed point.
#include "map_viewport.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "geokit/geokit.h"

namespace projection {

namespace {

// Keeps only the low 32 bits, so results wrap instead of saturating: 2^32 + 5 gives 5. The window
// system's coordinates wrap the same way.
LONG Keep32(std::int64_t v) { return LONG(std::uint32_t(std::uint64_t(v))); }
// Subtracts through unsigned values, so an overflow wraps rather than being undefined; Add32 does
// the same for sums.
LONG Sub32(LONG a, LONG b) { return LONG(std::uint32_t(a) - std::uint32_t(b)); }
LONG Add32(LONG a, LONG b) { return LONG(std::uint32_t(a) + std::uint32_t(b)); }

// Window delta to map delta along one axis: times num / den.
LONG ScaleAxis(LONG d, LONG num, LONG den) {
    // A numerator of 0 marks the axis as unscaled, and num == den is a factor of 1. Both skip the
    // multiply.
    if (num == 0 || num == den) return d;
    const std::int64_t t = std::int64_t(num) * d;
    if (den == 1) return Keep32(t);
    // Den 0 stands for a factor of num x 2^-32. For example, num 2^16 with d 2^20 gives t 2^36,
    // and shifting right by 32 gives 16. The shift rounds toward minus infinity, while the
    // division below truncates toward zero.
    if (den == 0) return LONG(t >> 32);  // a factor of 2^-32
    return Keep32(t / den);
}

// Map delta to window delta along one axis: times den / num.
LONG UnscaleAxis(LONG d, LONG num, LONG den) {
    if (num == 0 || den == num) return d;
    // This is the inverse of ScaleAxis. When den is 0 the 2^-32 factor is undone by multiplying d
    // by 2^32 before dividing by num.
    const std::int64_t t = den == 0 ? std::int64_t(d) * (std::int64_t(1) << 32) : std::int64_t(den) * d;
    if (num == 1) return Keep32(t);
    if (num == -1) return Keep32(-t);
    return Keep32(t / num);
}

// Returns the scale as a double for GetScale. It follows the same encoding as ScaleAxis, so num 0
// reads as 1.0.
double AxisFactor(LONG num, LONG den) {
    if (num == 0) return 1.0;
    if (den == 0) return std::ldexp(double(num), -32);
    return double(num) / den;
}

// The absolute value, with the one value that has none kept at the largest.
LONG Magnitude(LONG v) { return v == INT32_MIN ? INT32_MAX : std::abs(v); }

// INT32_MIN has no positive counterpart, so it becomes INT32_MAX, one short of its true negation.
LONG Negate(LONG v) { return v == INT32_MIN ? INT32_MAX : -v; }

// A rotated rectangle maps to a slanted quadrilateral, so the result is the box around its four
// corners.
RECT BoundingBox(const POINT (&p)[4]) {
    RECT r{p[0].x, p[0].y, p[0].x, p[0].y};
    for (const POINT& q : p) {
        r.left = std::min(r.left, q.x);
        r.top = std::min(r.top, q.y);
        r.right = std::max(r.right, q.x);
        r.bottom = std::max(r.bottom, q.y);
    }
    return r;
}

}  // namespace

POINT ViewportTransform::WinToMap(POINT p) const {
    const LONG dx = ScaleAxis(Sub32(p.x, origin_.x), xNum_, xDen_);
    const LONG dy = ScaleAxis(Sub32(p.y, origin_.y), yNum_, yDen_);
    // The scaled delta is rotated by the Q30 cosine and sine, and the shift by 30 removes the 2^30
    // factor. At angle 0, cos is 2^30 and sin is 0, so mx equals dx.
    const LONG mx = Keep32((std::int64_t(dx) * cosQ30_ + std::int64_t(dy) * sinQ30_) >> 30);
    const LONG my = Keep32((std::int64_t(dy) * cosQ30_ - std::int64_t(dx) * sinQ30_) >> 30);
    return {Add32(mx, mapOrigin_.x), Add32(my, mapOrigin_.y)};
}

POINT ViewportTransform::MapToWin(POINT p) const {
    const LONG dx = Sub32(p.x, mapOrigin_.x), dy = Sub32(p.y, mapOrigin_.y);
    // The transposed rotation and then the unscale undo WinToMap in reverse order. Both shifts and
    // divisions truncate, so a round trip can be off by a dot.
    const LONG wx = Keep32((std::int64_t(dx) * cosQ30_ - std::int64_t(dy) * sinQ30_) >> 30);
    const LONG wy = Keep32((std::int64_t(dx) * sinQ30_ + std::int64_t(dy) * cosQ30_) >> 30);
    return {Add32(UnscaleAxis(wx, xNum_, xDen_), origin_.x), Add32(UnscaleAxis(wy, yNum_, yDen_), origin_.y)};
}

HRESULT ViewportTransform::GetOrigin(POINT* origin) const {
    if (!origin) return E_POINTER;
    *origin = origin_;
    return S_OK;
}

HRESULT ViewportTransform::PutOrigin(LONG x, LONG y) {
    origin_ = {x, y};
    return S_OK;
}

HRESULT ViewportTransform::GetRotation(double* radians) const {
    if (!radians) return E_POINTER;
    *radians = angle_;
    return S_OK;
}

HRESULT ViewportTransform::PutRotation(double radians) {
    angle_ = radians;
    // The sine and cosine are stored as values times 2^30. A cosine of 1 gives exactly 2^30, which
    // still fits in a LONG. At 90 degrees the cosine rounds to 0 and the sine to 2^30.
    cosQ30_ = round(std::cos(radians) * 1073741824.0, GK_ROUND_NEAREST);
    sinQ30_ = round(std::sin(radians) * 1073741824.0, GK_ROUND_NEAREST);
    return S_OK;
}

HRESULT ViewportTransform::GetRotationDeg(double* degrees) const {
    if (!degrees) return E_POINTER;
    *degrees = angle_ * kDegreesPerRadian;
    return S_OK;
}

HRESULT ViewportTransform::PutRotationDeg(double degrees) { return PutRotation(degrees * kRadiansPerDegree); }

HRESULT ViewportTransform::GetScale(double* x, double* y) const {
    if (x) *x = AxisFactor(xNum_, xDen_);
    if (y) *y = AxisFactor(yNum_, yDen_);
    return S_OK;
}

// Builds continued-fraction convergents until the remainder is within 2^-31 or a term would pass
// 2^31 - 1. For 0.75 the terms are 0, 1, 3, giving p/q = 0/1, then 1/1, then 3/4. For 0 or tiny
// values p stays 0.
void ViewportTransform::Fraction(double v, LONG* pOut, LONG* qOut) {
    constexpr std::int64_t kMax = 2147483647;
    constexpr double kEpsilon = 1.0 / 2147483648.0;
    double r = v, a = std::floor(v);
    std::int64_t p = std::int64_t(a), q = 1, pPrev = 1, qPrev = 0;
    while (std::fabs(r - a) > kEpsilon) {
        r = 1 / (r - a);
        a = std::floor(r);
        if (a > double(kMax)) break;  // the next convergent is beyond any fitting one
        const std::int64_t ai = std::int64_t(a);
        const std::int64_t pNext = p * ai + pPrev, qNext = q * ai + qPrev;
        if (pNext > kMax || qNext > kMax) break;
        pPrev = p;
        qPrev = q;
        p = pNext;
        q = qNext;
    }
    *pOut = LONG(p);
    *qOut = LONG(q);
}

HRESULT ViewportTransform::PutScale(double x, double y) {
    const double mx = std::fabs(x), my = std::fabs(y);
    // Magnitudes of 2^31 or more (and values that are not numbers) have no fraction.
    if (!(mx < 2147483648.0) || !(my < 2147483648.0)) return E_FAIL;
    LONG p, q;
    Fraction(mx, &p, &q);
    // When p is 0 the axis keeps its previous numerator and denominator. The sign of the scale is
    // carried on the numerator.
    if (p != 0) {
        xNum_ = std::signbit(x) ? -p : p;
        xDen_ = q;
    }
    Fraction(my, &p, &q);
    if (p != 0) {
        yNum_ = std::signbit(y) ? -p : p;
        yDen_ = q;
    }
    return S_OK;
}

HRESULT ViewportTransform::GetScaleNumerators(ViewportScalePair* num) const {
    if (!num) return E_POINTER;
    *num = {xNum_, yNum_};
    return S_OK;
}

HRESULT ViewportTransform::PutScaleNumerators(LONG xNum, LONG yNum) {
    // Numerators are stored as given. A numerator of 0 turns the axis's scaling off whatever its
    // denominator holds.
    xNum_ = xNum;
    yNum_ = yNum;
    return S_OK;
}

HRESULT ViewportTransform::GetScaleDenominators(ViewportScalePair* den) const {
    if (!den) return E_POINTER;
    *den = {xDen_, yDen_};
    return S_OK;
}

HRESULT ViewportTransform::PutScaleDenominators(LONG xDen, LONG yDen) {
    // A negative denominator has its sign moved onto the numerator, so stored denominators are
    // never negative. A denominator of 0 still means 2^-32.
    if (xDen < 0) xNum_ = Negate(xNum_);
    if (yDen < 0) yNum_ = Negate(yNum_);
    xDen_ = Magnitude(xDen);
    yDen_ = Magnitude(yDen);
    return S_OK;
}

HRESULT ViewportTransform::Win2MapPoints(const POINT* in, POINT* out, ULONG n) const {
    if (!in || !out) return E_POINTER;
    // Each in[i] is read before out[i] is written, so in and out may be the same array. With n 0
    // nothing is touched.
    for (ULONG i = 0; i < n; ++i) out[i] = WinToMap(in[i]);
    return S_OK;
}

HRESULT ViewportTransform::Map2WinPoints(const POINT* in, POINT* out, ULONG n) const {
    if (!in || !out) return E_POINTER;
    for (ULONG i = 0; i < n; ++i) out[i] = MapToWin(in[i]);
    return S_OK;
}

HRESULT ViewportTransform::Win2MapRects(const RECT* in, RECT* out, ULONG n) const {
    if (!in || !out) return E_POINTER;
    for (ULONG i = 0; i < n; ++i) {
        // The rectangle is copied before any output is written, so converting a rectangle array in
        // place works.
        const RECT r = in[i];
        const POINT c[4] = {WinToMap({r.left, r.top}), WinToMap({r.left, r.bottom}), WinToMap({r.right, r.bottom}),
                            WinToMap({r.right, r.top})};
        out[i] = BoundingBox(c);
    }
    return S_OK;
}

HRESULT ViewportTransform::Map2WinRects(const RECT* in, RECT* out, ULONG n) const {
    if (!in || !out) return E_POINTER;
    for (ULONG i = 0; i < n; ++i) {
        const RECT r = in[i];
        const POINT c[4] = {MapToWin({r.left, r.top}), MapToWin({r.left, r.bottom}), MapToWin({r.right, r.bottom}),
                            MapToWin({r.right, r.top})};
        out[i] = BoundingBox(c);
    }
    return S_OK;
}

}  // namespace projection
