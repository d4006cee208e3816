// The in-memory model: lookups, bounds, the spatial index and the
// finishing pass that the readers run once per data set.
//
// Bounds are plain rectangles in nrm; cells never cross the 180-degree
// meridian in the data this stand-in reads, so no wrapping is handled here.
#include "model.h"

#include <algorithm>
#include <cstring>

#include "platform/oleauto.h"

namespace chartengine {

const AttributeValue* Feature::Find(LONG attributeCode) const {
    auto it = std::lower_bound(attributes.begin(), attributes.end(), attributeCode,
                               [](const AttributeValue& a, LONG c) { return a.code < c; });
    return it != attributes.end() && it->code == attributeCode ? &*it : nullptr;
}

bool IsEmpty(const GeoRect& r) { return r.SW.Fi > r.NE.Fi || r.SW.La > r.NE.La; }

void Extend(GeoRect& r, const GeoPoint& p) {
    if (IsEmpty(r)) {
        r = {p, p};
        return;
    }
    r.SW.La = std::min(r.SW.La, p.La);
    r.SW.Fi = std::min(r.SW.Fi, p.Fi);
    r.NE.La = std::max(r.NE.La, p.La);
    r.NE.Fi = std::max(r.NE.Fi, p.Fi);
}

void Extend(GeoRect& r, const GeoRect& other) {
    if (IsEmpty(other)) return;
    Extend(r, other.SW);
    Extend(r, other.NE);
}

bool Meets(const GeoRect& a, const GeoRect& b) {
    if (IsEmpty(a) || IsEmpty(b)) return false;
    return a.SW.La <= b.NE.La && b.SW.La <= a.NE.La && a.SW.Fi <= b.NE.Fi && b.SW.Fi <= a.NE.Fi;
}

// --- spatial index ----------------------------------------------------------

int SpatialIndex::Column(LONG la) const {
    const double c = (double(la) - extent_.SW.La) / cellLa_;
    return std::clamp(int(c), 0, kSize - 1);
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
    cellLa_ = std::max(1.0, (double(extent.NE.La) - extent.SW.La + 1) / kSize);
    cellFi_ = std::max(1.0, (double(extent.NE.Fi) - extent.SW.Fi + 1) / kSize);
    for (size_t i = 0; i < features.size(); ++i) {
        const GeoRect& b = features[i].bounds;
        if (IsEmpty(b)) continue;
        const int c0 = Column(b.SW.La), c1 = Column(b.NE.La), r0 = Row(b.SW.Fi), r1 = Row(b.NE.Fi);
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c) buckets_[size_t(r) * kSize + size_t(c)].push_back(i);
    }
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
