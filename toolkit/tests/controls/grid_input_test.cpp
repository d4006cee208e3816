// Grid input: clicks, keys, selection modes, header clicks, and in-place
// editing round trips for every editable kind through injected input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "fixture.h"
#include "grid_fixture.h"
#include "platform/codepage.h"
#include "platform/commctrl.h"
#include "platform/oleauto.h"
#include "toolkit/choice.h"
#include "toolkit/edit2.h"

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
    ASSERT_TRUE(OpenClipboard(0));
    HANDLE data = GetClipboardData(CF_TEXT);
    const std::string clip = data ? static_cast<const char*>(GlobalLock(HGLOBAL(data))) : "";
    if (data) GlobalUnlock(HGLOBAL(data));
    CloseClipboard();
    EXPECT_EQ(clip, "n-1-2");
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

TEST_F(GridInput, RoundTripDate) {
    Columns({{kCellDateTime, true}}, 1);
    SYSTEMTIME st{2026, 12, 0, 14, 6, 30, 0, 0};
    double date = 0;
    SystemTimeToVariantTime(&st, &date);
    grid->setCellDouble(0, 0, date, 0);
    EXPECT_STREQ(grid->getCellDisplayText(0, 0).c_str(), "14.12.2026 06:30");
    grid->requestFocus();
    Key(VK_F2);
    ASSERT_TRUE(grid->editOpen());
    // Digits overwrite digits; the arrows pass the separators.
    Chars("25");
    Key(VK_RIGHT);
    Chars("11.");
    Key(VK_RETURN);
    EXPECT_STREQ(grid->getCellDisplayText(0, 0).c_str(), "25.11.2026 06:30");
    EXPECT_EQ(committed.vt, VT_DATE);
    // An impossible date is refused.
    Key(VK_F2);
    Chars("31");
    Key(VK_RIGHT);
    Chars("02");
    Key(VK_RETURN);
    EXPECT_STREQ(grid->getCellDisplayText(0, 0).c_str(), "25.11.2026 06:30");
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

}  // namespace
}  // namespace toolkit
