// BathyscopeManager: the COM facade over one scene engine.  Each member
// checks its pointers, forwards to one engine operation (two for
// SetShipDrawFlag) and maps the answer to S_OK or S_FALSE; nothing ever
// returns an error HRESULT, exceptions included.
#pragma once

#include <functional>
#include <memory>

#include "SceneEngine.h"
#include "platform/comobject.h"
#include "view3d/Bathyscope.h"

namespace view3d {

// The engine factory the manager uses; tests install a fake one (an empty
// function restores the real factory).
using SceneEngineFactory = std::function<std::unique_ptr<ISceneEngine>()>;
void SetSceneEngineFactory(SceneEngineFactory factory);

// The chart picture of a bitmap handle, read with its real layout (24 or 32
// bits per pixel, BGR, rows padded as bmWidthBytes says); nothing for other
// depths or a handle GDI cannot describe.
std::unique_ptr<ChartPicture> PictureFromBitmap(HBITMAP bitmap);

class BathyscopeManager
    : public zl::ComObject<BathyscopeManager, IBathyscopeManager, IBathyscopeColor, IBathyscopeShip, IBathyscopeMarker,
                           IBathyscopePointSet, IBathyscopeDrawStatus> {
public:
    BathyscopeManager();
    ~BathyscopeManager() override;

    // IBathyscopeManager
    HRESULT Create(HWND hWnd, int32_t ColorDepth) override;
    HRESULT Draw(RECT* Rect) override;
    HRESULT NewScene(int32_t AmPnt, Gr32_GeoDepPriorPnt_t* Pnts, int32_t AmLand, int32_t AmLandPnt,
                     int32_t* LandPntNums, Gpoint_t* LandPnts, Garea_t* Garea, Gr32_Geo_t* Geo,
                     HBITMAP Bitmap) override;
    HRESULT SetDrawParam(Gr32_Cfg3dDraw_t* DrawParam) override;
    HRESULT GetGeo(Gr32_Geo_t* Geo, Gpoint_t* CornerCrd) override;
    HRESULT GetDepsOnLine(Gpoint_t* Gp1, Gpoint_t* Gp2, int32_t* AmPnt, Gr32_GeoDepPnt_t** Pnts) override;
    HRESULT GetSceneInfo(Gr32_SceneSizeGeo_t* SceneSizeGeo, double** DepCnts, double** DepSqrs) override;
    // IBathyscopeColor
    HRESULT SetColorCoef(float ColorCoef) override;
    HRESULT SetSurfaceColor(Gr32_Color_t* Color) override;
    HRESULT SetLandColor(Gr32_Color_t* Color) override;
    HRESULT SetSurfaceColorGradient(Gr32_Color_t* ColorZero, Gr32_Color_t* ColorDeep, int32_t AmGrad) override;
    HRESULT SetSurfaceColorArray(int32_t AmGrad, Gr32_Color_t* ColorArr) override;
    HRESULT SetSurfaceColorByDepth(int32_t AmDepth, Gr32_ColorDepth_t* ColorDepthArray) override;
    HRESULT SetBackColor(Gr32_Color_t* Color) override;
    HRESULT SetLandWallAmbient(uint8_t Ambient) override;
    // IBathyscopeShip
    HRESULT ClearShipData() override;
    HRESULT SetShipData(Gpoint_t* Crd, double Crs, LONG IsDep, double Dep) override;
    HRESULT EnableDrawShip(LONG IsEnable) override;
    HRESULT SetShipScreenSize(LONG DoDrawNotInScale, double Size) override;
    HRESULT SetShipDrawData(Gr32_ShipSize_t* ShipSize, Gr32_ShipColor_t* ShipColor,
                            Gr32_ShipColor_t* ShipColorNotInScale) override;
    HRESULT ClearShipDrawData() override;
    HRESULT SetShipDrawFlag(ULONG Flag) override;
    HRESULT SetShipDrawAmbient(uint8_t Ambient) override;
    // IBathyscopeMarker
    HRESULT MarkerAddText(UINT Id, HFONT hFont, BSTR Str, Gpoint_t* GeoPos, Gr32_Color_t* Color) override;
    HRESULT MarkerAddBits(UINT Id, SIZE Size, int32_t BmpSize, uint8_t* BmpImage, Gr32_Color_t* Color) override;
    HRESULT MarkerAddBitmap(UINT Id, HBITMAP hBmp, Gr32_Color_t* Color) override;
    HRESULT MarkerDelImage(UINT Id) override;
    HRESULT MarkerAddPos(UINT Id, int32_t Num, Gpoint_t* Pos) override;
    HRESULT MarkerDelPos(UINT Id, int32_t Num) override;
    HRESULT MarkerForbid(int32_t AmId, UINT* Ids) override;
    // IBathyscopePointSet
    HRESULT AddPointSet(UINT Id, Gr32_PointDescr_t* PointDescr, Gr32_LineDescr_t* LineDescr, int32_t AmPnt,
                        Gpoint_t* GeoPnts) override;
    HRESULT AddPointSetMm(UINT Id, Gr32_PointDescr_t* PointDescr, Gr32_LineDescr_t* LineDescr, int32_t AmPnt,
                          Kpoint_t* ScrPnts) override;
    HRESULT DelPnts(UINT Id) override;
    HRESULT PointSetForbid(int32_t AmId, UINT* Ids) override;
    // IBathyscopeDrawStatus
    HRESULT SetScaleHeiOutParam(Gr32_Color_t* Color, int32_t LineWid, HFONT Font, BSTR MetersStr) override;
    HRESULT EnableScaleHei(LONG IsEnable) override;
    HRESULT SetCompassOutParam(Gr32_Color_t* Color, int32_t LineWid, int32_t Size) override;
    HRESULT EnableCompass(LONG IsEnable) override;
    HRESULT SetNoDataText(HFONT hFont, BSTR Text, Gr32_Color_t* Color) override;
    HRESULT ClearNoDataText() override;

private:
    std::unique_ptr<ISceneEngine> engine_;
};

}  // namespace view3d
