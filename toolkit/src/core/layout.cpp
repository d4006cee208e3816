// The four layout algorithms and their size measures.
//
// Placement and measuring share one walk over the children (measure*), so a
// container's preferred size always agrees with where its layout would put
// the children.  Integer arithmetic truncates toward zero, as the placement
// rules are stated in whole pixels.
#include "toolkit/layout.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "toolkit/base/StringBuffer.h"

using namespace toolkit::base;

namespace toolkit {

// Returns the index of the first entry in kinds for which isA holds, or -1 when none does;
// PlaceChildren and the two size functions switch on these indices, so reordering this array
// changes which algorithm each layout gets.
int Layout::layoutKind() const {
    static constexpr ClassId kinds[] = {ClassId::FlowLayout, ClassId::BorderLayout, ClassId::GridLayout,
                                        ClassId::TabLayout, ClassId::SplitterLayout};
    for (int k = 0; k < 5; ++k) {
        if (isA(this, kinds[k])) return k;
    }
    return -1;
}

// The mode is read by FlowPlace as the row alignment, compared against kAlignRight and
// kAlignCentre, with any other value aligning rows to the left.
FlowLayout::FlowLayout(int m, int h, int v) {
    mode = m;
    hgap = h;
    vgap = v;
}

BorderLayout::BorderLayout(int h, int v, bool centre) {
    mode = kBorderMode;
    hgap = h;
    vgap = v;
    // Stored as 0 or 1; BorderWalk tests it only when exactly one Center child is present.
    centreAtMinimum = centre ? 1 : 0;
}

// The proportions are parsed only when text is given; otherwise the array keeps whatever values
// the class initialises it with.
GridLayout::GridLayout(int r, int c, int h, int v, const char* props, int m) : rows(r), cols(c) {
    mode = m;
    hgap = h;
    vgap = v;
    if (props != nullptr) setProportions(props);
}

namespace {

// Runs of these characters count as one separator, so "25, 50" and "25 50" split the same way.
bool IsProportionDelimiter(char c) { return c == ' ' || c == ',' || c == ';'; }

// A token's integer value: decimal conversion when it holds only digits and
// dots ("3.5" gives 3), else 0.  Values beyond the int range are clamped.
int TokenValue(const char* begin, const char* end) {
    if (begin == end) return 0;
    for (const char* p = begin; p != end; ++p) {
        if (!((*p >= '0' && *p <= '9') || *p == '.')) return 0;
    }
    // strtoll stops at the first dot, which is where the fraction is dropped; a digit string past
    // the long long range still comes back as a very large value that the next line caps.
    const long long v = std::strtoll(std::string(begin, end).c_str(), nullptr, 10);
    // Values are never negative here, since a minus sign makes the token non-numeric, so only the
    // upper end needs clamping.
    return int(std::min<long long>(v, INT_MAX));
}

}  // namespace

// Reads at most kGridProportionCount tokens, one per column; for "25, 50;x" the first three
// entries become 25, 50 and 0, and later entries keep their previous values.
bool GridLayout::setProportions(const char* text) {
    if (text == nullptr) return false;
    const char* p = text;
    for (int k = 0; k < kGridProportionCount; ++k) {
        while (*p != 0 && IsProportionDelimiter(*p)) ++p;
        const char* start = p;
        while (*p != 0 && !IsProportionDelimiter(*p)) ++p;
        // An empty token means the string has ended, so parsing stops early rather than zeroing
        // the remaining columns.
        if (start == p) break;
        proportions[k] = TokenValue(start, p);
    }
    // Any non-null text counts as success, even when no token parsed or every token was
    // non-numeric.
    return true;
}

// Page 0 starts active, and sizeAll makes TabSize measure across every page rather than only the
// active one.
TabLayout::TabLayout() {
    active = 0;
    sizeAll = 1;
}

namespace {

// Counts and sizes gathered in one pass over the children; the max fields set the uniform cell
// size used by flow, border and grid placement.
struct Measure {
    int count = 0;
    int sumWidth = 0;
    int sumHeight = 0;
    int maxWidth = 0;
    int maxHeight = 0;
};

int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }

// Children without a window are skipped in every layout; the constraint compare ignores case, so
// "north" matches kNorth.
bool Matches(LayoutSite& site, int i, const char* filter) {
    if (!site.hasWindow(i)) return false;
    return filter == nullptr || compareNoCase(site.constraint(i), filter) == 0;
}

// Adds one child's size to a measure (gaps only when no region filter is
// given).
void Accumulate(Measure& m, const Layout& layout, SIZE s, const char* filter) {
    ++m.count;
    // Gaps are left out when a region filter is set, because BorderWalk adds its own gaps between
    // regions.
    m.sumWidth += s.cx + (filter ? 0 : layout.hgap);
    m.sumHeight += s.cy + (filter ? 0 : layout.vgap);
    m.maxWidth = std::max<int>(m.maxWidth, s.cx);
    m.maxHeight = std::max<int>(m.maxHeight, s.cy);
}

// Preferred sizes of the matching children (a Choice counts with its minimum
// size).  With advanceLeft the area offered to each next child starts right
// of the previous one.
Measure MeasurePreferred(const Layout& layout, LayoutSite& site, RECT area, const char* filter, bool advanceLeft) {
    Measure m;
    for (int i = 0; i < site.childCount(); ++i) {
        if (!Matches(site, i, filter)) continue;
        // The same area is offered to each child unless advanceLeft moves its left edge, so a
        // child's preferred size may depend on where earlier children sit.
        const SIZE s = site.isChoice(i) ? site.minimumSize(i) : site.preferredSize(i, area);
        Accumulate(m, layout, s, filter);
        // Uses this child's own width, not the row's maximum, so the area passed on can differ
        // from the cells FlowPlace later lays out.
        if (advanceLeft) area.left += s.cx + layout.hgap;
    }
    return m;
}

// Same walk as MeasurePreferred but with minimum sizes, and no area is offered to the children.
Measure MeasureMinimum(const Layout& layout, LayoutSite& site, const char* filter) {
    Measure m;
    for (int i = 0; i < site.childCount(); ++i) {
        if (Matches(site, i, filter)) Accumulate(m, layout, site.minimumSize(i), filter);
    }
    return m;
}

// Height a child is placed with: a Choice keeps its own preferred height.
int PlacedHeight(LayoutSite& site, int i, const RECT& area, int height) {
    // The other dimensions stay as the layout computed them; only the height of a Choice is
    // replaced.
    return site.isChoice(i) ? site.preferredSize(i, area).cy : height;
}

// ---------------------------------------------------------------- flow ---

std::vector<int> WindowedChildren(LayoutSite& site) {
    // Holds the child indices in order, so kids[k] maps the k-th placed slot back to a real child
    // index.
    std::vector<int> v;
    for (int i = 0; i < site.childCount(); ++i) {
        if (site.hasWindow(i)) v.push_back(i);
    }
    return v;
}

// Number of children in the row that starts at `start` of `count`.
int FlowRowLength(const RECT& area, int cellWidth, int hgap, int start, int count) {
    // The first child always fits, so a row holds at least one child even when the cell is wider
    // than the area.
    int n = 1;
    int left = area.left + cellWidth + hgap;
    // With area 0..100, a cell of 30 and an hgap of 5, rows fill 0, 35 and 70 (70+30 is exactly
    // 100); a fourth cell would start at 105, so five children split into rows of 3 and 2.
    while (start + n < count && left + cellWidth <= area.right) {
        ++n;
        left += cellWidth + hgap;
    }
    return n;
}

// Every child gets the same cell, the widest and tallest preferred size, and rows wrap by
// FlowRowLength.
void FlowPlace(const Layout& l, LayoutSite& site, const RECT& area) {
    // With no region filter this counts the same windowed children that WindowedChildren lists, so
    // m.count equals count.
    const Measure m = MeasurePreferred(l, site, area, nullptr, true);
    const std::vector<int> kids = WindowedChildren(site);
    const int count = int(kids.size());
    // Cells step by width plus gap, so a row of n children reports n gaps, including one after the
    // last cell.
    const int cell = m.maxWidth + l.hgap;
    int top = area.top;
    for (int start = 0; start < count;) {
        const int n = FlowRowLength(area, m.maxWidth, l.hgap, start, count);
        const int rowWidth = n * cell;
        int x = area.left;
        if (l.mode == kAlignRight) {
            x = area.right - rowWidth;
        } else if (l.mode == kAlignCentre) {
            // Division truncates toward zero: a row of width 105 in area 0..100 gives x = -5/2 =
            // -2, so the row overhangs on both sides.
            x = area.left + (area.right - rowWidth - area.left) / 2;
        }
        for (int k = start; k < start + n; ++k) {
            const int i = kids[k];
            site.place(i, x, top, m.maxWidth, PlacedHeight(site, i, area, m.maxHeight));
            x += cell;
        }
        // Rows are spaced evenly by the tallest child, even when a Choice is placed shorter.
        top += m.maxHeight + l.vgap;
        start += n;
    }
}

// Repeats FlowPlace's row splitting without placing anything, so the size matches where placement
// would put the children.
SIZE FlowPreferred(const Layout& l, LayoutSite& site, const RECT& area) {
    const Measure m = MeasurePreferred(l, site, area, nullptr, true);
    int rows = 0;
    int firstRowWidth = 0;
    for (int start = 0; start < m.count; ++rows) {
        const int n = FlowRowLength(area, m.maxWidth, l.hgap, start, m.count);
        // Only the first row sets the width; it is the widest, because every row is cut by the
        // same cell test.
        if (rows == 0) firstRowWidth = n * (m.maxWidth + l.hgap);
        start += n;
    }
    // With no windowed children both rows and width stay 0.
    return SIZE{firstRowWidth, rows * (m.maxHeight + l.vgap)};
}

// Puts every child on one row at its minimum size, each cell followed by one gap.
SIZE FlowMinimum(const Layout& l, LayoutSite& site) {
    const Measure m = MeasureMinimum(l, site, nullptr);
    return SIZE{m.count * (m.maxWidth + l.hgap), m.maxHeight};
}

// -------------------------------------------------------------- border ---

constexpr const char* kNorth = "North";
// BorderWalk compares region pointers to these constants to tell which side it is on, so its loops
// must take the constants themselves rather than copies of the strings.
constexpr const char* kSouth = "South";
constexpr const char* kWest = "West";
constexpr const char* kEast = "East";
constexpr const char* kCenter = "Center";

// Walks the regions in order over a shrinking area.  With place set the
// children are placed; each region's reported size is returned.
struct BorderSizes {
    // North and South keep the full area width with the tallest height; West and East keep the
    // tallest child's width with the remaining height.
    SIZE north{}, south{}, west{}, east{}, center{};
};

// Order matters: North and South are taken off the area before West and East, which therefore get
// only the height left between them, and Center gets what remains.
BorderSizes BorderWalk(const BorderLayout& l, LayoutSite& site, RECT area, bool place) {
    BorderSizes out;
    const int n = site.childCount();

    // North and South: side by side across the area, as tall as the tallest.
    for (const char* region : {kNorth, kSouth}) {
        const bool north = region == kNorth;
        const Measure m = MeasurePreferred(l, site, area, region, false);
        // An empty region still takes one gap from the area, so the gaps around Center stay the
        // same whether or not a side is used.
        if (m.count == 0) {
            if (north) area.top += l.vgap; else area.bottom -= l.vgap;
            continue;
        }
        // Children of a side share its width equally; with a width of 301 and two children each
        // gets 150, leaving one pixel unused at the right.
        const int w = Width(area) / m.count;
        // South sits against the bottom edge at its tallest child's height.
        const int y = north ? area.top : area.bottom - m.maxHeight;
        if (place) {
            int x = area.left;
            for (int i = 0; i < n; ++i) {
                if (!Matches(site, i, region)) continue;
                site.place(i, x, y, w, PlacedHeight(site, i, area, m.maxHeight));
                x += w;
            }
        }
        (north ? out.north : out.south) = SIZE{Width(area), m.maxHeight};
        // Shrinking the area here is what makes later regions avoid this one.
        if (north) area.top += m.maxHeight + l.vgap; else area.bottom -= m.maxHeight + l.vgap;
    }

    // West and East: stacked down the area, as wide as the widest.
    for (const char* region : {kWest, kEast}) {
        const bool west = region == kWest;
        const Measure m = MeasurePreferred(l, site, area, region, false);
        if (m.count == 0) {
            if (west) area.left += l.hgap; else area.right -= l.hgap;
            continue;
        }
        // West and East children share the remaining height equally, stacked from the top.
        const int h = Height(area) / m.count;
        // East is aligned so its widest child touches the right edge.
        const int x = west ? area.left : area.right - m.maxWidth;
        if (place) {
            int y = area.top;
            for (int i = 0; i < n; ++i) {
                if (!Matches(site, i, region)) continue;
                site.place(i, x, y, m.maxWidth, PlacedHeight(site, i, area, h));
                y += h;
            }
        }
        (west ? out.west : out.east) = SIZE{m.maxWidth, Height(area)};
        // Each side also removes one gap next to it, matching the gap taken for an empty side.
        if (west) area.left += m.maxWidth + l.hgap; else area.right -= m.maxWidth + l.hgap;
    }

    // Center: the remaining area, or one child centred at its minimum size.
    const Measure centre = MeasurePreferred(l, site, area, kCenter, false);
    // With no Center child, out.center stays 0 by 0.
    if (centre.count == 0) return out;
    // Two or more Center children fall through and are all placed over the same full remaining
    // area.
    if (l.centreAtMinimum && centre.count == 1) {
        const Measure mm = MeasureMinimum(l, site, kCenter);
        // The minimum size is capped at the remaining area, so a child larger than the space fills
        // it without spilling.
        const int cw = std::min(mm.maxWidth, Width(area));
        const int ch = std::min(mm.maxHeight, Height(area));
        // Truncation keeps a spare odd pixel on the right or bottom.
        const int x = area.left + (Width(area) - cw) / 2;
        const int y = area.top + (Height(area) - ch) / 2;
        // The loop condition carries the place flag, so the walk can still report sizes when
        // measuring only.
        for (int i = 0; i < n && place; ++i) {
            if (Matches(site, i, kCenter)) site.place(i, x, y, cw, PlacedHeight(site, i, area, ch));
        }
        // The reported width is the whole remaining area, not the centred child's width.
        out.center = SIZE{Width(area), ch};
        return out;
    }
    for (int i = 0; i < n && place; ++i) {
        if (Matches(site, i, kCenter)) {
            site.place(i, area.left, area.top, Width(area), PlacedHeight(site, i, area, Height(area)));
        }
    }
    // Reports the remaining area itself, so the Center's size depends on the area passed in.
    out.center = SIZE{Width(area), Height(area)};
    return out;
}

// Measures against the given area, so the result depends on that area as well as on the children.
SIZE BorderPreferred(const BorderLayout& l, LayoutSite& site, const RECT& area) {
    const BorderSizes s = BorderWalk(l, site, area, false);
    // South's width is left out of the total here, and three hgaps are added beside the region
    // widths.
    const int w = s.north.cx + s.west.cx + l.hgap + s.east.cx + l.hgap + s.center.cx + l.hgap;
    const int h = s.north.cy + s.south.cy + l.vgap + s.center.cy + l.vgap;
    return SIZE{w, h};
}

// Needs no area: regions are summed from the children's minimum sizes.
SIZE BorderMinimum(const BorderLayout& l, LayoutSite& site) {
    BorderSizes s;
    for (int i = 0; i < site.childCount(); ++i) {
        if (!site.hasWindow(i)) continue;
        const char* c = site.constraint(i);
        const SIZE m = site.minimumSize(i);
        // Several children in one side region stack vertically, so heights add up (with a gap
        // each) while width takes the widest.
        if (compareNoCase(c, kWest) == 0 || compareNoCase(c, kEast) == 0) {
            SIZE& r = compareNoCase(c, kWest) == 0 ? s.west : s.east;
            r.cx = std::max(r.cx, m.cx);
            r.cy += m.cy + l.vgap;
        } else if (compareNoCase(c, kNorth) == 0 || compareNoCase(c, kSouth) == 0) {
            SIZE& r = compareNoCase(c, kNorth) == 0 ? s.north : s.south;
            r.cy = std::max(r.cy, m.cy);
            // North and South children sit side by side, so widths add (with a gap each) and
            // height takes the tallest.
            r.cx += m.cx + l.hgap;
        } else if (compareNoCase(c, kCenter) == 0) {
            // Only the last matching Center child is kept; children with any other constraint add
            // nothing.
            s.center = m;
        }
    }
    // The middle band is West plus Center plus East with two gaps; the widest of that band, North
    // and South sets the width.
    const int w = std::max({s.north.cx, s.south.cx, s.west.cx + s.east.cx + s.center.cx + 2 * l.hgap});
    // Height stacks North, the tallest middle column and South with two gaps.
    const int h = s.north.cy + s.south.cy + 2 * l.vgap + std::max({s.west.cy, s.east.cy, s.center.cy});
    return SIZE{w, h};
}

// ---------------------------------------------------------------- grid ---

// 0 counts as 1; a negative count, which no grid can have, as well.
int AtLeastOne(int v) { return v < 1 ? 1 : v; }

// Cap on a proportional column width, 2^24 pixels, applied in both directions.
constexpr long long kMaxColumnWidth = 1 << 24;

// Largest minimum height among the windowed children [first, first + cols).
int GridRowMinHeight(LayoutSite& site, int first, int cols) {
    // Children without a window add nothing, so an empty row gives 0.
    int h = 0;
    // The end is cut at childCount, so a last partial row reads only the children that exist.
    for (int i = first; i < std::min(first + cols, site.childCount()); ++i) {
        if (site.hasWindow(i)) h = std::max<int>(h, site.minimumSize(i).cy);
    }
    return h;
}

// Fills children row by row into cols slots each; at most rows rows are used, and children past
// rows*cols are not placed.
void GridPlace(const GridLayout& l, LayoutSite& site, const RECT& area) {
    const int rows = AtLeastOne(l.rows);
    const int cols = AtLeastOne(l.cols);
    const int wa = Width(area);
    // Truncated share for columns without a proportion; 401 pixels over 4 columns gives 100 each.
    const int cellWidth = wa / cols;
    const int n = site.childCount();
    int rowTop = area.top;
    // first advances by cols whether or not the slots have windows, so a windowless child keeps
    // its slot empty.
    for (int r = 0, first = 0; r < rows && first < n; ++r, first += cols) {
        // In centre mode every row gets an equal share of the height, otherwise each row is as
        // tall as its tallest minimum.
        const int rowHeight = l.mode == kAlignCentre ? Height(area) / rows : GridRowMinHeight(site, first, cols);
        int cellLeft = area.left;
        int column = 0;
        for (int i = first; i < std::min(first + cols, n); ++i) {
            // The column counter is not advanced for a skipped child, so the next windowed child
            // takes this proportion and this position.
            if (!site.hasWindow(i)) continue;
            // A proportion is a percentage of the area width: with width 400 a value of 25 gives
            // 100 pixels; 0 selects the equal share.
            const int p = column < kGridProportionCount ? l.proportions[column] : 0;
            // 64-bit product, clamped: a huge proportion must not overflow
            // the column positions that follow.
            const int colWidth = p != 0 ? int(std::clamp<long long>(static_cast<long long>(wa) * p / 100,
                                                                   -kMaxColumnWidth, kMaxColumnWidth))
                                        : cellWidth;
            // Half of each gap goes on each side: with hgap 5 the child is offset 2 and is 5
            // narrower than its column.
            site.place(i, cellLeft + l.hgap / 2, rowTop + l.vgap / 2, colWidth - l.hgap,
                       PlacedHeight(site, i, area, rowHeight - l.vgap));
            // Columns follow one another by their own widths, so mixed proportions can run past
            // the area's right edge.
            cellLeft += colWidth;
            ++column;
        }
        rowTop += rowHeight;
    }
}

// Serves both preferred and minimum size, so a grid's preferred size ignores the children's
// preferred sizes.
SIZE GridSize(const GridLayout& l, LayoutSite& site) {
    const int rows = AtLeastOne(l.rows);
    const int cols = AtLeastOne(l.cols);
    // All widths use the widest minimum among all children, not per column, and take no account of
    // proportions.
    const Measure all = MeasureMinimum(l, site, nullptr);
    const int n = site.childCount();
    int width = 0;
    int height = 0;
    // Walks the same rows as GridPlace, stopping at rows rows or when the children run out.
    for (int r = 0, first = 0; r < rows && first < n; ++r, first += cols) {
        int placed = 0;
        for (int i = first; i < std::min(first + cols, n); ++i) placed += site.hasWindow(i) ? 1 : 0;
        // Only windowed children count toward a row's width, each with one gap.
        width = std::max(width, placed * (all.maxWidth + l.hgap));
        // Centre mode adds the tallest minimum overall per row, while other modes add each row's
        // own tallest.
        height += l.mode == kAlignCentre ? all.maxHeight : GridRowMinHeight(site, first, cols);
    }
    return SIZE{width, height};
}

// ----------------------------------------------------------------- tab ---

void TabPlace(const TabLayout& l, LayoutSite& site, const RECT& area) {
    // Only the active page is shown and sized; the others are hidden.
    const int n = site.childCount();
    // A lone child is shown and fills the area whatever index is active, unless active is -1.
    if (n == 1 && l.active != -1) {
        if (site.hasWindow(0)) {
            site.setVisible(0, true);
            site.place(0, area.left, area.top, Width(area), Height(area));
        }
        return;
    }
    // Stays -1 when active is out of range or its child has no window, and then every page is
    // hidden.
    int active = -1;
    for (int i = 0; i < n; ++i) {
        if (!site.hasWindow(i)) continue;
        // The active page is skipped here and handled after the loop, so it is placed and shown
        // only once the others are hidden.
        if (i == l.active) {
            active = i;
            continue;
        }
        // Give a never-shown page a size once, so it is ready when shown.
        if (site.boundsEmpty(i)) site.place(i, area.left, area.top, Width(area), Height(area));
        // Every non-active windowed page is hidden on each call, including the ones just sized.
        site.setVisible(i, false);
    }
    // The active page is always re-placed to the full area before being shown.
    if (active >= 0) {
        site.place(active, area.left, area.top, Width(area), Height(area));
        site.setVisible(active, true);
    }
}

// Serves both preferred and minimum size; pages count only by their minimum sizes.
SIZE TabSize(const TabLayout& l, LayoutSite& site) {
    // Active -1 makes the tab layout take no space at all.
    if (l.active == -1) return SIZE{0, 0};
    // The width and height may come from different pages, so the result fits any page that could
    // become active.
    if (l.sizeAll) {
        const Measure m = MeasureMinimum(l, site, nullptr);
        return SIZE{m.maxWidth, m.maxHeight};
    }
    // Guards the index before asking for that child's size.
    if (l.active < 0 || l.active >= site.childCount()) return SIZE{0, 0};
    return site.minimumSize(l.active);
}

}  // namespace

// A null layout, or a kind with no case here, leaves the children where they are.
void PlaceChildren(const Layout* layout, LayoutSite& site, const RECT& area) {
    if (layout == nullptr) return;
    // Each case casts to the type whose position it has in layoutKind; any other index, including
    // -1, places nothing.
    switch (layout->layoutKind()) {
        case 0: FlowPlace(*layout, site, area); break;
        case 1: BorderWalk(static_cast<const BorderLayout&>(*layout), site, area, true); break;
        case 2: GridPlace(static_cast<const GridLayout&>(*layout), site, area); break;
        case 3: TabPlace(static_cast<const TabLayout&>(*layout), site, area); break;
        default: break;
    }
}

// Unlike the minimum size, this takes the area, which flow and border measurement depend on.
SIZE LayoutPreferredSize(const Layout* layout, LayoutSite& site, const RECT& area) {
    if (layout == nullptr) return SIZE{0, 0};
    switch (layout->layoutKind()) {
        case 0: return FlowPreferred(*layout, site, area);
        case 1: return BorderPreferred(static_cast<const BorderLayout&>(*layout), site, area);
        // Grid and tab share one function for preferred and minimum size, so both calls give the
        // same result for them.
        case 2: return GridSize(static_cast<const GridLayout&>(*layout), site);
        case 3: return TabSize(static_cast<const TabLayout&>(*layout), site);
        default: return SIZE{0, 0};
    }
}

// Flow and border measure minimum sizes here without any area; kinds with no case report 0 by 0.
SIZE LayoutMinimumSize(const Layout* layout, LayoutSite& site) {
    if (layout == nullptr) return SIZE{0, 0};
    switch (layout->layoutKind()) {
        case 0: return FlowMinimum(*layout, site);
        case 1: return BorderMinimum(static_cast<const BorderLayout&>(*layout), site);
        case 2: return GridSize(static_cast<const GridLayout&>(*layout), site);
        case 3: return TabSize(static_cast<const TabLayout&>(*layout), site);
        default: return SIZE{0, 0};
    }
}

}  // namespace toolkit
