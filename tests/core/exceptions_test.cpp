/*
 * Checks the exception classes for their texts, codes, class names and inheritance. EInOutError is
 * built either straight from a code or through FromErrno, which maps a system error number first;
 * both tables compare Code() and Message(). The remaining tests cover the length limit on messages
 * and catching a subclass through the base.
 */
#include "core/exceptions.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace kalendo {
namespace {

// Codes without a text of their own, here 21, 0 and -7, get "I/O error " and the number, sign
// included.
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
    // Decides the result for ENOENT and ENOTDIR alone in these rows: ENOENT gives 2 or 3 by it,
    // while EACCES gives 5 with either.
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
    // The code alone is ambiguous: EACCES and EIO both give 5, and only the message tells them
    // apart.
    EXPECT_EQ(error.Code(), c.code);
    EXPECT_EQ(error.Message(), c.message);
  }
}

TEST(Exception, CutsTheMessageTo255CodePoints) {
  EXPECT_EQ(Exception(std::string(300, 'x')).Message(), std::string(255, 'x'));
  // 254 ASCII characters and then a two-byte "ü": the cut keeps the whole sequence.
  const std::string text = std::string(254, 'x') + "\xC3\xBC" + "tail";
  // The ü is code point 255 but ends at byte 256, so a cut at 255 bytes would leave a lone \xC3.
  EXPECT_EQ(EConvertError(text).Message(), std::string(254, 'x') + "\xC3\xBC");
}

TEST(Exception, NamesItsClass) {
  EXPECT_STREQ(Exception("m").ClassName(), "Exception");
  EXPECT_STREQ(EConvertError("m").ClassName(), "EConvertError");
  EXPECT_STREQ(EDBEditError("m").ClassName(), "EDBEditError");
  EXPECT_STREQ(EInOutError(2).ClassName(), "EInOutError");
  EXPECT_STREQ(EOutOfResources("m").ClassName(), "EOutOfResources");
  // EOutOfMemory takes no message and brings its own text.
  EXPECT_STREQ(EOutOfMemory().ClassName(), "EOutOfMemory");
  EXPECT_EQ(EOutOfMemory().Message(), "Out of memory");
}

// The handler matches only while EDBEditError derives publicly from Exception; otherwise the throw
// escapes and the test fails.
TEST(Exception, SubclassesAreCaughtAsException) {
  try {
    throw EDBEditError("Invalid input value.  Use escape key to abandon changes");
  } catch (const Exception& error) {
    EXPECT_EQ(error.Message(), "Invalid input value.  Use escape key to abandon changes");
  }
}

}  // namespace
}  // namespace kalendo
