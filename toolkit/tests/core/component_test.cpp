// cXComponent state with and without a window, fonts, colour roles, paint
// resources and the paint message.
#include <gtest/gtest.h>

#include "fixture.h"
#include "toolkit/palette.h"

namespace toolkit {
namespace {

using testing::HostWindowTest;
using testing::Pump;

// The palette is shared by every component, as setPalette changing GetToolkitColor shows. It is
// reset after each test so the next test starts from the defaults.
class ComponentTest : public HostWindowTest {
protected:
    void TearDown() override {
        ResetToolkitPalette();
        HostWindowTest::TearDown();
    }
};

// Without a window, only setBounds stores anything. It returns 0 yet records the bounds, with
// bottom 6 + 80 = 86, while moveWindow leaves them alone and the queries answer empty text, -1 or
// 0.
TEST_F(ComponentTest, WithoutWindowOnlyStoredStateChanges) {
    cXComponent c;
    EXPECT_EQ(c.setBounds(5, 6, 70, 80, 0, 1), 0);
    EXPECT_EQ(c.bounds().left, 5);
    EXPECT_EQ(c.bounds().bottom, 86);
    EXPECT_EQ(c.moveWindow(1, 1, 1, 1, 1), 0);
    EXPECT_EQ(c.bounds().left, 5);  // unchanged without a window
    c.setText("stored");
    EXPECT_STREQ(c.getText().c_str(), "");
    EXPECT_EQ(c.getLocation().x, -1);
    EXPECT_EQ(c.getScrollPos(SB_VERT), -1);
    EXPECT_EQ(c.isCreated(), 0);
    EXPECT_EQ(c.requestFocus(), 0);
    EXPECT_EQ(c.fireAction(), 0);
    EXPECT_EQ(c.create(0), 0);
    EXPECT_EQ(c.create(0x7FFFFF), 0);  // not a window
    EXPECT_EQ(c.isCreated(), 0);
}

// getText reads the window, while setText also keeps its own copy. create does not copy the stored
// text into the new window, and setTextNumber writes only to the window, so storedText still
// answers "after".
TEST_F(ComponentTest, TextReachesTheWindowOnlyWhileItExists) {
    cXComponent c;
    c.setText("before");
    ASSERT_EQ(c.create(host), 1);
    EXPECT_STREQ(c.getText().c_str(), "");  // create does not copy the stored text
    c.setText("after");
    EXPECT_STREQ(c.getText().c_str(), "after");
    c.setTextNumber(-42);
    EXPECT_STREQ(c.getText().c_str(), "-42");
    EXPECT_STREQ(c.storedText(), "after");
    // The window can be destroyed and made again.
    EXPECT_EQ(c.destroyWindow(), 1);
    EXPECT_EQ(c.isCreated(), 0);
    EXPECT_EQ(c.create(host), 1);
    EXPECT_EQ(c.isCreated(), 1);
}

// setBounds takes coordinates in the host's client area, and the window rectangle answers in
// screen coordinates, hence the kHostX and kHostY offsets. contains takes screen points, and
// kHostX + 45 lies past the right edge at 10 + 30 = 40.
TEST_F(ComponentTest, GeometryOfTheWindow) {
    cXComponent c;
    ASSERT_EQ(c.create(host), 1);
    EXPECT_NE(c.setBounds(10, 20, 30, 40, 0, 1), 0);
    const RECT r = c.getWindowRect();
    EXPECT_EQ(r.left, kHostX + 10);
    EXPECT_EQ(r.top, kHostY + 20);
    EXPECT_EQ(c.getSize().cx, 30);
    EXPECT_EQ(c.getSize().cy, 40);
    EXPECT_EQ(c.contains(kHostX + 12, kHostY + 22), 1);
    EXPECT_EQ(c.contains(kHostX + 45, kHostY + 22), 0);
    c.setLocation(50, 60);  // parent client coordinates; getLocation answers in screen ones
    EXPECT_EQ(c.getLocation().x, kHostX + 50);
    EXPECT_EQ(c.getLocation().y, kHostY + 60);
    // After setSize(11, 12) the client rectangle is also 11 by 12, so no border takes space inside
    // this component's window.
    c.setSize(11, 12, 1);
    EXPECT_EQ(c.getClientRect().right, 11);
    EXPECT_EQ(c.getClientRect().bottom, 12);
}

TEST_F(ComponentTest, RequestFocusSucceedsWhenNothingHadTheFocus) {
    cXComponent a;
    ASSERT_EQ(a.create(host), 1);
    // Clearing the focus first sets up the case the test is named for.
    SetFocus(0);
    EXPECT_EQ(a.requestFocus(), 1);
    EXPECT_EQ(GetFocus(), a.getWindow());
}

// setPalette takes exactly 20 colours. With 19 or 21 nothing changes and entry 7 keeps its
// default. With 20 the table is copied, and since entry i is 0x010101 * i, entry 7 becomes
// 0x070707.
TEST_F(ComponentTest, PaletteAndColourRolesAreChecked) {
    cXComponent c;
    COLORREF table[21];
    for (int i = 0; i < 21; ++i) table[i] = COLORREF(0x010101 * i);
    EXPECT_FALSE(c.setPalette(table, 19));
    EXPECT_FALSE(c.setPalette(table, 21));
    EXPECT_EQ(GetToolkitColor(7), 0xC0C0C0u);
    EXPECT_TRUE(c.setPalette(table, 20));
    EXPECT_EQ(GetToolkitColor(7), 0x070707u);

    // Role 6 is rejected, and colour indexes must lie in 0 to 19, so 20 and -1 fail and leave the
    // background at 12. After setForegroundIndex(99) the foreground reads 0, and the button shadow
    // keeps its default of 8.
    EXPECT_FALSE(c.setColorIndex(6, 3));
    EXPECT_TRUE(c.setColorIndex(kRoleBackground, 12));
    EXPECT_EQ(c.getBackgroundIndex(), 12);
    EXPECT_FALSE(c.setColorIndex(kRoleBackground, 20));
    EXPECT_FALSE(c.setColorIndex(kRoleForeground, -1));
    EXPECT_EQ(c.getBackgroundIndex(), 12);
    c.setForegroundIndex(99);
    EXPECT_EQ(c.getForegroundIndex(), 0);
    EXPECT_TRUE(c.setColorIndex(kRoleButtonHighlight, 3));
    EXPECT_EQ(c.colorIndex(kRoleButtonHighlight), 3);
    EXPECT_EQ(c.colorIndex(kRoleButtonShadow), 8);
}

// setFontHandle makes the component use the given handle, and setLogFont replaces it with a new
// font. setFontFace needs a face name; its bold flag 1 gives weight 700 with a negative height,
// which LOGFONT reads as character height.
TEST_F(ComponentTest, SharedFontUntilTheNextLogFont) {
    cXComponent c;
    const HFONT own = c.getFont();
    ASSERT_NE(own, 0u);
    const HFONT other = HFONT(GetStockObject(SYSTEM_FONT));
    EXPECT_TRUE(c.setFontHandle(other));
    EXPECT_EQ(c.getFont(), other);
    LOGFONTA lf = DefaultLogFont();
    lf.lfHeight = -20;
    EXPECT_TRUE(c.setLogFont(&lf));
    EXPECT_NE(c.getFont(), other);
    EXPECT_FALSE(c.setFontFace(nullptr, 10, 0, 0));
    EXPECT_TRUE(c.setFontFace("Arial", 12, 1, 0));
    LOGFONTA got{};
    GetObjectA(c.getFont(), sizeof got, &got);
    EXPECT_EQ(got.lfWeight, 700);
    EXPECT_LT(got.lfHeight, 0);
}

TEST_F(ComponentTest, PaintResourcesAreCachedAndReleased) {
    cXComponent c;
    // Indexes outside the palette, such as 20 or -1, give no brush or pen.
    EXPECT_EQ(c.getBrush(20), 0u);
    EXPECT_EQ(c.getPen(-1), 0u);
    const HBRUSH b = c.getBrush(9);
    EXPECT_NE(b, 0u);
    EXPECT_EQ(c.getBrush(9), b);
    EXPECT_EQ(c.getSysBrush(9), b);  // one cache for both kinds

    const HDC dc = CreateCompatibleDC(0);
    // The DC's text colour and background mode are saved first so the restore can be checked.
    const COLORREF text = GetTextColor(dc);
    const int mode = GetBkMode(dc);
    c.setTextColor(dc, RGB(1, 2, 3));
    c.setTextColor(dc, RGB(4, 5, 6));
    c.setBkMode(dc, TRANSPARENT);
    c.selectBrush(dc, b);
    // releasePaintResources puts back the values from before the first change, so the text colour
    // returns to its original rather than to RGB(1, 2, 3), and the brush is deselected. The cached
    // brush is dropped too, yet getBrush makes a new one on demand.
    c.releasePaintResources(dc);
    EXPECT_EQ(GetTextColor(dc), text);
    EXPECT_EQ(GetBkMode(dc), mode);
    EXPECT_NE(GetCurrentObject(dc, OBJ_BRUSH), b);
    EXPECT_NE(c.getBrush(9), 0u);  // made again on demand
    DeleteDC(dc);
}

// Counts its paint calls.
class Painter : public cXComponent {
public:
    // Returning the new count lets paint act as both the handler and its own counter.
    int paint(HDC) override { return ++paints; }
    int paints = 0;
};

// With redraw off, the paint message still validates the window but does not call paint, and
// repaint answers 0. Turning redraw back on leads to a paint by itself, since nothing is
// invalidated between it and the last Pump.
TEST_F(ComponentTest, PaintMessageHonoursRedraw) {
    Painter p;
    ASSERT_EQ(p.create(host), 1);
    p.setBounds(0, 0, 40, 40, 1, 1);
    Pump();
    const int before = p.paints;
    EXPECT_GT(before, 0);

    p.setRedraw(0);
    InvalidateRect(p.getWindow(), nullptr, TRUE);
    Pump();
    EXPECT_EQ(p.paints, before);
    RECT update{};
    EXPECT_FALSE(GetUpdateRect(p.getWindow(), &update, FALSE));  // still validated
    EXPECT_EQ(p.repaint(), 0);

    p.setRedraw(1);
    Pump();
    EXPECT_GT(p.paints, before);
}

TEST_F(ComponentTest, StylesAreModifiedOnlyWhenTheyChange) {
    cXComponent c;
    // Without a window, modifyStyle answers 0.
    EXPECT_EQ(c.modifyStyle(0, WS_BORDER, 0), 0);
    ASSERT_EQ(c.create(host), 1);
    // A created component has WS_TABSTOP, and removing it reports 1. Removing it again reports 0
    // because the style does not change, even when SWP_FRAMECHANGED is asked for.
    EXPECT_TRUE(DWORD(c.getStyle()) & WS_TABSTOP);
    EXPECT_EQ(c.modifyStyle(WS_TABSTOP, 0, 0), 1);
    EXPECT_FALSE(DWORD(c.getStyle()) & WS_TABSTOP);
    EXPECT_EQ(c.modifyStyle(WS_TABSTOP, 0, SWP_FRAMECHANGED), 0);
}

}  // namespace
}  // namespace toolkit

namespace toolkit {
namespace {

// SetWaitCursor counts nested periods. Only the end matching the first start brings back the
// arrow, and an extra end keeps the count at 0, so a later start and end still switch cleanly.
TEST(WaitCursorTest, NestedPeriodsRestoreTheFirstCursor) {
    const HCURSOR arrow = LoadCursorA(0, IDC_ARROW);
    const HCURSOR wait = LoadCursorA(0, IDC_WAIT);
    ASSERT_NE(arrow, wait);
    SetCursor(arrow);
    SetWaitCursor(true);
    EXPECT_EQ(GetCursor(), wait);
    SetWaitCursor(true);
    SetWaitCursor(false);
    EXPECT_EQ(GetCursor(), wait);
    SetWaitCursor(false);
    EXPECT_EQ(GetCursor(), arrow);
    SetWaitCursor(false);  // one end too many: the count stays at 0
    EXPECT_EQ(GetCursor(), arrow);
    SetWaitCursor(true);
    EXPECT_EQ(GetCursor(), wait);
    SetWaitCursor(false);
    EXPECT_EQ(GetCursor(), arrow);
}

}  // namespace
}  // namespace toolkit

namespace toolkit {
namespace {

// Lines through the cached palette pens and single text lines, on a memory
// device context.
TEST(ComponentPaintTest, PalettePensAndTextLines) {
    ResetToolkitPalette();
    cXComponent c;
    const HDC dc = CreateCompatibleDC(0);
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = 60;
    // A negative height makes the DIB top-down, so (x, y) here is the same pixel GetPixel reads.
    // The white fill means only drawn pixels have another colour.
    bmi.bmiHeader.biHeight = -40;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    const HBITMAP bmp = CreateDIBSection(dc, &bmi, DIB_RGB_COLORS, nullptr, 0, 0);
    const HGDIOBJ oldBitmap = SelectObject(dc, bmp);
    FillBox(dc, 0, 0, 60, 40, RGB(255, 255, 255));

    const HGDIOBJ penBefore = GetCurrentObject(dc, OBJ_PEN);
    // The pen is selected through the component, so releasePaintResources can put the old pen back
    // at the end.
    c.selectPen(dc, c.getPen(9));  // palette red
    MoveToEx(dc, 5, 3, nullptr);
    LineTo(dc, 55, 3);
    // COLORREF keeps red in its low byte, so 0x0000FF is pure red.
    EXPECT_EQ(GetPixel(dc, 5, 3), 0x0000FFu);
    EXPECT_EQ(GetPixel(dc, 54, 3), 0x0000FFu);
    EXPECT_EQ(GetPixel(dc, 55, 3), RGB(255, 255, 255));  // the end point is not drawn
    c.selectPen(dc, c.getSysPen(COLOR_BTNSHADOW));
    EXPECT_EQ(c.getSysPen(COLOR_BTNSHADOW), c.getPen(COLOR_BTNSHADOW));  // one cache

    // A text line is vertically centred in its rectangle.
    c.selectFont(dc, c.getFont());
    c.setTextColor(dc, RGB(0, 0, 0));
    c.setBkMode(dc, TRANSPARENT);
    RECT line{0, 10, 60, 40};
    // drawTextLine answers a positive value for the drawn line. The ink's vertical centre must lie
    // near (10 + 40) / 2 = 25, the middle of the rectangle.
    EXPECT_GT(c.drawTextLine(dc, "Hx", &line, DT_CENTER), 0);
    int top = 40, bottom = -1;
    for (int y = 10; y < 40; ++y)
        for (int x = 0; x < 60; ++x)
            if (GetPixel(dc, x, y) == 0) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    ASSERT_GE(bottom, top);
    EXPECT_NEAR((top + bottom) / 2.0, 25.0, 3.0);

    c.releasePaintResources(dc);
    EXPECT_EQ(GetCurrentObject(dc, OBJ_PEN), penBefore);
    // The bitmap is selected out before it and the DC are deleted.
    SelectObject(dc, oldBitmap);
    DeleteObject(bmp);
    DeleteDC(dc);
}

}  // namespace
}  // namespace toolkit
