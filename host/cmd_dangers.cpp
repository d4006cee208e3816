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
// zone as LAT,LON;LAT,LON;... (clockwise on a north-up chart to measure).
#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "geokit/geokit.h"
#include "host.h"
#include "interfaces/chartengine.h"
#include "platform/com_ptr.h"
#include "platform/comobject.h"
#include "platform/comrt.h"
#include "platform/guid.h"
#include "platform/owners.h"
#include "safety/safety.h"

namespace {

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
            for (const std::string& p : Split(args[++i], ';')) {
                GeoPoint g;
                if (!ParseLatLon(p, &g)) return Bad("LAT,LON;LAT,LON;... in degrees, three points or more");
                o->zone.push_back(g);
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

ComPtr<IGeoDatabase> OpenCells(const std::vector<std::string>& cells) {
    ComPtr<IGeoDatabase> db;
    if (FAILED(CoCreateInstance(CLSID_GeoDatabase, nullptr, CLSCTX_INPROC_SERVER, IID_IGeoDatabase, db.put_void()))) {
        std::fprintf(stderr, "chart-host: the chart engine cannot be created\n");
        return nullptr;
    }
    std::string label;
    for (const std::string& c : cells) label += (label.empty() ? "" : "|") + c;
    // A path names a cell; a bare name may name a registered database.
    std::vector<std::string> missing;
    for (const std::string& c : cells) {
        const bool path = c.find_first_of("/\\") != std::string::npos || c.find('.') != std::string::npos;
        if (path && !host::MissingFile(c).empty()) missing.push_back(c);
    }
    for (const std::string& c : missing) std::fprintf(stderr, "chart-host: the cell %s does not exist\n", c.c_str());
    if (!missing.empty()) return nullptr;
    const zl::Bstr b = zl::Bstr::FromUtf8(label);
    const HRESULT hr = db->Initialize(b.get());
    if (FAILED(hr) && cells.size() == 1 && !host::MissingFile(cells[0]).empty()) {
        std::fprintf(stderr, "chart-host: no cell file and no registered chart database is named %s\n",
                     cells[0].c_str());
        return nullptr;
    }
    zl::Bstr errors;
    if (auto log = db.as<IGeoDatabaseLoadLog>(); log && log->get_LoadErrors(errors.put()) == S_OK && !errors.empty())
        std::fprintf(stderr, "%s", errors.utf8().c_str());
    if (FAILED(hr)) {
        std::fprintf(stderr, "chart-host: the chart engine cannot open the cells %s (%s)\n", label.c_str(),
                     host::HResultText(hr).c_str());
        return nullptr;
    }
    return db;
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
    ComPtr<IGeoDatabase> db = OpenCells(o.cells);
    if (!db) return 1;
    ComPtr<ISafetyNavigation> safety = CreateSafetyCheck();
    if (!safety) {
        std::fprintf(stderr, "chart-host: ZLCL.SafetyNavigation cannot be created\n");
        return 1;
    }
    safety->put_pIGeoDatabase(db.get());
    if (!o.classes.empty()) {
        std::set<LONG> codes;
        auto dict = db.as<IGeoDatabaseDictionary>();
        for (const std::string& acronym : o.classes) {
            LONG code = 0;
            if (!dict || dict->GetClassCode(const_cast<char*>(acronym.c_str()), &code) != S_OK) {
                std::fprintf(stderr, "chart-host: unknown object class %s\n", acronym.c_str());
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
        std::fprintf(stderr, "chart-host: the zone is refused (0x%08X)\n", unsigned(zoneResult));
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
    else std::fprintf(stderr, "chart-host: the chart engine or Warden cannot be registered\n");
    CoUninitialize();
    return rc;
}

}  // namespace

CHART_HOST_COMMAND(dangers, "dangers",
                   "--enc CELL.000... --zone LAT,LON;LAT,LON;... [--position LAT,LON] [--classes ACRONYM,...] "
                   "[--scale MIN,MAX]",
                   "dangers inside a zone around own ship", RunDangers);
