/*
 * Builds and drives three wizard pages for downloading: the address entry page, the run page and
 * the summary page. AddressPage, RunPage and SummaryPage are the wizard's view of them, and they
 * forward entering, leaving and stopping to DownloadPages. DownloadPages holds the AddressList and
 * the run object. The run's callbacks refresh the row model, the status labels and the overall
 * progress, and they show the summary when the run finishes. The clipboard's state decides whether
 * Paste is enabled, and the settings are read back from and written to AppSettings as the user
 * moves between pages.
 */
#include "download/DownloadPages.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeView>

#include "appcore/DesktopShell.h"
#include "appcore/FileNames.h"
#include "appcore/FolderDialog.h"
#include "appcore/QtText.h"
#include "core/Messages.h"
#include "download/QualityDialog.h"

namespace download {
namespace {

using app::q;

// The three tables are indexed by the same column number, and that number also picks the cell in
// the constructor's row lambda, so their order must stay in step.
constexpr int kColumnCount = 7;
constexpr int kColumnWidths[kColumnCount] = {380, 250, 80, 70, 70, 600, 200};
const char* const kColumnCaptions[kColumnCount] = {"名称", "状态", "大小", "速度", "进展", "网址", ""};

// Only the first "%s" is replaced; a pattern without one comes back unchanged.
std::string withTitle(const char* pattern, const std::string& title) {
  std::string text = pattern;
  const size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, title);
  return text;
}

}  // namespace

// ---------------------------------------------------------------- the pages as steps

class DownloadPages::AddressPage : public app::WizardStep {
 public:
  explicit AddressPage(DownloadPages& pages) : pages_(pages) {}
  app::PageCaptions Captions() const override {
    return {"从您的浏览器地址栏复制一个YouTube链接，粘贴到此处", "下载", true, true, "取消"};
  }
  void Enter() override { pages_.EnterStep5(); }
  // The address list has the keyboard (Ctrl+V pastes into it).
  bool FocusEntryControl() override {
    pages_.listInput_->setFocus(Qt::OtherFocusReason);
    return true;
  }
  // An empty string lets the wizard go on, and any other text is the reason it may not. The
  // settings are read first, because the folder check reads the folder that ReadDownloadSettings
  // has just stored.
  std::string TryGoOn() override {
    pages_.ReadDownloadSettings();
    if (pages_.AddressCount() == 0) return "请复制并粘贴你要下载的YouTube视频链接。";
    if (!pages_.DownloadFolderAvailable()) return app::kNoFolderText;
    return {};
  }
  void Clear() override { pages_.ClearAddressList(); }

 private:
  DownloadPages& pages_;
};

class DownloadPages::RunPage : public app::WizardStep {
 public:
  explicit RunPage(DownloadPages& pages) : pages_(pages) {}
  app::PageCaptions Captions() const override { return {"下载信息。", "下步", false, false, "取消"}; }
  // Entering this page starts the run, or resumes a journal that is waiting.
  void Enter() override { pages_.StartDownloadRun(); }
  // The download list has the keyboard.
  bool FocusEntryControl() override {
    pages_.listDownload_->setFocus(Qt::OtherFocusReason);
    return true;
  }
  void Stop() override { pages_.CancelRun(); }

 private:
  DownloadPages& pages_;
};

// Has no Enter: ShowSummary fills the page's labels before the run asks for it to be shown.
class DownloadPages::SummaryPage : public app::WizardStep {
 public:
  app::PageCaptions Captions() const override { return {"下载完成。", "完成", true, false, "退出"}; }
};

// ---------------------------------------------------------------- the pages

DownloadPages::DownloadPages(QWidget* step5Page, QWidget* step6Page, QWidget* step7Page,
                             app::AppSettings& settings, DownloadRunOptions options)
    : QObject(step5Page),
      settings_(settings),
      addresses_(options.ServiceDomain),
      run_(options),
      addressStep_(std::make_unique<AddressPage>(*this)),
      runStep_(std::make_unique<RunPage>(*this)),
      summaryStep_(std::make_unique<SummaryPage>()) {
  // The address list starts with the folder kept in the settings; DownloadFolderAvailable later
  // replaces it with the prepared one.
  quality_.Load(settings_);
  addresses_.Folder = settings_.OutputURLDir;
  // The model owns no copy of the rows; its lambdas read run_.Rows() on every call, so the model
  // must be told through RowChanged or Reset whenever the rows change.
  model_ = new app::RunListModel(
      {kColumnCount, [this] { return static_cast<int>(run_.Rows().size()); },
       [this](int row, int column) {
         const DownloadRow& r = run_.Rows()[static_cast<size_t>(row)];
         const std::string* cells[kColumnCount] = {&r.Caption, &r.Status, &r.Size, &r.Speed,
                                                   &r.Progress, &r.Url,    &r.Note};
         return *cells[column];
       },
       [](int column) { return std::string(kColumnCaptions[column]); }},
      this);
  // The widgets are built before the run's callbacks are set, because those callbacks touch the
  // model and the labels.
  BuildStep5(step5Page);
  BuildStep6(step6Page);
  BuildStep7(step7Page);

  run_.OnRowChanged = [this](int row) {
    // A negative row means the row set itself changed, so the whole model is reset rather than one
    // row.
    if (row < 0) {
      model_->Reset();
    } else {
      model_->RowChanged(row);
    }
  };
  run_.OnLabelsChanged = [this] { RefreshLabels(); };
  run_.OnLog = [this](const std::string& line) {
    if (OnLog) OnLog("download: " + line);
  };
  run_.OnScriptError = [](const std::string& message) { core::Messages::Error(message); };
  run_.OnFinished = [this] { ShowSummary(); };

  QClipboard* clipboard = QApplication::clipboard();
  connect(clipboard, &QClipboard::dataChanged, this, &DownloadPages::ClipboardChanged);
  // Called once by hand so that the Paste action matches a clipboard that already held text at
  // start.
  ClipboardChanged();
}

app::WizardStep& DownloadPages::AddressStep() { return *addressStep_; }
app::WizardStep& DownloadPages::RunStep() { return *runStep_; }
app::WizardStep& DownloadPages::SummaryStep() { return *summaryStep_; }

DownloadPages::~DownloadPages() {
  // Every callback the constructor gave the run is cleared before the members, run_ among them,
  // are destroyed, since each one captures this.
  run_.OnRowChanged = nullptr;
  run_.OnLabelsChanged = nullptr;
  run_.OnFinished = nullptr;
  run_.OnLog = nullptr;
  run_.OnScriptError = nullptr;
}

void DownloadPages::SetAppTitle(const std::string& title) {
  appTitle_ = title;
  labelFinished1_->setText(q(withTitle("%s 已完成下载。", title)));
  labelFinished2_->setText(q(withTitle("要转换其它文件，点击“完成”。点击“退出”，退出%s。", title)));
}

QLabel* DownloadPages::Label(QWidget* page, const char* name, const char* text, int x, int y,
                             int w) {
  // Each label gets a fixed height of 20; its caller gives only the position and width.
  auto* label = new QLabel(q(text), page);
  if (name) label->setObjectName(name);
  label->setGeometry(x, y, w, 20);
  return label;
}

void DownloadPages::BuildStep5(QWidget* page) {
  listInput_ = new QListWidget(page);
  listInput_->setObjectName("ListViewInputURL");
  listInput_->setAccessibleName(q("YouTube链接"));  // a screen reader's name for the list
  listInput_->setGeometry(8, 8, 430, 200);
  listInput_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  listInput_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  listInput_->setContextMenuPolicy(Qt::ActionsContextMenu);
  connect(listInput_, &QListWidget::itemSelectionChanged, this, &DownloadPages::RefreshActions);
  connect(listInput_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
    const std::string address = item->text().toStdString();
    if (Open) {
      Open(address);
    } else {
      app::OpenWithShell(address);
    }
  });

  // Each entry makes one QAction and one button that triggers it. The button copies the action's
  // enabled state whenever the action changes, so RefreshActions only needs to set the actions.
  struct ActionEntry {
    QAction** action;
    const char* name;
    const char* caption;
    const char* button;
    bool inMenu;
    void (DownloadPages::*slot)();
    int y;
  };
  const ActionEntry entries[] = {
      {&actionPaste_, "ActionURLPaste", "粘贴", "ButtonURLPaste", true, &DownloadPages::Paste, 8},
      {&actionRemove_, "ActionURLRemove", "移除", "ButtonURLRemove", true,
       &DownloadPages::RemoveSelected, 40},
      {&actionEmpty_, "ActionURLEmpty", "清空", "ButtonURLEmpty", false, &DownloadPages::Empty, 72},
      {&actionSelect_, "ActionURLSelect", "选择", "ButtonURLSelect", false,
       &DownloadPages::SelectFolder, 232},
  };
  for (const ActionEntry& s : entries) {
    auto* action = new QAction(q(s.caption), page);
    action->setObjectName(s.name);
    connect(action, &QAction::triggered, this, s.slot);
    // Only Paste and Remove go into the list's context menu (ActionsContextMenu shows the widget's
    // own actions).
    if (s.inMenu) listInput_->addAction(action);
    auto* button = new QPushButton(q(s.caption), page);
    button->setObjectName(s.button);
    button->setGeometry(448, s.y, 96, 26);
    connect(button, &QPushButton::clicked, action, &QAction::trigger);
    connect(action, &QAction::changed, button, [button, action] {
      button->setEnabled(action->isEnabled());
    });
    *s.action = action;
  }
  // WidgetWithChildrenShortcut keeps Ctrl+V from firing across the whole window; it works while
  // the focus is in a widget that holds the action.
  actionPaste_->setShortcut(QKeySequence::Paste);
  actionPaste_->setShortcutContext(Qt::WidgetWithChildrenShortcut);

  Label(page, nullptr, "输出目录：", 8, 236, 70);
  editOutput_ = new QLineEdit(page);
  editOutput_->setObjectName("EditURLOutput");
  editOutput_->setAccessibleName(q("输出目录："));  // the label before the box
  editOutput_->setGeometry(80, 234, 358, 24);
  // Tab goes from the box to its button beside it, as a person reads them.
  QWidget::setTabOrder(editOutput_, page->findChild<QPushButton*>("ButtonURLSelect"));

  auto* group = new QGroupBox(q("质量"), page);
  group->setObjectName("GroupBoxQuality");
  group->setGeometry(8, 268, 536, 84);
  checkQuality_ = new QCheckBox(q("YouTube高质量"), group);
  checkQuality_->setObjectName("CheckBoxYouTubeQuality");
  checkQuality_->setGeometry(12, 22, 200, 22);
  // The check box only enables the configure button and updates the caption here;
  // quality_.HighQuality is read from it in ReadDownloadSettings.
  connect(checkQuality_, &QCheckBox::clicked, this, [this] {
    buttonQualityConfig_->setEnabled(checkQuality_->isChecked());
    RefreshQualityLabel();
  });
  buttonQualityConfig_ = new QPushButton(q("配置"), group);
  buttonQualityConfig_->setObjectName("ButtonYouTubeQualityConfig");
  buttonQualityConfig_->setGeometry(430, 20, 96, 26);
  connect(buttonQualityConfig_, &QPushButton::clicked, this, &DownloadPages::ConfigureQuality);
  labelQuality_ = new QLabel(group);
  labelQuality_->setObjectName("LabelYouTubeQuality");
  labelQuality_->setGeometry(12, 52, 516, 22);
  // Sets each button's first enabled state, because no changed signal has fired yet.
  RefreshActions();
}

void DownloadPages::BuildStep6(QWidget* page) {
  listDownload_ = new QTreeView(page);
  listDownload_->setObjectName("ListViewURLDownload");
  listDownload_->setAccessibleName(q("下载信息"));  // a screen reader's name for the list
  listDownload_->setGeometry(0, 0, 553, 170);
  listDownload_->setModel(model_);
  listDownload_->setRootIsDecorated(false);
  listDownload_->setSelectionBehavior(QAbstractItemView::SelectRows);
  listDownload_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  for (int c = 0; c < kColumnCount; ++c) listDownload_->setColumnWidth(c, kColumnWidths[c]);

  auto* group = new QGroupBox(q("状态"), page);
  group->setObjectName("GroupBoxURLStatus");
  group->setGeometry(8, 178, 536, 220);
  const struct {
    const char* caption;
    const char* name;
    QLabel** field;
  } fields[] = {
      {"当前文件：", "LabelURLCurrentFile", &labelCurrentFile_},
      {"状态：", "LabelURLStatus", &labelStatus_},
      {"速度：", "LabelSpeed", &labelSpeed_},
      {"已用时间：", "LabelURLElapsedTime", &labelElapsed_},
      {"剩余时间：", "LabelURLTimeLeft", &labelTimeLeft_},
      {"质量：", "LabelQuality", &labelQualityNow_},
  };
  // Rows are 26 pixels apart starting at 22, so the six labelled rows sit at 22 to 152 and the
  // progress row lands at 178.
  int y = 22;
  for (const auto& f : fields) {
    Label(group, nullptr, f.caption, 12, y, 80);
    *f.field = Label(group, f.name, "...", 96, y, 430);
    y += 26;
  }
  Label(group, nullptr, "进展：", 12, y, 80);
  progressBar_ = new QProgressBar(group);
  progressBar_->setObjectName("ProgressBarDownload");
  progressBar_->setGeometry(96, y, 370, 18);
  progressBar_->setRange(0, 100);
  progressBar_->setTextVisible(false);
  progressBar_->setAccessibleName(q("进展："));  // its label's text; the value is read out
  labelProgress_ = Label(group, "LabelProgressBarDownload", "0%", 474, y, 50);
}

void DownloadPages::BuildStep7(QWidget* page) {
  labelFinished1_ = Label(page, "LabelFinishedDownloading1", "", 24, 24, 500);
  QFont bold = labelFinished1_->font();
  bold.setBold(true);
  labelFinished1_->setFont(bold);
  labelFinished2_ = Label(page, "LabelFinishedDownloading2", "", 24, 52, 500);
  // The two finishing lines wrap within 500 pixels and are 24 high instead of Label's 20.
  for (QLabel* label : {labelFinished1_, labelFinished2_}) {
    label->resize(500, 24);
    label->setWordWrap(true);
  }
  Label(page, nullptr, "摘要", 24, 96, 200);
  Label(page, nullptr, "总文件：", 40, 124, 80);
  labelTotal_ = Label(page, "LabelURLTotalFiles", "0", 124, 124, 120);
  Label(page, nullptr, "成功：", 40, 150, 80);
  labelSucceeded_ = Label(page, "LabelURLSucedded", "0", 124, 150, 120);
  Label(page, nullptr, "失败：", 40, 176, 80);
  labelFailed_ = Label(page, "LabelURLFailed", "0", 124, 176, 120);
  labelOpenFolder_ = Label(page, "LabelURLOpenFolder", "", 40, 210, 200);
  labelOpenFolder_->setText(q("<a href=\"folder\">打开文件夹</a>"));
  // The link's href is ignored; clicking it opens the folder the run used, through the Open hook
  // when one is set.
  connect(labelOpenFolder_, &QLabel::linkActivated, this, [this] {
    if (Open) {
      Open(run_.Folder());
    } else {
      app::OpenWithShell(run_.Folder());
    }
  });
  buttonConvert_ = new QPushButton(q("现在转换下载文件！"), page);
  buttonConvert_->setObjectName("ButtonConvertDownloaded");
  buttonConvert_->setGeometry(40, 250, 220, 32);
  connect(buttonConvert_, &QPushButton::clicked, this, &DownloadPages::ConvertDownloaded);
}

void DownloadPages::EnterStep5() {
  // The page is reloaded from the settings on each entry, so edits made elsewhere show up here.
  editOutput_->setText(q(settings_.OutputURLDir));
  quality_.Load(settings_);
  checkQuality_->setChecked(quality_.HighQuality);
  buttonQualityConfig_->setEnabled(quality_.HighQuality);
  RefreshQualityLabel();
  RefreshAddressList();
}

void DownloadPages::ReadDownloadSettings() {
  // The typed folder is stored with a trailing separator, and it is not checked here.
  KeepDownloadFolder(settings_, editOutput_->text().toStdString());
  quality_.HighQuality = checkQuality_->isChecked();
  quality_.Store(settings_);
}

// On success addresses_.Folder takes the prepared folder; on failure it keeps its earlier value.
bool DownloadPages::DownloadFolderAvailable() {
  // An empty box is no folder, although it reads back as the root folder.
  if (editOutput_->text().trimmed().isEmpty()) return false;
  std::string folder = settings_.OutputURLDir;
  if (!PrepareDownloadFolder(folder)) return false;
  addresses_.Folder = folder;
  return true;
}

void DownloadPages::TakeExtractorSetting() {
  // An empty setting leaves the run's current extractor program as it was; the playlist limit is
  // always passed on.
  if (!settings_.ExtractorProgram.empty()) run_.SetExtractorProgram(settings_.ExtractorProgram);
  run_.SetPlaylistEntryLimit(settings_.PlaylistEntryLimit);
}

void DownloadPages::StartDownloadRun() {
  TakeExtractorSetting();
  // A journal that was left waiting is resumed only once; it is reset before the resume, so the
  // next start is a fresh run.
  if (carryOn_) {
    const app::LeftJournal left = std::move(*carryOn_);
    carryOn_.reset();
    // Every entry had ended: the summary of the whole run shows at once.
    if (!run_.ResumeDownloadRun(left)) ShowSummary();
    return;
  }
  // The run gets the folder with a trailing separator, whatever the settings hold.
  run_.StartDownloadRun(addresses_.Entries(), app::WithTrailingSeparator(settings_.OutputURLDir),
                        quality_);
}

void DownloadPages::CancelRun() { run_.Cancel(); }

void DownloadPages::ClearAddressList() {
  addresses_.Clear();
  RefreshAddressList();
}

void DownloadPages::Paste() {
  // Does nothing when the action is disabled, which is the case when the last clipboard check
  // found no text.
  if (!actionPaste_->isEnabled()) return;
  const QMimeData* data = QApplication::clipboard()->mimeData();
  if (!data || !data->hasText()) return;
  const std::string text = data->text().toStdString();
  // With a link extractor there, any http or https address may hold a video.
  TakeExtractorSetting();
  // Decided again for each paste, so that a change to the extractor setting affects the next
  // paste.
  addresses_.AcceptAnyWebAddress = !FindExtractorProgram(run_.Options().ExtractorProgram).empty();
  addresses_.Paste(text, [this](const std::string& message) {
    // A test or host may answer refusals through AskRefusal; otherwise a modal OK/Cancel box asks,
    // and only OK lets the paste go on.
    if (AskRefusal) return AskRefusal(message);
    QMessageBox box(QMessageBox::Information, q(core::Messages::Title()), q(message),
                    QMessageBox::Ok | QMessageBox::Cancel, listInput_->window());
    box.setObjectName("MessageRefusedAddress");
    return box.exec() == QMessageBox::Ok;
  });
  RefreshAddressList();
}

void DownloadPages::RemoveSelected() {
  std::vector<int> rows;
  for (const QModelIndex& index : listInput_->selectionModel()->selectedRows()) {
    rows.push_back(index.row());
  }
  // The selected rows may come in any order; Remove sorts them and drops duplicates.
  const int select = addresses_.Remove(rows);
  RefreshAddressList();
  // The selection is set after RefreshAddressList, because that rebuilds every item and would drop
  // it.
  if (select >= 0) {
    QListWidgetItem* item = listInput_->item(select);
    listInput_->setCurrentItem(item);
    item->setSelected(true);
    listInput_->scrollToItem(item);
  }
  listInput_->setFocus();
}

void DownloadPages::Empty() {
  addresses_.Clear();
  RefreshAddressList();
}

void DownloadPages::SelectFolder() {
  std::string folder = settings_.OutputURLDir;
  // The ChooseFolder hook, when set, stands in for the folder dialog, and it edits folder in
  // place.
  const bool chosen = ChooseFolder ? ChooseFolder(folder)
                                   : app::SelectFolder(listInput_->window(), folder,
                                                       "请选择一个文件夹");
  if (!chosen) return;
  folder = app::WithTrailingSeparator(folder);
  editOutput_->setText(q(folder));
  // The chosen folder goes straight into the settings as well as into the box.
  KeepDownloadFolder(settings_, folder);
}

void DownloadPages::ConvertDownloaded() {
  // Nothing is emitted when the run downloaded no file; the user is told instead.
  if (run_.DownloadedFiles().empty()) {
    core::Messages::Information("没有文件下载！请重试。");
    return;
  }
  emit ConvertFiles(run_.DownloadedFiles());
}

void DownloadPages::RefreshAddressList() {
  // The whole widget is rebuilt from the entries each time, so any selection in it is lost.
  listInput_->clear();
  for (const std::string& entry : addresses_.Entries()) listInput_->addItem(q(entry));
  RefreshActions();
}

void DownloadPages::RefreshActions() {
  actionPaste_->setEnabled(clipboardHasText_);
  actionRemove_->setEnabled(!listInput_->selectedItems().isEmpty());
  actionEmpty_->setEnabled(listInput_->count() > 0);
  actionSelect_->setEnabled(true);
}

void DownloadPages::RefreshQualityLabel() {
  labelQuality_->setText(q(quality_.PreferenceCaption(checkQuality_->isChecked())));
}

void DownloadPages::ClipboardChanged() {
  const QMimeData* data = QApplication::clipboard()->mimeData();
  clipboardHasText_ = data && data->hasText();
  RefreshActions();
}

void DownloadPages::ConfigureQuality() {
  // The dialog edits quality_ directly. It is centred on the page's window, and the quality is
  // stored in the settings whether it was accepted or not.
  TFormYouTubeHQ dialog(quality_, listInput_->window());
  dialog.move(listInput_->window()->geometry().center() - dialog.rect().center());
  if (dialog.exec() == QDialog::Accepted) RefreshQualityLabel();
  quality_.Store(settings_);
}

void DownloadPages::RefreshLabels() {
  const DownloadLabels& l = run_.Labels();
  labelCurrentFile_->setText(q(l.CurrentFile));
  labelStatus_->setText(q(l.Status));
  labelSpeed_->setText(q(l.Speed));
  labelElapsed_->setText(q(l.Elapsed));
  labelTimeLeft_->setText(q(l.TimeLeft));
  labelQualityNow_->setText(q(l.Quality));
  progressBar_->setValue(l.ProgressPosition);
  labelProgress_->setText(q(l.ProgressText));
  // The overall progress is emitted only while a run is going and has entries to count.
  if (run_.Running() && run_.TotalCount() > 0) {
    // The entries settled before the current one, and the current one's share.
    const int before =
        run_.TotalCount() - static_cast<int>(run_.Rows().size()) + run_.CurrentIndex();
    // Example: with 10 entries in total, 4 rows and a current index of 1, before is 10 - 4 + 1 =
    // 7; at 50% the run reports (7 + 0.5) / 10 = 0.75.
    emit RunProgress((before + l.ProgressPosition / 100.0) / run_.TotalCount());
  }
}

void DownloadPages::ShowSummary() {
  // The address list is emptied once the run ends, so the next visit to the address page starts
  // blank.
  ClearAddressList();
  RefreshLabels();
  labelTotal_->setText(QString::number(run_.TotalCount()));
  labelSucceeded_->setText(QString::number(run_.SucceededCount()));
  labelFailed_->setText(QString::number(run_.FailedCount()));
  emit ShowSummaryPage();
}

}  // namespace download
