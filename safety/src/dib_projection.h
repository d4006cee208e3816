// DibProjection: the danger search's private linear projection of a
// geographic box onto the pixel square of its masks.
//
// x = trunc(sx * (La - west)), y = trunc(sy * (Fi - south)), with the
// differences taken in 32-bit wrapping arithmetic and read as signed, sx =
// xMax / width and sy = yMax / height pixels per nrm; y grows northward.
// Results beyond the 32-bit range saturate (INT32_MIN / INT32_MAX) instead
// of overflowing; the way back adds the truncated quotient to the origin
// with wrapping.  A width of 0 stands for the whole globe, a height of 0 for
// all latitudes.  The object lives on the search's stack: AddRef and
// Release return 1 and never free it.
#pragma once

#include "interfaces/geoprojection.h"

namespace safety {

class DibProjection final : public IGeoProjection {
public:
    // width and height: unsigned nrm extents of the box around centre.
    // xMax, yMax: pixel extents (not positive: 1024).
    DibProjection(GeoPoint centre, DWORD width, DWORD height, LONG xMax, LONG yMax);

    // Sets the map region reported by get_MapRegion; origin and scale stay.
    void SetMapRegion(const GeoRect& region) { region_ = region; }
    double ScaleX() const { return sx_; }
    double ScaleY() const { return sy_; }
    GeoPoint Origin() const { return origin_; }

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }

    HRESULT get_GeoProjectionInit(TGeoProjectionInit* p) override;
    HRESULT putref_GeoProjectionInit(const TGeoProjectionInit* p) override;
    HRESULT get_Centre(GeoPoint* p) override;
    HRESULT get_Scale(ULONG* p) override { return p ? E_NOTIMPL : E_POINTER; }
    HRESULT get_MapRegion(GeoRect* p) override;
    HRESULT get_MapRegionInDots(RECT* p) override;
    HRESULT get_MapRegionInMM(RECT* p) override { return p ? E_NOTIMPL : E_POINTER; }
    HRESULT Geo2MapPoints(const GeoPoint* pgp, POINT* ppt, ULONG n) override;
    HRESULT Map2GeoPoints(const POINT* ppt, GeoPoint* pgp, ULONG n) override;
    HRESULT Geo2MapRects(const GeoRect* pgr, RECT* prc, ULONG n) override;
    HRESULT Map2GeoRects(const RECT* prc, GeoRect* pgr, ULONG n) override;
    HRESULT getMeridian(LONG, LONG, LONG, TMapMetrics* pmm) override { return pmm ? E_NOTIMPL : E_POINTER; }
    HRESULT getParallel(LONG, LONG, LONG, TMapMetrics* pmm) override { return pmm ? E_NOTIMPL : E_POINTER; }
    HRESULT getLoxodromia(const GeoPoint*, const GeoPoint*, TMapMetrics* pmm) override {
        return pmm ? E_NOTIMPL : E_POINTER;
    }
    HRESULT getOrtodromia(const GeoPoint*, const GeoPoint*, TMapMetrics* pmm) override {
        return pmm ? E_NOTIMPL : E_POINTER;
    }
    HRESULT Clone(IGeoProjection** pp) override { return pp ? E_NOTIMPL : E_POINTER; }
    HRESULT set_Ellipsoid(double, double, VARIANT*) override { return E_NOTIMPL; }
    HRESULT get_Ellipsoid(double* a, double* f, VARIANT* addition) override;

    POINT ToMap(const GeoPoint& g) const;
    GeoPoint ToGeo(const POINT& p) const;

private:
    GeoPoint centre_;
    GeoRect region_;
    GeoPoint origin_;
    LONG xMax_, yMax_;
    double sx_, sy_;
};

}  // namespace safety
