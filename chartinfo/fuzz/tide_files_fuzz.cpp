// Fuzz target of the tide file reader: the input is cut into the three
// files of a folder (two 16-bit lengths, then the port index, the position
// index and the port data), which is opened and every port loaded and
// predicted for a day.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tide_engine.h"

namespace {

const std::string& Folder() {
    static const std::string folder = [] {
        char tmpl[] = "/tmp/tide-fuzz-XXXXXX";
        const char* made = mkdtemp(tmpl);
        if (!made) std::abort();
        return std::string(made);
    }();
    return folder;
}

void Write(const std::string& name, const std::uint8_t* data, std::size_t size) {
    FILE* f = std::fopen((Folder() + "/" + name).c_str(), "wb");
    if (!f) std::abort();
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    std::size_t numSize = data[0] | (data[1] << 8), crdSize = data[2] | (data[3] << 8);
    data += 4;
    size -= 4;
    numSize = std::min(numSize, size);
    crdSize = std::min(crdSize, size - numSize);
    Write("td_num.ntx", data, numSize);
    Write("td_crd.ntx", data + numSize, crdSize);
    Write("td_pnt.dat", data + numSize + crdSize, size - numSize - crdSize);

    chartinfo::TideFiles files;
    if (files.Open(Folder()) != 0) return 0;
    chartinfo::TideEngine engine(files);
    for (int i = 0; i < files.PortCount() && i < 64; ++i) {
        chartinfo::TideIndexRecord r{};
        files.PortRecord(i, &r);
        chartinfo::TidePortHeader h{};
        std::vector<float> heights;
        std::int16_t sun[8];
        engine.PredictTideDay(r, &h, {2024, 3, 1}, 1.0, &heights, sun);
    }
    return 0;
}
