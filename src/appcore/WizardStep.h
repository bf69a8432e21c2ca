#pragma once
// One page of the wizard as the wizard flow sees it: what its title line and buttons read,
// what happens when it shows, whether Next may leave it, and how its work stops and its
// content goes. Each page object owns its widgets; the flow knows nothing else of it.

#include <string>

namespace app {

// The title line and the wizard buttons on a page. Back always reads "返回" and Exit is
// always enabled.
struct PageCaptions {
  std::string title;
  std::string next;
  bool nextEnabled = true;
  bool backEnabled = false;
  std::string exit;
};

// What a page that names an output folder says when the folder can be neither found nor
// made.
inline constexpr const char* kNoFolderText = "无法创建目录！请检查输出文件夹格式是否正确！";

class WizardStep {
 public:
  virtual ~WizardStep() = default;

  virtual PageCaptions Captions() const = 0;
  // The page has become the one shown: its controls take the settings, its work starts.
  virtual void Enter() {}
  // Next on the page: its controls are read back. Empty when the wizard may go on, else
  // the text that tells the person why not.
  virtual std::string TryGoOn() { return {}; }
  // On a page that offers several ways on: the one chosen (0, 1, ...), -1 for none.
  virtual int ChosenWay() const { return 0; }
  // The page has been shown and entered: the control a person needs first takes the
  // keyboard. False when that is the wizard's forward button, which the frame holds.
  virtual bool FocusEntryControl() { return false; }
  // The person confirmed cancelling the page's work: it stops and its summary follows.
  virtual void Stop() {}
  // The page forgets what it holds (its list, its run's rows).
  virtual void Clear() {}
};

}  // namespace app
