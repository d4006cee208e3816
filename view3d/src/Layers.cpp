// Own ship (arrow symbol and marks), markers, point sets, the compass and the
// text images of markers and overlays.
#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "SceneEngineImpl.h"
#include "platform/faults.h"
#include "platform/windows.h"
#include "interfaces/geo.h"

namespace view3d {

// Returns false when the model was not drawn, and Ship then draws the arrow instead.
bool DrawShipModel(const SceneEngine& engine, const ShipModel& model, const ScenePoint& P);

namespace {

// Longest marker text accepted by MarkerAddText.
constexpr size_t kMaxText = 127;
// Longest unit text accepted by SetScaleHeiOutParam.
constexpr size_t kMaxUnits = 39;
// Size of the all-ones bitmap used for marker boxes; a box needing more is not drawn.
constexpr int kBoxBufferBytes = 10000;

// Spans the full depth range, from y = +range/2 down to -range/2, at (x, z).
void VerticalLine(double x, double z, double range) {
    glBegin(GL_LINES);
    glVertex3d(x, range / 2, z);
    glVertex3d(x, -range / 2, z);
    glEnd();
}

// Image of a monochrome bitmap: rows reversed, bytes inverted (dark pixels set).
bool ImageFromMonochrome(HBITMAP bitmap, MarkerImage& image) {
    BITMAP bm{};
    if (GetObjectA(bitmap, sizeof bm, &bm) != int(sizeof bm) || bm.bmPlanes != 1 || bm.bmBitsPixel != 1) return false;
    if (bm.bmWidth <= 0 || bm.bmHeight <= 0 || bm.bmWidthBytes <= 0) return false;
    const size_t source = size_t(bm.bmWidthBytes) * size_t(bm.bmHeight);
    std::vector<uint8_t> bits(source);
    if (GetBitmapBits(bitmap, LONG(source), bits.data()) != LONG(source)) return false;
    // Rows are padded to a multiple of 4 bytes to match GL_UNPACK_ALIGNMENT 4 in Markers; for
    // example, 6 bytes per row becomes 8.
    const int stride = (bm.bmWidthBytes + 3) / 4 * 4;
    image.width = bm.bmWidth;
    image.height = bm.bmHeight;
    image.xOrigin = bm.bmWidth / 2;
    image.yOrigin = 0;
    image.colour = {0, 0, 0};
    image.bits.assign(size_t(stride) * size_t(bm.bmHeight), 0);
    // GDI rows run top-down while glBitmap reads bottom-up. Text is drawn black on white, so
    // inverting makes the glyph pixels the set bits.
    for (int row = 0; row < bm.bmHeight; ++row)
        for (int b = 0; b < bm.bmWidthBytes; ++b)
            image.bits[size_t(bm.bmHeight - 1 - row) * stride + b] = uint8_t(~bits[size_t(row) * bm.bmWidthBytes + b]);
    return true;
}

}  // namespace

// Plane y becomes scene x and plane x becomes scene z, both taken relative to the centre. The
// result is true only inside the scene extent, edges included.
bool SceneEngine::GeoToCentred(const Gpoint_t& geo, ScenePoint& p) const {
    PlanePoint plane{};
    if (GeoToPlane(geo, plane, scene_.projection) != 0) return false;
    p = {plane.y - centreX_, plane.x - centreZ_};
    const double hx = scene_.xExtent / 2, hz = scene_.zExtent / 2;
    return p.x >= -hx && p.x <= hx && p.z >= -hz && p.z <= hz;
}

bool SceneEngine::RenderText(HFONT font, const char* text, MarkerImage& image) const {
    if (zl::faults::Check("bathyscope.text")) return false;
    const int length = int(std::strlen(text));
    // A bitmap compatible with a fresh memory DC is monochrome, which is what ImageFromMonochrome
    // requires.
    HDC dc = CreateCompatibleDC(0);
    if (!dc) return false;
    HGDIOBJ oldFont = SelectObject(dc, font);
    SIZE size{};
    bool ok = GetTextExtentPoint32A(dc, text, length, &size) && size.cx > 0 && size.cy > 0;
    HBITMAP bitmap = ok ? CreateCompatibleBitmap(dc, size.cx, size.cy) : 0;
    ok = ok && bitmap;
    if (ok) {
        HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(0, 0, 0));
        const RECT all{0, 0, size.cx, size.cy};
        FillRect(dc, &all, HBRUSH(GetStockObject(WHITE_BRUSH)));
        ok = TextOutA(dc, 0, 0, text, length) != FALSE;
        // The bitmap is selected out before its bits are read and before it is deleted.
        SelectObject(dc, oldBitmap);
        ok = ok && ImageFromMonochrome(bitmap, image);
        DeleteObject(bitmap);
    }
    SelectObject(dc, oldFont);
    DeleteDC(dc);
    return ok;
}

// Replaces the last image with the same id, otherwise appends; it returns 1 in both cases.
int SceneEngine::StoreImage(MarkerImage image) {
    for (auto it = images_.rbegin(); it != images_.rend(); ++it)
        if (it->id == image.id) {
            *it = std::move(image);
            return 1;
        }
    images_.push_back(std::move(image));
    return 1;
}

// --- Markers -------------------------------------------------------------

int SceneEngine::MarkerAddText(uint32_t id, HFONT font, const char* text, const Gpoint_t* pos, uint8_t r, uint8_t g,
                               uint8_t b) {
    if (!text || !pos || std::strlen(text) == 0 || std::strlen(text) > kMaxText) return 0;
    MarkerImage image;
    if (!RenderText(font, text, image)) return 0;
    image.colour = {r, g, b};
    image.id = id;
    StoreImage(std::move(image));
    // A text marker's position always takes number 0.
    return MarkerAddPos(id, 0, pos);
}

int SceneEngine::MarkerAddBitmap(uint32_t id, HBITMAP bitmap, uint8_t r, uint8_t g, uint8_t b) {
    MarkerImage image;
    if (!ImageFromMonochrome(bitmap, image)) return 0;
    image.colour = {r, g, b};
    image.id = id;
    return StoreImage(std::move(image));
}

int SceneEngine::MarkerAddBits(uint32_t id, int32_t cx, int32_t cy, int32_t size, const uint8_t* bits, uint8_t r,
                               uint8_t g, uint8_t b) {
    // glBitmap reads ((cx + 31) / 32 * 4) x cy bytes: a shorter array is refused.
    if (cx < 0 || cy < 0 || size < 0 || (size > 0 && !bits)) return 0;
    // For example, cx = 33 and cy = 10 give 8 bytes per row, so 80 bytes are needed.
    const int64_t needed = int64_t((int64_t(cx) + 31) / 32 * 4) * cy;
    if (size < needed) return 0;
    MarkerImage image;
    image.width = cx;
    image.height = cy;
    image.xOrigin = cx / 2;
    image.bits.assign(bits, bits + size);
    image.colour = {r, g, b};
    image.id = id;
    return StoreImage(std::move(image));
}

int SceneEngine::MarkerDelImage(uint32_t id) {
    for (auto it = images_.rbegin(); it != images_.rend(); ++it)
        if (it->id == id) {
            // std::next(it).base() is the forward iterator to the same element it points at.
            images_.erase(std::next(it).base());
            return 1;
        }
    return 0;
}

// A position needs an image with that id; an existing (id, number) pair is moved rather than
// duplicated.
int SceneEngine::MarkerAddPos(uint32_t id, int32_t number, const Gpoint_t* pos) {
    if (!pos || std::none_of(images_.begin(), images_.end(), [id](const MarkerImage& m) { return m.id == id; }))
        return 0;
    for (auto it = positions_.rbegin(); it != positions_.rend(); ++it)
        if (it->id == id && it->number == number) {
            it->pos = *pos;
            return 1;
        }
    positions_.push_back({id, number, *pos});
    return 1;
}

int SceneEngine::MarkerDelPos(uint32_t id, int32_t number) {
    // Number -1 removes every position of the id. The call returns 1 even when nothing matched.
    std::erase_if(positions_, [&](const MarkerPos& p) { return p.id == id && (number == -1 || p.number == number); });
    return 1;
}

int SceneEngine::MarkerForbid(int32_t count, const uint32_t* ids) {
    forbiddenMarkers_.Replace(count, ids);
    return 1;
}

// --- Point sets ------------------------------------------------------------

void SceneEngine::RecomputePointSets() {
    // Millimetre sets are dropped with their scene, and geographic sets are projected again. A
    // point that fails to project becomes (0, 0) but is still kept.
    std::erase_if(pointSets_, [](const PointSet& s) { return s.millimetres; });
    for (PointSet& set : pointSets_) {
        set.scene.clear();
        for (const Gpoint_t& g : set.geo) {
            ScenePoint p{};
            PlanePoint plane{};
            if (GeoToPlane(g, plane, scene_.projection) == 0) p = {plane.y - centreX_, plane.x - centreZ_};
            set.scene.push_back(p);
        }
    }
}

int SceneEngine::AddPointSet(uint32_t id, const Gr32_PointDescr_t* point, const Gr32_LineDescr_t* line,
                             int32_t count, const Gpoint_t* points) {
    if (count < 0 || (count > 0 && !points)) return 0;
    PointSet set;
    set.id = id;
    if (point) set.point = *point;
    if (line) set.line = *line;
    set.geo.assign(points, points + count);
    // Without a scene, the scene points are left empty here.
    if (scenePresent_)
        for (const Gpoint_t& g : set.geo) {
            ScenePoint p{};
            PlanePoint plane{};
            if (GeoToPlane(g, plane, scene_.projection) == 0) p = {plane.y - centreX_, plane.x - centreZ_};
            set.scene.push_back(p);
        }
    StorePointSet(std::move(set));
    return 1;
}

// A set replacing one of the same id takes its place in the draw order;
// a new id goes last.
void SceneEngine::StorePointSet(PointSet set) {
    for (auto it = pointSets_.rbegin(); it != pointSets_.rend(); ++it)
        if (it->id == set.id) {
            *it = std::move(set);
            return;
        }
    pointSets_.push_back(std::move(set));
}

int SceneEngine::AddPointSetMm(uint32_t id, const Gr32_PointDescr_t* point, const Gr32_LineDescr_t* line,
                               int32_t count, const Kpoint_t* points) {
    if (count < 0 || (count > 0 && !points)) return 0;
    // Millimetres are placed by the scene's own scale, and a millimetre set
    // lives only as long as its scene: before any scene there is nothing to
    // place or keep.
    if (!scenePresent_) return 1;
    PointSet set;
    set.id = id;
    set.millimetres = true;
    if (point) set.point = *point;
    if (line) set.line = *line;
    const double hx = scene_.xExtent / 2, hz = scene_.zExtent / 2;
    // Walks from the last point to the first, so the scene points are stored in reverse order.
    // Points outside the extent are kept only for line sets.
    for (int32_t k = count - 1; k >= 0; --k) {
        PlanePoint plane{};
        DivideByRelate({points[k].x, points[k].y}, plane, scene_.projection);
        const ScenePoint p{plane.y - centreX_, plane.x - centreZ_};
        if (line || (p.x >= -hx && p.x <= hx && p.z >= -hz && p.z <= hz)) set.scene.push_back(p);
    }
    // When nothing is kept, no set is stored and an older set with this id stays in place.
    if (set.scene.empty()) return 1;
    StorePointSet(std::move(set));
    return 1;
}

int SceneEngine::DelPnts(uint32_t id) {
    // Returns 1 only when at least one set was removed.
    return std::erase_if(pointSets_, [id](const PointSet& s) { return s.id == id; }) > 0 ? 1 : 0;
}

int SceneEngine::PointSetForbid(int32_t count, const uint32_t* ids) {
    forbiddenSets_.Replace(count, ids);
    return 1;
}

// --- Overlay texts ---------------------------------------------------------

int SceneEngine::SetScaleHeiOutParam(uint8_t r, uint8_t g, uint8_t b, int32_t lineWidth, HFONT font,
                                     const char* units) {
    // Missing or overlong units switch the scale off until a later successful call.
    if (!units || std::strlen(units) > kMaxUnits) {
        scaleReady_ = false;
        return 0;
    }
    HFONT created = 0;
    if (!font) {
        created = CreateFontA(12, 0, 0, 0, 400, 0, 0, 0, DEFAULT_CHARSET, OUT_RASTER_PRECIS, 0, 0, FIXED_PITCH, "Arial");
        if (!created) return 0;
        font = created;
    }
    // The glyphs are rendered aside and take over only when all of them could
    // be made: a failed render leaves the previous list and settings whole.
    const Gr32_Color_t colour{r, g, b};
    std::vector<MarkerImage> glyphs;
    bool ok = true;
    const char* characters = "0123456789.";
    // Glyph ids: digits 0 to 9 become 1 to 10, '.' becomes 11, and the units text becomes 0.
    // ScalePainter::Label uses the same mapping.
    for (int c = 10; c >= 0 && ok; --c) {
        const char text[2] = {characters[c], 0};
        MarkerImage glyph;
        ok = RenderText(font, text, glyph);
        glyph.id = c == 10 ? 11 : uint32_t(c + 1);
        glyph.colour = colour;
        if (ok) glyphs.push_back(std::move(glyph));
    }
    // With empty units no unit glyph is made, so labels show no units and LabelRoom falls back to
    // 16.
    if (ok && *units) {
        MarkerImage glyph;
        ok = RenderText(font, units, glyph);
        glyph.id = 0;
        glyph.colour = colour;
        if (ok) glyphs.push_back(std::move(glyph));
    }
    // Only the default font made here is deleted; the caller's font is left alone.
    if (created) DeleteObject(created);
    if (!ok) return 0;
    scaleColour_ = colour;
    scaleLineWidth_ = lineWidth;
    units_ = units;
    glyphs_ = std::move(glyphs);
    scaleReady_ = true;
    return 1;
}

int SceneEngine::SetNoDataText(HFONT font, const char* text, const Gr32_Color_t* colour) {
    // The old text is dropped first, so a failed call leaves no text at all.
    noData_.reset();
    if (!font || !text || !colour || std::strlen(text) == 0) return 0;
    MarkerImage image;
    if (!RenderText(font, text, image)) return 0;
    // Centred vertically on its raster position, unlike markers, which sit on their base row.
    image.yOrigin = image.height / 2;
    image.colour = *colour;
    noData_ = std::move(image);
    return 1;
}

// --- Drawing -----------------------------------------------------------------

struct LayerPainter {
    const SceneEngine& e;

    void Ship() const {
        ScenePoint P{};
        if (!e.shipValid_ || !e.GeoToCentred(e.shipPos_, P)) return;
        const double range = e.scene_.depthRange;
        // Arrow length in scene units, from the symbol size in pixels and the current scale.
        const double L = e.symbolSize_ * e.unitsPerPixel_ / e.draw_.Scale * 0.5;
        // Height of the arrow's fin: the ship's own depth value when shipIsDep_ is set, otherwise
        // half the arrow length divided by heightFactor_.
        const double offset = e.shipIsDep_ ? e.shipDep_ : (L * 0.5) / e.heightFactor_;
        // Lighting and culling are off for the flat course lines, back on for the model, then off
        // again for the arrow and vertical line.
        glDisable(GL_LIGHTING);
        glDisable(GL_CULL_FACE);
        if (e.flagCourse_) CourseLines(P, range);
        glEnable(GL_CULL_FACE);
        glEnable(GL_LIGHTING);
        const bool modelDrawn = e.shipModel_ && DrawShipModel(e, *e.shipModel_, P);
        glDisable(GL_LIGHTING);
        glDisable(GL_CULL_FACE);
        glPushMatrix();
        glTranslated(P.x, 0, P.z);
        // Turns about the y axis by the course plus a half turn, converted to degrees.
        glRotated((e.shipCourse_ + M_PI) * kDegreesPerRadian, 0, 1, 0);
        if (e.flagVertical_) {
            GlStateGuard width(GlStateGuard::kLineWidth, 3);
            e.SetColour({255, 0, 0});
            VerticalLine(0, 0, range);
        }
        if (!modelDrawn) Arrow(L, range / 2, offset);
        glPopMatrix();
        glEnable(GL_CULL_FACE);
        glEnable(GL_LIGHTING);
    }

    void CourseLines(const ScenePoint& P, double range) const {
        GlStateGuard depth(GlStateGuard::kDepthFunc, GL_ALWAYS);
        GlStateGuard width(GlStateGuard::kLineWidth, 2);
        e.SetColour({255, 0, 0});
        // A half-length of 100 times the half extents makes each line long enough to reach the
        // border once clipped.
        const double half = (e.scene_.xExtent / 2 + e.scene_.zExtent / 2) * 100;
        const SceneRect rect{-e.scene_.xExtent / 2, -e.scene_.zExtent / 2, e.scene_.xExtent / 2, e.scene_.zExtent / 2};
        // Two lines through the ship: one along the course and one across it. Both are drawn at
        // the top height and over everything else.
        for (double angle : {e.shipCourse_, e.shipCourse_ + M_PI / 2}) {
            const double dx = std::cos(-angle) * half, dz = std::sin(-angle) * half;
            ScenePoint a{P.x - dx, P.z - dz}, b{P.x + dx, P.z + dz};
            if (ClipSegmentInRect(a, b, rect) == 0) continue;
            glBegin(GL_LINES);
            glVertex3d(a.x, range / 2, a.z);
            glVertex3d(b.x, range / 2, b.z);
            glEnd();
        }
    }

    void Arrow(double L, double h, double offset) const {
        // V0 is the nose, V1 and V2 are the back corners at height h, and V3 and V4 form the fin
        // dropping by offset below the tail.
        const double V[5][3] = {{1.3 * L, h, 0}, {-0.7 * L, h, 0.5 * L}, {-0.7 * L, h, -0.5 * L}, {-0.7 * L, h, 0},
                                {-0.7 * L, h - offset, 0}};
        {
            // The head triangle is drawn with GL_ALWAYS so it shows through terrain; the fin below
            // keeps the normal depth test.
            GlStateGuard depth(GlStateGuard::kDepthFunc, GL_ALWAYS);
            glColor3d(1, 1, 1);
            glBegin(GL_TRIANGLES);
            for (int v : {0, 1, 2}) glVertex3dv(V[v]);
            glEnd();
            glColor3d(0, 0, 0);
            glBegin(GL_LINE_LOOP);
            for (int v : {0, 1, 2}) glVertex3dv(V[v]);
            glEnd();
        }
        glColor3d(1, 1, 1);
        glBegin(GL_TRIANGLES);
        for (int v : {0, 4, 3}) glVertex3dv(V[v]);
        glEnd();
        glColor3d(0, 0, 0);
        glBegin(GL_LINE_STRIP);
        for (int v : {0, 4, 3}) glVertex3dv(V[v]);
        glEnd();
    }

    // Takes the last image with the id, the same one StoreImage replaces.
    const MarkerImage* Image(uint32_t id) const {
        for (auto it = e.images_.rbegin(); it != e.images_.rend(); ++it)
            if (it->id == id) return &*it;
        return nullptr;
    }

    void Markers() const {
        static const std::vector<uint8_t> ones(kBoxBufferBytes, 0xFF);
        const double range = e.scene_.depthRange;
        glDisable(GL_LIGHTING);
        // Alignment 4 matches the 4-byte row padding of ImageFromMonochrome.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        for (auto it = e.positions_.rbegin(); it != e.positions_.rend(); ++it) {
            ScenePoint p{};
            const MarkerImage* image = Image(it->id);
            // Markers with no image, outside the extent or forbidden are skipped.
            if (!e.GeoToCentred(it->pos, p) || !image || e.forbiddenMarkers_.Contains(it->id)) continue;
            {
                GlStateGuard width(GlStateGuard::kLineWidth, 3);
                glDisable(GL_LINE_STIPPLE);
                e.SetColour({255, 0, 0});
                VerticalLine(p.x, p.z, range);
            }
            e.SetColour(image->colour);
            glRasterPos3d(p.x, range / 2, p.z);
            // A yorig of yOrigin - 2 lifts the image 2 pixels above the raster position.
            glBitmap(image->width, image->height, GLfloat(image->xOrigin), GLfloat(image->yOrigin - 2.0), 0, 0,
                     image->bits.data());
            // This guards the all-ones buffer. For example, a 100 x 20 image gives 105 * 22 =
            // 2310, rounded down to 2308, which is under 10000, so the box is drawn.
            if ((image->width + 5) * (image->height + 2) / 4 * 4 < kBoxBufferBytes) {
                const DWORD c = GetSysColor(COLOR_INFOBK);
                // A COLORREF holds red in its low byte, then green and blue.
                e.SetColour({uint8_t(c & 0xFF), uint8_t((c >> 8) & 0xFF), uint8_t((c >> 16) & 0xFF)});
                glRasterPos3d(p.x, range / 2, p.z);
                // The box is 2 pixels wider and taller than the image and shifted 1 pixel left and
                // down, leaving a one-pixel margin around it.
                glBitmap(image->width + 2, image->height + 2, GLfloat(image->xOrigin + 1),
                         GLfloat(image->yOrigin - 1), 0, 0, ones.data());
            }
        }
        glEnable(GL_LIGHTING);
    }

    bool Inside(const ScenePoint& p) const {
        return std::fabs(p.x) <= e.scene_.xExtent / 2 && std::fabs(p.z) <= e.scene_.zExtent / 2;
    }

    void Dots(const PointSet& set, double range) const {
        const Gr32_PointDescr_t d = *set.point;
        e.SetColour(d.Color);
        // On-bottom sets draw solid lines with GL_EQUAL; other sets use their stipple mask with
        // GL_LEQUAL.
        if (d.VertLineMask != 0 || d.IsOnBottom) {
            GlStateGuard depth(GlStateGuard::kDepthFunc, d.IsOnBottom ? GL_EQUAL : GL_LEQUAL);
            GlStateGuard width(GlStateGuard::kLineWidth, d.LineWidth);
            glEnable(GL_LINE_STIPPLE);
            glLineStipple(1, d.IsOnBottom ? 0xFFFF : d.VertLineMask);
            for (auto p = set.scene.rbegin(); p != set.scene.rend(); ++p)
                if (Inside(*p)) VerticalLine(p->x, p->z, range);
            glDisable(GL_LINE_STIPPLE);
        }
        // The dots are drawn at the top height over everything, skipping points outside the
        // extent.
        GlStateGuard depth(GlStateGuard::kDepthFunc, GL_ALWAYS);
        GlStateGuard size(GlStateGuard::kPointSize, d.Size);
        glBegin(GL_POINTS);
        for (const ScenePoint& p : set.scene)
            if (Inside(p)) glVertex3d(p.x, range / 2, p.z);
        glEnd();
    }

    void Polyline(const PointSet& set, double range) const {
        const Gr32_LineDescr_t d = *set.line;
        e.SetColour(d.Color);
        // A mask of 0xFFFF is solid and needs no stipple.
        const bool stipple = d.LineMask < 0xFFFF;
        if (stipple) {
            glEnable(GL_LINE_STIPPLE);
            glLineStipple(1, d.LineMask);
        }
        glDisable(GL_CULL_FACE);
        GlStateGuard depth(GlStateGuard::kDepthFunc, GL_ALWAYS);
        GlStateGuard width(GlStateGuard::kLineWidth, d.Width);
        const SceneRect rect{-e.scene_.xExtent / 2, -e.scene_.zExtent / 2, e.scene_.xExtent / 2, e.scene_.zExtent / 2};
        // PointSets calls this only with two or more points, so size() - 1 cannot wrap. Segments
        // run from the last point to the first.
        for (size_t k = set.scene.size() - 1; k > 0; --k) {
            ScenePoint a = set.scene[k], b = set.scene[k - 1];
            if (ClipSegmentInRect(a, b, rect) == 0) continue;
            glBegin(GL_LINES);
            glVertex3d(a.x, range / 2, a.z);
            glVertex3d(b.x, range / 2, b.z);
            glEnd();
            if (!d.IsOnBottom) continue;
            // The vertical wall under each segment passes the depth test only where its depth
            // equals the stored one.
            GlStateGuard equal(GlStateGuard::kDepthFunc, GL_EQUAL);
            glBegin(GL_QUADS);
            glVertex3d(a.x, range / 2, a.z);
            glVertex3d(b.x, range / 2, b.z);
            glVertex3d(b.x, -range / 2, b.z);
            glVertex3d(a.x, -range / 2, a.z);
            glEnd();
        }
        glEnable(GL_CULL_FACE);
        if (stipple) glDisable(GL_LINE_STIPPLE);
    }

    void PointSets() const {
        const double range = e.scene_.depthRange;
        glDisable(GL_LIGHTING);
        for (const PointSet& set : e.pointSets_) {
            // Sets are drawn in pointSets_ order, so a replaced set keeps its place.
            if (e.forbiddenSets_.Contains(set.id)) continue;
            if (set.point) Dots(set, range);
            if (set.line && set.scene.size() >= 2) Polyline(set, range);
        }
        glEnable(GL_LIGHTING);
    }

    void Compass(int W, int H) const {
        const int S = e.compassSize_;
        GlStateGuard width(GlStateGuard::kLineWidth, e.compassLineWidth_);
        e.SetColour(e.compassColour_);
        glPushMatrix();
        // Puts the compass centre S + 5 pixels in from the left and top edges, with the origin at
        // the window centre.
        glTranslated(S - W / 2 + 5, H / 2 - S - 5, 0);
        glRotated(e.draw_.Alpha * kDegreesPerRadian, 0, 0, 1);
        // For example, S = 40 gives a = 15, h = 20 and q = 7. The strip traces an N, the needle
        // spans 2S, and the head sits at its top.
        const int a = (3 * S) / 8, h = S / 2, q = a / 2;
        glBegin(GL_LINE_STRIP);
        glVertex2i(-a, -h), glVertex2i(-a, h), glVertex2i(a, -h), glVertex2i(a, h);
        glEnd();
        glBegin(GL_LINES);
        glVertex2i(0, S), glVertex2i(0, -S);
        glEnd();
        glBegin(GL_LINE_STRIP);
        glVertex2i(-q, S - q), glVertex2i(0, S), glVertex2i(q, S - q);
        glEnd();
        glPopMatrix();
    }
};

void DrawShip(const SceneEngine& engine) { LayerPainter{engine}.Ship(); }
void DrawMarkers(const SceneEngine& engine) { LayerPainter{engine}.Markers(); }
void DrawPointSets(const SceneEngine& engine) { LayerPainter{engine}.PointSets(); }
void DrawCompass(const SceneEngine& engine, int width, int height) { LayerPainter{engine}.Compass(width, height); }

}  // namespace view3d

namespace view3d {

// Returns the smallest 1, 2, 4 or 5 times a power of ten, starting at 0.1, that gives fewer than
// `labels` steps. For example, range 730 and 5 labels: 100 gives 7.3, 200 gives 3.65, so 200.
double HeightScaleStep(double range, int labels) {
    static const double kMantissas[4] = {1, 2, 4, 5};
    double decade = 0.1;
    for (int k = 0; k < 100; ++k, decade *= 10)
        for (double m : kMantissas)
            if (range / (m * decade) < labels) return m * decade;
    return decade;
}

// For example, H = 480 and compass 40 give 365, rounded down to 360.
int HeightScaleRoom(int windowHeight, int compassSize) { return ((windowHeight - 2 * compassSize - 35) / 10) * 10; }

struct ScalePainter {
    const SceneEngine& e;
    const MarkerImage* Glyph(uint32_t id) const {
        for (const MarkerImage& g : e.glyphs_)
            if (g.id == id) return &g;
        return nullptr;
    }
    void Bitmap(const MarkerImage& g) const {
        // The x advance of width places the next glyph after this one; yorig of height/2 centres
        // the glyph on the tick.
        glBitmap(g.width, g.height, 0, GLfloat(g.height / 2), GLfloat(g.width), 0, g.bits.data());
    }
    // "%.1f" of the value, glyph by glyph, then the units.
    void Label(double value, double x, double y) const {
        char text[64];
        std::snprintf(text, sizeof text, "%.1f", value);
        glRasterPos2d(x, y);
        for (const char* c = text; *c; ++c) {
            const uint32_t id = *c >= '0' && *c <= '9' ? uint32_t(*c - '0' + 1) : *c == '.' ? 11u : 0u;
            if (const MarkerImage* g = Glyph(id)) Bitmap(*g);
        }
        if (const MarkerImage* units = Glyph(0)) Bitmap(*units);
    }
    void Line(double x0, double y0, double x1, double y1) const {
        glBegin(GL_LINES);
        glVertex2d(x0, y0);
        glVertex2d(x1, y1);
        glEnd();
    }
    int LabelRoom() const {
        const MarkerImage* units = Glyph(0);
        // Label height: the units glyph height minus 2, or 16 without one.
        return units ? units->height - 2 : 16;
    }
    // The whole depth D maps onto L pixels, with 0 at the top. r is the gap in pixels from the
    // last full step to the bottom. For example, D = 730, L = 360 and G = 14 give s = 100, n = 7
    // and r ≈ 14.8 > 14, so ticks 0 to 700 are drawn.
    void Uncut(double D, double L) const {
        const int G = LabelRoom();
        const double s = HeightScaleStep(D, std::clamp(int(L) / std::max(G, 1), 1, 12));
        const double n = std::floor(D / s);
        const double r = n == 0 ? L : (D - n * s) * L / D;
        const int count = int(n == 0 || r > G ? n + 1 : n);
        for (int i = 0; i < count; ++i) {
            const double y = std::trunc(L - i * s * L / D);
            Line(0, y, 5, y);
            // When one step already exceeds D and there is no room, the top tick stays unlabelled.
            if (!(n == 0 && r <= G)) Label(i * s, 8, y);
        }
        // The depth D is labelled at the bottom of the axis.
        Label(D, 8, 0);
        Line(0, 0, 0, L);
        Line(0, 0, 5, 0);
    }
    // When the box is taller than the room, the top Lc = L - 30 pixels show depths 0 to R at true
    // scale. A break marked by dots at 10, 15 and 20 follows, with D alone at the bottom.
    void Cut(double D, double L, double M) const {
        const double Lc = L - 30;
        if (Lc <= 0) return;
        const int G = LabelRoom();
        const double R = Lc * D / M;
        const double s = HeightScaleStep(R, std::clamp(int(Lc) / std::max(G, 1), 1, 12));
        Line(0, 25, 0, L);
        Line(0, 0, 0, 5);
        Line(0, 0, 5, 0);
        glBegin(GL_POINTS);
        for (int y : {10, 15, 20}) glVertex2d(0, y);
        glEnd();
        Label(D, 8, 0);
        const double n = std::floor(R / s);
        for (int i = 0; i <= int(n); ++i) {
            const double y = L - i * s * Lc / R;
            Line(0, y, 5, y);
            Label(i * s, 8, y);
        }
    }
    void Draw(int W, int H) const {
        const double D = e.scene_.maxdep - e.scene_.mindep;
        // A box whose height could not be measured gives no scale to draw.
        if (!e.scaleReady_ || !(D >= 1.0) || !std::isfinite(e.heightMeasure_)) return;
        glPushMatrix();
        GlStateGuard width(GlStateGuard::kLineWidth, e.scaleLineWidth_);
        e.SetColour(e.scaleColour_);
        // The origin goes 5 pixels in from the left and 20 up from the bottom, given a centred
        // origin.
        glTranslated(5 - W / 2, 20 - H / 2, 0);
        const double A = HeightScaleRoom(H, e.compassSize_);
        const double M = e.heightMeasure_;
        const double L = std::min(M, A);
        // M, the measured box height, exceeds the room A, so the scale is cut.
        if (M > A) Cut(D, L, M);
        else Uncut(D, L);
        glPopMatrix();
    }
};

void DrawHeightScale(const SceneEngine& engine, int width, int height) { ScalePainter{engine}.Draw(width, height); }

}  // namespace view3d
