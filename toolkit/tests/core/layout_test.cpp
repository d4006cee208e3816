// Layout geometry against a plain-data site: exact rectangles for flow,
// border, grid and tab layouts, their sizes, and the proportion parser.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "expect_rect.h"
#include "toolkit/layout.h"

namespace toolkit {
namespace {

// Plain data for one child. The layout reads the sizes, constraint, window and choice flags, and
// writes placed, wasPlaced and visible. Both sizes default to 10 x 10.
struct FakeChild {
    SIZE preferred{10, 10};
    SIZE minimum{10, 10};
    std::string constraint;
    bool window = true;
    bool choice = false;
    RECT placed{0, 0, 0, 0};
    bool wasPlaced = false;
    int visible = -1;  // -1 untouched, 0 hidden, 1 shown
};

// Implements LayoutSite over the kids vector, so child index i is simply kids[i]. order logs each
// call to place, so tests can check which children were moved and in what sequence.
class FakeSite : public LayoutSite {
public:
    std::vector<FakeChild> kids;
    std::vector<int> order;  // placement order

    // The returned reference points at kids.back() and goes stale after the next push_back.
    // Callers set flags on it before adding another child.
    FakeChild& add(SIZE pref, SIZE min = {10, 10}, std::string constraint = "") {
        kids.push_back(FakeChild{pref, min, std::move(constraint)});
        return kids.back();
    }
    int childCount() const override { return int(kids.size()); }
    bool hasWindow(int i) const override { return kids[i].window; }
    bool isChoice(int i) const override { return kids[i].choice; }
    const char* constraint(int i) const override { return kids[i].constraint.c_str(); }
    // The area argument is ignored; each child reports a fixed preferred size.
    SIZE preferredSize(int i, const RECT&) override { return kids[i].preferred; }
    SIZE minimumSize(int i) override { return kids[i].minimum; }
    // A child counts as empty until its first place call. The tab layout test relies on this to
    // see that pages already sized are not moved again.
    bool boundsEmpty(int i) const override { return !kids[i].wasPlaced; }
    // Stores the rectangle as right = x + cx and bottom = y + cy, so the expected rectangles below
    // are edges, not sizes.
    void place(int i, int x, int y, int cx, int cy) override {
        kids[i].placed = RECT{x, y, x + cx, y + cy};
        kids[i].wasPlaced = true;
        order.push_back(i);
    }
    void setVisible(int i, bool v) override { kids[i].visible = v ? 1 : 0; }
};

using testing::ExpectRect;

// Every cell takes the widest preferred width (80) and the tallest height (24). Centring (400 -
// 255) / 2 = 72 in an area starting at 10 puts the first cell at 82, and each next cell is 80 + 5
// further on.
TEST(FlowLayoutTest, CentredRowOfEqualCells) {
    FakeSite site;
    site.add({60, 20});
    site.add({80, 20});
    site.add({70, 24});
    FlowLayout flow(kAlignCentre, 5, 0);
    PlaceChildren(&flow, site, RECT{10, 0, 410, 100});
    // Cells of 80 x 24, row width 3 x 85 = 255, starting at left + 72.
    ExpectRect(site.kids[0].placed, 82, 0, 162, 24);
    ExpectRect(site.kids[1].placed, 167, 0, 247, 24);
    ExpectRect(site.kids[2].placed, 252, 0, 332, 24);
    const SIZE s = LayoutPreferredSize(&flow, site, RECT{10, 0, 410, 100});
    EXPECT_EQ(s.cx, 255);
    EXPECT_EQ(s.cy, 24);
}

// Mode 0 is left alignment. With kAlignRight the row of 2 x 60 = 120 starts at 200 - 120 = 80, so
// the second cell ends at 190, one gap short of the edge.
TEST(FlowLayoutTest, AlignmentAndRowBreaking) {
    struct Case {
        int mode;
        int areaRight;
        std::vector<RECT> expected;
    };
    // Two 50 x 10 cells, hgap 10, vgap 4, area from x = 0.
    const Case cases[] = {
        {0, 200, {{0, 0, 50, 10}, {60, 0, 110, 10}}},
        {kAlignRight, 200, {{80, 0, 130, 10}, {140, 0, 190, 10}}},
        // 100 wide: the second cell would end at 110, so it wraps.
        {0, 100, {{0, 0, 50, 10}, {0, 14, 50, 24}}},
        // Narrower than one cell: each child still gets its own row.
        {0, 30, {{0, 0, 50, 10}, {0, 14, 50, 24}}},
    };
    for (const Case& c : cases) {
        FakeSite site;
        site.add({50, 10});
        site.add({50, 10});
        FlowLayout flow(c.mode, 10, 4);
        PlaceChildren(&flow, site, RECT{0, 0, c.areaRight, 100});
        for (size_t i = 0; i < c.expected.size(); ++i) {
            SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " right " << c.areaRight << " child " << i);
            const RECT& e = c.expected[i];
            ExpectRect(site.kids[i].placed, e.left, e.top, e.right, e.bottom);
        }
    }
    FakeSite site;
    site.add({50, 10}, {30, 8});
    site.add({50, 10}, {40, 12});
    FlowLayout flow(0, 10, 4);
    // Over a 100-wide area the cells wrap into two rows. The width is one cell plus its gap (60),
    // and the height is two rows plus their gaps, 2 x (10 + 4) = 28.
    const SIZE wrapped = LayoutPreferredSize(&flow, site, RECT{0, 0, 100, 100});
    EXPECT_EQ(wrapped.cx, 60);
    EXPECT_EQ(wrapped.cy, 28);
    // The minimum keeps all cells in one row, each cell as wide as the widest minimum (40) plus
    // hgap. Its height is the tallest minimum (12), with no vgap.
    const SIZE minimum = LayoutMinimumSize(&flow, site);
    EXPECT_EQ(minimum.cx, 2 * (40 + 10));
    EXPECT_EQ(minimum.cy, 12);
}

// The cell is 40 x 20, from child 0, because the choice contributes only its minimum of 30 x 15.
// Zero gaps put the choice directly after child 0, at x = 40.
TEST(FlowLayoutTest, ChildrenWithoutWindowAndChoiceHeight) {
    FakeSite site;
    site.add({40, 20});
    site.add({90, 90}).window = false;  // takes no part, not even in the cell size
    FakeChild& choice = site.add({30, 60}, {30, 15});
    choice.choice = true;
    FlowLayout flow(0, 0, 0);
    PlaceChildren(&flow, site, RECT{0, 0, 300, 100});
    ExpectRect(site.kids[0].placed, 0, 0, 40, 20);
    EXPECT_FALSE(site.kids[1].wasPlaced);
    // The choice is measured by its minimum size but placed with its preferred height.
    ExpectRect(site.kids[2].placed, 40, 0, 80, 60);
}

// hgap 2 and vgap 3. The two North children split the top strip into 100-wide halves, as tall as
// the taller one (25). South is 10 tall at the bottom. The middle band runs from 25 + 3 to 90 - 3,
// and Center lies between West + 2 and East - 2.
TEST(BorderLayoutTest, RegionsShareTheArea) {
    FakeSite site;
    site.add({30, 20}, {}, "North");
    site.add({30, 25}, {}, "north");  // case is ignored
    site.add({50, 10}, {}, "South");
    site.add({40, 10}, {}, "West");
    site.add({20, 10}, {}, "East");
    site.add({5, 5}, {}, "center");
    site.add({5, 5}, {}, "Middle");  // names no region: never placed
    BorderLayout border(2, 3, false);
    PlaceChildren(&border, site, RECT{0, 0, 200, 100});
    ExpectRect(site.kids[0].placed, 0, 0, 100, 25);
    ExpectRect(site.kids[1].placed, 100, 0, 200, 25);
    ExpectRect(site.kids[2].placed, 0, 90, 200, 100);
    // Area left: top 28, bottom 87.
    ExpectRect(site.kids[3].placed, 0, 28, 40, 87);
    ExpectRect(site.kids[4].placed, 180, 28, 200, 87);
    ExpectRect(site.kids[5].placed, 42, 28, 178, 87);
    EXPECT_FALSE(site.kids[6].wasPlaced);
}

// At its 40 x 20 minimum the child is centred: (200 - 40) / 2 = 80 and (100 - 20) / 2 = 40.
TEST(BorderLayoutTest, CentreAtMinimumOnlyForASingleChild) {
    FakeSite one;
    one.add({100, 100}, {40, 20}, "Center");
    BorderLayout centred(0, 0, true);
    PlaceChildren(&centred, one, RECT{0, 0, 200, 100});
    ExpectRect(one.kids[0].placed, 80, 40, 120, 60);

    // An area smaller than the minimum size shrinks the child to it.
    PlaceChildren(&centred, one, RECT{0, 0, 30, 10});
    ExpectRect(one.kids[0].placed, 0, 0, 30, 10);

    FakeSite two;
    two.add({100, 100}, {40, 20}, "Center");
    two.add({100, 100}, {40, 20}, "Center");
    // With two Center children the centring flag has no effect, and each one fills the whole area.
    PlaceChildren(&centred, two, RECT{0, 0, 200, 100});
    ExpectRect(two.kids[0].placed, 0, 0, 200, 100);
    ExpectRect(two.kids[1].placed, 0, 0, 200, 100);
}

// Two West children and no South or East. This checks how the empty regions and their gaps still
// count in the totals.
TEST(BorderLayoutTest, Sizes) {
    FakeSite site;
    site.add({30, 20}, {30, 20}, "North");
    site.add({40, 10}, {40, 15}, "West");
    site.add({40, 10}, {40, 25}, "West");
    site.add({60, 60}, {50, 30}, "Center");
    BorderLayout border(2, 3, false);
    // Preferred over 200 x 100: North (200, 20); the empty South still takes
    // vgap, so West is (40, 74) and Center (156, 74).
    const SIZE pref = LayoutPreferredSize(&border, site, RECT{0, 0, 200, 100});
    // The expected width is North's width plus the middle band, which is West, the empty East and
    // Center, each followed by hgap 2.
    EXPECT_EQ(pref.cx, 200 + 40 + 2 + 0 + 2 + 156 + 2);
    EXPECT_EQ(pref.cy, 20 + 0 + 3 + 74 + 3);
    // Minimum: West 40 wide, 15 + 3 + 25 + 3 tall; Center 50 x 30.
    const SIZE min = LayoutMinimumSize(&border, site);
    EXPECT_EQ(min.cx, 40 + 50 + 2 * 2);
    EXPECT_EQ(min.cy, 20 + 2 * 3 + 46);
}

// One row, two columns, hgap 3. The columns get 35% and 65% of the 200 width, that is 70 and 130.
// Each cell is inset by hgap / 2 = 1 and shrunk by 3: 11..78 and 81..208.
TEST(GridLayoutTest, ProportionalColumns) {
    FakeSite site;
    site.add({10, 10});
    site.add({10, 10});
    GridLayout grid(1, 2, 3, 0, "35,65", kAlignCentre);
    PlaceChildren(&grid, site, RECT{10, 5, 210, 55});
    ExpectRect(site.kids[0].placed, 11, 5, 78, 55);
    ExpectRect(site.kids[1].placed, 81, 5, 208, 55);
}

// Alignment 0: each row is as tall as the tallest minimum in it (18, then 9), inset by vgap / 2 =
// 2 and shrunk by 4. Columns are 100 / 2 = 50 wide, inset by 1.
TEST(GridLayoutTest, RowsByTallestMinimumAndStopAfterLastRow) {
    FakeSite site;
    site.add({10, 10}, {20, 12});
    site.add({10, 10}, {30, 18});
    site.add({10, 10}, {25, 8});
    site.add({10, 10}, {10, 9});
    site.add({10, 10}, {10, 9});  // third row: beyond `rows`
    GridLayout grid(2, 2, 2, 4, nullptr, 0);
    PlaceChildren(&grid, site, RECT{0, 0, 100, 100});
    ExpectRect(site.kids[0].placed, 1, 2, 49, 16);
    ExpectRect(site.kids[1].placed, 51, 2, 99, 16);
    ExpectRect(site.kids[2].placed, 1, 20, 49, 25);
    ExpectRect(site.kids[3].placed, 51, 20, 99, 25);
    EXPECT_FALSE(site.kids[4].wasPlaced);
    // The preferred width is columns times (widest minimum 30 + hgap). The height adds the row
    // heights 18 + 9, with no vgap. The minimum size is the same here.
    const SIZE s = LayoutPreferredSize(&grid, site, RECT{0, 0, 100, 100});
    EXPECT_EQ(s.cx, 2 * (30 + 2));
    EXPECT_EQ(s.cy, 18 + 9);
    const SIZE m = LayoutMinimumSize(&grid, site);
    EXPECT_EQ(m.cx, s.cx);
    EXPECT_EQ(m.cy, s.cy);
}

// Counts of 0 and -3 give a single cell. The first child spans the full width at its minimum
// height of 7.
TEST(GridLayoutTest, ZeroOrNegativeCountsMeanOne) {
    FakeSite site;
    site.add({10, 10}, {10, 7});
    site.add({10, 10}, {10, 7});
    for (int count : {0, -3}) {
        GridLayout grid(count, count, 0, 0, nullptr, 0);
        PlaceChildren(&grid, site, RECT{0, 0, 100, 100});
        ExpectRect(site.kids[0].placed, 0, 0, 100, 7);
        EXPECT_EQ(LayoutPreferredSize(&grid, site, RECT{}).cy, 7);
    }
}

// The windowless child is never placed, and the top-right cell stays empty. Child 2 starts the
// second row and child 3 fills the cell next to it.
TEST(GridLayoutTest, ChildWithoutWindowDoesNotAdvance) {
    FakeSite site;
    site.add({10, 10});
    site.add({10, 10}).window = false;
    site.add({10, 10});
    site.add({10, 10});
    GridLayout grid(2, 2, 0, 0, nullptr, kAlignCentre);
    PlaceChildren(&grid, site, RECT{0, 0, 100, 100});
    ExpectRect(site.kids[0].placed, 0, 0, 50, 50);
    EXPECT_FALSE(site.kids[1].wasPlaced);
    ExpectRect(site.kids[2].placed, 0, 50, 50, 100);
    ExpectRect(site.kids[3].placed, 50, 50, 100, 100);
}

// Spaces, commas and semicolons all separate values, and empty entries are skipped. A non-number
// or negative value reads as 0, and "12.5" reads as 12. Past the last value, a fresh grid holds 0.
TEST(GridLayoutTest, SetProportions) {
    struct Case {
        const char* text;
        std::vector<int> expected;  // first entries
    };
    const Case cases[] = {
        {"10;20,30 40", {10, 20, 30, 40, 0}},
        {"  7,,8", {7, 8, 0}},
        {"x,12.5,-3", {0, 12, 0}},
    };
    for (const Case& c : cases) {
        GridLayout grid(1, 1, 0, 0, nullptr, 0);
        EXPECT_TRUE(grid.setProportions(c.text));
        for (size_t k = 0; k < c.expected.size(); ++k) {
            EXPECT_EQ(grid.proportions[k], c.expected[k]) << c.text << " entry " << k;
        }
    }
    // Twenty-five values. Only the first twenty are checked, with entry 19 holding 20.
    std::string many;
    for (int i = 1; i <= 25; ++i) many += std::to_string(i) + ",";
    GridLayout grid(1, 1, 0, 0, many.c_str(), 0);
    EXPECT_EQ(grid.proportions[0], 1);
    EXPECT_EQ(grid.proportions[19], 20);
    // Huge values are clamped instead of overflowing the column width.
    GridLayout huge(1, 1, 0, 0, "99999999999999999999", kAlignCentre);
    EXPECT_EQ(huge.proportions[0], INT_MAX);
    FakeSite one;
    one.add({10, 10});
    // Placing a child with a clamped proportion must still produce a rectangle.
    PlaceChildren(&huge, one, RECT{0, 0, 1000, 10});
    EXPECT_TRUE(one.kids[0].wasPlaced);
    // A shorter text later keeps the entries after its last value.
    EXPECT_TRUE(grid.setProportions("50"));
    EXPECT_EQ(grid.proportions[0], 50);
    EXPECT_EQ(grid.proportions[1], 2);
    EXPECT_FALSE(grid.setProportions(nullptr));
}

// Pages of differing minimum sizes, with page 1 active. Only page 1 is shown, yet every page is
// placed once at the full 80 x 60 because none had bounds yet.
TEST(TabLayoutTest, ShowsOnlyTheActivePage) {
    FakeSite site;
    site.add({10, 10}, {30, 40});
    site.add({10, 10}, {50, 20});
    site.add({10, 10}, {20, 20});
    TabLayout tabs;
    tabs.active = 1;
    PlaceChildren(&tabs, site, RECT{0, 0, 80, 60});
    EXPECT_EQ(site.kids[0].visible, 0);
    EXPECT_EQ(site.kids[1].visible, 1);
    EXPECT_EQ(site.kids[2].visible, 0);
    // Every page got a size once; the active one is placed last.
    for (const FakeChild& k : site.kids) ExpectRect(k.placed, 0, 0, 80, 60);
    EXPECT_EQ(site.order.back(), 1);

    // With sizeAll at its default, the preferred size is the largest minimum over all pages: 50
    // wide from page 1 and 40 tall from page 0.
    EXPECT_EQ(LayoutPreferredSize(&tabs, site, RECT{}).cx, 50);
    EXPECT_EQ(LayoutPreferredSize(&tabs, site, RECT{}).cy, 40);
    // With sizeAll cleared, the minimum comes only from the active page's 50 x 20.
    tabs.sizeAll = 0;
    EXPECT_EQ(LayoutMinimumSize(&tabs, site).cx, 50);
    EXPECT_EQ(LayoutMinimumSize(&tabs, site).cy, 20);

    // No active page: every page hidden, size 0 x 0.
    tabs.active = -1;
    site.order.clear();
    PlaceChildren(&tabs, site, RECT{0, 0, 80, 60});
    for (const FakeChild& k : site.kids) EXPECT_EQ(k.visible, 0);
    EXPECT_TRUE(site.order.empty());  // already sized: nothing moved
    EXPECT_EQ(LayoutMinimumSize(&tabs, site).cx, 0);
}

// A layout that is none of the four known kinds. It reports kind -1, and the free functions place
// nothing and return 0 x 0.
class StrangeLayout : public Layout {};

// The four built-in layouts report kinds 0 to 3 in this order.
TEST(LayoutKindTest, KindsAndUnknownLayout) {
    FlowLayout flow(0, 0, 0);
    BorderLayout border(0, 0, false);
    GridLayout grid(1, 1, 0, 0, nullptr, 0);
    TabLayout tab;
    StrangeLayout strange;
    EXPECT_EQ(flow.layoutKind(), 0);
    EXPECT_EQ(border.layoutKind(), 1);
    EXPECT_EQ(grid.layoutKind(), 2);
    EXPECT_EQ(tab.layoutKind(), 3);
    EXPECT_EQ(strange.layoutKind(), -1);

    FakeSite site;
    site.add({10, 10});
    PlaceChildren(&strange, site, RECT{0, 0, 50, 50});
    EXPECT_FALSE(site.kids[0].wasPlaced);
    EXPECT_EQ(LayoutPreferredSize(&strange, site, RECT{0, 0, 50, 50}).cx, 0);
    EXPECT_EQ(LayoutMinimumSize(&strange, site).cy, 0);
}

}  // namespace
}  // namespace toolkit
