// SPDX-License-Identifier: GPL-3.0-or-later
// A console reporter that keeps the time per iteration of each benchmark it reports, by the
// benchmark's registered name, so that a benchmark program can end with its ratios against a
// baseline measured in the same run. CPU time by default; wall-clock time for benchmarks whose
// work runs partly in other processes.
//
// Only whole runs count: aggregates and failed runs are left out, and of repeated runs of one
// benchmark the fastest is kept.

#ifndef KALENDO_BENCH_RATIO_REPORTER_H_
#define KALENDO_BENCH_RATIO_REPORTER_H_

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace kalendo {

// The wall-clock seconds since `start`, for a benchmark that sets its own iteration time.
inline double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  enum class Clock { kCpu, kWall };

  explicit RatioReporter(Clock clock = Clock::kCpu) : clock_(clock) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0) continue;
      const double total =
          clock_ == Clock::kCpu ? run.cpu_accumulated_time : run.real_accumulated_time;
      const double seconds = total / static_cast<double>(run.iterations);
      const auto [it, added] = seconds_.emplace(run.run_name.function_name, seconds);
      if (!added) it->second = std::min(it->second, seconds);
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Prints "ratio LABEL: X (goal: at most GOAL)" for `subject` against `baseline`, or the ratio
  // alone for a goal of 0 (a figure for information); returns whether the goal was met (true as
  // well when either benchmark did not run or there is no goal).
  bool PrintRatio(const char* label, const std::string& subject, const std::string& baseline,
                  double goal) const {
    return PrintRatio(label, subject, std::vector<std::string>{baseline}, goal);
  }

  // As above, against the sum of the `baselines` (one bare pass plus the cost of Qt itself).
  bool PrintRatio(const char* label, const std::string& subject,
                  const std::vector<std::string>& baselines, double goal) const {
    const auto s = seconds_.find(subject);
    double baseline = 0;
    for (const std::string& name : baselines) {
      const auto b = seconds_.find(name);
      if (b == seconds_.end()) {
        baseline = 0;
        break;
      }
      baseline += b->second;
    }
    if (s == seconds_.end() || baseline <= 0) {
      std::printf("ratio %s: not measured\n", label);
      return true;
    }
    const double ratio = s->second / baseline;
    if (goal <= 0) {
      std::printf("ratio %s: %.3f\n", label, ratio);
      return true;
    }
    std::printf("ratio %s: %.2f (goal: at most %.2f)%s\n", label, ratio, goal,
                ratio <= goal ? "" : "  MISSED");
    return ratio <= goal;
  }

  // The time per iteration of `name` in seconds, 0 when it did not run.
  double Seconds(const std::string& name) const {
    const auto found = seconds_.find(name);
    return found != seconds_.end() ? found->second : 0;
  }

 private:
  Clock clock_;
  std::map<std::string, double> seconds_;
};

}  // namespace kalendo

#endif  // KALENDO_BENCH_RATIO_REPORTER_H_
