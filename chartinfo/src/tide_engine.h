// The tide engine: one port's heights for one calendar day.
//
// 68 constituents defined by extended Doodson numbers (multipliers of the
// mean lunar time and of the moon's and sun's mean longitudes, the lunar
// perigee, the lunar node and the solar perigee, plus a phase in quarter
// cycles), mean astronomical arguments from the epoch 1996-01-01 00:00 UT,
// and nodal corrections after the classical series, fixed once per day.
// A height is the sum over the port's constituents of f H cos(V + u - g) in
// centimetres.
//
// The day starts at 00:00 of the date in the computer's own zone (its
// standard offset, daylight saving not applied).  The arguments include the
// Greenwich hour angle of that instant, so the heights at a given UT instant
// do not depend on the computer's zone: only where the day starts does.
#pragma once

#include <cstdint>
#include <vector>

#include "sun_times.h"
#include "tide_files.h"

namespace chartinfo {

// One row of the constituent table: Doodson multipliers of tau, s, h, p, N,
// p1 and the phase offset in quarter cycles.
struct ConstituentRow {
    std::int8_t d[6];
    std::int8_t q;
};
// Rows 1..68; row 0 (the mean level) is all zero.
extern const ConstituentRow kConstituentTable[kTideConstituentCount];

// Points of a day at a step of `stepHours` from 00:00 to 24:00:
// trunc(24 / step + 0.49) + 1; 0 for a step that is not positive or that
// would give more than 32,767 points.
int TidePointCount(double stepHours);

// Hours from the epoch 1996-01-01 00:00 UT to 00:00 standard time of the date
// in the process's time zone; false when the date cannot be converted.
bool HoursSinceTideEpoch(TideDate date, double* hours);

class TideEngine {
public:
    explicit TideEngine(const TideFiles& files) : files_(files) { Reset(); }

    void Reset();
    int PortCount();
    bool PortIndexRecord(int i, TideIndexRecord* out);

    // Heights of the day (centimetres) into `heights` and the day's sun times
    // (see SunTimes; all -1 when the port header's position is off the
    // earth) into `sun`.  Returns the number of heights, 0 when the
    // step gives none, or -1 when the port is not in the files (nothing is
    // written then).
    int PredictTideDay(const TideIndexRecord& key, TidePortHeader* header, TideDate date, double stepHours,
                       std::vector<float>* heights, std::int16_t sun[8]);

    // Engine state, exposed for tests.
    struct State {
        double speed = 0;  // radians per hour
        double u = 0;      // radians
        double f = 1;
        // cos and sin of speed x step for the last step used (a cache).
        double turnStep = 0, turnCos = 1, turnSin = 0;
    };
    const State& ConstituentState(int number) const { return states_[number]; }
    const std::vector<PortConstituent>& PortList() const { return list_; }
    // Sets the astronomical arguments and the nodal corrections to time t
    // (hours since the epoch) and gives each listed constituent its V, u, f.
    void SetTime(double hours);

private:
    void NodalCorrections();

    const TideFiles& files_;
    // Mean astronomical arguments (radians) and their rates (radians/hour):
    // s, h, p, N, p1.
    double arg_[5] = {};
    double rate_[5] = {};
    double hourAngle_ = 0;  // Greenwich hour angle of the mean sun, radians, 0 at 00:00 UT
    State states_[kTideConstituentCount];
    std::vector<PortConstituent> list_;
    std::vector<float> phasors_;  // work space of PredictTideDay
};

// The engine over the process-wide files, shared by every tide object.
TideEngine& ProcessTideEngine();

}  // namespace chartinfo
