// The road of one raster drawing: projection round trips, Draw against the
// generator's image through the palette, plan clip regions against the plan
// outlines, and what Draw leaves in the host's device context.
#include <gtest/gtest.h>

#include <cfloat>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>

#include "TesselDatabase.h"
#include "TesselFixture.h"
#include "TesselMapViewport.h"
#include "TesselPresentation.h"
#include "TesselProjection.h"
#include "TesselStorage.h"
#include "platform/gdi.h"

namespace {

// A 32-bit memory surface.
struct Surface {
    Surface(int w, int h) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = 40;
        info.bmiHeader.biWidth = w;
        info.bmiHeader.biHeight = -h;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        dc = CreateCompatibleDC(0);
        bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, 0, 0);
        old = SelectObject(dc, bitmap);
        SetStretchBltMode(dc, COLORONCOLOR);
    }
    ~Surface() {
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    HDC dc;
    HBITMAP bitmap;
    HGDIOBJ old;
};

class DrawingTest : public ::testing::Test, public TesselFixture {
protected:
    void SetUp() override {
        database = MakeDatabase({"A", "B"}, true);
        ASSERT_TRUE(database);
        ComPtr<IUnknown> u;
        zl::Bstr id = zl::Bstr::FromAnsi("GB1234A");
        ASSERT_EQ(database->GetChartByID(id.get(), u.put()), S_OK);
        chart = As<ITesselChart>(u.get());
        for (LONG i = 0; i < 3; ++i) {
            ASSERT_EQ(chart->GetPlanByIndex(i, u.put()), S_OK);
            plans[i] = As<ITesselPlan>(u.get());
        }
        ASSERT_EQ(chart->GetPaletteByIndex(0, u.put()), S_OK);
        palette = As<ITesselPalette>(u.get());
        zl::Variant table;
        ASSERT_EQ(palette->get_Palette(table.put()), S_OK);
        std::memcpy(colours, ArrayData<BYTE>(table), sizeof colours);
        ASSERT_EQ(rasterdb::TesselMapViewport::CreateObject(nullptr, ITesselMapViewport::iid, viewport.put_void()), S_OK);
        ASSERT_EQ(rasterdb::TesselPresentation::CreateObject(nullptr, ITesselPresentation::iid, presentation.put_void()),
                  S_OK);
        presentation->put_Interface(Tessel_PRES_INTERFACE_CHART, chart.get());
        presentation->put_Interface(Tessel_PRES_INTERFACE_PLAN, plans[0].get());
        presentation->put_Interface(Tessel_PRES_INTERFACE_PALETTE, palette.get());
        presentation->put_Interface(Tessel_PRES_INTERFACE_MAPVIEWPORT, viewport.get());
        presentation->put_Property(Tessel_PRES_PROPERTY_OUTSIDE, 0);
        presentation->put_Property(Tessel_PRES_PROPERTY_UPDATES_HIDE, 1);
    }
    COLORREF Colour(BYTE index) const {
        const BYTE* e = colours + 4 * index;
        return RGB(e[2], e[1], e[0]);
    }
    // Window pixel of a geographic point through a plan and the viewport.
    POINT WindowOf(ITesselPlan* plan, double lon, double lat) {
        POINT r{0, 0};
        LONG x, y;
        plan->Geo2Map(0, 0, lon, lat, &x, &y);
        viewport->Map2Win(x, y, &r.x, &r.y);
        return r;
    }
    ComPtr<ITesselDatabase> database;
    ComPtr<ITesselChart> chart;
    ComPtr<ITesselPlan> plans[3];
    ComPtr<ITesselPalette> palette;
    ComPtr<ITesselMapViewport> viewport;
    ComPtr<ITesselPresentation> presentation;
    BYTE colours[1024];
    void DrawFarBeyondTheDevice();
};

TEST_F(DrawingTest, FullScaleDrawingShowsTheSourcePixels) {
    Surface s(200, 150);
    viewport->SetCentre(100, 200);
    ASSERT_EQ(presentation->Draw(LONG(s.dc), 0, 0, 200, 150), S_OK);
    int wrong = 0;
    for (int wy = 1; wy < 150; ++wy)
        for (int wx = 0; wx < 200; ++wx) wrong += GetPixel(s.dc, wx, wy) != Colour(hcrfgen::Pixel(0, 100 + wx, 200 - wy));
    EXPECT_EQ(wrong, 0);
    for (int wx = 0; wx < 200; ++wx) ASSERT_EQ(GetPixel(s.dc, wx, 0), RGB(0, 0, 0));  // the row above the image
}

TEST_F(DrawingTest, HalfScaleDrawingSamplesTheSourcePixels) {
    Surface s(200, 150);
    viewport->SetCentre(0, 256);
    viewport->SetScaleFactor(1, 2);
    presentation->put_Property(Tessel_PRES_PROPERTY_UPDATES_HIDE, 0);
    ASSERT_EQ(presentation->Draw(LONG(s.dc), 0, 0, 200, 150), S_OK);
    // D = (0, 0, 192, 128): each window pixel shows one pixel of its 2 x 2 source block.
    int wrong = 0;
    auto pixel = [](int x, int y) {
        const int tile = (y / 128) * 3 + x / 128;
        return tile == 1 || tile == 4 ? hcrfgen::UpdatedPixel(0, x, y) : hcrfgen::Pixel(0, x, y);
    };
    for (int wy = 1; wy <= 128; ++wy)
        for (int wx = 0; wx < 192; ++wx) {
            const COLORREF c = GetPixel(s.dc, wx, wy);
            const int x = 2 * wx, y = 255 - 2 * (wy - 1);
            bool ok = false;
            for (int dy = -1; dy <= 1 && !ok; ++dy)
                for (int dx = 0; dx <= 1 && !ok; ++dx)
                    if (y + dy >= 0 && y + dy < 256) ok = c == Colour(pixel(x + dx, y + dy));
            wrong += !ok;
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(GetPixel(s.dc, 195, 60), RGB(0, 0, 0));  // right of D: erased
}

TEST_F(DrawingTest, LowRasterAndUpdateOutlines) {
    Surface s(128, 128);
    viewport->SetCentre(0, 128);
    presentation->put_Property(Tessel_PRES_PROPERTY_LOWRASTER, 1);
    ASSERT_EQ(presentation->Draw(LONG(s.dc), 0, 0, 128, 128), S_OK);
    int wrong = 0;
    for (int wy = 1; wy < 128; ++wy)
        for (int wx = 0; wx < 128; ++wx)
            wrong += GetPixel(s.dc, wx, wy) != Colour(hcrfgen::Pixel(0, wx * 6, (128 - wy) * 6));
    EXPECT_EQ(wrong, 0);

    // Tiles 1 and 4 (the middle column of the full grid) are outlined as one block.
    Surface full(384, 257);
    viewport->SetCentre(0, 256);
    presentation->put_Property(Tessel_PRES_PROPERTY_LOWRASTER, 0);
    presentation->put_Property(Tessel_PRES_PROPERTY_UPDATES_HIDE, 0);
    presentation->put_Property(Tessel_PRES_PROPERTY_UPDATES_RECT_WIDTH, 1);
    presentation->put_Property(Tessel_PRES_PROPERTY_UPDATES_RECT_COLOR, RGB(255, 0, 0));
    ASSERT_EQ(presentation->Draw(LONG(full.dc), 0, 0, 384, 257), S_OK);
    for (int wy : {30, 128, 200}) {
        EXPECT_EQ(GetPixel(full.dc, 128, wy), RGB(255, 0, 0)) << wy;
        EXPECT_EQ(GetPixel(full.dc, 256, wy), RGB(255, 0, 0)) << wy;
        EXPECT_EQ(GetPixel(full.dc, 64, wy), Colour(hcrfgen::Pixel(0, 64, 256 - wy))) << wy;
    }
    EXPECT_EQ(GetPixel(full.dc, 190, 256), RGB(255, 0, 0));  // the grid's last row edge (raster y 0)
    // No edge between the two updated tiles (raster y 128 = window y 128).
    EXPECT_NE(GetPixel(full.dc, 190, 128), RGB(255, 0, 0));
}

TEST_F(DrawingTest, DrawFailuresAndProperties) {
    Surface s(50, 50);
    EXPECT_EQ(presentation->Draw(0, 0, 0, 50, 50), E_INVALIDARG);
    EXPECT_EQ(presentation->Draw(LONG(s.dc), 10, 0, 10, 50), E_INVALIDARG);
    viewport->SetCentre(5000, 5000);
    EXPECT_EQ(presentation->Draw(LONG(s.dc), 0, 0, 50, 50), S_FALSE);
    // A map clip rectangle replaces the raster's extent only when all four edges are set and ordered.
    viewport->SetCentre(0, 50);
    for (LONG p : {Tessel_PRES_PROPERTY_MAPCLIP_LEFT, Tessel_PRES_PROPERTY_MAPCLIP_TOP}) presentation->put_Property(p, 0);
    presentation->put_Property(Tessel_PRES_PROPERTY_MAPCLIP_RIGHT, 10);
    EXPECT_EQ(presentation->Draw(LONG(s.dc), 0, 0, 50, 50), S_OK);  // three edges: ignored
    EXPECT_NE(GetPixel(s.dc, 30, 20), RGB(0, 0, 0));
    presentation->put_Property(Tessel_PRES_PROPERTY_MAPCLIP_BOTTOM, 100);
    EXPECT_EQ(presentation->Draw(LONG(s.dc), 0, 0, 50, 50), S_OK);
    EXPECT_EQ(GetPixel(s.dc, 30, 20), RGB(0, 0, 0));  // right of raster x 10: erased
    EXPECT_EQ(GetPixel(s.dc, 5, 20), Colour(hcrfgen::Pixel(0, 5, 30)));
    presentation->put_Property(Tessel_PRES_PROPERTY_MAPCLIP_RIGHT, -1);
    EXPECT_EQ(presentation->put_Property(Tessel_PRES_PROPERTY_CLIPREGION_BY_PLAN, 1), E_INVALIDARG);
    LONG v = 0;
    presentation->put_Property(Tessel_PRES_PROPERTY_LOWRASTER, 5);
    presentation->get_Property(Tessel_PRES_PROPERTY_LOWRASTER, &v);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(presentation->put_Interface(Tessel_PRES_INTERFACE_PLAN, chart.get()), E_INVALIDARG);
    ComPtr<IUnknown> held;
    ASSERT_EQ(presentation->get_Interface(Tessel_PRES_INTERFACE_PLAN, held.put()), S_OK);
    EXPECT_EQ(As<ITesselPlan>(held.get()).get(), plans[0].get());
    presentation->put_Interface(Tessel_PRES_INTERFACE_PALETTE, nullptr);
    EXPECT_EQ(presentation->Draw(LONG(s.dc), 0, 0, 50, 50), E_NOINTERFACE);
    ASSERT_EQ(presentation->Reset(), S_OK);
    presentation->get_Property(Tessel_PRES_PROPERTY_OUTSIDE, &v);
    EXPECT_EQ(v, 6);
}

TEST_F(DrawingTest, PlanRegionsFollowThePlanOutlines) {
    Surface s(384, 256);
    viewport->SetCentre(0, 256);
    ASSERT_EQ(presentation->Draw(LONG(s.dc), 0, 0, 384, 256), S_OK);
    auto region = [&](LONG plan) {
        LONG r = 0;
        EXPECT_EQ(presentation->get_Property(256 + plan, &r), S_OK);
        return HRGN(r);
    };
    // Plan 1: 50.0167..50.3333N, 1.9833..1.6667W (a triangle); plan 2: 50.5..50.6667N, 1.5..1.3333W.
    const POINT inMain = WindowOf(plans[0].get(), -0.8, 50.8);
    const POINT inPlan1 = WindowOf(plans[0].get(), -1.95, 50.1);
    const POINT inPlan2 = WindowOf(plans[0].get(), -1.45, 50.6);
    const HRGN main = region(0), p1 = region(1), p2 = region(2);
    EXPECT_TRUE(PtInRegion(main, inMain.x, inMain.y));
    EXPECT_FALSE(PtInRegion(main, inPlan1.x, inPlan1.y));  // the further plans are cut out of plan 0
    EXPECT_FALSE(PtInRegion(main, inPlan2.x, inPlan2.y));
    EXPECT_TRUE(PtInRegion(p1, inPlan1.x, inPlan1.y));
    EXPECT_FALSE(PtInRegion(p1, inMain.x, inMain.y));
    EXPECT_TRUE(PtInRegion(p2, inPlan2.x, inPlan2.y));
    EXPECT_FALSE(PtInRegion(p2, inPlan1.x, inPlan1.y));
    // Plans 0 and 2 active: plan 2 joins plan 0's region, plan 1 stays cut out.
    zl::Variant active;
    const LONG indexes[2] = {0, 2};
    SAFEARRAY* sa = SafeArrayCreateVector(VT_I4, 0, 2);
    std::memcpy(sa->pvData, indexes, sizeof indexes);
    active.ptr()->vt = VT_ARRAY | VT_I4;
    active.ptr()->parray = sa;
    presentation->SetActivePlans(*active.ptr());
    ASSERT_EQ(presentation->Draw(LONG(s.dc), 0, 0, 384, 256), S_OK);
    const HRGN joined = region(0);
    EXPECT_TRUE(PtInRegion(joined, inPlan2.x, inPlan2.y));
    EXPECT_FALSE(PtInRegion(joined, inPlan1.x, inPlan1.y));
    for (HRGN r : {main, p1, p2, joined}) DeleteObject(r);
}

TEST_F(DrawingTest, OutsideMarkingAndTheHostClipRegion) {
    Surface s(384, 256);
    viewport->SetCentre(0, 256);
    presentation->put_Interface(Tessel_PRES_INTERFACE_PLAN, plans[1].get());
    const POINT outside = WindowOf(plans[0].get(), -0.8, 50.8);
    const POINT inside = WindowOf(plans[0].get(), -1.95, 50.1);
    auto rasterAt = [&](POINT w) { return Colour(hcrfgen::Pixel(0, w.x, 256 - w.y)); };

    // The host's clip region is back when Draw returns, whatever Draw selected.
    const HRGN host = CreateRectRgn(0, 0, 384, 256);
    SelectClipRgn(s.dc, host);
    {
        const HRGN before = CreateRectRgn(0, 0, 0, 0);
        EXPECT_EQ(GetClipRgn(s.dc, before), 1);
        DeleteObject(before);
    }
    presentation->put_Property(Tessel_PRES_PROPERTY_OUTSIDE, 1);
    ASSERT_EQ(presentation->Draw(LONG(s.dc), 0, 0, 384, 256), S_OK);
    EXPECT_EQ(GetPixel(s.dc, outside.x, outside.y), RGB(0, 0, 0));  // clipped to plan 1
    EXPECT_EQ(GetPixel(s.dc, inside.x, inside.y), rasterAt(inside));
    const HRGN now = CreateRectRgn(0, 0, 0, 0);
    ASSERT_EQ(GetClipRgn(s.dc, now), 1);
    EXPECT_TRUE(EqualRgn(now, host));

    presentation->put_Property(Tessel_PRES_PROPERTY_OUTSIDE, 8);
    ASSERT_EQ(presentation->Draw(LONG(s.dc), 0, 0, 384, 256), S_OK);
    EXPECT_EQ(GetPixel(s.dc, outside.x, outside.y), rasterAt(outside) ^ 0xFFFFFF);
    EXPECT_EQ(GetPixel(s.dc, inside.x, inside.y), rasterAt(inside));
    DeleteObject(now);
    DeleteObject(host);
}

TEST_F(DrawingTest, ProjectionRoundTripsWithinOnePixel) {
    ComPtr<ITesselProjection> projection;
    ASSERT_EQ(rasterdb::TesselProjection::CreateObject(nullptr, ITesselProjection::iid, projection.put_void()), S_OK);
    LONG x, y;
    double lon, lat;
    EXPECT_EQ(projection->Geo2Map(-1, 50.5, &x, &y), S_FALSE);
    EXPECT_EQ(x, 0x7FFFFFFF);
    ASSERT_EQ(projection->Attach(plans[0].get(), 0, 1), S_OK);
    for (double la = 50.05; la < 51; la += 0.1)
        for (double lo = -1.95; lo < -0.5; lo += 0.13) {
            ASSERT_EQ(projection->Geo2Map(lo, la, &x, &y), S_OK);
            ASSERT_EQ(projection->Map2Geo(x, y, &lon, &lat), S_OK);
            LONG x2, y2;
            ASSERT_EQ(projection->Geo2Map(lon, lat, &x2, &y2), S_OK);
            EXPECT_LE(std::abs(x2 - x), 1);
            EXPECT_LE(std::abs(y2 - y), 1);
            EXPECT_LE(std::abs(lon - lo), 1.5 / 256);  // one pixel is under 1/256 degree here
            EXPECT_LE(std::abs(lat - la), 1.0 / 256);
        }
    // Neither pass enabled: sentinels.
    projection->ModifyTransformation(0, 0);
    EXPECT_EQ(projection->Map2Geo(10, 10, &lon, &lat), S_FALSE);
    EXPECT_EQ(lon, DBL_MAX);
    // Outside every border but within the tolerance square: still taken.
    projection->ModifyTransformation(0, 1);
    EXPECT_EQ(projection->Map2Geo(-10, 100, &lon, &lat), S_OK);
    EXPECT_EQ(projection->Map2Geo(-100, 100, &lon, &lat), S_FALSE);
    ASSERT_EQ(projection->Attach(nullptr, 0, 0), S_OK);
}

// A script zooms the viewport far out (1/10,000,000) over a 300-pixel window:
// the view's far corners saturate, and the raster still lands where the
// viewport puts its near edges: the top left 86 x 86 of the window when the
// window starts at the raster's corner, the bottom right 86 x 86 when it ends
// there (window origin moved so that it still covers the surface).
TEST_F(DrawingTest, AScriptDrawsAViewZoomedFarOut) {
    using namespace zltest;
    Surface s(300, 300);
    auto vp = As<IDispatch>(viewport.get());
    auto pres = As<IDispatch>(presentation.get());
    const LONG dc = LONG(intptr_t(s.dc));
    const struct {
        LONG centreX, centreY, origin, left, top, right, bottom;
        RECT raster;  // in surface pixels
    } cases[] = {
        {0, 256, 0, 0, 0, 300, 300, {0, 0, 86, 86}},
        {384, 0, 300, -300, -300, 0, 0, {214, 214, 300, 300}},
    };
    for (const auto& c : cases) {
        SetViewportOrgEx(s.dc, c.origin, c.origin, nullptr);
        std::vector<ScriptStep> steps;
        steps.push_back({vp.get(), "SetCentre", 1, DISPATCH_METHOD, {I4(c.centreX), I4(c.centreY)}, S_OK});
        steps.push_back({vp.get(), "SetScaleFactor", 3, DISPATCH_METHOD, {I2(1), I4(10000000)}, S_OK});
        steps.push_back({pres.get(), "Draw", 2, DISPATCH_METHOD, {I4(dc), I4(c.left), I4(c.top), I4(c.right), I4(c.bottom)}, S_OK});
        RunScript(steps);
        SetViewportOrgEx(s.dc, 0, 0, nullptr);
        // Everything beside the raster's rectangle is erased to black.
        int lit = 0;
        for (int y = 0; y < 300; y += 3)
            for (int x = 0; x < 300; x += 3) {
                const bool inside = x >= c.raster.left && x < c.raster.right && y > c.raster.top && y <= c.raster.bottom;
                if (!inside) lit += GetPixel(s.dc, x, y) != RGB(0, 0, 0);
            }
        EXPECT_EQ(lit, 0) << c.centreX;
        PatBlt(s.dc, 0, 0, 300, 300, WHITENESS);
    }
}

// Runs `work` under a watchdog that ends the whole test process when the
// work has not returned after `seconds`: a stall fails the test instead of
// holding the run up for minutes.  The limit is generous, far beyond what
// the work takes on a loaded machine; nothing is timed against it.
template <class F>
void UnderWatchdog(int seconds, const char* what, F&& work) {
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> l(lock);
        if (!finished.wait_for(l, std::chrono::seconds(seconds), [&] { return done; })) {
            std::fprintf(stderr, "%s did not return within %d s: stalled\n", what, seconds);
            std::_Exit(1);
        }
    });
    work();
    {
        std::lock_guard<std::mutex> l(lock);
        done = true;
    }
    finished.notify_one();
    watchdog.join();
}

// A host zoomed out as far as the viewport goes (3/2^31-1) over a window of
// two billion units each way, with the default treatment of what lies outside
// the plan (OUTSIDE 6) and outlines of updated tiles: the plan's region, cut
// to the device, costs no more than the device's rows (before, the outline of
// the destination was scanned over some 2^30 rows and Draw stalled the host
// for tens of seconds, minutes in a sanitizer build).
TEST_F(DrawingTest, AWindowFarBeyondTheDeviceCostsNoMoreThanTheDevice) {
    UnderWatchdog(120, "Draw over a window far beyond the device", [&] { DrawFarBeyondTheDevice(); });
}

void DrawingTest::DrawFarBeyondTheDevice() {
    Surface s(300, 200);
    SetViewportOrgEx(s.dc, 150, 100, nullptr);
    presentation->Reset();
    presentation->put_Interface(Tessel_PRES_INTERFACE_CHART, chart.get());
    presentation->put_Interface(Tessel_PRES_INTERFACE_PLAN, plans[0].get());
    presentation->put_Interface(Tessel_PRES_INTERFACE_PALETTE, palette.get());
    presentation->put_Interface(Tessel_PRES_INTERFACE_MAPVIEWPORT, viewport.get());
    LONG outside = 0;
    ASSERT_EQ(presentation->get_Property(Tessel_PRES_PROPERTY_OUTSIDE, &outside), S_OK);
    ASSERT_EQ(outside, 6);
    presentation->put_Property(Tessel_PRES_PROPERTY_UPDATES_RECT_WIDTH, 3);
    viewport->SetCentre(0, 256);
    viewport->SetScaleFactor(3, 0x7FFFFFFF);
    for (LONG edge : {200000000, 2000000000}) {
        SCOPED_TRACE(edge);
        ASSERT_EQ(presentation->Draw(LONG(s.dc), -edge, -edge, edge, edge), S_OK);
        // The region Draw built and kept for the plan, in device coordinates.
        LONG value = LONG(s.dc);
        ASSERT_EQ(presentation->get_Property(256, &value), S_OK);
        const HRGN region = HRGN(value);
        RECT box{};
        EXPECT_NE(GetRgnBox(region, &box), ERROR);
        EXPECT_GE(box.left, -1);
        EXPECT_GE(box.top, -1);
        EXPECT_LE(box.right, 301);
        EXPECT_LE(box.bottom, 201);
        DeleteObject(region);
        // Without a device the region comes in window coordinates, cut to
        // what the last Draw's device showed.
        for (LONG plan : {0, 1}) {
            value = 0;
            presentation->Draw(LONG(s.dc), -edge, -edge, edge, edge);
            if (presentation->get_Property(256 + plan, &value) != S_OK) continue;
            EXPECT_NE(GetRgnBox(HRGN(value), &box), ERROR);
            EXPECT_GE(box.left, -151);
            EXPECT_LE(box.right, 151);
            EXPECT_GE(box.top, -101);
            EXPECT_LE(box.bottom, 101);
            DeleteObject(HRGN(value));
        }
    }
}

// A host without a fix passes positions that are not numbers: the plan and
// the projection name no pixel for them, inside or at the chart's corner.
TEST_F(DrawingTest, PositionsWithoutAValueFallOutsideEveryPlan) {
    ComPtr<ITesselProjection> projection;
    ASSERT_EQ(rasterdb::TesselProjection::CreateObject(nullptr, ITesselProjection::iid, projection.put_void()), S_OK);
    ASSERT_EQ(projection->Attach(plans[0].get(), 1, 1), S_OK);
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const struct {
        double lon, lat;
    } positions[] = {{nan, 50.5}, {-1.0, nan}, {inf, -inf}, {-inf, 50.5}, {-1.0, inf}, {nan, nan}};
    for (const auto& p : positions) {
        for (LONG wgs : {0, 1}) {
            LONG x = 1, y = 1;
            EXPECT_EQ(plans[0]->Geo2Map(0, wgs, p.lon, p.lat, &x, &y), S_FALSE) << p.lon << " " << p.lat;
            EXPECT_EQ(x, 0x7FFFFFFF);
            EXPECT_EQ(y, 0x7FFFFFFF);
        }
        LONG x = 1, y = 1;
        EXPECT_EQ(projection->Geo2Map(p.lon, p.lat, &x, &y), S_FALSE) << p.lon << " " << p.lat;
        EXPECT_EQ(x, 0x7FFFFFFF);
        EXPECT_EQ(y, 0x7FFFFFFF);
    }
    // Nor does a rectangle, or a vessel position, without a value name a place:
    // each NaN or infinite edge crosses nothing, and a vessel without a fix
    // chooses as no vessel does.
    for (const auto& p : positions) {
        EXPECT_EQ(plans[0]->RectInCover(50.4, p.lon, p.lat, -1.4), S_FALSE) << p.lon << " " << p.lat;
        EXPECT_EQ(plans[0]->RectInCover(p.lat, -1.6, 50.6, p.lon), S_FALSE) << p.lon << " " << p.lat;
        ComPtr<IUnknown> found;
        EXPECT_EQ(database->GetChartByPosition(0, 0, 100000, p.lat, p.lon, 50.6, -1.4, DBL_MAX, 0, found.put()),
                  E_NOINTERFACE);
        ComPtr<IUnknown> withVessel, without;
        ASSERT_EQ(database->GetChartByPosition(0, 0, 100000, 50.4, -1.6, 50.6, -1.4, p.lat, p.lon, withVessel.put()), S_OK);
        ASSERT_EQ(database->GetChartByPosition(0, 0, 100000, 50.4, -1.6, 50.6, -1.4, DBL_MAX, 0, without.put()), S_OK);
        LONG a = -1, b = -2;
        As<ITesselPlan>(withVessel.get())->get_PlanIndex(&a);
        As<ITesselPlan>(without.get())->get_PlanIndex(&b);
        EXPECT_EQ(a, b) << p.lon << " " << p.lat;
    }
    EXPECT_EQ(plans[0]->RectInCover(50.4, -1.6, 50.6, -1.4), S_OK);
    // A real position beside them is still taken.
    LONG x, y;
    EXPECT_EQ(projection->Geo2Map(-1.0, 50.5, &x, &y), S_OK);
    EXPECT_EQ(plans[0]->Geo2Map(0, 0, -1.0, 50.5, &x, &y), S_OK);
    ASSERT_EQ(projection->Attach(nullptr, 0, 0), S_OK);
}

// A script creates a presentation by its class, hands it the chart's objects
// and draws through IDispatch: numbers as a script types them, objects as its
// object values.
using PresentationScript = DrawingTest;
TEST_F(PresentationScript, EveryMemberAsAScriptCallsIt) {
    using namespace zltest;
    auto host = CreateServed<IDispatch>(CLSID_TesselPresentation, &rasterdb::TesselPresentation::CreateObject);
    ASSERT_TRUE(host);
    IDispatch* p = host.get();
    Surface s(200, 150);
    viewport->SetCentre(100, 200);
    auto long_ = [](LONG v) { return [v](ScriptOutcome& o) { return IsLong(o.result.ptr(), v); }; };
    auto holds = [](IUnknown* object) {
        return [object](ScriptOutcome& o) {
            const VARIANT* v = o.result.ptr();
            return v->vt == VT_UNKNOWN && As<IUnknown>(v->punkVal).get() == As<IUnknown>(object).get();
        };
    };
    auto drawn = [&](ScriptOutcome&) {
        int wrong = 0;
        for (int wy = 1; wy < 150; wy += 7)
            for (int wx = 0; wx < 200; wx += 5)
                wrong += GetPixel(s.dc, wx, wy) != Colour(hcrfgen::Pixel(0, 100 + wx, 200 - wy));
        return wrong == 0;
    };
    // The clip region of a plan, a handle the caller owns.
    auto region = [](ScriptOutcome& o) {
        const VARIANT* v = o.result.ptr();
        if (v->vt != VT_I4 || !v->lVal) return false;
        return DeleteObject(HRGN(intptr_t(v->lVal))) != 0;
    };
    const LONG dc = LONG(intptr_t(s.dc));
    std::vector<ScriptStep> steps;
    steps.push_back({p, "property", 3, DISPATCH_PROPERTYGET, {I2(Tessel_PRES_PROPERTY_OUTSIDE)}, S_OK, long_(6)});
    steps.push_back({p, "Property", 3, DISPATCH_PROPERTYGET, {Str("10")}, S_OK, long_(1)});
    steps.push_back({p, "Property", 3, DISPATCH_PROPERTYGET, {I2(256)}, E_INVALIDARG});
    steps.push_back({p, "Property", 3, DISPATCH_PROPERTYPUT, {I2(Tessel_PRES_PROPERTY_LOWRASTER), Bool(true)}, S_OK});
    steps.push_back({p, "Property", 3, DISPATCH_PROPERTYGET, {I2(Tessel_PRES_PROPERTY_LOWRASTER)}, S_OK, long_(1)});
    steps.push_back({p, "PROPERTY", 3, DISPATCH_PROPERTYPUT, {I2(Tessel_PRES_PROPERTY_LOWRASTER), Str("0")}, S_OK});
    steps.push_back({p, "Property", 3, DISPATCH_PROPERTYPUT, {I2(Tessel_PRES_PROPERTY_OUTSIDE), I2(0)}, S_OK});
    steps.push_back({p, "Property", 3, DISPATCH_PROPERTYPUT, {I2(Tessel_PRES_PROPERTY_UPDATES_HIDE), R8(1)}, S_OK});
    steps.push_back({p, "Property", 3, DISPATCH_PROPERTYPUT, {I2(256), I2(1)}, E_INVALIDARG});
    steps.push_back({p, "interface", 4, DISPATCH_PROPERTYGET, {I2(Tessel_PRES_INTERFACE_CHART)}, S_OK, holds(nullptr)});
    steps.push_back({p, "Draw", 2, DISPATCH_METHOD, {I4(dc), I2(0), I2(0), I2(200), I2(150)}, E_NOINTERFACE});
    steps.push_back({p, "Interface", 4, DISPATCH_PROPERTYPUT, {I2(Tessel_PRES_INTERFACE_CHART), Object(chart.get())}, S_OK});
    steps.push_back({p, "Interface", 4, DISPATCH_PROPERTYPUT, {I2(Tessel_PRES_INTERFACE_PLAN), Object(chart.get())},
                     E_INVALIDARG});
    steps.push_back({p, "Interface", 4, DISPATCH_PROPERTYPUT, {I2(Tessel_PRES_INTERFACE_PLAN), Object(plans[0].get())}, S_OK});
    steps.push_back({p, "Interface", 4, DISPATCH_PROPERTYPUT, {Str("3"), Object(palette.get())}, S_OK});
    steps.push_back({p, "Interface", 4, DISPATCH_PROPERTYPUT, {I2(Tessel_PRES_INTERFACE_MAPVIEWPORT), Object(viewport.get())},
                     S_OK});
    steps.push_back({p, "Interface", 4, DISPATCH_PROPERTYGET, {I2(Tessel_PRES_INTERFACE_PLAN)}, S_OK, holds(plans[0].get())});
    steps.push_back({p, "Interface", 4, DISPATCH_PROPERTYGET, {I2(5)}, E_INVALIDARG});
    steps.push_back({p, "SetActivePlans", 5, DISPATCH_METHOD, {I4(0)}, S_OK});
    steps.push_back({p, "draw", 2, DISPATCH_METHOD, {I4(dc), Str("0"), I2(0), R8(200), I2(150)}, S_OK, drawn});
    steps.push_back({p, "Property", 3, DISPATCH_PROPERTYGET, {I2(256)}, S_OK, region});
    steps.push_back({p, "Reset", 1, DISPATCH_METHOD, {}, S_OK});
    steps.push_back({p, "Interface", 4, DISPATCH_PROPERTYGET, {I2(Tessel_PRES_INTERFACE_CHART)}, S_OK, holds(nullptr)});
    steps.push_back({p, "Property", 3, DISPATCH_PROPERTYGET, {I2(Tessel_PRES_PROPERTY_OUTSIDE)}, S_OK, long_(6)});
    RunScript(steps);
}

}  // namespace
