// chart-host radar --frames N --out PNG [--range METRES] [--palette-set S]:
// the host's road of the radar overlay.  It registers Radome and Graticule,
// creates the overlay through COM, gives it own ship's position and course
// and a range, starts it on a window of its own (the stand-in radar library
// turns its antenna on its own thread), prints the events until N frames
// have come, draws the overlay through a Mercator projection and a map
// viewport into a memory surface (north up) saved as PNG, and stops it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "geokit/geokit.h"
#include "host.h"
#include "host_support.h"
#include "interfaces/geoprojection.h"
#include "platform/com_ptr.h"
#include "platform/comobject.h"
#include "platform/comrt.h"
#include "platform/gdi.h"
#include "platform/messages.h"
#include "platform/oleauto.h"
#include "platform/owners.h"
#include "platform/threads.h"
#include "platform/windows.h"
#include "radar/Radome.h"

namespace {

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

int Fail(const char* step, HRESULT hr) {
    std::fprintf(stderr, "radar: %s failed (0x%08X)\n", step, unsigned(hr));
    return 1;
}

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

int RunRadar(const std::vector<std::string>& args) {
    int frames = 0;
    double range = 3704;
    LONG paletteSet = 0;
    std::string out;
    for (size_t i = 0; i + 1 < args.size(); i += 2) {
        if (args[i] == "--frames") frames = std::atoi(args[i + 1].c_str());
        else if (args[i] == "--out") out = args[i + 1];
        else if (args[i] == "--range") range = std::atof(args[i + 1].c_str());
        else if (args[i] == "--palette-set") paletteSet = LONG(std::atoi(args[i + 1].c_str()));
        else frames = -1;
    }
    if (frames <= 0 || frames > 10000 || out.empty() || args.size() % 2 != 0 || !(range >= 100 && range <= 1e6)) {
        std::fprintf(stderr, "usage: chart-host radar --frames N --out PNG [--range METRES] [--palette-set 0..4]\n");
        return 2;
    }
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    int rc = 0;
    {
        HRESULT hr;
        if (FAILED(hr = host::RegisterServer("Radome"))) return Fail("registering Radome", hr);
        if (FAILED(hr = host::RegisterServer("Graticule"))) return Fail("registering Graticule", hr);
        WNDCLASSA wc{};
        wc.lpfnWndProc = HostWindowProc;
        wc.lpszClassName = "ChartHostRadar";
        RegisterClassA(&wc);
        const HWND window =
            CreateWindowExA(0, "ChartHostRadar", "radar", WS_POPUP | WS_VISIBLE, 0, 0, kSize, kSize, 0, 0, 0, nullptr);

        CLSID clsid{};
        ComPtr<IRadome> radome;
        if (FAILED(hr = CLSIDFromProgID(u"ZLCL.Radome", &clsid)) ||
            FAILED(hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IRadome::iid, radome.put_void())))
            return Fail("creating ZLCL.Radome", hr);
        ComPtr<EventPrinter> printer = EventPrinter::MakeObject();
        ComPtr<IConnectionPointContainer> cpc;
        ComPtr<IConnectionPoint> cp;
        DWORD cookie = 0;
        radome->QueryInterface(IConnectionPointContainer::iid, cpc.put_void());
        if (!cpc || FAILED(cpc->FindConnectionPoint(DIID__IRadomeEvents, cp.put())) ||
            FAILED(hr = cp->Advise(static_cast<IDispatch*>(printer.get()), &cookie)))
            return Fail("advising _IRadomeEvents", hr);

        ComPtr<IGeoProjection> projection;
        ComPtr<IMapViewport> viewport;
        if (FAILED(hr = CoCreateInstance(CLSID_TGeoProjection, nullptr, CLSCTX_INPROC_SERVER, IGeoProjection::iid,
                                         projection.put_void())))
            return Fail("creating the projection", hr);
        if (FAILED(hr = CoCreateInstance(CLSID_TMapViewport, nullptr, CLSCTX_INPROC_SERVER, IMapViewport::iid,
                                         viewport.put_void())))
            return Fail("creating the viewport", hr);
        // 4000 dots a metre and window pixels = map dots; the scale puts the
        // whole range on the surface (2.5 ranges across).
        const ULONG scale = ULONG(range * 2.5 / kSize * 4000);
        const TGeoProjectionInit init{scale, {deg2nrm(kOwnLon), deg2nrm(kOwnLat)}, 200, 200, 4000, 4000};
        projection->putref_GeoProjectionInit(&init);
        PutUnknown(radome.get(), radar::kPropProjection, projection.get());
        PutUnknown(radome.get(), radar::kPropViewport, viewport.get());

        radome->PutOwnPosition(kOwnLat, kOwnLon, kOwnCourse);
        zl::Variant v(range);
        std::printf("range %.0f m: 0x%08X\n", range, unsigned(radome->put_Property(radar::kPropRange, *v.ptr())));
        zl::Variant set(paletteSet);
        radome->put_Property(radar::kPropPaletteSet, *set.ptr());
        PrintProperty(radome.get(), radar::kPropRanges, "ranges");
        PrintProperty(radome.get(), radar::kPropRangeLabels, "labels");
        PrintProperty(radome.get(), radar::kPropRange, "selected range");

        if (FAILED(hr = radome->Start(LONG(window)))) return Fail("Start", hr);
        std::printf("Start: 0x%08X\n", unsigned(hr));
        const DWORD start = GetTickCount();
        while (printer->newFrames < frames && GetTickCount() - start < 60000) {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
            MSG msg;
            while (PeekMessageA(&msg, 0, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
        }
        if (printer->newFrames < frames) {
            std::fprintf(stderr, "radar: %d of %d frames came\n", printer->newFrames, frames);
            rc = 1;
        }
        double lat = 0, lon = 0, crs = 0;
        hr = radome->GetOwnPosition(&lat, &lon, &crs);
        std::printf("GetOwnPosition: 0x%08X %.6f %.6f %.1f\n", unsigned(hr), lat, lon, crs);
        PrintProperty(radome.get(), radar::kPropCoverage, "coverage");
        PrintProperty(radome.get(), radar::kPropPulse, "pulse");
        PrintProperty(radome.get(), radar::kPropClutter, "clutter");

        host::Surface surface(kSize, kSize);
        const HDC dc = surface.dc();
        const RECT all{0, 0, kSize, kSize};
        const HBRUSH sea = CreateSolidBrush(0x302010);
        FillRect(dc, &all, sea);
        DeleteObject(sea);
        // Window (0, 0), the map origin (own ship), in the middle of the surface.
        SetViewportOrgEx(dc, kSize / 2, kSize / 2, nullptr);
        hr = radome->Draw(LONG(dc));
        std::printf("Draw: 0x%08X\n", unsigned(hr));
        if (hr != S_OK) rc = 1;
        SetViewportOrgEx(dc, 0, 0, nullptr);
        surface.FlipRows();
        if (!zl::SaveSurfacePng(dc, out)) {
            std::fprintf(stderr, "radar: cannot write %s\n", out.c_str());
            rc = 1;
        }
        std::printf("Stop: 0x%08X\n", unsigned(radome->Stop()));
        PrintProperty(radome.get(), radar::kPropRunning, "running");
        cp->Unadvise(cookie);
        DestroyWindow(window);
    }
    CoUninitialize();
    return rc;
}

}  // namespace

CHART_HOST_COMMAND(radar, "radar", "--frames N --out PNG [--range METRES] [--palette-set 0..4]", RunRadar);
