// Volume-access object.
#include "rasterdb/VolumeAccess.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/files.h"
#include "platform/oleauto.h"
#include "rasterdb/ErrorsCollection.h"
#include "rasterdb/HcrfFields.h"

using namespace toolkit::base;

namespace rasterdb {

namespace {
// Always returns at least one piece: empty text gives one empty piece, "a;;b" gives "a", "" and
// "b", and a trailing delimiter adds an empty last piece. OpenVolume's check for three pieces
// therefore means exactly two ';' in the entry.
std::vector<std::string> SplitText(const std::string& text, char delimiter) {
    std::vector<std::string> pieces(1);
    for (char c : text) {
        if (c == delimiter) pieces.emplace_back();
        else pieces.back().push_back(c);
    }
    return pieces;
}

// The same comparison must order order_ in OpenVolume and drive the binary search in
// FindCatalogueRow; with two different orderings the search would miss rows that exist.
int Compare(const char* a, const char* b) {
    return std::strcmp(a, b);  // strcmp compares as unsigned char
}
}  // namespace

// Columns are added before the cursor is attached. The reader starts with no error sink; SetEntry
// attaches it again with the errors collection.
VolumeAccess::VolumeAccess() {
    AddCatalogueTableColumns(&table_);
    cursor_.attach(&table_);
    reader_.AttachReader(&cursor_, nullptr);
}

VolumeAccess::~VolumeAccess() {
    if (errors_) errors_->Release();
}

// QueryInterface adds a reference that is dropped at once, so the returned pointer is borrowed and
// valid only while the caller holds unknown. The two casts step through IVolumeAccess so the
// pointer is adjusted to the whole object.
VolumeAccess* VolumeAccess::From(IUnknown* unknown) {
    void* p = nullptr;
    if (!unknown || FAILED(unknown->QueryInterface(IVolumeAccess::iid, &p))) return nullptr;
    auto* v = static_cast<VolumeAccess*>(static_cast<IVolumeAccess*>(p));
    v->Release();  // the caller's reference keeps it alive
    return v;
}

// Errors are dropped without a trace when no collection has been set.
void VolumeAccess::Report(const char* topic, LONG code, const char* info) {
    if (errors_) errors_->AddError(topic, code, info);
}

// Empties the rows and attaches the cursor to the emptied table again. With opened_ false, the
// lookups answer -1 or null until the next successful OpenVolume.
void VolumeAccess::ClearCatalogue() {
    opened_ = false;
    usable_.clear();
    order_.clear();
    cursor_.removeAll();
    cursor_.attach(&table_);
}

// AddRef comes before Release, so passing the current collection again cannot free it. The
// catalogue is cleared, so OpenVolume must run again afterwards.
void VolumeAccess::SetEntry(const char* entryName, ErrorsCollection* errors) {
    if (errors) errors->AddRef();
    if (errors_) errors_->Release();
    errors_ = errors;
    entry_ = entryName ? entryName : "";
    reader_.AttachReader(&cursor_, errors_);
    ClearCatalogue();
}

// With no entry set, builds the same "kind;YYYYMMDD;name" form that OpenVolume parses. Product
// type 1 gives HCRF_A and any other gives HCRF_B. Half a day is added before conversion, so the
// calendar date is taken from midday of the issue day.
std::string VolumeAccess::GetEntryName() const {
    if (!entry_.empty()) return entry_;
    SYSTEMTIME st{};
    VariantTimeToSystemTime(descriptor_.issueDate + 0.5, &st);
    char date[32];
    std::snprintf(date, sizeof date, "%04d%02d%02d", st.wYear, st.wMonth, st.wDay);
    return std::string(descriptor_.productType == 1 ? "HCRF_A" : "HCRF_B") + ";" + date + ";" + descriptor_.name;
}

// Order: clear, reset code tables, read the descriptor, check the entry, read the catalogue, build
// order_ and usable_, then read the code tables. A failure before the code tables aborts the open;
// a code table failure only reports.
HRESULT VolumeAccess::OpenVolume(const char* root) {
    ClearCatalogue();
    for (int t = 1; t <= 6; ++t) {
        codes_[t].reset();
        texts_[t].reset();
    }
    root_ = root ? root : "";
    while (!root_.empty() && root_.back() == '\\') root_.pop_back();
    descriptor_ = {};
    HRESULT hr = reader_.ReadVolumeDescriptor(root_.c_str(), &descriptor_);
    if (FAILED(hr)) {
        Report(kTopicVolume, 0x23, nullptr);
        return hr;
    }
    if (!entry_.empty()) {
        // The entry has the form kind;date;name, and each field must match the descriptor just
        // read.
        const std::vector<std::string> parts = SplitText(entry_, ';');
        if (parts.size() != 3) {
            Report(kTopicVolume, 0x23, entry_.c_str());
            return E_INVALIDARG;
        }
        int kind = EqualsNoCase(parts[0].c_str(), "HCRF_A") ? 1 : EqualsNoCase(parts[0].c_str(), "HCRF_B") ? 2 : 0;
        if (!kind) {
            Report(kTopicVolume, 0x23, entry_.c_str());
            return E_INVALIDARG;
        }
        double date = 0;
        // The date must be exactly 8 characters, and the parsed value must equal issueDate exactly
        // as a double.
        const bool dateOk = parts[1].size() == 8 && ParseDateField(parts[1].data(), 8, &date);
        if (!dateOk || !EqualsNoCase(parts[2].c_str(), descriptor_.name) || kind != descriptor_.productType ||
            date != descriptor_.issueDate) {
            Report(kTopicVolume, ErrorCode(kind == 1, 0x23), entry_.c_str());
            return E_INVALIDARG;
        }
    } else if (descriptor_.productType != 1 && descriptor_.productType != 2) {
        Report(kTopicVolume, 0x23, nullptr);
        return E_INVALIDARG;
    }
    // The same flag is passed to the catalogue and code-table reads and is folded into their error
    // codes.
    const LONG flag = VolumeKindFlag();
    hr = reader_.ReadChartCatalogue(root_.c_str(), flag);
    if (FAILED(hr)) {
        Report(kTopicVolume, ErrorCode(flag, 0x23), entry_.c_str());
        return hr;
    }
    // order_ maps a sorted position to a table row. Example: rows with IDs "B", "A", "B" give
    // order_ {1, 0, 2}; the stable sort keeps duplicate IDs in table order.
    const int idColumn = reader_.Column(ColChartID);
    const int n = table_.rowCount();
    order_.resize(size_t(n));
    for (int i = 0; i < n; ++i) order_[size_t(i)] = i;
    auto idOf = [&](int r) { return static_cast<const char*>(table_.getValue(idColumn, r)); };
    std::stable_sort(order_.begin(), order_.end(), [&](int a, int b) { return Compare(idOf(a), idOf(b)) < 0; });
    // Usable: data on this base volume, or marked "UPDATE".
    usable_.assign(size_t(n), false);
    // usable_ is indexed by sorted position, because GetCatChartDescription(nullptr, p) maps p
    // through order_. For product type 2, only charts marked UPDATE are usable.
    for (int p = 0; p < n; ++p) {
        const CatChartDescription* c = GetCatChartDescription(nullptr, p);
        if (!c) continue;
        usable_[size_t(p)] = EqualsNoCase(c->dataVolume, "UPDATE") ||
                             (descriptor_.productType == 1 && EqualsNoCase(c->dataVolume, descriptor_.name));
    }
    opened_ = true;  // the code tables below answer through the opened object
    // A failed topic t is reported as 0x0B + t and left empty; the open still returns S_OK.
    for (int t = 1; t <= 6; ++t) {
        if (FAILED(reader_.ReadCodeTables(root_.c_str(), t, &codes_[t], &texts_[t], flag))) {
            codes_[t].reset();
            texts_[t].reset();
            Report(kTopicVolume, 0x0B + t, entry_.c_str());
        }
    }
    return S_OK;
}

// Returns a position in order_, not a table row. When IDs repeat, any one matching position may be
// found.
int VolumeAccess::FindCatalogueRow(const char* id) const {
    if (!id || !opened_) return -1;
    const int idColumn = reader_.Column(ColChartID);
    int lo = 0, hi = int(order_.size());
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        const int c = Compare(id, static_cast<const char*>(table_.getValue(idColumn, order_[size_t(mid)])));
        if (c == 0) return mid;
        if (c < 0) hi = mid;
        else lo = mid + 1;
    }
    return -1;
}

// row is a sorted position, and -1 means "search by id". An out-of-range position gives -1 rather
// than reading past order_.
int VolumeAccess::TableRow(const char* id, int row) const {
    if (row == -1) row = FindCatalogueRow(id);
    if (row < 0 || row >= int(order_.size())) return -1;
    return order_[size_t(row)];
}

// The cell holds an object pointer by value, so it is copied out byte by byte. An empty cell or an
// unknown column gives null.
const TableObject* VolumeAccess::CatalogueObject(int column, const char* id, int row) const {
    const int r = TableRow(id, row);
    if (r < 0 || reader_.Column(column) < 0) return nullptr;
    const void* v = table_.getValue(reader_.Column(column), r);
    TableObject* o = nullptr;
    if (v) std::memcpy(&o, v, sizeof o);
    return o;
}

// Appends without clearing the list, in sorted order, so an ID's index in a fresh list equals its
// position. VolumeReport relies on this.
void VolumeAccess::ListCatalogueIDs(StringPoolArray* list) const {
    if (!list) return;
    for (int r : order_) list->add(table_.getValue(reader_.Column(ColChartID), r));
}

const CatChartDescription* VolumeAccess::GetCatChartDescription(const char* id, int row) const {
    auto* a = dynamic_cast<const RecordArray*>(CatalogueObject(ColCatChDescr, id, row));
    return a && a->count() > 0 ? a->item<CatChartDescription>(0) : nullptr;
}

const DoubleArray* VolumeAccess::GetCatChartVertices(const char* id) const {
    return dynamic_cast<const DoubleArray*>(CatalogueObject(ColCatChVertex, id));
}

const RecordArray* VolumeAccess::GetCatNtoMNumbers(const char* id) const {
    return dynamic_cast<const RecordArray*>(CatalogueObject(ColCatChNM, id));
}

// plan is 1-based and must fit both the chart's planCount and the stored array. Example: plan 1
// reads item 0, and plan 0 gives null.
const CatPlanDescription* VolumeAccess::GetCatPlanDescription(const char* id, int plan) const {
    const CatChartDescription* c = GetCatChartDescription(id, -1);
    auto* a = dynamic_cast<const RecordArray*>(CatalogueObject(ColCatPnDescr, id));
    if (!c || !a || plan < 1 || plan > c->planCount || plan > a->count()) return nullptr;
    return a->item<CatPlanDescription>(plan - 1);
}

const DoubleArray* VolumeAccess::GetCatPlanVertices(const char* id, int plan) const {
    const CatChartDescription* c = GetCatChartDescription(id, -1);
    auto* a = dynamic_cast<const OwnedArray*>(CatalogueObject(ColCatPnVertex, id));
    if (!c || !a || plan < 1 || plan > c->planCount || plan > a->count()) return nullptr;
    return a->getAs<DoubleArray>(plan - 1);
}

// Gives -1 both for a missing chart or empty cell and for a stored -1.
LONG VolumeAccess::CatalogueValue(int column, const char* id) const {
    const int r = TableRow(id, -1);
    const void* v = r >= 0 ? table_.getValue(reader_.Column(column), r) : nullptr;
    LONG value = -1;
    if (v) std::memcpy(&value, v, sizeof value);
    return value;
}

LONG VolumeAccess::GetCatCRC32RDF(const char* id) const { return CatalogueValue(ColCatCRC32RDF, id); }

LONG VolumeAccess::GetCatCRC32CIF(const char* id) const { return CatalogueValue(ColCatCRC32CIF, id); }

const LongArray* VolumeAccess::GetTopicCodes(int topic) const {
    return opened_ && topic >= 1 && topic <= 6 ? &codes_[topic] : nullptr;
}

const StringPoolArray* VolumeAccess::GetTopicTexts(int topic) const {
    return opened_ && topic >= 1 && topic <= 6 ? &texts_[topic] : nullptr;
}

// codes_ and texts_ are parallel arrays: the index found in the sorted codes selects the text. An
// unknown code gives an empty string.
std::string VolumeAccess::GetTopicDisplayString(int topic, uint32_t code) const {
    if (!opened_ || topic < 1 || topic > 6) return {};
    const int i = codes_[topic].findSorted(&code);
    const char* t = i >= 0 ? texts_[topic].getAt(i) : nullptr;
    return t ? t : "";
}

// The topic is ignored; the text comes from the code alone.
std::string VolumeAccess::GetTopicShortcutString(int, uint32_t code) const { return CodeText(code); }

int VolumeAccess::IsChartUsable(const char* id, int row) const {
    if (row == -1) row = FindCatalogueRow(id);
    return row >= 0 && row < int(usable_.size()) && usable_[size_t(row)] ? 1 : 0;
}

// Not const because GetChartDataPath may store a computed path in the table.
int VolumeAccess::HasUpdateIndex(const char* id, int row) {
    const std::string base = GetChartDataPath(id, row);
    if (base.empty()) return 0;
    const DWORD a = GetFileAttributesA((base + ".UPI").c_str());
    return a != INVALID_FILE_ATTRIBUTES && a != FILE_ATTRIBUTE_DIRECTORY ? 1 : 0;
}

// A computed path is written into the table, so later calls read it directly. An empty result is
// not stored and is computed again next time.
std::string VolumeAccess::GetChartDataPath(const char* id, int row) {
    const int r = TableRow(id, row);
    if (r < 0) return {};
    const int col = reader_.Column(ColChDataPath);
    const char* have = static_cast<const char*>(table_.getValue(col, r));
    if (have && *have) return have;
    const char* rowId = static_cast<const char*>(table_.getValue(reader_.Column(ColChartID), r));
    const std::string base = HcrfReader::ChartBasePath(root_.c_str(), rowId);
    if (!base.empty()) cursor_.setTextAt(col, r, base.c_str());
    return base;
}

// When the ID is not found, row stays -1 and IsChartUsable rejects it, so order_ is never indexed
// with -1. The loaded flag is set only after success, so a failed load is retried on the next
// call.
HRESULT VolumeAccess::LoadCatalogueHeader(const char* id, int row) {
    if (row == -1) row = FindCatalogueRow(id);
    if (!IsChartUsable(id, row)) return E_ACCESSDENIED;
    const int r = order_[size_t(row)];
    LONG loaded;
    std::memcpy(&loaded, table_.getValue(reader_.Column(ColChHdrLoaded), r), sizeof loaded);
    if (loaded) return S_OK;
    const char* rowId = static_cast<const char*>(table_.getValue(reader_.Column(ColChartID), r));
    const HRESULT hr = reader_.LoadChartHeader(root_.c_str(), rowId, r, VolumeKindFlag());
    if (FAILED(hr)) {
        Report(kTopicDatabaseAccess, ErrorCode(VolumeKindFlag(), 0x1D), rowId);
        return hr;
    }
    cursor_.setLongAt(reader_.Column(ColChHdrLoaded), r, 1);
    return S_OK;
}

// The header record is read from the ChDescr column that LoadChartHeader fills.
const ChartHeaderRecord* VolumeAccess::GetCatalogueHeader(const char* id, int row) {
    if (!opened_ || FAILED(LoadCatalogueHeader(id, row))) return nullptr;
    auto* a = dynamic_cast<const RecordArray*>(CatalogueObject(ColChDescr, id, row));
    return a && a->count() > 0 ? a->item<ChartHeaderRecord>(0) : nullptr;
}

}  // namespace rasterdb
