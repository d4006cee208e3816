// Sun and twilight times.  See sun_times.h.
#include "sun_times.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <numbers>

namespace almanac {

namespace {

constexpr double kDeg = std::numbers::pi / 180.0;
double Sin(double deg) { return std::sin(deg * kDeg); }
double Cos(double deg) { return std::cos(deg * kDeg); }

struct SolarPosition {
    double gha;          // Greenwich hour angle, degrees
    double declination;  // degrees
};

// Solar position at hour t (UT) of the day whose Julian day number is jdn.
// The day of that number starts at JD jdn - 0.5, so the instant is
// jdn - 0.5 + t/24.
SolarPosition Sun(int jdn, double t) {
    // T counts Julian centuries from J2000.0 (JD 2451545.0), so jdn 2451545 at t = 12 gives T = 0;
    // L and g are the Sun's mean longitude and mean anomaly in degrees.
    const double T = (jdn - 0.5 + t / 24.0 - 2451545.0) / 36525.0;
    const double L = std::fmod(280.46 + 36000.77 * T, 360.0);
    const double g = std::fmod(357.528 + 35999.05 * T, 360.0);
    const double centre = 1.915 * Sin(g) + 0.02 * Sin(2 * g);
    const double lambda = std::fmod(L + centre, 360.0);
    const double epsilon = std::fmod(23.4393 - 0.013 * T, 360.0);
    // Greenwich hour angle grows 15 degrees an hour from -180 at 0 UT, shifted by equation-of-time
    // terms from centre and lambda.
    const double gha =
        std::fmod(2.466 * Sin(2 * lambda) - centre - 0.053 * Sin(4 * lambda) + 15.0 * t - 180.0, 360.0);
    return {gha, std::asin(Sin(lambda) * Sin(epsilon)) / kDeg};
}

}  // namespace

// A NaN time becomes hour -1, marking an event that does not happen; other times are wrapped into
// 0..24 hours and minutes are truncated, so 13.999 gives 13:59.
void SplitZoneTime(double x, std::int16_t* hour, std::int16_t* minute) {
    if (std::isnan(x)) {
        *hour = -1;
        *minute = 0;
        return;
    }
    while (x < 0) x += 24.0;
    while (x > 24.0) x -= 24.0;
    const int h = int(x);
    *hour = std::int16_t(h);
    *minute = std::int16_t(std::min(59, int((x - h) * 60.0)));
}

// Integer divisions truncate toward zero, so a is -1 for January and February and 0 otherwise;
// 2000-01-01 gives 2451545.
int JulianDayNumber(TideDate date) {
    const int year = date.year, month = date.month, day = date.day;
    const int a = (month - 14) / 12;
    return 1461 * (year + 4800 + a) / 4 + 367 * (month - 2 - 12 * a) / 12 - 3 * ((year + 4900 + a) / 100) / 4 + day -
           32075;
}

// Starting at noon UT, each round moves t to where the local hour angle equals -H (direction +1,
// morning) or +H (direction -1, evening); the result is NaN when the Sun never reaches the
// altitude or 26 rounds do not converge.
double SunEventTime(int jdn, double latitudeDeg, double longitudeDeg, double altitudeDeg, int direction) {
    constexpr double kNever = std::numeric_limits<double>::quiet_NaN();
    double t = 12.0;
    for (int round = 0; round < 26; ++round) {
        const SolarPosition sun = Sun(jdn, t);
        const double cosH = (Sin(altitudeDeg) - Sin(latitudeDeg) * Sin(sun.declination)) /
                            (Cos(latitudeDeg) * Cos(sun.declination));
        // Written negated so a NaN cosH also returns NaN.
        if (!(std::fabs(cosH) < 1.0)) return kNever;
        const double H = std::acos(cosH) / kDeg;
        const double next = t - 12.0 * std::fmod(sun.gha + longitudeDeg + direction * H, 360.0) / 180.0;
        if (std::fabs(next - t) < 1e-7) return next;
        t = next;
    }
    return kNever;
}

// out receives hour/minute pairs for twilight begin, sunrise, sunset and twilight end, in zone
// time (UT minus zoneHours).
void SunTimes(TideDate date, double latitudeDeg, double longitudeDeg, int zoneHours, std::int16_t out[8]) {
    const int jdn = JulianDayNumber(date);
    const struct {
        double altitude;
        int direction;
    } events[4] = {{kTwilightAltitude, +1}, {kSunriseAltitude, +1}, {kSunriseAltitude, -1}, {kTwilightAltitude, -1}};
    for (int i = 0; i < 4; ++i) {
        const double ut = SunEventTime(jdn, latitudeDeg, longitudeDeg, events[i].altitude, events[i].direction);
        SplitZoneTime(ut - zoneHours, &out[2 * i], &out[2 * i + 1]);
    }
}

void ApplyPolarRules(std::int16_t v[8], double latitude, int month) {
    // With no sunrise or sunset, all eight values are zero (no daylight) unless it is that
    // hemisphere's summer, when sunset and twilight end read 23:59.
    if (v[kSunriseHour] == -1 || v[kSunsetHour] == -1) {
        for (int i = 0; i < 8; ++i) v[i] = 0;
        const bool northernSummer = month >= 4 && month <= 8 && latitude > 0;
        const bool southernSummer = (month >= 9 || month <= 3) && latitude < 0;
        if (northernSummer || southernSummer) {
            v[kSunsetHour] = v[kTwilightEndHour] = 23;
            v[kSunsetMinute] = v[kTwilightEndMinute] = 59;
        }
        return;
    }
    // Each minute sits right after its hour; a missing twilight time takes sunset's hour at minute
    // 0.
    for (int hour : {kTwilightBeginHour, kTwilightEndHour}) {
        if (v[hour] == -1) {
            v[hour] = v[kSunsetHour];
            v[hour + 1] = 0;
        }
    }
}

}  // namespace almanac
