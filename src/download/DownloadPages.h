#pragma once
// Step 5 (the addresses to download, the quality group, the download folder), step 6
// (the run's progress: the download list and the status group) and step 7 (the summary
// and the button that hands the saved files to the conversion pages) of the wizard, over
// the address list, the quality preference and the download run. The wizard flow reaches
// the three pages as WizardSteps: step 5 takes the settings when it shows and reads them
// back on Next, step 6 starts the run when it shows and stops it after the person
// confirmed it. The pages' signals tell the wizard where to go. Everything here runs on
// the main thread.

#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "appcore/AppSettings.h"
#include "appcore/RunJournal.h"
#include "appcore/RunListModel.h"
#include "appcore/WizardStep.h"
#include "download/AddressList.h"
#include "download/DownloadRun.h"
#include "download/QualityPreference.h"

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTreeView;
class QWidget;

namespace download {

class DownloadPages : public QObject {
  Q_OBJECT
 public:
  // Builds the controls on the wizard's TabSheetStep5, 6 and 7 pages; `settings` (the
  // download folder, the quality mode and order) must outlive this.
  DownloadPages(QWidget* step5Page, QWidget* step6Page, QWidget* step7Page,
                app::AppSettings& settings, DownloadRunOptions options);
  ~DownloadPages() override;

  // The application title: the "%s" of the summary texts and the caption of the boxes.
  void SetAppTitle(const std::string& title);

  // The three pages as the wizard sees them.
  app::WizardStep& AddressStep();
  app::WizardStep& RunStep();
  app::WizardStep& SummaryStep();

  // Showing step 5: the folder box and the quality group take the settings.
  void EnterStep5();
  // Next on step 5: the folder (with a trailing separator) and the mode are read back
  // into the settings.
  void ReadDownloadSettings();
  int AddressCount() const { return addresses_.Count(); }
  // The folder box is not empty and its folder exists or has been made.
  bool DownloadFolderAvailable();
  // Starts the run over the listed addresses into the settings' folder.
  void StartDownloadRun();
  // The next entry to step 6 carries on this run that did not end (what it left already
  // cleared, its .part kept) instead of starting one over the address list.
  void CarryOn(app::LeftJournal left) { carryOn_ = std::move(left); }
  // Exit (Yes) on step 6: the run ends with its summary.
  void CancelRun();
  // The window closes during the run: its journal and .part stay to be carried on.
  void DetachRun() { run_.Detach(); }
  bool IsRunning() const { return run_.Running(); }
  // Finish on step 7, Back or Exit on step 5.
  void ClearAddressList();

  // ---- the actions of step 5 ----
  void Paste();
  void RemoveSelected();
  void Empty();
  void SelectFolder();
  // The convert button of step 7.
  void ConvertDownloaded();

  AddressList& Addresses() { return addresses_; }
  DownloadRun& Run() { return run_; }
  QualityPreference& Quality() { return quality_; }
  app::RunListModel* ListModel() const { return model_; }
  bool ClipboardHasText() const { return clipboardHasText_; }

  // Asks about a refused pasted line: true for OK. Empty: an OK/Cancel message box.
  std::function<bool(const std::string& text)> AskRefusal;
  // Chooses the download folder; empty: the folder dialog.
  std::function<bool(std::string& folder)> ChooseFolder;
  // Opens an address or the folder; empty: the desktop's default program.
  std::function<void(const std::string& target)> Open;
  // Log lines of the run, for the log window.
  std::function<void(const std::string&)> OnLog;

 signals:
  // The run is over: the wizard shows step 7 and brings its buttons up to date.
  void ShowSummaryPage();
  // How far the run is (0 to 1), whenever its labels change while it runs.
  void RunProgress(double fraction);
  // The convert button with saved files: the wizard shows step 1 and adds them.
  void ConvertFiles(const std::vector<std::string>& files);

 private:
  // The settings key ExtractorProgram, when the user has set it, names the extractor.
  void TakeExtractorSetting();
  class AddressPage;
  class RunPage;
  class SummaryPage;
  void BuildStep5(QWidget* page);
  void BuildStep6(QWidget* page);
  void BuildStep7(QWidget* page);
  void RefreshAddressList();
  void RefreshActions();
  void RefreshQualityLabel();
  void RefreshLabels();
  void ClipboardChanged();
  void ConfigureQuality();
  void ShowSummary();
  QLabel* Label(QWidget* page, const char* name, const char* text, int x, int y, int w);

  app::AppSettings& settings_;
  AddressList addresses_;
  QualityPreference quality_;
  DownloadRun run_;
  std::string appTitle_;
  bool clipboardHasText_ = false;
  std::optional<app::LeftJournal> carryOn_;
  std::unique_ptr<AddressPage> addressStep_;
  std::unique_ptr<RunPage> runStep_;
  std::unique_ptr<SummaryPage> summaryStep_;

  QListWidget* listInput_ = nullptr;
  QAction* actionPaste_ = nullptr;
  QAction* actionRemove_ = nullptr;
  QAction* actionEmpty_ = nullptr;
  QAction* actionSelect_ = nullptr;
  QLineEdit* editOutput_ = nullptr;
  QCheckBox* checkQuality_ = nullptr;
  QPushButton* buttonQualityConfig_ = nullptr;
  QLabel* labelQuality_ = nullptr;

  app::RunListModel* model_ = nullptr;
  QTreeView* listDownload_ = nullptr;
  QLabel* labelCurrentFile_ = nullptr;
  QLabel* labelStatus_ = nullptr;
  QLabel* labelSpeed_ = nullptr;
  QLabel* labelElapsed_ = nullptr;
  QLabel* labelTimeLeft_ = nullptr;
  QLabel* labelQualityNow_ = nullptr;
  QProgressBar* progressBar_ = nullptr;
  QLabel* labelProgress_ = nullptr;

  QLabel* labelFinished1_ = nullptr;
  QLabel* labelFinished2_ = nullptr;
  QLabel* labelTotal_ = nullptr;
  QLabel* labelSucceeded_ = nullptr;
  QLabel* labelFailed_ = nullptr;
  QLabel* labelOpenFolder_ = nullptr;
  QPushButton* buttonConvert_ = nullptr;
};

}  // namespace download
