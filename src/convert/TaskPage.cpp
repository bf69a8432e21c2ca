/*
 * Runs the wizard's first page, where the user gathers the files to convert. The constructor
 * places a FileGrid over the TaskList member and wires a TaskProber so that each batch runs
 * BeginAdd, then AddProbed once per probed file, then FinishAddBatch, which updates the cursor and
 * shows any failed files. The six row actions come from one table that makes each action together
 * with its button and its popup-menu entry. Every action handler first checks OnItsPage.
 * RefreshTaskActions recomputes the enabled states from the page and the selected row after each
 * change, and also whenever the event loop is about to block.
 */
#include "convert/TaskPage.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QFileDialog>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QUrl>
#include <filesystem>

#include "appcore/BusyCursor.h"
#include "appcore/DesktopShell.h"
#include "appcore/FileNames.h"
#include "appcore/MediaExtensions.h"
#include "appcore/NamedAction.h"
#include "appcore/QtText.h"
#include "appcore/Settings.h"
#include "convert/FileGrid.h"
#include "convert/FormFailedAddFile.h"
#include "convert/TaskProber.h"

namespace convert {

using app::q;

const char* const kOpenDialogFilter =
    "所有支持格式|*.AVI;*.AVM;*.ASF;*.WMV;*.AVS;*.FLV;*.MKV;*.MOV;*.3GP;*.MP4;*.MPG;*.MPEG;*.DAT;"
    "*.OGM;*.VOB;*.RM;*.RMVB;*.TS;*.TP;*.IFO;*.NSV;*.SWF;*.WEBM;*.MP3;*.AAC;*.WAV;*.WMA;*.CDA;"
    "*.FLAC;*.M4A;*.MID;*.MKA;*.MP2;*.MPA;*.MPC;*.APE;*.OFR;*.OGG;*.RA;*.WV;*.TTA;*.AC3;*.DTS;|"
    "所有视频格式 (所有类型)|*.AVI;*.AVM;*.ASF;*.WMV;*.AVS;*.FLV;*.MKV;*.MOV;*.3GP;*.MP4;*.MPG;"
    "*.MPEG;*.DAT;*.OGM;*.VOB;*.RM;*.RMVB;*.TS;*.TP;*.IFO;*.NSV;*.SWF;*.WEBM;|"
    "所有音频格式 (所有类型)|*.MP3;*.AAC;*.WAV;*.WMA;*.CDA;*.FLAC;*.M4A;*.MID;*.MKA;*.MP2;*.MPA;"
    "*.MPC;*.APE;*.OFR;*.OGG;*.RA;*.WV;*.TTA;*.AC3;*.DTS;|所有文件|*.*";

// Parts alternate between description and patterns, so "Video|*.AVI;*.MP4;|All|*.*" gives "Video
// (*.AVI *.MP4)" and "All (*.*)". The i + 1 bound drops a trailing description that has no
// patterns, and SkipEmptyParts drops the empty piece after a final ';'.
QStringList OpenDialogNameFilters(const std::string& filter) {
  const QStringList parts = q(filter).split('|');
  QStringList filters;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    const QStringList patterns = parts[i + 1].split(';', Qt::SkipEmptyParts);
    filters << parts[i] + " (" + patterns.join(' ') + ")";
  }
  return filters;
}

std::vector<std::string> DroppedMediaFiles(const std::vector<std::string>& paths) {
  std::vector<std::string> media;
  for (const std::string& path : paths) {
    std::error_code ec;
    // The error_code overload keeps a missing or unreadable path from throwing. Such a path counts
    // as no folder and is then judged by its extension alone.
    if (std::filesystem::is_directory(path, ec)) continue;
    if (!app::IsMediaExtension(app::ExtractExtension(path))) continue;
    media.push_back(path);
  }
  return media;
}

TaskPage::TaskPage(QWidget* page, app::AppSettings& settings)
    : QObject(page), page_(page), settings_(settings) {
  grid_ = new FileGrid(tasks_, page);
  // The grid ends at y 384, 10 pixels above the row of buttons placed at y 394 below.
  grid_->setGeometry(0, 0, 553, 384);
  grid_->setContextMenuPolicy(Qt::CustomContextMenu);
  prober_ = new TaskProber(this);
  tasks_.OnLoadError = [this](const std::string& reason) {
    if (OnLog) OnLog("文件加载错误:" + reason);
  };
  // The prober reports each batch in three steps, and their order matters: BeginAdd opens the
  // batch, AddProbed adds one outcome per file, and FinishAddBatch closes it and shows whatever
  // FailedFiles then holds.
  prober_->OnBatchStarted = [this] { tasks_.BeginAdd(); };
  prober_->OnProbed = [this](ProbeOutcome outcome) { tasks_.AddProbed(std::move(outcome)); };
  prober_->OnBatchFinished = [this] { FinishAddBatch(); };

  // One entry per row action: where to store the created action, the object names of the action
  // and its button, the caption, the shortcut (empty for none), the handler, and whether a menu
  // separator follows.
  struct RowAction {
    QAction** action;
    const char* name;
    const char* button;
    const char* text;
    QKeySequence key;
    void (TaskPage::*slot)();
    bool separatorAfter;
  };
  const RowAction actions[] = {
      {&actionAdd_, "ActionAdd", "ButtonAdd", "添加文件(&A)", QKeySequence(Qt::CTRL | Qt::Key_O),
       &TaskPage::ActionAdd, false},
      {&actionDelete_, "ActionDelete", "ButtonDelete", "删除(&D)", QKeySequence(Qt::Key_Delete),
       &TaskPage::ActionDelete, false},
      {&actionClear_, "ActionClear", "ButtonClear", "清除(&C)",
       QKeySequence(Qt::SHIFT | Qt::Key_Delete), &TaskPage::ActionClear, true},
      {&actionMoveUp_, "ActionMoveUp", "ButtonMoveUp", "上移(&M)", {}, &TaskPage::ActionMoveUp,
       false},
      {&actionMoveDown_, "ActionMoveDown", "ButtonMoveDown", "下移(&O)", {},
       &TaskPage::ActionMoveDown, true},
      {&actionPlay_, "ActionPlay", "ButtonPlay", "播放(&P)", QKeySequence(Qt::CTRL | Qt::Key_P),
       &TaskPage::ActionPlay, false},
  };
  popupMenu_ = new QMenu(page);
  popupMenu_->setObjectName("PopupMenuFiles");
  int left = 0;
  for (const RowAction& t : actions) {
    QAction* action = app::AddNamedAction(page, t.name, q(t.text), t.key);
    connect(action, &QAction::triggered, this, t.slot);
    auto* button = new QPushButton(action->text(), page);
    button->setObjectName(t.button);
    button->setGeometry(left, 394, 86, 28);
    // Buttons are 86 pixels wide and start 93 apart, so the six sit at x 0, 93, 186, 279, 372 and
    // 465 with 7-pixel gaps between them.
    left += 93;
    // The button only triggers the action, so the OnItsPage check inside the handler covers
    // buttons, keys and the menu alike. The changed connection below keeps the button's enabled
    // state equal to the action's.
    connect(button, &QPushButton::clicked, action, &QAction::trigger);
    connect(action, &QAction::changed, button,
            [action, button] { button->setEnabled(action->isEnabled()); });
    popupMenu_->addAction(action);
    if (t.separatorAfter) popupMenu_->addSeparator();
    *t.action = action;
  }
  // Offered in the menu; it has nothing to do yet.
  popupMenu_->addAction(app::AddNamedAction(page, "ActionCropTrim", q("裁剪&&修剪(&R)")));

  // States are refreshed just before the popup so the menu matches the current selection. The
  // position arrives in viewport coordinates, which is why it is mapped through the viewport.
  connect(grid_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    RefreshTaskActions();
    popupMenu_->popup(grid_->viewport()->mapToGlobal(pos));
  });
  connect(grid_, &FileGrid::PlayRequested, this, &TaskPage::ActionPlay);
  connect(grid_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &TaskPage::RefreshTaskActions);
  connect(grid_->Model(), &QAbstractItemModel::rowsInserted, this, &TaskPage::RefreshTaskActions);
  connect(grid_->Model(), &QAbstractItemModel::rowsRemoved, this, &TaskPage::RefreshTaskActions);
  // When the page sits in a QStackedWidget, switching pages changes what OnItsPage returns, so the
  // states are refreshed then too.
  if (auto* stack = qobject_cast<QStackedWidget*>(page->parentWidget())) {
    connect(stack, &QStackedWidget::currentChanged, this, &TaskPage::RefreshTaskActions);
  }
  // The action states follow whatever changed whenever the program has nothing else to do.
  if (auto* dispatcher = QAbstractEventDispatcher::instance()) {
    connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
            &TaskPage::RefreshTaskActions);
  }
  RefreshTaskActions();
}

TaskPage::~TaskPage() {
  // The prober and the grid use the task list, which goes before the page's widgets do.
  delete prober_;
  prober_ = nullptr;
  delete grid_;
  grid_ = nullptr;
  // A true addingCursor_ means a BeginBusy from UpdateAddingCursor is still unmatched. Ending it
  // here keeps the busy cursor from outliving the page.
  if (addingCursor_) app::EndBusy();
}

bool TaskPage::FocusEntryControl() {
  grid_->setFocus(Qt::OtherFocusReason);
  return true;
}

app::PageCaptions TaskPage::Captions() const {
  // download_ decides the fourth field and which of the two final captions is used.
  return {"选择要转换的文件。使用“上移”和“下移”更改顺序。", "下步", true, download_,
          download_ ? "取消" : "退出"};
}

std::string TaskPage::TryGoOn() {
  // An empty string lets the wizard go on; any other text is the reason it may not, here that no
  // file has been added.
  return tasks_.Count() > 0 ? "" : "请添加你要转换的视频文件";
}

// prober_ is null once the destructor has run, and this check covers that case.
bool TaskPage::AddingFiles() const { return prober_ && prober_->Busy(); }

void TaskPage::ClearTasks() {
  // UpdateAddingCursor runs after Cancel, so the busy cursor follows whatever Busy() reports once
  // the waiting files are dropped.
  if (prober_) prober_->Cancel();
  UpdateAddingCursor();
  tasks_.Clear();
  RefreshTaskActions();
}

void TaskPage::AddFiles(const std::vector<std::string>& paths) {
  // An empty list arrives here, for example, from a drop that held no media files. Returning early
  // starts no batch and leaves the cursor untouched.
  if (paths.empty()) return;
  prober_->Probe(paths);
  UpdateAddingCursor();
}

void TaskPage::DropFiles(const std::vector<std::string>& paths) {
  // The busy cursor spans the filtering, which queries the file system once for each dropped path.
  app::BeginBusy();
  AddFiles(DroppedMediaFiles(paths));
  app::EndBusy();
}

void TaskPage::DropUrls(const QList<QUrl>& urls) {
  std::vector<std::string> paths;
  for (const QUrl& url : urls) {
    // Only local files become paths; other URLs are skipped without any message.
    if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
  }
  DropFiles(paths);
}

void TaskPage::FinishAddBatch() {
  UpdateAddingCursor();
  RefreshTaskActions();
  // No dialog is shown when FailedFiles is empty.
  if (tasks_.FailedFiles().empty()) return;
  QWidget* window = page_->window();
  auto* dialog = new TFormFailedAddFile(tasks_.FailedFiles(), supportLink_, window);
  // With WA_DeleteOnClose and show(), the dialog frees itself when closed. This method returns at
  // once while the dialog blocks input to the rest of the application.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::ApplicationModal);
  dialog->CentreOn(window);
  dialog->show();
}

void TaskPage::UpdateAddingCursor() {
  const bool busy = AddingFiles();
  // addingCursor_ records whether this page holds one BeginBusy, and only a change in
  // AddingFiles() begins or ends one: idle to busy begins it, busy to busy does nothing, busy to
  // idle ends it. Repeated calls therefore never stack.
  if (busy == addingCursor_) return;
  addingCursor_ = busy;
  if (busy) {
    app::BeginBusy();
  } else {
    app::EndBusy();
  }
}

void TaskPage::ActionAdd() {
  // Shortcuts can fire while another wizard page is showing, so each handler returns unless its
  // own page is current.
  if (!OnItsPage()) return;
  QFileDialog dialog(page_->window());
  dialog.setObjectName("OpenDialog");
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setNameFilters(OpenDialogNameFilters(kOpenDialogFilter));
  dialog.setDirectory(q(settings_.LastOpenDir));
  dialog.setSizeGripEnabled(true);
  if (dialog.exec() != QDialog::Accepted) return;
  std::vector<std::string> files;
  for (const QString& f : dialog.selectedFiles()) files.push_back(f.toStdString());
  if (files.empty()) return;
  AddFiles(files);
  // Only the first file's folder is remembered; it feeds settings_.LastOpenDir, where the next
  // dialog starts.
  app::RememberOpenFolder(settings_, files.front());
}

void TaskPage::ActionDelete() {
  if (!OnItsPage()) return;
  const int selected = grid_->SelectedRow();
  if (selected < 0) return;
  // The row that Delete returns becomes the new selection.
  grid_->SelectRow(tasks_.Delete(selected));
  RefreshTaskActions();
}

void TaskPage::ActionClear() {
  if (!OnItsPage()) return;
  ClearTasks();
}

void TaskPage::ActionMoveUp() {
  if (!OnItsPage()) return;
  const int selected = grid_->SelectedRow();
  // Row 0 cannot move up, and -1 means nothing is selected.
  if (selected <= 0) return;
  grid_->SelectRow(tasks_.MoveUp(selected));
  RefreshTaskActions();
}

void TaskPage::ActionMoveDown() {
  if (!OnItsPage()) return;
  const int selected = grid_->SelectedRow();
  // There is no check against the last row here; that case is left to TaskList's MoveDown and to
  // the enabled state coming from ActionStates.
  if (selected < 0) return;
  grid_->SelectRow(tasks_.MoveDown(selected));
  RefreshTaskActions();
}

void TaskPage::ActionPlay() {
  if (!OnItsPage()) return;
  const int selected = grid_->SelectedRow();
  if (selected < 0) return;
  // Opens the selected row's file path with the desktop shell.
  app::OpenWithShell(tasks_.Row(selected).Facts.Path);
}

bool TaskPage::OnItsPage() const {
  // In the wizard the page is one of a stack; on its own it is always its page.
  auto* stack = qobject_cast<QStackedWidget*>(page_->parentWidget());
  return !stack || stack->currentWidget() == page_;
}

void TaskPage::RefreshTaskActions() {
  // grid_ is null before the constructor creates it and after the destructor deletes it, and both
  // cases are covered here.
  if (!grid_) return;
  const bool page = OnItsPage();
  const TaskActionStates s = tasks_.ActionStates(grid_->SelectedRow());
  // Add needs only the page. The other actions also need ActionStates to allow them for the
  // selected row, where -1 means no selection.
  actionAdd_->setEnabled(page);
  actionDelete_->setEnabled(page && s.Delete);
  actionPlay_->setEnabled(page && s.Play);
  actionClear_->setEnabled(page && s.Clear);
  actionMoveUp_->setEnabled(page && s.MoveUp);
  actionMoveDown_->setEnabled(page && s.MoveDown);
}

}  // namespace convert
