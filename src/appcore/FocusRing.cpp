#include "appcore/FocusRing.h"

#include <QPainter>
#include <QPen>

#include "appcore/Palette.h"

namespace app {
namespace {

QColor Colour(uint32_t rgb) { return QColor(QRgb(0xFF000000u | rgb)); }

}  // namespace

QColor FocusRingColour(FocusSurface surface) {
  return Colour(surface == FocusSurface::Light ? palette::kAccent : palette::kTextOnAccent);
}

void PaintFocusRing(QPainter& p, const QRectF& bounds, qreal radius, const QColor& colour) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  constexpr qreal kWidth = 2;
  // The pen's middle runs half its width inside the bounds, so the ring stays within them.
  const QRectF ring = bounds.adjusted(kWidth / 2, kWidth / 2, -kWidth / 2, -kWidth / 2);
  p.setPen(QPen(colour, kWidth));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(ring, radius, radius);
  p.restore();
}

QString FocusFrameStyleSheet() {
  // A 1-pixel frame and 1 pixel of padding become a 2-pixel accent frame and none, so the
  // contents stay where they are.
  return QString(
             "QListView, QTreeView, QPlainTextEdit { border: 1px solid %1; padding: 1px; }"
             "QListView:focus, QTreeView:focus, QPlainTextEdit:focus"
             " { border: 2px solid %2; padding: 0px; }"
             "QLineEdit { border: 1px solid %1; padding: 2px; background: %3; }"
             "QLineEdit:focus { border: 2px solid %2; padding: 1px; }"
             "QPushButton:focus { border: 2px solid %2; padding: 3px 9px; }")
      .arg(Colour(palette::kBorder).name(), Colour(palette::kAccent).name(),
           Colour(palette::kPanel).name());
}

}  // namespace app
