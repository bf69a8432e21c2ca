#pragma once
// The download run: works through the listed video page addresses one at a time. For
// each it fetches the watch page (title, identifier), the video-information document
// (links, through the extraction script) and then the video in the preferred quality,
// falling back through the preference order when an attempt fails, and saves the file
// under a name made from the title. When the list is done, or the run is cancelled, the
// summary follows.
//
// Everything here runs on the main thread: the transfers' events arrive there, and the
// chained steps (the next entry, the next quality) are queued to it so that they start
// after the current handler has returned. The windows and the command line show the run
// through its rows, its labels and its events; they never drive it otherwise.
//
// A video streams into "<name>.part" in the download folder and is renamed when it is
// complete, to a name made unique at that moment. A streamed one (HLS, DASH) is copied
// there by the engine, which keeps what it wrote, readable, when the run is cancelled. A
// picture and its sound served as two plain files are downloaded one after the other
// into pieces beside the .part ("<name>.video.part", "<name>.audio.part"), each as a
// video is, and then joined there by the engine; the pieces go once the attempt ends,
// whichever way. Otherwise a failed or cancelled attempt removes its .part; a
// connection lost half way is resumed once from the .part (or the piece) before the
// attempt counts as failed.
//
// With a journal folder the run keeps a journal (the addresses, the folder, the quality
// order and how each entry ended), so that a run cut short by a crash carries on later:
// the entries it saved or failed stay as they were, and the .part of the entry it was
// downloading is continued with a range request when the same quality is tried again.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "appcore/RunJournal.h"
#include "download/ExtractorInfo.h"
#include "download/FormatChoice.h"
#include "download/LinkExtraction.h"
#include "download/ProgramRun.h"
#include "download/StreamCopy.h"
#include "download/QualityPreference.h"
#include "http/WinHTTP.h"

namespace download {

// The texts of the run.
inline constexpr const char* kStatusWaiting = "等待...";
inline constexpr const char* kStatusFetchingPage = "获取YouTube网址，请稍候...";
inline constexpr const char* kStatusExtracting = "正在分析网址，请稍候...";
inline constexpr const char* kStatusAnalysed = "分析完毕，准备下载...";
inline constexpr const char* kStatusDownloading = "正在下载...";
inline constexpr const char* kStatusDone = "完成。";
inline constexpr const char* kStatusFailed = "失败。";
inline constexpr const char* kQualityFallback = " 失败, 尝试下一步: ";

// The most entries a playlist adds to a run unless the settings say otherwise: a list of
// a hundred thousand would hold that many rows, results and journal entries for hours.
inline constexpr int kDefaultPlaylistEntryLimit = 10000;

// One row of the download list: the caption (the address, then the title) and the
// sub-items. Note is the seventh column: why the entry failed.
struct DownloadRow {
  std::string Caption;
  std::string Status = kStatusWaiting;
  std::string Size = "0 KB";
  std::string Speed = "0 KB/s";
  std::string Progress = "0%";
  std::string Url = "...";
  std::string Note;
};

// The fields of the progress group.
struct DownloadLabels {
  std::string CurrentFile = "...";
  std::string Status = "...";
  std::string Speed = "...";
  std::string Elapsed = "...";
  std::string TimeLeft = "...";
  std::string Quality = "...";
  int ProgressPosition = 0;
  std::string ProgressText = "0%";
};

// What became of one entry; kept after the run (the rows are cleared at its end).
struct EntryResult {
  std::string Address;
  std::string Title;
  std::string Status = kStatusWaiting;
  std::string SavedPath;  // empty unless saved
  std::string Error;      // why it failed
};

struct DownloadRunOptions {
  std::string ServiceDomain = "youtube.com";
  std::string Agent = "[Wizconv]";  // the product name in square brackets
  // The pause after the links were extracted, before the video is asked for.
  std::chrono::milliseconds PauseAfterExtraction{1500};
  // Bytes per progress report of a video transfer.
  int32_t VideoBlockSize = 256 * 1024;
  // The most a watch page or an information document may take in memory.
  int64_t MaxDocumentSize = 8 * 1024 * 1024;
  // A server silent for this long ends the transfer, whichever it is.
  uint32_t StallTimeoutMs = 60000;
  // The least time between two progress events of a transfer.
  uint32_t ProgressIntervalMs = 50;
  // The external link extractor for addresses off the service, and for service addresses
  // whose information document gives no link: a name looked up in PATH, or a path. Empty:
  // none (only the service's own protocol).
  std::string ExtractorProgram = "yt-dlp";
  std::chrono::milliseconds ExtractorTimeLimit{60000};
  size_t ExtractorOutputLimit = 32u * 1024 * 1024;
  // The most entries a playlist adds to the run (the settings key PlaylistEntryLimit);
  // below 1: kDefaultPlaylistEntryLimit.
  int MaxPlaylistEntries = kDefaultPlaylistEntryLimit;
};

// "12.34MB" of a byte count; "12.34 KB/s" of bytes read over whole seconds.
std::string SizeText(int64_t bytes);
std::string SpeedText(int64_t bytesRead, uint32_t elapsedSeconds);

// The extractor program a setting names (a name looked up in PATH, or a path); empty when
// there is none.
std::string FindExtractorProgram(const std::string& setting);

// Moves `from` to folder + a free name made from `name` (UniqueFileName), never replacing
// a file that is there. Returns the new path, or an empty text with errno set.
std::string RenameToUniqueName(const std::string& from, const std::string& folder,
                               const std::string& name);

class DownloadRun {
 public:
  explicit DownloadRun(DownloadRunOptions options = {});
  ~DownloadRun();
  DownloadRun(const DownloadRun&) = delete;
  DownloadRun& operator=(const DownloadRun&) = delete;

  // Starts a run over the addresses into the folder (which exists and ends with "/"),
  // with the quality mode and order as they are now. Does nothing while a run is going.
  void StartDownloadRun(const std::vector<std::string>& addresses, const std::string& folder,
                        const QualityPreference& quality);
  // Ends the run as soon as possible: the running transfer is aborted, and a run between
  // transfers ends at its next step. The summary follows as for a finished run.
  void Cancel();
  // The window goes away during the run: the transfers stop at once and nothing more is
  // told, but the run has not ended: its journal and its .part stay to be carried on.
  void Detach();

  // ---- The run's journal ----
  // Where the run keeps its journal; empty: none is kept. A run that ends (finished or
  // cancelled) removes it; a run that is destroyed while it goes (the window closed, the
  // program killed) leaves it, with the .part of its entry under way.
  std::string JournalFolder;
  // Carries on a run that did not end, from its journal (what it left already cleared by
  // ClearLeftovers with the temporaries kept). The counts are of the whole run. False, the
  // journal removed, when nothing is left to download.
  bool ResumeDownloadRun(const app::LeftJournal& left);
  static app::RunJournalData JournalFor(const std::string& folder, const QualityPreference& quality,
                                        const std::string& serviceDomain);
  static QualityPreference QualityOfJournal(const app::RunJournalData& data);
  static std::string FolderOfJournal(const app::RunJournalData& data);
  // Leaves out of a left journal every file outside its run's folder or not named as the
  // run names its files (`<name>.part`, its picture and sound pieces, the copier's
  // temporary file); a line for each.
  static std::vector<std::string> ConfineJournal(app::RunJournalData& data);
  // The entry of the whole run (0 on) that a row downloads.
  int EntryOfRow(int row) const;
  const std::vector<app::JournalEntry>& JournalEntries() const { return journalData_.Entries; }
  // Bytes of the video transfer so far, and its whole length (0 unknown).
  int64_t BytesRead() const { return bytesRead_; }
  int64_t DataSize() const { return dataSize_; }

  bool Running() const { return running_; }
  // No transfer of the run is started or busy (a new run may start).
  bool Idle() const;

  // Shows progress in the current row and the labels; each part only when given (a text
  // not empty, a number not 0).
  void ShowDownloadProgress(const std::string& status, int64_t size = 0,
                            const std::string& speed = {}, int percent = 0,
                            const std::string& url = {}, int64_t elapsed = 0,
                            int64_t timeLeft = 0);

  // The counts of the whole run, those of the run it carries on included.
  int TotalCount() const { return totalCount_ + priorCount_; }
  int CurrentIndex() const { return currentIndex_; }
  int SucceededCount() const { return succeededCount_ + priorSucceeded_; }
  // The entries that ended failed. An entry a cancel cut off, or never reached, did not
  // fail: it is one of the unfinished.
  int FailedCount() const { return failedCount_ + priorFailed_; }
  int UnfinishedCount() const { return TotalCount() - SucceededCount() - FailedCount(); }
  int Attempt() const { return attempt_; }
  const std::vector<std::string>& DownloadedFiles() const { return downloadedFiles_; }
  const std::vector<DownloadRow>& Rows() const { return rows_; }
  const DownloadLabels& Labels() const { return labels_; }
  const std::vector<EntryResult>& Results() const { return results_; }
  const LinkTable& Links() const { return links_; }
  // What the external extractor reported for the current entry (empty formats when the
  // service's own protocol found the links).
  const ExtractedInfo& Extracted() const { return info_; }
  const std::string& Folder() const { return folder_; }
  const DownloadRunOptions& Options() const { return options_; }
  // Another extractor program for the runs that start from now on.
  void SetExtractorProgram(const std::string& program) { options_.ExtractorProgram = program; }
  // Another cap on a playlist's entries for the runs that start from now on.
  void SetPlaylistEntryLimit(int limit) { options_.MaxPlaylistEntries = limit; }
  // The script runner (its time limit may be changed).
  LinkExtractor& Extractor() { return extractor_; }

  // ---- events, on the main thread ----
  // A row changed; -1 when the whole list changed (filled or cleared).
  std::function<void(int row)> OnRowChanged;
  std::function<void()> OnLabelsChanged;
  // An entry was saved or failed (its Results() entry is final).
  std::function<void(int entry)> OnEntryEnded;
  // The run is over: show the summary. The rows and labels are already reset.
  std::function<void()> OnFinished;
  // A line for the log.
  std::function<void(const std::string& line)> OnLog;
  // A script error, as its message box shows it.
  std::function<void(const std::string& message)> OnScriptError;

 private:
  using Step = void (DownloadRun::*)();
  void Queue(Step step);
  void QueueAfter(std::chrono::milliseconds delay, Step step);
  void StopDelay();

  void ProcessCurrentEntry();
  void StartExtraction();
  void RunExtractor(const std::string& program);
  void ExtractorEnded(const std::string& program, ProgramResult result);
  void ExpandPlaylist();
  // How many entries a playlist may still add to the run.
  int PlaylistRoom() const;
  void StartFormatAttempt();
  void StartStreamedAttempt();
  void StartJoinedAttempt();
  void StartPiece();
  void PieceDone();
  void StartJoin();
  // What the video transfer writes: the piece under way, else the .part.
  const std::string& TransferPath() const;
  // "the sound (format 140): " while a piece is fetched; empty otherwise.
  std::string PieceLabel() const;
  void RemovePieces();
  void SavePart();
  void ApplyFormatHeaders(const MediaFormat& format);
  void ContinueAfterExtraction();
  void StartVideoAttempt();
  void AfterVideoFailure();
  void TryNextQuality();
  void EntryFailed(const std::string& reason);
  void EntryEnded();
  void FinishDownloadRun();
  void FinishIfIdle();
  bool Start(http::TWinHTTP& h, uint32_t from = 0);
  // The name a row's video is saved under (before a counter), made of its title.
  std::string VideoFileName(int row) const;
  // Makes the partial file of this attempt (partPath_); false, with the attempt's failure
  // queued, when the folder cannot take it.
  bool ReservePart();
  // The partial file of a streamed or progressive attempt: the .part a crash left for
  // this entry and attempt when it can be continued (`from` is then where the transfer
  // starts), else a new one (`from` 0). False as ReservePart.
  bool PreparePart(bool canContinue, uint32_t& from);
  // The .part a crash left, when it is not continued: removed while it is still the
  // run's own file.
  void DropLeftPart();
  void Begin(const std::vector<std::string>& addresses, const std::string& folder,
             const QualityPreference& quality);
  // Keeps the journal: a new one, or `taken` (a left run's, taken over).
  void OpenJournal(std::unique_ptr<app::RunJournal> taken);
  // Writes the journal whole, or (`entry` 0 on) that entry's change alone.
  void WriteJournal(int entry = -1);
  // The change of the current row's entry.
  void WriteCurrentEntry();
  app::JournalEntry* CurrentEntry();
  void Ended(http::TCustomWinHTTP& h);
  void RemovePart();
  void Log(const std::string& line);
  void RowChanged(int row);
  void LabelsChanged();
  std::string FailureText(http::TCustomWinHTTP& h) const;
  void Wire();

  DownloadRunOptions options_;
  http::TWinHTTP pageHttp_;   // the watch page
  http::TWinHTTP infoHttp_;   // the video-information document
  http::TWinHTTP videoHttp_;  // the video
  LinkExtractor extractor_;
  LinkTable links_;
  ProgramRun extractorRun_;
  bool extractorVersionLogged_ = false;
  bool viaExtractor_ = false;  // the current entry's formats came from the extractor
  ExtractedInfo info_;
  FormatChoice choice_;
  std::vector<std::string> triedFormats_;       // the choices already tried for this entry
  std::vector<std::string> expandedPlaylists_;  // addresses already turned into entries
  std::string attemptExtension_;
  // HLS, DASH and a picture joined to its sound are read and copied by the engine.
  StreamCopy streamCopy_;
  std::chrono::steady_clock::time_point attemptStart_;
  QualityPreference quality_;

  std::vector<std::string> addresses_;
  std::string folder_;
  std::vector<DownloadRow> rows_;
  std::vector<EntryResult> results_;
  DownloadLabels labels_;
  std::vector<std::string> downloadedFiles_;
  int totalCount_ = 0;
  int currentIndex_ = 0;
  int succeededCount_ = 0;
  int failedCount_ = 0;
  int attempt_ = 0;

  bool running_ = false;
  bool cancelRequested_ = false;
  bool detached_ = false;

  // The journal: every entry of the whole run, and the entry of each row.
  std::unique_ptr<app::RunJournal> journal_;
  app::RunJournalData journalData_;
  std::vector<int> entryOfRow_;
  int priorCount_ = 0, priorSucceeded_ = 0, priorFailed_ = 0;  // settled before a resumed run
  // The .part a crash left for the entry of `Row`, to be continued by its attempt.
  struct LeftPart {
    int Row = -1;
    int Attempt = -1;
    std::string Path;
    uint64_t Device = 0, Inode = 0;
  } leftPart_;
  bool crashResume_ = false;  // the attempt continues a left .part
  int64_t bytesRead_ = 0, dataSize_ = 0;
  // The transfer started last, until its final event: a component reports itself busy
  // only once its worker runs, and an abort asked before that would be lost.
  http::TCustomWinHTTP* active_ = nullptr;
  unsigned generation_ = 0;  // queued steps of an earlier run are dropped
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  // The attempt in progress.
  std::string partPath_;
  // A joined download: its pieces (picture, sound), the one being fetched (-1: none),
  // the bytes of the pieces before it, and whether the engine is joining them.
  std::vector<std::string> pieces_;
  int pieceIndex_ = -1;
  int64_t pieceBase_ = 0;
  bool joining_ = false;
  std::string lastReason_;
  std::string attemptFailures_;  // "[HQ18]: reason; ..." of the attempts that had a link
  bool connLost_ = false;
  bool outputFailed_ = false;
  bool resumed_ = false;

  // The pause after extraction runs on a helper thread that then queues the next step.
  std::thread delayThread_;
  std::mutex delayMutex_;
  std::condition_variable delaySignal_;
  bool delayCancelled_ = false;
};

}  // namespace download
