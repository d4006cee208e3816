// The grid's geometry, scroll bars, scrolling and painting.
//
// Positions are client coordinates of the grid window.  The horizontal
// scroll position counts visible columns (pixels in list-box mode), the
// vertical one visible rows; the window's scroll bars hold them, so without
// a window both are 0 and nothing is measured against a client area.
// Painting walks only the rows and columns on screen and skips what lies
// outside the clip box.
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "toolkit/choice.h"
#include "toolkit/edit2.h"
#include "toolkit/grid.h"
#include "toolkit/palette.h"

using namespace toolkit::base;

namespace toolkit {

namespace {

bool Intersects(const RECT& a, const RECT& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

void FillSys(HDC hdc, const RECT& r, int colour) {
    if (r.right > r.left && r.bottom > r.top) FillSolidRect(hdc, r, GetSysColor(colour));
}

}  // namespace

int cXGrid::clientWidth() const { return getClientRect().right; }
int cXGrid::clientHeight() const { return getClientRect().bottom; }

int cXGrid::horizontalPosition() const {
    return isCreated() ? std::max(GetScrollPos(getWindow(), SB_HORZ), 0) : 0;
}

int cXGrid::verticalPosition() const { return isCreated() ? std::max(GetScrollPos(getWindow(), SB_VERT), 0) : 0; }

// While the grid's redrawing is off (setRedraw) nothing of it is drawn,
// scrolled or measured for drawing: switching it on again repaints it whole.
bool cXGrid::drawing() const { return redrawOn() != 0 && isCreated(); }

void cXGrid::redrawNow(const RECT* rect) {
    if (!drawing()) return;
    // The paint calls the owner: it runs when the grid has finished.
    redraw(rect, 0, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME);
    redrawPending_ = true;
}

void cXGrid::redrawSideStrips(int width) {
    RECT left{0, 0, width, clientHeight()}, right{clientWidth() - width, 0, clientWidth(), clientHeight()};
    redrawNow(&left);
    redrawNow(&right);
}

void cXGrid::invalidateHeader() {
    if (!isCreated()) return;
    RECT r{0, 0, clientWidth(), headerHeight()};
    invalidate(&r);
}

void cXGrid::redrawRow(int row) {
    if (!drawing()) return;
    RECT r = getRowRect(row);
    if (r.top >= 0) redrawNow(&r);
}

void cXGrid::invalidateRow(int row) {
    if (!drawing()) return;
    RECT r = getRowRect(row);
    if (r.top >= 0) invalidate(&r);
}

void cXGrid::invalidateCell(int column, int row) {
    if (!drawing()) return;
    RECT r = getCellRect(column, row);
    if (r.top >= 0) redrawNow(&r);
}

void cXGrid::invalidateRowHeaders() {
    if (!isCreated()) return;
    RECT r{0, 0, getRowHeight(-2), clientHeight()};
    invalidate(&r);
}

int cXGrid::textWidth(const char* text) {
    HDC dc = GetDC(0);
    if (dc == 0) return 0;
    HGDIOBJ old = SelectObject(dc, getFont() != 0 ? HGDIOBJ(getFont()) : GetStockObject(DEFAULT_GUI_FONT));
    SIZE size{0, 0};
    GetTextExtentPoint32A(dc, text, int(std::strlen(text)), &size);
    SelectObject(dc, old);
    ReleaseDC(0, dc);
    return size.cx;
}

int cXGrid::getStandardRowHeight() {
    if (standardRowHeight_ != 0) return standardRowHeight_;
    HDC dc = GetDC(0);
    if (dc == 0) return 0;
    HGDIOBJ old = SelectObject(dc, getFont() != 0 ? HGDIOBJ(getFont()) : GetStockObject(DEFAULT_GUI_FONT));
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(0, dc);
    standardRowHeight_ = tm.tmHeight + 6;
    return standardRowHeight_;
}

int cXGrid::getRowHeight(int row) {
    if (row == -1) return ((style_ & GS_HEADER) && columnCount_ > 0) ? getStandardRowHeight() : 0;
    if (style_ & GS_FIXEDHEIGHT) return getStandardRowHeight();
    int height = 0;
    const int answer = notifyOwner(GN_ROWHEIGHT, -1, row, 0, 0, &height);
    return answer != 0 ? std::max(height, 0) : 0;
}

StringBuffer cXGrid::titleOf(int column) const {
    const Column* c = columnAt(column);
    if (c == nullptr) return StringBuffer("");
    return c->alias.isEmpty() ? c->name : c->alias;
}

// ---------------------------------------------------------------------------
// Counting what fits
// ---------------------------------------------------------------------------
std::optional<int> cXGrid::columnsFitFrom(int position) {
    if (columnCount_ == 0) return 1;
    if (!isCreated()) return std::nullopt;
    const int width = clientWidth();
    int x = rowHeaderWidth();
    int count = 0;
    for (int p = position;; ++p) {
        const int column = columnAtPosition(p);
        if (column < 0 || column >= columnCount_) {
            if (count == 0) return std::nullopt;
            break;
        }
        x += columnAt(column)->width;
        if (x >= width) {
            if (count == 0) count = 1;
            break;
        }
        ++count;
    }
    return std::max(count, 1);
}

int cXGrid::columnsFitBefore(int position) {
    if (!isCreated() || position <= 0 || columnCount_ == 0) return 0;
    const int width = clientWidth();
    int x = rowHeaderWidth();
    int count = 0;
    for (int p = position - 1; p >= 0; --p) {
        const int column = columnAtPosition(p);
        if (column < 0) return 0;
        x += columnAt(column)->width;
        if (x >= width) {
            if (count == 0) count = 1;
            break;
        }
        ++count;
    }
    return count;
}

int cXGrid::rowsFitFrom(int position) {
    if (rowCount_ == 0 || !isCreated()) return 0;
    if (position == -1) position = verticalPosition();
    const int bottom = clientHeight();
    int y = headerHeight();
    int count = 0;
    const int total = visibleRowTotal();
    for (int p = position; p < total; ++p) {
        const int row = rowAtPosition(p);
        if (row < 0) break;
        y += getRowHeight(row);
        if (y >= bottom) break;
        ++count;
    }
    return count;
}

// ---------------------------------------------------------------------------
// Hit tests and rectangles
// ---------------------------------------------------------------------------
POINT cXGrid::cellAt(int x, int y) const {
    auto* self = const_cast<cXGrid*>(this);
    const int width = clientWidth();
    const int height = clientHeight();
    if (x < 0 || x >= width || y < 0 || y >= height) return POINT{-2, -1};
    const int headerWidth = self->rowHeaderWidth();
    int column = -2;
    if ((style_ & GS_ROWHEADER) && x < headerWidth) {
        column = -1;
    } else if (columnCount_ == 0) {
        column = 0;
    } else {
        int right = headerWidth;
        for (int p = horizontalPosition();; ++p) {
            const int c = columnAtPosition(p);
            if (c < 0 || c >= columnCount_) return POINT{-2, -1};
            right += columnAt(c)->width;
            if (right > x) {
                column = c;
                break;
            }
        }
    }
    const int header = self->headerHeight();
    if (y < header) return POINT{column, -1};
    int bottom = header;
    const int total = visibleRowTotal();
    for (int p = verticalPosition(); p < total; ++p) {
        const int r = rowAtPosition(p);
        if (r < 0) break;
        bottom += self->getRowHeight(r);
        if (bottom > y) return POINT{column, r};
    }
    return POINT{-2, -1};
}

RECT cXGrid::getCellRect(int column, int row) const {
    auto* self = const_cast<cXGrid*>(this);
    const RECT none{-1, -1, -1, -1};
    if (column < -1 || column >= std::max(columnCount_, 1) || row < -1 || row >= rowCount_) return none;
    if ((style_ & GS_HIDING) && row >= 0 && !visibleRows_.test(row)) return none;
    if ((style_ & GS_HIDING) && columnCount_ > 0 && column >= 0 && !visibleColumns_.test(column)) return none;
    // A row off the screen has no cell on it, whatever the column: asked
    // first, so that the cells of rows far from the view (a long list
    // filled or changed a row at a time) cost no walk along the columns.
    const RECT rowRect = getRowRect(row);
    if (rowRect.top < 0) return none;
    RECT r{};
    const int width = clientWidth();
    const int headerWidth = self->rowHeaderWidth();
    if (column == -1) {
        r.left = 0;
        r.right = headerWidth;
    } else if (columnCount_ == 0) {
        r.left = headerWidth;
        r.right = width;
    } else {
        int x = headerWidth;
        bool found = false;
        for (int p = horizontalPosition(); x < width; ++p) {
            const int c = columnAtPosition(p);
            if (c < 0 || c >= columnCount_) break;
            if (c == column) {
                r.left = x;
                r.right = x + columnAt(c)->width;
                found = true;
                break;
            }
            x += columnAt(c)->width;
        }
        if (!found) return none;
    }
    r.top = rowRect.top;
    r.bottom = rowRect.bottom;
    return r;
}

RECT cXGrid::getRowRect(int row) const {
    auto* self = const_cast<cXGrid*>(this);
    const int width = clientWidth();
    if (row < -1 || row >= rowCount_) return RECT{0, -1, width, -1};
    const RECT none{-1, -1, -1, -1};
    const int header = self->headerHeight();
    if (row == -1) return RECT{0, 0, width, header};
    if ((style_ & GS_HIDING) && !visibleRows_.test(row)) return none;
    // The walk below starts at the first row shown: a row above it is
    // never met.
    const int first = verticalPosition();
    if (positionOfRow(row) < first) return none;
    const int height = clientHeight();
    int y = header;
    const int total = visibleRowTotal();
    for (int p = first; p < total && y < height; ++p) {
        const int r = rowAtPosition(p);
        if (r < 0) break;
        const int h = self->getRowHeight(r);
        if (r == row) return RECT{0, y, width, y + h};
        y += h;
    }
    return none;
}

int cXGrid::columnBorderAt(int x, int y, int* borderX) const {
    auto* self = const_cast<cXGrid*>(this);
    if (!(style_ & GS_RESIZECOLUMNS) || columnCount_ == 0 || y > self->headerHeight()) return -1;
    int e = self->rowHeaderWidth();
    for (int p = horizontalPosition();; ++p) {
        const int c = columnAtPosition(p);
        if (c < 0 || c >= columnCount_) return -1;
        e += columnAt(c)->width;
        if (e - 3 < x && x < e + 3) {
            if (borderX != nullptr) *borderX = e;
            return c;
        }
        if (e - 3 >= x) return -1;
    }
}

void cXGrid::autoSizeColumn(int column, int rowLimit) {
    if (!propertyColumn(column)) return;
    // A virtual grid's values come from the owner, who may change the
    // columns or delete the grid while it answers: the column is followed.
    const Entry entry(this);
    Followed at(this, column, 0);
    int widest = textWidth(titleOf(column).c_str());
    const int rows = rowLimit < 0 ? rowCount_ : std::min(rowLimit, rowCount_);
    for (int r = 0; r < rows && r < rowCount_; ++r) {
        const int kind = getColumnKind(at.spot.column);
        if (kind == kCellBool || kind == kCellState) {
            widest = std::max(widest, getRowHeight(-2));
            if (!entry.alive() || at.spot.columnGone) return;
            continue;
        }
        const StringBuffer text = getCellDisplayText(at.spot.column, r);
        if (!entry.alive() || at.spot.columnGone) return;
        widest = std::max(widest, textWidth(text.c_str()));
    }
    if (!propertyColumn(at.spot.column)) return;
    columnAt(at.spot.column)->width = std::max(widest + 10, 10);
}

void cXGrid::stretchLastColumn() {
    if (!(style_ & GS_STRETCHLAST) || columnCount_ == 0 || !isCreated()) return;
    const int width = clientWidth();
    int sum = 0;
    for (int p = 0; p < columnCount_ - 1; ++p) sum += columnAt(p)->width;
    if (sum >= width - 102) return;
    Column* last = columnAt(columnCount_ - 1);  // the last column shown, after any moves
    // Drawn again from where the last column begins on screen, which hidden
    // columns before it (counted in the sum) or a horizontal scroll put
    // left of the sum.
    int left = sum + rowHeaderWidth();
    const RECT shown = getCellRect(columnCount_ - 1, -1);
    if (shown.left >= 0) left = std::min(left, int(shown.left));
    if (last->width != width - sum - 2) changed();
    last->width = width - sum - 2;
    RECT area{std::max(left - 10, 0), 0, width, clientHeight()};
    redrawNow(&area);
}

// ---------------------------------------------------------------------------
// Scroll bars
// ---------------------------------------------------------------------------
void cXGrid::updateHorizontalScrollBar() {
    if (columnCount_ == 0 || !isCreated()) return;
    const int position = horizontalPosition();
    const std::optional<int> fit = columnsFitFrom(position);
    if (!fit) return;
    SCROLLINFO si{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS, 0,
                  visibleColumnTotal() - 1, UINT(*fit), position, position};
    setScrollInfo(SB_HORZ, &si, 1);
}

void cXGrid::scrollArea(int dx, int dy, const RECT& area, UINT flags) {
    if (!drawing()) return;
    scrollWindowEx(dx, dy, &area, &area, 0, nullptr, flags);
    // The pixels of an editor over the area moved with it, the editor did
    // not: where they went is drawn again, and so is the editor's own part
    // of the area, which now holds what moved in under it (an editor
    // taller than its cell reaches into the rows below).
    for (const auto& [child, r] : shownEditors()) {
        RECT inside{};
        if (!IntersectRect(&inside, &r, &area)) continue;
        RECT own = inside;
        OffsetRect(&own, -r.left, -r.top);
        RedrawWindow(child, &own, 0, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME);
        OffsetRect(&inside, dx, dy);
        RECT moved{};
        if (IntersectRect(&moved, &inside, &area)) redrawNow(&moved);
    }
}

std::vector<std::pair<HWND, RECT>> cXGrid::shownEditors() const {
    std::vector<std::pair<HWND, RECT>> out;
    const HWND window = getWindow();
    for (HWND child = GetWindow(window, GW_CHILD); child != 0; child = GetWindow(child, GW_HWNDNEXT)) {
        if (!IsWindowVisible(child)) continue;
        RECT r{};
        GetWindowRect(child, &r);
        MapWindowPoints(0, window, reinterpret_cast<POINT*>(&r), 2);
        out.emplace_back(child, r);
    }
    return out;
}

void cXGrid::scrollColumns(int from, int to) {
    if (from == to || !isCreated()) return;
    const int headerWidth = rowHeaderWidth();
    const int visibleWidth = clientWidth() - headerWidth;
    int distance = 0;
    if (columnCount_ == 0) {
        distance = to - from;
    } else {
        const int lo = std::min(from, to), hi = std::max(from, to);
        for (int p = lo; p < hi; ++p) {
            const int c = columnAtPosition(p);
            if (c >= 0 && c < columnCount_) distance += columnAt(c)->width;
        }
        if (to < from) distance = -distance;
    }
    if (std::abs(distance) >= visibleWidth) {
        repaint();
        return;
    }
    RECT area{headerWidth, 0, clientWidth(), clientHeight()};
    scrollArea(-distance, 0, area, SW_INVALIDATE | SW_ERASE);
}

void cXGrid::recalcLayout() {
    if (!isCreated()) return;
    const int oldH = horizontalPosition();
    const int oldV = verticalPosition();
    // A position past the last visible column (columns after it hidden or
    // gone) would show none, and the next scroll would move what the screen
    // held before: the last visible column is shown instead.  Nothing to
    // show otherwise leaves the horizontal bar as it is.
    int h = oldH;
    if (columnCount_ > 0 && h > 0 && h >= visibleColumnTotal()) h = std::max(visibleColumnTotal() - 1, 0);
    const std::optional<int> fit = columnCount_ == 0 ? std::optional<int>(std::max(clientWidth(), 0))
                                                     : columnsFitFrom(h);
    if (fit) {
        SCROLLINFO si{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS, 0, 0, UINT(*fit), h, h};
        si.nMax = columnCount_ == 0 ? textExtent_ - 1 : visibleColumnTotal() - 1;
        setScrollInfo(SB_HORZ, &si, 1);
        const int kept = horizontalPosition();
        if (kept != oldH) {
            changed();
            scrollColumns(oldH, kept);
        }
    }
    const int total = visibleRowTotal();
    const int page = std::max(rowsFitFrom(oldV), rowsFitFrom(0));
    SCROLLINFO sv{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS, 0, std::max(total - 1, 0),
                  UINT(page), oldV, oldV};
    setScrollInfo(SB_VERT, &sv, 1);
    if (verticalPosition() != oldV) changed();
    scrollRows(oldV, verticalPosition(), page);
}

void cXGrid::scrollRows(int from, int to, int fit) {
    if (from == to) return;
    const int d = std::abs(to - from);
    if (d >= fit) {
        redrawNow(nullptr);
        return;
    }
    // The rows passed leave below the header; a jump of half the page or
    // more is drawn again at once.
    int passed = 0;
    for (int p = std::min(to, from); p < std::max(to, from); ++p) passed += getRowHeight(rowAtPosition(p));
    RECT area{0, headerHeight(), clientWidth(), clientHeight()};
    scrollArea(0, to > from ? -passed : passed, area, SW_INVALIDATE | SW_ERASE);
    if (2 * d >= fit) redrawNow(nullptr);
}

// ---------------------------------------------------------------------------
// Rows appearing and disappearing
// ---------------------------------------------------------------------------
// The rows below a changed row move by its height on screen; only the strip
// uncovered is painted again.
void cXGrid::showInsertedRow(int row, bool aboveShown) {
    if (!drawing()) return;
    if (aboveShown) {
        redrawRowsArea();
        return;
    }
    const RECT r = getRowRect(row);
    if (r.top >= 0 && isCreated()) {
        RECT area{0, r.top, clientWidth(), clientHeight()};
        scrollArea(0, r.bottom - r.top, area, SW_INVALIDATE);
        redrawRow(row);
    }
}

void cXGrid::showDeletedRow(const RECT& before, bool aboveShown) {
    if (!drawing()) return;
    if (rowCount_ == 0 || aboveShown) {
        redrawRowsArea();
    } else if (before.top >= 0) {
        RECT area{0, before.top, clientWidth(), clientHeight()};
        scrollArea(0, -(before.bottom - before.top), area, SW_INVALIDATE);
        RECT strip{0, clientHeight() - (before.bottom - before.top), clientWidth(), clientHeight()};
        redrawNow(&strip);
    }
}

// A row above the first one shown moves every row on screen by one.
void cXGrid::redrawRowsArea() {
    if (!drawing()) return;
    RECT below{0, headerHeight(), clientWidth(), clientHeight()};
    redrawNow(&below);
}

int cXGrid::positionOfRow(int row) const {
    if (!(style_ & GS_HIDING)) return row;
    return visibleRows_.countBefore(row);
}

void cXGrid::showRowVisibility(int row, bool visible, const RECT& before, bool aboveShown) {
    if (!drawing()) return;
    if (aboveShown) {
        redrawRowsArea();
        return;
    }
    if (isCreated()) {
        RECT r = visible ? getRowRect(row) : before;
        if (r.top >= 0) {
            const int h = r.bottom - r.top;
            RECT area{0, r.top, clientWidth(), clientHeight()};
            scrollArea(0, visible ? h : -h, area, SW_INVALIDATE);
            RECT uncovered = visible ? r : RECT{0, clientHeight() - h, clientWidth(), clientHeight()};
            redrawNow(&uncovered);
        }
    }
}

// ---------------------------------------------------------------------------
// Line and page steps
// ---------------------------------------------------------------------------
void cXGrid::lineDown() {
    if (!isCreated()) return;
    const Entry entry(this);
    const int old = verticalPosition();
    const int row = rowAtPosition(old);
    setScrollPos(SB_VERT, old + 1);
    if (verticalPosition() == old) return;
    changed();
    const int h = row >= 0 ? getRowHeight(row) : 0;
    const int header = headerHeight();
    RECT area{0, header, clientWidth(), clientHeight()};
    scrollArea(0, -h, area, SW_INVALIDATE | SW_ERASE);
    if (2 * (h + header) >= clientHeight()) redrawNow(nullptr);
}

void cXGrid::lineUp() {
    if (!isCreated()) return;
    const Entry entry(this);
    const int old = verticalPosition();
    setScrollPos(SB_VERT, old - 1);
    const int now = verticalPosition();
    if (now == old) return;
    changed();
    const int h = getRowHeight(rowAtPosition(now));
    RECT area{0, headerHeight(), clientWidth(), clientHeight()};
    scrollArea(0, h, area, SW_INVALIDATE | SW_ERASE);
}

void cXGrid::columnRight() {
    if (!isCreated()) return;
    const Entry entry(this);
    const int old = horizontalPosition();
    setScrollPos(SB_HORZ, old + 1);
    const int now = horizontalPosition();
    if (now == old) return;
    changed();
    if (columnCount_ == 0) {
        scrollColumns(old, now);
        redrawSideStrips(6);
    } else {
        const int c = columnAtPosition(old);
        const int w = c >= 0 ? columnAt(c)->width : 0;
        scrollColumns(old, now);
        if (2 * (w + getRowHeight(-2)) >= clientWidth()) redrawNow(nullptr);
    }
    updateHorizontalScrollBar();
}

void cXGrid::columnLeft() {
    if (!isCreated()) return;
    const Entry entry(this);
    const int old = horizontalPosition();
    setScrollPos(SB_HORZ, old - 1);
    const int now = horizontalPosition();
    if (now == old) return;
    changed();
    scrollColumns(old, now);
    if (columnCount_ == 0) redrawSideStrips(5);
    updateHorizontalScrollBar();
}

// Moves the vertical position by the rows that fit, down (+1) or up (-1),
// and draws the area below the header again at once.
void cXGrid::pageDown() {
    if (!isCreated()) return;
    const Entry entry(this);
    const int old = verticalPosition();
    setScrollPos(SB_VERT, old + std::max(rowsFitFrom(-1), 1));
    if (verticalPosition() == old) return;
    changed();
    redrawRowsArea();
}

void cXGrid::pageUp() {
    if (!isCreated()) return;
    const Entry entry(this);
    const int old = verticalPosition();
    setScrollPos(SB_VERT, old - std::max(rowsFitFrom(-1), 1));
    if (verticalPosition() == old) return;
    changed();
    redrawRowsArea();
}

void cXGrid::pageRight() {
    if (!isCreated()) return;
    const Entry entry(this);
    const int old = horizontalPosition();
    if (columnCount_ == 0) {
        scrollToColumn(std::min(textExtent_ - 1, old + clientWidth()));
        return;
    }
    const int fit = columnsFitFrom(old).value_or(1);
    setScrollPos(SB_HORZ, old + fit);
    const int now = horizontalPosition();
    if (now != old) changed();
    if (now != old) {
        scrollColumns(old, now);
        redrawNow(nullptr);
    }
    updateHorizontalScrollBar();
}

void cXGrid::pageLeft() {
    if (!isCreated()) return;
    const Entry entry(this);
    const int old = horizontalPosition();
    if (columnCount_ == 0) {
        scrollToColumn(std::max(0, old - clientWidth()));
        return;
    }
    setScrollPos(SB_HORZ, old - std::max(columnsFitBefore(old), 1));
    const int now = horizontalPosition();
    if (now != old) changed();
    if (now != old) scrollColumns(old, now);
    updateHorizontalScrollBar();
}

void cXGrid::scrollToColumn(int position) {
    if (!isCreated()) return;
    const Entry entry(this);
    const int old = horizontalPosition();
    setScrollPos(SB_HORZ, position);
    const int now = horizontalPosition();
    if (now != old) changed();
    if (now != old) {
        scrollColumns(old, now);
        // In list-box mode only the text moves: the cell's edges and grid
        // line stay, so the strips the distance carried them over are drawn again.
        if (columnCount_ == 0) redrawSideStrips(std::abs(now - old) + 5);
    }
    updateHorizontalScrollBar();
}

void cXGrid::scrollToRow(int position) {
    if (scrolling_ || !isCreated()) return;
    const Entry entry(this);
    scrolling_ = true;
    const int old = verticalPosition();
    setScrollPos(SB_VERT, position);
    if (verticalPosition() != old) changed();
    scrollRows(old, verticalPosition(), rowsFitFrom(old));
    scrolling_ = false;
}

void cXGrid::ensureVisible(int column, int row) {
    if (!isCreated()) return;
    const Entry entry(this);
    if (column >= 0 && columnCount_ > 0) {
        const int position = horizontalPosition();
        const int fit = columnsFitFrom(position).value_or(1);
        // Positions count visible columns; a hidden column has none.
        int columnPosition = column;
        if (style_ & GS_HIDING) {
            columnPosition = 0;
            for (int c = 0; c < column; ++c) columnPosition += visibleColumns_.test(c) ? 1 : 0;
        }
        if (columnPosition < position || columnPosition >= position + fit) scrollToColumn(columnPosition);
    }
    if (row >= 0) {
        const int rowPosition = positionOfRow(row);
        const int position = verticalPosition();
        const int fit = rowsFitFrom(position);
        // A row outside the rows shown becomes the first row shown, whichever
        // way the grid scrolls.
        if (rowPosition < position || rowPosition >= position + std::max(fit, 1)) scrollToRow(rowPosition);
    }
}

int cXGrid::scroll(ToolkitEvent* event) {
    if (event == nullptr || event->source != this) return 0;
    const bool horizontal = event->detail4 != 0;
    switch (event->type) {
        case TE_SCROLL_THUMB:
            // Where the thumb was as its message came (the event's own).
            if (horizontal) scrollToColumn(event->detail3);
            else scrollToRow(event->detail3);
            break;
        case TE_SCROLL_LINE_DOWN: horizontal ? columnRight() : lineDown(); break;
        case TE_SCROLL_LINE_UP: horizontal ? columnLeft() : lineUp(); break;
        case TE_SCROLL_PAGE_DOWN: horizontal ? pageRight() : pageDown(); break;
        case TE_SCROLL_PAGE_UP: horizontal ? pageLeft() : pageUp(); break;
        default: return 0;
    }
    event->consumed = 1;
    return 1;
}

int cXGrid::resized(ToolkitEvent* event) {
    if (event == nullptr || event->source != this) return 0;
    changed();
    recalcLayout();
    if (style_ & GS_STRETCHLAST) {
        stretchLastColumn();
        recalcLayout();
    }
    return 1;
}

int cXGrid::eraseBackground(ToolkitEvent* event) { return isCreated() ? cXComponent::eraseBackground(event) : 0; }

int cXGrid::repaint() {
    if (isCreated() && redrawOn_) RedrawWindow(getWindow(), nullptr, 0, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME);
    return 1;
}

// ---------------------------------------------------------------------------
// Painting
// ---------------------------------------------------------------------------
void cXGrid::drawSymbol(HDC hdc, int symbol, int paletteIndex, const RECT& rect, int side) {
    if (symbol < 1 || symbol > 5 || !IsPaletteIndex(paletteIndex)) return;
    const int s = side;
    if (s <= 0) return;
    // Centred by halves rounded down: a symbol larger than its cell (the
    // top row without a header) lands where scrolling the rows puts it.
    auto half = [](int v) { return v >= 0 ? v / 2 : -((1 - v) / 2); };
    const int ox = half(rect.left + rect.right - s);
    const int oy = half(rect.top + rect.bottom - s);
    const double u = s / 10.0;
    auto pt = [&](double x, double y) { return POINT{ox + int(x), oy + int(y)}; };
    HGDIOBJ oldPen = 0, oldBrush = 0;
    const bool enabled = enabled_ != 0;
    switch (symbol) {
        case 1: {
            HPEN grey = 0;
            oldPen = SelectObject(hdc, enabled ? GetStockObject(WHITE_PEN)
                                               : HGDIOBJ(grey = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_GRAYTEXT))));
            oldBrush = SelectObject(hdc, enabled ? HGDIOBJ(getBrush(paletteIndex)) : GetStockObject(NULL_BRUSH));
            POINT tri[3] = {POINT{ox + 4, oy + 4}, POINT{ox + 4, oy + s - 4}, POINT{ox + s - 4, oy + s / 2}};
            Polygon(hdc, tri, 3);
            SelectObject(hdc, oldPen);
            SelectObject(hdc, oldBrush);
            if (grey != 0) DeleteObject(grey);
            return;
        }
        case 2:
            oldPen = SelectObject(hdc, getPen(paletteIndex));
            oldBrush = SelectObject(hdc, getBrush(paletteIndex));
            Ellipse(hdc, ox + 4, oy + 4, ox + s - 8, oy + s - 8);
            break;
        case 3: {
            oldPen = SelectObject(hdc, GetStockObject(NULL_PEN));
            oldBrush = SelectObject(hdc, getBrush(paletteIndex));
            POINT check[6] = {pt(2 * u, 4 * u), pt(4 * u, 6 * u), pt(8 * u, 2 * u),
                              pt(8 * u, 4 * u), pt(4 * u, 8 * u), pt(2 * u, 6 * u)};
            Polygon(hdc, check, 6);
            break;
        }
        case 4: {
            oldPen = SelectObject(hdc, GetStockObject(NULL_PEN));
            oldBrush = SelectObject(hdc, getBrush(paletteIndex));
            POINT minus[4] = {pt(3 * u, 4 * u), pt(7 * u, 4 * u), pt(7 * u, 6 * u), pt(3 * u, 6 * u)};
            Polygon(hdc, minus, 4);
            break;
        }
        case 5: {
            oldPen = SelectObject(hdc, GetStockObject(NULL_PEN));
            oldBrush = SelectObject(hdc, getBrush(paletteIndex));
            POINT a[4] = {pt(3 * u, 2 * u), pt(8 * u, 7 * u), pt(7 * u, 8 * u), pt(2 * u, 3 * u)};
            POINT b[4] = {pt(7 * u, 2 * u), pt(8 * u, 3 * u), pt(3 * u, 8 * u), pt(2 * u, 7 * u)};
            Polygon(hdc, a, 4);
            Polygon(hdc, b, 4);
            break;
        }
        default: break;
    }
    SelectObject(hdc, oldPen);
    SelectObject(hdc, oldBrush);
}

void cXGrid::paintHeaderCell(HDC hdc, int column, const RECT& rect, bool pressed) {
    FillSys(hdc, rect, COLOR_BTNFACE);
    const int w = rect.right - rect.left, h = rect.bottom - rect.top;
    if (pressed) {
        Frame3DBox(hdc, rect.left, rect.top, w, h, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
    } else {
        Frame3DBox(hdc, rect.left, rect.top, w, h, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW));
        Frame3DBox(hdc, rect.left + 1, rect.top + 1, w - 2, h - 2, GetSysColor(COLOR_BTNFACE),
                   GetSysColor(COLOR_BTNSHADOW));
    }
    if (column < 0) return;
    RECT text = rect;
    const int inset = pressed ? 2 : 3;
    InflateRect(&text, -inset, -inset);
    const int saved = SaveDC(hdc);
    IntersectClipRect(hdc, rect.left, rect.top, rect.right, rect.bottom);
    SetTextColor(hdc, GetSysColor(enabled_ ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    const StringBuffer title = titleOf(column);
    DrawTextA(hdc, title.c_str(), -1, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    RestoreDC(hdc, saved);
}

// The owner is asked for everything a paint shows (row heights, row-header
// symbols, virtual cells) before anything is drawn.  When it changes the
// grid while it answers, the plan is made again from what it left; only the
// owner-drawn cells are asked while drawing, and a change made there ends
// the paint and has the whole grid painted again.
bool cXGrid::planPaint(const RECT& clip, PaintPlan* plan) {
    const Entry entry(this);
    *plan = PaintPlan();
    const int width = clientWidth();
    const int height = clientHeight();
    const std::uint64_t before = generation_;
    auto moved = [&] { return !entry.alive() || generation_ != before; };
    plan->header = headerHeight();
    plan->rowHeader = rowHeaderWidth();
    if (moved()) return entry.alive();
    plan->symbolSize = getRowHeight(-2);
    if (moved()) return entry.alive();
    plan->firstColumn = columnCount_ == 0 ? 0 : columnAtPosition(horizontalPosition());
    plan->lastBottom = plan->header;
    if (plan->firstColumn < 0 || plan->firstColumn >= std::max(columnCount_, 1)) return true;
    if (columnCount_ == 0) {
        plan->columns.push_back({0, plan->rowHeader, width});
    } else {
        int x = plan->rowHeader;
        for (int p = horizontalPosition(); x < width; ++p) {
            const int c = columnAtPosition(p);
            if (c < 0 || c >= columnCount_) break;
            plan->columns.push_back({c, x, x + columnAt(c)->width});
            x += columnAt(c)->width;
        }
    }
    int y = plan->header;
    const int total = visibleRowTotal();
    for (int p = verticalPosition(); p < total && y < height; ++p) {
        const int r = rowAtPosition(p);
        if (r < 0) break;
        const int h = getRowHeight(r);
        if (moved()) return entry.alive();
        PaintPlan::Row row{r, y, y + h, false, 0, false, {}};
        const RECT rowRect{0, y, width, y + h};
        row.drawn = h > 0 && Intersects(rowRect, clip);
        if (row.drawn) {
            if ((style_ & GS_ROWHEADER) && plan->rowHeader > 0 && !(style_ & GS_OWNERDRAW)) {
                const Answer symbol = tell(GN_ROWSYMBOL, -1, r);
                if (moved()) return entry.alive();
                row.symbol = symbol.result != 0 ? symbol.detail10 : 0;
            }
            for (const PaintPlan::Col& col : plan->columns) {
                if (!Intersects(RECT{col.left, y, col.right, y + h}, clip)) {
                    row.cells.emplace_back();
                    continue;
                }
                std::optional<GridCellValue> value = getCellValue(col.column, r, true);
                if (moved()) return entry.alive();
                const bool unreadable = !value;
                row.cells.push_back(std::move(value));
                if (unreadable) {
                    // An unreadable cell ends the paint there.
                    row.unreadable = true;
                    break;
                }
            }
        }
        y += h;
        plan->rows.push_back(std::move(row));
        if (plan->rows.back().unreadable) {
            plan->complete = false;
            break;
        }
        plan->lastBottom = y;
    }
    return true;
}

bool cXGrid::paintRowHeader(HDC hdc, const PaintPlan& plan, const PaintPlan::Row& row, const RECT& rect,
                            bool focused) {
    FillSys(hdc, rect, COLOR_BTNFACE);
    Frame3DBox(hdc, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
               GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW));
    int symbol = row.symbol;
    if (style_ & GS_OWNERDRAW) {
        const std::uint64_t before = generation_;
        GridDrawRecord record{hdc, rect, (focused ? 2 : 0) + (row.row == currentRow_ ? 1 : 0)};
        const Answer drawn = tell(GN_DRAWCELL, -1, row.row, std::intptr_t(&record));
        if (!drawn.alive || generation_ != before) return false;
        if (drawn.result != 0) return true;
        const Answer asked = tell(GN_ROWSYMBOL, -1, row.row);
        if (!asked.alive || generation_ != before) return false;
        symbol = asked.result != 0 ? asked.detail10 : 0;
    }
    if (symbol != 0) drawSymbol(hdc, symbol, 0, rect, plan.symbolSize);
    return true;
}

bool cXGrid::paintCell(HDC hdc, const PaintPlan& plan, int column, int row, const std::optional<GridCellValue>& value,
                       RECT rect, bool focused) {
    if (style_ & GS_HLINES) {
        FillSys(hdc, RECT{rect.left, rect.bottom - 1, rect.right, rect.bottom}, COLOR_GRAYTEXT);
        --rect.bottom;
    }
    if (style_ & GS_VLINES) {
        FillSys(hdc, RECT{rect.right - 1, rect.top, rect.right, rect.bottom}, COLOR_GRAYTEXT);
        --rect.right;
    }
    const bool selected = isSelected(column, row);
    const bool highlight = selected && !(style_ & GS_NOHIGHLIGHT);
    const int textColour = !enabled_ ? COLOR_GRAYTEXT : highlight ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT;
    SetTextColor(hdc, GetSysColor(textColour));
    if (style_ & GS_OWNERDRAW) {
        const std::uint64_t before = generation_;
        GridDrawRecord record{hdc, rect, (focused ? 2 : 0) + (selected ? 1 : 0)};
        const Answer drawn = tell(GN_DRAWCELL, column, row, std::intptr_t(&record));
        if (!drawn.alive || generation_ != before) return false;
        if (drawn.result != 0) return true;
    }
    FillSys(hdc, rect, highlight ? COLOR_HIGHLIGHT : COLOR_WINDOW);
    const RECT cell = rect;
    InflateRect(&rect, -1, -1);
    if (!(style_ & GS_VLINES)) --rect.right;
    if (!(style_ & GS_HLINES)) --rect.bottom;
    if (!value) return true;
    const GridCellValue& v = *value;
    // A symbol wider than a narrow column stays in its cell: what spilled
    // into the next one would stay there when only this column is drawn again.
    auto symbol = [&](int kind, int paletteIndex) {
        const int saved = SaveDC(hdc);
        IntersectClipRect(hdc, cell.left, cell.top, cell.right, cell.bottom);
        drawSymbol(hdc, kind, paletteIndex, rect, plan.symbolSize);
        RestoreDC(hdc, saved);
    };
    if (v.kind == kCellBool) {
        const int i = (v.longValue != 0 ? 2 : 0) + (selected ? 1 : 0);
        symbol(boolSymbol_[i], boolColour_[i]);
        return true;
    }
    if (v.kind == kCellState) {
        const int index = v.longValue & 0xFFFF;
        if (index < kPaletteSize) symbol((v.longValue >> 16) & 0xFFFF, index);
        return true;
    }
    RECT text{rect.left + 3, rect.top + 1, rect.right - 3, rect.bottom - 1};
    const int align = columnCount_ == 0 ? 1 : getColumnAlign(column);
    const UINT format = DT_VCENTER | DT_SINGLELINE | ((align & 0x2) ? DT_RIGHT : (align & 0x4) ? DT_CENTER : DT_LEFT);
    const int saved = SaveDC(hdc);
    IntersectClipRect(hdc, rect.left, rect.top, rect.right, rect.bottom);
    if (columnCount_ == 0) OffsetRect(&text, -horizontalPosition(), 0);
    DrawTextA(hdc, v.text.c_str(), -1, &text, format);
    RestoreDC(hdc, saved);
    return true;
}

int cXGrid::drawOnce(HDC hdc, const RECT& clip) {
    const Entry entry(this);
    PaintPlan plan;
    std::uint64_t planned = generation_;
    for (int attempt = 0; attempt < 4; ++attempt) {
        planned = generation_;
        if (!planPaint(clip, &plan)) return -1;
        if (generation_ == planned) break;
    }
    if (generation_ != planned) return 0;
    const int width = clientWidth();
    const int height = clientHeight();
    selectFont(hdc, getFont() != 0 ? getFont() : HFONT(GetStockObject(DEFAULT_GUI_FONT)));
    setBkMode(hdc, TRANSPARENT);
    setTextColor(hdc, GetSysColor(COLOR_WINDOWTEXT));
    const bool focused = GetFocus() == getWindow() && getWindow() != 0;
    bool drawn = true;
    if (plan.firstColumn >= 0 && plan.firstColumn < std::max(columnCount_, 1)) {
        paintHeaderRow(hdc, clip, plan, width, height);
        for (const PaintPlan::Row& row : plan.rows) {
            if (!row.drawn) continue;
            if ((style_ & GS_ROWHEADER) && plan.rowHeader > 0) {
                const RECT header{0, row.top, plan.rowHeader, row.bottom};
                if (!paintRowHeader(hdc, plan, row, header, focused)) {
                    drawn = false;
                    break;
                }
            }
            for (std::size_t i = 0; i < row.cells.size() && i < plan.columns.size(); ++i) {
                const PaintPlan::Col& col = plan.columns[i];
                const RECT cell{col.left, row.top, col.right, row.bottom};
                if (!Intersects(cell, clip)) continue;
                if (!paintCell(hdc, plan, col.column, row.row, row.cells[i], cell, focused)) {
                    drawn = false;
                    break;
                }
            }
            if (!drawn || row.unreadable) break;
        }
    }
    if (!entry.alive()) return -1;
    // An unreadable cell ends the paint; the resources still go back.
    if (drawn && plan.complete && plan.lastBottom < height) {
        FillSys(hdc, RECT{0, plan.lastBottom, width, height}, COLOR_APPWORKSPACE);
    }
    releasePaintResources(hdc);
    return drawn && generation_ == planned ? 1 : 0;
}

void cXGrid::redrawEditorsOver(const RECT& drawn) {
    // The grid draws its cells under its editors (it does not clip its
    // children): whatever made it paint (its own repaint, a host's bare
    // invalidate, a box's loop that drew the editors before the cells under
    // them), the part of an editor over the drawn area is drawn again,
    // erased, once the cells are done.  An editor taller than its cell
    // reaches into the row below.
    for (const auto& [child, r] : shownEditors()) {
        RECT over{};
        if (!IntersectRect(&over, &r, &drawn)) continue;
        OffsetRect(&over, -r.left, -r.top);
        RedrawWindow(child, &over, 0, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    }
}

int cXGrid::paint(HDC hdc) {
    RECT clip{};
    if (GetClipBox(hdc, &clip) == ERROR) return 0;
    const Entry entry(this);
    const HWND window = getWindow();
    painting_ = true;
    // When the owner changes the grid while it is asked for what to draw,
    // or while it draws, what this paint was to cover is no longer all that
    // changed: the whole client is drawn again at once, in a device context
    // of the window (an update region made now would be validated with this
    // paint's).  Each such change may have resized the client (a scroll bar
    // come or gone), so each attempt after one takes the client and a
    // device context of the window as they are then: one taken before
    // would leave out the part a scroll bar gone uncovered.
    HDC whole = 0;
    HDC dc = hdc;
    bool settled = false;
    const RECT drawnArea = clip;
    for (int attempt = 0; attempt < 4 && !settled; ++attempt) {
        const std::uint64_t start = generation_;
        const int drew = drawOnce(dc, clip);
        if (drew < 0) {
            if (whole != 0) ReleaseDC(window, whole);
            return 0;
        }
        settled = drew > 0 && generation_ == start;
        if (!settled && isCreated()) {
            if (whole != 0) ReleaseDC(window, whole);
            whole = GetDC(window);
            // The editors are windows of their own: they stay as they are.
            for (HWND child = GetWindow(window, GW_CHILD); child != 0; child = GetWindow(child, GW_HWNDNEXT)) {
                if (!IsWindowVisible(child)) continue;
                RECT r{};
                GetWindowRect(child, &r);
                MapWindowPoints(0, window, reinterpret_cast<POINT*>(&r), 2);
                ExcludeClipRect(whole, r.left, r.top, r.right, r.bottom);
            }
            dc = whole;
            clip = getClientRect();
        }
    }
    if (whole != 0) ReleaseDC(window, whole);
    redrawEditorsOver(drawnArea);
    painting_ = false;
    // An owner that changes the grid each time it is asked: drawn once
    // more when the paint has been dispatched.
    if (!settled) repaintAfterPaint_ = true;
    return 1;
}

void cXGrid::paintHeaderRow(HDC hdc, const RECT& clip, const PaintPlan& plan, int width, int height) {
    const int header = plan.header;
    const int headerWidth = plan.rowHeader;
    if (columnCount_ > 0 && (style_ & GS_HEADER)) {
        if ((style_ & GS_ROWHEADER) && headerWidth > 0) {
            const RECT corner{0, 0, headerWidth, header};
            if (Intersects(corner, clip)) {
                paintHeaderCell(hdc, -1, corner, false);
                FillRectIndexed(hdc, RECT{corner.right - 1, 0, corner.right, header}, 0);
                FillRectIndexed(hdc, RECT{0, header - 1, corner.right, header}, 0);
            }
        }
    }
    int x = headerWidth;
    for (const PaintPlan::Col& col : plan.columns) {
        if (columnCount_ == 0) break;
        const RECT cell{col.left, 0, col.right, header};
        if ((style_ & GS_HEADER) && Intersects(cell, clip)) paintHeaderCell(hdc, col.column, cell, headerLook_ == col.column);
        x = cell.right;
    }
    if (columnCount_ > 0 && x < width) FillSys(hdc, RECT{x, 0, width, height}, COLOR_APPWORKSPACE);
}

}  // namespace toolkit
