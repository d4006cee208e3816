// ZelmarWPList: editing (cells, passage and fuel presses, the Insert and
// Delete keys, the methods that change points) and the stored-route mode
// (see ZelmarWPList.h).
#include "ZelmarWPList.h"

#include "ScheduleModel.h"

using namespace toolkit::base;

namespace routes::wplist {
namespace {

// The value converted to a double; the fallback when the VARIANT cannot be converted, for example
// text that is no number, so a caller passes the value it wants to keep.
double VariantDouble(const VARIANT* v, double fallback) {
    zl::Variant c;
    return SUCCEEDED(VariantChangeType(c.put(), v, 0, VT_R8)) ? c.ptr()->dblVal : fallback;
}
// The same for a signed 32-bit whole number; a value the conversion cannot fit, or cannot read as
// a number, yields the fallback.
LONG VariantLong(const VARIANT* v, LONG fallback) {
    zl::Variant c;
    return SUCCEEDED(VariantChangeType(c.put(), v, 0, VT_I4)) ? c.ptr()->lVal : fallback;
}
// A route property as a whole number; 0 when it cannot be read, or when
// it is no number a LONG holds.
LONG PropertyLong(IXRoute* route, LONG id) {
    // Example: a stored 12.7 gives 12 and -3.9 gives -3, through WholeLong's truncation.
    double v = 0;
    LONG whole = 0;
    return SUCCEEDED(route->GetProperty(id, &v)) && WholeLong(v, &whole) ? whole : 0;
}
// The middle of two positions, the shorter way round in longitude.
void Midpoint(double lon1, double lat1, double lon2, double lat2, double* lon, double* lat) {
    // std::remainder brings the difference into -180..180, so half of it goes the short way: 170
    // and -170 differ by -340, the remainder is 20, and the middle is 170 + 10 = 180, which the
    // next line turns into -180.
    double mid = lon1 + std::remainder(lon2 - lon1, 360.0) / 2.0;
    if (mid >= 180.0) mid -= 360.0;
    if (mid < -180.0) mid += 360.0;
    *lon = mid;
    *lat = (lat1 + lat2) / 2.0;
}

}  // namespace

// The position of a point of the attached route or critical-points object; false in stored-route
// mode or when the read fails, so callers set a fallback position before calling.
bool ZelmarWPList::pointPosition(LONG index, double* lon, double* lat) {
    if (routeMode()) return SUCCEEDED(route_->GetPoint(index, lon, lat, nullptr, nullptr, nullptr, nullptr, nullptr));
    if (criticalMode()) return SUCCEEDED(objects_->GetObject(index, nullptr, lon, lat, nullptr, nullptr, nullptr, nullptr));
    return false;
}

// ---------------------------------------------------------------------------
// Painting: the new-point row and the last point's leg values show nothing.
int ZelmarWPList::paintCell(ToolkitEvent* e) {
    // Returning 1 means the cell was painted here with its background only; 0 leaves it to the
    // grid.
    if (!routeMode() && !criticalMode()) return 0;
    const int r = e->detail1, c = e->detail3, n = pointCount();
    // Rows are the n points followed by the new-point row, so row n is that row.
    bool empty = r == n;
    // Example: with 3 points, row 2 (the last point, which starts no leg) and row 3 (the new-point
    // row) show no speed, deviation, radius, rhumb-line, fuel or passage value.
    if (routeMode() && r >= n - 1) {
        for (int key : {wk_speed, wk_dev, wk_rad, wk_rl, wk_fuel, wk_vpt})
            if (c == col(key)) empty = true;
    }
    if (!empty) return 0;
    grid_->fillCellBackground(e);
    return 1;
}

// ---------------------------------------------------------------------------
// Edit start
void ZelmarWPList::prefillNewPointRow(int row, int latColumn, int lonColumn) {
    // The new point starts at the last point's position, or at the SetDefaultPoint position while
    // the grid holds only the new-point row; row - 1 is the last point because row is the
    // new-point row.
    double lon = defaultLon_, lat = defaultLat_;
    if (grid_->getRowCount() > 1) pointPosition(row - 1, &lon, &lat);
    if (latColumn >= 0) grid_->setCellDouble(latColumn, row, lat, 0);
    if (lonColumn >= 0) grid_->setCellDouble(lonColumn, row, lon, 0);
}

// Setting detail10 to 0 refuses the edit; the event is reported handled either way.
int ZelmarWPList::beginEdit(ToolkitEvent* e) {
    const int r = e->detail1, c = e->detail3, n = pointCount();
    auto refuse = [e] {
        e->detail10 = 0;
        return 1;
    };
    // The last point and the new-point row have no leg, so their speed and deviation cannot be
    // typed.
    if (routeMode() && r >= n - 1 && (c == col(wk_speed) || c == col(wk_dev))) return refuse();
    // On the new-point row only a coordinate can be typed, and both coordinates are filled in
    // first so that typing one leaves a sensible other.
    if ((routeMode() || criticalMode()) && r == n) {
        const int latColumn = routeMode() ? col(wk_lat) : cpCol(cc_LAT);
        const int lonColumn = routeMode() ? col(wk_lon) : cpCol(cc_LON);
        // A hidden coordinate column is -1, so the c < 0 test keeps a negative column from
        // matching it.
        if (c < 0 || (c != latColumn && c != lonColumn)) return refuse();
        prefillNewPointRow(r, latColumn, lonColumn);
    }
    // Passage and fuel are never typed; a press on the current cell cycles them (pressCell).
    if (routeMode() && (c == col(wk_vpt) || c == col(wk_fuel))) return refuse();
    // A distance-or-time value is edited as text with its own mask; a stored 0 whose flag box is
    // clear stands for a zero time, so it gets the time format.
    if (criticalMode() && c == cc_DTValue && r < n) {
        double dt = 0;
        objects_->GetObject(r, nullptr, nullptr, nullptr, nullptr, &dt, nullptr, nullptr);
        if (dt == 0 && grid_->getCellLong(cc_DTFlag, r) == 0) dt = kZeroTime;
        grid_->pendingValue().kind = toolkit::kCellText;
        grid_->pendingValue().text = formatDTEdit(dt);
        grid_->setColumnMask(c, dtEditMask(dt).c_str());
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Edit end
int ZelmarWPList::commitEdit(ToolkitEvent* e) {
    const int r = e->detail1, c = e->detail3, n = pointCount();
    // detail8 carries the edited value; without one nothing is written.
    auto* v = reinterpret_cast<VARIANT*>(e->detail8);
    if (!v) return 1;
    // Stored mode is tested first, as it shows no new-point row; then the new-point row (row n)
    // adds and any other row changes a point.
    if (storedMode()) commitStoredName(r, c, v, e);
    else if (routeMode() && r == n) commitNewPoint(c, v);
    else if (routeMode()) commitPoint(r, c, v);
    else if (criticalMode() && r == n) commitNewCriticalPoint(c, v);
    else if (criticalMode()) commitCriticalPoint(r, c, v);
    return 1;
}

// The new point is appended after the last one, at index pointCount().
void ZelmarWPList::commitNewPoint(int c, VARIANT* v) {
    const LONG index = pointCount();
    double lon = defaultLon_, lat = defaultLat_;
    if (index > 0) pointPosition(index - 1, &lon, &lat);
    // Only the typed coordinate replaces the start position; a value that does not convert keeps
    // it.
    if (c == col(wk_lat)) lat = VariantDouble(v, lat);
    if (c == col(wk_lon)) lon = VariantDouble(v, lon);
    // Radius, deviation and rhumb-line flag come from the route's defaults, 0 when unreadable; the
    // speed is the economic speed truncated to whole knots.
    const LONG radius = PropertyLong(route_.get(), xrp_DefaultRadius);
    const LONG dev = PropertyLong(route_.get(), xrp_DefaultDeviation);
    const LONG rhumb = PropertyLong(route_.get(), xrp_DefaultRhumbLine);
    const zl::Bstr name = zl::Bstr::FromAnsi(NoName());
    if (FAILED(route_->InsertPoint(index, lon, lat, dev, 0, radius, name.get()))) return;
    route_->PutSpeed(index, economicSpeedKnots());
    route_->PutRhumbLine(index, rhumb);
    route_->PutStopDuration(index, 0);
    // busy_ is set only around Notify, after the route has been refreshed with the new point.
    route_->Refresh();
    BusyScope busy(busy_);
    route_->Notify(xrc_PointChanged, index);
}

// Puts the cell's current value into the edit's VARIANT, so that a refused
// or failed write leaves the cell as the route has it.
void ZelmarWPList::restoreCell(int row, int column, VARIANT* v) {
    // Cleared first so that whatever the VARIANT held, such as a typed string, is released before
    // it is overwritten.
    VariantClear(v);
    // The column's cell kind chooses the VARIANT type; kinds other than text, bool and long are
    // read back as doubles.
    switch (grid_->getColumnKind(column)) {
        case toolkit::kCellText:
            v->vt = VT_BSTR;
            v->bstrVal = NewBstr(grid_->getCellText(column, row));
            break;
        case toolkit::kCellBool:
            v->vt = VT_BOOL;
            v->boolVal = grid_->getCellLong(column, row) ? VARIANT_TRUE : VARIANT_FALSE;
            break;
        case toolkit::kCellLong:
            v->vt = VT_I4;
            v->lVal = grid_->getCellLong(column, row);
            break;
        default:
            v->vt = VT_R8;
            v->dblVal = grid_->getCellDouble(column, row);
            break;
    }
}

void ZelmarWPList::commitPoint(int r, int c, VARIANT* v) {
    // S_FALSE means nothing was written: a negative speed, or a column with no write here, then
    // fails the S_OK test below and the cell is restored.
    HRESULT hr = S_FALSE;
    {
        BusyScope busy(busy_);
        RoutePoint p;
        // PutPoint writes every field at once, so the fields not edited come from this read.
        readPoint(r, &p, true);
        zl::Bstr name = std::move(p.name);
        if (c == col(wk_speed)) {
            // Speed 0 is a legal speed (a point the ship waits at); only a
            // negative one is refused.
            const LONG speed = VariantLong(v, -1);
            if (speed >= 0) {
                hr = route_->PutSpeed(r, speed);
                route_->Refresh();
            }
        } else if (c == col(wk_rl)) {
            // Any non-zero value is stored as 1; rhumb-line changes are announced as a route
            // change rather than a point change.
            hr = route_->PutRhumbLine(r, VariantLong(v, 0) != 0 ? 1 : 0);
            route_->Refresh();
            route_->Notify(xrc_RouteChanged, r);
        } else if (c == col(wk_lat) || c == col(wk_lon) || c == col(wk_rad) || c == col(wk_dev) ||
                   c == col(wk_name) || c == col(wk_stop)) {
            if (c == col(wk_lat)) p.lat = VariantDouble(v, p.lat);
            if (c == col(wk_lon)) p.lon = VariantDouble(v, p.lon);
            if (c == col(wk_rad)) p.radius = VariantLong(v, p.radius);
            if (c == col(wk_dev)) p.dev = VariantLong(v, p.dev);
            // A value that is not text leaves the name as read.
            if (c == col(wk_name) && v->vt == VT_BSTR) name = zl::Bstr(std::u16string_view(v->bstrVal ? v->bstrVal : u""));
            // The stop box sets and clears the point's stop flag.
            if (c == col(wk_stop)) p.flags = VariantLong(v, 0) != 0 ? (p.flags | kStopFlag) : (p.flags & ~kStopFlag);
            hr = route_->PutPoint(r, p.lon, p.lat, p.dev, p.flags, p.radius, name.get());
        }
        // Passage and fuel columns are never edited (beginEdit refuses them), and the rhumb-line
        // column has already notified.
        if (c != col(wk_rl) && c != col(wk_vpt) && c != col(wk_fuel)) route_->Notify(xrc_PointChanged, r);
    }
    // Any result other than S_OK, including S_FALSE, puts the grid's current value back into the
    // edit.
    if (hr != S_OK) restoreCell(r, c, v);
    // One point changes the legs to and from it, and the distances to go;
    // nothing else is measured again, however long the route.
    refreshLeg(r - 1);
    refreshLeg(r);
    updateDistancesToGo();
}

// A new critical point is added at the end with the typed coordinate, a key that is its index in
// decimal (the fourth point gets "3"), value 0, distance-or-time 0, an empty remark and the type
// "CP".
void ZelmarWPList::commitNewCriticalPoint(int c, VARIANT* v) {
    const LONG index = pointCount();
    double lon = defaultLon_, lat = defaultLat_;
    if (index > 0) pointPosition(index - 1, &lon, &lat);
    if (c == cc_LAT) lat = VariantDouble(v, lat);
    if (c == cc_LON) lon = VariantDouble(v, lon);
    StringBuffer key;
    key.format("%d", int(index));
    objects_->AddObject(zl::Bstr::FromAnsi(key.c_str()).get(), lon, lat, 0, 0.0, zl::Bstr(u"").get(),
                        zl::Bstr(u"CP").get());
}

// The row is read whole and written back whole with the one changed field, under busy_ for the
// list's own change.
void ZelmarWPList::commitCriticalPoint(int r, int c, VARIANT* v) {
    BusyScope busy(busy_);
    StringBuffer key;
    key.format("%d", r);
    double lon = 0, lat = 0, dt = 0;
    BSTR remark = nullptr;
    if (FAILED(objects_->GetObject(r, nullptr, &lon, &lat, nullptr, &dt, &remark, nullptr))) return;
    // Attached so the remark string read from the object is released when text goes out of scope
    // or is replaced.
    zl::Bstr text = zl::Bstr::Attach(remark);
    if (c == cc_LAT) lat = VariantDouble(v, lat);
    if (c == cc_LON) lon = VariantDouble(v, lon);
    if (c == cc_Remark && v->vt == VT_BSTR) text = zl::Bstr(std::u16string_view(v->bstrVal ? v->bstrVal : u""));
    bool parsed = true;
    // A stored 0 is a distance or a time by the flag the row shows.
    const double old = dt == 0 && grid_->getCellLong(cc_DTFlag, r) == 0 ? kZeroTime : dt;
    // The sign of the stored value carries its kind: positive or zero is a distance, negative a
    // time. Example: a time of -5 becomes the distance 5 when the box is set, and back to -5 when
    // it is cleared.
    if (c == cc_DTFlag) {
        const bool distance = VariantLong(v, 0) != 0;
        dt = distance ? std::fabs(dt) : -std::fabs(dt);
    } else if (c == cc_DTValue) {
        const std::string typed = v->vt == VT_BSTR ? zl::BstrToAnsi(v->bstrVal) : std::string();
        // The kind the row already had chooses the parser; text that does not parse writes
        // nothing.
        parsed = old >= 0 ? parseDTDistance(typed.c_str(), &dt) : parseDTTime(typed.c_str(), &dt);
    }
    if (!parsed) return;
    const HRESULT hr = objects_->PutObject(r, zl::Bstr::FromAnsi(key.c_str()).get(), lon, lat, 0, dt, text.get(),
                                           zl::Bstr(u"CP").get());
    // A zero whose flag box has just been cleared shows as a zero time, matching what beginEdit
    // would offer.
    const double shown = dt == 0 && c == cc_DTFlag && VariantLong(v, 0) == 0 ? kZeroTime : dt;
    if (c == cc_DTFlag) grid_->setCellText(cc_DTValue, r, formatDTValue(shown).c_str(), 0);
    // After a successful write the cell gets the formatted value instead of the typed text.
    if (c == cc_DTValue && SUCCEEDED(hr)) {
        VariantClear(v);
        v->vt = VT_BSTR;
        v->bstrVal = NewBstr(formatDTValue(dt == 0 && old < 0 ? kZeroTime : dt));
    }
}

void ZelmarWPList::commitStoredName(int r, int c, VARIANT* v, ToolkitEvent* e) {
    // Only column 1 (the name) is editable; detail10 stays 0, refusing the edit, unless both
    // writing the name and updating the record succeed.
    if (c != 1) return;
    BusyScope busy(busy_);
    e->detail10 = 0;
    if (records_.move(r) != S_OK) return;
    if (records_.putValueAt("Name", *v, true) == S_OK && records_.update() == S_OK) e->detail10 = 1;
    else if (records_.recordset) records_.recordset->CancelUpdate();  // no pending name left behind
}

// ---------------------------------------------------------------------------
// Passage and fuel
int ZelmarWPList::flagWord(LONG index) {
    // The point and the field are chosen through two properties before the value is read, so this
    // order is required. Bits 0-1 of the word hold passage and bits 2-3 fuel.
    double word = 0;
    route_->PutProperty(xrp_ExtraPoint, double(index));
    route_->PutProperty(xrp_ExtraField, double(xef_SafeStat));
    route_->GetProperty(xrp_ExtraValue, &word);
    // A word no LONG holds carries no passage or fuel.
    LONG whole = 0;
    return WholeLong(word, &whole) ? int(whole) : 0;
}

// Same selection order as flagWord; the whole word is written, so callers merge it with the bits
// they keep.
void ZelmarWPList::writeFlagWord(LONG index, int word) {
    route_->PutProperty(xrp_ExtraPoint, double(index));
    route_->PutProperty(xrp_ExtraField, double(xef_SafeStat));
    route_->PutProperty(xrp_ExtraValue, double(word));
}

// A code of 0 or more sets that code (two bits; 0 does nothing); a negative code steps to the next
// code from the one stored, and anything past 3 wraps to 1.
void ZelmarWPList::setFlagCell(int row, int code, bool passage) {
    const int column = col(passage ? wk_vpt : wk_fuel);
    if (!routeMode() || column < 0) return;
    const int shift = passage ? 0 : 2;
    if (code >= 0) {
        code &= 3;
        if (code == 0) return;
    } else {
        code = nextFlagCode((flagWord(row) >> shift) & 3);
    }
    if (code > 3) code = 1;
    grid_->setCellText(column, row, passage ? passageText(code) : fuelText(code), 0);
    const int word = flagWord(row);
    // Only this column's two bits change. Example: word 6 with fuel code 2: 6 & ~12 = 2, then 2 |
    // (2 << 2) = 10, and passage stays 2.
    writeFlagWord(row, (word & ~(3 << shift)) | (code << shift));
}

int ZelmarWPList::pressCell(ToolkitEvent* e) {
    const int r = e->detail1, c = e->detail3;
    // Only a press on the already current cell of a point row cycles a value; -1 leaves the press
    // to the grid.
    if (!routeMode() || r != grid_->getCurrentRow() || c != grid_->getCurrentColumn() || r >= pointCount()) return -1;
    if (c == col(wk_vpt)) setFlagCell(r, -1, true);
    else if (c == col(wk_fuel)) setFlagCell(r, -1, false);
    else return -1;
    return 1;
}

// ---------------------------------------------------------------------------
// Keys and point methods
void ZelmarWPList::insertKey() {
    // The new point goes in before the current row. On or before the first row it copies the first
    // point; on the new-point row it copies the last point and is appended; between two points it
    // takes their midpoint.
    const int rows = grid_->getRowCount();
    const int c = grid_->getCurrentRow();
    double lon = defaultLon_, lat = defaultLat_;
    if (rows > 1) {
        if (c <= 0) {
            pointPosition(0, &lon, &lat);
        } else if (c >= rows - 1) {
            pointPosition(rows - 2, &lon, &lat);
        } else {
            double lon1 = 0, lat1 = 0, lon2 = 0, lat2 = 0;
            pointPosition(c - 1, &lon1, &lat1);
            pointPosition(c, &lon2, &lat2);
            Midpoint(lon1, lat1, lon2, lat2, &lon, &lat);
        }
    }
    // A current row of -1 (nothing selected) inserts at the start.
    const LONG at = std::max(c, 0);
    const zl::Bstr name = zl::Bstr::FromAnsi(NoName());
    if (FAILED(route_->InsertPoint(at, lon, lat, PropertyLong(route_.get(), xrp_DefaultDeviation), 0,
                                   PropertyLong(route_.get(), xrp_DefaultRadius), name.get())))
        return;
    route_->PutSpeed(at, economicSpeedKnots());
    route_->PutStopDuration(at, 0);
    route_->PutRhumbLine(at, 0);
    route_->Refresh();
    // The row is added here directly, then the route is notified with busy_ set so the list does
    // not apply the same change a second time.
    onRouteChange(xrc_PointChanged, at);
    {
        BusyScope busy(busy_);
        route_->Notify(xrc_PointChanged, at);
    }
    grid_->selectCell(1, at, true);
}

HRESULT ZelmarWPList::deletePoint(LONG index) {
    // A grid with one row holds only the new-point row, so there is nothing to delete.
    if (!grid_ || grid_->getRowCount() <= 1 || storedMode() || (!routeMode() && !criticalMode())) return E_FAIL;
    // -1 means the current row, which must then be a point row, not the new-point row.
    if (index == -1) index = grid_->getCurrentRow();
    if (index < 0 || index >= pointCount()) return E_FAIL;
    if (routeMode()) route_->DeletePoint(index);
    else objects_->DeleteObject(index);
    // The selection stays at the deleted index, or at the grid's last row when the index is past
    // it.
    grid_->selectCell(grid_->getCurrentColumn(), std::min<int>(index, grid_->getRowCount() - 1), true);
    return S_OK;
}

// Swaps the current point with the one rows away: from row 2, Move(-1) swaps points 2 and 1.
HRESULT ZelmarWPList::movePoint(LONG rows) {
    if (!grid_ || grid_->getRowCount() <= 1 || storedMode() || (!routeMode() && !criticalMode())) return S_FALSE;
    const LONG current = grid_->getCurrentRow();
    const LONG t = current + rows;
    // Only the target must be a point row: a move of 0 swaps the point with
    // itself, and a current row that is no point fails at its read.
    if (current < 0 || t < 0 || t >= pointCount()) return S_FALSE;
    if (criticalMode()) {
        double lon[2], lat[2], dt[2];
        LONG value[2];
        // Owned: the first point's strings are freed also when the second
        // point cannot be read.
        zl::Bstr remark[2], type[2];
        for (int i = 0; i < 2; ++i) {
            // Both objects are read before either is written, so a failed read changes nothing;
            // the key is not passed, so each keeps its own.
            if (FAILED(objects_->GetObject(i ? t : current, nullptr, &lon[i], &lat[i], &value[i], &dt[i],
                                           remark[i].put(), type[i].put())))
                return S_FALSE;
        }
        for (int i = 0; i < 2; ++i)
            objects_->PutObject(i ? current : t, nullptr, lon[i], lat[i], value[i], dt[i], remark[i].get(),
                                type[i].get());
        onRouteChange(xrc_PointChanged, current);
        onRouteChange(xrc_PointChanged, t);
        grid_->selectCell(0, t, true);
        return S_OK;
    }
    // A route point is read whole, with speed, rhumb line and stop duration, so the swap carries
    // every field.
    RoutePoint p[2];
    LONG stop[2] = {};
    for (int i = 0; i < 2; ++i) {
        const LONG at = i ? t : current;
        if (!readPoint(at, &p[i], true) || FAILED(route_->GetStopDuration(at, &stop[i]))) return E_FAIL;
    }
    {
        BusyScope busy(busy_);
        for (int i = 0; i < 2; ++i) {
            const LONG to = i ? current : t;
            route_->PutPoint(to, p[i].lon, p[i].lat, p[i].dev, p[i].flags, p[i].radius, p[i].name.get());
            route_->PutSpeed(to, p[i].speed);
            route_->PutRhumbLine(to, p[i].rhumb);
            route_->PutStopDuration(to, stop[i]);
        }
        route_->Refresh();
    }
    // The two rows are rebuilt directly; the names are then set from the swapped points, an empty
    // one shown as the no-name text.
    onRouteChange(xrc_PointChanged, current);
    onRouteChange(xrc_PointChanged, t);
    for (int i = 0; i < 2; ++i) {
        const LONG at = i ? t : current;
        if (col(wk_name) >= 0) {
            const std::string name = zl::BstrToAnsi(p[1 - i].name.get());
            grid_->setCellText(col(wk_name), at, name.empty() ? NoName() : name.c_str(), 0);
        }
    }
    {
        // The route is notified with busy_ set, as the rows are already up to date.
        BusyScope busy(busy_);
        route_->Notify(xrc_PointChanged, current);
        route_->Notify(xrc_PointChanged, t);
    }
    grid_->selectCell(grid_->getCurrentColumn(), t, true);
    return S_OK;
}

HRESULT ZelmarWPList::setOnEveryPoint(double value, PointWriter write) {
    // The rhumb-line writer is told apart by its member pointer; its value is only 0 or 1.
    const bool rhumb = write == &ZelmarWPList::writeRhumbLine;
    // A whole-route value must be positive and fit its column; a speed
    // below one knot is stored as 0 knots, which the schedule and the leg
    // times accept.
    LONG whole = 0;
    // Other values are truncated to whole numbers: 12.9 gives 12, and 0.5 gives a speed of 0
    // knots. Zero, negative and NaN values are refused before the grid or route is checked.
    if (!rhumb && (!(value > 0) || !WholeLong(value, &whole))) return E_INVALIDARG;
    if (rhumb) whole = value != 0 ? 1 : 0;
    if (!grid_) return E_ACCESSDENIED;
    if (!route_) return E_NOINTERFACE;
    const toolkit::base::TextLookupScope texts;
    // Redrawing is off while every point is written, and the legs and distances to go are measured
    // once after the loop rather than for each point.
    body_->setRedraw(0);
    const int n = pointCount();
    for (int i = 0; i < n; ++i) (this->*write)(i, whole);
    updateAllLegs();
    updateDistancesToGo();
    if (rhumb || write == &ZelmarWPList::writeSpeed) route_->Refresh();
    if (n > 0) {
        // Reselecting the current cell brings it back into view after the rows changed.
        grid_->selectCell(grid_->getCurrentColumn(), grid_->getCurrentRow(), true);
        grid_->ensureVisible(grid_->getCurrentColumn(), grid_->getCurrentRow());
    }
    body_->setRedraw(1);
    return S_OK;
}

// Notifies for each point without busy_, so the list's route-change handling sees each speed
// change.
void ZelmarWPList::writeSpeed(int i, LONG s) {
    if (col(wk_speed) >= 0) grid_->setCellLong(col(wk_speed), i, s, 0);
    route_->PutSpeed(i, s);
    route_->Notify(xrc_PointChanged, i);
}

void ZelmarWPList::writeRadius(int i, LONG radius) {
    // PutPoint takes the whole point, so it is read first and only the radius replaced.
    RoutePoint p;
    readPoint(i, &p, true);
    p.radius = radius;
    if (col(wk_rad) >= 0) grid_->setCellLong(col(wk_rad), i, p.radius, 0);
    route_->PutPoint(i, p.lon, p.lat, p.dev, p.flags, p.radius, p.name.get());
}

void ZelmarWPList::writeDeviation(int i, LONG dev) {
    RoutePoint p;
    readPoint(i, &p, true);
    p.dev = dev;
    if (col(wk_dev) >= 0) grid_->setCellLong(col(wk_dev), i, p.dev, 0);
    route_->PutPoint(i, p.lon, p.lat, p.dev, p.flags, p.radius, p.name.get());
}

void ZelmarWPList::writeRhumbLine(int i, LONG value) {
    // No refresh here; setOnEveryPoint refreshes the route once after all points.
    const LONG f = value != 0 ? 1 : 0;
    if (col(wk_rl) >= 0) grid_->setCellLong(col(wk_rl), i, f, 0);
    route_->PutRhumbLine(i, f);
}

// ---------------------------------------------------------------------------
// Stored-route mode
HRESULT ZelmarWPList::attachRecordset(IUnknown* records) {
    // Before the grid exists only the records are attached; the columns and rows are built once
    // the grid is there.
    if (!records) return E_INVALIDARG;
    if (!grid_) return records_.attach(records) ? S_OK : E_ACCESSDENIED;
    const toolkit::base::TextLookupScope texts;
    body_->setRedraw(0);
    detach();
    // A recordset that cannot be attached still returns S_OK, with no columns built.
    if (!records_.attach(records)) {
        body_->setRedraw(1);
        return S_OK;
    }
    grid_->removeColumn(-1);
    shownColumns_ = 0;
    cpShown_ = 0;
    grid_->addColumnAndRefresh("WP", LookupText(kWPListSection, 2, "WP"), toolkit::kCellLong, 4, nullptr, 0);
    grid_->addColumnAndRefresh("Name", LookupText(kWPListSection, 3, "Name"), toolkit::kCellText, 1, "", 1);
    const LONG n = records_.recordCount();
    // Each record k becomes row k with its one-based number k + 1 and its name; the first record
    // that cannot be reached ends the list.
    for (LONG k = 0; k < n; ++k) {
        if (records_.move(k) != S_OK) break;
        grid_->insertRowLong(0, k, k + 1, 0);
        zl::Variant name;
        records_.getValueAt("Name", name.put());
        const std::string text = name.vt() == VT_BSTR ? zl::BstrToAnsi(name.ptr()->bstrVal) : std::string();
        grid_->setCellText(1, k, text.empty() ? NoName() : text.c_str(), 0);
    }
    layoutColumns();
    body_->setRedraw(1);
    grid_->repaint();
    return S_OK;
}

HRESULT ZelmarWPList::storedLength(LONG start, LONG end, double* len, double* days) {
    // Without a stored route the call fails: E_NOINTERFACE for a length request, OLE_E_BLANK for a
    // time request.
    if (len) *len = 0.0;
    if (!storedMode()) return len ? E_NOINTERFACE : OLE_E_BLANK;
    const LONG n = records_.recordCount();
    // -1 as the end means every record from the start onwards.
    if (end == -1) end = n;
    double total = 0.0, seconds = 0.0;
    bool havePrevious = false;
    GeoPoint previous{0, 0};
    for (LONG k = 0; k < n; ++k) {
        // Records start to end inclusive are used, and a leg is measured between each two of them
        // that follow each other. Example: start 1, end 3 gives legs 1 to 2 and 2 to 3.
        if (records_.move(k) != S_OK || k > end) break;
        if (k < start) continue;
        zl::Variant lat, lon, speed, stop;
        records_.getValueAt("Lat", lat.put());
        records_.getValueAt("Lon", lon.put());
        double dLat = 0, dLon = 0;
        VarToDouble(*lat.ptr(), &dLat);
        VarToDouble(*lon.ptr(), &dLon);
        const GeoPoint here{deg2nrm(dLat), deg2nrm(dLon)};
        if (havePrevious) {
            double nm = 0;
            InvPosComputation(&previous, &here, &nm, nullptr, 0);
            total += nm;
            if (days) {
                LONG knots = 0, pause = 0;
                // A leg's speed and stop duration are read from the record it arrives at, so the
                // start record's stop is not counted.
                records_.getValueAt("Speed", speed.put());
                records_.getValueAt("StopDuration", stop.put());
                VarToLong(*speed.ptr(), &knots);
                VarToLong(*stop.ptr(), &pause);
                // A leg at speed 0 takes no time (as in the schedule).
                seconds += (knots > 0 ? nm * 3600.0 / knots : 0.0) + pause;
            }
        }
        previous = here;
        havePrevious = true;
    }
    if (len) *len = total;
    if (days) *days = seconds / kSecondsPerDay;
    return S_OK;
}

// Reads the recordset's current record, which PutAttribute with id 1 moves to; id 0 is the record
// count.
HRESULT ZelmarWPList::GetAttribute(LONG id, VARIANT* value) {
    if (!value) return E_INVALIDARG;
    VariantInit(value);
    static const char* const kFields[] = {nullptr, nullptr, "IndexWP", "Name", "Speed", "StopDuration",
                                          "Lon", "Lat", "RhumbLine", nullptr, "Dev"};
    if (id == 0) {
        VariantInit(value);
        value->vt = VT_I4;
        value->lVal = records_.recordCount();
        return S_OK;
    }
    // Ids 9 and 11 are the passage bits 0-1 and the fuel bits 2-3 of the record's SafeStat word.
    // Example: a word of 6 gives 2 for id 9 and 1 for id 11.
    if (id == 9 || id == 11) {
        zl::Variant word, converted;
        HRESULT hr = records_.getValueAt("SafeStat", word.put());
        if (FAILED(hr)) return hr;
        hr = VariantChangeType(converted.put(), word.ptr(), 0, VT_I4);
        if (FAILED(hr)) return hr;
        VariantInit(value);
        value->vt = VT_I4;
        value->lVal = id == 9 ? (converted.ptr()->lVal & 3) : ((converted.ptr()->lVal >> 2) & 3);
        return S_OK;
    }
    // Ids 2 to 8 and 10 name a record field; ids 0 to 1, 9 and 11 are dealt with above or refused,
    // and so is any id outside this range.
    if (id < 2 || id > 10 || !kFields[id]) return E_INVALIDARG;
    return records_.getValueAt(kFields[id], value);
}

}  // namespace routes::wplist
