// SPDX-License-Identifier: GPL-3.0-or-later
// The feedback of an undo or redo in the window, which the core makes in the window's own thread
// and reports file by file (revisit.h).
//
// One that takes longer than half a second shows a box with the count of files done so far,
// redrawn at most ten times a second. The box has no Cancel: an undo stopped half-way would leave
// no record of its own to go on from. While it runs the window takes no input: a key, a click, a
// drop or a request to close is dropped, as a modal box drops them, so nothing starts another
// change and the window cannot close under it. A step's files are counted as the core reports
// them, so the time it spends looking at its files before it changes any shows no count yet.

#ifndef KALENDO_UI_REVISIT_PROGRESS_H_
#define KALENDO_UI_REVISIT_PROGRESS_H_

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QProgressDialog>
#include <QString>
#include <QWidget>
#include <cstddef>
#include <memory>

namespace kalendo {

class RevisitProgress : public QObject {
 public:
  // Feedback for one undo or redo of `window`; `doing` names it in the box ("Undoing").
  RevisitProgress(QWidget& window, QString doing);
  ~RevisitProgress() override;
  RevisitProgress(const RevisitProgress&) = delete;
  RevisitProgress& operator=(const RevisitProgress&) = delete;

  // Counts one more file, then shows or redraws the box when that is due.
  void Count();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Draw();

  QWidget& window_;
  const QString doing_;
  QElapsedTimer started_;
  qint64 drawn_at_ = 0;  // milliseconds since the start
  std::size_t count_ = 0;
  std::unique_ptr<QProgressDialog> box_;  // once shown
  QPointer<QWidget> active_;              // the active window and the focus before it was shown
  QPointer<QWidget> focus_;
};

}  // namespace kalendo

#endif  // KALENDO_UI_REVISIT_PROGRESS_H_
