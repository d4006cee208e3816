// Saving and loading a 2,000-waypoint route through the route administrator,
// beside the same rows inserted and selected with plain SQLite (a prepared
// statement in one transaction): the reference the administrator is held to.
// After the per-step table, the summary times each against its reference in
// turns (testsupport/bench_turns.h) and prints the load's and the save's time
// as multiples of the plain select and inserts of the same rows, each against
// its goal (a load at most 1.5 times the select, a save at most 1.3 times the
// inserts).  Both write the same file with SQLite's own journal and sync
// settings, the administrator's connection and the reference's alike.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "routes/RouteAdmin.h"
#include "testsupport/bench_summary.h"
#include "testsupport/bench_turns.h"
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

VARIANT FirstRoute() {
    VARIANT index;
    VariantInit(&index);
    index.vt = VT_I4;
    index.lVal = 0;
    return index;
}

bool AdminSave(Loaded& l) { return l.admin.SaveRoute(FirstRoute(), nullptr) == S_OK; }

// Closes every route and loads "Bench" again; true when it came back whole.
bool AdminLoad(Loaded& l) {
    VARIANT all;
    VariantInit(&all);
    l.admin.CloseRoute(all);
    BSTR name = SysAllocString(u"Bench");
    const HRESULT hr = l.admin.CreateRoute(name, crt_LoadRoute, 0, nullptr);
    SysFreeString(name);
    LONG n = 0;
    return hr == S_OK && !l.admin.loadedRoutes().empty() &&
           SUCCEEDED(l.admin.loadedRoutes().back().route->GetCount(&n)) && n == kPoints;
}

// The plain statements of the reference, on a connection of their own.
struct Plain {
    sqlite3* db = nullptr;
    sqlite3_stmt* ins = nullptr;
    sqlite3_stmt* sel = nullptr;
    Plain() {
        sqlite3_open(Env().db.c_str(), &db);
        sqlite3_prepare_v2(db,
                           "INSERT INTO WayPoints VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, "
                           "?14, ?15, ?16, ?17)",
                           -1, &ins, nullptr);
        sqlite3_prepare_v2(db, "SELECT * FROM WayPoints WHERE IDRoute = ?1 ORDER BY IndexWP", -1, &sel, nullptr);
    }
    ~Plain() {
        sqlite3_finalize(ins);
        sqlite3_finalize(sel);
        sqlite3_close(db);
    }
    void Insert() {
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
    // The rows of route `id`, every column read; gives how many.
    int Select(int id) {
        sqlite3_bind_int(sel, 1, id);
        double sum = 0;
        int rows = 0;
        while (sqlite3_step(sel) == SQLITE_ROW) {
            for (int c = 0; c < 17; ++c) sum += sqlite3_column_double(sel, c);
            benchmark::DoNotOptimize(sqlite3_column_text(sel, 7));
            ++rows;
        }
        sqlite3_reset(sel);
        benchmark::DoNotOptimize(sum);
        return rows;
    }
    // The identifier of route "Bench", -1 when it is not stored.
    int BenchRoute() {
        sqlite3_stmt* st = nullptr;
        int id = -1;
        if (sqlite3_prepare_v2(db, "SELECT IDRoute FROM Routes WHERE NameRoute = 'Bench'", -1, &st, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            id = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
        return id;
    }
};

void BM_AdminSave(benchmark::State& state) {
    Loaded l;
    for (auto _ : state)
        if (!AdminSave(l)) state.SkipWithError("save failed");
}
BENCHMARK(BM_AdminSave)->Unit(benchmark::kMillisecond);

void BM_AdminLoad(benchmark::State& state) {
    Loaded l;
    AdminSave(l);
    for (auto _ : state)
        if (!AdminLoad(l)) state.SkipWithError("load failed");
}
BENCHMARK(BM_AdminLoad)->Unit(benchmark::kMillisecond);

void BM_SqliteInsert(benchmark::State& state) {
    Plain plain;
    for (auto _ : state) plain.Insert();
}
BENCHMARK(BM_SqliteInsert)->Unit(benchmark::kMillisecond);

void BM_SqliteSelect(benchmark::State& state) {
    {
        Loaded l;
        if (!AdminSave(l)) state.SkipWithError("the route was not saved");
    }
    Plain plain;
    const int id = plain.BenchRoute();
    if (id < 0) state.SkipWithError("the route was not saved");
    for (auto _ : state) plain.Select(id);
}
BENCHMARK(BM_SqliteSelect)->Unit(benchmark::kMillisecond);

// The load against the select and the save against the inserts, in turns;
// false when the administrator's figure is not of the same rows.
bool PrintInTurns() {
    Loaded l;
    Plain plain;
    if (!AdminSave(l) || !AdminLoad(l) || plain.Select(plain.BenchRoute()) != kPoints) {
        std::fprintf(stderr, "the route did not come back whole\n");
        return false;
    }
    const int id = plain.BenchRoute();
    bool whole = true;
    // More rounds than a run needs on a quiet machine: the medians hold
    // still while other work comes and goes.
    const testsupport::Turns load = testsupport::TimeInTurns(
        31, 10, [&] { whole = AdminLoad(l) && whole; }, [&] { plain.Select(id); });
    const testsupport::Turns save = testsupport::TimeInTurns(
        25, 3, [&] { whole = AdminSave(l) && whole; }, [&] { plain.Insert(); });
    if (!whole || plain.Select(id) != kPoints) {
        std::fprintf(stderr, "a save or load in turns failed\n");
        return false;
    }
    // The goals bound the median of the clock's ratio.
    constexpr double kLoadGoal = 1.5, kSaveGoal = 1.3;
    std::printf("\n%d waypoints, the administrator against plain SQLite\n", kPoints);
    std::printf("%s\n  goal: %.1f times or less: %s\n", load.Text("load / select").c_str(), kLoadGoal,
                load.ratio <= kLoadGoal ? "met" : "NOT met");
    std::printf("%s\n  goal: %.1f times or less: %s\n", save.Text("save / inserts").c_str(), kSaveGoal,
                save.ratio <= kSaveGoal ? "met" : "NOT met");
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    testsupport::SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const bool printed = PrintInTurns();
    benchmark::Shutdown();
    return printed ? 0 : 1;
}
