/*
 * Turns a list of files into encoder jobs, runs them several at once where cores and free memory
 * allow, and turns the encoder's reports into the conversion list's cells, the time labels, the
 * counters and the error lines. Build, or BuildResumed for a journal a closed window left behind,
 * fills the plan, the rows and one journal entry per job. Start then opens the journal, records
 * each job's temporary file and reservation, and starts the encoder. The handlers set in the
 * constructor lead to HandleProgress, HandleJobEnd and HandleFinal on the main thread, guarded by
 * the shared attached_ flag. After each job ends its journal entry is rewritten, and the journal
 * is removed once the run ends.
 */
#include "convert/ConversionRun.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <regex>
#include <sched.h>
#include <thread>

#include "appcore/FileNames.h"
#include "appcore/TimeText.h"
#include "convert/FormatCatalogue.h"
#include "convert/OutputOptionBuilder.h"
#include "core/MainThread.h"
#include "engine/EncoderThreads.h"
#include "engine/FFEncoder.h"

namespace convert {

namespace {

constexpr const char* kWaiting = "等待...";
constexpr const char* kConverting = "正在转换...";
constexpr const char* kDone = "完成。";
constexpr const char* kFailed = "失败。";
constexpr const char* kNoDuration = "持续时间不是当前";

// The monotonic clock is the default of Now, so a change of the wall clock never changes the
// elapsed time.
double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A duration of 0 or below shows the no-duration text instead of a time.
std::string DurationText(int64_t duration) {
  return duration > 0 ? app::FormatMicroseconds(duration) : std::string(kNoDuration);
}

// %.15g prints up to 15 significant digits without trailing zeros: 1.5f reads "1.5".
std::string AspectText(float aspect) {
  char text[64];
  std::snprintf(text, sizeof text, "%.15g", static_cast<double>(aspect));
  return text;
}

}  // namespace

// Only columns 2 and 3 depend on the mode; a column outside 0 to 4 gets an empty caption.
std::string ConversionColumnCaption(int column, bool merge) {
  switch (column) {
    case 0:
      return "名称";
    case 1:
      return "持续时间";
    case 2:
      return merge ? "宽度x高度" : "状态";
    case 3:
      return merge ? "宽高比" : "进展";
    case 4:
      return "路径";
    default:
      return {};
  }
}

std::string HourOfDayText(double seconds) {
  // NaN, infinities and negative counts read as 0.
  if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
  // Whole milliseconds first, as a clock reading does; then the seconds are cut.
  const auto milliseconds = static_cast<long long>(std::llround(std::fmod(seconds, 86400.0) * 1000));
  // The second modulo catches a value that rounded up to a whole day: 86399.9996 s gives 86400000
  // ms and reads "0:00:00". Example: 90061.9996 s leaves 3661.9996 after fmod, rounds to 3662000
  // ms and reads "1:01:02".
  const long long total = (milliseconds / 1000) % 86400;
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
  return text;
}

// Example: 600 s of media in all, 150 s done in 30 s of wall time: estimated 600 × 30 / 150 = 120
// s, time left 90 s. While either duration is 0 or below, only Elapsed is set.
RunTimes EstimateRunTimes(int64_t totalDurationUs, int64_t doneDurationUs, double elapsedSeconds) {
  RunTimes times;
  times.Elapsed = elapsedSeconds;
  if (doneDurationUs <= 0 || totalDurationUs <= 0) return times;
  times.EstimateKnown = true;
  times.Estimated =
      static_cast<double>(totalDurationUs) * elapsedSeconds / static_cast<double>(doneDurationUs);
  times.TimeLeft = std::max(0.0, times.Estimated - elapsedSeconds);
  return times;
}

std::string RunTimeText(double seconds, bool known) {
  return known ? HourOfDayText(seconds) : std::string("-:--:--");
}

// The peak is a fixed 16 MiB, plus 48 pictures of the largest input when the job has a video
// output. Example: one 3840x2160 input gives 12,441,600 bytes per picture; 48 of them plus 16 MiB
// make 613,974,016 bytes.
JobDemand DemandOf(const engine::TFFmpeg& job, const BatchJob& planned) {
  // What a job holds besides its pictures: packets, codec and muxer state, buffers.
  constexpr int64_t kJobBytes = 16ll << 20;
  // Pictures held at once by the decoder, the filters and the encoder of a video path,
  // counted on both sides of it.
  constexpr int64_t kPicturesHeld = 48;
  JobDemand demand;
  demand.PeakBytes = kJobBytes;
  int64_t largestPicture = 1920 * 1080 * 3 / 2;  // when no input tells its size
  // Given input facts, the largest picture is taken from them alone rather than kept at the full
  // HD default.
  if (!planned.Facts.empty()) largestPicture = 0;
  for (const SourceFacts& facts : planned.Facts) {
    // A picture of unknown size is taken as a full HD one.
    const int64_t width = facts.Width > 0 ? facts.Width : 1920;
    const int64_t height = facts.Height > 0 ? facts.Height : 1080;
    largestPicture = std::max(largestPicture, width * height * 3 / 2);
  }
  // The job counts as single-threaded only when the engine reports exactly one video encoder
  // thread for it.
  demand.SingleThreaded = engine::VideoEncoderThreads(job) == 1;
  if (engine::HasVideoOutput(job)) demand.PeakBytes += kPicturesHeld * largestPicture;
  return demand;
}

// The memory limit is skipped when availableBytes is -1 or no job has a peak. Dividing by 4 before
// multiplying by 3 keeps the product from overflowing. Example: 8 cores, every job
// single-threaded, a peak of 613,974,016 bytes and 2 GiB available: 1,610,612,736 / 613,974,016 =
// 2 jobs at once.
int ChooseJobCount(int requested, const std::vector<JobDemand>& jobs, int cores,
                   int64_t availableBytes) {
  if (requested > 0) return requested;
  bool single = true;
  int64_t peak = 0;
  for (const JobDemand& job : jobs) {
    single = single && job.SingleThreaded;
    peak = std::max(peak, job.PeakBytes);
  }
  // An empty list leaves single true, so the count starts at the cores and no job count caps it.
  int count = single ? std::max(1, cores) : 1;
  if (availableBytes >= 0 && peak > 0) {
    const int64_t fits = availableBytes / 4 * 3 / peak;
    count = static_cast<int>(std::min<int64_t>(count, fits));
  }
  if (!jobs.empty()) count = std::min(count, static_cast<int>(jobs.size()));
  // When not even one peak fits, fits is 0, and the result is still 1.
  return std::max(1, count);
}

// The process's affinity mask comes first. The fallback is hardware_concurrency, which may report
// 0, so the result is at least 1.
int MachineCores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

// Reads "Name: value kB" lines, where getline drops the rest of each line. Returns -1 when the
// file cannot be read, has no MemAvailable line, or a value stops the loop by not being a number.
int64_t AvailableMemory() {
  std::ifstream info("/proc/meminfo");
  std::string name;
  int64_t kilobytes = 0;
  std::string unit;
  while (info >> name >> kilobytes) {
    std::getline(info, unit);
    if (name == "MemAvailable:") return kilobytes * 1024;
  }
  return -1;
}

ConversionRun::ConversionRun(engine::TFFEncoder& encoder)
    : encoder_(encoder), attached_(std::make_shared<std::atomic<bool>>(true)) {
  Now = SteadySeconds;
  // Each handler holds its own copy of the shared flag, so the flag it tests stays alive as long
  // as the handler does.
  std::shared_ptr<std::atomic<bool>> attached = attached_;
  encoder_.OnProgress = [this, attached](engine::TCustomEncoder&, engine::PProgressInfo info) {
    if (*attached) HandleProgress(*info);
  };
  encoder_.OnTerminate = [this, attached](engine::TCustomEncoder&,
                                          const engine::TTerminateInfo& info) {
    // A TaskIndex below 0 is the run's closing notification; once detached it is dropped, since no
    // end-of-run action may follow.
    if (!*attached) {
      // The window went away: the page hears nothing more, but the journal still learns
      // how each job ended, so that the run can carry on later.
      if (info.TaskIndex < 0) return;
      const engine::TTerminateInfo copy = info;
      core::MainThread::Call([this, copy] { RecordJobEnd(copy, true); });
      return;
    }
    // The flag is tested again on the main thread because the window may detach between queuing
    // and running.
    if (info.TaskIndex >= 0) {
      // The notifier waits while the main thread takes the job's end.
      const engine::TTerminateInfo copy = info;
      core::MainThread::Call([this, attached, copy] {
        if (*attached) HandleJobEnd(copy);
      });
      return;
    }
    // Every per-job notification has been taken before the run ends.
    while (*attached && terminatedCount_.load() < encoder_.TasksCount())
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    core::MainThread::Call([this, attached] {
      if (*attached) HandleFinal();
    });
  };
}

// The order matters: stop and wait for the jobs, silence the handlers, wait for notifiers still
// inside them, then drop the handlers so none can reach a destroyed object.
ConversionRun::~ConversionRun() {
  if (running_) Detach();
  *attached_ = false;
  encoder_.WaitForNotifiers();
  encoder_.OnProgress = nullptr;
  encoder_.OnTerminate = nullptr;
}

// Every choice is stored as text. The format is -1 when the class has no format field, and the
// preset is -1 when no format matches. Started counts seconds of the system clock.
app::RunJournalData ConversionRun::JournalFor(const app::AppSettings& settings, bool merge) {
  app::RunJournalData data;
  data.Kind = "convert";
  data.Started = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
  const int formatClass = settings.OutputFormatClass;
  int formatCode = -1, preset = -1;
  if (auto field = CurrentFormatField(formatClass)) formatCode = settings.*field;
  if (const FormatInfo* format = FindFormat(formatClass, formatCode))
    preset = settings.OutputPresets[format->Row()];
  data.Choices = {{"class", std::to_string(formatClass)},
                  {"format", std::to_string(formatCode)},
                  {"preset", std::to_string(preset)},
                  {"outputDir", settings.OutputFileDir},
                  {"merge", merge ? "1" : "0"}};
  return data;
}

app::AppSettings ConversionRun::SettingsOfJournal(const app::RunJournalData& data, bool& merge) {
  // A missing, empty or non-numeric value gives -1, so a damaged journal still yields settings.
  // The merge mode holds only for the exact text "1".
  auto number = [&](const char* name) {
    const auto it = data.Choices.find(name);
    if (it == data.Choices.end() || it->second.empty()) return -1;
    try {
      return std::stoi(it->second);
    } catch (const std::exception&) {
      return -1;
    }
  };
  const auto folder = data.Choices.find("outputDir");
  const auto joined = data.Choices.find("merge");
  merge = joined != data.Choices.end() && joined->second == "1";
  return SettingsForChoice(number("class"), number("format"), number("preset"),
                           folder == data.Choices.end() ? std::string() : folder->second);
}

std::vector<std::string> ConversionRun::ConfineJournal(app::RunJournalData& data) {
  bool merge = false;
  const std::string folder = SettingsOfJournal(data, merge).OutputFileDir;
  // "<input's name>.<ext>" or "Output_Merge.<ext>", or either numbered: "<…>(2).<ext>".
  auto outputName = [](const app::JournalEntry& e, const std::string& name) {
    const std::string extension = std::filesystem::path(name).extension().string();
    if (extension.size() < 2 || e.Inputs.empty()) return false;
    std::string stem = name.substr(0, name.size() - extension.size());
    static const std::regex numbered(R"((.*)\([0-9]+\))");
    std::smatch m;
    if (std::regex_match(stem, m, numbered)) stem = m[1].str();
    const std::string base = stem + extension;
    return base == PerFileBaseName(e.Inputs.front(), extension) ||
           base == "Output_Merge" + extension;
  };
  return app::ConfineJournal(
      data, folder,
      [&](const app::JournalEntry& e, const std::string& name, app::JournalFileUse use) {
        switch (use) {
          case app::JournalFileUse::Temporary:
            // A temporary file is accepted only when the entry's recorded output is itself a
            // run-named file directly in the output folder, and the name is that output's copier
            // temporary name.
            return outputName(e, std::filesystem::path(e.Output).filename().string()) &&
                   app::DirectlyIn(folder, e.Output) &&
                   app::IsCopierTemporaryName(std::filesystem::path(e.Output).filename().string(),
                                              name);
          case app::JournalFileUse::Reservation:
          case app::JournalFileUse::Partial:
            return outputName(e, name);
          case app::JournalFileUse::Piece:
          case app::JournalFileUse::CopierTemporary:
            break;  // a conversion has neither
        }
        return false;
      });
}

int ConversionRun::EntryOfJob(int taskIndex) const {
  // Any index outside the table gives -1, including the jobs of a run never built.
  if (taskIndex < 0 || taskIndex >= static_cast<int>(entryOfJob_.size())) return -1;
  return entryOfJob_[taskIndex];
}

// Each choice goes both to the settings and to the run's own flag, which is what HandleFinal
// reads, so a box changed mid-run still counts for that run.
void ConversionRun::ChoosePlaySound(app::AppSettings& settings, bool on) {
  settings.PlayASoundWhenFinished = on;
  PlaySoundWhenFinished = on;
}

void ConversionRun::ChooseShutDown(app::AppSettings& settings, bool on) {
  settings.ShutDownWhenFinished = on;
  ShutDownWhenFinished = on;
}

void ConversionRun::TakeEndOfRunChoices(const app::AppSettings& settings) {
  PlaySoundWhenFinished = settings.PlayASoundWhenFinished;
  ShutDownWhenFinished = settings.ShutDownWhenFinished;
}

bool ConversionRun::Build(const app::AppSettings& settings, bool merge,
                          const std::vector<std::string>& files) {
  // The resume path and lock are cleared, so Start creates a new journal unless BuildResumed sets
  // them again after this call.
  journalData_ = JournalFor(settings, merge);
  resumedFrom_.clear();
  resumedLock_.reset();
  merge_ = merge;
  rows_.clear();
  currentDuration_.clear();
  errors_.clear();
  errorTasks_.clear();
  succeededCount_ = 0;
  terminatedCount_ = 0;
  doneDuration_ = 0;
  currentFileTitle_ = merge ? "输出文件:" : "当前文件:";
  SetLabelsIdle();

  BatchBuilder builder(encoder_);
  builder.OnLog = OnLog;
  plan_ = builder.Build(settings, merge, files);
  // A merge run is one job. It gets one row per input, with size and aspect ratio, and the output
  // path in the last column. Facts.at throws when a job has fewer facts than inputs.
  if (merge) {
    fileCount_ = plan_.Jobs.empty() ? 0 : 1;
    if (!plan_.Jobs.empty()) {
      const BatchJob& job = plan_.Jobs.front();
      for (size_t i = 0; i < job.Inputs.size(); ++i) {
        const SourceFacts& facts = job.Facts.at(i);
        rows_.push_back({FileNameOf(job.Inputs[i]), DurationText(facts.Duration),
                         std::to_string(facts.Width) + "x" + std::to_string(facts.Height),
                         AspectText(facts.AspectRatio), job.Output});
      }
    }
  } else {
    // In per-file mode each job gets one row, waiting, with an empty progress cell and the input's
    // folder as its path.
    fileCount_ = static_cast<int>(plan_.Jobs.size());
    for (const BatchJob& job : plan_.Jobs) {
      rows_.push_back({FileNameOf(job.Inputs.front()), DurationText(job.Duration), kWaiting, "",
                       FolderOf(job.Inputs.front())});
    }
  }
  built_ = !plan_.Jobs.empty();
  // Every job is an entry of the run.
  entryOfJob_.clear();
  // For a fresh run, job i maps to the entry it appends.
  for (const BatchJob& job : plan_.Jobs) {
    entryOfJob_.push_back(static_cast<int>(journalData_.Entries.size()));
    app::JournalEntry entry;
    entry.Inputs = job.Inputs;
    entry.Output = job.Output;
    journalData_.Entries.push_back(std::move(entry));
  }
  if (OnListReset) OnListReset();
  LabelsChanged();
  return built_;
}

bool ConversionRun::BuildResumed(const app::LeftJournal& left) {
  bool merge = false;
  const app::AppSettings settings = SettingsOfJournal(left.Data, merge);
  std::vector<std::string> files;
  for (const app::JournalEntry& entry : left.Data.Entries) {
    if (entry.State != app::JournalState::Waiting) continue;
    // A merge entry gives back all its inputs; a per-file entry gives only its first input.
    files.insert(files.end(), entry.Inputs.begin(), merge ? entry.Inputs.end()
                                                          : entry.Inputs.begin() + 1);
  }
  const bool built = !files.empty() && Build(settings, merge, files);
  if (files.empty()) {
    // Without files Build is never called, so the last run's plan and rows are dropped here by
    // hand.
    plan_ = BatchPlan{};
    rows_.clear();
    built_ = false;
  }
  // The whole run's entries, those of this run's jobs among them.
  journalData_ = left.Data;
  for (const std::string& line : ConfineJournal(journalData_))
    if (OnLog) OnLog("journal: " + line);
  resumedFrom_ = left.Path;
  resumedLock_ = left.Lock;
  // Example: entry 0 done, entry 1 waiting "a.mp4", entry 2 waiting "b.mp4" which the builder
  // skipped. Job 0 matches entry 1, and entry 2 finds no job left, so it fails with the skip
  // reason.
  entryOfJob_.assign(plan_.Jobs.size(), -1);
  size_t nextJob = 0;
  for (size_t e = 0; e < journalData_.Entries.size(); ++e) {
    app::JournalEntry& entry = journalData_.Entries[e];
    if (entry.State != app::JournalState::Waiting) continue;
    // Per file the jobs come in the entries' order, each from its entry's file; a joined
    // run has one entry and at most one job.
    if (nextJob < plan_.Jobs.size() &&
        (merge || plan_.Jobs[nextJob].Inputs.front() == entry.Inputs.front())) {
      entryOfJob_[nextJob] = static_cast<int>(e);
      entry.Output = plan_.Jobs[nextJob].Output;
      ++nextJob;
      continue;
    }
    // Its file could not be made a job this time: it fails, with the reason.
    entry.State = app::JournalState::Failed;
    for (const SkippedFile& skipped : plan_.Skipped)
      if (skipped.File == entry.Inputs.front()) entry.Error = skipped.Reason;
    // A file that was never reported as skipped gets this general loading error.
    if (entry.Error.empty()) entry.Error = "文件加载错误";
  }
  // The summary counts the whole run: what was settled before counts as it ended then.
  fileCount_ = static_cast<int>(journalData_.Entries.size());
  succeededCount_ = 0;
  errors_.clear();
  errorTasks_.clear();
  for (size_t e = 0; e < journalData_.Entries.size(); ++e) {
    const app::JournalEntry& entry = journalData_.Entries[e];
    if (entry.State == app::JournalState::Done) ++succeededCount_;
    if (entry.State == app::JournalState::Failed && !entry.Error.empty()) {
      errorTasks_.push_back(static_cast<int>(e));
      errors_.push_back("文件 (" + std::to_string(e) + "): " + entry.Error);
    }
  }
  if (!built) {
    // Nothing is left to convert: the run is over.
    std::string error;
    // Taking the journal over is only done to remove it; if that fails the error is dropped and
    // the journal stays.
    if (auto journal = app::RunJournal::TakeOver(left, error)) journal->Remove();
    resumedLock_.reset();
    return false;
  }
  return true;
}

void ConversionRun::OpenJournal(const std::string& takeOver) {
  // Without JournalFolder no journal exists, and every later write and removal does nothing.
  journal_.reset();
  journalError_.clear();
  if (JournalFolder.empty()) return;
  journal_ = takeOver.empty()
                 ? app::RunJournal::Create(JournalFolder, "convert", journalError_)
                 : app::RunJournal::TakeOver(takeOver, resumedLock_, journalError_);
  // The held lock is let go after the takeover attempt, whether it succeeded or not.
  resumedLock_.reset();
  if (!journal_ && OnLog) OnLog("journal: " + journalError_);
}

void ConversionRun::WriteJournal(int entry) {
  if (!journal_) return;
  // An entry of 0 or above rewrites that entry alone. A failed write is only kept in journalError_
  // and logged, and the run goes on.
  if (!(entry >= 0 ? journal_->WriteEntry(journalData_, static_cast<size_t>(entry))
                   : journal_->Write(journalData_))) {
    journalError_ = journal_->LastError();
    if (OnLog) OnLog("journal: " + journalError_);
  }
}

void ConversionRun::EndJournal() {
  if (journal_) journal_->Remove();
  journal_.reset();
}

void ConversionRun::RecordJobEnd(const engine::TTerminateInfo& info, bool detached) {
  const int e = EntryOfJob(info.TaskIndex);
  if (!journal_ || e < 0 || e >= static_cast<int>(journalData_.Entries.size())) return;
  app::JournalEntry& entry = journalData_.Entries[e];
  uint64_t device = 0, inode = 0;
  // The output counts as renamed when it now has the device and inode that the temporary file had
  // at Start.
  const bool renamed = entry.TempInode != 0 && app::FileIdentity(entry.Output, device, inode) &&
                       device == entry.TempDevice && inode == entry.TempInode;
  if (info.Finished) {
    entry.State = app::JournalState::Done;
  } else if (info.Failed || !detached) {
    entry.State = app::JournalState::Failed;
    entry.Error = info.ErrorMessage;
  } else {
    // Stopped as the window went: its output holds what was converted so far.
    entry.Partial = renamed;
  }
  // The temporary path survives only for a waiting, partial entry, and so do its device and inode.
  if (entry.State != app::JournalState::Waiting || !entry.Partial) {
    entry.TempPath.clear();
    if (!entry.Partial) entry.TempDevice = entry.TempInode = 0;
  }
  entry.Reserved = false;
  WriteJournal(e);
}

void ConversionRun::Start() {
  if (!built_) return;
  // Clearing built_ makes a second Start do nothing until the next Build.
  built_ = false;
  running_ = true;
  if (merge_) {
    jobsAtOnce_ = 1;
  } else {
    std::vector<JobDemand> demands;
    // Demands are only gathered in automatic mode; a positive JobsAsked is returned by
    // ChooseJobCount as it is.
    if (JobsAsked <= 0) {
      for (const BatchJob& job : plan_.Jobs) {
        if (const engine::TFFmpeg* task = encoder_.Task(job.TaskIndex))
          demands.push_back(DemandOf(*task, job));
      }
    }
    jobsAtOnce_ = ChooseJobCount(JobsAsked, demands, MachineCores(), AvailableMemory());
  }
  // The journal knows each job's temporary file and reservation before any job runs.
  OpenJournal(resumedFrom_);
  for (size_t job = 0; job < plan_.Jobs.size(); ++job) {
    const int e = EntryOfJob(static_cast<int>(job));
    const engine::TFFmpeg* task = encoder_.Task(plan_.Jobs[job].TaskIndex);
    if (e < 0 || !task || task->OutputTargets.empty()) continue;
    const engine::TOutputTarget& target = task->OutputTargets.front();
    app::JournalEntry& entry = journalData_.Entries[e];
    entry.TempPath = target.TempPath;
    // When the temporary file's identity cannot be read, its path is not recorded.
    if (!app::FileIdentity(target.TempPath, entry.TempDevice, entry.TempInode))
      entry.TempPath.clear();
    entry.Reserved = target.Reserved;
    entry.ReservedDevice = target.ReservedDevice;
    entry.ReservedInode = target.ReservedInode;
  }
  // The whole journal is written once, before the encoder starts, and later writes change one
  // entry at a time.
  WriteJournal();
  startTime_ = Now();
  encoder_.StartTask(jobsAtOnce_);
}

bool ConversionRun::StartRun(const app::AppSettings& settings, bool merge,
                             const std::vector<std::string>& files) {
  if (!Build(settings, merge, files)) return false;
  Start();
  return true;
}

void ConversionRun::Discard() {
  // While running this does nothing; the tasks are only cleared between runs.
  if (running_) return;
  built_ = false;
  encoder_.ClearTasks();
}

void ConversionRun::Cancel(bool wait) {
  if (running_) encoder_.StopTasks(wait);
}

void ConversionRun::Detach() {
  *attached_ = false;
  if (running_) encoder_.StopTasks(true);
  encoder_.WaitForNotifiers();
  running_ = false;
}

void ConversionRun::ClearList() {
  rows_.clear();
  plan_ = BatchPlan{};
  SetLabelsIdle();
  if (OnListReset) OnListReset();
  LabelsChanged();
}

RunSummary ConversionRun::Summary() const {
  // Failed is the files minus those that succeeded, so cancelled jobs and files settled as failed
  // count too.
  return RunSummary{fileCount_, succeededCount_, fileCount_ - succeededCount_, errors_};
}

// Example: 250 s of media done out of 1000 s gives 0.25. With no known duration, 3 of 4 jobs ended
// gives 0.75.
double ConversionRun::RunFraction() const {
  if (plan_.TotalDuration > 0)
    return std::clamp(static_cast<double>(MediaDone()) / static_cast<double>(plan_.TotalDuration),
                      0.0, 1.0);
  const size_t jobs = plan_.Jobs.size();
  return jobs == 0 ? 0.0 : static_cast<double>(terminatedCount_.load()) / static_cast<double>(jobs);
}

// A merge run has one row, shared by its single job.
int ConversionRun::RowOf(int taskIndex) const { return merge_ ? 0 : taskIndex; }

int64_t ConversionRun::JobDuration(int taskIndex) const {
  // The single merge job covers the plan's whole duration.
  if (merge_) return plan_.TotalDuration;
  if (taskIndex < 0 || taskIndex >= static_cast<int>(plan_.Jobs.size())) return -1;
  return plan_.Jobs[taskIndex].Duration;
}

void ConversionRun::RowChanged(int row) {
  if (OnRowChanged) OnRowChanged(row);
}

void ConversionRun::LabelsChanged() {
  if (OnLabelsChanged) OnLabelsChanged();
}

void ConversionRun::SetLabelsIdle() {
  currentFile_ = "...";
  progressPosition_ = 0;
  estimatedText_ = elapsedText_ = timeLeftText_ = "0:00:00";
}

int64_t ConversionRun::MediaDone() const {
  // The media done so far counts only jobs whose duration is known: it is set against
  // the run's known durations.
  int64_t done = doneDuration_;
  // Only positive positions are added.
  for (const auto& [task, current] : currentDuration_) {
    // Saturating: a corrupt time must not wrap the sum into a negative one.
    if (current <= 0) continue;
    done = current > std::numeric_limits<int64_t>::max() - done
               ? std::numeric_limits<int64_t>::max()
               : done + current;
  }
  return done;
}

bool ConversionRun::Overall() const {
  // With several jobs one job's position says little about the run: at file 23 of 300 it
  // would show 100 % with most of the run still to come. The bar shows the run's.
  return plan_.Jobs.size() > 1 && plan_.TotalDuration > 0;
}

void ConversionRun::UpdateTimes() {
  // The elapsed time runs from startTime_, set in Start just before the encoder starts.
  const RunTimes times = EstimateRunTimes(plan_.TotalDuration, MediaDone(), Now() - startTime_);
  estimatedText_ = RunTimeText(times.Estimated, times.EstimateKnown);
  elapsedText_ = HourOfDayText(times.Elapsed);
  timeLeftText_ = RunTimeText(times.TimeLeft, times.EstimateKnown);
}

void ConversionRun::HandleProgress(const engine::TProgressInfo& info) {
  const int row = RowOf(info.TaskIndex);
  // A report for a task without a row is ignored.
  if (row < 0 || row >= static_cast<int>(rows_.size())) return;
  ConversionRow& cells = rows_[row];
  // In merge mode the label shows the output path; per file it shows the input's folder and name.
  currentFile_ = merge_ ? cells[4] : app::WithTrailingSeparator(cells[4]) + cells[0];
  // Positions are kept only for jobs of known duration, so MediaDone is measured against the same
  // total as TotalDuration.
  if (JobDuration(info.TaskIndex) > 0) currentDuration_[info.TaskIndex] = info.CurrentDuration;
  if (info.TotalDuration > 0) {
    // In double: corrupt timestamps cannot overflow the percentage.
    const int jobPosition = engine::ProgressPercent(info.CurrentDuration, info.TotalDuration);
    // Example: a job at 30 of 60 s shows "50%" in its row, while the bar shows the run's share
    // whenever Overall holds.
    progressPosition_ =
        Overall() ? engine::ProgressPercent(MediaDone(), plan_.TotalDuration) : jobPosition;
    if (!merge_) {
      cells[3] = std::to_string(jobPosition) + "%";
      cells[2] = kConverting;
      RowChanged(row);
    }
  } else if (!merge_) {
    cells[3] = "N/A";
    RowChanged(row);
  }
  UpdateTimes();
  LabelsChanged();
  if (OnProgress) OnProgress(info);
}

void ConversionRun::HandleJobEnd(const engine::TTerminateInfo& info) {
  const int row = RowOf(info.TaskIndex);
  // The job's running position is erased before its full duration is added, so its media never
  // counts twice.
  currentDuration_.erase(info.TaskIndex);
  if (info.Finished) {
    ++succeededCount_;
    const int64_t duration = JobDuration(info.TaskIndex);
    if (duration > 0) doneDuration_ += duration;
    progressPosition_ = Overall() ? engine::ProgressPercent(MediaDone(), plan_.TotalDuration) : 100;
  }
  if (row >= 0 && row < static_cast<int>(rows_.size())) {
    if (info.Finished) {
      rows_[row][3] = "100%";
      rows_[row][2] = kDone;
    } else {
      rows_[row][2] = kFailed;
    }
    RowChanged(row);
  }
  if (info.Failed) {
    // The lines stay in the run's order when jobs running at once end in another; a
    // resumed run numbers them as the whole run does.
    const int line = EntryOfJob(info.TaskIndex) >= 0 ? EntryOfJob(info.TaskIndex) : info.TaskIndex;
    // upper_bound keeps errorTasks_ sorted, and errors_ takes the line at the same offset.
    // Example: lines for entries 2 and 7 exist and entry 5 fails: its line goes between them.
    const auto at = std::upper_bound(errorTasks_.begin(), errorTasks_.end(), line);
    const auto offset = at - errorTasks_.begin();
    errorTasks_.insert(at, line);
    errors_.insert(errors_.begin() + offset,
                   "文件 (" + std::to_string(line) + "): " + info.ErrorMessage);
  }
  // The closing notifier waits on this count before HandleFinal may run.
  ++terminatedCount_;
  RecordJobEnd(info, false);
  LabelsChanged();
  if (OnJobEnded) OnJobEnded(info);
}

void ConversionRun::HandleFinal() {
  // The run ended (finished or cancelled): nothing is left to carry on.
  EndJournal();
  encoder_.ClearTasks();
  currentFile_ = "...";
  progressPosition_ = 0;
  LabelsChanged();
  const RunSummary summary = Summary();
  if (actions_) {
    // fail.wav plays when any file did not succeed.
    if (PlaySoundWhenFinished)
      actions_->PlaySound(SoundFolder + (succeededCount_ < fileCount_ ? "fail.wav" : "done.wav"));
    // Power-off happens only when the countdown runs out; the summary is shown afterwards.
    if (ShutDownWhenFinished && actions_->CountDownToShutdown()) actions_->PowerOff();
    actions_->ShowSummary(summary);
  }
  // running_ drops before OnRunEnded, so the callback sees the run as over.
  running_ = false;
  if (OnRunEnded) OnRunEnded(summary);
}

}  // namespace convert
