// Geographic and map records shared by every deliverable.
//
// Positions are in `nrm`: a signed 32-bit angle in which 2^31 stands for pi
// (180 degrees) and 0x40000000 for 90 degrees.  A longitude La lies in
// [-2^31, 2^31) and wraps modulo 2^32 (the 180-degree meridian is -2^31); a
// latitude Fi lies in [-2^30, 2^30].  The longitude always comes first.
// Map values are POINT and RECT in map dots (x eastward, y northward).
//
// Records without pointers keep their 32-bit Windows layout exactly (checked
// below).  64-bit note: the records that hold pointers (LGeoRect, GeoCover,
// TLGeoPoint, TGeoPolygone, TMapMetrics and its polyline, polygon and 3D
// parts) widen each pointer field to 8 bytes, so their sizes and offsets
// differ from their 32-bit Windows layout; only the field order is kept.  None of
// them is ever written to a file.  They are built, combined and freed only
// through Geokit (outside/geokit).
#pragma once

#include <cstddef>
#include <numbers>

#include "platform/wintypes.h"

// Degrees and radians, for every conversion between the two.
inline constexpr double kDegreesPerRadian = 180.0 / std::numbers::pi;
inline constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;

struct GeoPoint {
    LONG La;  // longitude, nrm
    LONG Fi;  // latitude, nrm
};

// A rectangle on the sphere: its longitudes run eastward from SW.La to NE.La
// (a rectangle with SW.La > NE.La crosses the 180-degree meridian), its
// latitudes from SW.Fi to NE.Fi.  Both borders belong to it.
struct GeoRect {
    GeoPoint SW;
    GeoPoint NE;
};

struct TGeoProjectionInit {
    ULONG m_dwScale;  // scale denominator (1,000,000 for 1:1,000,000)
    GeoPoint m_gpCentre;
    LONG m_xSizeMM;  // size of the map area, millimetres
    LONG m_ySizeMM;
    LONG m_xResolutionDPM;  // dots per metre of the output
    LONG m_yResolutionDPM;
};

static_assert(sizeof(GeoPoint) == 8 && offsetof(GeoPoint, Fi) == 4);
static_assert(sizeof(GeoRect) == 16 && offsetof(GeoRect, NE) == 8);
static_assert(sizeof(TGeoProjectionInit) == 28);
static_assert(offsetof(TGeoProjectionInit, m_gpCentre) == 4 && offsetof(TGeoProjectionInit, m_xSizeMM) == 12);
static_assert(offsetof(TGeoProjectionInit, m_yResolutionDPM) == 24);

// A cover: a set of rectangles in a singly linked list.
struct LGeoRect {
    LGeoRect* pNext;
    GeoRect GR;
};
struct GeoCover {
    LGeoRect* pFrst;
};

// A polygon ring (or a chain of points): a doubly linked list of positions.
struct TLGeoPoint {
    TLGeoPoint* pNext;
    TLGeoPoint* pPrev;
    LONG La;
    LONG Fi;
};
struct TGeoPolygone {
    TLGeoPoint* pFrst;
    TLGeoPoint* pLast;
    UINT nItem;
};

// Geometry types of TMapMetrics::egt.
inline constexpr LONG egtPoint = 1;
inline constexpr LONG egtLines = 2;
inline constexpr LONG egtAreas = 3;
inline constexpr LONG egt3DPoints = 6;

// Chain flag: the chain is an edge shared with other objects.
inline constexpr ULONG TMM_CHAIN_SHARED_EDGE = 8;

struct TMapMetrics_PNT {
    POINT P;
    BYTE abReserved[8];
};

struct TMapMetrics_TPC_Chain {
    ULONG nPoints;
    ULONG dwFlags;
    RECT rcCover;
    BYTE id[16];  // GUID of the edge the chain comes from, zero when none
    BYTE abReserved[8];
};
static_assert(sizeof(TMapMetrics_TPC_Chain) == 48 && offsetof(TMapMetrics_TPC_Chain, id) == 24);

struct TMapMetrics_TPC_Polygon {
    ULONG nChains;
    TMapMetrics_TPC_Chain* aChains;
    RECT rcCover;
};

// Polylines (egt 2) or rings (egt 3): nPolygones of them, with the point
// counts in anPolyPoints and all points one after the other in paPoints.
// rcCover (and every polygon's and chain's rcCover) holds {left = smallest x,
// top = smallest y, right = largest x, bottom = largest y}.
struct TMapMetrics_TPC {
    RECT rcCover;
    ULONG nPolygones;
    ULONG* anPolyPoints;
    TMapMetrics_TPC_Polygon* aPolygons;
    POINT* paPoints;
};

struct TMapMetrics_T3D_POINT {
    POINT P;
    double Z;
};
static_assert(sizeof(TMapMetrics_T3D_POINT) == 16);

struct TMapMetrics_T3D {
    RECT rcCover;
    ULONG nPoints;
    TMapMetrics_T3D_POINT* paPoints;
    BYTE abReserved[8];
};

// The projected geometry of one object, in map dots.  cRef counts the
// references of a record made by new__TMapMetrics; a record that lives in
// the caller's memory is set up with TMapMetrics__init and emptied with
// TMapMetrics__clear.  The arrays belong to the record.
struct TMapMetrics {
    LONG egt;
    ULONG cRef;
    union {
        TMapMetrics_PNT P;
        TMapMetrics_TPC PC;
        TMapMetrics_T3D P3D;
    };
};
static_assert(offsetof(TMapMetrics, P) == 8);
