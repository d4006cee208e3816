// Tile decoder.  Runs are block fills clipped to the room left; row
// repeats are 128-byte block copies from the pixels just written.
#include "rasterdb/TileDecoder.h"

#include <cstring>

namespace rasterdb {

namespace {
// A run length from the stream: b < 0x80 starts a 15-bit big-endian
// length, b >= 0x80 gives 257 - b.  False when the stream runs out.
inline bool StreamCount(const uint8_t* s, int n, int* at, int* count) {
    if (*at >= n) return false;
    const int b = s[(*at)++];
    if (b >= 0x80) {
        *count = 257 - b;
        return true;
    }
    if (*at >= n) return false;
    *count = (b << 8) | s[(*at)++];
    return true;
}
}  // namespace

HRESULT DecodeTile(const uint8_t* stream, int streamLength, uint8_t* output, const LookupEntry* table,
                   int tableCount) {
    if (!stream || !output || !table) return E_POINTER;
    if (streamLength < 0) streamLength = 0;
    int pos = 0, at = 0;
    auto run = [&](int colour, int count) {
        const int room = kTilePixels - pos;
        if (count > room) count = room;
        if (count > 0) {
            std::memset(output + pos, colour, size_t(count));
            pos += count;
        }
    };
    auto pixel = [&](int colour) {
        if (pos < kTilePixels) output[pos++] = uint8_t(colour);
    };
    while (pos < kTilePixels) {
        if (at >= streamLength) return E_ABORT;
        const int c = stream[at++];
        if (c >= tableCount) return E_ACCESSDENIED;
        const LookupEntry& e = table[c];
        int n = 0;
        switch (e.kind) {
        case 1:
            run(e.colour1, e.count);
            break;
        case 2:
            if (!StreamCount(stream, streamLength, &at, &n)) return E_ABORT;
            run(e.colour1, n);
            break;
        case 3:
            pixel(e.colour1);
            pixel(e.colour2);
            break;
        case 4:
            run(e.colour1, e.count);
            pixel(e.colour2);
            break;
        case 5:
            if (!StreamCount(stream, streamLength, &at, &n)) return E_ABORT;
            run(e.colour1, n);
            pixel(e.colour2);
            break;
        case 6:
            pixel(e.colour1);
            pixel(e.colour2);
            pixel(e.colour3);
            break;
        case 7: {
            if (at >= streamLength) return E_ABORT;
            int r = stream[at++];
            while (r-- > 0 && pos >= kTileSide && pos + kTileSide <= kTilePixels) {
                std::memcpy(output + pos, output + pos - kTileSide, kTileSide);
                pos += kTileSide;
            }
            break;
        }
        default:
            break;
        }
    }
    return S_OK;
}

}  // namespace rasterdb
