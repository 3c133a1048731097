// SPDX-License-Identifier: GPL-3.0-or-later
// Runs one step of the core that may raise an EInOutError and prints "code N: message", or "ok"
// when the step raises nothing. The tests run it under strace with a system call made to fail or
// to wait, since the kernel gives errors such as EIO or EINTR only when told to.
//   io_error_probe volumes           // SystemVolumes()
//   io_error_probe chdir PATH        // ChangeDirectory(PATH)
//   io_error_probe cwd               // CurrentDirectory()
//   io_error_probe entries PATH      // ListDirectory(PATH): "S subdirectories, F files, error E"
//   io_error_probe get NAME          // GetFileDosTime(NAME): the stamp
//   io_error_probe set NAME STAMP    // ApplyStamp(NAME, search, STAMP, no journal), after "pid P"
//   io_error_probe journal-append PATH ID  // Journal(PATH).RecordStep: an Apply, id ID, of
//                                          // "/probe/ID" from 1 s to 2 s at 3 s
//   io_error_probe apply JOURNAL NAME STAMP  // ApplyStamp(NAME, STAMP) as the window's Apply,
//                                            // recorded in Journal(JOURNAL)

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "core/files/directory.h"
#include "core/files/filestamp.h"
#include "core/files/volumes.h"
#include "core/history/apply.h"
#include "core/history/journal.h"
#include "core/history/step_draft.h"
#include "core/time/exceptions.h"

int main(int argc, char** argv) {
  const std::string_view step = argc > 1 ? argv[1] : "";
  try {
    if (step == "volumes") {
      kalendo::SystemVolumes();
    } else if (step == "chdir" && argc > 2) {
      kalendo::ChangeDirectory(argv[2]);
    } else if (step == "cwd") {
      kalendo::CurrentDirectory();
    } else if (step == "entries" && argc > 2) {
      const kalendo::DirectoryEntries entries = kalendo::ListDirectory(argv[2]);
      std::printf("%zu subdirectories, %zu files, error %d\n", entries.subdirectories.size(),
                  entries.ordinary_files.size(), entries.error);
      return 0;
    } else if (step == "get" && argc > 2) {
      std::printf("%d\n", kalendo::GetFileDosTime(argv[2]));
      return 0;
    } else if (step == "set" && argc > 3) {
      // The test may change the directory while the step runs, once it knows whom to watch.
      std::printf("pid %d\n", static_cast<int>(getpid()));
      std::fflush(stdout);
      kalendo::ApplyStamp(argv[2], kalendo::NameMatch::kSearch, std::atoi(argv[3]), nullptr);
    } else if (step == "journal-append" && argc > 3) {
      kalendo::Step change{argv[3], kalendo::StepKind::kApply, "", false, {3, 0}, {2, 0}, {}, {}};
      kalendo::StepDraft draft(change, "");
      draft.AddDirectory({"/probe", {}, 0});
      draft.AddMember({0, argv[3], 0, {1, 0}, std::nullopt});
      kalendo::Journal(argv[2]).RecordStep(draft);
    } else if (step == "apply" && argc > 4) {
      kalendo::Journal journal(argv[2]);
      kalendo::ApplyStamp(argv[3], kalendo::NameMatch::kExact, std::atoi(argv[4]), &journal);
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
