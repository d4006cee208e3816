// The scene engine on an off-screen OpenGL context: recorded GL state,
// pixel probes of rendered frames, scene installation and the data queries.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/osmesa.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <utility>

#include "GlContext.h"
#include "SceneEngineImpl.h"
#include "SceneFixtures.h"
#include "platform/faults.h"
#include "platform/globalmem.h"
#include "platform/windows.h"

// The GL driver leaves a few small blocks of its own behind for each size a
// context is bound at (see view3d/tests/osmesa.lsan.supp); its frame buffers
// stay reachable and are measured by the view's resize test instead.
extern "C" const char* __lsan_default_suppressions() { return "leak:libOSMesa.so\n"; }

namespace view3d {
namespace {

using testing::kDeg;

LRESULT PlainProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

struct Rgb {
    int r, g, b;
};
Rgb PixelAt(HWND hwnd, int x, int y) {
    HDC dc = GetDC(hwnd);
    const COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(hwnd, dc);
    return {int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)};
}

class EngineTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        WNDCLASSA wc{0, PlainProc, 0, 0, 0, 0, 0, HBRUSH(COLOR_BTNFACE + 1), nullptr, "Bathyscope3dTest"};
        RegisterClassA(&wc);
    }
    void SetUp() override {
        window = CreateWindowExA(0, "Bathyscope3dTest", "3d", WS_POPUP | WS_VISIBLE, 0, 0, 320, 240, 0, 0, 0, nullptr);
        engine = std::make_unique<SceneEngine>();
        ASSERT_EQ(engine->Create(window, 0), 1);
    }
    void TearDown() override {
        engine.reset();
        DestroyWindow(window);
        zl::faults::Reset();
    }
    int Build(const testing::SceneInput& in) {
        return engine->NewScene(int32_t(in.soundings.size()), in.soundings.data(), int32_t(in.landCounts.size()),
                                int32_t(in.landPoints.size()), in.landCounts.data(), in.landPoints.data(), &in.area,
                                &in.geo, nullptr);
    }
    // The window resized to w x h and a frame drawn: the frame buffer's
    // size, or {-1, -1} when the resize or the frame failed.
    std::pair<int, int> DrawAt(int w, int h) {
        const RECT r{0, 0, w, h};
        int bw = 0, bh = 0;
        if (!SetWindowPos(window, 0, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER) || engine->Draw(&r) != 1 ||
            !CurrentBufferSize(&bw, &bh))
            return {-1, -1};
        return {bw, bh};
    }
    void Save(const char* name) {
        if (const char* dir = std::getenv("VIEW3D_FRAMES")) zl::SaveSurfacePng(window, std::string(dir) + "/" + name);
    }
    HWND window = 0;
    std::unique_ptr<SceneEngine> engine;
    const RECT rect{0, 0, 320, 240};
};

TEST_F(EngineTest, ViewportIsTheLargerSideCentred) {
    const testing::SceneInput in = testing::MakeScene(0.05, 0.03, 30);
    ASSERT_EQ(Build(in), 1);
    const RECT wide{0, 0, 300, 200};
    engine->Draw(&wide);
    GLint v[4];
    glGetIntegerv(GL_VIEWPORT, v);
    EXPECT_EQ(v[0], 0);
    EXPECT_EQ(v[1], -50);
    EXPECT_EQ(v[2], 300);
    EXPECT_EQ(v[3], 300);
    const RECT tall{0, 0, 200, 300};
    engine->Draw(&tall);
    glGetIntegerv(GL_VIEWPORT, v);
    EXPECT_EQ(v[0], -50);
    EXPECT_EQ(v[1], 0);
    EXPECT_EQ(engine->ViewportSide(), 300);
    EXPECT_EQ(engine->Draw(nullptr), 0);
}

// A host that resizes its window gets whole frames of the new size, as a
// window's own framebuffer follows its size.
TEST_F(EngineTest, FramesFollowTheWindowsNewSize) {
    const testing::SceneInput in = testing::MakeScene(0.05, 0.03, 30);
    ASSERT_EQ(Build(in), 1);
    const Gr32_Color_t back{10, 200, 30};
    engine->SetBackColor(&back);
    ASSERT_TRUE(SetWindowPos(window, 0, 0, 0, 400, 300, SWP_NOMOVE | SWP_NOZORDER));
    const RECT grown{0, 0, 400, 300};
    engine->Draw(&grown);
    for (const auto& [x, y] : {std::pair{395, 5}, std::pair{395, 295}, std::pair{5, 295}}) {
        const Rgb c = PixelAt(window, x, y);
        EXPECT_EQ(c.r, 10) << x << "," << y;
        EXPECT_EQ(c.g, 200) << x << "," << y;
    }
    const Rgb centre = PixelAt(window, 200, 150);
    EXPECT_FALSE(centre.r == 10 && centre.g == 200 && centre.b == 30) << "the sea floor in the middle";
    // Shrunk again: the frame fits the smaller window.
    ASSERT_TRUE(SetWindowPos(window, 0, 0, 0, 160, 120, SWP_NOMOVE | SWP_NOZORDER));
    const RECT shrunk{0, 0, 160, 120};
    engine->Draw(&shrunk);
    EXPECT_EQ(PixelAt(window, 155, 115).g, 200);
    const Rgb small = PixelAt(window, 80, 60);
    EXPECT_FALSE(small.r == 10 && small.g == 200 && small.b == 30);
}

// The off-screen buffer holds the window's own width and height, each up to
// the largest side the driver draws: a window that was very wide and is then
// very tall is not drawn through a buffer as wide as the one and as tall as
// the other (32768 by 32768, 4 GiB of colour alone), and a side beyond the
// driver's is drawn clipped, not handed to the driver to crash on.
TEST_F(EngineTest, TheBufferHoldsTheWindowsOwnSidesUpToTheDriversLargest) {
    const testing::SceneInput in = testing::MakeScene(0.05, 0.03, 30);
    ASSERT_EQ(Build(in), 1);
    const Gr32_Color_t back{10, 200, 30};
    engine->SetBackColor(&back);
    ASSERT_EQ(engine->Draw(&rect), 1);
    GLint dims[2] = {0, 0};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dims);
    const int largest = std::min(dims[0], dims[1]);
    ASSERT_GT(largest, 0);
    const std::pair<int, int> sizes[] = {{32767, 1}, {1, 32767}, {20000, 1}, {1, 20000}, {largest + 1, 64}, {320, 240}};
    for (const auto& [w, h] : sizes) {
        SCOPED_TRACE(::testing::Message() << w << " x " << h);
        const auto [bw, bh] = DrawAt(w, h);
        ASSERT_NE(bw, -1) << "drawn";
        EXPECT_LE(bw, largest);
        EXPECT_LE(bh, largest);
        EXPECT_GE(bw, std::min(w, largest)) << "the buffer holds as much of the window as the driver draws";
        EXPECT_GE(bh, std::min(h, largest));
        EXPECT_LE(int64_t(bw) * bh, int64_t(largest) * 96) << "a buffer of " << bw << " x " << bh;
    }
    // Back at its first size, the window shows its frame whole.
    EXPECT_EQ(PixelAt(window, 315, 235).g, 200);
    const Rgb centre = PixelAt(window, 160, 120);
    EXPECT_FALSE(centre.r == 10 && centre.g == 200 && centre.b == 30) << "the sea floor in the middle";
}

// A window resized over and over - a very large frame then small ones,
// dragged by its corner a few pixels a frame, very wide then very tall - is
// drawn by the one driver context of the view, through a frame buffer that
// holds the window: what the driver prepared for drawing and the view's GL
// objects stay.  A buffer of another size used to come with a context
// started afresh, whose first frame waited for the driver to prepare itself
// again (10 to 30 times an ordinary frame).
TEST_F(EngineTest, ResizesKeepTheDriversContextAndDrawThroughABufferOfTheWindowsSize) {
    const testing::SceneInput in = testing::MakeScene(0.05, 0.03, 30);
    ASSERT_EQ(Build(in), 1);
    const Gr32_Color_t back{10, 200, 30};
    engine->SetBackColor(&back);
    ASSERT_EQ(engine->Draw(&rect), 1);
    const OSMesaContext driver = OSMesaGetCurrentContext();
    ASSERT_NE(driver, nullptr);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glBindTexture(GL_TEXTURE_2D, 0);
    const std::pair<int, int> sizes[] = {{2000, 2000}, {300, 200}, {300, 200}, {800, 600}, {810, 607},
                                         {820, 615},   {1030, 773}, {3000, 400}, {400, 3000}, {320, 240}};
    for (const auto& [w, h] : sizes) {
        SCOPED_TRACE(::testing::Message() << w << " x " << h);
        const auto [bw, bh] = DrawAt(w, h);
        ASSERT_NE(bw, -1) << "drawn";
        EXPECT_GE(bw, w) << "the frame buffer holds the window";
        EXPECT_GE(bh, h);
        EXPECT_EQ(OSMesaGetCurrentContext(), driver) << "the driver's context was started afresh";
        EXPECT_TRUE(glIsTexture(texture)) << "the view's GL objects are gone";
        EXPECT_EQ(PixelAt(window, w - 2, h - 2).g, 200) << "the frame reaches the window's corner";
        const Rgb centre = PixelAt(window, w / 2, h / 2);
        EXPECT_FALSE(centre.r == 10 && centre.g == 200 && centre.b == 30) << "the sea floor in the middle";
    }
    glDeleteTextures(1, &texture);
}

// After one frame of a very large window, a window that stays small is
// drawn through a small frame buffer again within a few frames (the large
// one is given back); a window dragged back and forth between nearby sizes,
// or maximised and restored, keeps its frame buffer.
TEST_F(EngineTest, AFrameBufferIsGivenBackWhenTheWindowStaysMuchSmaller) {
    const testing::SceneInput in = testing::MakeScene(0.05, 0.03, 30);
    ASSERT_EQ(Build(in), 1);
    EXPECT_EQ(DrawAt(2000, 2000), std::pair(2048, 2048));
    EXPECT_EQ(DrawAt(300, 200), std::pair(2048, 2048)) << "kept while the window may grow again";
    std::pair<int, int> buffer{};
    for (int frame = 0; frame < 8; ++frame) buffer = DrawAt(300, 200);
    EXPECT_EQ(buffer, std::pair(304, 216));
    // Nearby sizes within the frame buffer make none anew.
    EXPECT_EQ(DrawAt(380, 250), std::pair(432, 256));
    for (const auto& [w, h] : {std::pair{200, 150}, std::pair{300, 200}, std::pair{260, 130}, std::pair{380, 250}})
        EXPECT_EQ(DrawAt(w, h), std::pair(432, 256)) << w << " x " << h;
    // Maximised and restored: the small frames are drawn in the large one.
    for (int cycle = 0; cycle < 3; ++cycle)
        for (const auto& [w, h] :
             {std::pair{1920, 1080}, std::pair{800, 600}, std::pair{800, 600}, std::pair{800, 600}})
            EXPECT_EQ(DrawAt(w, h), std::pair(2048, 1216)) << "cycle " << cycle << ", " << w << " x " << h;
}

// A window that takes two shapes in turn (dragged between wide and tall)
// draws each frame whole in a frame buffer of its own shape, the two held
// side by side, with no new one after the first of each: together they
// hold fewer pixels than one covering both (2048 x 1216).  Left at one
// shape, the window gives the other back.
TEST_F(EngineTest, AWindowTakingTwoShapesInTurnDrawsInAFrameBufferOfEach) {
    const testing::SceneInput in = testing::MakeScene(0.05, 0.03, 30);
    ASSERT_EQ(Build(in), 1);
    const Gr32_Color_t back{10, 200, 30};
    engine->SetBackColor(&back);
    const auto drawn = [&](int w, int h) {
        for (const auto& [x, y] : {std::pair{w - 2, h - 2}, std::pair{w - 2, 2}, std::pair{2, 2}, std::pair{2, h - 2}}) {
            const Rgb corner = PixelAt(window, x, y);
            EXPECT_TRUE(corner.r == 10 && corner.g == 200 && corner.b == 30) << "the frame reaches " << x << ", " << y;
        }
        const Rgb centre = PixelAt(window, w / 2, h / 2);
        EXPECT_FALSE(centre.r == 10 && centre.g == 200 && centre.b == 30) << "the sea floor in the middle";
    };
    for (int turn = 0; turn < 3; ++turn) {
        SCOPED_TRACE(::testing::Message() << "turn " << turn);
        EXPECT_EQ(DrawAt(1920, 300), std::pair(2048, 304));
        drawn(1920, 300);
        EXPECT_EQ(DrawAt(300, 1080), std::pair(304, 1216));
        drawn(300, 1080);
        EXPECT_EQ(HeldBufferPixels(), 2048 * 304 + 304 * 1216);
    }
    for (int frame = 0; frame < 9; ++frame) EXPECT_EQ(DrawAt(1920, 300), std::pair(2048, 304));
    drawn(1920, 300);
    EXPECT_EQ(HeldBufferPixels(), 2048 * 304) << "the tall frame buffer is given back";
}

// A window very wide, then very tall, holds one frame buffer of its present
// shape: one covering both shapes, or one of each kept side by side, would
// hold 7 or 2 times what a frame needs.
TEST_F(EngineTest, AWindowVeryWideThenVeryTallHoldsOneFrameBufferOfItsShape) {
    const testing::SceneInput in = testing::MakeScene(0.05, 0.03, 30);
    ASSERT_EQ(Build(in), 1);
    const Gr32_Color_t back{10, 200, 30};
    engine->SetBackColor(&back);
    for (int turn = 0; turn < 3; ++turn)
        for (const auto& [w, h] : {std::pair{3000, 400}, std::pair{400, 3000}}) {
            SCOPED_TRACE(::testing::Message() << "turn " << turn << ", " << w << " x " << h);
            const auto [bw, bh] = DrawAt(w, h);
            EXPECT_EQ(bw, w > h ? 3456 : 432);
            EXPECT_EQ(bh, w > h ? 432 : 3456);
            EXPECT_EQ(HeldBufferPixels(), 3456 * 432);
            EXPECT_EQ(PixelAt(window, w - 2, h - 2).g, 200) << "the frame reaches the window's corner";
            const Rgb centre = PixelAt(window, w / 2, h / 2);
            EXPECT_FALSE(centre.r == 10 && centre.g == 200 && centre.b == 30) << "the sea floor in the middle";
        }
}

// The driver refusing a frame buffer of the window's new size leaves the
// old one: the frame shows what of the window it holds, and the next frame
// the driver allows takes the new size.  Refused even the old size back,
// the view shows nothing until a frame buffer is given.
TEST_F(EngineTest, ARefusedFrameBufferLeavesTheOldOne) {
    const testing::SceneInput in = testing::MakeScene(0.05, 0.03, 30);
    ASSERT_EQ(Build(in), 1);
    const Gr32_Color_t back{10, 200, 30};
    engine->SetBackColor(&back);
    ASSERT_EQ(DrawAt(320, 240), std::pair(368, 256));
    zl::faults::Arm("wgl.buffer", 0);
    EXPECT_EQ(DrawAt(400, 300), std::pair(368, 256));
    EXPECT_EQ(PixelAt(window, 315, 5).g, 200) << "the old frame buffer's frame is shown";
    EXPECT_EQ(DrawAt(400, 300), std::pair(432, 304));
    EXPECT_EQ(PixelAt(window, 395, 5).g, 200);
    zl::faults::Arm("wgl.buffer", 0, E_FAIL, 2);
    EXPECT_EQ(DrawAt(640, 480), std::pair(-1, -1)) << "no frame buffer: no frame";
    EXPECT_EQ(DrawAt(640, 480), std::pair(736, 512));
    EXPECT_EQ(PixelAt(window, 635, 5).g, 200);
}

// Two views on one thread: each frame and each chart picture goes to the
// engine's own context and window, whichever context was made current last.
TEST_F(EngineTest, TwoViewsOnOneThreadDrawIntoTheirOwnWindows) {
    HWND second = CreateWindowExA(0, "Bathyscope3dTest", "3d", WS_POPUP | WS_VISIBLE, 0, 0, 320, 240, 0, 0, 0, nullptr);
    SceneEngine other;
    ASSERT_EQ(other.Create(second, 0), 1);  // now the second context is current
    const Gr32_Color_t green{10, 200, 30}, blue{20, 40, 220};
    engine->SetBackColor(&green);
    other.SetBackColor(&blue);
    ASSERT_EQ(other.Draw(&rect), 1);
    const testing::SceneInput in = testing::MakeScene(0.05, 0.03, 30);
    ASSERT_EQ(Build(in), 1);
    ASSERT_EQ(engine->Draw(&rect), 1);
    EXPECT_EQ(PixelAt(window, 5, 5).g, 200) << "the first view shows its own frame";
    EXPECT_EQ(PixelAt(second, 5, 5).b, 220) << "the second view is left as it was";
    // A chart picture given to the first view is uploaded to its own context.
    testing::SceneInput withPicture = testing::MakeScene(0.05, 0.03, 30);
    other.Draw(&rect);
    ChartPicture picture{4, 4, std::vector<uint8_t>(48, 255)};
    ASSERT_EQ(engine->NewScene(int32_t(withPicture.soundings.size()), withPicture.soundings.data(), 0, 0, nullptr,
                               nullptr, &withPicture.area, &withPicture.geo, &picture),
              1);
    EXPECT_TRUE(engine->HasPicture());
    DestroyWindow(second);
}

TEST_F(EngineTest, CreateNeedsAStencilBuffer) {
    SceneEngine other;
    zl::faults::Arm("wgl.stencil", 0);
    EXPECT_EQ(other.Create(window, 0), 0);
    zl::faults::Arm("wgl.create", 0);
    EXPECT_EQ(other.Create(window, 0), 0);
    ASSERT_EQ(engine->Create(window, 0), 1);  // the test's context current again
}

TEST_F(EngineTest, DrawParametersAreCheckedTogether) {
    struct {
        double betta, sunBetta, scale;
        int divider, result;
    } cases[] = {{kMaxReferenceLatitude, 0, 1, 0, 1}, {0, 0, 0.1, 3, 1}, {0, 0, 10.0, 1, 1},
                 {-0.0001, 0, 1, 1, 0}, {1.49, 0, 1, 1, 0}, {0, 1.49, 1, 1, 0}, {0, 0, 0.09, 1, 0},
                 {0, 0, 10.01, 1, 0}, {0, 0, 1, 4, 0}, {0, 0, 1, -1, 0}};
    for (const auto& c : cases) {
        const Gr32_Cfg3dDraw_t p{0.3, c.betta, 0, c.sunBetta, c.divider, c.scale, 1, 1};
        EXPECT_EQ(engine->SetDrawParam(&p), c.result) << c.betta << " " << c.scale << " " << c.divider;
    }
    EXPECT_EQ(engine->SetDrawParam(nullptr), 0);
}

TEST_F(EngineTest, FrameShowsTheFloorShadedByDepthOverTheBackground) {
    testing::SceneInput in = testing::MakeScene(0.05, 0.03, 30);
    ASSERT_EQ(Build(in), 1);
    const Gr32_Cfg3dDraw_t top{0, 1.48, 0.3, 1.2, 0, 1.0, 1, 1};  // nearly straight down, north up
    ASSERT_EQ(engine->SetDrawParam(&top), 1);
    const Gr32_Color_t back{10, 20, 30}, zero{255, 255, 255}, deep{0, 0, 128};
    engine->SetBackColor(&back);
    ASSERT_EQ(engine->SetSurfaceColorGradient(&zero, &deep, 8), 1);
    ASSERT_EQ(engine->Draw(&rect), 1);
    Save("gradient.png");
    const Rgb corner = PixelAt(window, 2, 2);
    EXPECT_EQ(corner.r, 10);
    EXPECT_EQ(corner.g, 20);
    EXPECT_EQ(corner.b, 30);
    // North-west shallow (light), south-east deep (dark blue).
    const Rgb shallow = PixelAt(window, 125, 95), deepPixel = PixelAt(window, 195, 145);
    EXPECT_GT(shallow.r + shallow.g, deepPixel.r + deepPixel.g + 60);
    EXPECT_GE(deepPixel.b, deepPixel.r);
    EXPECT_GT(engine->HeightMeasure(), 0);
}

TEST_F(EngineTest, FailedBuildLeavesNoSceneAndNoDataTextIsDrawn) {
    const testing::SceneInput in = testing::MakeScene(0.05, 0.03, 30);
    ASSERT_EQ(Build(in), 1);
    testing::SceneInput bad = in;
    bad.area.nw.lat = 86 * kDeg;
    EXPECT_EQ(Build(bad), 0);
    EXPECT_FALSE(engine->HasScene());
    Gr32_Geo_t geo{};
    Gpoint_t corner{};
    EXPECT_EQ(engine->GetGeo(&geo, &corner), 0);
    HFONT font = CreateFontA(20, 0, 0, 0, 700, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Arial");
    const Gr32_Color_t white{255, 255, 255}, black{0, 0, 0};
    EXPECT_EQ(engine->SetNoDataText(0, "No data", &white), 0);
    ASSERT_EQ(engine->SetNoDataText(font, "No data", &white), 1);
    engine->SetBackColor(&black);
    engine->Draw(&rect);
    Save("nodata.png");
    int lit = 0;
    for (int x = 100; x < 220; ++x) lit += PixelAt(window, x, 120).r > 100 ? 1 : 0;
    EXPECT_GT(lit, 3);
    EXPECT_EQ(PixelAt(window, 10, 10).r, 0);
    DeleteObject(font);
}

TEST_F(EngineTest, QueriesReadTheInstalledScene) {
    const testing::SceneInput in = testing::MakeScene(0.05, 0.03, 30);
    ASSERT_EQ(Build(in), 1);
    Gr32_Geo_t geo{};
    Gpoint_t corner{};
    ASSERT_EQ(engine->GetGeo(&geo, &corner), 1);
    EXPECT_EQ(geo.Scale, 50000.0);
    EXPECT_EQ(corner.lat, in.area.nw.lat);
    Gr32_SceneSizeGeo_t info{};
    double *cells = nullptr, *nodes = nullptr;
    ASSERT_EQ(engine->GetSceneInfo(&info, &cells, &nodes), 1);
    const int amcol = info.SceneSize.amcol, amrow = info.SceneSize.amrow;
    EXPECT_GT(amcol * amrow, 0);
    EXPECT_NE(GlobalHandle(cells), 0u);
    EXPECT_EQ(GlobalSize(GlobalHandle(nodes)), size_t(amcol + 1) * size_t(amrow + 1) * sizeof(double));
    // A profile from north-west to south-east deepens; its samples match the cell values.
    const Gpoint_t a{in.area.nw.lat - 0.1 * (in.area.nw.lat - in.area.se.lat), in.area.nw.lon + 0.0001};
    const Gpoint_t b{in.area.se.lat + 0.1 * (in.area.nw.lat - in.area.se.lat), in.area.se.lon - 0.0001};
    int32_t count = 0;
    Gr32_GeoDepPnt_t* profile = nullptr;
    ASSERT_EQ(engine->GetDepsOnLine(&a, &b, &count, &profile), 1);
    ASSERT_GT(count, 5);
    EXPECT_LT(profile[0].Depth, profile[count - 1].Depth);
    for (int k = 0; k < count; ++k) {
        const double expected = testing::FixtureDepth(profile[k].Crd.lat, profile[k].Crd.lon, in.area);
        EXPECT_NEAR(profile[k].Depth, expected, 3.0) << k;
    }
    GlobalFree(GlobalHandle(profile));
    GlobalFree(GlobalHandle(cells));
    GlobalFree(GlobalHandle(nodes));
    const Gpoint_t far1{10 * kDeg, 10 * kDeg}, far2{10.1 * kDeg, 10.1 * kDeg};
    EXPECT_EQ(engine->GetDepsOnLine(&far1, &far2, &count, &profile), 0);
}

TEST_F(EngineTest, ShipMarkerAndPointSetAreDrawn) {
    testing::SceneInput in = testing::MakeScene(0.05, 0.03, 30);
    ASSERT_EQ(Build(in), 1);
    const Gr32_Cfg3dDraw_t top{0, 1.48, 0.3, 1.2, 0, 1.0, 1, 1};
    engine->SetDrawParam(&top);
    const Gpoint_t centre{(in.area.nw.lat + in.area.se.lat) / 2, (in.area.nw.lon + in.area.se.lon) / 2};
    engine->SetShipData(centre.lat, centre.lon, 0.5, 0, 0);
    const uint8_t bits[4 * 8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(engine->MarkerAddBits(7, 8, 8, 8, bits, 0, 0, 0), 0);  // 8 rows need 32 bytes
    ASSERT_EQ(engine->MarkerAddBits(7, 8, 8, 32, bits, 0, 0, 0), 1);
    const Gpoint_t markerAt{centre.lat + 0.004 * kDeg, centre.lon - 0.01 * kDeg};
    ASSERT_EQ(engine->MarkerAddPos(7, 1, &markerAt), 1);
    EXPECT_EQ(engine->MarkerAddPos(8, 1, &markerAt), 0);
    const Gr32_LineDescr_t line{{255, 0, 255}, 2, 0, 0xFFFF};
    const Gpoint_t track[2] = {in.area.nw, in.area.se};
    ASSERT_EQ(engine->AddPointSet(3, nullptr, &line, 2, track), 1);
    engine->Draw(&rect);
    Save("layers.png");
    // The ship's white arrow near the middle of the floor (the grid reaches a little past the area).
    int white = 0, magenta = 0;
    for (int y = 80; y < 160; ++y)
        for (int x = 120; x < 200; ++x) {
            const Rgb p = PixelAt(window, x, y);
            white += p.r > 240 && p.g > 240 && p.b > 240 ? 1 : 0;
            magenta += p.r > 200 && p.g < 60 && p.b > 200 ? 1 : 0;
        }
    EXPECT_GT(white, 20);
    EXPECT_GT(magenta, 20);
    EXPECT_EQ(engine->DelPnts(3), 1);
    EXPECT_EQ(engine->DelPnts(3), 0);
}

}  // namespace
}  // namespace view3d

namespace view3d {
namespace {

std::array<int, 3> CurrentColour() {
    GLfloat c[4];
    glGetFloatv(GL_CURRENT_COLOR, c);
    return {int(std::lround(c[0] * 255)), int(std::lround(c[1] * 255)), int(std::lround(c[2] * 255))};
}

TEST_F(EngineTest, VertexColoursByMode) {
    const testing::SceneInput in = testing::MakeScene(0.05, 0.03, 30);
    ASSERT_EQ(Build(in), 1);
    Gr32_SceneSizeGeo_t info{};
    double *cells = nullptr, *nodes = nullptr;
    ASSERT_EQ(engine->GetSceneInfo(&info, &cells, &nodes), 1);
    GlobalFree(GlobalHandle(cells));
    GlobalFree(GlobalHandle(nodes));
    const double range = info.SceneSize.maxdep - info.SceneSize.mindep;
    const Gr32_Color_t zero{0, 0, 0}, deep{90, 180, 255};
    // Gradient of 4 steps: half the range gives step 1 of 3.
    ASSERT_EQ(engine->SetSurfaceColorGradient(&zero, &deep, 4), 1);
    ApplyDepthColour(*engine, range / 2);
    EXPECT_EQ(CurrentColour(), (std::array<int, 3>{30, 60, 85}));
    // One step: the zero colour everywhere.
    ASSERT_EQ(engine->SetSurfaceColorGradient(&deep, &zero, 1), 1);
    ApplyDepthColour(*engine, range);
    EXPECT_EQ(CurrentColour(), (std::array<int, 3>{90, 180, 255}));
    // By depth, entries at 10 and 50 m.
    const Gr32_ColorDepth_t table[2] = {{{10, 0, 0}, 10.0}, {{0, 20, 0}, 50.0}};
    ASSERT_EQ(engine->SetSurfaceColorByDepth(2, table), 1);
    for (const auto& [d, expected] : {std::pair{30.0, std::array<int, 3>{10, 0, 0}}, std::pair{60.0, std::array<int, 3>{0, 20, 0}},
                                      std::pair{5.0, std::array<int, 3>{10, 0, 0}}}) {
        ApplyDepthColour(*engine, d);
        EXPECT_EQ(CurrentColour(), expected) << d;
    }
    // An array of three: thirds of the range; the colour coefficient scales the set colour.
    const Gr32_Color_t three[3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    ASSERT_EQ(engine->SetSurfaceColorArray(3, three), 1);
    ASSERT_EQ(engine->SetColorCoef(0.5f), 1);
    ApplyDepthColour(*engine, range * 0.5);
    EXPECT_EQ(CurrentColour(), (std::array<int, 3>{0, 128, 0}));
    std::vector<Gr32_Color_t> many(100001);
    EXPECT_EQ(engine->SetSurfaceColorArray(100001, many.data()), 0);
    glColor3ub(1, 2, 3);
    ApplyDepthColour(*engine, range / 2);  // single-colour mode again: the colour stays
    EXPECT_EQ(CurrentColour(), (std::array<int, 3>{1, 2, 3}));
    EXPECT_EQ(engine->SetColorCoef(0.0f), 0);
    EXPECT_EQ(engine->SetColorCoef(1.01f), 0);
}

TEST_F(EngineTest, BoxWallsShowTheGradientBandsAndRestoreTheDrawBuffer) {
    const testing::SceneInput in = testing::MakeScene(0.05, 0.03, 30);
    ASSERT_EQ(Build(in), 1);
    const Gr32_Cfg3dDraw_t side{0.6, 0.35, 0.6, 0.9, 1, 1.0, 1, 1};
    ASSERT_EQ(engine->SetDrawParam(&side), 1);
    const Gr32_Color_t zero{255, 255, 255}, deep{0, 0, 255};
    ASSERT_EQ(engine->SetSurfaceColorGradient(&zero, &deep, 8), 1);
    engine->Draw(&rect);
    Save("walls.png");
    // Down the middle column of the window the walls go from light (top) to dark blue (bottom).
    int lightest = 0, darkest = 255 * 3, blueRows = 0;
    for (int y = 0; y < 240; ++y) {
        const Rgb p = PixelAt(window, 160, y);
        if (p.b > 150 && p.r < p.b) {
            lightest = std::max(lightest, p.r + p.g);
            darkest = std::min(darkest, p.r + p.g);
            ++blueRows;
        }
    }
    EXPECT_GT(blueRows, 10);
    EXPECT_GT(lightest - darkest, 150);
    // Hidden walls write depth only; the draw buffer in use comes back afterwards.
    const Gr32_Cfg3dDraw_t hidden{0.6, 0.35, 0.6, 0.9, 1, 1.0, 0, 1};
    ASSERT_EQ(engine->SetDrawParam(&hidden), 1);
    GLint before = 0, after = 0;
    glGetIntegerv(GL_DRAW_BUFFER, &before);
    engine->Draw(&rect);
    glGetIntegerv(GL_DRAW_BUFFER, &after);
    EXPECT_EQ(before, after);
}

}  // namespace
}  // namespace view3d

namespace view3d {
namespace {

TEST(HeightScaleTest, StepAndRoom) {
    struct {
        double range;
        int labels;
        double step;
    } cases[] = {{35, 12, 4}, {35, 2, 20}, {0.5, 12, 0.1}, {1000, 12, 100}, {27, 6, 5}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(HeightScaleStep(c.range, c.labels), c.step) << c.range;
    EXPECT_EQ(HeightScaleRoom(500, 32), 400);
    EXPECT_EQ(HeightScaleRoom(480, 32), 380);
}

}  // namespace
}  // namespace view3d

namespace view3d {
namespace {

TEST_F(EngineTest, ShipModelNotInScaleIsDrawnAtScreenSizeInItsOwnColours) {
    const testing::SceneInput in = testing::MakeScene(0.05, 0.03, 30);
    ASSERT_EQ(Build(in), 1);
    const Gr32_Cfg3dDraw_t top{0, 1.48, 0.3, 1.2, 0, 1.0, 1, 1};
    engine->SetDrawParam(&top);
    const Gpoint_t centre{(in.area.nw.lat + in.area.se.lat) / 2, (in.area.nw.lon + in.area.se.lon) / 2};
    engine->SetShipData(centre.lat, centre.lon, 0.0, 0, 0);
    engine->SetShipMarkFlags(0, 0);
    Gr32_ShipSize_t size{100, 20, 8, 6, 10, 60, 0, 10, 20, 14};
    Gr32_ShipSize_t bad = size;
    bad.Len = 0;
    EXPECT_EQ(engine->SetShipDrawData(&bad, nullptr, nullptr), 0);
    ASSERT_EQ(engine->SetShipDrawData(&size, nullptr, nullptr), 1);
    engine->Draw(&rect);
    Save("ship-model.png");
    // 100 m at 1:50,000 is 2.4 mm on the chart, below 40: the model is 40 pixels long in red.
    int red = 0, white = 0;
    for (int y = 60; y < 180; ++y)
        for (int x = 100; x < 220; ++x) {
            const Rgb p = PixelAt(window, x, y);
            red += p.r > 100 && p.g < 40 && p.b < 40 ? 1 : 0;
            white += p.r > 240 && p.g > 240 && p.b > 240 ? 1 : 0;
        }
    EXPECT_GT(red, 30);
    EXPECT_EQ(white, 0);  // no arrow symbol once the model is drawn
    // The water plane (blue) shows with flag bit 0 and goes without it.
    const auto waterPixels = [&] {
        engine->Draw(&rect);
        int n = 0;
        for (int y = 60; y < 180; ++y)
            for (int x = 100; x < 220; ++x) {
                const Rgb p = PixelAt(window, x, y);
                n += p.b > 100 && p.r < 40 && p.g < 40 ? 1 : 0;
            }
        return n;
    };
    EXPECT_GT(waterPixels(), 30);
    EXPECT_EQ(engine->SetShipModelFlags(0, 1), 1);
    EXPECT_EQ(waterPixels(), 0);
    EXPECT_EQ(engine->SetShipModelFlags(1, 1), 1);
    EXPECT_GT(waterPixels(), 30);
    // Without drawing out of scale nothing but the marks is left: the arrow comes back.
    engine->SetShipScreenSize(0, 40.0);
    engine->Draw(&rect);
    white = 0;
    for (int y = 60; y < 180; ++y)
        for (int x = 100; x < 220; ++x) white += PixelAt(window, x, y).r > 240 && PixelAt(window, x, y).g > 240 ? 1 : 0;
    EXPECT_GT(white, 10);
}

}  // namespace
}  // namespace view3d

namespace view3d {
namespace {

TEST_F(EngineTest, MarkerPositionsAndImages) {
    const testing::SceneInput in = testing::MakeScene(0.05, 0.03, 30);
    ASSERT_EQ(Build(in), 1);
    const uint8_t bits[32] = {};
    const Gpoint_t at{in.area.nw.lat - 0.0001, in.area.nw.lon + 0.0002};
    EXPECT_EQ(engine->MarkerAddPos(5, 0, &at), 0);  // no image yet
    ASSERT_EQ(engine->MarkerAddBits(5, 8, 8, 32, bits, 1, 2, 3), 1);
    ASSERT_EQ(engine->MarkerAddBits(5, 4, 4, 16, bits, 1, 2, 3), 1);  // replaces the image
    EXPECT_EQ(engine->MarkerAddPos(5, 0, &at), 1);
    EXPECT_EQ(engine->MarkerAddPos(5, 1, &at), 1);
    EXPECT_EQ(engine->MarkerDelPos(5, -1), 1);
    EXPECT_EQ(engine->MarkerDelPos(9, 3), 1);  // nothing matched: still done
    EXPECT_EQ(engine->MarkerDelImage(5), 1);
    EXPECT_EQ(engine->MarkerDelImage(5), 0);
    // A monochrome bitmap becomes an image; a colour bitmap is refused.
    const uint8_t mono[8] = {0x0F, 0, 0xF0, 0, 0x0F, 0, 0xF0, 0};
    HBITMAP bmp = CreateBitmap(8, 4, 1, 1, mono);
    EXPECT_EQ(engine->MarkerAddBitmap(6, bmp, 0, 0, 0), 1);
    HBITMAP colour = CreateBitmap(8, 4, 1, 32, nullptr);
    EXPECT_EQ(engine->MarkerAddBitmap(7, colour, 0, 0, 0), 0);
    DeleteObject(bmp);
    DeleteObject(colour);
    const uint32_t forbidden[1] = {6};
    EXPECT_EQ(engine->MarkerForbid(1, forbidden), 1);
    EXPECT_EQ(engine->Draw(&rect), 1);
}

// A forbidden marker is hidden, not deleted: an empty forbidden list shows it again.
TEST_F(EngineTest, ForbiddenMarkersHideAndComeBack) {
    const testing::SceneInput in = testing::MakeScene(0.05, 0.03, 30);
    ASSERT_EQ(Build(in), 1);
    const std::vector<uint8_t> ones(4 * 16, 0xFF);  // 16 x 16, rows padded to 4 bytes
    ASSERT_EQ(engine->MarkerAddBits(3, 16, 16, int32_t(ones.size()), ones.data(), 255, 0, 255), 1);
    const Gpoint_t centre{(in.area.nw.lat + in.area.se.lat) / 2, (in.area.nw.lon + in.area.se.lon) / 2};
    ASSERT_EQ(engine->MarkerAddPos(3, 0, &centre), 1);
    const auto magenta = [&] {
        engine->Draw(&rect);
        int n = 0;
        for (int y = 0; y < 240; y += 2)
            for (int x = 0; x < 320; x += 2) {
                const Rgb p = PixelAt(window, x, y);
                n += p.r > 200 && p.g < 40 && p.b > 200 ? 1 : 0;
            }
        return n;
    };
    EXPECT_GT(magenta(), 20);
    const uint32_t ids[2] = {7, 3};
    EXPECT_EQ(engine->MarkerForbid(2, ids), 1);
    EXPECT_EQ(magenta(), 0);
    EXPECT_EQ(engine->MarkerForbid(0, nullptr), 1);
    EXPECT_GT(magenta(), 20);
}

TEST_F(EngineTest, MillimetreSetsGoWithTheSceneGeographicSetsStay) {
    const testing::SceneInput in = testing::MakeScene(0.05, 0.03, 30);
    ASSERT_EQ(Build(in), 1);
    const Gr32_PointDescr_t dots{{255, 0, 0}, 4, 0, 0, 1};
    const Kpoint_t outside[2] = {{-500, -500}, {-600, -600}};
    EXPECT_EQ(engine->AddPointSetMm(1, &dots, nullptr, 2, outside), 1);  // nothing kept, nothing stored
    EXPECT_EQ(engine->DelPnts(1), 0);
    const Kpoint_t inside[2] = {{20, 20}, {40, 30}};
    ASSERT_EQ(engine->AddPointSetMm(2, &dots, nullptr, 2, inside), 1);
    const Gpoint_t geo[2] = {in.area.nw, in.area.se};
    ASSERT_EQ(engine->AddPointSet(3, &dots, nullptr, 2, geo), 1);
    ASSERT_EQ(engine->AddPointSet(3, &dots, nullptr, 1, geo), 1);  // same id: one set
    ASSERT_EQ(Build(in), 1);
    EXPECT_EQ(engine->DelPnts(2), 0);
    EXPECT_EQ(engine->DelPnts(3), 1);
    EXPECT_EQ(engine->DelPnts(3), 0);
}

// A set replaced by id keeps its place in the draw order: the set drawn
// after it stays on top.
TEST_F(EngineTest, AReplacedPointSetKeepsItsPlaceInTheDrawOrder) {
    const Kpoint_t mm[1] = {{20, 20}};
    EXPECT_EQ(engine->AddPointSetMm(9, nullptr, nullptr, 1, mm), 1);  // before any scene: stores nothing, refuses nothing
    testing::SceneInput in = testing::MakeScene(0.05, 0.03, 30);
    ASSERT_EQ(Build(in), 1);
    const Gr32_Cfg3dDraw_t top{0, 1.48, 0.3, 1.2, 0, 1.0, 1, 1};
    engine->SetDrawParam(&top);
    const Gpoint_t track[2] = {in.area.nw, in.area.se};
    const Gr32_LineDescr_t red{{255, 0, 0}, 5, 0, 0xFFFF}, blue{{0, 0, 255}, 5, 0, 0xFFFF}, green{{0, 255, 0}, 5, 0, 0xFFFF};
    ASSERT_EQ(engine->AddPointSet(1, nullptr, &red, 2, track), 1);
    ASSERT_EQ(engine->AddPointSet(2, nullptr, &blue, 2, track), 1);
    auto count = [&](auto pick) {
        engine->Draw(&rect);
        int n = 0;
        for (int y = 0; y < 240; y += 2)
            for (int x = 0; x < 320; x += 2) n += pick(PixelAt(window, x, y)) ? 1 : 0;
        return n;
    };
    const auto isBlue = [](Rgb p) { return p.b > 200 && p.r < 60 && p.g < 60; };
    const auto isGreen = [](Rgb p) { return p.g > 200 && p.r < 60 && p.b < 60; };
    const int blueBefore = count(isBlue);
    ASSERT_GT(blueBefore, 10);
    ASSERT_EQ(engine->AddPointSet(1, nullptr, &green, 2, track), 1);
    EXPECT_EQ(count(isGreen), 0);
    EXPECT_EQ(count(isBlue), blueBefore);
    // A forbidden set is skipped, uncovering the one below; an empty list shows it again.
    const uint32_t hide[1] = {2};
    EXPECT_EQ(engine->PointSetForbid(1, hide), 1);
    EXPECT_EQ(count(isBlue), 0);
    EXPECT_GT(count(isGreen), 10);
    EXPECT_EQ(engine->PointSetForbid(0, nullptr), 1);
    EXPECT_EQ(count(isBlue), blueBefore);
}

TEST_F(EngineTest, ChartPictureReplacesTerrainAndLand) {
    const testing::SceneInput in = testing::MakeScene(0.05, 0.03, 30);
    ChartPicture picture;
    picture.width = picture.height = 4;
    picture.rgb.assign(4 * 4 * 3, 0);
    for (size_t p = 0; p < 16; ++p) picture.rgb[p * 3] = 255;  // all red
    ASSERT_EQ(engine->NewScene(int32_t(in.soundings.size()), in.soundings.data(), 0, 0, nullptr, nullptr, &in.area,
                               &in.geo, &picture),
              1);
    EXPECT_TRUE(engine->HasPicture());
    const Gr32_Cfg3dDraw_t top{0, 1.48, 0.3, 1.2, 0, 1.0, 1, 1};
    engine->SetDrawParam(&top);
    engine->Draw(&rect);
    Save("picture.png");
    int red = 0, cyan = 0;
    for (int y = 40; y < 200; y += 4)
        for (int x = 80; x < 240; x += 4) {
            const Rgb p = PixelAt(window, x, y);
            red += p.r > 60 && p.g < 30 && p.b < 30 ? 1 : 0;
            cyan += p.g > 200 && p.b > 200 && p.r < 60 ? 1 : 0;
        }
    EXPECT_GT(red, 100);
    EXPECT_EQ(cyan, 0);
    // A failed build still takes the picture; a picture whose bytes do not match its size is dropped.
    testing::SceneInput bad = in;
    bad.geo.Scale = 0;
    EXPECT_EQ(engine->NewScene(0, nullptr, 0, 0, nullptr, nullptr, &bad.area, &bad.geo, &picture), 0);
    EXPECT_TRUE(engine->HasPicture());
    picture.rgb.resize(5);
    engine->NewScene(0, nullptr, 0, 0, nullptr, nullptr, &bad.area, &bad.geo, &picture);
    EXPECT_FALSE(engine->HasPicture());
}

}  // namespace
}  // namespace view3d

namespace view3d {
namespace {

TEST_F(EngineTest, HeightScaleGlyphsAreReplacedWholeOrNotAtAll) {
    EXPECT_TRUE(engine->HeightScaleReady());
    EXPECT_EQ(engine->GlyphCount(), 12u);  // "0".."9", "." and the units
    zl::faults::Arm("bathyscope.text", 4);
    EXPECT_EQ(engine->SetScaleHeiOutParam(0, 0, 0, 2, 0, "metres"), 0);
    EXPECT_TRUE(engine->HeightScaleReady());
    EXPECT_EQ(engine->GlyphCount(), 12u);
    EXPECT_EQ(engine->SetScaleHeiOutParam(0, 0, 0, 2, 0, std::string(40, 'm').c_str()), 0);
    EXPECT_FALSE(engine->HeightScaleReady());
    EXPECT_EQ(engine->SetScaleHeiOutParam(0, 0, 0, 2, 0, std::string(39, 'm').c_str()), 1);
    EXPECT_TRUE(engine->HeightScaleReady());
}

}  // namespace
}  // namespace view3d

namespace view3d {
namespace {

TEST_F(EngineTest, HeightDividerFlattensTheBoxEightfold) {
    const testing::SceneInput in = testing::MakeScene(0.05, 0.03, 30);
    ASSERT_EQ(Build(in), 1);
    double measure[2] = {};
    for (int k = 0; k < 2; ++k) {
        const Gr32_Cfg3dDraw_t side{0.6, 0.0, 0.6, 0.9, k == 0 ? 0 : 3, 1.0, 1, 0};  // level camera, no box
        ASSERT_EQ(engine->SetDrawParam(&side), 1);
        engine->Draw(&rect);
        measure[k] = engine->HeightMeasure();
    }
    EXPECT_NEAR(measure[0] / measure[1], 8.0, 1e-6);
}

}  // namespace
}  // namespace view3d
