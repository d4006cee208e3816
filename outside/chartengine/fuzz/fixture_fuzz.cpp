// Fuzz target: the chart engine's fixture reader on arbitrary text, and
// every object it accepts projected and read back, so that any value the
// reader lets through is also safe for the object views.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "readers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string error;
    auto ds = chartengine::ReadFixture(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz", &error);
    if (!ds) return 0;
    for (const chartengine::Feature& f : ds->features) {
        for (const auto& p : f.parts)
            for (const auto& c : p.chains) (void)c.points.size();
        for (size_t s : f.slaves) (void)ds->features.at(s).classCode;
    }
    return 0;
}
