// The projection server's two classes on the platform's object base: each
// can be aggregated and aggregates the free-threaded marshaler (both are
// registered "Both"), and answers IUnknown, its class interface and, through
// the marshaler, IMarshal.
#pragma once

#include "geo_projection.h"
#include "interfaces/geoprojection.h"
#include "map_viewport.h"
#include "platform/comobject.h"

namespace projection {

// The object base both classes share.
template <class Derived, class Interface>
class ServerObject : public zl::ComObject<Derived, Interface> {
public:
    // Without a marshaler the object still works on its own thread, so its
    // failure is no failure of the creation.
    HRESULT FinalConstruct() override {
        this->UseFreeThreadedMarshaler();
        return S_OK;
    }
};

// Each interface method forwards to the MercatorProjection value it holds, which checks pointers
// and returns the HRESULT; the COM layer adds no state or checks of its own.
class TGeoProjection final : public ServerObject<TGeoProjection, IGeoProjection> {
public:
    TGeoProjection() = default;
    // Takes a copy of a projection's state; a clone starts out with the same set-up and region as
    // its source but changes independently afterwards.
    explicit TGeoProjection(const MercatorProjection& state) : state_(state) {}

    HRESULT get_GeoProjectionInit(TGeoProjectionInit* p) override { return state_.GetInit(p); }
    // PutInit copies every field and recalculates all derived constants, so the next conversion
    // uses the new set-up; nothing locks this, so it must not overlap conversions on other
    // threads.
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
    // The meridian at longitude la from latitude s to n, and below the parallel at fi from w to e,
    // both clipped to the map region; S_FALSE when nothing is visible.
    HRESULT getMeridian(LONG la, LONG s, LONG n, TMapMetrics* m) override { return state_.GetMeridian(la, s, n, m); }
    HRESULT getParallel(LONG fi, LONG w, LONG e, TMapMetrics* m) override { return state_.GetParallel(fi, w, e, m); }
    // The rhumb line between two points; getOrtodromia below approximates the great circle with a
    // chain of rhumb lines.
    HRESULT getLoxodromia(const GeoPoint* a, const GeoPoint* b, TMapMetrics* m) override {
        return state_.GetLoxodromia(a, b, m);
    }
    HRESULT getOrtodromia(const GeoPoint* a, const GeoPoint* b, TMapMetrics* m) override {
        return state_.GetOrtodromia(a, b, m);
    }
    HRESULT Clone(IGeoProjection** pp) override;
    // Always E_NOTIMPL, while get_Ellipsoid still reports the fixed constants.
    HRESULT set_Ellipsoid(double, double, VARIANT*) override { return E_NOTIMPL; }  // the ellipsoid is fixed
    // Any of the three outputs may be null; GetEllipsoid writes only those that are given.
    HRESULT get_Ellipsoid(double* a, double* f, VARIANT* v) override { return state_.GetEllipsoid(a, f, v); }

private:
    // Held by value, so Clone copies the whole projection and the clone shares nothing with its
    // source.
    MercatorProjection state_;
};

// Window to map conversions of points and rectangles, plus origin, rotation and scale, all
// forwarded to the ViewportTransform value it holds.
class TMapViewport final : public ServerObject<TMapViewport, IMapViewport> {
public:
    TMapViewport() = default;
    explicit TMapViewport(const ViewportTransform& state) : state_(state) {}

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

private:
    ViewportTransform state_;
};

}  // namespace projection
