// SPDX-License-Identifier: GPL-3.0-or-later
// The error classes of the system.
//
// Every error is an `Exception` or one of its subclasses and carries a message of at most 255
// code points; a longer text is cut, never split inside a UTF-8 sequence. Errors travel up to the
// application's guard, which shows the message in the error box; nothing else catches them.
// `ClassName()` names the class for the start-up error box, which reports errors by class.

#ifndef KALENDO_CORE_TIME_EXCEPTIONS_H_
#define KALENDO_CORE_TIME_EXCEPTIONS_H_

#include <exception>
#include <string>
#include <string_view>

namespace kalendo {

class Exception : public std::exception {
 public:
  static constexpr std::size_t kMaxMessageLength = 255;  // code points

  explicit Exception(std::string_view message);

  const std::string& Message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }
  virtual const char* ClassName() const noexcept { return "Exception"; }

 private:
  std::string message_;
};

// A value that cannot be converted: a date, a time, a text that is no date or no integer.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "EConvertError"; }
};

// A masked field that the user left with an incomplete text.
class EDBEditError : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "EDBEditError"; }
};

// The input/output error codes that have a text of their own.
enum InOutErrorCode : int {
  kFileNotFound = 2,
  kInvalidFilename = 3,
  kTooManyOpenFiles = 4,
  kFileAccessDenied = 5,
  kInvalidDrive = 15,
  kReadBeyondEndOfFile = 100,
  kDiskFull = 101,
  kInvalidNumericInput = 106,
};

// A failed input/output step, with its error code and the fixed text for that code:
//   EInOutError(5).Message()   // "File access denied"
//   EInOutError(21).Message()  // "I/O error 21"
class EInOutError : public Exception {
 public:
  explicit EInOutError(int code);

  // The error for the system error number `error_number` (an errno value): EACCES, EPERM and
  // EROFS give kFileAccessDenied, EMFILE and ENFILE kTooManyOpenFiles, ENOENT and ENOTDIR
  // `missing_code` (what a path that leads nowhere means to the caller: kInvalidFilename for a
  // directory to enter, kFileNotFound for a file). Every other number keeps its value as the code,
  // with "I/O error %d" even where it equals a code above (EIO is 5, not "File access denied").
  //   EInOutError::FromErrno(ENOENT, kFileNotFound).Message()  // "File not found"
  //   EInOutError::FromErrno(EIO, kFileNotFound).Message()     // "I/O error 5"
  static EInOutError FromErrno(int error_number, InOutErrorCode missing_code);

  // The error for the system error number `error_number` with a message of the caller's own, for
  // a step whose failure needs more words than the fixed texts give:
  //   EInOutError::WithMessage(ENOSPC, "Cannot save: No space left on device").Code()  // 28
  static EInOutError WithMessage(int error_number, std::string_view message);

  int Code() const noexcept { return code_; }
  // The system error number that FromErrno made this error of, for a program that names reasons
  // in the system's own words; 0 for an error made otherwise.
  //   EInOutError::FromErrno(EPERM, kFileNotFound).ErrorNumber()  // EPERM
  int ErrorNumber() const noexcept { return error_number_; }
  const char* ClassName() const noexcept override { return "EInOutError"; }

 private:
  EInOutError(int code, std::string_view message);

  int code_;
  int error_number_ = 0;
};

// A list that cannot take another entry.
class EOutOfResources : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "EOutOfResources"; }
};

// Memory exhausted; always "Out of memory".
class EOutOfMemory : public Exception {
 public:
  EOutOfMemory();
  const char* ClassName() const noexcept override { return "EOutOfMemory"; }
};

}  // namespace kalendo

#endif  // KALENDO_CORE_TIME_EXCEPTIONS_H_
