// SPDX-License-Identifier: GPL-3.0-or-later
// What one change of the mount table costs the window, with 1,000 mounts in the table: the drive
// box's refresh (reading and parsing the table, probing the volumes, following the directory
// list, which reads no file list that did not change) against one read of /proc/self/mountinfo.
// The mounts live in a mount namespace of this process's own, so the machine's table is never
// touched; that needs root, and without it the benchmark says so and ends.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QTemporaryDir>
#include <cstdio>
#include <string>

#include "bench/ratio_reporter.h"
#include "core/time/datetext.h"
#include "ui/application.h"
#include "ui/drive_combo_box.h"
#include "ui/form1.h"

namespace kalendo {
namespace {

constexpr int kMounts = 1000;

TForm1* g_form = nullptr;

void BM_ReadMountTable(benchmark::State& state) {
  char buffer[65536];
  for (auto _ : state) {
    const int fd = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
    close(fd);
  }
}

void BM_RefreshAfterMountEvent(benchmark::State& state) {
  auto* drives = g_form->findChild<DriveComboBox*>(QStringLiteral("DriveComboBox1"));
  for (auto _ : state) drives->Refresh();
}

}  // namespace
}  // namespace kalendo

int main(int argc, char** argv) {
  using namespace kalendo;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Before any thread starts: a mount namespace may only be entered by a single thread.
  if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr)) {
    std::fprintf(stderr, "mounts_bench: needs root for a mount namespace of its own\n");
    return 0;
  }
  TApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  QTemporaryDir fixture;
  const std::string root = fixture.path().toStdString();
  for (int i = 0; i < kMounts; ++i) {
    const std::string point = root + "/m" + std::to_string(i);
    if (mkdir(point.c_str(), 0755) != 0 || mount("tmpfs", point.c_str(), "tmpfs", 0, "size=64k")) {
      std::fprintf(stderr, "mounts_bench: cannot mount %s\n", point.c_str());
      return 1;
    }
  }
  if (chdir(root.c_str()) != 0) return 1;
  TForm1 form{RegionalFormats{}};
  g_form = &form;
  benchmark::RegisterBenchmark("ReadMountTable", BM_ReadMountTable);
  benchmark::RegisterBenchmark("RefreshAfterMountEvent", BM_RefreshAfterMountEvent);
  RatioReporter reporter(RatioReporter::Clock::kWall);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("refresh after one mount event / one read of the mount table, 1,000 mounts",
                      "RefreshAfterMountEvent", "ReadMountTable", 0);
  benchmark::Shutdown();
  return 0;
}
