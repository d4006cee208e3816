// Scene engine: lifecycle, context, draw parameters, scene installation and
// the stored settings (see SceneEngine.h).
#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "DiagnosticLog.h"
#include "SceneBuilder.h"
#include "SceneEngineImpl.h"
#include "platform/threads.h"
#include "platform/windows.h"

namespace view3d {

namespace {

// Radians; SetDrawParam refuses a camera or sun elevation above this or below 0.
constexpr double kMaxElevation = 1.4835298641951802;  // 85 degrees
// Cap on the entries SetSurfaceColorArray and SetSurfaceColorByDepth accept; a larger count is
// refused and leaves colour mode 0 with an empty table.
constexpr int kMaxColourEntries = 100000;
// The largest compass in pixels: the side of the largest frame.
constexpr int32_t kMaxCompassSize = 32767;

// Inclusive at both ends; a NaN fails both comparisons, so SetDrawParam refuses NaN elevations and
// scales through this test.
bool InRange(double v, double lo, double hi) { return v >= lo && v <= hi; }

}  // namespace

// Clears first, so a count of 0 or less, or null ids, leaves the list empty; otherwise the
// caller's ids are copied.
void IdList::Replace(int32_t count, const uint32_t* ids) {
    ids_.clear();
    if (count > 0 && ids) ids_.assign(ids, ids + count);
}

// Linear search from the last entry; duplicate ids do no harm.
bool IdList::Contains(uint32_t id) const { return std::find(ids_.rbegin(), ids_.rend(), id) != ids_.rend(); }

// Reads the current value into saved_ before setting the new one. For kDepthFunc the double
// carries a GL comparison enum and is cast back; the old value goes to savedInt_. For kAmbient the
// value is a grey level with alpha 1, and all four saved components are restored.
GlStateGuard::GlStateGuard(Kind kind, double value) : kind_(kind) {
    switch (kind) {
        case kPointSize:
            glGetFloatv(GL_POINT_SIZE, saved_);
            glPointSize(GLfloat(value));
            break;
        case kLineWidth:
            glGetFloatv(GL_LINE_WIDTH, saved_);
            glLineWidth(GLfloat(value));
            break;
        case kDepthFunc:
            glGetIntegerv(GL_DEPTH_FUNC, &savedInt_);
            glDepthFunc(GLenum(value));
            break;
        case kAmbient: {
            glGetFloatv(GL_LIGHT_MODEL_AMBIENT, saved_);
            const GLfloat v[4] = {GLfloat(value), GLfloat(value), GLfloat(value), 1.0f};
            glLightModelfv(GL_LIGHT_MODEL_AMBIENT, v);
            break;
        }
    }
}

// Restores by kind_ at scope end, so nested guards unwind in reverse order back to the value
// before the outermost one.
GlStateGuard::~GlStateGuard() {
    switch (kind_) {
        case kPointSize: glPointSize(saved_[0]); break;
        case kLineWidth: glLineWidth(saved_[0]); break;
        case kDepthFunc: glDepthFunc(GLenum(savedInt_)); break;
        case kAmbient: glLightModelfv(GL_LIGHT_MODEL_AMBIENT, saved_); break;
    }
}

// Any exception from construction is turned into the null result the factory promises.
std::unique_ptr<ISceneEngine> CreateSceneEngine() {
    try {
        return std::make_unique<SceneEngine>();
    } catch (...) {
        return nullptr;
    }
}

SceneEngine::SceneEngine() {
    draw_ = {0, M_PI / 4, 0, M_PI / 4, 1, 1.0, 1, 1};
    // Remembers whether the log opened, so the destructor closes it only in that case.
    diagnosticLog_ = OpenDiagnosticLog() != 0;
    ClearDiagnosticLog();
    // If creation fails mutex_ stays null, and Lock then succeeds without locking.
    mutex_ = CreateMutexA(nullptr, FALSE, nullptr);
    // Defaults go through the ordinary setters; the compass size 32 passes the 0..kMaxCompassSize
    // check.
    SetScaleHeiOutParam(192, 96, 0, 3, 0, "m");
    SetCompassOutParam(192, 96, 0, 3, 32);
}

SceneEngine::~SceneEngine() {
    if (context_) {
        // Whatever context is current on this thread is unbound before the engine's own is
        // deleted.
        if (wglGetCurrentContext()) wglMakeCurrent(0, 0);
        wglDeleteContext(context_);
    }
    if (dc_) ReleaseDC(window_, dc_);
    SceneDataFree(scene_);
    // The arrays kept for a next build: there is none once the view closes.
    ReleaseKeptSceneArrays();
    if (mutex_) CloseHandle(mutex_);
    if (diagnosticLog_) CloseDiagnosticLog();
}

// Returns 0 at the first failed step; handles obtained so far stay in members and are released by
// the destructor. A requested depth is used only when it is non-zero and below the device's: with
// a 32-bit device, 16 gives 16, while 0 or 32 gives 32.
int SceneEngine::Create(HWND window, int colourDepth) {
    window_ = window;
    dc_ = GetDC(window);
    if (!dc_) return 0;
    const int deviceBits = GetDeviceCaps(dc_, BITSPIXEL);
    const int bits = colourDepth != 0 && colourDepth < deviceBits ? colourDepth : deviceBits;
    PIXELFORMATDESCRIPTOR pfd{};
    pfd.nSize = sizeof pfd;
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    pfd.iPixelType = PFD_TYPE_RGBA;
    pfd.cColorBits = BYTE(bits);
    pfd.cDepthBits = 32;
    pfd.cStencilBits = 8;
    pfd.iLayerType = PFD_MAIN_PLANE;
    const int format = ChoosePixelFormat(dc_, &pfd);
    if (format == 0 || !SetPixelFormat(dc_, format, &pfd)) return 0;
    PIXELFORMATDESCRIPTOR described{};
    if (!DescribePixelFormat(dc_, format, sizeof described, &described)) return 0;
    // ChoosePixelFormat may return the nearest format, so the described format is checked: one
    // without OpenGL support or without any stencil bits is refused.
    if (!(described.dwFlags & PFD_SUPPORT_OPENGL) || described.cStencilBits == 0) return 0;
    context_ = wglCreateContext(dc_);
    if (!context_ || !wglMakeCurrent(dc_, context_)) return 0;
    // Needs the context current, hence only after wglMakeCurrent succeeds.
    SetLastingState();
    return 1;
}

int SceneEngine::SetDrawParam(const Gr32_Cfg3dDraw_t* p) {
    if (!p) return 0;
    // Works on a local copy, so draw_ changes only when every check passes and a refusal keeps the
    // previous parameters.
    const Gr32_Cfg3dDraw_t v = *p;
    if (!InRange(v.Betta, 0, kMaxElevation) || !InRange(v.SunBetta, 0, kMaxElevation)) return 0;
    if (v.nZDevider < 0 || v.nZDevider > 3 || !InRange(v.Scale, 0.1, 10.0)) return 0;
    // Any finite azimuth turns the camera and the sun; one that is not a
    // number places neither.
    if (!std::isfinite(v.Alpha) || !std::isfinite(v.SunAlpha)) return 0;
    draw_ = v;
    return 1;
}

// The GL state every frame takes as set: the features enabled once.
void SceneEngine::SetLastingState() {
    glEnable(GL_DEPTH_TEST);
    // With back faces culled and counter-clockwise fronts, geometry must be wound
    // counter-clockwise as seen from the side meant to show.
    glEnable(GL_CULL_FACE);
    glFrontFace(GL_CCW);
    glEnable(GL_NORMALIZE);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_COLOR_MATERIAL);
    // glColor calls (SetColour) then set the front faces' ambient and diffuse colour, so lighting
    // shades the vertex colours.
    glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
}

// The picture as the texture of the current context; false when the driver
// refused it.
bool SceneEngine::UploadPicture(const ChartPicture& picture) {
    // Drains earlier errors so the check after glTexImage2D sees only the upload's own error.
    while (glGetError() != GL_NO_ERROR) {
    }
    // Matches ChartPicture's unpadded rows: at width 5 a row is 15 bytes, not a multiple of the
    // default alignment of 4.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, 3, picture.width, picture.height, 0, GL_RGB, GL_UNSIGNED_BYTE, picture.rgb.data());
    if (glGetError() != GL_NO_ERROR) return false;
    // Wrapping, filtering and the modulate mode are set only after a successful upload.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    return true;
}

// Another view on this thread may have made its context current since
// Create; the host may have resized the window since the last frame.
bool SceneEngine::BindContext() {
    if (!context_) return false;
    // When the context has to be made current again, the call returns without FollowWindowSize;
    // the size is followed only when the context was already current.
    if (wglGetCurrentContext() != context_ || wglGetCurrentDC() != dc_) return wglMakeCurrent(dc_, context_) != 0;
    FollowWindowSize();
    return true;
}

bool SceneEngine::Lock() {
    if (!mutex_) return true;
    // An abandoned mutex or a failed wait counts as failure, and callers then skip their work.
    return WaitForSingleObject(mutex_, INFINITE) == WAIT_OBJECT_0;
}

void SceneEngine::Unlock() {
    if (mutex_) ReleaseMutex(mutex_);
}

int SceneEngine::NewScene(int32_t AmPnt, const Gr32_GeoDepPriorPnt_t* Pnts, int32_t AmLand, int32_t AmLandPnt,
                          const int32_t* LandPntNums, const Gpoint_t* LandPnts, const Garea_t* Garea,
                          const Gr32_Geo_t* Geo, const ChartPicture* picture) {
    SceneData built{};
    // Builds outside the lock into a local record; a failed build passes null, which clears the
    // old scene and picture.
    const int code = BuildScene(AmPnt, Pnts, AmLand, AmLandPnt, LandPntNums, LandPnts, Garea, Geo, built);
    Install(code == 0 ? &built : nullptr, picture);
    // Freed whether or not Install kept it, since Install deep-copies.
    SceneDataFree(built);
    return scenePresent_ ? 1 : 0;
}

void SceneEngine::Install(const SceneData* record, const ChartPicture* picture) {
    if (!Lock()) return;
    SceneDataFree(scene_);
    // A failed copy leaves scene_ empty and scenePresent_ false.
    scenePresent_ = record && SceneDataCopy(record, &scene_) == 0;
    if (scenePresent_) {
        // Centre of the grid: start_x 100, amcol 50 and stepx 2 give xExtent 100 and centreX_ 150.
        centreX_ = scene_.start_x + scene_.xExtent / 2;
        centreZ_ = scene_.start_y + scene_.zExtent / 2;
        // Point sets hold positions relative to the scene centre, so they are rebuilt for the new
        // scene.
        RecomputePointSets();
    }
    // The old picture is dropped even when no new picture or scene is installed.
    picture_.reset();
    // Three bytes per pixel with no padding: 4 x 2 pixels need exactly 24 bytes.
    const bool sized = picture && picture->width > 0 && picture->height > 0 &&
                       picture->rgb.size() == size_t(picture->width) * size_t(picture->height) * 3;
    // The picture is kept only when the context bound and the driver accepted it.
    if (sized && BindContext() && UploadPicture(*picture)) picture_ = *picture;
    Unlock();
}

// --- Colouring settings ---------------------------------------------------

int SceneEngine::SetColorCoef(float coef) {
    // Written negated so a NaN is refused as well; the accepted range is (0, 1].
    if (!(coef > 0 && coef <= 1)) return 0;
    coef_ = coef;
    return 1;
}

int SceneEngine::SetBackColor(const Gr32_Color_t* colour) {
    // Null removes the background colour setting.
    if (colour) back_ = *colour;
    else back_.reset();
    return 1;
}

int SceneEngine::SetLandColor(uint8_t r, uint8_t g, uint8_t b) {
    land_ = {r, g, b};
    // Returns surface colouring to mode 0; stored gradient and tables stay but are no longer
    // selected.
    mode_ = 0;
    return 1;
}

int SceneEngine::SetLandWallAmbient(uint8_t ambient) {
    landWallAmbient_ = ambient;
    return 1;
}

int SceneEngine::SetSurfaceColor(uint8_t r, uint8_t g, uint8_t b) {
    surface_ = {r, g, b};
    return 1;
}

int SceneEngine::SetSurfaceColorGradient(const Gr32_Color_t* zero, const Gr32_Color_t* deep, int32_t steps) {
    if (!zero || !deep || steps < 1) return 0;
    gradientZero_ = *zero;
    gradientDeep_ = *deep;
    gradientSteps_ = steps;
    mode_ = 1;
    return 1;
}

int SceneEngine::SetSurfaceColorArray(int32_t count, const Gr32_Color_t* colours) {
    // Clearing and mode 0 come before validation, so a refused call does not keep the previous
    // table selected.
    colourArray_.clear();
    mode_ = 0;
    if (count < 1 || count > kMaxColourEntries || !colours) return 0;
    colourArray_.assign(colours, colours + count);
    mode_ = 2;
    return 1;
}

int SceneEngine::SetSurfaceColorByDepth(int32_t count, const Gr32_ColorDepth_t* entries) {
    colourByDepth_.clear();
    mode_ = 0;
    if (count < 1 || count > kMaxColourEntries || !entries) return 0;
    colourByDepth_.assign(entries, entries + count);
    mode_ = 3;
    return 1;
}

void SceneEngine::SetColour(const Gr32_Color_t& c) const {
    // 1/255: a channel of 255 with coef_ 0.5 gives 0.5.
    constexpr double k = 0.00392156862745098;
    glColor3d(c.R * coef_ * k, c.G * coef_ * k, c.B * coef_ * k);
}

// --- Own ship settings ----------------------------------------------------

int SceneEngine::SetShipData(double lat, double lon, double crs, LONG isDep, double dep) {
    // Stored without range checks; shipValid_ stays true until ClearShipData.
    shipPos_ = {lat, lon};
    shipCourse_ = crs;
    shipIsDep_ = isDep;
    shipDep_ = dep;
    shipValid_ = true;
    return 1;
}

int SceneEngine::ClearShipData() {
    shipValid_ = false;
    return 1;
}

int SceneEngine::EnableDrawShip(LONG enable) {
    shipEnabled_ = enable != 0;
    return 1;
}

int SceneEngine::SetShipScreenSize(LONG drawNotInScale, double size) {
    drawNotInScale_ = drawNotInScale != 0;
    modelScreenSize_ = symbolSize_ = size;
    return 1;
}

int SceneEngine::SetShipDrawData(const Gr32_ShipSize_t* size, const Gr32_ShipColor_t* inScale,
                                 const Gr32_ShipColor_t* notInScale) {
    // The old model is dropped first: a null size clears it and succeeds, and a refused size
    // leaves no model.
    shipModel_.reset();
    if (!size) return 1;
    ShipModel model{};
    if (!BuildShipModel(*size, inScale, notInScale, model)) return 0;
    shipModel_ = model;
    // Applies the stored water-plane flag to the new model.
    return SetShipModelFlags(flagWater_, flagUnderwater_);
}

int SceneEngine::ClearShipDrawData() {
    shipModel_.reset();
    return 1;
}

int SceneEngine::SetShipModelFlags(int waterPlane, int underwaterTrue) {
    flagWater_ = waterPlane != 0;
    flagUnderwater_ = underwaterTrue != 0;
    if (shipModel_) {
        int32_t& flags = shipModel_->face[0].flags;  // the water plane
        // Only the hidden bit changes and the other bits are kept; with no model the flags are
        // only stored for the next one.
        flags = flagWater_ ? (flags & ~ShipFace::kHidden) : (flags | ShipFace::kHidden);
    }
    return 1;
}

int SceneEngine::SetShipMarkFlags(int verticalLine, int courseLines) {
    flagVertical_ = verticalLine != 0;
    flagCourse_ = courseLines != 0;
    return 1;
}

int SceneEngine::SetShipDrawAmbient(uint8_t ambient) {
    shipAmbient_ = ambient;
    return 1;
}

// --- Overlay settings -----------------------------------------------------

int SceneEngine::EnableScaleHei(LONG enable) {
    scaleEnabled_ = enable != 0;
    return 1;
}

int SceneEngine::SetCompassOutParam(uint8_t r, uint8_t g, uint8_t b, int32_t lineWidth, int32_t size) {
    // A compass fits a window: larger or negative sizes cannot be drawn.
    if (size < 0 || size > kMaxCompassSize) return 0;
    compassColour_ = {r, g, b};
    compassLineWidth_ = lineWidth;
    compassSize_ = size;
    return 1;
}

int SceneEngine::EnableCompass(LONG enable) {
    compassEnabled_ = enable != 0;
    return 1;
}

int SceneEngine::ClearNoDataText() {
    noData_.reset();
    return 1;
}

}  // namespace view3d
