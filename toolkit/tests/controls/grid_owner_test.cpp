// The grid in a real window, driven by posted mouse, keys and wheel through
// the message loop, with an owner that acts on what it hears: it deletes
// the grid, changes its rows and columns, scrolls it or shrinks it while an
// edit is open or being committed.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "fixture.h"
#include "grid_fixture.h"
#include "platform/oleauto.h"
#include "platform/owners.h"
#include "toolkit/choice.h"
#include "toolkit/dialogs.h"
#include "testsupport/yes_no_dialog.h"
#include "toolkit/edit2.h"

namespace toolkit {
namespace {

using toolkit::testing::HostWindowTest;
using toolkit::testing::Pump;
namespace input = zl::input;

constexpr int kRow = 22;    // the test font's row height
constexpr int kWidth = 80;  // every column's width

int X(int column) { return column * kWidth + kWidth / 2; }
int Y(int row) { return (row + 1) * kRow + kRow / 2; }

// A grid whose notifications without a handler of its own go on to its
// parent component, as a plain grid's do.
class ReportingGrid : public OwnedGrid {
public:
    int processEvent(ToolkitEvent* e) override {
        if (e != nullptr && e->source == this && e->type == TE_NOTIFY && handlers.count(e->detail5) == 0) {
            notifications.push_back({e->detail5, e->detail6, e->detail1});
            return cXGrid::processEvent(e);
        }
        return OwnedGrid::processEvent(e);
    }
};

// The component the grid reports to: it sees every event the grid does not
// answer itself and may act on it as owners do, deleting the grid included.
class GridOwner : public cXComponent {
public:
    int processEvent(ToolkitEvent* e) override {
        if (e != nullptr && grid != nullptr && e->source == grid && onEvent) {
            const int answer = onEvent(*e);
            if (answer != 0) return answer;
        }
        return cXComponent::processEvent(e);
    }
    void deleteGrid() {
        delete grid;
        grid = nullptr;
    }
    OwnedGrid* grid = nullptr;
    std::function<int(ToolkitEvent&)> onEvent;
};

// Typing into a cell around a box (below).
struct TypedKind;
struct TypedEnd;
enum class Opening;
enum class BoxMoment;
enum class Asker;
// A click or a wheel notch typed ahead of a box (below).
enum class Gesture;
enum class AskedIn;
struct BoxOwner;
struct GestureEnd;

class GridOwnerTest : public HostWindowTest {
protected:
    void SetUp() override {
        HostWindowTest::SetUp();
        input::Reset();
        ASSERT_EQ(owner.create(host), 1);
        owner.moveWindow(0, 0, 400, 300, 1);
    }
    void TearDown() override {
        zl::SetMessageBoxHook(nullptr);
        SetDialogShownHook(nullptr);
        owner.onEvent = nullptr;
        owner.deleteGrid();
        for (const auto& [style, w] : others) DestroyWindow(w);
        input::Reset();
        HostWindowTest::TearDown();
    }
    // A grid of text columns c0, c1, ... holding "<letter><row>" (a0, b0, ...).
    OwnedGrid* MakeGrid(int columns, int rows, unsigned style = 0, bool editable = true) {
        owner.deleteGrid();
        auto* g = new ReportingGrid;
        owner.grid = g;
        g->setParent(&owner);
        EXPECT_EQ(g->create(owner.getWindow()), 1);
        UseTestFont(g);  // after create, which takes the owner's font
        g->moveWindow(0, 0, 4 * kWidth + 4, 10 * kRow + 4, 1);
        if (style != 0) g->setGridStyle(0, style);
        for (int c = 0; c < columns; ++c) {
            const std::string name = "c" + std::to_string(c);
            g->addColumnAndRefresh(name.c_str(), nullptr, kCellText, 1, nullptr, editable ? 1 : 0);
            g->setColumnWidth(c, kWidth);
        }
        for (int r = 0; r < rows; ++r) {
            g->appendRowText(0, Cell(0, r).c_str(), 0);
            for (int c = 1; c < columns; ++c) g->setCellText(c, r, Cell(c, r).c_str(), 0);
        }
        Pump();
        return g;
    }
    // An editable column of the kind, kWidth wide.
    void AddColumn(int kind, const char* mask) {
        const int at = owner.grid->getColumnCount();
        owner.grid->addColumnAndRefresh(("v" + std::to_string(at)).c_str(), nullptr, kind, 1, mask, 1);
        owner.grid->setColumnWidth(at, kWidth);
    }
    static std::string Cell(int column, int row) { return std::string(1, char('a' + column)) + std::to_string(row); }
    std::string Text(int column, int row) { return owner.grid->getCellText(column, row).c_str(); }
    void Click(int column, int row) {
        input::Reset();
        input::Click(owner.grid->getWindow(), X(column), Y(row));
        Pump();
    }
    void Key(UINT vk) {
        input::Key(vk);
        Pump();
    }
    void WithKey(UINT modifier, UINT vk) {
        input::KeyDown(modifier);
        input::Key(vk);
        input::KeyUp(modifier);
        Pump();
    }
    void Chars(const std::string& s) {
        input::Chars(s);
        Pump();
    }
    // Clicks a cell, types into the editor it opens and presses Return.
    void TypeAndCommit(int column, int row, const std::string& typed) {
        Click(column, row);
        ASSERT_TRUE(owner.grid->editOpen());
        Chars(typed);
        Key(VK_RETURN);
        Pump();
    }
    // Every text of the grid, column by column in display order.
    std::vector<std::string> Column(int column) {
        std::vector<std::string> out;
        for (int r = 0; r < owner.grid->getRowCount(); ++r) out.push_back(Text(column, r));
        return out;
    }
    // The owner deleted the grid once; keys and clicks go on where it was.
    void ExpectDeletedOnceAndInputGoesOn(int deletions) {
        EXPECT_EQ(deletions, 1);
        EXPECT_EQ(owner.grid, nullptr);
        owner.onEvent = nullptr;
        Key(VK_DOWN);
        input::Reset();
        input::Click(owner.getWindow(), X(0), Y(0));
        Pump();
    }
    // The open editor lies over its cell, on screen.
    void ExpectEditorOverItsCell() {
        cXGrid* g = owner.grid;
        ASSERT_TRUE(g->editOpen());
        ASSERT_NE(g->textEditor(), nullptr);
        const RECT cell = g->getCellRect(g->editColumn(), g->editRow());
        ASSERT_GE(cell.top, 0);
        POINT origin{cell.left, cell.top};
        ClientToScreen(g->getWindow(), &origin);
        const RECT editor = g->textEditor()->getWindowRect();
        EXPECT_EQ(editor.left, origin.x);
        EXPECT_EQ(editor.top, origin.y);
    }

    // Types into a cell of the kind in two parts, a box of the asker (owned
    // by `boxOwner`, else by the grid's frame) coming between them at the
    // moment, and presses Return.
    TypedEnd TypeAroundBox(const TypedKind& k, Opening opening, BoxMoment moment, Asker asker, HWND boxOwner = 0);
    // Types into a cell of the kind, then, typed ahead, the rest and a click
    // on another cell or a wheel notch; a box of the owner's (none: the same
    // input without it) comes as they wait, the grid lying in the frame or
    // in a tool window the frame owns.
    GestureEnd GestureAroundBox(const TypedKind& k, Gesture gesture, AskedIn when, const BoxOwner* box, bool inToolWindow);
    // The box's answer in the last GestureAroundBox.
    int gestureAnswer = 0;

    // Another top-level window of the program, of the style (made once a
    // test, shown without taking the activation).
    HWND OtherWindow(DWORD style) {
        HWND& w = others[style];
        if (w == 0) {
            w = CreateWindowExA(0, "ToolkitTestHost", "other", style & ~WS_VISIBLE, 520, 80, 200, 150, 0, 0, 0, nullptr);
            if (style & WS_VISIBLE) ShowWindow(w, SW_SHOWNA);
        }
        return w;
    }

    GridOwner owner;
    std::map<DWORD, HWND> others;
};

// ---------------------------------------------------------------------------
// An owner that deletes the grid from its handler
// ---------------------------------------------------------------------------
// Closing a pick list on a double click, or when the user commits or cancels
// an edit, deletes the grid while it is telling its owner: after that the
// grid touches nothing of itself.
TEST_F(GridOwnerTest, OwnerMayDeleteTheGridFromAnyHandler) {
    enum Gesture { kClick, kDoubleClick, kReturn, kEscape, kTab, kDownInEditor, kScrollOverEditor, kLetter, kArrow };
    struct Case {
        const char* what;
        Gesture gesture;
        int type;  // TE_ACTION or TE_NOTIFY
        int code;  // the sub-code of a notification; for actions the double-click flag wanted (-1 any)
    } cases[] = {
        {"click: action", kClick, TE_ACTION, -1},
        {"click: cell press", kClick, TE_NOTIFY, GN_CELLPRESS},
        {"click: begin edit", kClick, TE_NOTIFY, GN_BEGINEDIT},
        {"double click: action", kDoubleClick, TE_ACTION, 1},
        {"Return: commit", kReturn, TE_NOTIFY, GN_COMMIT},
        {"Escape: cancel", kEscape, TE_NOTIFY, GN_CANCEL},
        {"Tab: commit", kTab, TE_NOTIFY, GN_COMMIT},
        {"Tab: begin the next edit", kTab, TE_NOTIFY, GN_BEGINEDIT},
        {"Down in the editor: commit", kDownInEditor, TE_NOTIFY, GN_COMMIT},
        {"Down in the editor: action", kDownInEditor, TE_ACTION, -1},
        {"scroll bar over an edit: commit", kScrollOverEditor, TE_NOTIFY, GN_COMMIT},
        {"letter: begin edit", kLetter, TE_NOTIFY, GN_BEGINEDIT},
        {"arrow: action", kArrow, TE_ACTION, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A double click is on a pick list: nothing there is editable.
        OwnedGrid* g = MakeGrid(2, 20, 0, c.gesture != kDoubleClick);
        // Opening an edit first, where the gesture needs one.
        const bool inEditor = c.gesture == kReturn || c.gesture == kEscape || c.gesture == kTab ||
                              c.gesture == kDownInEditor || c.gesture == kScrollOverEditor;
        if (inEditor) {
            Click(0, 1);
            ASSERT_TRUE(g->editOpen());
            Chars("typed");
        } else if (c.gesture == kLetter || c.gesture == kArrow) {
            g->requestFocus();
            Pump();
        }
        int seen = 0;
        owner.onEvent = [&](ToolkitEvent& e) {
            const bool wanted = e.type == c.type && (c.type == TE_ACTION ? (c.code < 0 || e.detail2 == c.code)
                                                                          : e.detail5 == c.code);
            if (wanted && owner.grid != nullptr) {
                ++seen;
                owner.deleteGrid();
                return 1;
            }
            return 0;
        };
        switch (c.gesture) {
            case kClick: Click(1, 2); break;
            case kDoubleClick:
                input::Reset();
                input::DoubleClick(g->getWindow(), X(1), Y(2));
                Pump();
                break;
            case kReturn: Key(VK_RETURN); break;
            case kEscape: Key(VK_ESCAPE); break;
            case kTab: Key(VK_TAB); break;
            case kDownInEditor: Key(VK_DOWN); break;
            case kScrollOverEditor: {
                // The down arrow of the vertical scroll bar.
                const RECT client = g->getClientRect();
                input::Reset();
                input::Click(g->getWindow(), client.right + GetSystemMetrics(SM_CXVSCROLL) / 2,
                             client.bottom - GetSystemMetrics(SM_CYVSCROLL) / 2);
                Pump();
                break;
            }
            case kLetter: Key('A'); break;
            case kArrow: Key(VK_DOWN); break;
        }
        ExpectDeletedOnceAndInputGoesOn(seen);
    }
}

// ---------------------------------------------------------------------------
// Rows and columns changed while an edit is open or committed
// ---------------------------------------------------------------------------
// The value lands on the row it was typed for, wherever the owner moved it
// while handling the commit, or nowhere when that row is gone.
TEST_F(GridOwnerTest, CommitLandsOnItsOwnRow) {
    struct Case {
        const char* what;
        std::function<void(cXGrid*)> change;
        std::vector<std::string> expected;  // column 0 afterwards
    } cases[] = {
        {"the row deleted", [](cXGrid* g) { g->deleteRow(2); }, {"a0", "a1", "a3", "a4"}},
        {"a row inserted above", [](cXGrid* g) { g->insertRowText(0, 0, "new", 0); },
         {"new", "a0", "a1", "X", "a3", "a4"}},
        {"a row deleted above", [](cXGrid* g) { g->deleteRow(0); }, {"a1", "X", "a3", "a4"}},
        {"a row inserted below", [](cXGrid* g) { g->insertRowText(0, 3, "new", 0); },
         {"a0", "a1", "X", "new", "a3", "a4"}},
        {"all rows removed", [](cXGrid* g) { g->removeAllRows(); }, {}},
        {"sorted", [](cXGrid* g) {
             g->setCellText(1, 0, "z", 0);  // sorting by c1 moves row 0 to the end
             g->sortByColumn(1);
         },
         {"a1", "X", "a3", "a4", "a0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OwnedGrid* g = MakeGrid(2, 5);
        g->handlers[GN_COMMIT] = [&c, g](ToolkitEvent&) {
            c.change(g);
            return 0;
        };
        Click(0, 2);
        ASSERT_TRUE(g->editOpen());
        Chars("X");
        Key(VK_RETURN);
        EXPECT_FALSE(g->editOpen());
        EXPECT_EQ(Column(0), c.expected);
    }
    // An owner that answers with its own value has it stored on the same row.
    OwnedGrid* g = MakeGrid(2, 5);
    g->handlers[GN_COMMIT] = [g](ToolkitEvent& e) {
        g->insertRowText(0, 0, "new", 0);
        auto* v = reinterpret_cast<VARIANT*>(e.detail8);
        VariantClear(v);
        v->vt = VT_BSTR;
        v->bstrVal = SysAllocString(u"owner's");
        return 1;
    };
    Click(0, 2);
    Chars("X");
    Key(VK_RETURN);
    EXPECT_EQ(Column(0), (std::vector<std::string>{"new", "a0", "a1", "owner's", "a3", "a4"}));
}

// The edit follows its column as it follows its row: moved while the user
// types, or while the owner handles the commit.
TEST_F(GridOwnerTest, EditFollowsItsColumn) {
    for (const bool duringCommit : {false, true}) {
        SCOPED_TRACE(duringCommit ? "moved during the commit" : "moved during the edit");
        OwnedGrid* g = MakeGrid(3, 3);
        if (duringCommit) {
            g->handlers[GN_COMMIT] = [g](ToolkitEvent&) {
                g->moveColumn(1, 0);
                return 0;
            };
        }
        Click(1, 0);
        ASSERT_TRUE(g->editOpen());
        Chars("X");
        if (!duringCommit) {
            g->moveColumn(1, 0);
            EXPECT_EQ(g->editColumn(), 0);
            ExpectEditorOverItsCell();
        }
        Key(VK_RETURN);
        // c1 now shows at position 0, c0 at position 1.
        EXPECT_STREQ(g->getColumnName(0).c_str(), "c1");
        EXPECT_EQ(Text(0, 0), "X");
        EXPECT_EQ(Text(1, 0), "a0");
        EXPECT_EQ(Text(2, 0), "c0");
    }
}

// Whatever moves the cell moves its editor; a cell that leaves the screen
// has its edit committed first.  Either way the typed text reaches its cell.
TEST_F(GridOwnerTest, EditorStaysOverItsCell) {
    struct Case {
        const char* what;
        std::function<void(cXGrid*)> change;
        bool stillOpen;
    } cases[] = {
        {"scrolled by a row", [](cXGrid* g) { g->scrollToRow(2); }, true},
        {"scrolled away", [](cXGrid* g) { g->scrollToRow(12); }, false},
        {"made visible elsewhere", [](cXGrid* g) { g->ensureVisible(0, 19); }, false},
        {"a row above hidden", [](cXGrid* g) { g->setRowVisible(1, false); }, true},
        {"its own row hidden", [](cXGrid* g) { g->setRowVisible(4, false); }, false},
        {"a column left of it widened", [](cXGrid* g) { g->setColumnWidth(0, 2 * kWidth); }, true},
        {"a column left of it hidden", [](cXGrid* g) { g->setColumnVisible(0, false); }, true},
        {"its own column hidden", [](cXGrid* g) { g->setColumnVisible(1, false); }, false},
        {"its column moved", [](cXGrid* g) { g->moveColumn(1, 2); }, true},
        {"the row header shown", [](cXGrid* g) { g->setGridStyle(0, GS_ROWHEADER); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OwnedGrid* g = MakeGrid(3, 20, GS_HIDING);
        Click(1, 4);
        ASSERT_TRUE(g->editOpen());
        Chars("X");
        c.change(g);
        Pump();
        EXPECT_EQ(g->editOpen(), c.stillOpen);
        if (g->editOpen()) {
            ExpectEditorOverItsCell();
            Chars("Y");
            Key(VK_RETURN);
        }
        const int column = g->findColumn("c1");
        EXPECT_EQ(Text(column, 4), c.stillOpen ? "XY" : "X");
        EXPECT_EQ(Text(g->findColumn("c0"), 4), "a4");
        EXPECT_EQ(Text(g->findColumn("c2"), 4), "c4");
        EXPECT_EQ(Text(column, 3), "b3");
        EXPECT_EQ(Text(column, 5), "b5");
    }
}

// ---------------------------------------------------------------------------
// Virtual mode and hidden rows
// ---------------------------------------------------------------------------
// A virtual grid whose owner reports fewer rows has no rows past the end in
// any count, range or map.
TEST_F(GridOwnerTest, ShrunkVirtualGridForgetsTheRowsPastItsEnd) {
    OwnedGrid* g = MakeGrid(1, 0, 0, false);
    int rows = 30;
    g->handlers[GN_ROWCOUNT] = [&rows](ToolkitEvent& e) {
        e.detail10 = rows;
        return 1;
    };
    g->handlers[GN_CELLVALUE] = [](ToolkitEvent& e) {
        auto* v = reinterpret_cast<VARIANT*>(e.detail8);
        v->vt = VT_BSTR;
        v->bstrVal = SysAllocString(u"row");
        return 1;
    };
    g->setGridStyle(0, GS_VIRTUAL | GS_HIDING | GS_MULTISELECT);
    g->dataChanged();
    Pump();
    ASSERT_EQ(g->getVisibleRowCount(), 30);
    g->scrollToRow(22);
    rows = 10;
    g->dataChanged();
    Pump();
    EXPECT_EQ(g->getRowCount(), 10);
    EXPECT_EQ(g->getVisibleRowCount(), 10);
    EXPECT_EQ(g->rowAtPosition(10), -1);
    EXPECT_FALSE(g->isRowVisible(23));
    SCROLLINFO si{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
    GetScrollInfo(g->getWindow(), SB_VERT, &si);
    EXPECT_EQ(si.nMax, 9);
    EXPECT_LE(si.nPos, 9);
    // A click anywhere makes only an existing row current.
    for (int r = 0; r < 9; ++r) {
        Click(0, r);
        EXPECT_LT(g->getCurrentRow(), 10);
    }
    // Growing again shows every row.
    rows = 15;
    g->dataChanged();
    EXPECT_EQ(g->getVisibleRowCount(), 15);
    EXPECT_EQ(g->selectedRowCount(), 1);
}

// The keys move over hidden rows and columns to the shown ones.
TEST_F(GridOwnerTest, KeysSkipHiddenRowsAndColumns) {
    struct Case {
        const char* what;
        unsigned modifier;  // 0, VK_CONTROL or VK_SHIFT
        UINT key;
        int column, row;  // the current cell before
        int expectedColumn, expectedRow;
    } cases[] = {
        {"Down over two hidden rows", 0, VK_DOWN, 0, 1, 0, 4},
        {"Up over two hidden rows", 0, VK_UP, 0, 4, 0, 1},
        {"Down with only hidden rows below", 0, VK_DOWN, 0, 6, 0, 6},
        {"Right over a hidden column", 0, VK_RIGHT, 0, 1, 2, 1},
        {"Left over a hidden column", 0, VK_LEFT, 2, 1, 0, 1},
        {"Ctrl+Home to the first shown row", VK_CONTROL, VK_HOME, 0, 4, 0, 1},
        {"Ctrl+End to the last shown row", VK_CONTROL, VK_END, 0, 1, 0, 6},
        {"End to the last shown column", 0, VK_END, 0, 1, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OwnedGrid* g = MakeGrid(4, 8, GS_HIDING, false);
        for (int hidden : {0, 2, 3, 7}) g->setRowVisible(hidden, false);
        g->setColumnVisible(1, false);
        g->setColumnVisible(3, false);
        g->setCurrentCell(c.column, c.row);
        g->requestFocus();
        Pump();
        c.modifier != 0 ? WithKey(c.modifier, c.key) : Key(c.key);
        EXPECT_EQ(g->getCurrentColumn(), c.expectedColumn);
        EXPECT_EQ(g->getCurrentRow(), c.expectedRow);
        EXPECT_TRUE(g->isRowVisible(g->getCurrentRow()));
    }
    // In an editor, Down commits and moves to the next shown row; F2 there
    // opens the editor of a shown cell.
    OwnedGrid* g = MakeGrid(1, 6, GS_HIDING);
    g->setRowVisible(2, false);
    Click(0, 1);
    ASSERT_TRUE(g->editOpen());
    Key(VK_DOWN);
    EXPECT_EQ(g->getCurrentRow(), 3);
    Key(VK_F2);
    ASSERT_TRUE(g->editOpen());
    EXPECT_EQ(g->editRow(), 3);
    // Under multiple selection Shift+Down selects the next shown row.
    Key(VK_ESCAPE);
    g->setGridStyle(0, GS_MULTISELECT);
    g->setCurrentCell(0, 1);
    WithKey(VK_SHIFT, VK_DOWN);
    EXPECT_EQ(g->getCurrentRow(), 3);
    EXPECT_FALSE(g->isRowSelected(2));
    EXPECT_TRUE(g->isRowSelected(3));
}

// ---------------------------------------------------------------------------
// What the editor starts with
// ---------------------------------------------------------------------------
// The letter that opens an editor is typed into it, replacing the old text.
TEST_F(GridOwnerTest, TheKeyThatOpensAnEditorIsItsFirstInput) {
    struct Case {
        int kind;
        UINT key;
        const char* editorText;  // right after the key
        const char* stored;      // after typing 1 and Return
    } cases[] = {{kCellText, 'A', "a", "a1"},
                 {kCellLong, '7', "7", "71"},
                 {kCellDouble, '3', "3", "31"},
                 {kCellText, VK_F2, "old", "1"}};  // F2 opens with the text selected
    for (const Case& c : cases) {
        SCOPED_TRACE(c.editorText);
        OwnedGrid* g = MakeGrid(0, 0);
        AddColumn(c.kind, nullptr);
        if (c.kind == kCellText) g->appendRowText(0, "old", 0);
        else if (c.kind == kCellLong) g->appendRowLong(0, 42, 0);
        else g->appendRowDouble(0, 2.5, 0);
        g->requestFocus();
        Pump();
        Key(c.key);
        ASSERT_TRUE(g->editOpen());
        EXPECT_STREQ(g->textEditor()->getText().c_str(), c.editorText);
        Chars("1");
        Key(VK_RETURN);
        EXPECT_STREQ(g->getCellDisplayText(0, 0).c_str(), c.stored);
    }
}

// A value committed without being touched (F2 then Return) is stored as it
// was: the integer read keeps its sign, and neither the maximum length nor
// the editor's text form cut the value.
TEST_F(GridOwnerTest, UntouchedValuesCommitUnchanged) {
    struct Case {
        int kind;
        double value;
        int userData;
    } cases[] = {{kCellLong, -5, 0},           {kCellLong, -2147483647, 0}, {kCellLong, 1234567890, 4},
                 {kCellDouble, 1234567.891, 0}, {kCellDouble, 12345678901.0, 0}, {kCellDouble, 0.123456789, 0},
                 {kCellDouble, -0.5, 3},       {kCellLatitude, -12.3456789, 0}, {kCellLongitude, 170.123456789, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + ": " + std::to_string(c.value));
        OwnedGrid* g = MakeGrid(0, 0);
        AddColumn(c.kind, nullptr);
        VARIANT told;
        VariantInit(&told);
        g->handlers[GN_COMMIT] = [&told](ToolkitEvent& e) {
            VariantCopy(&told, reinterpret_cast<VARIANT*>(e.detail8));
            return 0;
        };
        if (c.kind == kCellLong) g->appendRowLong(0, int(c.value), c.userData);
        else g->appendRowDouble(0, c.value, c.userData);
        g->requestFocus();
        Pump();
        Key(VK_F2);
        ASSERT_TRUE(g->editOpen());
        Key(VK_RETURN);
        EXPECT_FALSE(g->editOpen());
        if (c.kind == kCellLong) {
            EXPECT_EQ(g->getCellLong(0, 0), int(c.value));
            EXPECT_EQ(told.vt, VT_I4);
            EXPECT_EQ(told.lVal, int(c.value));
        } else {
            EXPECT_EQ(g->getCellDouble(0, 0), c.value);
            EXPECT_EQ(told.vt, VT_R8);
            EXPECT_EQ(told.dblVal, c.value);
        }
        VariantClear(&told);
    }
    // Typing still replaces the value, its sign read too.
    OwnedGrid* g = MakeGrid(0, 0);
    AddColumn(kCellLong, nullptr);
    g->appendRowLong(0, 1, 0);
    Click(0, 0);
    ASSERT_TRUE(g->editOpen());
    g->textEditor()->setIntValue(-17);
    Key(VK_RETURN);
    EXPECT_EQ(g->getCellLong(0, 0), -17);
}

// A mask without a conversion is shown as written.
TEST_F(GridOwnerTest, MaskWithoutConversionIsShownAsWritten) {
    OwnedGrid* g = MakeGrid(0, 0);
    g->addColumnAndRefresh("t", nullptr, kCellText, 1, "N/A", 0);
    g->addColumnAndRefresh("n", nullptr, kCellLong, 1, "N/A", 0);
    g->addColumnAndRefresh("d", nullptr, kCellDouble, 1, "100%%", 0);
    g->appendRowText(0, "value", 0);
    EXPECT_STREQ(g->getColumnMask(0).c_str(), "N/A");
    EXPECT_STREQ(g->getCellDisplayText(0, 0).c_str(), "N/A");
    EXPECT_STREQ(g->getCellDisplayText(1, 0).c_str(), "N/A");
    EXPECT_STREQ(g->getCellDisplayText(2, 0).c_str(), "100%");
    EXPECT_STREQ(g->getCellText(0, 0).c_str(), "value");
}

// ---------------------------------------------------------------------------
// The owner acting inside the grid's calls out to it
// ---------------------------------------------------------------------------
// A notification the owner acts on once, the next time it comes.
struct Once {
    int code = 0;
    std::function<void(ToolkitEvent&)> act;
    bool armed = true;
    // Installs the reaction among a grid's handlers, keeping `answer` as the
    // handler's result.
    void install(OwnedGrid* g, int answer = 0) {
        g->handlers[code] = [this, answer](ToolkitEvent& e) {
            if (armed) {
                armed = false;
                act(e);
            }
            return answer;
        };
    }
};

// The rows whose cell in `column` shows highlighted on screen.
std::vector<int> HighlightedRows(cXGrid* g, int column) {
    Pump();
    std::vector<int> rows;
    HDC dc = GetDC(g->getWindow());
    for (int r = 0; r < g->getRowCount(); ++r) {
        const RECT cell = g->getCellRect(column, r);
        if (cell.top < 0) continue;
        if (GetPixel(dc, cell.left + 2, cell.top + 2) == GetSysColor(COLOR_HIGHLIGHT)) rows.push_back(r);
    }
    ReleaseDC(g->getWindow(), dc);
    return rows;
}

// Every begin-edit the owner heard was followed by the commit or the
// cancel of that edit before another edit began.
void ExpectEveryEditEnded(const OwnedGrid* g) {
    int open = 0;
    for (const OwnedGrid::Note& n : g->notifications) {
        if (n.code == GN_BEGINEDIT) {
            EXPECT_EQ(open, 0) << "an edit began at " << n.column << "," << n.row << " before the last one ended";
            open = 1;
        }
        if (n.code == GN_COMMIT || n.code == GN_CANCEL) {
            EXPECT_EQ(open, 1) << "an edit ended at " << n.column << "," << n.row << " that did not begin";
            open = 0;
        }
    }
    EXPECT_EQ(open, 0);
}

// An owner that deletes the grid from any of its calls out, hidden ones
// included (a paint, the commit a click on another cell causes, a reload
// asked for during a paint): the grid touches nothing of itself afterwards.
TEST_F(GridOwnerTest, OwnerMayDeleteTheGridFromAnyCallOut) {
    enum Gesture { kHeaderClick, kPaint, kClickAnotherCell, kWheel };
    struct Case {
        const char* what;
        unsigned style;
        bool editFirst;  // an edit is open when the gesture comes
        Gesture gesture;
        int deleteOn;   // the notification the owner deletes the grid in
        int refreshOn;  // the notification in which the owner asks for a reload first (0: none)
    } cases[] = {
        {"header click", 0, false, kHeaderClick, GN_HEADERCLICK, 0},
        {"owner draw in a paint", GS_OWNERDRAW, false, kPaint, GN_DRAWCELL, 0},
        {"owner-drawn row header in a paint", GS_OWNERDRAW | GS_ROWHEADER, false, kPaint, GN_DRAWCELL, 0},
        {"virtual cell value in a paint", GS_VIRTUAL, false, kPaint, GN_CELLVALUE, 0},
        {"cache loaded in a paint", GS_VIRTUAL, false, kPaint, GN_CACHELOADED, 0},
        {"reloaded, asked for in a paint", GS_VIRTUAL, false, kPaint, GN_RELOADED, GN_CELLVALUE},
        {"commit of an edit ended by a click", 0, true, kClickAnotherCell, GN_COMMIT, 0},
        {"row symbol in the repaint after a wheel step", GS_ROWHEADER, false, kWheel, GN_ROWSYMBOL, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        owner.onEvent = nullptr;
        const bool virtualGrid = (c.style & GS_VIRTUAL) != 0;
        OwnedGrid* g = MakeGrid(2, virtualGrid ? 0 : 30, c.style & ~GS_VIRTUAL);
        bool armed = false;
        int seen = 0;
        owner.onEvent = [&](ToolkitEvent& e) {
            if (e.type != TE_NOTIFY || owner.grid == nullptr) return 0;
            if (armed && e.detail5 == c.deleteOn) {
                ++seen;
                armed = false;
                owner.deleteGrid();
                return 1;
            }
            if (armed && e.detail5 == c.refreshOn) {
                owner.grid->refresh();
                return 0;
            }
            switch (e.detail5) {
                case GN_ROWCOUNT: e.detail10 = 30; return 1;
                case GN_CELLVALUE: {
                    auto* v = reinterpret_cast<VARIANT*>(e.detail8);
                    v->vt = VT_BSTR;
                    v->bstrVal = SysAllocString(u"virtual");
                    return 1;
                }
                case GN_ROWSYMBOL: e.detail10 = 2; return 1;
                default: return 0;
            }
        };
        if (virtualGrid) g->setGridStyle(0, GS_VIRTUAL);
        Pump();
        if (c.editFirst) {
            Click(0, 1);
            ASSERT_TRUE(g->editOpen());
            Chars("typed");
        }
        armed = true;
        switch (c.gesture) {
            case kHeaderClick:
                input::Reset();
                input::Click(g->getWindow(), X(1), kRow / 2);
                Pump();
                break;
            case kPaint:
                g->clearCache();  // a virtual grid asks its owner again
                g->repaint();
                Pump();
                break;
            case kClickAnotherCell: Click(1, 4); break;
            case kWheel:
                g->requestFocus();
                input::Wheel(g->getWindow(), X(0), Y(2), -WHEEL_DELTA);
                Pump();
                break;
        }
        ExpectDeletedOnceAndInputGoesOn(seen);
    }
}

// An edit the owner starts while it hears an edit end opens with its
// editor: "Return moves down and keeps editing", "reopen the cell for
// correction".  What the user types then goes into that cell.
TEST_F(GridOwnerTest, AnEditStartedWhileAnEditEndsOpensWithItsEditor) {
    struct Case {
        const char* what;
        int code;     // commit or cancel
        UINT endKey;  // Return or Escape
        int rowAfter; // the row the owner opens (relative to the edited row)
        const char* editedAfter;  // the edited cell afterwards
    } cases[] = {
        {"next row from the commit", GN_COMMIT, VK_RETURN, 1, "first"},
        {"same cell from the commit", GN_COMMIT, VK_RETURN, 0, "second"},
        {"same cell from the cancel", GN_CANCEL, VK_ESCAPE, 0, "second"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OwnedGrid* g = MakeGrid(2, 6);
        Once reopen{c.code, [g, &c](ToolkitEvent& e) {
                        g->selectCell(e.detail6, e.detail7 + c.rowAfter, false);
                        g->startEdit(e.detail6, e.detail7 + c.rowAfter);
                    }};
        reopen.install(g);
        Click(0, 2);
        ASSERT_TRUE(g->editOpen());
        Chars("first");
        Key(c.endKey);
        ASSERT_TRUE(g->editOpen());
        ASSERT_NE(g->textEditor(), nullptr);
        EXPECT_EQ(g->editRow(), 2 + c.rowAfter);
        ExpectEditorOverItsCell();
        EXPECT_EQ(GetFocus(), g->textEditor()->getWindow());
        Chars("second");
        Key(VK_RETURN);
        EXPECT_EQ(Text(0, 2), c.editedAfter);
        EXPECT_EQ(Text(0, 2 + c.rowAfter), "second");
        ExpectEveryEditEnded(g);
    }
}

// Whatever the owner does to the rows, the row that shows highlighted is
// the current row, the one F2 and Return edit; under multiple selection the
// selected rows and the current row agree.
TEST_F(GridOwnerTest, TheHighlightedRowIsTheCurrentRowWhenRowsComeAndGo) {
    struct Change {
        const char* what;
        std::function<void(cXGrid*)> apply;
        const char* current;  // the text of column 0 in the current row afterwards
    } changes[] = {
        {"the current row deleted", [](cXGrid* g) { g->deleteRow(3); }, "a4"},
        {"a row above deleted", [](cXGrid* g) { g->deleteRow(1); }, "a3"},
        {"a row inserted above", [](cXGrid* g) { g->insertRowText(0, 1, "new", 0); }, "a3"},
        {"the last row, current, deleted", [](cXGrid* g) { g->deleteRow(7); }, "a6"},
    };
    for (unsigned mode : {0u, GS_ROWSELECT, GS_MULTISELECT}) {
        for (const Change& c : changes) {
            SCOPED_TRACE(std::string(c.what) + " in mode " + std::to_string(mode));
            OwnedGrid* g = MakeGrid(2, 8, mode, false);
            Click(0, c.current == std::string("a6") ? 7 : 3);
            c.apply(g);
            Pump();
            const int row = g->getCurrentRow();
            EXPECT_EQ(Text(0, row), c.current);
            // Under multiple selection a deleted row takes only its own bit
            // out of the set: the row that becomes current is not selected.
            const bool selectionWent = mode == GS_MULTISELECT && (c.current == std::string("a4") ||
                                                                  c.current == std::string("a6"));
            if (selectionWent) {
                EXPECT_EQ(HighlightedRows(g, 0), std::vector<int>{});
                EXPECT_EQ(g->selectedRowCount(), 0);
                EXPECT_FALSE(g->isRowSelected(row));
            } else {
                EXPECT_EQ(HighlightedRows(g, 0), std::vector<int>{row});
                EXPECT_TRUE(g->isSelected(g->getCurrentColumn(), row));
                EXPECT_TRUE(g->isRowSelected(row));
                if (mode == GS_MULTISELECT) {
                    EXPECT_EQ(g->selectedRowCount(), 1);
                }
            }
            // F2 edits that row.
            g->setColumnEditable(0, true);
            Key(VK_F2);
            ASSERT_TRUE(g->editOpen());
            EXPECT_EQ(g->editRow(), row);
            Key(VK_ESCAPE);
        }
    }
}

// Whatever moves the edited cell moves its editor: column widths sized to
// the texts, a new font, row heights the owner changed and then refreshed.
TEST_F(GridOwnerTest, TheEditorFollowsItsCellWhenTheLayoutChanges) {
    const HFONT big = MakeTestFont(24);
    int height = kRow;
    struct Case {
        const char* what;
        std::function<void(cXGrid*)> change;
    } cases[] = {
        {"columns sized to their texts", [](cXGrid* g) { g->autoSizeColumns(-1, -1); }},
        {"a font by handle", [big](cXGrid* g) { g->setFontHandle(big); }},
        {"a font by face", [](cXGrid* g) { g->setFontFace("ZL Fixed Test", 20, 0, 0); }},
        {"row heights changed, then refreshed", [&height](cXGrid* g) {
             height = 2 * kRow;
             g->refresh();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OwnedGrid* g = MakeGrid(3, 6);
        height = kRow;
        g->handlers[GN_ROWHEIGHT] = [&height](ToolkitEvent& e) {
            e.detail10 = height;
            return 1;
        };
        g->setGridStyle(GS_FIXEDHEIGHT, 0);
        Click(2, 3);
        ASSERT_TRUE(g->editOpen());
        Chars("X");
        c.change(g);
        Pump();
        ASSERT_TRUE(g->editOpen());
        ExpectEditorOverItsCell();
        Chars("Y");
        Key(VK_RETURN);
        EXPECT_EQ(Text(2, 3), "XY");
        EXPECT_EQ(Text(2, 2), "c2");
        EXPECT_EQ(Text(1, 3), "b3");
    }
    DeleteObject(big);
}

// deleteRow of the edited row cancels the edit first; an owner that
// discards that row itself when it hears the cancel has it deleted once.
TEST_F(GridOwnerTest, DeleteRowDeletesOnceWhenTheOwnerDiscardsTheRowOnCancel) {
    OwnedGrid* g = MakeGrid(1, 5);
    Once discard{GN_CANCEL, [g](ToolkitEvent& e) { g->deleteRow(e.detail7); }};
    discard.install(g);
    Click(0, 2);
    ASSERT_TRUE(g->editOpen());
    g->deleteRow(2);
    Pump();
    EXPECT_FALSE(g->editOpen());
    EXPECT_EQ(Column(0), (std::vector<std::string>{"a0", "a1", "a3", "a4"}));
}

// The owner changes the rows or columns while it hears an edit begin: the
// editor opens on the cell it agreed to, wherever that cell is now, or not
// at all when it is gone; the value typed goes to that cell only.
TEST_F(GridOwnerTest, ChangesInsideBeginEditKeepTheEditOnItsCell) {
    struct Case {
        const char* what;
        std::function<void(cXGrid*)> change;
        bool opens;
    } cases[] = {
        {"a row inserted above", [](cXGrid* g) { g->insertRowText(0, 0, "new", 0); }, true},
        {"a row deleted above", [](cXGrid* g) { g->deleteRow(0); }, true},
        {"the column moved", [](cXGrid* g) { g->moveColumn(1, 0); }, true},
        {"sorted", [](cXGrid* g) { g->sortByColumn(2); }, true},
        {"refreshed", [](cXGrid* g) { g->refresh(); }, true},
        {"its row deleted", [](cXGrid* g) { g->deleteRow(3); }, false},
        {"the columns removed", [](cXGrid* g) { g->removeColumn(-1); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OwnedGrid* g = MakeGrid(3, 6);
        // Sorting by c2 moves row 0 to the end.
        g->setCellText(2, 0, "z", 0);
        Once change{GN_BEGINEDIT, [g, &c](ToolkitEvent&) { c.change(g); }};
        change.install(g);
        Click(1, 3);
        EXPECT_EQ(g->editOpen(), c.opens);
        if (!c.opens) continue;
        ASSERT_NE(g->textEditor(), nullptr);
        EXPECT_STREQ(g->textEditor()->getText().c_str(), "b3");
        EXPECT_STREQ(g->getColumnName(g->editColumn()).c_str(), "c1");
        ExpectEditorOverItsCell();
        Chars("x");
        Key(VK_RETURN);
        // Row "a3" holds x in column c1; nothing else changed.
        const int c0 = g->findColumn("c0"), c1 = g->findColumn("c1");
        for (int r = 0; r < g->getRowCount(); ++r) {
            const std::string key = Text(c0, r);
            if (key == "new") continue;
            EXPECT_EQ(Text(c1, r), key == "a3" ? "x" : "b" + key.substr(1)) << "row " << r;
        }
        ExpectEveryEditEnded(g);
    }
    // A number keeps its value: the editor shows the cell's own.
    OwnedGrid* g = MakeGrid(0, 0);
    AddColumn(kCellDouble, nullptr);
    for (double v : {1.5, 2.5, 3.5, 4.5}) g->appendRowDouble(0, v, 0);
    Once insert{GN_BEGINEDIT, [g](ToolkitEvent&) { g->insertRowDouble(0, 0, 0.0, 0); }};
    insert.install(g);
    Click(0, 3);
    ASSERT_TRUE(g->editOpen());
    Key(VK_RETURN);
    EXPECT_EQ(g->getCellDouble(0, 4), 4.5);
    EXPECT_EQ(g->getCellDouble(0, 0), 0.0);
}

// The owner asks for another edit while it hears one begin (or is asked
// whether it wants a choice): that edit opens instead, every edit the owner
// heard begin ends with a commit or a cancel, and the typing goes there.
TEST_F(GridOwnerTest, AnEditAskedForWhileAnotherOpensTakesItsPlace) {
    for (int code : {GN_BEGINEDIT, GN_WANTCHOICE}) {
        SCOPED_TRACE(code);
        OwnedGrid* g = MakeGrid(2, 6);
        Once redirect{code, [g](ToolkitEvent&) { g->startEdit(1, 4); }};
        redirect.install(g);
        Click(0, 1);
        ASSERT_TRUE(g->editOpen());
        ASSERT_NE(g->textEditor(), nullptr);
        EXPECT_EQ(g->editColumn(), 1);
        EXPECT_EQ(g->editRow(), 4);
        ExpectEditorOverItsCell();
        EXPECT_EQ(GetFocus(), g->textEditor()->getWindow());
        Chars("q");
        Key(VK_RETURN);
        EXPECT_EQ(Text(1, 4), "q");
        EXPECT_EQ(Text(0, 1), "a1");
        EXPECT_EQ(g->count(GN_COMMIT), 1);
        ExpectEveryEditEnded(g);
    }
}

// The owner changes the grid while it is asked for what a paint shows (a
// virtual cell, the cache loaded, a row-header symbol): the screen shows
// what the grid holds afterwards, and a click on a drawn row hits that row.
TEST_F(GridOwnerTest, ChangesMadeWhilePaintingShowOnScreen) {
    const HFONT big = MakeTestFont(20);
    std::vector<std::string> rows;
    struct Change {
        const char* what;
        std::function<void(cXGrid*)> apply;
    } changes[] = {
        {"scrolled", [](cXGrid* g) { g->scrollToRow(5); }},
        {"a row inserted", [&rows](cXGrid* g) {
             rows.insert(rows.begin(), "new");
             g->insertRowText(0, 0, "new", 0);
         }},
        {"grid lines taken away", [](cXGrid* g) { g->setGridStyle(GS_VLINES | GS_HLINES, 0); }},
        {"a new font", [big](cXGrid* g) { g->setFontHandle(big); }},
        {"the current cell moved", [](cXGrid* g) { g->setCurrentCell(0, 3); }},
    };
    // The whole grid painted, or the strip a wheel step uncovers (whose cells
    // come from the cache: only the row header and owner-drawn cells are asked).
    struct Paint {
        int code;
        bool wheel;
    } paints[] = {{GN_CELLVALUE, false}, {GN_CACHELOADED, false}, {GN_ROWSYMBOL, false},
                  {GN_ROWSYMBOL, true},  {GN_DRAWCELL, true}};
    for (const Paint& paint : paints) {
        const int code = paint.code;
        for (const Change& c : changes) {
            SCOPED_TRACE(std::string(c.what) + " in notification " + std::to_string(code) +
                         (paint.wheel ? " after a wheel step" : ""));
            OwnedGrid* g = MakeGrid(1, 0, GS_ROWHEADER | (code == GN_DRAWCELL ? GS_OWNERDRAW : 0u), false);
            rows.clear();
            for (int r = 0; r < 40; ++r) rows.push_back("v" + std::to_string(r));
            g->handlers[GN_ROWCOUNT] = [&rows](ToolkitEvent& e) {
                e.detail10 = int(rows.size());
                return 1;
            };
            g->handlers[GN_ROWSYMBOL] = [](ToolkitEvent& e) {
                e.detail10 = e.detail7 % 2 == 0 ? 2 : 4;
                return 1;
            };
            auto value = [&rows](ToolkitEvent& e) {
                if (e.detail7 < 0 || e.detail7 >= int(rows.size())) return 0;
                auto* v = reinterpret_cast<VARIANT*>(e.detail8);
                v->vt = VT_BSTR;
                v->bstrVal = zl::Bstr::FromAnsi(rows[std::size_t(e.detail7)].c_str()).Detach();
                return 1;
            };
            g->handlers[GN_CELLVALUE] = value;
            g->setGridStyle(0, GS_VIRTUAL);
            Pump();
            // The reaction comes with the next notification of its kind, in a paint.
            bool armed = true;
            auto previous = g->handlers[code];
            g->handlers[code] = [&, g, previous](ToolkitEvent& e) {
                const int answer = previous ? previous(e) : 0;
                if (armed) {
                    armed = false;
                    c.apply(g);
                }
                return answer;
            };
            if (paint.wheel) {
                g->requestFocus();
                input::Wheel(g->getWindow(), X(0), Y(2), -WHEEL_DELTA);
            } else {
                g->clearCache();
                g->repaint();
            }
            Pump();
            EXPECT_FALSE(armed);
            EXPECT_EQ(StalePixels(g), 0);
            // A click on the first row drawn makes that row current.
            input::Reset();
            input::Click(g->getWindow(), g->getRowHeight(-2) + 10, g->headerHeight() + 3);
            Pump();
            EXPECT_EQ(g->getCurrentRow(), g->rowAtPosition(g->verticalPosition()));
            EXPECT_EQ(StalePixels(g), 0);
        }
    }
    DeleteObject(big);
}

// An owner that draws the row headers by their state (the current row's
// highlighted) sees them drawn again when the current row moves.
TEST_F(GridOwnerTest, OwnerDrawnRowHeadersFollowTheCurrentRow) {
    OwnedGrid* g = MakeGrid(2, 8, GS_OWNERDRAW | GS_ROWHEADER, false);
    g->handlers[GN_DRAWCELL] = [g](ToolkitEvent& e) {
        if (e.detail6 != -1) return 0;
        g->fillCellBackground(&e);
        return 1;
    };
    RepaintGrid(g);
    const int header = g->rowHeaderWidth();
    input::Reset();
    input::Click(g->getWindow(), header + 10, Y(3));
    Pump();
    EXPECT_EQ(g->getCurrentRow(), 3);
    EXPECT_EQ(StalePixels(g), 0);
    Key(VK_DOWN);
    EXPECT_EQ(g->getCurrentRow(), 4);
    EXPECT_EQ(StalePixels(g), 0);
    g->deleteRow(4);
    EXPECT_EQ(StalePixels(g), 0);
}

// The owner changes the grid twice while a click's rows are drawn, the
// second time taking the horizontal scroll bar away: the rows the bar
// uncovered are drawn with the rest.
TEST_F(GridOwnerTest, RowsAScrollBarGoneUncoversWhileTheOwnerDrawsAreDrawn) {
    OwnedGrid* g = MakeGrid(4, 9, GS_OWNERDRAW, false);
    for (int c = 0; c < 4; ++c) g->setColumnWidth(c, 2 * kWidth);
    RepaintGrid(g);
    const int covered = g->getClientRect().bottom;
    ASSERT_LT(covered, 10 * kRow) << "the horizontal scroll bar hides part of the last row";
    int drawn = 0;
    g->handlers[GN_DRAWCELL] = [&](ToolkitEvent&) {
        ++drawn;
        if (drawn == 1) g->setColumnWidth(1, 2 * kWidth + 10);
        if (drawn == 2) g->autoSizeColumns(-1, -1);
        return 0;
    };
    Click(0, 1);
    ASSERT_GE(drawn, 2);
    ASSERT_GT(g->getClientRect().bottom, covered) << "the scroll bar went";
    g->handlers.erase(GN_DRAWCELL);
    EXPECT_EQ(StalePixels(g), 0);
}

// The last column stretched after a hidden column is drawn whole from where
// it begins on screen, left of where the widths of all the columns before
// it would put it.
TEST_F(GridOwnerTest, ALastColumnStretchedAfterAHiddenOneIsDrawnWhereItBegins) {
    OwnedGrid* g = MakeGrid(3, 6, GS_HIDING, false);
    Click(2, 1);
    ASSERT_TRUE(g->setColumnVisible(0, false));
    Pump();
    g->setGridStyle(0, GS_STRETCHLAST);
    EXPECT_EQ(StalePixels(g), 0);
}

// Rows that move on screen under an open editor do not take a copy of the
// editor with them: its window stays where it is (or closes), the rows
// move.
TEST_F(GridOwnerTest, RowsMovingUnderAnEditorLeaveNoCopyOfIt) {
    struct Case {
        const char* what;
        bool choice;
        int code;  // the notification the owner changes the rows in (0: at once)
        std::function<void(cXGrid*)> change;
    } cases[] = {
        {"a row inserted above while the commit is told", false, GN_COMMIT,
         [](cXGrid* g) { g->insertRowText(0, 0, "new", 0); }},
        {"a row deleted above while the commit is told", false, GN_COMMIT, [](cXGrid* g) { g->deleteRow(0); }},
        {"a choice committed, a row inserted above", true, GN_COMMIT,
         [](cXGrid* g) { g->insertRowText(0, 0, "new", 0); }},
        {"scrolled by a row while editing", false, 0, [](cXGrid* g) { g->scrollToRow(1); }},
        {"a row inserted above while editing", false, 0, [](cXGrid* g) { g->insertRowText(0, 0, "new", 0); }},
        // The choice editor is taller than its cell: the rows below move in
        // under its lower part.
        {"a choice open, the row below it deleted", true, 0, [](cXGrid* g) { g->deleteRow(4); }},
        {"a choice open, a row inserted below it", true, 0, [](cXGrid* g) { g->insertRowText(0, 4, "new", 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OwnedGrid* g = MakeGrid(2, 12);
        if (c.choice) {
            g->handlers[GN_WANTCHOICE] = [g](ToolkitEvent&) {
                for (const char* item : {"north", "south"}) g->choiceItems().addText(item);
                return 1;
            };
        }
        Once change{c.code, [g, &c](ToolkitEvent&) { c.change(g); }};
        if (c.code != 0) change.install(g);
        Click(0, 3);
        ASSERT_TRUE(g->editOpen());
        RepaintGrid(g);
        if (c.code == 0) {
            c.change(g);
            Pump();
            EXPECT_EQ(StalePixels(g), 0);
            if (g->editOpen() && !c.choice) ExpectEditorOverItsCell();
            Key(VK_ESCAPE);
        } else {
            Key(VK_RETURN);
        }
        EXPECT_FALSE(g->editOpen());
        EXPECT_EQ(StalePixels(g), 0);
    }
}

// A virtual row the owner refreshes is loaded where it is, when the owner
// adds rows above it while it answers for it.
TEST_F(GridOwnerTest, AVirtualRowMovedWhileItLoadsIsLoadedWhereItIs) {
    OwnedGrid* g = MakeGrid(2, 0, 0, false);
    std::vector<std::string> rows;
    for (int r = 0; r < 10; ++r) rows.push_back("v" + std::to_string(r));
    g->handlers[GN_ROWCOUNT] = [&rows](ToolkitEvent& e) {
        e.detail10 = int(rows.size());
        return 1;
    };
    g->handlers[GN_CELLVALUE] = [&rows](ToolkitEvent& e) {
        if (e.detail7 < 0 || e.detail7 >= int(rows.size())) return 0;
        auto* v = reinterpret_cast<VARIANT*>(e.detail8);
        v->vt = VT_BSTR;
        v->bstrVal = zl::Bstr::FromAnsi(rows[std::size_t(e.detail7)] + "/" + std::to_string(e.detail6)).Detach();
        return 1;
    };
    g->setGridStyle(0, GS_VIRTUAL);
    Pump();
    // The owner inserts a row into its data and tells the grid, which asks
    // it for the row's other cells.
    auto insert = [g, &rows](const char* text) {
        rows.insert(rows.begin(), text);
        g->insertRowText(0, 0, (std::string(text) + "/0").c_str(), 0);
        g->refreshCachedRow(0);
    };
    // While the grid asks for the refreshed row, the owner adds another above
    // it (once), having answered.
    bool armed = true;
    auto value = g->handlers[GN_CELLVALUE];
    g->handlers[GN_CELLVALUE] = [&armed, &insert, value](ToolkitEvent& e) {
        const int answer = value(e);
        if (armed) {
            armed = false;
            insert("second");
        }
        return answer;
    };
    insert("first");
    Pump();
    ASSERT_EQ(g->getRowCount(), 12);
    for (int r = 0; r < 12; ++r) {
        for (int c = 0; c < 2; ++c) EXPECT_EQ(Text(c, r), rows[std::size_t(r)] + "/" + std::to_string(c)) << r;
    }
    EXPECT_EQ(StalePixels(g), 0);
}

// A row inserted is answered where it is when the insert returns, though
// drawing it called the owner, who inserted another row above it.
TEST_F(GridOwnerTest, AnInsertedRowIsAnsweredWhereItIs) {
    OwnedGrid* g = MakeGrid(1, 8, GS_OWNERDRAW);
    Once above{GN_DRAWCELL, [g](ToolkitEvent&) { g->insertRowText(0, 0, "above", 0); }};
    above.install(g);
    const int row = g->insertRowText(0, 5, "first", 0);
    EXPECT_FALSE(above.armed);
    EXPECT_EQ(row, 6);
    EXPECT_EQ(Text(0, row), "first");
}

// The owner moves the edited column while it is asked to draw a cell: the
// editor goes over its cell and leaves nothing of itself where it was.
TEST_F(GridOwnerTest, AnEditorMovedWhileTheGridPaintsLeavesNothingBehind) {
    OwnedGrid* g = MakeGrid(3, 6, GS_OWNERDRAW);
    Click(0, 1);
    ASSERT_TRUE(g->editOpen());
    Chars("X");
    Once move{GN_DRAWCELL, [g](ToolkitEvent&) { g->moveColumn(0, 2); }};
    move.install(g);
    g->repaint();
    Pump();
    EXPECT_FALSE(move.armed);
    ASSERT_TRUE(g->editOpen());
    EXPECT_EQ(g->editColumn(), 2);
    ExpectEditorOverItsCell();
    EXPECT_EQ(StalePixels(g), 0);
    Key(VK_RETURN);
    EXPECT_EQ(Text(g->findColumn("c0"), 1), "X");
}

// Smaller things the owner or the user runs into.
TEST_F(GridOwnerTest, CtrlClickOnAnotherColumnOfTheOneSelectedRowMovesTheHighlight) {
    OwnedGrid* g = MakeGrid(3, 5, GS_MULTISELECT | GS_EDITONSECONDCLICK, false);
    Click(0, 2);
    input::KeyDown(VK_CONTROL);
    input::Click(g->getWindow(), X(2), Y(2));
    input::KeyUp(VK_CONTROL);
    Pump();
    EXPECT_EQ(g->getCurrentColumn(), 2);
    EXPECT_EQ(g->selectedRowCount(), 1);
    EXPECT_EQ(StalePixels(g), 0);
    EXPECT_EQ(HighlightedRows(g, 2), std::vector<int>{2});
    EXPECT_EQ(HighlightedRows(g, 0), std::vector<int>{});
}

// Under multiple selection the one selected row shows its current cell
// highlighted and several show whole: a row that leaves a selection of two
// leaves the other showing as one.
TEST_F(GridOwnerTest, TheLastRowLeftSelectedShowsAsTheOnlyOne) {
    for (bool removeCurrent : {false, true}) {
        SCOPED_TRACE(removeCurrent ? "the current row deleted" : "the other row deleted");
        OwnedGrid* g = MakeGrid(2, 6, GS_MULTISELECT, false);
        Click(0, 2);
        input::KeyDown(VK_CONTROL);
        input::Click(g->getWindow(), X(0), Y(4));
        input::KeyUp(VK_CONTROL);
        Pump();
        ASSERT_EQ(g->selectedRowCount(), 2);
        g->deleteRow(removeCurrent ? g->getCurrentRow() : (g->getCurrentRow() == 2 ? 4 : 2));
        Pump();
        EXPECT_EQ(g->selectedRowCount(), 1);
        EXPECT_EQ(StalePixels(g), 0);
        EXPECT_EQ(HighlightedRows(g, 1), std::vector<int>{});
    }
}

// A symbol larger than its cell (the first row without a header row) is
// drawn where scrolling the rows puts it.
TEST_F(GridOwnerTest, SymbolsOfTheFirstRowAreDrawnWhereScrollingPutsThem) {
    OwnedGrid* g = MakeGrid(0, 0);
    g->setGridStyle(GS_HEADER, 0);
    AddColumn(kCellBool, nullptr);
    for (int r = 0; r < 4; ++r) g->appendRowLong(0, r % 2, 0);
    RepaintGrid(g);
    g->insertRowLong(0, 0, 1, 0);
    EXPECT_EQ(StalePixels(g), 0);
    g->deleteRow(0);
    EXPECT_EQ(StalePixels(g), 0);
}

TEST_F(GridOwnerTest, ARowAddedAfterTheLastOneWentIsCurrent) {
    for (unsigned mode : {0u, GS_ROWSELECT, GS_MULTISELECT}) {
        SCOPED_TRACE(mode);
        OwnedGrid* g = MakeGrid(2, 1, mode, false);
        g->deleteRow(0);
        g->appendRowText(0, "new", 0);
        Pump();
        EXPECT_EQ(g->getCurrentRow(), 0);
        // Under multiple selection an added row is not selected.
        EXPECT_EQ(g->isRowSelected(0), mode != GS_MULTISELECT);
        EXPECT_EQ(HighlightedRows(g, 0), mode != GS_MULTISELECT ? std::vector<int>{0} : std::vector<int>{});
    }
}

// Under multiple selection deleting a row takes its bit out of the selected
// rows and changes nothing else of the set: the row that takes the deleted
// current row's place is not selected on its behalf; a current row outside
// a selection that is left moves onto it.
TEST_F(GridOwnerTest, DeletingASelectedRowTakesOnlyItsOwnBitFromTheSelection) {
    struct Case {
        const char* what;
        std::vector<int> selectFirst;  // clicked, then Ctrl+clicked; the last one is current
        int remove;
        std::vector<int> selectedAfter;
        int currentAfter;
    } cases[] = {
        {"the one selected row, current", {3}, 3, {}, 3},
        {"the last row, the one selected and current", {5}, 5, {}, 4},
        {"the current row of three selected", {1, 4, 3}, 3, {1, 3}, 3},
        {"the current row of two, none selected in its place", {1, 3}, 3, {1}, 1},
        {"a selected row that is not current", {1, 4}, 1, {3}, 3},
        {"a row that is not selected", {1, 4}, 2, {1, 3}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OwnedGrid* g = MakeGrid(2, 6, GS_MULTISELECT, false);
        Click(0, c.selectFirst[0]);
        for (std::size_t i = 1; i < c.selectFirst.size(); ++i) {
            input::KeyDown(VK_CONTROL);
            input::Click(g->getWindow(), X(0), Y(c.selectFirst[i]));
            input::KeyUp(VK_CONTROL);
            Pump();
        }
        ASSERT_EQ(g->getCurrentRow(), c.selectFirst.back());
        g->deleteRow(c.remove);
        Pump();
        std::vector<int> selected;
        for (int r = 0; r < g->getRowCount(); ++r) {
            if (g->isRowSelected(r)) selected.push_back(r);
        }
        EXPECT_EQ(selected, c.selectedAfter);
        EXPECT_EQ(g->selectedRowCount(), int(c.selectedAfter.size()));
        EXPECT_EQ(g->getCurrentRow(), c.currentAfter);
        EXPECT_EQ(StalePixels(g), 0);
    }
}

// Tab in the last cell of the last row shown: the cell stays current and
// its editor opens again, whatever hidden rows lie below.
TEST_F(GridOwnerTest, TabInTheLastShownCellStaysOnIt) {
    OwnedGrid* g = MakeGrid(2, 4, GS_HIDING);
    g->setRowVisible(2, false);
    g->setRowVisible(3, false);
    Click(1, 1);
    ASSERT_TRUE(g->editOpen());
    Key(VK_TAB);
    EXPECT_EQ(g->getCurrentColumn(), 1);
    EXPECT_EQ(g->getCurrentRow(), 1);
    ASSERT_TRUE(g->editOpen());
    EXPECT_EQ(g->editRow(), 1);
    ASSERT_NE(g->textEditor(), nullptr);
    ExpectEditorOverItsCell();
}

// dataChanged of a stored grid ends no edit: what was typed is kept.
TEST_F(GridOwnerTest, DataChangedKeepsTheOpenEdit) {
    OwnedGrid* g = MakeGrid(1, 4);
    Click(0, 2);
    ASSERT_TRUE(g->editOpen());
    Chars("typed");
    const std::string typed = g->textEditor()->getText().c_str();
    g->dataChanged();
    Pump();
    ASSERT_TRUE(g->editOpen());
    Key(VK_RETURN);
    EXPECT_EQ(Text(0, 2), typed);
    EXPECT_EQ(g->count(GN_CANCEL), 0);
}

// The owner discards the edited row while it hears the commit: Down and
// Tab go on to the row that came after it, not the one after that.
TEST_F(GridOwnerTest, KeysGoOnFromARowTheCommitDiscarded) {
    for (UINT key : {UINT(VK_DOWN), UINT(VK_TAB)}) {
        SCOPED_TRACE(key);
        OwnedGrid* g = MakeGrid(2, 6);
        Once discard{GN_COMMIT, [g](ToolkitEvent& e) { g->deleteRow(e.detail7); }};
        discard.install(g);
        Click(1, 2);
        ASSERT_TRUE(g->editOpen());
        Chars("x");
        Key(key);
        EXPECT_EQ(Text(0, g->getCurrentRow()), "a3");
        if (key == VK_TAB) {
            EXPECT_EQ(g->getCurrentColumn(), 0);
            ASSERT_TRUE(g->editOpen());
            EXPECT_EQ(Text(0, g->editRow()), "a3");
            Key(VK_ESCAPE);
        }
        EXPECT_EQ(Column(0), (std::vector<std::string>{"a0", "a1", "a3", "a4", "a5"}));
    }
}

// A decimal of many digits is edited whole: its text is not cut.
TEST_F(GridOwnerTest, LongDecimalsAreEditedWhole) {
    OwnedGrid* g = MakeGrid(0, 0);
    AddColumn(kCellDouble, nullptr);
    g->appendRowDouble(0, 1e70, 0);
    Click(0, 0);
    ASSERT_TRUE(g->editOpen());
    Key(VK_END);
    Key(VK_BACK);  // the last decimal goes; the value stays
    Key(VK_RETURN);
    EXPECT_NEAR(g->getCellDouble(0, 0) / 1e70, 1.0, 1e-12);
}

// ---------------------------------------------------------------------------
// An owner that opens a box inside a notification
// ---------------------------------------------------------------------------
// Owners ask the user inside what they hear ("Save changes?" in a commit, a
// confirmation as an edit begins, a value typed into an input box).  The
// box's own loop dispatches the input that is queued meanwhile: it reaches
// the grid while the grid is inside its call out.
enum class Box { kMessage, kInput };

// A click posted to the grid's window, dispatched by whichever loop runs next.
void PostClick(cXGrid* g, int x, int y) {
    PostMessageA(g->getWindow(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    PostMessageA(g->getWindow(), WM_LBUTTONUP, 0, MAKELPARAM(x, y));
}

// A wheel notch down posted to `target`, the pointer over the grid's client
// point (x, y), dispatched by whichever loop runs next.
void PostWheelNotch(HWND target, cXGrid* g, int x, int y) {
    POINT at{x, y};
    ClientToScreen(g->getWindow(), &at);
    PostMessageA(target, WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(SHORT(-WHEEL_DELTA))), MAKELPARAM(at.x, at.y));
}

// Keeps the text of each edit the grid commits, in order, in `committed`.
void RecordCommits(OwnedGrid* g, std::vector<std::string>& committed) {
    g->handlers[GN_COMMIT] = [&committed](ToolkitEvent& e) {
        committed.push_back(zl::BstrToAnsi(reinterpret_cast<VARIANT*>(e.detail8)->bstrVal));
        return 0;
    };
}

// Opens the box over the grid; once it shows, `queued` posts input to the
// grid and the box is answered after that input (OK).
int OpenBox(Box box, cXComponent* over, const std::function<void()>& queued) {
    if (box == Box::kMessage) {
        zl::SetMessageBoxHook([queued](HWND dialog) {
            queued();
            PostMessageA(dialog, WM_COMMAND, IDOK, 0);
        });
        return MessageBoxA(over->getWindow(), "Save changes?", "Grid", MB_OK);
    }
    SetDialogShownHook([queued](HWND dialog, MessageBoxDialog*) {
        queued();
        PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    });
    base::StringBuffer typed;
    return ShowInputBox(over, "Value:", typed, 1);
}

const char* BoxName(Box box) { return box == Box::kMessage ? "message box" : "input box"; }

// Every edit the owner heard begin ends once, commit or cancel, on its own
// cell, before the next one begins.
void ExpectEditsBeginAndEndInTurn(const std::vector<OwnedGrid::Note>& notes) {
    bool open = false;
    OwnedGrid::Note begun{};
    for (const OwnedGrid::Note& n : notes) {
        if (n.code == GN_BEGINEDIT) {
            EXPECT_FALSE(open) << "an edit of " << n.column << "," << n.row << " began inside that of " << begun.column
                               << "," << begun.row;
            open = true;
            begun = n;
        } else if (n.code == GN_COMMIT || n.code == GN_CANCEL) {
            EXPECT_TRUE(open) << "an edit ended that did not begin: " << n.column << "," << n.row;
            EXPECT_EQ(std::make_pair(n.column, n.row), std::make_pair(begun.column, begun.row));
            open = false;
        }
    }
}

// Editor windows shown in the grid.
int ShownEditors(cXGrid* g) {
    int shown = 0;
    for (HWND child = GetWindow(g->getWindow(), GW_CHILD); child != 0; child = GetWindow(child, GW_HWNDNEXT)) {
        shown += IsWindowVisible(child) ? 1 : 0;
    }
    return shown;
}

// A box shown while an edit opens (begin-edit, want-choice, the virtual
// cell read for the editor): a click the box's loop dispatches meanwhile is
// the user's next gesture, taken once the edit has opened, never an edit
// opened under it.
TEST_F(GridOwnerTest, AClickWhileABoxAsksAboutAnOpeningEditComesAfterIt) {
    struct Case {
        const char* what;
        int boxIn;
        bool virtualGrid;
        bool choice;
    } cases[] = {
        {"begin-edit", GN_BEGINEDIT, false, false},
        {"want-choice", GN_WANTCHOICE, false, true},
        {"begin-edit of a choice", GN_BEGINEDIT, false, true},
        {"the virtual cell read", GN_CELLVALUE, true, false},
    };
    for (Box box : {Box::kMessage, Box::kInput}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", " + BoxName(box));
            OwnedGrid* g = MakeGrid(2, c.virtualGrid ? 0 : 6);
            bool began = false, asked = false;
            std::vector<std::string> committed;
            auto ask = [&] {
                if (asked) return;
                asked = true;
                OpenBox(box, g, [g] { PostClick(g, X(1), Y(3)); });
            };
            g->handlers[GN_ROWCOUNT] = [](ToolkitEvent& e) {
                e.detail10 = 6;
                return 1;
            };
            g->handlers[GN_CELLVALUE] = [&](ToolkitEvent& e) {
                auto* v = reinterpret_cast<VARIANT*>(e.detail8);
                v->vt = VT_BSTR;
                v->bstrVal = zl::Bstr::FromAnsi(Cell(e.detail6, e.detail1)).Detach();
                if (c.boxIn == GN_CELLVALUE && began) ask();
                return 1;
            };
            g->handlers[GN_WANTCHOICE] = [&](ToolkitEvent&) {
                if (c.boxIn == GN_WANTCHOICE) ask();
                if (!c.choice) return 0;
                for (const char* item : {"north", "south"}) g->choiceItems().addText(item);
                return 1;
            };
            g->handlers[GN_BEGINEDIT] = [&](ToolkitEvent&) {
                began = true;
                if (c.boxIn == GN_BEGINEDIT) ask();
                return 0;
            };
            g->handlers[GN_COMMIT] = [&](ToolkitEvent& e) {
                committed.push_back(std::to_string(e.detail6) + "," + std::to_string(e.detail1) + "=" +
                                    zl::BstrToAnsi(reinterpret_cast<VARIANT*>(e.detail8)->bstrVal));
                return c.virtualGrid ? 1 : 0;
            };
            if (c.virtualGrid) {
                g->setGridStyle(0, GS_VIRTUAL);
                Pump();
                g->clearCache();  // the edit's read asks the owner
            }
            Click(0, 1);
            ASSERT_TRUE(asked);
            Pump();
            // The clicked cell is current and being edited, in one editor.
            EXPECT_EQ(g->getCurrentColumn(), 1);
            EXPECT_EQ(g->getCurrentRow(), 3);
            ASSERT_TRUE(g->editOpen());
            EXPECT_EQ(g->editColumn(), 1);
            EXPECT_EQ(g->editRow(), 3);
            EXPECT_EQ(ShownEditors(g), 1);
            // What is typed goes to that cell.
            if (c.choice) {
                ASSERT_NE(g->choiceEditor(), nullptr);
                g->choiceEditor()->setText("typed");
                g->endEdit(true);
            } else {
                Chars("typed");
                Key(VK_RETURN);
            }
            Pump();
            EXPECT_FALSE(g->editOpen());
            EXPECT_EQ(committed, (std::vector<std::string>{"0,1=a1", "1,3=typed"}));
            ExpectEditsBeginAndEndInTurn(g->notifications);
            EXPECT_EQ(ShownEditors(g), 0);
        }
    }
}

// The user takes the vertical thumb over an open edit whose commit the owner
// answers by scrolling elsewhere, with or without a box meanwhile that takes
// the mouse, which the user moves over it: the rows go where he holds the
// thumb, as the thumb's message said.
TEST_F(GridOwnerTest, AThumbTakenOverAnEditScrollsWhereTheUserHoldsIt) {
    for (bool box : {false, true}) {
        SCOPED_TRACE(box ? "a box over the commit" : "no box");
        OwnedGrid* g = MakeGrid(2, 30);
        Click(0, 1);
        ASSERT_TRUE(g->editOpen());
        Chars("X");
        g->handlers[GN_COMMIT] = [&](ToolkitEvent&) {
            g->scrollToRow(10);
            if (box) OpenBox(Box::kMessage, &owner, [] { input::MoveTo(GetActiveWindow(), 5, 5); });
            return 0;
        };
        // The thumb, at the top of its run.
        const RECT client = g->getClientRect();
        const int x = client.right + GetSystemMetrics(SM_CXVSCROLL) / 2;
        const int y = std::min(GetSystemMetrics(SM_CXVSCROLL), int(client.bottom) / 2) + 3;
        input::Reset();
        input::Press(g->getWindow(), x, y);
        input::Release(g->getWindow(), x, y);
        Pump();
        EXPECT_FALSE(g->editOpen());
        EXPECT_EQ(Text(0, 1), "X");
        EXPECT_EQ(g->verticalPosition(), 0);
    }
}

// A box shown while a commit is told (the owner then stores the value): the
// clicks its loop dispatches open and commit another edit after it, and the
// value committed first is stored.
TEST_F(GridOwnerTest, ClicksWhileABoxAsksAboutACommitComeAfterIt) {
    for (Box box : {Box::kMessage, Box::kInput}) {
        SCOPED_TRACE(BoxName(box));
        OwnedGrid* g = MakeGrid(2, 6);
        bool asked = false;
        std::vector<std::string> committed;
        g->handlers[GN_COMMIT] = [&](ToolkitEvent& e) {
            committed.push_back(std::to_string(e.detail6) + "," + std::to_string(e.detail1) + "=" +
                                zl::BstrToAnsi(reinterpret_cast<VARIANT*>(e.detail8)->bstrVal));
            if (!asked) {
                asked = true;
                OpenBox(box, g, [g] {
                    PostClick(g, X(1), Y(3));
                    PostClick(g, X(0), Y(4));
                });
            }
            return 0;
        };
        TypeAndCommit(0, 1, "x");
        EXPECT_TRUE(asked);
        EXPECT_EQ(Text(0, 1), "x");
        EXPECT_EQ(committed, (std::vector<std::string>{"0,1=x", "1,3=b3"}));
        // The last click's edit is open, over its cell.
        ASSERT_TRUE(g->editOpen());
        EXPECT_EQ(g->editColumn(), 0);
        EXPECT_EQ(g->editRow(), 4);
        ExpectEditorOverItsCell();
        ExpectEditsBeginAndEndInTurn(g->notifications);
    }
}

// The owner asks with a box as a cell is pressed, and after it deletes a row,
// which the grid repaints at once; drawing, the owner inserts a row at the
// top.  A click the user made while the box was up comes after that repaint,
// as the same click queued without the box does: it lands on the row then
// under the mouse.
TEST_F(GridOwnerTest, AClickWhileABoxIsUpComesAfterTheRepaintTheOwnerAskedFor) {
    for (bool box : {false, true}) {
        SCOPED_TRACE(box ? "clicked while the box is up" : "clicked without a box");
        OwnedGrid* g = MakeGrid(2, 8, GS_OWNERDRAW, false);
        Once above{GN_DRAWCELL, [g](ToolkitEvent&) { g->insertRowText(0, 0, "new", 0); }};
        bool asked = false;
        g->handlers[GN_CELLPRESS] = [&](ToolkitEvent&) {
            if (asked) return 0;
            asked = true;
            if (box) OpenBox(Box::kMessage, g, [g] { PostClick(g, X(0), Y(5)); });
            else PostClick(g, X(0), Y(5));
            g->deleteRow(0);
            above.install(g);
            return 0;
        };
        Click(1, 2);
        EXPECT_FALSE(above.armed);
        EXPECT_EQ(Text(0, g->getCurrentRow()), "a5");
    }
}

// ---------------------------------------------------------------------------
// A box over an open edit
// ---------------------------------------------------------------------------
// "Discard the changes?" with No as its default, as the toolkit's message
// box, the toolkit's input box (Return in its field answers the default
// button) or the platform's MessageBoxA.
// A dialog of the program's own asks the same with Yes and No buttons.
enum class Asker { kToolkitMessage, kToolkitInput, kPlatformMessage, kPlatformDialog };

const char* AskerName(Asker a) {
    return a == Asker::kToolkitMessage  ? "toolkit message box"
           : a == Asker::kToolkitInput  ? "toolkit input box"
           : a == Asker::kPlatformDialog ? "a dialog of the program's"
                                        : "MessageBoxA";
}

// What a box answers when the user's Return reached none of its buttons.
constexpr int kUnanswered = 99;

// A box owner that names no window: MessageBoxA(0, ...).
constexpr HWND kNoWindow = HWND(-1);

// The boxes AskDiscard shows that are up, innermost last.
std::vector<HWND>& BoxesUp() {
    static std::vector<HWND> up;
    return up;
}

// Shows the box over `over`; `queued` posts input that was typed before
// the box came (queued before its loop begins, which dispatches it), and
// once the box is up the user presses Return (posted to whichever window
// has the focus then).  A box shown while it is up (by
// the owner, inside what the queued input sets off) is answered first.
// MessageBoxA and the program's dialog are owned by `boxOwner` when one is
// named (kNoWindow: by nothing; the dialog is owned by nothing unless one
// is named).  The box's answer.
int AskDiscard(Asker asker, cXComponent* over, const std::function<void()>& queued, HWND boxOwner = 0) {
    // A box shown while the queued input is dispatched comes up before this
    // one's hook runs: each box leaves the list as it goes, not by depth.
    struct Forget {
        ~Forget() { std::erase_if(BoxesUp(), [](HWND b) { return !IsWindow(b); }); }
    } forget;
    if (queued) queued();
    auto shown = [](HWND box) {
        BoxesUp().push_back(box);
        // The user's Return comes once the queued input has been dispatched,
        // and once no box shown after this one is up.
        SetTimer(box, 1, 1, [](HWND b, UINT, UINT_PTR, DWORD) {
            if (BoxesUp().empty() || BoxesUp().back() != b) return;
            KillTimer(b, 1);
            input::Reset();
            input::Key(VK_RETURN);
            SetTimer(b, 2, 1, [](HWND b2, UINT, UINT_PTR, DWORD) { EndDialog(b2, kUnanswered); });
        });
    };
    if (asker == Asker::kPlatformDialog) {
        return testsupport::RunYesNoDialog(boxOwner == kNoWindow ? 0 : boxOwner, shown);
    }
    if (asker == Asker::kPlatformMessage) {
        zl::SetMessageBoxHook(shown);
        const HWND owner = boxOwner != 0 ? boxOwner : over->getWindow();
        const int answer = MessageBoxA(owner == kNoWindow ? 0 : owner, "Discard the changes?", "Grid",
                                       MB_YESNO | MB_DEFBUTTON2);
        zl::SetMessageBoxHook(nullptr);
        return answer;
    }
    SetDialogShownHook([shown](HWND box, MessageBoxDialog*) { shown(box); });
    int answer = 0;
    if (asker == Asker::kToolkitMessage) {
        answer = ShowMessageBox(over, "Discard the changes?", 4 | int(MB_DEFBUTTON2));
    } else {
        base::StringBuffer typed;
        answer = ShowInputBox(over, "Discard the changes?", typed, 4 | int(MB_DEFBUTTON2));
    }
    SetDialogShownHook(nullptr);
    return answer;
}

// Posts keys and characters to a window, as the user's type-ahead queued
// for it before a box took the focus.
void PostKeys(HWND w, const std::vector<UINT>& keys, const std::string& chars) {
    for (UINT key : keys) {
        PostMessageA(w, WM_KEYDOWN, key, 1);
        PostMessageA(w, WM_KEYUP, key, LPARAM(0xC0000001u));
    }
    for (char c : chars) PostMessageA(w, WM_CHAR, WPARAM(std::uint8_t(c)), 1);
}

// Every edit the owner heard begin ended (a commit or a cancel).
void ExpectEveryBeginEnded(const OwnedGrid& g) {
    EXPECT_EQ(g.count(GN_BEGINEDIT), g.count(GN_COMMIT) + g.count(GN_CANCEL));
}

// A box shown while an edit is open (the owner's own call, inside the
// commit of the edit, inside a notification told while the edit stays open:
// a row symbol asked while the grid paints) comes up with the focus on its
// default button and answers Return with it: the edit, which the box's
// focus does not end, takes nothing from the box.
TEST_F(GridOwnerTest, ABoxOverAnOpenEditAnswersReturnWithItsDefaultButton) {
    enum class When { kOwnCall, kCommit, kPaint };
    const std::pair<When, const char*> whens[] = {
        {When::kOwnCall, "the owner's own call"}, {When::kCommit, "inside the commit"}, {When::kPaint, "inside a paint"}};
    for (const auto& named : whens) {
        const When when = named.first;
        for (Asker asker : {Asker::kToolkitMessage, Asker::kToolkitInput, Asker::kPlatformMessage}) {
            SCOPED_TRACE(std::string(named.second) + ", " + AskerName(asker));
            OwnedGrid* g = MakeGrid(2, 6, GS_ROWHEADER);
            bool armed = false;
            int answer = 0;
            auto ask = [&] {
                if (!armed) return;
                armed = false;
                answer = AskDiscard(asker, g, nullptr);
            };
            g->handlers[GN_COMMIT] = [&](ToolkitEvent&) {
                if (when == When::kCommit) ask();
                return 0;
            };
            g->handlers[GN_ROWSYMBOL] = [&](ToolkitEvent&) {
                if (when == When::kPaint) ask();
                return 0;
            };
            Click(0, 1);
            ASSERT_TRUE(g->editOpen());
            Chars("x");
            armed = true;
            switch (when) {
                case When::kOwnCall: ask(); break;
                case When::kCommit: Key(VK_RETURN); break;
                case When::kPaint: RepaintGrid(g); break;
            }
            ASSERT_TRUE(testsupport::PumpUntil([g] { return !g->afterPaintWaiting(); }));
            ASSERT_FALSE(armed);
            EXPECT_EQ(answer, IDNO);
            // The box ended no edit: one it came over has the focus again,
            // and the user's Return commits it.
            if (when != When::kCommit) {
                ASSERT_TRUE(g->editOpen());
                ASSERT_NE(g->textEditor(), nullptr);
                EXPECT_EQ(GetFocus(), g->textEditor()->getWindow());
                Key(VK_RETURN);
            }
            // The edit ended once, with what was typed.
            EXPECT_FALSE(g->editOpen());
            EXPECT_EQ(Text(0, 1), "x");
            ExpectEditsBeginAndEndInTurn(g->notifications);
            ExpectEveryBeginEnded(*g);
        }
    }
}

// Keys the user typed for the editor before a box took the focus (the owner
// shows it inside a notification told while the edit is open) wait until
// the box has closed and the owner has returned: Tab then moves to the next
// cell, characters go into the editor as if typed then, and the edit the
// box left open has the focus again, so that the user's next keys reach it.
TEST_F(GridOwnerTest, KeysTypedForAnOpenEditWhileABoxIsUpComeAfterIt) {
    struct Case {
        const char* what;
        std::vector<UINT> keys;
        std::string chars;
    } cases[] = {
        {"typing", {}, "ab"},
        {"nothing", {}, ""},
        {"Tab", {VK_TAB}, ""},
    };
    for (const Case& c : cases) {
        for (Asker asker : {Asker::kToolkitMessage, Asker::kToolkitInput, Asker::kPlatformMessage}) {
            SCOPED_TRACE(std::string(c.what) + ", " + AskerName(asker));
            OwnedGrid* g = MakeGrid(2, 6, GS_ROWHEADER);
            std::vector<std::string> committed;
            g->handlers[GN_COMMIT] = [&](ToolkitEvent& e) {
                committed.push_back(std::to_string(e.detail6) + "," + std::to_string(e.detail1) + "=" +
                                    zl::BstrToAnsi(reinterpret_cast<VARIANT*>(e.detail8)->bstrVal));
                return 0;
            };
            // What the characters make of the cell typed into its editor
            // without a box (an edit opened by F2).
            std::string typedAlone;
            if (!c.chars.empty()) {
                g->selectCell(0, 2, false);
                g->requestFocus();
                Key(VK_F2);
                ASSERT_NE(g->textEditor(), nullptr);
                Chars(c.chars);
                typedAlone = g->textEditor()->getText().c_str();
                Key(VK_ESCAPE);
                ASSERT_FALSE(g->editOpen());
            }
            // An edit opened by a key: losing the focus does not commit it.
            g->selectCell(0, 2, false);
            g->requestFocus();
            Key(VK_F2);
            ASSERT_TRUE(g->editOpen());
            const HWND editor = g->textEditor()->getWindow();
            bool armed = true;
            int answer = 0;
            struct {
                bool open = false;
                int column = -1, row = -1;
                std::string text;
                std::size_t commits = 0;
            } inside;
            g->handlers[GN_ROWSYMBOL] = [&](ToolkitEvent&) {
                if (!armed) return 0;
                armed = false;
                answer = AskDiscard(asker, g, [&] { PostKeys(editor, c.keys, c.chars); });
                // Still inside the notification, once the box has closed.
                inside.open = g->editOpen();
                inside.column = g->editColumn();
                inside.row = g->editRow();
                inside.text = g->textEditor() != nullptr ? g->textEditor()->getText().c_str() : "";
                inside.commits = committed.size();
                return 0;
            };
            RepaintGrid(g);
            // What the paint put off (the held keys) comes from its timer.
            ASSERT_TRUE(testsupport::PumpUntil([g] { return !g->afterPaintWaiting(); }));
            ASSERT_FALSE(armed);
            EXPECT_EQ(answer, IDNO);
            // Nothing of the keys reached the edit while the owner was inside.
            EXPECT_TRUE(inside.open);
            EXPECT_EQ(inside.column, 0);
            EXPECT_EQ(inside.row, 2);
            EXPECT_EQ(inside.text, "a2");
            EXPECT_EQ(inside.commits, 0u);
            // Afterwards they did, and the open edit has the focus.
            ASSERT_TRUE(g->editOpen());
            ASSERT_NE(g->textEditor(), nullptr);
            EXPECT_EQ(GetFocus(), g->textEditor()->getWindow());
            if (!c.keys.empty()) {
                EXPECT_EQ(committed, (std::vector<std::string>{"0,2=a2"}));
                EXPECT_EQ(g->editColumn(), 1);
                EXPECT_EQ(g->editRow(), 2);
            } else {
                EXPECT_TRUE(committed.empty());
                EXPECT_EQ(g->editColumn(), 0);
                EXPECT_EQ(g->editRow(), 2);
                EXPECT_EQ(std::string(g->textEditor()->getText().c_str()), c.chars.empty() ? "a2" : typedAlone);
            }
            // The user's next keys reach the edit.
            Chars("z");
            Key(VK_RETURN);
            EXPECT_FALSE(g->editOpen());
            ASSERT_FALSE(committed.empty());
            EXPECT_NE(committed.back().find('z'), std::string::npos) << committed.back();
            ExpectEditsBeginAndEndInTurn(g->notifications);
            ExpectEveryBeginEnded(*g);
        }
    }
}

// The owner destroys the grid's window inside a box while the user's
// Return waits for the grid: the Return opens no edit the owner hears begin
// without hearing it end.
TEST_F(GridOwnerTest, AnEditHeardBeginEndsWhenTheOwnerDestroysTheWindowInABox) {
    for (Asker asker : {Asker::kToolkitMessage, Asker::kPlatformMessage}) {
        SCOPED_TRACE(AskerName(asker));
        OwnedGrid* g = MakeGrid(2, 6);
        bool armed = true;
        g->handlers[GN_COMMIT] = [&](ToolkitEvent&) {
            if (!armed) return 0;
            armed = false;
            // The Return goes to the grid, which has the focus again after
            // the commit; the box's own Return answers it.
            AskDiscard(asker, g, [g] { PostKeys(g->getWindow(), {VK_RETURN}, ""); });
            DestroyWindow(g->getWindow());
            return 0;
        };
        TypeAndCommit(0, 1, "x");
        ASSERT_FALSE(armed);
        EXPECT_FALSE(g->editOpen());
        ExpectEditsBeginAndEndInTurn(g->notifications);
        ExpectEveryBeginEnded(*g);
    }
}

// ---------------------------------------------------------------------------
// Typing around a box
// ---------------------------------------------------------------------------
// Types a text as the user does: a key for each letter or digit, whose
// character the translating loop makes.
void TypeKeys(const std::string& text) {
    for (char c : text) input::Key(UINT(std::toupper(static_cast<unsigned char>(c))));
    Pump();
}

// Posts the keys of a text to a window, as the user's type-ahead queued for
// it before a box took the focus: the loop that dispatches them (the box's)
// makes their characters.
void PostTypeAhead(HWND w, const std::string& text) {
    for (char c : text) {
        const WPARAM vk = WPARAM(std::toupper(static_cast<unsigned char>(c)));
        PostMessageA(w, WM_KEYDOWN, vk, 1);
        PostMessageA(w, WM_KEYUP, vk, LPARAM(0xC0000001u));
    }
}

// How an edit of the typed cell opened: Tab opens it from an edit of the
// cell before it.
enum class Opening { kF2, kLetter, kClick, kTab };
const char* OpeningName(Opening o) {
    switch (o) {
        case Opening::kF2: return "F2";
        case Opening::kLetter: return "a letter";
        case Opening::kClick: return "a click";
        default: return "Tab";
    }
}

// Where a box comes between what the user typed before it and after it: the
// owner's own call between the two, the same call with the rest typed ahead
// before the box took the focus, or a notification told while the edit is
// open, the rest typed ahead.
enum class BoxMoment { kNone, kOwnCall, kOwnCallTypedAhead, kTypeAhead };
const char* MomentName(BoxMoment m) {
    switch (m) {
        case BoxMoment::kOwnCall: return "the owner's own call";
        case BoxMoment::kOwnCallTypedAhead: return "typed ahead of the owner's own call";
        case BoxMoment::kTypeAhead: return "typed ahead of a box in a paint";
        default: return "no box";
    }
}

// A cell of a kind typed into around a box.
struct TypedKind {
    const char* what;
    int kind;
    bool choice;
    const char* before;  // typed before the box (the first key may open the edit)
    const char* after;
    bool dropped = false;  // the choice's list dropped (F4) before the box
};

// How typing around a box ended.
struct TypedEnd {
    std::vector<std::string> committed;
    std::string shown;
    bool open = true;
    bool focusInGrid = false;
    bool frameActive = false;  // the grid's frame is the active window
};

TypedEnd GridOwnerTest::TypeAroundBox(const TypedKind& k, Opening opening, BoxMoment moment, Asker asker,
                                      HWND boxOwner) {
    TypedEnd end;
    OwnedGrid* g = MakeGrid(1, 3, GS_ROWHEADER);
    AddColumn(k.kind, nullptr);
    for (int r = 0; r < 3; ++r) {
        if (k.kind == kCellText) g->setCellText(1, r, "east", 0);
        else if (k.kind == kCellLong) g->setCellLong(1, r, 7, 0);
        else g->setCellDouble(1, r, 0.0, 0);
    }
    g->handlers[GN_WANTCHOICE] = [&](ToolkitEvent& e) {
        if (!k.choice || e.detail6 != 1) return 0;
        for (const char* item : {"north", "south"}) g->choiceItems().addText(item);
        return 1;
    };
    g->handlers[GN_COMMIT] = [&](ToolkitEvent& e) {
        zl::Variant text;
        if (SUCCEEDED(VariantChangeType(text.ptr(), reinterpret_cast<VARIANT*>(e.detail8), 0, VT_BSTR))) {
            end.committed.push_back(zl::BstrToAnsi(text.ptr()->bstrVal));
        }
        return 0;
    };
    Pump();
    switch (opening) {
        case Opening::kF2:
        case Opening::kLetter:
            g->selectCell(1, 1, false);
            g->requestFocus();
            if (opening == Opening::kF2) Key(VK_F2);
            break;
        case Opening::kClick: Click(1, 1); break;
        case Opening::kTab:
            g->selectCell(0, 1, false);
            g->requestFocus();
            Key(VK_F2);
            EXPECT_EQ(g->editColumn(), 0);
            Key(VK_TAB);
            EXPECT_EQ(g->editColumn(), 1);
            break;
    }
    TypeKeys(k.before);
    if (k.dropped) {
        Key(VK_F4);
        EXPECT_NE(g->choiceEditor(), nullptr);
        if (g->choiceEditor() != nullptr) {
            EXPECT_EQ(SendMessageA(g->choiceEditor()->getWindow(), CB_GETDROPPEDSTATE, 0, 0), TRUE);
        }
    }
    EXPECT_TRUE(g->editOpen());
    const HWND typedTo = GetFocus();
    if (moment == BoxMoment::kOwnCall) {
        EXPECT_EQ(AskDiscard(asker, g, nullptr, boxOwner), IDNO);
        Pump();
        TypeKeys(k.after);
    } else if (moment == BoxMoment::kOwnCallTypedAhead) {
        // The box's loop dispatches the keys to the window they were typed
        // for, which has the focus no longer: the user's Return is the box's.
        EXPECT_EQ(AskDiscard(asker, g, [&] { PostTypeAhead(typedTo, k.after); }, boxOwner), IDNO);
        Pump();
    } else if (moment == BoxMoment::kTypeAhead) {
        bool armed = true;
        g->handlers[GN_ROWSYMBOL] = [&](ToolkitEvent&) {
            if (!armed) return 0;
            armed = false;
            EXPECT_EQ(AskDiscard(asker, g, [&] { PostTypeAhead(typedTo, k.after); }, boxOwner), IDNO);
            return 0;
        };
        RepaintGrid(g);
        EXPECT_TRUE(testsupport::PumpUntil([g] { return !g->afterPaintWaiting(); }));
        EXPECT_FALSE(armed);
        g->handlers.erase(GN_ROWSYMBOL);
    } else {
        TypeKeys(k.after);
    }
    Key(VK_RETURN);
    end.shown = g->getCellDisplayText(1, 1).c_str();
    end.open = g->editOpen();
    end.focusInGrid = GetFocus() == g->getWindow();
    end.frameActive = GetActiveWindow() == GetAncestor(g->getWindow(), GA_ROOT);
    ExpectEveryBeginEnded(*g);
    return end;
}

// A user types into a cell of each kind in two parts, a box coming between
// them (the toolkit's message or input box, or MessageBoxA, answered by
// Return), and presses Return: the cell ends as it does without the box,
// whichever way the edit opened.  Given back after the box, the editor goes
// on where it was rather than selecting its text or putting its caret at
// the start, a choice's held characters reach its field, and an edit opened
// by a click keeps its held keys and the focus as one opened by a key does.
TEST_F(GridOwnerTest, TypingAroundABoxEndsAsWithoutIt) {
    const TypedKind kinds[] = {
        {"text", kCellText, false, "w", "z"},
        {"integer", kCellLong, false, "5", "12"},
        {"decimal", kCellDouble, false, "2", "5"},
        {"latitude", kCellLatitude, false, "51", "20"},
        {"longitude", kCellLongitude, false, "005", "30"},
        {"choice", kCellText, true, "w", "z"},
        {"choice, its list dropped", kCellText, true, "w", "z", true},
    };
    auto run = [this](const TypedKind& k, Opening opening, BoxMoment moment, Asker asker) {
        return TypeAroundBox(k, opening, moment, asker);
    };
    for (const TypedKind& k : kinds) {
        for (Opening opening : {Opening::kF2, Opening::kLetter, Opening::kClick, Opening::kTab}) {
            SCOPED_TRACE(std::string(k.what) + ", opened by " + OpeningName(opening));
            const TypedEnd alone = run(k, opening, BoxMoment::kNone, Asker::kToolkitMessage);
            // Both parts reached the cell (after the cell Tab left, unchanged).
            ASSERT_EQ(alone.committed.size(), opening == Opening::kTab ? 2u : 1u);
            if (opening == Opening::kTab) {
                EXPECT_EQ(alone.committed.front(), "a1");
            }
            EXPECT_FALSE(alone.open);
            EXPECT_TRUE(alone.focusInGrid);
            for (BoxMoment moment : {BoxMoment::kOwnCall, BoxMoment::kOwnCallTypedAhead, BoxMoment::kTypeAhead}) {
                for (Asker asker : {Asker::kToolkitMessage, Asker::kToolkitInput, Asker::kPlatformMessage}) {
                    SCOPED_TRACE(std::string(MomentName(moment)) + ", " + AskerName(asker));
                    const TypedEnd boxed = run(k, opening, moment, asker);
                    EXPECT_EQ(boxed.committed, alone.committed);
                    EXPECT_EQ(boxed.shown, alone.shown);
                    EXPECT_EQ(boxed.open, alone.open);
                    EXPECT_EQ(boxed.focusInGrid, alone.focusInGrid);
                }
            }
        }
    }
}

// The same typing around MessageBoxA owned by no window (task-modal, as the
// log book's error box is) or by another top-level window of the program,
// shown, hidden or disabled: the cell ends as without the box, and the
// frame the user typed in is active again with the focus where it was; the
// box's loop leaves every window enabled or disabled as it found it.  The
// part typed ahead of the box, which its loop hands to the editor while the
// grid's frame stays enabled, leaves the box the focus, so that the user's
// Return answers it.
TEST_F(GridOwnerTest, TypingAroundABoxOwnedByAnyWindowEndsAsWithoutIt) {
    const std::pair<TypedKind, Opening> rows[] = {
        {{"text", kCellText, false, "w", "xy"}, Opening::kLetter},
        {{"latitude", kCellLatitude, false, "51", "20"}, Opening::kF2},
        {{"text", kCellText, false, "w", "xy"}, Opening::kClick},
        {{"choice", kCellText, true, "w", "z"}, Opening::kClick},
        {{"choice", kCellText, true, "w", "z"}, Opening::kF2},
    };
    struct Owner {
        const char* what;
        DWORD style;  // of another top-level window; 0: no owner
    } owners[] = {
        {"no window", 0},
        {"another window", WS_POPUP | WS_VISIBLE},
        {"a hidden window", WS_POPUP},
        {"a disabled window", WS_POPUP | WS_VISIBLE | WS_DISABLED},
    };
    for (const auto& [k, opening] : rows) {
        SCOPED_TRACE(std::string(k.what) + ", opened by " + OpeningName(opening));
        const TypedEnd alone = TypeAroundBox(k, opening, BoxMoment::kNone, Asker::kPlatformMessage);
        ASSERT_TRUE(alone.frameActive);
        for (const Owner& o : owners) {
            const HWND other = o.style == 0 ? 0
                                            : CreateWindowExA(0, "ToolkitTestHost", "other", o.style, 520, 80, 200, 150,
                                                              0, 0, 0, nullptr);
            for (BoxMoment moment : {BoxMoment::kOwnCall, BoxMoment::kOwnCallTypedAhead, BoxMoment::kTypeAhead}) {
                SCOPED_TRACE(std::string("owned by ") + o.what + ", " + MomentName(moment));
                const TypedEnd boxed = TypeAroundBox(k, opening, moment, Asker::kPlatformMessage, other != 0 ? other : kNoWindow);
                EXPECT_EQ(boxed.committed, alone.committed);
                EXPECT_EQ(boxed.shown, alone.shown);
                EXPECT_EQ(boxed.open, alone.open);
                EXPECT_EQ(boxed.focusInGrid, alone.focusInGrid);
                EXPECT_TRUE(boxed.frameActive);
                EXPECT_TRUE(IsWindowEnabled(host));
                if (other != 0) {
                    EXPECT_EQ(IsWindowEnabled(other) != 0, (o.style & WS_DISABLED) == 0);
                }
            }
            if (other != 0) DestroyWindow(other);
        }
    }
}

// ---------------------------------------------------------------------------
// A click or a wheel notch typed ahead of a box
// ---------------------------------------------------------------------------
// What the user typed ahead after the first part of his typing: the rest,
// then a click on another cell or a wheel notch over the grid.
enum class Gesture { kClick, kWheel };
const char* GestureName(Gesture g) { return g == Gesture::kClick ? "a click" : "a wheel notch"; }

// When the owner asks: never; from a timer of its own over the open edit
// (what was typed ahead waits for the box); or in the commit notification
// that the click or the notch typed ahead brings.
enum class AskedIn { kNone, kTimer, kCommit };
const char* AskedInName(AskedIn a) { return a == AskedIn::kTimer ? "from a timer" : "in the commit notification"; }

// Who asks, and who owns the box: the grid's frame (the main window, or the
// tool window the grid lies in), the main window, nothing (as the log book's
// error box), another window of the program (shown, hidden or disabled), a
// popup of the frame (left up, or closed with the box under it), the
// toolkit's boxes, a dialog of the program's owned by nothing or by another
// window.
enum class BoxBy {
    kFrame, kMainWindow, kNothing, kShown, kHidden, kDisabled, kPopup, kPopupClosed,
    kToolkitMessage, kToolkitInput, kDialogByNothing, kDialogByAnother,
};
struct BoxOwner {
    BoxBy by;
    const char* what;
};
const BoxOwner kBoxOwners[] = {
    {BoxBy::kFrame, "MessageBoxA owned by the frame"},
    {BoxBy::kMainWindow, "MessageBoxA owned by the main window"},
    {BoxBy::kNothing, "MessageBoxA owned by nothing"},
    {BoxBy::kShown, "MessageBoxA owned by another window"},
    {BoxBy::kHidden, "MessageBoxA owned by a hidden window"},
    {BoxBy::kDisabled, "MessageBoxA owned by a disabled window"},
    {BoxBy::kPopup, "MessageBoxA owned by a popup of the frame"},
    {BoxBy::kPopupClosed, "MessageBoxA owned by a popup of the frame closed under it"},
    {BoxBy::kToolkitMessage, "the toolkit's message box"},
    {BoxBy::kToolkitInput, "the toolkit's input box"},
    {BoxBy::kDialogByNothing, "a dialog owned by nothing"},
    {BoxBy::kDialogByAnother, "a dialog owned by another window"},
};

// How the typing ended: every commit in order, the edit open and what its
// editor holds, the current cell, the first row shown, where the focus is
// (0 elsewhere, 1 the grid, 2 its editor) and whether the grid's frame is
// active.
struct GestureEnd {
    std::vector<std::string> committed;
    std::pair<int, int> edit{-1, -1};
    std::string editor;
    std::pair<int, int> current{-1, -1};
    int position = 0;
    int focus = 0;
    bool frameActive = false;
    bool operator==(const GestureEnd&) const = default;
};

std::ostream& operator<<(std::ostream& out, const GestureEnd& e) {
    out << "commits [";
    for (const std::string& c : e.committed) out << " " << c;
    return out << " ], edit " << e.edit.first << "," << e.edit.second << " \"" << e.editor << "\", current "
               << e.current.first << "," << e.current.second << ", first row " << e.position << ", focus " << e.focus
               << (e.frameActive ? ", frame active" : ", frame inactive");
}

GestureEnd GridOwnerTest::GestureAroundBox(const TypedKind& k, Gesture gesture, AskedIn when, const BoxOwner* box,
                                           bool inToolWindow) {
    GestureEnd end;
    gestureAnswer = 0;
    // The grid's frame: the main window, or a tool window it owns.
    const HWND tool = inToolWindow ? CreateWindowExA(WS_EX_TOOLWINDOW, "ToolkitTestHost", "tool",
                                                     WS_POPUP | WS_VISIBLE, 140, 100, 400, 300, host, 0, 0, nullptr)
                                   : 0;
    const HWND frame = tool != 0 ? tool : host;
    if (tool != 0) SetParent(owner.getWindow(), tool);
    OwnedGrid* g = MakeGrid(1, 30, GS_ROWHEADER);
    AddColumn(k.kind, nullptr);
    for (int r = 0; r < 30; ++r) {
        if (k.kind == kCellText) g->setCellText(1, r, Cell(1, r).c_str(), 0);
        else g->setCellDouble(1, r, 11.5, 0);
    }
    bool asked = false;
    HWND popup = 0;
    // The owner asks; the input typed ahead waits for the box.
    auto ask = [&](const std::function<void()>& queued) {
        asked = true;
        HWND boxOwner = 0;
        Asker asker = Asker::kPlatformMessage;
        std::function<void()> typed = queued;
        switch (box->by) {
            case BoxBy::kFrame: boxOwner = frame; break;
            case BoxBy::kMainWindow: boxOwner = host; break;
            case BoxBy::kNothing: boxOwner = kNoWindow; break;
            case BoxBy::kShown: boxOwner = OtherWindow(WS_POPUP | WS_VISIBLE); break;
            case BoxBy::kHidden: boxOwner = OtherWindow(WS_POPUP); break;
            case BoxBy::kDisabled: boxOwner = OtherWindow(WS_POPUP | WS_VISIBLE | WS_DISABLED); break;
            case BoxBy::kPopup:
            case BoxBy::kPopupClosed:
                popup = CreateWindowExA(0, "ToolkitTestHost", "popup", WS_POPUP, 160, 120, 100, 60, frame, 0, 0,
                                        nullptr);
                ShowWindow(popup, SW_SHOWNA);
                boxOwner = popup;
                if (box->by == BoxBy::kPopupClosed) {
                    // The popup goes after the input, taking the box with it.
                    typed = [queued, popup] {
                        if (queued) queued();
                        PostMessageA(popup, WM_CLOSE, 0, 0);
                    };
                }
                break;
            case BoxBy::kToolkitMessage: asker = Asker::kToolkitMessage; break;
            case BoxBy::kToolkitInput: asker = Asker::kToolkitInput; break;
            case BoxBy::kDialogByNothing: asker = Asker::kPlatformDialog; break;
            case BoxBy::kDialogByAnother:
                asker = Asker::kPlatformDialog;
                boxOwner = OtherWindow(WS_POPUP | WS_VISIBLE);
                break;
        }
        gestureAnswer = AskDiscard(asker, g, typed, boxOwner);
        if (IsWindow(popup)) DestroyWindow(popup);
    };
    g->handlers[GN_COMMIT] = [&](ToolkitEvent& e) {
        zl::Variant text;
        if (SUCCEEDED(VariantChangeType(text.ptr(), reinterpret_cast<VARIANT*>(e.detail8), 0, VT_BSTR))) {
            end.committed.push_back(zl::BstrToAnsi(text.ptr()->bstrVal));
        }
        if (when == AskedIn::kCommit && box != nullptr && !asked) ask(nullptr);
        return 0;
    };
    Click(1, 1);
    EXPECT_TRUE(g->editOpen());
    TypeKeys(k.before);
    const HWND typedTo = GetFocus();
    auto typedAhead = [&] {
        PostTypeAhead(typedTo, k.after);
        if (gesture == Gesture::kClick) PostClick(g, X(1), Y(3));
        else PostWheelNotch(g->getWindow(), g, X(1), Y(3));
    };
    if (when == AskedIn::kTimer && box != nullptr) {
        static std::function<void()> fire;
        fire = [&] { ask(typedAhead); };
        SetTimer(0, 0, 1, [](HWND, UINT, UINT_PTR id, DWORD) {
            KillTimer(0, id);
            if (auto f = std::exchange(fire, nullptr)) f();
        });
        EXPECT_TRUE(testsupport::PumpUntil([&] { return asked; }));
        fire = nullptr;
    } else {
        typedAhead();
    }
    EXPECT_TRUE(testsupport::PumpUntil([g] { return !g->afterPaintWaiting(); }));
    EXPECT_EQ(asked, box != nullptr);
    if (g->editOpen()) {
        end.edit = {g->editColumn(), g->editRow()};
        if (g->textEditor() != nullptr) end.editor = g->textEditor()->getText().c_str();
    }
    end.current = {g->getCurrentColumn(), g->getCurrentRow()};
    end.position = g->verticalPosition();
    const HWND focus = GetFocus();
    end.focus = focus != 0 && focus == g->getWindow() ? 1
                : focus != 0 && g->textEditor() != nullptr && focus == g->textEditor()->getWindow() ? 2
                                                                                                  : 0;
    end.frameActive = GetActiveWindow() == frame;
    ExpectEditsBeginAndEndInTurn(g->notifications);
    g->handlers.erase(GN_COMMIT);
    if (tool != 0) {
        owner.deleteGrid();
        SetParent(owner.getWindow(), host);
        DestroyWindow(tool);
    }
    return end;
}

// A user types into a cell (text or latitude), and typed ahead the rest and
// a click on another cell, or a wheel notch; a box comes as they wait, from
// the owner's timer, or in the commit notification they bring, owned by any
// window or by none, with the grid in the main window or in a tool window
// the main window owns.  The box takes the focus and keeps it while what
// was typed ahead is dispatched, so that the user's Return answers its
// default button; once it is gone, the frame is active and the focus where
// the click or the notch put it: everything ends as the same input without
// the box.
TEST_F(GridOwnerTest, ClicksAndWheelNotchesTypedAheadOfABoxOwnedByAnyWindowEndAsWithoutIt) {
    const TypedKind kinds[] = {
        {"text", kCellText, false, "w", "x"},
        {"latitude", kCellLatitude, false, "5", "1"},
    };
    for (const TypedKind& k : kinds) {
        for (bool inToolWindow : {false, true}) {
            for (Gesture gesture : {Gesture::kClick, Gesture::kWheel}) {
                SCOPED_TRACE(std::string(k.what) + ", " + GestureName(gesture) +
                             (inToolWindow ? ", the grid in a tool window" : ""));
                const GestureEnd alone = GestureAroundBox(k, gesture, AskedIn::kNone, nullptr, inToolWindow);
                // What was typed reached the cell whole.
                ASSERT_FALSE(alone.committed.empty());
                EXPECT_EQ(alone.committed.front(), k.kind == kCellText ? "wx" : "51.5");
                EXPECT_TRUE(alone.frameActive);
                for (AskedIn when : {AskedIn::kTimer, AskedIn::kCommit}) {
                    for (const BoxOwner& o : kBoxOwners) {
                        if (o.by == BoxBy::kMainWindow && !inToolWindow) continue;
                        SCOPED_TRACE(std::string(AskedInName(when)) + ", " + o.what);
                        const GestureEnd boxed = GestureAroundBox(k, gesture, when, &o, inToolWindow);
                        EXPECT_EQ(boxed, alone);
                        if (o.by != BoxBy::kPopupClosed) {
                            EXPECT_EQ(gestureAnswer, IDNO);
                        }
                        EXPECT_TRUE(IsWindowEnabled(host));
                    }
                }
            }
        }
    }
}

// Type-ahead held while a box is up is kept whole however long it is, up to
// a bound far past any typing: what lies beyond is dropped with a beep.
TEST_F(GridOwnerTest, LongTypeAheadIsHeldWholeAndItsBoundIsSaid) {
    std::string letters;
    for (int i = 0; i < 40; ++i) letters += char('a' + i % 26);
    struct Case {
        const char* what;
        int homes;  // Home presses typed ahead first (a key and its release each)
        std::string chars;
        std::string expected;
        bool beeps;
    } cases[] = {
        {"forty letters", 0, letters, letters, false},
        {"past the bound", 1600, "q", "a2", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OwnedGrid* g = MakeGrid(2, 6, GS_ROWHEADER);
        g->selectCell(0, 2, false);
        g->requestFocus();
        Key(VK_F2);
        ASSERT_NE(g->textEditor(), nullptr);
        const HWND editor = g->textEditor()->getWindow();
        bool armed = true;
        g->handlers[GN_ROWSYMBOL] = [&](ToolkitEvent&) {
            if (!armed) return 0;
            armed = false;
            AskDiscard(Asker::kToolkitMessage, g, [&] {
                for (int i = 0; i < c.homes; ++i) PostKeys(editor, {VK_HOME}, "");
                PostTypeAhead(editor, c.chars);
            });
            return 0;
        };
        const unsigned beepsBefore = zl::MessageBeeps();
        RepaintGrid(g);
        ASSERT_TRUE(testsupport::PumpUntil([g] { return !g->afterPaintWaiting(); }));
        ASSERT_FALSE(armed);
        ASSERT_TRUE(g->editOpen());
        EXPECT_EQ(std::string(g->textEditor()->getText().c_str()), c.expected);
        EXPECT_EQ(zl::MessageBeeps() > beepsBefore, c.beeps);
    }
}

// Type-ahead past the bound: 1,023 letters, Left, then 100 letters typed
// ahead of a box.  A key is held or lost whole (its down, character and
// up), and each key lost is said with one beep: the letters missing from
// the editor are as many as the beeps.
TEST_F(GridOwnerTest, TypeAheadPastItsBoundLosesAsManyLettersAsItBeeps) {
    OwnedGrid* g = MakeGrid(2, 6, GS_ROWHEADER);
    g->selectCell(0, 2, false);
    g->requestFocus();
    Key(VK_F2);
    ASSERT_NE(g->textEditor(), nullptr);
    const HWND editor = g->textEditor()->getWindow();
    std::string letters;
    for (int i = 0; i < 1023; ++i) letters += char('a' + i % 26);
    const std::string more(100, 'q');
    Once ask{GN_ROWSYMBOL, [&](ToolkitEvent&) {
                 AskDiscard(Asker::kToolkitMessage, g, [&] {
                     PostTypeAhead(editor, letters);
                     PostKeys(editor, {VK_LEFT}, "");
                     PostTypeAhead(editor, more);
                 });
             }};
    ask.install(g);
    const unsigned beepsBefore = zl::MessageBeeps();
    RepaintGrid(g);
    ASSERT_TRUE(testsupport::PumpUntil([g] { return !g->afterPaintWaiting(); }));
    ASSERT_FALSE(ask.armed);
    ASSERT_TRUE(g->editOpen());
    const std::string text = g->textEditor()->getText().c_str();
    const std::size_t typed = letters.size() + more.size();
    ASSERT_LE(text.size(), typed);
    EXPECT_GT(text.size(), letters.size());
    EXPECT_EQ(zl::MessageBeeps() - beepsBefore, typed - text.size());
    // What was held went where it was typed: the letters, then before the last one.
    EXPECT_EQ(text.substr(0, letters.size() - 1), letters.substr(0, letters.size() - 1));
    EXPECT_EQ(text.back(), letters.back());
    g->handlers.erase(GN_ROWSYMBOL);
}

// The owner destroys the grid's window inside a box shown over an open edit
// ("w" typed, the edit opened by a click or by F2, "xy" typed ahead before
// the box took the focus): the edit is committed with every key typed
// before, as the same destruction without the box commits it, whether the
// box comes from the owner's own call or from a notification told while
// the edit is open (the keys then wait for the grid).
TEST_F(GridOwnerTest, AnEditWhoseWindowGoesInsideABoxIsCommitted) {
    enum class Box { kNone, kOwnCall, kNotification };
    for (Box box : {Box::kNone, Box::kOwnCall, Box::kNotification}) {
        for (Asker asker : {Asker::kToolkitMessage, Asker::kToolkitInput, Asker::kPlatformMessage}) {
            for (Opening opening : {Opening::kClick, Opening::kF2}) {
            if (box == Box::kNone && asker != Asker::kToolkitMessage) continue;
            SCOPED_TRACE(std::string(box == Box::kNone ? "without a box"
                                     : box == Box::kOwnCall ? "the owner's own call, "
                                                            : "a notification, ") +
                         (box == Box::kNone ? "" : AskerName(asker)) + ", opened by " + OpeningName(opening));
            OwnedGrid* g = MakeGrid(2, 6, GS_ROWHEADER);
            std::vector<std::string> committed;
            RecordCommits(g, committed);
            if (opening == Opening::kClick) {
                Click(0, 1);
            } else {
                g->selectCell(0, 1, false);
                g->requestFocus();
                Key(VK_F2);
            }
            ASSERT_TRUE(g->editOpen());
            TypeKeys("w");
            const HWND editor = GetFocus();
            // The keys typed ahead, then the owner's destruction, in the box's loop.
            auto typedThenGone = [g, editor] {
                PostTypeAhead(editor, "xy");
                static HWND going;
                going = g->getWindow();
                SetTimer(0, 0, 1, [](HWND, UINT, UINT_PTR id, DWORD) {
                    KillTimer(0, id);
                    DestroyWindow(going);
                });
            };
            if (box == Box::kNone) {
                TypeKeys("xy");
                DestroyWindow(g->getWindow());
            } else if (box == Box::kOwnCall) {
                AskDiscard(asker, g, typedThenGone);
            } else {
                Once ask{GN_ROWSYMBOL, [&](ToolkitEvent&) { AskDiscard(asker, g, typedThenGone); }};
                ask.install(g);
                RepaintGrid(g);
                EXPECT_FALSE(ask.armed);
                g->handlers.erase(GN_ROWSYMBOL);
            }
            Pump();
            EXPECT_FALSE(g->editOpen());
            EXPECT_EQ(committed, (std::vector<std::string>{"wxy"}));
            ExpectEveryBeginEnded(*g);
            }
        }
    }
}

// A box the owner shows from its own code while the grid has the focus: a
// click, or a key typed for the grid before the box took the focus (Return,
// F2: the loop makes the key's character, which goes to the grid too),
// opens an edit under the box, which has the focus once the box is gone, so
// that the user's next keys reach it.
TEST_F(GridOwnerTest, AnEditOpenedUnderABoxHasTheFocusAfterIt) {
    for (UINT key : {0u, UINT(VK_RETURN), UINT(VK_F2)}) {
        for (Asker asker : {Asker::kToolkitMessage, Asker::kToolkitInput, Asker::kPlatformMessage}) {
            SCOPED_TRACE(std::string(key == 0 ? "a click" : key == VK_RETURN ? "Return" : "F2") + ", " +
                         AskerName(asker));
            OwnedGrid* g = MakeGrid(2, 6);
            g->selectCell(1, 3, false);
            g->requestFocus();
            Pump();
            AskDiscard(asker, g, [g, key] {
                if (key == 0) PostClick(g, X(1), Y(3));
                else PostKeys(g->getWindow(), {key}, "");
            });
            Pump();
            ASSERT_TRUE(g->editOpen());
            ASSERT_NE(g->textEditor(), nullptr);
            EXPECT_EQ(GetFocus(), g->textEditor()->getWindow());
            TypeKeys("zz");
            Key(VK_RETURN);
            EXPECT_EQ(Text(1, 3), "zz");
        }
    }
}

// A choice edit whose editor reaches into the row below, and the grid's
// window made invalid from outside the grid (InvalidateRect by its host,
// with or without erasing, all of it or the row below): once painted, the
// editor shows whole over that row, as after the grid's own repaint.
TEST_F(GridOwnerTest, AChoiceEditorShowsWholeAfterABareInvalidate) {
    struct Case {
        const char* what;
        bool wholeWindow;
        BOOL erase;
    } cases[] = {
        {"the whole window, erased", true, TRUE},
        {"the whole window", true, FALSE},
        {"the row below", false, TRUE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OwnedGrid* g = MakeGrid(3, 6);
        g->handlers[GN_WANTCHOICE] = [g](ToolkitEvent&) {
            for (const char* item : {"north", "south"}) g->choiceItems().addText(item);
            return 1;
        };
        Click(0, 1);
        ASSERT_NE(g->choiceEditor(), nullptr);
        Pump();
        const RECT below = g->getCellRect(0, 2);
        InvalidateRect(g->getWindow(), c.wholeWindow ? nullptr : &below, c.erase);
        Pump();
        ASSERT_TRUE(g->editOpen());
        EXPECT_EQ(StalePixels(g), 0);
    }
}

// Two Returns typed quickly into an open edit (both queued for the editor
// before the first is dispatched): the first commits, the second goes with
// the editor it was typed for, never reaching a choice being retired; the
// focus is back on the grid, so that the user's next keys move in it,
// whatever the editor's kind.
TEST_F(GridOwnerTest, TwoQuickReturnsLeaveTheFocusOnTheGrid) {
    struct Kind {
        const char* what;
        int kind;
        bool choice;
        const char* typed;
        const char* committed;
    } kinds[] = {
        {"text", kCellText, false, "n", "n"},
        {"latitude", kCellLatitude, false, "51", "51"},
        {"choice", kCellText, true, "n", "n"},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.what);
        OwnedGrid* g = MakeGrid(1, 6);
        AddColumn(k.kind, nullptr);
        g->handlers[GN_WANTCHOICE] = [g, &k](ToolkitEvent&) {
            if (!k.choice) return 0;
            for (const char* item : {"north", "south"}) g->choiceItems().addText(item);
            return 1;
        };
        std::vector<std::string> committed;
        g->handlers[GN_COMMIT] = [&committed](ToolkitEvent& e) {
            zl::Variant text;
            if (SUCCEEDED(VariantChangeType(text.ptr(), reinterpret_cast<VARIANT*>(e.detail8), 0, VT_BSTR))) {
                committed.push_back(zl::BstrToAnsi(text.ptr()->bstrVal));
            }
            return 0;
        };
        Click(1, 1);
        ASSERT_TRUE(g->editOpen());
        TypeKeys(k.typed);
        PostKeys(GetFocus(), {VK_RETURN, VK_RETURN}, "");
        Pump();
        ASSERT_EQ(committed.size(), 1u);
        EXPECT_EQ(committed[0].substr(0, std::strlen(k.committed)), k.committed);
        EXPECT_FALSE(g->editOpen());
        EXPECT_EQ(GetFocus(), g->getWindow());
        ExpectEditsBeginAndEndInTurn(g->notifications);
        Key(VK_DOWN);
        EXPECT_EQ(g->getCurrentRow(), 2);
    }
}

// A box the owner shows while it is asked to draw a cell, over a choice
// edit whose editor reaches into the row below: the box's loop draws the
// editor before the grid has drawn the cells under it; once the box is gone
// the editor shows whole over them.
TEST_F(GridOwnerTest, AnEditorDrawnUnderABoxShownInAPaintShowsWhole) {
    for (Asker asker : {Asker::kToolkitMessage, Asker::kPlatformMessage}) {
        SCOPED_TRACE(AskerName(asker));
        OwnedGrid* g = MakeGrid(3, 6, GS_OWNERDRAW);
        g->handlers[GN_WANTCHOICE] = [g](ToolkitEvent&) {
            for (const char* item : {"north", "south"}) g->choiceItems().addText(item);
            return 1;
        };
        Click(0, 1);
        ASSERT_NE(g->choiceEditor(), nullptr);
        Once ask{GN_DRAWCELL, [&](ToolkitEvent&) { EXPECT_EQ(AskDiscard(asker, g, nullptr), IDNO); }};
        ask.install(g);
        g->repaint();
        Pump();
        EXPECT_FALSE(ask.armed);
        ASSERT_TRUE(g->editOpen());
        EXPECT_EQ(StalePixels(g), 0);
    }
}

// A box the owner shows from its own code over an edit that has the focus:
// the wheel turned (and characters typed for the editor) before the box
// took the focus scrolls under it, which ends the edit; once the box is
// gone the grid has the focus, as without the box, so that the user's next
// keys move in it.  So it has when the owner asks again in the commit, with
// a box over the grid (MessageBoxA's owner is then the frame the first box
// disabled, in which the editor asks for the focus while that box is up)
// or one of the toolkit's (owned by the first box): the user answers each
// with Return, the first box once the second is gone.
TEST_F(GridOwnerTest, AnEditEndedUnderABoxLeavesTheFocusWithTheGrid) {
    const Asker askers[] = {Asker::kToolkitMessage, Asker::kToolkitInput, Asker::kPlatformMessage};
    for (Asker asker : askers) {
        for (int inCommit = -1; inCommit < 3; ++inCommit) {
            SCOPED_TRACE(std::string(AskerName(asker)) + ", in the commit: " +
                         (inCommit < 0 ? "nothing" : AskerName(askers[inCommit])));
            OwnedGrid* g = MakeGrid(2, 30);
            std::vector<int> answers;
            if (inCommit >= 0) {
                g->handlers[GN_COMMIT] = [&answers, &askers, inCommit, g](ToolkitEvent&) {
                    answers.push_back(AskDiscard(askers[inCommit], g, nullptr));
                    return 0;
                };
            }
            Click(0, 1);
            ASSERT_TRUE(g->editOpen());
            const HWND editor = g->textEditor()->getWindow();
            answers.push_back(AskDiscard(asker, g, [g, editor] {
                PostMessageA(g->getWindow(), WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), MAKELPARAM(X(0), Y(3)));
                PostKeys(editor, {}, "xy");
            }));
            Pump();
            EXPECT_EQ(answers, std::vector<int>(inCommit < 0 ? 1 : 2, IDNO));
            EXPECT_FALSE(g->editOpen());
            EXPECT_EQ(GetFocus(), g->getWindow());
            const int row = g->getCurrentRow();
            Key(VK_DOWN);
            EXPECT_EQ(g->getCurrentRow(), row + 1);
        }
    }
}

// A wheel notch turned over an open edit ("x" typed) before a box took the
// focus reaches the editor's window, which leaves it to the grid: without
// the box it commits the edit and scrolls a row; so it does after a box the
// owner shows from its own code, or inside a notification told while the
// edit is open (the notch then waits for the grid), and the grid has the
// focus once the box is gone.
TEST_F(GridOwnerTest, AWheelNotchTypedAheadOfABoxScrollsAsWithoutIt) {
    enum class Box { kNone, kOwnCall, kNotification };
    for (Box box : {Box::kNone, Box::kOwnCall, Box::kNotification}) {
        for (Asker asker : {Asker::kToolkitMessage, Asker::kPlatformMessage}) {
            if (box == Box::kNone && asker != Asker::kToolkitMessage) continue;
            SCOPED_TRACE(std::string(box == Box::kNone      ? "without a box"
                                     : box == Box::kOwnCall ? "the owner's own call, "
                                                            : "a notification, ") +
                         (box == Box::kNone ? "" : AskerName(asker)));
            OwnedGrid* g = MakeGrid(2, 30, GS_ROWHEADER);
            std::vector<std::string> committed;
            RecordCommits(g, committed);
            Click(0, 1);
            ASSERT_TRUE(g->editOpen());
            TypeKeys("x");
            const HWND editor = GetFocus();
            auto notch = [g, editor] { PostWheelNotch(editor, g, X(0), Y(3)); };
            if (box == Box::kNone) {
                notch();
            } else if (box == Box::kOwnCall) {
                EXPECT_EQ(AskDiscard(asker, g, notch), IDNO);
            } else {
                Once ask{GN_ROWSYMBOL, [&](ToolkitEvent&) { EXPECT_EQ(AskDiscard(asker, g, notch), IDNO); }};
                ask.install(g);
                RepaintGrid(g);
                EXPECT_FALSE(ask.armed);
                g->handlers.erase(GN_ROWSYMBOL);
            }
            ASSERT_TRUE(testsupport::PumpUntil([g] { return !g->afterPaintWaiting(); }));
            EXPECT_FALSE(g->editOpen());
            EXPECT_EQ(committed, (std::vector<std::string>{"x"}));
            EXPECT_EQ(GetScrollPos(g->getWindow(), SB_VERT), 1);
            EXPECT_EQ(GetFocus(), g->getWindow());
        }
    }
}

// Posts a press on the grid's vertical bar three quarters down its track
// (below the thumb while the thumb stands at the top) and its release.
std::function<void()> PressOnTrack(cXGrid* g) {
    const HWND w = g->getWindow();
    const RECT client = g->getClientRect();
    POINT at{client.right + GetSystemMetrics(SM_CXVSCROLL) / 2, client.bottom * 3 / 4};
    ClientToScreen(w, &at);
    return [w, at] {
        PostMessageA(w, WM_NCLBUTTONDOWN, HTVSCROLL, MAKELPARAM(at.x, at.y));
        PostMessageA(w, WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
    };
}

// A press on the vertical bar's track typed ahead of a box the owner shows
// in a click's notification, after which the owner cuts the rows so that
// the bar goes and opens an edit on the clicked cell: without the box the
// press comes from the queue once the owner has returned, lands on no bar
// and leaves the edit open; so it does with the box, whose loop hands the
// press to the grid while the bar is still there.
TEST_F(GridOwnerTest, APressOnAScrollBarTheOwnerTakesAwayUnderABoxScrollsNothing) {
    for (bool boxed : {false, true}) {
        for (Asker asker : {Asker::kToolkitMessage, Asker::kPlatformMessage}) {
            if (!boxed && asker != Asker::kToolkitMessage) continue;
            SCOPED_TRACE(boxed ? AskerName(asker) : "without a box");
            OwnedGrid* g = MakeGrid(2, 30);
            std::vector<std::string> committed;
            RecordCommits(g, committed);
            const HWND w = g->getWindow();
            ASSERT_NE(GetWindowLongA(w, GWL_STYLE) & WS_VSCROLL, 0);
            const std::function<void()> press = PressOnTrack(g);
            Once cut{GN_CELLPRESS, [&](ToolkitEvent&) {
                         if (boxed) EXPECT_EQ(AskDiscard(asker, g, press), IDNO);
                         else press();
                         while (g->getRowCount() > 3) g->deleteRow(g->getRowCount() - 1);
                         g->startEdit(0, 1);
                     }};
            cut.install(g);
            Click(0, 1);
            ASSERT_TRUE(testsupport::PumpUntil([g] { return !g->afterPaintWaiting(); }));
            EXPECT_FALSE(cut.armed);
            EXPECT_EQ(GetWindowLongA(w, GWL_STYLE) & WS_VSCROLL, 0);
            EXPECT_TRUE(g->editOpen());
            EXPECT_EQ(g->editRow(), 1);
            EXPECT_TRUE(committed.empty());
            EXPECT_EQ(g->verticalPosition(), 0);
            g->handlers.erase(GN_CELLPRESS);
        }
    }
}

// A press on the vertical bar's track typed ahead of a box the owner shows
// in a click's notification, between changing the bar and changing it back:
// without the box the press comes from the queue once the owner has
// returned and lands on the bar as it stands then (the track below the
// thumb: a page down); so it does with the box, whose loop hands the press
// to the grid while the bar is away or its thumb stands elsewhere.
TEST_F(GridOwnerTest, APressOnAScrollBarTypedAheadOfABoxLandsOnTheBarAsTheOwnerLeavesIt) {
    struct Case {
        const char* name;
        std::function<void(OwnedGrid*)> before, after;
    };
    const Case cases[] = {
        {"the bar taken away and brought back",
         [](OwnedGrid* g) {
             while (g->getRowCount() > 3) g->deleteRow(g->getRowCount() - 1);
         },
         [](OwnedGrid* g) {
             for (int r = g->getRowCount(); r < 30; ++r) g->appendRowText(0, Cell(0, r).c_str(), 0);
         }},
        {"the thumb moved past the press and back", [](OwnedGrid* g) { g->scrollToRow(27); },
         [](OwnedGrid* g) { g->scrollToRow(0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<int> without;
        for (bool boxed : {false, true}) {
            for (Asker asker : {Asker::kToolkitMessage, Asker::kPlatformMessage}) {
                if (!boxed && asker != Asker::kToolkitMessage) continue;
                SCOPED_TRACE(boxed ? AskerName(asker) : "without a box");
                OwnedGrid* g = MakeGrid(2, 30);
                ASSERT_NE(GetWindowLongA(g->getWindow(), GWL_STYLE) & WS_VSCROLL, 0);
                const std::function<void()> press = PressOnTrack(g);
                Once act{GN_CELLPRESS, [&](ToolkitEvent&) {
                             c.before(g);
                             if (boxed) EXPECT_EQ(AskDiscard(asker, g, press), IDNO);
                             else press();
                             c.after(g);
                         }};
                act.install(g);
                Click(0, 1);
                ASSERT_TRUE(testsupport::PumpUntil([g] { return !g->afterPaintWaiting(); }));
                Pump();
                EXPECT_FALSE(act.armed);
                EXPECT_EQ(GetCapture(), HWND(0));
                if (!without) {
                    without = g->verticalPosition();
                    EXPECT_GT(*without, 0);
                } else {
                    EXPECT_EQ(g->verticalPosition(), *without);
                }
                g->handlers.erase(GN_CELLPRESS);
            }
        }
    }
}

// A box the owner shows from its own code over an edit that has the focus:
// a click on another cell queued before the box took the focus commits the
// edit and opens one there under the box, and a wheel notch after it
// commits that one too, so that neither editor the focus would come back to
// is left once the box is gone; the grid has the focus then, as without the
// box, so that the user's next keys move in it.
TEST_F(GridOwnerTest, AnEditOpenedAndEndedUnderABoxLeavesTheFocusWithTheGrid) {
    for (int boxed = 0; boxed < 4; ++boxed) {
        const Asker asker = boxed == 0 ? Asker::kToolkitMessage : Asker(boxed - 1);
        SCOPED_TRACE(boxed == 0 ? "without a box" : AskerName(asker));
        OwnedGrid* g = MakeGrid(2, 30);
        std::vector<std::string> committed;
        RecordCommits(g, committed);
        Click(0, 1);
        ASSERT_TRUE(g->editOpen());
        TypeKeys("x");
        auto queued = [g] {
            PostClick(g, X(1), Y(3));
            PostWheelNotch(g->getWindow(), g, X(1), Y(3));
        };
        if (boxed == 0) queued();
        else EXPECT_EQ(AskDiscard(asker, g, queued), IDNO);
        ASSERT_TRUE(testsupport::PumpUntil([g] { return !g->afterPaintWaiting(); }));
        EXPECT_FALSE(g->editOpen());
        EXPECT_EQ(committed, (std::vector<std::string>{"x", "b3"}));
        EXPECT_EQ(GetFocus(), g->getWindow());
        const int row = g->getCurrentRow();
        Key(VK_DOWN);
        EXPECT_EQ(g->getCurrentRow(), row + 1);
    }
}

// An owner that sizes the columns to their texts when told of a reload, and
// deletes the grid when told of the cache load that the measuring sets off:
// the grid reads nothing of itself afterwards (the sanitizer build sees it).
TEST_F(GridOwnerTest, AGridDeletedWhileItsColumnsAreMeasuredIsNotReadAgain) {
    for (int columns : {1, 3}) {
        SCOPED_TRACE(columns);
        MakeGrid(columns, 0);
        int deletions = 0;
        owner.onEvent = [&](ToolkitEvent& e) {
            if (e.type != TE_NOTIFY || owner.grid == nullptr) return 0;
            switch (e.detail5) {
                case GN_ROWCOUNT: e.detail10 = 40; return 1;
                case GN_CELLVALUE: {
                    auto* v = reinterpret_cast<VARIANT*>(e.detail8);
                    v->vt = VT_BSTR;
                    v->bstrVal = SysAllocString(u"a longer value");
                    return 1;
                }
                case GN_RELOADED:
                    owner.grid->clearCache();
                    owner.grid->autoSizeColumns(-1, -1);
                    return 1;
                case GN_CACHELOADED:
                    ++deletions;
                    owner.deleteGrid();
                    return 1;
                default: return 0;
            }
        };
        owner.grid->setGridStyle(0, GS_VIRTUAL);
        Pump();
        ExpectDeletedOnceAndInputGoesOn(deletions);
    }
}

// An edit the owner asks for while it is asked what to draw opens once the
// paint has been dispatched, never inside a read the owner makes meanwhile:
// a getter does no work the grid put off.
TEST_F(GridOwnerTest, ReadsNeverRunWorkAPaintPutOff) {
    struct Case {
        const char* what;
        unsigned style;
        int askIn;
    } cases[] = {
        {"row symbol", GS_ROWHEADER, GN_ROWSYMBOL},
        {"owner-drawn cell", GS_OWNERDRAW, GN_DRAWCELL},
        {"virtual cell value", GS_VIRTUAL, GN_CELLVALUE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool virtualGrid = c.style == GS_VIRTUAL;
        OwnedGrid* g = MakeGrid(2, virtualGrid ? 0 : 6, c.style & ~GS_VIRTUAL);
        bool armed = false, asked = false, reading = false, beganInRead = false;
        auto ask = [&] {
            if (!armed || asked) return;
            asked = true;
            g->startEdit(1, 2);
        };
        g->handlers[GN_ROWCOUNT] = [](ToolkitEvent& e) {
            e.detail10 = 6;
            return 1;
        };
        g->handlers[GN_CELLVALUE] = [&](ToolkitEvent& e) {
            auto* v = reinterpret_cast<VARIANT*>(e.detail8);
            v->vt = VT_BSTR;
            v->bstrVal = zl::Bstr::FromAnsi(Cell(e.detail6, e.detail1)).Detach();
            if (c.askIn == GN_CELLVALUE) ask();
            return 1;
        };
        g->handlers[GN_ROWSYMBOL] = [&](ToolkitEvent& e) {
            ask();
            e.detail10 = 1;
            return 1;
        };
        g->handlers[GN_DRAWCELL] = [&](ToolkitEvent&) {
            ask();
            return 0;
        };
        g->handlers[GN_BEGINEDIT] = [&](ToolkitEvent&) {
            beganInRead = beganInRead || reading;
            return 0;
        };
        if (virtualGrid) g->setGridStyle(0, GS_VIRTUAL);
        Pump();
        armed = true;
        if (virtualGrid) g->clearCache();
        g->repaint();
        UpdateWindow(g->getWindow());
        ASSERT_TRUE(asked);
        reading = true;
        g->getCellUserData(0, 0);
        g->getCellText(1, 2);
        g->findRowByText(0, "a3", false);
        reading = false;
        EXPECT_FALSE(beganInRead);
        EXPECT_FALSE(g->editOpen());
        ASSERT_TRUE(testsupport::PumpUntil([g] { return !g->afterPaintWaiting(); }));
        ASSERT_TRUE(g->editOpen());
        EXPECT_EQ(g->editColumn(), 1);
        EXPECT_EQ(g->editRow(), 2);
        ExpectEditorOverItsCell();
    }
}

// Removing every row, or every column, cancels the open edit first; a row
// the owner adds while told of that cancel is its own next row and stays.
TEST_F(GridOwnerTest, ARowTheOwnerAddsWhileToldOfTheCancelOfARemovalStays) {
    struct Case {
        const char* what;
        bool columns;  // removeColumn(-1), else removeAllRows
        int insertAt;  // -1: the owner adds nothing
    } cases[] = {
        {"all rows, a row added first", false, 0},
        {"all rows, a row added among them", false, 3},
        {"all rows, a row added last", false, 5},
        {"all rows, nothing added", false, -1},
        {"all columns, a row added among them", true, 2},
        {"all columns, nothing added", true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OwnedGrid* g = MakeGrid(2, 5);
        Click(0, 2);
        ASSERT_TRUE(g->editOpen());
        Chars("typed");
        int cancels = 0;
        g->handlers[GN_CANCEL] = [&](ToolkitEvent&) {
            ++cancels;
            if (c.insertAt >= 0) g->insertRowText(0, c.insertAt, "new", 0);
            return 0;
        };
        if (c.columns) g->removeColumn(-1);
        else g->removeAllRows();
        Pump();
        EXPECT_EQ(cancels, 1);
        EXPECT_FALSE(g->editOpen());
        const int owned = c.insertAt >= 0 ? 1 : 0;
        ASSERT_EQ(g->getRowCount(), owned);
        // Its cells went with the columns; with them the row keeps its text.
        if (owned == 1) { EXPECT_EQ(Text(0, 0), c.columns ? "" : "new"); }
        EXPECT_EQ(StalePixels(g), 0);
    }
}

// Columns hidden after the first one shown leave the grid showing the last
// visible column, never a position past them: the next horizontal scroll
// moves what the screen shows.
TEST_F(GridOwnerTest, HidingColumnsOfAScrolledGridLeavesNothingForTheNextScroll) {
    struct Case {
        const char* what;
        std::function<void(cXGrid*)> scroll;
    } cases[] = {
        {"Return on a cell of a hidden column", [](cXGrid* g) {
             g->requestFocus();
             input::Key(VK_RETURN);
         }},
        {"one column left", [](cXGrid* g) { g->columnLeft(); }},
        {"a page left", [](cXGrid* g) { g->pageLeft(); }},
        {"to the first column", [](cXGrid* g) { g->scrollToColumn(0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OwnedGrid* g = MakeGrid(7, 12, GS_HIDING);
        const int widths[] = {133, 40, 145, 88, 121, 144, 86};
        for (int column = 0; column < 7; ++column) g->setColumnWidth(column, widths[column]);
        g->scrollToColumn(5);
        g->setColumnVisible(5, false);
        g->setCurrentCell(5, 1);
        g->setColumnVisible(4, false);
        Pump();
        EXPECT_LT(g->horizontalPosition(), g->getVisibleColumnCount());
        EXPECT_EQ(StalePixels(g), 0);
        c.scroll(g);
        Pump();
        EXPECT_EQ(StalePixels(g), 0);
    }
}

}  // namespace
}  // namespace toolkit

