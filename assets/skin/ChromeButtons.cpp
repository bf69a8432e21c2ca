/*
 * Paints the window's chrome button images, one per state. The minimise and close buttons start
 * from a copy of their own spot on the window face, so the header gradient shows through. Hover
 * and pressed then add a rounded highlight, and every state gets the glyph on top. The bottom bar
 * buttons are drawn on a fresh canvas filled with the bottom bar colour. Each image keeps its
 * device pixel ratio, so all drawing is in points and one set of coordinates serves 1x and 2x.
 */
#include "ChromeButtons.h"

#include <QPainter>
#include <QPainterPath>

#include "Canvas.h"
#include "SkinColours.h"
#include "SkinGeometry.h"

namespace skin {
namespace {

// Normal passes 200 as Colour's second argument; hover, pressed and disabled get the plain
// text-on-accent colour.
QColor GlyphColour(ButtonState state) {
  return state == ButtonState::kNormal ? Colour(palette::kTextOnAccent, 200)
                                       : Colour(palette::kTextOnAccent);
}

void FillRounded(QPainter& p, const QRectF& r, double radius, const QColor& c) {
  QPainterPath path;
  path.addRoundedRect(r, radius, radius);
  p.fillPath(path, c);
}

// The button's spot of the header band, drawn on with antialiasing; the face's scale is
// the button's.
QImage HeaderSpot(const QImage& face, const QPoint& pos) {
  // The ratio is rounded back to the integer scale so point rectangles can be turned into pixels;
  // at scale 2 the copy starts at pos*2 and is twice kChromeButtonSize.
  const int scale = qRound(face.devicePixelRatio());
  QImage spot = face.copy(QRect(pos * scale, kChromeButtonSize * scale))
                    .convertToFormat(QImage::Format_RGB32);
  // Set on the converted copy so the painter draws in points and the glyph coordinates below hold
  // at both scales.
  spot.setDevicePixelRatio(scale);
  return spot;
}

// In points, inset 2 from the spot's left and top; min and close share it.
const QRectF kHighlight(2, 2, 24, 20);

}  // namespace

QImage PaintMinButton(const QImage& face, ButtonState state) {
  QImage img = HeaderSpot(face, kMinButtonPos);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  if (state == ButtonState::kHover) FillRounded(p, kHighlight, 4, Colour(palette::kPanel, 40));
  if (state == ButtonState::kPressed)
    FillRounded(p, kHighlight, 4, Colour(palette::kHeaderDark, 150));
  // The minimise glyph is a 10 by 2 point bar, spanning x 9 to 19 and y 12 to 14.
  p.fillRect(QRect(9, 12, 10, 2), GlyphColour(state));
  return img;
}

QImage PaintCloseButton(const QImage& face, ButtonState state) {
  QImage img = HeaderSpot(face, kCloseButtonPos);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  if (state == ButtonState::kHover) FillRounded(p, kHighlight, 4, Colour(palette::kFailure));
  if (state == ButtonState::kPressed) {
    FillRounded(p, kHighlight, 4, Colour(palette::kFailure).darker(125));
  }
  QPen pen(GlyphColour(state), 1.7, Qt::SolidLine, Qt::RoundCap);
  p.setPen(pen);
  // The two strokes cross at (14, 12), the middle of the 9.5–18.5 by 7.5–16.5 box.
  p.drawLine(QPointF(9.5, 7.5), QPointF(18.5, 16.5));
  p.drawLine(QPointF(18.5, 7.5), QPointF(9.5, 16.5));
  return img;
}

QImage PaintBottomButton(ButtonState state, int scale) {
  // No face is needed: filling with the bottom bar colour first lets the rounded corners blend
  // into the bar.
  QImage img = Canvas(kBottomButtonSize, QImage::Format_RGB32, scale);
  img.fill(BottomBarColour());
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  // Initialised before the switch, so a value outside the four cases still gets the accent.
  uint32_t fill = palette::kAccent;
  switch (state) {
    case ButtonState::kNormal:
      fill = palette::kAccent;
      break;
    case ButtonState::kHover:
      fill = palette::kAccentHover;
      break;
    case ButtonState::kPressed:
      fill = palette::kAccentPressed;
      break;
    case ButtonState::kDisabled:
      fill = palette::kDisabledFill;
      break;
  }
  FillRounded(p, QRectF(0, 0, kBottomButtonSize.width(), kBottomButtonSize.height()), 6,
              Colour(fill));
  // A soft lower edge gives the raised states some depth; pressed and disabled stay flat.
  if (state == ButtonState::kNormal || state == ButtonState::kHover) {
    // Only the lowest 2 points pass the clip, so the second rounded fill darkens just the lower
    // edge, curved corners included.
    p.setClipRect(QRect(0, kBottomButtonSize.height() - 2, kBottomButtonSize.width(), 2));
    FillRounded(p, QRectF(0, 0, kBottomButtonSize.width(), kBottomButtonSize.height()), 6,
                Colour(palette::kAccentPressed, 110));
  }
  return img;
}

}  // namespace skin
