// The schedule of one route: for every waypoint in route order its arrival,
// departure and stop duration, and for every leg its distance and sailing
// time at the speed of the waypoint where the leg starts.
//
// Units: distances in nautical miles (1852 m) as Geokit gives them,
// converted to the display unit only in the "Distance" column; speeds in
// whole knots; durations in whole seconds (32-bit); times as OLE dates in
// the host's local time.
//
// One cell, the anchor (anchorRow, anchorColumn 2 arrival or 3
// departure), is fixed in time; every other time follows from it.  After
// computeTimes the table keeps, for n rows: A[0] = D[0], D[n-1] = A[n-1],
// every other D[i] = A[i] + S[i], every A[i] (i > 0) = D[i-1] + T[i-1].
// A stop is never negative and always fits 32 bits; a departure never
// precedes its arrival.
//
// The legs come from the attached route object (IXRoute::GetPoint and
// GetRhumbLine per waypoint) through Geokit: a rhumb line when the start
// waypoint's flag is set, else a great circle on WGS 84.
#pragma once

#include "toolkit/base/RecordTable.h"
#include "toolkit/base/StringBuffer.h"
#include "toolkit/base/ValueArray.h"
#include "interfaces/routecontrols.h"
#include "platform/com_ptr.h"

namespace routes {

using toolkit::base::LongArray;
using toolkit::base::RecordCursor;
using toolkit::base::RecordTable;
using toolkit::base::StringBuffer;
using toolkit::base::ValueArray;

inline constexpr double kSecondsPerDay = 86400.0;
inline constexpr int kArrivalColumn = 2;
inline constexpr int kDepartureColumn = 3;
inline constexpr int kStopColumn = 4;

// One waypoint as it enters the table.
struct SchedulePoint {
    double lat = 0;  // the route object's first coordinate (the longitude), degrees
    double lon = 0;  // its second coordinate (the latitude), degrees
    LONG speed = 0;  // knots
    LONG stop = 0;   // seconds
    StringBuffer name;
};

class ScheduleModel {
public:
    ScheduleModel();

    // ---- the table ---------------------------------------------------------
    int rowCount() const { return table_.rowCount(); }
    void clear();
    void appendRow(const SchedulePoint& p);
    // Inserts before row `at` (appends when at == rowCount).
    void insertRow(int at, const SchedulePoint& p);
    void deleteRow(int at);
    // Position, name, speed and stop of a row overwritten.
    void overwriteRow(int row, const SchedulePoint& p);

    double arrival(int row);
    double departure(int row);
    LONG stop(int row);
    LONG speed(int row);
    LONG secsToNext(int row);
    double distance(int row);  // display unit, tenths
    StringBuffer name(int row);

    // ---- legs ---------------------------------------------------------------
    void setRoute(IXRoute* route) { route_ = ComPtr<IXRoute>(route); }
    IXRoute* route() const { return route_.get(); }
    // The leg from row i to i + 1: E_POINTER without a route object, S_FALSE
    // when a point cannot be read (nothing written), else S_OK.
    HRESULT computeLeg(int i, double* distanceNm, double* courseRad);
    void setLeg(int i, double distanceNm);
    void computeAllLegs();
    void computeLegAt(int i);

    // ---- times ----------------------------------------------------------------
    void computeTimes(bool stopEdited, bool applyAnchor);
    void propagateForward(int r);
    void propagateBackward(int r);
    // Anchor at the departure of row 0 at `start` cut to the whole minute
    // (`start` 0.0: now, local).
    void anchorAtStart(double start);
    // Anchor at the departure of row 0, now (not cut).
    void resetAnchor();
    // The rows were (re)read: their arrivals are not known until the next
    // computeTimes.
    void markTimesUnknown() { timesKnown_ = false; }

    // The two edits: false when the edit changes nothing or is refused.
    bool applyEditedStop(int row, LONG seconds);
    bool applyEditedTime(int row, int column, double date);
    // Whether a departure typed for `row` leaves a stop a route point can
    // hold (at most 2,147,483,647 s after the row's arrival).
    bool departureStopFits(int row, double date);

    // ---- shown rows ------------------------------------------------------------
    void rebuildShownRows(const char* noName);
    int shownCount() const { return shownRows_.count(); }
    int shownRow(int k) const { return shownRows_.getInt(k); }
    double shownDistance(int k);
    // Seconds to the next shown row; -1 for the last row of the table.
    long long shownTimeToNext(int k);

    // ---- totals ----------------------------------------------------------------
    double totalSeconds();
    double departureDate();

    int anchorRow = 0;
    int anchorColumn = kDepartureColumn;
    double anchorTime = 0.0;
    LONG units = wpmu_NMiles;
    LONG showNamed = 0;

private:
    void setTimes(int row, double a, double d);
    void applyDepartureAnchor();

    RecordTable table_;
    RecordCursor cursor_;
    LongArray shownRows_;
    ComPtr<IXRoute> route_;
    bool timesKnown_ = false;
    int cLat_, cLon_, cSpeed_, cStop_, cName_, cArrival_, cDeparture_, cDistance_, cSecs_;
};

// "01d 02h 30m" (full) or "1h 30m" (compact), rounded to the nearest minute.
StringBuffer formatDuration(long long seconds, bool compact);
// "dd-MM-yyyy   HH:mm" rounded to the nearest minute; empty when the date
// does not convert.
StringBuffer formatDateTime(double date);
// The stop editor's starting text, which the editor takes back as it
// stands: the full form while the days fit its two digits; beyond, the
// days stay 99 and the rest is written as hours and minutes (each up to 99).
// A stop above 99d 99h 99m, the largest the editor can hold, opens as that.
StringBuffer stopEditorText(long long seconds);
// Texts typed in the editors: "99d 99h 99m" and "99-99-9999   99:99".
// False for a text of another length or with a non-digit where a digit
// belongs; the stop's fields are counted as typed (99h is 4 days 3 hours),
// a date's must be a valid time (hours up to 23, minutes up to 59).
bool parseStopText(const char* text, LONG* seconds);
bool parseDateTimeText(const char* text, double* date);

}  // namespace routes
