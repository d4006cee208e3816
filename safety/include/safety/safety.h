// The navigation safety check (libWarden.so) as hosts see it: the class
// SafetyNavigation with its custom interface ISafetyNavigation and its dual
// default interface DISafetyNavigation, the caller's filter callback
// ISafetyNavigationFilter, and the dangers it finds (IDangerObject,
// IEnumDangerObjects).
//
// Units: positions and bearing sectors are `nrm` (interfaces/geo.h);
// distances are nautical miles and courses radians (from north, clockwise,
// [0, 2 pi)).  A bearing sector is a GeoRect whose SW.La is its first and
// NE.La its last bearing (compared as signed 32-bit values), SW.Fi -1 and
// NE.Fi +1.  The zone is a closed ring of GeoPoints at most 0x2D82D80 nrm
// (just under 4 degrees) wide and high; a search finds the chart objects
// that touch it, measuring lines and areas against the zone when it runs
// clockwise on a north-up chart.
#pragma once

#include "interfaces/chartengine.h"
#include "platform/com.h"

inline constexpr GUID LIBID_WARDENLib{0x4DFC3F4A, 0x8239, 0x11D3, {0x91, 0x01, 0x00, 0x10, 0x5A, 0x1F, 0xEC, 0x4B}};
inline constexpr CLSID CLSID_SafetyNavigation{0x4DFC3F59, 0x8239, 0x11D3, {0x91, 0x01, 0x00, 0x10, 0x5A, 0x1F, 0xEC, 0x4B}};
inline constexpr IID DIID__ISafetyNavigationEvents{0x4DFC3F5A, 0x8239, 0x11D3,
                                                   {0x91, 0x01, 0x00, 0x10, 0x5A, 0x1F, 0xEC, 0x4B}};
inline constexpr const char* kProgIdSafetyNavigation = "ZLCL.SafetyNavigation.1";
inline constexpr const char* kVersionIndependentProgIdSafetyNavigation = "ZLCL.SafetyNavigation";

// A zone whose box exceeds the limit: HRESULT_FROM_WIN32(ERROR_INVALID_DATA).
inline constexpr HRESULT SAFETY_E_ZONE_TOO_LARGE = static_cast<HRESULT>(0x8007000D);
inline constexpr DWORD kSafetyZoneLimit = 0x2D82D80;  // nrm, each of width and height

// The caller's callback, asked during a search.
struct ISafetyNavigationFilter : IUnknown {
    ZL_IID(0x4DFC3F54, 0x8239, 0x11D3, 0x91, 0x01, 0x00, 0x10, 0x5A, 0x1F, 0xEC, 0x4B);
    // For each data set at own position; the result is not read.
    virtual HRESULT CheckPosition(GeoPoint* gptPosition, IGeoDataSet* pIGeoDataSet, IGeoProjection* pIGeoProjection) = 0;
    // For each candidate; only S_OK keeps it.  pmmObject is in the mask's pixels.
    virtual HRESULT CheckGeoObject(IGeoObject* pIGeoObject, TMapMetrics* pmmObject, IGeoProjection* pIGeoProjection,
                                   GeoCover* gcvRegion, RECT rcRegion) = 0;
    // Once at the end of a search that reached the objects.
    virtual HRESULT Flush() = 0;
};

struct IDangerObject : IUnknown {
    ZL_IID(0x4DFC3F55, 0x8239, 0x11D3, 0x91, 0x01, 0x00, 0x10, 0x5A, 0x1F, 0xEC, 0x4B);
    virtual HRESULT get_pIGeoObject(IGeoObject** ppIGeoObject) = 0;
    // The nearest distance (NM) and its course (radians); 0, 0 and S_FALSE when unmeasured.
    virtual HRESULT get_DistanceAndCourse(double* pdbDistance, double* pdbCourse) = 0;
    // VT_ARRAY|VT_R8: distance, course of each entry, nearest first.
    virtual HRESULT get_DistancesAndCourses(VARIANT* pvarDstCrs) = 0;
    virtual HRESULT get_gcvSectors(GeoCover* gcvSectors) = 0;
    // VT_ARRAY|VT_I4: first and last bearing (nrm) of each sector.
    virtual HRESULT get_varSectors(VARIANT* pvarSectors) = 0;
    // idProperty 1: VT_ARRAY|VT_UI4, the indices of the 3D points inside the zone.
    virtual HRESULT get_Property(LONG idProperty, VARIANT* pvarProperty) = 0;
};

struct IEnumDangerObjects : IUnknown {
    ZL_IID(0x4DFC3F56, 0x8239, 0x11D3, 0x91, 0x01, 0x00, 0x10, 0x5A, 0x1F, 0xEC, 0x4B);
    virtual HRESULT Next(ULONG cItemsRequested, IDangerObject** apIDangerObject, ULONG* pcItemsFetched) = 0;
    virtual HRESULT Skip(ULONG cItems) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumDangerObjects** ppIEnumDangerObjects) = 0;
    virtual HRESULT get_DistancesAndCourses(VARIANT* pvarDstCrs) = 0;
    virtual HRESULT get_gcvSectors(GeoCover* gcvSectors) = 0;
    virtual HRESULT get_varSectors(VARIANT* pvarSectors) = 0;
};

struct ISafetyNavigation : IUnknown {
    ZL_IID(0x4DFC3F57, 0x8239, 0x11D3, 0x91, 0x01, 0x00, 0x10, 0x5A, 0x1F, 0xEC, 0x4B);
    virtual HRESULT get_pIGeoDatabase(IGeoDatabase** pVal) = 0;
    virtual HRESULT put_pIGeoDatabase(IGeoDatabase* newVal) = 0;
    virtual HRESULT put_hObjectPriorityIndex(LONG newVal) = 0;
    virtual HRESULT put_bstrFilter(BSTR newVal) = 0;
    virtual HRESULT put_dsppFilter(DISPPARAMS newVal) = 0;
    virtual HRESULT put_pIGeoDatabaseQueryFilter(IGeoDatabaseQueryFilter* newVal) = 0;
    virtual HRESULT put_pISafetyNavigationFilter(ISafetyNavigationFilter* newVal) = 0;
    virtual HRESULT put_ScaleRange(ULONG ulScaleMin, ULONG ulScaleMax) = 0;
    virtual HRESULT get_gptPosition(GeoPoint* gptPos) = 0;
    virtual HRESULT put_gptPosition(GeoPoint* gptPos) = 0;
    virtual HRESULT get_gpgZone(TGeoPolygone* gpgZone) = 0;
    virtual HRESULT put_gpgZone(TGeoPolygone* gpgZone) = 0;
    virtual HRESULT EnumDangerObjects(IEnumDangerObjects** ppIEnumDangerObjects) = 0;
    virtual HRESULT Flush() = 0;
};

// DISPIDs: pIGeoDatabase 1, hObjectPriorityIndex 2, bstrFilter 3, varFilter 4,
// pIGeoDatabaseQueryFilter 5, pISafetyNavigationFilter 6, put_ScaleRange 7,
// get_gptPosition 8, put_gptPosition 9, gpgZone 10, DangerObjects 11, Flush 12.
struct DISafetyNavigation : IDispatch {
    ZL_IID(0x4DFC3F58, 0x8239, 0x11D3, 0x91, 0x01, 0x00, 0x10, 0x5A, 0x1F, 0xEC, 0x4B);
    virtual HRESULT get_pIGeoDatabase(IUnknown** pVal) = 0;
    virtual HRESULT put_pIGeoDatabase(IUnknown* newVal) = 0;
    virtual HRESULT put_hObjectPriorityIndex(LONG newVal) = 0;
    virtual HRESULT put_bstrFilter(BSTR newVal) = 0;
    virtual HRESULT put_varFilter(VARIANT newVal) = 0;
    virtual HRESULT put_pIGeoDatabaseQueryFilter(IUnknown* newVal) = 0;
    virtual HRESULT put_pISafetyNavigationFilter(IUnknown* newVal) = 0;
    virtual HRESULT put_ScaleRange(LONG lScaleMin, LONG lScaleMax) = 0;
    virtual HRESULT get_gptPosition(LONG* plFi, LONG* plLa) = 0;
    virtual HRESULT put_gptPosition(LONG lFi, LONG lLa) = 0;
    virtual HRESULT get_gpgZone(VARIANT* pVal) = 0;
    virtual HRESULT put_gpgZone(VARIANT newVal) = 0;
    virtual HRESULT get_DangerObjects(VARIANT* pVal) = 0;
    virtual HRESULT Flush() = 0;
};

inline constexpr const IID& IID_ISafetyNavigationFilter = ISafetyNavigationFilter::iid;
inline constexpr const IID& IID_IDangerObject = IDangerObject::iid;
inline constexpr const IID& IID_IEnumDangerObjects = IEnumDangerObjects::iid;
inline constexpr const IID& IID_ISafetyNavigation = ISafetyNavigation::iid;
inline constexpr const IID& IID_DISafetyNavigation = DISafetyNavigation::iid;
