// Ours against a reference, timed in turns for the summary a benchmark binary
// prints: on a shared machine a ratio of two runs made one after the other
// moves with whatever else ran meanwhile, while one taken from the two timed
// side by side, many times over, holds still.
//
//     const testsupport::Turns t = testsupport::TimeInTurns(21, 10, [&] { Ours(); }, [&] { Reference(); });
//     std::printf("%s\n", t.Text("ours / reference").c_str());
//
// Each round times `batch` calls of each, after one untimed call of each so
// that both start from their own warm cache (and a write of the one reaches
// the other's connection before the timing, not inside it); which goes first
// alternates from round to round.  The figures are the medians over the
// rounds, the ratio's spread the lowest and highest round.  Beside the time
// on the clock, the ratio of the process's processor time: the work itself,
// which neither waits for a disk nor for a core that others hold (it counts
// every thread, helpers too).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace testsupport {

struct Turns {
    double ours = 0, reference = 0;  // median seconds per call, on the clock
    double ratio = 0, lowest = 0, highest = 0;  // ours / reference: median, spread over the rounds
    double cpuRatio = 0, cpuLowest = 0, cpuHighest = 0;  // the same of processor time
    int rounds = 0;

    std::string Text(const char* what) const {
        char line[300];
        std::snprintf(line, sizeof line,
                      "%s: %.2fx (rounds %.2f to %.2f; %.3f ms against %.3f ms, medians of %d rounds); "
                      "processor time %.2fx (%.2f to %.2f)",
                      what, ratio, lowest, highest, ours * 1e3, reference * 1e3, rounds, cpuRatio, cpuLowest,
                      cpuHighest);
        return line;
    }
};

namespace turns_detail {

inline double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

inline double ProcessorSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct PerCall {
    double wall, cpu;
};

template <class F>
PerCall SecondsPerCall(int batch, F& f) {
    f();  // untimed: the cache is warm for the timed calls
    const double cpu = ProcessorSeconds();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < batch; ++i) f();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {wall / batch, (ProcessorSeconds() - cpu) / batch};
}

// The median and extremes of the ratios into `ratio`, `lowest`, `highest`.
inline void Spread(const std::vector<double>& r, double& ratio, double& lowest, double& highest) {
    ratio = Median(r);
    if (r.empty()) return;
    lowest = *std::min_element(r.begin(), r.end());
    highest = *std::max_element(r.begin(), r.end());
}

}  // namespace turns_detail

template <class Ours, class Reference>
Turns TimeInTurns(int rounds, int batch, Ours&& ours, Reference&& reference) {
    std::vector<double> a, b, r, c;
    for (int k = 0; k < rounds; ++k) {
        turns_detail::PerCall x, y;
        if (k % 2 == 0) {
            x = turns_detail::SecondsPerCall(batch, ours);
            y = turns_detail::SecondsPerCall(batch, reference);
        } else {
            y = turns_detail::SecondsPerCall(batch, reference);
            x = turns_detail::SecondsPerCall(batch, ours);
        }
        a.push_back(x.wall);
        b.push_back(y.wall);
        if (y.wall > 0) r.push_back(x.wall / y.wall);
        if (y.cpu > 0) c.push_back(x.cpu / y.cpu);
    }
    Turns t;
    t.rounds = rounds;
    t.ours = turns_detail::Median(a);
    t.reference = turns_detail::Median(b);
    turns_detail::Spread(r, t.ratio, t.lowest, t.highest);
    turns_detail::Spread(c, t.cpuRatio, t.cpuLowest, t.cpuHighest);
    return t;
}

}  // namespace testsupport
