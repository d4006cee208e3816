// chart-host route-demo-ex: the routes of a route database through the
// name-addressed administrator XMarlinEx.
//
// It registers libMarl, creates the administrator by ProgID, opens the
// database by its file name, lists the routes, loads the first one onto a
// recording canvas (a database without routes gets one first: created,
// given four waypoints and saved), views it reversed, saves it under a new
// name, loads it as a voyage, exports it with its simulator file, imports
// the export reversed, lists the routes, deletes the copy and the import
// and lists the routes again; so the road runs again on the same database.
// Every step done prints its HRESULT, every event is printed as it arrives,
// and a step that fails is said on stderr.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "routes/NamedRouteAdmin.h"
#include "routes/RouteDb.h"
#include "cmd_route_common.h"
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
namespace route_demo_ex_road {

bool Report(const char* what, HRESULT hr, const std::string& exchangeFile = {}) {
    if (routeroad::Failed(what, hr, exchangeFile)) return false;
    std::printf("%-46s hr=0x%08X\n", what, unsigned(hr));
    return true;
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

// Whether the table of known routes holds `name` (case ignored, as the
// administrator finds names).
bool Holds(IXMarlinEx* admin, const std::string& name) {
    const zl::Variant index(zl::Bstr::FromUtf8(name));
    return SUCCEEDED(admin->GetRouteInfo(*index.ptr(), nullptr, nullptr, nullptr, nullptr));
}

// A route for a database that holds none: created, given four waypoints on
// its route object and saved, each store kept in the road's record.
bool MakeFirstRoute(IXMarlinEx* admin, IXCanvas* canvas, const std::string& routeName, routeroad::Record& record) {
    const zl::Bstr name = zl::Bstr::FromUtf8(routeName);
    const auto report = [](const char* what) { return [what](HRESULT hr) { return Report(what, hr); }; };
    if (!routeroad::StoringStep(record, {routeName}, {}, [&] { return admin->CreateRoute(name.get()); },
                                report("IXMarlinEx::CreateRoute (the database holds no route)")))
        return false;
    ComPtr<IUnknown> routeObject, points;
    if (!Report("IXMarlinEx::LoadRoute", admin->LoadRoute(name.get(), canvas, routeObject.put(), points.put())))
        return false;
    ComPtr<IXRoute> route = routeObject.as<IXRoute>();
    const struct {
        const char* name;
        double lon, lat;
    } waypoints[] = {{"Kiel", 10.15, 54.33}, {"Fehmarn Belt", 11.20, 54.60}, {"Gedser", 12.00, 54.40},
                     {"Bornholm", 14.90, 55.30}};
    HRESULT hr = route ? S_OK : E_NOINTERFACE;
    for (LONG i = 0; i < LONG(std::size(waypoints)) && SUCCEEDED(hr); ++i) {
        const zl::Bstr wp = zl::Bstr::FromUtf8(waypoints[i].name);
        hr = route->InsertPoint(i, waypoints[i].lon, waypoints[i].lat, 50, 1, 200, wp.get());
    }
    if (!Report("IXRoute: four waypoints", hr)) return false;
    routeObject.reset();
    points.reset();
    const bool saved = routeroad::StoringStep(
        record, {}, {routeName}, [&] { return admin->SaveRoute(name.get(), nullptr); }, report("IXMarlinEx::SaveRoute"));
    // A route left loaded could not be deleted by this administrator; the
    // road's take-back deletes by the route's identity in any case.
    const bool closed = Report("IXMarlinEx::CloseRoute", admin->CloseRoute(name.get()));
    return saved && closed;
}

// One pass over the first route `name`: loaded, viewed reversed, saved as
// `copy`, loaded as a voyage, exported with its simulator file, and the
// export imported reversed as `back`.  Each step goes on from a whole one
// and none after a stop; *failures counts those that failed.  Each step that
// stores is kept in the road's record; the exchange files that were there
// before and that the export wrote over are named in its writtenOver, new
// ones are noted as made.
void RunPass(IXMarlinEx* admin, IXCanvas* canvas, const zl::Bstr& name, const zl::Bstr& copy, const zl::Bstr& back,
             const std::string& out, int* failures, routeroad::Record& record) {
    const auto go = [&] { return *failures == 0 && !host::Interrupted(); };
    std::string* writtenOver = &record.writtenOver;
    const auto stores = [&](const char* what, const std::vector<std::string>& makes, auto&& call,
                            const std::string& exchangeFile = {}) {
        *failures += !routeroad::StoringStep(record, makes, {}, call,
                                             [&](HRESULT hr) { return Report(what, hr, exchangeFile); });
    };
    ComPtr<IUnknown> routeObject, points;
    *failures += !Report("IXMarlinEx::LoadRoute", admin->LoadRoute(name.get(), canvas, routeObject.put(), points.put()));
    std::printf("  loaded: %s\n", FirstPoint(routeObject.get()).c_str());
    // The administrator keeps the loaded objects; the host lets go of its own references.
    routeObject.reset();
    points.reset();
    ComPtr<IUnknown> view;
    if (go()) {
        *failures += !Report("IXMarlinEx::ViewRoute (reversed)", admin->ViewRoute(name.get(), canvas, 1, view.put(), nullptr));
        std::printf("  viewed: %s\n", FirstPoint(view.get()).c_str());
    }
    view.reset();
    if (go())
        stores("IXMarlinEx::SaveRoute under a new name", {copy.utf8()},
               [&] { return admin->SaveRoute(name.get(), copy.get()); });
    ComPtr<IUnknown> voyage, voyageEvents;
    if (go())
        *failures += !Report("IXMarlinEx::LoadVoyage",
                             admin->LoadVoyage(name.get(), canvas, 0, voyage.put(), voyageEvents.put()));
    if (go())
        *failures += !Report("IXMarlinEx::ReloadVoyage",
                             admin->ReloadVoyage(voyage.get(), voyageEvents.get(), name.get(), canvas, 0));
    voyage.reset();
    voyageEvents.reset();
    if (!go()) return;
    const std::string ini = (std::filesystem::path(out) / "routes-ex.ini").string();
    const zl::Bstr file = zl::Bstr::FromUtf8(ini);
    // The export answers success without its simulator file (the route
    // exchange file is what it is for); the road says when it is
    // missing: the file put in place is a new one, never the one before.
    const std::string simFile = routes::NamedRouteAdmin::SimulatorFileName(ini);
    zl::FileIdentity before, iniBefore;
    const bool was = zl::IdentityOfNative(simFile, &before), iniWas = zl::IdentityOfNative(ini, &iniBefore);
    // The exchange file is put in place under its name by a rename: a new
    // one is this run's, and goes when the run does not end whole (or,
    // after a kill, when the same command runs again), as does a new
    // simulator file.
    if ((!iniWas && !record.MakingFile(ini)) || (!was && !record.MakingFile(simFile))) {
        ++*failures;
        return;
    }
    const HRESULT exported = admin->Export(copy.get(), file.get());
    if (!iniWas) record.MadeFile(ini);
    if (!was) record.MadeFile(simFile);
    *failures += !Report("IXMarlinEx::Export", exported, ini);
    if (SUCCEEDED(exported) && !iniWas) host::NoteMade(ini);
    if (SUCCEEDED(exported) && iniWas) *writtenOver = ini;
    if (zl::FileIdentity after; SUCCEEDED(exported) &&
                                (!zl::IdentityOfNative(simFile, &after) || (was && after == before))) {
        const std::string problem = host::WriteProblem(simFile);
        host::Failure("IXMarlinEx::Export wrote the route exchange file but not its simulator file " + simFile +
                      (problem.empty() ? std::string(" (the error log says why)") : ": " + problem));
        ++*failures;
    } else if (SUCCEEDED(exported) && was) {
        *writtenOver += (writtenOver->empty() ? "" : " and ") + simFile;
    }
    std::printf("  simulator file %s:\n", simFile.c_str());
    std::ifstream sim(simFile);
    for (std::string line; std::getline(sim, line);) std::printf("    %s\n", line.c_str());
    if (go())
        stores("IXMarlinEx::Import (reversed)", {back.utf8()},
               [&] { return admin->Import(back.get(), copy.get(), file.get(), 1, nullptr); }, ini);
    if (go()) ListRoutes(admin);
}

int RouteDemoEx(const std::string& db, const std::string& out, routeroad::Record& record) {
    const routeroad::RoadApartment apartment;
    if (!Report("DllRegisterServer libMarl", host::RegisterServer("Marl"))) return 1;
    CLSID clsid{};
    if (!Report("CLSIDFromProgID ZLCL.XMarlinEx", CLSIDFromProgID(u"ZLCL.XMarlinEx", &clsid))) return 1;
    ComPtr<IXMarlinEx> admin;
    if (!Report("CoCreateInstance XMarlinEx",
                CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IXMarlinEx::iid, admin.put_void())))
        return 1;
    auto sink = EventSink::MakeObject();
    zl::AdviseGuard events;  // unadvised when the demo ends
    events.Advise(admin.get(), DIID__IXMarlinEvents, static_cast<IDispatch*>(sink.get()));
    ComPtr<IXCanvas> canvas;
    routeobjects::CreateRecordingCanvas(canvas.put());

    const zl::Bstr path = zl::Bstr::FromUtf8(db);
    if (!Report("IXMarlinEx::Initialize (file name)", admin->Initialize(path.get(), 100.0, 50.0, 18.0, 0))) return 1;
    ListRoutes(admin.get());

    // The first route of the table is the one this pass works on; a
    // database without routes gets one, which stays as the road's work.
    int failures = 0;
    LONG count = 0;
    admin->GetRoutesCount(&count);
    if (count == 0 && !MakeFirstRoute(admin.get(), canvas.get(), "Kiel - Bornholm", record)) ++failures;
    const auto go = [&] { return failures == 0 && !host::Interrupted(); };
    const zl::Variant first(LONG(0));
    zl::Bstr firstName;
    if (go() && !Report("IXMarlinEx::GetRouteInfo 0",
                        admin->GetRouteInfo(*first.ptr(), firstName.put(), nullptr, nullptr, nullptr)))
        ++failures;
    const std::string route = firstName.utf8(), copyName = route + " (copy)", backName = "Return voyage";
    // The road makes these two routes and removes them again; a database
    // that holds one of them already (not this command's: what an earlier
    // run of it left is taken back before the road) is left as it is, and
    // said so.
    for (const std::string& other : {copyName, backName})
        if (go() && Holds(admin.get(), other)) {
            host::Failure("the route database " + db + " holds the route \"" + other +
                          "\" already; the road makes it and removes it again, and leaves the database's own");
            return 1;
        }
    const zl::Bstr name = zl::Bstr::FromUtf8(route), copy = zl::Bstr::FromUtf8(copyName),
                   back = zl::Bstr::FromUtf8(backName);
    if (go()) RunPass(admin.get(), canvas.get(), name, copy, back, out, &failures, record);
    // A road that did not end whole: what it stored goes again (RunRoad).
    if (!go()) return 1;
    const auto removes = [&](const char* what, const std::string& routeName, const zl::Bstr& which) {
        failures += !routeroad::StoringStep(record, {}, {routeName}, [&] { return admin->DeleteRoute(which.get()); },
                                            [&](HRESULT hr) { return Report(what, hr); });
    };
    failures += !Report("IXMarlinEx::CloseRoute", admin->CloseRoute(copy.get()));
    if (go()) removes("IXMarlinEx::DeleteRoute (copy)", copyName, copy);
    if (go()) removes("IXMarlinEx::DeleteRoute (import)", backName, back);
    if (!go()) return 1;
    std::printf("  canvas holds:");
    for (const auto& o : routeobjects::CanvasObjects(canvas.get())) std::printf(" [%s]", o.c_str());
    std::printf("\n");
    ListRoutes(admin.get());
    return 0;
}

int RunRouteDemoEx(const std::vector<std::string>& args) {
    return routeroad::RunRoad("route-demo-ex", args, false, true, RouteDemoEx);
}

}  // namespace route_demo_ex_road
}  // namespace

CHART_HOST_COMMAND(route_demo_ex, "route-demo-ex", "--db PATH --out DIR",
                   "route planning through the extended route administrator and the simulator file", route_demo_ex_road::RunRouteDemoEx);
