// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/clock_table.h"

#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include "core/files/internal/mountinfo.h"
#include "core/files/time_keeping.h"
#include "core/time/decimal.h"

namespace kalendo {
namespace {

// The value of `name=` among comma-separated `options`; nothing when it is not there.
std::optional<std::string_view> OptionValue(std::string_view options, std::string_view name) {
  while (!options.empty()) {
    const std::size_t comma = options.find(',');
    const std::string_view option = options.substr(0, comma);
    if (option.size() > name.size() && option.starts_with(name) && option[name.size()] == '=') {
      return option.substr(name.size() + 1);
    }
    options.remove_prefix(comma == std::string_view::npos ? options.size() : comma + 1);
  }
  return std::nullopt;
}

// The process's one table (the program has one thread).
ClockTable& TheProcessTable() {
  static ClockTable* const table = new ClockTable(SystemClockSources());  // used up to exit
  return *table;
}

}  // namespace

VolumeClock ClockOfMount(std::string_view fs_type, std::string_view super_options,
                         int kernel_minutes_west) noexcept {
  if (fs_type != "vfat" && fs_type != "msdos") return VolumeClock::LocalTime();
  // The driver shows "time_offset=N" for a non-zero offset it was given and "tz=UTC" for zero.
  if (const auto offset = OptionValue(super_options, "time_offset")) {
    if (const auto minutes = WholeDecimal<int>(*offset)) return VolumeClock::FixedOffset(*minutes);
  }
  if (const auto tz = OptionValue(super_options, "tz"); tz == "UTC") {
    return VolumeClock::FixedOffset(0);
  }
  return VolumeClock::FixedOffset(-kernel_minutes_west);
}

ClockSources SystemClockSources() {
  return {
      []() -> std::optional<std::string> {
        std::string text;
        if (ReadMountTable(text) != 0) return std::nullopt;
        return text;
      },
      [] {
        struct timezone zone {};
        return syscall(SYS_gettimeofday, nullptr, &zone) == 0 ? zone.tz_minuteswest : 0;
      },
  };
}

VolumeClock ClockTable::ClockOf(dev_t device) {
  if (const auto found = clocks_.find(device); found != clocks_.end()) return found->second;
  if (const std::optional<std::string> text = sources_.mount_table()) {
    const int minutes_west = sources_.kernel_minutes_west();
    for (const MountLine& mount : ParseMountLines(*text)) {
      if (!mount.device) continue;
      clocks_.insert_or_assign(*mount.device,
                               ClockOfMount(mount.fs_type, mount.super_options, minutes_west));
    }
  }
  return clocks_.try_emplace(device, VolumeClock::LocalTime()).first->second;
}

VolumeClock ClockOfDevice(dev_t device) noexcept { return TheProcessTable().ClockOf(device); }

void ForgetVolumeClocks() noexcept {
  TheProcessTable().Forget();
  ForgetTimeKeepings();
}

ClockSources ReplaceClockSources(ClockSources sources) {
  return TheProcessTable().ReplaceSources(std::move(sources));
}

}  // namespace kalendo
