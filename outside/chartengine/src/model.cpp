// The in-memory model: lookups, bounds, the spatial index and the
// finishing pass that the readers run once per data set.
//
// Bounds are rectangles in nrm whose longitudes run eastward from SW.La to
// NE.La, as Geokit's do: a cell or object on both sides of the 180-degree
// meridian has SW.La > NE.La, and each bound is the shortest such run that
// holds what it bounds: an object's, its points and every leg between them
// as drawn, each the shorter way round (FeatureBounds).
#include "model.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "geokit/geokit.h"
#include "platform/oleauto.h"

namespace chartengine {

const AttributeValue* Feature::Find(LONG attributeCode) const {
    auto it = std::lower_bound(attributes.begin(), attributes.end(), attributeCode,
                               [](const AttributeValue& a, LONG c) { return a.code < c; });
    return it != attributes.end() && it->code == attributeCode ? &*it : nullptr;
}

namespace {

constexpr std::uint64_t kWholeCircle = 0xFFFFFFFFull;  // a run of this length holds every longitude

std::uint32_t Span(const GeoRect& r) { return std::uint32_t(r.NE.La) - std::uint32_t(r.SW.La); }

// Where a longitude lies along a run that starts at `start`.
std::uint32_t Offset(LONG la, LONG start) { return std::uint32_t(la) - std::uint32_t(start); }

}  // namespace

bool IsEmpty(const GeoRect& r) { return r.SW.Fi > r.NE.Fi; }

void Extend(GeoRect& r, const GeoPoint& p) { Extend(r, GeoRect{p, p}); }

void Extend(GeoRect& r, const GeoRect& other) {
    if (IsEmpty(other)) return;
    if (IsEmpty(r)) {
        r = other;
        return;
    }
    r.SW.Fi = std::min(r.SW.Fi, other.SW.Fi);
    r.NE.Fi = std::max(r.NE.Fi, other.NE.Fi);
    // The shorter of the two runs that hold both: from r's west edge on, or
    // from the other's.
    const std::uint64_t fromR = std::max<std::uint64_t>(Span(r), std::uint64_t(Offset(other.SW.La, r.SW.La)) + Span(other));
    const std::uint64_t fromOther =
        std::max<std::uint64_t>(Span(other), std::uint64_t(Offset(r.SW.La, other.SW.La)) + Span(r));
    const LONG west = fromR <= fromOther ? r.SW.La : other.SW.La;
    const std::uint64_t length = std::min(fromR, fromOther);
    if (length >= kWholeCircle) {
        r.SW.La = LONG(0x80000000u);
        r.NE.La = 0x7FFFFFFF;
        return;
    }
    r.SW.La = west;
    r.NE.La = LONG(std::uint32_t(west) + std::uint32_t(length));
}

bool Meets(const GeoRect& a, const GeoRect& b) { return cross__GeoRect_GeoRect(&a, &b) != 0; }

// --- spatial index ----------------------------------------------------------

// Columns count eastward from the extent's west edge, so an extent across
// the 180-degree meridian is one run of columns like any other.
int SpatialIndex::Column(LONG la) const {
    const double c = double(Offset(la, extent_.SW.La)) / cellLa_;
    return std::clamp(int(std::min(c, double(kSize))), 0, kSize - 1);
}

int SpatialIndex::Row(LONG fi) const {
    const double r = (double(fi) - extent_.SW.Fi) / cellFi_;
    return std::clamp(int(r), 0, kSize - 1);
}

void SpatialIndex::Build(const std::vector<Feature>& features, const GeoRect& extent) {
    buckets_.assign(size_t(kSize) * kSize, {});
    unplaced_.clear();
    extent_ = extent;
    if (IsEmpty(extent)) {
        buckets_.clear();
        for (size_t i = 0; i < features.size(); ++i)
            if (features[i].HasGeometry()) unplaced_.push_back(i);
        return;
    }
    cellLa_ = std::max(1.0, (double(Span(extent)) + 1) / kSize);
    cellFi_ = std::max(1.0, (double(extent.NE.Fi) - extent.SW.Fi + 1) / kSize);
    for (size_t i = 0; i < features.size(); ++i) {
        const GeoRect& b = features[i].bounds;
        if (IsEmpty(b)) continue;
        // A feature's bounds lie within the extent, which was made from them;
        // in an extent round the whole globe they may run on past its east
        // end into its west end, as a rectangle of a search does.
        int columns[2][2];
        const int pieces = Columns(b, columns);
        const int r0 = Row(b.SW.Fi), r1 = Row(b.NE.Fi);
        for (int p = 0; p < pieces; ++p)
            for (int r = r0; r <= r1; ++r)
                for (int c = columns[p][0]; c <= columns[p][1]; ++c) buckets_[size_t(r) * kSize + size_t(c)].push_back(i);
    }
}

int SpatialIndex::Columns(const GeoRect& rect, int (*out)[2]) const {
    // The parts of the rectangle's run that lie in the extent's run: one, or
    // two when the rectangle reaches in from both ends.
    const std::uint64_t extentSpan = Span(extent_), rectSpan = Span(rect);
    int n = 0;
    const std::uint32_t in = Offset(rect.SW.La, extent_.SW.La);
    if (in <= extentSpan) {
        const std::uint64_t end = std::min<std::uint64_t>(extentSpan, std::uint64_t(in) + rectSpan);
        out[n][0] = Column(LONG(std::uint32_t(extent_.SW.La) + in));
        out[n][1] = Column(LONG(std::uint32_t(extent_.SW.La) + std::uint32_t(end)));
        ++n;
    }
    const std::uint32_t back = Offset(extent_.SW.La, rect.SW.La);
    if (back <= rectSpan && !(n == 1 && back == 0)) {
        const std::uint64_t end = std::min<std::uint64_t>(extentSpan, rectSpan - back);
        out[n][0] = 0;
        out[n][1] = Column(LONG(std::uint32_t(extent_.SW.La) + std::uint32_t(end)));
        ++n;
    }
    return n;
}

// --- data set -----------------------------------------------------------------

const Feature* DataSetModel::FindFeature(ULONG rcid) const {
    auto it = std::lower_bound(features.begin(), features.end(), rcid,
                               [](const Feature& f, ULONG r) { return f.rcid < r; });
    return it != features.end() && it->rcid == rcid ? &*it : nullptr;
}

const Edge* DataSetModel::FindEdge(ULONG rcid) const {
    auto it = std::lower_bound(edges.begin(), edges.end(), rcid, [](const Edge& e, ULONG r) { return e.rcid < r; });
    return it != edges.end() && it->rcid == rcid ? &*it : nullptr;
}

GUID DataSetGuidForName(const std::string& name) {
    GUID g{};
    std::memcpy(g.Data4, name.data(), std::min<size_t>(8, name.size()));
    return g;
}

GUID DataSetGuidOf(const GUID& objectGuid) {
    GUID g = objectGuid;
    g.Data1 = 0;
    g.Data2 = 0;
    g.Data3 = 0;
    return g;
}

GUID DataSetModel::ObjectGuid(const Feature& f) const {
    GUID g = guid;
    g.Data1 = f.rcid;
    g.Data2 = GDB_RCNM_FEATURE;
    return g;
}

GUID DataSetModel::EdgeGuid(ULONG edgeRcid) const {
    GUID g = guid;
    g.Data1 = edgeRcid;
    g.Data2 = GDB_RCNM_EDGE;
    return g;
}

namespace {

// Longitudes held by a geometry, as runs eastward on the circle of nrm
// (offsets as unsigned 32-bit values), and its latitudes.
class LongitudeRuns {
public:
    void Point(const GeoPoint& p) { Leg(p, p); }
    // The run of a leg: the shorter way round from a to b (half a turn:
    // eastward from a).
    void Leg(const GeoPoint& a, const GeoPoint& b) {
        const std::uint32_t ua = std::uint32_t(a.La), ub = std::uint32_t(b.La);
        if (ub - ua <= 0x80000000u) Add(ua, ub - ua);
        else Add(ub, ua - ub);
        south_ = std::min({south_, a.Fi, b.Fi});
        north_ = std::max({north_, a.Fi, b.Fi});
    }
    // The shortest run holding them all: the circle less the widest gap
    // between them.
    GeoRect Bounds() {
        if (runs_.empty()) return {{0, 0}, {-1, -1}};
        std::sort(runs_.begin(), runs_.end());
        std::vector<std::pair<std::uint64_t, std::uint64_t>> merged;  // [first, last], ascending
        for (const auto& [first, last] : runs_) {
            if (!merged.empty() && first <= merged.back().second + 1)
                merged.back().second = std::max(merged.back().second, last);
            else
                merged.emplace_back(first, last);
        }
        // Between consecutive runs, and from the last round to the first.
        std::uint64_t widest = 0, west = 0, east = 0;
        for (size_t i = 0; i < merged.size(); ++i) {
            const std::uint64_t end = merged[i].second;
            const std::uint64_t next = i + 1 < merged.size() ? merged[i + 1].first : merged[0].first + kTurn;
            if (next > end + 1 && next - end - 1 > widest) {
                widest = next - end - 1;
                west = next;
                east = end;
            }
        }
        if (widest == 0) return {{LONG(0x80000000u), south_}, {0x7FFFFFFF, north_}};
        return {{LONG(std::uint32_t(west)), south_}, {LONG(std::uint32_t(east)), north_}};
    }

private:
    static constexpr std::uint64_t kTurn = 0x100000000ull;
    // A run as [first, last] on 0 .. 2^32 - 1; one across the end in two.
    void Add(std::uint32_t start, std::uint32_t length) {
        const std::uint64_t last = std::uint64_t(start) + length;
        if (last < kTurn) {
            runs_.emplace_back(start, last);
            return;
        }
        runs_.emplace_back(start, kTurn - 1);
        runs_.emplace_back(0, last - kTurn);
    }
    std::vector<std::pair<std::uint64_t, std::uint64_t>> runs_;
    LONG south_ = std::numeric_limits<LONG>::max(), north_ = std::numeric_limits<LONG>::min();
};

}  // namespace

GeoRect FeatureBounds(const Feature& f) {
    LongitudeRuns runs;
    switch (f.metricsType) {
        case egtPoint:
            runs.Point(f.point);
            break;
        case egt3DPoints:
            for (const Point3D& p : f.points3d) runs.Point(p.p);
            break;
        case egtLines:
        case egtAreas:
            for (const Part& part : f.parts) {
                const GeoPoint* first = nullptr;
                const GeoPoint* previous = nullptr;
                for (const Chain& c : part.chains)
                    for (const GeoPoint& p : c.points) {
                        runs.Leg(previous ? *previous : p, p);
                        if (!first) first = &p;
                        previous = &p;
                    }
                if (f.metricsType == egtAreas && first) runs.Leg(*previous, *first);
            }
            break;
        default:
            break;
    }
    return runs.Bounds();
}

namespace {

constexpr LONG kClassCoverage = 302;  // M_COVR
constexpr LONG kAttrCatcov = 18;      // CATCOV: 1 coverage available

}  // namespace

void DataSetModel::Finish() {
    std::sort(features.begin(), features.end(), [](const Feature& a, const Feature& b) { return a.rcid < b.rcid; });
    std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.rcid < b.rcid; });
    bounds = {{0, 0}, {-1, -1}};
    boundaries.clear();
    for (size_t i = 0; i < features.size(); ++i) {
        Feature& f = features[i];
        std::sort(f.attributes.begin(), f.attributes.end(),
                  [](const AttributeValue& a, const AttributeValue& b) { return a.code < b.code; });
        if (f.metricsType == 0 && !f.parts.empty()) f.metricsType = egtLines;
        f.bounds = FeatureBounds(f);
        if (IsEmpty(f.bounds)) f.metricsType = 0;
        Extend(bounds, f.bounds);
        for (const Part& part : f.parts)
            for (const Chain& c : part.chains) {
                if (!c.edge) continue;
                auto it = std::lower_bound(edges.begin(), edges.end(), c.edge,
                                           [](const Edge& e, ULONG r) { return e.rcid < r; });
                if (it != edges.end() && it->rcid == c.edge &&
                    (it->users.empty() || it->users.back() != i))
                    it->users.push_back(i);
            }
        if (f.classCode == kClassCoverage && f.metricsType == egtAreas) {
            const AttributeValue* cat = f.Find(kAttrCatcov);
            if (cat && cat->integer == 1) boundaries.push_back(i);
        }
    }
    index.Build(features, bounds);
    std::memcpy(description.guid, &guid, sizeof guid);
}

}  // namespace chartengine
