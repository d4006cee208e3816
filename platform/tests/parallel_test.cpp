// RunParts: every part once, whatever the threads; UsableProcessors follows
// the affinity.
#include "platform/parallel.h"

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
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &before)) {
            CPU_SET(cpu, &one);
            break;
        }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(zl::UsableProcessors(4), 1u);
    ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
}

}  // namespace
