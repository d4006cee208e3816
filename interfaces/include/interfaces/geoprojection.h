// The map projection and map viewport interfaces.
//
// IGeoProjection converts geographic positions (nrm) to map dots and back
// around a centre at a scale, and draws meridians, parallels, rhumb lines and
// great circles as TMapMetrics.  IMapViewport places map dots in a window:
// shift, exact rational scale per axis and rotation, in integer arithmetic.
// Both are custom interfaces derived from IUnknown; every member returns an
// HRESULT.  Input arrays are const; an input array may be the output array.
//
// Map RECTs (region in dots and millimetres, Geo2MapRects, metrics covers)
// hold the smaller values first: left = west x, top = south y (the smaller,
// map y grows northward), right = east x, bottom = north y.  Lines metrics
// from getMeridian, getParallel, getLoxodromia and getOrtodromia are egt 2
// with one polyline per piece; the caller owns the record and frees its
// arrays with Geokit's TMapMetrics__clear.
#pragma once

#include "interfaces/geo.h"
#include "platform/com.h"

struct IGeoProjection : IUnknown {
    ZL_IID(0x253F130B, 0x4BA6, 0x11D1, 0xD0, 0xD3, 0xD1, 0xC8, 0x2D, 0xCC, 0xDD, 0xCF);
    virtual HRESULT get_GeoProjectionInit(TGeoProjectionInit* pgprInit) = 0;
    virtual HRESULT putref_GeoProjectionInit(const TGeoProjectionInit* pgprInit) = 0;
    virtual HRESULT get_Centre(GeoPoint* pgpCentre) = 0;
    virtual HRESULT get_Scale(ULONG* pdwScale) = 0;
    virtual HRESULT get_MapRegion(GeoRect* pgrMapRegion) = 0;
    virtual HRESULT get_MapRegionInDots(RECT* prcMapRegion) = 0;
    virtual HRESULT get_MapRegionInMM(RECT* prcMapRegion) = 0;
    virtual HRESULT Geo2MapPoints(const GeoPoint* pgp, POINT* ppt, ULONG n) = 0;
    virtual HRESULT Map2GeoPoints(const POINT* ppt, GeoPoint* pgp, ULONG n) = 0;
    virtual HRESULT Geo2MapRects(const GeoRect* pgr, RECT* prc, ULONG n) = 0;
    virtual HRESULT Map2GeoRects(const RECT* prc, GeoRect* pgr, ULONG n) = 0;
    virtual HRESULT getMeridian(LONG lLa, LONG lFiS, LONG lFiN, TMapMetrics* pmm) = 0;
    virtual HRESULT getParallel(LONG lFi, LONG lLaW, LONG lLaE, TMapMetrics* pmm) = 0;
    virtual HRESULT getLoxodromia(const GeoPoint* pgp1, const GeoPoint* pgp2, TMapMetrics* pmm) = 0;
    virtual HRESULT getOrtodromia(const GeoPoint* pgp1, const GeoPoint* pgp2, TMapMetrics* pmm) = 0;
    virtual HRESULT Clone(IGeoProjection** ppIGeoProjection) = 0;
    virtual HRESULT set_Ellipsoid(double dbSemimajorAxis, double dbFlattening, VARIANT* pvarAddition) = 0;
    virtual HRESULT get_Ellipsoid(double* pdbSemimajorAxis, double* pdbFlattening, VARIANT* pvarAddition) = 0;
};

// A pair of scale numerators or denominators.
struct ViewportScalePair {
    LONG x;
    LONG y;
};

struct IMapViewport : IUnknown {
    ZL_IID(0x253F130C, 0x4BA6, 0x11D1, 0xD0, 0xD3, 0xD1, 0xC8, 0x2D, 0xCC, 0xDD, 0xCF);
    virtual HRESULT get_Origin(POINT* pptOrigin) = 0;
    virtual HRESULT put_Origin(LONG x, LONG y) = 0;
    virtual HRESULT get_Rotation(double* pdbRadians) = 0;
    virtual HRESULT put_Rotation(double dbRadians) = 0;
    virtual HRESULT get_RotationDeg(double* pdbDegrees) = 0;
    virtual HRESULT put_RotationDeg(double dbDegrees) = 0;
    virtual HRESULT get_Scale(double* pdbX, double* pdbY) = 0;
    virtual HRESULT put_Scale(double dbX, double dbY) = 0;
    virtual HRESULT get_ScaleNumerators(ViewportScalePair* pNumerators) = 0;
    virtual HRESULT put_ScaleNumerators(LONG xNum, LONG yNum) = 0;
    virtual HRESULT get_ScaleDenominators(ViewportScalePair* pDenominators) = 0;
    virtual HRESULT put_ScaleDenominators(LONG xDen, LONG yDen) = 0;
    virtual HRESULT Win2MapPoints(const POINT* pptWin, POINT* pptMap, ULONG n) = 0;
    virtual HRESULT Map2WinPoints(const POINT* pptMap, POINT* pptWin, ULONG n) = 0;
    virtual HRESULT Win2MapRects(const RECT* prcWin, RECT* prcMap, ULONG n) = 0;
    virtual HRESULT Map2WinRects(const RECT* prcMap, RECT* prcWin, ULONG n) = 0;
    virtual HRESULT Clone(IMapViewport** ppIMapViewport) = 0;
};

inline constexpr const IID& IID_IGeoProjection = IGeoProjection::iid;
inline constexpr const IID& IID_IMapViewport = IMapViewport::iid;

// The classes of the projection server (libGraticule.so).
inline constexpr CLSID CLSID_TGeoProjection{0x253F1342, 0x4BA6, 0x11D1, {0xD0, 0xD3, 0xD1, 0xC8, 0x2D, 0xCC, 0xDD, 0xCF}};
inline constexpr CLSID CLSID_TMapViewport{0x253F1341, 0x4BA6, 0x11D1, {0xD0, 0xD3, 0xD1, 0xC8, 0x2D, 0xCC, 0xDD, 0xCF}};
inline constexpr const char* kProgIdTGeoProjection = "Zelmar.MercatorWGS84.TGeoProjection.1";
inline constexpr const char* kProgIdTMapViewport = "Zelmar.TMapViewport.1";

// Its creation exports (C linkage): make an object without the registry.
// ppOut receives the object's own IUnknown (the non-delegating one when
// pOuter aggregates it).
using PFN_ProjectionCreateInstance = HRESULT (*)(IUnknown** ppOut, IUnknown* pOuter);
