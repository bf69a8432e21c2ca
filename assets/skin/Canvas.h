#pragma once
// A picture drawn at a scale: `scale` pixels per point. A painter on it draws in points, so
// one drawing gives the 1x picture and the sharp 2x one of the same layout.

#include <QImage>
#include <QSize>

namespace skin {

inline QImage Canvas(const QSize& points, QImage::Format format, int scale) {
  QImage img(points * scale, format);
  img.setDevicePixelRatio(scale);
  return img;
}

}  // namespace skin
