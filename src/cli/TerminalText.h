#pragma once
// Outside text made safe to print on a terminal. Plain C++ without the media libraries:
// the light command line uses it too.

#include <string>

namespace cli {

// Outside text (a title, a server's reason) as it may go onto a terminal: control
// characters, line breaks among them, become "\xNN", so that none can move the cursor,
// change colours or split one report into two lines.
std::string TerminalText(const std::string& text);
// The same for text of several lines (a server's page, a header block, a library's log
// line): its line breaks stay, a carriage return before one goes, and every other control
// character but a tab becomes "\xNN".
std::string TerminalLines(const std::string& text);

}  // namespace cli
