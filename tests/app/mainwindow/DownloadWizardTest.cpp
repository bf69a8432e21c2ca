// The download branch of the wizard in the real main window, against the stand-in
// service on loopback: the mode page, steps 5 to 7, their captions and transitions.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "../../download/StandInService.h"
#include "EditionFixture.h"
#include "StepOneSupport.h"
#include "WidgetLookup.h"
#include "appcore/RunJournal.h"
#include "core/MainThread.h"
#include "download/DownloadPages.h"
#include "download/DownloadRun.h"

using app::TFormMain;
using app::WizardPage;
using core::MessageAnswer;
using mwtest::child;
using mwtest::click;
using mwtest::text;

namespace {

// Serves worker calls and Qt events until the page is reached; returns false after 60 seconds.
bool waitForPage(TFormMain& w, WizardPage page) {
  return core::MainThread::WaitWhileServing(
      [&] {
        QApplication::processEvents();
        return w.CurrentPage() == page;
      },
      std::chrono::seconds(60));
}

struct DownloadEdition {
  explicit DownloadEdition(standin::Service& s) {
    edition.Set("ServiceDomain", s.Domain());
    edition.WriteBranding();
    window = edition.Open();
    window->show();
  }
  // Pastes the way a user would, through the clipboard and the paste button.
  void paste(const std::string& text) {
    QApplication::clipboard()->setText(QString::fromStdString(text));
    click(window.get(), "ButtonURLPaste");
  }
  mwtest::Edition edition;
  std::unique_ptr<TFormMain> window;
};

// Built on first use and shared by every test here.
const std::string& clip() {
  static const std::string bytes = standin::Clip("clip.mp4");
  return bytes;
}

}  // namespace

TEST(DownloadWizard, FromTheModePageThroughTheRunToTheConversionPage) {
  // The test thread serves the calls the download workers make to the main thread.
  core::MainThread::SetCurrentAsMain();
  testsupport::ScriptedMessages messages;
  standin::Service s;
  for (const char* id : {"1", "2", "3"}) s.Add({id, std::string("Clip ") + id, {{18, clip()}}});
  DownloadEdition e(s);
  TFormMain& w = *e.window;
  // With downloading enabled, the mode page comes first.
  ASSERT_EQ(w.CurrentPage(), WizardPage::Mode);
  click(&w, "ButtonNext");
  ASSERT_EQ(w.CurrentPage(), WizardPage::Step5);
  EXPECT_EQ(text(&w, "LabelTitle"), "从您的浏览器地址栏复制一个YouTube链接，粘贴到此处");
  EXPECT_EQ(text(&w, "ButtonNext"), "下载");
  EXPECT_EQ(text(&w, "ButtonExit"), "取消");
  EXPECT_TRUE(child(&w, "ButtonBack")->isEnabled());
  EXPECT_EQ(text(&w, "LabelYouTubeQuality"),
            "Prefer: [HQ18] > [HQ35] > [HQ22] > [HQ6] > [HQ13] > [HQ17] > [HQ34] > [HQ37]");

  // Next with an empty list asks for addresses and stays; the folder is stored already.
  testsupport::TempDir out;
  child<QLineEdit>(&w, "EditURLOutput")->setText(QString::fromStdString(out.str()));
  click(&w, "ButtonNext");
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].text, "请复制并粘贴你要下载的YouTube视频链接。");
  EXPECT_EQ(w.CurrentPage(), WizardPage::Step5);
  EXPECT_EQ(w.Settings().OutputURLDir, out.str() + "/");

  // One address per line; all three become entries of the list.
  e.paste(s.WatchUrl("1") + "\n" + s.WatchUrl("2") + "\n" + s.WatchUrl("3"));
  click(&w, "ButtonNext");
  ASSERT_EQ(w.CurrentPage(), WizardPage::Step6);
  EXPECT_EQ(text(&w, "LabelTitle"), "下载信息。");
  // Next and Back stay disabled while the run is under way.
  EXPECT_FALSE(child(&w, "ButtonNext")->isEnabled());
  EXPECT_FALSE(child(&w, "ButtonBack")->isEnabled());
  ASSERT_TRUE(waitForPage(w, WizardPage::Step7));
  EXPECT_EQ(text(&w, "LabelTitle"), "下载完成。");
  EXPECT_EQ(text(&w, "ButtonNext"), "完成");
  EXPECT_EQ(text(&w, "ButtonExit"), "退出");
  EXPECT_EQ(text(&w, "LabelURLTotalFiles"), "3");
  EXPECT_EQ(text(&w, "LabelURLSucedded"), "3");
  EXPECT_EQ(text(&w, "LabelURLFailed"), "0");
  // The run empties the address list.
  EXPECT_EQ(child<QListWidget>(&w, "ListViewInputURL")->count(), 0);

  // Step 1 probes the files it gets, which needs the codecs loaded.
  mwtest::LoadCodecs();
  click(&w, "ButtonConvertDownloaded");
  EXPECT_EQ(w.CurrentPage(), WizardPage::Step1);
  // The files come in the pasted order, each named by its video's title.
  EXPECT_EQ(w.OpenedFiles(),
            (std::vector<std::string>{out.str() + "/Clip 1.mp4", out.str() + "/Clip 2.mp4",
                                      out.str() + "/Clip 3.mp4"}));
  // They arrive in step 1's task list as if dropped, probed like any other file.
  ASSERT_TRUE(mwtest::WaitFor([&] { return !w.TaskPage().AddingFiles(); }));
  EXPECT_EQ(w.TaskPage().TaskCount(), 3);
  // Still only the first message: the whole path ran without another question.
  EXPECT_EQ(messages.shown.size(), 1u);
}

TEST(DownloadWizard, ExitOnTheProgressPageCancelsTheRunIntoTheSummary) {
  core::MainThread::SetCurrentAsMain();
  testsupport::ScriptedMessages messages;
  standin::Service s;
  s.Add({"1", "One", {{18, clip()}}});
  standin::Video slow{"2", "Two", {{18, clip()}}};
  // The 30-second stall keeps the run waiting on the second video when Exit is clicked.
  slow.stallBeforeBodyMs = 30000;
  s.Add(slow);
  s.Add({"3", "Three", {{18, clip()}}});
  DownloadEdition e(s);
  TFormMain& w = *e.window;
  click(&w, "ButtonNext");
  testsupport::TempDir out;
  child<QLineEdit>(&w, "EditURLOutput")->setText(QString::fromStdString(out.str()));
  e.paste(s.WatchUrl("1") + "\n" + s.WatchUrl("2") + "\n" + s.WatchUrl("3"));
  click(&w, "ButtonNext");
  ASSERT_EQ(w.CurrentPage(), WizardPage::Step6);
  // Wait until the second video is being asked for.
  ASSERT_TRUE(core::MainThread::WaitWhileServing(
      [&] {
        QApplication::processEvents();
        // A second format request means the first video is done and the second has been asked for.
        return s.VideoItags().size() == 2;
      },
      std::chrono::seconds(30)));
  // No keeps the run going.
  messages.answer(MessageAnswer::No);
  click(&w, "ButtonExit");
  EXPECT_EQ(messages.shown.back().text, "你真的要取消下载？");
  EXPECT_EQ(w.CurrentPage(), WizardPage::Step6);
  messages.answer(MessageAnswer::Yes);
  const auto asked = std::chrono::steady_clock::now();
  click(&w, "ButtonExit");
  ASSERT_TRUE(waitForPage(w, WizardPage::Step7));
  const auto took =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
  std::printf("[ figure ] Exit (Yes) on step 6 to the summary: %lld ms\n",
              static_cast<long long>(took.count()));
  // Although the server stalls for 30 seconds, cancelling reaches the summary within two seconds,
  // so the cancel does not wait for the server.
  EXPECT_LT(took.count(), 2000);
  EXPECT_EQ(text(&w, "LabelURLTotalFiles"), "3");
  EXPECT_EQ(text(&w, "LabelURLSucedded"), "1");
  // The entry the exit cut off and the one never reached did not fail.
  EXPECT_EQ(text(&w, "LabelURLFailed"), "0");

  // Finish goes back to the mode page with empty lists.
  click(&w, "ButtonNext");
  EXPECT_EQ(w.CurrentPage(), WizardPage::Mode);
  EXPECT_EQ(w.DownloadPagesOf()->ListModel()->rowCount(), 0);
}

TEST(DownloadWizard, BackAndExitOnStepFiveEmptyTheListAfterAsking) {
  core::MainThread::SetCurrentAsMain();
  testsupport::ScriptedMessages messages;
  standin::Service s;
  DownloadEdition e(s);
  TFormMain& w = *e.window;
  const struct {
    const char* button;
    const char* question;
  } cases[] = {{"ButtonBack", "您确定要取消并返回？"}, {"ButtonExit", "您确定要取消？"}};
  // Yes leads back to the mode page, so each case starts again with Next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    click(&w, "ButtonNext");
    ASSERT_EQ(w.CurrentPage(), WizardPage::Step5);
    // An id the service does not know is enough, since only the list is checked.
    e.paste(s.WatchUrl("x"));
    auto* list = child<QListWidget>(&w, "ListViewInputURL");
    ASSERT_EQ(list->count(), 1);
    messages.answer(MessageAnswer::No);
    click(&w, c.button);
    EXPECT_EQ(messages.shown.back().text, c.question);
    EXPECT_EQ(w.CurrentPage(), WizardPage::Step5);
    EXPECT_EQ(list->count(), 1);
    messages.answer(MessageAnswer::Yes);
    click(&w, c.button);
    EXPECT_EQ(w.CurrentPage(), WizardPage::Mode);
    EXPECT_EQ(list->count(), 0);
  }
}

// A page of another site, read by the real yt-dlp: its address pasted on step 5, the run,
// the summary, and the saved file converted from step 7 through steps 1 to 4.
TEST(DownloadWizard, AVideoPageOfAnotherSiteIsDownloadedAndConverted) {
  core::MainThread::SetCurrentAsMain();
  // The test needs the real extractor program, so it is skipped when that program is missing.
  if (download::FindExtractorProgram("yt-dlp").empty()) {
    GTEST_SKIP() << "yt-dlp is not installed (scripts/install-deps)";
  }
  testsupport::ScriptedMessages messages;
  testsupport::TempDir site;
  // Makes a two-second H.264 video with AAC sound that the page will point to.
  const std::string make = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=640x360:rate=10"
                           ":duration=2 -f lavfi -i sine=duration=2 -c:v libx264 -preset "
                           "ultrafast -c:a aac -shortest '" + site.str() + "/clip.mp4'";
  ASSERT_EQ(std::system(make.c_str()), 0);
  site.write("page.html",
             "<html><head><title>A clip elsewhere</title></head><body><video controls>"
             "<source src=\"clip.mp4\" type=\"video/mp4\" res=\"360\" label=\"360p\">"
             "</video></body></html>");
  httplib::Server server;
  server.set_mount_point("/", site.str());
  // Listens on loopback on any free port, in a thread of its own. The Stop guard stops and joins
  // that thread even when an ASSERT leaves the test early.
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  struct Stop {
    httplib::Server& s;
    std::thread& t;
    ~Stop() {
      s.stop();
      t.join();
    }
  } stop{server, serving};
  const std::string page = "http://127.0.0.1:" + std::to_string(port) + "/page.html";

  standin::Service s;  // the edition's own service, not asked here
  DownloadEdition e(s);
  TFormMain& w = *e.window;
  click(&w, "ButtonNext");
  ASSERT_EQ(w.CurrentPage(), WizardPage::Step5);
  testsupport::TempDir out;
  child<QLineEdit>(&w, "EditURLOutput")->setText(QString::fromStdString(out.str()));
  e.paste(page);
  ASSERT_EQ(child<QListWidget>(&w, "ListViewInputURL")->count(), 1);
  EXPECT_TRUE(messages.shown.empty());
  click(&w, "ButtonNext");
  ASSERT_EQ(w.CurrentPage(), WizardPage::Step6);
  ASSERT_TRUE(waitForPage(w, WizardPage::Step7));
  EXPECT_EQ(text(&w, "LabelURLTotalFiles"), "1");
  EXPECT_EQ(text(&w, "LabelURLSucedded"), "1");
  EXPECT_TRUE(s.Requests().empty());

  mwtest::LoadCodecs();
  click(&w, "ButtonConvertDownloaded");
  ASSERT_EQ(w.CurrentPage(), WizardPage::Step1);
  ASSERT_EQ(w.OpenedFiles().size(), 1u);
  const std::string saved = w.OpenedFiles()[0];
  EXPECT_EQ(std::filesystem::path(saved).parent_path(), out.path());
  EXPECT_EQ(std::filesystem::path(saved).extension(), ".mp4");
  ASSERT_TRUE(mwtest::WaitFor([&] { return !w.TaskPage().AddingFiles(); }));
  ASSERT_EQ(w.TaskPage().TaskCount(), 1);
  click(&w, "ButtonNext");
  ASSERT_EQ(w.CurrentPage(), WizardPage::Step2);
  // The conversion writes into a subfolder of the download folder.
  const std::filesystem::path converted = out.path() / "mp3";
  child<QLineEdit>(&w, "EditOutputDir")->setText(QString::fromStdString(converted.string()));
  click(&w, "ButtonToFormatAudio");
  click(&w, "ButtonFormatMP3");
  click(&w, "ButtonNext");
  ASSERT_EQ(w.CurrentPage(), WizardPage::Step3);
  // Conversion takes longer than the other waits, so this one is given more time.
  ASSERT_TRUE(mwtest::WaitFor([&] { return w.CurrentPage() == WizardPage::Step4; }, 60000));
  EXPECT_EQ(text(&w, "LabelFinishSuccessed"), "1");
  // The MP3 keeps the saved file's stem.
  const std::string mp3 = (converted / std::filesystem::path(saved).stem()).string() + ".mp3";
  EXPECT_TRUE(std::filesystem::exists(mp3)) << mp3;
  EXPECT_TRUE(messages.shown.empty());
}

// A download run of wizconv-cli killed (SIGKILL) while its second video waits for the
// server: the window started afterwards asks, and Yes downloads what was left on step 6;
// the summary on step 7 counts the whole run, and the first video is not fetched again.
TEST(DownloadWizard, ARunLeftByACrashIsCarriedOnAfterTheQuestion) {
  core::MainThread::SetCurrentAsMain();
  standin::Service s;
  s.Add({"1", "Clip 1", {{18, clip()}}});
  standin::Video slow{"2", "Clip 2", {{18, clip()}}};
  // The four-second stall keeps the second request open while the process is killed.
  slow.stallBeforeBodyMs = 4000;
  s.Add(slow);
  testsupport::TempDir out;
  bool killed = false;
  // The callback sees the output so far and the process id as the run goes on.
  testsupport::RunProcess(
      {testsupport::ProgramPath("wizconv-cli"), "download", "--service", s.Domain(), "--out",
       out.str(), s.WatchUrl("1"), s.WatchUrl("2")},
      "", 60, [&](int pid, const testsupport::ProcessResult& soFar) {
        // The second video's .part is made as its links are known, before it is asked for.
        if (killed || soFar.err.find("[2/2] 分析完毕") == std::string::npos) return;
        // The half-second pause lets the second request reach the stall. SIGKILL leaves no chance
        // to clean up, so the journal and the .part file stay behind.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        kill(pid, SIGKILL);
        killed = true;
      });
  ASSERT_TRUE(killed);
  const std::filesystem::path first = out.path() / "Clip 1.mp4";
  ASSERT_EQ(testsupport::ReadFile(first), clip());
  // Recorded to show later that the first file is not written again.
  const auto firstTime = std::filesystem::last_write_time(first);
  ASSERT_TRUE(std::filesystem::exists(out.path() / "Clip 2.mp4.part"));
  // Only requests made after the crash are checked below.
  const size_t requestsBefore = s.Requests().size();

  testsupport::ScriptedMessages messages;
  // Queued before the window opens, because the question comes as soon as it starts.
  messages.answer(MessageAnswer::Yes);
  DownloadEdition e(s);
  TFormMain& w = *e.window;
  ASSERT_TRUE(mwtest::WaitFor([&] { return !messages.shown.empty(); }));
  EXPECT_EQ(messages.shown[0].text,
            "上次的下载没有完成：2 个视频中已完成 1 个。是否继续下载其余的视频？");
  ASSERT_TRUE(waitForPage(w, WizardPage::Step7));
  EXPECT_EQ(text(&w, "LabelURLTotalFiles"), "2");
  EXPECT_EQ(text(&w, "LabelURLSucedded"), "2");
  EXPECT_EQ(text(&w, "LabelURLFailed"), "0");
  EXPECT_EQ(messages.shown.size(), 1u);
  // The second video ends complete even though a .part file was left for it.
  EXPECT_EQ(testsupport::ReadFile(out.path() / "Clip 2.mp4"), clip());
  EXPECT_EQ(std::filesystem::last_write_time(first), firstTime);
  // Only the second video's page, document and body were asked for again.
  const std::vector<std::string> requests = s.Requests();
  for (size_t i = requestsBefore; i < requests.size(); ++i)
    EXPECT_EQ(requests[i].find("v=1"), std::string::npos) << requests[i];
  std::vector<std::string> names;
  for (const auto& f : std::filesystem::directory_iterator(out.path()))
    names.push_back(f.path().filename().string());
  std::sort(names.begin(), names.end());
  // The .part file is gone, and nothing but the two videos remains.
  EXPECT_EQ(names, (std::vector<std::string>{"Clip 1.mp4", "Clip 2.mp4"}));
  // The finished run leaves no journal behind.
  EXPECT_TRUE(app::FindLeftJournals(w.JournalFolder()).empty());
}
