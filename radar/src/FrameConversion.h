// Radar frames into geographic echo cells: the plane-sailing step, the
// bearing of an offset, the bounding box of a run of positions, the colour
// palettes, and the frame results that the worker builds and the drawing
// reads under one lock.
#pragma once

#include <mutex>
#include <numbers>
#include <vector>

#include "interfaces/echoapi.h"
#include "interfaces/geo.h"
#include "platform/wintypes.h"

namespace radar {

// Nautical miles per metre and metres per nautical mile, each held as the
// single-precision value of its decimal (0.00054 and 1851.8518), widened
// to double: one value everywhere, in the conversion, the drawing, the
// coverage and the range ring.
inline constexpr double kNmPerMetre = double(0.00054f);     // 0.000539999979082495
inline constexpr double kMetresPerNm = double(1851.8518f);  // 1851.851806640625
inline constexpr double kPi = std::numbers::pi;

// Limits beyond which a frame is refused as damaged.
inline constexpr LONG kMaxSpokesPerRevolution = 65536;
inline constexpr LONG kMaxSweepSize = 65536;

// One plane-sailing step from p, bearing b (radians clockwise from north),
// distance d (nautical miles).  The latitude is kept within [-90, 90]; at a
// pole the longitude does not move (cos 0 would divide by zero); the
// longitude is brought into (-180, 180], where +180 becomes the nrm -2^31,
// the same meridian as -180.
GeoPoint PlaneSailing(const GeoPoint& p, double b, double d);

// The same steps from one start point, with the cosine and sine of the
// bearing given (the conversion takes many steps along few bearings).
class PlaneSailer {
public:
    explicit PlaneSailer(const GeoPoint& from);
    GeoPoint Step(double cosB, double sinB, double d) const;

private:
    double lat_, lon_, cosLat_;
};
// Bearing in [0, 2 pi) and distance of an offset east e, north n.
double OffsetBearing(double e, double n);

// Bounding box of a run of points: latitudes from the smallest to the
// largest; longitudes the union of the short-way intervals between
// consecutive points, SW.La = NE.La = 0x80000000 when it closes the circle.
GeoRect BoundingBox(const GeoPoint* points, int n);

// The three colours (echo classes 0x20, 0x40, other) of palette `index`
// (0..2) of palette set `set` (0..4).
void PaletteColours(int set, int index, COLORREF out[3]);

// A quadrilateral per echo cell, with the cell's class in a parallel array.
struct CellQuad {
    GeoPoint corner[4];
};
static_assert(sizeof(CellQuad) == 32);

struct CellArrays {
    std::vector<CellQuad> cells;
    std::vector<BYTE> classes;
    void Clear() {
        cells.clear();
        classes.clear();
    }
    void Swap(CellArrays& o) {
        cells.swap(o.cells);
        classes.swap(o.classes);
    }
};

// What the conversion reads of the overlay's state.
struct ConversionInput {
    double latitude = 0, longitude = 0, course = 0;  // degrees (the ViewRecord)
    double adjustment = 0;       // bearing offset, degrees
    double adjustmentRange = 0;  // range offset, nautical miles
    double offsetX = 0, offsetY = 0;  // antenna east and north of own ship, metres
};

enum class FrameOutcome {
    NoPosition,  // nothing changed: the previous cells stay on display
    NoSweep,     // sweep size 0: no cells; the (empty) result is shown
    Converted,
    Damaged,     // counts or sizes out of bounds: nothing changed
};

// Checks the counts and sizes of a frame before anything is read through
// its spoke pointer; the number of cells it holds, or -1 when damaged.
long long CountFrameCells(const FrameHeader& h);

// The frame results of one overlay.  The worker converts into the building
// arrays without the lock and exchanges them with the display arrays under
// it; the drawing and the object's readers hold the lock throughout.
class FrameResults {
public:
    FrameOutcome Convert(const FrameHeader& h, const ConversionInput& in);

    std::mutex& Lock() const { return lock_; }
    // Under the lock:
    const CellArrays& Display() const { return display_; }
    const FrameHeader& Header() const { return header_; }
    FrameHeader& Header() { return header_; }
    GeoPoint Antenna() const { return antenna_; }
    bool HasAntenna() const { return hasAntenna_; }
    double Course() const { return course_; }  // radians
    LONG LastPulse() const { return lastPulse_; }
    // Sweep size not 0 and display cells present.
    bool FrameOnDisplay() const { return header_.sweepSize != 0 && !display_.cells.empty(); }
    // Empties the four arrays (the building pair only while no conversion runs).
    void ClearAll();
    void ClearDisplay() { display_.Clear(); }

private:
    mutable std::mutex lock_;
    CellArrays building_;  // the worker's alone
    CellArrays display_;
    FrameHeader header_{};
    GeoPoint antenna_{};
    bool hasAntenna_ = false;
    double course_ = 0;
    LONG lastPulse_ = 0;
};

}  // namespace radar
