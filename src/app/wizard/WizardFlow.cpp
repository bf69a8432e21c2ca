/*
 * WizardFlow moves between the wizard's pages. Next, Back and Exit act according to the current
 * page, and each is guarded so that a call made while another is still running does nothing. Pages
 * are reached through Step(), which uses a do-nothing step for a page without one. Show records
 * the page, sends its captions through OnShow, enters the step and focuses it. Converting goes
 * Mode, Step1, Step2, Step3, Step4; downloading goes Mode, Step5, Step6, Step7; the run-end
 * callbacks jump to the summaries.
 */
#include "app/wizard/WizardFlow.h"

#include "core/Messages.h"

namespace app {
namespace {

const char* const kQuit = "你确定要退出？";
const char* const kCancel = "您确定要取消？";
const char* const kCancelAndBack = "您确定要取消并返回？";

// The ways on from the mode page, in the order the page offers them.
enum Way { kDownloadWay = 0, kConvertWay = 1 };

// Marks an action under way for as long as it runs.
class Acting {
 public:
  // entered_ is true only if the flag was clear. An inner call sees the flag set and does nothing,
  // and its destructor leaves the flag for the outer call to clear.
  explicit Acting(bool& flag) : flag_(flag), entered_(!flag) { flag_ = true; }
  ~Acting() {
    if (entered_) flag_ = false;
  }
  bool Entered() const { return entered_; }

 private:
  bool& flag_;
  bool entered_;
};

// Stands in for a missing step: it has empty captions and no chosen way.
class NoStep : public WizardStep {
 public:
  PageCaptions Captions() const override { return {}; }
  int ChosenWay() const override { return -1; }
};

}  // namespace

WizardStep& WizardFlow::Step(WizardPage page) const {
  // One shared instance serves every page whose entry in steps_ is null.
  static NoStep none;
  WizardStep* step = steps_[Index(page)];
  return step ? *step : none;
}

void WizardFlow::Show(WizardPage page) {
  page_ = page;
  SetPageCaptions();
  Step(page).Enter();
  // If the step has no control to take focus and OnFocusForward is set, focus moves on instead.
  if (!Step(page).FocusEntryControl() && OnFocusForward) OnFocusForward();
}

void WizardFlow::GoToStartPage() { Show(StartPage(download_)); }

void WizardFlow::SetPageCaptions() {
  if (OnShow) OnShow(page_, Captions());
}

bool WizardFlow::GoOn(WizardPage page) {
  const std::string refusal = Step(page).TryGoOn();
  // An empty refusal means the step accepts. Otherwise the text is shown and the page stays.
  if (refusal.empty()) return true;
  core::Messages::Information(refusal);
  return false;
}

void WizardFlow::CancelAndRestart(WizardPage listPage, const char* question) {
  // A declined question leaves the page and its list untouched.
  if (!core::Messages::Confirm(question)) return;
  Step(listPage).Clear();
  GoToStartPage();
}

void WizardFlow::Close() {
  if (OnClose) OnClose();
}

void WizardFlow::Next() {
  Acting acting(acting_);
  if (acting.Entered()) DoNext();
}

void WizardFlow::Back() {
  Acting acting(acting_);
  if (acting.Entered()) DoBack();
}

void WizardFlow::Exit() {
  Acting acting(acting_);
  if (acting.Entered()) DoExit();
}

void WizardFlow::DoNext() {
  // The captions are checked here, so a disabled Next cannot be used by any caller.
  if (!Captions().nextEnabled) return;
  switch (page_) {
    case WizardPage::Mode:
      // Way 0 leads to Step5 and way 1 to Step1; -1 stays on the mode page.
      switch (Step(page_).ChosenWay()) {
        case kDownloadWay:
          Show(WizardPage::Step5);
          break;
        case kConvertWay:
          Show(WizardPage::Step1);
          break;
        default:
          break;
      }
      break;
    case WizardPage::Step1:
      if (GoOn(page_)) Show(WizardPage::Step2);
      break;
    case WizardPage::Step2:
      if (GoOn(page_)) Show(WizardPage::Step3);
      break;
    case WizardPage::Step4:
      // From the convert summary, Next clears the list and the run pages and starts over.
      Step(WizardPage::Step1).Clear();
      Step(WizardPage::Step3).Clear();
      GoToStartPage();
      break;
    case WizardPage::Step5:
      if (GoOn(page_)) Show(WizardPage::Step6);
      break;
    case WizardPage::Step7:
      Step(WizardPage::Step5).Clear();
      Step(WizardPage::Step6).Clear();
      GoToStartPage();
      break;
    // Next does nothing while a run is under way.
    case WizardPage::Step3:
    case WizardPage::Step6:
      break;
  }
}

void WizardFlow::DoBack() {
  if (!Captions().backEnabled) return;
  switch (page_) {
    case WizardPage::Step1:
      CancelAndRestart(WizardPage::Step1, kCancelAndBack);
      break;
    case WizardPage::Step2:
      // The choices made on step 2 are not read back.
      Show(WizardPage::Step1);
      break;
    case WizardPage::Step5:
      CancelAndRestart(WizardPage::Step5, kCancelAndBack);
      break;
    default:
      break;
  }
}

void WizardFlow::DoExit() {
  switch (page_) {
    case WizardPage::Mode:
    case WizardPage::Step4:
    case WizardPage::Step7:
      if (core::Messages::Confirm(kQuit)) Close();
      break;
    case WizardPage::Step1:
      // With download_ set, Step1 can be left for the start page. Otherwise exiting from it asks
      // whether to quit.
      if (download_) {
        CancelAndRestart(WizardPage::Step1, kCancel);
      } else if (core::Messages::Confirm(kQuit)) {
        Close();
      }
      break;
    case WizardPage::Step2:
      // Step2 holds no list of its own, so cancelling clears Step1's list.
      CancelAndRestart(WizardPage::Step1, kCancel);
      break;
    case WizardPage::Step5:
      CancelAndRestart(WizardPage::Step5, kCancel);
      break;
    case WizardPage::Step3:
      if (!core::Messages::Confirm("你真的要取消转换？")) break;
      // The run may have ended while the question was open: its summary shows then, and
      // there is nothing left to cancel.
      if (page_ == WizardPage::Step3) Step(page_).Stop();
      // The captions are sent again after the question, so the buttons match whichever page is
      // current now.
      SetPageCaptions();
      break;
    case WizardPage::Step6:
      if (!core::Messages::Confirm("你真的要取消下载？")) break;
      if (page_ == WizardPage::Step6) Step(page_).Stop();
      break;
  }
}

void WizardFlow::RunEnded() { Show(WizardPage::Step4); }

void WizardFlow::DownloadRunEnded() { Show(WizardPage::Step7); }

void WizardFlow::ShowTasks() { Show(WizardPage::Step1); }

void WizardFlow::CarryOnRun(bool download) {
  // A download request is ignored unless download_ is set. A convert request always shows Step3.
  if (download && !download_) return;
  Show(download ? WizardPage::Step6 : WizardPage::Step3);
}

}  // namespace app
