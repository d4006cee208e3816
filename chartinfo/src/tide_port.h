// One tide port and the results of its last day's calculation: heights,
// sun and twilight times, with the rules that turn the engine's output into
// what the port object shows (polar days, missing twilight, OLE dates).
// Plain C++; the COM class TidesPort is a thin shell over it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tide_engine.h"

namespace chartinfo {

class TidePort {
public:
    // A port of the open files, by its index record's position (minutes).
    void Set(std::string name, std::int16_t latitude, std::int16_t longitude);
    bool IsSet() const { return set_; }

    const std::string& Name() const { return name_; }  // single-byte text
    double LatitudeDeg() const { return latitude_ / 60.0; }
    double LongitudeDeg() const { return longitude_ / 60.0; }

    // One day at a step (hours) for an OLE date (its fraction dropped).
    // False when it failed; the port then has no points.
    bool Calculate(TideEngine& engine, double stepHours, double predictDate);

    bool HasPoints() const { return !heights_.empty(); }
    int PointCount() const { return int(heights_.size()); }
    double HeightMetres(int i) const { return heights_[std::size_t(i)] * 0.01; }
    // Index of the first highest and the first lowest point.
    int MaxIndex() const;
    int MinIndex() const;

    double PredictionDate() const { return day_; }
    double Step() const { return step_; }
    int Zone() const { return zone_; }
    // Whether the sun times could be worked out: they need the position of
    // the port's header, and a header off the earth gives none.
    bool SunKnown() const { return sunKnown_; }
    // OLE dates of the day, in the port's zone time.
    double Sunrise() const { return sunrise_; }
    double Sunset() const { return sunset_; }
    double TwilightBegin() const { return twilightBegin_; }
    double TwilightEnd() const { return twilightEnd_; }

private:
    bool set_ = false;
    std::string name_;
    std::int16_t latitude_ = 0, longitude_ = 0;
    double day_ = 0, step_ = 0;
    int zone_ = 0;
    bool sunKnown_ = false;
    double sunrise_ = 0, sunset_ = 0, twilightBegin_ = 0, twilightEnd_ = 0;
    std::vector<float> heights_;  // centimetres
};

}  // namespace chartinfo
