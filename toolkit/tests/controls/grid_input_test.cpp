// Grid input: clicks, keys, selection modes, header clicks, and in-place
// editing round trips for every editable kind through injected input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fixture.h"
#include "grid_fixture.h"
#include "platform/codepage.h"
#include "platform/commctrl.h"
#include "platform/oleauto.h"
#include "toolkit/choice.h"
#include "toolkit/edit2.h"
#include "testsupport/clipboard.h"

namespace toolkit {
namespace {

using toolkit::testing::HostWindowTest;
using toolkit::testing::Pump;
namespace input = zl::input;

constexpr int kRow = 22;
constexpr int kWidth = 80;

// Where the centre of a cell lies (columns of kWidth pixels, header on).
int X(int column) { return column * kWidth + kWidth / 2; }
int Y(int row) { return (row + 1) * kRow + kRow / 2; }

class GridInput : public HostWindowTest {
protected:
    void SetUp() override {
        HostWindowTest::SetUp();
        input::Reset();
        grid = new OwnedGrid;
        UseTestFont(grid);
        ASSERT_EQ(grid->create(host), 1);
        grid->moveWindow(0, 0, 8 * kWidth + 4, 10 * kRow + 4, 1);
        grid->handlers[GN_COMMIT] = [this](ToolkitEvent& e) {
            VariantClear(&committed);
            VariantCopy(&committed, reinterpret_cast<VARIANT*>(e.detail8));
            commitKeyState = e.keyState;
            return commitAnswer;
        };
        VariantInit(&committed);
    }
    void TearDown() override {
        VariantClear(&committed);
        delete grid;
        input::Reset();
        HostWindowTest::TearDown();
    }
    void Columns(std::initializer_list<std::pair<int, bool>> kinds, int rows) {
        int i = 0;
        for (const auto& [kind, editable] : kinds) {
            const std::string name = "c" + std::to_string(i++);
            grid->addColumnAndRefresh(name.c_str(), nullptr, kind, 1, nullptr, editable ? 1 : 0);
            grid->setColumnWidth(i - 1, kWidth);
        }
        for (int r = 0; r < rows; ++r) {
            switch (grid->getColumnKind(0)) {
                case kCellText: grid->appendRowText(0, ("r" + std::to_string(r)).c_str(), 0); break;
                case kCellLong:
                case kCellBool:
                case kCellState: grid->appendRowLong(0, r, 0); break;
                default: grid->appendRowDouble(0, r, 0); break;
            }
        }
        Pump();
    }
    void Click(int column, int row) {
        input::Reset();
        input::Click(grid->getWindow(), X(column), Y(row));
        Pump();
    }
    void Key(UINT vk) {
        input::Key(vk);
        Pump();
    }
    void Chars(const std::string& s) {
        input::Chars(s);
        Pump();
    }

    OwnedGrid* grid = nullptr;
    VARIANT committed;
    int commitAnswer = 0;
    int commitKeyState = 0;
};

TEST_F(GridInput, ClicksMoveTheCurrentCellAndOpenEditors) {
    Columns({{kCellText, false}, {kCellText, true}}, 3);
    Click(0, 1);
    EXPECT_EQ(grid->getCurrentRow(), 1);
    ASSERT_EQ(grid->actions.size(), 1u);
    EXPECT_EQ(grid->actions[0].detail1, 1);
    EXPECT_EQ(grid->actions[0].detail3, 0);
    EXPECT_EQ(grid->actions[0].keyState, 8);
    EXPECT_FALSE(grid->editOpen());  // not editable
    EXPECT_EQ(grid->count(GN_CELLPRESS), 1);
    // A double click reports activation and opens nothing.
    input::Reset();
    input::DoubleClick(grid->getWindow(), X(0), Y(2));
    Pump();
    EXPECT_EQ(grid->actions.back().detail2, 1);
    EXPECT_FALSE(grid->editOpen());
    // A single click on an editable cell opens its editor.
    Click(1, 0);
    EXPECT_TRUE(grid->editOpen());
    ASSERT_NE(grid->textEditor(), nullptr);
    EXPECT_EQ(GetFocus(), grid->textEditor()->getWindow());
    Key(VK_ESCAPE);
}

TEST_F(GridInput, SecondClickEditsUnderStyle40000) {
    Columns({{kCellText, true}}, 3);
    grid->setGridStyle(0, GS_EDITONSECONDCLICK);
    Click(0, 2);
    EXPECT_EQ(grid->getCurrentRow(), 2);
    EXPECT_FALSE(grid->editOpen());
    Click(0, 2);
    EXPECT_TRUE(grid->editOpen());
}

TEST_F(GridInput, BoolCellsToggleOnClick) {
    Columns({{kCellBool, true}}, 2);  // rows hold 0 and 1
    Click(0, 1);
    EXPECT_EQ(grid->getCellBool(0, 1), 0);
    EXPECT_EQ(committed.vt, VT_BOOL);
    EXPECT_FALSE(grid->editOpen());
    Click(0, 1);
    EXPECT_EQ(grid->getCellBool(0, 1), 1);
    Click(0, 0);
    EXPECT_EQ(grid->getCellBool(0, 0), 1);
}

TEST_F(GridInput, EscapeCancelsReturnCommits) {
    Columns({{kCellText, true}}, 2);
    Click(0, 0);
    ASSERT_TRUE(grid->editOpen());
    Chars("new");
    Key(VK_ESCAPE);
    EXPECT_FALSE(grid->editOpen());
    EXPECT_EQ(grid->count(GN_CANCEL), 1);
    EXPECT_STREQ(grid->getCellText(0, 0).c_str(), "r0");
    EXPECT_EQ(GetFocus(), grid->getWindow());
    Click(0, 0);
    Chars("new");
    Key(VK_RETURN);
    EXPECT_EQ(grid->count(GN_COMMIT), 1);
    EXPECT_STREQ(grid->getCellText(0, 0).c_str(), "new");
    // An owner that answers stores its own value.
    commitAnswer = 1;
    grid->handlers[GN_COMMIT] = [](ToolkitEvent& e) {
        auto* v = reinterpret_cast<VARIANT*>(e.detail8);
        VariantClear(v);
        v->vt = VT_BSTR;
        v->bstrVal = SysAllocString(u"owner's");
        return 1;
    };
    Click(0, 1);
    Chars("typed");
    Key(VK_RETURN);
    EXPECT_STREQ(grid->getCellText(0, 1).c_str(), "owner's");
}

TEST_F(GridInput, OwnerCanRefuseAnEditor) {
    Columns({{kCellText, true}}, 2);
    grid->handlers[GN_BEGINEDIT] = [](ToolkitEvent& e) {
        e.detail10 = 0;
        return 1;
    };
    Click(0, 1);
    EXPECT_FALSE(grid->editOpen());
    EXPECT_EQ(grid->getCurrentRow(), 1);
}

TEST_F(GridInput, TabMovesToTheNextCellAndEdits) {
    Columns({{kCellText, true}, {kCellText, true}}, 2);
    Click(1, 0);
    ASSERT_TRUE(grid->editOpen());
    Key(VK_TAB);
    EXPECT_EQ(grid->getCurrentColumn(), 0);
    EXPECT_EQ(grid->getCurrentRow(), 1);
    EXPECT_TRUE(grid->editOpen());
    EXPECT_EQ(grid->editRow(), 1);
    Key(VK_TAB);
    Key(VK_TAB);  // the last cell: the move is refused and the editor opens again
    EXPECT_EQ(grid->getCurrentColumn(), 1);
    EXPECT_EQ(grid->getCurrentRow(), 1);
    EXPECT_TRUE(grid->editOpen());
}

TEST_F(GridInput, NavigationKeys) {
    Columns({{kCellText, false}, {kCellText, false}, {kCellText, false}}, 4);
    grid->requestFocus();
    const std::size_t before = grid->actions.size();
    Key(VK_END);
    EXPECT_EQ(grid->getCurrentColumn(), 2);
    EXPECT_EQ(grid->actions.size(), before);  // no action event
    input::KeyDown(VK_CONTROL);
    input::Key(VK_END);
    input::KeyUp(VK_CONTROL);
    Pump();
    EXPECT_EQ(grid->getCurrentRow(), 3);
    Key(VK_UP);
    EXPECT_EQ(grid->getCurrentRow(), 2);
    EXPECT_EQ(grid->actions.back().keyState, 4);
    Key(VK_HOME);
    EXPECT_EQ(grid->getCurrentColumn(), 0);
    // A key on a cell that cannot be edited activates it.
    Key(VK_F2);
    EXPECT_EQ(grid->actions.back().detail2, 1);
}

TEST_F(GridInput, MultipleSelectionWithShift) {
    Columns({{kCellText, false}}, 6);
    grid->setGridStyle(0, GS_MULTISELECT);
    Click(0, 1);
    grid->requestFocus();
    input::KeyDown(VK_SHIFT);
    input::Key(VK_DOWN);
    input::Key(VK_DOWN);
    Pump();
    EXPECT_EQ(grid->selectedRowCount(), 3);
    input::Key(VK_UP);
    input::KeyUp(VK_SHIFT);
    Pump();
    EXPECT_EQ(grid->selectedRowCount(), 2);
    EXPECT_FALSE(grid->isRowSelected(3));
    // Ctrl+click toggles one row; a plain click selects one row alone.
    input::KeyDown(VK_CONTROL);
    input::Click(grid->getWindow(), X(0), Y(5));
    input::KeyUp(VK_CONTROL);
    Pump();
    EXPECT_EQ(grid->selectedRowCount(), 3);
    Click(0, 4);
    EXPECT_EQ(grid->selectedRowCount(), 1);
    EXPECT_TRUE(grid->isRowSelected(4));
}

TEST_F(GridInput, HeaderClicks) {
    Columns({{kCellText, false}, {kCellText, false}}, 1);
    input::Press(grid->getWindow(), X(0), kRow / 2);
    input::Release(grid->getWindow(), X(1), kRow / 2);
    Pump();
    EXPECT_EQ(grid->count(GN_HEADERCLICK), 0);
    input::Reset();
    input::Click(grid->getWindow(), X(1), kRow / 2);
    Pump();
    ASSERT_EQ(grid->count(GN_HEADERCLICK), 1);
    EXPECT_EQ(grid->notifications.back().column, 1);
}

TEST_F(GridInput, DraggingAHeaderBorderResizesTheColumn) {
    Columns({{kCellText, false}, {kCellText, false}}, 1);
    input::Drag(grid->getWindow(), kWidth, kRow / 2, kWidth + 30, kRow / 2);
    Pump();
    EXPECT_EQ(grid->getColumnWidth(0), kWidth + 30);
    input::Drag(grid->getWindow(), kWidth + 30, kRow / 2, 5, kRow / 2);
    Pump();
    EXPECT_GT(grid->getColumnWidth(0), 10);  // never 10 or less
}

// An open edit stays with its row when rows come or go above it, and ends
// without storing when its own row goes.
TEST_F(GridInput, AnOpenEditFollowsItsRow) {
    struct Case {
        const char* change;
        std::function<void(OwnedGrid*)> apply;
        int editRow;  // -1: the edit was cancelled
    } cases[] = {
        {"delete above", [](OwnedGrid* g) { g->deleteRow(2); }, 4},
        {"insert above", [](OwnedGrid* g) { g->insertRowText(0, 1, "new", 0); }, 6},
        {"delete below", [](OwnedGrid* g) { g->deleteRow(7); }, 5},
        {"delete its row", [](OwnedGrid* g) { g->deleteRow(5); }, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        grid->removeColumn(-1);
        grid->notifications.clear();
        Columns({{kCellText, true}}, 8);
        Click(0, 5);
        ASSERT_TRUE(grid->editOpen());
        Chars("X");
        const std::string typed = grid->textEditor()->getText().c_str();
        ASSERT_NE(typed, "r5");
        c.apply(grid);
        Pump();
        std::vector<std::string> expected;
        for (int r = 0; r < grid->getRowCount(); ++r) expected.emplace_back(grid->getCellText(0, r).c_str());
        if (c.editRow < 0) {
            EXPECT_FALSE(grid->editOpen());
            EXPECT_EQ(grid->count(GN_CANCEL), 1);
        } else {
            ASSERT_EQ(grid->editRow(), c.editRow);
            // The editor sits over its cell.
            const RECT cell = grid->getCellRect(0, c.editRow);
            RECT editor{};
            GetWindowRect(grid->textEditor()->getWindow(), &editor);
            MapWindowPoints(0, grid->getWindow(), reinterpret_cast<POINT*>(&editor), 2);
            EXPECT_EQ(editor.top, cell.top);
            EXPECT_EQ(editor.left, cell.left);
            expected[std::size_t(c.editRow)] = typed;
            Key(VK_RETURN);
        }
        EXPECT_EQ(grid->count(GN_COMMIT), c.editRow < 0 ? 0 : 1);
        for (int r = 0; r < grid->getRowCount(); ++r) {
            EXPECT_EQ(grid->getCellText(0, r).c_str(), expected[std::size_t(r)]) << "row " << r;
        }
    }
}

// Whatever the owner leaves in the VARIANT, an answer of 0 stores what the
// editor holds.
TEST_F(GridInput, WithoutAnAnswerTheEditorsValueIsStored) {
    Columns({{kCellText, true}, {kCellLong, true}}, 2);
    grid->handlers[GN_COMMIT] = [](ToolkitEvent& e) {
        auto* v = reinterpret_cast<VARIANT*>(e.detail8);
        VariantClear(v);
        v->vt = VT_BSTR;
        v->bstrVal = SysAllocString(u"77");
        return 0;
    };
    Click(0, 1);
    Chars("typed");
    const std::string text = grid->textEditor()->getText().c_str();
    Key(VK_RETURN);
    EXPECT_EQ(grid->getCellText(0, 1).c_str(), text);
    Click(1, 1);
    ASSERT_TRUE(grid->editOpen());
    Key(VK_END);
    Chars("5");
    const int number = grid->textEditor()->getIntValue();
    Key(VK_RETURN);
    EXPECT_EQ(grid->getCellLong(1, 1), number);
    EXPECT_NE(number, 77);
}

// The wheel is a scroll like any other: it ends the open edit, whose text
// goes to the row it was typed for.
TEST_F(GridInput, TheWheelCommitsTheOpenEdit) {
    Columns({{kCellText, true}}, 30);
    Click(0, 3);
    ASSERT_TRUE(grid->editOpen());
    Chars("W");
    const std::string typed = grid->textEditor()->getText().c_str();
    input::Wheel(grid->getWindow(), X(0), Y(3), -WHEEL_DELTA);
    Pump();
    EXPECT_FALSE(grid->editOpen());
    EXPECT_EQ(grid->verticalPosition(), 1);
    EXPECT_EQ(grid->count(GN_COMMIT), 1);
    EXPECT_EQ(grid->getCellText(0, 3).c_str(), typed);
    EXPECT_STREQ(grid->getCellText(0, 4).c_str(), "r4");
}

// A row outside the rows shown becomes the first row shown; keyboard moves
// go through the same rule (the page here holds 8 whole rows).
TEST_F(GridInput, EnsureVisibleMakesTheRowTheFirstShown) {
    Columns({{kCellText, false}}, 40);
    grid->requestFocus();
    Pump();
    for (int i = 0; i < 9; ++i) Key(VK_DOWN);
    EXPECT_EQ(grid->getCurrentRow(), 9);
    EXPECT_EQ(grid->verticalPosition(), 8);
    EXPECT_EQ(grid->cellAt(X(0), Y(0)).y, 8);
    struct Case {
        int row, first;
    } cases[] = {{15, 8}, {16, 16}, {30, 30}, {20, 20}, {19, 19}, {3, 3}, {10, 3}, {11, 11}};
    for (const Case& c : cases) {
        grid->ensureVisible(0, c.row);
        EXPECT_EQ(grid->verticalPosition(), c.first) << c.row;
    }
}

// ---------------------------------------------------------------------------
// Editing round trips through the keyboard, one per editable kind
// ---------------------------------------------------------------------------
TEST_F(GridInput, RoundTripText) {
    Columns({{kCellText, true}}, 1);
    grid->setCellText(0, 0, "old", 5);  // user data: the maximum length
    grid->requestFocus();
    Key(VK_F2);
    ASSERT_TRUE(grid->editOpen());
    EXPECT_EQ(grid->textEditor()->getMaxLength(), 5);
    Chars("abcdefg");
    Key(VK_RETURN);
    EXPECT_STREQ(grid->getCellText(0, 0).c_str(), "abcde");
    EXPECT_EQ(committed.vt, VT_BSTR);
    EXPECT_EQ(grid->getCellUserData(0, 0), 5);
}

TEST_F(GridInput, RoundTripNumbers) {
    Columns({{kCellLong, true}, {kCellDouble, true}}, 1);
    grid->requestFocus();
    Key(VK_F2);
    ASSERT_TRUE(grid->editOpen());
    Chars("1234x");
    Key(VK_RETURN);
    EXPECT_EQ(grid->getCellLong(0, 0), 1234);
    EXPECT_EQ(committed.vt, VT_I4);
    Key(VK_RIGHT);
    Key(VK_F2);
    Chars("2.75");
    Key(VK_RETURN);
    EXPECT_DOUBLE_EQ(grid->getCellDouble(1, 0), 2.75);
    EXPECT_EQ(committed.vt, VT_R8);
}

// The in-place editor gets what keys make on the keyboard: the decimal
// point and the minus of the main keys and of the number pad, and the
// control letters that select, cut and paste.
TEST_F(GridInput, KeysTypePunctuationAndControlLetters) {
    Columns({{kCellDouble, true}, {kCellDouble, true}, {kCellText, true}}, 1);
    auto keys = [&](std::initializer_list<UINT> vks) {
        for (UINT vk : vks) Key(vk);
    };
    auto withCtrl = [&](UINT vk) {
        input::KeyDown(VK_CONTROL);
        Key(vk);
        input::KeyUp(VK_CONTROL);
        Pump();
    };
    grid->requestFocus();
    Key(VK_F2);
    ASSERT_TRUE(grid->editOpen());
    keys({'2', VK_OEM_PERIOD, '7', '5', VK_RETURN});
    EXPECT_DOUBLE_EQ(grid->getCellDouble(0, 0), 2.75);
    Key(VK_RIGHT);
    Key(VK_F2);
    keys({VK_NUMPAD0 + 1, VK_DECIMAL, VK_NUMPAD0 + 5, VK_RETURN});
    EXPECT_DOUBLE_EQ(grid->getCellDouble(1, 0), 1.5);

    Key(VK_RIGHT);
    Key(VK_F2);
    ASSERT_TRUE(grid->editOpen());
    keys({'N', VK_OEM_MINUS, '1', VK_SUBTRACT, '2'});
    EXPECT_STREQ(grid->textEditor()->getText().c_str(), "n-1-2");
    withCtrl('A');
    withCtrl('X');
    EXPECT_STREQ(grid->textEditor()->getText().c_str(), "");
    EXPECT_EQ(testsupport::ClipboardText(), "n-1-2");
    withCtrl('V');
    withCtrl('V');
    Key(VK_RETURN);
    EXPECT_STREQ(grid->getCellText(2, 0).c_str(), "n-1-2n-1-2");
}

TEST_F(GridInput, RoundTripCoordinates) {
    Columns({{kCellLatitude, true}, {kCellLongitude, true}}, 1);
    grid->setColumnMask(1, "DDD MM.mmm $");
    grid->requestFocus();
    Key(VK_F2);
    ASSERT_TRUE(grid->editOpen());
    Chars("5930500s");
    Key(VK_RETURN);
    EXPECT_NEAR(grid->getCellLatitude(0, 0), -(59 + 30.5 / 60), 1e-9);
    Key(VK_RIGHT);
    Key(VK_F2);
    Chars("17945000w");
    Key(VK_RETURN);
    EXPECT_NEAR(grid->getCellLongitude(1, 0), -(179 + 45.0 / 60), 1e-9);
    EXPECT_STREQ(grid->getCellDisplayText(1, 0).c_str(), "179 45.000 W");
    // Digits that would leave the range are refused by the editor ...
    Key(VK_F2);
    Chars("9");
    EXPECT_EQ(grid->textEditor()->getText().charAt(0), '1');
    Key(VK_ESCAPE);
}

TEST_F(GridInput, OutOfRangeCoordinatesAreRefusedNotWrapped) {
    Columns({{kCellLatitude, true}}, 1);
    grid->setCellDouble(0, 0, 10.0, 0);
    Click(0, 0);
    ASSERT_TRUE(grid->editOpen());
    // ... and a text set from outside the keys is refused at commit.
    grid->textEditor()->setText("95\xB0" "00.000'N");
    Key(VK_RETURN);
    EXPECT_DOUBLE_EQ(grid->getCellLatitude(0, 0), 10.0);
    EXPECT_EQ(grid->count(GN_COMMIT), 0);
    EXPECT_EQ(grid->count(GN_CANCEL), 1);
    // An owner that answers with an out-of-range value stores nothing either.
    grid->handlers[GN_COMMIT] = [](ToolkitEvent& e) {
        auto* v = reinterpret_cast<VARIANT*>(e.detail8);
        v->dblVal = 95.0;
        return 1;
    };
    Click(0, 0);
    Key(VK_RETURN);
    EXPECT_DOUBLE_EQ(grid->getCellLatitude(0, 0), 10.0);
}

// Date-time cells have no in-place editor: a click or a key on an editable
// one opens nothing and changes nothing.
TEST_F(GridInput, DateTimeCellsOpenNoEditor) {
    Columns({{kCellText, false}, {kCellDateTime, true}}, 2);
    Click(1, 1);
    EXPECT_EQ(grid->getCurrentRow(), 1);
    EXPECT_EQ(grid->getCurrentColumn(), 1);
    EXPECT_FALSE(grid->editOpen());
    EXPECT_EQ(grid->textEditor(), nullptr);
    grid->requestFocus();
    Key(VK_F2);
    Chars("25");
    Key(VK_RETURN);
    EXPECT_FALSE(grid->editOpen());
    EXPECT_EQ(grid->count(GN_COMMIT), 0);
    EXPECT_EQ(grid->getCellValue(1, 1, false)->doubleValue, 0.0);
}

TEST_F(GridInput, RoundTripChoice) {
    Columns({{kCellText, true}}, 2);
    grid->handlers[GN_WANTCHOICE] = [this](ToolkitEvent&) {
        for (const char* item : {"Northbound", "Southbound", "Eastbound"}) grid->choiceItems().addText(item);
        return 1;
    };
    Click(0, 1);
    ASSERT_TRUE(grid->editOpen());
    Choice* choice = grid->choiceEditor();
    ASSERT_NE(choice, nullptr);
    EXPECT_EQ(choice->itemCount(), 3);
    // Type-ahead: two letters select the item and leave the rest selected.
    SendMessageA(choice->getWindow(), WM_SETTEXT, 0, LPARAM(""));
    Chars("so");
    EXPECT_STREQ(choice->getText().c_str(), "Southbound");
    EXPECT_EQ(choice->getSelectedIndex(), 1);
    DWORD start = 0, end = 0;
    SendMessageA(choice->getWindow(), CB_GETEDITSEL, WPARAM(&start), LPARAM(&end));
    EXPECT_EQ(start, 2u);
    EXPECT_EQ(end, 10u);
    // Closing the drop-down commits the picked item.
    SendMessageA(choice->getWindow(), CB_SHOWDROPDOWN, TRUE, 0);
    SendMessageA(choice->getWindow(), CB_SHOWDROPDOWN, FALSE, 0);
    Pump();
    EXPECT_FALSE(grid->editOpen());
    EXPECT_STREQ(grid->getCellText(0, 1).c_str(), "Southbound");
    EXPECT_EQ(commitKeyState, 1);
    // A letter that begins no item leaves the text as typed.
    Click(0, 0);
    choice = grid->choiceEditor();
    ASSERT_NE(choice, nullptr);
    SendMessageA(choice->getWindow(), WM_SETTEXT, 0, LPARAM(""));
    Chars("x");
    EXPECT_STREQ(choice->getText().c_str(), "x");
    Key(VK_RETURN);
    EXPECT_STREQ(grid->getCellText(0, 0).c_str(), "x");
    EXPECT_EQ(commitKeyState, -1);
}

// The vertical bar's thumb as the mouse takes it: a press alone keeps the
// rows where they are, a drag follows the mouse.
TEST_F(GridInput, TheVerticalThumbFollowsTheMouse) {
    Columns({{kCellText, false}}, 40);
    grid->moveWindow(0, 0, 3 * kWidth, 10 * kRow + 4, 1);  // the bar inside the host
    Pump();
    grid->scrollToRow(8);
    ASSERT_EQ(grid->verticalPosition(), 8);
    const HWND w = grid->getWindow();
    SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
    ASSERT_TRUE(GetScrollInfo(w, SB_VERT, &si));
    RECT client{};
    GetClientRect(w, &client);
    // The bar beside the client area: arrows, then the thumb's run.
    const int bar = GetSystemMetrics(SM_CXVSCROLL);
    const int x = client.right + bar / 2;
    const int arrow = std::min(bar, int(client.bottom) / 2);
    const int track = client.bottom - 2 * arrow;
    const int range = si.nMax - si.nMin + 1, span = range - int(si.nPage);
    const int thumb = std::min(std::max(8, track * int(si.nPage) / range), track);
    const int free = track - thumb;
    ASSERT_GT(span, 8);
    ASSERT_GT(free, 0);
    const int y = arrow + free * (si.nPos - si.nMin) / span + thumb / 2;
    input::Reset();
    input::Press(w, x, y);
    input::Release(w, x, y);
    Pump();
    EXPECT_EQ(grid->verticalPosition(), 8);
    PostMessageA(w, WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, 8), 0);
    PostMessageA(w, WM_VSCROLL, MAKEWPARAM(SB_ENDSCROLL, 0), 0);
    Pump();
    EXPECT_EQ(grid->verticalPosition(), 8);
    // Dragged down: the rows follow while the button is down, and stay.
    const int at = free * (si.nPos - si.nMin) / span + 2 * free / 5;
    const int want = std::min((at * span + free / 2) / free, span);
    ASSERT_GT(want, 8);
    input::Reset();
    input::Press(w, x, y);
    input::MoveTo(w, x, y + 2 * free / 5);
    Pump();
    EXPECT_EQ(grid->verticalPosition(), want);
    input::Release(w, x, y + 2 * free / 5);
    Pump();
    EXPECT_EQ(grid->verticalPosition(), want);
    EXPECT_EQ(GetScrollPos(w, SB_VERT), want);
}

// The drop-down editor taken by the mouse: the list drops over the grid and
// the click on an item picks it, not the row beneath.
class GridChoice : public GridInput {
protected:
    void SetUp() override {
        GridInput::SetUp();
        Columns({{kCellText, true}}, 8);
        grid->handlers[GN_WANTCHOICE] = [this](ToolkitEvent&) {
            for (const char* item : {"Northbound", "Southbound", "Eastbound"}) grid->choiceItems().addText(item);
            return 1;
        };
        Click(0, 1);
        ASSERT_TRUE(grid->editOpen());
        ASSERT_NE(grid->choiceEditor(), nullptr);
        box = grid->choiceEditor()->getWindow();
        notesBefore = grid->notifications.size();
    }
    bool Dropped() const { return SendMessageA(box, CB_GETDROPPEDSTATE, 0, 0) == TRUE; }
    // Clicks a point of the combo box's edit area (its client coordinates).
    void ClickBox(int x, int y) {
        input::Reset();
        input::Click(box, x, y);
        Pump();
    }
    int ButtonX() const {
        RECT r{};
        GetClientRect(box, &r);
        return r.right - 8;
    }
    HWND box = 0;
    std::size_t notesBefore = 0;
};

TEST_F(GridChoice, AClickOnTheDroppedListPicksTheItem) {
    ClickBox(ButtonX(), 8);
    ASSERT_TRUE(Dropped());
    RECT list{};
    ASSERT_EQ(SendMessageA(box, CB_GETDROPPEDCONTROLRECT, 0, LPARAM(&list)), TRUE);
    const int item = (list.bottom - list.top - 2) / 3;
    POINT third{(list.left + list.right) / 2, list.top + 1 + 2 * item + item / 2};
    ScreenToClient(grid->getWindow(), &third);
    ASSERT_GT(third.y, Y(2));  // over the rows below the edited one
    input::Reset();
    input::Click(grid->getWindow(), third.x, third.y);
    Pump();
    EXPECT_FALSE(grid->editOpen());
    EXPECT_STREQ(grid->getCellText(0, 1).c_str(), "Eastbound");
    EXPECT_EQ(grid->getCurrentRow(), 1);
    EXPECT_EQ(grid->count(GN_COMMIT), 1);
}

TEST_F(GridChoice, ClicksInTheTextPlaceTheCaretAndKeepTheEdit) {
    SendMessageA(box, WM_SETTEXT, 0, LPARAM("Nort"));
    for (int i = 0; i < 2; ++i) {
        ClickBox(4, 8);
        EXPECT_FALSE(Dropped()) << i;
        EXPECT_TRUE(grid->editOpen()) << i;
    }
    DWORD start = 9, end = 9;
    SendMessageA(box, CB_GETEDITSEL, WPARAM(&start), LPARAM(&end));
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 0u);
    EXPECT_EQ(grid->count(GN_COMMIT), 0);
    // The button drops the list; F4 closes it, which ends the edit.
    ClickBox(ButtonX(), 8);
    EXPECT_TRUE(Dropped());
    EXPECT_TRUE(grid->editOpen());
    Key(VK_F4);
    EXPECT_FALSE(grid->editOpen());
}

}  // namespace
}  // namespace toolkit
