// Sounding thinning, the octant neighbour search and the exchange with the
// depth interpolation library (see DepthGrid.h).
#include "DepthGrid.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "SceneData.h"
#include "interfaces/depthinterp.h"
#include "platform/files.h"
#include "platform/handles.h"
#include "platform/interrupt.h"
#include "platform/module.h"
#include "platform/parallel.h"

namespace view3d {

namespace {

// Work files are read in pieces of this many bytes.
constexpr size_t kWorkReadChunk = 64 * 1024;

// Thinning cells beyond this many are not attempted (the record capacity of
// the builder stops such areas anyway).
constexpr int64_t kMaxThinningCells = 100000000;
// Initial squared search radius and its limit (thousandths of scene units).
constexpr double kFirstRadius2 = 0.0025;
constexpr double kRadiusLimit2 = 0.1;
// Octants that must hold data before the radius stops growing.
constexpr int kOctantsWanted = 7;
constexpr int kFirstTake = 5;
// A run of taken soundings nearer than this (squared) doubles the take.
constexpr double kDenseDistance2 = 0.001;
constexpr int kMinPointsPerBlock = 4;
constexpr int kBlockSide = 5;

struct ThinCell {
    int32_t count;
    PlaneSounding best;  // x and z relative to the north-west corner
};

// Cell index along one axis, or -1 outside 0 .. n-1 (NaN included).
int64_t CellIndex(double offset, double size, int64_t n) {
    const double v = std::floor(offset / size);
    if (!(v >= 0 && v < double(n))) return -1;
    return int64_t(v);
}

void KeepBest(ThinCell& cell, const PlaneSounding& s, double x, double z) {
    const uint32_t prior = uint32_t(s.Prior), cellPrior = uint32_t(cell.best.Prior);
    if (prior > cellPrior || (prior == cellPrior && s.Depth < cell.best.Depth)) {
        cell.best = {x, z, s.Depth, s.Prior};
        ++cell.count;
    }
}

void RemoveNearNeighbours(ThinCell* cells, int64_t NX, int64_t NZ, double s) {
    for (int64_t r = 1; r + 1 < NX; ++r)
        for (int64_t c = 1; c + 1 < NZ; ++c) {
            ThinCell& cell = cells[r * NZ + c];
            for (int64_t dr = -1; dr <= 1 && cell.count > 0; ++dr)
                for (int64_t dc = -1; dc <= 1 && cell.count > 0; ++dc) {
                    if (dr == 0 && dc == 0) continue;
                    ThinCell& other = cells[(r + dr) * NZ + (c + dc)];
                    if (other.count <= 0) continue;
                    const double d = std::hypot(cell.best.x - other.best.x, cell.best.z - other.best.z);
                    if (!(d < s)) continue;
                    if (uint32_t(cell.best.Prior) < uint32_t(other.best.Prior))
                        cell.count = 0;
                    else
                        other.count = 0;
                }
        }
}

// The library's exports, bound for one interpolation.
struct Library {
    HMODULE module = 0;
    DepthInterpXBlock* x = nullptr;
    double* y = nullptr;
    double* z = nullptr;
    DepthInterpRoutine routine = nullptr;

    // Its code runs in the host's process: only a file no other user can
    // replace is loaded.
    explicit Library(const std::string& path) {
        module = zl::LoadOwnLibrary(path.c_str());
        if (!module) return;
        x = reinterpret_cast<DepthInterpXBlock*>(GetProcAddress(module, MAKEINTRESOURCEA(kDepthInterpOrdinalX)));
        y = reinterpret_cast<double*>(GetProcAddress(module, MAKEINTRESOURCEA(kDepthInterpOrdinalY)));
        z = reinterpret_cast<double*>(GetProcAddress(module, MAKEINTRESOURCEA(kDepthInterpOrdinalZ)));
        routine = reinterpret_cast<DepthInterpRoutine>(
            GetProcAddress(module, MAKEINTRESOURCEA(kDepthInterpOrdinalRoutine)));
    }
    ~Library() {
        if (module) FreeLibrary(module);
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    bool complete() const { return module && x && y && z && routine; }
};

// Eight buckets of at most kBucketCapacity entries.  A bucket that is full
// keeps the nearest entries: it turns into a max-heap on distance and a new
// entry replaces the farthest one when it is strictly nearer.
//
// The entries of a block reach the buckets in array order (add), or, faster,
// in any order (put) as long as no bucket fills: a bucket that never fills
// holds the same entries either way, and ascending index order gives back
// the array order.  Once one fills, which entries it keeps depends on the
// order, so the block is collected again in array order.
class OctantBuckets {
public:
    OctantBuckets() {
        for (auto& b : buckets_) b.reserve(kBucketCapacity);
    }
    void clear() {
        for (auto& b : buckets_) b.clear();
        inArrayOrder_ = true;
    }
    void add(int octant, double d, int32_t index) {
        auto& b = buckets_[octant];
        const auto farther = [](const BucketEntry& l, const BucketEntry& r) { return l.distance < r.distance; };
        if (int(b.size()) < kBucketCapacity) {
            b.push_back({d, index});
            if (int(b.size()) == kBucketCapacity) std::make_heap(b.begin(), b.end(), farther);
            return;
        }
        if (!(d < b.front().distance)) return;
        std::pop_heap(b.begin(), b.end(), farther);
        b.back() = {d, index};
        std::push_heap(b.begin(), b.end(), farther);
    }
    // Like add, in any order; false when the bucket is full, which needs add.
    bool put(int octant, double d, int32_t index) {
        auto& b = buckets_[octant];
        inArrayOrder_ = false;
        if (int(b.size()) + 1 >= kBucketCapacity) return false;
        b.push_back({d, index});
        return true;
    }
    // False after put: the buckets then hold their entries in no set order.
    bool inArrayOrder() const { return inArrayOrder_; }
    int nonEmpty() const {
        int n = 0;
        for (const auto& b : buckets_) n += b.empty() ? 0 : 1;
        return n;
    }
    std::vector<BucketEntry>& operator[](int octant) { return buckets_[octant]; }

private:
    std::vector<BucketEntry> buckets_[8];
    bool inArrayOrder_ = true;
};

// The largest squared radius the search reaches: it doubles from the first
// while below the limit.
double LargestRadius2() {
    double q = kFirstRadius2;
    while (q < kRadiusLimit2) q *= 2;
    return q;
}

// The soundings by position, so that a block's search reads only those that
// can lie within its radius instead of every sounding for every block and
// radius.  Offsets from the north-west corner are in thousandths, computed
// once exactly as the search computes them; square bins hold the indices of
// their soundings in array order.  A search gives the soundings within the
// radius in array order, so the buckets receive exactly what a scan of the
// whole array would give them, in the same order.
class SoundingBins {
public:
    SoundingBins(const AreaFrame& f, int32_t count, const PlaneSounding* soundings, double xEnd, double zEnd) {
        a_.reserve(size_t(std::max(count, 0)));
        b_.reserve(a_.capacity());
        for (int32_t n = 0; n < count; ++n) {
            a_.push_back((soundings[n].x - f.x_nw) / 1000.0);
            b_.push_back((soundings[n].z - f.z_nw) / 1000.0);
        }
        // Block centres lie in [0, xEnd] x [0, zEnd]; no sounding farther than
        // the largest radius from that range is ever found.
        const double reach = std::sqrt(LargestRadius2()) + kBinSide;
        x0_ = -reach;
        z0_ = -reach;
        side_ = std::max({kBinSide, (xEnd + 2 * reach) / kMaxBinsPerAxis, (zEnd + 2 * reach) / kMaxBinsPerAxis});
        nx_ = int64_t((xEnd + 2 * reach) / side_) + 1;
        nz_ = int64_t((zEnd + 2 * reach) / side_) + 1;
        std::vector<int32_t> binOf(a_.size(), -1);
        first_.assign(size_t(nx_ * nz_ + 1), 0);
        for (size_t n = 0; n < a_.size(); ++n) {
            const int64_t i = Bin(a_[n], x0_, nx_), j = Bin(b_[n], z0_, nz_);
            if (i < 0 || j < 0) continue;
            binOf[n] = int32_t(i * nz_ + j);
            ++first_[size_t(binOf[n]) + 1];
        }
        for (size_t k = 1; k < first_.size(); ++k) first_[k] += first_[k - 1];
        indices_.resize(size_t(first_.back()));
        std::vector<int32_t> next(first_.begin(), first_.end() - 1);
        for (size_t n = 0; n < a_.size(); ++n)
            if (binOf[n] >= 0) indices_[size_t(next[size_t(binOf[n])]++)] = int32_t(n);
    }

    // Hands `visit` (squared distance, index, offsets along x and z) each
    // sounding with a squared distance below q from (cx, cz), bin by bin;
    // stops when it answers false and then gives false.
    template <class Visit>
    bool Near(double cx, double cz, double q, Visit&& visit) const {
        // The bins are taken a hair larger than they are (kSlack, far above
        // the rounding of an offset, far below a bin): a sounding within the
        // radius never lies in a bin passed over.  Which bins are read does
        // not change which soundings are visited, nor in which order.
        const double r = std::sqrt(q) + kSlack;
        const int64_t i0 = Bin(cx - r, x0_, nx_, true), i1 = Bin(cx + r, x0_, nx_, true);
        const int64_t j0 = Bin(cz - r, z0_, nz_, true), j1 = Bin(cz + r, z0_, nz_, true);
        // The distance along one axis from the centre to a bin's span.
        const auto gap = [this](double c, double origin, int64_t k) {
            const double low = origin + double(k) * side_ - kSlack, high = origin + double(k + 1) * side_ + kSlack;
            return c < low ? low - c : c > high ? c - high : 0.0;
        };
        for (int64_t i = i0; i <= i1; ++i) {
            const double gi = gap(cx, x0_, i);
            for (int64_t j = j0; j <= j1; ++j) {
                const double gj = gap(cz, z0_, j);
                if (gi * gi + gj * gj >= q) continue;
                const size_t bin = size_t(i * nz_ + j);
                for (int32_t k = first_[bin]; k < first_[bin + 1]; ++k) {
                    const int32_t n = indices_[size_t(k)];
                    const double a = a_[size_t(n)] - cx, b = b_[size_t(n)] - cz;
                    const double d = a * a + b * b;
                    if (d < q && !visit(d, n, a, b)) return false;
                }
            }
        }
        return true;
    }

    // A sounding's offsets from (cx, cz), as Near gives them.
    std::pair<double, double> Offsets(int32_t n, double cx, double cz) const {
        return {a_[size_t(n)] - cx, b_[size_t(n)] - cz};
    }

private:
    static constexpr double kBinSide = 0.02;  // one block of 5 cells of 4 units, in thousandths
    static constexpr double kSlack = 1e-9;
    static constexpr double kMaxBinsPerAxis = 2048;
    // The bin of an offset, or -1 outside (NaN included); `clamp` holds it to the grid instead.
    int64_t Bin(double v, double origin, int64_t n, bool clamp = false) const {
        const double k = std::floor((v - origin) / side_);
        if (clamp) return !(k >= 0) ? 0 : k >= double(n) ? n - 1 : int64_t(k);
        return k >= 0 && k < double(n) ? int64_t(k) : -1;
    }
    std::vector<double> a_, b_;
    double x0_ = 0, z0_ = 0, side_ = kBinSide;
    int64_t nx_ = 1, nz_ = 1;
    std::vector<int32_t> first_, indices_;
};

// Fills the buckets with the soundings within sqrt(q) of (cx, cz).
void Collect(OctantBuckets& buckets, const SoundingBins& bins, double cx, double cz, double q,
             std::vector<BucketEntry>& found) {
    buckets.clear();
    if (bins.Near(cx, cz, q, [&](double d, int32_t n, double a, double b) { return buckets.put(OctantOf(a, b), d, n); }))
        return;
    // A bucket fills: the entries it keeps depend on the order they come in.
    found.clear();
    bins.Near(cx, cz, q, [&](double d, int32_t n, double, double) {
        found.push_back({d, n});
        return true;
    });
    std::sort(found.begin(), found.end(), [](const BucketEntry& l, const BucketEntry& r) { return l.index < r.index; });
    buckets.clear();
    for (const BucketEntry& e : found) {
        const auto [a, b] = bins.Offsets(e.index, cx, cz);
        buckets.add(OctantOf(a, b), e.distance, e.index);
    }
}

// How many entries of a bucket of `count`, nearest first, the library
// receives when `room` more fit: a first few, doubled while the last taken
// is nearer than the dense distance and more remain.
template <class DistanceAt>
size_t TakenCount(size_t count, int room, DistanceAt&& distanceAt) {
    int limit = kFirstTake, taken = 0;
    for (size_t e = 0; e < count && taken < limit && taken < room; ++e) {
        ++taken;
        if (taken == limit && distanceAt(e) < kDenseDistance2 && e + 1 < count) limit *= 2;
    }
    return size_t(taken);
}

// Orders a bucket as the shell sort does from array order, as far as the
// taking reads it, and gives how many entries are taken.  The shell sort is
// not stable: two entries at the same distance may come out in either order.
// The quick way (sorting by distance only the front that is read) is kept
// where no such pair lies among the entries taken or beside the last one.
size_t OrderBucket(std::vector<BucketEntry>& b, bool inArrayOrder, int room) {
    const auto nearer = [](const BucketEntry& l, const BucketEntry& r) { return l.distance < r.distance; };
    const auto distanceAt = [&](size_t e) { return b[e].distance; };
    if (!inArrayOrder) {
        // Entries before `ready` are in their sorted places.
        constexpr size_t kFront = 24;
        size_t ready = b.size();
        if (b.size() > kFront) {
            std::nth_element(b.begin(), b.begin() + std::ptrdiff_t(kFront), b.end(), nearer);
            ready = kFront + 1;
        }
        std::sort(b.begin(), b.begin() + std::ptrdiff_t(std::min(b.size(), kFront)), nearer);
        const auto readyAt = [&](size_t e) {
            if (e >= ready) {
                std::sort(b.begin() + std::ptrdiff_t(ready), b.end(), nearer);
                ready = b.size();
            }
            return b[e].distance;
        };
        const size_t taken = TakenCount(b.size(), room, readyAt);
        bool tie = false;
        for (size_t e = 1; e <= taken && e < b.size() && !tie; ++e) tie = readyAt(e) == b[e - 1].distance;
        if (!tie) return taken;
        std::sort(b.begin(), b.end(), [](const BucketEntry& l, const BucketEntry& r) { return l.index < r.index; });
    }
    SortByDistance(int(b.size()), b.data());
    return TakenCount(b.size(), room, distanceAt);
}

// The points a block hands over: x, z and depth of each, in the order the
// library's elements 1 .. m receive them.
struct BlockPoints {
    std::vector<double> xzd;
    int count() const { return int(xzd.size() / 3); }
};

// Takes the points of the buckets, at most what the library's arrays hold.
void TakePoints(OctantBuckets& buckets, const AreaFrame& f, const PlaneSounding* soundings, BlockPoints& out) {
    out.xzd.clear();
    int m = 0;
    for (int octant = 0; octant < 8; ++octant) {
        auto& b = buckets[octant];
        const size_t taken = OrderBucket(b, buckets.inArrayOrder(), kDepthInterpMaxPoints - m);
        for (size_t e = 0; e < taken; ++e) {
            const PlaneSounding& s = soundings[b[e].index];
            ++m;
            out.xzd.push_back((s.x - f.x_nw) / 1000.0);
            out.xzd.push_back((s.z - f.z_nw) / 1000.0);
            // A copy: the record is packed, and push_back takes a reference.
            out.xzd.push_back(double(s.Depth));
        }
    }
}

// The soundings of the block at (bx, bz): its radius grows until enough
// octants hold data or it reaches its limit.
void BlockSoundings(const SoundingBins& bins, const AreaFrame& f, const PlaneSounding* soundings, int64_t bx,
                    int64_t bz, OctantBuckets& buckets, std::vector<BucketEntry>& found, BlockPoints& out) {
    const double sk = f.cellSize / 1000.0;
    const double cx = (kBlockSide * bx + 2.5) * sk, cz = (kBlockSide * bz + 2.5) * sk;
    double q = kFirstRadius2;
    buckets.clear();
    Collect(buckets, bins, cx, cz, q, found);
    while (buckets.nonEmpty() < kOctantsWanted && q < kRadiusLimit2) {
        buckets.clear();
        q *= 2;
        Collect(buckets, bins, cx, cz, q, found);
    }
    TakePoints(buckets, f, soundings, out);
}

// The blocks' searches are independent: a few threads run them, a batch of
// blocks at a time (the batch bounds the memory held), each thread with its
// own buckets.  The library gets the blocks in their order from this thread
// alone, as one thread would hand them over, each part as soon as its
// searches are done, while later parts are still being searched.
constexpr unsigned kMostThreads = 4;
constexpr int64_t kBlocksPerPart = 32;
constexpr int64_t kBlocksAtOnce = 4096;

void HandOverBlocks(const AreaFrame& f, int32_t count, const PlaneSounding* soundings, Library& lib,
                    const std::string& workFile) {
    const double sk = f.cellSize / 1000.0;
    const int64_t lastX = LastBlockIndex(f.x_se - f.x_nw, f.cellSize);
    const int64_t lastZ = LastBlockIndex(f.z_se - f.z_nw, f.cellSize);
    if (lastX < 0 || lastZ < 0) return;
    const SoundingBins bins(f, count, soundings, (kBlockSide * lastX + 2.5) * sk, (kBlockSide * lastZ + 2.5) * sk);
    const unsigned threads = zl::UsableProcessors(kMostThreads);
    struct Room {
        OctantBuckets buckets;
        std::vector<BucketEntry> found;
    };
    std::vector<Room> rooms(threads);
    // Blocks in hand-over order: bx after bx, bz within each.
    const int64_t perRow = lastZ + 1, total = (lastX + 1) * perRow;
    std::vector<BlockPoints> points(size_t(std::min(total, kBlocksAtOnce)));
    for (int64_t first = 0; first < total; first += kBlocksAtOnce) {
        const int64_t n = std::min(kBlocksAtOnce, total - first);
        const auto search = [&](size_t part, unsigned worker) {
            Room& room = rooms[worker];
            const int64_t end = std::min(n, (int64_t(part) + 1) * kBlocksPerPart);
            for (int64_t b = int64_t(part) * kBlocksPerPart; b < end; ++b)
                BlockSoundings(bins, f, soundings, (first + b) / perRow, (first + b) % perRow, room.buckets,
                               room.found, points[size_t(b)]);
        };
        const auto handOver = [&](size_t part) {
            const int64_t end = std::min(n, (int64_t(part) + 1) * kBlocksPerPart);
            for (int64_t b = int64_t(part) * kBlocksPerPart; b < end; ++b) {
                const BlockPoints& block = points[size_t(b)];
                const int m = block.count();
                if (m < kMinPointsPerBlock) continue;
                for (int k = 0; k < m; ++k) {
                    lib.x->X[k + 1] = block.xzd[size_t(3 * k)];
                    lib.y[k + 1] = block.xzd[size_t(3 * k + 1)];
                    lib.z[k + 1] = block.xzd[size_t(3 * k + 2)];
                }
                const int64_t bx = (first + b) / perRow, bz = (first + b) % perRow;
                double* P = lib.x->Params;
                P[kDipPointCount] = m;
                P[kDipFirstCellX] = double(kBlockSide * bx);
                P[kDipFirstCellZ] = double(kBlockSide * bz);
                P[kDipReserved3] = 0.0;
                P[kDipReserved4] = 0.0;
                P[kDipCellSize] = sk;
                P[kDipCellsX] = kBlockSide;
                P[kDipCellsZ] = kBlockSide;
                lib.routine(workFile.c_str());
            }
        };
        zl::RunPartsInOrder(size_t((n + kBlocksPerPart - 1) / kBlocksPerPart), threads, search, handOver);
    }
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// The next blank-separated field of `rest`.
std::string_view TakeField(std::string_view& rest) {
    while (!rest.empty() && IsSpace(rest.front())) rest.remove_prefix(1);
    size_t end = 0;
    while (end < rest.size() && !IsSpace(rest[end])) ++end;
    const std::string_view field = rest.substr(0, end);
    rest.remove_prefix(end);
    return field;
}

// A whole decimal number in 32 bits (as the library writes it); no overflow.
bool TakeInteger(std::string_view& rest, int64_t& value) {
    const std::string_view field = TakeField(rest);
    int32_t v = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), v);
    if (field.empty() || error != std::errc() || end != field.data() + field.size()) return false;
    value = v;
    return true;
}

// A plain decimal ("-12.345678", as the library writes depths): no sign but
// a leading minus, no exponent, nothing after the digits.
bool PlainDecimal(std::string_view field) {
    size_t k = !field.empty() && field.front() == '-' ? 1 : 0;
    const size_t digits = k;
    while (k < field.size() && field[k] >= '0' && field[k] <= '9') ++k;
    if (k == digits) return false;
    if (k < field.size() && field[k] == '.') ++k;
    while (k < field.size() && field[k] >= '0' && field[k] <= '9') ++k;
    return k == field.size();
}

// A plain decimal of at most 15 digits, its value exactly n / 10^f with n
// below 2^53 and 10^f a double too: one division, rounded to nearest as
// every reading of the decimal is.  False for any other field.
bool ShortPlainDecimal(std::string_view field, double& value) {
    constexpr double kPowers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const bool negative = !field.empty() && field.front() == '-';
    size_t k = negative ? 1 : 0;
    uint64_t n = 0;
    int digits = 0, fraction = -1;
    for (; k < field.size(); ++k) {
        const char c = field[k];
        if (c >= '0' && c <= '9') {
            n = n * 10 + uint64_t(c - '0');
            ++digits;
            if (fraction >= 0) ++fraction;
        } else if (c == '.' && fraction < 0 && digits > 0) {
            fraction = 0;
        } else {
            return false;
        }
    }
    if (digits == 0 || digits > 15) return false;
    const double v = double(n) / kPowers[std::max(fraction, 0)];
    value = negative ? -v : v;
    return true;
}

// A finite depth; what follows it on the line is not read (the line format
// ends with it).  Plain decimals, nearly every line, are read without a copy:
// both ways give the nearest double, and a decimal of a work line's length
// can neither overflow nor underflow.
bool TakeDepth(std::string_view& rest, double& value) {
    const std::string_view plain = TakeField(rest);
    if (ShortPlainDecimal(plain, value)) return true;
    if (PlainDecimal(plain)) {
        const auto [end, error] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
        if (error == std::errc() && end == plain.data() + plain.size()) return std::isfinite(value);
    }
    const std::string field(plain);
    if (field.empty()) return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtod(field.c_str(), &end);
    return end != field.c_str() && errno != ERANGE && std::isfinite(value);
}

// A line in the library's own form, "i j k d.dddddd": three whole numbers of
// up to nine digits, one space after each, and a depth of an optional minus,
// up to nine whole digits and six decimals, ending the line.  Read in one
// pass to what the general reading gives for it (the depth as
// ShortPlainDecimal reads it: its digits over a million); false for any other
// line, which goes the general way.
bool TakeLibraryLine(std::string_view line, int64_t index[3], double& depth) {
    const char* at = line.data();
    const char* const end = at + line.size();
    const auto digit = [](char c) { return static_cast<unsigned>(c - '0') < 10; };
    for (int f = 0; f < 3; ++f) {
        const char* const first = at;
        int64_t v = 0;
        for (; at < end && digit(*at); ++at) {
            if (at - first == 9) return false;  // ten digits: no number of this form
            v = v * 10 + (*at - '0');
        }
        if (at == first || at == end || *at != ' ') return false;
        index[f] = v;
        ++at;
    }
    const bool negative = at < end && *at == '-';
    if (negative) ++at;
    const char* const whole = at;
    uint64_t n = 0;
    while (at < end && digit(*at)) n = n * 10 + uint64_t(*at++ - '0');
    if (at == whole || at - whole > 9 || end - at != 7 || *at != '.') return false;
    for (++at; at < end; ++at) {
        if (!digit(*at)) return false;
        n = n * 10 + uint64_t(*at - '0');
    }
    const double v = double(n) / 1e6;
    depth = negative ? -v : v;
    return true;
}

// Hands each line of the file to `onLine` until it answers false or the file
// ends; lines longer than a work line can be are passed over.  False when a
// read fails.
template <class OnLine>
bool ReadWorkLines(HANDLE file, OnLine&& onLine) {
    std::vector<char> chunk(kWorkReadChunk);
    std::string line;  // the start of a line that goes on in the next chunk
    bool tooLong = false;
    for (;;) {
        DWORD got = 0;
        // A stop the user asked for ends the reading between two chunks: the
        // grid is then not read, as after a failed read.
        if (zl::InterruptRequested()) return false;
        if (!ReadFile(file, chunk.data(), DWORD(chunk.size()), &got, nullptr)) return false;
        if (got == 0) break;
        const char* at = chunk.data();
        const char* const end = at + got;
        while (at < end) {
            const char* const newline = static_cast<const char*>(std::memchr(at, '\n', size_t(end - at)));
            const size_t length = size_t((newline ? newline : end) - at);
            if (newline && line.empty() && !tooLong) {
                // A whole line within the chunk: no copy.
                const bool more = length > kWorkLineLimit || onLine(std::string_view(at, length));
                if (!more) return true;
                at = newline + 1;
                continue;
            }
            if (!tooLong && line.size() + length <= kWorkLineLimit) line.append(at, length);
            else tooLong = true;
            if (!newline) break;
            const bool more = tooLong || onLine(std::string_view(line));
            line.clear();
            tooLong = false;
            if (!more) return true;
            at = newline + 1;
        }
    }
    if (!line.empty() && !tooLong) onLine(std::string_view(line));
    return true;
}

}  // namespace

int64_t LastBlockIndex(double extent, double cellSize) {
    const double cells = std::trunc(extent / cellSize);
    if (!(cells >= 0)) return -1;  // negative or NaN extent: no block
    if (cells > double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max() / kBlockSide;
    return int64_t(cells) / kBlockSide;
}

int OctantOf(double a, double b) {
    if (a > 0 && b >= 0) return a >= b ? 0 : 1;
    if (a <= 0 && b >= 0) return -a <= b ? 2 : 3;
    if (a <= 0) return -b < -a ? 4 : 5;
    return -b >= a ? 6 : 7;
}

void SortByDistance(int count, BucketEntry* entries) {
    int gap = count;
    for (;;) {
        gap = gap > 2 ? (gap - 1) / 2 : gap / 2;
        if (gap < 1) break;
        for (int i = gap; i < count; ++i) {
            const BucketEntry moving = entries[i];
            int j = i;
            while (j >= gap && entries[j - gap].distance > moving.distance) {
                entries[j] = entries[j - gap];
                j -= gap;
            }
            entries[j] = moving;
        }
    }
}

int ThinSoundings(const AreaFrame& f, int32_t count, PlaneSounding* soundings) {
    const double g = f.cellSize * kThinningFactor;
    const double nx = std::trunc((f.x_se - f.x_nw) / g), nz = std::trunc((f.z_se - f.z_nw) / g);
    if (!(nx > 0 && nz > 0) || nx * nz > double(kMaxThinningCells)) return 0;
    const int64_t NX = int64_t(nx), NZ = int64_t(nz);
    // The cells come from the thread's last thinning; only the NX x NZ are read.
    thread_local ScratchBuffer room;
    auto* cells = static_cast<ThinCell*>(room.Get((NX + 10) * (NZ + 10), sizeof(ThinCell)));
    if (!cells) return 0;
    for (int64_t c = 0; c < NX * NZ; ++c) cells[c] = ThinCell{0, {0, 0, 1e10, 0}};
    for (int32_t n = 0; n < count; ++n) {
        const PlaneSounding s = soundings[n];
        const int64_t r = CellIndex(s.x - f.x_nw, g, NX), c = CellIndex(s.z - f.z_nw, g, NZ);
        if (r < 0 || c < 0) continue;
        KeepBest(cells[r * NZ + c], s, s.x - f.x_nw, s.z - f.z_nw);
    }
    RemoveNearNeighbours(cells, NX, NZ, f.cellSize);
    int kept = 0;
    for (int64_t c = 0; c < NX * NZ; ++c) {
        if (cells[c].count <= 0) continue;
        PlaneSounding s = cells[c].best;
        s.x += f.x_nw;
        s.z += f.z_nw;
        soundings[kept++] = s;
    }
    room.Release();
    return kept;
}

bool ParseWorkLine(std::string_view line, const AreaFrame& f, int64_t maxI, int64_t maxJ, GridRecord& out) {
    int64_t index[3];
    double depth = 0;
    if (!TakeLibraryLine(line, index, depth)) {
        for (int64_t& v : index)
            if (!TakeInteger(line, v)) return false;
        if (!TakeDepth(line, depth)) return false;
    }
    const int64_t i = index[0], j = index[1], k = index[2];
    if (i < 0 || j < 0 || i > maxI || j > maxJ || (k != 1 && k != 2)) return false;
    out.i = int16_t(i);
    out.j = int16_t(j);
    out.kind = int16_t(k - 1);
    out.x = f.x_nw + (2.0 * double(i) + double(k) - 1) * f.cellSize / 2;
    out.z = f.z_nw + (2.0 * double(j) + double(k) - 1) * f.cellSize / 2;
    out.depth = depth;
    return true;
}

int64_t ReadWorkFile(const std::string& path, const AreaFrame& f, int64_t maxI, int64_t maxJ, int64_t capacity,
                     GridRecord* buffer, WorkFileProblem* problem) {
    WorkFileProblem ignored;
    WorkFileProblem& result = problem ? *problem : ignored;
    result = WorkFileProblem::None;
    if (capacity <= 0) return 0;
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, 0);
    if (file == INVALID_HANDLE_VALUE) {
        result = WorkFileProblem::Unreadable;
        return 0;
    }
    LARGE_INTEGER size{};
    int64_t stored = 0;
    if (!GetFileSizeEx(file, &size)) {
        result = WorkFileProblem::Unreadable;
    } else if (uint64_t(size.QuadPart) > uint64_t(capacity) * (kWorkLineLimit + 1)) {
        result = WorkFileProblem::TooLarge;
    } else {
        const bool read = ReadWorkLines(file, [&](std::string_view line) {
            if (ParseWorkLine(line, f, maxI, maxJ, buffer[stored])) ++stored;
            return stored < capacity;
        });
        if (!read) {
            // A grid read in part would show holes as flat sea floor.
            result = WorkFileProblem::Unreadable;
            stored = 0;
        }
    }
    CloseHandle(file);
    return stored;
}

int InterpolateDepthGrid(const AreaFrame& f, int32_t count, const PlaneSounding* soundings, int64_t capacity,
                         GridRecord* buffer, const std::string& workFile, const std::string& libraryPath) {
    Library lib(libraryPath);
    if (!lib.complete()) return 0;
    HandOverBlocks(f, count, soundings, lib, workFile);
    lib.x->Params[kDipPointCount] = 0.0;
    lib.routine(workFile.c_str());
    // Indices the block layout can name; anything else in the file is not ours.
    const int64_t lastX = LastBlockIndex(f.x_se - f.x_nw, f.cellSize);
    const int64_t lastZ = LastBlockIndex(f.z_se - f.z_nw, f.cellSize);
    const int64_t maxI = std::min<int64_t>(kBlockSide * (lastX + 1), std::numeric_limits<int16_t>::max());
    const int64_t maxJ = std::min<int64_t>(kBlockSide * (lastZ + 1), std::numeric_limits<int16_t>::max());
    return int(ReadWorkFile(workFile, f, maxI, maxJ, capacity, buffer));
}

}  // namespace view3d
