// wizconv-cli-all stream-copy --output FILE --format NAME (--input URL ...)...
// The engine's stream copy for a program that does not load the engine itself
// (wizconv-cli's downloads of HLS, DASH and joined pieces): the words and the report lines
// are those of download/StreamCopyProtocol.h, one JSON object per line on standard output.
// Not listed for people. SIGTERM or Ctrl+C stops the copy as a stopped download run does:
// what was written stays, readable, under the output's name. Exit codes: 0 complete,
// 1 failed, 2 usage errors, 130 stopped.
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <optional>

#include "cli/CliCommand.h"
#include "cli/RunSupport.h"
#include "core/MainThread.h"
#include "core/StopSignals.h"
#include "download/StreamCopy.h"
#include "download/StreamCopyProtocol.h"
#include "download/engine/InProcessStreamCopy.h"
#include "log/FFLogger.h"

namespace {

using download::StreamCopyReport;

// Whole lines, from any thread: the engine's log lines come from its own threads.
void report(const StreamCopyReport& r) {
  static std::mutex mutex;
  const std::string line = download::StreamCopyReportLine(r);
  std::lock_guard<std::mutex> lock(mutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

int runStreamCopy(const std::vector<std::string>& args) {
  download::StreamCopyRequest request;
  int level = 0;
  std::string error;
  if (!download::ParseStreamCopyArguments(args, request, level, error)) {
    std::cerr << "wizconv-cli stream-copy: " << error << "\n";
    return 2;
  }
  std::atomic<bool> stop{false};
  core::StopSignals stopSignals(&stop);
  // The program that reads the reports may die (it sends SIGTERM then): the copy still
  // stops cleanly, its reports going nowhere, instead of ending at the first of them.
  ::signal(SIGPIPE, SIG_IGN);

  engine::TFFLogger& logger = engine::DefaultLogger();
  logger.SetLogLevel(static_cast<engine::TLogLevel>(level));
  logger.SetTriggerEventInMainThread(false);
  logger.OnLog = [](const void*, uint32_t, engine::TLogLevel lineLevel, const std::string& text) {
    StreamCopyReport r;
    r.What = StreamCopyReport::Kind::Log;
    r.Level = static_cast<int>(lineLevel);
    r.Text = text;
    report(r);
  };

  download::UseInProcessStreamCopy();
  download::StreamCopy copy;
  copy.ProgressInterval = request.ProgressInterval;
  copy.OnWriting = [](const std::string& path) {
    StreamCopyReport r;
    r.What = StreamCopyReport::Kind::Writing;
    r.Text = path;
    report(r);
  };
  copy.OnProgress = [](int64_t current, int64_t total, int64_t bytes) {
    StreamCopyReport r;
    r.What = StreamCopyReport::Kind::Progress;
    r.Current = current;
    r.Total = total;
    r.Bytes = bytes;
    report(r);
  };
  std::optional<download::StreamCopyResult> end;
  copy.OnEnd = [&](bool complete, bool stopped, const std::string& why) {
    end = download::StreamCopyResult{complete, stopped, why};
  };
  copy.Start(request.Sources, request.Output, request.Format);
  bool stopAsked = false;
  core::MainThread::WaitWhileServing([&] {
    if (stop && !stopAsked) {
      stopAsked = true;
      copy.Stop();
    }
    return end.has_value();
  });
  logger.OnLog = nullptr;
  StreamCopyReport last;
  last.End = *end;
  report(last);
  if (end->Complete) return 0;
  return end->Stopped ? cli::kInterruptedExit : 1;
}

}  // namespace

WIZCONV_CLI_INTERNAL_COMMAND(download::kStreamCopyCommand,
                             "--output FILE --format NAME (--input URL ...)...", runStreamCopy);
