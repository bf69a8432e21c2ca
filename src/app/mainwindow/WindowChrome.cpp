/*
 * WindowChrome creates the skinned window's own labels and image buttons, loads the skin's
 * pictures into them and places them for a skin layout. The constructor puts the controls in their
 * design-time places and keeps DesignTimeLayout as the current layout. LoadSkin gives the buttons
 * their state images and gives the window its size and shape from main.bmp. ApplyLayout moves and
 * styles the controls and keeps the layout for Layout(). A Dragging filter on both logos moves the
 * window while the left mouse button is held.
 */
#include "app/mainwindow/WindowChrome.h"

#include <QBitmap>
#include <QLabel>
#include <QMouseEvent>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

#include "app/mainwindow/ImageButton.h"
#include "appcore/AppError.h"
#include "appcore/FocusRing.h"
#include "appcore/Palette.h"
#include "appcore/QtText.h"

namespace app {
namespace {

// Turns a packed palette value into a QColor, so that name() can give the "#rrggbb" text the style
// sheets use.
QColor rgb(uint32_t c) { return QColor(QRgb(c)); }

// Loads one skin image; a file that cannot be opened or decoded is a file-open error. On a
// screen of more than one pixel per point the picture drawn for two (NAME@2x.EXT) is taken
// when the skin has it, at the same size in points.
QPixmap LoadSkinImage(const std::string& folder, const std::string& name, qreal pixelRatio = 1) {
  if (pixelRatio > 1) {
    const size_t dot = name.rfind('.');
    QPixmap sharp;
    if (sharp.load(q(folder + name.substr(0, dot) + "@2x" + name.substr(dot)))) {
      // With a device pixel ratio of 2, the double-size picture lays out at half its pixel size,
      // which is the 1x size in points.
      sharp.setDevicePixelRatio(2);
      return sharp;
    }
  }
  const std::string path = folder + name;
  QPixmap pixmap;
  if (pixmap.load(q(path))) return pixmap;
  // The load has already failed, so opening the file tells the two cases apart: it opens but does
  // not decode, or it cannot be opened and errno gives the system's reason.
  std::ifstream probe(path, std::ios::binary);
  const std::string reason = probe ? "The file is not a valid image." : std::strerror(errno);
  throw AppError(FileOpenErrorText(path, reason));
}

// The images of a button's states: stem1.bmp, stem2.bmp, ...
std::vector<QPixmap> LoadStates(const std::string& folder, const std::string& stem, int count,
                                qreal pixelRatio) {
  std::vector<QPixmap> images;
  // Numbering starts at 1: stem "min_" with count 3 gives min_1.bmp, min_2.bmp and min_3.bmp. Any
  // missing image throws, so a returned vector always has count entries.
  for (int i = 1; i <= count; ++i) {
    images.push_back(LoadSkinImage(folder, stem + std::to_string(i) + ".bmp", pixelRatio));
  }
  return images;
}

}  // namespace

// Pressing the left button on a watched control and moving moves the window.
class WindowChrome::Dragging : public QObject {
 public:
  explicit Dragging(QWidget* window) : window_(window) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Every event of the watched controls comes here: only a mouse event is one.
    switch (event->type()) {
      // A left press records where the cursor is relative to the window's top left. For a window
      // at (100,50) and a press at (130,60) the offset is (30,10); a later move to (200,80) then
      // places the window at (170,70).
      case QEvent::MouseButtonPress: {
        const auto* me = static_cast<const QMouseEvent*>(event);
        if (me->button() == Qt::LeftButton) {
          dragging_ = true;
          offset_ = me->globalPosition().toPoint() - window_->pos();
          return true;
        }
        break;
      }
      case QEvent::MouseMove:
        // Moves only after a left press on a watched control. Other move events, such as hover
        // moves, pass on unchanged.
        if (dragging_) {
          const auto* me = static_cast<const QMouseEvent*>(event);
          window_->move(me->globalPosition().toPoint() - offset_);
          return true;
        }
        break;
      case QEvent::MouseButtonRelease:
        // Any button release ends the drag, and the release is still passed on.
        dragging_ = false;
        break;
      default:
        break;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  // Not owned; it is the window the chrome was built on.
  QWidget* window_;
  QPoint offset_;
  bool dragging_ = false;
};

// Defined here, where Dragging is complete, because the unique_ptr in the header cannot destroy an
// incomplete type.
WindowChrome::~WindowChrome() = default;

WindowChrome::WindowChrome(QWidget* window)
    : window_(window), dragging_(std::make_unique<Dragging>(window)), layout_(DesignTimeLayout()) {
  imageTopLogo = new QLabel(window);
  imageTopLogo->setObjectName("ImageTopLogo");
  imageTopLogo->move(0, 0);
  imageLeftLogo = new QLabel(window);
  imageLeftLogo->setObjectName("ImageLeftLogo");
  imageLeftLogo->move(12, 74);
  // Only the two logos drag the window; clicks on every other control behave normally.
  imageTopLogo->installEventFilter(dragging_.get());
  imageLeftLogo->installEventFilter(dragging_.get());

  labelTitle = new QLabel(window);
  labelTitle->setObjectName("LabelTitle");
  labelTitle->resize(730, 24);
  labelVersion = new QLabel(window);
  labelVersion->setObjectName("LabelVersion");
  labelVersion->setGeometry(20, 470, 170, 16);
  labelMoreTools = new QLabel(q("更多免费工具"), window);
  labelMoreTools->setObjectName("LabelMoreTools");
  labelMoreTools->setGeometry(20, 485, 170, 16);
  labelMoreTools->setCursor(Qt::PointingHandCursor);

  // The buttons are children of the window, which owns them. They have no pictures until LoadSkin
  // runs.
  auto makeButton = [window](const char* name) {
    auto* b = new ImageButton(window);
    b->setObjectName(name);
    return b;
  };
  buttonMin = makeButton("ButtonMin");
  buttonClose = makeButton("ButtonClose");
  // The caption buttons show only a picture; a screen reader hears these names.
  buttonMin->setAccessibleName(q("最小化"));
  buttonClose->setAccessibleName(q("关闭"));
  buttonHelp = makeButton("ButtonHelp");
  buttonLog = makeButton("ButtonLog");
  buttonBack = makeButton("ButtonBack");
  buttonNext = makeButton("ButtonNext");
  buttonExit = makeButton("ButtonExit");
  // Only Help and Log get a caption here.
  buttonHelp->setText(q("帮助"));
  buttonLog->setText(q("日志"));
}

void WindowChrome::HideReducedEditionControls() {
  // The controls are hidden, not deleted, so the pointers stay valid and ApplyLayout still moves
  // them.
  for (QWidget* w :
       std::initializer_list<QWidget*>{labelVersion, labelMoreTools, buttonHelp, buttonLog}) {
    w->hide();
  }
}

QString WindowChrome::StyleSheet() {
  // The placeholders follow the arg order: %1 panel, %2 text, %3 border, %4 accent, %5 window, %6
  // disabled text. The focus frame's rules are appended after them.
  return QString(
             "QTabWidget#PageControlMain > QWidget { background: %1; }"
             "QWidget#TabSheetMode, QWidget#TabSheetStep1, QWidget#TabSheetStep2, "
             "QWidget#TabSheetStep3,"
             "QWidget#TabSheetStep4, QWidget#TabSheetStep5, QWidget#TabSheetStep6, "
             "QWidget#TabSheetStep7"
             " { background: %1; }"
             "QLabel#LabelTitle { color: %2; }"
             "QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 4px;"
             " padding: 4px 10px; }"
             "QPushButton:hover { border-color: %4; color: %4; }"
             "QPushButton:pressed { background: %5; }"
             "QPushButton:disabled { color: %6; border-color: %3; }"
             "QTableWidget { background: %1; border: 1px solid %3; gridline-color: "
             "rgb(204,218,241);"
             " selection-background-color: rgb(10,36,106); }")
      .arg(rgb(palette::kPanel).name(), rgb(palette::kText).name(), rgb(palette::kBorder).name(),
           rgb(palette::kAccent).name(), rgb(palette::kWindow).name(),
           rgb(palette::kDisabledText).name()) +
         FocusFrameStyleSheet();
}

void WindowChrome::LoadSkin(const std::string& folder) {
  // The ratio of the window's screen at load time decides, for every image, whether the @2x
  // pictures are tried.
  const qreal ratio = window_->devicePixelRatioF();
  const QPixmap topLogo = LoadSkinImage(folder, "toplogo.png", ratio);
  leftLogo = LoadSkinImage(folder, "leftlogo.png", ratio);
  downloadImage = LoadSkinImage(folder, "downloadyoutube.png", ratio);
  convertImage = LoadSkinImage(folder, "youtubeconvert.png", ratio);
  skin = LoadSkinImage(folder, "main.bmp", ratio);
  // Caption buttons have three state images and the bottom buttons four, matching the three- and
  // four-image setImages calls below.
  const std::vector<QPixmap> min = LoadStates(folder, "min_", 3, ratio);
  const std::vector<QPixmap> close = LoadStates(folder, "close_", 3, ratio);
  const std::vector<QPixmap> bottom = LoadStates(folder, "bottom_", 4, ratio);

  // Every load above comes before any setPixmap, so a throwing image leaves the labels and buttons
  // as they were. The public pixmaps loaded before the failure have already been replaced.
  imageTopLogo->setPixmap(topLogo);
  imageTopLogo->adjustSize();
  imageLeftLogo->setPixmap(leftLogo);
  imageLeftLogo->adjustSize();
  buttonMin->setImages(min[0], min[1], min[2]);
  buttonClose->setImages(close[0], close[1], close[2]);
  for (ImageButton* b : {buttonHelp, buttonLog, buttonBack, buttonNext, buttonExit}) {
    b->setImages(bottom[0], bottom[1], bottom[2], bottom[3]);
  }

  // The window takes the skin's size in points; magenta in the skin is outside the window.
  // The shape is cut from the 1x skin, whose pixels are points.
  const QPixmap shape = ratio > 1 ? LoadSkinImage(folder, "main.bmp") : skin;
  // The window's size is fixed to the skin's size and cannot be resized by the user.
  window_->setFixedSize(shape.size());
  const QImage image = shape.toImage();
  // The mask is rebuilt from the skin on each LoadSkin, and update repaints the window in its new
  // shape.
  window_->setMask(
      QBitmap::fromImage(image.createMaskFromColor(qRgb(255, 0, 255), Qt::MaskInColor)));
  window_->update();
}

void WindowChrome::ApplyLayout(const SkinLayout& l) {
  // The layout is stored first, so Layout() returns it even while the controls are being moved.
  layout_ = l;
  buttonMin->setVisible(l.captionButtonsVisible);
  buttonClose->setVisible(l.captionButtonsVisible);
  buttonMin->move(l.buttonMin.left, l.buttonMin.top);
  buttonClose->move(l.buttonClose.left, l.buttonClose.top);
  buttonHelp->move(l.buttonHelp.left, l.buttonHelp.top);
  buttonLog->move(l.buttonLog.left, l.buttonLog.top);
  buttonBack->move(l.backLeft, l.bottomTop);
  buttonNext->move(l.nextLeft, l.bottomTop);
  buttonExit->move(l.exitLeft, l.bottomTop);
  // The page control is found by object name among the window's descendants. If there is none, it
  // is skipped without error.
  if (auto* pages = window_->findChild<QWidget*>("PageControlMain")) {
    pages->move(l.pageControl.left, l.pageControl.top);
  }
  labelTitle->move(l.labelTitle.left, l.labelTitle.top);
  QFont titleFont = labelTitle->font();
  // The title is always 15 pixels high; the layout decides only whether it is bold.
  titleFont.setPixelSize(15);
  titleFont.setBold(l.titleBold);
  labelTitle->setFont(titleFont);
  // Version and more-tools text is white on light-label skins and palette grey otherwise.
  const QString labelColour = l.lightLabels ? "white" : rgb(palette::kGrey).name();
  for (QLabel* label : {labelVersion, labelMoreTools}) {
    label->setStyleSheet("color: " + labelColour + ";");
  }
  // An optional top changes only the label's height on the window, keeping its x. raise puts it
  // above sibling controls it may now overlap.
  if (l.labelVersionTop) {
    labelVersion->move(labelVersion->x(), *l.labelVersionTop);
    labelVersion->raise();
  }
  if (l.labelMoreToolsTop) {
    labelMoreTools->move(labelMoreTools->x(), *l.labelMoreToolsTop);
    labelMoreTools->raise();
  }
  // Every bottom button gets a white caption, whether or not it is drawn transparent.
  for (ImageButton* b : {buttonHelp, buttonLog, buttonBack, buttonNext, buttonExit}) {
    b->setTransparent(l.transparentBottomButtons);
    b->setCaptionColor(Qt::white);
  }
}

}  // namespace app
