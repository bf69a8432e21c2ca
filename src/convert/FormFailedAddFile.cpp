/*
 * Builds a fixed-size dialog that shows a warning icon, an explanation and a one-column list of
 * the given lines, each with its full text as a tooltip. Close accepts the dialog, and More info
 * hands moreInfoLink_ to the desktop shell. CentreOn positions the dialog over an owner window
 * using the dialog's fixed size.
 */
#include "convert/FormFailedAddFile.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "appcore/DesktopShell.h"
#include "appcore/QtText.h"

namespace convert {
namespace {
using app::q;
}  // namespace

TFormFailedAddFile::TFormFailedAddFile(const std::vector<std::string>& lines,
                                       std::string moreInfoLink, QWidget* parent)
    : QDialog(parent), moreInfoLink_(std::move(moreInfoLink)) {
  setObjectName("FormFailedAddFile");
  setWindowTitle(q("添加文件失败"));
  setFixedSize(kWidth, kHeight);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);

  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  auto* icon = new QLabel(this);
  icon->setObjectName("ImageIcon");
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
  icon->setAlignment(Qt::AlignTop);
  top->addWidget(icon, 0, Qt::AlignTop);
  auto* text = new QLabel(
      q("无法添加下列文件。转换器可能不支持该文件类型或可能不支持用于压缩该文件的编解码器。"
        "点击“更多信息”查看受支持的文件类型和相关编解码器列表。"),
      this);
  text->setObjectName("LabelText");
  text->setWordWrap(true);
  top->addWidget(text, 1);
  layout->addLayout(top);

  auto* files = new QTreeWidget(this);
  files->setObjectName("ListViewFiles");
  files->setColumnCount(1);
  files->setHeaderLabels({q("文件")});
  // The column keeps a fixed 380-pixel width instead of following the view; longer lines are cut
  // short there, and the tooltip shows the whole text.
  files->header()->setStretchLastSection(false);
  files->setColumnWidth(0, 380);
  files->setRootIsDecorated(false);
  files->setEditTriggers(QAbstractItemView::NoEditTriggers);
  files->setSelectionMode(QAbstractItemView::SingleSelection);
  for (const std::string& line : lines) {
    auto* item = new QTreeWidgetItem(files, QStringList{q(line)});
    item->setToolTip(0, q(line));
  }
  layout->addWidget(files, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* moreInfo = new QPushButton(q("更多信息"), this);
  moreInfo->setObjectName("ButtonMoreInfo");
  // With Close as the default button, Enter closes the dialog; More info does not become the
  // default even when it has the focus.
  moreInfo->setAutoDefault(false);
  auto* close = new QPushButton(q("关闭"), this);
  close->setObjectName("ButtonClose");
  close->setDefault(true);
  buttons->addWidget(moreInfo);
  buttons->addWidget(close);
  layout->addLayout(buttons);

  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  // The lambda reads the member, which holds a copy of the link, not the constructor's argument.
  connect(moreInfo, &QPushButton::clicked, this, [this] { app::OpenWithShell(moreInfoLink_); });
}

void TFormFailedAddFile::CentreOn(const QWidget* owner) {
  if (!owner) return;
  const QRect frame = owner->frameGeometry();
  // A null owner leaves the position unchanged. For example, an owner frame at left 100 and 800
  // wide with a dialog 500 wide gives x = 100 + (800 − 500) / 2 = 250.
  move(frame.left() + (frame.width() - width()) / 2, frame.top() + (frame.height() - height()) / 2);
}

}  // namespace convert
