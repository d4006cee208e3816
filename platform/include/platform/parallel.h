// Independent parts of one piece of work on a few threads.
//
// The threads are started for the one call and all joined before it
// returns: nothing runs on after it, whether the work succeeded or not, and
// a library that uses it may be unloaded right after.  Starting a thread
// costs tens of microseconds, so a part should be worth far more than that
// divided by its share.  The parts are handed out in increasing order, one at
// a time, so a thread that shares its processor with another process simply
// takes fewer of them.  What a part writes is seen by the caller once the
// call has returned.
#pragma once

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/interrupt.h"

namespace zl {

// The processors this process may run on (its affinity, not the machine's:
// threads sharing one processor only take turns), held to 1 .. most.
inline unsigned UsableProcessors(unsigned most) {
    cpu_set_t allowed;
    const unsigned count = sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? unsigned(CPU_COUNT(&allowed)) : 1u;
    return std::clamp(count, 1u, std::max(most, 1u));
}

// Calls work(part) once for each part in [0, parts), on the calling thread
// and up to threads - 1 others, and the calling thread calls take(part) for
// every part in increasing order, each once work for it has returned (take
// sees what work wrote); while the next part to take is not done, it works
// on parts itself as long as some are left, and then waits for it.  Returns
// when every call has returned.  A thread that cannot be started leaves its
// share to the others.  Neither work nor take may throw, and parts must not
// depend on each other.  For results that one thread must use in order (a
// library that is called from one thread, a file written in order) while
// later parts are still being worked out.
//
// `work` may also take (part, worker): worker is the calling thread's number
// in [0, threads) (0 the caller), the same for every part one thread runs
// and never two threads' at once, so that each thread can keep its working
// room from one part to the next (fresh memory costs a page fault a page).
template <class Work, class Take>
void RunPartsInOrder(size_t parts, unsigned threads, Work&& work, Take&& take) {
    const auto call = [&work](size_t part, unsigned worker) {
        if constexpr (std::is_invocable_v<Work&, size_t, unsigned>)
            work(part, worker);
        else
            work(part);
    };
    const size_t helpers = std::min<size_t>(threads > 0 ? threads - 1 : 0, parts > 0 ? parts - 1 : 0);
    if (helpers == 0) {
        for (size_t part = 0; part < parts; ++part) {
            call(part, 0);
            take(part);
        }
        return;
    }
    std::vector<std::atomic<bool>> done(parts);
    std::atomic<size_t> next{0};
    const auto runPart = [&](size_t part, unsigned worker) {
        call(part, worker);
        done[part].store(true, std::memory_order_release);
        done[part].notify_one();
    };
    const auto serve = [&](unsigned worker) {
        for (size_t part = next.fetch_add(1, std::memory_order_relaxed); part < parts;
             part = next.fetch_add(1, std::memory_order_relaxed))
            runPart(part, worker);
    };
    std::vector<std::thread> started;
    try {
        started.reserve(helpers);
        const ThreadsStartedHereTakeNoStop noStops;
        for (size_t h = 0; h < helpers; ++h) started.emplace_back(serve, unsigned(h + 1));
    } catch (const std::exception&) {
        // Fewer helpers (or none): the caller takes what they would have.
    }
    for (size_t taken = 0; taken < parts;) {
        if (done[taken].load(std::memory_order_acquire)) {
            take(taken++);
            continue;
        }
        const size_t part = next.fetch_add(1, std::memory_order_relaxed);
        if (part < parts)
            runPart(part, 0);
        else
            done[taken].wait(false, std::memory_order_acquire);
    }
    for (std::thread& t : started) t.join();
}

// RunPartsInOrder without anything to take: the parts are handed out in
// increasing order, one at a time, and the call returns once all are done.
template <class Work>
void RunParts(size_t parts, unsigned threads, Work&& work) {
    RunPartsInOrder(parts, threads, std::forward<Work>(work), [](size_t) {});
}

}  // namespace zl
