// The text import's line reader on arbitrary lines, and a round trip of
// what it accepts through the export's line format.
#include <string>

#include "TextExchange.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    const std::string line(reinterpret_cast<const char*>(data), size);
    journal::TextRecord r;
    if (journal::ParseTextLine(line, &r)) {
        std::string again = journal::FormatTextLine(r);
        again.pop_back();
        journal::TextRecord back;
        journal::ParseTextLine(again, &back);
    }
    double d;
    journal::ParseTextDate(line, &d);
    return 0;
}
