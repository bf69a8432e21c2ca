// Step 1's page on its own, without the main window: the open dialog's filter, what a
// drop adds, and which row actions are offered on which page with which rows.
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTabWidget>
#include <QUrl>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "MediaFiles.h"
#include "TestSupport.h"
#include "convert/FileGrid.h"
#include "convert/TaskPage.h"
#include "core/MainThread.h"
#include "enginebase/LibraryBinding.h"

namespace fs = std::filesystem;

namespace convert {
namespace {

TEST(TaskPageFilter, EachPairOfTheFilterTextBecomesOneDialogEntry) {
  struct Case {
    const char* filter;
    QStringList entries;
  };
  const Case cases[] = {
      {"视频|*.MP4;*.MKV;|所有文件|*.*", {"视频 (*.MP4 *.MKV)", "所有文件 (*.*)"}},
      // Empty patterns between separators are dropped; a description without patterns
      // (the odd last part) is no entry.
      {"a|*.x;;*.y|b", {"a (*.x *.y)"}},
      {"", {}},
      {"only a description", {}},
      {"none|", {"none ()"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OpenDialogNameFilters(c.filter), c.entries) << c.filter;
  }
  const QStringList real = OpenDialogNameFilters(kOpenDialogFilter);
  ASSERT_EQ(real.size(), 4);
  EXPECT_TRUE(real[0].startsWith(QString::fromUtf8("所有支持格式 (*.AVI *.AVM ")));
  EXPECT_TRUE(real[0].endsWith("*.AC3 *.DTS)"));
  EXPECT_EQ(real[3], QString::fromUtf8("所有文件 (*.*)"));
}

TEST(TaskPageFilter, ADropKeepsMediaFilesInOrderAndLeavesFoldersAndOtherFilesOut) {
  testsupport::TempDir dir;
  const fs::path folder = dir.path() / "holiday.mp4";  // a folder named like a video
  fs::create_directories(folder);
  const std::string video = dir.write("a.MKV", "x").string();
  const std::string text = dir.write("notes.txt", "x").string();
  const std::string noExtension = dir.write("README", "x").string();
  const std::string audio = dir.write("b.mp3", "x").string();
  // A missing file with a media name is kept: probing reports it as not added.
  const std::string gone = (dir.path() / "gone.avi").string();
  EXPECT_EQ(DroppedMediaFiles({video, folder.string(), text, noExtension, audio, gone}),
            (std::vector<std::string>{video, audio, gone}));
  EXPECT_TRUE(DroppedMediaFiles({}).empty());
}

bool WaitFor(const std::function<bool()>& done, int timeoutMs = 20000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    core::MainThread::ProcessPending();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The page on the first tab of a tab widget, as the wizard holds it.
class TaskPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(engine::LoadEngineLibraries("lib")) << engine::LastLoadError();
    tabs_.resize(553, 460);
    page_ = new QWidget;
    tabs_.addTab(page_, "step 1");
    other_ = new QWidget;
    tabs_.addTab(other_, "step 2");
    tasks_ = new TaskPage(page_, settings_);
  }
  // Enabled states of the six actions, in button order.
  std::vector<bool> Enabled() {
    tasks_->RefreshTaskActions();
    std::vector<bool> states;
    for (const char* name :
         {"ActionAdd", "ActionDelete", "ActionClear", "ActionMoveUp", "ActionMoveDown", "ActionPlay"})
      states.push_back(page_->findChild<QAction*>(name)->isEnabled());
    return states;
  }
  app::AppSettings settings_;
  QTabWidget tabs_;
  QWidget* page_ = nullptr;
  QWidget* other_ = nullptr;
  TaskPage* tasks_ = nullptr;
};

TEST_F(TaskPageTest, TheRowActionsFollowThePageTheRowsAndTheSelection) {
  //                  add    delete clear  up     down   play
  EXPECT_EQ(Enabled(), (std::vector<bool>{true, false, false, false, false, false}));
  EXPECT_EQ(tasks_->TryGoOn(), "请添加你要转换的视频文件");

  tasks_->AddFiles({testsupport::Media("av.mp4"), testsupport::Media("audio.mp3")});
  ASSERT_TRUE(WaitFor([&] { return !tasks_->AddingFiles(); }));
  ASSERT_EQ(tasks_->TaskCount(), 2);
  EXPECT_EQ(tasks_->TryGoOn(), "");

  tasks_->Grid()->SelectRow(0);
  EXPECT_EQ(Enabled(), (std::vector<bool>{true, true, true, false, true, true}));
  tasks_->Grid()->SelectRow(1);
  EXPECT_EQ(Enabled(), (std::vector<bool>{true, true, true, true, false, true}));

  // Another page in front: nothing is offered, and the actions do nothing.
  tabs_.setCurrentWidget(other_);
  EXPECT_EQ(Enabled(), std::vector<bool>(6, false));
  tasks_->ActionDelete();
  tasks_->ActionClear();
  EXPECT_EQ(tasks_->TaskCount(), 2);

  tabs_.setCurrentWidget(page_);
  tasks_->ActionMoveUp();
  EXPECT_EQ(fs::path(tasks_->Tasks().Row(0).Facts.Path).filename(), "audio.mp3");
  // The wizard's Clear empties the list.
  tasks_->Clear();
  EXPECT_EQ(tasks_->TaskCount(), 0);
  EXPECT_EQ(Enabled(), (std::vector<bool>{true, false, false, false, false, false}));
}

TEST_F(TaskPageTest, ADropOnTheWindowTakesOnlyItsLocalFiles) {
  const std::string video = testsupport::Media("av.mp4");
  tasks_->DropUrls({QUrl("https://example.com/video.mp4"),
                    QUrl::fromLocalFile(QString::fromStdString(video)), QUrl("ftp://host/b.mp3")});
  ASSERT_TRUE(WaitFor([&] { return !tasks_->AddingFiles(); }));
  ASSERT_EQ(tasks_->TaskCount(), 1);
  EXPECT_EQ(fs::path(tasks_->Tasks().Row(0).Facts.Path), fs::path(video));
}

TEST_F(TaskPageTest, TheCaptionsFollowTheEdition) {
  EXPECT_EQ(tasks_->Captions().exit, "退出");
  EXPECT_FALSE(tasks_->Captions().backEnabled);
  tasks_->SetDownload(true);
  EXPECT_EQ(tasks_->Captions().exit, "取消");
  EXPECT_TRUE(tasks_->Captions().backEnabled);
  EXPECT_EQ(tasks_->Captions().title, "选择要转换的文件。使用“上移”和“下移”更改顺序。");
}

}  // namespace
}  // namespace convert
