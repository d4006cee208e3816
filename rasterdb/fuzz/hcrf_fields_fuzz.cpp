// Fuzz target: the field parsers and the separator search on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "rasterdb/HcrfFields.h"
#include "rasterdb/TileDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace rasterdb;
    // The vector gives the parsers a buffer of exactly `size` bytes, and `p` points into it for
    // every call below.
    const std::vector<char> buf(data, data + size);
    const char* p = buf.data();
    // Field widths are capped at 64 bytes, so each parser is called once for every width from 1 to
    // min(size, 64); for example, size 10 tries widths 1 to 10.
    const int n = int(size > 64 ? 64 : size);
    double d;
    int32_t i;
    uint32_t u, v;
    uint8_t a, b;
    for (int w = 1; w <= n; ++w) {
        ParseIntField(p, w, &i);
        ParseRealField(p, w, &d);
        ParseCoordField(p, w, &d);
        ParseHexField(p, w, &u);
        ParseCodeField(p, w);
        ParseNumberInId(p, w);
        ParseProductType(p, w);
    }
    // These parsers take fixed widths of 8, 9 and 6 bytes, so the guard needs at least 9 bytes to
    // keep the widest read inside the buffer.
    if (size >= 9) {
        ParseDateField(p, 8, &d);
        ParseNtoMField(p, 9, &u, &v);
        ParseDigitPair(p, 6, &a, &b);
    }
    FindSectionEnd(p, int64_t(size));
    Crc32(p, size);
    // The decoder: a lookup table from the first bytes, the rest as the stream.
    if (size > 1) {
        // The first byte chooses 0 to 39 table entries, and each entry is filled from the next 6
        // input bytes. Filling stops at the first entry with fewer than 6 bytes left, so later
        // entries keep their value-initialised contents.
        const size_t entries = data[0] % 40;
        std::vector<LookupEntry> table(entries);
        size_t at = 1;
        for (auto& e : table) {
            if (at + 6 > size) break;
            std::memcpy(&e, data + at, 6);
            // Kind is reduced to the range 0 to 8.
            e.kind = uint8_t(e.kind % 9);
            at += 6;
        }
        std::vector<uint8_t> px(16384);
        // The stream is whatever follows the last byte copied into the table, and it may be empty
        // when the table used all the input.
        DecodeTile(data + at, int(size - at), px.data(), table.data(), int(table.size()));
    }
    return 0;
}
