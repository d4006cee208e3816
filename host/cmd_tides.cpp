// chart-host tides: the host's road through the tide classes of Almanac.
//   tides --data DIR --list
//       every port: index, latitude, longitude (degrees), name
//   tides --data DIR --port N --date YYYY-MM-DD --step H
//       one line "HH:MM HEIGHT m" per point (the computer's local time from
//       the day's midnight; the height in metres, as the tide curve shows
//       it), then the beginning of
//       twilight, sunrise, sunset and the end of twilight (the port's zone time)
// The classes are created by ProgID; the host registers the Almanac server
// first when its ProgID is not known yet.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "host.h"
#include "host_support.h"
#include "interfaces/almanac_tides.h"
#include "platform/com_ptr.h"
#include "platform/comrt.h"
#include "platform/module.h"
#include "platform/oleauto.h"
#include "platform/owners.h"

namespace {
namespace tides_road {

struct Options {
    std::string data;
    bool list = false;
    long port = -1;
    std::string date;
    double step = 0;
};

bool Parse(const std::vector<std::string>& args, Options* o) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--list") {
            o->list = true;
        } else if (a == "--data" && hasValue) {
            o->data = args[++i];
        } else if (a == "--port" && hasValue) {
            char* end = nullptr;
            o->port = std::strtol(args[++i].c_str(), &end, 10);
            if (*end) return false;
        } else if (a == "--date" && hasValue) {
            o->date = args[++i];
        } else if (a == "--step" && hasValue) {
            char* end = nullptr;
            o->step = std::strtod(args[++i].c_str(), &end);
            if (*end) return false;
        } else {
            return false;
        }
    }
    return !o->data.empty() && (o->list || (o->port >= 0 && !o->date.empty()));
}

// Registers the Almanac server (as chart-host regsvr does) unless its ProgID
// is already known, so that the command also runs on a fresh registry store.
HRESULT EnsureRegistered() {
    CLSID clsid{};
    if (SUCCEEDED(CLSIDFromProgID(u"Almanac.TidesDatabase", &clsid))) return S_OK;
    return host::RegisterServer("Almanac");
}

template <class I>
HRESULT Create(const char16_t* progId, ComPtr<I>* out) {
    CLSID clsid{};
    HRESULT hr = CLSIDFromProgID(progId, &clsid);
    if (FAILED(hr)) return hr;
    return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, I::iid, out->put_void());
}

// "HH:MM" of a time of day in minutes (1440 is 24:00).
std::string Clock(long minutes) {
    char text[48];
    std::snprintf(text, sizeof text, "%02ld:%02ld", minutes / 60, minutes % 60);
    return text;
}

int Fail(const char* what, HRESULT hr) {
    std::fprintf(stderr, "chart-host tides: %s failed (%s)\n", what, host::HResultText(hr).c_str());
    return 1;
}

// Whether port i's data loads: a port whose position the coordinate file
// lacks gives no name and no heights, while a port named with no name in
// its header gives heights.
bool PortLoads(ITidesDatabase* db, LONG i) {
    ComPtr<IUnknown> unknown;
    if (FAILED(db->GetPort(i, unknown.put()))) return false;
    ComPtr<ITidesPort> port = unknown.as<ITidesPort>();
    LONG points = 0;
    constexpr double kSomeDay = 45000.0;  // any day: the heights show the data is there
    return port && SUCCEEDED(port->Calculate(24.0, kSomeDay)) && SUCCEEDED(port->get_NumPoints(&points)) &&
           points > 0;
}

// Every port that can be shown (a port without a name as "(no name)"); one
// whose data cannot be loaded is named on stderr instead, and the list then
// exits 1.
int ListPorts(ITidesDatabase* db) {
    LONG count = 0;
    if (HRESULT hr = db->get_NumPorts(&count); FAILED(hr)) return Fail("NumPorts", hr);
    int rc = 0;
    for (LONG i = 0; i < count; ++i) {
        double lat = 0, lon = 0;
        zl::Bstr name;
        if (HRESULT hr = db->GetPortInfo(i, &lat, &lon, name.put()); FAILED(hr)) return Fail("GetPortInfo", hr);
        if (name.empty() && !PortLoads(db, i)) {
            std::fprintf(stderr, "chart-host tides: port %ld at %.4f %.4f cannot be loaded: its data is damaged or missing\n",
                         long(i), lat, lon);
            rc = 1;
            continue;
        }
        std::printf("%ld %.4f %.4f %s\n", long(i), lat, lon, name.empty() ? "(no name)" : name.utf8().c_str());
    }
    return rc;
}

int PrintDay(ITidesDatabase* db, const Options& o) {
    double day = 0;
    if (!host::ParseDate(o.date, &day)) return 2;  // read before the database opened
    if (!host::ValidTideStep(o.step)) {
        std::fprintf(stderr, "chart-host tides: --step must be a number of hours above 0 and at most 24\n");
        return 2;
    }
    ComPtr<IUnknown> unknown;
    if (HRESULT hr = db->GetPort(LONG(o.port), unknown.put()); FAILED(hr)) return Fail("GetPort", hr);
    ComPtr<ITidesPort> port = unknown.as<ITidesPort>();
    if (!port) {
        std::fprintf(stderr, "chart-host tides: no port %ld\n", o.port);
        return 1;
    }
    if (HRESULT hr = port->Calculate(o.step, day); FAILED(hr)) return Fail("Calculate", hr);
    LONG points = 0;
    port->get_NumPoints(&points);
    if (points == 0) {
        std::fprintf(stderr, "chart-host tides: port %ld has no heights for %s: its data cannot be loaded\n", o.port,
                     o.date.c_str());
        return 1;
    }
    for (LONG k = 0; k < points; ++k) {
        double metres = 0;
        port->get_WavePoint(k, &metres);
        std::printf("%s %.3f m\n", Clock(std::lround(k * o.step * 60)).c_str(), metres);
    }
    const struct {
        const char* label;
        HRESULT (ITidesPort::*get)(double*);
    } sun[] = {{"twilight begins", &ITidesPort::get_BeginTwilight},
               {"sunrise", &ITidesPort::get_SunRise},
               {"sunset", &ITidesPort::get_SunSet},
               {"twilight ends", &ITidesPort::get_EndTwilight}};
    for (const auto& s : sun) {
        double when = 0;
        (port.get()->*s.get)(&when);
        std::printf("%s %s\n", s.label, Clock(std::lround((when - day) * 1440)).c_str());
    }
    return 0;
}

int RunTides(const std::vector<std::string>& args) {
    Options o;
    if (!Parse(args, &o)) return host::UsageError("tides");
    if (!host::TakePaths({&o.data})) return 1;
    if (double day = 0; !o.list && !host::ParseDate(o.date, &day)) {
        std::fprintf(stderr, "chart-host tides: the date '%s' cannot be read; --date takes the form YYYY-MM-DD\n",
                     o.date.c_str());
        return 2;
    } else if (!o.list && !host::TideDateInRange(day)) {
        return host::BadValue("tides", "--date", o.date, host::kTideDates);
    }
    if (const std::string problem = host::MissingFolder(o.data); !problem.empty()) {
        std::fprintf(stderr, "chart-host tides: the tide data folder %s cannot be read: %s\n", o.data.c_str(), problem.c_str());
        return 1;
    }
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return Fail("CoInitializeEx", E_FAIL);
    int rc = 0;
    {
        ComPtr<ITidesDatabase> db;
        HRESULT hr = EnsureRegistered();
        if (SUCCEEDED(hr)) hr = Create(u"Almanac.TidesDatabase", &db);
        if (FAILED(hr)) {
            rc = Fail("creating Almanac.TidesDatabase", hr);
        } else {
            hr = db->Initialize(zl::Bstr::FromUtf8(o.data).get());
            if (FAILED(hr)) {
                std::fprintf(stderr, "chart-host tides: the tide files of %s cannot be opened: missing or damaged (%s)\n",
                             o.data.c_str(), host::HResultText(hr).c_str());
                rc = 1;
            } else {
                rc = o.list ? ListPorts(db.get()) : PrintDay(db.get(), o);
            }
        }
    }
    CoUninitialize();
    return rc;
}

}  // namespace tides_road
}  // namespace

CHART_HOST_COMMAND(tides, "tides", "--data DIR (--list | --port N --date YYYY-MM-DD --step HOURS)",
                   "list the ports, or a port's heights of a day (in metres) with its sun times", tides_road::RunTides);
