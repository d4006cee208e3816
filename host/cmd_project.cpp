// chart-host project: converts positions to map dots (or back) through the
// Mercator projection object, created by its ProgID through the registry as
// a host creates it (registered first when it is not).
//
//   chart-host project [--inverse] [--scale S] [--centre LAT,LON]
//                      [--size-mm W,H] [--dpm X,Y]
// Defaults: 1:1,000,000 at 0,0, 1000 x 1000 mm, 5000 dots per metre.
// Standard input: one "lat lon" per line in decimal degrees (or "x y" in map
// dots with --inverse); output: "x y" (or "lat lon" with 9 decimals).
// With --lines each line is "lat1 lon1 lat2 lon2" and the output is the
// rhumb line and the great circle between the two as map metrics: their
// result, then each polyline's points "x,y" on one line.  A line
// that cannot be read is reported on standard error with its number and
// skipped (the first few said, the others counted); the exit status is
// then 1.  An input that is no text (a NUL byte) is refused at that byte.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "geokit/geokit.h"
#include "host.h"
#include "host_support.h"
#include "interfaces/geoprojection.h"
#include "platform/com_ptr.h"
#include "platform/comrt.h"

namespace {
namespace project_road {

bool ParseDouble(const std::string& text, double* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    if (errno != 0 || *end != '\0' || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

bool ParsePair(const std::string& text, double* a, double* b) {
    const auto comma = text.find(',');
    return comma != std::string::npos && ParseDouble(text.substr(0, comma), a) && ParseDouble(text.substr(comma + 1), b);
}

bool IsLong(double v) { return v == std::floor(v) && v >= -2147483648.0 && v <= 2147483647.0; }

const char* ResultName(HRESULT hr) {
    switch (hr) {
        case S_OK: return "S_OK";
        case S_FALSE: return "S_FALSE (outside the map)";
        case E_OUTOFMEMORY: return "E_OUTOFMEMORY";
        case E_FAIL: return "E_FAIL";
        default: return nullptr;
    }
}

void PrintMetrics(const char* what, HRESULT hr, const TMapMetrics& mm) {
    const char* name = ResultName(hr);
    std::printf("%s: %s, %u polyline(s)\n", what, name ? name : host::HResultText(hr).c_str(),
                SUCCEEDED(hr) ? unsigned(mm.PC.nPolygones) : 0u);
    if (hr != S_OK) return;
    const POINT* p = mm.PC.paPoints;
    for (ULONG i = 0; i < mm.PC.nPolygones; ++i) {
        std::printf(" ");
        for (ULONG k = 0; k < mm.PC.anPolyPoints[i]; ++k, ++p) std::printf(" %d,%d", int(p->x), int(p->y));
        std::printf("\n");
    }
}

void DrawLines(IGeoProjection* proj, const double v[4]) {
    const GeoPoint a{deg2nrm(v[1]), deg2nrm(v[0])}, b{deg2nrm(v[3]), deg2nrm(v[2])};
    TMapMetrics mm;
    TMapMetrics__init(&mm, egtLines);
    PrintMetrics("rhumb line", proj->getLoxodromia(&a, &b, &mm), mm);
    PrintMetrics("great circle", proj->getOrtodromia(&a, &b, &mm), mm);
    TMapMetrics__clear(&mm);
}

int Fail(const char* message) {
    host::Failure(message);
    return 2;
}

// An option's value out of its range, named with the range.
int Refuse(const std::string& option, const std::string& value, const char* range) {
    return host::BadValue("project", option, value, range);
}

// The poles lie at infinity on a Mercator map: the projection gives them
// its limit values, no place.
bool OnTheMap(double lat) { return std::fabs(lat) < 90; }

int RunProject(const std::vector<std::string>& args) {
    bool inverse = false, lines = false;
    double scale = 1000000, lat = 0, lon = 0, w = 1000, h = 1000, dx = 5000, dy = 5000;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--inverse") {
            inverse = true;
        } else if (a == "--lines") {
            lines = true;
        } else if (a == "--scale" && hasValue) {
            if (!ParseDouble(args[++i], &scale) || scale < 1 || scale > 4294967295.0 || scale != std::floor(scale))
                return Refuse(a, args[i], "a whole denominator from 1 to 4294967295");
        } else if (a == "--centre" && hasValue) {
            if (!ParsePair(args[++i], &lat, &lon) || !OnTheMap(lat) || std::fabs(lon) > 180)
                return Refuse(a, args[i], "LAT,LON in degrees, LAT above -90 and below 90, LON from -180 to 180");
        } else if (a == "--size-mm" && hasValue) {
            // A map of no size has no dots; the projection takes any value.
            if (!ParsePair(args[++i], &w, &h) || !IsLong(w) || !IsLong(h) || w < 1 || h < 1)
                return Refuse(a, args[i], "W,H in whole millimetres, each from 1 to 2147483647");
        } else if (a == "--dpm" && hasValue) {
            if (!ParsePair(args[++i], &dx, &dy) || !IsLong(dx) || !IsLong(dy) || dx < 1 || dy < 1)
                return Refuse(a, args[i], "X,Y in whole dots per metre, each from 1 to 2147483647");
        } else {
            return Fail(("unknown or incomplete argument '" + a + "'").c_str());
        }
    }

    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    int status = 0;
    long number = 0, answered = 0;
    bool stopped = false, noText = false;
    std::string noTextSaid;
    host::RefusedLines refused;
    {
        CLSID clsid;
        ComPtr<IGeoProjection> proj;
        HRESULT hr = CLSIDFromProgID(u"Zelmar.MercatorWGS84.TGeoProjection", &clsid);
        // A registry where the projection is not registered yet gets it, as
        // every other road registers what it needs.
        if (FAILED(hr) && SUCCEEDED(hr = host::RegisterServer("Graticule")))
            hr = CLSIDFromProgID(u"Zelmar.MercatorWGS84.TGeoProjection", &clsid);
        if (SUCCEEDED(hr))
            hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IGeoProjection::iid,
                                  reinterpret_cast<void**>(proj.put()));
        if (FAILED(hr)) {
            host::Failure("cannot create the projection (Graticule)", hr);
            CoUninitialize();
            return 1;
        }
        const TGeoProjectionInit init{ULONG(scale), {deg2nrm(lon), deg2nrm(lat)}, LONG(w), LONG(h), LONG(dx), LONG(dy)};
        proj->putref_GeoProjectionInit(&init);

        // Lines are read as they come (a terminal, a pipe) and the wait for the
        // next one ends at a stop.
        host::InputLines input(lines ? "lines LAT1 LON1 LAT2 LON2 (degrees)"
                                       : inverse ? "lines X Y (map dots)"
                                                 : "lines LAT LON (degrees)");
        std::string text;
        while (input.Next(&text)) {
            ++number;
            const char* line = text.c_str();
            if (lines) {
                double v[4];
                char extra;
                const int n = std::sscanf(line, "%lf %lf %lf %lf %c", &v[0], &v[1], &v[2], &v[3], &extra);
                if (n == EOF) continue;
                if (n != 4 || !std::isfinite(v[0] + v[1] + v[2] + v[3]) || !OnTheMap(v[0]) || !OnTheMap(v[2])) {
                    refused.Add(number, "expected \"lat1 lon1 lat2 lon2\" in degrees (-90 < lat < 90)");
                    status = 1;
                    continue;
                }
                DrawLines(proj.get(), v);
                ++answered;
                continue;
            }
            double a, b;
            char extra;
            const int n = std::sscanf(line, "%lf %lf %c", &a, &b, &extra);
            if (n == EOF) continue;  // a blank line
            const bool ok = n == 2 && std::isfinite(a) && std::isfinite(b) &&
                            (inverse ? IsLong(a) && IsLong(b) : OnTheMap(a));
            if (!ok) {
                refused.Add(number, std::string("expected ") +
                                        (inverse ? "\"x y\" in whole map dots"
                                                 : "\"lat lon\" in degrees, lat above -90 and below 90 (a pole has "
                                                   "no place on a Mercator map)"));
                status = 1;
                continue;
            }
            if (inverse) {
                const POINT p{LONG(a), LONG(b)};
                GeoPoint g;
                proj->Map2GeoPoints(&p, &g, 1);
                std::printf("%.9f %.9f\n", nrm2deg(g.Fi), nrm2deg(g.La));
            } else {
                const GeoPoint g{deg2nrm(b), deg2nrm(a)};
                POINT p;
                proj->Geo2MapPoints(&g, &p, 1);
                std::printf("%d %d\n", int(p.x), int(p.y));
            }
            ++answered;
        }
        stopped = host::Interrupted() && !input.AtEnd();
        noText = input.NoText();
        if (noText) noTextSaid = input.NoTextSaid("standard input");
    }
    CoUninitialize();
    refused.SayCount(noText ? "" : answered ? "the other lines are answered above" : "no line is answered");
    if (noText)
        return host::Failure(noTextSaid + "; " + host::AnsweredUpTo(answered, number));
    if (stopped)
        return host::Stopped(number == 0 ? "no line had come; nothing is answered"
                                         : "the lines up to line " + std::to_string(number) + " are answered above, " +
                                               host::UnreadAfter(number));
    return status;
}

}  // namespace project_road
}  // namespace

CHART_HOST_COMMAND(project, "project",
                   "[--inverse|--lines] [--scale S] [--centre LAT,LON] [--size-mm W,H] [--dpm X,Y] < POINTS",
                   "degrees to map dots (or back) through the registered projection", project_road::RunProject);
