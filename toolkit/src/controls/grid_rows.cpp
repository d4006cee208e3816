// The grid's rows: insertion, deletion and order, hiding, searches and
// export, the virtual-mode row cache, and the notifications to the owner.
//
// While sorted, rowOrder_ maps display positions to stored rows.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/oleauto.h"
#include "platform/owners.h"
#include "toolkit/grid.h"
#include "grid_internal.h"

using namespace toolkit::base;

namespace toolkit {

// ---------------------------------------------------------------------------
// Rows
// ---------------------------------------------------------------------------
void cXGrid::setRowCount(int count, int position) {
    const int old = rowCount_;
    // Without a position rows come or go at the end: a shrinking count drops
    // the bits of the rows past the new end.
    if (position < 0) position = std::min(old, count);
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
    // The rows after the position moved: so does everything that names a
    // row by its position.  In a grid that had no rows the first row
    // becomes current.
    if (count != old) rowsShifted(position, count - old);
    if (old <= 0 && count > 0) currentRow_ = 0;
}

void cXGrid::insertStoredRow(int storedRow) {
    for (auto& c : columns_) c->insertEmpty(std::size_t(std::max(storedRow, 0)));
}

template <typename Put>
int cXGrid::insertRowCommon(int column, int row, int family, Put put) {
    if (!validColumn(column) || row < 0 || row > rowCount_) return -1;
    Column* c = columnAt(column);
    if (c == nullptr || !KindInFamily(c->kind, family)) return -1;
    // The row is answered where it is when the grid has finished: drawing it
    // at once may call the owner, who may move it.
    Followed inserted(this, column, -1);
    {
        const Entry entry(this);
        insertRowNow(column, row, c, put);
        inserted.spot.set(column, row);
    }
    if (!inserted.alive()) return -1;
    return inserted.spot.rowGone ? -1 : inserted.spot.row;
}

template <typename Put>
void cXGrid::insertRowNow(int column, int row, Column* c, Put put) {
    if (style_ & GS_VIRTUAL) {
        if (row < cacheFirst_ && cacheFirst_ >= 0) {
            // The cached rows move down with the rows above them.
            ++cacheFirst_;
            ++cacheLast_;
        } else if (inCache(row)) {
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
    // An appended row never lies above the first row shown (the position
    // is a shown row): no need to count the rows before it.
    const bool above = row < rowCount_ && positionOfRow(row) < verticalPosition();
    // Every position follows its row: the current row, an open edit, a
    // commit the owner is being told of.
    setRowCount(rowCount_ + 1, row);
    const int position = verticalPosition();
    recalcLayout();
    showInsertedRow(row, above || position != verticalPosition());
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
    const Entry entry(this);
    if (editOpen() && edit_.row == row) {
        // The owner hears the edit of the row cancelled, and may discard the
        // row itself while it is told: the row is deleted once.
            Followed target(this, 0, row);
        endEditNow(false);
        if (!entry.alive() || target.spot.rowGone || !validRow(target.spot.row)) return;
        row = target.spot.row;
    }
    const int stored = toStoredRow(row);
    const RECT before = getRowRect(row);
    const bool above = isRowVisible(row) && positionOfRow(row) < verticalPosition();
    if (style_ & GS_VIRTUAL) {
        if (inCache(row)) {
            cache_.erase(cache_.begin() + (row - cacheFirst_));
            if (--cacheLast_ < cacheFirst_) cacheFirst_ = cacheLast_ = -1;
        } else if (cacheFirst_ > row) {
            // The cached rows move up with the rows above them.
            --cacheFirst_;
            --cacheLast_;
        }
    } else {
        for (auto& c : columns_) c->erase(std::size_t(stored));
    }
    const bool wasVisible = (style_ & GS_HIDING) ? visibleRows_.test(row) : true;
    setRowCount(rowCount_ - 1, row);
    // Without rows no row is current.
    if (currentRow_ >= rowCount_) currentRow_ = rowCount_ - 1;
    if (sortColumn_ != -1 && !(style_ & GS_VIRTUAL)) {
        rowOrder_.erase(rowOrder_.begin() + row);
        for (int& s : rowOrder_) {
            if (s > stored) --s;
        }
    }
    if (!wasVisible) return;
    const int position = verticalPosition();
    recalcLayout();
    // Rows scrolled in from above when the last ones went: all of them moved.
    showDeletedRow(before, above || position != verticalPosition());
}

void cXGrid::removeAllRows() {
    const Entry entry(this);
    // Rows the owner adds while told of the cancel come after this call:
    // they stay.
    NewRows added(this);
    endEditNow(false);
    if (!entry.alive()) return;
    if (!added.rows.empty()) {
        removeAllRowsBut(added.rows);
        return;
    }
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

void cXGrid::removeAllRowsBut(const std::vector<int>& keep) {
    const Entry entry(this);
    for (int row = rowCount_ - 1; row >= 0 && entry.alive(); --row) {
        if (std::binary_search(keep.begin(), keep.end(), row)) continue;
        deleteRow(row);
    }
    if (!entry.alive()) return;
    clearCache();
    recalcLayout();
    repaint();
}

int cXGrid::nextShownRow(int from, int step) const {
    for (int r = from + step; validRow(r); r += step) {
        if (isRowVisible(r)) return r;
    }
    return from;
}

int cXGrid::nextShownColumn(int from, int step) const {
    for (int c = from + step; validColumn(c); c += step) {
        if (columnCount_ == 0 || isColumnVisible(c)) return c;
    }
    return from;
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
    const Entry entry(this);
    endEditNow(true);
    if (!entry.alive()) return;
    const bool hadCurrent = validRow(currentRow_);
    // Where each display row's stored row stood, to move everything that
    // names a row with it; visibility follows the stored rows too.
    std::vector<int> storedOf(static_cast<std::size_t>(rowCount_));
    for (int r = 0; r < rowCount_; ++r) storedOf[std::size_t(r)] = toStoredRow(r);
    std::vector<char> visibleByStored;
    if (style_ & GS_HIDING) {
        visibleByStored.resize(std::size_t(rowCount_));
        for (int r = 0; r < rowCount_; ++r) visibleByStored[std::size_t(storedOf[std::size_t(r)])] = visibleRows_.test(r);
    }
    const bool sorting = propertyColumn(column);
    if (sorting) {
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
    } else {
        sortColumn_ = -1;
        rowOrder_.clear();
    }
    std::vector<int> displayOf(static_cast<std::size_t>(rowCount_));
    for (int r = 0; r < rowCount_; ++r) displayOf[std::size_t(toStoredRow(r))] = r;
    std::vector<int> newOfOld(static_cast<std::size_t>(rowCount_));
    for (int r = 0; r < rowCount_; ++r) newOfOld[std::size_t(r)] = displayOf[std::size_t(storedOf[std::size_t(r)])];
    rowsReordered(newOfOld);
    if (style_ & GS_HIDING) {
        visibleRows_.resize(rowCount_);
        for (int r = 0; r < rowCount_; ++r) visibleRows_.set(r, visibleByStored[std::size_t(toStoredRow(r))]);
    }
    clearCache();
    if (!sorting) {
        repaint();
        return;
    }
    if (!(style_ & GS_FIXEDHEIGHT)) recalcLayout();
    if (hadCurrent) setCurrentCell(currentColumn_, currentRow_);
    repaint();
}

void cXGrid::moveColumn(int from, int to) {
    if (from == to || !propertyColumn(from) || !propertyColumn(to)) return;
    const Entry entry(this);
    const int sortDescriptor = sortColumn_ >= 0 ? columnOrder_[std::size_t(sortColumn_)] : -1;
    std::vector<int> visibleDescriptors;
    if (style_ & GS_HIDING) {
        for (int p = 0; p < columnCount_; ++p) {
            if (visibleColumns_.test(p)) visibleDescriptors.push_back(columnOrder_[std::size_t(p)]);
        }
    }
    const std::vector<int> before = columnOrder_;
    const int moved = columnOrder_[std::size_t(from)];
    columnOrder_.erase(columnOrder_.begin() + from);
    columnOrder_.insert(columnOrder_.begin() + to, moved);
    auto positionOf = [this](int descriptor) {
        for (int p = 0; p < columnCount_; ++p) {
            if (columnOrder_[std::size_t(p)] == descriptor) return p;
        }
        return -1;
    };
    // Everything that names a column follows it: the sort column, the
    // current column, an open edit, a commit under way.
    if (sortDescriptor >= 0) sortColumn_ = positionOf(sortDescriptor);
    std::vector<int> newOfOld(before.size());
    for (std::size_t p = 0; p < before.size(); ++p) newOfOld[p] = positionOf(before[p]);
    columnsReordered(newOfOld);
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
    const Entry entry(this);
    visibleColumns_.set(column, visible);
    changed();
    recalcLayout();
    repaint();
    return true;
}

bool cXGrid::setRowVisible(int row, bool visible) {
    if (!(style_ & GS_HIDING) || row < -1 || row >= rowCount_) return false;
    const Entry entry(this);
    if (row == -1) {
        visibleRows_.resize(rowCount_);
        if (visible) visibleRows_.setFirst(rowCount_);
        changed();
        recalcLayout();
        repaint();
        return true;
    }
    if (visibleRows_.test(row) == visible) return true;
    const RECT before = getRowRect(row);
    // A row above the first one shown moves every row on screen.
    const bool above = positionOfRow(row) < verticalPosition();
    visibleRows_.set(row, visible);
    changed();
    const int position = verticalPosition();
    recalcLayout();
    showRowVisibility(row, visible, before, above || position != verticalPosition());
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
    if (style_ & GS_VIRTUAL) {
        // The values come from the owner, who may change or delete the grid
        // while it answers.
        const Entry entry(this, Entry::kRead);
        for (int r = 0; r < rowCount_; ++r) {
            const std::optional<GridCellValue> v = getCellValue(column, r, true);
            if (!entry.alive() || !v || v->kind != kCellText) return -1;
            if (TextMatches(v->text.c_str(), text, prefix)) return r;
        }
        return -1;
    }
    const Column* c = columnAt(column);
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
    const int kind = columnAt(column)->kind;
    if (kind != kCellLong && kind != kCellState) return -1;
    const Entry entry(this, Entry::kRead);
    char wanted[16];
    std::snprintf(wanted, sizeof wanted, "%d", value);
    for (int r = 0; r < rowCount_; ++r) {
        int cell = 0;
        if (style_ & GS_VIRTUAL) {
            const std::optional<GridCellValue> v = getCellValue(column, r, false);
            if (!entry.alive() || !v) return -1;
            cell = v->longValue;
        } else {
            cell = columnAt(column)->longs[std::size_t(toStoredRow(r))];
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
    const Entry entry(this, Entry::kRead);
    const std::size_t n = std::strlen(text);
    for (int r = std::max(startRow, 0); r < rowCount_; ++r) {
        const StringBuffer cell = getCellDisplayText(column, r);
        if (!entry.alive()) return -1;
        if (!substring) {
            const int cmp = caseSensitive ? std::strcmp(cell.c_str(), text) : compareNoCase(cell.c_str(), text);
            if (cmp == 0) return r;
            continue;
        }
        for (int offset = 0; offset + int(n) <= cell.length(); ++offset) {
            const char* at = cell.c_str() + offset;
            const int cmp = caseSensitive ? std::strncmp(at, text, n) : compareNoCaseN(text, at, int(n));
            if (cmp == 0) return r;
        }
    }
    return -1;
}

ValueArray* cXGrid::getColumnValues(int column) {
    if (!validColumn(column)) return nullptr;
    const int family = columnAt(column)->family();
    ValueArray* out = family == kFamilyText ? static_cast<ValueArray*>(new StringPoolArray)
                      : family == kFamilyLong ? static_cast<ValueArray*>(new LongArray)
                                              : static_cast<ValueArray*>(new DoubleArray);
    const Entry entry(this, Entry::kRead);
    for (int r = 0; r < rowCount_; ++r) {
        GridCellValue v;
        if (style_ & GS_VIRTUAL) {
            const bool read = readCachedCell(column, r, &v);
            if (!entry.alive()) return out;
            if (!read || StorageFamily(v.kind) != family) continue;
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
    const Entry entry(this);
    cache_.assign(std::size_t(last - first + 1), std::vector<CacheCell>(std::size_t(std::max(columnCount_, 1))));
    cacheFirst_ = first;
    cacheLast_ = last;
    // The owner may change the rows while it answers: what it answered then
    // belongs to rows that stand elsewhere, so the load stops and the cache
    // is emptied (a reader loads again).
    const std::uint64_t before = generation_;
    if (!tell(GN_CACHELOADING, first, last).alive) return;
    for (int r = first; r <= last && generation_ == before; ++r) {
        loadCachedRow(r);
        if (!entry.alive()) return;
    }
    if (generation_ != before) clearCache();
    tell(GN_CACHELOADED, first, last);
}

void cXGrid::loadCachedRow(int row) {
    if (!inCache(row)) return;
    const int positions = std::max(columnCount_, 1);
    const Entry entry(this);
    // The owner may change the rows while it answers: the row is asked
    // again where it is then, and what was answered for it before is dropped.
    Followed at(this, 0, row);
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (at.spot.rowGone || !inCache(at.spot.row)) return;
        const std::uint64_t before = generation_;
        std::vector<CacheCell> cells(static_cast<std::size_t>(positions));
        for (int p = 0; p < positions && generation_ == before; ++p) {
            GridCellValue v;
            const bool fetched = fetchCell(p, at.spot.row, &v);
            if (!entry.alive()) return;
            if (fetched) {
                CacheCell& cell = cells[std::size_t(p)];
                cell.text = v.text.c_str();
                cell.longValue = v.longValue;
                cell.doubleValue = v.doubleValue;
                cell.userData = v.userData;
            }
        }
        if (generation_ != before) continue;
        // The owner may have cleared the cache while answering.
        if (inCache(at.spot.row) && cells.size() == std::size_t(std::max(columnCount_, 1))) {
            cache_[std::size_t(at.spot.row - cacheFirst_)] = std::move(cells);
        }
        return;
    }
    // An owner that changes the rows each time it is asked: what the cache
    // holds is read again when it is needed.
    clearCache();
}

bool cXGrid::readCachedCell(int column, int row, GridCellValue* value) {
    if (!validCell(column, row) || value == nullptr) return false;
    const Entry entry(this, Entry::kRead);
    for (int attempt = 0; attempt < 3 && !inCache(row); ++attempt) {
        clearCache();
        loadCache(row - cacheRadius_, row + cacheRadius_);
        if (!entry.alive() || !validCell(column, row)) return false;
    }
    if (!inCache(row)) return false;
    const Column* c = columnAt(column);
    const std::vector<CacheCell>& cells = cache_[std::size_t(row - cacheFirst_)];
    if (c == nullptr || std::size_t(column) >= cells.size()) return false;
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
    zl::Variant owned;
    VARIANT& v = *owned.ptr();
    const Answer answer = tell(GN_CELLVALUE, column, row, std::intptr_t(&v));
    // The owner answers as it likes, columns and all.
    if (!answer.alive || !validColumn(column)) return false;
    const Column* c = columnAt(column);
    if (answer.result != 1 || c == nullptr) return false;
    value->kind = c->kind;
    value->userData = answer.detail9;
    zl::Variant converted;
    switch (c->family()) {
        case kFamilyText:
            if (v.vt == VT_BSTR) value->text.assignWide(v.bstrVal);
            else value->text = "";
            break;
        case kFamilyLong:
            value->longValue = SUCCEEDED(VariantChangeType(converted.ptr(), &v, 0, VT_I4)) ? converted.ptr()->lVal : 0;
            break;
        default:
            value->doubleValue =
                SUCCEEDED(VariantChangeType(converted.ptr(), &v, 0, VT_R8)) ? converted.ptr()->dblVal : 0.0;
            break;
    }
    return true;
}

void cXGrid::refreshCachedRow(int row) {
    if ((style_ & GS_VIRTUAL) && inCache(row)) {
        const Entry entry(this);
            // Drawn where the row is once it is loaded.
        Followed at(this, 0, row);
        loadCachedRow(row);
        if (!entry.alive()) return;
        changed();
        if (!at.spot.rowGone) invalidateRow(at.spot.row);
    }
}

void cXGrid::setCacheRadius(int rows) {
    cacheRadius_ = rows > 0 ? rows : 50;
    clearCache();
}

int cXGrid::dataChanged() {
    const Entry entry(this);
    // An open edit stays open: its row is still there unless the owner's
    // new count leaves it out, and then the edit ends with its row.
    clearCache();
    changed();
    if (style_ & GS_VIRTUAL) {
        const Answer a = tell(GN_ROWCOUNT, -1, -1);
        if (!a.alive) return 0;
        setRowCount(a.result != 0 ? std::max(a.detail10, 0) : 0, -1);
    }
    recalcLayout();
    repaint();
    return tell(GN_RELOADED, 0, 0).result;
}

int cXGrid::refresh() {
    const Entry entry(this);
    clearCache();
    changed();
    recalcLayout();
    repaint();
    return tell(GN_RELOADED, -1, -1).result;
}

void cXGrid::setTextExtent(int pixels) {
    const Entry entry(this);
    textExtent_ = pixels;
    changed();
    recalcLayout();
}

}  // namespace toolkit
