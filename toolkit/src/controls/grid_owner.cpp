// How the grid calls out to its owner and keeps its own state right around
// those calls.
//
// The owner is any code that hears the grid's notifications and action
// events (a subclass's processEvent, a parent component).  It may do
// anything there: delete the grid, insert, delete and sort rows, move and
// remove columns, change the style, the font or the scroll position, start
// or end an edit.  Three rules keep the grid sound whatever it does:
//
// 1. Every call out goes through callOwner, which knows afterwards whether
//    the grid still lives and then brings the grid's own state back into
//    agreement with the rows and columns as the owner left them (reconcile).
//    A caller goes on only while the grid lives.
// 2. Whatever names a cell by position across a change is a Spot: every
//    change of what a position means (rows inserted, deleted or reordered,
//    columns moved or removed) moves the Spots with their rows and columns,
//    or marks them gone.  Callers find their cells again through them.
// 3. The work that calls the owner on its own account (painting, an edit the
//    owner asked for while being told of something, committing an edit
//    whose cell left the screen) waits until the outermost entry into the
//    grid ends (settle), so it never runs in the middle of an operation.
#include <algorithm>
#include <optional>

#include "toolkit/choice.h"
#include "toolkit/edit2.h"
#include "toolkit/grid.h"

namespace toolkit {

namespace {

// Rounds of settling before the grid stops carrying out what an owner keeps
// asking for from inside the work it asked for.
constexpr int kSettleRounds = 16;
// Requests kept at most: an owner that asks again on every notification
// cannot make the queue grow without end.
constexpr std::size_t kMaxRequests = 8;
// Input events held at most while the grid is inside a call out (three a
// key: down, character, up): a user's type-ahead fits many times over, an
// input that never stops does not grow the grid without end.  A gesture
// dropped beyond it is said with a beep.
constexpr std::size_t kMaxHeldInput = 3 * 1024;
// The events of a key or press begun under that bound are held past it up
// to this one (a press's moves).
constexpr std::size_t kMaxHeldGesture = kMaxHeldInput + 1024;
// Held events dispatched at most in one settling (held input may open boxes
// that hold more).
constexpr int kMaxReplays = 2 * int(kMaxHeldInput);

// A beep says that the user's gesture went nowhere.
void SayDropped(const ToolkitEvent& event) {
    if (event.type == TE_KEY_DOWN || event.type == TE_MOUSE_DOWN || event.type == TE_SCROLL_PRESS) MessageBeep(MB_OK);
}

// A step a scroll bar makes of a press on it.
bool IsScrollStep(std::int32_t type) {
    return type == TE_SCROLL_THUMB || type == TE_SCROLL_LINE_DOWN || type == TE_SCROLL_LINE_UP ||
           type == TE_SCROLL_PAGE_DOWN || type == TE_SCROLL_PAGE_UP;
}

// The step a press at a screen point makes of the window's bar as it stands
// now: an arrow's line, the track's page either side of the thumb, the
// thumb taken where it is; none off the bar, on a bar not shown or disabled,
// and on the track of a bar without a thumb.
std::optional<std::int32_t> StepOfPressAt(HWND window, bool horizontal, POINT screen) {
    SCROLLBARINFO info{};
    info.cbSize = sizeof info;
    if (!GetScrollBarInfo(window, horizontal ? OBJID_HSCROLL : OBJID_VSCROLL, &info)) return std::nullopt;
    if ((info.rgstate[0] & (STATE_SYSTEM_INVISIBLE | STATE_SYSTEM_UNAVAILABLE)) != 0) return std::nullopt;
    if (!PtInRect(&info.rcScrollBar, screen)) return std::nullopt;
    const int at = horizontal ? screen.x - info.rcScrollBar.left : screen.y - info.rcScrollBar.top;
    const int length = horizontal ? info.rcScrollBar.right - info.rcScrollBar.left
                                  : info.rcScrollBar.bottom - info.rcScrollBar.top;
    if (at < info.dxyLineButton) return TE_SCROLL_LINE_UP;
    if (at >= length - info.dxyLineButton) return TE_SCROLL_LINE_DOWN;
    if (info.xyThumbTop == info.xyThumbBottom) return std::nullopt;
    if (at < info.xyThumbTop) return TE_SCROLL_PAGE_UP;
    if (at >= info.xyThumbBottom) return TE_SCROLL_PAGE_DOWN;
    return TE_SCROLL_THUMB;
}

}  // namespace

// ---------------------------------------------------------------------------
// Spots
// ---------------------------------------------------------------------------
cXGrid::Followed::Followed(cXGrid* grid, int column, int row) : grid_(grid), life_(grid->lifeToken()) {
    spot.set(column, row);
    grid_->follow(&spot);
}

cXGrid::Followed::~Followed() {
    if (*life_) grid_->unfollow(&spot);
}

void cXGrid::follow(Spot* spot) {
    spot->next = spots_;
    spots_ = spot;
}

void cXGrid::unfollow(Spot* spot) {
    for (Spot** p = &spots_; *p != nullptr; p = &(*p)->next) {
        if (*p == spot) {
            *p = spot->next;
            spot->next = nullptr;
            return;
        }
    }
}

cXGrid::NewRows::NewRows(cXGrid* grid) : outer(grid->newRows_), grid_(grid), life_(grid->lifeToken()) {
    grid_->newRows_ = this;
}

cXGrid::NewRows::~NewRows() {
    if (*life_) grid_->newRows_ = outer;
}

void cXGrid::rowsShifted(int at, int n) {
    if (n == 0) return;
    changed();
    for (NewRows* added = newRows_; added != nullptr; added = added->outer) {
        std::vector<int> now;
        for (int row : added->rows) {
            if (row < at) now.push_back(row);
            else if (n > 0 || row >= at - n) now.push_back(row + n);
        }
        for (int i = 0; i < n; ++i) now.push_back(at + i);
        std::sort(now.begin(), now.end());
        added->rows = std::move(now);
    }
    auto shift = [at, n](int* row, bool* gone) {
        if (*row < at) return;
        if (n < 0 && *row < at - n) {
            if (gone != nullptr) *gone = true;
            *row = at;  // the row that now stands where it stood
        } else {
            *row += n;
        }
    };
    for (Spot* s = spots_; s != nullptr; s = s->next) shift(&s->row, &s->rowGone);
    // The current row follows its row; when it goes, the row now at its
    // place becomes current (reconcile brings it into range).
    shift(&currentRow_, &currentRowGone_);
}

void cXGrid::rowsReordered(const std::vector<int>& newOfOld) {
    changed();
    auto map = [&newOfOld](int row) {
        return row >= 0 && std::size_t(row) < newOfOld.size() ? newOfOld[std::size_t(row)] : row;
    };
    for (NewRows* added = newRows_; added != nullptr; added = added->outer) {
        for (int& row : added->rows) row = map(row);
        std::sort(added->rows.begin(), added->rows.end());
    }
    for (Spot* s = spots_; s != nullptr; s = s->next) {
        if (!s->rowGone) s->row = map(s->row);
    }
    currentRow_ = map(currentRow_);
}

void cXGrid::columnsReordered(const std::vector<int>& newOfOld) {
    changed();
    auto map = [&newOfOld](int column, bool* gone) {
        if (column < 0 || std::size_t(column) >= newOfOld.size()) return column;
        const int to = newOfOld[std::size_t(column)];
        if (to >= 0) return to;
        if (gone != nullptr) *gone = true;
        return column;
    };
    for (Spot* s = spots_; s != nullptr; s = s->next) {
        if (!s->columnGone) s->column = map(s->column, &s->columnGone);
    }
    currentColumn_ = map(currentColumn_, nullptr);
    bool gone = false;
    const int pressed = map(pressedHeader_, &gone);
    pressedHeader_ = gone ? -1 : pressed;
    gone = false;
    const int look = map(headerLook_, &gone);
    headerLook_ = gone ? -1 : look;
    gone = false;
    const int resize = map(resizeColumn_, &gone);
    if (gone && resizeColumn_ >= 0) ReleaseCapture();
    resizeColumn_ = gone ? -1 : resize;
}

// ---------------------------------------------------------------------------
// Calling out
// ---------------------------------------------------------------------------
cXGrid::Answer cXGrid::callOwner(ToolkitEvent& event) {
    const std::shared_ptr<const bool> life = lifeToken();
    const ToolkitEvent* outer = ownerEvent_;
    ownerEvent_ = &event;
    ++ownerDepth_;
    Answer answer;
    answer.result = processEvent(&event);
    if (!*life) {
        answer.alive = false;
        return answer;
    }
    --ownerDepth_;
    ownerEvent_ = outer;
    answer.detail5 = event.detail5;
    answer.detail9 = event.detail9;
    answer.detail10 = event.detail10;
    reconcile();
    return answer;
}

cXGrid::Answer cXGrid::tell(int code, int column, int row, std::intptr_t pointer, int detail10, int keyState,
                            int detail2) {
    ToolkitEvent e(this, TE_NOTIFY, getWindow());
    e.detail5 = code;
    e.detail2 = detail2;
    e.detail3 = e.detail6 = column;
    e.detail1 = row;
    e.detail7 = row;
    e.detail8 = pointer;
    e.detail10 = detail10;
    e.keyState = keyState;
    return callOwner(e);
}

cXGrid::Answer cXGrid::act(int row, int column, int doubleClick, int rightButton, int keyState) {
    ToolkitEvent e(this, TE_ACTION, getWindow());
    e.detail1 = row;
    e.detail3 = column;
    e.detail2 = doubleClick;
    e.detail4 = rightButton;
    e.detail5 = 1;
    e.keyState = keyState;
    return callOwner(e);
}

int cXGrid::notifyOwner(int code, int column, int row, std::intptr_t pointer, int detail10, int* answer10,
                        int* answer9, int keyState, int detail2) {
    const Answer a = tell(code, column, row, pointer, detail10, keyState, detail2);
    if (a.alive && answer10 != nullptr) *answer10 = a.detail10;
    if (a.alive && answer9 != nullptr) *answer9 = a.detail9;
    return a.result;
}

int cXGrid::sendGridEvent(ToolkitEvent* event) {
    if (event == nullptr) return 0;
    if (event->type != TE_NOTIFY) return callOwner(*event).result;
    // The cell setters recognise a change to the cell of this notification,
    // wherever the owner moves that cell meanwhile.
    const int outerCode = eventCode_;
    const Spot outerCell = event_;
    eventCode_ = event->detail5;
    event_.set(event->detail3, event->detail1);
    const Answer a = callOwner(*event);
    if (!a.alive) return a.result;
    eventCode_ = outerCode;
    event_.set(outerCell.column, outerCell.row);
    return a.result;
}

void cXGrid::reconcile() {
    // The current cell names a cell whenever there are rows.
    const int columns = std::max(columnCount_, 1);
    if (currentColumn_ < 0 || currentColumn_ >= columns) currentColumn_ = std::clamp(currentColumn_, 0, columns - 1);
    if (rowCount_ > 0 && (currentRow_ < 0 || currentRow_ >= rowCount_)) {
        currentRow_ = std::clamp(currentRow_, 0, rowCount_ - 1);
        changed();
    }

    // Under multiple selection a current row outside a selection that is
    // left moves onto its first row: the row that shows highlighted is the
    // row that keys and F2 act on (one selected row shows as the current
    // cell).  Nothing is selected on the grid's own account: a current row
    // that went takes nothing into the set.
    if ((style_ & GS_MULTISELECT) && rowCount_ > 0) {
        selected_.reserve(rowCount_);
        if (!selected_.test(currentRow_)) {
            const int first = selected_.nthSet(0);
            if (first >= 0 && first < rowCount_) {
                currentRow_ = first;
                invalidateRow(currentRow_);
                changed();
            }
        }
    }
    // An edit whose row or column went ends; its editors go at settle.
    if (editOpen() && (edit_.gone() || !validCell(edit_.column, edit_.row))) {
        edit_.set(-1, -1);
        keyStartedEdit_ = charStartsEdit_ = false;
        changed();
    }
    if (pressedHeader_ >= columnCount_) pressedHeader_ = headerLook_ = -1;
    if (resizeColumn_ >= columnCount_) {
        ReleaseCapture();
        resizeColumn_ = -1;
    }
    if (sortColumn_ >= columnCount_) {
        sortColumn_ = -1;
        rowOrder_.clear();
    }
}

// ---------------------------------------------------------------------------
// Entries and settling
// ---------------------------------------------------------------------------
cXGrid::Entry::Entry(cXGrid* grid, Kind kind) : grid_(grid), life_(grid->lifeToken()) {
    if (grid_->entryDepth_++ == 0) {
        grid_->readEntry_ = kind == kRead;
        grid_->readGeneration_ = grid_->generation_;
    }
}

cXGrid::Entry::~Entry() {
    if (!*life_) return;
    if (--grid_->entryDepth_ > 0) return;
    if (grid_->readEntry_) grid_->settleLater();
    else grid_->settle();
}

void cXGrid::settleLater() {
    readEntry_ = false;
    // Without a window no loop comes back to it.
    if (!isCreated()) {
        settle();
        return;
    }
    reconcile();
    const bool pending = generation_ != readGeneration_ || redrawPending_ || !requests_.empty() ||
                         !heldInput_.empty() || currentRowGone_ || focusLeftEdit_;
    if (pending && !afterPaintWaiting_) {
        SetTimer(getWindow(), kAfterPaintTimer, 0, nullptr);
        afterPaintWaiting_ = true;
    }
}

void cXGrid::settle() {
    if (paintEntry_) {
        // Whatever this would make invalid now the window procedure would
        // validate with the paint: it waits for the paint to be dispatched.
        paintEntry_ = false;
        if (redrawPending_) {
            // Asked for while painting: made invalid then, validated with the paint.
            redrawPending_ = false;
            repaintAfterPaint_ = true;
        }
        if ((generation_ != paintGeneration_ || repaintAfterPaint_ || !requests_.empty() || !heldInput_.empty() ||
             focusLeftEdit_) &&
            isCreated()) {
            SetTimer(getWindow(), kAfterPaintTimer, 0, nullptr);
            afterPaintWaiting_ = true;
        }
        return;
    }
    const std::shared_ptr<const bool> life = lifeToken();
    // Owner code run from here (notifications of the work below) is part of
    // this settling: the operations it calls do not settle on their own.
    entryDepth_ = 1;
    int replays = 0;
    for (int round = 0; round < kSettleRounds; ++round) {
        reconcile();
        if (currentRowGone_) {
            // Drawn once the rows have moved on screen: an update region
            // made before they moved would move with them.
            currentRowGone_ = false;
            invalidateRow(currentRow_);
        }
        if (headerCurrent_.rowGone || headerCurrent_.row != currentRow_) {
            // The row headers show which row is current.
            if ((style_ & GS_ROWHEADER) && isCreated()) {
                for (int row : {headerCurrent_.rowGone ? -1 : headerCurrent_.row, currentRow_}) {
                    RECT r = getCellRect(-1, row);
                    if (row >= 0 && r.top >= 0) invalidate(&r);
                }
            }
            headerCurrent_.set(-1, currentRow_);
        }
        // Under multiple selection one selected row shows its current cell
        // highlighted, several show whole: when the count crosses one, the
        // selected rows look otherwise.
        const bool single = (style_ & GS_MULTISELECT) != 0 && selected_.count() == 1;
        if (single != singleSelection_) {
            singleSelection_ = single;
            for (int row : selectedRows()) invalidateRow(row);
        }
        dropOrphanEditors();
        if (applyRequest()) {
            if (!*life) return;
            continue;
        }
        if (placeEditor()) {
            if (!*life) return;
            continue;
        }
        // The repaint asked for is done before the held input, as it would
        // be before the same input came from the queue: what the owner does
        // while the grid paints comes first either way.  One before held
        // input counts with the replays, not the rounds, which many held
        // gestures each asking for one would use up.
        if (redrawPending_ && isCreated() && !painting_) {
            redrawPending_ = false;
            UpdateWindow(getWindow());
            if (!*life) return;
            if (!heldInput_.empty() && replays < kMaxReplays) {
                ++replays;
                --round;
            }
            continue;
        }
        // The user's held input, against the state the work above left; its
        // own work is settled before the next.
        if (replays < kMaxReplays && replayInput()) {
            if (!*life) return;
            ++replays;
            --round;
            continue;
        }
        break;
    }
    reconcile();
    dropOrphanEditors();
    if (ownerDepth_ == 0) takeFocusBack();
    // What an owner kept asking for past the rounds is dropped.
    while (!requests_.empty()) {
        unfollow(&requests_.front()->cell);
        requests_.erase(requests_.begin());
    }
    for (const ToolkitEvent& dropped : heldInput_) SayDropped(dropped);
    heldInput_.clear();
    droppingGesture_ = false;
    entryDepth_ = 0;
}

bool cXGrid::holdInput(ToolkitEvent* event) {
    if (ownerDepth_ == 0 || typingHeld_) return false;
    switch (event->type) {
        case TE_KEY_DOWN:
        case TE_KEY_UP:
        case TE_KEY_CHAR:
        case TE_MOUSE_DOWN:
        case TE_MOUSE_UP:
        case TE_MOUSE_DRAG:
        case TE_MOUSE_WHEEL:
        case TE_SCROLL_THUMB:
        case TE_SCROLL_LINE_DOWN:
        case TE_SCROLL_LINE_UP:
        case TE_SCROLL_PAGE_DOWN:
        case TE_SCROLL_PAGE_UP:
        case TE_SCROLL_PRESS: break;
        default: return false;
    }
    const bool mine = event->source == this || (textEditor_ != nullptr && event->source == textEditor_.get()) ||
                      (choiceEditor_ != nullptr && event->source == choiceEditor_.get());
    if (!mine) return false;
    // A key (its down, character and up) or a press (down, moves, up) is held
    // or dropped whole: one begun under the bound keeps the rest of its
    // events past it, one begun beyond it loses them with the one beep that
    // says it, so that what the user loses is what the beeps count.
    const bool starts = event->type == TE_KEY_DOWN || event->type == TE_MOUSE_DOWN || event->type == TE_SCROLL_PRESS;
    if (starts) droppingGesture_ = heldInput_.size() >= kMaxHeldInput;
    if (starts ? !droppingGesture_ : !droppingGesture_ && heldInput_.size() < kMaxHeldGesture) {
        heldInput_.push_back(*event);
    } else if (starts || !droppingGesture_) {
        SayDropped(*event);
    }
    event->consumed = 1;
    return true;
}

bool cXGrid::replayInput() {
    if (heldInput_.empty() || ownerDepth_ > 0) return false;
    ToolkitEvent event = heldInput_.front();
    heldInput_.pop_front();
    // Input of an editor that closed meanwhile, or of a grid whose window
    // went, goes nowhere.
    cXComponent* editor = nullptr;
    if (textEditor_ != nullptr && event.source == textEditor_.get()) editor = textEditor_.get();
    if (choiceEditor_ != nullptr && event.source == choiceEditor_.get()) editor = choiceEditor_.get();
    if (!isCreated() || (event.source != this && editor == nullptr)) return true;
    // A step a bar made while the owner was being told (a held press
    // repeating, a thumb dragged) whose bar the owner has since taken away
    // (the rows now fit) scrolls nothing and ends no edit.
    if (event.source == this && IsScrollStep(event.type)) {
        const LONG bar = event.detail4 != 0 ? WS_HSCROLL : WS_VSCROLL;
        if ((GetWindowLongA(getWindow(), GWL_STYLE) & bar) == 0) return true;
    }
    // A press on a scroll bar is judged against the bar as it stands now, as
    // the same press from the queue would be: it may land on no bar (taken
    // away, or not yet back), or on another part of it (the thumb moved),
    // which is the thumb taken where it stands.  The bar's own tracking
    // takes the release that follows a press it steps for.
    if (event.source == this && event.type == TE_SCROLL_PRESS) {
        const bool horizontal = event.detail4 != 0;
        const std::optional<std::int32_t> step =
            StepOfPressAt(getWindow(), horizontal, POINT{event.detail3, event.detail1});
        if (!step) return true;
        if (!heldInput_.empty() && heldInput_.front().source == this && heldInput_.front().type == TE_MOUSE_UP) {
            heldInput_.pop_front();
        }
        event.type = *step;
        event.detail1 = 0;
        event.detail3 = *step == TE_SCROLL_THUMB ? GetScrollPos(getWindow(), horizontal ? SB_HORZ : SB_VERT) : 0;
    }
    event.consumed = 0;
    // An editor's input goes to the editor, as it would have then: typed
    // at its caret, Tab moving to the next cell.  A wheel notch goes to its
    // window as it came, which leaves it to the grid.
    if (editor != nullptr && event.type == TE_MOUSE_WHEEL) replayWheel(editor, event);
    else if (editor != nullptr && editor == choiceEditor_.get()) replayToChoice(event);
    else if (editor != nullptr) editor->processEvent(&event);
    else processEvent(&event);
    return true;
}

void cXGrid::replayWheel(cXComponent* editor, const ToolkitEvent& event) {
    const HWND window = editor->getWindow();
    if (window == 0) return;
    // detail3 and detail1 hold the notch's screen point, detail4 its wParam.
    SendMessageA(window, WM_MOUSEWHEEL, WPARAM(std::uint32_t(event.detail4)),
                 MAKELPARAM(WORD(SHORT(event.detail3)), WORD(SHORT(event.detail1))));
}

bool cXGrid::typeHeldIntoEditor() {
    const Entry entry(this);
    typingHeld_ = true;
    while (!heldInput_.empty() && editOpen()) {
        ToolkitEvent event = heldInput_.front();
        const bool text = textEditor_ != nullptr && event.source == textEditor_.get();
        const bool choice = choiceEditor_ != nullptr && event.source == choiceEditor_.get();
        if (!text && !choice) break;
        heldInput_.pop_front();
        event.consumed = 0;
        cXComponent* editor = choice ? static_cast<cXComponent*>(choiceEditor_.get()) : textEditor_.get();
        if (event.type == TE_MOUSE_WHEEL) replayWheel(editor, event);
        else if (choice) replayToChoice(event);
        else textEditor_->processEvent(&event);
        if (!entry.alive()) return false;
    }
    typingHeld_ = false;
    return true;
}

void cXGrid::replayToChoice(const ToolkitEvent& event) {
    // The combo box types and moves by its own window procedure, which the
    // Choice hands its keys to: a key goes to it as the message it came in.
    UINT message = 0;
    switch (event.type) {
        case TE_KEY_DOWN: message = WM_KEYDOWN; break;
        case TE_KEY_UP: message = WM_KEYUP; break;
        case TE_KEY_CHAR: message = WM_CHAR; break;
        default: {
            ToolkitEvent copy = event;
            choiceEditor_->processEvent(&copy);
            return;
        }
    }
    const HWND box = choiceEditor_->getWindow();
    if (box != 0) SendMessageA(box, message, WPARAM(std::uint32_t(event.detail1)), LPARAM(event.detail3));
}

bool cXGrid::focusInBox() const {
    const HWND focus = GetFocus();
    const HWND w = getWindow();
    if (w == 0) return false;
    const HWND frame = GetAncestor(w, GA_ROOT);
    // A box's loop disables the frame first, which takes the focus from it.
    if (focus == 0) return !IsWindowEnabled(frame);
    const HWND root = GetAncestor(focus, GA_ROOT);
    if (root == frame) return false;
    // Whoever owns the box (nothing, another window of the program): it is
    // a box while its loop runs.
    if (zl::InModalWindow(focus)) return true;
    for (HWND owner = GetWindow(root, GW_OWNER); owner != 0; owner = GetWindow(owner, GW_OWNER)) {
        if (owner == frame) return true;
    }
    return false;
}

bool cXGrid::focusOutside() const {
    const HWND focus = GetFocus();
    const HWND w = getWindow();
    // The frame the grid lies in holds the focus only for want of another
    // window (a box that closed gave it back there).
    return focus != 0 && w != 0 && focus != w && !IsChild(w, focus) && focus != GetAncestor(w, GA_ROOT);
}

void cXGrid::takeFocusBack() {
    if (!focusLeftEdit_) return;
    cXComponent* editor = textEditor_ != nullptr ? static_cast<cXComponent*>(textEditor_.get())
                                                 : static_cast<cXComponent*>(choiceEditor_.get());
    if (!editOpen() || editor == nullptr || !isCreated()) {
        focusLeftEdit_ = false;
        return;
    }
    // While the window it went to keeps it (the box is still up, or the user
    // went on in another control), the edit waits; so it does while its
    // frame is disabled under a box.
    if (focusOutside()) return;
    const HWND focus = GetFocus();
    if (focus == 0 || focus == GetAncestor(getWindow(), GA_ROOT)) {
        // Given back, the editor goes on where it was.
        const HWND window = editor->getWindow();
        if (window == 0) return;
        zl::GiveFocusBack(window);
        if (GetFocus() != window) return;
    }
    focusLeftEdit_ = false;
}

bool cXGrid::applyRequest() {
    if (requests_.empty()) return false;
    std::unique_ptr<Request> r = std::move(requests_.front());
    requests_.erase(requests_.begin());
    unfollow(&r->cell);
    if (!r->start) {
        endEditNow(r->commit);
        return true;
    }
    // A cell that went while the request waited is not edited.
    if (r->cell.gone()) return true;
    startEditNow(r->cell.column, r->cell.row);
    return true;
}

void cXGrid::dropOrphanEditors() {
    if (editOpen() || editing_) return;
    if (textEditor_ == nullptr && choiceEditor_ == nullptr) return;
    const HWND focus = GetFocus();
    const bool hadFocus = focus != 0 && ((textEditor_ != nullptr && focus == textEditor_->getWindow()) ||
                                         (choiceEditor_ != nullptr && (focus == choiceEditor_->getWindow() ||
                                                                        IsChild(choiceEditor_->getOuterWindow(), focus))));
    textEditor_.reset();
    if (choiceEditor_ != nullptr) {
        choiceEditor_->setVisible(0);
        retiredChoice_ = std::move(choiceEditor_);
    }
    if (hadFocus && isCreated()) requestFocus();
}

bool cXGrid::placeEditor() {
    if (!editOpen() || editing_) return false;
    cXComponent* editor = textEditor_ != nullptr ? static_cast<cXComponent*>(textEditor_.get())
                                                 : static_cast<cXComponent*>(choiceEditor_.get());
    if (editor == nullptr || !isCreated()) return false;
    const RECT r = getCellRect(edit_.column, edit_.row);
    if (r.top < 0) {
        // Its cell left the screen: like any scroll, that ends the edit.
        endEditNow(true);
        return true;
    }
    const int height = choiceEditor_ != nullptr ? r.bottom - r.top + 100 : r.bottom - r.top - 1;
    const int width = r.right - r.left - 1;
    RECT now = editor->getWindowRect();
    POINT origin{now.left, now.top};
    ScreenToClient(getWindow(), &origin);
    const bool choiceHeight = choiceEditor_ != nullptr;  // its window is the closed box's height
    if (origin.x != r.left || origin.y != r.top || now.right - now.left != width ||
        (!choiceHeight && now.bottom - now.top != height)) {
        editor->moveWindow(r.left, r.top, width, height, 1);
    }
    return false;
}

// ---------------------------------------------------------------------------
// Edits asked for by the owner
// ---------------------------------------------------------------------------
bool cXGrid::startEdit(int column, int row) {
    if (ownerDepth_ > 0) {
        // Told of something, the owner asks for an edit: it is opened once
        // the grid has finished, on the cell named here wherever it is then.
        ++requestsMade_;
        if (requests_.size() >= kMaxRequests) return false;
        auto r = std::make_unique<Request>();
        r->start = true;
        r->cell.set(column, row);
        follow(&r->cell);
        requests_.push_back(std::move(r));
        return validCell(column, row) && isColumnEditable(column);
    }
    const Entry entry(this);
    return startEditNow(column, row);
}

void cXGrid::endEdit(bool commit) {
    if (ownerDepth_ > 0) {
        ++requestsMade_;
        if (requests_.size() >= kMaxRequests) return;
        auto r = std::make_unique<Request>();
        r->start = false;
        r->commit = commit;
        follow(&r->cell);
        requests_.push_back(std::move(r));
        return;
    }
    const Entry entry(this);
    endEditNow(commit);
}

}  // namespace toolkit
