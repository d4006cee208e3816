// chart-host route-controls --db PATH --out DIR: the visible half of route
// planning.  It opens (or makes) the route database, stores a route of ten
// waypoints (rhumb-line and great-circle legs, one stop) and a second short
// route, creates the routes list, the waypoint list and the schedule by
// ProgID in host windows ("AtlAxWin7"), initialises them on the route
// administrator XMarlin, and drives them with clicks and keys: a route
// chosen and renamed, a port edited in the routes list, a waypoint
// inserted, named and made a stop in the waypoint list, a departure time
// and a stop duration typed in the schedule.  Every event of the controls
// is printed as it arrives; at the end each list's shown rows are printed
// (one line per row, the cell texts tab-separated) and each control's
// surface is saved as a PNG in DIR.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host_support.h"
#include "routes/RouteDb.h"
#include "cmd_route_common.h"
#include "host.h"
#include "interfaces/routecontrols.h"
#include "platform/ado.h"
#include "platform/connpoint.h"
#include "platform/comobject.h"
#include "platform/comrt.h"
#include "platform/gdi.h"
#include "platform/olectl.h"
#include "platform/oleauto.h"
#include "platform/owners.h"
#include "platform/threads.h"
#include "platform/windows.h"
#include "routeobjects/routeobjects.h"

namespace {
namespace route_controls_road {

constexpr char kMainRoute[] = "North Sea passage";
constexpr char kShortRoute[] = "Harbour shuttle";
constexpr char kRenamed[] = " (summer)";  // the main route's name, renamed in the routes list

void Pump() { host::PumpMessages(20000); }

// A step done is listed on stdout; one that failed is said on stderr.
bool Report(const char* what, HRESULT hr) {
    if (routeroad::Failed(what, hr)) return false;
    std::printf("%-52s %s\n", what, host::HResultText(hr).c_str());
    return true;
}

// Prints every event of one control: its name, the DISPID and the arguments.
class EventPrinter final : public zl::ComObject<EventPrinter, IDispatch> {
public:
    explicit EventPrinter(const char* control) : control_(control) {}
    HRESULT GetTypeInfoCount(UINT* n) override { return *n = 0, S_OK; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT*, EXCEPINFO*, UINT*) override {
        std::string line = "    event " + control_ + " #" + std::to_string(id);
        for (UINT i = p ? p->cArgs : 0; i-- > 0;) {
            const VARIANT& v = p->rgvarg[i];
            char buf[64];
            if (v.vt == VT_BSTR) line += " \"" + zl::BstrToUtf8(v.bstrVal) + "\"";
            else if (v.vt == VT_I4) line += " " + std::to_string(v.lVal);
            else if (v.vt == VT_R8) std::snprintf(buf, sizeof buf, " %.5f", v.dblVal), line += buf;
        }
        std::printf("%s\n", line.c_str());
        return S_OK;
    }

private:
    std::string control_;
};

// One control in its host window.
struct Hosted {
    explicit Hosted(const char* name) : label(name) {}
    const char* label;
    HWND host = 0;
    ComPtr<IUnknown> control;
    zl::AdviseGuard events;  // the event printer on the control

    HWND window() const {
        ComPtr<IOleInPlaceObject> ip;
        HWND w = 0;
        if (control && SUCCEEDED(control->QueryInterface(IOleInPlaceObject::iid, ip.put_void()))) ip->GetWindow(&w);
        return w;
    }
    // A point of the control in the control's client coordinates, clicked.
    void click(int x, int y, bool twice = false) {
        zl::input::Reset();
        twice ? zl::input::DoubleClick(window(), x, y) : zl::input::Click(window(), x, y);
        Pump();
    }
};

bool Create(Hosted& h, HWND parent, const char* progId, const IID& events, int x, int y, int w, int hgt) {
    h.host = CreateWindowExA(0, "AtlAxWin7", progId, WS_CHILD | WS_VISIBLE, x, y, w, hgt, parent, 0, 0, nullptr);
    const HRESULT hr = AtlAxGetControl(h.host, h.control.put());
    char what[96];
    std::snprintf(what, sizeof what, "create %s", progId);
    if (!Report(what, hr)) return false;
    auto printer = EventPrinter::MakeObject(h.label);
    h.events.Advise(h.control.get(), events, static_cast<IDispatch*>(printer.get()));
    return true;
}

void PrintRows(const Hosted& h) {
    ComPtr<IGridTextSource> text;
    LONG rows = 0, columns = 0;
    if (!h.control || FAILED(h.control->QueryInterface(IGridTextSource::iid, text.put_void()))) return;
    text->GetRowCount(&rows);
    text->GetColumnCount(&columns);
    std::printf("%s: %d rows\n", h.label, int(rows));
    for (LONG r = 0; r < rows; ++r) {
        std::string line;
        for (LONG c = 0; c < columns; ++c) {
            zl::Bstr cell;
            text->GetCellText(r, c, cell.put());
            line += (c ? "\t" : "") + cell.utf8();
        }
        std::printf("  %s\n", line.c_str());
    }
}

struct Waypoint {
    const char* name;
    double lat, lon;
    LONG rhumb, speed, stop;
};
const Waypoint kWaypoints[] = {
    {"Bergen", 60.39, 5.32, 0, 12, 0},        {"Korsfjord", 60.15, 5.05, 1, 12, 0},
    {"Marstein", 60.12, 4.95, 1, 14, 0},      {"Utsira", 59.30, 4.70, 0, 14, 0},
    {"Stavanger", 58.97, 5.73, 1, 12, 5400},  {"Lista", 58.08, 6.56, 0, 14, 0},
    {"Skagen", 57.75, 10.65, 0, 14, 0},       {"Anholt", 56.72, 11.62, 1, 12, 0},
    {"Oresund", 55.90, 12.70, 1, 10, 0},      {"Copenhagen", 55.69, 12.60, 0, 10, 0},
};

// Makes the two routes; the main route's name as the administrator made it
// free goes to *mainName.  Every call that fails is said and counted: a
// route stored without its ports, or not stored at all, is no success.
// Each call that stores is kept in the road's record before it runs.
HRESULT MakeRoutes(IXMarlin* admin, std::string* mainName, routeroad::Record& record) {
    zl::Bstr out;
    const zl::Bstr name = zl::Bstr::FromUtf8(kMainRoute);
    HRESULT failed = S_OK;
    // A step that stores; its failure is the first of MakeRoutes.
    const auto stores = [&](const char* what, const std::vector<std::string>& makes,
                            const std::vector<std::string>& changes, auto&& call) {
        HRESULT answer = E_ABORT;  // not taken: its record could not be written (said)
        const bool done = routeroad::StoringStep(record, makes, changes, [&] { return answer = call(); },
                                                 [&](HRESULT hr) { return Report(what, hr); });
        if (!done && SUCCEEDED(failed)) failed = FAILED(answer) ? answer : E_FAIL;
        return answer;
    };
    HRESULT hr = stores("IXMarlin::CreateRoute (main)", {kMainRoute}, {},
                        [&] { return admin->CreateRoute(name.get(), crt_CreateRoute, 0, out.put()); });
    if (FAILED(failed)) return failed;
    *mainName = out.utf8();
    VARIANT index;
    index.vt = VT_BSTR;
    index.bstrVal = out.get();
    ComPtr<IUnknown> unk;
    ComPtr<IXRoute> route;
    if (FAILED(hr = admin->get_Route(index, unk.put())) || FAILED(hr = unk->QueryInterface(IXRoute::iid, route.put_void())))
        return Report("IXMarlin::get_Route (main)", hr), hr;
    for (LONG i = 0; i < LONG(std::size(kWaypoints)); ++i) {
        const Waypoint& w = kWaypoints[i];
        const zl::Bstr wpName = zl::Bstr::FromUtf8(w.name);
        route->InsertPoint(i, w.lon, w.lat, 0, w.stop ? 0x20 : 0, 200, wpName.get());
        route->PutRhumbLine(i, w.rhumb);
        route->PutSpeed(i, w.speed);
        route->PutStopDuration(i, w.stop);
    }
    const std::vector<std::string> main{*mainName};
    stores("IXMarlin::put_RouteInfo (main, from port)", {}, main,
           [&] { return admin->put_RouteInfo(out.get(), rif_RouteFromPort, zl::Bstr(u"Bergen").get()); });
    stores("IXMarlin::put_RouteInfo (main, to port)", {}, main,
           [&] { return admin->put_RouteInfo(out.get(), rif_RouteToPort, zl::Bstr(u"Copenhagen").get()); });
    // The schedule starts on 1 June 2026 at 08:00 (an OLE date).
    if (auto schedule = ComPtr<IXMarlin>(admin).as<IZLScheduleAdmin>())
        stores("IZLScheduleAdmin::put_ScheduleStartTime (main)", {}, main,
               [&] { return schedule->put_ScheduleStartTime(out.get(), 46174.0 + 8.0 / 24); });
    stores("IXMarlin::SaveRoute (main)", {}, main, [&] { return admin->SaveRoute(index, nullptr); });
    if (FAILED(failed)) return failed;

    zl::Bstr shortOut;
    const zl::Bstr shortName = zl::Bstr::FromUtf8(kShortRoute);
    hr = stores("IXMarlin::CreateRoute (short)", {kShortRoute}, {},
                [&] { return admin->CreateRoute(shortName.get(), crt_CreateRoute, 0, shortOut.put()); });
    if (SUCCEEDED(hr)) {
        const std::vector<std::string> shortRoute{shortOut.utf8()};
        VARIANT second;
        second.vt = VT_BSTR;
        second.bstrVal = shortOut.get();
        ComPtr<IUnknown> u2;
        ComPtr<IXRoute> r2;
        if (SUCCEEDED(hr = admin->get_Route(second, u2.put())) &&
            SUCCEEDED(hr = u2->QueryInterface(IXRoute::iid, r2.put_void()))) {
            r2->InsertPoint(0, 10.75, 59.90, 0, 0, 100, zl::Bstr(u"Oslo").get());
            r2->InsertPoint(1, 10.60, 59.70, 0, 0, 100, zl::Bstr(u"Drobak").get());
            r2->PutSpeed(0, 8);
        } else if (!Report("IXMarlin::get_Route (short)", hr) && SUCCEEDED(failed)) {
            failed = hr;
        }
        stores("IXMarlin::put_RouteInfo (short, from port)", {}, shortRoute,
               [&] { return admin->put_RouteInfo(shortOut.get(), rif_RouteFromPort, zl::Bstr(u"Oslo").get()); });
        stores("IXMarlin::put_RouteInfo (short, to port)", {}, shortRoute,
               [&] { return admin->put_RouteInfo(shortOut.get(), rif_RouteToPort, zl::Bstr(u"Drobak").get()); });
        stores("IXMarlin::SaveRoute (short)", {}, shortRoute, [&] { return admin->SaveRoute(second, nullptr); });
        if (!Report("IXMarlin::CloseRoute (short)", admin->CloseRoute(second)) && SUCCEEDED(failed)) failed = E_FAIL;
    }
    return failed;
}

// The shown text of a list's cell in the row whose first cell is `first`;
// nothing when no row has it.
std::optional<std::string> CellOfRow(const Hosted& h, const std::string& first, LONG column) {
    ComPtr<IGridTextSource> text;
    LONG rows = 0;
    if (!h.control || FAILED(h.control->QueryInterface(IGridTextSource::iid, text.put_void()))) return std::nullopt;
    text->GetRowCount(&rows);
    for (LONG r = 0; r < rows; ++r) {
        zl::Bstr cell;
        if (FAILED(text->GetCellText(r, 0, cell.put())) || cell.utf8() != first) continue;
        zl::Bstr wanted;
        text->GetCellText(r, column, wanted.put());
        return wanted.utf8();
    }
    return std::nullopt;
}

// The road makes its routes under fixed names: a database that holds one of
// them already (an earlier run's) is refused before anything in it changes,
// as the road's renaming and its clicks would meet the routes found there;
// so is one that holds any other route.
bool NamesFree(IXMarlin* admin, const std::string& db) {
    const std::string names[] = {kMainRoute, std::string(kMainRoute) + kRenamed, kShortRoute};
    for (const std::string& name : names) {
        zl::Bstr held;
        if (admin->get_RouteInfo(zl::Bstr::FromUtf8(name).get(), rif_RouteName, held.put()) != S_OK) continue;
        host::Failure("the route database " + db + " already holds a route \"" + name +
                      "\" (an earlier run's?): the road makes its routes under that name; give it a new "
                      "database, or delete that route");
        return false;
    }
    // Its clicks and keys meet rows by their place in the lists, which a
    // route of the user's would take: the road works on its own routes
    // alone, in a database that holds no other.
    LONG held = 0;
    if (const HRESULT hr = admin->get_OverallCount(&held); FAILED(hr)) {
        host::Failure("the routes of the route database " + db + " cannot be counted", hr);
        return false;
    }
    if (held > 0) {
        host::Failure("the route database " + db + " holds " + std::to_string(held) +
                      (held == 1 ? " route" : " routes") +
                      " already: the road clicks and types into the rows of its lists, which would change them; "
                      "give it a new or empty database");
        return false;
    }
    return true;
}

// The text of a cell by row and column, nothing when the grid has no such
// cell.
std::optional<std::string> CellAt(const Hosted& h, LONG row, LONG column) {
    ComPtr<IGridTextSource> text;
    LONG rows = 0;
    if (!h.control || FAILED(h.control->QueryInterface(IGridTextSource::iid, text.put_void()))) return std::nullopt;
    text->GetRowCount(&rows);
    zl::Bstr cell;
    if (row >= rows || FAILED(text->GetCellText(row, column, cell.put()))) return std::nullopt;
    return cell.utf8();
}

// What the database holds of the route where the lists show it: its from
// port and the name of its first waypoint.
struct StoredRoute {
    std::string fromPort, firstWaypoint;
};

// The route as the database holds it, read by an administrator of its own
// (said on stderr when it cannot be read).
std::optional<StoredRoute> ReadBack(const std::string& db, IXCanvas* canvas, const zl::Bstr& route) {
    CLSID clsid{};
    ComPtr<IXMarlin> reader;
    zl::Bstr port;
    ComPtr<IUnknown> points;
    ComPtr<_Recordset> records;
    VARIANT name;
    VariantInit(&name);
    const auto field = zl::Bstr::FromUtf8("Name");
    VARIANT column;
    column.vt = VT_BSTR;
    column.bstrVal = field.get();
    HRESULT hr = CLSIDFromProgID(u"Marl.XMarlin", &clsid);
    if (SUCCEEDED(hr)) hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IXMarlin::iid, reader.put_void());
    if (SUCCEEDED(hr)) hr = reader->Initialize(zl::Bstr::FromUtf8(db).get(), canvas, 200.0, 0.0, 12.0);
    if (SUCCEEDED(hr)) hr = reader->get_RouteInfo(route.get(), rif_RouteFromPort, port.put());
    if (hr == S_OK) hr = reader->get_RouteRecordset(route.get(), 0, points.put());
    if (SUCCEEDED(hr)) hr = points ? points->QueryInterface(_Recordset::iid, records.put_void()) : E_POINTER;
    if (SUCCEEDED(hr)) hr = records->MoveFirst();
    if (SUCCEEDED(hr)) hr = records->get_Collect(column, &name);
    if (hr != S_OK || name.vt != VT_BSTR) {
        VariantClear(&name);
        host::Failure("reading " + route.utf8() + " back from the route database " + db + " failed",
                      FAILED(hr) ? hr : E_FAIL);
        return std::nullopt;
    }
    StoredRoute stored{port.utf8(), zl::Bstr(name.bstrVal).utf8()};
    VariantClear(&name);
    return stored;
}

// Whether the database holds what the lists show of the route: the from
// port of the routes list, and the first waypoint's name that the waypoint
// list and the schedule show (said on stderr when not).  The two part when
// the routes list's own write of a typed port fails: the list then hands
// the port to the administrator, which stores it and also gives the first
// waypoint that name in the database, not in the route the other lists
// show.
bool StoredAsShown(const std::string& db, IXCanvas* canvas, const zl::Bstr& route, const std::string& shownPort,
                   const std::string& shownFirstWaypoint) {
    const auto stored = ReadBack(db, canvas, route);
    if (!stored) return false;
    if (stored->fromPort != shownPort) {
        host::Failure("the write of the from port typed into the routes list failed: the route database " + db +
                      " holds \"" + stored->fromPort + "\" for " + route.utf8() + " while the lists show \"" +
                      shownPort + "\"");
        return false;
    }
    if (stored->firstWaypoint != shownFirstWaypoint) {
        host::Failure("the routes list's own write of the from port typed into it failed; the route administrator "
                      "stored \"" + stored->fromPort + "\" in its place, which also named the first waypoint of " +
                      route.utf8() + " \"" + stored->firstWaypoint + "\" in the route database " + db +
                      ", while the waypoint list and the schedule show \"" + shownFirstWaypoint + "\"");
        return false;
    }
    return true;
}

// Types a text into the focused editor from its first position (replacing
// all of it, or over the digit places of a pictured editor) and commits it
// with Enter.
void TypeAndEnter(const std::string& text, bool selectAll) {
    zl::input::Key(VK_HOME);
    if (selectAll) {
        zl::input::KeyDown(VK_SHIFT);
        zl::input::Key(VK_END);
        zl::input::KeyUp(VK_SHIFT);
    }
    zl::input::Chars(text);
    zl::input::Key(VK_RETURN);
    Pump();
}

LRESULT HostProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

// Each step that stores (the routes made, and what the controls change of
// them) is kept in the road's record.
int Drive(const std::string& db, const std::filesystem::path& out, routeroad::Record& record) {
    int failures = 0;
    if (!Report("DllRegisterServer libMarl", host::RegisterServer("Marl"))) return 1;
    if (!std::filesystem::exists(db)) {
        // The path comes in UTF-8; the database layer takes the code page's.
        const std::string path = host::CodePagePath(db, "the route database");
        if (path.empty()) return 1;
        failures += !Report("create the route database", routes::CreateRouteDatabase(path.c_str()));
    }
    CLSID clsid{};
    ComPtr<IXMarlin> admin;
    if (!Report("CLSIDFromProgID Marl.XMarlin", CLSIDFromProgID(u"Marl.XMarlin", &clsid)) ||
        !Report("CoCreateInstance XMarlin", CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IXMarlin::iid, admin.put_void())))
        return 1;
    ComPtr<IXCanvas> canvas;
    routeobjects::CreateRecordingCanvas(canvas.put());
    const zl::Bstr path = zl::Bstr::FromUtf8(db);
    if (!Report("IXMarlin::Initialize", admin->Initialize(path.get(), canvas.get(), 200.0, 0.0, 12.0))) return 1;
    if (!NamesFree(admin.get(), db)) return 1;
    std::string mainRoute;
    if (FAILED(MakeRoutes(admin.get(), &mainRoute, record)) || host::Interrupted()) return 1;

    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = HostProc;
    wc.lpszClassName = "RouteControlsHost";
    wc.hbrBackground = HBRUSH(COLOR_BTNFACE + 1);
    RegisterClassExA(&wc);
    AtlAxWinInit();
    HWND top = CreateWindowExA(0, "RouteControlsHost", "Route controls", WS_POPUP | WS_VISIBLE, 10, 10, 1000, 720, 0,
                               0, 0, nullptr);
    Hosted routes("routes-list"), points("waypoint-list"), schedule("schedule");
    if (!Create(routes, top, "Marl.ZelmarRoutesList.1", DIID__IZelmarRoutesListEvents, 0, 0, 480, 160) ||
        !Create(points, top, "Marl.ZelmarWPList.1", DIID__IZelmarWPListEvents, 0, 170, 1000, 280) ||
        !Create(schedule, top, "ZLCL.ZLSchedule.1", DIID__IZLScheduleEvents, 0, 460, 1000, 260))
        return 1;
    Pump();
    auto routesList = routes.control.as<IZelmarRoutesList>();
    auto wpList = points.control.as<IZelmarWPList>();
    auto sched = schedule.control.as<IZLSchedule>();

    if (host::Interrupted()) return 1;
    // From here the controls change the two routes as they are clicked and
    // typed into (a rename, a port, a departure): the record keeps them as
    // changing until the lists are read back.
    if (!record.Before({}, {mainRoute, kShortRoute})) return 1;
    std::printf("-- routes list\n");
    failures += !Report("IZelmarRoutesList::Initialize", routesList->Initialize(admin.get(), 0));
    Pump();
    std::printf("-- click the second route, then double-click the first\n");
    routes.click(150, 50);
    routes.click(150, 30, true);

    std::printf("-- waypoint list on the loaded route\n");
    const zl::Bstr columns = zl::Bstr::FromUtf8("idx;lat;lon;speed;rl;dis;dtoa;time;name;stop;vpt");
    failures += !Report("IZelmarWPList::SetColumns", wpList->SetColumns(columns.get(), 0));
    VARIANT index;
    index.vt = VT_BSTR;
    const zl::Bstr mainName = zl::Bstr::FromUtf8(mainRoute);
    index.bstrVal = mainName.get();
    ComPtr<IUnknown> routeObject;
    admin->get_Route(index, routeObject.put());
    failures += !Report("IZelmarWPList::AttachRoute", wpList->AttachRoute(routeObject.get(), 12.0));

    std::printf("-- schedule on the same route\n");
    failures += !Report("IZLSchedule::Initialize", sched->Initialize(admin.get()));
    failures += !Report("IZLSchedule::Attach", sched->Attach(mainName.get()));
    Pump();

    std::printf("-- waypoint list: Insert key on row 3, the new point named, a stop set on row 6\n");
    points.click(40, 20 + 3 * 19 + 8);
    zl::input::Key(VK_ESCAPE);
    zl::input::Key(VK_INSERT);
    Pump();
    points.click(760, 20 + 3 * 19 + 8);  // the name cell of the new row 3
    TypeAndEnter("Feistein", true);
    points.click(870, 20 + 6 * 19 + 8);  // the stop box of row 6
    Pump();

    std::printf("-- schedule: departure of row 2 typed, a stop of two hours at row 6\n");
    schedule.click(400, 20 + 2 * 19 + 8);
    TypeAndEnter("010620261830", false);
    schedule.click(630, 20 + 6 * 19 + 8);
    TypeAndEnter("000200", false);

    std::printf("-- routes list: the main route renamed, a port typed in place\n");
    const zl::Bstr renamed = zl::Bstr::FromUtf8(mainRoute + kRenamed);
    failures += !Report("IXMarlin::put_RouteInfo (rename)", admin->put_RouteInfo(mainName.get(), rif_RouteName, renamed.get()));
    Pump();
    routes.click(300, 50);
    TypeAndEnter("Bergen Havn", true);
    Pump();
    // What the user typed is stored, or the user hears that it is not: the
    // list shows the port the database holds, as read back afresh (a write
    // that failed on the disk after the database took it leaves the two
    // apart).
    const auto shown = CellOfRow(routes, renamed.utf8(), 1);
    if (shown != "Bergen Havn") {
        host::Failure("the from port typed into the routes list, Bergen Havn, was not stored; the list shows " +
                      (shown ? "\"" + *shown + "\"" : std::string("no row of ") + renamed.utf8()));
        ++failures;
    }
    // The waypoint list's name column and the schedule's first column show
    // the first waypoint's name.
    const auto firstPoint = CellAt(points, 0, 8), firstStop = CellAt(schedule, 0, 1);
    if (!firstPoint || firstPoint != firstStop) {
        host::Failure("the waypoint list and the schedule show different first waypoints: " +
                      (firstPoint ? "\"" + *firstPoint + "\"" : std::string("none")) + " and " +
                      (firstStop ? "\"" + *firstStop + "\"" : std::string("none")));
        ++failures;
    } else if (shown) {
        failures += !StoredAsShown(db, canvas.get(), renamed, *shown, *firstPoint);
    }

    record.After(true);
    Pump();
    std::printf("-- shown rows\n");
    PrintRows(routes);
    PrintRows(points);
    PrintRows(schedule);
    double seconds = 0, departure = 0;
    sched->get_TotalTime(&seconds, &departure);
    std::printf("schedule total time %.0f s\n", seconds);

    for (Hosted* h : {&routes, &points, &schedule}) {
        const std::string file = (out / (std::string(h->label) + ".png")).string();
        if (host::SavePng(h->window(), file)) std::printf("wrote %s\n", file.c_str());
        else ++failures;
        h->events.Unadvise();
    }
    sched.reset();
    wpList.reset();
    routesList.reset();
    for (Hosted* h : {&routes, &points, &schedule}) h->control.reset();
    DestroyWindow(top);
    Pump();
    return failures == 0 ? 0 : 1;
}

int RunRouteControls(const std::vector<std::string>& args) {
    // The road makes a missing database.
    return routeroad::RunRoad("route-controls", args, true, false,
                              [](const std::string& db, const std::string& out, routeroad::Record& record) {
                                  zl::TestClock::Enable();
                                  const routeroad::RoadApartment apartment;
                                  return Drive(db, out, record);
                              });
}

}  // namespace route_controls_road
}  // namespace

CHART_HOST_COMMAND(route_controls, "route-controls", "--db PATH --out DIR",
                   "the routes list, waypoint list and schedule controls, driven by clicks and keys", route_controls_road::RunRouteControls);
