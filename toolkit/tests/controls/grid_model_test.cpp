// Grid data model and rows: columns and kinds, masks, the style word, cell
// access, insertion, deletion, sorting, hiding, searches and virtual mode.
// None of these needs a window.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/codepage.h"
#include "platform/oleauto.h"
#include "toolkit/edit2.h"
#include "toolkit/grid.h"
#include "grid_fixture.h"

using namespace toolkit::base;

namespace toolkit {
namespace {

// Reads one column top to bottom in display order, for as many rows as getRowCount reports, so
// hidden rows are included; each StringBuffer is copied into a std::string so that whole columns
// compare by value against expected vectors.
std::vector<std::string> Column(cXGrid& g, int column) {
    std::vector<std::string> out;
    for (int r = 0; r < g.getRowCount(); ++r) out.emplace_back(g.getCellDisplayText(column, r).c_str());
    return out;
}

// getColumnCount reports 0 here, yet column 0 already takes rows: getColumnName gives an empty
// name for it while descriptorName gives "Untitled".
TEST(GridModel, FreshGridIsAListBoxWithOneImplicitColumn) {
    cXGrid g;
    EXPECT_EQ(g.getColumnCount(), 0);
    EXPECT_EQ(g.getRowHeight(-1), 0);
    EXPECT_STREQ(g.getColumnName(0).c_str(), "");
    EXPECT_STREQ(g.descriptorName(0).c_str(), "Untitled");
    EXPECT_EQ(g.getColumnWidth(-1), 0);  // style 0x40F: no row header
    // List-box rows live in the implicit text column.
    EXPECT_EQ(g.appendRowText(0, "first", 0), 0);
    EXPECT_STREQ(g.getCellText(0, 0).c_str(), "first");
    // The first real column replaces the implicit one; the rows keep a cell each.
    g.addColumn("Name", nullptr, 9, 1, nullptr, 1);
    EXPECT_EQ(g.getColumnCount(), 1);
    EXPECT_EQ(g.getColumnKind(0), kCellText);
    EXPECT_STREQ(g.getColumnAlias(0).c_str(), "");
}

// Each case gets a fresh two-column grid with one appended row, so the conversion has a stored
// cell to work on and an accepted change in one case cannot leak into the next; a refused change
// must leave the old kind in place.
TEST(GridModel, ColumnKindChangesConvertOrAreRefused) {
    struct Case {
        int from, to;
        bool accepted;
    } cases[] = {{kCellLong, kCellState, true},   {kCellLong, kCellDouble, false},
                 {kCellText, kCellLong, false},   {kCellDateTime, kCellText, true},
                 {kCellDouble, kCellLatitude, true}, {kCellDateTime, kCellLong, false},
                 {kCellLatitude, kCellText, false}};
    for (const Case& c : cases) {
        cXGrid g;
        g.addColumn("key", nullptr, kCellText, 1, nullptr, 0);
        g.addColumn("value", nullptr, c.from, 1, nullptr, 0);
        g.appendRowText(0, "row", 0);
        // Streaming the pair of kinds into the failure message names the failing case, since the
        // loop body is shared.
        EXPECT_EQ(g.setColumnKind(1, c.to), c.accepted) << c.from << " -> " << c.to;
        EXPECT_EQ(g.getColumnKind(1), c.accepted ? c.to : c.from);
    }
    // A date-time column turned into text keeps what it showed.
    cXGrid g;
    g.addColumn("key", nullptr, kCellText, 1, nullptr, 0);
    // The "dd.MM.yyyy" mask is what the text conversion renders through, so the new text cell
    // holds the formatted date rather than a number.
    g.addColumn("when", nullptr, kCellDateTime, 1, "dd.MM.yyyy", 0);
    g.appendRowText(0, "row", 0);  // the date-time cell holds day 0
    ASSERT_TRUE(g.setColumnKind(1, kCellText));
    EXPECT_STREQ(g.getCellText(1, 0).c_str(), "30.12.1899");
}

// Date-time cells are read, not set: the double operations refuse them, a
// virtual grid's owner supplies them, and the mask is their time picture.
TEST(GridModel, DateTimeCellsComeFromTheOwner) {
    // OwnedGrid is used because the second half of this test answers notifications through its
    // handlers map.
    OwnedGrid g;
    g.addColumn("key", nullptr, kCellText, 1, nullptr, 0);
    g.addColumn("when", nullptr, kCellDateTime, 1, nullptr, 0);
    // Both double inserts into the date-time column are refused with -1 and, as the row count
    // shows, neither adds a partial row.
    EXPECT_EQ(g.appendRowDouble(1, 45000.75, 0), -1);
    EXPECT_EQ(g.insertRowDouble(1, 0, 45000.75, 0), -1);
    EXPECT_EQ(g.getRowCount(), 0);
    EXPECT_EQ(g.appendRowText(0, "row", 0), 0);  // every column gets its cell
    EXPECT_EQ(g.setCellDouble(1, 0, 45000.75, 0), -1);
    // getCellValue with false returns an optional-like value; the stored date-time cell stays at
    // its default 0 after the refused set.
    EXPECT_EQ(g.getCellValue(1, 0, false)->doubleValue, 0.0);
    // The row-count answer goes out through detail10, and the handler's return value matters: the
    // DataChanged test below shows that returning 0 leaves no rows.
    g.handlers[GN_ROWCOUNT] = [](ToolkitEvent& e) {
        e.detail10 = 1;
        return 1;
    };
    // The value handler writes a VT_DATE VARIANT through the pointer carried in detail8, giving
    // the same date to every cell it is asked for.
    g.handlers[GN_CELLVALUE] = [](ToolkitEvent& e) {
        auto* v = reinterpret_cast<VARIANT*>(e.detail8);
        v->vt = VT_DATE;
        v->date = 45000.75;  // 15.03.2023 18:00
        return 1;
    };
    // The virtual style is switched on only after both handlers are installed, so the first
    // row-count and value requests already find them.
    g.setGridStyle(0, GS_VIRTUAL);
    struct Case {
        const char* mask;
        const char* text;
    } cases[] = {{"", "18:00:00"}, {"HH:mm", "18:00"}, {"hh:mm tt", "06:00 PM"}, {"dd.MM.yyyy HH:mm", "15.03.2023 18:00"}};
    // Each mask is set and then read back through the display text; an empty mask falls back to a
    // time-only rendering.
    for (const Case& c : cases) {
        ASSERT_TRUE(g.setColumnMask(1, c.mask));
        EXPECT_STREQ(g.getCellDisplayText(1, 0).c_str(), c.text) << c.mask;
    }
    // In virtual mode the setter is still refused, and getCellDouble gives 0 for the date-time
    // kind, while getCellValue exposes the value the owner supplied.
    EXPECT_EQ(g.setCellDouble(1, 0, 1.0, 0), -1);
    EXPECT_EQ(g.getCellDouble(1, 0), 0.0);
    EXPECT_DOUBLE_EQ(g.getCellValue(1, 0, false)->doubleValue, 45000.75);
}

// Text masks take exactly one %s with optional flags, width and precision, and %% counts as a
// literal; long masks take integer conversions, including a length modifier and hex; a star width
// and %n are refused; double masks take %f; latitude masks use their own picture; an empty mask is
// accepted.
TEST(GridModel, MasksMustMatchTheKind) {
    struct Case {
        int kind;
        const char* mask;
        bool accepted;
    } cases[] = {{kCellText, "%s", true},          {kCellText, "<%-8.3s>", true}, {kCellText, "%d", false},
                 {kCellText, "%s and %s", false},  {kCellText, "100%%", true},   {kCellLong, "%ld kn", true},
                 {kCellLong, "%05X", true},        {kCellLong, "%f", false},      {kCellLong, "%*d", false},
                 {kCellLong, "%n", false},         {kCellDouble, "%.1f", true},   {kCellDouble, "%d", false},
                 {kCellDouble, "%s", false},       {kCellLatitude, "DD MM $", true}, {kCellDouble, "", true}};
    for (const Case& c : cases) {
        cXGrid g;
        g.addColumn("c", nullptr, c.kind, 1, nullptr, 0);
        // A refused mask leaves the column mask empty, and the free function IsValidGridMask is
        // expected to give the same verdict without any grid.
        EXPECT_EQ(g.setColumnMask(0, c.mask), c.accepted) << c.mask;
        EXPECT_STREQ(g.getColumnMask(0).c_str(), c.accepted ? c.mask : "");
        EXPECT_EQ(IsValidGridMask(c.kind, c.mask), c.accepted);
    }
    // addColumn drops a mask that does not fit.
    cXGrid g;
    // A mask that does not fit the kind is dropped at addColumn without failing the add itself.
    g.addColumn("n", nullptr, kCellLong, 1, "%s", 0);
    EXPECT_STREQ(g.getColumnMask(0).c_str(), "");
}

// One column per kind and a single row: appendRowText fills column 0 with "ab" and user data 7,
// and every other column starts from its default cell.
TEST(GridModel, DisplayTextsOfEveryKind) {
    cXGrid g;
    g.addColumn("text", nullptr, kCellText, 1, "[%s]", 0);
    g.addColumn("long", nullptr, kCellLong, 1, "%ld kn", 0);
    g.addColumn("double", nullptr, kCellDouble, 1, nullptr, 0);
    g.addColumn("masked", nullptr, kCellDouble, 1, "%.1f", 0);
    g.addColumn("lat", nullptr, kCellLatitude, 1, nullptr, 0);
    g.addColumn("lon", nullptr, kCellLongitude, 1, nullptr, 0);
    g.addColumn("when", nullptr, kCellDateTime, 1, nullptr, 0);
    g.addColumn("bool", nullptr, kCellBool, 1, nullptr, 0);
    ASSERT_EQ(g.appendRowText(0, "ab", 7), 0);
    g.setCellLong(1, 0, 12, 0);
    g.setCellDouble(2, 0, 2.5, 0);
    g.setCellDouble(3, 0, 2.5, 0);
    // Latitude −12.5 shows as 12 whole degrees, then 0.5 × 60 = 30.000 minutes, then S for the
    // negative sign; longitude 30.25 shows three-digit degrees 030 and 0.25 × 60 = 15.000 minutes
    // with E.
    g.setCellDouble(4, 0, -12.5, 0);
    g.setCellDouble(5, 0, 30.25, 0);
    EXPECT_EQ(g.setCellDouble(6, 0, 45000.75, 0), -1);  // date-times come from a virtual grid's owner
    g.setCellLong(7, 0, 1, 0);
    EXPECT_STREQ(g.getCellDisplayText(0, 0).c_str(), "[ab]");
    EXPECT_STREQ(g.getCellDisplayText(1, 0).c_str(), "12 kn");
    EXPECT_STREQ(g.getCellDisplayText(2, 0).c_str(), "2.5");
    EXPECT_STREQ(g.getCellDisplayText(3, 0).c_str(), "2.5");
    EXPECT_STREQ(g.getCellDisplayText(4, 0).c_str(), "12\xB0" "30.000'S");
    EXPECT_STREQ(g.getCellDisplayText(5, 0).c_str(), "030\xB0" "15.000'E");
    EXPECT_STREQ(g.getCellDisplayText(6, 0).c_str(), "00:00:00");  // the time format without a mask
    EXPECT_STREQ(g.getCellDisplayText(7, 0).c_str(), "");  // symbols have no text
    // The user data passed with the append is stored with the cell and read back per cell.
    EXPECT_EQ(g.getCellUserData(0, 0), 7);
    // Typed getters give 0 outside their kinds.
    EXPECT_EQ(g.getCellLong(0, 0), 0);
    EXPECT_EQ(g.getCellDouble(6, 0), 0.0);
    // The bool column accepted the long setter above, and getCellBool returns the 1 written there.
    EXPECT_EQ(g.getCellBool(7, 0), 1);
    EXPECT_DOUBLE_EQ(g.getCellLatitude(4, 0), -12.5);
    // Setters refuse another family, a bad row or a null text.
    EXPECT_EQ(g.setCellText(1, 0, "x", 0), -1);
    EXPECT_EQ(g.setCellLong(2, 0, 1, 0), -1);
    EXPECT_EQ(g.setCellDouble(0, 0, 1.0, 0), -1);
    EXPECT_EQ(g.setCellText(0, 1, "x", 0), -1);
    EXPECT_EQ(g.setCellText(0, 0, nullptr, 0), -1);
}

// A width or precision too large for the shown text is cut before the
// formatting, which would otherwise take seconds a cell (and gigabytes).
TEST(GridModel, HugeMaskWidthsAreCutToTheLongestText) {
    struct Case {
        int kind;
        const char* mask;
        std::size_t length;
    } cases[] = {{kCellLong, "%999999999d", 4095},   {kCellLong, "%2000000000d", 4095},
                 {kCellLong, "%-99999999999999999999d|", 4095}, {kCellDouble, "%.999999999f", 4095},
                 {kCellDouble, "%5000.2f", 4095},    {kCellText, "%999999999s", 4095},
                 {kCellText, "%.999999999s", 2},     {kCellLong, "%4095d", 4095},
                 {kCellLong, "%8d", 8}};
    for (const Case& c : cases) {
        cXGrid g;
        g.addColumn("v", nullptr, c.kind, 1, c.mask, 0);
        // The huge masks pass validation, so the cut happens while formatting the cell, not when
        // the mask is set.
        ASSERT_STREQ(g.getColumnMask(0).c_str(), c.mask);
        // Each kind is filled through the append of its own family, because a mismatched append
        // would be refused and leave no row to format.
        if (c.kind == kCellText) g.appendRowText(0, "ab", 0);
        else if (c.kind == kCellLong) g.appendRowLong(0, 42, 0);
        else g.appendRowDouble(0, 1.5, 0);
        const StringBuffer text = g.getCellDisplayText(0, 0);
        EXPECT_EQ(std::size_t(text.length()), c.length) << c.mask;
    }
}

// In setGridStyle the first argument holds bits to clear and the second bits to set, as
// setGridStyle(GS_VIRTUAL, 0) further down turns virtual mode off.
TEST(GridModel, StyleWord) {
    OwnedGrid g;
    g.addColumn("a", nullptr, kCellText, 1, nullptr, 0);
    for (const char* t : {"x", "y", "z"}) g.appendRowText(0, t, 0);
    g.setGridStyle(0, GS_ROWSELECT);
    g.setCurrentCell(0, 2);
    EXPECT_EQ(g.getCurrentRow(), 2);
    // Setting multi-select drops row-select, so only the multi-select bit remains; the current row
    // goes back to 0, and that row becomes the one selected row.
    g.setGridStyle(0, GS_MULTISELECT);
    EXPECT_EQ(g.getGridStyle() & (GS_ROWSELECT | GS_MULTISELECT), GS_MULTISELECT);
    EXPECT_EQ(g.getCurrentRow(), 0);
    EXPECT_TRUE(g.isRowSelected(0));
    EXPECT_EQ(g.selectedRowCount(), 1);
    // A bit in both arguments counts as neither; 0x40 and 0x80 never stick.
    const unsigned before = g.getGridStyle();
    // GS_VLINES appears in both arguments, and 0xC0 only in the set argument, so the style word
    // must come out identical.
    g.setGridStyle(GS_VLINES, GS_VLINES | 0xC0);
    EXPECT_EQ(g.getGridStyle(), before);
}

// Three columns and six rows, so that column 2 and row 5 are distinct, non-zero coordinates in the
// edit notification.
TEST(GridModel, NotificationTenRedirectsTheSettersToThePendingValue) {
    OwnedGrid g;
    g.addColumn("a", nullptr, kCellText, 1, nullptr, 1);
    g.addColumn("b", nullptr, kCellText, 1, nullptr, 1);
    g.addColumn("c", nullptr, kCellText, 1, nullptr, 1);
    for (int r = 0; r < 6; ++r) g.appendRowText(0, "row", 0);
    g.setCellText(2, 5, "stored", 0);
    // This handler runs inside startEdit: the setter still returns the row, 5, but its text goes
    // to the pending value, and the mask goes to the edit mask instead of the column.
    g.handlers[GN_BEGINEDIT] = [&](ToolkitEvent& e) {
        EXPECT_EQ(g.setCellText(2, 5, "abc", 0), 5);
        EXPECT_TRUE(g.setColumnMask(2, "999"));
        e.detail10 = 0;  // and refuse the editor
        return 1;
    };
    // startEdit returns false because the handler set detail10 to 0, and the stored cell, the
    // column mask and the pending value are then checked separately.
    EXPECT_FALSE(g.startEdit(2, 5));
    EXPECT_STREQ(g.getCellText(2, 5).c_str(), "stored");
    EXPECT_STREQ(g.pendingValue().text.c_str(), "abc");
    EXPECT_STREQ(g.editMask().c_str(), "999");
    EXPECT_STREQ(g.getColumnMask(2).c_str(), "");
    // Outside the notification the setter writes the cell.
    EXPECT_EQ(g.setCellText(2, 5, "later", 0), 5);
    EXPECT_STREQ(g.getCellText(2, 5).c_str(), "later");
}

// The model is usable without a window: a grid never created edits its
// cells and rows (inserting, deleting, hiding, sorting) without making one.
TEST(GridModel, WorksWithoutMakingAWindow) {
    // Starting at -1 makes the final check fail if the thread never reaches the window count.
    int windows = -1;
    std::vector<std::string> shown;
    // The grid lives on its own thread, so EnumThreadWindows counts only windows made by this grid
    // and not any belonging to the test runner.
    std::thread([&] {
        cXGrid g;
        g.setGridStyle(0, GS_HIDING | GS_MULTISELECT);
        g.addColumn("Name", nullptr, kCellText, 1, nullptr, 0);
        g.addColumn("Speed", nullptr, kCellDouble, 1, "%.1f", 0);
        // Trace: c,a,b,d; inserting e at 1 gives c,e,a,b,d; deleting row 4 removes d; sorting
        // gives a,b,c,e; display row 1 ("b") is then hidden but still read by Column.
        for (const char* name : {"c", "a", "b", "d"}) g.appendRowText(0, name, 0);
        g.setCellDouble(1, 2, 12.5, 0);
        g.insertRowText(0, 1, "e", 0);
        g.deleteRow(4);
        g.sortByColumn(0);
        EXPECT_TRUE(g.setRowVisible(1, false));
        EXPECT_FALSE(g.isRowVisible(1));
        shown = Column(g, 0);
        EXPECT_EQ(g.isCreated(), 0);
        windows = 0;
        // The lambda captures nothing, so it converts to the plain callback pointer the API takes;
        // the counter travels through LPARAM.
        EnumThreadWindows(GetCurrentThreadId(), [](HWND, LPARAM count) -> BOOL {
            ++*reinterpret_cast<int*>(count);
            return TRUE;
        }, reinterpret_cast<LPARAM>(&windows));
    }).join();
    EXPECT_EQ(windows, 0);
    EXPECT_EQ(shown, (std::vector<std::string>{"a", "b", "c", "e"}));
}

// The date-time column between the two others checks that inserts give it cells too, even though
// its own setters refuse values.
TEST(GridRows, InsertionBounds) {
    cXGrid g;
    g.addColumn("name", nullptr, kCellText, 1, nullptr, 0);
    g.addColumn("when", nullptr, kCellDateTime, 1, nullptr, 0);
    g.addColumn("speed", nullptr, kCellDouble, 1, nullptr, 0);
    EXPECT_EQ(g.insertRowText(0, 0, "a", 0), 0);
    // An insert index equal to the row count appends, while anything beyond it is refused.
    EXPECT_EQ(g.insertRowText(0, 1, "b", 0), 1);  // at the row count: appends
    EXPECT_EQ(g.insertRowText(0, 3, "c", 0), -1);  // beyond it
    EXPECT_EQ(g.insertRowLong(0, 0, 1, 0), -1);    // wrong family
    EXPECT_EQ(g.getRowCount(), 2);
    // Every column has its stored rows, the date-time column too.
    EXPECT_EQ(g.getCellValue(1, 1, false)->kind, kCellDateTime);
    EXPECT_EQ(g.getCellDouble(2, 1), 0.0);
    // An optional is returned: a value for a stored cell, and none for row 2, which is one past
    // the last row.
    EXPECT_FALSE(g.getCellValue(0, 2, false).has_value());
}

TEST(GridRows, SortedInsertAndDelete) {
    cXGrid g;
    g.addColumn("name", nullptr, kCellText, 1, nullptr, 0);
    for (const char* t : {"b", "A", "c"}) g.appendRowText(0, t, 0);
    g.sortByColumn(0);
    EXPECT_EQ(g.getSortColumn(), 0);
    EXPECT_EQ(Column(g, 0), (std::vector<std::string>{"A", "b", "c"}));
    // While sorted, an insert at display row 0 stays on top without re-sorting; it is stored at
    // the end, so display 0 maps to stored 3 and back, and display row 4 maps to -1.
    g.insertRowText(0, 0, "z", 0);
    EXPECT_EQ(Column(g, 0), (std::vector<std::string>{"z", "A", "b", "c"}));
    EXPECT_EQ(g.toStoredRow(0), g.getRowCount() - 1);
    EXPECT_EQ(g.toDisplayRow(3), 0);
    EXPECT_EQ(g.toStoredRow(4), -1);

    cXGrid d;
    d.addColumn("name", nullptr, kCellText, 1, nullptr, 0);
    for (const char* t : {"d", "b", "a", "c"}) d.appendRowText(0, t, 0);
    d.sortByColumn(0);
    // Sorted order a,b,c,d makes display row 3 "d"; sortByColumn(-1) then restores stored order,
    // which was d,b,a,c without d.
    d.deleteRow(3);  // d, the last display row
    EXPECT_EQ(Column(d, 0), (std::vector<std::string>{"a", "b", "c"}));
    d.sortByColumn(-1);
    EXPECT_EQ(Column(d, 0), (std::vector<std::string>{"b", "a", "c"}));
}

// Values go in as 5,-3,0 or 7,-2.5,0.25, so the expected order only holds if the sign is honoured:
// −2.5 (shown with S) must come before 0.25.
TEST(GridRows, EveryKindSortsAndNumbersAreSigned) {
    struct Case {
        int kind;
        std::vector<std::string> expected;
    } cases[] = {{kCellLong, {"-3", "0", "5"}},
                 {kCellDouble, {"-2.5", "0.25", "7"}},
                 {kCellLatitude, {"02\xB0" "30.000'S", "00\xB0" "15.000'N", "07\xB0" "00.000'N"}}};
    for (const Case& c : cases) {
        cXGrid g;
        g.addColumn("v", nullptr, c.kind, 1, nullptr, 0);
        if (c.kind == kCellLong) {
            for (int v : {5, -3, 0}) g.appendRowLong(0, v, 0);
        } else {
            for (double v : {7.0, -2.5, 0.25}) g.appendRowDouble(0, v, 0);
        }
        g.sortByColumn(0);
        EXPECT_EQ(Column(g, 0), c.expected) << "kind " << c.kind;
    }
    // Equal values: the later stored row first.
    cXGrid g;
    g.addColumn("k", nullptr, kCellLong, 1, nullptr, 0);
    g.addColumn("id", nullptr, kCellText, 1, nullptr, 0);
    // Every row gets the same key 1 and its stored index as id text, so the order of the ids shows
    // how equal keys are ordered.
    for (int i = 0; i < 3; ++i) {
        g.appendRowLong(0, 1, 0);
        g.setCellText(1, i, std::to_string(i).c_str(), 0);
    }
    g.sortByColumn(0);
    EXPECT_EQ(Column(g, 1), (std::vector<std::string>{"2", "1", "0"}));
}

TEST(GridRows, DeletingTheLastCurrentRowMovesUp) {
    cXGrid g;
    g.addColumn("a", nullptr, kCellText, 1, nullptr, 0);
    for (const char* t : {"x", "y", "z"}) g.appendRowText(0, t, 0);
    // Row 2 is both the current row and the last row when it is deleted, so the current row must
    // move up to 1.
    g.setCurrentCell(0, 2);
    g.deleteRow(2);
    EXPECT_EQ(g.getCurrentRow(), 1);
    g.removeAllRows();
    EXPECT_EQ(g.getRowCount(), 0);
}

TEST(GridRows, DeletingTheOnlyRowLeavesNoCurrentRow) {
    // Style 0 and both selection styles must give the same current-row behaviour.
    for (unsigned style : {0u, GS_ROWSELECT, GS_MULTISELECT}) {
        cXGrid g;
        g.setGridStyle(0, style);
        g.addColumn("a", nullptr, kCellText, 1, nullptr, 0);
        g.appendRowText(0, "x", 0);
        g.appendRowText(0, "y", 0);
        // The current row starts at 0 here, and deleting row 1 must leave it there; deleting row 0
        // then leaves no row and -1.
        g.deleteRow(1);
        EXPECT_EQ(g.getCurrentRow(), 0) << style;
        g.deleteRow(0);
        EXPECT_EQ(g.getCurrentRow(), -1) << style;
        // A new first row is reachable again.
        g.appendRowText(0, "z", 0);
        g.setCurrentCell(0, 0);
        EXPECT_EQ(g.getCurrentRow(), 0) << style;
    }
}

// Every column holds one cell per row, whichever way the rows came.
TEST(GridRows, ColumnsAlwaysHoldACellPerRow) {
    struct Case {
        const char* how;
        std::function<void(OwnedGrid&)> build;
    } cases[] = {
        {"rows of the list box, then the first columns",
         [](OwnedGrid& g) {
             for (const char* t : {"c", "a", "b"}) g.appendRowText(0, t, 0);
             g.addColumn("text", nullptr, kCellText, 1, nullptr, 1);
             g.addColumn("long", nullptr, kCellLong, 1, nullptr, 1);
             g.addColumn("double", nullptr, kCellDouble, 1, nullptr, 1);
         }},
        {"virtual rows, then back to stored",
         [](OwnedGrid& g) {
             // The rows exist only as a virtual count of 3; the long and double columns are added
             // while virtual, and leaving virtual mode must still give three stored rows with
             // cells in every column.
             g.addColumn("text", nullptr, kCellText, 1, nullptr, 1);
             g.handlers[GN_ROWCOUNT] = [](ToolkitEvent& e) {
                 e.detail10 = 3;
                 return 1;
             };
             g.setGridStyle(0, GS_VIRTUAL);
             g.addColumn("long", nullptr, kCellLong, 1, nullptr, 1);
             g.addColumn("double", nullptr, kCellDouble, 1, nullptr, 1);
             g.setGridStyle(GS_VIRTUAL, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        OwnedGrid g;
        c.build(g);
        ASSERT_EQ(g.getRowCount(), 3);
        EXPECT_EQ(g.findRowByText(0, "b", false), -1);
        EXPECT_EQ(g.findRowByText(0, "", true), 0);
        EXPECT_EQ(g.findRowByLong(1, 0, false), 0);
        EXPECT_EQ(g.findRowByLong(1, 1, true), -1);
        for (int r = 0; r < 3; ++r) {
            // Each setter returns its row; the texts z,y,x sort to x,y,z, which carries the longs
            // 20,10,0 with them, and 10 is then found at display row 1.
            EXPECT_EQ(g.setCellText(0, r, std::string(1, char('z' - r)).c_str(), r), r);
            EXPECT_EQ(g.setCellLong(1, r, 10 * r, 0), r);
            EXPECT_EQ(g.setCellDouble(2, r, r + 0.5, 0), r);
        }
        g.sortByColumn(0);
        EXPECT_EQ(Column(g, 0), (std::vector<std::string>{"x", "y", "z"}));
        EXPECT_EQ(Column(g, 1), (std::vector<std::string>{"20", "10", "0"}));
        EXPECT_EQ(g.findRowByLong(1, 10, false), 1);
        g.insertRowText(0, 1, "new", 0);
        // The inserted row's double cell exists and shows "0" with no mask.
        EXPECT_STREQ(g.getCellDisplayText(2, 1).c_str(), "0");
    }
}

TEST(GridRows, HidingRowsAndColumns) {
    cXGrid g;
    g.addColumn("a", nullptr, kCellText, 1, nullptr, 0);
    g.addColumn("b", nullptr, kCellText, 1, nullptr, 0);
    for (int i = 0; i < 5; ++i) g.appendRowText(0, std::to_string(i).c_str(), 0);
    EXPECT_FALSE(g.setRowVisible(2, false));  // not without 0x4000
    g.setGridStyle(0, GS_HIDING);
    // Hiding row 2 of five leaves 4 visible, and position 2 among the shown rows is row 3.
    EXPECT_TRUE(g.setRowVisible(2, false));
    EXPECT_EQ(g.getVisibleRowCount(), 4);
    EXPECT_EQ(g.rowAtPosition(2), 3);
    EXPECT_FALSE(g.isRowVisible(2));
    EXPECT_TRUE(g.setColumnVisible(1, true));  // already visible: true, nothing changes
    EXPECT_EQ(g.getVisibleColumnCount(), 2);
    // With column 0 hidden, the first visible position is column 1.
    EXPECT_TRUE(g.setColumnVisible(0, false));
    EXPECT_EQ(g.columnAtPosition(0), 1);
    // Inserted rows are visible; hidden rows keep their place.
    g.insertRowText(0, 0, "new", 0);
    EXPECT_TRUE(g.isRowVisible(0));
    EXPECT_FALSE(g.isRowVisible(3));
    // Sorting keeps each stored row's visibility.
    g.sortByColumn(0);
    EXPECT_EQ(Column(g, 0), (std::vector<std::string>{"0", "1", "2", "3", "4", "new"}));
    EXPECT_FALSE(g.isRowVisible(2));
    // Row -1 shows every row at once.
    EXPECT_TRUE(g.setRowVisible(-1, true));
    EXPECT_EQ(g.getVisibleRowCount(), 6);
}

TEST(GridRows, BitSetsFollowTheRowCountOnInsertsInTheMiddle) {
    cXGrid g;
    g.addColumn("a", nullptr, kCellText, 1, nullptr, 0);
    g.setGridStyle(0, GS_HIDING | GS_MULTISELECT);
    // Twenty rows with 15..19 hidden, then 40 inserts at row 5: the hidden rows move to 55..59 and
    // 55 stay visible, so the bit sets must grow and shift with the rows.
    for (int i = 0; i < 20; ++i) g.appendRowText(0, std::to_string(i).c_str(), 0);
    for (int row = 15; row < 20; ++row) ASSERT_TRUE(g.setRowVisible(row, false));
    for (int i = 0; i < 40; ++i) g.insertRowText(0, 5, "mid", 0);
    ASSERT_EQ(g.getRowCount(), 60);
    // The hidden rows moved to the end; they can be shown again, and the last
    // rows can be selected.
    EXPECT_FALSE(g.isRowVisible(59));
    EXPECT_EQ(g.getVisibleRowCount(), 55);
    EXPECT_TRUE(g.setRowVisible(59, true));
    EXPECT_TRUE(g.isRowVisible(59));
    EXPECT_EQ(g.getVisibleRowCount(), 56);
    // Rows 45, 57 and 59 all lie past the original 20 rows, so selecting them relies on the
    // selection set having grown.
    for (int row : {45, 57, 59}) {
        g.addToSelection(row);
        EXPECT_TRUE(g.isRowSelected(row)) << row;
    }
}

// The counts behind hiding (the position of a row among those shown, the
// row at a position) against a plain model, through every kind of edit of
// the set: single bits, inserts and removals in the middle and at the end,
// growing, clearing and filling.
TEST(GridRows, BitSetCountsAgreeWithAPlainModelThroughEveryEdit) {
    BitSet bits;
    std::vector<bool> model;
    // The model has one entry per bit of capacity, not per row, so it is resized whenever the
    // set's capacity may change.
    auto resizeModel = [&] { model.resize(std::size_t(bits.capacityBits()), false); };
    bits.resize(0);
    resizeModel();
    // A fixed seed makes the run repeatable: the same steps replay on each run, and the step
    // number in a failure points to them.
    unsigned seed = 7;
    // A linear congruential generator; the upper bits give a value in [0, n), and n of 0 or less
    // is treated as 1 so that an empty set still gives index 0.
    auto next = [&seed](int n) {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 8) % unsigned(std::max(n, 1)));
    };
    for (int step = 0; step < 3000; ++step) {
        const int size = bits.capacityBits();
        switch (next(12)) {
            case 0: case 1: case 2: case 3: case 4: {
                const int i = next(size);
                const bool on = next(2) == 1;
                ASSERT_TRUE(bits.set(i, on));
                model[std::size_t(i)] = on;
                break;
            }
            // n is 1..100 one time in four, else 1..3; the insert goes at a random place up to
            // just after the last set bit, right after it, or at the end.
            case 5: case 6: {  // rows added, mostly at the end
                const int n = 1 + next(next(4) == 0 ? 100 : 3);
                int last = -1;
                for (int i = 0; i < int(model.size()); ++i) if (model[std::size_t(i)]) last = i;
                const int where = next(3);
                const int at = where == 0 ? next(last + 2) : where == 1 ? last + 1 : size;
                const bool on = next(2) == 1;
                bits.insertBits(at, n, on);
                // The model grows to the new capacity, inserts n bits, then is cut back to
                // capacity, so it drops exactly the bits the set pushes off its end.
                resizeModel();
                model.insert(model.begin() + at, std::size_t(n), on);
                model.resize(std::size_t(bits.capacityBits()));
                break;
            }
            case 7: {
                const int at = next(size), n = 1 + next(5);
                // n bits are removed from at, clipped to the size; the capacity does not change,
                // and the vacated tail bits are off.
                bits.removeBits(at, n);
                model.erase(model.begin() + at, model.begin() + std::min(at + n, size));
                model.resize(std::size_t(size), false);
                break;
            }
            case 8:
                bits.reserve(size + next(200));
                resizeModel();
                break;
            case 9:
                // Rarely (one in 20): resize to n, then setFirst sets bits 0..n-1 and leaves every
                // other bit off.
                if (next(20) == 0) {
                    const int n = next(300);
                    bits.resize(n);
                    model.assign(std::size_t(bits.capacityBits()), false);
                    bits.setFirst(n);
                    for (int i = 0; i < n; ++i) model[std::size_t(i)] = true;
                }
                break;
            case 10:
                if (next(30) == 0) {
                    bits.clearAll();
                    model.assign(model.size(), false);
                }
                break;
            default: break;
        }
        // countBefore(i) is the number of set bits below i; nthSet(k) is the k-th set bit from 0,
        // or -1. With ones 2,5,9: countBefore(6) = 2, nthSet(1) = 5, nthSet(3) = -1.
        ASSERT_EQ(bits.capacityBits(), int(model.size())) << "step " << step;
        std::vector<int> ones;
        for (int i = 0; i < int(model.size()); ++i) if (model[std::size_t(i)]) ones.push_back(i);
        ASSERT_EQ(bits.count(), int(ones.size())) << "step " << step;
        // The last bit is where rows are added: always asked.
        const int lastBit = int(model.size()) - 1;
        ASSERT_EQ(bits.countBefore(lastBit), int(std::lower_bound(ones.begin(), ones.end(), lastBit) - ones.begin()))
            << "step " << step;
        ASSERT_EQ(bits.nthSet(int(ones.size()) - 1), ones.empty() ? -1 : ones.back()) << "step " << step;
        for (int probe = 0; probe < 6; ++probe) {
            // Probes reach up to 9 past capacity, and k runs from -1 to two past the last set bit,
            // so both ends out of range are checked.
            const int i = next(int(model.size()) + 10);
            const int before = int(std::lower_bound(ones.begin(), ones.end(), i) - ones.begin());
            ASSERT_EQ(bits.countBefore(i), before) << "step " << step << " bit " << i;
            const int n = next(int(ones.size()) + 3) - 1;
            ASSERT_EQ(bits.nthSet(n), n >= 0 && n < int(ones.size()) ? ones[std::size_t(n)] : -1)
                << "step " << step << " n " << n;
        }
    }
}

TEST(GridRows, Searches) {
    cXGrid g;
    g.addColumn("name", nullptr, kCellText, 1, nullptr, 0);
    g.addColumn("number", nullptr, kCellLong, 1, nullptr, 0);
    const char* names[] = {"Northbound", "ABC", "south"};
    for (int i = 0; i < 3; ++i) {
        g.appendRowText(0, names[i], 0);
        g.setCellLong(1, i, 120 + i, 0);
    }
    // With true, "ab" finds "ABC"; with false the whole text must match, and "SOUTH" still finds
    // "south".
    EXPECT_EQ(g.findRowByText(0, "ab", true), 1);
    EXPECT_EQ(g.findRowByText(0, "ab", false), -1);
    EXPECT_EQ(g.findRowByText(0, "SOUTH", false), 2);
    EXPECT_EQ(g.findRowFrom(0, 0, "NORTH", true, false), 0);
    EXPECT_EQ(g.findRowFrom(0, 0, "NORTH", true, true), -1);
    // Starting at row 1 skips "Northbound" at row 0, so the search comes back empty.
    EXPECT_EQ(g.findRowFrom(0, 1, "north", true, false), -1);
    EXPECT_EQ(g.findRowByLong(1, 121, false), 1);
    EXPECT_EQ(g.findRowByLong(1, 12, true), 0);
    EXPECT_EQ(g.findRowByLong(0, 1, false), -1);  // not a long column
    // The test takes ownership of the returned array in a unique_ptr; for a long column it is read
    // as a LongArray.
    std::unique_ptr<ValueArray> values(g.getColumnValues(1));
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(values->count(), 3);
    EXPECT_EQ(static_cast<LongArray*>(values.get())->getInt(2), 122);
}

TEST(GridRows, MovingAColumnCarriesTheSortColumn) {
    cXGrid g;
    for (const char* n : {"a", "b", "c"}) g.addColumn(n, nullptr, kCellText, 1, nullptr, 0);
    g.appendRowText(0, "x", 0);
    g.sortByColumn(0);
    // Moving column 0 to 2 shifts b and c left, and the sort column follows "a" to index 2.
    g.moveColumn(0, 2);
    EXPECT_EQ(g.getSortColumn(), 2);
    EXPECT_STREQ(g.getColumnName(2).c_str(), "a");
    EXPECT_STREQ(g.getColumnName(0).c_str(), "b");
    // The lookup "A" finds the column named "a".
    EXPECT_EQ(g.findColumn("A"), 2);
}

// ---------------------------------------------------------------------------
// Virtual mode
// ---------------------------------------------------------------------------
class VirtualGrid : public OwnedGrid {
public:
    // The handlers capture this and read the fields on each call, so a test can change rows or
    // answerRowCount after construction.
    VirtualGrid() {
        addColumn("name", nullptr, kCellText, 1, nullptr, 1);
        addColumn("number", nullptr, kCellLong, 1, nullptr, 1);
        handlers[GN_ROWCOUNT] = [this](ToolkitEvent& e) {
            e.detail10 = rows;
            return answerRowCount;
        };
        handlers[GN_CELLVALUE] = [this](ToolkitEvent& e) {
            auto* v = reinterpret_cast<VARIANT*>(e.detail8);
            // detail6 is the column and detail1 the row: text cells get "row N" as a BSTR, and the
            // number column gets row × 2 as a double.
            if (e.detail6 == 0) {
                const std::u16string text = zl::AnsiToUtf16("row " + std::to_string(e.detail1));
                v->vt = VT_BSTR;
                v->bstrVal = SysAllocString(text.c_str());
            } else {
                v->vt = VT_R8;  // converted to the long kind by the grid
                v->dblVal = e.detail1 * 2.0;
            }
            // The user data of each cell is 1000 plus its row, and every fetch is counted.
            e.detail9 = 1000 + e.detail1;
            ++fetched;
            return 1;
        };
        // Each cache load records its first and last row; the handler returns 0.
        handlers[GN_CACHELOADING] = [this](ToolkitEvent& e) {
            loads.push_back({e.detail6, e.detail7});
            return 0;
        };
    }
    // The row count reported to the grid.
    int rows = 1000;
    // The handler's return value; 0 makes the grid take no row count.
    int answerRowCount = 1;
    // Cells fetched so far, two per cached row.
    int fetched = 0;
    // The first and last row of each cache load, in order.
    std::vector<std::pair<int, int>> loads;
};

TEST(GridVirtual, CacheLoadsAroundAMiss) {
    VirtualGrid g;
    g.setGridStyle(0, GS_VIRTUAL);
    EXPECT_EQ(g.getRowCount(), 1000);
    EXPECT_STREQ(g.getCellText(0, 100).c_str(), "row 100");
    ASSERT_EQ(g.loads.size(), 1u);
    // A miss at row 100 loads 30 rows either side, 70..130, so 61 rows × 2 columns = 122 fetches.
    EXPECT_EQ(g.loads[0], std::make_pair(70, 130));
    EXPECT_EQ(g.count(GN_CACHELOADED), 1);
    EXPECT_EQ(g.fetched, 61 * 2);
    // Row 130 is inside the cache: 130 × 2 = 260 and user data 1000 + 129 = 1129, with no further
    // load.
    EXPECT_EQ(g.getCellLong(1, 130), 260);
    EXPECT_EQ(g.getCellUserData(1, 129), 1129);
    EXPECT_EQ(g.loads.size(), 1u);  // a hit loads nothing
    EXPECT_STREQ(g.getCellText(0, 10).c_str(), "row 10");
    ASSERT_EQ(g.loads.size(), 2u);
    // Around row 10 the window is clipped at 0 and reaches 10 + 30 = 40.
    EXPECT_EQ(g.loads[1], std::make_pair(0, 40));
    // The setters write the cache only.
    EXPECT_EQ(g.setCellText(0, 5, "edited", 0), 5);
    EXPECT_STREQ(g.getCellText(0, 5).c_str(), "edited");
    g.refreshCachedRow(5);
    EXPECT_STREQ(g.getCellText(0, 5).c_str(), "row 5");
    // Sorting does nothing in virtual mode.
    g.sortByColumn(0);
    EXPECT_EQ(g.getSortColumn(), -1);
    // A radius of 0 is not kept: the grid reports 50 afterwards.
    g.setCacheRadius(0);
    EXPECT_EQ(g.cacheRadius(), 50);
}

TEST(GridVirtual, DataChangedWithoutAnAnswerLeavesNoRows) {
    VirtualGrid g;
    g.setGridStyle(0, GS_VIRTUAL);
    EXPECT_EQ(g.getRowCount(), 1000);
    // The next row-count answer returns 0, and the grid is then expected to show no rows at all.
    g.answerRowCount = 0;
    g.dataChanged();
    EXPECT_EQ(g.getRowCount(), 0);
    EXPECT_GE(g.count(GN_RELOADED), 1);
}

TEST(GridVirtual, InsertAndDeleteInsideTheCache) {
    VirtualGrid g;
    g.setGridStyle(0, GS_VIRTUAL);
    // The first read of row 100 loads rows 70..130, so row 80 is inside the cache.
    g.getCellText(0, 100);  // cache 70..130
    // The row count grows to 1001, and the old row 80 now reads at 81; the cache's last row stays
    // 130.
    EXPECT_EQ(g.insertRowText(0, 80, "inserted", 0), 80);
    EXPECT_EQ(g.getRowCount(), 1001);
    EXPECT_STREQ(g.getCellText(0, 80).c_str(), "inserted");
    EXPECT_STREQ(g.getCellText(0, 81).c_str(), "row 80");
    EXPECT_EQ(g.cacheLastRow(), 130);  // the cache keeps its range
    // Deleting row 80 brings back "row 80" there and moves the cache's last row to 129.
    g.deleteRow(80);
    EXPECT_STREQ(g.getCellText(0, 80).c_str(), "row 80");
    EXPECT_EQ(g.cacheLastRow(), 129);
}

}  // namespace
}  // namespace toolkit
