#pragma once
// Saves what the engine reads from one or two addresses (an HLS playlist, a DASH
// manifest, plain files) into one file without re-encoding, on a worker thread of its
// own: the opening of a network address never holds the main thread up. Progress and
// the end are handed to the main thread. Only http and https are read, the playlist's and
// the manifest's own references included, and a film is whole or the copy fails: a part
// that cannot be opened or read, a playlist or manifest past its size, a live stream and
// a stall each end it with a text naming the cause (download/engine/InputGuard.h). A
// piece of this program's own is read as the container it must be, and as nothing else.
// The work itself is done the way the program chose (StreamCopyWork.h).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "download/StreamCopyWork.h"

namespace download {

class StreamCopy {
 public:
  StreamCopy();
  ~StreamCopy();  // stops a running copy and waits for it
  StreamCopy(const StreamCopy&) = delete;
  StreamCopy& operator=(const StreamCopy&) = delete;

  // The least time between two progress events.
  std::chrono::milliseconds ProgressInterval{250};
  // Fewer than 1 KiB a second over this long ends the copy as a stall.
  std::chrono::milliseconds StallPeriod{60000};

  // On the main thread: microseconds written and expected (-1: unknown), bytes written.
  std::function<void(int64_t current, int64_t total, int64_t bytes)> OnProgress;
  // On the main thread: the file written while the copy runs (its temporary name).
  std::function<void(const std::string& path)> OnWriting;
  // On the main thread: complete (the file has its name), or why not. A stopped copy
  // keeps what was written, readable to its end, under its name.
  std::function<void(bool complete, bool stopped, const std::string& error)> OnEnd;

  // Copies the sources' streams into `output` in the container `format` ("mp4", "webm",
  // "matroska"). The engine writes a temporary file beside it and gives it the name when
  // complete. False while a copy runs.
  bool Start(const std::vector<StreamSource>& sources, const std::string& output,
             const std::string& format);
  // Asks the running copy to stop; its OnEnd follows.
  void Stop();
  bool Running() const { return running_; }

 private:
  void Run(StreamCopyRequest request);

  std::thread worker_;
  std::unique_ptr<StreamCopyWork> work_;
  std::atomic<bool> running_{false};
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The library's name of the container for an extension: "mp4", "webm" or "matroska".
std::string ContainerOfExtension(const std::string& extension);
// The container a downloaded piece of that extension (without the dot) must be, by the
// library's name; empty when no piece may have that extension.
std::string ContainerOfPiece(const std::string& extension);

}  // namespace download
