// Coast polylines, land tessellation through GLU and clipping of the land
// primitives (see LandAreas.h).
#include "LandAreas.h"

#include <GL/glu.h>

#include <cstdlib>
#include <vector>

namespace view3d {

namespace {

// Error value of a polygon given up for want of memory.
constexpr int kNoMemory = -2;
// Error value of a polygon whose primitives no longer fit the list; unlike kNoMemory, the runs
// appended before the refusal stay in it.
constexpr int kListFull = -1;

// Shared with every callback of one polygon.
struct TessContext {
    // The first error wins and later ones are ignored: a GLU error number from OnError, or
    // kListFull or kNoMemory.
    int error = 0;
    // Set only while a triangle, fan or strip run is open in the list, so vertices of any other
    // primitive type are dropped.
    int inPrimitive = 0;
    PolyList* list = nullptr;
    // These are freed only after gluDeleteTess, because the tessellator may still hand them to
    // OnVertex until the polygon ends.
    std::vector<double*> combined;  // vertices made by the combine callback
};

void GLAPIENTRY OnBegin(GLenum type, void* data) {
    auto* c = static_cast<TessContext*>(data);
    if (c->error) return;
    int tag = 0;
    switch (type) {
        case GL_TRIANGLES: tag = kTagTriangles; break;
        case GL_TRIANGLE_FAN: tag = kTagFan; break;
        case GL_TRIANGLE_STRIP: tag = kTagStrip; break;
        default: c->inPrimitive = 0; return;
    }
    // The run is opened empty; OnVertex appends its points one at a time.
    if (PolyListBegin(*c->list, tag, 0, nullptr) != 0)
        c->error = kListFull;
    else
        c->inPrimitive = 1;
}

void GLAPIENTRY OnVertex(void* vertex, void* data) {
    auto* c = static_cast<TessContext*>(data);
    if (c->error || !c->inPrimitive) return;
    const double* v = static_cast<const double*>(vertex);
    // TessellateLand puts every vertex in the y = 0 plane, so only x and z carry the scene point.
    const ScenePoint p{v[0], v[2]};
    if (PolyListAppend(*c->list, 1, &p) != 0) c->error = kListFull;
}

void GLAPIENTRY OnEnd(void* data) { static_cast<TessContext*>(data)->inPrimitive = 0; }

// Each vertex the tessellator creates at a crossing gets its own three doubles, recorded in
// combined so they can be freed. On allocation failure it hands back null and marks kNoMemory, but
// only when no earlier error is already set.
void GLAPIENTRY OnCombine(GLdouble coords[3], void* /*neighbours*/[4], GLfloat /*weights*/[4], void** out,
                          void* data) {
    auto* c = static_cast<TessContext*>(data);
    auto* v = static_cast<double*>(AllocRaw(3, sizeof(double)));
    if (v) {
        v[0] = coords[0];
        v[1] = coords[1];
        v[2] = coords[2];
        try {
            c->combined.push_back(v);
        } catch (...) {
            std::free(v);
            v = nullptr;
        }
    }
    if (!v && !c->error) c->error = kNoMemory;
    *out = v;
}

void GLAPIENTRY OnError(GLenum number, void* data) {
    auto* c = static_cast<TessContext*>(data);
    if (!c->error) c->error = int(number);
}

// Splits a run into triangles by its tag and hands each to `add`; stops when add gives false.
template <class Add>
bool ForEachTriangle(int tag, int n, const ScenePoint* p, Add add) {
    // Points past the last whole triple are ignored; for example, n = 7 gives two triangles.
    if (tag == kTagTriangles) {
        for (int t = 0; t + 2 < n; t += 3)
            if (!add(p[t], p[t + 1], p[t + 2])) return false;
    } else if (tag == kTagFan) {
        // For n = 5 this gives (0,1,2), (0,2,3) and (0,3,4).
        for (int i = 1; i + 1 < n; ++i)
            if (!add(p[0], p[i], p[i + 1])) return false;
    } else if (tag == kTagStrip) {
        for (int i = 0; i + 2 < n; ++i) {
            // Every odd triangle of a strip swaps its first two points so all triangles keep the
            // same winding. An unknown tag yields nothing and returns true.
            const bool ok = i % 2 == 0 ? add(p[i], p[i + 1], p[i + 2]) : add(p[i + 1], p[i], p[i + 2]);
            if (!ok) return false;
        }
    }
    return true;
}

}  // namespace

// Starts from the closing edge (last vertex to first), so the polygon is handled as closed.
void BuildCoastPolylines(int n, const ScenePoint* vertices, const SceneRect& rect, PolyList& coast) {
    if (n <= 0) return;
    ScenePoint prev = vertices[n - 1];
    bool prevInside = PointsInsideRect(1, &prev, rect) != 0;
    // Whether the polyline being extended is the one this polygon started;
    // a start that did not fit must not let later points join another run.
    bool open = prevInside && PolyListBegin(coast, kTagPolyline, 1, &prev) == 0;
    for (int i = 0; i < n; ++i) {
        const ScenePoint v = vertices[i];
        const bool inside = PointsInsideRect(1, &v, rect) != 0;
        if (prevInside && inside) {
            if (open) PolyListAppend(coast, 1, &v);
        } else {
            ScenePoint a = prev, b = v;
            // This is an edge that crosses or lies beyond the border. Coming from outside, a new
            // polyline starts at the clipped entry point a. The end b is appended, and an edge
            // leaving the rectangle closes the run, so the next entry starts a fresh one.
            if (ClipSegmentToRect(a, b, rect) != 0) {
                if (!prevInside) open = PolyListBegin(coast, kTagPolyline, 1, &a) == 0;
                if (open) PolyListAppend(coast, 1, &b);
                if (!inside) open = false;
            }
        }
        prev = v;
        prevInside = inside;
    }
}

// Returns 0 even when GLU reports an error or the list fills; only a missing tessellator gives 1.
int TessellateLand(int n, const ScenePoint* vertices, PolyList& tessellation) {
    GLUtesselator* tess = gluNewTess();
    if (!tess) return 1;
    TessContext context;
    context.list = &tessellation;
    gluTessCallback(tess, GLU_TESS_BEGIN_DATA, (_GLUfuncptr)OnBegin);
    gluTessCallback(tess, GLU_TESS_VERTEX_DATA, (_GLUfuncptr)OnVertex);
    gluTessCallback(tess, GLU_TESS_END_DATA, (_GLUfuncptr)OnEnd);
    gluTessCallback(tess, GLU_TESS_COMBINE_DATA, (_GLUfuncptr)OnCombine);
    gluTessCallback(tess, GLU_TESS_ERROR_DATA, (_GLUfuncptr)OnError);
    // The product is formed in 64 bits so that a large n cannot overflow int.
    auto* triples = static_cast<double*>(AllocRaw(int64_t(n) * 3, sizeof(double)));
    if (triples) {
        // These counts are kept so that a polygon given up for memory can be removed whole.
        const int32_t pointsBefore = tessellation.pointsUsed, runsBefore = tessellation.runsUsed;
        for (int i = 0; i < n; ++i) {
            triples[3 * i] = vertices[i].x;
            triples[3 * i + 1] = 0.0;
            triples[3 * i + 2] = vertices[i].z;
        }
        gluTessBeginPolygon(tess, &context);
        gluTessBeginContour(tess);
        // Each vertex pointer serves as both coordinates and callback data, so OnVertex reads x
        // and z straight from the copy.
        for (int i = 0; i < n; ++i) gluTessVertex(tess, triples + 3 * i, triples + 3 * i);
        gluTessEndContour(tess);
        gluTessEndPolygon(tess);
        // Only kNoMemory rolls the list back; after kListFull, what fit is kept.
        if (context.error == kNoMemory) {
            // Given up whole: nothing of this polygon stays in the list.
            tessellation.pointsUsed = pointsBefore;
            tessellation.runsUsed = runsBefore;
        }
        std::free(triples);
    }
    gluDeleteTess(tess);
    for (double* v : context.combined) std::free(v);
    return 0;
}

// Runs are walked in order, and offset sums their counts to find each run's points in the shared
// array.
int ClipLandAreas(const PolyList& tessellation, const SceneRect& rect, PolyList& land) {
    constexpr int kClipRoom = 16;  // a triangle's clip passes need 12 points
    int offset = 0;
    for (int run = 0; run < tessellation.runsUsed; ++run) {
        const int n = tessellation.counts[run], tag = tessellation.tags[run];
        const ScenePoint* points = tessellation.points + offset;
        offset += n;
        // A run lying wholly inside is copied with its tag unchanged; only the others are split
        // into triangles.
        if (PointsInsideRect(n, points, rect)) {
            if (PolyListBegin(land, tag, n, points) != 0) return 1;
            continue;
        }
        const bool ok = ForEachTriangle(tag, n, points, [&](ScenePoint a, ScenePoint b, ScenePoint c) {
            const ScenePoint triangle[3] = {a, b, c};
            ScenePoint work[kClipRoom], out[kClipRoom];
            const int kept = ClipPolygonToRect(3, triangle, rect, work, out, kClipRoom);
            // A result of fewer than two points adds nothing, and the walk goes on.
            if (kept < 2) return true;
            return PolyListBegin(land, kTagConvex, kept, out) == 0;
        });
        if (!ok) return 1;
    }
    return 0;
}

}  // namespace view3d
