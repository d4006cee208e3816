// Saving and loading a 2,000-waypoint route through the route administrator,
// beside the same rows inserted and selected with plain SQLite (a prepared
// statement in one transaction): the reference the administrator is held to.
// The summary prints the load's time as a multiple of the plain select of
// the rows the administrator loads.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "routes/RouteAdmin.h"
#include "testsupport/bench_summary.h"
#include "platform/codepage.h"
#include "platform/comrt.h"
#include "platform/registry.h"
#include "routeobjects/routeobjects.h"

namespace {

constexpr int kPoints = 2000;

struct Scratch {
    std::filesystem::path dir;
    std::string db;
    Scratch() {
        dir = std::filesystem::temp_directory_path() / ("marl_bench_" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir / "registry");
        zl::SetRegistryStorePath((dir / "registry").c_str());
        db = (dir / "Routes.mdb").string();
        routes::CreateRouteDatabase(db.c_str());
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        routeobjects::RegisterRouteObjectClasses();
    }
    ~Scratch() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

Scratch& Env() {
    static Scratch s;
    return s;
}

// An administrator holding route "Bench" loaded with kPoints waypoints.
struct Loaded {
    routes::RouteAdmin admin;
    Loaded() {
        const std::u16string path = zl::Utf8ToUtf16(Env().db);
        BSTR p = SysAllocString(path.c_str());
        HRESULT hr = admin.Initialize(p, nullptr, 500, 5, 12);
        SysFreeString(p);
        BSTR name = SysAllocString(u"Bench");
        admin.DeleteRoute(name);
        if (SUCCEEDED(hr)) hr = admin.CreateRoute(name, crt_CreateRoute, 0, nullptr);
        SysFreeString(name);
        if (FAILED(hr) || admin.loadedRoutes().empty()) {
            std::fprintf(stderr, "cannot set up the route: 0x%08X\n", unsigned(hr));
            std::abort();
        }
        IXRoute* r = admin.loadedRoutes().back().route.get();
        BSTR wp = SysAllocString(u"Waypoint");
        for (int i = 0; i < kPoints; ++i) {
            r->InsertPoint(i, 10 + i * 0.001, 54 + i * 0.0005, 5, 1, 500, wp);
            r->PutSpeed(i, 12);
        }
        SysFreeString(wp);
    }
};

void BM_AdminSave(benchmark::State& state) {
    Loaded l;
    VARIANT index;
    VariantInit(&index);
    index.vt = VT_I4;
    index.lVal = 0;
    for (auto _ : state)
        if (l.admin.SaveRoute(index, nullptr) != S_OK) state.SkipWithError("save failed");
}
BENCHMARK(BM_AdminSave)->Unit(benchmark::kMillisecond);

void BM_AdminLoad(benchmark::State& state) {
    Loaded l;
    VARIANT index;
    VariantInit(&index);
    index.vt = VT_I4;
    index.lVal = 0;
    l.admin.SaveRoute(index, nullptr);
    VARIANT all;
    VariantInit(&all);
    BSTR name = SysAllocString(u"Bench");
    for (auto _ : state) {
        l.admin.CloseRoute(all);
        if (l.admin.CreateRoute(name, crt_LoadRoute, 0, nullptr) != S_OK) state.SkipWithError("load failed");
    }
    SysFreeString(name);
}
BENCHMARK(BM_AdminLoad)->Unit(benchmark::kMillisecond);

void BM_SqliteInsert(benchmark::State& state) {
    sqlite3* db = nullptr;
    sqlite3_open(Env().db.c_str(), &db);
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO WayPoints VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, "
                       "?15, ?16, ?17)",
                       -1, &ins, nullptr);
    for (auto _ : state) {
        sqlite3_exec(db, "BEGIN; DELETE FROM WayPoints WHERE IDRoute = 999", nullptr, nullptr, nullptr);
        for (int i = 0; i < kPoints; ++i) {
            sqlite3_bind_int(ins, 1, 999);
            sqlite3_bind_int(ins, 2, i);
            sqlite3_bind_double(ins, 3, 10 + i * 0.001);
            sqlite3_bind_double(ins, 4, 54 + i * 0.0005);
            for (int c = 5; c <= 7; ++c) sqlite3_bind_int(ins, c, 1);
            sqlite3_bind_text(ins, 8, "Waypoint", -1, SQLITE_STATIC);
            for (int c = 9; c <= 17; ++c) sqlite3_bind_int(ins, c, 0);
            sqlite3_step(ins);
            sqlite3_reset(ins);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    sqlite3_finalize(ins);
    sqlite3_close(db);
}
BENCHMARK(BM_SqliteInsert)->Unit(benchmark::kMillisecond);

// The identifier of route "Bench" once it is saved with its waypoints.
int SavedBenchRoute(sqlite3* db) {
    static const bool saved = [] {
        Loaded l;
        VARIANT index;
        VariantInit(&index);
        index.vt = VT_I4;
        index.lVal = 0;
        return l.admin.SaveRoute(index, nullptr) == S_OK;
    }();
    sqlite3_stmt* st = nullptr;
    int id = -1;
    if (saved && sqlite3_prepare_v2(db, "SELECT IDRoute FROM Routes WHERE NameRoute = 'Bench'", -1, &st, nullptr) ==
                     SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
        id = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    return id;
}

void BM_SqliteSelect(benchmark::State& state) {
    sqlite3* db = nullptr;
    sqlite3_open(Env().db.c_str(), &db);
    const int id = SavedBenchRoute(db);
    if (id < 0) state.SkipWithError("the route was not saved");
    sqlite3_stmt* sel = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM WayPoints WHERE IDRoute = ?1 ORDER BY IndexWP", -1, &sel, nullptr);
    sqlite3_bind_int(sel, 1, id);
    for (auto _ : state) {
        double sum = 0;
        while (sqlite3_step(sel) == SQLITE_ROW) {
            for (int c = 0; c < 17; ++c) sum += sqlite3_column_double(sel, c);
            benchmark::DoNotOptimize(sqlite3_column_text(sel, 7));
        }
        sqlite3_reset(sel);
        benchmark::DoNotOptimize(sum);
    }
    sqlite3_finalize(sel);
    sqlite3_close(db);
}
BENCHMARK(BM_SqliteSelect)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    testsupport::SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double load = reporter.Seconds("BM_AdminLoad"), select = reporter.Seconds("BM_SqliteSelect");
    if (load > 0 && select > 0)
        std::printf("\nloading %d waypoints through the administrator: %.2f ms, %.2f times a plain select (%.2f ms; "
                    "goal: 3 times or less)\n",
                    kPoints, load * 1e3, load / select, select * 1e3);
    benchmark::Shutdown();
    return 0;
}
