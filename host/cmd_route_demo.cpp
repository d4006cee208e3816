// chart-host route-db and route-demo: the road of one route request.
//
// route-db create PATH makes an empty route database.  route-demo registers
// libMarl through its DllRegisterServer, creates the route administrator by
// ProgID, opens the database, creates a route, puts eight waypoints into the
// route object, saves, renames, exports the exchange file, imports it under a
// new name and lists the routes; every step prints its HRESULT.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "routes/RouteDb.h"
#include "cmd_route_common.h"
#include "host.h"
#include "interfaces/routes.h"
#include "platform/comrt.h"
#include "platform/connpoint.h"
#include "platform/module.h"
#include "platform/oleauto.h"
#include "platform/owners.h"
#include "routeobjects/routeobjects.h"

namespace {
namespace route_demo_road {

// A step done is listed on stdout; one that failed is said on stderr.
bool Step(const char* what, HRESULT hr, const std::string& exchangeFile = {}) {
    if (routeroad::Failed(what, hr, exchangeFile)) return false;
    std::printf("%-44s hr=0x%08X\n", what, unsigned(hr));
    return true;
}

// Prints every _IXMarlinEvents call.
HRESULT PrintEvent(DISPID id, DISPPARAMS* p) {
    if (id == DISPID_XMarlinAction && p->cArgs == 2)
        std::printf("  event Action(%d, \"%s\")\n", int(p->rgvarg[1].lVal), zl::BstrToUtf8(p->rgvarg[0].bstrVal).c_str());
    else if (id == DISPID_XMarlinRouteInfoChanged && p->cArgs == 2)
        std::printf("  event RouteInfoChanged(\"%s\", \"%s\")\n", zl::BstrToUtf8(p->rgvarg[1].bstrVal).c_str(),
                    zl::BstrToUtf8(p->rgvarg[0].bstrVal).c_str());
    return S_OK;
}

void PrintRecords(IXMarlin* admin) {
    ComPtr<IUnknown> list;
    if (FAILED(admin->GetRoutesInfo(rif_RouteName, list.put()))) return;
    routes::RouteRecordsetWrapper routes(list.get());
    std::printf("routes in name order:\n");
    for (HRESULT mv = routes.move(-1); mv == S_OK; mv = routes.move(-2)) {
        zl::Variant name, from, to;
        routes.getValueAt("NameRoute", name.put());
        routes.getValueAt("FromPort", from.put());
        routes.getValueAt("ToPort", to.put());
        std::printf("  %-24s from %-8s to %s\n", zl::BstrToUtf8(name.ptr()->bstrVal).c_str(),
                    from.vt() == VT_BSTR ? zl::BstrToUtf8(from.ptr()->bstrVal).c_str() : "-",
                    to.vt() == VT_BSTR ? zl::BstrToUtf8(to.ptr()->bstrVal).c_str() : "-");
        ComPtr<IUnknown> points;
        if (FAILED(admin->get_RouteRecordset(name.ptr()->bstrVal, 0, points.put()))) continue;
        routes::RouteRecordsetWrapper wp(points.get());
        for (HRESULT p = wp.move(-1); p == S_OK; p = wp.move(-2)) {
            routes::VariantArray v(routes::kWayPointFieldCount);
            routes::readRecordByMap(v.data(), -1, &wp, routes::WayPointFieldMap, routes::kWayPointFieldCount);
            std::printf("    %-14s lon %10.5f lat %9.5f flags 0x%02X speed %2d stop %4d %s\n",
                        v[routes::wpf_Name].vt == VT_BSTR ? zl::BstrToUtf8(v[routes::wpf_Name].bstrVal).c_str() : "",
                        v[routes::wpf_Lat].dblVal, v[routes::wpf_Lon].dblVal, unsigned(v[routes::wpf_Pass].lVal),
                        int(v[routes::wpf_Speed].lVal), int(v[routes::wpf_StopDuration].lVal),
                        v[routes::wpf_RhumbLine].lVal ? "rhumb line" : "great circle");
        }
    }
}

int RunRouteDb(const std::vector<std::string>& args) {
    if (args.size() != 2 || args[0] != "create") {
        return host::UsageError("route-db");
    }
    std::string typed = args[1];
    if (!host::TakePaths({&typed})) return 1;
    // Refused before the database's lock is taken, so that a refusal leaves
    // no lock file in a folder that holds no store.
    std::string native;
    if (const std::string problem = host::NewStoreProblem(typed, &native); !problem.empty())
        return host::Failure("the route database " + args[1] + " was not created: " + problem);
    // The path comes in UTF-8; the database layer takes the code page's.
    const std::string path = host::CodePagePath(native, "route database");
    if (path.empty() && !args[1].empty()) return 1;
    routeroad::DatabaseLock lock;
    if (const std::string problem = routeroad::LockDatabase(&lock, native); !problem.empty()) {
        // A stop ends the wait for the other program.
        if (host::Interrupted())
            return host::Stopped("the route database " + args[1] + " was not created: the stop came while another "
                                 "program made or used it; run the same command again");
        return host::Failure("the route database " + args[1] + " was not created: it " + problem);
    }
    const HRESULT hr = routes::CreateRouteDatabase(path.c_str());
    if (hr == HRESULT_FROM_WIN32(ERROR_DISK_FULL))
        return host::Failure("the route database " + args[1] + " was not created: the disk of its folder is full: "
                             "free room on it and run the same command again");
    if (FAILED(hr)) return host::Failure("the route database " + args[1] + " was not created: " + host::HResultText(hr));
    // Made whole: a stop that came meanwhile takes it away again with what
    // else the run made, so that the same command makes it again.
    host::NoteMade(native);
    std::printf("route database %s: %s\n", args[1].c_str(), host::HResultText(hr).c_str());
    return 0;
}

int RouteDemo(const std::string& db, const std::string& out, routeroad::Record& record) {
    const routeroad::RoadApartment apartment;
    if (!Step("DllRegisterServer libMarl", host::RegisterServer("Marl"))) return 1;
    CLSID clsid{};
    if (!Step("CLSIDFromProgID Marl.XMarlin", CLSIDFromProgID(u"Marl.XMarlin", &clsid))) return 1;
    ComPtr<IXMarlin> admin;
    if (!Step("CoCreateInstance XMarlin", CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IXMarlin::iid,
                                                         admin.put_void())))
        return 1;
    ComPtr<IDispatch> printer;
    routeobjects::CreateEventSink(&PrintEvent, printer.put());
    zl::AdviseGuard events;  // unadvised when the demo ends
    if (printer) events.Advise(admin.get(), DIID__IXMarlinEvents, printer.get());

    ComPtr<IXCanvas> canvas;
    routeobjects::CreateRecordingCanvas(canvas.put());
    const zl::Bstr path = zl::Bstr::FromUtf8(db);
    if (!Step("IXMarlin::Initialize", admin->Initialize(path.get(), canvas.get(), 500.0, 5.0, 12.0))) return 1;

    // The road makes its routes afresh: a database that holds one of them
    // already (a second run's work, or another program's) is left as it
    // is, and said so.
    for (const std::string& held : routeroad::RouteNames(admin.get()))
        if (held == "Kiel - Riga" || held == "Kiel - Riga (spring)" || held == "Riga - Kiel") {
            return host::Failure("the route database " + db + " holds the route \"" + held +
                                 "\" already; the road makes its routes in a database without them (a new one: " +
                                 "chart-host route-db create PATH)");
        }

    int failures = 0;
    // Each step that stores is kept in the road's record before it runs.
    const auto stores = [&](const char* what, const std::vector<std::string>& makes,
                            const std::vector<std::string>& changes, auto&& call,
                            const std::string& exchangeFile = {}) {
        const bool done = routeroad::StoringStep(record, makes, changes, call, [&](HRESULT hr) {
            return Step(what, hr, exchangeFile);
        });
        failures += !done;
        return done;
    };
    const zl::Bstr name = zl::Bstr::FromUtf8("Kiel - Riga");
    zl::Bstr created;
    stores("IXMarlin::CreateRoute", {"Kiel - Riga"}, {},
           [&] { return admin->CreateRoute(name.get(), crt_CreateRoute, 0, created.put()); });
    const zl::Variant index(name.Copy());
    ComPtr<IUnknown> unk;
    failures += !Step("IXMarlin::Route", admin->get_Route(*index.ptr(), unk.put()));
    ComPtr<IXRoute> route = unk.as<IXRoute>();
    struct Wp {
        const char* name;
        double lon, lat;
        LONG flags, speed, stop, rhumb;
    } const points[] = {
        {"Kiel", 10.1500, 54.3300, 1, 10, 0, 1},        {"Friedrichsort", 10.1900, 54.3900, 1, 12, 0, 1},
        {"Kiel Light", 10.2700, 54.5000, 1, 14, 0, 0},  {"Fehmarn Belt", 11.2000, 54.6000, 1, 14, 0, 0},
        {"Gedser", 12.0000, 54.4000, 0x21, 14, 1800, 0}, {"Bornholm", 14.9000, 55.3000, 1, 15, 0, 0},
        {"Irbe Strait", 21.8000, 57.8000, 1, 12, 0, 1}, {"Riga", 24.1000, 57.0000, 1, 8, 0, 1},
    };
    HRESULT hr = route ? S_OK : E_NOINTERFACE;
    for (LONG i = 0; i < LONG(std::size(points)) && SUCCEEDED(hr); ++i) {
        const zl::Bstr wpName = zl::Bstr::FromUtf8(points[i].name);
        hr = route->InsertPoint(i, points[i].lon, points[i].lat, 5, points[i].flags, 500, wpName.get());
        if (SUCCEEDED(hr)) hr = route->PutSpeed(i, points[i].speed);
        if (SUCCEEDED(hr)) hr = route->PutStopDuration(i, points[i].stop);
        if (SUCCEEDED(hr)) hr = route->PutRhumbLine(i, points[i].rhumb);
    }
    failures += !Step("IXRoute: eight waypoints", hr);
    // Each step goes on from a whole one: an exchange file is never written
    // from a route whose ports were not stored.
    const auto go = [&] { return failures == 0 && !host::Interrupted(); };
    if (go())
        stores("IXMarlin::SaveRoute", {}, {"Kiel - Riga"}, [&] { return admin->SaveRoute(*index.ptr(), nullptr); });
    const zl::Bstr newName = zl::Bstr::FromUtf8("Kiel - Riga (spring)"), kiel = zl::Bstr::FromUtf8("Kiel"),
                   riga = zl::Bstr::FromUtf8("Riga");
    if (go())
        stores("IXMarlin::RouteInfo rename", {}, {"Kiel - Riga"},
               [&] { return admin->put_RouteInfo(name.get(), rif_RouteName, newName.get()); });
    if (go())
        stores("IXMarlin::RouteInfo from port", {}, {"Kiel - Riga (spring)"},
               [&] { return admin->put_RouteInfo(newName.get(), rif_RouteFromPort, kiel.get()); });
    if (go())
        stores("IXMarlin::RouteInfo to port", {}, {"Kiel - Riga (spring)"},
               [&] { return admin->put_RouteInfo(newName.get(), rif_RouteToPort, riga.get()); });
    const std::string ini = (std::filesystem::path(out) / "routes.ini").string();
    const zl::Bstr file = zl::Bstr::FromUtf8(ini);
    std::error_code ec;
    const bool iniWasThere = std::filesystem::exists(ini, ec);
    // The exchange file is put in place under its name by a rename: a new
    // one is this run's, and goes when the run does not end whole (or, after
    // a kill, when the same command runs again).
    if (go() && (iniWasThere || record.MakingFile(ini))) {
        const bool exported = Step("IXMarlin::Export", admin->Export(newName.get(), file.get()), ini);
        failures += !exported;
        if (!iniWasThere) record.MadeFile(ini);
        if (exported && !iniWasThere) host::NoteMade(ini);
        if (exported && iniWasThere) record.writtenOver = ini;
    } else if (go()) {
        ++failures;
    }
    const zl::Bstr back = zl::Bstr::FromUtf8("Riga - Kiel");
    if (go())
        stores("IXMarlin::Import (reversed)", {"Riga - Kiel"}, {},
               [&] { return admin->Import(back.get(), newName.get(), file.get(), 1, nullptr); }, ini);
    // A road that did not end whole: what it stored goes again (RunRoad).
    if (!go()) return 1;
    PrintRecords(admin.get());
    std::printf("canvas holds:");
    for (const auto& o : routeobjects::CanvasObjects(canvas.get())) std::printf(" [%s]", o.c_str());
    std::printf("\nexchange file: %s\n", ini.c_str());
    return 0;
}

int RunRouteDemo(const std::vector<std::string>& args) {
    return routeroad::RunRoad("route-demo", args, false, true, RouteDemo);
}

}  // namespace route_demo_road
}  // namespace

CHART_HOST_COMMAND(route_db, "route-db", "create PATH",
                   "make an empty route database", route_demo_road::RunRouteDb);
CHART_HOST_COMMAND(route_demo, "route-demo",
                   "--db PATH --out DIR",
                   "route planning through the route administrator: create, save, rename, export, import (a "
                   "database without its routes)", route_demo_road::RunRouteDemo);
