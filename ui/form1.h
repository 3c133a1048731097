// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: the browsing controls, the "Current file" column and the stamp workbench.
//
// The controls, their places, captions and tab order are described in form1.ui. The window is
// built under the regional settings it is given, which stay fixed for its life. Building it
// reads the process's current directory once and hands it to the directory list, the one owner
// of the current directory from then on; the list's start fills the file list, which leaves
// the column empty, and shows its volume in the drive box.
// `Edit1Change` keeps the column in step with the name in `Edit1`. The workbench's click handlers
// pass every value through the masked fields' texts and keep no state of their own; a handler
// that raises stops at that step, and the fields it wrote before keep their new texts. The column
// shows the locale's own texts; the date-and-time fields hold the fields' form of the same
// settings (field_form.h), in which every text they are given reads back.

#ifndef KALENDO_UI_FORM1_H_
#define KALENDO_UI_FORM1_H_

#include <QString>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>

#include "core/files/filestamp.h"
#include "core/history/journal.h"
#include "core/history/revisit.h"
#include "core/photo/capture_time.h"
#include "core/time/datetext.h"
#include "core/time/field_form.h"

namespace Ui {
class TForm1;
}

namespace kalendo {

class TForm1 : public QWidget {
  Q_OBJECT

 public:
  // Raises EInOutError when the browsing controls cannot take the current directory. Apply records
  // every change in `journal`, which Ctrl+Z and Ctrl+Shift+Z undo and redo; without one, Apply
  // cannot be undone. Given the absolute `path` that OpenPath is to open once the window is
  // shown, the window starts in the directory it leads to when that can be entered, instead of
  // the current one, so that only that directory is read.
  explicit TForm1(const RegionalFormats& formats, Journal* journal = nullptr,
                  const std::optional<std::string>& path = std::nullopt, QWidget* parent = nullptr);
  ~TForm1() override;

  // The change handler of `Edit1`: "*.*" empties the column; any other name is shown.
  void Edit1Change();
  // Shows the stamp of the file named in `Edit1` in `Edit2` and `Edit3`; raises EConvertError
  // when the stamp names no date and time, and then writes neither.
  void ShowCurrentFile();

  // "Borrow": the column's stamp into `MaskEdit1` in the fields' form and its DosTime into
  // `MaskEdit2`; nothing without a file.
  void BorrowClick();
  // "Borrow the capture time" (the file list's context menu, Ctrl+B): as Borrow, but the stamp
  // that the file's own capture time gives it on its volume's clock (its metadata's, else its
  // name's; see capture_sources.h and capture_stamp.h); nothing without a file. Raises, writing
  // neither field, Exception "<name> has no capture time" (or another reason the file has
  // none, or why its time gives no stamp), and EInOutError when the file is gone.
  void BorrowCaptureClick();
  // Whether a movie header's time is read as UTC, as the format defines it, or as the local time
  // some phones write there: the context menu's checkable "Video times are local time", off at
  // every start.
  void SetVideoTime(VideoTime video_time) noexcept { video_time_ = video_time; }

  // "ToEdit" of the file's pair: `MaskEdit1` and `MaskEdit2` into `MaskEdit5` and `MaskEdit6`.
  void ToEditClick();
  // "Gettime": the clock as text into `MaskEdit3`, then read again, as a DosTime into `MaskEdit4`.
  void GettimeClick();
  // "ToEdit" of the clock's pair: `MaskEdit3` and `MaskEdit4` into `MaskEdit5` and `MaskEdit6`.
  void ToEdit2Click();
  // "time": the date and time of `MaskEdit5` as a DosTime into `MaskEdit6`; raises EConvertError
  // when the text names no date and time.
  void Button1Click();
  // "dostime": the DosTime of `MaskEdit6` as text into `MaskEdit5`; raises EConvertError when the
  // text is no integer or the number names no date and time.
  void Button3Click();
  // "Apply": gives the file named in `Edit1` the DosTime of `MaskEdit6` (see ApplyStamp, which
  // leaves a file that already has that stamp untouched), then shows the stamp the file has;
  // raises, touching no file and showing nothing new, EConvertError when the text is no integer
  // or the stamp names no date and time, and EInOutError when the file is gone, the journal
  // cannot record the change or the system refuses it.
  void Button2Click();

  // Ctrl+Z and Ctrl+Shift+Z: undo the newest Apply of the journal not undone yet, or make the one
  // undone last again, then show its file (entering its directory when another is shown). The
  // beep when there is nothing to undo or redo; raises as UndoLastChange.
  void UndoClick();
  void RedoClick();

  // What `kalendo PATH` does once the window is shown: enters PATH when it is a directory; for an
  // ordinary file, enters its directory and selects it as a click would. A directory shown
  // already is not read again. A relative path starts
  // from the current directory. Raises EInOutError, with the window left where it was: the
  // system's reason for a path that cannot be looked at ("File not found", "File access
  // denied"), "File not found" for a FIFO, a device or a file that the list does not show (the
  // window is then in its directory), and as DirectoryListBox::SetDirectory for a directory that
  // cannot be entered.
  void OpenPath(const std::string& path);

  // F1: opens the manual page kalendo(1) in the desktop's viewer; raises Exception, saying how to
  // read it in a terminal, when the desktop opens none.
  void HelpClick();

  // F5: reads the drives, the directory and its files again; the selected file stays selected,
  // its stamp shown anew, while it is still there. A masked field that may not be left refuses
  // it as it refuses a click elsewhere.
  void RefreshClick();

 protected:
  void showEvent(QShowEvent* event) override;
  // A local file or directory dropped anywhere on the window is opened as OpenPath opens it (the
  // first of several), taken as a copy or else a link, never as a move; anything else, and a drag
  // that offers neither, is refused before it lands.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  struct FileName {
    std::string name;
    NameMatch match;
  };
  // The file that `Edit1` names: the real name of the selected line of the file list when
  // `Edit1` shows that line, matched exactly, so that a line never stands for a file of similar
  // name; else the text itself, through the directory search.
  FileName NamedFile() const;
  // Undoes or redoes by `step`, with the feedback of revisit_progress.h naming it `doing`, then
  // shows the file; the beep when there is nothing to do.
  void Revisit(std::optional<std::string> (*step)(Journal& journal, const RevisitReport& report),
               const QString& doing);
  // Shows the file at `path` as a click would: enters its directory when another is shown,
  // selects it in the file list and refreshes the column; false when the list does not show it.
  bool SelectFile(const std::string& path);

  const RegionalFormats formats_;  // the column's texts
  const FieldForm field_form_;     // the date-and-time fields' texts
  Journal* const journal_;
  VideoTime video_time_ = VideoTime::kUtc;
  std::unique_ptr<Ui::TForm1> ui_;
  bool placed_ = false;
};

}  // namespace kalendo

#endif  // KALENDO_UI_FORM1_H_
