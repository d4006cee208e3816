// The polynomial geo-referencing of raster chart plans: one coefficient
// set of 26 doubles turns (longitude, latitude) in degrees into a pixel of
// the chart's full raster, or a pixel back into degrees.  Shifts are in
// minutes of arc and apply to WGS 84 sets only; DBL_MAX means no shift.
// Angles beyond +-720 degrees are reduced first; latitudes fold into
// [-90, 90] and longitudes into [-180, 180] by adding or subtracting a
// half or whole turn.
#pragma once

#include "platform/wintypes.h"

namespace rasterdb {

inline constexpr int kPlanCoefficientCount = 26;

// v truncated toward zero to 32 bits, saturated at the range's ends (NaN gives 0).
LONG SaturatingTruncate(double v);

double ReduceAngle720(double x);
double NormaliseLatitude(double x);
double NormaliseLongitude(double x);

// Pixel X and Y, each truncated toward zero (saturated at the 32-bit range).
// A position that is not a finite number, or a set that yields no number for
// it, gives false and 0x7FFFFFFF for both.
bool PlanGeo2Map(const double* c, double shiftNS, double shiftEW, double longitude, double latitude, LONG* x, LONG* y);
void PlanMap2Geo(const double* c, double shiftNS, double shiftEW, LONG x, LONG y, double* longitude, double* latitude);

}  // namespace rasterdb
