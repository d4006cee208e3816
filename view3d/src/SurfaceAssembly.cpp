// Depth surface assembly (see SurfaceAssembly.h).
#include "SurfaceAssembly.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "LandAreas.h"
#include "platform/parallel.h"

namespace view3d {

namespace {

struct Extents {
    int imin, imax, jmin, jmax;
};

// Seeds the extents with r[0], so n must be at least 1; AssembleSurface checks this before
// calling.
Extents IndexExtents(int64_t n, const GridRecord* r) {
    Extents e{r[0].i, r[0].i, r[0].j, r[0].j};
    for (int64_t k = 0; k < n; ++k) {
        e.imin = std::min<int>(e.imin, r[k].i);
        e.imax = std::max<int>(e.imax, r[k].i);
        e.jmin = std::min<int>(e.jmin, r[k].j);
        e.jmax = std::max<int>(e.jmax, r[k].j);
    }
    return e;
}

// Owned arrays of one assembly, released unless handed to the record.
struct Surface {
    // Cell counts along the two grid axes. The destructor frees whatever allocate made and
    // AssembleSurface did not hand over, so every early return releases the arrays.
    int amcol = 0, amrow = 0;
    HeightEntry* cells = nullptr;
    HeightEntry* nodes = nullptr;
    double* cellNormals = nullptr;
    double* nodeNormals = nullptr;
    double* coastNormals = nullptr;
    int32_t* nodeCounts = nullptr;
    PolyList land{}, coast{}, tessellation{};

    ~Surface() {
        FreeSceneArray(cells, cellCount(), sizeof(HeightEntry));
        FreeSceneArray(nodes, nodeCount(), sizeof(HeightEntry));
        FreeSceneArray(cellNormals, cellCount() * 3, sizeof(double));
        FreeSceneArray(nodeNormals, nodeCount() * 3, sizeof(double));
        std::free(coastNormals);
        FreeSceneArray(nodeCounts, nodeCount(), sizeof(int32_t));
        PolyListFree(land);
        PolyListFree(coast);
        PolyListFree(tessellation);
    }
    int64_t cellCount() const { return int64_t(amcol) * amrow; }
    // Nodes are the cells' corners, so 3 × 2 cells have 4 × 3 = 12 nodes.
    int64_t nodeCount() const { return int64_t(amcol + 1) * (amrow + 1); }
    bool allocate() {
        // Zeroed heights: the bytes between an entry's fields stay zero too.
        cells = static_cast<HeightEntry*>(AllocSceneArray(cellCount(), sizeof(HeightEntry), true));
        nodes = static_cast<HeightEntry*>(AllocSceneArray(nodeCount(), sizeof(HeightEntry), true));
        // Written whole by the normals' pass.
        cellNormals = static_cast<double*>(AllocSceneArray(cellCount() * 3, sizeof(double), false));
        // Node normals and node counts are zeroed because ComputeNormals adds into them.
        nodeNormals = static_cast<double*>(AllocSceneArray(nodeCount() * 3, sizeof(double), true));
        nodeCounts = static_cast<int32_t*>(AllocSceneArray(nodeCount(), sizeof(int32_t), true));
        // Any failed allocation reports false; the arrays that did succeed are freed by the
        // destructor.
        return cells && nodes && cellNormals && nodeNormals && nodeCounts;
    }
};

// One fill pass over a rows x cols grid of entries, from the last row and
// column back; whether it made an entry known (a pass that made none left
// the grid as it was, and so would every pass after it).
bool FillPass(HeightEntry* h, int rows, int cols) {
    bool filled = false;
    for (int r = rows - 1; r >= 0; --r)
        for (int c = cols - 1; c >= 0; --c) {
            // Updates in place, so an entry filled in this pass counts as known for the entries
            // visited after it. With only the last of three entries in a row known, one pass fills
            // the middle one and then the first.
            HeightEntry& e = h[int64_t(r) * cols + c];
            if (e.known) continue;
            double sum = 0;
            int known = 0;
            const auto look = [&](int rr, int cc) {
                if (rr < 0 || rr >= rows || cc < 0 || cc >= cols) return;
                const HeightEntry& n = h[int64_t(rr) * cols + cc];
                if (n.known) {
                    sum += n.height;
                    ++known;
                }
            };
            look(r, c - 1);
            look(r, c + 1);
            look(r - 1, c);
            look(r + 1, c);
            if (known > 0) {
                // Takes the mean of the known entries among the four edge neighbours.
                e = {1, sum / known};
                filled = true;
            }
        }
    return filled;
}

void SetKnownValues(int64_t n, const GridRecord* records, const Extents& e, double half, Surface& s) {
    // Walks backwards so that, for a repeated index, the earliest record is written last and wins.
    for (int64_t k = n - 1; k >= 0; --k) {
        const GridRecord& r = records[k];
        if (r.kind == 0) {
            // A cell record's index is one past its cell, so a cell record at imin lands at −1 and
            // is dropped, like any index outside the grid.
            const int i = r.i - e.imin - 1, j = r.j - e.jmin - 1;
            // Heights are half − depth. With depths clamped at 0 and maxdep 80, half is 40, so
            // depths 0 and 80 become heights 40 and −40.
            if (i >= 0 && i < s.amcol && j >= 0 && j < s.amrow) s.cells[int64_t(i) * s.amrow + j] = {1, half - r.depth};
        } else {
            const int i = r.i - e.imin, j = r.j - e.jmin;
            if (i >= 0 && i <= s.amcol && j >= 0 && j <= s.amrow)
                s.nodes[int64_t(i) * (s.amrow + 1) + j] = {1, half - r.depth};
        }
    }
}

// The normals are worked out in bands of this many rows of cells on at most
// this many threads.
constexpr int kNormalRowsPerPart = 16;
constexpr unsigned kNormalThreads = 4;

void ComputeNormals(Surface& s, double stepx, double stepy) {
    const int rows1 = s.amrow + 1;
    // Cell (i, j): its normal, and its triangles' shares of its four nodes'
    // sums, those of node row i only when `firstRow`, those of row i + 1
    // only when `secondRow`.
    const auto cell = [&](int i, int j, bool firstRow, bool secondRow) {
        // Gives the cell centre, with the grid centred on 0: amcol 4 and stepx 10 give X = −15 for
        // i = 0 and 15 for i = 3.
        const double X = (stepx - s.amcol * stepx) / 2 + i * stepx;
        const double Z = (stepy - s.amrow * stepy) / 2 + j * stepy;
        const auto node = [&](int a, int b) { return s.nodes[int64_t(a) * rows1 + b].height; };
        double t[4][3];
        CellTriangleNormals(X, Z, stepx / 2, stepy / 2, s.cells[int64_t(i) * s.amrow + j].height, node(i, j),
                            node(i, j + 1), node(i + 1, j), node(i + 1, j + 1), t);
        double* normal = s.cellNormals + (int64_t(i) * s.amrow + j) * 3;
        for (int c = 0; c < 3; ++c) normal[c] = (t[0][c] + t[1][c] + t[2][c] + t[3][c]) / 4;
        const auto add = [&](int a, int b, int p, int q) {
            const int64_t index = int64_t(a) * rows1 + b;
            for (int c = 0; c < 3; ++c) s.nodeNormals[index * 3 + c] += t[p][c] + t[q][c];
            s.nodeCounts[index] += 2;
        };
        // Triangle 0 lies on the X − hx side, 1 on Z + hz, 2 on X + hx and 3 on Z − hz. Each node
        // takes its two adjacent triangles, so an interior node sums 8 shares from its 4 cells.
        if (firstRow) {
            add(i, j, 3, 0);
            add(i, j + 1, 1, 0);
        }
        if (secondRow) {
            add(i + 1, j + 1, 2, 1);
            add(i + 1, j, 3, 2);
        }
    };
    // A node's sum takes its shares in the order of its cells, row by row:
    // a band leaves its first node row alone (the band before adds to it),
    // and that row's shares from the band's first cell row are added after
    // all bands, in that order.
    const int bands = (s.amcol + kNormalRowsPerPart - 1) / kNormalRowsPerPart;
    // Bands share nodes only on their boundary rows, and the firstRow test leaves those rows to
    // the serial loop below, so the parallel writes do not overlap.
    zl::RunParts(size_t(bands), zl::UsableProcessors(kNormalThreads), [&](size_t band) {
        const int first = int(band) * kNormalRowsPerPart, end = std::min(s.amcol, first + kNormalRowsPerPart);
        for (int i = first; i < end; ++i)
            for (int j = 0; j < s.amrow; ++j) cell(i, j, i > first || band == 0, true);
    });
    for (int band = 1; band < bands; ++band) {
        const int i = band * kNormalRowsPerPart;
        // Recomputes the boundary row's triangles to add their first-row shares; the cell normals
        // it writes again get the same values.
        for (int j = 0; j < s.amrow; ++j) cell(i, j, true, false);
    }
    const int64_t nodes = s.nodeCount();
    constexpr int64_t kNodesPerPart = 16384;
    zl::RunParts(size_t((nodes + kNodesPerPart - 1) / kNodesPerPart), zl::UsableProcessors(kNormalThreads),
                 [&](size_t part) {
                     const int64_t end = std::min(nodes, int64_t(part + 1) * kNodesPerPart);
                     for (int64_t k = int64_t(part) * kNodesPerPart; k < end; ++k)
                         if (s.nodeCounts[k] > 0)
                             for (int c = 0; c < 3; ++c) s.nodeNormals[k * 3 + c] /= s.nodeCounts[k];
                 });
}

// Land areas and coast polylines of the polygons with more than 2 vertices.
bool BuildLand(const PolyList& outlines, const SceneRect& grid, Surface& s) {
    // A polygon of n vertices splits into n − 2 triangles. The land and tessellation lists get
    // room for 50 points and 5 runs per triangle, and the coast list for twice the outline points.
    int64_t T = 0;
    for (int p = 0; p < outlines.runsUsed; ++p)
        if (outlines.counts[p] > 2) T += outlines.counts[p] - 2;
    const int64_t coastRoom = 2 * int64_t(outlines.pointsUsed);
    constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
    // Checked before the values are narrowed to int32_t.
    if (50 * T > kMax || coastRoom > kMax) return false;
    if (PolyListInit(int32_t(50 * T), int32_t(5 * T), s.land) != 0 ||
        PolyListInit(int32_t(50 * T), int32_t(5 * T), s.tessellation) != 0 ||
        PolyListInit(int32_t(coastRoom), int32_t(coastRoom), s.coast) != 0)
        return false;
    int offset = 0;
    for (int p = 0; p < outlines.runsUsed; ++p) {
        const int n = outlines.counts[p];
        const ScenePoint* polygon = outlines.points + offset;
        // The offset advances before the skip, so polygons of 2 or fewer points still use up their
        // points.
        offset += n;
        if (n <= 2) continue;
        BuildCoastPolylines(n, polygon, grid, s.coast);
        TessellateLand(n, polygon, s.tessellation);
    }
    // The tessellation is only an intermediate result; it stays in the Surface and is freed with
    // it.
    ClipLandAreas(s.tessellation, grid, s.land);
    return true;
}

}  // namespace

void CellTriangleNormals(double X, double Z, double hx, double hz, double cell, double h00, double h01, double h10,
                         double h11, double out[4][3]) {
    const double C[3] = {X, cell, Z};
    const double N00[3] = {X - hx, h00, Z - hz}, N01[3] = {X - hx, h01, Z + hz};
    const double N10[3] = {X + hx, h10, Z - hz}, N11[3] = {X + hx, h11, Z + hz};
    TriangleNormal(C, N01, N00, out[0]);
    TriangleNormal(C, N11, N01, out[1]);
    TriangleNormal(C, N10, N11, out[2]);
    TriangleNormal(C, N00, N10, out[3]);
}

void CoastNormals(const PolyList& coast, double* normals) {
    int offset = 0;
    for (int run = 0; run < coast.runsUsed; ++run) {
        const int n = coast.counts[run];
        const ScenePoint* p = coast.points + offset;
        double* out = normals + int64_t(offset) * 3;
        offset += n;
        // A run of fewer than 2 points has no segment, so its entries are left as they were.
        if (n < 2) continue;
        int lastGood = -1, firstGood = -1;
        for (int v = 1; v < n; ++v) {
            const double dx = p[v].x - p[v - 1].x, dz = p[v].z - p[v - 1].z;
            const double length = std::sqrt(dx * dx + dz * dz);
            if (length > 0) {
                // Vertex v takes the normal of segment v − 1 → v, which is (dz, 0, −dx) / length
                // in the x-z plane: dx 3 and dz 4 give (0.8, 0, −0.6).
                out[v * 3] = dz / length;
                out[v * 3 + 1] = 0;
                out[v * 3 + 2] = -dx / length;
                lastGood = v;
                if (firstGood < 0) firstGood = v;
            } else if (lastGood > 0) {
                std::memcpy(out + v * 3, out + lastGood * 3, 3 * sizeof(double));
            }
        }
        for (int v = 1; firstGood > 1 && v < firstGood; ++v) std::memcpy(out + v * 3, out + firstGood * 3, 3 * sizeof(double));
        // Vertex 0 has no incoming segment and copies vertex 1. A run with no segment of nonzero
        // length keeps whatever its entries held.
        std::memcpy(out, out + 3, 3 * sizeof(double));
    }
}

int AssembleSurface(int64_t n, GridRecord* records, const PolyList& landOutlines, const SceneRect& area,
                    double cellSize, const ProjectionRecord& projection, SceneData& scene) {
    // Zeroes the whole record first, so every error return leaves an empty scene.
    std::memset(static_cast<void*>(&scene), 0, sizeof scene);
    if (n <= 0 || !records) return kAssembleNoRecords;
    bool anyNode = false, anyCell = false;
    // Kind 0 records are cells and any other kind are nodes; at least one of each is needed.
    for (int64_t k = 0; k < n; ++k) (records[k].kind == 0 ? anyCell : anyNode) = true;
    if (!anyNode || !anyCell) return kAssembleNoNodeOrCell;

    double maxdep = DBL_MIN, mindep = DBL_MAX;
    for (int64_t k = 0; k < n; ++k) {
        // Negative depths are clamped in the caller's own records, so mindep below always ends at
        // 0.
        if (records[k].depth < 0) records[k].depth = 0;
        const double depth = records[k].depth;  // a copy: the record is packed
        maxdep = std::max(maxdep, depth);
        mindep = std::min(mindep, depth);
    }
    if (mindep > 0) mindep = 0;
    const double half = (maxdep - mindep) / 2;

    const Extents e = IndexExtents(n, records);
    Surface s;
    // Index spans count cells, while node indices run from 0 to amcol and from 0 to amrow.
    s.amcol = e.imax - e.imin;
    s.amrow = e.jmax - e.jmin;
    if (s.amcol < 1 || s.amcol > kMaxGridCells || s.amrow < 1 || s.amrow > kMaxGridCells) return kAssembleGridSize;
    if (!s.allocate()) return kAssembleNoMemory;
    // Every entry starts unknown at half, the height of depth 0, before the fill passes run.
    for (int64_t k = 0; k < s.cellCount(); ++k) s.cells[k] = {0, half};
    for (int64_t k = 0; k < s.nodeCount(); ++k) s.nodes[k] = {0, half};
    SetKnownValues(n, records, e, half, s);
    // The nodes and the cells fill apart (each from its own neighbours).
    for (int pass = 0; pass < kFillPasses && FillPass(s.nodes, s.amcol + 1, s.amrow + 1); ++pass) {
    }
    // Each fill loop stops after kFillPasses passes or at the first pass that fills nothing;
    // entries still unknown keep height half.
    for (int pass = 0; pass < kFillPasses && FillPass(s.cells, s.amcol, s.amrow); ++pass) {
    }

    // The grid starts half a cell in from area.xmin + imin · cellSize: xmin 0, imin 2 and cellSize
    // 10 give a start_x of 25.
    const double start_x = area.xmin + (e.imin + 0.5) * cellSize;
    const double start_y = area.zmin + (e.jmin + 0.5) * cellSize;
    const double stepx = cellSize, stepy = cellSize;
    const SceneRect grid{start_x, start_y, start_x + s.amcol * stepx, start_y + s.amrow * stepy};
    // On failure the Surface destructor frees every array built so far.
    if (!BuildLand(landOutlines, grid, s)) return kAssembleNoList;
    ComputeNormals(s, stepx, stepy);
    if (s.coast.pointsUsed > 0) {
        s.coastNormals = static_cast<double*>(AllocZeroed(int64_t(s.coast.pointsUsed) * 3, sizeof(double)));
        if (!s.coastNormals) return kAssembleNoMemory;
        CoastNormals(s.coast, s.coastNormals);
    }

    scene.projection = projection;
    scene.area = area;
    scene.amcol = s.amcol;
    scene.amrow = s.amrow;
    scene.start_x = start_x;
    scene.start_y = start_y;
    scene.stepx = stepx;
    scene.stepy = stepy;
    scene.maxdep = maxdep;
    scene.mindep = mindep;
    // Equals maxdep, because mindep is 0 here.
    scene.depthRange = maxdep - mindep;
    scene.xExtent = s.amcol * stepx;
    scene.zExtent = s.amrow * stepy;
    scene.extentSum = scene.xExtent + scene.zExtent;
    // Hand the arrays over; what stays in `s` is released by it.
    scene.cellHeights = std::exchange(s.cells, nullptr);
    scene.nodeHeights = std::exchange(s.nodes, nullptr);
    scene.cellNormals = std::exchange(s.cellNormals, nullptr);
    scene.nodeNormals = std::exchange(s.nodeNormals, nullptr);
    scene.coastNormals = std::exchange(s.coastNormals, nullptr);
    scene.landAreas = std::exchange(s.land, PolyList{});
    scene.coastLines = std::exchange(s.coast, PolyList{});
    return kAssembleOk;
}

}  // namespace view3d
