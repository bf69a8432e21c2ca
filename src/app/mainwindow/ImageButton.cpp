/*
 * Draws a button from up to four state images, with a bold caption centred on top. visualState
 * picks the state from the enabled, down and hover flags; imageFor falls back to the normal image;
 * paintEvent draws that image, the focus ring and the caption. setAction ties a click to a QAction
 * and can mirror the action's text and enabled state.
 */
#include "app/mainwindow/ImageButton.h"

#include <QAction>
#include <QPainter>

#include "appcore/FocusRing.h"

namespace app {

ImageButton::ImageButton(QWidget* parent) : QAbstractButton(parent) {
  setAttribute(Qt::WA_Hover);
  setCursor(Qt::PointingHandCursor);
  // Reached by Tab, not taken by a click: the ring shows where the keyboard is.
  setFocusPolicy(Qt::TabFocus);
}

// The images are stored in State order, so images_[Hover] is the hover image. A null normal image
// leaves the size unchanged.
void ImageButton::setImages(const QPixmap& normal, const QPixmap& hover, const QPixmap& pressed,
                            const QPixmap& disabled) {
  images_ = {normal, hover, pressed, disabled};
  if (!normal.isNull()) setFixedSize(normal.deviceIndependentSize().toSize());
  update();
}

void ImageButton::setTransparent(bool transparent) {
  transparent_ = transparent;
  update();
}

void ImageButton::setCaptionColor(const QColor& c) {
  captionColor_ = c;
  update();
}

// Disabled wins over pressed, and pressed over hover: a button held down under the mouse is drawn
// Pressed.
ImageButton::State ImageButton::visualState() const {
  if (!isEnabled()) return Disabled;
  if (isDown()) return Pressed;
  if (hovered_) return Hover;
  return Normal;
}

// A null image for the state falls back to images_[Normal], which may itself be null.
QPixmap ImageButton::imageFor(State s) const {
  const QPixmap& p = images_[s];
  return p.isNull() ? images_[Normal] : p;
}

// With no normal image, the button asks for 90 by 32 pixels.
QSize ImageButton::sizeHint() const {
  return images_[Normal].isNull() ? QSize(90, 32)
                                   : images_[Normal].deviceIndependentSize().toSize();
}

void ImageButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const State state = visualState();
  // A transparent button skips the image but still draws the ring and the caption.
  if (!transparent_) {
    QPixmap image = imageFor(state);
    if (!image.isNull()) painter.drawPixmap(rect(), image);
  }
  // The ring takes the caption's colour, which each skin chose to stand out on its button.
  if (hasFocus()) PaintFocusRing(painter, QRectF(rect()).adjusted(2, 2, -2, -2), 4, captionColor_);
  if (!text().isEmpty()) {
    QColor color = captionColor_;
    // A disabled caption is dimmed. It is fainter on a transparent button (alpha 110) than on an
    // image (alpha 200).
    if (state == Disabled) color.setAlpha(transparent_ ? 110 : 200);
    painter.setPen(color);
    QFont f = font();
    f.setBold(true);
    painter.setFont(f);
    QRect r = rect();
    if (state == Pressed) r.translate(0, 1);  // the caption sinks with the button
    painter.drawText(r, Qt::AlignCenter, text());
  }
}

// hovered_ is kept here, not read from the widget, and feeds visualState. The repaint shows the
// hover image at once.
void ImageButton::enterEvent(QEnterEvent* e) {
  hovered_ = true;
  update();
  QAbstractButton::enterEvent(e);
}

void ImageButton::leaveEvent(QEvent* e) {
  hovered_ = false;
  update();
  QAbstractButton::leaveEvent(e);
}

// The click is always connected. With follow, sync runs once now so the button starts out matching
// the action, and runs again on every QAction::changed.
void ImageButton::setAction(QAction* action, bool follow) {
  connect(this, &QAbstractButton::clicked, action, &QAction::trigger);
  if (!follow) return;
  auto sync = [this, action] {
    setEnabled(action->isEnabled());
    setText(action->text());
  };
  connect(action, &QAction::changed, this, sync);
  sync();
}

}  // namespace app
