// SPDX-License-Identifier: GPL-3.0-or-later
// The stamp conversions against a straight days-from-civil / civil-from-days conversion of the
// same stamps, which does the same work with no checks and no loops.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "bench/ratio_reporter.h"
#include "core/time/datetime.h"

namespace kalendo {
namespace {

// Packs 4096 fixed date-times into DOS stamps and times two round trips over them, from stamp to a
// day count with a fraction and back: one through the library's pair of conversions, one through
// StraightRoundTrip. Before any timing, main checks that both give back every stamp unchanged, so
// a ratio is printed only when they agree on the whole set. That check also builds the shared set,
// which keeps its making out of the timed loops.
constexpr std::int32_t kDayOf1970 = 719163;  // 1 January 1970 as a TDateTime day
constexpr double kMsPerDay = 86400000.0;
// Added before truncating, so that a time stored a hair below its whole second does not fall into
// the one before.
constexpr double kHalfMs = 0.5 / kMsPerDay;

// Valid stamps of 1980 to 2099, spread over every field.
std::vector<DosTime> Stamps() {
  std::vector<DosTime> stamps;
  std::uint32_t x = 12345;
  for (int i = 0; i < 4096; ++i) {
    // The product wraps modulo 2^32, and the fixed seed gives the same stamps on every run.
    x = x * 1103515245 + 12345;
    const std::uint32_t year = (x >> 8) % 120;
    const std::uint32_t month = 1 + (x >> 4) % 12;
    // Stopping at 28 keeps the day valid in every month, February included.
    const std::uint32_t day = 1 + (x >> 12) % 28;
    const std::uint32_t hour = (x >> 16) % 24;
    const std::uint32_t minute = (x >> 20) % 60;
    // Counts two-second steps, 0 to 29, as the five low bits of a stamp hold them.
    const std::uint32_t second = (x >> 26) % 30;
    stamps.push_back(static_cast<DosTime>(year << 25 | month << 21 | day << 16 | hour << 11 |
                                          minute << 5 | second));
  }
  return stamps;
}

// Days since 1970 of a proleptic Gregorian date of year 0 or later.
std::int32_t DaysFromCivil(std::int32_t y, std::uint32_t m, std::uint32_t d) {
  // Years are counted from March, which puts the leap day last: 1 January 1980 becomes day 306 of
  // year 1979, and the result is 3652.
  y -= m <= 2;
  const std::int32_t era = y / 400;
  const auto yoe = static_cast<std::uint32_t>(y - era * 400);                 // [0, 399]
  const std::uint32_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;  // [0, 365]
  const std::uint32_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;            // [0, 146096]
  return era * 146097 + static_cast<std::int32_t>(doe) - 719468;
}

struct Civil {
  std::int32_t year;
  std::uint32_t month, day;
};

Civil CivilFromDays(std::int32_t z) {
  z += 719468;
  const std::int32_t era = z / 146097;
  const auto doe = static_cast<std::uint32_t>(z - era * 146097);                    // [0, 146096]
  // Takes out the leap days before dividing by 365. On the last day of an era, 146096 - 100 + 4 -
  // 1 gives year 399; without the last term it would give 400.
  const std::uint32_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // [0, 399]
  const std::uint32_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);                // [0, 365]
  const std::uint32_t mp = (5 * doy + 2) / 153;                                     // [0, 11]
  const std::uint32_t day = doy - (153 * mp + 2) / 5 + 1;                           // [1, 31]
  const std::uint32_t month = mp < 10 ? mp + 3 : mp - 9;                            // [1, 12]
  return {static_cast<std::int32_t>(yoe) + era * 400 + (month <= 2), month, day};
}

DosTime StraightRoundTrip(DosTime stamp) {
  // Years from 2044 on set the top bit; unsigned, the shift by 25 brings in zeros.
  const auto bits = static_cast<std::uint32_t>(stamp);
  const std::int32_t days = DaysFromCivil(1980 + static_cast<std::int32_t>(bits >> 25),
                                          (bits >> 21) & 15, (bits >> 16) & 31) +
                            kDayOf1970;
  const std::uint32_t ms_of_day =
      (((bits >> 11) & 31) * 60 + ((bits >> 5) & 63)) * 60000 + (bits & 31) * 2000;
  const double t = days + ms_of_day / kMsPerDay;

  const double biased = t + kHalfMs;
  const auto day_number = static_cast<std::int32_t>(biased);
  const Civil date = CivilFromDays(day_number - kDayOf1970);
  if (date.year < 1980 || date.year > 2099) return 0;
  // The fraction comes from the same biased value as the day number, so a carry past midnight
  // would reach both.
  const auto ms = static_cast<std::uint32_t>((biased - std::trunc(biased)) * kMsPerDay);
  const std::uint32_t minutes = ms / 60000;
  const std::uint32_t time_word = (minutes / 60) << 11 | (minutes % 60) << 5 | (ms % 60000) / 2000;
  // 1 January 1980 gives 1 << 5 | 1 = 33, the upper half of the stamp.
  const std::uint32_t date_word =
      static_cast<std::uint32_t>(date.year - 1980) << 9 | date.month << 5 | date.day;
  return static_cast<DosTime>(date_word << 16 | time_word);
}

const std::vector<DosTime>& TheStamps() {
  static const std::vector<DosTime> stamps = Stamps();
  return stamps;
}

void BM_DosTimeConversions(benchmark::State& state) {
  for (auto _ : state) {
    for (const DosTime stamp : TheStamps()) {
      benchmark::DoNotOptimize(DateTimeToDosTime(DosTimeToDateTime(stamp)));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(TheStamps().size()));
}
BENCHMARK(BM_DosTimeConversions);

void BM_StraightCivilConversions(benchmark::State& state) {
  for (auto _ : state) {
    for (const DosTime stamp : TheStamps()) {
      benchmark::DoNotOptimize(StraightRoundTrip(stamp));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(TheStamps().size()));
}
BENCHMARK(BM_StraightCivilConversions);

}  // namespace
}  // namespace kalendo

int main(int argc, char** argv) {
  using kalendo::TheStamps;
  for (const kalendo::DosTime stamp : TheStamps()) {
    if (kalendo::StraightRoundTrip(stamp) != stamp ||
        kalendo::DateTimeToDosTime(kalendo::DosTimeToDateTime(stamp)) != stamp) {
      std::fprintf(stderr, "the conversions disagree on stamp %d\n", stamp);
      return 1;
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  kalendo::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Looks the runs up by their registered names, so renaming a benchmark function means changing
  // these strings too.
  reporter.PrintRatio("DosTimeToDateTime + DateTimeToDosTime / straight civil conversion",
                      "BM_DosTimeConversions", "BM_StraightCivilConversions", 3.0);
  benchmark::Shutdown();
  return 0;
}
