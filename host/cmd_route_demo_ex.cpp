// chart-host route-demo-ex: the routes of a route database through the
// name-addressed administrator XMarlinEx.
//
// It registers libMarl, creates the administrator by ProgID, opens the
// database by its file name, lists the routes, loads the first one onto a
// recording canvas, views it reversed, saves it under a new name, loads it
// as a voyage, exports it with its simulator file, imports the export
// reversed, deletes the copy and lists the routes again.  Every step prints
// its HRESULT and every event is printed as it arrives.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "routes/NamedRouteAdmin.h"
#include "routes/RouteDb.h"
#include "host.h"
#include "interfaces/marlinex.h"
#include "platform/comobject.h"
#include "platform/comrt.h"
#include "platform/connpoint.h"
#include "platform/module.h"
#include "platform/oleauto.h"
#include "platform/owners.h"
#include "routeobjects/routeobjects.h"

namespace {

bool Report(const char* what, HRESULT hr) {
    if (FAILED(hr))
        std::printf("%-46s %s\n", what, host::HResultText(hr).c_str());
    else
        std::printf("%-46s hr=0x%08X\n", what, unsigned(hr));
    return SUCCEEDED(hr);
}

const char* ActionName(LONG action) {
    switch (action) {
        case raa_CreateRoute: return "create";
        case raa_LoadRoute: return "load";
        case raa_SaveRoute: return "save";
        case raa_CloseRoute: return "close";
        case raa_RemoveRoute: return "remove";
        case raa_ViewRoute: return "view";
        case raa_LoadVoyage: return "load voyage";
        case raa_ReloadVoyage: return "reload voyage";
        default: return "?";
    }
}

// The host's sink of _IXMarlinEvents.
class EventSink final : public zl::ComObject<EventSink, IDispatch> {
public:
    HRESULT GetTypeInfoCount(UINT* n) override { return *n = 0, S_OK; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT*, EXCEPINFO*, UINT*) override {
        if (!p || p->cArgs != 2) return DISP_E_BADPARAMCOUNT;
        if (id == DISPID_XMarlinAction)
            std::printf("    -> Action %d (%s) \"%s\"\n", int(p->rgvarg[1].lVal), ActionName(p->rgvarg[1].lVal),
                        zl::BstrToUtf8(p->rgvarg[0].bstrVal).c_str());
        else if (id == DISPID_XMarlinRouteInfoChanged)
            std::printf("    -> RouteInfoChanged \"%s\" -> \"%s\"\n", zl::BstrToUtf8(p->rgvarg[1].bstrVal).c_str(),
                        zl::BstrToUtf8(p->rgvarg[0].bstrVal).c_str());
        return S_OK;
    }
};

void ListRoutes(IXMarlinEx* admin) {
    LONG count = 0;
    if (!Report("IXMarlinEx::GetRoutesCount", admin->GetRoutesCount(&count))) return;
    for (LONG i = 0; i < count; ++i) {
        const zl::Variant index(i);
        zl::Bstr name, from, to;
        double start = 0;
        if (FAILED(admin->GetRouteInfo(*index.ptr(), name.put(), from.put(), to.put(), &start))) continue;
        LONG points = 0;
        ComPtr<IUnknown> unk;
        if (SUCCEEDED(admin->GetRouteRecordset(name.get(), 0, unk.put()))) {
            routes::RouteRecordsetWrapper rs(unk.get());
            points = rs.recordCount();
        }
        std::printf("  %2d %-26s from %-8s to %-8s start %.5f  %d waypoints\n", int(i), name.utf8().c_str(),
                    from.utf8().c_str(), to.utf8().c_str(), start, int(points));
    }
}

std::string FirstPoint(IUnknown* routeObject) {
    ComPtr<IXRoute> route;
    if (routeObject) routeObject->QueryInterface(IXRoute::iid, route.put_void());
    LONG n = 0;
    double a = 0, b = 0;
    zl::Bstr name;
    if (!route || FAILED(route->GetCount(&n)) || n == 0 ||
        FAILED(route->GetPoint(0, &a, &b, nullptr, nullptr, nullptr, name.put(), nullptr)))
        return "none";
    char buf[160];
    std::snprintf(buf, sizeof buf, "%d points, first \"%s\" at %.4f %.4f", int(n), name.utf8().c_str(), a, b);
    return buf;
}

int RunRouteDemoEx(const std::vector<std::string>& args) {
    std::string db, out;
    for (size_t i = 0; i + 1 < args.size(); i += 2) {
        if (args[i] == "--db") db = args[i + 1];
        else if (args[i] == "--out") out = args[i + 1];
    }
    if (db.empty() || out.empty()) {
        return host::UsageError("route-demo-ex");
    }
    if (!host::TakePaths({&db, &out})) return 1;
    if (const std::string problem = host::FolderProblem(out); !problem.empty()) return host::CannotWrite(out, problem);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    routeobjects::RegisterRouteObjectClasses();
    int failures = 0;
    {
        if (!Report("DllRegisterServer libMarl", host::RegisterServer("Marl"))) return 1;
        CLSID clsid{};
        if (!Report("CLSIDFromProgID ZLCL.XMarlinEx", CLSIDFromProgID(u"ZLCL.XMarlinEx", &clsid))) return 1;
        ComPtr<IXMarlinEx> admin;
        if (!Report("CoCreateInstance XMarlinEx",
                    CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IXMarlinEx::iid, admin.put_void())))
            return 1;
        auto sink = EventSink::MakeObject();
        zl::AdviseGuard events;  // unadvised when the demo's block ends
        events.Advise(admin.get(), DIID__IXMarlinEvents, static_cast<IDispatch*>(sink.get()));
        ComPtr<IXCanvas> canvas;
        routeobjects::CreateRecordingCanvas(canvas.put());

        const zl::Bstr path = zl::Bstr::FromUtf8(db);
        if (!Report("IXMarlinEx::Initialize (file name)", admin->Initialize(path.get(), 100.0, 50.0, 18.0, 0))) {
            std::printf("route database %s: %s\n", db.c_str(), routes::RouteDatabaseProblem(db.c_str()).c_str());
            return 1;
        }
        ListRoutes(admin.get());

        // The first route of the table is the one this pass works on.
        const zl::Variant first(LONG(0));
        zl::Bstr firstName;
        if (!Report("IXMarlinEx::GetRouteInfo 0",
                    admin->GetRouteInfo(*first.ptr(), firstName.put(), nullptr, nullptr, nullptr))) {
            failures++;
        } else {
            const std::string route = firstName.utf8();
            const zl::Bstr name = zl::Bstr::FromUtf8(route), copy = zl::Bstr::FromUtf8(route + " (copy)"),
                           back = zl::Bstr::FromUtf8("Return voyage");
            ComPtr<IUnknown> routeObject, points;
            failures += !Report("IXMarlinEx::LoadRoute",
                                admin->LoadRoute(name.get(), canvas.get(), routeObject.put(), points.put()));
            std::printf("  loaded: %s\n", FirstPoint(routeObject.get()).c_str());
            // The administrator keeps the loaded objects; the host lets go of its own references.
            routeObject.reset();
            points.reset();
            ComPtr<IUnknown> view;
            failures += !Report("IXMarlinEx::ViewRoute (reversed)",
                                admin->ViewRoute(name.get(), canvas.get(), 1, view.put(), nullptr));
            std::printf("  viewed: %s\n", FirstPoint(view.get()).c_str());
            view.reset();
            failures += !Report("IXMarlinEx::SaveRoute under a new name", admin->SaveRoute(name.get(), copy.get()));
            ComPtr<IUnknown> voyage, events;
            failures += !Report("IXMarlinEx::LoadVoyage",
                                admin->LoadVoyage(name.get(), canvas.get(), 0, voyage.put(), events.put()));
            failures += !Report("IXMarlinEx::ReloadVoyage",
                                admin->ReloadVoyage(voyage.get(), events.get(), name.get(), canvas.get(), 0));
            voyage.reset();
            events.reset();
            const std::string ini = (std::filesystem::path(out) / "routes-ex.ini").string();
            const zl::Bstr file = zl::Bstr::FromUtf8(ini);
            failures += !Report("IXMarlinEx::Export", admin->Export(copy.get(), file.get()));
            std::printf("  simulator file %s:\n", routes::NamedRouteAdmin::SimulatorFileName(ini).c_str());
            std::ifstream sim(routes::NamedRouteAdmin::SimulatorFileName(ini));
            for (std::string line; std::getline(sim, line);) std::printf("    %s\n", line.c_str());
            failures += !Report("IXMarlinEx::Import (reversed)", admin->Import(back.get(), copy.get(), file.get(), 1, nullptr));
            failures += !Report("IXMarlinEx::CloseRoute", admin->CloseRoute(copy.get()));
            failures += !Report("IXMarlinEx::DeleteRoute", admin->DeleteRoute(copy.get()));
            std::printf("  canvas holds:");
            for (const auto& o : routeobjects::CanvasObjects(canvas.get())) std::printf(" [%s]", o.c_str());
            std::printf("\n");
        }
        ListRoutes(admin.get());
    }
    routeobjects::RevokeRouteObjectClasses();
    CoUninitialize();
    return failures ? 1 : 0;
}

}  // namespace

CHART_HOST_COMMAND(route_demo_ex, "route-demo-ex", "--db PATH --out DIR",
                   "route planning through the extended route administrator and the simulator file", RunRouteDemoEx);
