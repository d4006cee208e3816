// The grid's data model: column descriptors and their cell tables, the
// cell kinds and their text forms, masks, the style word, rows (insertion,
// deletion, order, hiding), searches and the virtual-mode row cache.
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

namespace toolkit {

// ---------------------------------------------------------------------------
// GridCellValue and BitSet
// ---------------------------------------------------------------------------
void GridCellValue::reset() {
    kind = 0;
    userData = 0;
    text = "";
    longValue = 0;
    doubleValue = 0.0;
}

void BitSet::resize(int n) {
    bytes_.assign(std::size_t(std::max(n, 0) / 8 + 1), 0);
    position_ = 0;
}

bool BitSet::set(int i, bool on) {
    if (i < 0 || i >= capacityBits()) return false;
    if (on) bytes_[std::size_t(i / 8)] |= std::uint8_t(1u << (i % 8));
    else bytes_[std::size_t(i / 8)] &= std::uint8_t(~(1u << (i % 8)));
    return true;
}

bool BitSet::test(int i) const {
    if (i < 0 || i >= capacityBits()) return false;
    return (bytes_[std::size_t(i / 8)] >> (i % 8)) & 1u;
}

int BitSet::count() const {
    int n = 0;
    for (std::uint8_t b : bytes_) n += __builtin_popcount(b);
    return n;
}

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

int BitSet::nthSet(int n) const {
    if (n < 0) return -1;
    for (std::size_t byte = 0; byte < bytes_.size(); ++byte) {
        const int c = __builtin_popcount(bytes_[byte]);
        if (n >= c) {
            n -= c;
            continue;
        }
        for (int bit = 0; bit < 8; ++bit) {
            if ((bytes_[byte] >> bit) & 1u) {
                if (n == 0) return int(byte) * 8 + bit;
                --n;
            }
        }
    }
    return -1;
}

void BitSet::clearAll() { std::fill(bytes_.begin(), bytes_.end(), 0); }

void BitSet::setFirst(int n) {
    if (n > capacityBits()) n = capacityBits();
    for (int i = 0; i < n; ++i) set(i, true);
}

void BitSet::free() {
    bytes_.clear();
    bytes_.shrink_to_fit();
    position_ = 0;
}

void BitSet::insertBits(int position, int n, bool on) {
    if (n <= 0 || position < 0) return;
    // The highest set bit bounds the part that has to move.
    int last = -1;
    for (int byte = int(bytes_.size()) - 1; byte >= 0 && last < 0; --byte) {
        if (bytes_[std::size_t(byte)] != 0) last = byte * 8 + 31 - __builtin_clz(bytes_[std::size_t(byte)]);
    }
    const int needed = std::max(last, position - 1) + n + 1;
    if (needed >= capacityBits()) bytes_.resize(std::size_t(needed / 8 + 1), 0);
    for (int i = last; i >= position; --i) set(i + n, test(i));
    for (int i = position; i < position + n; ++i) set(i, on);
}

void BitSet::reserve(int n) {
    if (n > capacityBits()) bytes_.resize(std::size_t(n / 8 + 1), 0);
}

void BitSet::removeBits(int position, int n) {
    if (n <= 0 || position < 0) return;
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
template <typename T>
StringBuffer PrintOne(const std::string& format, T value) {
    char small[256];
    const int n = std::snprintf(small, sizeof small, format.c_str(), value);
    if (n < 0) return StringBuffer("");
    if (n < int(sizeof small)) return StringBuffer(small);
    const int size = std::min(n, 4095) + 1;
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
        while (*p >= '0' && *p <= '9') out->push_back(*p++);
        if (*p == '.') {
            out->push_back(*p++);
            while (*p >= '0' && *p <= '9') out->push_back(*p++);
        }
        // Length modifiers are dropped: the value is passed at its own width.
        while (*p != 0 && std::strchr("hlLqjztI", *p) != nullptr) {
            if (*p == 'I' && (std::strncmp(p, "I64", 3) == 0 || std::strncmp(p, "I32", 3) == 0)) p += 2;
            ++p;
        }
        if (*p == 0) return false;
        const char* accepted = family == kFamilyText ? "s" : family == kFamilyLong ? "diouxXc" : "eEfFgGaA";
        if (std::strchr(accepted, *p) == nullptr) return false;
        out->push_back(*p);
        ++conversions;
    }
    return conversions == 1;
}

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
        case kCellDateTime: return formatDatePicture(value.doubleValue, hasMask ? mask : kDateTimePicture);
        default: return StringBuffer("");
    }
}

// ---------------------------------------------------------------------------
// Columns
// ---------------------------------------------------------------------------
void cXGrid::Column::insertEmpty(std::size_t at) {
    at = std::min(at, user.size());
    switch (family()) {
        case kFamilyText: texts.insert(texts.begin() + std::ptrdiff_t(at), std::string()); break;
        case kFamilyLong: longs.insert(longs.begin() + std::ptrdiff_t(at), 0); break;
        default: doubles.insert(doubles.begin() + std::ptrdiff_t(at), 0.0); break;
    }
    user.insert(user.begin() + std::ptrdiff_t(at), 0);
}

void cXGrid::Column::erase(std::size_t at) {
    if (at >= user.size()) return;
    switch (family()) {
        case kFamilyText: texts.erase(texts.begin() + std::ptrdiff_t(at)); break;
        case kFamilyLong: longs.erase(longs.begin() + std::ptrdiff_t(at)); break;
        default: doubles.erase(doubles.begin() + std::ptrdiff_t(at)); break;
    }
    user.erase(user.begin() + std::ptrdiff_t(at));
}

void cXGrid::Column::clearCells() {
    texts.clear();
    longs.clear();
    doubles.clear();
    user.clear();
}

cXGrid::cXGrid() {
    background_ = 15;
    reset();
}

cXGrid::~cXGrid() {
    endEdit(false);
    // The editors' windows go before the grid's, in this order.
    choiceEditor_.reset();
    retiredChoice_.reset();
    textEditor_.reset();
}

cXGrid::Column* cXGrid::columnAt(int column) const {
    const int d = descriptorOf(column);
    return d < 0 ? nullptr : columns_[std::size_t(d)].get();
}

int cXGrid::descriptorOf(int column) const {
    if (!validColumn(column) || std::size_t(column) >= columnOrder_.size()) return -1;
    const int d = columnOrder_[std::size_t(column)];
    return d >= 0 && std::size_t(d) < columns_.size() ? d : -1;
}

StringBuffer cXGrid::descriptorName(int descriptor) const {
    if (descriptor < 0 || std::size_t(descriptor) >= columns_.size()) return StringBuffer("");
    return columns_[std::size_t(descriptor)]->name;
}

void cXGrid::reset() {
    keyStartedEdit_ = false;
    standardRowHeight_ = 0;
    resizeColumn_ = pressedHeader_ = headerLook_ = sortColumn_ = -1;
    rowOrder_.clear();
    columnCount_ = 0;
    setRowCount(0, -1);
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
    eventColumn_ = eventRow_ = -1;
    rebuildCache();
}

void cXGrid::addColumn(const char* name, const char* alias, int kind, int align, const char* mask, int editable) {
    if (columnCount_ == 0) {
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
    // Rows added before the first column lived in the implicit column; the
    // new column gets one empty cell per stored row so that every column
    // keeps one entry per row.
    const std::size_t stored = columns_.empty() ? 0 : columns_.front()->user.size();
    for (std::size_t i = 0; i < stored; ++i) column->insertEmpty(i);
    columns_.push_back(std::move(column));
    if (style_ & GS_HIDING) visibleColumns_.insertBits(columnCount_, 1, true);
    if (columnCount_ != 0) columnOrder_.push_back(columnCount_);
    ++columnCount_;
    autoSizeColumns(columnCount_ - 1, 0);
}

void cXGrid::addColumnAndRefresh(const char* name, const char* alias, int kind, int align, const char* mask,
                                 int editable) {
    if (name == nullptr || *name == 0) return;
    addColumn(name, alias, kind, align, mask, editable);
    recalcLayout();
    rebuildCache();
    repaint();
}

void cXGrid::removeColumn(int column) {
    if (column != -1) return;
    endEdit(false);
    reset();
    repaint();
}

StringBuffer cXGrid::getColumnName(int column) const {
    return propertyColumn(column) ? columnAt(column)->name : StringBuffer("");
}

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

bool cXGrid::setColumnMask(int column, const char* mask) {
    if (!propertyColumn(column)) return false;
    // While the owner prepares the editor of this column, the mask is the
    // editor's picture.
    if (eventCode_ == GN_BEGINEDIT && eventColumn_ == column) {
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
    if (column == -1) return (style_ & GS_ROWHEADER) ? const_cast<cXGrid*>(this)->getRowHeight(-2) : 0;
    return propertyColumn(column) ? columnAt(column)->width : 0;
}

void cXGrid::setColumnWidth(int column, int width) {
    if (!propertyColumn(column)) return;
    Column* c = columnAt(column);
    if (c->width == width || width < 11) return;
    c->width = width;
    updateHorizontalScrollBar();
    repaint();
}

int cXGrid::findColumn(const char* name) const {
    if (name == nullptr) return -1;
    for (int i = 0; i < columnCount_; ++i) {
        if (columnAt(i)->name.equals(name)) return i;
    }
    return -1;
}

int cXGrid::getColumnKind(int column) const { return propertyColumn(column) ? columnAt(column)->kind : 0; }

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
    if (toText) {
        c->texts.clear();
        for (double d : c->doubles) {
            GridCellValue v;
            v.kind = current;
            v.doubleValue = d;
            c->texts.emplace_back(FormatGridValue(current, c->mask.c_str(), v).c_str());
        }
        c->doubles.clear();
    }
    c->kind = kind;
    if (!IsValidGridMask(kind, c->mask.c_str())) c->mask = "";
    if (kind != current) {
        // The cache columns are typed by the kind.
        rebuildCache();
    }
    clearCache();
    repaint();
    return true;
}

void cXGrid::autoSizeColumns(int column, int rowLimit) {
    if (column >= columnCount_) return;
    if (column == -1) {
        for (int i = 0; i < columnCount_; ++i) autoSizeColumn(i, rowLimit);
    } else {
        autoSizeColumn(column, rowLimit);
    }
    updateHorizontalScrollBar();
    repaint();
}

// ---------------------------------------------------------------------------
// Style
// ---------------------------------------------------------------------------
void cXGrid::setGridStyle(unsigned clearBits, unsigned setBits) {
    clearBits &= 0xFFF3F;
    setBits &= 0xFFF3F;
    if (setBits & GS_MULTISELECT) {
        setBits &= ~GS_ROWSELECT;
        clearBits |= GS_ROWSELECT;
    }
    if (setBits & GS_ROWSELECT) {
        setBits &= ~GS_MULTISELECT;
        clearBits |= GS_MULTISELECT;
    }
    const unsigned removed = (clearBits & ~setBits) & style_;
    const unsigned added = (setBits & ~clearBits) & ~style_;
    if (removed == 0 && added == 0) return;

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
        endEdit(false);
        sortColumn_ = -1;
        rowOrder_.clear();
    }
    if (added & GS_ROWSELECT) currentColumn_ = currentRow_ = 0;
    if (added & GS_HIDING) {
        visibleColumns_.resize(columnCount_);
        visibleColumns_.setFirst(columnCount_);
        visibleRows_.resize(rowCount_);
        visibleRows_.setFirst(rowCount_);
    }
    if (added & GS_MULTISELECT) {
        selected_.resize(rowCount_);
        if (validRow(currentRow_)) selected_.set(currentRow_, true);
    }
    style_ = (style_ | added) & ~removed;
    const unsigned changed = added | removed;
    if (changed & GS_VIRTUAL) {
        dataChanged();
        rebuildCache();
    }
    if (style_ & GS_STRETCHLAST) stretchLastColumn();
    const unsigned layoutBits = GS_HEADER | GS_VLINES | GS_HLINES | GS_OWNERDRAW | GS_ROWHEADER | GS_FIXEDHEIGHT |
                                GS_RELAYOUT;
    if ((changed & layoutBits) || (removed & GS_HIDING)) recalcLayout();
    if ((changed & layoutBits) || (removed & GS_HIDING) || (changed & (GS_VIRTUAL | GS_ROWSELECT | GS_MULTISELECT))) {
        repaint();
    }
}

// ---------------------------------------------------------------------------
// Cells
// ---------------------------------------------------------------------------
bool cXGrid::readStoredCell(int column, int row, GridCellValue* value) {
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

GridCellValue cXGrid::getCellValue(int column, int row, bool formatted) {
    GridCellValue v;
    const bool ok = (style_ & GS_VIRTUAL) ? readCachedCell(column, row, &v) : readStoredCell(column, row, &v);
    if (!ok) throw 0;
    if (!formatted) return v;
    const Column* c = columnAt(column);
    if (v.kind == kCellBool || v.kind == kCellState) return v;
    v.text = FormatGridValue(v.kind, c != nullptr ? c->mask.c_str() : "", v);
    v.kind = kCellText;
    return v;
}

StringBuffer cXGrid::getCellDisplayText(int column, int row) {
    try {
        GridCellValue v = getCellValue(column, row, true);
        return v.kind == kCellText ? v.text : StringBuffer("");
    } catch (int) {
        return StringBuffer("");
    }
}

StringBuffer cXGrid::getCellText(int column, int row) {
    try {
        GridCellValue v = getCellValue(column, row, false);
        return v.kind == kCellText ? v.text : StringBuffer("");
    } catch (int) {
        return StringBuffer("");
    }
}

int cXGrid::getCellLong(int column, int row) {
    try {
        GridCellValue v = getCellValue(column, row, false);
        return StorageFamily(v.kind) == kFamilyLong && v.kind != 0 ? v.longValue : 0;
    } catch (int) {
        return 0;
    }
}

double cXGrid::getCellDouble(int column, int row) {
    try {
        GridCellValue v = getCellValue(column, row, false);
        return v.kind == kCellDouble || v.kind == kCellLatitude || v.kind == kCellLongitude ? v.doubleValue : 0.0;
    } catch (int) {
        return 0.0;
    }
}

int cXGrid::getCellUserData(int column, int row) {
    try {
        return getCellValue(column, row, false).userData;
    } catch (int) {
        return 0;
    }
}

namespace {

bool KindInFamily(int kind, int family) {
    // Date-times are doubles too: a stored date-time column can be filled and edited.
    if (family == kFamilyDouble) {
        return kind == kCellDouble || kind == kCellLatitude || kind == kCellLongitude || kind == kCellDateTime;
    }
    return kind != 0 && StorageFamily(kind) == family;
}

}  // namespace

template <typename Store>
int cXGrid::setCellCommon(int column, int row, int family, Store store, const GridCellValue& pending) {
    if (eventCode_ == GN_BEGINEDIT && eventColumn_ == column && eventRow_ == row) {
        const int userData = pendingValue_.userData;
        pendingValue_ = pending;
        pendingValue_.userData = userData;
        return row;
    }
    if (!validCell(column, row)) return -1;
    Column* c = columnAt(column);
    if (c == nullptr || !KindInFamily(c->kind, family)) return -1;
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
    return setCellCommon(column, row, kFamilyDouble, [&](CacheCell* cell, Column* c, std::size_t stored) {
        if (cell != nullptr) {
            cell->doubleValue = value;
            return;
        }
        c->doubles[stored] = value;
        c->user[stored] = userData;
    }, pending);
}

void cXGrid::setCellUserData(int column, int row, int data) {
    if ((style_ & GS_VIRTUAL) || !validCell(column, row)) return;
    Column* c = columnAt(column);
    const int stored = toStoredRow(row);
    if (c == nullptr || stored < 0) return;
    c->user[std::size_t(stored)] = data;
    clearCache();
    invalidateCell(column, row);
}

void cXGrid::setBoolCellLook(bool value, bool selected, int paletteIndex, int symbol) {
    const int i = (value ? 2 : 0) + (selected ? 1 : 0);
    boolColour_[i] = paletteIndex;
    if (symbol != -1) boolSymbol_[i] = symbol;
}

// ---------------------------------------------------------------------------
// Rows
// ---------------------------------------------------------------------------
void cXGrid::setRowCount(int count, int position) {
    const int old = rowCount_;
    if (position < 0) position = old;
    // The sets always hold a bit for every row: inserting moves only the set
    // bits, so the storage follows the row count itself.
    if (style_ & GS_HIDING) {
        if (count == 0) visibleRows_.free();
        else if (count > old) visibleRows_.insertBits(position, count - old, true), visibleRows_.reserve(count);
        else if (count < old) visibleRows_.removeBits(position, old - count);
    }
    if (style_ & GS_MULTISELECT) {
        if (count == 0) selected_.free();
        else if (count > old) selected_.insertBits(position, count - old, false), selected_.reserve(count);
        else if (count < old) selected_.removeBits(position, old - count);
    }
    rowCount_ = count;
}

void cXGrid::insertStoredRow(int storedRow) {
    for (auto& c : columns_) c->insertEmpty(std::size_t(std::max(storedRow, 0)));
}

template <typename Put>
int cXGrid::insertRowCommon(int column, int row, int family, Put put) {
    if (!validColumn(column) || row < 0 || row > rowCount_) return -1;
    Column* c = columnAt(column);
    if (c == nullptr || !KindInFamily(c->kind, family)) return -1;
    if (style_ & GS_VIRTUAL) {
        if (inCache(row)) {
            const std::size_t at = std::size_t(row - cacheFirst_);
            std::vector<CacheCell> cells(cache_.empty() ? std::size_t(std::max(columnCount_, 1)) : cache_[0].size());
            if (std::size_t(column) < cells.size()) put(&cells[std::size_t(column)], nullptr, 0);
            cache_.insert(cache_.begin() + std::ptrdiff_t(at), std::move(cells));
            cache_.pop_back();
        }
    } else {
        int stored = row;
        if (sortColumn_ != -1) {
            stored = rowCount_;
            rowOrder_.insert(rowOrder_.begin() + row, stored);
        }
        insertStoredRow(stored);
        put(nullptr, c, std::size_t(stored));
    }
    setRowCount(rowCount_ + 1, row);
    if ((style_ & GS_ROWSELECT) && currentRow_ >= row && rowCount_ > 1) ++currentRow_;
    recalcLayout();
    const RECT r = getRowRect(row);
    if (r.top >= 0 && isCreated()) {
        RECT area{0, r.top, clientWidth(), clientHeight()};
        scrollWindowEx(0, r.bottom - r.top, &area, &area, 0, nullptr, SW_INVALIDATE);
        redrawRow(row);
    }
    return row;
}

int cXGrid::insertRowText(int column, int row, const char* value, int userData) {
    if (value == nullptr) return -1;
    return insertRowCommon(column, row, kFamilyText, [&](CacheCell* cell, Column* c, std::size_t stored) {
        if (cell != nullptr) {
            cell->text = value;
            cell->userData = userData;
            return;
        }
        c->texts[stored] = value;
        c->user[stored] = userData;
    });
}

int cXGrid::insertRowLong(int column, int row, int value, int userData) {
    return insertRowCommon(column, row, kFamilyLong, [&](CacheCell* cell, Column* c, std::size_t stored) {
        if (cell != nullptr) {
            cell->longValue = value;
            cell->userData = userData;
            return;
        }
        c->longs[stored] = value;
        c->user[stored] = userData;
    });
}

int cXGrid::insertRowDouble(int column, int row, double value, int userData) {
    return insertRowCommon(column, row, kFamilyDouble, [&](CacheCell* cell, Column* c, std::size_t stored) {
        if (cell != nullptr) {
            cell->doubleValue = value;
            cell->userData = userData;
            return;
        }
        c->doubles[stored] = value;
        c->user[stored] = userData;
    });
}

int cXGrid::appendRowText(int column, const char* value, int userData) {
    return insertRowText(column, rowCount_, value, userData);
}
int cXGrid::appendRowLong(int column, int value, int userData) {
    return insertRowLong(column, rowCount_, value, userData);
}
int cXGrid::appendRowDouble(int column, double value, int userData) {
    return insertRowDouble(column, rowCount_, value, userData);
}

void cXGrid::deleteRow(int row) {
    if (!validRow(row)) return;
    if (editOpen() && editRow_ == row) endEdit(false);
    const int stored = toStoredRow(row);
    const RECT before = getRowRect(row);
    if (style_ & GS_VIRTUAL) {
        if (inCache(row)) {
            cache_.erase(cache_.begin() + (row - cacheFirst_));
            if (--cacheLast_ < cacheFirst_) cacheFirst_ = cacheLast_ = -1;
        }
    } else {
        for (auto& c : columns_) c->erase(std::size_t(stored));
    }
    const bool wasVisible = (style_ & GS_HIDING) ? visibleRows_.test(row) : true;
    setRowCount(rowCount_ - 1, row);
    if (currentRow_ >= rowCount_) currentRow_ = std::max(rowCount_ - 1, 0);
    if (sortColumn_ != -1 && !(style_ & GS_VIRTUAL)) {
        rowOrder_.erase(rowOrder_.begin() + row);
        for (int& s : rowOrder_) {
            if (s > stored) --s;
        }
    }
    if (!wasVisible) return;
    recalcLayout();
    if (!isCreated()) return;
    if (rowCount_ == 0) {
        RECT below{0, headerHeight(), clientWidth(), clientHeight()};
        redrawNow(&below);
    } else if (before.top >= 0) {
        RECT area{0, before.top, clientWidth(), clientHeight()};
        scrollWindowEx(0, -(before.bottom - before.top), &area, &area, 0, nullptr, SW_INVALIDATE);
        RECT strip{0, clientHeight() - (before.bottom - before.top), clientWidth(), clientHeight()};
        redrawNow(&strip);
    }
}

void cXGrid::removeAllRows() {
    endEdit(false);
    if (!(style_ & GS_VIRTUAL)) {
        for (auto& c : columns_) c->clearCells();
        sortColumn_ = -1;
        rowOrder_.clear();
    }
    setRowCount(0, -1);
    currentRow_ = 0;
    clearCache();
    recalcLayout();
    repaint();
}

int cXGrid::toStoredRow(int row) const {
    if (sortColumn_ == -1) return row;
    if (!validRow(row) || std::size_t(row) >= rowOrder_.size()) return -1;
    return rowOrder_[std::size_t(row)];
}

int cXGrid::toDisplayRow(int storedRow) const {
    if (sortColumn_ == -1) return storedRow;
    if (!validRow(storedRow)) return -1;
    for (std::size_t i = 0; i < rowOrder_.size(); ++i) {
        if (rowOrder_[i] == storedRow) return int(i);
    }
    return -1;
}

void cXGrid::sortByColumn(int column) {
    if (style_ & GS_VIRTUAL) return;
    endEdit(true);
    const int rememberedRow = toStoredRow(currentRow_);
    if (!propertyColumn(column)) {
        sortColumn_ = -1;
        rowOrder_.clear();
        clearCache();
        repaint();
        return;
    }
    // Visibility follows the stored rows to their new positions.
    std::vector<char> visibleByStored;
    if (style_ & GS_HIDING) {
        visibleByStored.resize(std::size_t(rowCount_));
        for (int r = 0; r < rowCount_; ++r) visibleByStored[std::size_t(toStoredRow(r))] = visibleRows_.test(r);
    }
    const Column* c = columnAt(column);
    std::vector<int> order(static_cast<std::size_t>(rowCount_));
    // Among equal values a later stored row comes first.
    for (int i = 0; i < rowCount_; ++i) order[std::size_t(i)] = rowCount_ - 1 - i;
    switch (c->family()) {
        case kFamilyText:
            std::stable_sort(order.begin(), order.end(), [c](int a, int b) {
                return compareNoCase(c->texts[std::size_t(a)].c_str(), c->texts[std::size_t(b)].c_str()) < 0;
            });
            break;
        case kFamilyLong:
            std::stable_sort(order.begin(), order.end(),
                             [c](int a, int b) { return c->longs[std::size_t(a)] < c->longs[std::size_t(b)]; });
            break;
        default:
            std::stable_sort(order.begin(), order.end(), [c](int a, int b) {
                const double x = c->doubles[std::size_t(a)], y = c->doubles[std::size_t(b)];
                if (std::isnan(x) || std::isnan(y)) return std::isnan(x) && !std::isnan(y);
                return x < y;
            });
            break;
    }
    rowOrder_ = std::move(order);
    sortColumn_ = column;
    if (style_ & GS_HIDING) {
        visibleRows_.resize(rowCount_);
        for (int r = 0; r < rowCount_; ++r) visibleRows_.set(r, visibleByStored[std::size_t(rowOrder_[std::size_t(r)])]);
    }
    clearCache();
    if (!(style_ & GS_FIXEDHEIGHT)) recalcLayout();
    if (rememberedRow >= 0) setCurrentCell(currentColumn_, toDisplayRow(rememberedRow));
    repaint();
}

void cXGrid::moveColumn(int from, int to) {
    if (from == to || !propertyColumn(from) || !propertyColumn(to)) return;
    const int sortDescriptor = sortColumn_ >= 0 ? columnOrder_[std::size_t(sortColumn_)] : -1;
    std::vector<int> visibleDescriptors;
    if (style_ & GS_HIDING) {
        for (int p = 0; p < columnCount_; ++p) {
            if (visibleColumns_.test(p)) visibleDescriptors.push_back(columnOrder_[std::size_t(p)]);
        }
    }
    const int moved = columnOrder_[std::size_t(from)];
    columnOrder_.erase(columnOrder_.begin() + from);
    columnOrder_.insert(columnOrder_.begin() + to, moved);
    auto positionOf = [this](int descriptor) {
        for (int p = 0; p < columnCount_; ++p) {
            if (columnOrder_[std::size_t(p)] == descriptor) return p;
        }
        return -1;
    };
    if (sortDescriptor >= 0) sortColumn_ = positionOf(sortDescriptor);
    if (style_ & GS_HIDING) {
        visibleColumns_.resize(columnCount_);
        for (int d : visibleDescriptors) visibleColumns_.set(positionOf(d), true);
    }
    clearCache();
    recalcLayout();
    repaint();
}

// ---------------------------------------------------------------------------
// Hiding
// ---------------------------------------------------------------------------
int cXGrid::columnAtPosition(int position) const {
    return (style_ & GS_HIDING) ? visibleColumns_.nthSet(position) : position;
}

int cXGrid::rowAtPosition(int position) const {
    return (style_ & GS_HIDING) ? visibleRows_.nthSet(position) : position;
}

bool cXGrid::isColumnVisible(int column) const {
    if (!(style_ & GS_HIDING)) return true;
    return column >= 0 && column < columnCount_ && visibleColumns_.test(column);
}

bool cXGrid::isRowVisible(int row) const {
    if (!(style_ & GS_HIDING)) return true;
    return row >= 0 && row < rowCount_ && visibleRows_.test(row);
}

int cXGrid::getVisibleColumnCount() const { return visibleColumns_.count(); }
int cXGrid::getVisibleRowCount() const { return visibleRows_.count(); }

int cXGrid::visibleColumnTotal() const {
    if (columnCount_ == 0) return 1;
    return (style_ & GS_HIDING) ? visibleColumns_.count() : columnCount_;
}

int cXGrid::visibleRowTotal() const { return (style_ & GS_HIDING) ? visibleRows_.count() : rowCount_; }

bool cXGrid::setColumnVisible(int column, bool visible) {
    if (!(style_ & GS_HIDING) || column < 0 || column >= columnCount_) return false;
    if (visibleColumns_.test(column) == visible) return true;
    visibleColumns_.set(column, visible);
    recalcLayout();
    repaint();
    return true;
}

bool cXGrid::setRowVisible(int row, bool visible) {
    if (!(style_ & GS_HIDING) || row < -1 || row >= rowCount_) return false;
    if (row == -1) {
        visibleRows_.resize(rowCount_);
        if (visible) visibleRows_.setFirst(rowCount_);
        recalcLayout();
        repaint();
        return true;
    }
    if (visibleRows_.test(row) == visible) return true;
    RECT before = getRowRect(row);
    visibleRows_.set(row, visible);
    recalcLayout();
    if (isCreated()) {
        RECT r = visible ? getRowRect(row) : before;
        if (r.top >= 0) {
            const int h = r.bottom - r.top;
            RECT area{0, r.top, clientWidth(), clientHeight()};
            scrollWindowEx(0, visible ? h : -h, &area, &area, 0, nullptr, SW_INVALIDATE);
            RECT uncovered = visible ? r : RECT{0, clientHeight() - h, clientWidth(), clientHeight()};
            redrawNow(&uncovered);
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Searching and export
// ---------------------------------------------------------------------------
namespace {

bool TextMatches(const char* cell, const char* text, bool prefix) {
    if (prefix) return compareNoCaseN(text, cell, int(std::strlen(text))) == 0;
    return compareNoCase(cell, text) == 0;
}

}  // namespace

int cXGrid::findRowByText(int column, const char* text, bool prefix) {
    if (!validColumn(column) || text == nullptr) return -1;
    const Column* c = columnAt(column);
    if (style_ & GS_VIRTUAL) {
        for (int r = 0; r < rowCount_; ++r) {
            GridCellValue v;
            try {
                v = getCellValue(column, r, true);
            } catch (int) {
                return -1;
            }
            if (v.kind != kCellText) return -1;
            if (TextMatches(v.text.c_str(), text, prefix)) return r;
        }
        return -1;
    }
    for (int r = 0; r < rowCount_; ++r) {
        const std::size_t s = std::size_t(toStoredRow(r));
        StringBuffer cell;
        switch (c->kind) {
            case kCellText: cell = c->texts[s].c_str(); break;
            case kCellLong:
            case kCellState: cell.format("%d", int(c->longs[s])); break;
            case kCellDouble: cell.format("%g", c->doubles[s]); break;
            default: cell = ""; break;
        }
        if (TextMatches(cell.c_str(), text, prefix)) return r;
    }
    return -1;
}

int cXGrid::findRowByLong(int column, int value, bool prefix) {
    if (!validColumn(column)) return -1;
    const Column* c = columnAt(column);
    if (c->kind != kCellLong && c->kind != kCellState) return -1;
    char wanted[16];
    std::snprintf(wanted, sizeof wanted, "%d", value);
    for (int r = 0; r < rowCount_; ++r) {
        int cell = 0;
        if (style_ & GS_VIRTUAL) {
            try {
                cell = getCellValue(column, r, false).longValue;
            } catch (int) {
                return -1;
            }
        } else {
            cell = c->longs[std::size_t(toStoredRow(r))];
        }
        if (!prefix) {
            if (cell == value) return r;
            continue;
        }
        char text[16];
        std::snprintf(text, sizeof text, "%d", cell);
        if (std::strncmp(text, wanted, std::strlen(wanted)) == 0) return r;
    }
    return -1;
}

int cXGrid::findRowFrom(int column, int startRow, const char* text, bool substring, bool caseSensitive) {
    if (!validColumn(column) || text == nullptr) return -1;
    const std::size_t n = std::strlen(text);
    for (int r = std::max(startRow, 0); r < rowCount_; ++r) {
        const StringBuffer cell = getCellDisplayText(column, r);
        if (!substring) {
            const int cmp = caseSensitive ? std::strcmp(cell.c_str(), text) : strcasecmp(cell.c_str(), text);
            if (cmp == 0) return r;
            continue;
        }
        for (int offset = 0; offset + int(n) <= cell.length(); ++offset) {
            const char* at = cell.c_str() + offset;
            const int cmp = caseSensitive ? std::strncmp(at, text, n) : strncasecmp(at, text, n);
            if (cmp == 0) return r;
        }
    }
    return -1;
}

ValueArray* cXGrid::getColumnValues(int column) {
    if (!validColumn(column)) return nullptr;
    const Column* c = columnAt(column);
    const int family = c->family();
    ValueArray* out = family == kFamilyText ? static_cast<ValueArray*>(new StringPoolArray)
                      : family == kFamilyLong ? static_cast<ValueArray*>(new LongArray)
                                              : static_cast<ValueArray*>(new DoubleArray);
    for (int r = 0; r < rowCount_; ++r) {
        GridCellValue v;
        if (style_ & GS_VIRTUAL) {
            if (!readCachedCell(column, r, &v)) continue;
        } else if (!readStoredCell(column, r, &v)) {
            continue;
        }
        switch (family) {
            case kFamilyText: out->add(v.text.c_str()); break;
            case kFamilyLong: out->add(&v.longValue); break;
            default: out->add(&v.doubleValue); break;
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// Virtual mode
// ---------------------------------------------------------------------------
void cXGrid::rebuildCache() {
    cache_.clear();
    cacheFirst_ = cacheLast_ = -1;
}

void cXGrid::clearCache() {
    if (!(style_ & GS_VIRTUAL)) return;
    cache_.clear();
    cacheFirst_ = cacheLast_ = -1;
}

void cXGrid::loadCache(int first, int last) {
    if (!(style_ & GS_VIRTUAL) || rowCount_ <= 0) return;
    first = std::max(first, 0);
    last = std::min(last, rowCount_ - 1);
    if (last < first) return;
    cache_.assign(std::size_t(last - first + 1), std::vector<CacheCell>(std::size_t(std::max(columnCount_, 1))));
    cacheFirst_ = first;
    cacheLast_ = last;
    notifyOwner(GN_CACHELOADING, first, last);
    for (int r = first; r <= last; ++r) loadCachedRow(r);
    notifyOwner(GN_CACHELOADED, first, last);
}

void cXGrid::loadCachedRow(int row) {
    if (!inCache(row)) return;
    const int positions = std::max(columnCount_, 1);
    std::vector<CacheCell> cells(static_cast<std::size_t>(positions));
    for (int p = 0; p < positions; ++p) {
        GridCellValue v;
        if (fetchCell(p, row, &v)) {
            CacheCell& cell = cells[std::size_t(p)];
            cell.text = v.text.c_str();
            cell.longValue = v.longValue;
            cell.doubleValue = v.doubleValue;
            cell.userData = v.userData;
        }
    }
    // The owner may have cleared the cache while answering.
    if (inCache(row)) cache_[std::size_t(row - cacheFirst_)] = std::move(cells);
}

bool cXGrid::readCachedCell(int column, int row, GridCellValue* value) {
    if (!validCell(column, row) || value == nullptr) return false;
    const Column* c = columnAt(column);
    if (!inCache(row)) {
        clearCache();
        loadCache(row - cacheRadius_, row + cacheRadius_);
    }
    if (!inCache(row)) return false;
    const std::vector<CacheCell>& cells = cache_[std::size_t(row - cacheFirst_)];
    if (std::size_t(column) >= cells.size()) return false;
    const CacheCell& cell = cells[std::size_t(column)];
    value->kind = c->kind;
    value->userData = cell.userData;
    switch (c->family()) {
        case kFamilyText: value->text = cell.text.c_str(); break;
        case kFamilyLong: value->longValue = cell.longValue; break;
        default: value->doubleValue = cell.doubleValue; break;
    }
    return true;
}

bool cXGrid::fetchCell(int column, int row, GridCellValue* value) {
    if (!validCell(column, row) || value == nullptr) return false;
    const Column* c = columnAt(column);
    VARIANT v;
    VariantInit(&v);
    int userData = 0;
    const int answer = notifyOwner(GN_CELLVALUE, column, row, std::intptr_t(&v), 0, nullptr, &userData);
    bool ok = false;
    if (answer == 1) {
        ok = true;
        value->kind = c->kind;
        value->userData = userData;
        VARIANT converted;
        VariantInit(&converted);
        switch (c->family()) {
            case kFamilyText:
                if (v.vt == VT_BSTR) value->text.assignWide(v.bstrVal);
                else value->text = "";
                break;
            case kFamilyLong:
                value->longValue = SUCCEEDED(VariantChangeType(&converted, &v, 0, VT_I4)) ? converted.lVal : 0;
                break;
            default:
                value->doubleValue = SUCCEEDED(VariantChangeType(&converted, &v, 0, VT_R8)) ? converted.dblVal : 0.0;
                break;
        }
        VariantClear(&converted);
    }
    VariantClear(&v);
    return ok;
}

void cXGrid::refreshCachedRow(int row) {
    if ((style_ & GS_VIRTUAL) && inCache(row)) {
        loadCachedRow(row);
        invalidateRow(row);
    }
}

void cXGrid::setCacheRadius(int rows) {
    cacheRadius_ = rows > 0 ? rows : 50;
    clearCache();
}

int cXGrid::dataChanged() {
    endEdit(false);
    clearCache();
    if (style_ & GS_VIRTUAL) {
        int count = 0;
        const int answer = notifyOwner(GN_ROWCOUNT, -1, -1, 0, 0, &count);
        setRowCount(answer != 0 ? std::max(count, 0) : 0, -1);
        if (currentRow_ >= rowCount_) currentRow_ = std::max(rowCount_ - 1, 0);
    }
    recalcLayout();
    repaint();
    return notifyOwner(GN_RELOADED, 0, 0);
}

int cXGrid::refresh() {
    clearCache();
    recalcLayout();
    repaint();
    return notifyOwner(GN_RELOADED, -1, -1);
}

void cXGrid::setTextExtent(int pixels) {
    textExtent_ = pixels;
    recalcLayout();
}

// ---------------------------------------------------------------------------
// Notifications
// ---------------------------------------------------------------------------
int cXGrid::notifyOwner(int code, int column, int row, std::intptr_t pointer, int detail10, int* answer10,
                        int* answer9, int keyState, int detail2) {
    ToolkitEvent e(this, TE_NOTIFY, getWindow());
    e.detail5 = code;
    e.detail2 = detail2;
    e.detail3 = e.detail6 = column;
    e.detail1 = row;
    e.detail7 = row;
    e.detail8 = pointer;
    e.detail10 = detail10;
    e.keyState = keyState;
    const int result = processEvent(&e);
    if (answer10 != nullptr) *answer10 = e.detail10;
    if (answer9 != nullptr) *answer9 = e.detail9;
    return result;
}

int cXGrid::sendGridEvent(ToolkitEvent* event) {
    if (event == nullptr) return 0;
    if (event->type != TE_NOTIFY) return processEvent(event);
    eventCode_ = event->detail5;
    eventColumn_ = event->detail3;
    eventRow_ = event->detail1;
    const int result = processEvent(event);
    eventCode_ = 0;
    eventColumn_ = eventRow_ = -1;
    return result;
}

int cXGrid::actionEvent(int row, int column, int doubleClick, int rightButton, int keyState, int* vetoDetail5) {
    ToolkitEvent e(this, TE_ACTION, getWindow());
    e.detail1 = row;
    e.detail3 = column;
    e.detail2 = doubleClick;
    e.detail4 = rightButton;
    e.detail5 = 1;
    e.keyState = keyState;
    const int result = processEvent(&e);
    if (vetoDetail5 != nullptr) *vetoDetail5 = e.detail5;
    return result;
}

}  // namespace toolkit
