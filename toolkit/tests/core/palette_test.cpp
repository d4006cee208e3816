// Palette values and the palette drawing helpers, checked pixel by pixel
// on a memory device context.
#include <gtest/gtest.h>

#include "platform/gdi.h"
#include "platform/oleauto.h"
#include "toolkit/palette.h"

namespace toolkit {
namespace {

// Each test gets a 40 by 40, 32-bit DIB section selected into a memory device context and painted
// with kPaper, so every count made by inked() starts at zero.
class Canvas : public ::testing::Test {
protected:
    void SetUp() override {
        dc = CreateCompatibleDC(0);
        BITMAPINFO bmi{};
        bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bmi.bmiHeader.biWidth = kSize;
        bmi.bmiHeader.biHeight = -kSize;
        bmi.bmiHeader.biPlanes = 1;
        bmi.bmiHeader.biBitCount = 32;
        bmp = CreateDIBSection(dc, &bmi, DIB_RGB_COLORS, nullptr, 0, 0);
        // The bitmap that was selected before is kept so TearDown can put it back before
        // DeleteObject; a bitmap is not deleted while it is still selected.
        old = SelectObject(dc, bmp);
        FillBox(dc, 0, 0, kSize, kSize, kPaper);
    }
    void TearDown() override {
        SelectObject(dc, old);
        DeleteObject(bmp);
        DeleteDC(dc);
        // The palette is read and written through free functions, so it is reset here to keep one
        // test's colours out of the next.
        ResetToolkitPalette();
    }
    // Pixels that differ from the paper.
    int inked() const {
        int n = 0;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) n += GetPixel(dc, x, y) != kPaper;
        return n;
    }

    static constexpr int kSize = 40;
    // kPaper is an unusual colour, so no helper under test paints it by chance and any change
    // counts as ink.
    static constexpr COLORREF kPaper = RGB(1, 2, 3);
    HDC dc = 0;
    HBITMAP bmp = 0;
    HGDIOBJ old = 0;
};

// Valid indices run from 0 to 19, and 20 and -1 read as 0. Values are COLORREFs (0x00BBGGRR), so
// index 12, 0xFF0000, is pure blue.
TEST(PaletteTest, InitialValuesAndRangeCheck) {
    ResetToolkitPalette();
    EXPECT_EQ(GetToolkitColor(0), 0x000000u);
    EXPECT_EQ(GetToolkitColor(7), 0xC0C0C0u);
    EXPECT_EQ(GetToolkitColor(12), 0xFF0000u);
    EXPECT_EQ(GetToolkitColor(18), 0xA4A0A0u);
    EXPECT_EQ(GetToolkitColor(19), 0xF0FBFFu);
    EXPECT_EQ(GetToolkitColor(20), 0u);
    EXPECT_EQ(GetToolkitColor(-1), 0u);
}

TEST(PaletteTest, SetToolkitColorsCopiesInIndexOrder) {
    // The bound is 20 elements starting at index 0, one for each palette slot.
    SAFEARRAYBOUND bound{20, 0};
    SAFEARRAY* a = SafeArrayCreate(VT_I4, 1, &bound);
    auto* data = static_cast<LONG*>(a->pvData);
    // Each value carries its own position in its low bits, so index 7 reading 0x10007 shows that
    // element i lands in slot i.
    for (int i = 0; i < 20; ++i) data[i] = 0x10000 + i;
    VARIANT v{};
    v.vt = VT_ARRAY | VT_I4;
    v.parray = a;
    EXPECT_EQ(SetToolkitColors(v), S_OK);
    EXPECT_EQ(GetToolkitColor(7), 0x10007u);  // the eighth value
    SafeArrayDestroy(a);
    // This test does not use the Canvas fixture, so it resets the palette itself.
    ResetToolkitPalette();
}

TEST_F(Canvas, Frame3DBoxColoursItsEdges) {
    const COLORREF tl = RGB(200, 0, 0);
    const COLORREF br = RGB(0, 0, 200);
    // For a 10 by 10 box the top-left colour covers row 0 and column 0 from 0 to 8, and the
    // bottom-right colour covers row 9 and column 9, corners included.
    Frame3DBox(dc, 0, 0, 10, 10, tl, br);
    for (int i = 0; i <= 8; ++i) {
        EXPECT_EQ(GetPixel(dc, i, 0), tl) << i;
        EXPECT_EQ(GetPixel(dc, 0, i), tl) << i;
    }
    for (int i = 0; i <= 9; ++i) {
        EXPECT_EQ(GetPixel(dc, 9, i), br) << i;
        EXPECT_EQ(GetPixel(dc, i, 9), br) << i;
    }
    EXPECT_EQ(GetPixel(dc, 5, 5), kPaper);
    EXPECT_EQ(GetPixel(dc, 10, 10), kPaper);
    // 9 pixels along the top, 8 more down the left, 10 down the right and 9 along the bottom make
    // 36.
    EXPECT_EQ(inked(), 9 + 8 + 10 + 9);
}

TEST_F(Canvas, FillsUseThePaletteAndKeepTheBackground) {
    SetBkColor(dc, RGB(9, 9, 9));
    // With x=2, y=3, width 4 and height 5, the fill covers x 2..5 and y 3..7: 4 × 5 = 20 pixels.
    FillBoxIndexed(dc, 2, 3, 4, 5, 12);
    EXPECT_EQ(GetPixel(dc, 2, 3), 0xFF0000u);
    EXPECT_EQ(GetPixel(dc, 5, 7), 0xFF0000u);
    EXPECT_EQ(GetPixel(dc, 6, 7), kPaper);
    EXPECT_EQ(GetPixel(dc, 5, 8), kPaper);
    // The helper has to leave the context's background colour as it found it.
    EXPECT_EQ(GetBkColor(dc), RGB(9, 9, 9));
    EXPECT_EQ(inked(), 20);
    // Indices outside the palette and a null device context draw nothing.
    FillBoxIndexed(dc, 20, 20, 5, 5, 20);
    FrameBoxIndexed(dc, 20, 20, 5, 5, -1);
    FillRectIndexed(0, RECT{0, 0, 5, 5}, 3);
    EXPECT_EQ(inked(), 20);
}

TEST_F(Canvas, PanelBoxStyles) {
    const COLORREF fill = RGB(10, 20, 30), dark = RGB(50, 50, 50), light = RGB(250, 250, 250);
    // Style 8 draws nothing, style 0 fills the whole rectangle, and bits 4, 2 and 1 nest a black
    // frame, a raised edge and a sunken edge.
    DrawPanelBoxColors(dc, RECT{0, 0, 20, 20}, fill, dark, light, 8);
    EXPECT_EQ(inked(), 0);

    DrawPanelBoxColors(dc, RECT{0, 0, 20, 20}, fill, dark, light, 0);
    EXPECT_EQ(GetPixel(dc, 0, 0), fill);
    EXPECT_EQ(GetPixel(dc, 19, 19), fill);

    // Black frame, then raised, then sunken two pixels further in.
    DrawPanelBoxColors(dc, RECT{0, 0, 20, 20}, fill, dark, light, 4 | 2 | 1);
    // On row 5: x=0 and x=19 are black, x=1 and x=18 are the raised edge, x=2 is fill, and x=3 and
    // x=16 are the sunken edge with its colours swapped.
    EXPECT_EQ(GetPixel(dc, 0, 5), 0u);
    EXPECT_EQ(GetPixel(dc, 19, 5), 0u);
    EXPECT_EQ(GetPixel(dc, 1, 5), light);
    EXPECT_EQ(GetPixel(dc, 18, 5), dark);
    EXPECT_EQ(GetPixel(dc, 2, 5), fill);
    EXPECT_EQ(GetPixel(dc, 3, 5), dark);
    EXPECT_EQ(GetPixel(dc, 16, 5), light);
    EXPECT_EQ(GetPixel(dc, 10, 10), fill);
}

TEST_F(Canvas, TextBlockIsCentredVerticallyAndRestoresTheContext) {
    const HFONT font = HFONT(GetStockObject(DEFAULT_GUI_FONT));
    SetTextColor(dc, RGB(7, 7, 7));
    const HGDIOBJ fontBefore = GetCurrentObject(dc, OBJ_FONT);
    const RECT box{0, 0, kSize, kSize};
    // The background mode is TRANSPARENT, so only the green glyph pixels change the canvas.
    DrawTextBlock(dc, font, DT_CENTER, "H", box, RGB(0, 0, 0), RGB(0, 200, 0), TRANSPARENT, 0);
    // The bounds start inverted, so the first green pixel found sets all four.
    int top = kSize, bottom = -1, left = kSize, right = -1;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            if (GetPixel(dc, x, y) != RGB(0, 200, 0)) continue;
            top = std::min(top, y);
            bottom = std::max(bottom, y);
            left = std::min(left, x);
            right = std::max(right, x);
        }
    }
    // This stops the test when no green pixel was found, before the centre checks run on empty
    // bounds.
    ASSERT_GE(bottom, top);
    // The box centre is 20, and the glyph's vertical centre may be off by up to 3 pixels.
    EXPECT_NEAR((top + bottom) / 2.0, kSize / 2.0, 3.0);
    EXPECT_NEAR((left + right) / 2.0, kSize / 2.0, 2.0);
    // Both the text colour and the font must be back as they were once the call returns.
    EXPECT_EQ(GetTextColor(dc), RGB(7, 7, 7));
    EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT), fontBefore);

    // Empty texts, null fonts and null contexts draw nothing.
    FillBox(dc, 0, 0, kSize, kSize, kPaper);
    // These calls use OPAQUE, so any call that drew at all would paint its box and show up in
    // inked().
    DrawTextBlock(dc, font, 0, "", box, 0, RGB(0, 200, 0), OPAQUE, 0);
    DrawTextBlock(dc, 0, 0, "H", box, 0, RGB(0, 200, 0), OPAQUE, 0);
    DrawTextBlock(dc, font, 0, nullptr, box, 0, RGB(0, 200, 0), OPAQUE, 0);
    DrawTextIndexed(dc, font, 0, "H", 0, 0, kSize, kSize, 0, 25, OPAQUE, 0);
    EXPECT_EQ(inked(), 0);
}

}  // namespace
}  // namespace toolkit
