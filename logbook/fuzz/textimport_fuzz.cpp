// The text import's line reader on arbitrary lines, and a round trip of
// what it accepts through the export's line format.
#include <string>

#include "logbook/TextExchange.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    const std::string line(reinterpret_cast<const char*>(data), size);
    logbook::TextRecord r;
    if (logbook::ParseTextLine(line, &r)) {
        std::string again = logbook::FormatTextLine(r);
        again.pop_back();
        logbook::TextRecord back;
        logbook::ParseTextLine(again, &back);
    }
    double d;
    logbook::ParseTextDate(line, &d);
    return 0;
}
