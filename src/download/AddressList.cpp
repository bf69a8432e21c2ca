/*
 * Decides which pasted lines become download addresses and keeps them in order. Paste splits
 * clipboard text with SplitPastedText, then checks each line with IsVideoAddress or IsWebAddress
 * and against the lines already listed, and asks the caller's prompt about each refused line.
 * Remove turns selected rows into erasures and picks the row to select next. The folder helpers
 * add a trailing separator before the folder is prepared or stored.
 */
#include "download/AddressList.h"

#include <algorithm>

#include "appcore/FileNames.h"
#include "appcore/OutputFolder.h"
#include "download/ExtractorInfo.h"

namespace download {

bool IsVideoAddress(std::string_view text, std::string_view serviceDomain) {
  std::string lower(text);
  // Only ASCII A to Z are lowered, one byte at a time, so multibyte UTF-8 passes through
  // unchanged; serviceDomain is searched as given.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  return lower.find("http") != std::string::npos &&
         lower.find(serviceDomain) != std::string::npos;
}

std::vector<std::string> SplitPastedText(std::string_view text) {
  std::vector<std::string> lines;
  std::string line;
  char quote = 0;
  auto endLine = [&] {
    if (!line.empty()) lines.push_back(line);
    line.clear();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Inside quotes CR and LF are kept, so a"b, newline, c"d stays one line.
    if (quote) {
      line += c;
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '\r' || c == '\n') {
      endLine();
      continue;
    }
    // A quote opens only when its partner follows somewhere: a lone quote is plain text.
    if ((c == '"' || c == '\'') && text.find(c, i + 1) != std::string_view::npos) quote = c;
    line += c;
  }
  endLine();
  return lines;
}

int AddressList::Paste(std::string_view clipboardText, const RefusalPrompt& prompt) {
  int added = 0;
  for (const std::string& line : SplitPastedText(clipboardText)) {
    const char* reason = nullptr;
    if (AcceptAnyWebAddress ? !IsWebAddress(line) : !IsVideoAddress(line, serviceDomain_)) {
      reason = AcceptAnyWebAddress ? kNotAWebAddress : kNotAVideoAddress;
    } else if (std::find(entries_.begin(), entries_.end(), line) != entries_.end()) {
      reason = kAlreadyListed;
    }
    if (reason) {
      // A false answer ends the whole paste, and the lines added before it stay.
      if (!prompt(line + "\n\r\n\r" + reason)) break;
      continue;
    }
    entries_.push_back(line);
    ++added;
  }
  return added;
}

int AddressList::Remove(std::vector<int> rows) {
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  rows.erase(std::remove_if(rows.begin(), rows.end(),
                            [&](int r) { return r < 0 || r >= Count(); }),
             rows.end());
  if (rows.empty()) return -1;
  // Erasing from the highest row down keeps the lower rows' indices valid. Example: with five
  // entries, rows {3,1,3,9} become {1,3}; three entries remain and row 1 is returned.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) entries_.erase(entries_.begin() + *it);
  if (entries_.empty()) return -1;
  return std::min(rows.front(), Count() - 1);
}

bool PrepareDownloadFolder(std::string& folder) {
  folder = app::WithTrailingSeparator(folder);
  return app::PrepareOutputFolder(folder);
}

void KeepDownloadFolder(app::AppSettings& settings, const std::string& folder) {
  settings.OutputURLDir = app::WithTrailingSeparator(folder);
}

}  // namespace download
