// Whether a route leg crosses a rectangle (see LegCrossing.h).
#include "LegCrossing.h"

#include <algorithm>
#include <cstdint>

#include "geokit/geokit.h"

namespace routes {
namespace {

// Cohen-Sutherland clipping of a leg against a rectangle whose x values
// have been moved next to 0 (no wrap left).
bool ClipLeg(double x[2], double y[2], double xmin, double xmax, double ymin, double ymax) {
    // Bits 1 and 2 mark an end west or east of the rectangle, and 4 and 8 an end south or north of
    // it; 0 means inside or on the border.
    auto code = [&](int i) {
        int c = 0;
        if (x[i] < xmin) c |= 1;
        if (x[i] > xmax) c |= 2;
        if (y[i] < ymin) c |= 4;
        if (y[i] > ymax) c |= 8;
        return c;
    };
    int c[2] = {code(0), code(1)};
    for (int guard = 0; guard < 16 && (c[0] | c[1]) != 0; ++guard) {
        // When both ends lie beyond the same edge, the whole leg lies outside.
        if ((c[0] & c[1]) != 0) return false;
        const int i = c[0] != 0 ? 0 : 1;
        const int o = 1 - i;
        // c & -c keeps only the lowest set bit, so the x edges are clipped before the y edges; for
        // c = 6 the bit is 2, the east edge.
        const int bit = c[i] & -c[i];
        const double dx = x[o] - x[i], dy = y[o] - y[i];
        if (bit == 1 || bit == 2) {
            const double edge = bit == 1 ? xmin : xmax;
            // The shared-bit test above means the other end is not beyond this edge, so dx is not
            // zero here; the crossing point is rounded to the nearest whole value.
            y[i] = round(y[i] + dy * (edge - x[i]) / dx, GK_ROUND_NEAREST);
            x[i] = edge;
        } else {
            const double edge = bit == 4 ? ymin : ymax;
            x[i] = round(x[i] + dx * (edge - y[i]) / dy, GK_ROUND_NEAREST);
            y[i] = edge;
        }
        c[i] = code(i);
    }
    return (c[0] | c[1]) == 0;
}

}  // namespace

bool legCrossesRect(LONG x1, LONG y1, LONG x2, LONG y2, const GeoRect& rect) {
    // The unsigned subtraction wraps, so its sign picks the shorter way round. For x1 = 0x7FFFFFF0
    // and x2 = -0x7FFFFFF0 the difference is -32, so x1 is west and the band runs east across the
    // wrap.
    const bool firstIsWest = std::int32_t(std::uint32_t(x1) - std::uint32_t(x2)) <= 0;
    GeoRect band{{firstIsWest ? x1 : x2, std::min(y1, y2)}, {firstIsWest ? x2 : x1, std::max(y1, y2)}};
    if (!cross__GeoRect_GeoRect(&band, &rect)) return false;
    GeoCover cover{nullptr};
    GeoCover__asn_GeoRect(&cover, &rect);
    band.SW.Fi = rect.SW.Fi;
    band.NE.Fi = rect.NE.Fi;
    GeoCover__add_GeoRect(&cover, &band);
    const DWORD flags = GeoCover__calc_GeoRect(&cover, &band);
    GeoCover__clear(&cover);
    // Unless the cover reports a bounded result with neither gaps nor width, the band test alone
    // decides and the leg counts as crossing.
    if (!((flags & GK_COVER_BOUNDED) != 0 && (flags & (GK_COVER_GAPS | GK_COVER_WIDE)) == 0)) return true;
    // This is the middle of the band, measured eastwards from its west edge. With SW.La =
    // 0x7FFFFFF0 and NE.La = 0x80000010 it is 0x80000000, and shifted turns those edges into -16
    // and 16.
    const std::uint32_t mid = std::uint32_t(band.SW.La) + (std::uint32_t(band.NE.La) - std::uint32_t(band.SW.La)) / 2;
    auto shifted = [&](LONG x) { return double(std::int32_t(std::uint32_t(x) - mid)); };
    double x[2] = {shifted(x1), shifted(x2)}, y[2] = {double(y1), double(y2)};
    return ClipLeg(x, y, shifted(rect.SW.La), shifted(rect.NE.La), rect.SW.Fi, rect.NE.Fi);
}

}  // namespace routes
