// Another program that stores routes through the route administrator's
// COM interface, as a user's program beside a route road does:
//
//   route_saver DB COUNT PREFIX [PAUSE_MS]
//
// registers libMarl, creates XMarlin by its ProgID, opens DB, and stores
// COUNT routes named "PREFIX 1" ... "PREFIX COUNT", each created, given
// three waypoints on its route object, saved and closed, PAUSE_MS (default
// 0) apart.  Each call that answers success is said on stdout as it comes
// ("created NAME", "saved NAME"), one that fails as "failed NAME WHAT HR",
// so that a test knows every route this program stored, and with which
// waypoints: it never removes one.  The exit status is 0 when every route
// was saved.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "interfaces/routes.h"
#include "platform/com_ptr.h"
#include "platform/comrt.h"
#include "platform/module.h"
#include "platform/oleauto.h"
#include "platform/owners.h"
#include "routeobjects/routeobjects.h"

namespace {

bool Said(const char* what, const std::string& name, HRESULT hr) {
    std::printf(SUCCEEDED(hr) ? "%s %s\n" : "failed %s %s 0x%08X\n", what, name.c_str(), unsigned(hr));
    std::fflush(stdout);
    return SUCCEEDED(hr);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc > 5) {
        std::fprintf(stderr, "usage: route_saver DB COUNT PREFIX [PAUSE_MS]\n");
        return 2;
    }
    const int count = std::atoi(argv[2]);
    const int pauseMs = argc == 5 ? std::atoi(argv[4]) : 0;
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    routeobjects::RegisterRouteObjectClasses();
    int saved = 0;
    {
        const HMODULE marl = LoadLibraryA("Marl");
        const auto reg = marl ? reinterpret_cast<HRESULT (*)()>(GetProcAddress(marl, "DllRegisterServer")) : nullptr;
        CLSID clsid{};
        ComPtr<IXMarlin> admin;
        HRESULT hr = reg ? reg() : CO_E_DLLNOTFOUND;
        if (SUCCEEDED(hr)) hr = CLSIDFromProgID(u"Marl.XMarlin", &clsid);
        if (SUCCEEDED(hr)) hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IXMarlin::iid, admin.put_void());
        if (SUCCEEDED(hr)) hr = admin->Initialize(zl::Bstr::FromUtf8(argv[1]).get(), nullptr, 100.0, 5.0, 12.0);
        if (!Said("opened", argv[1], hr)) return 1;
        for (int i = 1; i <= count; ++i) {
            if (i > 1 && pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
            const std::string name = std::string(argv[3]) + " " + std::to_string(i);
            const zl::Bstr bname = zl::Bstr::FromUtf8(name);
            if (!Said("created", name, admin->CreateRoute(bname.get(), crt_CreateRoute, 0, nullptr))) continue;
            const zl::Variant index(bname.Copy());
            ComPtr<IUnknown> unk;
            ComPtr<IXRoute> route;
            hr = admin->get_Route(*index.ptr(), unk.put());
            if (SUCCEEDED(hr)) hr = unk ? unk->QueryInterface(IXRoute::iid, route.put_void()) : E_NOINTERFACE;
            for (LONG p = 0; p < 3 && SUCCEEDED(hr); ++p)
                hr = route->InsertPoint(p, 3.0 + i + p, 50.0 + p, 5, 1, 200, zl::Bstr(u"point").get());
            if (SUCCEEDED(hr)) hr = admin->SaveRoute(*index.ptr(), nullptr);
            saved += Said("saved", name, hr);
            admin->CloseRoute(*index.ptr());
        }
    }
    routeobjects::RevokeRouteObjectClasses();
    CoUninitialize();
    return saved == count ? 0 : 1;
}
