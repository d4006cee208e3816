// The map viewport: places map dots in a window by a shift, an exact
// rational scale per axis and a rotation, all in integer arithmetic, so that
// drawing code converts large point arrays quickly and reproducibly.
//
// ViewportTransform is the whole state and behaviour of TMapViewport
// without COM; a plain value (copying it clones the viewport).  Scale x is
// xNum / xDen map dots per window pixel (xNum 0: unscaled); the rotation is
// held as cos and sin times 2^30.  Intermediate products are 64-bit; results
// are kept to 32 bits (wrapping) as the window system's coordinates are.
#pragma once

#include "interfaces/geoprojection.h"

namespace projection {

class ViewportTransform {
public:
    HRESULT GetOrigin(POINT* origin) const;
    HRESULT PutOrigin(LONG x, LONG y);
    HRESULT GetRotation(double* radians) const;
    HRESULT PutRotation(double radians);
    HRESULT GetRotationDeg(double* degrees) const;
    HRESULT PutRotationDeg(double degrees);
    HRESULT GetScale(double* x, double* y) const;
    HRESULT PutScale(double x, double y);
    HRESULT GetScaleNumerators(ViewportScalePair* num) const;
    HRESULT PutScaleNumerators(LONG xNum, LONG yNum);
    HRESULT GetScaleDenominators(ViewportScalePair* den) const;
    HRESULT PutScaleDenominators(LONG xDen, LONG yDen);
    HRESULT Win2MapPoints(const POINT* in, POINT* out, ULONG n) const;
    HRESULT Map2WinPoints(const POINT* in, POINT* out, ULONG n) const;
    HRESULT Win2MapRects(const RECT* in, RECT* out, ULONG n) const;
    HRESULT Map2WinRects(const RECT* in, RECT* out, ULONG n) const;

    POINT WinToMap(POINT p) const;
    POINT MapToWin(POINT p) const;
    LONG CosQ30() const { return cosQ30_; }
    LONG SinQ30() const { return sinQ30_; }

    // Best rational approximation p / q of a magnitude below 2^31 with p and
    // q below 2^31, by continued fraction; p = 0 when none with p >= 1 fits.
    static void Fraction(double magnitude, LONG* p, LONG* q);

private:
    POINT origin_{0, 0};
    POINT mapOrigin_{0, 0};
    LONG xNum_ = 0, xDen_ = 0, yNum_ = 0, yDen_ = 0;
    double angle_ = 0;
    LONG cosQ30_ = 1 << 30, sinQ30_ = 0;
};

}  // namespace projection
