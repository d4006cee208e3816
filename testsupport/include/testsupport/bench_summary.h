// The reporter of the benchmark binaries: the console report as usual, and
// each run's figures kept by benchmark name for the summary (ours against
// the reference, side by side) that a binary prints after its runs:
//
//     testsupport::SummaryReporter reporter;
//     benchmark::RunSpecifiedBenchmarks(&reporter);
//     const double ours = reporter.Rate("BM_Ours"), ref = reporter.Rate("BM_Reference");
//
// A name finds its run exactly or with arguments after it ("BM_Read" finds
// "BM_Read/iterations:1"); a run that did not happen reads as 0.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace testsupport {

class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration) continue;
            Figures& f = runs_[r.benchmark_name()];
            f.time = r.GetAdjustedRealTime();
            f.seconds = r.iterations > 0 ? r.real_accumulated_time / double(r.iterations) : 0.0;
            const auto items = r.counters.find("items_per_second");
            if (items != r.counters.end()) f.rate = items->second;
        }
    }

    // Items per second (SetItemsProcessed).
    double Rate(const std::string& name) const { return Find(name).rate; }
    // Real time per iteration in the benchmark's own unit (->Unit).
    double Time(const std::string& name) const { return Find(name).time; }
    // Real time per iteration in seconds.
    double Seconds(const std::string& name) const { return Find(name).seconds; }

private:
    struct Figures {
        double rate = 0, time = 0, seconds = 0;
    };
    Figures Find(const std::string& name) const {
        for (auto it = runs_.lower_bound(name); it != runs_.end() && it->first.compare(0, name.size(), name) == 0;
             ++it)
            if (it->first.size() == name.size() || it->first[name.size()] == '/') return it->second;
        return {};
    }
    std::map<std::string, Figures> runs_;
};

}  // namespace testsupport
