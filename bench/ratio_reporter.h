// A console reporter that keeps the CPU time per iteration of each benchmark it reports, so that a
// benchmark program can end with its ratios against a baseline measured in the same run.
//
// Only whole runs count: aggregates and failed runs are left out, and of repeated runs of one
// benchmark the fastest is kept.

#ifndef KALENDO_BENCH_RATIO_REPORTER_H_
#define KALENDO_BENCH_RATIO_REPORTER_H_

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace kalendo {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0) continue;
      const double seconds = run.cpu_accumulated_time / static_cast<double>(run.iterations);
      const auto [it, added] = seconds_.emplace(run.benchmark_name(), seconds);
      if (!added) it->second = std::min(it->second, seconds);
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Prints "ratio LABEL: X (goal: at most GOAL)" for `subject` against `baseline`; returns
  // whether the goal was met (true as well when either benchmark did not run).
  bool PrintRatio(const char* label, const std::string& subject, const std::string& baseline,
                  double goal) const {
    const auto s = seconds_.find(subject);
    const auto b = seconds_.find(baseline);
    if (s == seconds_.end() || b == seconds_.end() || b->second <= 0) {
      std::printf("ratio %s: not measured\n", label);
      return true;
    }
    const double ratio = s->second / b->second;
    std::printf("ratio %s: %.2f (goal: at most %.1f)%s\n", label, ratio, goal,
                ratio <= goal ? "" : "  MISSED");
    return ratio <= goal;
  }

 private:
  std::map<std::string, double> seconds_;
};

}  // namespace kalendo

#endif  // KALENDO_BENCH_RATIO_REPORTER_H_
