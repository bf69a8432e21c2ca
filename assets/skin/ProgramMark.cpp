/*
 * Draws the program mark on a 100 by 100 grid scaled to any size, and builds two images from it.
 * DrawMark saves and restores the painter, so it can be placed inside a larger drawing such as the
 * header logo. PaintMark gives the bare mark on a transparent square, sized in pixels.
 * PaintTopLogo puts a 24-point mark beside the bold program name.
 */
#include "ProgramMark.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "Canvas.h"
#include "SkinColours.h"
#include "SkinGeometry.h"

namespace skin {

void DrawMark(QPainter& p, double x, double y, double size) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.translate(x, y);
  // For example, a size of 24 gives a factor of 0.24, so the 22-unit corner radius becomes about
  // 5.3 points.
  p.scale(size / 100.0, size / 100.0);  // drawn on a 100 x 100 grid

  QLinearGradient tile(0, 0, 100, 100);
  tile.setColorAt(0, Colour(palette::kAccentHover));
  tile.setColorAt(1, Colour(palette::kAccentPressed));
  QPainterPath square;
  square.addRoundedRect(QRectF(0, 0, 100, 100), 22, 22);
  p.fillPath(square, tile);

  const QColor white = Colour(palette::kTextOnAccent);
  // Below 24 the ring and arrowhead are skipped, so PaintMark(16) and PaintMark(22) get only the
  // triangle, drawn larger.
  if (size >= 24) {
    // A turning arrow around the triangle: converting, round and round.
    QPen ring(white, 7.5, Qt::SolidLine, Qt::RoundCap);
    p.setPen(ring);
    const QRectF circle(20, 20, 60, 60);
    // Angles are in sixteenths of a degree, counterclockwise: starting at 110 and sweeping 290
    // ends at 400, i.e. 40, leaving a 70-degree gap between 40 and 110.
    p.drawArc(circle, 110 * 16, 290 * 16);
    // Arrowhead at the arc's end (40 degrees), pointing along the turn into the gap.
    const double a = 40.0 * M_PI / 180.0;
    // Point at 40 degrees on the 30-radius circle about (50, 50); y is subtracted because screen y
    // grows downwards, giving about (73.0, 30.7).
    const QPointF end(50 + 30 * std::cos(a), 50 - 30 * std::sin(a));
    // Unit tangent continuing the counterclockwise turn, about (-0.64, -0.77) at 40 degrees;
    // across is its perpendicular.
    const QPointF along(-std::sin(a), -std::cos(a));
    const QPointF across(along.y(), -along.x());
    QPainterPath head;
    // The tip lies 17 ahead along the turn, and the base lies 4 behind and is 20 wide.
    head.moveTo(end + along * 17);
    head.lineTo(end - along * 4 + across * 10);
    head.lineTo(end - along * 4 - across * 10);
    head.closeSubpath();
    p.setPen(Qt::NoPen);
    p.fillPath(head, white);
  }
  QPainterPath play;
  const double s = size >= 24 ? 1.0 : 1.35;  // a bigger triangle when it stands alone
  play.moveTo(50 - 11 * s, 50 - 15 * s);
  // At s 1 the triangle spans x 39 to 65 and y 35 to 65; at 1.35 it spans about x 35.2 to 70.3 and
  // y 29.8 to 70.3.
  play.lineTo(50 + 15 * s, 50);
  play.lineTo(50 - 11 * s, 50 + 15 * s);
  play.closeSubpath();
  p.fillPath(play, white);
  p.restore();
}

QImage PaintMark(int size) {
  // No device pixel ratio: here the size is in pixels.
  QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  DrawMark(p, 0, 0, size);
  p.end();
  return img.convertToFormat(QImage::Format_ARGB32);
}

QImage PaintTopLogo(const QString& fontFamily, int scale) {
  QImage img = Canvas(kTopLogoSize, QImage::Format_ARGB32_Premultiplied, scale);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  // The mark is 24 points, just large enough to keep the arrow, and spans x 12 to 36.
  DrawMark(p, 12, 6, 24);
  QFont font(fontFamily);
  font.setPixelSize(17);
  font.setBold(true);
  font.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
  p.setFont(font);
  p.setPen(Colour(palette::kTextOnAccent));
  // The text box starts 8 points past the mark's right edge and fills the full height, so
  // AlignVCenter centres the name on the band.
  p.drawText(QRect(44, 0, kTopLogoSize.width() - 44, kTopLogoSize.height()),
             Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Wizconv"));
  p.end();
  return img.convertToFormat(QImage::Format_ARGB32);
}

}  // namespace skin
