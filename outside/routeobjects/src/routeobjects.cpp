// Stand-ins of the host's route object family (see routeobjects.h).
//
// A route object keeps its points in a deque and its numeric properties in
// a short list; the per-point extra fields are reached through properties 21 (the
// point), 23 (the field) and 24 (the value), as the host's objects do.  Both
// point objects fire _IXRouteEvents::Change through their connection point
// before the changing call returns.  Objects attached to a recording canvas
// stand on it until they are released.
#include "routeobjects/routeobjects.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <mutex>
#include <set>

#include "platform/codepage.h"
#include "platform/comobject.h"
#include "platform/comrt.h"
#include "platform/connpoint.h"
#include "platform/dispatch.h"
#include "platform/faults.h"
#include "platform/oleauto.h"
#include "platform/owners.h"
#include "geokit/geokit.h"
#include "interfaces/geo.h"

namespace routeobjects {
namespace {

// ---------------------------------------------------------------------------
// failure points (platform/faults.h)
constexpr char kFailCreateRoute[] = "routeobjects.createroute";
constexpr char kFailCreateObjects[] = "routeobjects.createobjects";
constexpr char kFailAttach[] = "routeobjects.attach";
constexpr char kFailGetPoint[] = "routeobjects.getpoint";
constexpr char kFailInsertPoint[] = "routeobjects.insertpoint";
constexpr char kFailAddObject[] = "routeobjects.addobject";
// Each of these names is checked with zl::faults::Check at the start of its operation, and an
// injected failure returns its HRESULT before the object changes any state.
constexpr char kFailGetObject[] = "routeobjects.getobject";

// Converts UTF-16 names to UTF-8 for the canvas log, so a name attached as a BSTR shows up as
// "attach <name>" in std::string form.
std::string Narrow(const std::u16string& s) { return zl::Utf16ToUtf8(s); }

// The canvas's own side, which the point objects use to stand on it.
struct IRecordingCanvas : IUnknown {
    // The point objects and the free functions below reach the recording side through
    // QueryInterface on this id. A canvas that does not answer it has nothing placed on it, and
    // its log and object queries come back empty.
    ZL_IID(0x6E1A2B30, 0x52C4, 0x4C0B, 0x9B, 0x11, 0x3A, 0x50, 0x77, 0x10, 0x0C, 0x01);
    virtual void Place(const std::string& name, const void* who) = 0;
    virtual void Remove(const void* who) = 0;
    // Hands out the vector itself rather than a copy, so ClearCanvasLog empties the live record
    // and CanvasLog copies it on return.
    virtual std::vector<std::string>& Log() = 0;
    virtual std::vector<std::string> Objects() = 0;
};

// XRoute answers this interface and XObjects does not, which is why ProbeRoute and RouteLegAt
// return false for a critical-points object.
struct IRouteProbe : IUnknown {
    ZL_IID(0x6E1A2B31, 0x52C4, 0x4C0B, 0x9B, 0x11, 0x3A, 0x50, 0x77, 0x10, 0x0C, 0x02);
    virtual const RouteProbe& Probe() = 0;
    virtual bool LegAt(LONG index, RouteLeg* out) = 0;
};

// ---------------------------------------------------------------------------
class XCanvas final : public zl::ComObject<XCanvas, zl::DispatchImpl<XCanvas, IXCanvas>, IRecordingCanvas> {
public:
    static zl::DispTable DispatchTable() { return {}; }
    // The reserved slots only answer E_NOTIMPL and leave no log line; only Invalidate, Update,
    // Place and Remove are recorded.
    HRESULT Reserved7() override { return E_NOTIMPL; }
    HRESULT Reserved8() override { return E_NOTIMPL; }
    HRESULT Reserved9() override { return E_NOTIMPL; }
    HRESULT Invalidate(double l, double t, double r, double b) override {
        char line[128];
        // %g drops trailing zeros, so Invalidate(0, 0, 100.5, 20) logs "invalidate 0 0 100.5 20".
        std::snprintf(line, sizeof line, "invalidate %g %g %g %g", l, t, r, b);
        std::lock_guard g(lock_);
        log_.push_back(line);
        return S_OK;
    }
    HRESULT Reserved11() override { return E_NOTIMPL; }
    HRESULT Reserved12() override { return E_NOTIMPL; }
    HRESULT Reserved13() override { return E_NOTIMPL; }
    HRESULT Reserved14() override { return E_NOTIMPL; }
    HRESULT Reserved15() override { return E_NOTIMPL; }
    HRESULT Update() override {
        std::lock_guard g(lock_);
        log_.push_back("update");
        return S_OK;
    }
    void Place(const std::string& name, const void* who) override {
        std::lock_guard g(lock_);
        objects_.push_back({name, who});
        log_.push_back("attach " + name);
    }
    // Only the first entry with this identity is removed and logged. An identity that is not on
    // the canvas leaves both the log and the object list unchanged.
    void Remove(const void* who) override {
        std::lock_guard g(lock_);
        for (auto it = objects_.begin(); it != objects_.end(); ++it)
            if (it->second == who) {
                log_.push_back("detach " + it->first);
                objects_.erase(it);
                return;
            }
    }
    std::vector<std::string>& Log() override { return log_; }
    std::vector<std::string> Objects() override {
        std::lock_guard g(lock_);
        std::vector<std::string> r;
        for (auto& o : objects_) r.push_back(o.first);
        return r;
    }

private:
    // Serialises the log and object list between Invalidate, Update, Place, Remove and Objects.
    std::mutex lock_;
    std::vector<std::string> log_;
    // Pairs each attached name with the identity of the object that placed it. The pointer is only
    // compared in Remove and is never dereferenced.
    std::vector<std::pair<std::string, const void*>> objects_;
};

// Standing on a canvas: placed at attach, removed at release or re-attach.
class Placement {
public:
    // Attach detaches first, so attaching again (to the same canvas or another) logs "detach <old
    // name>" before "attach <new name>". A null canvas leaves the object detached.
    void Attach(IXCanvas* canvas, const std::u16string& name, const void* who) {
        Detach(who);
        if (!canvas) return;
        // When the canvas does not answer IRecordingCanvas, canvas_ stays empty: nothing is
        // placed, and a later Detach does nothing.
        canvas->QueryInterface(IRecordingCanvas::iid, canvas_.put_void());
        if (canvas_) canvas_->Place(Narrow(name), who);
    }
    void Detach(const void* who) {
        if (canvas_) canvas_->Remove(who);
        canvas_.reset();
    }

private:
    // Keeps the recording side referenced, so Detach reaches the same canvas even after the host
    // has released its own pointer.
    ComPtr<IRecordingCanvas> canvas_;
};

// ---------------------------------------------------------------------------
struct Point {
    double lon = 0, lat = 0;
    LONG dev = 0, flags = 0, radius = 0;
    std::u16string name;
    bool hasName = false;
    LONG speed = 0, stop = 0, rhumb = 0;
    // The eight per-point extra fields. Property 23 picks the slot (0 to 7) and property 24 reads
    // or writes it at the point property 21 picks.
    double extra[8] = {};
};

class XRoute final : public zl::ComObject<XRoute, zl::DispatchImpl<XRoute, IXRoute>, zl::ConnectionPointContainerImpl,
                                          IRouteProbe> {
public:
    // The _IXRouteEvents connection point is registered with the container here, so hosts can
    // advise sinks on it before any point is added.
    XRoute() { AddConnectionPoint(&events_); }
    ~XRoute() override {
        // Releasing the route takes it off its canvas (the canvas logs "detach <name>") and drops
        // every connected sink.
        placement_.Detach(this);
        events_.UnadviseAll();
    }
    static zl::DispTable DispatchTable() { return {}; }

    HRESULT Attach(BSTR name, IXCanvas* canvas) override {
        // The fault check comes first, so an injected attach failure keeps the previous name,
        // canvas and placement.
        if (auto hr = zl::faults::Check(kFailAttach)) return *hr;
        name_ = std::u16string(zl::BstrView(name));
        canvas_ = ComPtr<IXCanvas>(canvas);
        placement_.Attach(canvas, name_, this);
        return S_OK;
    }
    HRESULT HitTest(LONG, LONG x, LONG y, LONG, LONG* result) override {
        if (!result) return E_POINTER;
        // The last position is recorded for ProbeRoute even when nothing hits. For example, a
        // point at lon 10.4, lat 54.6 hits x = 10, y = 55.
        probe_.lastHitX = x;
        probe_.lastHitY = y;
        *result = 0;
        // A point hits when its rounded degrees equal the window position.
        for (const auto& p : points_)
            if (std::lround(p.lon) == x && std::lround(p.lat) == y) *result = 0x400;
        return S_OK;
    }
    HRESULT GetProperty(LONG id, double* value) override {
        if (!value) return E_POINTER;
        // The length sums the legs between neighbours. Three points sum legs 0 and 1, and a route
        // with fewer than two points has length 0.
        if (id == xrp_Length) {
            double total = 0;
            for (size_t i = 0; i + 1 < points_.size(); ++i) total += Leg(i).distanceNm;
            *value = total;
            return S_OK;
        }
        // Reads the extra field selected by properties 21 and 23. The call fails with E_INVALIDARG
        // when either selection is out of range, and *value is left untouched.
        if (id == xrp_ExtraValue) {
            size_t field = 0;
            Point* p = Extra(&field);
            if (!p) return E_INVALIDARG;
            *value = p->extra[field];
            return S_OK;
        }
        *value = Prop(id);
        return S_OK;
    }
    HRESULT PutProperty(LONG id, double value) override {
        // The record is for tests; a long run keeps its latest writes only.
        if (probe_.propertyWrites.size() >= 512)
            probe_.propertyWrites.erase(probe_.propertyWrites.begin(), probe_.propertyWrites.begin() + 256);
        // The write is recorded before it is applied, so a rejected extra-value write is still
        // listed. When the record reaches 512 entries, the oldest 256 are dropped, leaving 256
        // plus this write, 257 in all.
        probe_.propertyWrites.emplace_back(id, value);
        if (id == xrp_ExtraValue) {
            size_t field = 0;
            Point* p = Extra(&field);
            if (!p) return E_INVALIDARG;
            p->extra[field] = value;
            return S_OK;
        }
        // Plain ids go to the store, and ids 21 and 23 also update the extra-field selection.
        SetProp(id, value);
        return S_OK;
    }
    HRESULT Clear() override {
        points_.clear();
        // The cached extra-field point would dangle once the deque is cleared, so it is dropped
        // and looked up again on next use.
        extraAt_ = nullptr;
        // Index -1 tells sinks that the whole route changed rather than one point.
        Fire(xrc_RouteChanged, -1);
        return S_OK;
    }
    HRESULT Reserved12() override { return E_NOTIMPL; }
    HRESULT GetCount(LONG* count) override {
        if (!count) return E_POINTER;
        *count = LONG(points_.size());
        return S_OK;
    }
    HRESULT GetPoint(LONG i, double* lon, double* lat, LONG* dev, LONG* flags, LONG* radius, BSTR* name,
                     double* leg) override {
        // The fault check runs before the index check, so an injected failure is returned even for
        // an out-of-range index.
        if (auto hr = zl::faults::Check(kFailGetPoint)) return *hr;
        if (!Valid(i)) return E_INVALIDARG;
        const Point& p = points_[size_t(i)];
        if (lon) *lon = p.lon;
        if (lat) *lat = p.lat;
        if (dev) *dev = p.dev;
        if (flags) *flags = p.flags;
        if (radius) *radius = p.radius;
        // A point stored with a null name gives back null, and a point stored with a non-null name
        // gives back a fresh copy that the caller frees.
        if (name) *name = p.hasName ? zl::Bstr(p.name).Detach() : nullptr;
        // The last point has no following leg, so its leg reads 0. With three points, index 2
        // reports 0.0.
        if (leg) *leg = Valid(i + 1) ? Leg(size_t(i)).distanceNm : 0.0;
        return S_OK;
    }
    // Overwrites position, deviation, flags, radius and name only. Speed, stop, the rhumb flag and
    // the extra fields stay. No element moves, so the cached extra-field point stays valid.
    HRESULT PutPoint(LONG i, double lon, double lat, LONG dev, LONG flags, LONG radius, BSTR name) override {
        if (!Valid(i)) return E_INVALIDARG;
        Set(points_[size_t(i)], lon, lat, dev, flags, radius, name);
        Fire(xrc_PointChanged, i);
        return S_OK;
    }
    HRESULT InsertPoint(LONG i, double lon, double lat, LONG dev, LONG flags, LONG radius, BSTR name) override {
        if (auto hr = zl::faults::Check(kFailInsertPoint)) return *hr;
        // i may equal the point count, which appends. With three points, i = 3 adds a fourth point
        // and i = 4 fails.
        if (i < 0 || size_t(i) > points_.size()) return E_INVALIDARG;
        Point p;
        Set(p, lon, lat, dev, flags, radius, name);
        points_.insert(points_.begin() + i, std::move(p));
        // Inserting into a deque can move its elements, so the cached extra-field point is
        // dropped.
        extraAt_ = nullptr;
        Fire(xrc_PointAdded, i);
        return S_OK;
    }
    HRESULT DeletePoint(LONG i) override {
        if (!Valid(i)) return E_INVALIDARG;
        points_.erase(points_.begin() + i);
        // Erasing moves elements too, and later points shift down one index before the event
        // fires.
        extraAt_ = nullptr;
        Fire(xrc_PointDeleted, i);
        return S_OK;
    }
    HRESULT Reserved18() override { return E_NOTIMPL; }
    HRESULT Reserved19() override { return E_NOTIMPL; }
    HRESULT Reserved20() override { return E_NOTIMPL; }
    HRESULT GetName(BSTR* name) override {
        if (!name) return E_POINTER;
        *name = zl::Bstr(name_).Detach();
        return S_OK;
    }
    HRESULT Update() override {
        ++probe_.updates;
        return S_OK;
    }
    HRESULT Reserved23() override { return E_NOTIMPL; }
    HRESULT ResetView(LONG, LONG, LONG, LONG, LONG) override {
        ++probe_.resetViews;
        return S_OK;
    }
    HRESULT Reserved25() override { return E_NOTIMPL; }
    HRESULT Reserved26() override { return E_NOTIMPL; }
    HRESULT Reserved27() override { return E_NOTIMPL; }
    HRESULT Reserved28() override { return E_NOTIMPL; }
    HRESULT Reserved29() override { return E_NOTIMPL; }
    // Speed, stop duration and the rhumb flag share the PutField/GetField path through a member
    // pointer, and each put fires PointChanged.
    HRESULT PutSpeed(LONG i, LONG knots) override { return PutField(i, &Point::speed, knots); }
    HRESULT GetSpeed(LONG i, LONG* knots) override { return GetField(i, &Point::speed, knots); }
    HRESULT Refresh() override {
        ++probe_.refreshes;
        return S_OK;
    }
    HRESULT Reserved33() override { return E_NOTIMPL; }
    HRESULT GetStopDuration(LONG i, LONG* s) override { return GetField(i, &Point::stop, s); }
    HRESULT PutStopDuration(LONG i, LONG s) override { return PutField(i, &Point::stop, s); }
    // Fires any code the caller passes, with no check against the xrc_ values, so a host can raise
    // its own change notices.
    HRESULT Notify(LONG code, LONG index) override {
        Fire(code, index);
        return S_OK;
    }
    HRESULT Reserved37() override { return E_NOTIMPL; }
    HRESULT GetRhumbLine(LONG i, LONG* f) override { return GetField(i, &Point::rhumb, f); }
    // A nonzero flag makes Leg compute the leg that starts at this point as a rhumb line.
    HRESULT PutRhumbLine(LONG i, LONG f) override { return PutField(i, &Point::rhumb, f); }
    HRESULT Reserved40() override { return E_NOTIMPL; }
    HRESULT GetPropertyValue(LONG id, VARIANT* value) override {
        if (!value) return E_POINTER;
        // Initialised before the id check, so a failed call leaves the VARIANT empty.
        VariantInit(value);
        if (id != xrp_Copy) return E_INVALIDARG;
        auto copy = XRoute::MakeObject();
        if (!copy) return E_OUTOFMEMORY;
        // The copy takes points, properties, the extra-field selection and the name. It gets no
        // canvas placement, probe counters or sinks, and its extraAt_ stays null, so it looks up
        // its own point.
        copy->points_ = points_;
        copy->props_ = props_;
        std::copy(std::begin(direct_), std::end(direct_), std::begin(copy->direct_));
        copy->extraPoint_ = extraPoint_;
        copy->extraField_ = extraField_;
        copy->name_ = name_;
        value->vt = VT_UNKNOWN;
        // Detach passes the new object's only reference to the VARIANT, and whoever clears the
        // VARIANT releases the copy.
        value->punkVal = static_cast<IXRoute*>(copy.Detach());
        return S_OK;
    }
    const RouteProbe& Probe() override { return probe_; }
    bool LegAt(LONG i, RouteLeg* out) override {
        // Needs both ends of the leg, so the last index and any index out of range return false
        // without touching *out.
        if (!Valid(i) || !Valid(i + 1)) return false;
        *out = Leg(size_t(i));
        return true;
    }

private:
    bool Valid(LONG i) const { return i >= 0 && size_t(i) < points_.size(); }
    // The leg from point i to point i + 1 on WGS 84: a rhumb line when point
    // i carries the rhumb-line flag, else a great circle (geodesic).
    RouteLeg Leg(size_t i) const {
        // Callers must have checked that both i and i + 1 are valid, because there is no bounds
        // check here.
        const Point& a = points_[i];
        const Point& b = points_[i + 1];
        const GeoPoint from{deg2nrm(a.lon), deg2nrm(a.lat)};
        const GeoPoint to{deg2nrm(b.lon), deg2nrm(b.lat)};
        double nm = 0.0, course = 0.0;
        if (a.rhumb != 0) RL_InvPosComputation(&from, &to, &nm, &course);
        else InvPosComputation(&from, &to, &nm, &course, 0);
        // Geokit returns the course in radians here. Multiplying by kDegreesPerRadian gives the
        // degrees clockwise from north that RouteLeg holds.
        return {nm, course * kDegreesPerRadian};
    }
    double Prop(LONG id) const {
        // Ids 0 to 63 read from the fixed table. Negative ids and ids from 64 upward fall through
        // to a linear search of the short list.
        if (id >= 0 && id < kDirectProps) return direct_[id];
        for (const auto& [key, value] : props_)
            if (key == id) return value;
        return 0.0;
    }
    void SetProp(LONG id, double value) {
        // Id 21 also lands in direct_ below, so GetProperty(21) reads back what was written.
        // Changing it drops the cached point so the next extra access looks up the new one.
        if (id == xrp_ExtraPoint) {
            extraPoint_ = value;
            extraAt_ = nullptr;
        }
        // The field is not cached, so changing it needs no reset.
        if (id == xrp_ExtraField) extraField_ = value;
        if (id >= 0 && id < kDirectProps) {
            direct_[id] = value;
            return;
        }
        for (auto& [key, stored] : props_)
            if (key == id) {
                stored = value;
                return;
            }
        props_.emplace_back(id, value);
    }
    // The point property 21 selects, with the extra field 23 selects; null
    // when either is out of range.
    Point* Extra(size_t* field) {
        // The double is truncated toward zero, so a stored 2.9 selects field 2.
        const LONG f = LONG(extraField_);
        if (f < 0 || f > 7) return nullptr;
        // The point is looked up only on a miss and then reused until a point or property-21
        // change resets the cache.
        if (!extraAt_) {
            const LONG i = LONG(extraPoint_);
            if (!Valid(i)) return nullptr;
            extraAt_ = &points_[size_t(i)];
        }
        *field = size_t(f);
        return extraAt_;
    }
    static void Set(Point& p, double lon, double lat, LONG dev, LONG flags, LONG radius, BSTR name) {
        p.lon = lon;
        p.lat = lat;
        p.dev = dev;
        p.flags = flags;
        p.radius = radius;
        // hasName keeps a null BSTR apart from a named point, so GetPoint can give back null
        // again.
        p.hasName = name != nullptr;
        p.name = std::u16string(zl::BstrView(name));
    }
    HRESULT PutField(LONG i, LONG Point::*f, LONG v) {
        if (!Valid(i)) return E_INVALIDARG;
        points_[size_t(i)].*f = v;
        Fire(xrc_PointChanged, i);
        return S_OK;
    }
    HRESULT GetField(LONG i, LONG Point::*f, LONG* v) {
        if (!v) return E_POINTER;
        // The out pointer is checked before the index, so a null pointer gives E_POINTER even for
        // a bad index.
        if (!Valid(i)) return E_INVALIDARG;
        *v = points_[size_t(i)].*f;
        return S_OK;
    }
    void Fire(LONG code, LONG index) {
        VARIANT args[2];
        // DISPPARAMS order is reversed: args[0] holds the index, so the sink's handler gets (code,
        // index) in declared order from the back.
        args[0].vt = VT_I4;  // last parameter first
        args[0].lVal = index;
        args[1].vt = VT_I4;
        args[1].lVal = code;
        // A route filled point by point with nobody listening fires nothing.
        if (events_.SinkCount() == 0) return;
        // Sinks run synchronously, inside the changing call, before it returns its HRESULT.
        events_.FireInvoke(DISPID_XRouteChange, args, 2);
    }

    std::u16string name_;
    // Keeps the canvas alive for as long as the route is attached to it.
    ComPtr<IXCanvas> canvas_;
    Placement placement_;
    // A deque: a long route grows without one large block moved and
    // fetched afresh at every doubling.
    std::deque<Point> points_;
    // The ids the route family uses, read and written at every extra field
    // of every point, stand in a table of their own; any other id in a
    // short list.  An id never written reads 0.
    static constexpr LONG kDirectProps = 64;
    // Ids never written read 0 because the table is zero-initialised.
    double direct_[kDirectProps] = {};
    std::vector<std::pair<LONG, double>> props_;
    // Properties 21 and 23 as well, read at every extra field value.
    double extraPoint_ = 0, extraField_ = 0;
    // The point property 21 selects, found again after the points or the
    // property change (a point of a deque stays where it is otherwise).
    Point* extraAt_ = nullptr;
    // Counters and the write record handed out by ProbeRoute as a copy.
    RouteProbe probe_;
    // Constructed with the route as owner and the _IXRouteEvents id that sinks must be advised
    // under.
    zl::ConnectionPoint events_{this, DIID__IXRouteEvents};
};

// ---------------------------------------------------------------------------
struct CriticalPoint {
    std::u16string key, remark, type;
    // Unlike route points, critical points keep key, remark and type as plain strings with no null
    // marker, so a null BSTR comes back as an empty one.
    double lon = 0, lat = 0, dt = 0;
    LONG value = 0;
};

// Keeps critical points in a vector, in the order they were added, and fires the same Change event
// as the route, with index codes.
class XObjects final : public zl::ComObject<XObjects, zl::DispatchImpl<XObjects, IXObjects>,
                                            zl::ConnectionPointContainerImpl> {
public:
    XObjects() { AddConnectionPoint(&events_); }
    ~XObjects() override {
        placement_.Detach(this);
        events_.UnadviseAll();
    }
    static zl::DispTable DispatchTable() { return {}; }

    HRESULT Attach(BSTR name, IXCanvas* canvas) override {
        if (auto hr = zl::faults::Check(kFailAttach)) return *hr;
        // The name is only handed to the canvas and is not kept by the object.
        placement_.Attach(canvas, std::u16string(zl::BstrView(name)), this);
        return S_OK;
    }
    HRESULT AddObject(BSTR key, double lon, double lat, LONG value, double dt, BSTR remark, BSTR type) override {
        if (auto hr = zl::faults::Check(kFailAddObject)) return *hr;
        points_.push_back({std::u16string(zl::BstrView(key)), std::u16string(zl::BstrView(remark)),
                           std::u16string(zl::BstrView(type)), lon, lat, dt, value});
        // The event carries the new element's index, so the first object added fires index 0.
        Fire(xrc_PointAdded, LONG(points_.size()) - 1);
        return S_OK;
    }
    HRESULT Reserved9() override { return E_NOTIMPL; }
    HRESULT Reserved10() override { return E_NOTIMPL; }
    // Only the first object with a matching key is removed. When no key matches, the call returns
    // S_FALSE and fires nothing.
    HRESULT RemoveByKey(BSTR key) override {
        const std::u16string k = std::u16string(zl::BstrView(key));
        for (size_t i = 0; i < points_.size(); ++i)
            if (points_[i].key == k) {
                points_.erase(points_.begin() + long(i));
                Fire(xrc_PointDeleted, LONG(i));
                return S_OK;
            }
        return S_FALSE;
    }
    HRESULT Reserved12() override { return E_NOTIMPL; }
    HRESULT Reserved13() override { return E_NOTIMPL; }
    HRESULT Reserved14() override { return E_NOTIMPL; }
    HRESULT LinkRoute(IXRoute* route) override {
        // Holds a reference to the route until another LinkRoute or the object's release.
        route_ = ComPtr<IXRoute>(route);
        return S_OK;
    }
    HRESULT Reserved16() override { return E_NOTIMPL; }
    HRESULT GetCount(LONG* count) override {
        if (!count) return E_POINTER;
        *count = LONG(points_.size());
        return S_OK;
    }
    HRESULT GetObject(LONG i, BSTR* key, double* lon, double* lat, LONG* value, double* dt, BSTR* remark,
                      BSTR* type) override {
        if (auto hr = zl::faults::Check(kFailGetObject)) return *hr;
        if (i < 0 || size_t(i) >= points_.size()) return E_INVALIDARG;
        const CriticalPoint& p = points_[size_t(i)];
        // Each non-null BSTR out pointer receives a new string that the caller frees.
        if (key) *key = zl::Bstr(p.key).Detach();
        if (lon) *lon = p.lon;
        if (lat) *lat = p.lat;
        if (value) *value = p.value;
        if (dt) *dt = p.dt;
        if (remark) *remark = zl::Bstr(p.remark).Detach();
        if (type) *type = zl::Bstr(p.type).Detach();
        return S_OK;
    }
    HRESULT Reserved19() override { return E_NOTIMPL; }
    HRESULT PutObject(LONG i, BSTR key, double lon, double lat, LONG value, double dt, BSTR remark,
                      BSTR type) override {
        if (i < 0 || size_t(i) >= points_.size()) return E_INVALIDARG;
        // Replaces every field of the object at i, including its key.
        points_[size_t(i)] = {std::u16string(zl::BstrView(key)), std::u16string(zl::BstrView(remark)),
                              std::u16string(zl::BstrView(type)), lon, lat, dt, value};
        Fire(xrc_PointChanged, i);
        return S_OK;
    }
    HRESULT DeleteObject(LONG i) override {
        if (i < 0 || size_t(i) >= points_.size()) return E_INVALIDARG;
        // Objects after i shift down one index before sinks hear of the deletion.
        points_.erase(points_.begin() + i);
        Fire(xrc_PointDeleted, i);
        return S_OK;
    }

private:
    void Fire(LONG code, LONG index) {
        VARIANT args[2];
        args[0].vt = VT_I4;
        args[0].lVal = index;
        args[1].vt = VT_I4;
        args[1].lVal = code;
        // A route filled point by point with nobody listening fires nothing.
        if (events_.SinkCount() == 0) return;
        events_.FireInvoke(DISPID_XRouteChange, args, 2);
    }

    Placement placement_;
    ComPtr<IXRoute> route_;
    // A vector, because indexes and keys are looked up by scanning in order.
    std::vector<CriticalPoint> points_;
    zl::ConnectionPoint events_{this, DIID__IXRouteEvents};
};

// ---------------------------------------------------------------------------
// The notifier: a process-wide board of subscriptions by name.
class XNotifier;
// One lock for the whole board, shared by every notifier in the process.
std::mutex g_boardLock;
// Keyed by subscription name. The value pairs the owning notifier, used to skip it in Signal and
// erase it on release, with a referenced sink. One notifier may hold several entries.
std::multimap<std::u16string, std::pair<XNotifier*, ComPtr<IRouteListSink>>> g_board;

class XNotifier final : public zl::ComObject<XNotifier, IRouteListNotifier> {
public:
    // Drops every entry this notifier made, under any name, so the board never points at a
    // released notifier.
    ~XNotifier() override {
        std::lock_guard g(g_boardLock);
        for (auto it = g_board.begin(); it != g_board.end();)
            it = it->second.first == this ? g_board.erase(it) : std::next(it);
    }
    HRESULT Subscribe(BSTR name, LONG, IUnknown* sink) override {
        ComPtr<IRouteListSink> s;
        // The sink must answer IRouteListSink, and a null sink or one that does not answer it
        // fails with E_INVALIDARG before anything is stored.
        if (sink) sink->QueryInterface(IRouteListSink::iid, s.put_void());
        if (!s) return E_INVALIDARG;
        // Signal uses only the latest name, while entries under earlier names stay on the board
        // until release.
        name_ = std::u16string(zl::BstrView(name));
        std::lock_guard g(g_boardLock);
        g_board.emplace(name_, std::make_pair(this, s));
        return S_OK;
    }
    // Calls every other subscriber of the name, outside the board's lock.
    HRESULT Signal(LONG, LONG) override {
        // Copying the referenced sinks keeps them alive after the lock is released. Calling
        // Changed outside the non-recursive mutex lets a sink subscribe or release a notifier
        // without blocking on it.
        std::vector<ComPtr<IRouteListSink>> sinks;
        {
            std::lock_guard g(g_boardLock);
            auto [a, b] = g_board.equal_range(name_);
            for (auto it = a; it != b; ++it)
                if (it->second.first != this) sinks.push_back(it->second.second);
        }
        for (auto& s : sinks) s->Changed();
        return S_OK;
    }

private:
    std::u16string name_;
};

class EventSink final : public zl::ComObject<EventSink, IDispatch> {
public:
    explicit EventSink(EventHandler handler) : handler_(std::move(handler)) {}
    HRESULT GetTypeInfoCount(UINT* n) override {
        if (!n) return E_POINTER;
        *n = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT*, EXCEPINFO*, UINT*) override {
        // The interface id, locale, flags, result and exception arguments are ignored. Without a
        // handler, every call succeeds with S_OK.
        return handler_ ? handler_(id, p) : S_OK;
    }

private:
    EventHandler handler_;
};

// Wraps a class's creation with its failure point. An injected failure clears *ppv and returns the
// fault's HRESULT without creating anything.
template <class T, const char* Point>
HRESULT CreateWithFailure(IUnknown* outer, REFIID riid, void** ppv) {
    if (auto hr = zl::faults::Check(Point)) {
        if (ppv) *ppv = nullptr;
        return *hr;
    }
    return T::CreateObject(outer, riid, ppv);
}
// The notifier has no failure point, so it is created directly.
HRESULT CreateNotifier(IUnknown* outer, REFIID riid, void** ppv) { return XNotifier::CreateObject(outer, riid, ppv); }

struct ClassEntry {
    const CLSID* clsid;
    zl::CreateObjectFn create;
};
// Drives both registration and revocation, so a class added here is handled by both.
const ClassEntry kClasses[] = {
    {&CLSID_XRoute, &CreateWithFailure<XRoute, kFailCreateRoute>},
    {&CLSID_XObjects, &CreateWithFailure<XObjects, kFailCreateObjects>},
    {&CLSID_RouteListNotifier, &CreateNotifier},
};

}  // namespace

HRESULT RegisterRouteObjectClasses() {
    for (const auto& c : kClasses) {
        ComPtr<IClassFactory> factory;
        HRESULT hr = zl::CreateClassFactory(c.create, &zl::ThisModule(), IClassFactory::iid, factory.put_void());
        if (FAILED(hr)) return hr;
        // Revoking first makes a second call replace the factories instead of failing. If one
        // class fails, those registered before it stay registered.
        zl::RevokeClassObject(*c.clsid);
        hr = zl::RegisterClassObject(*c.clsid, factory.get());
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

void RevokeRouteObjectClasses() {
    // Revokes every CLSID in the table, whether or not it is currently registered.
    for (const auto& c : kClasses) zl::RevokeClassObject(*c.clsid);
}

HRESULT CreateEventSink(EventHandler handler, IDispatch** out) {
    if (!out) return E_POINTER;
    // The handler moves into the sink, which calls it on every Invoke until it is released.
    return EventSink::CreateObject(nullptr, IDispatch::iid, reinterpret_cast<void**>(out), std::move(handler));
}

HRESULT CreateRecordingCanvas(IXCanvas** out) {
    if (!out) return E_POINTER;
    return XCanvas::CreateObject(nullptr, IXCanvas::iid, reinterpret_cast<void**>(out));
}

// Returns a copy, so later canvas activity does not change the vector the caller already holds.
std::vector<std::string> CanvasLog(IXCanvas* canvas) {
    ComPtr<IRecordingCanvas> c;
    if (canvas) canvas->QueryInterface(IRecordingCanvas::iid, c.put_void());
    return c ? c->Log() : std::vector<std::string>{};
}

std::vector<std::string> CanvasObjects(IXCanvas* canvas) {
    ComPtr<IRecordingCanvas> c;
    if (canvas) canvas->QueryInterface(IRecordingCanvas::iid, c.put_void());
    return c ? c->Objects() : std::vector<std::string>{};
}

// Empties only the log. Objects still on the canvas stay listed by CanvasObjects.
void ClearCanvasLog(IXCanvas* canvas) {
    ComPtr<IRecordingCanvas> c;
    if (canvas) canvas->QueryInterface(IRecordingCanvas::iid, c.put_void());
    if (c) c->Log().clear();
}

bool ProbeRoute(IUnknown* route, RouteProbe* out) {
    ComPtr<IRouteProbe> p;
    if (route) route->QueryInterface(IRouteProbe::iid, p.put_void());
    if (!p || !out) return false;
    *out = p->Probe();
    return true;
}

bool RouteLegAt(IUnknown* route, LONG index, RouteLeg* out) {
    ComPtr<IRouteProbe> p;
    if (route) route->QueryInterface(IRouteProbe::iid, p.put_void());
    // Short-circuits, so a null out pointer or a non-route object returns false before LegAt runs.
    return p && out && p->LegAt(index, out);
}

}  // namespace routeobjects
