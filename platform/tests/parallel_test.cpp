// RunParts: every part once, whatever the threads; UsableProcessors follows
// the affinity.
#include "platform/parallel.h"
#include "testsupport/one_processor.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace {

struct PartsAndThreads {
    size_t parts;
    unsigned threads;
};
constexpr PartsAndThreads kPartsAndThreads[] = {{0, 4}, {1, 4}, {3, 1}, {5, 0}, {7, 16}, {2000, 4}};

TEST(Parallel, EveryPartRunsOnceAndIsSeenAfterTheCall) {
    for (const PartsAndThreads c : kPartsAndThreads) {
        // Plain counters: a part's writes must be visible once RunParts returns.
        std::vector<int> runs(c.parts, 0);
        zl::RunParts(c.parts, c.threads, [&](size_t part) { ++runs[part]; });
        for (size_t p = 0; p < c.parts; ++p)
            EXPECT_EQ(runs[p], 1) << "part " << p << " of " << c.parts << " on " << c.threads << " threads";
    }
}

// A worker's number stays with one thread: parts that name it never overlap,
// so a per-worker room needs no lock.
TEST(Parallel, AWorkerNumberBelongsToOneThreadAtATime) {
    for (const unsigned threads : {0u, 1u, 3u, 4u}) {
        const unsigned workers = threads > 0 ? threads : 1;
        std::vector<std::atomic<int>> busy(workers);
        std::vector<std::thread::id> owner(workers);
        std::atomic<int> overlaps{0}, strangers{0}, outside{0};
        std::vector<unsigned> workerOf(500, ~0u);
        zl::RunParts(workerOf.size(), threads, [&](size_t part, unsigned worker) {
            if (worker >= workers) {
                ++outside;
                return;
            }
            if (busy[worker].fetch_add(1) != 0) ++overlaps;
            if (owner[worker] == std::thread::id()) owner[worker] = std::this_thread::get_id();
            if (owner[worker] != std::this_thread::get_id()) ++strangers;
            workerOf[part] = worker;
            busy[worker].fetch_sub(1);
        });
        EXPECT_EQ(outside.load(), 0) << threads;
        EXPECT_EQ(overlaps.load(), 0) << threads;
        EXPECT_EQ(strangers.load(), 0) << threads;
        for (const unsigned w : workerOf) EXPECT_LT(w, workers) << threads;
    }
}

// Every part is taken once, in order, on the calling thread, after its work
// (whose writes the take sees).
TEST(Parallel, InOrderTakesEachPartAfterItsWorkOnTheCaller) {
    for (const PartsAndThreads c : kPartsAndThreads) {
        std::vector<int> worked(c.parts, 0);
        std::vector<size_t> taken;
        bool elsewhere = false;
        const std::thread::id caller = std::this_thread::get_id();
        zl::RunPartsInOrder(
            c.parts, c.threads, [&](size_t part) { worked[part] = int(part) + 1; },
            [&](size_t part) {
                elsewhere = elsewhere || std::this_thread::get_id() != caller;
                EXPECT_EQ(worked[part], int(part) + 1) << "part " << part << " taken before its work";
                taken.push_back(part);
            });
        EXPECT_FALSE(elsewhere);
        ASSERT_EQ(taken.size(), c.parts) << c.threads;
        for (size_t p = 0; p < c.parts; ++p) EXPECT_EQ(taken[p], p);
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
