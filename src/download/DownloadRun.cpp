#include "download/DownloadRun.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "appcore/FileNames.h"
#include "appcore/TimeText.h"
#include "core/FileReservation.h"
#include "core/MainThread.h"
#include "core/ProgressPercent.h"
#include "download/AddressList.h"

namespace download {
namespace {

std::string readAll(http::THttpStream* stream) {
  if (!stream) return {};
  std::string text(static_cast<size_t>(std::max<int64_t>(0, stream->Size() - stream->Position())),
                   '\0');
  text.resize(stream->Read(text.data(), text.size()));
  return text;
}

std::string twoDecimals(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

// What a saved name may still get: a counter "(32768)" and ".part".
constexpr size_t kNameSuffixRoom = 7 + 5;

// Why a finished video file is no video: empty, a web page (an error or a sign-in page
// sent with 200), or compressed text; empty when it may well be one.
std::string NotMediaReason(const std::string& path, const std::string& contentType) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return {};
  char head[512];
  ssize_t n;
  do {
    n = ::read(fd, head, sizeof head);
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  if (n == 0) return "the server sent an empty body";
  if (n < 0) return {};
  std::string start(head, static_cast<size_t>(n));
  if (start.size() >= 2 && start[0] == '\x1f' && start[1] == '\x8b')
    return "the server sent compressed data, not a video";
  std::string lower;
  for (char c : contentType.substr(0, contentType.find(';')))
    lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  size_t at = start.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
  while (at < start.size() && std::isspace(static_cast<unsigned char>(start[at]))) ++at;
  std::string text = start.substr(at, 64);
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "text/html" || text.rfind("<!doctype html", 0) == 0 || text.rfind("<html", 0) == 0)
    return "the server sent a web page (" + (lower.empty() ? std::string("no type") : lower) +
           "), not a video";
  return {};
}

int64_t fileSize(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// The last line of the extractor's errors that says what went wrong.
std::string lastErrorLine(const std::string& errors) {
  std::string found, line;
  size_t start = 0;
  while (start < errors.size()) {
    size_t end = errors.find('\n', start);
    if (end == std::string::npos) end = errors.size();
    line = errors.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("ERROR:", 0) == 0 || found.empty()) found = line.empty() ? found : line;
    start = end + 1;
  }
  return found.substr(0, 300);
}

std::string programName(const std::string& program) {
  const size_t slash = program.rfind('/');
  return slash == std::string::npos ? program : program.substr(slash + 1);
}

// A .part a crash left is continued this many bytes before its end: the server's bytes
// must match what the file holds there, or the file is not trusted (an end torn by a
// power loss, another resource behind the link).
constexpr int64_t kResumeOverlap = 64 * 1024;

std::string orderText(const PreferenceOrder& order) {
  std::string text;
  for (uint8_t number : order) text += (text.empty() ? "" : ",") + std::to_string(number);
  return text;
}

}  // namespace

std::string FindExtractorProgram(const std::string& setting) {
  const char* path = std::getenv("PATH");
  return FindProgram(setting, path ? path : "/usr/local/bin:/usr/bin:/bin");
}

std::string SizeText(int64_t bytes) {
  return twoDecimals(static_cast<double>(bytes) / 1048576.0) + "MB";
}

std::string SpeedText(int64_t bytesRead, uint32_t elapsedSeconds) {
  double kb = static_cast<double>(bytesRead) / 1024.0;
  if (elapsedSeconds != 0) kb /= elapsedSeconds;
  return twoDecimals(kb) + " KB/s";
}

std::string RenameToUniqueName(const std::string& from, const std::string& folder,
                               const std::string& name) {
  const std::string dir = app::WithTrailingSeparator(folder);
  for (int tries = 0; tries < 64; ++tries) {
    const std::string target = dir + app::UniqueFileName(name, dir);
    // Another program may take the name between the test and the move: the move itself
    // refuses to replace a file, and the next free name is tried.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
      return target;
    }
    if (errno == EINVAL || errno == ENOSYS) {
      // A file system that cannot refuse to replace: test and move.
      struct stat st {};
      if (::lstat(target.c_str(), &st) == 0) continue;
      if (::rename(from.c_str(), target.c_str()) == 0) return target;
    }
    if (errno != EEXIST) return {};
  }
  errno = EEXIST;
  return {};
}

DownloadRun::DownloadRun(DownloadRunOptions options) : options_(std::move(options)) {
  for (http::TWinHTTP* h : {&pageHttp_, &infoHttp_, &videoHttp_}) {
    h->AcceptTypes = "*/*";
    // Certificates are verified: a page or a video must come from the server it names.
    h->InternetOptions = {http::ioKeepConnection};
    h->Agent = options_.Agent;
    h->StallTimeout = options_.StallTimeoutMs;
    // A row and a few labels are all a progress event changes: more often than this is
    // only thread switching.
    h->ProgressInterval = options_.ProgressIntervalMs;
    // Every address here comes from the user's list or from a server: none may read a
    // local file.
    h->LocalFiles = false;
  }
  // Pages and documents are read in memory; the video goes to its file.
  pageHttp_.MaxMemorySize = options_.MaxDocumentSize;
  infoHttp_.MaxMemorySize = options_.MaxDocumentSize;
  videoHttp_.TransferBufferSize = std::max<int32_t>(255, options_.VideoBlockSize);
  extractor_.OnError = [this](const std::string& message) {
    Log("script: " + message);
    if (OnScriptError) OnScriptError(message);
  };
  Wire();
}

DownloadRun::~DownloadRun() {
  *alive_ = false;
  OnRowChanged = nullptr;
  OnLabelsChanged = nullptr;
  OnEntryEnded = nullptr;
  OnFinished = nullptr;
  OnLog = nullptr;
  OnScriptError = nullptr;
  StopDelay();
  extractorRun_.Cancel();
  streamCopy_.OnEnd = nullptr;
  streamCopy_.Stop();
  const bool videoBusy = videoHttp_.IsBusy();
  for (http::TWinHTTP* h : {&pageHttp_, &infoHttp_, &videoHttp_}) {
    h->OnAborted = nullptr;
    h->AbortTransfer(false, true);
  }
  // A run with a journal that did not end keeps its .part to be continued; the pieces of
  // a joined download never are.
  if (videoBusy && !journal_) RemovePart();
  RemovePieces();
}

bool DownloadRun::Idle() const {
  return !active_ && !extractorRun_.Running() && !streamCopy_.Running() && !pageHttp_.IsBusy() &&
         !infoHttp_.IsBusy() && !videoHttp_.IsBusy();
}

bool DownloadRun::Start(http::TWinHTTP& h, uint32_t from) {
  // Starting may serve queued main-thread calls (a cancel among them): the transfer
  // counts as started before it is.
  active_ = &h;
  if (h.StartTransferRange(from, 0, false)) return true;
  if (active_ == &h) active_ = nullptr;
  return false;
}

void DownloadRun::Ended(http::TCustomWinHTTP& h) {
  if (active_ == &h) active_ = nullptr;
}

std::string DownloadRun::FailureText(http::TCustomWinHTTP& h) const {
  const int status = h.StatusCode();
  std::string text;
  if (status >= 300) text = "HTTP " + std::to_string(status);
  if (!h.LastErrorText().empty()) text += (text.empty() ? "" : ": ") + h.LastErrorText();
  if (text.empty()) text = "the transfer failed";
  return text;
}

void DownloadRun::Wire() {
  // ---- the watch page ----
  pageHttp_.OnProgress = [this](http::TCustomWinHTTP&, const std::string&, int64_t dataSize,
                                int64_t bytesRead, uint32_t elapsed, int32_t, uint8_t, float,
                                http::THttpStream*) {
    ShowDownloadProgress(kStatusFetchingPage, dataSize, SpeedText(bytesRead, elapsed));
  };
  pageHttp_.OnDone = [this](http::TCustomWinHTTP& h, const std::string&, int64_t,
                            http::THttpStream* stream) {
    Ended(h);
    const std::string page = readAll(stream);
    const std::string title = ExtractTitle(page);
    const int i = currentIndex_;
    if (!running_ || i < 0 || i >= static_cast<int>(rows_.size())) return;
    rows_[i].Caption = title;
    results_[i].Title = title;
    labels_.CurrentFile = title;
    RowChanged(i);
    LabelsChanged();
    const std::string info =
        InfoAddress(options_.ServiceDomain, ExtractVideoId(page, options_.ServiceDomain));
    ShowDownloadProgress({}, 0, {}, 0, info);
    if (cancelRequested_) {
      Queue(&DownloadRun::FinishDownloadRun);
      return;
    }
    infoHttp_.URL = info;
    if (!Start(infoHttp_)) EntryFailed("the information transfer did not start");
  };
  pageHttp_.OnAnyError = [this](http::TCustomWinHTTP& h) {
    Ended(h);
    EntryFailed(FailureText(h));
  };
  pageHttp_.OnAborted = [this](http::TCustomWinHTTP& h) {
    Ended(h);
    FinishDownloadRun();
  };

  // ---- the video-information document ----
  infoHttp_.OnDone = [this](http::TCustomWinHTTP& h, const std::string&, int64_t,
                            http::THttpStream* stream) {
    Ended(h);
    extractor_.Extract(readAll(stream), links_);
    std::string found;
    for (int itag : LinkTable::kItags) {
      if (!links_.Get(itag).empty()) found += " " + std::to_string(itag);
    }
    Log("links:" + (found.empty() ? std::string(" none") : found));
    if (cancelRequested_) {
      Queue(&DownloadRun::FinishDownloadRun);
      return;
    }
    if (links_.Empty() && !options_.ExtractorProgram.empty()) {
      // The service's own protocol found nothing (it has long been retired there).
      Queue(&DownloadRun::StartExtraction);
      return;
    }
    QueueAfter(options_.PauseAfterExtraction, &DownloadRun::ContinueAfterExtraction);
  };
  infoHttp_.OnAnyError = [this](http::TCustomWinHTTP& h) {
    Ended(h);
    if (!options_.ExtractorProgram.empty()) {
      Log("information document: " + FailureText(h) + "; asking the link extractor");
      Queue(&DownloadRun::StartExtraction);
      return;
    }
    EntryFailed(FailureText(h));
  };
  infoHttp_.OnAborted = [this](http::TCustomWinHTTP& h) {
    Ended(h);
    FinishDownloadRun();
  };

  // ---- the video ----
  videoHttp_.OnProgress = [this](http::TCustomWinHTTP&, const std::string&, int64_t dataSize,
                                 int64_t bytesRead, uint32_t elapsed, int32_t timeLeft,
                                 uint8_t percent, float, http::THttpStream*) {
    if (pieceIndex_ >= 0) {
      // A piece counts toward the pair: the pieces before it, and the sound's size while
      // the picture comes when the extractor knows it.
      const int64_t later = pieceIndex_ == 0 && choice_.Audio ? choice_.Audio->Size : 0;
      bytesRead += pieceBase_;
      dataSize = dataSize > 0 ? pieceBase_ + dataSize + later : 0;
      if (dataSize > 0)
        percent = static_cast<uint8_t>(std::min<int64_t>(100, bytesRead * 100 / dataSize));
    }
    bytesRead_ = bytesRead;
    dataSize_ = dataSize;
    labels_.Quality = viaExtractor_ ? quality_.AttemptName(attempt_) + " " + choice_.Label
                                    : QualityLongLabel(quality_.AttemptName(attempt_));
    ShowDownloadProgress(kStatusDownloading, dataSize, SpeedText(bytesRead, elapsed), percent, {},
                         elapsed, timeLeft);
  };
  videoHttp_.OnDone = [this](http::TCustomWinHTTP& h, const std::string& contentType, int64_t,
                             http::THttpStream* stream) {
    Ended(h);
    const int i = currentIndex_;
    if (!running_ || i < 0 || i >= static_cast<int>(rows_.size())) return;
    if (stream) {
      // The body did not go to the file.
      lastReason_ = "the file \"" + TransferPath() + "\" could not be written";
      outputFailed_ = true;
      Queue(&DownloadRun::AfterVideoFailure);
      return;
    }
    // A body that arrived whole but is no video fails this attempt like a broken link.
    if (const std::string reason = NotMediaReason(TransferPath(), contentType); !reason.empty()) {
      lastReason_ = PieceLabel() + reason;
      Queue(&DownloadRun::AfterVideoFailure);
      return;
    }
    if (pieceIndex_ >= 0) {
      // The next transfer starts once this one has wound down.
      Queue(&DownloadRun::PieceDone);
      return;
    }
    SavePart();
  };
  // ---- a streamed video, through the engine ----
  streamCopy_.OnWriting = [this](const std::string& path) {
    // The copier's temporary file, known to the journal by its identity: once renamed
    // over the .part, the .part is known by it.
    app::JournalEntry* entry = running_ ? CurrentEntry() : nullptr;
    if (!entry || !entry->Copying) return;
    app::JournalFile copy{path, 0, 0};
    if (!app::FileIdentity(path, copy.Device, copy.Inode) || copy == entry->Copy) return;
    entry->Copy = copy;
    WriteCurrentEntry();
  };
  streamCopy_.OnProgress = [this](int64_t current, int64_t total, int64_t bytes) {
    if (!running_) return;
    const int64_t elapsed = std::chrono::duration_cast<std::chrono::seconds>(
                                std::chrono::steady_clock::now() - attemptStart_)
                                .count();
    const int percent = std::max(0, core::ProgressPercent(current, total));
    // Without a share copied (a length not known, nothing copied yet) the time left is not
    // known either: it is not shown, rather than as a time below zero.
    const int64_t timeLeft = percent > 0 ? elapsed * (100 - percent) / percent : 0;
    labels_.Quality = quality_.AttemptName(attempt_) + " " + choice_.Label;
    ShowDownloadProgress(kStatusDownloading, bytes,
                         SpeedText(bytes, static_cast<uint32_t>(elapsed)), percent, {}, elapsed,
                         timeLeft);
  };
  streamCopy_.OnEnd = [this](bool complete, bool stopped, const std::string& error) {
    if (!running_) return;
    if (joining_) {
      joining_ = false;
      // The pieces have served, whichever way the join ended; a stopped join is no
      // video and goes with them.
      RemovePieces();
      if (stopped) {
        RemovePart();
        FinishDownloadRun();
        return;
      }
      if (!complete) {
        lastReason_ = "joining the picture and the sound failed: " + error;
        Queue(&DownloadRun::AfterVideoFailure);
        return;
      }
      SavePart();
      return;
    }
    if (stopped) {
      // What was copied stays, readable to its end, as the partial file of this video.
      if (fileSize(partPath_) > 0) {
        Log("kept the partial file " + partPath_);
      } else {
        RemovePart();
      }
      partPath_.clear();
      FinishDownloadRun();
      return;
    }
    if (!complete) {
      lastReason_ = error;
      Queue(&DownloadRun::AfterVideoFailure);
      return;
    }
    SavePart();
  };
  videoHttp_.OnConnLost = [this](http::TCustomWinHTTP&, const std::string&, int64_t, int64_t,
                                 http::THttpStream*) { connLost_ = true; };
  videoHttp_.OnOutputFileError = [this](http::TCustomWinHTTP&) { outputFailed_ = true; };
  videoHttp_.OnAnyError = [this](http::TCustomWinHTTP& h) {
    // The kind of failure is told by the events that follow this one: decide once the
    // component has finished.
    Ended(h);
    lastReason_ = PieceLabel() + FailureText(h);
    Queue(&DownloadRun::AfterVideoFailure);
  };
  videoHttp_.OnAborted = [this](http::TCustomWinHTTP& h) {
    Ended(h);
    if (detached_) return;
    RemovePart();
    FinishDownloadRun();
  };
}

void DownloadRun::SavePart() {
  const int i = currentIndex_;
  if (!running_ || i < 0 || i >= static_cast<int>(rows_.size())) return;
  const std::string name = VideoFileName(i);
  const std::string saved = RenameToUniqueName(partPath_, folder_, name);
  if (saved.empty()) {
    lastReason_ = "cannot save \"" + name + "\": " + std::strerror(errno);
    outputFailed_ = true;
    Queue(&DownloadRun::AfterVideoFailure);
    return;
  }
  partPath_.clear();
  downloadedFiles_.push_back(saved);
  results_[i].SavedPath = saved;
  Log("saved " + saved);
  ShowDownloadProgress(kStatusDone);
  ++succeededCount_;
  EntryEnded();
}

void DownloadRun::Queue(Step step) {
  const std::shared_ptr<bool> alive = alive_;
  const unsigned generation = generation_;
  core::MainThread::Post([this, alive, generation, step] {
    if (*alive && generation == generation_ && running_) (this->*step)();
  });
}

void DownloadRun::QueueAfter(std::chrono::milliseconds delay, Step step) {
  StopDelay();
  if (delay.count() <= 0) {
    Queue(step);
    return;
  }
  delayCancelled_ = false;
  const std::shared_ptr<bool> alive = alive_;
  const unsigned generation = generation_;
  delayThread_ = std::thread([this, delay, alive, generation, step] {
    std::unique_lock<std::mutex> lock(delayMutex_);
    if (delaySignal_.wait_for(lock, delay, [this] { return delayCancelled_; })) return;
    core::MainThread::Post([this, alive, generation, step] {
      if (*alive && generation == generation_ && running_) (this->*step)();
    });
  });
}

void DownloadRun::StopDelay() {
  {
    std::lock_guard<std::mutex> lock(delayMutex_);
    delayCancelled_ = true;
  }
  delaySignal_.notify_all();
  if (delayThread_.joinable()) delayThread_.join();
}

app::RunJournalData DownloadRun::JournalFor(const std::string& folder,
                                            const QualityPreference& quality,
                                            const std::string& serviceDomain) {
  app::RunJournalData data;
  data.Kind = "download";
  data.Started = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
  data.Choices = {{"folder", folder},
                  {"highQuality", quality.HighQuality ? "1" : "0"},
                  {"order", orderText(quality.Order)},
                  {"service", serviceDomain}};
  return data;
}

QualityPreference DownloadRun::QualityOfJournal(const app::RunJournalData& data) {
  QualityPreference quality;
  const auto high = data.Choices.find("highQuality");
  quality.HighQuality = high == data.Choices.end() || high->second != "0";
  const auto order = data.Choices.find("order");
  if (order != data.Choices.end()) {
    // Nine one-digit numbers; anything else is the default order.
    PreferenceOrder read{};
    size_t slot = 0, from = 0;
    const std::string& text = order->second;
    while (slot < read.size() && from <= text.size()) {
      const size_t comma = std::min(text.find(',', from), text.size());
      const std::string number = text.substr(from, comma - from);
      read[slot++] = static_cast<uint8_t>(
          number.size() == 1 && std::isdigit(static_cast<unsigned char>(number[0]))
              ? number[0] - '0'
              : 255);
      from = comma + 1;
    }
    quality.Order = slot == read.size() ? QualityPreference::Sanitized(read) : kDefaultOrder;
  }
  return quality;
}

std::string DownloadRun::FolderOfJournal(const app::RunJournalData& data) {
  const auto folder = data.Choices.find("folder");
  return folder == data.Choices.end() ? std::string() : folder->second;
}

int DownloadRun::EntryOfRow(int row) const {
  if (row < 0 || row >= static_cast<int>(entryOfRow_.size())) return row;
  return entryOfRow_[row];
}

app::JournalEntry* DownloadRun::CurrentEntry() {
  const int e = EntryOfRow(currentIndex_);
  if (e < 0 || e >= static_cast<int>(journalData_.Entries.size())) return nullptr;
  return &journalData_.Entries[e];
}

std::vector<std::string> DownloadRun::ConfineJournal(app::RunJournalData& data) {
  auto ends = [](const std::string& name, const std::string& ending) {
    return name.size() > ending.size() &&
           name.compare(name.size() - ending.size(), ending.size(), ending) == 0;
  };
  // "x.mp4.video.part", or numbered as ReserveFileName numbers it: "x.mp4.video(2).part".
  static const std::regex piece(R"(.+\.(video|audio)(\([0-9]+\))?\.part)");
  return app::ConfineJournal(
      data, FolderOfJournal(data),
      [&](const app::JournalEntry& e, const std::string& name, app::JournalFileUse use) {
        switch (use) {
          case app::JournalFileUse::Temporary:
            return ends(name, ".part") && !std::regex_match(name, piece);
          case app::JournalFileUse::Piece:
            return std::regex_match(name, piece);
          case app::JournalFileUse::CopierTemporary:
            return !e.TempPath.empty() &&
                   app::IsCopierTemporaryName(std::filesystem::path(e.TempPath).filename().string(),
                                              name);
          case app::JournalFileUse::Reservation:
          case app::JournalFileUse::Partial:
            break;  // a download reserves no output and keeps no partial output
        }
        return false;
      });
}

void DownloadRun::OpenJournal(std::unique_ptr<app::RunJournal> taken) {
  journal_ = std::move(taken);
  if (!journal_ && !JournalFolder.empty()) {
    std::string error;
    journal_ = app::RunJournal::Create(JournalFolder, "download", error);
    if (!journal_) Log("journal: " + error);
  }
  WriteJournal();
}

void DownloadRun::WriteJournal(int entry) {
  if (!journal_) return;
  const bool written = entry >= 0 ? journal_->WriteEntry(journalData_, static_cast<size_t>(entry))
                                  : journal_->Write(journalData_);
  if (!written) Log("journal: " + journal_->LastError());
}

void DownloadRun::WriteCurrentEntry() {
  const int e = EntryOfRow(currentIndex_);
  if (e >= 0 && e < static_cast<int>(journalData_.Entries.size())) WriteJournal(e);
}

void DownloadRun::StartDownloadRun(const std::vector<std::string>& addresses,
                                   const std::string& folder, const QualityPreference& quality) {
  if (running_) return;
  Begin(addresses, folder, quality);
  journalData_ = JournalFor(folder_, quality_, options_.ServiceDomain);
  for (const std::string& address : addresses_) {
    entryOfRow_.push_back(static_cast<int>(journalData_.Entries.size()));
    app::JournalEntry entry;
    entry.Inputs = {address};
    journalData_.Entries.push_back(std::move(entry));
  }
  OpenJournal(nullptr);
  Queue(&DownloadRun::ProcessCurrentEntry);
}

bool DownloadRun::ResumeDownloadRun(const app::LeftJournal& left) {
  if (running_) return false;
  // The journal is this run's alone from here on, or nothing is done: another run that
  // holds it carries it on.
  std::unique_ptr<app::RunJournal> taken;
  if (!JournalFolder.empty()) {
    std::string error;
    taken = app::RunJournal::TakeOver(left, error);
    if (!taken) {
      Log("journal: " + error + "; nothing is done");
      return false;
    }
  }
  app::RunJournalData data = left.Data;
  for (const std::string& line : ConfineJournal(data)) Log("journal: " + line);
  std::vector<std::string> addresses;
  std::vector<int> entries;
  LeftPart part;
  int done = 0, settled = 0;
  std::vector<std::string> saved;
  for (size_t e = 0; e < data.Entries.size(); ++e) {
    const app::JournalEntry& entry = data.Entries[e];
    if (entry.State == app::JournalState::Waiting) {
      if (entry.Inputs.empty()) continue;
      // What a copier wrote is never continued.
      if (!entry.TempPath.empty() && entry.TempInode != 0 && entry.Attempt >= 0 &&
          !entry.Copying)
        part = {static_cast<int>(addresses.size()), entry.Attempt, entry.TempPath, entry.TempDevice,
                entry.TempInode};
      addresses.push_back(entry.Inputs.front());
      entries.push_back(static_cast<int>(e));
      continue;
    }
    ++settled;
    if (entry.State == app::JournalState::Done) {
      ++done;
      if (!entry.Output.empty()) saved.push_back(entry.Output);
    }
  }
  if (addresses.empty()) {
    if (taken) taken->Remove();
    return false;
  }
  Begin(addresses, FolderOfJournal(data), QualityOfJournal(data));
  journalData_ = std::move(data);
  entryOfRow_ = entries;
  priorCount_ = settled;
  priorSucceeded_ = done;
  priorFailed_ = settled - done;
  leftPart_ = part;
  downloadedFiles_ = saved;
  OpenJournal(std::move(taken));
  Queue(&DownloadRun::ProcessCurrentEntry);
  return true;
}

void DownloadRun::Detach() {
  if (!running_) return;
  detached_ = true;
  running_ = false;
  ++generation_;
  StopDelay();
  extractorRun_.Cancel();
  // What the engine copied stays, readable, as the entry's .part.
  streamCopy_.Stop();
  for (http::TWinHTTP* h : {&pageHttp_, &infoHttp_, &videoHttp_}) h->AbortTransfer(false, true);
  // The journal stays where it is, and with it what the entry under way has in its .part.
  // The pieces of a joined download would be fetched again: they go, and the journal no
  // longer names them (a new file could come to have a gone one's name and inode).
  const bool hadPieces = !pieces_.empty();
  RemovePieces();
  if (hadPieces) WriteCurrentEntry();
  journal_.reset();
  partPath_.clear();
  Log("the run stops here and can be carried on later");
}

void DownloadRun::Begin(const std::vector<std::string>& addresses, const std::string& folder,
                        const QualityPreference& quality) {
  ++generation_;
  detached_ = false;
  priorCount_ = priorSucceeded_ = priorFailed_ = 0;
  leftPart_ = LeftPart{};
  crashResume_ = false;
  entryOfRow_.clear();
  journalData_ = {};
  running_ = true;
  cancelRequested_ = false;
  addresses_ = addresses;
  folder_ = app::WithTrailingSeparator(folder);
  quality_ = quality;
  downloadedFiles_.clear();
  rows_.clear();
  results_.clear();
  for (const std::string& address : addresses_) {
    DownloadRow row;
    row.Caption = address;
    rows_.push_back(row);
    EntryResult result;
    result.Address = address;
    results_.push_back(result);
  }
  labels_ = {};
  totalCount_ = static_cast<int>(rows_.size());
  currentIndex_ = 0;
  succeededCount_ = 0;
  failedCount_ = 0;
  attempt_ = 0;
  RowChanged(-1);
  LabelsChanged();
}

void DownloadRun::Cancel() {
  if (!running_) return;
  if (!cancelRequested_) Log("cancelled");
  cancelRequested_ = true;
  StopDelay();
  if (streamCopy_.Running()) {
    // It ends with what it copied kept; its end finishes the run.
    streamCopy_.Stop();
    return;
  }
  if (extractorRun_.Running()) {
    // Its result comes back as cancelled and ends the run.
    extractorRun_.Cancel();
    return;
  }
  if (!active_) {
    // Between transfers (the pause after extraction, a queued step) nothing would abort:
    // the run ends at once.
    Queue(&DownloadRun::FinishIfIdle);
    return;
  }
  if (active_->IsBusy()) {
    // Its OnAborted ends the run; a transfer that completes first leads to a step that
    // sees the cancel.
    active_->AbortTransfer(false, false);
    return;
  }
  // Started, but its worker does not run yet: ask again in a moment.
  QueueAfter(std::chrono::milliseconds(10), &DownloadRun::Cancel);
}

void DownloadRun::FinishIfIdle() {
  if (!active_) {
    FinishDownloadRun();
  } else {
    Cancel();
  }
}

void DownloadRun::ShowDownloadProgress(const std::string& status, int64_t size,
                                       const std::string& speed, int percent,
                                       const std::string& url, int64_t elapsed, int64_t timeLeft) {
  const int i = currentIndex_;
  if (!running_ || i < 0 || i >= static_cast<int>(rows_.size())) return;
  DownloadRow& row = rows_[i];
  if (!status.empty()) {
    row.Status = status;
    results_[i].Status = status;
    labels_.Status = status;
  }
  if (size != 0) row.Size = SizeText(size);
  if (!speed.empty()) {
    row.Speed = speed;
    labels_.Speed = speed;
  }
  if (percent != 0) {
    row.Progress = std::to_string(percent) + "%";
    labels_.ProgressPosition = percent;
    labels_.ProgressText = row.Progress;
  }
  if (!url.empty()) row.Url = url;
  if (elapsed != 0) labels_.Elapsed = app::FormatSeconds(elapsed);
  if (timeLeft != 0) labels_.TimeLeft = app::FormatSeconds(timeLeft);
  RowChanged(i);
  LabelsChanged();
}

void DownloadRun::ProcessCurrentEntry() {
  links_.Clear();
  bytesRead_ = dataSize_ = 0;
  viaExtractor_ = false;
  info_ = {};
  triedFormats_.clear();
  if (cancelRequested_) {
    FinishDownloadRun();
    return;
  }
  if (currentIndex_ >= totalCount_) return;
  labels_.CurrentFile = rows_[currentIndex_].Caption;
  LabelsChanged();
  // Without an extractor every listed address is asked the service's way, as the address
  // list let it through.
  if (!options_.ExtractorProgram.empty() &&
      !IsVideoAddress(addresses_[currentIndex_], options_.ServiceDomain)) {
    StartExtraction();
    return;
  }
  pageHttp_.URL = addresses_[currentIndex_];
  if (!Start(pageHttp_)) EntryFailed("the page transfer did not start");
}

void DownloadRun::ContinueAfterExtraction() {
  if (cancelRequested_) {
    FinishDownloadRun();
    return;
  }
  ShowDownloadProgress(kStatusAnalysed);
  labels_.ProgressPosition = 0;
  labels_.ProgressText = "0%";
  attempt_ = quality_.HighQuality ? 1 : 0;
  // A .part the interrupted run left: its attempt comes first (those before it had failed).
  if (leftPart_.Row == currentIndex_ && leftPart_.Attempt >= attempt_ && leftPart_.Attempt < 9 &&
      (quality_.HighQuality || leftPart_.Attempt == 0))
    attempt_ = leftPart_.Attempt;
  attemptFailures_.clear();
  labels_.Quality = QualityLongLabel(quality_.AttemptName(attempt_));
  LabelsChanged();
  StartVideoAttempt();
}

void DownloadRun::StartExtraction() {
  const int i = currentIndex_;
  if (!running_ || i < 0 || i >= totalCount_) return;
  if (cancelRequested_) {
    FinishDownloadRun();
    return;
  }
  const std::string program = FindExtractorProgram(options_.ExtractorProgram);
  if (program.empty()) {
    EntryFailed("the link extractor " + options_.ExtractorProgram +
                " was not found: install it (sudo apt install yt-dlp), or name the program "
                "in the settings key ExtractorProgram (wizconv-cli download --extractor PATH)");
    return;
  }
  ShowDownloadProgress(kStatusExtracting, 0, {}, 0, addresses_[i]);
  RunExtractor(program);
}

void DownloadRun::RunExtractor(const std::string& program) {
  const std::string address = addresses_[currentIndex_];
  extractorRun_.TimeLimit = options_.ExtractorTimeLimit;
  extractorRun_.OutputLimit = options_.ExtractorOutputLimit;
  const unsigned generation = generation_;
  // The address is one argument after "--": it can never be taken for an option.
  extractorRun_.Start(program,
                      {"--dump-single-json", "--no-playlist", "--flat-playlist", "--", address},
                      [this, program, generation](ProgramResult r) {
                        if (generation != generation_ || !running_) return;
                        ExtractorEnded(program, std::move(r));
                      });
}

void DownloadRun::ExtractorEnded(const std::string& program, ProgramResult r) {
  const int i = currentIndex_;
  if (i < 0 || i >= totalCount_) return;
  if (cancelRequested_ || r.How == ProgramResult::End::Cancelled) {
    FinishDownloadRun();
    return;
  }
  const std::string name = programName(program);
  const std::string update = "; when the site has changed, update " + name + " (see the README)";
  const long seconds = static_cast<long>(options_.ExtractorTimeLimit.count() / 1000);
  switch (r.How) {
    case ProgramResult::End::NotStarted:
      EntryFailed("the link extractor " + program + " could not be started: " + r.Why +
                  "; install it again (sudo apt install yt-dlp)");
      return;
    case ProgramResult::End::TimedOut:
      EntryFailed(name + " gave no answer within " + std::to_string(seconds) +
                  " s and was stopped" + update);
      return;
    case ProgramResult::End::OutputTooLarge:
      EntryFailed(name + " answered more than " +
                  std::to_string(options_.ExtractorOutputLimit / 1048576) + " MiB and was stopped" +
                  update);
      return;
    case ProgramResult::End::Signalled:
      EntryFailed(name + " ended on signal " + std::to_string(r.ExitCode) + update);
      return;
    default:
      break;
  }
  if (r.ExitCode != 0) {
    const std::string why = lastErrorLine(r.Errors);
    const bool unsupported = why.find("Unsupported URL") != std::string::npos;
    EntryFailed(name + (unsupported ? " does not know this site" : " could not read the address") +
                (why.empty() ? " (exit " + std::to_string(r.ExitCode) + ")" : ": " + why) + update);
    return;
  }
  std::string error;
  if (!ParseExtractorJson(r.Output, info_, error, static_cast<size_t>(PlaylistRoom()))) {
    EntryFailed(name + ": " + error + update);
    return;
  }
  if (!extractorVersionLogged_) {
    extractorVersionLogged_ = true;
    Log(name + (info_.Version.empty() ? " gave no version" : " version " + info_.Version) + " (" +
        program + ")");
  }
  for (const std::string& refused : info_.Refused) Log(addresses_[i] + ": refused " + refused);
  if (info_.Playlist) {
    ExpandPlaylist();
    return;
  }
  if (info_.Live) {
    EntryFailed(kLiveRefused);
    return;
  }
  if (info_.Formats.empty()) {
    EntryFailed(
        name + " found no format that can be fetched" +
        (info_.Refused.empty() ? std::string() : " (refused: " + info_.Refused.front() + ")"));
    return;
  }
  if (!info_.Title.empty()) {
    rows_[i].Caption = info_.Title;
    results_[i].Title = info_.Title;
    labels_.CurrentFile = info_.Title;
    RowChanged(i);
  }
  std::string found;
  for (const MediaFormat& f : info_.Formats) found += " " + (f.Id.empty() ? "?" : f.Id);
  Log("formats:" + found);
  viaExtractor_ = true;
  ContinueAfterExtraction();
}

int DownloadRun::PlaylistRoom() const {
  const int limit =
      options_.MaxPlaylistEntries > 0 ? options_.MaxPlaylistEntries : kDefaultPlaylistEntryLimit;
  // The run as a whole stays within the cap: the playlist's own entry gives way to its
  // videos, and playlists within playlists share what is left.
  return std::max(0, limit - (TotalCount() - 1));
}

void DownloadRun::ExpandPlaylist() {
  const int i = currentIndex_;
  const std::string address = addresses_[i];
  const size_t room = static_cast<size_t>(PlaylistRoom());
  size_t leftOut = info_.EntriesLeftOut;
  std::vector<PlaylistEntry> entries;
  for (PlaylistEntry& e : info_.Entries) {
    // A playlist that lists itself, or one already expanded, would never end.
    if (e.Url == address || std::find(expandedPlaylists_.begin(), expandedPlaylists_.end(),
                                      e.Url) != expandedPlaylists_.end()) {
      Log(address + ": entry " + e.Url + " left out: it is a playlist of this run");
      continue;
    }
    if (entries.size() >= room) {
      ++leftOut;
      continue;
    }
    entries.push_back(std::move(e));
  }
  info_.Entries.clear();
  info_.Entries.shrink_to_fit();
  const int limit =
      options_.MaxPlaylistEntries > 0 ? options_.MaxPlaylistEntries : kDefaultPlaylistEntryLimit;
  const std::string capText =
      std::to_string(leftOut) + " entries of the playlist left out: a run holds at most " +
      std::to_string(limit) + " entries (the settings key PlaylistEntryLimit)";
  if (entries.empty()) {
    EntryFailed(leftOut > 0 ? capText : "the playlist has no entry that can be fetched");
    return;
  }
  expandedPlaylists_.push_back(address);
  Log(address + ": a playlist of " + std::to_string(entries.size()) + " entries");
  if (leftOut > 0) Log(address + ": " + capText);
  std::vector<DownloadRow> rows;
  std::vector<EntryResult> results;
  std::vector<std::string> addresses;
  for (const PlaylistEntry& e : entries) {
    DownloadRow row;
    row.Caption = e.Title.empty() ? e.Url : e.Title;
    rows.push_back(row);
    EntryResult result;
    result.Address = e.Url;
    result.Title = e.Title;
    results.push_back(result);
    addresses.push_back(e.Url);
  }
  rows_.erase(rows_.begin() + i);
  rows_.insert(rows_.begin() + i, rows.begin(), rows.end());
  results_.erase(results_.begin() + i);
  results_.insert(results_.begin() + i, results.begin(), results.end());
  addresses_.erase(addresses_.begin() + i);
  addresses_.insert(addresses_.begin() + i, addresses.begin(), addresses.end());
  // The playlist's entry becomes one entry per video, in the journal too, so that a
  // resumed run asks for the videos rather than for the whole playlist again.
  const int n = static_cast<int>(addresses.size());
  const int e = EntryOfRow(i);
  if (e >= 0 && e < static_cast<int>(journalData_.Entries.size()) &&
      i < static_cast<int>(entryOfRow_.size())) {
    std::vector<app::JournalEntry> added;
    std::vector<int> rowsEntries;
    for (const std::string& video : addresses) {
      app::JournalEntry entry;
      entry.Inputs = {video};
      rowsEntries.push_back(e + static_cast<int>(added.size()));
      added.push_back(std::move(entry));
    }
    journalData_.Entries.erase(journalData_.Entries.begin() + e);
    journalData_.Entries.insert(journalData_.Entries.begin() + e, added.begin(), added.end());
    for (int& entry : entryOfRow_)
      if (entry > e) entry += n - 1;
    entryOfRow_.erase(entryOfRow_.begin() + i);
    entryOfRow_.insert(entryOfRow_.begin() + i, rowsEntries.begin(), rowsEntries.end());
    WriteJournal();
  }
  if (leftPart_.Row > i) leftPart_.Row += n - 1;
  totalCount_ = static_cast<int>(rows_.size());
  RowChanged(-1);
  Queue(&DownloadRun::ProcessCurrentEntry);
}

void DownloadRun::ApplyFormatHeaders(const MediaFormat& format) {
  videoHttp_.Agent = options_.Agent;
  videoHttp_.Referer.clear();
  videoHttp_.AcceptTypes = "*/*";
  videoHttp_.AddHeaders.clear();
  for (const auto& [key, value] : format.Headers) {
    std::string lower = key;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "user-agent") {
      videoHttp_.Agent = value;
    } else if (lower == "referer") {
      videoHttp_.Referer = value;
    } else if (lower == "accept") {
      videoHttp_.AcceptTypes = value;
    } else if (lower != "accept-encoding" && lower != "host" && lower != "content-length" &&
               lower != "range") {
      // The body is saved as it comes: no encoding is asked for; the transfer sets the
      // host, the length and the range itself.
      videoHttp_.AddHeaders.push_back(key + ": " + value);
    }
  }
}

void DownloadRun::StartFormatAttempt() {
  const std::string attemptName = quality_.AttemptName(attempt_);
  choice_ = ChooseFormat(info_.Formats, quality_.AttemptItag(attempt_), attempt_ == 0);
  if (!choice_) {
    lastReason_ = "no format for " + attemptName;
    Queue(&DownloadRun::AfterVideoFailure);
    return;
  }
  if (std::find(triedFormats_.begin(), triedFormats_.end(), choice_.Label) != triedFormats_.end()) {
    lastReason_ = choice_.Label + " has already failed";
    Queue(&DownloadRun::AfterVideoFailure);
    return;
  }
  triedFormats_.push_back(choice_.Label);
  Log("format for " + attemptName + ": " + choice_.Label);
  attemptExtension_ = choice_.Extension;
  if (choice_.Joined() && choice_.Video->IsProgressive() && choice_.Audio->IsProgressive()) {
    StartJoinedAttempt();
    return;
  }
  if (choice_.Streamed()) {
    StartStreamedAttempt();
    return;
  }
  uint32_t from = 0;
  if (!PreparePart(true, from)) return;
  ApplyFormatHeaders(*choice_.Video);
  videoHttp_.URL = choice_.Video->Url;
  videoHttp_.OutputFileName = partPath_;
  if (!Start(videoHttp_, from)) {
    lastReason_ = "the video transfer did not start: " + videoHttp_.LastErrorText();
    RemovePart();
    Queue(&DownloadRun::AfterVideoFailure);
  }
}

void DownloadRun::StartStreamedAttempt() {
  // What the engine copies cannot be continued: a .part left for it is not used.
  uint32_t from = 0;
  if (!PreparePart(false, from)) return;
  auto source = [](const MediaFormat& f) {
    // A DASH format names its manifest; the engine takes the representation out of it.
    if (f.IsDash())
      return StreamSource{f.ManifestUrl.empty() ? f.Url : f.ManifestUrl, f.Id, f.Headers};
    return StreamSource{f.Url, {}, f.Headers};
  };
  std::vector<StreamSource> sources = {source(*choice_.Video)};
  if (choice_.Audio) sources.push_back(source(*choice_.Audio));
  attemptStart_ = std::chrono::steady_clock::now();
  ShowDownloadProgress(kStatusDownloading, 0, {}, 0, sources[0].Url);
  streamCopy_.StallPeriod = std::chrono::milliseconds(options_.StallTimeoutMs);
  if (!streamCopy_.Start(sources, partPath_, ContainerOfExtension(attemptExtension_))) {
    lastReason_ = "the copy did not start";
    RemovePart();
    Queue(&DownloadRun::AfterVideoFailure);
  }
}

void DownloadRun::StartJoinedAttempt() {
  // The .part is the joined file's, known to the journal; it is never continued, since
  // the engine writes it.
  uint32_t from = 0;
  if (!PreparePart(false, from)) return;
  attemptStart_ = std::chrono::steady_clock::now();
  pieces_.clear();
  pieceBase_ = 0;
  pieceIndex_ = 0;
  StartPiece();
}

void DownloadRun::StartPiece() {
  const bool picture = pieceIndex_ == 0;
  const MediaFormat& format = picture ? *choice_.Video : *choice_.Audio;
  // Made new beside the .part, as the .part is: nothing there is written over.
  const std::string name =
      app::FileNameFromText(rows_[currentIndex_].Caption, attemptExtension_, kNameSuffixRoom + 6) +
      (picture ? ".video" : ".audio") + ".part";
  // Known to the journal by its name before its file is made, and by its identity once
  // it is, so that no crash leaves a piece the journal does not know (what may be
  // gigabytes of picture beside the result for good, or an empty piece that pushes the
  // carried-on run's piece to another name).
  app::JournalEntry* entry = CurrentEntry();
  core::FileReservation piece;
  for (int n = 0; n <= 32768; ++n) {
    const std::string path = folder_ + core::NumberedFileName(name, n);
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) continue;
    if (entry) {
      entry->Pieces.push_back({path, 0, 0});
      WriteCurrentEntry();
    }
    piece = core::ReserveFilePath(path);
    if (piece) break;
    const int error = errno;
    if (entry) {
      entry->Pieces.pop_back();
      WriteCurrentEntry();
    }
    errno = error;
    if (error != EEXIST) break;
  }
  if (!piece) {
    lastReason_ = "cannot create a file in \"" + folder_ + "\": " + std::strerror(errno);
    outputFailed_ = true;
    Queue(&DownloadRun::AfterVideoFailure);
    return;
  }
  pieces_.push_back(piece.Path);
  if (entry) {
    entry->Pieces.back() = {piece.Path, static_cast<uint64_t>(piece.Device),
                            static_cast<uint64_t>(piece.Inode)};
    WriteCurrentEntry();
  }
  connLost_ = resumed_ = false;  // each piece has its one resume
  ApplyFormatHeaders(format);
  videoHttp_.URL = format.Url;
  videoHttp_.OutputFileName = piece.Path;
  Log("fetching the " + std::string(picture ? "picture" : "sound") + " (" + format.Id + ") into " +
      piece.Path);
  if (!Start(videoHttp_)) {
    lastReason_ = PieceLabel() + "the transfer did not start: " + videoHttp_.LastErrorText();
    Queue(&DownloadRun::AfterVideoFailure);
  }
}

void DownloadRun::PieceDone() {
  if (cancelRequested_) {
    RemovePart();
    FinishDownloadRun();
    return;
  }
  pieceBase_ += std::max<int64_t>(0, fileSize(TransferPath()));
  if (++pieceIndex_ < 2) {
    StartPiece();
    return;
  }
  pieceIndex_ = -1;
  StartJoin();
}

void DownloadRun::StartJoin() {
  std::vector<StreamSource> sources;
  // Each piece is read as what its format says it is, and as nothing else.
  for (size_t i = 0; i < pieces_.size(); ++i) {
    const std::optional<MediaFormat>& format = i == 0 ? choice_.Video : choice_.Audio;
    sources.push_back(
        StreamSource{pieces_[i], {}, {}, true, format ? ContainerOfPiece(format->Extension) : ""});
  }
  joining_ = true;
  streamCopy_.StallPeriod = std::chrono::milliseconds(options_.StallTimeoutMs);
  Log("joining " + pieces_[0] + " and " + pieces_[1]);
  if (!streamCopy_.Start(sources, partPath_, ContainerOfExtension(attemptExtension_))) {
    joining_ = false;
    RemovePieces();
    lastReason_ = "the join did not start";
    Queue(&DownloadRun::AfterVideoFailure);
  }
}

const std::string& DownloadRun::TransferPath() const {
  return pieceIndex_ >= 0 && pieceIndex_ < static_cast<int>(pieces_.size()) ? pieces_[pieceIndex_]
                                                                            : partPath_;
}

std::string DownloadRun::PieceLabel() const {
  if (pieceIndex_ < 0 || !choice_) return {};
  const std::optional<MediaFormat>& format = pieceIndex_ == 0 ? choice_.Video : choice_.Audio;
  return std::string(pieceIndex_ == 0 ? "the picture" : "the sound") +
         (format && !format->Id.empty() ? " (format " + format->Id + ")" : std::string()) + ": ";
}

void DownloadRun::RemovePieces() {
  for (const std::string& piece : pieces_) ::unlink(piece.c_str());
  // The journal learns it with its next write; until then it names files that are gone,
  // which removes nothing.
  if (!pieces_.empty())
    if (app::JournalEntry* entry = CurrentEntry()) entry->Pieces.clear();
  pieces_.clear();
  pieceIndex_ = -1;
  pieceBase_ = 0;
}

void DownloadRun::StartVideoAttempt() {
  connLost_ = outputFailed_ = resumed_ = crashResume_ = false;
  RemovePieces();
  joining_ = false;
  partPath_.clear();
  bytesRead_ = dataSize_ = 0;
  if (viaExtractor_) {
    StartFormatAttempt();
    return;
  }
  attemptExtension_ = quality_.AttemptExtension(attempt_);
  videoHttp_.Agent = options_.Agent;
  videoHttp_.Referer.clear();
  videoHttp_.AcceptTypes = "*/*";
  videoHttp_.AddHeaders.clear();
  const std::string link = links_.Get(quality_.AttemptItag(attempt_));
  if (link.empty()) {
    lastReason_ = "no link for " + quality_.AttemptName(attempt_);
    Queue(&DownloadRun::AfterVideoFailure);
    return;
  }
  uint32_t from = 0;
  if (!PreparePart(true, from)) return;
  videoHttp_.URL = link;
  videoHttp_.OutputFileName = partPath_;
  if (!Start(videoHttp_, from)) {
    lastReason_ = "the video transfer did not start";
    RemovePart();
    Queue(&DownloadRun::AfterVideoFailure);
  }
}

std::string DownloadRun::VideoFileName(int row) const {
  return app::FileNameFromText(rows_[row].Caption, attemptExtension_, kNameSuffixRoom);
}

bool DownloadRun::ReservePart() {
  // The partial file is made now, before anything is asked of the server, and made new:
  // a name that anything holds (another download of the same title, a link planted
  // there) is passed over for the next free one.
  const core::FileReservation part =
      core::ReserveFileName(folder_, VideoFileName(currentIndex_) + ".part");
  if (part) {
    partPath_ = part.Path;
    return true;
  }
  lastReason_ = "cannot create a file in \"" + folder_ + "\": " + std::strerror(errno);
  outputFailed_ = true;
  Queue(&DownloadRun::AfterVideoFailure);
  return false;
}

bool DownloadRun::PreparePart(bool canContinue, uint32_t& from) {
  from = 0;
  if (canContinue && leftPart_.Row == currentIndex_ && leftPart_.Attempt == attempt_) {
    // Continued only while it is still the very file the run wrote; the range starts a
    // little before its end, so the server must confirm what the file holds there.
    uint64_t device = 0, inode = 0;
    const int64_t have = fileSize(leftPart_.Path);
    if (app::FileIdentity(leftPart_.Path, device, inode) && device == leftPart_.Device &&
        inode == leftPart_.Inode && have > 0 && have <= 0xFFFFFFFFLL) {
      partPath_ = leftPart_.Path;
      from = static_cast<uint32_t>(std::max<int64_t>(0, have - kResumeOverlap));
      crashResume_ = true;
      leftPart_ = LeftPart{};
      Log("continuing " + partPath_ + " from byte " + std::to_string(from) + " (" +
          std::to_string(have) + " held)");
      return true;
    }
  }
  if (leftPart_.Row == currentIndex_) DropLeftPart();
  if (!ReservePart()) return false;
  if (app::JournalEntry* entry = CurrentEntry()) {
    // The journal knows the attempt's .part by its inode before a byte is asked for.
    entry->TempPath = partPath_;
    if (!app::FileIdentity(partPath_, entry->TempDevice, entry->TempInode)) {
      entry->TempPath.clear();
      entry->TempDevice = entry->TempInode = 0;
    }
    entry->Attempt = attempt_;
    // A .part that is not continued is the engine's to write (a stream copy, a join): its
    // copier writes a temporary file beside it and renames that over it.
    entry->Copying = !canContinue;
    entry->Copy = {};
    WriteCurrentEntry();
  }
  return true;
}

void DownloadRun::DropLeftPart() {
  if (leftPart_.Row < 0) return;
  if (app::RemoveOwnFile(leftPart_.Path, leftPart_.Device, leftPart_.Inode, false))
    Log("removed the left part " + leftPart_.Path);
  leftPart_ = LeftPart{};
}

void DownloadRun::AfterVideoFailure() {
  if (cancelRequested_) {
    RemovePart();
    FinishDownloadRun();
    return;
  }
  if (crashResume_ && !connLost_) {
    // The .part the crash left did not continue (the server's bytes differ from what it
    // holds, or the request failed): it is not trusted, and the same quality starts
    // again from the first byte.
    crashResume_ = false;
    Log("the left part " + partPath_ + " was not continued: " + lastReason_);
    RemovePart();
    if (viaExtractor_ && !triedFormats_.empty()) triedFormats_.pop_back();
    StartVideoAttempt();
    return;
  }
  if (outputFailed_) {
    // The disk, not the quality, failed: another quality would fail the same way.
    RemovePart();
    EntryFailed(lastReason_);
    return;
  }
  if (connLost_ && !resumed_ && !TransferPath().empty()) {
    const int64_t have = fileSize(TransferPath());
    if (have > 0 && have <= 0xFFFFFFFFLL) {
      resumed_ = true;
      connLost_ = false;
      Log("connection lost after " + std::to_string(have) + " bytes; resuming " + videoHttp_.URL);
      if (Start(videoHttp_, static_cast<uint32_t>(have))) return;
    }
  }
  const bool hadLink = !partPath_.empty() || resumed_;
  RemovePart();
  Log("attempt " + quality_.AttemptName(attempt_) + " failed: " + lastReason_);
  if (hadLink) {
    attemptFailures_ += (attemptFailures_.empty() ? "" : "; ") + quality_.AttemptName(attempt_) +
                        ": " + lastReason_;
  }
  if (quality_.HighQuality) {
    TryNextQuality();
  } else {
    EntryFailed(lastReason_);
  }
}

void DownloadRun::TryNextQuality() {
  ++attempt_;
  if (attempt_ >= 9) {
    EntryFailed(attemptFailures_.empty() ? "no quality has a link"
                                         : "no quality could be downloaded: " + attemptFailures_);
    return;
  }
  labels_.Quality =
      quality_.AttemptName(attempt_ - 1) + kQualityFallback + quality_.AttemptName(attempt_);
  labels_.ProgressPosition = 0;
  labels_.ProgressText = "0%";
  LabelsChanged();
  StartVideoAttempt();
}

void DownloadRun::EntryFailed(const std::string& reason) {
  const int i = currentIndex_;
  if (!running_ || i < 0 || i >= static_cast<int>(rows_.size())) return;
  ShowDownloadProgress(kStatusFailed);
  rows_[i].Note = reason;
  results_[i].Error = reason;
  RowChanged(i);
  Log(addresses_[i] + ": " + reason);
  ++failedCount_;
  EntryEnded();
}

void DownloadRun::EntryEnded() {
  const int ended = currentIndex_;
  if (leftPart_.Row == ended) DropLeftPart();
  if (app::JournalEntry* entry = CurrentEntry()) {
    const EntryResult& result = results_[ended];
    entry->State = result.SavedPath.empty() ? app::JournalState::Failed : app::JournalState::Done;
    entry->Output = result.SavedPath;
    entry->Error = result.Error;
    entry->TempPath.clear();
    entry->TempDevice = entry->TempInode = 0;
    entry->Attempt = -1;
    entry->Copying = false;
    entry->Copy = {};
    entry->Pieces.clear();
    WriteCurrentEntry();
  }
  ++currentIndex_;
  if (OnEntryEnded) OnEntryEnded(ended);
  if (!running_) return;
  if (currentIndex_ >= totalCount_) {
    FinishDownloadRun();
  } else {
    Queue(&DownloadRun::ProcessCurrentEntry);
  }
}

void DownloadRun::FinishDownloadRun() {
  if (!running_) return;
  running_ = false;
  // The run ended (finished or cancelled): nothing is left to carry on.
  if (journal_) journal_->Remove();
  journal_.reset();
  DropLeftPart();
  // An attempt cut off between its steps (a cancel while a failure or the next piece
  // was queued) leaves nothing behind; a partial that is kept is no longer the attempt's.
  RemovePart();
  ++generation_;
  StopDelay();
  links_.Clear();
  info_ = {};
  expandedPlaylists_.clear();
  rows_.clear();
  labels_ = {};
  RowChanged(-1);
  LabelsChanged();
  Log("run ended: " + std::to_string(TotalCount()) + " total, " + std::to_string(SucceededCount()) +
      " saved, " + std::to_string(FailedCount()) + " failed" +
      (UnfinishedCount() > 0 ? ", " + std::to_string(UnfinishedCount()) + " not done" : ""));
  if (OnFinished) OnFinished();
}

void DownloadRun::RemovePart() {
  RemovePieces();
  if (partPath_.empty()) return;
  ::unlink(partPath_.c_str());
  partPath_.clear();
}

void DownloadRun::Log(const std::string& line) {
  if (OnLog) OnLog(line);
}

void DownloadRun::RowChanged(int row) {
  if (OnRowChanged) OnRowChanged(row);
}

void DownloadRun::LabelsChanged() {
  if (OnLabelsChanged) OnLabelsChanged();
}

}  // namespace download
