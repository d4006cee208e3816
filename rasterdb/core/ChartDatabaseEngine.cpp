// Chart database engine.  The chart table's rows are never moved: order_
// maps positions (ChartID order) to table rows, rebuilt by OpenVolumes.
#include "rasterdb/ChartDatabaseEngine.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>

#include "geokit/geokit.h"
#include "platform/com_call.h"
#include "platform/connpoint.h"
#include "rasterdb/ErrorsCollection.h"
#include "rasterdb/HcrfFields.h"
#include "rasterdb/VolumeAccess.h"

using namespace toolkit::base;

namespace rasterdb {

namespace {
// ResetChartRow leaves these columns untouched: the catalogue data, coverage, location, paths,
// volumes and the reference count. Everything loaded later (plans, palettes, rasters) is cleared
// when a chart's last reference goes.
const int kKeptColumns[] = {ColChartID, ColChartReference, ColCatChDescr, ColCatChVertex, ColCatChNM,
                            ColCatPnDescr, ColCatPnVertex, ColCatCRC32RDF, ColCatCRC32CIF, ColPnCoverage,
                            ColChLocate, ColChDataPath, ColChUpdatePath, ColChDescr, ColUpdateCDIssue,
                            ColChartVolume, ColUpdateVolume};

VolumeAccess* AsVolume(IUnknown* u) { return VolumeAccess::From(u); }
}  // namespace

// A holder whose cover was never built frees nothing. A built cover has its list cleared only when
// it has a first element, and is then deleted.
CoverageHolder::~CoverageHolder() {
    if (cover) {
        if (cover->pFrst) GeoCover__clear(cover);
        delete cover;
    }
}

// --- notification relay and connection point --------------------------------

// The engine's connection-point container: one point for the internal sink
// interface; its reference count is the engine's.
class ChartDatabaseEngine::ConnectionPoint final : public zl::ConnectionPointContainerImpl {
public:
    // One point is registered, for IEngineEventSink. point_ is constructed with this container as
    // its owner.
    explicit ConnectionPoint(ChartDatabaseEngine* owner) : owner_(owner) { AddConnectionPoint(&point_); }
    // Unadvising here means no sink stays connected once the engine deletes the container.
    ~ConnectionPoint() { point_.UnadviseAll(); }
    // Any interface other than the container's own is forwarded to the engine, so both answer as
    // one COM identity.
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IConnectionPointContainer::iid) {
            *ppv = static_cast<IConnectionPointContainer*>(this);
            AddRef();
            return S_OK;
        }
        return owner_->QueryInterface(riid, ppv);
    }
    // Counts go to the engine, so the container lives exactly as long as the engine, and the
    // engine's destructor deletes it.
    ULONG AddRef() override { return owner_->AddRef(); }
    ULONG Release() override { return owner_->Release(); }
    // Calls every sink that answers the sink interface, in advise order.
    template <class F>
    void Fire(F f) {
        // Sinks that don't answer IEngineEventSink are skipped. The reference QueryInterface added
        // is released right after each call.
        point_.ForEachSink([&](IUnknown* sink) {
            void* p = nullptr;
            if (sink && SUCCEEDED(sink->QueryInterface(IEngineEventSink::iid, &p))) {
                auto* s = static_cast<IEngineEventSink*>(p);
                f(s);
                s->Release();
            }
        });
    }

private:
    ChartDatabaseEngine* owner_;
    zl::ConnectionPoint point_{this, IEngineEventSink::iid};
};

// The engine's notification relay.  The errors collection, and any target
// a host hands it instead, is reached through IEnumString's layout alone,
// so that a host's own target needs no interface of this server: Skip(n)
// carries "error n was recorded" and Reset "the database changed" to the
// engine's sinks.  Next and Clone are never called.
class ChartDatabaseEngine::Relay final : public IEnumString {
public:
    explicit Relay(ChartDatabaseEngine* owner) : owner_(owner) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override { return owner_->QueryInterface(riid, ppv); }
    ULONG AddRef() override { return owner_->AddRef(); }
    ULONG Release() override { return owner_->Release(); }
    HRESULT Next(ULONG, LPOLESTR*, ULONG*) override { return E_NOTIMPL; }
    // Each advised sink gets OnError(n), and S_OK is returned whatever the sinks do.
    HRESULT Skip(ULONG n) override {
        return zl::ComCall([&]() -> HRESULT {
            owner_->point_->Fire([&](IEngineEventSink* s) { s->OnError(LONG(n)); });
            return S_OK;
        });
    }
    // A Reset on the relay becomes OnDatabaseChanged(0) on every sink.
    HRESULT Reset() override {
        return zl::ComCall([&]() -> HRESULT {
            owner_->point_->Fire([](IEngineEventSink* s) { s->OnDatabaseChanged(0); });
            return S_OK;
        });
    }
    HRESULT Clone(IEnumString**) override { return E_NOTIMPL; }

private:
    ChartDatabaseEngine* owner_;
};

// --- object --------------------------------------------------------------------

ChartDatabaseEngine::ChartDatabaseEngine(ErrorsCollection* errors) : errors_(errors) {
    // The columns must exist before the cursor is attached and before the reader is attached to
    // that cursor.
    AddChartTableColumns(&table_);
    cursor_.attach(&table_);
    // NAME and VOLUME sit at indices 0 and 1. OpenVolumes and Prepare address them by those
    // numbers.
    volumes_.addColumn(TCT_TEXT, "NAME");
    volumes_.addColumn(TCT_UNKNOWN, "VOLUME");
    volumeCursor_.attach(&volumes_);
    reader_.AttachReader(&cursor_, errors);
    // The engine keeps its own reference to the collection and releases it in the destructor.
    if (errors_) errors_->AddRef();
    // Both helpers point back at the engine and are created last, so the engine is fully built
    // before it can be reached through them.
    relay_ = new Relay(this);
    point_ = new ConnectionPoint(this);
}

ChartDatabaseEngine::~ChartDatabaseEngine() {
    // The tables are emptied first, then the errors reference is released, and then the connection
    // point (which unadvises its sinks) and the relay are deleted.
    ClearEngine();
    if (errors_) errors_->Release();
    delete point_;
    delete relay_;
}

// The relay answers IEnumString and the container answers IConnectionPointContainer; anything else
// gives null. No reference is added here.
void* ChartDatabaseEngine::QueryExtraInterface(REFIID riid) {
    if (riid == IEnumString::iid) return static_cast<IEnumString*>(relay_);
    if (riid == IConnectionPointContainer::iid) return static_cast<IConnectionPointContainer*>(point_);
    return nullptr;
}

// A pointer-sized cell is copied out bytewise. Row -1, which is what a failed Ready returns, gives
// null, so callers pass Ready's result straight in.
TableObject* ChartDatabaseEngine::Object(int column, int tableRow) const {
    const void* v = tableRow >= 0 ? table_.getValue(reader_.Column(column), tableRow) : nullptr;
    TableObject* o = nullptr;
    if (v) std::memcpy(&o, v, sizeof o);
    return o;
}

// As with Object, a negative row or missing cell reads as 0.
LONG ChartDatabaseEngine::Long(int column, int tableRow) const {
    const void* v = tableRow >= 0 ? table_.getValue(reader_.Column(column), tableRow) : nullptr;
    LONG l = 0;
    if (v) std::memcpy(&l, v, sizeof l);
    return l;
}

void ChartDatabaseEngine::SetObject(int column, int tableRow, TableObject* object) {
    // The table takes ownership on success. If the cursor refuses the object, it is deleted so it
    // isn't leaked.
    if (!cursor_.setObjectAt(reader_.Column(column), tableRow, object)) delete object;
}

void ChartDatabaseEngine::SetLong(int column, int tableRow, LONG value) {
    cursor_.setLongAt(reader_.Column(column), tableRow, value);
}

// A position in ID order maps to the row where the chart actually sits. For example, with order_
// {2,0,1}, position 0 maps to row 2. Any out-of-range position, -1 included, gives -1.
int ChartDatabaseEngine::TableRowOf(int position) const {
    return position >= 0 && position < int(order_.size()) ? order_[size_t(position)] : -1;
}

void ChartDatabaseEngine::ClearEngine() {
    cursor_.removeAll();
    cursor_.attach(&table_);
    order_.clear();
    prepared_.clear();
    volumeCursor_.removeAll();
    volumeCursor_.attach(&volumes_);
    // Topics run from 1 to 6, and index 0 of codes_ and texts_ is never used.
    for (int t = 1; t <= 6; ++t) {
        codes_[t].reset();
        texts_[t].reset();
    }
    opened_ = false;
}

// This rebuilds the engine from a cursor with NAME and VOLUME columns. It gathers the volumes,
// locks them, saves reference counts by ID, clears the engine, merges base then update catalogues,
// stores the volumes, sorts order_ and restores the counts.
HRESULT ChartDatabaseEngine::OpenVolumes(RecordCursor* volumes) {
    // Taken engine lock first, then every volume's lock in table order, all
    // held to the end; left engine lock first, then the volume locks in the
    // order they were taken.
    struct Held {
        std::optional<ScopedLock> engine;
        std::vector<std::unique_ptr<ScopedLock>> volumes;
        ~Held() {
            engine.reset();
            for (auto& v : volumes) v.reset();
        }
    } held;
    held.engine.emplace(lock_);
    struct Given {
        std::string name;
        IUnknown* unknown;
        VolumeAccess* volume;
    };
    std::vector<Given> given;
    // A null cursor gives no volumes. The engine is then cleared and reopened empty with S_OK.
    RecordTable* vt = volumes ? volumes->getTable() : nullptr;
    const int nameCol = volumes ? volumes->findColumn("NAME") : -1;
    const int volCol = volumes ? volumes->findColumn("VOLUME") : -1;
    for (int i = 0; vt && i < volumes->rowCount(); ++i) {
        if (!volumes->moveTo(i)) continue;
        IUnknown* u = volCol >= 0 ? volumes->getInterface(volCol) : nullptr;
        // A row without NAME gets an empty name. A row without a volume interface gets null
        // pointers, which later make the whole open fail.
        given.push_back({nameCol >= 0 ? volumes->getText(nameCol).c_str() : "", u, AsVolume(u)});
    }
    for (auto& g : given)
        if (g.volume) held.volumes.push_back(std::make_unique<ScopedLock>(g.volume->GetVolumeLock()));
    // Reference counts are saved by chart ID before the clear, so charts still present after the
    // reopen keep the counts their holders took.
    std::map<std::string, LONG> counts;
    for (int r = 0; r < table_.rowCount(); ++r)
        counts[static_cast<const char*>(table_.getValue(reader_.Column(ColChartID), r))] = Long(ColChartReference, r);
    ClearEngine();
    // Volumes of product type 1 merge before type 2. Because merging skips IDs already present, a
    // chart's row comes from the first volume offering it. Volumes of any other type are stored
    // but never merged.
    for (int pass = 1; pass <= 2; ++pass) {
        for (auto& g : given) {
            // A null volume or one without a descriptor ends the open with E_POINTER. ClearEngine
            // has already run, so the engine is left empty with opened_ false.
            if (!g.volume || !g.volume->GetDescriptor()) return E_POINTER;
            if (g.volume->GetDescriptor()->productType == pass) MergeVolumeCatalogue(g.volume);
        }
    }
    for (auto& g : given) {
        const int r = volumeCursor_.setText(0, g.name.c_str());
        // The table holds its own reference to each volume interface.
        if (g.unknown) g.unknown->AddRef();
        volumeCursor_.setInterfaceAt(1, r, g.unknown);
    }
    const int n = table_.rowCount();
    order_.resize(size_t(n));
    for (int i = 0; i < n; ++i) order_[size_t(i)] = i;
    auto idOf = [&](int r) { return static_cast<const char*>(table_.getValue(reader_.Column(ColChartID), r)); };
    // Rows stay where they were merged, and only order_ is sorted. For example, rows "B","A","C"
    // give order_ {1,0,2}.
    std::sort(order_.begin(), order_.end(), [&](int a, int b) { return std::strcmp(idOf(a), idOf(b)) < 0; });
    // FindChartRow needs the sorted order_, so the counts are restored only after the sort. IDs no
    // longer present are dropped.
    for (const auto& [id, count] : counts) {
        const int p = FindChartRow(id.c_str());
        if (p >= 0) SetLong(ColChartReference, TableRowOf(p), count);
    }
    // Every chart starts as untried (0), so Prepare loads it on first use.
    prepared_.assign(size_t(n), 0);
    opened_ = true;
    return S_OK;
}

HRESULT ChartDatabaseEngine::MergeVolumeCatalogue(VolumeAccess* volume) {
    if (!volume) return E_POINTER;
    ScopedLock engineLock(lock_);
    ScopedLock volumeLock(volume->GetVolumeLock());
    StringPoolArray ids;
    volume->ListCatalogueIDs(&ids);
    const int idCol = reader_.Column(ColChartID);
    // A hash of the IDs present stands in for the linear search (same result).
    std::map<std::string, int> present;
    for (int r = 0; r < table_.rowCount(); ++r) present[static_cast<const char*>(table_.getValue(idCol, r))] = r;
    for (int i = 0; i < ids.count(); ++i) {
        const char* id = ids.getAt(i);
        // Null, unusable and already-present IDs are skipped. A repeated ID within the same volume
        // is skipped too, because present is updated as rows are added.
        if (!id || !volume->IsChartUsable(id, i) || present.count(id)) continue;
        // Setting the ID text on the cursor appends the new row and returns its index. A negative
        // index skips the chart.
        const int r = cursor_.setText(idCol, id);
        if (r < 0) continue;
        present[id] = r;
        // Every other column gets an empty value of its own type, so later reads find a typed
        // cell.
        for (int c = 0; c < ColumnCount; ++c) {
            const int col = reader_.Column(c);
            if (col < 0 || c == ColChartID) continue;
            switch (ChartColumnType(c)) {
            case TCT_TEXT: cursor_.setTextAt(col, r, ""); break;
            case TCT_DOUBLE: cursor_.setDoubleAt(col, r, 0.0); break;
            case TCT_UNKNOWN: cursor_.setInterfaceAt(col, r, nullptr); break;
            case TCT_LONG: cursor_.setLongAt(col, r, 0); break;
            default: cursor_.setObjectAt(col, r, nullptr); break;
            }
        }
    }
    // codes_[t] stays sorted and texts_[t] stays parallel to it. A known code gets its text
    // replaced, so a later volume wins. A new code is inserted at the same index in both arrays.
    // For example, codes {3,7} plus 5 inserts at index 1.
    for (int t = 1; t <= 6; ++t) {
        const LongArray* vc = volume->GetTopicCodes(t);
        const StringPoolArray* vt = volume->GetTopicTexts(t);
        if (!vc || !vt) continue;
        for (int j = 0; j < vc->count(); ++j) {
            const LONG code = vc->getInt(j);
            const char* text = vt->getAt(j);
            const int at = codes_[t].findSorted(&code);
            if (at >= 0) {
                texts_[t].setAt(text ? text : "", at);
            } else {
                const int ins = codes_[t].insertSorted(&code);
                texts_[t].insertAt(text ? text : "", ins);
            }
        }
    }
    return S_OK;
}

// This drops every volume row and clears both volume cells in each chart row. Chart rows, order_
// and prepared_ are kept.
void ChartDatabaseEngine::DetachVolumes() {
    ScopedLock g(lock_);
    volumeCursor_.removeAll();
    volumeCursor_.attach(&volumes_);
    for (int r = 0; r < table_.rowCount(); ++r) {
        cursor_.setInterfaceAt(reader_.Column(ColChartVolume), r, nullptr);
        cursor_.setInterfaceAt(reader_.Column(ColUpdateVolume), r, nullptr);
    }
}

// A binary search over order_ that returns a position, not a table row. For example, with IDs
// "A","B","C" and a search for "B": lo 0, hi 3, mid 1 matches, so it returns 1. A null or absent
// ID gives -1.
int ChartDatabaseEngine::FindChartRow(const char* id) const {
    if (!id) return -1;
    const int idCol = reader_.Column(ColChartID);
    int lo = 0, hi = int(order_.size());
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        const int c = std::strcmp(id, static_cast<const char*>(table_.getValue(idCol, order_[size_t(mid)])));
        if (c == 0) return mid;
        if (c < 0) hi = mid;
        else lo = mid + 1;
    }
    return -1;
}

// The flags ColPnCreated, ColChPalCount and the raster-loaded flags return to 0, so the Ensure
// functions load that data again on next use.
void ChartDatabaseEngine::ResetChartRow(int tableRow) {
    for (int c = 0; c < ColumnCount; ++c) {
        const int col = reader_.Column(c);
        if (col < 0 || std::find(std::begin(kKeptColumns), std::end(kKeptColumns), c) != std::end(kKeptColumns))
            continue;
        switch (ChartColumnType(c)) {
        case TCT_TEXT: cursor_.setTextAt(col, tableRow, ""); break;
        case TCT_DOUBLE: cursor_.setDoubleAt(col, tableRow, 0.0); break;
        case TCT_UNKNOWN: cursor_.setInterfaceAt(col, tableRow, nullptr); break;
        case TCT_LONG: cursor_.setLongAt(col, tableRow, 0); break;
        default: cursor_.setObjectAt(col, tableRow, nullptr); break;
        }
    }
}

// Returns -1 when the engine isn't open or the ID is unknown. Otherwise it returns the new count.
LONG ChartDatabaseEngine::AddRefChart(const char* id) {
    ScopedLock g(lock_);
    const int r = opened_ ? TableRowOf(FindChartRow(id)) : -1;
    if (r < 0) return -1;
    const LONG n = Long(ColChartReference, r) + 1;
    SetLong(ColChartReference, r, n);
    return n;
}

// A count already at 0 stays 0. Going from 1 to 0 returns 0 and clears the chart's loaded data
// through ResetChartRow.
LONG ChartDatabaseEngine::ReleaseChart(const char* id) {
    ScopedLock g(lock_);
    const int r = opened_ ? TableRowOf(FindChartRow(id)) : -1;
    if (r < 0) return -1;
    const LONG old = Long(ColChartReference, r);
    if (old <= 0) return 0;
    SetLong(ColChartReference, r, old - 1);
    if (old == 1) ResetChartRow(r);
    return old - 1;
}

// position is an index into order_. prepared_ is 0 for untried, -1 for failed, and 1 for ready. It
// is set to -1 before any work, so every early false below leaves the chart failed and it is never
// retried until the next OpenVolumes. Callers hold lock_.
bool ChartDatabaseEngine::Prepare(int position) {
    const int r = TableRowOf(position);
    if (r < 0) return false;
    if (prepared_[size_t(position)]) return prepared_[size_t(position)] > 0;
    prepared_[size_t(position)] = -1;
    const std::string id = static_cast<const char*>(table_.getValue(reader_.Column(ColChartID), r));
    // The data volume: the first base volume, else update volume, that offers
    // the chart and whose header of it reads.
    std::vector<VolumeAccess*> vols;
    // Base volumes come first and then update volumes, each in volume-table order. Only volumes
    // with a descriptor are kept, so GetDescriptor below is non-null.
    for (int pass = 1; pass <= 2; ++pass)
        for (int i = 0; i < volumes_.rowCount(); ++i) {
            volumeCursor_.moveTo(i);
            VolumeAccess* v = AsVolume(volumeCursor_.getInterface(1));
            if (v && v->GetDescriptor() && v->GetDescriptor()->productType == pass) vols.push_back(v);
        }
    VolumeAccess* data = nullptr;
    for (VolumeAccess* v : vols) {
        ScopedLock vl(v->GetVolumeLock());
        if (v->IsChartUsable(id.c_str(), -1) && v->GetCatalogueHeader(id.c_str(), -1)) {
            data = v;
            break;
        }
    }
    // No volume offers a readable header, so the chart stays at -1.
    if (!data) return false;
    LONG rdf = 0, cif = 0;
    {
        // One volume lock at a time: the order among volumes then never matters.
        ScopedLock vl(data->GetVolumeLock());
        auto copy = [&](int column) {
            const TableObject* o = data->CatalogueObject(column, id.c_str());
            // Each cell gets its own clone, so the chart table never shares an object with the
            // volume. A missing catalogue object stores null.
            SetObject(column, r, o ? o->clone() : nullptr);
        };
        for (int c : {ColCatChDescr, ColCatChVertex, ColCatChNM, ColCatPnDescr, ColCatPnVertex, ColChDescr}) copy(c);
        rdf = data->GetCatCRC32RDF(id.c_str());
        cif = data->GetCatCRC32CIF(id.c_str());
        // ReportLoad later builds its error codes from this flag.
        SetLong(ColChLocate, r, data->VolumeKindFlag());
        cursor_.setTextAt(reader_.Column(ColChDataPath), r, data->GetChartDataPath(id.c_str(), -1).c_str());
        // This reference belongs to the table cell; the update volume below gets one the same way.
        data->AddRef();
        cursor_.setInterfaceAt(reader_.Column(ColChartVolume), r, data);
    }
    // The update volume: the newest update volume holding an update index of the chart.
    VolumeAccess* update = nullptr;
    for (VolumeAccess* v : vols) {
        // The data volume and every non-update volume are skipped. On equal issue dates the
        // earlier volume in vols is kept.
        if (v == data || v->GetDescriptor()->productType != 2) continue;
        ScopedLock ul(v->GetVolumeLock());
        if (v->FindCatalogueRow(id.c_str()) >= 0 && v->HasUpdateIndex(id.c_str(), -1) &&
            (!update || v->GetDescriptor()->issueDate > update->GetDescriptor()->issueDate))
            update = v;
    }
    // kNoValue stays when no update volume is found.
    cursor_.setDoubleAt(reader_.Column(ColUpdateCDIssue), r, kNoValue);
    if (update) {
        ScopedLock ul(update->GetVolumeLock());
        update->AddRef();
        cursor_.setInterfaceAt(reader_.Column(ColUpdateVolume), r, update);
        cursor_.setTextAt(reader_.Column(ColChUpdatePath), r, update->GetChartDataPath(id.c_str(), -1).c_str());
        cursor_.setDoubleAt(reader_.Column(ColUpdateCDIssue), r, update->GetDescriptor()->issueDate);
        // The update volume's catalogue describes the merged chart.
        rdf = update->GetCatCRC32RDF(id.c_str());
        cif = update->GetCatCRC32CIF(id.c_str());
    }
    SetLong(ColCatCRC32RDF, r, rdf);
    SetLong(ColCatCRC32CIF, r, cif);
    // There are planCount + 1 holders: index 0 is the chart outline and indices 1..planCount are
    // the plans. For example, planCount 3 gives 4 holders. With no chart description, planCount is
    // -1 and no holders are made.
    auto* coverage = new OwnedArray;
    auto* cd = dynamic_cast<RecordArray*>(Object(ColCatChDescr, r));
    const int planCount = cd && cd->count() ? cd->item<CatChartDescription>(0)->planCount : -1;
    for (int i = 0; i <= planCount; ++i) {
        TableObject* h = new CoverageHolder;
        coverage->add(&h);
    }
    SetObject(ColPnCoverage, r, coverage);
    // Missing either description leaves prepared_ at -1, even though the cells above have already
    // been written.
    if (!Object(ColChDescr, r) || !Object(ColCatChDescr, r)) return false;
    prepared_[size_t(position)] = 1;
    return true;
}

// row is a position in ID order, and -1 means the chart is found by its ID. Returns the chart's
// table row once Prepare succeeds, or -1. Callers hold lock_.
int ChartDatabaseEngine::Ready(const char* id, int row) {
    if (!opened_) return -1;
    if (row == -1) row = FindChartRow(id);
    if (row < 0 || row >= int(order_.size())) return -1;
    return Prepare(row) ? TableRowOf(row) : -1;
}

int ChartDatabaseEngine::PrepareChart(const char* id, int row) {
    ScopedLock g(lock_);
    return Ready(id, row) >= 0 ? 1 : 0;
}

// Every chart is prepared in ID order, so this can load the whole database. Progress is fired
// after each chart as (n, i+1), whether or not the chart was listed.
void ChartDatabaseEngine::EnumAvailableCharts(StringPoolArray* list, ChartProgressSink* database) {
    ScopedLock g(lock_);
    if (!opened_) return;
    const int n = int(order_.size());
    for (int i = 0; i < n; ++i) {
        if (Ready(nullptr, i) >= 0 && list) list->add(table_.getValue(reader_.Column(ColChartID), TableRowOf(i)));
        if (database) database->FireProgress(n, i + 1);
    }
}

// Lists every ID in sorted order without preparing any chart.
void ChartDatabaseEngine::ListChartIDs(StringPoolArray* list) {
    ScopedLock g(lock_);
    if (!opened_ || !list) return;
    for (int r : order_) list->add(table_.getValue(reader_.Column(ColChartID), r));
}

const LongArray* ChartDatabaseEngine::GetCodes(int topic) {
    ScopedLock g(lock_);
    // The pointer is to the engine's own array, which ClearEngine empties.
    return opened_ && topic >= 1 && topic <= 6 ? &codes_[topic] : nullptr;
}

std::string ChartDatabaseEngine::GetDisplayString(int topic, uint32_t code) {
    ScopedLock g(lock_);
    if (!opened_ || topic < 1 || topic > 6) return {};
    // An unknown topic or code gives an empty string.
    const int i = codes_[topic].findSorted(&code);
    const char* t = i >= 0 ? texts_[topic].getAt(i) : nullptr;
    return t ? t : "";
}

std::string ChartDatabaseEngine::GetShortcutString(int, uint32_t code) {
    ScopedLock g(lock_);
    // The topic is ignored, and the text depends only on the code.
    return opened_ ? CodeText(code) : std::string();
}

// --- queries -------------------------------------------------------------------

const CatChartDescription* ChartDatabaseEngine::GetCatChartDescription(const char* id, int row) {
    ScopedLock g(lock_);
    // A failed Ready gives row -1, so Object returns null and the result is null.
    auto* a = dynamic_cast<RecordArray*>(Object(ColCatChDescr, Ready(id, row)));
    return a && a->count() ? a->item<CatChartDescription>(0) : nullptr;
}

const DoubleArray* ChartDatabaseEngine::GetCatChartVertices(const char* id) {
    ScopedLock g(lock_);
    return dynamic_cast<DoubleArray*>(Object(ColCatChVertex, Ready(id)));
}

const RecordArray* ChartDatabaseEngine::GetCatNtoMNumbers(const char* id) {
    ScopedLock g(lock_);
    return dynamic_cast<RecordArray*>(Object(ColCatChNM, Ready(id)));
}

const CatPlanDescription* ChartDatabaseEngine::GetCatPlanDescription(const char* id, int plan, int row) {
    ScopedLock g(lock_);
    auto* a = dynamic_cast<RecordArray*>(Object(ColCatPnDescr, Ready(id, row)));
    // plan is 1-based here: plan 1 reads item 0.
    return a && plan >= 1 && plan <= a->count() ? a->item<CatPlanDescription>(plan - 1) : nullptr;
}

const DoubleArray* ChartDatabaseEngine::GetCatPlanVertices(const char* id, int plan) {
    ScopedLock g(lock_);
    const int r = Ready(id);
    auto* cd = dynamic_cast<RecordArray*>(Object(ColCatChDescr, r));
    auto* a = dynamic_cast<OwnedArray*>(Object(ColCatPnVertex, r));
    // plan is checked against the chart description's planCount and then against the array's own
    // count.
    if (!cd || !a || !cd->count() || plan < 1 || plan > cd->item<CatChartDescription>(0)->planCount) return nullptr;
    return plan <= a->count() ? a->getAs<DoubleArray>(plan - 1) : nullptr;
}

// Index 0 uses the chart outline and index i uses plan i-1's outline. Values are read in pairs,
// and a trailing odd value is ignored, so 7 values give 3 points. An empty outline leaves the
// cover empty.
void ChartDatabaseEngine::BuildCoverage(int tableRow, int index, GeoCover* cover) {
    const DoubleArray* outline = nullptr;
    if (index == 0) {
        outline = dynamic_cast<DoubleArray*>(Object(ColCatChVertex, tableRow));
    } else if (auto* a = dynamic_cast<OwnedArray*>(Object(ColCatPnVertex, tableRow)); a && index <= a->count()) {
        outline = a->getAs<DoubleArray>(index - 1);
    }
    if (!outline || outline->count() == 0) return;
    TGeoPolygone poly{};
    for (int i = 0; i + 1 < outline->count(); i += 2)
        TGeoPolygone__add_Fi_La(&poly, outline->getDouble(i), outline->getDouble(i + 1), 0);
    TGeoPolygone__calcCover_GeoCover(&poly, cover, 0, 0);
    if (poly.pFrst) TGeoPolygone__clear(&poly);
}

// This calls neither Ready nor Prepare, so a chart not yet prepared has no holder array and gives
// null. A cover is built once on first request. An empty cover is kept, and every later call
// returns null without building it again.
const GeoCover* ChartDatabaseEngine::GetCoverage(const char* id, int index, int row) {
    ScopedLock g(lock_);
    if (!opened_) return nullptr;
    if (row == -1) row = FindChartRow(id);
    const int r = TableRowOf(row);
    auto* holders = dynamic_cast<OwnedArray*>(Object(ColPnCoverage, r));
    if (!holders || index < 0 || index >= holders->count()) return nullptr;
    auto* h = holders->getAs<CoverageHolder>(index);
    if (!h) return nullptr;
    if (!h->cover) {
        h->cover = new GeoCover{};
        BuildCoverage(r, index, h->cover);
    }
    return h->cover->pFrst ? h->cover : nullptr;
}

LONG ChartDatabaseEngine::GetVolumeKind(const char* id) {
    ScopedLock g(lock_);
    const int r = Ready(id);
    // A chart that can't be prepared reads as kind 0.
    return r >= 0 ? Long(ColChLocate, r) : 0;
}

const ChartHeaderRecord* ChartDatabaseEngine::GetChartHeader(const char* id) {
    ScopedLock g(lock_);
    auto* a = dynamic_cast<RecordArray*>(Object(ColChDescr, Ready(id)));
    return a && a->count() ? a->item<ChartHeaderRecord>(0) : nullptr;
}

double ChartDatabaseEngine::GetUpdateIssue(const char* id) {
    ScopedLock g(lock_);
    const int r = Ready(id);
    if (r < 0) return kNoValue;
    double d;
    std::memcpy(&d, table_.getValue(reader_.Column(ColUpdateCDIssue), r), sizeof d);
    return d;
}

// The pointer is borrowed from the table cell, and no reference is added for the caller.
IUnknown* ChartDatabaseEngine::GetChartVolume(const char* id) {
    ScopedLock g(lock_);
    const int r = Ready(id);
    if (r < 0) return nullptr;
    IUnknown* u = nullptr;
    std::memcpy(&u, table_.getValue(reader_.Column(ColChartVolume), r), sizeof u);
    return u;
}

IUnknown* ChartDatabaseEngine::GetUpdateVolume(const char* id) {
    ScopedLock g(lock_);
    const int r = Ready(id);
    if (r < 0) return nullptr;
    IUnknown* u = nullptr;
    std::memcpy(&u, table_.getValue(reader_.Column(ColUpdateVolume), r), sizeof u);
    return u;
}

// The error code combines the chart's volume-kind flag with the given number, and the chart ID is
// attached as text.
void ChartDatabaseEngine::ReportLoad(int tableRow, LONG number) {
    if (errors_)
        errors_->AddError(kTopicDatabaseAccess, ErrorCode(Long(ColChLocate, tableRow), number),
                          static_cast<const char*>(table_.getValue(reader_.Column(ColChartID), tableRow)));
}

// plan is 0-based here. A chart whose plans are created and whose two flags for that plan are set
// is served without loading. An out-of-range plan on a created chart is refused without loading.
// After LoadPlan, the arrays are read again because the load replaces the cells.
HRESULT ChartDatabaseEngine::EnsurePlan(int r, int plan) {
    auto* loaded = dynamic_cast<LongArray*>(Object(ColPnLoaded, r));
    auto* ntLoaded = dynamic_cast<LongArray*>(Object(ColPnNtLoaded, r));
    if (Long(ColPnCreated, r) && loaded && ntLoaded) {
        if (plan < 0 || plan >= loaded->count() || plan >= ntLoaded->count()) return E_INVALIDARG;
        if (loaded->getInt(plan) && ntLoaded->getInt(plan)) return S_OK;
    }
    const HRESULT hr = reader_.LoadPlan(r, plan);
    if (FAILED(hr)) {
        ReportLoad(r, 0x1F);
        return hr;
    }
    loaded = dynamic_cast<LongArray*>(Object(ColPnLoaded, r));
    ntLoaded = dynamic_cast<LongArray*>(Object(ColPnNtLoaded, r));
    return loaded && ntLoaded && plan < loaded->count() && plan < ntLoaded->count() ? S_OK : E_INVALIDARG;
}

HRESULT ChartDatabaseEngine::EnsurePalettes(int r) {
    // A count of 0 means not loaded, so a chart that has no palettes loads them again on every
    // call.
    if (Long(ColChPalCount, r)) return S_OK;
    const HRESULT hr = reader_.LoadPalettes(r);
    if (FAILED(hr)) ReportLoad(r, 0x20);
    return hr;
}

HRESULT ChartDatabaseEngine::EnsureRaster(int r, bool low) {
    // low selects the ColLRasterLoaded flag and its columns.
    if (Long(low ? ColLRasterLoaded : ColRasterLoaded, r)) return S_OK;
    const HRESULT hr = reader_.LoadRaster(r, low);
    if (FAILED(hr)) ReportLoad(r, low ? 0x21 : 0x22);
    return hr;
}

const PlanDescriptionRecord* ChartDatabaseEngine::GetPlanDescription(const char* id, int plan, int sub) {
    ScopedLock g(lock_);
    const int r = Ready(id);
    if (r < 0 || FAILED(EnsurePlan(r, plan))) return nullptr;
    auto* a = dynamic_cast<OwnedArray*>(Object(ColPnDescr, r));
    // plan is 0-based and indexes the per-plan arrays, unlike the catalogue getters.
    auto* s = a && plan < a->count() ? a->getAs<RecordArray>(plan) : nullptr;
    return s && sub >= 0 && sub < s->count() ? s->item<PlanDescriptionRecord>(sub) : nullptr;
}

// The five plan matrix and vertex getters share this path. Each cell holds one array per plan and,
// inside it, one DoubleArray per sub.
const DoubleArray* ChartDatabaseEngine::PlanCell(int column, const char* id, int plan, int sub) {
    ScopedLock g(lock_);
    const int r = Ready(id);
    if (r < 0 || FAILED(EnsurePlan(r, plan))) return nullptr;
    auto* a = dynamic_cast<OwnedArray*>(Object(column, r));
    auto* s = a && plan < a->count() ? a->getAs<OwnedArray>(plan) : nullptr;
    return s && sub >= 0 && sub < s->count() ? s->getAs<DoubleArray>(sub) : nullptr;
}

const DoubleArray* ChartDatabaseEngine::GetPlanGeo2MapLocal(const char* id, int p, int s) { return PlanCell(ColPnGeo2MapLoc, id, p, s); }
const DoubleArray* ChartDatabaseEngine::GetPlanMap2GeoLocal(const char* id, int p, int s) { return PlanCell(ColPnMap2GeoLoc, id, p, s); }
const DoubleArray* ChartDatabaseEngine::GetPlanGeo2MapWGS(const char* id, int p, int s) { return PlanCell(ColPnGeo2MapWGS, id, p, s); }
const DoubleArray* ChartDatabaseEngine::GetPlanMap2GeoWGS(const char* id, int p, int s) { return PlanCell(ColPnMap2GeoWGS, id, p, s); }
const DoubleArray* ChartDatabaseEngine::GetPlanVertices(const char* id, int p, int s) { return PlanCell(ColPnVertex, id, p, s); }

const RecordArray* ChartDatabaseEngine::GetPlanTestPoints(const char* id, int plan, int sub) {
    ScopedLock g(lock_);
    const int r = Ready(id);
    if (r < 0 || FAILED(EnsurePlan(r, plan))) return nullptr;
    auto* a = dynamic_cast<OwnedArray*>(Object(ColPnTestPoints, r));
    auto* s = a && plan < a->count() ? a->getAs<OwnedArray>(plan) : nullptr;
    return s && sub >= 0 && sub < s->count() ? s->getAs<RecordArray>(sub) : nullptr;
}

const FileDescriptionRecord* ChartDatabaseEngine::GetPlanNotesDescription(const char* id, int plan) {
    ScopedLock g(lock_);
    const int r = Ready(id);
    if (r < 0 || FAILED(EnsurePlan(r, plan))) return nullptr;
    auto* a = dynamic_cast<RecordArray*>(Object(ColPnNtDescr, r));
    return a && plan < a->count() ? a->item<FileDescriptionRecord>(plan) : nullptr;
}

const RecordArray* ChartDatabaseEngine::GetPlanNotes(const char* id, int plan) {
    ScopedLock g(lock_);
    const int r = Ready(id);
    if (r < 0 || FAILED(EnsurePlan(r, plan))) return nullptr;
    auto* a = dynamic_cast<OwnedArray*>(Object(ColPnNotes, r));
    return a && plan < a->count() ? a->getAs<RecordArray>(plan) : nullptr;
}

// Palettes are always ensured. A raster of -1 skips the raster, 0 loads the normal one and any
// other value loads the low one. Callers hold lock_.
int ChartDatabaseEngine::ReadyLoaded(const char* id, int raster) {
    const int r = Ready(id);
    if (r < 0 || FAILED(EnsurePalettes(r))) return -1;
    if (raster >= 0 && FAILED(EnsureRaster(r, raster != 0))) return -1;
    return r;
}

template <class T>
const T* ChartDatabaseEngine::PaletteElement(int column, const char* id, int index) {
    auto* a = dynamic_cast<OwnedArray*>(Object(column, ReadyLoaded(id, -1)));
    return a && index >= 0 && index < a->count() ? a->getAs<T>(index) : nullptr;
}

LONG ChartDatabaseEngine::PaletteValue(int column, const char* id, int index) {
    auto* a = dynamic_cast<LongArray*>(Object(column, ReadyLoaded(id, -1)));
    // A missing array or an out-of-range index gives -1.
    return a && index >= 0 && index < a->count() ? a->getInt(index) : -1;
}

LONG ChartDatabaseEngine::GetPaletteCount(const char* id) {
    ScopedLock g(lock_);
    const int r = ReadyLoaded(id, -1);
    return r >= 0 ? Long(ColChPalCount, r) : 0;
}

// The index is ignored, and the first description record is returned.
const FileDescriptionRecord* ChartDatabaseEngine::GetPaletteDescription(const char* id, int) {
    ScopedLock g(lock_);
    auto* a = dynamic_cast<RecordArray*>(Object(ColPalDescr, ReadyLoaded(id, -1)));
    return a && a->count() ? a->item<FileDescriptionRecord>(0) : nullptr;
}

LONG ChartDatabaseEngine::GetPaletteType(const char* id, int index) {
    ScopedLock g(lock_);
    return PaletteValue(ColPalType, id, index);
}

LONG ChartDatabaseEngine::GetPaletteID(const char* id, int index) {
    ScopedLock g(lock_);
    return PaletteValue(ColPalID, id, index);
}

const RecordArray* ChartDatabaseEngine::GetPaletteEntries(const char* id, int index) {
    ScopedLock g(lock_);
    return PaletteElement<RecordArray>(ColPalEntry, id, index);
}

const BitSet* ChartDatabaseEngine::GetPaletteDefinedCodes(const char* id, int index) {
    ScopedLock g(lock_);
    return PaletteElement<BitSet>(ColPalMult, id, index);
}

const RecordArray* ChartDatabaseEngine::GetRunLengthLookup(const char* id, bool low) {
    ScopedLock g(lock_);
    return dynamic_cast<RecordArray*>(Object(low ? ColLORLookup : ColCHRLookup, ReadyLoaded(id, low)));
}

const OwnedArray* ChartDatabaseEngine::GetTilesData(const char* id, bool low) {
    ScopedLock g(lock_);
    return dynamic_cast<OwnedArray*>(Object(low ? ColLRChTilesData : ColRChTilesData, ReadyLoaded(id, low)));
}

const OwnedArray* ChartDatabaseEngine::GetUpdateTilesData(const char* id) {
    ScopedLock g(lock_);
    // Passing 0 makes sure the normal raster is loaded before its update tiles are read.
    return dynamic_cast<OwnedArray*>(Object(ColRUpTilesData, ReadyLoaded(id, 0)));
}

const BitSet* ChartDatabaseEngine::GetUpdatedTiles(const char* id) {
    ScopedLock g(lock_);
    return dynamic_cast<BitSet*>(Object(ColRUpdatedTiles, ReadyLoaded(id, 0)));
}

}  // namespace rasterdb
