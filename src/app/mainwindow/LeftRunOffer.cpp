/*
 * Walks the journals of runs that did not end and asks about each in turn, returning the first one
 * the person chooses to carry on. Each journal it asks about is confined and has its leftovers
 * cleared. A declined one also loses its journal, and once a run is chosen, the journals after it
 * are not asked about.
 */
#include "app/mainwindow/LeftRunOffer.h"

#include "convert/ConversionRun.h"
#include "core/Messages.h"
#include "download/DownloadRun.h"

namespace app {
namespace {

// Counts every entry that is not Waiting as done. For example, a download journal of 5 entries
// with 3 still Waiting asks about 5 videos, 2 of them done.
std::string CarryOnQuestion(const RunJournalData& data) {
  const bool download = data.Kind == "download";
  int done = 0;
  for (const JournalEntry& e : data.Entries) done += e.State != JournalState::Waiting;
  return std::string(download ? "上次的下载没有完成：" : "上次的转换没有完成：") +
         std::to_string(data.Entries.size()) + (download ? " 个视频中" : " 个文件中") + "已完成 " +
         std::to_string(done) + " 个。是否继续" +
         (download ? "下载其余的视频？" : "转换其余的文件？");
}

}  // namespace

std::optional<LeftJournal> ChooseLeftRun(const std::string& journalFolder, bool downloadsOffered,
                                         const std::function<void(const std::string&)>& log) {
  std::vector<std::string> notes;
  std::vector<LeftJournal> journals = FindLeftJournals(journalFolder, {}, &notes);
  for (const std::string& note : notes) log("journal: " + note);
  for (LeftJournal& left : journals) {
    const bool download = left.Data.Kind == "download";
    // An edition without downloads leaves such a run to the command line.
    if (download && !downloadsOffered) continue;
    // Kinds other than convert and download are passed over, and their journals stay in place.
    if (left.Data.Kind != "convert" && !download) continue;
    const bool carryOn = core::Messages::Confirm(CarryOnQuestion(left.Data));
    // Only files in the run's own folder, with the run's own names, are touched.
    for (const std::string& line : download ? download::DownloadRun::ConfineJournal(left.Data)
                                            : convert::ConversionRun::ConfineJournal(left.Data))
      log("journal: " + line);
    // The second flag is true only for a download that is carried on, which keeps its partial
    // file.
    for (const std::string& removed : ClearLeftovers(left.Data, carryOn && download, carryOn))
      log("removed what the interrupted run left: " + removed);
    if (carryOn) return std::move(left);
    std::string error;
    // If the take-over fails, the declined journal stays on disk and the error text is dropped.
    if (auto journal = RunJournal::TakeOver(left, error)) journal->Remove();
  }
  return std::nullopt;
}

}  // namespace app
