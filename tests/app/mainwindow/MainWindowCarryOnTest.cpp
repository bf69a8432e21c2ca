// A conversion run cut short by a real crash (wizconv-cli killed with SIGKILL during the
// second of three files), and the window started afterwards: it asks whether to carry
// on. Yes converts the rest on step 3 and shows the whole run's summary; No clears what
// the run left. Offscreen, the question answered through the message interface; the
// desktop hears of the carried-on run on a private session bus.
#include <gtest/gtest.h>
#include <signal.h>

#include <QLabel>
#include <QTest>
#include <QTreeView>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>

#include "EditionFixture.h"
#include "MediaFiles.h"
#include "SessionBus.h"
#include "StepOneSupport.h"
#include "WidgetLookup.h"
#include "appcore/DesktopNotifier.h"
#include "appcore/RunJournal.h"
#include "core/MainThread.h"
#include "enginebase/LibraryBinding.h"

namespace fs = std::filesystem;
using app::TFormMain;
using app::WizardPage;
using core::MessageAnswer;
using mwtest::Edition;
using mwtest::WaitFor;
using mwtest::child;
using mwtest::text;

namespace {

std::vector<std::string> FilesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

double Duration(const fs::path& file) {
  const auto r = testsupport::RunProcess({"/usr/bin/ffprobe", "-v", "error", "-show_entries",
                                          "format=duration", "-of", "csv=p=0", file.string()});
  return r.exitCode == 0 ? std::atof(r.out.c_str()) : -1;
}

struct EventLoopWaker {
  EventLoopWaker() {
    core::MainThread::SetWaker([] {
      QMetaObject::invokeMethod(
          qApp, [] { core::MainThread::ProcessPending(); }, Qt::QueuedConnection);
    });
  }
  ~EventLoopWaker() { core::MainThread::SetWaker(nullptr); }
};

// Three clips converted to AVI by wizconv-cli, killed (SIGKILL) while the second one
// converts: a journal, f1.avi done, f2's temporary output and f3's empty reservation.
// The second clip is the long one, so that the kill comes while it converts however fast
// the machine is.
struct CrashedRun {
  testsupport::TempDir state, in, out;
  std::string firstBytes;

  bool Crash() {
    std::vector<std::string> argv = {testsupport::ProgramPath("wizconv-cli"), "convert",
                                     "--format", "AVI", "--jobs", "1", "--out", out.str()};
    for (int i = 1; i <= 3; ++i) {
      const fs::path file = in.path() / ("f" + std::to_string(i) + ".mp4");
      fs::copy_file(i == 2 ? Clip(1280, 720, 20) : Clip(640, 480, 8), file);
      argv.push_back(file.string());
    }
    setenv("XDG_STATE_HOME", state.str().c_str(), 1);
    const std::regex secondUnderWay(R"(\[2/3\] f2\.mp4 +([0-9]+)%)");
    bool killed = false;
    testsupport::RunProcess(argv, "", 240, [&](int pid, const testsupport::ProcessResult& soFar) {
      for (std::sregex_iterator it(soFar.err.begin(), soFar.err.end(), secondUnderWay), end;
           !killed && it != end; ++it) {
        if (std::stoi((*it)[1]) < 100) {
          kill(pid, SIGKILL);
          killed = true;
        }
      }
    });
    firstBytes = testsupport::ReadFile(out.path() / "f1.avi");
    return killed && !firstBytes.empty() && JournalCount() == 1;
  }

  std::string JournalFolder() const { return (state.path() / "wizconv").string(); }
  size_t JournalCount() const { return app::FindLeftJournals(JournalFolder(), "convert").size(); }

  static std::string Clip(int width, int height, int seconds) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const std::string d = std::to_string(seconds);
    return testsupport::MediaFile(
        "carry-on-" + size + "-" + d + "s.mp4",
        {"-f", "lavfi", "-i", "testsrc=size=" + size + ":rate=25:duration=" + d, "-f", "lavfi",
         "-i", "sine=frequency=440:duration=" + d, "-c:v", "libx264", "-preset", "ultrafast",
         "-c:a", "aac", "-shortest"});
  }
};

std::unique_ptr<TFormMain> OpenWindow(const Edition& edition, const std::string& journalFolder,
                                      std::vector<std::string>* log,
                                      std::shared_ptr<app::DesktopNotifier> desktop = nullptr) {
  app::MainWindowEnvironment env;
  env.journalFolder = journalFolder;
  env.desktop = std::move(desktop);
  env.appendLog = [log](const std::string& line) { log->push_back(line); };
  env.engineLibrariesLoaded = [] { return engine::EngineLibrariesLoaded(); };
  env.loadEngineLibraries = [](const std::string& folder, std::string& error) {
    if (engine::LoadEngineLibraries(folder)) return true;
    error = engine::LastLoadError();
    return false;
  };
  return edition.Open(env);
}

const char* const kQuestion = "上次的转换没有完成：3 个文件中已完成 1 个。是否继续转换其余的文件？";

}  // namespace

TEST(MainWindowCarryOn, YesConvertsTheRestOnStepThreeAndLeavesTheFirstOutputAlone) {
  CrashedRun crashed;
  ASSERT_TRUE(crashed.Crash());
  const auto firstTime = fs::last_write_time(crashed.out.path() / "f1.avi");

  // The desktop: a session bus of the test's own, with a notification server on it.
  testsupport::PrivateBus bus;
  testsupport::BusListener listener;
  std::shared_ptr<app::DesktopNotifier> desktop;
  if (bus.available()) {
    QDBusConnection listenerBus = QDBusConnection::connectToBus(bus.address(), "listener");
    ASSERT_TRUE(listener.Listen(listenerBus));
    desktop = std::make_shared<app::DesktopNotifier>(
        "org.wizconv.wizconv", "Wizconv", QDBusConnection::connectToBus(bus.address(), "program"));
  }

  EventLoopWaker waker;
  testsupport::ScriptedMessages messages;
  messages.answer(MessageAnswer::Yes);
  Edition edition;
  edition.Set("Download", "False");
  edition.WriteBranding();
  std::vector<std::string> log;
  auto w = OpenWindow(edition, crashed.JournalFolder(), &log, desktop);
  // The question comes once the window shows.
  ASSERT_TRUE(WaitFor([&] { return !messages.shown.empty(); }, 10000));
  EXPECT_EQ(messages.shown[0].text, kQuestion);
  EXPECT_EQ(w->CurrentPage(), WizardPage::Step3);
  // The person turns to another window while the run goes on.
  QWidget elsewhere;
  elsewhere.show();
  elsewhere.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
  EXPECT_FALSE(w->isActiveWindow());

  // The two files left, on the run's list; the summary counts the whole run.
  ASSERT_TRUE(WaitFor([&] { return w->CurrentPage() == WizardPage::Step4; }, 120000));
  EXPECT_EQ(child<QTreeView>(w.get(), "ListViewConverting")->model()->rowCount(), 2);
  EXPECT_EQ(text(w.get(), "LabelFinishTotalFiles"), "3");
  EXPECT_EQ(text(w.get(), "LabelFinishSuccessed"), "3");
  EXPECT_EQ(text(w.get(), "LabelFinishFailed"), "0");
  EXPECT_EQ(messages.shown.size(), 1u);

  EXPECT_EQ(FilesIn(crashed.out.path()), (std::vector<std::string>{"f1.avi", "f2.avi", "f3.avi"}));
  EXPECT_EQ(testsupport::ReadFile(crashed.out.path() / "f1.avi"), crashed.firstBytes);
  EXPECT_EQ(fs::last_write_time(crashed.out.path() / "f1.avi"), firstTime);
  EXPECT_NEAR(Duration(crashed.out.path() / "f2.avi"), 20.0, 0.5);
  EXPECT_NEAR(Duration(crashed.out.path() / "f3.avi"), 8.0, 0.5);
  EXPECT_EQ(crashed.JournalCount(), 0u);
  EXPECT_TRUE(fs::is_empty(crashed.JournalFolder()));
  // What the crash left was removed, each file named in the log.
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& l) {
    return l.rfind("removed what the interrupted run left: ", 0) == 0 &&
           l.find("f2.part-") != std::string::npos;
  }));

  // The window was not the active one: the end of the run is a notification with the
  // whole run's counts, and the taskbar entry showed the progress and then none.
  if (!bus.available()) return;
  ASSERT_TRUE(WaitFor([&] { return !listener.notifications.empty(); }, 5000));
  EXPECT_EQ(listener.notifications.size(), 1u);
  EXPECT_TRUE(listener.notifications[0].summary.endsWith(QString::fromUtf8(" 已完成转换。")))
      << listener.notifications[0].summary.toStdString();
  EXPECT_EQ(listener.notifications[0].body, QString::fromUtf8("总文件：3  成功：3  失败：0"));
  ASSERT_TRUE(WaitFor([&] { return !listener.updates.empty() && !listener.updates.back().visible; },
                      5000));
  ASSERT_GE(listener.updates.size(), 2u);
  EXPECT_TRUE(listener.updates.front().visible);
  for (size_t i = 1; i + 1 < listener.updates.size(); ++i)
    EXPECT_GE(listener.updates[i].progress, listener.updates[i - 1].progress) << i;
  w.reset();
  desktop.reset();
  QDBusConnection::disconnectFromBus("listener");
  QDBusConnection::disconnectFromBus("program");
}

TEST(MainWindowCarryOn, NoClearsWhatTheRunLeftAndStaysOnTheStartPage) {
  CrashedRun crashed;
  ASSERT_TRUE(crashed.Crash());
  // A file a person put beside the outputs under a name the run had reserved is theirs.
  fs::remove(crashed.out.path() / "f3.avi");
  { std::ofstream(crashed.out.path() / "f3.avi") << "a person's own notes"; }

  EventLoopWaker waker;
  testsupport::ScriptedMessages messages;
  messages.answer(MessageAnswer::No);
  Edition edition;
  edition.Set("Download", "False");
  edition.WriteBranding();
  std::vector<std::string> log;
  auto w = OpenWindow(edition, crashed.JournalFolder(), &log);
  ASSERT_TRUE(WaitFor([&] { return !messages.shown.empty(); }, 10000));
  EXPECT_EQ(messages.shown[0].text, kQuestion);
  QTest::qWait(200);
  EXPECT_EQ(w->CurrentPage(), WizardPage::Step1);
  EXPECT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(crashed.JournalCount(), 0u);

  // The finished output and the person's file stay; the temporary output goes.
  EXPECT_EQ(FilesIn(crashed.out.path()), (std::vector<std::string>{"f1.avi", "f3.avi"}));
  EXPECT_EQ(testsupport::ReadFile(crashed.out.path() / "f1.avi"), crashed.firstBytes);
  EXPECT_EQ(testsupport::ReadFile(crashed.out.path() / "f3.avi"), "a person's own notes");

  // Started again, the window has nothing to ask.
  w.reset();
  auto again = OpenWindow(edition, crashed.JournalFolder(), &log);
  QTest::qWait(300);
  EXPECT_EQ(messages.shown.size(), 1u);
}
