// Sun and twilight times.  See sun_times.h.
#include "sun_times.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <numbers>

#include "interfaces/geo.h"

namespace chartinfo {

namespace {

constexpr double kDeg = kRadiansPerDegree;
double Sin(double deg) { return std::sin(deg * kDeg); }
double Cos(double deg) { return std::cos(deg * kDeg); }

// Remainder of x / 360 with the sign of x, as fmod gives it.
double Rem360(double x) { return x - 360.0 * double(std::int64_t(x * (1.0 / 360.0))); }

struct SolarPosition {
    double gha;  // Greenwich hour angle, degrees
    double sinDeclination;
    double cosDeclination;
};

// sin and cos of a + d from those of a, for |d| below a few hundredths of a
// radian: the series of d are cut after d^7 (error below 1e-17).
inline void Rotate(double sinA, double cosA, double d, double* sinSum, double* cosSum) {
    const double d2 = d * d;
    const double sinD = d * (1 - d2 * (1.0 / 6) * (1 - d2 * (1.0 / 20) * (1 - d2 * (1.0 / 42))));
    const double cosD = 1 - d2 * 0.5 * (1 - d2 * (1.0 / 12) * (1 - d2 * (1.0 / 30) * (1 - d2 * (1.0 / 56))));
    *sinSum = sinA * cosD + cosA * sinD;
    *cosSum = cosA * cosD - sinA * sinD;
}

// Solar positions of one day.  The day of Julian day number jdn starts at
// JD jdn - 0.5, so hour t (UT) is the instant jdn - 0.5 + t/24.  The
// obliquity moves by a billionth of a degree in a day and is taken once, at
// noon; the noon position, where every event's search starts, is kept, and
// the anomaly and longitude of other hours are turned from their noon values
// (they move about a degree a day).  Multiple angles come from the sine and
// cosine of the single ones.
class SunDay {
public:
    explicit SunDay(int jdn) : jdn_(jdn) {
        const double T = Centuries(12.0);
        sinEpsilon_ = Sin(Rem360(23.4393 - 0.013 * T));
        L0_ = Rem360(280.46 + 36000.77 * T);
        const double g = Rem360(357.528 + 35999.05 * T);
        sincos(g * kDeg, &sinG0_, &cosG0_);
        centre0_ = Centre(sinG0_, cosG0_);
        sincos(Rem360(L0_ + centre0_) * kDeg, &sinL0_, &cosL0_);
        noon_ = Position(12.0, centre0_, sinL0_, cosL0_);
    }

    SolarPosition At(double t) const {
        if (t == 12.0) return noon_;
        const double dT = (t - 12.0) * (1.0 / (24.0 * 36525.0));
        double sinG, cosG;
        Rotate(sinG0_, cosG0_, 35999.05 * dT * kDeg, &sinG, &cosG);
        const double centre = Centre(sinG, cosG);
        double sinL, cosL;
        Rotate(sinL0_, cosL0_, (36000.77 * dT + centre - centre0_) * kDeg, &sinL, &cosL);
        return Position(t, centre, sinL, cosL);
    }

private:
    double Centuries(double t) const { return (jdn_ - 0.5 + t / 24.0 - 2451545.0) / 36525.0; }
    static double Centre(double sinG, double cosG) { return 1.915 * sinG + 0.02 * 2 * sinG * cosG; }
    SolarPosition Position(double t, double centre, double sinL, double cosL) const {
        const double sin2L = 2 * sinL * cosL, cos2L = 1 - 2 * sinL * sinL;
        const double sin4L = 2 * sin2L * cos2L;
        const double gha = Rem360(2.466 * sin2L - centre - 0.053 * sin4L + 15.0 * t - 180.0);
        const double sinD = sinL * sinEpsilon_;
        return {gha, sinD, std::sqrt(1 - sinD * sinD)};
    }

    int jdn_;
    double sinEpsilon_, L0_, sinG0_, cosG0_, centre0_, sinL0_, cosL0_;
    SolarPosition noon_;
};

struct Place {
    double sinLat, cosLat, longitude;
    explicit Place(double latitudeDeg, double longitudeDeg)
        : sinLat(Sin(latitudeDeg)), cosLat(Cos(latitudeDeg)), longitude(longitudeDeg) {}
};

// Fixed-point search from noon: t' = t - 12 rem(GHA + longitude + d H, 360) / 180.
double EventTime(const SunDay& day, const Place& place, double sinAltitude, int direction) {
    constexpr double kNever = std::numeric_limits<double>::quiet_NaN();
    double t = 12.0;
    for (int round = 0; round < 26; ++round) {
        const SolarPosition sun = day.At(t);
        const double cosH = (sinAltitude - place.sinLat * sun.sinDeclination) / (place.cosLat * sun.cosDeclination);
        if (!(std::fabs(cosH) < 1.0)) return kNever;
        const double H = std::acos(cosH) * kDegreesPerRadian;
        const double next = t - Rem360(sun.gha + place.longitude + direction * H) * (1.0 / 15.0);
        if (std::fabs(next - t) < 1e-7) return next;
        t = next;
    }
    return kNever;
}

}  // namespace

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

int JulianDayNumber(TideDate date) {
    const int year = date.year, month = date.month, day = date.day;
    const int a = (month - 14) / 12;
    return 1461 * (year + 4800 + a) / 4 + 367 * (month - 2 - 12 * a) / 12 - 3 * ((year + 4900 + a) / 100) / 4 + day -
           32075;
}

double SunEventTime(int jdn, double latitudeDeg, double longitudeDeg, double altitudeDeg, int direction) {
    return EventTime(SunDay(jdn), Place(latitudeDeg, longitudeDeg), Sin(altitudeDeg), direction);
}

void SunTimes(TideDate date, double latitudeDeg, double longitudeDeg, int zoneHours, std::int16_t out[8]) {
    static const double sinTwilight = Sin(kTwilightAltitude), sinSunrise = Sin(kSunriseAltitude);
    const SunDay day(JulianDayNumber(date));
    const Place place(latitudeDeg, longitudeDeg);
    const struct {
        double sinAltitude;
        int direction;
    } events[4] = {{sinTwilight, +1}, {sinSunrise, +1}, {sinSunrise, -1}, {sinTwilight, -1}};
    for (int i = 0; i < 4; ++i) {
        const double ut = EventTime(day, place, events[i].sinAltitude, events[i].direction);
        SplitZoneTime(ut - zoneHours, &out[2 * i], &out[2 * i + 1]);
    }
}

void ApplyPolarRules(std::int16_t v[8], double latitude, int month) {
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
    for (int hour : {kTwilightBeginHour, kTwilightEndHour}) {
        if (v[hour] == -1) {
            v[hour] = v[kSunsetHour];
            v[hour + 1] = 0;
        }
    }
}

}  // namespace chartinfo
