// TesselMapViewport: window coordinates <-> raster pixels by a centre (the
// pixel at window (0, 0)) and a rational scale (window units per pixel =
// ScaleMul / ScaleDiv), no rotation; window y runs opposite to raster y.
// Win2Map works in doubles and truncates; Map2Win in integers and rounds
// (MulDiv), so the two are not exact inverses.  ScaleMul 0 makes Win2Map
// fail with E_INVALIDARG (there is no pixel for a zero scale).
#pragma once

#include "TesselLibrary.h"
#include "interfaces/tessel.h"
#include "platform/comobject.h"
#include "platform/dispatch.h"

namespace rasterdb {

class TesselMapViewport
    : public zl::ComObject<TesselMapViewport, zl::DispatchImpl<TesselMapViewport, ITesselMapViewport>> {
public:
    static const zl::TypeLibrary& TypeLib() { return TesselLibrary(); }
    static zl::DispTable DispatchTable();
    HRESULT SetCentre(LONG CentreX, LONG CentreY) override;
    HRESULT GetCentre(LONG* pCentreX, LONG* pCentreY) override;
    HRESULT SetScaleFactor(LONG ScaleMul, LONG ScaleDiv) override;
    HRESULT GetScaleFactor(LONG* pScaleMul, LONG* pScaleDiv) override;
    HRESULT Win2Map(LONG WinX, LONG WinY, LONG* pX, LONG* pY) override;
    HRESULT Map2Win(LONG X, LONG Y, LONG* pWinX, LONG* pWinY) override;

private:
    LONG centreX_ = 0, centreY_ = 0, scaleMul_ = 1, scaleDiv_ = 1;
};

}  // namespace rasterdb
