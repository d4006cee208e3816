// HelperThreads: a few threads that take on one caller's small independent
// tasks (the danger search's geodesics) while the caller goes on with its
// own work, so that the tasks are done by the time it needs their answers.
//
// The threads start when first needed and then sleep between sessions for
// as long as the library is loaded (starting a thread costs as much as
// hundreds of the tasks); they end when it is unloaded or the process ends.
// Posting a task and taking one need no lock and no system call: helpers
// that run out of tasks, or that have finished a session, give way to other
// threads for up to three tenths of a millisecond before they sleep, and only
// waking a sleeping helper costs the caller a system call.
// The caller never waits for a helper to wake: at the end of a session it
// runs what no helper has taken and waits only for the tasks in hand.  One
// session is open at a time; a caller that finds the helpers taken runs its
// tasks itself as it posts them.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace safety {

// Whole cache lines of its own: helpers read its counters without pause
// while they look for tasks, so a neighbour that the caller writes (a pool,
// a cache of the library's) would move to and fro with every write.
class alignas(64) HelperThreads {
public:
    // A task is the caller's own record, linked into the session's list.
    struct Task {
        Task* next = nullptr;
    };
    using Run = std::function<void(Task*)>;

    // The library's one set of helpers.
    static HelperThreads& Shared();

    HelperThreads() = default;
    ~HelperThreads();
    HelperThreads(const HelperThreads&) = delete;
    HelperThreads& operator=(const HelperThreads&) = delete;

    // One caller's tasks: `run(task)` is called once for each posted task,
    // by a helper or by the calling thread, and must not throw.  Tasks are
    // handed out in the order posted and must stay where they are until
    // Finish has returned.
    class Session {
    public:
        // With up to `helpers` helpers; with none (every task runs in Post)
        // while another session is open or when no thread can be started.
        Session(HelperThreads& threads, unsigned helpers, Run run);
        ~Session() { Finish(); }
        Session(const Session&) = delete;
        Session& operator=(const Session&) = delete;

        void Post(Task* task);
        // Runs the tasks no helper has taken, waits for those in hand and
        // ends the session; then every task's run has returned.  The number
        // of threads that took part, the caller included.
        unsigned Finish();

    private:
        // Read by the helpers.
        Run run_;
        Task head_;  // before the first task
        // The caller's, on a cache line of its own: it writes them for every
        // task it posts.
        alignas(64) HelperThreads* threads_ = nullptr;  // null: no helpers
        Task* tail_ = &head_;
        std::uint32_t posted_ = 0;
        unsigned tookPart_ = 1;
    };

private:
    // Where one thread is in the session's list of tasks.
    struct Cursor {
        Task* at;
        std::int64_t index = -1;  // of `at`; the head is -1
    };

    bool Open(unsigned helpers, const Run* run, Task* head);
    void Posted(std::uint32_t posted);
    unsigned Close(Task* head);
    bool TakeAndRun(const Run& run, std::uint32_t session, Cursor* cursor);
    void Serve();
    void Help(std::uint32_t session, const Run& run, Task* head);

    std::mutex lock_;
    std::condition_variable join_;  // helpers between sessions: a place in one, or stop
    std::condition_variable more_;  // helpers in a session: new tasks, its end, or stop
    std::vector<std::thread> threads_;
    // Set while the session opens and read by helpers as they join it.
    const Run* run_ = nullptr;
    Task* head_ = nullptr;
    std::uint32_t session_ = 0;  // the number of the open or last session
    std::atomic<unsigned> places_{0};  // helpers that may still join it (changed under the lock)
    unsigned joined_ = 0;        // helpers that joined it
    bool open_ = false;
    std::atomic<bool> stop_{false};  // changed under the lock
    // The session's hand-out: the session's number (high half) and the
    // number of tasks taken (low half), moved on by one to take a task.
    std::atomic<std::uint64_t> taken_{0};
    std::atomic<std::uint32_t> posted_{0};    // tasks in the list
    std::atomic<std::uint32_t> finished_{0};  // tasks whose run returned
    std::atomic<bool> closing_{false};
    std::atomic<unsigned> sleeping_{0};       // helpers of the session waiting on more_
};

}  // namespace safety
