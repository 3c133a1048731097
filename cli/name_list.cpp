// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/name_list.h"

#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/output.h"

namespace kalendo::cli {
namespace {

// The list's stream, open for reading, and the buffer getdelim grows to its longest name; closed
// and freed on every way out, also when `take` raises. Standard input is the process's to close.
class ListReader {
 public:
  explicit ListReader(const std::string& path)
      : stream_(path == "-" ? stdin : std::fopen(path.c_str(), "re")), own_(path != "-") {}
  ~ListReader() {
    std::free(buffer_);
    if (own_ && stream_ != nullptr) std::fclose(stream_);
  }
  ListReader(const ListReader&) = delete;
  ListReader& operator=(const ListReader&) = delete;

  bool IsOpen() const noexcept { return stream_ != nullptr; }

  // The next entry's length without its NUL, or -1 at the end of the list or on an error, which
  // Failed tells apart (errno then its reason).
  ssize_t Next() noexcept {
    errno = 0;
    const ssize_t read = getdelim(&buffer_, &capacity_, '\0', stream_);
    if (read > 0 && buffer_[read - 1] == '\0') return read - 1;
    return read;
  }
  // A read that failed, or memory for a name that ran out, before the end of the list.
  bool Failed() const noexcept { return std::ferror(stream_) != 0 || std::feof(stream_) == 0; }
  const char* Entry() const noexcept { return buffer_; }

 private:
  std::FILE* stream_;
  bool own_;
  char* buffer_ = nullptr;
  std::size_t capacity_ = 0;
};

}  // namespace

void ForEachNameIn(const std::string& path, int& failures,
                   const std::function<void(const std::string&)>& take) {
  ListReader list(path);
  if (!list.IsOpen()) {
    Complain("cannot open the list of names", path, std::strerror(errno));
    ++failures;
    return;
  }
  std::string name;
  for (std::uintmax_t number = 1;; ++number) {
    const ssize_t length = list.Next();
    if (length < 0) break;
    if (length == 0) {
      Complain(path + ':' + std::to_string(number), "invalid zero-length file name");
      ++failures;
      continue;
    }
    name.assign(list.Entry(), static_cast<std::size_t>(length));
    take(name);
  }
  if (list.Failed()) {
    Complain("cannot read the list of names", path, std::strerror(errno));
    ++failures;
  }
}

}  // namespace kalendo::cli
