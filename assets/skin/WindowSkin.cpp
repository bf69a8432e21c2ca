/*
 * Paints the window face and derives the shaped skin from it. The face lays opaque layers, each
 * over the last: base colour, header gradient, left column with hairlines, page card, and bottom
 * bar with its top hairline. PaintWindowSkin then tests every pixel against the rounded outline
 * with InsideWindowShape. Pixels outside get exactly the transparent colour; pixels inside that
 * happen to equal it are shifted one step.
 */
#include "WindowSkin.h"

#include <QLinearGradient>
#include <QPainter>

#include "Canvas.h"
#include "SkinColours.h"
#include "SkinGeometry.h"

namespace skin {

QImage PaintWindowFace(int scale) {
  QImage img = Canvas(QSize(kWindowWidth, kWindowHeight), QImage::Format_RGB32, scale);
  QPainter p(&img);
  const QColor border = Colour(palette::kBorder);
  p.fillRect(QRect(0, 0, kWindowWidth, kWindowHeight), Colour(palette::kWindow));

  QLinearGradient header(0, 0, kWindowWidth, 0);
  header.setColorAt(0, Colour(palette::kHeaderDark));
  header.setColorAt(1, Colour(palette::kHeaderLight));
  p.fillRect(QRect(0, 0, kWindowWidth, kHeaderHeight), header);

  // The column reaches from kColumnTop down to the bottom bar.
  const int columnHeight = kBottomBarTop - kColumnTop;
  p.fillRect(QRect(0, kColumnTop, kColumnHairlineX, columnHeight), ColumnTint());
  p.fillRect(QRect(0, kColumnTop, kColumnHairlineX, 1), border);
  p.fillRect(QRect(kColumnHairlineX, kColumnTop, 1, columnHeight), border);

  // The page card; its bottom edge is the bottom bar's hairline.
  const QRect& page = kPageArea;
  p.fillRect(page, Colour(palette::kPanel));
  p.fillRect(QRect(page.left(), page.top(), page.width(), 1), border);
  p.fillRect(QRect(page.left(), page.top(), 1, page.height()), border);
  // QRect::right() is left + width - 1, so this hairline lies on the page's own last column.
  p.fillRect(QRect(page.right(), page.top(), 1, page.height()), border);

  // Drawn after the page card, so it covers any part of the card below kBottomBarTop.
  p.fillRect(QRect(0, kBottomBarTop, kWindowWidth, kWindowHeight - kBottomBarTop),
             BottomBarColour());
  p.fillRect(QRect(0, kBottomBarTop, kWindowWidth, 1), border);
  return img;
}

// At scale 2, pixel (0, 0) has its centre at (0.25, 0.25) points, so ox = oy = r - 0.25, and 2(r -
// 0.25)² exceeds r² for any radius of 1 or more: the pixel falls outside.
bool InsideWindowShape(int x, int y, int scale) {
  // The pixel's centre in points.
  const double cx = (x + 0.5) / scale, cy = (y + 0.5) / scale, r = kCornerRadius;
  // Distance from the nearest corner circle's centre, when the pixel is in a corner box.
  const double ox = cx < r ? r - cx : (cx > kWindowWidth - r ? cx - (kWindowWidth - r) : 0);
  // On straight edges one offset is 0, and in the middle both are, so only pixels in the corner
  // boxes can fail the test.
  const double oy = cy < r ? r - cy : (cy > kWindowHeight - r ? cy - (kWindowHeight - r) : 0);
  return ox * ox + oy * oy <= r * r;
}

QImage PaintWindowSkin(int scale) {
  QImage img = PaintWindowFace(scale);
  // rgb() gives the colour with full alpha, matching the opaque pixels of an RGB32 face.
  const QRgb transparent = Colour(palette::kTransparent).rgb();
  // One step away from magenta: still looks the same, never cut out.
  const QRgb nearTransparent = qRgb(254, 0, 255);
  for (int y = 0; y < img.height(); ++y) {
    // RGB32 stores one 32-bit QRgb per pixel, so a scan line can be indexed by x.
    auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < img.width(); ++x) {
      if (!InsideWindowShape(x, y, scale)) {
        line[x] = transparent;
      } else if (line[x] == transparent) {
        line[x] = nearTransparent;
      }
    }
  }
  return img;
}

}  // namespace skin
