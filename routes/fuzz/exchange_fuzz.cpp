// Fuzzes the reading of a route exchange file: any bytes as the file, one
// section read and looked up the way an import does.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "RouteExchange.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = "/tmp/exchange_fuzz_" + std::to_string(::getpid()) + ".ini";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    routes::ExchangeSection s;
    if (s.load(path, "R") != S_OK) return 0;
    for (int n = 1; n <= 3; ++n) {
        const std::string k = std::to_string(n);
        (void)s.integer("Speed" + k, 50);
        (void)s.real("Lat" + k);
        (void)s.text("Name" + k);
        (void)s.nonEmpty("CPLat" + k);
    }
    (void)s.integer("Ellipsoid", 0);
    return 0;
}
