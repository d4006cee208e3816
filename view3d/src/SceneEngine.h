// The scene engine behind the scene manager: the OpenGL context of the
// host's window, the installed scene, every drawing setting, markers and
// point sets.  Results are ints: 0 refused or failed, non-zero done.
//
// Threads: the context is current on the thread that called Create (Draw and
// a picture upload make it current again when another view's was); every
// drawing call and the chart picture upload must come from that thread.
// The scene mutex guards the installed scene against Draw, NewScene and the
// queries (re-entrant for its owner); setters take no lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "GlContext.h"
#include "SceneData.h"
#include "platform/gdi.h"
#include "interfaces/bathyscope_records.h"

namespace view3d {

// The chart picture handed to NewScene, read with its real layout by the
// manager: RGB bytes, no row padding, rows in the bitmap's memory order.
struct ChartPicture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgb;
};

// The 41 operations, in the order the manager calls them.
class ISceneEngine {
public:
    virtual int Create(HWND window, int colourDepth) = 0;
    virtual int Draw(const RECT* rect) = 0;
    virtual int NewScene(int32_t AmPnt, const Gr32_GeoDepPriorPnt_t* Pnts, int32_t AmLand, int32_t AmLandPnt,
                         const int32_t* LandPntNums, const Gpoint_t* LandPnts, const Garea_t* Garea,
                         const Gr32_Geo_t* Geo, const ChartPicture* picture) = 0;
    virtual int SetDrawParam(const Gr32_Cfg3dDraw_t* param) = 0;
    virtual int SetColorCoef(float coef) = 0;
    virtual int SetBackColor(const Gr32_Color_t* colour) = 0;
    virtual int SetLandColor(uint8_t r, uint8_t g, uint8_t b) = 0;
    virtual int SetLandWallAmbient(uint8_t ambient) = 0;
    virtual int SetSurfaceColor(uint8_t r, uint8_t g, uint8_t b) = 0;
    virtual int SetSurfaceColorGradient(const Gr32_Color_t* zero, const Gr32_Color_t* deep, int32_t steps) = 0;
    virtual int SetSurfaceColorArray(int32_t count, const Gr32_Color_t* colours) = 0;
    virtual int SetSurfaceColorByDepth(int32_t count, const Gr32_ColorDepth_t* entries) = 0;
    virtual int SetShipData(double lat, double lon, double crs, LONG isDep, double dep) = 0;
    virtual int ClearShipData() = 0;
    virtual int EnableDrawShip(LONG enable) = 0;
    virtual int SetShipScreenSize(LONG drawNotInScale, double size) = 0;
    virtual int SetShipDrawData(const Gr32_ShipSize_t* size, const Gr32_ShipColor_t* inScale,
                                const Gr32_ShipColor_t* notInScale) = 0;
    virtual int ClearShipDrawData() = 0;
    virtual int SetShipModelFlags(int waterPlane, int underwaterTrue) = 0;
    virtual int SetShipMarkFlags(int verticalLine, int courseLines) = 0;
    virtual int SetShipDrawAmbient(uint8_t ambient) = 0;
    virtual int MarkerAddText(uint32_t id, HFONT font, const char* text, const Gpoint_t* pos, uint8_t r, uint8_t g,
                              uint8_t b) = 0;
    virtual int MarkerAddBitmap(uint32_t id, HBITMAP bitmap, uint8_t r, uint8_t g, uint8_t b) = 0;
    virtual int MarkerAddBits(uint32_t id, int32_t cx, int32_t cy, int32_t size, const uint8_t* bits, uint8_t r,
                              uint8_t g, uint8_t b) = 0;
    virtual int MarkerDelImage(uint32_t id) = 0;
    virtual int MarkerAddPos(uint32_t id, int32_t number, const Gpoint_t* pos) = 0;
    virtual int MarkerDelPos(uint32_t id, int32_t number) = 0;
    virtual int MarkerForbid(int32_t count, const uint32_t* ids) = 0;
    virtual int AddPointSetMm(uint32_t id, const Gr32_PointDescr_t* point, const Gr32_LineDescr_t* line,
                              int32_t count, const Kpoint_t* points) = 0;
    virtual int AddPointSet(uint32_t id, const Gr32_PointDescr_t* point, const Gr32_LineDescr_t* line, int32_t count,
                            const Gpoint_t* points) = 0;
    virtual int DelPnts(uint32_t id) = 0;
    virtual int PointSetForbid(int32_t count, const uint32_t* ids) = 0;
    virtual int SetScaleHeiOutParam(uint8_t r, uint8_t g, uint8_t b, int32_t lineWidth, HFONT font,
                                    const char* units) = 0;
    virtual int EnableScaleHei(LONG enable) = 0;
    virtual int SetCompassOutParam(uint8_t r, uint8_t g, uint8_t b, int32_t lineWidth, int32_t size) = 0;
    virtual int EnableCompass(LONG enable) = 0;
    virtual int SetNoDataText(HFONT font, const char* text, const Gr32_Color_t* colour) = 0;
    virtual int ClearNoDataText() = 0;
    virtual int GetGeo(Gr32_Geo_t* geo, Gpoint_t* corner) = 0;
    virtual int GetDepsOnLine(const Gpoint_t* p1, const Gpoint_t* p2, int32_t* count, Gr32_GeoDepPnt_t** points) = 0;
    virtual int GetSceneInfo(Gr32_SceneSizeGeo_t* info, double** cells, double** nodes) = 0;
    virtual ~ISceneEngine() = default;
};

// The engine factory: null when the engine cannot be made.
std::unique_ptr<ISceneEngine> CreateSceneEngine();

}  // namespace view3d
