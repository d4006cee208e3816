// Tile decoder: the edge cases of each run kind, and random encodings of
// every kind checked against a straightforward reference decoder.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "rasterdb/TileDecoder.h"

using namespace rasterdb;

namespace {

// Reference: a pixel at a time, written for clarity.
HRESULT Reference(const std::vector<uint8_t>& s, std::vector<uint8_t>& out, const std::vector<LookupEntry>& t) {
    size_t pos = 0, at = 0;
    auto put = [&](int c) {
        if (pos < 16384) out[pos++] = uint8_t(c);
    };
    auto count = [&](int* n) {
        if (at >= s.size()) return false;
        int b = s[at++];
        if (b >= 128) {
            *n = 257 - b;
            return true;
        }
        if (at >= s.size()) return false;
        *n = b * 256 + s[at++];
        return true;
    };
    while (pos < 16384) {
        if (at >= s.size()) return E_ABORT;
        int c = s[at++];
        if (c >= int(t.size())) return E_ACCESSDENIED;
        const LookupEntry& e = t[size_t(c)];
        int n = 0;
        switch (e.kind) {
        case 1: for (int i = 0; i < e.count; ++i) put(e.colour1); break;
        case 2: if (!count(&n)) return E_ABORT; for (int i = 0; i < n; ++i) put(e.colour1); break;
        case 3: put(e.colour1); put(e.colour2); break;
        case 4: for (int i = 0; i < e.count; ++i) put(e.colour1); put(e.colour2); break;
        case 5: if (!count(&n)) return E_ABORT; for (int i = 0; i < n; ++i) put(e.colour1); put(e.colour2); break;
        case 6: put(e.colour1); put(e.colour2); put(e.colour3); break;
        case 7: {
            if (at >= s.size()) return E_ABORT;
            int r = s[at++];
            for (; r > 0 && pos >= 128 && pos + 128 <= 16384; --r)
                for (int i = 0; i < 128; ++i, ++pos) out[pos] = out[pos - 128];
            break;
        }
        default: break;
        }
    }
    return S_OK;
}

struct Tile {
    std::vector<uint8_t> px = std::vector<uint8_t>(16384, 0xEE);
};

HRESULT Decode(const std::vector<uint8_t>& s, const std::vector<LookupEntry>& t, Tile& tile) {
    return DecodeTile(s.data(), int(s.size()), tile.px.data(), t.data(), int(t.size()));
}

TEST(TileDecoder, RunKindsAndClipping) {
    const std::vector<LookupEntry> t = {
        {1, 3, 0, 0, 16384}, {1, 4, 0, 0, 20000}, {2, 5, 0, 0, 0}, {4, 6, 7, 0, 16383}, {7, 0, 0, 0, 0},
        {1, 8, 0, 0, 128},   {1, 9, 0, 0, 100},   {0, 0, 0, 0, 0}, {1, 2, 0, 0, 0}, {1, 1, 0, 0, 16383}};
    Tile a;
    EXPECT_EQ(Decode({0}, t, a), S_OK);
    EXPECT_EQ(a.px[0], 3);
    EXPECT_EQ(a.px[16383], 3);
    Tile b;
    EXPECT_EQ(Decode({1}, t, b), S_OK);
    EXPECT_EQ(b.px[16383], 4);
    // Stream counts: 0x80 -> 129, 0xFF -> 2, 0x01 0x00 -> 256, 0x00 0x00 -> 0.
    struct CountCase {
        std::vector<uint8_t> bytes;
        int run;
    } counts[] = {{{2, 0x80}, 129}, {{2, 0xFF}, 2}, {{2, 0x01, 0x00}, 256}, {{2, 0x00, 0x00}, 0}};
    for (const auto& c : counts) {
        Tile x;
        std::vector<uint8_t> s = c.bytes;
        EXPECT_EQ(Decode(s, t, x), E_ABORT);
        int n = 0;
        while (n < 16384 && x.px[size_t(n)] == 5) ++n;
        EXPECT_EQ(n, c.run);
    }
    // Kind 7 at position 0 copies nothing; at 128 with 127 repeats fills the tile.
    Tile r;
    EXPECT_EQ(Decode({4, 3, 5, 4, 127}, t, r), S_OK);
    for (int y = 0; y < 128; ++y) EXPECT_EQ(r.px[size_t(y * 128 + 5)], 8);
    // Kind 4 at 16383 writes one pixel of colour 1 and stops.
    Tile k4;
    EXPECT_EQ(Decode({9, 3, 0}, t, k4), S_OK);
    EXPECT_EQ(k4.px[16382], 1);
    EXPECT_EQ(k4.px[16383], 6);
    std::vector<uint8_t> s = {3};
    Tile k4b;
    // A run of 16383 then, as the output is not full, the single pixel of colour 7.
    EXPECT_EQ(Decode(s, t, k4b), S_OK);
    EXPECT_EQ(k4b.px[16382], 6);
    EXPECT_EQ(k4b.px[16383], 7);
    // A code equal to the table's count; an empty stream; a truncated stream keeps its pixels.
    Tile e;
    EXPECT_EQ(Decode({uint8_t(t.size())}, t, e), E_ACCESSDENIED);
    const uint8_t none = 0;
    EXPECT_EQ(DecodeTile(&none, 0, e.px.data(), t.data(), int(t.size())), E_ABORT);  // an empty stream
    Tile h;
    EXPECT_EQ(Decode({6}, t, h), E_ABORT);
    EXPECT_EQ(h.px[99], 9);
    EXPECT_EQ(h.px[100], 0xEE);
    // Kind 0 is skipped; a kind-1 run of 0 writes nothing.
    Tile z;
    EXPECT_EQ(Decode({7, 8, 0}, t, z), S_OK);
    EXPECT_EQ(z.px[0], 3);
    EXPECT_EQ(DecodeTile(nullptr, 1, z.px.data(), t.data(), 1), E_POINTER);
    EXPECT_EQ(DecodeTile(nullptr, 0, z.px.data(), t.data(), 1), E_POINTER);  // a missing stream, however long
    EXPECT_EQ(DecodeTile(s.data(), 1, nullptr, t.data(), 1), E_POINTER);
    EXPECT_EQ(DecodeTile(s.data(), 1, z.px.data(), nullptr, 1), E_POINTER);
}

TEST(TileDecoder, RandomEncodingsMatchTheReference) {
    std::mt19937 rng(1234);
    for (int round = 0; round < 400; ++round) {
        std::vector<LookupEntry> t(size_t(1 + rng() % 40));
        for (auto& e : t) {
            e.kind = uint8_t(rng() % 9);
            e.colour1 = uint8_t(rng());
            e.colour2 = uint8_t(rng());
            e.colour3 = uint8_t(rng());
            e.count = uint16_t(rng() % 3 == 0 ? rng() % 20000 : rng() % 300);
        }
        std::vector<uint8_t> s(size_t(rng() % 600));
        for (auto& b : s) b = uint8_t(rng() % (t.size() + 2));
        if (!s.empty() && rng() % 2) s.back() = uint8_t(rng());
        Tile mine, ref;
        const HRESULT hr = Decode(s, t, mine);
        EXPECT_EQ(hr, Reference(s, ref.px, t)) << "round " << round;
        EXPECT_EQ(mine.px, ref.px) << "round " << round;
    }
}

}  // namespace
