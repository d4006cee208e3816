// RunParts: every part once, whatever the threads; UsableProcessors follows
// the affinity.
#include "platform/parallel.h"
#include "testsupport/one_processor.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <cstddef>
#include <vector>

namespace {

TEST(Parallel, EveryPartRunsOnceAndIsSeenAfterTheCall) {
    struct Case {
        size_t parts;
        unsigned threads;
    };
    for (const Case c : {Case{0, 4}, Case{1, 4}, Case{3, 1}, Case{5, 0}, Case{7, 16}, Case{2000, 4}}) {
        // Plain counters: a part's writes must be visible once RunParts returns.
        std::vector<int> runs(c.parts, 0);
        zl::RunParts(c.parts, c.threads, [&](size_t part) { ++runs[part]; });
        for (size_t p = 0; p < c.parts; ++p)
            EXPECT_EQ(runs[p], 1) << "part " << p << " of " << c.parts << " on " << c.threads << " threads";
    }
}

TEST(Parallel, UsableProcessorsFollowTheAffinity) {
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    const unsigned all = unsigned(CPU_COUNT(&before));
    EXPECT_EQ(zl::UsableProcessors(1000), all);
    EXPECT_EQ(zl::UsableProcessors(1), 1u);
    EXPECT_EQ(zl::UsableProcessors(0), 1u);
    // Held to one processor (this thread only), one is usable.
    {
        const testsupport::OneProcessor one;
        ASSERT_TRUE(one.held());
        EXPECT_EQ(zl::UsableProcessors(4), 1u);
    }
    EXPECT_EQ(zl::UsableProcessors(1000), all);
}

}  // namespace
