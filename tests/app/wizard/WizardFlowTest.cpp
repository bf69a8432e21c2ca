// The wizard's page state machine, driven without a window: every transition with its
// question or message, the captions on every page, and what reaches the pages.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "TestSupport.h"
#include "app/wizard/WizardFlow.h"

namespace app {
namespace {

using core::MessageAnswer;
using P = WizardPage;

// Indexed by the enum's integer value, so this list must follow WizardPage from Mode at 0 to Step7
// at 7.
const char* Name(WizardPage p) {
  static const char* const names[] = {"Mode",  "Step1", "Step2", "Step3",
                                      "Step4", "Step5", "Step6", "Step7"};
  return names[static_cast<int>(p)];
}

// The pages as the flow sees them: every call recorded in order, the answers set by the
// test, the captions those a person sees on each page.
PageCaptions Expected(WizardPage page, bool download, bool merge);

// Gives the flow one Step per page and hooks OnShow and OnClose, so every page call and every
// window close lands in calls as "<call> <page>". The public fields are the answers the steps give
// back; tests set them between events.
class RecordingSteps {
 public:
  // Step1's TryGoOn lets the flow go on only when this is above zero; Clear on Step1 sets it back
  // to 0.
  int tasks = 0;
  // Step2's folder check. Step5 has its own flag, downloadFolderOk.
  bool folderOk = true;
  bool downloadChosen = false;
  bool convertChosen = false;
  int addresses = 0;
  bool downloadFolderOk = true;
  // download and merge only shape the captions the steps report, not any check.
  bool download = false;
  bool merge = false;
  std::vector<std::string> calls;
  PageCaptions shownCaptions;
  // The page and captions from the latest OnShow, so tests can compare them with flow.Page().
  WizardPage shownPage = P::Step1;
  // What the events let through before step 3 shows do; handled once.
  std::function<void()> pendingEvents;

  // The flow receives raw pointers; the steps themselves are owned by steps_.
  explicit RecordingSteps(WizardFlow& flow) {
    for (int i = 0; i < kWizardPageCount; ++i) {
      steps_[i] = std::make_unique<Step>(*this, static_cast<WizardPage>(i));
      flow.SetStep(static_cast<WizardPage>(i), steps_[i].get());
    }
    flow.OnShow = [this](WizardPage page, const PageCaptions& captions) {
      calls.push_back(std::string("Show ") + Name(page));
      shownPage = page;
      shownCaptions = captions;
    };
    flow.OnClose = [this] { calls.push_back("CloseWindow"); };
  }

 private:
  class Step : public WizardStep {
   public:
    Step(RecordingSteps& s, WizardPage page) : s_(s), page_(page) {}
    // Captions are computed when the flow asks for them, so changing download or merge before a
    // page shows changes what it reports.
    PageCaptions Captions() const override { return Expected(page_, s_.download, s_.merge); }
    void Enter() override {
      Record("Enter");
      if (page_ == P::Step3) {
        // std::exchange empties pendingEvents before they run, so events that lead back into Enter
        // on Step3 do not run them a second time.
        if (auto events = std::exchange(s_.pendingEvents, nullptr)) events();
      }
    }
    // An empty string lets the flow go on; any other text is the message the flow is expected to
    // show. On Step5 the address check comes first, so with no addresses and a bad folder the
    // address message wins.
    std::string TryGoOn() override {
      Record("TryGoOn");
      const std::string noFolder = kNoFolderText;
      switch (page_) {
        case P::Step1:
          return s_.tasks > 0 ? "" : "请添加你要转换的视频文件";
        case P::Step2:
          return s_.folderOk ? "" : noFolder;
        case P::Step5:
          if (s_.addresses == 0) return "请复制并粘贴你要下载的YouTube视频链接。";
          return s_.downloadFolderOk ? "" : noFolder;
        default:
          return "";
      }
    }
    // Returns 0 for download, 1 for convert and -1 for neither; download wins when both are set.
    // The table's choice column uses a different code, mapped in the loop below.
    int ChosenWay() const override {
      return s_.downloadChosen ? 0 : s_.convertChosen ? 1 : -1;
    }
    void Stop() override { Record("Stop"); }
    // Resets the counts the checks read, so after Clear on Step1, Next on Step1 fails until tasks
    // are set again.
    void Clear() override {
      Record("Clear");
      if (page_ == P::Step1) s_.tasks = 0;
      if (page_ == P::Step5) s_.addresses = 0;
    }

   private:
    void Record(const char* call) { s_.calls.push_back(std::string(call) + " " + Name(page_)); }
    RecordingSteps& s_;
    WizardPage page_;
  };
  std::unique_ptr<Step> steps_[kWizardPageCount];
};

// What the title line and the buttons read on each page, as a person sees them.
PageCaptions Expected(WizardPage page, bool download, bool merge) {
  switch (page) {
    case P::Mode:
      return {"欢迎到Wizconv Test！你想做什么？", "下步", true, false, "退出"};
    case P::Step1:
      return {"选择要转换的文件。使用“上移”和“下移”更改顺序。", "下步", true, download,
              download ? "取消" : "退出"};
    case P::Step2:
      return {"选择输出模式并指定输出文件路径。", merge ? "现在加入" : "转换", true, true, "取消"};
    case P::Step3:
      return {"转换信息。", "下步", false, false, "取消"};
    case P::Step4:
      return {"转换完成。", "完成", true, false, "退出"};
    case P::Step5:
      return {"从您的浏览器地址栏复制一个YouTube链接，粘贴到此处", "下载", true, true, "取消"};
    case P::Step6:
      return {"下载信息。", "下步", false, false, "取消"};
    case P::Step7:
      return {"下载完成。", "完成", true, false, "退出"};
  }
  return {};
}

// Compares one field at a time so a failure names the page and the field.
void ExpectCaptions(const PageCaptions& shown, WizardPage page, bool download, bool merge) {
  const PageCaptions want = Expected(page, download, merge);
  EXPECT_EQ(shown.title, want.title) << Name(page);
  EXPECT_EQ(shown.next, want.next) << Name(page);
  EXPECT_EQ(shown.nextEnabled, want.nextEnabled) << Name(page);
  EXPECT_EQ(shown.backEnabled, want.backEnabled) << Name(page);
  EXPECT_EQ(shown.exit, want.exit) << Name(page);
}

// Reaches `page` the way a person does, then forgets what that took.
void Reach(WizardFlow& flow, RecordingSteps& host, testsupport::ScriptedMessages& messages,
           WizardPage page) {
  const bool download = flow.Download();
  const int tasks = host.tasks, addresses = host.addresses;
  const bool folderOk = host.folderOk, downloadFolderOk = host.downloadFolderOk;
  host.tasks = 1;
  host.addresses = 1;
  host.folderOk = host.downloadFolderOk = true;
  flow.GoToStartPage();
  // Only with downloads does the flow start on Mode, where choosing convert leads on to Step1.
  auto toStep1 = [&] {
    if (!download) return;
    host.downloadChosen = false;
    host.convertChosen = true;
    flow.Next();
  };
  switch (page) {
    case P::Mode:
      break;
    case P::Step1:
      toStep1();
      break;
    case P::Step2:
    case P::Step3:
    case P::Step4:
      toStep1();
      flow.Next();
      if (page != P::Step2) flow.Next();
      if (page == P::Step4) flow.RunEnded();
      break;
    case P::Step5:
    case P::Step6:
    case P::Step7:
      host.downloadChosen = true;
      flow.Next();
      if (page != P::Step5) flow.Next();
      if (page == P::Step7) flow.DownloadRunEnded();
      break;
  }
  // This ASSERT returns only from Reach; the test that called it goes on from whatever page was
  // reached.
  ASSERT_EQ(flow.Page(), page) << Name(page);
  host.tasks = tasks;
  host.addresses = addresses;
  host.folderOk = folderOk;
  host.downloadFolderOk = downloadFolderOk;
  // Both choices are reset, so only a transition row's choice column sets them.
  host.downloadChosen = host.convertChosen = false;
  host.calls.clear();
  messages.shown.clear();
}

enum class Event { Next, Back, Exit };
const char* Name(Event e) { return e == Event::Next ? "Next" : e == Event::Back ? "Back" : "Exit"; }

// Filled by aggregate initialization in field order: download, from, event, answers, tasks,
// folderOk, choice, addresses, to, messages, calls.
struct Transition {
  bool download;
  WizardPage from;
  Event event;
  std::vector<MessageAnswer> answers;
  // Host state before the event.
  int tasks = 1;
  bool folderOk = true;
  // Mapped in the loop: 1 sets downloadChosen and 2 sets convertChosen.
  int choice = 0;  // on the mode page: 1 download, 2 convert, 0 neither
  int addresses = 1;
  // What follows.
  WizardPage to;
  std::vector<std::string> messages;  // texts shown, in order
  std::vector<std::string> calls;
};

const MessageAnswer Yes = MessageAnswer::Yes;
const MessageAnswer No = MessageAnswer::No;

TEST(WizardFlow, EveryTransitionWithItsQuestionsAndCaptions) {
  // Must match kNoFolderText, which Step2 and Step5 return when their folder check fails.
  const std::string noFolder = "无法创建目录！请检查输出文件夹格式是否正确！";
  // clang-format off
  const std::vector<Transition> table = {
    // The conversion pages of an edition without downloads.
    {false, P::Step1, Event::Next, {}, 1, true, 0, 1, P::Step2, {}, {"TryGoOn Step1", "Show Step2", "Enter Step2"}},
    {false, P::Step1, Event::Next, {}, 0, true, 0, 1, P::Step1, {"请添加你要转换的视频文件"}, {"TryGoOn Step1"}},
    {false, P::Step1, Event::Back, {}, 1, true, 0, 1, P::Step1, {}, {}},
    {false, P::Step1, Event::Exit, {No}, 1, true, 0, 1, P::Step1, {"你确定要退出？"}, {}},
    {false, P::Step1, Event::Exit, {Yes}, 1, true, 0, 1, P::Step1, {"你确定要退出？"}, {"CloseWindow"}},
    {false, P::Step2, Event::Next, {}, 1, true, 0, 1, P::Step3, {},
     {"TryGoOn Step2", "Show Step3", "Enter Step3"}},
    {false, P::Step2, Event::Next, {}, 1, false, 0, 1, P::Step2, {noFolder},
     {"TryGoOn Step2"}},
    {false, P::Step2, Event::Back, {}, 1, true, 0, 1, P::Step1, {}, {"Show Step1", "Enter Step1"}},
    {false, P::Step2, Event::Exit, {No}, 1, true, 0, 1, P::Step2, {"您确定要取消？"}, {}},
    {false, P::Step2, Event::Exit, {Yes}, 1, true, 0, 1, P::Step1, {"您确定要取消？"},
     {"Clear Step1", "Show Step1", "Enter Step1"}},
    {false, P::Step3, Event::Next, {}, 1, true, 0, 1, P::Step3, {}, {}},
    {false, P::Step3, Event::Back, {}, 1, true, 0, 1, P::Step3, {}, {}},
    {false, P::Step3, Event::Exit, {No}, 1, true, 0, 1, P::Step3, {"你真的要取消转换？"}, {}},
    {false, P::Step3, Event::Exit, {Yes}, 1, true, 0, 1, P::Step3, {"你真的要取消转换？"},
     {"Stop Step3", "Show Step3"}},
    {false, P::Step4, Event::Next, {}, 1, true, 0, 1, P::Step1, {},
     {"Clear Step1", "Clear Step3", "Show Step1", "Enter Step1"}},
    {false, P::Step4, Event::Back, {}, 1, true, 0, 1, P::Step4, {}, {}},
    {false, P::Step4, Event::Exit, {No}, 1, true, 0, 1, P::Step4, {"你确定要退出？"}, {}},
    {false, P::Step4, Event::Exit, {Yes}, 1, true, 0, 1, P::Step4, {"你确定要退出？"}, {"CloseWindow"}},
    // With downloads: the mode page in front, step 1 returns to it.
    {true, P::Mode, Event::Next, {}, 1, true, 2, 1, P::Step1, {}, {"Show Step1", "Enter Step1"}},
    {true, P::Mode, Event::Next, {}, 1, true, 1, 1, P::Step5, {}, {"Show Step5", "Enter Step5"}},
    {true, P::Mode, Event::Next, {}, 1, true, 0, 1, P::Mode, {}, {}},
    {true, P::Mode, Event::Back, {}, 1, true, 2, 1, P::Mode, {}, {}},
    {true, P::Mode, Event::Exit, {No}, 1, true, 0, 1, P::Mode, {"你确定要退出？"}, {}},
    {true, P::Mode, Event::Exit, {Yes}, 1, true, 0, 1, P::Mode, {"你确定要退出？"}, {"CloseWindow"}},
    {true, P::Step1, Event::Back, {No}, 2, true, 0, 1, P::Step1, {"您确定要取消并返回？"}, {}},
    {true, P::Step1, Event::Back, {Yes}, 2, true, 0, 1, P::Mode, {"您确定要取消并返回？"},
     {"Clear Step1", "Show Mode", "Enter Mode"}},
    {true, P::Step1, Event::Exit, {No}, 2, true, 0, 1, P::Step1, {"您确定要取消？"}, {}},
    {true, P::Step1, Event::Exit, {Yes}, 2, true, 0, 1, P::Mode, {"您确定要取消？"},
     {"Clear Step1", "Show Mode", "Enter Mode"}},
    {true, P::Step2, Event::Exit, {Yes}, 1, true, 0, 1, P::Mode, {"您确定要取消？"},
     {"Clear Step1", "Show Mode", "Enter Mode"}},
    {true, P::Step2, Event::Back, {}, 1, true, 0, 1, P::Step1, {}, {"Show Step1", "Enter Step1"}},
    {true, P::Step4, Event::Next, {}, 1, true, 0, 1, P::Mode, {},
     {"Clear Step1", "Clear Step3", "Show Mode", "Enter Mode"}},
    // The download pages.
    {true, P::Step5, Event::Next, {}, 1, true, 0, 1, P::Step6, {},
     {"TryGoOn Step5", "Show Step6", "Enter Step6"}},
    {true, P::Step5, Event::Next, {}, 1, true, 0, 0, P::Step5,
     {"请复制并粘贴你要下载的YouTube视频链接。"}, {"TryGoOn Step5"}},
    {true, P::Step5, Event::Next, {}, 1, false, 0, 1, P::Step5, {noFolder}, {"TryGoOn Step5"}},
    {true, P::Step5, Event::Back, {No}, 1, true, 0, 1, P::Step5, {"您确定要取消并返回？"}, {}},
    {true, P::Step5, Event::Back, {Yes}, 1, true, 0, 1, P::Mode, {"您确定要取消并返回？"},
     {"Clear Step5", "Show Mode", "Enter Mode"}},
    {true, P::Step5, Event::Exit, {Yes}, 1, true, 0, 1, P::Mode, {"您确定要取消？"},
     {"Clear Step5", "Show Mode", "Enter Mode"}},
    {true, P::Step6, Event::Next, {}, 1, true, 0, 1, P::Step6, {}, {}},
    {true, P::Step6, Event::Exit, {No}, 1, true, 0, 1, P::Step6, {"你真的要取消下载？"}, {}},
    {true, P::Step6, Event::Exit, {Yes}, 1, true, 0, 1, P::Step6, {"你真的要取消下载？"},
     {"Stop Step6"}},
    {true, P::Step7, Event::Next, {}, 1, true, 0, 1, P::Mode, {},
     {"Clear Step5", "Clear Step6", "Show Mode", "Enter Mode"}},
    {true, P::Step7, Event::Back, {}, 1, true, 0, 1, P::Step7, {}, {}},
    {true, P::Step7, Event::Exit, {Yes}, 1, true, 0, 1, P::Step7, {"你确定要退出？"}, {"CloseWindow"}},
  };
  // clang-format on
  for (bool merge : {false, true}) {
    // Each row is run with merge off and on; merge changes only Step2's Next caption.
    for (const Transition& t : table) {
      SCOPED_TRACE(std::string(t.download ? "download " : "") + (merge ? "merge " : "") +
                   Name(t.from) + " " + Name(t.event));
      // A fresh message recorder, flow and host for every row, so no state leaks between rows.
      testsupport::ScriptedMessages messages;
      core::Messages::SetTitle("Wizconv Test");
      WizardFlow flow;
      RecordingSteps host(flow);
      host.download = t.download;
      host.merge = merge;
      flow.Configure(t.download);
      // Reach runs before the row's inputs are set, because it overrides them while walking and
      // restores them afterwards.
      Reach(flow, host, messages, t.from);
      host.tasks = t.tasks;
      // One table column drives both the conversion folder check and the download folder check.
      host.folderOk = host.downloadFolderOk = t.folderOk;
      host.downloadChosen = t.choice == 1;
      host.convertChosen = t.choice == 2;
      host.addresses = t.addresses;
      // Queued in order, one for each question the event is expected to ask.
      for (MessageAnswer a : t.answers) messages.answer(a);

      switch (t.event) {
        case Event::Next: flow.Next(); break;
        case Event::Back: flow.Back(); break;
        case Event::Exit: flow.Exit(); break;
      }

      EXPECT_EQ(flow.Page(), t.to);
      EXPECT_EQ(host.calls, t.calls);
      std::vector<std::string> texts;
      for (const auto& m : messages.shown) {
        texts.push_back(m.text);
        EXPECT_EQ(m.caption, "Wizconv Test") << "every message carries the title";
        // A text containing the full-width question mark must be shown as a confirmation; any
        // other text as information.
        const bool question = m.text.find("？") != std::string::npos;
        EXPECT_EQ(m.kind, question ? core::MessageKind::Confirmation : core::MessageKind::Information)
            << m.text;
      }
      EXPECT_EQ(texts, t.messages);
      // Whatever page shows, its captions are the page's.
      EXPECT_EQ(host.shownPage, flow.Page());
      ExpectCaptions(host.shownCaptions, flow.Page(), t.download, merge);
    }
  }
}

TEST(WizardFlow, StartsOnTheModePageOnlyWithDownloads) {
  for (bool download : {false, true}) {
    testsupport::ScriptedMessages messages;
    WizardFlow flow;
    RecordingSteps host(flow);
    host.download = download;
    flow.Configure(download);
    flow.GoToStartPage();
    EXPECT_EQ(flow.Page(), download ? P::Mode : P::Step1);
    // Only the start page is shown and entered, with no check asked.
    EXPECT_EQ(host.calls, (download ? std::vector<std::string>{"Show Mode", "Enter Mode"} : std::vector<std::string>{"Show Step1", "Enter Step1"}));
    ExpectCaptions(host.shownCaptions, flow.Page(), download, false);
  }
}

// Answers a question only after something else happened while it was open (the dialog
// runs the event loop, so a run can end while the person reads the question).
class AnswerAfter : public core::Messages {
 public:
  // Runs inside Show, while the question is still open and before it is answered Yes.
  std::function<void()> meanwhile;
  std::vector<std::string> texts;
  // Installs itself as the message handler for its lifetime and removes any handler with nullptr
  // when destroyed.
  AnswerAfter() { core::Messages::Install(this); }
  ~AnswerAfter() override { core::Messages::Install(nullptr); }
  MessageAnswer Show(core::MessageKind, const std::string&, const std::string& text) override {
    texts.push_back(text);
    if (meanwhile) meanwhile();
    return MessageAnswer::Yes;
  }
};

// The run ends while the cancel question is open. Even though the answer is Yes, the flow must
// move to the finished page, keep that page's captions and never call Stop.
TEST(WizardFlow, ARunThatEndsWhileCancelIsAskedIsNotCancelledAndItsSummaryStays) {
  for (bool download : {false, true}) {
    testsupport::ScriptedMessages scripted;
    WizardFlow flow;
    RecordingSteps host(flow);
    host.download = download;
    flow.Configure(download);
    Reach(flow, host, scripted, download ? P::Step6 : P::Step3);
    // Created after Reach, so the moves in Reach go through the scripted handler and only the
    // cancel question comes here.
    AnswerAfter messages;
    messages.meanwhile = [&] { download ? flow.DownloadRunEnded() : flow.RunEnded(); };
    flow.Exit();
    EXPECT_EQ(messages.texts,
              std::vector<std::string>{download ? "你真的要取消下载？" : "你真的要取消转换？"});
    EXPECT_EQ(flow.Page(), download ? P::Step7 : P::Step4);
    EXPECT_EQ(host.shownPage, flow.Page());
    ExpectCaptions(host.shownCaptions, flow.Page(), download, false);
    for (const std::string& c : host.calls) {
      EXPECT_NE(c, "Stop Step3");
      EXPECT_NE(c, "Stop Step6");
    }
  }
}

// pendingEvents runs inside Enter on Step3, while the Next from Step2 is still being handled. The
// Next, Back and Exit it sends must all be ignored: no calls and no question shown.
TEST(WizardFlow, ClicksArrivingWhileStepTwoLeadsOnStartOneRun) {
  testsupport::ScriptedMessages messages;
  WizardFlow flow;
  RecordingSteps host(flow);
  flow.Configure(false);
  Reach(flow, host, messages, P::Step2);
  // A double click on Next, then Back and Exit, all waiting in the event queue.
  host.pendingEvents = [&] {
    flow.Next();
    flow.Back();
    messages.answer(MessageAnswer::Yes);
    flow.Exit();
  };
  flow.Next();
  EXPECT_EQ(flow.Page(), P::Step3);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"TryGoOn Step2", "Show Step3", "Enter Step3"}));
  EXPECT_TRUE(messages.shown.empty());
  // Once it is done the buttons act again.
  host.calls.clear();
  messages.answer(MessageAnswer::Yes);
  flow.Exit();
  // Cancelling a running conversion stops it and shows Step3 again, without changing the page.
  EXPECT_EQ(host.calls, (std::vector<std::string>{"Stop Step3", "Show Step3"}));
}

// ShowTasks leads from Step7 to Step1. A full conversion then ends with Next returning to Mode,
// and the Clear on Step1 along the way resets tasks to 0.
TEST(WizardFlow, TheDownloadedFilesLeadToStepOneAndFinishReturnsToTheModePage) {
  testsupport::ScriptedMessages messages;
  WizardFlow flow;
  RecordingSteps host(flow);
  host.download = true;
  flow.Configure(true);
  Reach(flow, host, messages, P::Step7);
  // Moves straight to Step1 from the download summary, without asking anything.
  flow.ShowTasks();
  EXPECT_EQ(flow.Page(), P::Step1);
  ExpectCaptions(host.shownCaptions, P::Step1, true, false);
  host.tasks = 2;
  host.folderOk = true;
  flow.Next();
  flow.Next();
  ASSERT_EQ(flow.Page(), P::Step3);
  flow.RunEnded();
  flow.Next();
  EXPECT_EQ(flow.Page(), P::Mode);
  EXPECT_EQ(host.tasks, 0);
  EXPECT_TRUE(messages.shown.empty());
}

}  // namespace
}  // namespace app
