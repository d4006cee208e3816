// Objects symbolised per second over the S-58 test cells, side by side with
// GDAL's S-57 driver reading the same cells: symbolising every object of
// the cells (their metrics projected beforehand, as a host holds them)
// should take less than half the time the driver takes to read them.
// The renderer answers every call at once, so the plug-in's own work is
// measured.  Ends with a summary of both rates and the ratio of the times.
#include <benchmark/benchmark.h>

#include "testsupport/bench_summary.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "chartengine/chartengine.h"
#include "geokit/geokit.h"
#include "interfaces/chartengine.h"
#include "interfaces/geoprojection.h"
#include "platform/comobject.h"
#include "platform/module.h"
#include "platform/owners.h"
#include "presentation/glyphwork.h"
#include "testsupport/test_data.h"

// After the platform headers: GDAL defines TRUE and FALSE as macros.
#include <cpl_error.h>
#include <gdal.h>

namespace {

namespace fs = std::filesystem;

// NullRenderer does no drawing and answers every query with fixed values. Layout and anchoring
// code in the plug-in runs without waiting on a real renderer. It only counts the DrawCode calls
// it receives.
class NullRenderer final : public zl::ComObject<NullRenderer, ISymbolRenderer> {
public:
    HRESULT Reserved1() override { return E_NOTIMPL; }
    HRESULT Reserved2() override { return E_NOTIMPL; }
    HRESULT Reserved3() override { return E_NOTIMPL; }
    HRESULT Reserved4() override { return E_NOTIMPL; }
    // Only counts the call. BM_Symbolise divides the total by the iteration count to get the
    // "codes" counter.
    HRESULT DrawCode(PresentationCode, ULONG_PTR, TMapMetrics*, CodeOffsets*, CodeParameters*) override {
        ++draws;
        return S_OK;
    }
    HRESULT DrawCodeAtPoints(PresentationCode, ULONG_PTR, POINT*, ULONG*, ULONG, LONG, LONG) override { return S_OK; }
    // The priority is the last two decimal digits of the code, so code 788 gets 88.
    HRESULT GetCodePriority(PresentationCode code, LONG* p) override {
        *p = code % 100;
        return S_OK;
    }
    // Every text measures 20 by 12: the width goes in e[0] and the height in e[1].
    HRESULT GetTextExtent(PresentationCode, ULONG_PTR, LONG, LONG* e, CodeParameters*) override {
        e[0] = 20;
        e[1] = 12;
        return S_OK;
    }
    // Echoes the offsets it was given, or a fixed default when none were passed.
    HRESULT GetCodeAnchor(PresentationCode, ULONG_PTR, LONG, CodeOffsets* in, CodeOffsets* out,
                          CodeParameters*) override {
        *out = in ? *in : CodeOffsets{0, 0, 0, 1, 1};
        return S_OK;
    }
    HRESULT ConvertTextOffset(LONG x, LONG y, LONG* out) override {
        out[0] = x;
        out[1] = y;
        return S_OK;
    }
    // Accumulates over every iteration of the run. It is never reset between iterations.
    long draws = 0;
};

using testsupport::S58Folder;

// One object together with metrics that were projected once at setup, so the timed loop does no
// projection. The metrics are released in ~Cells.
struct Item {
    ComPtr<IGeoObject> object;
    TMapMetrics metrics;
};

// Everything both benchmarks share, built once per process through TheCells.
struct Cells {
    std::vector<std::string> files;
    std::vector<ComPtr<IGeoDatabase>> databases;
    std::vector<Item> items;
    ComPtr<IGeoProjection> projection;

    // Finds every .000 cell under the test folder. It opens each cell and projects each top-level
    // object of it into items.
    Cells() {
        for (const auto& e : fs::recursive_directory_iterator(S58Folder()))
            if (e.path().extension() == ".000") files.push_back(e.path().string());
        // Sorting fixes the order in which cells load, so items keep the same order from run to
        // run.
        std::sort(files.begin(), files.end());
        const HMODULE graticule = LoadLibraryA("Graticule");
        auto create = graticule ? reinterpret_cast<PFN_ProjectionCreateInstance>(
                                      GetProcAddress(graticule, "MercatorWGS84_TGeoProjection_CreateInstance"))
                                : nullptr;
        IUnknown* unknown = nullptr;
        // Without a projection factory, setup ends here: files keeps every cell found, unfiltered,
        // and items stays empty.
        if (!create || FAILED(create(&unknown, nullptr))) return;
        // Attach takes over the reference create returned, without adding another.
        ComPtr<IUnknown> u = ComPtr<IUnknown>::Attach(unknown);
        projection = u.as<IGeoProjection>();
        std::vector<std::string> readable;
        for (const std::string& f : files) {
            ComPtr<IGeoDatabase> db;
            if (FAILED(chartengine::CreateGeoDatabase(nullptr, IGeoDatabase::iid, db.put_void()))) continue;
            zl::Bstr label = zl::Bstr::FromUtf8(f);
            if (FAILED(db->Initialize(label.get()))) continue;  // cells GDAL cannot read are left out of both runs
            readable.push_back(f);
            // The projection centred on the cell, as a host's view of it.
            ComPtr<IGeoDataSetIterator> sets;
            ComPtr<IGeoDataSet> set;
            GeoRect bounds{};
            // The centre is the midpoint of the first data set's bounds. Each sum is taken in
            // LONGLONG so that two large LONG values cannot overflow, e.g. SW.La 100 and NE.La 300
            // give 200.
            if (SUCCEEDED(db->CreateDataSetIterator(sets.put())) && sets->NextIGeoDataSet(1, set.put(), nullptr) == S_OK &&
                set && SUCCEEDED(set->get_Boundaries(&bounds))) {
                const TGeoProjectionInit init{22000,
                                              {LONG((LONGLONG(bounds.SW.La) + bounds.NE.La) / 2),
                                               LONG((LONGLONG(bounds.SW.Fi) + bounds.NE.Fi) / 2)},
                                              300, 300, 3780, 3780};
                // The single projection is re-centred for each cell. Each item's metrics are fixed
                // at CreateProjection time, while context.Projection in BM_Symbolise sees the
                // projection as the last cell left it.
                projection->putref_GeoProjectionInit(&init);
            }
            // A cover of nearly the whole globe, so the filter keeps every object of the cell.
            GeoRect all{{deg2nrm(-179.9), deg2nrm(-89)}, {deg2nrm(179.9), deg2nrm(89)}};
            GeoCover cover{};
            GeoCover__add_GeoRect(&cover, &all);
            ComPtr<IGeoDatabaseQuery> q;
            if (SUCCEEDED(db->CreateQuery(q.put())) && SUCCEEDED(q->SetMetricsFilter(&cover, 22000, 0, 0xFFFFFFFFu)) &&
                SUCCEEDED(q->Open())) {
                // Each cell in its own view: the projection is centred on the object's cell.
                for (;;) {
                    ComPtr<IGeoObject> o;
                    if (q->Next(o.put()) != S_OK || !o) break;
                    ComPtr<IGeoObject> master;
                    // Objects that report a master are left out. Only objects without one are
                    // handed to the draw export.
                    if (o->get_Master(master.put()) == S_OK && master) continue;
                    Item item{o, {}};
                    // The metrics are initialised before projection. When projection fails they
                    // are cleared at once, so no failed item holds anything.
                    TMapMetrics__init(&item.metrics, 0);
                    if (o->CreateProjection(projection.get(), nullptr, &item.metrics) == S_OK)
                        items.push_back(item);
                    else
                        TMapMetrics__clear(&item.metrics);
                }
                q->Close();
            }
            GeoCover__clear(&cover);
            // The database is kept even when its query failed. It lives as long as Cells does.
            databases.push_back(db);
        }
        // From here on, files holds only the cells that initialised. The GDAL run therefore reads
        // the same cells the symbolising run used.
        files = readable;
    }
    ~Cells() {
        for (Item& i : items) TMapMetrics__clear(&i.metrics);
    }
};

// A function-local static, built on its first call. main makes that call in its printf, before any
// benchmark runs, so setup is never timed.
Cells& TheCells() {
    static Cells cells;
    return cells;
}

void BM_Symbolise(benchmark::State& state) {
    Cells& cells = TheCells();
    auto renderer = NullRenderer::MakeObject();
    HostContext context{};
    context.Projection = cells.projection.get();
    // Values go in as VT_I4 or VT_R4 because OptionLong accepts only VT_I4 and OptionFloat only
    // VT_R4. Any other type falls back to the default.
    VARIANT values[3];
    LONG keys[3] = {9, 11, 1};
    for (auto& v : values) VariantInit(&v);
    values[0].vt = VT_I4, values[0].lVal = 1;
    values[1].vt = VT_I4, values[1].lVal = 1;
    values[2].vt = VT_R4, values[2].fltVal = 10.0f;
    OptionBag options{values, keys, 3};
    MarinerSettings* settings = nullptr;
    // Init and Exit stay outside the timed loop. If Init leaves settings null, the SettingLong and
    // SettingFloat lookups fall back to the option bag.
    ZL_GPInit(renderer.get(), &context, &options, &settings);
    // Each pass draws every item once, with its index as the cookie. DoNotOptimize keeps the
    // result from being discarded.
    for (auto _ : state)
        for (size_t i = 0; i < cells.items.size(); ++i)
            benchmark::DoNotOptimize(ZL_GPDraw(renderer.get(), cells.items[i].object.get(), &cells.items[i].metrics,
                                               &context, &options, ULONG(i), settings));
    ZL_GPExit(renderer.get(), &context, &options, settings);
    state.SetItemsProcessed(state.iterations() * int64_t(cells.items.size()));
    state.counters["codes"] = double(renderer->draws) / double(state.iterations());
}

void BM_GdalRead(benchmark::State& state) {
    Cells& cells = TheCells();
    // Driver registration sits outside the loop, so it is not timed.
    GDALAllRegister();
    // A null-terminated driver list, so only the S-57 driver may open the files.
    const char* drivers[] = {"S57", nullptr};
    int64_t features = 0;
    for (auto _ : state) {
        // Reset on each pass, so the counter reports one pass rather than a running total.
        features = 0;
        for (const std::string& f : cells.files) {
            GDALDatasetH ds = GDALOpenEx(f.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, nullptr, nullptr);
            if (!ds) continue;
            for (int l = 0; l < GDALDatasetGetLayerCount(ds); ++l) {
                OGRLayerH layer = GDALDatasetGetLayer(ds, l);
                OGR_L_ResetReading(layer);
                while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
                    ++features;
                    // Each feature is destroyed as soon as it is counted, so memory stays flat
                    // across passes.
                    OGR_F_Destroy(feature);
                }
            }
            GDALClose(ds);
        }
    }
    // Items: the objects symbolised in the other run, so both rates count the same things.
    state.SetItemsProcessed(state.iterations() * int64_t(cells.items.size()));
    state.counters["features"] = double(features);
}

BENCHMARK(BM_Symbolise)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GdalRead)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The handler is installed before the first TheCells call below, so it is already in place
    // while the cells load.
    CPLSetErrorHandler(CPLQuietErrorHandler);  // the test cells' own warnings
    std::printf("%zu cells, %zu objects handed to the draw export\n", TheCells().files.size(),
                TheCells().items.size());
    testsupport::SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Both benchmarks report the same item count per pass, so the ratio of rates equals the
    // inverse ratio of times. For example, 200000 against 80000 objects per second prints 2.50x.
    const double ours = reporter.Rate("BM_Symbolise"), gdal = reporter.Rate("BM_GdalRead");
    std::printf("\n%-28s %16s %16s %8s\n", "", "symbolise (obj/s)", "GDAL read (obj/s)", "ratio");
    // The row is printed only when the GDAL rate is positive, which avoids a division by zero.
    if (gdal > 0)
        std::printf("%-28s %16.3g %16.3g %7.2fx  (goal: 2x or more)\n", "every object of the S-58 cells", ours, gdal,
                    ours / gdal);
    benchmark::Shutdown();
    return 0;
}
