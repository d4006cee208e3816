// cXGrid: the toolkit's table component.
//
// One window shows rows of typed cells under a header row of column titles,
// with an optional row-header column, cell / row / multiple-row selection,
// in-place editing through the masked editor or a drop-down choice, sorting,
// hidden rows and columns, and cells that live either in the grid's own
// column tables or with the owner (virtual mode, through a row cache).  A
// grid that never receives a column behaves as a list box with one implicit
// text column.
//
// Rows and columns are addressed by display position: a column position
// goes through the column order to its descriptor, a display row through
// the row order (while sorted) to its stored row.  The owner hears of
// everything through TE_NOTIFY events (sub-code in detail5, see
// GridNotification) and action events, dispatched through the grid's own
// processEvent so that a subclass or any ancestor component can answer.
//
// Guarantees beyond the plain table:
// - a cell mask is a printf format with at most one conversion, which
//   matches the column's storage (%s text, an integer conversion for long
//   kinds, a floating conversion for double); a mask without one is shown as
//   written; any other mask is refused when set;
// - entered latitudes outside -90..90 and longitudes outside -180..180 are
//   refused at commit, never wrapped into other values;
// - changing a column's kind converts its cells or is refused;
// - every column kind sorts: texts case-folded, numbers as signed values;
// - the owner is called from one place (callOwner).  It may delete the grid
//   there, or change its rows, columns, order, style, font and scroll
//   position: the grid then touches nothing of itself, or brings its own
//   state back into agreement with what the owner left before it goes on.
//   Positions the grid holds across a call (the current cell, the edited
//   cell, the cell of a commit or of a click) follow their row and column
//   through insertions, deletions, sorting and column moves; a cell whose
//   row or column went is gone, never replaced by its neighbour;
// - startEdit and endEdit asked by the owner while it is being told of
//   something are carried out once the grid has finished what it was doing,
//   on the cell the owner named wherever it is by then;
// - input that reaches the grid or its editors while it is telling its
//   owner something (dispatched by the loop of a box the owner shows there)
//   is taken once the grid has finished, in the order it came, an editor's
//   by that editor: an edit being opened or committed is never overtaken by
//   another;
// - the grid never takes the focus from a window outside it (a box the
//   owner shows): an edit ending on the loss of the focus leaves it there,
//   and an edit that stays open takes it back once that window gave it up;
// - a box shown over an open edit (by the owner, wherever from, whoever owns
//   the box) ends no edit, however it was opened and whether its choice's
//   list was dropped: the keys and wheel notches typed for it meanwhile
//   wait, and the editor takes the focus back where it was (caret and
//   selection), so that typing goes on as if no box had been; held input
//   has an upper bound, kept by whole keys (each key dropped beyond it is
//   said with one beep);
// - an edit whose window goes (the owner destroys it) is committed with
//   every key typed for its editor before, held or not;
// - reading a cell or searching runs none of the work the grid put off;
// - the current row follows its row when rows come or go, and is always the
//   row that shows highlighted; under multiple selection it is one of the
//   selected rows while any is selected (a deleted row takes only its own
//   bit out of the set);
// - the open editor lies over its cell; a cell that leaves the screen has
//   its edit committed;
// - nothing is painted in the middle of an operation: what is to be drawn
//   at once is drawn when the grid has finished, and a paint asks the owner
//   for everything before it draws (it starts again when the owner changed
//   the grid meanwhile);
// - the row-height answer (notification 6) is asked while the grid measures:
//   the owner answers it without changing the grid;
// - a value committed untouched is stored as it was;
// - keys move over hidden rows and columns.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/base/StringBuffer.h"
#include "toolkit/base/ValueArray.h"
#include "toolkit/component.h"

namespace toolkit {

class cXEdit2;
class Choice;

// Cell kinds ("Column type").
inline constexpr int kCellText = 1;
inline constexpr int kCellLong = 2;
inline constexpr int kCellDouble = 3;
inline constexpr int kCellBool = 4;
inline constexpr int kCellState = 5;
inline constexpr int kCellLatitude = 6;
inline constexpr int kCellLongitude = 7;
inline constexpr int kCellDateTime = 8;

// Style bits.
inline constexpr unsigned GS_HEADER = 0x1;          // header row shown
inline constexpr unsigned GS_RESIZECOLUMNS = 0x2;   // borders can be dragged
inline constexpr unsigned GS_VLINES = 0x4;
inline constexpr unsigned GS_HLINES = 0x8;
inline constexpr unsigned GS_OWNERDRAW = 0x10;
inline constexpr unsigned GS_VIRTUAL = 0x20;
inline constexpr unsigned GS_ROWHEADER = 0x100;
inline constexpr unsigned GS_ROWSELECT = 0x200;
inline constexpr unsigned GS_FIXEDHEIGHT = 0x400;
inline constexpr unsigned GS_RELAYOUT = 0x800;      // no effect of its own
inline constexpr unsigned GS_NOHIGHLIGHT = 0x2000;
inline constexpr unsigned GS_HIDING = 0x4000;
inline constexpr unsigned GS_MULTISELECT = 0x8000;
inline constexpr unsigned GS_STRETCHLAST = 0x10000;
inline constexpr unsigned GS_EDITONSECONDCLICK = 0x40000;
inline constexpr unsigned kDefaultGridStyle = 0x40F;

// Owner notification sub-codes (detail5 of a TE_NOTIFY from the grid).
enum GridNotification : std::int32_t {
    GN_DRAWCELL = 1,
    GN_ROWCOUNT = 2,
    GN_CELLVALUE = 3,
    GN_CACHELOADING = 4,
    GN_CACHELOADED = 5,
    GN_ROWHEIGHT = 6,
    GN_HEADERCLICK = 7,
    GN_RELOADED = 8,
    GN_ROWSYMBOL = 9,
    GN_BEGINEDIT = 10,
    GN_COMMIT = 11,
    GN_WANTCHOICE = 12,
    GN_CANCEL = 13,
    GN_ROWHEADERPRESS = 14,
    GN_CELLPRESS = 15,
};

// The record the cell operations exchange.
struct GridCellValue {
    std::int32_t kind = 0;  // 0 = none
    std::int32_t userData = 0;
    base::StringBuffer text;
    std::int32_t longValue = 0;
    double doubleValue = 0.0;
    void reset();
};

// detail8 of notification 1: where and how to draw.
struct GridDrawRecord {
    HDC hdc;
    RECT rect;
    int state;  // 1 selected or current, 2 the grid has the focus
};

// The grid's bit sets (visible rows, visible columns, selected rows).
class BitSet {
public:
    // (n / 8) + 1 zero bytes.
    void resize(int n);
    // Sets or clears one bit; false (nothing changed) beyond the buffer.
    bool set(int i, bool on);
    bool test(int i) const;
    int count() const;
    void rewind() { position_ = 0; }
    // The next set bit at or after the iteration position; -1 at the end.
    int nextSet();
    // Index of the n-th set bit (from 0); -1 when there are fewer.
    int nthSet(int n) const;
    // Set bits before bit i.
    int countBefore(int i) const;
    void clearAll();
    void setFirst(int n);
    void free();
    bool empty() const { return bytes_.empty(); }
    int capacityBits() const { return int(bytes_.size()) * 8; }
    // Copying edits: later bits move up by n (new bits on or off) / down.
    void insertBits(int position, int n, bool on);
    void removeBits(int position, int n);
    // Grows (new bits clear) so that bits 0 to n - 1 can be held.
    void reserve(int n);

private:
    std::vector<std::uint8_t> bytes_;
    int position_ = 0;
    // Set bits, kept up to date by every change: counting them is asked on
    // every row added, so it must not walk the buffer.
    int ones_ = 0;
    // Counts of set bits per byte as a binary indexed tree over a power of
    // two of bytes, so that counting the bits before one and finding the
    // n-th cost a logarithm of the size: a row hidden or shown asks both.
    // One bit changed moves the counts along; edits that move bits anyway
    // drop the tree, and the next question builds it again.
    mutable std::vector<int> counts_;
    void dropCounts() { counts_.clear(); }
    void buildCounts() const;
    void countByte(std::size_t byte, int delta);
};

// Text forms of values (shared with the owners that format like the grid).
// A mask refused for a kind gives false.  Latitude and longitude take a
// picture, date-time a date/time picture; bool and state take none.
bool IsValidGridMask(int kind, const char* mask);
// Formats a value as the grid shows it; `mask` may be empty.
base::StringBuffer FormatGridValue(int kind, const char* mask, const GridCellValue& value);

class cXGrid : public cXComponent {
public:
    cXGrid();
    ~cXGrid() override;

    // ---- overridden component operations ----------------------------------
    int create(HWND parentWindow) override;
    int setEnabled(int flag) override;
    int transferFocus(HWND from) override;
    bool setFontFace(const char* face, int points, int bold, int italic) override;
    bool setFontHandle(HFONT font) override;
    int repaint() override;
    int paint(HDC hdc) override;
    int processEvent(ToolkitEvent* event) override;
    int keyDown(ToolkitEvent* event, int key) override;
    int mouseDown(ToolkitEvent* event, int x, int y) override;
    int mouseUp(ToolkitEvent* event, int x, int y) override;
    int mouseMove(ToolkitEvent* event, int x, int y) override;
    int mouseDrag(ToolkitEvent* event, int x, int y) override;
    int scroll(ToolkitEvent* event) override;
    int resized(ToolkitEvent* event) override;
    int eraseBackground(ToolkitEvent* event) override;

    // ---- columns ------------------------------------------------------------
    virtual int getColumnCount() const { return columnCount_; }
    virtual int getRowCount() const { return rowCount_; }
    virtual int getVisibleColumnCount() const;
    virtual int getVisibleRowCount() const;
    virtual int columnAtPosition(int position) const;
    virtual int rowAtPosition(int position) const;
    virtual bool setColumnVisible(int column, bool visible);
    virtual bool setRowVisible(int row, bool visible);
    virtual bool isColumnVisible(int column) const;
    virtual bool isRowVisible(int row) const;
    virtual unsigned getGridStyle() const { return style_; }
    virtual void setGridStyle(unsigned clearBits, unsigned setBits);
    virtual void removeAllRows();
    virtual void removeColumn(int column);
    virtual void addColumnAndRefresh(const char* name, const char* alias, int kind, int align, const char* mask,
                                     int editable);
    virtual base::StringBuffer getColumnName(int column) const;
    virtual void setColumnName(int column, const char* name);
    virtual base::StringBuffer getColumnAlias(int column) const;
    virtual void setColumnAlias(int column, const char* alias);
    virtual bool isColumnEditable(int column) const;
    virtual void setColumnEditable(int column, bool editable);
    virtual base::StringBuffer getColumnMask(int column) const;
    // False when the mask does not suit the column's kind (nothing changes).
    virtual bool setColumnMask(int column, const char* mask);
    virtual int getColumnAlign(int column) const;
    virtual void setColumnAlign(int column, int align);
    virtual int getColumnWidth(int column) const;
    virtual void setColumnWidth(int column, int width);
    virtual int findColumn(const char* name) const;
    virtual int getColumnKind(int column) const;
    virtual bool setColumnKind(int column, int kind);
    virtual void autoSizeColumns(int column, int rowLimit);
    // A new array (StringPoolArray, LongArray or DoubleArray) the caller owns.
    virtual base::ValueArray* getColumnValues(int column);
    virtual void moveColumn(int from, int to);
    virtual void ensureVisible(int column, int row);

    // ---- current cell and selection ---------------------------------------
    virtual int getCurrentColumn() const { return currentColumn_; }
    virtual int getCurrentRow() const { return currentRow_; }
    virtual bool isSelected(int column, int row) const;
    virtual POINT hitTest(int x, int y) const { return cellAt(x, y); }
    virtual int selectCell(int column, int row, bool notify);
    virtual void fillCellBackground(ToolkitEvent* event);
    virtual bool isRowSelected(int row) const;
    virtual void addToSelection(int row);
    virtual void removeFromSelection(int row);

    // ---- cells ----------------------------------------------------------------
    virtual int appendRowDouble(int column, double value, int userData);
    virtual int appendRowLong(int column, int value, int userData);
    virtual int appendRowText(int column, const char* value, int userData);
    virtual int insertRowDouble(int column, int row, double value, int userData);
    virtual int insertRowLong(int column, int row, int value, int userData);
    virtual int insertRowText(int column, int row, const char* value, int userData);
    virtual int setCellDouble(int column, int row, double value, int userData);
    virtual int setCellLong(int column, int row, int value, int userData);
    virtual int setCellText(int column, int row, const char* value, int userData);
    virtual void refreshCachedRow(int row);
    virtual void deleteRow(int row);
    virtual void setBoolCellLook(bool value, bool selected, int paletteIndex, int symbol);
    virtual base::StringBuffer getCellDisplayText(int column, int row);
    virtual base::StringBuffer getCellText(int column, int row);
    virtual int getCellLong(int column, int row);
    virtual int getCellBool(int column, int row) { return getCellLong(column, row); }
    virtual int getCellState(int column, int row) { return getCellLong(column, row); }
    virtual double getCellDouble(int column, int row);
    virtual double getCellLatitude(int column, int row) { return getCellDouble(column, row); }
    virtual double getCellLongitude(int column, int row) { return getCellDouble(column, row); }
    virtual void invalidateCell(int column, int row);
    virtual int findRowByLong(int column, int value, bool prefix);
    virtual int findRowByText(int column, const char* text, bool prefix);
    virtual int findRowFrom(int column, int startRow, const char* text, bool substring, bool caseSensitive);
    virtual int getRowHeight(int row);
    virtual int getStandardRowHeight();
    virtual void setCellUserData(int column, int row, int data);
    virtual int getCellUserData(int column, int row);
    virtual void sortByColumn(int column);
    virtual int getSortColumn() const { return sortColumn_; }
    virtual int toStoredRow(int row) const;
    virtual int toDisplayRow(int storedRow) const;
    virtual void setCacheRadius(int rows);
    virtual void setTextExtent(int pixels);
    virtual int dataChanged();
    virtual int refresh();
    virtual void invalidateRowHeaders();
    virtual void recalcLayout();
    virtual void updateHorizontalScrollBar();
    virtual void lineDown();
    virtual void lineUp();
    virtual void columnRight();
    virtual void columnLeft();
    virtual void pageLeft();
    virtual void pageRight();
    virtual void pageUp();
    virtual void pageDown();
    virtual void scrollToColumn(int position);
    virtual void scrollToRow(int position);
    virtual void addColumn(const char* name, const char* alias, int kind, int align, const char* mask, int editable);
    virtual void insertStoredRow(int storedRow);
    virtual int columnBorderAt(int x, int y, int* borderX) const;
    virtual void autoSizeColumn(int column, int rowLimit);
    virtual void setCurrentCell(int column, int row);
    virtual void reset();
    virtual void rebuildCache();
    virtual void clearCache();
    virtual void loadCache(int first, int last);
    virtual void loadCachedRow(int row);
    // The cell's value; nothing when the cell cannot be read (no such cell,
    // or a virtual grid's owner did not supply it).
    virtual std::optional<GridCellValue> getCellValue(int column, int row, bool formatted);
    virtual bool readCachedCell(int column, int row, GridCellValue* value);
    virtual bool fetchCell(int column, int row, GridCellValue* value);
    virtual bool readStoredCell(int column, int row, GridCellValue* value);
    virtual bool isCellSelected(int column, int row) const;
    virtual POINT cellAt(int x, int y) const;
    virtual RECT getCellRect(int column, int row) const;
    virtual RECT getRowRect(int row) const;

    // ---- non-virtual ----------------------------------------------------------
    void setRowCount(int count, int position);
    bool startEdit(int column, int row);
    void endEdit(bool commit);
    int sendGridEvent(ToolkitEvent* event);
    void stretchLastColumn();

    // State read by owners and tests.
    int editColumn() const { return edit_.column; }
    int editRow() const { return edit_.row; }
    bool editOpen() const { return edit_.column >= 0; }
    cXEdit2* textEditor() const { return textEditor_.get(); }
    Choice* choiceEditor() const { return choiceEditor_.get(); }
    base::StringPoolArray& choiceItems() { return choiceItems_; }
    GridCellValue& pendingValue() { return pendingValue_; }
    const base::StringBuffer& editMask() const { return editMask_; }
    int cacheFirstRow() const { return cacheFirst_; }
    int cacheLastRow() const { return cacheLast_; }
    int cacheRadius() const { return cacheRadius_; }
    // Work a paint put off (a repaint, the settling of what the owner changed
    // while asked to draw, an edit it asked for) waits for its timer: the
    // grid is not yet what the owner left it.
    bool afterPaintWaiting() const { return afterPaintWaiting_; }
    int headerHeight() { return getRowHeight(-1); }
    int rowHeaderWidth() { return (style_ & GS_ROWHEADER) ? getRowHeight(-2) : 0; }
    int horizontalPosition() const;
    int verticalPosition() const;
    // The stored descriptor of a position (-1 for an invalid one).
    int descriptorOf(int column) const;
    // Raw descriptor name (also of the implicit list-box column).
    base::StringBuffer descriptorName(int descriptor) const;
    int selectedRowCount() const { return selected_.count(); }

protected:
    // One column descriptor with its cell table.
    struct Column {
        base::StringBuffer name;
        base::StringBuffer alias;
        int kind = kCellText;
        int align = 1;
        int width = 100;
        int editable = 0;
        base::StringBuffer mask;
        int visibleField = 1;  // kept, never read
        std::vector<std::string> texts;
        std::vector<std::int32_t> longs;
        std::vector<double> doubles;
        std::vector<std::int32_t> user;
        // 0 text, 1 32-bit, 2 double.
        int family() const {
            return kind == kCellLong || kind == kCellBool || kind == kCellState ? 1
                   : kind == kCellDouble || kind == kCellLatitude || kind == kCellLongitude || kind == kCellDateTime
                       ? 2
                       : 0;
        }
        void insertEmpty(std::size_t at);
        void erase(std::size_t at);
        void clearCells();
        // Exactly `rows` cells: later ones dropped, new ones empty.
        void resizeCells(std::size_t rows);
    };
    struct CacheCell {
        std::string text;
        std::int32_t longValue = 0;
        double doubleValue = 0.0;
        std::int32_t userData = 0;
    };

    // ---- positions that follow their row and column -------------------------
    // A cell the grid holds across a change of the rows or columns: it moves
    // with its row and column when others are inserted, deleted, sorted or
    // moved.  When its own row (column) goes it is gone; its row (column) is
    // then where the row stood, so that the row now there can be found.
    struct Spot {
        int column = -1;
        int row = -1;
        bool rowGone = false;
        bool columnGone = false;
        Spot* next = nullptr;
        bool gone() const { return rowGone || columnGone; }
        void set(int c, int r) {
            column = c;
            row = r;
            rowGone = columnGone = false;
        }
    };
    // A Spot of a caller's own, followed while the caller runs.
    class Followed {
    public:
        Followed(cXGrid* grid, int column, int row);
        ~Followed();
        Followed(const Followed&) = delete;
        Followed& operator=(const Followed&) = delete;
        // The spot may be read only while the grid lives.
        bool alive() const { return *life_; }
        Spot spot;

    private:
        cXGrid* grid_;
        std::shared_ptr<const bool> life_;
    };
    void follow(Spot* spot);
    void unfollow(Spot* spot);
    // The one place that changes what a row or column position means: every
    // followed position, the current cell and the column marks move with it,
    // and the generation moves on.  `n` rows inserted at `at` (n > 0) or -n
    // rows removed there (n < 0).
    void rowsShifted(int at, int n);
    // Display rows reordered: newOfOld[old row] = its new row.
    void rowsReordered(const std::vector<int>& newOfOld);
    // Column positions reordered or removed: newOfOld[old] = new position or -1.
    void columnsReordered(const std::vector<int>& newOfOld);
    // Something else that changes what a position or the screen shows.
    void changed() { ++generation_; }
    // The rows inserted while an operation tells its owner something, where
    // they are now: the operation's work is on the rows it was asked about.
    class NewRows {
    public:
        explicit NewRows(cXGrid* grid);
        ~NewRows();
        NewRows(const NewRows&) = delete;
        NewRows& operator=(const NewRows&) = delete;
        bool alive() const { return *life_; }
        std::vector<int> rows;  // ascending
        NewRows* outer;

    private:
        cXGrid* grid_;
        std::shared_ptr<const bool> life_;
    };
    // Takes every row but the new ones out, as if they had never been there.
    void removeAllRowsBut(const std::vector<int>& keep);

    // ---- calling out to the owner -------------------------------------------
    // What the owner answered (the words it may write back) and whether the
    // grid outlived the call.
    struct Answer {
        int result = 0;
        int detail5 = 0;
        int detail9 = 0;
        int detail10 = 0;
        bool alive = true;
    };
    // The one way out to the owner: every notification and action event is
    // dispatched here.  Afterwards, while the grid lives, its state agrees
    // again with what the owner left (reconcile); the caller goes on only
    // when `alive` and finds its cells through Spots.
    Answer callOwner(ToolkitEvent& event);
    // A TE_NOTIFY notification with its sub-code and words.
    Answer tell(int code, int column, int row, std::intptr_t pointer = 0, int detail10 = 0, int keyState = -1,
                int detail2 = 0);
    // An action event reporting the current cell.
    Answer act(int row, int column, int doubleClick, int rightButton, int keyState);
    // Kept for owners built on the grid: tell() answering only the result.
    int notifyOwner(int code, int column, int row, std::intptr_t pointer = 0, int detail10 = 0,
                    int* answer10 = nullptr, int* answer9 = nullptr, int keyState = -1, int detail2 = 0);
    // Brings the grid's own state into agreement with its rows and columns:
    // the current cell, the selection, the edit and the column marks.  Calls
    // nobody.
    void reconcile();

    // ---- entries: input and public operations ------------------------------
    // Held by every entry into the grid (its own events, public operations).
    // When the outermost one ends, the grid settles: it carries out what the
    // owner asked meanwhile, puts the editor over its cell (committing an
    // edit whose cell left the screen) and draws what was to be drawn at once.
    // It also knows whether the grid still lives: after anything that may
    // have called the owner, the entry goes on only while alive().
    class Entry {
    public:
        // A read (a cell's value, a search) asked from outside runs no
        // queued work when it ends: what its own call outs left waits for
        // the grid's next entry from the message loop.
        enum Kind { kWork, kRead };
        explicit Entry(cXGrid* grid, Kind kind = kWork);
        ~Entry();
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;
        bool alive() const { return *life_; }

    private:
        cXGrid* grid_;
        std::shared_ptr<const bool> life_;
    };
    void settle();
    // The end of an outermost read: what is left to settle is done from the
    // message loop (the after-paint timer).
    void settleLater();
    // An edit operation the owner asked while being told of something.
    struct Request {
        bool start = false;  // startEdit, else endEdit
        bool commit = false;
        Spot cell;
    };
    bool applyRequest();
    // Input dispatched to the grid or its editors while the grid is inside a
    // call out (by the loop of a box the owner shows) waits: it is the
    // user's next gesture, taken once the call has returned and the work it
    // was part of is done.  True when the event was held.
    bool holdInput(ToolkitEvent* event);
    // Dispatches the oldest held input (an editor's to that editor); false
    // when there is none.
    bool replayInput();
    // The window goes under an open edit while input typed for its editor
    // waits: the editor takes that input now, up to the first held event
    // that is not its own, as the box's loop would have handed it had the
    // box not come inside a call out; false when the grid went meanwhile.
    bool typeHeldIntoEditor();
    // The grid's editors: input dispatched to them while the grid is inside
    // a call out is held before the editor acts on it (types it, turns Tab
    // into a move to the next cell).
    template <class Editor>
    class HoldingEditor;
    // The focus is in a window outside the grid and its editors (a box the
    // owner shows, another control), not merely with the frame around it.
    bool focusOutside() const;
    // The focus is in a box (a modal window whoever owns it, or a window
    // the grid's frame owns), or nowhere under a frame a box disabled: an
    // open edit waits for the box, however it was opened.
    bool focusInBox() const;
    // Hands a held character or key of the choice editor to its combo box,
    // as the message it came in.
    void replayToChoice(const ToolkitEvent& event);
    // Hands a held wheel notch of an editor to its window, as the message it
    // came in: the editor leaves it to the grid, which scrolls.
    void replayWheel(cXComponent* editor, const ToolkitEvent& event);
    // An edit the focus left for a window outside takes the focus back once
    // that window has given it up (a box closed).
    void takeFocusBack();
    // Places the open editor over its cell; true when that ended the edit
    // (the owner was called).
    bool placeEditor();
    // Closes editors left without an edit (their cell went).
    void dropOrphanEditors();

    // ---- editing -----------------------------------------------------------
    bool startEditNow(int column, int row);
    void endEditNow(bool commit);
    // The cell's value read for an edit; nothing when the cell went, the
    // grid died (then *alive is false) or it cannot be read.
    std::optional<GridCellValue> readForEdit(Spot& cell, bool* alive);

    bool validColumn(int column) const { return column >= 0 && column < (columnCount_ > 0 ? columnCount_ : 1); }
    bool validRow(int row) const { return row >= 0 && row < rowCount_; }
    bool validCell(int column, int row) const { return validColumn(column) && validRow(row); }
    bool propertyColumn(int column) const { return column >= 0 && column < columnCount_; }
    Column* columnAt(int column) const;
    bool inCache(int row) const { return cacheFirst_ >= 0 && row >= cacheFirst_ && row <= cacheLast_; }
    void invalidateHeader();
    // The grid's window exists and its redrawing is on (setRedraw): what it
    // shows is drawn as it changes.  Off, changes are drawn by the repaint
    // that switching it on again makes.
    bool drawing() const;
    // Redraws at once: the area is invalidated now and drawn when the grid
    // has finished what it is doing (settle), never in the middle of it.
    void redrawNow(const RECT* rect);
    // Draws the strips `width` pixels wide along the left and right edges again at once.
    void redrawSideStrips(int width);
    void redrawRow(int row);
    void invalidateRow(int row);
    int clientWidth() const;
    int clientHeight() const;
    // Whole columns that fit from a position (at least 1); nothing while the
    // grid has no window or no column stands at the position.
    std::optional<int> columnsFitFrom(int position);
    int columnsFitBefore(int position);
    int rowsFitFrom(int position);
    int visibleColumnTotal() const;
    int visibleRowTotal() const;
    // Moves the pixels of an area (scrollWindowEx); what the move carried of
    // an editor's pixels is drawn again.
    void scrollArea(int dx, int dy, const RECT& area, UINT flags);
    void scrollColumns(int from, int to);
    // Moves the rows below the header after the vertical position went from
    // `from` to `to`; `fit` is the page the distance is measured against.
    void scrollRows(int from, int to, int fit);
    // Brings the screen up to date after the model inserted, deleted (`before`
    // is where it was), shown or hidden a row; nothing without a window.
    // `aboveShown`: the row lies above the first row shown, so every row on
    // screen moved.
    void showInsertedRow(int row, bool aboveShown);
    void showDeletedRow(const RECT& before, bool aboveShown);
    void redrawRowsArea();
    // The next row (or column) from `from` in the direction of `step` that
    // is shown; `from` itself when there is none.
    int nextShownRow(int from, int step) const;
    int nextShownColumn(int from, int step) const;
    // The vertical scroll position of a row (rows hidden before it skipped).
    int positionOfRow(int row) const;
    void showRowVisibility(int row, bool visible, const RECT& before, bool aboveShown);
    // Makes an editor a child of the grid in the grid's window, with its font;
    // false when its window could not be made (the caller still owns it).
    bool openEditor(cXComponent* editor);
    // Each false when the owner deleted the grid.
    bool clickSelect(ToolkitEvent* event, int row, int column);
    bool selectToFirst();
    bool selectToLast();
    // Makes `row` the current row under multiple selection (keys, clicks).
    void redrawSelection(const std::vector<int>& before);
    std::vector<int> selectedRows();

    // ---- painting -------------------------------------------------------------
    // Everything a paint draws, asked of the owner before anything is drawn.
    struct PaintPlan {
        int header = 0;
        int rowHeader = 0;
        int symbolSize = 0;
        int firstColumn = -1;
        struct Col {
            int column;
            int left, right;
        };
        std::vector<Col> columns;
        struct Row {
            int row;
            int top, bottom;
            bool drawn;       // meets the clip box
            int symbol;       // row-header symbol (asked up front without owner draw)
            bool unreadable;  // a cell could not be read: the paint ends in this row
            std::vector<std::optional<GridCellValue>> cells;  // per entry of columns
        };
        std::vector<Row> rows;
        int lastBottom = 0;
        bool complete = true;
    };
    // False when the owner deleted the grid.
    bool planPaint(const RECT& clip, PaintPlan* plan);
    // Plans and draws what meets the clip box: 1 drawn, 0 the owner changed
    // the grid meanwhile, -1 the owner deleted it.
    int drawOnce(HDC hdc, const RECT& clip);
    // The timer of work put off until a paint has been dispatched whole: the
    // window procedure validates after the paint what was made invalid in
    // it, so a repaint and the settling of what the owner changed while it
    // was asked to draw wait for it.
    static constexpr UINT_PTR kAfterPaintTimer = 0x47D1;
    void paintHeaderCell(HDC hdc, int column, const RECT& rect, bool pressed);
    // False when the owner deleted the grid or changed it while drawing.
    bool paintRowHeader(HDC hdc, const PaintPlan& plan, const PaintPlan::Row& row, const RECT& rect, bool focused);
    bool paintCell(HDC hdc, const PaintPlan& plan, int column, int row, const std::optional<GridCellValue>& value,
                   RECT rect, bool focused);
    // Makes the editors' part over an area the grid has drawn (client
    // coordinates) invalid, erased: they are drawn again over the cells.
    void redrawEditorsOver(const RECT& drawn);
    // The grid's shown child windows (its editors) with their rectangles
    // in client coordinates.
    std::vector<std::pair<HWND, RECT>> shownEditors() const;
    void paintHeaderRow(HDC hdc, const RECT& clip, const PaintPlan& plan, int width, int height);
    void drawSymbol(HDC hdc, int symbol, int paletteIndex, const RECT& rect, int side);
    base::StringBuffer titleOf(int column) const;
    void storeEntered(int column, int row, const GridCellValue& stored, VARIANT* entered);
    int textWidth(const char* text);
    template <typename Store>
    int setCellCommon(int column, int row, int family, Store store, const GridCellValue& pending);
    template <typename Put>
    int insertRowCommon(int column, int row, int family, Put put);
    template <typename Put>
    void insertRowNow(int column, int row, Column* c, Put put);

    // Members in their published order.
    // The editors are the grid's own; the choice last closed is kept (hidden)
    // until the next edit, as its drop-down may still be finishing.
    std::unique_ptr<Choice> choiceEditor_;
    std::unique_ptr<Choice> retiredChoice_;
    base::StringPoolArray choiceItems_;
    BitSet selected_;
    // The cell whose editor is open (column -1 when none).
    Spot edit_;
    GridCellValue pendingValue_;
    base::StringBuffer editMask_;
    int eventCode_ = 0;
    // The cell of the notification being handled (the begin-edit cell).
    Spot event_;
    unsigned style_ = kDefaultGridStyle;
    int columnCount_ = 0;
    int rowCount_ = 0;
    int textExtent_ = 1000;
    int standardRowHeight_ = 0;
    bool scrolling_ = false;
    int resizeColumn_ = -1;
    int resizeX_ = 0;
    int pressedHeader_ = -1;
    int headerLook_ = -1;
    int currentColumn_ = 0;
    int currentRow_ = 0;
    int boolColour_[4] = {1, 1, 2, 2};
    int boolSymbol_[4] = {4, 4, 3, 3};
    std::vector<std::unique_ptr<Column>> columns_;
    std::vector<std::vector<CacheCell>> cache_;  // cache row -> one cell per column position
    int cacheFirst_ = -1;
    int cacheLast_ = -1;
    int cacheRadius_ = 30;
    std::unique_ptr<cXEdit2> textEditor_;
    BitSet visibleRows_;
    BitSet visibleColumns_;
    std::vector<int> columnOrder_{0};
    std::vector<int> rowOrder_;  // display position -> stored row while sorted
    int sortColumn_ = -1;
    bool keyStartedEdit_ = false;
    // The character a key that opened an editor is followed by goes into it.
    bool charStartsEdit_ = false;
    // The value the open editor started from and the text it showed then:
    // an edit committed untouched stores that value, not the text read back.
    GridCellValue editStart_;
    base::StringBuffer editStartText_;
    // The cell whose commit the owner is being told of.
    Spot commit_;
    short wheelDelta_ = 0;
    DWORD wheelTick_ = 0;
    bool wheelSeen_ = false;

    // The calling-out machinery.
    Spot* spots_ = nullptr;
    NewRows* newRows_ = nullptr;
    std::uint64_t generation_ = 0;
    int entryDepth_ = 0;
    int ownerDepth_ = 0;
    // The outermost entry is a read, and the generation when it began.
    bool readEntry_ = false;
    std::uint64_t readGeneration_ = 0;
    // The event callOwner is dispatching: processEvent passes it through.
    const ToolkitEvent* ownerEvent_ = nullptr;
    // Requests of the owner, oldest first; counted so that an edit being
    // opened sees whether the owner asked for another meanwhile.
    std::vector<std::unique_ptr<Request>> requests_;
    std::uint64_t requestsMade_ = 0;
    // Input held while the grid was inside a call out, oldest first.
    std::deque<ToolkitEvent> heldInput_;
    // Held input is being handed to the editor while the window goes.
    bool typingHeld_ = false;
    // The key or press whose events arrive was dropped beyond the bound.
    bool droppingGesture_ = false;
    // The grid's window is being destroyed: nothing takes the focus there.
    bool windowGoing_ = false;
    // An edit is opening or closing: its notifications are under way.
    bool editing_ = false;
    // The open edit's editor lost the focus to a window outside the grid
    // (a box) and the edit stayed open.
    bool focusLeftEdit_ = false;
    // Something was to be drawn at once.
    bool redrawPending_ = false;
    // A paint is planning or drawing.
    bool painting_ = false;
    // The outermost entry is the dispatch of a paint (settling waits for
    // the timer), and the generation when it began.
    bool paintEntry_ = false;
    std::uint64_t paintGeneration_ = 0;
    // The whole grid is to be painted again once the paint is dispatched.
    bool repaintAfterPaint_ = false;
    // The after-paint timer is set.
    bool afterPaintWaiting_ = false;
    // The current row went: the row now current shows highlighted once the
    // rows have moved on screen.
    bool currentRowGone_ = false;
    // The row whose header was drawn as the current row's (an owner may
    // draw row headers by that state).
    Spot headerCurrent_;
    // Exactly one row was selected when the selection was last drawn.
    bool singleSelection_ = false;
};

}  // namespace toolkit
