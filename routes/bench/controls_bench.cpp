// The route controls on a route of 2,000 waypoints, each beside its
// reference: recomputing the whole schedule (every leg through the route
// object and Geokit, then every time) beside GeographicLib alone solving
// the same 1,999 legs; and painting one page of the waypoint list beside a
// plain typed grid painting the same rows and columns.  Then the waypoint
// list on a route of 10,000 waypoints: attaching it, and one typed edit (a
// speed), against their goals (0.1 s, on a machine a second process loads,
// and 0.02 s: nothing either does may grow much with the route), the attach
// beside that of a route of 100.
// The lists run as in a host: the text server registered in a registry
// store of their own, the module's text table named, but no table there,
// so every text the list looks up goes through the registry (the class's
// entries and the server's folder) once more.  Ends with the ratios.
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
#include "platform/module.h"
#include "platform/registry.h"
#include "toolkit/base/TextLookup.h"
#include "toolkit/edit2.h"
#include "toolkit/grid.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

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

ComPtr<IXRoute> MakeRoute(int points = kPoints) {
    static bool once = [] {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        routeobjects::RegisterRouteObjectClasses();
        return true;
    }();
    (void)once;
    ComPtr<IXRoute> route;
    CoCreateInstance(CLSID_XRoute, nullptr, CLSCTX_ALL, IXRoute::iid, route.put_void());
    for (int i = 0; i < points; ++i) {
        const Point& p = Points()[size_t(i % kPoints)];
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

// A registry store of the run's own, with the text server registered in
// it (the library beside the benchmark's folder), and the text table named.
std::string& RegistryFolder() {
    static std::string folder;
    return folder;
}
void TextServerInTheRegistry() {
    static bool once = [] {
        char dir[] = "/tmp/zlbench-registryXXXXXX";
        if (!mkdtemp(dir)) return false;
        RegistryFolder() = dir;
        zl::SetRegistryStorePath(dir);
        std::error_code ec;
        const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        const std::string lib = (exe.parent_path().parent_path() / "lib" / "libzltextserver.so").string();
        HMODULE server = LoadLibraryA(lib.c_str());
        auto reg = server ? reinterpret_cast<HRESULT (*)()>(GetProcAddress(server, "DllRegisterServer")) : nullptr;
        if (!reg || reg() != S_OK) std::fprintf(stderr, "the text server (%s) is not registered\n", lib.c_str());
        unsetenv("ZL_TEXT_FOLDER");
        toolkit::base::SetTextTable("Marlin.csv", "Marlin");
        return true;
    }();
    (void)once;
}

// Further waypoint lists, in the same window size, for the routes of
// 10,000 and of 100 waypoints.
constexpr int kLongRoute = 10000, kShortRoute = 100;
struct LongList {
    ComPtr<IZelmarWPList> list;
    ComPtr<IXRoute> route;
};
LongList MakeList(int points) {
    TextServerInTheRegistry();
    LongList made;
    made.route = MakeRoute(points);
    routes::CreateZelmarWPList(nullptr, IZelmarWPList::iid, made.list.put_void());
    ComPtr<IOleObject> ole;
    made.list->QueryInterface(IOleObject::iid, ole.put_void());
    RECT rc{0, 0, 1000, 600};
    ole->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, nullptr, 0, Host(), &rc);
    // Every column that grows with the route: legs, times, distances to go.
    const zl::Bstr columns(std::u16string_view(u"idx;lat;lon;rad;dev;speed;rl;dis;dtoa;time;name;stop"));
    made.list->SetColumns(columns.get(), 0);
    return made;
}
LongList& Long() {
    static LongList l = MakeList(kLongRoute);
    return l;
}
LongList& Short() {
    static LongList l = MakeList(kShortRoute);
    return l;
}

void BM_WaypointListAttach10000(benchmark::State& state) {
    LongList& l = Long();
    for (auto _ : state) l.list->AttachRoute(l.route.get(), 12.0);
    state.SetItemsProcessed(state.iterations() * kLongRoute);
}

void BM_WaypointListAttach100(benchmark::State& state) {
    LongList& l = Short();
    for (auto _ : state) l.list->AttachRoute(l.route.get(), 12.0);
    state.SetItemsProcessed(state.iterations() * kShortRoute);
}

// One speed typed into the middle of the route and committed, as the
// editor's Enter does.
void BM_WaypointListEdit10000(benchmark::State& state) {
    LongList& l = Long();
    l.list->AttachRoute(l.route.get(), 12.0);
    toolkit::cXGrid* g = routes::ControlGridOf(l.list.get());
    constexpr int speed = 5;  // the sixth of the columns set above
    int typed = 0;
    for (auto _ : state) {
        if (!g->startEdit(speed, kLongRoute / 2)) {
            state.SkipWithError("the speed cell does not open an editor");
            break;
        }
        g->textEditor()->setValue(10 + (typed++ % 5));
        g->endEdit(true);
    }
}

void BM_WaypointListPage(benchmark::State& state) { PaintPages(state, ListGrid()); }
void BM_PlainGridPage(benchmark::State& state) { PaintPages(state, PlainGrid()); }

BENCHMARK(BM_ScheduleRecompute)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GeographicLibLegs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WaypointListPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainGridPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WaypointListAttach100)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_WaypointListAttach10000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_WaypointListEdit10000)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    testsupport::SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto get = [&](const char* name) { return reporter.Seconds(name); };
    std::printf("\n%-34s %12s %12s %8s %8s\n", "measure", "ours (ms)", "ref (ms)", "ratio", "goal");
    // A measure against a bound: met when the ratio is 1 or less.
    const auto bound = [](const char* what, double ours, double goal) {
        std::printf("%-34s %12.3f %12.3f %7.2fx %7s %s\n", what, ours * 1e3, goal * 1e3, ours / goal, "1x",
                    ours <= goal ? "met" : "NOT met");
    };
    const double s = get("BM_ScheduleRecompute"), g = get("BM_GeographicLibLegs");
    if (g > 0) std::printf("%-34s %12.3f %12.3f %7.2fx %7s\n", "schedule recompute / GeographicLib", s * 1e3, g * 1e3, s / g, "2x");
    const double l = get("BM_WaypointListPage"), p = get("BM_PlainGridPage");
    if (p > 0) std::printf("%-34s %12.3f %12.3f %7.2fx %7s\n", "waypoint list page / typed grid", l * 1e3, p * 1e3, l / p, "1.5x");
    // The goals are bounds, printed as the reference column.
    const double attach = get("BM_WaypointListAttach10000"), edit = get("BM_WaypointListEdit10000");
    if (attach > 0) bound("attach 10,000 waypoints / goal", attach, 0.1);
    // The route a hundred times longer: what the attach costs a waypoint grows by the ratio / 100.
    const double small = get("BM_WaypointListAttach100");
    if (attach > 0 && small > 0) std::printf("%-34s %12.3f %12.3f %7.2fx %7s\n", "attach 10,000 / attach 100", attach * 1e3, small * 1e3, attach / small, "100x");
    if (edit > 0) bound("one edit of 10,000 / goal", edit, 0.02);
    benchmark::Shutdown();
    if (!RegistryFolder().empty()) {
        std::error_code ec;
        std::filesystem::remove_all(RegistryFolder(), ec);
    }
    return 0;
}
