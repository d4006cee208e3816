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
    // An appended row never lies above the first row shown (the position
    // is a shown row): no need to count the rows before it.
    const bool above = row < rowCount_ && positionOfRow(row) < verticalPosition();
    setRowCount(rowCount_ + 1, row);
    if ((style_ & GS_ROWSELECT) && currentRow_ >= row && rowCount_ > 1) ++currentRow_;
    // An open edit stays with its row.
    trackRows(row, 1);
    recalcLayout();
    showInsertedRow(row, above);
    followEditor();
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
    if (editOpen() && editRow_ == row) {
        const std::shared_ptr<const bool> life = lifeToken();
        endEdit(false);
        if (!*life || !validRow(row)) return;
    }
    const int stored = toStoredRow(row);
    const RECT before = getRowRect(row);
    const bool above = isRowVisible(row) && positionOfRow(row) < verticalPosition();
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
    // Without rows no row is current.
    if (currentRow_ >= rowCount_) currentRow_ = rowCount_ - 1;
    trackRows(row, -1);
    if (sortColumn_ != -1 && !(style_ & GS_VIRTUAL)) {
        rowOrder_.erase(rowOrder_.begin() + row);
        for (int& s : rowOrder_) {
            if (s > stored) --s;
        }
    }
    if (!wasVisible) return;
    recalcLayout();
    showDeletedRow(before, above);
    followEditor();
}

void cXGrid::removeAllRows() {
    const std::shared_ptr<const bool> life = lifeToken();
    endEdit(false);
    if (!*life) return;
    commitRow_ = -1;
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

void cXGrid::trackRows(int row, int n) {
    auto follow = [row, n](int* tracked) {
        if (*tracked < 0 || *tracked < row) return;
        // A deleted row takes its edit (or its commit) with it.
        if (n < 0 && *tracked < row - n) *tracked = -1;
        else *tracked += n;
    };
    if (editOpen()) follow(&editRow_);
    follow(&commitRow_);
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
    const std::shared_ptr<const bool> life = lifeToken();
    endEdit(true);
    if (!*life) return;
    const int rememberedRow = toStoredRow(currentRow_);
    // A commit under way follows its row to the row's new place.
    const int committingStored = commitRow_ >= 0 ? toStoredRow(commitRow_) : -1;
    if (!propertyColumn(column)) {
        sortColumn_ = -1;
        rowOrder_.clear();
        if (committingStored >= 0) commitRow_ = committingStored;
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
    if (committingStored >= 0) commitRow_ = toDisplayRow(committingStored);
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
    const int editDescriptor = editOpen() ? descriptorOf(editColumn_) : -1;
    const int commitDescriptor = commitColumn_ >= 0 ? descriptorOf(commitColumn_) : -1;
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
    // An edit, and a commit under way, follow their column.
    if (editDescriptor >= 0) editColumn_ = positionOf(editDescriptor);
    if (commitDescriptor >= 0) commitColumn_ = positionOf(commitDescriptor);
    if (style_ & GS_HIDING) {
        visibleColumns_.resize(columnCount_);
        for (int d : visibleDescriptors) visibleColumns_.set(positionOf(d), true);
    }
    clearCache();
    recalcLayout();
    repaint();
    followEditor();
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
    followEditor();
    return true;
}

bool cXGrid::setRowVisible(int row, bool visible) {
    if (!(style_ & GS_HIDING) || row < -1 || row >= rowCount_) return false;
    if (row == -1) {
        visibleRows_.resize(rowCount_);
        if (visible) visibleRows_.setFirst(rowCount_);
        recalcLayout();
        repaint();
        followEditor();
        return true;
    }
    if (visibleRows_.test(row) == visible) return true;
    RECT before = getRowRect(row);
    visibleRows_.set(row, visible);
    recalcLayout();
    showRowVisibility(row, visible, before);
    followEditor();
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
            const std::optional<GridCellValue> v = getCellValue(column, r, true);
            if (!v || v->kind != kCellText) return -1;
            if (TextMatches(v->text.c_str(), text, prefix)) return r;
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
            const std::optional<GridCellValue> v = getCellValue(column, r, false);
            if (!v) return -1;
            cell = v->longValue;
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
    // The owner may delete the grid while it answers.
    const std::shared_ptr<const bool> life = lifeToken();
    notifyOwner(GN_CACHELOADING, first, last);
    for (int r = first; r <= last && *life; ++r) loadCachedRow(r);
    if (*life) notifyOwner(GN_CACHELOADED, first, last);
}

void cXGrid::loadCachedRow(int row) {
    if (!inCache(row)) return;
    const int positions = std::max(columnCount_, 1);
    std::vector<CacheCell> cells(static_cast<std::size_t>(positions));
    const std::shared_ptr<const bool> life = lifeToken();
    for (int p = 0; p < positions; ++p) {
        GridCellValue v;
        const bool fetched = fetchCell(p, row, &v);
        if (!*life) return;
        if (fetched) {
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
    if (!inCache(row)) {
        clearCache();
        const std::shared_ptr<const bool> life = lifeToken();
        loadCache(row - cacheRadius_, row + cacheRadius_);
        if (!*life) return false;
    }
    if (!inCache(row) || !validCell(column, row)) return false;
    const Column* c = columnAt(column);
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
    zl::Variant owned;
    VARIANT& v = *owned.ptr();
    int userData = 0;
    const std::shared_ptr<const bool> life = lifeToken();
    const int answer = notifyOwner(GN_CELLVALUE, column, row, std::intptr_t(&v), 0, nullptr, &userData);
    bool ok = false;
    // The owner answers as it likes, columns and all.
    if (!*life || !validColumn(column)) return false;
    const Column* c = columnAt(column);
    if (answer == 1 && c != nullptr) {
        ok = true;
        value->kind = c->kind;
        value->userData = userData;
        zl::Variant converted;
        switch (c->family()) {
            case kFamilyText:
                if (v.vt == VT_BSTR) value->text.assignWide(v.bstrVal);
                else value->text = "";
                break;
            case kFamilyLong:
                value->longValue =
                    SUCCEEDED(VariantChangeType(converted.ptr(), &v, 0, VT_I4)) ? converted.ptr()->lVal : 0;
                break;
            default:
                value->doubleValue =
                    SUCCEEDED(VariantChangeType(converted.ptr(), &v, 0, VT_R8)) ? converted.ptr()->dblVal : 0.0;
                break;
        }
    }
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
    const std::shared_ptr<const bool> life = lifeToken();
    endEdit(false);
    if (!*life) return 0;
    clearCache();
    if (style_ & GS_VIRTUAL) {
        int count = 0;
        const int answer = notifyOwner(GN_ROWCOUNT, -1, -1, 0, 0, &count);
        if (!*life) return 0;
        setRowCount(answer != 0 ? std::max(count, 0) : 0, -1);
        if (currentRow_ >= rowCount_) currentRow_ = std::max(rowCount_ - 1, 0);
        if (commitRow_ >= rowCount_) commitRow_ = -1;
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
    const std::shared_ptr<const bool> life = lifeToken();
    const int result = processEvent(event);
    if (!*life) return result;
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
