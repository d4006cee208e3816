// ZelmarWPList: the ActiveX control that shows a route as a table in a
// toolkit grid, in one of three modes: the waypoints of a route object
// (with an empty new-point row at the end), the critical points of a
// critical-points object (the same), or the waypoint records of a stored
// route (number and name, no new-point row).
//
// Route and critical-point modes follow the objects' change events and
// update one row per change; the user's edits travel back into the objects
// with `busy` set around the list's own notifications, so that their
// events are not applied twice.  Leg distances and times come from Geokit
// on WGS 84 (rhumb line or great circle by the start point's flag), in the
// unit the host chose.  Everything runs on the host's user-interface thread.
//
// The class is shared by ZelmarWPList.cpp (the modes, rows, legs and route
// events) and ZelmarWPListEdit.cpp (editing and the stored-route mode).
#pragma once

#include <cmath>
#include <memory>
#include <vector>

#include "MarlLibrary.h"
#include "ControlWindow.h"
#include "ControlSupport.h"
#include "RouteControls.h"
#include "routes/RouteDb.h"
#include "WaypointFormats.h"
#include "toolkit/base/TextLookup.h"
#include "geokit/geokit.h"
#include "interfaces/hosted_control.h"
#include "platform/com_call.h"
#include "platform/connpoint.h"
#include "platform/dispatch.h"
#include "toolkit/container.h"
#include "toolkit/grid.h"
#include "toolkit/layout.h"
#include "toolkit/palette.h"

namespace routes::wplist {

using toolkit::base::LookupText;

using toolkit::ToolkitEvent;

constexpr double kDefaultEconomicSpeed = 10.0;
constexpr LONG kFallbackSpeed = 10;

// A number as a whole value of a signed 32-bit column or route field (the
// speed in knots, the turn radius, the deviation, the passage-and-fuel word):
// truncated towards zero.  False, with *whole unwritten, for NaN, the
// infinities and every value whose truncation the field cannot hold.
inline bool WholeLong(double value, LONG* whole) {
    const double t = std::trunc(value);
    if (!(t >= -2147483648.0 && t <= 2147483647.0)) return false;
    *whole = LONG(t);
    return true;
}

inline const char* NoName() { return LookupText(kWPListSection, 1, "No name"); }

// A point of the route object.
struct RoutePoint {
    double lon = 0, lat = 0;
    LONG dev = 0, flags = 0, radius = 0;
    LONG speed = 0, rhumb = 0;
    zl::Bstr name;
};

class ZelmarWPList final
    : public zl::ComObject<ZelmarWPList, zl::DispatchImpl<ZelmarWPList, IZelmarWPList>,
                           zl::ConnectionPointContainerImpl, GridHostedControl<ZelmarWPList>, IGridTextSource, IIndexedAttributes,
                           IRouteControlGrid, zl::OleObjectImpl<ZelmarWPList>, zl::OleInPlaceObjectImpl<ZelmarWPList>>,
      public ControlWindow {
public:
    static const zl::TypeLibrary& TypeLib() { return MarlLibrary(); }
    ZelmarWPList() : body_(std::make_unique<ControlBody<ZelmarWPList>>(this)) { AddConnectionPoint(&events_); }
    ~ZelmarWPList() override {
        DestroyControlWindow();
        detach();
        events_.UnadviseAll();
    }
    static zl::DispTable DispatchTable();

    // ---- IZelmarWPList -------------------------------------------------------
    HRESULT AttachRoute(IUnknown* route, double speed) override {
        return zl::ComCall([&] { return attachRoute(route, speed); });
    }
    HRESULT put_Recordset(IUnknown* records) override {
        return zl::ComCall([&] { return attachRecordset(records); });
    }
    HRESULT put_Select(LONG row) override {
        if (!grid_) return E_ACCESSDENIED;
        return zl::ComCall([&] {
            if (row == -1) row = grid_->getRowCount() - 1;
            grid_->selectCell(grid_->getCurrentColumn(), row, true);
            grid_->ensureVisible(grid_->getCurrentColumn(), row);
        });
    }
    HRESULT get_Select(LONG* row) override {
        if (!grid_) return E_ACCESSDENIED;
        if (!row) return E_POINTER;
        *row = grid_->getCurrentRow();
        return S_OK;
    }
    HRESULT GetLength(LONG start, LONG end, double* len) override {
        if (!len) return E_POINTER;
        return zl::ComCall([&] { return storedLength(start, end, len, nullptr); });
    }
    HRESULT put_Deviation(double value) override {
        return zl::ComCall([&] { return setOnEveryPoint(value, &ZelmarWPList::writeDeviation); });
    }
    HRESULT SetDefaultPoint(double la, double fi) override {
        defaultLat_ = la;
        defaultLon_ = fi;
        return S_OK;
    }
    HRESULT DeletePoint(LONG index) override {
        return zl::ComCall([&] { return deletePoint(index); });
    }
    HRESULT put_CriticalPoints(IUnknown* objects) override {
        return zl::ComCall([&] { return attachCriticalPoints(objects); });
    }
    HRESULT Move(LONG rows) override {
        return zl::ComCall([&] { return movePoint(rows); });
    }
    HRESULT put_Speed(double value) override {
        return zl::ComCall([&] { return setOnEveryPoint(value, &ZelmarWPList::writeSpeed); });
    }
    HRESULT put_Radius(double value) override {
        return zl::ComCall([&] { return setOnEveryPoint(value, &ZelmarWPList::writeRadius); });
    }
    HRESULT put_RhumbLine(LONG value) override {
        return zl::ComCall([&] { return setOnEveryPoint(value != 0 ? 1.0 : 0.0, &ZelmarWPList::writeRhumbLine); });
    }
    HRESULT GetEstimatedTime(LONG start, LONG end, double* time) override {
        if (!time) return E_POINTER;
        return zl::ComCall([&] { return storedLength(start, end, nullptr, time); });
    }
    HRESULT SetColumns(BSTR spec, LONG type) override {
        return zl::ComCall([&] { return columns_.setColumns(zl::BstrToAnsi(spec).c_str(), type); });
    }
    HRESULT get_Units(LONG* units) override {
        if (!units) return E_POINTER;
        *units = units_;
        return S_OK;
    }
    HRESULT put_Units(LONG units) override {
        return zl::ComCall([&] { setUnits(units); });
    }

    // ---- IGridTextSource --------------------------------------------------------
    HRESULT GetRowCount(LONG* rows) override {
        if (!rows) return E_POINTER;
        *rows = grid_ ? grid_->getRowCount() - (hasNewPointRow() ? 1 : 0) : 0;
        return S_OK;
    }
    HRESULT GetColumnCount(LONG* columns) override {
        if (!columns) return E_POINTER;
        *columns = grid_ ? grid_->getColumnCount() : 0;
        return S_OK;
    }
    HRESULT GetCellText(LONG row, LONG column, BSTR* text) override {
        if (!text) return E_POINTER;
        if (!grid_) return E_ACCESSDENIED;
        return zl::ComCall([&] {
            if (grid_->getColumnKind(column) == toolkit::kCellBool) *text = NewBstr(grid_->getCellLong(column, row) ? "+" : "-");
            else *text = NewBstr(grid_->getCellDisplayText(column, row));
        });
    }

    // ---- IIndexedAttributes -----------------------------------------------------
    HRESULT PutAttribute(LONG id, VARIANT value) override {
        zl::Variant record;
        if (id != 1 || FAILED(VariantChangeType(record.put(), &value, 0, VT_I4))) return E_INVALIDARG;
        return records_.move(record.ptr()->lVal);
    }
    HRESULT GetAttribute(LONG id, VARIANT* value) override;

    // ---- window, grid and route events --------------------------------------------
    LRESULT WindowMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool* handled) override;
    int onBodyEvent(ToolkitEvent* e);
    void onRouteChange(LONG code, LONG index);
    toolkit::cXGrid* ControlGrid() override { return grid_; }

    static const CLSID& ControlClassId() { return CLSID_ZelmarWPList; }

private:
    friend class GridHostedControl<ZelmarWPList>;

    bool routeMode() const { return bool(route_); }
    bool criticalMode() const { return bool(objects_); }
    bool storedMode() const { return records_.get() != nullptr; }
    bool hasNewPointRow() const { return routeMode() || criticalMode(); }
    int pointCount() const { return grid_ ? grid_->getRowCount() - 1 : 0; }
    // The grid column of a waypoint key, -1 when not shown.
    int col(int key) const {
        const int p = columns_.columns[key].position;
        return p >= 0 && p < shownColumns_ ? p : -1;
    }
    int cpCol(int column) const { return column < cpShown_ ? column : -1; }
    LONG economicSpeedKnots() const { return LONG(std::trunc(economicSpeed_)); }
    void fireSelChange(LONG row);
    void fireGoToPosition(double lat, double lon);

    // ---- modes (ZelmarWPListModes) ----
    void detach();
    HRESULT attachRoute(IUnknown* route, double speed);
    HRESULT attachCriticalPoints(IUnknown* objects);
    HRESULT attachRecordset(IUnknown* records);
    void addWaypointColumns();
    void appendNewPointRow();
    void adviseSink(IUnknown* source);
    bool readPoint(LONG index, RoutePoint* p, bool withName);
    void fillPointRow(int row, const RoutePoint& p, bool insert, bool number);
    void fillCriticalRow(int row, LONG index, bool insert);
    void setFlagCells(int row, LONG index);
    bool legLength(int i, double* nm);
    void updateLegCells(int row, double nm);
    void updateAllLegs();
    // Leg i (from point i to i + 1) measured again, its cells and the kept
    // length with it; nothing when there is no such leg.
    void refreshLeg(int i);
    // The distance-to-go column from the kept leg lengths: updateAllLegs (or
    // refreshLeg for each leg that changed) comes first.
    void updateDistancesToGo();
    void renumber(int column, int from);
    void layoutColumns();
    void setUnits(LONG units);
    void onCriticalChange(LONG code, LONG index);
    void keepSelection(int current);

    // ---- edits (ZelmarWPListEdit) ----
    int paintCell(ToolkitEvent* e);
    int beginEdit(ToolkitEvent* e);
    int commitEdit(ToolkitEvent* e);
    void commitNewPoint(int column, VARIANT* value);
    void commitPoint(int row, int column, VARIANT* value);
    void commitNewCriticalPoint(int column, VARIANT* value);
    void commitCriticalPoint(int row, int column, VARIANT* value);
    void commitStoredName(int row, int column, VARIANT* value, ToolkitEvent* e);
    int pressCell(ToolkitEvent* e);
    void setFlagCell(int row, int code, bool passage);
    int flagWord(LONG index);
    void writeFlagWord(LONG index, int word);
    void insertKey();
    HRESULT deletePoint(LONG index);
    HRESULT movePoint(LONG rows);
    using PointWriter = void (ZelmarWPList::*)(int index, LONG value);
    HRESULT setOnEveryPoint(double value, PointWriter write);
    void writeSpeed(int index, LONG value);
    void writeRadius(int index, LONG value);
    void writeDeviation(int index, LONG value);
    void writeRhumbLine(int index, LONG value);
    void restoreCell(int row, int column, VARIANT* value);
    bool pointPosition(LONG index, double* lon, double* lat);
    void prefillNewPointRow(int row, int latColumn, int lonColumn);

    // ---- stored route ----
    HRESULT storedLength(LONG start, LONG end, double* len, double* days);

    std::unique_ptr<ControlBody<ZelmarWPList>> body_;
    toolkit::cXGrid* grid_ = nullptr;
    ComPtr<IXRoute> route_;
    RouteRecordsetWrapper records_;
    ComPtr<IXObjects> objects_;
    WaypointColumns columns_;
    int shownColumns_ = 0;
    int cpShown_ = 0;
    double economicSpeed_ = kDefaultEconomicSpeed;
    // The first point of an empty route (SetDefaultPoint: La the latitude, Fi the longitude, degrees).
    double defaultLat_ = 0.0, defaultLon_ = 0.0;
    SinkConnection sink_;
    bool busy_ = false;
    LONG units_ = wpmu_NMiles;
    // Each leg's length (nautical miles) as its cells show it, so that the
    // distances to go need no second measuring of every leg.
    std::vector<double> legNm_;
    zl::ConnectionPoint events_{this, DIID__IZelmarWPListEvents};
    void* QueryExtraInterface(REFIID riid) override { return standard_.Query(riid); }
    zl::StandardControlInterfaces<ZelmarWPList> standard_{*this};
};

// A flag set for the duration of one of the list's own notifications.
class BusyScope {
public:
    explicit BusyScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~BusyScope() { flag_ = false; }

private:
    bool& flag_;
};

}  // namespace routes::wplist
