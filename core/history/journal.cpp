// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/history/journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>

#include "core/files/path.h"
#include "core/files/user_folders.h"
#include "core/history/internal/journal_io.h"
#include "core/history/internal/journal_trim.h"
#include "core/history/internal/step_locks.h"
#include "core/history/internal/step_search.h"
#include "core/time/exceptions.h"

namespace kalendo {
namespace {

static_assert(sizeof(off_t) == 8, "a journal may be larger than 2 GiB");

using journal_io::kReadFailure;
using journal_io::kWriteFailure;
using journal_io::Raise;

constexpr std::string_view kInFlight =
    "a run of Kalendo is still changing files; try again when it ends";

// The journal at `path` open for reading under the shared lock that appends and rewrites wait
// for, so that a reader never sees half a record; where the lock file cannot be opened (a
// read-only journal of another user) it reads all the same. Nothing open for a missing journal.
struct OpenJournal {
  UniqueFd lock;
  std::shared_ptr<UniqueFd> fd;
  off_t size = 0;
};
std::optional<OpenJournal> OpenForReading(const std::string& path) {
  if (path.empty()) return std::nullopt;
  OpenJournal journal;
  journal.lock.Reset(
      open((path + ".lock").c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (journal.lock.IsOpen() && !journal_io::Lock(journal.lock.Get(), LOCK_SH)) {
    Raise(kReadFailure, errno);
  }
  journal.fd = std::make_shared<UniqueFd>(
      open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!journal.fd->IsOpen()) {
    if (errno == ENOENT) return std::nullopt;
    journal_io::RaiseOpenFailure(kReadFailure, path, errno);
  }
  journal.size = journal_io::RegularFileStatus(journal.fd->Get(), kReadFailure).st_size;
  return journal;
}

timespec Monotonic() noexcept {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now;
}

long MillisecondsSince(const timespec& start) noexcept {
  const timespec now = Monotonic();
  return (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1'000'000;
}

// How many of the steps found, newest first, an undo may take: those newer than the first step
// in flight (one that has no outcome and whose lock `in_flight` says is held), none at all when
// the newest is in flight; nothing when none is.
std::optional<std::size_t> UsableBeforeInFlight(
    const StepSearch& search, const std::function<bool(std::string_view)>& in_flight) {
  std::size_t checked = 0;
  for (std::size_t k = 0; k <= search.steps.size(); ++k) {
    const std::size_t newer =
        k < search.steps.size() ? search.newer_without_outcome[k] : search.without_outcome.size();
    for (; checked < newer; ++checked) {
      if (in_flight(search.without_outcome[checked])) return k;
    }
  }
  return std::nullopt;
}

}  // namespace

Journal::Journal(std::string path) : path_(std::move(path)) {}

std::string Journal::DefaultPath() {
  const std::optional<std::string> state = XdgBaseFolder("XDG_STATE_HOME", ".local/state");
  if (!state) return "";
  std::string base(WithoutTrailingSlashes(*state));
  if (base == "/") base.clear();
  return base + "/kalendo/journal";
}

std::string Journal::SpillDirectory() const {
  return path_.empty() ? "" : std::string(DirectoryOf(path_));
}

UniqueFd Journal::OpenLockFile(std::vector<std::string>* made) const {
  if (path_.empty()) Raise(kWriteFailure, ENOENT);
  const std::string lock_path = path_ + ".lock";
  constexpr int kLockFlags = O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  UniqueFd lock(open(lock_path.c_str(), kLockFlags, 0600));
  if (!lock.IsOpen() && errno == ENOENT) {
    std::vector<std::string> directories =
        journal_io::MakeDirectories(std::string(DirectoryOf(path_)));
    if (made != nullptr) *made = std::move(directories);
    lock.Reset(open(lock_path.c_str(), kLockFlags, 0600));
  }
  if (!lock.IsOpen()) journal_io::RaiseOpenFailure(kWriteFailure, lock_path, errno);
  return lock;
}

StepLock Journal::BeginStep(std::string_view id) {
  UniqueFd lock = OpenLockFile(nullptr);
  if (!step_locks::LockStep(lock.Get(), id)) Raise(kWriteFailure, errno);
  return StepLock(std::move(lock));
}

StepLock Journal::BeginRevisit() {
  // Without a lock file there is no journal, and nothing to undo or redo: none is made for it.
  // One that cannot be opened (another user's journal) leaves the record's own append to fail.
  UniqueFd lock(open((path_ + ".lock").c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (path_.empty() || !lock.IsOpen()) return StepLock();
  if (!step_locks::LockRevisits(lock.Get())) Raise(kWriteFailure, errno);
  return StepLock(std::move(lock));
}

bool Journal::InFlight(std::string_view id) const {
  if (path_.empty()) return false;
  const UniqueFd lock(
      open((path_ + ".lock").c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  return lock.IsOpen() && step_locks::StepLocked(lock.Get(), id);
}

std::uint64_t Journal::StepBytes(const StepDraft& draft) {
  const std::optional<std::string> line =
      record::StepLineText(draft.Header(), draft.Files(), draft.Directories(), draft.BodyBytes());
  return line ? draft.BodyBytes() + line->size() : 0;
}

std::uint64_t Journal::RecordStep(const StepDraft& draft) {
  const std::optional<std::string> line =
      record::StepLineText(draft.Header(), draft.Files(), draft.Directories(), draft.BodyBytes());
  if (!line) Raise(kWriteFailure, EINVAL);
  const std::uint64_t bytes = draft.BodyBytes() + line->size();
  Append(
      [&](int fd) {
        // A small body goes out with its line in one write, as a step of one file does.
        constexpr std::uint64_t kSmall = 64 << 10;
        Spool::Reader text = draft.Text();
        std::string small;
        for (std::string_view piece; text.Next(piece);) {
          if (draft.BodyBytes() <= kSmall) {
            small += piece;
          } else if (!journal_io::WriteAll(fd, piece)) {
            return false;
          }
        }
        return journal_io::WriteAll(fd, small += *line);
      },
      bytes, /*sync=*/true);
  return bytes;
}

void Journal::RecordOutcomes(const std::vector<record::Outcome>& outcomes) {
  std::string text;
  for (const record::Outcome& outcome : outcomes) {
    const std::optional<std::string> line = record::OutcomeLine(outcome);
    if (!line) Raise(kWriteFailure, EINVAL);
    text += *line;
  }
  Append([&](int fd) { return journal_io::WriteAll(fd, text); }, text.size(), /*sync=*/false);
}

// An append costs opening and locking the lock file, removing a temporary file that a crashed
// rewrite left, opening the journal, an fstat, a one-byte pread (whether the last line ends),
// the writes and one fsync (and for a step, an fstatvfs and a getrlimit), and the directory's
// fsync when the journal is new. Only an append that passes a check point reads more: the lines
// of the journal's newest steps, backwards, and rewrites it when there are too many.
void Journal::Append(const std::function<bool(int)>& write_record, std::uint64_t bytes, bool sync) {
  std::vector<std::string> made;
  const UniqueFd lock = OpenLockFile(&made);
  if (!journal_io::Lock(lock.Get(), LOCK_EX)) Raise(kWriteFailure, errno);
  // Only under the lock: a rewrite in progress holds it, and never loses its file.
  unlink((path_ + ".new").c_str());

  const std::string directory(DirectoryOf(path_));
  constexpr int kFlags = O_RDWR | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  // Under the lock, only a process that takes no lock can create the journal between the two.
  UniqueFd journal(open(path_.c_str(), kFlags));
  bool created = false;
  if (!journal.IsOpen() && errno == ENOENT) {
    journal.Reset(open(path_.c_str(), kFlags | O_CREAT | O_EXCL, 0600));
    created = journal.IsOpen();
  }
  if (!journal.IsOpen()) journal_io::RaiseOpenFailure(kWriteFailure, path_, errno);
  const off_t size = journal_io::RegularFileStatus(journal.Get(), kWriteFailure).st_size;

  // A line that an earlier append left cut short ends here, so that this record starts a line.
  char last = '\n';
  if (size > 0) {
    const ssize_t got = pread(journal.Get(), &last, 1, size - 1);
    if (got != 1) Raise(kWriteFailure, got < 0 ? errno : EIO);
  }
  const std::uint64_t total = bytes + (last != '\n' ? 1 : 0);
  if (sync) journal_io::CheckRoom(journal.Get(), size, total);

  bool durable = (last == '\n' || journal_io::WriteAll(journal.Get(), "\n")) &&
                 write_record(journal.Get()) && (!sync || fsync(journal.Get()) == 0) &&
                 (!created || journal_io::SyncDirectory(directory));
  for (const std::string& made_directory : made) {
    durable = durable && journal_io::SyncDirectory(std::string(DirectoryOf(made_directory)));
  }
  if (!durable) {
    const int error = errno;
    // Under the lock no other append came after ours, so this cuts exactly what it wrote.
    if (ftruncate(journal.Get(), size) == 0) fsync(journal.Get());
    Raise(kWriteFailure, error);
  }
  const off_t new_size = size + static_cast<off_t>(total);
  if (PassesCheckPoint(size, new_size)) TrimToNewest(path_, journal.Get(), new_size);
}

std::vector<FoundStep> Journal::NextSteps(bool undo, std::size_t most) const {
  const timespec start = Monotonic();
  for (;;) {
    StepSearch search;
    {
      // The journal's shared lock goes before the pause: the step waited for needs the
      // exclusive one to write its outcome, and flock lets a new shared lock pass a waiting
      // exclusive one.
      const std::optional<OpenJournal> journal = OpenForReading(path_);
      if (!journal) return {};
      search = FindSteps(journal->fd, journal->size, undo, most);
    }
    // A step in flight newer than a step found holds that one and every older one back.
    const std::optional<std::size_t> usable =
        UsableBeforeInFlight(search, [this](std::string_view id) { return InFlight(id); });
    if (!usable || *usable > 0) {
      if (usable) search.steps.erase(search.steps.begin() + *usable, search.steps.end());
      return std::move(search.steps);
    }
    if (MillisecondsSince(start) >= kInFlightWaitMilliseconds) {
      throw EInOutError::WithMessage(EBUSY, std::string(kInFlight));
    }
    timespec pause{0, 50'000'000};
    nanosleep(&pause, nullptr);
  }
}

std::vector<FoundStep> Journal::NextUndoSteps(std::size_t most) const {
  return NextSteps(true, most);
}

std::optional<FoundStep> Journal::NextRedoStep() const {
  std::vector<FoundStep> steps = NextSteps(false, 1);
  if (steps.empty()) return std::nullopt;
  return std::move(steps.front());
}

std::vector<FoundStep> Journal::StepsAfter(const FoundStep& step) const {
  const std::optional<OpenJournal> journal = OpenForReading(path_);
  if (!journal) return {};
  return FindStepsAfter(journal->fd, journal->size, step.RecordId());
}

}  // namespace kalendo
