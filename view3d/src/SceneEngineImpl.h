// The scene engine's state and members; the members live in
// SceneEngine.cpp (lifecycle, settings, installation), Terrain.cpp (surface,
// walls, land and colouring), FrameDraw.cpp (the frame), Layers.cpp (ship,
// markers, point sets, overlays) and Queries.cpp (scene data queries).
#pragma once

#include <GL/gl.h>

#include <optional>

#include "SceneEngine.h"

namespace view3d {

// A count and an owned array of ids; Contains searches from the last entry.
class IdList {
public:
    void Replace(int32_t count, const uint32_t* ids);
    bool Contains(uint32_t id) const;

private:
    std::vector<uint32_t> ids_;
};

// Saves one OpenGL state, sets a new value and restores the saved one at the end.
class GlStateGuard {
public:
    enum Kind { kPointSize, kLineWidth, kDepthFunc, kAmbient };
    GlStateGuard(Kind kind, double value);
    ~GlStateGuard();
    GlStateGuard(const GlStateGuard&) = delete;
    GlStateGuard& operator=(const GlStateGuard&) = delete;

private:
    Kind kind_;
    GLfloat saved_[4] = {};
    GLint savedInt_ = 0;
};

// A bitmap image in glBitmap layout: one bit per pixel, most significant bit
// first, rows from the bottom up, each row padded to 4 bytes.
struct MarkerImage {
    int32_t width = 0, height = 0;
    int32_t xOrigin = 0, yOrigin = 0;
    std::vector<uint8_t> bits;
    Gr32_Color_t colour{};
    uint32_t id = 0;
};

struct MarkerPos {
    uint32_t id;
    int32_t number;
    Gpoint_t pos;
};

struct PointSet {
    uint32_t id = 0;
    std::optional<Gr32_PointDescr_t> point;
    std::optional<Gr32_LineDescr_t> line;
    std::vector<Gpoint_t> geo;  // empty for a set given in millimetres
    bool millimetres = false;
    std::vector<ScenePoint> scene;
};

// Own ship's procedural model: 24 vertices (across, along, height in metres,
// the ship's centre at the origin, bow towards +along) and 14 faces.
struct ShipFace {
    enum Kind { kLine = 2, kTriangle = 3, kQuad = 4 };
    enum Flags { kDepthAlways = 1, kHullSide = 2, kWaterLevel = 4, kHidden = 8 };
    int32_t kind;
    int32_t index[4];  // a line's third slot holds its width
    int32_t flags;
    Gr32_Color_t inScale, notInScale;
};
struct ShipModel {
    static constexpr int kVertices = 24;
    static constexpr int kFaces = 14;
    double vertex[kVertices][3];
    ShipFace face[kFaces];
    double gps[3];
    double extent;  // the larger of the across and along extents
};
// Builds the model; false (nothing built) for a faulty size record or a face index outside 0..23.
bool BuildShipModel(const Gr32_ShipSize_t& size, const Gr32_ShipColor_t* inScale, const Gr32_ShipColor_t* notInScale,
                    ShipModel& model);

class SceneEngine final : public ISceneEngine {
public:
    SceneEngine();
    ~SceneEngine() override;

    int Create(HWND window, int colourDepth) override;
    int Draw(const RECT* rect) override;
    int NewScene(int32_t AmPnt, const Gr32_GeoDepPriorPnt_t* Pnts, int32_t AmLand, int32_t AmLandPnt,
                 const int32_t* LandPntNums, const Gpoint_t* LandPnts, const Garea_t* Garea, const Gr32_Geo_t* Geo,
                 const ChartPicture* picture) override;
    int SetDrawParam(const Gr32_Cfg3dDraw_t* param) override;
    int SetColorCoef(float coef) override;
    int SetBackColor(const Gr32_Color_t* colour) override;
    int SetLandColor(uint8_t r, uint8_t g, uint8_t b) override;
    int SetLandWallAmbient(uint8_t ambient) override;
    int SetSurfaceColor(uint8_t r, uint8_t g, uint8_t b) override;
    int SetSurfaceColorGradient(const Gr32_Color_t* zero, const Gr32_Color_t* deep, int32_t steps) override;
    int SetSurfaceColorArray(int32_t count, const Gr32_Color_t* colours) override;
    int SetSurfaceColorByDepth(int32_t count, const Gr32_ColorDepth_t* entries) override;
    int SetShipData(double lat, double lon, double crs, LONG isDep, double dep) override;
    int ClearShipData() override;
    int EnableDrawShip(LONG enable) override;
    int SetShipScreenSize(LONG drawNotInScale, double size) override;
    int SetShipDrawData(const Gr32_ShipSize_t* size, const Gr32_ShipColor_t* inScale,
                        const Gr32_ShipColor_t* notInScale) override;
    int ClearShipDrawData() override;
    int SetShipModelFlags(int waterPlane, int underwaterTrue) override;
    int SetShipMarkFlags(int verticalLine, int courseLines) override;
    int SetShipDrawAmbient(uint8_t ambient) override;
    int MarkerAddText(uint32_t id, HFONT font, const char* text, const Gpoint_t* pos, uint8_t r, uint8_t g,
                      uint8_t b) override;
    int MarkerAddBitmap(uint32_t id, HBITMAP bitmap, uint8_t r, uint8_t g, uint8_t b) override;
    int MarkerAddBits(uint32_t id, int32_t cx, int32_t cy, int32_t size, const uint8_t* bits, uint8_t r, uint8_t g,
                      uint8_t b) override;
    int MarkerDelImage(uint32_t id) override;
    int MarkerAddPos(uint32_t id, int32_t number, const Gpoint_t* pos) override;
    int MarkerDelPos(uint32_t id, int32_t number) override;
    int MarkerForbid(int32_t count, const uint32_t* ids) override;
    int AddPointSetMm(uint32_t id, const Gr32_PointDescr_t* point, const Gr32_LineDescr_t* line, int32_t count,
                      const Kpoint_t* points) override;
    int AddPointSet(uint32_t id, const Gr32_PointDescr_t* point, const Gr32_LineDescr_t* line, int32_t count,
                    const Gpoint_t* points) override;
    int DelPnts(uint32_t id) override;
    int PointSetForbid(int32_t count, const uint32_t* ids) override;
    int SetScaleHeiOutParam(uint8_t r, uint8_t g, uint8_t b, int32_t lineWidth, HFONT font,
                            const char* units) override;
    int EnableScaleHei(LONG enable) override;
    int SetCompassOutParam(uint8_t r, uint8_t g, uint8_t b, int32_t lineWidth, int32_t size) override;
    int EnableCompass(LONG enable) override;
    int SetNoDataText(HFONT font, const char* text, const Gr32_Color_t* colour) override;
    int ClearNoDataText() override;
    int GetGeo(Gr32_Geo_t* geo, Gpoint_t* corner) override;
    int GetDepsOnLine(const Gpoint_t* p1, const Gpoint_t* p2, int32_t* count, Gr32_GeoDepPnt_t** points) override;
    int GetSceneInfo(Gr32_SceneSizeGeo_t* info, double** cells, double** nodes) override;

    // For tests: the values the last frame derived.
    int ViewportSide() const { return viewportSide_; }
    double HeightMeasure() const { return heightMeasure_; }
    bool HasScene() const { return scenePresent_; }
    bool HasPicture() const { return picture_.has_value(); }
    bool HeightScaleReady() const { return scaleReady_; }
    size_t GlyphCount() const { return glyphs_.size(); }

private:
    friend struct TerrainPainter;
    friend struct FramePainter;
    friend struct LayerPainter;
    friend struct ScalePainter;
    friend struct ShipPainter;

    // Makes the engine's own context current on this thread with a buffer of
    // its window's size; false without a context.
    bool BindContext();
    void SetLastingState();
    bool UploadPicture(const ChartPicture& picture);
    bool Lock();
    void Unlock();
    void Install(const SceneData* record, const ChartPicture* picture);
    void RecomputePointSets();
    void StorePointSet(PointSet set);
    void SetColour(const Gr32_Color_t& c) const;
    // Scene point of a geographic position relative to the scene centre; false when outside.
    bool GeoToCentred(const Gpoint_t& geo, ScenePoint& p) const;
    bool RenderText(HFONT font, const char* text, MarkerImage& image) const;
    int StoreImage(MarkerImage image);

    // Context.
    HWND window_ = 0;
    HDC dc_ = 0;
    HGLRC context_ = 0;
    HANDLE mutex_ = 0;
    bool diagnosticLog_ = false;

    Gr32_Cfg3dDraw_t draw_{};
    bool scenePresent_ = false;
    SceneData scene_{};
    double centreX_ = 0, centreZ_ = 0;
    int viewportSide_ = 0;
    double unitsPerPixel_ = 0;
    double heightMeasure_ = 0;
    double heightFactor_ = 1;
    std::optional<ChartPicture> picture_;
    GLuint texture_ = 0;

    // Colouring.
    double coef_ = 1.0;
    std::optional<Gr32_Color_t> back_;
    Gr32_Color_t land_{255, 255, 0};
    uint8_t landWallAmbient_ = 127;
    Gr32_Color_t surface_{0, 255, 255};
    int mode_ = 0;
    int32_t gradientSteps_ = 0;
    Gr32_Color_t gradientZero_{}, gradientDeep_{};
    std::vector<Gr32_Color_t> colourArray_;
    std::vector<Gr32_ColorDepth_t> colourByDepth_;

    // Own ship.
    bool shipValid_ = false;
    Gpoint_t shipPos_{};
    double shipCourse_ = 0;
    LONG shipIsDep_ = 0;
    double shipDep_ = 0;
    bool shipEnabled_ = true;
    double symbolSize_ = 20.0;
    double modelScreenSize_ = 40.0;
    bool drawNotInScale_ = true;
    uint8_t shipAmbient_ = 192;
    bool flagWater_ = true, flagUnderwater_ = true, flagVertical_ = true, flagCourse_ = false;
    std::optional<ShipModel> shipModel_;

    // Markers and point sets.
    std::vector<MarkerImage> images_;
    std::vector<MarkerPos> positions_;
    IdList forbiddenMarkers_;
    std::vector<PointSet> pointSets_;
    IdList forbiddenSets_;

    // Overlays.
    bool scaleEnabled_ = true, scaleReady_ = false;
    Gr32_Color_t scaleColour_{192, 96, 0};
    int32_t scaleLineWidth_ = 3;
    std::string units_ = "m";
    std::vector<MarkerImage> glyphs_;
    bool compassEnabled_ = true;
    Gr32_Color_t compassColour_{192, 96, 0};
    int32_t compassLineWidth_ = 3;
    int32_t compassSize_ = 32;
    std::optional<MarkerImage> noData_;
};

// Sets the current colour of a surface vertex of the given depth (metres
// below the box's top face) by the colour mode; an installed scene is needed.
void ApplyDepthColour(const SceneEngine& engine, double depth);

// The height scale's label step: the first of 0.1 x {1, 2, 4, 5} x 10^k with
// fewer than `labels` steps in `range`.
double HeightScaleStep(double range, int labels);
// Pixels the height scale may take in a window of this height.
int HeightScaleRoom(int windowHeight, int compassSize);

}  // namespace view3d
