// The COM frame of the projection server: an object base that can be
// aggregated and aggregates the free-threaded marshaler, the two classes
// over it, and the module counters that DllCanUnloadNow reads.
#pragma once

#include <atomic>

#include "geo_projection.h"
#include "interfaces/geoprojection.h"
#include "map_viewport.h"

namespace projection {

// Live objects and LockServer locks of the module (class factories are not objects).
std::atomic<LONG>& LiveObjects();
std::atomic<LONG>& ServerLocks();

// The reference-counted base of both classes.  Its own (non-delegating)
// IUnknown answers the class interface, IUnknown and, through the
// aggregated free-threaded marshaler, IMarshal; the class interface's
// IUnknown methods go to the controlling unknown (the outer one when
// aggregated, else the object's own).
class ServerObject {
public:
    explicit ServerObject(IUnknown* outer);
    virtual ~ServerObject();
    ServerObject(const ServerObject&) = delete;
    ServerObject& operator=(const ServerObject&) = delete;

    IUnknown* OwnUnknown() { return &own_; }
    IUnknown* Controlling() const { return controlling_; }
    HRESULT OwnQueryInterface(REFIID riid, void** ppv);
    ULONG OwnAddRef();
    ULONG OwnRelease();
    HRESULT FinalConstruct();  // aggregates the free-threaded marshaler when it can; always S_OK

protected:
    // The class interface for riid (not AddRef'd), or null.
    virtual IUnknown* ClassInterface(REFIID riid) = 0;

private:
    void FinalRelease();

    struct Own final : IUnknown {
        ServerObject* self;
        explicit Own(ServerObject* s) : self(s) {}
        HRESULT QueryInterface(REFIID riid, void** ppv) override { return self->OwnQueryInterface(riid, ppv); }
        ULONG AddRef() override { return self->OwnAddRef(); }
        ULONG Release() override { return self->OwnRelease(); }
    };
    Own own_{this};
    IUnknown* controlling_;
    IUnknown* marshaler_ = nullptr;
    std::atomic<LONG> refCount_{1};
};

// Creates an object of class T as the creation exports do: *ppOut (set
// null first) receives the object's own IUnknown with one reference.
template <class T>
HRESULT CreateServerObject(IUnknown* outer, REFIID riid, void** ppv);

class TGeoProjection final : public ServerObject, public IGeoProjection {
public:
    explicit TGeoProjection(IUnknown* outer) : ServerObject(outer) {}
    TGeoProjection(IUnknown* outer, const MercatorProjection& state) : ServerObject(outer), state_(state) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override { return Controlling()->QueryInterface(riid, ppv); }
    ULONG AddRef() override { return Controlling()->AddRef(); }
    ULONG Release() override { return Controlling()->Release(); }

    HRESULT get_GeoProjectionInit(TGeoProjectionInit* p) override { return state_.GetInit(p); }
    HRESULT putref_GeoProjectionInit(const TGeoProjectionInit* p) override { return state_.PutInit(p); }
    HRESULT get_Centre(GeoPoint* p) override { return state_.GetCentre(p); }
    HRESULT get_Scale(ULONG* p) override { return state_.GetScale(p); }
    HRESULT get_MapRegion(GeoRect* p) override { return state_.GetMapRegion(p); }
    HRESULT get_MapRegionInDots(RECT* p) override { return state_.GetMapRegionInDots(p); }
    HRESULT get_MapRegionInMM(RECT* p) override { return state_.GetMapRegionInMM(p); }
    HRESULT Geo2MapPoints(const GeoPoint* g, POINT* p, ULONG n) override { return state_.Geo2MapPoints(g, p, n); }
    HRESULT Map2GeoPoints(const POINT* p, GeoPoint* g, ULONG n) override { return state_.Map2GeoPoints(p, g, n); }
    HRESULT Geo2MapRects(const GeoRect* g, RECT* r, ULONG n) override { return state_.Geo2MapRects(g, r, n); }
    HRESULT Map2GeoRects(const RECT* r, GeoRect* g, ULONG n) override { return state_.Map2GeoRects(r, g, n); }
    HRESULT getMeridian(LONG la, LONG s, LONG n, TMapMetrics* m) override { return state_.GetMeridian(la, s, n, m); }
    HRESULT getParallel(LONG fi, LONG w, LONG e, TMapMetrics* m) override { return state_.GetParallel(fi, w, e, m); }
    HRESULT getLoxodromia(const GeoPoint* a, const GeoPoint* b, TMapMetrics* m) override {
        return state_.GetLoxodromia(a, b, m);
    }
    HRESULT getOrtodromia(const GeoPoint* a, const GeoPoint* b, TMapMetrics* m) override {
        return state_.GetOrtodromia(a, b, m);
    }
    HRESULT Clone(IGeoProjection** pp) override;
    HRESULT set_Ellipsoid(double, double, VARIANT*) override { return E_NOTIMPL; }  // the ellipsoid is fixed
    HRESULT get_Ellipsoid(double* a, double* f, VARIANT* v) override { return state_.GetEllipsoid(a, f, v); }

protected:
    IUnknown* ClassInterface(REFIID riid) override {
        return riid == IGeoProjection::iid ? static_cast<IGeoProjection*>(this) : nullptr;
    }

private:
    MercatorProjection state_;
};

class TMapViewport final : public ServerObject, public IMapViewport {
public:
    explicit TMapViewport(IUnknown* outer) : ServerObject(outer) {}
    TMapViewport(IUnknown* outer, const ViewportTransform& state) : ServerObject(outer), state_(state) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override { return Controlling()->QueryInterface(riid, ppv); }
    ULONG AddRef() override { return Controlling()->AddRef(); }
    ULONG Release() override { return Controlling()->Release(); }

    HRESULT get_Origin(POINT* p) override { return state_.GetOrigin(p); }
    HRESULT put_Origin(LONG x, LONG y) override { return state_.PutOrigin(x, y); }
    HRESULT get_Rotation(double* p) override { return state_.GetRotation(p); }
    HRESULT put_Rotation(double v) override { return state_.PutRotation(v); }
    HRESULT get_RotationDeg(double* p) override { return state_.GetRotationDeg(p); }
    HRESULT put_RotationDeg(double v) override { return state_.PutRotationDeg(v); }
    HRESULT get_Scale(double* x, double* y) override { return state_.GetScale(x, y); }
    HRESULT put_Scale(double x, double y) override { return state_.PutScale(x, y); }
    HRESULT get_ScaleNumerators(ViewportScalePair* p) override { return state_.GetScaleNumerators(p); }
    HRESULT put_ScaleNumerators(LONG x, LONG y) override { return state_.PutScaleNumerators(x, y); }
    HRESULT get_ScaleDenominators(ViewportScalePair* p) override { return state_.GetScaleDenominators(p); }
    HRESULT put_ScaleDenominators(LONG x, LONG y) override { return state_.PutScaleDenominators(x, y); }
    HRESULT Win2MapPoints(const POINT* i, POINT* o, ULONG n) override { return state_.Win2MapPoints(i, o, n); }
    HRESULT Map2WinPoints(const POINT* i, POINT* o, ULONG n) override { return state_.Map2WinPoints(i, o, n); }
    HRESULT Win2MapRects(const RECT* i, RECT* o, ULONG n) override { return state_.Win2MapRects(i, o, n); }
    HRESULT Map2WinRects(const RECT* i, RECT* o, ULONG n) override { return state_.Map2WinRects(i, o, n); }
    HRESULT Clone(IMapViewport** pp) override;

protected:
    IUnknown* ClassInterface(REFIID riid) override {
        return riid == IMapViewport::iid ? static_cast<IMapViewport*>(this) : nullptr;
    }

private:
    ViewportTransform state_;
};

}  // namespace projection
