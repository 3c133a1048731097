// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/photo/internal/crw_time.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "core/photo/internal/read_at.h"
#include "core/time/datetime.h"

namespace kalendo::photo_internal {
namespace {

constexpr std::string_view kSignature = "HEAPCCDR";
constexpr std::size_t kSignatureAt = 6;  // after the byte order and the header's length

// Beyond the few dozen entries of a real CRW's directories; bounds the walk of a directory of
// empty entries.
constexpr std::uint32_t kMaxEntries = 4096;
constexpr std::size_t kEntryBytes = 10;
constexpr std::uint32_t kEntriesPerRead = 64;

constexpr std::uint16_t kBadEntry = 0x8000;
constexpr std::uint16_t kStorageBits = 0xC000;
constexpr std::uint16_t kInEntry = 0x4000;
constexpr std::uint16_t kRecordBits = 0x3FFF;  // the type and the number: which record it is
constexpr std::uint16_t kImageProps = 0x300A;
constexpr std::uint16_t kCapturedTime = 0x180E;
constexpr std::uint32_t kOffsetValid = 0x80000000;

constexpr std::uint32_t kSecondsPerDay = 86400;
constexpr std::int32_t kMostOffsetSeconds = 14 * 3600;

// A 32-bit count of seconds from 1970 ends in 2106, within the stamps' years: of a CRW's times
// only those before 1980 lie outside them.
static_assert(kLastDosYear >= 2106);

// A part of the file: a heap, or a record's value.
struct Extent {
  std::uint64_t start = 0;
  std::uint64_t size = 0;
};

struct Entry {
  std::uint16_t tag = 0;
  std::uint32_t size = 0;
  std::uint32_t offset = 0;    // within its heap
  unsigned char data[8] = {};  // the size and offset as read: a value kept in the entry
};

enum class Step { kFound, kNone, kCorrupt, kError };

// A CRW open for reading, the order of its numbers' bytes, and why a read failed.
struct CrwFile {
  int fd = -1;
  bool little_endian = true;
  int error_number = 0;

  std::uint32_t Number(const unsigned char* data, int width) const noexcept {
    if (!little_endian) return static_cast<std::uint32_t>(BigEndian(data, width));
    std::uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i) value = value << 8 | data[i];
    return value;
  }

  // Reads `size` bytes at `offset`: kCorrupt where the file ends before them.
  Step Read(unsigned char* data, std::size_t size, std::uint64_t offset) noexcept {
    const std::int64_t got = ReadAt(fd, data, size, offset);
    if (got < 0) {
      error_number = errno;
      return Step::kError;
    }
    return static_cast<std::size_t>(got) == size ? Step::kFound : Step::kCorrupt;
  }
};

// The entry of record `record` in the directory of `heap`, the first where there are several.
Step FindEntry(CrwFile& file, const Extent& heap, std::uint16_t record, Entry& entry) noexcept {
  // The directory's count and entries lie between its start and the heap's last 4 bytes.
  if (heap.size < 6) return Step::kCorrupt;
  unsigned char bytes[kEntriesPerRead * kEntryBytes];
  Step step = file.Read(bytes, 4, heap.start + heap.size - 4);
  if (step != Step::kFound) return step;
  const std::uint64_t directory = file.Number(bytes, 4);
  if (directory > heap.size - 6) return Step::kCorrupt;
  step = file.Read(bytes, 2, heap.start + directory);
  if (step != Step::kFound) return step;
  const std::uint32_t count = file.Number(bytes, 2);
  if (count > kMaxEntries || count * kEntryBytes > heap.size - 6 - directory) {
    return Step::kCorrupt;
  }
  for (std::uint32_t first = 0; first < count; first += kEntriesPerRead) {
    const std::uint32_t batch = std::min(count - first, kEntriesPerRead);
    step = file.Read(bytes, batch * kEntryBytes, heap.start + directory + 2 + first * kEntryBytes);
    if (step != Step::kFound) return step;
    for (std::uint32_t i = 0; i < batch; ++i) {
      const unsigned char* raw = bytes + i * kEntryBytes;
      const auto tag = static_cast<std::uint16_t>(file.Number(raw, 2));
      if ((tag & kBadEntry) != 0) return Step::kCorrupt;
      if ((tag & kRecordBits) != record) continue;
      entry.tag = tag;
      entry.size = file.Number(raw + 2, 4);
      entry.offset = file.Number(raw + 6, 4);
      std::memcpy(entry.data, raw + 2, sizeof entry.data);
      return Step::kFound;
    }
  }
  return Step::kNone;
}

// Where in the file the value of `entry` lies, an entry of `heap` whose value the heap keeps.
Step ValueOf(const Extent& heap, const Entry& entry, Extent& value) noexcept {
  if ((entry.tag & kStorageBits) != 0) return Step::kCorrupt;
  if (std::uint64_t{entry.offset} + entry.size > heap.size) return Step::kCorrupt;
  value = {heap.start + entry.offset, entry.size};
  return Step::kFound;
}

// The three numbers of the time record, as far as it holds them.
struct TimeRecord {
  std::uint32_t seconds = 0;
  std::int32_t offset = 0;
  bool offset_valid = false;
};

// The time record of the root heap `root`: in the heap of the image's properties, its value kept
// in that heap or in its entry.
Step ReadTimeRecord(CrwFile& file, const Extent& root, TimeRecord& record) noexcept {
  Entry entry;
  Step step = FindEntry(file, root, kImageProps, entry);
  if (step != Step::kFound) return step;
  Extent properties;
  step = ValueOf(root, entry, properties);
  if (step != Step::kFound) return step;
  step = FindEntry(file, properties, kCapturedTime, entry);
  if (step != Step::kFound) return step;
  unsigned char numbers[12] = {};
  if ((entry.tag & kStorageBits) == kInEntry) {
    std::memcpy(numbers, entry.data, sizeof entry.data);
  } else {
    Extent value;
    step = ValueOf(properties, entry, value);
    if (step != Step::kFound) return step;
    if (value.size < 4) return Step::kCorrupt;
    step = file.Read(numbers, std::min<std::uint64_t>(value.size, sizeof numbers), value.start);
    if (step != Step::kFound) return step;
    record.offset_valid = value.size >= 12 && (file.Number(numbers + 8, 4) & kOffsetValid) != 0;
  }
  record.seconds = file.Number(numbers, 4);
  record.offset = static_cast<std::int32_t>(file.Number(numbers + 4, 4));
  return Step::kFound;
}

CaptureReading None(NoCaptureTime reason) {
  CaptureReading reading;
  reading.reason = reason;
  return reading;
}

CaptureReading FromTimeRecord(const TimeRecord& record) {
  if (record.seconds == 0) return None(NoCaptureTime::kNoCaptureTime);
  const std::uint32_t days = record.seconds / kSecondsPerDay;    // [0, 49710]
  const std::uint32_t in_day = record.seconds % kSecondsPerDay;  // [0, 86399]
  CaptureTime time;
  time.date = SplitDate(MakeDate(1970, 1, 1) + days);
  if (time.date.year < kFirstDosYear) {
    CaptureReading reading = None(NoCaptureTime::kOutOfRange);
    reading.detail = std::to_string(record.seconds) + " seconds since 1970";
    return reading;
  }
  time.time = {static_cast<std::uint16_t>(in_day / 3600),
               static_cast<std::uint16_t>(in_day / 60 % 60),
               static_cast<std::uint16_t>(in_day % 60), 0};
  if (record.offset_valid) {
    if (record.offset % 60 == 0 && record.offset >= -kMostOffsetSeconds &&
        record.offset <= kMostOffsetSeconds) {
      time.minutes_east = record.offset / 60;
    } else {
      time.unusable_offset = std::to_string(record.offset) + " seconds";
    }
  }
  time.source = "CanonRaw.TimeStamp";
  CaptureReading reading;
  reading.time = std::move(time);
  return reading;
}

}  // namespace

bool IsCanonRaw(std::string_view head) noexcept {
  return head.size() >= kSignatureAt + kSignature.size() &&
         (head.substr(0, 2) == "II" || head.substr(0, 2) == "MM") &&
         head.substr(kSignatureAt, kSignature.size()) == kSignature;
}

CaptureReading ReadCanonRawTime(int fd, std::uint64_t file_size) {
  unsigned char header[kSignatureAt];
  CrwFile file{fd, true, 0};
  Step step = file.Read(header, sizeof header, 0);
  TimeRecord record;
  if (step == Step::kFound) {
    file.little_endian = header[0] == 'I';
    const std::uint64_t header_size = file.Number(header + 2, 4);
    step = header_size < kSignatureAt + kSignature.size() || header_size > file_size
               ? Step::kCorrupt
               : ReadTimeRecord(file, {header_size, file_size - header_size}, record);
  }
  switch (step) {
    case Step::kFound:
      return FromTimeRecord(record);
    case Step::kNone:
      return None(NoCaptureTime::kNoCaptureTime);
    case Step::kCorrupt:
      return None(NoCaptureTime::kCorrupt);
    case Step::kError:
      break;
  }
  CaptureReading reading = None(NoCaptureTime::kUnreadable);
  reading.error_number = file.error_number;
  return reading;
}

}  // namespace kalendo::photo_internal
