/*
 * Runs one stream copy at a time on a worker thread, through a StreamCopyWork made by a
 * process-wide backend, and posts its progress, temporary file path and end back to the main
 * thread. Start builds the work and the request on the calling thread, and Run uses them on the
 * worker. A shared alive flag lets posted callbacks be dropped once the object is destroyed.
 */
#include "download/StreamCopy.h"

#include <cctype>

#include "core/MainThread.h"

namespace download {
namespace {

StreamCopyBackend& backend() {
  // Empty until SetStreamCopyBackend is called; until then NewStreamCopyWork returns null and
  // every copy ends with an error.
  static StreamCopyBackend chosen;
  return chosen;
}

}  // namespace

void SetStreamCopyBackend(StreamCopyBackend chosen) { backend() = std::move(chosen); }

std::unique_ptr<StreamCopyWork> NewStreamCopyWork() {
  return backend() ? backend()() : nullptr;
}

std::string ContainerOfExtension(const std::string& extension) {
  if (extension == ".webm") return "webm";
  if (extension == ".mkv") return "matroska";
  // Any other extension, the empty one included, is taken as MP4.
  return "mp4";
}

std::string ContainerOfPiece(const std::string& extension) {
  std::string e;
  // Lower-cased first, so "M4A" gives "mp4".
  for (char c : extension) e += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (e == "mp4" || e == "m4a" || e == "m4v" || e == "mov" || e == "3gp") return "mp4";
  if (e == "webm" || e == "weba") return "webm";
  if (e == "mkv" || e == "mka") return "matroska";
  if (e == "mp3") return "mp3";
  if (e == "ogg" || e == "oga" || e == "opus") return "ogg";
  if (e == "aac") return "aac";
  return {};
}

StreamCopy::StreamCopy() = default;

StreamCopy::~StreamCopy() {
  *alive_ = false;
  Stop();
  if (worker_.joinable()) worker_.join();
}

bool StreamCopy::Start(const std::vector<StreamSource>& sources, const std::string& output,
                       const std::string& format) {
  if (running_) return false;
  // The previous worker may still be finishing after its end was posted. Joining it before
  // replacing work_ keeps the old Run from using the new work.
  if (worker_.joinable()) worker_.join();
  work_ = NewStreamCopyWork();
  running_ = true;
  // The request copies ProgressInterval and StallPeriod as they are now, so later changes affect
  // only the next copy.
  worker_ = std::thread([this, request = StreamCopyRequest{sources, output, format,
                                                           ProgressInterval, StallPeriod}] {
    Run(request);
  });
  return true;
}

void StreamCopy::Stop() {
  if (work_) work_->Stop();
}

void StreamCopy::Run(StreamCopyRequest request) {
  const std::shared_ptr<bool> alive = alive_;
  StreamCopyResult result;
  if (!work_) {
    result.Error = "this program has no way to copy streams";
  } else {
    StreamCopyReports reports;
    reports.Progress = [this, alive](int64_t current, int64_t total, int64_t bytes) {
      core::MainThread::Post([this, alive, current, total, bytes] {
        if (*alive && OnProgress) OnProgress(current, total, bytes);
      });
    };
    reports.Writing = [this, alive](const std::string& path) {
      core::MainThread::Post([this, alive, path] {
        if (*alive && OnWriting) OnWriting(path);
      });
    };
    result = work_->Run(request, reports);
  }
  // running_ is cleared only here, on the main thread, so Running stays true until OnEnd is about
  // to run, even when there was no work object.
  core::MainThread::Post([this, alive, result = std::move(result)] {
    if (!*alive) return;
    running_ = false;
    if (OnEnd) OnEnd(result.Complete, result.Stopped, result.Error);
  });
}

}  // namespace download
