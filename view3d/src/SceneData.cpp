// Scene record, point-run lists and their copies.
#include "SceneData.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "platform/faults.h"

namespace view3d {

namespace {

// Refuses negative counts, a zero size, and any count whose byte total would overflow size_t.
bool CountFits(int64_t count, size_t size) {
    return count >= 0 && size > 0 && uint64_t(count) <= std::numeric_limits<size_t>::max() / size;
}

template <class T>
T* CopyArray(const T* source, int64_t count) {
    // A null result means either nothing to copy or a failed allocation; callers check the source
    // count to tell these apart.
    if (!source || count <= 0) return nullptr;
    // The copy comes from malloc, so it is released with std::free.
    T* copy = static_cast<T*>(AllocRaw(count, sizeof(T)));
    if (copy) std::memcpy(copy, source, size_t(count) * sizeof(T));
    return copy;
}

}  // namespace

void* AllocZeroed(int64_t count, size_t size) {
    if (count == 0 || !CountFits(count, size)) return nullptr;
    // The named fault check lets a test make this allocation fail on demand.
    if (zl::faults::Check("bathyscope.alloc")) return nullptr;
    return std::calloc(size_t(count), size);
}

void* AllocRaw(int64_t count, size_t size) {
    if (count == 0 || !CountFits(count, size)) return nullptr;
    if (zl::faults::Check("bathyscope.alloc")) return nullptr;
    return std::malloc(size_t(count) * size);
}

namespace {

// At most this much of the arrays given back is kept: a scene of the usual
// size fits; a larger one's arrays are freed.
constexpr size_t kKeptArrayBytes = size_t(16) << 20;

// The kept arrays with their sizes.  Never destroyed: a scene freed while
// the process ends still finds it.
struct KeptArrays {
    std::mutex lock;
    // Each kept array with its byte size; bytes is their total and stays at or below
    // kKeptArrayBytes.
    std::vector<std::pair<void*, size_t>> arrays;
    size_t bytes = 0;
};
KeptArrays& Kept() {
    static KeptArrays* const kept = new KeptArrays;
    return *kept;
}

// Only an array of exactly the asked byte size is reused, and the first one found is taken out of
// the list.
void* TakeKept(size_t bytes) {
    KeptArrays& k = Kept();
    std::lock_guard guard(k.lock);
    for (size_t a = 0; a < k.arrays.size(); ++a)
        if (k.arrays[a].second == bytes) {
            void* const array = k.arrays[a].first;
            k.arrays.erase(k.arrays.begin() + std::ptrdiff_t(a));
            k.bytes -= bytes;
            return array;
        }
    return nullptr;
}

}  // namespace

void* AllocSceneArray(int64_t count, size_t size, bool zeroed) {
    if (count == 0 || !CountFits(count, size)) return nullptr;
    if (zl::faults::Check("bathyscope.alloc")) return nullptr;
    const size_t bytes = size_t(count) * size;
    if (void* const kept = TakeKept(bytes)) {
        // A reused array holds an earlier scene's data, so a zeroed request has to be cleared by
        // hand.
        if (zeroed) std::memset(kept, 0, bytes);
        return kept;
    }
    // zeroed asks for calloc; otherwise the memory is left uninitialised.
    return zeroed ? std::calloc(size_t(count), size) : std::malloc(bytes);
}

// count and size must be the ones the array was allocated with, since its byte size decides
// whether it is kept and which later request reuses it.
void FreeSceneArray(void* array, int64_t count, size_t size) {
    if (!array) return;
    if (count > 0 && CountFits(count, size)) {
        const size_t bytes = size_t(count) * size;
        KeptArrays& k = Kept();
        std::lock_guard guard(k.lock);
        // Written as a subtraction because bytes never exceeds the limit, so the sum cannot
        // overflow. With 10 MiB kept, a 7 MiB array does not fit in the 6 MiB left and is freed.
        if (bytes <= kKeptArrayBytes - k.bytes) {
            try {
                k.arrays.emplace_back(array, bytes);
                k.bytes += bytes;
                return;
            } catch (const std::bad_alloc&) {
                // Not kept: freed below.
            }
        }
    }
    std::free(array);
}

void ReleaseKeptSceneArrays() {
    KeptArrays& k = Kept();
    std::lock_guard guard(k.lock);
    // Every kept array is freed and the list gives back its own storage too.
    for (const auto& [array, bytes] : k.arrays) std::free(array);
    k.arrays.clear();
    k.arrays.shrink_to_fit();
    k.bytes = 0;
}

namespace {
// What a scratch buffer keeps between uses: a scene of the usual size (a few
// hundred thousand grid records) fits; the rare larger one gives its room back.
constexpr size_t kScratchKeptBytes = size_t(32) << 20;
}  // namespace

// The buffer only grows: a smaller request reuses the larger block. Growing discards the old
// contents, and a failed malloc leaves the buffer empty and returns null.
void* ScratchBuffer::Get(int64_t count, size_t size) {
    if (count == 0 || !CountFits(count, size)) return nullptr;
    if (zl::faults::Check("bathyscope.alloc")) return nullptr;
    const size_t bytes = size_t(count) * size;
    if (bytes > bytes_) {
        std::free(data_);
        data_ = std::malloc(bytes);
        bytes_ = data_ ? bytes : 0;
    }
    return data_;
}

void ScratchBuffer::Release() {
    // Up to kScratchKeptBytes stays for the next Get; a larger buffer is freed.
    if (bytes_ <= kScratchKeptBytes) return;
    std::free(data_);
    data_ = nullptr;
    bytes_ = 0;
}

// counts and tags hold one entry per run; points is one array that all runs share, in order.
int PolyListInit(int32_t pointCapacity, int32_t runCapacity, PolyList& list) {
    list = PolyList{};
    if (pointCapacity < 0 || runCapacity < 0) return 1;
    list.pointCapacity = pointCapacity;
    list.runCapacity = runCapacity;
    bool ok = true;
    if (runCapacity > 0) {
        list.counts = static_cast<int32_t*>(AllocRaw(runCapacity, sizeof(int32_t)));
        // tags is only requested when counts was obtained, so a failure leaves no partly built
        // pair behind.
        list.tags = list.counts ? static_cast<int32_t*>(AllocRaw(runCapacity, sizeof(int32_t))) : nullptr;
        ok = list.counts && list.tags;
    }
    if (ok && pointCapacity > 0) {
        list.points = static_cast<ScenePoint*>(AllocRaw(pointCapacity, sizeof(ScenePoint)));
        ok = list.points != nullptr;
    }
    if (!ok) {
        PolyListFree(list);
        return 1;
    }
    return 0;
}

int PolyListBegin(PolyList& list, int32_t tag, int32_t n, const ScenePoint* points) {
    if (n < 0 || (n > 0 && !points)) return 1;
    // The sums are done in int64_t so that a count near the int32_t maximum cannot wrap past the
    // capacity check.
    if (int64_t(list.pointsUsed) + n > list.pointCapacity || int64_t(list.runsUsed) + 1 > list.runCapacity) return 1;
    if (n > 0) std::memcpy(list.points + list.pointsUsed, points, sizeof(ScenePoint) * size_t(n));
    list.counts[list.runsUsed] = n;
    list.tags[list.runsUsed] = tag;
    ++list.runsUsed;
    list.pointsUsed += n;
    return 0;
}

int PolyListAppend(PolyList& list, int32_t n, const ScenePoint* points) {
    // Adds points to the last run begun, so PolyListBegin must have been called first.
    if (list.runsUsed == 0 || n < 0 || (n > 0 && !points)) return 1;
    if (int64_t(list.pointsUsed) + n > list.pointCapacity) return 1;
    if (n > 0) std::memcpy(list.points + list.pointsUsed, points, sizeof(ScenePoint) * size_t(n));
    list.counts[list.runsUsed - 1] += n;
    list.pointsUsed += n;
    return 0;
}

// std::free accepts null, so a zeroed or half-built list can also be freed; the reset leaves the
// list empty for reuse.
void PolyListFree(PolyList& list) {
    std::free(list.counts);
    std::free(list.tags);
    std::free(list.points);
    list = PolyList{};
}

int PolyListCopy(const PolyList* source, PolyList* destination) {
    if (!source || !destination) return 1;
    *destination = *source;
    destination->counts = CopyArray(source->counts, source->runsUsed);
    destination->tags = CopyArray(source->tags, source->runsUsed);
    destination->points = CopyArray(source->points, source->pointsUsed);
    // A null copy counts as a failure only when the source actually had runs or points to copy.
    const bool ok = (source->runsUsed <= 0 || (destination->counts && destination->tags)) &&
                    (source->pointsUsed <= 0 || destination->points);
    if (!ok) {
        std::free(destination->counts);
        std::free(destination->tags);
        std::free(destination->points);
        destination->counts = destination->tags = nullptr;
        destination->points = nullptr;
        return 1;
    }
    return 0;
}

int SceneDataFree(SceneData& record) {
    // The sizes must match those the arrays were allocated with: amcol 3 by amrow 2 gives 6 cells,
    // 12 nodes, and 18 and 36 normal values, three per entry.
    const int64_t cells = int64_t(record.amcol) * record.amrow;
    const int64_t nodes = int64_t(record.amcol + 1) * (record.amrow + 1);
    FreeSceneArray(record.cellHeights, cells, sizeof(HeightEntry));
    FreeSceneArray(record.nodeHeights, nodes, sizeof(HeightEntry));
    FreeSceneArray(record.cellNormals, cells * 3, sizeof(double));
    FreeSceneArray(record.nodeNormals, nodes * 3, sizeof(double));
    std::free(record.coastNormals);
    PolyListFree(record.landAreas);
    PolyListFree(record.coastLines);
    // Zeroing the record means a second free finds only null pointers and zero sizes.
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    return 0;
}

int SceneDataCopy(const SceneData* source, SceneData* destination) {
    if (!source || !destination) return 1;
    // The raw copy brings the sizes and scalars; every pointer is overwritten below, so
    // destination never shares an array with source.
    std::memcpy(static_cast<void*>(destination), source, sizeof *destination);
    SceneData& d = *destination;
    const int64_t cells = int64_t(source->amcol) * source->amrow;
    const int64_t nodes = int64_t(source->amcol + 1) * (source->amrow + 1);
    d.cellHeights = CopyArray(source->cellHeights, cells);
    d.cellNormals = CopyArray(source->cellNormals, cells * 3);
    d.nodeHeights = CopyArray(source->nodeHeights, nodes);
    d.nodeNormals = CopyArray(source->nodeNormals, nodes * 3);
    d.landAreas = PolyList{};
    d.coastLines = PolyList{};
    d.coastNormals = nullptr;
    // A list that could not be copied fails the whole copy: a scene must
    // never be installed with runs whose points are missing.
    const bool listsOk = PolyListCopy(&source->landAreas, &d.landAreas) == 0 &&
                         PolyListCopy(&source->coastLines, &d.coastLines) == 0;
    // Coast normals are three values per coast point, so they are copied only once the coast list
    // has been copied and its point count is known.
    if (listsOk) d.coastNormals = CopyArray(source->coastNormals, int64_t(d.coastLines.pointsUsed) * 3);
    // A source array that is absent is not a failure; one that exists but could not be copied
    // fails the whole copy.
    const bool ok = listsOk && (cells <= 0 || !source->cellHeights || (d.cellHeights && d.cellNormals)) &&
                    (nodes <= 0 || !source->nodeHeights || (d.nodeHeights && d.nodeNormals)) &&
                    (d.coastLines.pointsUsed <= 0 || !source->coastNormals || d.coastNormals);
    if (!ok) {
        SceneDataFree(d);
        return 1;
    }
    return 0;
}

}  // namespace view3d
