// Own ship's procedural model: built from the ship's dimensions, drawn in
// scale when it is large enough on the chart, else at a fixed screen size.
#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "SceneEngineImpl.h"
#include "interfaces/geo.h"

namespace view3d {

namespace {

// These are the default colour sets, used when BuildShipModel is given a null pointer.
constexpr Gr32_ShipColor_t kInScale{{160, 160, 160}, {168, 168, 168}, {190, 190, 190}, {160, 160, 160}, {0, 0, 192}};
constexpr Gr32_ShipColor_t kNotInScale{{160, 0, 0}, {168, 0, 0}, {190, 0, 0}, {160, 0, 0}, {0, 0, 192}};
// A nautical mile is 1852 metres, so this is one metre in miles, the length of the step Factor
// measures.
constexpr double kMetreInMiles = 1.0 / 1852.0;

enum Part { kHull, kDeck, kSStruct, kMast, kWater };

Gr32_Color_t Colour(const Gr32_ShipColor_t& c, Part p) {
    switch (p) {
        case kHull: return c.Hull;
        case kDeck: return c.Deck;
        case kSStruct: return c.SStruct;
        case kMast: return c.Mast;
        // Any other part, kWater included, takes the water colour.
        default: return c.Water;
    }
}

}  // namespace

bool BuildShipModel(const Gr32_ShipSize_t& z, const Gr32_ShipColor_t* inScale, const Gr32_ShipColor_t* notInScale,
                    ShipModel& m) {
    // Length and width divide below: a ship without them cannot be built.
    if (!(z.Len > 0) || !(z.Wid > 0)) return false;
    // The model axes are as follows. Index 0 runs across the ship (±b) and index 1 along it (±a).
    // Index 2 is the height: 0 at the hull bottom, H at the deck, Hs at the superstructure top and
    // Hm at the mast top. Face draws index 0 as scene x, the height as y and index 1 as z.
    const double a = z.Len / 2, b = z.Wid / 2, H = z.HeiHull, Hs = H + z.HeiSStruct, Hm = Hs + z.HeiMast;
    // Along positions scale by a / Len. With Len 100, SStructPos 10 and SStructLen 20, a = 50, so
    // f = 5, r = −15 and the mast position c = −5.
    const double w = z.SStructWid / z.Wid * b, f = (z.SStructLen - z.SStructPos) / z.Len * a;
    const double r = -(z.SStructPos + z.SStructLen) / z.Len * a, c = -z.SStructPos / z.Len * a;
    const double v[ShipModel::kVertices][3] = {
        {b, 0.7 * a, H},     {b, -a, H},        {-b, -a, H},         {-b, 0.7 * a, H},  {0, a, H},   {b, 0.55 * a, 0},
        {b, -a, 0},          {-b, -a, 0},       {-b, 0.55 * a, 0},   {0, 0.85 * a, 0},  {1.2 * b, 1.2 * a, 0},
        {1.2 * b, -1.2 * a, 0}, {-1.2 * b, -1.2 * a, 0}, {-1.2 * b, 1.2 * a, 0}, {w, f, Hs}, {w, r, Hs}, {-w, r, Hs},
        {-w, f, Hs},         {w, f, H},         {w, r, H},           {-w, r, H},        {-w, f, H},  {0, c, Hs},
        {0, c, Hm}};
    // Each face holds a kind, four vertex slots, flags and a part. Unused slots hold 0, and Face
    // reads a line face's third slot as its line width.
    struct {
        int kind, i0, i1, i2, i3, flags;
        Part part;
    } faces[ShipModel::kFaces] = {
        {4, 13, 12, 11, 10, 7, kWater}, {4, 3, 2, 1, 0, 1, kDeck},      {3, 3, 0, 4, 0, 1, kDeck},
        {4, 1, 2, 7, 6, 2, kHull},      {4, 0, 1, 6, 5, 2, kHull},      {4, 2, 3, 8, 7, 2, kHull},
        {4, 4, 9, 8, 3, 2, kHull},      {4, 9, 4, 0, 5, 2, kHull},      {4, 17, 16, 15, 14, 1, kSStruct},
        {4, 15, 16, 20, 19, 0, kSStruct}, {4, 14, 15, 19, 18, 0, kSStruct}, {4, 16, 17, 21, 20, 0, kSStruct},
        {4, 18, 21, 17, 14, 0, kSStruct}, {2, 22, 23, 3, 0, 0, kMast}};
    const Gr32_ShipColor_t& in = inScale ? *inScale : kInScale;
    const Gr32_ShipColor_t& out = notInScale ? *notInScale : kNotInScale;
    for (int k = 0; k < ShipModel::kVertices; ++k) std::copy(v[k], v[k] + 3, m.vertex[k]);
    for (int k = 0; k < ShipModel::kFaces; ++k) {
        const auto& s = faces[k];
        m.face[k] = {s.kind, {s.i0, s.i1, s.i2, s.i3}, s.flags, Colour(in, s.part), Colour(out, s.part)};
        // Every slot, unused ones included, must be a valid vertex index; on failure m is left
        // partly written.
        for (int slot : m.face[k].index)
            if (slot < 0 || slot >= ShipModel::kVertices) return false;
    }
    m.gps[0] = z.GpsAxis;
    // Draw translates the model by these offsets, and Face measures heights from gps[2].
    m.gps[1] = z.GpsBow - a;
    m.gps[2] = 0;
    // Starting at 0 keeps the origin inside the span. With usual dimensions the water quad's
    // corners, at 1.2 a and 1.2 b, are the extremes, so Len 100 and Wid 20 give an extent of 120.
    double lo[2] = {0, 0}, hi[2] = {0, 0};
    for (const auto& p : m.vertex)
        for (int axis = 0; axis < 2; ++axis) {
            lo[axis] = std::min(lo[axis], p[axis]);
            hi[axis] = std::max(hi[axis], p[axis]);
        }
    m.extent = std::max(hi[0] - lo[0], hi[1] - lo[1]);
    return true;
}

struct ShipPainter {
    const SceneEngine& e;
    const ShipModel& m;

    // Scene units per metre, and whether the model is in scale; false when it is not drawn.
    bool Factor(const ScenePoint& P, double& factor, bool& inScale) const {
        // Converts the model's extent through the projection's S and the draw scale; at or above
        // modelScreenSize_ the model counts as in scale.
        const double onChart = m.extent / e.scene_.projection.S * e.draw_.Scale * 1000.0;
        inScale = onChart >= e.modelScreenSize_;
        if (!inScale) {
            if (!e.drawNotInScale_) return false;
            // When out of scale, factor is chosen so that extent times factor equals
            // modelScreenSize_ · unitsPerPixel_ / Scale, a fixed size whatever the ship's real
            // size.
            factor = (e.modelScreenSize_ * e.unitsPerPixel_ / e.draw_.Scale) / m.extent;
            return true;
        }
        Gpoint_t ahead{};
        ScenePoint Q{};
        // When in scale, a point one metre from the ship at π/4 is projected, and its scene
        // distance from P becomes the scene units per metre. A failed step or projection means
        // nothing is drawn.
        if (PlaneSailingStep(e.shipPos_, ahead, M_PI / 4, kMetreInMiles) != 0) return false;
        PlanePoint plane{};
        if (GeoToPlane(ahead, plane, e.scene_.projection) != 0) return false;
        // Swapped into (x, z) as in GeoToScene, then shifted by centreX_ and centreZ_.
        Q = {plane.y - e.centreX_, plane.x - e.centreZ_};
        factor = std::hypot(Q.x - P.x, Q.z - P.z);
        return true;
    }

    void Face(const ShipFace& f, bool inScale, double v, double d) const {
        const auto y = [&](const double* p) {
            if (f.flags & ShipFace::kWaterLevel) return 0.0;
            const double h = p[2] - m.gps[2] - d;
            // Below-water hull-side points keep their true depth when flagUnderwater_ is set; all
            // other heights are scaled by v, and water-level faces lie at 0.
            const bool trueDepth = e.flagUnderwater_ && (f.flags & ShipFace::kHullSide) && h <= 0;
            return trueDepth ? h : h * v;
        };
        std::optional<GlStateGuard> depth;
        // The guards restore the GL state at scope end, after glEnd; the width guard is released
        // before the depth guard.
        if (f.flags & ShipFace::kDepthAlways) depth.emplace(GlStateGuard::kDepthFunc, GL_ALWAYS);
        e.SetColour(inScale ? f.inScale : f.notInScale);
        const int n = f.kind == ShipFace::kLine ? 2 : f.kind;
        double pts[4][3];
        for (int k = 0; k < n; ++k) {
            const double* p = m.vertex[f.index[k]];
            pts[k][0] = p[0];
            pts[k][1] = y(p);
            pts[k][2] = p[1];
        }
        std::optional<GlStateGuard> width;
        if (f.kind == ShipFace::kLine) {
            width.emplace(GlStateGuard::kLineWidth, f.index[2]);
            glBegin(GL_LINES);
        } else {
            double normal[3];
            // The normal comes from the first three drawn points, so it follows the scaled
            // heights.
            TriangleNormal(pts[0], pts[1], pts[2], normal);
            glNormal3dv(normal);
            glBegin(f.kind == ShipFace::kQuad ? GL_QUADS : GL_TRIANGLES);
        }
        for (int k = 0; k < n; ++k) glVertex3dv(pts[k]);
        glEnd();
    }

    bool Draw(const ScenePoint& P) const {
        double factor = 0;
        bool inScale = false;
        // Returns before any GL call when the model is not drawn.
        if (!Factor(P, factor, inScale)) return false;
        // glScaled leaves y at 1, so heights need their own factor. For example, nZDevider 1,
        // factor 0.01 and heightFactor_ 2 give v = 0.01.
        const double v = std::pow(2.0, e.draw_.nZDevider) * factor / e.heightFactor_;
        const double d = e.shipIsDep_ ? e.shipDep_ : 0.0;
        std::optional<GlStateGuard> ambient;
        if (e.shipAmbient_) ambient.emplace(GlStateGuard::kAmbient, e.shipAmbient_ / 255.0);
        glPushMatrix();
        // In GL order the last call acts first: shift by the GPS offset, scale across and along,
        // rotate about the vertical by course − π/2, then move to P. depthRange / 2 equals the
        // height AssembleSurface gives to depth 0.
        glTranslated(P.x, e.scene_.depthRange / 2, P.z);
        glRotated((e.shipCourse_ - M_PI / 2) * kDegreesPerRadian, 0, 1, 0);
        glScaled(factor, 1, factor);
        glTranslated(m.gps[0], 0, m.gps[1]);
        for (const ShipFace& f : m.face)
            if (!(f.flags & ShipFace::kHidden)) Face(f, inScale, v, d);
        glPopMatrix();
        return true;
    }
};

bool DrawShipModel(const SceneEngine& engine, const ShipModel& model, const ScenePoint& P) {
    return ShipPainter{engine, model}.Draw(P);
}

}  // namespace view3d
