#pragma once
// Runs that did not end (a crash, a kill, the end of the session) are offered when the
// window shows, newest first. Yes carries one on; No clears what it left and asks about
// the next. Either way its temporary files and the empty files that reserved its names go
// (a download's .part stays when it is carried on).

#include <functional>
#include <optional>
#include <string>

#include "appcore/RunJournal.h"

namespace app {

// Asks about each run the folder holds, a download run only when `downloadsOffered`; the
// one the person chose to carry on, nothing when none. Each file removed is logged.
std::optional<LeftJournal> ChooseLeftRun(const std::string& journalFolder, bool downloadsOffered,
                                         const std::function<void(const std::string&)>& log);

}  // namespace app
