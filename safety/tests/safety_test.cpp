// The safety check: the mask projection, the dangers and their enumerator,
// the search over fixture scenarios (distances and courses against
// GeographicLib), and the SafetyNavigation class's members.
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <numbers>
#include <random>
#include <vector>

#include <GeographicLib/Geodesic.hpp>
#include <gtest/gtest.h>

#include "SafetyFixture.h"
#include "dib_projection.h"
#include "platform/faults.h"
#include "testsupport/script_host.h"
#include "testsupport/type_library.h"

using namespace safetytest;
using namespace enginetest;

namespace {

constexpr double kPi = std::numbers::pi;

// Builds the 16-character name that the search reports for the fixture object with this id. The id
// becomes eight uppercase hex digits between a fixed prefix and a fixed suffix, so Fix(10) puts
// "0000000A" at characters 4 to 11. The 17-byte buffer holds the 16 characters and the terminator.
// The meridian test parses the id back out of the same eight characters.
std::string Fix(unsigned id) {
    char buf[17];
    std::snprintf(buf, sizeof buf, "0226%08X0001", id);
    return buf;
}

// Distance (NM) and course (radians, [0, 2 pi)) by GeographicLib.
void Reference(Deg from, Deg to, double* nm, double* course) {
    // Inverse gives s12 in metres and azi1 in degrees, which can be negative. Dividing by 1852
    // turns metres into nautical miles. Adding 360 before fmod maps a bearing of -90 to 270 before
    // it becomes radians, so courses compare in [0, 2 pi) like the search's own.
    double s12 = 0, azi1 = 0, azi2 = 0;
    GeographicLib::Geodesic::WGS84().Inverse(from.lat, from.lon, to.lat, to.lon, s12, azi1, azi2);
    *nm = s12 / 1852.0;
    *course = std::fmod(azi1 + 360.0, 360.0) * kPi / 180.0;
}

// Gives the smaller of the two ways round between two angles in radians. For a = 0.1 and b = 2 pi
// - 0.1, fmod gives 2 pi - 0.2, and the min picks 0.2.
double AngleDiff(double a, double b) {
    double d = std::fmod(std::fabs(a - b), 2 * kPi);
    return std::min(d, 2 * kPi - d);
}

// --- mask projection ---------------------------------------------------------------

TEST(DibProjection, MapsTheBoxOntoThePixelSquare) {
    // The box is 0.04 degrees of longitude and of latitude in normalised units, centred on 10 E 50
    // N, and mapped onto pixels 0 to 1023. La comes first in GeoPoint and Fi second, and y grows
    // northward.
    const GeoPoint centre{deg2nrm(10.0), deg2nrm(50.0)};
    const DWORD w = DWORD(deg2nrm(0.04)), h = DWORD(deg2nrm(0.04));
    safety::DibProjection p(centre, w, h, 1023, 1023);
    // The south-west corner lands on pixel 0,0 and the north-east corner on 1023,1023. A full box
    // width west of the corner, at the centre latitude, lands at x -1023 and y 511.
    struct Row {
        GeoPoint g;
        LONG x, y;  // within one pixel: the scale is a truncated double
    } rows[] = {
        {{LONG(centre.La - w / 2), LONG(centre.Fi - h / 2)}, 0, 0},
        {{LONG(centre.La - w / 2 + w), LONG(centre.Fi - h / 2 + h)}, 1023, 1023},
        {{LONG(centre.La - w / 2 - 2), LONG(centre.Fi - h / 2)}, 0, 0},  // -0.7 pixel truncates to 0
        {{LONG(centre.La - w / 2 - LONG(w)), LONG(centre.Fi)}, -1023, 511},
    };
    // Every row must convert, fall within one pixel of its expected value, and stay within plus or
    // minus 1023 in x.
    for (const Row& r : rows) {
        POINT out{};
        ASSERT_EQ(p.Geo2MapPoints(&r.g, &out, 1), S_OK);
        EXPECT_LE(std::abs(out.x - r.x), 1);
        EXPECT_LE(std::abs(out.y - r.y), 1);
        EXPECT_LE(std::abs(out.x), 1023);
    }
    // Far points saturate instead of overflowing.
    safety::DibProjection tiny(centre, 100, 100, 1023, 1023);
    // Far east and far south of a tiny box, so x must clamp to the LONG maximum and y to the LONG
    // minimum rather than wrap round.
    const GeoPoint far{LONG(centre.La + 0x40000000), LONG(centre.Fi - 0x30000000)};
    POINT out{};
    tiny.Geo2MapPoints(&far, &out, 1);
    EXPECT_EQ(out.x, 2147483647);
    EXPECT_EQ(out.y, LONG(0x80000000u));
    TGeoProjectionInit init{};
    ASSERT_EQ(p.get_GeoProjectionInit(&init), S_OK);
    EXPECT_EQ(init.m_xSizeMM, -2);
    EXPECT_EQ(init.m_ySizeMM, LONG(0x80000000u));
    EXPECT_EQ(init.m_dwScale, 1u);
    // Release on this stack-built projection reports 1 and never reaches zero.
    EXPECT_EQ(p.Release(), 1u);
    // A null out pointer is refused with E_POINTER before the not-implemented answer that a real
    // pointer gets.
    EXPECT_EQ(p.get_Scale(nullptr), E_POINTER);
    ULONG scale = 0;
    EXPECT_EQ(p.get_Scale(&scale), E_NOTIMPL);
    double a = 0, f = 0;
    VARIANT extra;
    extra.vt = VT_I4;
    // get_Ellipsoid is not implemented, yet it still resets the caller's extra VARIANT to
    // VT_EMPTY, as the next check shows.
    EXPECT_EQ(p.get_Ellipsoid(&a, &f, &extra), E_NOTIMPL);
    EXPECT_EQ(extra.vt, VT_EMPTY);
}

// Arrays go through two points at a time: every point of every length of
// array, in place too, as ToMap gives it one by one, near and far (wrapping
// differences, saturation both ways), for boxes of every size.
TEST(DibProjection, ArraysConvertAsPointsOneByOne) {
    // A fixed seed keeps the sweep the same on every run, so any failure can be reproduced.
    std::mt19937 random(11);
    // The four boxes cover an ordinary box, a box just east of the antimeridian in the south, a
    // tiny box whose far points saturate, and a zero-sized box that stands for the whole globe.
    const std::vector<safety::DibProjection> projections = {
        {{deg2nrm(10.0), deg2nrm(50.0)}, DWORD(deg2nrm(0.04)), DWORD(deg2nrm(0.04)), 1023, 1023},
        {{deg2nrm(-179.99), deg2nrm(-60.0)}, DWORD(deg2nrm(0.1)), DWORD(deg2nrm(0.05)), 1023, 1023},
        {{0, 0}, 100, 100, 1023, 1023},  // far points saturate
        {{0, 0}, 0, 0, 0, 0},            // the whole globe
    };
    for (const safety::DibProjection& p : projections) {
        // Lengths from 1 to 39 take in both odd and even counts. An odd count leaves a last point
        // that the two-at-a-time path must handle by itself.
        for (ULONG n = 1; n < 40; ++n) {
            std::vector<GeoPoint> geo(n);
            for (GeoPoint& g : geo) {
                const GeoPoint o = p.Origin();
                // Half the offsets fall between -1000000 and 2999999 units of the origin. The
                // other half take any 32-bit value, so differences from the origin can wrap.
                const LONG spread = random() % 2 ? LONG(random() % 4000000) - 1000000 : LONG(random());
                // The sum is formed in uint32_t so it wraps round instead of overflowing a signed
                // value. Latitude reuses the longitude's offset two times in three and otherwise
                // takes an independent random value.
                g = {LONG(std::uint32_t(o.La) + std::uint32_t(spread)), LONG(std::uint32_t(o.Fi) + std::uint32_t(random() % 3 ? spread : LONG(random())))};
            }
            std::vector<POINT> out(n);
            // The projection is reached through const_cast on the const vector element, because
            // Geo2MapPoints is called on a non-const object.
            ASSERT_EQ(const_cast<safety::DibProjection&>(p).Geo2MapPoints(geo.data(), out.data(), n), S_OK);
            static_assert(sizeof(GeoPoint) == sizeof(POINT));
            // A copy of the input is converted in place. The output array aliases the input, which
            // the static_assert allows only because both types are the same size, so each pair
            // must be read before it is overwritten.
            std::vector<GeoPoint> inPlace = geo;
            auto* place = reinterpret_cast<POINT*>(inPlace.data());
            ASSERT_EQ(const_cast<safety::DibProjection&>(p).Geo2MapPoints(inPlace.data(), place, n), S_OK);
            // Each element of both the separate and the in-place result must match ToMap applied
            // to the same original point.
            for (ULONG i = 0; i < n; ++i) {
                const POINT one = p.ToMap(geo[i]);
                ASSERT_EQ(out[i].x, one.x) << i << " of " << n;
                ASSERT_EQ(out[i].y, one.y) << i << " of " << n;
                ASSERT_EQ(place[i].x, one.x);
                ASSERT_EQ(place[i].y, one.y);
            }
        }
    }
}

TEST(DibProjection, ZeroWidthStandsForTheWholeGlobe) {
    // Zero width, height and pixel sizes ask for the whole globe.
    safety::DibProjection p({0, 0}, 0, 0, 0, 0);
    // The longitude span from 0x80000001 to 0x7FFFFFFF is 2^32 - 2 units, spread over 1024 pixels.
    EXPECT_DOUBLE_EQ(p.ScaleX(), 1024.0 / 4294967294.0);
    // The latitude span from -2^30 to 2^30 is 2^31 units, spread over 1024 pixels.
    EXPECT_DOUBLE_EQ(p.ScaleY(), 1024.0 / 2147483648.0);
    GeoRect r{};
    p.get_MapRegion(&r);
    EXPECT_EQ(r.SW.La, LONG(0x80000001u));
    EXPECT_EQ(r.NE.La, 0x7FFFFFFF);
    EXPECT_EQ(r.SW.Fi, LONG(0xC0000000u));
    EXPECT_EQ(r.NE.Fi, 0x40000000);
    RECT dots{};
    p.get_MapRegionInDots(&dots);
    EXPECT_EQ(dots.right, 1024);
}

// --- clipping and the octant test ----------------------------------------------------

TEST(DangerGeometry, SegmentsClipAgainstAClockwiseZone) {
    // With y pointing north, the ring runs from the top-left corner to the top-right, then down
    // the right side and back along the bottom. That order is clockwise.
    const POINT ring[] = {{0, 100}, {100, 100}, {100, 0}, {0, 0}, {0, 100}};  // clockwise, y north
    struct Row {
        POINT p0, p1;
        bool inside;
        POINT a, b;
    } rows[] = {
        {{10, 10}, {20, 20}, true, {10, 10}, {20, 20}},    // wholly inside
        {{-50, 50}, {150, 50}, true, {0, 50}, {100, 50}},  // through
        {{-50, 50}, {50, 50}, true, {0, 50}, {50, 50}},    // in
        {{-50, 150}, {-10, 150}, false, {}, {}},           // outside
        {{60, 150}, {150, 60}, false, {}, {}},             // passes the corner outside
        {{200, 50}, {300, 50}, false, {}, {}},
    };
    // Rows that clip must return exactly the expected ends. Rows that miss only need the false
    // answer, because a and b are not compared.
    for (const Row& r : rows) {
        POINT a{}, b{};
        EXPECT_EQ(safety::ClipSegment(r.p0, r.p1, ring, 5, &a, &b), r.inside);
        if (!r.inside) continue;
        EXPECT_EQ(a.x, r.a.x);
        EXPECT_EQ(a.y, r.a.y);
        EXPECT_EQ(b.x, r.b.x);
        EXPECT_EQ(b.y, r.b.y);
    }
    // The same square run the other way round rejects even a segment lying wholly inside it, so
    // the zone's winding decides what clips.
    const POINT counter[] = {{0, 100}, {0, 0}, {100, 0}, {100, 100}, {0, 100}};
    POINT a{}, b{};
    EXPECT_FALSE(safety::ClipSegment({10, 10}, {20, 20}, counter, 5, &a, &b));
}

// The clipping rule written out as it reads, every edge and division,
// for the sweep below.
bool ClipByTheRule(POINT p0, POINT p1, const POINT* ring, size_t m, POINT* a, POINT* b) {
    // The segment is written as p0 + t (p1 - p0), and the kept part runs from tIn to tOut. It
    // starts as the whole segment, t = 0 to 1.
    const double dx = double(p1.x) - p0.x, dy = double(p1.y) - p0.y;
    double tIn = 0, tOut = 1;
    for (size_t i = 0; i + 1 < m; ++i) {
        const POINT pi = ring[i], pj = ring[i + 1];
        // For a clockwise ring with y north, (edge dy, -edge dx) points into the zone. For the top
        // edge (0,100) to (100,100) it is (0, -100), pointing down into the square.
        const double nx = double(pj.y) - pi.y, ny = double(pi.x) - pj.x;
        // g is the inward distance of p0 from the edge line, scaled by the normal's length. It is
        // positive when p0 is on the inner side.
        const double g = nx * (double(p0.x) - pj.x) + ny * (double(p0.y) - pj.y);
        const double h = nx * dx + ny * dy;
        // h is the rate at which the segment moves inward. When h is positive, t = -g/h is where
        // the segment enters across this edge; when h is negative, it is where the segment leaves.
        // The through row (-50,50) to (150,50) gives t = 0.25 at the left edge and t = 0.75 at the
        // right edge.
        if (h != 0) {
            const double t = -g / h;
            if (h > 0) {
                // An entry after the segment's end means the segment never gets inside this edge.
                if (t > 1) return false;
                tIn = std::max(tIn, t);
            } else {
                // An exit before the segment's start means the whole segment lies outside this
                // edge.
                if (t < 0) return false;
                tOut = std::min(tOut, t);
            }
        } else if (g < 0) {
            // With h zero the segment runs parallel to the edge, so it is wholly inside or wholly
            // outside that edge's line, and g decides which.
            return false;
        }
        // Once the latest entry comes after the earliest exit, nothing is left of the segment.
        if (tIn > tOut) return false;
    }
    // Untouched parameters return the exact endpoints, with no rounding. Otherwise each end is p0
    // plus its rounded offset, so the through row gives -50 + 0.25 x 200 = 0 and -50 + 0.75 x 200
    // = 100.
    if (tIn == 0 && tOut == 1) {
        *a = p0;
        *b = p1;
        return true;
    }
    *a = {p0.x + round(tIn * dx, 0), p0.y + round(tIn * dy, 0)};
    *b = {p0.x + round(tOut * dx, 0), p0.y + round(tOut * dy, 0)};
    return true;
}

// Segments wholly inside or beyond one edge are answered without the
// divisions: the sweep holds every answer to the rule's own, for segments
// touching, along and through the edges and corners, of small and huge
// coordinates, against zones either way round.
TEST(DangerGeometry, ClippingAnswersAsTheRuleDoes) {
    // The rings are the 1023-pixel square both ways round and a square reaching 2^25 in each
    // direction.
    std::vector<std::vector<POINT>> rings = {
        {{0, 1023}, {1023, 1023}, {1023, 0}, {0, 0}, {0, 1023}},   // the search's square, clockwise
        {{0, 1023}, {0, 0}, {1023, 0}, {1023, 1023}, {0, 1023}},   // counterclockwise
        {{-(1 << 25), 1 << 25}, {1 << 25, 1 << 25}, {1 << 25, -(1 << 25)}, {-(1 << 25), -(1 << 25)},
         {-(1 << 25), 1 << 25}},  // beyond the exact bound
    };
    // The angle falls as k rises, so the octagon runs clockwise with y north. k % 8 makes the
    // ninth point repeat the first, closing the ring, and the 0.3 radian offset keeps the edges
    // off the axes.
    std::vector<POINT> octagon;  // a convex zone with slanted edges, clockwise
    for (int k = 0; k <= 8; ++k) {
        const double angle = -2 * kPi * (k % 8) / 8 + 0.3;
        octagon.push_back({LONG(std::lround(512 + 500 * std::cos(angle))), LONG(std::lround(512 + 500 * std::sin(angle)))});
    }
    rings.push_back(octagon);
    std::mt19937 random(7);
    size_t inside = 0, outside = 0, pieces = 0;
    for (const std::vector<POINT>& ring : rings) {
        // One clipper is built per ring and reused for all 20000 segments, while the reference
        // recomputes every edge each time.
        const safety::ZoneClipper clipper(ring.data(), ring.size());
        // Points on the outline (vertices and along the edges), near it, and far.
        const auto point = [&]() -> POINT {
            // v is any vertex except the closing repeat, and w is any vertex except the first.
            const POINT v = ring[random() % (ring.size() - 1)], w = ring[(random() % (ring.size() - 1)) + 1];
            switch (random() % 5) {
                case 0: return v;
                case 1: {
                    // f runs from 0 to 1 in eighths, so the point lands on either end of v to w or
                    // at a fraction along it.
                    const double f = double(random() % 9) / 8;
                    return {LONG(std::lround(v.x + f * (double(w.x) - v.x))), LONG(std::lround(v.y + f * (double(w.y) - v.y)))};
                }
                // Within two units of a vertex on each axis, so points fall just inside, just
                // outside or exactly on the outline.
                case 2: return {v.x + LONG(random() % 5) - 2, v.y + LONG(random() % 5) - 2};
                // Coordinates from -300 to 1299 surround the pixel square.
                case 3: return {LONG(random() % 1600) - 300, LONG(random() % 1600) - 300};
                default: return {LONG(random()) , LONG(random())};  // anywhere in 32 bits
            }
        };
        for (int i = 0; i < 20000; ++i) {
            // One segment in eight has both ends at the same point.
            const POINT p0 = point(), p1 = random() % 8 == 0 ? p0 : point();
            POINT a{}, b{}, ra{}, rb{};
            const bool got = clipper.Clip(p0, p1, &a, &b);
            const bool want = ClipByTheRule(p0, p1, ring.data(), ring.size(), &ra, &rb);
            // The clipper must agree with the reference on whether anything is left, and then on
            // both rounded ends.
            ASSERT_EQ(got, want) << p0.x << "," << p0.y << " " << p1.x << "," << p1.y;
            if (!want) {
                ++outside;
                continue;
            }
            ASSERT_EQ(a.x, ra.x);
            ASSERT_EQ(a.y, ra.y);
            ASSERT_EQ(b.x, rb.x);
            ASSERT_EQ(b.y, rb.y);
            // A result equal to the whole segment counts as inside; any shortened result counts as
            // a piece.
            ++(a.x == p0.x && a.y == p0.y && b.x == p1.x && b.y == p1.y ? inside : pieces);
        }
    }
    // The sweep reached every kind of answer.
    EXPECT_GT(inside, 1000u);
    EXPECT_GT(outside, 1000u);
    EXPECT_GT(pieces, 1000u);
}

// A point on an edge, such as 100,50, or on a vertex, such as 0,0, counts as inside. Both windings
// enclose 50,50. The three-point closed ring goes out and back along one line, so it encloses
// nothing.
TEST(DangerGeometry, OctantWindingTest) {
    const POINT cw[] = {{0, 100}, {100, 100}, {100, 0}, {0, 0}, {0, 100}};
    const POINT ccw[] = {{0, 100}, {0, 0}, {100, 0}, {100, 100}, {0, 100}};
    const POINT open[] = {{0, 100}, {100, 100}, {100, 0}, {0, 0}};
    const POINT two[] = {{0, 0}, {100, 100}, {0, 0}};
    struct Row {
        POINT p;
        const POINT* ring;
        size_t n;
        bool inside;
    } rows[] = {
        {{50, 50}, cw, 5, true},   {{50, 50}, ccw, 5, true},  {{150, 50}, cw, 5, false},
        {{100, 50}, cw, 5, true},  {{0, 0}, cw, 5, true},     {{50, 50}, open, 4, true},  // closed implicitly
        {{150, 50}, open, 4, false}, {{50, 50}, two, 3, false},
    };
    for (const Row& r : rows) EXPECT_EQ(safety::InsideRing(r.p, r.ring, r.n), r.inside) << r.p.x << "," << r.p.y;
}

// The octant winding test as its steps go (one octant step an edge, a half
// turn's direction taken from the exact cross product): the reference the
// search's counting of crossings must agree with, point for point.
bool OctantStepsInside(POINT p, const POINT* ring, size_t n) {
    // A ring counts as closed when its last point repeats its first.
    const bool closed = n > 0 && ring[0].x == ring[n - 1].x && ring[0].y == ring[n - 1].y;
    // Fewer than three points, or a closed ring of three points that goes out and back along one
    // line, has no interior.
    if (n < 3 || (closed && n <= 3)) return false;
    // A closed ring has n - 1 edges because its last point is the first again. An open ring adds
    // the edge from its last point back to its first.
    const size_t edges = closed ? n - 1 : n;
    // Octants are numbered counterclockwise from east round p: 0 east, 1 north-east, 2 north, up
    // to 7 south-east. Even numbers lie on the axes through p and odd numbers between them.
    auto octant = [&](POINT v, bool* same) {
        // The differences are taken in long long, because two LONG coordinates can differ by
        // almost 2^32.
        const long long dx = (long long)v.x - p.x, dy = (long long)v.y - p.y;
        *same = dx == 0 && dy == 0;
        if (dx > 0 && dy == 0) return 0;
        if (dx > 0 && dy > 0) return 1;
        if (dx == 0 && dy > 0) return 2;
        if (dx < 0 && dy > 0) return 3;
        if (dx < 0 && dy == 0) return 4;
        if (dx < 0 && dy < 0) return 5;
        if (dx == 0 && dy < 0) return 6;
        return 7;
    };
    bool same = false;
    // A vertex exactly at p puts p on the outline, which counts as inside.
    int e = octant(ring[0], &same);
    if (same) return true;
    int sum = 0;
    for (size_t i = 0; i < edges; ++i) {
        // For an open ring the last edge wraps to ring[0]. For a closed ring i + 1 is always below
        // n.
        const POINT vi = ring[i], vj = i + 1 < n ? ring[i + 1] : ring[0];
        const int h = octant(vj, &same);
        if (same) return true;
        // Vertices on opposite ends of one axis through p mean the edge runs straight through p,
        // so p lies on the outline.
        if ((e == 0 && h == 4) || (e == 4 && h == 0) || (e == 2 && h == 6) || (e == 6 && h == 2)) return true;
        // Each edge adds the number of octants its end turns round p. A difference of plus or
        // minus 4 is a half turn whose direction cannot be told from the octants alone.
        int step = h - e;
        if (step == 4 || step == -4) {
            // The cross product of p - vi with vj - vi tells on which side of the edge p lies. Its
            // factors can reach 2^32, so the product is formed in __int128 to avoid overflow.
            const __int128 cross = __int128((long long)p.x - vi.x) * ((long long)vj.y - vi.y) -
                                   __int128((long long)p.y - vi.y) * ((long long)vj.x - vi.x);
            // Zero means p is collinear with an edge whose ends lie on opposite sides of it, so p
            // lies on the edge.
            if (cross == 0) return true;
            step = cross > 0 ? -4 : 4;
        } else if (step >= 5) {
            // A step of 5 to 7 is taken the short way round. For example, from octant 1 to octant
            // 7 is -2, not +6.
            step -= 8;
        } else if (step <= -5) {
            // Likewise, from octant 7 to octant 1 is +2, not -6.
            step += 8;
        }
        // For the square ring round its centre, the corners sit in octants 3, 1, 7 and 5, giving
        // steps of -2 four times and a sum of -8.
        sum += step;
        e = h;
    }
    // One full turn either way, plus or minus 8, means inside. No turn, or two turns as for a ring
    // wound twice, means outside.
    return sum == 8 || sum == -8;
}

// Rings of every shape on a small grid (collinear, repeated and crossing
// edges, twice-wound loops, closed or not) and every point around them, and
// rings reaching the ends of the pixel range: the search's test agrees with
// the octant steps everywhere.
TEST(DangerGeometry, InsideRingAgreesWithTheOctantSteps) {
    // A small linear congruential generator with a fixed seed keeps the ring shapes the same on
    // every run.
    uint32_t seed = 12345;
    const auto next = [&seed](int range) {
        seed = seed * 1664525u + 1013904223u;
        // The shift keeps the generator's upper bits before taking the remainder.
        return int(seed >> 16) % range;
    };
    size_t checked = 0, inside = 0;
    for (int k = 0; k < 20000; ++k) {
        POINT ring[10];
        // Rings have 0 to 8 points, so the empty ring and rings too short to enclose anything are
        // tried too.
        const size_t n = size_t(next(9));
        // Vertices lie on a 7 by 7 grid from -3 to 3, so collinear, repeated and crossing edges
        // come up often. Test points run from -4 to 4, one step beyond the grid.
        for (size_t i = 0; i < n; ++i) ring[i] = {next(7) - 3, next(7) - 3};
        // Half the rings with more than one point are closed by repeating the first point.
        if (n > 1 && next(2)) ring[n - 1] = ring[0];
        for (LONG x = -4; x <= 4; ++x)
            for (LONG y = -4; y <= 4; ++y) {
                const bool expected = OctantStepsInside({x, y}, ring, n);
                ASSERT_EQ(safety::InsideRing({x, y}, ring, n), expected)
                    << "ring " << k << " of " << n << " points, point " << x << "," << y;
                ++checked;
                inside += expected ? 1 : 0;
            }
    }
    // At least one point in twenty must come out inside, so the sweep checks both answers.
    EXPECT_GT(inside, checked / 20);  // the sweep meets both answers often
    // The wide ring runs along the extremes of LONG, so differences reach about 2^32 and the cross
    // products need more than 64 bits.
    const LONG lo = std::numeric_limits<LONG>::min(), hi = std::numeric_limits<LONG>::max();
    const POINT wide[] = {{lo, hi}, {hi, hi}, {hi, lo}, {lo, lo}, {lo, hi}};
    // The same square traced round twice.
    const POINT twice[] = {{0, 10}, {10, 10}, {10, 0}, {0, 0}, {0, 10}, {10, 10}, {10, 0}, {0, 0}, {0, 10}};
    for (const POINT p : {POINT{0, 0}, POINT{lo, 0}, POINT{hi, hi}, POINT{hi - 1, lo + 1}, POINT{5, 5}}) {
        EXPECT_EQ(safety::InsideRing(p, wide, 5), OctantStepsInside(p, wide, 5)) << p.x << "," << p.y;
        EXPECT_EQ(safety::InsideRing(p, twice, 9), OctantStepsInside(p, twice, 9)) << p.x << "," << p.y;
    }
    EXPECT_FALSE(safety::InsideRing({5, 5}, twice, 9));  // wound round twice
}

// --- danger objects ----------------------------------------------------------------------

TEST(DangerObjects, DistancesSectorsAndTheListsOrder) {
    using safety::CDangerObject;
    // Created with no geo object, the danger still takes distances and sectors. Asking it for its
    // geo object fails with E_NOINTERFACE.
    CDangerObject* a = CDangerObject::Create(nullptr);
    ASSERT_TRUE(a);
    // Pairs are kept in ascending order of distance, and a pair equal to an earlier one goes after
    // it. The three calls end as 1.0/0.5, 2.0/1.0 and 2.0/1.5.
    a->AddDistance(2.0, 1.0);
    a->AddDistance(1.0, 0.5);
    a->AddDistance(2.0, 1.5);  // equal: behind
    // The sector runs from 5 degrees west of north to 5 degrees east of it.
    a->AddSector(deg2nrm(-5), deg2nrm(5));
    double d = 0, c = 0;
    EXPECT_EQ(a->get_DistanceAndCourse(&d, &c), S_OK);
    EXPECT_EQ(d, 1.0);
    zl::Variant v;
    ASSERT_EQ(a->get_DistancesAndCourses(v.put()), S_OK);
    // The array holds the pairs flattened, each distance followed by its course.
    const auto* dc = static_cast<const double*>(v.ptr()->parray->pvData);
    EXPECT_EQ(std::vector<double>(dc, dc + 6), (std::vector<double>{1.0, 0.5, 2.0, 1.0, 2.0, 1.5}));
    zl::Variant s;
    ASSERT_EQ(a->get_varSectors(s.put()), S_OK);
    const auto* sv = static_cast<const LONG*>(s.ptr()->parray->pvData);
    EXPECT_LT(sv[0], 0);  // across north: a negative first bearing, a positive last one
    EXPECT_GT(sv[1], 0);
    zl::Variant p;
    // Property numbers 1 and 2 both answer S_FALSE, with different empty VARIANT kinds.
    EXPECT_EQ(a->get_Property(1, p.put()), S_FALSE);
    EXPECT_EQ(p.vt(), VT_NULL);
    EXPECT_EQ(a->get_Property(2, p.put()), S_FALSE);
    EXPECT_EQ(p.vt(), VT_EMPTY);
    ComPtr<IGeoObject> none;
    EXPECT_EQ(a->get_pIGeoObject(none.put()), E_NOINTERFACE);
    // A null course pointer is refused even when the distance pointer is valid.
    EXPECT_EQ(a->get_DistanceAndCourse(&d, nullptr), E_POINTER);

    // A danger with no distances sorts ahead of every measured one.
    CDangerObject* inside = CDangerObject::Create(nullptr);  // own ship inside: no distance
    CDangerObject* b = CDangerObject::Create(nullptr);
    b->AddDistance(1.0, 2.0);  // equal nearest distance to a: found later, stays behind
    CDangerObject* near = CDangerObject::Create(nullptr);
    near->AddDistance(0.5, 0.0);
    safety::DangerList list;
    // The creation reference is dropped right after Insert, yet the objects are used below, so the
    // list keeps a reference of its own.
    for (CDangerObject* x : {a, inside, b, near}) {
        list.Insert(x);
        x->Release();
    }
    std::vector<CDangerObject*> order;
    for (TMDLink* l = list.Links().First(); l; l = l->pNext) order.push_back(static_cast<CDangerObject*>(l->pItem));
    // Unmeasured dangers come first, then dangers by nearest distance. a and b both lie 1.0 away,
    // and b, inserted later, stays behind.
    EXPECT_EQ(order, (std::vector<CDangerObject*>{inside, near, a, b}));

    // The snapshot and the enumerator hold the dangers independently of the list, which is emptied
    // right after.
    safety::DangerSnapshot* snap = safety::DangerSnapshot::Of(list);
    auto e = safety::DangerEnumerator::MakeObject(snap, 0);
    list.Flush();  // the snapshot keeps its own references
    IDangerObject* items[4] = {};
    ULONG fetched = 0;
    // Asking for zero items returns S_FALSE.
    EXPECT_EQ(e->Next(0, items, &fetched), S_FALSE);
    // More than one item without a count pointer is refused, since the caller could not learn how
    // many arrived.
    EXPECT_EQ(e->Next(2, items, nullptr), E_POINTER);
    EXPECT_EQ(e->Next(1, items, nullptr), S_OK);  // one without a count is allowed
    // Each fetched item comes with a reference that the caller must release.
    items[0]->Release();
    ComPtr<IEnumDangerObjects> clone;
    // The clone starts where the original stands, after one item. Asking it for 4 yields the
    // remaining 3 and S_FALSE.
    ASSERT_EQ(e->Clone(clone.put()), S_OK);
    EXPECT_EQ(clone->Next(4, items, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 3u);
    for (ULONG i = 0; i < fetched; ++i) items[i]->Release();
    // Skipping past the end answers S_FALSE and leaves the original with nothing more to hand out.
    EXPECT_EQ(e->Skip(5), S_FALSE);
    EXPECT_EQ(e->Next(1, items, nullptr), S_FALSE);
    // Reset goes back to the start, where the unmeasured danger is first.
    EXPECT_EQ(e->Reset(), S_OK);
    ASSERT_EQ(e->Next(1, items, nullptr), S_OK);
    EXPECT_EQ(items[0], static_cast<IDangerObject*>(inside));
    items[0]->Release();
    zl::Variant all;
    // Across the enumeration the pairs of all dangers are merged by distance, and ties keep list
    // order, so a's 1.0 comes before b's. The dangers give five pairs, ten doubles.
    ASSERT_EQ(e->get_DistancesAndCourses(all.put()), S_OK);
    const auto* m = static_cast<const double*>(all.ptr()->parray->pvData);
    EXPECT_EQ(std::vector<double>(m, m + 10),
              (std::vector<double>{0.5, 0.0, 1.0, 0.5, 1.0, 2.0, 2.0, 1.0, 2.0, 1.5}));
    zl::Variant sectors;
    EXPECT_EQ(e->get_varSectors(sectors.put()), S_OK);
    // Only a has a sector, so the array holds its two bearings.
    EXPECT_EQ(sectors.ptr()->parray->rgsabound[0].cElements, 2u);
}

// --- scenarios -------------------------------------------------------------------------------

constexpr Deg kOwn{50.0, 10.0};
// Clockwise on a north-up chart: NW, NE, SE, SW.
const std::initializer_list<Deg> kClockwise = {{50.02, 9.98}, {50.02, 10.02}, {49.98, 10.02}, {49.98, 9.98}};
// The same four corners taken the other way round, counterclockwise on a north-up chart.
const std::initializer_list<Deg> kCounter = {{50.02, 9.98}, {49.98, 9.98}, {49.98, 10.02}, {50.02, 10.02}};

const char* kScenario = R"({"name": "SCEN0001", "scale": 22000, "objects": [
  {"id": 1, "class": "OBSTRN", "point": [10.01, 50.005]},
  {"id": 2, "class": "UWTROC", "point": [10.03, 50.0]},
  {"id": 3, "class": "DEPCNT", "line": [[[9.97, 50.015], [10.03, 50.005]]]},
  {"id": 4, "class": "DEPCNT", "line": [[[9.97, 50.013], [9.995, 50.013], [9.995, 50.03], [10.01, 50.03],
                                         [10.01, 50.013], [10.03, 50.013]],
                                        [[9.97, 49.99], [10.03, 49.99]]]},
  {"id": 5, "class": "DEPARE", "area": [[[9.99, 49.995], [9.99, 50.006], [10.005, 50.006], [10.005, 49.995],
                                         [9.99, 49.995]]]},
  {"id": 6, "class": "DEPARE", "area": [[[10.015, 49.97], [10.015, 49.995], [10.03, 49.995], [10.03, 49.97],
                                         [10.015, 49.97]]]},
  {"id": 7, "class": "SOUNDG", "soundings": [[10.0, 50.01, 5.0], [10.05, 50.0, 7.0], [9.99, 49.99, 3.0]]},
  {"id": 8, "class": "CTNARE", "area": [[[9.995, 49.997], [9.995, 50.003], [10.004, 50.003], [10.004, 49.997]]]},
  {"id": 9, "class": "WRECKS", "point": [9.97, 49.97]}]})";

// Each test writes the scenario cell to a fixture file and opens it as the database.
class SafetyScenario : public ::testing::Test {
protected:
    void SetUp() override {
        db_ = OpenDatabase(WriteFixture("scenario", kScenario));
        ASSERT_TRUE(db_);
    }
    // Fault points armed by a test are cleared so that none carries over into the next test.
    void TearDown() override { zl::faults::Reset(); }
    // Keys each found danger by its name. A repeated name keeps the later entry.
    std::map<std::string, Found> ByLnam(const std::vector<Found>& list) {
        std::map<std::string, Found> out;
        for (const Found& f : list) out[f.lnam] = f;
        return out;
    }
    ComPtr<IGeoDatabase> db_;
    const GeoPoint own_ = Nrm(kOwn);
};

// Seven of the nine objects fall in the clockwise zone.
TEST_F(SafetyScenario, DistancesAndCoursesAgreeWithGeographicLib) {
    auto s = MakeSafety(db_.get(), &own_, Zone(kClockwise));
    const auto list = Dangers(s.get());
    auto found = ByLnam(list);
    EXPECT_EQ(found.size(), 7u);
    EXPECT_FALSE(found.count(Fix(2)));  // outside the zone
    EXPECT_FALSE(found.count(Fix(9)));
    // nearest is where the reference distance is measured to, and sectors is the number of bearing
    // pairs expected.
    struct Row {
        unsigned id;
        Deg nearest;
        size_t sectors;
    } rows[] = {
        {1, {50.005, 10.01}, 1},
        {3, {50.0066667, 10.02}, 1},  // crossing once: the nearer end of the clipped piece
        {4, {50.013, 9.995}, 4},   // crossing twice in one polyline; the second polyline is not measured
        {6, {49.995, 10.015}, 2},
    };
    // Contour 3 runs from 9.97 E 50.015 N to 10.03 E 50.005 N. At the zone's east edge, 10.02 E,
    // its latitude is 50.015 - 0.05/0.06 x 0.01 = 50.0066667, and that is the nearer end of the
    // clipped piece.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.id);
        ASSERT_TRUE(found.count(Fix(r.id)));
        const Found& f = found[Fix(r.id)];
        ASSERT_TRUE(f.measured);
        double nm = 0, course = 0;
        Reference(kOwn, r.nearest, &nm, &course);
        // Distances must agree within 0.004 NM and courses within 0.02 radians of GeographicLib.
        EXPECT_NEAR(f.distance, nm, 0.004);
        EXPECT_LT(AngleDiff(f.course, course), 0.02);
        EXPECT_EQ(f.sectors.size(), 2 * r.sectors);
    }
    // Crossing once: the sector runs between the bearings of the piece's ends.
    double d0, c0, d1, c1;
    // The piece's west end, at 9.98 E, lies at 50.015 - 0.01/0.06 x 0.01 = 50.0133333 N.
    Reference(kOwn, {50.0133333, 9.98}, &d0, &c0);
    Reference(kOwn, {50.0066667, 10.02}, &d1, &c1);
    const auto& s3 = found[Fix(3)].sectors;
    // The west end lies north-west of own ship, so its reference course is just under 2 pi. The
    // search gives that first bearing as negative, so 2 pi is subtracted before comparing.
    EXPECT_NEAR(nrm2rad(s3[0]), c0 - 2 * kPi, 0.02);
    EXPECT_NEAR(nrm2rad(s3[1]), c1, 0.02);
    // Areas around own ship come first, unmeasured; the rest by distance.
    EXPECT_FALSE(list[0].measured);
    EXPECT_FALSE(list[1].measured);
    // The depth area from 9.99 to 10.005 E and 49.995 to 50.006 N contains own ship at 10 E 50 N.
    EXPECT_EQ(list[0].lnam, Fix(5));
    EXPECT_EQ(list[1].lnam, Fix(7));  // soundings are never measured
    EXPECT_EQ(list[2].lnam, Fix(8));  // an unclosed ring around own ship is still around it
    // From the fourth entry on, the list must run by non-decreasing distance.
    for (size_t i = 4; i < list.size(); ++i) EXPECT_LE(list[i - 1].distance, list[i].distance);
    // Of the three soundings, the second, at 10.05 E, lies outside the zone, so only indices 0 and
    // 2 are reported.
    EXPECT_EQ(found[Fix(7)].indices, (std::vector<ULONG>{0, 2}));
}

// Against a counterclockwise zone, the lines and areas that need clipping drop out. Only the
// point, the soundings and the areas round own ship remain.
TEST_F(SafetyScenario, CounterClockwiseZoneKeepsOnlyPointsAndAreasAroundOwnShip) {
    auto s = MakeSafety(db_.get(), &own_, Zone(kCounter));
    auto found = ByLnam(Dangers(s.get()));
    std::set<std::string> keys;
    for (auto& [k, v] : found) keys.insert(k);
    EXPECT_EQ(keys, (std::set<std::string>{Fix(1), Fix(5), Fix(7), Fix(8)}));
}

TEST_F(SafetyScenario, WithoutPositionNothingIsMeasuredAndNoPositionIsChecked) {
    // The filter counts each kind of call. Returning S_FALSE for the refused class code drops that
    // object.
    struct Recorder : zl::ComObject<Recorder, ISafetyNavigationFilter> {
        int positions = 0, objects = 0, flushes = 0;
        LONG refuse = 0;
        HRESULT CheckPosition(GeoPoint*, IGeoDataSet*, IGeoProjection*) override {
            ++positions;
            return S_OK;
        }
        HRESULT CheckGeoObject(IGeoObject* o, TMapMetrics*, IGeoProjection*, GeoCover*, RECT rc) override {
            ++objects;
            // The pixel box handed to the filter is 1024 wide.
            EXPECT_EQ(rc.right, 1024);
            LONG code = 0;
            o->get_ClassCode(&code);
            return code == refuse ? S_FALSE : S_OK;
        }
        HRESULT Flush() override {
            ++flushes;
            return S_OK;
        }
    };
    auto recorder = Recorder::MakeObject();
    // No own position is given, so the search can still collect dangers but cannot measure them.
    auto s = MakeSafety(db_.get(), nullptr, Zone(kClockwise));
    s->put_pISafetyNavigationFilter(recorder.get());
    const auto list = Dangers(s.get());
    EXPECT_EQ(list.size(), 7u);
    for (const Found& f : list) {
        EXPECT_FALSE(f.measured);
        EXPECT_TRUE(f.sectors.empty());
    }
    // Without a position the filter is never asked about one, and it is flushed once per search.
    EXPECT_EQ(recorder->positions, 0);
    EXPECT_EQ(recorder->flushes, 1);
    // With a position the data set at own position is offered; a refusing
    // filter drops its class and nothing else.
    recorder->refuse = 86;
    GeoPoint p = own_;
    s->put_gptPosition(&p);
    auto found = ByLnam(Dangers(s.get()));
    // Setting a position makes the next search offer that position to the filter once.
    EXPECT_EQ(recorder->positions, 1);
    EXPECT_FALSE(found.count(Fix(1)));
    EXPECT_EQ(found.size(), 6u);
}

// A zone of two points, three points on one meridian, or three points on one parallel encloses no
// area.
TEST_F(SafetyScenario, DegenerateZonesFindNothing) {
    struct Row {
        std::vector<GeoPoint> zone;
        const char* what;
    } rows[] = {
        {Zone({{50.02, 9.98}, {49.98, 10.02}}), "two points"},
        {Zone({{50.02, 10.0}, {49.98, 10.0}, {49.99, 10.0}}), "no width"},
        {Zone({{50.0, 9.98}, {50.0, 10.02}, {50.0, 10.01}}), "no height"},
    };
    for (const Row& r : rows) {
        auto s = MakeSafety(db_.get(), &own_, r.zone);
        HRESULT hr = S_OK;
        // Each degenerate zone ends the search with E_NOINTERFACE and no dangers.
        EXPECT_TRUE(Dangers(s.get(), &hr).empty()) << r.what;
        EXPECT_EQ(hr, E_NOINTERFACE) << r.what;
        zl::Variant v;
        // The dual property then answers S_FALSE and leaves the VARIANT empty.
        EXPECT_EQ(s.as<DISafetyNavigation>()->get_DangerObjects(v.put()), S_FALSE);
        EXPECT_EQ(v.vt(), VT_EMPTY);
    }
}

// FindDangers is driven directly with a zone closed by repeating its first point. The same list is
// reused across every call.
TEST_F(SafetyScenario, EngineFailuresEndTheSearch) {
    safety::SearchSettings settings;
    settings.database = db_;
    settings.position = own_;
    settings.zone = Zone(kClockwise);
    settings.zone.push_back(settings.zone.front());
    safety::DangerList list;
    // A failure while the query is created, measured or opened ends the search with that error,
    // before anything is added.
    for (const char* point : {"chartengine.query.create", "chartengine.query.metrics", "chartengine.query.open"}) {
        zl::faults::Arm(point, 0, E_OUTOFMEMORY);
        EXPECT_EQ(safety::FindDangers(settings, list), E_OUTOFMEMORY) << point;
        EXPECT_EQ(list.Count(), 0u);
    }
    // With a second argument of 3 the next-object fault comes only after some objects are read, as
    // the count between 1 and 6 below shows.
    zl::faults::Arm("chartengine.query.next", 3, E_UNEXPECTED);
    EXPECT_EQ(safety::FindDangers(settings, list), E_UNEXPECTED);
    EXPECT_GT(list.Count(), 0u);  // dangers found before the failure stay
    EXPECT_LT(list.Count(), 7u);
    // With a large fourth argument every object's projection fails. Each object is then skipped,
    // and the search returns S_FALSE instead of an error.
    zl::faults::Arm("chartengine.object.project", 0, E_FAIL, 100);
    EXPECT_EQ(safety::FindDangers(settings, list), S_FALSE);  // every object skipped
    zl::faults::Reset();
    // A failure to read boundaries is passed over. The full seven are found, so earlier partial
    // results were not left in the list.
    zl::faults::Arm("chartengine.boundaries", 0, E_FAIL);  // left out, the search goes on
    EXPECT_EQ(safety::FindDangers(settings, list), S_OK);
    EXPECT_EQ(list.Count(), 7u);
}

// The found set from a normal search is the reference for the run with the engine's box failing.
TEST_F(SafetyScenario, DangersDoNotDependOnTheEnginesBox) {
    auto s = MakeSafety(db_.get(), &own_, Zone(kClockwise));
    const std::set<std::string> expected = [&] {
        std::set<std::string> out;
        for (const Found& f : Dangers(s.get())) out.insert(f.lnam);
        return out;
    }();
    ASSERT_EQ(expected.size(), 7u);
    // Every line and area projected with a zero box.
    zl::faults::Arm("chartengine.object.cover", 0, E_FAIL, 1000);
    auto again = MakeSafety(db_.get(), &own_, Zone(kClockwise));
    HRESULT hr = S_OK;
    std::set<std::string> found;
    for (const Found& f : Dangers(again.get(), &hr)) found.insert(f.lnam);
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(found, expected);
    // More than three calls show that the fault point was actually reached.
    EXPECT_GT(zl::faults::Calls("chartengine.object.cover"), 3);
}

// The coarse cell covers 49.9 to 50.1 N. The later fine cell covers only 50.0 to 50.1 N.
TEST(SafetyOverlap, TheLaterDataSetKeepsWhereBoundariesOverlap) {
    const char* coarse = R"({"name": "OVLCOARS", "scale": 50000, "objects": [
      {"id": 1, "class": "M_COVR", "attributes": {"CATCOV": 1},
       "area": [[[9.9, 49.9], [9.9, 50.1], [10.1, 50.1], [10.1, 49.9], [9.9, 49.9]]]},
      {"id": 2, "class": "OBSTRN", "point": [10.01, 49.99]},
      {"id": 3, "class": "OBSTRN", "point": [9.99, 50.01]}]})";
    const char* fine = R"({"name": "OVLFINE", "scale": 12000, "objects": [
      {"id": 1, "class": "M_COVR", "attributes": {"CATCOV": 1},
       "area": [[[9.9, 50.0], [9.9, 50.1], [10.1, 50.1], [10.1, 50.0], [9.9, 50.0]]]},
      {"id": 4, "class": "WRECKS", "point": [10.005, 50.012]}]})";
    // The two fixture paths are joined with "|" to open both cells as one database.
    ComPtr<IGeoDatabase> db = OpenDatabase(WriteFixture("coarse", coarse) + "|" + WriteFixture("fine", fine));
    ASSERT_TRUE(db);
    const GeoPoint own = Nrm(kOwn);
    auto s = MakeSafety(db.get(), &own, Zone(kClockwise));
    std::set<std::string> found;
    for (const Found& f : Dangers(s.get()))
        if (f.classCode != 302) found.insert(f.lnam);
    // Obstruction 3 at 50.01 N lies where the fine cell also covers, so the fine cell's data wins
    // and drops it. Obstruction 2 at 49.99 N lies where only the coarse cell covers, so it stays.
    EXPECT_EQ(found, (std::set<std::string>{Fix(2), Fix(4)}));
}

// Two cells that meet at a meridian, one object of the western cell
// running across it, and a zone across it: the same dangers at the 180-degree
// meridian as anywhere else.  Longitudes are offsets from the meridian.
struct MeridianCells {
    // The two cells' JSON texts: the west cell holds objects 1 to 3 and the east cell objects 4
    // and 5.
    std::string west, east;  // fixture texts
};

// Longitudes beyond 180 wrap by -360, so at meridian 180 an offset of +0.002 becomes -179.998.
MeridianCells CellsAt(double meridian) {
    auto lon = [meridian](double offset) {
        double v = meridian + offset;
        if (v > 180) v -= 360;
        return v;
    };
    // The cell name takes the meridian's whole degrees. Contour 2 runs from 0.005 west of the
    // meridian to 0.002 east of it, crossing it.
    char west[1024], east[1024];
    std::snprintf(west, sizeof west, R"({"name": "MERW%04d", "scale": 22000, "objects": [
      {"id": 1, "class": "OBSTRN", "point": [%.6f, 10.003]},
      {"id": 2, "class": "DEPCNT", "line": [[[%.6f, 10.001], [%.6f, 10.0015]]]},
      {"id": 3, "class": "UWTROC", "point": [%.6f, 10.02]}]})",
                  int(meridian), lon(-0.004), lon(-0.005), lon(0.002), lon(-0.003));
    std::snprintf(east, sizeof east, R"({"name": "MERE%04d", "scale": 22000, "objects": [
      {"id": 4, "class": "WRECKS", "point": [%.6f, 10.004]},
      {"id": 5, "class": "DEPARE", "area": [[[%.6f, 9.999], [%.6f, 10.0], [%.6f, 10.0], [%.6f, 9.999]]]}]})",
                  int(meridian), lon(0.003), lon(0.001), lon(0.001), lon(0.005), lon(0.005));
    return {west, east};
}

TEST(SafetyMeridian, AZoneAcrossTheDateLineFindsWhatItFindsElsewhere) {
    // Each meridian gets its own fixture files, named by the meridian, so the two databases do not
    // share files.
    auto dangersAt = [](double meridian) {
        const MeridianCells cells = CellsAt(meridian);
        ComPtr<IGeoDatabase> db = OpenDatabase(WriteFixture("west" + std::to_string(int(meridian)), cells.west) + "|" +
                                               WriteFixture("east" + std::to_string(int(meridian)), cells.east));
        EXPECT_TRUE(db);
        // The same wrap as CellsAt, so the zone and own ship sit where the cells do.
        auto lon = [meridian](double offset) { return meridian + offset > 180 ? meridian + offset - 360 : meridian + offset; };
        // Own ship lies on the meridian at 10.002 N. The zone reaches 0.006 degrees either side
        // and from 9.998 to 10.006 N.
        const GeoPoint own = Nrm({10.002, lon(0.0)});
        // Clockwise: north-west, north-east, south-east, south-west.
        auto s = MakeSafety(db.get(), &own,
                            Zone({{10.006, lon(-0.006)}, {10.006, lon(0.006)}, {9.998, lon(0.006)}, {9.998, lon(-0.006)}}));
        std::map<unsigned, Found> out;
        // Characters 4 to 11 of the name are the id in hex, as Fix writes it.
        for (const Found& f : db ? Dangers(s.get()) : std::vector<Found>{}) out[std::stoul(f.lnam.substr(4, 8), nullptr, 16)] = f;
        return out;
    };
    const auto elsewhere = dangersAt(170.0);
    const auto dateLine = dangersAt(180.0);
    // The rock at 10.02 N lies north of the zone's 10.006 N edge, leaving four of the five
    // objects.
    ASSERT_EQ(elsewhere.size(), 4u);  // the rock lies north of the zone
    // At 180 the search must find the same ids as at 170, with the same measurement, distance,
    // course and number of sectors.
    ASSERT_EQ(dateLine.size(), elsewhere.size());
    for (const auto& [id, f] : elsewhere) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(dateLine.count(id));
        const Found& g = dateLine.at(id);
        EXPECT_EQ(g.measured, f.measured);
        EXPECT_NEAR(g.distance, f.distance, 0.001);
        EXPECT_LT(AngleDiff(g.course, f.course), 0.01);
        EXPECT_EQ(g.sectors.size(), f.sectors.size());
    }
}

// A depth contour all round the globe in 45-degree legs: a zone on its last
// leg (135 to 180 degrees east) or its first finds it as a zone anywhere
// else on it does.
TEST(SafetyRoundTheGlobe, AZoneOnAnyLegOfALineRoundTheGlobeFindsIt) {
    // The contour's legs run along 10 N from -180 to 180 and end where they start on the globe.
    ComPtr<IGeoDatabase> db = OpenDatabase(WriteFixture("roundglobe", R"({"name": "ROUNDGLB", "scale": 22000, "objects": [
      {"id": 1, "class": "DEPCNT", "line": [[[-180, 10], [-135, 10], [-90, 10], [-45, 10], [0, 10], [45, 10],
                                             [90, 10], [135, 10], [180, 10]]]}]})"));
    ASSERT_TRUE(db);
    // The longitudes cover the middle and far end of the last leg, both sides of 180, the first
    // leg, and two legs away from the antimeridian.
    for (double lon : {157.5, 179.99, -179.99, -157.5, 22.5, 100.0}) {
        SCOPED_TRACE(lon);
        const GeoPoint own = Nrm({10.002, lon});
        auto s = MakeSafety(db.get(), &own, Zone({{10.006, lon - 0.006}, {10.006, lon + 0.006},
                                                  {9.998, lon + 0.006}, {9.998, lon - 0.006}}));
        const std::vector<Found> found = Dangers(s.get());
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].lnam, Fix(1));
        EXPECT_TRUE(found[0].measured);
        // To the nearer end of the piece the zone clips: 0.002 degrees south
        // and 0.006 degrees along the parallel.
        EXPECT_NEAR(found[0].distance, 0.375, 0.002);
    }
}

// --- the class's members ---------------------------------------------------------------------

// A zone of corner positions in degrees, as TGeoPolygone.
struct ZoneRing {
    // Owns the polygon. Each corner is converted to normalised units as it is added, and the
    // destructor clears the polygon.
    TGeoPolygone ring{};
    explicit ZoneRing(std::initializer_list<Deg> corners) {
        for (Deg d : corners) {
            GeoPoint p = Nrm(d);
            TGeoPolygone__add_GeoPoint(&ring, &p);
        }
    }
    ~ZoneRing() { TGeoPolygone__clear(&ring); }
};

// A VARIANT holding a vector of `count` elements of `vt` (the array owned by `array`).
VARIANT ArrayVariant(zl::SafeArray* array, VARTYPE vt, ULONG count) {
    *array = zl::SafeArray::Attach(SafeArrayCreateVector(vt, 0, count));
    // The VARIANT only borrows the array, which stays owned by the caller's SafeArray. Callers
    // pass it on without clearing it.
    VARIANT v;
    VariantInit(&v);
    v.vt = VARTYPE(VT_ARRAY | vt);
    v.parray = array->get();
    return v;
}

TEST_F(SafetyScenario, SettersDiscardTheDangersAsTheirMembersSay) {
    // The rows run in order against one object, so each row starts from the settings the previous
    // row left.
    auto s = MakeSafety(db_.get(), &own_, Zone(kClockwise));
    auto dual = s.as<DISafetyNavigation>();
    // With query creation armed to fail, EnumDangerObjects succeeds only if it can hand out the
    // dangers it already holds. A failure means the setter discarded them, and a clean search then
    // refills the list for the next row.
    auto dangersKept = [&] {
        ComPtr<IEnumDangerObjects> e;
        // A search that ran leaves the list filled; the zone's fault point
        // tells whether a new search (a new query) was needed.
        zl::faults::Reset();
        zl::faults::Arm("chartengine.query.create", 0, E_FAIL);
        const HRESULT hr = s->EnumDangerObjects(e.put());
        const bool kept = hr == S_OK;
        zl::faults::Reset();
        if (!kept) s->EnumDangerObjects(e.put());
        return kept;
    };
    struct NoDatabase : zl::ComObject<NoDatabase, IGeoDatabaseQueryFilter> {
        // A query filter that accepts everything. It is offered where a database is expected, and
        // the setter must refuse it.
        HRESULT CheckGeoObject(IUnknown*, IGeoObject*, ULONG* r) override {
            *r = GDB_QF_ACCEPT;
            return S_OK;
        }
    };
    auto notADatabase = NoDatabase::MakeObject();
    zl::SafeArray radians, wrongType;
    struct Row {
        const char* setter;
        std::function<HRESULT()> set;
        HRESULT result;
        bool kept;
    } rows[] = {
        {"the same position", [&] { GeoPoint same = own_; return s->put_gptPosition(&same); }, S_OK, true},
        {"the dual position, unchanged", [&] { return dual->put_gptPosition(own_.Fi, own_.La); }, S_OK, false},
        {"the stored scale range the other way round", [&] { return s->put_ScaleRange(0xFFFFFFFFu, 1); }, S_OK, true},
        {"another scale range", [&] { return s->put_ScaleRange(100000, 1000); }, S_OK, false},
        {"the same range the other way round", [&] { return s->put_ScaleRange(1000, 100000); }, S_OK, true},
        {"the dual filter", [&] { return dual->put_varFilter(VARIANT{}); }, E_NOTIMPL, true},
        {"a database that is none",
         [&] { return dual->put_pIGeoDatabase(static_cast<IGeoDatabaseQueryFilter*>(notADatabase.get())); },
         E_INVALIDARG, true},
        {"a zone too large",
         [&] { ZoneRing z({{50.0, 9.0}, {50.0, 13.1}, {49.9, 13.1}}); return s->put_gpgZone(&z.ring); },
         SAFETY_E_ZONE_TOO_LARGE, true},
        {"a zone just within the limit",
         [&] { ZoneRing z({{50.0, 9.0}, {50.0, 12.9}, {49.9, 12.9}}); return s->put_gpgZone(&z.ring); }, S_OK, false},
        {"a zone of one point", [&] { ZoneRing z({kOwn}); return s->put_gpgZone(&z.ring); }, E_INVALIDARG, true},
        {"a dual zone of an odd count", [&] { return dual->put_gpgZone(ArrayVariant(&wrongType, VT_I4, 3)); },
         E_INVALIDARG, true},
        {"a dual zone in radians",
         [&] {
             // Four doubles make two latitude and longitude pairs in radians, and they are
             // accepted as a zone.
             VARIANT v = ArrayVariant(&radians, VT_R8, 4);
             double* rv = static_cast<double*>(radians.get()->pvData);
             rv[0] = 0.1745;
             rv[1] = 0.8727;
             rv[2] = 0.1750;
             rv[3] = 0.8720;
             return dual->put_gpgZone(v);
         },
         S_OK, false},
    };
    // One search first fills the list with the seven dangers that every row begins from.
    ASSERT_EQ(Dangers(s.get()).size(), 7u);
    for (const Row& r : rows) {
        EXPECT_EQ(r.set(), r.result) << r.setter;
        EXPECT_EQ(dangersKept(), r.kept) << r.setter;
    }
    // The zone reads back closed, and in the dual form as latitude and
    // longitude pairs; an empty dual zone clears it.
    TGeoPolygone one{};
    ASSERT_EQ(s->get_gpgZone(&one), S_OK);
    EXPECT_EQ(one.nItem, 3u);  // the dual zone of two points, closed
    TGeoPolygone__clear(&one);
    zl::Variant zone;
    ASSERT_EQ(dual->get_gpgZone(zone.put()), S_OK);
    EXPECT_EQ(zone.vt(), VT_ARRAY | VT_I4);
    // Three points come back as six integers, latitude before longitude for each.
    EXPECT_EQ(zone.ptr()->parray->rgsabound[0].cElements, 6u);
    VARIANT empty;
    empty.vt = VT_NULL;
    // Setting VT_NULL clears the zone, which then reads back as VT_EMPTY.
    EXPECT_EQ(dual->put_gpgZone(empty), S_OK);
    ASSERT_EQ(dual->get_gpgZone(zone.put()), S_OK);
    EXPECT_EQ(zone.vt(), VT_EMPTY);
}

TEST_F(SafetyScenario, TheDualInterfaceThroughIDispatch) {
    auto s = MakeSafety(db_.get(), &own_, Zone(kClockwise));
    ComPtr<IDispatch> d = s.as<IDispatch>();
    ASSERT_TRUE(d);
    LONG fi = 0, la = 0;
    VARIANT args[2];
    // Invoke takes its arguments last first, so args[1] is the first parameter.
    args[1].vt = VT_BYREF | VT_I4;  // first parameter: latitude
    args[1].plVal = &fi;
    args[0].vt = VT_BYREF | VT_I4;
    args[0].plVal = &la;
    DISPPARAMS dp{args, nullptr, 2, 0};
    // DISPID 8 writes own position through the two by-reference integers.
    ASSERT_EQ(d->Invoke(8, GUID_NULL, 0, DISPATCH_METHOD, &dp, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(fi, own_.Fi);
    EXPECT_EQ(la, own_.La);
    VARIANT result;
    VariantInit(&result);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    // DISPID 11 returns the seven dangers as an array of IUnknown, and VariantClear then releases
    // them.
    ASSERT_EQ(d->Invoke(11, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr), S_OK);
    EXPECT_EQ(result.vt, VT_ARRAY | VT_UNKNOWN);
    EXPECT_EQ(result.parray->rgsabound[0].cElements, 7u);
    VariantClear(&result);
    ComPtr<IConnectionPoint> cp;
    // The event interface is declared, but asking for its connection point answers
    // CONNECT_E_NOCONNECTION.
    EXPECT_EQ(s.as<IConnectionPointContainer>()->FindConnectionPoint(DIID__ISafetyNavigationEvents, cp.put()),
              CONNECT_E_NOCONNECTION);
    ComPtr<IUnknown> db;
    // A null database is accepted, and reading the database back then fails with E_NOINTERFACE.
    EXPECT_EQ(s.as<DISafetyNavigation>()->put_pIGeoDatabase(static_cast<IUnknown*>(nullptr)), S_OK);
    EXPECT_EQ(s.as<DISafetyNavigation>()->get_pIGeoDatabase(db.put()), E_NOINTERFACE);
}

// A script's position call: its variables and exact references receive the
// position; a null or mistyped reference is refused (never written through)
// and puArgErr names it.
TEST_F(SafetyScenario, PositionThroughIDispatchRefusesBadReferences) {
    auto s = MakeSafety(db_.get(), &own_, Zone(kClockwise));
    ComPtr<IDispatch> d = s.as<IDispatch>();
    ASSERT_TRUE(d);
    VARIANT fiVar, laVar;
    VariantInit(&fiVar);
    VariantInit(&laVar);
    LONG la = 0;
    double wrong = 0;
    VARIANT fiRef, laRef, nullRef, doubleRef, byValue;
    // The first parameter is a reference to the caller's own VARIANT, and the second is a plain
    // reference to an integer.
    fiRef.vt = laRef.vt = VT_BYREF | VT_VARIANT;
    fiRef.pvarVal = &fiVar;
    laRef.vt = VT_BYREF | VT_I4;
    laRef.plVal = &la;
    nullRef.vt = VT_BYREF | VT_I4;
    nullRef.plVal = nullptr;
    doubleRef.vt = VT_BYREF | VT_R8;
    doubleRef.pdblVal = &wrong;
    byValue.vt = VT_I4;
    byValue.lVal = 0;
    // Last parameter first: the longitude reference, then the latitude reference.
    VARIANT args[2] = {laRef, fiRef};  // last-first
    DISPPARAMS dp{args, nullptr, 2, 0};
    ASSERT_EQ(d->Invoke(8, GUID_NULL, 0, DISPATCH_METHOD, &dp, nullptr, nullptr, nullptr), S_OK);
    // The script variable takes the latitude as VT_I4.
    EXPECT_EQ(fiVar.vt, VT_I4);
    EXPECT_EQ(fiVar.lVal, own_.Fi);
    EXPECT_EQ(la, own_.La);
    const struct {
        const char* what;
        VARIANT first, second;
        UINT argErr;
    } bad[] = {
        {"null first", nullRef, laRef, 1},
        {"null second", fiRef, nullRef, 0},
        {"double second", fiRef, doubleRef, 0},
        {"first by value", byValue, laRef, 1},
    };
    for (const auto& c : bad) {
        // Arguments are reversed again into the order Invoke expects.
        VARIANT given[2] = {c.second, c.first};
        DISPPARAMS p{given, nullptr, 2, 0};
        UINT argErr = 99;
        EXPECT_EQ(d->Invoke(8, GUID_NULL, 0, DISPATCH_METHOD, &p, nullptr, nullptr, &argErr), DISP_E_TYPEMISMATCH)
            << c.what;
        EXPECT_EQ(argErr, c.argErr) << c.what;
    }
    // The mistyped double was refused without being written, so it still holds zero.
    EXPECT_EQ(wrong, 0.0);
}

// The registered library holds the safety check's own types, the chart
// engine's interfaces and the projection; the dispatch interface is dual.
TEST(WardenLibrary, DeclaresWhatItsCallersCompileAgainst) {
    // The server is registered for the test's duration, and its type library is checked against
    // the interfaces listed below.
    zltest::RegisteredServer server("Warden");
    ASSERT_EQ(server.Registered(), S_OK);
    using zltest::Declared;
    zltest::ExpectLibraryDeclares(
        LIBID_WARDENLib,
        {{&CLSID_SafetyNavigation, "SafetyNavigation", Declared::CoClass},
         {&DISafetyNavigation::iid, "DISafetyNavigation", Declared::Dual},
         {&DIID__ISafetyNavigationEvents, "_ISafetyNavigationEvents", Declared::DispInterface},
         {&ISafetyNavigation::iid, "ISafetyNavigation", Declared::Custom},
         {&ISafetyNavigationFilter::iid, "ISafetyNavigationFilter", Declared::Custom},
         {&IDangerObject::iid, "IDangerObject", Declared::Custom},
         {&IEnumDangerObjects::iid, "IEnumDangerObjects", Declared::Custom},
         {&IGeoDatabase::iid, "IGeoDatabase", Declared::Custom},
         {&IGeoDataSet::iid, "IGeoDataSet", Declared::Custom},
         {&IGeoDataSetIterator::iid, "IGeoDataSetIterator", Declared::Custom},
         {&IGeoDatabaseQuery::iid, "IGeoDatabaseQuery", Declared::Custom},
         {&IGeoDatabaseQueryFilter::iid, "IGeoDatabaseQueryFilter", Declared::Custom},
         {&IGeoObjectIterator::iid, "IGeoObjectIterator", Declared::Custom},
         {&IGeoObject::iid, "IGeoObject", Declared::Custom},
         {&IGeoAttribute::iid, "IGeoAttribute", Declared::Custom},
         {&IEnumGeoAttribute::iid, "IEnumGeoAttribute", Declared::Custom},
         {&IEnumGeoObjectRelations::iid, "IEnumGeoObjectRelations", Declared::Custom},
         {&IGeoProjection::iid, "IGeoProjection", Declared::Custom}});
}

// As a host finds and makes it: by ProgID, in process for any threading
// model, marked Programmable, inside an outer object, with a connection
// point container that holds no connection point.
TEST(WardenLibrary, TheSafetyCheckIsRegisteredAndCanBeAggregated) {
    zltest::RegisteredServer server("Warden");
    ASSERT_EQ(server.Registered(), S_OK);
    CLSID clsid{};
    // The ProgID must resolve to the safety check's class id.
    ASSERT_EQ(CLSIDFromProgID(u"ZLCL.SafetyNavigation", &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_SafetyNavigation);
    const std::string key = "CLSID\\" + zl::GuidToString(CLSID_SafetyNavigation);
    // Reads one value under HKEY_CLASSES_ROOT and returns "-" when the key is missing. One byte of
    // the buffer is held back so the text stays terminated.
    const auto text = [](const std::string& path, const char* value) {
        HKEY h = 0;
        char buffer[128] = {};
        DWORD size = sizeof buffer - 1;
        if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return std::string("-");
        RegQueryValueExA(h, value, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size);
        RegCloseKey(h);
        return std::string(buffer);
    };
    EXPECT_EQ(text(key, nullptr), "Zelmar ECS SafetyNavigation Component");
    EXPECT_EQ(text(key + "\\InprocServer32", "ThreadingModel"), "Both");
    // The Programmable key must exist, with an empty default value.
    EXPECT_EQ(text(key + "\\Programmable", nullptr), "");
    EXPECT_EQ(text("ZLCL.SafetyNavigation\\CurVer", nullptr), "ZLCL.SafetyNavigation.1");

    // A controlling object whose own dispatch members all refuse. It only supplies the identity
    // for aggregation.
    struct Outer : zl::ComObject<Outer, IDispatch> {
        HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
        HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
        HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
        HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
            return E_NOTIMPL;
        }
    };
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    auto outer = Outer::MakeObject();
    ComPtr<IUnknown> inner;
    // Aggregation requires asking for IUnknown when creating the inner object.
    ASSERT_EQ(CoCreateInstance(clsid, static_cast<IDispatch*>(outer.get()), CLSCTX_INPROC_SERVER, IUnknown::iid,
                               inner.put_void()),
              S_OK);
    ComPtr<ISafetyNavigation> safety;
    ASSERT_EQ(inner->QueryInterface(ISafetyNavigation::iid, safety.put_void()), S_OK);
    // An interface obtained through the inner object must report the outer object as its identity.
    EXPECT_EQ(safety.as<IUnknown>().get(), outer.as<IUnknown>().get())
        << "the outer object is the identity";
    // The outer object hands out only what it asks the inner one for.
    ComPtr<IConnectionPointContainer> container;
    ASSERT_EQ(inner->QueryInterface(IConnectionPointContainer::iid, container.put_void()), S_OK);
    ComPtr<IEnumConnectionPoints> points;
    ASSERT_EQ(container->EnumConnectionPoints(points.put()), S_OK);
    IConnectionPoint* point = nullptr;
    // fetched starts at 9, so the check proves that the enumerator resets it to 0.
    ULONG fetched = 9;
    EXPECT_EQ(points->Next(1, &point, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    // Every reference is released before CoUninitialize, so no object outlives COM on this thread.
    safety.reset();
    points.reset();
    container.reset();
    inner.reset();
    outer.reset();
    CoUninitialize();
}

// Every member of the dispatch interface called as a script calls it: names
// in any case, script-typed values, its variables for [out] values, objects
// set by reference.
TEST_F(SafetyScenario, EveryMemberAsAScriptCallsIt) {
    using namespace zltest;
    auto s = MakeSafety(db_.get(), &own_, Zone(kClockwise));
    ComPtr<IDispatch> d = s.as<IDispatch>();
    ASSERT_TRUE(d);
    VARIANT fi, la, zone;
    for (VARIANT* v : {&fi, &la, &zone}) VariantInit(v);
    // The four ways a script reaches a member: property get, property put, put by reference, and
    // method call.
    const WORD get = DISPATCH_PROPERTYGET, put = DISPATCH_PROPERTYPUT, putRef = DISPATCH_PROPERTYPUTREF,
               call = DISPATCH_METHOD;
    struct Step {
        const char* name;
        DISPID id;
        WORD flags;
        std::function<std::vector<VARIANT>()> args;
        HRESULT hr;
        VARTYPE result;
        SCODE scode = S_OK;
    };
    auto none = [] { return std::vector<VARIANT>{}; };
    // Steps run in order. The zone get saves its result, which the later zone put sends back, and
    // the position get fills fi and la for the position put.
    const std::vector<Step> steps = {
        {"pigeodatabase", 1, get, none, S_OK, VT_UNKNOWN},
        {"PIGEODATABASE", 1, putRef, [&] { return std::vector<VARIANT>{Object(db_.get())}; }, S_OK, VT_EMPTY},
        {"hObjectPriorityIndex", 2, put, [] { return std::vector<VARIANT>{I2(0)}; }, S_OK, VT_EMPTY},
        {"bstrfilter", 3, put, [] { return std::vector<VARIANT>{Str("")}; }, S_OK, VT_EMPTY},
        {"varFilter", 4, put, [] { return std::vector<VARIANT>{I2(1)}; }, DISP_E_EXCEPTION, VT_EMPTY, E_NOTIMPL},
        {"pIGeoDatabaseQueryFilter", 5, putRef, [] { return std::vector<VARIANT>{Object(nullptr)}; }, S_OK, VT_EMPTY},
        {"pISafetyNavigationFilter", 6, putRef, [] { return std::vector<VARIANT>{Object(nullptr)}; }, S_OK, VT_EMPTY},
        {"put_scalerange", 7, call, [] { return std::vector<VARIANT>{I2(0), Str("100000")}; }, S_OK, VT_EMPTY},
        {"GET_GPTPOSITION", 8, call, [&] { return std::vector<VARIANT>{Ref(&fi), Ref(&la)}; }, S_OK, VT_EMPTY},
        {"put_gptPosition", 9, call, [&] { return std::vector<VARIANT>{I4(fi.lVal), R8(la.lVal)}; }, S_OK, VT_EMPTY},
        {"gpgzone", 10, get, none, S_OK, VT_ARRAY | VT_I4},
        {"GpgZone", 10, put, [&] {
             VARIANT copy;
             VariantInit(&copy);
             // Each call gets its own copy of the saved zone, so the saved VARIANT stays intact
             // until it is cleared at the end.
             VariantCopy(&copy, &zone);
             return std::vector<VARIANT>{copy};
         }, S_OK, VT_EMPTY},
        {"dangerobjects", 11, get, none, S_OK, VT_ARRAY | VT_UNKNOWN},
        {"FLUSH", 12, call, none, S_OK, VT_EMPTY},
    };
    for (const Step& step : steps) {
        // Names resolve to the same DISPID in any case.
        ASSERT_EQ(IdOf(d.get(), step.name), step.id) << step.name;
        ScriptOutcome o = ScriptCall(d.get(), step.id, step.flags, step.args());
        EXPECT_EQ(o.hr, step.hr) << step.name;
        EXPECT_EQ(o.scode, step.scode) << step.name;
        EXPECT_EQ(o.result.vt(), step.result) << step.name;
        // Keeps the zone returned by the property get for the put step that follows.
        if (step.id == 10 && step.flags == get) VariantCopy(&zone, o.result.ptr());
    }
    // The script variables hold own position after the position call.
    EXPECT_EQ(fi.vt, VT_I4);
    EXPECT_EQ(fi.lVal, own_.Fi);
    EXPECT_EQ(la.lVal, own_.La);
    VariantClear(&zone);
}

}  // namespace
