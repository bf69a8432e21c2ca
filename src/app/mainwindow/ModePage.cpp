/*
 * ModePage builds two clickable pictures and two radio buttons on a wizard page, and reports which
 * way was chosen through ChosenWay. Each picture has this object as its event filter, so a click
 * on a picture checks and focuses the radio button beside it. Downloading starts checked;
 * ChooseConvert switches the choice.
 */
#include "app/mainwindow/ModePage.h"

#include <QEvent>
#include <QLabel>
#include <QRadioButton>

#include "appcore/QtText.h"

namespace app {

ModePage::ModePage(QWidget* page) : QObject(page) {
  // Each picture is 240 by 160 at top 40; only the left edge differs, 24 for downloading and 289
  // for converting.
  auto makeImage = [this, page](const char* name, int left) {
    auto* label = new QLabel(page);
    label->setObjectName(name);
    label->setGeometry(left, 40, 240, 160);
    label->setCursor(Qt::PointingHandCursor);
    label->installEventFilter(this);
    return label;
  };
  imageDownload_ = makeImage("ImageDownloadVideo", 24);
  imageConvert_ = makeImage("ImageConvertVideo", 289);
  radioDownload_ = new QRadioButton(q("从YouTube下载视频"), page);
  radioDownload_->setObjectName("RadioButtonDownloadVideo");
  radioDownload_->setGeometry(34, 215, 230, 24);
  // Both radio buttons have the same parent and Qt makes such buttons auto-exclusive by default,
  // so checking one unchecks the other.
  radioDownload_->setChecked(true);
  radioConvert_ = new QRadioButton(q("转换音频/视频文件"), page);
  radioConvert_->setObjectName("RadioButtonConvertVideo");
  radioConvert_->setGeometry(299, 215, 230, 24);
}

void ModePage::SetImages(const QPixmap& download, const QPixmap& convert) {
  imageDownload_->setPixmap(download);
  imageConvert_->setPixmap(convert);
}

void ModePage::ChooseConvert() { radioConvert_->setChecked(true); }

PageCaptions ModePage::Captions() const {
  return {"欢迎到" + appTitle_ + "！你想做什么？", "下步", true, false, "退出"};
}

bool ModePage::FocusEntryControl() {
  (radioConvert_->isChecked() ? radioConvert_ : radioDownload_)->setFocus(Qt::OtherFocusReason);
  return true;
}

int ModePage::ChosenWay() const {
  if (radioDownload_->isChecked()) return 0;
  if (radioConvert_->isChecked()) return 1;
  return -1;
}

bool ModePage::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease &&
      (watched == imageDownload_ || watched == imageConvert_)) {
    // The picture acts on release, not press; returning true stops the label from handling the
    // click as well.
    QRadioButton* radio = watched == imageDownload_ ? radioDownload_ : radioConvert_;
    radio->setChecked(true);
    radio->setFocus();
    return true;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace app
