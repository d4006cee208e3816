// The query: selects objects by region (through each data set's spatial
// index), scale, class filters and the caller's filter interface, hands
// them out data set by data set in priority order, and tells the sinks of
// its drawing-stream connection point which data set the next objects
// belong to.
#include <algorithm>

#include "chartengine/chartengine.h"
#include "geokit/geokit.h"
#include "objects.h"
#include "platform/codepage.h"
#include "platform/com_call.h"
#include "platform/faults.h"

namespace chartengine {

// GeoDatabaseQuery gathers filter settings through its Set methods, and Open turns them into a
// fixed list of hits. Data sets are chosen by scale, level and region, and their features by
// region (through each set's spatial index), by class lists and by view scale; each set's hits are
// then ordered by SortByPriority. Next walks that list and builds one data set object per run of
// hits from the same set, telling every draw-stream sink about it before its first object. It also
// asks the optional filter interface whether to hand each object out. Filters changed after Open
// take effect only at the next Open, except the filter interface, which Next consults on every
// call; Break pauses Next, Continue resumes it, Reset rewinds it and Close drops the list.
void VariantFilterClasses(const DISPPARAMS* dp, std::vector<LONG>& out);
void SortByPriority(const DataSetModel& ds, const PriorityIndex& index, bool reverse, std::vector<size_t>& items);

namespace {

constexpr LONG kAttrScaleMax = 132;  // SCAMAX
constexpr LONG kAttrScaleMin = 133;  // SCAMIN

class GeoDatabaseQuery : public zl::ComObject<GeoDatabaseQuery, IGeoDatabaseQuery, zl::ConnectionPointContainerImpl> {
public:
    GeoDatabaseQuery(ComPtr<IGeoDatabase> db, std::shared_ptr<DatabaseState> state)
        : db_(std::move(db)), state_(std::move(state)) {
        // Registers drawStream_ with the container so clients can find it and advise sinks;
        // TellSinks later reaches those sinks.
        AddConnectionPoint(&drawStream_);
    }
    // Drops every advised sink when the query goes away.
    ~GeoDatabaseQuery() override { drawStream_.UnadviseAll(); }

    HRESULT get_Owner(IGeoDatabase** pp) override {
        if (!pp) return E_POINTER;
        *pp = ComPtr<IGeoDatabase>(db_).Detach();
        return S_OK;
    }
    HRESULT SetMetricsFilter(GeoCover* region, ULONG scale, ULONG scaleMin, ULONG scaleMax) override {
        if (auto hr = zl::faults::Check("chartengine.query.metrics")) return *hr;
        // Each call replaces the region; a null cover or one without rectangles leaves region_
        // empty, which SelectedDataSets and Candidates read as no region restriction.
        region_.clear();
        for (const LGeoRect* r = region ? region->pFrst : nullptr; r; r = r->pNext) region_.push_back(r->GR);
        // The range selects data sets by their compilation scale; scale_ alone decides per-feature
        // visibility in VisibleAtScale.
        scale_ = scale;
        scaleMin_ = scaleMin;
        scaleMax_ = scaleMax;
        return S_OK;
    }
    HRESULT SetSemanticsFilter(LPSTR text) override {
        if (auto hr = zl::faults::Check("chartengine.query.semantics")) return *hr;
        // Null or empty text clears the class filter, so every class passes again.
        semantics_ = text && *text ? ParseClassFilter(text) : std::vector<LONG>{};
        semanticsSet_ = text && *text;
        return S_OK;
    }
    HRESULT SetVariantFilter(DISPPARAMS* dp) override {
        if (auto hr = zl::faults::Check("chartengine.query.variant")) return *hr;
        variant_.clear();
        VariantFilterClasses(dp, variant_);
        // The filter counts as set whenever arguments were passed, even if VariantFilterClasses
        // yields no class from them; in that case no feature gets through Passes.
        variantSet_ = dp && dp->rgvarg && dp->cArgs > 0;
        return S_OK;
    }
    HRESULT SetFilterInterface(IGeoDatabaseQueryFilter* filter) override {
        // Kept and consulted by Next on every object, unlike the other filters, which Open applies
        // once; null clears it.
        filter_ = ComPtr<IGeoDatabaseQueryFilter>(filter);
        return S_OK;
    }
    HRESULT SetObjectPriorityIndex(ULONG cookie, LONG reverse) override {
        if (auto hr = zl::faults::Check("chartengine.query.priority")) return *hr;
        // Read only by Open, so a new index reorders results at the next Open.
        priority_ = state_->Index(cookie);
        reverse_ = reverse != 0;
        return S_OK;
    }
    HRESULT Open() override;
    HRESULT Close() override {
        // After Close, Next answers E_ACCESSDENIED until Open is called again.
        open_ = false;
        results_.clear();
        return S_OK;
    }
    HRESULT Reset() override {
        // Dropping current_ makes Next rebuild the data set object and announce it to the sinks
        // again for the first hit.
        pos_ = 0;
        current_ = nullptr;
        broken_ = false;
        return S_OK;
    }
    HRESULT Break() override {
        // Next returns IGeoDatabaseQuery_S_BROKEN without moving pos_ until Continue, Reset or
        // Open clears the flag.
        broken_ = true;
        return S_OK;
    }
    HRESULT Continue() override {
        broken_ = false;
        return S_OK;
    }
    HRESULT Next(IGeoObject** pp) override;
    HRESULT EnumDataSets(IGeoDataSetIterator** pp) override {
        if (!pp) return E_POINTER;
        *pp = nullptr;
        if (auto hr = zl::faults::Check("chartengine.query.datasets")) return *hr;
        *pp = MakeDataSetIterator(db_.get(), state_, SelectedDataSets()).Detach();
        return *pp ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT SetLevelsFilter(GeoCover* region, LONG, LONG levelMin, LONG levelMax) override {
        // Writes the same region_ as SetMetricsFilter, so whichever of the two is called last
        // decides the region.
        region_.clear();
        for (const LGeoRect* r = region ? region->pFrst : nullptr; r; r = r->pNext) region_.push_back(r->GR);
        levelMin_ = levelMin;
        levelMax_ = levelMax;
        return S_OK;
    }
    HRESULT CreateProjectionStream(IGeoProjection*, RECT*, ULONG* cookie) override {
        if (cookie) *cookie = 0;
        return E_NOTIMPL;
    }
    HRESULT ReleaseProjectionStream(ULONG) override { return E_NOTIMPL; }

private:
    // One selected object: its data set's position in sets_ and its position in that data set's
    // features.
    struct Hit {
        size_t dataSet;  // index into sets_
        size_t feature;
    };

    // A data set passes when its compilation scale lies in [scaleMin_, scaleMax_] and its level in
    // [levelMin_, levelMax_], both ends included. If a region is set, its bounds must also meet at
    // least one region rectangle. With the defaults every scale and every level from 0 up pass.
    std::vector<DataSetPtr> SelectedDataSets() const {
        std::vector<DataSetPtr> out;
        for (const DataSetPtr& ds : state_->dataSets) {
            // A cell without a compilation scale (0) passes every scale range.
            if (ds->scale != 0 && (ds->scale < scaleMin_ || ds->scale > scaleMax_)) continue;
            if (ds->level < levelMin_ || ds->level > levelMax_) continue;
            if (!region_.empty() &&
                std::none_of(region_.begin(), region_.end(), [&](const GeoRect& r) { return Meets(r, ds->bounds); }))
                continue;
            out.push_back(ds);
        }
        return out;
    }

    // A feature without geometry never passes; each class list that is set must contain its class
    // code; then it must be visible at scale_, unless scale_ equals kNoViewScale.
    bool Passes(const Feature& f) const {
        if (!f.HasGeometry()) return false;
        if (semanticsSet_ && std::find(semantics_.begin(), semantics_.end(), f.classCode) == semantics_.end())
            return false;
        if (variantSet_ && std::find(variant_.begin(), variant_.end(), f.classCode) == variant_.end()) return false;
        return scale_ == kNoViewScale || VisibleAtScale(f);
    }

    // A positive SCAMIN hides the feature when scale_ is larger, and a positive SCAMAX hides it
    // when scale_ is smaller; missing or non-positive values set no limit. With SCAMIN 50000,
    // scale_ 60000 hides it and 40000 shows it.
    bool VisibleAtScale(const Feature& f) const {
        if (const AttributeValue* a = f.Find(kAttrScaleMin); a && a->integer > 0 && scale_ > ULONG(a->integer))
            return false;
        if (const AttributeValue* a = f.Find(kAttrScaleMax); a && a->integer > 0 && scale_ < ULONG(a->integer))
            return false;
        return true;
    }

    // Without a region every feature is tested in index order. With one, the spatial index
    // proposes features per rectangle, and each is tested by Passes and by an exact meeting test
    // against the rectangles. Sort and unique then drop any feature reached through more than one
    // rectangle and leave the indices ascending.
    std::vector<size_t> Candidates(const DataSetModel& ds) const {
        std::vector<size_t> out;
        if (region_.empty()) {
            for (size_t i = 0; i < ds.features.size(); ++i)
                if (Passes(ds.features[i])) out.push_back(i);
            return out;
        }
        std::vector<std::uint8_t> seen(ds.features.size(), 0);
        for (const GeoRect& r : region_)
            ds.index.Visit(r, seen, [&](size_t i) {
                const Feature& f = ds.features[i];
                if (Passes(f) &&
                    std::any_of(region_.begin(), region_.end(), [&](const GeoRect& g) { return Meets(g, f.bounds); }))
                    out.push_back(i);
            });
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return out;
    }

    // Sinks that do not expose IGeoDrawStream are passed over; the query passes itself as
    // IGeoDatabaseQuery so a sink can tell which query is speaking.
    void TellSinks(IGeoDataSet* dataSet) {
        IUnknown* self = static_cast<IGeoDatabaseQuery*>(this);
        drawStream_.ForEachSink([&](IUnknown* sink) {
            ComPtr<IGeoDrawStream> stream;
            if (SUCCEEDED(sink->QueryInterface(IID_IGeoDrawStream, stream.put_void())))
                stream->SetDataSet(self, dataSet);
        });
    }

    ComPtr<IGeoDatabase> db_;
    std::shared_ptr<DatabaseState> state_;
    zl::ConnectionPoint drawStream_{this, IID_IGeoDrawStream};
    std::vector<GeoRect> region_;
    // scaleMin_ 0 and scaleMax_ 0xFFFFFFFF let every data set scale through until SetMetricsFilter
    // narrows them.
    ULONG scale_ = 1, scaleMin_ = 0, scaleMax_ = 0xFFFFFFFFu;
    LONG levelMin_ = 0, levelMax_ = 0x7FFFFFFF;
    std::vector<LONG> semantics_, variant_;
    bool semanticsSet_ = false, variantSet_ = false;
    ComPtr<IGeoDatabaseQueryFilter> filter_;
    PriorityIndex priority_;
    bool reverse_ = false;
    bool open_ = false, broken_ = false;
    // Data sets captured by Open; Hit::dataSet indexes this vector.
    std::vector<DataSetPtr> sets_;
    // Filled by Open, grouped by data set in sets_ order, with each group in priority order.
    std::vector<Hit> results_;
    size_t pos_ = 0;
    // Data set object for currentSet_, rebuilt when the hits move on to another set.
    ComPtr<IGeoDataSet> current_;
    size_t currentSet_ = 0;
};

HRESULT GeoDatabaseQuery::Open() {
    return zl::ComCall([&]() -> HRESULT {
        if (auto hr = zl::faults::Check("chartengine.query.open")) return *hr;
        // Selection happens here once; later filter changes leave the built list untouched.
        sets_ = SelectedDataSets();
        results_.clear();
        for (size_t s = 0; s < sets_.size(); ++s) {
            std::vector<size_t> items = Candidates(*sets_[s]);
            // Sorting only within one data set keeps the hits grouped by set, which lets Next
            // announce each set once per run.
            SortByPriority(*sets_[s], priority_, reverse_, items);
            for (size_t i : items) results_.push_back({s, i});
        }
        open_ = true;
        broken_ = false;
        pos_ = 0;
        current_ = nullptr;
        return S_OK;
    });
}

HRESULT GeoDatabaseQuery::Next(IGeoObject** pp) {
    if (!pp) return E_POINTER;
    *pp = nullptr;
    if (!open_) return E_ACCESSDENIED;
    if (broken_) return IGeoDatabaseQuery_S_BROKEN;
    if (auto hr = zl::faults::Check("chartengine.query.next")) return *hr;
    return zl::ComCall([&]() -> HRESULT {
        // Hits rejected by the filter interface are skipped and the loop goes on; S_FALSE means
        // the list is spent.
        while (pos_ < results_.size()) {
            const Hit hit = results_[pos_++];
            // Because one set's hits are contiguous, its object is made and announced once per
            // run; after Reset the null current_ forces the first announcement again.
            if (!current_ || currentSet_ != hit.dataSet) {
                current_ = MakeDataSet(db_.get(), sets_[hit.dataSet]);
                currentSet_ = hit.dataSet;
                if (!current_) return E_OUTOFMEMORY;
                // Sinks hear of the set before any of its objects is returned.
                TellSinks(current_.get());
            }
            ComPtr<IGeoObject> object = chartengine::MakeObject(current_.get(), sets_[hit.dataSet], hit.feature);
            if (!object) return E_OUTOFMEMORY;
            if (filter_) {
                // Starting from reject, an object passes only when the filter returns exactly S_OK
                // and sets GDB_QF_ACCEPT; any other outcome skips it.
                ULONG result = GDB_QF_REJECT;
                IUnknown* self = static_cast<IGeoDatabaseQuery*>(this);
                if (filter_->CheckGeoObject(self, object.get(), &result) != S_OK || result != GDB_QF_ACCEPT) continue;
            }
            *pp = object.Detach();
            return S_OK;
        }
        return S_FALSE;
    });
}

}  // namespace

// Hands the new object's reference from the concrete class's pointer to an IGeoDatabaseQuery
// pointer.
ComPtr<IGeoDatabaseQuery> MakeQuery(IGeoDatabase* db, std::shared_ptr<DatabaseState> state) {
    return ComPtr<IGeoDatabaseQuery>::Attach(
        GeoDatabaseQuery::MakeObject(ComPtr<IGeoDatabase>(db), std::move(state)).Detach());
}

}  // namespace chartengine
