// Runs one step of the core that may raise an EInOutError and prints "code N: message", or "ok"
// when the step raises nothing. The tests run it under strace with a system call made to fail,
// since the kernel gives errors such as EIO or EINTR on an open only when told to.
//   io_error_probe volumes      // SystemVolumes()
//   io_error_probe chdir PATH   // ChangeDirectory(PATH)
//   io_error_probe cwd          // CurrentDirectory()

#include <cstdio>
#include <string_view>

#include "core/directory.h"
#include "core/exceptions.h"
#include "core/volumes.h"

int main(int argc, char** argv) {
  const std::string_view step = argc > 1 ? argv[1] : "";
  try {
    if (step == "volumes") {
      kalendo::SystemVolumes();
    } else if (step == "chdir" && argc > 2) {
      kalendo::ChangeDirectory(argv[2]);
    } else if (step == "cwd") {
      kalendo::CurrentDirectory();
    } else {
      std::fprintf(stderr, "io_error_probe: unknown step \"%s\"\n", argc > 1 ? argv[1] : "");
      return 2;
    }
  } catch (const kalendo::EInOutError& error) {
    std::printf("code %d: %s\n", error.Code(), error.Message().c_str());
    return 0;
  }
  std::printf("ok\n");
  return 0;
}
