// Drawing the echo cells: rectangles for small cells and polygons for
// larger ones, the class colours, the view and visibility checks, and the
// range ring, painted into a memory surface through a projection whose
// answers each test chooses.
#include <gtest/gtest.h>

#include <map>

#include "FrameBuilder.h"
#include "RadarDraw.h"
#include "geokit/geokit.h"
#include "platform/gdi.h"
#include "testsupport/projection_stub.h"

using radar_test::FrameBuilder;

namespace {

// Points registered by the test map to chosen window pixels; any other point
// maps linearly around (32, 32), 2^23 nrm per pixel, north up.
class FakeProjection : public testsupport::ProjectionStub {
public:
    std::map<std::pair<LONG, LONG>, POINT> fixed;
    RECT coverageOnMap{0, 0, 1000, 1000};
    bool viewFarAway = false;

    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT Geo2MapPoints(const GeoPoint* g, POINT* p, ULONG n) override {
        for (ULONG i = 0; i < n; ++i) {
            auto it = fixed.find({g[i].La, g[i].Fi});
            p[i] = it != fixed.end() ? it->second : POINT{32 + (g[i].La >> 23), 32 - (g[i].Fi >> 23)};
        }
        return S_OK;
    }
    HRESULT Geo2MapRects(const GeoRect*, RECT* r, ULONG) override {
        *r = coverageOnMap;
        return S_OK;
    }
    HRESULT Map2GeoRects(const RECT*, GeoRect* g, ULONG) override {
        if (viewFarAway) *g = GeoRect{{deg2nrm(100), deg2nrm(-50)}, {deg2nrm(101), deg2nrm(-49)}};
        return S_OK;  // otherwise the whole world the caller set
    }
};

class RadarDrawing : public ::testing::Test {
protected:
    void SetUp() override {
        BITMAPINFO info{};
        info.bmiHeader.biSize = 40;
        info.bmiHeader.biWidth = 64;
        info.bmiHeader.biHeight = -64;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        dc = CreateCompatibleDC(0);
        bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, 0, 0);
        SelectObject(dc, bitmap);
        const RECT all{0, 0, 64, 64};
        const HBRUSH white = CreateSolidBrush(0xFFFFFF);
        FillRect(dc, &all, white);
        DeleteObject(white);
        params.dc = dc;
        params.projection = &projection;
        params.triple[0] = 0x0000FF;  // red
        params.triple[1] = 0x00FF00;  // green
        params.triple[2] = 0xFF0000;  // blue
        params.drawMaxRange = false;
        params.workerRunning = true;
        params.selectedRange = 1852;
    }
    void TearDown() override {
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
    COLORREF Pixel(int x, int y) const { return GetPixel(dc, x, y); }

    // One cell at the equator; its corners go to the four window points.
    void OneCell(int cls, const POINT (&window)[4]) {
        FrameBuilder f(4, 256, 100.0);
        f.Spoke(0, {{3, cls}});
        ConversionInput in;
        frames.Convert(f.Header(), in);
        std::lock_guard<std::mutex> l(frames.Lock());
        const radar::CellQuad& q = frames.Display().cells.at(0);
        for (int i = 0; i < 4; ++i) projection.fixed[{q.corner[i].La, q.corner[i].Fi}] = window[i];
    }
    HRESULT Draw() {
        std::lock_guard<std::mutex> l(frames.Lock());
        return radar::DrawFrames(params, frames);
    }

    using ConversionInput = radar::ConversionInput;
    HDC dc = 0;
    HBITMAP bitmap = 0;
    void* bits = nullptr;
    FakeProjection projection;
    radar::DrawParams params;
    radar::FrameResults frames;
};

// A diamond whose box is 8 by 8 is filled as its box (the box's corner is
// painted); one 9 wide is filled as the polygon (the box's corner is not).
TEST_F(RadarDrawing, SmallCellsAreBoxesLargerOnesPolygons) {
    OneCell(0x40, {{20, 16}, {24, 20}, {20, 24}, {16, 20}});
    EXPECT_EQ(Draw(), S_OK);
    EXPECT_EQ(Pixel(16, 16), 0x00FF00u);
    EXPECT_EQ(Pixel(20, 20), 0x00FF00u);

    TearDown();
    SetUp();
    frames.ClearAll();
    OneCell(0x40, {{20, 16}, {25, 20}, {20, 24}, {16, 20}});
    EXPECT_EQ(Draw(), S_OK);
    EXPECT_EQ(Pixel(16, 16), 0xFFFFFFu);
    EXPECT_EQ(Pixel(20, 20), 0x00FF00u);
}

TEST_F(RadarDrawing, ClassesPickTheirColours) {
    const struct {
        int cls;
        COLORREF colour;
    } cases[] = {{0x20, 0x0000FF}, {0x40, 0x00FF00}, {0x60, 0xFF0000}, {0x00, 0xFF0000}};
    for (const auto& c : cases) {
        OneCell(c.cls, {{10, 10}, {14, 10}, {14, 14}, {10, 14}});
        Draw();
        EXPECT_EQ(Pixel(12, 12), c.colour) << c.cls;
    }
}

TEST_F(RadarDrawing, OutOfViewAndTooSmallDrawNothing) {
    OneCell(0x20, {{10, 10}, {14, 10}, {14, 14}, {10, 14}});
    projection.viewFarAway = true;
    EXPECT_EQ(Draw(), S_FALSE);
    EXPECT_EQ(Pixel(12, 12), 0xFFFFFFu);
    projection.viewFarAway = false;
    // 15 dots wide on the map with a limit of 20: too small while checked.
    projection.coverageOnMap = RECT{0, 0, 15, 100};
    EXPECT_EQ(Draw(), S_FALSE);
    EXPECT_EQ(Pixel(12, 12), 0xFFFFFFu);
    params.visibilityCheck = 0;
    EXPECT_EQ(Draw(), S_OK);
    EXPECT_EQ(Pixel(12, 12), 0x0000FFu);
}

TEST_F(RadarDrawing, MissingContextOrProjection) {
    params.dc = 0;
    EXPECT_EQ(Draw(), E_INVALIDARG);
    params.dc = dc;
    params.projection = nullptr;
    EXPECT_EQ(Draw(), OLE_E_BLANK);
}

int BlackPixels(HDC dc) {
    int n = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) n += GetPixel(dc, x, y) == 0;
    return n;
}

// 1000 miles around the equator is about 24 pixels here: the ring shows.
TEST_F(RadarDrawing, RangeRingUpToAThousandMiles) {
    radar::DrawRangeRing(params, GeoPoint{0, 0}, 1000.5);
    EXPECT_EQ(BlackPixels(dc), 0);
    radar::DrawRangeRing(params, GeoPoint{0, 0}, 0);
    EXPECT_EQ(BlackPixels(dc), 0);
    radar::DrawRangeRing(params, GeoPoint{0, 0}, 1000);
    EXPECT_GT(BlackPixels(dc), 20);
}

// No frame yet: a running overlay shows the ring of the selected range
// around own ship and answers S_FALSE; a stopped one draws nothing.
TEST_F(RadarDrawing, WithoutAFrameOnlyTheRing) {
    params.hasOwnPosition = true;
    params.selectedRange = 1852 * 600.0;
    params.workerRunning = false;
    EXPECT_EQ(Draw(), S_FALSE);
    EXPECT_EQ(BlackPixels(dc), 0);
    params.workerRunning = true;
    EXPECT_EQ(Draw(), S_FALSE);
    EXPECT_GT(BlackPixels(dc), 10);
}

}  // namespace
