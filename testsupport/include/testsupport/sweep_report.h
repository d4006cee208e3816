// The summary line of a store's failure sweep and kills, for a test run
// under GoogleTest:
//
//   testsupport::SweepReport report("error log cut");
//   const auto steps = testsupport::SweepFailures("files.*", hr, setup, op, [&](int step) {
//       report.Step(step, [&] { EXPECT_TRUE(Whole()) << step; });
//   });
//   report.KillAt("files.*", steps.count, 12, setup, op, [&](int step) { EXPECT_TRUE(Whole()) << step; });
//   report.Print(steps.count);
//
// A step counts as failing when its checks add a failure to the running
// test (a step failing with several errors counts once), so the same line
// shows what an older writer broke and what the current one keeps.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <utility>

#include "testsupport/fault_sweep.h"

namespace testsupport {

class SweepReport {
public:
    explicit SweepReport(std::string operation) : operation_(std::move(operation)) {}

    template <class Checks>
    void Step(int step, Checks&& checks) {
        if (Broke(checks)) failing_.insert(step);
    }
    template <class Checks>
    void Kill(int step, Checks&& checks) {
        ++kills_;
        if (Broke(checks)) killsFailing_.insert(step);
    }
    // The operation killed in a child at up to `most` of its `count` steps
    // (spread evenly, the first and last among them), each after `setup`;
    // `check(step)` then reads the store as the next process would.  The
    // child must have been killed there: one that finished or ended
    // otherwise fails the step.
    template <class Setup, class Op, class Checks>
    void KillAt(const std::string& point, int count, int most, Setup&& setup, const Op& op, Checks&& check) {
        for (int step : SampleSteps(count, most)) {
            setup();
            const ChildEnd end = KillChildAt(point, step, op);
            Kill(step, [&] {
                EXPECT_EQ(int(end), int(ChildEnd::kKilled)) << "the child was not killed at step " << step;
                check(step);
            });
        }
    }
    // "SWEEP <operation> steps N failing N [kills N failing N]"
    void Print(int steps) const {
        std::printf("SWEEP %-34s steps %4d failing %4d", operation_.c_str(), steps, int(failing_.size()));
        if (kills_ > 0) std::printf("   kills %3d failing %3d", kills_, int(killsFailing_.size()));
        std::printf("\n");
        std::fflush(stdout);
    }

private:
    template <class Checks>
    static bool Broke(Checks& checks) {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        const ::testing::TestResult* result = test ? test->result() : nullptr;
        const int before = result ? result->total_part_count() : 0;
        checks();
        return result && result->total_part_count() > before;
    }

    std::string operation_;
    std::set<int> failing_, killsFailing_;
    int kills_ = 0;
};

}  // namespace testsupport
