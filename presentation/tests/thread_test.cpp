// The post-draw phase across threads (built apart: it runs under TSan too).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "fake_engine.h"

namespace {

TEST(Frame, PostDrawPhaseBelongsToOneThread) {
    fake::Harness h;
    h.UseHost();
    EXPECT_EQ(ZL_GPPostInit(nullptr, &h.context, nullptr), 1);
    // A stray exit from another thread frees nothing and does not unlock.
    std::thread([] { EXPECT_EQ(ZL_GPPostExit(), 1); }).join();
    bool taken = false;
    std::thread t([&] {
        presenthost::Recorder rec;
        HostContext ctx{};
        taken = ZL_GPPostInit(nullptr, &ctx, nullptr) == 1;
        ZL_GPPostExit();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(taken);
    EXPECT_EQ(ZL_GPPostExit(), 1);
    t.join();
    EXPECT_TRUE(taken);
    // A host whose depth query fails: 0, and the phase still holds the lock
    // until ZL_GPPostExit; the pass runs without a query meanwhile.
    zl::faults::Arm("presenthost.depthquery", 0);
    EXPECT_EQ(ZL_GPPostInit(nullptr, &h.context, nullptr), 0);
    bool second = false;
    std::thread other([&] {
        HostContext ctx{};
        second = ZL_GPPostInit(nullptr, &ctx, nullptr) == 1;
        ZL_GPPostExit();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(second);
    auto wreck = fake::Make(159);
    auto p = fake::Point();
    EXPECT_EQ(ZL_GPPostDraw(nullptr, h.renderer.get(), nullptr, wreck.get(), p.get(), &h.context, nullptr, 1), 0);
    EXPECT_EQ(ZL_GPPostExit(), 1);
    other.join();
    EXPECT_TRUE(second);
}

// Phases of several threads, with and without a depth query, never overlap:
// each phase sees only its own contour from init to exit.
TEST(Frame, PostDrawPhasesOfSeveralThreadsNeverInterleave) {
    std::atomic<int> inPhase{0}, overlaps{0};
    auto run = [&](bool withQuery) {
        fake::Harness h;
        if (withQuery) h.UseHost();
        else h.host = presenthost::PresentationHost::MakeObject(&h.recorder, h.renderer.get(), nullptr);
        h.context.Host = h.host.get();
        for (int i = 0; i < 200; ++i) {
            ZL_GPPostInit(nullptr, &h.context, nullptr);
            if (inPhase.fetch_add(1) != 0) overlaps.fetch_add(1);
            std::this_thread::yield();
            inPhase.fetch_sub(1);
            ZL_GPPostExit();
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) threads.emplace_back(run, t % 2 == 0);
    for (auto& t : threads) t.join();
    EXPECT_EQ(overlaps.load(), 0);
}

}  // namespace
