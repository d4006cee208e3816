// Stand-in of the depth interpolation library: one surface over all points
// of a run, evaluated for every handed-over block at the closing call.
//
// Each block sees only the soundings its own search found, so interpolating
// a block from its call's points alone lets two neighbouring blocks disagree
// along their shared edge; with the 3D view's vertical exaggeration those
// steps become walls.  The library therefore keeps every distinct point of a
// run (points handed over by several blocks count once) and interpolates with
// compactly supported inverse-distance weights (Franke-Little):
//
//   w_p(t) = ((R_p - d) / (R_p d))^2 for d < R_p, else 0,  d = |t - p|,
//   value(t) = sum w_p(t) depth_p / sum w_p(t),
//
// where R_p is the distance from p to its 16th nearest other point of the run
// (the farthest when there are fewer), widened for the point of each block
// nearest the middle of the block's lattice until it reaches all of the
// block's lattice points plus one cell.  Every weight is continuous and
// vanishes smoothly at its radius, and the points and radii are fixed once
// the run closes, so the surface is a continuous function of position: values
// agree across block edges, and no value of a handed-over block lacks data.  A
// point that coincides with the target gives its own depth (the first such
// point of the run).  Neighbours, and the points reaching a target, are found
// through grids of square bins, which keeps the cost near linear.
//
// For every cell of a block it writes the value at the cell's lattice point
// (k = 1) and at its diagonal half-step point (k = 2), block by block in the
// order the blocks came.  A run of calls writes one work file: the first
// block call after loading or after a closing call starts the file anew,
// later calls append, and the closing call writes the lines of all blocks of
// the run (in pieces of many blocks) and puts the file under its name whole; a
// run whose file fails at any step leaves none (see WorkFile).
// Deterministic: the same calls give the same lines.
//
// Failure point "depthinterp.write": the armed call does nothing (an armed
// block call leaves its block and points out of the run).  The file goes
// through the platform's file layer, so its "files.*" points act on it too.
#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "interfaces/depthinterp.h"
#include "platform/faults.h"
#include "platform/files.h"
#include "platform/handles.h"
#include "platform/lasterror.h"
#include "platform/parallel.h"

#define SP_EXPORT extern "C" __attribute__((visibility("default")))

// The arrays: process-wide, exported by ordinal.
extern "C" {
__attribute__((visibility("default"))) DepthInterpXBlock Ordinal_1 = {};
__attribute__((visibility("default"))) double Ordinal_2[kDepthInterpArraySize] = {};
__attribute__((visibility("default"))) double Ordinal_3[kDepthInterpArraySize] = {};
}

namespace {

// Largest block side accepted (cells); the 3D view always asks for 5.
constexpr int kMaxBlockSide = 1000;
// Largest first cell index accepted: beyond it the double would not convert
// to an int.
constexpr double kMaxCellIndex = 1e8;
// A line of the work file: three numbers and a depth as %lf (up to 317 characters).
constexpr size_t kLongestLine = 400;
// Room reserved for a line of the work file: more than nearly every line takes.
constexpr size_t kLineBound = 32;
// The work file is written in pieces of about this many bytes.
constexpr size_t kWriteSize = 64 * 1024;
// The closing call works out the blocks' lines on at most this many threads,
// in parts of this many blocks, this many blocks at a time.
constexpr unsigned kMostThreads = 4;
constexpr size_t kBlocksPerPart = 16;
constexpr size_t kBlocksAtOnce = 4096;
// Supports are worked out in parts of this many points.
constexpr size_t kPointsPerPart = 2048;
// Bins per side at most, and bin entries at most (beyond which every target
// scans all points: slower, but bounded in memory).
constexpr int kMaxBinsPerSide = 1024;
constexpr int64_t kMaxBinEntries = int64_t(1) << 25;
constexpr double kBinsPerRadius = 2;
// Room for a run's points, reserved when its first point comes: the pages
// come into use only as points fill them, and the points are never copied to
// a larger array (a copy touches every page afresh, each a page fault).
constexpr size_t kPointRoom = size_t(1) << 20;
// Neighbours within a point's support: enough to smooth, few enough to keep
// the surface local and the cost low.
constexpr int kNeighbours = 16;

bool g_runStarted = false;

struct Point {
    double x, z, depth;
    double cover;   // support needed to reach a whole block (0 when none)
    double radius;  // support of the point's weight
};

struct Block {
    int i0, j0, ni, nj;
    double s;
};

uint64_t Bits(double v) {
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// A point's identity is the bit patterns of x, z and depth.
bool SamePoint(const Point& p, double x, double z, double depth) {
    return Bits(p.x) == Bits(x) && Bits(p.z) == Bits(z) && Bits(p.depth) == Bits(depth);
}

// The distinct points of a run: an open-addressed table of point numbers
// plus one (0: free).  Its slots come zeroed from calloc, so a large table
// costs only the pages the points reach; it grows fourfold to keep the
// copies few (a run hands over tens of thousands of points, and every block
// names most of its points again).
class PointIndex {
public:
    PointIndex() = default;
    PointIndex(const PointIndex&) = delete;
    PointIndex& operator=(const PointIndex&) = delete;
    ~PointIndex() { std::free(slots_); }

    // The index of the point (x, z, depth), added at `next` when it is new;
    // false in `added` when the table cannot grow (the point is then left out).
    std::pair<size_t, bool> Find(const std::vector<Point>& points, double x, double z, double depth, size_t next,
                                 bool& ok) {
        ok = (next + 1) * 2 <= size_ || Grow(points);
        if (!ok) return {0, false};
        const size_t mask = size_ - 1;
        for (size_t s = Hash(x, z, depth) & mask;; s = (s + 1) & mask) {
            if (slots_[s] == 0) {
                slots_[s] = uint32_t(next + 1);
                return {next, true};
            }
            if (SamePoint(points[slots_[s] - 1], x, z, depth)) return {slots_[s] - 1, false};
        }
    }
    void Clear() {
        std::free(slots_);
        slots_ = nullptr;
        size_ = 0;
    }

private:
    static constexpr size_t kFirstSize = size_t(1) << 15;
    static size_t Hash(double x, double z, double depth) {
        uint64_t h = Bits(x) * 0x9E3779B97F4A7C15ull;
        h = (h ^ (h >> 29) ^ Bits(z)) * 0xBF58476D1CE4E5B9ull;
        h = (h ^ (h >> 31) ^ Bits(depth)) * 0x94D049BB133111EBull;
        return size_t(h ^ (h >> 32));
    }
    bool Grow(const std::vector<Point>& points) {
        const size_t size = size_ ? size_ * 4 : kFirstSize;
        if (size > size_t(UINT32_MAX) / 2) return false;
        auto* slots = static_cast<uint32_t*>(std::calloc(size, sizeof(uint32_t)));
        if (!slots) return false;
        for (size_t p = 0; p < points.size(); ++p) {
            size_t s = Hash(points[p].x, points[p].z, points[p].depth) & (size - 1);
            while (slots[s] != 0) s = (s + 1) & (size - 1);
            slots[s] = uint32_t(p + 1);
        }
        std::free(slots_);
        slots_ = slots;
        size_ = size;
        return true;
    }
    uint32_t* slots_ = nullptr;
    size_t size_ = 0;
};

// What a run has handed over so far.
struct Run {
    std::vector<Point> points;
    PointIndex index;
    std::vector<Block> blocks;

    void Clear() {
        points.clear();
        index.Clear();
        blocks.clear();
    }
};
Run g_run;

// floor(v) held to 0 .. last, v not NaN: the truncation where v is not
// negative, as a conversion (the library's floor is a call on processors
// without a rounding instruction, and grids ask it millions of times).
int FloorWithin(double v, int last) {
    if (!(v >= 0)) return 0;
    if (v >= double(last)) return last;
    return int(v);
}

// The block of this call when its parameters make sense.
std::optional<Block> CallBlock() {
    const double* P = Ordinal_1.Params;
    for (const int v : {kDipFirstCellX, kDipFirstCellZ, kDipCellsX, kDipCellsZ})
        if (!(std::fabs(P[v]) <= kMaxCellIndex)) return std::nullopt;
    const Block b{int(P[kDipFirstCellX]), int(P[kDipFirstCellZ]), int(P[kDipCellsX]), int(P[kDipCellsZ]),
                  P[kDipCellSize]};
    if (b.ni < 1 || b.nj < 1 || b.ni > kMaxBlockSide || b.nj > kMaxBlockSide) return std::nullopt;
    if (!(b.s > 0) || !std::isfinite(b.s)) return std::nullopt;
    return b;
}

// The block's lattice points lie in [x0, x1] x [z0, z1].
struct Extent {
    double x0, x1, z0, z1;
};
Extent BlockExtent(const Block& b) {
    return {b.i0 * b.s, (b.i0 + b.ni - 0.5) * b.s, b.j0 * b.s, (b.j0 + b.nj - 0.5) * b.s};
}

// Adds the call's points to the run.  The point nearest the middle of the
// block's lattice (the first of equals) gets a support reaching every lattice
// point of the block, so no value of the block lacks data however sparse the
// points.  Gives false when no point is usable.
bool AddCall(int m, const Block& b) {
    if (g_run.points.empty() && g_run.points.capacity() < kPointRoom) {
        try {
            g_run.points.reserve(kPointRoom);
        } catch (const std::bad_alloc&) {
            // The points then move to larger arrays as they come.
        }
    }
    const Extent e = BlockExtent(b);
    const double cx = (e.x0 + e.x1) / 2, cz = (e.z0 + e.z1) / 2;
    size_t nearest = 0;
    double nearestD2 = INFINITY;
    bool any = false;
    for (int p = 1; p <= m; ++p) {
        const double x = Ordinal_1.X[p], z = Ordinal_2[p], depth = Ordinal_3[p];
        if (!std::isfinite(x) || !std::isfinite(z) || !std::isfinite(depth)) continue;
        const double d2 = (x - cx) * (x - cx) + (z - cz) * (z - cz);
        if (!std::isfinite(d2)) continue;
        bool indexed = false;
        const auto [at, added] = g_run.index.Find(g_run.points, x, z, depth, g_run.points.size(), indexed);
        if (!indexed) continue;
        if (added) g_run.points.push_back({x, z, depth, 0, 0});
        if (!any || d2 < nearestD2) {
            nearest = at;
            nearestD2 = d2;
        }
        any = true;
    }
    if (!any) return false;
    Point& point = g_run.points[nearest];
    const double dx = std::max(std::fabs(point.x - e.x0), std::fabs(point.x - e.x1));
    const double dz = std::max(std::fabs(point.z - e.z0), std::fabs(point.z - e.z1));
    point.cover = std::max(point.cover, std::hypot(dx, dz) + b.s);
    return true;
}

// The value that would stand at place k (from 0) of a[0, n) sorted, k < n;
// a and spare (room for n) are overwritten.  A selection whose partitions
// take no branch on the values: in a neighbour search which side a distance
// falls on is a toss-up, and every wrong guess costs the processor as much
// as a dozen distances.
double KthSmallest(double* a, size_t n, size_t k, double* spare) {
    for (;;) {
        if (n == 1) return a[0];
        // The median of three as the pivot, without a branch either.
        const double x = a[0], y = a[n / 2], z = a[n - 1];
        const double pivot = std::max(std::min(x, y), std::min(std::max(x, y), z));
        // Those below the pivot to the front, those above to the back; those
        // equal to it are counted by the gap between.
        size_t below = 0, above = n;
        for (size_t i = 0; i < n; ++i) {
            const double v = a[i];
            spare[below] = v;
            spare[above - 1] = v;
            below += v < pivot ? 1 : 0;
            above -= v > pivot ? 1 : 0;
        }
        if (k < below) {
            n = below;
        } else if (k < above) {
            return pivot;
        } else {
            k -= above;
            n -= above;
            std::copy(spare + above, spare + above + n, spare);
        }
        std::swap(a, spare);
    }
}

// Each point's support: the distance to its kNeighbours-th nearest other
// point of the run (the farthest when there are fewer; positions repeated
// count as neighbours at distance 0), at least the support it needs to cover
// a block.  The neighbours are found through a grid of square cells holding
// a few points each, searched ring by ring.
void SetRadii(std::vector<Point>& points) {
    if (points.empty()) return;
    double x0 = points[0].x, x1 = x0, z0 = points[0].z, z1 = z0;
    for (const Point& p : points) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        z0 = std::min(z0, p.z);
        z1 = std::max(z1, p.z);
    }
    const double w = x1 - x0, h = z1 - z0;
    // About nine points a cell: the first ring around a point's cell mostly
    // holds its neighbours.
    double size = std::sqrt(std::max(w, 1e-300) * std::max(h, 1e-300) / double(points.size())) * 3;
    size = std::max({size, w / kMaxBinsPerSide, h / kMaxBinsPerSide});
    if (!(size > 0) || !std::isfinite(size)) size = 1;
    const auto cell = [size](double v, double origin, int last) {
        return FloorWithin((v - origin) / size, last);
    };
    const int nx = cell(x1, x0, kMaxBinsPerSide) + 1, nz = cell(z1, z0, kMaxBinsPerSide) + 1;
    std::vector<uint32_t> start(size_t(nx) * size_t(nz) + 1, 0), members(points.size());
    const auto cellOf = [&](const Point& p) {
        return size_t(cell(p.x, x0, nx - 1)) * size_t(nz) + size_t(cell(p.z, z0, nz - 1));
    };
    for (const Point& p : points) ++start[cellOf(p) + 1];
    for (size_t c = 1; c < start.size(); ++c) start[c] += start[c - 1];
    {
        std::vector<uint32_t> fill(start.begin(), start.end() - 1);
        for (size_t p = 0; p < points.size(); ++p) members[fill[cellOf(points[p])]++] = uint32_t(p);
    }
    // The members' coordinates in cell order, and each point's place among
    // them: a cell's distances are worked out in one run over its slots.
    std::vector<double> mx(points.size()), mz(points.size());
    std::vector<uint32_t> slot(points.size());
    for (size_t q = 0; q < points.size(); ++q) {
        mx[q] = points[members[q]].x;
        mz[q] = points[members[q]].z;
        slot[members[q]] = uint32_t(q);
    }
    // Each point's support depends on the others' places alone: parts of the
    // points go to a few threads, each with its own room for distances.
    const size_t parts = (points.size() + kPointsPerPart - 1) / kPointsPerPart;
    zl::RunParts(parts, zl::UsableProcessors(kMostThreads), [&](size_t part) {
        // The squared distances found so far, in found[0, count), and room for
        // those of them within a bound; both grow as a vector would, without
        // zeroing what is written next.
        std::unique_ptr<double[]> found(new double[64]), within(new double[64]), spare(new double[64]);
        size_t room = 64, count = 0;
        const size_t end = std::min(points.size(), (part + 1) * kPointsPerPart);
        for (size_t p = part * kPointsPerPart; p < end; ++p) {
            Point& pt = points[p];
            const double x = pt.x, z = pt.z;
            const int px = cell(x, x0, nx - 1), pz = cell(z, z0, nz - 1);
            count = 0;
            // The squared distances from the point to the slots [from, to).
            const auto distances = [&](uint32_t from, uint32_t to) {
                if (count + (to - from) > room) {
                    room = std::max(2 * room, count + (to - from));
                    std::unique_ptr<double[]> more(new double[room]);
                    std::copy(found.get(), found.get() + count, more.get());
                    found = std::move(more);
                    within.reset(new double[room]);
                    spare.reset(new double[room]);
                }
                double* out = found.get() + count;
                for (uint32_t q = from; q < to; ++q) {
                    const double dx = mx[q] - x, dz = mz[q] - z;
                    *out++ = dx * dx + dz * dz;
                }
                count += to - from;
            };
            const auto take = [&](int cx, int cz) {
                if (cx < 0 || cz < 0 || cx >= nx || cz >= nz) return;
                const size_t c = size_t(cx) * size_t(nz) + size_t(cz);
                distances(start[c], start[c + 1]);
            };
            double knn2 = 0;
            for (int r = 0;; ++r) {
                if (r == 0) {
                    // The point's own cell, without the point itself.
                    const size_t c = size_t(px) * size_t(nz) + size_t(pz);
                    distances(start[c], slot[p]);
                    distances(slot[p] + 1, start[c + 1]);
                } else {
                    for (int cx = px - r; cx <= px + r; ++cx) {
                        take(cx, pz - r);
                        take(cx, pz + r);
                    }
                    for (int cz = pz - r + 1; cz <= pz + r - 1; ++cz) {
                        take(px - r, cz);
                        take(px + r, cz);
                    }
                }
                // Points outside the rings searched lie at least r cells away.
                const bool all = r >= nx && r >= nz;
                double* const first = found.get();
                if (count >= size_t(kNeighbours)) {
                    // Those within r cells, copied without a branch on each
                    // (which way a distance goes is a toss-up the processor
                    // would guess wrong half the time).
                    const double bound2 = all ? INFINITY : (r * size) * (r * size);
                    double* const near = within.get();
                    size_t n = 0;
                    for (size_t k = 0; k < count; ++k) {
                        near[n] = first[k];
                        n += first[k] <= bound2 ? 1 : 0;
                    }
                    if (n >= size_t(kNeighbours)) {
                        knn2 = KthSmallest(near, n, kNeighbours - 1, spare.get());
                        break;
                    }
                } else if (all) {
                    knn2 = count == 0 ? 0 : *std::max_element(first, first + count);
                    break;
                }
            }
            pt.radius = std::max(std::sqrt(knn2), pt.cover);
        }
    });
}

// Square bins over the run's lattice points and the bins each point's
// support meets.  A part of the blocks gathers, for the bins its lattice
// points fall in, the points (in run order) whose support meets each bin
// (LocalBins): each thread keeps the room for that from one part to the
// next, where one table of every bin would take megabytes of fresh memory
// (a page fault a page) and a pass of its own before any value is worked out.
class BinGrid {
public:
    struct Range {
        int bx0, bx1, bz0, bz1;  // empty when bx1 < bx0
    };

    explicit BinGrid(const std::vector<Point>& points, const std::vector<Block>& blocks) {
        Extent all = BlockExtent(blocks.front());
        for (const Block& b : blocks) {
            const Extent e = BlockExtent(b);
            all = {std::min(all.x0, e.x0), std::max(all.x1, e.x1), std::min(all.z0, e.z0), std::max(all.z1, e.z1)};
        }
        x0_ = all.x0;
        z0_ = all.z0;
        // Bins a fraction of a typical support: a bin's list holds little
        // more than the points that reach its targets.
        std::vector<double> radii;
        radii.reserve(points.size());
        for (const Point& p : points) radii.push_back(p.radius);
        std::nth_element(radii.begin(), radii.begin() + ptrdiff_t(radii.size() / 2), radii.end());
        size_ = std::max({radii[radii.size() / 2] / kBinsPerRadius, (all.x1 - all.x0) / kMaxBinsPerSide,
                          (all.z1 - all.z0) / kMaxBinsPerSide});
        if (!(size_ > 0) || !std::isfinite(size_)) size_ = 1;
        nx_ = Bin(all.x1, x0_, kMaxBinsPerSide) + 1;
        nz_ = Bin(all.z1, z0_, kMaxBinsPerSide) + 1;

        reach_.resize(points.size());
        int64_t entries = 0;
        for (size_t p = 0; p < points.size(); ++p) {
            const Point& pt = points[p];
            if (pt.x + pt.radius < all.x0 || pt.x - pt.radius > all.x1 || pt.z + pt.radius < all.z0 ||
                pt.z - pt.radius > all.z1) {
                reach_[p] = {0, -1, 0, -1};
                continue;
            }
            reach_[p] = {Bin(pt.x - pt.radius, x0_, nx_ - 1), Bin(pt.x + pt.radius, x0_, nx_ - 1),
                         Bin(pt.z - pt.radius, z0_, nz_ - 1), Bin(pt.z + pt.radius, z0_, nz_ - 1)};
            entries += int64_t(reach_[p].bx1 - reach_[p].bx0 + 1) * (reach_[p].bz1 - reach_[p].bz0 + 1);
        }
        if (entries > kMaxBinEntries) {
            // One bin holding every point that reaches the lattice at all.
            nx_ = nz_ = 1;
            for (Range& r : reach_)
                if (r.bx1 >= r.bx0) r = {0, 0, 0, 0};
        }
        // For each row of bins, the first and last point reaching it: points
        // come in the order of the blocks that named them, so a part's
        // points mostly lie in a short stretch of the run.
        rows_.assign(size_t(nx_), {UINT32_MAX, 0});
        for (size_t p = 0; p < reach_.size(); ++p)
            for (int bx = reach_[p].bx0; bx <= reach_[p].bx1; ++bx) {
                rows_[size_t(bx)].first = std::min(rows_[size_t(bx)].first, uint32_t(p));
                rows_[size_t(bx)].second = uint32_t(p);
            }
    }

    // The bins of the lattice points of blocks [first, end).
    Range BlocksRange(const Block* first, const Block* end) const {
        Range r{nx_, -1, nz_, -1};
        for (const Block* b = first; b != end; ++b) {
            const Extent e = BlockExtent(*b);
            r = {std::min(r.bx0, Bin(e.x0, x0_, nx_ - 1)), std::max(r.bx1, Bin(e.x1, x0_, nx_ - 1)),
                 std::min(r.bz0, Bin(e.z0, z0_, nz_ - 1)), std::max(r.bz1, Bin(e.z1, z0_, nz_ - 1))};
        }
        return r;
    }
    int BinX(double x) const { return Bin(x, x0_, nx_ - 1); }
    int BinZ(double z) const { return Bin(z, z0_, nz_ - 1); }
    const std::vector<Range>& reach() const { return reach_; }
    // The stretch [first, last] of the run holding every point that reaches
    // a row of bins; first > last when none does.
    std::pair<uint32_t, uint32_t> Stretch(int bx0, int bx1) const {
        std::pair<uint32_t, uint32_t> s{UINT32_MAX, 0};
        for (int bx = bx0; bx <= bx1; ++bx) {
            if (rows_[size_t(bx)].first > rows_[size_t(bx)].second) continue;
            s = {std::min(s.first, rows_[size_t(bx)].first), std::max(s.second, rows_[size_t(bx)].second)};
        }
        return s;
    }

private:
    // The bin of a coordinate, clamped to 0 .. last.
    int Bin(double v, double origin, int last) const {
        return FloorWithin((v - origin) / size_, last);
    }

    double x0_ = 0, z0_ = 0, size_ = 1;
    int nx_ = 1, nz_ = 1;
    std::vector<Range> reach_;
    std::vector<std::pair<uint32_t, uint32_t>> rows_;
};

// The bins of one part of the blocks, each with the points (in run order)
// whose support meets it.
class LocalBins {
public:
    void Gather(const BinGrid& grid, const BinGrid::Range& range) {
        grid_ = &grid;
        range_ = range;
        const size_t cols = size_t(range.bz1 - range.bz0 + 1);
        start_.assign(size_t(range.bx1 - range.bx0 + 1) * cols + 1, 0);
        members_.clear();
        const auto [first, last] = grid.Stretch(range.bx0, range.bx1);
        const auto& reach = grid.reach();
        // The part of each point's reach within the range, of the points
        // that have one.
        clipped_.clear();
        for (uint32_t p = first; p <= last && first <= last; ++p) {
            const BinGrid::Range& r = reach[p];
            const BinGrid::Range c{std::max(r.bx0, range.bx0), std::min(r.bx1, range.bx1), std::max(r.bz0, range.bz0),
                                   std::min(r.bz1, range.bz1)};
            if (c.bx0 > c.bx1 || c.bz0 > c.bz1) continue;
            clipped_.push_back({p, c});
            for (int bx = c.bx0; bx <= c.bx1; ++bx)
                for (int bz = c.bz0; bz <= c.bz1; ++bz)
                    ++start_[size_t(bx - range.bx0) * cols + size_t(bz - range.bz0) + 1];
        }
        for (size_t b = 1; b < start_.size(); ++b) start_[b] += start_[b - 1];
        members_.resize(start_.back());
        fill_.assign(start_.begin(), start_.end() - 1);
        for (const auto& [p, c] : clipped_)
            for (int bx = c.bx0; bx <= c.bx1; ++bx)
                for (int bz = c.bz0; bz <= c.bz1; ++bz)
                    members_[fill_[size_t(bx - range.bx0) * cols + size_t(bz - range.bz0)]++] = p;
    }

    // The points whose support may reach (x, z), a lattice point of the
    // part's blocks, in run order.
    std::pair<const uint32_t*, const uint32_t*> Near(double x, double z) const {
        const size_t b = size_t(grid_->BinX(x) - range_.bx0) * size_t(range_.bz1 - range_.bz0 + 1) +
                         size_t(grid_->BinZ(z) - range_.bz0);
        return {members_.data() + start_[b], members_.data() + start_[b + 1]};
    }

private:
    const BinGrid* grid_ = nullptr;
    BinGrid::Range range_{};
    std::vector<uint32_t> start_, members_, fill_;
    std::vector<std::pair<uint32_t, BinGrid::Range>> clipped_;
};

// The surface at (x, z); false where no point reaches it.
bool Interpolate(const std::vector<Point>& points, const LocalBins& bins, double x, double z, double& value) {
    double weighted = 0, weights = 0;
    const auto [first, last] = bins.Near(x, z);
    const uint32_t* at = first;
#if defined(__SSE2__)
    // Two points at a time through the square root and the division, each
    // lane as the single loop below computes it; the sums take the lanes in
    // order, so every value is the single loop's to the bit.
    const __m128d tx = _mm_set1_pd(x), tz = _mm_set1_pd(z), zero = _mm_setzero_pd();
    for (; last - at >= 2; at += 2) {
        const Point& p = points[at[0]];
        const Point& q = points[at[1]];
        const __m128d dx = _mm_sub_pd(_mm_set_pd(q.x, p.x), tx), dz = _mm_sub_pd(_mm_set_pd(q.z, p.z), tz);
        const __m128d d2 = _mm_add_pd(_mm_mul_pd(dx, dx), _mm_mul_pd(dz, dz));
        const int coincide = _mm_movemask_pd(_mm_cmpeq_pd(d2, zero));
        if (coincide) {
            value = (coincide & 1) ? p.depth : q.depth;
            return true;
        }
        const __m128d radius = _mm_set_pd(q.radius, p.radius);
        const __m128d reaches = _mm_cmplt_pd(d2, _mm_mul_pd(radius, radius));
        const __m128d d = _mm_sqrt_pd(d2);
        const __m128d t = _mm_div_pd(_mm_sub_pd(radius, d), _mm_mul_pd(radius, d));
        const __m128d w = _mm_and_pd(reaches, _mm_mul_pd(t, t));
        const __m128d wd = _mm_mul_pd(w, _mm_set_pd(q.depth, p.depth));
        weighted += _mm_cvtsd_f64(wd);
        weights += _mm_cvtsd_f64(w);
        weighted += _mm_cvtsd_f64(_mm_unpackhi_pd(wd, wd));
        weights += _mm_cvtsd_f64(_mm_unpackhi_pd(w, w));
    }
#endif
    for (; at != last; ++at) {
        const Point& p = points[*at];
        const double dx = p.x - x, dz = p.z - z;
        const double d2 = dx * dx + dz * dz;
        if (d2 == 0) {
            value = p.depth;
            return true;
        }
        // Without a branch on the support, which half the points pass at
        // random: a point beyond it adds a zero (of either sign) to sums
        // that cannot be a negative zero, which leaves them as they were.
        const bool reaches = d2 < p.radius * p.radius;
        const double d = std::sqrt(d2);
        const double t = (p.radius - d) / (p.radius * d);
        const double w = reaches ? t * t : 0.0;
        weighted += w * p.depth;
        weights += w;
    }
    if (!(weights > 0) || !std::isfinite(weights) || !std::isfinite(weighted)) return false;
    value = weighted / weights;
    return true;
}

// A depth with six decimals as to_chars writes it (the exact value rounded
// to nearest, ties to even), for the depths whose millionths stay well within
// 53 bits and do not lie on a tie: the product with a million and its
// rounding error (exact through fma) tell on which side of a half the exact
// millionths lie.  Gives nullptr where it cannot tell; to_chars decides then.
char* FixedSix(char* at, double depth) {
    const double magnitude = std::fabs(depth);
    if (!(magnitude < 1e9)) return nullptr;
    const double product = magnitude * 1e6;
    const double error = std::fma(magnitude, 1e6, -product);
    const double whole = std::floor(product);
    // Exact: both lie within [0.25, 1) or the difference is far below -error.
    const double aboveHalf = (product - whole) - 0.5;
    if (aboveHalf == -error) return nullptr;
    const uint64_t millionths = uint64_t(whole) + (aboveHalf > -error ? 1 : 0);
    if (std::signbit(depth)) *at++ = '-';
    at = std::to_chars(at, at + 20, millionths / 1000000).ptr;
    *at++ = '.';
    uint64_t fraction = millionths % 1000000;
    for (int d = 5; d >= 0; --d) {
        at[d] = char('0' + fraction % 10);
        fraction /= 10;
    }
    return at + 6;
}

// One line in the work file's format ("%d %d %d %lf": the depth with six
// decimals), formatted without the locale and format parsing of printf.
void AppendLine(std::string& lines, int i, int j, int k, double depth) {
    char line[kLongestLine];
    char* at = line;
    char* const end = line + sizeof line;
    for (const int v : {i, j, k}) {
        at = std::to_chars(at, end, v).ptr;
        *at++ = ' ';
    }
    if (char* const fast = FixedSix(at, depth)) {
        at = fast;
    } else {
        const auto written = std::to_chars(at, end - 1, depth, std::chars_format::fixed, 6);
        if (written.ec != std::errc()) return;
        at = written.ptr;
    }
    *at++ = '\n';
    lines.append(line, size_t(at - line));
}

// The block's lines in the work file's format, after what `lines` holds.
void BlockLines(const std::vector<Point>& points, const LocalBins& bins, const Block& b, std::string& lines) {
    lines.reserve(lines.size() + size_t(b.ni) * size_t(b.nj) * 2 * kLineBound);
    for (int i = b.i0; i < b.i0 + b.ni; ++i)
        for (int j = b.j0; j < b.j0 + b.nj; ++j)
            for (int k = 1; k <= 2; ++k) {
                const double offset = k == 2 ? 0.5 : 0.0;
                double value;
                if (Interpolate(points, bins, (i + offset) * b.s, (j + offset) * b.s, value))
                    AppendLine(lines, i, j, k, value);
            }
}

// The work file of the running run.  Its lines are written aside and take
// the name whole when the run closes (platform/files.h), so a reader never
// meets part of a grid under the name.  A run whose file could not be made
// or written in full leaves no file there at all (one from before is
// removed when the run was to start it anew): the caller then finds no grid
// rather than a grid with holes.  Another name within a run is opened to
// append, as a new open would: the lines it holds come first in its new file.
class WorkFile {
public:
    ~WorkFile() { Finish(); }
    bool Open(const char* name) const { return active_ && name_ == name; }
    bool Open() const { return active_; }
    // Starts the file of a run under `name` (anew, or after the lines the
    // name holds when appending); the file that was open is finished first.
    void Start(const char* name, bool append) {
        Finish();
        active_ = true;
        name_ = name;
        append_ = append;
        // A work file: read back and removed within the build that asked for it.
        failed_ = out_.Begin(name, zl::ReplaceOptions{zl::kReplaceScratch}) != ERROR_SUCCESS || (append && !CopyOld());
    }
    void Write(const std::string& lines) {
        if (!failed_ && out_.Write(lines.data(), lines.size()) != ERROR_SUCCESS) failed_ = true;
    }
    // Puts the run's file under its name, or takes away what is there when
    // it failed.
    void Finish() {
        if (!active_) return;
        // A failure of the folder's flush alone comes after the rename: the
        // whole file is under its name then.
        if (!failed_ && out_.Commit() != ERROR_SUCCESS && !out_.Replaced()) failed_ = true;
        if (failed_) {
            out_.Abandon();
            if (!append_) DeleteFileA(name_.c_str());
        }
        active_ = false;
        name_.clear();
    }

private:
    // The lines the name holds already, copied into the new file.
    bool CopyOld() {
        const HANDLE old = CreateFileA(name_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, 0);
        if (old == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
        zl::FileHandle owner(old);
        char buffer[65536];
        for (;;) {
            DWORD got = 0;
            if (!ReadFile(old, buffer, sizeof buffer, &got, nullptr)) return false;
            if (got == 0) return true;
            if (out_.Write(buffer, got) != ERROR_SUCCESS) return false;
        }
    }

    zl::FileReplacement out_;
    std::string name_;
    bool active_ = false, append_ = false, failed_ = false;
};
WorkFile g_work;

// Writes the lines of the run's blocks to the open work file, block after
// block in pieces of kWriteSize or a little more (a write of each block's
// kilobyte cost more than its lines), and forgets them.  The blocks' lines
// are worked out on a few threads, a batch of blocks at a time (the batch
// bounds the memory held), and written in block order: the file and its
// writes are the same however many threads took part.
void WritePendingBlocks() {
    if (!g_run.blocks.empty() && g_work.Open()) {
        SetRadii(g_run.points);
        const BinGrid grid(g_run.points, g_run.blocks);
        const unsigned threads = zl::UsableProcessors(kMostThreads);
        const size_t total = g_run.blocks.size();
        // Each thread's bins and lines, kept from one part to the next; where
        // each block's lines stand among them.
        struct Room {
            LocalBins bins;
            std::string lines;
        };
        std::vector<Room> rooms(threads);
        struct Span {
            unsigned room;
            size_t begin, end;
        };
        std::vector<Span> spans(std::min(total, kBlocksAtOnce));
        std::string lines;
        for (size_t first = 0; first < total; first += kBlocksAtOnce) {
            const size_t n = std::min(kBlocksAtOnce, total - first);
            // Room in every thread's lines for all of the batch's (at the
            // bound BlockLines reserves): the pages come into use only as
            // lines fill them, and no line is copied to a larger string.
            size_t bound = 0;
            for (size_t b = first; b < first + n; ++b)
                bound += size_t(g_run.blocks[b].ni) * size_t(g_run.blocks[b].nj) * 2 * kLineBound;
            for (Room& room : rooms) {
                room.lines.clear();
                room.lines.reserve(bound);
            }
            zl::RunParts((n + kBlocksPerPart - 1) / kBlocksPerPart, threads, [&](size_t part, unsigned worker) {
                Room& room = rooms[worker];
                const size_t begin = part * kBlocksPerPart, end = std::min(n, (part + 1) * kBlocksPerPart);
                const Block* const blocks = g_run.blocks.data() + first;
                room.bins.Gather(grid, grid.BlocksRange(blocks + begin, blocks + end));
                for (size_t b = begin; b < end; ++b) {
                    const size_t at = room.lines.size();
                    BlockLines(g_run.points, room.bins, blocks[b], room.lines);
                    spans[b] = {worker, at, room.lines.size()};
                }
            });
            for (size_t b = 0; b < n; ++b) {
                lines.append(rooms[spans[b].room].lines, spans[b].begin, spans[b].end - spans[b].begin);
                if (lines.size() >= kWriteSize) {
                    g_work.Write(lines);
                    lines.clear();
                }
            }
        }
        if (!lines.empty()) g_work.Write(lines);
    }
    g_run.Clear();
}

}  // namespace

SP_EXPORT void Ordinal_4(const char* fileName) {
    if (!fileName) return;
    const double count = Ordinal_1.Params[kDipPointCount];
    if (zl::faults::Check("depthinterp.write")) return;
    if (count == 0.0) {
        if (g_work.Open(fileName)) {
            WritePendingBlocks();
            g_work.Finish();
        } else {
            // The blocks went to another name or none came: the name gets
            // an empty file when it has none (an empty file is whole).
            g_run.Clear();
            g_work.Finish();
            const HANDLE file = CreateFileA(fileName, GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, 0);
            if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        }
        g_runStarted = false;
        return;
    }
    if (!(count >= 1 && count <= kDepthInterpMaxPoints)) return;
    const std::optional<Block> block = CallBlock();
    if (!block) return;
    // A new name within a run: the blocks so far belong to the file open now.
    if (!(g_runStarted && g_work.Open(fileName))) {
        if (g_runStarted && g_work.Open()) WritePendingBlocks();
        g_work.Start(fileName, g_runStarted);
    }
    g_runStarted = true;
    if (AddCall(int(count), *block)) g_run.blocks.push_back(*block);
}
