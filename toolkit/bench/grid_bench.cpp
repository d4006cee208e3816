// Grid benchmarks: painting a visible page of a 100,000-row virtual grid and
// scrolling it by pages (cache loads included), sorting 100,000 stored rows
// by a text and by a numeric column, and appending rows to a grid on screen
// with and without hidable rows (style 0x4000), whose costs must grow alike:
// the summary prints the ratio of the two, and of 100,000 to 10,000 rows;
// and hiding rows one by one and showing them again (style 0x4000), stored
// and virtual, whose cost per row must not grow with the row's position.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "platform/codepage.h"
#include "platform/messages.h"
#include "platform/oleauto.h"
#include "platform/windows.h"
#include "testsupport/bench_summary.h"
#include "testsupport/message_pump.h"
#include "toolkit/grid.h"

namespace {

using namespace toolkit;

constexpr int kRows = 100000;

using testsupport::Pump;

// The owner of a virtual grid: every cell is computed from its row.
class VirtualTable : public cXGrid {
public:
    int rows = kRows;
    int processEvent(ToolkitEvent* e) override {
        if (e == nullptr || e->source != this || e->type != TE_NOTIFY) return cXGrid::processEvent(e);
        if (e->detail5 == GN_ROWCOUNT) {
            e->detail10 = rows;
            return 1;
        }
        if (e->detail5 != GN_CELLVALUE) return 0;
        auto* v = reinterpret_cast<VARIANT*>(e->detail8);
        const int row = e->detail1;
        switch (e->detail6) {
            case 0: {
                char name[32];
                std::snprintf(name, sizeof name, "Waypoint %06d", row);
                const std::u16string wide = zl::AnsiToUtf16(name);
                v->vt = VT_BSTR;
                v->bstrVal = SysAllocStringLen(wide.c_str(), UINT(wide.size()));
                break;
            }
            case 1:
                v->vt = VT_I4;
                v->lVal = row % 25;
                break;
            default:
                v->vt = VT_R8;
                v->dblVal = 50.0 + row * 1e-4;
                break;
        }
        return 1;
    }
};

HWND Host() {
    static HWND host = [] {
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "GridBenchHost";
        RegisterClassExA(&wc);
        return CreateWindowExA(0, "GridBenchHost", "", WS_POPUP | WS_VISIBLE, 0, 0, 820, 620, 0, 0, 0, nullptr);
    }();
    return host;
}

void BM_PaintVirtualPage(benchmark::State& state) {
    VirtualTable grid;
    grid.create(Host());
    grid.moveWindow(0, 0, 800, 600, 1);
    grid.addColumnAndRefresh("Name", nullptr, kCellText, 1, nullptr, 0);
    grid.addColumnAndRefresh("Speed", nullptr, kCellLong, 6, "%d kn", 0);
    grid.addColumnAndRefresh("Lat", nullptr, kCellLatitude, 1, nullptr, 0);
    grid.addColumnAndRefresh("Lon", nullptr, kCellLongitude, 1, nullptr, 0);
    grid.setGridStyle(0, GS_VIRTUAL);
    Pump();
    for (auto _ : state) {
        grid.repaint();
        UpdateWindow(grid.getWindow());
    }
    state.counters["rows"] = grid.getRowCount();
}
BENCHMARK(BM_PaintVirtualPage)->Unit(benchmark::kMicrosecond);

void BM_ScrollVirtualByPages(benchmark::State& state) {
    VirtualTable grid;
    grid.create(Host());
    grid.moveWindow(0, 0, 800, 600, 1);
    grid.addColumnAndRefresh("Name", nullptr, kCellText, 1, nullptr, 0);
    grid.addColumnAndRefresh("Speed", nullptr, kCellLong, 6, nullptr, 0);
    grid.addColumnAndRefresh("Lat", nullptr, kCellLatitude, 1, nullptr, 0);
    grid.setGridStyle(0, GS_VIRTUAL);
    Pump();
    std::int64_t pages = 0;
    for (auto _ : state) {
        if (grid.verticalPosition() >= kRows - 100) grid.scrollToRow(0);
        grid.pageDown();  // redraws the area below the header at once
        ++pages;
    }
    state.SetItemsProcessed(pages);
}
BENCHMARK(BM_ScrollVirtualByPages)->Unit(benchmark::kMicrosecond);

void FillStored(cXGrid& grid) {
    grid.addColumn("Name", nullptr, kCellText, 1, nullptr, 0);
    grid.addColumn("Speed", nullptr, kCellLong, 1, nullptr, 0);
    grid.addColumn("Distance", nullptr, kCellDouble, 1, nullptr, 0);
    unsigned seed = 12345;
    for (int r = 0; r < kRows; ++r) {
        seed = seed * 1103515245u + 12345u;
        char name[32];
        std::snprintf(name, sizeof name, "wp %08u", seed % 100000000u);
        grid.appendRowText(0, name, 0);
        grid.setCellLong(1, r, int(seed % 2001) - 1000, 0);
        grid.setCellDouble(2, r, (seed % 100000) / 7.0, 0);
    }
}

void BM_SortByColumn(benchmark::State& state) {
    cXGrid grid;  // no window: only the order is built
    FillStored(grid);
    const int column = int(state.range(0));
    for (auto _ : state) {
        grid.sortByColumn(-1);
        grid.sortByColumn(column);
    }
    state.SetLabel(column == 0 ? "text" : column == 1 ? "long" : "double");
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_SortByColumn)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Appends state.range(0) rows to a grid on screen with the style.
void AppendRows(benchmark::State& state, unsigned style) {
    const int rows = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        {
            cXGrid grid;
            grid.create(Host());
            grid.moveWindow(0, 0, 800, 600, 1);
            grid.addColumnAndRefresh("Name", nullptr, kCellText, 1, nullptr, 0);
            grid.addColumnAndRefresh("Speed", nullptr, kCellLong, 1, nullptr, 0);
            if (style != 0) grid.setGridStyle(0, style);
            Pump();
            state.ResumeTiming();
            for (int r = 0; r < rows; ++r) grid.appendRowText(0, "waypoint", r);
            state.PauseTiming();
        }
        Pump();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * rows);
}

void BM_AppendRows(benchmark::State& state) { AppendRows(state, 0); }
void BM_AppendRowsHidable(benchmark::State& state) { AppendRows(state, GS_HIDING); }
BENCHMARK(BM_AppendRows)->Arg(10000)->Arg(kRows)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppendRowsHidable)->Arg(10000)->Arg(kRows)->Iterations(3)->Unit(benchmark::kMillisecond);

// Hides every `step`-th row of a grid on screen one by one, then shows them
// again; the grid is made outside the timing.
template <typename Make>
void HideRows(benchmark::State& state, int step, Make make) {
    std::int64_t hidden = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            std::unique_ptr<cXGrid> grid = make();
            Pump();
            state.ResumeTiming();
            const int rows = grid->getRowCount();
            for (int r = step; r < rows; r += step, ++hidden) grid->setRowVisible(r, false);
            for (int r = step; r < rows; r += step) grid->setRowVisible(r, true);
            state.PauseTiming();
        }
        Pump();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(hidden);
}

std::unique_ptr<cXGrid> StoredHidable(int rows) {
    auto grid = std::make_unique<cXGrid>();
    grid->create(Host());
    grid->moveWindow(0, 0, 800, 600, 1);
    grid->addColumnAndRefresh("Name", nullptr, kCellText, 1, nullptr, 0);
    grid->addColumnAndRefresh("Speed", nullptr, kCellLong, 1, nullptr, 0);
    grid->setGridStyle(0, GS_HIDING);
    for (int r = 0; r < rows; ++r) grid->appendRowText(0, "waypoint", r);
    return grid;
}

// 10,000 of 100,000 rows, and 40,000 of 400,000.
void BM_HideRowsStored(benchmark::State& state) {
    const int rows = int(state.range(0));
    HideRows(state, 10, [rows] { return StoredHidable(rows); });
}
BENCHMARK(BM_HideRowsStored)->Arg(kRows)->Arg(4 * kRows)->Iterations(3)->Unit(benchmark::kMillisecond);

// 1,005 of a million virtual rows.
void BM_HideRowsVirtual(benchmark::State& state) {
    HideRows(state, 995, [] {
        auto grid = std::make_unique<VirtualTable>();
        grid->rows = 1000000;
        grid->create(Host());
        grid->moveWindow(0, 0, 800, 600, 1);
        grid->addColumnAndRefresh("Name", nullptr, kCellText, 1, nullptr, 0);
        grid->addColumnAndRefresh("Speed", nullptr, kCellLong, 6, nullptr, 0);
        grid->setGridStyle(0, GS_VIRTUAL | GS_HIDING);
        return std::unique_ptr<cXGrid>(std::move(grid));
    });
}
BENCHMARK(BM_HideRowsVirtual)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    testsupport::SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const std::string big = "/" + std::to_string(kRows) + "/iterations:3";
    const double plain = reporter.Seconds("BM_AppendRows" + big);
    const double hidable = reporter.Seconds("BM_AppendRowsHidable" + big);
    const double hidableSmall = reporter.Seconds("BM_AppendRowsHidable/10000/iterations:3");
    if (plain > 0 && hidable > 0 && hidableSmall > 0) {
        std::printf("appending %d rows: hidable rows take %.2f times the time of plain rows (goal: at most 3)\n", kRows,
                    hidable / plain);
        std::printf("appending hidable rows: %d rows take %.1f times the time of 10,000 (linear: about 10)\n", kRows,
                    hidable / hidableSmall);
    }
    // Hiding and showing again, against the same runs when every row above
    // the one hidden or shown was counted (seconds, RelWithDebInfo build).
    struct Previous {
        const char* run;
        const char* what;
        double seconds;
    };
    for (const Previous& p : {Previous{"BM_HideRowsStored/100000/iterations:3", "10,000 of 100,000 stored rows", 1.463},
                              Previous{"BM_HideRowsStored/400000/iterations:3", "40,000 of 400,000 stored rows", 19.03},
                              Previous{"BM_HideRowsVirtual/iterations:3", "1,005 of 1,000,000 virtual rows", 1.174}}) {
        const double now = reporter.Seconds(p.run);
        if (now <= 0) continue;
        std::printf("hiding and showing %s one by one: %.3f s, %.4f of the %.3f s when rows were counted one by one\n",
                    p.what, now, now / p.seconds, p.seconds);
    }
    benchmark::Shutdown();
    return 0;
}
