// SPDX-License-Identifier: GPL-3.0-or-later
// The directories that the browsing benchmarks read: 10,000, 100,000 and 1,000,000 empty files in
// three shapes of name, and one directory of 10,000 subdirectories.
//
// Shapes: short lower-case names ("kqzvpa.txt"), mixed case ("File_000123.TXT") and long names
// that share their first 20 bytes, as a camera's folder holds ("IMG_20240101_120000_000123_
// Holiday.JPG"). The entries are made in a scrambled order, so that no directory reads back
// sorted. A set is made on first use under one scratch directory, kept for the rest of the run and
// removed with the object; a child process that only reads the sets is handed their paths. The
// scratch directory is made in $KALENDO_BENCH_DIR when that is set, else on tmpfs in /dev/shm
// (so that no disk plays a part) when that has inodes for every set, else in /var/tmp; the
// benchmarks print where.

#ifndef KALENDO_BENCH_DATA_SETS_H_
#define KALENDO_BENCH_DATA_SETS_H_

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"

namespace kalendo {

enum class Shape { kLower, kMixed, kLong, kSubdirectories };

struct DataSet {
  Shape shape;
  int count;

  // "lower/100000"
  std::string Label() const {
    static const char* const kShapes[] = {"lower", "mixed", "long", "subdirectories"};
    return std::string(kShapes[static_cast<int>(shape)]) + "/" + std::to_string(count);
  }
};

// The ten data sets, as the benchmarks go through them.
inline std::vector<DataSet> AllDataSets() {
  std::vector<DataSet> sets;
  for (const int count : {10'000, 100'000, 1'000'000}) {
    for (const Shape shape : {Shape::kLower, Shape::kMixed, Shape::kLong}) {
      sets.push_back({shape, count});
    }
  }
  sets.push_back({Shape::kSubdirectories, 10'000});
  return sets;
}

// The name of entry `index` (below 1,000,000) of a set of `shape`; distinct for distinct indexes.
inline std::string NameOf(Shape shape, int index) {
  char name[64];
  switch (shape) {
    case Shape::kLower: {
      // Six letters of an odd multiple of the index, modulo 26^6: one to one, and far from
      // sorted.
      unsigned long value = (static_cast<unsigned long>(index) * 2654435761ul) % 308915776ul;
      char letters[7] = {};
      for (int i = 5; i >= 0; --i, value /= 26) letters[i] = static_cast<char>('a' + value % 26);
      std::snprintf(name, sizeof name, "%s.txt", letters);
      break;
    }
    case Shape::kMixed:
      std::snprintf(name, sizeof name, "File_%06d.TXT", index);
      break;
    case Shape::kLong:
      std::snprintf(name, sizeof name, "IMG_20240101_120000_%06d_Holiday.JPG", index);
      break;
    case Shape::kSubdirectories:
      std::snprintf(name, sizeof name, "Album_%05d", index);
      break;
  }
  return name;
}

// The entries that one bare getdents64 pass over `directory` reads with a 1 MiB buffer, "." and
// ".." included; -1 when it cannot be opened. What no listing can do without.
inline long BarePass(const std::string& directory) {
  static const std::unique_ptr<char[]> buffer(new char[1 << 20]);
  const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  long entries = 0;
  for (ssize_t n; (n = getdents64(fd, buffer.get(), 1 << 20)) > 0;) {
    for (ssize_t offset = 0; offset < n;) {
      offset += reinterpret_cast<const dirent64*>(buffer.get() + offset)->d_reclen;
      ++entries;
    }
  }
  close(fd);
  return entries;
}

// Times bare passes over `path`, the directory of `set`, one an iteration; fails the run when a
// pass misses an entry.
inline void TimeBarePasses(benchmark::State& state, const std::string& path, DataSet set) {
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const long entries = BarePass(path);
    state.SetIterationTime(SecondsSince(start));
    if (entries != set.count + 2) state.SkipWithError("not every entry read");
  }
}

class DataSets {
 public:
  DataSets() {
    const char* chosen = getenv("KALENDO_BENCH_DIR");
    if (chosen == nullptr) {
      unsigned long needed = 100;
      for (const DataSet& set : AllDataSets()) needed += static_cast<unsigned long>(set.count);
      struct statvfs shm;
      chosen = statvfs("/dev/shm", &shm) == 0 && shm.f_favail >= needed ? "/dev/shm" : "/var/tmp";
    }
    std::string pattern = std::string(chosen) + "/kalendo-bench-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) root_ = pattern;
    struct statfs file_system;
    const bool on_tmpfs =
        statfs(root_.c_str(), &file_system) == 0 &&
        file_system.f_type == static_cast<decltype(file_system.f_type)>(0x01021994);
    std::printf("data sets under %s (%s)\n", root_.c_str(), on_tmpfs ? "tmpfs" : "not tmpfs");
  }
  ~DataSets() {
    std::error_code ignored;
    if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
  }
  DataSets(const DataSets&) = delete;
  DataSets& operator=(const DataSets&) = delete;

  // The directory of `set`, made now unless it was; empty when it could not be made whole.
  const std::string& Path(const DataSet& set) {
    const std::string label = set.Label();
    const auto found = paths_.find(label);
    if (found != paths_.end()) return found->second;
    std::string path = root_ + "/" + label;
    std::filesystem::create_directories(path);
    const int dir_fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool whole = dir_fd >= 0;
    // A step of 7919, prime and so coprime to every count, scrambles the order of creation.
    for (long i = 0; whole && i < set.count; ++i) {
      const std::string name = NameOf(set.shape, static_cast<int>(i * 7919 % set.count));
      if (set.shape == Shape::kSubdirectories) {
        whole = mkdirat(dir_fd, name.c_str(), 0755) == 0;
      } else {
        const int fd = openat(dir_fd, name.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        whole = fd >= 0 && close(fd) == 0;
      }
    }
    if (dir_fd >= 0) close(dir_fd);
    return paths_.emplace(label, whole ? path : std::string()).first->second;
  }

  // An empty directory beside the sets.
  const std::string& Empty() {
    if (empty_.empty()) {
      empty_ = root_ + "/empty";
      mkdir(empty_.c_str(), 0755);
    }
    return empty_;
  }

 private:
  std::string root_;
  std::map<std::string, std::string> paths_;
  std::string empty_;
};

}  // namespace kalendo

#endif  // KALENDO_BENCH_DATA_SETS_H_
