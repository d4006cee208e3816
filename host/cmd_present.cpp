// chart-host present: the host's road of one vector chart drawing through
// the presentation plug-ins.  The chart engine reads the cells; the
// Mercator projection and a viewport place the chart in a picture; the
// presentation plug-in (Glyphwork, loaded by name) symbolises every object
// that is no other object's slave (slaves are drawn with their masters)
// through the presentation host stand-in, which records every code and
// paints it as plain geometry.  Dangers that may be isolated are handed
// over (link evaluation is asked for, and the cells carry no links), so the
// post-draw pass decides them against the depth areas of the cells.  The
// predicate plug-in (Procset) is loaded beside it and asked which objects
// are conspicuous.
//
// The trace has one line per object handed to the draw export: its class
// acronym, its LNAM as 16 hexadecimal digits, then the codes drawn for it
// (and its slaves) in order.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "chart_cells.h"
#include "geokit/geokit.h"
#include "host.h"
#include "host_support.h"
#include "interfaces/chartengine.h"
#include "interfaces/geoprojection.h"
#include "interfaces/presentation.h"
#include "platform/com_ptr.h"
#include "platform/comrt.h"
#include "platform/gdi.h"
#include "platform/module.h"
#include "platform/oleauto.h"
#include "platform/owners.h"
#include "presenthost/presenthost.h"

namespace {
namespace present_road {

constexpr LONG kDotsPerMetre = 3780;  // 96 dots an inch: one map dot a pixel
// The view scale at which the chart engine's query applies no SCAMIN or
// SCAMAX rule: the plug-in's own scale rule decides (it exempts depth contours).
constexpr ULONG kNoViewScale = 0;

struct Options {
    std::vector<std::string> cells;
    ULONG scale = 0;
    double contour = -1;
    std::string trace;
    std::string out;
    int width = 0, height = 0;  // 0: the cells' extent at the scale, at most 2400 pixels a side
    bool told = false;  // a value was refused and said so
};

int Fail(const char* what, HRESULT hr = S_OK) {
    if (hr != S_OK)
        std::fprintf(stderr, "chart-host present: %s (%s)\n", what, host::HResultText(hr).c_str());
    else
        std::fprintf(stderr, "chart-host present: %s\n", what);
    return 1;
}

bool Parse(const std::vector<std::string>& args, Options* o) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        char tail = 0;
        auto Bad = [&](const char* what) {
            o->told = true;
            host::BadValue("present", a, args[i], what);
            return false;
        };
        if (a == "--enc") {
            while (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) o->cells.push_back(args[++i]);
        } else if (a == "--scale" && hasValue) {
            unsigned long s = 0;
            if (std::sscanf(args[++i].c_str(), "%lu%c", &s, &tail) != 1 || s < 100 || s > 100000000)
                return Bad("a scale denominator from 100 to 100000000");
            o->scale = ULONG(s);
        } else if (a == "--safety-contour" && hasValue) {
            if (std::sscanf(args[++i].c_str(), "%lf%c", &o->contour, &tail) != 1 || !std::isfinite(o->contour) ||
                o->contour < 0 || o->contour > 12000)
                return Bad("metres from 0 to 12000");
        } else if (a == "--trace" && hasValue) {
            o->trace = args[++i];
        } else if (a == "--out" && hasValue) {
            o->out = args[++i];
        } else if (a == "--replace") {
            host::ReplaceOutputs();
        } else if (a == "--size" && hasValue) {
            if (std::sscanf(args[++i].c_str(), "%dx%d%c", &o->width, &o->height, &tail) != 2 || o->width < 16 ||
                o->height < 16 || o->width > 8000 || o->height > 8000)
                return Bad("WxH in pixels, each from 16 to 8000");
        } else {
            return false;
        }
    }
    return !o->cells.empty() && o->scale != 0 && o->contour >= 0 && !o->out.empty();
}

std::string Property(IGeoObject* object, LONG id) {
    zl::Variant v;
    if (FAILED(object->get_Property(id, v.put())) || v.vt() != VT_BSTR) return "";
    return zl::BstrToUtf8(v.ptr()->bstrVal);
}

struct Plugins {
    PFN_ZL_GPInit init = nullptr;
    PFN_ZL_GPExit exit = nullptr;
    PFN_ZL_GPDraw draw = nullptr;
    PFN_ZL_GPPostInit postInit = nullptr;
    PFN_ZL_GPPostDraw postDraw = nullptr;
    PFN_ZL_GPPostExit postExit = nullptr;
    PFN_ProcessDFPFunction predicate = nullptr;
    PFN_ProcessDFPCount predicateCount = nullptr;

    // Empty when both plug-ins and all their exports are there, else why not.
    std::string Load() {
        const HMODULE glyph = LoadLibraryA("Glyphwork");
        if (!glyph) return "the presentation plug-in " + host::LibraryLoadProblem("Glyphwork");
        const HMODULE procset = LoadLibraryA("Procset");
        if (!procset) return "the predicate plug-in " + host::LibraryLoadProblem("Procset");
        init = reinterpret_cast<PFN_ZL_GPInit>(GetProcAddress(glyph, "ZL_GPInit"));
        exit = reinterpret_cast<PFN_ZL_GPExit>(GetProcAddress(glyph, "ZL_GPExit"));
        draw = reinterpret_cast<PFN_ZL_GPDraw>(GetProcAddress(glyph, "ZL_GPDraw"));
        postInit = reinterpret_cast<PFN_ZL_GPPostInit>(GetProcAddress(glyph, "ZL_GPPostInit"));
        postDraw = reinterpret_cast<PFN_ZL_GPPostDraw>(GetProcAddress(glyph, "ZL_GPPostDraw"));
        postExit = reinterpret_cast<PFN_ZL_GPPostExit>(GetProcAddress(glyph, "ZL_GPPostExit"));
        predicate = reinterpret_cast<PFN_ProcessDFPFunction>(GetProcAddress(procset, "ProcessDFPFunction"));
        predicateCount = reinterpret_cast<PFN_ProcessDFPCount>(GetProcAddress(procset, "ProcessDFPCount"));
        if (init && exit && draw && postInit && postDraw && postExit && predicate && predicateCount) return "";
        return "the presentation plug-ins Glyphwork and Procset lack some of their exports";
    }
};

// One object to draw, with its metrics in map dots.
struct Item {
    ComPtr<IGeoObject> object;
    TMapMetrics metrics;
    GUID guid;
    size_t order;
};

class OptionList {
public:
    void Float(LONG key, FLOAT value) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_R4;
        v.fltVal = value;
        Add(key, v);
    }
    void Long(LONG key, LONG value) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_I4;
        v.lVal = value;
        Add(key, v);
    }
    OptionBag* bag() {
        bag_ = OptionBag{values_.data(), keys_.data(), ULONG(keys_.size())};
        return &bag_;
    }

private:
    void Add(LONG key, const VARIANT& v) {
        keys_.push_back(key);
        values_.push_back(v);
    }
    std::vector<LONG> keys_;
    std::vector<VARIANT> values_;
    OptionBag bag_{};
};

// The cells' bounds: the smallest rectangle that holds every cell's, its
// longitudes running eastward from west to east (across the 180-degree
// meridian when west lies east of east).
struct Bounds {
    GeoCover cells{};
    GeoRect rect{};
    Bounds() = default;
    Bounds(const Bounds&) = delete;
    Bounds& operator=(const Bounds&) = delete;
    ~Bounds() { GeoCover__clear(&cells); }
    bool Valid() const { return Width() > 0 && rect.NE.Fi > rect.SW.Fi; }
    // Degrees.
    double Width() const { return double(std::uint32_t(rect.NE.La) - std::uint32_t(rect.SW.La)) * 180.0 / 2147483648.0; }
    double South() const { return nrm2deg(rect.SW.Fi); }
    double North() const { return nrm2deg(rect.NE.Fi); }
    GeoPoint Centre() const {
        const double west = nrm2deg(rect.SW.La), east = rect.SW.La <= rect.NE.La ? nrm2deg(rect.NE.La) : west + Width();
        return {deg2nrm((west + east) / 2), deg2nrm((South() + North()) / 2)};
    }
};

HRESULT OpenCells(const Options& o, ComPtr<IGeoDatabase>* db, Bounds* b) {
    HRESULT hr = host::CreateRegistered(CLSID_GeoDatabase, "ChartEngine", db);
    if (FAILED(hr)) return hr;
    std::string label;
    for (const std::string& c : o.cells) label += (label.empty() ? "" : "|") + c;
    const zl::Bstr bLabel = zl::Bstr::FromUtf8(label);
    if (FAILED(hr = (*db)->Initialize(bLabel.get()))) return hr;
    ComPtr<IGeoDataSetIterator> sets;
    if (FAILED((*db)->CreateDataSetIterator(sets.put()))) return S_OK;
    for (;;) {
        ComPtr<IGeoDataSet> ds;
        if (sets->NextIGeoDataSet(1, ds.put(), nullptr) != S_OK || !ds) break;
        GeoRect r;
        if (ds->get_Boundaries(&r) == S_OK) GeoCover__add_GeoRect(&b->cells, &r);
    }
    if (!(GeoCover__calc_GeoRect(&b->cells, &b->rect) & GK_COVER_BOUNDED)) b->rect = GeoRect{{0, 0}, {0, -1}};
    return S_OK;
}

// The cells' extent at the scale (Mercator, near enough), with a margin.
void FitPicture(const Bounds& b, Options* o) {
    if (o->width != 0) return;
    const double mid = (b.South() + b.North()) / 2 * kRadiansPerDegree;
    const double metres = 1852.0 * 60 / std::cos(mid);  // a degree of longitude on the chart, as printed
    const double dots = metres / o->scale * kDotsPerMetre * 1.04;
    o->width = int(std::clamp(b.Width() * std::cos(mid) * dots, 64.0, 2400.0));
    o->height = int(std::clamp((b.North() - b.South()) * dots, 64.0, 2400.0));
}

HRESULT MakeView(const Options& o, const Bounds& b, ComPtr<IGeoProjection>* projection,
                 ComPtr<IMapViewport>* viewport) {
    HRESULT hr = S_OK;
    if (FAILED(hr = host::CreateRegistered(CLSID_TGeoProjection, "Graticule", projection)) ||
        FAILED(hr = host::CreateRegistered(CLSID_TMapViewport, "Graticule", viewport)))
        return hr;
    const TGeoProjectionInit init{o.scale,
                                  b.Centre(),
                                  LONG(std::lround(o.width * 1000.0 / kDotsPerMetre)),
                                  LONG(std::lround(o.height * 1000.0 / kDotsPerMetre)),
                                  kDotsPerMetre,
                                  kDotsPerMetre};
    (*projection)->putref_GeoProjectionInit(&init);
    RECT region{};
    (*projection)->get_MapRegionInDots(&region);
    // Map y runs north, window y south: the viewport turns it over.
    (*viewport)->put_Scale(1.0, -1.0);
    (*viewport)->put_Origin(-region.left, region.bottom);
    return S_OK;
}

// Every object of the cells in the view with its metrics; slaves come with
// their masters and are only counted.
HRESULT CollectItems(IGeoDatabase* db, const Bounds& b, IGeoProjection* projection, std::vector<Item>* items,
                     size_t* slaves) {
    ComPtr<IGeoDatabaseQuery> query;
    GeoCover cover{};
    GeoCover__add_GeoRect(&cover, &b.rect);
    HRESULT hr = db->CreateQuery(query.put());
    if (SUCCEEDED(hr)) hr = query->SetMetricsFilter(&cover, kNoViewScale, 0, 0xFFFFFFFFu);
    if (SUCCEEDED(hr)) hr = query->Open();
    GeoCover__clear(&cover);
    if (FAILED(hr)) return hr;
    for (;;) {
        ComPtr<IGeoObject> object;
        if (query->Next(object.put()) != S_OK || !object) break;
        ComPtr<IGeoObject> master;
        if (object->get_Master(master.put()) == S_OK && master) {
            ++*slaves;
            continue;
        }
        Item item{object, {}, {}, items->size()};
        TMapMetrics__init(&item.metrics, 0);
        if (object->CreateProjection(projection, nullptr, &item.metrics) != S_OK) {
            TMapMetrics__clear(&item.metrics);
            continue;
        }
        object->get_GUID(&item.guid);
        items->push_back(std::move(item));
    }
    query->Close();
    return S_OK;
}

LONG ClassCodeOf(const Item& item) {
    LONG cls = 0;
    item.object->get_ClassCode(&cls);
    return cls;
}

// Depth areas answer the depth query.
void AddDepthAreas(std::vector<Item>& items, presenthost::DepthQuery* depth) {
    for (Item& item : items) {
        ComPtr<IGeoAttribute> a;
        double drval1 = 0;
        if (ClassCodeOf(item) == 42 && item.metrics.egt == egtAreas && item.object->GetAttribute(87, a.put()) == S_OK &&
            a && SUCCEEDED(a->GetValue(8, reinterpret_cast<BYTE*>(&drval1))))
            depth->AddArea(&item.metrics, drval1);
    }
}

// Depth areas and land first, then other areas, lines and points.
void SortForDrawing(std::vector<Item>& items) {
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        auto rank = [](const Item& i) {
            const LONG cls = ClassCodeOf(i);
            if (i.metrics.egt != egtAreas) return i.metrics.egt == egtLines ? 2 : 3;
            return cls == 42 || cls == 71 || cls == 46 || cls == 154 ? 0 : 1;
        };
        return rank(a) < rank(b);
    });
}

// What one drawing did, for the report.
struct Outcome {
    size_t items = 0, slaves = 0, drawn = 0, leftOut = 0, failed = 0, handedOver = 0, postDrawn = 0,
           conspicuous = 0, depthAreas = 0;
    USHORT predicateClasses = 0;
};

// The drawing of one object and its slaves, as a trace line.
std::string TraceLine(const Item& item, const presenthost::Recorder& recorder, size_t mark) {
    std::string line = Property(item.object.get(), GDB_OBJPROP_ACRONYM) + " " +
                       Property(item.object.get(), GDB_OBJPROP_LNAM);
    for (size_t k = mark; k < recorder.calls.size(); ++k) {
        const presenthost::RecordedCall& c = recorder.calls[k];
        if (c.op == "DrawCode" || c.op == "DrawCodeAtPoints" || (c.op == "DrawThrough" && c.mode == 0))
            line += " " + std::to_string(c.code);
    }
    return line;
}

// The draw export over every item, then the post-draw pass for the dangers
// handed over.
void DrawItems(const Plugins& plugins, std::vector<Item>& items, presenthost::Recorder& recorder,
               presenthost::SymbolRenderer* renderer, presenthost::PresentationHost* presentationHost,
               HostContext* context, OptionList& options, std::string* trace, Outcome* out) {
    MarinerSettings* settings = nullptr;
    plugins.init(renderer, context, options.bag(), &settings);
    for (size_t i = 0; i < items.size(); ++i) {
        Item& item = items[i];
        const size_t mark = recorder.calls.size();
        const LONG_PTR r =
            plugins.draw(renderer, item.object.get(), &item.metrics, context, options.bag(), ULONG(i), settings);
        if (r == 0) ++out->drawn;
        else if (r == -1 && recorder.calls.size() == mark) ++out->leftOut;
        else if (r == -1) ++out->failed;
        if (plugins.predicate(1, item.object.get(), 0) == S_OK) ++out->conspicuous;
        if (trace) *trace += TraceLine(item, recorder, mark) + "\n";
        recorder.calls.resize(std::min(recorder.calls.size(), mark));  // keep the record small
    }
    auto handedOver = presentationHost->TakeHandedOver();
    out->handedOver = handedOver.size();
    plugins.postInit(nullptr, context, options.bag());
    for (auto& h : handedOver) {
        const size_t i = h.cookie;
        if (i < items.size()) {
            const size_t mark = recorder.calls.size();
            plugins.postDraw(nullptr, renderer, nullptr, h.object, &items[i].metrics, context, nullptr, h.cookie);
            if (recorder.calls.size() > mark) ++out->postDrawn;
        }
        h.object->Release();
    }
    plugins.postExit();
    plugins.exit(renderer, context, options.bag(), settings);
}

void Report(const Outcome& r, IMapViewport* viewport, IGeoProjection* projection, const Options& o) {
    std::printf("present: %zu objects (%zu slaves with their masters), %zu drawn, %zu left out by scale, "
                "%zu failed, %zu handed over (%zu drawn in the post-draw pass), %zu conspicuous "
                "(%u classes with a predicate), %zu depth areas\n",
                r.items, r.slaves, r.drawn, r.leftOut, r.failed, r.handedOver, r.postDrawn, r.conspicuous,
                unsigned(r.predicateClasses), r.depthAreas);
    // The picture's corners, so that it can be geo-referenced (hcrf-gen --image --bounds).
    POINT corners[2] = {{0, o.height}, {o.width, 0}};
    GeoPoint geo[2];
    if (SUCCEEDED(viewport->Win2MapPoints(corners, corners, 2)) && SUCCEEDED(projection->Map2GeoPoints(corners, geo, 2)))
        std::printf("bounds %.6f,%.6f,%.6f,%.6f\n", nrm2deg(geo[0].Fi), nrm2deg(geo[0].La), nrm2deg(geo[1].Fi),
                    nrm2deg(geo[1].La));
}

// Opens the cells, draws them into a picture and reports; the exit status.
int Present(Options o, const Plugins& plugins) {
    if (!host::CellsThere(o.cells)) return 1;
    ComPtr<IGeoDatabase> db;
    Bounds bounds;
    HRESULT hr = OpenCells(o, &db, &bounds);
    if (!db) return Fail("cannot create the chart engine (ChartEngine)", hr);
    // A cell left out is missing from the picture: named even when others open.
    host::ReportLoadErrors(db.get());
    if (FAILED(hr)) {
        std::string names;
        for (const std::string& c : o.cells) names += (names.empty() ? "" : ", ") + c;
        return Fail(("the chart engine cannot open the cells " + names).c_str(), hr);
    }
    if (!bounds.Valid()) return Fail("the cells have no bounds");
    FitPicture(bounds, &o);
    ComPtr<IGeoProjection> projection;
    ComPtr<IMapViewport> viewport;
    if (FAILED(hr = MakeView(o, bounds, &projection, &viewport)))
        return Fail("cannot create the projection and viewport (Graticule)", hr);

    host::Surface surface(o.width, o.height);
    const HDC dc = surface.dc();
    const RECT all{0, 0, o.width, o.height};
    const HBRUSH paper = CreateSolidBrush(RGB(250, 250, 246));
    FillRect(dc, &all, paper);
    DeleteObject(paper);

    presenthost::Recorder recorder;
    auto renderer = presenthost::SymbolRenderer::MakeObject(&recorder);
    auto depth = presenthost::DepthQuery::MakeObject();
    auto presentationHost = presenthost::PresentationHost::MakeObject(&recorder, renderer.get(), depth.get());
    renderer->SetCanvas(presenthost::Canvas{dc, viewport.get(), o.contour});

    std::vector<Item> items;
    Outcome outcome;
    int rc = 0;
    if (FAILED(hr = CollectItems(db.get(), bounds, projection.get(), &items, &outcome.slaves)))
        rc = Fail("the chart engine's query failed", hr);
    AddDepthAreas(items, depth.get());
    SortForDrawing(items);

    OptionList options;
    options.Float(1, FLOAT(o.contour));
    options.Float(7, FLOAT(o.contour));
    options.Long(9, 1);
    options.Long(11, 1);
    options.Long(14, 1);
    HostContext context{};
    context.RendererHandle = ULONG_PTR(dc);
    context.Host = presentationHost.get();
    context.Projection = projection.get();
    context.Viewport = viewport.get();

    // The trace is written whole once the picture is saved, so a failure
    // to write either leaves neither behind.
    std::string trace;
    if (rc == 0 && !o.trace.empty())
        if (const std::string problem = host::OutputProblem(o.trace, host::OutputKind::kTrace); !problem.empty())
            rc = host::CannotWrite(o.trace, problem);
    if (rc == 0)
        DrawItems(plugins, items, recorder, renderer.get(), presentationHost.get(), &context, options,
                  o.trace.empty() ? nullptr : &trace, &outcome);
    plugins.predicateCount(1, &outcome.predicateClasses);
    outcome.items = items.size();
    outcome.depthAreas = depth->AreaCount();
    Report(outcome, viewport.get(), projection.get(), o);
    if (rc == 0 && !host::SavePng(surface.bitmap(), o.out)) rc = 1;
    if (rc == 0 && !o.trace.empty() && !host::SaveText(trace, o.trace, host::OutputKind::kTrace)) rc = 1;
    for (Item& item : items) TMapMetrics__clear(&item.metrics);
    return rc;
}

int RunPresent(const std::vector<std::string>& args) {
    Options o;
    if (!Parse(args, &o)) return o.told ? 2 : host::UsageError("present");
    if (!host::TakeCellPaths(&o.cells) || !host::TakeOutputPath(&o.trace, host::OutputKind::kTrace) ||
        !host::TakeOutputPath(&o.out, host::OutputKind::kPicture))
        return 1;
    Plugins plugins;
    if (const std::string problem = plugins.Load(); !problem.empty()) return Fail(problem.c_str());
    CoInitialize(nullptr);
    const int rc = Present(o, plugins);
    CoUninitialize();
    return rc;
}

}  // namespace present_road
}  // namespace

CHART_HOST_COMMAND(present, "present",
                   "--enc CELL.000... --scale S --safety-contour M [--trace FILE] [--size WxH] --out PNG [--replace]",
                   "draw S-57 cells through the presentation plug-ins", present_road::RunPresent);
