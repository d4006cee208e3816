// chart-host dangers: the host's road of one safety check.  The cells are
// loaded into the chart engine (created by its CLSID), the safety check
// object is created by its ProgID, given the database, a query filter for
// the named object classes, the scale range, own position and the zone, and
// the dangers are printed in the enumerator's order:
//   ACRONYM LNAM DISTANCE COURSE SECTORS
// with the distance in nautical miles and the course in degrees ("-" when
// unmeasured) and the bearing sectors as FIRST..LAST in degrees ("-" when
// none), under a line naming the columns; then "dangers: N".  What the
// search finds that is no danger (meta objects, soundings, …) follows
// apart, with the count of every object in the zone.  Positions are given as LAT,LON in degrees; the
// zone as LAT,LON;LAT,LON;... in either direction: the safety check measures
// inside a convex zone that runs clockwise on a north-up chart, so the zone
// is handed over clockwise whatever way it was typed, and a zone that is not
// convex, or has fewer than three distinct points, is refused.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "chart_cells.h"
#include "geokit/geokit.h"
#include "host.h"
#include "host_support.h"
#include "interfaces/chartengine.h"
#include "platform/com_ptr.h"
#include "platform/comobject.h"
#include "platform/comrt.h"
#include "platform/guid.h"
#include "platform/owners.h"
#include "safety/safety.h"

namespace {
namespace dangers_road {

struct Options {
    std::vector<std::string> cells;
    GeoPoint position{};
    bool hasPosition = false;
    std::vector<GeoPoint> zone;
    std::vector<std::string> classes;
    ULONG scaleMin = 1, scaleMax = 0xFFFFFFFFu;
    bool told = false;  // a value was refused and said so
};

bool ParseLatLon(const std::string& text, GeoPoint* p) {
    double lat = 0, lon = 0;
    char tail = 0;
    if (std::sscanf(text.c_str(), "%lf,%lf%c", &lat, &lon, &tail) != 2) return false;
    if (!(lat >= -90 && lat <= 90 && lon >= -180 && lon <= 180)) return false;
    *p = {deg2nrm(lon), deg2nrm(lat)};
    return true;
}

std::vector<std::string> Split(const std::string& text, char sep) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i)
        if (i == text.size() || text[i] == sep) {
            if (i > start) out.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    return out;
}

bool SamePoint(const GeoPoint& a, const GeoPoint& b) { return a.La == b.La && a.Fi == b.Fi; }

// The zone as the safety check measures it: repeated points and a closing
// point dropped, turned to run clockwise on a north-up chart.  Empty, with
// why, when no convex zone of three distinct points is there.
std::vector<GeoPoint> ClockwiseZone(const std::vector<GeoPoint>& typed, std::string* why) {
    std::vector<GeoPoint> ring;
    for (const GeoPoint& p : typed)
        if (ring.empty() || !SamePoint(p, ring.back())) ring.push_back(p);
    while (ring.size() > 1 && SamePoint(ring.front(), ring.back())) ring.pop_back();
    std::vector<GeoPoint> distinct;
    for (const GeoPoint& p : ring)
        if (std::none_of(distinct.begin(), distinct.end(), [&](const GeoPoint& q) { return SamePoint(p, q); }))
            distinct.push_back(p);
    if (distinct.size() < 3) {
        *why = "it has fewer than three distinct points";
        return {};
    }
    // Each step of longitude the short way round, so a zone across the
    // 180-degree meridian turns as it does anywhere else.
    struct Xy {
        std::int64_t x, y;
    };
    std::vector<Xy> xy{{ring[0].La, ring[0].Fi}};
    for (size_t i = 1; i < ring.size(); ++i)
        xy.push_back({xy.back().x + std::int32_t(std::uint32_t(ring[i].La) - std::uint32_t(ring[i - 1].La)), ring[i].Fi});
    const size_t n = xy.size();
    int turn = 0;        // +1 left (counter-clockwise), -1 right
    double winding = 0;  // the turns' angles: one whole turn for a convex ring
    for (size_t i = 0; i < n; ++i) {
        const Xy a = xy[i], b = xy[(i + 1) % n], c = xy[(i + 2) % n];
        const std::int64_t ux = b.x - a.x, uy = b.y - a.y, vx = c.x - b.x, vy = c.y - b.y;
        const __int128 cross = __int128(ux) * vy - __int128(uy) * vx;
        winding += std::atan2(double(cross), double(__int128(ux) * vx + __int128(uy) * vy));
        // Typed degrees become whole nrm, so three points of one line may
        // turn by a rounding's worth: a turn no larger than the rounding of
        // its points can make (two nrm, two centimetres, at each end) is none.
        const __int128 slack = 2 * (__int128(std::llabs(ux)) + std::llabs(uy) + std::llabs(vx) + std::llabs(vy));
        if (cross <= slack && cross >= -slack) continue;
        const int side = cross > 0 ? 1 : -1;
        if (turn != 0 && side != turn) {
            *why = "it is not convex";
            return {};
        }
        turn = side;
    }
    if (turn == 0) {
        *why = "its points lie on one line, so it encloses nothing";
        return {};
    }
    if (std::fabs(winding) > 3 * std::numbers::pi) {
        *why = "it is not convex (it winds round more than once)";
        return {};
    }
    if (turn > 0) std::reverse(ring.begin(), ring.end());
    return ring;
}

// Whether the zone is within the safety check's limit on a zone's size
// (its bounding box under 4 degrees each way); why not, in degrees.
bool SmallEnough(const std::vector<GeoPoint>& zone, std::string* why) {
    TGeoPolygone ring{};
    for (const GeoPoint& p : zone) TGeoPolygone__add_GeoPoint(&ring, &p);
    GeoRect box{};
    const bool boxed = TGeoPolygone__calcCover_GeoRect(&ring, &box) == 0;
    TGeoPolygone__clear(&ring);
    const std::uint32_t wide = std::uint32_t(box.NE.La) - std::uint32_t(box.SW.La);
    const std::uint32_t high = std::uint32_t(box.NE.Fi) - std::uint32_t(box.SW.Fi);
    if (!boxed || (wide <= kSafetyZoneLimit && high <= kSafetyZoneLimit)) return true;
    char text[160];
    std::snprintf(text, sizeof text, "it spans %.3f degrees of longitude and %.3f of latitude",
                  double(wide) * 180.0 / 2147483648.0, double(high) * 180.0 / 2147483648.0);
    *why = text;
    return false;
}

bool Parse(const std::vector<std::string>& args, Options* o) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        // A value that cannot be read is named with what it takes.
        auto Bad = [&](const char* what) {
            o->told = true;
            host::BadValue("dangers", a, args[i], what);
            return false;
        };
        if (a == "--enc") {
            while (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) o->cells.push_back(args[++i]);
        } else if (a == "--position" && hasValue) {
            if (!ParseLatLon(args[++i], &o->position)) return Bad("LAT,LON in degrees (-90..90,-180..180)");
            o->hasPosition = true;
        } else if (a == "--zone" && hasValue) {
            std::vector<GeoPoint> typed;
            for (const std::string& p : Split(args[++i], ';')) {
                GeoPoint g;
                if (!ParseLatLon(p, &g)) return Bad("LAT,LON;LAT,LON;... in degrees, three points or more");
                typed.push_back(g);
            }
            std::string why;
            o->zone = ClockwiseZone(typed, &why);
            if (!o->zone.empty() && !SmallEnough(o->zone, &why)) o->zone.clear();
            if (o->zone.empty()) {
                o->told = true;
                std::fprintf(stderr,
                             "chart-host dangers: the zone '%s' cannot be measured: %s; the safety check takes a "
                             "convex zone of three or more points, less than 4 degrees across each way\n",
                             args[i].c_str(), why.c_str());
                return false;
            }
        } else if (a == "--classes" && hasValue) {
            o->classes = Split(args[++i], ',');
        } else if (a == "--scale" && hasValue) {
            unsigned long lo = 0, hi = 0;
            char tail = 0;
            if (std::sscanf(args[++i].c_str(), "%lu,%lu%c", &lo, &hi, &tail) != 2 || lo > 0xFFFFFFFFul ||
                hi > 0xFFFFFFFFul)
                return Bad("MIN,MAX, two scale denominators");
            o->scaleMin = ULONG(lo);
            o->scaleMax = ULONG(hi);
        } else {
            return false;
        }
    }
    return !o->cells.empty() && !o->zone.empty();
}

// The host's query filter: objects of the named classes only.
class ClassFilter : public zl::ComObject<ClassFilter, IGeoDatabaseQueryFilter> {
public:
    explicit ClassFilter(std::set<LONG> classes) : classes_(std::move(classes)) {}
    HRESULT CheckGeoObject(IUnknown*, IGeoObject* object, ULONG* result) override {
        if (!result || !object) return E_POINTER;
        LONG code = 0;
        object->get_ClassCode(&code);
        *result = classes_.count(code) ? GDB_QF_ACCEPT : GDB_QF_REJECT;
        return S_OK;
    }

private:
    std::set<LONG> classes_;
};

std::string Text(IGeoObject* object, LONG property) {
    zl::Variant v;
    object->get_Property(property, v.put());
    return v.vt() == VT_BSTR ? zl::BstrToUtf8(v.ptr()->bstrVal) : "?";
}

std::string Sectors(IDangerObject* d) {
    zl::Variant v;
    if (d->get_varSectors(v.put()) != S_OK || v.vt() != (VT_ARRAY | VT_I4)) return "-";
    const SAFEARRAY* sa = v.ptr()->parray;
    const auto* values = static_cast<const LONG*>(sa->pvData);
    std::string out;
    char buf[64];
    for (ULONG i = 0; i + 1 < sa->rgsabound[0].cElements; i += 2) {
        std::snprintf(buf, sizeof buf, "%s%.2f..%.2f", out.empty() ? "" : ",", nrm2deg(values[i]),
                      nrm2deg(values[i + 1]));
        out += buf;
    }
    return out;
}

// What the search finds in the zone that no ship can meet: the chart's
// meta, collection and cartographic objects (M_COVR, C_AGGR, $TEXTS …), the
// soundings and the magnetic anomalies.  They are listed apart and not
// counted as dangers.
bool NoDanger(const std::string& acronym) {
    return acronym.rfind("M_", 0) == 0 || acronym.rfind("C_", 0) == 0 || acronym.rfind("$", 0) == 0 ||
           acronym == "SOUNDG" || acronym == "LOCMAG";
}

std::string Acronym(IDangerObject* d) {
    ComPtr<IGeoObject> object;
    d->get_pIGeoObject(object.put());
    return object ? Text(object.get(), GDB_OBJPROP_ACRONYM) : "?";
}

void PrintDanger(IDangerObject* d) {
    ComPtr<IGeoObject> object;
    d->get_pIGeoObject(object.put());
    double distance = 0, course = 0;
    char measured[64] = "- -";
    if (d->get_DistanceAndCourse(&distance, &course) == S_OK) {
        double deg = course * kDegreesPerRadian;
        std::snprintf(measured, sizeof measured, "%.3f %.1f", distance, deg);
    }
    std::printf("%s %s %s %s\n", object ? Text(object.get(), GDB_OBJPROP_ACRONYM).c_str() : "?",
                object ? Text(object.get(), GDB_OBJPROP_LNAM).c_str() : "?", measured, Sectors(d).c_str());
}

// The cells given opened in the chart engine (null when none opens, said on
// stderr); *leftOut tells whether it left one out, said there too.
ComPtr<IGeoDatabase> OpenCells(const std::vector<std::string>& cells, bool* leftOut) {
    ComPtr<IGeoDatabase> db;
    if (FAILED(CoCreateInstance(CLSID_GeoDatabase, nullptr, CLSCTX_INPROC_SERVER, IID_IGeoDatabase, db.put_void()))) {
        std::fprintf(stderr, "chart-host %s: the chart engine cannot be created\n", host::RunningCommand());
        return nullptr;
    }
    std::string label;
    for (const std::string& c : cells) label += (label.empty() ? "" : "|") + c;
    if (!host::CellsThere(cells)) return nullptr;
    const zl::Bstr b = zl::Bstr::FromUtf8(label);
    const HRESULT hr = db->Initialize(b.get());
    if (FAILED(hr) && cells.size() == 1 && !host::MissingFile(cells[0]).empty()) {
        std::fprintf(stderr, "chart-host %s: no cell file and no registered chart database is named %s\n",
                     host::RunningCommand(),
                     cells[0].c_str());
        return nullptr;
    }
    *leftOut = host::ReportLoadErrors(db.get());
    if (FAILED(hr)) {
        std::fprintf(stderr, "chart-host %s: the chart engine cannot open the cells %s (%s)\n",
                     host::RunningCommand(), label.c_str(),
                     host::HResultText(hr).c_str());
        return nullptr;
    }
    return db;
}

// Whether any cell of the scale range charts a part of the zone's box.  A
// zone no cell reaches is not checked at all: its "no dangers" would read
// as safe water.
bool Covered(IGeoDatabase* db, const std::vector<GeoPoint>& zone, const Options& o) {
    TGeoPolygone ring{};
    for (const GeoPoint& p : zone) TGeoPolygone__add_GeoPoint(&ring, &p);
    GeoRect box{};
    const bool boxed = TGeoPolygone__calcCover_GeoRect(&ring, &box) == 0;
    TGeoPolygone__clear(&ring);
    GeoCover requested{}, fetched{};
    if (!boxed || GeoCover__asn_GeoRect(&requested, &box) != 0) return true;  // not known: the search decides
    const HRESULT hr = db->GetCoverage(&requested, o.scaleMin, o.scaleMax, &fetched);
    const bool covered = FAILED(hr) || fetched.pFrst != nullptr;
    GeoCover__clear(&requested);
    GeoCover__clear(&fetched);
    return covered;
}

ComPtr<ISafetyNavigation> CreateSafetyCheck() {
    CLSID clsid{};
    const zl::Bstr progId = zl::Bstr::FromUtf8(kVersionIndependentProgIdSafetyNavigation);
    ComPtr<ISafetyNavigation> safety;
    if (FAILED(CLSIDFromProgID(progId.get(), &clsid)) ||
        FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_ISafetyNavigation, safety.put_void())))
        return nullptr;
    return safety;
}

int Run(const Options& o) {
    bool leftOut = false;
    ComPtr<IGeoDatabase> db = OpenCells(o.cells, &leftOut);
    if (!db) return 1;
    if (!Covered(db.get(), o.zone, o)) {
        std::fprintf(stderr,
                     "chart-host dangers: the zone is not covered: it lies outside every cell given%s%s, so nothing "
                     "in it was checked\n",
                     o.scaleMin == 1 && o.scaleMax == 0xFFFFFFFFu ? "" : " of the scale range",
                     leftOut ? " that the chart engine can read (the cells left out, above, may chart it)" : "");
        return 1;
    }
    ComPtr<ISafetyNavigation> safety = CreateSafetyCheck();
    if (!safety) {
        std::fprintf(stderr, "chart-host %s: ZLCL.SafetyNavigation cannot be created\n", host::RunningCommand());
        return 1;
    }
    safety->put_pIGeoDatabase(db.get());
    if (!o.classes.empty()) {
        std::set<LONG> codes;
        auto dict = db.as<IGeoDatabaseDictionary>();
        for (const std::string& acronym : o.classes) {
            LONG code = 0;
            if (!dict || dict->GetClassCode(const_cast<char*>(acronym.c_str()), &code) != S_OK) {
                std::fprintf(stderr, "chart-host %s: unknown object class %s\n",
                             host::RunningCommand(), acronym.c_str());
                return 2;
            }
            codes.insert(code);
        }
        auto filter = ClassFilter::MakeObject(std::move(codes));
        safety->put_pIGeoDatabaseQueryFilter(filter.get());
    }
    safety->put_ScaleRange(o.scaleMin, o.scaleMax);
    if (o.hasPosition) {
        GeoPoint p = o.position;
        safety->put_gptPosition(&p);
    }
    TGeoPolygone zone{};
    for (const GeoPoint& p : o.zone) TGeoPolygone__add_GeoPoint(&zone, &p);
    const HRESULT zoneResult = safety->put_gpgZone(&zone);
    TGeoPolygone__clear(&zone);
    if (FAILED(zoneResult)) {
        std::fprintf(stderr, "chart-host dangers: the safety check refuses the zone (%s)\n",
                     host::HResultText(zoneResult).c_str());
        return 1;
    }
    ComPtr<IEnumDangerObjects> dangers;
    std::vector<ComPtr<IDangerObject>> found, others;
    if (safety->EnumDangerObjects(dangers.put()) == S_OK) {
        ComPtr<IDangerObject> d;
        while (dangers->Next(1, d.put(), nullptr) == S_OK) (NoDanger(Acronym(d.get())) ? others : found).push_back(d);
    }
    static const char kColumns[] = "ACRONYM LNAM DISTANCE_NM COURSE_DEG SECTORS_DEG\n";
    std::printf("%s", kColumns);
    for (const auto& d : found) PrintDanger(d.get());
    std::printf("dangers: %zu\n", found.size());
    if (!others.empty()) {
        std::printf("also in the zone, no dangers (meta objects, soundings, magnetic anomalies):\n%s", kColumns);
        for (const auto& d : others) PrintDanger(d.get());
        std::printf("objects in the zone: %zu\n", found.size() + others.size());
    }
    return 0;
}

int RunDangers(const std::vector<std::string>& args) {
    Options o;
    if (!Parse(args, &o)) return o.told ? 2 : host::UsageError("dangers");
    if (!host::TakeCellPaths(&o.cells)) return 1;
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    int rc = 1;
    if (SUCCEEDED(host::RegisterServer("ChartEngine")) && SUCCEEDED(host::RegisterServer("Warden"))) rc = Run(o);
    else std::fprintf(stderr, "chart-host %s: the chart engine or Warden cannot be registered\n",
                      host::RunningCommand());
    CoUninitialize();
    return rc;
}

}  // namespace dangers_road
}  // namespace

CHART_HOST_COMMAND(dangers, "dangers",
                   "--enc CELL.000... --zone LAT,LON;LAT,LON;... [--position LAT,LON] [--classes ACRONYM,...] "
                   "[--scale MIN,MAX]",
                   "dangers inside a zone around own ship", dangers_road::RunDangers);
