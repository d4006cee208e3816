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
// rounds, the ratio's spread the lowest and highest round.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace testsupport {

struct Turns {
    double ours = 0, reference = 0;  // median seconds per call
    double ratio = 0, lowest = 0, highest = 0;  // ours / reference: median, spread over the rounds
    int rounds = 0;

    std::string Text(const char* what) const {
        char line[200];
        std::snprintf(line, sizeof line, "%s: %.2fx (rounds %.2f to %.2f; %.3f ms against %.3f ms, medians of %d rounds)",
                      what, ratio, lowest, highest, ours * 1e3, reference * 1e3, rounds);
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

template <class F>
double SecondsPerCall(int batch, F& f) {
    f();  // untimed: the cache is warm for the timed calls
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < batch; ++i) f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / batch;
}

}  // namespace turns_detail

template <class Ours, class Reference>
Turns TimeInTurns(int rounds, int batch, Ours&& ours, Reference&& reference) {
    std::vector<double> a, b, r;
    for (int k = 0; k < rounds; ++k) {
        double x, y;
        if (k % 2 == 0) {
            x = turns_detail::SecondsPerCall(batch, ours);
            y = turns_detail::SecondsPerCall(batch, reference);
        } else {
            y = turns_detail::SecondsPerCall(batch, reference);
            x = turns_detail::SecondsPerCall(batch, ours);
        }
        a.push_back(x);
        b.push_back(y);
        if (y > 0) r.push_back(x / y);
    }
    Turns t;
    t.rounds = rounds;
    t.ours = turns_detail::Median(a);
    t.reference = turns_detail::Median(b);
    t.ratio = turns_detail::Median(r);
    if (!r.empty()) {
        t.lowest = *std::min_element(r.begin(), r.end());
        t.highest = *std::max_element(r.begin(), r.end());
    }
    return t;
}

}  // namespace testsupport
