// Records of the 3D view's type library (BATHYSCOPELib), as the host passes
// them to the scene manager.  They cross the interface as raw bytes, so each
// keeps its packed 1-byte-aligned little-endian layout (checked below).
//
// Units: geographic points are radians (latitude positive north, longitude
// positive east); depths are metres, positive downward (negative = drying);
// screen points are millimetres; angles of the draw parameters are radians;
// ship sizes are metres.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/wintypes.h"

#pragma pack(push, 1)

struct Gpoint_t {
    double lat;  // radians
    double lon;  // radians
};

struct Kpoint_t {
    double x;  // millimetres on the screen
    double y;
};

struct Garea_t {
    Gpoint_t nw;  // north-west corner
    Gpoint_t se;  // south-east corner
};

struct Gr32_Geo_t {
    double Scale;    // scale denominator of the scene plane
    double MainLat;  // latitude true to scale, radians
    double Relate;   // plane factor
};

struct Gr32_GeoDepPnt_t {
    Gpoint_t Crd;
    double Depth;
};

struct Gr32_GeoDepPriorPnt_t {
    Gpoint_t Crd;
    double Depth;
    int32_t Prior;  // compared as unsigned: -1 outranks every other priority
};

struct Gr32_Cfg3dDraw_t {
    double Alpha;
    double Betta;
    double SunAlpha;
    double SunBetta;
    int32_t nZDevider;
    double Scale;
    LONG IsDrawWalls;
    LONG IsDrawBox;
};

struct Gr32_SceneSize_t {
    double start_x;
    double start_y;
    double stepx;
    double stepy;
    double mindep;
    double maxdep;
    int32_t amcol;
    int32_t amrow;
};

struct Gr32_SceneSizeGeo_t {
    Gr32_Geo_t Geo;
    Gpoint_t CornerCrd;
    Gr32_SceneSize_t SceneSize;
};

struct Gr32_Color_t {
    uint8_t R;
    uint8_t G;
    uint8_t B;
};

struct Gr32_ColorDepth_t {
    Gr32_Color_t Color;
    double Depth;
};

struct Gr32_ShipSize_t {
    double Len;
    double Wid;
    double HeiHull;
    double HeiSStruct;
    double HeiMast;
    double GpsBow;
    double GpsAxis;
    double SStructPos;
    double SStructLen;
    double SStructWid;
};

struct Gr32_ShipColor_t {
    Gr32_Color_t Hull;
    Gr32_Color_t Deck;
    Gr32_Color_t SStruct;
    Gr32_Color_t Mast;
    Gr32_Color_t Water;
};

struct Gr32_PointDescr_t {
    Gr32_Color_t Color;
    int32_t Size;
    LONG IsOnBottom;
    uint16_t VertLineMask;
    int32_t LineWidth;
};

struct Gr32_LineDescr_t {
    Gr32_Color_t Color;
    int32_t Width;
    LONG IsOnBottom;
    uint16_t LineMask;
};

#pragma pack(pop)

static_assert(sizeof(Gpoint_t) == 16 && offsetof(Gpoint_t, lon) == 8);
static_assert(sizeof(Kpoint_t) == 16);
static_assert(sizeof(Garea_t) == 32 && offsetof(Garea_t, se) == 16);
static_assert(sizeof(Gr32_Geo_t) == 24 && offsetof(Gr32_Geo_t, Relate) == 16);
static_assert(sizeof(Gr32_GeoDepPnt_t) == 24 && offsetof(Gr32_GeoDepPnt_t, Depth) == 16);
static_assert(sizeof(Gr32_GeoDepPriorPnt_t) == 28 && offsetof(Gr32_GeoDepPriorPnt_t, Prior) == 24);
static_assert(sizeof(Gr32_Cfg3dDraw_t) == 52 && offsetof(Gr32_Cfg3dDraw_t, nZDevider) == 32);
static_assert(offsetof(Gr32_Cfg3dDraw_t, Scale) == 36 && offsetof(Gr32_Cfg3dDraw_t, IsDrawWalls) == 44);
static_assert(offsetof(Gr32_Cfg3dDraw_t, IsDrawBox) == 48);
static_assert(sizeof(Gr32_SceneSizeGeo_t) == 96 && offsetof(Gr32_SceneSizeGeo_t, CornerCrd) == 24);
static_assert(offsetof(Gr32_SceneSizeGeo_t, SceneSize) == 40);
static_assert(offsetof(Gr32_SceneSizeGeo_t, SceneSize.maxdep) == 80);
static_assert(offsetof(Gr32_SceneSizeGeo_t, SceneSize.amcol) == 88);
static_assert(offsetof(Gr32_SceneSizeGeo_t, SceneSize.amrow) == 92);
static_assert(sizeof(Gr32_Color_t) == 3);
static_assert(sizeof(Gr32_ColorDepth_t) == 11 && offsetof(Gr32_ColorDepth_t, Depth) == 3);
static_assert(sizeof(Gr32_ShipSize_t) == 80 && offsetof(Gr32_ShipSize_t, SStructWid) == 72);
static_assert(sizeof(Gr32_ShipColor_t) == 15 && offsetof(Gr32_ShipColor_t, Water) == 12);
static_assert(sizeof(Gr32_PointDescr_t) == 17 && offsetof(Gr32_PointDescr_t, Size) == 3);
static_assert(offsetof(Gr32_PointDescr_t, IsOnBottom) == 7 && offsetof(Gr32_PointDescr_t, VertLineMask) == 11);
static_assert(offsetof(Gr32_PointDescr_t, LineWidth) == 13);
static_assert(sizeof(Gr32_LineDescr_t) == 13 && offsetof(Gr32_LineDescr_t, IsOnBottom) == 7);
static_assert(offsetof(Gr32_LineDescr_t, LineMask) == 11);
