// Evaluation of a plan's coefficient sets in both directions.
#include "PlanTransform.h"

#include <cfloat>
#include <cmath>
#include <cstdint>

namespace rasterdb {

// Values within ±720 pass unchanged. Otherwise the whole part is reduced modulo 720, keeping the
// fraction and sign: 1000.5 gives 280.5, and −1000.5 gives −280.5.
double ReduceAngle720(double x) {
    if (x >= -720.0 && x <= 720.0) return x;
    if (std::isnan(x)) return x;
    const double s = x < 0 ? -1.0 : 1.0;
    const double m = std::fabs(x);
    // Whole turns beyond the 32-bit range carry no meaning left: reduce in double there.
    const double whole = std::floor(m);
    // The int32 cast is valid only below 2^31; larger whole parts use fmod.
    const double reduced = whole < 2147483648.0 ? double(int32_t(whole) % 720) : std::fmod(whole, 720.0);
    return s * ((m - whole) + reduced);
}

double NormaliseLatitude(double x) {
    double y = ReduceAngle720(x);
    while (y < -90.0) y += 180.0;
    while (y > 90.0) y -= 180.0;
    return y;
}

double NormaliseLongitude(double x) {
    double y = ReduceAngle720(x);
    while (y < -180.0) y += 360.0;
    while (y > 180.0) y -= 360.0;
    return y;
}

namespace {

// A polynomial in a and b using coefficients c[4] to c[13]; callers add c[2] and use c[0] and c[1]
// as the origin.
double PolyX(const double* c, double a, double b) {
    return ((a * c[10] + b * c[11]) * a + b * c[12] * b + a * c[7] + c[5]) * a + ((b * c[13] + c[9]) * b + a * c[8] + c[6]) * b +
           c[4];
}

// The second polynomial, using coefficients c[14] to c[25]; callers add c[3].
double PolyY(const double* c, double a, double b) {
    return ((((b * c[25] + c[24]) * b + c[23]) * b + a * c[22] + c[19]) * b + (a * c[21] + c[18]) * a + c[16]) * b +
           ((a * c[20] + c[17]) * a + c[15]) * a + c[14];
}

}  // namespace

// NaN gives 0, and values beyond the LONG range are clamped to its ends.
LONG SaturatingTruncate(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return 0x7FFFFFFF;
    if (v <= -2147483648.0) return LONG(-2147483647 - 1);
    return LONG(v);
}

bool PlanGeo2Map(const double* c, double shiftNS, double shiftEW, double longitude, double latitude, LONG* x, LONG* y) {
    // A position without a value (a host without a fix passes NaN) names no
    // pixel; truncating it would give a real one.
    *x = *y = 0x7FFFFFFF;
    if (!std::isfinite(longitude) || !std::isfinite(latitude)) return false;
    double B = NormaliseLatitude(latitude) * 3600.0;
    double A = NormaliseLongitude(longitude) * 3600.0;
    // DBL_MAX means no shift. Shifts are in minutes, converted to seconds (× 60) to match the
    // degrees × 3600 above.
    if (shiftNS != DBL_MAX) B -= shiftNS * 60.0;
    if (shiftEW != DBL_MAX) A -= shiftEW * 60.0;
    // a and b are measured from the coefficient set's origin c[1], c[0].
    const double b = B - c[1];
    const double a = A - c[0];
    const double px = PolyX(c, a, b) + c[2], py = PolyY(c, a, b) + c[3];
    // Only NaN is refused here; an infinite result saturates below.
    if (std::isnan(px) || std::isnan(py)) return false;
    *x = SaturatingTruncate(px);
    *y = SaturatingTruncate(py);
    return true;
}

// The reverse direction: the pixel is measured from c[0], c[1], turned into seconds, then shifted
// and normalised into degrees.
void PlanMap2Geo(const double* c, double shiftNS, double shiftEW, LONG x, LONG y, double* longitude, double* latitude) {
    const double a = double(x) - c[0];
    const double b = double(y) - c[1];
    double P = PolyX(c, a, b) + c[2];
    double Q = PolyY(c, a, b) + c[3];
    if (shiftNS != DBL_MAX) Q += shiftNS * 60.0;
    if (shiftEW != DBL_MAX) P += shiftEW * 60.0;
    *latitude = NormaliseLatitude(Q * (1.0 / 3600.0));
    *longitude = NormaliseLongitude(P * (1.0 / 3600.0));
}

}  // namespace rasterdb
