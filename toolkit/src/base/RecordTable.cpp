// RecordTable, TableColumn and RecordCursor.  See RecordTable.h.
#include "toolkit/base/RecordTable.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <string>

#include "platform/codepage.h"
#include "platform/guid.h"
#include "platform/owners.h"

namespace toolkit::base {
namespace {

// memcpy reads the value from bytes at any alignment.
template <class T>
T ReadAs(const void* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// These columns hold a pointer in each cell, and their text form is that pointer as a number.
bool IsPointerType(int type) { return type == TCT_OBJECT || type == TCT_OWNED || type == TCT_UNKNOWN || type == TCT_ARRAY; }
// Any type number from 12 up also counts as an integer column.
bool IsIntegerType(int type) { return type == TCT_BYTE || type == TCT_SHORT || type == TCT_LONG || type >= 12; }

// A cell value in the bytes its column stores, built from a typed argument.
struct Encoded {
    BYTE bytes[16] = {};
    std::u16string wide;
    std::string text;
    // value points into this object's own members, so it is usable only while this Encoded lives
    // where it was filled.
    const void* value = nullptr;  // what the table's value operations take
};

bool EncodeLong(int type, LONG v, Encoded& e) {
    switch (type) {
    // Narrow columns keep the low bits: 300 in a byte column stores 44, and 70000 in a short
    // column stores 4464.
    case TCT_BYTE: e.bytes[0] = BYTE(v); break;
    case TCT_SHORT: {
        const SHORT s = SHORT(v);
        std::memcpy(e.bytes, &s, sizeof s);
        break;
    }
    case TCT_DOUBLE: {
        // A double column stores the number converted to double, not its integer bits.
        const double d = v;
        std::memcpy(e.bytes, &d, sizeof d);
        break;
    }
    default:
        if (!IsIntegerType(type)) return false;
        std::memcpy(e.bytes, &v, sizeof v);
    }
    e.value = e.bytes;
    return true;
}

// Text conversion by the column type: 0 as it is, 7 to UTF-16, 8 a GUID in
// registry form, 9 a double, integer columns a decimal integer.  Pointer and
// point columns cannot take a text.
bool EncodeText(int type, const char* text, Encoded& e) {
    switch (type) {
    case TCT_TEXT:
        e.text = text ? text : "";
        e.value = e.text.c_str();
        return true;
    case TCT_WIDETEXT:
        e.wide = zl::AnsiToUtf16(text ? text : "");
        e.value = e.wide.c_str();
        return true;
    case TCT_GUID: {
        GUID g = GUID_NULL;
        // A null text leaves GUID_NULL, because GuidFromText then does not touch the output.
        toolkit::base::GuidFromText(text, &g);
        std::memcpy(e.bytes, &g, sizeof g);
        e.value = e.bytes;
        return true;
    }
    case TCT_DOUBLE: {
        // Unparsable or null text gives 0, here and in the integer case below.
        const double d = text ? std::strtod(text, nullptr) : 0.0;
        std::memcpy(e.bytes, &d, sizeof d);
        e.value = e.bytes;
        return true;
    }
    default:
        if (!IsIntegerType(type)) return false;
        return EncodeLong(type, text ? LONG(std::strtol(text, nullptr, 10)) : 0, e);
    }
}

}  // namespace

// Returns false for a null text or a null output, and the output is left unchanged then.
bool GuidFromText(const char* text, GUID* guid) { return text && guid && zl::GuidFromString(text, guid); }

StringBuffer GuidToText(const GUID& guid) { return StringBuffer(zl::GuidToString(guid).c_str()); }

// ---------------------------------------------------------------------------
// TableColumn
// ---------------------------------------------------------------------------

TableColumn::TableColumn(int t, const char* n, const char* a, int w)
    : type(t), name(n ? n : ""), alias(a ? a : (n ? n : "")), values(makeArray(t)), width(w) {}

TableColumn::~TableColumn() = default;

void TableColumn::setNames(const char* newName, const char* newAlias) {
    name = newName ? newName : "";
    // The alias is set after the name, so a null alias takes the new name.
    alias = newAlias ? newAlias : name.c_str();
}

void TableColumn::clearRows() {
    // Only the values go; type, names and width stay.
    if (values) values->reset();
}

ValueArray* TableColumn::makeArray(int type) {
    // Each type gets its own array class, and the cursor relies on this when it casts a column's
    // values; an unknown type gets a plain ValueArray.
    switch (type) {
    case TCT_TEXT: return new StringPoolArray;
    case TCT_BYTE: return new ByteArray;
    case TCT_SHORT: return new ShortArray;
    case TCT_LONG: return new LongArray;
    case TCT_OBJECT: return new ObjectArray(4);
    case TCT_OWNED: return new ObjectArray(5);
    case TCT_POINT: return new PointArray;
    case TCT_WIDETEXT: return new WideStringPoolArray;
    case TCT_GUID: return new GuidArray;
    case TCT_DOUBLE: return new DoubleArray;
    case TCT_UNKNOWN: return new UnknownArray;
    case TCT_ARRAY: return new ObjectArray(12);
    default: return new ValueArray;
    }
}

namespace {
// The first of a run of equal elements around a binary-search hit.
int FirstEqual(const ValueArray& a, const void* key, int hit, bool text) {
    // Binary search may land anywhere in a run of equal values, so this walks back to the first:
    // for 3,5,5,5,7 a hit at 3 returns 1. Text compares ignoring case and other types byte for
    // byte.
    if (hit < 0) return -1;
    while (hit > 0) {
        const void* prev = a.at(hit - 1);
        const bool equal = text ? compareNoCase(static_cast<const char*>(key), static_cast<const char*>(prev)) == 0
                                : std::memcmp(prev, key, std::size_t(a.elementSize())) == 0;
        if (!equal) break;
        --hit;
    }
    return hit;
}
}  // namespace

int TableColumn::findSortedValue(const void* value) const {
    if (!value) return -1;
    // Interface columns are always searched row by row; GUID columns go through findGuid, and
    // other columns use binary search only while marked sorted.
    if (type == TCT_UNKNOWN) return values->find(value, 0);
    if (type == TCT_GUID) return findGuid(ReadAs<GUID>(value));
    if (sorted) return FirstEqual(*values, value, values->findSorted(value), type == TCT_TEXT);
    return values->find(value, 0);
}

int TableColumn::findWord(const char* text, char terminator, const RowOrder* order) const {
    return values->findWord(text, 0, -1, terminator, order);
}

int TableColumn::findObject(const void* pointer) const {
    if (type != TCT_OBJECT && type != TCT_OWNED && type != TCT_ARRAY) return -1;
    // The array stores the pointer value itself, so the key is the address of the pointer
    // variable.
    return values->find(&pointer, 0);
}

int TableColumn::findLong(LONG value, const RowOrder* order) const {
    if (type != TCT_LONG) return -1;
    // Binary search is used only when no order is given; with an order the search goes through
    // findMapped.
    if (sorted && !order) return FirstEqual(*values, &value, values->findSorted(&value), false);
    return values->findMapped(&value, 0, -1, order);
}

int TableColumn::findText(const char* text) const {
    if (type != TCT_TEXT || !text) return -1;
    if (sorted) return FirstEqual(*values, text, values->findSorted(text), true);
    return values->find(text, 0);
}

int TableColumn::findFirst(const void* value) {
    // findHit is where findNext continues from; a miss sets it to -1, and findNext then returns -1
    // until findFirst runs again.
    findHit = value ? values->find(value, 0) : -1;
    return findHit;
}

int TableColumn::findNext(const void* value) {
    if (findHit < 0 || !value) return findHit = -1;
    findHit = values->find(value, findHit + 1);
    return findHit;
}

int TableColumn::prefixSearch(const char* text, int start, const RowOrder* order) const {
    if (type == TCT_TEXT) return values->findMapped(text, start, -1, order);
    // Other columns take only digit text, at most ten digits, with a value within 32 bits, which
    // is then encoded for the column, so 300 in a byte column searches for 44.
    if (!isDigitText(text) || std::strlen(text) > 10) return -1;
    const long long v = std::strtoll(text, nullptr, 10);
    if (v > 0xFFFFFFFFLL) return -1;
    Encoded e;
    if (!EncodeLong(type, LONG(v), e)) return -1;
    if (type == TCT_LONG) return values->findMapped(e.value, start, -1, order);
    return values->find(e.value, start);
}

int TableColumn::findPrefixFirst(const char* text, const RowOrder* order) {
    if (!text || !*text) return prefixHit = -1;
    prefixText = text;
    prefixHit = prefixSearch(text, 0, order);
    return prefixHit;
}

int TableColumn::findPrefixNext(const char* text, const RowOrder* order) {
    if (!text || !*text) return prefixHit = -1;
    int hit = prefixSearch(text, prefixHit + 1, order);
    // When nothing follows the last hit the search restarts at 0, so repeated calls cycle through
    // the matches.
    if (hit < 0 && prefixHit >= 0) hit = prefixSearch(text, 0, order);  // wrap around
    prefixText = text;
    prefixHit = hit;
    return hit;
}

int TableColumn::findGuid(const GUID& guid) const {
    if (type != TCT_GUID) return -1;
    if (sorted) return FirstEqual(*values, &guid, values->findSorted(&guid), false);
    return values->find(&guid, 0);
}

int TableColumn::findInterface(const IUnknown* pointer) const {
    if (type != TCT_UNKNOWN) return -1;
    return values->find(&pointer, 0);
}

// ---------------------------------------------------------------------------
// RecordTable
// ---------------------------------------------------------------------------

RecordTable::RecordTable() : description(""), name_(""), alias_("") {}

RecordTable::RecordTable(const RecordTable& other) : RecordTable() { copyFrom(&other); }

RecordTable& RecordTable::operator=(const RecordTable& other) {
    copyFrom(&other);
    return *this;
}

RecordTable::~RecordTable() {
    ScopedLock guard(lock_);
    columns_.clear();
}

namespace {
// Type from the type word of a column list; -1 when unknown.
int TypeFromWord(const char* w) {
    // Only the first two letters count, case folded: T or TE text, other T object, WT wide text,
    // other W short, UN interface, other U long.
    if (!w || !*w) return -1;
    const char first = zl::AnsiToUpper(w[0]);
    const char second = zl::AnsiToUpper(w[1]);
    switch (first) {
    case 'T': return (w[1] == 0 || second == 'E') ? TCT_TEXT : TCT_OBJECT;
    case 'B': return TCT_BYTE;
    case 'W': return second == 'T' ? TCT_WIDETEXT : TCT_SHORT;
    case 'U': return second == 'N' ? TCT_UNKNOWN : TCT_LONG;
    case 'M': return TCT_OWNED;
    case 'P': return TCT_POINT;
    case 'G': return TCT_GUID;
    case 'D': return TCT_DOUBLE;
    case 'A': return TCT_ARRAY;
    default: return -1;
    }
}

std::vector<std::string> Split(const std::string& s, char sep) {
    // Empty fields are kept and at least one part is always returned: a;;b gives three parts, and
    // an empty text gives one empty part.
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t p = s.find(sep, start);
        parts.push_back(s.substr(start, p == std::string::npos ? std::string::npos : p - start));
        if (p == std::string::npos) break;
        start = p + 1;
    }
    return parts;
}
}  // namespace

bool RecordTable::addColumns(const char* columnList) {
    // Entries are type,name[,alias[,width]] separated by semicolons. An entry with an unknown type
    // or no name is skipped without notice, so true means only that the list was not null.
    if (!columnList) return false;
    for (const std::string& entry : Split(columnList, ';')) {
        if (entry.empty()) continue;
        const std::vector<std::string> f = Split(entry, ',');
        const int type = TypeFromWord(f[0].c_str());
        if (type < 0 || f.size() < 2 || f[1].empty()) continue;
        const char* alias = (f.size() > 2 && !f[2].empty()) ? f[2].c_str() : nullptr;
        const int width = f.size() > 3 ? StringBuffer(f[3].c_str()).toInt() : 0;
        addColumn(type, f[1].c_str(), alias, width);
    }
    return true;
}

int RecordTable::addColumn(int type, const char* name, const char* alias, int width) {
    // Returns the new column's index, or -1 when its array or that array's block is missing or
    // when any exception is thrown.
    if (type < 0) return -1;
    try {
        auto c = std::make_unique<TableColumn>(type, name, alias, width);
        if (!c->values || !c->values->block()) return -1;
        columns_.push_back(std::move(c));
        return int(columns_.size()) - 1;
    } catch (...) {
        return -1;
    }
}

TableColumn* RecordTable::column(int i) const {
    return (i >= 0 && i < int(columns_.size())) ? columns_[std::size_t(i)].get() : nullptr;
}

int RecordTable::findSorted(int c, const void* value) const {
    const TableColumn* col = column(c);
    return col ? col->values->findSorted(value) : -1;
}

void RecordTable::setNames(const char* name, const char* alias) {
    name_ = name ? name : "";
    alias_ = alias ? alias : name_.c_str();
}

StringBuffer RecordTable::columnName(int i) const {
    const TableColumn* c = column(i);
    return c ? c->name : StringBuffer("");
}

StringBuffer RecordTable::columnAlias(int i) const {
    const TableColumn* c = column(i);
    return c ? c->alias : StringBuffer("");
}

int RecordTable::columnType(int i) const {
    const TableColumn* c = column(i);
    // A missing column reports TCT_LONG, so a type check for long values passes and the later
    // insert or set fails on the missing column instead.
    return c ? c->type : TCT_LONG;
}

bool RecordTable::setSortedColumn(int c) {
    // At most one column is marked sorted; -1 clears the mark, and a bad index changes nothing.
    if (c == -1) {
        if (TableColumn* old = column(sortedColumn_)) old->sorted = false;
        sortedColumn_ = -1;
        return true;
    }
    TableColumn* col = column(c);
    if (!col) return false;
    if (TableColumn* old = column(sortedColumn_)) old->sorted = false;
    sortedColumn_ = c;
    col->sorted = true;
    return true;
}

void RecordTable::updateRowCount() {
    int n = 0;
    // Columns may differ in length, and the table's row count is that of the longest.
    for (const auto& c : columns_) n = std::max(n, c->count());
    rowCount_ = n;
}

bool RecordTable::copyFrom(const RecordTable* other) {
    // This table is emptied before anything else, so a failed copy, or a null source, leaves it
    // with no columns.
    if (other == this) return true;
    ScopedLock guard(lock_);
    columns_.clear();
    sortedColumn_ = -1;
    rowCount_ = 0;
    if (!other) return false;
    // The source's lock is taken after this one's, and both are held until the copy ends.
    ScopedLock otherGuard(other->lock_);
    try {
        for (const auto& src : other->columns_) {
            const int i = addColumn(src->type, src->name.c_str(), src->alias.c_str(), src->width);
            // Each column keeps the source's sorted mark, which matches the sortedColumn_ copied
            // after the loop.
            if (i < 0 || !columns_[std::size_t(i)]->values->copyFrom(*src->values)) {
                columns_.clear();
                return false;
            }
            columns_[std::size_t(i)]->sorted = src->sorted;
        }
    } catch (...) {  // an allocation that failed midway
        columns_.clear();
        return false;
    }
    sortedColumn_ = other->sortedColumn_;
    rowCount_ = other->rowCount_;
    return true;
}

RecordTable& RecordTable::assign(const RecordTable& other) {
    copyFrom(&other);
    return *this;
}

void RecordTable::clearRows() {
    ScopedLock guard(lock_);
    // Columns keep their types and names; only their values and the row count go.
    for (auto& c : columns_) c->values->reset();
    rowCount_ = 0;
}

void RecordTable::removeColumn(int c) {
    ScopedLock guard(lock_);
    // -1 removes every column and both names. Removing a single column moves the sorted index down
    // when it lay after it, e.g. sorted 3 becomes 2 when column 1 goes.
    if (c == -1) {
        columns_.clear();
        name_ = "";
        alias_ = "";
        sortedColumn_ = -1;
    } else if (column(c)) {
        columns_.erase(columns_.begin() + c);
        if (sortedColumn_ == c) sortedColumn_ = -1;
        else if (sortedColumn_ > c) --sortedColumn_;
    }
    updateRowCount();
}

int RecordTable::deleteRow(int row) {
    ScopedLock guard(lock_);
    // Every column drops the row, and the new row count is returned.
    if (row < 0 || row >= rowCount_) return -1;
    for (auto& c : columns_) c->values->removeAt(row);
    updateRowCount();
    return rowCount_;
}

int RecordTable::insertValue(int c, const void* value, int* rowCountOut) {
    ScopedLock guard(lock_);
    TableColumn* col = column(c);
    if (!col || !value) return -1;
    try {
        int row;
        // Only this column's array changes: the sorted column takes the value at its sorted place
        // and any other column at its end, so other columns' rows do not shift.
        if (c == sortedColumn_) {
            const int before = col->count();
            row = col->values->insertSorted(value);
            // insertSorted's success is judged by the count having grown.
            if (col->count() == before) return -1;
        } else {
            row = col->values->add(value);
            if (row < 0) return -1;
        }
        rowCount_ = std::max(rowCount_, col->count());
        if (rowCountOut) *rowCountOut = rowCount_;
        return row;
    } catch (...) {
        return -1;
    }
}

bool RecordTable::setValue(int c, int row, const void* value, int* rowCountOut) {
    if (row < 0 || !value) return false;
    ScopedLock guard(lock_);
    TableColumn* col = column(c);
    if (!col) return false;
    // Success is judged afterwards by the column having reached row, not by anything setAt
    // returns.
    col->values->setAt(value, row);
    if (col->count() <= row) return false;
    rowCount_ = std::max(rowCount_, col->count());
    if (rowCountOut) *rowCountOut = rowCount_;
    return true;
}

bool RecordTable::insertValueAt(int c, int row, const void* value, int* rowCountOut) {
    if (row < 0 || !value) return false;
    ScopedLock guard(lock_);
    TableColumn* col = column(c);
    if (!col) return false;
    const int before = col->count();
    col->values->insertAt(value, row);
    if (col->count() == before) return false;
    rowCount_ = std::max(rowCount_, col->count());
    if (rowCountOut) *rowCountOut = rowCount_;
    return true;
}

const void* RecordTable::getValue(int c, int row) const {
    ScopedLock guard(lock_);
    const TableColumn* col = column(c);
    return col ? col->values->at(row) : nullptr;
}

// ---------------------------------------------------------------------------
// RecordCursor
// ---------------------------------------------------------------------------

RecordCursor::RecordCursor(RecordTable* table) {
    attach(table);
    // The cursor starts on row 0 when the table has rows, and otherwise has no current row.
    moveTo(0);
}

RecordCursor::~RecordCursor() = default;

void RecordCursor::attach(RecordTable* table) {
    table_ = table;
    order_.reset();
    // Attaching drops any order and the current row; rowCount_ is a cached copy that later calls
    // refresh.
    currentRow_ = position_ = -1;
    rowCount_ = table_ ? table_->rowCount() : 0;
}

void RecordCursor::refreshRowCount() { rowCount_ = table_ ? table_->rowCount() : 0; }

void RecordCursor::setCurrent(int row) {
    currentRow_ = row;
    // With an order the position is where that row sits in it; without one it is the row itself.
    position_ = order_ ? order_->positionOf(row) : row;
    refreshRowCount();
}

int RecordCursor::rowOfPosition(int position) const {
    // -1 stands for the current row and other negatives fail; other positions map through the
    // order when there is one.
    if (position == -1) return currentRow_;
    if (position < 0) return -1;
    return order_ ? order_->rowAt(position) : position;
}

int RecordCursor::appendEncoded(int column, const void* value) {
    if (!table_) return -1;
    const int row = table_->insertValue(column, value);
    if (row >= 0) setCurrent(row);
    return row;
}

int RecordCursor::addValue(int column, const void* value) { return appendEncoded(column, value); }

int RecordCursor::addLong(int column, LONG value) {
    Encoded e;
    // The value is encoded in the column's own width; a missing column reads as TCT_LONG and then
    // fails in insertValue.
    if (!table_ || !EncodeLong(table_->columnType(column), value, e)) return -1;
    return appendEncoded(column, e.value);
}

int RecordCursor::addDouble(int column, double value) {
    if (!table_ || table_->columnType(column) != TCT_DOUBLE) return -1;
    return appendEncoded(column, &value);
}

int RecordCursor::addPoint(int column, POINT value) {
    if (!table_ || table_->columnType(column) != TCT_POINT) return -1;
    return appendEncoded(column, &value);
}

int RecordCursor::addGuid(int column, const GUID& value) {
    if (!table_ || table_->columnType(column) != TCT_GUID) return -1;
    return appendEncoded(column, &value);
}

int RecordCursor::addText(int column, const char* text) {
    Encoded e;
    if (!table_ || !table_->column(column) || !EncodeText(table_->columnType(column), text, e)) return -1;
    return appendEncoded(column, e.value);
}

int RecordCursor::addWideText(int column, const OLECHAR* text) {
    if (!table_ || table_->columnType(column) != TCT_WIDETEXT) return -1;
    // A null text is stored as an empty one.
    return appendEncoded(column, text ? text : u"");
}

int RecordCursor::addObject(int column, TableObject* object) {
    const int type = table_ ? table_->columnType(column) : -1;
    if (type != TCT_OBJECT && type != TCT_OWNED && type != TCT_ARRAY) return -1;
    // The column stores the pointer value, so the address of the pointer is passed.
    return appendEncoded(column, &object);
}

int RecordCursor::addInterface(int column, IUnknown* unknown) {
    if (!table_ || table_->columnType(column) != TCT_UNKNOWN) return -1;
    return appendEncoded(column, &unknown);
}

bool RecordCursor::setValueAt(int column, int position, const void* value) {
    if (!table_) return false;
    const int row = rowOfPosition(position);
    // A position with no row fails before the table is touched; the cached count is refreshed even
    // when setting fails.
    if (row < 0) return false;
    const bool ok = table_->setValue(column, row, value);
    refreshRowCount();
    return ok;
}

bool RecordCursor::setLongAt(int column, int position, LONG value) {
    Encoded e;
    if (!table_ || !EncodeLong(table_->columnType(column), value, e)) return false;
    return setValueAt(column, position, e.value);
}

bool RecordCursor::setDoubleAt(int column, int position, double value) {
    if (!table_ || table_->columnType(column) != TCT_DOUBLE) return false;
    return setValueAt(column, position, &value);
}

bool RecordCursor::setGuidAt(int column, int position, const GUID& value) {
    if (!table_ || table_->columnType(column) != TCT_GUID) return false;
    return setValueAt(column, position, &value);
}

bool RecordCursor::setPointAt(int column, int position, POINT value) {
    if (!table_ || table_->columnType(column) != TCT_POINT) return false;
    return setValueAt(column, position, &value);
}

namespace {
bool AcceptsText(int type) {
    return type == TCT_TEXT || type == TCT_BYTE || type == TCT_SHORT || type == TCT_LONG || type == TCT_GUID ||
           type == TCT_DOUBLE;
}
}  // namespace

bool RecordCursor::setTextAt(int column, int position, const char* text) {
    if (!table_ || !table_->column(column)) return false;
    const int type = table_->columnType(column);
    Encoded e;
    // Only text, byte, short, long, GUID and double columns take text, and a null text is written
    // as 0, which a text column keeps as the text 0.
    if (!AcceptsText(type) || !EncodeText(type, text ? text : "0", e)) return false;
    return setValueAt(column, position, e.value);
}

bool RecordCursor::setObjectAt(int column, int position, TableObject* object) {
    const int type = table_ ? table_->columnType(column) : -1;
    if (type != TCT_OBJECT && type != TCT_OWNED && type != TCT_ARRAY) return false;
    return setValueAt(column, position, &object);
}

bool RecordCursor::setInterfaceAt(int column, int position, IUnknown* unknown) {
    if (!table_ || table_->columnType(column) != TCT_UNKNOWN) return false;
    return setValueAt(column, position, &unknown);
}

bool RecordCursor::insertValueAt(int column, const void* value) {
    if (!table_ || currentRow_ < 0) return false;
    // The value goes in at the current table row, not at the current position in the order.
    const bool ok = table_->insertValueAt(column, currentRow_, value);
    refreshRowCount();
    return ok;
}

bool RecordCursor::insertLong(int column, LONG value) {
    Encoded e;
    if (!table_ || !EncodeLong(table_->columnType(column), value, e)) return false;
    return insertValueAt(column, e.value);
}

bool RecordCursor::insertDouble(int column, double value) {
    if (!table_ || table_->columnType(column) != TCT_DOUBLE) return false;
    return insertValueAt(column, &value);
}

bool RecordCursor::insertText(int column, const char* text) {
    if (!table_ || !table_->column(column)) return false;
    const int type = table_->columnType(column);
    Encoded e;
    if (!AcceptsText(type) || !EncodeText(type, text ? text : "0", e)) return false;
    return insertValueAt(column, e.value);
}

bool RecordCursor::deleteCurrent() {
    if (!table_ || currentRow_ < 0) return false;
    const bool ok = table_->deleteRow(currentRow_) >= 0;
    // The order drops the row too, and the cursor is left with no current row.
    if (ok && order_) order_->removeRow(currentRow_);
    currentRow_ = position_ = -1;
    refreshRowCount();
    return ok;
}

bool RecordCursor::removeAll() {
    if (!table_) return false;
    table_->clearRows();
    // The order goes as well, since the rows it lists no longer exist.
    order_.reset();
    currentRow_ = position_ = -1;
    rowCount_ = 0;
    return true;
}

void RecordCursor::removeColumn(int column) {
    if (!table_) return;
    table_->removeColumn(column);
    refreshRowCount();
}

bool RecordCursor::moveTo(int position) {
    if (position < 0 || !table_) return false;
    position_ = position;
    refreshRowCount();
    if (position >= rowCount_) return false;
    // The position is stored even when it is out of range, but the current row then stays as it
    // was; positions past the order's end map to themselves.
    currentRow_ = (order_ && position < order_->size()) ? order_->rowAt(position) : position;
    return true;
}

void RecordCursor::orderBy(int column) {
    order_.reset();
    if (!table_) return;
    const TableColumn* col = table_->column(column);
    // Only text, wide text and long columns can order the rows; any other column, or a missing
    // one, leaves table order.
    if (!col || (col->type != TCT_TEXT && col->type != TCT_WIDETEXT && col->type != TCT_LONG)) return;
    refreshRowCount();
    // The table lock is held while the values are read and sorted.
    ScopedLock guard(table_->lock());
    std::vector<int> rows(static_cast<std::size_t>(rowCount_));
    std::iota(rows.begin(), rows.end(), 0);
    // Each column type has its own array class (makeArray): the values are
    // read through the class of the column's type, never through another's.
    const ValueArray& values = *col->values;
    // Texts folded as every text is compared; equal texts: later row first.
    auto sortByText = [&rows](auto text) {
        std::sort(rows.begin(), rows.end(), [&text](int x, int y) {
            const int c = compareNoCase(text(x), text(y));
            return c != 0 ? c < 0 : x > y;
        });
    };
    switch (col->type) {
    case TCT_LONG: {
        const auto& a = static_cast<const LongArray&>(values);
        std::sort(rows.begin(), rows.end(), [&a](int x, int y) {
            const DWORD vx = DWORD(a.getInt(x)), vy = DWORD(a.getInt(y));
            // Longs compare as unsigned, so -1 sorts after 5, and equal values put the later row
            // first.
            return vx != vy ? vx < vy : x > y;
        });
        break;
    }
    case TCT_WIDETEXT: {
        // Wide texts are compared in the ANSI code page.
        const auto& w = static_cast<const WideStringPoolArray&>(values);
        std::vector<std::string> keys;
        keys.reserve(rows.size());
        // Each row's wide text is converted once, and the keys are indexed by row number.
        for (int r : rows) keys.push_back(w.getAt(r) ? zl::Utf16ToAnsi(w.getAt(r)) : std::string());
        sortByText([&keys](int r) { return keys[std::size_t(r)].c_str(); });
        break;
    }
    case TCT_TEXT: {
        const auto& t = static_cast<const StringPoolArray&>(values);
        sortByText([&t](int r) {
            const char* s = t.getAt(r);
            return s ? s : "";
        });
        break;
    }
    }
    auto order = std::make_unique<RowOrder>();
    order->rows.resize(std::int64_t(rows.size()) * 4);
    for (int r : rows) order->rows.addLong(r);
    if (order->rows.count() != int(rows.size())) return;  // out of memory: table order
    order_ = std::move(order);
}

// --- searches ---------------------------------------------------------------

int RecordCursor::findSortedValue(int column, const void* value) const {
    const TableColumn* col = table_ ? table_->column(column) : nullptr;
    return col ? col->findSortedValue(value) : -1;
}

int RecordCursor::findWord(int column, const char* text, char terminator) const {
    const TableColumn* col = table_ ? table_->column(column) : nullptr;
    return col ? col->findWord(text, terminator, order_.get()) : -1;
}

int RecordCursor::findObject(int column, const void* pointer) const {
    const TableColumn* col = table_ ? table_->column(column) : nullptr;
    return col ? col->findObject(pointer) : -1;
}

int RecordCursor::findLong(int column, LONG value) const {
    const TableColumn* col = table_ ? table_->column(column) : nullptr;
    return col ? col->findLong(value, order_.get()) : -1;
}

int RecordCursor::findPrefixFirst(int column, const char* text) {
    TableColumn* col = table_ ? table_->column(column) : nullptr;
    return col ? col->findPrefixFirst(text, order_.get()) : -1;
}

int RecordCursor::findPrefixNext(int column, const char* text) {
    TableColumn* col = table_ ? table_->column(column) : nullptr;
    return col ? col->findPrefixNext(text, order_.get()) : -1;
}

int RecordCursor::findRowByText(int column, const char* text) const {
    const TableColumn* col = table_ ? table_->column(column) : nullptr;
    if (!col || col->type != TCT_TEXT || !text) return -1;
    // Without an order the row found is also the position.
    if (!order_) return col->findText(text);
    const auto& a = static_cast<const StringPoolArray&>(*col->values);
    // Rows added after the order was made lie beyond it at their own positions.
    for (int p = 0; p < a.count(); ++p) {
        const char* t = a.getAt(order_->rowAt(p));
        // The result is a position in the order, which findText hands to moveTo.
        if (t && compareNoCase(t, text) == 0) return p;
    }
    return -1;
}

int RecordCursor::findRowByValue(int column, LONG value) const {
    const TableColumn* col = table_ ? table_->column(column) : nullptr;
    if (!col) return -1;
    if (col->type == TCT_LONG) return col->findLong(value, order_.get());
    Encoded e;
    // Other columns are compared byte for byte after the value is encoded to their width, and
    // double columns are refused.
    if (!EncodeLong(col->type, value, e) || col->type == TCT_DOUBLE) return -1;
    if (!order_) return col->values->find(e.value, 0);
    for (int p = 0; p < col->values->count(); ++p) {
        const void* v = col->values->at(order_->rowAt(p));
        if (v && std::memcmp(v, e.value, std::size_t(col->values->elementSize())) == 0) return p;
    }
    return -1;
}

bool RecordCursor::findText(int column, const char* text) {
    // The cursor moves only when the found position is inside the current row count.
    const int p = findRowByText(column, text);
    return p >= 0 && moveTo(p);
}

bool RecordCursor::findValue(int column, LONG value) {
    const int p = findRowByValue(column, value);
    return p >= 0 && moveTo(p);
}

int RecordCursor::findFirst(int column, const void* value) {
    TableColumn* col = table_ ? table_->column(column) : nullptr;
    if (!col) return -1;
    const int hit = col->findFirst(value);
    if (hit >= 0) setCurrent(hit);
    return hit;
}

int RecordCursor::findNext(int column, const void* value) {
    TableColumn* col = table_ ? table_->column(column) : nullptr;
    if (!col) return -1;
    const int hit = col->findNext(value);
    if (hit >= 0) setCurrent(hit);
    return hit;
}

int RecordCursor::findRowByKeys(const char* keys) {
    if (!table_ || !keys) return -1;
    // Keys are texts separated by semicolons, one per column from column 0: Smith;42 looks for
    // column 0 equal to Smith and column 1 whose cell text is 42, ignoring case.
    const std::vector<std::string> k = Split(keys, ';');
    if (int(k.size()) > table_->columnCount() || k.empty()) return -1;
    Encoded first;
    if (!EncodeText(table_->columnType(0), k[0].c_str(), first)) return -1;
    // Each hit becomes the current row, which getCellText then reads, so after a failed search the
    // cursor stays on the last row tried.
    for (int hit = findFirst(0, first.value); hit >= 0; hit = findNext(0, first.value)) {
        bool all = true;
        for (std::size_t i = 1; i < k.size() && all; ++i)
            all = compareNoCase(getCellText(int(i)).c_str(), k[i].c_str()) == 0;
        if (all) return hit;
    }
    return -1;
}

int RecordCursor::findWithCheck(int column, const void* value, int checkColumn, const char* checkText) {
    for (int hit = findFirst(column, value); hit >= 0; hit = findNext(column, value)) {
        // As in findRowByKeys, each candidate becomes the current row before its check column is
        // read as text.
        if (compareNoCase(getCellText(checkColumn).c_str(), checkText ? checkText : "") == 0) return hit;
    }
    return -1;
}

// --- reading ----------------------------------------------------------------

const void* RecordCursor::cell(int column) const {
    // With no table or no current row this gives null, and the readers below then return 0, empty
    // or null.
    if (!table_ || currentRow_ < 0) return nullptr;
    return table_->getValue(column, currentRow_);
}

StringBuffer RecordCursor::getCellText(int column) const {
    StringBuffer s("");
    if (!table_ || !table_->column(column)) return s;
    const int type = table_->columnType(column);
    const void* v = cell(column);
    if (IsPointerType(type)) {
        const void* p = v ? ReadAs<const void*>(v) : nullptr;
        // A pointer with all bits set prints as 0, as null does, so pointer cells always give a
        // number, 0 for an empty cell.
        if (p == reinterpret_cast<const void*>(~std::uintptr_t(0))) p = nullptr;
        s.format("%llu", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(p)));
        return s;
    }
    if (!v) return s;
    switch (type) {
    case TCT_TEXT: s = static_cast<const char*>(v); break;
    // Bytes and shorts print unsigned, so a short -1 gives 65535.
    case TCT_BYTE: s.format("%u", unsigned(ReadAs<BYTE>(v))); break;
    case TCT_SHORT: s.format("%u", unsigned(ReadAs<WORD>(v))); break;
    case TCT_WIDETEXT: s.assignWide(static_cast<const OLECHAR*>(v)); break;
    case TCT_GUID: s = toolkit::base::GuidToText(ReadAs<GUID>(v)); break;
    case TCT_DOUBLE: s.format("%g", ReadAs<double>(v)); break;
    case TCT_LONG: s.format("%d", ReadAs<LONG>(v)); break;
    default: break;  // points and types without a text form
    }
    return s;
}

BYTE RecordCursor::getByte(int column) const {
    const void* v = cell(column);
    return v ? ReadAs<BYTE>(v) : 0;
}

SHORT RecordCursor::getShort(int column) const {
    const void* v = cell(column);
    if (!v) return 0;
    return table_->columnType(column) == TCT_BYTE ? SHORT(ReadAs<BYTE>(v)) : ReadAs<SHORT>(v);
}

LONG RecordCursor::getLong(int column) const {
    const void* v = cell(column);
    if (!v) return 0;
    switch (table_->columnType(column)) {
    // Byte cells come out unsigned and short cells sign-extended; types from 12 up read as LONG,
    // and any other type gives 0.
    case TCT_BYTE: return ReadAs<BYTE>(v);
    case TCT_SHORT: return ReadAs<SHORT>(v);
    case TCT_LONG: return ReadAs<LONG>(v);
    default: return table_->columnType(column) >= 12 ? ReadAs<LONG>(v) : 0;
    }
}

double RecordCursor::getDouble(int column) const {
    const void* v = cell(column);
    return (v && table_->columnType(column) == TCT_DOUBLE) ? ReadAs<double>(v) : 0.0;
}

POINT RecordCursor::getPoint(int column) const {
    const void* v = cell(column);
    return (v && table_->columnType(column) == TCT_POINT) ? ReadAs<POINT>(v) : POINT{0, 0};
}

GUID RecordCursor::getGuid(int column) const {
    const void* v = cell(column);
    return (v && table_->columnType(column) == TCT_GUID) ? ReadAs<GUID>(v) : GUID_NULL;
}

StringBuffer RecordCursor::getText(int column) const {
    const char* t = getTextPtr(column);
    return StringBuffer(t ? t : "");
}

const char* RecordCursor::getTextPtr(int column) const {
    if (!table_ || table_->columnType(column) != TCT_TEXT) return nullptr;
    return static_cast<const char*>(cell(column));
}

BSTR RecordCursor::getWideText(int column) const {
    if (!table_ || table_->columnType(column) != TCT_WIDETEXT) return nullptr;
    const OLECHAR* t = static_cast<const OLECHAR*>(cell(column));
    return t ? zl::Bstr(std::u16string_view(t)).Detach() : nullptr;
}

void* RecordCursor::getPointer(int column) const {
    if (!table_ || !IsPointerType(table_->columnType(column))) return nullptr;
    const void* v = cell(column);
    void* p = v ? ReadAs<void*>(v) : nullptr;
    // A pointer with all bits set is returned as null, as in getCellText.
    return p == reinterpret_cast<void*>(~std::uintptr_t(0)) ? nullptr : p;
}

// --- columns ----------------------------------------------------------------

int RecordCursor::columnIndex(const char* name) const {
    if (!table_ || !name) return -1;
    // Names compare case-sensitively, and the first match wins.
    for (int i = 0; i < table_->columnCount(); ++i)
        if (std::strcmp(table_->column(i)->name.c_str(), name) == 0) return i;
    return -1;
}

int RecordCursor::columnIndexByAlias(const char* alias) const {
    if (!table_ || !alias) return -1;
    for (int i = 0; i < table_->columnCount(); ++i)
        if (std::strcmp(table_->column(i)->alias.c_str(), alias) == 0) return i;
    return -1;
}

StringBuffer RecordCursor::columnName(int i) const { return table_ ? table_->columnName(i) : StringBuffer(""); }
StringBuffer RecordCursor::columnAlias(int i) const { return table_ ? table_->columnAlias(i) : StringBuffer(""); }
int RecordCursor::columnType(int i) const { return table_ ? table_->columnType(i) : TCT_LONG; }

int RecordCursor::columnWidth(int i) const {
    const TableColumn* c = table_ ? table_->column(i) : nullptr;
    return c ? c->width : 0;
}

bool RecordCursor::setColumnWidth(int i, int width) {
    TableColumn* c = table_ ? table_->column(i) : nullptr;
    if (!c) return false;
    c->width = width;
    return true;
}

}  // namespace toolkit::base
