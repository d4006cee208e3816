// Throughput of the Mercator conversions against PROJ on the same points:
// GeoToMap on the fast (table) and exact paths, MapToGeo, and PROJ's
// ellipsoidal Mercator forward and inverse through proj_trans_generic.
// Ends with a summary of points per second side by side and the ratios.
#include <benchmark/benchmark.h>

#include "testsupport/bench_summary.h"
#include <proj.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "geo_projection.h"
#include "geokit/geokit.h"

namespace {

// One million points per iteration; each benchmark reports iterations times this as items
// processed, so the reporter's rate is in points per second.
constexpr std::size_t kPoints = 1'000'000;

// Shared input for every benchmark: the same random points as GeoPoints for our conversions and as
// radians for PROJ, plus their map coordinates as input to the inverse benchmark.
struct Data {
    projection::MercatorProjection projection;
    std::vector<GeoPoint> geo;
    std::vector<POINT> map;
    std::vector<double> lon, lat;  // radians, for PROJ
    std::vector<double> east, north;

    Data() {
        // Scale 50,000, centre 10°E 54°N, a 1000 by 1000 mm map at 5000 dots per metre on both
        // axes; PROJ below is given the same central meridian and true-scale latitude, so both
        // sides project about the same parallel.
        TGeoProjectionInit init{50000, {deg2nrm(10.0), deg2nrm(54.0)}, 1000, 1000, 5000, 5000};
        projection.PutInit(&init);
        // A fixed seed gives every run the same points; latitudes stay within ±80°, away from the
        // poles where Mercator y grows without bound.
        std::mt19937 rng(42);
        std::uniform_real_distribution<double> dlon(-179.0, 179.0), dlat(-80.0, 80.0);
        geo.resize(kPoints);
        map.resize(kPoints);
        lon.resize(kPoints);
        lat.resize(kPoints);
        for (std::size_t i = 0; i < kPoints; ++i) {
            const double lo = dlon(rng), la = dlat(rng);
            // Each random point is converted to both libraries' units from the same degrees, so
            // both sides work on identical positions.
            geo[i] = {deg2nrm(lo), deg2nrm(la)};
            lon[i] = proj_torad(lo);
            lat[i] = proj_torad(la);
        }
        // Forward conversion done once here so that BM_MapToGeo times only the inverse.
        projection.Geo2MapPoints(geo.data(), map.data(), ULONG(kPoints));
        east.resize(kPoints);
        north.resize(kPoints);
    }
};

// A function-local static, built on the first call and shared afterwards; each benchmark calls
// this before its timed loop, so the million-point set-up never falls inside a measurement.
Data& TheData() {
    static Data d;
    return d;
}

// Calls GeoToMapFast per point directly, bypassing the choice that Geo2MapPoints makes from the
// centre's latitude; BM_GeoToMapExact does the same for the exact path.
void BM_GeoToMapFast(benchmark::State& state) {
    Data& d = TheData();
    const projection::MercatorConstants& k = d.projection.Constants();
    std::vector<POINT> out(kPoints);
    for (auto _ : state) {
        for (std::size_t i = 0; i < kPoints; ++i) projection::GeoToMapFast(k, d.geo[i], &out[i]);
        // Keeps the output observable so the compiler cannot drop the conversion loop.
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_GeoToMapExact(benchmark::State& state) {
    Data& d = TheData();
    const projection::MercatorConstants& k = d.projection.Constants();
    std::vector<POINT> out(kPoints);
    for (auto _ : state) {
        for (std::size_t i = 0; i < kPoints; ++i) projection::GeoToMapExact(k, d.geo[i], &out[i]);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

// Goes through Map2GeoPoints once per batch, so its argument checks are paid once per million
// points, not per point.
void BM_MapToGeo(benchmark::State& state) {
    Data& d = TheData();
    std::vector<GeoPoint> out(kPoints);
    for (auto _ : state) {
        d.projection.Map2GeoPoints(d.map.data(), out.data(), ULONG(kPoints));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

// Owns a PROJ context and a WGS84 Mercator transformation for one benchmark; the destructor frees
// the transformation before the context it was made in.
struct ProjHandle {
    PJ_CONTEXT* ctx = proj_context_create();
    PJ* pj = proj_create(ctx, "+proj=merc +ellps=WGS84 +lat_ts=54 +lon_0=10");
    ~ProjHandle() {
        proj_destroy(pj);
        proj_context_destroy(ctx);
    }
};

void BM_ProjForward(benchmark::State& state) {
    Data& d = TheData();
    ProjHandle p;
    std::vector<double> x(kPoints), y(kPoints);
    for (auto _ : state) {
        // proj_trans_generic converts in place, so each iteration restores the radian input first;
        // these copies lie inside the timed loop.
        x = d.lon;
        y = d.lat;
        // A stride of sizeof(double) reads contiguous arrays; the null z and t arrays with count 0
        // make this a plain two-dimensional conversion.
        proj_trans_generic(p.pj, PJ_FWD, x.data(), sizeof(double), kPoints, y.data(), sizeof(double), kPoints, nullptr,
                           0, 0, nullptr, 0, 0);
        benchmark::DoNotOptimize(x.data());
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_ProjInverse(benchmark::State& state) {
    Data& d = TheData();
    ProjHandle p;
    // One forward pass outside the timed loop yields the eastings and northings that every
    // iteration restores and then inverts.
    std::vector<double> e = d.lon, n = d.lat;
    proj_trans_generic(p.pj, PJ_FWD, e.data(), sizeof(double), kPoints, n.data(), sizeof(double), kPoints, nullptr, 0, 0,
                       nullptr, 0, 0);
    std::vector<double> x(kPoints), y(kPoints);
    for (auto _ : state) {
        x = e;
        y = n;
        proj_trans_generic(p.pj, PJ_INV, x.data(), sizeof(double), kPoints, y.data(), sizeof(double), kPoints, nullptr,
                           0, 0, nullptr, 0, 0);
        benchmark::DoNotOptimize(x.data());
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

// main looks the results up by these exact function names, so renaming a benchmark also means
// changing the names in main.
BENCHMARK(BM_GeoToMapFast)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GeoToMapExact)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProjForward)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapToGeo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProjInverse)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    testsupport::SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Rate gives the points per second that the summary reporter recorded under the given
    // benchmark name.
    auto get = [&](const char* name) { return reporter.Rate(name); };
    const double fast = get("BM_GeoToMapFast"), exact = get("BM_GeoToMapExact"), projF = get("BM_ProjForward");
    const double inv = get("BM_MapToGeo"), projI = get("BM_ProjInverse");
    std::printf("\n%-24s %14s %14s %8s\n", "conversion", "ours (pt/s)", "PROJ (pt/s)", "ratio");
    // The ratio rows are printed only when PROJ's rate is positive, which keeps them from dividing
    // by zero.
    if (projF > 0) {
        std::printf("%-24s %14.3g %14.3g %7.2fx\n", "GeoToMap fast path", fast, projF, fast / projF);
        std::printf("%-24s %14.3g %14.3g %7.2fx\n", "GeoToMap exact path", exact, projF, exact / projF);
    }
    // The inverse row has its own check because it depends only on BM_ProjInverse's rate.
    if (projI > 0) std::printf("%-24s %14.3g %14.3g %7.2fx\n", "MapToGeo", inv, projI, inv / projI);
    benchmark::Shutdown();
    return 0;
}
