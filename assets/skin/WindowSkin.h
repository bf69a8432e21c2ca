#pragma once
// The window skin bitmap: header band, title strip, left column, page card and bottom bar,
// with the rounded corners cut out in the transparent colour. Each picture is drawn at a
// scale (pixels per point): 1, or 2 for screens at 200 %.

#include <QImage>

namespace skin {

// The window's face without the shape: every pixel opaque, no transparent colour.
// Chrome buttons copy their backgrounds from it so that they blend in.
QImage PaintWindowFace(int scale = 1);

// True when the pixel of a picture at `scale` lies inside the rounded window (its centre
// within the outline).
bool InsideWindowShape(int x, int y, int scale = 1);

// The face with every pixel outside the shape set to exactly the transparent colour and
// no pixel inside it equal to that colour.
QImage PaintWindowSkin(int scale = 1);

}  // namespace skin
