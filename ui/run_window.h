// SPDX-License-Identifier: GPL-3.0-or-later
// The run window: what `kalendo --from-photo FILE...` (and --from-name, --from-sidecar) shows in
// place of the stamp window, for the file manager's actions.
//
// It runs a SelectionRun on a thread of its own, so that the window stays live, and shows its
// progress: the count and the file at hand, with Cancel while the run still takes it (see
// selection_run.h). Then the result: how many files changed, each file left as it was with why,
// in a list that copies as text, and Undo, which is the stamp window's Ctrl+Z: the newest step of
// the same journal, which is this run's unless another was recorded since. Started without files
// (from the launcher's menu), it asks for them first with the desktop's own chooser, files or a
// folder. Closing it while the run goes is a Cancel. The progress bar and the result list carry
// accessible names, and the captions the status line gives them are their descriptions.

#ifndef KALENDO_UI_RUN_WINDOW_H_
#define KALENDO_UI_RUN_WINDOW_H_

#include <QWidget>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "core/history/journal.h"
#include "ui/selection_run.h"

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QThread;
class QTimer;

namespace kalendo {

class RunWindow : public QWidget {
  Q_OBJECT

 public:
  // A window for the run over `names` from `sources`, recorded in `journal` (none: no Undo).
  RunWindow(std::vector<std::string> names, const RunSources& sources, Journal* journal,
            QWidget* parent = nullptr);
  ~RunWindow() override;

  // Starts the run, or with no names asks for them first; once shown.
  void Start();
  // The program's exit code once the window is closed: 0 when the run ended (whatever it left,
  // each file with its reason on show), 1 when it could not be carried out (the error was shown).
  int ExitCode() const noexcept { return exit_code_; }

  // Cancel: the run stops adding files, and makes those it planned.
  void CancelClick();
  // Undo: the newest step of the journal, as the stamp window's Ctrl+Z.
  void UndoClick();
  // Copy: the result's lines (the selected ones, else all) to the clipboard as text.
  void CopyClick();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void LayOut();
  void ConnectControls();
  // Asks for files, or a folder, with the desktop's own chooser (Qt's where the desktop offers
  // none, as under a bare X server), then runs over what was chosen.
  void Choose(bool folder);
  void StartRun(std::vector<std::string> names);
  // Shows where the run is.
  void ShowProgress();
  // Shows what the run did, once its thread has ended.
  void ShowResult();
  void SetStatus(const QString& text);

  std::vector<std::string> names_;
  const RunSources sources_;
  Journal* const journal_;
  std::unique_ptr<SelectionRun> run_;
  std::exception_ptr run_error_;
  QThread* thread_ = nullptr;
  QTimer* poll_ = nullptr;
  QLabel* status_;
  QProgressBar* bar_;
  QListWidget* results_;
  QPushButton* choose_files_;
  QPushButton* choose_folder_;
  QPushButton* copy_;
  QPushButton* undo_;
  QPushButton* cancel_;
  QPushButton* close_;
  int exit_code_ = 0;
};

}  // namespace kalendo

#endif  // KALENDO_UI_RUN_WINDOW_H_
