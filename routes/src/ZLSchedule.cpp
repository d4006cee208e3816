// ZLSchedule: the ActiveX control that shows and edits the passage
// schedule of one route in a toolkit grid (WP, Name, Arrival, Departure,
// Stop dur., Speed, Distance, Time to next).
//
// The control takes its administrator (XMarlinEx, or XMarlin with its
// IZLScheduleAdmin), attaches to a route by name, builds the schedule from
// the route object when the route is loaded and from the route's waypoint
// records otherwise, and follows the administrator's and the route
// object's events.  The schedule itself lives in ScheduleModel; this file
// is the COM shell, the grid and the edits.  Everything runs on the host's
// user-interface thread; events the control fires or causes in the route
// object may re-enter it on that thread.
#include "MarlLibrary.h"
#include "RouteControls.h"

#include <cstdio>
#include <memory>

#include "ControlWindow.h"
#include "ControlSupport.h"
#include "routes/RouteDb.h"
#include "ScheduleModel.h"
#include "ScriptArgs.h"
#include "WaypointFormats.h"
#include "toolkit/base/ErrorLog.h"
#include "toolkit/base/TextLookup.h"
#include "interfaces/hosted_control.h"
#include "interfaces/marlinex.h"
#include "platform/com_call.h"
#include "platform/connpoint.h"
#include "platform/dispatch.h"
#include "toolkit/container.h"
#include "toolkit/grid.h"
#include "toolkit/layout.h"
#include "toolkit/palette.h"

using namespace toolkit::base;

namespace routes {
namespace {

using toolkit::ToolkitEvent;

// One row of the schedule grid's column table: name is the grid column's key, titleNumber and
// title are the text-lookup number and fallback for its heading, kind, align and editable go
// unchanged to addColumnAndRefresh, and weight is the column's share of the grid width in percent.
struct ScheduleColumn {
    const char* name;
    int titleNumber;
    const char* title;
    int kind;
    int align;
    int editable;
    int weight;
};
// Must match the entry count of kColumns and the col* enumeration below, because setupColumns,
// layoutColumns and every range check on a column index rely on it.
constexpr int kScheduleColumns = 8;
// The weights add up to 100 (5+15+18+18+15+7+9+13), so layoutColumns fills the whole grid width.
// Editable is set for Arrival, Departure, Stop and Speed, the same four columns mayEditCell
// accepts.
const ScheduleColumn kColumns[kScheduleColumns] = {
    {"WP", 2, "WP", toolkit::kCellLong, 4, 0, 5},
    {"Name", 3, "Name", toolkit::kCellText, 1, 0, 15},
    {"Arrival", 4, "Arrival", toolkit::kCellText, 1, 1, 18},
    {"Departure", 5, "Departure", toolkit::kCellText, 1, 1, 18},
    {"Stop", 6, "Stop dur.", toolkit::kCellText, 1, 1, 15},
    {"Speed", 7, "Speed", toolkit::kCellLong, 4, 1, 7},
    {"Distance", 8, "Distance", toolkit::kCellText, 4, 0, 9},
    {"Time", 9, "Time to next", toolkit::kCellText, 4, 0, 13},
};
// Grid column indices in the order of kColumns; cellText, cellValue, mayEditCell and GetPoint
// address cells through them.
enum : int { colWP = 0, colName, colArrival, colDeparture, colStop, colSpeed, colDistance, colTime };
// Edit mask set on the Arrival and Departure columns when an edit begins; parseDateTimeText reads
// what is typed through it.
constexpr char kDateMask[] = "99-99-9999   99:99";
// Edit mask for the Stop column's editor; the text it produces is parsed by parseStopText in
// editStop.
constexpr char kStopMask[] = "99d 99h 99m";
// Upper bound that editSpeed excludes, so a typed speed is accepted only from 1 to 199.
constexpr LONG kMaxScheduleSpeed = 200;

// Looked-up label for points without a name; rebuildShownRows receives it, and the Name column
// shows it for an empty name.
const char* NoName() { return LookupText(kScheduleSection, 1, "No name"); }

// One instance serves one host: the administrator pointers and routeName_ say what is attached,
// model_ holds the rows, and the grid is a virtual view that asks onBodyEvent for its cells.
class ZLSchedule final
    : public zl::ComObject<ZLSchedule, zl::DispatchImpl<ZLSchedule, IZLSchedule>, zl::ConnectionPointContainerImpl,
                           GridHostedControl<ZLSchedule>, IGridTextSource, IRouteControlGrid, zl::OleObjectImpl<ZLSchedule>,
                           zl::OleInPlaceObjectImpl<ZLSchedule>>,
      public ControlWindow {
public:
    static const zl::TypeLibrary& TypeLib() { return MarlLibrary(); }
    // The event connection point is registered at construction, so hosts can advise
    // _IZLScheduleEvents before Initialize.
    ZLSchedule() : body_(std::make_unique<ControlBody<ZLSchedule>>(this)) { AddConnectionPoint(&events_); }
    // The window goes first, and its WM_DESTROY detaches as well; the second detachAdministrator
    // then only clears what is left before client sinks are cut.
    ~ZLSchedule() override {
        DestroyControlWindow();
        detachAdministrator();
        events_.UnadviseAll();
    }
    static zl::DispTable DispatchTable();
    // Keys the grid's in-place editors keep from the host's accelerators.
    HRESULT ControlAccelerator(MSG* msg) { return zl::ForwardControlKeys(msg, {.characters = true}); }

    // ---- IZLSchedule ---------------------------------------------------------
    HRESULT Initialize(IUnknown* admin) override {
        // ComCall wraps each IZLSchedule entry so that what the lambda throws does not cross the
        // COM boundary and the lambda's HRESULT is returned.
        return zl::ComCall([&] { return initialize(admin); });
    }
    HRESULT Attach(BSTR name) override {
        return zl::ComCall([&] { return attach(name); });
    }
    HRESULT get_AttachedSchedule(BSTR* name) override {
        if (!name) return E_POINTER;
        // Gives the stored route name, which is empty when no route is attached or after the route
        // was removed.
        return zl::ComCall([&] { *name = NewBstr(routeName_); });
    }
    // Reports 0 whenever no administrator or no route is attached, even if an edit set modified_
    // before the route was removed.
    HRESULT get_IsModified(LONG* modified) override {
        if (!modified) return E_POINTER;
        *modified = hasAdministrator() && !routeName_.isEmpty() ? modified_ : 0;
        return S_OK;
    }
    // The flag is kept even while nothing is attached, and the next attach uses it; only an
    // attached schedule rebuilds its shown rows at once and returns S_OK.
    HRESULT ShowNamedWP(LONG show) override {
        return zl::ComCall([&]() -> HRESULT {
            model_.showNamed = show;
            if (!hasAdministrator() || routeName_.isEmpty()) return S_FALSE;
            model_.rebuildShownRows(NoName());
            gridDataChanged();
            return S_OK;
        });
    }
    // With no route attached this gives S_FALSE and seconds 0 and leaves departure unwritten;
    // departure is optional and is written only when given.
    HRESULT get_TotalTime(double* seconds, double* departure) override {
        if (!seconds) return E_POINTER;
        return zl::ComCall([&]() -> HRESULT {
            *seconds = 0.0;
            if (routeName_.isEmpty()) return S_FALSE;
            *seconds = model_.totalSeconds();
            if (departure) *departure = model_.departureDate();
            return S_OK;
        });
    }
    HRESULT get_Count(LONG* count) override {
        if (!count) return E_INVALIDARG;
        *count = model_.shownCount();
        return S_OK;
    }
    // k counts shown rows, not model rows. Each out pointer that is given receives the same text
    // its grid cell shows, so speed and ttg arrive as text too, and a null pointer is skipped.
    HRESULT GetPoint(LONG k, BSTR* wp, BSTR* name, BSTR* arrival, BSTR* departure, BSTR* ttg, BSTR* speed,
                     BSTR* stop) override {
        if (k < 0 || k >= model_.shownCount()) return E_INVALIDARG;
        return zl::ComCall([&] {
            const std::pair<BSTR*, int> outs[] = {{wp, colWP},       {name, colName}, {arrival, colArrival},
                                                  {departure, colDeparture}, {ttg, colTime}, {speed, colSpeed},
                                                  {stop, colStop}};
            for (const auto& [out, column] : outs)
                if (out) *out = NewBstr(cellText(k, column));
        });
    }
    HRESULT Refresh() override {
        return zl::ComCall([&] { return refresh(); });
    }
    HRESULT get_Units(LONG* units) override {
        if (!units) return E_POINTER;
        *units = model_.units;
        return S_OK;
    }
    HRESULT put_Units(LONG units) override {
        return zl::ComCall([&] { setUnits(units); });
    }

    // ---- IGridTextSource: the shown rows as the grid shows them --------------
    HRESULT GetRowCount(LONG* rows) override {
        if (!rows) return E_POINTER;
        *rows = model_.shownCount();
        return S_OK;
    }
    HRESULT GetColumnCount(LONG* columns) override {
        if (!columns) return E_POINTER;
        *columns = kScheduleColumns;
        return S_OK;
    }
    // Serves external readers of the grid's text with the same cellText the grid uses, after
    // checking both indices.
    HRESULT GetCellText(LONG row, LONG column, BSTR* text) override {
        if (!text) return E_POINTER;
        if (row < 0 || row >= model_.shownCount() || column < 0 || column >= kScheduleColumns) return E_INVALIDARG;
        return zl::ComCall([&] { *text = NewBstr(cellText(row, column)); });
    }

    // ---- window and grid ---------------------------------------------------------
    LRESULT WindowMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool* handled) override;
    int onBodyEvent(ToolkitEvent* e);

    // Used by ScheduleModelOf to hand the model to code outside the control.
    ScheduleModel& model() { return model_; }
    toolkit::cXGrid* ControlGrid() override { return grid_; }

    static const CLSID& ControlClassId() { return CLSID_ZLSchedule; }

private:
    friend class GridHostedControl<ZLSchedule>;

    // An administrator is attached when either path of initialize succeeded: IXMarlinEx alone, or
    // IXMarlin with IZLScheduleAdmin.
    bool hasAdministrator() const { return marlin_ || marlinEx_; }
    HRESULT initialize(IUnknown* admin);
    HRESULT attach(BSTR name);
    HRESULT readRowsFromDatabase(BSTR name);
    HRESULT readStartTime(BSTR name);
    HRESULT attachRouteObject(BSTR name);
    void releaseRoute();
    HRESULT loadRowsFromRoute();
    SchedulePoint readPoint(LONG index);
    HRESULT refresh();
    void setUnits(LONG units);
    void resetSchedule();
    void detachAdministrator();
    void onAdministratorAction(LONG code, BSTR name);
    void onRouteEvent(LONG code, LONG index);
    void fireChanged() { events_.FireInvoke(1, nullptr, 0); }
    void gridDataChanged() {
        if (grid_ && grid_->isCreated()) grid_->dataChanged();
    }

    void onCreate();
    void setupColumns();
    void layoutColumns();
    StringBuffer cellText(int k, int column);
    int cellValue(ToolkitEvent* e);
    int mayEditCell(ToolkitEvent* e);
    int cellEdited(ToolkitEvent* e);
    void editSpeed(int row, const VARIANT& value);
    void editStop(int row, const VARIANT& value);
    void editTime(int row, int column, const VARIANT& value);
    int drawAnchorCell(ToolkitEvent* e);

    std::unique_ptr<ControlBody<ZLSchedule>> body_;
    // Null before WM_CREATE and after WM_DESTROY; the methods that touch the grid check it first.
    toolkit::cXGrid* grid_ = nullptr;
    // The pair marlin_ with scheduleAdmin_ and the single marlinEx_ are the two administrator
    // paths; each call to the administrator tests marlin_ or scheduleAdmin_ to pick the path.
    ComPtr<IXMarlin> marlin_;
    ComPtr<IZLScheduleAdmin> scheduleAdmin_;
    ComPtr<IXMarlinEx> marlinEx_;
    // Empty means no schedule is attached; several entries return S_FALSE in that state.
    StringBuffer routeName_;
    ScheduleModel model_;
    SinkConnection adminSink_;
    SinkConnection routeSink_;
    // While nonzero, drawAnchorCell paints the model's anchor cell itself.
    LONG highlightAnchor_ = 1;
    // Set by edits and by the route's point events, and cleared on every attach, reset and detach.
    LONG modified_ = 0;
    zl::ConnectionPoint events_{this, DIID__IZLScheduleEvents};
    // Interfaces outside the base list are looked up in standard_.
    void* QueryExtraInterface(REFIID riid) override { return standard_.Query(riid); }
    zl::StandardControlInterfaces<ZLSchedule> standard_{*this};
};

// ---------------------------------------------------------------------------
// Administrator and route
HRESULT ZLSchedule::initialize(IUnknown* admin) {
    // Any earlier administrator, route and schedule are dropped first, so a second Initialize
    // never keeps the old event sink.
    detachAdministrator();
    if (!admin) return S_FALSE;
    // IXMarlinEx is preferred; only when it is missing must the object offer both IXMarlin and
    // IZLScheduleAdmin, and the first missing one's error is returned.
    if (FAILED(admin->QueryInterface(IXMarlinEx::iid, marlinEx_.put_void()))) {
        HRESULT hr = admin->QueryInterface(IXMarlin::iid, marlin_.put_void());
        if (FAILED(hr)) return hr;
        hr = admin->QueryInterface(IZLScheduleAdmin::iid, scheduleAdmin_.put_void());
        if (FAILED(hr)) return hr;
    }
    // The events are taken from the interface that initialize kept, since both paths fire
    // _IXMarlinEvents.
    IUnknown* source = marlinEx_ ? static_cast<IUnknown*>(marlinEx_.get()) : marlin_.get();
    // Each administrator event is decoded into an action code and a route name; ReadMarlinAction's
    // HRESULT goes back to the source, and only a decoded action reaches onAdministratorAction.
    adminSink_.advise(source, DIID__IXMarlinEvents, [this](DISPID id, DISPPARAMS* p) {
        LONG code = 0;
        BSTR name = nullptr;
        const HRESULT hr = ReadMarlinAction(id, p, &code, &name);
        if (SUCCEEDED(hr)) onAdministratorAction(code, name);
        return hr;
    });
    return S_OK;
}

void ZLSchedule::detachAdministrator() {
    // The route sink is cut before the administrator goes, because the route object was obtained
    // from the administrator.
    resetSchedule();
    adminSink_.unadvise();
    marlin_.reset();
    scheduleAdmin_.reset();
    marlinEx_.reset();
    modified_ = 0;
}

// After this the control shows nothing: name, rows, route object and anchor are all cleared.
void ZLSchedule::resetSchedule() {
    routeName_ = "";
    model_.clear();
    releaseRoute();
    model_.resetAnchor();
    modified_ = 0;
}

void ZLSchedule::releaseRoute() {
    // The sink is cut before the model loses its route pointer, so no route event arrives for a
    // route the model no longer holds.
    routeSink_.unadvise();
    model_.setRoute(nullptr);
}

HRESULT ZLSchedule::attachRouteObject(BSTR name) {
    releaseRoute();
    ComPtr<IUnknown> answer;
    HRESULT hr;
    // IXMarlin takes the route index as a VARIANT; the BSTR is placed in it without a copy, so
    // name must stay valid for the call.
    if (marlin_) {
        VARIANT index;
        index.vt = VT_BSTR;
        index.bstrVal = name;
        hr = marlin_->get_Route(index, answer.put());
    } else {
        hr = marlinEx_->get_Route(name, answer.put());
    }
    if (FAILED(hr)) return hr;
    // A successful call that yields no object is treated as an error and leaves no route attached.
    if (!answer) return E_POINTER;
    ComPtr<IXRoute> route;
    hr = answer->QueryInterface(IXRoute::iid, route.put_void());
    if (FAILED(hr)) return hr;
    model_.setRoute(route.get());
    // Point events of the route go to onRouteEvent, which keeps the rows in step with the route
    // object.
    routeSink_.advise(route.get(), DIID__IXRouteEvents, [this](DISPID id, DISPPARAMS* p) {
        LONG code = 0, index = 0;
        const HRESULT hr = ReadRouteChange(id, p, &code, &index);
        if (SUCCEEDED(hr)) onRouteEvent(code, index);
        return hr;
    });
    return S_OK;
}

HRESULT ZLSchedule::attach(BSTR name) {
    // Without an administrator nothing is changed and E_ACCESSDENIED is returned.
    if (!hasAdministrator()) return E_ACCESSDENIED;
    resetSchedule();
    routeName_ = zl::BstrToAnsi(name).c_str();
    // An empty name detaches the schedule and clears the grid, returning S_FALSE.
    if (routeName_.isEmpty()) {
        gridDataChanged();
        return S_FALSE;
    }
    LONG loaded = 0;
    HRESULT hr = marlin_ ? marlin_->get_IsLoaded(name, &loaded) : marlinEx_->IsRouteLoaded(name, &loaded);
    if (FAILED(hr)) return hr;
    // A route loaded in the administrator supplies live rows from its object, with event tracking;
    // an unloaded one is read once from its waypoint recordset.
    if (loaded != 0) {
        attachRouteObject(name);
        loadRowsFromRoute();
    } else if (FAILED(hr = readRowsFromDatabase(name))) {
        return hr;
    }
    if (FAILED(hr = readStartTime(name))) return hr;
    // After the rows and the start time are in, every time is recomputed from the anchored start;
    // modified_ is cleared last so building the schedule does not count as an edit.
    model_.markTimesUnknown();
    model_.rebuildShownRows(NoName());
    model_.computeAllLegs();
    model_.computeTimes(false, true);
    gridDataChanged();
    modified_ = 0;
    return S_OK;
}

HRESULT ZLSchedule::readRowsFromDatabase(BSTR name) {
    ComPtr<IUnknown> records;
    HRESULT hr = marlin_ ? marlin_->get_RouteRecordset(name, 0, records.put())
                         : marlinEx_->GetRouteRecordset(name, 0, records.put());
    if (FAILED(hr)) return hr;
    RouteRecordsetWrapper wrapper;
    // A missing recordset and a recordset the wrapper cannot wrap both give E_ACCESSDENIED.
    if (!records || !wrapper.attach(records.get())) return E_ACCESSDENIED;
    const LONG n = wrapper.recordCount();
    for (LONG i = 0; i < n; ++i) {
        if (FAILED(hr = wrapper.move(i))) return hr;
        zl::Variant lat, lon, speed, nm, stop;
        const std::pair<const char*, zl::Variant*> fields[] = {
            {"Lat", &lat}, {"Lon", &lon}, {"Speed", &speed}, {"Name", &nm}, {"StopDuration", &stop}};
        // The first field that cannot be read ends the read with its error, and the rows appended
        // so far stay in the model.
        for (const auto& [field, value] : fields)
            if (FAILED(hr = wrapper.getValueAt(field, value->put()))) return hr;
        SchedulePoint p;
        double dLat = 0, dLon = 0;
        LONG lSpeed = 0, lStop = 0;
        // Position is required, so a latitude or longitude that is not a number fails the read,
        // while a speed or stop that does not convert stays 0.
        if (!VarToDouble(*lat.ptr(), &dLat) || !VarToDouble(*lon.ptr(), &dLon)) return DISP_E_TYPEMISMATCH;
        VarToLong(*speed.ptr(), &lSpeed);
        VarToLong(*stop.ptr(), &lStop);
        p.lat = dLat;
        p.lon = dLon;
        p.speed = lSpeed;
        // Stop durations are cut down to whole minutes, so 125 s becomes 120 s.
        p.stop = lStop / 60 * 60;
        // A name field holding anything but a BSTR, NULL for example, leaves the point unnamed.
        if (nm.vt() == VT_BSTR) p.name = zl::BstrToAnsi(nm.ptr()->bstrVal).c_str();
        model_.appendRow(p);
    }
    return S_OK;
}

HRESULT ZLSchedule::readStartTime(BSTR name) {
    double start = 0.0;
    HRESULT hr;
    // scheduleAdmin_ exists only on the IXMarlin path, so otherwise the start time comes from
    // IXMarlinEx's route information.
    if (scheduleAdmin_) {
        hr = scheduleAdmin_->get_ScheduleStartTime(name, &start);
    } else {
        VARIANT index;
        index.vt = VT_BSTR;
        index.bstrVal = name;
        hr = marlinEx_->GetRouteInfo(index, nullptr, nullptr, nullptr, &start);
    }
    if (FAILED(hr)) return hr;
    // The start time becomes the anchor that computeTimes works from.
    model_.anchorAtStart(start);
    return S_OK;
}

// Reads point i from the attached route object; the caller must make sure the model holds a route.
SchedulePoint ZLSchedule::readPoint(LONG i) {
    SchedulePoint p;
    IXRoute* route = model_.route();
    BSTR name = nullptr;
    // Any result other than S_OK, S_FALSE included, puts the point at 0,0.
    if (route->GetPoint(i, &p.lat, &p.lon, nullptr, nullptr, nullptr, &name, nullptr) != S_OK) p.lat = p.lon = 0;
    // The returned name BSTR is owned by owned and freed when it goes.
    const zl::Bstr owned = zl::Bstr::Attach(name);
    if (FAILED(route->GetSpeed(i, &p.speed))) p.speed = 0;
    if (FAILED(route->GetStopDuration(i, &p.stop))) p.stop = 0;
    p.name = zl::BstrToAnsi(owned.get()).c_str();
    return p;
}

HRESULT ZLSchedule::loadRowsFromRoute() {
    // Without a route object or a created grid the rows are left alone and S_FALSE is returned.
    if (!model_.route() || !grid_ || !grid_->isCreated()) return S_FALSE;
    model_.clear();
    LONG n = 0;
    // A failing count gives an empty schedule rather than an error.
    if (FAILED(model_.route()->GetCount(&n))) n = 0;
    for (LONG i = 0; i < n; ++i) model_.appendRow(readPoint(i));
    return S_OK;
}

HRESULT ZLSchedule::refresh() {
    const HRESULT hr = loadRowsFromRoute();
    if (FAILED(hr)) return hr;
    // Times are marked unknown only when the rows were really read again; with S_FALSE the
    // existing rows are still recomputed and S_FALSE is returned.
    if (hr == S_OK) model_.markTimesUnknown();
    model_.rebuildShownRows(NoName());
    model_.computeAllLegs();
    model_.computeTimes(false, true);
    gridDataChanged();
    return hr;
}

void ZLSchedule::setUnits(LONG units) {
    model_.units = units;
    if (grid_) {
        // The heading of the distance column follows the unit; values other than statute miles and
        // kilometres show nautical miles.
        const char* title = units == wpmu_SMiles    ? LookupText(kWPListSection, 23, "Distance (mi)")
                            : units == wpmu_KMeters ? LookupText(kWPListSection, 24, "Distance (km)")
                                                    : LookupText(kWPListSection, 11, "Distance (Nm)");
        grid_->setColumnAlias(colDistance, title);
    }
    // Leg distances are recomputed so the Distance column shows the new unit.
    model_.computeAllLegs();
    gridDataChanged();
}

void ZLSchedule::onAdministratorAction(LONG code, BSTR name) {
    const std::string text = zl::BstrToAnsi(name);
    // Only positive codes for the attached route's name are handled; events for other routes are
    // ignored.
    if (code <= 0 || !routeName_.equals(text.c_str())) return;
    switch (code) {
        case raa_CreateRoute:
        case raa_LoadRoute:
            // A route created or loaded in the administrator gets its object attached, so later
            // point events update the rows.
            releaseRoute();
            attachRouteObject(name);
            fireChanged();
            break;
        // A closed route keeps its rows but loses its object, so point events stop arriving.
        case raa_CloseRoute: releaseRoute(); break;
        case raa_RemoveRoute:
            // A removed route detaches the schedule entirely.
            resetSchedule();
            gridDataChanged();
            break;
        default: break;
    }
}

void ZLSchedule::onRouteEvent(LONG code, LONG index) {
    const int n = model_.rowCount();
    // An added point may sit at n, one past the end, which appends it.
    if ((code == xrc_PointAdded && index >= 0 && index <= n) && model_.route()) {
        model_.insertRow(index, readPoint(index));
        model_.rebuildShownRows(NoName());
        // The new point's own leg and the leg of the point before it are recomputed, since the new
        // point splits that leg.
        model_.computeLegAt(index);
        model_.computeLegAt(index - 1);
        // The anchor follows its point: with the anchor at row 3, an insertion at row 2 moves it
        // to row 4.
        if (index <= model_.anchorRow) ++model_.anchorRow;
        model_.computeTimes(false, true);
        gridDataChanged();
        layoutColumns();
        modified_ = 1;
    } else if (code == xrc_PointDeleted && index >= 0 && index < n) {
        model_.deleteRow(index);
        model_.rebuildShownRows(NoName());
        model_.computeLegAt(index - 1);
        // With the anchor at row 3, deleting row 1 moves it to row 2; deleting row 3 also lowers
        // it by one.
        if (index <= model_.anchorRow) --model_.anchorRow;
        model_.computeTimes(false, false);
        gridDataChanged();
        layoutColumns();
        modified_ = 1;
    } else if ((code == xrc_PointChanged || code == xrc_Selected) && index >= 0 && index < n && model_.route()) {
        model_.overwriteRow(index, readPoint(index));
        model_.rebuildShownRows(NoName());
        model_.computeLegAt(index);
        model_.computeLegAt(index - 1);
        model_.computeTimes(false, false);
        gridDataChanged();
        modified_ = 1;
    } else if (code == xrc_RouteChanged) {
        model_.computeAllLegs();
        gridDataChanged();
    }
    // Changed is fired for every route event, including codes that changed nothing.
    fireChanged();
}

// ---------------------------------------------------------------------------
// Window and grid
LRESULT ZLSchedule::WindowMessage(UINT msg, WPARAM, LPARAM, bool* handled) {
    *handled = true;
    switch (msg) {
        case WM_CREATE: onCreate(); return 0;
        // Detaching here cuts both event sinks while the window goes. grid_ is cleared after the
        // children are deleted, so later calls see no grid.
        case WM_DESTROY:
            detachAdministrator();
            body_->deleteChildren();
            grid_ = nullptr;
            return 0;
        case WM_SIZE:
            body_->doLayout();
            layoutColumns();
            return 0;
        // The client area is filled with the button-face colour; returning 1 tells Windows the
        // background is erased.
        case WM_ERASEBKGND: {
            HDC hdc = GetDC(ControlHwnd());
            RECT rc;
            GetClientRect(ControlHwnd(), &rc);
            toolkit::FillSolidRect(hdc, rc, GetSysColor(COLOR_BTNFACE));
            ReleaseDC(ControlHwnd(), hdc);
            return 1;
        }
        default: *handled = false; return 0;
    }
}

// The grid's window exists only after createChildren, and the columns are sized after the first
// layout, so their widths come from the grid's real client rectangle.
void ZLSchedule::onCreate() {
    body_->setHostWindow(ControlHwnd());
    body_->setLayout(new toolkit::GridLayout(1, 1, 0, 0, nullptr, 68));
    grid_ = new toolkit::cXGrid();
    body_->add("north", grid_, nullptr);
    body_->createChildren();
    AttachCellTooltip(grid_);
    body_->doLayout();
    setupColumns();
    layoutColumns();
    grid_->dataChanged();
}

void ZLSchedule::setupColumns() {
    if (!grid_) return;
    // All columns are removed (-1) before kColumns is added afresh, so a second call does not
    // double them.
    grid_->removeColumn(-1);
    // Column resizing is cleared while owner drawing and virtual mode are set, so cells are drawn
    // through GN_DRAWCELL and filled through GN_CELLVALUE.
    grid_->setGridStyle(toolkit::GS_RESIZECOLUMNS, toolkit::GS_OWNERDRAW | toolkit::GS_VIRTUAL);
    for (const ScheduleColumn& c : kColumns) {
        const StringBuffer title = LookupText(kScheduleSection, c.titleNumber, c.title);
        grid_->addColumnAndRefresh(c.name, title.c_str(), c.kind, c.align, nullptr, c.editable);
    }
}

// Each column but the last gets its weight's share of the width, and the last gets what the others
// left minus one pixel. For a width of 400 the seven widths add up to 348, leaving the last 51.
void ZLSchedule::layoutColumns() {
    if (!grid_) return;
    // Redraw is off while widths change, so the grid is repainted once.
    body_->setRedraw(0);
    const RECT client = toolkit::ClientRectOf(grid_->getWindow());
    const int w = client.right - client.left;
    int sum = 0;
    for (int i = 0; i + 1 < kScheduleColumns; ++i) {
        grid_->setColumnWidth(i, w * kColumns[i].weight / 100);
        // The width the grid really applied is added up, so the last column absorbs any
        // difference.
        sum += grid_->getColumnWidth(i);
    }
    grid_->setColumnWidth(kScheduleColumns - 1, w - sum - 1);
    body_->setRedraw(1);
}

int ZLSchedule::onBodyEvent(ToolkitEvent* e) {
    // Returning -1 leaves events that are not grid notifications to the default handling; tooltip
    // requests are answered before anything else.
    if (!e || !grid_ || e->source != grid_ || e->type != toolkit::TE_NOTIFY) return -1;
    if (AnswerCellTooltip(grid_, e)) return 1;
    switch (e->detail5) {
        case toolkit::GN_DRAWCELL: return drawAnchorCell(e);
        // The grid's row count is the number of shown rows, which can be fewer than the model's
        // rows.
        case toolkit::GN_ROWCOUNT: e->detail10 = model_.shownCount(); return 1;
        case toolkit::GN_CELLVALUE: return cellValue(e);
        case toolkit::GN_BEGINEDIT: return mayEditCell(e);
        case toolkit::GN_COMMIT: return cellEdited(e);
        default: return -1;
    }
}

// k is the shown row and r the model row behind it. The WP column numbers shown rows from 1, so
// hidden rows do not leave gaps.
StringBuffer ZLSchedule::cellText(int k, int column) {
    const int r = model_.shownRow(k);
    const int n = model_.rowCount();
    StringBuffer text("");
    switch (column) {
        case colWP: text.format("%d", k + 1); break;
        case colName: text = model_.name(r); if (text.isEmpty()) text = NoName(); break;
        // The first point has no arrival and the last no departure; only the points between them
        // show a stop.
        case colArrival: if (r != 0) text = formatDateTime(model_.arrival(r)); break;
        case colDeparture: if (r != n - 1) text = formatDateTime(model_.departure(r)); break;
        case colStop: if (r != 0 && r != n - 1) text = formatDuration(model_.stop(r), true); break;
        // The last point shows speed 0, because it starts no leg.
        case colSpeed: text.format("%d", r == n - 1 ? 0 : int(model_.speed(r))); break;
        case colDistance: text.format("%.1f", model_.shownDistance(k)); break;
        case colTime: {
            const long long t = model_.shownTimeToNext(k);
            // A negative time to the next point means unknown and leaves the cell blank.
            if (t >= 0) text = formatDuration(t, true);
            break;
        }
        default: break;
    }
    return text;
}

int ZLSchedule::cellValue(ToolkitEvent* e) {
    const int k = e->detail1, column = e->detail3;
    auto* v = reinterpret_cast<VARIANT*>(e->detail8);
    if (!v || k < 0 || k >= model_.shownCount() || column < 0 || column >= kScheduleColumns) return 0;
    const int r = model_.shownRow(k);
    // WP and Speed go to the grid as VT_I4 to match their long cell kind; every other column goes
    // as text.
    if (column == colWP || column == colSpeed) {
        v->vt = VT_I4;
        v->lVal = column == colWP ? k + 1 : (r == model_.rowCount() - 1 ? 0 : model_.speed(r));
    } else {
        v->vt = VT_BSTR;
        v->bstrVal = NewBstr(cellText(k, column));
    }
    return 1;
}

int ZLSchedule::mayEditCell(ToolkitEvent* e) {
    const int c = e->detail3;
    const int k = e->detail1;
    const int n = model_.rowCount();
    const int r = k >= 0 && k < model_.shownCount() ? model_.shownRow(k) : -1;
    // Editing is refused outside the four editable columns, and on cells that have no value: the
    // first arrival, the last departure, the last speed and both end stops. Speed is also refused
    // while showNamed is nonzero.
    const bool refused = r < 0 || (c != colArrival && c != colDeparture && c != colStop && c != colSpeed) ||
                         (c == colSpeed && model_.showNamed != 0) || (c == colArrival && r == 0) ||
                         (c == colDeparture && r == n - 1) || (c == colSpeed && r == n - 1) ||
                         (c == colStop && (r == 0 || r == n - 1));
    if (refused) {
        // detail10 = 0 cancels the edit, and returning 1 marks the event handled.
        e->detail10 = 0;
        return 1;
    }
    if (c == colArrival || c == colDeparture) grid_->setColumnMask(c, kDateMask);
    if (c == colStop) {
        grid_->pendingValue().kind = toolkit::kCellText;
        // The stop editor starts from the current stop written in the form kStopMask expects.
        grid_->pendingValue().text = stopEditorText(model_.stop(r));
        grid_->setColumnMask(c, kStopMask);
    }
    return 1;
}

int ZLSchedule::cellEdited(ToolkitEvent* e) {
    const int k = e->detail1, c = e->detail3;
    const auto* v = reinterpret_cast<const VARIANT*>(e->detail8);
    // The grid's commit is answered with 0 in every case; shown rows are translated to model rows
    // before the edit is applied.
    if (!v || k < 0 || k >= model_.shownCount()) return 0;
    const int r = model_.shownRow(k);
    if (c == colSpeed) editSpeed(r, *v);
    else if (c == colStop) editStop(r, *v);
    else if (c == colArrival || c == colDeparture) editTime(r, c, *v);
    return 0;
}

// The speed is written only into the route object; the Notify then comes back through
// onRouteEvent, which re-reads the point, recomputes its legs and times and sets modified_.
void ZLSchedule::editSpeed(int row, const VARIANT& value) {
    zl::Variant converted;
    // Without a route object, or with a value that does not convert to a long, the edit is
    // dropped.
    if (!model_.route() || FAILED(VariantChangeType(converted.put(), &value, 0, VT_I4))) return;
    const LONG speed = converted.ptr()->lVal;
    if (speed <= 0 || speed >= kMaxScheduleSpeed) return;
    model_.route()->PutSpeed(row, speed);
    model_.route()->Notify(xrc_PointChanged, row);
}

void ZLSchedule::editStop(int row, const VARIANT& value) {
    // Anything but text from the editor is ignored, as is text parseStopText rejects.
    if (value.vt != VT_BSTR) return;
    LONG seconds = 0;
    if (!parseStopText(zl::BstrToAnsi(value.bstrVal).c_str(), &seconds)) return;
    // The model takes the stop at once so the grid shows it even without a route object; with one,
    // the route gets it too and Notify leads to the point being re-read.
    model_.applyEditedStop(row, seconds);
    gridDataChanged();
    if (model_.route()) {
        model_.route()->PutStopDuration(row, seconds);
        model_.route()->Notify(xrc_PointChanged, row);
    }
    modified_ = 1;
    fireChanged();
}

// Arrival and departure edits change only the model; a time applyEditedTime rejects changes
// nothing and sets no flag.
void ZLSchedule::editTime(int row, int column, const VARIANT& value) {
    if (value.vt != VT_BSTR) return;
    double date = 0;
    if (!parseDateTimeText(zl::BstrToAnsi(value.bstrVal).c_str(), &date)) return;
    if (column == colDeparture && !model_.departureStopFits(row, date)) {
        // The stop editor cannot type such a stop either; the user learns why
        // the departure stayed.
        char line[160];
        std::snprintf(line, sizeof line,
                      "Schedule: departure %s of point %d refused: its stop would pass 2147483647 s (24855d 3h)",
                      zl::BstrToAnsi(value.bstrVal).c_str(), row + 1);
        WriteErrorLog(line, E_INVALIDARG, true, nullptr, true);
        return;
    }
    if (!model_.applyEditedTime(row, column, date)) return;
    gridDataChanged();
    modified_ = 1;
    fireChanged();
}

// Only the anchor cell is painted here; returning 0 lets the grid draw every other cell itself.
// The text colour index depends on bit 1 of the cell state.
int ZLSchedule::drawAnchorCell(ToolkitEvent* e) {
    const int k = e->detail1;
    auto* record = reinterpret_cast<const toolkit::GridDrawRecord*>(e->detail8);
    if (!highlightAnchor_ || !record || e->detail3 != model_.anchorColumn || k < 0 || k >= model_.shownCount() ||
        model_.shownRow(k) != model_.anchorRow)
        return 0;
    grid_->fillCellBackground(e);
    const StringBuffer text = grid_->getCellText(e->detail3, k);
    const RECT& rc = record->rect;
    toolkit::DrawTextIndexed(record->hdc, grid_->getFont(), 0, text.c_str(), rc.left + 4, rc.top, rc.right, rc.bottom, 0,
                        (record->state & 1) ? 9 : 1, TRANSPARENT, -1);
    return 1;
}

// ---------------------------------------------------------------------------
// Dispatch: members with two or more [out] values write through references.
HRESULT GetPointThunk(void* self, zl::DispCall& call) {
    // The point index is required; up to seven out values may follow it.
    if (call.Count() < 1 || call.Count() > 8) return DISP_E_BADPARAMCOUNT;
    LONG index = 0;
    HRESULT hr = call.GetLong(0, &index);
    // An out-value the caller left out (or passed by value) is not written;
    // a variable that cannot take a text refuses the call before it runs.
    for (UINT i = 1; i <= 7 && SUCCEEDED(hr); ++i) hr = call.CheckOutIfGiven(i, VT_BSTR);
    if (FAILED(hr)) return hr;
    zl::Bstr outs[7];
    hr = static_cast<ZLSchedule*>(self)->GetPoint(index, outs[0].put(), outs[1].put(), outs[2].put(), outs[3].put(),
                                                  outs[4].put(), outs[5].put(), outs[6].put());
    if (FAILED(hr)) return hr;
    // Only the out arguments that were given are written, each with the text GetPoint produced.
    for (UINT i = 0; i < 7; ++i) PutOutIfGiven(call, i + 1, std::move(outs[i]));
    return hr;
}

// Argument 0 is the optional by-reference departure; the total seconds become the call's return
// value.
HRESULT TotalTimeThunk(void* self, zl::DispCall& call) {
    if (const HRESULT hr = call.CheckOutIfGiven(0, VT_R8); FAILED(hr)) return hr;
    double seconds = 0, departure = 0;
    const HRESULT hr = static_cast<ZLSchedule*>(self)->get_TotalTime(&seconds, &departure);
    if (SUCCEEDED(hr)) PutOutIfGiven(call, 0, departure);  // optional
    // The result is written even when get_TotalTime fails, and then carries 0; with S_FALSE the
    // departure written is also 0.
    if (call.Result()) {
        VariantInit(call.Result());
        call.Result()->vt = VT_R8;
        call.Result()->dblVal = seconds;
    }
    return hr;
}

// DISPIDs 1 to 10 match IZLSchedule; Units uses 10 for both its get and its put.
zl::DispTable ZLSchedule::DispatchTable() {
    static const zl::DispEntry table[] = {
        {"Initialize", 1, DISPATCH_METHOD, zl::DispMethod<&ZLSchedule::Initialize>(), "pIXMarlin"},
        {"Attach", 2, DISPATCH_METHOD, zl::DispMethod<&ZLSchedule::Attach>(), "RouteName"},
        {"AttachedSchedule", 3, DISPATCH_PROPERTYGET, zl::DispMethod<&ZLSchedule::get_AttachedSchedule>()},
        {"IsModified", 4, DISPATCH_PROPERTYGET, zl::DispMethod<&ZLSchedule::get_IsModified>()},
        {"ShowNamedWP", 5, DISPATCH_METHOD, zl::DispMethod<&ZLSchedule::ShowNamedWP>(), "bShow"},
        {"TotalTime", 6, DISPATCH_PROPERTYGET, zl::DispThunkWith<VT_R8, VT_R8 | VT_BYREF>(&TotalTimeThunk),
         "pDepartureDate"},
        {"Count", 7, DISPATCH_PROPERTYGET, zl::DispMethod<&ZLSchedule::get_Count>()},
        {"GetPoint", 8, DISPATCH_METHOD,
         zl::DispThunkWith<VT_EMPTY, VT_I4, VT_BSTR | VT_BYREF, VT_BSTR | VT_BYREF, VT_BSTR | VT_BYREF,
                           VT_BSTR | VT_BYREF, VT_BSTR | VT_BYREF, VT_BSTR | VT_BYREF, VT_BSTR | VT_BYREF>(
             &GetPointThunk),
         "PointIndex,pWPNumber,pName,pArrival,pDeparture,pTTG,pSpeed,pStopDur"},
        {"Refresh", 9, DISPATCH_METHOD, zl::DispMethod<&ZLSchedule::Refresh>()},
        {"Units", 10, DISPATCH_PROPERTYGET, zl::DispMethod<&ZLSchedule::get_Units>()},
        {"Units", 10, DISPATCH_PROPERTYPUT, zl::DispMethod<&ZLSchedule::put_Units>()},
    };
    return table;
}

}  // namespace

zl::DispTable ZLScheduleDispatchTable() { return ZLSchedule::DispatchTable(); }

HRESULT CreateZLSchedule(IUnknown* outer, REFIID riid, void** ppv) {
    return ZLSchedule::CreateObject(outer, riid, ppv);
}

// Returns a pointer into the control's own model, so it is valid only while the caller keeps the
// control alive; null comes back for null or for an object without IZLSchedule.
ScheduleModel* ScheduleModelOf(IUnknown* control) {
    ComPtr<IZLSchedule> schedule;
    if (!control || FAILED(control->QueryInterface(IZLSchedule::iid, schedule.put_void()))) return nullptr;
    // The cast assumes the IZLSchedule came from this class.
    return &static_cast<ZLSchedule*>(schedule.get())->model();
}

}  // namespace routes
