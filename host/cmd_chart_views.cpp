// chart-host picture and safety-contours: the host's road through the two
// chart information views of Almanac.
//   picture FILE.TIF [--zoom PERCENT] [--shading S] --out PNG
//       the picture in the object picture view at PERCENT % of its size
//       (100 by default, above 0), shaded by S (-100 white .. 100 black, 0 by default) for
//       the host's colour scheme, north up as the file stores it
//   safety-contours --contours SHALLOW,SAFETY,DEEP [--three-bands] --out PNG
//       the safety-contour view with the chart display's colour map,
//       presentation parameters and palette (stand-ins of the host's)
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "chartdisplay/ChartDisplay.h"
#include "control_site.h"
#include "host.h"
#include "interfaces/almanac_controls.h"
#include "platform/comrt.h"
#include "platform/files.h"
#include "platform/oleauto.h"
#include "platform/olectl.h"
#include "platform/owners.h"

namespace {
namespace chart_views_road {

int Fail(const char* what, HRESULT hr) { return host::Failure(std::string(what) + " failed", hr); }

bool Number(const std::string& text, double* value) {
    char* end = nullptr;
    *value = std::strtod(text.c_str(), &end);
    return !text.empty() && *end == 0;
}

int ShowPicture(const std::string& file, long zoom, long shading, const std::string& out) {
    host::ControlSite site;
    if (!site.Create("Almanac.XPICREPView", "Almanac", 640, 480)) return 1;
    ComPtr<IXPICREPView> view = site.As<IXPICREPView>();
    ComPtr<IHostedControl> hosted = site.As<IHostedControl>();
    if (!view || !hosted) return Fail("querying the picture view", E_NOINTERFACE);
    // The host's colour scheme 0 with the shading asked for.
    if (HRESULT hr = view->SetPalIdxShading(0, LONG(shading)); FAILED(hr)) return Fail("SetPalIdxShading", hr);
    VARIANT scheme;
    VariantInit(&scheme);
    scheme.vt = VT_UI4;
    scheme.ulVal = 0;
    hosted->SetColors(scheme);
    const zl::Variant zoomValue{LONG(zoom)};
    if (HRESULT hr = view->put_Property(PRV_ZOOMPERCENT, *zoomValue.ptr()); FAILED(hr)) return Fail("zoom", hr);
    // The view takes Windows-form names in the system's single-byte text.
    const zl::Variant name(zl::Bstr::FromAnsi(zl::FromNativePath(file.c_str())));
    const HRESULT hr = view->put_Property(PRV_PICFILENAME, *name.ptr());
    // A picture that did not load leaves no PNG of an empty view behind.
    if (FAILED(hr))
        return host::Failure("cannot read " + file + ": the picture view cannot load it (no TIFF picture it reads)",
                             hr);
    std::printf("picture %s at %ld%%, shading %ld: HRESULT 0x%08X\n", file.c_str(), zoom, shading, unsigned(hr));
    return site.Save(out) ? 0 : 1;
}

int ShowContours(double shallow, double safety, double deep, bool three, const std::string& out) {
    host::ControlSite site;
    if (!site.Create("Almanac.XContoursView", "Almanac", 160, 240)) return 1;
    ComPtr<IXContoursView> view = site.As<IXContoursView>();
    if (!view) return Fail("querying the safety-contour view", E_NOINTERFACE);
    if (ComPtr<IHostedControl> hosted = site.As<IHostedControl>()) {
        std::u16string face = u"Arial";
        FONTDESC d{sizeof(FONTDESC), face.data(), CY{9 * 10000}, FW_BOLD, DEFAULT_CHARSET, FALSE, FALSE, FALSE};
        ComPtr<IFont> font;
        OleCreateFontIndirect(&d, IFont::iid, font.put_void());
        hosted->SetFonts(nullptr, font.get(), nullptr);
    }
    outside::PresParamsValues values;
    values.shallowContour = float(shallow);
    values.safetyContour = float(safety);
    values.deepContour = float(deep);
    values.threeBands = three ? 1 : 0;
    ComPtr<IPresParams> params;
    ComPtr<IColorMap> map;
    HRESULT hr = outside::CreatePresParams(values, IPresParams::iid, params.put_void());
    if (SUCCEEDED(hr)) hr = outside::CreateColorMap(IColorMap::iid, map.put_void());
    if (FAILED(hr)) return Fail("creating the chart display stand-ins", hr);
    const HPALETTE palette = outside::CreateChartPalette();
    view->put_Palette(LONG(DWORD(palette)));
    hr = view->SetContoursData(params.get(), map.get(), safety);
    std::printf("contours %.1f / %.1f / %.1f m, %s bands: HRESULT 0x%08X\n", shallow, safety, deep,
                three ? "three" : "five", unsigned(hr));
    const bool saved = site.Save(out);
    DeleteObject(palette);
    if (FAILED(hr)) return Fail("SetContoursData", hr);
    return saved ? 0 : 1;
}

int RunPicture(const std::vector<std::string>& args) {
    std::string file, out;
    double zoom = 100, shading = 0;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const bool more = i + 1 < args.size();
        if (args[i] == "--zoom" && more) {
            // The view takes any zoom; one past ten times the picture's size
            // is an area no screen shows, and a part of a percent none it draws.
            if (!Number(args[++i], &zoom) || zoom != std::floor(zoom) || !(zoom >= 1 && zoom <= 1000))
                return host::BadValue("picture", "--zoom", args[i], "a percentage, a whole number from 1 to 1000");
        } else if (args[i] == "--shading" && more) {
            if (!Number(args[++i], &shading) || !(shading >= -100 && shading <= 100))
                return host::BadValue("picture", "--shading", args[i], "a number from -100 to 100");
        } else if (args[i] == "--out" && more) {
            out = args[++i];
        } else if (args[i] == "--replace") {
            host::ReplaceOutputs();
        } else if (file.empty() && args[i].rfind("--", 0) != 0) {
            file = args[i];
        } else {
            file.clear();
            break;
        }
    }
    if (file.empty() || out.empty() || !(zoom > 0)) {
        return host::UsageError("picture");
    }
    if (!host::TakePaths({&file}) || !host::TakeOutputPath(&out, host::OutputKind::kPicture)) return 1;
    if (const std::string problem = host::MissingFile(file); !problem.empty())
        return host::Failure("cannot read " + file + ": " + problem);
    if (const std::string problem = host::OutputProblem(out, host::OutputKind::kPicture); !problem.empty())
        return host::CannotWrite(out, problem);
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return Fail("CoInitializeEx", E_FAIL);
    const int rc = ShowPicture(file, long(zoom), long(shading), out);
    CoUninitialize();
    return rc;
}

int RunContours(const std::vector<std::string>& args) {
    std::string contours, out;
    bool three = false, ok = true;
    for (std::size_t i = 0; i < args.size() && ok; ++i) {
        const bool more = i + 1 < args.size();
        if (args[i] == "--contours" && more) contours = args[++i];
        else if (args[i] == "--out" && more) out = args[++i];
        else if (args[i] == "--three-bands") three = true;
        else if (args[i] == "--replace") host::ReplaceOutputs();
        else ok = false;
    }
    if (!ok || out.empty() || contours.empty()) {
        return host::UsageError("safety-contours");
    }
    double value[3] = {};
    std::size_t start = 0;
    for (int k = 0; k < 3 && ok; ++k) {
        const std::size_t comma = k < 2 ? contours.find(',', start) : std::string::npos;
        if (k < 2 && comma == std::string::npos) ok = false;
        else ok = Number(contours.substr(start, comma == std::string::npos ? std::string::npos : comma - start), &value[k]);
        start = comma + 1;
    }
    // The view labels its bands from the shallow contour at the top down to
    // the deep one: values out of that order would name the bands wrongly.
    if (!ok || !std::isfinite(value[0] + value[1] + value[2]) || !(value[0] <= value[1] && value[1] <= value[2]))
        return host::BadValue("safety-contours", "--contours", contours,
                              "SHALLOW,SAFETY,DEEP in metres, from the shallowest (SHALLOW <= SAFETY <= DEEP)");
    if (!host::TakeOutputPath(&out, host::OutputKind::kPicture)) return 1;
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return Fail("CoInitializeEx", E_FAIL);
    const int rc = ShowContours(value[0], value[1], value[2], three, out);
    CoUninitialize();
    return rc;
}

}  // namespace chart_views_road
}  // namespace

CHART_HOST_COMMAND(picture, "picture", "FILE.TIF [--zoom PERCENT] [--shading -100..100] --out PNG [--replace]",
                   "a TIFF picture in the picture view, at PERCENT % of its size (100 by default)", chart_views_road::RunPicture);
CHART_HOST_COMMAND(safety_contours, "safety-contours", "--contours SHALLOW,SAFETY,DEEP [--three-bands] --out PNG [--replace]",
                   "the safety-contour view of three depths in metres", chart_views_road::RunContours);
