#pragma once
// The wizard's page state machine: which page shows and where Next, Back and Exit lead,
// with their questions. Plain C++: the pages are reached only as WizardSteps, the
// questions through core::Messages, so a test drives the whole wizard without a window.

#include <array>
#include <functional>
#include <string>

#include "appcore/WizardStep.h"

namespace app {

enum class WizardPage { Mode, Step1, Step2, Step3, Step4, Step5, Step6, Step7 };
inline constexpr int kWizardPageCount = 8;

// The page the wizard starts on and returns to.
inline WizardPage StartPage(bool download) {
  return download ? WizardPage::Mode : WizardPage::Step1;
}

class WizardFlow {
 public:
  // The page object of each page; all are set before the first page shows. An edition
  // without downloads never reaches the mode page and steps 5 to 7.
  void SetStep(WizardPage page, WizardStep* step) { steps_[Index(page)] = step; }

  // `download`: the branding flag that adds the mode page and the download pages.
  void Configure(bool download) { download_ = download; }
  bool Download() const { return download_; }

  WizardPage Page() const { return page_; }
  PageCaptions Captions() const { return Step(page_).Captions(); }

  // The frame makes `page` the visible page and shows its captions.
  std::function<void(WizardPage page, const PageCaptions& captions)> OnShow;
  // A page just entered leaves the keyboard to the forward button (a summary's "完成").
  std::function<void()> OnFocusForward;
  // The frame closes (Exit answered Yes on a last page).
  std::function<void()> OnClose;

  void GoToStartPage();
  // Shows the captions of the current page again.
  void SetPageCaptions();

  // The three wizard buttons (and their keys). A disabled button does nothing, nor does
  // one pressed while another's action is still under way (the events let through
  // before step 3 shows may hold a second click).
  void Next();
  void Back();
  void Exit();

  // The conversion run has ended and its summary is to be shown: step 4.
  void RunEnded();
  // The download run has ended: step 7.
  void DownloadRunEnded();
  // The downloaded files have been handed to the task list: step 1.
  void ShowTasks();
  // A run that did not end carries on: its run page (step 3, or step 6 for a download)
  // shows and is entered as for a run just started; the page knows what to carry on.
  void CarryOnRun(bool download);

 private:
  static int Index(WizardPage page) { return static_cast<int>(page); }
  // The page's object; a page without one shows nothing and does nothing.
  WizardStep& Step(WizardPage page) const;
  // Shows `page` and enters it.
  void Show(WizardPage page);
  // Asks the page whether Next may leave it; shows its reason when not.
  bool GoOn(WizardPage page);
  void DoNext();
  void DoBack();
  void DoExit();
  // Asks, and on Yes empties the page's list and returns to the start page.
  void CancelAndRestart(WizardPage listPage, const char* question);
  void Close();

  std::array<WizardStep*, kWizardPageCount> steps_{};
  bool download_ = false;
  WizardPage page_ = WizardPage::Step1;
  bool acting_ = false;
};

}  // namespace app
