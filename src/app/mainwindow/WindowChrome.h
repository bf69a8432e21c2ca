#pragma once
// The skinned window's own controls: the logos, the title line, the version and
// more-tools labels, the caption buttons, the help and log buttons and the three wizard
// buttons; the skin's images from the edition's folder and the placing of the controls
// for each skin layout. The logos drag the window (it has no caption of the system's);
// what the buttons do is the main window's.

#include <QPixmap>
#include <memory>
#include <string>

#include "app/mainwindow/SkinLayout.h"

class QLabel;
class QWidget;

namespace app {

class ImageButton;

class WindowChrome {
 public:
  // Creates the controls on `window` in their design-time places.
  explicit WindowChrome(QWidget* window);
  ~WindowChrome();

  // Loads the skin's images from `folder` (with a trailing separator) into the controls;
  // the window takes the skin's size and shape. A missing or broken image is an AppError.
  void LoadSkin(const std::string& folder);
  void ApplyLayout(const SkinLayout& layout);
  const SkinLayout& Layout() const { return layout_; }
  // A reduced edition shows no version, more-tools, help or log controls.
  void HideReducedEditionControls();
  // The style of the window and its pages.
  static QString StyleSheet();

  // What the main window paints, the about box shows and the mode page offers.
  QPixmap skin, leftLogo, downloadImage, convertImage;

  QLabel* imageTopLogo = nullptr;
  QLabel* imageLeftLogo = nullptr;
  QLabel* labelTitle = nullptr;
  QLabel* labelVersion = nullptr;
  QLabel* labelMoreTools = nullptr;
  ImageButton* buttonMin = nullptr;
  ImageButton* buttonClose = nullptr;
  ImageButton* buttonHelp = nullptr;
  ImageButton* buttonLog = nullptr;
  ImageButton* buttonBack = nullptr;
  ImageButton* buttonNext = nullptr;
  ImageButton* buttonExit = nullptr;

 private:
  class Dragging;
  QWidget* window_;
  std::unique_ptr<Dragging> dragging_;
  SkinLayout layout_;
};

}  // namespace app
