// Frame conversion over frames with damaged counts and sizes: the first 168
// bytes are the header as the library would fill it, the rest is the spoke
// data it points to (its stated byte size kept within what is there, as
// the library's own memory would be).  Counts, bearings, classes, cell
// lengths and the adjustments come from the input.
#include <cstdint>
#include <cstring>
#include <vector>

#include "FrameConversion.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < sizeof(FrameHeader) + 8) return 0;
    FrameHeader h;
    std::memcpy(&h, data, sizeof h);
    double adjust[2];
    std::memcpy(adjust, data + sizeof h, 8);
    std::vector<BYTE> spokes(data + sizeof h + 8, data + size);
    h.spokes = spokes.empty() ? nullptr : spokes.data();
    if (h.spokeBytes > spokes.size()) h.spokeBytes = DWORD(spokes.size());
    radar::ConversionInput in;
    in.latitude = (data[0] % 181) - 90.0;
    in.longitude = (data[1] % 361) - 180.0;
    in.course = data[2];
    in.adjustment = float(adjust[0]);
    in.adjustmentRange = (data[3] % 200) / 10.0 - 10.0;
    in.offsetX = (data[4] % 20) - 9.5;
    static radar::FrameResults results;
    const long long cells = radar::CountFrameCells(h);
    const radar::FrameOutcome outcome = results.Convert(h, in);
    if (cells < 0 && h.sweepSize != 0 && outcome == radar::FrameOutcome::Converted) __builtin_trap();
    std::lock_guard<std::mutex> l(results.Lock());
    if (results.Display().cells.size() != results.Display().classes.size()) __builtin_trap();
    return 0;
}
