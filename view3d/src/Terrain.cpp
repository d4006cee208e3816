// Terrain surface, box walls, land walls and land areas, with the four
// colour modes (single, gradient, array, by depth).
#include <GL/gl.h>

#include <cmath>
#include <functional>

#include "SceneEngineImpl.h"

namespace view3d {

namespace {
// Gradient steps above this limit draw the box walls as one band blended from the zero colour at
// the top to the deep colour at the bottom, not as discrete bands; the land walls use the lower
// limit below.
constexpr int kBoxDiscreteLimit = 64;
constexpr int kLandDiscreteLimit = 16;
}  // namespace

// Holds non-owning references to the engine and its scene, so it must not outlive the engine;
// range and the half extents are copied once at construction.
struct TerrainPainter {
    const SceneEngine& e;
    const SceneData& s;
    double range;
    double halfX, halfZ;

    explicit TerrainPainter(const SceneEngine& engine)
        : e(engine), s(engine.scene_), range(engine.scene_.depthRange), halfX(engine.scene_.xExtent / 2),
          halfZ(engine.scene_.zExtent / 2) {}

    // Colour of a surface vertex of depth d, in the current mode.
    void VertexColour(double d) const {
        // Mode 0 and negative depths issue no colour call, so the colour already set (the surface
        // colour in Cell) stays in force.
        if (e.mode_ == 0 || d < 0) return;
        if (e.mode_ == 1) {
            const int n = e.gradientSteps_;
            if (n < 2) return e.SetColour(e.gradientZero_);
            // Band index k and its fraction t of the gradient: with n = 4, range = 40 and d = 20,
            // 4*20/40 - 1e-10 truncates to 1, so t = 1/3; the tiny offset keeps d = range at k =
            // n-1 (t = 1) instead of n.
            const double k = std::trunc(n * d / range - 1e-10), t = k / (n - 1);
            const auto ch = [&](uint8_t z, uint8_t dp) { return GLubyte(std::trunc(z + (dp - z) * t * e.coef_)); };
            glColor3ub(ch(e.gradientZero_.R, e.gradientDeep_.R), ch(e.gradientZero_.G, e.gradientDeep_.G),
                       ch(e.gradientZero_.B, e.gradientDeep_.B));
        } else if (e.mode_ == 2) {
            const int n = int(e.colourArray_.size());
            // Mode 2 slices the range into n equal parts: n = 4, range = 40 and d = 25 give
            // trunc(2.5) = 2; the index is clamped to [0, n-1], and the negated test also sends
            // NaN to 0.
            double i = std::trunc(d / (range / n));
            if (!(i >= 0)) i = 0;
            if (i > n - 1) i = n - 1;
            e.SetColour(e.colourArray_[size_t(i)]);
        } else {
            // Scans from the last entry down to the first whose Depth is at most d; if none
            // qualifies, entry 0 is used.
            int i = int(e.colourByDepth_.size()) - 1;
            while (i > 0 && !(e.colourByDepth_[size_t(i)].Depth <= d)) --i;
            e.SetColour(e.colourByDepth_[size_t(i)].Color);
        }
    }

    // Nodes have amrow+1 entries per column i, one more than cells; node normals are three doubles
    // per node in the same order.
    const HeightEntry& Node(int i, int j) const { return s.nodeHeights[int64_t(i) * (s.amrow + 1) + j]; }
    const double* NodeNormal(int i, int j) const { return s.nodeNormals + (int64_t(i) * (s.amrow + 1) + j) * 3; }

    void Vertex(double x, double y, double z, const double* n, bool colourByDepth) const {
        // Heights put zero depth at +range/2, so depth is range/2 - y.
        if (colourByDepth) VertexColour(range / 2 - y);
        glNormal3dv(n);
        glVertex3d(x, y, z);
    }

    void Cell(int i, int j) const {
        // Centre of cell (i, j): the left edge -xExtent/2 plus (i + 1/2) steps; the z axis uses
        // stepy and zExtent.
        const double X = (s.stepx - s.xExtent) / 2 + i * s.stepx, Z = (s.stepy - s.zExtent) / 2 + j * s.stepy;
        const double x0 = X - s.stepx / 2, x1 = X + s.stepx / 2, z0 = Z - s.stepy / 2, z1 = Z + s.stepy / 2;
        // Cells are stored amrow per column, so cell (i, j) sits at i*amrow + j.
        const int64_t c = int64_t(i) * s.amrow + j;
        const HeightEntry& C = s.cellHeights[c];
        const double* Cn = s.cellNormals + c * 3;
        struct Corner {
            double x, z;
            int i, j;
        } corners[4] = {{x0, z0, i, j}, {x1, z0, i + 1, j}, {x1, z1, i + 1, j + 1}, {x0, z1, i, j + 1}};
        // The smooth fan is used only when all four corner nodes have the same known flag as the
        // cell.
        bool same = true;
        for (const Corner& k : corners) same &= Node(k.i, k.j).known == C.known;
        const auto corner = [&](const Corner& k, bool byDepth) {
            Vertex(k.x, Node(k.i, k.j).height, k.z, NodeNormal(k.i, k.j), byDepth);
        };
        e.SetColour(e.surface_);
        if (same) {
            glBegin(GL_TRIANGLE_FAN);
            Vertex(X, C.height, Z, Cn, true);
            for (const Corner& k : corners) corner(k, true);
            // Repeating the first corner closes the fan's fourth triangle, which joins corner 3 to
            // corner 0.
            corner(corners[0], true);
            glEnd();
            return;
        }
        // Mixed known flags give four separate triangles with no per-vertex colour, so all of them
        // keep the surface colour set above.
        glBegin(GL_TRIANGLES);
        for (int t = 0; t < 4; ++t) {
            Vertex(X, C.height, Z, Cn, false);
            corner(corners[t], false);
            corner(corners[(t + 1) % 4], false);
        }
        glEnd();
    }

    void Surface() const {
        for (int i = 0; i < s.amcol; ++i)
            for (int j = 0; j < s.amrow; ++j) Cell(i, j);
    }

    // Calls band(yTop, yBottom, colourTop, colourBottom) for each band of the
    // mode; `landRules` selects the land walls' variant of the gradient.
    void Bands(bool landRules, const std::function<void(double, double, Gr32_Color_t, Gr32_Color_t)>& band) const {
        const double top = range / 2, bottom = -range / 2;
        if (e.mode_ == 1) {
            const int n = e.gradientSteps_;
            const int limit = landRules ? kLandDiscreteLimit : kBoxDiscreteLimit;
            const Gr32_Color_t z = e.gradientZero_, d = e.gradientDeep_;
            // Fewer than two steps give one band in the zero colour; more than the limit give one
            // band shading from zero at the top to deep at the bottom.
            if (n < 2) return band(top, bottom, z, z);
            if (n > limit) return band(top, bottom, z, d);
            for (int k = 0; k < n; ++k) {
                const auto ch = [&](uint8_t a, uint8_t b) {
                    // The land variant uses integer division and the box variant truncates a
                    // double; they can differ: a = 255, b = 0, n = 3, k = 1 gives 255 + (-255)/2 =
                    // 128 for land but trunc(127.5) = 127 for the box.
                    if (landRules) return uint8_t(a + (k * (b - a)) / std::max(n - 1, 1));
                    return uint8_t(std::trunc(a + k * double(b - a) / (n - 1)));
                };
                const Gr32_Color_t c{ch(z.R, d.R), ch(z.G, d.G), ch(z.B, d.B)};
                // Band k covers the k-th of n equal slices, counted down from the top.
                band(top - k * range / n, top - (k + 1) * range / n, c, c);
            }
        } else if (e.mode_ == 2) {
            const int n = int(e.colourArray_.size());
            for (int k = 0; k < n; ++k)
                band(top - k * range / n, top - (k + 1) * range / n, e.colourArray_[size_t(k)], e.colourArray_[size_t(k)]);
        } else if (e.mode_ == 3) {
            // Entries are taken from last to first; each band runs from top - Depth down to the
            // top of the band drawn before it (starting at the bottom), and entries deeper than
            // the range are skipped; mode 0 draws no band.
            double lower = bottom;
            for (int k = int(e.colourByDepth_.size()) - 1; k >= 0; --k) {
                const double y = top - e.colourByDepth_[size_t(k)].Depth;
                if (y < bottom) continue;
                band(y, lower, e.colourByDepth_[size_t(k)].Color, e.colourByDepth_[size_t(k)].Color);
                lower = y;
            }
        }
    }

    // Each wall vertex adds a pair to the strip: one at the node's surface height and one at the
    // box bottom.
    void WallVertex(double x, double z, int i, int j, const double n[3]) const {
        glNormal3dv(n);
        glVertex3d(x, Node(i, j).height, z);
        glVertex3d(x, -range / 2, z);
    }

    // Walks the four sides in turn (south edge, east, north reversed, west reversed); each corner
    // node is emitted once per side, so the strip stays continuous while taking the new side's
    // normal.
    void WallStrip() const {
        static const double kN[4][3] = {{0, 0, -1}, {1, 0, 0}, {0, 0, 1}, {-1, 0, 0}};
        glBegin(GL_TRIANGLE_STRIP);
        for (int i = 0; i <= s.amcol; ++i) WallVertex(-halfX + i * s.stepx, -halfZ, i, 0, kN[0]);
        for (int j = 0; j <= s.amrow; ++j) WallVertex(halfX, -halfZ + j * s.stepy, s.amcol, j, kN[1]);
        for (int i = s.amcol; i >= 0; --i) WallVertex(-halfX + i * s.stepx, halfZ, i, s.amrow, kN[2]);
        for (int j = s.amrow; j >= 0; --j) WallVertex(-halfX, -halfZ + j * s.stepy, 0, j, kN[3]);
        glEnd();
    }

    // Each band is a flat quad across a whole side; it is only confined to the wall's shape by the
    // stencil marks left by WallStrip.
    void WallBands() const {
        static const double kN[4][3] = {{0, 0, -1}, {1, 0, 0}, {0, 0, 1}, {-1, 0, 0}};
        const double ends[4][4] = {{-halfX, -halfZ, halfX, -halfZ},
                                   {halfX, -halfZ, halfX, halfZ},
                                   {halfX, halfZ, -halfX, halfZ},
                                   {-halfX, halfZ, -halfX, -halfZ}};
        for (int side = 0; side < 4; ++side) {
            const double* p = ends[side];
            Bands(false, [&](double yt, double yb, Gr32_Color_t ct, Gr32_Color_t cb) {
                glBegin(GL_QUADS);
                glNormal3dv(kN[side]);
                // Wound as the wall strip is, so that the bands face the same way.
                e.SetColour(ct);
                glVertex3d(p[0], yt, p[1]);
                e.SetColour(cb);
                glVertex3d(p[0], yb, p[1]);
                glVertex3d(p[2], yb, p[3]);
                e.SetColour(ct);
                glVertex3d(p[2], yt, p[3]);
                glEnd();
            });
        }
    }

    void BoxWalls() const {
        // With walls hidden, the strip is still drawn into no colour buffer, so it writes depth
        // and hides what lies behind the walls.
        const bool walls = e.draw_.IsDrawWalls != 0;
        GLint drawBuffer = GL_BACK;
        glGetIntegerv(GL_DRAW_BUFFER, &drawBuffer);
        if (!walls) glDrawBuffer(GL_NONE);
        {
            GlStateGuard ambient(GlStateGuard::kAmbient, 0.5);
            glEnable(GL_LIGHTING);
            e.SetColour(e.surface_);
            // Bands are drawn only in a colour mode with visible walls; otherwise the strip alone
            // in the surface colour is the wall.
            const bool banded = e.mode_ != 0 && walls;
            if (banded) {
                glEnable(GL_STENCIL_TEST);
                glClearStencil(0);
                glClear(GL_STENCIL_BUFFER_BIT);
                glStencilFunc(GL_ALWAYS, 1, 1);
                // Mark the pixels the strip really draws (replace on depth pass): replacing
                // only where the stencil test fails, which GL_ALWAYS never does, marks nothing.
                glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
            }
            WallStrip();
            if (banded) {
                // The always-pass depth test lets the bands cover exactly the strip's pixels, and
                // stencil value 1 keeps them inside those pixels; both guards restore state at
                // scope end.
                GlStateGuard depth(GlStateGuard::kDepthFunc, GL_ALWAYS);
                glStencilFunc(GL_EQUAL, 1, 1);
                glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
                WallBands();
                glDisable(GL_STENCIL_TEST);
            }
            glEnable(GL_LIGHTING);
        }
        // Back to the buffer that was in use (an off-screen context has no back buffer of its own).
        if (!walls) glDrawBuffer(GLenum(drawBuffer));
    }

    ScenePoint Shifted(const ScenePoint& p) const { return {p.x - e.centreX_, p.z - e.centreZ_}; }

    void LandWalls() const {
        // The wall ambient is stored as a 0-255 byte and scaled to 0-1 here.
        const GLfloat a = GLfloat(e.landWallAmbient_) * (1.0f / 255.0f);
        GlStateGuard ambient(GlStateGuard::kAmbient, a);
        const PolyList& c = s.coastLines;
        int offset = 0;
        // Runs lie back to back in points and normals; offset is advanced before any run is
        // skipped, so later runs stay aligned.
        for (int r = 0; r < c.runsUsed; ++r) {
            const int n = c.counts[r];
            const ScenePoint* p = c.points + offset;
            const double* normals = s.coastNormals ? s.coastNormals + int64_t(offset) * 3 : nullptr;
            offset += n;
            if (n < 2 || !normals) continue;
            // Mode 0 draws each polyline as one full-height quad strip in the surface colour, with
            // per-point normals.
            if (e.mode_ == 0) {
                e.SetColour(e.surface_);
                glBegin(GL_QUAD_STRIP);
                for (int v = 0; v < n; ++v) {
                    const ScenePoint q = Shifted(p[v]);
                    glNormal3dv(normals + v * 3);
                    glVertex3d(q.x, range / 2, q.z);
                    glVertex3d(q.x, -range / 2, q.z);
                }
                glEnd();
                continue;
            }
            for (int v = 0; v + 1 < n; ++v) SegmentBands(Shifted(p[v]), Shifted(p[v + 1]), normals + v * 3, normals + v * 3 + 3);
        }
    }

    void SegmentBands(ScenePoint A, ScenePoint B, const double* nA, const double* nB) const {
        // The horizontal normal components are negated, so the land walls face opposite to the
        // CoastNormals direction.
        const auto normal = [](const double* n) { glNormal3d(-n[0], n[1], -n[2]); };
        Bands(true, [&](double yt, double yb, Gr32_Color_t ct, Gr32_Color_t cb) {
            glBegin(GL_QUADS);
            e.SetColour(ct);
            normal(nB);
            glVertex3d(B.x, yt, B.z);
            normal(nA);
            glVertex3d(A.x, yt, A.z);
            e.SetColour(cb);
            glVertex3d(A.x, yb, A.z);
            normal(nB);
            glVertex3d(B.x, yb, B.z);
            glEnd();
        });
    }

    void LandAreas() const {
        // Run tags 1 to 4 choose the primitive; slot 0 is unused and runs with any other tag are
        // skipped.
        static const GLenum kModes[5] = {0, GL_TRIANGLES, GL_TRIANGLE_FAN, GL_TRIANGLE_STRIP, GL_POLYGON};
        e.SetColour(e.land_);
        glNormal3d(0, 1, 0);
        const PolyList& l = s.landAreas;
        int offset = 0;
        for (int r = 0; r < l.runsUsed; ++r) {
            const int n = l.counts[r], tag = l.tags[r];
            const ScenePoint* p = l.points + offset;
            offset += n;
            if (n < 2 || tag < 1 || tag > 4) continue;
            glBegin(kModes[tag]);
            for (int v = 0; v < n; ++v) {
                const ScenePoint q = Shifted(p[v]);
                // Land areas lie flat on the top plane of the box, at zero depth.
                glVertex3d(q.x, range / 2, q.z);
            }
            glEnd();
        }
    }

    void Land() const {
        // Culling is off so each land wall shows from both sides.
        glDisable(GL_CULL_FACE);
        LandWalls();
        {
            // Land areas are drawn whatever the depth buffer holds, then culling is restored
            // before the guard resets the depth function.
            GlStateGuard depth(GlStateGuard::kDepthFunc, GL_ALWAYS);
            LandAreas();
            glEnable(GL_CULL_FACE);
        }
    }
};

// The surface is drawn before the walls; the walls' stencil and depth work depends on that depth
// buffer.
void DrawTerrain(const SceneEngine& engine) {
    TerrainPainter p(engine);
    p.Surface();
    p.BoxWalls();
}

void DrawLand(const SceneEngine& engine) { TerrainPainter(engine).Land(); }

// Sets the colour for a single depth in the engine's current mode, with the same rules as surface
// vertices.
void ApplyDepthColour(const SceneEngine& engine, double depth) { TerrainPainter(engine).VertexColour(depth); }

}  // namespace view3d
