// The Mercator projection on WGS 84 as the host hands it around: a centre,
// a scale and a map area, with conversions between geographic positions and
// map dots, the region of validity in nrm, dots and millimetres, and
// meridians, parallels, rhumb lines and great circles as lines metrics
// clipped to that region.
//
// MercatorProjection is the whole state and behaviour of the TGeoProjection
// class without COM: a plain value (copying it clones the projection).
// Its members answer HRESULTs as the IGeoProjection members do.  Nothing
// guards the state: set it up before sharing, then convert from any thread.
#pragma once

#include "interfaces/geoprojection.h"
#include "mercator.h"

namespace projection {

class MercatorProjection {
public:
    MercatorProjection();  // 1:1,000,000 at (0, 0), 1000 x 1000 mm, 5000 dots per metre

    HRESULT GetInit(TGeoProjectionInit* init) const;
    HRESULT PutInit(const TGeoProjectionInit* init);  // stores as given, then RecalcMetrics
    HRESULT GetCentre(GeoPoint* centre) const;
    HRESULT GetScale(ULONG* scale) const;
    HRESULT GetMapRegion(GeoRect* region) const;
    HRESULT GetMapRegionInDots(RECT* region) const;
    HRESULT GetMapRegionInMM(RECT* region) const;

    HRESULT Geo2MapPoints(const GeoPoint* pgp, POINT* ppt, ULONG n) const;
    HRESULT Map2GeoPoints(const POINT* ppt, GeoPoint* pgp, ULONG n) const;
    HRESULT Geo2MapRects(const GeoRect* pgr, RECT* prc, ULONG n) const;
    HRESULT Map2GeoRects(const RECT* prc, GeoRect* pgr, ULONG n) const;

    HRESULT GetMeridian(LONG la, LONG fiS, LONG fiN, TMapMetrics* pmm) const;
    HRESULT GetParallel(LONG fi, LONG laW, LONG laE, TMapMetrics* pmm) const;
    HRESULT GetLoxodromia(const GeoPoint* p1, const GeoPoint* p2, TMapMetrics* pmm) const;
    HRESULT GetOrtodromia(const GeoPoint* p1, const GeoPoint* p2, TMapMetrics* pmm) const;

    HRESULT GetEllipsoid(double* semiMajorAxis, double* inverseFlattening, VARIANT* addition) const;

    const MercatorConstants& Constants() const { return k_; }
    bool UsesFastPath() const { return k_.fastPath; }
    LONG XResolutionDPM() const { return xResolutionDPM_; }
    LONG YResolutionDPM() const { return yResolutionDPM_; }

private:
    void RecalcMetrics();
    void GeoToMap(const GeoPoint& p, POINT* out) const {
        if (k_.fastPath)
            GeoToMapFast(k_, p, out);
        else
            GeoToMapExact(k_, p, out);
    }
    // A metrics record emptied and set to lines, with room for the pieces.
    static HRESULT StartLines(TMapMetrics* pmm, ULONG nPieces);
    // Writes pieces (two points each) into an emptied lines metrics.
    HRESULT WriteGeoPieces(const GeoPoint* ends, ULONG nPieces, TMapMetrics* pmm) const;

    ULONG scale_ = 1000000;
    GeoPoint centre_{0, 0};
    GeoRect mapRegion_{{LONG(0x80000001u), LONG(0xC0000000u)}, {0x7FFFFFFF, 0x40000000}};
    RECT mapRegionInDots_{0, 0, 0, 0};
    RECT mapRegionInMM_{-500, -500, 500, 500};
    LONG xResolutionDPM_ = 5000, yResolutionDPM_ = 5000;
    LONG xSizeMM_ = 1000, ySizeMM_ = 1000;
    double xMetresPerRadian_ = 0, yMetresPerRadian_ = 0;
    MercatorConstants k_;
};

}  // namespace projection
