// An IGeoProjection for tests of code that draws through a projection: every
// member answers E_NOTIMPL, and a test's projection derives from it and
// answers only what the code under test asks. IUnknown is left to the
// derived class (zl::ComObject, or a fixed count for one on the stack).
#pragma once

#include "interfaces/geoprojection.h"

namespace testsupport {

class ProjectionStub : public IGeoProjection {
public:
    HRESULT get_GeoProjectionInit(TGeoProjectionInit*) override { return E_NOTIMPL; }
    HRESULT putref_GeoProjectionInit(const TGeoProjectionInit*) override { return E_NOTIMPL; }
    HRESULT get_Centre(GeoPoint*) override { return E_NOTIMPL; }
    HRESULT get_Scale(ULONG*) override { return E_NOTIMPL; }
    HRESULT get_MapRegion(GeoRect*) override { return E_NOTIMPL; }
    HRESULT get_MapRegionInDots(RECT*) override { return E_NOTIMPL; }
    HRESULT get_MapRegionInMM(RECT*) override { return E_NOTIMPL; }
    HRESULT Geo2MapPoints(const GeoPoint*, POINT*, ULONG) override { return E_NOTIMPL; }
    HRESULT Map2GeoPoints(const POINT*, GeoPoint*, ULONG) override { return E_NOTIMPL; }
    HRESULT Geo2MapRects(const GeoRect*, RECT*, ULONG) override { return E_NOTIMPL; }
    HRESULT Map2GeoRects(const RECT*, GeoRect*, ULONG) override { return E_NOTIMPL; }
    HRESULT getMeridian(LONG, LONG, LONG, TMapMetrics*) override { return E_NOTIMPL; }
    HRESULT getParallel(LONG, LONG, LONG, TMapMetrics*) override { return E_NOTIMPL; }
    HRESULT getLoxodromia(const GeoPoint*, const GeoPoint*, TMapMetrics*) override { return E_NOTIMPL; }
    HRESULT getOrtodromia(const GeoPoint*, const GeoPoint*, TMapMetrics*) override { return E_NOTIMPL; }
    HRESULT Clone(IGeoProjection**) override { return E_NOTIMPL; }
    HRESULT set_Ellipsoid(double, double, VARIANT*) override { return E_NOTIMPL; }
    HRESULT get_Ellipsoid(double*, double*, VARIANT*) override { return E_NOTIMPL; }
};

}  // namespace testsupport
