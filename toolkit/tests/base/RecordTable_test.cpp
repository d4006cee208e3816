// Tests of record tables, columns and cursors: column lists, row
// alignment, deletion, sorted columns, row orders, the searches, cell texts,
// copies and the lock.
#include "toolkit/base/RecordTable.h"

#include <gtest/gtest.h>

#include "TestObjects.h"

#include <thread>

using namespace toolkit::base;

namespace {

TEST(RecordTable, ColumnList) {
    RecordTable t;
    EXPECT_FALSE(t.addColumns(nullptr));
    // Columns are "type,name[,alias[,width]]" separated by semicolons; unknown type X, empty parts
    // and a type without a name are skipped, so 4 remain.
    EXPECT_TRUE(t.addColumns("T,Name,Caption,120;Un,Obj;X,skip;D,Value;;U,;W,Narrow,,7.9"));
    ASSERT_EQ(t.columnCount(), 4);
    EXPECT_STREQ(t.columnName(0).c_str(), "Name");
    EXPECT_STREQ(t.columnAlias(0).c_str(), "Caption");
    EXPECT_EQ(t.column(0)->width, 120);
    EXPECT_EQ(t.columnType(1), TCT_UNKNOWN);
    EXPECT_STREQ(t.columnAlias(1).c_str(), "Obj");
    // The alias defaults to the name, and no width field means width 0.
    EXPECT_EQ(t.column(1)->width, 0);
    EXPECT_EQ(t.columnType(2), TCT_DOUBLE);
    EXPECT_EQ(t.columnType(3), TCT_SHORT);
    // The width text 7.9 is cut to 7.
    EXPECT_EQ(t.column(3)->width, 7);
    EXPECT_EQ(t.columnType(9), TCT_LONG);  // outside

    struct Case {
        const char* word;
        int type;
    } cases[] = {{"Text", 0}, {"T", 0}, {"Tab", 4}, {"Wt", 7}, {"W", 2}, {"Wx", 2}, {"Un", 10},
                 {"U", 3},    {"B", 1}, {"M", 5},   {"P", 6},  {"G", 8}, {"a", 11}, {"tE", 0}};
    for (const auto& c : cases) {
        RecordTable one;
        one.addColumns((std::string(c.word) + ",c").c_str());
        ASSERT_EQ(one.columnCount(), 1) << c.word;
        EXPECT_EQ(one.columnType(0), c.type) << c.word;
        // A column of type 11 may store values that report code 12, which is accepted in its
        // place.
        EXPECT_EQ(one.column(0)->values->typeCode() == 12 ? 11 : one.column(0)->values->typeCode(),
                  c.type == 5 ? 5 : c.type)
            << c.word;
    }
}

TEST(RecordTable, RowsAlignAcrossColumns) {
    RecordTable t;
    t.addColumns("U,id;T,name");
    RecordCursor c(&t);
    for (LONG v : {10, 20, 30}) c.addLong(0, v);
    EXPECT_EQ(t.rowCount(), 3);
    ASSERT_TRUE(c.moveTo(1));
    EXPECT_EQ(c.getLong(0), 20);
    // Columns are not padded: a row exists in column 0 only, and column 1 reads as 0, an empty
    // text and a null pointer.
    EXPECT_EQ(c.getLong(1), 0);
    EXPECT_STREQ(c.getText(1).c_str(), "");
    EXPECT_EQ(c.getTextPtr(1), nullptr);
    // Writing at row 2 of column 1 fills that column up to the row.
    EXPECT_TRUE(c.setTextAt(1, 2, "third"));
    EXPECT_TRUE(c.setTextAt(1, -1, "second"));  // -1: the current row
    ASSERT_TRUE(c.moveTo(2));
    EXPECT_STREQ(c.getText(1).c_str(), "third");
    EXPECT_FALSE(c.moveTo(3));
    EXPECT_FALSE(c.moveTo(-1));
    EXPECT_TRUE(c.moveLast());
    EXPECT_EQ(c.currentRow(), 2);

    // Deleting the current row moves the later rows up in every column.
    ASSERT_TRUE(c.moveTo(1));
    EXPECT_TRUE(c.deleteCurrent());
    // After deleting, no row is current until the next move.
    EXPECT_EQ(c.currentRow(), -1);
    EXPECT_EQ(c.rowCount(), 2);
    ASSERT_TRUE(c.moveTo(1));
    EXPECT_EQ(c.getLong(0), 30);
    EXPECT_STREQ(c.getText(1).c_str(), "third");
    // Deleting a row past the end returns -1.
    EXPECT_EQ(t.deleteRow(5), -1);

    EXPECT_TRUE(c.removeAll());
    EXPECT_EQ(c.rowCount(), 0);
    EXPECT_FALSE(c.moveFirst());
    EXPECT_FALSE(c.moveLast());
}

TEST(RecordTable, TypedValuesAndCellTexts) {
    RecordTable t;
    t.addColumns("T,t;B,b;W,w;U,u;P,p;Wt,wt;G,g;D,d;Un,un;Tab,obj");
    RecordCursor c(&t);
    c.addText(0, "text");
    const int row = c.currentRow();
    // 300 mod 256 = 44.
    EXPECT_TRUE(c.setLongAt(1, row, 300));  // a byte keeps its low 8 bits
    EXPECT_TRUE(c.setLongAt(2, row, -1));
    // A number column takes text and parses it.
    EXPECT_TRUE(c.setTextAt(3, row, "-17"));
    EXPECT_TRUE(c.setPointAt(4, row, POINT{3, 4}));
    EXPECT_TRUE(c.setValueAt(5, row, u"\u0416x"));
    EXPECT_TRUE(c.setTextAt(6, row, "{EAA164D5-EB9A-42ED-8D4D-877C786060C8}"));
    EXPECT_TRUE(c.setTextAt(7, row, "2.5"));
    EXPECT_FALSE(c.setTextAt(8, row, "5"));  // interfaces take no text
    EXPECT_FALSE(c.setTextAt(4, row, "5"));
    EXPECT_EQ(c.addText(9, "12"), -1);   // nor owned objects
    // Doubles go only into double columns, while an integer into one is converted.
    EXPECT_EQ(c.addDouble(3, 1.0), -1);  // a double only into a double column
    const int dRow = c.addLong(7, 3);     // an integer into a double column is converted
    ASSERT_GE(dRow, 0);
    EXPECT_DOUBLE_EQ(c.getDouble(7), 3.0);
    EXPECT_TRUE(c.moveTo(dRow) && c.deleteCurrent());

    ASSERT_TRUE(c.moveTo(row));
    struct Case {
        int column;
        const char* text;
    } cases[] = {{0, "text"}, {1, "44"}, {2, "65535"}, {3, "-17"}, {4, ""},
                 {5, "\xC6x"}, {6, "{EAA164D5-EB9A-42ED-8D4D-877C786060C8}"}, {7, "2.5"}, {8, "0"}, {9, "0"}};
    for (const auto& k : cases) EXPECT_STREQ(c.getCellText(k.column).c_str(), k.text) << k.column;
    EXPECT_EQ(c.getByte(1), 44);
    EXPECT_EQ(c.getShort(2), -1);
    EXPECT_EQ(c.getPoint(4).y, 4);
    EXPECT_DOUBLE_EQ(c.getDouble(7), 2.5);
    EXPECT_EQ(c.getGuid(6).Data1, 0xEAA164D5u);
    BSTR w = c.getWideText(5);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(std::u16string(w), u"\u0416x");
    SysFreeString(w);
    // A narrow column has no wide text.
    EXPECT_EQ(c.getWideText(0), nullptr);
    // A column past the end gives the empty text.
    EXPECT_STREQ(c.getCellText(42).c_str(), "");
}

TEST(RecordTable, SortedColumnKeepsOrderAndFindsByBinarySearch) {
    RecordTable t;
    t.addColumns("U,key;T,name");
    ASSERT_TRUE(t.setSortedColumn(0));
    RecordCursor c(&t);
    for (LONG k : {50, 10, 30, 20, 40, 30}) {
        // Each key is inserted at its sorted place, and insertText puts the name into the row that
        // became current.
        c.addLong(0, k);
        StringBuffer name;
        name.format("n%d", k);
        c.insertText(1, name.c_str());
    }
    ASSERT_EQ(c.rowCount(), 6);
    for (int r = 0; r < 6; ++r) {
        ASSERT_TRUE(c.moveTo(r));
        // Each name still follows its key after the shifts, so key 30 at row 2 has name n30.
        EXPECT_STREQ(c.getText(1).c_str(), (StringBuffer("n") + c.getCellText(0)).c_str()) << r;
    }
    EXPECT_EQ(c.findRowByValue(0, 30), 2);  // the first of the equal keys
    EXPECT_EQ(c.findRowByValue(0, 35), -1);
    EXPECT_TRUE(c.findValue(0, 40));
    EXPECT_STREQ(c.getText(1).c_str(), "n40");
    EXPECT_FALSE(c.findValue(0, 99));
    // A failed findValue leaves the current row unchanged, at row 4 where 40 was found.
    EXPECT_EQ(c.currentRow(), 4);  // unchanged
    LONG key = 20;
    EXPECT_EQ(t.findSorted(0, &key), 1);
}

TEST(RecordTable, OrderByFollowsFoldedTextAndLaterRowFirst) {
    RecordTable t;
    t.addColumns("T,name;U,n");
    RecordCursor c(&t);
    for (const char* s : {"b", "A", "c", "a"}) c.addText(0, s);
    c.orderBy(0);
    std::vector<int> rows;
    for (bool ok = c.moveFirst(); ok; ok = c.moveNext()) rows.push_back(c.currentRow());
    // Folded compare puts "A" (row 1) and "a" (row 3) together, the later row first.
    EXPECT_EQ(rows, (std::vector<int>{3, 1, 0, 2}));
    EXPECT_TRUE(c.findText(0, "C"));
    // position is within the order: row 2 ("c") is fourth.
    EXPECT_EQ(c.position(), 3);
    EXPECT_EQ(c.findRowByText(0, "a"), 0);  // first in the cursor's order: row 3
    // The search answers with the position in the order, where row 0 ("b") is third.
    EXPECT_EQ(c.findPrefixFirst(0, "B"), 2);

    // Deleting through an order keeps the order aligned with the rows.
    ASSERT_TRUE(c.moveTo(0));
    ASSERT_TRUE(c.deleteCurrent());
    rows.clear();
    for (bool ok = c.moveFirst(); ok; ok = c.moveNext()) rows.push_back(c.currentRow());
    EXPECT_EQ(rows, (std::vector<int>{1, 0, 2}));

    RecordTable w;
    w.addColumns("Wt,name");
    RecordCursor cw(&w);
    for (const OLECHAR* s : {u"\u0431", u"\u0410", u"\u0430"}) cw.addWideText(0, s);  // б, А, а
    cw.orderBy(0);
    rows.clear();
    for (bool ok = cw.moveFirst(); ok; ok = cw.moveNext()) rows.push_back(cw.currentRow());
    EXPECT_EQ(rows, (std::vector<int>{2, 1, 0}));  // by the texts, not by where they lie in the pool

    RecordTable n;
    n.addColumns("U,v");
    RecordCursor cn(&n);
    for (LONG v : {5, -1, 0}) cn.addLong(0, v);
    cn.orderBy(0);
    rows.clear();
    for (bool ok = cn.moveFirst(); ok; ok = cn.moveNext()) rows.push_back(cn.currentRow());
    // -1 read as unsigned is 4294967295, after 0 and 5.
    EXPECT_EQ(rows, (std::vector<int>{2, 0, 1}));  // unsigned: -1 is the largest
}

// Narrow and wide texts side by side in one table: each column is ordered by
// its own values, read through its own array class; rows without a text in
// the column come first.
TEST(RecordTable, OrderByNarrowAndWideColumnsOfOneTable) {
    RecordTable t;
    t.addColumns("T,name;Wt,wide");
    RecordCursor c(&t);
    struct Row {
        const char* narrow;
        const OLECHAR* wide;
    };
    const Row table[] = {
        {"delta", u"zulu"},          // 0
        {"Alpha", u"alpha"},         // 1
        {nullptr, u""},              // 2: an empty wide text only
        {"charlie", u"\u0432"},      // 3: в
        {"Bravo", u"\u0410"},        // 4: А
        {nullptr, u"Bravo"},         // 5: wide only
        {"echo", nullptr},           // 6: narrow only
    };
    for (int row = 0; row < int(std::size(table)); ++row) {
        if (table[row].narrow) {
            // Setting a value at the next row index adds that row, so the table grows to 7.
            ASSERT_TRUE(c.setValueAt(0, row, table[row].narrow));
        }
        if (table[row].wide) {
            ASSERT_TRUE(c.setValueAt(1, row, table[row].wide));
        }
    }
    ASSERT_EQ(c.rowCount(), 7);
    auto order = [&c](int column) {
        c.orderBy(column);
        std::vector<int> rows;
        for (bool ok = c.moveFirst(); ok; ok = c.moveNext()) rows.push_back(c.currentRow());
        return rows;
    };
    EXPECT_EQ(order(0), (std::vector<int>{5, 2, 1, 4, 3, 0, 6}));  // missing texts: later row first
    // Cyrillic after Latin in the ANSI code page; a missing text sorts as the empty one.
    EXPECT_EQ(order(1), (std::vector<int>{6, 2, 1, 5, 0, 4, 3}));
    ASSERT_TRUE(c.moveTo(0));
    // moveTo counts positions in the order, and the first one holds row 6.
    EXPECT_EQ(c.currentRow(), 6);
}

// Rows added after orderBy lie beyond the order at their own positions:
// every search through the order reaches them, as moveTo does.  orderBy
// itself leaves the cursor's current row where it was.
TEST(RecordTable, SearchesThroughAnOrderReachRowsAddedAfterIt) {
    RecordTable t;
    t.addColumns("T,name");
    RecordCursor c(&t);
    for (const char* s : {"b", "A", "c"}) c.addText(0, s);
    ASSERT_TRUE(c.moveTo(1));
    c.orderBy(0);
    // orderBy does not move the current row.
    EXPECT_EQ(c.currentRow(), 1);
    c.addText(0, "Zed one");
    // Row 3 lies at position 3, beyond the three ordered rows.
    EXPECT_EQ(c.findPrefixFirst(0, "ze"), 3);
    EXPECT_EQ(c.findWord(0, "zed", 0), 3);
    EXPECT_EQ(c.findRowByText(0, "ZED ONE"), 3);
    EXPECT_EQ(c.findRowByText(0, "c"), 2);
    ASSERT_TRUE(c.findText(0, "zed one"));
    EXPECT_EQ(c.currentRow(), 3);

    RecordTable n;
    n.addColumns("U,n");
    RecordCursor cn(&n);
    for (LONG v : {30, 10, 20}) cn.addLong(0, v);
    cn.orderBy(0);
    EXPECT_EQ(cn.currentRow(), 2);  // the row last added stays current
    cn.addLong(0, 5);
    EXPECT_EQ(cn.findRowByValue(0, 5), 3);
    EXPECT_EQ(cn.findLong(0, 5), 3);
    EXPECT_EQ(cn.findPrefixFirst(0, "5"), 3);
    // The order is 10, 20, 30, so row 0, holding 30, is at position 2.
    EXPECT_EQ(cn.findRowByValue(0, 30), 2);
    ASSERT_TRUE(cn.findValue(0, 5));
    EXPECT_EQ(cn.currentRow(), 3);
}

// Cell text by column type: types without a text form give the empty text.
TEST(RecordTable, CellTextOfTypesWithoutATextForm) {
    struct Case {
        int type;
        const char* expected;
    } cases[] = {{TCT_LONG, "42"}, {TCT_SHORT, "42"}, {TCT_BYTE, "42"}, {12, ""}, {13, ""}, {100, ""}};
    for (const Case& k : cases) {
        RecordTable t;
        // addColumn returns the new column's index.
        ASSERT_EQ(t.addColumn(k.type, "x", nullptr, 0), 0) << k.type;
        RecordCursor c(&t);
        ASSERT_GE(c.addLong(0, 42), 0) << k.type;
        EXPECT_STREQ(c.getCellText(0).c_str(), k.expected) << k.type;
    }
}

TEST(RecordTable, PrefixSearchWrapsAround) {
    RecordTable t;
    t.addColumns("T,name;U,num");
    RecordCursor c(&t);
    for (const char* s : {"Alpha", "beta", "ALPS", "gamma"}) c.addText(0, s);
    for (int r = 0; r < 4; ++r) c.setLongAt(1, r, 120 + r);
    EXPECT_EQ(c.findPrefixFirst(0, "al"), 0);
    EXPECT_EQ(c.findPrefixNext(0, "al"), 2);
    // The next search starts after the last hit, row 2, and wraps to row 0.
    EXPECT_EQ(c.findPrefixNext(0, "al"), 0);  // wrapped
    EXPECT_EQ(c.findPrefixFirst(0, ""), -1);
    // An empty prefix finds nothing and resets the remembered hit.
    EXPECT_EQ(t.column(0)->prefixHit, -1);
    // A number column compares against the text of each value, so "122" matches 122 but "12a" and
    // an 11-digit prefix find no row.
    EXPECT_EQ(c.findPrefixFirst(1, "12a"), -1);
    EXPECT_EQ(c.findPrefixFirst(1, "122"), 2);
    EXPECT_EQ(c.findPrefixFirst(1, "99999999999"), -1);
}

TEST(RecordTable, KeyedAndCheckedSearches) {
    RecordTable t;
    t.addColumns("T,a;T,b;U,c");
    RecordCursor c(&t);
    const char* rows[][3] = {{"x", "one", "1"}, {"y", "two", "2"}, {"x", "three", "3"}, {"X", "Two", "4"}};
    for (const auto& r : rows) {
        const int row = c.addText(0, r[0]);
        c.setTextAt(1, row, r[1]);
        c.setTextAt(2, row, r[2]);
    }
    // Keys are matched column by column and without regard to case: row 3 holds X and Two, row 0
    // has one.
    EXPECT_EQ(c.findRowByKeys("x;TWO"), 3);
    EXPECT_EQ(c.findRowByKeys("x;three;3"), 2);
    EXPECT_EQ(c.findRowByKeys("x;four"), -1);
    EXPECT_EQ(c.findRowByKeys("a;b;c;d"), -1);  // more keys than columns
    // The first row with x in column 0 and three in column 1; a hit also makes it current.
    EXPECT_EQ(c.findWithCheck(0, "x", 1, "three"), 2);
    EXPECT_EQ(c.currentRow(), 2);
    EXPECT_EQ(c.findWithCheck(0, "x", 1, "nothing"), -1);
    EXPECT_EQ(c.findFirst(0, "y"), 1);
    EXPECT_EQ(c.findNext(0, "y"), -1);
    EXPECT_EQ(c.findNext(0, "y"), -1);  // no earlier hit: nothing, no restart
    EXPECT_EQ(c.columnIndex("b"), 1);
    // Column names are matched with regard to case.
    EXPECT_EQ(c.columnIndex("B"), -1);
    EXPECT_EQ(c.findColumn("c"), 2);
}

TEST(RecordTable, CopiesOwnTheirObjectsAndReferences) {
    int deaths = 0;
    // Declared outside the block so it outlives every table holding its reference.
    CountedUnknown u;
    {
        RecordTable t;
        t.addColumns("Tab,obj;Un,itf;T,name");
        RecordCursor c(&t);
        c.addObject(0, new Tracked(&deaths));
        c.setInterfaceAt(1, 0, &u);  // takes over the caller's reference
        c.setTextAt(2, 0, "row");
        {
            RecordTable copy(t);
            EXPECT_EQ(u.refs, 2);
            RecordCursor cc(&copy);
            // The copy holds a clone of the object, not the same pointer.
            EXPECT_NE(cc.getObject(0), c.getObject(0));
            EXPECT_STREQ(cc.getText(2).c_str(), "row");
            EXPECT_EQ(copy.rowCount(), 1);
        }
        // Destroying the copy deletes only its clone and drops its own reference.
        EXPECT_EQ(deaths, 1);  // the copy's clone
        EXPECT_EQ(u.refs, 1);
        EXPECT_FALSE(t.copyFrom(nullptr));
        // copyFrom with null returns false and still leaves the table empty, releasing the object
        // and the interface.
        EXPECT_EQ(t.columnCount(), 0);
        EXPECT_EQ(u.refs, 0);
        EXPECT_EQ(deaths, 2);
    }
}

TEST(RecordTable, CursorWithoutTable) {
    RecordCursor c;
    EXPECT_EQ(c.addLong(0, 1), -1);
    EXPECT_FALSE(c.moveTo(0));
    EXPECT_EQ(c.columnCount(), 0);
    // Without a table the answers are the neutral ones, and the column type is TCT_LONG as for any
    // column out of range.
    EXPECT_EQ(c.columnType(0), TCT_LONG);
    EXPECT_FALSE(c.removeAll());
    EXPECT_EQ(c.findRowByText(0, "x"), -1);
    EXPECT_STREQ(c.getCellText(0).c_str(), "");
}

TEST(RecordTable, RemoveColumnsAndNames) {
    RecordTable t;
    // A null alias takes the name.
    t.setNames("routes", nullptr);
    EXPECT_STREQ(t.getAlias().c_str(), "routes");
    t.addColumns("U,a;U,b;T,c");
    t.setSortedColumn(2);
    RecordCursor c(&t);
    c.addLong(0, 1);
    c.addLong(0, 2);
    t.removeColumn(0);
    // The rows lived only in column a; columns b and c hold no values, so none remain.
    EXPECT_EQ(t.rowCount(), 0);
    // The sorted column index shifts down with the removal, from 2 to 1.
    EXPECT_EQ(t.sortedColumn(), 1);
    t.removeColumn(-1);
    EXPECT_EQ(t.columnCount(), 0);
    // Removing every column also clears the table name.
    EXPECT_STREQ(t.getName().c_str(), "");
}

// A column reached through its table answers for itself: its names, no
// columns of its own, and clearing its rows empties only its values.
TEST(RecordTable, AColumnAnswersTheTableQuestionsForItself) {
    RecordTable t;
    ASSERT_TRUE(t.addColumns("T,Name,Caption;U,Count"));
    RecordCursor c(&t);
    c.addText(0, "a");
    c.setLongAt(1, c.currentRow(), 7);
    c.addText(0, "b");
    TableColumn* name = t.column(0);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name->getName().c_str(), "Name");
    EXPECT_STREQ(name->getAlias().c_str(), "Caption");
    EXPECT_EQ(name->columnCount(), 0);
    EXPECT_STREQ(name->columnName(0).c_str(), "Column");
    EXPECT_STREQ(name->columnAlias(-1).c_str(), "Column");
    name->setNames("Label", nullptr);
    EXPECT_STREQ(t.columnName(0).c_str(), "Label");
    EXPECT_STREQ(t.columnAlias(0).c_str(), "Label");

    name->clearRows();
    EXPECT_EQ(name->count(), 0);
    EXPECT_EQ(t.column(1)->count(), 1);
    t.updateRowCount();
    // The row count is recomputed from the column with the most values, here 1 in column 1.
    EXPECT_EQ(t.rowCount(), 1);
    ASSERT_TRUE(c.moveTo(0));
    EXPECT_EQ(c.getLong(1), 7);
    EXPECT_STREQ(c.getCellText(0).c_str(), "");
}

TEST(RecordTable, ConcurrentRowChangesStayConsistent) {
    RecordTable t;
    t.addColumns("U,v");
    auto worker = [&t](LONG base) {
        for (LONG i = 0; i < 2000; ++i) {
            const LONG v = base + i;
            t.insertValue(0, &v);
        }
    };
    // Two threads insert 2000 distinct values each; a total of 4000 shows no insert was lost to
    // the other.
    std::thread a(worker, 0), b(worker, 100000);
    a.join();
    b.join();
    EXPECT_EQ(t.rowCount(), 4000);
}

}  // namespace
