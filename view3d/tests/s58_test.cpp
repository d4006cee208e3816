// The scene builder on a cell of the IHO S-58 test set, read through the
// chart engine stand-in, with GDAL's own reading of the same cell as the
// reference for what reaches the builder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "SceneBuilder.h"
#include "chartengine/chartengine.h"
#include "platform/com_ptr.h"
#include "platform/owners.h"
#include "testsupport/chart_depths.h"
#include "testsupport/require_test_data.h"
#include "testsupport/test_data.h"
// After our headers: GDAL defines TRUE and FALSE as macros.
#include <cpl_error.h>
#include <gdal.h>
#include <ogr_api.h>

namespace view3d {
namespace {

std::string CellPath() {
    return testsupport::S58Folder() + "/AA400012/AA400012/ENC_ROOT/AA400012.000";
}
const bool kCellRequired = testsupport::RequireTestData({CellPath()});

// GDAL's count of sounding points and land-area rings in the cell.
void GdalCounts(const std::string& path, size_t& soundings, size_t& rings) {
    GDALAllRegister();
    CPLSetErrorHandler(CPLQuietErrorHandler);
    const char* options[] = {"UPDATES=APPLY", "SPLIT_MULTIPOINT=OFF", "ADD_SOUNDG_DEPTH=OFF", nullptr};
    GDALDatasetH ds = GDALOpenEx(path.c_str(), GDAL_OF_VECTOR, nullptr, options, nullptr);
    ASSERT_NE(ds, nullptr);
    soundings = rings = 0;
    for (const char* name : {"SOUNDG", "LNDARE"}) {
        OGRLayerH layer = GDALDatasetGetLayerByName(ds, name);
        if (!layer) continue;
        while (OGRFeatureH f = OGR_L_GetNextFeature(layer)) {
            OGRGeometryH g = OGR_F_GetGeometryRef(f);
            const std::string type = g ? OGR_G_GetGeometryName(g) : "";
            const bool soundg = std::string(name) == "SOUNDG";  // land areas may also be points
            if (soundg && type == "MULTIPOINT") soundings += size_t(OGR_G_GetGeometryCount(g));
            if (soundg && type == "POINT") soundings += 1;
            if (type == "POLYGON") rings += size_t(OGR_G_GetGeometryCount(g));
            if (type == "MULTIPOLYGON")
                for (int k = 0; k < OGR_G_GetGeometryCount(g); ++k)
                    rings += size_t(OGR_G_GetGeometryCount(OGR_G_GetGeometryRef(g, k)));
            OGR_F_Destroy(f);
        }
    }
    GDALClose(ds);
}

TEST(S58SceneTest, BuildsTheSeaFloorOfACellThroughTheChartEngine) {
    const std::string cell = CellPath();
    ComPtr<IGeoDatabase> database;
    ASSERT_EQ(chartengine::CreateGeoDatabase(nullptr, IGeoDatabase::iid, database.put_void()), S_OK);
    const zl::Bstr label = zl::Bstr::FromUtf8(cell);
    ASSERT_EQ(database->Initialize(label.get()), S_OK) << cell;
    testsupport::ChartDepths depths;
    ASSERT_TRUE(testsupport::GatherChartDepths(database.get(), depths));

    size_t gdalSoundings = 0, gdalRings = 0;
    GdalCounts(cell, gdalSoundings, gdalRings);
    EXPECT_EQ(depths.soundings.size(), gdalSoundings);
    EXPECT_EQ(depths.landCounts.size(), gdalRings);
    ASSERT_GT(depths.soundings.size(), 50u);
    ASSERT_GT(depths.landCounts.size(), 0u);

    const Gr32_Geo_t geo{20000.0, depths.area.nw.lat, 1.0};
    SceneData scene{};
    ASSERT_EQ(BuildScene(int32_t(depths.soundings.size()), depths.soundings.data(), int32_t(depths.landCounts.size()),
                         int32_t(depths.landPoints.size()), depths.landCounts.data(), depths.landPoints.data(),
                         &depths.area, &geo, scene),
              0);
    EXPECT_GT(scene.amcol, 20);
    EXPECT_GT(scene.amrow, 20);
    double deepest = 0;
    for (const auto& s : depths.soundings) deepest = std::max(deepest, double(s.Depth));  // packed: read by value
    // Inverse-distance values stay within the soundings' range; land vertices count as depth 0.
    EXPECT_LE(scene.maxdep, deepest + 1e-6);
    EXPECT_GT(scene.maxdep, 0.5 * deepest);
    EXPECT_GT(scene.landAreas.runsUsed, 0);
    EXPECT_GT(scene.coastLines.runsUsed, 0);
    int known = 0;
    for (int k = 0; k < scene.amcol * scene.amrow; ++k) known += scene.cellHeights[k].known;
    EXPECT_GT(known, scene.amcol * scene.amrow / 2);
    SceneDataFree(scene);
}

}  // namespace
}  // namespace view3d
