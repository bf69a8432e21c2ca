#pragma once
// Step 1 of the wizard: the files to convert. Owns the task list and everything on the
// page: the grid, the prober that adds files on a worker thread, the six row actions with
// their buttons, keys and popup menu, the open dialog and its filter, the filter that
// leaves folders and non-media files out of a drop, and the dialog that lists the files
// that could not be opened.

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <string>
#include <vector>

#include "appcore/AppSettings.h"
#include "appcore/WizardStep.h"
#include "convert/TaskList.h"

class QAction;
class QMenu;
class QWidget;

namespace convert {

class FileGrid;
class TaskProber;

// The open dialog's filter: "description|patterns|..." pairs.
extern const char* const kOpenDialogFilter;
// The filter in the dialog's own form, one entry per pair: "description (patterns)".
QStringList OpenDialogNameFilters(const std::string& filter);
// The paths a drop adds: folders and files without a media extension are left out.
std::vector<std::string> DroppedMediaFiles(const std::vector<std::string>& paths);

class TaskPage : public QObject, public app::WizardStep {
  Q_OBJECT
 public:
  // Builds the controls on the wizard's TabSheetStep1 page; `settings` (the folder the
  // open dialog starts in) must outlive the page.
  TaskPage(QWidget* page, app::AppSettings& settings);
  ~TaskPage() override;

  // With the download branch, Back returns to the mode page and Exit cancels.
  void SetDownload(bool download) { download_ = download; }
  // The support link the failed-files dialog offers.
  void SetSupportLink(const std::string& link) { supportLink_ = link; }
  // Load errors and the like, for the log window.
  std::function<void(const std::string&)> OnLog;

  app::PageCaptions Captions() const override;
  void Enter() override { RefreshTaskActions(); }
  // The file list has the keyboard.
  bool FocusEntryControl() override;
  std::string TryGoOn() override;
  void Clear() override { ClearTasks(); }

  // Adding probes the files on a worker thread: the rows appear one by one in the given
  // order, and the files that could not be opened are listed in one dialog once the whole
  // list is probed. Nothing for an empty list.
  void AddFiles(const std::vector<std::string>& paths);
  // Dropped (or handed over) files: folders and files without a media extension are
  // left out.
  void DropFiles(const std::vector<std::string>& paths);
  // A drop on the window: its local files go to DropFiles, other addresses are left out.
  void DropUrls(const QList<QUrl>& urls);
  // True while added files are still being probed.
  bool AddingFiles() const;
  int TaskCount() const { return tasks_.Count(); }
  const TaskList& Tasks() const { return tasks_; }
  // Removes every row and forgets the files still waiting to be probed.
  void ClearTasks();
  FileGrid* Grid() const { return grid_; }

  // The six row actions; they act on the grid, so they are offered on its page only.
  void ActionAdd();
  void ActionDelete();
  void ActionClear();
  void ActionMoveUp();
  void ActionMoveDown();
  void ActionPlay();
  // Brings the actions' enabled states up to date with the page and the selection.
  void RefreshTaskActions();

 private:
  bool OnItsPage() const;
  void FinishAddBatch();
  void UpdateAddingCursor();

  QWidget* page_;
  app::AppSettings& settings_;
  TaskList tasks_;
  bool download_ = false;
  std::string supportLink_;
  FileGrid* grid_ = nullptr;
  TaskProber* prober_ = nullptr;
  QMenu* popupMenu_ = nullptr;
  bool addingCursor_ = false;
  QAction* actionAdd_ = nullptr;
  QAction* actionDelete_ = nullptr;
  QAction* actionClear_ = nullptr;
  QAction* actionMoveUp_ = nullptr;
  QAction* actionMoveDown_ = nullptr;
  QAction* actionPlay_ = nullptr;
};

}  // namespace convert
