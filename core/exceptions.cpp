#include "core/exceptions.h"

#include "core/utf8.h"

namespace kalendo {
namespace {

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
      return "I/O error " + std::to_string(code);
  }
}

}  // namespace

Exception::Exception(std::string_view message) : message_(Utf8Prefix(message, kMaxMessageLength)) {}

EInOutError::EInOutError(int code) : Exception(InOutErrorText(code)), code_(code) {}

EOutOfMemory::EOutOfMemory() : Exception("Out of memory") {}

}  // namespace kalendo
