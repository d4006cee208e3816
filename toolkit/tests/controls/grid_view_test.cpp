// Grid geometry, painting and scrolling on the headless window system,
// with the fixed-metric test font so that every position is exact.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fixture.h"
#include "grid_fixture.h"
#include "platform/threads.h"
#include "toolkit/palette.h"

namespace toolkit {
namespace {

using toolkit::testing::HostWindowTest;
using toolkit::testing::Pump;

// Row height: the test font's 16 pixels + 6.
constexpr int kRow = 22;

class GridView : public HostWindowTest {
protected:
    // A grid whose client area is width x height (the client edge is 2 pixels a side).
    void Make(int width, int height) {
        grid = new OwnedGrid;
        UseTestFont(grid);
        ASSERT_EQ(grid->create(host), 1);
        grid->moveWindow(0, 0, width + 4, height + 4, 1);
        Pump();
    }
    void TearDown() override {
        delete grid;
        HostWindowTest::TearDown();
    }
    COLORREF Pixel(int x, int y) {
        HDC dc = GetDC(grid->getWindow());
        const COLORREF c = GetPixel(dc, x, y);
        ReleaseDC(grid->getWindow(), dc);
        return c;
    }
    // How many pixels differ from what a full repaint draws (the screen is
    // left repainted).
    int StaleAfterFullRepaint() { return StalePixels(grid); }
    void Paint() { RepaintGrid(grid); }
    OwnedGrid* grid = nullptr;
};

TEST_F(GridView, RowAndHeaderHeights) {
    Make(300, 200);
    EXPECT_EQ(grid->getStandardRowHeight(), kRow);
    EXPECT_EQ(grid->getRowHeight(-1), 0);  // no column yet
    grid->addColumnAndRefresh("a", nullptr, kCellText, 1, nullptr, 0);
    EXPECT_EQ(grid->getRowHeight(-1), kRow);
    grid->appendRowText(0, "x", 0);
    grid->setGridStyle(GS_HEADER, 0);
    EXPECT_EQ(grid->getRowHeight(-1), 0);
    EXPECT_EQ(grid->cellAt(10, 1).y, 0);  // no header: the first pixel row is row 0
    // Without fixed heights the owner gives them; no answer means height 0.
    grid->setGridStyle(GS_FIXEDHEIGHT, 0);
    EXPECT_EQ(grid->getRowHeight(0), 0);
    EXPECT_EQ(grid->cellAt(10, 1).x, -2);
    grid->handlers[GN_ROWHEIGHT] = [](ToolkitEvent& e) {
        e.detail10 = 30;
        return 1;
    };
    EXPECT_EQ(grid->getRowHeight(0), 30);
    EXPECT_EQ(grid->cellAt(10, 29).y, 0);
}

TEST_F(GridView, HitTestsAndRectangles) {
    Make(300, 200);
    grid->addColumnAndRefresh("a", nullptr, kCellText, 1, nullptr, 0);
    grid->addColumnAndRefresh("b", nullptr, kCellText, 1, nullptr, 0);
    grid->setColumnWidth(0, 100);
    grid->setColumnWidth(1, 60);
    for (int i = 0; i < 3; ++i) grid->appendRowText(0, "x", 0);
    struct Case {
        int x, y, column, row;
    } cases[] = {{5, 5, 0, -1},     {105, 5, 1, -1},   {5, kRow, 0, 0},  {159, kRow + 21, 1, 0},
                 {5, kRow * 2, 0, 1}, {160, kRow, -2, -1},  // right of the last column
                 {5, kRow * 4, -2, -1},                   // below the last row
                 {300, 5, -2, -1},  {-1, 5, -2, -1}};
    for (const Case& c : cases) {
        const POINT p = grid->cellAt(c.x, c.y);
        EXPECT_EQ(p.x, c.column) << c.x << "," << c.y;
        EXPECT_EQ(p.y, c.row) << c.x << "," << c.y;
    }
    const RECT r = grid->getCellRect(1, 2);
    EXPECT_EQ(r.left, 100);
    EXPECT_EQ(r.right, 160);
    EXPECT_EQ(r.top, kRow * 3);
    EXPECT_EQ(r.bottom, kRow * 4);
    EXPECT_EQ(grid->getCellRect(1, 3).top, -1);
    const RECT outside = grid->getRowRect(7);
    EXPECT_EQ(outside.left, 0);
    EXPECT_EQ(outside.top, -1);
    EXPECT_EQ(outside.right, 300);
    // Borders are found 2 pixels either side, not 3.
    int border = 0;
    EXPECT_EQ(grid->columnBorderAt(98, 5, &border), 0);
    EXPECT_EQ(border, 100);
    EXPECT_EQ(grid->columnBorderAt(102, 5, nullptr), 0);
    EXPECT_EQ(grid->columnBorderAt(97, 5, nullptr), -1);
    EXPECT_EQ(grid->columnBorderAt(103, 5, nullptr), -1);
    EXPECT_EQ(grid->columnBorderAt(100, kRow + 5, nullptr), -1);
    // Auto size: an empty title and no rows give 10 pixels; titles and texts are measured.
    grid->addColumn("", nullptr, kCellText, 1, nullptr, 0);
    EXPECT_EQ(grid->getColumnWidth(2), 10);
    grid->setCellText(0, 1, "abcdef", 0);
    grid->autoSizeColumns(0, -1);
    EXPECT_EQ(grid->getColumnWidth(0), 6 * 8 + 10);
}

TEST_F(GridView, StretchedLastColumn) {
    struct Case {
        int client, expected;
    } cases[] = {{500, 298}, {300, 50}};
    for (const Case& c : cases) {
        Make(c.client, 100);
        for (const char* n : {"a", "b", "c"}) grid->addColumnAndRefresh(n, nullptr, kCellText, 1, nullptr, 0);
        grid->setColumnWidth(0, 100);
        grid->setColumnWidth(1, 100);
        grid->setColumnWidth(2, 50);
        grid->setGridStyle(0, GS_STRETCHLAST);
        EXPECT_EQ(grid->getColumnWidth(2), c.expected) << c.client;
        // Setting the style again stretches again, after the widths changed.
        grid->setColumnWidth(2, 50);
        grid->setGridStyle(0, GS_STRETCHLAST);
        EXPECT_EQ(grid->getColumnWidth(2), c.expected) << c.client;
        delete grid;
        grid = nullptr;
    }
}

TEST_F(GridView, StretchedColumnIsTheLastShownAfterAMove) {
    Make(500, 100);
    for (const char* n : {"a", "b", "c"}) grid->addColumnAndRefresh(n, nullptr, kCellText, 1, nullptr, 0);
    grid->setColumnWidth(0, 100);
    grid->setColumnWidth(1, 100);
    grid->setColumnWidth(2, 50);
    grid->moveColumn(2, 0);  // "c" first: "b" is shown last
    grid->setGridStyle(0, GS_STRETCHLAST);
    EXPECT_EQ(grid->getColumnWidth(0), 50);
    EXPECT_EQ(grid->getColumnWidth(1), 100);
    EXPECT_EQ(grid->getColumnWidth(2), 500 - 150 - 2);
    int total = 0;
    for (int p = 0; p < 3; ++p) total += grid->getColumnWidth(p);
    EXPECT_LE(total, 500) << "the widths fit the client area";
}

TEST_F(GridView, WheelStepsWithinTwoHundredMilliseconds) {
    Make(200, 5 * kRow);
    grid->addColumnAndRefresh("a", nullptr, kCellText, 1, nullptr, 0);
    for (int i = 0; i < 20; ++i) grid->appendRowText(0, "x", 0);
    grid->scrollToRow(5);
    ASSERT_EQ(grid->verticalPosition(), 5);
    zl::TestClock::Enable();
    auto wheel = [&](int delta) {
        ToolkitEvent e(grid, TE_MOUSE_WHEEL, grid->getWindow());
        e.detail4 = int(MAKELONG(0, WORD(short(delta))));
        grid->processEvent(&e);
    };
    wheel(60);
    zl::TestClock::Advance(150);
    wheel(60);
    EXPECT_EQ(grid->verticalPosition(), 4);  // one line up
    zl::TestClock::Advance(500);
    wheel(60);
    zl::TestClock::Advance(500);
    wheel(60);
    EXPECT_EQ(grid->verticalPosition(), 4);  // too far apart: nothing
    wheel(-240);
    EXPECT_EQ(grid->verticalPosition(), 5);  // one line per step, whatever the size
    zl::TestClock::Disable();
}

TEST_F(GridView, ScrollingByLinesAndPages) {
    Make(200, 5 * kRow + kRow / 2);
    grid->addColumnAndRefresh("a", nullptr, kCellLong, 1, nullptr, 0);
    for (int i = 0; i < 100; ++i) grid->appendRowLong(0, i, 0);
    // Page: the rows that fit whole below the header.
    grid->pageDown();
    EXPECT_EQ(grid->verticalPosition(), 4);
    grid->lineDown();
    EXPECT_EQ(grid->verticalPosition(), 5);
    grid->lineUp();
    grid->pageUp();
    EXPECT_EQ(grid->verticalPosition(), 0);
    grid->ensureVisible(0, 50);
    EXPECT_GE(50, grid->verticalPosition());
    EXPECT_LT(50, grid->verticalPosition() + 5);
    EXPECT_EQ(grid->cellAt(5, kRow + 1).y, grid->rowAtPosition(grid->verticalPosition()));
    // Scroll-bar events of the grid's own window.
    grid->scrollToRow(0);
    ToolkitEvent e(grid, TE_SCROLL_PAGE_DOWN, grid->getWindow());
    EXPECT_EQ(grid->scroll(&e), 1);
    EXPECT_EQ(grid->verticalPosition(), 4);
}

TEST_F(GridView, PaintsAlignmentSymbolsAndSelection) {
    Make(400, 200);
    grid->addColumnAndRefresh("left", nullptr, kCellText, 1, nullptr, 0);
    grid->addColumnAndRefresh("right", nullptr, kCellText, 6, nullptr, 0);
    grid->addColumnAndRefresh("centre", nullptr, kCellText, 0x44, nullptr, 0);
    grid->addColumnAndRefresh("state", nullptr, kCellState, 1, nullptr, 0);
    for (int c = 0; c < 3; ++c) grid->setColumnWidth(c, 100);
    grid->setColumnWidth(3, 40);
    grid->appendRowText(0, "ab", 0);
    grid->setCellText(1, 0, "ab", 0);
    grid->setCellText(2, 0, "ab", 0);
    grid->setCellLong(3, 0, (3 << 16) | 12, 0);  // check mark in palette colour 12
    grid->appendRowText(0, "", 0);
    grid->setCellLong(3, 1, (3 << 16) | 20, 0);  // index 20: nothing
    grid->setCurrentCell(3, 1);                  // keep the text cells unselected
    Paint();
    const COLORREF text = GetSysColor(COLOR_WINDOWTEXT), window = GetSysColor(COLOR_WINDOW);
    const int y = kRow + kRow / 2;
    // Cell text starts 1 + 3 pixels in and ends 1 + 1 + 3 pixels before the
    // right edge (the grid line, the inner pixel, the margin).
    EXPECT_EQ(Pixel(4, y), text);
    EXPECT_EQ(Pixel(3, y), window);
    EXPECT_EQ(Pixel(4 + 16, y), window);  // two glyphs of 8 pixels
    // (The test font leaves the last column of each glyph cell blank.)
    EXPECT_EQ(Pixel(200 - 7, y), text);
    EXPECT_EQ(Pixel(200 - 6, y), window);
    EXPECT_EQ(Pixel(200 - 6 - 16, y), window);
    EXPECT_EQ(Pixel(250, y), text);  // centred
    EXPECT_EQ(Pixel(204, y), window);
    // The state cell: the middle of the check mark shape is palette colour 12.
    const RECT s = grid->getCellRect(3, 0);
    const int side = grid->getRowHeight(-2);
    const int ox = (s.left + s.right - 1 - side) / 2, oy = (s.top + s.bottom - 1 - side) / 2;
    bool found = false;
    for (int dy = 0; dy < side && !found; ++dy) {
        for (int dx = 0; dx < side && !found; ++dx) found = Pixel(ox + dx, oy + dy) == GetToolkitColor(12);
    }
    EXPECT_TRUE(found);
    const RECT none = grid->getCellRect(3, 1);
    for (int dy = none.top + 1; dy < none.bottom - 1; ++dy) {
        for (int dx = none.left + 1; dx < none.right - 1; ++dx) {
            ASSERT_EQ(Pixel(dx, dy), GetSysColor(COLOR_HIGHLIGHT)) << dx << "," << dy;
        }
    }
    // Grid lines and the area below the rows.
    EXPECT_EQ(Pixel(99, y), GetSysColor(COLOR_GRAYTEXT));
    EXPECT_EQ(Pixel(10, 3 * kRow + 5), GetSysColor(COLOR_APPWORKSPACE));
}

TEST_F(GridView, OwnerDrawRowHeadersAndVirtualPaintInOneBatch) {
    Make(300, 10 * kRow);
    grid->addColumnAndRefresh("a", nullptr, kCellText, 1, nullptr, 0);
    grid->addColumnAndRefresh("b", nullptr, kCellLong, 1, nullptr, 0);
    grid->setColumnWidth(0, 100);
    grid->setColumnWidth(1, 100);
    int drawn = 0;
    grid->handlers[GN_ROWCOUNT] = [](ToolkitEvent& e) {
        e.detail10 = 500;
        return 1;
    };
    grid->handlers[GN_CELLVALUE] = [](ToolkitEvent& e) {
        auto* v = reinterpret_cast<VARIANT*>(e.detail8);
        v->vt = VT_I4;
        v->lVal = e.detail1;
        return 1;
    };
    // Column 1 is drawn by the owner with the grid's background helper.
    grid->handlers[GN_DRAWCELL] = [&](ToolkitEvent& e) {
        if (e.detail6 != 1) return 0;
        ++drawn;
        grid->fillCellBackground(&e);
        return 1;
    };
    grid->handlers[GN_ROWSYMBOL] = [](ToolkitEvent& e) {
        e.detail10 = e.detail1 == 0 ? 1 : 0;  // a triangle before row 0
        return 1;
    };
    grid->setGridStyle(0, GS_VIRTUAL | GS_OWNERDRAW | GS_ROWHEADER);
    grid->notifications.clear();
    Paint();
    EXPECT_EQ(grid->count(GN_CACHELOADING), 1);  // one batch for the whole screen
    EXPECT_EQ(grid->cacheFirstRow(), 0);
    EXPECT_GE(drawn, 9);
    const int header = grid->rowHeaderWidth();
    EXPECT_EQ(header, kRow);
    // The owner fills its cells by their state: only the current cell is highlighted.
    const RECT other = grid->getCellRect(1, 3);
    EXPECT_EQ(Pixel(other.left + 5, other.top + 5), GetSysColor(COLOR_WINDOW));
    grid->setCurrentCell(1, 3);
    Paint();
    EXPECT_EQ(Pixel(other.left + 5, other.top + 5), GetSysColor(COLOR_HIGHLIGHT));
    // The row header of row 0 shows the white-outlined triangle in palette colour 0.
    const RECT rowHeader = grid->getCellRect(-1, 0);
    bool outline = false;
    for (int x = rowHeader.left; x < rowHeader.right && !outline; ++x) {
        for (int y = rowHeader.top + 3; y < rowHeader.bottom - 3 && !outline; ++y) outline = Pixel(x, y) == RGB(255, 255, 255);
    }
    EXPECT_TRUE(outline);
    // Cells come from the cache: scrolling a page loads at most one more batch.
    grid->notifications.clear();
    grid->pageDown();
    Pump();
    EXPECT_LE(grid->count(GN_CACHELOADING), 1);
    EXPECT_STREQ(grid->getCellDisplayText(1, 123).c_str(), "123");
}

// Rows inserted or deleted above the first row shown move every row on
// screen; what is drawn is what a click hits.
TEST_F(GridView, RowsChangedAboveThePageMoveOnScreen) {
    struct Case {
        const char* change;
        std::function<void(OwnedGrid*)> apply;
    } cases[] = {
        {"delete above", [](OwnedGrid* g) { g->deleteRow(2); }},
        {"insert above", [](OwnedGrid* g) { g->insertRowText(0, 2, "new", 0); }},
        {"delete on the page", [](OwnedGrid* g) { g->deleteRow(7); }},
        {"insert on the page", [](OwnedGrid* g) { g->insertRowText(0, 7, "new", 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        Make(200, 8 * kRow);
        grid->addColumnAndRefresh("a", nullptr, kCellText, 1, nullptr, 0);
        grid->setColumnWidth(0, 100);
        for (int i = 0; i < 30; ++i) grid->appendRowText(0, ("r" + std::to_string(i)).c_str(), 0);
        grid->scrollToRow(5);
        Paint();
        c.apply(grid);
        EXPECT_EQ(StaleAfterFullRepaint(), 0);
        // A click on the first row drawn selects the row drawn there.
        c.apply(grid);
        Pump();
        zl::input::Reset();
        zl::input::Click(grid->getWindow(), 5, kRow + kRow / 2);
        Pump();
        EXPECT_EQ(grid->getCurrentRow(), grid->rowAtPosition(grid->verticalPosition()));
        EXPECT_EQ(StaleAfterFullRepaint(), 0);
        delete grid;
        grid = nullptr;
    }
}

// Dragging a column border draws the border, the column's title and its
// texts as a full repaint would, during the drag and after it.
TEST_F(GridView, DraggingABorderRedrawsTheColumn) {
    Make(400, 6 * kRow);
    grid->addColumnAndRefresh("title", nullptr, kCellText, 6, nullptr, 0);  // right-aligned
    grid->addColumnAndRefresh("next", nullptr, kCellText, 0x44, nullptr, 0);
    grid->setColumnWidth(0, 90);
    grid->setColumnWidth(1, 90);
    for (int i = 0; i < 4; ++i) {
        grid->appendRowText(0, ("text" + std::to_string(i)).c_str(), 0);
        grid->setCellText(1, i, "centre", 0);
    }
    grid->setCurrentCell(1, 3);
    Paint();
    const HWND w = grid->getWindow();
    zl::input::Reset();
    zl::input::Press(w, 90, kRow / 2);
    Pump();
    for (int x : {100, 120, 70, 95}) {
        zl::input::MoveTo(w, x, kRow / 2);
        EXPECT_EQ(StaleAfterFullRepaint(), 0) << "at " << x;
    }
    zl::input::MoveTo(w, 120, kRow / 2);
    zl::input::Release(w, 120, kRow / 2);
    EXPECT_EQ(StaleAfterFullRepaint(), 0);
    EXPECT_EQ(grid->getColumnWidth(0), 120);
}

// A check-box column dragged narrower than its symbols and back: the
// symbols never reach into the column left of it, which the drag does not
// draw again.
TEST_F(GridView, NarrowSymbolColumnsLeaveNothingInTheirNeighbour) {
    Make(400, 6 * kRow);
    grid->addColumnAndRefresh("name", nullptr, kCellText, 1, nullptr, 0);
    grid->addColumnAndRefresh("on", nullptr, kCellBool, 1, nullptr, 0);
    grid->setColumnWidth(0, 80);
    grid->setColumnWidth(1, 40);
    for (int i = 0; i < 4; ++i) {
        grid->appendRowText(0, ("row" + std::to_string(i)).c_str(), 0);
        grid->setCellLong(1, i, i % 2, 0);
    }
    Paint();
    const HWND w = grid->getWindow();
    zl::input::Reset();
    zl::input::Press(w, 120, kRow / 2);
    Pump();
    for (int x : {100, 92, 90, 95, 110, 90, 120}) {
        zl::input::MoveTo(w, x, kRow / 2);
        EXPECT_EQ(StaleAfterFullRepaint(), 0) << "at " << x;
    }
    zl::input::Release(w, 120, kRow / 2);
    EXPECT_EQ(StaleAfterFullRepaint(), 0);
}

// In list-box mode the text scrolls by pixels under a fixed cell: a thumb
// jump leaves no grid line or text edge where it was.
TEST_F(GridView, ListBoxThumbJumpsRedrawWhatTheyUncover) {
    Make(200, 5 * kRow);
    grid->setTextExtent(1000);
    for (int i = 0; i < 8; ++i) grid->appendRowText(0, std::string(60, char('a' + i)).c_str(), 0);
    Paint();
    for (int position : {50, 120, 7, 0, 199}) {
        PostMessageA(grid->getWindow(), WM_HSCROLL, MAKEWPARAM(SB_THUMBTRACK, position), 0);
        EXPECT_EQ(StaleAfterFullRepaint(), 0) << position;
        EXPECT_EQ(grid->horizontalPosition(), position);
    }
}

// Rows that come or go where the page starts or ends leave nothing stale:
// a hidden row shown above the page, the last rows deleted while the grid
// is scrolled to its end (the client not a whole number of rows high).
TEST_F(GridView, RowsAtTheEdgesOfThePageLeaveNothingStale) {
    struct Case {
        const char* what;
        std::function<void(OwnedGrid*)> before;
        std::function<void(OwnedGrid*)> change;
    } cases[] = {
        {"a hidden row above the page shown", [](OwnedGrid* g) { g->setRowVisible(2, false); },
         [](OwnedGrid* g) { g->setRowVisible(2, true); }},
        {"a row above the page hidden", [](OwnedGrid*) {}, [](OwnedGrid* g) { g->setRowVisible(2, false); }},
        {"the last rows deleted at the end", [](OwnedGrid* g) { g->scrollToRow(29); },
         [](OwnedGrid* g) {
             g->deleteRow(29);
             g->deleteRow(28);
         }},
        {"a row inserted at the end", [](OwnedGrid* g) { g->scrollToRow(29); },
         [](OwnedGrid* g) { g->appendRowText(0, "end", 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Make(200, 8 * kRow + 4);
        grid->setGridStyle(0, GS_HIDING);
        grid->addColumnAndRefresh("a", nullptr, kCellText, 1, nullptr, 0);
        grid->setColumnWidth(0, 100);
        for (int i = 0; i < 30; ++i) grid->appendRowText(0, ("r" + std::to_string(i)).c_str(), 0);
        grid->scrollToRow(5);
        c.before(grid);
        Paint();
        c.change(grid);
        EXPECT_EQ(StaleAfterFullRepaint(), 0);
        delete grid;
        grid = nullptr;
    }
}

// While the grid's redrawing is off nothing of it is drawn, whatever rows
// and cells change or scroll; switched on again it shows them all, as a full
// repaint draws them.
TEST_F(GridView, ChangesWhileRedrawingIsOffShowWhenItIsOnAgain) {
    for (const unsigned style : {0u, GS_HIDING}) {
        SCOPED_TRACE(style);
        Make(200, 8 * kRow + 4);
        // Owner drawn: every cell painted is told to the owner.
        grid->setGridStyle(0, style | GS_OWNERDRAW);
        grid->addColumnAndRefresh("a", nullptr, kCellText, 1, nullptr, 0);
        grid->addColumnAndRefresh("b", nullptr, kCellLong, 1, nullptr, 0);
        grid->setColumnWidth(0, 100);
        for (int i = 0; i < 30; ++i) grid->appendRowText(0, ("r" + std::to_string(i)).c_str(), 0);
        grid->scrollToRow(5);
        Paint();
        const std::vector<COLORREF> before = GridScreen(grid);
        grid->notifications.clear();
        grid->setRedraw(0);
        grid->insertRowText(0, 2, "above", 0);
        grid->insertRowText(0, 8, "on the page", 0);
        grid->deleteRow(10);
        for (int r = 0; r < grid->getRowCount(); ++r) grid->setCellLong(1, r, r * 7, 0);
        grid->setCellText(0, 9, "changed", 0);
        grid->appendRowText(0, "last", 0);
        if (style & GS_HIDING) grid->setRowVisible(7, false);
        grid->scrollToRow(3);
        Pump();
        EXPECT_EQ(grid->count(GN_DRAWCELL), 0);
        grid->setRedraw(1);
        EXPECT_EQ(StaleAfterFullRepaint(), 0);
        EXPECT_NE(GridScreen(grid), before);
        // What is drawn is where the grid has it: a click on the first row
        // drawn selects that row.
        zl::input::Reset();
        zl::input::Click(grid->getWindow(), 5, kRow + kRow / 2);
        Pump();
        EXPECT_EQ(grid->getCurrentRow(), grid->rowAtPosition(grid->verticalPosition()));
        EXPECT_EQ(grid->getCurrentRow(), 3);
        delete grid;
        grid = nullptr;
    }
}

}  // namespace
}  // namespace toolkit
