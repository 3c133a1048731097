// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/mask_edit.h"

#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWindow>
#include <algorithm>
#include <optional>

#include "core/time/exceptions.h"
#include "core/time/utf8.h"
#include "ui/error_box.h"
#include "ui/guard.h"

namespace kalendo {

namespace {

constexpr const char* kExitMessage = "Invalid input value.  Use escape key to abandon changes";

// Focus changes that stay within the field's window as far as the user is concerned: the window
// was deactivated or a popup opened.
bool IsWindowFocusChange(Qt::FocusReason reason) noexcept {
  return reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason;
}

// Whether a mouse press gives `widget` the focus, as the toolkit decides it.
bool TakesClickFocus(const QWidget* widget) {
  const QWidget* proxy = widget;
  while (proxy->focusProxy() != nullptr) proxy = proxy->focusProxy();
  return (widget->focusPolicy() & Qt::ClickFocus) == Qt::ClickFocus &&
         (proxy->focusPolicy() & Qt::ClickFocus) == Qt::ClickFocus;
}

// The keys that the engine handles itself; Enter is not among them, as the field runs its own exit
// check for it.
struct EngineKeyRow {
  Qt::Key key;
  MaskEngine::Key engine_key;
};
constexpr EngineKeyRow kEngineKeys[] = {
    {Qt::Key_Delete, MaskEngine::Key::kDelete}, {Qt::Key_Backspace, MaskEngine::Key::kBackspace},
    {Qt::Key_Left, MaskEngine::Key::kLeft},     {Qt::Key_Right, MaskEngine::Key::kRight},
    {Qt::Key_Home, MaskEngine::Key::kHome},     {Qt::Key_End, MaskEngine::Key::kEnd},
    {Qt::Key_Up, MaskEngine::Key::kUp},         {Qt::Key_Down, MaskEngine::Key::kDown},
    {Qt::Key_Escape, MaskEngine::Key::kEscape},
};

std::optional<MaskEngine::Key> EngineKey(int key) noexcept {
  for (const EngineKeyRow& row : kEngineKeys) {
    if (row.key == key) return row.engine_key;
  }
  return std::nullopt;
}

// The character that a key stroke types: with Ctrl only a letter types, as its control
// character, so Ctrl+V, Ctrl+C and Ctrl+X reach the field as characters it refuses.
QString TypedText(const QKeyEvent& event) {
  if (!(event.modifiers() & Qt::ControlModifier)) return event.text();
  const int key = event.key();
  if (key < Qt::Key_A || key > Qt::Key_Z) return QString();
  return QString(QChar(key - Qt::Key_A + 1));
}

}  // namespace

TMaskEdit::TMaskEdit(QWidget* parent) : QLineEdit(parent), engine_("", "/", ":") {
  // Positions run left to right in every locale: a right-to-left layout would show a date and
  // time as time and date, and the caret would move against the positions.
  setLayoutDirection(Qt::LeftToRight);
  setContextMenuPolicy(Qt::NoContextMenu);
  setAcceptDrops(false);
  setAttribute(Qt::WA_InputMethodEnabled, false);
  Sync();
}

TMaskEdit::~TMaskEdit() = default;

void TMaskEdit::SetEditMask(const QString& edit_mask) {
  edit_mask_ = edit_mask;
  Rebuild();
}

void TMaskEdit::SetRegionalFormats(const RegionalFormats& formats) {
  date_delimiter_ = formats.DateDelimiter;
  time_delimiter_ = formats.TimeDelimiter;
  Rebuild();
}

void TMaskEdit::WriteText(std::string_view text) {
  engine_.SetText(text);
  Sync();
}

std::string TMaskEdit::ReadText() const { return engine_.Text(); }

void TMaskEdit::Rebuild() {
  engine_ = MaskEngine(edit_mask_.toStdString(), date_delimiter_, time_delimiter_);
  Sync();
}

void TMaskEdit::Sync() {
  const std::vector<std::string>& characters = engine_.ShownCharacters();
  QString shown;
  offsets_.clear();
  for (const std::string& character : characters) {
    offsets_.push_back(static_cast<int>(shown.size()));
    shown += QString::fromUtf8(character.data(), static_cast<qsizetype>(character.size()));
  }
  offsets_.push_back(static_cast<int>(shown.size()));
  if (text() != shown) QLineEdit::setText(shown);
  setModified(engine_.ChangedByUser());

  const std::size_t count = characters.size();
  const std::size_t begin = std::min(engine_.SelectionStart(), count);
  const std::size_t end = std::min(begin + engine_.SelectionLength(), count);
  // Like any edit, the field shows its selection only while it has the focus.
  if (hasFocus() && end > begin) {
    setSelection(offsets_[begin], offsets_[end] - offsets_[begin]);
  } else {
    setCursorPosition(offsets_[std::min(engine_.Caret(), count)]);
  }
}

void TMaskEdit::CheckExit() {
  if (!engine_.CheckExit()) return;
  held_focus_ = true;
  Sync();
  Beep();
  throw EDBEditError(kExitMessage);
}

bool TMaskEdit::MayLeave() {
  bool may_leave = false;
  Guarded([this, &may_leave] {
    CheckExit();
    may_leave = true;
  });
  return may_leave;
}

bool TMaskEdit::PressLeavesField(QPoint point) const {
  QWidget* widget = window()->childAt(point);
  if (widget == nullptr) widget = window();
  for (; widget != nullptr; widget = widget->parentWidget()) {
    if (widget->isEnabled() && TakesClickFocus(widget)) {
      const QWidget* target = widget;
      while (target->focusProxy() != nullptr) target = target->focusProxy();
      return target != this;
    }
    if (widget->isWindow()) break;
  }
  return false;
}

std::size_t TMaskEdit::PositionAt(QPoint point) {
  const int offset = cursorPositionAt(point);
  auto position = static_cast<std::size_t>(
      std::upper_bound(offsets_.begin(), offsets_.end(), offset) - offsets_.begin() - 1);
  if (position == 0) return 0;
  // The toolkit gives the nearest boundary between characters, so a click on the right half of a
  // character gives the boundary behind it. That boundary becomes the nearest one at the middle
  // of the character before it, half its width to the left; a click left of the boundary itself
  // is on that character.
  const int boundary = offsets_[position];
  int turn = point.x();
  while (turn > 0 && cursorPositionAt({turn - 1, point.y()}) >= boundary) --turn;
  const int before = offsets_[position - 1];
  const int width = fontMetrics().horizontalAdvance(text().mid(before, boundary - before));
  if (point.x() < turn + width / 2) --position;
  return position;
}

bool TMaskEdit::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick &&
      type != QEvent::MouseButtonRelease) {
    return false;
  }
  // The window sees the press before the toolkit hands it to a control and moves the focus.
  if (watched != window()->windowHandle()) return false;
  if (type == QEvent::MouseButtonPress) {
    const QPoint point = static_cast<QMouseEvent*>(event)->position().toPoint();
    discarding_click_ = PressLeavesField(point) && !MayLeave();
  }
  // A discarded press never reaches the control under it, so a button pressed now (the window's
  // Apply among them) does not click.
  return discarding_click_;
}

bool TMaskEdit::focusNextPrevChild(bool next) {
  return !MayLeave() || QLineEdit::focusNextPrevChild(next);
}

void TMaskEdit::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  qApp->installEventFilter(this);
  discarding_click_ = false;
  const Qt::FocusReason reason = event->reason();
  // Coming back after the error box or from another window is no new entry.
  if (!IsWindowFocusChange(reason) && !held_focus_) {
    const bool by_tab = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason;
    engine_.EnterField(by_tab ? MaskEngine::Entry::kByTab : MaskEngine::Entry::kOther);
  }
  held_focus_ = false;
  Sync();
}

void TMaskEdit::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  if (!IsWindowFocusChange(event->reason())) {
    qApp->removeEventFilter(this);
    held_focus_ = false;
    Sync();
  }
}

void TMaskEdit::keyPressEvent(QKeyEvent* event) {
  bool handled = true;
  Guarded([this, event, &handled] { handled = HandleKey(*event); });
  event->setAccepted(handled);
}

bool TMaskEdit::HandleKey(const QKeyEvent& event) {
  const int key = event.key();
  if (key == Qt::Key_Insert) {
    // Insert is the field's in every combination; only Shift+Insert alone pastes.
    if (event.modifiers() == Qt::ShiftModifier) {
      engine_.Paste(QGuiApplication::clipboard()->text().toStdString());
      Sync();
    }
    return true;
  }
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    CheckExit();
    return true;
  }
  if (const std::optional<MaskEngine::Key> engine_key = EngineKey(key)) {
    const bool shift = event.modifiers().testFlag(Qt::ShiftModifier);
    if (engine_.Press(*engine_key, shift) == MaskEngine::Reply::kRefused) Beep();
    Sync();
    return true;
  }

  const std::string typed = TypedText(event).toStdString();
  if (typed.empty()) return false;
  for (std::size_t pos = 0; pos < typed.size();) {
    const std::size_t length = Utf8SequenceLength(typed, pos);
    if (engine_.TypeChar(std::string_view(typed).substr(pos, length)) ==
        MaskEngine::Reply::kRefused) {
      Beep();
    }
    pos += length;
  }
  Sync();
  return true;
}

void TMaskEdit::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    engine_.PlaceCaret(PositionAt(event->position().toPoint()));
    Sync();
  }
  event->accept();
}

void TMaskEdit::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

void TMaskEdit::mouseMoveEvent(QMouseEvent* event) { event->accept(); }

void TMaskEdit::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }

}  // namespace kalendo
