// Routines several class procedures share: text codes, sounding flags,
// quality tests, line midpoints, hex pairs, restriction and topmark codes.
#include <cmath>
#include <cstring>
#include <vector>

#include "geokit/geokit.h"
#include "glyph.h"

namespace presentation {

LONG DrawTextCode(const char* prefix, const Call& c, CodeOffsets* offsets, PresentationCode code, LONG priority,
                  LONG value, const char* text) {
    if (!text || !*text) return -1;
    // Texts are bounded: prefix and text together are cut at kMaxText characters.
    char joined[kMaxText + 1];
    const char* drawn = text;
    if (prefix && *prefix) {
        size_t n = std::strlen(prefix);
        // The prefix is clamped first so that the room left for the text, kMaxText - n, cannot
        // underflow; a prefix that fills kMaxText leaves m at 0 and only the prefix is drawn.
        if (n > kMaxText) n = kMaxText;
        std::memcpy(joined, prefix, n);
        size_t m = std::strlen(text);
        if (m > kMaxText - n) m = kMaxText - n;
        std::memcpy(joined + n, text, m);
        joined[n + m] = 0;
        drawn = joined;
    }
    // The two slots hold exactly the value and the text added below.
    Params<2> p;
    p.AddLong(kParamValue, value);
    p.AddText(kParamText, drawn);
    // Returns 0 only when Emit succeeds; any failure gives -1.
    return FAILED(Emit(c, code, offsets, p.get(), priority)) ? -1 : 0;
}

// justH 1 gives 1136, justH 2 gives 1134 and any other value gives 1133; flag 1 then adds 4, so
// flag 1 with justH 2 gives 1138.
PresentationCode TextStyleCode(LONG flag, LONG justH) {
    PresentationCode code = justH == 1 ? 1136 : justH == 2 ? 1134 : 1133;
    return flag == 1 ? code + 4 : code;
}

// Only qualities 2 through 9 inclusive count as low; 0, 1 and 10 or above give 0.
int IsLowQualityPosition(BYTE quality) { return quality >= 2 && quality <= 9 ? 1 : 0; }

void SoundingFlags(IGeoObject* object, BYTE quality, LONG* swept, LONG* lowAccuracy) {
    *swept = 0;
    *lowAccuracy = 0;
    // The same list is refilled by each ReadList call in turn.
    AttrList list;
    if (ReadList(object, attr::TECSOU, &list) && list.Contains(6)) *swept = 1;
    if (ReadList(object, attr::QUASOU, &list))
        for (int v : {3, 4, 5, 8, 9})
            if (list.Contains(v)) *lowAccuracy = 1;
    // Once lowAccuracy is set, STATUS and the quality byte are no longer consulted.
    if (!*lowAccuracy && ReadList(object, attr::STATUS, &list) && list.Contains(18)) *lowAccuracy = 1;
    if (!*lowAccuracy && IsLowQualityPosition(quality)) *lowAccuracy = 1;
}

int HasLowQualityChain(const TMapMetrics* metrics) {
    int found = 0;
    // Each chain's first reserved byte is tested as a position quality; the visitor returns false
    // after the first low-quality chain and true before it.
    ForEachChain(metrics, [&](ULONG p, ULONG k, const POINT*, ULONG) {
        if (IsLowQualityPosition(metrics->PC.aPolygons[p].aChains[k].abReserved[0])) found = 1;
        return !found;
    });
    return found;
}

// Makes two passes over the polyline's segments: the first sums their lengths, the second walks
// until the running length reaches half of that sum. Returns false for null metrics, a geometry
// other than lines or areas, an out-of-range index, missing arrays, or when no chain has two
// usable points.
bool LineMidpoint(const TMapMetrics* m, ULONG polyline, POINT* out) {
    if (!m || (m->egt != egtLines && m->egt != egtAreas) || polyline >= m->PC.nPolygones || !m->PC.paPoints ||
        !m->PC.anPolyPoints || !m->PC.aPolygons)
        return false;
    ULONG start = 0;
    // Points of all polylines lie back to back, so this polyline starts after the sum of the
    // earlier counts.
    for (ULONG i = 0; i < polyline; ++i) start += m->PC.anPolyPoints[i];
    const TMapMetrics_TPC_Polygon& poly = m->PC.aPolygons[polyline];
    const ULONG available = m->PC.anPolyPoints[polyline];
    // Each chain's segments, bounded by the polyline's own point count.
    auto forEachSegment = [&](auto&& visit) {
        ULONG offset = 0;
        for (ULONG k = 0; k < poly.nChains && poly.aChains; ++k) {
            ULONG n = poly.aChains[k].nPoints;
            // A chain that claims more points than remain is clamped: with available 10, offset 8
            // and nPoints 5, n becomes 2.
            if (offset + n > available) n = available > offset ? available - offset : 0;
            const POINT* pts = m->PC.paPoints + start + offset;
            for (ULONG i = 1; i < n; ++i)
                if (!visit(pts[i - 1], pts[i])) return;
            // The offset advances by the declared count rather than the clamped one, so once the
            // limit is passed every later chain gets n 0.
            offset += poly.aChains[k].nPoints;
        }
    };
    double total = 0;
    bool any = false;
    forEachSegment([&](POINT a, POINT b) {
        total += std::hypot(double(b.x) - a.x, double(b.y) - a.y);
        any = true;
        return true;
    });
    if (!any) return false;
    const double half = total * 0.5;
    double before = 0;
    bool found = false;
    forEachSegment([&](POINT a, POINT b) {
        const double length = std::hypot(double(b.x) - a.x, double(b.y) - a.y);
        const double end = before + length;
        // Example: segments of length 3 and 5 give total 8 and half 4; the first ends at 3, which
        // is short of 4, and the second ends at 8, so f = (4 - 3) / 5 = 0.2.
        if (end >= half) {
            // An exact hit takes the segment's end point; a zero-length segment takes it as well,
            // which avoids dividing by zero.
            if (end == half || length == 0) {
                *out = b;
            } else {
                const double f = (half - before) / length;
                out->x = TruncToLong(a.x + (double(b.x) - a.x) * f);
                out->y = TruncToLong(a.y + (double(b.y) - a.y) * f);
            }
            found = true;
            // Returning false stops the walk at the first segment that reaches the midpoint.
            return false;
        }
        before = end;
        return true;
    });
    return found;
}

int IsHexDigit(char ch) {
    return (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F') || (ch >= 'a' && ch <= 'f') ? 1 : 0;
}

namespace {
// Only called after IsHexDigit has passed, so anything that is not a digit or an uppercase letter
// is taken as lowercase.
int HexValue(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return ch - 'a' + 10;
}
}  // namespace

BYTE HexPairValue(char first, char second) {
    // A non-hex character gives 0, which cannot be told apart from the pair "00".
    if (!IsHexDigit(first) || !IsHexDigit(second)) return 0;
    // Example: 'A' and 'f' give 10 << 4 | 15 = 175.
    return static_cast<BYTE>(HexValue(first) << 4 | HexValue(second));
}

PresentationCode RestrictionCode(IGeoObject* object) {
    ComPtr<IGeoAttribute> a;
    const HRESULT hr = FetchAttribute(object, attr::RESTRN, &a);
    // A failed fetch or a null attribute means no restriction mark, code 0.
    if (FAILED(hr) || !a) return 0;
    ULONG size = 0;
    if (FAILED(a->GetValueSize(&size)) || size == 0) {
        // A present list whose value has no bytes has no group; an absent
        // one (S_FALSE) asks for no restriction mark at all, or every area
        // without RESTRN would carry one.
        return hr == S_OK ? 1126 : 0;
    }
    AttrList list;
    // An unreadable or empty list also gives 0.
    if (!ListFromAttribute(a.get(), &list)) return 0;
    if (list.count == 0) return 0;
    char group = 0;
    // The group is set by the first value that falls in any group, and later values cannot change
    // it; values outside every group leave it at 0, which the switch maps to 1126.
    for (int i = 0; i < list.count && !group; ++i) {
        const int v = list.v[i];
        if (v == 7 || v == 8 || v == 14) group = 'A';
        else if (v == 1 || v == 2) group = 'B';
        else if (v >= 3 && v <= 6) group = 'C';
        else if (v >= 9 && v <= 13) group = 'D';
    }
    // Scans the whole list in order: the first value in 9–13 gives 1124, or, when lowSet is true,
    // a value in 3–6 met first gives 1123; with no match the result is 1122. Example: {2, 10, 4}
    // in group B gives 1124, because 10 comes before 4.
    auto firstOf = [&](bool lowSet) {
        for (int i = 0; i < list.count; ++i) {
            const int v = list.v[i];
            if (lowSet && v >= 3 && v <= 6) return 1123;
            if (v >= 9 && v <= 13) return 1124;
        }
        return 1122;
    };
    switch (group) {
        case 'A':
            // For group A, the earliest value in 1–6 gives 1123 and the earliest in 9–13 gives
            // 1124. Example: {7, 3} gives 1123.
            for (int i = 0; i < list.count; ++i) {
                const int v = list.v[i];
                if (v >= 1 && v <= 6) return 1123;
                if (v >= 9 && v <= 13) return 1124;
            }
            return 1122;
        case 'B':
            return firstOf(true);
        case 'C':
            return firstOf(false);
        case 'D':
            return 1125;
        default:
            return 1126;
    }
}

// The first listed value found in either set decides between 1 and 2; a null list or no match
// gives 0.
int RestrictedAreaGroup(const AttrList* list) {
    if (!list) return 0;
    for (int i = 0; i < list->count; ++i) {
        switch (list->v[i]) {
            case 1: case 8: case 9: case 12: case 14: case 19: case 21: case 25:
                return 1;
            case 4: case 5: case 6: case 7: case 10: case 18: case 20: case 22: case 23: case 24:
                return 2;
            default:
                break;
        }
    }
    return 0;
}

PresentationCode TopmarkCode(IGeoObject* structure, IGeoObject* topmark) {
    if (!structure) return 0;
    const LONG cls = ClassOf(structure);
    bool rigid;
    // Classes 5–9 and 39 count as rigid, while 14–19, 76 and 77 do not; any other class gets no
    // topmark code.
    if ((cls >= 5 && cls <= 9) || cls == 39)
        rigid = true;
    else if ((cls >= 14 && cls <= 19) || cls == 76 || cls == 77)
        rigid = false;
    else
        return 0;
    ComPtr<IGeoAttribute> a;
    const HRESULT hr = FetchAttribute(topmark, attr::TOPSHP, &a);
    // A failed fetch or a null attribute still gives a code, 921.
    if (FAILED(hr) || !a) return 921;
    USHORT shape = 0;
    // An S_FALSE fetch or an unreadable value counts as shape 0, which falls back to base 988.
    if (hr != S_OK || FAILED(a->GetValue(2, reinterpret_cast<BYTE*>(&shape)))) shape = 0;
    // Example: shape 3 on a rigid class gives 920 + 6 + 1 = 927.
    const PresentationCode base = shape >= 1 && shape <= 33 ? 920 + 2 * shape : 988;
    return rigid ? base + 1 : base;
}

// Builds a new line metrics with one polyline and one chain holding a copy of the given points.
// The source chain's record is copied whole, reserved bytes included, and its point count is then
// overwritten. Returns nullptr on any allocation failure, after releasing the partly built object;
// the returned object is not released here.
TMapMetrics* ChainAsMetrics(const TMapMetrics* m, ULONG polygon, ULONG chain, const POINT* firstPoint,
                            ULONG pointCount) {
    const TMapMetrics_TPC_Chain& src = m->PC.aPolygons[polygon].aChains[chain];
    // A null firstPoint forces zero points, so the copy below never reads through null.
    if (!firstPoint) pointCount = 0;
    TMapMetrics* one = new__TMapMetrics(egtLines);
    if (!one) return nullptr;
    ULONG* counts = new_PMM_PolyPoints(one, 1);
    TMapMetrics_TPC_Polygon* polys = counts ? new_PMM_PolyChains(one, 1) : nullptr;
    POINT* pts = polys ? static_cast<POINT*>(new_PMM_Points(one, pointCount)) : nullptr;
    // A null point array is accepted only when pointCount is 0.
    if (!polys || (!pts && pointCount)) {
        TMapMetrics__Release(one);
        return nullptr;
    }
    counts[0] = pointCount;
    polys[0].nChains = 1;
    std::memcpy(polys[0].aChains, &src, sizeof src);
    polys[0].aChains[0].nPoints = pointCount;
    if (pointCount) std::memcpy(pts, firstPoint, sizeof(POINT) * pointCount);
    // Called last, once the counts and points are in place.
    TMapMetrics__calcCover(one);
    return one;
}

}  // namespace presentation
