// RecordTable: the base library's in-memory table of named, typed columns
// (TableColumn), each holding its values in one typed array; row r is the
// r-th value of every column.  RecordCursor walks a table: adds, sets,
// inserts, reads and converts cells, keeps a current row, can follow a row
// order taken from one column, and finds rows by value, prefix or keys.
//
// Guarantees: nothing throws across these interfaces; bad column or row
// indexes give -1, 0, false, null or the empty text.  The table's row
// operations (clearRows, removeColumn, deleteRow, insertValue, setValue,
// insertValueAt, getValue) hold the table's own re-entrant lock.  A copy of
// a table never shares owned objects, and holds its own reference to each
// interface pointer.
//
// Column types and their arrays:
//   0 text (StringPoolArray)   1 byte        2 16-bit       3 32-bit (LongArray)
//   4 owned object (ObjectArray kind 4)      5 owned object (kind 5)
//   6 8-byte point             7 UTF-16 text 8 GUID         9 double
//   10 COM interface (released when removed or replaced; storing adds no reference)
//   11 owned object (kind 12)  12 and above: 4-byte values
// Value pointers: for text columns the text itself (const char*, or
// const OLECHAR* for type 7); for every other column a pointer to the
// value's bytes (for pointer columns, a pointer to the pointer).
//
// 64-bit: pointer cells are 8 bytes; read them with getPointer/getObject/
// getInterface (getLong gives only 32-bit integers).
#pragma once

#include <memory>
#include <vector>

#include "toolkit/base/StringBuffer.h"
#include "toolkit/base/ValueArray.h"
#include "platform/oleauto.h"

namespace toolkit::base {
enum TableColumnType {
    TCT_TEXT = 0,
    TCT_BYTE = 1,
    TCT_SHORT = 2,
    TCT_LONG = 3,
    TCT_OBJECT = 4,
    TCT_OWNED = 5,
    TCT_POINT = 6,
    TCT_WIDETEXT = 7,
    TCT_GUID = 8,
    TCT_DOUBLE = 9,
    TCT_UNKNOWN = 10,
    TCT_ARRAY = 11,
};

class TableColumn {
public:
    TableColumn(int type, const char* name, const char* alias, int width);
    ~TableColumn();
    TableColumn(const TableColumn&) = delete;
    TableColumn& operator=(const TableColumn&) = delete;

    // The array class of a column type (a 4-byte ValueArray for 12 and above).
    static ValueArray* makeArray(int type);

    int count() const { return values ? values->count() : 0; }

    // A column answers the table-level questions for itself: its own name
    // and alias, no columns of its own (so every column index is outside and
    // a column's names read "Column"), and clearing its rows empties its
    // values.  The owning table's row count follows at its next
    // updateRowCount.
    void setNames(const char* newName, const char* newAlias);
    StringBuffer getName() const { return name; }
    StringBuffer getAlias() const { return alias; }
    int columnCount() const { return 0; }
    StringBuffer columnName(int) const { return StringBuffer("Column"); }
    StringBuffer columnAlias(int) const { return StringBuffer("Column"); }
    void clearRows();

    // Searches; results are positions (rows without a row order), -1 when nothing found.
    int findSortedValue(const void* value) const;
    int findWord(const char* text, char terminator, const RowOrder* order) const;
    int findObject(const void* pointer) const;
    int findLong(LONG value, const RowOrder* order) const;
    int findText(const char* text) const;
    int findFirst(const void* value);
    int findNext(const void* value);
    int findPrefixFirst(const char* text, const RowOrder* order);
    int findPrefixNext(const char* text, const RowOrder* order);
    int findGuid(const GUID& guid) const;
    int findInterface(const IUnknown* pointer) const;

    int type;
    StringBuffer name;
    StringBuffer alias;
    std::unique_ptr<ValueArray> values;
    int width;
    int prefixHit = -1;
    StringBuffer prefixText;
    int findHit = -1;
    bool sorted = false;

private:
    int prefixSearch(const char* text, int start, const RowOrder* order) const;
};

class RecordTable {
public:
    RecordTable();
    RecordTable(const RecordTable& other);
    RecordTable& operator=(const RecordTable& other);
    virtual ~RecordTable();

    // "type,name[,alias[,width]];..."; false for a null text.
    bool addColumns(const char* columnList);
    // The new column's index; -1 for a negative type.
    int addColumn(int type, const char* name, const char* alias = nullptr, int width = 0);
    int columnCount() const { return int(columns_.size()); }
    TableColumn* column(int i) const;
    int findSorted(int column, const void* value) const;

    void setNames(const char* name, const char* alias);
    StringBuffer getName() const { return name_; }
    StringBuffer getAlias() const { return alias_; }
    StringBuffer columnName(int i) const;
    StringBuffer columnAlias(int i) const;
    int columnType(int i) const;  // 3 outside
    // Marks a column as kept sorted: insertValue places its values in order
    // and its searches use binary search.  -1: none.
    bool setSortedColumn(int column);
    int sortedColumn() const { return sortedColumn_; }

    void updateRowCount();
    int rowCount() const { return rowCount_; }
    bool copyFrom(const RecordTable* other);
    RecordTable& assign(const RecordTable& other);

    // Row operations, under the lock.
    void clearRows();
    void removeColumn(int column);  // -1: all columns, name and alias too
    int deleteRow(int row);         // the new row count
    int insertValue(int column, const void* value, int* rowCountOut = nullptr);
    bool setValue(int column, int row, const void* value, int* rowCountOut = nullptr);
    bool insertValueAt(int column, int row, const void* value, int* rowCountOut = nullptr);
    const void* getValue(int column, int row) const;

    CriticalLock& lock() const { return lock_; }

    StringBuffer description;

private:
    StringBuffer name_;
    StringBuffer alias_;
    int rowCount_ = 0;
    std::vector<std::unique_ptr<TableColumn>> columns_;
    int sortedColumn_ = -1;
    mutable CriticalLock lock_;
};

class RecordCursor {
public:
    explicit RecordCursor(RecordTable* table = nullptr);
    virtual ~RecordCursor();
    RecordCursor(const RecordCursor&) = delete;
    RecordCursor& operator=(const RecordCursor&) = delete;

    // Binds a table: no row order, no current row, rowCount read.
    void attach(RecordTable* table);
    RecordTable* getTable() const { return table_; }

    // --- appending: a new row holding the value; the cursor moves there;
    // the row index, -1 without a table, for a bad column or a value the
    // column cannot take.
    int addValue(int column, const void* value);
    int addLong(int column, LONG value);  // also byte, 16-bit and double columns
    int addDouble(int column, double value);
    int addPoint(int column, POINT value);
    int addGuid(int column, const GUID& value);
    int addText(int column, const char* text);  // converted by the column type
    int addWideText(int column, const OLECHAR* text);
    int addObject(int column, TableObject* object);  // owned on success
    int addInterface(int column, IUnknown* unknown);  // takes over the reference on success
    // The same, under the names other modules use.
    int setLong(int column, LONG value) { return addLong(column, value); }
    int setDouble(int column, double value) { return addDouble(column, value); }
    int setText(int column, const char* text) { return addText(column, text); }

    // --- setting a cell at a position (-1: the current row); a position
    // beyond the rows extends the column.
    bool setValueAt(int column, int position, const void* value);
    bool setLongAt(int column, int position, LONG value);
    bool setDoubleAt(int column, int position, double value);
    bool setGuidAt(int column, int position, const GUID& value);
    bool setPointAt(int column, int position, POINT value);
    // Types 0, 1, 2, 3, 8 and 9 only; a null text counts as "0".
    bool setTextAt(int column, int position, const char* text);
    bool setObjectAt(int column, int position, TableObject* object);
    bool setInterfaceAt(int column, int position, IUnknown* unknown);

    // --- inserting a cell at the current row (later cells of that column move down).
    bool insertValueAt(int column, const void* value);
    bool insertLong(int column, LONG value);
    bool insertDouble(int column, double value);
    bool insertText(int column, const char* text);  // types 0, 1, 2, 3, 8, 9

    bool deleteCurrent();
    bool removeAll();
    void removeColumn(int column);

    // --- moving
    bool moveTo(int position);
    bool moveFirst() { return moveTo(0); }
    bool moveNext() { return moveTo(position_ + 1); }
    bool moveLast() { return moveTo(rowCount_ - 1); }
    int currentRow() const { return currentRow_; }
    int position() const { return position_; }
    int rowCount() const { return rowCount_; }
    int columnCount() const { return table_ ? table_->columnCount() : 0; }
    // Visits rows in ascending order of a text, wide-text or 32-bit column
    // (texts case-folded, numbers unsigned; equal values: later row first);
    // other columns: table order.
    void orderBy(int column);
    const RowOrder* rowOrder() const { return order_.get(); }

    // --- searching (positions; -1 when nothing is found or without a table)
    int findSortedValue(int column, const void* value) const;
    int findWord(int column, const char* text, char terminator) const;
    int findObject(int column, const void* pointer) const;
    int findLong(int column, LONG value) const;
    int findPrefixFirst(int column, const char* text);
    int findPrefixNext(int column, const char* text);
    // The first position, in the cursor's order, whose text equals (case-folded) / whose value equals.
    int findRowByText(int column, const char* text) const;
    int findRowByValue(int column, LONG value) const;
    // The same, moving there; false (current row unchanged) when none.
    bool findText(int column, const char* text);
    bool findValue(int column, LONG value);
    // The column's findFirst / findNext (value as for addValue); moves to the hit.
    int findFirst(int column, const void* value);
    int findNext(int column, const void* value);
    // "k1;k2;...": k1 in column 0, k2.. against the texts of columns 1..; the row or -1.
    int findRowByKeys(const char* keys);
    int findWithCheck(int column, const void* value, int checkColumn, const char* checkText);

    // --- reading the current row
    StringBuffer getCellText(int column) const;
    BYTE getByte(int column) const;
    SHORT getShort(int column) const;
    LONG getLong(int column) const;
    double getDouble(int column) const;
    POINT getPoint(int column) const;
    GUID getGuid(int column) const;
    StringBuffer getText(int column) const;
    const char* getTextPtr(int column) const;  // the text of a text cell, null otherwise
    BSTR getWideText(int column) const;        // a new BSTR; null when missing
    void* getPointer(int column) const;        // null when missing or -1
    TableObject* getObject(int column) const { return static_cast<TableObject*>(getPointer(column)); }
    IUnknown* getInterface(int column) const { return static_cast<IUnknown*>(getPointer(column)); }

    // --- columns
    int columnIndex(const char* name) const;  // exact, case-sensitive
    int findColumn(const char* name) const { return columnIndex(name); }
    int columnIndexByAlias(const char* alias) const;
    StringBuffer columnName(int i) const;
    StringBuffer columnAlias(int i) const;
    int columnType(int i) const;
    int columnWidth(int i) const;
    bool setColumnWidth(int i, int width);

private:
    int appendEncoded(int column, const void* value);
    const void* cell(int column) const;
    int rowOfPosition(int position) const;
    void setCurrent(int row);
    void refreshRowCount();

    std::unique_ptr<RowOrder> order_;
    int currentRow_ = -1;
    int position_ = -1;
    int rowCount_ = 0;
    RecordTable* table_ = nullptr;
};

// GUID text in registry form, "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
bool GuidFromText(const char* text, GUID* guid);
StringBuffer GuidToText(const GUID& guid);

}  // namespace toolkit::base
