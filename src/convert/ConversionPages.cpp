/*
 * Builds the step-3 controls (conversion list, current file, times, overall bar, finishing boxes,
 * preview) and the step-4 summary controls, then wires the run controller's callbacks to the list
 * model and labels. The run's end-of-run hooks are routed to WindowActions: sound, countdown,
 * power-off and summary. RunPage posts the start of a run; that start either carries on a left
 * journal or builds jobs from InputFiles. ShowSummary fills step 4 between its two signals.
 */
#include "convert/ConversionPages.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTreeView>

#include "appcore/DesktopShell.h"
#include "appcore/Palette.h"
#include "appcore/QtText.h"
#include "appcore/PowerActions.h"
#include "engine/FFEncoder.h"

namespace convert {

using app::q;

namespace {
// The label is parented to the page, so Qt deletes it together with the page.
QLabel* MakeLabel(QWidget* page, const char* name, const QString& text, const QRect& geometry) {
  auto* label = new QLabel(text, page);
  label->setObjectName(name);
  label->setGeometry(geometry);
  return label;
}
}  // namespace

// ---- The end of a run in the window ----

class ConversionPages::WindowActions : public EndOfRunActions {
 public:
  explicit WindowActions(ConversionPages& pages) : pages_(pages) {}
  void PlaySound(const std::string& file) override { pages_.sounds_.Play(file); }
  // Uses the test hook CountDown when it is set, otherwise the modal countdown dialog.
  bool CountDownToShutdown() override { return pages_.RunCountdown(); }
  void PowerOff() override { app::PowerAction(1); }
  void ShowSummary(const RunSummary& summary) override { pages_.ShowSummary(summary); }

 private:
  ConversionPages& pages_;
};

// ---- The two pages as the wizard sees them ----

class ConversionPages::RunPage : public app::WizardStep {
 public:
  explicit RunPage(ConversionPages& pages) : pages_(pages) {}
  app::PageCaptions Captions() const override { return {"转换信息。", "下步", false, false, "取消"}; }
  void Enter() override {
    // The events already waiting are handled first; the wizard drops a second click.
    QCoreApplication::processEvents();
    pages_.EnterStep3();
    // The run starts once the page has been drawn.
    QMetaObject::invokeMethod(
        &pages_,
        [p = &pages_] {
          QCoreApplication::processEvents();
          // A journal handed to CarryOn takes precedence over the task list.
          if (p->carryOn_) {
            p->StartCarriedOnRun();
            return;
          }
          // InputFiles is called at this moment. When it is unset, StartRun gets an empty list.
          p->StartRun(p->InputFiles ? p->InputFiles() : std::vector<std::string>{}, p->Merge);
        },
        Qt::QueuedConnection);
  }
  // The conversion list has the keyboard.
  bool FocusEntryControl() override {
    pages_.listView_->setFocus(Qt::OtherFocusReason);
    return true;
  }
  // Cancels the run, also one whose start is still posted.
  void Stop() override { pages_.CancelRun(); }
  void Clear() override { pages_.ClearConversionList(); }

 private:
  ConversionPages& pages_;
};

class ConversionPages::SummaryPage : public app::WizardStep {
 public:
  app::PageCaptions Captions() const override { return {"转换完成。", "完成", true, false, "退出"}; }
};

// The step-3 page is the QObject parent, so this object goes with it. The run controller's
// callbacks are set only after both Build calls, because they touch model_ and the labels.
ConversionPages::ConversionPages(QWidget* step3Page, QWidget* step4Page,
                                 app::AppSettings& settings, engine::TFFEncoder& encoder)
    : QObject(step3Page),
      settings_(settings),
      encoder_(encoder),
      run_(encoder),
      actions_(std::make_unique<WindowActions>(*this)),
      runStep_(std::make_unique<RunPage>(*this)),
      summaryStep_(std::make_unique<SummaryPage>()),
      step3_(step3Page) {
  // The run holds a raw pointer into actions_, which this object owns.
  run_.SetEndOfRunActions(actions_.get());
  BuildStep3(step3Page);
  BuildStep4(step4Page);
  // A list reset rebuilds the whole model and refreshes the title label from the run.
  run_.OnListReset = [this] {
    model_->Reset();
    labelCurrentFileTitle_->setText(q(run_.CurrentFileTitle()));
  };
  run_.OnRowChanged = [this](int row) { model_->RowChanged(row); };
  run_.OnLabelsChanged = [this] { RefreshLabels(); };
  run_.OnLog = [this](const std::string& line) {
    if (OnLog) OnLog(line);
  };
}

app::WizardStep& ConversionPages::RunStep() { return *runStep_; }
app::WizardStep& ConversionPages::SummaryStep() { return *summaryStep_; }

ConversionPages::~ConversionPages() {
  // The controller detaches from the encoder before the widgets it updates go.
  run_.Detach();
}

void ConversionPages::BuildStep3(QWidget* page) {
  // The model asks the run for its row count and cells on each call, so it always shows the run's
  // current rows.
  model_ = new app::RunListModel(
      {kConversionColumns, [this] { return static_cast<int>(run_.Rows().size()); },
       [this](int row, int column) { return run_.Rows()[row][column]; },
       [this](int column) { return run_.ColumnCaption(column); }, true},
      this);
  listView_ = new QTreeView(page);
  listView_->setObjectName("ListViewConverting");
  listView_->setAccessibleName(q("转换信息"));  // a screen reader's name for the list
  listView_->setGeometry(0, 0, 553, 196);
  listView_->setRootIsDecorated(false);
  listView_->setItemsExpandable(false);
  listView_->setUniformRowHeights(true);
  listView_->setSelectionMode(QAbstractItemView::SingleSelection);
  listView_->setSelectionBehavior(QAbstractItemView::SelectRows);
  listView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  listView_->setModel(model_);
  // The array has kConversionColumns slots, so fewer than five columns fails to compile, and any
  // columns past five get width 0.
  const int widths[kConversionColumns] = {150, 90, 90, 70, 150};
  for (int c = 0; c < kConversionColumns; ++c) listView_->setColumnWidth(c, widths[c]);
  listView_->header()->setStretchLastSection(true);

  labelCurrentFileTitle_ =
      MakeLabel(page, "LabelCurrentFileTitle", q("当前文件:"), QRect(8, 206, 80, 20));
  labelCurrentFile_ = MakeLabel(page, "LabelCurrentFile", "...", QRect(92, 206, 453, 20));
  // Plain text shows file names containing markup characters literally.
  labelCurrentFile_->setTextFormat(Qt::PlainText);
  struct Timed {
    const char* titleName;
    const char* title;
    const char* name;
    QLabel** label;
    int top;
  };
  // Each row pairs a title with the value label stored through its pointer; rows sit 22 pixels
  // apart.
  const Timed times[] = {
      {"LabelEstimatedTitle", "估计总时间：", "LabelEstimated", &labelEstimated_, 230},
      {"LabelElapsedTitle", "已用时间：", "LabelElapsed", &labelElapsed_, 252},
      {"LabelTimeLeftTitle", "剩余时间：", "LabelTimeLeft", &labelTimeLeft_, 274},
  };
  for (const Timed& t : times) {
    MakeLabel(page, t.titleName, q(t.title), QRect(8, t.top, 100, 20));
    *t.label = MakeLabel(page, t.name, "0:00:00", QRect(112, t.top, 120, 20));
  }
  MakeLabel(page, "LabelProgressTitle", q("总体进展："), QRect(8, 300, 100, 20));
  progressBar_ = new QProgressBar(page);
  progressBar_->setObjectName("ProgressBar");
  progressBar_->setGeometry(112, 300, 380, 18);
  progressBar_->setRange(0, 100);
  progressBar_->setValue(0);
  progressBar_->setTextVisible(false);
  progressBar_->setAccessibleName(q("总体进展："));  // its label's text; the value is read out
  labelProgress_ = MakeLabel(page, "LabelProgress", "0%", QRect(500, 300, 48, 20));

  auto* group = new QGroupBox(q("转换完成选项"), page);
  group->setObjectName("GroupBoxFinish");
  group->setGeometry(8, 328, 380, 86);
  checkSound_ = new QCheckBox(q("转换完成后播放声音"), group);
  checkSound_->setObjectName("CheckBoxPlayASound");
  checkSound_->setGeometry(12, 24, 350, 22);
  checkShutdown_ = new QCheckBox(q("所有任务完成后关闭计算机"), group);
  checkShutdown_->setObjectName("CheckBoxShutdown");
  checkShutdown_->setGeometry(12, 52, 350, 22);
  // A box changed during the run counts for its end.
  connect(checkSound_, &QCheckBox::clicked, this,
          [this](bool on) { run_.ChoosePlaySound(settings_, on); });
  connect(checkShutdown_, &QCheckBox::clicked, this,
          [this](bool on) { run_.ChooseShutDown(settings_, on); });

  checkPreview_ = new QCheckBox(q("预览"), page);
  checkPreview_->setObjectName("CheckBoxPreview");
  checkPreview_->setGeometry(404, 352, 140, 22);
  // The box shows the encoder's preview state at build time. A click changes the encoder directly,
  // not the settings.
  checkPreview_->setChecked(encoder_.Preview());
  connect(checkPreview_, &QCheckBox::clicked, this, [this](bool on) { encoder_.SetPreview(on); });
}

void ConversionPages::SetAppTitle(const std::string& title) {
  appTitle_ = title;
  // Both finish texts are rebuilt from the title on each call; the labels exist from the
  // constructor on.
  labelFinishTitle1_->setText(q(title + " 已完成转换。"));
  labelFinishTitle2_->setText(q("要转换其它文件，点击“完成”。点击“退出”，退出" + title + "。"));
}

void ConversionPages::BuildStep4(QWidget* page) {
  labelFinishTitle1_ = MakeLabel(page, "LabelFinishTitle1", "", QRect(24, 24, 500, 24));
  labelFinishTitle2_ = MakeLabel(page, "LabelFinishTitle2", "", QRect(24, 52, 500, 24));
  for (QLabel* label : {labelFinishTitle1_, labelFinishTitle2_}) label->setWordWrap(true);
  struct Count {
    const char* titleName;
    const char* title;
    const char* name;
    QLabel** label;
    int top;
  };
  const Count counts[] = {
      {"LabelFinishTotalFilesTitle", "总文件：", "LabelFinishTotalFiles", &labelTotal_, 96},
      {"LabelFinishSuccessedTitle", "成功：", "LabelFinishSuccessed", &labelSucceeded_, 120},
      {"LabelFinishFailedTitle", "失败：", "LabelFinishFailed", &labelFailed_, 144},
  };
  for (const Count& c : counts) {
    MakeLabel(page, c.titleName, q(c.title), QRect(24, c.top, 80, 20));
    *c.label = MakeLabel(page, c.name, "0", QRect(108, c.top, 120, 20));
  }
  memoErrorLog_ = new QPlainTextEdit(page);
  memoErrorLog_->setObjectName("MemoErrorLog");
  memoErrorLog_->setGeometry(24, 172, 505, 170);
  memoErrorLog_->setReadOnly(true);
  memoErrorLog_->setLineWrapMode(QPlainTextEdit::NoWrap);
  memoErrorLog_->setAccessibleName(q("失败："));  // the failed files and why
  // The error log stays hidden until a summary with errors shows it.
  memoErrorLog_->hide();
  labelOpenFolder_ = MakeLabel(page, "LabelOpenFolder", q("打开文件夹"), QRect(24, 352, 120, 22));
  labelOpenFolder_->setCursor(Qt::PointingHandCursor);
  // A link: Tab reaches it, Enter or Space opens the folder, and the focus frames it.
  labelOpenFolder_->setFocusPolicy(Qt::TabFocus);
  labelOpenFolder_->setStyleSheet(
      QString("QLabel { color: rgb(0,0,255); text-decoration: underline;"
              " border: 1px solid transparent; }"
              "QLabel:focus { border: 1px solid %1; }")
          .arg(QColor(QRgb(0xFF000000u | palette::kAccent)).name()));
  // Key and mouse events on the label now reach eventFilter below.
  labelOpenFolder_->installEventFilter(this);
}

bool ConversionPages::eventFilter(QObject* watched, QEvent* event) {
  // Non-key events give Key_unknown, so keyed is false for them.
  const int key =
      event->type() == QEvent::KeyPress ? static_cast<QKeyEvent*>(event)->key() : Qt::Key_unknown;
  const bool keyed = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
  const bool clicked = event->type() == QEvent::MouseButtonRelease &&
                       static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
  if (watched == labelOpenFolder_ && (keyed || clicked)) {
    app::OpenWithShell(settings_.OutputFileDir);
    // Returning true consumes the event, so the label does not handle it further.
    return true;
  }
  // Events that are not on the link, and other events on it, follow Qt's default handling.
  return QObject::eventFilter(watched, event);
}

void ConversionPages::EnterStep3() {
  // The boxes are reloaded from the settings on every entry, which drops any change made during an
  // earlier run.
  checkSound_->setChecked(settings_.PlayASoundWhenFinished);
  checkShutdown_->setChecked(settings_.ShutDownWhenFinished);
}

bool ConversionPages::StartRun(const std::vector<std::string>& files, bool merge) {
  // Refuses while a run is active. The end-of-run choices are taken from the settings before the
  // jobs are built.
  if (run_.IsRunning()) return false;
  run_.TakeEndOfRunChoices(settings_);
  if (!run_.Build(settings_, merge, files)) return false;
  run_.Start();
  return true;
}

bool ConversionPages::StartCarriedOnRun() {
  if (run_.IsRunning() || !carryOn_) return false;
  // The journal is moved out and cleared first, so a resume that fails is not tried again on the
  // next entry.
  const app::LeftJournal left = std::move(*carryOn_);
  carryOn_.reset();
  run_.TakeEndOfRunChoices(settings_);
  if (!run_.BuildResumed(left)) {
    // Every entry had ended, or none that was left can be read any more.
    ShowSummary(run_.Summary());
    return false;
  }
  run_.Start();
  return true;
}

void ConversionPages::CancelRun() { run_.Cancel(true); }

void ConversionPages::RefreshLabels() {
  labelCurrentFile_->setText(q(run_.CurrentFile()));
  labelEstimated_->setText(q(run_.EstimatedText()));
  labelElapsed_->setText(q(run_.ElapsedText()));
  labelTimeLeft_->setText(q(run_.TimeLeftText()));
  progressBar_->setValue(run_.ProgressPosition());
  labelProgress_->setText(q(run_.ProgressText()));
  // RunProgress is emitted only while the run is active, so a refresh after the run has stopped
  // emits nothing.
  if (run_.IsRunning()) emit RunProgress(run_.RunFraction());
}

bool ConversionPages::RunCountdown() {
  if (CountDown) return CountDown();
  QWidget* main = step3_->window();
  // The dialog is centred over the main window and runs modally; only Accepted counts as true.
  TFormShutdown dialog(appTitle_, main, CountdownTickMs);
  dialog.move(CentredOver(main->geometry(), dialog.size()));
  return dialog.exec() == QDialog::Accepted;
}

void ConversionPages::ShowSummary(const RunSummary& summary) {
  emit ShowSummaryPage();
  QStringList lines;
  for (const std::string& line : summary.Errors) lines << q(line);
  memoErrorLog_->setPlainText(lines.join('\n'));
  memoErrorLog_->setVisible(!summary.Errors.empty());
  labelTotal_->setText(QString::number(summary.FileCount));
  labelSucceeded_->setText(QString::number(summary.Succeeded));
  // Failed files are derived from the counts: 5 files with 3 successes show 2.
  labelFailed_->setText(QString::number(summary.FileCount - summary.Succeeded));
  // Emitted last, once every label and the error log hold the summary.
  emit SummaryShown();
}

}  // namespace convert
