#include "download/StreamCopy.h"

#include "core/MainThread.h"

namespace download {
namespace {

StreamCopyBackend& backend() {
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
  return "mp4";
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
  if (worker_.joinable()) worker_.join();
  work_ = NewStreamCopyWork();
  running_ = true;
  worker_ = std::thread([this, request = StreamCopyRequest{sources, output, format,
                                                           ProgressInterval}] { Run(request); });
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
  core::MainThread::Post([this, alive, result = std::move(result)] {
    if (!*alive) return;
    running_ = false;
    if (OnEnd) OnEnd(result.Complete, result.Stopped, result.Error);
  });
}

}  // namespace download
