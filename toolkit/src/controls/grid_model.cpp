// The grid's data model: column descriptors and their cell tables, the
// cell kinds and their text forms, masks, the style word and cell access.
// Rows (insertion, deletion, order, hiding), searches and the virtual-mode
// row cache are in grid_rows.cpp; what the screen shows of them in
// grid_view.cpp.  None of it needs a window.
//
// Cells of a column live in one typed vector per storage family (text,
// 32-bit, double) plus a vector of 32-bit user data; every column holds one
// entry per stored row.  While sorted, rowOrder_ maps display positions to
// stored rows.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/oleauto.h"
#include "toolkit/choice.h"
#include "toolkit/edit2.h"
#include "toolkit/grid.h"
#include "grid_internal.h"

using namespace toolkit::base;

namespace toolkit {

// ---------------------------------------------------------------------------
// GridCellValue and BitSet
// ---------------------------------------------------------------------------
void GridCellValue::reset() {
    // Kind 0 is no cell kind: StorageFamily puts it in the text family, yet KindInFamily refuses
    // it for every family.
    kind = 0;
    userData = 0;
    text = "";
    longValue = 0;
    doubleValue = 0.0;
}

void BitSet::resize(int n) {
    // One byte per eight bits plus a spare one, so there is always at least one byte: n = 16 gives
    // three bytes, and n = 0 or below gives one. Every bit starts clear and the nextSet cursor
    // goes back to the start. The count tree is dropped because its size follows the byte count.
    bytes_.assign(std::size_t(std::max(n, 0) / 8 + 1), 0);
    position_ = 0;
    ones_ = 0;
    dropCounts();
}

// Builds a Fenwick tree of per-byte set-bit counts in one pass. counts_[i] (1-based) holds byte
// i-1's count plus those of its children, and each node adds itself into its parent i + (i & -i).
// The node count is rounded up to a power of two so nthSet can walk down by halving steps: 5 bytes
// give 8 nodes and a counts_ of 9 entries, and nodes past the last byte add no count of their own.
void BitSet::buildCounts() const {
    std::size_t size = 1;
    while (size < bytes_.size()) size *= 2;
    counts_.assign(size + 1, 0);
    for (std::size_t i = 1; i <= size; ++i) {
        if (i <= bytes_.size()) counts_[i] += __builtin_popcount(bytes_[i - 1]);
        const std::size_t parent = i + (i & -i);
        if (parent <= size) counts_[parent] += counts_[i];
    }
}

// Keeps a built tree in step with a one-byte change by walking up i += i & -i. With no tree there
// is nothing to keep, and the next rank query builds it from the bytes.
void BitSet::countByte(std::size_t byte, int delta) {
    if (counts_.empty()) return;
    for (std::size_t i = byte + 1; i < counts_.size(); i += i & -i) counts_[i] += delta;
}

// Out-of-range bits are refused with false. Asking for the value the bit already has returns true
// without touching ones_ or the tree, so the counts change only on a real flip.
bool BitSet::set(int i, bool on) {
    if (i < 0 || i >= capacityBits()) return false;
    std::uint8_t& byte = bytes_[std::size_t(i / 8)];
    const std::uint8_t bit = std::uint8_t(1u << (i % 8));
    if (((byte & bit) != 0) == on) return true;
    if (on) byte |= bit;
    else byte &= std::uint8_t(~bit);
    ones_ += on ? 1 : -1;
    countByte(std::size_t(i / 8), on ? 1 : -1);
    return true;
}

bool BitSet::test(int i) const {
    if (i < 0 || i >= capacityBits()) return false;
    return (bytes_[std::size_t(i / 8)] >> (i % 8)) & 1u;
}

int BitSet::count() const { return ones_; }

// Walks on from a cursor kept between calls, so repeated calls give the set bits in rising order,
// then -1 once past the end; resize and free restart it. Whole clear bytes are skipped when the
// cursor sits at a byte boundary.
int BitSet::nextSet() {
    const int bits = capacityBits();
    while (position_ < bits) {
        if (position_ % 8 == 0 && bytes_[std::size_t(position_ / 8)] == 0) {
            position_ += 8;
            continue;
        }
        const int i = position_++;
        if (test(i)) return i;
    }
    return -1;
}

// Returns the index of the set bit of zero-based rank n, or -1 when n is negative or not below
// count(). Worked: bytes 0b101 and 0b1 give counts_ {0, 2, 3}. For n = 2, step 2 is refused (3 >
// 2) and step 1 takes node 1 (2 <= 2), leaving at = 1 and n = 0. Bit 0 of byte 1 then gives 8.
int BitSet::nthSet(int n) const {
    if (n < 0 || n >= ones_) return -1;
    if (counts_.empty()) buildCounts();
    // Down the tree to the byte holding it: `at` bytes hold n bits or fewer.
    std::size_t at = 0;
    for (std::size_t step = counts_.size() - 1; step > 0; step /= 2) {
        if (at + step < counts_.size() && counts_[at + step] <= n) {
            at += step;
            n -= counts_[at];
        }
    }
    if (at >= bytes_.size()) return -1;
    for (int bit = 0; bit < 8; ++bit) {
        if ((bytes_[at] >> bit) & 1u) {
            if (n == 0) return int(at) * 8 + bit;
            --n;
        }
    }
    return -1;
}

// Counts the set bits below index i: the popcount of the low i % 8 bits of i's byte, plus the
// tree's prefix over the whole bytes before it. For i = 10 that is bits 8 and 9 of byte 1 plus the
// count of byte 0. An i of zero or less gives 0, and an i at or past capacity gives count().
int BitSet::countBefore(int i) const {
    if (i <= 0 || bytes_.empty()) return 0;
    if (i >= capacityBits()) return ones_;
    if (counts_.empty()) buildCounts();
    const std::size_t byte = std::size_t(i / 8);
    int n = __builtin_popcount(bytes_[byte] & ((1u << (i % 8)) - 1u));
    for (std::size_t k = byte; k > 0; k -= k & -k) n += counts_[k];
    return n;
}

// Clears every bit but keeps the bytes, so the capacity stays.
void BitSet::clearAll() {
    std::fill(bytes_.begin(), bytes_.end(), 0);
    ones_ = 0;
    dropCounts();
}

// Sets bits 0 to n-1, capped at capacity; bits already set at or above n stay set. The tree is
// dropped first so that each set does not walk it; the next rank query rebuilds it.
void BitSet::setFirst(int n) {
    if (n > capacityBits()) n = capacityBits();
    dropCounts();
    for (int i = 0; i < n; ++i) set(i, true);
}

// Gives the memory back. With no bytes left the capacity is zero, so set and test refuse every
// index until resize or reserve.
void BitSet::free() {
    bytes_.clear();
    bytes_.shrink_to_fit();
    position_ = 0;
    ones_ = 0;
    dropCounts();
}

// Opens n bits at position, filled with on, and shifts every bit at or above position up by n,
// growing the capacity when needed. Worked: bits {0, 3} with insertBits(2, 2, false) move bit 3 to
// 5 and the clear bit 2 to 4, then clear 2 and 3, giving {0, 5}.
void BitSet::insertBits(int position, int n, bool on) {
    if (n <= 0 || position < 0) return;
    // The highest set bit bounds the part that has to move.
    int last = -1;
    for (int byte = int(bytes_.size()) - 1; byte >= 0 && last < 0; --byte) {
        // The byte promotes to a 32-bit unsigned, so 31 - clz gives its top bit: a byte 0x10 at
        // index 2 gives 2 * 8 + 4 = 20.
        if (bytes_[std::size_t(byte)] != 0) last = byte * 8 + 31 - __builtin_clz(bytes_[std::size_t(byte)]);
    }
    // The bit count needed is the higher of the last set bit and position - 1, plus the n new
    // bits, plus one to turn an index into a count. With bit 3 set and insertBits(2, 2, ...) that
    // is 3 + 2 + 1 = 6, and the resize leaves room for index 6 as well.
    const int needed = std::max(last, position - 1) + n + 1;
    if (needed >= capacityBits()) bytes_.resize(std::size_t(needed / 8 + 1), 0);
    // Rows added at the end keep the counts (new bytes are empty); moving
    // bits or setting many costs a walk anyway.
    if (last >= position || n > 64 || bytes_.size() >= counts_.size()) dropCounts();
    // Copies from the top down so that no bit is overwritten before it has moved.
    for (int i = last; i >= position; --i) set(i + n, test(i));
    for (int i = position; i < position + n; ++i) set(i, on);
}

// Grows the capacity to at least n bits without touching the bits. Once the bytes outnumber the
// tree's nodes, the tree is dropped so that it is rebuilt at the new size.
void BitSet::reserve(int n) {
    if (n > capacityBits()) bytes_.resize(std::size_t(n / 8 + 1), 0);
    if (bytes_.size() >= counts_.size()) dropCounts();
}

// Removes the n bits starting at position, shifts the higher ones down and clears the top n; the
// capacity is kept. Bits {1, 4} with removeBits(2, 1) become {1, 3}.
void BitSet::removeBits(int position, int n) {
    if (n <= 0 || position < 0) return;
    dropCounts();
    const int bits = capacityBits();
    for (int i = position; i < bits; ++i) set(i, i + n < bits ? test(i + n) : false);
}

// ---------------------------------------------------------------------------
// Masks and text forms
// ---------------------------------------------------------------------------
namespace {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
// Formats one value with a mask NormalisePrintMask has checked, or with a literal. Text that fits
// in 256 bytes comes from the stack buffer. Longer text is formatted again into a buffer of at
// most kMaxGridText + 1 bytes, so it is cut at kMaxGridText characters. A formatting error gives
// an empty result, which FormatGridValue answers with its plain form.
template <typename T>
StringBuffer PrintOne(const std::string& format, T value) {
    char small[256];
    const int n = std::snprintf(small, sizeof small, format.c_str(), value);
    if (n < 0) return StringBuffer("");
    if (n < int(sizeof small)) return StringBuffer(small);
    const int size = std::min(n, kMaxGridText) + 1;
    std::string big(std::size_t(size), '\0');
    std::snprintf(big.data(), big.size(), format.c_str(), value);
    return StringBuffer(big.c_str());
}
#pragma GCC diagnostic pop

}  // namespace

int StorageFamily(int kind) {
    switch (kind) {
        case kCellLong:
        case kCellBool:
        case kCellState: return kFamilyLong;
        case kCellDouble:
        case kCellLatitude:
        case kCellLongitude:
        case kCellDateTime: return kFamilyDouble;
        default: return kFamilyText;
    }
}

// Copies the mask and checks each conversion: %% stays, flags pass, and width and precision are
// kept but capped. Length modifiers are dropped, and the conversion letter must suit the family (s
// for text, diouxXc for 32-bit, eEfFgGaA for double). So "%08.2lf" for doubles becomes "%08.2f",
// "%lld" becomes "%d", and "%99999d" becomes "%4095d". A lone trailing %, a * width or any letter
// not accepted gives false, and out then holds only a part.
bool NormalisePrintMask(int family, const char* mask, std::string* out) {
    out->clear();
    int conversions = 0;
    for (const char* p = mask; *p != 0; ++p) {
        out->push_back(*p);
        if (*p != '%') continue;
        ++p;
        if (*p == '%') {
            out->push_back('%');
            continue;
        }
        while (*p != 0 && std::strchr("-+ #0", *p) != nullptr) out->push_back(*p++);
        // A width or precision beyond what the shown text can hold is cut
        // to it: formatting a billion spaces only to drop them takes seconds.
        auto number = [&p, out] {
            long long value = 0;
            bool any = false;
            for (; *p >= '0' && *p <= '9'; ++p) {
                any = true;
                value = std::min<long long>(value * 10 + (*p - '0'), kMaxGridText);
            }
            if (any) *out += std::to_string(value);
        };
        number();
        if (*p == '.') {
            out->push_back(*p++);
            number();
        }
        // Length modifiers are dropped: the value is passed at its own width.
        while (*p != 0 && std::strchr("hlLqjztI", *p) != nullptr) {
            // I64 and I32 are three-letter modifiers: two letters are skipped here and the third
            // by the ++p below.
            if (*p == 'I' && (std::strncmp(p, "I64", 3) == 0 || std::strncmp(p, "I32", 3) == 0)) p += 2;
            ++p;
        }
        if (*p == 0) return false;
        const char* accepted = family == kFamilyText ? "s" : family == kFamilyLong ? "diouxXc" : "eEfFgGaA";
        if (std::strchr(accepted, *p) == nullptr) return false;
        out->push_back(*p);
        ++conversions;
    }
    // A mask without a conversion ("N/A") is shown as it stands.
    return conversions <= 1;
}

// A null or empty mask is valid for every kind. Only text, 32-bit and double cells take printf
// masks and are checked; every other kind accepts any mask here.
bool IsValidGridMask(int kind, const char* mask) {
    if (mask == nullptr || *mask == 0) return true;
    switch (kind) {
        case kCellText:
        case kCellLong:
        case kCellDouble: {
            std::string normalised;
            return NormalisePrintMask(StorageFamily(kind), mask, &normalised);
        }
        default: return true;  // pictures (coordinates, dates) and the symbol kinds
    }
}

// Each printf kind falls back to its plain form (the raw text, %d or %g) when the mask is missing,
// refused or formats to nothing. For a double 3.14159, "%.2f" gives "3.14", while "%d" is refused
// for the family and %g gives "3.14159".
StringBuffer FormatGridValue(int kind, const char* mask, const GridCellValue& value) {
    const bool hasMask = mask != nullptr && *mask != 0;
    std::string format;
    switch (kind) {
        case kCellText: {
            if (hasMask && NormalisePrintMask(kFamilyText, mask, &format)) {
                StringBuffer out = PrintOne(format, value.text.c_str());
                if (!out.isEmpty()) return out;
            }
            return value.text;
        }
        case kCellLong: {
            if (hasMask && NormalisePrintMask(kFamilyLong, mask, &format)) {
                // The value is passed as an int, matching conversions that normalising has left
                // without length modifiers.
                StringBuffer out = PrintOne(format, int(value.longValue));
                if (!out.isEmpty()) return out;
            }
            return PrintOne(std::string("%d"), int(value.longValue));
        }
        case kCellDouble: {
            if (hasMask && NormalisePrintMask(kFamilyDouble, mask, &format)) {
                StringBuffer out = PrintOne(format, value.doubleValue);
                if (!out.isEmpty()) return out;
            }
            return PrintOne(std::string("%g"), value.doubleValue);
        }
        case kCellLatitude: return formatCoordinate(hasMask ? mask : kLatitudePicture, kEditLatitude, value.doubleValue);
        case kCellLongitude:
            return formatCoordinate(hasMask ? mask : kLongitudePicture, kEditLongitude, value.doubleValue);
        // The mask is a time picture; without one the system's time format.
        case kCellDateTime: return formatDatePicture(value.doubleValue, hasMask ? mask : kDefaultTimePicture);
        // Bool and state cells, and unknown kinds, have no text form here.
        default: return StringBuffer("");
    }
}

// ---------------------------------------------------------------------------
// Columns
// ---------------------------------------------------------------------------
void cXGrid::Column::insertEmpty(std::size_t at) {
    // The row count is taken from user, which holds one entry per row whatever the family; a
    // position past the end appends. Only the vector of the column's family grows, and the other
    // typed vectors stay as they are.
    at = std::min(at, user.size());
    switch (family()) {
        case kFamilyText: texts.insert(texts.begin() + std::ptrdiff_t(at), std::string()); break;
        case kFamilyLong: longs.insert(longs.begin() + std::ptrdiff_t(at), 0); break;
        default: doubles.insert(doubles.begin() + std::ptrdiff_t(at), 0.0); break;
    }
    user.insert(user.begin() + std::ptrdiff_t(at), 0);
}

// A row past the end is ignored, so the family vector and user never fall out of step.
void cXGrid::Column::erase(std::size_t at) {
    if (at >= user.size()) return;
    switch (family()) {
        case kFamilyText: texts.erase(texts.begin() + std::ptrdiff_t(at)); break;
        case kFamilyLong: longs.erase(longs.begin() + std::ptrdiff_t(at)); break;
        default: doubles.erase(doubles.begin() + std::ptrdiff_t(at)); break;
    }
    user.erase(user.begin() + std::ptrdiff_t(at));
}

// New rows get empty text, 0 or 0.0, and user data 0; shrinking drops rows from the end.
void cXGrid::Column::resizeCells(std::size_t rows) {
    switch (family()) {
        case kFamilyText: texts.resize(rows); break;
        case kFamilyLong: longs.resize(rows, 0); break;
        default: doubles.resize(rows, 0.0); break;
    }
    user.resize(rows, 0);
}

// Empties all four vectors whatever the family, leaving a column of no rows.
void cXGrid::Column::clearCells() {
    texts.clear();
    longs.clear();
    doubles.clear();
    user.clear();
}

cXGrid::cXGrid() {
    background_ = 15;
    // The grid's own positions that follow their rows and columns.
    follow(&edit_);
    follow(&event_);
    follow(&commit_);
    follow(&headerCurrent_);
    reset();
}

cXGrid::~cXGrid() {
    // An open edit goes with the grid; nobody is told (the owner is
    // deleting the grid, or the grid is part of an object being destroyed).
    // The editors' windows go before the grid's, in this order.
    edit_.set(-1, -1);
    choiceEditor_.reset();
    retiredChoice_.reset();
    textEditor_.reset();
}

cXGrid::Column* cXGrid::columnAt(int column) const {
    const int d = descriptorOf(column);
    return d < 0 ? nullptr : columns_[std::size_t(d)].get();
}

// Maps a display column through columnOrder_ to its index in columns_. Gives -1 for an invalid
// column, a column beyond the order, or an order entry that is negative or past columns_.
int cXGrid::descriptorOf(int column) const {
    if (!validColumn(column) || std::size_t(column) >= columnOrder_.size()) return -1;
    const int d = columnOrder_[std::size_t(column)];
    return d >= 0 && std::size_t(d) < columns_.size() ? d : -1;
}

// Takes a descriptor index, not a display column; out of range gives an empty name.
StringBuffer cXGrid::descriptorName(int descriptor) const {
    if (descriptor < 0 || std::size_t(descriptor) >= columns_.size()) return StringBuffer("");
    return columns_[std::size_t(descriptor)]->name;
}

// Puts the grid back to no columns and no rows, then gives it the implicit text column. The hiding
// bitsets are emptied but stay in use while GS_HIDING is on.
void cXGrid::reset() {
    const Entry entry(this);
    // Every column goes: whatever names a column is gone.
    if (!columnOrder_.empty()) columnsReordered(std::vector<int>(columnOrder_.size(), -1));
    keyStartedEdit_ = false;
    standardRowHeight_ = 0;
    resizeColumn_ = pressedHeader_ = headerLook_ = sortColumn_ = -1;
    rowOrder_.clear();
    columnCount_ = 0;
    setRowCount(0, -1);
    // With columnCount_ at 0, display column 0 still names descriptor 0: first the implicit column
    // below, later the first column addColumn puts in its place.
    columnOrder_.assign(1, 0);
    columns_.clear();
    currentColumn_ = currentRow_ = 0;
    auto implicit = std::make_unique<Column>();
    implicit->name = "Untitled";
    implicit->alias = "List box implementation";
    implicit->kind = kCellText;
    implicit->align = 1;
    implicit->width = 100;
    columns_.push_back(std::move(implicit));
    visibleColumns_.free();
    if (style_ & GS_HIDING) {
        visibleColumns_.resize(0);
        visibleRows_.resize(0);
    }
    eventCode_ = 0;
    changed();
    rebuildCache();
}

// The first call replaces the implicit column. Because columnOrder_ is not extended then, the new
// column takes over display slot 0 and descriptor 0. Kinds outside 2 to 8 become text, and only
// the low byte of editable counts, so 0x100 is not editable. The column starts 100 wide before
// autoSizeColumns measures it.
void cXGrid::addColumn(const char* name, const char* alias, int kind, int align, const char* mask, int editable) {
    const Entry entry(this);
    changed();
    if (columnCount_ == 0) {
        // The implicit column goes.
        columnsReordered(std::vector<int>{-1});
        columns_.clear();
        sortColumn_ = -1;
        rowOrder_.clear();
    }
    auto column = std::make_unique<Column>();
    column->name = name != nullptr ? name : "";
    column->alias = alias != nullptr ? alias : "";
    column->kind = kind >= 2 && kind <= 8 ? kind : kCellText;
    column->align = align;
    column->width = 100;
    column->editable = (editable & 0xFF) != 0 ? 1 : 0;
    // A mask that does not suit the kind is refused, never applied.
    column->mask = mask != nullptr && IsValidGridMask(column->kind, mask) ? mask : "";
    // Every column holds one cell per row: rows added before the first
    // column (whose texts went with the implicit column) stay as empty rows.
    // A virtual grid keeps no cells; leaving virtual mode fills them.
    if (!(style_ & GS_VIRTUAL)) column->resizeCells(std::size_t(rowCount_));
    columns_.push_back(std::move(column));
    // In hiding mode the new column starts visible, at its display index.
    if (style_ & GS_HIDING) visibleColumns_.insertBits(columnCount_, 1, true);
    if (columnCount_ != 0) columnOrder_.push_back(columnCount_);
    ++columnCount_;
    autoSizeColumns(columnCount_ - 1, 0);
}

// Unlike addColumn, a null or empty name is refused. After adding, the layout, the cache and the
// screen are brought up to date.
void cXGrid::addColumnAndRefresh(const char* name, const char* alias, int kind, int align, const char* mask,
                                 int editable) {
    if (name == nullptr || *name == 0) return;
    const Entry entry(this);
    addColumn(name, alias, kind, align, mask, editable);
    recalcLayout();
    rebuildCache();
    repaint();
}

// Only -1, meaning every column, is taken; any other index does nothing. The open edit is
// cancelled first, and reset runs only if the grid is still alive after that.
void cXGrid::removeColumn(int column) {
    if (column != -1) return;
    const Entry entry(this);
    // Rows the owner adds while told of the cancel come after this call:
    // they stay, as rows of the list box (their cells went with the columns).
    NewRows added(this);
    endEditNow(false);
    if (!entry.alive()) return;
    const int kept = int(added.rows.size());
    reset();
    if (kept > 0) {
        // The implicit column gets as many empty texts as rows survived; a virtual grid keeps no
        // cells.
        if (!(style_ & GS_VIRTUAL)) columns_[0]->resizeCells(std::size_t(kept));
        setRowCount(kept, 0);
        recalcLayout();
    }
    repaint();
}

StringBuffer cXGrid::getColumnName(int column) const {
    return propertyColumn(column) ? columnAt(column)->name : StringBuffer("");
}

// Null or empty names are refused here, while setColumnAlias stores an empty alias for them.
void cXGrid::setColumnName(int column, const char* name) {
    if (!propertyColumn(column) || name == nullptr || *name == 0) return;
    columnAt(column)->name = name;
    invalidateHeader();
}

StringBuffer cXGrid::getColumnAlias(int column) const {
    return propertyColumn(column) ? columnAt(column)->alias : StringBuffer("");
}

void cXGrid::setColumnAlias(int column, const char* alias) {
    if (!propertyColumn(column)) return;
    columnAt(column)->alias = alias != nullptr ? alias : "";
    invalidateHeader();
}

bool cXGrid::isColumnEditable(int column) const {
    const int d = descriptorOf(column);
    return d >= 0 && columns_[std::size_t(d)]->editable != 0;
}

void cXGrid::setColumnEditable(int column, bool editable) {
    const int d = descriptorOf(column);
    if (d >= 0) columns_[std::size_t(d)]->editable = editable ? 1 : 0;
}

StringBuffer cXGrid::getColumnMask(int column) const {
    return propertyColumn(column) ? columnAt(column)->mask : StringBuffer("");
}

// Outside the begin-edit case the mask is checked against the column's kind. A refused mask
// returns false and leaves the old one, and null clears it.
bool cXGrid::setColumnMask(int column, const char* mask) {
    if (!propertyColumn(column)) return false;
    // While the owner prepares the editor of this column, the mask is the
    // editor's picture.
    if (eventCode_ == GN_BEGINEDIT && !event_.gone() && event_.column == column) {
        // Stored for the editor only and unchecked; the column keeps its own mask.
        editMask_ = mask != nullptr ? mask : "";
        return true;
    }
    Column* c = columnAt(column);
    if (!IsValidGridMask(c->kind, mask)) return false;
    c->mask = mask != nullptr ? mask : "";
    invalidateHeader();
    return true;
}

int cXGrid::getColumnAlign(int column) const { return propertyColumn(column) ? columnAt(column)->align : 0; }

void cXGrid::setColumnAlign(int column, int align) {
    if (!propertyColumn(column)) return;
    columnAt(column)->align = align;
    repaint();
}

int cXGrid::getColumnWidth(int column) const {
    // Column -1 is the row header: its width comes from getRowHeight(-2) when GS_ROWHEADER is on,
    // and is 0 otherwise.
    if (column == -1) return (style_ & GS_ROWHEADER) ? const_cast<cXGrid*>(this)->getRowHeight(-2) : 0;
    return propertyColumn(column) ? columnAt(column)->width : 0;
}

void cXGrid::setColumnWidth(int column, int width) {
    if (!propertyColumn(column)) return;
    Column* c = columnAt(column);
    // Widths under 11 are ignored, as is the current width, so nothing is redrawn for them.
    if (c->width == width || width < 11) return;
    const Entry entry(this);
    c->width = width;
    changed();
    updateHorizontalScrollBar();
    repaint();
}

// Searches in display order and returns the display index of the first column whose name matches,
// or -1 when none does.
int cXGrid::findColumn(const char* name) const {
    if (name == nullptr) return -1;
    for (int i = 0; i < columnCount_; ++i) {
        if (columnAt(i)->name.equals(name)) return i;
    }
    return -1;
}

int cXGrid::getColumnKind(int column) const { return propertyColumn(column) ? columnAt(column)->kind : 0; }

// Kinds change only where the stored cells can follow. Text stays text, and the long, bool and
// state kinds move among themselves. Double, latitude and longitude move among themselves, and a
// date-time may become any double kind or text. Anything else returns false with nothing changed.
bool cXGrid::setColumnKind(int column, int kind) {
    if (!propertyColumn(column)) return false;
    Column* c = columnAt(column);
    const int current = c->kind;
    bool accepted = false;
    bool toText = false;
    if (current == kCellText) {
        accepted = kind == kCellText;
    } else if (StorageFamily(current) == kFamilyLong) {
        accepted = StorageFamily(kind) == kFamilyLong;
    } else if (current == kCellDateTime) {
        // Date-times keep their doubles among the double kinds and turn
        // into their shown text; an integer would lose the time.
        accepted = kind == kCellText || (StorageFamily(kind) == kFamilyDouble);
        toText = kind == kCellText;
    } else {
        accepted = kind == kCellDouble || kind == kCellLatitude || kind == kCellLongitude;
    }
    if (!accepted) return false;
    const Entry entry(this);
    changed();
    if (toText) {
        c->texts.clear();
        // Each double becomes the text its date-time cell showed under the column's mask, so texts
        // gets one entry per stored row in place of doubles.
        for (double d : c->doubles) {
            GridCellValue v;
            v.kind = current;
            v.doubleValue = d;
            c->texts.emplace_back(FormatGridValue(current, c->mask.c_str(), v).c_str());
        }
        c->doubles.clear();
    }
    c->kind = kind;
    // A mask the new kind refuses is dropped rather than kept unusable.
    if (!IsValidGridMask(kind, c->mask.c_str())) c->mask = "";
    if (kind != current) {
        // The cache columns are typed by the kind.
        rebuildCache();
    }
    clearCache();
    repaint();
    return true;
}

// Column -1 sizes every column; a column at or past the count does nothing.
void cXGrid::autoSizeColumns(int column, int rowLimit) {
    if (column >= columnCount_) return;
    const Entry entry(this);
    if (column == -1) {
        // Measuring a virtual column asks the owner, who may delete the grid.
        for (int i = 0; entry.alive() && i < columnCount_; ++i) autoSizeColumn(i, rowLimit);
    } else {
        autoSizeColumn(column, rowLimit);
    }
    if (!entry.alive()) return;
    changed();
    updateHorizontalScrollBar();
    repaint();
}

// ---------------------------------------------------------------------------
// Style
// ---------------------------------------------------------------------------
void cXGrid::setGridStyle(unsigned clearBits, unsigned setBits) {
    clearBits &= 0xFFF3F;
    setBits &= 0xFFF3F;
    // Multi-select and row-select exclude each other: setting one also clears the other. When both
    // are asked for, this branch removes GS_ROWSELECT from setBits first, so multi-select wins.
    if (setBits & GS_MULTISELECT) {
        setBits &= ~GS_ROWSELECT;
        clearBits |= GS_ROWSELECT;
    }
    if (setBits & GS_ROWSELECT) {
        setBits &= ~GS_MULTISELECT;
        clearBits |= GS_MULTISELECT;
    }
    // A bit is removed only if it is on and asked to clear without being asked to set. It is added
    // only if it is off and asked to set without being asked to clear. A bit in both words, or one
    // already in the asked state, changes nothing.
    const unsigned removed = (clearBits & ~setBits) & style_;
    const unsigned added = (setBits & ~clearBits) & ~style_;
    const Entry entry(this);
    if (added & GS_VIRTUAL) {
        // The rows become the owner's: an open edit ends before they go.
        endEditNow(false);
        if (!entry.alive()) return;
    }
    changed();

    // A column resize in progress holds the mouse capture, which is let go when resizing is turned
    // off.
    if ((removed & GS_RESIZECOLUMNS) && resizeColumn_ >= 0) {
        ReleaseCapture();
        resizeColumn_ = -1;
    }
    if (removed & GS_ROWSELECT) currentColumn_ = currentRow_ = 0;
    if (removed & GS_HIDING) {
        visibleRows_.free();
        visibleColumns_.free();
    }
    if (removed & GS_MULTISELECT) selected_.free();
    if (added & GS_VIRTUAL) {
        sortColumn_ = -1;
        rowOrder_.clear();
    }
    if (added & GS_ROWSELECT) currentColumn_ = currentRow_ = 0;
    // Turning hiding on makes every existing row and column visible.
    if (added & GS_HIDING) {
        visibleColumns_.resize(columnCount_);
        visibleColumns_.setFirst(columnCount_);
        visibleRows_.resize(rowCount_);
        visibleRows_.setFirst(rowCount_);
    }
    // Turning multi-select on starts with the current row selected, if there is one.
    if (added & GS_MULTISELECT) {
        selected_.resize(rowCount_);
        if (validRow(currentRow_)) selected_.set(currentRow_, true);
    }
    // The new style takes effect only after the bitsets are set up, so the work below
    // (dataChanged, the cache rebuild, the layout) sees it.
    style_ = (style_ | added) & ~removed;
    const unsigned changedBits = added | removed;
    if (changedBits & GS_VIRTUAL) {
        // The owner's rows become the grid's own, empty where no cell was kept.
        if (removed & GS_VIRTUAL) {
            for (auto& c : columns_) c->resizeCells(std::size_t(rowCount_));
        }
        dataChanged();
        if (!entry.alive()) return;
        rebuildCache();
    }
    // Also when nothing changed: setting the style again is how an owner
    // stretches the last column after changing the widths.
    if (style_ & GS_STRETCHLAST) stretchLastColumn();
    const unsigned layoutBits = GS_HEADER | GS_VLINES | GS_HLINES | GS_OWNERDRAW | GS_ROWHEADER | GS_FIXEDHEIGHT |
                                GS_RELAYOUT;
    // Layout is recomputed only when a size-affecting bit changes or hiding is turned off. A
    // repaint also follows changes to virtual mode and to the selection styles.
    if ((changedBits & layoutBits) || (removed & GS_HIDING)) recalcLayout();
    if ((changedBits & layoutBits) || (removed & GS_HIDING) ||
        (changedBits & (GS_VIRTUAL | GS_ROWSELECT | GS_MULTISELECT))) {
        repaint();
    }
}

// ---------------------------------------------------------------------------
// Cells
// ---------------------------------------------------------------------------
bool cXGrid::readStoredCell(int column, int row, GridCellValue* value) {
    // Reads the stored cell behind a display row, with toStoredRow going through rowOrder_ while
    // sorted. Returns false for an invalid cell or a stored row the column holds no cell for. Only
    // the field of the column's family is written, so the caller's other fields stay as they were.
    if (!validCell(column, row) || value == nullptr) return false;
    const Column* c = columnAt(column);
    const int stored = toStoredRow(row);
    if (c == nullptr || stored < 0 || std::size_t(stored) >= c->user.size()) return false;
    value->kind = c->kind;
    value->userData = c->user[std::size_t(stored)];
    switch (c->family()) {
        case kFamilyText: value->text = c->texts[std::size_t(stored)].c_str(); break;
        case kFamilyLong: value->longValue = c->longs[std::size_t(stored)]; break;
        default: value->doubleValue = c->doubles[std::size_t(stored)]; break;
    }
    return true;
}

// Formatted values come back as text cells, except bool and state cells, which return raw.
// Unformatted values keep their kind, so a date-time read raw is neither text nor a double to the
// getters below. The result is also nullopt when reading a virtual cell deleted the grid.
std::optional<GridCellValue> cXGrid::getCellValue(int column, int row, bool formatted) {
    GridCellValue v;
    // A virtual cell may be asked of the owner, who may delete the grid.
    const Entry entry(this, Entry::kRead);
    const bool ok = (style_ & GS_VIRTUAL) ? readCachedCell(column, row, &v) : readStoredCell(column, row, &v);
    if (!ok || !entry.alive()) return std::nullopt;
    if (!formatted) return v;
    const Column* c = columnAt(column);
    if (v.kind == kCellBool || v.kind == kCellState) return v;
    // A missing column gives an empty mask, so the plain form is used.
    v.text = FormatGridValue(v.kind, c != nullptr ? c->mask.c_str() : "", v);
    v.kind = kCellText;
    return v;
}

// Empty for bool and state cells, which stay unformatted.
StringBuffer cXGrid::getCellDisplayText(int column, int row) {
    const std::optional<GridCellValue> v = getCellValue(column, row, true);
    return v && v->kind == kCellText ? v->text : StringBuffer("");
}

StringBuffer cXGrid::getCellText(int column, int row) {
    const std::optional<GridCellValue> v = getCellValue(column, row, false);
    return v && v->kind == kCellText ? v->text : StringBuffer("");
}

// Only the 32-bit kinds give their value; any other kind or a missing cell gives 0.
int cXGrid::getCellLong(int column, int row) {
    const std::optional<GridCellValue> v = getCellValue(column, row, false);
    return v && StorageFamily(v->kind) == kFamilyLong && v->kind != 0 ? v->longValue : 0;
}

// Date-time cells give 0.0 here although they hold a double.
double cXGrid::getCellDouble(int column, int row) {
    const std::optional<GridCellValue> v = getCellValue(column, row, false);
    const bool isDouble = v && (v->kind == kCellDouble || v->kind == kCellLatitude || v->kind == kCellLongitude);
    return isDouble ? v->doubleValue : 0.0;
}

int cXGrid::getCellUserData(int column, int row) {
    const std::optional<GridCellValue> v = getCellValue(column, row, false);
    return v ? v->userData : 0;
}

bool KindInFamily(int kind, int family) {
    // Date-times are stored as doubles but are not set through the double
    // operations: they reach the grid from a virtual grid's owner.
    if (family == kFamilyDouble) return kind == kCellDouble || kind == kCellLatitude || kind == kCellLongitude;
    return kind != 0 && StorageFamily(kind) == family;
}

// While the owner prepares the edit of exactly this cell, the value becomes the editor's start
// value instead. pendingValue_ keeps its own user data, the userData argument goes unused, and the
// family is not checked.
template <typename Store>
int cXGrid::setCellCommon(int column, int row, int family, Store store, const GridCellValue& pending) {
    if (eventCode_ == GN_BEGINEDIT && !event_.gone() && event_.column == column && event_.row == row) {
        const int userData = pendingValue_.userData;
        pendingValue_ = pending;
        pendingValue_.userData = userData;
        return row;
    }
    if (!validCell(column, row)) return -1;
    Column* c = columnAt(column);
    if (c == nullptr || !KindInFamily(c->kind, family)) return -1;
    const Entry entry(this);
    changed();
    // In a virtual grid only a row inside the row cache is written, into the cache. A row outside
    // it is stored nowhere, yet the call still returns row.
    if (style_ & GS_VIRTUAL) {
        if (inCache(row)) {
            std::vector<CacheCell>& cacheRow = cache_[std::size_t(row - cacheFirst_)];
            if (std::size_t(column) < cacheRow.size()) store(&cacheRow[std::size_t(column)], nullptr, 0);
        }
    } else {
        store(nullptr, c, std::size_t(toStoredRow(row)));
    }
    invalidateCell(column, row);
    return row;
}

// A null text is refused with -1. The lambda writes either the cached cell or the stored text and
// user data, whichever setCellCommon passes it.
int cXGrid::setCellText(int column, int row, const char* value, int userData) {
    if (value == nullptr) return -1;
    GridCellValue pending;
    pending.kind = kCellText;
    pending.text = value;
    return setCellCommon(column, row, kFamilyText, [&](CacheCell* cell, Column* c, std::size_t stored) {
        if (cell != nullptr) {
            cell->text = value;  // the cache keeps its user data
            return;
        }
        c->texts[stored] = value;
        c->user[stored] = userData;
    }, pending);
}

int cXGrid::setCellLong(int column, int row, int value, int userData) {
    GridCellValue pending;
    pending.kind = kCellLong;
    pending.longValue = value;
    // Works for any 32-bit kind, so bool and state cells are set through it too.
    return setCellCommon(column, row, kFamilyLong, [&](CacheCell* cell, Column* c, std::size_t stored) {
        if (cell != nullptr) {
            cell->longValue = value;
            return;
        }
        c->longs[stored] = value;
        c->user[stored] = userData;
    }, pending);
}

int cXGrid::setCellDouble(int column, int row, double value, int userData) {
    GridCellValue pending;
    pending.kind = kCellDouble;
    pending.doubleValue = value;
    // Date-time columns are refused, because KindInFamily leaves them out of the double family.
    return setCellCommon(column, row, kFamilyDouble, [&](CacheCell* cell, Column* c, std::size_t stored) {
        if (cell != nullptr) {
            cell->doubleValue = value;
            return;
        }
        c->doubles[stored] = value;
        c->user[stored] = userData;
    }, pending);
}

// Ignored in a virtual grid, where the owner keeps the cells, and for invalid cells.
void cXGrid::setCellUserData(int column, int row, int data) {
    if ((style_ & GS_VIRTUAL) || !validCell(column, row)) return;
    Column* c = columnAt(column);
    const int stored = toStoredRow(row);
    if (c == nullptr || stored < 0) return;
    const Entry entry(this);
    changed();
    c->user[std::size_t(stored)] = data;
    clearCache();
    invalidateCell(column, row);
}

void cXGrid::setBoolCellLook(bool value, bool selected, int paletteIndex, int symbol) {
    // The four looks are indexed value * 2 + selected: false unselected 0, false selected 1, true
    // unselected 2, true selected 3. A symbol of -1 keeps the current symbol, while the colour is
    // always set.
    const int i = (value ? 2 : 0) + (selected ? 1 : 0);
    boolColour_[i] = paletteIndex;
    if (symbol != -1) boolSymbol_[i] = symbol;
}

}  // namespace toolkit
