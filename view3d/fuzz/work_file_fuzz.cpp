// The depth library's work file as outside input: any bytes, read back into
// grid records within the capacity and index limits.
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "DepthGrid.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = "/tmp/view3d-fuzz-" + std::to_string(getpid()) + ".txt";
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    const view3d::AreaFrame frame{0, 0.0, 100.0, 0.0, 100.0, view3d::kBaseCellSize, 50.0, 50000.0};
    view3d::GridRecord records[64];
    view3d::ReadWorkFile(path, frame, 30, 30, 64, records);
    return 0;
}
