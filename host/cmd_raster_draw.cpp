// chart-host raster-draw: the host's road of one raster chart drawing.  It
// registers a storage, a database of the given volumes through
// TesselStorage (raster_volumes.h: kept, so a run of volumes registered
// already writes nothing to the registry), opens the
// database with TesselDatabase, finds the chart
// (by ID, or the best plan for a position), and draws it through
// TesselPresentation and a TesselMapViewport into a memory surface that is
// saved as PNG.  The classes are created through COM (Tessel is registered
// first when its ProgIDs are unknown).  Window y runs opposite to raster y,
// as in the host's chart windows, so the picture is turned the right way up
// (north at the top) before it is saved.
#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host.h"
#include "host_support.h"
#include "raster_volumes.h"
#include "interfaces/tessel.h"
#include "platform/com_ptr.h"
#include "platform/comrt.h"
#include "platform/files.h"
#include "platform/gdi.h"
#include "platform/module.h"
#include "platform/oleauto.h"
#include "platform/owners.h"
#include "platform/registry.h"

namespace {
namespace raster_draw_road {

struct Options {
    std::vector<std::string> volumes;
    std::string chart;
    bool byPosition = false;
    double lat = 0, lon = 0;
    LONG scaleMul = 1, scaleDiv = 1;
    int width = 800, height = 600;
    LONG outside = 0;
    std::string out;
    bool told = false;  // a value was refused and said so
};

bool Parse(const std::vector<std::string>& args, Options* o) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        // A value that cannot be read is named with what it takes.
        auto Bad = [&](const char* what) {
            o->told = true;
            host::BadValue("raster-draw", a, args[i], what);
            return false;
        };
        if (a == "--volumes") {
            while (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) o->volumes.push_back(args[++i]);
        } else if (a == "--chart" && hasValue) {
            o->chart = args[++i];
        } else if (a == "--position" && hasValue) {
            char tail = 0;
            if (std::sscanf(args[++i].c_str(), "%lf,%lf%c", &o->lat, &o->lon, &tail) != 2 ||
                !(o->lat >= -90 && o->lat <= 90 && o->lon >= -180 && o->lon <= 180))
                return Bad("LAT,LON in degrees (-90..90,-180..180)");
            o->byPosition = true;
        } else if (a == "--scale" && hasValue) {
            long m = 0, d = 0;
            char tail = 0;
            if (std::sscanf(args[++i].c_str(), "%ld/%ld%c", &m, &d, &tail) != 2 || m <= 0 || d <= 0 || m > 64 ||
                d > 64)
                return Bad("M/D, two whole numbers from 1 to 64");
            o->scaleMul = LONG(m);
            o->scaleDiv = LONG(d);
        } else if (a == "--size" && hasValue) {
            char tail = 0;
            if (std::sscanf(args[++i].c_str(), "%dx%d%c", &o->width, &o->height, &tail) != 2 || o->width < 2 ||
                o->height < 2 || o->width > 8192 || o->height > 8192)
                return Bad("WxH in pixels, each from 2 to 8192");
        } else if (a == "--outside" && hasValue) {
            char* end = nullptr;
            const long v = std::strtol(args[++i].c_str(), &end, 10);
            if (args[i].empty() || *end || v < 0 || v > 8)
                return Bad("a whole number from 0 to 8, what is done outside the plan: 0 nothing, 1 clip, 2 and 3 "
                           "hatch, 4 to 7 a pattern, 8 invert");
            o->outside = LONG(v);
        } else if (a == "--out" && hasValue) {
            o->out = args[++i];
        } else {
            return false;
        }
    }
    return !o->volumes.empty() && !o->out.empty() && (o->byPosition != !o->chart.empty());
}

template <class I>
HRESULT Create(const CLSID& clsid, ComPtr<I>* out) {
    return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, I::iid, out->put_void());
}

template <class I>
ComPtr<I> As(IUnknown* u) {
    ComPtr<I> p;
    if (u) u->QueryInterface(I::iid, p.put_void());
    return p;
}

int Fail(const char* step, HRESULT hr) { return host::Failure(std::string(step) + " failed", hr); }

int DrawChart(const Options& o) {
    ComPtr<ITesselDatabase> database;
    const char* step = "";
    HRESULT hr = host::OpenRasterVolumes(o.volumes, &database, &step);
    if (FAILED(hr)) return step ? Fail(step, hr) : 1;

    ComPtr<ITesselChart> chart;
    ComPtr<ITesselPlan> plan;
    ComPtr<IUnknown> u;
    if (o.byPosition) {
        const double d = 0.01;
        hr = database->GetChartByPosition(0, 0, 0x7FFFFFFF, o.lat - d, o.lon - d, o.lat + d, o.lon + d, o.lat, o.lon,
                                          u.put());
        if (FAILED(hr)) {
            std::fprintf(stderr, "chart-host raster-draw: no chart of the volumes given covers the position %.6f,%.6f\n", o.lat,
                         o.lon);
            return 1;
        }
        plan = As<ITesselPlan>(u.get());
        ComPtr<IUnknown> owner;
        plan->get_Owner(owner.put());
        chart = As<ITesselChart>(owner.get());
    } else {
        const zl::Bstr id = zl::Bstr::FromUtf8(o.chart);
        if (FAILED(hr = database->GetChartByID(id.get(), u.put()))) {
            std::fprintf(stderr, "chart-host raster-draw: the volumes given hold no chart %s\n", o.chart.c_str());
            return 1;
        }
        chart = As<ITesselChart>(u.get());
        if (FAILED(hr = chart->GetPlanByIndex(0, u.put()))) return Fail("GetPlanByIndex", hr);
        plan = As<ITesselPlan>(u.get());
    }
    if (!chart || !plan) return Fail("finding the chart", E_NOINTERFACE);
    zl::Bstr chartId;
    chart->get_ChartID(chartId.put());
    LONG planIndex = 0;
    plan->get_PlanIndex(&planIndex);
    if (FAILED(hr = chart->GetPaletteByIndex(0, u.put()))) return Fail("GetPaletteByIndex", hr);
    ComPtr<ITesselPalette> palette = As<ITesselPalette>(u.get());

    // Centre: the position's pixel, or the middle of the raster.
    LONG cx = 0, cy = 0;
    zl::Variant header;
    if (o.byPosition) {
        plan->Geo2Map(0, 0, o.lon, o.lat, &cx, &cy);
    } else if (SUCCEEDED(chart->get_Description(header.put())) && (header.vt() & VT_ARRAY) && header.ptr()->parray &&
               header.ptr()->parray->cbElements == 756) {
        const char* record = static_cast<const char*>(header.ptr()->parray->pvData);
        LONG across = 0, down = 0;
        std::memcpy(&across, record + 237, 4);
        std::memcpy(&down, record + 241, 4);
        cx = across * 64;
        cy = down * 64;
    }

    ComPtr<ITesselMapViewport> viewport;
    ComPtr<ITesselPresentation> presentation;
    if (FAILED(hr = Create(CLSID_TesselMapViewport, &viewport))) return Fail("creating TesselMapViewport", hr);
    if (FAILED(hr = Create(CLSID_TesselPresentation, &presentation))) return Fail("creating TesselPresentation", hr);
    viewport->SetCentre(cx, cy);
    viewport->SetScaleFactor(o.scaleMul, o.scaleDiv);
    presentation->put_Interface(Tessel_PRES_INTERFACE_CHART, chart.get());
    presentation->put_Interface(Tessel_PRES_INTERFACE_PLAN, plan.get());
    presentation->put_Interface(Tessel_PRES_INTERFACE_PALETTE, palette.get());
    presentation->put_Interface(Tessel_PRES_INTERFACE_MAPVIEWPORT, viewport.get());
    presentation->put_Property(Tessel_PRES_PROPERTY_OUTSIDE, o.outside);
    presentation->put_Property(Tessel_PRES_PROPERTY_UPDATES_RECT_WIDTH, 2);
    presentation->put_Property(Tessel_PRES_PROPERTY_UPDATES_RECT_COLOR, 0x0000FF);

    host::Surface surface(o.width, o.height);
    const HDC dc = surface.dc();
    SetStretchBltMode(dc, COLORONCOLOR);
    // Window (0, 0), the viewport's centre, in the middle of the surface.
    SetViewportOrgEx(dc, o.width / 2, o.height / 2, nullptr);
    hr = presentation->Draw(LONG(dc), -o.width / 2, -o.height / 2, o.width - o.width / 2, o.height - o.height / 2);
    std::printf("chart %s plan %d centre %d,%d scale %d/%d outside %d: Draw 0x%08X\n", chartId.utf8().c_str(),
                int(planIndex), int(cx), int(cy), int(o.scaleMul), int(o.scaleDiv), int(o.outside), unsigned(hr));
    // Anything but S_OK (S_FALSE: nothing of the chart could be drawn) leaves
    // the picture empty: that is a failed drawing, and no picture is saved.
    if (hr != S_OK) {
        std::fprintf(stderr, "chart-host raster-draw: Draw did not draw the chart (%s)\n", host::HResultText(hr).c_str());
        return 1;
    }
    if (!host::NoRasterErrors(database.get())) return 1;
    surface.FlipRows();
    return host::SavePng(surface.bitmap(), o.out) ? 0 : 1;
}

int RunRasterDraw(const std::vector<std::string>& args) {
    Options o;
    if (!Parse(host::TakeReplaceOption(args), &o)) return o.told ? 2 : host::UsageError("raster-draw");
    if (!host::TakePaths(&o.volumes) || !host::TakeOutputPath(&o.out, host::OutputKind::kPicture)) return 1;
    // A folder made for the picture goes again when the command fails.
    if (const std::string problem = host::OutputProblem(o.out, host::OutputKind::kPicture, true); !problem.empty())
        return host::CannotWrite(o.out, problem);
    CoInitialize(nullptr);
    const int rc = DrawChart(o);
    CoUninitialize();
    return rc;
}

}  // namespace raster_draw_road
}  // namespace

CHART_HOST_COMMAND(raster_draw, "raster-draw",
                   "--volumes DIR... (--chart ID | --position LAT,LON) [--scale M/D] [--size WxH] [--outside N] "
                   "--out PNG [--replace]",
                   "draw a raster chart of the volumes given (only those)", raster_draw_road::RunRasterDraw);
