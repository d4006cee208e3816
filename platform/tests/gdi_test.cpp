// Pixel-exact checks of the GDI stand-in: GDI's edge conventions, fill
// rules, regions, clipping, raster operations, DIB transfers and text layout
// with the fixed-metric test font.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <stdlib.h>
#include <sys/stat.h>

#include "platform/gdi.h"
#include "platform/faults.h"
#include "platform/lasterror.h"
#include "platform/windows.h"
#include "testsupport/fault_sweep.h"
#include "testsupport/sweep_report.h"

namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);

// A 32-bit top-down DIB section in a memory DC, cleared to white.
class Canvas {
public:
    Canvas(int w, int h, int bpp = 32) : w_(w), h_(h) {
        std::vector<std::uint8_t> info(sizeof(BITMAPINFOHEADER) + 256 * 4);
        auto* bmi = reinterpret_cast<BITMAPINFO*>(info.data());
        bmi->bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, WORD(bpp), BI_RGB, 0, 0, 0, 0, 0};
        if (bpp <= 8) {
            auto* colors = reinterpret_cast<RGBQUAD*>(info.data() + sizeof(BITMAPINFOHEADER));
            for (int i = 0; i < (1 << bpp); ++i) colors[i] = {BYTE(i * 255 / ((1 << bpp) - 1)), BYTE(i * 255 / ((1 << bpp) - 1)), BYTE(i * 255 / ((1 << bpp) - 1)), 0};
        }
        dc = CreateCompatibleDC(0);
        bmp = CreateDIBSection(dc, bmi, DIB_RGB_COLORS, &bits, 0, 0);
        old = SelectObject(dc, bmp);
        RECT all{0, 0, w, h};
        FillRect(dc, &all, HBRUSH(GetStockObject(WHITE_BRUSH)));
    }
    ~Canvas() {
        SelectObject(dc, old);
        DeleteObject(bmp);
        DeleteDC(dc);
    }
    // One character per pixel: '.' white, '#' black, 'r' red, 'b' blue, '?' other.
    std::string Row(int y) const {
        std::string s;
        for (int x = 0; x < w_; ++x) {
            COLORREF c = GetPixel(dc, x, y);
            s += c == kWhite ? '.' : c == kBlack ? '#' : c == kRed ? 'r' : c == kBlue ? 'b' : '?';
        }
        return s;
    }
    std::vector<std::string> Rows() const {
        std::vector<std::string> r;
        for (int y = 0; y < h_; ++y) r.push_back(Row(y));
        return r;
    }
    int Count(COLORREF c) const {
        int n = 0;
        for (int y = 0; y < h_; ++y)
            for (int x = 0; x < w_; ++x) n += GetPixel(dc, x, y) == c;
        return n;
    }

    HDC dc = 0;
    HBITMAP bmp = 0;
    HGDIOBJ old = 0;
    void* bits = nullptr;

private:
    int w_, h_;
};

TEST(GdiFill, RectanglesLeaveOutRightAndBottomEdges) {
    Canvas c(8, 6);
    HBRUSH black = HBRUSH(GetStockObject(BLACK_BRUSH));
    RECT rc{1, 1, 5, 4};
    FillRect(c.dc, &rc, black);
    EXPECT_EQ(c.Rows(), (std::vector<std::string>{"........", ".####...", ".####...", ".####...", "........",
                                                  "........"}));
    // FrameRect: one-pixel border of the same box.
    Canvas f(8, 6);
    FrameRect(f.dc, &rc, black);
    EXPECT_EQ(f.Rows(), (std::vector<std::string>{"........", ".####...", ".#..#...", ".####...", "........",
                                                  "........"}));
}

TEST(GdiFill, RectangleOutlineAndNullPen) {
    Canvas c(8, 6);
    HBRUSH red = CreateSolidBrush(kRed);
    SelectObject(c.dc, red);
    Rectangle(c.dc, 1, 1, 6, 5);
    EXPECT_EQ(c.Rows(), (std::vector<std::string>{"........", ".#####..", ".#rrr#..", ".#rrr#..", ".#####..",
                                                  "........"}));
    // With the null pen the fill is one pixel smaller on the right and bottom.
    Canvas n(8, 6);
    SelectObject(n.dc, red);
    SelectObject(n.dc, GetStockObject(NULL_PEN));
    Rectangle(n.dc, 1, 1, 6, 5);
    EXPECT_EQ(n.Rows(), (std::vector<std::string>{"........", ".rrrr...", ".rrrr...", ".rrrr...", "........",
                                                  "........"}));
    SelectObject(c.dc, GetStockObject(WHITE_BRUSH));
    SelectObject(n.dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(red);
}

TEST(GdiFill, WidePenFramesCentreOnTheOutlineOrStayInside) {
    struct Case {
        int style;
        int width;
        std::vector<std::string> rows;
    } cases[] = {
        // the path runs through pixels 1 and 5; three pixels wide it covers 0..6
        {PS_SOLID, 3, {"#######..", "#######..", "#######..", "###.###..", "#######..", "#######..", "#######.."}},
        {PS_INSIDEFRAME, 2, {".........", ".#####...", ".#####...", ".##.##...", ".#####...", ".#####...", "........."}},
    };
    for (const Case& k : cases) {
        Canvas c(9, 7);
        HPEN pen = CreatePen(k.style, k.width, kBlack);
        SelectObject(c.dc, pen);
        SelectObject(c.dc, GetStockObject(NULL_BRUSH));
        Rectangle(c.dc, 1, 1, 6, 6);
        EXPECT_EQ(c.Rows(), k.rows) << k.style;
        SelectObject(c.dc, GetStockObject(BLACK_PEN));
        SelectObject(c.dc, GetStockObject(WHITE_BRUSH));
        DeleteObject(pen);
    }
}

TEST(GdiLines, LastPixelIsLeftOut) {
    struct Case {
        POINT a, b;
        int pixels;
        POINT lastDrawn, notDrawn;
    } cases[] = {
        {{1, 1}, {6, 1}, 5, {5, 1}, {6, 1}},   // horizontal
        {{2, 0}, {2, 4}, 4, {2, 3}, {2, 4}},   // vertical
        {{0, 0}, {4, 4}, 4, {3, 3}, {4, 4}},   // diagonal
        {{6, 4}, {1, 4}, 5, {2, 4}, {1, 4}},   // right to left
        {{3, 3}, {3, 3}, 0, {-1, -1}, {3, 3}}, // zero length draws nothing
    };
    for (const Case& k : cases) {
        Canvas c(8, 6);
        MoveToEx(c.dc, k.a.x, k.a.y, nullptr);
        LineTo(c.dc, k.b.x, k.b.y);
        EXPECT_EQ(c.Count(kBlack), k.pixels) << k.a.x << "," << k.a.y << "->" << k.b.x << "," << k.b.y;
        if (k.lastDrawn.x >= 0) {
            EXPECT_EQ(GetPixel(c.dc, k.lastDrawn.x, k.lastDrawn.y), kBlack);
        }
        EXPECT_EQ(GetPixel(c.dc, k.notDrawn.x, k.notDrawn.y), kWhite);
        POINT pos;
        GetCurrentPositionEx(c.dc, &pos);
        EXPECT_EQ(pos.x, k.b.x);
    }
}

TEST(GdiLines, DashedPenLeavesGapsAndOpaqueModeFillsThem) {
    Canvas c(30, 2);
    HPEN dot = CreatePen(PS_DOT, 1, kBlack);
    SelectObject(c.dc, dot);
    SetBkMode(c.dc, TRANSPARENT);
    MoveToEx(c.dc, 0, 0, nullptr);
    LineTo(c.dc, 12, 0);
    EXPECT_EQ(c.Row(0).substr(0, 13), "###...###....");
    SetBkMode(c.dc, OPAQUE);
    SetBkColor(c.dc, kRed);
    MoveToEx(c.dc, 0, 1, nullptr);
    LineTo(c.dc, 12, 1);
    EXPECT_EQ(c.Row(1).substr(0, 13), "###rrr###rrr.");
    // A line starting outside the surface keeps its dash phase.
    Canvas d(30, 1);
    SelectObject(d.dc, dot);
    SetBkMode(d.dc, TRANSPARENT);
    MoveToEx(d.dc, -1, 0, nullptr);
    LineTo(d.dc, 12, 0);
    EXPECT_EQ(d.Row(0).substr(0, 13), "##...###...#.");
    SelectObject(d.dc, GetStockObject(BLACK_PEN));
    SelectObject(c.dc, GetStockObject(BLACK_PEN));
    DeleteObject(dot);
}

TEST(GdiLines, FarOutsideEndsDrawOnlyTheVisiblePart) {
    Canvas c(40, 20);
    MoveToEx(c.dc, -100000000, 3, nullptr);
    LineTo(c.dc, 100000000, 3);
    EXPECT_EQ(c.Count(kBlack), 40);
    // A polygon far larger than the surface fills just the surface.
    POINT huge[] = {{-50000000, -50000000}, {50000000, -50000000}, {50000000, 50000000}, {-50000000, 50000000}};
    SelectObject(c.dc, GetStockObject(BLACK_BRUSH));
    Polygon(c.dc, huge, 4);
    EXPECT_EQ(c.Count(kBlack), 800);
    SelectObject(c.dc, GetStockObject(WHITE_BRUSH));
}

TEST(GdiLines, ClippedStrokesKeepTheirPixelsAndDashPhase) {
    // A stroke under a clip sets inside it exactly what it sets without one,
    // for every pen and surface; parts wholly beside the clip still advance
    // the dash pattern.
    const POINT path[] = {{1, 2}, {1, 27}, {3, 2}, {38, 4}, {36, 28}, {20, 9}, {2, 26}, {39, 27}};
    const RECT clip{6, 5, 30, 24};
    for (int bpp : {1, 32})
        for (int style : {PS_SOLID, PS_DASH, PS_DOT, PS_DASHDOTDOT})
            for (int rop2 : {R2_COPYPEN, R2_XORPEN}) {
                HPEN pen = CreatePen(style, 1, rop2 == R2_XORPEN ? kWhite : kBlack);  // both show on white
                Canvas whole(40, 30, bpp), cut(40, 30, bpp);
                for (Canvas* c : {&whole, &cut}) {
                    SelectObject(c->dc, pen);
                    SetROP2(c->dc, rop2);
                    if (c == &cut) IntersectClipRect(c->dc, clip.left, clip.top, clip.right, clip.bottom);
                    Polyline(c->dc, path, int(std::size(path)));
                    SelectClipRgn(c->dc, 0);
                    SelectObject(c->dc, GetStockObject(BLACK_PEN));
                }
                int differing = 0, drawn = 0;
                for (int y = 0; y < 30; ++y)
                    for (int x = 0; x < 40; ++x) {
                        const bool inside = x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom;
                        const COLORREF expected = inside ? GetPixel(whole.dc, x, y) : kWhite;
                        differing += GetPixel(cut.dc, x, y) != expected;
                        drawn += inside && expected != kWhite;
                    }
                EXPECT_EQ(differing, 0) << "bpp " << bpp << ", style " << style << ", rop2 " << rop2;
                EXPECT_GT(drawn, 5);
                DeleteObject(pen);
            }
}

TEST(GdiLines, WidePenCoversItsWidthAroundThePath) {
    Canvas c(12, 7);
    HPEN wide = CreatePen(PS_SOLID, 3, kBlack);
    SelectObject(c.dc, wide);
    MoveToEx(c.dc, 3, 3, nullptr);
    LineTo(c.dc, 8, 3);
    for (int y : {2, 3, 4}) EXPECT_EQ(GetPixel(c.dc, 5, y), kBlack) << y;
    EXPECT_EQ(GetPixel(c.dc, 5, 1), kWhite);
    EXPECT_EQ(GetPixel(c.dc, 5, 5), kWhite);
    SelectObject(c.dc, GetStockObject(BLACK_PEN));
    DeleteObject(wide);
}

TEST(GdiLines, GeometricPenEndCaps) {
    struct Case {
        DWORD cap;
        std::string middle;  // row 3 of a 3-pixel line from (3, 3) to (8, 3)
    } cases[] = {
        {PS_ENDCAP_FLAT, "...#####...."},
        {PS_ENDCAP_SQUARE, "..########.."},
        {PS_ENDCAP_ROUND, "..########.."},
    };
    for (const Case& k : cases) {
        Canvas c(12, 7);
        LOGBRUSH lb{BS_SOLID, kBlack, 0};
        HPEN pen = ExtCreatePen(PS_GEOMETRIC | PS_SOLID | k.cap, 3, &lb, 0, nullptr);
        ASSERT_NE(pen, 0u);
        SelectObject(c.dc, pen);
        MoveToEx(c.dc, 3, 3, nullptr);
        LineTo(c.dc, 8, 3);
        EXPECT_EQ(c.Row(3), k.middle) << k.cap;
        EXPECT_EQ(c.Row(2).find('#') == std::string::npos, false) << k.cap;
        SelectObject(c.dc, GetStockObject(BLACK_PEN));
        DeleteObject(pen);
    }
    LOGBRUSH lb{BS_SOLID, kBlack, 0};
    EXPECT_EQ(ExtCreatePen(PS_COSMETIC | PS_SOLID, 3, &lb, 0, nullptr), 0u);  // cosmetic pens are one pixel
}

TEST(GdiPolygons, StarFillsItsCentreOnlyWithWinding) {
    // A five-pointed star drawn in one stroke: the pentagon in the middle has winding number 2.
    POINT star[] = {{20, 2}, {32, 38}, {2, 15}, {38, 15}, {8, 38}};
    for (int mode : {ALTERNATE, WINDING}) {
        Canvas c(40, 40);
        SelectObject(c.dc, GetStockObject(BLACK_BRUSH));
        SelectObject(c.dc, GetStockObject(NULL_PEN));
        SetPolyFillMode(c.dc, mode);
        Polygon(c.dc, star, 5);
        EXPECT_EQ(GetPixel(c.dc, 20, 22), mode == WINDING ? kBlack : kWhite) << mode;
        EXPECT_EQ(GetPixel(c.dc, 20, 8), kBlack) << "top point";
        SelectObject(c.dc, GetStockObject(WHITE_BRUSH));
        SelectObject(c.dc, GetStockObject(BLACK_PEN));
    }
    // The same rule through regions.
    HRGN alt = CreatePolygonRgn(star, 5, ALTERNATE), win = CreatePolygonRgn(star, 5, WINDING);
    EXPECT_FALSE(PtInRegion(alt, 20, 22));
    EXPECT_TRUE(PtInRegion(win, 20, 22));
    DeleteObject(alt);
    DeleteObject(win);
}

TEST(GdiPolygons, FillIsByPixelCentres) {
    // The square (1,1)-(5,1)-(5,5)-(1,5) covers the pixel centres 1.5 .. 4.5.
    POINT sq[] = {{1, 1}, {5, 1}, {5, 5}, {1, 5}};
    HRGN r = CreatePolygonRgn(sq, 4, ALTERNATE);
    RECT box;
    EXPECT_EQ(GetRgnBox(r, &box), SIMPLEREGION);
    EXPECT_EQ(box.left, 1);
    EXPECT_EQ(box.top, 1);
    EXPECT_EQ(box.right, 5);
    EXPECT_EQ(box.bottom, 5);
    DeleteObject(r);
}

// Polygon drawing writes its rows straight to the surface when the clip is
// empty or one rectangle, and goes through a band region otherwise; region
// painting always builds the region.  All three must set the same pixels.
TEST(GdiPolygons, DirectFillMatchesRegionFill) {
    struct Case {
        const char* name;
        std::vector<std::vector<POINT>> rings;
    };
    const std::vector<Case> cases = {
        {"convex", {{{3, 2}, {35, 8}, {10, 27}}}},
        {"concave", {{{2, 2}, {30, 2}, {30, 8}, {12, 8}, {12, 20}, {30, 20}, {30, 27}, {2, 27}}}},
        {"star", {{{20, 1}, {32, 28}, {2, 11}, {38, 11}, {8, 28}}}},
        {"bow tie", {{{2, 3}, {36, 25}, {36, 3}, {2, 25}}}},
        {"hole same turn", {{{2, 2}, {36, 2}, {36, 27}, {2, 27}}, {{10, 8}, {28, 8}, {28, 20}, {10, 20}}}},
        {"hole other turn", {{{2, 2}, {36, 2}, {36, 27}, {2, 27}}, {{10, 8}, {10, 20}, {28, 20}, {28, 8}}}},
        {"overlapping rings", {{{1, 1}, {25, 1}, {25, 20}, {1, 20}}, {{15, 10}, {38, 10}, {38, 29}, {15, 29}}}},
        {"over every edge", {{{-10, -5}, {55, 3}, {20, 45}, {-3, 18}}}},
        {"far outside", {{{-3000, -2000}, {3000, 5}, {5, 2500}}}},
        {"sliver", {{{0, 0}, {39, 1}, {0, 2}}}},
        {"steep sliver", {{{5, 0}, {6, 29}, {7, 0}}}},
        {"collinear", {{{2, 2}, {10, 10}, {20, 20}}}},
        {"two points", {{{1, 1}, {30, 20}}}},
        {"horizontal only", {{{0, 5}, {30, 5}, {10, 5}}}},
        {"repeated points", {{{4, 4}, {4, 4}, {30, 6}, {30, 6}, {12, 26}, {4, 4}}}},
        {"spike", {{{3, 3}, {30, 15}, {3, 3}, {3, 25}, {20, 25}}}},
        {"comb beyond the clip's sides",
         {{{0, 2}, {39, 2}, {39, 27}, {36, 27}, {36, 6}, {34, 6}, {34, 27}, {4, 27}, {4, 6}, {2, 6}, {2, 27}, {0, 27}}}},
        {"slants beyond the clip's sides", {{{-30, 0}, {1, 29}, {3, 0}, {36, 29}, {60, 0}, {34, 15}}}},
    };
    struct Clip {
        const char* name;
        bool any;
        RECT rc;
    };
    const Clip clips[] = {{"none", false, {}}, {"inside", true, {5, 4, 33, 25}}, {"edge", true, {0, 0, 40, 12}}};
    constexpr int kW = 40, kH = 30;
    const POINT hole{17, 11};  // the pixel the complex clip leaves out
    for (int bpp : {1, 32})
        for (int rop2 : {R2_COPYPEN, R2_XORPEN})
            for (bool hatched : {false, true}) {
                if (hatched && bpp == 1) continue;
                HBRUSH brush = hatched ? CreateHatchBrush(HS_DIAGCROSS, kRed) : CreateSolidBrush(kBlack);
                for (const Case& k : cases)
                    for (int mode : {ALTERNATE, WINDING})
                        for (const Clip& clip : clips) {
                            std::vector<POINT> pts;
                            std::vector<INT> counts;
                            for (const auto& r : k.rings) {
                                pts.insert(pts.end(), r.begin(), r.end());
                                counts.push_back(INT(r.size()));
                            }
                            // 0: polygon call, simple clip; 1: region painted; 2: polygon call, complex clip.
                            std::vector<std::uint8_t> got[3];
                            COLORREF holeColour = kWhite;
                            for (int way = 0; way < 3; ++way) {
                                Canvas c(kW, kH, bpp);
                                SelectObject(c.dc, brush);
                                SelectObject(c.dc, GetStockObject(NULL_PEN));
                                SetPolyFillMode(c.dc, mode);
                                SetROP2(c.dc, rop2);
                                const RECT rc = clip.any ? clip.rc : RECT{0, 0, kW, kH};
                                if (clip.any) IntersectClipRect(c.dc, rc.left, rc.top, rc.right, rc.bottom);
                                if (way == 2) ExcludeClipRect(c.dc, hole.x, hole.y, hole.x + 1, hole.y + 1);
                                if (way == 1) {
                                    HRGN rgn = CreatePolyPolygonRgn(pts.data(), counts.data(), int(counts.size()), mode);
                                    EXPECT_TRUE(PaintRgn(c.dc, rgn));
                                    DeleteObject(rgn);
                                } else {
                                    EXPECT_TRUE(PolyPolygon(c.dc, pts.data(), counts.data(), int(counts.size())));
                                }
                                SelectClipRgn(c.dc, 0);
                                if (way == 0) holeColour = GetPixel(c.dc, hole.x, hole.y);
                                if (way == 2) {  // the left-out pixel keeps the background; then as way 0 has it
                                    EXPECT_EQ(GetPixel(c.dc, hole.x, hole.y), kWhite);
                                    SetPixel(c.dc, hole.x, hole.y, holeColour);
                                }
                                const int stride = (kW * bpp + 31) / 32 * 4;
                                const auto* bits = static_cast<const std::uint8_t*>(c.bits);
                                got[way].assign(bits, bits + std::size_t(stride) * kH);
                            }
                            const std::string what = std::string(k.name) + ", clip " + clip.name + ", bpp " +
                                                     std::to_string(bpp) + ", rop2 " + std::to_string(rop2) +
                                                     (hatched ? ", hatched" : "") +
                                                     (mode == WINDING ? ", winding" : ", alternate");
                            EXPECT_EQ(got[0], got[1]) << what;
                            EXPECT_EQ(got[0], got[2]) << what;
                        }
                DeleteObject(brush);
            }
}

// A polygon region cut to bounds holds the polygon's own pixels inside them
// and none outside; only the bounds' rows are scanned, so a polygon two
// billion units across (a chart zoomed far out) is as quick as a small one.
TEST(GdiPolygons, RegionsCutToBoundsKeepTheirPixelsThere) {
    const std::vector<std::vector<std::vector<POINT>>> polygons = {
        {{{20, 1}, {32, 28}, {2, 11}, {38, 11}, {8, 28}}},
        {{{2, 2}, {36, 2}, {36, 27}, {2, 27}}, {{10, 8}, {10, 20}, {28, 20}, {28, 8}}},
        {{{-3000, -2000}, {3000, 5}, {5, 2500}}},
        {{{-30, 0}, {1, 29}, {3, 0}, {36, 29}, {60, 0}, {34, 15}}},
    };
    const RECT bounds[] = {{5, 4, 33, 25}, {0, 0, 40, 30}, {-10, -10, 0, 0}, {10, 10, 10, 20}, {-5, 12, 60, 13}};
    for (const auto& rings : polygons)
        for (const RECT& b : bounds)
            for (int mode : {ALTERNATE, WINDING}) {
                std::vector<POINT> pts;
                std::vector<INT> counts;
                for (const auto& r : rings) {
                    pts.insert(pts.end(), r.begin(), r.end());
                    counts.push_back(INT(r.size()));
                }
                const HRGN whole = CreatePolyPolygonRgn(pts.data(), counts.data(), int(counts.size()), mode);
                const HRGN want = CreateRectRgnIndirect(&b);
                CombineRgn(want, want, whole, RGN_AND);
                const HRGN got = zl::CreatePolyPolygonRgnWithin(pts.data(), counts.data(), int(counts.size()), mode, &b);
                EXPECT_TRUE(EqualRgn(got, want)) << pts[0].x << "," << pts[0].y << " in " << b.left << "," << b.top
                                                 << "," << b.right << "," << b.bottom << (mode == WINDING ? " winding" : "");
                for (HRGN r : {whole, want, got}) DeleteObject(r);
            }
    // Two billion units each way, cut to a device of 300 by 200.
    const POINT huge[] = {{-2000000000, -2000000000}, {2000000000, -2000000000}, {0, 2000000000}};
    const RECT device{0, 0, 300, 200};
    const HRGN cut = zl::CreatePolygonRgnWithin(huge, 3, ALTERNATE, &device);
    const HRGN all = CreateRectRgnIndirect(&device);
    EXPECT_TRUE(EqualRgn(cut, all));
    DeleteObject(cut);
    DeleteObject(all);
    EXPECT_EQ(zl::CreatePolygonRgnWithin(huge, 3, ALTERNATE, nullptr), HRGN(0));
}

// A wide pen's line that runs two billion units beyond the surface draws the
// pixels it crosses there, no more slowly than a short one.
TEST(GdiShapes, AWideLineFarBeyondTheSurfaceDrawsWhereItCrosses) {
    Canvas c(64, 64);
    LOGBRUSH brush{BS_SOLID, kBlack, 0};
    const HPEN pen = ExtCreatePen(PS_GEOMETRIC | PS_SOLID | PS_ENDCAP_SQUARE, 5, &brush, 0, nullptr);
    const HGDIOBJ old = SelectObject(c.dc, pen);
    MoveToEx(c.dc, -2000000000, -2000000000, nullptr);
    LineTo(c.dc, 2000000000, 2000000000);
    SelectObject(c.dc, old);
    DeleteObject(pen);
    EXPECT_EQ(GetPixel(c.dc, 32, 32), kBlack);
    EXPECT_EQ(GetPixel(c.dc, 33, 31), kBlack);  // within the pen's width
    EXPECT_EQ(GetPixel(c.dc, 40, 20), kWhite);
    EXPECT_EQ(GetPixel(c.dc, 5, 60), kWhite);
}

// Ellipses, rounded rectangles and the arc family reaching far beyond the
// surface: what the surface holds of a shape is what it holds of the same
// shape with all its rows on a surface (the reference, drawn 650 rows lower
// on a tall one), and a shape a million or ten million pixels across draws
// its edge where it crosses the surface, in what the surface costs.
enum class FarShape { Ellipse, RoundRect, RoundRectCorner, PieHalf, PieThreeQuarters, ChordThreeQuarters, ArcHalf };

// The shape with the box [l, l + 2r) x [cy - r, cy + r) (a rounded
// rectangle's corner also 130 rows above cy), its arcs' radial points at
// the top, bottom or left of the box.
void DrawFar(HDC dc, FarShape kind, LONG l, LONG cy, LONG r) {
    const LONG rt = l + 2 * r, top = cy - r, bottom = cy + r, cx = l + r;
    switch (kind) {
        case FarShape::Ellipse: Ellipse(dc, l, top, rt, bottom); break;
        case FarShape::RoundRect: RoundRect(dc, l, top, rt, bottom, r, r); break;
        case FarShape::RoundRectCorner: RoundRect(dc, l, cy - 130, rt, cy - 130 + 2 * r, r * 2 / 3, r * 2 / 3); break;
        case FarShape::PieHalf: Pie(dc, l, top, rt, bottom, cx, top, cx, bottom); break;
        case FarShape::PieThreeQuarters: Pie(dc, l, top, rt, bottom, l, cy, cx, top); break;
        case FarShape::ChordThreeQuarters: Chord(dc, l, top, rt, bottom, l, cy, cx, top); break;
        case FarShape::ArcHalf: Arc(dc, l, top, rt, bottom, cx, top, cx, bottom); break;
    }
}

struct FarPen {
    const char* name;
    std::function<HPEN()> make;  // null: the null pen
    COLORREF brush;
};

const FarPen kFarPens[] = {
    {"null pen", nullptr, kBlack},
    {"cosmetic pen", [] { return CreatePen(PS_SOLID, 1, kBlack); }, kRed},
    {"wide pen",
     [] {
         LOGBRUSH b{BS_SOLID, kRed, 0};
         return ExtCreatePen(PS_GEOMETRIC | PS_SOLID, 5, &b, 0, nullptr);
     },
     kBlue},
};

void DrawFarWith(HDC dc, const FarPen& pen, FarShape kind, LONG l, LONG cy, LONG r) {
    const HPEN p = pen.make ? pen.make() : HPEN(GetStockObject(NULL_PEN));
    const HBRUSH b = CreateSolidBrush(pen.brush);
    const HGDIOBJ oldPen = SelectObject(dc, p), oldBrush = SelectObject(dc, b);
    DrawFar(dc, kind, l, cy, r);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    if (pen.make) DeleteObject(p);
    DeleteObject(b);
}

constexpr FarShape kFarShapes[] = {FarShape::Ellipse,          FarShape::RoundRect,        FarShape::RoundRectCorner,
                                   FarShape::PieHalf,          FarShape::PieThreeQuarters, FarShape::ChordThreeQuarters,
                                   FarShape::ArcHalf};

TEST(GdiShapes, ShapesFarBeyondTheSurfaceKeepTheirPixelsThere) {
    constexpr LONG kDown = 650;
    for (FarShape kind : kFarShapes)
        for (const FarPen& pen : kFarPens) {
            SCOPED_TRACE(testing::Message() << "shape " << int(kind) << ", " << pen.name);
            Canvas surface(300, 300), tall(1600, 1600);
            DrawFarWith(surface.dc, pen, kind, 200, 150, 600);
            DrawFarWith(tall.dc, pen, kind, 200, 150 + kDown, 600);
            int differ = 0, inked = 0;
            for (int y = 0; y < 300; ++y)
                for (int x = 0; x < 300; ++x) {
                    const COLORREF got = GetPixel(surface.dc, x, y);
                    differ += got != GetPixel(tall.dc, x, y + kDown);
                    inked += got != kWhite;
                }
            EXPECT_EQ(differ, 0);
            if (kind != FarShape::ArcHalf || pen.make) {
                EXPECT_GT(inked, 0) << "the shape crosses the surface";
            }
        }
}

// Rows of the 300 by 300 surface, for a shape whose box's left edge runs
// down column 200 and whose centre row is 150, a million pixels and more to
// the right: where its left edge shows, and where column 250 is inside it
// (filled with the brush) or outside (white).  Rows near a radial or chord
// line are left out.
struct FarRows {
    FarShape kind;
    int edgeFrom;            // the edge shows on rows [edgeFrom, 300)
    int insideFrom;          // column 250 filled on rows [insideFrom, 300) (300: never)
    int outsideTo;           // and white on rows [0, outsideTo)
};

TEST(GdiShapes, ShapesMillionsOfPixelsAcrossDrawTheirEdgeWhereItCrosses) {
    const FarRows rows[] = {
        {FarShape::Ellipse, 0, 0, 0},
        {FarShape::RoundRect, 0, 0, 0},
        {FarShape::PieHalf, 0, 0, 0},
        {FarShape::PieThreeQuarters, 154, 154, 146},  // not the quarter above the centre row on the left
        {FarShape::ChordThreeQuarters, 154, 154, 95},  // and its chord's line through (250, 100)
        {FarShape::ArcHalf, 0, 300, 300},
    };
    for (LONG r : {1000000, 10000000})
        for (const FarRows& f : rows)
            for (const FarPen& pen : kFarPens) {
                SCOPED_TRACE(testing::Message() << "radius " << r << ", shape " << int(f.kind) << ", " << pen.name);
                Canvas c(300, 300);
                DrawFarWith(c.dc, pen, f.kind, 200, 150, r);
                if (f.kind == FarShape::ArcHalf && !pen.make) {
                    EXPECT_EQ(c.Count(kWhite), 300 * 300) << "an arc without a pen draws nothing";
                    continue;
                }
                // A wide pen's outline lies across the edge of an ellipse's
                // or rectangle's box, and inside the box of the arc family.
                const bool across = f.kind == FarShape::Ellipse || f.kind == FarShape::RoundRect;
                const int edge = std::strcmp(pen.name, "wide pen") == 0 && across ? 198 : 200;
                int wrong = 0;
                for (int y = f.edgeFrom; y < 300; ++y)
                    wrong += GetPixel(c.dc, edge - 1, y) != kWhite || GetPixel(c.dc, edge, y) == kWhite;
                for (int y = f.insideFrom; y < 300; ++y) wrong += GetPixel(c.dc, 250, y) != pen.brush;
                for (int y = 0; y < f.outsideTo; ++y) wrong += GetPixel(c.dc, 250, y) != kWhite;
                EXPECT_EQ(wrong, 0);
            }
}

TEST(GdiShapes, EllipseStaysInsideItsBox) {
    Canvas c(14, 12);
    SelectObject(c.dc, GetStockObject(BLACK_BRUSH));
    Ellipse(c.dc, 2, 1, 12, 11);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 14; ++x)
            if (x < 2 || x >= 12 || y < 1 || y >= 11) {
                EXPECT_EQ(GetPixel(c.dc, x, y), kWhite) << x << "," << y;
            }
    EXPECT_EQ(GetPixel(c.dc, 7, 1), kBlack);   // top middle
    EXPECT_EQ(GetPixel(c.dc, 2, 6), kBlack);   // left middle
    EXPECT_EQ(GetPixel(c.dc, 11, 6), kBlack);  // right middle
    EXPECT_EQ(GetPixel(c.dc, 2, 1), kWhite);   // corner
    SelectObject(c.dc, GetStockObject(WHITE_BRUSH));
}

TEST(GdiShapes, ArcFamilyFollowsTheArcDirection) {
    // Radial points: start on the right (3 o'clock), end at the top (12 o'clock).
    Canvas c(22, 22);
    SelectObject(c.dc, GetStockObject(BLACK_BRUSH));
    SelectObject(c.dc, GetStockObject(NULL_PEN));
    Pie(c.dc, 1, 1, 21, 21, 21, 11, 11, 1);  // counter-clockwise: the upper-right quarter
    EXPECT_EQ(GetPixel(c.dc, 15, 6), kBlack);
    EXPECT_EQ(GetPixel(c.dc, 6, 15), kWhite);
    EXPECT_EQ(GetPixel(c.dc, 6, 6), kWhite);
    Canvas cw(22, 22);
    SelectObject(cw.dc, GetStockObject(BLACK_BRUSH));
    SelectObject(cw.dc, GetStockObject(NULL_PEN));
    SetArcDirection(cw.dc, AD_CLOCKWISE);
    Pie(cw.dc, 1, 1, 21, 21, 21, 11, 11, 1);  // clockwise: the other three quarters
    EXPECT_EQ(GetPixel(cw.dc, 15, 6), kWhite);
    EXPECT_EQ(GetPixel(cw.dc, 6, 15), kBlack);
    // An arc draws only the outline, inside the box.
    Canvas a(22, 22);
    Arc(a.dc, 1, 1, 21, 21, 21, 11, 11, 1);
    EXPECT_GT(a.Count(kBlack), 10);
    EXPECT_EQ(GetPixel(a.dc, 15, 6), kWhite);
    for (Canvas* k : {&c, &cw}) {
        SelectObject(k->dc, GetStockObject(WHITE_BRUSH));
        SelectObject(k->dc, GetStockObject(BLACK_PEN));
    }
}

TEST(GdiRegions, CombineResultsAndKinds) {
    HRGN a = CreateRectRgn(0, 0, 10, 10), b = CreateRectRgn(5, 5, 15, 15), far = CreateRectRgn(20, 20, 30, 30);
    HRGN d = CreateRectRgn(0, 0, 0, 0);
    struct Case {
        HRGN x, y;
        int mode, kind, area;
        RECT box;
    } cases[] = {
        {a, b, RGN_AND, SIMPLEREGION, 25, {5, 5, 10, 10}},
        {a, b, RGN_OR, COMPLEXREGION, 175, {0, 0, 15, 15}},
        {a, b, RGN_XOR, COMPLEXREGION, 150, {0, 0, 15, 15}},
        {a, b, RGN_DIFF, COMPLEXREGION, 75, {0, 0, 10, 10}},
        {a, b, RGN_COPY, SIMPLEREGION, 100, {0, 0, 10, 10}},
        {a, far, RGN_AND, NULLREGION, 0, {0, 0, 0, 0}},
        {a, a, RGN_DIFF, NULLREGION, 0, {0, 0, 0, 0}},
        {a, CreateRectRgn(10, 0, 20, 10), RGN_OR, SIMPLEREGION, 200, {0, 0, 20, 10}},  // touching rects merge
    };
    for (const Case& k : cases) {
        EXPECT_EQ(CombineRgn(d, k.x, k.y, k.mode), k.kind) << k.mode;
        RECT box;
        GetRgnBox(d, &box);
        EXPECT_TRUE(EqualRect(&box, &k.box)) << k.mode;
        DWORD size = GetRegionData(d, 0, nullptr);
        std::vector<char> buf(size);
        auto* data = reinterpret_cast<RGNDATA*>(buf.data());
        ASSERT_EQ(GetRegionData(d, size, data), size);
        int area = 0;
        auto* rects = reinterpret_cast<RECT*>(data->Buffer);
        for (DWORD i = 0; i < data->rdh.nCount; ++i)
            area += (rects[i].right - rects[i].left) * (rects[i].bottom - rects[i].top);
        EXPECT_EQ(area, k.area) << k.mode;
    }
    EXPECT_EQ(CombineRgn(d, a, 0, RGN_AND), ERROR);
    // Equal pixel sets built differently compare equal.
    HRGN u1 = CreateRectRgn(0, 0, 0, 0), u2 = CreateRectRgn(0, 0, 20, 10);
    CombineRgn(u1, a, cases[7].y, RGN_OR);
    EXPECT_TRUE(EqualRgn(u1, u2));
    EXPECT_TRUE(PtInRegion(u1, 19, 9));
    EXPECT_FALSE(PtInRegion(u1, 20, 9));
    RECT probe{9, 9, 12, 12}, outside{20, 0, 25, 5};
    EXPECT_TRUE(RectInRegion(a, &probe));
    EXPECT_FALSE(RectInRegion(a, &outside));
    EXPECT_EQ(OffsetRgn(a, 100, 0), SIMPLEREGION);
    EXPECT_TRUE(PtInRegion(a, 100, 0));
    for (HRGN r : {a, b, far, d, u1, u2, cases[7].y}) DeleteObject(r);
}

TEST(GdiRegions, PaintingRegions) {
    Canvas c(8, 4);
    HRGN r = CreateRectRgn(1, 1, 4, 3);
    HBRUSH red = CreateSolidBrush(kRed);
    FillRgn(c.dc, r, red);
    EXPECT_EQ(c.Row(1), ".rrr....");
    InvertRgn(c.dc, r);
    EXPECT_EQ(GetPixel(c.dc, 1, 1), RGB(0, 255, 255));
    Canvas f(8, 5);
    HRGN big = CreateRectRgn(1, 1, 6, 5);
    FrameRgn(f.dc, big, HBRUSH(GetStockObject(BLACK_BRUSH)), 1, 1);
    EXPECT_EQ(f.Rows(), (std::vector<std::string>{"........", ".#####..", ".#...#..", ".#...#..", ".#####.."}));
    DeleteObject(r);
    DeleteObject(big);
    DeleteObject(red);
}

TEST(GdiClipping, ClipRectsAndRegionsLimitDrawing) {
    Canvas c(10, 4);
    HBRUSH black = HBRUSH(GetStockObject(BLACK_BRUSH));
    RECT all{0, 0, 10, 4};
    EXPECT_EQ(IntersectClipRect(c.dc, 2, 0, 8, 4), SIMPLEREGION);
    EXPECT_EQ(ExcludeClipRect(c.dc, 4, 0, 6, 4), COMPLEXREGION);
    FillRect(c.dc, &all, black);
    EXPECT_EQ(GetPixel(c.dc, 0, 0), CLR_INVALID);  // outside the clip region
    RECT box;
    EXPECT_EQ(GetClipBox(c.dc, &box), COMPLEXREGION);
    EXPECT_EQ(box.left, 2);
    EXPECT_EQ(box.right, 8);
    HRGN got = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(GetClipRgn(c.dc, got), 1);
    EXPECT_TRUE(PtInRegion(got, 2, 0));
    SelectClipRgn(c.dc, 0);
    EXPECT_EQ(GetClipRgn(c.dc, got), 0);
    EXPECT_EQ(c.Row(0), "..##..##..");
    // The clip region is in device units: a moved window origin does not move it.
    HRGN clip = CreateRectRgn(0, 0, 3, 4);
    SelectClipRgn(c.dc, clip);
    SetWindowOrgEx(c.dc, -5, 0, nullptr);  // logical x = device x - 5
    HBRUSH red = CreateSolidBrush(kRed);
    RECT lr{-5, 0, 5, 4};
    FillRect(c.dc, &lr, red);
    SetWindowOrgEx(c.dc, 0, 0, nullptr);
    SelectClipRgn(c.dc, 0);
    EXPECT_EQ(c.Row(1), "rrr#..##..");
    POINT p{1, 1};
    SetViewportOrgEx(c.dc, 10, 20, nullptr);
    LPtoDP(c.dc, &p, 1);
    EXPECT_EQ(p.x, 11);
    EXPECT_EQ(p.y, 21);
    DPtoLP(c.dc, &p, 1);
    EXPECT_EQ(p.x, 1);
    DeleteObject(got);
    DeleteObject(clip);
    DeleteObject(red);
}

TEST(GdiRop, AllSixteenBinaryOperations) {
    // pen 0x0000FF (red) on destination 0x00FF00-ish; compare with the bitwise formula on RGB values.
    const COLORREF pen = RGB(0xF0, 0x0F, 0x33), dst = RGB(0xCC, 0x55, 0xAA);
    auto raw = [](COLORREF c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); };
    for (int rop = R2_BLACK; rop <= R2_WHITE; ++rop) {
        Canvas c(2, 1);
        SetPixel(c.dc, 0, 0, dst);
        HPEN p = CreatePen(PS_SOLID, 1, pen);
        SelectObject(c.dc, p);
        SetROP2(c.dc, rop);
        MoveToEx(c.dc, 0, 0, nullptr);
        LineTo(c.dc, 1, 0);
        unsigned P = raw(pen), D = raw(dst), code = unsigned(rop - 1), want = 0;
        if (code & 1) want |= ~P & ~D;
        if (code & 2) want |= ~P & D;
        if (code & 4) want |= P & ~D;
        if (code & 8) want |= P & D;
        want &= 0xFFFFFF;
        COLORREF got = GetPixel(c.dc, 0, 0);
        EXPECT_EQ(raw(got), want) << "R2 code " << rop;
        SelectObject(c.dc, GetStockObject(BLACK_PEN));
        DeleteObject(p);
    }
}

TEST(GdiRop, NamedTernaryOperations) {
    const BYTE P = 0xF0, S = 0xCC, D = 0xAA;  // grey levels give each operand a distinct bit pattern
    struct Case {
        DWORD rop;
        BYTE want;
    } cases[] = {
        {SRCCOPY, S},          {SRCPAINT, BYTE(S | D)},   {SRCAND, BYTE(S & D)},      {SRCINVERT, BYTE(S ^ D)},
        {SRCERASE, BYTE(S & ~D)}, {NOTSRCCOPY, BYTE(~S)}, {NOTSRCERASE, BYTE(~(S | D))},
        {MERGECOPY, BYTE(P & S)}, {MERGEPAINT, BYTE(~S | D)}, {PATCOPY, P},            {PATPAINT, BYTE(P | ~S | D)},
        {PATINVERT, BYTE(P ^ D)}, {DSTINVERT, BYTE(~D)},  {BLACKNESS, 0},             {WHITENESS, 0xFF},
        {0x00960000, BYTE(P ^ S ^ D)},  // an unnamed code through the general evaluator
    };
    Canvas src(1, 1);
    SetPixel(src.dc, 0, 0, RGB(S, S, S));
    HBRUSH pat = CreateSolidBrush(RGB(P, P, P));
    for (const Case& k : cases) {
        Canvas dst(1, 1);
        SetPixel(dst.dc, 0, 0, RGB(D, D, D));
        SelectObject(dst.dc, pat);
        EXPECT_TRUE(BitBlt(dst.dc, 0, 0, 1, 1, src.dc, 0, 0, k.rop));
        EXPECT_EQ(GetPixel(dst.dc, 0, 0), RGB(k.want, k.want, k.want)) << std::hex << k.rop;
        SelectObject(dst.dc, GetStockObject(WHITE_BRUSH));
    }
    DeleteObject(pat);
}

TEST(GdiBlt, MonochromeSourceTakesTextAndBackgroundColours) {
    // 1-bpp device bitmap: bit 1 -> destination background colour, bit 0 -> text colour.
    const BYTE row[2] = {0xA0, 0};  // 1010 0000
    HBITMAP mono = CreateBitmap(4, 1, 1, 1, row);
    HDC mdc = CreateCompatibleDC(0);
    HGDIOBJ old = SelectObject(mdc, mono);
    Canvas c(4, 1);
    SetTextColor(c.dc, kRed);
    SetBkColor(c.dc, kBlue);
    BitBlt(c.dc, 0, 0, 4, 1, mdc, 0, 0, SRCCOPY);
    EXPECT_EQ(c.Row(0), "brbr");
    // Colour into monochrome: the source background colour becomes 1 (white).
    SetBkColor(c.dc, kRed);
    BitBlt(mdc, 0, 0, 4, 1, c.dc, 0, 0, SRCCOPY);
    EXPECT_EQ(GetPixel(mdc, 0, 0), kBlack);
    EXPECT_EQ(GetPixel(mdc, 1, 0), kWhite);
    SelectObject(mdc, old);
    DeleteObject(mono);
    DeleteDC(mdc);
}

TEST(GdiBlt, StretchBltScalesAndMirrors) {
    Canvas src(2, 1);
    SetPixel(src.dc, 0, 0, kRed);
    SetPixel(src.dc, 1, 0, kBlue);
    Canvas c(6, 2);
    StretchBlt(c.dc, 0, 0, 4, 1, src.dc, 0, 0, 2, 1, SRCCOPY);
    EXPECT_EQ(c.Row(0), "rrbb..");
    StretchBlt(c.dc, 3, 1, -4, 1, src.dc, 0, 0, 2, 1, SRCCOPY);  // negative width mirrors
    EXPECT_EQ(c.Row(1), "bbrr..");
}

TEST(GdiDib, NegativeHeightAndEightBitPalettes) {
    // A 2x2 8-bit image, rows of 4 bytes: indices 0 1 / 2 3 in memory order.
    struct {
        BITMAPINFOHEADER h;
        RGBQUAD colors[4];
    } info{{sizeof(BITMAPINFOHEADER), 2, 2, 1, 8, BI_RGB, 0, 0, 0, 4, 0},
           {{0, 0, 255, 0}, {255, 0, 0, 0}, {0, 0, 0, 0}, {255, 255, 255, 0}}};
    const BYTE bits[8] = {0, 1, 0, 0, 2, 3, 0, 0};
    auto* bmi = reinterpret_cast<BITMAPINFO*>(&info);
    // Bottom-up (positive height): the first stored row is the bottom one.
    Canvas up(2, 2);
    EXPECT_EQ(StretchDIBits(up.dc, 0, 0, 2, 2, 0, 0, 2, 2, bits, bmi, DIB_RGB_COLORS, SRCCOPY), 2);
    EXPECT_EQ(up.Row(0), "#.");
    EXPECT_EQ(up.Row(1), "rb");
    // Top-down (negative height): the first stored row is the top one.
    info.h.biHeight = -2;
    Canvas down(2, 2);
    StretchDIBits(down.dc, 0, 0, 2, 2, 0, 0, 2, 2, bits, bmi, DIB_RGB_COLORS, SRCCOPY);
    EXPECT_EQ(down.Row(0), "rb");
    EXPECT_EQ(down.Row(1), "#.");
    // Stretched 2x into a 4x4 area.
    Canvas big(4, 4);
    StretchDIBits(big.dc, 0, 0, 4, 4, 0, 0, 2, 2, bits, bmi, DIB_RGB_COLORS, SRCCOPY);
    EXPECT_EQ(big.Rows(), (std::vector<std::string>{"rrbb", "rrbb", "##..", "##.."}));
    // A bad header is refused.
    info.h.biBitCount = 7;
    EXPECT_EQ(StretchDIBits(big.dc, 0, 0, 4, 4, 0, 0, 2, 2, bits, bmi, DIB_RGB_COLORS, SRCCOPY), 0);
}

TEST(GdiDib, OneFourAndSixteenBitSourcesAndPaletteIndices) {
    struct Info {
        BITMAPINFOHEADER h;
        RGBQUAD colors[16];
    };
    auto header = [](int bpp, DWORD used) {
        return BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 4, -1, 1, WORD(bpp), BI_RGB, 0, 0, 0, used, 0};
    };
    // 1 bpp: bits 1001 with the table {red, blue}.
    Info one{header(1, 2), {{0, 0, 255, 0}, {255, 0, 0, 0}}};
    const BYTE oneBits[4] = {0x90, 0, 0, 0};
    // 4 bpp: nibbles 0 1 1 0 with the table {black, white}.
    Info four{header(4, 2), {{0, 0, 0, 0}, {255, 255, 255, 0}}};
    const BYTE fourBits[4] = {0x01, 0x10, 0, 0};
    // 16 bpp 5-5-5: red, green, blue, white.
    Info sixteen{header(16, 0), {}};
    const WORD sixteenBits[4] = {0x7C00, 0x03E0, 0x001F, 0x7FFF};
    // DIB_PAL_COLORS: 16-bit indices into the default palette (13 = red, 16 = blue).
    Info pal{header(8, 2), {}};
    const WORD indices[2] = {13, 16};
    std::memcpy(pal.colors, indices, sizeof indices);
    const BYTE palBits[4] = {0, 1, 1, 0};
    struct Case {
        const Info* info;
        const void* bits;
        UINT usage;
        const char* row;
    } cases[] = {
        {&one, oneBits, DIB_RGB_COLORS, "brrb"},
        {&four, fourBits, DIB_RGB_COLORS, "#..#"},
        {&sixteen, sixteenBits, DIB_RGB_COLORS, "r?b."},
        {&pal, palBits, DIB_PAL_COLORS, "rbbr"},
    };
    for (const Case& k : cases) {
        Canvas c(4, 1);
        EXPECT_EQ(StretchDIBits(c.dc, 0, 0, 4, 1, 0, 0, 4, 1, k.bits, reinterpret_cast<const BITMAPINFO*>(k.info),
                                k.usage, SRCCOPY),
                  1);
        EXPECT_EQ(c.Row(0), k.row) << k.info->h.biBitCount;
    }
    // Bit fields other than 5-5-5 are refused rather than misread.
    struct {
        BITMAPINFOHEADER h;
        DWORD masks[3];
    } bf{header(16, 0), {0xF800, 0x07E0, 0x001F}};
    bf.h.biCompression = BI_BITFIELDS;
    Canvas c(4, 1);
    EXPECT_EQ(StretchDIBits(c.dc, 0, 0, 4, 1, 0, 0, 4, 1, sixteenBits, reinterpret_cast<const BITMAPINFO*>(&bf),
                            DIB_RGB_COLORS, SRCCOPY),
              0);
    // A colour table longer than the depth allows is refused.
    Info tooMany{header(1, 3), {}};
    EXPECT_EQ(StretchDIBits(c.dc, 0, 0, 4, 1, 0, 0, 4, 1, oneBits, reinterpret_cast<const BITMAPINFO*>(&tooMany),
                            DIB_RGB_COLORS, SRCCOPY),
              0);
}

TEST(GdiDib, SetDIBitsToDeviceAndGetDIBitsRoundTrip) {
    Canvas c(3, 2);
    const DWORD pixels[6] = {0xFF0000, 0x00FF00, 0x0000FF, 0, 0xFFFFFF, 0xFF0000};  // top-down 0x00RRGGBB
    BITMAPINFO bmi{};
    bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), 3, -2, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    EXPECT_EQ(SetDIBitsToDevice(c.dc, 0, 0, 3, 2, 0, 0, 0, 2, pixels, &bmi, DIB_RGB_COLORS), 2);
    EXPECT_EQ(GetPixel(c.dc, 0, 0), kRed);
    EXPECT_EQ(GetPixel(c.dc, 2, 0), kBlue);
    EXPECT_EQ(GetPixel(c.dc, 1, 1), kWhite);
    // Read back bottom-up: the first row returned is the bottom one.
    BITMAPINFO q{};
    q.bmiHeader = {sizeof(BITMAPINFOHEADER), 3, 2, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    DWORD out[6] = {};
    SelectObject(c.dc, c.old);  // a bitmap is read while not selected
    EXPECT_EQ(GetDIBits(c.dc, c.bmp, 0, 2, out, &q, DIB_RGB_COLORS), 2);
    EXPECT_EQ(out[0], 0u);
    EXPECT_EQ(out[1], 0xFFFFFFu);
    EXPECT_EQ(out[3], 0xFF0000u);
    c.old = SelectObject(c.dc, c.bmp);
    // Header query.
    BITMAPINFO h{};
    h.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    EXPECT_NE(GetDIBits(c.dc, c.bmp, 0, 0, nullptr, &h, DIB_RGB_COLORS), 0);
    EXPECT_EQ(h.bmiHeader.biWidth, 3);
    EXPECT_EQ(h.bmiHeader.biBitCount, 32);
}

TEST(GdiObjects, SaveRestoreAndGetObject) {
    Canvas c(2, 2);
    HPEN red = CreatePen(PS_DASH, 1, kRed);
    int level = SaveDC(c.dc);
    EXPECT_EQ(level, 1);
    SelectObject(c.dc, red);
    SetBkColor(c.dc, kBlue);
    EXPECT_EQ(SaveDC(c.dc), 2);
    SetBkColor(c.dc, kRed);
    EXPECT_TRUE(RestoreDC(c.dc, -1));
    EXPECT_EQ(GetBkColor(c.dc), kBlue);
    EXPECT_TRUE(RestoreDC(c.dc, 1));
    EXPECT_EQ(GetBkColor(c.dc), kWhite);
    EXPECT_EQ(GetCurrentObject(c.dc, OBJ_PEN), GetStockObject(BLACK_PEN));
    EXPECT_FALSE(RestoreDC(c.dc, 1));  // nothing saved any more
    LOGPEN lp{};
    EXPECT_EQ(GetObject(red, sizeof lp, &lp), int(sizeof lp));
    EXPECT_EQ(lp.lopnStyle, PS_DASH);
    EXPECT_EQ(lp.lopnColor, kRed);
    LOGFONTA lf{};
    EXPECT_EQ(GetObject(GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf), 60);
    EXPECT_LT(lf.lfHeight, 0);
    BITMAP bm{};
    GetObject(c.bmp, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, 2);
    EXPECT_EQ(bm.bmBitsPixel, 32);
    EXPECT_EQ(bm.bmBits, c.bits);
    EXPECT_EQ(GetObjectType(c.dc), OBJ_MEMDC);
    EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_BRUSH)));  // ignored
    EXPECT_EQ(GetObjectType(GetStockObject(BLACK_BRUSH)), OBJ_BRUSH);
    EXPECT_TRUE(DeleteObject(red));
    EXPECT_FALSE(DeleteObject(red));
    EXPECT_EQ(GetDeviceCaps(c.dc, LOGPIXELSY), 96);
    EXPECT_EQ(GetDeviceCaps(c.dc, BITSPIXEL), 32);
    // A fresh memory DC holds a 1x1 monochrome bitmap, so compatible bitmaps of it are monochrome.
    HDC mem = CreateCompatibleDC(0);
    HBITMAP compat = CreateCompatibleBitmap(mem, 4, 4);
    GetObject(compat, sizeof bm, &bm);
    EXPECT_EQ(bm.bmBitsPixel, 1);
    DeleteObject(compat);
    DeleteDC(mem);
}

TEST(GdiBrushes, HatchAndPatternBrushes) {
    Canvas c(8, 8);
    HBRUSH hatch = CreateHatchBrush(HS_VERTICAL, kBlack);
    SetBkMode(c.dc, TRANSPARENT);
    RECT rc{0, 0, 8, 8};
    SetBkColor(c.dc, kRed);
    FillRect(c.dc, &rc, hatch);
    EXPECT_EQ(c.Count(kBlack), 8);  // one column
    EXPECT_EQ(c.Count(kRed), 0);    // hatches ignore the background mode in FillRect? no: transparent gaps stay
    SetBkMode(c.dc, OPAQUE);
    FillRect(c.dc, &rc, hatch);
    EXPECT_EQ(c.Count(kRed), 56);
    const WORD checker[8] = {0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA};
    HBITMAP pat = CreateBitmap(8, 8, 1, 1, checker);
    HBRUSH pb = CreatePatternBrush(pat);
    SetTextColor(c.dc, kBlue);
    SetBkColor(c.dc, kWhite);
    FillRect(c.dc, &rc, pb);
    EXPECT_EQ(c.Count(kBlue), 32);
    DeleteObject(pb);
    DeleteObject(pat);
    DeleteObject(hatch);
    // COLOR_xxx + 1 stands for the system colour brush.
    FillRect(c.dc, &rc, HBRUSH(COLOR_BTNFACE + 1));
    EXPECT_EQ(GetPixel(c.dc, 3, 3), GetSysColor(COLOR_BTNFACE));
    // PALETTEINDEX colours come from the default palette.
    HBRUSH pal = CreateSolidBrush(PALETTEINDEX(13));
    FillRect(c.dc, &rc, pal);
    EXPECT_EQ(GetPixel(c.dc, 0, 0), kRed);
    DeleteObject(pal);
}

TEST(GdiIndexed, IndexedSurfacesStoreNearestEntriesAndOperateOnIndices) {
    Canvas mono(4, 1, 1);  // black and white
    SetPixel(mono.dc, 0, 0, RGB(250, 240, 230));
    EXPECT_EQ(GetPixel(mono.dc, 0, 0), kWhite);
    Canvas grey(4, 1, 8);  // a 256-step grey ramp
    SetPixel(grey.dc, 0, 0, RGB(100, 100, 100));
    EXPECT_EQ(GetPixel(grey.dc, 0, 0), RGB(100, 100, 100));
    SetROP2(grey.dc, R2_NOT);
    MoveToEx(grey.dc, 0, 0, nullptr);
    LineTo(grey.dc, 1, 0);
    EXPECT_EQ(GetPixel(grey.dc, 0, 0), RGB(155, 155, 155));  // NOT of index 100 is index 155
}

HFONT TestFont(int height) {
    return CreateFontA(height, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "ZL Fixed Test");
}

TEST(GdiText, FixedTestFontMetricsAndExtents) {
    Canvas c(40, 20);
    HFONT f = TestFont(-16);
    SelectObject(c.dc, f);
    TEXTMETRICA tm{};
    GetTextMetricsA(c.dc, &tm);
    EXPECT_EQ(tm.tmHeight, 16);
    EXPECT_EQ(tm.tmAscent, 12);
    EXPECT_EQ(tm.tmDescent, 4);
    EXPECT_EQ(tm.tmAveCharWidth, 8);
    SIZE sz{};
    GetTextExtentPoint32A(c.dc, "abc", 3, &sz);
    EXPECT_EQ(sz.cx, 24);
    EXPECT_EQ(sz.cy, 16);
    INT fit = 0, dx[3] = {};
    GetTextExtentExPointA(c.dc, "abc", 3, 20, &fit, dx, &sz);
    EXPECT_EQ(fit, 2);  // 16 pixels fit in 20, 24 do not
    EXPECT_EQ(dx[2], 24);
    SetTextCharacterExtra(c.dc, 2);
    GetTextExtentPoint32A(c.dc, "abc", 3, &sz);
    EXPECT_EQ(sz.cx, 30);
    SetTextCharacterExtra(c.dc, 0);
    char face[40];
    GetTextFaceA(c.dc, sizeof face, face);
    EXPECT_STREQ(face, "ZL Fixed Test");
    // Glyph boxes: cell top to baseline, one pixel narrower than the cell; blanks draw nothing.
    SetBkMode(c.dc, TRANSPARENT);
    TextOutA(c.dc, 1, 2, "a b", 3);
    EXPECT_EQ(GetPixel(c.dc, 1, 2), kBlack);
    EXPECT_EQ(GetPixel(c.dc, 7, 13), kBlack);
    EXPECT_EQ(GetPixel(c.dc, 8, 2), kWhite);   // the gap column
    EXPECT_EQ(GetPixel(c.dc, 1, 14), kWhite);  // below the baseline
    EXPECT_EQ(GetPixel(c.dc, 12, 5), kWhite);  // the blank
    EXPECT_EQ(GetPixel(c.dc, 17, 5), kBlack);
    // Right alignment puts the text's end at x.
    Canvas r(40, 20);
    SelectObject(r.dc, f);
    SetTextAlign(r.dc, TA_RIGHT | TA_TOP);
    TextOutA(r.dc, 40, 0, "ab", 2);
    EXPECT_EQ(GetPixel(r.dc, 24, 0), kBlack);
    EXPECT_EQ(GetPixel(r.dc, 23, 0), kWhite);
    SelectObject(c.dc, GetStockObject(SYSTEM_FONT));
    SelectObject(r.dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(f);
}

TEST(GdiText, ExtTextOutOptionsAndAlignment) {
    HFONT f = TestFont(-8);  // cells 4 x 8, ascent 6
    struct Case {
        UINT align, options;
        POINT at;
        POINT inked, blank;
    } cases[] = {
        {TA_LEFT | TA_TOP, 0, {2, 2}, {2, 2}, {1, 2}},
        {TA_LEFT | TA_BASELINE, 0, {2, 8}, {2, 2}, {2, 8}},   // the baseline is 6 below the top
        {TA_LEFT | TA_BOTTOM, 0, {2, 10}, {2, 2}, {2, 10}},
        {TA_CENTER | TA_TOP, 0, {10, 2}, {6, 2}, {5, 2}},     // two cells, 8 wide, centred on x = 10
        {TA_LEFT | TA_TOP, ETO_CLIPPED, {2, 2}, {2, 2}, {7, 2}},  // clipped to 2..5
    };
    for (const Case& k : cases) {
        Canvas c(20, 14);
        SelectObject(c.dc, f);
        SetBkMode(c.dc, TRANSPARENT);
        SetTextAlign(c.dc, k.align);
        RECT clip{0, 0, 6, 14};
        ExtTextOutA(c.dc, k.at.x, k.at.y, k.options, (k.options & ETO_CLIPPED) ? &clip : nullptr, "ab", 2, nullptr);
        EXPECT_EQ(GetPixel(c.dc, k.inked.x, k.inked.y), kBlack) << k.align << " " << k.options;
        EXPECT_EQ(GetPixel(c.dc, k.blank.x, k.blank.y), kWhite) << k.align << " " << k.options;
        SelectObject(c.dc, GetStockObject(SYSTEM_FONT));
    }
    // ETO_OPAQUE fills the rectangle with the background colour even in TRANSPARENT mode.
    Canvas o(20, 14);
    SetBkMode(o.dc, TRANSPARENT);
    SetBkColor(o.dc, kRed);
    RECT box{1, 1, 5, 5};
    ExtTextOutA(o.dc, 0, 0, ETO_OPAQUE, &box, nullptr, 0, nullptr);
    EXPECT_EQ(o.Count(kRed), 16);
    DeleteObject(f);
}

TEST(GdiText, DrawTextLayout) {
    Canvas c(100, 60);
    HFONT f = TestFont(-10);  // cells 5 x 10
    SelectObject(c.dc, f);
    struct Case {
        const char* text;
        UINT format;
        RECT in;
        int height;
        RECT out;
    } cases[] = {
        {"abcd", DT_CALCRECT | DT_SINGLELINE, {0, 0, 100, 0}, 10, {0, 0, 20, 10}},
        {"ab\ncde", DT_CALCRECT, {0, 0, 100, 0}, 20, {0, 0, 15, 20}},
        {"aa bb cc", DT_CALCRECT | DT_WORDBREAK, {0, 0, 27, 0}, 20, {0, 0, 25, 20}},
        {"a&bc", DT_CALCRECT | DT_SINGLELINE, {0, 0, 100, 0}, 10, {0, 0, 15, 10}},
        {"a&bc", DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX, {0, 0, 100, 0}, 10, {0, 0, 20, 10}},
        {"a&&b", DT_CALCRECT | DT_SINGLELINE, {0, 0, 100, 0}, 10, {0, 0, 15, 10}},
        {"", DT_CALCRECT, {5, 5, 50, 50}, 0, {5, 5, 5, 5}},
    };
    for (const Case& k : cases) {
        RECT rc = k.in;
        EXPECT_EQ(DrawTextA(c.dc, k.text, -1, &rc, k.format), k.height) << k.text;
        EXPECT_TRUE(EqualRect(&rc, &k.out)) << k.text << " " << rc.left << "," << rc.top << "," << rc.right << ","
                                             << rc.bottom;
    }
    // Centred horizontally and vertically in a single line.
    RECT box{0, 0, 40, 30};
    SetBkMode(c.dc, TRANSPARENT);
    EXPECT_EQ(DrawTextA(c.dc, "ab", -1, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE), 20);
    EXPECT_EQ(GetPixel(c.dc, 15, 10), kBlack);
    EXPECT_EQ(GetPixel(c.dc, 14, 10), kWhite);
    EXPECT_EQ(GetPixel(c.dc, 15, 9), kWhite);
    // End ellipsis: "abcdefgh" in 30 pixels keeps 3 characters and "...".
    Canvas e(100, 12);
    SelectObject(e.dc, f);
    RECT narrow{0, 0, 30, 12};
    DrawTextA(e.dc, "abcdefgh", -1, &narrow, DT_SINGLELINE | DT_END_ELLIPSIS);
    EXPECT_EQ(e.Row(0).substr(0, 31), "####.####.####.####.####.####..");
    // The prefixed character is underlined below the baseline.
    Canvas u(30, 12);
    SelectObject(u.dc, f);
    RECT ur{0, 0, 30, 12};
    SetBkMode(u.dc, TRANSPARENT);
    DrawTextA(u.dc, "a&b", -1, &ur, DT_SINGLELINE);
    int uy = -1;
    for (int y = 8; y < 12; ++y)
        if (GetPixel(u.dc, 6, y) == kBlack && GetPixel(u.dc, 2, y) == kWhite) uy = y;
    EXPECT_GT(uy, 7);
    for (Canvas* k : {&c, &e, &u}) SelectObject(k->dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(f);
}

TEST(GdiText, RealFacesHaveSensibleMetrics) {
    Canvas c(200, 40);
    HFONT arial = CreateFontA(-13, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Arial");
    SelectObject(c.dc, arial);
    TEXTMETRICA tm{};
    GetTextMetricsA(c.dc, &tm);
    EXPECT_GE(tm.tmHeight, 14);
    EXPECT_LE(tm.tmHeight, 17);
    EXPECT_EQ(tm.tmAscent + tm.tmDescent, tm.tmHeight);
    SIZE one{}, two{};
    GetTextExtentPoint32A(c.dc, "W", 1, &one);
    GetTextExtentPoint32A(c.dc, "WW", 2, &two);
    EXPECT_EQ(two.cx, 2 * one.cx);
    SetBkMode(c.dc, TRANSPARENT);
    TextOutA(c.dc, 2, 2, "\xC0\xE1\xE2 Hello", 9);  // Cyrillic in Windows-1251
    EXPECT_GT(c.Count(kBlack), 20);
    SelectObject(c.dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(arial);
}

TEST(GdiPng, SurfacesSaveAsPng) {
    Canvas c(5, 4);
    RECT rc{1, 1, 3, 3};
    FillRect(c.dc, &rc, HBRUSH(GetStockObject(BLACK_BRUSH)));
    std::string path = (std::filesystem::temp_directory_path() / "zl_gdi_test.png").string();
    ASSERT_TRUE(zl::SaveSurfacePng(c.dc, path));
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    unsigned char sig[8];
    EXPECT_EQ(std::fread(sig, 1, 8, f), 8u);
    std::fclose(f);
    EXPECT_EQ(sig[1], 'P');
    EXPECT_TRUE(zl::SaveSurfacePng(c.bmp, path));
    std::remove(path.c_str());
    EXPECT_FALSE(zl::SaveSurfacePng(0xDEAD01, path));
    EXPECT_FALSE(std::filesystem::exists(path));
}

// The image replaces only a regular file: a link or a pipe at the target
// stays what it was, and what a link points to is not written.
TEST(GdiPng, TargetsThatAreNotRegularFilesAreRefused) {
    namespace fs = std::filesystem;
    Canvas c(3, 3);
    char folderName[] = "/tmp/zl_png_XXXXXX";
    ASSERT_NE(mkdtemp(folderName), nullptr);
    const fs::path folder = folderName;
    const fs::path victim = folder / "victim.txt", link = folder / "link.png", fifo = folder / "fifo.png";
    { std::ofstream(victim) << "kept"; }
    fs::create_symlink(victim, link);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    EXPECT_FALSE(zl::SaveSurfacePng(c.dc, link.string()));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::file_size(victim), 4u);
    EXPECT_FALSE(zl::SaveSurfacePng(c.dc, fifo.string()));
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_FALSE(zl::SaveSurfacePng(c.dc, folder.string()));
    EXPECT_TRUE(fs::is_directory(folder));
    // A regular file is replaced, and no temporary file is left beside it.
    EXPECT_TRUE(zl::SaveSurfacePng(c.dc, victim.string()));
    EXPECT_GT(fs::file_size(victim), 8u);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 3);
    fs::remove_all(folder);
}

// A picture saved over an older one: failing at any step of the file, with
// any error, the save answers failure and the old picture stays whole;
// killed at any step, the file is the old picture or the new one.  After a
// failure, and after the next save that follows a failure or a kill, no
// aside file is left in the folder.
TEST(GdiPng, ASaveFailingOrKilledAtAnyStepKeepsAWholePicture) {
    namespace fs = std::filesystem;
    Canvas c(40, 30);
    RECT rc{5, 5, 20, 20};
    FillRect(c.dc, &rc, HBRUSH(GetStockObject(BLACK_BRUSH)));
    char folderName[] = "/tmp/zl_png_XXXXXX";
    ASSERT_NE(mkdtemp(folderName), nullptr);
    const fs::path folder = folderName, path = folder / "shot.png";
    auto read = [&] {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string old = "an older picture";
    auto setup = [&] { std::ofstream(path, std::ios::binary) << old; };
    bool saved = false;
    auto op = [&] { saved = zl::SaveSurfacePng(c.dc, path.string()); };
    setup();
    op();
    ASSERT_TRUE(saved);
    const std::string fresh = read();
    // The next save, with nothing failing, gives the new picture and leaves no aside file.
    const auto nextRun = [&](const std::string& when) {
        op();
        EXPECT_TRUE(saved) << "the next save, " << when;
        EXPECT_EQ(read(), fresh) << "the next save, " << when;
        EXPECT_EQ(testsupport::LeftBehind({folder.string()}), std::vector<std::string>{}) << "the next save, " << when;
    };
    testsupport::SweepReport report("PNG save over a picture");
    const auto steps = testsupport::SweepFailures(
        "files.*", testsupport::CommonFileErrors(), setup, op, [&](int step, HRESULT) {
            report.Step(step, [&] {
                const std::string now = read();
                EXPECT_EQ(now, saved ? fresh : old) << step;
                EXPECT_EQ(testsupport::LeftBehind({folder.string()}), std::vector<std::string>{}) << step;
                EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1) << step;
                nextRun("after step " + std::to_string(step) + " failed");
            });
        });
    EXPECT_GE(steps.count, 6);
    bool sawOld = false, sawNew = false;
    report.KillAt("files.*", steps.count, 12, setup, op, [&](int step) {
        const std::string now = read();
        EXPECT_TRUE(now == old || now == fresh) << step;
        (now == old ? sawOld : sawNew) = true;
        nextRun("after a kill at step " + std::to_string(step));
    });
    report.Print(steps.count);
    EXPECT_TRUE(sawOld && sawNew);
    fs::remove_all(folder);
}

}  // namespace
