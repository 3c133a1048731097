// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/time/exceptions.h"

#include <cerrno>

#include "core/time/utf8.h"

namespace kalendo {
namespace {

std::string GenericText(int code) { return "I/O error " + std::to_string(code); }

std::string InOutErrorText(int code) {
  switch (code) {
    case kFileNotFound:
      return "File not found";
    case kInvalidFilename:
      return "Invalid filename";
    case kTooManyOpenFiles:
      return "Too many open files";
    case kFileAccessDenied:
      return "File access denied";
    case kInvalidDrive:
      return "Invalid drive";
    case kReadBeyondEndOfFile:
      return "Read beyond end of file";
    case kDiskFull:
      return "Disk full";
    case kInvalidNumericInput:
      return "Invalid numeric input";
    default:
      return GenericText(code);
  }
}

}  // namespace

Exception::Exception(std::string_view message) : message_(Utf8Prefix(message, kMaxMessageLength)) {}

EInOutError::EInOutError(int code) : Exception(InOutErrorText(code)), code_(code) {}

EInOutError::EInOutError(int code, std::string_view message) : Exception(message), code_(code) {}

EInOutError EInOutError::FromErrno(int error_number, InOutErrorCode missing_code) {
  EInOutError error = [&] {
    switch (error_number) {
      case ENOENT:
      case ENOTDIR:
        return EInOutError(missing_code);
      case EACCES:
      case EPERM:
      case EROFS:
        return EInOutError(kFileAccessDenied);
      case EMFILE:
      case ENFILE:
        return EInOutError(kTooManyOpenFiles);
      default:
        return EInOutError(error_number, GenericText(error_number));
    }
  }();
  error.error_number_ = error_number;
  return error;
}

EInOutError EInOutError::WithMessage(int error_number, std::string_view message) {
  return EInOutError(error_number, message);
}

EOutOfMemory::EOutOfMemory() : Exception("Out of memory") {}

}  // namespace kalendo
