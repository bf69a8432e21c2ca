#pragma once
// The main window: a fixed-size, borderless, skinned frame around the wizard's pages. It
// holds the skin, the caption buttons, the dragging, the help, log and wizard buttons,
// the start-up and the close steps, and a stack of page objects; each page's controls
// and logic are the page object's. Its creation runs the program's start-up (branding,
// settings, libraries, first page); closing it stops the work, saves the settings and
// ends the program.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/mainwindow/WindowChrome.h"
#include "app/mainwindow/WizardPages.h"
#include "app/wizard/WizardFlow.h"
#include "appcore/AppSettings.h"
#include "appcore/Branding.h"

class QAction;
class QLabel;
class QMenu;
class QTabWidget;

namespace convert {
class ConversionPages;
class FormatPicker;
class TaskPage;
}
namespace download {
class DownloadPages;
}
namespace engine {
class TFFEncoder;
}
namespace script {
class TJavaScript;
}

namespace app {

class DesktopNotifier;
class ModePage;

// What the start-up takes from outside the window. The program fills it from the
// system; tests give their own folders.
struct MainWindowEnvironment {
  std::string exeDir;         // the executable's folder, with a trailing separator
  std::string appDataFolder;  // per-user application data; empty: the system's
  std::string documentsFolder;
  // Appends one line to the log window.
  std::function<void(const std::string&)> appendLog;
  // The log window: shown by the log action, its placement saved at close.
  QPointer<QWidget> logWindow;
  // Codec libraries: whether they are loaded, and loading them from a folder (false and
  // the loader's error text on failure).
  std::function<bool()> engineLibrariesLoaded;
  std::function<bool(const std::string& folder, std::string& error)> loadEngineLibraries;
  // Where the runs keep their journals; empty: the user's state folder.
  std::string journalFolder;
  // Tells the desktop about the runs; null: over the session bus.
  std::shared_ptr<DesktopNotifier> desktop;
};

class TFormMain : public QWidget {
  Q_OBJECT
 public:
  explicit TFormMain(MainWindowEnvironment env, QWidget* parent = nullptr);
  ~TFormMain() override;

  const BrandingConfig& Branding() const { return branding_; }
  AppSettings& Settings() { return settings_; }
  const std::string& Title() const { return title_; }
  const std::string& SettingsFolder() const { return settingsFolder_; }
  std::string SettingsFilePath() const;
  // The error that stopped the start-up, empty when it ran through.
  const std::string& StartupError() const { return startupError_; }
  bool SettingsLoaded() const { return settingsLoaded_; }

  // Files handed over at start ("wizconv FILE...", a file manager's "Open with"): shows
  // step 1 and adds them as if they had been dropped on the window. Nothing for an empty
  // list.
  void OpenFiles(const std::vector<std::string>& files);
  // What OpenFiles was given, in order.
  const std::vector<std::string>& OpenedFiles() const { return openedFiles_; }

  // The page objects. The download pages are null before the start-up has read the
  // settings.
  ModePage& Mode() { return *modePage_; }
  convert::TaskPage& TaskPage() { return *taskPage_; }
  convert::FormatPicker* FormatPicker() const { return formatPicker_; }
  convert::ConversionPages* ConversionPages() const { return conversionPages_; }
  download::DownloadPages* DownloadPagesOf() const { return downloadPages_; }

  WizardPage CurrentPage() const { return wizard_.Page(); }
  void GoToStartPage() { wizard_.GoToStartPage(); }
  WizardFlow& Wizard() { return wizard_; }

  // Where the help menu pops up, in screen coordinates.
  QPoint HelpMenuPosition() const;
  QMenu* HelpMenu() const { return helpMenu_; }
  // The encoder component that runs the conversions.
  engine::TFFEncoder& Encoder() { return *encoder_; }
  // The script host that runs the link-extraction script; nothing before start-up made it.
  script::TJavaScript* ScriptHost() const { return scriptHost_.get(); }
  // Every text a script hands to Host.Echo or Host.Alert (the link parser reads them).
  std::function<void(const QString&)> OnScriptText;

  // Runs that did not end (a crash, a kill, the end of the session) are offered once the
  // window shows, newest first: Yes carries one on, on its run page; No clears what it
  // left and asks about the next. A download run only in an edition with downloads.
  void OfferToCarryOn();
  const std::string& JournalFolder() const { return journalFolder_; }

  // Titles of the reduced editions, which hide the version, more-tools, help and log
  // controls. Empty unless an edition needs it.
  static std::vector<std::string>& ReducedEditionTitles();

 signals:
  // The window has closed: the program ends.
  void Closed();

 public slots:
  void ActionNext() { wizard_.Next(); }
  void ActionBack() { wizard_.Back(); }
  void ActionExit() { wizard_.Exit(); }
  void ActionHelp();
  void ActionLog();
  void ActionAbout();
  // Closes without asking (the session ends): the settings are saved as on any close.
  void CloseWithoutAsking();

 protected:
  void showEvent(QShowEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dropEvent(QDropEvent* e) override;

 private:
  void CreateControls();
  void CreateActions();
  void CreatePages();
  // The download pages need the edition's service and the loaded settings.
  void CreateDownloadPages();
  QWidget* Tab(WizardPage page) const;
  void Log(const std::string& line) const;

  // The start-up steps, in order.
  void RunStartup();
  void ApplyBranding();
  void LoadSkinImages();
  void HideReducedEditionControls();
  void PrepareSettingsFolder();
  void SetSettingDefaults();
  void LoadSettings();
  void RestoreMainPlacement();
  // The edition's flags and title reach the pages; the current page's captions show.
  void ConfigurePages();
  bool LoadCodecLibraries();
  void ShowFirstPage();
  // Tab goes through the page's controls, then the bottom bar, then the caption buttons.
  void OrderTabChain();

  // The wizard shows a page: its tab, the title line and the wizard buttons.
  void ShowWizardPage(WizardPage page, const PageCaptions& captions);
  void CloseFromExit();
  // The close query: the work stops before anything is saved.
  void StopWork();
  void SaveOnClose();

  MainWindowEnvironment env_;
  BrandingConfig branding_;
  AppSettings settings_;
  std::string title_;
  std::string settingsFolder_;
  std::string startupError_;
  bool settingsLoaded_ = false;
  bool closing_ = false;
  bool askingToClose_ = false;

  WindowChrome chrome_;
  QAction* actionBack_ = nullptr;
  QAction* actionNext_ = nullptr;
  QAction* actionExit_ = nullptr;
  QMenu* helpMenu_ = nullptr;
  QTabWidget* pageControl_ = nullptr;

  WizardFlow wizard_;
  ModePage* modePage_ = nullptr;
  convert::TaskPage* taskPage_ = nullptr;
  convert::FormatPicker* formatPicker_ = nullptr;
  std::unique_ptr<engine::TFFEncoder> encoder_;
  convert::ConversionPages* conversionPages_ = nullptr;
  download::DownloadPages* downloadPages_ = nullptr;
  std::unique_ptr<script::TJavaScript> scriptHost_;
  std::shared_ptr<DesktopNotifier> desktop_;
  std::string journalFolder_;

  std::vector<std::string> openedFiles_;
};

}  // namespace app
