// The route controls on a route of 2,000 waypoints, each beside its
// reference: recomputing the whole schedule (every leg through the route
// object and Geokit, then every time) beside GeographicLib alone solving
// the same 1,999 legs; and painting one page of the waypoint list beside a
// plain typed grid painting the same rows and columns.  Ends with the ratios.
#include <benchmark/benchmark.h>

#include "testsupport/bench_summary.h"

#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/Rhumb.hpp>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "RouteControls.h"
#include "ScheduleModel.h"
#include "interfaces/routecontrols.h"
#include "platform/comrt.h"
#include "platform/control_frame.h"
#include "platform/gdi.h"
#include "platform/oleauto.h"
#include "platform/windows.h"
#include "routeobjects/routeobjects.h"
#include "toolkit/grid.h"

namespace {

constexpr int kPoints = 2000;

struct Point {
    double lat, lon;
    LONG rhumb;
};

// A zig-zag across the Pacific and the antimeridian, every third leg a rhumb line.
const std::vector<Point>& Points() {
    static const std::vector<Point> points = [] {
        std::vector<Point> p;
        for (int i = 0; i < kPoints; ++i) {
            const double lon = std::remainder(150.0 + i * 0.05, 360.0);
            p.push_back({-20.0 + 10.0 * std::sin(i * 0.01) + (i % 2) * 0.1, lon, LONG(i % 3 == 0)});
        }
        return p;
    }();
    return points;
}

ComPtr<IXRoute> MakeRoute() {
    static bool once = [] {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        routeobjects::RegisterRouteObjectClasses();
        return true;
    }();
    (void)once;
    ComPtr<IXRoute> route;
    CoCreateInstance(CLSID_XRoute, nullptr, CLSCTX_ALL, IXRoute::iid, route.put_void());
    for (int i = 0; i < kPoints; ++i) {
        const Point& p = Points()[size_t(i)];
        route->InsertPoint(i, p.lon, p.lat, 0, 0, 100, nullptr);
        route->PutRhumbLine(i, p.rhumb);
        route->PutSpeed(i, 10 + i % 7);
    }
    return route;
}

void BM_ScheduleRecompute(benchmark::State& state) {
    ComPtr<IXRoute> route = MakeRoute();
    routes::ScheduleModel model;
    for (int i = 0; i < kPoints; ++i) {
        routes::SchedulePoint p;
        p.lat = Points()[size_t(i)].lon;
        p.lon = Points()[size_t(i)].lat;
        p.speed = 10 + i % 7;
        p.stop = i % 50 == 0 ? 600 : 0;
        model.appendRow(p);
    }
    model.setRoute(route.get());
    model.anchorAtStart(46174.0);
    for (auto _ : state) {
        model.computeAllLegs();
        model.computeTimes(false, true);
        benchmark::DoNotOptimize(model.departure(kPoints - 1));
    }
    state.SetItemsProcessed(state.iterations() * (kPoints - 1));
}

void BM_GeographicLibLegs(benchmark::State& state) {
    const auto& g = GeographicLib::Geodesic::WGS84();
    const auto& r = GeographicLib::Rhumb::WGS84();
    const auto& p = Points();
    for (auto _ : state) {
        double total = 0;
        for (int i = 0; i + 1 < kPoints; ++i) {
            double s12 = 0, azi1 = 0, azi2 = 0;
            if (p[size_t(i)].rhumb) r.Inverse(p[i].lat, p[i].lon, p[i + 1].lat, p[i + 1].lon, s12, azi1);
            else g.Inverse(p[i].lat, p[i].lon, p[i + 1].lat, p[i + 1].lon, s12, azi1, azi2);
            total += s12;
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * (kPoints - 1));
}

HWND Host() {
    static HWND host = [] {
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "RouteControlsBenchHost";
        RegisterClassExA(&wc);
        return CreateWindowExA(0, "RouteControlsBenchHost", "", WS_POPUP | WS_VISIBLE, 0, 0, 1000, 1300, 0, 0, 0,
                               nullptr);
    }();
    return host;
}

// The waypoint list of the 2,000 points, activated in a 1000 x 600 window.
toolkit::cXGrid* ListGrid() {
    static ComPtr<IZelmarWPList> list;
    static ComPtr<IXRoute> route;
    if (!list) {
        route = MakeRoute();
        routes::CreateZelmarWPList(nullptr, IZelmarWPList::iid, list.put_void());
        ComPtr<IOleObject> ole;
        list->QueryInterface(IOleObject::iid, ole.put_void());
        RECT rc{0, 0, 1000, 600};
        ole->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, nullptr, 0, Host(), &rc);
        list->AttachRoute(route.get(), 12.0);
    }
    return routes::ControlGridOf(list.get());
}

// A plain grid with the list's columns and the same cell values, in a
// window of the same size.
toolkit::cXGrid* PlainGrid() {
    static toolkit::cXGrid* plain = nullptr;
    if (!plain) {
        toolkit::cXGrid* source = ListGrid();
        plain = new toolkit::cXGrid();
        plain->create(Host());
        plain->setBounds(0, 650, 1000, 600, 1, 1);
        for (int c = 0; c < source->getColumnCount(); ++c)
            plain->addColumnAndRefresh(source->getColumnName(c).c_str(), "", source->getColumnKind(c),
                                       source->getColumnAlign(c), source->getColumnMask(c).c_str(), 0);
        const int rows = source->getRowCount();
        for (int r = 0; r < rows; ++r) {
            plain->appendRowLong(0, source->getCellLong(0, r), 0);
            for (int c = 1; c < source->getColumnCount(); ++c) {
                switch (source->getColumnKind(c)) {
                    case toolkit::kCellText: plain->setCellText(c, r, source->getCellText(c, r).c_str(), 0); break;
                    case toolkit::kCellLong:
                    case toolkit::kCellBool: plain->setCellLong(c, r, source->getCellLong(c, r), 0); break;
                    default: plain->setCellDouble(c, r, source->getCellDouble(c, r), 0); break;
                }
            }
        }
        for (int c = 0; c < source->getColumnCount(); ++c) plain->setColumnWidth(c, source->getColumnWidth(c));
    }
    return plain;
}

void PaintPages(benchmark::State& state, toolkit::cXGrid* grid) {
    HDC dc = GetDC(grid->getWindow());
    for (auto _ : state) grid->paint(dc);
    ReleaseDC(grid->getWindow(), dc);
    state.SetItemsProcessed(state.iterations());
}

void BM_WaypointListPage(benchmark::State& state) { PaintPages(state, ListGrid()); }
void BM_PlainGridPage(benchmark::State& state) { PaintPages(state, PlainGrid()); }

BENCHMARK(BM_ScheduleRecompute)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GeographicLibLegs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WaypointListPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainGridPage)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    testsupport::SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto get = [&](const char* name) { return reporter.Seconds(name); };
    std::printf("\n%-34s %12s %12s %8s %8s\n", "measure", "ours (ms)", "ref (ms)", "ratio", "goal");
    const double s = get("BM_ScheduleRecompute"), g = get("BM_GeographicLibLegs");
    if (g > 0) std::printf("%-34s %12.3f %12.3f %7.2fx %7s\n", "schedule recompute / GeographicLib", s * 1e3, g * 1e3, s / g, "2x");
    const double l = get("BM_WaypointListPage"), p = get("BM_PlainGridPage");
    if (p > 0) std::printf("%-34s %12.3f %12.3f %7.2fx %7s\n", "waypoint list page / typed grid", l * 1e3, p * 1e3, l / p, "1.5x");
    benchmark::Shutdown();
    return 0;
}
