// Scene data queries: the scene's geographic reference, a depth profile
// along a line, and the whole grid with its geometry.  Blocks are
// GlobalAlloc(GMEM_FIXED) memory that the caller frees with GlobalFree.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "SceneEngineImpl.h"
#include "platform/globalmem.h"

namespace view3d {

namespace {

// A GMEM_FIXED block handed out by its address; GlobalHandle finds it again for GlobalFree.
void* FixedBlock(size_t bytes) {
    // For a GMEM_FIXED block the handle already is the memory's address, so GlobalLock only hands
    // that address back; a failed GlobalAlloc gives null.
    const HGLOBAL h = GlobalAlloc(GMEM_FIXED, bytes);
    return h ? GlobalLock(h) : nullptr;
}
// GlobalHandle maps the address back to its handle, so callers keep only the pointer they were
// given.
void FreeFixedBlock(void* p) { GlobalFree(GlobalHandle(p)); }

}  // namespace

int SceneEngine::GetGeo(Gr32_Geo_t* geo, Gpoint_t* corner) {
    // GetSceneInfo calls this while it already holds the lock, so Lock must let the same caller
    // take it a second time.
    if (!geo || !corner || !Lock()) return 0;
    const bool ok = scenePresent_;
    if (ok) {
        *geo = {scene_.projection.S, scene_.projection.phi1, scene_.projection.R};
        *corner = {scene_.projection.phi0, scene_.projection.lambda0};
    }
    Unlock();
    return ok ? 1 : 0;
}

int SceneEngine::GetSceneInfo(Gr32_SceneSizeGeo_t* info, double** cells, double** nodes) {
    if (!info || !cells || !nodes || !Lock()) return 0;
    int result = 0;
    if (scenePresent_ && GetGeo(&info->Geo, &info->CornerCrd)) {
        const SceneData& s = scene_;
        info->SceneSize = {s.start_x, s.start_y, s.stepx, s.stepy, s.mindep, s.maxdep, s.amcol, s.amrow};
        // Nodes are the cell corners, one more along each axis: amcol 3 by amrow 2 gives 6 cells
        // and 4 x 3 = 12 nodes.
        const size_t nc = size_t(s.amcol) * size_t(s.amrow), nn = size_t(s.amcol + 1) * size_t(s.amrow + 1);
        if (nc > 0) {
            auto* c = static_cast<double*>(FixedBlock(nc * sizeof(double)));
            // The node block is asked for only once the cell block exists; if the node block
            // fails, the cell block is freed below and nothing is handed out.
            auto* n = c ? static_cast<double*>(FixedBlock(nn * sizeof(double))) : nullptr;
            if (c && n) {
                // Only the height of each entry is copied, into a flat array with the same
                // indexing.
                for (size_t k = nc; k-- > 0;) c[k] = s.cellHeights[k].height;
                for (size_t k = nn; k-- > 0;) n[k] = s.nodeHeights[k].height;
                *cells = c;
                *nodes = n;
                // The two blocks now belong to the caller, who frees them with GlobalFree.
                result = 1;
            } else if (c) {
                FreeFixedBlock(c);
            }
        }
    }
    Unlock();
    return result;
}

int SceneEngine::GetDepsOnLine(const Gpoint_t* p1, const Gpoint_t* p2, int32_t* count, Gr32_GeoDepPnt_t** points) {
    if (!p1 || !p2 || !count || !points || !Lock()) return 0;
    int result = 0;
    ScenePoint a{}, b{};
    const SceneData& s = scene_;
    if (scenePresent_ && GeoToScene(*p1, a, s.projection) == 0 && GeoToScene(*p2, b, s.projection) == 0 &&
        ClipSegmentToRect(a, b, s.area) != 0) {
        const SceneRect box{std::min(a.x, b.x), std::min(a.z, b.z), std::max(a.x, b.x), std::max(a.z, b.z)};
        const double da = b.x - a.x, db = b.z - a.z;
        ScenePoint step{};
        // Steps one cell along the axis that crosses more cells, and in proportion along the
        // other. With da 100, db 30 and steps of 10, 30/10 < 100/10, so step = (10, 3).
        if (std::fabs(db) / s.stepy < std::fabs(da) / s.stepx) step = {std::copysign(s.stepx, da), s.stepx * db / da};
        else step = {s.stepy * da / db, std::copysign(s.stepy, db)};
        std::vector<Gr32_GeoDepPnt_t> samples;
        // Depths are given as the middle of the depth range minus the cell height.
        const double half = (s.maxdep - s.mindep) / 2;
        for (int64_t k = 0;; ++k) {
            const ScenePoint P{a.x + k * step.x, a.z + k * step.z};
            // The walk ends on leaving the clipped segment's box; a zero step would repeat the
            // first point, so it ends after one sample.
            if (!PointsInsideRect(1, &P, box) || (step.x == 0 && step.z == 0 && k > 0)) break;
            const double qi = (P.x - s.start_x) / s.stepx, qj = (P.z - s.start_y) / s.stepy;
            // A point off the grid is skipped rather than ending the walk.
            if (!(qi >= 0 && qi < s.amcol && qj >= 0 && qj < s.amrow)) continue;
            Gpoint_t geo{};
            SceneToGeo(P, geo, s.projection);
            // Cells are stored column by column: qi 2.7 and qj 1.2 with amrow 4 give index 2 x 4 +
            // 1 = 9.
            const double height = s.cellHeights[int64_t(qi) * s.amrow + int64_t(qj)].height;
            samples.push_back({geo, half - height});
        }
        *count = int32_t(samples.size());
        *points = nullptr;
        // A segment that yields no samples still succeeds, with count 0 and a null block.
        result = 1;
        if (!samples.empty()) {
            auto* block = static_cast<Gr32_GeoDepPnt_t*>(FixedBlock(samples.size() * sizeof(Gr32_GeoDepPnt_t)));
            if (block) {
                std::memcpy(block, samples.data(), samples.size() * sizeof(Gr32_GeoDepPnt_t));
                *points = block;
            } else {
                *count = 0;
                result = 0;
            }
        }
    }
    Unlock();
    return result;
}

}  // namespace view3d
