// The depth library's work file as outside input, read back into grid
// records and assembled into a scene as a build would.  The first four
// bytes choose the reading: bit 0 of the first picks raw text (0) or
// records (1), then the largest i and j and the capacity; the rest is the
// file's text, or records (32-bit i and j, 8-bit k, a double depth) written
// in the library's own line format, so that most lines pass the syntax and
// reach the range checks and the assembly.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "Datums.h"
#include "DepthGrid.h"
#include "SurfaceAssembly.h"
#include "interfaces/depthinterp.h"

namespace {

constexpr size_t kControlBytes = 4;
constexpr size_t kRecordBytes = 17;

std::string RecordsAsText(const uint8_t* data, size_t size) {
    std::string text;
    char line[512];  // a double as %lf takes up to 317 characters
    for (; size >= kRecordBytes; data += kRecordBytes, size -= kRecordBytes) {
        int32_t i, j;
        double depth;
        std::memcpy(&i, data, 4);
        std::memcpy(&j, data + 4, 4);
        std::memcpy(&depth, data + 9, 8);
        const int n = std::snprintf(line, sizeof line, kDepthInterpLineFormat, i, j, int(data[8]), depth);
        if (n > 0) text.append(line, std::min(size_t(n), sizeof line - 1)).push_back('\n');
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kControlBytes) return 0;
    const bool records = data[0] & 1;
    const int64_t maxI = data[1], maxJ = data[2], capacity = data[3] + 1;
    const std::string text = records ? RecordsAsText(data + kControlBytes, size - kControlBytes)
                                     : std::string(reinterpret_cast<const char*>(data + kControlBytes), size - kControlBytes);
    static const std::string path = "/tmp/view3d-fuzz-" + std::to_string(getpid()) + ".txt";
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    const view3d::AreaFrame frame{0, 0.0, 4.0 * double(maxI + 1), 0.0, 4.0 * double(maxJ + 1),
                                  view3d::kBaseCellSize, 50.0, 50000.0};
    std::vector<view3d::GridRecord> buffer(static_cast<size_t>(capacity));
    const int64_t n = view3d::ReadWorkFile(path, frame, maxI, maxJ, capacity, buffer.data());
    if (n < 0 || n > capacity) __builtin_trap();
    for (int64_t r = 0; r < n; ++r) {
        const view3d::GridRecord& g = buffer[size_t(r)];
        if (g.i < 0 || g.i > maxI || g.j < 0 || g.j > maxJ || (g.kind != 0 && g.kind != 1) || !std::isfinite(g.depth))
            __builtin_trap();
    }
    static view3d::ProjectionRecord projection = [] {
        view3d::ProjectionRecord p{};
        view3d::InitProjection(0.9, 0.17, 0.9, 50000.0, 1.0, "W84", 0, 0, p);
        return p;
    }();
    view3d::PolyList land{};
    view3d::SceneData scene{};
    const view3d::SceneRect area{frame.x_nw, frame.z_nw, frame.x_se, frame.z_se};
    if (view3d::AssembleSurface(n, buffer.data(), land, area, frame.cellSize, projection, scene) == 0)
        view3d::SceneDataFree(scene);
    return 0;
}
