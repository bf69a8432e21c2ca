#pragma once
// The keyboard focus as the skin shows it. The program's own drawn controls (image buttons,
// format buttons) paint a ring; the standard controls get an accent frame from a style
// sheet. Both in the palette's colours, so the focus reads the same everywhere.

#include <QColor>
#include <QRectF>
#include <QString>

class QPainter;

namespace app {

// What the ring is drawn over: a light surface takes an accent ring, a dark or accent one
// (a wizard button, the header band, the current format) a white ring.
enum class FocusSurface { Light, Dark };

QColor FocusRingColour(FocusSurface surface);

// Draws a two-pixel ring just inside `bounds`, its corners rounded by `radius`.
void PaintFocusRing(QPainter& p, const QRectF& bounds, qreal radius, const QColor& colour);

// Style sheet rules that frame lists, edit boxes and push buttons in the accent colour
// while they have the focus, without moving their contents.
QString FocusFrameStyleSheet();

}  // namespace app
