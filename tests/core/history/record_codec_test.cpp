// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/history/record_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "core/history/body_codec.h"
#include "tests/core/history_fixture.h"

namespace kalendo::record {
namespace {

using history_test::DraftOf;
using history_test::TextOf;

// The step whose line is `line` and whose body is `body`, read part by part in pieces of
// `piece` bytes; nothing when the body does not hold exactly what the line names.
std::optional<Step> ReadBody(const StepLine& line, std::string_view body,
                             std::size_t piece = 4096) {
  if (body.size() != line.body_bytes) return std::nullopt;
  BodyReader reader(line.step.to, [&body, piece](std::string_view& next) {
    if (body.empty()) return false;
    next = body.substr(0, piece);
    body.remove_prefix(next.size());
    return true;
  });
  Step step = line.step;
  Directory directory;
  Member member;
  for (BodyParser::Part part; (part = reader.Next(directory, member)) != BodyParser::Part::kNone;) {
    if (part == BodyParser::Part::kDirectory) {
      step.directories.push_back(directory);
    } else {
      step.members.push_back(member);
    }
  }
  if (!reader.Whole() || step.members.size() != line.files ||
      step.directories.size() != line.directories) {
    return std::nullopt;
  }
  return step;
}

// The step of a text of TextOf: its last line's, its body read.
std::optional<Step> ReadBack(const std::string& text, std::size_t piece = 4096) {
  if (!text.ends_with('\n')) return std::nullopt;
  const std::size_t start = text.rfind('\n', text.size() - 2);
  const std::size_t line_start = start == std::string::npos ? 0 : start + 1;
  const std::optional<Line> line = ParseLine(text.substr(line_start));
  if (!line || !std::holds_alternative<StepLine>(*line)) return std::nullopt;
  const StepLine& step_line = std::get<StepLine>(*line);
  if (step_line.body_bytes > line_start) return std::nullopt;
  return ReadBody(
      step_line,
      std::string_view(text).substr(line_start - step_line.body_bytes, step_line.body_bytes),
      piece);
}

// The group of the header's example.
Step Example() {
  Step step;
  step.id = "5d2e8a01b3c4f697";
  step.group = true;
  step.when = {1700000100, 1};
  step.to = {1699999998, 0};
  step.directories = {{"/home/ann/notes", InodeIdentity{2049, 1835008}, 2049}};
  step.members = {{0, "a.txt", 1835041, {1700000000, 123456789}, {}},
                  {0, "b.txt", 1835057, {1699990000, 0}, {}},
                  {0, "c.txt", 1835060, {1700000000, 0}, timespec{1699996400, 0}}};
  return step;
}

TEST(RecordCodec, AStepNamesEachDirectoryOnceThenItsFilesAndEndsInItsOwnLine) {
  EXPECT_EQ(TextOf(Example()),
            "d\t2049\t1835008\t2049\t/home/ann/notes\n"
            "f\t1835041\t1700000000.123456789\ta.txt\n"
            "f\t1835057\t1699990000\tb.txt\n"
            "t\t1835060\t1700000000\t-3600\tc.txt\n"
            "K2\tgroup\t5d2e8a01b3c4f697\tapply\t-\tat=1700000100.000000001\tto=1699999998"
            "\tfiles=3\tdirs=1\tbytes=133\n");
  EXPECT_EQ(ReadBack(TextOf(Example())), Example());
  // A directory's path is told from the one before where that is the shorter.
  Step deeper = Example();
  deeper.directories.push_back(
      {"/home/ann/notes/2023/summer holiday", InodeIdentity{2049, 1835099}, 2049});
  deeper.members[2].directory = 1;
  EXPECT_NE(TextOf(deeper).find("\nr\t2049\t1835099\t2049\t0\t2023/summer holiday\n"),
            std::string::npos)
      << TextOf(deeper);
  EXPECT_EQ(ReadBack(TextOf(deeper)), deeper);
  EXPECT_EQ(OutcomeLine({Outcome::Kind::kMemberRefused, "5d2e8a01b3c4f697", 1, 1, {}}),
            "K2\tmember-refused\t5d2e8a01b3c4f697\t1\t1\n");
  // The parser reads each line alone, as the lines come.
  BodyParser parser(Example().to);
  Directory directory;
  Member member;
  EXPECT_EQ(parser.Parse("d\t2049\t1835008\t2049\t/home/ann/notes", directory, member),
            BodyParser::Part::kDirectory);
  EXPECT_EQ(directory, Example().directories[0]);
  EXPECT_EQ(parser.Parse("t\t1835060\t1700000000\t-3600\tc.txt", directory, member),
            BodyParser::Part::kMember);
  EXPECT_EQ(member, Example().members[2]);
  EXPECT_EQ(parser.Parse("t\t1835060\t1700000000\t-1\tc.txt", directory, member),
            BodyParser::Part::kMember);
  EXPECT_EQ(member.to, (timespec{1699999999, 0}));
  // A directory's own stamp is a member of a kind of its own; a file's line of a journal written
  // before directories were members reads as a file still.
  EXPECT_EQ(parser.Parse("F\t1835070\t1700000000\tsub", directory, member),
            BodyParser::Part::kMember);
  EXPECT_EQ(member.kind, MemberKind::kDirectory);
  EXPECT_FALSE(member.to);
  EXPECT_EQ(parser.Parse("T\t1835071\t1700000000\t-3600\tsub2", directory, member),
            BodyParser::Part::kMember);
  EXPECT_EQ(member.kind, MemberKind::kDirectory);
  EXPECT_EQ(member.to, (timespec{1699996400, 0}));
  EXPECT_EQ(parser.Parse("f\t1835041\t1700000000.123456789\ta.txt", directory, member),
            BodyParser::Part::kMember);
  EXPECT_EQ(member.kind, MemberKind::kFile);
  Step with_directory = Example();
  with_directory.members[1].kind = MemberKind::kDirectory;
  with_directory.members[2].kind = MemberKind::kDirectory;
  EXPECT_NE(TextOf(with_directory).find("\nF\t1835057\t1699990000\tb.txt\nT\t1835060\t"),
            std::string::npos)
      << TextOf(with_directory);
}

// The example step as `change` leaves it.
template <typename Change>
Step With(Change change) {
  Step step = Example();
  change(step);
  return step;
}

TEST(RecordCodec, EveryKindOfStepReadsBackAsItself) {
  constexpr time_t kMin = std::numeric_limits<time_t>::min();
  constexpr time_t kMax = std::numeric_limits<time_t>::max();
  const struct {
    const char* name;
    Step step;
  } kCases[] = {
      {"the example", Example()},
      {"an undo", With([](Step& s) {
         s.kind = StepKind::kUndo;
         s.of = "0123456789abcdef";
       })},
      {"a redo of one file", With([](Step& s) {
         s.kind = StepKind::kRedo;
         s.of = "0123456789abcdef";
         s.group = false;
         s.members.resize(1);
       })},
      {"a volume's directory", With([](Step& s) {
         s.directories[0] = {"/media/CARD/DCIM", VolumeIdentity{"1A2B-3C4D", "/DCIM"}, 0};
       })},
      {"a directory of the earlier format",
       With([](Step& s) { s.directories[0].identity = std::monostate{}; })},
      {"directories without files and files of the second", With([](Step& s) {
         s.directories.push_back({"/", InodeIdentity{1, 2}, 1});
         s.directories.push_back({"/x\ty", InodeIdentity{3, 4}, 5});
         s.members[1].directory = 2;
         s.members[2].directory = 2;
       })},
      {"names and paths of every byte", With([](Step& s) {
         std::string every;
         for (int byte = 1; byte < 256; ++byte) {
           if (byte != '/') every += static_cast<char>(byte);
         }
         s.members[0].name = every;
         s.directories[0].path = "/" + every + "/\\x41";
       })},
      {"directories told from the one before", With([](Step& s) {
         s.directories = {{"/a/b/c", InodeIdentity{1, 10}, 1},
                          {"/a/b/c/deeper/still/here", InodeIdentity{1, 11}, 1},
                          {"/a/b/c/deeper/still/there", InodeIdentity{1, 12}, 1},
                          {"/a/b", InodeIdentity{1, 13}, 1},
                          {"/", InodeIdentity{1, 2}, 1},
                          {"/a/bb/c", std::monostate{}, 1}};
         s.members[0].directory = 1;
         s.members[1].directory = 3;
         s.members[2].directory = 5;
       })},
      {"directories' own stamps, the step's time and their own, repeating their directory",
       With([](Step& s) {
         s.directories.push_back({"/home/ann", InodeIdentity{2049, 1835000}, 2049});
         s.directories.push_back(s.directories[0]);
         s.members.push_back({1, "notes", 1835008, {1700000000, 5}, {}, MemberKind::kDirectory});
         s.members.push_back(
             {2, "old", 1835009, {1, 0}, timespec{1699990000, 7}, MemberKind::kDirectory});
       })},
      {"a path far past PATH_MAX",
       With([](Step& s) { s.directories[0].path = "/" + std::string(70'000, 'p'); })},
      {"times at the ends of the range", With([&](Step& s) {
         s.when = {kMax, 999999999};
         s.to = {kMin, 0};
         s.members[0].from = {kMin, 1};
         s.members[2].from = {0, 1};
         s.members[2].to = timespec{kMax, 0};  // the largest difference but one nanosecond
       })},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string text = TextOf(c.step);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(ReadBack(text), c.step);
    EXPECT_EQ(text.back(), '\n');
    // Read in pieces of any size, the same step; drafted part by part, the same text.
    EXPECT_EQ(ReadBack(text, 1), c.step);
    EXPECT_EQ(ReadBack(text, 7), c.step);
    const StepDraft draft = DraftOf(c.step);
    std::string drafted;
    Spool::Reader pieces = draft.Text();
    for (std::string_view piece; pieces.Next(piece);) drafted += piece;
    EXPECT_EQ(drafted + *StepLineText(draft.Header(), draft.Files(), draft.Directories(),
                                      draft.BodyBytes()),
              text);
  }
}

// A part that would not read back is refused as it is added, and a step's own fields when its
// line is made.
TEST(RecordCodec, AStepThatWouldNotReadBackIsNotWritten) {
  const struct {
    const char* name;
    Step step;
  } kCases[] = {
      {"an id too short", With([](Step& s) { s.id = "5d2e"; })},
      {"an Apply with an `of`", With([](Step& s) { s.of = "0123456789abcdef"; })},
      {"an undo without one", With([](Step& s) { s.kind = StepKind::kUndo; })},
      {"no files", With([](Step& s) { s.members.clear(); })},
      {"a change of three files", With([](Step& s) { s.group = false; })},
      {"a name with a slash", With([](Step& s) { s.members[0].name = "a/b"; })},
      {"an empty name", With([](Step& s) { s.members[0].name = ""; })},
      {"a NUL in a name", With([](Step& s) { s.members[0].name = std::string("a\0b", 3); })},
      // A directory is the member of the one above it, never of itself.
      {"a member named .", With([](Step& s) { s.members[0].name = "."; })},
      {"a member named ..", With([](Step& s) {
         s.members[0].name = "..";
         s.members[0].kind = MemberKind::kDirectory;
       })},
      {"a relative directory", With([](Step& s) { s.directories[0].path = "home"; })},
      {"nanoseconds of a second or more",
       With([](Step& s) { s.members[1].from.tv_nsec = 1'000'000'000; })},
      {"a difference too large to write", With([](Step& s) {
         s.members[2].from = {std::numeric_limits<time_t>::min(), 0};
         s.members[2].to = timespec{std::numeric_limits<time_t>::max(), 0};
       })},
      {"a volume's directory with a device", With([](Step& s) {
         s.directories[0] = {"/media/CARD", VolumeIdentity{"1A2B-3C4D", "/"}, 7};
       })},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TextOf(c.step), "");
  }
  // A member belongs to the directory written last, so there must be one.
  BodyWriter writer;
  std::string text;
  EXPECT_FALSE(writer.AddMember(Example().members[0], text));
  EXPECT_EQ(text, "");
}

TEST(RecordCodec, EveryOutcomeReadsBackFromItsLine) {
  const std::string id = "5d2e8a01b3c4f697";
  const struct {
    const char* line;
    Outcome outcome;
  } kCases[] = {
      {"K2\tapplied\t5d2e8a01b3c4f697\n", {Outcome::Kind::kApplied, id, 0, 0, {}}},
      {"K2\trefused\t5d2e8a01b3c4f697\t30\n", {Outcome::Kind::kRefused, id, 0, 30, {}}},
      {"K2\tmember-refused\t5d2e8a01b3c4f697\t7\t0\n",
       {Outcome::Kind::kMemberRefused, id, 7, 0, {}}},
      {"K2\tpassed-over\t5d2e8a01b3c4f697\n", {Outcome::Kind::kPassedOver, id, 0, 0, {}}},
      {"K2\tstored\t5d2e8a01b3c4f697\t0\t2147483647\n",
       {Outcome::Kind::kStored, id, 0, 0, {2147483647, 0}}},
      {"K2\tstored\t5d2e8a01b3c4f697\t12\t-1.500000000\n",
       {Outcome::Kind::kStored, id, 12, 0, {-2, 500000000}}},
      {"K2\tstored\t5d2e8a01b3c4f697\t3\t1700000000.010000000\n",
       {Outcome::Kind::kStored, id, 3, 0, {1700000000, 10000000}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(OutcomeLine(c.outcome), c.line);
    const std::optional<Line> parsed = ParseLine(c.line);
    ASSERT_TRUE(parsed && std::holds_alternative<Outcome>(*parsed));
    EXPECT_EQ(std::get<Outcome>(*parsed), c.outcome);
  }
  // The earlier format's tag reads the same; a stored line without its index or time, or with a
  // time that is none, is no outcome.
  const std::optional<Line> old = ParseLine("K1\tstored\t5d2e8a01b3c4f697\t0\t5");
  ASSERT_TRUE(old && std::holds_alternative<Outcome>(*old));
  EXPECT_EQ(std::get<Outcome>(*old), (Outcome{Outcome::Kind::kStored, id, 0, 0, {5, 0}}));
  for (const char* line :
       {"K2\tstored\t5d2e8a01b3c4f697\t0", "K2\tstored\t5d2e8a01b3c4f697\t5",
        "K2\tstored\t5d2e8a01b3c4f697\t0\t5.5", "K2\tstored\t5d2e8a01b3c4f697\t-1\t5",
        "K2\tstored\t5d2e8a01b3c4f697\t0\t5\t6"}) {
    SCOPED_TRACE(line);
    EXPECT_FALSE(ParseLine(line));
  }
  // An outcome that would not read back is not written.
  EXPECT_FALSE(OutcomeLine({Outcome::Kind::kStored, id, 0, 0, {5, 1'000'000'000}}));
  EXPECT_FALSE(OutcomeLine({Outcome::Kind::kApplied, "5d2e", 0, 0, {}}));
  EXPECT_FALSE(OutcomeLine({Outcome::Kind::kMemberRefused, id, 0, -1, {}}));
}

// A body counts only when it holds exactly what its line names, in the order of the kinds.
TEST(RecordCodec, ABodyThatIsNotWhatItsLineSaysIsNoStep) {
  const std::string text = TextOf(Example());
  const std::size_t line_start = text.rfind("K2\t");
  const std::string line = text.substr(line_start);
  const std::string body = text.substr(0, line_start);
  const auto step_line = [](const std::string& step) {
    return std::get<StepLine>(*ParseLine(step));
  };
  const auto replaced = [](std::string original, const std::string& from, const std::string& to) {
    return original.replace(original.find(from), from.size(), to);
  };
  const struct {
    const char* name;
    std::string line;
    std::string body;
  } kCases[] = {
      {"a file fewer", replaced(line, "files=3", "files=2"), body},
      {"a directory more", replaced(line, "dirs=1", "dirs=2"), body},
      {"a body cut short", replaced(line, "bytes=133", "bytes=96"), body.substr(37)},
      {"a file before any directory", replaced(line, "bytes=133", "bytes=97"), body.substr(36)},
      {"an unknown kind", line, replaced(body, "t\t", "x\t")},
      {"a raw tab in a name", line, replaced(body, "a.txt", "a\tb")},
      {"an escaped NUL", line, replaced(body, "a.txt", "a\\x00")},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::optional<Line> parsed = ParseLine(c.line);
    ASSERT_TRUE(parsed && std::holds_alternative<StepLine>(*parsed));
    const StepLine& header = step_line(c.line);
    std::string body_text = c.body;
    body_text.resize(std::min<std::size_t>(body_text.size(), header.body_bytes));
    EXPECT_EQ(ReadBody(header, body_text), std::nullopt);
  }
}

// The record's size: a run over files of one directory with names of up to 24 bytes, 8-digit
// inodes and times to the nanosecond takes at most 60 bytes a file.
TEST(RecordCodec, AFileOfARunTakesAtMostSixtyBytes) {
  Step step = Example();
  step.members.clear();
  constexpr int kFiles = 10'000;
  for (int i = 0; i < kFiles; ++i) {
    char name[25];
    std::snprintf(name, sizeof name, "holiday-photo-%06d.jpg", i);  // 24 bytes
    step.members.push_back({0, name, 10'000'000u + i, {1'700'000'000 + i, 123'456'789}, {}});
  }
  EXPECT_LE(TextOf(step).size(), std::size_t{60} * kFiles);
}

}  // namespace
}  // namespace kalendo::record
