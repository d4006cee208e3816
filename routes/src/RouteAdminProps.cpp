// The route administrator's property members, the exchange file members,
// voyages and route views, and the display and cut of routes.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "LegCrossing.h"
#include "routes/RouteAdminRecords.h"
#include "RouteExchange.h"
#include "geokit/geokit.h"
#include "interfaces/geoprojection.h"
#include "platform/codepage.h"
#include "platform/comrt.h"
#include "platform/messages.h"
#include "platform/oleauto.h"
#include "platform/owners.h"

namespace routes {
namespace {

// A VARIANT of type exactly VT_BSTR.
bool IsString(const VARIANT& v) { return v.vt == VT_BSTR; }

// Converts in place to VT_I4 as the property members do.
bool ToLongInPlace(VARIANT& v, LONG* out) {
    // On success v holds the VT_I4 value, and its old contents are freed when old goes out of
    // scope. On failure v is left untouched.
    zl::Variant c;
    if (FAILED(VariantChangeType(c.ptr(), &v, 0, VT_I4))) return false;
    zl::Variant old = zl::Variant::Attach(v);
    v = c.Detach();
    *out = v.lVal;
    return true;
}

bool ToText(const VARIANT& v, std::u16string* out) {
    zl::Variant c;
    // The conversion works on a copy, so the argument itself is not changed.
    if (FAILED(VariantChangeType(c.ptr(), &v, 0, VT_BSTR))) return false;
    *out = FromBstr(c.ptr()->bstrVal);
    return true;
}

// The exchange keys of the administrator's section import: every row of
// the waypoint map, a missing whole number reading as 50.
constexpr LONG kSectionDefaults[kWayPointFieldCount] = {50, 50, 50, 50, 50, 50, 50, 50,
                                                        50, 50, 50, 50, 50, 50, 50, 50};
// This bundles both field maps and the defaults above for store_.importSectionPoints.
constexpr SectionKeys kSectionKeys{WayPointFieldMap, kWayPointFieldCount, kSectionDefaults, CriticalPointFieldMap,
                                   kCriticalPointFieldCount};

// The array of a coordinate argument: VT_ARRAY directly or by reference, or
// a VARIANT by reference that holds one.
SAFEARRAY* CoordinateArray(const VARIANT& v) {
    // For an array, VT_BYREF means pparray points at the array pointer. A VARIANT reference is
    // followed one level and then read again by this function.
    if (v.vt & VT_ARRAY) return (v.vt & VT_BYREF) ? (v.pparray ? *v.pparray : nullptr) : v.parray;
    if (v.vt == (VT_VARIANT | VT_BYREF) && v.pvarVal && (v.pvarVal->vt & VT_ARRAY)) return CoordinateArray(*v.pvarVal);
    return nullptr;
}

LONG Elements(SAFEARRAY* sa) {
    // Only one-dimensional arrays count; anything else gives -1. Bounds 1..4 give 4, and an empty
    // array (bounds 0..-1) gives 0.
    LONG lo = 0, hi = -1;
    if (!sa || SafeArrayGetDim(sa) != 1 || FAILED(SafeArrayGetLBound(sa, 1, &lo)) ||
        FAILED(SafeArrayGetUBound(sa, 1, &hi)))
        return -1;
    return hi - lo + 1;
}

bool IsNumber(VARTYPE vt) {
    // Strings, dates and booleans are refused here even though VariantChangeType could turn them
    // into doubles.
    switch (vt) {
        case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4: case VT_UI4: case VT_I8: case VT_UI8:
        case VT_INT: case VT_UINT: case VT_R4: case VT_R8: case VT_CY: case VT_DECIMAL: return true;
        default: return false;
    }
}

// The coordinates of a one-dimensional array of doubles, or of VARIANTs each
// holding a number (a script's Array(10.0, 54.0, ...)).  E_INVALIDARG for an
// array of anything else, E_FAIL when it cannot be locked.
HRESULT ReadCoordinates(SAFEARRAY* sa, std::vector<double>* out) {
    const LONG count = Elements(sa);
    VARTYPE vt = VT_EMPTY;
    if (count < 0 || FAILED(SafeArrayGetVartype(sa, &vt))) return E_INVALIDARG;
    // An array of any other element type is refused, not converted. For example, an array of VT_I4
    // is E_INVALIDARG.
    if (vt != VT_R8 && vt != VT_VARIANT) return E_INVALIDARG;
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(sa, &data))) return E_FAIL;
    HRESULT hr = S_OK;
    out->assign(size_t(count), 0.0);
    for (LONG i = 0; i < count && SUCCEEDED(hr); ++i) {
        if (vt == VT_R8) {
            (*out)[size_t(i)] = static_cast<const double*>(data)[i];
            continue;
        }
        const VARIANT* e = &static_cast<const VARIANT*>(data)[i];
        // An element that is itself a VARIANT reference is followed once.
        if (e->vt == (VT_VARIANT | VT_BYREF) && e->pvarVal) e = e->pvarVal;
        zl::Variant number;
        if (!IsNumber(VARTYPE(e->vt & ~VT_BYREF)) ||
            FAILED(VariantChangeType(number.put(), e, 0, VT_R8))) {
            hr = E_INVALIDARG;
            break;
        }
        (*out)[size_t(i)] = number.ptr()->dblVal;
    }
    SafeArrayUnaccessData(sa);
    // On failure out is emptied, so a caller never sees a partly read list.
    if (FAILED(hr)) out->clear();
    return hr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Exchange file

HRESULT RouteAdmin::Export(BSTR RouteName, BSTR FileName) {
    // Refresh runs first so a route created elsewhere can be found. findRoute leaves the recordset
    // on the record that readId reads.
    Refresh();
    if (findRoute(FromBstr(RouteName)) != S_OK) return E_INVALIDARG;
    LONG id;
    if (FAILED(readId(&id))) return E_INVALIDARG;
    std::vector<ExchangeEntry> entries;
    const HRESULT hr = BuildExchangeSection(routes_, connection_, id, &entries);
    if (FAILED(hr)) return hr;
    // Both the file path and the route name are converted to the ANSI code page for the exchange
    // file.
    return WriteExchangeSection(zl::BstrPathToAnsi(FileName), Utf16ToAnsi(FromBstr(RouteName)), entries);
}

HRESULT RouteAdmin::Import(BSTR RouteName, BSTR EntryName, BSTR FileName, LONG bIndirect, VARIANT* retVal) {
    const std::string file = zl::BstrPathToAnsi(FileName);
    // When the route name or the entry name is missing, the file's sections are listed into retVal
    // instead of imported.
    if (!RouteName || !EntryName) return ListExchangeSections(file, retVal);
    return importSection(FromBstr(RouteName), Utf16ToAnsi(FromBstr(EntryName)), file, bIndirect);
}

HRESULT RouteAdmin::importSection(const std::u16string& routeName, const std::string& entry, const std::string& file,
                                  LONG bIndirect) {
    ExchangeSection s;
    if (const HRESULT loaded = s.load(file, entry); FAILED(loaded)) return loaded;
    // A section needs a non-empty first point (Lat1, Lon1) and valid coordinates before the name
    // is even checked.
    if (!s.nonEmpty("Lat1") || !s.nonEmpty("Lon1") || !ExchangeCoordinatesValid(s)) return E_INVALIDARG;
    if (const HRESULT bad = RouteNameProblem(routeName); bad != S_OK) return bad;
    Refresh();
    if (findRoute(routeName) == S_OK) return E_ROUTE_EXISTS;
    std::u16string from = AnsiToUtf16(s.text("FromPort")), to = AnsiToUtf16(s.text("ToPort"));
    const std::u16string period = AnsiToUtf16(s.text("Period"));
    const double departure = s.real("Departure");
    const LONG ellipsoid = s.integer("Ellipsoid", 0);
    // An indirect import swaps the ports here, and importSectionPoints receives the same flag for
    // the points.
    if (bIndirect) std::swap(from, to);
    // The whole import is one transaction: a failure leaves nothing behind.
    RouteTransaction tx(connection_);
    HRESULT hr = tx.begin();
    if (FAILED(hr)) return DatabaseRefusal(hr);
    hr = E_FAIL;
    // storeRouteRecord returns -1 when the record was not written; hr then stays E_FAIL.
    const LONG id = records().storeRouteRecord(routeName, &from, &to, departure, ellipsoid, &period);
    if (id != -1) {
        hr = store_.importSectionPoints(s, id, bIndirect != 0, kSectionKeys);
    }
    if (SUCCEEDED(hr)) hr = tx.commit();
    // Any failure rolls back and refreshes. The result is E_FAIL when the record itself failed,
    // otherwise the code from the points or the commit.
    if (FAILED(hr)) {
        tx.rollback();
        Refresh();
        return id == -1 ? E_FAIL : hr;
    }
    Refresh();
    fire(raa_CreateRoute, routeName);
    return S_OK;
}

HRESULT RouteAdmin::Import3(VARIANT FileName, VARIANT RouteName) {
    if (!IsString(RouteName)) return E_INVALIDARG;
    const std::u16string name = FromBstr(RouteName.bstrVal);
    if (const HRESULT bad = RouteNameProblem(name); bad != S_OK) return bad;
    Refresh();
    if (findRoute(name) == S_OK) return E_ROUTE_EXISTS;
    // direct means FileName holds an array, by value or by reference. referenced means a VARIANT
    // reference that holds one. Anything else returns S_OK with nothing created.
    const bool direct = (FileName.vt & VT_ARRAY) != 0;
    const bool referenced =
        FileName.vt == (VT_VARIANT | VT_BYREF) && FileName.pvarVal && (FileName.pvarVal->vt & VT_ARRAY);
    if (!direct && !referenced) return S_OK;
    std::vector<double> d;
    // Coordinates that cannot be read are refused before anything is made,
    // rather than made into a route without its points.
    if (HRESULT hr = ReadCoordinates(CoordinateArray(FileName), &d); FAILED(hr)) return hr;
    // The record is written with no ports, departure 0 and ellipsoid 0, and no transaction
    // surrounds it.
    const LONG id = records().storeRouteRecord(name, nullptr, nullptr, 0.0, 0, nullptr);
    if (id == -1) return E_FAIL;
    RouteRecordsetWrapper rs;
    HRESULT hr = store_.openWayPointsForAppend(id, &rs);
    if (FAILED(hr)) return hr;
    // The doubles are read as longitude, latitude pairs. [10.0, 54.0, 11.0, 55.0] makes two
    // points, lon 10/lat 54 and lon 11/lat 55; an odd last value is ignored. An empty array given
    // by reference keeps the record and returns S_FALSE.
    const LONG pairs = LONG(d.size() / 2);
    if (referenced && pairs == 0) return S_FALSE;
    // The array given directly writes the point's own columns only; given
    // by reference, the further fields too (as 0).
    const LONG columns = direct ? LONG(wpf_DraughtLimit) : kWayPointFieldCount;
    for (LONG k = 0; k < pairs; ++k) {
        const double a = d[size_t(2 * k)], b = d[size_t(2 * k + 1)];
        // Every field starts at 0.0. The point's own fields then take the coordinates and the
        // administrator's defaults.
        VariantArray v(kWayPointFieldCount);
        for (int r = 0; r < kWayPointFieldCount; ++r) v[size_t(r)] = MakeR8(0.0);
        v[wpf_Lat] = MakeR8(b);
        v[wpf_Lon] = MakeR8(a);
        v[wpf_Pass] = MakeI4(0);
        v[wpf_Rturn] = MakeR8(defaultRadius_);
        v[wpf_Dev] = MakeR8(defaultDeviation_);
        v[wpf_Name] = MakeBstr(std::u16string());
        v[wpf_Speed] = MakeR8(defaultSpeed_);
        v[wpf_RhumbLine] = MakeI4(defaultRhumbLine_);
        v[wpf_StopDuration] = MakeI4(0);
        // The first point that fails to store cancels its pending row and ends the loop. Points
        // already stored remain, and the result is still S_OK.
        if (storeRecordByMap(v.data(), id, k, &rs, WayPointFieldMap, columns) != S_OK) {
            if (rs.get()) rs.get()->CancelUpdate();
            break;
        }
    }
    Refresh();
    fire(raa_CreateRoute, name);
    return S_OK;
}

// ---------------------------------------------------------------------------
// Properties

HRESULT RouteAdmin::SetDefaultProperty(double DefRad, double DefDev, double) {
    // The third argument is ignored. Radius and deviation go to the defaults and to each loaded
    // route object.
    defaultRadius_ = DefRad;
    defaultDeviation_ = DefDev;
    std::vector<IXCanvas*> redrawn;
    for (auto& r : loaded_) {
        if (!r.route) continue;
        r.route->PutProperty(xrp_DefaultRadius, DefRad);
        r.route->PutProperty(xrp_DefaultDeviation, DefDev);
        bool seen = false;
        // Each canvas is redrawn once, however many loaded routes share it; three routes on two
        // canvases cause two redraws. A null canvas is recorded too, and redrawCanvas ignores it.
        for (IXCanvas* c : redrawn) seen |= c == r.canvas.get();
        if (!seen) {
            redrawn.push_back(r.canvas.get());
            redrawCanvas(r.canvas.get());
        }
    }
    return S_OK;
}

HRESULT RouteAdmin::locateRecord(const VARIANT& parameter, bool notFoundIsFalse) {
    HRESULT hr;
    // A string locates the record by name. Anything that converts to a whole number moves to that
    // row through routes_.move. Not found gives S_FALSE or E_INVALIDARG, as notFoundIsFalse
    // chooses.
    if (IsString(parameter)) {
        hr = findRoute(FromBstr(parameter.bstrVal));
    } else {
        LONG n;
        if (!VarToLong(parameter, &n)) return E_INVALIDARG;
        hr = routes_.move(n);
    }
    if (hr == S_FALSE) return notFoundIsFalse ? S_FALSE : E_INVALIDARG;
    return hr;
}

HRESULT RouteAdmin::getRouteInfoArray(const VARIANT& parameter, VARIANT* retVal) {
    HRESULT hr = locateRecord(parameter, false);
    if (hr != S_OK) return hr;
    // The array holds one VARIANT per RouteFieldMap column; a column that cannot be read is left
    // empty.
    zl::SafeArray sa = zl::SafeArray::Attach(SafeArrayCreateVector(VT_VARIANT, 0, kRouteFieldCount));
    if (!sa.get()) return E_FAIL;
    VARIANT* e = nullptr;
    SafeArrayAccessData(sa.get(), reinterpret_cast<void**>(&e));
    for (int i = 0; i < kRouteFieldCount; ++i)
        if (FAILED(routes_.getValueAt(RouteFieldMap[i].columnName, &e[i]))) VariantInit(&e[i]);
    // Element 0 must be the name as a string; otherwise the array is dropped and E_INVALIDARG
    // returned.
    const bool named = e[0].vt == VT_BSTR;
    SafeArrayUnaccessData(sa.get());
    if (!named) return E_INVALIDARG;
    retVal->vt = VT_ARRAY | VT_VARIANT;
    retVal->parray = sa.Detach();
    return S_OK;
}

HRESULT RouteAdmin::putRouteInfoArray(const VARIANT& parameter, const VARIANT& value) {
    if (value.vt != (VT_ARRAY | VT_VARIANT)) return E_INVALIDARG;
    HRESULT hr = locateRecord(parameter, true);
    if (hr != S_OK) return hr;
    zl::Variant oldName;
    routes_.getValueAt("NameRoute", oldName.put());
    // At most kRouteFieldCount elements are written. A shorter array leaves the remaining columns
    // unchanged, and an element whose type differs from its map entry is skipped.
    const LONG n = std::min<LONG>(Elements(value.parray), kRouteFieldCount);
    VARIANT* e = nullptr;
    if (n > 0 && FAILED(SafeArrayAccessData(value.parray, reinterpret_cast<void**>(&e)))) return E_INVALIDARG;
    for (LONG i = 0; i < n; ++i) {
        if (e[i].vt != RouteFieldMap[i].valueType) continue;
        // The name and the ports are texts of the code page.
        if (e[i].vt == VT_BSTR) {
            const std::u16string_view text = zl::BstrView(e[i].bstrVal);
            // Element 0 is the route name and is checked by RouteNameProblem; other strings go
            // through StoredNameProblem.
            hr = i == 0 ? RouteNameProblem(text) : StoredNameProblem(text);
            if (hr != S_OK) break;
        }
        hr = routes_.putValueAt(RouteFieldMap[i].columnName, e[i], false);
        if (FAILED(hr)) break;
    }
    if (e) SafeArrayUnaccessData(value.parray);
    if (FAILED(hr)) {
        if (routes_.get()) routes_.get()->CancelUpdate();
        return hr;
    }
    hr = routes_.update();
    if (FAILED(hr)) {
        if (routes_.get()) routes_.get()->CancelUpdate();
        // A refused name is one another route holds.
        return hr == DB_E_INTEGRITYVIOLATION ? E_ROUTE_EXISTS : hr;
    }
    zl::Variant newName;
    routes_.getValueAt("NameRoute", newName.put());
    // Listeners are told only when the names read before and after are both strings, and they are
    // told even when the name did not change.
    if (oldName.vt() == VT_BSTR && newName.vt() == VT_BSTR && events_)
        events_->RouteInfoChanged(FromBstr(oldName.ptr()->bstrVal), FromBstr(newName.ptr()->bstrVal));
    return S_OK;
}

HRESULT RouteAdmin::routeObjectFromDatabase(const VARIANT& parameter, VARIANT* retVal) {
    if (!IsString(parameter)) return E_INVALIDARG;
    ComPtr<IUnknown> unk;
    // The points are read from get_RouteRecordset with 0 as its second argument.
    if (FAILED(get_RouteRecordset(parameter.bstrVal, 0, unk.put())) || !unk) return E_INVALIDARG;
    RouteRecordsetWrapper rs(unk.get());
    ComPtr<IXRoute> route;
    HRESULT hr = CreateRouteObject(CLSID_XRoute, &route);
    if (FAILED(hr)) return hr;
    route->PutProperty(xrp_OptionValue, optionValue_);
    hr = route->Attach(parameter.bstrVal, nullptr);
    if (FAILED(hr)) return hr;
    route->PutProperty(xrp_Reserved5, 1.0);
    route->PutProperty(xrp_DefaultRadius, defaultRadius_);
    route->PutProperty(xrp_DefaultDeviation, defaultDeviation_);
    route->PutProperty(xrp_Reserved7, 0.0);
    // A point that cannot be read ends the points; the route is given as read.
    RouteStore::loadWayPointsFrom(route.get(), &rs, pointRules());
    // The new object is not on any canvas, and the caller receives the reference the ComPtr held.
    retVal->vt = VT_UNKNOWN;
    retVal->punkVal = route.Detach();
    return S_OK;
}

HRESULT RouteAdmin::get_Property(LONG Property, VARIANT Parameter, VARIANT* retVal) {
    if (!retVal) return E_INVALIDARG;
    // retVal is emptied first, so a property with nothing to give (no canvas, an unknown Property)
    // returns S_OK with VT_EMPTY.
    VariantInit(retVal);
    switch (Property) {
        case rap_Canvas:
            if (canvas_) {
                canvas_->QueryInterface(IUnknown::iid, reinterpret_cast<void**>(&retVal->punkVal));
                retVal->vt = VT_UNKNOWN;
            }
            return S_OK;
        case rap_IXRoute: return routeObjectFromDatabase(Parameter, retVal);
        case rap_RouteName: {
            LONG n;
            // Parameter, a by-value copy converted in place, is a row position; the name returned
            // is the one at that row.
            if (!ToLongInPlace(Parameter, &n) || routes_.move(n) != S_OK) return E_INVALIDARG;
            return routes_.getValueAt("NameRoute", retVal);
        }
        case rap_Locate: {
            LONG xy;
            if (!ToLongInPlace(Parameter, &xy)) return E_INVALIDARG;
            // The point comes packed in one whole number: the low 16 bits are x and the high 16
            // bits are y, each signed. For example, 0x0014FFF6 gives x = -10 and y = 20.
            const LONG x = int16_t(xy & 0xFFFF), y = int16_t((xy >> 16) & 0xFFFF);
            for (auto& r : loaded_) {
                if (!r.route) continue;
                LONG hit = 0;
                // The first loaded route whose hit test reports 0x400 gives its name. No hit
                // returns ERROR_FILE_NOT_FOUND.
                if (SUCCEEDED(r.route->HitTest(0, x, y, 0, &hit)) && hit == 0x400) {
                    *retVal = MakeBstr(r.name);
                    return S_OK;
                }
            }
            return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        }
        case rap_ConnectionString: *retVal = MakeBstr(connectionString_); return S_OK;
        case rap_ToolMode: return VariantCopy(retVal, toolMode_.ptr());
        case rap_IsExist: {
            std::u16string name;
            if (!ToText(Parameter, &name) || name.empty()) return E_INVALIDARG;
            // The recordset is moved to -1 before the search. A found route gives its
            // currentRecord number; a missing one gives 0 with S_FALSE.
            routes_.move(-1);
            if (findRoute(name) != S_OK) {
                *retVal = MakeI4(0);
                return S_FALSE;
            }
            *retVal = MakeI4(routes_.currentRecord());
            return S_OK;
        }
        case rap_RouteInfo: return getRouteInfoArray(Parameter, retVal);
        default: return S_OK;
    }
}

HRESULT RouteAdmin::put_Property(LONG Property, VARIANT Parameter, VARIANT Value) {
    switch (Property) {
        case rap_Ort: {
            LONG v;
            if (!ToLongInPlace(Value, &v)) return E_INVALIDARG;
            // The value becomes the rhumb-line default for routes made or imported afterwards;
            // objects already loaded keep theirs.
            defaultRhumbLine_ = v;
            return S_OK;
        }
        case rap_Canvas:
            // Only a VT_UNKNOWN value replaces the canvas, and a null one clears it. Any other
            // type leaves the canvas as it was.
            if (Value.vt == VT_UNKNOWN) {
                canvas_.reset();
                if (Value.punkVal) Value.punkVal->QueryInterface(IXCanvas::iid, canvas_.put_void());
            }
            return S_OK;
        case rap_IXRoute: {
            // The object as a script holds it too: a dispatch pointer.
            const bool object = Parameter.vt == VT_UNKNOWN || Parameter.vt == VT_DISPATCH;
            // A Parameter that is not an object passes a null object to storeRouteObject.
            return records().storeRouteObject(object ? Parameter.punkVal : nullptr, &Value);
        }
        case rap_ShowRoute:
            if (!IsString(Parameter)) return E_INVALIDARG;
            return showRoute(FromBstr(Parameter.bstrVal));
        case rap_HideRoute:
            if (!IsString(Parameter)) return E_INVALIDARG;
            return hideRoute(FromBstr(Parameter.bstrVal));
        case rap_SetRoute: {
            LONG row;
            // row indexes loaded_. Only the route object is replaced, and only when the value has
            // IXRoute.
            if (!ToLongInPlace(Parameter, &row) || row < 0 || size_t(row) >= loaded_.size()) return E_INVALIDARG;
            if (Value.vt != VT_UNKNOWN || !Value.punkVal) return E_INVALIDARG;
            ComPtr<IXRoute> r;
            Value.punkVal->QueryInterface(IXRoute::iid, r.put_void());
            if (r) loaded_[size_t(row)].route = r;
            return S_OK;
        }
        case rap_Ellipsoid: {
            if (!IsString(Parameter)) return E_INVALIDARG;
            LONG v;
            if (!ToLongInPlace(Value, &v)) return E_INVALIDARG;
            if (findRoute(FromBstr(Parameter.bstrVal)) != S_OK) return E_INVALIDARG;
            // A write or update that fails cancels the pending change before returning
            // E_INVALIDARG.
            if (routes_.putValueAt("Ellipsoid", MakeI4(v), false) != S_OK || routes_.update() != S_OK) {
                if (routes_.get()) routes_.get()->CancelUpdate();
                return E_INVALIDARG;
            }
            return S_OK;
        }
        case rap_ShowRoutes: return showRoutes(Parameter, Value);
        case rap_Refresh: Refresh(); return S_OK;
        case rap_ConnectionString: {
            std::u16string text;
            if (!ToText(Parameter, &text)) return E_INVALIDARG;
            // Initialize rebuilds the connection from connectionSetting_ on its next call by
            // appending the database path. Until then connectionString_ holds the bare text.
            connectionSetting_ = text;
            connectionString_ = text;
            return S_OK;
        }
        case rap_ToolMode: {
            zl::Variant b;
            if (FAILED(VariantChangeType(b.ptr(), &Parameter, 0, VT_BOOL))) return E_INVALIDARG;
            // The mode is taken from Parameter, converted to VT_BOOL; Value is not used.
            toolMode_ = std::move(b);
            return S_OK;
        }
        case rap_OpenForEdit: {
            std::u16string text;
            // This only checks that a non-empty text was given.
            if (!ToText(Parameter, &text) || text.empty()) return E_INVALIDARG;
            return S_OK;
        }
        case rap_LinkPoints:
            // Each route that moveLinkedPoints queued is saved in queue order and taken off the
            // queue first. The save's result is not returned.
            while (!linkedRoutes_.empty()) {
                const std::u16string name = linkedRoutes_.front();
                linkedRoutes_.erase(linkedRoutes_.begin());
                zl::Variant index{zl::Bstr(name)};
                SaveRoute(*index.ptr(), nullptr);
            }
            return S_OK;
        case rap_LinkRect: {
            // Six 4-byte whole numbers are expected: south, west, north, east, target latitude,
            // target longitude. Any other shape returns S_OK and does nothing.
            SAFEARRAY* sa = CoordinateArray(Parameter);
            LONG* v = nullptr;
            if (Elements(sa) != 6 || SafeArrayGetElemsize(sa) != 4 ||
                FAILED(SafeArrayAccessData(sa, reinterpret_cast<void**>(&v))))
                return S_OK;
            const LONG s = v[0], w = v[1], n = v[2], e = v[3], tLat = v[4], tLon = v[5];
            SafeArrayUnaccessData(sa);
            return moveLinkedPoints(s, w, n, e, tLat, tLon);
        }
        // This empties pendingClose_ and nothing else.
        case rap_ClearLinkRect: pendingClose_.clear(); return S_OK;
        case rap_CutRoute: {
            std::u16string name;
            LONG k;
            // Parameter names the loaded route and Value gives the index of the cut point.
            if (!ToText(Parameter, &name) || name.empty() || !ToLongInPlace(Value, &k)) return E_INVALIDARG;
            return cutRoute(name, k);
        }
        case rap_RouteInfo: return putRouteInfoArray(Parameter, Value);
        default: return S_OK;
    }
}

HRESULT RouteAdmin::moveLinkedPoints(LONG south, LONG west, LONG north, LONG east, LONG targetLat, LONG targetLon) {
    // The limits go into the rectangle as given, while the points are converted with deg2nrm. The
    // caller must therefore pass the limits and the target already in those units.
    GeoRect rect;
    rect.SW.La = west;
    rect.SW.Fi = south;
    rect.NE.La = east;
    rect.NE.Fi = north;
    for (auto& r : loaded_) {
        if (!r.route) continue;
        LONG n = 0;
        r.route->GetCount(&n);
        bool moved = false;
        for (LONG i = 0; i < n; ++i) {
            double lon = 0, lat = 0;
            LONG dev = 0, flags = 0, radius = 0;
            zl::Bstr name;
            // A point that cannot be read is skipped.
            if (r.route->GetPoint(i, &lon, &lat, &dev, &flags, &radius, name.put(), nullptr) != S_OK) continue;
            GeoPoint p;
            p.La = deg2nrm(lon);
            p.Fi = deg2nrm(lat);
            if (cross__GeoPoint_GeoRect(&p, &rect)) {
                // Every point inside the rectangle moves onto the one target position and keeps
                // its deviation, flags, radius and name.
                r.route->PutPoint(i, nrm2deg(targetLon), nrm2deg(targetLat), dev, flags, radius, name.get());
                moved = true;
            }
        }
        // A route with any moved point is queued once per call, under its object's name, for
        // rap_LinkPoints to save.
        if (moved) {
            zl::Bstr name;
            r.route->GetName(name.put());
            linkedRoutes_.push_back(FromBstr(name.get()));
        }
    }
    return S_OK;
}

// ---------------------------------------------------------------------------
// Voyages and views

bool RouteAdmin::fillRouteObjects(IXRoute* route, IXObjects* objects, const std::u16string& name, LONG bIndirect) {
    // A nonzero result from reloadRoutePoints counts as success.
    if (findRoute(name) != S_OK) return false;
    LONG id;
    if (FAILED(readId(&id))) return false;
    return records().reloadRoutePoints(route, objects, id, bIndirect) != 0;
}

void RouteAdmin::refillVoyage(IXRoute* route, IXObjects* objects, LONG bIndirect) {
    zl::Bstr b;
    route->GetName(b.put());
    std::u16string name = FromBstr(b.get());
    // The route name is what follows the object name's first blank: "Voyage North Sea" gives
    // "North Sea". A name without a blank gives an empty name.
    const size_t blank = name.find(u' ');
    name = blank == std::u16string::npos ? std::u16string() : name.substr(blank + 1);
    route->PutProperty(xrp_Reserved7, 1.0);
    // The result is ignored. A route that is not found leaves the objects as they were, and the
    // view is reset all the same.
    fillRouteObjects(route, objects, name, bIndirect);
    route->ResetView(-1, -1, -1, -1, -1);
}

HRESULT RouteAdmin::LoadVoyage(BSTR RouteName, IUnknown* pCanvas, LONG bIndirect, IUnknown** pVoyage,
                               IUnknown** pEvents) {
    if (!RouteName || !pVoyage) return E_INVALIDARG;
    ComPtr<IXCanvas> canvas;
    // Without a canvas argument the administrator's canvas is used. An argument that is not a
    // canvas gives none.
    if (pCanvas) pCanvas->QueryInterface(IXCanvas::iid, canvas.put_void());
    else canvas = canvas_;
    *pVoyage = nullptr;
    const std::u16string name = FromBstr(RouteName);
    const std::u16string objectName = u"Voyage " + name;
    ComPtr<IXRoute> route;
    ComPtr<IXObjects> objects;
    HRESULT hr = CreateRouteObject(CLSID_XRoute, &route);
    if (SUCCEEDED(hr)) hr = AttachRouteObject(route.get(), objectName, canvas.get());
    if (SUCCEEDED(hr)) hr = CreateRouteObject(CLSID_XObjects, &objects);
    if (SUCCEEDED(hr)) hr = AttachRouteObject(objects.get(), objectName, canvas.get());
    if (FAILED(hr)) return hr;
    route->PutProperty(xrp_OptionValue, optionValue_);
    refillVoyage(route.get(), objects.get(), bIndirect);
    objects->LinkRoute(route.get());
    // Only one voyage is kept: a later LoadVoyage replaces these fields, and ReloadVoyage,
    // showRoute and hideRoute compare against them.
    voyageRoute_ = route;
    voyageObjects_ = objects;
    voyageIndirect_ = bIndirect;
    voyageName_ = name;
    *pVoyage = route.Detach();
    // The caller receives the references the ComPtrs held, while voyageRoute_ and voyageObjects_
    // keep their own.
    if (pEvents) *pEvents = objects.Detach();
    return S_OK;
}

HRESULT RouteAdmin::ReloadVoyage(BSTR RouteName, IUnknown* pCanvas) {
    const std::u16string name = FromBstr(RouteName);
    // Only the voyage loaded last can be reloaded, matched by name without regard to case.
    // Anything else returns S_FALSE.
    if (!voyageRoute_ || !SameRouteName(name, voyageName_)) return S_FALSE;
    refillVoyage(voyageRoute_.get(), voyageObjects_.get(), voyageIndirect_);
    ComPtr<IXCanvas> canvas;
    if (pCanvas) pCanvas->QueryInterface(IXCanvas::iid, canvas.put_void());
    // With no usable canvas argument, the canvas of a loaded route of that name is redrawn, or
    // else the administrator's canvas.
    if (canvas) redrawCanvas(canvas.get());
    else redrawRouteCanvas(&name);
    return S_OK;
}

HRESULT RouteAdmin::ViewRoute(BSTR RouteName, IUnknown* pCanvas, LONG bIndirect, IUnknown** ppRoute,
                              IUnknown** ppCPoints) {
    if (!ppRoute) return E_INVALIDARG;
    const std::u16string name = FromBstr(RouteName);
    ComPtr<IXCanvas> canvas;
    if (pCanvas) pCanvas->QueryInterface(IXCanvas::iid, canvas.put_void());
    ComPtr<IXRoute> route;
    // An object passed in that has IXRoute is refilled in place. Otherwise a new object is made,
    // and it replaces the caller's pointer below.
    const bool newRoute = !*ppRoute || FAILED((*ppRoute)->QueryInterface(IXRoute::iid, route.put_void()));
    if (newRoute) {
        HRESULT hr = CreateRouteObject(CLSID_XRoute, &route);
        if (FAILED(hr)) return hr;
        hr = AttachRouteObject(route.get(), RouteObjectName("ViewRoute", route.get(), name), canvas.get());
        if (FAILED(hr)) return hr;
    }
    ComPtr<IXObjects> objects;
    bool newObjects = false;
    if (ppCPoints) {
        newObjects = !*ppCPoints || FAILED((*ppCPoints)->QueryInterface(IXObjects::iid, objects.put_void()));
        if (newObjects) {
            HRESULT hr = CreateRouteObject(CLSID_XObjects, &objects);
            if (FAILED(hr)) return hr;
            hr = AttachRouteObject(objects.get(), RouteObjectName("ViewCPoints", objects.get(), name), canvas.get());
            if (FAILED(hr)) return hr;
        }
    }
    // objects stays null when ppCPoints is null, and the null is passed on as it is.
    if (!fillRouteObjects(route.get(), objects.get(), name, bIndirect)) return E_FAIL;
    // The display properties are set only on a new object; a reused object keeps its own.
    if (newRoute) {
        route->PutProperty(xrp_Kind, 2.0);
        route->PutProperty(xrp_Reserved15, 0.0);
        route->PutProperty(xrp_Reserved16, 0.0);
        route->PutProperty(xrp_Reserved7, 1.0);
        route->Refresh();
        ComPtr<IUnknown>::Attach(*ppRoute).reset();  // the caller's object is replaced
        *ppRoute = route.Detach();
    }
    if (ppCPoints && newObjects) {
        ComPtr<IUnknown>::Attach(*ppCPoints).reset();
        *ppCPoints = objects.Detach();
    }
    fire(raa_ViewRoute, name);
    return S_OK;
}

// ---------------------------------------------------------------------------
// Display and cut

void RouteAdmin::redrawRouteCanvas(const std::u16string* name) {
    // The administrator's canvas is used unless a loaded route of that name has its own.
    IXCanvas* canvas = canvas_.get();
    if (name) {
        const LONG row = findLoadedRoute(*name);
        if (row >= 0) canvas = loaded_[size_t(row)].canvas.get();
    }
    redrawCanvas(canvas);
}

HRESULT RouteAdmin::showRoute(const std::u16string& name) {
    // A route already loaded is only redrawn. The voyage returns S_OK without a redraw. Any other
    // route is loaded for display, and a failure there is reported as S_FALSE.
    if (findLoadedRoute(name) < 0) {
        if (voyageRoute_ && SameRouteName(voyageName_, name)) return S_OK;
        if (FAILED(loadRoute(name, 0, nullptr, true))) return S_FALSE;
    }
    redrawRouteCanvas(&name);
    return S_OK;
}

HRESULT RouteAdmin::hideRoute(const std::u16string& name) {
    // The voyage, and any route whose HideRefusal property is nonzero, stay shown, with S_FALSE.
    if (voyageRoute_ && SameRouteName(voyageName_, name)) return S_FALSE;
    const LONG row = findLoadedRoute(name);
    if (row < 0 || !loaded_[size_t(row)].route) return S_FALSE;
    double refusal = 0;
    loaded_[size_t(row)].route->GetProperty(xrp_HideRefusal, &refusal);
    if (refusal != 0.0) return S_FALSE;
    // CloseRoute receives the row number as its VARIANT index.
    CloseRoute(*zl::Variant(row).ptr());
    if (!loaded_.empty()) {
        // After the close, the canvas redrawn is that of the route now at the same row, or of the
        // last route when the closed row was the end.
        const std::u16string current = loaded_[std::min(size_t(row), loaded_.size() - 1)].name;
        redrawRouteCanvas(&current);
    } else {
        redrawRouteCanvas(nullptr);
    }
    return S_OK;
}

namespace {

bool EscapeWaiting() {
    bool escape = false;
    MSG msg;
    // Every pending key message, down or up, is removed; the result says whether any of them was
    // Escape (0x1B).
    while (PeekMessageA(&msg, 0, WM_KEYDOWN, WM_KEYUP, PM_REMOVE))
        if (msg.wParam == 0x1B) escape = true;
    return escape;
}

}  // namespace

HRESULT RouteAdmin::showRoutes(const VARIANT& rectArg, const VARIANT& projection) {
    const size_t rows = loaded_.size();
    // A route that is hidden leaves the list, so i stays; one that stays shown moves i on. step
    // bounds the passes to the starting count. With three routes where the second refuses: row 0
    // is hidden, row 0 refuses so i becomes 1, then row 1 is hidden.
    for (size_t step = 0, i = 0; step < rows && i < loaded_.size(); ++step) {
        const std::u16string name = loaded_[i].name;
        if (hideRoute(name) != S_OK) ++i;
    }
    Refresh();
    SAFEARRAY* sa = CoordinateArray(rectArg);
    ComPtr<IUnknown> geo;
    if (projection.vt == VT_UNKNOWN && projection.punkVal)
        projection.punkVal->QueryInterface(IID_IGeoProjection, geo.put_void());
    double* d = nullptr;
    // Four doubles are expected (south, west, north, east in degrees) together with a projection
    // object. Otherwise the result is E_INVALIDARG, and the routes stay hidden.
    if (Elements(sa) != 4 || SafeArrayGetElemsize(sa) != 8 || !geo ||
        FAILED(SafeArrayAccessData(sa, reinterpret_cast<void**>(&d))))
        return E_INVALIDARG;
    GeoRect rect;
    rect.SW.Fi = deg2nrm(d[0]);
    rect.SW.La = deg2nrm(d[1]);
    rect.NE.Fi = deg2nrm(d[2]);
    rect.NE.La = deg2nrm(d[3]);
    SafeArrayUnaccessData(sa);
    RouteRecordsetWrapper rs;
    // A failed query shows nothing but still reports S_OK.
    if (FAILED(rs.openOnConnection("SELECT * FROM WayPoints ORDER BY IDRoute ASC", &connection_, adOpenKeyset)))
        return S_OK;
    const LONG n = rs.recordCount();
    VariantArray v(kWayPointPositionCount);
    LONG i = 0;
    bool stop = false;
    // The waypoints are sorted by route identifier, so each pass gathers one route's consecutive
    // rows. The row that starts the next route ends the pass and is read again as that route's
    // first point.
    while (i < n && !stop) {
        std::vector<GeoPoint> points;
        LONG id = 0;
        bool readFailed = false;
        for (; i < n; ++i) {
            if (readRecordByMap(v.data(), i, &rs, WayPointPositionMap, kWayPointPositionCount) != S_OK) {
                readFailed = true;
                break;
            }
            LONG rid = 0;
            double la = 0, fi = 0;
            // v[0] is taken as longitude, v[1] as latitude and v[2] as the route identifier.
            VarToLong(v[2], &rid);
            VarToDouble(v[0], &la);
            VarToDouble(v[1], &fi);
            if (!points.empty() && rid != id) break;
            id = rid;
            points.push_back(GeoPoint{deg2nrm(la), deg2nrm(fi)});
        }
        // Tested leg by leg: a route of one point has no leg and is never shown.
        bool crosses = false;
        for (size_t k = 1; k < points.size() && !crosses; ++k) {
            crosses = legCrossesRect(points[k - 1].La, points[k - 1].Fi, points[k].La, points[k].Fi, rect);
        }
        if (crosses) {
            bool loaded = false;
            // Routes already loaded are skipped. A route that crosses the rectangle is found by
            // its identifier and shown by name.
            for (auto& r : loaded_) loaded |= r.id == id;
            if (!loaded && routes_.find((u"IDRoute = " + AnsiToUtf16(std::to_string(id))).c_str(), 1) == S_OK) {
                zl::Variant nm;
                if (SUCCEEDED(routes_.getValueAt("NameRoute", nm.put())) && nm.vt() == VT_BSTR)
                    showRoute(FromBstr(nm.ptr()->bstrVal));
            }
        }
        // Escape pressed during the scan, or a row that cannot be read, stops after the current
        // route.
        stop = EscapeWaiting() || readFailed;
    }
    return S_OK;
}

HRESULT RouteAdmin::cutRoute(const std::u16string& name, LONG k) {
    Refresh();
    const LONG row = findLoadedRoute(name);
    if (row < 0 || !loaded_[size_t(row)].route) return S_FALSE;
    ComPtr<IXRoute> route = loaded_[size_t(row)].route;
    LONG n = 0;
    route->GetCount(&n);
    // k must be a point index, and the route needs at least two points. For n = 5 and k = 2, the
    // new route keeps points 2..4 and the loaded one keeps 0..2, so point 2 is in both.
    if (n < 2 || k < 0 || k > n - 1) return S_FALSE;
    if (findRoute(name) != S_OK) return E_FAIL;
    LONG id;
    if (FAILED(readId(&id))) return E_FAIL;
    // The record's fields for the new route, read before the name search moves the recordset.
    VariantArray info(6);
    {
        // info[0] is kept for the new name. Slots 1..5 take these columns converted to the listed
        // types; a null, empty or unconvertible value becomes the whole number 0.
        const char* columns[5] = {"FromPort", "ToPort", "Departure", "Ellipsoid", "Period"};
        const VARTYPE want[5] = {VT_BSTR, VT_BSTR, VT_R8, VT_I4, VT_BSTR};
        for (int c = 0; c < 5; ++c) {
            zl::Variant raw;
            routes_.getValueAt(columns[c], raw.put());
            VARIANT conv;
            VariantInit(&conv);
            if (raw.vt() != VT_NULL && raw.vt() != VT_EMPTY &&
                SUCCEEDED(VariantChangeType(&conv, raw.ptr(), 0, want[c])))
                info[size_t(c) + 1] = conv;
            else
                info[size_t(c) + 1] = MakeI4(0);
        }
    }
    // The new name is the part before the last underscore plus "_m" for the first free m. Cutting
    // "Baltic_2" while Baltic_1 exists gives "Baltic_3", because the route's own name is taken
    // too.
    const size_t cut = name.rfind(u'_');
    const std::u16string base = cut == std::u16string::npos ? name : name.substr(0, cut);
    std::u16string newName;
    for (LONG m = 1; m < 0x7FFFFFFF; ++m) {
        newName = base + u"_" + AnsiToUtf16(std::to_string(m));
        if (findRoute(newName) != S_OK) break;
    }
    zl::Variant copyValue;
    ComPtr<IXRoute> copy;
    // The copy comes from the route's xrp_Copy property, which must hold an object with IXRoute.
    if (FAILED(route->GetPropertyValue(xrp_Copy, copyValue.put())) || copyValue.vt() != VT_UNKNOWN ||
        !copyValue.ptr()->punkVal || FAILED(copyValue.ptr()->punkVal->QueryInterface(IXRoute::iid, copy.put_void())))
        return E_FAIL;
    // The loaded route loses its tail only once the tail is stored: a cut
    // refused (a name the code page cannot hold, a write that fails) leaves
    // it as it was, for the next save to store whole.
    for (LONG i = 0; i < k; ++i) copy->DeletePoint(0);
    info[0] = MakeBstr(newName);
    // Each info slot is emptied after its value moves into the array, so only the array owns the
    // value.
    SAFEARRAY* sa = SafeArrayCreateVector(VT_VARIANT, 0, 6);
    if (!sa) return E_FAIL;
    VARIANT* e = nullptr;
    SafeArrayAccessData(sa, reinterpret_cast<void**>(&e));
    for (int i = 0; i < 6; ++i) {
        e[i] = info[size_t(i)];
        VariantInit(&info[size_t(i)]);
    }
    SafeArrayUnaccessData(sa);
    zl::Variant arr;
    arr.ptr()->vt = VT_ARRAY | VT_VARIANT;
    arr.ptr()->parray = sa;
    // arr owns the array and frees it when it goes. storeRouteObject stores the trimmed copy under
    // the values it holds.
    const HRESULT hr = records().storeRouteObject(copy.get(), arr.ptr());
    if (FAILED(hr)) return E_FAIL;
    for (LONG i = n - 1; i > k; --i) route->DeletePoint(i);
    Refresh();
    // Both routes are then shown; the new one is loaded from what was just stored.
    showRoute(name);
    showRoute(newName);
    return S_OK;
}

}  // namespace routes
