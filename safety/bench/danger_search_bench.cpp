// One danger search with a 2-nautical-mile zone on the largest S-58 cell,
// split into the chart engine's query, the query with the masks (no own
// position: nothing is measured) and the whole search (masks and
// measuring), against OGR answering the same question from an in-memory
// copy of the cell (Memory driver, spatial filter, GEOS intersection).
// Ends with the times side by side and the ratio of OGR to the whole search,
// the two timed in turns (testsupport/bench_turns.h), the number of pixels
// the search measures from (one geodesic each), and a digest of the dangers
// found: a change meant to be faster only must leave it as it was.
#include <benchmark/benchmark.h>

#include "testsupport/bench_summary.h"
#include "testsupport/bench_turns.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "enginetest/EngineFixture.h"
#include "interfaces/geo.h"
#include "danger_search.h"

#include <cpl_error.h>  // after the platform headers: GDAL's TRUE and FALSE are macros
#include <gdal.h>
#include <ogr_api.h>

namespace {

constexpr double kLat = -32.36, kLon = 60.95;  // inside AA400002
constexpr double kHalfNm = 1.0;                // the zone spans 2 NM each way

struct Fixture {
    ComPtr<IGeoDatabase> db;
    safety::SearchSettings settings;
    GeoRect box{};
    GDALDatasetH memory = nullptr;
    OGRGeometryH zone = nullptr;
    double west, east, south, north;

    Fixture() {
        GDALAllRegister();
        CPLSetErrorHandler(CPLQuietErrorHandler);
        const std::string cell = enginetest::S58Cell("AA400002");
        db = enginetest::OpenDatabase(cell);
        const double dLat = kHalfNm / 60.0, dLon = dLat / std::cos(kLat * kRadiansPerDegree);
        west = kLon - dLon, east = kLon + dLon, south = kLat - dLat, north = kLat + dLat;
        settings.database = db;
        settings.position = {deg2nrm(kLon), deg2nrm(kLat)};
        settings.zone = {{deg2nrm(west), deg2nrm(north)}, {deg2nrm(east), deg2nrm(north)},
                         {deg2nrm(east), deg2nrm(south)}, {deg2nrm(west), deg2nrm(south)},
                         {deg2nrm(west), deg2nrm(north)}};
        box = {{deg2nrm(west), deg2nrm(south)}, {deg2nrm(east), deg2nrm(north)}};
        // The reference: every layer of the cell copied into the Memory driver.
        const char* options[] = {"UPDATES=APPLY", "SPLIT_MULTIPOINT=OFF", nullptr};
        GDALDatasetH source = GDALOpenEx(cell.c_str(), GDAL_OF_VECTOR, nullptr, options, nullptr);
        memory = GDALCreate(GDALGetDriverByName("Memory"), "cell", 0, 0, 0, GDT_Unknown, nullptr);
        for (int i = 0; source && i < GDALDatasetGetLayerCount(source); ++i)
            GDALDatasetCopyLayer(memory, GDALDatasetGetLayer(source, i), OGR_L_GetName(GDALDatasetGetLayer(source, i)),
                                 nullptr);
        if (source) GDALClose(source);
        char wkt[512];
        std::snprintf(wkt, sizeof wkt, "POLYGON ((%.9f %.9f, %.9f %.9f, %.9f %.9f, %.9f %.9f, %.9f %.9f))", west, north,
                      east, north, east, south, west, south, west, north);
        char* text = wkt;
        OGR_G_CreateFromWkt(&text, nullptr, &zone);
    }
};

Fixture& F() {
    static Fixture f;
    return f;
}

void BM_EngineQuery(benchmark::State& state) {
    Fixture& f = F();
    size_t objects = 0;
    for (auto _ : state) {
        GeoCover cover{};
        GeoCover__asn_GeoRect(&cover, &f.box);
        ComPtr<IGeoDatabaseQuery> q;
        f.db->CreateQuery(q.put());
        q->SetMetricsFilter(&cover, 1, 1, 0xFFFFFFFFu);
        q->Open();
        ComPtr<IGeoObject> o;
        objects = 0;
        while (q->Next(o.put()) == S_OK) ++objects;
        q->Close();
        GeoCover__clear(&cover);
    }
    state.counters["objects"] = double(objects);
}

void BM_SearchWithoutMeasuring(benchmark::State& state) {
    safety::SearchSettings s = F().settings;
    s.position = {LONG(0x80000000u), LONG(0x80000000u)};
    safety::DangerList list;
    for (auto _ : state) safety::FindDangers(s, list);
    state.counters["dangers"] = double(list.Count());
}

void BM_WholeSearch(benchmark::State& state) {
    safety::DangerList list;
    for (auto _ : state) safety::FindDangers(F().settings, list);
    state.counters["dangers"] = double(list.Count());
}

// The whole search on 1 to 4 threads (the caller among them): how far
// helpers shorten it, beside the rule FindDangers picks by itself.
void BM_WholeSearchThreads(benchmark::State& state) {
    safety::DangerList list;
    for (auto _ : state) safety::FindDangers(F().settings, list, unsigned(state.range(0)), nullptr);
    state.counters["dangers"] = double(list.Count());
}

// The features of the cell that meet the zone, found through OGR.
size_t OgrMemoryGeos(Fixture& f) {
    size_t found = 0;
    for (int i = 0; i < GDALDatasetGetLayerCount(f.memory); ++i) {
        OGRLayerH layer = GDALDatasetGetLayer(f.memory, i);
        OGR_L_SetSpatialFilterRect(layer, f.west, f.south, f.east, f.north);
        OGR_L_ResetReading(layer);
        while (OGRFeatureH feat = OGR_L_GetNextFeature(layer)) {
            OGRGeometryH g = OGR_F_GetGeometryRef(feat);
            if (g && OGR_G_Intersects(g, f.zone)) ++found;
            OGR_F_Destroy(feat);
        }
        OGR_L_SetSpatialFilter(layer, nullptr);
    }
    return found;
}

void BM_OgrMemoryGeos(benchmark::State& state) {
    size_t found = 0;
    for (auto _ : state) found = OgrMemoryGeos(F());
    state.counters["dangers"] = double(found);
}

// FNV-1a over the list as a host reads it: each danger in order, its
// distance entries and its sectors, to the bit.
uint64_t Digest(safety::DangerList& list) {
    uint64_t h = 14695981039346656037ull;
    const auto mix = [&h](const void* data, size_t n) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (size_t k = 0; k < n; ++k) h = (h ^ bytes[k]) * 1099511628211ull;
    };
    for (TMDLink* l = list.Links().First(); l; l = l->pNext) {
        const auto* d = static_cast<const safety::CDangerObject*>(l->pItem);
        for (const safety::CDangerObject::CPolar* e = d->FirstEntry(); e; e = e->pNext) {
            mix(&e->distance, sizeof e->distance);
            mix(&e->course, sizeof e->course);
        }
        for (const GeoRect& r : d->Sectors()) mix(&r, sizeof r);
        mix("|", 1);
    }
    return h;
}

BENCHMARK(BM_EngineQuery)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchWithoutMeasuring)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WholeSearch)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WholeSearchThreads)->DenseRange(1, 4)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OgrMemoryGeos)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    testsupport::SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto get = [&](const char* name) { return reporter.Time(name); };  // microseconds
    const double query = get("BM_EngineQuery"), masks = get("BM_SearchWithoutMeasuring");
    const double whole = get("BM_WholeSearch"), ogr = get("BM_OgrMemoryGeos");
    std::printf("\n%-34s %12s\n", "step (2 NM zone, AA400002)", "time (us)");
    std::printf("%-34s %12.1f\n", "query", query);
    std::printf("%-34s %12.1f\n", "masks (search without measuring)", masks - query);
    std::printf("%-34s %12.1f\n", "measuring", whole - masks);
    std::printf("%-34s %12.1f\n", "whole search", whole);
    std::printf("%-34s %12.1f\n", "OGR Memory + GEOS", ogr);
    // In turns: the ratio of OGR to the search, so above 1 the search is faster.
    safety::DangerList list;
    size_t found = 0;
    const testsupport::Turns t = testsupport::TimeInTurns(
        21, 20, [&] { found = OgrMemoryGeos(F()); }, [&] { safety::FindDangers(F().settings, list); });
    // The goal: three times as fast on the clock, without spending more
    // processor time than the reference (helper threads count).
    const bool met = t.ratio >= 3.0 && t.cpuRatio >= 1.0;
    std::printf("\nin turns, %d rounds: OGR time / search time %.2fx (rounds %.2f to %.2f; %.1f us against %.1f us), "
                "processor time %.2fx (%.2f to %.2f); goal: 3.00x or more with processor time 1.00x or more, %s\n",
                t.rounds, t.ratio, t.lowest, t.highest, t.ours * 1e6, t.reference * 1e6, t.cpuRatio, t.cpuLowest,
                t.cpuHighest, met ? "met" : "NOT met");
    std::printf("dangers found: %zu by the search, %zu features meeting the zone by OGR\n", size_t(list.Count()),
                found);
    std::printf("dangers' digest (order, distances, courses, sectors): %016llx\n",
                static_cast<unsigned long long>(Digest(list)));
    safety::MeasuringStats stats;
    safety::FindDangers(F().settings, list, 1, &stats);
    std::printf("pixels measured: %zu\n", stats.pixels);
    benchmark::Shutdown();
    return 0;
}
