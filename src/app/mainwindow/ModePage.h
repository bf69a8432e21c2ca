#pragma once
// The mode page in front of the editions with downloads: download videos or convert
// files, each a picture and a radio button; a click on a picture chooses its button.

#include <QObject>
#include <string>

#include "appcore/WizardStep.h"

class QLabel;
class QPixmap;
class QRadioButton;
class QWidget;

namespace app {

class ModePage : public QObject, public WizardStep {
  Q_OBJECT
 public:
  // Builds the controls on the wizard's TabSheetMode page.
  explicit ModePage(QWidget* page);

  // The application title of the welcome line.
  void SetAppTitle(const std::string& title) { appTitle_ = title; }
  // The skin's two pictures.
  void SetImages(const QPixmap& download, const QPixmap& convert);
  // Chooses converting, as files handed over at start do.
  void ChooseConvert();

  PageCaptions Captions() const override;
  // 0 downloading, 1 converting, -1 neither.
  int ChosenWay() const override;
  // The chosen way has the keyboard; the arrow keys move the choice.
  bool FocusEntryControl() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::string appTitle_;
  QLabel* imageDownload_ = nullptr;
  QLabel* imageConvert_ = nullptr;
  QRadioButton* radioDownload_ = nullptr;
  QRadioButton* radioConvert_ = nullptr;
};

}  // namespace app
