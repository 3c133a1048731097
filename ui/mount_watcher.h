// SPDX-License-Identifier: GPL-3.0-or-later
// Tells when the machine's mount table changes: a volume mounted or unmounted, lazily or not.
//
// The kernel marks an open /proc/self/mountinfo with POLLPRI on every change of the process's
// mount namespace; the watcher waits for that on the toolkit's event loop, reads nothing and never
// polls by time. A burst of changes (a desktop mounting a card's partitions one by one) becomes
// one signal, a short moment after the last.

#ifndef KALENDO_UI_MOUNT_WATCHER_H_
#define KALENDO_UI_MOUNT_WATCHER_H_

#include <QObject>
#include <QTimer>

class QSocketNotifier;

namespace kalendo {

class MountWatcher : public QObject {
  Q_OBJECT

 public:
  // Watches from now on; a mount table that cannot be opened is watched never, silently (the
  // drive box has reported it already when it read the table).
  explicit MountWatcher(QObject* parent = nullptr);
  ~MountWatcher() override;

 signals:
  void MountsChanged();

 private:
  int fd_ = -1;
  QSocketNotifier* notifier_ = nullptr;
  QTimer settle_;
};

}  // namespace kalendo

#endif  // KALENDO_UI_MOUNT_WATCHER_H_
