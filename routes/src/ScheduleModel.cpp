// The schedule table and its computations (see ScheduleModel.h).
#include "ScheduleModel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "routes/RouteDb.h"
#include "WaypointFormats.h"
#include "toolkit/base/TextLookup.h"
#include "geokit/geokit.h"
#include "platform/oleauto.h"

using namespace toolkit::base;

namespace routes {
namespace {

constexpr LONG kMaxLong = std::numeric_limits<LONG>::max();

// A count of seconds as a 32-bit value, never negative.
LONG ClampSeconds(double seconds) {
    // The negated test also sends a NaN to 0. A value at or above the 32-bit maximum becomes the
    // maximum, and others are truncated, so 3599.9 gives 3599.
    if (!(seconds > 0)) return 0;
    return seconds >= double(kMaxLong) ? kMaxLong : LONG(seconds);
}

// A date counts days, so times 1440 gives minutes, rounded to the nearest: 0.5 gives 720.
long long WholeMinutes(double date) { return std::llround(date * 1440.0); }

// Only the listed positions are checked. The caller checks the length first, so every position
// read lies inside the text.
bool Digits(const char* text, std::initializer_list<int> at) {
    for (int i : at)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}
// The two digits at at and at + 1 as a number: "07" gives 7.
int Two(const char* text, int at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); }

}  // namespace

ScheduleModel::ScheduleModel() {
    // The columns are added before the cursor is attached, so it sees all nine.
    cLat_ = table_.addColumn(TCT_DOUBLE, "Lat");
    cLon_ = table_.addColumn(TCT_DOUBLE, "Lon");
    cSpeed_ = table_.addColumn(TCT_LONG, "Speed");
    cStop_ = table_.addColumn(TCT_LONG, "Stop");
    cName_ = table_.addColumn(TCT_TEXT, "Name");
    cArrival_ = table_.addColumn(TCT_DOUBLE, "Arrival");
    cDeparture_ = table_.addColumn(TCT_DOUBLE, "Departure");
    cDistance_ = table_.addColumn(TCT_DOUBLE, "Distance");
    cSecs_ = table_.addColumn(TCT_LONG, "SecsToNext");
    cursor_.attach(&table_);
}

// ---------------------------------------------------------------------------
// The table
void ScheduleModel::clear() {
    cursor_.removeAll();
    // timesKnown_ goes back to false, so the next departure anchor keeps the stored stop.
    shownRows_.reset();
    timesKnown_ = false;
}

void ScheduleModel::appendRow(const SchedulePoint& p) {
    // addDouble makes the row and returns its index, and the other columns are filled on that row.
    // Computed columns start at 0, and a negative stop is kept as 0.
    const int row = cursor_.addDouble(cLat_, p.lat);
    cursor_.setDoubleAt(cLon_, row, p.lon);
    cursor_.setLongAt(cSpeed_, row, p.speed);
    cursor_.setLongAt(cStop_, row, p.stop < 0 ? 0 : p.stop);
    cursor_.setTextAt(cName_, row, p.name.c_str());
    cursor_.setDoubleAt(cArrival_, row, 0.0);
    cursor_.setDoubleAt(cDeparture_, row, 0.0);
    cursor_.setDoubleAt(cDistance_, row, 0.0);
    cursor_.setLongAt(cSecs_, row, 0);
    cursor_.attach(&table_);  // the cursor reads the new row count
}

void ScheduleModel::insertRow(int at, const SchedulePoint& p) {
    // A position at or past the end appends. A negative one, or one the cursor cannot reach,
    // changes nothing.
    if (at >= rowCount()) {
        appendRow(p);
        return;
    }
    if (at < 0 || !cursor_.moveTo(at)) return;
    // Each of the nine columns gets its value inserted at the cursor's row, so all columns keep
    // the same length; leaving one out would shift that column's rows.
    cursor_.insertDouble(cLat_, p.lat);
    cursor_.insertDouble(cLon_, p.lon);
    cursor_.insertLong(cSpeed_, p.speed);
    cursor_.insertLong(cStop_, p.stop < 0 ? 0 : p.stop);
    cursor_.insertText(cName_, p.name.c_str());
    cursor_.insertDouble(cArrival_, 0.0);
    cursor_.insertDouble(cDeparture_, 0.0);
    cursor_.insertDouble(cDistance_, 0.0);
    cursor_.insertLong(cSecs_, 0);
    cursor_.attach(&table_);
}

void ScheduleModel::deleteRow(int at) {
    if (at < 0 || at >= rowCount() || !cursor_.moveTo(at)) return;
    cursor_.deleteCurrent();
    cursor_.attach(&table_);
}

void ScheduleModel::overwriteRow(int row, const SchedulePoint& p) {
    // Times, distance and seconds to next are left as they were, for the caller to recompute.
    if (row < 0 || row >= rowCount()) return;
    cursor_.setDoubleAt(cLat_, row, p.lat);
    cursor_.setDoubleAt(cLon_, row, p.lon);
    cursor_.setTextAt(cName_, row, p.name.c_str());
    cursor_.setLongAt(cSpeed_, row, p.speed);
    cursor_.setLongAt(cStop_, row, p.stop < 0 ? 0 : p.stop);
}

// A row the cursor cannot reach reads as 0, or as the empty text for the name.
double ScheduleModel::arrival(int row) { return cursor_.moveTo(row) ? cursor_.getDouble(cArrival_) : 0.0; }
double ScheduleModel::departure(int row) { return cursor_.moveTo(row) ? cursor_.getDouble(cDeparture_) : 0.0; }
LONG ScheduleModel::stop(int row) { return cursor_.moveTo(row) ? cursor_.getLong(cStop_) : 0; }
LONG ScheduleModel::speed(int row) { return cursor_.moveTo(row) ? cursor_.getLong(cSpeed_) : 0; }
LONG ScheduleModel::secsToNext(int row) { return cursor_.moveTo(row) ? cursor_.getLong(cSecs_) : 0; }
double ScheduleModel::distance(int row) { return cursor_.moveTo(row) ? cursor_.getDouble(cDistance_) : 0.0; }
StringBuffer ScheduleModel::name(int row) { return cursor_.moveTo(row) ? cursor_.getText(cName_) : StringBuffer(""); }

// No bounds check is made; callers pass rows within the table.
void ScheduleModel::setTimes(int row, double a, double d) {
    cursor_.setDoubleAt(cArrival_, row, a);
    cursor_.setDoubleAt(cDeparture_, row, d);
}

// ---------------------------------------------------------------------------
// Legs
HRESULT ScheduleModel::computeLeg(int i, double* distanceNm, double* courseRad) {
    if (!route_) return E_POINTER;
    double lon = 0, lat = 0;
    // Leg i runs from point i to point i + 1. S_FALSE comes back when either point, or leg i's
    // rhumb flag, cannot be read. The first coordinate GetPoint gives is used as the longitude.
    if (route_->GetPoint(i + 1, &lon, &lat, nullptr, nullptr, nullptr, nullptr, nullptr) != S_OK) return S_FALSE;
    const GeoPoint end{deg2nrm(lon), deg2nrm(lat)};
    if (route_->GetPoint(i, &lon, &lat, nullptr, nullptr, nullptr, nullptr, nullptr) != S_OK) return S_FALSE;
    const GeoPoint start{deg2nrm(lon), deg2nrm(lat)};
    LONG rhumb = 0;
    if (route_->GetRhumbLine(i, &rhumb) != S_OK) return S_FALSE;
    double dist = 0.0, course = 0.0;
    // A nonzero rhumb flag uses the rhumb-line inverse computation; zero uses InvPosComputation.
    if (rhumb != 0) RL_InvPosComputation(&start, &end, &dist, &course);
    else InvPosComputation(&start, &end, &dist, &course, 0);
    if (distanceNm) *distanceNm = dist;
    if (courseRad) *courseRad = course;
    return S_OK;
}

void ScheduleModel::setLeg(int i, double d) {
    if (i < 0 || i >= rowCount()) return;
    // The shown cell takes the distance through legDistanceCell in the current units, while the
    // time uses d as computed.
    cursor_.setDoubleAt(cDistance_, i, legDistanceCell(d, units));
    cursor_.moveTo(i);
    const LONG v = cursor_.getLong(cSpeed_);
    // A leg at speed 0 (or below) takes no time: there is no quotient to convert.
    cursor_.setLongAt(cSecs_, i, v > 0 ? ClampSeconds(std::trunc(d / v * 3600.0)) : 0);
}

void ScheduleModel::computeAllLegs() {
    const int n = rowCount();
    if (n == 0) return;
    for (int i = 0; i + 1 < n; ++i) {
        double d = 0.0;
        // A leg that cannot be computed counts as 0 distance and 0 time. The last row has no leg
        // and always gets 0.
        if (computeLeg(i, &d, nullptr) != S_OK) d = 0.0;
        setLeg(i, d);
    }
    setLeg(n - 1, 0.0);
}

void ScheduleModel::computeLegAt(int i) {
    const int n = rowCount();
    if (i < 0 || i >= n) return;
    double d = 0.0;
    // The last row, or a leg that fails, gets 0.
    if (i + 1 < n && computeLeg(i, &d, nullptr) != S_OK) d = 0.0;
    setLeg(i, d);
}

// ---------------------------------------------------------------------------
// Times
void ScheduleModel::propagateForward(int r) {
    const int n = rowCount();
    if (r < 0 || r >= n) return;
    cursor_.moveTo(r);
    double prevD = cursor_.getDouble(cDeparture_);
    LONG prevT = cursor_.getLong(cSecs_);
    for (int i = r + 1; i < n; ++i) {
        cursor_.moveTo(i);
        // Each arrival is the previous row's departure plus its leg time in days, and each
        // departure is the arrival plus the stop. The last row keeps its departure, which
        // computeTimes later sets equal to its arrival.
        const double a = prevD + prevT / kSecondsPerDay;
        const double d = i < n - 1 ? a + cursor_.getLong(cStop_) / kSecondsPerDay : cursor_.getDouble(cDeparture_);
        setTimes(i, a, d);
        prevD = d;
        prevT = cursor_.getLong(cSecs_);
    }
}

void ScheduleModel::propagateBackward(int r) {
    const int n = rowCount();
    if (r < 0 || r >= n) return;
    cursor_.moveTo(r);
    double nextA = cursor_.getDouble(cArrival_);
    for (int i = r - 1; i >= 0; --i) {
        cursor_.moveTo(i);
        // Going back, a departure is the next row's arrival minus this row's leg time, and an
        // arrival is that departure minus the stop. Row 0 keeps its arrival.
        const double d = nextA - cursor_.getLong(cSecs_) / kSecondsPerDay;
        const double a = i > 0 ? d - cursor_.getLong(cStop_) / kSecondsPerDay : cursor_.getDouble(cArrival_);
        setTimes(i, a, d);
        nextA = a;
    }
}

// The anchor fixes the departure of its row.  Once the row's arrival is
// known it stays, with everything before it: the stop becomes the departure
// minus the arrival in whole seconds (the grid shows it to the minute).
// While the rows were just read (their arrivals are not known yet) the
// stored stop stands and the arrival follows from the departure.  An anchor
// before a known arrival (legs before it grew) moves the arrival with it at
// a stop of 0, so a departure never precedes its arrival.
void ScheduleModel::applyDepartureAnchor() {
    const int r = anchorRow;
    cursor_.moveTo(r);
    const LONG old = cursor_.getLong(cStop_);
    const double a = cursor_.getDouble(cArrival_);
    LONG s = old;
    // Worked case with known times: arrival 0.5 and anchor 0.5 + 600/86400 give a stop of 600 with
    // the arrival kept. An anchor before the arrival clamps the stop to 0 and sets the arrival to
    // the anchor.
    double arrival = anchorTime - s / kSecondsPerDay;
    if (r == 0) {
        s = 0;
        arrival = anchorTime;
    } else if (timesKnown_) {
        s = ClampSeconds(std::round((anchorTime - a) * kSecondsPerDay));
        arrival = anchorTime < a ? anchorTime : a;
    }
    cursor_.setLongAt(cStop_, r, s);
    setTimes(r, arrival, anchorTime);
    // The route object hears of a stop that changed (its change event comes
    // back through the control).
    if (route_ && s != old) route_->PutStopDuration(r, s);
}

void ScheduleModel::computeTimes(bool stopEdited, bool applyAnchor) {
    const int n = rowCount();
    if (n == 0) return;
    // The anchor is first brought into range. A column that is neither time (the stop column too)
    // becomes the departure. Row 0's arrival equals its departure, so it anchors the departure.
    // The last row of several anchors its arrival.
    if (anchorRow < 0) anchorRow = 0;
    if (anchorRow >= n) anchorRow = n - 1;
    if (anchorColumn != kArrivalColumn && anchorColumn != kDepartureColumn) anchorColumn = kDepartureColumn;
    if (anchorColumn == kArrivalColumn && anchorRow == 0) anchorColumn = kDepartureColumn;
    else if (anchorColumn == kDepartureColumn && anchorRow == n - 1 && n > 1) anchorColumn = kArrivalColumn;
    const int r = anchorRow;
    // An edited stop keeps the row's arrival and moves its departure, and the rows after it, to
    // match.
    if (stopEdited) {
        cursor_.moveTo(r);
        const double a = cursor_.getDouble(cArrival_);
        setTimes(r, a, a + cursor_.getLong(cStop_) / kSecondsPerDay);
        propagateForward(r);
    } else if (applyAnchor && anchorColumn == kArrivalColumn) {
        cursor_.moveTo(r);
        setTimes(r, anchorTime, anchorTime + cursor_.getLong(cStop_) / kSecondsPerDay);
    } else if (applyAnchor) {
        applyDepartureAnchor();
    }
    propagateForward(r);
    propagateBackward(r);
    cursor_.moveTo(0);
    // The first row arrives as it departs and the last row departs as it arrives, so neither end
    // shows a stop.
    cursor_.setDoubleAt(cArrival_, 0, cursor_.getDouble(cDeparture_));
    if (n > 1) {
        cursor_.moveTo(n - 1);
        cursor_.setDoubleAt(cDeparture_, n - 1, cursor_.getDouble(cArrival_));
    }
    // From here on the departure anchor takes the stop from the times instead of keeping the
    // stored one.
    timesKnown_ = true;
}

void ScheduleModel::anchorAtStart(double start) {
    anchorRow = 0;
    anchorColumn = kDepartureColumn;
    SYSTEMTIME st{};
    // 0.0 stands for the local time now. The seconds and milliseconds are dropped so the start
    // falls on a whole minute; a time that does not convert is used as given.
    if (start == 0.0) start = NowLocal();
    if (VariantTimeToSystemTime(start, &st)) {
        st.wSecond = 0;
        st.wMilliseconds = 0;
        SystemTimeToVariantTime(&st, &start);
    }
    anchorTime = start;
}

void ScheduleModel::resetAnchor() {
    anchorRow = 0;
    anchorColumn = kDepartureColumn;
    anchorTime = NowLocal();
}

bool ScheduleModel::applyEditedStop(int row, LONG seconds) {
    if (row < 0 || row >= rowCount()) return false;
    cursor_.setLongAt(cStop_, row, seconds < 0 ? 0 : seconds);
    anchorRow = row;
    // kStopColumn is not kept: computeTimes turns it into the departure, or into the arrival on
    // the last of several rows. The time read back below follows that column.
    anchorColumn = kStopColumn;
    computeTimes(true, false);
    // The anchor carries the time its cell now shows, so that a later
    // computation that applies the anchor keeps this schedule.
    anchorTime = anchorColumn == kArrivalColumn ? arrival(anchorRow) : departure(anchorRow);
    return true;
}

bool ScheduleModel::departureStopFits(int row, double date) {
    // Row 0 and rows out of range always fit. Otherwise the stop, in rounded seconds, must not
    // pass the 32-bit maximum.
    if (row <= 0 || row >= rowCount()) return true;
    return std::round((date - arrival(row)) * kSecondsPerDay) <= double(kMaxLong);
}

bool ScheduleModel::applyEditedTime(int row, int column, double date) {
    if (row < 0 || row >= rowCount() || (column != kArrivalColumn && column != kDepartureColumn)) return false;
    if (!std::isfinite(date)) return false;
    // Typed times are whole minutes: they are compared to the minute shown.
    // A departure typed as the minute its arrival shows departs at the
    // arrival itself, not some seconds before it.
    if (column == kDepartureColumn && row != 0) {
        const double a = arrival(row);
        // Minutes are rounded, so an arrival of 10:00:20 shows 10:00. A typed 10:00 is then
        // accepted and clamped up to 10:00:20, while 09:59 is refused.
        if (WholeMinutes(date) < WholeMinutes(a)) return false;
        // A stop the route cannot hold would be cut, and the schedule built
        // from the cut stop would move the route's start: refused whole.
        if (!departureStopFits(row, date)) return false;
        if (date < a) date = a;
    }
    const double old = column == kArrivalColumn ? arrival(row) : departure(row);
    // A time at the minute already shown changes nothing and gives false, so nothing is
    // recomputed.
    if (WholeMinutes(old) == WholeMinutes(date)) return false;
    anchorRow = row;
    anchorColumn = column;
    anchorTime = date;
    computeTimes(false, true);
    return true;
}

// ---------------------------------------------------------------------------
// Shown rows
void ScheduleModel::rebuildShownRows(const char* noName) {
    shownRows_.reset();
    const int n = rowCount();
    for (int r = 0; r < n; ++r) {
        // With showNamed at 0 every row is shown. Otherwise the first and last rows are shown,
        // along with rows that have a stop or a name other than noName.
        bool shown = showNamed == 0 || r == 0 || r == n - 1;
        if (!shown) {
            cursor_.moveTo(r);
            const StringBuffer nm = cursor_.getText(cName_);
            shown = (!nm.isEmpty() && !nm.equals(noName)) || cursor_.getLong(cStop_) != 0;
        }
        if (shown) shownRows_.addLong(r);
    }
}

double ScheduleModel::shownDistance(int k) {
    if (k < 0 || k >= shownCount()) return 0.0;
    const int r = shownRow(k);
    // A shown row's distance sums the legs up to the next shown row: with shown rows 0 and 3, k =
    // 0 adds the legs of rows 0, 1 and 2.
    const int end = k + 1 < shownCount() ? shownRow(k + 1) : rowCount();
    double sum = 0.0;
    for (int j = r; j < end; ++j) sum += distance(j);
    return sum;
}

long long ScheduleModel::shownTimeToNext(int k) {
    if (k < 0 || k >= shownCount()) return -1;
    const int r = shownRow(k);
    // The last row has no next row, so it gives -1.
    if (r >= rowCount() - 1) return -1;
    const int end = k + 1 < shownCount() ? shownRow(k + 1) : rowCount();
    long long total = secsToNext(r);
    // The hidden rows between two shown ones add their stops and their legs: shown rows 0 and 3
    // give secs 0 + stop 1 + secs 1 + stop 2 + secs 2.
    for (int j = r + 1; j < end; ++j) total += (long long)stop(j) + secsToNext(j);
    return total;
}

double ScheduleModel::totalSeconds() {
    // The legs are recomputed first. Only the inner rows' stops count, since the first and last
    // rows have no stop.
    computeAllLegs();
    const int n = rowCount();
    double total = 0.0;
    for (int i = 0; i + 1 < n; ++i) {
        total += secsToNext(i);
        if (i > 0) total += stop(i);
    }
    return total;
}

// A schedule without rows departs now, told in UTC.
double ScheduleModel::departureDate() { return rowCount() > 0 ? departure(0) : NowUtc(); }

// ---------------------------------------------------------------------------
// Texts
StringBuffer formatDuration(long long seconds, bool compact) {
    // Adding 30 seconds rounds to the nearest minute: 89 seconds gives 1 minute and 90 gives 2. A
    // negative count shows as 0.
    const long long s = (seconds < 0 ? 0 : seconds) + 30;
    const int days = int(s / 86400), hours = int(s % 86400 / 3600), minutes = int(s % 3600 / 60);
    StringBuffer out;
    // The full form always shows days, hours and minutes. The compact one shows the two largest
    // parts present, or only the minutes.
    if (!compact) out.format(LookupFormat(kScheduleSection, 18, "%02dd %02dh %02dm"), days, hours, minutes);
    else if (days > 0) out.format(LookupFormat(kScheduleSection, 14, "%dd %dh"), days, hours);
    else if (hours > 0) out.format(LookupFormat(kScheduleSection, 15, "%dh %dm"), hours, minutes);
    else out.format(LookupFormat(kScheduleSection, 16, "%dm"), minutes);
    return out;
}

StringBuffer formatDateTime(double date) {
    SYSTEMTIME st{};
    StringBuffer out("");
    // The 30 seconds round the shown minute to the nearest one. A non-finite date, or one that
    // does not convert, gives the empty text.
    if (!std::isfinite(date) || !VariantTimeToSystemTime(date + 30.0 / kSecondsPerDay, &st)) return out;
    // The text is 18 characters, dd-mm-yyyy, three spaces, hh:mm. This is the layout
    // parseDateTimeText reads back.
    out.format("%02d-%02d-%04d   %02d:%02d", st.wDay, st.wMonth, st.wYear, st.wHour, st.wMinute);
    return out;
}

StringBuffer stopEditorText(long long seconds) {
    constexpr long long kMaxField = 99;
    const long long minutes = ((seconds < 0 ? 0 : seconds) + 30) / 60;
    // Up to 99 days the full duration is shown. Beyond that the days stay at 99 and the hours and
    // minutes left over are each capped at 99: 100 days give "99d 24h 00m".
    if (minutes / 1440 <= kMaxField) return formatDuration(seconds, false);
    long long rest = minutes - kMaxField * 1440;
    const long long hours = std::min(kMaxField, rest / 60);
    rest = std::min(kMaxField, rest - hours * 60);
    StringBuffer out;
    out.format(LookupFormat(kScheduleSection, 18, "%02dd %02dh %02dm"), int(kMaxField), int(hours), int(rest));
    return out;
}

bool parseStopText(const char* text, LONG* seconds) {
    // The text is 11 characters with the digit pairs at 0, 4 and 8. The separators are not
    // checked, and neither are the hour and minute ranges: "01d 02h 03m" gives ((1 * 24 + 2) * 60
    // + 3) * 60 = 93780.
    if (text == nullptr || std::strlen(text) != 11 || !Digits(text, {0, 1, 4, 5, 8, 9})) return false;
    *seconds = ((Two(text, 0) * 24 + Two(text, 4)) * 60 + Two(text, 8)) * 60;
    return true;
}

bool parseDateTimeText(const char* text, double* date) {
    // The layout is the one formatDateTime writes. The seconds are 0, and date is left as it was
    // when the text or the date is refused.
    if (text == nullptr || std::strlen(text) != 18 || !Digits(text, {0, 1, 3, 4, 6, 7, 8, 9, 13, 14, 16, 17}))
        return false;
    SYSTEMTIME st{};
    st.wDay = WORD(Two(text, 0));
    st.wMonth = WORD(Two(text, 3));
    st.wYear = WORD(Two(text, 6) * 100 + Two(text, 8));
    st.wHour = WORD(Two(text, 13));
    st.wMinute = WORD(Two(text, 16));
    double d = 0;
    if (!SystemTimeToVariantTime(&st, &d)) return false;
    *date = d;
    return true;
}

}  // namespace routes
