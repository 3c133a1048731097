// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/history/found_step.h"

#include <algorithm>
#include <utility>

#include "core/history/internal/journal_io.h"

namespace kalendo {
namespace {

// The bytes [offset, end) of the journal open as `fd`, a piece of at most `piece` bytes at a
// time.
class JournalPieces {
 public:
  JournalPieces(int fd, off_t offset, off_t end, std::size_t piece)
      : fd_(fd), offset_(offset), end_(end), piece_(piece) {}

  bool Next(std::string_view& piece) {
    if (offset_ >= end_) return false;
    buffer_.resize(static_cast<std::size_t>(std::min<off_t>(end_ - offset_, piece_)));
    if (const int error = journal_io::ReadAt(fd_, offset_, buffer_.size(), buffer_.data())) {
      journal_io::Raise(journal_io::kReadFailure, error);
    }
    offset_ += static_cast<off_t>(buffer_.size());
    piece = buffer_;
    return true;
  }

 private:
  int fd_;
  off_t offset_;
  off_t end_;
  off_t piece_;
  std::string buffer_;
};

PieceLines::NextPiece PiecesOf(int fd, off_t offset, off_t end, std::size_t piece) {
  auto pieces = std::make_shared<JournalPieces>(fd, offset, end, piece);
  return [pieces](std::string_view& next) { return pieces->Next(next); };
}

// A body is read in large pieces; outcome lines, which mostly lie in the few lines after their
// step, in small ones.
constexpr std::size_t kBodyPiece = 1 << 20;
constexpr std::size_t kOutcomePiece = 16 << 10;

}  // namespace

// The outcome lines of one kind (kMemberRefused or kStored) of record `id`, read forward from
// just past its own line, each kind written in the order of its members' indexes, up to the
// record's last outcome line (applied, or refused whole).
class FoundStep::Reader::Outcomes {
 public:
  Outcomes(const FoundStep& step, record::Outcome::Kind kind)
      : lines_(PiecesOf(step.where_.journal->Get(), step.where_.outcomes, step.where_.end,
                        kOutcomePiece)),
        id_(step.RecordId()),
        kind_(kind) {}

  // The outcome line of this kind of member `index`, nothing where it has none; the lines of the
  // members before it are passed over for good.
  const record::Outcome* Of(std::size_t index) {
    while (!done_ && (!next_ || next_->index < index)) Advance();
    return next_ && next_->index == index ? &*next_ : nullptr;
  }

 private:
  void Advance() {
    next_.reset();
    std::string_view line;
    while (lines_.Next(line)) {
      std::optional<record::Line> parsed = record::ParseLine(line);
      auto* outcome = parsed ? std::get_if<record::Outcome>(&*parsed) : nullptr;
      if (outcome == nullptr || outcome->id != id_) continue;
      if (outcome->kind == kind_) {
        next_ = std::move(*outcome);
        return;
      }
      if (outcome->kind == record::Outcome::Kind::kApplied ||
          outcome->kind == record::Outcome::Kind::kRefused) {
        break;
      }
    }
    done_ = true;
  }

  PieceLines lines_;
  std::string id_;
  record::Outcome::Kind kind_;
  std::optional<record::Outcome> next_;
  bool done_ = false;
};

FoundStep::FoundStep(Where where) : where_(std::move(where)) {
  const Step& record = where_.record.step;
  apply_.id = record.kind == StepKind::kApply ? record.id : record.of;
  apply_.group = record.group;
  apply_.when = record.when;
  apply_.to = record.to;
  swap_ = record.kind == StepKind::kUndo;
}

record::BodyReader FoundStep::Body() const {
  return record::BodyReader(
      where_.record.step.to,
      PiecesOf(where_.journal->Get(), where_.body,
               where_.body + static_cast<off_t>(where_.record.body_bytes), kBodyPiece));
}

std::optional<FoundStep> FoundStep::Checked(Where where) {
  FoundStep step(std::move(where));
  if (step.where_.whole) return step;
  record::BodyReader body = step.Body();
  Directory directory;
  Member member;
  for (record::BodyParser::Part part;
       (part = body.Next(directory, member)) != record::BodyParser::Part::kNone;) {
    const auto* volume = std::get_if<VolumeIdentity>(&directory.identity);
    if (part != record::BodyParser::Part::kDirectory || volume == nullptr) continue;
    std::vector<std::string>& volumes = step.volumes_;
    if (std::find(volumes.begin(), volumes.end(), volume->volume) == volumes.end()) {
      volumes.push_back(volume->volume);
    }
  }
  if (!body.Whole() || body.Members() != step.where_.record.files ||
      body.Directories() != step.where_.record.directories) {
    return std::nullopt;
  }
  return step;
}

FoundStep::Reader::Reader(const FoundStep& step)
    : step_(step),
      refused_(std::make_unique<Outcomes>(step, record::Outcome::Kind::kMemberRefused)),
      stored_(std::make_unique<Outcomes>(step, record::Outcome::Kind::kStored)) {
  if (!step.where_.whole) body_.emplace(step.Body());
}

FoundStep::Reader::~Reader() = default;

bool FoundStep::Reader::NextOfRecord(const Directory*& directory, Member& member) {
  if (const std::shared_ptr<const Step>& whole = step_.where_.whole) {
    if (index_ >= whole->members.size()) return false;
    member = whole->members[index_];
    directory = &whole->directories[member.directory];
    return true;
  }
  for (;;) {
    switch (body_->Next(directory_, member)) {
      case record::BodyParser::Part::kDirectory:
        continue;
      case record::BodyParser::Part::kMember:
        directory = &directory_;
        return true;
      case record::BodyParser::Part::kNone:
        return false;
    }
  }
}

bool FoundStep::Reader::Next(const Directory*& directory, Member& member) {
  const Step& record = step_.where_.record.step;
  while (NextOfRecord(directory, member)) {
    const std::size_t index = index_++;
    if (refused_->Of(index) != nullptr) continue;
    const record::Outcome* stored = stored_->Of(index);
    member.to = stored != nullptr ? stored->stored : NewTimeOf(record, member);
    if (step_.swap_) std::swap(member.from, *member.to);
    return true;
  }
  return false;
}

}  // namespace kalendo
