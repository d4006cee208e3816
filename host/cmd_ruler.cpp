// chart-host ruler: the course ruler control as a host shows it. The control
// is created by its ProgID inside a host window ("AtlAxWin7"), switched on,
// given the range, the visir, markers and sectors (all in degrees here,
// nrm for the control), drawn, and its window saved as a PNG.
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "geokit/geokit.h"
#include "host.h"
#include "platform/com_ptr.h"
#include "platform/comrt.h"
#include "platform/gdi.h"
#include "platform/olectl.h"
#include "platform/oleauto.h"
#include "platform/owners.h"
#include "platform/windows.h"
#include "ruler/Protractor.h"

namespace {
namespace ruler_road {

struct Options {
    double from = -90, to = 90, visir = 0;
    std::string visirGiven;  // as typed
    std::vector<double> markers;
    std::vector<double> sectors;  // pairs: from, to
    int width = 420, height = 64;
    std::string out;
    bool told = false;  // a value was refused and said so
};

// Every angle is typed in degrees from -360 to 360: a course of one turn
// either way (the control's own angles wrap at 180).
constexpr double kTurn = 360;

// "a,b,c" as angles in degrees; false on anything else.
bool Numbers(const std::string& text, char separator, std::vector<double>* out) {
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, separator)) {
        char* end = nullptr;
        const double v = std::strtod(item.c_str(), &end);
        if (item.empty() || *end != '\0' || !(v >= -kTurn && v <= kTurn)) return false;
        out->push_back(v);
    }
    return !out->empty();
}

// How far east of `from` the angle `to` lies, in degrees [0, 360).
double EastOf(double from, double to) {
    const double d = std::fmod(to - from, kTurn);
    return d < 0 ? d + kTurn : d;
}

bool Parse(const std::vector<std::string>& args, Options* o) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (i + 1 >= args.size()) return false;
        const std::string& v = args[++i];
        std::vector<double> n;
        auto Bad = [&](const char* what) {
            o->told = true;
            host::BadValue("ruler", a, v, what);
            return false;
        };
        if (a == "--boundaries") {
            // The range runs east from A to B; one of no width shows nothing.
            if (!Numbers(v, ',', &n) || n.size() != 2 || EastOf(n[0], n[1]) == 0)
                return Bad("A,B, two different angles in degrees from -360 to 360 (the range runs east from A to B)");
            o->from = n[0];
            o->to = n[1];
        } else if (a == "--visir") {
            if (!Numbers(v, ',', &n) || n.size() != 1) return Bad("an angle in degrees from -360 to 360");
            o->visir = n[0];
            o->visirGiven = v;
        } else if (a == "--markers") {
            if (!Numbers(v, ',', &o->markers) || o->markers.size() > 3)
                return Bad("one to three angles in degrees from -360 to 360, M0[,M1[,M2]]");
        } else if (a == "--sectors") {
            // "from:to,from:to"
            std::stringstream in(v);
            std::string pair;
            while (std::getline(in, pair, ',')) {
                std::vector<double> ends;
                if (!Numbers(pair, ':', &ends) || ends.size() != 2)
                    return Bad("FROM:TO,... pairs of angles in degrees from -360 to 360");
                o->sectors.insert(o->sectors.end(), ends.begin(), ends.end());
            }
        } else if (a == "--size") {
            char tail = 0;
            if (std::sscanf(v.c_str(), "%dx%d%c", &o->width, &o->height, &tail) != 2 || o->width < 8 ||
                o->height < 8 || o->width > 4096 || o->height > 1024)
                return Bad("WxH in pixels, W from 8 to 4096 and H from 8 to 1024");
        } else if (a == "--out") {
            o->out = v;
        } else {
            return false;
        }
    }
    if (o->out.empty()) return false;
    // The ruler keeps the range where it was put, so a visir outside it is
    // never shown.
    if (EastOf(o->from, o->visir) > EastOf(o->from, o->to)) {
        o->told = true;
        char range[96];
        std::snprintf(range, sizeof range, "an angle within the range shown, east from %g to %g degrees", o->from,
                      o->to);
        host::BadValue("ruler", "--visir", o->visirGiven.empty() ? "0" : o->visirGiven, range);
        return false;
    }
    return true;
}

int Fail(const char* what, HRESULT hr) { return host::Failure(std::string(what) + " failed", hr); }

int Draw(const Options& o) {
    AtlAxWinInit();
    HWND frame = CreateWindowExA(0, "Static", "Course ruler", WS_POPUP | WS_VISIBLE, 0, 0, o.width, o.height, 0, 0, 0,
                                 nullptr);
    HWND host = CreateWindowExA(0, "AtlAxWin7", ruler::kProgId, WS_CHILD | WS_VISIBLE, 0, 0, o.width, o.height,
                                frame, 0, 0, nullptr);
    ComPtr<IUnknown> control;
    if (HRESULT hr = AtlAxGetControl(host, control.put()); FAILED(hr)) return Fail("creating ZLCL.ProtractorX", hr);
    auto ruler = control.as<IZelmarProtractor>();
    if (!ruler) return Fail("QueryInterface(IZelmarProtractor)", E_NOINTERFACE);

    struct Step {
        const char* what;
        HRESULT hr;
    };
    std::vector<Step> steps;
    steps.push_back({"blSwitchOn", ruler->put_blSwitchOn(VARIANT_TRUE)});
    steps.push_back({"VisirInCentre", ruler->put_VisirInCentre(VARIANT_FALSE)});
    steps.push_back({"put_Boundaries", ruler->put_Boundaries(deg2nrm(o.from), deg2nrm(o.to))});
    steps.push_back({"Visir", ruler->put_Visir(deg2nrm(o.visir))});
    for (size_t i = 0; i < o.markers.size(); ++i)
        steps.push_back({"put_Marker", ruler->put_Marker(LONG(i), deg2nrm(o.markers[i]), VARIANT_TRUE)});
    if (!o.sectors.empty()) {
        zl::Variant v;
        v.put()->vt = VT_ARRAY | VT_I4;
        v.ptr()->parray = SafeArrayCreateVector(VT_I4, 0, ULONG(o.sectors.size()));
        for (LONG i = 0; i < LONG(o.sectors.size()); ++i) {
            LONG value = deg2nrm(o.sectors[size_t(i)]);
            SafeArrayPutElement(v.ptr()->parray, &i, &value);
        }
        steps.push_back({"Sectors", ruler->put_Sectors(*v.ptr())});
        steps.push_back({"SectorsOn", ruler->put_SectorsOn(VARIANT_TRUE)});
    }
    for (const Step& s : steps) {
        std::printf("%s: HRESULT 0x%08X\n", s.what, unsigned(s.hr));
        if (FAILED(s.hr)) return Fail(s.what, s.hr);
    }
    LONG min = 0, max = 0;
    ruler->get_Boundaries(&min, &max);
    std::printf("range %.4f .. %.4f degrees, visir %.4f\n", nrm2deg(min), nrm2deg(max), o.visir);

    UpdateWindow(frame);
    if (!host::SavePng(DWORD(frame), o.out)) return 1;
    std::printf("saved %s\n", o.out.c_str());
    DestroyWindow(frame);
    return 0;
}

int Run(const std::vector<std::string>& args) {
    Options o;
    if (!Parse(host::TakeReplaceOption(args), &o)) return o.told ? 2 : host::UsageError("ruler");
    if (!host::TakeOutputPath(&o.out, host::OutputKind::kPicture)) return 1;
    if (HRESULT hr = host::RegisterServer(ruler::kServerModule); FAILED(hr)) return Fail("registering Protractor", hr);
    if (HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); FAILED(hr)) return Fail("CoInitializeEx", hr);
    const int rc = Draw(o);
    CoUninitialize();
    return rc;
}

}  // namespace ruler_road
}  // namespace

CHART_HOST_COMMAND(ruler, "ruler",
                   "[--boundaries A,B] [--visir V] [--markers M,...] [--sectors FROM:TO,...] [--size WxH] --out PNG "
                   "[--replace]",
                   "the course ruler control (angles in degrees)", ruler_road::Run);
