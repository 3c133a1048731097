// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/history/journal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/files/path.h"
#include "core/history/journal.h"
#include "core/time/exceptions.h"
#include "tests/core/fault_injection.h"
#include "tests/core/file_fixture.h"
#include "tests/core/history_fixture.h"

namespace kalendo {
namespace {

using history_test::Applied;
using history_test::NextRedo;
using history_test::NextUndo;
using history_test::OldChangeLine;
using history_test::OneChange;
using history_test::PassedOver;
using history_test::Record;
using history_test::TextOf;
using Kind = StepKind;

// The id numbered `n`, in the form of NewStepId.
std::string Id(unsigned n) {
  // Sixteen digits and the terminating NUL. An unsigned fills at most eight of the digits, so the
  // upper half is zeros: 20000 becomes 0000000000004e20.
  char id[17];
  std::snprintf(id, sizeof id, "%016x", n);
  return id;
}

// A step of one file, by default /home/ann/notes.txt of device 2049.
Step Change(std::string id, Kind kind = Kind::kApply, std::string of = "",
            std::string path = "/home/ann/notes.txt") {
  return OneChange(std::move(id), kind, std::move(of), path, 2049, 1835041, {1700000000, 123456789},
                   {1699999998, 0}, {1700000100, 1});
}

// A file that cannot be opened gives the same empty string as an empty file, so tests that need a
// file to be absent ask std::filesystem::exists instead.
std::string ContentOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// Replaces whatever the file held. The stream is a temporary, so the content is flushed and the
// file closed by the end of the statement, before the journal opens it.
void WriteFile(const std::string& path, std::string_view content) {
  std::ofstream(path, std::ios::binary) << content;
}

// The whole lines of the file, without their newlines.
std::vector<std::string> LinesOf(const std::string& path) {
  // Text after the last newline is dropped: "a\nb" gives only "a". Tests that must notice a cut
  // last line therefore also compare ContentOf with Joined of these lines.
  std::vector<std::string> lines;
  const std::string content = ContentOf(path);
  for (std::size_t start = 0, end; (end = content.find('\n', start)) != std::string::npos;
       start = end + 1) {
    lines.push_back(content.substr(start, end - start));
  }
  return lines;
}

// The lines that a record of `step` appends, without their newlines: its directory, its file and
// the step's own line.
std::vector<std::string> RecordLinesOf(const Step& step) {
  std::vector<std::string> lines;
  std::istringstream text(TextOf(step));
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  return lines;
}

// The reverse of LinesOf: each line gets its newline back, the last one too.
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) (text += line) += '\n';
  return text;
}

// "code N: message" of the EInOutError that `action` raises, or "" when it raises none.
template <typename Action>
std::string InOutErrorOf(Action action) {
  // Only EInOutError is turned into text; another exception leaves the helper and fails the test.
  // The code comes first in the result, so an expectation such as "code 22: ..." checks the errno
  // value and the message together.
  try {
    action();
  } catch (const EInOutError& error) {
    return "code " + std::to_string(error.Code()) + ": " + error.Message();
  }
  return "";
}

// The bytes this process has read so far through read and pread, its own reads of the count
// left out.
long long BytesRead() {
  // The kernel counts the reads of /proc/self/io in rchar too, each one after its text has been
  // produced. `own` sums the earlier ones so that they can be taken off. If the first call reads
  // 100 bytes showing rchar 5000, it returns 5000; when the next call shows 5101, it returns 5001,
  // so the code in between read one byte.
  static long long own = 0;
  char text[4096];
  const int fd = open("/proc/self/io", O_RDONLY | O_CLOEXEC);
  // One byte of the buffer stays free for the NUL that strstr and atoll need.
  const ssize_t size = fd >= 0 ? read(fd, text, sizeof text - 1) : -1;
  if (fd >= 0) close(fd);
  if (size <= 0) {
    ADD_FAILURE() << "/proc/self/io cannot be read";
    return 0;
  }
  text[size] = '\0';
  const char* rchar = std::strstr(text, "rchar: ");
  if (rchar == nullptr) {
    ADD_FAILURE() << "/proc/self/io holds no rchar";
    return 0;
  }
  // "rchar: " is seven characters long, so the number starts at offset 7. `own` grows only after
  // this line, because the count just read does not yet hold the read that fetched it.
  const long long read_so_far = std::atoll(rchar + 7) - own;
  own += size;
  return read_so_far;
}

// Sets an environment variable, or removes it for nullptr, for the life of the object.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    // Copied into a string, since the pointer from getenv may no longer hold the old value after
    // the setenv below. The optional keeps a variable that was unset apart from one that was set
    // to nothing, and the destructor restores whichever it was.
    if (const char* old = getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedVariable() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  // The pointer is kept, not the text, so the name must outlive the object; the callers pass
  // string literals.
  const char* name_;
  std::optional<std::string> old_;
};

class JournalTest : public testing::Test {
 protected:
  // A journal of `count` Applies of the earlier format numbered from 0, each line `length` bytes
  // long, newline included, then a line of a later format that fills the file to `size` bytes.
  std::vector<std::string> Prefill(int count, std::size_t length, std::size_t size) {
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) {
      std::string line = OldChangeLine(Change(Id(i), Kind::kApply, "", "/kept/x"));
      line.insert(line.size() - 1, std::string(length - line.size(), 'x'));
      line.pop_back();
      lines.push_back(line);
    }
    const std::size_t used = lines.size() * length;
    const std::string tag = "K9\tfiller\t";
    EXPECT_GT(size, used + tag.size());
    lines.push_back(tag + std::string(size - used - tag.size() - 1, 'y'));
    const std::string text = Joined(lines);
    EXPECT_EQ(text.size(), size);
    WriteFile(path_, text);
    return lines;
  }

  // The order of these members matters: path_ is built from dir_, and journal_ from path_. In the
  // other direction, the directory is destroyed last.
  ScratchDir dir_;
  std::string path_ = dir_ / "journal";
  Journal journal_{path_};
};

// The step that a line of the earlier format holds whole; nothing for any other line.
std::optional<Step> OldChangeOf(std::string_view line) {
  std::optional<record::Line> parsed = record::ParseLine(line);
  Step* step = parsed ? std::get_if<Step>(&*parsed) : nullptr;
  if (step == nullptr) return std::nullopt;
  return std::move(*step);
}

TEST(JournalRecord, AnOldLineIsTabSeparatedFieldsAfterTheFormatTag) {
  const Step undo =
      Change("93b1e0c4d2f7a618", Kind::kUndo, "6c0a3f9e21d4b785", "/home/ann/notes\n2.txt");
  EXPECT_EQ(OldChangeOf("K1\tchange\t93b1e0c4d2f7a618\tundo\t6c0a3f9e21d4b785\tdev=2049"
                        "\tino=1835041\tfrom=1700000000.123456789\tto=1699999998.000000000"
                        "\tat=1700000100.000000001\t/home/ann/notes\\x0a2.txt\n"),
            undo);
  EXPECT_EQ(OldChangeOf("K1\tchange\t6c0a3f9e21d4b785\tapply\t-\tdev=2049\tino=1835041"
                        "\tfrom=1700000000.123456789\tto=1699999998.000000000"
                        "\tat=1700000100.000000001\t/home/ann/notes.txt"),
            Change("6c0a3f9e21d4b785"));
}

TEST(JournalRecord, EveryPathByteRoundTripsAndReadsInTheOldFormat) {
  std::string every_byte = "/";
  for (int byte = 1; byte < 256; ++byte) every_byte += static_cast<char>(byte);
  const struct {
    const char* name;
    std::string path;
    const char* written;  // how the path shows in a line
  } kCases[] = {
      {"plain", "/home/ann/a b.txt", "/home/ann/a b.txt"},
      {"newline", "/a\nb", "/a\\x0ab"},
      {"tab", "/a\tb", "/a\\x09b"},
      {"carriage return", "/a\r\n", "/a\\x0d\\x0a"},
      {"backslash", "/a\\x0ab\\", "/a\\\\x0ab\\\\"},
      {"UTF-8",
       "/Gr\xC3\xBC\xC3\x9F"
       "e/\xE6\x97\xA5",
       "/Gr\xC3\xBC\xC3\x9F"
       "e/\xE6\x97\xA5"},
      {"Latin-1, no UTF-8", "/caf\xE9", "/caf\\xe9"},
      {"cut UTF-8 sequence", "/\xC3", "/\\xc3"},
      {"surrogate", "/\xED\xA0\x80", "/\\xed\\xa0\\x80"},
      {"DEL and controls", "/\x7F\x01\x1B", "/\\x7f\\x01\\x1b"},
      {"every byte but NUL", every_byte, nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // As a directory of the current format (the path before its last component), and as a
    // member's name (the last component, where it is one), and as the whole path of an old line.
    Step step = Change(Id(7), Kind::kRedo, Id(3), c.path + "/f");
    const std::string text = TextOf(step);
    if (c.written != nullptr) {
      EXPECT_TRUE(text.starts_with("d\t-\t-\t2049\t" + std::string(c.written) + "/f\n") ||
                  text.starts_with("d\t-\t-\t2049\t" + std::string(c.written) + "\n"))
          << text;
    }
    Journal journal(testing::TempDir() + "kalendo-every-byte-" + Id(&c - kCases));
    std::filesystem::remove(journal.Path());
    Record(journal, step);
    Applied(journal, step.id);
    Step redone = step;
    redone.id = Id(3);
    redone.kind = Kind::kApply;
    redone.of.clear();
    EXPECT_EQ(NextUndo(journal), redone);
    std::filesystem::remove(journal.Path());
    std::filesystem::remove(journal.Path() + ".lock");
    const std::string line = OldChangeLine(step);
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
    EXPECT_EQ(OldChangeOf(line), step);
    EXPECT_EQ(OldChangeOf(std::string_view(line).substr(0, line.size() - 1)), step);
    if (c.written != nullptr && c.path.find('\x7f') == std::string::npos &&
        c.path.find('\x80') == std::string::npos) {
      EXPECT_EQ(OldChangeOf("K1\tchange\t" + Id(7) + "\tredo\t" + Id(3) +
                            "\tdev=2049\tino=1835041\tfrom=1700000000.123456789\tto=1699999998."
                            "000000000\tat=1700000100.000000001\t" +
                            c.written + "/f\n"),
                step);
    }
  }
}

TEST(JournalRecord, TimesAndNumbersRoundTripAsExactDecimals) {
  constexpr time_t kMin = std::numeric_limits<time_t>::min();
  constexpr time_t kMax = std::numeric_limits<time_t>::max();
  const struct {
    timespec time;
    const char* written;        // in an old line
    const char* short_written;  // in a body line
  } kCases[] = {
      {{0, 0}, "0.000000000", "0"},
      {{1700000000, 123456789}, "1700000000.123456789", "1700000000.123456789"},
      {{-1, 999999999}, "-0.000000001", "-0.000000001"},
      {{-2, 500000000}, "-1.500000000", "-1.500000000"},
      {{-1, 0}, "-1.000000000", "-1"},
      {{kMin, 0}, "-9223372036854775808.000000000", "-9223372036854775808"},
      {{kMin, 1}, "-9223372036854775807.999999999", "-9223372036854775807.999999999"},
      {{kMax, 999999999}, "9223372036854775807.999999999", "9223372036854775807.999999999"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.written);
    Step step = Change(Id(1));
    step.members[0].from = c.time;
    step.directories[0].file_device = std::numeric_limits<std::uint64_t>::max();
    step.members[0].inode = 0;
    const std::string old = OldChangeLine(step);
    EXPECT_NE(old.find("\tfrom=" + std::string(c.written) + "\t"), std::string::npos) << old;
    EXPECT_NE(old.find("\tdev=18446744073709551615\tino=0\t"), std::string::npos) << old;
    EXPECT_EQ(OldChangeOf(old), step);
    const std::string text = TextOf(step);
    EXPECT_NE(text.find("\nf\t0\t" + std::string(c.short_written) + "\tnotes.txt\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\t18446744073709551615\t/home/ann\n"), std::string::npos) << text;
  }
}

TEST(JournalRecord, ParseRefusesAllButAChangeOfTheOldFormat) {
  const std::string good = OldChangeLine(Change(Id(1)));
  ASSERT_TRUE(OldChangeOf(good));
  const auto with = [&good](std::string_view from, std::string_view to) {
    std::string line = good;
    const std::size_t at = line.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return line.replace(at, from.size(), to);
  };
  const struct {
    const char* name;
    std::string line;
  } kCases[] = {
      {"empty", ""},
      {"later format", with("K1", "K2")},
      {"tag without its tab", with("K1\t", "K1 ")},
      {"outcome", "K1\tapplied\t" + Id(1) + "\n"},
      {"two newlines", good + "\n"},
      {"a field missing", with("\tino=1835041", "")},
      {"a field more", with("\t/home", "\textra\t/home")},
      {"id too short", with(Id(1), Id(1).substr(1))},
      {"id in capitals", with("0000000000000001", "000000000000000A")},
      {"unknown kind", with("apply", "Apply")},
      {"Apply with an `of`", with("apply\t-", "apply\t" + Id(2))},
      {"undo without `of`", with("apply\t-", "undo\t-")},
      {"label missing", with("dev=", "")},
      {"wrong label", with("ino=", "inode=")},
      {"negative device", with("dev=2049", "dev=-1")},
      {"device too large", with("dev=2049", "dev=18446744073709551616")},
      {"plus sign", with("from=1700000000", "from=+1700000000")},
      {"eight nanosecond digits", with(".123456789", ".12345678")},
      {"ten nanosecond digits", with(".123456789", ".1234567890")},
      {"no dot", with("1700000000.123456789", "1700000000")},
      {"seconds too large", with("from=1700000000", "from=9223372036854775808")},
      {"negative seconds too large",
       with("from=1700000000.123456789", "from=-9223372036854775808.000000001")},
      {"time of '?'", with("1700000000.123456789", "?")},
      {"relative path", with("\t/home/ann", "\thome/ann")},
      {"empty path", with("/home/ann/notes.txt", "")},
      {"escaped NUL", with("notes", "no\\x00tes")},
      {"unknown escape", with("notes", "no\\tes")},
      {"escape cut short", with("notes.txt", "notes\\x4")},
      {"lone backslash at the end", with("notes.txt", "notes.txt\\")},
      {"raw tab in the path", with("notes", "no\ttes")},
      {"raw newline in the path", with("notes", "no\ntes")},
      {"raw escape byte in the path", with("notes", "no\x1Btes")},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(OldChangeOf(c.line)) << c.line;
  }
}

TEST(JournalRecord, NewStepIdsAreSixteenLowercaseHexDigitsAndDiffer) {
  std::set<std::string> ids;
  for (int i = 0; i < 1000; ++i) {
    const std::string id = NewStepId();
    EXPECT_EQ(id.size(), 16u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 1000u);
}

TEST_F(JournalTest, RecordsReadBackThroughTheFileWhateverTheirPath) {
  // A path of any length: the walk reaches files deeper than PATH_MAX through their directories.
  const std::string deep =
      "/" + std::string(4 * PATH_MAX, 'd') + "/\n" + std::string(PATH_MAX, 'f');
  const std::string kPaths[] = {"/a\nb", "/a\tb\\", "/caf\xE9", "/\xE6\x97\xA5/\x7F", deep};
  unsigned n = 0;
  for (const std::string& path : kPaths) {
    SCOPED_TRACE(path.substr(0, 20));
    const Step change = Change(Id(++n), Kind::kApply, "", path);
    Record(journal_, change);
    Applied(journal_, change.id);
    EXPECT_EQ(NextUndo(journal_), change);
  }
}

// Each event is a verb and the Apply it concerns: "apply", "undo" or "redo" record a change and
// that it was made; "!" after the verb records it refused, "?" records the change alone, and "ok"
// then records the outcome of the latest change of that Apply; "passed" passes the Apply over.
class EventPlayer {
 public:
  explicit EventPlayer(Journal& journal) : journal_(journal) {}

  void Play(std::string_view event) {
    const std::string verb(event.substr(0, event.find(' ')));
    const char apply = event.back();
    if (verb == "ok") return Applied(journal_, pending_.at(apply));
    if (verb == "passed") return PassedOver(journal_, Apply(apply).id);
    const std::string kind = verb.substr(0, verb.find_first_of("!?"));
    Step change = Apply(apply);
    if (kind != "apply") {
      change.id = Id(++count_);
      change.kind = kind == "undo" ? Kind::kUndo : Kind::kRedo;
      change.of = Apply(apply).id;
      if (kind == "undo") std::swap(change.members[0].from, change.to);
    }
    change.when = {static_cast<time_t>(1800000000 + ++count_), 0};
    Record(journal_, change);
    if (verb.ends_with('!')) {
      history_test::Refused(journal_, change.id, EPERM);
    } else if (verb.ends_with('?')) {
      pending_[apply] = change.id;
    } else {
      Applied(journal_, change.id);
    }
  }

  // The change record of Apply `letter`.
  static Step Apply(char letter) {
    const int n = letter - 'A';
    Step change = Change(Id(1000 + n), Kind::kApply, "", "/f/" + std::string(1, letter));
    change.members[0].inode = 100 + n;
    change.members[0].from = {1000 + n, 1};
    change.to = {2000 + n, 2};
    return change;
  }

 private:
  Journal& journal_;
  std::map<char, std::string> pending_;
  unsigned count_ = 0;
};

// Which Apply a step stands for, its wall-clock time aside; '-' for none, '?' for a step that is
// no Apply's as recorded.
char ApplyOf(const std::optional<Step>& step) {
  if (!step) return '-';
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    Step apply = EventPlayer::Apply(letter);
    apply.when = step->when;
    if (*step == apply) return letter;
  }
  return '?';
}

TEST_F(JournalTest, UndoAndRedoFollowTheRecordedEvents) {
  const struct {
    const char* name;
    std::vector<const char*> events;
    char undo, redo;
  } kCases[] = {
      {"nothing recorded", {}, '-', '-'},
      {"one Apply", {"apply A"}, 'A', '-'},
      {"the newest Apply first", {"apply A", "apply B"}, 'B', '-'},
      {"one undone", {"apply A", "apply B", "undo B"}, 'A', 'B'},
      {"all undone", {"apply A", "apply B", "undo B", "undo A"}, '-', 'A'},
      {"redo the last undone", {"apply A", "apply B", "undo B", "undo A", "redo A"}, 'A', 'B'},
      {"redo all", {"apply A", "apply B", "undo B", "undo A", "redo A", "redo B"}, 'B', '-'},
      {"redone alone", {"apply A", "undo A", "redo A"}, 'A', '-'},
      {"a fresh Apply empties the redo stack", {"apply A", "undo A", "apply B"}, 'B', '-'},
      {"an undo redone after a fresh Apply leaves the older undo behind",
       {"apply A", "undo A", "apply B", "undo B", "redo B"},
       'B',
       '-'},
      {"an Apply undone before a fresh Apply stays off both stacks",
       {"apply A", "apply B", "undo B", "apply C", "undo C"},
       'A',
       'C'},
      {"an Apply made again by redo counts from then",
       {"apply A", "apply B", "undo A", "redo A"},
       'A',
       '-'},
      {"a refused Apply does not count", {"apply A", "apply! B"}, 'A', '-'},
      {"a refused undo leaves the Apply made", {"apply A", "undo! A"}, 'A', '-'},
      {"a refused redo leaves the Apply undone", {"apply A", "undo A", "redo! A"}, '-', 'A'},
      // Its process may have died after the change, before it could record the outcome.
      {"a change without outcome counts", {"apply A", "apply? B"}, 'B', '-'},
      {"an undo without outcome counts", {"apply A", "undo? A"}, '-', 'A'},
      {"an outcome after another process's lines",
       {"apply? A", "apply? B", "ok B", "ok A"},
       'B',
       '-'},
      {"an undo whose outcome comes late", {"apply A", "undo? A", "apply B", "ok A"}, 'B', '-'},
      {"passed over, made", {"apply A", "apply B", "passed B"}, 'A', '-'},
      {"passed over, undone", {"apply A", "apply B", "undo B", "passed B"}, 'A', '-'},
      {"passed over below the top of the redo stack",
       {"apply A", "apply B", "undo B", "undo A", "passed A"},
       '-',
       'B'},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_ / ("journal-" + std::to_string(&c - kCases));
    Journal journal(path);
    EventPlayer player(journal);
    for (const char* event : c.events) player.Play(event);
    EXPECT_EQ(ApplyOf(NextUndo(journal)), c.undo);
    EXPECT_EQ(ApplyOf(NextRedo(journal)), c.redo);
  }
}

// An Apply's own record may be gone with a rewrite while its later changes stay: those alone
// give the Apply to undo or redo. Outcomes of changes that are gone count for nothing.
TEST_F(JournalTest, LaterChangesStandForAnApplyCutOffByARewrite) {
  const Step apply = EventPlayer::Apply('A');
  Step undo = apply;
  undo.id = Id(1);
  undo.kind = Kind::kUndo;
  undo.of = apply.id;
  std::swap(undo.members[0].from, undo.to);
  Step redo = apply;
  redo.id = Id(2);
  redo.kind = Kind::kRedo;
  redo.of = apply.id;
  const std::string cut_outcome = "K1\tapplied\t" + Id(99) + "\n";
  WriteFile(path_, cut_outcome);
  Record(journal_, undo);
  Applied(journal_, Id(1));
  EXPECT_EQ(ApplyOf(NextRedo(journal_)), 'A');
  EXPECT_EQ(ApplyOf(NextUndo(journal_)), '-');
  WriteFile(path_, cut_outcome);
  Record(journal_, redo);
  Applied(journal_, Id(2));
  EXPECT_EQ(ApplyOf(NextUndo(journal_)), 'A');
  EXPECT_EQ(ApplyOf(NextRedo(journal_)), '-');
}

TEST_F(JournalTest, ReadingPassesOverLinesThatHoldNoRecord) {
  const Step a = EventPlayer::Apply('A');
  const std::string change_a = TextOf(a);
  const std::string applied_a = "K2\tapplied\t" + a.id + "\n";
  const std::string change_b = TextOf(EventPlayer::Apply('B'));
  const std::string applied_b = "K2\tapplied\t" + EventPlayer::Apply('B').id;
  const std::size_t b_line = change_b.rfind('\n', change_b.size() - 2) + 1;
  const struct {
    const char* name;
    std::string content;
  } kCases[] = {
      {"a cut last line", change_a + applied_a + change_b.substr(0, change_b.size() - 5)},
      {"a garbage line", change_a + "garbage \x01\xFF\n" + applied_a},
      {"an empty line", change_a + "\n" + applied_a},
      {"a record of a later format",
       change_a + applied_a + change_b.substr(0, b_line) + "K9" + change_b.substr(b_line + 2)},
      {"an overlong line", change_a + applied_a + std::string(100'000, 'x') + "\n"},
      {"an overlong cut last line", change_a + applied_a + std::string(100'000, 'x')},
      {"a NUL in a line",
       change_a + applied_a + change_b.substr(0, change_b.size() - 1) + '\0' + "\n"},
      {"an outcome of a change cut off", applied_b + "\n" + change_a + applied_a},
      {"a body without its step's line",
       change_a + applied_a + change_b.substr(0, b_line) + applied_b + "\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteFile(path_, c.content);
    EXPECT_EQ(ApplyOf(NextUndo(journal_)), 'A');
    EXPECT_EQ(ApplyOf(NextRedo(journal_)), '-');
  }
}

TEST_F(JournalTest, RefusesAJournalThatIsNoRegularFileWithoutBlocking) {
  const std::string elsewhere = dir_ / "elsewhere";
  WriteFile(elsewhere, TextOf(Change(Id(1))) + "K2\tapplied\t" + Id(1) + "\n");
  const std::string before = ContentOf(elsewhere);
  const struct {
    const char* name;
    std::function<int()> make;
    int code;
    const char* reason;
  } kCases[] = {
      {"directory", [&] { return mkdir(path_.c_str(), 0700); }, EISDIR, "Is a directory"},
      {"FIFO", [&] { return mkfifo(path_.c_str(), 0600); }, EINVAL, "Not a regular file"},
      {"link to a journal", [&] { return symlink(elsewhere.c_str(), path_.c_str()); }, ELOOP,
       "Is a symbolic link"},
      {"dangling link", [&] { return symlink("nowhere", path_.c_str()); }, ELOOP,
       "Is a symbolic link"},
      {"link to a device", [&] { return symlink("/dev/null", path_.c_str()); }, ELOOP,
       "Is a symbolic link"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.make(), 0);
    const std::string code = "code " + std::to_string(c.code) + ": ";
    EXPECT_EQ(InOutErrorOf([&] { NextUndo(journal_); }),
              code + "Cannot read the record of stamps: " + c.reason);
    EXPECT_EQ(InOutErrorOf([&] { NextRedo(journal_); }),
              code + "Cannot read the record of stamps: " + c.reason);
    EXPECT_EQ(InOutErrorOf([&] { Record(journal_, Change(Id(2))); }),
              code + "Cannot record the stamp for undo: " + c.reason);
    std::filesystem::remove(path_);
  }
  EXPECT_EQ(ContentOf(elsewhere), before);
}

TEST_F(JournalTest, ADeviceIsNoJournal) {
  const Journal device("/dev/null");
  EXPECT_EQ(InOutErrorOf([&] { NextUndo(device); }),
            "code 22: Cannot read the record of stamps: Not a regular file");
}

// Without a home directory there is no journal: it holds nothing and takes nothing, and leaves
// no file in the current directory.
TEST_F(JournalTest, AMissingOrUnnamedJournalHoldsNothing) {
  const Journal missing(dir_ / "no/such/journal");
  EXPECT_EQ(NextUndo(missing), std::nullopt);
  EXPECT_EQ(NextRedo(missing), std::nullopt);
  const CurrentDirectoryGuard guard;
  ASSERT_EQ(chdir(dir_.Path().c_str()), 0);
  Journal unnamed("");
  EXPECT_EQ(NextUndo(unnamed), std::nullopt);
  EXPECT_EQ(InOutErrorOf([&] { Record(unnamed, Change(Id(1))); }),
            "code 2: Cannot record the stamp for undo: No such file or directory");
  EXPECT_TRUE(std::filesystem::is_empty(dir_.Path()));
}

// The newest records of a journal of 4 GiB, most of it a hole, are found from the end; where it
// holds no record at all, the scan gives up at its bound instead of reading it whole.
TEST_F(JournalTest, FindsTheNewestRecordsOfAHugeJournalWithoutReadingItWhole) {
  constexpr off_t kHuge = off_t{4} << 30;
  {
    const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, kHuge), 0) << "the file system takes no sparse file of 4 GiB";
    close(fd);
  }
  long long before = BytesRead();
  EXPECT_EQ(NextUndo(journal_), std::nullopt);
  EXPECT_LT(BytesRead() - before, 300ll << 20);

  const Step change = Change(Id(1));
  Record(journal_, change);
  Applied(journal_, change.id);
  before = BytesRead();
  EXPECT_EQ(NextUndo(journal_), change);
  EXPECT_EQ(NextRedo(journal_), std::nullopt);
  EXPECT_LT(BytesRead() - before, 64 << 10);
}

TEST_F(JournalTest, UndoOfTheNewestRecordReadsOnlyTheEndOfALongJournal) {
  std::string text;
  for (unsigned i = 0; i < Journal::kMaxSteps; ++i) {
    text += OldChangeLine(Change(Id(i))) + "K1\tapplied\t" + Id(i) + "\n";
  }
  WriteFile(path_, text);
  const long long before = BytesRead();
  EXPECT_EQ(NextUndo(journal_), Change(Id(Journal::kMaxSteps - 1)));
  EXPECT_LT(BytesRead() - before, 8 << 10);
}

// A line that an interrupted append left without its newline stays apart from the next record.
TEST_F(JournalTest, AnAppendAfterACutLineStartsALineOfItsOwn) {
  const std::string cut = "K1\tapplied\t" + Id(1);
  WriteFile(path_, cut);
  const Step change = Change(Id(2));
  Record(journal_, change);
  Applied(journal_, change.id);
  std::vector<std::string> expected = {cut};
  for (const std::string& line : RecordLinesOf(change)) expected.push_back(line);
  expected.push_back("K2\tapplied\t" + Id(2));
  EXPECT_EQ(LinesOf(path_), expected);
  EXPECT_EQ(NextUndo(journal_), change);
}

TEST_F(JournalTest, MakesMissingDirectoriesAndKeepsItsFilesPrivate) {
  const mode_t old_mask = umask(022);
  const std::string home = dir_ / "home";
  Journal journal(home + "/.local/state/kalendo/journal");
  Record(journal, Change(Id(1)));
  umask(old_mask);
  const struct {
    std::string path;
    mode_t mode;
  } kCases[] = {
      {home, S_IFDIR | 0755},
      {home + "/.local", S_IFDIR | 0755},
      {home + "/.local/state", S_IFDIR | 0755},
      {home + "/.local/state/kalendo", S_IFDIR | 0700},
      {home + "/.local/state/kalendo/journal", S_IFREG | 0600},
      {home + "/.local/state/kalendo/journal.lock", S_IFREG | 0600},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    struct stat status {};
    ASSERT_EQ(lstat(c.path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode, c.mode);
  }
  EXPECT_EQ(LinesOf(journal.Path()), RecordLinesOf(Change(Id(1))));
}

// A step's own fields and its outcomes are checked as the journal takes them, and its parts as
// its draft does: nothing that would not read back is written.
TEST_F(JournalTest, RefusesAStepThatWouldNotReadBack) {
  Step late = Change(Id(1));
  late.to.tv_nsec = 1'000'000'000;
  const std::string kInvalid = "code 22: Cannot record the stamp for undo: Invalid argument";
  const struct {
    const char* name;
    Step step;
  } kSteps[] = {
      {"id not hex", Change("notanidnotanidxx")},
      {"id too long", Change(Id(1) + "0")},
      {"Apply with `of`", Change(Id(1), Kind::kApply, Id(2))},
      {"undo without `of`", Change(Id(1), Kind::kUndo)},
      {"nanoseconds out of range", late},
      {"no members",
       [] {
         Step none = Change(Id(1));
         none.members.clear();
         none.directories.clear();
         return none;
       }()},
      {"a change of two files",
       [] {
         Step two = Change(Id(1));
         two.members.push_back(two.members.front());
         return two;
       }()},
  };
  for (const auto& c : kSteps) {
    SCOPED_TRACE(c.name);
    StepDraft draft(c.step, "");
    for (const Directory& directory : c.step.directories)
      ASSERT_TRUE(draft.AddDirectory(directory));
    for (const Member& member : c.step.members) ASSERT_TRUE(draft.AddMember(member));
    EXPECT_EQ(InOutErrorOf([&] { journal_.RecordStep(draft); }), kInvalid);
    EXPECT_EQ(Journal::StepBytes(draft), 0u);
  }
  const struct {
    const char* name;
    std::string path;
  } kParts[] = {
      {"relative path", "a.txt"},
      {"NUL in the path", std::string("/a\0b", 4)},
      {"no name", "/home/"},
  };
  for (const auto& c : kParts) {
    SCOPED_TRACE(c.name);
    const Step step = Change(Id(1), Kind::kApply, "", c.path);
    StepDraft draft(step, "");
    EXPECT_FALSE(draft.AddDirectory(step.directories[0]) && draft.AddMember(step.members[0]));
  }
  const struct {
    const char* name;
    record::Outcome outcome;
  } kOutcomes[] = {
      {"applied, bad id", {record::Outcome::Kind::kApplied, "1", 0, 0, {}}},
      {"refused, negative error", {record::Outcome::Kind::kRefused, Id(1), 0, -1, {}}},
      {"passed over, bad id", {record::Outcome::Kind::kPassedOver, Id(1) + "\n", 0, 0, {}}},
      {"stored, a time that is none", {record::Outcome::Kind::kStored, Id(1), 0, 0, {1, -1}}},
  };
  for (const auto& c : kOutcomes) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(InOutErrorOf([&] { journal_.RecordOutcomes({c.outcome}); }), kInvalid);
  }
  EXPECT_FALSE(std::filesystem::exists(path_));
}

TEST_F(JournalTest, DefaultPathFollowsTheBaseDirectoryRules) {
  passwd* user = getpwuid(getuid());
  ASSERT_NE(user, nullptr);
  const std::string from_database = std::string(user->pw_dir) + "/.local/state/kalendo/journal";
  // XDG_STATE_HOME counts only when it is an absolute path; otherwise HOME is used, and when that
  // is unset, empty or relative, the user database. Trailing slashes are dropped, so "/x/state//"
  // gives /x/state/kalendo/journal, and "/" gives /kalendo/journal with a single slash in front.
  const struct {
    const char* state_home;  // nullptr: unset
    const char* home;
    std::string path;
  } kCases[] = {
      {"/x/state", "/home/ann", "/x/state/kalendo/journal"},
      {"/x/state//", "/home/ann", "/x/state/kalendo/journal"},
      {"/", "/home/ann", "/kalendo/journal"},
      {"x/state", "/home/ann", "/home/ann/.local/state/kalendo/journal"},
      {"", "/home/ann", "/home/ann/.local/state/kalendo/journal"},
      {nullptr, "/home/ann", "/home/ann/.local/state/kalendo/journal"},
      {nullptr, nullptr, from_database},
      {nullptr, "", from_database},
      {nullptr, "ann", from_database},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << (c.state_home ? c.state_home : "(unset)") << ", "
                                    << (c.home ? c.home : "(unset)"));
    const ScopedVariable state_home("XDG_STATE_HOME", c.state_home);
    const ScopedVariable home("HOME", c.home);
    EXPECT_EQ(Journal::DefaultPath(), c.path);
  }
}

// Past kMaxSteps, an append at a check point rewrites the journal to its newest records; the
// journal filled to just under 2 MiB, a multiple of every check step up to it, makes the next
// append one.
TEST_F(JournalTest, RewriteKeepsTheNewestRecords) {
  const std::vector<std::string> old =
      Prefill(static_cast<int>(Journal::kMaxSteps), 209, (std::size_t{2} << 20) - 1);
  const Step change = Change(Id(20000));
  Record(journal_, change);
  // The cap counts steps: the line of a later format that filled the journal is none.
  std::vector<std::string> expected(old.begin() + 1, old.end());
  for (const std::string& line : RecordLinesOf(change)) expected.push_back(line);
  EXPECT_EQ(LinesOf(path_), expected);
  struct stat status {};
  ASSERT_EQ(stat(path_.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  EXPECT_FALSE(std::filesystem::exists(path_ + ".new"));
  Applied(journal_, change.id);
  EXPECT_EQ(NextUndo(journal_), change);
}

// Between check points an append reads no more than the journal's last byte, however long the
// journal has grown.
TEST_F(JournalTest, AnAppendBetweenCheckPointsReadsOneByte) {
  const std::vector<std::string> old =
      Prefill(static_cast<int>(Journal::kMaxSteps) + 500, 200, 2'105'000);
  const long long before = BytesRead();
  Record(journal_, Change(Id(20000)));
  EXPECT_EQ(BytesRead() - before, 1);
  EXPECT_EQ(LinesOf(path_).size(), old.size() + RecordLinesOf(Change(Id(20000))).size());
}

// A crash at any step of the rewrite, simulated by killing the appending process as it enters a
// system call, leaves the old journal, with the record appended, or the new one, whole.
TEST_F(JournalTest, ARewriteCutShortAtAnyStepLeavesTheOldOrTheNewJournalWhole) {
  const std::string temporary = path_ + ".new";
  const char* tmp = temporary.c_str();
  const char* dir = dir_.Path().c_str();
  const char* journal = path_.c_str();
  enum Outcome { kNothingAppended, kOldWithTheRecord, kNew };
  const struct {
    const char* name;
    InjectedFault fault;
    const char* output;
    Outcome outcome;
  } kCases[] = {
      {"killed at the append",
       {"write", nullptr, journal, "1", 0, "SIGKILL"},
       "",
       kNothingAppended},
      {"killed at the temporary's creation",
       {"openat", nullptr, tmp, "1", 0, "SIGKILL"},
       "",
       kOldWithTheRecord},
      {"killed at the temporary's write",
       {"write", nullptr, tmp, "1", 0, "SIGKILL"},
       "",
       kOldWithTheRecord},
      {"killed at the temporary's fsync",
       {"fsync", nullptr, tmp, "1", 0, "SIGKILL"},
       "",
       kOldWithTheRecord},
      {"killed at the rename", {"rename", nullptr, tmp, "1", 0, "SIGKILL"}, "", kOldWithTheRecord},
      {"killed at the directory's fsync", {"fsync", nullptr, dir, "1", 0, "SIGKILL"}, "", kNew},
      {"not killed", {"rename", nullptr, tmp, "2", 0, "SIGKILL"}, "ok\n", kNew},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> old =
        Prefill(static_cast<int>(Journal::kMaxSteps), 209, (std::size_t{2} << 20) - 1);
    const std::string id = Id(20000);
    EXPECT_EQ(ProbeUnderFault(c.fault, {"journal-append", path_, id}), c.output);
    std::vector<std::string> expected = old;
    if (c.outcome != kNothingAppended) {
      const Step change =
          OneChange(id, Kind::kApply, "", "/probe/" + id, 0, 0, {1, 0}, {2, 0}, {3, 0});
      for (const std::string& line : RecordLinesOf(change)) expected.push_back(line);
    }
    if (c.outcome == kNew) expected.erase(expected.begin(), expected.begin() + 1);
    EXPECT_EQ(LinesOf(path_), expected);
    EXPECT_EQ(ContentOf(path_), Joined(expected));
    // A temporary file left behind stands in the way of no later rewrite.
    Prefill(static_cast<int>(Journal::kMaxSteps), 209, (std::size_t{2} << 20) - 1);
    Record(journal_, Change(Id(30000)));
    EXPECT_EQ(LinesOf(path_).size(), Journal::kMaxSteps + RecordLinesOf(Change(Id(30000))).size());
    EXPECT_FALSE(std::filesystem::exists(temporary));
  }
}

// Two processes appending at once, with a rewrite somewhere among their appends: every record of
// each is there, each on a line of its own, in the order each process made them.
TEST_F(JournalTest, TwoProcessesAppendingAtOnceLoseNothing) {
  constexpr int kEach = 500;
  const std::vector<std::string> old =
      Prefill(static_cast<int>(Journal::kMaxSteps) - 100, 140, 1'386'200);
  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  pid_t children[2];
  for (int child = 0; child < 2; ++child) {
    children[child] = fork();
    if (children[child] == 0) {
      close(gate[1]);
      char go;
      if (read(gate[0], &go, 1) != 0) _exit(2);
      try {
        for (int i = 0; i < kEach; ++i) Record(journal_, Change(Id(100'000 * (child + 1) + i)));
      } catch (const Exception&) {
        _exit(1);
      }
      _exit(0);
    }
  }
  close(gate[0]);
  close(gate[1]);  // both start as the pipe closes
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }

  const std::vector<std::string> lines = LinesOf(path_);
  EXPECT_EQ(ContentOf(path_), Joined(lines));
  const std::size_t per_record = RecordLinesOf(Change(Id(1))).size();
  ASSERT_GE(lines.size(), Journal::kMaxSteps);
  EXPECT_LT(lines.size(), old.size() + 2 * kEach * per_record) << "no rewrite";
  // The lines before the new ones are the newest of the old ones, in their order.
  const std::size_t kept = lines.size() - 2 * kEach * per_record;
  EXPECT_TRUE(std::equal(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(kept),
                         old.end() - static_cast<std::ptrdiff_t>(kept)));
  std::vector<unsigned> next = {100'000, 200'000};
  for (std::size_t i = kept + per_record - 1; i < lines.size(); i += per_record) {
    const std::optional<record::Line> line = record::ParseLine(lines[i]);
    ASSERT_TRUE(line && std::holds_alternative<record::StepLine>(*line)) << lines[i];
    const std::string& id = std::get<record::StepLine>(*line).step.id;
    const unsigned n = static_cast<unsigned>(std::stoul(id, nullptr, 16));
    const std::size_t child = n / 100'000 - 1;
    ASSERT_LT(child, 2u);
    EXPECT_EQ(n, next[child]++);
  }
  EXPECT_EQ(next, (std::vector<unsigned>{100'000 + kEach, 200'000 + kEach}));
}

TEST_F(JournalTest, AFailedAppendRaisesAndRecordsNothing) {
  const std::string kFailure = ": Cannot record the stamp for undo: ";
  const std::string kNoJournal = "; --no-journal changes the files without a record";
  const std::string fresh_dir = dir_ / "fresh";
  const std::string fresh = fresh_dir + "/journal";
  const struct {
    const char* name;
    std::string path;
    InjectedFault fault;
    std::string output;
    const char* content;  // what the journal holds afterwards; nullptr for what it held
  } kCases[] = {
      {"disk full",
       path_,
       {"write", "ENOSPC", path_.c_str()},
       "code 28" + kFailure + "No space left on device" + kNoJournal + "\n",
       nullptr},
      {"failing fsync",
       path_,
       {"fsync", "EIO", path_.c_str()},
       "code 5" + kFailure + "Input/output error\n",
       nullptr},
      {"failing fsync of the directory of a new journal",
       fresh,
       {"fsync", "EIO", fresh_dir.c_str()},
       "code 5" + kFailure + "Input/output error\n",
       ""},
      {"failing lock",
       path_,
       {"flock", "ENOLCK", nullptr},
       "code 37" + kFailure + "No locks available\n",
       nullptr},
  };
  const std::string before = TextOf(Change(Id(1))) + "K2\tapplied\t" + Id(1) + "\n";
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteFile(path_, before);
    EXPECT_EQ(ProbeUnderFault(c.fault, {"journal-append", c.path, Id(2)}), c.output);
    EXPECT_EQ(ContentOf(c.path), c.content != nullptr ? c.content : before);
  }
}

TEST_F(JournalTest, AJournalTheUserMayNotWriteRaisesAndRecordsNothing) {
  if (!RunningAsRoot()) GTEST_SKIP() << "only root can make a directory another user's own";
  WriteFile(path_, "");
  ASSERT_EQ(chmod(path_.c_str(), 0644), 0);
  // A lock file all may lock, so that the journal itself refuses.
  WriteFile(path_ + ".lock", "");
  ASSERT_EQ(chmod((path_ + ".lock").c_str(), 0666), 0);
  const auto refusal = [](const std::string& path) {
    std::array<char, 128> message{};
    const std::string error = InOutErrorOf([&] {
      Journal journal(path);
      Record(journal, Change(Id(1)));
    });
    error.copy(message.data(), message.size() - 1);
    return message;
  };
  const struct {
    const char* name;
    std::string path;
  } kCases[] = {
      {"a directory to make in one of root's own", dir_ / "state/kalendo/journal"},
      {"a journal of root's own", path_},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(AsOrdinaryUser([&] { return refusal(c.path); }).data(),
                 "code 13: Cannot record the stamp for undo: Permission denied");
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "state"));
  EXPECT_EQ(ContentOf(path_), "");
}

TEST_F(JournalTest, AJournalOnAReadOnlyFileSystemRaisesAndRecordsNothing) {
  if (!RunningAsRoot()) GTEST_SKIP() << "only root can mount";
  if (const auto& refusal = test_support::MountNamespaceRefusal()) GTEST_SKIP() << *refusal;
  const std::string volume = dir_ / "volume";
  ASSERT_EQ(mkdir(volume.c_str(), 0755), 0);
  const auto outcome = InChildProcess(ChildSetup::kOwnMounts, [&volume] {
    std::array<char, 128> message{};
    if (mount("tmpfs", volume.c_str(), "tmpfs", 0, "size=1m") != 0) return message;
    const std::string path = volume + "/journal";
    WriteFile(path, "");
    if (mount("tmpfs", volume.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
      return message;
    }
    const std::string error = InOutErrorOf([&] {
      Journal journal(path);
      Record(journal, Change(Id(1)));
    });
    const std::string text = error + (ContentOf(path).empty() ? "" : ", recorded");
    text.copy(message.data(), message.size() - 1);
    return message;
  });
  EXPECT_STREQ(outcome.data(), "code 30: Cannot record the stamp for undo: Read-only file system");
}

// A group of `count` files of directory /g, each with a time of its own, as a run records one.
Step Group(std::string id, std::size_t count, Kind kind = Kind::kApply, std::string of = "") {
  Step step = Change(std::move(id), kind, std::move(of), "/g/file\t0");
  step.group = true;
  step.members.clear();
  step.to = {2000, 2};
  for (std::size_t i = 0; i < count; ++i) {
    std::optional<timespec> to;
    if (i > 0) to = timespec{static_cast<time_t>(2000 + i), 2};
    step.members.push_back(
        {0, "file\t" + std::to_string(i), 500 + i, {static_cast<time_t>(1000 + i), 1}, to});
  }
  return step;
}

// `step` with only its members of `kept`, in their order, the first of them giving the step's
// new time.
Step Keeping(const Step& step, const std::vector<std::size_t>& kept) {
  Step kept_step = step;
  kept_step.members.clear();
  for (const std::size_t i : kept) {
    Member member = step.members[i];
    member.to = NewTimeOf(step, member);
    kept_step.members.push_back(member);
  }
  kept_step.to = *kept_step.members.front().to;
  for (Member& member : kept_step.members) {
    if (SameTime(*member.to, kept_step.to)) member.to.reset();
  }
  return kept_step;
}

// `step` with each member going back from its new time to the one it had, as its undo `id`.
Step Reversed(const Step& step, std::string id) {
  Step undo = step;
  undo.id = std::move(id);
  undo.kind = Kind::kUndo;
  undo.of = step.id;
  for (Member& member : undo.members) {
    const timespec to = NewTimeOf(step, member);
    member.to = member.from;
    member.from = to;
  }
  undo.to = *undo.members.front().to;
  for (Member& member : undo.members) {
    if (SameTime(*member.to, undo.to)) member.to.reset();
  }
  return undo;
}

// The paths of a step's files; empty for none.
std::vector<std::string> PathsOf(const std::optional<Step>& step) {
  std::vector<std::string> paths;
  if (step) {
    for (const Member& member : step->members) {
      paths.push_back(Join(step->directories[member.directory].path, member.name));
    }
  }
  return paths;
}

TEST_F(JournalTest, AGroupIsOneStepOfAllItsFilesWrittenBeforeItsOwnLine) {
  Record(journal_, Change(Id(1)));
  const Step group = Group(Id(2), 3);
  Record(journal_, group);
  const std::vector<std::string> lines = LinesOf(path_);
  ASSERT_EQ(lines.size(), 8u);
  // The directory once, then each file; the first file's new time is the group's, the others'
  // are their own, written as a difference from the time each had.
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 3, lines.end()),
            (std::vector<std::string>{
                "d\t-\t-\t2049\t/g",
                "f\t500\t1000.000000001\tfile\\x090",
                "t\t501\t1001.000000001\t1000.000000001\tfile\\x091",
                "t\t502\t1002.000000001\t1000.000000001\tfile\\x092",
                "K2\tgroup\t" + Id(2) +
                    "\tapply\t-\tat=1700000100.000000001\tto=2000.000000002\tfiles=3\tdirs=1"
                    "\tbytes=137",
            }));
  const std::optional<Step> step = NextUndo(journal_);
  ASSERT_TRUE(step);
  EXPECT_TRUE(step->group);
  EXPECT_EQ(step, group);
}

// A volume that kept another time than the record's (one that rounds, or clamps) says so in a
// stored line, written only then; undo then looks for that time, and so does the redo after an
// undo whose own change the volume kept otherwise.
TEST_F(JournalTest, AStoredLineGivesTheTimeTheVolumeKeptToUndoAndRedo) {
  using record::Outcome;
  const timespec kept{1699999998, 0};
  Step change = Change(Id(1));
  change.to = {1699999998, 750000000};
  Record(journal_, change);
  journal_.RecordOutcomes(
      {{Outcome::Kind::kStored, Id(1), 0, 0, kept}, {Outcome::Kind::kApplied, Id(1), 0, 0, {}}});
  EXPECT_EQ(LinesOf(path_).end()[-2], "K2\tstored\t" + Id(1) + "\t0\t1699999998");
  Step expected = change;
  expected.to = kept;
  EXPECT_EQ(NextUndo(journal_), expected);

  const Step group = Group(Id(2), 3);
  Record(journal_, group);
  journal_.RecordOutcomes({{Outcome::Kind::kMemberRefused, Id(2), 0, 13, {}},
                           {Outcome::Kind::kStored, Id(2), 2, 0, {2002, 0}},
                           {Outcome::Kind::kApplied, Id(2), 0, 0, {}}});
  std::optional<Step> step = NextUndo(journal_);
  ASSERT_TRUE(step);
  Step counted = group;  // the first was refused
  counted.members[2].to = timespec{2002, 0};
  counted = Keeping(counted, {1, 2});
  EXPECT_EQ(step, counted);

  // The undo of the group's two files, its second kept otherwise: a redo starts from there.
  Record(journal_, Reversed(counted, Id(3)));
  journal_.RecordOutcomes({{Outcome::Kind::kStored, Id(3), 1, 0, {1002, 0}},
                           {Outcome::Kind::kApplied, Id(3), 0, 0, {}}});
  step = NextRedo(journal_);
  ASSERT_TRUE(step);
  Step redo = counted;
  redo.members[1].from = {1002, 0};
  EXPECT_EQ(step, redo);
  // The undo is the step that undo reaches now: the single change before the group.
  EXPECT_EQ(NextUndo(journal_), expected);
}

TEST_F(JournalTest, AGroupCountsOnlyWholeAndWithTheMembersNotRefused) {
  const std::string g = Id(2);
  const std::string before = OldChangeLine(Change(Id(1), Kind::kApply, "", "/before"));
  const auto member = [&](int i) {
    return "K1\tmember\t" + g + "\t" + std::to_string(i) +
           "\tdev=1\tino=2\tfrom=1.000000000\tto=2.000000000\t/m" + std::to_string(i) + "\n";
  };
  const std::string line = "K1\tgroup\t" + g + "\tapply\t-\tfiles=3\tat=5.000000000\n";
  const std::string whole = member(0) + member(1) + member(2) + line;
  const std::string current = TextOf(Group(g, 3));
  const struct {
    const char* name;
    std::string text;
    std::vector<std::string> undo;
  } kCases[] = {
      {"whole", before + whole, {"/m0", "/m1", "/m2"}},
      {"its write cut before its line", before + member(0) + member(1) + member(2), {"/before"}},
      {"members without their group, then a change", member(0) + member(1) + before, {"/before"}},
      {"a member missing", before + member(0) + member(2) + line, {"/before"}},
      {"members out of order", before + member(1) + member(0) + member(2) + line, {"/before"}},
      {"a member of another group",
       before + member(0) + member(1) + member(2) + "K1\tgroup\t" + Id(3) +
           "\tapply\t-\tfiles=3\tat=5.000000000\n",
       {"/before"}},
      {"a member refused",
       before + whole + "K1\tmember-refused\t" + g + "\t1\t1\nK1\tapplied\t" + g + "\n",
       {"/m0", "/m2"}},
      {"every member refused",
       before + whole + "K1\tmember-refused\t" + g + "\t0\t1\nK1\tmember-refused\t" + g +
           "\t1\t1\nK1\tmember-refused\t" + g + "\t2\t13\n",
       {"/before"}},
      {"a change line of the old kind after a group",
       whole + OldChangeLine(Change(Id(4), Kind::kApply, "", "/after")),
       {"/after"}},
      {"a count of none",
       before + "K1\tgroup\t" + g + "\tapply\t-\tfiles=0\tat=5.000000000\n",
       {"/before"}},
      {"every member of a current group refused",
       before + current + "K2\tmember-refused\t" + g + "\t0\t1\nK2\tmember-refused\t" + g +
           "\t1\t1\nK2\tmember-refused\t" + g + "\t2\t13\nK2\tapplied\t" + g + "\n",
       {"/before"}},
      {"a member of a current group refused twice",
       before + current + "K2\tmember-refused\t" + g + "\t1\t1\nK2\tmember-refused\t" + g +
           "\t1\t1\nK2\tmember-refused\t" + g + "\t2\t13\nK2\tapplied\t" + g + "\n",
       {"/g/file\t0"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteFile(path_, c.text);
    EXPECT_EQ(PathsOf(NextUndo(journal_)), c.undo);
  }
}

// An undo of a group that could put back only some of its files is redone for those alone.
TEST_F(JournalTest, AGroupUndoneInPartIsRedoneForTheFilesUndone) {
  const Step group = Group(Id(2), 3);
  Record(journal_, group);
  const Step undo = Reversed(Keeping(group, {0, 2}), Id(3));
  Record(journal_, undo);
  Applied(journal_, Id(3));
  EXPECT_FALSE(NextUndo(journal_));
  const std::optional<Step> redo = NextRedo(journal_);
  ASSERT_TRUE(redo);
  Step expected = Keeping(group, {0, 2});
  expected.when = undo.when;
  EXPECT_EQ(redo, expected);
}

TEST_F(JournalTest, RefusesAGroupThatWouldNotReadBack) {
  Step relative = Group(Id(2), 2);
  relative.directories[0].path = "g";
  Step bad_time = Group(Id(2), 2);
  bad_time.members[1].to->tv_nsec = 1'000'000'000;
  Step volume = Group(Id(2), 2);
  volume.directories[0].identity = VolumeIdentity{"fat:1A2B-3C4D", "g"};
  volume.directories[0].file_device = 0;
  const struct {
    const char* name;
    const Step& step;
  } kCases[] = {
      {"a relative path", relative},
      {"a time out of range", bad_time},
      {"a path below the mount point that is not absolute", volume},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    StepDraft draft(c.step, "");
    EXPECT_FALSE(draft.AddDirectory(c.step.directories[0]) && draft.AddMember(c.step.members[0]) &&
                 draft.AddMember(c.step.members[1]));
  }
  StepDraft empty(Group(Id(2), 1), "");
  EXPECT_EQ(InOutErrorOf([&] { journal_.RecordStep(empty); }),
            "code 22: Cannot record the stamp for undo: Invalid argument");
  EXPECT_FALSE(std::filesystem::exists(path_));
}

// A rewrite keeps the newest records, a group with all its members as one of them.
TEST_F(JournalTest, RewriteNeverCutsAGroup) {
  const std::vector<std::string> old =
      Prefill(static_cast<int>(Journal::kMaxSteps), 209, (std::size_t{2} << 20) - 1);
  const Step group = Group(Id(20000), 50);
  Record(journal_, group);
  const std::vector<std::string> lines = LinesOf(path_);
  // The newest 9,999 old Applies and the line after them, the directory, the files, the group's.
  ASSERT_EQ(lines.size(), Journal::kMaxSteps + 1 + group.members.size() + 1);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + Journal::kMaxSteps),
            std::vector<std::string>(old.begin() + 1, old.end()));
  EXPECT_EQ(NextUndo(journal_), group);
}

// A group of any size is recorded whole: here some 65 MiB of members, more than the bound a
// group once had and more than a draft holds in memory, and a path far past PATH_MAX.
TEST_F(JournalTest, AGroupOfAnySizeIsRecordedAndReadBack) {
  Step huge = Group(Id(2), 1);
  huge.directories[0].path = "/" + std::string(4000, 'h');
  huge.members[0].name = std::string(2 * PATH_MAX, '\x01');
  huge.members.resize((std::size_t{65} << 20) / (4 * 2 * PATH_MAX), huge.members[0]);
  for (std::size_t i = 0; i < huge.members.size(); ++i) huge.members[i].inode = i;
  journal_.RecordStep(history_test::DraftOf(huge, dir_.Path()));
  EXPECT_GT(std::filesystem::file_size(path_), std::uint64_t{64} << 20);
  EXPECT_TRUE(NextUndo(journal_) == huge);
}

// Where the user's file size limit cannot hold a record, the refusal says so and names the way
// out, and nothing is recorded.
TEST_F(JournalTest, ARecordTheFileSizeLimitCannotHoldIsRefusedNamingNoJournal) {
  Record(journal_, Change(Id(1)));
  const std::string before = ContentOf(path_);
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  const rlimit limit{before.size() + 1000, old.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  const std::string error = InOutErrorOf([&] { Record(journal_, Group(Id(2), 100)); });
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
  EXPECT_EQ(error,
            "code 27: Cannot record the stamp for undo: File too large; --no-journal changes the "
            "files without a record");
  EXPECT_EQ(ContentOf(path_), before);
}

// A temporary file that a crashed rewrite left is removed at the next append.
TEST_F(JournalTest, ATemporaryFileLeftByACrashGoesWithTheNextAppend) {
  WriteFile(path_ + ".new", std::string(1'500'000, 'x'));
  Record(journal_, Change(Id(1)));
  EXPECT_FALSE(std::filesystem::exists(path_ + ".new"));
}

// A step is in flight while its lock is held, by this process or another, and not after.
TEST_F(JournalTest, AStepIsInFlightWhileItsLockIsHeld) {
  EXPECT_FALSE(journal_.InFlight(Id(7)));
  {
    // The lock lasts as long as this object, so the end of the block ends the step. The question
    // is put through a second Journal on the same path, which shows that the answer does not come
    // from the object that took the lock, and Id(8) shows that each step has a lock of its own.
    const StepLock lock = journal_.BeginStep(Id(7));
    const Journal other(path_);
    EXPECT_TRUE(other.InFlight(Id(7)));
    EXPECT_FALSE(other.InFlight(Id(8)));
  }
  EXPECT_FALSE(journal_.InFlight(Id(7)));
}

}  // namespace
}  // namespace kalendo
