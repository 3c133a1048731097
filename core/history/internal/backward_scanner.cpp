// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/history/internal/backward_scanner.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "core/history/internal/journal_io.h"

namespace kalendo {
namespace {

// How far a scan reads back without finding a newline before it takes the rest for none of ours.
constexpr std::uint64_t kMaxGapBytes = std::uint64_t{64} << 20;

// The largest chunk a scan reads at once, to keep the number of reads low.
constexpr std::size_t kLargestChunk = 256 << 10;

}  // namespace

bool BackwardLines::TakeLine(std::size_t newline, std::string& line, off_t& offset) {
  offset = begin_ + static_cast<off_t>(newline) + 1;
  line.assign(pending_, newline + 1);
  pending_.resize(newline);
  gap_ = 0;
  const bool whole = !cut_ && !overlong_ && line.size() <= kMaxLineLength;
  cut_ = overlong_ = false;
  return whole;
}

bool BackwardLines::ReadChunk() {
  if (gap_ > kMaxGapBytes) return false;
  if (pending_.size() > kMaxLineLength) {
    overlong_ = true;
    pending_.clear();
  }
  const std::size_t size =
      static_cast<std::size_t>(std::min<off_t>(begin_, static_cast<off_t>(chunk_)));
  chunk_ = std::min(chunk_ * 2, kLargestChunk);
  std::string bytes(size, '\0');
  if (const int error =
          journal_io::ReadAt(fd_, begin_ - static_cast<off_t>(size), size, bytes.data())) {
    error_ = error;
    return false;
  }
  begin_ -= static_cast<off_t>(size);
  gap_ += size;
  pending_.insert(0, bytes);
  return true;
}

bool BackwardLines::Next(std::string& line, off_t& offset) {
  for (;;) {
    const std::size_t newline = pending_.rfind('\n');
    if (newline != std::string::npos) {
      if (TakeLine(newline, line, offset)) return true;
      continue;
    }
    if (begin_ == 0) {
      // The journal's first line, which no newline comes before.
      if (done_ || cut_) return false;
      done_ = true;
      offset = 0;
      line = std::move(pending_);
      pending_.clear();
      const bool whole = !overlong_ && line.size() <= kMaxLineLength;
      overlong_ = false;
      return whole;
    }
    if (!ReadChunk()) return false;
  }
}

bool BackwardLines::JumpTo(off_t offset) {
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
  } else if (journal_io::ReadAt(fd_, offset - 1, 1, &before) != 0) {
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

bool BackwardScanner::Next(ScannedRecord& record) {
  for (;;) {
    std::string line;
    off_t offset;
    if (pending_offset_ >= 0) {
      line = std::move(pending_line_);
      pending_line_.clear();
      offset = std::exchange(pending_offset_, -1);
    } else if (!lines_.Next(line, offset)) {
      return false;
    }
    if (Take(line, offset, record)) return true;
  }
}

bool BackwardScanner::Take(std::string& line, off_t offset, ScannedRecord& record) {
  std::optional<record::Line> parsed = record::ParseLine(line);
  if (!parsed) return false;
  record = ScannedRecord{};
  record.start = offset;
  record.end = offset + static_cast<off_t>(line.size()) + 1;
  if (auto* outcome = std::get_if<record::Outcome>(&*parsed)) {
    record.outcome = std::move(*outcome);
    return true;
  }
  record.is_step = true;
  if (auto* step_line = std::get_if<record::StepLine>(&*parsed)) {
    if (step_line->body_bytes > static_cast<std::uint64_t>(offset)) return false;
    const off_t body = offset - static_cast<off_t>(step_line->body_bytes);
    if (!lines_.JumpTo(body)) return false;
    record.start = body;
    record.line = std::move(*step_line);
    return true;
  }
  if (auto* change = std::get_if<Step>(&*parsed)) {
    record.line.step = std::move(*change);
    record.line.files = 1;
    record.line.directories = 1;
    record.whole = true;
    return true;
  }
  if (auto* group = std::get_if<record::OldGroupLine>(&*parsed)) {
    return ReadOldGroup(*group, record);
  }
  return false;  // an old member without its group
}

bool BackwardScanner::ReadOldGroup(const record::OldGroupLine& group, ScannedRecord& record) {
  std::vector<record::OldMember> members;
  std::string line;
  off_t offset;
  while (members.size() < group.files && lines_.Next(line, offset)) {
    std::optional<record::Line> parsed = record::ParseLine(line);
    auto* member = parsed ? std::get_if<record::OldMember>(&*parsed) : nullptr;
    if (member == nullptr || member->id != group.step.id ||
        member->index + 1 + members.size() != group.files) {
      // Not a member of this group: read it again as a record of its own.
      pending_line_ = std::move(line);
      pending_offset_ = offset;
      return false;
    }
    record.start = offset;
    members.push_back(std::move(*member));
  }
  std::reverse(members.begin(), members.end());
  std::optional<Step> step = record::OldGroupStep(group, std::move(members));
  if (!step) return false;
  record.line.files = step->members.size();
  record.line.directories = step->directories.size();
  record.line.step = std::move(*step);
  record.whole = true;
  return true;
}

}  // namespace kalendo
