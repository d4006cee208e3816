// Chart, plan and palette objects: raster rectangles against the generator's
// image, plans, sibling plans, palettes and the plan under a pixel.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>

#include "TesselDatabase.h"
#include "TesselFixture.h"
#include "TesselStorage.h"

namespace {

// Fixture for the chart tests. SetUp builds a database from the inputs "A" and "B", then opens
// chart GB1234A. A fatal ASSERT in SetUp stops gtest before the test body runs, so the bodies use
// both members without null checks.
class ChartTest : public ::testing::Test, public TesselFixture {
protected:
    void SetUp() override {
        database = MakeDatabase({"A", "B"}, true);
        ASSERT_TRUE(database);
        chart = Chart("GB1234A");
        ASSERT_TRUE(chart);
    }
    // Converts the ANSI id to a BSTR and asks the database for the chart. Any result other than
    // S_OK yields null, including S_FALSE. As then queries the object for ITesselChart, which can
    // also give null.
    ComPtr<ITesselChart> Chart(const char* id) {
        ComPtr<IUnknown> u;
        zl::Bstr b = zl::Bstr::FromAnsi(id);
        if (database->GetChartByID(b.get(), u.put()) != S_OK) return nullptr;
        return As<ITesselChart>(u.get());
    }
    // Same pattern, but by plan index. An index outside the plan count returns E_INVALIDARG (see
    // DescriptionPlansAndUpdatedTiles), so the helper yields null for it.
    ComPtr<ITesselPlan> Plan(ITesselChart* c, LONG index) {
        ComPtr<IUnknown> u;
        if (c->GetPlanByIndex(index, u.put()) != S_OK) return nullptr;
        return As<ITesselPlan>(u.get());
    }
    ComPtr<ITesselDatabase> database;
    ComPtr<ITesselChart> chart;
};

// The generator's pixel of the chart (seed 0) at full resolution; tiles 1 and 4 are updated.
BYTE Expected(LONG x, LONG y, bool low, bool updates) {
    // The low-resolution view is 128 by 128, and each pixel samples the full image at six times
    // its coordinates: low pixel (10, 20) reads full pixel (60, 120). Pixels outside the view are
    // 0.
    if (low) return x < 0 || y < 0 || x >= 128 || y >= 128 ? 0 : hcrfgen::Pixel(0, x * 6, y * 6);
    // The full-resolution image is 384 by 256, and anything outside it is 0.
    if (x < 0 || y < 0 || x >= 384 || y >= 256) return 0;
    // Tiles are 128-pixel squares in three columns, so pixel (200, 150) is row 1, column 1, which
    // makes it tile 4. This matches the six-entry list from GetUpdatedTiles.
    const int tile = (y / 128) * 3 + x / 128;
    // Updated pixels are expected only when the caller asks for updates, which the raster test
    // does when hide is 0.
    return updates && (tile == 1 || tile == 4) ? hcrfgen::UpdatedPixel(0, x, y) : hcrfgen::Pixel(0, x, y);
}

// Each case is a rectangle with its low and hide flags. Several cases overhang the image, such as
// a negative left edge or a bottom-right corner past (384, 256), so the zero fill outside the
// image is checked too.
TEST_F(ChartTest, GetRasterMatchesTheSourceImage) {
    const struct {
        LONG left, top, right, bottom, low, hide;
    } cases[] = {
        {0, 0, 384, 256, 0, 1},     {0, 0, 384, 256, 0, 0}, {-10, 100, 300, 200, 0, 0}, {120, 5, 260, 140, 0, 1},
        {0, 0, 128, 128, 1, 0},     {-3, 60, 140, 131, 1, 0}, {380, 250, 400, 270, 0, 0},
    };
    for (const auto& c : cases) {
        zl::Variant v;
        // The argument order is left, top, right, bottom, low, hide, then the [out] VARIANT.
        ASSERT_EQ(chart->GetRaster(c.left, c.top, c.right, c.bottom, c.low, c.hide, v.put()), S_OK);
        ASSERT_EQ(v.vt(), VT_ARRAY | VT_UI1);
        const LONG w = c.right - c.left, h = c.bottom - c.top;
        // Every case returns width times height bytes, even when part of the rectangle lies
        // outside the image. The first case gives 384 * 256 = 98304.
        ASSERT_EQ(ArrayCount(v), size_t(w * h));
        const BYTE* p = ArrayData<BYTE>(v);
        int wrong = 0;
        // Rows are stored bottom-up. For {-10, 100, 300, 200}, w = 310 and h = 100, so row y = 100
        // starts at 310 * 99 = 30690, the array's last row.
        for (LONG y = c.top; y < c.bottom; ++y)
            for (LONG x = c.left; x < c.right; ++x)
                wrong += p[w * (h - 1 - (y - c.top)) + (x - c.left)] != Expected(x, y, c.low != 0, c.hide == 0);
        // Mismatches are counted so that a bad case gives one failure message, not thousands.
        EXPECT_EQ(wrong, 0) << c.left << "," << c.top << " low " << c.low << " hide " << c.hide;
    }
}

TEST_F(ChartTest, GetRasterChecksItsRectangle) {
    zl::Variant v;
    // A zero-width rectangle is refused, and the next line refuses a zero-height one.
    EXPECT_EQ(chart->GetRaster(5, 0, 5, 10, 0, 0, v.put()), E_INVALIDARG);
    EXPECT_EQ(chart->GetRaster(0, 7, 10, 7, 0, 0, v.put()), E_INVALIDARG);
    // A raster that no array can hold is E_ACCESSDENIED, its product never wrapped.
    EXPECT_EQ(chart->GetRaster(-2000000000, -2000000000, 2000000000, 2000000000, 0, 0, v.put()), E_ACCESSDENIED);
    // 70000 * 70000 is 4.9e9 bytes, above 2^32, and is also refused.
    EXPECT_EQ(chart->GetRaster(0, 0, 70000, 70000, 0, 0, v.put()), E_ACCESSDENIED);
    // A large view that can be had is handed out whole (here past 256 MiB).
    {
        zl::Variant large;
        // 16500 * 16500 is 272,250,000 bytes, which is more than 256 MiB (268,435,456).
        ASSERT_EQ(chart->GetRaster(0, 0, 16500, 16500, 0, 1, large.put()), S_OK);
        EXPECT_EQ(ArrayCount(large), size_t(16500) * 16500);
        // Index 16500 * 16499 is the first byte of the array's last row. Because rows run
        // bottom-up, that byte is image pixel (0, 0).
        EXPECT_EQ(ArrayData<BYTE>(large)[size_t(16500) * 16499], hcrfgen::Pixel(0, 0, 0));  // top-left, last row
    }
    // A null [out] pointer gives E_POINTER.
    EXPECT_EQ(chart->GetRaster(0, 0, 1, 1, 0, 0, nullptr), E_POINTER);
    // Two rows: the lower one first.
    ASSERT_EQ(chart->GetRaster(0, 0, 1, 2, 0, 1, v.put()), S_OK);
    EXPECT_EQ(ArrayData<BYTE>(v)[0], hcrfgen::Pixel(0, 0, 1));
    EXPECT_EQ(ArrayData<BYTE>(v)[1], hcrfgen::Pixel(0, 0, 0));
    // Wholly outside: all zero.
    zl::Variant out;
    // A 10 by 4 rectangle far beyond the image is not an error. It still comes back as 40 bytes.
    ASSERT_EQ(chart->GetRaster(5000, 5000, 5010, 5004, 0, 0, out.put()), S_OK);
    for (size_t i = 0; i < ArrayCount(out); ++i) EXPECT_EQ(ArrayData<BYTE>(out)[i], 0);
}

TEST_F(ChartTest, DescriptionPlansAndUpdatedTiles) {
    zl::Variant d;
    ASSERT_EQ(chart->get_Description(d.put()), S_OK);
    // The chart description comes back as an array whose element is one 756-byte record.
    EXPECT_EQ(ArrayElementSize(d), 756u);
    LONG plans = 0;
    ASSERT_EQ(chart->get_PlansNumber(&plans), S_OK);
    EXPECT_EQ(plans, 3);
    zl::Variant tiles;
    ASSERT_EQ(chart->GetUpdatedTiles(tiles.put()), S_OK);
    // Six entries cover the 3 by 2 grid of 128-pixel tiles over the 384 by 256 image. Tiles 1 and
    // 4 are flagged, as Expected assumes.
    ASSERT_EQ(ArrayCount(tiles), 6u);
    const LONG expected[6] = {0, 1, 0, 0, 1, 0};
    EXPECT_TRUE(std::equal(expected, expected + 6, ArrayData<LONG>(tiles)));
    ComPtr<IUnknown> u;
    // Index 3 equals the plan count, so both ends of the valid range 0..2 are checked here and on
    // the next line.
    EXPECT_EQ(chart->GetPlanByIndex(3, u.put()), E_INVALIDARG);
    EXPECT_EQ(chart->GetPlanByIndex(-1, u.put()), E_INVALIDARG);
    ComPtr<IUnknown> volume;
    ASSERT_EQ(chart->GetVolume(1, volume.put()), S_OK);
    zl::Bstr name;
    // The HRESULT of get_VolumeName is not checked; only the returned name is compared.
    As<ITesselVolume>(volume.get())->get_VolumeName(name.put());
    EXPECT_EQ(name.ansi(), "HCRF_B;20040115;UPDATE01");
    zl::Bstr id;
    ASSERT_EQ(chart->get_ChartID(id.put()), S_OK);
    EXPECT_EQ(id.ansi(), "GB1234A");
    // A container without connection points.
    auto cpc = As<IConnectionPointContainer>(chart.get());
    ASSERT_TRUE(cpc);
    // The out pointer is preset to a non-null value to show that FindConnectionPoint clears it
    // even when it fails.
    IConnectionPoint* cp = reinterpret_cast<IConnectionPoint*>(1);
    EXPECT_EQ(cpc->FindConnectionPoint(IDispatch::iid, &cp), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(cp, nullptr);
    ComPtr<IEnumConnectionPoints> points;
    ASSERT_EQ(cpc->EnumConnectionPoints(points.put()), S_OK);
    IConnectionPoint* first = nullptr;
    // The enumerator is empty, so asking for one element gives S_FALSE. A null fetched-count is
    // permitted when only one element is requested.
    EXPECT_EQ(points->Next(1, &first, nullptr), S_FALSE);
}

TEST_F(ChartTest, PlanObjectsConvertAndKeepTheirChart) {
    auto plan = Plan(chart.get(), 2);
    ASSERT_TRUE(plan);
    // Releasing the fixture's reference means the owner returned next is reachable only through
    // the plan's own reference.
    chart = nullptr;  // the plan keeps its chart
    ComPtr<IUnknown> owner;
    ASSERT_EQ(plan->get_Owner(owner.put()), S_OK);
    ASSERT_TRUE(owner);
    LONG subs = 0, scale = 0;
    ASSERT_EQ(plan->get_SubPlansNumber(&subs), S_OK);
    EXPECT_EQ(subs, 2);
    ASSERT_EQ(plan->get_Scale(&scale), S_OK);
    EXPECT_EQ(scale, 5000);
    // The main plan's corners map onto the raster's corners (linear sets from the generator).
    auto main = Plan(As<ITesselChart>(owner.get()).get(), 0);
    LONG x, y;
    // The first argument is the sub-plan. The mapping behaves as x = (lon + 2) * 256 and y = (51 -
    // lat) * 256, so (-2, 51) lands on pixel (0, 0).
    ASSERT_EQ(main->Geo2Map(0, 0, -2.0, 51.0, &x, &y), S_OK);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    // (-0.5, 50) would give exactly (384, 256), one pixel past the raster. The 1e-9 nudges keep
    // both values just under those limits, so the result is the last pixel, (383, 255).
    ASSERT_EQ(main->Geo2Map(0, 0, -0.5 - 1e-9, 50.0 + 1e-9, &x, &y), S_OK);
    EXPECT_EQ(x, 383);
    EXPECT_EQ(y, 255);
    double lon, lat;
    // Inverting the same mapping: lon = -2 + 192 / 256 = -1.25 and lat = 51 - 128 / 256 = 50.5.
    ASSERT_EQ(main->Map2Geo(0, 0, 192, 128, &lon, &lat), S_OK);
    EXPECT_NEAR(lon, -1.25, 1e-9);
    EXPECT_NEAR(lat, 50.5, 1e-9);
    zl::Variant c;
    // Coefficient set 5 does not exist. Set 1 has 26 values, which the script test confirms are
    // doubles.
    EXPECT_EQ(main->get_Coefficients(0, 5, c.put()), E_INVALIDARG);
    ASSERT_EQ(main->get_Coefficients(0, 1, c.put()), S_OK);
    EXPECT_EQ(ArrayCount(c), 26u);
    // The arguments are latitude then longitude for each corner. This box lies inside the plan's
    // -2..-0.5 by 50..51 extent, while the next box lies east of it.
    EXPECT_EQ(main->RectInCover(50.2, -1.8, 50.3, -1.7), S_OK);
    EXPECT_EQ(main->RectInCover(50, 5, 51, 6), S_FALSE);
    // Round the globe, edges less than half an nrm unit short of 360 degrees
    // apart (one meridian once rounded, 180 or 90 W, far from the plan).
    EXPECT_EQ(main->RectInCover(50.2, -180, 50.3, 179.99999999), S_OK);
    EXPECT_EQ(main->RectInCover(50.2, -90.00000001, 50.3, 269.99999998), S_OK);
}

TEST_F(ChartTest, EmptyMainPlanStandsInForItsSiblings) {
    // Chart GB0002 has an empty main plan, so its main-plan calls report "no value" results rather
    // than errors.
    auto mark = Chart("GB0002");
    ASSERT_TRUE(mark);
    zl::Variant metrics;
    // With no metrics, the call returns S_FALSE and a VT_NULL variant, not an empty array.
    EXPECT_EQ(mark->get_Metrics(metrics.put()), S_FALSE);
    EXPECT_EQ(metrics.vt(), VT_NULL);
    auto main = Plan(mark.get(), 0);
    ASSERT_TRUE(main);
    LONG subs = -1, x, y, scale = 0;
    // The count is still written as 0 even though the HRESULT is S_FALSE.
    EXPECT_EQ(main->get_SubPlansNumber(&subs), S_FALSE);
    EXPECT_EQ(subs, 0);
    EXPECT_EQ(main->Geo2Map(0, 0, 0, 50, &x, &y), S_FALSE);
    // For "no value", Geo2Map writes the largest LONG, 0x7FFFFFFF, into its outputs.
    EXPECT_EQ(x, 0x7FFFFFFF);
    zl::Variant d;
    // The description is still available for the empty plan.
    EXPECT_EQ(main->get_Description(0, d.put()), S_OK);
    // Plans 1 and 2 have different scales (1:10,000 and 1:5,000), so none
    // stands in for the main plan, and its scale is its own: the mark
    // carries none.
    zl::Variant siblings;
    EXPECT_EQ(mark->GetSiblingPlans(0, siblings.put()), S_FALSE);
    EXPECT_EQ(siblings.vt(), VT_NULL);
    ASSERT_EQ(main->get_Scale(&scale), S_OK);
    EXPECT_EQ(scale, 0);
    zl::Variant one;
    // A plan with no siblings but itself comes back as a single VT_I4, not a one-element array.
    ASSERT_EQ(mark->GetSiblingPlans(1, one.put()), S_OK);
    EXPECT_EQ(one.vt(), VT_I4);
    EXPECT_EQ(one.ptr()->lVal, 1);
    // No raster pixel belongs to plan 0.
    LONG plan = -1;
    EXPECT_EQ(mark->GetPlanByPoint(380, 5, &plan, nullptr), S_FALSE);
}

// This test uses the fixture class directly, without gtest's fixture, to open chart GB0777 from
// input "E".
TEST(SiblingPlans, PlansOfOneScaleThatShareTestPointsStandForTheMainPlan) {
    TesselFixture f;
    auto database = f.MakeDatabase({"E"}, true);
    ASSERT_TRUE(database);
    ComPtr<IUnknown> u;
    zl::Bstr id = zl::Bstr::FromAnsi("GB0777");
    ASSERT_EQ(database->GetChartByID(id.get(), u.put()), S_OK);
    auto chart = As<ITesselChart>(u.get());
    zl::Variant siblings;
    ASSERT_EQ(chart->GetSiblingPlans(0, siblings.put()), S_OK);
    ASSERT_EQ(siblings.vt(), VT_ARRAY | VT_I4);
    ASSERT_EQ(ArrayCount(siblings), 3u);
    // Siblings are listed in ascending plan order.
    EXPECT_EQ(std::vector<LONG>(ArrayData<LONG>(siblings), ArrayData<LONG>(siblings) + 3), (std::vector<LONG>{1, 2, 3}));
    ASSERT_EQ(chart->GetPlanByIndex(0, u.put()), S_OK);
    LONG scale = 0;
    ASSERT_EQ(As<ITesselPlan>(u.get())->get_Scale(&scale), S_OK);
    EXPECT_EQ(scale, 7500);  // the first sibling's
    zl::Variant none;
    // Plan index 4 is refused.
    EXPECT_EQ(chart->GetSiblingPlans(4, none.put()), E_INVALIDARG);
}

TEST_F(ChartTest, PlanByPointPrefersTheHighestPlan) {
    auto p2 = Plan(chart.get(), 2);
    LONG x, y;
    // A point inside plan 2's outline (50.5833N .. 50.6667N, 1.5W .. 1.333W).
    ASSERT_EQ(p2->Geo2Map(0, 0, -1.45, 50.6, &x, &y), S_OK);
    LONG plan = -1, sub = -1;
    // The point also lies in the main plan's raster area, yet plan 2 is reported.
    ASSERT_EQ(chart->GetPlanByPoint(x, y, &plan, &sub), S_OK);
    EXPECT_EQ(plan, 2);
    EXPECT_EQ(sub, 1);  // the later sub-plan of the same outline
    // A point covered only by plan 0 gives 0. A null sub-plan pointer is accepted.
    ASSERT_EQ(chart->GetPlanByPoint(380, 5, &plan, nullptr), S_OK);
    EXPECT_EQ(plan, 0);
    // A pixel off the raster belongs to no plan, so the result is S_FALSE.
    EXPECT_EQ(chart->GetPlanByPoint(-50, -50, &plan, nullptr), S_FALSE);
}

TEST_F(ChartTest, PalettesGiveColourReferences) {
    LONG count = 0;
    ASSERT_EQ(chart->get_PalettesNumber(&count), S_OK);
    ASSERT_GT(count, 0);
    ComPtr<IUnknown> u;
    // Index count is one past the last palette.
    EXPECT_EQ(chart->GetPaletteByIndex(count, u.put()), E_INVALIDARG);
    ASSERT_EQ(chart->GetPaletteByIndex(0, u.put()), S_OK);
    auto palette = As<ITesselPalette>(u.get());
    zl::Variant table;
    ASSERT_EQ(palette->get_Palette(table.put()), S_OK);
    // The palette has 256 entries of 4 bytes each.
    ASSERT_EQ(ArrayCount(table), 256u);
    ASSERT_EQ(ArrayElementSize(table), 4u);
    const BYTE* e = ArrayData<BYTE>(table);
    LONG colour = 0;
    for (LONG i : {0, 7, 255}) {
        ASSERT_EQ(palette->get_Colour(i, &colour), S_OK);
        // An entry's bytes are read as blue, green, red. The colour holds red in the low byte, so
        // entry bytes {0x10, 0x20, 0x30} give 0x00102030.
        EXPECT_EQ(DWORD(colour), DWORD(e[4 * i + 2]) | DWORD(e[4 * i + 1]) << 8 | DWORD(e[4 * i]) << 16);
    }
    EXPECT_EQ(palette->get_Colour(256, &colour), E_INVALIDARG);
    EXPECT_EQ(palette->get_Colour(-1, &colour), E_INVALIDARG);
    LONG type = 0;
    ASSERT_EQ(palette->get_PaletteType(&type), S_OK);
    ComPtr<IUnknown> byType;
    // The type read from palette 0 finds a palette through GetPaletteByType.
    ASSERT_EQ(chart->GetPaletteByType(type, byType.put()), S_OK);
    ComPtr<IUnknown> none;
    EXPECT_EQ(chart->GetPaletteByType(-12345, none.put()), E_INVALIDARG);
    zl::Variant d1, d2;
    ASSERT_EQ(palette->get_Description(d1.put()), S_OK);
    ASSERT_EQ(As<ITesselPalette>(byType.get())->get_Description(d2.put()), S_OK);
    // The 35 bytes compared make up the whole description element (see the script test), so both
    // lookups yield the same palette description.
    EXPECT_EQ(std::memcmp(ArrayData<BYTE>(d1), ArrayData<BYTE>(d2), 35), 0);
}

// A script reaches the chart, and through it a plan and a palette, late-bound:
// every member by name, numbers as a script types them, [out] values through
// the script's variables.
using ChartScript = ChartTest;
TEST_F(ChartScript, EveryMemberAsAScriptCallsIt) {
    using namespace zltest;
    // What the early-bound members answer, to compare with.
    LONG px = 0, py = 0, type = 0, colour = 0;
    ASSERT_EQ(Plan(chart.get(), 2)->Geo2Map(0, 0, -1.45, 50.6, &px, &py), S_OK);
    ComPtr<IUnknown> u;
    ASSERT_EQ(chart->GetPaletteByIndex(0, u.put()), S_OK);
    ASSERT_EQ(As<ITesselPalette>(u.get())->get_PaletteType(&type), S_OK);
    ASSERT_EQ(As<ITesselPalette>(u.get())->get_Colour(7, &colour), S_OK);

    auto c = As<IDispatch>(chart.get());
    ASSERT_TRUE(c);
    ComPtr<IDispatch> plan, main, palette;
    // This step check stores the returned object as IDispatch in *into. The step fails when the
    // result is not an object or does not support IDispatch.
    auto keep = [](ComPtr<IDispatch>* into) {
        return [into](ScriptOutcome& o) {
            *into = As<IDispatch>(IsObject(o.result.ptr()) ? o.result.ptr()->punkVal : nullptr);
            return bool(*into);
        };
    };
    // This check passes when the returned object answers QueryInterface for iid.
    auto is = [](const IID& iid) {
        return [&iid](ScriptOutcome& o) {
            ComPtr<IUnknown> p;
            return IsObject(o.result.ptr()) && o.result.ptr()->punkVal->QueryInterface(iid, p.put_void()) == S_OK;
        };
    };
    auto long_ = [](LONG v) { return [v](ScriptOutcome& o) { return IsLong(o.result.ptr(), v); }; };
    auto type_ = [](VARTYPE vt) { return [vt](ScriptOutcome& o) { return o.result.ptr()->vt == vt; }; };
    // a and b stand for the script's variables: they receive [out] values through Ref. They
    // persist across steps, so each check sees whatever the last call wrote.
    VARIANT a, b;
    VariantInit(&a);
    VariantInit(&b);
    auto longs = [&](LONG x, LONG y) { return [&, x, y](ScriptOutcome&) { return IsLong(&a, x) && IsLong(&b, y); }; };

    // Names appear in mixed case, such as PLANSNUMBER and getplanbypoint. Each spelling carries
    // the same number as its usual spelling.
    std::vector<ScriptStep> steps;
    steps.push_back({c.get(), "owner", 1, DISPATCH_PROPERTYGET, {}, S_OK, is(ITesselDatabase::iid)});
    steps.push_back({c.get(), "Description", 2, DISPATCH_PROPERTYGET, {}, S_OK,
                     [](ScriptOutcome& o) { return IsArray(o.result.ptr(), VT_ARRAY, 1, 756); }});
    steps.push_back({c.get(), "Metrics", 3, DISPATCH_PROPERTYGET, {}, S_OK, type_(VT_ARRAY | VT_R8)});
    steps.push_back({c.get(), "PLANSNUMBER", 4, DISPATCH_PROPERTYGET, {}, S_OK, long_(3)});
    steps.push_back({c.get(), "GetPlanByIndex", 5, DISPATCH_METHOD, {I2(2)}, S_OK, keep(&plan)});
    // The index arrives as a string and is converted to a number, while "3" is out of range.
    steps.push_back({c.get(), "GetPlanByIndex", 5, DISPATCH_METHOD, {Str("0")}, S_OK, keep(&main)});
    steps.push_back({c.get(), "GetPlanByIndex", 5, DISPATCH_METHOD, {Str("3")}, E_INVALIDARG});
    steps.push_back({c.get(), "PalettesNumber", 6, DISPATCH_PROPERTYGET, {}, S_OK,
                     [](ScriptOutcome& o) { return o.result.ptr()->vt == VT_I4 && o.result.ptr()->lVal > 0; }});
    steps.push_back({c.get(), "GetPaletteByIndex", 7, DISPATCH_METHOD, {I2(0)}, S_OK, keep(&palette)});
    steps.push_back({c.get(), "GetPaletteByType", 8, DISPATCH_METHOD, {I4(type)}, S_OK, is(ITesselPalette::iid)});
    steps.push_back({c.get(), "GetPaletteByType", 8, DISPATCH_METHOD, {I2(-12345)}, E_INVALIDARG});
    // A right edge given as the string "128", a double bottom and a boolean hide give a 128 by 1
    // row. With hide set, the row matches the image without updates.
    steps.push_back({c.get(), "GetRaster", 9, DISPATCH_METHOD, {I2(0), I2(0), Str("128"), R8(1), I2(0), Bool(true)}, S_OK,
                     [](ScriptOutcome& o) {
                         if (!IsArray(o.result.ptr(), VT_ARRAY | VT_UI1, 128, 1)) return false;
                         const BYTE* row = ArrayData<BYTE>(o.result);
                         for (LONG x = 0; x < 128; ++x)
                             if (row[x] != Expected(x, 0, false, false)) return false;
                         return true;
                     }});
    // The zero-width rectangle is still refused through late binding.
    steps.push_back({c.get(), "GetRaster", 9, DISPATCH_METHOD, {I2(5), I2(0), I2(5), I2(1), I2(0), I2(0)}, E_INVALIDARG});
    // A boolean given as the volume argument still returns a volume object.
    steps.push_back({c.get(), "GetVolume", 10, DISPATCH_METHOD, {Bool(true)}, S_OK, is(ITesselVolume::iid)});
    steps.push_back({c.get(), "GetSiblingPlans", 11, DISPATCH_METHOD, {I2(1)}, S_OK, long_(1)});
    steps.push_back({c.get(), "GetUpdatedTiles", 12, DISPATCH_METHOD, {}, S_OK,
                     [](ScriptOutcome& o) { return IsArray(o.result.ptr(), VT_ARRAY | VT_I4, 6, 4); }});
    // Uses the pixel found early-bound for plan 2. The [out] plan and sub-plan land in a and b as
    // 2 and 1, matching the early-bound lookup.
    steps.push_back({c.get(), "getplanbypoint", 13, DISPATCH_METHOD, {I4(px), I4(py), Ref(&a), Ref(&b)}, S_OK, longs(2, 1)});
    // With the sub-plan argument left off, only a is written, to 0. b keeps the 1 from the
    // previous step.
    steps.push_back({c.get(), "GetPlanByPoint", 13, DISPATCH_METHOD, {I2(380), Str("5"), Ref(&a)}, S_OK, longs(0, 1)});
    // Missing() is accepted for the sub-plan. b now receives plan 0, and a still holds 0.
    steps.push_back({c.get(), "GetPlanByPoint", 13, DISPATCH_METHOD, {I2(380), I2(5), Ref(&b), Missing()}, S_OK,
                     longs(0, 0)});
    // No plan covers the point: the variables keep what they held.
    steps.push_back({c.get(), "GetPlanByPoint", 13, DISPATCH_METHOD, {I2(-50), I2(-50), Ref(&a), Ref(&b)}, S_FALSE,
                     longs(0, 0)});
    // A by-value I4 where an [out] variable is required fails with DISP_E_TYPEMISMATCH.
    steps.push_back({c.get(), "GetPlanByPoint", 13, DISPATCH_METHOD, {I2(380), I2(5), I4(0)}, DISP_E_TYPEMISMATCH, nullptr,
                     0});
    steps.push_back({c.get(), "ChartID", 14, DISPATCH_PROPERTYGET, {}, S_OK,
                     [](ScriptOutcome& o) { return IsText(o.result.ptr(), "GB1234A"); }});
    // Steps run in order, so the keep steps have filled plan, main and palette by the time the
    // next line checks them.
    RunScript(steps);
    ASSERT_TRUE(plan && main && palette);

    // This check passes when both variables hold doubles within 1e-9 of the expected degrees.
    auto degrees = [&](double x, double y) {
        return [&, x, y](ScriptOutcome&) {
            return a.vt == VT_R8 && b.vt == VT_R8 && std::fabs(a.dblVal - x) < 1e-9 && std::fabs(b.dblVal - y) < 1e-9;
        };
    };
    std::vector<ScriptStep> planSteps;
    planSteps.push_back({plan.get(), "Owner", 1, DISPATCH_PROPERTYGET, {}, S_OK, is(ITesselChart::iid)});
    planSteps.push_back({plan.get(), "planindex", 2, DISPATCH_PROPERTYGET, {}, S_OK, long_(2)});
    planSteps.push_back({plan.get(), "SubPlansNumber", 3, DISPATCH_PROPERTYGET, {}, S_OK, long_(2)});
    // A plan description element is 320 bytes, and the Metrics step below takes its index as a
    // string.
    planSteps.push_back({plan.get(), "Description", 4, DISPATCH_PROPERTYGET, {I2(0)}, S_OK,
                         [](ScriptOutcome& o) { return IsArray(o.result.ptr(), VT_ARRAY, 1, 320); }});
    planSteps.push_back({plan.get(), "Metrics", 5, DISPATCH_PROPERTYGET, {Str("1")}, S_OK, type_(VT_ARRAY | VT_R8)});
    // Test points come back as an array of 24-byte elements.
    planSteps.push_back({plan.get(), "TestPoints", 6, DISPATCH_PROPERTYGET, {I2(0)}, S_OK,
                         [](ScriptOutcome& o) { return o.result.ptr()->vt == VT_ARRAY && ArrayElementSize(o.result) == 24; }});
    planSteps.push_back({plan.get(), "Coefficients", 7, DISPATCH_PROPERTYGET, {I2(0), I2(1)}, S_OK,
                         [](ScriptOutcome& o) { return IsArray(o.result.ptr(), VT_ARRAY | VT_R8, 26, 8); }});
    planSteps.push_back({plan.get(), "Coefficients", 7, DISPATCH_PROPERTYGET, {I2(0), Str("5")}, E_INVALIDARG});
    // The check accepts either an array or VT_EMPTY, since notes may be absent.
    planSteps.push_back({plan.get(), "GetPlanNotes", 8, DISPATCH_METHOD, {}, S_OK,
                         [](ScriptOutcome& o) { return o.result.ptr()->vt == VT_ARRAY || o.result.ptr()->vt == VT_EMPTY; }});
    // A short, a string and a boolean are converted for Geo2Map. The same corner as the
    // early-bound call maps to pixel (0, 0).
    planSteps.push_back({main.get(), "geo2map", 9, DISPATCH_METHOD, {I2(0), Bool(false), I2(-2), Str("51"), Ref(&a), Ref(&b)},
                         S_OK, longs(0, 0)});
    planSteps.push_back({main.get(), "Map2Geo", 10, DISPATCH_METHOD, {I2(0), I2(0), I2(192), R8(128), Ref(&a), Ref(&b)},
                         S_OK, degrees(-1.25, 50.5)});
    // A sub-plan the plan lacks: the "no value" results still reach the variables.
    planSteps.push_back({main.get(), "Geo2Map", 9, DISPATCH_METHOD, {I2(7), I2(0), R8(-2), R8(51), Ref(&a), Ref(&b)},
                         S_FALSE, longs(0x7FFFFFFF, 0x7FFFFFFF)});
    // A by-value I4 in the second [out] position fails with DISP_E_TYPEMISMATCH.
    planSteps.push_back({main.get(), "Map2Geo", 10, DISPATCH_METHOD, {I2(0), I2(0), I2(1), I2(1), Ref(&a), I4(0)},
                         DISP_E_TYPEMISMATCH, nullptr, 0});
    planSteps.push_back({plan.get(), "Scale", 11, DISPATCH_PROPERTYGET, {}, S_OK, long_(5000)});
    // A string corner is converted as well. This step gives only its expected HRESULT and no
    // result check.
    planSteps.push_back({main.get(), "RectInCover", 12, DISPATCH_METHOD, {R8(50.2), R8(-1.8), Str("50.3"), R8(-1.7)}, S_OK});
    planSteps.push_back({main.get(), "RectInCover", 12, DISPATCH_METHOD, {I2(50), I2(5), I2(51), I2(6)}, S_FALSE});
    RunScript(planSteps);

    std::vector<ScriptStep> paletteSteps;
    paletteSteps.push_back({palette.get(), "Owner", 1, DISPATCH_PROPERTYGET, {}, S_OK, is(ITesselChart::iid)});
    // The palette type and the colour of entry 7 must equal the early-bound answers read at the
    // start of the test.
    paletteSteps.push_back({palette.get(), "PaletteType", 2, DISPATCH_PROPERTYGET, {}, S_OK, long_(type)});
    paletteSteps.push_back({palette.get(), "paletteid", 3, DISPATCH_PROPERTYGET, {}, S_OK, type_(VT_I4)});
    paletteSteps.push_back({palette.get(), "Description", 4, DISPATCH_PROPERTYGET, {}, S_OK,
                            [](ScriptOutcome& o) { return IsArray(o.result.ptr(), VT_ARRAY, 1, 35); }});
    paletteSteps.push_back({palette.get(), "ColourCodes", 5, DISPATCH_PROPERTYGET, {}, S_OK, type_(VT_ARRAY | VT_I4)});
    paletteSteps.push_back({palette.get(), "Colour", 6, DISPATCH_PROPERTYGET, {I2(7)}, S_OK, long_(colour)});
    // The string "256" converts to an index one past the last entry.
    paletteSteps.push_back({palette.get(), "COLOUR", 6, DISPATCH_PROPERTYGET, {Str("256")}, E_INVALIDARG});
    // As in the early-bound test, the palette has 256 entries of 4 bytes.
    paletteSteps.push_back({palette.get(), "Palette", 7, DISPATCH_PROPERTYGET, {}, S_OK,
                            [](ScriptOutcome& o) { return IsArray(o.result.ptr(), VT_ARRAY, 256, 4); }});
    RunScript(paletteSteps);
}

}  // namespace
