// SPDX-License-Identifier: GPL-3.0-or-later
// Sets the kernel's time zone (the one that FAT volumes mounted without tz= or time_offset= keep
// their times in) to MINUTES_WEST, the clock untouched. Usage: kernel_zone MINUTES_WEST
//
// The first call with a zone after boot also moves the clock by the zone (for a clock kept in
// local time), so that one is spent on zone 0 first.

#include <stdio.h>
#include <stdlib.h>
#include <sys/time.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: kernel_zone MINUTES_WEST\n");
    return 2;
  }
  struct timezone zone = {0, 0};
  if (settimeofday(nullptr, &zone) != 0) return perror("settimeofday"), 1;
  zone.tz_minuteswest = atoi(argv[1]);
  if (settimeofday(nullptr, &zone) != 0) return perror("settimeofday"), 1;
  return 0;
}
