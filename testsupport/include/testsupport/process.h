// Programs run as processes of their own, as a host or user starts them:
// several at once on one store, one of them held at a named step.
//
//   testsupport::Process a = testsupport::StartProcess(
//       {chartHost, "logbook", "extract", archive, day, folder},
//       {"ZL_FAULTS=stop:files.rename:0"});        // held before its first rename
//   ASSERT_TRUE(testsupport::WaitStopped(a, 20000));
//   testsupport::Process b = testsupport::StartProcess({chartHost, "logbook", "dump", folder, day});
//   EXPECT_EQ(testsupport::WaitExit(b, 20000), 0);
//   testsupport::Continue(a);
//   EXPECT_EQ(testsupport::WaitExit(a, 20000), 0) << testsupport::Stderr(a);
//
// A process is started with fork and exec, its standard output and error
// going to files of its own (read with Stdout/Stderr), standard input from
// /dev/null. The extra environment entries ("NAME=value") are added to this
// process's own, replacing a variable of that name. A Process that is never
// waited for is killed and reaped when it goes.
//
// StressSeconds: how long a multi-process stress test runs its rounds, from
// ZL_STRESS_SECONDS (a long run on demand), else the default (a brief run in
// every test run).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace testsupport {

class Process {
public:
    Process() = default;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    Process(Process&& o) noexcept { *this = std::move(o); }
    Process& operator=(Process&& o) noexcept {
        if (this != &o) {
            Reap();
            pid = o.pid;
            status = o.status;
            done = o.done;
            out = std::move(o.out);
            err = std::move(o.err);
            o.pid = -1;
        }
        return *this;
    }
    ~Process() { Reap(); }

    pid_t pid = -1;
    int status = 0;     // waitpid's status once done
    bool done = false;  // exited or killed, and reaped
    std::string out, err;  // files holding its standard output and error

private:
    void Reap() {
        if (pid > 0 && !done) {
            ::kill(pid, SIGKILL);
            ::kill(pid, SIGCONT);
            int st = 0;
            while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {}
        }
        if (!out.empty()) ::unlink(out.c_str());
        if (!err.empty()) ::unlink(err.c_str());
        out.clear();
        err.clear();
        pid = -1;
    }
};

inline std::string ProcessTempName(const char* what) {
    static int n = 0;
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/zl-process-" + std::to_string(::getpid()) + "-" +
           std::to_string(n++) + "." + what;
}

// Starts argv[0] (a path) with the arguments; pid -1 when fork fails (a
// failing exec shows as exit code 127).
inline Process StartProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv = {}) {
    Process p;
    p.out = ProcessTempName("out");
    p.err = ProcessTempName("err");
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const std::string& x : extraEnv) replaced = replaced || x.substr(0, x.find('=')) == name;
        if (!replaced) env.push_back(entry);
    }
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    p.pid = ::fork();
    if (p.pid == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        const int o = ::open(p.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = ::open(p.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || o < 0 || e < 0) ::_exit(127);
        ::dup2(in, 0);
        ::dup2(o, 1);
        ::dup2(e, 2);
        ::execve(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    return p;
}

namespace detail {
// waitpid with WNOHANG in a loop until `timeoutMs`: true when the process
// changed state (the status is in `st`).
inline bool WaitState(pid_t pid, int options, int timeoutMs, int& st) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (auto pause = std::chrono::microseconds(200);;) {
        const pid_t r = ::waitpid(pid, &st, options | WNOHANG);
        if (r == pid) return true;
        if (r < 0 && errno != EINTR) return false;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(pause);
        if (pause < std::chrono::milliseconds(10)) pause *= 2;
    }
}
}  // namespace detail

// True when the process stopped (a ZL_FAULTS "stop" step) within the time;
// false when it ended instead (then it is reaped) or is still running.
inline bool WaitStopped(Process& p, int timeoutMs) {
    if (p.pid <= 0 || p.done) return false;
    int st = 0;
    if (!detail::WaitState(p.pid, WUNTRACED, timeoutMs, st)) return false;
    if (WIFSTOPPED(st)) return true;
    p.status = st;
    p.done = true;
    return false;
}

inline void Continue(Process& p) {
    if (p.pid > 0 && !p.done) ::kill(p.pid, SIGCONT);
}

// The exit code, -N when signal N ended it, or -1000 when it did not end
// within the time (it is then killed).
inline int WaitExit(Process& p, int timeoutMs) {
    if (p.pid <= 0) return -1000;
    if (!p.done) {
        int st = 0;
        bool ended = false;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!ended) {
            const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     end - std::chrono::steady_clock::now()).count());
            if (left <= 0 || !detail::WaitState(p.pid, 0, left, st)) break;
            ended = WIFEXITED(st) || WIFSIGNALED(st);
        }
        if (!ended) {
            ::kill(p.pid, SIGKILL);
            ::kill(p.pid, SIGCONT);
            while (::waitpid(p.pid, &st, 0) < 0 && errno == EINTR) {}
            p.status = st;
            p.done = true;
            return -1000;
        }
        p.status = st;
        p.done = true;
    }
    if (WIFEXITED(p.status)) return WEXITSTATUS(p.status);
    if (WIFSIGNALED(p.status)) return -WTERMSIG(p.status);
    return -1000;
}

inline std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}
inline std::string Stdout(const Process& p) { return ReadWhole(p.out); }
inline std::string Stderr(const Process& p) { return ReadWhole(p.err); }

// Runs `body(index)` in `n` forked children that start together (each
// waits until every one is made) and ends each with what it returned; their
// exit codes in order, -N for one signal N ended, -1000 for one that could
// not be made.  Call it while this process runs no other threads of its own.
inline std::vector<int> RunTogether(int n, const std::function<int(int)>& body) {
    std::vector<int> codes(size_t(n < 0 ? 0 : n), -1000);
    int go[2];
    if (::pipe(go) != 0) return codes;
    std::vector<pid_t> pids(codes.size(), -1);
    for (size_t i = 0; i < pids.size(); ++i) {
        pids[i] = ::fork();
        if (pids[i] == 0) {
            ::close(go[1]);
            char c;
            if (::read(go[0], &c, 1) != 1) ::_exit(99);
            ::_exit(body(int(i)));
        }
    }
    ::close(go[0]);
    for (pid_t pid : pids)
        if (pid > 0) (void)!::write(go[1], "g", 1);
    ::close(go[1]);
    for (size_t i = 0; i < pids.size(); ++i) {
        int status = 0;
        if (pids[i] <= 0) continue;
        while (::waitpid(pids[i], &status, 0) < 0 && errno == EINTR) {}
        codes[i] = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? -WTERMSIG(status) : -1000;
    }
    return codes;
}

// Seconds a stress test keeps starting rounds: ZL_STRESS_SECONDS, else `dflt`.
inline int StressSeconds(int dflt = 3) {
    const char* s = std::getenv("ZL_STRESS_SECONDS");
    if (!s || !*s) return dflt;
    const int n = std::atoi(s);
    return n > 0 ? n : dflt;
}

}  // namespace testsupport
