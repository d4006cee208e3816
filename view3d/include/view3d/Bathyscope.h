// The 3D bathymetric view's COM class BathyscopeManager and its six custom
// interfaces (IUnknown-based, no dispatch).  Every member answers S_OK or
// S_FALSE, never an error HRESULT.  Records are in interfaces/bathyscope_records.h;
// handles (HWND, HBITMAP, HFONT) are the platform's 32-bit handles.
//
// Blocks returned by GetDepsOnLine and GetSceneInfo are GMEM_FIXED global
// memory handed out by address: free each with GlobalFree(GlobalHandle(p)).
#pragma once

#include "platform/com.h"
#include "platform/gdi.h"
#include "interfaces/bathyscope_records.h"

// Class identifier for creating BathyscopeManager through COM.
inline constexpr CLSID CLSID_BathyscopeManager{
    0x04476192, 0x4076, 0x11D5, {0xBA, 0x19, 0x00, 0x00, 0xE8, 0xDD, 0xAD, 0xF9}};
// Identifier of the type library holding these interfaces.
inline constexpr GUID LIBID_BATHYSCOPELib{
    0x04476185, 0x4076, 0x11D5, {0xBA, 0x19, 0x00, 0x00, 0xE8, 0xDD, 0xAD, 0xF9}};
// Text name that can stand for CLSID_BathyscopeManager.
inline constexpr const char16_t* kBathyscopeProgId = u"BATHYSCOPE.BathyscopeManager";

// Scene interface: window setup, drawing, building a scene from soundings and land outlines, and
// reading geography and depths back.
struct IBathyscopeManager : IUnknown {
    // Interface identifier; each interface below declares its own the same way.
    ZL_IID(0x04476191, 0x4076, 0x11D5, 0xBA, 0x19, 0x00, 0x00, 0xE8, 0xDD, 0xAD, 0xF9);
    virtual HRESULT Create(HWND hWnd, int32_t ColorDepth) = 0;
    virtual HRESULT Draw(RECT* Rect) = 0;
    // AmPnt soundings in Pnts, and AmLand outlines drawn from AmLandPnt points in LandPnts, with
    // LandPntNums alongside. The manager copies Bitmap into an RGB picture only when it is 24 or
    // 32 bits per pixel. Otherwise the scene is built with no picture.
    virtual HRESULT NewScene(int32_t AmPnt, Gr32_GeoDepPriorPnt_t* Pnts, int32_t AmLand, int32_t AmLandPnt,
                             int32_t* LandPntNums, Gpoint_t* LandPnts, Garea_t* Garea, Gr32_Geo_t* Geo,
                             HBITMAP Bitmap) = 0;
    virtual HRESULT SetDrawParam(Gr32_Cfg3dDraw_t* DrawParam) = 0;
    virtual HRESULT GetGeo(Gr32_Geo_t* Geo, Gpoint_t* CornerCrd) = 0;
    // *Pnts receives a block in the global memory described above, with *AmPnt giving its length.
    virtual HRESULT GetDepsOnLine(Gpoint_t* Gp1, Gpoint_t* Gp2, int32_t* AmPnt, Gr32_GeoDepPnt_t** Pnts) = 0;
    // *DepCnts and *DepSqrs each receive a block to be freed as described above.
    virtual HRESULT GetSceneInfo(Gr32_SceneSizeGeo_t* SceneSizeGeo, double** DepCnts, double** DepSqrs) = 0;
};

// Colours of the surface, land, background and land walls, and the depth-to-colour mapping.
struct IBathyscopeColor : IUnknown {
    ZL_IID(0x9CDBEDD1, 0x4098, 0x11D5, 0xBA, 0x19, 0x00, 0x00, 0xE8, 0xDD, 0xAD, 0xF9);
    virtual HRESULT SetColorCoef(float ColorCoef) = 0;
    virtual HRESULT SetSurfaceColor(Gr32_Color_t* Color) = 0;
    virtual HRESULT SetLandColor(Gr32_Color_t* Color) = 0;
    virtual HRESULT SetSurfaceColorGradient(Gr32_Color_t* ColorZero, Gr32_Color_t* ColorDeep, int32_t AmGrad) = 0;
    virtual HRESULT SetSurfaceColorArray(int32_t AmGrad, Gr32_Color_t* ColorArr) = 0;
    virtual HRESULT SetSurfaceColorByDepth(int32_t AmDepth, Gr32_ColorDepth_t* ColorDepthArray) = 0;
    virtual HRESULT SetBackColor(Gr32_Color_t* Color) = 0;
    virtual HRESULT SetLandWallAmbient(uint8_t Ambient) = 0;
};

// The ship's position, course, depth and appearance.
struct IBathyscopeShip : IUnknown {
    ZL_IID(0x9CDBEDD2, 0x4098, 0x11D5, 0xBA, 0x19, 0x00, 0x00, 0xE8, 0xDD, 0xAD, 0xF9);
    virtual HRESULT ClearShipData() = 0;
    virtual HRESULT SetShipData(Gpoint_t* Crd, double Crs, LONG IsDep, double Dep) = 0;
    virtual HRESULT EnableDrawShip(LONG IsEnable) = 0;
    virtual HRESULT SetShipScreenSize(LONG DoDrawNotInScale, double Size) = 0;
    virtual HRESULT SetShipDrawData(Gr32_ShipSize_t* ShipSize, Gr32_ShipColor_t* ShipColor,
                                    Gr32_ShipColor_t* ShipColorNotInScale) = 0;
    virtual HRESULT ClearShipDrawData() = 0;
    // The manager sends bits 0 and 1 of Flag to the model settings and bits 2 and 3 to the mark
    // settings. The mark settings are skipped if the model settings are refused.
    virtual HRESULT SetShipDrawFlag(ULONG Flag) = 0;
    virtual HRESULT SetShipDrawAmbient(uint8_t Ambient) = 0;
};

// Markers keyed by Id. Text markers need a BSTR of 1 to 127 characters, or the call answers
// S_FALSE.
struct IBathyscopeMarker : IUnknown {
    ZL_IID(0x5EC84061, 0x42BC, 0x11D5, 0xBA, 0x1A, 0x00, 0x00, 0xE8, 0xDD, 0xAD, 0xF9);
    virtual HRESULT MarkerAddText(UINT Id, HFONT hFont, BSTR Str, Gpoint_t* GeoPos, Gr32_Color_t* Color) = 0;
    virtual HRESULT MarkerAddBits(UINT Id, SIZE Size, int32_t BmpSize, uint8_t* BmpImage, Gr32_Color_t* Color) = 0;
    virtual HRESULT MarkerAddBitmap(UINT Id, HBITMAP hBmp, Gr32_Color_t* Color) = 0;
    virtual HRESULT MarkerDelImage(UINT Id) = 0;
    virtual HRESULT MarkerAddPos(UINT Id, int32_t Num, Gpoint_t* Pos) = 0;
    virtual HRESULT MarkerDelPos(UINT Id, int32_t Num) = 0;
    // Ids may be null only when AmId is zero or less.
    virtual HRESULT MarkerForbid(int32_t AmId, UINT* Ids) = 0;
};

// Point sets keyed by Id, drawn from AmPnt points.
struct IBathyscopePointSet : IUnknown {
    ZL_IID(0x6346FA31, 0x42E3, 0x11D5, 0xBA, 0x1A, 0x00, 0x00, 0xE8, 0xDD, 0xAD, 0xF9);
    virtual HRESULT AddPointSet(UINT Id, Gr32_PointDescr_t* PointDescr, Gr32_LineDescr_t* LineDescr, int32_t AmPnt,
                                Gpoint_t* GeoPnts) = 0;
    virtual HRESULT AddPointSetMm(UINT Id, Gr32_PointDescr_t* PointDescr, Gr32_LineDescr_t* LineDescr, int32_t AmPnt,
                                  Kpoint_t* ScrPnts) = 0;
    virtual HRESULT DelPnts(UINT Id) = 0;
    // Ids may be null only when AmId is zero or less.
    virtual HRESULT PointSetForbid(int32_t AmId, UINT* Ids) = 0;
};

// Height scale, compass and no-data text overlays. Each BSTR must hold 1 to 127 characters.
struct IBathyscopeDrawStatus : IUnknown {
    ZL_IID(0xCF5A5DE1, 0x42EF, 0x11D5, 0xBA, 0x1A, 0x00, 0x00, 0xE8, 0xDD, 0xAD, 0xF9);
    virtual HRESULT SetScaleHeiOutParam(Gr32_Color_t* Color, int32_t LineWid, HFONT Font, BSTR MetersStr) = 0;
    virtual HRESULT EnableScaleHei(LONG IsEnable) = 0;
    virtual HRESULT SetCompassOutParam(Gr32_Color_t* Color, int32_t LineWid, int32_t Size) = 0;
    virtual HRESULT EnableCompass(LONG IsEnable) = 0;
    virtual HRESULT SetNoDataText(HFONT hFont, BSTR Text, Gr32_Color_t* Color) = 0;
    virtual HRESULT ClearNoDataText() = 0;
};
