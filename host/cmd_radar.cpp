// chart-host radar --frames N --out PNG [--range METRES] [--palette-set S]:
// the host's road of the radar overlay.  It registers Radome and Graticule,
// creates the overlay through COM, gives it own ship's position and course
// and a range, starts it on a window of its own (the stand-in radar library
// turns its antenna on its own thread), prints the events until N frames
// have come, draws the overlay through a Mercator projection and a map
// viewport into a memory surface (north up) saved as PNG, and stops it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "geokit/geokit.h"
#include "host.h"
#include "host_support.h"
#include "interfaces/geoprojection.h"
#include "platform/connpoint.h"
#include "platform/files.h"
#include "platform/com_ptr.h"
#include "platform/comobject.h"
#include "platform/comrt.h"
#include "platform/gdi.h"
#include "platform/messages.h"
#include "platform/oleauto.h"
#include "platform/owners.h"
#include "platform/registry.h"
#include "platform/threads.h"
#include "platform/windows.h"
#include "radar/Radome.h"

namespace {
namespace radar_road {

constexpr double kOwnLat = 54.5, kOwnLon = 10.25, kOwnCourse = 30.0;
constexpr int kSize = 800;

class EventPrinter : public zl::ComObject<EventPrinter, IDispatch> {
public:
    int newFrames = 0, timeOuts = 0;
    HRESULT GetTypeInfoCount(UINT* n) override {
        if (n) *n = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        if (id == radar::DISPID_RadomeNewFrame) std::printf("event NewFrame %d\n", ++newFrames);
        if (id == radar::DISPID_RadomeTimeOut) std::printf("event TimeOut %d\n", ++timeOuts);
        return S_OK;
    }
};

LRESULT HostWindowProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

int Fail(const char* step, HRESULT hr) { return host::Failure(std::string(step) + " failed", hr); }

void PrintProperty(IRadome* r, LONG id, const char* name) {
    zl::Variant v;
    const HRESULT hr = r->get_Property(id, v.put());
    std::printf("%s:", name);
    if (FAILED(hr)) {
        std::printf(" 0x%08X\n", unsigned(hr));
        return;
    }
    if (v.vt() == (VT_ARRAY | VT_R8)) {
        const SAFEARRAY* a = v.ptr()->parray;
        for (ULONG i = 0; i < a->rgsabound[0].cElements; ++i)
            std::printf(" %.6f", static_cast<const double*>(a->pvData)[i]);
    } else if (v.vt() == (VT_ARRAY | VT_BSTR)) {
        const SAFEARRAY* a = v.ptr()->parray;
        for (ULONG i = 0; i < a->rgsabound[0].cElements; ++i)
            std::printf(" \"%s\"", zl::BstrToUtf8(static_cast<BSTR*>(a->pvData)[i]).c_str());
    } else if (v.vt() == VT_R8) {
        std::printf(" %.3f", v.ptr()->dblVal);
    } else if (v.vt() == VT_I4) {
        std::printf(" %d", int(v.ptr()->lVal));
    } else if (v.vt() == VT_UI4) {
        std::printf(" %u", unsigned(v.ptr()->ulVal));
    }
    std::printf("\n");
}

HRESULT PutUnknown(IRadome* r, LONG id, IUnknown* unk) {
    zl::Variant v;
    v.put()->vt = VT_UNKNOWN;
    v.ptr()->punkVal = unk;
    unk->AddRef();
    return r->put_Property(id, *v.ptr());
}

struct RadarOptions {
    int frames = 0;
    double range = 3704;  // metres
    std::string rangeText = "3704";  // as typed
    LONG paletteSet = 0;
    std::string out;
    bool told = false;  // a value was refused and said so
};

constexpr int kMostFrames = 10000;
constexpr double kShortestRange = 100, kLongestRange = 1e6;  // metres
// Frames come as fast as the radar turns: however many are asked for, the
// wait ends only when none has come for this long (twice the overlay's own
// frame time-out), the radar having stopped.
constexpr DWORD kNoFrameWaitMs = 30000;

bool ParseRadar(const std::vector<std::string>& args, RadarOptions& o) {
    if (args.size() % 2 != 0) return false;
    for (size_t i = 0; i + 1 < args.size(); i += 2) {
        const std::string& value = args[i + 1];
        auto Bad = [&](const char* what) {
            o.told = true;
            host::BadValue("radar", args[i], value, what);
            return false;
        };
        char* end = nullptr;
        if (args[i] == "--frames") {
            const long n = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || *end || n < 1 || n > kMostFrames) return Bad("a number of frames from 1 to 10000");
            o.frames = int(n);
        } else if (args[i] == "--out") {
            o.out = value;
        } else if (args[i] == "--range") {
            o.range = std::strtod(value.c_str(), &end);
            o.rangeText = value;
            // A number is held against the radar's own ranges once it is
            // there (RefuseRange), which names them: any bound said here
            // would name another range.
            if (value.empty() || *end || !std::isfinite(o.range)) return Bad("a number of metres");
        } else if (args[i] == "--palette-set") {
            const long n = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || *end || n < 0 || n > 4) return Bad("a palette set from 0 to 4");
            o.paletteSet = LONG(n);
        } else {
            return false;
        }
    }
    return o.frames > 0 && !o.out.empty();
}

// The overlay with its event printer, projection and viewport, on a window.
struct RadarSession {
    HWND window = 0;
    ComPtr<IRadome> radome;
    ComPtr<EventPrinter> printer;
    zl::AdviseGuard events;
    ComPtr<IGeoProjection> projection;
    ComPtr<IMapViewport> viewport;
    ~RadarSession() {
        events.Unadvise();
        if (window) DestroyWindow(window);
    }
};

// Registers and creates everything; the failed step's report, or 0.
int OpenSession(const RadarOptions& o, RadarSession& s) {
    HRESULT hr;
    if (FAILED(hr = host::RegisterServer("Radome"))) return Fail("registering Radome", hr);
    if (FAILED(hr = host::RegisterServer("Graticule"))) return Fail("registering Graticule", hr);
    WNDCLASSA wc{};
    wc.lpfnWndProc = HostWindowProc;
    wc.lpszClassName = "ChartHostRadar";
    RegisterClassA(&wc);
    s.window = CreateWindowExA(0, "ChartHostRadar", "radar", WS_POPUP | WS_VISIBLE, 0, 0, kSize, kSize, 0, 0, 0, nullptr);
    CLSID clsid{};
    if (FAILED(hr = CLSIDFromProgID(u"ZLCL.Radome", &clsid)) ||
        FAILED(hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IRadome::iid, s.radome.put_void())))
        return Fail("creating ZLCL.Radome", hr);
    s.printer = EventPrinter::MakeObject();
    if (FAILED(hr = s.events.Advise(s.radome.get(), DIID__IRadomeEvents, static_cast<IDispatch*>(s.printer.get()))))
        return Fail("advising _IRadomeEvents", hr);
    if (FAILED(hr = CoCreateInstance(CLSID_TGeoProjection, nullptr, CLSCTX_INPROC_SERVER, IGeoProjection::iid,
                                     s.projection.put_void())))
        return Fail("creating the projection", hr);
    if (FAILED(hr = CoCreateInstance(CLSID_TMapViewport, nullptr, CLSCTX_INPROC_SERVER, IMapViewport::iid,
                                     s.viewport.put_void())))
        return Fail("creating the viewport", hr);
    // 4000 dots a metre and window pixels = map dots; the scale puts the
    // whole range on the surface (2.5 ranges across).
    const ULONG scale = ULONG(o.range * 2.5 / kSize * 4000);
    const TGeoProjectionInit init{scale, {deg2nrm(kOwnLon), deg2nrm(kOwnLat)}, 200, 200, 4000, 4000};
    s.projection->putref_GeoProjectionInit(&init);
    PutUnknown(s.radome.get(), radar::kPropProjection, s.projection.get());
    PutUnknown(s.radome.get(), radar::kPropViewport, s.viewport.get());
    return 0;
}

// The overlay keeps the range and the palette set it is given in the
// registry: one it could not take is no run of what was asked.
int Configure(const RadarOptions& o, IRadome* radome) {
    radome->PutOwnPosition(kOwnLat, kOwnLon, kOwnCourse);
    zl::Variant v(o.range);
    const HRESULT range = radome->put_Property(radar::kPropRange, *v.ptr());
    std::printf("range %.0f m: 0x%08X\n", o.range, unsigned(range));
    if (FAILED(range)) return Fail("setting the range", range);
    zl::Variant set(o.paletteSet);
    if (const HRESULT hr = radome->put_Property(radar::kPropPaletteSet, *set.ptr()); FAILED(hr))
        return Fail("setting the palette set", hr);
    return 0;
}

// Runs this thread's messages (the events among them) until `frames` came,
// or until no frame has come for kNoFrameWaitMs, or a stop is asked for.
bool AwaitFrames(const EventPrinter& printer, int frames) {
    DWORD lastFrame = GetTickCount();
    for (int seen = printer.newFrames;
         printer.newFrames < frames && GetTickCount() - lastFrame < kNoFrameWaitMs && !host::Interrupted();) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        host::PumpMessages();
        if (printer.newFrames != seen) {
            seen = printer.newFrames;
            lastFrame = GetTickCount();
        }
    }
    return printer.newFrames >= frames;
}

// Draws the overlay over a dark sea, own ship in the middle; the Draw result and whether the PNG was written.
HRESULT DrawToPng(IRadome* radome, const std::string& out, bool* saved) {
    host::Surface surface(kSize, kSize);
    const HDC dc = surface.dc();
    const RECT all{0, 0, kSize, kSize};
    const HBRUSH sea = CreateSolidBrush(0x302010);
    FillRect(dc, &all, sea);
    DeleteObject(sea);
    // Window (0, 0), the map origin (own ship), in the middle of the surface.
    SetViewportOrgEx(dc, kSize / 2, kSize / 2, nullptr);
    const HRESULT hr = radome->Draw(LONG(dc));
    SetViewportOrgEx(dc, 0, 0, nullptr);
    surface.FlipRows();
    *saved = host::SavePng(dc, out);
    return hr;
}

void ReportRanges(IRadome* radome) {
    PrintProperty(radome, radar::kPropRanges, "ranges");
    PrintProperty(radome, radar::kPropRangeLabels, "labels");
    PrintProperty(radome, radar::kPropRange, "selected range");
}

void ReportFrame(IRadome* radome) {
    double lat = 0, lon = 0, crs = 0;
    const HRESULT hr = radome->GetOwnPosition(&lat, &lon, &crs);
    std::printf("GetOwnPosition: 0x%08X %.6f %.6f %.1f\n", unsigned(hr), lat, lon, crs);
    PrintProperty(radome, radar::kPropCoverage, "coverage");
    PrintProperty(radome, radar::kPropPulse, "pulse");
    PrintProperty(radome, radar::kPropClutter, "clutter");
}

// The ranges the radar offers, in metres, shortest first; empty when it
// names none.
std::vector<double> OfferedRanges(IRadome* radome) {
    zl::Variant v;
    std::vector<double> ranges;
    if (radome->get_Property(radar::kPropRanges, v.put()) != S_OK || v.vt() != (VT_ARRAY | VT_R8)) return ranges;
    const SAFEARRAY* a = v.ptr()->parray;
    const auto* values = static_cast<const double*>(a->pvData);
    ranges.assign(values, values + a->rgsabound[0].cElements);
    std::sort(ranges.begin(), ranges.end());
    return ranges;
}

// A range the radar does not reach is refused: the overlay would take its
// nearest range and the picture, drawn at the range asked for, show nothing.
int RefuseRange(const RadarOptions& o, IRadome* radome) {
    const std::vector<double> ranges = OfferedRanges(radome);
    // A radar that names no ranges is held to the bounds any radar keeps.
    const double shortest = ranges.empty() ? kShortestRange : ranges.front();
    const double longest = ranges.empty() ? kLongestRange : ranges.back();
    if (o.range >= shortest && o.range <= longest) return 0;
    char what[96];
    std::snprintf(what, sizeof what, "metres from %.0f to %.0f%s", shortest, longest,
                  ranges.empty() ? "" : ", the radar's shortest and longest range");
    return host::BadValue("radar", "--range", o.rangeText, what);
}

// The pulse of the frames the overlay shows (-1 when it names none).
LONG FramesPulse(IRadome* radome) {
    zl::Variant v;
    if (radome->get_Property(radar::kPropPulse, v.put()) != S_OK || v.vt() != VT_I4) return -1;
    return v.ptr()->lVal;
}

// The overlay keeps the pulse of the frames it shows in the registry
// (HKCU "SOFTWARE\Zelmar\Radar", "Pulse"), trying again with each frame
// when the store does not take it: once it is stopped, a pulse the store
// does not hold is a setting lost, said in words ("" when it is stored).
std::string PulseNotStored(LONG pulse) {
    if (pulse < 0) return "";
    HKEY key = 0;
    DWORD stored = 0, type = 0, size = sizeof stored;
    const bool held = RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\Zelmar\\Radar", 0, KEY_QUERY_VALUE, &key) ==
                          ERROR_SUCCESS &&
                      RegQueryValueExA(key, "Pulse", nullptr, &type, reinterpret_cast<BYTE*>(&stored), &size) ==
                          ERROR_SUCCESS &&
                      type == REG_DWORD && size == sizeof stored;
    if (key) RegCloseKey(key);
    if (held && LONG(stored) == pulse) return "";
    const std::string cause = host::RegistryStoreCause(HRESULT_FROM_WIN32(ERROR_WRITE_FAULT));
    return "the radar's pulse " + std::to_string(pulse) + ", which the overlay keeps in the registry, could not be " +
           "stored there (the registry holds " + (held ? std::to_string(stored) : std::string("none")) + ")" +
           (cause.empty() ? std::string() : "; " + cause) + "; run the same command again once the store takes it";
}

// A stop before the picture: what the overlay stored stays, as a clean run
// leaves it, and the same command again does the whole run.
int Stopped() {
    return host::Stopped("no picture is written; the settings the overlay was given (its range and palette set) are "
                         "stored in the registry, and stay so, as a run leaves them: run the same command again");
}

int RunSession(const RadarOptions& o) {
    RadarSession s;
    if (const int failed = OpenSession(o, s)) return failed;
    IRadome* radome = s.radome.get();
    if (const int refused = RefuseRange(o, radome)) return refused;
    if (const int failed = Configure(o, radome)) return failed;
    if (host::Interrupted()) return Stopped();
    ReportRanges(radome);
    const HRESULT started = radome->Start(LONG(s.window));
    if (FAILED(started)) {
        // The overlay loads its radar processor from its own folder.
        const std::string echo = zl::FromNativePath(host::LibraryDir().c_str()) + "\\echoapi.dll";
        if (const std::string problem = host::LibraryLoadProblem(echo); !problem.empty())
            host::Failure("the radar processor library " + problem);
        return Fail("Start", started);
    }
    std::printf("Start: 0x%08X\n", unsigned(started));
    int rc = 0;
    const bool came = AwaitFrames(*s.printer.get(), o.frames);
    if (host::Interrupted()) {
        std::printf("Stop: 0x%08X\n", unsigned(radome->Stop()));
        return Stopped();
    }
    if (!came) {
        host::Failure(std::to_string(s.printer->newFrames) + " of " + std::to_string(o.frames) +
                      " frames came; none came in the last " + std::to_string(kNoFrameWaitMs / 1000) + " s");
        rc = 1;
    }
    ReportFrame(radome);
    bool saved = false;
    const HRESULT drawn = DrawToPng(radome, o.out, &saved);
    std::printf("Draw: 0x%08X\n", unsigned(drawn));
    if (host::Interrupted()) {  // the picture, saved or not, goes with the run
        std::printf("Stop: 0x%08X\n", unsigned(radome->Stop()));
        return Stopped();
    }
    if (drawn != S_OK) rc = Fail("Draw", drawn);
    if (!saved) rc = 1;
    const LONG pulse = FramesPulse(radome);
    std::printf("Stop: 0x%08X\n", unsigned(radome->Stop()));
    PrintProperty(radome, radar::kPropRunning, "running");
    if (const std::string lost = PulseNotStored(pulse); !lost.empty() && rc == 0) rc = host::Failure(lost);
    return rc;
}

int RunRadar(const std::vector<std::string>& args) {
    RadarOptions o;
    if (!ParseRadar(host::TakeReplaceOption(args), o)) return o.told ? 2 : host::UsageError("radar");
    if (!host::TakeOutputPath(&o.out, host::OutputKind::kPicture)) return 1;
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const int rc = RunSession(o);
    CoUninitialize();
    return rc;
}

}  // namespace radar_road
}  // namespace

CHART_HOST_COMMAND(radar, "radar", "--frames N --out PNG [--range METRES] [--palette-set 0..4] [--replace]",
                   "the radar overlay over N frames of the simulated radar", radar_road::RunRadar);
