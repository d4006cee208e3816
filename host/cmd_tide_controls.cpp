// chart-host tide-curve and tide-ports: the host's road through the tide
// controls of Almanac.
//   tide-curve --data DIR --port N --date YYYY-MM-DD [--step H] --out PNG
//       the port's day in the tide curve control, with its sun and twilight
//       bands, saved as PNG; prints the port, its points and its sun times
//   tide-ports --data DIR --out PNG
//       every port of the folder in the port list control, saved as PNG;
//       prints the rows and the port the control announces as selected
// The controls are created by ProgID in an "AtlAxWin7" host window.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "control_site.h"
#include "host.h"
#include "host_support.h"
#include "interfaces/almanac_controls.h"
#include "interfaces/almanac_tides.h"
#include "platform/comobject.h"
#include "platform/comrt.h"
#include "platform/connpoint.h"
#include "platform/oleauto.h"
#include "platform/owners.h"
#include "platform/olectl.h"

namespace {
namespace tide_controls_road {

struct Options {
    std::string data, date, out;
    long port = -1;
    double step = 0.25;
};

bool Parse(const std::vector<std::string>& args, Options* o) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (i + 1 >= args.size()) return false;
        const std::string& v = args[++i];
        char* end = nullptr;
        if (a == "--data") o->data = v;
        else if (a == "--date") o->date = v;
        else if (a == "--out") o->out = v;
        else if (a == "--port") {
            o->port = std::strtol(v.c_str(), &end, 10);
            if (*end) return false;
        } else if (a == "--step") {
            o->step = std::strtod(v.c_str(), &end);
            if (*end) return false;
        } else {
            return false;
        }
    }
    return !o->data.empty() && !o->out.empty();
}

int Fail(const char* what, HRESULT hr) { return host::Failure(std::string(what) + " failed", hr); }

// Why the tide database of the folder does not open, in words first.
int DatabaseFailure(const std::string& folder, HRESULT hr) {
    if (const std::string problem = host::MissingFolder(folder); !problem.empty())
        return host::Failure("the tide data folder " + folder + " cannot be read: " + problem);
    return host::Failure("the tide files of " + folder + " cannot be opened: missing or damaged", hr);
}

// The tide database of the folder, created by ProgID.
HRESULT OpenDatabase(const std::string& folder, ComPtr<ITidesDatabase>* db) {
    CLSID clsid{};
    HRESULT hr = CLSIDFromProgID(u"Almanac.TidesDatabase", &clsid);
    if (FAILED(hr)) {
        hr = host::RegisterServer("Almanac");
        if (SUCCEEDED(hr)) hr = CLSIDFromProgID(u"Almanac.TidesDatabase", &clsid);
    }
    if (SUCCEEDED(hr)) hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, ITidesDatabase::iid, db->put_void());
    if (FAILED(hr)) return hr;
    return (*db)->Initialize(zl::Bstr::FromUtf8(folder).get());
}

// A readable font for the labels.
ComPtr<IFont> LabelFont() {
    std::u16string face = u"Arial";
    FONTDESC d{sizeof(FONTDESC), face.data(), CY{9 * 10000}, FW_NORMAL, DEFAULT_CHARSET, FALSE, FALSE, FALSE};
    ComPtr<IFont> font;
    OleCreateFontIndirect(&d, IFont::iid, font.put_void());
    return font;
}

std::string Clock(double oleDate) {
    SYSTEMTIME st{};
    if (!VariantTimeToSystemTime(oleDate, &st)) return "--:--";
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u", unsigned(st.wHour), unsigned(st.wMinute));
    return text;
}

int RunCurve(const Options& o) {
    double day = 0;
    if (o.port < 0 || o.date.empty()) {
        return host::UsageError("tide-curve");
    }
    if (!host::ParseDate(o.date, &day)) {
        host::Failure("the date '" + o.date + "' cannot be read; --date takes the form YYYY-MM-DD");
        return 2;
    }
    if (!host::TideDateInRange(day)) return host::BadValue("tide-curve", "--date", o.date, host::kTideDates);
    if (!host::ValidTideStep(o.step)) {
        host::Failure("--step must be a number of hours above 0 and at most 24");
        return 2;
    }
    ComPtr<ITidesDatabase> db;
    if (HRESULT hr = OpenDatabase(o.data, &db); FAILED(hr)) return DatabaseFailure(o.data, hr);
    ComPtr<IUnknown> unknown;
    if (HRESULT hr = db->GetPort(LONG(o.port), unknown.put()); FAILED(hr) || !unknown) {
        return host::Failure("the tide data folder " + o.data + " has no port " + std::to_string(o.port));
    }
    host::ControlSite site;
    if (!site.Create("Almanac.TidesWindow", "Almanac", 640, 360)) return 1;
    ComPtr<ITidesWindow> curve = site.As<ITidesWindow>();
    ComPtr<IHostedControl> hosted = site.As<IHostedControl>();
    if (!curve || !hosted) return Fail("querying the tide curve control", E_NOINTERFACE);
    hosted->SetFonts(nullptr, LabelFont().get(), nullptr);
    if (HRESULT hr = curve->SetPort(unknown.get()); FAILED(hr)) return Fail("SetPort", hr);
    curve->Calculate(o.step, day);
    ComPtr<ITidesPort> port = unknown.as<ITidesPort>();
    LONG points = 0;
    port->get_NumPoints(&points);
    if (points == 0) {
        // The calculation fails only when the port's data cannot be loaded:
        // an empty curve is not shown.
        return host::Failure("port " + std::to_string(o.port) + " has no heights for " + o.date +
                             ": its data cannot be loaded");
    }
    zl::Bstr name;
    port->get_PortName(name.put());
    std::printf("port %ld %s: %ld points\n", o.port, name.utf8().c_str(), long(points));
    double max = 0, min = 0, t0 = 0, rise = 0, set = 0, t1 = 0;
    port->get_MaxValue(&max);
    port->get_MinValue(&min);
    port->get_BeginTwilight(&t0);
    port->get_SunRise(&rise);
    port->get_SunSet(&set);
    port->get_EndTwilight(&t1);
    std::printf("heights %.2f .. %.2f m; twilight %s, sunrise %s, sunset %s, twilight ends %s\n", min, max,
                Clock(t0).c_str(), Clock(rise).c_str(), Clock(set).c_str(), Clock(t1).c_str());
    return site.Save(o.out) ? 0 : 1;
}

// Prints the port the list announces.
class SelectionSink : public zl::ComObject<SelectionSink, IDispatch> {
public:
    HRESULT GetTypeInfoCount(UINT* n) override {
        *n = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT*, EXCEPINFO*, UINT*) override {
        if (id != DISPID_TidesPortListSelectChanged || !p || p->cArgs != 1 || p->rgvarg[0].vt != VT_DISPATCH)
            return S_OK;
        ComPtr<ITidesPort> port = ComPtr<IDispatch>(p->rgvarg[0].pdispVal).as<ITidesPort>();
        zl::Bstr name;
        if (port) port->get_PortName(name.put());
        std::printf("selected: %s\n", name.utf8().c_str());
        return S_OK;
    }
};

// Whether a port's data loads: a day of heights can be calculated.  (A port
// whose data cannot be loaded answers an empty name, as a port without a
// name does.)
bool PortLoads(ITidesPort* port) {
    double day = 0;
    LONG points = 0;
    constexpr double kWholeDay = 24;
    return host::ParseDate("2000-01-01", &day) && SUCCEEDED(port->Calculate(kWholeDay, day)) &&
           SUCCEEDED(port->get_NumPoints(&points)) && points > 0;
}

// The ports of a GetPorts list whose data loads, in their order, as the
// list the control takes; each port that cannot be shown (its data does not
// load) is named on stderr and counted in *refused.
zl::Variant ShownPorts(const zl::Variant& found, long* refused) {
    std::vector<ComPtr<ITidesPort>> shown;
    if (found.vt() == (VT_ARRAY | VT_UNKNOWN)) {
        SAFEARRAY* rows = found.ptr()->parray;
        LONG lower = 0, upper = -1;
        SafeArrayGetLBound(rows, 1, &lower);
        SafeArrayGetUBound(rows, 1, &upper);
        for (LONG i = lower; i <= upper; ++i) {
            IUnknown* unknown = nullptr;
            SafeArrayGetElement(rows, &i, &unknown);
            ComPtr<ITidesPort> port = ComPtr<IUnknown>::Attach(unknown).as<ITidesPort>();
            zl::Bstr name;
            if (port) port->get_PortName(name.put());
            if (port && (!name.empty() || PortLoads(port.get()))) {
                std::printf("row %zu: %s\n", shown.size(), name.utf8().c_str());
                shown.push_back(std::move(port));
                continue;
            }
            double lat = 0, lon = 0;
            if (port) port->GetPortPos(&lat, &lon);
            char where[64];
            std::snprintf(where, sizeof where, "%.4f %.4f", lat, lon);
            host::Failure(std::string("the port at ") + where + " cannot be shown: its data is damaged or missing");
            ++*refused;
        }
    }
    zl::Variant list;
    if (shown.empty()) return list;
    zl::SafeArray rows = zl::SafeArray::Attach(SafeArrayCreateVector(VT_UNKNOWN, 0, ULONG(shown.size())));
    if (!rows.get()) return list;
    for (LONG i = 0; i < LONG(shown.size()); ++i) SafeArrayPutElement(rows.get(), &i, shown[std::size_t(i)].get());
    list.put()->vt = VT_ARRAY | VT_UNKNOWN;
    list.ptr()->parray = rows.Detach();
    return list;
}

int RunPorts(const Options& o) {
    ComPtr<ITidesDatabase> db;
    if (HRESULT hr = OpenDatabase(o.data, &db); FAILED(hr)) return DatabaseFailure(o.data, hr);
    zl::Variant found;
    if (HRESULT hr = db->GetPorts(-90, -180, 90, 180, found.put()); FAILED(hr)) return Fail("GetPorts", hr);
    long refused = 0;
    zl::Variant list = ShownPorts(found, &refused);
    found = zl::Variant();
    if (list.vt() == VT_EMPTY) {
        return host::Failure("no port of " + o.data + " can be shown");
    }
    host::ControlSite site;
    if (!site.Create("Almanac.TidesPortList", "Almanac", 320, 240)) return 1;
    ComPtr<ITidesPortList> ports = site.As<ITidesPortList>();
    ComPtr<SelectionSink> sink = SelectionSink::MakeObject();
    zl::AdviseGuard selection;
    if (!ports ||
        FAILED(selection.Advise(ports.get(), DIID__ITidesPortListEvents, static_cast<IDispatch*>(sink.get()))))
        return Fail("querying the port list control", E_NOINTERFACE);
    if (ComPtr<IHostedControl> hosted = site.As<IHostedControl>())
        hosted->SetFonts(nullptr, LabelFont().get(), nullptr);
    ports->SetPortList(*list.ptr());
    list = zl::Variant();
    const bool saved = site.Save(o.out);
    selection.Unadvise();
    return saved && refused == 0 ? 0 : 1;
}

int Run(const std::vector<std::string>& args, bool curve) {
    Options o;
    if (!Parse(host::TakeReplaceOption(args), &o)) return host::UsageError(curve ? "tide-curve" : "tide-ports");
    if (!host::TakePaths({&o.data}) || !host::TakeOutputPath(&o.out, host::OutputKind::kPicture)) return 1;
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return Fail("CoInitializeEx", E_FAIL);
    const int rc = curve ? RunCurve(o) : RunPorts(o);
    CoUninitialize();
    return rc;
}

int RunTideCurve(const std::vector<std::string>& args) { return Run(args, true); }
int RunTidePorts(const std::vector<std::string>& args) { return Run(args, false); }

}  // namespace tide_controls_road
}  // namespace

CHART_HOST_COMMAND(tide_curve, "tide-curve", "--data DIR --port N --date YYYY-MM-DD [--step HOURS] --out PNG [--replace]",
                   "a port's tide curve of a day (heights in metres)", tide_controls_road::RunTideCurve);
CHART_HOST_COMMAND(tide_ports, "tide-ports", "--data DIR --out PNG [--replace]",
                   "the port list control of a tide data folder", tide_controls_road::RunTidePorts);
