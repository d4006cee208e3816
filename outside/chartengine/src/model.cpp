// The in-memory model: lookups, bounds, the spatial index and the
// finishing pass that the readers run once per data set.
//
// Bounds are rectangles in nrm whose longitudes run eastward from SW.La to
// NE.La, as Geokit's do: a cell or object on both sides of the 180-degree
// meridian has SW.La > NE.La, and each bound is the shortest such run that
// holds what it bounds.
#include "model.h"

#include <algorithm>
#include <cstring>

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
        // A feature's bounds lie within the extent, which was made from them.
        const int c0 = Column(b.SW.La), c1 = std::max(c0, Column(b.NE.La));
        const int r0 = Row(b.SW.Fi), r1 = Row(b.NE.Fi);
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c) buckets_[size_t(r) * kSize + size_t(c)].push_back(i);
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

GeoRect FeatureBounds(const Feature& f) {
    GeoRect r{{0, 0}, {-1, -1}};
    switch (f.metricsType) {
        case egtPoint:
            Extend(r, f.point);
            break;
        case egt3DPoints:
            for (const Point3D& p : f.points3d) Extend(r, p.p);
            break;
        case egtLines:
        case egtAreas:
            for (const Part& part : f.parts)
                for (const Chain& c : part.chains)
                    for (const GeoPoint& p : c.points) Extend(r, p);
            break;
        default:
            break;
    }
    return r;
}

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
