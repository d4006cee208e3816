// Stateful fuzz target of the grid under an owner that acts on what it
// hears.
//
// The input is a script.  Its first bytes choose the grid: stored or
// virtual, with or without hidable rows (0x4000), row selection (0x200) or
// multiple selection (0x8000), a row header, the second-click edit, owner
// draw, a choice editor for text cells, the columns and the rows, and
// whether the grid lies in the program's main window or in a tool window
// the main window owns.  The rest
// are steps: user actions posted through the message loop to the grid in a
// real window (clicks on cells, headers and borders, double clicks, keys,
// typed characters, the wheel, scroll-bar drags), and owner reactions,
// either carried out at once or performed inside whichever notification
// comes next (rows inserted or deleted, the current row deleted, columns
// moved, rows and columns hidden or shown, sorting, a virtual grid's row
// count changed, dataChanged, a new font, autoSizeColumns, refresh,
// startEdit, endEdit, a commit refused, the columns removed, the style
// changed, the grid deleted, a message box or an input box shown, a
// Yes/No box with No as its default answered with the user's Return while
// characters typed before it took the focus wait for the editor).  Several
// reactions may fire in one notification, and a reaction may arm the next
// one for the notification its own request sets off.  A box an owner shows
// runs its own loop: the input still queued for the grid (clicks, presses on
// its scroll bars, keys, characters and wheel notches, to the grid or to the
// window that had the focus, that the script posts as the box comes, queued
// before its loop begins; none when the box came while the user held the
// mouse in a drag, and no key after a click or a key, even one queued for an
// earlier box of the same step, which go where it put the focus) is
// dispatched there, and the box is answered after it.  MessageBoxA is owned by the
// grid's frame, by the main window, by nothing, by another window of the
// program (shown, hidden or disabled), by a popup of the frame (shown, or
// hidden and going while the box is up); or the program asks with a dialog
// of its own, owned by nothing or by another window.  A reaction waiting
// for the next notification does not fire in those the grid's painting
// brings while a box shown inside a notification is up: without the box
// the grid paints only once the owner has returned.
//
// After every step it checks what the grid promises its owner:
// - no crash and no sanitizer report, and each step returns within a second;
// - the user's Return answers a box over an open edit with its default button
//   (unless the box went first, unanswered, with the box it is owned by, whose
//   owner went while they were up); what was typed for the editor before the
//   box took the focus reaches it only once the owner has returned from the
//   notification it showed the box in, an edit the box left open has the focus
//   again, and its editor holds what the same characters typed without the box
//   make of it (a copy of the editor as the box came is typed into), for the
//   boxes over an edit that ask and for those whose loop is given only
//   characters for the editor, in a step with one such box;
// - an open editor lies over the cell being edited, which is the cell the
//   owner heard begin; commits and cancels name that cell;
// - the current cell names a cell, is selected, and the selection's own
//   queries agree; under multiple selection the current row is selected
//   while any row is;
// - every cell holds what the owner's model says: a committed value lands
//   in the cell it was typed for (or nowhere when that row went), no other
//   cell changes;
// - the row count, the visible rows and the scroll ranges agree with the
//   model; and now and then, that the screen is what a full repaint draws.
// And a script in which the owner asked with a box is run a second time
// without its boxes (what each box's loop was given posted to the grid all
// the same, and a drag that a box disabling the frame ended ended there all
// the same): both runs end alike, in the owner's values, the rows and
// columns, the open edit and its editor's text, the current cell, the
// selection, the focus and the first row shown, whatever the box's loop got.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/commctrl.h"
#include "platform/gdi.h"
#include "platform/messages.h"
#include "platform/oleauto.h"
#include "platform/owners.h"
#include "platform/windows.h"
#include "testsupport/message_pump.h"
#include "testsupport/yes_no_dialog.h"
#include "toolkit/choice.h"
#include "toolkit/dialogs.h"
#include "toolkit/edit2.h"
#include "toolkit/grid.h"

namespace {

using namespace toolkit;
namespace input = zl::input;

// GRID_FUZZ_TRACE=1 prints every step, reaction and notification of a run.
bool Tracing() {
    static const bool on = std::getenv("GRID_FUZZ_TRACE") != nullptr;
    return on;
}

#define TRACE(...)                                      \
    do {                                                \
        if (Tracing()) std::fprintf(stderr, __VA_ARGS__); \
    } while (0)

[[noreturn]] void Fail(const char* what, long a = 0, long b = 0) {
    std::fprintf(stderr, "grid fuzz: %s (%ld, %ld)\n", what, a, b);
    std::abort();
}

// ---------------------------------------------------------------------------
// The script
// ---------------------------------------------------------------------------
class Script {
public:
    Script(const std::uint8_t* data, std::size_t size) : p_(data), end_(data + size) {}
    bool more() const { return p_ < end_; }
    int byte() { return p_ < end_ ? *p_++ : 0; }

private:
    const std::uint8_t* p_;
    const std::uint8_t* end_;
};

// ---------------------------------------------------------------------------
// The owner's model
// ---------------------------------------------------------------------------
constexpr int kKinds[] = {kCellText, kCellLong, kCellDouble, kCellBool, kCellLatitude, kCellText, kCellLong, kCellText};

struct Value {
    std::string text;
    std::int32_t number = 0;
    double real = 0.0;
    bool operator==(const Value& o) const { return text == o.text && number == o.number && real == o.real; }
};

// A value in a VARIANT as the owner hands it to the grid (a bool as VT_BOOL
// when `asBool`, else as a number).
void Put(VARIANT* out, int kind, const Value& v, bool asBool) {
    VariantClear(out);
    switch (kind) {
        case kCellText:
            out->vt = VT_BSTR;
            out->bstrVal = zl::Bstr::FromAnsi(v.text).Detach();
            break;
        case kCellLong:
        case kCellBool:
            if (kind == kCellBool && asBool) {
                out->vt = VT_BOOL;
                out->boolVal = v.number != 0 ? VARIANT_TRUE : VARIANT_FALSE;
            } else {
                out->vt = VT_I4;
                out->lVal = v.number;
            }
            break;
        default:
            out->vt = VT_R8;
            out->dblVal = v.real;
            break;
    }
}

struct Row {
    int id = 0;
    bool hidden = false;
    std::vector<Value> cells;  // by column descriptor
    bool operator==(const Row& o) const { return id == o.id && hidden == o.hidden && cells == o.cells; }
};

constexpr int kRowHeight = 22;  // the test font's 16 pixels + 6
constexpr int kColumnWidth = 80;

enum Reaction {
    kInsertRow,
    kDeleteRow,
    kDeleteCurrentRow,
    kMoveColumn,
    kHideShowRow,
    kHideShowColumn,
    kSort,
    kChangeRowCount,
    kDataChanged,
    kFont,
    kAutoSize,
    kRefresh,
    kStartEdit,
    kEndEdit,
    kRefuseCommit,
    kDeleteGrid,
    kScrollTo,
    kSelectCell,
    kToggleStyle,
    kRemoveColumns,
    kSetCurrentCell,
    kRefuseEdit,
    kInsertRows,
    kEnsureVisible,
    kMessageBox,
    kInputBox,
    kAskOverEdit,
    kReactionCount
};

// A reaction waiting for the next notification; `chain`: once done it arms
// the next reaction of the script for the notification after it.
struct Armed {
    int reaction = 0, a = 0, b = 0;
    bool chain = false;
};

class Session;
HWND Host();
HWND ToolWindow();

// The owner MessageBoxA is given: the grid's window (its frame), nothing
// (a box modal to its task), another top-level window of the program (shown,
// hidden or disabled), a hidden popup of the frame destroyed while the box
// is up (the box going with it, unanswered), a popup of the frame left up,
// or the program's main window (the frame, unless the grid lies in a tool
// window the main window owns); or, in place of MessageBoxA, a dialog of
// the program's own asking Yes or No (No the default), owned by nothing
// (modal to the thread) or by another window.
enum BoxOwner {
    kOwnedByFrame,
    kOwnedByNothing,
    kOwnedByShown,
    kOwnedByHidden,
    kOwnedByDisabled,
    kOwnerDestroyed,
    kOwnedByPopup,
    kOwnedByMain,
    kDialogByNothing,
    kDialogByAnother,
};
constexpr int kBoxOwners = 10;

// An open text editor as a box comes over it, for the run without the box:
// what characters typed into it as it stands make of its text (nothing to
// compare when a copy cannot take its caret as it stands).
class EditorCopy {
public:
    explicit EditorCopy(const cXEdit2& e)
        : kind_(e.getKind()), picture_(e.getPicture().c_str()), maxLength_(e.getMaxLength()),
          insert_(e.getInsertMode()), text_(e.getText().c_str()), caret_(e.getCaret()), selection_(e.getSelection()) {}
    std::optional<std::string> typed(const std::string& chars) const {
        cXEdit2 alone(maxLength_);
        alone.setKind(kind_, picture_.c_str());
        alone.setMaxLength(maxLength_);
        alone.setInsertMode(insert_);
        alone.setText(text_.c_str());
        alone.setCaret(caret_, selection_);
        if (alone.getCaret() != caret_ || alone.getSelection() != selection_) return std::nullopt;
        for (char c : chars) alone.typeChar(c);
        return std::string(alone.getText().c_str());
    }

private:
    int kind_;
    std::string picture_;
    int maxLength_, insert_;
    std::string text_;
    int caret_, selection_;
};

// The grid's parent: it hears everything the grid does not handle.
class Owner : public cXComponent {
public:
    int processEvent(ToolkitEvent* e) override;
    Session* session = nullptr;
};

// Where a run ends: the owner's model and the grid's state over it, each
// named by identity (columns by descriptor, rows by id), so that a run with
// the owner's boxes and the same run without them compare.
struct End {
    bool alive = false;
    std::vector<int> columns;          // descriptors in display order
    std::vector<int> hiddenColumns;    // descriptors
    std::vector<int> rows;             // ids in display order
    std::map<int, Row> model;          // by id
    std::pair<int, int> current{-1, -1};
    std::vector<int> selected;         // ids
    std::pair<int, int> edit{-1, -1};  // the open edit's cell
    std::string editor;                // what its editor holds
    int focus = 0;                     // 0 elsewhere, 1 the grid, 2 its editor
    int position = 0;                  // the first row shown
    int steps = 0;
};

class Session {
public:
    // `boxes`: the owner's boxes are shown; without them the input queued
    // for the grid while one would be up is posted as the box's loop would
    // have dispatched it (a box closing paints nothing of the grid again).
    Session(HWND host, Script& script, bool boxes) : host_(host), script_(script), showBoxes_(boxes) {}
    ~Session() { deleteGrid(); }

    void run();
    int answer(ToolkitEvent& e);
    // Boxes the owner asked the user with (shown or passed by).
    int boxCases() const { return boxCases_; }
    End end();

private:
    // ---- set-up ----
    void build();
    Value valueFor(int kind, int id, int descriptor) const;
    void addColumns();
    void fillStoredRow(int row, const Row& r);
    int appendModelRow();

    // ---- the grid's rows by identity ----
    int rowCount() const { return virtual_ ? int(rows_.size()) : int(stored_.size()); }
    int descriptorAt(int position) const;
    int positionOf(int descriptor) const { return grid_->findColumn(name(descriptor).c_str()); }
    static std::string name(int descriptor) { return "c" + std::to_string(descriptor); }
    // The identity of the row at a display position (-1 when there is none).
    int idAt(int row);
    // The same while a virtual row is being deleted: until the grid has
    // taken it out, the grid's rows from it on stand one before the model's.
    int idWhileDeleting(int row);
    Row* rowById(int id);

    // ---- steps ----
    void step();
    void userAction(int op);
    void react(int reaction, int a, int b);
    void fireArmed();
    Armed readArmed(bool chain);
    // The owner asks the user: a box whose loop dispatches the input the
    // script queues for the grid meanwhile, then takes its answer.
    void openBox(bool inputBox, int a, int b);
    // The owner asks "Discard the changes?" (Yes, No as the default) in one
    // of three boxes while an edit may be open; the user answers with Return
    // after characters typed for the editor before the box came up.
    void askOverEdit(int a, int b);
    int showBox(int kind, int style);
    // The run without the box (of `kind`, as showBox): what its loop would
    // have been given is posted.
    int passBox(int kind);
    void postQueuedInput(int count);
    // The characters typed before a box answered by Return, for the text
    // editor that had the focus as the box came (none when it had not: the
    // user's keys go to the window with the focus).
    template <class P>
    void postTypedForEditor(const P& p) {
        if (grid_ == nullptr || grid_->textEditor() == nullptr || grid_->textEditor()->getWindow() != p.focus) return;
        for (char c : p.typed) PostMessageA(p.focus, WM_CHAR, WPARAM(std::uint8_t(c)), 1);
    }
    // A box of the kind that disables the grid's frame.
    bool disablesFrame(int kind, int owner) const;
    void pump();
    void deleteGrid();

    // ---- checks ----
    void check(bool screen);
    void checkEditor();
    void checkSelection();
    void checkCells();
    void checkCounts();

    HWND host_;
    Script& script_;
    const bool showBoxes_;
    int boxCases_ = 0;
    Owner owner_;
    cXGrid* grid_ = nullptr;
    bool virtual_ = false;
    bool hiding_ = false;
    bool multi_ = false;
    bool choice_ = false;
    bool ownerDraw_ = false;
    unsigned style_ = 0;
    std::vector<int> kinds_;          // by descriptor
    std::vector<Row> rows_;           // the virtual grid's rows in display order
    std::map<int, Row> stored_;       // the stored grid's rows by identity
    int nextId_ = 1;
    int fontSize_ = 16;
    // The reactions waiting for the next notification.
    std::vector<Armed> armed_;
    // The boxes being shown, innermost last: the input each dispatches and
    // its answer.
    struct Pending {
        int queued;
        WPARAM answer;
        // Answered by the user's Return, after these characters typed for
        // the editor.
        bool byReturn = false;
        std::string typed;
        // The window that had the focus as the box came.
        HWND focus = GetFocus();
        // The user held the mouse in a drag as the box came (a scroll-bar
        // thumb): his hand was on it, so nothing else he did waits for the
        // box, and the box, which ends the drag, is no drag of its own to
        // take what would be.
        bool dragging = GetCapture() != 0;
        // Who owns MessageBoxA (BoxOwner).
        int owner = 0;
        // The top-level window the box is to be owned by (0: none), and
        // whether its hook has run.
        HWND ownerWindow = 0;
        bool shown = false;
    };
    std::vector<Pending> boxes_;
    bool refuseNextCommit_ = false;
    bool refuseNextEdit_ = false;
    bool checking_ = false;
    // The cell the owner heard an edit begin for: {descriptor, row id}.
    std::pair<int, int> editCell_{-1, -1};
    int steps_ = 0;
    // Notifications being answered (the owner is inside one while > 0).
    int notifying_ = 0;
    // Boxes up that the owner showed inside a notification: what the grid's
    // painting brings meanwhile, it hears only once the owner has returned
    // without them.
    int boxesInsideNotification_ = 0;
    // The grid lies in a tool window the main window owns.
    bool inToolWindow_ = false;
    // A box over an open text edit left it open: its editor has the focus
    // at the next check, and holds what the characters typed for it before
    // the box make of it when typed without a box.
    cXEdit2* leftOpen_ = nullptr;
    // An earlier box of this step left an expectation of the editor: the
    // characters typed for it may still be held for the editor (a box shown
    // inside a notification gives them only once the owner has returned), so
    // a copy of the editor taken as a later box comes lacks them, and the
    // earlier expectation lacks what is typed for the later box: neither
    // stands, and the step checks no editor text.
    bool EditorExpectationPending() const { return leftOpen_ != nullptr || editorTextUnknown_; }
    void ForgetEditorExpectation() {
        withoutBox_.reset();
        editorTextUnknown_ = true;
    }
    bool editorTextUnknown_ = false;
    std::optional<std::string> withoutBox_;
    // Edits heard begin, so far and when the box left the edit open: the
    // editor compared is that edit's, not one opened after it.
    int editsBegun_ = 0;
    int leftOpenBegun_ = 0;
    // Characters the user typed, so far and when the box closed: those typed
    // after it (in the same step) are no part of the run without the box.
    int userChars_ = 0;
    int leftOpenChars_ = 0;
    // What the boxes' loops were given for the grid: characters for its
    // editor, and whether anything else.
    std::string queuedChars_;
    bool queuedOther_ = false;
    // A box of this step queued input that moves the focus (a click, a
    // press on a scroll bar, a key): the queue is drained only at the
    // step's end.
    bool focusMovedThisStep_ = false;
    // A virtual row being deleted: gone from the model, not yet from the grid
    // while the grid still has the rows it had as the deletion began (one
    // more than the owner's, or more still while a smaller count the owner
    // told it of waits).
    int deletingRow_ = -1;
    int deletingId_ = -1;
    int deletingGridRows_ = -1;
};

int Owner::processEvent(ToolkitEvent* e) {
    if (session != nullptr && e != nullptr && (e->type == TE_NOTIFY || e->type == TE_ACTION)) {
        const int a = session->answer(*e);
        if (a != 0) return a;
    }
    return cXComponent::processEvent(e);
}

// ---------------------------------------------------------------------------
// Set-up
// ---------------------------------------------------------------------------
Value Session::valueFor(int kind, int id, int descriptor) const {
    Value v;
    switch (kind) {
        case kCellText: v.text = std::string(1, char('a' + descriptor)) + std::to_string(id); break;
        case kCellLong: v.number = id * 7 - 20 + descriptor; break;
        case kCellBool: v.number = (id + descriptor) % 2; break;
        case kCellDouble: v.real = id * 1.5 - 3.25; break;
        default: v.real = double((id * 13) % 170) - 85.0 + 0.5; break;  // a latitude
    }
    return v;
}

void Session::addColumns() {
    for (std::size_t d = 0; d < kinds_.size(); ++d) {
        // The last column of three or more is not editable.
        const int editable = d + 1 == kinds_.size() && kinds_.size() >= 3 ? 0 : 1;
        grid_->addColumnAndRefresh(name(int(d)).c_str(), nullptr, kinds_[d], 1, nullptr, editable);
        grid_->setColumnWidth(int(d), kColumnWidth);
    }
}

// Writes a stored row's cells; the identity rides in the user data of
// column c0 (negative, so it never limits what may be typed).
void Session::fillStoredRow(int row, const Row& r) {
    for (std::size_t d = 0; d < kinds_.size(); ++d) {
        const int position = positionOf(int(d));
        const int user = d == 0 ? -r.id : 0;
        const Value& v = r.cells[d];
        switch (kinds_[d]) {
            case kCellText: grid_->setCellText(position, row, v.text.c_str(), user); break;
            case kCellLong:
            case kCellBool: grid_->setCellLong(position, row, v.number, user); break;
            default: grid_->setCellDouble(position, row, v.real, user); break;
        }
    }
}

void Session::build() {
    const int config = script_.byte();
    virtual_ = (config & 1) != 0;
    hiding_ = (config & 2) != 0;
    const int selection = (config >> 2) & 3;
    multi_ = selection >= 2;
    choice_ = (config & 0x80) != 0;
    ownerDraw_ = (config & 0x40) != 0;
    style_ = (hiding_ ? GS_HIDING : 0) | (selection == 1 ? GS_ROWSELECT : 0) | (multi_ ? GS_MULTISELECT : 0) |
             ((config & 0x10) ? GS_ROWHEADER : 0) | ((config & 0x20) ? GS_EDITONSECONDCLICK : 0) |
             (ownerDraw_ ? GS_OWNERDRAW : 0);
    const int shape = script_.byte();
    const int columns = 1 + (shape & 3);
    for (int d = 0; d < columns; ++d) kinds_.push_back(kKinds[(shape >> (2 + d)) & 7]);
    const int rowsByte = script_.byte();
    const int rows = rowsByte % 41;
    inToolWindow_ = (rowsByte & 0x80) != 0;
    if (inToolWindow_) {
        host_ = ToolWindow();
        ShowWindow(host_, SW_SHOW);
    }

    owner_.session = this;
    if (!owner_.create(host_)) Fail("owner not created");
    owner_.moveWindow(0, 0, 400, 300, 1);
    grid_ = new cXGrid;
    grid_->setParent(&owner_);
    if (!grid_->create(owner_.getWindow())) Fail("grid not created");
    LOGFONTA lf{};
    lf.lfHeight = -fontSize_;
    std::strcpy(lf.lfFaceName, "ZL Fixed Test");
    grid_->setLogFont(&lf);
    grid_->moveWindow(0, 0, 4 * kColumnWidth + 4, 10 * kRowHeight + 4, 1);
    // Built without drawing each step; drawn whole when ready.
    grid_->setRedraw(0);
    grid_->setGridStyle(0, style_);
    addColumns();
    for (int r = 0; r < rows; ++r) appendModelRow();
    if (virtual_) grid_->setGridStyle(0, GS_VIRTUAL);
    grid_->setRedraw(1);
    grid_->requestFocus();
    pump();
}

// A new row of the model at the end; a stored grid gets it too.  Its row.
int Session::appendModelRow() {
    Row r;
    r.id = nextId_++;
    for (std::size_t d = 0; d < kinds_.size(); ++d) r.cells.push_back(valueFor(kinds_[d], r.id, int(d)));
    if (virtual_) {
        rows_.push_back(r);
        return int(rows_.size()) - 1;
    }
    const int row = grid_->getRowCount();
    const int c0 = positionOf(0);
    switch (kinds_[0]) {
        case kCellText: grid_->appendRowText(c0, "", -r.id); break;
        case kCellLong:
        case kCellBool: grid_->appendRowLong(c0, 0, -r.id); break;
        default: grid_->appendRowDouble(c0, 0.0, -r.id); break;
    }
    fillStoredRow(row, r);
    stored_[r.id] = r;
    return row;
}

int Session::descriptorAt(int position) const {
    const std::string n = grid_->getColumnName(position).c_str();
    if (n.size() < 2 || n[0] != 'c') return -1;
    return std::atoi(n.c_str() + 1);
}

int Session::idAt(int row) {
    if (row < 0 || row >= grid_->getRowCount()) return -1;
    if (virtual_) return row < int(rows_.size()) ? rows_[std::size_t(row)].id : -1;
    return -grid_->getCellUserData(positionOf(0), row);
}

int Session::idWhileDeleting(int row) {
    if (!virtual_ || deletingRow_ < 0 || grid_->getRowCount() != deletingGridRows_) return idAt(row);
    if (row == deletingRow_) return deletingId_;
    if (row > deletingRow_ && row - 1 < int(rows_.size())) return rows_[std::size_t(row - 1)].id;
    return idAt(row);
}

Row* Session::rowById(int id) {
    if (virtual_) {
        for (Row& r : rows_) {
            if (r.id == id) return &r;
        }
        return nullptr;
    }
    auto it = stored_.find(id);
    return it == stored_.end() ? nullptr : &it->second;
}

void Session::pump() {
    testsupport::Pump(20000);
    // What the grid put off after a paint waits for a timer: steps and
    // checks see the grid once that is done, as a user's next input would.
    for (int i = 0; i < 50 && grid_ != nullptr && grid_->afterPaintWaiting(); ++i) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        testsupport::Pump(20000);
    }
}

void Session::deleteGrid() {
    delete grid_;
    grid_ = nullptr;
}

// ---------------------------------------------------------------------------
// The owner's answers
// ---------------------------------------------------------------------------
int Session::answer(ToolkitEvent& e) {
    if (grid_ == nullptr || e.source != grid_) return 0;
    const bool notify = e.type == TE_NOTIFY;
    const int code = notify ? e.detail5 : -1;
    if (!checking_ && (!notify || std::getenv("GRID_FUZZ_ALL") || (code != GN_CELLVALUE && code != GN_DRAWCELL && code != GN_ROWSYMBOL))) {
        TRACE("   %s %d col %d row %d\n", notify ? "notify" : "action", code, notify ? e.detail6 : e.detail3, e.detail1);
    }
    int result = 0;
    if (notify) {
        switch (code) {
            case GN_ROWCOUNT:
                e.detail10 = int(rows_.size());
                result = 1;
                break;
            case GN_CELLVALUE: {
                const int d = descriptorAt(e.detail6);
                if (e.detail7 < 0 || e.detail7 >= int(rows_.size()) || d < 0 || d >= int(kinds_.size())) break;
                Put(reinterpret_cast<VARIANT*>(e.detail8), kinds_[std::size_t(d)],
                    rows_[std::size_t(e.detail7)].cells[std::size_t(d)], false);
                e.detail9 = 0;
                result = 1;
                break;
            }
            // What the owner draws goes with the row, not with its place:
            // rows that move on screen keep their look.
            case GN_ROWSYMBOL:
                e.detail10 = 1 + (idAt(e.detail7) & 3);
                result = 1;
                break;
            case GN_DRAWCELL:
                // Every third cell is the owner's to draw.
                if (ownerDraw_ && ((descriptorAt(e.detail6) + idAt(e.detail7)) % 3) == 0 && e.detail8 != 0) {
                    grid_->fillCellBackground(&e);
                    result = 1;
                }
                break;
            case GN_WANTCHOICE:
                if (choice_) {
                    for (const char* item : {"north", "south", "east"}) grid_->choiceItems().addText(item);
                    result = 1;
                }
                break;
            case GN_BEGINEDIT: {
                if (checking_) break;
                ++editsBegun_;
                editCell_ = {descriptorAt(e.detail6), idAt(e.detail7)};
                if (refuseNextEdit_) {
                    // The owner refuses this edit.
                    refuseNextEdit_ = false;
                    e.detail10 = 0;
                    result = 1;
                    editCell_ = {-1, -1};
                }
                break;
            }
            case GN_COMMIT:
            case GN_CANCEL: {
                if (checking_) break;
                const int id = idWhileDeleting(e.detail7);
                const std::pair<int, int> cell{descriptorAt(e.detail6), id};
                if (cell != editCell_) Fail("an edit ended on another cell than it began", cell.second, editCell_.second);
                editCell_ = {-1, -1};
                if (code == GN_CANCEL) break;
                // Another row's edit may end while a row goes: its cell left
                // the screen, which commits it like any scroll. The deleted
                // row's own edit is cancelled, never committed.
                if (deletingRow_ >= 0 && id == deletingId_) Fail("the deleted row's edit was committed");
                Row* r = rowById(cell.second);
                if (r == nullptr || cell.first < 0) Fail("a commit for no row");
                auto* entered = reinterpret_cast<VARIANT*>(e.detail8);
                Value& stored = r->cells[std::size_t(cell.first)];
                const int kind = kinds_[std::size_t(cell.first)];
                if (refuseNextCommit_) {
                    // The owner puts the value back: nothing changes.
                    refuseNextCommit_ = false;
                    Put(entered, kind, stored, true);
                    result = 1;
                    break;
                }
                // The value as the grid stores it.
                switch (kind) {
                    case kCellText:
                        if (entered->vt != VT_BSTR) Fail("a text commit without a text");
                        stored.text = zl::BstrToAnsi(entered->bstrVal);
                        TRACE("   committed \"%s\"\n", stored.text.c_str());
                        break;
                    case kCellLong:
                        if (entered->vt != VT_I4) Fail("a number commit without a number");
                        stored.number = entered->lVal;
                        break;
                    case kCellBool:
                        if (entered->vt != VT_BOOL) Fail("a bool commit without a bool");
                        stored.number = entered->boolVal != 0 ? 1 : 0;
                        break;
                    default:
                        if (entered->vt != VT_R8) Fail("a double commit without a double");
                        stored.real = entered->dblVal;
                        break;
                }
                // A virtual grid's owner keeps the value itself.
                result = virtual_ ? 1 : 0;
                break;
            }
            default: break;
        }
    }
    // The reaction waiting for a notification comes now (never in the
    // row-height question, which the grid asks while it measures).
    if (!checking_ && !armed_.empty() && deletingRow_ < 0 && !(notify && code == GN_ROWHEIGHT) &&
        boxesInsideNotification_ == 0) {
        ++notifying_;
        fireArmed();
        --notifying_;
        // The count the owner answers is the one it holds now.
        if (grid_ != nullptr && code == GN_ROWCOUNT) e.detail10 = int(rows_.size());
    }
    return result;
}

void Session::fireArmed() {
    const std::vector<Armed> now = std::move(armed_);
    armed_.clear();
    for (const Armed& r : now) {
        if (grid_ == nullptr) return;
        // Armed before this one's own request is made: it fires in the
        // notification that request sets off.
        if (r.chain && script_.more()) armed_.push_back(readArmed(false));
        react(r.reaction, r.a, r.b);
    }
}

Armed Session::readArmed(bool chain) {
    Armed r;
    r.reaction = script_.byte() % kReactionCount;
    r.a = script_.byte();
    r.b = script_.byte();
    r.chain = chain;
    return r;
}

void Session::postQueuedInput(int count) {
    if (grid_ == nullptr) return;
    const HWND w = grid_->getWindow();
    const RECT client = grid_->getClientRect();
    const int width = std::max<int>(client.right, 1), height = std::max<int>(client.bottom, 1);
    // Keys typed before the box took the focus were queued for the window
    // that had it (the grid, its editor or its choice's field).
    const HWND had = boxes_.empty() ? 0 : boxes_.back().focus;
    const HWND focus = had != 0 && IsWindow(had) && (had == w || IsChild(w, had)) ? had : w;
    // Keys typed after a click, a press on a scroll bar (which ends an edit)
    // or a key go where it put the focus, which no window named beforehand
    // stands for (a key may open an editor, or end one): none is queued
    // after one.  Nor after one queued for an earlier box of this step: in
    // one run that box's loop may have dispatched it, in the other it still
    // waits in the queue (a box shown inside another box's loop comes while
    // the outer one's input is being dispatched), so the window that has the
    // focus now is not the one a key reaches.
    bool focusMoved = focusMovedThisStep_;
    const bool dragging = !boxes_.empty() && boxes_.back().dragging;
    for (int i = 0; i < count && script_.more(); ++i) {
        const int kind = script_.byte() % 6;
        const int a = script_.byte(), b = script_.byte();
        const LPARAM at = MAKELPARAM(a * width / 256, b * height / 256);
        TRACE("   queued %d (%d, %d) to %s%s\n", kind, a, b, focus == w ? "the grid" : "a window in it",
              dragging ? ", passed by in a drag" : "");
        if (dragging) continue;
        if (focusMoved && (kind == 2 || kind == 3)) continue;
        if (kind <= 2 || kind == 5) focusMoved = focusMovedThisStep_ = true;
        if (kind != 3) queuedOther_ = true;
        switch (kind) {
            case 0:
                PostMessageA(w, WM_LBUTTONDOWN, MK_LBUTTON, at);
                PostMessageA(w, WM_LBUTTONUP, 0, at);
                break;
            case 1:
                PostMessageA(w, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
                PostMessageA(w, WM_LBUTTONUP, 0, at);
                break;
            case 2: {
                static const UINT kKeys[] = {VK_RETURN, VK_ESCAPE, VK_TAB, VK_DOWN, VK_UP, VK_F2, VK_RIGHT, VK_NEXT};
                const UINT key = kKeys[a & 7];
                PostMessageA(focus, WM_KEYDOWN, key, 1);
                PostMessageA(focus, WM_KEYUP, key, LPARAM(0xC0000001u));
                break;
            }
            case 3: {
                static const char kChars[] = "xyz019.-";
                PostMessageA(focus, WM_CHAR, WPARAM(kChars[a & 7]), 1);
                if (grid_->textEditor() != nullptr && focus == grid_->textEditor()->getWindow()) queuedChars_ += kChars[a & 7];
                else queuedOther_ = true;
                break;
            }
            default: {
                // The wheel goes to the window with the focus (an editor
                // leaves it to the grid), at a point of the screen.
                POINT screen{a * width / 256, b * height / 256};
                ClientToScreen(w, &screen);
                const WPARAM delta = MAKEWPARAM(0, WORD(SHORT((a & 1) ? WHEEL_DELTA : -WHEEL_DELTA)));
                const LPARAM point = MAKELPARAM(WORD(SHORT(screen.x)), WORD(SHORT(screen.y)));
                // A notch goes to the window with the focus as it is taken
                // from the queue, not to one named as it was posted: one
                // posted to the grid's text editor would be lost with it
                // when the edit closes before the notch is dispatched (a
                // commit the owner asked in, or a notch before it in the
                // box's loop), where the user's reaches the grid that has
                // the focus then.  The text editor leaves it to the grid
                // anyway, so it is posted to the grid, in both runs.  (The
                // text editor is a window of the toolkit's own class; the
                // grid may have let go of it while the commit is told.)
                char focusClass[64] = {}, gridClass[64] = {};
                const bool editor = focus != w && GetClassNameA(focus, focusClass, sizeof focusClass) > 0 &&
                                    GetClassNameA(w, gridClass, sizeof gridClass) > 0 &&
                                    std::strcmp(focusClass, gridClass) == 0;
                PostMessageA((a & 2) && !editor ? focus : w, WM_MOUSEWHEEL, delta, point);
                break;
            }
            case 5: {
                // A press on a scroll bar, at a point along it, and its release.
                const bool horizontal = (a & 1) != 0;
                const int bar = horizontal ? GetSystemMetrics(SM_CYHSCROLL) : GetSystemMetrics(SM_CXVSCROLL);
                const POINT client = horizontal ? POINT{(a >> 1) * width / 128, height + bar / 2}
                                                : POINT{width + bar / 2, (a >> 1) * height / 128};
                POINT screen = client;
                ClientToScreen(w, &screen);
                PostMessageA(w, WM_NCLBUTTONDOWN, horizontal ? HTHSCROLL : HTVSCROLL,
                             MAKELPARAM(WORD(SHORT(screen.x)), WORD(SHORT(screen.y))));
                PostMessageA(w, WM_LBUTTONUP, 0, MAKELPARAM(WORD(SHORT(client.x)), WORD(SHORT(client.y))));
                break;
            }
        }
    }
}

void Session::openBox(bool inputBox, int a, int b) {
    // Boxes inside boxes stop somewhere.
    if (boxes_.size() >= 3) return;
    // The first button (YES, OK) or the second (NO, Cancel).
    const WPARAM answer = (b & 1) ? WPARAM(inputBox ? IDOK : IDYES) : WPARAM(inputBox ? IDCANCEL : IDNO);
    // A box opened while another is being opened (the focus it takes ends
    // an edit, whose commit the owner answers with a box) is shown first:
    // each box takes the innermost answer waiting when it shows.
    // The outermost box over an open text edit that had the focus: when all
    // that is queued while it is up are characters for the editor, the edit
    // it leaves open ends as those characters typed without the box make it.
    cXEdit2* editor = boxes_.empty() && grid_->editOpen() ? grid_->textEditor() : nullptr;
    if (editor != nullptr && GetFocus() != editor->getWindow()) editor = nullptr;
    const std::optional<EditorCopy> copy = editor != nullptr ? std::optional<EditorCopy>(*editor) : std::nullopt;
    const int column = grid_->editColumn(), row = grid_->editRow();
    const bool earlier = EditorExpectationPending();
    if (editor != nullptr) {
        queuedChars_.clear();
        queuedOther_ = false;
    }
    ++boxCases_;
    Pending pending{a % 5, answer, false, ""};
    pending.owner = (b >> 1) % kBoxOwners;
    boxes_.push_back(pending);
    TRACE("   %s box, %d queued, owner %d\n", inputBox ? "input" : "message", a % 5, pending.owner);
    const bool inside = notifying_ > 0;
    boxesInsideNotification_ += inside ? 1 : 0;
    showBox(inputBox ? 1 : 2, inputBox ? 1 : int(MB_YESNO));
    boxesInsideNotification_ -= inside ? 1 : 0;
    TRACE("   box closed: focus %x, active %x, frame %x, grid %x\n", unsigned(GetFocus()), unsigned(GetActiveWindow()),
          unsigned(GetAncestor(host_, GA_ROOT)), grid_ != nullptr ? unsigned(grid_->getWindow()) : 0u);
    if (earlier) {
        ForgetEditorExpectation();
    } else if (copy && !queuedOther_ && grid_ != nullptr && grid_->editOpen() && grid_->textEditor() == editor &&
               grid_->editColumn() == column && grid_->editRow() == row) {
        leftOpen_ = editor;
        withoutBox_ = copy->typed(queuedChars_);
        leftOpenBegun_ = editsBegun_;
        leftOpenChars_ = userChars_;
    }
}

// What a box answers when the user's Return reached none of its buttons.
constexpr int kUnanswered = 99;


// The program's other top-level windows, away from the grid's: {shown,
// hidden, disabled}.
const std::array<HWND, 3>& OtherWindows() {
    static const std::array<HWND, 3> windows = [] {
        std::array<HWND, 3> w{};
        const DWORD styles[] = {WS_POPUP | WS_VISIBLE, WS_POPUP, WS_POPUP | WS_VISIBLE | WS_DISABLED};
        for (int i = 0; i < 3; ++i)
            w[std::size_t(i)] = CreateWindowExA(0, "Static", "", styles[i], 600, 500, 120, 80, 0, 0, 0, nullptr);
        return w;
    }();
    return windows;
}

// Shows the box of `kind` (0 the toolkit's message box, 1 its input box, 2
// MessageBoxA, or the program's dialog in its place) with the style; the innermost pending answer is given once
// it is up.  The box's answer.
int Session::showBox(int kind, int style) {
    if (!showBoxes_) return passBox(kind);
    // Each box's hook takes the answer of the box it shows: input queued
    // before a box may bring another up before the first one's hook runs.
    auto onShown = [this](HWND box) {
        if (boxes_.empty()) return;
        const HWND owner = GetAncestor(GetWindow(box, GW_OWNER), GA_ROOT);
        auto it = std::find_if(boxes_.begin(), boxes_.end(),
                               [owner](const Pending& p) { return !p.shown && p.ownerWindow == owner; });
        Pending& p = it != boxes_.end() ? *it : boxes_.back();
        p.shown = true;
        if (!p.byReturn) {
            PostMessageA(box, WM_COMMAND, p.answer, 0);
            return;
        }
        // The user's Return, to whichever window has the focus once the
        // typed characters have been dispatched; a box it leaves open ends
        // unanswered.
        SetTimer(box, 1, 1, [](HWND b, UINT, UINT_PTR, DWORD) {
            KillTimer(b, 1);
            input::Reset();
            input::Key(VK_RETURN);
            SetTimer(b, 2, 1, [](HWND b2, UINT, UINT_PTR, DWORD) { EndDialog(b2, kUnanswered); });
        });
    };
    SetDialogShownHook([onShown](HWND box, MessageBoxDialog*) { onShown(box); });
    zl::SetMessageBoxHook(onShown);
    const int ownerKind = boxes_.back().owner;
    const HWND frame = GetAncestor(host_, GA_ROOT);
    // The toolkit's boxes are owned by the active window.
    HWND owner = kind == 2 ? owner_.getWindow() : GetActiveWindow();
    if (kind == 2) {
        switch (ownerKind) {
            case kOwnedByNothing:
            case kDialogByNothing: owner = 0; break;
            case kOwnedByShown:
            case kDialogByAnother: owner = OtherWindows()[0]; break;
            case kOwnedByHidden: owner = OtherWindows()[1]; break;
            case kOwnedByDisabled: owner = OtherWindows()[2]; break;
            case kOwnerDestroyed:
            case kOwnedByPopup:
                owner = CreateWindowExA(0, "Static", "", WS_POPUP, 120, 100, 100, 60, frame, 0, 0, nullptr);
                if (ownerKind == kOwnedByPopup) ShowWindow(owner, SW_SHOWNA);
                break;
            case kOwnedByMain: owner = Host(); break;
            default: break;
        }
    }
    boxes_.back().ownerWindow = owner != 0 ? GetAncestor(owner, GA_ROOT) : 0;
    // What the user gave before the box came is in the queue as its loop
    // begins, which dispatches it.
    const Pending p = boxes_.back();
    if (!p.byReturn) {
        postQueuedInput(p.queued);
        // Its owner goes after the queued input, taking the box with it.
        if (ownerKind == kOwnerDestroyed && owner != 0 && owner != frame && owner != Host())
            PostMessageA(owner, WM_CLOSE, 0, 0);
    } else {
        // Typed before the box took the focus: queued for the editor.
        postTypedForEditor(p);
    }
    int answer = 0;
    if (kind == 0) {
        answer = ShowMessageBox(&owner_, "Discard the changes?", style);
    } else if (kind == 1) {
        base::StringBuffer typed;
        answer = ShowInputBox(&owner_, "Value:", typed, style);
    } else {
        if (ownerKind == kDialogByNothing || ownerKind == kDialogByAnother) {
            answer = testsupport::RunYesNoDialog(owner, onShown);
        } else {
            answer = MessageBoxA(owner, "Save changes?", "Grid", UINT(style));
        }
        if ((ownerKind == kOwnerDestroyed || ownerKind == kOwnedByPopup) && IsWindow(owner)) DestroyWindow(owner);
    }
    boxes_.pop_back();
    if (boxes_.empty()) {
        SetDialogShownHook(nullptr);
        zl::SetMessageBoxHook(nullptr);
    }
    return answer;
}

int Session::passBox(int kind) {
    const Pending p = boxes_.back();
    // A box that disables the grid's frame (the toolkit's boxes, MessageBoxA
    // owned by the frame or by nothing) takes the mouse from a drag held in
    // it, which ends there: so it does without the box.
    const bool framed = disablesFrame(kind, p.owner);
    const HWND capture = GetCapture();
    if (p.dragging && framed && grid_ != nullptr && capture != 0 &&
        GetAncestor(capture, GA_ROOT) == GetAncestor(grid_->getWindow(), GA_ROOT)) {
        ReleaseCapture();
    }
    if (grid_ != nullptr && !p.byReturn) {
        postQueuedInput(p.queued);
    } else {
        postTypedForEditor(p);
    }
    boxes_.pop_back();
    // The user who answers a box with Return takes longer than a double
    // click: a press after it starts a click of its own, with the box or
    // without it (the run with it forgets the input state before Return).
    if (p.byReturn) input::Reset();
    // Return answers the default button, NO.
    return p.byReturn ? IDNO : int(p.answer);
}

bool Session::disablesFrame(int kind, int owner) const {
    // The toolkit's boxes are owned by the active window, the frame.
    if (kind != 2) return true;
    switch (owner) {
        case kOwnedByFrame:
        case kOwnedByNothing:
        case kDialogByNothing: return true;
        case kOwnedByMain: return !inToolWindow_;
        default: return false;
    }
}

void Session::askOverEdit(int a, int b) {
    if (boxes_.size() >= 3) return;
    const int kind = a % 3;
    const bool inside = notifying_ > 0;
    cXEdit2* editor = grid_->editOpen() ? grid_->textEditor() : nullptr;
    const int column = grid_->editColumn(), row = grid_->editRow();
    const std::string before = editor != nullptr ? editor->getText().c_str() : "";
    const bool focused = editor != nullptr && GetFocus() == editor->getWindow();
    Pending p{0, 0, true, std::string("xyz").substr(0, std::size_t(b % 4))};
    // Characters typed after a click or a key an earlier box of this step
    // was given go where that put the focus, not to the editor named now.
    if (focusMovedThisStep_) p.typed.clear();
    // The user answers it: its owner stays.
    static constexpr int kAnswerable[] = {kOwnedByFrame,  kOwnedByNothing, kOwnedByShown,    kOwnedByHidden,  kOwnedByDisabled,
                                          kOwnedByPopup,  kOwnedByMain,    kDialogByNothing, kDialogByAnother};
    p.owner = kAnswerable[std::size_t((b >> 2) % int(std::size(kAnswerable)))];
    // The run without the box: the same characters typed into the editor as
    // it stands now (a copy of it, caret and selection included).
    const std::optional<std::string> withoutBox =
        editor != nullptr ? EditorCopy(*editor).typed(p.typed) : std::optional<std::string>();
    const bool earlier = EditorExpectationPending();
    // The toolkit's boxes are owned by the active window: when that is a
    // box whose owner goes while it is up (its close queued behind the
    // input this box's commit came from), this box goes with them before
    // the user can answer it.
    const HWND active = kind != 2 && showBoxes_ ? GetActiveWindow() : 0;
    const bool ownerMayGo = std::any_of(boxes_.begin(), boxes_.end(), [active](const Pending& o) {
        if (o.owner != kOwnerDestroyed || o.ownerWindow == 0) return false;
        for (HWND h = active; h != 0; h = GetWindow(h, GW_OWNER))
            if (h == o.ownerWindow) return true;
        return false;
    });
    ++boxCases_;
    boxes_.push_back(p);
    TRACE("   ask over edit %d,%d, box %d, typed %s, %s\n", column, row, kind, p.typed.c_str(), inside ? "inside" : "own call");
    boxesInsideNotification_ += inside ? 1 : 0;
    const int answer = showBox(kind, (kind == 2 ? int(MB_YESNO) : 4) | int(MB_DEFBUTTON2));
    boxesInsideNotification_ -= inside ? 1 : 0;
    TRACE("   answered %d\n", answer);
    if (answer == -1 && ownerMayGo && !IsWindow(active)) {
        // Gone unanswered with its owner: nothing the user's Return did to
        // judge, and no expectation of the editor from it.
        if (earlier) ForgetEditorExpectation();
        return;
    }
    if (answer != IDNO) Fail("Return did not answer the box's default button", answer);
    if (grid_ == nullptr || editor == nullptr) return;
    const bool same = grid_->editOpen() && grid_->textEditor() == editor && grid_->editColumn() == column &&
                      grid_->editRow() == row;
    // Inside a notification the grid holds what was typed for its editor
    // until the owner has returned.
    if (inside && same && before != editor->getText().c_str()) {
        Fail("characters typed behind a box reached the editor while the owner was inside a notification");
    }
    if (earlier) {
        ForgetEditorExpectation();
    } else if (same && focused) {
        leftOpen_ = editor;
        withoutBox_ = withoutBox;
        leftOpenBegun_ = editsBegun_;
        leftOpenChars_ = userChars_;
    }
}

// ---------------------------------------------------------------------------
// Owner reactions
// ---------------------------------------------------------------------------
void Session::react(int reaction, int a, int b) {
    if (grid_ == nullptr) return;
    TRACE("   reaction %d (%d, %d)\n", reaction, a, b);
    const int rows = grid_->getRowCount();
    const int columns = grid_->getColumnCount();
    switch (reaction) {
        case kInsertRow:
        case kInsertRows: {
            const int count = reaction == kInsertRows ? 1 + b % 3 : 1;
            for (int i = 0; i < count && grid_ != nullptr; ++i) {
                // A virtual grid told of a new row count has not yet taken
                // it: the row goes where both the owner and the grid have one.
                const int at = a % (virtual_ ? std::min(grid_->getRowCount(), int(rows_.size())) + 1
                                             : grid_->getRowCount() + 1);
                Row r;
                r.id = nextId_++;
                for (std::size_t d = 0; d < kinds_.size(); ++d) r.cells.push_back(valueFor(kinds_[d], r.id, int(d)));
                if (virtual_) {
                    rows_.insert(rows_.begin() + at, r);
                    // The owner's row count grows by the row the grid inserts.
                    const Value& v = r.cells[0];
                    const int c0 = positionOf(0);
                    int row = -1;
                    switch (kinds_[0]) {
                        case kCellText: row = grid_->insertRowText(c0, at, v.text.c_str(), 0); break;
                        case kCellLong:
                        case kCellBool: row = grid_->insertRowLong(c0, at, v.number, 0); break;
                        default: row = grid_->insertRowDouble(c0, at, v.real, 0); break;
                    }
                    // The other columns of the cached row are asked again,
                    // where the row is now.
                    if (grid_ != nullptr && row >= 0) grid_->refreshCachedRow(row);
                } else {
                    // The model holds the row before the grid does: drawing
                    // it may call the owner, who may hide, edit or delete it.
                    stored_[r.id] = r;
                    const int c0 = positionOf(0);
                    int row = -1;
                    switch (kinds_[0]) {
                        case kCellText: row = grid_->insertRowText(c0, at, "", -r.id); break;
                        case kCellLong:
                        case kCellBool: row = grid_->insertRowLong(c0, at, 0, -r.id); break;
                        default: row = grid_->insertRowDouble(c0, at, 0.0, -r.id); break;
                    }
                    // The owner may have deleted the grid while it was drawn.
                    if (grid_ == nullptr) break;
                    const auto model = stored_.find(r.id);
                    // Or the row itself (it is no longer in the model then).
                    if (model == stored_.end()) {
                        if (row >= 0) Fail("a row the owner deleted is answered", row);
                        continue;
                    }
                    if (row < 0) Fail("a row could not be inserted", at);
                    fillStoredRow(row, model->second);
                }
            }
            break;
        }
        case kDeleteRow:
        case kDeleteCurrentRow: {
            if (rows == 0) break;
            const int at = reaction == kDeleteCurrentRow ? grid_->getCurrentRow() : a % rows;
            if (at < 0 || at >= rows) break;
            // A virtual grid told of a smaller row count has not yet taken
            // it: a row past the owner's own is none the owner can delete.
            if (virtual_ && at >= int(rows_.size())) break;
            const int id = idAt(at);
            if (virtual_) {
                // The owner's row goes first; the grid, told next, may tell
                // of the cancel of an edit of that row (nothing else is done
                // while the two disagree).
                rows_.erase(rows_.begin() + at);
                deletingRow_ = at;
                deletingId_ = id;
                deletingGridRows_ = rows;
                grid_->deleteRow(at);
                deletingRow_ = -1;
                break;
            }
            grid_->deleteRow(at);
            if (grid_ == nullptr) break;
            stored_.erase(id);
            break;
        }
        case kMoveColumn:
            if (columns > 1) grid_->moveColumn(a % columns, b % columns);
            break;
        case kHideShowRow:
            if (hiding_ && rows > 0) {
                const int at = a % rows;
                const bool visible = !grid_->isRowVisible(at);
                // The owner's model first: drawing the grid may call the owner.
                if (Row* r = rowById(idAt(at))) r->hidden = !visible;
                grid_->setRowVisible(at, visible);
            }
            break;
        case kHideShowColumn:
            if (hiding_ && columns > 0) {
                const int at = a % columns;
                grid_->setColumnVisible(at, !grid_->isColumnVisible(at));
            }
            break;
        case kSort:
            if (columns > 0) grid_->sortByColumn(int(a % (columns + 1)) - 1);
            break;
        case kChangeRowCount:
            if (virtual_) {
                if (a & 1) {
                    for (int i = 0; i <= b % 3; ++i) appendModelRow();
                } else {
                    for (int i = 0; i <= b % 3 && !rows_.empty(); ++i) rows_.pop_back();
                }
            }
            grid_->dataChanged();
            break;
        case kDataChanged: grid_->dataChanged(); break;
        case kFont:
            fontSize_ = fontSize_ == 16 ? 12 + (a % 3) * 4 : 16;
            grid_->setFontFace("ZL Fixed Test", fontSize_ * 3 / 4, 0, 0);
            break;
        case kAutoSize: grid_->autoSizeColumns(-1, -1); break;
        case kRefresh: grid_->refresh(); break;
        case kStartEdit:
            if (columns > 0 && rows > 0) grid_->startEdit(a % columns, b % rows);
            break;
        case kEndEdit: grid_->endEdit((a & 1) != 0); break;
        case kRefuseCommit: refuseNextCommit_ = true; break;
        case kRefuseEdit: refuseNextEdit_ = true; break;
        case kDeleteGrid: deleteGrid(); break;
        case kScrollTo: grid_->scrollToRow(a % (rows + 1)); break;
        case kSelectCell:
            if (columns > 0 && rows > 0) grid_->selectCell(a % columns, b % rows, (a & 0x80) != 0);
            break;
        case kSetCurrentCell:
            if (columns > 0 && rows > 0) grid_->setCurrentCell(a % columns, b % rows);
            break;
        case kEnsureVisible:
            if (columns > 0 && rows > 0) grid_->ensureVisible(a % columns, b % rows);
            break;
        case kMessageBox:
        case kInputBox: openBox(reaction == kInputBox, a, b); break;
        case kAskOverEdit: askOverEdit(a, b); break;
        case kToggleStyle: {
            static const unsigned kBits[] = {GS_VLINES | GS_HLINES, GS_HEADER, GS_ROWHEADER, GS_STRETCHLAST};
            const unsigned bit = kBits[a % 4];
            if (grid_->getGridStyle() & bit) grid_->setGridStyle(bit, 0);
            else grid_->setGridStyle(0, bit);
            break;
        }
        case kRemoveColumns: {
            // Every column goes (and the rows with them); the owner puts its
            // columns back.
            grid_->removeColumn(-1);
            if (grid_ == nullptr) break;
            addColumns();
            if (grid_ == nullptr) break;
            if (virtual_) {
                for (Row& r : rows_) r.hidden = false;
                grid_->dataChanged();
            } else {
                // Rows added while the grid told of the cancel of an open
                // edit stay, emptied with the columns: the owner fills them
                // as rows of its own.
                stored_.clear();
                for (int row = 0; grid_ != nullptr && row < grid_->getRowCount(); ++row) {
                    Row r;
                    r.id = nextId_++;
                    for (std::size_t d = 0; d < kinds_.size(); ++d) r.cells.push_back(valueFor(kinds_[d], r.id, int(d)));
                    stored_[r.id] = r;
                    fillStoredRow(row, r);
                }
            }
            break;
        }
        default: break;
    }
}

// ---------------------------------------------------------------------------
// User actions
// ---------------------------------------------------------------------------
void Session::userAction(int op) {
    TRACE("   user %d\n", op);
    const HWND w = grid_->getWindow();
    const RECT client = grid_->getClientRect();
    const int width = std::max<int>(client.right, 1), height = std::max<int>(client.bottom, 1);
    auto cellPoint = [&](int a, int b, POINT* p) {
        // A cell on screen, chosen among the shown rows and columns.
        const int columns = std::max(grid_->getColumnCount(), 1);
        const int column = a % columns;
        const int first = grid_->rowAtPosition(grid_->verticalPosition());
        const int row = first < 0 ? -1 : grid_->rowAtPosition(grid_->verticalPosition() + b % 10);
        const RECT r = grid_->getCellRect(column, row);
        if (r.top < 0) {
            *p = POINT{a * width / 256, b * height / 256};
            return;
        }
        *p = POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    };
    switch (op) {
        case 0:
        case 1: {  // a click on a cell, or anywhere
            const int a = script_.byte(), b = script_.byte();
            POINT p{a * width / 256, b * height / 256};
            if (op == 0) cellPoint(a, b, &p);
            input::Reset();
            input::Click(w, p.x, p.y);
            break;
        }
        case 2: {  // a double click on a cell
            POINT p;
            const int a = script_.byte(), b = script_.byte();
            cellPoint(a, b, &p);
            input::Reset();
            input::DoubleClick(w, p.x, p.y);
            break;
        }
        case 3: {  // a key
            static const UINT kKeys[] = {VK_LEFT, VK_RIGHT, VK_UP,   VK_DOWN,  VK_TAB,    VK_RETURN, VK_ESCAPE, VK_F2,
                                         VK_HOME, VK_END,   VK_PRIOR, VK_NEXT, VK_DELETE, VK_BACK,   VK_SPACE,  'A'};
            const int k = script_.byte();
            const UINT key = kKeys[k & 15];
            const UINT modifier = (k & 0x30) == 0x10 ? VK_CONTROL : (k & 0x30) == 0x20 ? VK_SHIFT : 0;
            if (modifier != 0) input::KeyDown(modifier);
            input::Key(key);
            if (modifier != 0) input::KeyUp(modifier);
            break;
        }
        case 4: {  // typed characters
            static const char kChars[] = "abcxyz0123456789.-NSEW ";
            const int n = 1 + script_.byte() % 3;
            std::string typed;
            for (int i = 0; i < n; ++i) typed += kChars[script_.byte() % (sizeof kChars - 1)];
            // One at a time: a box that comes up between them sees which
            // came before it.
            for (char c : typed) {
                ++userChars_;
                input::Chars(std::string(1, c));
            }
            break;
        }
        case 5: {  // the wheel
            const int a = script_.byte();
            input::Wheel(w, width / 2, height / 2, (a & 1) ? WHEEL_DELTA : -WHEEL_DELTA);
            break;
        }
        case 6: {  // a scroll-bar drag or a click on its arrows and track
            const int a = script_.byte(), b = script_.byte();
            const bool horizontal = (a & 1) != 0;
            const int bar = horizontal ? GetSystemMetrics(SM_CYHSCROLL) : GetSystemMetrics(SM_CXVSCROLL);
            input::Reset();
            if (horizontal) {
                const int y = height + bar / 2;
                input::Press(w, (a >> 1) * width / 128, y);
                input::MoveTo(w, b * width / 256, y);
                input::Release(w, b * width / 256, y);
            } else {
                const int x = width + bar / 2;
                input::Press(w, x, (a >> 1) * height / 128);
                input::MoveTo(w, x, b * height / 256);
                input::Release(w, x, b * height / 256);
            }
            break;
        }
        case 7: {  // Ctrl or Shift with a click on a cell
            POINT p;
            const int a = script_.byte(), b = script_.byte();
            cellPoint(a, b, &p);
            const UINT modifier = (a & 0x80) ? VK_SHIFT : VK_CONTROL;
            input::Reset();
            input::KeyDown(modifier);
            input::Click(w, p.x, p.y);
            input::KeyUp(modifier);
            break;
        }
        case 8: {  // a header click
            const int a = script_.byte();
            input::Reset();
            input::Click(w, a * width / 256, grid_->headerHeight() / 2);
            break;
        }
        case 9: {  // a column border dragged
            const int a = script_.byte(), b = script_.byte();
            const int column = a % std::max(grid_->getColumnCount(), 1);
            const RECT r = grid_->getCellRect(column, -1);
            if (r.top < 0) break;
            input::Reset();
            input::Drag(w, r.right, grid_->headerHeight() / 2, r.right + (b - 128) / 2, grid_->headerHeight() / 2);
            break;
        }
        default: break;
    }
}

void Session::step() {
    focusMovedThisStep_ = false;
    editorTextUnknown_ = false;
    const int code = script_.byte();
    const int op = code % 13;
    TRACE("step %d: op %d; current %d,%d edit %d,%d rows %d pos %d\n", steps_, op, grid_->getCurrentColumn(),
          grid_->getCurrentRow(), grid_->editColumn(), grid_->editRow(), grid_->getRowCount(), grid_->verticalPosition());
    if (op <= 9) {
        userAction(op);
    } else if (op == 10 || op == 11) {
        // A reaction: inside the next notification (10), or at once (11).
        const Armed r = readArmed(false);
        if (op == 10) armed_.assign(1, r);
        else react(r.reaction, r.a, r.b);
    } else if (code >= 156) {
        // Reactions added to those armed: they fire in one notification,
        // and each may arm the next for the notification its request sets off.
        const int more = script_.byte();
        for (int i = 0; i <= more % 4 && script_.more(); ++i) armed_.push_back(readArmed((more & 0x80) != 0));
    } else {
        // The owner gives the grid the focus, as a host does.
        grid_->requestFocus();
    }
    pump();
}

void Session::run() {
    build();
    check(true);
    while (script_.more() && grid_ != nullptr && steps_ < 200) {
        const std::clock_t start = std::clock();
        step();
        ++steps_;
        if (double(std::clock() - start) / CLOCKS_PER_SEC > 1.0) Fail("a step took more than a second", steps_);
        if (grid_ == nullptr) break;
        check(steps_ % 8 == 0 || Tracing());
    }
    if (grid_ != nullptr) {
        check(true);
    } else {
        // Input goes on where the grid was.
        input::Key(VK_DOWN);
        input::Reset();
        input::Click(owner_.getWindow(), 10, 30);
        pump();
    }
}

// ---------------------------------------------------------------------------
// Checks
// ---------------------------------------------------------------------------
void Session::check(bool screen) {
    checking_ = true;
    checkEditor();
    checkSelection();
    checkCounts();
    checkCells();
    if (screen && grid_ != nullptr && std::getenv("NOSCREEN") == nullptr) {
        // The screen is what a full repaint draws.
        auto pixels = [this] {
            // The client area copied in one blit into a bitmap of our own.
            const RECT client = grid_->getClientRect();
            const int w = std::max<int>(client.right, 1), h = std::max<int>(client.bottom, 1);
            BITMAPINFO bmi{};
            bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
            bmi.bmiHeader.biWidth = w;
            bmi.bmiHeader.biHeight = -h;
            bmi.bmiHeader.biPlanes = 1;
            bmi.bmiHeader.biBitCount = 32;
            bmi.bmiHeader.biCompression = BI_RGB;
            HDC window = GetDC(grid_->getWindow());
            HDC memory = CreateCompatibleDC(window);
            void* bits = nullptr;
            HBITMAP bitmap = CreateDIBSection(window, &bmi, DIB_RGB_COLORS, &bits, 0, 0);
            HGDIOBJ old = SelectObject(memory, bitmap);
            BitBlt(memory, 0, 0, w, h, window, 0, 0, SRCCOPY);
            GdiFlush();
            std::vector<std::uint32_t> out;
            if (bits != nullptr) {
                const auto* p = static_cast<const std::uint32_t*>(bits);
                out.assign(p, p + std::size_t(w) * std::size_t(h));
            }
            SelectObject(memory, old);
            DeleteObject(bitmap);
            DeleteDC(memory);
            ReleaseDC(grid_->getWindow(), window);
            return out;
        };
        pump();
        const std::vector<std::uint32_t> shown = pixels();
        grid_->repaint();
        UpdateWindow(grid_->getWindow());
        pump();
        const std::vector<std::uint32_t> full = pixels();
        if (shown != full) {
            const int w = std::max<int>(grid_->getClientRect().right, 1);
            int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
            for (std::size_t i = 0; i < shown.size() && i < full.size(); ++i) {
                if (shown[i] == full[i]) continue;
                const int x = int(i) % w, y = int(i) / w;
                left = std::min(left, x);
                top = std::min(top, y);
                right = std::max(right, x);
                bottom = std::max(bottom, y);
            }
            TRACE("stale pixels from %d,%d to %d,%d\n", left, top, right, bottom);
            if (const char* dump = std::getenv("GRID_FUZZ_DUMP")) {
                // The two pictures side by side, as a PPM file.
                const int h = int(shown.size()) / w;
                if (FILE* f = std::fopen(dump, "wb")) {
                    std::fprintf(f, "P6 %d %d 255\n", 2 * w + 4, h);
                    for (int y = 0; y < h; ++y) {
                        for (int x = 0; x < 2 * w + 4; ++x) {
                            const std::uint32_t c = x < w ? shown[std::size_t(y * w + x)]
                                                    : x >= w + 4 ? full[std::size_t(y * w + x - w - 4)]
                                                                 : 0xFF0000u;
                            const unsigned char rgb[3] = {static_cast<unsigned char>(c >> 16),
                                                          static_cast<unsigned char>(c >> 8), static_cast<unsigned char>(c)};
                            std::fwrite(rgb, 1, 3, f);
                        }
                    }
                    std::fclose(f);
                }
            }
            Fail("the screen is not what a full repaint draws", steps_);
        }
    }
    checking_ = false;
}

void Session::checkEditor() {
    // The edit a box left open has the focus again, once the box is gone.
    cXEdit2* leftOpen = leftOpen_;
    leftOpen_ = nullptr;
    if (!grid_->editOpen()) return;
    if (leftOpen != nullptr && grid_->textEditor() == leftOpen && GetFocus() != leftOpen->getWindow()) {
        Fail("the edit a box left open has no focus");
    }
    // What was typed before the box went where it goes without the box: at
    // the caret, over the selection, neither of them reset by the focus the
    // box gave back.
    if (leftOpen != nullptr && grid_->textEditor() == leftOpen && leftOpenBegun_ == editsBegun_ &&
        leftOpenChars_ == userChars_ && withoutBox_ && *withoutBox_ != leftOpen->getText().c_str()) {
        TRACE("   editor holds %s, without the box %s\n", leftOpen->getText().c_str(), withoutBox_->c_str());
        Fail("an edit a box came over ends otherwise than without the box");
    }
    cXComponent* editor = grid_->textEditor() != nullptr ? static_cast<cXComponent*>(grid_->textEditor())
                                                         : static_cast<cXComponent*>(grid_->choiceEditor());
    if (editor == nullptr) Fail("an edit is open without an editor");
    const RECT cell = grid_->getCellRect(grid_->editColumn(), grid_->editRow());
    if (cell.top < 0) Fail("the edited cell is not on screen", grid_->editColumn(), grid_->editRow());
    POINT origin{cell.left, cell.top};
    ClientToScreen(grid_->getWindow(), &origin);
    const RECT r = editor->getWindowRect();
    if (r.left != origin.x || r.top != origin.y) Fail("the editor is not over its cell", r.top, origin.y);
    const std::pair<int, int> cellNow{descriptorAt(grid_->editColumn()), idAt(grid_->editRow())};
    if (cellNow != editCell_) Fail("the edit is on another cell than the owner heard begin", cellNow.second, editCell_.second);
}

void Session::checkSelection() {
    const int rows = grid_->getRowCount();
    if (rows == 0) return;
    const int row = grid_->getCurrentRow(), column = grid_->getCurrentColumn();
    if (row < 0 || row >= rows) Fail("the current row is no row", row, rows);
    if (column < 0 || column >= std::max(grid_->getColumnCount(), 1)) Fail("the current column is no column", column);
    // Under multiple selection nothing may be selected (the rows added and
    // the rows that take a deleted row's place are not); otherwise the
    // current row is.
    const bool none = multi_ && grid_->selectedRowCount() == 0;
    if (!none && !grid_->isSelected(column, row)) Fail("the current cell is not selected", column, row);
    if (!none && !grid_->isRowSelected(row)) Fail("the current row is not selected", row);
    if (multi_) {
        const int count = grid_->selectedRowCount();
        int seen = 0;
        for (int r = 0; r < rows; ++r) seen += grid_->isRowSelected(r) ? 1 : 0;
        if (seen != count) Fail("the selected rows do not add up", seen, count);
        if (count == 1 && !grid_->isRowSelected(row)) Fail("the one selected row is not the current row", row);
    } else {
        for (int r = 0; r < rows; ++r) {
            if (r != row && grid_->isRowSelected(r)) Fail("another row than the current one is selected", r, row);
        }
    }
}

void Session::checkCounts() {
    const int rows = grid_->getRowCount();
    if (rows != rowCount()) Fail("the row count is not the owner's", rows, rowCount());
    int visible = rows;
    if (hiding_) {
        visible = 0;
        for (int r = 0; r < rows; ++r) {
            const Row* model = rowById(idAt(r));
            const bool shown = grid_->isRowVisible(r);
            if (model != nullptr && model->hidden == shown) Fail("a row's visibility is not the owner's", r);
            visible += shown ? 1 : 0;
        }
        if (visible != grid_->getVisibleRowCount()) Fail("the visible rows do not add up", visible);
    }
    SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
    GetScrollInfo(grid_->getWindow(), SB_VERT, &si);
    if (si.nMax != std::max(visible - 1, 0)) Fail("the vertical range is not the visible rows", si.nMax, visible);
    if (si.nPos < 0 || (visible > 0 && si.nPos > visible - 1)) Fail("the vertical position is past the rows", si.nPos);
    if (grid_->getColumnCount() > 0) {
        const int columns = hiding_ ? grid_->getVisibleColumnCount() : grid_->getColumnCount();
        SCROLLINFO sh{sizeof sh, SIF_ALL, 0, 0, 0, 0, 0};
        GetScrollInfo(grid_->getWindow(), SB_HORZ, &sh);
        if (columns > 0 && sh.nMax != columns - 1) Fail("the horizontal range is not the visible columns", sh.nMax, columns);
    }
}

void Session::checkCells() {
    const int rows = grid_->getRowCount();
    std::set<int> seen;
    for (int r = 0; r < rows; ++r) {
        const int id = idAt(r);
        if (!seen.insert(id).second) Fail("two rows are one", r, id);
        Row* model = rowById(id);
        if (model == nullptr) Fail("a row the owner does not know", r, id);
        // A virtual grid holds the rows of its cache only.
        if (virtual_ && (r < grid_->cacheFirstRow() || r > grid_->cacheLastRow())) continue;
        for (std::size_t d = 0; d < kinds_.size(); ++d) {
            const int position = positionOf(int(d));
            const std::optional<GridCellValue> v = grid_->getCellValue(position, r, false);
            if (!v) Fail("a cell cannot be read", position, r);
            const Value& want = model->cells[d];
            Value got;
            switch (kinds_[d]) {
                case kCellText: got.text = v->text.c_str(); break;
                case kCellLong:
                case kCellBool: got.number = v->longValue; break;
                default: got.real = v->doubleValue; break;
            }
            if (!(got == want)) Fail("a cell does not hold the owner's value", long(d), r);
        }
    }
}

End Session::end() {
    End e;
    e.steps = steps_;
    e.model = virtual_ ? std::map<int, Row>() : stored_;
    if (virtual_) {
        for (const Row& r : rows_) e.model[r.id] = r;
    }
    if (grid_ == nullptr) return e;
    e.alive = true;
    checking_ = true;
    for (int c = 0; c < grid_->getColumnCount(); ++c) {
        e.columns.push_back(descriptorAt(c));
        if (!grid_->isColumnVisible(c)) e.hiddenColumns.push_back(descriptorAt(c));
    }
    for (int r = 0; r < grid_->getRowCount(); ++r) {
        e.rows.push_back(idAt(r));
        if (grid_->isRowSelected(r)) e.selected.push_back(idAt(r));
    }
    e.current = {descriptorAt(grid_->getCurrentColumn()), idAt(grid_->getCurrentRow())};
    if (grid_->editOpen()) {
        e.edit = {descriptorAt(grid_->editColumn()), idAt(grid_->editRow())};
        if (grid_->textEditor() != nullptr) e.editor = grid_->textEditor()->getText().c_str();
        else if (grid_->choiceEditor() != nullptr) e.editor = grid_->choiceEditor()->getText().c_str();
    }
    const HWND focus = GetFocus();
    if (focus != 0 && focus == grid_->getWindow()) e.focus = 1;
    if (focus != 0 && grid_->textEditor() != nullptr && focus == grid_->textEditor()->getWindow()) e.focus = 2;
    if (focus != 0 && grid_->choiceEditor() != nullptr &&
        (focus == grid_->choiceEditor()->getWindow() || IsChild(grid_->choiceEditor()->getOuterWindow(), focus))) {
        e.focus = 2;
    }
    e.position = grid_->verticalPosition();
    checking_ = false;
    return e;
}

// The first way the run with boxes ends otherwise than the run without
// them, or nullptr.
const char* Differs(const End& a, const End& b) {
    if (a.steps != b.steps) return "the steps taken";
    if (a.alive != b.alive) return "whether the grid lives";
    if (a.model != b.model) return "the owner's rows and values";
    if (a.columns != b.columns) return "the columns' order";
    if (a.hiddenColumns != b.hiddenColumns) return "the hidden columns";
    if (a.rows != b.rows) return "the rows' order";
    if (a.edit != b.edit) return "the open edit";
    if (a.editor != b.editor) return "what the open editor holds";
    if (a.current != b.current) return "the current cell";
    if (a.selected != b.selected) return "the selected rows";
    if (a.focus != b.focus) return "where the focus is";
    if (a.position != b.position) return "the first row shown";
    return nullptr;
}

void Print(const char* what, const End& e) {
    std::fprintf(stderr, "%s: %s, %d steps, edit %d,%d \"%s\", current %d,%d, focus %d, position %d\n  rows:", what,
                 e.alive ? "alive" : "deleted", e.steps, e.edit.first, e.edit.second, e.editor.c_str(), e.current.first,
                 e.current.second, e.focus, e.position);
    for (int id : e.rows) std::fprintf(stderr, " %d", id);
    std::fprintf(stderr, "\n  selected:");
    for (int id : e.selected) std::fprintf(stderr, " %d", id);
    std::fprintf(stderr, "\n  model:");
    for (const auto& [id, row] : e.model) {
        std::fprintf(stderr, " %d%s[", id, row.hidden ? "h" : "");
        for (const Value& v : row.cells) std::fprintf(stderr, " %s/%d/%g", v.text.c_str(), int(v.number), v.real);
        std::fprintf(stderr, " ]");
    }
    std::fprintf(stderr, "\n");
}

// ---------------------------------------------------------------------------
// The window the grids live in
// ---------------------------------------------------------------------------
HWND Host() {
    static HWND host = [] {
        InitCommonControls();
        // Its own paint (after a box over it closed) leaves the grid's
        // pixels alone, as a host's frame does.
        return CreateWindowExA(0, "Static", "", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 100, 80, 400, 300, 0, 0, 0,
                               nullptr);
    }();
    return host;
}

// A tool window the program's main window owns, shown while a grid lies in
// it.
HWND ToolWindow() {
    static HWND tool = CreateWindowExA(WS_EX_TOOLWINDOW, "Static", "", WS_POPUP | WS_CLIPCHILDREN, 130, 110, 400, 300,
                                       Host(), 0, 0, nullptr);
    return tool;
}

// One run of the script, with the owner's boxes or without them: where it
// ends, and how many boxes the owner asked with.
std::pair<End, int> Run(const std::uint8_t* data, std::size_t size, bool boxes) {
    testsupport::Pump();
    Script script(data, size);
    std::pair<End, int> out;
    {
        auto session = std::make_unique<Session>(Host(), script, boxes);
        session->run();
        out = {session->end(), session->boxCases()};
    }
    ShowWindow(ToolWindow(), SW_HIDE);
    input::Reset();
    testsupport::Pump();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (Host() == 0 || ToolWindow() == 0 || OtherWindows()[0] == 0) return 0;
    const auto [withBoxes, boxes] = Run(data, size, true);
    if (boxes == 0) return 0;
    // Every box ends as if it had not been: the same script without them
    // (the input queued while each was up given to the grid all the same)
    // ends alike.
    TRACE("--- the same run without the boxes\n");
    const End without = Run(data, size, false).first;
    if (const char* what = Differs(withBoxes, without)) {
        Print("with the boxes", withBoxes);
        Print("without them", without);
        std::fprintf(stderr, "grid fuzz: a run with the owner's boxes ends otherwise than without them: %s\n", what);
        std::abort();
    }
    return 0;
}
