// FindDangers: the chart objects that touch the zone around own ship,
// found by drawing the zone, the data sets' boundaries and each candidate
// into 1024 by 1024 one-bit masks over the zone's bounding box, then
// measured geometrically (distance, course and bearing sectors from own
// position).  Also the pieces the search is made of, exposed for tests:
// the segment clipping against the zone, the octant winding test, and the
// search with the number of its measuring threads chosen.
#pragma once

#include <string>
#include <vector>

#include "danger.h"
#include "interfaces/chartengine.h"

namespace safety {

// The search settings that the safety check object keeps.
struct SearchSettings {
    ComPtr<IGeoDatabase> database;
    LONG priorityCookie = 0;
    std::string semanticsFilter;         // ANSI; empty: none
    std::vector<VARIANT> variantArgs;    // owned copies; a variant filter when not empty
    std::vector<DISPID> variantNamed;
    ComPtr<IGeoDatabaseQueryFilter> queryFilter;
    ComPtr<ISafetyNavigationFilter> navigationFilter;
    ULONG scaleLarger = 0xFFFFFFFFu;
    ULONG scaleSmaller = 1;
    GeoPoint position{LONG(0x80000000u), LONG(0x80000000u)};
    std::vector<GeoPoint> zone;          // closed ring

    bool PositionValid() const { return position.Fi >= -0x40000000 && position.Fi <= 0x40000000; }
};

// A search in progress as its owner sees it.  A request for the dangers
// that comes from inside the search (a filter's callback, on the search's
// own thread) is answered from the list as it stands: KeepFoundSoFar puts
// every danger kept so far into it first, the measured ones included, so
// that no request ever starts a second search on the same list.
class RunningSearch {
public:
    virtual void KeepFoundSoFar() = 0;

protected:
    ~RunningSearch() = default;
};

// Flushes `list`, then searches: S_OK when a danger was recorded, S_FALSE
// when none was, or the failure of the chart engine's step that stopped it.
// The geodesics of the measuring are solved on up to four threads.  While
// it runs, `*running` (when given) points to the search, and null after.
HRESULT FindDangers(const SearchSettings& settings, DangerList& list, RunningSearch** running = nullptr);

// How a search measured: the distinct pixels it solved the geodesic for and
// the threads that took part (0 when nothing was measured).
struct MeasuringStats {
    size_t pixels = 0;
    unsigned threads = 0;
};

// Helper threads measure only once a search has this many pixels to
// measure from: fewer are measured on the calling thread alone.
inline constexpr size_t kPixelsForHelpers = 32;

// FindDangers with the measuring on at most `threads` threads (the calling
// one among them); `stats`, when given, tells how it went.
HRESULT FindDangers(const SearchSettings& settings, DangerList& list, unsigned threads, MeasuringStats* stats,
                    RunningSearch** running = nullptr);

// The mask pixel size and the widened pixel region of the search.
inline constexpr int kMaskSize = 1024;

// Clips segment p0-p1 (map pixels) against the zone ring (closing point
// included): true when some of it lies inside, with the piece's ends.
bool ClipSegment(POINT p0, POINT p1, const POINT* ring, size_t m, POINT* a, POINT* b);

// The same for many segments against one ring: its edges' normals are
// worked out once (the same values ClipSegment works out for each).
class ZoneClipper {
public:
    ZoneClipper(const POINT* ring, size_t m);
    bool Clip(POINT p0, POINT p1, POINT* a, POINT* b) const;

private:
    struct Edge {
        double nx, ny, x, y;  // the edge's normal, and its end
    };
    std::vector<Edge> edges_;
    bool exact_ = false;  // every coordinate small enough for exact products
};

// The octant winding test: true when `p` lies inside the ring (or on it).
// An unclosed ring is closed implicitly; a closed ring of 3 points or fewer
// is never inside.
bool InsideRing(POINT p, const POINT* ring, size_t n);

}  // namespace safety
