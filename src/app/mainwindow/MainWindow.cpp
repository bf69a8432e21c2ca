/*
 * Builds the frameless, skinned main window and drives the program's start-up from its
 * constructor. The wizard callbacks are set first: during start-up the wizard shows pages through
 * them, and ShowWizardPage copies each page's captions into the Back, Next and Exit actions, which
 * the bottom buttons follow. A close from outside goes through closeEvent → ActionExit → the
 * wizard's exit → CloseFromExit, with closing_ and askingToClose_ telling the two paths apart.
 * Once closing is settled, the running work is detached before the settings are saved.
 */
#include "app/mainwindow/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QPainter>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <iostream>

#include "app/mainwindow/AboutDialog.h"
#include "app/mainwindow/HelpMenu.h"
#include "app/mainwindow/ImageButton.h"
#include "app/mainwindow/LeftRunOffer.h"
#include "app/mainwindow/ModePage.h"
#include "app/mainwindow/WindowScriptHost.h"
#include "appcore/DesktopNotifier.h"
#include "appcore/DesktopShell.h"
#include "appcore/FileNames.h"
#include "appcore/NamedAction.h"
#include "appcore/Palette.h"
#include "appcore/QtText.h"
#include "appcore/RunJournal.h"
#include "appcore/Settings.h"
#include "appcore/WindowPlacementQt.h"
#include "convert/ConversionPages.h"
#include "convert/FormatPicker.h"
#include "convert/FormatSelection.h"
#include "convert/TaskPage.h"
#include "core/Messages.h"
#include "download/DownloadPages.h"
#include "engine/FFEncoder.h"
#include "script/CustomScript.h"

namespace app {
namespace {

// The tab widget's size in pixels, inside the fixed 772 by 560 window.
constexpr QSize kPageControlSize(553, 426);

}  // namespace

// A function-local static: one list for every window. It must be filled before a window is built,
// because start-up reads it once.
std::vector<std::string>& TFormMain::ReducedEditionTitles() {
  static std::vector<std::string> titles;
  return titles;
}

// The desktop notifier, the journal folder and the wizard's callbacks must exist before
// CreateControls and RunStartup. Start-up already shows pages and passes the folder to the run
// pages.
TFormMain::TFormMain(MainWindowEnvironment env, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), env_(std::move(env)), chrome_(this) {
  setObjectName("FormMain");
  desktop_ =
      env_.desktop ? env_.desktop : std::make_shared<DesktopNotifier>(WIZCONV_APP_ID, "Wizconv");
  desktop_->OnLog = [this](const std::string& line) { Log(line); };
  journalFolder_ = env_.journalFolder.empty() ? DefaultJournalFolder() : env_.journalFolder;
  wizard_.OnShow = [this](WizardPage page, const PageCaptions& c) { ShowWizardPage(page, c); };
  wizard_.OnClose = [this] { CloseFromExit(); };
  wizard_.OnFocusForward = [this] { chrome_.buttonNext->setFocus(Qt::OtherFocusReason); };
  CreateControls();
  RunStartup();
}

// Runs before the members are destroyed, so encoder_ and settings_, which these pages use, still
// exist while the pages go.
TFormMain::~TFormMain() {
  // The run's pages stop the run and leave the encoder before it goes; the task page
  // stops probing before the settings go.
  delete conversionPages_;
  conversionPages_ = nullptr;
  delete taskPage_;
  taskPage_ = nullptr;
}

// settingsFolder_ is empty until PrepareSettingsFolder runs, and before then this gives the bare
// file name.
std::string TFormMain::SettingsFilePath() const { return settingsFolder_ + SettingsFileName(); }

// Without an appendLog, lines are dropped.
void TFormMain::Log(const std::string& line) const {
  if (env_.appendLog) env_.appendLog(line);
}

// ---------------------------------------------------------------------------------------
// Controls

void TFormMain::CreateControls() {
  QFont base = font();
  base.setPixelSize(12);
  setFont(base);
  setFixedSize(772, 560);
  // Lets eventFilter see clicks on the more-tools label.
  chrome_.labelMoreTools->installEventFilter(this);
  CreateActions();
  // branding_ is still empty here. The menu reads its links only when an entry is chosen, after
  // ApplyBranding has filled them.
  helpMenu_ = CreateHelpMenu(this, branding_, [this] { ActionAbout(); });
  CreatePages();
  setStyleSheet(WindowChrome::StyleSheet());
  // The default layout. ApplyBranding may replace it with the skin's own layout.
  chrome_.ApplyLayout(chrome_.Layout());
}

// Back, Next and Exit follow their actions, so ShowWizardPage changes the buttons only through the
// actions. Log and Help keep their own captions.
void TFormMain::CreateActions() {
  connect(chrome_.buttonMin, &QAbstractButton::clicked, this, [this] { showMinimized(); });
  connect(chrome_.buttonClose, &QAbstractButton::clicked, this, &TFormMain::CloseWithoutAsking);
  actionBack_ = AddNamedAction(this, "ActionBack", q("返回"));
  actionNext_ = AddNamedAction(this, "ActionNext", q("下一步"));
  actionExit_ = AddNamedAction(this, "ActionExit", q("退出"), QKeySequence(Qt::ALT | Qt::Key_F4));
  auto* actionLog = AddNamedAction(this, "ActionLog", q("日志"));
  auto* actionHelp = AddNamedAction(this, "ActionHelp", q("帮助"));
  connect(actionBack_, &QAction::triggered, this, &TFormMain::ActionBack);
  connect(actionNext_, &QAction::triggered, this, &TFormMain::ActionNext);
  connect(actionExit_, &QAction::triggered, this, &TFormMain::ActionExit);
  connect(actionLog, &QAction::triggered, this, &TFormMain::ActionLog);
  connect(actionHelp, &QAction::triggered, this, &TFormMain::ActionHelp);
  chrome_.buttonBack->setAction(actionBack_, true);
  chrome_.buttonNext->setAction(actionNext_, true);
  chrome_.buttonExit->setAction(actionExit_, true);
  chrome_.buttonLog->setAction(actionLog, false);
  chrome_.buttonHelp->setAction(actionHelp, false);
}

// Finds a page by the object name CreatePages gave it, so every page needs a distinct
// PageObjectName.
QWidget* TFormMain::Tab(WizardPage page) const {
  return pageControl_->findChild<QWidget*>(PageObjectName(page));
}

void TFormMain::CreatePages() {
  pageControl_ = new QTabWidget(this);
  pageControl_->setObjectName("PageControlMain");
  pageControl_->resize(kPageControlSize);
  pageControl_->setDocumentMode(true);
  // One tab for each WizardPage value from 0 to kWizardPageCount−1, so the enum order is the tab
  // order.
  for (int i = 0; i < kWizardPageCount; ++i) {
    const auto p = static_cast<WizardPage>(i);
    auto* page = new QWidget;
    page->setObjectName(PageObjectName(p));
    page->setAutoFillBackground(true);
    pageControl_->addTab(page, q(PageTabCaption(p)));
  }
  pageControl_->setCurrentWidget(Tab(WizardPage::Step1));  // as designed

  modePage_ = new ModePage(Tab(WizardPage::Mode));
  taskPage_ = new convert::TaskPage(Tab(WizardPage::Step1), settings_);
  taskPage_->OnLog = [this](const std::string& line) { Log(line); };
  formatPicker_ = new convert::FormatPicker(Tab(WizardPage::Step2), settings_);
  // Made before the conversion pages, which keep a reference to it.
  encoder_ = std::make_unique<engine::TFFEncoder>();
  conversionPages_ = new convert::ConversionPages(Tab(WizardPage::Step3), Tab(WizardPage::Step4),
                                                  settings_, *encoder_);
  conversionPages_->SetSoundFolder(env_.exeDir + "sounds/");
  conversionPages_->OnLog = [this](const std::string& line) { Log(line); };
  // The file list is read from the task page each time the run asks for it, not copied here.
  conversionPages_->InputFiles = [this] { return taskPage_->Tasks().FilePaths(); };
  conversionPages_->Run().JournalFolder = journalFolder_;
  // At the end of a run, the wizard moves to the summary and the desktop gets the counts. It also
  // learns whether the window is active at that moment.
  connect(conversionPages_, &convert::ConversionPages::ShowSummaryPage, this, [this] {
    wizard_.RunEnded();
    const convert::RunSummary summary = conversionPages_->Run().Summary();
    desktop_->RunEnded("%s 已完成转换。", summary.FileCount, summary.Succeeded, isActiveWindow());
  });
  connect(conversionPages_, &convert::ConversionPages::RunProgress, this,
          [this](double fraction) { desktop_->ShowProgress(fraction); });
  // Steps 5 to 7 belong to the download pages and are added later, in CreateDownloadPages.
  wizard_.SetStep(WizardPage::Mode, modePage_);
  wizard_.SetStep(WizardPage::Step1, taskPage_);
  wizard_.SetStep(WizardPage::Step2, formatPicker_);
  wizard_.SetStep(WizardPage::Step3, &conversionPages_->RunStep());
  wizard_.SetStep(WizardPage::Step4, &conversionPages_->SummaryStep());
}

void TFormMain::CreateDownloadPages() {
  download::DownloadRunOptions options;
  options.ServiceDomain = branding_.ServiceDomain;
  // The agent is the edition name in brackets, for example "[Name]", or "[Wizconv]" when the
  // branding gives no name.
  options.Agent = "[" + (branding_.Name.empty() ? std::string("Wizconv") : branding_.Name) + "]";
  downloadPages_ = new download::DownloadPages(Tab(WizardPage::Step5), Tab(WizardPage::Step6),
                                               Tab(WizardPage::Step7), settings_, options);
  downloadPages_->SetAppTitle(title_);
  downloadPages_->OnLog = [this](const std::string& line) { Log(line); };
  downloadPages_->Run().JournalFolder = journalFolder_;
  connect(downloadPages_, &download::DownloadPages::ShowSummaryPage, this, [this] {
    wizard_.DownloadRunEnded();
    const download::DownloadRun& run = downloadPages_->Run();
    desktop_->RunEnded("%s 已完成下载。", run.TotalCount(), run.SucceededCount(), isActiveWindow());
  });
  connect(downloadPages_, &download::DownloadPages::RunProgress, this,
          [this](double fraction) { desktop_->ShowProgress(fraction); });
  // Files a download hands on go through OpenFiles, which switches to convert mode.
  connect(downloadPages_, &download::DownloadPages::ConvertFiles, this,
          [this](const std::vector<std::string>& files) { OpenFiles(files); });
  wizard_.SetStep(WizardPage::Step5, &downloadPages_->AddressStep());
  wizard_.SetStep(WizardPage::Step6, &downloadPages_->RunStep());
  wizard_.SetStep(WizardPage::Step7, &downloadPages_->SummaryStep());
}

// ---------------------------------------------------------------------------------------
// Start-up

void TFormMain::RunStartup() {
  // The order matters. The title from ApplyBranding picks the reduced controls and the settings
  // folder. The defaults come before the load, so stored values win. The download pages need the
  // loaded settings. Any exception skips the remaining steps, is kept in startupError_ and is
  // shown.
  try {
    ApplyBranding();
    HideReducedEditionControls();
    PrepareSettingsFolder();
    SetSettingDefaults();
    LoadSettings();
    CreateDownloadPages();
    formatPicker_->FillPresetLists();
    setAcceptDrops(true);  // the task list takes the dropped files
    RestoreMainPlacement();
    ConfigurePages();
    // If the codec libraries fail to load, start-up stops here: no first page, no script host, and
    // the window is not shown here. settingsLoaded_ is already true, so a later close still saves.
    if (!LoadCodecLibraries()) return;
    ShowFirstPage();
    scriptHost_ = CreateWindowScriptHost(this, [this](const QString& text) {
      if (OnScriptText) OnScriptText(text);
    });
    // The window is shown once the event loop runs; the promotion area has nothing to
    // set up in this edition.
    // The question about a run that did not end comes over the shown window.
    QTimer::singleShot(0, this, [this] {
      if (!closing_) show();
      if (!closing_) OfferToCarryOn();
    });
  } catch (const std::exception& e) {
    startupError_ = e.what();
    core::Messages::Error(startupError_);
  }
}

void TFormMain::ApplyBranding() {
  title_ = core::Messages::Title();
  desktop_->SetAppName(title_);
  setWindowTitle(q(title_));
  conversionPages_->SetAppTitle(title_);

  // The title comes from the messages before the branding file is read; only the version label and
  // the skin use the branding here.
  branding_ = ReadBrandingConfig(LoadBrandingLines(BrandingFilePath(env_.exeDir)));
  chrome_.labelVersion->setText(q("Version: " + branding_.Version));

  LoadSkinImages();
  if (auto layout = SkinLayoutFor(branding_.Skin)) chrome_.ApplyLayout(*layout);
  formatPicker_->ApplyOfferedFormats(convert::OfferedFormatsFrom(branding_));
  taskPage_->SetSupportLink(branding_.HelpSupportLink);

  // The branding's defaults go into settings_ here. SetSettingDefaults later keeps the folders and
  // formats they chose.
  ApplyBrandingDefaults(branding_, settings_);
}

void TFormMain::LoadSkinImages() {
  // The skin folder is exeDir + "sounds/" + ResFolder, with a trailing separator.
  chrome_.LoadSkin(WithTrailingSeparator(env_.exeDir + "sounds/" + branding_.ResFolder));
  modePage_->SetImages(chrome_.downloadImage, chrome_.convertImage);
}

void TFormMain::HideReducedEditionControls() {
  const auto& titles = ReducedEditionTitles();
  // Only an exact title match hides the controls.
  if (std::find(titles.begin(), titles.end(), title_) != titles.end())
    chrome_.HideReducedEditionControls();
}

void TFormMain::PrepareSettingsFolder() {
  const std::string appData =
      env_.appDataFolder.empty() ? GetShellFolder("AppData") : env_.appDataFolder;
  settingsFolder_ = app::SettingsFolder(appData, title_);
}

void TFormMain::SetSettingDefaults() {
  // The folders and the formats the branding chose stay; the rest takes the defaults.
  settings_ = StartingSettings(
      settings_, env_.documentsFolder.empty() ? GetShellFolder("Personal") : env_.documentsFolder);
}

void TFormMain::LoadSettings() {
  SettingsStore store(SettingsFilePath());
  // settingsLoaded_ is set even when no file exists. Only a missing file centres the window on the
  // primary screen: a 1920 by 1080 screen puts the 772 by 560 window at (574, 260).
  const bool existed = store.LoadSettings(settings_);
  settingsLoaded_ = true;
  if (!existed) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    move((screen.width() - width()) / 2, (screen.height() - height()) / 2);
  }
}

void TFormMain::RestoreMainPlacement() {
  SettingsStore store(SettingsFilePath());
  RestoreWindowPlacement(store, "Form", this);
}

void TFormMain::ConfigurePages() {
  wizard_.Configure(branding_.Download);
  modePage_->SetAppTitle(title_);
  taskPage_->SetDownload(branding_.Download);
  formatPicker_->SetMerge(branding_.Merge);
  conversionPages_->Merge = branding_.Merge;
  wizard_.SetPageCaptions();
}

bool TFormMain::LoadCodecLibraries() {
  // No loader (tests) counts as success, and libraries loaded earlier are not loaded again.
  if (!env_.loadEngineLibraries) return true;
  if (env_.engineLibrariesLoaded && env_.engineLibrariesLoaded()) return true;
  std::string error;
  // It tries exeDir + "lib" first, then exeDir + "../lib". The log gets whatever text `error`
  // holds after both attempts.
  if (env_.loadEngineLibraries(env_.exeDir + "lib", error)) return true;
  if (env_.loadEngineLibraries(env_.exeDir + "../lib", error)) return true;
  Log(error);
  return false;
}

void TFormMain::ShowFirstPage() {
  OrderTabChain();
  GoToStartPage();
  // Hiding the tab bar leaves the wizard as the only way between pages.
  pageControl_->tabBar()->hide();
}

void TFormMain::OrderTabChain() {
  // The hidden tab strip is no stop (the wizard buttons choose the page).
  pageControl_->tabBar()->setFocusPolicy(Qt::NoFocus);
  // The page's own controls come first, then the bottom bar from left to right, then the
  // caption buttons: each follows the one before, the first the window's last control.
  QWidget* previous = previousInFocusChain();
  for (QWidget* b : std::initializer_list<QWidget*>{
           chrome_.buttonHelp, chrome_.buttonLog, chrome_.buttonBack, chrome_.buttonNext,
           chrome_.buttonExit, chrome_.buttonMin, chrome_.buttonClose}) {
    // setTabOrder chains each button after the one before it, so the seven buttons follow one
    // another from help to close.
    setTabOrder(previous, b);
    previous = b;
  }
}

void TFormMain::OpenFiles(const std::vector<std::string>& files) {
  if (files.empty()) return;
  // The files are recorded before the mode and page change, in the order they were given.
  openedFiles_.insert(openedFiles_.end(), files.begin(), files.end());
  modePage_->ChooseConvert();
  wizard_.ShowTasks();
  taskPage_->DropFiles(files);
}

void TFormMain::OfferToCarryOn() {
  // Download runs are offered only in editions with downloads. A convert run switches to convert
  // mode before the pages take it over.
  std::optional<LeftJournal> left =
      ChooseLeftRun(journalFolder_, branding_.Download, [this](const std::string& l) { Log(l); });
  if (!left) return;
  const bool download = left->Data.Kind == "download";
  if (download) {
    downloadPages_->CarryOn(std::move(*left));
  } else {
    modePage_->ChooseConvert();
    conversionPages_->CarryOn(std::move(*left));
  }
  wizard_.CarryOnRun(download);
}

// ---------------------------------------------------------------------------------------
// The frame's buttons

void TFormMain::ShowWizardPage(WizardPage page, const PageCaptions& c) {
  pageControl_->setCurrentWidget(Tab(page));
  chrome_.labelTitle->setText(q(c.title));
  actionNext_->setText(q(c.next));
  actionNext_->setEnabled(c.nextEnabled);
  // Back always carries the same caption. Only its enabled state comes from the page, and Exit is
  // always enabled.
  actionBack_->setText(q("返回"));
  actionBack_->setEnabled(c.backEnabled);
  actionExit_->setText(q(c.exit));
  actionExit_->setEnabled(true);
}

void TFormMain::CloseFromExit() {
  // Asked from within a close request, the request itself goes on to close.
  if (askingToClose_) {
    closing_ = true;
  } else {
    // From the Exit button or Esc, a close starts here with closing_ set, so closeEvent does not
    // ask again.
    CloseWithoutAsking();
  }
}

QPoint TFormMain::HelpMenuPosition() const {
  const ImageButton* help = chrome_.buttonHelp;
  // The button's position in the window plus the window's position, moved right by the layout's
  // offset and placed just under the button. For example, help at (10, 520) with height 32, the
  // window at (100, 100) and an offset of 0 give (110, 652).
  return QPoint(help->x() + x() + chrome_.Layout().helpMenuOffset,
                help->y() + y() + help->height());
}

void TFormMain::ActionHelp() { helpMenu_->popup(HelpMenuPosition()); }

void TFormMain::ActionLog() {
  // Nothing happens when no log window was given.
  if (!env_.logWindow) return;
  env_.logWindow->show();
  env_.logWindow->raise();
}

void TFormMain::ActionAbout() {
  // Modal, centred on the main window, and built with the skin's left logo and the layout's choice
  // of whether to show it.
  TFormAbout about(branding_, chrome_.leftLogo, chrome_.Layout().aboutShowsLeftImage, this);
  about.move(geometry().center() - QPoint(about.width() / 2, about.height() / 2));
  about.exec();
}

void TFormMain::CloseWithoutAsking() {
  closing_ = true;
  // If the close is refused, closing_ is reset, so a later close asks again.
  if (!close()) closing_ = false;
}

// ---------------------------------------------------------------------------------------
// Window events

void TFormMain::dragEnterEvent(QDragEnterEvent* e) {
  // Only drags that carry URLs are accepted. Others are left unaccepted.
  if (e->mimeData()->hasUrls()) e->acceptProposedAction();
}

void TFormMain::dropEvent(QDropEvent* e) {
  e->acceptProposedAction();
  taskPage_->DropUrls(e->mimeData()->urls());
}

void TFormMain::showEvent(QShowEvent* e) {
  // Both labels are hidden on every show, and the task page's actions are refreshed before the
  // base handler runs.
  chrome_.labelVersion->hide();
  chrome_.labelMoreTools->hide();
  taskPage_->RefreshTaskActions();
  QWidget::showEvent(e);
}

void TFormMain::keyPressEvent(QKeyEvent* e) {
  // Keys no control took. Enter presses the focused push button, else the page's forward
  // button; Esc presses the exit button, which asks as a click does.
  const bool plain = !(e->modifiers() & ~Qt::KeypadModifier);
  if (plain && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
    QWidget* focus = focusWidget();
    if (qobject_cast<ImageButton*>(focus) || qobject_cast<QPushButton*>(focus)) {
      // Both accepted kinds derive from QAbstractButton, so the cast holds.
      static_cast<QAbstractButton*>(focus)->click();
    } else if (actionNext_->isEnabled()) {
      actionNext_->trigger();
    }
    return;
  }
  if (plain && e->key() == Qt::Key_Escape) {
    actionExit_->trigger();
    return;
  }
  QWidget::keyPressEvent(e);
}

void TFormMain::closeEvent(QCloseEvent* e) {
  // A close from outside (the window manager's Alt+F4) asks like the Exit button.
  if (!closing_) {
    // askingToClose_ is set during ActionExit so that CloseFromExit only sets closing_ instead of
    // starting a second close. If the person declines, closing_ stays false and the close is
    // ignored.
    askingToClose_ = true;
    ActionExit();
    askingToClose_ = false;
    if (!closing_) {
      e->ignore();
      return;
    }
  }
  // The work stops before the save. Closed is emitted only after the event is accepted.
  StopWork();
  SaveOnClose();
  e->accept();
  emit Closed();
}

void TFormMain::StopWork() {
  // Nothing of the run reaches the pages any more, no end-of-run action follows, and
  // every job is stopped and waited for. The download side stops its transfers after.
  if (conversionPages_) conversionPages_->Detach();
  // Either run keeps its journal (a download its .part too) to be carried on later.
  if (downloadPages_) downloadPages_->DetachRun();
}

void TFormMain::SaveOnClose() {
  // A start-up that failed before the settings were read must not overwrite them with
  // defaults.
  if (!settingsLoaded_) return;
  try {
    // The window's placement is saved under "Form", and the log window's, when there is one, under
    // "FormLog".
    SettingsStore store(SettingsFilePath());
    store.SaveSettings(settings_);
    SaveWindowPlacement(store, "Form", this);
    if (env_.logWindow) SaveWindowPlacement(store, "FormLog", env_.logWindow);
  } catch (const std::exception& ex) {
    // Said in the log, not in a message box: closing (a signal among the reasons) must
    // not wait for a person.
    if (env_.appendLog) env_.appendLog(ex.what());
    std::cerr << ex.what() << std::endl;
  }
}

void TFormMain::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Without a skin image, the window is filled with the palette's window colour.
  if (chrome_.skin.isNull()) {
    painter.fillRect(rect(), QColor(QRgb(palette::kWindow)));
  } else {
    painter.drawPixmap(0, 0, chrome_.skin);
  }
}

bool TFormMain::eventFilter(QObject* watched, QEvent* event) {
  if (watched == chrome_.labelMoreTools && event->type() == QEvent::MouseButtonRelease) {
    OpenWithShell(branding_.HelpMoreFreeToolsLink);
    // Returning true consumes the release, so the label does nothing more with it.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace app
