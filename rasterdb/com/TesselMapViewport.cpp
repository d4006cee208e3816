// TesselMapViewport: the centre and scale factor between window and raster.
#include "TesselMapViewport.h"

#include <cmath>

#include "ComSupport.h"
#include "PlanTransform.h"
#include "platform/gdi.h"
#include "rasterdb/MethodWrapper.h"

namespace rasterdb {

namespace {
// The interface name passed to MethodErrors by every method here.
constexpr const char* kInterface = "ITesselMapViewport";
}  // namespace

zl::DispTable TesselMapViewport::DispatchTable() {
    using V = TesselMapViewport;
    constexpr VARTYPE kLongOut = VT_BYREF | VT_I4;
    // DISPIDs run from 1 to 6. The setters map directly through DispMethod. The getters and the
    // two conversions go through TwoOut and TwoInTwoOut thunks with VT_BYREF|VT_I4 outputs, so a
    // late-bound caller passes LONG variables by reference. The name strings list the parameters
    // in order.
    static const zl::DispEntry table[] = {
        {"SetCentre", 1, DISPATCH_METHOD, zl::DispMethod<&V::SetCentre>(), "CentreX,CentreY"},
        {"GetCentre", 2, DISPATCH_METHOD, zl::DispThunkWith<VT_EMPTY, kLongOut, kLongOut>(&TwoOut<V, &V::GetCentre>),
         "pCentreX,pCentreY"},
        {"SetScaleFactor", 3, DISPATCH_METHOD, zl::DispMethod<&V::SetScaleFactor>(), "ScaleMul,ScaleDiv"},
        {"GetScaleFactor", 4, DISPATCH_METHOD,
         zl::DispThunkWith<VT_EMPTY, kLongOut, kLongOut>(&TwoOut<V, &V::GetScaleFactor>), "pScaleMul,pScaleDiv"},
        {"Win2Map", 5, DISPATCH_METHOD,
         zl::DispThunkWith<VT_EMPTY, VT_I4, VT_I4, kLongOut, kLongOut>(&TwoInTwoOut<V, LONG, LONG, &V::Win2Map>),
         "WinX,WinY,pX,pY"},
        {"Map2Win", 6, DISPATCH_METHOD,
         zl::DispThunkWith<VT_EMPTY, VT_I4, VT_I4, kLongOut, kLongOut>(&TwoInTwoOut<V, LONG, LONG, &V::Map2Win>),
         "X,Y,pWinX,pWinY"},
    };
    return table;
}

// The setters store the values without checks; a zero divisor is only caught, or not, when
// converting.
HRESULT TesselMapViewport::SetCentre(LONG CentreX, LONG CentreY) {
    return zl::ComCall(MethodErrors(kInterface, "SetCentre", nullptr, nullptr), [&] {
        centreX_ = CentreX;
        centreY_ = CentreY;
        return S_OK;
    });
}

// Both pointers are checked before either is written, so on E_POINTER neither output changes.
HRESULT TesselMapViewport::GetCentre(LONG* pCentreX, LONG* pCentreY) {
    return zl::ComCall(MethodErrors(kInterface, "GetCentre", nullptr, nullptr), [&]() -> HRESULT {
        if (!pCentreX || !pCentreY) return E_POINTER;
        *pCentreX = centreX_;
        *pCentreY = centreY_;
        return S_OK;
    });
}

HRESULT TesselMapViewport::SetScaleFactor(LONG ScaleMul, LONG ScaleDiv) {
    return zl::ComCall(MethodErrors(kInterface, "SetScaleFactor", nullptr, nullptr), [&] {
        scaleMul_ = ScaleMul;
        scaleDiv_ = ScaleDiv;
        return S_OK;
    });
}

HRESULT TesselMapViewport::GetScaleFactor(LONG* pScaleMul, LONG* pScaleDiv) {
    return zl::ComCall(MethodErrors(kInterface, "GetScaleFactor", nullptr, nullptr), [&]() -> HRESULT {
        if (!pScaleMul || !pScaleDiv) return E_POINTER;
        *pScaleMul = scaleMul_;
        *pScaleDiv = scaleDiv_;
        return S_OK;
    });
}

// Example: centre (1000, 2000), ScaleMul 2, ScaleDiv 1, window (10, 10) gives X = 10*1/2 + 1000 =
// 1005 and Y = 2000 - 5 = 1995. Y is subtracted because window Y and map Y run in opposite
// directions. The arithmetic is done in double so the product cannot overflow 32 bits before
// dividing.
HRESULT TesselMapViewport::Win2Map(LONG WinX, LONG WinY, LONG* pX, LONG* pY) {
    return zl::ComCall(MethodErrors(kInterface, "Win2Map", nullptr, nullptr), [&]() -> HRESULT {
        if (!pX || !pY) return E_POINTER;
        // Here scaleMul_ is the divisor; when it is zero, the outputs are left untouched.
        if (scaleMul_ == 0) return E_INVALIDARG;
        *pX = SaturatingTruncate(double(WinX) * scaleDiv_ / scaleMul_ + centreX_);
        *pY = SaturatingTruncate(centreY_ - double(WinY) * scaleDiv_ / scaleMul_);
        return S_OK;
    });
}

// The inverse of Win2Map: (1005, 1995) with the same centre and scale gives dx = 5 and dy = 5, so
// the window point is (10, 10). MulDiv uses a 64-bit intermediate, rounds, and returns -1 when
// scaleDiv_ is zero or the result overflows.
HRESULT TesselMapViewport::Map2Win(LONG X, LONG Y, LONG* pWinX, LONG* pWinY) {
    return zl::ComCall(MethodErrors(kInterface, "Map2Win", nullptr, nullptr), [&]() -> HRESULT {
        if (!pWinX || !pWinY) return E_POINTER;
        // The differences wrap as 32-bit values, as 32-bit integer arithmetic does.
        const LONG dx = LONG(DWORD(X) - DWORD(centreX_));
        const LONG dy = LONG(DWORD(centreY_) - DWORD(Y));
        *pWinX = MulDiv(dx, scaleMul_, scaleDiv_);
        *pWinY = MulDiv(dy, scaleMul_, scaleDiv_);
        return S_OK;
    });
}

}  // namespace rasterdb
