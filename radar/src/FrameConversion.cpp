// Radar frame conversion.  See FrameConversion.h.
#include "FrameConversion.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "geokit/geokit.h"
#include "interfaces/geo.h"

namespace radar {

// Degrees and the cosine of the start latitude are computed once, because every Step from this
// point divides by that cosine.
PlaneSailer::PlaneSailer(const GeoPoint& from)
    : lat_(nrm2deg(from.Fi)), lon_(nrm2deg(from.La)), cosLat_(std::cos(lat_ * kRadiansPerDegree)) {}

// Latitude moves d·cosB/60 degrees and longitude d·sinB/(60·cosLat); e.g. from 0°,0° with bearing
// 90° (cosB 0, sinB 1) and d = 60 the result is 0° latitude, 1° longitude.
GeoPoint PlaneSailer::Step(double cosB, double sinB, double d) const {
    double newLat = lat_ + d * cosB / 60.0;
    if (newLat > 90.0) newLat = 90.0;
    if (newLat < -90.0) newLat = -90.0;
    double newLon = lon_;
    if (cosLat_ > 1e-12) newLon = lon_ + d * sinB / (60.0 * cosLat_);
    // One wrap of 360 in each direction: 179.5 + 1 = 180.5 becomes -179.5, and exactly -180
    // becomes 180.
    if (newLon <= -180.0) newLon += 360.0;
    if (newLon > 180.0) newLon -= 360.0;
    return GeoPoint{deg2nrm(newLon), deg2nrm(newLat)};
}

GeoPoint PlaneSailing(const GeoPoint& p, double b, double d) {
    return PlaneSailer(p).Step(std::cos(b), std::sin(b), d);
}

// For n not 0, atan gives (-π/2, π/2); adding π for a southward n and 2π for north-west lands in
// [0, 2π). E.g. e = -1, n = 1: atan(-1) = -π/4, plus 2π gives 7π/4. The offset 0,0 gives 0.
double OffsetBearing(double e, double n) {
    if (e == 0) return n < 0 ? kPi : 0.0;
    if (n == 0) return e < 0 ? 3 * kPi / 2 : kPi / 2;
    double a = std::atan(e / n);
    if (n < 0) a += kPi;
    else if (e < 0) a += 2 * kPi;
    return a;
}

// A null array or n ≤ 0 yields the all-zero rectangle; latitudes are a plain minimum and maximum.
GeoRect BoundingBox(const GeoPoint* points, int n) {
    GeoRect r{};
    if (!points || n <= 0) return r;
    r.SW.Fi = r.NE.Fi = points[0].Fi;
    for (int i = 1; i < n; ++i) {
        if (points[i].Fi < r.SW.Fi) r.SW.Fi = points[i].Fi;
        if (points[i].Fi > r.NE.Fi) r.NE.Fi = points[i].Fi;
    }
    // Longitudes: an interval [west, west + width) in unsigned turns of
    // 2^32, grown by each short-way step between neighbours.
    const uint64_t kTurn = uint64_t(1) << 32;
    // Casting to unsigned puts each nrm longitude on a circle of 2^32 units, so differences wrap
    // instead of overflowing.
    uint32_t west = uint32_t(points[0].La);
    uint64_t width = 0;
    for (int i = 1; i < n && width < kTurn; ++i) {
        const uint32_t a = uint32_t(points[i - 1].La), b = uint32_t(points[i].La);
        // The wrapped difference decides the short way: under half a turn it runs east from a,
        // otherwise east from b for a−b units. E.g. a = 0xFFFF0000, b = 0x00010000 gives east =
        // 0x20000, so the step crosses the wrap point eastward from a.
        const uint32_t east = b - a;  // eastward distance a -> b
        uint32_t from, len;
        if (east < 0x80000000u) {
            from = a;
            len = east;
        } else {
            from = b;
            len = uint32_t(a - b);
        }
        // Union of [west, west+width] and [from, from+len] on the circle:
        // the smaller of the two arcs that hold both.
        const uint64_t startOff = uint32_t(from - west);  // from's eastward offset from west
        // When `from` lies inside the current arc, only the east end can grow, to startOff + len
        // if that is further.
        if (startOff <= width) {
            const uint64_t end = startOff + len;
            if (end > width) width = end;
        } else {
            // The interval holds the previous point, which lies in the arc,
            // so `from` lies west of the arc: the union starts there.
            const uint64_t reach = uint64_t(uint32_t(west - from)) + width;
            west = from;
            width = reach > len ? reach : len;
        }
    }
    if (width >= kTurn) {
        r.SW.La = r.NE.La = LONG(0x80000000u);
    } else {
        r.SW.La = LONG(west);
        // NE wraps modulo 2^32, so across the ±180 seam NE.La can be numerically below SW.La.
        r.NE.La = LONG(uint32_t(west + uint32_t(width)));
    }
    return r;
}

void PaletteColours(int set, int index, COLORREF out[3]) {
    static const COLORREF kBright[3][3] = {{0x008000, 0x40C000, 0x60FF00},
                                           {0x8060C0, 0x4080E0, 0x6060FF},
                                           {0x7B65CE, 0x7B7DFF, 0x427DF7}};
    static const COLORREF kDusk[3][3] = {{0x004000, 0x206000, 0x308000},
                                         {0x403060, 0x204070, 0x303080},
                                         {0x3D3267, 0x3D3E80, 0x213E7B}};
    static const COLORREF kNight[3][3] = {{0x002000, 0x103000, 0x184000},
                                          {0x201830, 0x102038, 0x181840},
                                          {0x1E1933, 0x1E1F40, 0x101F3D}};
    if (index < 0 || index > 2) index = 0;
    // Set 3 picks kDusk, 4 kNight, and any other value kBright; an index outside 0..2 has already
    // fallen back to 0.
    const COLORREF(*table)[3] = set == 3 ? kDusk : set == 4 ? kNight : kBright;
    for (int i = 0; i < 3; ++i) out[i] = table[index][i];
}

// Every size is checked by walking the spoke layout before Convert reads it; headers and cells are
// copied with memcpy, so the spoke bytes need no alignment.
long long CountFrameCells(const FrameHeader& h) {
    if (h.sweepSize < 0 || h.sweepSize > kMaxSweepSize) return -1;
    if (h.spokesPerRevolution <= 0 || h.spokesPerRevolution > kMaxSpokesPerRevolution) return -1;
    // A frame may hold more spokes than a turn (a sector swept twice): the
    // cells are kept in arrays sized by the frame's own cells, never by the
    // turn, so only the spoke data bounds the count.
    if (h.spokeCount < 0) return -1;
    if (!std::isfinite(h.cellLength) || h.cellLength < 0 || !std::isfinite(h.range)) return -1;
    if (h.spokeCount > 0 && !h.spokes) return -1;
    const uint64_t size = h.spokeBytes;
    uint64_t at = 0;
    long long cells = 0;
    for (LONG s = 0; s < h.spokeCount; ++s) {
        // `at` never exceeds `size`, because each advance is checked first; comparing the
        // remaining bytes keeps the subtraction from wrapping and avoids overflowing at + n.
        if (size - at < sizeof(SpokeHeader)) return -1;
        SpokeHeader sh;
        std::memcpy(&sh, h.spokes + at, sizeof sh);
        if (sh.cellCount < 0 || sh.cellCount > h.sweepSize) return -1;
        at += sizeof sh;
        // cellCount is at most sweepSize ≤ 65536, and the product is taken in 64 bits.
        const uint64_t bytes = uint64_t(sh.cellCount) * sizeof(EchoCell);
        if (size - at < bytes) return -1;
        at += bytes;
        cells += sh.cellCount;
    }
    return cells;
}

void FrameResults::ClearAll() {
    building_.Clear();
    display_.Clear();
}

FrameOutcome FrameResults::Convert(const FrameHeader& h, const ConversionInput& in) {
    if (!(in.latitude >= -90 && in.latitude <= 90 && in.longitude >= -180 && in.longitude <= 180))
        return FrameOutcome::NoPosition;
    // A frame's counts are checked in full before anything is built.
    const long long total = h.sweepSize == 0 ? 0 : CountFrameCells(h);
    if (total < 0) return FrameOutcome::Damaged;

    // After the last swap, building_ holds the previously displayed arrays; they are emptied here,
    // outside the lock.
    building_.Clear();
    const double course = in.course * kRadiansPerDegree;
    GeoPoint antenna{deg2nrm(in.longitude), deg2nrm(in.latitude)};
    if (in.offsetX != 0 || in.offsetY != 0) {
        const double e = in.offsetX * kNmPerMetre, n = in.offsetY * kNmPerMetre;
        // The antenna offset turns metres into nautical miles and becomes one plane-sailing step;
        // e.g. offsetX = 100, offsetY = 0 gives e ≈ 0.054, bearing π/2, distance ≈ 0.054.
        antenna = PlaneSailing(antenna, OffsetBearing(e, n), std::sqrt(e * e + n * n));
    }
    FrameOutcome outcome = FrameOutcome::NoSweep;
    if (h.sweepSize != 0) {
        outcome = FrameOutcome::Converted;
        // Each quad spans a third more than the spoke spacing: 360 spokes per turn give 1° spacing
        // and w = 4/3°, centred on the spoke bearing from a0 to a0 + w.
        const double w = (2 * kPi / h.spokesPerRevolution) * 4 / 3;
        const double c = h.cellLength * kNmPerMetre;
        const double adjustment = in.adjustment * kRadiansPerDegree;
        // The count is exact, so the push_backs below never reallocate.
        building_.cells.reserve(size_t(total));
        building_.classes.reserve(size_t(total));
        const PlaneSailer from(antenna);
        const BYTE* p = h.spokes;
        // This loop makes no bounds checks of its own; it walks the same layout that
        // CountFrameCells already verified.
        for (LONG s = 0; s < h.spokeCount; ++s) {
            SpokeHeader sh;
            std::memcpy(&sh, p, sizeof sh);
            p += sizeof sh;
            // sh.bearing is a fraction of a full turn in kEchoBearingUnits; course and the bearing
            // adjustment, both in radians, are added to it.
            const double a0 = double(sh.bearing) * 2 * kPi / kEchoBearingUnits + course + adjustment - w / 2;
            const double c0 = std::cos(a0), s0 = std::sin(a0), c1 = std::cos(a0 + w), s1 = std::sin(a0 + w);
            for (LONG i = 0; i < sh.cellCount; ++i, p += sizeof(EchoCell)) {
                EchoCell cell;
                std::memcpy(&cell, p, sizeof cell);
                // Each cell runs radially from r to r + 1.125c. E.g. cellLength 100 m gives c ≈
                // 0.054 nm, so rangeIndex 10 starts at ≈ 0.54 nm plus adjustmentRange.
                const double r = cell.rangeIndex * c + in.adjustmentRange;
                CellQuad q;
                q.corner[0] = from.Step(c0, s0, r);
                q.corner[1] = from.Step(c1, s1, r);
                q.corner[2] = from.Step(c1, s1, r + 1.125 * c);
                q.corner[3] = from.Step(c0, s0, r + 1.125 * c);
                building_.cells.push_back(q);
                building_.classes.push_back(cell.echoClass);
            }
        }
    }
    // Only the swap and the header copy run under the lock, so the drawing waits for these few
    // steps, not for the conversion.
    std::lock_guard<std::mutex> l(lock_);
    display_.Swap(building_);
    antenna_ = antenna;
    hasAntenna_ = true;
    course_ = course;
    // header_ still holds the previous frame here, so lastPulse_ becomes the pulse of the frame
    // before this one.
    lastPulse_ = header_.pulse;
    header_ = h;
    header_.spokes = nullptr;  // the spoke data goes back to the library
    // header_.range stays in metres; adjustmentRange is in nautical miles and is converted before
    // it is added.
    header_.range += in.adjustmentRange * kMetresPerNm;
    return outcome;
}

}  // namespace radar
