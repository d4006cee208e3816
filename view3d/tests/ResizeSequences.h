// Window sizes a user puts a 3D view through over a long session, each
// drawn in turn: maximised and restored, dragged between very wide and
// very tall, random sizes, one huge frame followed by ordinary ones, a
// corner dragged outward a few pixels a frame, a large window made small
// for a while and large again.  The
// memory tests and the memory benchmark walk the same sequences: the
// benchmark at full length, the tests shortened (fewer frames, a smaller
// huge one) to keep their cost small, each still far past what the view
// needs if it keeps what a size change leaves.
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

enum class Length { Full, Brief };

inline std::vector<ResizeSequence> ResizeSequences(Length length = Length::Full) {
    const bool full = length == Length::Full;
    std::vector<ResizeSequence> all;
    const int cycles = full ? 20 : 10;
    ResizeSequence maximise{"maximise and restore, " + std::to_string(cycles) + " times", {}, {1920, 1080}};
    for (int cycle = 0; cycle < cycles; ++cycle) {
        maximise.frames.push_back({1920, 1080});
        for (int frame = 0; frame < 4; ++frame) maximise.frames.push_back({800, 600});
    }
    all.push_back(maximise);
    const int turns = full ? 160 : 60;
    ResizeSequence alternating{"1920 x 300 and 300 x 1080 in turn, " + std::to_string(turns) + " frames", {},
                               {1920, 1080}};
    for (int frame = 0; frame < turns; ++frame)
        alternating.frames.push_back(frame % 2 ? std::pair{300, 1080} : std::pair{1920, 300});
    all.push_back(alternating);
    const int extremes = full ? 40 : 8;
    ResizeSequence extreme{"6000 x 800 and 800 x 6000 in turn, " + std::to_string(extremes) + " frames", {},
                           {800, 6000}};
    for (int frame = 0; frame < extremes; ++frame)
        extreme.frames.push_back(frame % 2 ? std::pair{800, 6000} : std::pair{6000, 800});
    all.push_back(extreme);
    const int sizes = full ? 300 : 120;
    ResizeSequence random{std::to_string(sizes) + " random sizes up to 1920 x 1200", {}, {1920, 1200}};
    uint32_t seed = 77;
    const auto next = [&seed](int below) {
        seed = seed * 1664525u + 1013904223u;
        return int((seed >> 8) % uint32_t(below));
    };
    for (int frame = 0; frame < sizes; ++frame) random.frames.push_back({64 + next(1920 - 64), 64 + next(1200 - 64)});
    all.push_back(random);
    const int side = full ? 8000 : 4000, after = full ? 30 : 16;
    ResizeSequence huge{"one " + std::to_string(side) + " x " + std::to_string(side) + " frame, then " +
                            std::to_string(after) + " of 800 x 600",
                        {{side, side}},
                        {800, 600}};
    for (int frame = 0; frame < after; ++frame) huge.frames.push_back({800, 600});
    all.push_back(huge);
    // The window's corner dragged from 800 x 600 to 1030 x 773, a frame at
    // each step, then left there.
    const int step = full ? 10 : 23, rest = full ? 10 : 4;
    ResizeSequence drag{"corner dragged from 800 to 1030 wide, " + std::to_string(step) + " px a frame", {},
                        {1030, 773}};
    for (int width = 800; width < 1030; width += step) drag.frames.push_back({width, 600 + (width - 800) * 3 / 4});
    for (int frame = 0; frame < rest; ++frame) drag.frames.push_back({1030, 773});
    all.push_back(drag);
    const int rounds = full ? 6 : 2;
    ResizeSequence largeSmall{"two of 1920 x 1080, then ten of 800 x 600, " + std::to_string(rounds) + " times",
                              {},
                              {1920, 1080}};
    for (int round = 0; round < rounds; ++round) {
        for (int frame = 0; frame < 2; ++frame) largeSmall.frames.push_back({1920, 1080});
        for (int frame = 0; frame < 10; ++frame) largeSmall.frames.push_back({800, 600});
    }
    all.push_back(largeSmall);
    return all;
}

}  // namespace view3d::testing
