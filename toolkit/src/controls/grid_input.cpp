// The grid's input: mouse and keyboard, the current cell and selection,
// column resizing and header clicks, and in-place editing with the masked
// editor or the drop-down choice.
//
// An edit goes closed -> opening (notifications 12 and 10) -> open -> closed
// by commit (notification 11) or cancel (13).  Whatever the owner answers to
// the commit, the editor closes.  A latitude or longitude outside its range
// is refused at commit: nothing is stored and the owner hears a cancel.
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

int cXGrid::create(HWND parentWindow) {
    if (parentWindow == 0 || !IsWindow(parentWindow)) return 0;
    if (!createWindow(parentWindow, WS_CHILD | WS_VISIBLE | WS_HSCROLL | WS_VSCROLL | WS_GROUP | WS_TABSTOP)) return 0;
    modifyExStyle(0, WS_EX_CLIENTEDGE, 0);
    standardRowHeight_ = 0;
    recalcLayout();
    return 1;
}

int cXGrid::setEnabled(int flag) {
    enabled_ = flag;
    repaint();
    return 1;
}

bool cXGrid::setFontFace(const char* face, int points, int bold, int italic) {
    const bool ok = cXComponent::setFontFace(face, points, bold, italic);
    standardRowHeight_ = 0;
    recalcLayout();
    repaint();
    return ok;
}

bool cXGrid::setFontHandle(HFONT font) {
    const bool ok = cXComponent::setFontHandle(font);
    standardRowHeight_ = 0;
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

void cXGrid::addToSelection(int row) {
    if (!(style_ & GS_MULTISELECT) || !validRow(row)) return;
    const bool single = selected_.count() == 1;
    selected_.set(row, true);
    if (single) {
        selected_.rewind();
        for (int r = selected_.nextSet(); r >= 0; r = selected_.nextSet()) redrawRow(r);
    } else {
        invalidateRow(row);
    }
}

void cXGrid::removeFromSelection(int row) {
    if (!(style_ & GS_MULTISELECT) || !validRow(row)) return;
    selected_.set(row, false);
    if (selected_.count() == 1) {
        selected_.rewind();
        for (int r = selected_.nextSet(); r >= 0; r = selected_.nextSet()) redrawRow(r);
    }
    invalidateRow(row);
}

void cXGrid::setCurrentCell(int column, int row) {
    if (style_ & GS_MULTISELECT) {
        column = std::clamp(column, 0, std::max(std::max(columnCount_, 1) - 1, 0));
        row = std::clamp(row, 0, std::max(rowCount_ - 1, 0));
        std::vector<int> before;
        selected_.rewind();
        for (int r = selected_.nextSet(); r >= 0; r = selected_.nextSet()) before.push_back(r);
        if (selected_.empty()) selected_.resize(rowCount_);
        selected_.clearAll();
        currentColumn_ = column;
        currentRow_ = row;
        if (validRow(row)) selected_.set(row, true);
        for (int r : before) redrawRow(r);
        invalidateRow(row);
        ensureVisible(0, row);
        return;
    }
    if (style_ & GS_ROWSELECT) {
        if (!validRow(row)) return;
        const int old = currentRow_;
        currentRow_ = row;
        redrawRow(old);
        invalidateRow(row);
        ensureVisible(0, row);
        return;
    }
    if (!validCell(column, row)) return;
    const int oldColumn = currentColumn_, oldRow = currentRow_;
    currentColumn_ = column;
    currentRow_ = row;
    invalidateCell(oldColumn, oldRow);
    invalidateCell(column, row);
    ensureVisible(column, row);
}

int cXGrid::selectCell(int column, int row, bool notify) {
    setCurrentCell(column, row);
    if (!notify) return 0;
    const bool rows = (style_ & (GS_ROWSELECT | GS_MULTISELECT)) != 0;
    return actionEvent(currentRow_, rows ? -1 : currentColumn_, 0, 0, 0);
}

void cXGrid::fillCellBackground(ToolkitEvent* event) {
    if (event == nullptr || event->detail8 == 0) return;
    const auto* record = reinterpret_cast<const GridDrawRecord*>(event->detail8);
    const bool plain = (record->state & 1) == 0 || (style_ & GS_NOHIGHLIGHT);
    FillSolidRect(record->hdc, record->rect, GetSysColor(plain ? COLOR_WINDOW : COLOR_HIGHLIGHT));
}

void cXGrid::clickSelect(ToolkitEvent* event, int row, int column) {
    if (!validRow(currentRow_)) currentRow_ = 0;
    if (!validColumn(currentColumn_)) currentColumn_ = 0;
    currentColumn_ = column;
    const int keys = event->keyState & 0xFF;
    if (keys & int(MK_SHIFT)) {
        const int lo = std::min(currentRow_, row), hi = std::max(currentRow_, row);
        selected_.rewind();
        std::vector<int> outside;
        for (int r = selected_.nextSet(); r >= 0; r = selected_.nextSet()) {
            if (r < lo || r > hi) outside.push_back(r);
        }
        for (int r : outside) {
            selected_.set(r, false);
            redrawRow(r);
        }
        for (int r = lo; r <= hi; ++r) selected_.set(r, true);
        if (isCreated()) {
            RECT a = getRowRect(lo), b = getRowRect(hi);
            RECT span{0, a.top >= 0 ? a.top : 0, clientWidth(), b.top >= 0 ? b.bottom : clientHeight()};
            invalidate(&span);
        }
    } else if (keys & int(MK_CONTROL)) {
        if (selected_.count() == 1 && row == currentRow_) return;
        const int old = currentRow_;
        const bool single = selected_.count() == 1;
        currentRow_ = row;
        const bool was = selected_.test(row);
        selected_.set(row, !was);
        if (was) currentRow_ = selected_.nthSet(0);
        if (single) redrawRow(old);
        invalidateRow(row);
    } else {
        std::vector<int> before;
        selected_.rewind();
        for (int r = selected_.nextSet(); r >= 0; r = selected_.nextSet()) before.push_back(r);
        currentRow_ = row;
        selected_.clearAll();
        selected_.set(row, true);
        for (int r : before) redrawRow(r);
        invalidateRow(row);
    }
    actionEvent(currentRow_, currentColumn_, event->detail2, event->detail4, 8);
}

void cXGrid::selectToFirst() {
    ensureVisible(0, 0);
    for (int r = currentRow_ + 1; r < rowCount_; ++r) {
        if (selected_.test(r)) {
            selected_.set(r, false);
            redrawRow(r);
        }
    }
    for (int r = 0; r <= currentRow_ && r < rowCount_; ++r) selected_.set(r, true);
    if (isCreated()) invalidate(nullptr);
    actionEvent(currentRow_, -1, 0, 0, 4);
}

void cXGrid::selectToLast() {
    ensureVisible(0, rowCount_ - 1);
    for (int r = 0; r < currentRow_; ++r) {
        if (selected_.test(r)) {
            selected_.set(r, false);
            redrawRow(r);
        }
    }
    for (int r = std::max(currentRow_, 0); r < rowCount_; ++r) selected_.set(r, true);
    if (isCreated()) invalidate(nullptr);
    actionEvent(currentRow_, -1, 0, 0, 4);
}

// ---------------------------------------------------------------------------
// Mouse
// ---------------------------------------------------------------------------
int cXGrid::mouseDown(ToolkitEvent* event, int x, int y) {
    if (event == nullptr || event->source != this || !enabled_) return 0;
    // Every call to the owner below may delete the grid (closing a pick list
    // on a double click): after each, nothing of the grid is touched unless
    // it still lives.
    const std::shared_ptr<const bool> life = lifeToken();
    endEdit(true);
    if (!*life) return 1;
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
    const POINT cell = cellAt(x, y);
    const int column = cell.x, row = cell.y;
    if (column == -2) return 1;
    if (row == -1) {
        if (column >= 0) {
            setCapture();
            pressedHeader_ = headerLook_ = column;
            RECT r = getCellRect(column, -1);
            if (r.top >= 0) invalidate(&r);
        }
        event->consumed = 1;
        return 1;
    }
    const int doubleClick = event->detail2;
    notifyOwner(GN_CELLPRESS, column, row, 0, 0, nullptr, nullptr, -1, doubleClick);
    if (!*life) return 1;
    if (column == -1) {
        notifyOwner(GN_ROWHEADERPRESS, -1, row);
        event->consumed = 1;
        return 1;
    }
    // The owner may have changed the rows while told of the press.
    if (!validCell(column, row)) {
        event->consumed = 1;
        return 1;
    }
    bool moved = false;
    if (style_ & GS_MULTISELECT) {
        const bool differs = column != currentColumn_ || row != currentRow_;
        if (differs || doubleClick || (event->keyState & int(MK_SHIFT | MK_CONTROL))) {
            clickSelect(event, row, column);
            if (!*life) return 1;
            moved = true;
        }
    } else {
        const bool rowMode = (style_ & GS_ROWSELECT) != 0;
        const bool differs = rowMode ? row != currentRow_ : (column != currentColumn_ || row != currentRow_);
        if (differs || doubleClick || (style_ & GS_NOHIGHLIGHT)) {
            const int oldColumn = currentColumn_, oldRow = currentRow_;
            currentRow_ = row;
            if (!rowMode) currentColumn_ = column;
            int detail5 = 1;
            const int answer = actionEvent(row, rowMode ? -1 : column, doubleClick, event->detail4, 8, &detail5);
            if (!*life) return 1;
            if (answer != 0 && detail5 == 0) {
                currentColumn_ = oldColumn;
                currentRow_ = oldRow;
                return 1;
            }
            if (rowMode) {
                redrawRow(oldRow);
                invalidateRow(row);
            } else {
                invalidateCell(oldColumn, oldRow);
                RECT r = getCellRect(column, row);
                if (r.top >= 0 && isCreated()) invalidate(&r);
            }
            moved = true;
        }
    }
    if (editOpen()) {
        endEdit(true);
    } else if (!doubleClick && (!(style_ & GS_EDITONSECONDCLICK) || !moved)) {
        startEdit(column, row);
    }
    event->consumed = 1;
    return 1;
}

int cXGrid::mouseUp(ToolkitEvent* event, int x, int y) {
    if (event == nullptr || event->source != this || !enabled_) return 0;
    if (resizeColumn_ >= 0) {
        ReleaseCapture();
        resizeColumn_ = -1;
    } else if (pressedHeader_ >= 0) {
        ReleaseCapture();
        const POINT cell = cellAt(x, y);
        const int pressed = pressedHeader_;
        const bool look = headerLook_ >= 0;
        pressedHeader_ = headerLook_ = -1;
        if (cell.x == pressed && cell.y == -1) notifyOwner(GN_HEADERCLICK, pressed, -1);
        if (look) {
            RECT r = getCellRect(pressed, -1);
            if (r.top >= 0 && isCreated()) invalidate(&r);
        }
    }
    event->consumed = 1;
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
    if (resizeColumn_ >= 0) {
        if (x > rowHeaderWidth() && x < clientWidth()) {
            Column* c = propertyColumn(resizeColumn_) ? columnAt(resizeColumn_) : nullptr;
            const int width = c != nullptr ? c->width + (x - resizeX_) : 0;
            if (c != nullptr && width > 10) {
                c->width = width;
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
    const bool fromEditor = editOpen() && event->source != nullptr &&
                            (event->source == textEditor_.get() || event->source == choiceEditor_.get());
    if (fromEditor) {
        // The owner may delete the grid while told of the commit or cancel.
        const std::shared_ptr<const bool> life = lifeToken();
        switch (key) {
            case VK_RETURN:
                endEdit(true);
                if (*life) requestFocus();
                return 1;
            case VK_ESCAPE:
                event->consumed = 1;
                endEdit(false);
                if (*life) requestFocus();
                return 1;
            case VK_PRIOR:
            case VK_NEXT:
            case VK_UP:
            case VK_DOWN:
                endEdit(true);
                if (!*life) return 1;
                if (key == int(VK_UP)) setCurrentCell(currentColumn_, nextShownRow(currentRow_, -1));
                if (key == int(VK_DOWN)) setCurrentCell(currentColumn_, nextShownRow(currentRow_, 1));
                actionEvent(currentRow_, currentColumn_, 0, 0, 4);
                if (*life) requestFocus();
                return 1;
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
                currentRow_ = next;
                if (!selected_.test(next)) addToSelection(next);
                else if (selected_.test(previous)) removeFromSelection(previous);
                else addToSelection(next);
            } else {
                const int dc = key == int(VK_LEFT) ? -1 : key == int(VK_RIGHT) ? 1 : 0;
                const int dr = key == int(VK_UP) ? -1 : key == int(VK_DOWN) ? 1 : 0;
                setCurrentCell(dc != 0 ? nextShownColumn(currentColumn_, dc) : currentColumn_,
                               dr != 0 ? nextShownRow(currentRow_, dr) : currentRow_);
            }
            actionEvent(currentRow_, currentColumn_, 0, 0, 4);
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
            const std::shared_ptr<const bool> life = lifeToken();
            event->consumed = 1;
            if (startEdit(currentColumn_, currentRow_)) {
                keyStartedEdit_ = true;
                // The character this key makes comes to the grid's window
                // next; it is the editor's first input.
                charStartsEdit_ = key != int(VK_RETURN) && key != int(VK_F2);
            } else if (*life && !multi) {
                actionEvent(currentRow_, currentColumn_, 1, 0, 4);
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
    const std::shared_ptr<const bool> life = lifeToken();
    endEdit(true);
    if (!*life) return 1;
    // The next shown cell: the next shown column of the row, else the first
    // shown column of the next shown row.
    int column = nextShownColumn(currentColumn_, 1), row = currentRow_;
    if (column == currentColumn_) {
        const int nextRow = nextShownRow(currentRow_, 1);
        column = nextShownColumn(-1, 1);
        // Past the last row the move is refused (and clamped under multiple selection).
        row = nextRow != currentRow_ ? nextRow : currentRow_ + 1;
    }
    setCurrentCell(column, row);
    actionEvent(currentRow_, currentColumn_, 0, 0, 4);
    if (!*life) return 1;
    if (startEdit(currentColumn_, currentRow_)) keyStartedEdit_ = true;
    return 1;
}

int cXGrid::processEvent(ToolkitEvent* event) {
    if (event == nullptr) return 0;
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
        const std::shared_ptr<const bool> life = lifeToken();
        endEdit(true);
        if (!*life) return 1;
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
            case TE_RESIZED: {
                const std::shared_ptr<const bool> life = lifeToken();
                endEdit(true);
                if (!*life) return 1;
                break;
            }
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
            endEdit(true);
            return 1;
        }
    }
    if (choiceEditor_ != nullptr && event->type == TE_COMMAND && (event->detail5 & 0xFFFF) == CBN_CLOSEUP) {
        if (editOpen()) endEdit(true);
        return 1;
    }
    const bool killFocus = (fromChoice && event->type == TE_COMMAND && (event->detail5 & 0xFFFF) == CBN_KILLFOCUS) ||
                           ((fromChoice || fromText) && event->type == TE_FOCUS_LOST);
    if (killFocus) {
        if (editOpen() && !keyStartedEdit_) {
            // Focus moving into the drop-down of the same choice is not a leave.
            const HWND focus = GetFocus();
            if (focus != 0 && choiceEditor_ != nullptr &&
                (focus == choiceEditor_->getWindow() || IsChild(choiceEditor_->getWindow(), focus))) {
                return 1;
            }
            endEdit(true);
        } else if (editOpen()) {
            keyStartedEdit_ = false;
            if (textEditor_ != nullptr) textEditor_->requestFocus();
            else if (choiceEditor_ != nullptr) choiceEditor_->requestFocus();
        } else {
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
    editor->setParent(this);
    if (!editor->create(getWindow())) return false;
    editor->setFontHandle(getFont());
    return true;
}

bool cXGrid::startEdit(int column, int row) {
    // The owner is called below (and by the commit of an open edit); it may
    // delete the grid: then false, with nothing of the grid touched.
    const std::shared_ptr<const bool> life = lifeToken();
    endEdit(true);
    if (!*life) return false;
    if (!validCell(column, row) || !isColumnEditable(column)) return false;
    const int kind = columnCount_ == 0 ? kCellText : getColumnKind(column);
    choiceItems_.reset();
    const bool choice = kind == kCellText && notifyOwner(GN_WANTCHOICE, column, row) != 0;
    if (!*life || !validCell(column, row)) return false;
    textEditor_.reset();
    choiceEditor_.reset();
    retiredChoice_.reset();
    pendingValue_.reset();
    editMask_ = "";
    {
        ToolkitEvent e(this, TE_NOTIFY, getWindow());
        e.detail5 = GN_BEGINEDIT;
        e.detail3 = e.detail6 = column;
        e.detail1 = row;
        e.detail7 = row;
        e.detail10 = 1;
        const int answer = sendGridEvent(&e);
        if (!*life || (answer != 0 && e.detail10 == 0)) return false;
    }
    if (!validCell(column, row)) return false;
    const std::optional<GridCellValue> read = getCellValue(column, row, false);
    if (!*life || !read) return false;
    const GridCellValue& stored = *read;
    if (kind == kCellBool) {
        editColumn_ = column;
        editRow_ = row;
        endEdit(true);
        return *life;
    }
    // State and date-time cells have no editor.
    if (kind == kCellState || kind == kCellDateTime) return true;
    if (!isCreated()) return false;
    RECT r = getCellRect(column, row);
    if (r.top < 0) {
        ensureVisible(column, row);
        r = getCellRect(column, row);
        if (r.top < 0) return false;
    }
    if (choice) {
        choiceEditor_ = std::make_unique<Choice>(0, 0, 1);
        choiceEditor_->autoComplete = 1;
        if (!openEditor(choiceEditor_.get())) {
            choiceEditor_.reset();
            return false;
        }
        for (int i = 0; i < choiceItems_.count(); ++i) {
            const char* item = choiceItems_.getAt(i);
            choiceEditor_->addItem(item != nullptr ? item : "");
        }
        const StringBuffer& start = pendingValue_.kind == kCellText ? pendingValue_.text : stored.text;
        choiceEditor_->setText(start.c_str());
        editColumn_ = column;
        editRow_ = row;
        choiceEditor_->moveWindow(r.left, r.top, r.right - r.left - 1, r.bottom - r.top + 100, 1);
        choiceEditor_->setVisible(1);
        choiceEditor_->requestFocus();
        return true;
    }
    textEditor_ = std::make_unique<cXEdit2>(0);
    if (!openEditor(textEditor_.get())) {
        textEditor_.reset();
        return false;
    }
    textEditor_->setFrame(0);
    textEditor_->setCentred(getColumnAlign(column) == 4 ? 1 : 0);
    // The value the editor starts from; the maximum input length never cuts
    // that value's own text.
    editStart_ = stored;
    auto limitLength = [this](int limit) {
        textEditor_->setMaxLength(std::max(limit, textEditor_->getText().length()));
    };
    switch (kind) {
        case kCellLong: {
            const int value = pendingValue_.kind == kCellLong ? pendingValue_.longValue : stored.longValue;
            editStart_.longValue = value;
            textEditor_->setKind(kEditInteger, nullptr);
            textEditor_->setIntValue(value);
            textEditor_->setInsertMode(1);
            limitLength(stored.userData >= 1 ? stored.userData : 10);
            break;
        }
        case kCellDouble: {
            const double value = pendingValue_.kind == kCellDouble ? pendingValue_.doubleValue : stored.doubleValue;
            editStart_.doubleValue = value;
            textEditor_->setKind(kEditDecimal, nullptr);
            textEditor_->setValue(value);
            textEditor_->setInsertMode(1);
            limitLength(stored.userData >= 1 ? stored.userData : 10);
            break;
        }
        case kCellLatitude:
        case kCellLongitude: {
            const double value = pendingValue_.kind == kCellDouble ? pendingValue_.doubleValue : stored.doubleValue;
            editStart_.doubleValue = value;
            const StringBuffer mask = getColumnMask(column);
            textEditor_->setKind(kind == kCellLatitude ? kEditLatitude : kEditLongitude, mask.c_str());
            textEditor_->setValue(value);
            break;
        }
        default: {
            const StringBuffer& start = pendingValue_.kind == kCellText ? pendingValue_.text : stored.text;
            editStart_.text = start;
            textEditor_->setKind(kEditText, editMask_.c_str());
            textEditor_->setTextValue(start.c_str());
            textEditor_->setInsertMode(1);
            if (stored.userData > 0) limitLength(stored.userData);
            break;
        }
    }
    editStartText_ = textEditor_->getText();
    editColumn_ = column;
    editRow_ = row;
    textEditor_->moveWindow(r.left, r.top, r.right - r.left - 1, r.bottom - r.top - 1, 1);
    textEditor_->setVisible(1);
    textEditor_->requestFocus();
    return true;
}

void cXGrid::storeEntered(int column, int row, const GridCellValue& stored, VARIANT* entered, bool answered) {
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
    (void)answered;
}

void cXGrid::endEdit(bool commit) {
    if (!editOpen()) return;
    const int column = editColumn_, row = editRow_;
    editColumn_ = editRow_ = -1;
    keyStartedEdit_ = false;
    charStartsEdit_ = false;
    // The owner may delete the grid while told of the commit or the cancel,
    // and may move, insert or delete rows and columns: the value goes to the
    // cell it was typed for, wherever that cell is now, or nowhere.
    const std::shared_ptr<const bool> life = lifeToken();
    if (commit) {
        const std::optional<GridCellValue> read = getCellValue(column, row, false);
        if (!*life) return;
        if (read) {
            const GridCellValue& stored = *read;
            // Text the user did not touch stands for the value the editor
            // started from, whatever reading the text back would give.
            const bool untouched =
                textEditor_ != nullptr && std::strcmp(textEditor_->getText().c_str(), editStartText_.c_str()) == 0;
            zl::Variant enteredOwner;
            VARIANT& entered = *enteredOwner.ptr();
            bool refused = false;
            int choiceIndex = -1;
            switch (stored.kind) {
                case kCellText: {
                    StringBuffer text;
                    if (textEditor_ != nullptr) {
                        text = untouched ? editStart_.text : textEditor_->getText();
                    } else if (choiceEditor_ != nullptr) {
                        text = choiceEditor_->getSelectedText();
                        if (text.isEmpty()) text = choiceEditor_->getText();
                        choiceIndex = choiceEditor_->getSelectedIndex();
                    }
                    entered.vt = VT_BSTR;
                    entered.bstrVal = zl::Bstr::FromAnsi(text.c_str()).Detach();
                    break;
                }
                case kCellLong:
                case kCellState:
                    entered.vt = VT_I4;
                    entered.lVal = textEditor_ == nullptr ? stored.longValue
                                   : untouched            ? editStart_.longValue
                                                          : textEditor_->getIntValue();
                    break;
                case kCellBool:
                    entered.vt = VT_BOOL;
                    entered.boolVal = stored.longValue == 0 ? VARIANT_TRUE : VARIANT_FALSE;
                    break;
                case kCellLatitude:
                case kCellLongitude: {
                    entered.vt = VT_R8;
                    entered.dblVal = textEditor_ == nullptr ? stored.doubleValue
                                     : untouched            ? editStart_.doubleValue
                                                            : textEditor_->getValue();
                    const double limit = stored.kind == kCellLatitude ? 90.0 : 180.0;
                    refused = !(std::fabs(entered.dblVal) <= limit);
                    break;
                }
                default:
                    entered.vt = VT_R8;
                    entered.dblVal = textEditor_ == nullptr ? stored.doubleValue
                                     : untouched            ? editStart_.doubleValue
                                                            : textEditor_->getValue();
                    break;
            }
            if (refused) {
                notifyOwner(GN_CANCEL, column, row);
                if (!*life) return;
            } else {
                // Without an answer the editor's value is stored, whatever the
                // owner left in the VARIANT.
                zl::Variant editorValue;
                VariantCopy(editorValue.ptr(), &entered);
                commitColumn_ = column;
                commitRow_ = row;
                const int answer =
                    notifyOwner(GN_COMMIT, column, row, std::intptr_t(&entered), 0, nullptr, nullptr, choiceIndex);
                if (!*life) return;
                const int toColumn = commitColumn_, toRow = commitRow_;
                commitColumn_ = commitRow_ = -1;
                // A cell whose row or column went while the owner was told
                // stores nothing; one whose kind changed takes no value either.
                if (toColumn >= 0 && toRow >= 0 && getColumnKind(toColumn) == (columnCount_ == 0 ? 0 : stored.kind)) {
                    if (answer != 0) storeEntered(toColumn, toRow, stored, &entered, true);
                    else if (!(style_ & GS_VIRTUAL)) storeEntered(toColumn, toRow, stored, editorValue.ptr(), false);
                }
            }
        }
    } else {
        notifyOwner(GN_CANCEL, column, row);
        if (!*life) return;
    }
    textEditor_.reset();
    if (choiceEditor_ != nullptr) {
        choiceEditor_->setVisible(0);
        retiredChoice_.reset();
        retiredChoice_ = std::move(choiceEditor_);
    }
    if (isCreated()) requestFocus();
}

}  // namespace toolkit
