// The chart engine stand-in's in-memory model: a data set (one chart cell)
// with its feature objects, their typed attributes, geometry made of edges
// (chains), relations, and a spatial index over the objects' bounds.
//
// Everything here is built once when a cell or fixture is loaded and never
// changed afterwards, so the COM objects may read it from any thread
// without a lock.  Positions are `nrm` (interfaces/geo.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "interfaces/chartengine.h"
#include "platform/owners.h"

namespace chartengine {

// One attribute value, typed as the engine hands it out (GeoAttributeType).
struct AttributeValue {
    LONG code = 0;
    GeoAttributeType type = GDB_ATTR_TEXT;
    LONG integer = 0;                 // GDB_ATTR_ENUM, GDB_ATTR_INTEGER
    double real = 0.0;                // GDB_ATTR_FLOAT
    std::vector<WORD> list;           // GDB_ATTR_LIST
    std::string text;                 // GDB_ATTR_TEXT, UTF-8 (as GDAL and JSON hand it over)
};

// A run of points that comes from one edge (or the whole ring or polyline
// when the geometry has no edges).
struct Chain {
    std::vector<GeoPoint> points;
    ULONG flags = TMM_CHAIN_SHARED_EDGE;  // TMM_CHAIN_SHARED_EDGE, GDB_CHAIN_NOT_BOUNDARY
    ULONG edge = 0;                       // edge record number, 0 = none
    BYTE quality = 0;                     // QUAPOS of the edge
};

// A polyline (lines) or ring (areas): its chains in order; the points of
// consecutive chains meet (each chain holds both of its end points).
struct Part {
    std::vector<Chain> chains;
};

struct Point3D {
    GeoPoint p;
    double z;
};

struct Feature {
    ULONG rcid = 0;               // record number: Data1 of the GUID
    LONG classCode = 0;           // OBJL
    LONG metricsType = 0;         // egtPoint, egtLines, egtAreas, egt3DPoints; 0 = no geometry
    WORD agency = 0;              // LNAM parts
    ULONG fidn = 0;
    WORD fids = 0;
    LONG version = 1;
    ULONG flags = 0;              // GDB_OBJFLAG_*
    std::vector<AttributeValue> attributes;  // ascending code
    GeoPoint point{};             // egtPoint
    BYTE pointQuality = 0;        // QUAPOS of the node
    std::vector<Point3D> points3d;  // egt3DPoints
    std::vector<Part> parts;      // egtLines, egtAreas
    GeoRect bounds{{0, 0}, {-1, -1}};  // empty when no geometry
    std::vector<size_t> slaves;   // indices of this data set's features
    std::vector<size_t> masters;
    std::vector<size_t> peers;

    const AttributeValue* Find(LONG attributeCode) const;
    bool HasGeometry() const { return metricsType != 0; }
};

// A shared edge: its points (end nodes included) and the features using it.
struct Edge {
    ULONG rcid = 0;
    std::vector<GeoPoint> points;
    BYTE quality = 0;
    std::vector<size_t> users;
};

// Grid of buckets over a data set's bounds; each bucket lists the features
// whose bounds meet it.
class SpatialIndex {
public:
    void Build(const std::vector<Feature>& features, const GeoRect& extent);
    // Calls f(index) once for each feature whose bounds meet `rect`; the
    // caller still tests the exact bounds.
    template <class F>
    void Visit(const GeoRect& rect, std::vector<std::uint8_t>& seen, F&& f) const;

private:
    int Column(LONG la) const;
    int Row(LONG fi) const;
    // The column ranges [first, last] of the rectangle's part in the extent
    // (none, one, or two when it reaches in from both ends).
    int Columns(const GeoRect& rect, int (*out)[2]) const;
    static constexpr int kSize = 32;
    GeoRect extent_{};
    double cellLa_ = 1, cellFi_ = 1;
    std::vector<std::vector<size_t>> buckets_;  // kSize * kSize
    std::vector<size_t> unplaced_;              // features outside the extent
};

struct DataSetModel {
    std::string name;             // base name, e.g. "AA5C1ABI"
    std::string fileName;         // e.g. "AA5C1ABI.000"
    std::string path;
    GUID guid{};
    GUID topic = GUID_PelagonTopic;
    bool ownTopic = false;        // the topic is the data set's own, not the database's
    GeoDataSetDescription description{};
    std::vector<zl::Variant> header;  // GDB_DSHDR_COUNT entries
    LONG updatesApplied = 0;
    ULONG scale = 0;              // compilation scale
    LONG level = 0;
    GeoRect bounds{{0, 0}, {-1, -1}};
    std::vector<Feature> features;  // ascending rcid
    std::vector<Edge> edges;        // ascending rcid
    std::vector<size_t> boundaries;  // coverage areas (M_COVR with CATCOV 1)
    std::vector<AttributeValue> attributes;  // data set attributes (meta values)
    std::vector<std::string> picturesFolders;  // where picture and text files are found
    SpatialIndex index;

    DataSetModel() = default;
    DataSetModel(const DataSetModel&) = delete;
    DataSetModel& operator=(const DataSetModel&) = delete;

    const Feature* FindFeature(ULONG rcid) const;
    size_t FeatureIndex(const Feature* f) const { return size_t(f - features.data()); }
    const Edge* FindEdge(ULONG rcid) const;
    GUID ObjectGuid(const Feature& f) const;
    GUID EdgeGuid(ULONG edgeRcid) const;
    // Sorts, computes bounds, links edges to users, builds the index, fills
    // the description record and header shape.  Called once by the readers.
    void Finish();
};

using DataSetPtr = std::shared_ptr<const DataSetModel>;

// Data set GUID for a name: eight zero bytes, then up to eight characters.
GUID DataSetGuidForName(const std::string& name);
// The data set GUID of any object GUID (first eight bytes zeroed).
GUID DataSetGuidOf(const GUID& objectGuid);

// Bounds helpers.  A rectangle's longitudes run eastward from SW.La to NE.La
// (across the 180-degree meridian when SW.La > NE.La); one with SW.Fi > NE.Fi
// is empty.  Extend grows a bound by the shorter way round.
bool IsEmpty(const GeoRect& r);
void Extend(GeoRect& r, const GeoPoint& p);
void Extend(GeoRect& r, const GeoRect& other);
bool Meets(const GeoRect& a, const GeoRect& b);
// The bounds of a feature's geometry as it is drawn: its latitudes from the
// smallest to the largest, its longitudes the shortest eastward run that
// holds every point and every leg (a leg runs the shorter way round from one
// point to the next, an area's ring closing from its last point to its
// first).  Legs that go all round the globe give the whole circle
// (SW.La 0x80000000, NE.La 0x7FFFFFFF).  Empty for no geometry.
GeoRect FeatureBounds(const Feature& f);

template <class F>
void SpatialIndex::Visit(const GeoRect& rect, std::vector<std::uint8_t>& seen, F&& f) const {
    for (size_t i : unplaced_) f(i);
    if (buckets_.empty() || IsEmpty(rect) || !Meets(rect, extent_)) return;
    int columns[2][2];
    const int pieces = Columns(rect, columns);
    const int r0 = Row(rect.SW.Fi), r1 = Row(rect.NE.Fi);
    for (int p = 0; p < pieces; ++p) {
        for (int r = r0; r <= r1; ++r) {
            for (int c = columns[p][0]; c <= columns[p][1]; ++c) {
                for (size_t i : buckets_[size_t(r) * kSize + size_t(c)]) {
                    if (seen[i]) continue;
                    seen[i] = 1;
                    f(i);
                }
            }
        }
    }
}

}  // namespace chartengine
