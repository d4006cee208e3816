// Window sizes a user puts a 3D view through over a long session, each
// drawn in turn: maximised and restored, dragged between very wide and
// very tall, random sizes, one huge frame followed by ordinary ones.  The
// memory tests and the memory benchmark walk the same sequences.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace view3d::testing {

struct ResizeSequence {
    std::string name;
    std::vector<std::pair<int, int>> frames;  // window width x height in pixels, one Draw each
    // The window size whose frames alone need what a view may hold at the
    // sequence's end (the widest and tallest of its last frames, or the
    // last frame's own where those are far apart).
    std::pair<int, int> steady;
};

inline std::vector<ResizeSequence> ResizeSequences() {
    std::vector<ResizeSequence> all;
    ResizeSequence maximise{"maximise and restore, 20 times", {}, {1920, 1080}};
    for (int cycle = 0; cycle < 20; ++cycle) {
        maximise.frames.push_back({1920, 1080});
        for (int frame = 0; frame < 4; ++frame) maximise.frames.push_back({800, 600});
    }
    all.push_back(maximise);
    ResizeSequence alternating{"1920 x 300 and 300 x 1080 in turn, 160 frames", {}, {1920, 1080}};
    for (int frame = 0; frame < 160; ++frame)
        alternating.frames.push_back(frame % 2 ? std::pair{300, 1080} : std::pair{1920, 300});
    all.push_back(alternating);
    ResizeSequence extreme{"6000 x 800 and 800 x 6000 in turn, 40 frames", {}, {800, 6000}};
    for (int frame = 0; frame < 40; ++frame)
        extreme.frames.push_back(frame % 2 ? std::pair{800, 6000} : std::pair{6000, 800});
    all.push_back(extreme);
    ResizeSequence random{"300 random sizes up to 1920 x 1200", {}, {1920, 1200}};
    uint32_t seed = 77;
    const auto next = [&seed](int below) {
        seed = seed * 1664525u + 1013904223u;
        return int((seed >> 8) % uint32_t(below));
    };
    for (int frame = 0; frame < 300; ++frame) random.frames.push_back({64 + next(1920 - 64), 64 + next(1200 - 64)});
    all.push_back(random);
    ResizeSequence huge{"one 8000 x 8000 frame, then 30 of 800 x 600", {{8000, 8000}}, {800, 600}};
    for (int frame = 0; frame < 30; ++frame) huge.frames.push_back({800, 600});
    all.push_back(huge);
    return all;
}

}  // namespace view3d::testing
