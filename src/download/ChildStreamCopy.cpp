#include "download/ChildStreamCopy.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include "download/ProgramRun.h"
#include "download/StreamCopyProtocol.h"
#include "log/FFLogger.h"

namespace download {
namespace {

// No report line is anywhere near this long: a program that writes one is not the copier.
constexpr size_t kLongestLine = 1 << 20;

// The temporary file a copier may write: beside the output, named after it (the engine
// cuts a long name to make room for its tag). A path reported otherwise is never removed.
bool IsTemporaryOf(const std::string& path, const std::string& output) {
  namespace fs = std::filesystem;
  const fs::path p(path), o(output);
  const std::string name = p.filename().string();
  const std::string stem = o.stem().string();
  const size_t tag = name.rfind(".part-");
  return p.parent_path() == o.parent_path() && tag != std::string::npos && tag > 0 &&
         tag <= stem.size() && stem.compare(0, tag, name, 0, tag) == 0;
}

std::string LastLine(const std::string& text) {
  const size_t end = text.find_last_not_of("\r\n");
  if (end == std::string::npos) return {};
  const size_t start = text.rfind('\n', end) + 1;  // 0 when there is no line before
  return text.substr(start, std::min<size_t>(end + 1 - start, 300));
}

}  // namespace

StreamCopyResult ChildStreamCopy::Run(const StreamCopyRequest& request,
                                      const StreamCopyReports& reports) {
  engine::TFFLogger& logger = engine::DefaultLogger();
  std::optional<StreamCopyResult> end;
  std::vector<std::string> temporaries;
  std::string pending, refused;
  ProgramLimits limits;
  // Set by the watchdog below: on a stop (the copier is asked to end), or when the copier
  // has said nothing for the stall period (it is killed at once: it may be frozen).
  std::atomic<bool> cancel{false};
  bool silent = false;
  limits.Cancel = &cancel;
  limits.CancelSignal = SIGTERM;
  limits.CancelGrace = StopGrace;
  using clock = std::chrono::steady_clock;
  std::atomic<clock::rep> lastHeard{clock::now().time_since_epoch().count()};
  limits.OnOutput = [&](const char* data, size_t size) {
    lastHeard = clock::now().time_since_epoch().count();
    pending.append(data, size);
    for (size_t eol; (eol = pending.find('\n')) != std::string::npos;) {
      const std::string line = pending.substr(0, eol);
      pending.erase(0, eol + 1);
      const std::optional<StreamCopyReport> report = ParseStreamCopyReport(line);
      if (!report || end) {
        refused = line.substr(0, 200);
        return false;
      }
      switch (report->What) {
        case StreamCopyReport::Kind::Writing:
          if (IsTemporaryOf(report->Text, request.Output)) temporaries.push_back(report->Text);
          if (reports.Writing) reports.Writing(report->Text);
          break;
        case StreamCopyReport::Kind::Progress:
          if (reports.Progress) reports.Progress(report->Current, report->Total, report->Bytes);
          break;
        case StreamCopyReport::Kind::Log:
          logger.Log(this, static_cast<engine::TLogLevel>(report->Level), report->Text);
          break;
        case StreamCopyReport::Kind::End:
          end = report->End;
          break;
      }
    }
    if (pending.size() > kLongestLine) {
      refused = "a line of more than 1 MiB";
      return false;
    }
    return true;
  };
  std::vector<std::string> args = {kStreamCopyCommand};
  for (std::string& word : StreamCopyArguments(request, static_cast<int>(logger.LogLevel())))
    args.push_back(std::move(word));
  std::mutex watchMutex;
  std::condition_variable watchWake;
  bool runDone = false;
  std::thread watchdog([&] {
    const auto period = std::max(request.StallPeriod, std::chrono::milliseconds(100));
    std::unique_lock<std::mutex> lock(watchMutex);
    while (!watchWake.wait_for(lock, std::chrono::milliseconds(50), [&] { return runDone; })) {
      if (cancel) continue;
      if (stop_) {
        cancel = true;
      } else if (clock::now() - clock::time_point(clock::duration(lastHeard.load())) > period) {
        // The copier reports at least every second while it runs: one that says nothing
        // is stopped or hung, and no signal it could answer would reach it.
        silent = true;
        limits.CancelSignal = SIGKILL;
        limits.CancelGrace = std::chrono::milliseconds(0);
        cancel = true;  // what was set above is read only once this is seen
      }
    }
  });
  const ProgramResult r = RunProgram(program_, args, limits);
  {
    std::lock_guard<std::mutex> lock(watchMutex);
    runDone = true;
  }
  watchWake.notify_all();
  watchdog.join();

  StreamCopyResult result;
  const std::string name = std::filesystem::path(program_).filename().string();
  if (r.How == ProgramResult::End::NotStarted) {
    result.Error = "the stream copier " + program_ + " could not be started: " + r.Why +
                   "; install the program again";
  } else if (!refused.empty()) {
    result.Error = "the stream copier " + program_ + " answered what is no report of a copy: " +
                   refused;
  } else if (end && (r.How == ProgramResult::End::Exited || r.How == ProgramResult::End::Cancelled ||
                     r.How == ProgramResult::End::Signalled)) {
    // What the copy reported holds, however its program then ended.
    result = *end;
  } else if (silent && !stop_) {
    const auto ms = request.StallPeriod.count();
    result.Error = "the stream copier stopped answering: " + name + " reported nothing for " +
                   (ms % 1000 ? std::to_string(ms) + " ms" : std::to_string(ms / 1000) + " s") +
                   " and was killed";
  } else if (r.How == ProgramResult::End::Cancelled) {
    const auto ms = StopGrace.count();
    result.Error = name + " did not stop within " +
                   (ms % 1000 ? std::to_string(ms) + " ms" : std::to_string(ms / 1000) + " s") +
                   " and was killed";
  } else {
    const std::string how = r.How == ProgramResult::End::Signalled
                                ? "was killed by signal " + std::to_string(r.ExitCode)
                                : "ended (exit " + std::to_string(r.ExitCode) + ")";
    const std::string why = LastLine(r.Errors);
    result.Error = "the stream copier " + name + " " + how + " without finishing the copy" +
                   (why.empty() ? std::string() : ": " + why);
  }
  if (!r.Errors.empty() && !end) logger.Log(this, engine::llError, name + ": " + r.Errors);
  // A copier that did not end its copy may have left its temporary file.
  for (const std::string& temporary : temporaries)
    if (!end) ::unlink(temporary.c_str());
  if (stop_) {
    result.Complete = false;
    result.Stopped = true;
  } else if (!result.Complete && !result.Stopped && result.Error.empty()) {
    result.Error = "the copy ended before the end of its input";
  }
  return result;
}

void UseChildStreamCopy(const std::string& program) {
  SetStreamCopyBackend([program] { return std::make_unique<ChildStreamCopy>(program); });
}

}  // namespace download
