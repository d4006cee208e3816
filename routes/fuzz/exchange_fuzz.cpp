// Fuzzes the reading of a route exchange file: any bytes as the file, its
// section "R" read and every point's keys looked up the way an import does
// (waypoints up to the first one without both coordinates, then the
// critical points), after the coordinate check an import makes first, and
// the file's section names listed.  Both reads start from a buffer of a few
// bytes, so that inputs of fuzzing size reach what a big route reaches: a
// list that fills the buffer, to the byte and to one byte short, read again
// into a bigger one.  The kept corpus starts from the files the exporter
// writes.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "RouteExchange.h"
#include "platform/oleauto.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = "/tmp/exchange_fuzz_" + std::to_string(::getpid()) + ".ini";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    // A few bytes: larger than the two a list needs, smaller than any route.
    constexpr size_t kFirstBuffer = 7;
    VARIANT names;
    VariantInit(&names);
    (void)routes::ListExchangeSections(path, &names, kFirstBuffer);
    VariantClear(&names);
    routes::ExchangeSection s;
    if (s.load(path, "R", kFirstBuffer) != S_OK) return 0;
    if (!routes::ExchangeCoordinatesValid(s)) return 0;
    // A bound keeps a run on inputs that are mostly numbered keys short.
    constexpr int kMaxPoints = 4096;
    for (const char* prefix : {"", "CP"}) {
        const std::string p = prefix;
        for (int n = 1; n <= kMaxPoints; ++n) {
            const std::string k = std::to_string(n);
            if (!s.nonEmpty(p + "Lat" + k) || !s.nonEmpty(p + "Lon" + k)) break;
            (void)s.real(p + "Lat" + k);
            (void)s.real(p + "Lon" + k);
            (void)s.text(p + "Name" + k);
            for (const char* key : {"Speed", "Pass", "Rturn", "Dev", "StopDuration", "RhumbLine", "SpeedLimit"})
                (void)s.integer(key + k, 50);
            (void)s.real("DOT" + k);
        }
    }
    (void)s.integer("Ellipsoid", 0);
    (void)s.real("Departure");
    (void)s.text("FromPort");
    return 0;
}
