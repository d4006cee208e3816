// chart-host scene3d: the host's road of one 3D view.  It gathers soundings
// and land areas from S-57 cells through the chart engine (or reads
// soundings from a text file), creates the BathyscopeManager by ProgID on a
// window of the given size, builds the scene, adds own ship, a text marker
// and a point set, draws one frame and saves the window as PNG.
//
// Soundings file: one sounding per line, "latitude longitude depth" (degrees
// north and east, metres; testsupport/soundings_file.h).  The area is the
// soundings' bounding box.  Angles --alpha and --betta are degrees; the
// chart scale follows from the area so that the scene is about 250 cells wide.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host.h"
#include "interfaces/geo.h"
#include "platform/com_ptr.h"
#include "platform/comrt.h"
#include "platform/files.h"
#include "platform/globalmem.h"
#include "platform/owners.h"
#include "platform/sanitizers.h"
#include "platform/windows.h"
#include "testsupport/chart_depths.h"
#include "testsupport/soundings_file.h"
#include "view3d/Bathyscope.h"

namespace {
namespace scene3d_road {

// Steepest latitude of the area's north-west corner that the scene projects (radians).
constexpr double kMaxSceneLatitude = 85.0 * kRadiansPerDegree;
constexpr double kMetresPerDegree = 111320.0;
// Chart millimetres across the scene's larger side: about 250 cells of 4 mm.
constexpr double kSceneMillimetres = 1000.0;

struct Options {
    std::vector<std::string> cells;
    std::string soundingsFile;
    int width = 800, height = 600;
    double alpha = 30, betta = 35, scale = 1.0;
    std::string out;
    bool told = false;  // a value was refused and said so
};

bool Parse(const std::vector<std::string>& args, Options& o) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        auto Bad = [&](const char* what) {
            o.told = true;
            host::BadValue("scene3d", a, args[i], what);
            return false;
        };
        if (a == "--enc") {
            while (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) o.cells.push_back(args[++i]);
        } else if (a == "--soundings" && hasValue) {
            o.soundingsFile = args[++i];
        } else if (a == "--size" && hasValue) {
            char tail = 0;
            if (std::sscanf(args[++i].c_str(), "%dx%d%c", &o.width, &o.height, &tail) != 2 || o.width < 16 ||
                o.height < 16 || o.width > 4096 || o.height > 4096)
                return Bad("WxH in pixels, each from 16 to 4096");
        } else if ((a == "--alpha" || a == "--betta" || a == "--scale") && hasValue) {
            char* end = nullptr;
            const double v = std::strtod(args[++i].c_str(), &end);
            if (args[i].empty() || *end || !std::isfinite(v)) return Bad("a number");
            // The view's own limits on its draw parameters: an elevation
            // from 0 to 85 degrees and a vertical scale from 0.1 to 10.
            if (a == "--betta" && !(v >= 0 && v <= 85)) return Bad("an elevation in degrees from 0 to 85");
            if (a == "--scale" && !(v >= 0.1 && v <= 10)) return Bad("a vertical scale from 0.1 to 10");
            (a == "--alpha" ? o.alpha : a == "--betta" ? o.betta : o.scale) = v;
        } else if (a == "--out" && hasValue) {
            o.out = args[++i];
        } else {
            return false;
        }
    }
    return (o.cells.empty() != o.soundingsFile.empty()) && !o.out.empty();
}

bool Gather(const Options& o, testsupport::ChartDepths& d) {
    std::string why;
    if (!o.soundingsFile.empty()) {
        if (testsupport::ReadSoundingsFile(o.soundingsFile, d, why)) return true;
        std::fprintf(stderr, "chart-host %s: cannot read soundings: %s\n", host::RunningCommand(), why.c_str());
        return false;
    }
    CLSID clsid{};
    if (FAILED(CLSIDFromProgID(u"ChartEngine.GeoDatabase", &clsid)))
        if (const HRESULT hr = host::RegisterServer("ChartEngine"); FAILED(hr)) {
            host::Failure("registering ChartEngine", hr);
            return false;
        }
    std::string cells;
    for (const std::string& c : o.cells) cells += (cells.empty() ? "" : "|") + c;
    if (testsupport::GatherChartDepthsFromCells(cells, d, why)) return true;
    std::fprintf(stderr, "chart-host %s: %s\n", host::RunningCommand(), why.c_str());
    return false;
}

LRESULT SceneWindowProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

HWND MakeWindow(int width, int height) {
    WNDCLASSA wc{0, SceneWindowProc, 0, 0, 0, 0, 0, HBRUSH(COLOR_BTNFACE + 1), nullptr, "ChartHostScene3d"};
    RegisterClassA(&wc);
    return CreateWindowExA(0, "ChartHostScene3d", "3D view", WS_POPUP | WS_VISIBLE, 0, 0, width, height, 0, 0, 0,
                           nullptr);
}

// Null when there is none; one whose registration failed is said so.
ComPtr<IBathyscopeManager> CreateManager(bool* said) {
    CLSID clsid{};
    if (FAILED(CLSIDFromProgID(kBathyscopeProgId, &clsid))) {
        if (const HRESULT hr = host::RegisterServer("Bathyscope"); FAILED(hr)) {
            host::Failure("registering Bathyscope", hr);
            *said = true;
            return nullptr;
        }
        if (FAILED(CLSIDFromProgID(kBathyscopeProgId, &clsid))) return nullptr;
    }
    ComPtr<IBathyscopeManager> manager;
    CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IBathyscopeManager::iid, manager.put_void());
    return manager;
}

// Own ship in the middle heading north-east, a text marker and a track across the area.
void AddLayers(IBathyscopeManager* manager, const Garea_t& area, HFONT font) {
    Gpoint_t middle{(area.nw.lat + area.se.lat) / 2, (area.nw.lon + area.se.lon) / 2};
    ComPtr<IBathyscopeManager> owner(manager);
    if (auto ship = owner.as<IBathyscopeShip>()) {
        Gr32_ShipSize_t size{150, 24, 10, 8, 12, 110, 0, 20, 30, 18};  // metres
        ship->SetShipDrawData(&size, nullptr, nullptr);
        ship->SetShipData(&middle, 45 * kRadiansPerDegree, 0, 0);
        ship->SetShipDrawFlag(15);
    }
    if (auto marker = owner.as<IBathyscopeMarker>()) {
        Gpoint_t at{middle.lat + (area.nw.lat - area.se.lat) / 4, middle.lon - (area.se.lon - area.nw.lon) / 4};
        Gr32_Color_t black{0, 0, 0};
        const zl::Bstr text(u"Anchorage");
        marker->MarkerAddText(1, font, text.get(), &at, &black);
    }
    if (auto sets = owner.as<IBathyscopePointSet>()) {
        Gpoint_t track[3] = {area.nw, middle, {area.se.lat, area.nw.lon}};
        Gr32_PointDescr_t dots{{255, 255, 0}, 6, 0, 0, 1};
        Gr32_LineDescr_t line{{255, 0, 255}, 2, 0, 0xFFFF};
        sets->AddPointSet(1, &dots, &line, 3, track);
    }
}

// Why NewScene built nothing, as far as the host can tell: the interpolation
// library missing from the host program's folder, an area the projection
// refuses, or soundings that give no depth grid.
std::string WhyNoScene(const testsupport::ChartDepths& d, double scale) {
    const std::string library = zl::FromNativePath(host::ProgramDir().c_str()) + "\\sp.dll";
    if (std::string problem = host::LibraryLoadProblem(library); !problem.empty())
        return "its depth interpolation library " + problem;
    if (std::fabs(d.area.nw.lat) > kMaxSceneLatitude)
        return "its north-west corner lies beyond 85 degrees of latitude, where the scene cannot be projected";
    char text[128];
    std::snprintf(text, sizeof text, "its soundings give no depth grid at scale 1:%.0f", scale);
    return text;
}

// Builds the scene on `window` and saves one frame; 0, or the exit status.
int DrawScene(const Options& o, testsupport::ChartDepths& d, HWND window, HFONT font) {
    const double widthM = (d.area.se.lon - d.area.nw.lon) * kDegreesPerRadian * kMetresPerDegree * std::cos(d.area.nw.lat);
    const double heightM = (d.area.nw.lat - d.area.se.lat) * kDegreesPerRadian * kMetresPerDegree;
    Gr32_Geo_t geo{std::max(1000.0, std::max(widthM, heightM) * 1000.0 / kSceneMillimetres), d.area.nw.lat, 1.0};
    bool said = false;
    ComPtr<IBathyscopeManager> manager = CreateManager(&said);
    if (!manager) {
        if (said) return 1;
        std::fprintf(stderr, "chart-host %s: no BATHYSCOPE.BathyscopeManager\n", host::RunningCommand());
        return 1;
    }
    if (manager->Create(window, 0) != S_OK) {
        std::fprintf(stderr, "chart-host %s: no OpenGL context on the window\n", host::RunningCommand());
        return 1;
    }
    Gr32_Cfg3dDraw_t param{o.alpha * kRadiansPerDegree, o.betta * kRadiansPerDegree, 0.6, 0.9, 1, o.scale, 1, 1};
    if (manager->SetDrawParam(&param) != S_OK) {
        std::fprintf(stderr, "chart-host %s: draw parameters refused\n", host::RunningCommand());
        return 2;
    }
    if (auto colours = manager.as<IBathyscopeColor>()) {
        Gr32_Color_t zero{200, 240, 255}, deep{0, 40, 120}, land{230, 200, 120};
        colours->SetLandColor(&land);
        colours->SetSurfaceColorGradient(&zero, &deep, 12);
    }
    const HRESULT built = manager->NewScene(int32_t(d.soundings.size()), d.soundings.data(),
                                            int32_t(d.landCounts.size()), int32_t(d.landPoints.size()),
                                            d.landCounts.data(), d.landPoints.data(), &d.area, &geo, 0);
    std::printf("scene: %zu soundings, %zu land polygons, scale 1:%.0f: %s\n", d.soundings.size(),
                d.landCounts.size(), geo.Scale, built == S_OK ? "built" : "not built");
    // A stop ends the build before its next step, with no scene: nothing
    // is drawn or saved then.
    if (built != S_OK && host::Interrupted()) return host::Stopped("no scene was built and no frame saved");
    if (built != S_OK) {
        std::fprintf(stderr, "chart-host %s: the 3D view built no scene of this area: %s\n", host::RunningCommand(),
                     WhyNoScene(d, geo.Scale).c_str());
        return 1;
    }
    AddLayers(manager.get(), d.area, font);
    Gr32_SceneSizeGeo_t info{};
    double *cells = nullptr, *nodes = nullptr;
    if (manager->GetSceneInfo(&info, &cells, &nodes) == S_OK) {
        std::printf("grid: %d x %d cells, depths %.1f to %.1f m\n", info.SceneSize.amcol, info.SceneSize.amrow,
                    info.SceneSize.mindep, info.SceneSize.maxdep);
        GlobalFree(GlobalHandle(cells));
        GlobalFree(GlobalHandle(nodes));
    }
    if (host::Interrupted()) return host::Stopped("the scene was built, but no frame was drawn or saved");
    RECT rect{0, 0, o.width, o.height};
    manager->Draw(&rect);
    const bool saved = host::SavePng(window, o.out);
    std::printf("frame: %s\n", saved ? o.out.c_str() : "not saved");
    return saved ? 0 : 1;
}

int Run(const Options& o) {
    testsupport::ChartDepths d;
    if (!Gather(o, d)) return 1;
    if (const std::string problem = testsupport::SceneInputProblem(d); !problem.empty()) {
        std::fprintf(stderr, "chart-host %s: no scene: %s\n", host::RunningCommand(), problem.c_str());
        return 1;
    }
    // The window and the font outlive the manager (released inside DrawScene)
    // and are freed here, whichever way the scene went.
    HWND window = MakeWindow(o.width, o.height);
    if (!window) {
        std::fprintf(stderr, "chart-host %s: no window for the 3D view\n", host::RunningCommand());
        return 1;
    }
    HFONT font = CreateFontA(16, 0, 0, 0, 700, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Arial");
    const int rc = DrawScene(o, d, window, font);
    DeleteObject(font);
    DestroyWindow(window);
    return rc;
}

// The GL driver reads its settings from the environment once, when the
// first view loads it, and the view leaves the environment to its host.  It
// would keep the shaders it compiles in a cache in the user's home
// (~/.cache): chart-host keeps none there unless the user chose one
// (MESA_SHADER_CACHE_DISABLE set, or a folder in MESA_SHADER_CACHE_DIR).
// Under the leak checker, which stops every thread of the process at exit
// to scan them, the driver draws on the calling thread: its rendering
// threads end only with its own exit handlers, and one ending while the
// checker runs can bring the checker down.
void SetTheGlDriversSettings() {
    if (zl::kLeakChecked || !getenv("MESA_SHADER_CACHE_DIR")) setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
    if (zl::kLeakChecked) setenv("LP_NUM_THREADS", "0", 0);
}

int RunScene3d(const std::vector<std::string>& args) {
    SetTheGlDriversSettings();
    Options o;
    if (!Parse(host::TakeReplaceOption(args), o)) return o.told ? 2 : host::UsageError("scene3d");
    if (!host::TakeCellPaths(&o.cells) || !host::TakePaths({&o.soundingsFile}) ||
        !host::TakeOutputPath(&o.out, host::OutputKind::kPicture))
        return 1;
    CoInitialize(nullptr);
    const int rc = Run(o);
    CoUninitialize();
    return rc;
}

}  // namespace scene3d_road
}  // namespace

CHART_HOST_COMMAND(scene3d, "scene3d",
                   "(--enc CELL.000... | --soundings FILE) [--size WxH] [--alpha A] [--betta B] [--scale S] --out PNG "
                   "[--replace]",
                   "draw a 3D scene of the sea floor", scene3d_road::RunScene3d);
