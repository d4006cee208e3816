// Waiting for another process to reach a lock: a test that holds one
// process inside a store change (stopped at a named step) starts a second
// one and needs to know that the second has gone as far as the store lets
// it, either done or waiting for the first one's lock, before it lets the
// first go on.  Both are events the kernel shows: a process that ended is
// a zombie until reaped, and a blocked flock (or process-owned fcntl)
// request is listed in /proc/locks with "->" and the waiter's process id
// (a blocked open-file-description lock is not: its id reads -1).  A lock
// that is waited for by trying again now and then (a bounded wait) shows
// no such request: its taker checks a failure point when it first finds
// the lock held ("registry.wait", "locks.wait"), and a child armed to stop
// there shows by stopping that it has come to wait.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

// Whether `pid` has ended (not yet reaped) or waits for a file lock; false
// when neither came to be within timeoutMs.
inline bool WaitEndedOrBlockedOnLock(pid_t pid, int timeoutMs = 30000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const std::string id = std::to_string(pid);
    while (std::chrono::steady_clock::now() < end) {
        std::ifstream stat("/proc/" + id + "/stat");
        std::string line;
        if (!std::getline(stat, line)) return true;  // gone altogether
        const size_t paren = line.rfind(')');
        if (paren == std::string::npos || paren + 2 >= line.size() || line[paren + 2] == 'Z') return true;
        std::ifstream locks("/proc/locks");
        while (std::getline(locks, line)) {
            std::istringstream in(line);
            const std::vector<std::string> w{std::istream_iterator<std::string>(in), {}};
            // "N: -> FLOCK  ADVISORY  WRITE PID dev:inode start end"
            for (size_t i = 0; i + 4 < w.size(); ++i)
                if (w[i] == "->" && w[i + 4] == id) return true;
        }
        ::usleep(1000);
    }
    return false;
}

// Whether `pid`, a child of this process armed to stop where it starts
// waiting for a lock (zl::faults::ArmStop on the lock's "…wait" point), has
// stopped there, and is then let go on into its wait, or has ended (left
// to be reaped by the caller); false when neither came to be within
// timeoutMs.
inline bool WaitEndedOrStoppedToWait(pid_t pid, int timeoutMs = 30000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        siginfo_t info{};
        if (::waitid(P_PID, id_t(pid), &info, WEXITED | WSTOPPED | WNOHANG | WNOWAIT) != 0) return false;
        if (info.si_pid == pid) {
            if (info.si_code == CLD_STOPPED) {
                // Its stop is taken, so a later wait for its end sees only that.
                int status = 0;
                ::waitpid(pid, &status, WUNTRACED | WNOHANG);
                ::kill(pid, SIGCONT);
            }
            return true;
        }
        ::usleep(1000);
    }
    return false;
}

}  // namespace testsupport
