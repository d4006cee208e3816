// Holds the calling thread to the first processor it may run on while the
// object lives, and gives it its processors back after: a piece of work run
// meanwhile finds one usable processor, as on a machine with one.
#pragma once

#include <sched.h>

namespace testsupport {

class OneProcessor {
public:
    OneProcessor() {
        held_ = sched_getaffinity(0, sizeof before_, &before_) == 0;
        if (!held_) return;
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &before_)) {
                CPU_SET(cpu, &one);
                break;
            }
        held_ = sched_setaffinity(0, sizeof one, &one) == 0;
    }
    ~OneProcessor() {
        if (held_) sched_setaffinity(0, sizeof before_, &before_);
    }
    OneProcessor(const OneProcessor&) = delete;
    OneProcessor& operator=(const OneProcessor&) = delete;

    // Whether the thread is held to one processor.
    bool held() const { return held_; }

private:
    cpu_set_t before_;
    bool held_ = false;
};

}  // namespace testsupport
