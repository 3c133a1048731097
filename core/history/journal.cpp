#include "core/history/journal.h"

#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "core/files/path.h"
#include "core/files/unique_fd.h"
#include "core/time/ascii.h"
#include "core/time/exceptions.h"

namespace kalendo {
namespace {

static_assert(sizeof(off_t) == 8, "a journal may be larger than 2 GiB");

using record::Outcome;
using record::Step;
using record::StepKind;

// The longest line that stands alone in a journal of ours: an old change line of a path of
// PATH_MAX - 1 bytes, each escaped to four, and its other fields. The body lines of a step may be
// longer; they are read as the step's body, never as lines of their own.
constexpr std::size_t kMaxLineLength = 4 * PATH_MAX + 256;

// How far a scan reads back without finding a newline before it takes the rest for none of ours
// (a hole, a file of something else): a body line may be this long only in a step whose write was
// cut short, which a crash leaves at the journal's end.
constexpr std::uint64_t kMaxGapBytes = std::uint64_t{64} << 20;

// A scan reads backwards in chunks, small at first, since the answer usually lies in the last
// few lines, then growing to keep the number of reads low.
constexpr std::size_t kFirstChunk = 4 << 10;
constexpr std::size_t kLargestChunk = 256 << 10;

// How far apart the appends that count the journal's steps lie, at least.
constexpr std::uint64_t kMinCheckStep = 64 << 10;

// A large step is written in pieces of this size, all under one lock and before one fsync.
constexpr std::size_t kWritePiece = 1 << 20;

// The undo and redo records kept beyond the newest kMaxSteps Applies, at most, so that undoing
// and redoing one Apply again and again does not grow the journal without end.
constexpr std::size_t kMaxStepsOfAnyKind = 4 * Journal::kMaxSteps;

// The byte of the lock file that undo and redo lock while they choose and revisit a step; a step
// in flight locks a byte past it that its id chooses.
constexpr off_t kRevisitByte = 0;

constexpr std::string_view kWriteFailure = "Cannot record the stamp for undo: ";
constexpr std::string_view kReadFailure = "Cannot read the record of stamps: ";
constexpr std::string_view kNoRoom = "; --no-journal changes the files without a record";
constexpr std::string_view kInFlight =
    "a run of Kalendo is still changing files; try again when it ends";

[[noreturn]] void Raise(std::string_view failure, int error, std::string_view reason = {}) {
  std::string message(failure);
  message += reason.empty() ? std::string_view(std::strerror(error)) : reason;
  if (failure == kWriteFailure && (error == ENOSPC || error == EFBIG || error == EDQUOT)) {
    message += kNoRoom;
  }
  throw EInOutError::WithMessage(error, message);
}

// Raises the failure to open `path` with `error`, naming a link for what it is rather than by
// the ELOOP that O_NOFOLLOW gives for it.
[[noreturn]] void RaiseOpenFailure(std::string_view failure, const std::string& path, int error) {
  struct stat status;
  if (error == ELOOP && lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
    Raise(failure, error, "Is a symbolic link");
  }
  Raise(failure, error);
}

// The status of the journal open as `fd`; raises unless it is a regular file.
struct stat RegularFileStatus(int fd, std::string_view failure) {
  struct stat status;
  if (fstat(fd, &status) != 0) Raise(failure, errno);
  if (S_ISDIR(status.st_mode)) Raise(failure, EISDIR);
  if (!S_ISREG(status.st_mode)) Raise(failure, EINVAL, "Not a regular file");
  return status;
}

// Waits for the lock, through signals that interrupt the wait.
bool Lock(int fd, int operation) noexcept {
  int result;
  do {
    result = flock(fd, operation);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

// Writes all of `text` at the end of `fd`; false with errno set when it cannot.
bool WriteAll(int fd, std::string_view text) noexcept {
  while (!text.empty()) {
    const ssize_t written = write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      if (written == 0) errno = EIO;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Reads `size` bytes at `offset` into `out`; the system's error number, or EIO for a file cut
// short while it is read, when it cannot.
int ReadAt(int fd, off_t offset, std::size_t size, char* out) noexcept {
  for (std::size_t done = 0; done < size;) {
    const ssize_t got = pread(fd, out + done, size - done, offset + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return got < 0 ? errno : EIO;
    done += static_cast<std::size_t>(got);
  }
  return 0;
}

// Makes the entry of `directory` in its own directory durable; false with errno set when not.
bool SyncDirectory(const std::string& directory) noexcept {
  UniqueFd fd(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.IsOpen()) return false;
  const bool synced = fsync(fd.Get()) == 0;
  const int error = errno;
  fd.Reset();
  errno = error;
  return synced;
}

// Makes the missing directories of `directory` as mkdir -p does, the last with mode 0700, and
// gives those it made, outermost first.
std::vector<std::string> MakeDirectories(const std::string& directory) {
  std::vector<std::string> made;
  for (std::size_t slash = directory.find('/', 1);; slash = directory.find('/', slash + 1)) {
    const bool last = slash == std::string::npos;
    const std::string prefix = directory.substr(0, slash);
    if (mkdir(prefix.c_str(), last ? 0700 : 0777) == 0) {
      made.push_back(prefix);
    } else if (errno != EEXIST) {
      Raise(kWriteFailure, errno);
    }
    if (last) return made;
  }
}

StepKind KindOf(StampChange::Kind kind) noexcept {
  switch (kind) {
    case StampChange::Kind::kApply:
      return StepKind::kApply;
    case StampChange::Kind::kUndo:
      return StepKind::kUndo;
    case StampChange::Kind::kRedo:
      return StepKind::kRedo;
  }
  return StepKind::kApply;
}

StampChange::Kind ChangeKindOf(StepKind kind) noexcept {
  switch (kind) {
    case StepKind::kApply:
      return StampChange::Kind::kApply;
    case StepKind::kUndo:
      return StampChange::Kind::kUndo;
    case StepKind::kRedo:
      return StampChange::Kind::kRedo;
  }
  return StampChange::Kind::kApply;
}

bool SameTime(const timespec& a, const timespec& b) noexcept {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The record of `changes`, which share one id, kind, `of` and wall-clock time: each run of files
// of one directory (by path, identity and the files' device) under one directory line, the first
// file's new time the step's; nothing for changes that do not fit a record.
std::optional<Step> StepOf(const std::vector<StampChange>& changes, bool group) {
  if (changes.empty()) return std::nullopt;
  const StampChange& first = changes.front();
  Step step;
  step.id = first.id;
  step.kind = KindOf(first.kind);
  step.of = first.of;
  step.group = group;
  step.when = first.when;
  step.to = first.to;
  step.members.reserve(changes.size());
  for (const StampChange& change : changes) {
    if (change.id != first.id || change.kind != first.kind || change.of != first.of ||
        !SameTime(change.when, first.when) || !change.path.starts_with('/')) {
      return std::nullopt;
    }
    const std::string_view directory = DirectoryOf(change.path);
    // A directory named by its volume holds files whose device number does not last either.
    const std::uint64_t file_device =
        std::holds_alternative<record::VolumeIdentity>(change.directory) ? 0 : change.device;
    if (step.directories.empty() || step.directories.back().path != directory ||
        !(step.directories.back().identity == change.directory) ||
        step.directories.back().file_device != file_device) {
      step.directories.push_back({std::string(directory), change.directory, file_device});
    }
    std::optional<timespec> to;
    if (!SameTime(change.to, step.to)) to = change.to;
    step.members.push_back({step.directories.size() - 1, std::string(BaseName(change.path)),
                            change.inode, change.from, to});
  }
  if (!record::StepReadsBack(step)) return std::nullopt;
  return step;
}

// The bytes of a journal: a file open for reading, or a text in memory.
class Source {
 public:
  explicit Source(int fd, off_t size) noexcept : fd_(fd), size_(size) {}
  explicit Source(std::string_view text) noexcept
      : text_(text), size_(static_cast<off_t>(text.size())) {}

  off_t Size() const noexcept { return size_; }
  // Reads [offset, offset + size) into `out`; 0 or the system's error number.
  int Read(off_t offset, std::size_t size, char* out) const noexcept {
    if (fd_ < 0) {
      std::memcpy(out, text_.data() + offset, size);
      return 0;
    }
    return ReadAt(fd_, offset, size, out);
  }

 private:
  int fd_ = -1;
  std::string_view text_;
  off_t size_ = 0;
};

// Lines of a journal read backwards from its end, newest first, each without its newline and
// with the offset where it starts. The part after the last newline is a line cut short and never
// given; so are lines longer than kMaxLineLength. A run of more than kMaxGapBytes without a
// newline ends the reading as if the journal began after it. JumpTo goes on before a line start.
class BackwardLines {
 public:
  explicit BackwardLines(const Source& source) noexcept : source_(source), begin_(source.Size()) {}

  // The next line into `line` and its start into `offset`; false at the start, at a gap and on
  // a failed read (see Error).
  bool Next(std::string& line, off_t& offset) {
    for (;;) {
      const std::size_t newline = pending_.rfind('\n');
      if (newline != std::string::npos) {
        offset = begin_ + static_cast<off_t>(newline) + 1;
        line.assign(pending_, newline + 1);
        pending_.resize(newline);
        gap_ = 0;
        const bool whole = !cut_ && !overlong_ && line.size() <= kMaxLineLength;
        cut_ = overlong_ = false;
        if (whole) return true;
        continue;
      }
      if (begin_ == 0) {
        if (done_ || cut_) return false;
        done_ = true;
        offset = 0;
        line = std::move(pending_);
        pending_.clear();
        const bool whole = !overlong_ && line.size() <= kMaxLineLength;
        overlong_ = false;
        if (whole) return true;
        return false;
      }
      if (gap_ > kMaxGapBytes) return false;
      if (pending_.size() > kMaxLineLength) {
        overlong_ = true;
        pending_.clear();
      }
      const std::size_t size =
          static_cast<std::size_t>(std::min<off_t>(begin_, static_cast<off_t>(chunk_)));
      chunk_ = std::min(chunk_ * 2, kLargestChunk);
      std::string bytes(size, '\0');
      if (const int error = source_.Read(begin_ - static_cast<off_t>(size), size, bytes.data())) {
        error_ = error;
        return false;
      }
      begin_ -= static_cast<off_t>(size);
      gap_ += size;
      pending_.insert(0, bytes);
    }
  }

  // Goes on with the line that ends just before `offset`, a line start at or before the last
  // line given; false, going on as before, when no line ends there.
  bool JumpTo(off_t offset) {
    if (offset == 0) {
      pending_.clear();
      begin_ = 0;
      done_ = true;
      return true;
    }
    if (offset - 1 >= begin_ + static_cast<off_t>(pending_.size())) return true;  // right here
    char before = 0;
    if (offset - 1 >= begin_) {
      before = pending_[static_cast<std::size_t>(offset - 1 - begin_)];
    } else if (source_.Read(offset - 1, 1, &before) != 0) {
      return false;
    }
    if (before != '\n') return false;
    if (offset - 1 >= begin_) {
      pending_.resize(static_cast<std::size_t>(offset - 1 - begin_));
    } else {
      pending_.clear();
      begin_ = offset - 1;
    }
    overlong_ = false;
    return true;
  }

  const Source& GetSource() const noexcept { return source_; }
  // The system's error number of a failed read, 0 otherwise.
  int Error() const noexcept { return error_; }

 private:
  const Source& source_;
  off_t begin_;  // pending_ holds bytes [begin_, ...), up to the newline before the line
                 // given last
  std::string pending_;
  std::size_t chunk_ = kFirstChunk;
  std::uint64_t gap_ = 0;  // bytes read since the last newline
  bool cut_ = true;        // the line being gathered is the one after the last newline
  bool overlong_ = false;  // the line being gathered is too long and its bytes are dropped
  bool done_ = false;      // the first line of the journal was given
  int error_ = 0;
};

// One record of a journal, read backwards: a step or an outcome.
struct Item {
  bool is_step = false;
  Outcome outcome;
  Step step;              // for a step read whole; else its own fields alone
  bool whole = false;     // the step holds its directories and members
  record::StepLine line;  // for a step not read whole: where its body lies, and what it holds
  off_t body_offset = 0;
  std::size_t files = 0;
  off_t start = 0;  // where the record starts
};

// The records of a journal, newest first: a line that holds no record is passed over, and so
// are a step whose body does not lie before it (see record_codec.h), an old group without all
// its members (one whose write was cut short) and old members without their group.
class Scanner {
 public:
  explicit Scanner(const Source& source) : lines_(source) {}

  bool Next(Item& item) {
    for (;;) {
      std::string line;
      off_t offset;
      if (!pending_line_.empty() || pending_offset_ >= 0) {
        line = std::move(pending_line_);
        pending_line_.clear();
        offset = pending_offset_;
        pending_offset_ = -1;
      } else if (!lines_.Next(line, offset)) {
        return false;
      }
      std::optional<record::Line> parsed = record::ParseLine(line);
      if (!parsed) continue;
      item = Item{};
      item.start = offset;
      if (Outcome* outcome = std::get_if<Outcome>(&*parsed)) {
        item.outcome = std::move(*outcome);
        return true;
      }
      item.is_step = true;
      if (record::StepLine* step_line = std::get_if<record::StepLine>(&*parsed)) {
        if (step_line->body_bytes > static_cast<std::uint64_t>(offset)) continue;
        const off_t body = offset - static_cast<off_t>(step_line->body_bytes);
        if (!lines_.JumpTo(body)) continue;
        item.step = step_line->step;
        item.files = step_line->files;
        item.body_offset = body;
        item.start = body;
        item.line = std::move(*step_line);
        return true;
      }
      if (Step* change = std::get_if<Step>(&*parsed)) {
        item.step = std::move(*change);
        item.whole = true;
        item.files = 1;
        return true;
      }
      if (record::OldGroupLine* group = std::get_if<record::OldGroupLine>(&*parsed)) {
        if (ReadOldGroup(*group, item)) return true;
      }
    }
  }

  // The whole step of `item`, its body read; nothing when the body does not hold what its line
  // names. Raises as NextUndo when it cannot be read.
  std::optional<Step> Whole(const Item& item) const {
    if (item.whole) return item.step;
    std::string body(item.line.body_bytes, '\0');
    if (const int error = lines_.GetSource().Read(item.body_offset, body.size(), body.data())) {
      Raise(kReadFailure, error);
    }
    return record::ParseStepBody(item.line, body);
  }

  int Error() const noexcept { return lines_.Error(); }

 private:
  // Reads the members of an old group, which lie just before its line, last first.
  bool ReadOldGroup(const record::OldGroupLine& group, Item& item) {
    std::vector<record::OldMember> members;
    std::string line;
    off_t offset;
    while (members.size() < group.files && lines_.Next(line, offset)) {
      std::optional<record::Line> parsed = record::ParseLine(line);
      record::OldMember* member = parsed ? std::get_if<record::OldMember>(&*parsed) : nullptr;
      if (member == nullptr || member->id != group.step.id ||
          member->index + 1 + members.size() != group.files) {
        // Not a member of this group: read it again as a record of its own.
        pending_line_ = std::move(line);
        pending_offset_ = offset;
        return false;
      }
      item.start = offset;
      members.push_back(std::move(*member));
    }
    std::reverse(members.begin(), members.end());
    std::optional<Step> step = record::OldGroupStep(group, std::move(members));
    if (!step) return false;
    item.step = std::move(*step);
    item.whole = true;
    item.files = group.files;
    return true;
  }

  BackwardLines lines_;
  std::string pending_line_;
  off_t pending_offset_ = -1;
};

// The journal at `path` open for reading under the shared lock that appends and rewrites wait
// for, so that a reader never sees half a record; where the lock file cannot be opened (a
// read-only journal of another user) it reads all the same. Nothing open for a missing journal.
struct OpenJournal {
  UniqueFd lock;
  UniqueFd fd;
  struct stat status {};
};
std::optional<OpenJournal> OpenForReading(const std::string& path) {
  if (path.empty()) return std::nullopt;
  OpenJournal journal;
  journal.lock.Reset(
      open((path + ".lock").c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (journal.lock.IsOpen() && !Lock(journal.lock.Get(), LOCK_SH)) Raise(kReadFailure, errno);
  journal.fd.Reset(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!journal.fd.IsOpen()) {
    if (errno == ENOENT) return std::nullopt;
    RaiseOpenFailure(kReadFailure, path, errno);
  }
  journal.status = RegularFileStatus(journal.fd.Get(), kReadFailure);
  return journal;
}

// The steps that undo (or redo) reaches, newest first, as successive undos reach them when each
// takes its step: an Apply's latest event decides it (a passed-over record is an event too, and
// decides the Apply gone). A step counts unless it was refused: one without an outcome may have
// been made by a process that died before it could say so, and the undo's own check of the
// file's time passes over one that was not; a group counts with its members that were not
// refused, unless all were. Stops at `most` steps, or once `members` files are gathered.
struct Search {
  std::vector<StampStep> steps;
  std::vector<std::string> without_outcome;  // the steps seen without an outcome, newest first
  // For each step found, how many of those came before it (it among them, when it has none).
  std::vector<std::size_t> newer_without_outcome;
};
Search FindSteps(const Source& source, bool undo, std::size_t most, std::size_t members) {
  Search search;
  Scanner scanner(source);
  std::unordered_set<std::string> refused;
  std::unordered_map<std::string, std::unordered_set<std::size_t>> refused_members;
  // The time each member has after its change, where the volume kept another than the record's.
  std::unordered_map<std::string, std::unordered_map<std::size_t, timespec>> stored_members;
  std::unordered_set<std::string> decided;  // Applies whose latest event was seen
  std::unordered_set<std::string> outcomes;
  std::size_t gathered = 0;
  for (Item item; search.steps.size() < most && gathered < members && scanner.Next(item);) {
    if (!item.is_step) {
      const Outcome& outcome = item.outcome;
      switch (outcome.kind) {
        case Outcome::Kind::kApplied:
          outcomes.insert(outcome.id);
          break;
        case Outcome::Kind::kPassedOver:
          decided.insert(outcome.id);
          break;
        case Outcome::Kind::kRefused:
          outcomes.insert(outcome.id);
          refused.insert(outcome.id);
          break;
        case Outcome::Kind::kMemberRefused:
          refused_members[outcome.id].insert(outcome.index);
          break;
        case Outcome::Kind::kStored:
          stored_members[outcome.id].emplace(outcome.index, outcome.stored);
          break;
      }
      continue;
    }
    const Step& header = item.step;
    if (refused.contains(header.id)) continue;
    const auto members_refused = refused_members.find(header.id);
    if (members_refused != refused_members.end() && members_refused->second.size() >= item.files) {
      bool all = true;
      for (std::size_t i = 0; i < item.files && all; ++i) all = members_refused->second.contains(i);
      if (all) continue;
    }
    const std::string& apply = header.kind == StepKind::kApply ? header.id : header.of;
    if (!outcomes.contains(header.id)) search.without_outcome.push_back(header.id);
    if (!undo && header.kind == StepKind::kApply) break;  // a fresh Apply empties the redo stack
    if (decided.contains(apply)) continue;
    const StepKind skipped = undo ? StepKind::kUndo : StepKind::kRedo;
    if (header.kind == skipped) {
      decided.insert(apply);
      continue;
    }
    std::optional<Step> step = scanner.Whole(item);
    if (!step) continue;  // no step at all: its body is not what its line says
    decided.insert(apply);
    StampStep found(std::move(*step));
    if (const auto stored = stored_members.find(header.id); stored != stored_members.end()) {
      for (const auto& [index, time] : stored->second) {
        if (index < found.Size()) found.SetNewTime(index, time);
      }
    }
    if (members_refused != refused_members.end()) {
      found.Remove([&](std::size_t i) { return members_refused->second.contains(i); });
    }
    gathered += found.Size();
    if (header.kind != StepKind::kApply) found.AsApply(header.kind == StepKind::kUndo);
    search.steps.push_back(std::move(found));
    search.newer_without_outcome.push_back(search.without_outcome.size());
  }
  if (scanner.Error() != 0) Raise(kReadFailure, scanner.Error());
  return search;
}

// Whether an append that took the journal from `before` to `after` bytes passes a point where
// its steps are counted: a multiple of the check step, 64 KiB or a sixteenth of the journal's
// size rounded down to a power of two, whichever is more. So a count reads the journal once in
// every sixteenth of its size appended, at most.
bool PassesCheckPoint(off_t before, off_t after) noexcept {
  const std::uint64_t step =
      std::max(kMinCheckStep, std::bit_floor(static_cast<std::uint64_t>(before)) / 16);
  return static_cast<std::uint64_t>(before) / step != static_cast<std::uint64_t>(after) / step;
}

// Where the journal open as `fd`, of `size` bytes, is cut to keep its newest kMaxSteps Applies
// and no more than kMaxStepsOfAnyKind steps in all; 0 when it holds no more than that. Counting
// reads each step's own line, not its body.
off_t CutOffset(int fd, off_t size) {
  const Source source(fd, size);
  Scanner scanner(source);
  std::size_t applies = 0;
  std::size_t steps = 0;
  off_t kept = 0;
  for (Item item; scanner.Next(item);) {
    if (!item.is_step) continue;
    if (item.step.kind == StepKind::kApply) ++applies;
    if (applies > Journal::kMaxSteps || ++steps > kMaxStepsOfAnyKind) return kept;
    kept = item.start;
  }
  return 0;
}

// Rewrites the journal at `path`, open as `fd` with `size` bytes, to what lies from its cut
// offset on (see CutOffset): through a temporary file beside it, fsync and rename, so that a
// crash at any moment leaves the old or the new journal whole. Steps are cut whole, their bodies
// with them. The caller holds the lock. A rewrite that fails leaves the journal as it was, to be
// tried again at the next check: the record that led to it is already durable.
void TrimToNewest(const std::string& path, int fd, off_t size) {
  const off_t cut = CutOffset(fd, size);
  if (cut == 0) return;
  const std::string temporary = path + ".new";
  const UniqueFd out(
      open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out.IsOpen()) return;
  bool copied = true;
  std::string chunk;
  for (off_t at = cut; copied && at < size;) {
    chunk.resize(static_cast<std::size_t>(std::min<off_t>(size - at, kWritePiece)));
    copied = ReadAt(fd, at, chunk.size(), chunk.data()) == 0 && WriteAll(out.Get(), chunk);
    at += static_cast<off_t>(chunk.size());
  }
  if (!copied || fsync(out.Get()) != 0 || rename(temporary.c_str(), path.c_str()) != 0) {
    unlink(temporary.c_str());
    return;
  }
  SyncDirectory(std::string(DirectoryOf(path)));
}

// Raises unless the volume of the journal open as `fd`, of `size` bytes, and the process's file
// size limit leave room for `bytes` more.
void CheckRoom(int fd, off_t size, std::uint64_t bytes) {
  rlimit limit{};
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      static_cast<std::uint64_t>(size) + bytes > limit.rlim_cur) {
    Raise(kWriteFailure, EFBIG);
  }
  struct statvfs volume {};
  if (fstatvfs(fd, &volume) == 0 &&
      static_cast<unsigned __int128>(volume.f_bavail) * volume.f_frsize < bytes) {
    Raise(kWriteFailure, ENOSPC);
  }
}

// The byte of the lock file that step `id` locks while it is in flight: past kRevisitByte, the
// id's 62 low bits, so that two steps lock the same byte only by a chance of one in 2^62.
off_t LockByteOf(std::string_view id) noexcept {
  std::uint64_t value = 0;
  for (const char c : id)
    value = value * 16 + static_cast<std::uint64_t>(std::max(0, HexDigitValue(c)));
  return static_cast<off_t>(value & ((std::uint64_t{1} << 62) - 1)) + 1;
}

// Takes (waiting for it) or tests the lock of byte `byte` of the lock file open as `fd`.
int LockByte(int fd, off_t byte, int command) noexcept {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = byte;
  lock.l_len = 1;
  int result;
  do {
    result = fcntl(fd, command, &lock);
  } while (result != 0 && errno == EINTR);
  if (result != 0) return -1;
  return command == F_OFD_GETLK ? lock.l_type != F_UNLCK : 0;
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

}  // namespace

bool operator==(const StampChange& a, const StampChange& b) {
  return a.id == b.id && a.kind == b.kind && a.of == b.of && a.path == b.path &&
         a.device == b.device && a.inode == b.inode && SameTime(a.from, b.from) &&
         SameTime(a.to, b.to) && SameTime(a.when, b.when) && a.directory == b.directory;
}

std::string NewChangeId() { return record::NewStepId(); }

StampChange StampStep::Change(std::size_t index) const {
  const record::Member& member = step_.members[index];
  const record::Directory& directory = step_.directories[member.directory];
  return {step_.id,
          ChangeKindOf(step_.kind),
          step_.of,
          Join(directory.path, member.name),
          directory.file_device,
          member.inode,
          member.from,
          member.to.value_or(step_.to),
          step_.when,
          directory.identity};
}

std::vector<StampChange> StampStep::Changes() const {
  std::vector<StampChange> changes;
  changes.reserve(Size());
  for (std::size_t i = 0; i < Size(); ++i) changes.push_back(Change(i));
  return changes;
}

void StampStep::SetNewTime(std::size_t index, const timespec& to) { step_.members[index].to = to; }

void StampStep::Remove(const std::function<bool(std::size_t)>& drop) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < step_.members.size(); ++i) {
    if (drop(i)) continue;
    if (kept != i) step_.members[kept] = std::move(step_.members[i]);
    ++kept;
  }
  step_.members.resize(kept);
}

void StampStep::AsApply(bool swap_times) {
  step_.id = std::move(step_.of);
  step_.of.clear();
  step_.kind = StepKind::kApply;
  if (!swap_times) return;
  for (record::Member& member : step_.members) {
    const timespec to = member.to.value_or(step_.to);
    member.to = member.from;
    member.from = to;
  }
}

std::string ChangeRecordLine(const StampChange& change) {
  Step step;
  step.id = change.id;
  step.kind = KindOf(change.kind);
  step.of = change.of;
  step.when = change.when;
  return record::OldChangeLine(step, change.device, change.inode, change.from, change.to,
                               change.path);
}

std::optional<StampChange> ParseChangeRecord(std::string_view line) {
  if (line.find('\n') < line.size() - 1) return std::nullopt;
  std::optional<record::Line> parsed = record::ParseLine(line);
  Step* step = parsed ? std::get_if<Step>(&*parsed) : nullptr;
  if (step == nullptr) return std::nullopt;
  return StampStep(std::move(*step)).Change(0);
}

std::optional<StampStep> NextUndoStepIn(std::string_view journal) {
  Search search = FindSteps(Source(journal), true, 1, std::numeric_limits<std::size_t>::max());
  if (search.steps.empty()) return std::nullopt;
  return std::move(search.steps.front());
}

std::optional<StampStep> NextRedoStepIn(std::string_view journal) {
  Search search = FindSteps(Source(journal), false, 1, std::numeric_limits<std::size_t>::max());
  if (search.steps.empty()) return std::nullopt;
  return std::move(search.steps.front());
}

Journal::Journal(std::string path) : path_(std::move(path)) {}

std::string Journal::DefaultPath() {
  const auto absolute = [](const char* path) { return path != nullptr && path[0] == '/'; };
  std::string base;
  if (const char* state = std::getenv("XDG_STATE_HOME"); absolute(state)) {
    base = state;
  } else {
    std::string home;
    if (const char* variable = std::getenv("HOME"); absolute(variable)) {
      home = variable;
    } else {
      std::vector<char> buffer(16384);
      passwd entry;
      passwd* found = nullptr;
      if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
          found != nullptr && absolute(found->pw_dir)) {
        home = found->pw_dir;
      }
    }
    if (home.empty()) return "";
    base = home + "/.local/state";
  }
  base = WithoutTrailingSlashes(base);
  if (base == "/") base.clear();
  return base + "/kalendo/journal";
}

UniqueFd Journal::OpenLockFile(std::vector<std::string>* made) const {
  if (path_.empty()) Raise(kWriteFailure, ENOENT);
  const std::string lock_path = path_ + ".lock";
  constexpr int kLockFlags = O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  UniqueFd lock(open(lock_path.c_str(), kLockFlags, 0600));
  if (!lock.IsOpen() && errno == ENOENT) {
    std::vector<std::string> directories = MakeDirectories(std::string(DirectoryOf(path_)));
    if (made != nullptr) *made = std::move(directories);
    lock.Reset(open(lock_path.c_str(), kLockFlags, 0600));
  }
  if (!lock.IsOpen()) RaiseOpenFailure(kWriteFailure, lock_path, errno);
  return lock;
}

StepLock Journal::BeginStep(std::string_view id) {
  UniqueFd lock = OpenLockFile(nullptr);
  if (LockByte(lock.Get(), LockByteOf(id), F_OFD_SETLKW) != 0) Raise(kWriteFailure, errno);
  return StepLock(std::move(lock));
}

StepLock Journal::BeginRevisit() {
  // Without a lock file there is no journal, and nothing to undo or redo: none is made for it.
  // One that cannot be opened (another user's journal) leaves the record's own append to fail.
  UniqueFd lock(open((path_ + ".lock").c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (path_.empty() || !lock.IsOpen()) return StepLock();
  if (LockByte(lock.Get(), kRevisitByte, F_OFD_SETLKW) != 0) Raise(kWriteFailure, errno);
  return StepLock(std::move(lock));
}

bool Journal::InFlight(std::string_view id) const {
  if (path_.empty()) return false;
  const UniqueFd lock(
      open((path_ + ".lock").c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  return lock.IsOpen() && LockByte(lock.Get(), LockByteOf(id), F_OFD_GETLK) == 1;
}

void Journal::RecordChange(const StampChange& change) {
  const std::optional<Step> step = StepOf({change}, false);
  if (!step) Raise(kWriteFailure, EINVAL);
  const std::string text = record::StepText(*step);
  Append([&](int fd) { return WriteAll(fd, text); }, text.size(), /*sync=*/true);
}

void Journal::RecordApplied(std::string_view id, const std::optional<timespec>& stored) {
  if (!stored) {
    RecordOutcome({Outcome::Kind::kApplied, std::string(id), 0, 0, {}});
    return;
  }
  RecordGroupRefusals(id, {}, {{0, *stored}});
}

void Journal::RecordRefused(std::string_view id, int error) {
  RecordOutcome({Outcome::Kind::kRefused, std::string(id), 0, error, {}});
}

void Journal::RecordPassedOver(std::string_view apply_id) {
  RecordOutcome({Outcome::Kind::kPassedOver, std::string(apply_id), 0, 0, {}});
}

void Journal::RecordOutcome(const record::Outcome& outcome) {
  const std::string line = record::OutcomeLine(outcome);
  const std::optional<record::Line> parsed = record::ParseLine(line);
  if (!parsed ||
      !(std::get_if<Outcome>(&*parsed) != nullptr && *std::get_if<Outcome>(&*parsed) == outcome)) {
    Raise(kWriteFailure, EINVAL);
  }
  Append([&](int fd) { return WriteAll(fd, line); }, line.size(), /*sync=*/false);
}

std::uint64_t Journal::GroupBytes(const std::vector<StampChange>& changes) {
  const std::optional<Step> step = StepOf(changes, true);
  return step ? StepBytes(*step) : 0;
}

std::uint64_t Journal::StepBytes(const record::Step& step) {
  std::uint64_t bytes = 0;
  record::WriteStep(step, kWritePiece, [&](std::string_view piece) { bytes += piece.size(); });
  return bytes;
}

void Journal::RecordGroup(const std::vector<StampChange>& changes) {
  const std::optional<Step> step = StepOf(changes, true);
  if (!step) Raise(kWriteFailure, EINVAL);
  RecordStep(*step);
}

std::uint64_t Journal::RecordStep(const record::Step& step) {
  // Counted first, so that room for it is known before a byte is written; a run of millions of
  // files is never held in memory as text.
  const std::uint64_t bytes = StepBytes(step);
  if (bytes == 0) Raise(kWriteFailure, EINVAL);
  Append(
      [&](int fd) {
        bool written = true;
        record::WriteStep(step, kWritePiece, [&](std::string_view piece) {
          written = written && WriteAll(fd, piece);
        });
        return written;
      },
      bytes, /*sync=*/true);
  return bytes;
}

void Journal::RecordGroupRefusals(std::string_view id,
                                  const std::vector<std::pair<std::size_t, int>>& refused,
                                  const std::vector<std::pair<std::size_t, timespec>>& stored) {
  std::string text;
  for (const auto& [index, error] : refused) {
    if (error < 0) Raise(kWriteFailure, EINVAL);
    text += record::OutcomeLine({Outcome::Kind::kMemberRefused, std::string(id), index, error, {}});
  }
  for (const auto& [index, time] : stored) {
    if (time.tv_nsec < 0 || time.tv_nsec >= 1'000'000'000) Raise(kWriteFailure, EINVAL);
    text += record::OutcomeLine({Outcome::Kind::kStored, std::string(id), index, 0, time});
  }
  const Outcome applied{Outcome::Kind::kApplied, std::string(id), 0, 0, {}};
  const std::string line = record::OutcomeLine(applied);
  const std::optional<record::Line> parsed = record::ParseLine(line);
  if (!parsed || std::get_if<Outcome>(&*parsed) == nullptr) Raise(kWriteFailure, EINVAL);
  text += line;
  Append([&](int fd) { return WriteAll(fd, text); }, text.size(), /*sync=*/false);
}

// An append costs opening and locking the lock file, removing a temporary file that a crashed
// rewrite left, opening the journal, an fstat, a one-byte pread (whether the last line ends),
// the writes and one fsync (and for a step, an fstatvfs and a getrlimit), and the directory's
// fsync when the journal is new. Only an append that passes a check point (see
// PassesCheckPoint) reads more: the lines of the journal's newest steps, backwards, and rewrites
// it when there are too many.
void Journal::Append(const std::function<bool(int)>& write_record, std::uint64_t bytes, bool sync) {
  std::vector<std::string> made;
  const UniqueFd lock = OpenLockFile(&made);
  if (!Lock(lock.Get(), LOCK_EX)) Raise(kWriteFailure, errno);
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
  if (!journal.IsOpen()) RaiseOpenFailure(kWriteFailure, path_, errno);
  const off_t size = RegularFileStatus(journal.Get(), kWriteFailure).st_size;

  // A line that an earlier append left cut short ends here, so that this record starts a line.
  char last = '\n';
  if (size > 0) {
    const ssize_t got = pread(journal.Get(), &last, 1, size - 1);
    if (got != 1) Raise(kWriteFailure, got < 0 ? errno : EIO);
  }
  const std::uint64_t total = bytes + (last != '\n' ? 1 : 0);
  if (sync) CheckRoom(journal.Get(), size, total);

  bool durable = (last == '\n' || WriteAll(journal.Get(), "\n")) && write_record(journal.Get()) &&
                 (!sync || fsync(journal.Get()) == 0) && (!created || SyncDirectory(directory));
  for (const std::string& made_directory : made) {
    durable = durable && SyncDirectory(std::string(DirectoryOf(made_directory)));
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

std::vector<StampStep> Journal::NextSteps(bool undo, std::size_t most) const {
  // Enough files at once to keep a run of a thousand small steps to one scan, few enough that
  // the steps of huge runs are not all held at once.
  constexpr std::size_t kMembersAtOnce = 1 << 20;
  const timespec start = Monotonic();
  for (;;) {
    Search search;
    {
      // The journal's shared lock goes before the pause: the step waited for needs the
      // exclusive one to write its outcome, and flock lets a new shared lock pass a waiting
      // exclusive one.
      const std::optional<OpenJournal> journal = OpenForReading(path_);
      if (!journal) return {};
      search =
          FindSteps(Source(journal->fd.Get(), journal->status.st_size), undo, most, kMembersAtOnce);
    }
    // A step in flight newer than a step found holds that one and every older one back.
    std::size_t checked = 0;
    std::size_t usable = 0;
    bool in_flight = false;
    for (std::size_t k = 0; k <= search.steps.size() && !in_flight; ++k) {
      const std::size_t newer =
          k < search.steps.size() ? search.newer_without_outcome[k] : search.without_outcome.size();
      for (; checked < newer && !in_flight; ++checked) {
        in_flight = InFlight(search.without_outcome[checked]);
      }
      if (!in_flight) usable = k;
    }
    if (!in_flight || usable > 0) {
      search.steps.resize(in_flight ? usable : search.steps.size());
      return std::move(search.steps);
    }
    if (MillisecondsSince(start) >= kInFlightWaitMilliseconds) {
      throw EInOutError::WithMessage(EBUSY, std::string(kInFlight));
    }
    timespec pause{0, 50'000'000};
    nanosleep(&pause, nullptr);
  }
}

std::vector<StampStep> Journal::NextUndoSteps(std::size_t most) const {
  return NextSteps(true, most);
}

std::optional<StampStep> Journal::NextUndoStep() const {
  std::vector<StampStep> steps = NextSteps(true, 1);
  if (steps.empty()) return std::nullopt;
  return std::move(steps.front());
}

std::optional<StampStep> Journal::NextRedoStep() const {
  std::vector<StampStep> steps = NextSteps(false, 1);
  if (steps.empty()) return std::nullopt;
  return std::move(steps.front());
}

std::optional<StampChange> Journal::NextUndo() const {
  std::optional<StampStep> step = NextUndoStep();
  if (!step) return std::nullopt;
  return step->Change(0);
}

std::optional<StampChange> Journal::NextRedo() const {
  std::optional<StampStep> step = NextRedoStep();
  if (!step) return std::nullopt;
  return step->Change(0);
}

}  // namespace kalendo
