// Sun and twilight times of one day at one place.
//
// Four events, in the place's zone time: the beginning of twilight (sun
// centre 12 degrees below the horizon, morning), sunrise (5/6 degree below,
// morning), sunset and the end of twilight.  The solar position is a short
// low-precision series (good to a minute or so up to the polar circles); each
// event is found by fixed-point iteration from noon.
//
// Times are wrapped into the day [00:00, 24:00]: a zone far from the place's
// meridian can move an event past midnight, and such a time is shown in the
// same day (an exact 24.0 stays 24:00).
#pragma once

#include <cstdint>

namespace chartinfo {

struct TideDate {
    std::int16_t year;
    std::uint8_t month;  // 1..12
    std::uint8_t day;    // 1..31
};

// Indexes into the eight sun values: (hour, minute) pairs.
enum SunValue {
    kTwilightBeginHour, kTwilightBeginMinute,
    kSunriseHour, kSunriseMinute,
    kSunsetHour, kSunsetMinute,
    kTwilightEndHour, kTwilightEndMinute,
};
inline constexpr double kSunriseAltitude = -0.8333333333333334;  // degrees
inline constexpr double kTwilightAltitude = -12.0;               // degrees

// Julian day number of a Gregorian date (the day that starts at its noon).
int JulianDayNumber(TideDate date);

// Hours UT of the date at which the sun's centre crosses `altitudeDeg` in the
// morning (direction +1) or evening (-1) at the place; NaN when it does not
// happen that day.
double SunEventTime(int jdn, double latitudeDeg, double longitudeDeg, double altitudeDeg, int direction);

// Splits a zone time in hours into (hour, minute), wrapped into [0, 24]
// (exactly 24.0 stays 24:00); NaN gives (-1, 0).
void SplitZoneTime(double hours, std::int16_t* hour, std::int16_t* minute);

// The eight values of a day: hours and minutes in zone time (local = UT - zone
// hours); an event that does not happen gives hour -1, minute 0.
void SunTimes(TideDate date, double latitudeDeg, double longitudeDeg, int zoneHours, std::int16_t out[8]);

// What the port object stores when events are missing: without sunrise or
// sunset every time is 00:00, and in the summer half year of the place's
// hemisphere (April to August north, September to March south) sunset and
// end of twilight become 23:59; a missing twilight takes the sunset's hour
// with minute 0.
void ApplyPolarRules(std::int16_t values[8], double latitude, int month);

}  // namespace chartinfo
