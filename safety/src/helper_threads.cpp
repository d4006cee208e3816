// The helper threads of the danger search's measuring.
#include "helper_threads.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

#include "platform/interrupt.h"

namespace safety {
namespace {

// A helper without tasks, or between sessions, gives way to other threads
// for this long, looking for tasks or a session in between, before it
// sleeps: waking a sleeping thread costs the caller a system call and the
// helper as long as a hundred tasks, and a search posts its tasks a few
// microseconds apart (searches that follow each other come tens to a
// hundred or two microseconds apart; with a tenth of a millisecond the
// helpers slept between them and searches took a tenth longer).  Bounded
// in time, not in turns: a turn that gives way returns at once on an idle
// processor, and a helper's wait is processor time spent beside the
// search's own.
constexpr auto kLookBeforeSleep = std::chrono::microseconds(300);

}  // namespace

HelperThreads& HelperThreads::Shared() {
    static HelperThreads helpers;
    return helpers;
}

HelperThreads::~HelperThreads() {
    {
        std::lock_guard<std::mutex> l(lock_);
        stop_.store(true);
    }
    join_.notify_all();
    more_.notify_all();
    for (std::thread& t : threads_) t.join();
}

// --- the caller's side ----------------------------------------------------------

HelperThreads::Session::Session(HelperThreads& threads, unsigned helpers, Run run) : run_(std::move(run)) {
    if (helpers > 0 && threads.Open(helpers, &run_, &head_)) threads_ = &threads;
}

void HelperThreads::Session::Post(Task* task) {
    if (!threads_) {
        run_(task);
        return;
    }
    task->next = nullptr;
    tail_->next = task;
    tail_ = task;
    threads_->Posted(++posted_);
}

unsigned HelperThreads::Session::Finish() {
    if (threads_) tookPart_ = std::exchange(threads_, nullptr)->Close(&head_);
    return tookPart_;
}

bool HelperThreads::Open(unsigned helpers, const Run* run, Task* head) {
    {
        std::lock_guard<std::mutex> l(lock_);
        if (open_ || stop_.load()) return false;
        try {
            const zl::ThreadsStartedHereTakeNoStop noStops;
            while (threads_.size() < helpers) threads_.emplace_back(&HelperThreads::Serve, this);
        } catch (const std::exception&) {
            // No more threads to be had: those there are take part.
        }
        if (threads_.empty()) return false;
        open_ = true;
        run_ = run;
        head_ = head;
        ++session_;
        posted_.store(0);
        finished_.store(0);
        closing_.store(false);
        taken_.store(std::uint64_t(session_) << 32);
        places_ = std::min<unsigned>(helpers, unsigned(threads_.size()));
        joined_ = 0;
    }
    // At most one system call here: the first helper to join wakes the others.
    join_.notify_one();
    return true;
}

void HelperThreads::Posted(std::uint32_t posted) {
    // Sequentially consistent with a helper's count of sleepers and its look
    // at posted_: either it sees the task or this sees it asleep.
    posted_.store(posted);
    if (sleeping_.load() > 0) {
        { std::lock_guard<std::mutex> l(lock_); }
        more_.notify_all();
    }
}

unsigned HelperThreads::Close(Task* head) {
    {
        std::lock_guard<std::mutex> l(lock_);
        places_ = 0;  // no helper joins from here on
    }
    closing_.store(true);
    if (sleeping_.load() > 0) {
        { std::lock_guard<std::mutex> l(lock_); }
        more_.notify_all();
    }
    Cursor cursor{head};
    while (TakeAndRun(*run_, session_, &cursor)) {
    }
    // What helpers have in hand takes them a few tasks' time at most.
    while (finished_.load(std::memory_order_acquire) != posted_.load(std::memory_order_relaxed))
        std::this_thread::yield();
    std::lock_guard<std::mutex> l(lock_);
    // Helpers still looking for tasks see the session over and leave.
    taken_.store(std::uint64_t(session_ + 1) << 32);
    open_ = false;
    run_ = nullptr;
    head_ = nullptr;
    return joined_ + 1;
}

// --- both sides -------------------------------------------------------------------

// Takes the next task of session number `session`, when there is one, and
// runs it; false when there was none (or the session is over).
bool HelperThreads::TakeAndRun(const Run& run, std::uint32_t session, Cursor* cursor) {
    std::uint64_t taken = taken_.load(std::memory_order_acquire);
    for (;;) {
        if (std::uint32_t(taken >> 32) != session) return false;
        if (std::uint32_t(taken) >= posted_.load(std::memory_order_acquire)) return false;
        if (taken_.compare_exchange_weak(taken, taken + 1, std::memory_order_acq_rel)) break;
    }
    // Tasks are taken in order, so the cursor only moves on.
    const std::int64_t index = std::uint32_t(taken);
    while (cursor->index < index) {
        cursor->at = cursor->at->next;
        ++cursor->index;
    }
    run(cursor->at);
    finished_.fetch_add(1, std::memory_order_release);
    return true;
}

// --- the helpers' side ------------------------------------------------------------

void HelperThreads::Serve() {
    std::unique_lock<std::mutex> l(lock_);
    for (;;) {
        if (!stop_.load() && places_.load() == 0) {
            l.unlock();
            const auto until = std::chrono::steady_clock::now() + kLookBeforeSleep;
            while (!stop_.load() && places_.load() == 0 && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
            l.lock();
        }
        join_.wait(l, [&] { return stop_.load() || places_.load() > 0; });
        if (stop_.load()) return;
        --places_;
        ++joined_;
        if (places_.load() > 0) join_.notify_all();
        const std::uint32_t session = session_;
        const Run& run = *run_;
        Task* head = head_;
        l.unlock();
        Help(session, run, head);
        l.lock();
    }
}

// Takes the tasks of session number `session` until it closes. A helper
// waiting for tasks holds none, so the session's end never waits for it.
void HelperThreads::Help(std::uint32_t session, const Run& run, Task* head) {
    Cursor cursor{head};
    auto until = std::chrono::steady_clock::now() + kLookBeforeSleep;
    for (;;) {
        if (TakeAndRun(run, session, &cursor)) {
            until = std::chrono::steady_clock::now() + kLookBeforeSleep;
            continue;
        }
        if (closing_.load() || std::uint32_t(taken_.load() >> 32) != session) return;
        if (std::chrono::steady_clock::now() < until) {
            std::this_thread::yield();
            continue;
        }
        const std::uint32_t seen = posted_.load();
        std::unique_lock<std::mutex> l(lock_);
        sleeping_.fetch_add(1);
        more_.wait(l, [&] {
            return stop_.load() || posted_.load() != seen || closing_.load() ||
                   std::uint32_t(taken_.load() >> 32) != session;
        });
        sleeping_.fetch_sub(1);
        if (stop_.load()) return;
        until = std::chrono::steady_clock::now() + kLookBeforeSleep;
    }
}

}  // namespace safety
