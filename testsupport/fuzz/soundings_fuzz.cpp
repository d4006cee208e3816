// The soundings file of the host's 3D road as outside input: any text is
// read or refused with a reason, and a file that is read gives soundings
// inside the limits and an area that holds them.
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "testsupport/soundings_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    testsupport::ChartDepths d;
    std::string why;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (!testsupport::ParseSoundings(text, d, why)) {
        // A refused text names its line, or says that it is no text at all.
        if ((why.rfind("line ", 0) != 0 && why.rfind("it is no text", 0) != 0) || !d.soundings.empty())
            __builtin_trap();
        return 0;
    }
    const double limit = testsupport::kLatitudeLimit * M_PI / 180;
    for (const auto& s : d.soundings) {
        const double lat = s.Crd.lat, lon = s.Crd.lon, depth = s.Depth;
        if (!(std::fabs(lat) < limit) || !(std::fabs(lon) <= M_PI) || !std::isfinite(depth)) __builtin_trap();
        if (lat > d.area.nw.lat || lat < d.area.se.lat || lon < d.area.nw.lon || lon > d.area.se.lon) __builtin_trap();
    }
    testsupport::SceneInputProblem(d);
    return 0;
}
