// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/icons.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <functional>
#include <map>
#include <utility>

namespace kalendo {

namespace {

using Drawing = std::function<void(QPainter&)>;

// The side of the square grid that the drawings below are laid out on, whatever size they are
// shown at.
constexpr double kGrid = 16;

// Paints a drawing laid out on the grid into any rectangle, so the image stays sharp at every
// size and device pixel ratio.
class DrawnIconEngine : public QIconEngine {
 public:
  explicit DrawnIconEngine(Drawing drawing) : drawing_(std::move(drawing)) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->translate(rect.topLeft());
    painter->scale(rect.width() / kGrid, rect.height() / kGrid);
    drawing_(*painter);
    painter->restore();
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    QPixmap image(size);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paint(&painter, QRect(QPoint(0, 0), size), mode, state);
    return image;
  }
  QIconEngine* clone() const override { return new DrawnIconEngine(drawing_); }

 private:
  Drawing drawing_;
};

QIcon Drawn(Drawing drawing) { return QIcon(new DrawnIconEngine(std::move(drawing))); }

const QColor kOutline(0x5A, 0x47, 0x12);
const QColor kFolderBack(0xD9, 0xA8, 0x2E);
const QColor kFolderFront(0xF5, 0xCE, 0x5B);
const QColor kCurrentFront(0xF9, 0xE7, 0x9F);
const QColor kCase(0xB8, 0xBC, 0xC2);
const QColor kCaseDark(0x55, 0x5A, 0x61);

void DrawFolderBack(QPainter& p) {
  p.setPen(QPen(kOutline, 0.8));
  p.setBrush(kFolderBack);
  QPainterPath back;
  back.moveTo(1.5, 3.5);
  back.lineTo(6, 3.5);
  back.lineTo(7.5, 5);
  back.lineTo(14.5, 5);
  back.lineTo(14.5, 13.5);
  back.lineTo(1.5, 13.5);
  back.closeSubpath();
  p.drawPath(back);
}

void DrawOpenFolder(QPainter& p, const QColor& front) {
  DrawFolderBack(p);
  p.setBrush(front);
  p.drawPolygon(QPolygonF({{1.5, 13.5}, {4, 7.5}, {15.5, 7.5}, {13.5, 13.5}}));
}

void DrawClosedFolder(QPainter& p) {
  DrawFolderBack(p);
  p.setBrush(kFolderFront);
  p.drawRect(QRectF(1.5, 6.5, 13, 7));
}

void DrawCurrentFolder(QPainter& p) {
  DrawOpenFolder(p, kCurrentFront);
  p.setPen(Qt::NoPen);
  p.setBrush(kOutline);
  p.drawEllipse(QPointF(9.5, 10.5), 1.6, 1.6);
}

void DrawCase(QPainter& p, const QRectF& box) {
  p.setPen(QPen(kCaseDark, 0.8));
  p.setBrush(kCase);
  p.drawRoundedRect(box, 1, 1);
}

void DrawRemovable(QPainter& p) {
  DrawCase(p, QRectF(2.5, 1.5, 11, 13));
  p.setBrush(Qt::white);
  p.drawRect(QRectF(4.5, 1.5, 7, 5));
  p.setBrush(kCaseDark);
  p.drawRect(QRectF(5.5, 9.5, 5, 4));
}

void DrawHardDisk(QPainter& p) {
  DrawCase(p, QRectF(1.5, 5.5, 13, 6));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x2E, 0xB8, 0x4B));
  p.drawEllipse(QPointF(12, 8.5), 1, 1);
}

void DrawNetwork(QPainter& p) {
  DrawCase(p, QRectF(1.5, 2.5, 13, 6));
  p.setPen(QPen(kCaseDark, 1.2));
  p.drawLine(QPointF(8, 8.5), QPointF(8, 13));
  p.drawLine(QPointF(2, 13.5), QPointF(14, 13.5));
}

void DrawCdRom(QPainter& p) {
  p.setPen(QPen(kCaseDark, 0.8));
  p.setBrush(QColor(0xE4, 0xE8, 0xF0));
  p.drawEllipse(QPointF(8, 8), 6.5, 6.5);
  p.setBrush(Qt::white);
  p.drawEllipse(QPointF(8, 8), 1.8, 1.8);
}

void DrawRamDisk(QPainter& p) {
  p.setPen(QPen(kCaseDark, 0.8));
  p.setBrush(QColor(0x2F, 0x6E, 0x3B));
  p.drawRect(QRectF(1.5, 4.5, 13, 6));
  p.setBrush(QColor(0x22, 0x22, 0x22));
  for (double x : {3.0, 7.0, 11.0}) p.drawRect(QRectF(x, 5.5, 2.5, 4));
  p.setPen(QPen(QColor(0xC9, 0xA2, 0x27), 1));
  for (double x = 2.5; x < 14; x += 2) p.drawLine(QPointF(x, 10.5), QPointF(x, 12.5));
}

}  // namespace

const QIcon& FolderIcon(FolderKind kind) {
  static const std::map<FolderKind, QIcon> icons = {
      {FolderKind::kOpen, Drawn([](QPainter& p) { DrawOpenFolder(p, kFolderFront); })},
      {FolderKind::kCurrent, Drawn(DrawCurrentFolder)},
      {FolderKind::kClosed, Drawn(DrawClosedFolder)},
  };
  return icons.at(kind);
}

const QIcon& VolumeIcon(VolumeKind kind) {
  static const std::map<VolumeKind, QIcon> icons = {
      {VolumeKind::kRemovable, Drawn(DrawRemovable)}, {VolumeKind::kHardDisk, Drawn(DrawHardDisk)},
      {VolumeKind::kNetwork, Drawn(DrawNetwork)},     {VolumeKind::kCdRom, Drawn(DrawCdRom)},
      {VolumeKind::kRamDisk, Drawn(DrawRamDisk)},
  };
  return icons.at(kind);
}

}  // namespace kalendo
