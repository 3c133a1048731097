// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/mount_watcher.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>

namespace kalendo {
namespace {

// Long enough to take in the mounts of one device, short enough that a new drive shows at once.
constexpr int kSettleMilliseconds = 150;

}  // namespace

MountWatcher::MountWatcher(QObject* parent) : QObject(parent) {
  settle_.setSingleShot(true);
  settle_.setInterval(kSettleMilliseconds);
  connect(&settle_, &QTimer::timeout, this, &MountWatcher::MountsChanged);
  fd_ = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return;
  notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Exception, this);
  connect(notifier_, &QSocketNotifier::activated, &settle_, qOverload<>(&QTimer::start));
}

MountWatcher::~MountWatcher() {
  delete notifier_;
  if (fd_ >= 0) close(fd_);
}

}  // namespace kalendo
