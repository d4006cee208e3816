// One tide port's calculation.  See tide_port.h.
#include "tide_port.h"

#include <algorithm>
#include <cmath>

#include "platform/oleauto.h"

namespace chartinfo {

namespace {

// The OLE date of a time of day (minutes, 0 to 1440) on a whole day.  Days
// before 1899-12-30 are negative and count their time of day backwards, as
// OLE dates do; 24:00 is the next day's midnight.
double OleDateAt(double day, int minutes) {
    if (minutes >= 1440) return day + 1;
    const double fraction = minutes / 1440.0;
    return day >= 0 ? day + fraction : day - fraction;
}

}  // namespace

void TidePort::Set(std::string name, std::int16_t latitude, std::int16_t longitude) {
    set_ = true;
    name_ = std::move(name);
    latitude_ = latitude;
    longitude_ = longitude;
}

bool TidePort::Calculate(TideEngine& engine, double stepHours, double predictDate) {
    heights_.clear();
    day_ = std::trunc(predictDate);
    SYSTEMTIME st{};
    if (!std::isfinite(day_) || !VariantTimeToSystemTime(day_, &st)) return false;
    const TideDate date{std::int16_t(st.wYear), std::uint8_t(st.wMonth), std::uint8_t(st.wDay)};
    if (TidePointCount(stepHours) <= 0) return false;

    TideIndexRecord key{};
    key.latitude = latitude_;
    key.longitude = longitude_;
    TidePortHeader header{};
    std::vector<float> heights;
    std::int16_t sun[8];
    if (engine.PredictTideDay(key, &header, date, stepHours, &heights, sun) <= 0) return false;
    step_ = stepHours;
    zone_ = header.zone;
    sunKnown_ = TidePositionValid(header.latitude, header.longitude);

    ApplyPolarRules(sun, latitude_, date.month);
    const auto at = [&](int hourIndex) { return OleDateAt(day_, sun[hourIndex] * 60 + sun[hourIndex + 1]); };
    twilightBegin_ = at(kTwilightBeginHour);
    twilightEnd_ = at(kTwilightEndHour);
    sunrise_ = at(kSunriseHour);
    sunset_ = at(kSunsetHour);
    heights_ = std::move(heights);
    return true;
}

int TidePort::MaxIndex() const {
    return int(std::max_element(heights_.begin(), heights_.end()) - heights_.begin());
}

int TidePort::MinIndex() const {
    return int(std::min_element(heights_.begin(), heights_.end()) - heights_.begin());
}

}  // namespace chartinfo
