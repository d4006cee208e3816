// One frame: background, camera, sun, terrain or chart picture, point sets,
// own ship, markers and the flat overlays, then the buffer swap.
#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "SceneEngineImpl.h"
#include "platform/windows.h"

namespace view3d {

// The layers defined elsewhere. The first five draw in the model space set up by ModelTransform.
// The compass and height scale draw in the flat projection with lighting off and get the frame's
// pixel width and height.
void DrawTerrain(const SceneEngine& engine);
void DrawLand(const SceneEngine& engine);
void DrawPointSets(const SceneEngine& engine);
void DrawShip(const SceneEngine& engine);
void DrawMarkers(const SceneEngine& engine);
void DrawCompass(const SceneEngine& engine, int width, int height);
void DrawHeightScale(const SceneEngine& engine, int width, int height);

namespace {

// A point at distance r, azimuth a and elevation b.
void Direction(double r, double a, double b, double out[3]) {
    // The y axis points up. For example, a = 0 and b = 0 give (r, 0, 0), and b = π/2 gives (0, r,
    // 0) whatever a is.
    out[0] = r * std::cos(a) * std::cos(b);
    out[1] = r * std::sin(b);
    out[2] = r * std::sin(a) * std::cos(b);
}

// Sides of a frame in pixels.  The host's rectangle may hold any 32-bit
// values: the side is taken in 64 bits and held to what a window can be,
// so that the pixel arithmetic of the layers cannot overflow.
constexpr int64_t kMaxFrameSide = 32767;
// The difference is taken in 64 bits before clamping. For example, left -2147483648 and right
// 2147483647 give 4294967295, which is held to 32767. A rectangle whose right lies left of its
// left gives 0.
int Side(LONG from, LONG to) { return int(std::clamp<int64_t>(int64_t(to) - from, 0, kMaxFrameSide)); }
int Width(const RECT& rc) { return Side(rc.left, rc.right); }
int Height(const RECT& rc) { return Side(rc.top, rc.bottom); }

// The viewport is a square of the larger side, centred on the shorter side, so that x and y keep
// the same scale. For example, 800 x 600 gives glViewport(0, -100, 800, 800), so 100 pixels fall
// outside at the bottom and at the top.
int Viewport(const RECT& rc) {
    const int w = Width(rc), h = Height(rc);
    const int L = std::max(w, h);
    if (w < h) glViewport((w - h) / 2, 0, L, L);
    else glViewport(0, (h - w) / 2, L, L);
    return L;
}

// Returns the window y of a model point under the current matrices and viewport.
double WindowY(double x, double y, double z) {
    GLdouble model[16], proj[16], wx, wy, wz;
    GLint view[4];
    glGetDoublev(GL_MODELVIEW_MATRIX, model);
    glGetDoublev(GL_PROJECTION_MATRIX, proj);
    glGetIntegerv(GL_VIEWPORT, view);
    gluProject(x, y, z, model, proj, view, &wx, &wy, &wz);
    return wy;
}

}  // namespace

struct FramePainter {
    SceneEngine& e;

    void Projection2D(const RECT& rc) const {
        const int S = Viewport(rc);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // Puts the origin at the centre of the square, at one unit per pixel.
        glOrtho(-S / 2.0, S / 2.0, -S / 2.0, S / 2.0, -100.0 * S, 100.0 * S);
        glMatrixMode(GL_MODELVIEW);
    }

    void Projection3D(const RECT& rc) {
        // The scene's width D fills the square. With D = 2000 and a side of 800, unitsPerPixel_ is
        // 2.5. The depth range ±F is 100 times the eye's distance, so the scaled scene stays
        // inside it.
        const double D = e.scene_.extentSum;
        e.viewportSide_ = Viewport(rc);
        e.unitsPerPixel_ = D / e.viewportSide_;
        const double F = D * e.draw_.Scale * 100.0;
        double eye[3];
        Direction(D * e.draw_.Scale, e.draw_.Alpha, e.draw_.Betta, eye);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-D / 2, D / 2, -D / 2, D / 2, -F, F);
        gluLookAt(eye[0], eye[1], eye[2], 0, 0, 0, 0, 1, 0);
        glMatrixMode(GL_MODELVIEW);
        double sun[3];
        Direction(1.0, e.draw_.SunAlpha, e.draw_.SunBetta, sun);
        // The fourth component is 0, which makes the sun a directional light.
        const GLfloat position[4] = {GLfloat(sun[0]), GLfloat(sun[1]), GLfloat(sun[2]), 0.0f};
        glLightfv(GL_LIGHT0, GL_POSITION, position);
    }

    void ModelTransform() {
        const SceneData& s = e.scene_;
        // This is the height exaggeration. For example, extents of 1000 and 1000, a depth range of
        // 100 and nZDevider 1 give 2000 / 100 × 0.25 / 2 = 2.5. A zero depth range gives an
        // infinite or NaN value here.
        double H = (s.xExtent + s.zExtent) / s.depthRange * 0.25 / std::pow(2.0, e.draw_.nZDevider);
        // A scene without depth range would stretch without end: it is drawn flat.
        if (!std::isfinite(H)) H = 1.0;
        e.heightFactor_ = H;
        glScaled(e.draw_.Scale, e.draw_.Scale * H, e.draw_.Scale);
        // Negates z, mirroring the scene along that axis.
        const GLdouble mirror[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};
        glMultMatrixd(mirror);
    }

    void Box() const {
        const double hx = e.scene_.xExtent / 2, hy = e.scene_.depthRange / 2, hz = e.scene_.zExtent / 2;
        glColor3d(0, 0, 0);
        glBegin(GL_LINES);
        // Draws the box's 12 edges: for each axis, the four edges parallel to it, at the corners
        // (±h[u], ±h[v]).
        for (int axis = 0; axis < 3; ++axis)
            for (int a = -1; a <= 1; a += 2)
                for (int b = -1; b <= 1; b += 2) {
                    double p0[3], p1[3];
                    const double h[3] = {hx, hy, hz};
                    const int u = (axis + 1) % 3, v = (axis + 2) % 3;
                    p0[axis] = -h[axis];
                    p1[axis] = h[axis];
                    p0[u] = p1[u] = a * h[u];
                    p0[v] = p1[v] = b * h[v];
                    glVertex3dv(p0);
                    glVertex3dv(p1);
                }
        glEnd();
    }

    void Picture() const {
        const double hx = e.scene_.xExtent / 2, hy = e.scene_.depthRange / 2, hz = e.scene_.zExtent / 2;
        glEnable(GL_TEXTURE_2D);
        // The texture is modulated by the current colour: white, or the picture
        // would take whatever colour was set last (the box's black).
        glColor3d(1, 1, 1);
        glNormal3d(0, 1, 0);
        glBegin(GL_QUADS);
        // Two quads make a fold. The texture's upper half runs from the top edge at x = hx down to
        // the bottom at x = 0. Its lower half lies flat along the bottom from x = 0 to x = -hx.
        glTexCoord2d(0, 0), glVertex3d(hx, hy, hz);
        glTexCoord2d(0, 0.5), glVertex3d(0, -hy, hz);
        glTexCoord2d(1, 0.5), glVertex3d(0, -hy, -hz);
        glTexCoord2d(1, 0), glVertex3d(hx, hy, -hz);
        glTexCoord2d(0, 0.5), glVertex3d(0, -hy, hz);
        glTexCoord2d(0, 1), glVertex3d(-hx, -hy, hz);
        glTexCoord2d(1, 1), glVertex3d(-hx, -hy, -hz);
        glTexCoord2d(1, 0.5), glVertex3d(0, -hy, -hz);
        glEnd();
        glDisable(GL_TEXTURE_2D);
    }

    void NoData(const RECT& rc) const {
        const MarkerImage& t = *e.noData_;
        e.SetColour(t.colour);
        Projection2D(rc);
        glRasterPos2d(0, 0);
        // The bitmap is drawn at the centre of the square, moved by its own origin.
        glBitmap(t.width, t.height, GLfloat(t.xOrigin), GLfloat(t.yOrigin), 0, 0, t.bits.data());
    }

    void Scene(const RECT& rc) {
        Projection3D(rc);
        // The push keeps the model transform out of the flat overlays drawn after the pop.
        glPushMatrix();
        ModelTransform();
        if (e.draw_.IsDrawBox) Box();
        if (!e.picture_) {
            DrawTerrain(e);
            DrawLand(e);
        } else {
            Picture();
        }
        DrawPointSets(e);
        if (e.shipEnabled_) DrawShip(e);
        DrawMarkers(e);
        const double range = e.scene_.depthRange;
        // Measured while the model transform still holds: the on-screen pixel height of the box's
        // depth range.
        e.heightMeasure_ = WindowY(0, range / 2, 0) - WindowY(0, -range / 2, 0);
        glPopMatrix();
        Projection2D(rc);
        // Lighting is turned off for the overlays and back on afterwards.
        glDisable(GL_LIGHTING);
        if (e.compassEnabled_) DrawCompass(e, Width(rc), Height(rc));
        if (e.scaleEnabled_) DrawHeightScale(e, Width(rc), Height(rc));
        glEnable(GL_LIGHTING);
    }
};

int SceneEngine::Draw(const RECT* rect) {
    // Without its own context there is nothing of this view to draw into.
    if (!rect || !BindContext()) return 0;
    // When no background is set, the system's button-face colour is used. GetSysColor holds red in
    // its low byte.
    const Gr32_Color_t back = back_ ? *back_ : [] {
        const DWORD c = GetSysColor(COLOR_BTNFACE);
        return Gr32_Color_t{uint8_t(c & 0xFF), uint8_t((c >> 8) & 0xFF), uint8_t((c >> 16) & 0xFF)};
    }();
    constexpr GLfloat k = 1.0f / 255.0f;
    glClearColor(back.R * k, back.G * k, back.B * k, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // When the lock fails, only the cleared background is swapped to the window. The no-data image
    // appears only when there is no scene.
    if (Lock()) {
        FramePainter painter{*this};
        glEnable(GL_LIGHTING);
        if (!scenePresent_ && noData_) painter.NoData(*rect);
        if (scenePresent_) painter.Scene(*rect);
        Unlock();
    }
    glFinish();
    // Gives 1 only when the frame reached the window.
    return SwapBuffers(wglGetCurrentDC()) ? 1 : 0;
}

}  // namespace view3d
