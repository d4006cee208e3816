// The post-draw phase across threads (built apart: it runs under TSan too).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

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
    // A host whose depth query fails: 0, and no lock is left held, whether
    // or not the host still calls ZL_GPPostExit; the pass runs without a query.
    zl::faults::Arm("presenthost.depthquery", 0);
    EXPECT_EQ(ZL_GPPostInit(nullptr, &h.context, nullptr), 0);
    std::thread([] {
        HostContext ctx{};
        EXPECT_EQ(ZL_GPPostInit(nullptr, &ctx, nullptr), 1);
        ZL_GPPostExit();
    }).join();
    auto wreck = fake::Make(159);
    auto p = fake::Point();
    EXPECT_EQ(ZL_GPPostDraw(nullptr, h.renderer.get(), nullptr, wreck.get(), p.get(), &h.context, nullptr, 1), 0);
    EXPECT_EQ(ZL_GPPostExit(), 1);
    std::thread([] {
        HostContext ctx{};
        EXPECT_EQ(ZL_GPPostInit(nullptr, &ctx, nullptr), 1);
        ZL_GPPostExit();
    }).join();
}

}  // namespace
