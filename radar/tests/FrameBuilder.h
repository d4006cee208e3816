// Builds radar frames byte by byte, as the library lays them out.
#pragma once

#include <cstring>
#include <vector>

#include "interfaces/echoapi.h"

namespace radar_test {

struct FrameBuilder {
    std::vector<BYTE> bytes;
    FrameHeader header{};
    FrameBuilder(LONG spokesPerRevolution, LONG sweepSize, double cellLength, double range = 1852.0) {
        header.spokesPerRevolution = spokesPerRevolution;
        header.sweepSize = sweepSize;
        header.cellLength = cellLength;
        header.range = range;
    }
    // A spoke at `bearing` (4096ths) with cells {index, class}.
    FrameBuilder& Spoke(LONG bearing, std::initializer_list<std::pair<int, int>> cells) {
        const SpokeHeader sh{LONG(cells.size()), bearing};
        Append(&sh, sizeof sh);
        for (const auto& c : cells) {
            const EchoCell cell{WORD(c.first), BYTE(c.second), 0};
            Append(&cell, sizeof cell);
        }
        ++header.spokeCount;
        return *this;
    }
    void Append(const void* p, size_t n) {
        const size_t at = bytes.size();
        bytes.resize(at + n);
        std::memcpy(bytes.data() + at, p, n);
    }
    // The header pointing at the bytes (valid while the builder lives unchanged).
    FrameHeader Header() {
        FrameHeader h = header;
        h.spokeBytes = DWORD(bytes.size());
        h.spokes = bytes.data();
        return h;
    }
};

}  // namespace radar_test
