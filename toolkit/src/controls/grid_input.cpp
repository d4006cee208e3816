// The grid's input: mouse and keyboard, the current cell and selection,
// column resizing and header clicks, and in-place editing with the masked
// editor or the drop-down choice.
//
// An edit goes closed -> opening (notifications 12 and 10) -> open -> closed
// by commit (notification 11) or cancel (13).  Whatever the owner answers to
// the commit, the editor closes.  A latitude or longitude outside its range
// is refused at commit: nothing is stored and the owner hears a cancel.
//
// Every handler here is an entry into the grid (grid_owner.cpp): after each
// call out to the owner it goes on only while the grid lives, and it finds
// the cells it works on through Spots, wherever the owner moved them.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "grid_internal.h"
#include "platform/codepage.h"
#include "platform/commctrl.h"
#include "platform/oleauto.h"
#include "platform/owners.h"
#include "toolkit/choice.h"
#include "toolkit/edit2.h"
#include "toolkit/grid.h"

using namespace toolkit::base;

namespace toolkit {

// The editors hold their input while the grid is inside a call out: the
// loop of a box the owner shows dispatches what the user typed before the
// box took the focus, and the editor would act on it (type it, turn Tab
// into a move to the next cell) before the grid heard of it.  An editor the
// grid let go of (its edit is being closed) is the grid's no more.
template <class Editor>
class cXGrid::HoldingEditor final : public Editor {
public:
    template <class... Args>
    explicit HoldingEditor(cXGrid* grid, Args... args) : Editor(args...), grid_(grid) {}
    int processEvent(ToolkitEvent* event) override {
        if (event != nullptr && this->getParent() == grid_ && grid_->holdInput(event)) return 1;
        return Editor::processEvent(event);
    }

private:
    cXGrid* grid_;
};

int cXGrid::create(HWND parentWindow) {
    if (parentWindow == 0 || !IsWindow(parentWindow)) return 0;
    if (!createWindow(parentWindow, WS_CHILD | WS_VISIBLE | WS_HSCROLL | WS_VSCROLL | WS_GROUP | WS_TABSTOP)) return 0;
    modifyExStyle(0, WS_EX_CLIENTEDGE, 0);
    standardRowHeight_ = 0;
    recalcLayout();
    return 1;
}

int cXGrid::setEnabled(int flag) {
    const Entry entry(this);
    enabled_ = flag;
    changed();
    repaint();
    return 1;
}

bool cXGrid::setFontFace(const char* face, int points, int bold, int italic) {
    const Entry entry(this);
    const bool ok = cXComponent::setFontFace(face, points, bold, italic);
    standardRowHeight_ = 0;
    changed();
    recalcLayout();
    repaint();
    return ok;
}

bool cXGrid::setFontHandle(HFONT font) {
    const Entry entry(this);
    const bool ok = cXComponent::setFontHandle(font);
    standardRowHeight_ = 0;
    changed();
    recalcLayout();
    repaint();
    return ok;
}

// ---------------------------------------------------------------------------
// Selection
// ---------------------------------------------------------------------------
bool cXGrid::isCellSelected(int column, int row) const {
    if ((style_ & GS_MULTISELECT) && selected_.count() != 1) return selected_.test(row);
    if (style_ & GS_ROWSELECT) return row == currentRow_;
    return column == currentColumn_ && row == currentRow_;
}

bool cXGrid::isSelected(int column, int row) const {
    if (!validCell(column, row)) return false;
    return isCellSelected(column, row);
}

bool cXGrid::isRowSelected(int row) const {
    if (!(style_ & GS_MULTISELECT)) return row == currentRow_;
    return validRow(row) && selected_.test(row);
}

std::vector<int> cXGrid::selectedRows() {
    std::vector<int> rows;
    selected_.rewind();
    for (int r = selected_.nextSet(); r >= 0; r = selected_.nextSet()) rows.push_back(r);
    return rows;
}

void cXGrid::redrawSelection(const std::vector<int>& before) {
    for (int r : before) redrawRow(r);
}

void cXGrid::addToSelection(int row) {
    if (!(style_ & GS_MULTISELECT) || !validRow(row)) return;
    const Entry entry(this);
    const bool single = selected_.count() == 1;
    selected_.reserve(rowCount_);
    selected_.set(row, true);
    changed();
    // With one row selected only its current cell showed highlighted; now
    // every selected row shows whole.
    if (single) redrawSelection(selectedRows());
    else invalidateRow(row);
}

void cXGrid::removeFromSelection(int row) {
    if (!(style_ & GS_MULTISELECT) || !validRow(row)) return;
    const Entry entry(this);
    selected_.set(row, false);
    changed();
    if (selected_.count() == 1) redrawSelection(selectedRows());
    invalidateRow(row);
}

void cXGrid::setCurrentCell(int column, int row) {
    const Entry entry(this);
    if (style_ & GS_MULTISELECT) {
        column = std::clamp(column, 0, std::max(std::max(columnCount_, 1) - 1, 0));
        row = std::clamp(row, 0, std::max(rowCount_ - 1, 0));
        const std::vector<int> before = selectedRows();
        selected_.reserve(rowCount_);
        selected_.clearAll();
        // The old current cell showed highlighted while it was the one row.
        invalidateCell(currentColumn_, currentRow_);
        currentColumn_ = column;
        currentRow_ = row;
        if (validRow(row)) selected_.set(row, true);
        changed();
        redrawSelection(before);
        invalidateRow(row);
        ensureVisible(0, row);
        return;
    }
    if (style_ & GS_ROWSELECT) {
        if (!validRow(row)) return;
        const int old = currentRow_;
        currentRow_ = row;
        changed();
        redrawRow(old);
        invalidateRow(row);
        ensureVisible(0, row);
        return;
    }
    if (!validCell(column, row)) return;
    const int oldColumn = currentColumn_, oldRow = currentRow_;
    currentColumn_ = column;
    currentRow_ = row;
    changed();
    invalidateCell(oldColumn, oldRow);
    invalidateCell(column, row);
    ensureVisible(column, row);
}

int cXGrid::selectCell(int column, int row, bool notify) {
    const Entry entry(this);
    setCurrentCell(column, row);
    if (!notify) return 0;
    const bool rows = (style_ & (GS_ROWSELECT | GS_MULTISELECT)) != 0;
    return act(currentRow_, rows ? -1 : currentColumn_, 0, 0, 0).result;
}

void cXGrid::fillCellBackground(ToolkitEvent* event) {
    if (event == nullptr || event->detail8 == 0) return;
    const auto* record = reinterpret_cast<const GridDrawRecord*>(event->detail8);
    const bool plain = (record->state & 1) == 0 || (style_ & GS_NOHIGHLIGHT);
    FillSolidRect(record->hdc, record->rect, GetSysColor(plain ? COLOR_WINDOW : COLOR_HIGHLIGHT));
}

bool cXGrid::clickSelect(ToolkitEvent* event, int row, int column) {
    if (!validRow(currentRow_)) currentRow_ = 0;
    if (!validColumn(currentColumn_)) currentColumn_ = 0;
    selected_.reserve(rowCount_);
    const int oldColumn = currentColumn_;
    const int keys = event->keyState & 0xFF;
    if ((keys & int(MK_SHIFT)) == 0 && (keys & int(MK_CONTROL)) != 0 && selected_.count() == 1 &&
        row == currentRow_) {
        // Ctrl on the one selected row changes no selection; the current
        // column still moves to the click, and the highlight with it.
        currentColumn_ = column;
        changed();
        invalidateCell(oldColumn, row);
        invalidateCell(column, row);
        return true;
    }
    currentColumn_ = column;
    if (keys & int(MK_SHIFT)) {
        const int lo = std::min(currentRow_, row), hi = std::max(currentRow_, row);
        for (int r : selectedRows()) {
            if (r < lo || r > hi) {
                selected_.set(r, false);
                redrawRow(r);
            }
        }
        for (int r = lo; r <= hi; ++r) selected_.set(r, true);
        if (isCreated()) {
            RECT a = getRowRect(lo), b = getRowRect(hi);
            RECT span{0, a.top >= 0 ? a.top : 0, clientWidth(), b.top >= 0 ? b.bottom : clientHeight()};
            invalidate(&span);
        }
        // The cells that showed highlighted under a single selection.
        invalidateCell(oldColumn, currentRow_);
    } else if (keys & int(MK_CONTROL)) {
        const int old = currentRow_;
        const bool single = selected_.count() == 1;
        currentRow_ = row;
        const bool was = selected_.test(row);
        selected_.set(row, !was);
        if (was) currentRow_ = selected_.nthSet(0);
        if (single) redrawRow(old);
        invalidateRow(row);
        if (selected_.count() == 1) redrawSelection(selectedRows());
    } else {
        const std::vector<int> before = selectedRows();
        invalidateCell(oldColumn, currentRow_);
        currentRow_ = row;
        selected_.clearAll();
        selected_.set(row, true);
        redrawSelection(before);
        invalidateRow(row);
    }
    changed();
    return act(currentRow_, currentColumn_, event->detail2, event->detail4, 8).alive;
}

bool cXGrid::selectToFirst() {
    ensureVisible(0, 0);
    for (int r = currentRow_ + 1; r < rowCount_; ++r) {
        if (selected_.test(r)) {
            selected_.set(r, false);
            redrawRow(r);
        }
    }
    selected_.reserve(rowCount_);
    for (int r = 0; r <= currentRow_ && r < rowCount_; ++r) selected_.set(r, true);
    changed();
    if (isCreated()) invalidate(nullptr);
    return act(currentRow_, -1, 0, 0, 4).alive;
}

bool cXGrid::selectToLast() {
    ensureVisible(0, rowCount_ - 1);
    for (int r = 0; r < currentRow_; ++r) {
        if (selected_.test(r)) {
            selected_.set(r, false);
            redrawRow(r);
        }
    }
    selected_.reserve(rowCount_);
    for (int r = std::max(currentRow_, 0); r < rowCount_; ++r) selected_.set(r, true);
    changed();
    if (isCreated()) invalidate(nullptr);
    return act(currentRow_, -1, 0, 0, 4).alive;
}

// ---------------------------------------------------------------------------
// Mouse
// ---------------------------------------------------------------------------
int cXGrid::mouseDown(ToolkitEvent* event, int x, int y) {
    if (event == nullptr || event->source != this || !enabled_) return 0;
    const Entry entry(this);
    endEditNow(true);
    if (!entry.alive()) return 1;
    int borderX = 0;
    const int border = columnBorderAt(x, y, &borderX);
    if (border >= 0) {
        resizeColumn_ = border;
        resizeX_ = borderX;
        setCapture();
        SetCursor(LoadCursorA(0, IDC_SIZEWE));
        event->consumed = 1;
        return 1;
    }
    const POINT hit = cellAt(x, y);
    if (hit.x == -2) return 1;
    if (hit.y == -1) {
        if (hit.x >= 0) {
            setCapture();
            pressedHeader_ = headerLook_ = hit.x;
            RECT r = getCellRect(hit.x, -1);
            if (r.top >= 0) invalidate(&r);
        }
        event->consumed = 1;
        return 1;
    }
    const int doubleClick = event->detail2;
    // The cell pressed, wherever the owner's answers move it.
    Followed clicked(this, hit.x, hit.y);
    if (!tell(GN_CELLPRESS, hit.x, hit.y, 0, 0, -1, doubleClick).alive) return 1;
    event->consumed = 1;
    if (clicked.spot.rowGone) return 1;
    if (hit.x == -1) {
        tell(GN_ROWHEADERPRESS, -1, clicked.spot.row);
        return 1;
    }
    const int column = clicked.spot.column, row = clicked.spot.row;
    // A cell the owner took away, or hid, while told of the press takes no click.
    if (clicked.spot.columnGone || !validCell(column, row) || !isRowVisible(row) ||
        (columnCount_ > 0 && !isColumnVisible(column))) {
        return 1;
    }
    bool moved = false;
    if (style_ & GS_MULTISELECT) {
        const bool differs = column != currentColumn_ || row != currentRow_;
        if (differs || doubleClick || (event->keyState & int(MK_SHIFT | MK_CONTROL))) {
            if (!clickSelect(event, row, column)) return 1;
            moved = true;
        }
    } else {
        const bool rowMode = (style_ & GS_ROWSELECT) != 0;
        const bool differs = rowMode ? row != currentRow_ : (column != currentColumn_ || row != currentRow_);
        if (differs || doubleClick || (style_ & GS_NOHIGHLIGHT)) {
            Followed old(this, currentColumn_, currentRow_);
            currentRow_ = row;
            if (!rowMode) currentColumn_ = column;
            changed();
            const Answer a = act(row, rowMode ? -1 : column, doubleClick, event->detail4, 8);
            if (!a.alive) return 1;
            if (a.result != 0 && a.detail5 == 0) {
                // Vetoed: the old current cell is current again, where it is now.
                event->consumed = 0;
                if (!old.spot.rowGone) currentRow_ = old.spot.row;
                if (!rowMode && !old.spot.columnGone) currentColumn_ = old.spot.column;
                changed();
                reconcile();
                return 1;
            }
            if (rowMode) {
                if (!old.spot.rowGone) redrawRow(old.spot.row);
                invalidateRow(currentRow_);
            } else {
                if (!old.spot.gone()) invalidateCell(old.spot.column, old.spot.row);
                invalidateCell(currentColumn_, currentRow_);
            }
            moved = true;
        }
    }
    if (editOpen()) {
        endEditNow(true);
    } else if (!doubleClick && (!(style_ & GS_EDITONSECONDCLICK) || !moved) && requests_.empty() &&
               !clicked.spot.gone()) {
        // An edit the owner asked for while told of the click has its way.
        startEditNow(clicked.spot.column, clicked.spot.row);
    }
    return 1;
}

int cXGrid::mouseUp(ToolkitEvent* event, int x, int y) {
    if (event == nullptr || event->source != this || !enabled_) return 0;
    const Entry entry(this);
    event->consumed = 1;
    if (resizeColumn_ >= 0) {
        ReleaseCapture();
        resizeColumn_ = -1;
    } else if (pressedHeader_ >= 0) {
        ReleaseCapture();
        const POINT cell = cellAt(x, y);
        const int pressed = pressedHeader_;
        const bool look = headerLook_ >= 0;
        pressedHeader_ = headerLook_ = -1;
        if (look) {
            RECT r = getCellRect(pressed, -1);
            if (r.top >= 0 && isCreated()) invalidate(&r);
        }
        // Told last: the owner may delete the grid here.
        if (cell.x == pressed && cell.y == -1) tell(GN_HEADERCLICK, pressed, -1);
    }
    return 1;
}

int cXGrid::mouseMove(ToolkitEvent* event, int x, int y) {
    if (event == nullptr || event->source != this || !enabled_) return 0;
    SetCursor(LoadCursorA(0, columnBorderAt(x, y, nullptr) >= 0 ? IDC_SIZEWE : IDC_ARROW));
    event->consumed = 1;
    return 1;
}

int cXGrid::mouseDrag(ToolkitEvent* event, int x, int y) {
    if (event == nullptr || event->source != this || !enabled_) return 0;
    const Entry entry(this);
    if (resizeColumn_ >= 0) {
        if (x > rowHeaderWidth() && x < clientWidth()) {
            Column* c = propertyColumn(resizeColumn_) ? columnAt(resizeColumn_) : nullptr;
            const int width = c != nullptr ? c->width + (x - resizeX_) : 0;
            if (c != nullptr && width > 10) {
                c->width = width;
                changed();
                stretchLastColumn();
                updateHorizontalScrollBar();
                // The column's own header title and texts follow its width, so
                // the redraw starts at its left edge (with the grid line left of it).
                const RECT cell = getCellRect(resizeColumn_, -1);
                const int left = cell.left >= 0 ? cell.left : std::min(resizeX_, x);
                RECT area{std::max(left - 1, 0), 0, clientWidth(), clientHeight()};
                redrawNow(&area);
                resizeX_ = x;
                if (style_ & GS_STRETCHLAST) redrawNow(nullptr);
            }
        }
    } else if (pressedHeader_ >= 0) {
        const POINT cell = cellAt(x, y);
        const int look = cell.x == pressedHeader_ && cell.y == -1 ? pressedHeader_ : -1;
        if (look != headerLook_) {
            headerLook_ = look;
            RECT r = getCellRect(pressedHeader_, -1);
            if (r.top >= 0 && isCreated()) invalidate(&r);
        }
    }
    event->consumed = 1;
    return 1;
}

// ---------------------------------------------------------------------------
// Keyboard and focus
// ---------------------------------------------------------------------------
int cXGrid::keyDown(ToolkitEvent* event, int key) {
    if (event == nullptr || !enabled_) return 0;
    const Entry entry(this);
    const bool fromEditor = editOpen() && event->source != nullptr &&
                            (event->source == textEditor_.get() || event->source == choiceEditor_.get());
    if (fromEditor) {
        switch (key) {
            case VK_RETURN:
                endEditNow(true);
                if (entry.alive()) requestFocus();
                return 1;
            case VK_ESCAPE:
                event->consumed = 1;
                endEditNow(false);
                if (entry.alive()) requestFocus();
                return 1;
            case VK_PRIOR:
            case VK_NEXT:
            case VK_UP:
            case VK_DOWN: {
                // The row the move starts from; when the owner discards it
                // while told of the commit, the row now at its place is the
                // one after it.
                Followed origin(this, currentColumn_, currentRow_);
                endEditNow(true);
                if (!entry.alive()) return 1;
                if (key == int(VK_UP) || key == int(VK_DOWN)) {
                    int target = nextShownRow(currentRow_, key == int(VK_UP) ? -1 : 1);
                    if (origin.spot.rowGone) {
                        const int at = origin.spot.row;
                        const int shown = key == int(VK_DOWN) ? nextShownRow(at - 1, 1) : nextShownRow(at, -1);
                        const bool none = key == int(VK_DOWN) ? shown == at - 1 : shown == at;
                        target = none ? currentRow_ : shown;
                    }
                    setCurrentCell(currentColumn_, target);
                }
                if (!act(currentRow_, currentColumn_, 0, 0, 4).alive) return 1;
                requestFocus();
                return 1;
            }
            default: return 0;
        }
    }
    if (event->source != this && event->source != textEditor_.get() && event->source != choiceEditor_.get()) return 0;
    const bool ctrl = GetKeyState(VK_CONTROL) < 0;
    const bool shift = GetKeyState(VK_SHIFT) < 0;
    const bool multi = (style_ & GS_MULTISELECT) != 0;
    charStartsEdit_ = false;
    // Keys move over hidden rows and columns to the shown ones.
    switch (key) {
        case VK_END:
        case VK_HOME: {
            const bool end = key == int(VK_END);
            if (multi && ctrl && shift) {
                end ? selectToLast() : selectToFirst();
            } else if (ctrl) {
                const int edge = end ? rowCount_ : -1;
                const int row = nextShownRow(edge, end ? -1 : 1);
                setCurrentCell(currentColumn_, row != edge ? row : currentRow_);
            } else {
                const int edge = end ? std::max(columnCount_, 1) : -1;
                const int column = nextShownColumn(edge, end ? -1 : 1);
                setCurrentCell(column != edge ? column : currentColumn_, currentRow_);
            }
            return 0;
        }
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN: {
            if (multi && shift) {
                if (key == int(VK_LEFT) || key == int(VK_RIGHT)) return 0;
                const int previous = currentRow_;
                const int next = nextShownRow(previous, key == int(VK_UP) ? -1 : 1);
                if (next == previous || !validRow(next)) return 0;
                const int oldColumn = currentColumn_;
                currentRow_ = next;
                changed();
                // The cell that showed highlighted while one row was selected.
                invalidateCell(oldColumn, previous);
                if (!selected_.test(next)) addToSelection(next);
                else if (selected_.test(previous)) removeFromSelection(previous);
                else addToSelection(next);
                invalidateCell(currentColumn_, currentRow_);
            } else {
                const int dc = key == int(VK_LEFT) ? -1 : key == int(VK_RIGHT) ? 1 : 0;
                const int dr = key == int(VK_UP) ? -1 : key == int(VK_DOWN) ? 1 : 0;
                setCurrentCell(dc != 0 ? nextShownColumn(currentColumn_, dc) : currentColumn_,
                               dr != 0 ? nextShownRow(currentRow_, dr) : currentRow_);
            }
            act(currentRow_, currentColumn_, 0, 0, 4);
            return 0;
        }
        case VK_SHIFT:
        case VK_CONTROL:
        case VK_ESCAPE:
        case VK_PRIOR:
        case VK_NEXT:
        case VK_INSERT:
        case VK_DELETE: return 0;
        default: {
            event->consumed = 1;
            if (startEditNow(currentColumn_, currentRow_)) {
                if (!entry.alive()) return 1;
                keyStartedEdit_ = true;
                // The character this key makes comes to the grid's window
                // next; it is the editor's first input.
                charStartsEdit_ = key != int(VK_RETURN) && key != int(VK_F2);
            } else if (entry.alive() && !multi && requests_.empty()) {
                act(currentRow_, currentColumn_, 1, 0, 4);
            }
            return 1;
        }
    }
}

int cXGrid::transferFocus(HWND from) {
    if (!enabled_) return 0;
    const HWND textWindow = textEditor_ != nullptr ? textEditor_->getWindow() : 0;
    const HWND choiceWindow = choiceEditor_ != nullptr ? choiceEditor_->getOuterWindow() : 0;
    const HWND choiceControl = choiceEditor_ != nullptr ? choiceEditor_->getWindow() : 0;
    if (from == 0 || (from != textWindow && from != choiceWindow && from != choiceControl)) return 1;
    const Entry entry(this);
    // The cell Tab leaves; when the owner discards its row while told of the
    // commit, the next cell is the first of the row now at its place.
    Followed origin(this, currentColumn_, currentRow_);
    endEditNow(true);
    if (!entry.alive()) return 1;
    // An edit the owner asked for while told of the commit has its way.
    if (!requests_.empty()) return 1;
    const int firstColumn = nextShownColumn(-1, 1);
    int column = currentColumn_, row = currentRow_;
    if (origin.spot.rowGone) {
        const int at = nextShownRow(origin.spot.row - 1, 1);
        column = firstColumn;
        row = at != origin.spot.row - 1 ? at : currentRow_;
    } else {
        // The next shown cell: the next shown column of the row, else the
        // first shown column of the next shown row; past the last shown row
        // the current cell stays (its first column under multiple selection).
        column = nextShownColumn(currentColumn_, 1);
        if (column == currentColumn_) {
            const int next = nextShownRow(currentRow_, 1);
            if (next != currentRow_) {
                column = firstColumn;
                row = next;
            } else if (style_ & GS_MULTISELECT) {
                column = firstColumn;
            }
        }
    }
    setCurrentCell(column, row);
    if (!act(currentRow_, currentColumn_, 0, 0, 4).alive) return 1;
    if (!requests_.empty()) return 1;
    if (startEditNow(currentColumn_, currentRow_) && entry.alive()) keyStartedEdit_ = true;
    return 1;
}

int cXGrid::processEvent(ToolkitEvent* event) {
    if (event == nullptr) return 0;
    // The grid's own notification on its way to the owner.
    if (event == ownerEvent_) return cXComponent::processEvent(event);
    if (holdInput(event)) return 1;
    const Entry entry(this);
    if (event->type == TE_TIMER && event->source == this && UINT_PTR(event->detail1) == kAfterPaintTimer) {
        // The paint has been dispatched: what it put off is done now (the
        // entry settles as it ends).
        KillTimer(getWindow(), kAfterPaintTimer);
        afterPaintWaiting_ = false;
        if (repaintAfterPaint_) {
            repaintAfterPaint_ = false;
            repaint();
        }
        return 1;
    }
    if (event->type == TE_DESTROY && event->source == this && editOpen()) {
        // The owner destroys the window under an open edit (inside a box that
        // kept the focus from its editor): the edit is committed, as when the
        // editor loses the focus with the window, with every key typed for
        // the editor before (held when the box came inside a notification).
        if (!typeHeldIntoEditor()) return 1;
        windowGoing_ = true;
        endEditNow(true);
        if (!entry.alive()) return 1;
        windowGoing_ = false;
    }
    if (event->type == TE_PAINT && event->source == this && entryDepth_ == 1) {
        paintEntry_ = true;
        paintGeneration_ = generation_;
    }
    // The wheel: steps of 120 within 200 ms of each other scroll one line.
    if (event->type == TE_MOUSE_WHEEL && event->source == this) {
        const short delta = short((std::uint32_t(event->detail4) >> 16) & 0xFFFF);
        const DWORD now = GetTickCount();
        if (wheelSeen_ && now - wheelTick_ <= 200) wheelDelta_ = short(wheelDelta_ + delta);
        else wheelDelta_ = delta;
        wheelSeen_ = true;
        wheelTick_ = now;
        if (wheelDelta_ == 0 || std::abs(int(wheelDelta_)) < WHEEL_DELTA) return 0;
        const bool up = wheelDelta_ > 0;
        wheelDelta_ = 0;
        // Like any scroll, the wheel ends an open edit first.
        endEditNow(true);
        if (!entry.alive()) return 1;
        up ? lineUp() : lineDown();
        event->consumed = 1;
        return 1;
    }
    if (event->source == this && editOpen()) {
        switch (event->type) {
            case TE_SCROLL_THUMB:
            case TE_SCROLL_LINE_DOWN:
            case TE_SCROLL_LINE_UP:
            case TE_SCROLL_PAGE_DOWN:
            case TE_SCROLL_PAGE_UP:
            case TE_MAXIMIZED:
            case TE_MINIMIZED:
            case TE_RESIZED:
                endEditNow(true);
                if (!entry.alive()) return 1;
                break;
            default: break;
        }
    }
    if (event->type == TE_KEY_CHAR && event->source == this && charStartsEdit_) {
        // The letter that opened the editor replaces the old text there, as
        // when it is typed into the editor itself.
        charStartsEdit_ = false;
        const unsigned char c = static_cast<unsigned char>(event->detail1 & 0xFF);
        if (editOpen() && c >= 32 && c != 127) {
            if (textEditor_ != nullptr) {
                textEditor_->setCaret(0, textEditor_->getText().length());
                textEditor_->keyChar(nullptr, char(c));
            } else if (choiceEditor_ != nullptr) {
                const char text[2] = {char(c), 0};
                choiceEditor_->setText(text);
            }
            event->consumed = 1;
            return 1;
        }
    }
    const bool fromChoice = choiceEditor_ != nullptr && event->source == choiceEditor_.get();
    const bool fromText = textEditor_ != nullptr && event->source == textEditor_.get();
    if (fromChoice && event->type == TE_NOTIFY && event->detail5 == int(WM_NOTIFY) && event->detail7 != 0) {
        const auto* header = reinterpret_cast<const NMHDR*>(event->detail7);
        if (header->hwndFrom == choiceEditor_->getWindow() && header->code == NM_KEYDOWN &&
            reinterpret_cast<const NMKEY*>(header)->nVKey == VK_RETURN) {
            endEditNow(true);
            return 1;
        }
    }
    if (choiceEditor_ != nullptr && event->type == TE_COMMAND && (event->detail5 & 0xFFFF) == CBN_CLOSEUP) {
        // The list closing because a box took the focus is no choice made:
        // the edit waits for the box, as the keys typed meanwhile do.
        if (editOpen() && !focusInBox()) endEditNow(true);
        return 1;
    }
    if (event->type == TE_FOCUS_GAINED && event->source == this && event->detail1 != 0 && editOpen() && !editing_) {
        // Given back after a box while an edit is open: the grid asked for
        // the focus under the box after its editor did (the character of a
        // key typed for it before the box came), and the edit goes on as
        // when the grid takes the focus from its editor then.
        cXComponent* editor = textEditor_ != nullptr ? static_cast<cXComponent*>(textEditor_.get())
                                                     : static_cast<cXComponent*>(choiceEditor_.get());
        if (!keyStartedEdit_) {
            endEditNow(true);
        } else if (editor != nullptr) {
            keyStartedEdit_ = false;
            editor->requestFocus();
        }
        if (!entry.alive()) return 1;
    }
    const bool killFocus = (fromChoice && event->type == TE_COMMAND && (event->detail5 & 0xFFFF) == CBN_KILLFOCUS) ||
                           ((fromChoice || fromText) && event->type == TE_FOCUS_LOST);
    if (killFocus) {
        // The focus went to a window outside the grid (a box the owner
        // shows, another control): whatever the edit does, that window keeps it.
        const bool outside = focusOutside();
        if (editOpen() && focusInBox()) {
            // A box over the edit: it ends nothing, however the edit was
            // opened; the editor takes the focus back once the box is gone.
            focusLeftEdit_ = true;
        } else if (editOpen() && !keyStartedEdit_) {
            // Focus moving into the drop-down of the same choice is not a leave.
            const HWND focus = GetFocus();
            if (focus != 0 && choiceEditor_ != nullptr &&
                (focus == choiceEditor_->getWindow() || IsChild(choiceEditor_->getWindow(), focus))) {
                return 1;
            }
            endEditNow(true);
        } else if (editOpen()) {
            keyStartedEdit_ = false;
            cXComponent* editor = textEditor_ != nullptr ? static_cast<cXComponent*>(textEditor_.get())
                                                         : static_cast<cXComponent*>(choiceEditor_.get());
            // The edit stays open; when its editor cannot have the focus now
            // (another window has it, or the grid's frame is disabled under a
            // box), it takes it back once it can.
            if (editor != nullptr && (outside || editor->requestFocus() == 0)) focusLeftEdit_ = true;
        } else if (!editing_ && !outside) {
            requestFocus();
        }
        return 1;
    }
    return cXComponent::processEvent(event);
}

// ---------------------------------------------------------------------------
// Editing
// ---------------------------------------------------------------------------
bool cXGrid::openEditor(cXComponent* editor) {
    const Entry entry(this);
    editor->setParent(this);
    // The new window's events pass through the grid to whoever listens.
    if (!editor->create(getWindow()) || !entry.alive()) return false;
    editor->setFontHandle(getFont());
    return true;
}

std::optional<GridCellValue> cXGrid::readForEdit(Spot& cell, bool* alive) {
    const Entry entry(this);
    *alive = true;
    // A virtual cell may be asked of the owner, who may change the grid
    // while it answers: the value is read again until it is the cell's own.
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (cell.gone() || !validCell(cell.column, cell.row)) return std::nullopt;
        const std::uint64_t before = generation_;
        std::optional<GridCellValue> value = getCellValue(cell.column, cell.row, false);
        if (!entry.alive()) {
            *alive = false;
            return std::nullopt;
        }
        if (generation_ == before) return value;
    }
    return std::nullopt;
}

bool cXGrid::startEditNow(int column, int row) {
    const Entry entry(this);
    // The cell to edit, wherever the commit of an open edit and the owner's
    // answers below move it.
    Followed cell(this, column, row);
    endEditNow(true);
    if (!entry.alive() || cell.spot.gone()) return false;
    if (!validCell(cell.spot.column, cell.spot.row) || !isColumnEditable(cell.spot.column)) return false;
    // The owner asking for another edit, or for none, while told of this one
    // has its way (at settle): this one goes no further.
    const std::uint64_t asked = requestsMade_;
    choiceItems_.reset();
    bool choice = false;
    if (columnCount_ == 0 || getColumnKind(cell.spot.column) == kCellText) {
        const Answer a = tell(GN_WANTCHOICE, cell.spot.column, cell.spot.row);
        if (!a.alive || requestsMade_ != asked || cell.spot.gone()) return false;
        choice = a.result != 0;
    }
    if (!validCell(cell.spot.column, cell.spot.row) || !isColumnEditable(cell.spot.column)) return false;
    textEditor_.reset();
    choiceEditor_.reset();
    retiredChoice_.reset();
    pendingValue_.reset();
    editMask_ = "";
    ToolkitEvent e(this, TE_NOTIFY, getWindow());
    e.detail5 = GN_BEGINEDIT;
    e.detail3 = e.detail6 = cell.spot.column;
    e.detail1 = e.detail7 = cell.spot.row;
    e.detail10 = 1;
    const int answer = sendGridEvent(&e);
    if (!entry.alive()) return false;
    if (answer != 0 && e.detail10 == 0) return false;
    // From here the owner heard the edit begin: an edit that does not open
    // after all is cancelled, unless its cell went.
    auto abandon = [this, &cell] {
        if (!cell.spot.gone() && validCell(cell.spot.column, cell.spot.row)) tell(GN_CANCEL, cell.spot.column, cell.spot.row);
        return false;
    };
    if (requestsMade_ != asked) return abandon();
    if (cell.spot.gone() || !validCell(cell.spot.column, cell.spot.row) || !isColumnEditable(cell.spot.column)) {
        return abandon();
    }
    bool alive = true;
    const std::optional<GridCellValue> read = readForEdit(cell.spot, &alive);
    if (!alive) return false;
    if (!read || requestsMade_ != asked) return abandon();
    const int column0 = cell.spot.column, row0 = cell.spot.row;
    const GridCellValue& stored = *read;
    // The kind as it is now: the owner may have changed it while told.
    const int kind = columnCount_ == 0 ? kCellText : getColumnKind(column0);
    if (kind != kCellText) choice = false;
    if (kind == kCellBool) {
        edit_.set(column0, row0);
        changed();
        endEditNow(true);
        return entry.alive();
    }
    // State and date-time cells have no editor.
    if (kind == kCellState || kind == kCellDateTime) return true;
    // The owner may have destroyed the grid's window while told: the edit
    // it heard begin has nowhere to open.
    if (!isCreated()) return abandon();
    RECT r = getCellRect(column0, row0);
    if (r.top < 0) {
        ensureVisible(column0, row0);
        r = getCellRect(column0, row0);
        if (r.top < 0) return abandon();
    }
    editing_ = true;
    if (choice) {
        auto editor = std::make_unique<HoldingEditor<Choice>>(this, 0, 0, 1);
        editor->autoComplete = 1;
        if (!openEditor(editor.get())) {
            editing_ = false;
            return entry.alive() ? abandon() : false;
        }
        if (!entry.alive()) return false;
        for (int i = 0; i < choiceItems_.count(); ++i) {
            const char* item = choiceItems_.getAt(i);
            editor->addItem(item != nullptr ? item : "");
        }
        const StringBuffer& start = pendingValue_.kind == kCellText ? pendingValue_.text : stored.text;
        editor->setText(start.c_str());
        choiceEditor_ = std::move(editor);
        edit_.set(column0, row0);
        editing_ = false;
        changed();
        choiceEditor_->moveWindow(r.left, r.top, r.right - r.left - 1, r.bottom - r.top + 100, 1);
        choiceEditor_->setVisible(1);
        choiceEditor_->requestFocus();
        return entry.alive();
    }
    auto editor = std::make_unique<HoldingEditor<cXEdit2>>(this, 0);
    if (!openEditor(editor.get())) {
        editing_ = false;
        return entry.alive() ? abandon() : false;
    }
    if (!entry.alive()) return false;
    editor->setFrame(0);
    editor->setCentred(getColumnAlign(column0) == 4 ? 1 : 0);
    // The value the editor starts from; the maximum input length never cuts
    // that value's own text.
    editStart_ = stored;
    cXEdit2* ed = editor.get();
    auto limitLength = [ed](int limit) { ed->setMaxLength(std::max(limit, ed->getText().length())); };
    switch (kind) {
        case kCellLong: {
            const int value = pendingValue_.kind == kCellLong ? pendingValue_.longValue : stored.longValue;
            editStart_.longValue = value;
            ed->setKind(kEditInteger, nullptr);
            ed->setIntValue(value);
            ed->setInsertMode(1);
            limitLength(stored.userData >= 1 ? stored.userData : 10);
            break;
        }
        case kCellDouble: {
            const double value = pendingValue_.kind == kCellDouble ? pendingValue_.doubleValue : stored.doubleValue;
            editStart_.doubleValue = value;
            ed->setKind(kEditDecimal, nullptr);
            ed->setValue(value);
            ed->setInsertMode(1);
            limitLength(stored.userData >= 1 ? stored.userData : 10);
            break;
        }
        case kCellLatitude:
        case kCellLongitude: {
            const double value = pendingValue_.kind == kCellDouble ? pendingValue_.doubleValue : stored.doubleValue;
            editStart_.doubleValue = value;
            const StringBuffer mask = getColumnMask(column0);
            ed->setKind(kind == kCellLatitude ? kEditLatitude : kEditLongitude, mask.c_str());
            ed->setValue(value);
            break;
        }
        default: {
            const StringBuffer& start = pendingValue_.kind == kCellText ? pendingValue_.text : stored.text;
            editStart_.text = start;
            ed->setKind(kEditText, editMask_.c_str());
            ed->setTextValue(start.c_str());
            ed->setInsertMode(1);
            if (stored.userData > 0) limitLength(stored.userData);
            break;
        }
    }
    editStartText_ = ed->getText();
    textEditor_ = std::move(editor);
    edit_.set(column0, row0);
    editing_ = false;
    changed();
    textEditor_->moveWindow(r.left, r.top, r.right - r.left - 1, r.bottom - r.top - 1, 1);
    textEditor_->setVisible(1);
    textEditor_->requestFocus();
    return entry.alive();
}

void cXGrid::storeEntered(int column, int row, const GridCellValue& stored, VARIANT* entered) {
    zl::Variant owner;
    VARIANT& converted = *owner.ptr();
    switch (stored.kind) {
        case kCellText: {
            StringBuffer text;
            if (entered->vt == VT_BSTR) text.assignWide(entered->bstrVal);
            else if (SUCCEEDED(VariantChangeType(&converted, entered, 0, VT_BSTR))) text.assignWide(converted.bstrVal);
            setCellText(column, row, text.c_str(), stored.userData);
            break;
        }
        case kCellBool: {
            int value = 0;
            if (entered->vt == VT_BOOL) value = entered->boolVal != 0 ? 1 : 0;
            else if (SUCCEEDED(VariantChangeType(&converted, entered, 0, VT_I4))) value = converted.lVal != 0;
            setCellLong(column, row, value, stored.userData);
            break;
        }
        case kCellLong:
        case kCellState:
            if (SUCCEEDED(VariantChangeType(&converted, entered, 0, VT_I4))) {
                setCellLong(column, row, converted.lVal, stored.userData);
            }
            break;
        default:
            if (SUCCEEDED(VariantChangeType(&converted, entered, 0, VT_R8))) {
                const double value = converted.dblVal;
                const double limit = stored.kind == kCellLatitude ? 90.0 : stored.kind == kCellLongitude ? 180.0 : 0.0;
                // Coordinates outside their range are refused, never wrapped.
                if (limit == 0.0 || (std::isfinite(value) && std::fabs(value) <= limit)) {
                    setCellDouble(column, row, value, stored.userData);
                }
            }
            break;
    }
}

void cXGrid::endEditNow(bool commit) {
    if (!editOpen()) return;
    const Entry entry(this);
    // The editors of this edit leave the grid's members at once: the values
    // are read from them, and the grid holds no editor of a closed edit
    // while the owner is told.
    std::unique_ptr<cXEdit2> text = std::move(textEditor_);
    std::unique_ptr<Choice> choice = std::move(choiceEditor_);
    // Nothing they do from here (losing the focus to a box the owner shows,
    // going with the grid's window) concerns the grid any more.
    if (text != nullptr) text->setParent(nullptr);
    if (choice != nullptr) choice->setParent(nullptr);
    const GridCellValue start = editStart_;
    const StringBuffer startText = editStartText_;
    // The cell the value was typed for follows its row and column while the
    // owner is told; it is gone when they go.
    commit_.set(edit_.column, edit_.row);
    edit_.set(-1, -1);
    keyStartedEdit_ = false;
    charStartsEdit_ = false;
    // The editor had the focus when a box took it.
    const bool focusLeftForBox = focusLeftEdit_;
    focusLeftEdit_ = false;
    editing_ = true;
    changed();
    auto close = [&] {
        editing_ = false;
        // The grid takes the focus from its editor, never from a window
        // outside it: an edit that ends because a box took the focus (or
        // whose owner showed one) leaves the focus where the box put it.
        // An edit ended under a box that took the focus from its editor (by
        // input queued for the grid) leaves it to the grid once the box is
        // gone, as the same input without the box does.
        const bool takeFocus = !focusOutside() || (focusLeftForBox && focusInBox());
        // Destroyed without a word: its window leaves with the focus.
        text.reset();
        if (choice != nullptr) {
            choice->setVisible(0);
            retiredChoice_.reset();
            retiredChoice_ = std::move(choice);
        }
        commit_.set(-1, -1);
        if (isCreated() && takeFocus && !windowGoing_) requestFocus();
    };
    if (!commit) {
        const Answer a = tell(GN_CANCEL, commit_.column, commit_.row);
        if (!a.alive) return;
        close();
        return;
    }
    bool alive = true;
    const std::optional<GridCellValue> read = readForEdit(commit_, &alive);
    if (!alive) return;
    if (read) {
        const GridCellValue& stored = *read;
        // Text the user did not touch stands for the value the editor
        // started from, whatever reading the text back would give.
        const bool untouched = text != nullptr && std::strcmp(text->getText().c_str(), startText.c_str()) == 0;
        zl::Variant enteredOwner;
        VARIANT& entered = *enteredOwner.ptr();
        bool refused = false;
        int choiceIndex = -1;
        switch (stored.kind) {
            case kCellText: {
                StringBuffer value;
                if (text != nullptr) {
                    value = untouched ? start.text : text->getText();
                } else if (choice != nullptr) {
                    value = choice->getSelectedText();
                    if (value.isEmpty()) value = choice->getText();
                    choiceIndex = choice->getSelectedIndex();
                } else {
                    value = stored.text;
                }
                entered.vt = VT_BSTR;
                entered.bstrVal = zl::Bstr::FromAnsi(value.c_str()).Detach();
                break;
            }
            case kCellLong:
            case kCellState:
                entered.vt = VT_I4;
                entered.lVal = text == nullptr ? stored.longValue : untouched ? start.longValue : text->getIntValue();
                break;
            case kCellBool:
                entered.vt = VT_BOOL;
                entered.boolVal = stored.longValue == 0 ? VARIANT_TRUE : VARIANT_FALSE;
                break;
            case kCellLatitude:
            case kCellLongitude: {
                entered.vt = VT_R8;
                entered.dblVal = text == nullptr ? stored.doubleValue : untouched ? start.doubleValue : text->getValue();
                const double limit = stored.kind == kCellLatitude ? 90.0 : 180.0;
                refused = !(std::fabs(entered.dblVal) <= limit);
                break;
            }
            default:
                entered.vt = VT_R8;
                entered.dblVal = text == nullptr ? stored.doubleValue : untouched ? start.doubleValue : text->getValue();
                break;
        }
        if (refused) {
            if (!tell(GN_CANCEL, commit_.column, commit_.row).alive) return;
        } else {
            // Without an answer the editor's value is stored, whatever the
            // owner left in the VARIANT.
            zl::Variant editorValue;
            VariantCopy(editorValue.ptr(), &entered);
            const Answer a = tell(GN_COMMIT, commit_.column, commit_.row, std::intptr_t(&entered), 0, choiceIndex);
            if (!a.alive) return;
            // A cell whose row or column went while the owner was told stores
            // nothing; one whose kind changed takes no value either.
            const int kindNow = columnCount_ == 0 ? 0 : getColumnKind(commit_.column);
            if (!commit_.gone() && validCell(commit_.column, commit_.row) &&
                kindNow == (columnCount_ == 0 ? 0 : stored.kind)) {
                if (a.result != 0) storeEntered(commit_.column, commit_.row, stored, &entered);
                else if (!(style_ & GS_VIRTUAL)) storeEntered(commit_.column, commit_.row, stored, editorValue.ptr());
            }
        }
    }
    close();
}

}  // namespace toolkit
