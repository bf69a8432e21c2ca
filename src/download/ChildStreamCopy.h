#pragma once
// The stream copy done by another program that holds the engine: this program's
// wizconv-cli-all, run as `PROGRAM stream-copy ...` (StreamCopyProtocol.h) in a process
// group of its own. A program that must start quickly (wizconv-cli) uses it, so that it
// loads the media libraries only for the copies that need them.
//
// A stop sends the program SIGTERM: it stops its copy as the engine in this process
// would, keeping what it wrote, and reports so; one that has not ended within StopGrace
// is killed with its group. Its log lines go to this program's engine logger. A program
// that is missing, crashes or answers anything but its reports fails the copy with a
// text that says so, and the temporary file it was writing is removed. The copier reports
// at least every second while it runs: one that says nothing for the request's stall
// period (frozen, stopped by a signal) is killed at once and the copy fails saying so.

#include <atomic>
#include <chrono>
#include <string>

#include "download/StreamCopyWork.h"

namespace download {

class ChildStreamCopy final : public StreamCopyWork {
 public:
  explicit ChildStreamCopy(std::string program) : program_(std::move(program)) {}

  std::chrono::milliseconds StopGrace{5000};

  StreamCopyResult Run(const StreamCopyRequest& request,
                       const StreamCopyReports& reports) override;
  void Stop() override { stop_ = true; }

 private:
  std::string program_;
  std::atomic<bool> stop_{false};
};

// Every copy of this program is done by `program` from now on.
void UseChildStreamCopy(const std::string& program);

}  // namespace download
