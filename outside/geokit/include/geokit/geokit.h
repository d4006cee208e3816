// Geokit: the geometry and geodesy library that the chart components import
// by name.  It converts angles, rounds with a chosen mode, builds covers
// (sets of GeoRects), polygons (chains of positions) and map metrics, solves
// the direct and inverse geodetic problems on the WGS 84 ellipsoid (great
// circles are geodesics, rhumb lines loxodromes; distances in international
// nautical miles of 1852 m), and offers a small-object pool, list links and
// a recursive lock.
//
// Conventions every function keeps:
// - Angles: `nrm` as in interfaces/geo.h.  Conversions to nrm wrap modulo
//   2^32 (so 180 degrees becomes -2^31) and round to nearest.
// - A GeoRect's longitudes run eastward from SW.La to NE.La (it crosses the
//   180-degree meridian when SW.La > NE.La); both borders belong to it; a
//   rectangle with SW.Fi > NE.Fi is empty.
// - Functions that may fail to allocate or compute return 0 on success and a
//   non-zero code otherwise, and leave their output valid (possibly empty).
// - Null pointers are accepted wherever a result can be skipped; a null
//   record to work on makes the call do nothing (or answer "no").
// Every exported name has C linkage except `round`, which overloads the C
// library's one-argument round and so has C++ linkage.
#pragma once

#include "interfaces/geo.h"

// --- rounding -------------------------------------------------------------
// Rounding modes of `round` (the x87 control-word values).
inline constexpr int GK_ROUND_NEAREST = 0;      // to nearest, ties to even
inline constexpr int GK_ROUND_DOWN = 0x400;     // toward minus infinity
inline constexpr int GK_ROUND_UP = 0x800;       // toward plus infinity
inline constexpr int GK_ROUND_TRUNCATE = 0xC00; // toward zero

// value rounded to a 32-bit integer by mode; values beyond the 32-bit range
// saturate to INT32_MIN / INT32_MAX, NaN gives 0.
LONG round(double value, int mode);

extern "C" {

// --- angles ---------------------------------------------------------------
LONG deg2nrm(double degrees);     // wraps modulo 2^32; NaN gives 0
double nrm2deg(LONG nrm);         // [-180, 180)
LONG rad2nrm(double radians);     // wraps modulo 2^32; NaN gives 0
double nrm2rad(LONG nrm);         // [-pi, pi)
double deg2rad(double degrees);

// a x b / c with a 64-bit product, truncated; a quotient beyond 32 bits and
// a zero divisor give 0xFFFFFFFF.
DWORD dwMulDiv(DWORD a, DWORD b, DWORD c);

// --- covers ---------------------------------------------------------------
int GeoCover__add_GeoRect(GeoCover* cover, const GeoRect* rect);             // appends a copy
int GeoCover__add_GeoCover(GeoCover* dst, const GeoCover* src, int flags);   // appends copies; flags unused (0)
int GeoCover__asn_GeoRect(GeoCover* cover, const GeoRect* rect);             // cover = that rectangle
int GeoCover__copy(GeoCover* dst, const GeoCover* src);                      // dst = deep copy of src
void GeoCover__clear(GeoCover* cover);                                        // frees every node

// Flags of GeoCover__calc_GeoRect.
inline constexpr DWORD GK_COVER_EMPTY = 0x1;     // nothing to bound; *bound untouched
inline constexpr DWORD GK_COVER_BOUNDED = 0x2;   // *bound holds the bounding rectangle
inline constexpr DWORD GK_COVER_WRAPS = 0x4;     // the bound crosses the 180-degree meridian
inline constexpr DWORD GK_COVER_GAPS = 0x8;      // the bound holds longitudes outside every rectangle
inline constexpr DWORD GK_COVER_WIDE = 0x10;     // the bound spans half the circle or more
// The smallest rectangle that holds every rectangle of the cover: its
// longitudes are the shortest eastward arc that holds every rectangle's
// longitudes, its latitudes the extremes.  Returns the flags above.
DWORD GeoCover__calc_GeoRect(const GeoCover* cover, GeoRect* bound);

// out = the parts that two rectangles (or a rectangle and a cover) share:
// up to two rectangles per pair, since arcs of longitude may meet twice.
// out is emptied first.
int mul__GeoRect_GeoRect(const GeoRect* a, const GeoRect* b, GeoCover* out);
int mul__GeoRect_GeoCover(const GeoRect* rect, const GeoCover* cover, GeoCover* out);

// Non-zero when the two meet (borders count); a null or empty operand never meets.
int cross__GeoRect_GeoRect(const GeoRect* a, const GeoRect* b);
int cross__GeoPoint_GeoRect(const GeoPoint* p, const GeoRect* r);
int cross__GeoCover_GeoRect(const GeoCover* cover, const GeoRect* r);
int cross__GeoCover_GeoCover(const GeoCover* a, const GeoCover* b);
int include__GeoPoint_GeoCover(const GeoPoint* p, const GeoCover* cover);

// --- polygons -------------------------------------------------------------
int TGeoPolygone__add_GeoPoint(TGeoPolygone* poly, const GeoPoint* p);      // appends a copy
int TGeoPolygone__add_Fi_La(TGeoPolygone* poly, double fiDeg, double laDeg, int flags);  // degrees
void TGeoPolygone__clear(TGeoPolygone* poly);
// Bounding box; each edge runs the shorter way round.  Non-zero for an empty polygon.
int TGeoPolygone__calcCover_GeoRect(const TGeoPolygone* poly, GeoRect* bound);
// The polygon's cover: its part in each of a few latitude bands, as rectangles
// (a superset of the polygon).  out is emptied first; flags unused (0).
int TGeoPolygone__calcCover_GeoCover(const TGeoPolygone* poly, GeoCover* out, int flags1, int flags2);

// --- map metrics ----------------------------------------------------------
TMapMetrics* new__TMapMetrics(LONG egt);     // zeroed, cRef = 1; null when out of memory
ULONG TMapMetrics__AddRef(TMapMetrics* mm);  // interlocked
ULONG TMapMetrics__Release(TMapMetrics* mm); // frees arrays and record at 0
void TMapMetrics__init(TMapMetrics* mm, LONG egt);  // a fresh empty record (no freeing), cRef 0
void TMapMetrics__clear(TMapMetrics* mm);           // frees the arrays; egt and cRef kept
void TMapMetrics__calcCover(TMapMetrics* mm);       // rcCover of the metrics, its polygons and chains
// Cuts (or grows) the polyline/ring arrays to nPolygones entries and nPoints points.
int TMapMetrics__realloc(TMapMetrics* mm, ULONG nPolygones, ULONG nPoints);
// Arrays of a metrics record, replacing (and freeing) any array there; the
// new array is zeroed.  They return it, or null when out of memory.
// new_PMM_Points: for egt 6 the 3D points (P3D.nPoints set), else PC.paPoints.
void* new_PMM_Points(TMapMetrics* mm, ULONG n);
// new_PMM_PolyPoints: nPolygones = n and the point-count array.
ULONG* new_PMM_PolyPoints(TMapMetrics* mm, ULONG n);
// new_PMM_PolyChains: one polygon record per polyline (nPolygones of them)
// and a pool of n chain records, all given to the first polygon; other
// polygons may point into the pool.  Freed with the polygons.
TMapMetrics_TPC_Polygon* new_PMM_PolyChains(TMapMetrics* mm, ULONG n);
void del_PMM_Points(TMapMetrics* mm);

// --- geodesy on WGS 84 ----------------------------------------------------
// End point of a line from `from`, course in degrees from north, distance
// in nautical miles; flags 0: geodesic (great circle), 1: rhumb line.
// Non-zero (and *to untouched) for non-finite input or a rhumb line that would
// pass a pole.
int DirPosComputation(const GeoPoint* from, GeoPoint* to, double courseDeg, double distanceNm, int flags);
// Geodesic from `from` to `to`: distance in nautical miles, course at the
// start in radians [0, 2 pi).  Equal points give 0 and 0.
int InvPosComputation(const GeoPoint* from, const GeoPoint* to, double* distanceNm, double* courseRad, int flags);
// The same along the rhumb line (shorter way round in longitude).
int RL_InvPosComputation(const GeoPoint* from, const GeoPoint* to, double* distanceNm, double* courseRad);
// The geodesic from p1 to p2 as a chain of points (poly is emptied first)
// such that the rhumb line between neighbours strays from the geodesic by
// at most toleranceNm.  Non-zero for a tolerance that is not a positive
// finite number or when out of memory.
int getOrtodromia_GeoPoint_GeoPoint(const GeoPoint* p1, const GeoPoint* p2, double toleranceNm, TGeoPolygone* poly);

// --- small-object pool, list links, lock ----------------------------------
// A pool record as the caller declares it: eight zeroed words that the pool
// keeps its state in, and the pool's name.  64-bit: the words are pointer-sized.
struct TTinyObjectAllocator {
    DWORD_PTR adwState[8];
    const char* pszName;
};
int CreateTinyObjectAllocator(TTinyObjectAllocator* pool, ULONG objectSize, ULONG objectsPerBlock, int flags);
void DestroyTinyObjectAllocator(TTinyObjectAllocator* pool);  // frees every block
void* newTinyObject(TTinyObjectAllocator* pool);               // zeroed object, or null
void delTinyObject(TTinyObjectAllocator* pool, void* object);

struct TMDLink {
    TMDLink* pNext;
    TMDLink* pPrev;
    void* pItem;
};
TMDLink* new__TMDLink();  // zeroed, or null
void del__TMDLink(TMDLink* link);

struct GeokitCriticalSection;  // recursive, like a Win32 critical section
GeokitCriticalSection* new__CriticalSection();
void del__CriticalSection(GeokitCriticalSection* cs);
void CriticalSection__lock(GeokitCriticalSection* cs);
void CriticalSection__unlock(GeokitCriticalSection* cs);

// Every allocation of the library checks the failure point "geokit.alloc"
// (platform/faults.h) and answers null when it fires.

}  // extern "C"
