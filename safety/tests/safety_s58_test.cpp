// The safety check end to end on the S-58 cells, against an independent
// answer to the same question from GDAL/OGR with GEOS: the objects whose
// geometry meets the zone.  Objects closer to the zone's outline than a few
// mask pixels are left out of the comparison (the masks follow GDI's fill
// rules pixel by pixel, GEOS is exact), and so are objects whose geometry
// GDAL could not assemble (the cells are damaged on purpose).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "SafetyFixture.h"
#include "testsupport/require_test_data.h"

#include <cpl_error.h>  // after the platform headers: GDAL's TRUE and FALSE are macros
#include <gdal.h>
#include <ogr_api.h>

using namespace safetytest;

// These tests read the S-58 cells: without them none runs.
const bool kS58Required = testsupport::RequireTestData({testsupport::S58Folder()});
using namespace enginetest;

// GDAL's S-57 reader loses a copy of a file name when an update sequence is
// broken (the cell AA500010 is broken on purpose): not ours to free.  GDAL
// has no frame pointers, so the leak is matched by its library.
extern "C" const char* __lsan_default_suppressions() { return "leak:libgdal\n"; }

namespace {

struct Box {
    double west, south, east, north;
};

// The cell's extent from its coverage areas (or all layers).
Box CellExtent(GDALDatasetH ds) {
    Box b{1e9, 1e9, -1e9, -1e9};
    for (int i = 0; i < GDALDatasetGetLayerCount(ds); ++i) {
        OGRLayerH layer = GDALDatasetGetLayer(ds, i);
        if (std::string(OGR_L_GetName(layer)) != "M_COVR") continue;
        OGREnvelope e;
        if (OGR_L_GetExtent(layer, &e, TRUE) != OGRERR_NONE) continue;
        b = {std::min(b.west, e.MinX), std::min(b.south, e.MinY), std::max(b.east, e.MaxX), std::max(b.north, e.MaxY)};
    }
    return b;
}

struct Comparison {
    int compared = 0, mismatches = 0;
    std::vector<std::string> report;
};

void Compare(const std::string& cell, GDALDatasetH ds, const Box& zone, Comparison* out) {
    // Engine side: own ship in the middle, the zone clockwise on a north-up chart.
    ComPtr<IGeoDatabase> db = OpenDatabase(cell);
    ASSERT_TRUE(db);
    const Deg own{(zone.south + zone.north) / 2, (zone.west + zone.east) / 2};
    const GeoPoint ownNrm = Nrm(own);
    auto s = MakeSafety(db.get(), &ownNrm,
                        Zone({{zone.north, zone.west}, {zone.north, zone.east}, {zone.south, zone.east},
                              {zone.south, zone.west}}));
    std::set<std::string> found;
    for (const Found& f : Dangers(s.get())) found.insert(f.lnam);

    // GDAL/OGR side.
    char wkt[512];
    std::snprintf(wkt, sizeof wkt, "POLYGON ((%.9f %.9f, %.9f %.9f, %.9f %.9f, %.9f %.9f, %.9f %.9f))", zone.west,
                  zone.north, zone.east, zone.north, zone.east, zone.south, zone.west, zone.south, zone.west, zone.north);
    OGRGeometryH poly = nullptr;
    char* text = wkt;
    ASSERT_EQ(OGR_G_CreateFromWkt(&text, nullptr, &poly), OGRERR_NONE);
    OGRGeometryH ring = OGR_G_Boundary(poly);
    const double margin = 3.0 * std::max(zone.east - zone.west, zone.north - zone.south) / 1023.0;
    for (int i = 0; i < GDALDatasetGetLayerCount(ds); ++i) {
        OGRLayerH layer = GDALDatasetGetLayer(ds, i);
        const std::string name = OGR_L_GetName(layer);
        if (name == "DSID") continue;
        OGR_L_ResetReading(layer);
        while (OGRFeatureH f = OGR_L_GetNextFeature(layer)) {
            OGRGeometryH g = OGR_F_GetGeometryRef(f);
            const std::string lnam = OGR_F_GetFieldAsString(f, OGR_F_GetFieldIndex(f, "LNAM"));
            if (g && !OGR_G_IsEmpty(g) && OGR_G_IsValid(g) && OGR_G_Distance(g, ring) >= margin) {
                const bool expected = OGR_G_Intersects(g, poly);
                ++out->compared;
                if (expected != (found.count(lnam) > 0)) {
                    ++out->mismatches;
                    out->report.push_back(cell + " " + name + " " + lnam + (expected ? " missed" : " extra"));
                }
            }
            OGR_F_Destroy(f);
        }
    }
    OGR_G_DestroyGeometry(ring);
    OGR_G_DestroyGeometry(poly);
}

TEST(SafetyS58, DangersAreTheObjectsMeetingTheZone) {
    GDALAllRegister();
    CPLSetErrorHandler(CPLQuietErrorHandler);
    Comparison total;
    int cells = 0;
    for (const std::string& cell : S58Cells()) {
        const char* options[] = {"UPDATES=APPLY", "LNAM_REFS=ON", "SPLIT_MULTIPOINT=OFF", nullptr};
        GDALDatasetH ds = GDALOpenEx(cell.c_str(), GDAL_OF_VECTOR, nullptr, options, nullptr);
        if (!ds) continue;  // the two cells the driver refuses
        const Box b = CellExtent(ds);
        if (b.west < b.east && b.south < b.north) {
            const double w = b.east - b.west, h = b.north - b.south;
            // Two zones well inside the cell: its middle, and one off to the north-east.
            const Box zones[] = {{b.west + 0.35 * w, b.south + 0.35 * h, b.west + 0.65 * w, b.south + 0.65 * h},
                                 {b.west + 0.55 * w, b.south + 0.5 * h, b.west + 0.8 * w, b.south + 0.8 * h}};
            for (const Box& z : zones) Compare(cell, ds, z, &total);
            ++cells;
        }
        GDALClose(ds);
    }
    for (const std::string& line : total.report) ADD_FAILURE() << line;
    EXPECT_GE(cells, 30);
    EXPECT_GT(total.compared, 2000);
    EXPECT_EQ(total.mismatches, 0);
}

}  // namespace

// The dangers of the S-58 cells with every measured value, pinned bit for
// bit: the masks, the measuring and their speed-ups must not move a single
// distance, course or sector.  The digest is FNV-1a over the lists as text
// with hexadecimal doubles; a new digest means changed answers, not noise.
TEST(SafetyS58, DistancesAndCoursesArePinned) {
    GDALAllRegister();
    CPLSetErrorHandler(CPLQuietErrorHandler);
    std::string text;
    int dangers = 0;
    for (const std::string& cell : S58Cells()) {
        GDALDatasetH ds = GDALOpenEx(cell.c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
        if (!ds) continue;
        const Box b = CellExtent(ds);
        GDALClose(ds);
        if (!(b.west < b.east && b.south < b.north)) continue;
        ComPtr<IGeoDatabase> db = OpenDatabase(cell);
        ASSERT_TRUE(db);
        const double w = b.east - b.west, h = b.north - b.south;
        struct Setup {
            Box zone;
            Deg own;
        };
        const Setup setups[] = {
            {{b.west + 0.35 * w, b.south + 0.35 * h, b.west + 0.65 * w, b.south + 0.65 * h},
             {b.south + 0.5 * h, b.west + 0.5 * w}},
            {{b.west + 0.55 * w, b.south + 0.5 * h, b.west + 0.8 * w, b.south + 0.8 * h},
             {b.south + 0.2 * h, b.west + 0.3 * w}},  // own ship outside the zone
        };
        for (const Setup& su : setups) {
            const Box& z = su.zone;
            const GeoPoint own = Nrm(su.own);
            auto s = MakeSafety(db.get(), &own,
                                Zone({{z.north, z.west}, {z.north, z.east}, {z.south, z.east}, {z.south, z.west}}));
            text += cell.substr(cell.find_last_of('/') + 1) + "\n";
            for (const Found& f : Dangers(s.get())) {
                char line[160];
                std::snprintf(line, sizeof line, "%s %d %d %a %a", f.lnam.c_str(), int(f.classCode), int(f.measured),
                              f.distance, f.course);
                text += line;
                for (LONG v : f.sectors) text += " " + std::to_string(v);
                text += " |";
                for (ULONG v : f.indices) text += " " + std::to_string(v);
                text += "\n";
                ++dangers;
            }
        }
    }
    std::uint64_t digest = 1469598103934665603ull;
    for (unsigned char c : text) digest = (digest ^ c) * 1099511628211ull;
    if (const char* path = std::getenv("ZL_DANGERS_DUMP")) {
        if (FILE* f = std::fopen(path, "w")) {
            std::fputs(text.c_str(), f);
            std::fclose(f);
        }
    }
    EXPECT_EQ(dangers, 897);
    EXPECT_EQ(digest, 0x7da4c903d9297506ull) << "set ZL_DANGERS_DUMP=<file> to write the lists out";
}
