// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/time/exceptions.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace kalendo {
namespace {

TEST(EInOutError, TakesTheTextOfItsCode) {
  const struct {
    int code;
    const char* message;
  } kCases[] = {
      {2, "File not found"},     {3, "Invalid filename"},        {4, "Too many open files"},
      {5, "File access denied"}, {15, "Invalid drive"},          {100, "Read beyond end of file"},
      {101, "Disk full"},        {106, "Invalid numeric input"}, {21, "I/O error 21"},
      {0, "I/O error 0"},        {-7, "I/O error -7"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.code);
    const EInOutError error(c.code);
    EXPECT_EQ(error.Code(), c.code);
    EXPECT_EQ(error.Message(), c.message);
    EXPECT_STREQ(error.what(), c.message);
  }
}

TEST(EInOutError, FromErrnoGivesTheFixedTextsOrKeepsTheSystemNumber) {
  const struct {
    int error_number;
    InOutErrorCode missing_code;
    int code;
    const char* message;
  } kCases[] = {
      {EACCES, kFileNotFound, 5, "File access denied"},
      {EPERM, kFileNotFound, 5, "File access denied"},
      {EROFS, kFileNotFound, 5, "File access denied"},
      {EMFILE, kFileNotFound, 4, "Too many open files"},
      {ENFILE, kFileNotFound, 4, "Too many open files"},
      {ENOENT, kFileNotFound, 2, "File not found"},
      {ENOTDIR, kFileNotFound, 2, "File not found"},
      {ENOENT, kInvalidFilename, 3, "Invalid filename"},
      {ENOTDIR, kInvalidFilename, 3, "Invalid filename"},
      {EACCES, kInvalidFilename, 5, "File access denied"},
      // Numbers that equal a fixed code keep the generic text: EIO is 5, EINTR 4, ESRCH 3.
      {EIO, kFileNotFound, EIO, "I/O error 5"},
      {EINTR, kInvalidFilename, EINTR, "I/O error 4"},
      {ENOSPC, kFileNotFound, ENOSPC, "I/O error 28"},  // not "Disk full"
      {ESRCH, kFileNotFound, ESRCH, "I/O error 3"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "errno " << c.error_number << ", missing code "
                                    << static_cast<int>(c.missing_code));
    const EInOutError error = EInOutError::FromErrno(c.error_number, c.missing_code);
    EXPECT_EQ(error.Code(), c.code);
    EXPECT_EQ(error.Message(), c.message);
    // The system's number stays beside the fixed code that several numbers share.
    EXPECT_EQ(error.ErrorNumber(), c.error_number);
  }
  EXPECT_EQ(EInOutError(kFileNotFound).ErrorNumber(), 0);
  EXPECT_EQ(EInOutError::WithMessage(ENOSPC, "Cannot save").ErrorNumber(), 0);
}

TEST(Exception, CutsTheMessageTo255CodePoints) {
  EXPECT_EQ(Exception(std::string(300, 'x')).Message(), std::string(255, 'x'));
  // 254 ASCII characters and then a two-byte "ü": the cut keeps the whole sequence.
  const std::string text = std::string(254, 'x') + "\xC3\xBC" + "tail";
  EXPECT_EQ(EConvertError(text).Message(), std::string(254, 'x') + "\xC3\xBC");
}

// The start-up error box names the class of the error it shows, through an `Exception&`.
TEST(Exception, NamesItsClassThroughTheBase) {
  const EInOutError in_out(2);
  const EOutOfMemory out_of_memory;
  const Exception base("m");
  const EConvertError convert("m");
  const EDBEditError db_edit("m");
  const EOutOfResources out_of_resources("m");
  const struct {
    const Exception& error;
    const char* class_name;
    const char* message;
  } kCases[] = {
      {base, "Exception", "m"},
      {convert, "EConvertError", "m"},
      {db_edit, "EDBEditError", "m"},
      {in_out, "EInOutError", "File not found"},
      {out_of_resources, "EOutOfResources", "m"},
      {out_of_memory, "EOutOfMemory", "Out of memory"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.class_name);
    EXPECT_STREQ(c.error.ClassName(), c.class_name);
    EXPECT_EQ(c.error.Message(), c.message);
  }
}

}  // namespace
}  // namespace kalendo
