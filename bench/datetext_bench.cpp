// SPDX-License-Identifier: GPL-3.0-or-later
// Date-time text against the C library: DateTimeToText under the default settings against
// strftime of the same format, TextToDateTime against strptime, on the same stamps. Prints each
// ratio (ours / C library) after the runs; below 1.0 is faster.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "core/time/datetext.h"
#include "core/time/datetime.h"

namespace kalendo {
namespace {

// "m/d/yy h:mm:ss AMPM" with "am" and "pm", as strftime and strptime write it.
constexpr char kWriteFormat[] = "%-m/%-d/%y %-I:%M:%S %P";
constexpr char kReadFormat[] = "%m/%d/%y %I:%M:%S %p";

// Each ratio is taken between the fastest of several runs, which a busy machine disturbs least.
constexpr int kRepetitions = 7;
constexpr std::size_t kStampCount = 4096;  // a power of two, so the index wraps without dividing

struct Stamps {
  std::vector<TDateTime> values;
  std::vector<std::tm> parts;
  std::vector<std::string> texts;
};

// Whole seconds from 1980 to 1999, never at midnight, so that every text has its time part.
const Stamps& TheStamps() {
  static const Stamps stamps = [] {
    Stamps s;
    const RegionalFormats formats = LoadRegionalFormats({});
    const TDateTime first = MakeDate(1980, 1, 1);
    for (std::int64_t second = 1; s.values.size() < kStampCount; second += 153247) {
      const auto time = static_cast<std::int32_t>(second % 86400);
      if (time == 0) continue;
      const TDateTime t = first + static_cast<double>(second / 86400) +
                          MakeTime(time / 3600, time / 60 % 60, time % 60, 0);
      const DateParts date = SplitDate(t);
      std::tm tm{};
      tm.tm_year = date.year - 1900;
      tm.tm_mon = date.month - 1;
      tm.tm_mday = date.day;
      tm.tm_hour = time / 3600;
      tm.tm_min = time / 60 % 60;
      tm.tm_sec = time % 60;
      s.values.push_back(t);
      s.parts.push_back(tm);
      s.texts.push_back(DateTimeToText(t, formats));
    }
    return s;
  }();
  return stamps;
}

void BM_DateTimeToText(benchmark::State& state) {
  const Stamps& stamps = TheStamps();
  const RegionalFormats formats = LoadRegionalFormats({});
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(DateTimeToText(stamps.values[i], formats));
    i = (i + 1) % kStampCount;
  }
}
BENCHMARK(BM_DateTimeToText)->Repetitions(kRepetitions);

void BM_Strftime(benchmark::State& state) {
  const Stamps& stamps = TheStamps();
  char text[64];
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::strftime(text, sizeof text, kWriteFormat, &stamps.parts[i]));
    benchmark::ClobberMemory();
    i = (i + 1) % kStampCount;
  }
}
BENCHMARK(BM_Strftime)->Repetitions(kRepetitions);

void BM_TextToDateTime(benchmark::State& state) {
  const Stamps& stamps = TheStamps();
  const RegionalFormats formats = LoadRegionalFormats({});
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(TextToDateTime(stamps.texts[i], formats));
    i = (i + 1) % kStampCount;
  }
}
BENCHMARK(BM_TextToDateTime)->Repetitions(kRepetitions);

void BM_Strptime(benchmark::State& state) {
  const Stamps& stamps = TheStamps();
  std::tm tm{};
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(strptime(stamps.texts[i].c_str(), kReadFormat, &tm));
    benchmark::ClobberMemory();
    i = (i + 1) % kStampCount;
  }
}
BENCHMARK(BM_Strptime)->Repetitions(kRepetitions);

// The C library's texts must be the ones ours are compared with.
bool BaselinesAgree() {
  const Stamps& stamps = TheStamps();
  for (std::size_t i = 0; i < stamps.values.size(); ++i) {
    char text[64];
    std::strftime(text, sizeof text, kWriteFormat, &stamps.parts[i]);
    std::tm tm{};
    const char* end = strptime(stamps.texts[i].c_str(), kReadFormat, &tm);
    if (stamps.texts[i] != text || end == nullptr || *end != '\0' ||
        tm.tm_hour != stamps.parts[i].tm_hour) {
      std::fprintf(stderr, "baseline differs: %s / %s\n", stamps.texts[i].c_str(), text);
      return false;
    }
  }
  return true;
}

}  // namespace
}  // namespace kalendo

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!kalendo::BaselinesAgree()) return 1;
  kalendo::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("DateTimeToText / strftime", "BM_DateTimeToText", "BM_Strftime", 1.0);
  reporter.PrintRatio("TextToDateTime / strptime", "BM_TextToDateTime", "BM_Strptime", 1.0);
  benchmark::Shutdown();
  return 0;
}
