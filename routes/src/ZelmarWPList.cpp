// ZelmarWPList: modes, rows, legs, route events, window and dispatch (see
// ZelmarWPList.h).
#include "ZelmarWPList.h"

using namespace toolkit::base;

namespace routes::wplist {

// Raises event 1 with the row as its only argument, passed as a 32-bit integer (VT_I4). FireInvoke
// takes the event id, the argument array and the argument count.
void ZelmarWPList::fireSelChange(LONG row) {
    VARIANT arg;
    arg.vt = VT_I4;
    arg.lVal = row;
    events_.FireInvoke(1, &arg, 1);
}

// COM event arguments are passed in reverse order, so args[0] holds lon and args[1] holds lat. The
// host therefore receives (lat, lon).
void ZelmarWPList::fireGoToPosition(double lat, double lon) {
    VARIANT args[2];
    args[0].vt = VT_R8;  // last parameter first
    args[0].dblVal = lon;
    args[1].vt = VT_R8;
    args[1].dblVal = lat;
    events_.FireInvoke(2, args, 2);
}

// ---------------------------------------------------------------------------
// Modes
void ZelmarWPList::detach() {
    // The sink is unadvised first, so no route or object event can arrive while the route, records
    // and objects are being released.
    sink_.unadvise();
    route_.reset();
    records_.release();
    objects_.reset();
}

void ZelmarWPList::adviseSink(IUnknown* source) {
    // Each incoming event is decoded into a change code and an index. Only events that decode
    // successfully reach onRouteChange. The decoding result is returned to the event source either
    // way.
    sink_.advise(source, DIID__IXRouteEvents, [this](DISPID id, DISPPARAMS* p) {
        LONG code = 0, index = 0;
        const HRESULT hr = ReadRouteChange(id, p, &code, &index);
        if (SUCCEEDED(hr)) onRouteChange(code, index);
        return hr;
    });
}

void ZelmarWPList::addWaypointColumns() {
    // All grid columns are dropped and shownColumns_ restarts at zero, so it ends up counting
    // exactly the columns this loop adds.
    grid_->removeColumn(-1);
    shownColumns_ = 0;
    // Grid positions are walked from 0 until keyAtPosition gives a negative key. For example, keys
    // 3, 0 and then -1 make grid column 0 show key 3 and column 1 show key 0, and shownColumns_
    // ends at 2.
    for (int p = 0;; ++p) {
        const int k = columns_.keyAtPosition(p);
        if (k < 0) break;
        const ColumnSpec& s = WaypointColumnSpec(k);
        grid_->addColumnAndRefresh(columns_.titles[k].c_str(), "", s.kind, s.align, s.mask, s.editable);
        ++shownColumns_;
    }
}

// Adds one blank trailing row, typed to match column 0, for a new point. With no columns nothing
// is added. Because this row exists, updateLegCells skips the last grid row and
// updateDistancesToGo writes 0 there.
void ZelmarWPList::appendNewPointRow() {
    if (grid_->getColumnCount() == 0) return;
    switch (grid_->getColumnKind(0)) {
        case toolkit::kCellText: grid_->appendRowText(0, "", 0); break;
        case toolkit::kCellLong:
        case toolkit::kCellBool:
        case toolkit::kCellState: grid_->appendRowLong(0, 0, 0); break;
        case toolkit::kCellDouble:
        case toolkit::kCellLatitude:
        case toolkit::kCellLongitude: grid_->appendRowDouble(0, 0.0, 0); break;
        default: break;
    }
}

// Before WM_CREATE there is no grid, so the call is refused. An object that is not a route still
// rebuilds the columns, leaves the list without rows and returns S_OK.
HRESULT ZelmarWPList::attachRoute(IUnknown* object, double speed) {
    if (!grid_) return E_ACCESSDENIED;
    // A speed whose knots the speed column cannot hold (or no number at all)
    // is refused before the list lets go of what it shows.
    LONG knots = 0;
    // NaN, or a positive speed that does not convert to whole knots, is refused before anything is
    // torn down. For example, -3 passes this check and later falls back to the default.
    if (std::isnan(speed) || (speed > 0.0 && !WholeLong(speed, &knots))) return E_INVALIDARG;
    const toolkit::base::TextLookupScope texts;
    // Redraw is turned off for the rebuild and back on at the end. Every early return happens
    // before this call, so the two always pair up.
    body_->setRedraw(0);
    // Detaching before the columns are rebuilt keeps the old sink from calling into a half-built
    // grid.
    detach();
    // Speeds below one knot would be kept as 0: the default takes their place.
    // Any speed the host gives is taken (below one knot new points get 0,
    // which the leg times read as the economic speed, then 10); only none
    // (0, or a negative one, which no ship sails) means the default.
    economicSpeed_ = speed > 0.0 ? speed : kDefaultEconomicSpeed;
    addWaypointColumns();
    ComPtr<IXRoute> route;
    if (object && SUCCEEDED(object->QueryInterface(IXRoute::iid, route.put_void())) && route) {
        route_ = route;
        adviseSink(route.get());
        LONG n = 0;
        // A count that cannot be read is treated as an empty route.
        if (FAILED(route->GetCount(&n))) n = 0;
        for (LONG i = 0; i < n; ++i) {
            RoutePoint p;
            readPoint(i, &p, true);
            // Rows are inserted in index order, so row i holds point i. The name and the 1-based
            // number are written only here, on insertion.
            fillPointRow(i, p, true, true);
            setFlagCells(i, i);
        }
        // Legs are measured after every row exists, because updateLegCells checks the row count.
        // Distances to go come next, since they add up legNm_.
        updateAllLegs();
        updateDistancesToGo();
        // The blank row is appended last so that it follows every point.
        appendNewPointRow();
    }
    layoutColumns();
    body_->setRedraw(1);
    grid_->repaint();
    return S_OK;
}

// A missing object, or one that is not an objects collection, only detaches and returns S_OK. In
// that case the existing columns and rows stay.
HRESULT ZelmarWPList::attachCriticalPoints(IUnknown* object) {
    if (!grid_) return E_ACCESSDENIED;
    ComPtr<IXObjects> objects;
    if (!object || FAILED(object->QueryInterface(IXObjects::iid, objects.put_void())) || !objects) {
        detach();
        return S_OK;
    }
    const toolkit::base::TextLookupScope texts;
    body_->setRedraw(0);
    detach();
    // Unlike route mode, the columns come from the fixed critical-column list. Their titles are
    // looked up with a fallback text.
    grid_->removeColumn(-1);
    cpShown_ = 0;
    shownColumns_ = 0;
    for (int c = 0; c < kCriticalColumnCount; ++c) {
        const ColumnSpec& s = CriticalColumnSpec(c);
        grid_->addColumnAndRefresh(s.key, LookupText(kWPListSection, s.titleNumber, s.title), s.kind, s.align, s.mask,
                                   s.editable);
        ++cpShown_;
    }
    objects_ = objects;
    LONG n = 0;
    if (FAILED(objects->GetCount(&n))) n = 0;
    // Row i is object i, inserted in order with its 1-based number.
    for (LONG i = 0; i < n; ++i) fillCriticalRow(i, i, true);
    appendNewPointRow();
    layoutColumns();
    // The sink is advised only after the rows exist, so an event's index is checked against a
    // filled grid.
    adviseSink(objects.get());
    body_->setRedraw(1);
    grid_->repaint();
    return S_OK;
}

// Speed and rhumb are preset before GetSpeed and GetRhumbLine are called. The return value
// reflects only GetPoint. The name is requested only when withName is set, and the returned string
// is attached to p->name.
bool ZelmarWPList::readPoint(LONG index, RoutePoint* p, bool withName) {
    p->speed = economicSpeedKnots();
    p->rhumb = 0;
    BSTR name = nullptr;
    const HRESULT hr = route_->GetPoint(index, &p->lon, &p->lat, &p->dev, &p->flags, &p->radius,
                                        withName ? &name : nullptr, nullptr);
    p->name = zl::Bstr::Attach(name);
    route_->GetSpeed(index, &p->speed);
    route_->GetRhumbLine(index, &p->rhumb);
    return SUCCEEDED(hr);
}

// Fills (or inserts) row `row` with a point.  A row is inserted through
// grid column 0 whatever key it shows, so that a list without the
// latitude column still has its rows.
void ZelmarWPList::fillPointRow(int row, const RoutePoint& p, bool insert, bool number) {
    // The inserted row's type follows column 0's kind. Text and the double-based kinds get
    // matching cells, and every other kind gets a long.
    if (insert) {
        switch (grid_->getColumnKind(0)) {
            case toolkit::kCellText: grid_->insertRowText(0, row, "", 0); break;
            case toolkit::kCellDouble:
            case toolkit::kCellLatitude:
            case toolkit::kCellLongitude: grid_->insertRowDouble(0, row, 0.0, 0); break;
            default: grid_->insertRowLong(0, row, 0, 0); break;
        }
    }
    // Each cell is written only when its key is shown. col() is negative for a hidden key.
    if (col(wk_lat) >= 0) grid_->setCellDouble(col(wk_lat), row, p.lat, 0);
    if (col(wk_lon) >= 0) grid_->setCellDouble(col(wk_lon), row, p.lon, 0);
    // When number is false, as on change events, renumber writes the index cells afterwards.
    if (number && col(wk_idx) >= 0) grid_->setCellLong(col(wk_idx), row, row + 1, 0);
    if (col(wk_rad) >= 0) grid_->setCellLong(col(wk_rad), row, p.radius, 0);
    if (col(wk_dev) >= 0) grid_->setCellLong(col(wk_dev), row, p.dev, 0);
    if (col(wk_speed) >= 0) grid_->setCellLong(col(wk_speed), row, p.speed, 0);
    // The rhumb-line box shows 1 for any nonzero rhumb value.
    if (col(wk_rl) >= 0) grid_->setCellLong(col(wk_rl), row, p.rhumb != 0 ? 1 : 0, 0);
    // The name is written only on insertion. Change events read the point without its name, so the
    // text already in the cell stays. An empty name shows as NoName().
    if (insert && col(wk_name) >= 0) {
        const std::string name = zl::BstrToAnsi(p.name.get());
        grid_->setCellText(col(wk_name), row, name.empty() ? NoName() : name.c_str(), 0);
    }
    // The stop box shows the point's stop flag.
    if (col(wk_stop) >= 0) grid_->setCellLong(col(wk_stop), row, (p.flags & kStopFlag) ? 1 : 0, 0);
}

// The passage and fuel cells of a row from the point's passage-and-fuel word.
void ZelmarWPList::setFlagCells(int row, LONG index) {
    // When neither column is shown, this returns before flagWord is read. Bits 0–1 of the word
    // feed the passage cell and bits 2–3 the fuel cell. For example, word 9 gives passage 1 and
    // fuel 2.
    if (col(wk_vpt) < 0 && col(wk_fuel) < 0) return;
    const int word = flagWord(index);
    if (col(wk_vpt) >= 0) setFlagCell(row, word & 3, true);
    if (col(wk_fuel) >= 0) setFlagCell(row, (word >> 2) & 3, false);
}

// The remark string is attached to owned so that it is released when the function returns. On
// insertion, the row is created through the cc_CP column carrying its 1-based number.
void ZelmarWPList::fillCriticalRow(int row, LONG index, bool insert) {
    double lon = 0, lat = 0, dt = 0;
    BSTR remark = nullptr;
    objects_->GetObject(index, nullptr, &lon, &lat, nullptr, &dt, &remark, nullptr);
    const zl::Bstr owned = zl::Bstr::Attach(remark);
    if (insert) grid_->insertRowLong(cc_CP, row, row + 1, 0);
    grid_->setCellDouble(cc_LAT, row, lat, 0);
    grid_->setCellDouble(cc_LON, row, lon, 0);
    // A dt of zero or more ticks the flag. The value cell is text made by formatDTValue.
    grid_->setCellLong(cc_DTFlag, row, dt >= 0 ? 1 : 0, 0);
    grid_->setCellText(cc_DTValue, row, formatDTValue(dt).c_str(), 0);
    grid_->setCellText(cc_Remark, row, zl::BstrToAnsi(owned.get()).c_str(), 0);
}

// ---------------------------------------------------------------------------
// Legs
bool ZelmarWPList::legLength(int i, double* nm) {
    // Leg i runs from point i to point i+1. A failed read of either point or of the rhumb flag
    // returns false, and that is what ends the loop in updateAllLegs.
    if (!route_) return false;
    double lon1 = 0, lat1 = 0, lon2 = 0, lat2 = 0;
    LONG rhumb = 0;
    if (FAILED(route_->GetPoint(i, &lon1, &lat1, nullptr, nullptr, nullptr, nullptr, nullptr)) ||
        FAILED(route_->GetPoint(i + 1, &lon2, &lat2, nullptr, nullptr, nullptr, nullptr, nullptr)) ||
        FAILED(route_->GetRhumbLine(i, &rhumb)))
        return false;
    // Degrees are converted with deg2nrm first. A leg marked rhumb line is measured with the
    // rhumb-line computation, and any other leg with InvPosComputation.
    const GeoPoint p1{deg2nrm(lon1), deg2nrm(lat1)}, p2{deg2nrm(lon2), deg2nrm(lat2)};
    *nm = 0.0;
    if (rhumb != 0) RL_InvPosComputation(&p1, &p2, nm, nullptr);
    else InvPosComputation(&p1, &p2, nm, nullptr, 0);
    return true;
}

void ZelmarWPList::updateLegCells(int row, double nm) {
    // The last grid row, the blank new-point row, is never given leg cells. With 3 points and 4
    // rows, only rows 0 to 2 pass this check.
    if (row < 0 || row >= grid_->getRowCount() - 1) return;
    // legNm_ grows to fit the row, and any gap is filled with 0.
    if (legNm_.size() <= size_t(row)) legNm_.resize(size_t(row) + 1, 0.0);
    legNm_[size_t(row)] = nm;
    if (col(wk_dis) >= 0) grid_->setCellDouble(col(wk_dis), row, legDistanceCell(nm, units_), 0);
    if (col(wk_time) >= 0) {
        // Leg time uses the point's own speed. If that speed is not positive, the economic speed
        // is used, and if that is also not positive, kFallbackSpeed.
        LONG speed = economicSpeedKnots();
        route_->GetSpeed(row, &speed);
        if (speed <= 0) speed = economicSpeedKnots();
        if (speed <= 0) speed = kFallbackSpeed;
        grid_->setCellText(col(wk_time), row, legTimeText(nm, speed).c_str(), 0);
    }
}

void ZelmarWPList::updateAllLegs() {
    // legNm_ is cleared first so that distances to go see only legs measured in this pass. The
    // loop stops at the first leg that cannot be measured.
    legNm_.clear();
    if (!route_ || !grid_) return;
    const toolkit::base::TextLookupScope texts;
    body_->setRedraw(0);
    for (int i = 0; i < grid_->getRowCount(); ++i) {
        double nm = 0;
        if (!legLength(i, &nm)) break;
        updateLegCells(i, nm);
    }
    body_->setRedraw(1);
}

// A negative leg is ignored, so refreshLeg(index - 1) does nothing when index is 0.
void ZelmarWPList::refreshLeg(int i) {
    double nm = 0;
    if (i >= 0 && legLength(i, &nm)) updateLegCells(i, nm);
}

// Each row gets the route length minus the legs before it, clamped at 0. For example, total 30
// with legs 10 and 12 over 4 rows gives 30, 20, 8 and 0 for the last row.
void ZelmarWPList::updateDistancesToGo() {
    if (!route_ || !grid_ || col(wk_dtoa) < 0) return;
    double total = 0;
    if (FAILED(route_->GetProperty(xrp_Length, &total))) return;
    const int rows = grid_->getRowCount();
    double done = 0;
    for (int i = 0; i < rows; ++i) {
        if (i == rows - 1) {
            grid_->setCellDouble(col(wk_dtoa), i, 0.0, 0);
            break;
        }
        if (i > 0) {
            // Writing stops at the first leg missing from legNm_. Later cells keep their old
            // values.
            if (size_t(i - 1) >= legNm_.size()) return;  // a leg that could not be measured
            done += legNm_[size_t(i - 1)];
        }
        grid_->setCellDouble(col(wk_dtoa), i, legDistanceCell(std::max(total - done, 0.0), units_), 0);
    }
}

// Writes 1-based numbers from `from` up to the point count. A negative column means the column is
// hidden.
void ZelmarWPList::renumber(int column, int from) {
    if (column < 0) return;
    for (int r = from; r < pointCount(); ++r) grid_->setCellLong(column, r, r + 1, 0);
}

// units_ is stored before anything else so the recomputed cells use it. Headers change only in
// route mode, but legs and distances are recomputed either way.
void ZelmarWPList::setUnits(LONG units) {
    units_ = units;
    if (grid_ && routeMode()) {
        // Any unit other than statute miles or kilometres gets the nautical-mile titles.
        const bool mi = units == wpmu_SMiles, km = units == wpmu_KMeters;
        if (col(wk_dis) >= 0)
            grid_->setColumnAlias(col(wk_dis), mi   ? LookupText(kWPListSection, 23, "Distance (mi)")
                                               : km ? LookupText(kWPListSection, 24, "Distance (km)")
                                                    : LookupText(kWPListSection, 11, "Distance (Nm)"));
        if (col(wk_dtoa) >= 0)
            grid_->setColumnAlias(col(wk_dtoa), mi   ? LookupText(kWPListSection, 25, "DTA (mi)")
                                                : km ? LookupText(kWPListSection, 26, "DTA (km)")
                                                     : LookupText(kWPListSection, 12, "DTA (Nm)"));
    }
    updateAllLegs();
    updateDistancesToGo();
}

// Stored mode splits the width into a quarter and the rest. Otherwise each column gets its share
// by weight, and the last column takes whatever remains minus 1. For example, width 400 with
// weights 1, 1, 2 gives 100, 100 and 199.
void ZelmarWPList::layoutColumns() {
    if (!grid_) return;
    const RECT b = grid_->bounds();
    const int w = b.right - b.left;
    body_->setRedraw(0);
    if (storedMode()) {
        grid_->setColumnWidth(0, w / 4);
        grid_->setColumnWidth(1, w - grid_->getColumnWidth(0) - 1);
    } else {
        // The weights of the shown entries, in grid order.
        std::vector<int> weights;
        if (criticalMode()) {
            for (int c = 0; c < cpShown_; ++c) weights.push_back(CriticalColumnSpec(c).weight);
        } else {
            for (int p = 0; p < shownColumns_; ++p) weights.push_back(columns_.columns[columns_.keyAtPosition(p)].weight);
        }
        int total = 0;
        for (int wgt : weights) total += wgt;
        int sum = 0;
        for (size_t c = 0; c + 1 < weights.size(); ++c) {
            // max(total, 1) keeps all-zero weights from dividing by zero.
            grid_->setColumnWidth(int(c), weights[c] * w / std::max(total, 1));
            // The sum uses the width the grid actually applied, so the last column absorbs any
            // difference.
            sum += grid_->getColumnWidth(int(c));
        }
        if (!weights.empty()) grid_->setColumnWidth(int(weights.size()) - 1, w - sum - 1);
    }
    body_->setRedraw(1);
}

// ---------------------------------------------------------------------------
// Change events
// After a row went: the current row stays (or moves to the last row).
void ZelmarWPList::keepSelection(int current) {
    // The row is clamped to the last row and then to 0. For example, current row 5 with 4 rows
    // selects row 3.
    const int kept = std::min(current, grid_->getRowCount() - 1);
    layoutColumns();
    grid_->selectCell(grid_->getCurrentColumn(), std::max(kept, 0), true);
    grid_->repaint();
}

void ZelmarWPList::onRouteChange(LONG code, LONG index) {
    // Events are dropped while busy_ is set, when there is no grid, or when the index lies outside
    // the grid's rows. Critical mode has its own handler, and any other mode except route mode
    // ignores the event.
    if (!grid_ || busy_ || index < 0 || index >= grid_->getRowCount()) return;
    if (criticalMode()) {
        onCriticalChange(code, index);
        return;
    }
    if (!routeMode()) return;
    switch (code) {
        case xrc_PointAdded: {
            // The point keeps the stop duration the route object gave it:
            // writing one here would fire a change of this index to the
            // other listeners before they heard of the addition.
            RoutePoint p;
            readPoint(index, &p, true);
            // Inserted without a number. The insertion shifts every later row, so all legs,
            // distances and numbers from index onward are redone.
            fillPointRow(index, p, true, false);
            setFlagCells(index, index);
            updateAllLegs();
            updateDistancesToGo();
            renumber(col(wk_idx), index);
            layoutColumns();
            grid_->selectCell(grid_->getCurrentColumn(), index, true);
            grid_->repaint();
            break;
        }
        case xrc_PointDeleted: {
            // Only point rows can be deleted, never the blank row. The current row is taken before
            // deletion so that keepSelection can restore it.
            if (index >= pointCount()) return;
            const int current = grid_->getCurrentRow();
            grid_->deleteRow(index);
            renumber(col(wk_idx), index);
            updateAllLegs();
            updateDistancesToGo();
            keepSelection(current);
            break;
        }
        case xrc_PointChanged: {
            RoutePoint p;
            // The name is not read, so the row's name cell keeps its text.
            readPoint(index, &p, false);
            fillPointRow(index, p, false, false);
            setFlagCells(index, index);
            double nm = 0;
            // Moving a point changes both the leg that starts at it and the leg that ends at it.
            if (legLength(index, &nm)) updateLegCells(index, nm);
            if (index > 0) {
                double prev = 0;
                route_->GetPoint(index - 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &prev);
                updateLegCells(index - 1, prev);
                // The previous row's distance cell is invalidated so that it repaints with the new
                // value.
                if (col(wk_dis) >= 0) grid_->invalidateCell(col(wk_dis), index - 1);
            }
            grid_->selectCell(grid_->getCurrentColumn(), index, true);
            break;
        }
        case xrc_RouteChanged:
            // A leg's kind (rhumb line or great circle) may have changed.
            refreshLeg(index - 1);
            refreshLeg(index);
            updateDistancesToGo();
            grid_->selectCell(grid_->getCurrentColumn(), index, true);
            break;
        default: break;
    }
}

// Critical rows have no legs. An addition inserts and renumbers, a change rewrites only the
// position, and xrc_Selected only moves the selection.
void ZelmarWPList::onCriticalChange(LONG code, LONG index) {
    switch (code) {
        case xrc_PointAdded:
            fillCriticalRow(index, index, true);
            renumber(cc_CP, index);
            layoutColumns();
            grid_->selectCell(grid_->getCurrentColumn(), index, true);
            grid_->repaint();
            break;
        case xrc_PointDeleted: {
            if (index >= pointCount()) return;
            const int current = grid_->getCurrentRow();
            grid_->deleteRow(index);
            renumber(cc_CP, index);
            keepSelection(current);
            break;
        }
        case xrc_PointChanged: {
            double lon = 0, lat = 0;
            // Only the position is read again; the DT and remark cells keep their values.
            objects_->GetObject(index, nullptr, &lon, &lat, nullptr, nullptr, nullptr, nullptr);
            grid_->setCellDouble(cc_LAT, index, lat, 0);
            grid_->setCellDouble(cc_LON, index, lon, 0);
            grid_->selectCell(grid_->getCurrentColumn(), index, true);
            break;
        }
        case xrc_Selected: grid_->selectCell(grid_->getCurrentColumn(), index, true); break;
        default: break;
    }
}

// ---------------------------------------------------------------------------
// Window
LRESULT ZelmarWPList::WindowMessage(UINT msg, WPARAM wParam, LPARAM, bool* handled) {
    *handled = true;
    // grid_ first becomes non-null under WM_CREATE, which is why the attach calls are refused
    // earlier.
    switch (msg) {
        case WM_CREATE:
            // The body is hosted in the control window, holds the grid as its centre child, and
            // has its children created and laid out here.
            body_->setHostWindow(ControlHwnd());
            body_->setLayout(new toolkit::BorderLayout(0, 0, false));
            grid_ = new toolkit::cXGrid();
            body_->add("Center", grid_, nullptr);
            grid_->setParent(body_.get());
            grid_->setGridStyle(0x82, toolkit::GS_OWNERDRAW);
            body_->createChildren();
            AttachCellTooltip(grid_);
            body_->doLayout();
            return 0;
        // grid_ is cleared before detach, so an event arriving meanwhile finds no grid and is
        // dropped.
        case WM_DESTROY:
            body_->deleteChildren();
            grid_ = nullptr;
            detach();
            return 0;
        case WM_SIZE:
            // The body is laid out before the columns, because column widths come from the grid's
            // bounds.
            body_->doLayout();
            layoutColumns();
            return 0;
        case WM_ENABLE:
            if (grid_) grid_->setEnabled(int(wParam));
            return 0;
        // Returning 1 reports the background as erased.
        case WM_ERASEBKGND: return 1;
        // handled is false, so the caller applies default processing.
        default: *handled = false; return 0;
    }
}

// Events from anything other than the grid return -1. Tooltip requests are answered before
// anything else.
int ZelmarWPList::onBodyEvent(ToolkitEvent* e) {
    if (!e || !grid_ || e->source != grid_) return -1;
    if (AnswerCellTooltip(grid_, e)) return 1;
    if (e->type == toolkit::TE_ACTION) {
        // Action events whose detail5 is not 1 are ignored.
        if (e->detail5 != 1) return -1;
        const int row = e->detail1;
        fireSelChange(row);
        // A double click (or an activating key) on column 0 goes to the point;
        // a position that cannot be read sends the host nowhere.
        if (e->detail2 != 0 && e->detail3 == 0 && grid_->getCellLong(0, row) != -1 && row < pointCount()) {
            double lon = 0, lat = 0;
            if (pointPosition(row, &lon, &lat)) fireGoToPosition(lat, lon);
        }
        return 0;
    }
    if (e->type == toolkit::TE_KEY_DOWN) {
        // Insert works only in route mode, while Delete works in any mode and passes -1. Both
        // still return -1.
        if (e->detail1 == VK_INSERT && routeMode()) insertKey();
        else if (e->detail1 == VK_DELETE) deletePoint(-1);
        return -1;
    }
    if (e->type != toolkit::TE_NOTIFY) return -1;
    // Notifications are routed by detail5 to painting, edit start, commit and cell-press handlers.
    switch (e->detail5) {
        case toolkit::GN_DRAWCELL: return paintCell(e);
        case toolkit::GN_BEGINEDIT: return beginEdit(e);
        case toolkit::GN_COMMIT: return commitEdit(e);
        case toolkit::GN_CELLPRESS: return pressCell(e);
        default: return -1;
    }
}

// ---------------------------------------------------------------------------
// Dispatch
zl::DispTable ZelmarWPList::DispatchTable() {
    // Each entry gives the name, DISPID, invoke kind, member and, for methods, their parameter
    // names. Select and Units each appear twice, sharing one DISPID for get and put.
    static const zl::DispEntry table[] = {
        {"AttachRoute", 1, DISPATCH_METHOD, zl::DispMethod<&ZelmarWPList::AttachRoute>(), "pIXRoute,EconomicSpeed"},
        {"Recordset", 2, DISPATCH_PROPERTYPUT, zl::DispMethod<&ZelmarWPList::put_Recordset>()},
        {"Select", 3, DISPATCH_PROPERTYPUT, zl::DispMethod<&ZelmarWPList::put_Select>()},
        {"Select", 3, DISPATCH_PROPERTYGET, zl::DispMethod<&ZelmarWPList::get_Select>()},
        {"GetLength", 4, DISPATCH_METHOD, zl::DispMethod<&ZelmarWPList::GetLength>(), "startWP,endWP"},
        {"Deviation", 5, DISPATCH_PROPERTYPUT, zl::DispMethod<&ZelmarWPList::put_Deviation>()},
        {"SetDefaultPoint", 6, DISPATCH_METHOD, zl::DispMethod<&ZelmarWPList::SetDefaultPoint>(), "La,Fi"},
        {"DeletePoint", 7, DISPATCH_METHOD, zl::DispMethod<&ZelmarWPList::DeletePoint>(), "Index"},
        {"CriticalPoints", 8, DISPATCH_PROPERTYPUT, zl::DispMethod<&ZelmarWPList::put_CriticalPoints>()},
        {"Move", 9, DISPATCH_METHOD, zl::DispMethod<&ZelmarWPList::Move>(), "lRows"},
        {"Speed", 10, DISPATCH_PROPERTYPUT, zl::DispMethod<&ZelmarWPList::put_Speed>()},
        {"Radius", 11, DISPATCH_PROPERTYPUT, zl::DispMethod<&ZelmarWPList::put_Radius>()},
        {"RhumbLine", 12, DISPATCH_PROPERTYPUT, zl::DispMethod<&ZelmarWPList::put_RhumbLine>()},
        {"GetEstimatedTime", 13, DISPATCH_METHOD, zl::DispMethod<&ZelmarWPList::GetEstimatedTime>(), "startWP,endWP"},
        {"SetColumns", 14, DISPATCH_METHOD, zl::DispMethod<&ZelmarWPList::SetColumns>(), "FormatStr,Type"},
        {"Units", 15, DISPATCH_PROPERTYGET, zl::DispMethod<&ZelmarWPList::get_Units>()},
        {"Units", 15, DISPATCH_PROPERTYPUT, zl::DispMethod<&ZelmarWPList::put_Units>()},
    };
    return table;
}

}  // namespace routes::wplist

namespace routes {

// Exposes the dispatch table outside the wplist namespace.
zl::DispTable ZelmarWPListDispatchTable() { return wplist::ZelmarWPList::DispatchTable(); }

// Passes outer, riid and ppv unchanged to the class factory.
HRESULT CreateZelmarWPList(IUnknown* outer, REFIID riid, void** ppv) {
    return wplist::ZelmarWPList::CreateObject(outer, riid, ppv);
}

}  // namespace routes
